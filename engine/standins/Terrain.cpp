#include "engine/standins/Terrain.h"

#include "engine/standins/Journal.h"

using engine::standins::Note;

namespace tem {

CTerrainModifier::CTerrainModifier() { Note("tem::CTerrainModifier::CTerrainModifier"); }
CTerrainModifier::~CTerrainModifier() { Note("tem::CTerrainModifier::~CTerrainModifier"); }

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

}  // namespace tmf

namespace tof {

CTerrainInstanceMill::CTerrainInstanceMill() { Note("tof::CTerrainInstanceMill::CTerrainInstanceMill"); }
CTerrainInstanceMill::~CTerrainInstanceMill() { Note("tof::CTerrainInstanceMill::~CTerrainInstanceMill"); }

}  // namespace tof

namespace col {

CCollisionInstanceMill::CCollisionInstanceMill() { Note("col::CCollisionInstanceMill::CCollisionInstanceMill"); }
CCollisionInstanceMill::~CCollisionInstanceMill() { Note("col::CCollisionInstanceMill::~CCollisionInstanceMill"); }

}  // namespace col

ICollisionGrid::~ICollisionGrid() = default;

CCollisionGrid::CCollisionGrid() { Note("CCollisionGrid::CCollisionGrid"); }
CCollisionGrid::~CCollisionGrid() { Note("CCollisionGrid::~CCollisionGrid"); }
