// The older per-sub-tile list of terrain objects and its factory, kept
// inside the terrain object factory (tof::CTerrainInstanceMill) and reached
// through its forwarding operations. A list owns its objects in an id
// container (ids 0..65534 from a free-id stack, insertion order in an order
// array); the list factory owns the lists. Main thread only.
#pragma once

#include "engine/gdb/GameRecords.h"
#include "terrain/tof/TContainer.h"

#include <cstdint>

namespace tof {

class CTerrainInstanceMill;
class ITerrainObject;

constexpr uint16_t kInvalidObjectId = 65535;

// 0: only look the states property up; any other value: create it when it
// is missing (the authority only).
enum ECreationMode : int32_t
{
	CREATION_MODE_LOOK_UP = 0,
	CREATION_MODE_CREATE = 1,
};

class ITerrainObjectList
{
public:
	// The object's id; 65535, reported, for none.
	virtual uint16_t AddObject(ITerrainObject* object) = 0;
	// Obsolete: report only.
	virtual void AttachStatesProperty(gdb::PropertyId id) = 0;
	// Every object detached and destroyed; the storage freed.
	virtual void Clear() = 0;
	virtual void DeleteObjectByID(uint16_t id) = 0;
	virtual void DeleteObjectByIndex(uint32_t index) = 0;
	virtual void DetachStatesProperty() = 0;
	// Deletes the list.
	virtual void free() = 0;
	virtual ITerrainObject* GetObjectByID(uint16_t id) = 0;
	virtual ITerrainObject* GetObjectByIndex(uint32_t index) = 0;
	virtual uint32_t GetObjectCount() const = 0;
	virtual gdb::PropertyId GetStatesPropertyID(ECreationMode mode) = 0;
	// The sum of the state bits of the objects before it; -1 when it is not
	// among them.
	virtual int32_t GetStateOffsetByID(uint16_t id) = 0;
	virtual uint32_t GetStateOffsetByIndex(uint32_t index) = 0;
	// The object of id i shows the i-th scene object of the list.
	virtual void ReattachSGP3DObjectProperties(const gdb::T_SGP3DOBJECTIDLIST* ids) = 0;
	// Detached and handed to the caller; null for none.
	virtual ITerrainObject* RemoveObjectByID(uint16_t id) = 0;
	virtual ITerrainObject* RemoveObjectByIndex(uint32_t index) = 0;
	virtual ~ITerrainObjectList();
};

class CTerrainObjectList : public ITerrainObjectList
{
public:
	// The most ids a T_SGP3DOBJECTIDLIST holds.
	static constexpr uint32_t kMaxListedIds = sizeof(gdb::T_SGP3DOBJECTIDLIST::ids) / sizeof(gdb::PropertyId);

	CTerrainObjectList(CTerrainInstanceMill* owner, uint32_t serial);
	~CTerrainObjectList() override;
	CTerrainObjectList(const CTerrainObjectList&) = delete;
	CTerrainObjectList& operator=(const CTerrainObjectList&) = delete;

	uint16_t AddObject(ITerrainObject* object) override;
	void AttachStatesProperty(gdb::PropertyId id) override;
	void Clear() override;
	void DeleteObjectByID(uint16_t id) override;
	void DeleteObjectByIndex(uint32_t index) override;
	void DetachStatesProperty() override;
	void free() override;
	ITerrainObject* GetObjectByID(uint16_t id) override;
	ITerrainObject* GetObjectByIndex(uint32_t index) override;
	uint32_t GetObjectCount() const override { return m_Objects.GetItemCount(); }
	gdb::PropertyId GetStatesPropertyID(ECreationMode mode) override;
	int32_t GetStateOffsetByID(uint16_t id) override;
	uint32_t GetStateOffsetByIndex(uint32_t index) override;
	void ReattachSGP3DObjectProperties(const gdb::T_SGP3DOBJECTIDLIST* ids) override;
	ITerrainObject* RemoveObjectByID(uint16_t id) override;
	ITerrainObject* RemoveObjectByIndex(uint32_t index) override;

	void SetSubTile(uint32_t x, uint32_t y)
	{
		m_uSubTileX = x;
		m_uSubTileY = y;
	}
	uint32_t GetSubTileX() const { return m_uSubTileX; }
	uint32_t GetSubTileY() const { return m_uSubTileY; }
	// The number logs name the list by.
	uint32_t GetSerial() const { return m_uSerial; }

private:
	// The id of the index-th object, reported when there is none.
	uint16_t IdOfIndex(uint32_t index);
	// The object of a valid id, null (reported) otherwise.
	ITerrainObject* ObjectOfId(uint16_t id);
	// Takes the object out of the container and detaches it.
	void Unlink(uint16_t id, ITerrainObject* object);
	// Locks the states property for reading (mode 0, the message object's
	// listener not told) or writing (mode 1). Unused.
	gdb::T_STATES* Lock(int mode);
	void Unlock();

	CTerrainInstanceMill* m_pOwner;
	CTerrainObjectContainer m_Objects;
	gdb::PropertyId m_StatesPropertyId = 0;
	uint32_t m_uSubTileX = 0xFFFFFFFFu;
	uint32_t m_uSubTileY = 0xFFFFFFFFu;
	uint32_t m_uSerial;
	gdb::FolderId m_StatesFolder = 0;
};

class ITerrainObjectListFactory
{
public:
	virtual ITerrainObjectList* CreateTerrainObjectList(uint32_t subTileX, uint32_t subTileY) = 0;
	virtual void DestroyObjectList(ITerrainObjectList* list) = 0;
	virtual ITerrainObjectList* ObtainTerrainObjectListPointer(uint32_t subTileX, uint32_t subTileY) = 0;
	virtual ~ITerrainObjectListFactory();
};

struct STerrainObjectListEntry
{
	CTerrainObjectList* pList;
	uint32_t subTileX;
	uint32_t subTileY;
};

class CTerrainObjectListFactory : public ITerrainObjectListFactory
{
public:
	static constexpr uint32_t kInitialCapacity = 16;

	explicit CTerrainObjectListFactory(CTerrainInstanceMill* owner);
	// Every list frees itself.
	~CTerrainObjectListFactory() override;

	ITerrainObjectList* CreateTerrainObjectList(uint32_t subTileX, uint32_t subTileY) override;
	void DestroyObjectList(ITerrainObjectList* list) override;
	ITerrainObjectList* ObtainTerrainObjectListPointer(uint32_t subTileX, uint32_t subTileY) override;

private:
	CTerrainInstanceMill* m_pOwner;
	base::TArray<STerrainObjectListEntry> m_Lists;
	uint32_t m_uNextSerial = 1;
};

}  // namespace tof
