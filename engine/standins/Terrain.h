// Stand-in of the second half of terrain, collision and destruction: the
// terrain object factory (registry id 20) without terrain objects, and the
// collision grid, which puts the terrain's triangles into collision meshes
// and nothing else. The terrain service (18), the modification factory (19),
// the collision factory (21) and the interfaces are the real ones in
// terrain/. The collision grid's singleton accessors belong to the engine
// core (engine/Singletons.h). Main thread only.
#pragma once

#include "base/Com.h"
#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"
#include "terrain/col/CollisionTypes.h"
#include "terrain/tof/TerrainInstanceMill.h"

namespace col {
class CCollisionMesh;
class IContact;
}  // namespace col
namespace tem {
class ITerrainModifier;
}

namespace tof {

// Registry id 20: knows no terrain objects.
class CTerrainInstanceMill : public ITerrainInstanceMill
{
public:
	CTerrainInstanceMill();
	~CTerrainInstanceMill() override;

	STerrainObjects* getTerrainObjects(uint32_t id) override;
	STerrainObjects* getTerrainObjectsAt(uint32_t subTileX, uint32_t subTileY) override;
	bool saveTerrainObjectStates(const STerrainObjects& objects) override;
};

// The object registry's creation of id 20.
base::IBComInterface* CreateTerrainInstanceMill();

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

	// Appends the triangles near a sphere in scene coordinates, one sequence
	// per part: the terrain's unless flags has the bit 32, then those of the
	// collision objects in the cells the sphere touches (leaving out objects
	// whose scene object's flags share a bit with flags and those of the
	// first count ids). Adds nothing here.
	virtual void AddToCollisionMesh(col::CCollisionMesh* mesh, const col::IContact* contact,
	                                const base::CWorldCoordinate& centre, float radius,
	                                const base::SVector3D& sceneOffset, col::ECollisionMeshLOD lod, int count,
	                                const long* ids, unsigned char flags);
};

// Holds no collision objects: AddToCollisionMesh adds the terrain alone, two
// triangles for each level-0 cell (one world unit) that the sphere's square
// touches, split along the cell's diagonal as the terrain's heights are,
// category 0, with the material of the cell and the terrain's collision
// object (tag "terr", contact flags 1).
class CCollisionGrid : public ICollisionGrid
{
public:
	static constexpr unsigned char kFlagNoTerrain = 32;

	CCollisionGrid();
	~CCollisionGrid() override;

	void AddToCollisionMesh(col::CCollisionMesh* mesh, const col::IContact* contact,
	                        const base::CWorldCoordinate& centre, float radius, const base::SVector3D& sceneOffset,
	                        col::ECollisionMeshLOD lod, int count, const long* ids, unsigned char flags) override;

private:
	tem::ITerrainModifier* TerrainService();

	tem::ITerrainModifier* m_pTerrainModifier = nullptr;  // one reference once found
};
