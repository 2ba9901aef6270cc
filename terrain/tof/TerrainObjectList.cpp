/*
 * Implements the older per-sub-tile list of terrain objects and the list factory that keeps one
 * list per sub-tile. A list files objects in its id container, gives each its id and attaches it
 * to itself. Clearing, deleting or removing an object detaches it and asks the terrain object
 * factory to end its handle, and the object is destroyed only after that. GetStatesPropertyID
 * finds or, on the authority, creates the sub-tile's T_STATES property under "\States", fills it
 * with the objects' state bits and hands it to the network service. Destroying a list through the
 * factory frees it and clears the terrainObjectsPtr of the sub-tile's states property.
 */
#include "terrain/tof/TerrainObjectList.h"

#include "base/Assert.h"
#include "base/BitStream.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/NetworkService.h"
#include "terrain/tem/TerrainModules.h"
#include "terrain/tof/TerrainInstanceMill.h"

#include <new>

namespace tof {

namespace {

const char* const kObsolete = "This function is obsolete and must not be called anymore.";

}  // namespace

ITerrainObjectList::~ITerrainObjectList() = default;
ITerrainObjectListFactory::~ITerrainObjectListFactory() = default;

// --- CTerrainObjectList ---

CTerrainObjectList::CTerrainObjectList(CTerrainInstanceMill* owner, uint32_t serial)
    : m_pOwner(owner), m_uSerial(serial)
{
}

CTerrainObjectList::~CTerrainObjectList()
{
	logging.Log(base::LOG_MODS_N_STATES | base::LOG_CALLSTACK,
	            "~CTerrainObjectList() has been called, (%X-%X), this = %X, this->statesPropertyID = %X", m_uSubTileX,
	            m_uSubTileY, m_uSerial, static_cast<unsigned>(m_StatesPropertyId));
	// Clear runs before the report, so every object is detached, its handle ended and the object
	// destroyed whatever the property id is.
	Clear();
	base::BrellAssert(m_StatesPropertyId != 0, "%s", kObsolete);
}

uint16_t CTerrainObjectList::AddObject(ITerrainObject* object)
{
	if (!object) {
		base::BrellAssert(1, "pObject is 0.");
		return kInvalidObjectId;
	}
	// A full container answers 65535; the object is then neither numbered nor attached, and the
	// list does not own it.
	const uint16_t id = m_Objects.AddItem(object);
	if (id == kInvalidObjectId)
		return id;
	object->SetID(id);
	object->Attach(OWNER_LIST, this);
	return id;
}

void CTerrainObjectList::AttachStatesProperty(gdb::PropertyId) { base::BrellAssert(1, "%s", kObsolete); }

void CTerrainObjectList::DetachStatesProperty() { base::BrellAssert(1, "%s", kObsolete); }

void CTerrainObjectList::Clear()
{
	for (uint32_t i = 0; i < m_Objects.GetItemCount(); ++i) {
		ITerrainObject* object = m_Objects.GetItemByIndex(i);
		if (!object)
			continue;
		// The object is detached and its handle ended while its pointer is still valid, because
		// the owner finds the handle by that pointer; Destroy comes last.
		object->Attach(OWNER_LIST, nullptr);
		if (m_pOwner)
			m_pOwner->ForgetTerrainObject(object);
		object->Destroy();
	}
	m_Objects.Clear();
}

void CTerrainObjectList::free() { delete this; }

uint16_t CTerrainObjectList::IdOfIndex(uint32_t index)
{
	const uint32_t count = m_Objects.GetItemCount();
	// The report does not stop the call: the container is still asked for the id at that index.
	base::BrellAssert(index >= count, "index (%u) out of bounds ([0..%u[).", index, count);
	const uint16_t id = m_Objects.GetItemIDByIndex(index);
	base::BrellAssert(id == kInvalidObjectId, "Invalid index.");
	return id;
}

ITerrainObject* CTerrainObjectList::ObjectOfId(uint16_t id)
{
	if (id == kInvalidObjectId) {
		base::BrellAssert(1, "Invalid id.");
		base::BrellAssert(1, "Invalid item id.");
		return nullptr;
	}
	// Ids beyond the storage are reported by the container.
	ITerrainObject* object = m_Objects[id];
	// An id the container knows but whose slot is empty (a freed id) is reported here and gives
	// null.
	base::BrellAssert(object == nullptr, "Invalid id.");
	return object;
}

void CTerrainObjectList::Unlink(uint16_t id, ITerrainObject* object)
{
	m_Objects[id] = nullptr;  // a freed slot names nothing
	m_Objects.DeleteItem(id);
	object->Attach(OWNER_LIST, nullptr);
	if (m_pOwner)
		m_pOwner->ForgetTerrainObject(object);
}

ITerrainObject* CTerrainObjectList::GetObjectByID(uint16_t id) { return ObjectOfId(id); }

ITerrainObject* CTerrainObjectList::GetObjectByIndex(uint32_t index) { return GetObjectByID(IdOfIndex(index)); }

void CTerrainObjectList::DeleteObjectByID(uint16_t id)
{
	// An invalid or empty id is reported by ObjectOfId and nothing is destroyed.
	if (ITerrainObject* object = ObjectOfId(id)) {
		Unlink(id, object);
		object->Destroy();
	}
}

void CTerrainObjectList::DeleteObjectByIndex(uint32_t index) { DeleteObjectByID(IdOfIndex(index)); }

ITerrainObject* CTerrainObjectList::RemoveObjectByID(uint16_t id)
{
	ITerrainObject* object = ObjectOfId(id);
	if (object)
		Unlink(id, object);
	return object;
}

ITerrainObject* CTerrainObjectList::RemoveObjectByIndex(uint32_t index) { return RemoveObjectByID(IdOfIndex(index)); }

uint32_t CTerrainObjectList::GetStateOffsetByIndex(uint32_t index)
{
	const uint32_t count = m_Objects.GetItemCount();
	base::BrellAssert(index >= count, "Index out of bounds ([0..%u[).", count);
	uint32_t offset = 0;
	// Offsets follow insertion order, and empty slots add nothing. With objects of 3, 5 and 2
	// bits, index 2 gives 3 + 5 = 8.
	for (uint32_t i = 0; i < count && i < index; ++i)
		if (const ITerrainObject* object = m_Objects.GetItemByIndex(i))
			offset += object->GetStateBitCount();
	return offset;
}

int32_t CTerrainObjectList::GetStateOffsetByID(uint16_t id)
{
	const ITerrainObject* wanted = ObjectOfId(id);
	uint32_t offset = 0;
	// When the id names no object, wanted is null, the loop never runs and the call ends in the
	// report and -1.
	for (uint32_t i = 0; wanted && i < m_Objects.GetItemCount(); ++i) {
		const ITerrainObject* object = m_Objects.GetItemByIndex(i);
		if (object == wanted)
			return static_cast<int32_t>(offset);
		if (object)
			offset += object->GetStateBitCount();
	}
	base::BrellAssert(1, "Should never end up here (id = %x).", id);
	return -1;
}

void CTerrainObjectList::ReattachSGP3DObjectProperties(const gdb::T_SGP3DOBJECTIDLIST* ids)
{
	if (!ids) {
		base::BrellAssert(1, "pObjectIDList must not be 0.");
		return;
	}
	// The count is a byte; the record holds fewer ids than it can count.
	uint32_t count = ids->idCount;
	if (count > kMaxListedIds) {
		base::BrellAssert(1, "CTerrainObjectList::ReattachSGP3DObjectProperties(): the list counts %u ids but holds %u.",
		                  count, kMaxListedIds);
		count = kMaxListedIds;
	}
	for (uint32_t i = 0; i < count; ++i) {
		// List position i is used as container id i, so positions at or past the container's
		// capacity have no object to reattach.
		if (i >= m_Objects.GetCapacity())
			break;
		if (ITerrainObject* object = m_Objects[static_cast<uint16_t>(i)])
			object->ReattachSGP3DObjectProperty(ids->ids[i]);
	}
}

gdb::PropertyId CTerrainObjectList::GetStatesPropertyID(ECreationMode mode)
{
	// Once an id is cached, it is returned without consulting the database again.
	if (m_StatesPropertyId)
		return m_StatesPropertyId;
	char name[tem::kSubTileNameChars];
	tem::FormatSubTileName(name, m_uSubTileX, m_uSubTileY);
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	// The owner looks the folder up through this list's own cache field, so each list does the
	// lookup at most once while it succeeds.
	const gdb::FolderId folder = m_pOwner ? m_pOwner->StatesFolder(m_StatesFolder) : 0;
	if (!db || !folder)
		return 0;
	if (db->GetPropertyIDIfExists(folder, name, true)) {
		AttachStatesProperty(0);
		return 0;
	}
	gdb::IMsgSys* msgSys = m_pOwner->GetMsgSys();
	// Look-up mode, a non-authority peer or a missing message system ends the call here with 0,
	// and nothing is created.
	if (mode == CREATION_MODE_LOOK_UP || !base::blGlobal.bIsAuthority || !msgSys)
		return 0;
	const gdb::PropertyId id = msgSys->CreateProperty(folder, name, gdb::fccT_STATES, 1);
	m_StatesPropertyId = id;
	if (!id) {
		base::BrellAssert(1, "Failed to create T_STATES property.");
		return 0;
	}
	auto* data = static_cast<gdb::T_STATES*>(msgSys->Lock(id, nullptr, nullptr, 0));
	if (!data) {
		base::BrellAssert(1, "Fatal error: Could not obtain pointer to T_STATES property with id %X.",
		                  static_cast<unsigned>(id));
		// The id is still returned, but the record's sub-tile coordinates and state bits are not
		// written.
		return id;
	}
	data->subTileX = m_uSubTileX;
	data->subTileY = m_uSubTileY;
	// The bits are written in insertion order from bit 0, which matches the offsets
	// GetStateOffsetByIndex and GetStateOffsetByID compute.
	const uint32_t bits =
	    WriteStateBits(*data, m_Objects.GetItemCount(), [this](uint32_t i) { return m_Objects.GetItemByIndex(i); });
	msgSys->Unlock(id, 0);
	// The total can exceed the record's 8192 bits. The stream stops at its end, so the report here
	// is the only sign that bits were lost.
	base::BrellAssert(bits > kMaxStateBits,
	                  "CTerrainObjectList::GetStatesPropertyID(): Too many states! Used %u bits but the maximum is 8192 "
	                  "bits.",
	                  bits);
	if (INetworkService* network = m_pOwner->GetNetworkService())
		network->AddNetProperty(id, 0, 0, kListStatesNetFlags, 0);
	return m_StatesPropertyId;
}

gdb::T_STATES* CTerrainObjectList::Lock(int mode)
{
	gdb::IMsgSys* msgSys = m_pOwner ? m_pOwner->GetMsgSys() : nullptr;
	if (!msgSys || !m_StatesPropertyId)
		return nullptr;
	return static_cast<gdb::T_STATES*>(
	    msgSys->Lock(m_StatesPropertyId, nullptr, nullptr, mode == 0 ? gdb::kLockSilent : 0));
}

void CTerrainObjectList::Unlock()
{
	if (gdb::IMsgSys* msgSys = m_pOwner ? m_pOwner->GetMsgSys() : nullptr)
		msgSys->Unlock(m_StatesPropertyId, 0);
}

// --- CTerrainObjectListFactory ---

CTerrainObjectListFactory::CTerrainObjectListFactory(CTerrainInstanceMill* owner)
    : m_pOwner(owner), m_Lists(kInitialCapacity)
{
}

CTerrainObjectListFactory::~CTerrainObjectListFactory()
{
	// Each list's destructor clears its objects, which calls back into the owner to end their
	// handles, so this must run while the owner's handle table still exists.
	for (const STerrainObjectListEntry& entry : m_Lists)
		entry.pList->free();
	m_Lists.Clear();
}

ITerrainObjectList* CTerrainObjectListFactory::CreateTerrainObjectList(uint32_t subTileX, uint32_t subTileY)
{
	// A second list for the same sub-tile is refused, and the existing list is left untouched.
	if (ObtainTerrainObjectListPointer(subTileX, subTileY)) {
		base::BrellAssert(1, "There is already a list for the sub-tile with the coordinates (%X, %X).", subTileX,
		                  subTileY);
		return nullptr;
	}
	// Serials start at 1 and only name lists in the log.
	auto* list = new (std::nothrow) CTerrainObjectList(m_pOwner, m_uNextSerial++);
	if (!list) {
		base::BrellAssert(1, "Could not create instance of CTerrainObjectList.");
		return nullptr;
	}
	list->SetSubTile(subTileX, subTileY);
	m_Lists.Add({list, subTileX, subTileY});
	logging.Log(base::LOG_MODS_N_STATES, "Created ITerrainObjectList (%X) object for sub-tile %X-%X.",
	            list->GetSerial(), subTileX, subTileY);
	return list;
}

void CTerrainObjectListFactory::DestroyObjectList(ITerrainObjectList* list)
{
	if (!list) {
		base::BrellAssert(1, "pObjectList must not be 0.");
		return;
	}
	uint32_t index = 0;
	// Lists are found by pointer, so a list is only freed here if this factory made it.
	while (index < m_Lists.GetSize() && m_Lists[index].pList != list)
		++index;
	if (index == m_Lists.GetSize()) {
		// Not one of ours: nothing is known of it, so nothing is freed.
		base::BrellAssert(1, "The pointer (%X) is not pointing to a valid ITerrainObjectList instance.", 0u);
		return;
	}
	CTerrainObjectList* own = m_Lists[index].pList;
	// The coordinates and serial are copied first, because the list is gone after free.
	const uint32_t x = own->GetSubTileX(), y = own->GetSubTileY(), serial = own->GetSerial();
	logging.Log(base::LOG_MODS_N_STATES, "Destroying ITerrainObjectList object (%X) for sub-tile %X-%X.", serial, x, y);
	// The entry is removed before the lookup at the next report, so that lookup finds a list only
	// when another one for the sub-tile remains.
	m_Lists.Delete(index);
	own->free();
	char name[tem::kSubTileNameChars];
	tem::FormatSubTileName(name, x, y);
	char path[tem::kSubTileNameChars + 16];
	snprintf(path, sizeof path, "\\States\\%s", name);
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const gdb::PropertyId property = db ? db->GetPropertyIDIfExists(path) : 0;
	base::BrellAssert(ObtainTerrainObjectListPointer(x, y) != nullptr, "Destruction failed.");
	logging.Log(base::LOG_MODS_N_STATES, "Destroyed ITerrainObjectList (%X) object for sub-tile %X-%X prop *%s* %x.",
	            serial, x, y, path, static_cast<unsigned>(property));
	// Only a property that is really a T_STATES record and is not locked is touched. It is locked
	// silently through the database, not the message system.
	if (property && db->GetPropertyFCC(property) == uint32_t(gdb::fccT_STATES) && !db->IsPropertyLocked(property)) {
		if (auto* data = static_cast<gdb::T_STATES*>(db->Lock(property, nullptr, nullptr, gdb::kLockSilent))) {
			data->terrainObjectsPtr = 0;
			db->Unlock(property);
		}
	}
}

ITerrainObjectList* CTerrainObjectListFactory::ObtainTerrainObjectListPointer(uint32_t subTileX, uint32_t subTileY)
{
	// Returns the first entry whose coordinates match, by a linear search, or null when none does.
	for (const STerrainObjectListEntry& entry : m_Lists)
		if (entry.subTileX == subTileX && entry.subTileY == subTileY)
			return entry.pList;
	return nullptr;
}

}  // namespace tof
