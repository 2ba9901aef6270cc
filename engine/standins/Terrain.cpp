/*
 * The terrain-object factory answers each query with null or false. The collision grid finds the
 * terrain service on first use and holds one reference to it until destruction. AddToCollisionMesh
 * walks the level-0 cells under the sphere's bounding square row by row, groups neighbouring cells
 * of one material into one mesh sequence, and emits two triangles per cell from the heights at its
 * four corners, positioned relative to sceneOffset and attributed to one shared terrain collision
 * object.
 */
#include "engine/standins/Terrain.h"

#include "base/InstanceMill.h"
#include "engine/standins/Journal.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/tem/TerrainModifier.h"
#include "terrain/tem/TerrainModules.h"

#include <cmath>
#include <new>

using engine::standins::Note;
using engine::standins::NoteRepeated;

namespace tof {

CTerrainInstanceMill::CTerrainInstanceMill() { Note("tof::CTerrainInstanceMill::CTerrainInstanceMill"); }
CTerrainInstanceMill::~CTerrainInstanceMill() { Note("tof::CTerrainInstanceMill::~CTerrainInstanceMill"); }

STerrainObjects* CTerrainInstanceMill::getTerrainObjects(uint32_t)
{
	static bool logged = false;
	NoteRepeated("tof::CTerrainInstanceMill::getTerrainObjects", logged);
	return nullptr;
}

STerrainObjects* CTerrainInstanceMill::getTerrainObjectsAt(uint32_t, uint32_t)
{
	static bool logged = false;
	NoteRepeated("tof::CTerrainInstanceMill::getTerrainObjectsAt", logged);
	return nullptr;
}

bool CTerrainInstanceMill::saveTerrainObjectStates(const STerrainObjects&)
{
	static bool logged = false;
	NoteRepeated("tof::CTerrainInstanceMill::saveTerrainObjectStates", logged);
	return false;
}

base::IBComInterface* CreateTerrainInstanceMill() { return new (std::nothrow) CTerrainInstanceMill(); }

}  // namespace tof

namespace {

// The terrain's collision object as the meshes name it.
class CTerrainStandInObject : public col::CCollisionObject
{
public:
	CTerrainStandInObject() : CCollisionObject(0, 0)
	{
		m_uTypeTag = kTagTerrain;
		m_eCollisionType = col::COLLISION_TYPE_TERRAIN;
	}
	void GetSplashDamageImpactPositions(const base::CWorldCoordinate&, base::CWorldCoordinate*, int& count) override
	{
		count = 0;
	}
	void AddToCollisionMesh(col::CCollisionMesh*, const col::IContact*, const base::CWorldCoordinate&, float,
	                        const base::SVector3D&, col::ECollisionMeshLOD) override
	{
	}
};

CTerrainStandInObject& TerrainObject()
{
	// One object serves every mesh and lives until the process ends.
	static CTerrainStandInObject s_Terrain;
	return s_Terrain;
}

constexpr const char* kTerrainSequence = "terrain";
// A sequence's indices are 16 bits: a run of cells ends before that.
constexpr int kMaxSequenceCells = col::kMaxSequenceVertices / 4;

}  // namespace

ICollisionGrid::~ICollisionGrid() = default;

void ICollisionGrid::AddToCollisionMesh(col::CCollisionMesh*, const col::IContact*, const base::CWorldCoordinate&,
                                        float, const base::SVector3D&, col::ECollisionMeshLOD, int, const long*,
                                        unsigned char)
{
}

CCollisionGrid::CCollisionGrid() { Note("CCollisionGrid::CCollisionGrid"); }

CCollisionGrid::~CCollisionGrid()
{
	Note("CCollisionGrid::~CCollisionGrid");
	// Gives back the reference taken when the service was found.
	if (m_pTerrainModifier)
		m_pTerrainModifier->Release();
}

tem::ITerrainModifier* CCollisionGrid::TerrainService()
{
	// A failed lookup leaves null, so the next call tries again.
	if (!m_pTerrainModifier)
		m_pTerrainModifier = tem::QueryRegisteredTerrainService("CCollisionGrid");
	return m_pTerrainModifier;
}

