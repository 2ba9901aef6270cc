// What the terrain service asks of a terrain generator: the component that
// attaches itself to the service (AttachTerrainGenerator) and supplies the
// open map's terrain data in blocks, its size and coordinate conversions,
// its areas, streets and terrain objects. The service layers its cache and
// the replayed modifications on top. Main thread only.
#pragma once

#include "terrain/tem/TerrainData.h"
#include "terrain/tem/TerrainModifier.h"

#include <cstdint>

namespace teg {

// A rectangle of terrain coordinates: x0, y0, x1, y1.
struct STerrainArea
{
	uint32_t x0;
	uint32_t y0;
	uint32_t x1;
	uint32_t y1;
};

class IPreparedArea
{
public:
	virtual void GetArea(STerrainArea& area) const = 0;

protected:
	~IPreparedArea() = default;
};

class ITerrainGenerator
{
public:
	// Map life.
	virtual bool openMap(const char* name) = 0;
	virtual bool open(base::IFile* file) = 0;
	virtual bool isOpen() const = 0;
	virtual void close() = 0;
	virtual void reset() = 0;
	virtual void save() = 0;

	// Map facts.
	virtual float GetHeightScale() const = 0;
	virtual float GetWaterLevel() const = 0;
	virtual const char* getMapBaseName() const = 0;
	virtual uint32_t getMapWidth() const = 0;
	virtual uint32_t getMapHeight() const = 0;
	virtual const tem::SBorders& getBorders() const = 0;
	virtual const IAreaManager& getAreaManager() const = 0;
	virtual const sdb::IStreetDatabaseV2& getStreetDatabase() const = 0;
	virtual float CoordinateToDegrees(uint32_t coordinate) const = 0;
	virtual float CoordinateToLatitude(uint32_t coordinate) const = 0;
	virtual float CoordinateToLongitude(uint32_t coordinate) const = 0;
	virtual float CoordinateToMeters(uint32_t coordinate) const = 0;
	virtual uint32_t DegreesToCoordinate(float degrees) const = 0;
	virtual uint32_t LatitudeToCoordinate(float latitude) const = 0;
	virtual uint32_t LongitudeToCoordinate(float longitude) const = 0;
	virtual uint32_t MetersToCoordinate(float meters) const = 0;

	// Data: new objects the caller releases; ComputeDataType fills one type
	// of an info whose rectangle, level and wanted types are set.
	virtual ITerrainDataTypeSet* CreateTerrainDataTypeSet() const = 0;
	virtual ITerrainInfo* CreateTerrainInfo() const = 0;
	virtual void ComputeDataType(unsigned char type, ITerrainInfo* info) = 0;

	// Areas.
	virtual void prepareArea(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, bool a, bool b, uint32_t c) = 0;
	virtual void unprepareArea(uint32_t area) = 0;
	virtual const IPreparedArea& GetPreparedArea() const = 0;

	// Terrain objects: ids, 0xFFFFFFFF for none.
	virtual const tof::STerrainObjects* getTerrainObjects(uint32_t id) const = 0;
	virtual uint32_t getTerrainObjectsIDByCoordinates(uint32_t subTileX, uint32_t subTileY) const = 0;
	virtual uint32_t createTerrainObjectsUsingSubTileModules(uint32_t subTileX, uint32_t subTileY) = 0;
	virtual void destroyTerrainObjects(uint32_t id) = 0;

protected:
	~ITerrainGenerator() = default;
};

}  // namespace teg
