/*
 * Keeps the terrain objects of each sub-tile in an STerrainObjects block that is reached through
 * m_Records. A block's id is its slot index, and freed slots are reused. Each block holds a fixed
 * table of entries, chained per cell through cellHeads and next. A block is linked both ways with
 * a T_STATES property in the game database's States folder, which stores its objects' state bits.
 * Beside the blocks the mill keeps a producer table indexed by class id, handles for objects, and
 * saved states in memory files keyed by sub-tile. Blocks whose physical flag is 1 survive
 * destroyTerrainObjects and are freed only by the destructor.
 */
#include "terrain/tof/TerrainInstanceMill.h"

#include "base/Assert.h"
#include "base/BitStream.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/MemoryFile.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/NetworkService.h"
#include "terrain/tem/TerrainModifierService.h"
#include "terrain/tem/TerrainModules.h"

#include <cstring>
#include <new>

namespace tof {

namespace {

// Prefix of every report in addTerrainObject.
const char* const kAddObjectSignature =
    "void CTerrainInstanceMill::addTerrainObject( STerrainObjects& terrainObjects, const unsigned x, const unsigned y, "
    "ITerrainObject * const pTerrainObject ) const [vessik]: ";

// The component registered under id, with a reference, cast to T; null
// (reported with the text) when missing or of another kind.
template <class T>
T* Obtain(base::EINTERFACEID id, const char* missing)
{
	T* typed = base::QueryRegistered<T>(id, "CTerrainInstanceMill");
	// The pointer is returned even when null, so each caller checks it before use; the destructor
	// does so before Release.
	base::BrellAssert(typed == nullptr, "%s", missing);
	return typed;
}

// The terrain service's handle of the objects (what T_STATES records name
// them by); 0 without a terrain service.
uint32_t StatesHandleOf(STerrainObjects* objects)
{
	tem::CTerrainModifier* service = tem::CTerrainModifier::pTerrainModifier;
	return service ? service->TerrainObjectsHandle(objects) : 0;
}

// The reverse of StatesHandleOf: turns a T_STATES handle back into its objects, and gives null
// without a terrain service.
const STerrainObjects* StatesObjectsOf(uint32_t handle)
{
	tem::CTerrainModifier* service = tem::CTerrainModifier::pTerrainModifier;
	return service ? service->ResolveTerrainObjects(handle) : nullptr;
}

// The T_STATES record of a property for a change that fires no events
// (the terrainObjectsPtr link is local to this process).
class CStatesRecord
{
public:
	explicit CStatesRecord(gdb::PropertyId id) : m_Id(id)
	{
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		// Locks only a nonzero, existing T_STATES property that nobody else holds locked; in every
		// other case Get() stays null, and callers must check it.
		if (id && db && db->PropertyExists(id) && db->GetPropertyFCC(id) == uint32_t(gdb::fccT_STATES) &&
		    !db->IsPropertyLocked(id))
			m_pRecord = static_cast<gdb::T_STATES*>(db->Lock(id, nullptr, nullptr, gdb::kLockSilent));
	}
	// Unlocks only what the constructor locked, so writes through Get() must happen while the
	// object is in scope.
	~CStatesRecord()
	{
		if (m_pRecord)
			gdb::IGameDataBase::m_pSingleton->Unlock(m_Id);
	}
	gdb::T_STATES* Get() const { return m_pRecord; }

private:
	gdb::PropertyId m_Id;
	gdb::T_STATES* m_pRecord = nullptr;
};

}  // namespace

// The mill that the static ResolveTerrainObject goes through. A newer mill replaces it, and
// destroying an older one leaves the newer in place.
CTerrainInstanceMill* CTerrainInstanceMill::s_pLive = nullptr;

ITerrainInstanceMill::~ITerrainInstanceMill() = default;

CTerrainInstanceMill::CTerrainInstanceMill() : m_ListFactory(this)
{
	logging.Log(base::LOG_INFO, "terrain object factory constructor.");
	// Value-initialised, so every producer slot starts null; a failed allocation leaves the table
	// null, and every producer method checks for that.
	m_ppProducers = new (std::nothrow) ITerrainObjectProducer*[kMaxProducers]();
	base::BrellAssert(m_ppProducers == nullptr, "Allocation failed.");
	m_pMsgSys = Obtain<gdb::IMsgSys>(base::IID_MSGSYS, "Could not obtain pointer to MS.");
	m_pNetworkService =
	    Obtain<INetworkService>(base::IID_NETWORKSERVICE, "Could not obtain pointer to Network Service.");
	s_pLive = this;
}

CTerrainInstanceMill::~CTerrainInstanceMill()
{
	logging.Log(base::LOG_INFO, "terrain object factory destructor.");
	// Saved states go first. destroyAllTerrainObjects then skips records whose physical forms
	// exist, and the loop below frees those too. Producers are released only after all objects are
	// gone.
	DropSavedStates();
	destroyAllTerrainObjects();
	// At the end even objects whose physical forms were left go.
	for (uint32_t i = 0; i < m_Records.GetSize(); ++i)
		ReleaseRecord(i);
	unregisterAllProducers();
	if (m_pNetworkService)
		m_pNetworkService->Release();
	if (m_pMsgSys)
		m_pMsgSys->Release();
	delete[] m_ppProducers;
	if (s_pLive == this)
		s_pLive = nullptr;
}

void CTerrainInstanceMill::QueryInterface(unsigned int id, void** out) const
{
	// Only IID_TERRAININSTANCEMILL is answered; any other id writes null, and no reference is
	// added here.
	if (!out)
		return;
	*out = id == base::IID_TERRAININSTANCEMILL
	           ? static_cast<void*>(const_cast<ITerrainInstanceMill*>(static_cast<const ITerrainInstanceMill*>(this)))
	           : nullptr;
}

// --- Objects of the sub-tiles ---

bool CTerrainInstanceMill::addTerrainObject(STerrainObjects& objects, uint32_t x, uint32_t y, ITerrainObject* object)
{
	if (objects.count >= kMaxTerrainObjects) {
		// On the editor host a full table is refused without a report.
		if (!base::blGlobal.bEditorHost)
			base::BrellAssert(1,
			                  "%sThe passed STerrainObjects object cannot receive any further terrain object. The "
			                  "maximum number of objects has been reached.",
			                  kAddObjectSignature);
		return false;
	}
	// All three checks run, so each bad argument is reported before the call is refused.
	bool refused = false;
	if (!object) {
		base::BrellAssert(1, "%spTerrainObject must not be 0.", kAddObjectSignature);
		refused = true;
	}
	if (x >= kTerrainObjectCellSide) {
		base::BrellAssert(1, "%sx is %u but must be in [0..%u[", kAddObjectSignature, x, kTerrainObjectCellSide);
		refused = true;
	}
	if (y >= kTerrainObjectCellSide) {
		base::BrellAssert(1, "%sy is %u but must be in [0..%u[", kAddObjectSignature, y, kTerrainObjectCellSide);
		refused = true;
	}
	if (refused)
		return false;
	// Pushes the new entry onto the front of its cell's list. Example: into an empty cell (head
	// 255) add n=0, giving next=255 and head=0; then add n=3, giving next=0 and head=3. A walk
	// then visits 3, 0 and the end.
	const uint32_t n = objects.count;
	uint8_t& head = objects.cellHeads[y * kTerrainObjectCellSide + x];
	objects.entries[n].pObject = object;
	objects.entries[n].next = head;  // 255 for an empty cell: the end
	head = static_cast<uint8_t>(n);
	// The object's id is its entry index, which getStateOffsetByID and getTerrainObject index by.
	object->SetID(static_cast<uint16_t>(n));
	const bool attached = object->Attach(OWNER_TERRAIN_OBJECTS, &objects);
	// The entry is counted even when Attach fails; the result reports only whether Attach
	// succeeded.
	++objects.count;
	return attached;
}

void CTerrainInstanceMill::releaseTerrainObjects(STerrainObjects& objects)
{
	// Walks the whole table, not just count. Each handle is dropped before Destroy, so
	// m_HandleOfObject never keeps a destroyed pointer.
	for (STerrainObjectEntry& entry : objects.entries) {
		if (entry.pObject) {
			ForgetTerrainObject(entry.pObject);
			entry.pObject->Destroy();
		}
		entry = {nullptr, kNoTerrainObject};
	}
	resetTerrainObjects(objects);
}

void CTerrainInstanceMill::resetTerrainObjects(STerrainObjects& objects)
{
	// cellHeads holds one byte per cell, so every cell becomes the empty-list marker. The physical
	// flag is left untouched here.
	memset(objects.cellHeads, kNoTerrainObject, sizeof objects.cellHeads);
	for (STerrainObjectEntry& entry : objects.entries)
		entry = {nullptr, kNoTerrainObject};
	objects.count = 0;
	objects.statesPropertyId = 0;
	objects.subTileX = 0;
	objects.subTileY = 0;
}

uint32_t CTerrainInstanceMill::createTerrainObjects(uint32_t subTileX, uint32_t subTileY)
{
	// A sub-tile has at most one block: an existing one is returned as it is.
	const uint32_t found = findTerrainObjectsID(subTileX, subTileY);
	if (found != kNoTerrainObjects)
		return found;
	auto* objects = new (std::nothrow) STerrainObjects;
	if (!objects) {
		base::BrellAssert(1, "Allocation failed.");
		return kNoTerrainObjects;
	}
	resetTerrainObjects(*objects);
	objects->subTileX = subTileX;
	objects->subTileY = subTileY;
	objects->physical = 0;
	// The first freed slot is reused, so ids stay small; only appended records are logged.
	for (uint32_t i = 0; i < m_Records.GetSize(); ++i) {
		if (!m_Records[i].pObjects) {
			m_Records[i] = {objects, subTileX, subTileY};
			return i;
		}
	}
	const uint32_t id = m_Records.GetSize();
	m_Records.Add({objects, subTileX, subTileY});
	logging.Log(base::LOG_MODS_N_STATES, "Created STerrainObjects (%X) object for sub-tile %X-%X.", id, subTileX,
	            subTileY);
	return id;
}

void CTerrainInstanceMill::destroyTerrainObjects(uint32_t id)
{
	if (id >= m_Records.GetSize()) {
		base::BrellAssert(1, "id is invalid.");
		return;
	}
	SSubTileRecord& record = m_Records[id];
	if (!record.pObjects) {
		base::BrellAssert(1, "Terrain objects have already been destroyed!");
		return;
	}
	STerrainObjects* objects = record.pObjects;
	// A refused block keeps its record, and destroyAllTerrainObjects counts it as kept.
	if (objects->physical == 1) {
		base::BrellAssert(1, "CTerrainInstanceMill::destroyTerrainObjects() [sorrel]: The terrain objects cannot be "
		                     "destroyed: their physical representations still exist.");
		return;
	}
	const uint32_t x = objects->subTileX, y = objects->subTileY;
	logging.Log(base::LOG_MODS_N_STATES, "Destroying STerrainObjects object (%#X, id = %#X) for sub-tile %#X-%#X.", id,
	            id, x, y);
	// The link in the T_STATES record is cleared and the property itself stays. If the record is
	// locked elsewhere, Get() is null and the link is left as it was.
	if (objects->statesPropertyId) {
		CStatesRecord states(objects->statesPropertyId);
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		if (!db || !db->PropertyExists(objects->statesPropertyId)) {
			base::BrellAssert(1, "The T_STATES property (%X) does not exist.",
			                  static_cast<unsigned>(objects->statesPropertyId));
		} else if (gdb::T_STATES* data = states.Get()) {
			logging.Log(base::LOG_MODS_N_STATES, "clearing state %x pointer %x",
			            static_cast<unsigned>(objects->statesPropertyId), data->terrainObjectsPtr);
			data->terrainObjectsPtr = 0;
		}
	}
	ReleaseRecord(id);
	// Reported if the sub-tile still resolves after its record was released.
	base::BrellAssert(getTerrainObjectsAt(x, y) != nullptr, "Destruction failed.");
	logging.Log(base::LOG_MODS_N_STATES, "Destroyed STerrainObjects object (id = %#X) for sub-tile %#X-%#X.", id, x, y);
}

void CTerrainInstanceMill::destroyAllTerrainObjects()
{
	bool kept = false;
	for (uint32_t i = 0; i < m_Records.GetSize(); ++i) {
		if (m_Records[i].pObjects)
			destroyTerrainObjects(i);
		// Checked after the destroy call, so only records that survived it count.
		kept |= m_Records[i].pObjects != nullptr;
	}
	// Records whose physical forms still exist stay (and stay reachable);
	// freeing the array would lose them.
	if (!kept) {
		// Runs only when no record survived, so new ids start again at 0.
		m_Records.Clear();
		m_Records.Pack();
	}
}

void CTerrainInstanceMill::ReleaseRecord(uint32_t id)
{
	// No bounds check: callers pass an id below the record count.
	STerrainObjects* objects = m_Records[id].pObjects;
	if (!objects)
		return;
	releaseTerrainObjects(*objects);
	// The terrain service forgets the objects before they are deleted.
	if (tem::CTerrainModifier* service = tem::CTerrainModifier::pTerrainModifier)
		service->ForgetTerrainObjects(objects);
	delete objects;
	m_Records[id].pObjects = nullptr;
}

// Sums GetStateBitCount over the present entries before id. Example: entries 0, 1 and 2 use 3, 0
// and 5 bits, so id 2 gives 3+0=3. A result of 0 is also what id 0 and every error give.
uint32_t CTerrainInstanceMill::getStateOffsetByID(const STerrainObjects& objects, uint16_t id)
{
	if (id == kNoClassId) {
		base::BrellAssert(1, "Invalid id.");
		return 0;
	}
	// An id past the table gives 0 without a report.
	if (id >= kMaxTerrainObjects)
		return 0;
	if (!objects.entries[id].pObject) {
		base::BrellAssert(1, "Invalid id (%x).", id);
		return 0;
	}
	uint32_t offset = 0;
	for (uint32_t i = 0; i < objects.count && i < kMaxTerrainObjects; ++i) {
		if (i == id)
			return offset;
		if (const ITerrainObject* object = objects.entries[i].pObject)
			offset += object->GetStateBitCount();
	}
	base::BrellAssert(1, "Should never end up here (id = %x).", id);
	return 0;
}

gdb::FolderId CTerrainInstanceMill::StatesFolder(gdb::FolderId& cache) const
{
	// The cache is filled once. While it stays 0, every call looks the folder up again and
	// reports.
	if (!cache) {
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		cache = db ? db->GetFolderID("\\States") : 0;
		base::BrellAssert(cache == 0, "Could not obtain folder id of states folder.");
	}
	return cache;
}

// Returns the block's cached property, or else finds the sub-tile's property by name. A found
// property is taken over by rewriting its link to these objects. A missing one is created only
// outside lookup mode, on the authority, and with a MsgSys; it is then filled with the link, the
// coordinates and the state bits, and networked.
gdb::PropertyId CTerrainInstanceMill::getStatesPropertyID(STerrainObjects& objects, ECreationMode mode)
{
	if (objects.statesPropertyId)
		return objects.statesPropertyId;
	// The name is reformatted only when the sub-tile changes or the cache is empty.
	if (m_uNameX != objects.subTileX || m_uNameY != objects.subTileY || m_NameCache.empty()) {
		char name[tem::kSubTileNameChars];
		tem::FormatSubTileName(name, objects.subTileX, objects.subTileY);
		m_NameCache = name;
		m_uNameX = objects.subTileX;
		m_uNameY = objects.subTileY;
	}
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const gdb::FolderId folder = StatesFolder(m_StatesFolder);
	if (!db || !folder)
		return 0;
	const gdb::PropertyId existing = db->GetPropertyIDIfExists(folder, m_NameCache.c_str(), true);
	if (existing) {
		CStatesRecord states(existing);
		// If the record can't be locked, its link is left as it is, but the id is attached anyway.
		if (gdb::T_STATES* data = states.Get()) {
			const STerrainObjects* owner = StatesObjectsOf(data->terrainObjectsPtr);
			// Reported when another live block owns the record; the link is taken over regardless.
			base::BrellAssert(owner && owner != &objects,
			                  "AttachStatesProperty(): The STerrainObjects object (%X) is not the owner of the T_STATES "
			                  "property (id = %X) but *(%X) is.",
			                  StatesHandleOf(&objects), static_cast<unsigned>(existing), data->terrainObjectsPtr);
			data->terrainObjectsPtr = StatesHandleOf(&objects);
		}
		objects.statesPropertyId = existing;
		logging.Log(base::LOG_MODS_N_STATES, "States property (id = %X) attached to STerrainObjects object (%X).",
		            static_cast<unsigned>(existing), StatesHandleOf(&objects));
		return existing;
	}
	// statesPropertyId stays 0 here, so a later call searches again.
	if (mode == CREATION_MODE_LOOK_UP || !base::blGlobal.bIsAuthority || !m_pMsgSys)
		return 0;

	const gdb::PropertyId id = m_pMsgSys->CreateProperty(folder, m_NameCache.c_str(), gdb::fccT_STATES, 1);
	// A failed creation stores 0 and leaves the block unattached.
	objects.statesPropertyId = id;
	if (!id) {
		base::BrellAssert(1, "Failed to create T_STATES property.");
		return 0;
	}
	auto* data = static_cast<gdb::T_STATES*>(m_pMsgSys->Lock(id, nullptr, nullptr, 0));
	if (!data) {
		base::BrellAssert(1, "Fatal error: Could not obtain pointer to T_STATES property with id %X.",
		                  static_cast<unsigned>(id));
		// Returns the attached id with the record's link, coordinates and bits left unwritten.
		return id;
	}
	data->terrainObjectsPtr = StatesHandleOf(&objects);
	data->subTileX = objects.subTileX;
	data->subTileY = objects.subTileY;
	const uint32_t count = objects.count < kMaxTerrainObjects ? objects.count : kMaxTerrainObjects;
	// WriteStateBits gets the object at each index through the lambda, empty entries included.
	const uint32_t bits = WriteStateBits(*data, count, [&objects](uint32_t i) { return objects.entries[i].pObject; });
	m_pMsgSys->Unlock(id, 0);
	// Reported only after the record is written and unlocked; the property is still returned and
	// networked.
	base::BrellAssert(bits > kMaxStateBits,
	                  "CTerrainInstanceMill::getStatesPropertyID(): Too many states! Used %u bits but the maximum is "
	                  "8192 bits.",
	                  bits);
	logging.Log(base::LOG_INFO, "T_STATES sub-tile (0x%06X, 0x%06X) uses %u bits.", objects.subTileX,
	            objects.subTileY, bits);
	// Only properties created here are registered with the network service; found ones are not.
	if (m_pNetworkService)
		m_pNetworkService->AddNetProperty(id, 0, 0, kStatesNetFlags, 0);
	return objects.statesPropertyId;
}

ITerrainObject* CTerrainInstanceMill::getTerrainObject(uint32_t subTileX, uint32_t subTileY, uint32_t index)
{
	const STerrainObjects* objects = getTerrainObjectsAt(subTileX, subTileY);
	// index is bounded by the table size, not by count; unused entries read as null.
	return objects && index < kMaxTerrainObjects ? objects->entries[index].pObject : nullptr;
}

STerrainObjects* CTerrainInstanceMill::getTerrainObjects(uint32_t id)
{
	if (id >= m_Records.GetSize() || !m_Records[id].pObjects) {
		base::BrellAssert(1, "CTerrainInstanceMill::getTerrainObjects(): invalid id.");
		return nullptr;
	}
	return m_Records[id].pObjects;
}

uint32_t CTerrainInstanceMill::getTerrainObjectsID(const STerrainObjects* objects)
{
	// A null argument finds nothing and gives kNoTerrainObjects.
	for (uint32_t i = 0; objects && i < m_Records.GetSize(); ++i)
		if (m_Records[i].pObjects == objects)
			return i;
	return kNoTerrainObjects;
}

uint32_t CTerrainInstanceMill::findTerrainObjectsID(uint32_t subTileX, uint32_t subTileY)
{
	for (uint32_t i = 0; i < m_Records.GetSize(); ++i) {
		const SSubTileRecord& record = m_Records[i];
		// Freed slots are skipped, so their old coordinates never match.
		if (record.pObjects && record.subTileX == subTileX && record.subTileY == subTileY)
			return i;
	}
	return kNoTerrainObjects;
}

STerrainObjects* CTerrainInstanceMill::getTerrainObjectsAt(uint32_t subTileX, uint32_t subTileY)
{
	const uint32_t id = findTerrainObjectsID(subTileX, subTileY);
	return id == kNoTerrainObjects ? nullptr : m_Records[id].pObjects;
}

void CTerrainInstanceMill::resetAll()
{
	m_NameCache.clear();
	// All-ones coordinates together with the empty name make the next getStatesPropertyID reformat
	// the name.
	m_uNameX = m_uNameY = 0xFFFFFFFFu;
	DropSavedStates();
	destroyAllTerrainObjects();
}

// --- Object handles ---

uint32_t CTerrainInstanceMill::GetTerrainObjectHandle(ITerrainObject* object)
{
	// Handle 0 means none, for a null object or a failed Add; only nonzero handles are remembered,
	// so repeated calls return the same one.
	if (!object)
		return 0;
	auto found = m_HandleOfObject.find(object);
	if (found != m_HandleOfObject.end())
		return found->second;
	const uint32_t handle = m_ObjectHandles.Add(object);
	if (handle)
		m_HandleOfObject[object] = handle;
	return handle;
}

// Called by releaseTerrainObjects before each Destroy; an object that never had a handle changes
// nothing.
void CTerrainInstanceMill::ForgetTerrainObject(ITerrainObject* object)
{
	auto found = m_HandleOfObject.find(object);
	if (found == m_HandleOfObject.end())
		return;
	m_ObjectHandles.Remove(found->second);
	m_HandleOfObject.erase(found);
}

ITerrainObject* CTerrainInstanceMill::ResolveTerrainObject(uint32_t handle)
{
	// Static: goes through s_pLive, and gives null when no mill is live.
	return s_pLive ? s_pLive->m_ObjectHandles.Get(handle) : nullptr;
}

// --- Producers ---

ITerrainObjectProducer* CTerrainInstanceMill::ProducerOf(uint16_t classId) const
{
	ITerrainObjectProducer* producer = getProducer(classId);
	base::BrellAssert(producer == nullptr, "Invalid terrain object class id (%d).", classId);
	return producer;
}

ITerrainObject* CTerrainInstanceMill::Create(ITerrainObjectProducer* producer, void* argument, void* secondArgument,
                                             bool two)
{
	if (!producer)
		return nullptr;
	// two selects the producer's two-argument creation. A null producer gives null without any
	// call.
	return two ? producer->CreateTerrainObject(argument, secondArgument) : producer->CreateTerrainObject(argument);
}

ITerrainObject* CTerrainInstanceMill::createTerrainObject(void* argument, const base::CString& className,
                                                          void* secondArgument)
{
	ITerrainObjectProducer* producer = findProducer(className);
	// Reported, and Create then returns null for the missing producer.
	base::BrellAssert(producer == nullptr,
	                  "There is no terrain object producer that can produce objects of the class %s.",
	                  className.c_str());
	return Create(producer, argument, secondArgument, true);
}

ITerrainObject* CTerrainInstanceMill::createTerrainObject(void* argument, const base::CString& className)
{
	ITerrainObjectProducer* producer = findProducer(className);
	base::BrellAssert(producer == nullptr,
	                  "There is no terrain object producer that can produce objects of the class %s.",
	                  className.c_str());
	return Create(producer, argument, nullptr, false);
}

ITerrainObject* CTerrainInstanceMill::createTerrainObject(void* argument, uint16_t classId, void* secondArgument)
{
	return Create(ProducerOf(classId), argument, secondArgument, true);
}

ITerrainObject* CTerrainInstanceMill::createTerrainObject(void* argument, uint16_t classId)
{
	return Create(ProducerOf(classId), argument, nullptr, false);
}

uint16_t CTerrainInstanceMill::getClassID(const base::CString& className) const
{
	// A class id is the producer's slot index. The first slot whose name matches wins.
	for (uint32_t id = 0; m_ppProducers && id < kMaxProducers; ++id)
		if (m_ppProducers[id] && strcmp(m_ppProducers[id]->GetClassName().c_str(), className.c_str()) == 0)
			return static_cast<uint16_t>(id);
	return kNoClassId;
}

const base::CString& CTerrainInstanceMill::getClassName(uint32_t index) const
{
	static const base::CString s_Empty;
	// index counts filled slots in slot order. Example: with slots 0 and 2 filled, index 1 gives
	// slot 2's name.
	if (index >= m_uProducerCount) {
		base::BrellAssert(1, "Index out of bounds ([0..%u[).", m_uProducerCount);
		return s_Empty;
	}
	uint32_t seen = 0;
	for (uint32_t id = 0; m_ppProducers && id < kMaxProducers; ++id)
		if (m_ppProducers[id] && seen++ == index)
			return m_ppProducers[id]->GetClassName();
	return s_Empty;
}

ITerrainObjectProducer* CTerrainInstanceMill::getProducer(uint16_t classId) const
{
	// kNoClassId or a missing table gives null; otherwise the slot, which is null when empty.
	return classId == kNoClassId || !m_ppProducers ? nullptr : m_ppProducers[classId];
}

ITerrainObjectProducer* CTerrainInstanceMill::findProducer(const base::CString& className) const
{
	return getProducer(getClassID(className));
}

uint16_t CTerrainInstanceMill::registerProducer(ITerrainObjectProducer* producer)
{
	if (!producer || !m_ppProducers)
		return kNoClassId;
	// The first empty slot is taken. The producer is not searched for, so registering it twice
	// fills two slots.
	for (uint32_t id = 0; id < kMaxProducers; ++id) {
		if (!m_ppProducers[id]) {
			m_ppProducers[id] = producer;
			producer->SetClassID(static_cast<uint16_t>(id));
			++m_uProducerCount;
			return static_cast<uint16_t>(id);
		}
	}
	base::BrellAssert(1, "The maximum number of terrain object producers has been reached.");
	// With the table full the producer is released, so the mill takes the caller's reference in
	// either outcome.
	producer->Release();
	return kNoClassId;
}

void CTerrainInstanceMill::unregisterAllProducers()
{
	for (uint32_t id = 0; m_ppProducers && id < kMaxProducers; ++id) {
		if (ITerrainObjectProducer* producer = m_ppProducers[id]) {
			m_ppProducers[id] = nullptr;
			producer->Release();
		}
	}
	m_uProducerCount = 0;
}

void CTerrainInstanceMill::unregisterProducer(uint16_t classId)
{
	ITerrainObjectProducer* producer = getProducer(classId);
	if (!producer) {
		base::BrellAssert(1, "Invalid class id.");
		return;
	}
	// The slot is cleared before Release.
	m_ppProducers[classId] = nullptr;
	producer->Release();
	--m_uProducerCount;
}

void CTerrainInstanceMill::unregisterProducer(const base::CString& className)
{
	const uint16_t classId = getClassID(className);
	// An unknown name changes nothing and reports nothing.
	if (classId != kNoClassId)
		unregisterProducer(classId);
}

// --- Lists ---

ITerrainObjectList* CTerrainInstanceMill::CreateTerrainObjectList(uint32_t subTileX, uint32_t subTileY)
{
	// The list methods forward to m_ListFactory, which was built with this mill.
	return m_ListFactory.CreateTerrainObjectList(subTileX, subTileY);
}

void CTerrainInstanceMill::DestroyObjectList(ITerrainObjectList* list) { m_ListFactory.DestroyObjectList(list); }

ITerrainObjectList* CTerrainInstanceMill::ObtainTerrainObjectListPointer(uint32_t subTileX, uint32_t subTileY)
{
	return m_ListFactory.ObtainTerrainObjectListPointer(subTileX, subTileY);
}

// --- Saved states ---

int CTerrainInstanceMill::createTerrainObjectStates(uint32_t subTileX, uint32_t subTileY)
{
	// Keeps at most one save per sub-tile: an older one for the same sub-tile is destroyed first.
	for (uint32_t i = 0; i < m_SavedStates.GetSize(); ++i) {
		if (m_SavedStates[i].subTileX == subTileX && m_SavedStates[i].subTileY == subTileY) {
			destroyTerrainObjectStates(i);
			break;
		}
	}
	auto* file = new (std::nothrow) base::CMemFile();
	if (!file) {
		base::BrellAssert(1, "CTerrainInstanceMill::createTerrainObjectStates() [sorrel]: failed to create instance of "
		                     "CMemFile.");
		return -1;
	}
	base::IFileAccessor* accessor = file->GetFileAccessor();
	if (!accessor) {
		base::BrellAssert(1, "CTerrainInstanceMill::createTerrainObjectStates() [sorrel]: failed to obtain accessor.");
		file->Release();
		return -1;
	}
	const uint32_t index = m_SavedStates.GetSize();
	// The game time is stored so that restoreTerrainObjectStates can drop old saves.
	m_SavedStates.Add({subTileX, subTileY, base::blGlobal.GameTime, file, accessor});
	// An unchanged size means Add failed. That case and a failed Open both undo everything made
	// here.
	if (m_SavedStates.GetSize() == index || !accessor->Open(kMemFileOpenMode)) {
		base::BrellAssert(1, "CTerrainInstanceMill::createTerrainObjectStates() [sorrel]: failed to open memory file.");
		accessor->Release();
		file->Release();
		if (m_SavedStates.GetSize() > index)
			m_SavedStates.Delete(index);
		return -1;
	}
	return static_cast<int>(index);
}

void CTerrainInstanceMill::destroyTerrainObjectStates(uint32_t index)
{
	if (index >= m_SavedStates.GetSize()) {
		base::BrellAssert(1, "CTerrainInstanceMill::destroyTerrainObjectStates() [sorrel]: index is out of bounds.");
		return;
	}
	STerrainObjectStates& states = m_SavedStates[index];
	if (states.pAccessor) {
		if (states.pAccessor->IsOpen())
			states.pAccessor->Close();
		states.pAccessor->Release();
	}
	if (states.pFile)
		states.pFile->Release();
	m_SavedStates.Delete(index);
}

void CTerrainInstanceMill::DropSavedStates()
{
	// Destroys from the back until none are left.
	while (!m_SavedStates.Empty())
		destroyTerrainObjectStates(m_SavedStates.GetSize() - 1);
}

bool CTerrainInstanceMill::saveTerrainObjectStates(const STerrainObjects& objects)
{
	// Objects write in entry order, and restoring reads in the same order. A failed save returns
	// false with the partly written file left in m_SavedStates.
	const int index = createTerrainObjectStates(objects.subTileX, objects.subTileY);
	if (index < 0)
		return false;
	base::IFileAccessor& accessor = *m_SavedStates[static_cast<uint32_t>(index)].pAccessor;
	for (uint32_t i = 0; i < objects.count && i < kMaxTerrainObjects; ++i)
		if (const ITerrainObject* object = objects.entries[i].pObject)
			if (!object->SaveStates(accessor))
				return false;
	return true;
}

bool CTerrainInstanceMill::restoreTerrainObjectStates(const STerrainObjects& objects)
{
	// Every save is rewound, and one failure aborts. A matching save is loaded and removed, and
	// other saves older than kStatesMaxAgeMs are removed. i advances only past a save that is
	// kept.
	uint32_t i = 0;
	while (i < m_SavedStates.GetSize()) {
		STerrainObjectStates& states = m_SavedStates[i];
		if (!states.pAccessor || !states.pAccessor->Seek(base::SEEKPOS_BEGIN, 0)) {
			base::BrellAssert(1, "CTerrainInstanceMill::restoreTerrainObjectStates() [sorrel]: seek failed.");
			return false;
		}
		if (states.subTileX == objects.subTileX && states.subTileY == objects.subTileY) {
			for (uint32_t e = 0; e < objects.count && e < kMaxTerrainObjects; ++e)
				if (ITerrainObject* object = objects.entries[e].pObject)
					if (!object->LoadStates(*states.pAccessor))
						return false;
			destroyTerrainObjectStates(i);
		} else if (base::blGlobal.GameTime - states.savedAt > kStatesMaxAgeMs) {
			destroyTerrainObjectStates(i);
		} else {
			++i;
		}
	}
	return true;
}

base::IBComInterface* CreateTerrainInstanceMill()
{
	// A failed allocation gives null.
	return static_cast<ITerrainInstanceMill*>(new (std::nothrow) CTerrainInstanceMill());
}

}  // namespace tof
