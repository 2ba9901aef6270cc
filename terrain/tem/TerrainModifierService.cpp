/*
 * Implements the terrain service: the constructor gathers the registered modules, creates the
 * modifications and "\States" folders, registers the game-database and network handlers and builds
 * the terrain cache, and the destructor undoes these steps. A terrain generator must be attached
 * (CreateTerrainModifier does this) and a map opened before data queries. A data request enters
 * GetTerrainInfo, which looks up the cache by aligned corner and level; on a miss it has
 * GetTerrainRect compute the rectangle through the generator and then apply every overlapping
 * sub-tile's modifications. Point queries for height, water and texture keep one elevation block
 * and one water block of samples, which invalidation, resets and freed-data events empty. The
 * T_MODIFICATIONS and T_STATES handlers keep the modification index, cache invalidation and
 * terrain-object state buffers in step with replicated properties.
 */
#include "terrain/tem/TerrainModifierService.h"

#include "base/Assert.h"
#include "base/Environment.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/Plane.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/NetworkService.h"
#include "terrain/generator/HeightfieldGenerator.h"
#include "terrain/generator/TerrainGenerator.h"
#include "terrain/tem/Modifications.h"
#include "terrain/tem/TerrainCache.h"
#include "terrain/tem/TerrainModules.h"
#include "terrain/tmf/TerrainModificationFactory.h"
#include "terrain/tof/TerrainInstanceMill.h"
#include "terrain/tof/TerrainObject.h"

#include <cmath>
#include <cstring>
#include <new>

namespace tem {

// Set by the constructor, which reports an existing instance but overwrites the pointer anyway;
// the destructor clears it only while it still points at the object being destroyed.
CTerrainModifier* CTerrainModifier::pTerrainModifier = nullptr;

// Indexed by EEvent, so the order must match the enum: the constructor resolves m_EventIds[i] from
// eventNames[i], and Send names the failed event by the same index.
const char* const CTerrainModifier::eventNames[EVENT_COUNT] = {
    "FreedElevationWithDetailsData", "FreedWaterData",      "TerrainGeometryHasChanged", "InvalidatedTerrainData",
    "OnAfterCloseMap",               "OnAfterOpenMap",      "OnAfterTerrainReset",       "OnBeforeCloseMap",
    "OnBeforeTerrainReset",          "OnSaveMap"};

namespace {

constexpr const char* kNoMap = "No map has been opened.";
constexpr const char* kStatesFolderName = "States";
constexpr const char* kStatesFolderPath = "\\States";
constexpr float kMissingElevation = 170.0f;
constexpr float kWaterLevelFactor = 0.1f;
// GetTerrainRect applies no modifications to an info whose GetResolution() is above this; such
// infos get only the generator's data.
constexpr uint32_t kMaxReplayResolution = 1024;
// The bit length attached to the stream over a T_STATES data buffer; the overflow report in the
// T_STATES handler quotes the same 8192.
constexpr uint32_t kStateBits = 8192;
// Invalidate treats the rectangle 0,0 to this value on both axes as the whole map and skips the
// per-sub-tile replay of modifications for it.
constexpr uint32_t kWholeMap = 0xFFFFFFFFu;
constexpr int kNetgraphTerrain = 3;
// A fraction closer to 1 than this snaps to the next sample line in
// getInterpolatedTerrainHeightAt.
constexpr float kEdgeFraction = 0.0001f;

// Seasons by the world z coordinate.
constexpr int32_t kSeason2Below = 95732;
// GetSeasonAt tests these thresholds from the smallest upward, so they must stay in ascending
// order; for example z = 100000 is not below 95732 but is below 131353, giving SEASON_1.
constexpr int32_t kSeason1Below = 131353;
constexpr int32_t kSeason0Below = 278291;

// Each layer takes 4 bits of the 64-bit texture value, so 14 layers use the low 56 bits;
// GetMaterialTypeAt walks them in this order.
constexpr int kTextureLayers = 14;
using M = col::EMaterialType;
// Short names so the material table below reads as a grid.
constexpr M G = col::MATERIAL_GRASS, S = col::MATERIAL_STONE, W = col::MATERIAL_SNOW;
// Material of each texture layer, per season.
constexpr col::EMaterialType kMaterials[4][kTextureLayers] = {
    {G, G, G, G, G, G, G, G, G, S, S, S, W, W},
    {G, G, G, G, G, G, G, G, G, S, S, S, W, W},
    {W, W, W, W, W, W, W, W, S, S, S, W, S, W},
    {G, G, G, G, G, G, G, G, G, G, G, G, G, G},
};

// Elements per line and bits per axis of the cache levels 0 to 6.
constexpr CTerrainCache::SSettingsPair kCacheSettings[kCacheMaxLevel + 1] = {
    {2, 6}, {2, 5}, {2, 4}, {2, 3}, {2, 3}, {2, 3}, {2, 3}};
// Chosen by initCache in place of kCacheSettings when blGlobal.bEditorHost is set.
constexpr CTerrainCache::SSettingsPair kHostCacheSettings[kCacheMaxLevel + 1] = {
    {1, 4}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}};

// The registered component of an id cast to its interface; the reference
// stays with the caller.
template <class T>
T* Obtain(base::EINTERFACEID id, const char* failure)
{
	// A failed query is reported and yields null, so any module pointer can be null afterwards and
	// each use below checks it.
	T* typed = base::QueryRegistered<T>(id, "CTerrainModifier");
	if (!typed)
		base::BrellAssert(1, "%s", failure);
	return typed;
}

// Releases the reference and nulls the pointer, so a second call on the same slot releases
// nothing.
template <class T>
void ReleaseModule(T*& module)
{
	if (module)
		module->Release();
	module = nullptr;
}

// 0xFFFF marks a missing sample, which reads as height 0.
float Sample(uint16_t value) { return value == 0xFFFF ? 0.0f : static_cast<float>(value); }

// The plane's a, b and c coefficients serve as the normal; their direction follows the winding of
// the three points.
base::SVector3D TriangleNormal(const base::SVector3D& p1, const base::SVector3D& p2, const base::SVector3D& p3)
{
	base::SPlane plane;
	plane.SetFromTriangle(p1, p2, p3);
	return base::SVector3D(plane.a, plane.b, plane.c);
}

}  // namespace

// --- Life ---

CTerrainModifier::CTerrainModifier()
    : m_AOIModifications(kDefaultThresholdDistance), m_AOIStates(kDefaultThresholdDistance),
      m_HeightInterpolator(m_afHeights)
{
	// Order matters: the modules come first because the folders, handlers and events below go
	// through them, and the instance pointer is set only once the cache exists.
	logging.Log(base::LOG_INFO, "terrain modifier constructor");
	// Starting at kNoEvent lets Send and the destructor tell which ids were actually obtained if
	// setup stops partway.
	for (events::event_id& id : m_EventIds)
		id = events::kNoEvent;

	// References taken here are held in the shared module struct and given back only by
	// ReleaseModules in the destructor.
	STerrainModules& modules = Modules();
	modules.pMsgSys = Obtain<gdb::IMsgSys>(base::IID_MSGSYS, "Could not obtain pointer to MessageSystem!");
	modules.pModificationFactory = Obtain<tmf::ITerrainModificationFactory>(
	    base::IID_TERRAINMODIFICATIONFACTORY, "Could not obtain pointer to TerrainModificationFactory!");
	modules.pTerrainInstanceMill = Obtain<tof::ITerrainInstanceMill>(base::IID_TERRAININSTANCEMILL,
	                                                                "Could not obtain pointer to TerrainInstanceMill!");
	modules.pNetworkService =
	    Obtain<INetworkService>(base::IID_NETWORKSERVICE, "Could not obtain pointer to NetworkService!");
	modules.pEnvironment =
	    Obtain<base::IBComInterface>(base::IID_ENVIRONMENT, "Could not obtain pointer to Environment!");
	modules.pEventSystem = Obtain<events::CEventSystem>(base::IID_EVENTSYSTEM, "Could not obtain pointer to Event System!");

	m_Database.CreateModificationsFolder();
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	// An existing "\States" folder is reported, but creation is still attempted.
	if (database && database->GetFolderID(kStatesFolderPath))
		base::BrellAssert(1, "The folder %s already exists.", kStatesFolderPath);
	// Without a message system the folder id stays 0, which is reported on the next line; reset
	// and the destructor skip a zero folder.
	m_StatesFolder = modules.pMsgSys ? modules.pMsgSys->CreateFolder(0, kStatesFolderName) : 0;
	base::BrellAssert(m_StatesFolder == 0, "Could not create states folder.");

	if (database) {
		// Both handlers receive this object as their user pointer, which is why the destructor
		// unregisters them before the object goes away.
		m_ModificationsHandler =
		    database->RegisterEventHandler(gdb::fccT_MODIFICATIONS, this, &GDBEventHandler_T_MODIFICATIONS);
		m_StatesHandler = database->RegisterEventHandler(gdb::fccT_STATES, this, &GDBEventHandler_T_STATES);
	}

	// With nothrow a failed allocation leaves the pointer null; initCache and every other cache
	// use then do nothing, and GetTerrainInfo reports.
	m_pTerrainCache = new (std::nothrow) CTerrainCache();
	if (!m_pTerrainCache)
		base::BrellAssert(1, "Failed to create instance of CTerrainCache.");
	initCache();

	// The area-of-interest members become the network's handlers for both property types, and both
	// types share netgraph type kNetgraphTerrain.
	if (INetworkService* network = modules.pNetworkService) {
		network->SetPropertyHandler(gdb::fccT_MODIFICATIONS, &m_AOIModifications);
		network->SetPropertyHandler(gdb::fccT_STATES, &m_AOIStates);
		network->SetNetgraphType(gdb::fccT_MODIFICATIONS, kNetgraphTerrain);
		network->SetNetgraphType(gdb::fccT_STATES, kNetgraphTerrain);
	}
	// Puts the block caches into their empty state before any point query.
	EmptyBlockCaches();

	base::BrellAssert(pTerrainModifier != nullptr,
	                "CTerrainModifier::CTerrainModifier(): There is already an instance of CTerrainModifier.");
	pTerrainModifier = this;

	if (events::CEventSystem* events = modules.pEventSystem) {
		// Each name is resolved or created; a failure is reported and leaves kNoEvent, which Send
		// reports again on every later send of that event.
		for (uint32_t i = 0; i < EVENT_COUNT; ++i) {
			m_EventIds[i] = events->getEventIDByName(eventNames[i], true);
			base::BrellAssert(m_EventIds[i] == events::kNoEvent,
			                "CTerrainModifier::CTerrainModifier() [vessik]: Failed to get (or create) event id for event "
			                "named \"%s\".",
			                eventNames[i]);
		}
		// Only the two freed-data events are listened to; onEvent reports any other id it
		// receives.
		for (EEvent heard : {EVENT_FREED_ELEVATION, EVENT_FREED_WATER})
			if (m_EventIds[heard] == events::kNoEvent || !events->registerEventListener(m_EventIds[heard], this))
				base::BrellAssert(1, "CTerrainModifier::CTerrainModifier() [sorrel]: Failed to register as listener of "
				                   "event %s.",
				                eventNames[heard]);
	}
}

