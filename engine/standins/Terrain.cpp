#include "engine/standins/Terrain.h"

#include "engine/standins/Journal.h"

#include <new>

using engine::standins::Note;

namespace tem {

CTerrainModifier::CTerrainModifier() { Note("tem::CTerrainModifier::CTerrainModifier"); }
CTerrainModifier::~CTerrainModifier() { Note("tem::CTerrainModifier::~CTerrainModifier"); }

base::IBComInterface* CreateTerrainModifier()
{
	return new (std::nothrow) CTerrainModifier();
}

}  // namespace tem

namespace tmf {

CTerrainModificationFactory::CTerrainModificationFactory()
{
	Note("tmf::CTerrainModificationFactory::CTerrainModificationFactory");
}

CTerrainModificationFactory::~CTerrainModificationFactory()
{
	Note("tmf::CTerrainModificationFactory::~CTerrainModificationFactory");
}

base::IBComInterface* CreateTerrainModificationFactory()
{
	return new (std::nothrow) CTerrainModificationFactory();
}

}  // namespace tmf

namespace tof {

CTerrainInstanceMill::CTerrainInstanceMill() { Note("tof::CTerrainInstanceMill::CTerrainInstanceMill"); }
CTerrainInstanceMill::~CTerrainInstanceMill() { Note("tof::CTerrainInstanceMill::~CTerrainInstanceMill"); }

base::IBComInterface* CreateTerrainInstanceMill()
{
	return new (std::nothrow) CTerrainInstanceMill();
}

}  // namespace tof

namespace col {

CCollisionInstanceMill::CCollisionInstanceMill() { Note("col::CCollisionInstanceMill::CCollisionInstanceMill"); }
CCollisionInstanceMill::~CCollisionInstanceMill() { Note("col::CCollisionInstanceMill::~CCollisionInstanceMill"); }

base::IBComInterface* CreateCollisionInstanceMill()
{
	return new (std::nothrow) CCollisionInstanceMill();
}

}  // namespace col

ICollisionGrid::~ICollisionGrid() = default;

CCollisionGrid::CCollisionGrid() { Note("CCollisionGrid::CCollisionGrid"); }
CCollisionGrid::~CCollisionGrid() { Note("CCollisionGrid::~CCollisionGrid"); }
