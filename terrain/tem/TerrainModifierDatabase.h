// The modification database: the terrain service's index of the sub-tiles
// that have terrain modifications. Each has one T_MODIFICATIONS property in
// "\Modifications", named "%#8x-%#8x" after the sub-tile; a quad tree maps
// sub-tile coordinates (below 2^20) to the property id. Only the authority
// creates properties; every other process indexes the replicated ones from
// the T_MODIFICATIONS handler. Embedded in the terrain service. Main thread
// only.
#pragma once

#include "base/String.h"
#include "engine/gdb/GameRecords.h"
#include "terrain/tem/QuadTree.h"

#include <cstdint>

namespace tmf {
class IModification;
}

namespace tem {

class IModifications;

class ITerrainModifierDatabase
{
public:
	// A new CModifications of the sub-tile's property, or null; the caller
	// frees it.
	virtual IModifications* accessModifications(uint32_t subTileX, uint32_t subTileY) const = 0;
	// Takes ownership of the modification in every case.
	virtual void AddModification(uint32_t subTileX, uint32_t subTileY, tmf::IModification* modification) = 0;
	virtual void reset() = 0;
	virtual ~ITerrainModifierDatabase() = default;
};

class CTerrainModifierDatabase : public ITerrainModifierDatabase
{
public:
	class CMDBItemData : public CQuadTreeItemData
	{
	public:
		explicit CMDBItemData(gdb::PropertyId id) : m_PropertyId(id) {}
		gdb::PropertyId GetPropertyID() const { return m_PropertyId; }
		void SetPropertyID(gdb::PropertyId id) { m_PropertyId = id; }

	private:
		gdb::PropertyId m_PropertyId;
	};

	CTerrainModifierDatabase() = default;
	CTerrainModifierDatabase(const CTerrainModifierDatabase&) = delete;
	CTerrainModifierDatabase& operator=(const CTerrainModifierDatabase&) = delete;
	// Reports a folder that DeleteModificationsFolder did not take.
	~CTerrainModifierDatabase() override;

	IModifications* accessModifications(uint32_t subTileX, uint32_t subTileY) const override;
	IModifications* accessModifications(gdb::PropertyId id) const;
	void AddModification(uint32_t subTileX, uint32_t subTileY, tmf::IModification* modification) override;
	// Deletes every property of the folder; the folder stays.
	void reset() override;

	void CreateModificationsFolder();
	void DeleteModificationsFolder();
	gdb::FolderId GetModificationsFolder() const { return m_Folder; }
	// 0 when the sub-tile has none.
	gdb::PropertyId getModificationPropertyID(uint32_t subTileX, uint32_t subTileY) const;
	// Takes the sub-tile out of the index; the property is not touched.
	void deleteModifications(uint32_t subTileX, uint32_t subTileY);
	// Indexes a replicated property.
	void AddModificationsByPropertyID(gdb::PropertyId id);

private:
	gdb::PropertyId CreateProperty(uint32_t subTileX, uint32_t subTileY);
	// The sub-tile's entry, made (with its property) by the authority.
	CMDBItemData* GetMDBItemData(uint32_t subTileX, uint32_t subTileY);
	// The entry's data, or null without a report.
	CMDBItemData* FindItemData(uint32_t subTileX, uint32_t subTileY) const;

	// Look-ups move the tree's navigator.
	mutable CQuadTree m_QuadTree;
	gdb::FolderId m_Folder = 0;
	base::CString m_CachedName;
	uint32_t m_uCachedX = 0xFFFFFFFFu;
	uint32_t m_uCachedY = 0xFFFFFFFFu;
};

// The record of a T_MODIFICATIONS property locked through the message system:
// mode 0 for reading (its unlock runs nothing), any other for writing (its
// unlock runs the handlers of "mods"). Null, reported, for an unknown id.
gdb::T_MODIFICATIONS* LockModificationsProperty(gdb::PropertyId id, int mode);
void UnlockModificationsProperty(gdb::PropertyId id);

}  // namespace tem