// Teardown order: statistics, network handlers, cache, events, database handlers, folders, type
// sets, and the modules last, since the earlier steps call through the message system and event
// system.
CTerrainModifier::~CTerrainModifier()
{
	logging.Log(base::LOG_INFO, "terrain modifier destructor");
	logging.Log(base::LOG_INFO, "%s", "");
	logging.Log(base::LOG_INFO, "---------------------------------------------------");
	logging.Log(base::LOG_INFO, "TerrainModifier Statistics:");
	logging.Log(base::LOG_INFO, "---------------------------------------------------");
	logging.Log(base::LOG_INFO, "Number of calls of GetTerrainRect():   %10u", m_uGetTerrainRectCalls);
	logging.Log(base::LOG_INFO, "---------------------------------------------------");

	STerrainModules& modules = Modules();
	if (INetworkService* network = modules.pNetworkService) {
		network->RemovePropertyHandler(gdb::fccT_MODIFICATIONS);
		network->RemovePropertyHandler(gdb::fccT_STATES);
	}
	if (m_pTerrainCache)
		m_pTerrainCache->Release();
	m_pTerrainCache = nullptr;
	if (events::CEventSystem* events = modules.pEventSystem) {
		events->unregisterEventListener(this);
		for (uint32_t i = 0; i < EVENT_COUNT; ++i)
			if (m_EventIds[i] != events::kNoEvent && !events->unregisterEvent(m_EventIds[i]))
				base::BrellAssert(1, "CTerrainModifier::~CTerrainModifier() [vessik]: Failed to unregister event id "
				                   "0x%08X (\"%s\").",
				                m_EventIds[i], eventNames[i]);
	}
	// The handlers hold this object as their user pointer.
	UnregisterHandlers();
	// The folder is deleted here only if it still exists; the database's destructor reports a
	// folder left behind.
	if (m_Database.GetModificationsFolder())
		m_Database.DeleteModificationsFolder();
	if (m_StatesFolder && modules.pMsgSys)
		modules.pMsgSys->DeleteFolder(m_StatesFolder);
	m_StatesFolder = 0;
	// Includes the map data type set, which closeMap and DetachTerrainGenerator may already have
	// released.
	for (teg::ITerrainDataTypeSet** set : {&m_pMapDataTypes, &m_pElevationTypes, &m_pWaterTypes, &m_pTextureTypes})
		if (*set) {
			(*set)->Release();
			*set = nullptr;
		}
	ReleaseModules();
	if (pTerrainModifier == this)
		pTerrainModifier = nullptr;
}

// A handler id below 0 means none is registered; resetting both to -1 makes a second call do
// nothing.
void CTerrainModifier::UnregisterHandlers()
{
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	if (database && m_ModificationsHandler >= 0)
		database->UnregisterEventHandler(m_ModificationsHandler);
	if (database && m_StatesHandler >= 0)
		database->UnregisterEventHandler(m_StatesHandler);
	m_ModificationsHandler = m_StatesHandler = -1;
}

void CTerrainModifier::ReleaseModules()
{
	STerrainModules& modules = Modules();
	ReleaseModule(modules.pEventSystem);
	ReleaseModule(modules.pEnvironment);
	ReleaseModule(modules.pNetworkService);
	ReleaseModule(modules.pTerrainInstanceMill);
	ReleaseModule(modules.pModificationFactory);
	ReleaseModule(modules.pMsgSys);
}

// Counts this object's own references on top of the base count, so Release can report a release
// that was never matched by AddRef.
void CTerrainModifier::AddRef()
{
	ITerrainModifier::AddRef();
	++m_iOwnReferences;
}

void CTerrainModifier::Release()
{
	// A release without a prior AddRef is reported, but the base Release is still called.
	if (m_iOwnReferences == 0) {
		base::BrellAssert(1, "Has never been referenced - use delete if this object is a non-dynamically created one.");
	} else {
		--m_iOwnReferences;
	}
	ITerrainModifier::Release();
}

// Sets up cache levels 0 to kCacheMaxLevel with the host or the normal settings table.
void CTerrainModifier::initCache()
{
	if (m_pTerrainCache)
		m_pTerrainCache->Initialize(base::blGlobal.bEditorHost ? kHostCacheSettings : kCacheSettings, 0,
		                            kCacheMaxLevel);
}

// The 0xFFFFFFFF coordinates and null sample pointers make the next ElevationBlock or WaterBlock
// call fetch again; the remembered no-water block is forgotten too.
void CTerrainModifier::EmptyBlockCaches()
{
	m_Elevation = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, nullptr};
	m_Water = {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, nullptr};
	m_bNoWaterBlock = false;
}

// The failure text is used as a format with the event's name as its only argument, so it needs
// exactly one %s.
void CTerrainModifier::Send(EEvent event, const void* data, const char* failure)
{
	events::CEventSystem* events = Modules().pEventSystem;
	if (!events || m_EventIds[event] == events::kNoEvent || !events->sendEvent(m_EventIds[event], data))
		base::BrellAssert(1, failure, eventNames[event]);
}

// --- Forwarding to the generator ---

#define TEM_REQUIRE_GENERATOR(result)          \
	do {                                       \
		if (!m_pTerrainGenerator) {            \
			base::BrellAssert(1, "%s", kNoMap); \
			return result;                     \
		}                                      \
	} while (0)

IModifications* CTerrainModifier::accessModifications(uint32_t subTileX, uint32_t subTileY) const
{
	return m_Database.accessModifications(subTileX, subTileY);
}

void CTerrainModifier::AddModification(uint32_t subTileX, uint32_t subTileY, tmf::IModification* modification)
{
	m_Database.AddModification(subTileX, subTileY, modification);
}

// A null generator is reported, but it is stored anyway.
void CTerrainModifier::AttachTerrainGenerator(teg::ITerrainGenerator* generator)
{
	base::BrellAssert(generator == nullptr, "pTerrainGenerator must not be 0.");
	m_pTerrainGenerator = generator;
}

// The cache is cleared and its settings applied again; the block caches are emptied because their
// sample pointers lead into cached infos.
void CTerrainModifier::clearCache()
{
	if (m_pTerrainCache)
		m_pTerrainCache->Clear();
	initCache();
	EmptyBlockCaches();
}

float CTerrainModifier::CoordinateToDegrees(uint32_t coordinate) const
{
	// Like each forwarder that follows, a missing generator is reported and yields a neutral
	// value: 0, null, "" or false.
	TEM_REQUIRE_GENERATOR(0.0f);
	return m_pTerrainGenerator->CoordinateToDegrees(coordinate);
}

