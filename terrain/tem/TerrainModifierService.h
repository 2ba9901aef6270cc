// The terrain service (registry id 18): tem::ITerrainModifier over an attached
// terrain generator, with the terrain cache, the modifications per sub-tile
// (replayed onto every block of a resolution value up to 1024), the states of
// terrain objects, two one-block caches for point queries and the terrain
// events. One instance (pTerrainModifier); main thread only.
//
// Without a generator, or while its map is closed, height and water queries
// answer 0.0. Handlers of "mods" and "stat" run inside the game database's
// unlocks; the "mods" handler announces new records ("InvalidatedTerrainData",
// "TerrainGeometryHasChanged") and marks them processed.
#pragma once

#include "base/BitStream.h"
#include "base/EventSystem.h"
#include "base/HeightInterpolation.h"
#include "base/String.h"
#include "engine/gdb/GdbTypes.h"
#include "engine/gdb/HandleTable.h"
#include "terrain/tem/AOIFilters.h"
#include "terrain/tem/TerrainModifier.h"
#include "terrain/tem/TerrainModifierDatabase.h"

#include <cstdint>
#include <unordered_map>

namespace tof {
struct STerrainObjects;
}

namespace tem {

class CTerrainCache;

class CTerrainModifier : public ITerrainModifier, public events::IEventListener
{
public:
	enum EEvent : uint32_t
	{
		EVENT_FREED_ELEVATION = 0,  // "FreedElevationWithDetailsData", listened to
		EVENT_FREED_WATER,          // "FreedWaterData", listened to
		EVENT_GEOMETRY_CHANGED,     // "TerrainGeometryHasChanged"
		EVENT_INVALIDATED,          // "InvalidatedTerrainData"
		EVENT_AFTER_CLOSE_MAP,      // "OnAfterCloseMap"
		EVENT_AFTER_OPEN_MAP,       // "OnAfterOpenMap"
		EVENT_AFTER_RESET,          // "OnAfterTerrainReset"
		EVENT_BEFORE_CLOSE_MAP,     // "OnBeforeCloseMap"
		EVENT_BEFORE_RESET,         // "OnBeforeTerrainReset"
		EVENT_SAVE_MAP,             // "OnSaveMap"
		EVENT_COUNT,
	};

	static CTerrainModifier* pTerrainModifier;
	static const char* const eventNames[EVENT_COUNT];

	CTerrainModifier();
	CTerrainModifier(const CTerrainModifier&) = delete;
	CTerrainModifier& operator=(const CTerrainModifier&) = delete;
	~CTerrainModifier() override;

	void AddRef() override;
	void Release() override;

	IModifications* accessModifications(uint32_t subTileX, uint32_t subTileY) const override;
	void AddModification(uint32_t subTileX, uint32_t subTileY, tmf::IModification* modification) override;
	void AttachTerrainGenerator(teg::ITerrainGenerator* generator) override;
	void clearCache() override;
	void closeMap() override;
	float CoordinateToDegrees(uint32_t coordinate) const override;
	float CoordinateToLatitude(uint32_t coordinate) const override;
	float CoordinateToLongitude(uint32_t coordinate) const override;
	float CoordinateToMeters(uint32_t coordinate) const override;
	teg::ITerrainDataTypeSet* CreateTerrainDataTypeSet() const override;
	teg::ITerrainInfo* CreateTerrainInfo() const override;
	uint32_t createTerrainObjectsUsingSubTileModules(uint32_t subTileX, uint32_t subTileY) override;
	uint32_t DegreesToCoordinate(float degrees) const override;
	void deleteModifications(uint32_t subTileX, uint32_t subTileY) override;
	void deleteStates(uint32_t subTileX, uint32_t subTileY) override;
	void destroyTerrainObjects(uint32_t terrainObjectsId) override;
	void DetachTerrainCache() override;
	void DetachTerrainGenerator() override;
	void flushTerrainDataType(unsigned char type) override;
	const teg::IAreaManager& getAreaManager() const override;
	const SBorders& getBorders() const override;
	float getGridTerrainHeightAt(uint32_t sampleX, uint32_t sampleY, int level) override;
	float getGridWaterHeightAt(uint32_t sampleX, uint32_t sampleY) override;
	float GetHeightScale() const override;
	float getInterpolatedTerrainHeightAt(uint32_t x, uint32_t y) override;
	float getInterpolatedTerrainHeightAt(const base::SVector3D& offset, const base::SVector3D& position,
	                                     base::SVector3D* normal) override;
	const char* getMapBaseName() override;
	uint32_t getMapHeight() override;
	uint32_t getMapWidth() override;
	ESeason GetSeasonAt(const base::CWorldCoordinate& position) override;
	col::EMaterialType GetMaterialTypeAt(const base::CWorldCoordinate& position) override;
	uint32_t getNumberOfBytesUsedByCache() const override;
	void getPreparedArea(teg::STerrainArea& area) const override;
	const sdb::IStreetDatabaseV2& getStreetDatabase() const override;
	teg::ITerrainGenerator* getTerrainGenerator() const override { return m_pTerrainGenerator; }
	void GetTerrainInfo(STerrainInfo& request) override;
	const tof::STerrainObjects* getTerrainObjects(uint32_t terrainObjectsId) const override;
	uint32_t getTerrainObjectsIDByCoordinates(uint32_t subTileX, uint32_t subTileY) const override;
	void GetTerrainRect(teg::ITerrainInfo* info, uint32_t firstRecord) override;
	float getWaterHeightAt(uint32_t x, uint32_t y) override;
	float getWaterHeightAt(const base::SVector3D& offset, const base::SVector3D& position) override;
	void Invalidate(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, const teg::ITerrainDataTypeSet* types) override;
	bool isOpen() const override;
	bool isStoringTerrainObjectStates() const override { return m_bStoringStates; }
	uint32_t LatitudeToCoordinate(float latitude) const override;
	uint32_t LongitudeToCoordinate(float longitude) const override;
	uint32_t MetersToCoordinate(float meters) const override;
	bool openMap(const char* name) override;
	bool open(base::IFile* file) override;
	void prepareArea(uint32_t a, uint32_t b, uint32_t c, uint32_t d, bool e, bool f, uint32_t g) override;
	void reset() override;
	void save() override;
	void SetObjectManagerCallback(int dataType, ObjectManagerCallback callback, void* context) override;
	void storeTerrainObjectStates(bool storing) override { m_bStoringStates = storing; }
	void synchroniseObjects(uint32_t terrainObjectsId) override;
	void unprepareArea(uint32_t area) override;

