// Decals: CDecalGeometry::Build on a patch of 32 x 32 cells (2048 triangles,
// about 50 of them in the box) that its collision object hands over whole,
// beside a plain loop that tests, clips against the same six planes and fans
// the same triangles from the same mesh: the cost of the geometry's structure
// over the work. And one frame of the decal manager with 300 decals on the
// null device (culling, the billboard batches, the flush).
#include "base/Random.h"
#include "bench/BenchRatios.h"
#include "effects/decals/DecalMgr.h"
#include "effects/testing/EffectsWorld.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/Contact.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kCells = 32;
constexpr int kDecals = 300;

// A gently rolling patch of kCells x kCells unit cells around the origin.
class CPatch : public col::CCollisionObject
{
public:
	CPatch() : col::CCollisionObject(0, 0)
	{
		m_uTypeTag = kTagTerrain;
		for (int z = 0; z <= kCells; ++z)
			for (int x = 0; x <= kCells; ++x) {
				const float fx = float(x - kCells / 2), fz = float(z - kCells / 2);
				points.push_back(base::SVector3D(fx, 0.2f * std::sin(fx * 0.7f) * std::cos(fz * 0.5f), fz));
			}
	}
	void AddToCollisionMesh(col::CCollisionMesh* mesh, const col::IContact*, const base::CWorldCoordinate&, float,
	                        const base::SVector3D&, col::ECollisionMeshLOD) override
	{
		mesh->BeginSequence();
		for (const base::SVector3D& p : points)
			mesh->AddVertex(p);
		for (int z = 0; z < kCells; ++z)
			for (int x = 0; x < kCells; ++x) {
				const int i = z * (kCells + 1) + x;
				mesh->AddTriangle(i, i + kCells + 1, i + kCells + 2, col::COLLISION_TYPE_TERRAIN);
				mesh->AddTriangle(i, i + kCells + 2, i + 1, col::COLLISION_TYPE_TERRAIN);
			}
		mesh->EndSequence("patch", col::MATERIAL_MUD);
	}
	void GetSplashDamageImpactPositions(const base::CWorldCoordinate&, base::CWorldCoordinate*, int& count) override
	{
		count = 0;
	}
	std::vector<base::SVector3D> points;
};

struct SWorld : effectstest::SEffectsWorld
{
	SWorld() : SEffectsWorld(effectstest::EWorldDevice::Null, false, 16)
	{
		gameConfig.GameObjectRenderDepth = 100000;
		gameConfig.MaxDecalNumber = kDecals;
		mesh.AllocBuffer(10000, 20000);
		contact.m_pCollisionObject = &patch;
		contact.m_vNormal = base::SVector3D(0.0f, 1.0f, 0.0f);
	}
	SDecalBuildDesc Desc()
	{
		return SDecalBuildDesc{&contact, &mesh, 0, nullptr, nullptr, 5.0f, 5.0f, 1.0f, 0, 0, 1, 1, nullptr, nullptr};
	}
	CPatch patch;
	col::CCollisionMesh mesh;
	col::IContact contact;
};

SWorld& World()
{
	static SWorld world;
	return world;
}

void BM_DecalBuild(benchmark::State& state)
{
	SWorld& w = World();
	CDecalGeometry geometry;
	const SDecalBuildDesc desc = w.Desc();
	int triangles = 0;
	for (auto _ : state) {
		geometry.Build(desc, nullptr, 0);
		triangles = geometry.GetTriangleCount();
		benchmark::DoNotOptimize(triangles);
	}
	state.counters["triangles"] = triangles;
}
BENCHMARK(BM_DecalBuild);