float CTerrainModifier::CoordinateToLatitude(uint32_t coordinate) const
{
	TEM_REQUIRE_GENERATOR(0.0f);
	return m_pTerrainGenerator->CoordinateToLatitude(coordinate);
}

float CTerrainModifier::CoordinateToLongitude(uint32_t coordinate) const
{
	TEM_REQUIRE_GENERATOR(0.0f);
	return m_pTerrainGenerator->CoordinateToLongitude(coordinate);
}

float CTerrainModifier::CoordinateToMeters(uint32_t coordinate) const
{
	TEM_REQUIRE_GENERATOR(0.0f);
	return m_pTerrainGenerator->CoordinateToMeters(coordinate);
}

teg::ITerrainDataTypeSet* CTerrainModifier::CreateTerrainDataTypeSet() const
{
	TEM_REQUIRE_GENERATOR(nullptr);
	return m_pTerrainGenerator->CreateTerrainDataTypeSet();
}

teg::ITerrainInfo* CTerrainModifier::CreateTerrainInfo() const
{
	TEM_REQUIRE_GENERATOR(nullptr);
	return m_pTerrainGenerator->CreateTerrainInfo();
}

uint32_t CTerrainModifier::createTerrainObjectsUsingSubTileModules(uint32_t subTileX, uint32_t subTileY)
{
	TEM_REQUIRE_GENERATOR(tof::kNoTerrainObjects);
	// An id that already exists for the sub-tile is returned as is, so repeated calls do not
	// create a second set of objects.
	uint32_t id = m_pTerrainGenerator->getTerrainObjectsIDByCoordinates(subTileX, subTileY);
	if (id == tof::kNoTerrainObjects) {
		id = m_pTerrainGenerator->createTerrainObjectsUsingSubTileModules(subTileX, subTileY);
		base::BrellAssert(id == tof::kNoTerrainObjects, "CTerrainModifier::createTerrainObjectsUsingSubTileModules() "
		                                              "[sorrel]: failed to create terrain objects.");
	}
	return id;
}

uint32_t CTerrainModifier::DegreesToCoordinate(float degrees) const
{
	TEM_REQUIRE_GENERATOR(0);
	return m_pTerrainGenerator->DegreesToCoordinate(degrees);
}

uint32_t CTerrainModifier::LatitudeToCoordinate(float latitude) const
{
	TEM_REQUIRE_GENERATOR(0);
	return m_pTerrainGenerator->LatitudeToCoordinate(latitude);
}

uint32_t CTerrainModifier::LongitudeToCoordinate(float longitude) const
{
	TEM_REQUIRE_GENERATOR(0);
	return m_pTerrainGenerator->LongitudeToCoordinate(longitude);
}

uint32_t CTerrainModifier::MetersToCoordinate(float meters) const
{
	TEM_REQUIRE_GENERATOR(0);
	return m_pTerrainGenerator->MetersToCoordinate(meters);
}

float CTerrainModifier::GetHeightScale() const
{
	TEM_REQUIRE_GENERATOR(0.0f);
	return m_pTerrainGenerator->GetHeightScale();
}

const char* CTerrainModifier::getMapBaseName()
{
	TEM_REQUIRE_GENERATOR("");
	return m_pTerrainGenerator->getMapBaseName();
}

uint32_t CTerrainModifier::getMapHeight()
{
	TEM_REQUIRE_GENERATOR(0);
	return m_pTerrainGenerator->getMapHeight();
}

uint32_t CTerrainModifier::getMapWidth()
{
	TEM_REQUIRE_GENERATOR(0);
	return m_pTerrainGenerator->getMapWidth();
}

bool CTerrainModifier::isOpen() const
{
	TEM_REQUIRE_GENERATOR(false);
	return m_pTerrainGenerator->isOpen();
}

const teg::IAreaManager& CTerrainModifier::getAreaManager() const
{
	// Only called while a generator is attached; without one, the
	// generator's type gives an empty manager.
	static const teg::CHeightfieldGenerator s_None;
	return m_pTerrainGenerator ? m_pTerrainGenerator->getAreaManager() : s_None.getAreaManager();
}

const SBorders& CTerrainModifier::getBorders() const
{
	// A zeroed border set, returned after the report when no generator is attached.
	static const SBorders s_None = {};
	if (!m_pTerrainGenerator) {
		base::BrellAssert(1, "CTerrainModifier::getBorders() [sorrel]: you cannot use this method when no terrain "
		                   "generator is attached.");
		return s_None;
	}
	return m_pTerrainGenerator->getBorders();
}

const sdb::IStreetDatabaseV2& CTerrainModifier::getStreetDatabase() const
{
	static const teg::CHeightfieldGenerator s_None;
	if (!m_pTerrainGenerator) {
		base::BrellAssert(1, "CTerrainModifier::getStreetDatabase(): there has no terrain generator been attached so "
		                   "far.");
		return s_None.getStreetDatabase();
	}
	return m_pTerrainGenerator->getStreetDatabase();
}

void CTerrainModifier::getPreparedArea(teg::STerrainArea& area) const
{
	// Without a generator the area is zeroed, with no report.
	if (!m_pTerrainGenerator) {
		area = {};
		return;
	}
	m_pTerrainGenerator->GetPreparedArea().GetArea(area);
}

void CTerrainModifier::prepareArea(uint32_t a, uint32_t b, uint32_t c, uint32_t d, bool e, bool f, uint32_t g)
{
	if (!m_pTerrainGenerator) {
		base::BrellAssert(1, "CTerrainModifier::prepareArea(): there is no terrain generator attached to *this.");
		return;
	}
	m_pTerrainGenerator->prepareArea(a, b, c, d, e, f, g);
	// Cached infos were computed before the change, so the cache is cleared.
	clearCache();
}

void CTerrainModifier::unprepareArea(uint32_t area)
{
	TEM_REQUIRE_GENERATOR();
	m_pTerrainGenerator->unprepareArea(area);
	clearCache();
}

const tof::STerrainObjects* CTerrainModifier::getTerrainObjects(uint32_t terrainObjectsId) const
{
	TEM_REQUIRE_GENERATOR(nullptr);
	return m_pTerrainGenerator->getTerrainObjects(terrainObjectsId);
}

uint32_t CTerrainModifier::getTerrainObjectsIDByCoordinates(uint32_t subTileX, uint32_t subTileY) const
{
	TEM_REQUIRE_GENERATOR(tof::kNoTerrainObjects);
	return m_pTerrainGenerator->getTerrainObjectsIDByCoordinates(subTileX, subTileY);
}

// After this GetTerrainInfo reports a missing cache; the block caches are emptied because their
// samples lived in the released cache.
void CTerrainModifier::DetachTerrainCache()
{
	if (m_pTerrainCache)
		m_pTerrainCache->Release();
	m_pTerrainCache = nullptr;
	EmptyBlockCaches();
}

// Only the map data type set is released here; the elevation, water and texture sets stay until
// closeMap.
void CTerrainModifier::DetachTerrainGenerator()
{
	if (m_pMapDataTypes) {
		m_pMapDataTypes->Release();
		m_pMapDataTypes = nullptr;
	}
	if (m_pTerrainCache)
		m_pTerrainCache->Clear();
	EmptyBlockCaches();
	m_pTerrainGenerator = nullptr;
}

// The block caches may hold samples of the flushed type, so they are emptied.
void CTerrainModifier::flushTerrainDataType(unsigned char type)
{
	if (m_pTerrainCache)
		m_pTerrainCache->flushTerrainDataType(type);
	EmptyBlockCaches();
}

uint32_t CTerrainModifier::getNumberOfBytesUsedByCache() const
{
	return m_pTerrainCache ? m_pTerrainCache->getNumberOfBytesUsed() : 0;
}

void CTerrainModifier::SetObjectManagerCallback(int dataType, ObjectManagerCallback callback, void* context)
{
	// Invalidate calls the callback only when its type set is null or contains this data type.
	m_iObjectManagerDataType = dataType;
	m_pObjectManagerCallback = callback;
	m_pObjectManagerContext = context;
}

// --- Map life ---

bool CTerrainModifier::openMap(const char* name)
{
	TEM_REQUIRE_GENERATOR(false);
	// An open map is closed first, which also releases the previous map data type set before a new
	// one is made.
	if (m_pTerrainGenerator->isOpen())
		closeMap();
	// This set is reused by the T_MODIFICATIONS handler to collect the data types a change
	// touches.
	m_pMapDataTypes = m_pTerrainGenerator->CreateTerrainDataTypeSet();
	if (!m_pMapDataTypes) {
		base::BrellAssert(1, "CTerrainModifier::openMap(): Failed to create ITerrainDataTypeSet object.");
		return false;
	}
	if (!m_pTerrainGenerator->openMap(name)) {
		base::BrellAssert(1, "Failed to open %s.", name ? name : "");
		return false;
	}
	return doAfterOpen();
}