	// events::IEventListener
	const char* getName() const override { return "CTerrainModifier"; }
	void onEvent(unsigned int eventId, const void* data) override;
	void onUnregisterEvent(unsigned int) override {}

	static void GDBEventHandler_T_MODIFICATIONS(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void GDBEventHandler_T_STATES(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);

	// The texture sample at a world position; 0 without one.
	uint64_t getTextureValueAt(const base::CWorldCoordinate& position);
	void applyModificationsToObjects(uint32_t subTileX, uint32_t subTileY);
	// The sub-tile's T_STATES property, or 0; creates nothing.
	gdb::PropertyId GetStatesPropertyID(uint32_t subTileX, uint32_t subTileY);
	// The terrain objects a T_STATES record's handle names, or null.
	tof::STerrainObjects* ResolveTerrainObjects(uint32_t handle) const { return m_TerrainObjects.Get(handle); }
	// The handle under which a record names the objects.
	uint32_t TerrainObjectsHandle(tof::STerrainObjects* objects);
	// Ends the handle of objects the terrain object factory frees.
	void ForgetTerrainObjects(const tof::STerrainObjects* objects);

	CTerrainModifierDatabase& GetDatabase() { return m_Database; }
	CAOIModifications& GetModificationsFilter() { return m_AOIModifications; }
	CAOIStates& GetStatesFilter() { return m_AOIStates; }
	CTerrainCache* GetTerrainCache() const { return m_pTerrainCache; }
	uint32_t GetTerrainRectCalls() const { return m_uGetTerrainRectCalls; }
	events::event_id GetEventID(EEvent event) const { return m_EventIds[event]; }

private:
	struct SBlockCache
	{
		uint32_t blockX;
		uint32_t blockY;
		uint32_t level;
		uint32_t pitch;
		const uint16_t* samples;  // null: empty
	};

	void initCache();
	bool doAfterOpen();
	void SynchronizeObjects(const gdb::T_STATES* states);
	// Sends an event; reports a failure with the format (one %s: the name).
	void Send(EEvent event, const void* data, const char* failure);
	void EmptyBlockCaches();
	// The level-0 or level-L elevation block holding a block index, through
	// the elevation cache; null when it has no elevation (reported).
	const uint16_t* ElevationBlock(uint32_t blockX, uint32_t blockY, uint32_t level);
	const uint16_t* WaterBlock(uint32_t blockX, uint32_t blockY);
	// The map is not open: reported with the text, and the query answers 0.0.
	bool MapClosed(const char* text) const;
	void UnregisterHandlers();
	void ReleaseModules();

	int32_t m_iOwnReferences = 1;
	events::event_id m_EventIds[EVENT_COUNT];
	CTerrainModifierDatabase m_Database;
	teg::ITerrainGenerator* m_pTerrainGenerator = nullptr;
	CTerrainCache* m_pTerrainCache = nullptr;
	teg::ITerrainDataTypeSet* m_pMapDataTypes = nullptr;
	gdb::FolderId m_StatesFolder = 0;
	uint32_t m_uGetTerrainRectCalls = 0;
	base::CString m_StatesName;
	uint32_t m_uStatesNameX = 0xFFFFFFFFu;
	uint32_t m_uStatesNameY = 0xFFFFFFFFu;
	CAOIModifications m_AOIModifications;
	CAOIStates m_AOIStates;
	base::CBitStream m_StatesStream;
	float m_fHeightScale = 0.0f;
	float m_afHeights[4] = {};
	base::CHeightInterpolator m_HeightInterpolator;
	teg::ITerrainDataTypeSet* m_pElevationTypes = nullptr;
	SBlockCache m_Elevation = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, nullptr};
	teg::ITerrainDataTypeSet* m_pWaterTypes = nullptr;
	teg::ITerrainDataTypeSet* m_pTextureTypes = nullptr;  // the material query's
	SBlockCache m_Water = {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, nullptr};
	// The last water block found without water data.
	bool m_bNoWaterBlock = false;
	uint32_t m_uNoWaterBlockX = 0;
	uint32_t m_uNoWaterBlockY = 0;
	ObjectManagerCallback m_pObjectManagerCallback = nullptr;
	int m_iObjectManagerDataType = 0;
	void* m_pObjectManagerContext = nullptr;
	bool m_bStoringStates = false;
	// The request records of the point queries.
	STerrainInfo m_ElevationRequest = {};
	STerrainInfo m_WaterRequest = {};
	int m_ModificationsHandler = -1;
	int m_StatesHandler = -1;
	gdb::THandleTable<tof::STerrainObjects> m_TerrainObjects;
	std::unordered_map<const tof::STerrainObjects*, uint32_t> m_TerrainObjectHandles;
};

// The object registry's creation of id 18: the service with the engine's
// heightfield generator attached; null when memory runs out.
base::IBComInterface* CreateTerrainModifier();

}  // namespace tem
