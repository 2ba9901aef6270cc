// The terrain service (object registry id 18): heights, water, materials,
// seasons, map size and coordinate conversions, terrain objects and their
// states, and the terrain modifications the game database replicates, over a
// terrain generator that attaches itself at run time. Operations are in the
// order of the service's table. Main thread only.
#pragma once

#include "base/Com.h"
#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"
#include "terrain/col/CollisionTypes.h"
#include "terrain/tem/TerrainData.h"

#include <cstdint>

namespace base {
class IFile;
}
namespace tmf {
class IModification;
}
namespace tof {
struct STerrainObjects;
}

namespace teg {

// The generator's areas, borders and streets are its own business; the
// service hands them through.
class IAreaManager
{
protected:
	~IAreaManager() = default;
};

}  // namespace teg

namespace sdb {

class IStreetDatabaseV2
{
protected:
	~IStreetDatabaseV2() = default;
};

}  // namespace sdb

namespace tem {

class IModifications;

// The map's rectangle in terrain coordinates.
struct SBorders
{
	uint32_t x0;
	uint32_t y0;
	uint32_t x1;
	uint32_t y1;
};

// A request of GetTerrainInfo.
struct STerrainInfo
{
	uint32_t level;  // resolution level 0 to 6
	const teg::ITerrainDataTypeSet* pDataTypesToQuery;
	uint32_t x;  // level-0 sample indices of the block
	uint32_t y;
	teg::ITerrainInfo* pTerrainInfo;  // the result, owned by the terrain cache
};

// The data of "TerrainGeometryHasChanged", "CollisionGeometryHasChanged",
// "FreedElevationWithDetailsData" and "FreedWaterData".
struct STerrainEventArea
{
	enum EKind : uint32_t
	{
		KIND_SUB_TILE = 0,   // x0, y0: one sub-tile's indices
		KIND_RECTANGLE = 1,  // x0, y0, x1, y1 in terrain coordinates
	};

	uint32_t kind;
	uint32_t x0;
	uint32_t y0;
	uint32_t x1;
	uint32_t y1;
	uint32_t resolutionShift;  // 8 plus a resolution level
	uint32_t last;             // 0
};

// The data of "InvalidatedTerrainData".
struct STerrainInvalidation
{
	const teg::ITerrainDataTypeSet* types;  // null: every type
	uint32_t x0;
	uint32_t y0;
	uint32_t x1;
	uint32_t y1;
	uint32_t minResolutionLevel;
	uint32_t maxResolutionLevel;
};

// Called with the invalidated rectangle and two values for the object manager.
using ObjectManagerCallback = void (*)(void* context, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                       uint32_t value0, uint32_t value1);

class ITerrainModifier : public base::IBCom
{
public:
	enum ESeason : int32_t
	{
		SEASON_0 = 0,
		SEASON_1 = 1,
		SEASON_2 = 2,
		SEASON_3 = 3,
	};

	~ITerrainModifier() override;

	virtual IModifications* accessModifications(uint32_t subTileX, uint32_t subTileY) const = 0;
	virtual void AddModification(uint32_t subTileX, uint32_t subTileY, tmf::IModification* modification) = 0;
	virtual void AttachTerrainGenerator(teg::ITerrainGenerator* generator) = 0;
	virtual void clearCache() = 0;
	virtual void closeMap() = 0;
	virtual float CoordinateToDegrees(uint32_t coordinate) const = 0;
	virtual float CoordinateToLatitude(uint32_t coordinate) const = 0;
	virtual float CoordinateToLongitude(uint32_t coordinate) const = 0;
	virtual float CoordinateToMeters(uint32_t coordinate) const = 0;
	virtual teg::ITerrainDataTypeSet* CreateTerrainDataTypeSet() const = 0;
	virtual teg::ITerrainInfo* CreateTerrainInfo() const = 0;
	virtual uint32_t createTerrainObjectsUsingSubTileModules(uint32_t subTileX, uint32_t subTileY) = 0;
	virtual uint32_t DegreesToCoordinate(float degrees) const = 0;
	virtual void deleteModifications(uint32_t subTileX, uint32_t subTileY) = 0;
	virtual void deleteStates(uint32_t subTileX, uint32_t subTileY) = 0;
	virtual void destroyTerrainObjects(uint32_t terrainObjectsId) = 0;
	virtual void DetachTerrainCache() = 0;
	virtual void DetachTerrainGenerator() = 0;
	virtual void flushTerrainDataType(unsigned char type) = 0;
	virtual const teg::IAreaManager& getAreaManager() const = 0;
	virtual const SBorders& getBorders() const = 0;
	virtual float getGridTerrainHeightAt(uint32_t sampleX, uint32_t sampleY, int level) = 0;
	virtual float getGridWaterHeightAt(uint32_t sampleX, uint32_t sampleY) = 0;
	virtual float GetHeightScale() const = 0;
	// At terrain coordinates.
	virtual float getInterpolatedTerrainHeightAt(uint32_t x, uint32_t y) = 0;
	// At the world position offset + position; fills the normal when asked.
	virtual float getInterpolatedTerrainHeightAt(const base::SVector3D& offset, const base::SVector3D& position,
	                                             base::SVector3D* normal) = 0;
	virtual const char* getMapBaseName() = 0;
	virtual uint32_t getMapHeight() = 0;
	virtual uint32_t getMapWidth() = 0;
	virtual ESeason GetSeasonAt(const base::CWorldCoordinate& position) = 0;
	virtual col::EMaterialType GetMaterialTypeAt(const base::CWorldCoordinate& position) = 0;
	virtual uint32_t getNumberOfBytesUsedByCache() const = 0;
	virtual void getPreparedArea(teg::STerrainArea& area) const = 0;
	virtual const sdb::IStreetDatabaseV2& getStreetDatabase() const = 0;
	virtual teg::ITerrainGenerator* getTerrainGenerator() const = 0;
	virtual void GetTerrainInfo(STerrainInfo& request) = 0;
	virtual const tof::STerrainObjects* getTerrainObjects(uint32_t terrainObjectsId) const = 0;
	virtual uint32_t getTerrainObjectsIDByCoordinates(uint32_t subTileX, uint32_t subTileY) const = 0;
	virtual void GetTerrainRect(teg::ITerrainInfo* info, uint32_t firstRecord) = 0;
	virtual float getWaterHeightAt(uint32_t x, uint32_t y) = 0;
	virtual float getWaterHeightAt(const base::SVector3D& offset, const base::SVector3D& position) = 0;
	virtual void Invalidate(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
	                        const teg::ITerrainDataTypeSet* types) = 0;
	virtual bool isOpen() const = 0;
	virtual bool isStoringTerrainObjectStates() const = 0;
	virtual uint32_t LatitudeToCoordinate(float latitude) const = 0;
	virtual uint32_t LongitudeToCoordinate(float longitude) const = 0;
	virtual uint32_t MetersToCoordinate(float meters) const = 0;
	virtual bool openMap(const char* name) = 0;
	virtual bool open(base::IFile* file) = 0;
	virtual void prepareArea(uint32_t a, uint32_t b, uint32_t c, uint32_t d, bool e, bool f, uint32_t g) = 0;
	virtual void reset() = 0;
	virtual void save() = 0;
	virtual void SetObjectManagerCallback(int dataType, ObjectManagerCallback callback, void* context) = 0;
	virtual void storeTerrainObjectStates(bool storing) = 0;
	virtual void synchroniseObjects(uint32_t terrainObjectsId) = 0;
	virtual void unprepareArea(uint32_t area) = 0;
};

}  // namespace tem
