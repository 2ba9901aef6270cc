// Terrain, collision and destruction: what the rest of the engine uses.
//
// col: collision objects (ICollisionObject, CCollisionObject, the terrain's
//   CTerrainCollisionObject), their contacts and contact lists, collision
//   meshes with their triangle walk, the collision factory (registry id 21),
//   the collision grid (ICollisionGrid) with its line, sphere, area, mesh
//   and splash queries, the collision-mesh manager, the sliding-sphere
//   resolver and the collision-mesh provider through which the physics meets
//   terrain and buildings.
// tem: the terrain service (registry id 18): heights, water, materials,
//   seasons, map life and the terrain events over an attached terrain
//   generator; the terrain cache; the modifications per sub-tile, their
//   database and replication filters.
// tmf: byte buffers, modification and producer interfaces, the modification
//   factory (registry id 19).
// teg: what the service asks of a terrain generator, and the engine's own
//   heightfield generator over ".hmap" maps in "$0\Content\maps".
// tof: the terrain object factory (registry id 20): producers, the objects
//   of each sub-tile with their T_STATES properties and saved states, the
//   older per-sub-tile lists and the id container they are kept in.
// physics: the local physics worlds (CMCLocalWorld) and their owner
//   CMCLocalSystem, stepped every game tick; the location analyser
//   (CLocationAnalyser) for ground heights, rays and spawn spots; frame
//   explosions (CMCFrameExplosion), the parts of a destroyed model; and the
//   destruction effects (CDestructionEffect) of destructible objects.
//
// Everything runs on the main thread and takes no locks. Contacts come from
// one fixed-size pool; meshes and the cache allocate once and then work in
// place, reporting (never growing past) their capacities; grid queries do
// not nest. Modification
// streams and maps come from outside and are checked whole before use.
// Failed checks are reported through the engine assertion and the operation
// goes on where it can.
#pragma once

#include "terrain/col/AABBox.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionInstanceMill.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionMeshProvider.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/CollisionResolver.h"
#include "terrain/col/CollisionTypes.h"
#include "terrain/col/Contact.h"
#include "terrain/col/Impact.h"
#include "terrain/col/SceneObject.h"
#include "terrain/col/TerrainCollisionObject.h"
#include "terrain/generator/HeightfieldGenerator.h"
#include "terrain/generator/HeightfieldMap.h"
#include "terrain/generator/TerrainGenerator.h"
#include "terrain/generator/TerrainPieces.h"
#include "terrain/physics/DestructionEffect.h"
#include "terrain/physics/FrameExplosion.h"
#include "terrain/physics/LocalPhysics.h"
#include "terrain/physics/LocationAnalyser.h"
#include "terrain/tem/AOIFilters.h"
#include "terrain/tem/Modification.h"
#include "terrain/tem/Modifications.h"
#include "terrain/tem/QuadTree.h"
#include "terrain/tem/TerrainCache.h"
#include "terrain/tem/TerrainData.h"
#include "terrain/tem/TerrainModifier.h"
#include "terrain/tem/TerrainModifierDatabase.h"
#include "terrain/tem/TerrainModifierService.h"
#include "terrain/tem/TerrainModules.h"
#include "terrain/tmf/Buffer.h"
#include "terrain/tmf/Modification.h"
#include "terrain/tmf/TerrainModificationFactory.h"
#include "terrain/tof/TContainer.h"
#include "terrain/tof/TerrainInstanceMill.h"
#include "terrain/tof/TerrainObject.h"
#include "terrain/tof/TerrainObjectList.h"