bool CTerrainModifier::open(base::IFile* file)
{
	TEM_REQUIRE_GENERATOR(false);
	if (m_pTerrainGenerator->isOpen())
		closeMap();
	m_pMapDataTypes = m_pTerrainGenerator->CreateTerrainDataTypeSet();
	if (!m_pMapDataTypes) {
		base::BrellAssert(1, "CTerrainModifier::open(): Failed to create ITerrainDataTypeSet object.");
		return false;
	}
	if (!m_pTerrainGenerator->open(file)) {
		base::BrellAssert(1, "CTerrainModifier::open(): Terrain Generator failed to open map.");
		return false;
	}
	return doAfterOpen();
}

// The after-open event is sent before the height scale is read, so listeners run before it is
// updated. The three single-type sets are created once and survive later openings until closeMap
// releases them.
bool CTerrainModifier::doAfterOpen()
{
	Send(EVENT_AFTER_OPEN_MAP, nullptr, "CTerrainModifier::openMap() [vessik]: failed to send %s event.");
	m_fHeightScale = m_pTerrainGenerator->GetHeightScale();
	if (!m_pElevationTypes) {
		m_pElevationTypes = m_pTerrainGenerator->CreateTerrainDataTypeSet();
		if (!m_pElevationTypes) {
			base::BrellAssert(1, "Failed to create terrain data type set.");
			return false;
		}
		m_pElevationTypes->Add(teg::kDataTypeElevation);
	}
	if (!m_pWaterTypes) {
		m_pWaterTypes = m_pTerrainGenerator->CreateTerrainDataTypeSet();
		if (!m_pWaterTypes) {
			base::BrellAssert(1, "Failed to create terrain data type set for water.");
			return false;
		}
		m_pWaterTypes->Add(teg::kDataTypeWater);
	}
	if (!m_pTextureTypes) {
		m_pTextureTypes = m_pTerrainGenerator->CreateTerrainDataTypeSet();
		if (!m_pTextureTypes) {
			base::BrellAssert(1, "Failed to create terrain data type set for textures.");
			return false;
		}
		m_pTextureTypes->Add(teg::kDataTypeTexture);
	}
	EmptyBlockCaches();
	return true;
}

// Map data types are released even without a generator; then the before-close event, reset, the
// generator's close and the after-close event run in that order, so listeners see the terrain
// before the reset and after the close.
void CTerrainModifier::closeMap()
{
	logging.Log(base::LOG_INFO, "*** Map is being closed.");
	if (m_pMapDataTypes) {
		m_pMapDataTypes->Release();
		m_pMapDataTypes = nullptr;
	}
	TEM_REQUIRE_GENERATOR();
	if (!m_pTerrainGenerator->isOpen())
		logging.Log(base::LOG_WARN, "CTerrainModifier::CloseMap(): No map has been opened.");
	Send(EVENT_BEFORE_CLOSE_MAP, nullptr, "CTerrainModifier::closeMap() [vessik]: failed to send %s event.");
	reset();
	m_pTerrainGenerator->close();
	Send(EVENT_AFTER_CLOSE_MAP, nullptr, "CTerrainModifier::closeMap() [vessik]: failed to send %s event.");
	for (teg::ITerrainDataTypeSet** set : {&m_pElevationTypes, &m_pWaterTypes, &m_pTextureTypes})
		if (*set) {
			(*set)->Release();
			*set = nullptr;
		}
	EmptyBlockCaches();
	logging.Log(base::LOG_INFO, "*** Map is closed. Do not use map data services beyond this point.");
}

// Listeners hear the before-reset event while the data still exists; the database's reset then
// deletes every modification property and the states folder is emptied.
void CTerrainModifier::reset()
{
	Send(EVENT_BEFORE_RESET, nullptr, "CTerrainModifier::reset() [vessik]: Failed to send the \"%s\" event.");
	m_Database.reset();
	clearCache();
	if (m_StatesFolder && Modules().pMsgSys)
		Modules().pMsgSys->ClearFolder(m_StatesFolder, true);
	if (m_pTerrainGenerator)
		m_pTerrainGenerator->reset();
	m_StatesName.clear();
	// The cached states name is forgotten, so GetStatesPropertyID formats it again.
	m_uStatesNameX = m_uStatesNameY = 0xFFFFFFFFu;
	Send(EVENT_AFTER_RESET, nullptr, "CTerrainModifier::reset() [vessik]: Failed to send the \"%s\" event.");
	EmptyBlockCaches();
}

void CTerrainModifier::save()
{
	TEM_REQUIRE_GENERATOR();
	m_pTerrainGenerator->save();
	Send(EVENT_SAVE_MAP, nullptr, "CTerrainModifier::save() [vessik]: failed to send %s event.");
}

// --- Terrain data ---

void CTerrainModifier::GetTerrainInfo(STerrainInfo& request)
{
	// Cleared first so every early return below leaves the request without an info.
	request.pTerrainInfo = nullptr;
	if (!m_pTerrainGenerator) {
		base::BrellAssert(1, "No terrain generator has been attached.");
		return;
	}
	if (!m_pTerrainCache) {
		base::BrellAssert(1, "No terrain cache has been attached.");
		return;
	}
	if (!request.pDataTypesToQuery) {
		base::BrellAssert(1, "info.pDataTypesToQuery must not be 0.");
		return;
	}
	if (request.level > kCacheMaxLevel) {
		base::BrellAssert(1, "The resolution level (%u) is out of bounds ([%u..%u]).", request.level, 0u, kCacheMaxLevel);
		return;
	}
	// Request coordinates are aligned down to 16 and shifted into map coordinates; for example x =
	// 37 gives 32 and cx = 8192, and at level 0 the side is 4096, so the info covers 8192 to
	// 12288. A level-0 sample therefore spans 256 map units, matching the resolution shift of
	// level + 8.
	const uint32_t cx = (request.x & ~15u) << 8, cy = (request.y & ~15u) << 8;
	teg::ITerrainInfo* info = m_pTerrainCache->FindTerrainInfo(cx, cy, request.level);
	if (!info) {
		info = m_pTerrainGenerator->CreateTerrainInfo();
		if (!info) {
			base::BrellAssert(1, "Could not create ITerrainInfo compliant object.");
			return;
		}
		info->SetDataTypesToQuery(request.pDataTypesToQuery);
		info->SetResolutionShift(request.level + 8);
		const uint32_t side = 1u << (request.level + 12);
		const uint32_t rect[4] = {cx, cy, cx + side, cy + side};
		info->SetRect(rect);
		// A new info is computed from record 0 before it is handed to the cache.
		GetTerrainRect(info, 0);
		m_pTerrainCache->AddTerrainInfo(cx, cy, request.level, info);
		// The cache may refuse a piece; it then has released it.
		info = m_pTerrainCache->FindTerrainInfo(cx, cy, request.level);
	} else {
		// Reports only if the else branch was reached with a null info.
		base::BrellAssert(info == nullptr, "Fatal error: pTerrainInfo should never be 0 at this point!");
		const teg::ITerrainDataTypeSet* held = info->GetDataTypes();
		// A cached info that lacks some requested type gets the request's types and is run through
		// GetTerrainRect again in place.
		if (!held || !held->ContainsAll(request.pDataTypesToQuery)) {
			info->SetDataTypesToQuery(request.pDataTypesToQuery);
			GetTerrainRect(info, 0);
		}
	}
	request.pTerrainInfo = info;
	// Reports when the cache refused the new info and nothing was found afterwards.
	base::BrellAssert(info == nullptr, "Internal error: no terrain info object has been obtained!");
}

