// The heightfield generator: the engine's own terrain generator, which reads
// a map of elevation, water and texture samples (HeightfieldMap.h) and hands
// the terrain service its blocks. Maps are found by name as
// "$0\Content\maps\NAME.hmap" (a name of letters, digits, '_' and '-') or read
// from a file object. Level L takes every 2^L-th sample; samples outside the
// map are 0xFFFF (elevation, water) or 0 (texture). Coordinates convert
// linearly: 256 units per meter, 111320 meters per degree. Maps bring no
// terrain objects and no streets. Main thread only.
#pragma once

#include "base/String.h"
#include "terrain/generator/HeightfieldMap.h"
#include "terrain/generator/TerrainGenerator.h"

#include <string>

namespace teg {

class CHeightfieldInfo;

constexpr uint32_t kMaxMapNameChars = 64;
constexpr float kCoordinatesPerMeter = 256.0f;
constexpr float kMetersPerDegree = 111320.0f;

// Whether a map name may be looked up: 1 to 64 letters, digits, '_' and '-'.
bool IsValidMapName(const char* name);
// The engine path of a map: "$0\Content\maps\NAME.hmap".
std::string MapPath(const char* name);

class CHeightfieldGenerator : public ITerrainGenerator
{
public:
	CHeightfieldGenerator() = default;
	CHeightfieldGenerator(const CHeightfieldGenerator&) = delete;
	CHeightfieldGenerator& operator=(const CHeightfieldGenerator&) = delete;
	virtual ~CHeightfieldGenerator() = default;

	// Refused, logged: a bad name, a missing or damaged file.
	bool openMap(const char* name) override;
	bool open(base::IFile* file) override;
	bool isOpen() const override { return m_Map.IsLoaded(); }
	void close() override;
	void reset() override {}
	void save() override {}

	float GetHeightScale() const override { return m_Map.GetHeader().heightScale; }
	float GetWaterLevel() const override { return m_Map.GetHeader().waterLevel; }
	const char* getMapBaseName() const override { return m_Name.c_str(); }
	uint32_t getMapWidth() const override { return m_Map.GetWidth(); }
	uint32_t getMapHeight() const override { return m_Map.GetHeight(); }
	const tem::SBorders& getBorders() const override { return m_Borders; }
	const IAreaManager& getAreaManager() const override;
	const sdb::IStreetDatabaseV2& getStreetDatabase() const override;
	float CoordinateToDegrees(uint32_t coordinate) const override;
	float CoordinateToLatitude(uint32_t coordinate) const override { return CoordinateToDegrees(coordinate); }
	float CoordinateToLongitude(uint32_t coordinate) const override { return CoordinateToDegrees(coordinate); }
	float CoordinateToMeters(uint32_t coordinate) const override;
	uint32_t DegreesToCoordinate(float degrees) const override;
	uint32_t LatitudeToCoordinate(float latitude) const override { return DegreesToCoordinate(latitude); }
	uint32_t LongitudeToCoordinate(float longitude) const override { return DegreesToCoordinate(longitude); }
	uint32_t MetersToCoordinate(float meters) const override;

	ITerrainDataTypeSet* CreateTerrainDataTypeSet() const override;
	ITerrainInfo* CreateTerrainInfo() const override;
	void ComputeDataType(unsigned char type, ITerrainInfo* info) override;

	void prepareArea(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, bool, bool, uint32_t) override;
	void unprepareArea(uint32_t) override;
	const IPreparedArea& GetPreparedArea() const override { return m_Prepared; }

	const tof::STerrainObjects* getTerrainObjects(uint32_t) const override { return nullptr; }
	uint32_t getTerrainObjectsIDByCoordinates(uint32_t, uint32_t) const override { return 0xFFFFFFFFu; }
	uint32_t createTerrainObjectsUsingSubTileModules(uint32_t, uint32_t) override { return 0xFFFFFFFFu; }
	void destroyTerrainObjects(uint32_t) override {}

	const CHeightfieldMap& GetMap() const { return m_Map; }

private:
	class CPreparedArea : public IPreparedArea
	{
	public:
		void GetArea(STerrainArea& area) const override { area = m_Area; }
		STerrainArea m_Area = {};
	};

	// Takes a read map under a name.
	void Opened(const char* name);
	void FillElevation(CHeightfieldInfo& info) const;
	void FillWater(CHeightfieldInfo& info) const;
	void FillTexture(CHeightfieldInfo& info) const;

	CHeightfieldMap m_Map;
	base::CString m_Name;
	tem::SBorders m_Borders = {};
	CPreparedArea m_Prepared;
};

}  // namespace teg
