// MCCollide beside dCollide on the same pairs: a sphere resting on a bumpy
// ground mesh (it touches several triangles) and a ray straight down onto it.
// The dCollide rows use a trimesh of their own, so that ODE keeps its own
// merging of sphere contacts there.
#include "OdeExtension/MCUniverse.h"
#include "bench/motioncore/BenchStats.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Times MCCollide against dCollide for a sphere and a downward ray tested against a 32 x 32 wavy
// trimesh. The mesh, the sphere and the ray are built once in a function-local static. Run makes
// one collide call per iteration and reports the mean contact count. The callback rows also set a
// contact callback on the MotionCore mesh. Each row's repetitions are summarized by their fastest
// time.
constexpr int kCells = 32;          // the ground is kCells x kCells quads
constexpr int kContacts = 16;

// Holds 33 x 33 = 1089 vertices and 32 x 32 x 2 = 2048 triangles. Heights stay within plus or
// minus 0.1.
struct SGround
{
	SGround()
	{
		GetMCUniverse();  // opens ODE for this thread
		for (int z = 0; z <= kCells; ++z)
			for (int x = 0; x <= kCells; ++x)
				vertices.push_back({static_cast<float>(x), 0.1f * std::sin(x * 1.3f) * std::cos(z * 0.7f),
				                    static_cast<float>(z)});
		for (int z = 0; z < kCells; ++z)
			for (int x = 0; x < kCells; ++x) {
				// a is a quad's near-left corner, b the one to its right, c the one a row further
				// on, and d diagonal from a.
				const uint32_t a = static_cast<uint32_t>(z * (kCells + 1) + x), b = a + 1,
				               c = a + kCells + 1, d = c + 1;
				indices.insert(indices.end(), {a, c, b, b, c, d});
			}
		data = dGeomTriMeshDataCreate();
		// Both strides are 12 bytes: one SVertex of three floats, and three uint32 indices per
		// triangle.
		dGeomTriMeshDataBuildNoAlloc(data, vertices.data(), 12, static_cast<int>(vertices.size()), indices.data(),
		                             static_cast<int>(indices.size()), 12);
		odeMesh = dCreateTriMesh(nullptr, data, nullptr, nullptr, nullptr);
		mcMesh = dCreateTriMesh(nullptr, data, nullptr, nullptr, nullptr);
		sphere = dCreateSphere(nullptr, 0.6);
		// With radius 0.6 at height 0.4, the sphere reaches down to -0.2, below every ground
		// height, so it always overlaps several triangles.
		dGeomSetPosition(sphere, 10.5, 0.4, 10.5);
		ray = dCreateRay(nullptr, 5);
		// The ray starts 2 units above the ground and is 5 long, so it always crosses the ground.
		dGeomRaySet(ray, 10.3, 2, 10.6, 0, -1, 0);
	}

	struct SVertex
	{
		float x, y, z;
	};
	std::vector<SVertex> vertices;
	std::vector<uint32_t> indices;
	dTriMeshDataID data = nullptr;
	dGeomID odeMesh = nullptr;
	dGeomID mcMesh = nullptr;
	dGeomID sphere = nullptr;
	dGeomID ray = nullptr;
};

SGround& Ground()
{
	static SGround ground;
	return ground;
}

// Returns 1 for every triangle, so a row using it measures the cost of calling the callback.
int KeepAll(dGeomID, dGeomID, int, dContactGeom*)
{
	return 1;
}

void Run(benchmark::State& state, dGeomID mesh, dGeomID other, bool extension, bool callback)
{
	// This is set on every run because the meshes are shared. Without the reset, a callback row
	// would leave its callback on for later rows.
	dGeomTriMeshSetContactCallback(Ground().mcMesh, callback ? &KeepAll : nullptr);
	dContactGeom contacts[kContacts];
	int total = 0;
	for (auto _ : state) {
		const int n = extension ? MCCollide(mesh, other, kContacts, contacts, sizeof(dContactGeom))
		                        : dCollide(mesh, other, kContacts, contacts, sizeof(dContactGeom));
		benchmark::DoNotOptimize(contacts);
		total += n;
	}
	// This is the mean number of contacts per collide call.
	state.counters["contacts"] = benchmark::Counter(static_cast<double>(total) / static_cast<double>(state.iterations()));
}

void BM_dCollide_Sphere(benchmark::State& state)
{
	Run(state, Ground().odeMesh, Ground().sphere, false, false);
}
void BM_MCCollide_Sphere(benchmark::State& state)
{
	Run(state, Ground().mcMesh, Ground().sphere, true, false);
}
void BM_MCCollide_SphereWithCallback(benchmark::State& state)
{
	Run(state, Ground().mcMesh, Ground().sphere, true, true);
}
void BM_dCollide_Ray(benchmark::State& state)
{
	Run(state, Ground().odeMesh, Ground().ray, false, false);
}
void BM_MCCollide_Ray(benchmark::State& state)
{
	Run(state, Ground().mcMesh, Ground().ray, true, false);
}
void BM_MCCollide_RayWithCallback(benchmark::State& state)
{
	Run(state, Ground().mcMesh, Ground().ray, true, true);
}

}  // namespace

BENCHMARK(BM_dCollide_Sphere)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_MCCollide_Sphere)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_MCCollide_SphereWithCallback)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_dCollide_Ray)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_MCCollide_Ray)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_MCCollide_RayWithCallback)->ComputeStatistics("min", Fastest);
