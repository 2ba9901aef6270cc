// Stand-in of terrain, collision and destruction: the terrain service, the
// terrain modification factory and the terrain object factory (registry ids
// 18 to 20) and the collision grid. The collision factory (id 21) and the
// interfaces are the real ones in terrain/. The terrain service answers as
// with no map: heights 0.0, no data, nothing opened. The collision grid's
// singleton accessors belong to the engine core (engine/Singletons.h). Main
// thread only.
#pragma once

#include "base/Com.h"
#include "terrain/tem/TerrainModifier.h"

namespace tem {

// Registry id 18.
class CTerrainModifier : public ITerrainModifier
{
public:
	CTerrainModifier();
	~CTerrainModifier() override;

	tem::IModifications* accessModifications(uint32_t, uint32_t) const override;
	void AddModification(uint32_t, uint32_t, tmf::IModification*) override;
	void AttachTerrainGenerator(teg::ITerrainGenerator*) override;
	void clearCache() override;
	void closeMap() override;
	float CoordinateToDegrees(uint32_t) const override;
	float CoordinateToLatitude(uint32_t) const override;
	float CoordinateToLongitude(uint32_t) const override;
	float CoordinateToMeters(uint32_t) const override;
	teg::ITerrainDataTypeSet* CreateTerrainDataTypeSet() const override;
	teg::ITerrainInfo* CreateTerrainInfo() const override;
	uint32_t createTerrainObjectsUsingSubTileModules(uint32_t, uint32_t) override;
	uint32_t DegreesToCoordinate(float) const override;
	void deleteModifications(uint32_t, uint32_t) override;
	void deleteStates(uint32_t, uint32_t) override;
	void destroyTerrainObjects(uint32_t) override;
	void DetachTerrainCache() override;
	void DetachTerrainGenerator() override;
	void flushTerrainDataType(unsigned char) override;
	const teg::IAreaManager& getAreaManager() const override;
	const tem::SBorders& getBorders() const override;
	float getGridTerrainHeightAt(uint32_t, uint32_t, int) override;
	float getGridWaterHeightAt(uint32_t, uint32_t) override;
	float GetHeightScale() const override;
	float getInterpolatedTerrainHeightAt(uint32_t, uint32_t) override;
	float getInterpolatedTerrainHeightAt(const base::SVector3D&, const base::SVector3D&, base::SVector3D*) override;
	const char* getMapBaseName() override;
	uint32_t getMapHeight() override;
	uint32_t getMapWidth() override;
	ESeason GetSeasonAt(const base::CWorldCoordinate&) override;
	col::EMaterialType GetMaterialTypeAt(const base::CWorldCoordinate&) override;
	uint32_t getNumberOfBytesUsedByCache() const override;
	void getPreparedArea(teg::STerrainArea&) const override;
	const sdb::IStreetDatabaseV2& getStreetDatabase() const override;
	teg::ITerrainGenerator* getTerrainGenerator() const override;
	void GetTerrainInfo(tem::STerrainInfo&) override;
	const tof::STerrainObjects* getTerrainObjects(uint32_t) const override;
	uint32_t getTerrainObjectsIDByCoordinates(uint32_t, uint32_t) const override;
	void GetTerrainRect(teg::ITerrainInfo*, uint32_t) override;
	float getWaterHeightAt(uint32_t, uint32_t) override;
	float getWaterHeightAt(const base::SVector3D&, const base::SVector3D&) override;
	void Invalidate(uint32_t, uint32_t, uint32_t, uint32_t, const teg::ITerrainDataTypeSet*) override;
	bool isOpen() const override;
	bool isStoringTerrainObjectStates() const override;
	uint32_t LatitudeToCoordinate(float) const override;
	uint32_t LongitudeToCoordinate(float) const override;
	uint32_t MetersToCoordinate(float) const override;
	bool openMap(const char*) override;
	bool open(base::IFile*) override;
	void prepareArea(uint32_t, uint32_t, uint32_t, uint32_t, bool, bool, uint32_t) override;
	void reset() override;
	void save() override;
	void SetObjectManagerCallback(int, tem::ObjectManagerCallback, void*) override;
	void storeTerrainObjectStates(bool) override;
	void synchroniseObjects(uint32_t) override;
	void unprepareArea(uint32_t) override;
};

}  // namespace tem

namespace tmf {

// Registry id 19.
class CTerrainModificationFactory : public base::IBCom
{
public:
	CTerrainModificationFactory();
	~CTerrainModificationFactory() override;
};

}  // namespace tmf

namespace tof {

// Registry id 20: the terrain object factory.
class CTerrainInstanceMill : public base::IBCom
{
public:
	CTerrainInstanceMill();
	~CTerrainInstanceMill() override;
};

}  // namespace tof

class ICollisionGrid
{
public:
	// Accessors: engine/Singletons.cpp.
	static ICollisionGrid* m_pSingleton;
	static void CreateSingleton();
	static void DeleteSingleton();
	static ICollisionGrid& GetSingleton();
	static ICollisionGrid* GetSingletonPtr();

	virtual ~ICollisionGrid();
};

class CCollisionGrid : public ICollisionGrid
{
public:
	CCollisionGrid();
	~CCollisionGrid() override;
};