void CTerrainModifier::GetTerrainRect(teg::ITerrainInfo* info, uint32_t firstRecord)
{
	if (!info) {
		base::BrellAssert(1, "CTerrainModifier::GetTerrainRect(() [sorrel]: pTerrainInfo must not be NULL.");
		return;
	}
	TEM_REQUIRE_GENERATOR();
	// The count is printed in the destructor's statistics.
	++m_uGetTerrainRectCalls;
	uint32_t rect[4];
	info->GetRect(rect);
	// Every remaining data type of a coarse info is computed by the generator alone.
	if (info->GetResolution() > kMaxReplayResolution) {
		for (unsigned char type = info->NextDataTypeToCompute(); type != teg::kDataTypeEnd;
		     type = info->NextDataTypeToCompute())
			m_pTerrainGenerator->ComputeDataType(type, info);
		return;
	}
	// The sub-tiles with modifications: on the stack while they fit (a point
	// query must not allocate), in an array beyond that.
	constexpr uint32_t kLocalEntries = 16;
	SModificationInfo local[kLocalEntries];
	uint32_t count = 0;
	base::TArray<SModificationInfo>* more = nullptr;
	// Both bounds are inclusive, so a rectangle whose right or bottom edge lies exactly on a
	// sub-tile boundary also visits the sub-tile beyond it.
	for (uint32_t sy = rect[1] >> kSubTileShift; sy <= rect[3] >> kSubTileShift; ++sy) {
		for (uint32_t sx = rect[0] >> kSubTileShift; sx <= rect[2] >> kSubTileShift; ++sx) {
			// Each call yields a separate object that must be freed; all of them are freed after
			// the last type is applied.
			IModifications* modifications = m_Database.accessModifications(sx, sy);
			if (!modifications)
				continue;
			if (count < kLocalEntries) {
				local[count++] = SModificationInfo{sx, sy, modifications};
				continue;
			}
			// If the overflow array cannot be made, modifications beyond the first 16 are freed at
			// once and not applied.
			if (!more)
				more = new (std::nothrow) base::TArray<SModificationInfo>();
			if (more)
				more->Add(SModificationInfo{sx, sy, modifications});
			else
				modifications->free();
		}
	}
	// Indices below 16 read the stack array, higher ones read the overflow array from index 0.
	auto entry = [&](uint32_t i) -> SModificationInfo& { return i < kLocalEntries ? local[i] : (*more)[i - kLocalEntries]; };
	const uint32_t entries = count + (more ? more->GetSize() : 0);
	// For each type the generator computes the base data first, then each sub-tile's modifications
	// are applied in collection order, row by row from the top.
	for (unsigned char type = info->NextDataTypeToCompute(); type != teg::kDataTypeEnd;
	     type = info->NextDataTypeToCompute()) {
		m_pTerrainGenerator->ComputeDataType(type, info);
		for (uint32_t i = 0; i < entries; ++i)
			entry(i).pModifications->apply(type, entry(i).subTileX, entry(i).subTileY, info, firstRecord);
	}
	for (uint32_t i = 0; i < entries; ++i)
		entry(i).pModifications->free();
	delete more;
}

bool CTerrainModifier::MapClosed(const char* text) const
{
	// Dereferences the generator; each caller checks it for null first.
	if (m_pTerrainGenerator->isOpen())
		return false;
	base::BrellAssert(1, "%s", text);
	return true;
}

const uint16_t* CTerrainModifier::ElevationBlock(uint32_t blockX, uint32_t blockY, uint32_t level)
{
	// The cached block is reused only when both coordinates and the level match.
	if (m_Elevation.samples && m_Elevation.blockX == blockX && m_Elevation.blockY == blockY &&
	    m_Elevation.level == level)
		return m_Elevation.samples;
	m_ElevationRequest.level = level;
	m_ElevationRequest.pDataTypesToQuery = m_pElevationTypes;
	// Block coordinates are in units of 16 samples at the level; for example level 1 and block 3
	// give x = 96, which GetTerrainInfo aligns and shifts into map units.
	m_ElevationRequest.x = blockX << (level + 4);
	m_ElevationRequest.y = blockY << (level + 4);
	GetTerrainInfo(m_ElevationRequest);
	const auto* samples = m_ElevationRequest.pTerrainInfo
	                          ? static_cast<const uint16_t*>(m_ElevationRequest.pTerrainInfo->GetData(teg::kDataTypeElevation))
	                          : nullptr;
	if (!samples) {
		base::BrellAssert(1, "pElevation is 0!");
		return nullptr;
	}
	// The pitch is kept with the samples because grid lookups index rows by it.
	m_Elevation = {blockX, blockY, level, m_ElevationRequest.pTerrainInfo->GetPitch(), samples};
	return samples;
}

const uint16_t* CTerrainModifier::WaterBlock(uint32_t blockX, uint32_t blockY)
{
	// Water is kept at level 0 only, so the block coordinates alone decide a hit.
	if (m_Water.samples && m_Water.blockX == blockX && m_Water.blockY == blockY)
		return m_Water.samples;
	// A block known to have no water is not asked for again: the request
	// would recompute the block every time.
	if (m_bNoWaterBlock && m_uNoWaterBlockX == blockX && m_uNoWaterBlockY == blockY)
		return nullptr;
	m_WaterRequest.level = 0;
	m_WaterRequest.pDataTypesToQuery = m_pWaterTypes;
	m_WaterRequest.x = blockX << 4;
	m_WaterRequest.y = blockY << 4;
	GetTerrainInfo(m_WaterRequest);
	const auto* samples = m_WaterRequest.pTerrainInfo
	                          ? static_cast<const uint16_t*>(m_WaterRequest.pTerrainInfo->GetData(teg::kDataTypeWater))
	                          : nullptr;
	if (samples) {
		m_Water = {blockX, blockY, 0, m_WaterRequest.pTerrainInfo->GetPitch(), samples};
	} else if (m_WaterRequest.pTerrainInfo) {
		m_bNoWaterBlock = true;
		m_uNoWaterBlockX = blockX;
		m_uNoWaterBlockY = blockY;
	}
	return samples;
}

float CTerrainModifier::getGridTerrainHeightAt(uint32_t sampleX, uint32_t sampleY, int level)
{
	if (!m_pTerrainGenerator)
		return 0.0f;
	if (MapClosed("CTerrainModifier::getGridTerrainHeightAt(): There is no opened map - you cannot use this function "
	              "in this state."))
		return 0.0f;
	// The level is clamped to 0 to kCacheMaxLevel; for example level 1 and sample 70 read block 70
	// >> 5 = 2, column (70 >> 1) & 15 = 3.
	const uint32_t l = level < 0 ? 0u : level > int(kCacheMaxLevel) ? kCacheMaxLevel : uint32_t(level);
	const uint16_t* samples = ElevationBlock(sampleX >> (l + 4), sampleY >> (l + 4), l);
	// A missing block gives kMissingElevation, not 0.
	if (!samples)
		return kMissingElevation;
	const uint16_t v = samples[((sampleY >> l) & 15) * m_Elevation.pitch + ((sampleX >> l) & 15)];
	return v == 0xFFFF ? 0.0f : static_cast<float>(v) * m_fHeightScale;
}

float CTerrainModifier::getGridWaterHeightAt(uint32_t sampleX, uint32_t sampleY)
{
	if (!m_pTerrainGenerator)
		return 0.0f;
	if (MapClosed("CTerrainModifier::getGridWaterHeightAt(): There is no opened map - you cannot use this function in "
	              "this state."))
		return 0.0f;
	// Grid coordinates count level-0 samples, 16 to a block.
	const uint16_t* samples = WaterBlock(sampleX >> 4, sampleY >> 4);
	if (!samples) {
		base::BrellAssert(1, "CTerrainModifier::getGridWaterHeightAt() [sorrel]: pWater is 0!");
		return 0.0f;
	}
	const uint16_t v = samples[(sampleY & 15) * m_Water.pitch + (sampleX & 15)];
	return v == 0xFFFF ? 0.0f : static_cast<float>(v) * m_fHeightScale;
}

float CTerrainModifier::getWaterHeightAt(uint32_t x, uint32_t y)
{
	if (!m_pTerrainGenerator)
		return 0.0f;
	if (MapClosed("CTerrainModifier::getWaterHeightAt(): There is no opened map - you cannot use this function in "
	              "this state."))
		return 0.0f;
	// Map coordinates carry 256 units per sample, so a block spans 4096 units: x >> 12 selects the
	// block and (x >> 8) & 15 the column.
	const uint16_t* samples = WaterBlock(x >> 12, y >> 12);
	// Without water data the generator's water level, scaled by kWaterLevelFactor, is returned.
	if (!samples)
		return m_pTerrainGenerator->GetWaterLevel() * kWaterLevelFactor;
	const uint16_t v = samples[((y >> 8) & 15) * m_Water.pitch + ((x >> 8) & 15)];
	return v == 0xFFFF ? 0.0f : static_cast<float>(v) * m_fHeightScale;
}

float CTerrainModifier::getWaterHeightAt(const base::SVector3D& offset, const base::SVector3D& position)
{
	if (!m_pTerrainGenerator)
		return 0.0f;
	if (MapClosed("CTerrainModifier::getWaterHeightAt(): There is no opened map - you cannot use this function in "
	              "this state."))
		return 0.0f;
	base::CWorldCoordinate world;
	world.FromPositionAndOffset(position, offset);
	// Integer world units step one sample each, so >> 4 selects the block and & 15 the cell; the
	// signed shift rounds negative values down.
	const int32_t wx = world.GetXInt32(), wz = world.GetZInt32();
	const uint16_t* samples = WaterBlock(static_cast<uint32_t>(wx >> 4), static_cast<uint32_t>(wz >> 4));
	if (!samples)
		return m_pTerrainGenerator->GetWaterLevel() * kWaterLevelFactor;
	const uint16_t v = samples[(wz & 15) * int32_t(m_Water.pitch) + (wx & 15)];
	return v == 0xFFFF ? 0.0f : static_cast<float>(v) * m_fHeightScale;
}