// The same work without the geometry: the patch into the mesh, the facing
// test, six clips and the fan, into plain arrays.
void BM_PlainClipLoop(benchmark::State& state)
{
	SWorld& w = World();
	CDecalGeometry planes;  // only its planes, built once
	planes.Build(w.Desc(), nullptr, 0);
	std::vector<base::SVector3D> vertices;
	std::vector<uint32_t> indices;
	vertices.reserve(256);
	indices.reserve(512);
	const base::SVector3D normal(0.0f, 1.0f, 0.0f), lift(0.0f, 0.002f, 0.0f);
	static constexpr int kOrder[6] = {0, 1, 2, 3, 5, 4};
	size_t triangles = 0;
	for (auto _ : state) {
		vertices.clear();
		indices.clear();
		base::CWorldCoordinate centre{};
		w.patch.AddToCollisionMesh(&w.mesh, &w.contact, centre, 3.0f, base::SVector3D(0, 0, 0), col::COLLISION_MESH_LOD_0);
		const base::SVector3D* v = w.mesh.GetVertices();
		const uint16_t* words = w.mesh.GetIndices();
		const auto& sequence = w.mesh.GetSequences()[0];
		for (int i = 0; i + 4 <= sequence.indexCount; i += 4) {
			const base::SVector3D& p0 = v[words[i + 1]];
			const base::SVector3D& p1 = v[words[i + 2]];
			const base::SVector3D& p2 = v[words[i + 3]];
			const base::SVector3D n = (p1 - p0).Cross(p2 - p0);
			if (!(DotProduct(n, normal) > 0.25f * n.Length()))
				continue;
			base::SVector3D a[kDecalClipWork] = {p0, p1, p2}, b[kDecalClipScratch];
			int count = 3;
			base::SVector3D* from = a;
			base::SVector3D* to = b;
			for (int k = 0; k < 6 && count > 0; ++k) {
				count = ClipPolygonAgainstPlane(planes.GetPlane(kOrder[k]), count, from, to);
				std::swap(from, to);
			}
			if (count < 3)
				continue;
			const uint32_t first = static_cast<uint32_t>(vertices.size());
			for (int k = 0; k < count; ++k)
				vertices.push_back(from[k] + lift);
			for (int k = 2; k < count; ++k) {
				indices.push_back(first);
				indices.push_back(first + k - 1);
				indices.push_back(first + k);
			}
		}
		w.mesh.Reset();
		triangles = indices.size() / 3;
		benchmark::DoNotOptimize(indices.data());
	}
	state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_PlainClipLoop);

// One frame of the manager: 300 decals spread over the patch, all in view.
void BM_DecalUpdate300(benchmark::State& state)
{
	SWorld& w = World();
	CDecalMgr::createSingleton();
	CDecalMgr& decals = *CDecalMgr::getSingletonPtr();
	decals.setup(kDecals, "decals");
	base::SeedEngineRand(1);
	for (int i = 0; i < kDecals; ++i) {
		col::IContact contact = w.contact;
		contact.m_Position.FromPosition(base::SVector3D(float(i % 20) - 10.0f, 0.0f, float(i / 20) - 8.0f));
		CDecalMgr::SDecalDesc desc = {};
		desc.contact = &contact;
		desc.width = 1.0f;
		desc.height = 1.0f;
		desc.depth = 0.5f;  // the patch rolls by 0.2 around the contacts
		desc.priority = 1 + i % 3;
		decals.addDecal(&desc);
	}
	for (auto _ : state)
		decals.update(16);
	state.counters["decals"] = static_cast<double>(decals.GetDecals().size());
	state.counters["visible"] = decals.GetVisibleDecals();
	state.counters["triangles"] = decals.GetVisibleTriangles();
	CDecalMgr::deleteSingleton();
}
BENCHMARK(BM_DecalUpdate300);

}  // namespace

// The geometry's structure is to cost at most as much again as the work.
int main(int argc, char** argv)
{
	return benchratios::Main(argc, argv, "Decals: the build over the plain loop",
	                         {{"processor time: build / plain clip loop", "BM_DecalBuild", "BM_PlainClipLoop",
	                           benchratios::EValue::CpuTime, nullptr, 2.0, true}});
}
