// The small value types that collision tests, meshes, contacts and effects
// share: surface materials, object categories, line-test modes and levels of
// detail, grid cells.
#pragma once

#include "engine/gdb/GdbTypes.h"

#include <cstdint>

namespace col {

// Material of a surface at a contact. The names and the object-definition
// keys of the effects are IContact::GetMaterialTypeName and
// IContact::GetMaterialTypeODBEffectParameterName.
enum EMaterialType : int32_t
{
	MATERIAL_UNKNOWN = -1,  // not looked up yet
	MATERIAL_NONE = 0,
	MATERIAL_WOOD = 1,
	MATERIAL_METAL = 2,
	MATERIAL_GLASS = 3,
	MATERIAL_ORGANISM = 4,
	MATERIAL_STONE = 5,
	MATERIAL_MUD = 6,
	MATERIAL_WATER = 7,
	MATERIAL_SNOW = 8,
	MATERIAL_GRASS = 9,
	MATERIAL_LEAFES = 10,
	MATERIAL_NOTEXISTING = 11,
	MATERIAL_WIREMESH = 12,
	MATERIAL_CONCRETE = 13,
	MATERIAL_CLAY = 14,
};
constexpr int kMaterialTypes = 15;

// Category of a collision object and of the triangles it adds to a mesh. It
// selects the row of the line-test table; category 7 is never line-tested and
// its triangles are not counted in a mesh's per-category counters.
enum ECollisionObjectType : int32_t
{
	COLLISION_TYPE_TERRAIN = 0,
	COLLISION_TYPE_FENCE = 6,  // the physics keeps fence triangles apart
	COLLISION_TYPE_NONE = 7,
};
constexpr int kCollisionObjectTypes = 8;  // values 8 and above are invalid

// The purpose of a line test, chosen by the caller of the collision grid; the
// splash damage's first pass uses mode 2.
enum EGridLineMode : int32_t
{
	GRIDLINE_MODE_0 = 0,
	GRIDLINE_MODE_1 = 1,
	GRIDLINE_MODE_SPLASH = 2,
};
constexpr int kGridLineModes = 3;

// How far the coarse-to-fine line test may go: 0 the bounding sphere, 1 the
// box, 2 and above the polygons.
enum ECollisionLOD : int32_t
{
	COLLISION_LOD_SPHERE = 0,
	COLLISION_LOD_BOX = 1,
	COLLISION_LOD_POLYGON = 2,
	COLLISION_LOD_MAX = 5,
};

// Level of detail of the triangles an object adds to a collision mesh; the
// object decides what a level leaves out.
enum ECollisionMeshLOD : int32_t
{
	COLLISION_MESH_LOD_0 = 0,
};

// The longest line (x and z distance added, world units) the line tests
// walk; a longer one is refused rather than walked for minutes.
constexpr int64_t kMaxLineWalkUnits = int64_t(1) << 20;

// One cell of the collision grid.
struct SGridPosition
{
	int32_t x;
	int32_t z;
};

// Four characters kept as one 32-bit word, first character in the low byte
// (the packing of the game database's type codes).
constexpr uint32_t MakeTag(const char (&text)[5]) { return static_cast<uint32_t>(gdb::MakeFCC(text)); }

}  // namespace col
