// Stand-in of terrain, collision and destruction: the four registry
// components (ids 18 to 21) and the collision grid, none of which holds
// anything yet. The collision grid's singleton accessors belong to the engine
// core (engine/Singletons.h). Main thread only.
#pragma once

#include "base/Com.h"

namespace tem {

// The terrain service: heights, materials, terrain objects and modifications.
class ITerrainModifier : public base::IBCom
{
};

// Registry id 18.
class CTerrainModifier : public ITerrainModifier
{
public:
	CTerrainModifier();
	~CTerrainModifier() override;
};

// The registry's creator of id 18.
base::IBComInterface* CreateTerrainModifier();

}  // namespace tem

namespace tmf {

// Registry id 19.
class CTerrainModificationFactory : public base::IBCom
{
public:
	CTerrainModificationFactory();
	~CTerrainModificationFactory() override;
};

// The registry's creator of id 19.
base::IBComInterface* CreateTerrainModificationFactory();

}  // namespace tmf

namespace tof {

// Registry id 20: the terrain object factory.
class CTerrainInstanceMill : public base::IBCom
{
public:
	CTerrainInstanceMill();
	~CTerrainInstanceMill() override;
};

// The registry's creator of id 20.
base::IBComInterface* CreateTerrainInstanceMill();

}  // namespace tof

namespace col {

// Registry id 21: the collision factory.
class CCollisionInstanceMill : public base::IBCom
{
public:
	CCollisionInstanceMill();
	~CCollisionInstanceMill() override;
};

// The registry's creator of id 21.
base::IBComInterface* CreateCollisionInstanceMill();

}  // namespace col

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