float CTerrainModifier::getInterpolatedTerrainHeightAt(uint32_t x, uint32_t y)
{
	if (!m_pTerrainGenerator)
		return 0.0f;
	// The report on a closed map does not return; each of the four grid reads below then returns 0
	// itself.
	base::BrellAssert(!m_pTerrainGenerator->isOpen(), "CTerrainModifier::getInterpolatedTerrainHeightAt(): There is no "
	                                                "opened map - you cannot use this function in this state.");
	// The cell is x >> 8 and the fraction its low 8 bits; for example x = 0x1280 gives cell 0x12
	// and fraction 0.5.
	const uint32_t gx = x >> 8, gy = y >> 8;
	const double fx = double(x & 255) / 256.0, fy = double(y & 255) / 256.0;
	const double h00 = getGridTerrainHeightAt(gx, gy, 0), h10 = getGridTerrainHeightAt(gx + 1, gy, 0),
	             h01 = getGridTerrainHeightAt(gx, gy + 1, 0), h11 = getGridTerrainHeightAt(gx + 1, gy + 1, 0);
	// The cell is split along its diagonal: above it the triangle through h00, h10 and h11 is
	// used, otherwise the one through h00, h01 and h11.
	if (fx > fy)
		return static_cast<float>(h00 + (h10 - h00) * fx + (h11 - h10) * fy);
	return static_cast<float>(h00 + (h01 - h00) * fy + (h11 - h01) * fx);
}

float CTerrainModifier::getInterpolatedTerrainHeightAt(const base::SVector3D& offset, const base::SVector3D& position,
                                                       base::SVector3D* normal)
{
	if (!m_pTerrainGenerator)
		return 0.0f;
	if (MapClosed("CTerrainModifier::getInterpolatedTerrainHeightAt(): There is no opened map - you cannot use this "
	              "function in this state."))
		return 0.0f;
	base::SVector3D at = position;
	// Fractions within the cell, taken from the position before any offset is added.
	float fx = at.x - std::floor(at.x), fz = at.z - std::floor(at.z);
	// A point just below a sample line reads the next cell.
	if (1.0f - fx < kEdgeFraction) {
		fx = 0.0f;
		at.x = std::floor(position.x) + 1.0f;
	}
	if (1.0f - fz < kEdgeFraction) {
		fz = 0.0f;
		at.z = std::floor(position.z) + 1.0f;
	}
	// The world position as FromPositionAndOffset gives it, x and z only: the
	// height needs no y.
	using base::CWorldCoordinate;
	// Each axis is converted to the fixed-point world form, the offset added and the fraction bits
	// dropped, matching what FromPositionAndOffset gives for x and z.
	const int32_t wx = static_cast<int32_t>(
	    (CWorldCoordinate::FromDouble(at.x) + CWorldCoordinate::FromDouble(offset.x)) >> base::kWorldFractionBits);
	const int32_t wz = static_cast<int32_t>(
	    (CWorldCoordinate::FromDouble(at.z) + CWorldCoordinate::FromDouble(offset.z)) >> base::kWorldFractionBits);
	const uint16_t* samples = ElevationBlock(static_cast<uint32_t>(wx >> 4), static_cast<uint32_t>(wz >> 4), 0);
	if (!samples)
		return kMissingElevation;
	const int32_t pitch = static_cast<int32_t>(m_Elevation.pitch);
	// The index of the cell's lower corner; its three neighbours are read at +1, +pitch and +pitch
	// + 1.
	const int32_t i = (wz & 15) * pitch + (wx & 15);
	m_afHeights[0] = Sample(samples[i]);
	m_afHeights[1] = Sample(samples[i + 1]);
	m_afHeights[2] = Sample(samples[i + pitch]);
	m_afHeights[3] = Sample(samples[i + pitch + 1]);
	// The interpolator was bound to m_afHeights in the constructor and reads the four corners just
	// filled in.
	const float h = m_HeightInterpolator.HeightAt(m_afHeights, fx, fz) * m_fHeightScale;
	if (normal) {
		const float s = m_fHeightScale;
		const base::SVector3D p00(0.0f, m_afHeights[0] * s, 0.0f), p10(1.0f, m_afHeights[1] * s, 0.0f),
		    p01(0.0f, m_afHeights[2] * s, 1.0f), p11(1.0f, m_afHeights[3] * s, 1.0f);
		// Both normals come from the two triangles on either side of the p00 to p11 diagonal; a
		// point on the diagonal gets their average.
		const base::SVector3D a = TriangleNormal(p11, p10, p00), b = TriangleNormal(p01, p11, p00);
		if (fx == fz)
			*normal = base::SVector3D(0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z));
		else
			*normal = fx > fz ? a : b;
	}
	return h;
}

ITerrainModifier::ESeason CTerrainModifier::GetSeasonAt(const base::CWorldCoordinate& position)
{
	// Only the integer part of z decides the season.
	const int32_t z = static_cast<int32_t>(position.z >> base::kWorldFractionBits);
	if (z < kSeason2Below)
		return SEASON_2;
	if (z < kSeason1Below)
		return SEASON_1;
	if (z < kSeason0Below)
		return SEASON_0;
	return SEASON_3;
}

uint64_t CTerrainModifier::getTextureValueAt(const base::CWorldCoordinate& position)
{
	if (!m_pTerrainGenerator || !m_pTerrainGenerator->isOpen())
		return 0;
	// The texture request goes through GetTerrainInfo on every call, because no block cache is
	// kept for textures.
	const int32_t wx = position.GetXInt32(), wz = position.GetZInt32();
	if (!m_pTextureTypes)
		return 0;
	// A level-0 request at the block's aligned corner; each sample is a 64-bit texture value.
	STerrainInfo request = {0, m_pTextureTypes, static_cast<uint32_t>(wx >> 4 << 4),
	                        static_cast<uint32_t>(wz >> 4 << 4), nullptr};
	GetTerrainInfo(request);
	const auto* samples =
	    request.pTerrainInfo ? static_cast<const uint64_t*>(request.pTerrainInfo->GetData(teg::kDataTypeTexture)) : nullptr;
	if (!samples)
		return 0;
	return samples[(wz & 15) * int32_t(request.pTerrainInfo->GetPitch()) + (wx & 15)];
}

col::EMaterialType CTerrainModifier::GetMaterialTypeAt(const base::CWorldCoordinate& position)
{
	// The layer with the largest 4-bit weight wins and the lowest layer wins ties; for example
	// 0x7000000003 has weight 3 at layer 0 and 7 at layer 9, so layer 9 is chosen. A zero texture
	// value gives layer 0.
	const uint64_t texture = getTextureValueAt(position);
	const int season = GetSeasonAt(position);
	int layer = 0;
	uint32_t best = 0;
	for (int i = 0; i < kTextureLayers; ++i) {
		const uint32_t weight = static_cast<uint32_t>(texture >> (4 * i) & 15u);
		if (weight > best) {
			best = weight;
			layer = i;
		}
	}
	return kMaterials[season][layer];
}

// --- Invalidation and events ---

void CTerrainModifier::Invalidate(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                  const teg::ITerrainDataTypeSet* types)
{
	// Every cache level from 0 to kCacheMaxLevel is invalidated, and the block caches are emptied
	// because their samples may lie in invalidated infos.
	if (m_pTerrainCache)
		m_pTerrainCache->Invalidate(x0, y0, x1, y1, 0, kCacheMaxLevel, types);
	EmptyBlockCaches();
	if (m_pObjectManagerCallback && (!types || types->Contains(static_cast<unsigned char>(m_iObjectManagerDataType)))) {
		// The object manager callback runs between storeTerrainObjectStates(true) and
		// storeTerrainObjectStates(false).
		storeTerrainObjectStates(true);
		m_pObjectManagerCallback(m_pObjectManagerContext, x0, y0, x1, y1, 0, 2);
		storeTerrainObjectStates(false);
	}
	// For anything short of the whole map, each covered sub-tile that has a modification property
	// gets its modifications applied to its terrain objects.
	if (!(x0 == 0 && y0 == 0 && x1 == kWholeMap && y1 == kWholeMap)) {
		const uint32_t lastY = y1 >> kSubTileShift, lastX = x1 >> kSubTileShift;
		for (uint32_t sy = y0 >> kSubTileShift; sy <= lastY; ++sy)
			for (uint32_t sx = x0 >> kSubTileShift; sx <= lastX; ++sx)
				if (m_Database.getModificationPropertyID(sx, sy))
					applyModificationsToObjects(sx, sy);
	}
	// Listeners receive the rectangle, the types and the level range 0 to kCacheMaxLevel.
	const STerrainInvalidation invalidation = {types, x0, y0, x1, y1, 0, kCacheMaxLevel};
	Send(EVENT_INVALIDATED, &invalidation, "CTerrainModifier::Invalidate() [sorrel]: failed to send the %s event.");
	// A null type set counts as all types, so it also sends the geometry event, with a resolution
	// shift of 8.
	if (!types || types->Contains(teg::kDataTypeElevation)) {
		const STerrainEventArea area = {STerrainEventArea::KIND_RECTANGLE, x0, y0, x1, y1, 8, 0};
		Send(EVENT_GEOMETRY_CHANGED, &area, "CTerrainModifier::Invalidate() [sorrel]: failed to send the %s event.");
	}
	// Emptied again because the callback and the event listeners can run point queries that refill
	// the block caches.
	EmptyBlockCaches();
}

