// Terrain, collision and destruction: what the rest of the engine uses.
//
// col: collision objects (ICollisionObject, CCollisionObject), their contacts
//   and contact lists, collision meshes with their triangle walk, the
//   collision factory (registry id 21), the collision-mesh manager and the
//   sliding-sphere resolver.
// tem: the terrain service's interface (registry id 18) and the terrain
//   cache of generated terrain data; teg: what the engine asks of the terrain
//   generator's data.
// tof: terrain objects and the id container they are kept in.
//
// Everything runs on the main thread and takes no locks. Contacts come from
// one fixed-size pool; meshes and the cache allocate once and then work in
// place, reporting (never growing past) their capacities. Failed checks are
// reported through the engine assertion and the operation goes on where it
// can.
#pragma once

#include "terrain/col/CollisionInstanceMill.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/CollisionResolver.h"
#include "terrain/col/CollisionTypes.h"
#include "terrain/col/Contact.h"
#include "terrain/col/Impact.h"
#include "terrain/col/SceneObject.h"
#include "terrain/tem/TerrainCache.h"
#include "terrain/tem/TerrainData.h"
#include "terrain/tem/TerrainModifier.h"
#include "terrain/tof/TContainer.h"
#include "terrain/tof/TerrainObject.h"
