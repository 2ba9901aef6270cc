/*
 * Keeps an index from sub-tile coordinates to the game-database property that holds each
 * sub-tile's modifications record, kept in a quad tree of CMDBItemData. The authority creates a
 * property on first use: it fills the record with its own sub-tile, unlocks it and registers it
 * for replication. Other peers index a replicated property by reading those coordinates back
 * through AddModificationsByPropertyID. The folder must exist before any property is created and
 * must be deleted before destruction. The name of the last sub-tile formatted is cached.
 */
#include "terrain/tem/TerrainModifierDatabase.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/NetworkService.h"
#include "terrain/tem/Modifications.h"
#include "terrain/tem/TerrainModules.h"
#include "terrain/tmf/Modification.h"

#include <new>

namespace tem {

namespace {

constexpr const char* kFolderName = "Modifications";
constexpr const char* kFolderPath = "\\Modifications";
// Coordinates at or above 2^24 only trigger a report in CreateProperty; the refusal itself comes
// from the kQuadTreeSide check.
constexpr uint32_t kPropertyLimit = 1u << 24;
// Replication flags of a modifications property: kept on the clients.
constexpr int kNetFlagRetainProperty = 4;

}  // namespace

// Locks the property and returns its record only when the locked size matches T_MODIFICATIONS; on
// a size mismatch it unlocks and returns null. Mode 0 locks silently. On success the caller must
// call UnlockModificationsProperty.
gdb::T_MODIFICATIONS* LockModificationsProperty(gdb::PropertyId id, int mode)
{
	gdb::IMsgSys* msgSys = Modules().pMsgSys;
	gdb::SDataRef ref{};
	void* data = msgSys ? msgSys->Lock(id, nullptr, &ref, mode == 0 ? gdb::kLockSilent : 0) : nullptr;
	if (data && ref.size != static_cast<int>(sizeof(gdb::T_MODIFICATIONS))) {
		msgSys->Unlock(id, 0);
		data = nullptr;
	}
	if (!data) {
		base::BrellAssert(1, "The property whose id is %X does not exist.", static_cast<unsigned>(id));
		return nullptr;
	}
	return static_cast<gdb::T_MODIFICATIONS*>(data);
}

// Does nothing when there is no message system, matching the lock, which also fails then.
void UnlockModificationsProperty(gdb::PropertyId id)
{
	if (gdb::IMsgSys* msgSys = Modules().pMsgSys)
		msgSys->Unlock(id, 0);
}

// Reports when a folder is still held here, meaning DeleteModificationsFolder was not called
// first.
CTerrainModifierDatabase::~CTerrainModifierDatabase()
{
	base::BrellAssert(m_Folder != 0, "DeleteModificationFolder has not been called.");
}

// A second call only reports and keeps the existing folder. If a folder already exists at the
// path, that is reported but creation is still attempted.
void CTerrainModifierDatabase::CreateModificationsFolder()
{
	if (m_Folder) {
		base::BrellAssert(1, "CreateModificationFolder() has been called already.");
		return;
	}
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	if (database && database->GetFolderID(kFolderPath))
		base::BrellAssert(1, "The folder %s already exists.", kFolderPath);
	gdb::IMsgSys* msgSys = Modules().pMsgSys;
	m_Folder = msgSys ? msgSys->CreateFolder(0, kFolderName) : 0;
	base::BrellAssert(m_Folder == 0, "Could not create modifications folder.");
}

void CTerrainModifierDatabase::DeleteModificationsFolder()
{
	if (!m_Folder) {
		base::BrellAssert(1, "There has no folder been created.");
		return;
	}
	if (gdb::IMsgSys* msgSys = Modules().pMsgSys)
		msgSys->DeleteFolder(m_Folder);
	// Zeroing the id lets CreateModificationsFolder run again and keeps the destructor from
	// reporting.
	m_Folder = 0;
}

// Returns null for coordinates outside the tree before touching it. The item is read from the
// navigator after ItemExists succeeds, so these two calls must stay in this order.
CTerrainModifierDatabase::CMDBItemData* CTerrainModifierDatabase::FindItemData(uint32_t subTileX,
                                                                              uint32_t subTileY) const
{
	if (subTileX >= kQuadTreeSide || subTileY >= kQuadTreeSide || !m_QuadTree.RootExists() ||
	    !m_QuadTree.ItemExists(subTileX, subTileY))
		return nullptr;
	CQuadTreeItem* item = m_QuadTree.Navigator().GetCurrentItem();
	return item && item->HasData() ? static_cast<CMDBItemData*>(item->GetData()) : nullptr;
}

gdb::PropertyId CTerrainModifierDatabase::getModificationPropertyID(uint32_t subTileX, uint32_t subTileY) const
{
	const CMDBItemData* data = FindItemData(subTileX, subTileY);
	// 0 stands for no property; accessModifications treats it the same way.
	return data ? data->GetPropertyID() : 0;
}

IModifications* CTerrainModifierDatabase::accessModifications(uint32_t subTileX, uint32_t subTileY) const
{
	return accessModifications(getModificationPropertyID(subTileX, subTileY));
}

IModifications* CTerrainModifierDatabase::accessModifications(gdb::PropertyId id) const
{
	// Each call allocates a new CModifications, which the caller owns; it returns null for id 0 or
	// when allocation fails.
	return id ? new (std::nothrow) CModifications(id) : nullptr;
}

void CTerrainModifierDatabase::AddModification(uint32_t subTileX, uint32_t subTileY,
                                               tmf::IModification* modification)
{
	if (!modification) {
		base::BrellAssert(1, "pModification is 0.");
		return;
	}
	CMDBItemData* data = GetMDBItemData(subTileX, subTileY);
	if (!data) {
		base::BrellAssert(1, "GetMDBItemData() failed!");
	} else {
		CModifications modifications(data->GetPropertyID());
		modifications.appendModification(modification);
	}
	// Once a modification is non-null, it is freed on both paths, whether or not it was appended.
	modification->free();
}

gdb::PropertyId CTerrainModifierDatabase::CreateProperty(uint32_t subTileX, uint32_t subTileY)
{
	base::BrellAssert(subTileX >= kPropertyLimit, "subTileX is greater than 2^24-1.");
	base::BrellAssert(subTileY >= kPropertyLimit, "subTileY is greater than 2^24-1.");
	// The quad tree cannot index what lies at 2^20 or beyond: such a property
	// would never be found again.
	if (subTileX >= kQuadTreeSide || subTileY >= kQuadTreeSide) {
		base::BrellAssert(1, "Sub-tile (%u, %u) lies outside [0..2^20[: no modifications property is created.",
		                subTileX, subTileY);
		return 0;
	}
	// The name is formatted only when the sub-tile changes or the cache is empty. For example, two
	// calls in a row for (3, 5) format once and reuse the string.
	if (subTileX != m_uCachedX || subTileY != m_uCachedY || m_CachedName.empty()) {
		char name[kSubTileNameChars];
		FormatSubTileName(name, subTileX, subTileY);
		m_CachedName = name;
		m_uCachedX = subTileX;
		m_uCachedY = subTileY;
	}
	gdb::IMsgSys* msgSys = Modules().pMsgSys;
	return msgSys && m_Folder ? msgSys->CreateProperty(m_Folder, m_CachedName.c_str(), gdb::fccT_MODIFICATIONS, 1)
	                          : 0;
}

CTerrainModifierDatabase::CMDBItemData* CTerrainModifierDatabase::GetMDBItemData(uint32_t subTileX,
                                                                                uint32_t subTileY)
{
	if (CMDBItemData* data = FindItemData(subTileX, subTileY))
		return data;
	// Only the authority creates properties; other peers wait for the replicated one.
	if (!base::blGlobal.bIsAuthority)
		return nullptr;
	const gdb::PropertyId id = CreateProperty(subTileX, subTileY);
	if (!id) {
		base::BrellAssert(1, "Could not create property.");
		return nullptr;
	}
	gdb::T_MODIFICATIONS* record = LockModificationsProperty(id, 1);
	if (!record) {
		base::BrellAssert(1, "Could not obtain pointer to modification.");
		return nullptr;
	}
	// The record carries its own coordinates so that AddModificationsByPropertyID on other peers
	// can place it in their tree.
	record->subTileX = subTileX;
	record->subTileY = subTileY;
	record->modificationCount = 0;
	record->modificationDataSize = 0;
	// The first unlock runs the handler with "created" and "changed".
	UnlockModificationsProperty(id);
	if (INetworkService* network = Modules().pNetworkService)
		network->AddNetProperty(id, 0, 0, kNetFlagRetainProperty, 0);
	auto* data = new (std::nothrow) CMDBItemData(id);
	if (!data) {
		base::BrellAssert(1, "Could not create instance of CPropertyID.");
		return nullptr;
	}
	m_QuadTree.SetItemData(subTileX, subTileY, data);
	// Looking the entry up again returns the data the tree actually holds.
	return FindItemData(subTileX, subTileY);
}

void CTerrainModifierDatabase::deleteModifications(uint32_t subTileX, uint32_t subTileY)
{
	// Removes only the index entry; no database call is made here.
	if (subTileX < kQuadTreeSide && subTileY < kQuadTreeSide && m_QuadTree.RootExists() &&
	    m_QuadTree.ItemExists(subTileX, subTileY))
		m_QuadTree.DeleteItem(subTileX, subTileY, kQuadTreeLevels);
	if (subTileX == m_uCachedX && subTileY == m_uCachedY) {
		// Setting both coordinates to 0xFFFFFFFF forces the next CreateProperty to format a fresh
		// name.
		m_uCachedX = m_uCachedY = 0xFFFFFFFFu;
		m_CachedName.clear();
	}
}

void CTerrainModifierDatabase::AddModificationsByPropertyID(gdb::PropertyId id)
{
	if (id == 0) {
		base::BrellAssert(1, "Invalid property id.");
		return;
	}
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	if (!database || !database->PropertyExists(id)) {
		base::BrellAssert(1, "Property with the id %X does not exist.", static_cast<unsigned>(id));
		return;
	}
	const gdb::T_MODIFICATIONS* record = LockModificationsProperty(id, 0);
	if (!record) {
		base::BrellAssert(1, "Could not obtain pointer to property data.");
		return;
	}
	// The coordinates are copied so the property can be unlocked before any tree work.
	const uint32_t x = record->subTileX, y = record->subTileY, count = record->modificationCount;
	UnlockModificationsProperty(id);
	// A peer's sub-tile the index cannot hold is refused.
	if (x >= kQuadTreeSide || y >= kQuadTreeSide) {
		logging.Log(base::LOG_WARN, "T_MODIFICATIONS %x refused: sub-tile (%u, %u) lies outside [0..2^20[.",
		            static_cast<unsigned>(id), x, y);
		return;
	}
	// A sub-tile that is already indexed keeps its existing entry, so repeated announcements of
	// the same property add nothing.
	if (FindItemData(x, y))
		return;
	logging.Log(base::LOG_SORREL, "Adding modifications (modCount = %d).", static_cast<int>(count));
	auto* data = new (std::nothrow) CMDBItemData(id);
	if (!data) {
		base::BrellAssert(1, "Could not create instance of CPropertyID.");
		return;
	}
	m_QuadTree.SetItemData(x, y, data);
}

void CTerrainModifierDatabase::reset()
{
	gdb::IMsgSys* msgSys = Modules().pMsgSys;
	if (msgSys && m_Folder)
		msgSys->ClearFolder(m_Folder, true);
	m_uCachedX = m_uCachedY = 0xFFFFFFFFu;
	m_CachedName.clear();
	m_QuadTree.Clear();
}

}  // namespace tem