void CTerrainModifier::applyModificationsToObjects(uint32_t subTileX, uint32_t subTileY)
{
	IModifications* modifications = m_Database.accessModifications(subTileX, subTileY);
	if (!modifications) {
		base::BrellAssert(1, "CTerrainModifier::applyModificationsToObjects() [sorrel]: pModifications is NULL.");
		return;
	}
	// Terrain objects need no info, so none is passed.
	modifications->apply(teg::kDataTypeTerrainObjects, subTileX, subTileY, nullptr, 0);
	modifications->free();
}

void CTerrainModifier::onEvent(unsigned int eventId, const void* data)
{
	events::CEventSystem* events = Modules().pEventSystem;
	// Only the two freed-data events are handled; any other id is reported by name when the event
	// system knows it.
	if (eventId != m_EventIds[EVENT_FREED_ELEVATION] && eventId != m_EventIds[EVENT_FREED_WATER]) {
		const char* name = events ? events->getEventNameByID(eventId) : nullptr;
		base::BrellAssert(1, "CTerrainModifier::onEvent(): I do not handle the event %s (%u).", name ? name : "<unknown>",
		                eventId);
		return;
	}
	if (!data) {
		base::BrellAssert(1, "CTerrainModifier::onEvent() [sorrel]: this method does not handle any event whoch accepts "
		                   "pEventData to be NULL.");
		return;
	}
	const auto* area = static_cast<const STerrainEventArea*>(data);
	if (area->kind != STerrainEventArea::KIND_SUB_TILE) {
		base::BrellAssert(1, "CTerrainModifier::onEvent() [sorrel]: the events handled must use sub_tile_coordinates kind "
		                   "of coordinates.");
		return;
	}
	// Two coordinates count as near when they differ by at most 1; for example a freed area at
	// (11, 3) drops a cached elevation block at (10, 4) when the levels match.
	auto near = [](uint32_t a, uint32_t b) { return (a > b ? a - b : b - a) <= 1; };
	if (eventId == m_EventIds[EVENT_FREED_ELEVATION]) {
		// The area's resolution shift less 8 is compared with the cached level, matching the level
		// + 8 shift GetTerrainInfo sets.
		if (area->resolutionShift - 8 == m_Elevation.level && near(area->x0, m_Elevation.blockX) &&
		    near(area->y0, m_Elevation.blockY))
			m_Elevation.samples = nullptr;
	} else {
		if (near(area->x0, m_Water.blockX) && near(area->y0, m_Water.blockY))
			m_Water.samples = nullptr;
		// The remembered waterless block is forgotten on every freed-water event, near or not.
		m_bNoWaterBlock = false;
	}
}

// --- Terrain objects and their states ---

void CTerrainModifier::deleteModifications(uint32_t subTileX, uint32_t subTileY)
{
	// Only the property is deleted; its index entry is removed by the T_MODIFICATIONS handler when
	// the deleting event arrives.
	char name[kSubTileNameChars];
	FormatSubTileName(name, subTileX, subTileY);
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	const gdb::FolderId folder = m_Database.GetModificationsFolder();
	const gdb::PropertyId id = database && folder ? database->GetPropertyIDIfExists(folder, name, true) : 0;
	if (id && Modules().pMsgSys)
		Modules().pMsgSys->DeleteProperty(id, true);
}

gdb::PropertyId CTerrainModifier::GetStatesPropertyID(uint32_t subTileX, uint32_t subTileY)
{
	// The formatted name of the last sub-tile asked for is kept, so repeated look-ups of the same
	// sub-tile skip formatting.
	if (subTileX != m_uStatesNameX || subTileY != m_uStatesNameY || m_StatesName.empty()) {
		char name[kSubTileNameChars];
		FormatSubTileName(name, subTileX, subTileY);
		m_StatesName = name;
		m_uStatesNameX = subTileX;
		m_uStatesNameY = subTileY;
	}
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	// Yields 0 when there is no database, no states folder or no such property.
	return database && m_StatesFolder ? database->GetPropertyIDIfExists(m_StatesFolder, m_StatesName.c_str(), true)
	                                  : 0;
}

gdb::T_STATES* CTerrainModifier::LockStatesProperty(gdb::PropertyId id, int mode)
{
	return static_cast<gdb::T_STATES*>(LockPropertyRecord(id, mode, sizeof(gdb::T_STATES)));
}

gdb::T_STATES* CTerrainModifier::LockStatesProperty(uint32_t subTileX, uint32_t subTileY, int mode)
{
	return LockStatesProperty(GetStatesPropertyID(subTileX, subTileY), mode);
}

void CTerrainModifier::UnlockStatesProperty(uint32_t subTileX, uint32_t subTileY)
{
	// Unlocks only when the property exists, since a missing id yields 0.
	if (const gdb::PropertyId id = GetStatesPropertyID(subTileX, subTileY))
		UnlockProperty(id);
}

void CTerrainModifier::UnlockProperty(gdb::PropertyId id)
{
	UnlockPropertyRecord(id);
}

void CTerrainModifier::deleteStates(uint32_t subTileX, uint32_t subTileY)
{
	const gdb::PropertyId id = GetStatesPropertyID(subTileX, subTileY);
	if (id && Modules().pMsgSys)
		Modules().pMsgSys->DeleteProperty(id, true);
}

// T_STATES records hold this handle rather than a pointer. A stored handle is reused only while it
// still resolves to the same objects; otherwise a new one is added. A null pointer, or an Add that
// yields 0, gives 0, and that 0 is not stored.
uint32_t CTerrainModifier::TerrainObjectsHandle(tof::STerrainObjects* objects)
{
	if (!objects)
		return 0;
	auto found = m_TerrainObjectHandles.find(objects);
	if (found != m_TerrainObjectHandles.end() && m_TerrainObjects.Get(found->second) == objects)
		return found->second;
	const uint32_t handle = m_TerrainObjects.Add(objects);
	if (handle)
		m_TerrainObjectHandles[objects] = handle;
	return handle;
}

void CTerrainModifier::ForgetTerrainObjects(const tof::STerrainObjects* objects)
{
	// Unknown objects are ignored.
	auto found = m_TerrainObjectHandles.find(objects);
	if (found == m_TerrainObjectHandles.end())
		return;
	m_TerrainObjects.Remove(found->second);
	m_TerrainObjectHandles.erase(found);
}

void CTerrainModifier::destroyTerrainObjects(uint32_t terrainObjectsId)
{
	TEM_REQUIRE_GENERATOR();
	tof::ITerrainInstanceMill* mill = Modules().pTerrainInstanceMill;
	tof::STerrainObjects* objects = mill ? mill->getTerrainObjects(terrainObjectsId) : nullptr;
	// While states are being stored, and not on the editor host, the objects' states are saved
	// through the mill first; objects the mill cannot find are then reported and nothing is
	// destroyed.
	if (m_bStoringStates && !base::blGlobal.bEditorHost) {
		if (!objects) {
			base::BrellAssert(1, "CTerrainModifier::destroyTerrainObjects() [sorrel]: failed to obtain pointer to "
			                   "terrain objects.");
			return;
		}
		if (!mill->saveTerrainObjectStates(*objects))
			base::BrellAssert(1, "CTerrainModifier::destroyTerrainObjects() [sorrel]: failed to restore terrain object "
			                   "states.");
	}
	// The objects go: their handle stops resolving.
	if (objects) {
		auto found = m_TerrainObjectHandles.find(objects);
		if (found != m_TerrainObjectHandles.end()) {
			m_TerrainObjects.Remove(found->second);
			m_TerrainObjectHandles.erase(found);
		}
	}
	// Destroyed by the generator even when the mill had no objects for the id.
	m_pTerrainGenerator->destroyTerrainObjects(terrainObjectsId);
}