void CCollisionGrid::AddToCollisionMesh(col::CCollisionMesh* mesh, const col::IContact*,
                                        const base::CWorldCoordinate& centre, float radius,
                                        const base::SVector3D& sceneOffset, col::ECollisionMeshLOD, int, const long*,
                                        unsigned char flags)
{
	static bool logged = false;
	NoteRepeated("ICollisionGrid::AddToCollisionMesh", logged);
	tem::ITerrainModifier* terrain = TerrainService();
	// Written as !(radius >= 0.0f) so that a NaN radius is rejected too.
	if (!mesh || !terrain || (flags & kFlagNoTerrain) || !(radius >= 0.0f))
		return;
	const double cx = centre.GetXDouble(), cz = centre.GetZDouble();
	// The sphere's square is floored to cell indices: centre x 10.3 with radius 1.5 gives x0 =
	// floor(8.8) = 8 and x1 = floor(11.8) = 11, four columns.
	const int64_t x0 = static_cast<int64_t>(std::floor(cx - radius)), x1 = static_cast<int64_t>(std::floor(cx + radius));
	const int64_t z0 = static_cast<int64_t>(std::floor(cz - radius)), z1 = static_cast<int64_t>(std::floor(cz + radius));
	mesh->SetCollisionObject(&TerrainObject());
	// Negative starts are raised to 0, so cells below index 0 are skipped; when z1 or x1 is
	// negative no cell is visited.
	for (int64_t z = z0 < 0 ? 0 : z0; z <= z1; ++z) {
		int64_t x = x0 < 0 ? 0 : x0;
		while (x <= x1) {
			// One sequence per run of cells of one material.
			base::CWorldCoordinate at;
			at.FromDoubles(double(x) + 0.5, 0.0, double(z) + 0.5);
			// The sequence takes the material found at the centre of its first cell.
			const col::EMaterialType material = terrain->GetMaterialTypeAt(at);
			mesh->BeginSequence();
			int cells = 0;
			// A run ends at x1, after kMaxSequenceCells cells, or at a cell of another material;
			// in each case x already names the next unvisited cell, so the while loop starts the
			// next sequence there.
			for (; x <= x1 && cells < kMaxSequenceCells; ++x, ++cells) {
				// The first cell is not checked again, since its material was just read.
				if (cells > 0) {
					at.FromDoubles(double(x) + 0.5, 0.0, double(z) + 0.5);
					if (terrain->GetMaterialTypeAt(at) != material)
						break;
				}
				// x and z are never negative here, so the casts keep their values.
				const auto sx = static_cast<uint32_t>(x), sz = static_cast<uint32_t>(z);
				const float h00 = terrain->getGridTerrainHeightAt(sx, sz, 0);
				const float h10 = terrain->getGridTerrainHeightAt(sx + 1, sz, 0);
				const float h01 = terrain->getGridTerrainHeightAt(sx, sz + 1, 0);
				const float h11 = terrain->getGridTerrainHeightAt(sx + 1, sz + 1, 0);
				// The scene offset is subtracted in double before narrowing to float, so large
				// world coordinates keep their precision near the scene origin.
				const float px = static_cast<float>(double(x) - sceneOffset.x);
				const float pz = static_cast<float>(double(z) - sceneOffset.z);
				mesh->AddVertex(px, h00 - sceneOffset.y, pz);
				mesh->AddVertex(px + 1.0f, h10 - sceneOffset.y, pz);
				mesh->AddVertex(px, h01 - sceneOffset.y, pz + 1.0f);
				mesh->AddVertex(px + 1.0f, h11 - sceneOffset.y, pz + 1.0f);
				// Both triangles face up: (00, 11, 10) below the diagonal,
				// (00, 01, 11) above it.
				const int v = 4 * cells;
				mesh->AddTriangle(v, v + 3, v + 1, col::COLLISION_TYPE_TERRAIN);
				mesh->AddTriangle(v, v + 2, v + 3, col::COLLISION_TYPE_TERRAIN);
			}
			mesh->EndSequence(kTerrainSequence, material);
		}
	}
	// Clears the collision object so later sequences are not attributed to the terrain.
	mesh->SetCollisionObject(nullptr);
}