void CTerrainModifier::SynchronizeObjects(const gdb::T_STATES* states)
{
	tof::STerrainObjects* objects = states ? ResolveTerrainObjects(states->terrainObjectsPtr) : nullptr;
	if (!objects)
		return;
	// States are read in object order, so it must match the order in which the T_STATES handler
	// wrote them with WriteState.
	m_StatesStream.attachBuffer(static_cast<const void*>(states->data), kStateBits);
	for (uint32_t i = 0; i < objects->count && i < tof::kMaxTerrainObjects; ++i) {
		tof::ITerrainObject* object = objects->entries[i].pObject;
		if (!object) {
			base::BrellAssert(1, "pTerrainObject is 0. NOTE: It is safe to resume program execution.");
			continue;
		}
		const unsigned before = m_StatesStream.getPositionInBits();
		const uint32_t read = object->ReadState(m_StatesStream);
		const unsigned advance = m_StatesStream.getPositionInBits() - before;
		// Reports when the reported bit count, the stream's advance and the object's declared bit
		// count disagree.
		base::BrellAssert(read != advance || read != object->GetStateBitCount(),
		                "CTerrainmodifier::SynchronizeObjects() [sorrel]: different bit size!");
	}
	m_StatesStream.detachBuffer();
}

// Links newly created terrain objects to an existing states property for their sub-tile and loads
// their states from it; without such a property nothing happens.
void CTerrainModifier::synchroniseObjects(uint32_t terrainObjectsId)
{
	TEM_REQUIRE_GENERATOR();
	auto* objects = const_cast<tof::STerrainObjects*>(m_pTerrainGenerator->getTerrainObjects(terrainObjectsId));
	if (!objects) {
		base::BrellAssert(1, "CTerrainModifier::synchroniseObjects(): internal error, could not obtain pointer to "
		                   "created terrain objects.");
		return;
	}
	const gdb::PropertyId id = GetStatesPropertyID(objects->subTileX, objects->subTileY);
	const gdb::T_STATES* states = FindStatesRecord(id);
	if (!states)
		return;
	objects->statesPropertyId = id;
	const tof::STerrainObjects* linked = ResolveTerrainObjects(states->terrainObjectsPtr);
	// An existing link to other objects is only warned about and kept; the states are still read
	// into these objects.
	if (linked && linked != objects)
		logging.Log(base::LOG_WARN, "T_STATE property has already a different terrain object struct attached.");
	if (!linked)
		const_cast<gdb::T_STATES*>(states)->terrainObjectsPtr = TerrainObjectsHandle(objects);
	SynchronizeObjects(states);
}

// --- Game-database handlers ---

void CTerrainModifier::GDBEventHandler_T_MODIFICATIONS(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	auto* self = static_cast<CTerrainModifier*>(user);
	const gdb::T_MODIFICATIONS* record = FindModificationsRecord(id);
	if (!self || !record) {
		base::BrellAssert(1, "Could not obtain pointer to property.");
		return;
	}
	switch (event) {
	case gdb::gdbEventInitialised:
		const_cast<gdb::T_MODIFICATIONS*>(record)->processedModificationCount = 0;
		if (!base::blGlobal.bIsServer)
			self->m_Database.AddModificationsByPropertyID(id);
		break;
	case gdb::gdbEventChanged: {
		const gdb::T_MODIFICATIONS* locked = LockModificationsProperty(id, 0);
		if (!locked) {
			base::BrellAssert(1, "Could  not obtain pointer to property's data.");
			return;
		}
		const uint32_t sx = locked->subTileX, sy = locked->subTileY;
		const uint32_t processed = locked->processedModificationCount;
		// Unlocked before any further work, since invalidation runs callbacks and event listeners.
		UnlockModificationsProperty(id);
		IModifications* modifications = self->m_Database.accessModifications(sx, sy);
		if (!modifications || !self->m_pMapDataTypes) {
			if (modifications)
				modifications->free();
			return;
		}
		// Cleared so the set holds only the types of modifications from the processed count
		// onwards.
		self->m_pMapDataTypes->Clear();
		uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
		modifications->fillInModificationInformation(processed, self->m_pMapDataTypes, x0, y0, x1, y1);
		// Nothing is invalidated when no modification added a data type.
		if (self->m_pMapDataTypes->GetCount() == 0) {
			modifications->free();
			return;
		}
		// Always the whole sub-tile, whatever the records touch.
		self->Invalidate(sx << kSubTileShift, sy << kSubTileShift, (sx << kSubTileShift) + kSubTileSize,
		                 (sy << kSubTileShift) + kSubTileSize, self->m_pMapDataTypes);
		self->applyModificationsToObjects(sx, sy);
		// Flush runs only after invalidation and the object replay.
		modifications->flush();
		modifications->free();
		break;
	}
	case gdb::gdbEventDeleting: {
		const gdb::T_MODIFICATIONS* locked = LockModificationsProperty(id, 0);
		if (!locked) {
			base::BrellAssert(1, "Could  not obtain pointer to property's data.");
			return;
		}
		const uint32_t sx = locked->subTileX, sy = locked->subTileY;
		self->m_Database.deleteModifications(sx, sy);
		UnlockModificationsProperty(id);
		break;
	}
	default:
		break;
	}
}

// On a change the property is linked to its sub-tile's terrain objects through a handle if it is
// not linked yet; an uninitialised buffer is filled with the objects' current states, and on
// processes that are not the authority the states are then read into the objects. The static
// counter tracks properties between initialisation and deletion.
void CTerrainModifier::GDBEventHandler_T_STATES(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	static int32_t s_StatesProperties = 0;
	auto* self = static_cast<CTerrainModifier*>(user);
	auto* states = const_cast<gdb::T_STATES*>(FindStatesRecord(id));
	if (!self || !states) {
		base::BrellAssert(1, "Property (%X) not found in event handler. NOTE: it is safe to resume program execution.",
		                static_cast<unsigned>(id));
		return;
	}
	switch (event) {
	case gdb::gdbEventChanged: {
		// A handle that no longer resolves is replaced by the mill's objects at the sub-tile,
		// linked in both directions, or set to 0 when there are none.
		tof::STerrainObjects* objects = self->ResolveTerrainObjects(states->terrainObjectsPtr);
		if (!objects) {
			tof::ITerrainInstanceMill* mill = Modules().pTerrainInstanceMill;
			objects = mill ? mill->getTerrainObjectsAt(states->subTileX, states->subTileY) : nullptr;
			if (objects) {
				states->terrainObjectsPtr = self->TerrainObjectsHandle(objects);
				objects->statesPropertyId = id;
			} else {
				states->terrainObjectsPtr = 0;
			}
		}
		// Objects that are not physical have their link set but no states written or read.
		if (!objects || !objects->physical)
			break;
		if (!states->initialised) {
			self->m_StatesStream.attachBuffer(static_cast<void*>(states->data), kStateBits);
			uint32_t wanted = 0;
			for (uint32_t i = 0; i < objects->count && i < tof::kMaxTerrainObjects; ++i) {
				tof::ITerrainObject* object = objects->entries[i].pObject;
				if (!object) {
					base::BrellAssert(1, "pTerrainObject is 0. NOTE: It is safe to resume program execution.");
					self->m_StatesStream.detachBuffer();
					return;
				}
				// The bits are summed while writing, so the overflow check runs only after every
				// object has written its state.
				wanted += object->GetStateBitCount();
				object->WriteState(self->m_StatesStream);
			}
			base::BrellAssert(wanted > kStateBits,
			                "CTerrainModifier::GDBEventHandler_T_STATES(): Too many states! Used %u bits but the maximum "
			                "is 8192 bits.",
			                wanted);
			self->m_StatesStream.detachBuffer();
			states->initialised = 1;
		}
		if (!base::blGlobal.bIsAuthority)
			self->SynchronizeObjects(states);
		break;
	}
	case gdb::gdbEventInitialised:
		++s_StatesProperties;
		// An initialised property is marked so the first change does not overwrite its received
		// buffer.
		states->initialised = 1;
		break;
	case gdb::gdbEventDeleting:
		--s_StatesProperties;
		if (tof::STerrainObjects* objects = self->ResolveTerrainObjects(states->terrainObjectsPtr)) {
			// Reports when the objects are linked to a different property; their link is cleared
			// either way.
			base::BrellAssert(objects->statesPropertyId != id,
			                "This STerrainObjects object (%X) is not linked with the T_STATES property (%X)!",
			                static_cast<unsigned>(states->terrainObjectsPtr), static_cast<unsigned>(id));
			objects->statesPropertyId = 0;
		}
		break;
	default:
		break;
	}
}

base::IBComInterface* CreateTerrainModifier()
{
	// One generator with static storage is attached to each service this creates; a failed
	// allocation returns null.
	static teg::CHeightfieldGenerator s_Generator;
	auto* service = new (std::nothrow) CTerrainModifier();
	if (service)
		service->AttachTerrainGenerator(&s_Generator);
	return static_cast<ITerrainModifier*>(service);
}

}  // namespace tem
