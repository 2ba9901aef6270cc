// Filling and walking a collision mesh, resolving against it and looking up
// the terrain cache allocate nothing once the buffers exist.
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionResolver.h"
#include "terrain/col/tests/GridScene.h"
#include "terrain/tem/TerrainCache.h"
#include "terrain/tem/tests/TerrainFakes.h"
#include "terrain/tests/Allocations.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Reads the process-wide allocation counter, so each test measures only the difference between two
// reads.
uint32_t Allocations() { return allocations::Count(); }

// Each of the 16 parts is a unit square in the plane x = part, split into two triangles, so one
// fill holds 32 triangles. Reset comes first so every round reuses the same buffers, and the
// object type cycles through 0 to 7.
void Fill(col::CCollisionMesh& mesh)
{
	mesh.Reset();
	for (int part = 0; part < 16; ++part) {
		mesh.BeginSequence();
		for (int v = 0; v < 4; ++v)
			mesh.AddVertex(float(part), float(v & 1), float(v >> 1));
		mesh.AddTriangle(0, 1, 2, static_cast<col::ECollisionObjectType>(part & 7));
		mesh.AddTriangle(1, 3, 2, static_cast<col::ECollisionObjectType>(part & 7));
		mesh.EndSequence("part", col::MATERIAL_CONCRETE);
	}
}

}  // namespace

TEST(Allocation, TheCounterSeesOperatorNewAndEngineBlocks)
{
	const uint32_t before = Allocations();
	void* object = ::operator new(24);
	void* block = memory::MemMemory.Alloc(24);
	// One plain operator new and one engine block must both be counted.
	EXPECT_EQ(Allocations() - before, 2u);
	memory::MemMemory.Free(block);
	::operator delete(object);
}

TEST(Allocation, MeshFillAndWalkAllocateNothing)
{
	col::CCollisionMesh mesh;
	mesh.AllocBuffer(256, 1024);
	col::ICollisionResolver* resolver = col::ICollisionResolver::Instance();
	ASSERT_NE(resolver, nullptr);
	// The first read is discarded, and the baseline comes from the second.
	Allocations();
	const uint32_t before = Allocations();
	int triangles = 0;
	// After warm-up, every round must reuse the buffers sized by AllocBuffer. The iterator sees 32
	// triangles per round.
	for (int round = 0; round < 3; ++round) {
		Fill(mesh);
		for (col::CCollisionMeshIterator it(mesh); !it.IsAtEnd(); it.Next())
			++triangles;
		base::SVector3D point, result;
		// The hit points are not checked, since only the absence of allocations matters here.
		resolver->FindNearestIntersection(base::SVector3D(5.5f, 0.2f, -1.0f), base::SVector3D(5.5f, 0.2f, 2.0f), mesh,
		                                  point);
		// The sphere travels along x from -1 to 20 and crosses the planes of all 16 parts.
		resolver->ResolveSphereMovement(base::SVector3D(-1.0f, 0.5f, 0.5f), base::SVector3D(20.0f, 0.5f, 0.5f), 0.25f,
		                                mesh, result);
	}
	EXPECT_EQ(Allocations() - before, 0u);
	EXPECT_EQ(triangles, 3 * 32);
	col::ICollisionResolver::Release();
	mesh.ReleaseBuffer();
}

TEST(Allocation, CacheAddsAndLookUpsAllocateNothing)
{
	const tem::CTerrainCache::SSettingsPair pairs[7] = {{2, 6}, {2, 5}, {2, 4}, {2, 3}, {2, 3}, {2, 3}, {2, 3}};
	tem::CTerrainCache* cache = new tem::CTerrainCache();
	cache->Initialize(pairs, 0, 6);
	std::vector<std::unique_ptr<CFakeTerrainInfo>> pieces;
	// The pieces tile an 8 by 8 grid in 4096-unit steps, the size of a level-0 piece. For example,
	// i = 9 sits at (4096, 4096).
	for (uint32_t i = 0; i < 64; ++i)
		pieces.push_back(std::make_unique<CFakeTerrainInfo>((i % 8) << 12, (i / 8) << 12, 0));
	Allocations();
	const uint32_t before = Allocations();
	// Insertion is measured too, so adding to an initialized cache must not allocate.
	for (uint32_t i = 0; i < 64; ++i)
		cache->AddTerrainInfo((i % 8) << 12, (i / 8) << 12, 0, pieces[i].get());
	uint32_t found = 0;
	for (int round = 0; round < 300; ++round)
		for (uint32_t i = 0; i < 64; ++i)
			found += cache->FindTerrainInfo((i % 8) << 12, (i / 8) << 12, 0) != nullptr;
	// x = 1048576 lies beyond the 32768-unit grid, so this lookup adds 0, and found must equal
	// exactly the 19200 hits.
	found += cache->FindElement(1u << 20, 0, 0) != nullptr;  // a miss
	EXPECT_EQ(Allocations() - before, 0u);
	EXPECT_EQ(found, 300u * 64);
	cache->Release();
}

using AllocationGrid = CGridScene;

TEST_F(AllocationGrid, LineQueriesAllocateNothing)
{
#if HEAPWARDEN_PASSTHROUGH
	GTEST_SKIP() << "sanitizer builds take every pool record from malloc";
#endif
	SMapLayout layout;
	layout.width = layout.height = 64;
	// Heights run from 300 to 500 in steps of 20, because the modulo gives 0 to 10.
	layout.elevation = [](uint32_t x, uint32_t z) { return uint16_t(300 + 20 * ((x * 7 + z * 3) % 11)); };
	ASSERT_TRUE(OpenMap(layout));
	// The six boxes sit at x = 8 to 53 in steps of 9, and their z cycles through 20, 23 and 26.
	for (int i = 0; i < 6; ++i)
		AddBox(("box" + std::to_string(i)).c_str(), 8.0 + 9.0 * i, 4.0, 20.0 + 3.0 * (i % 3), 1.5f, 3.0f, 1.5f);
	const struct
	{
		base::CWorldCoordinate from, to;
	} lines[] = {
	    {At(2.5, 9.0, 21.0), At(60.5, 1.0, 23.0)},
	    {At(30.5, 20.0, 2.0), At(31.5, 0.0, 60.0)},
	    {At(5.0, 6.0, 5.0), At(58.0, 6.0, 58.0)},
	};
	// A list made before each query (its own array is the caller's); the
	// first round fills the terrain cache and the pool.
	auto run = [&](col::EStopCondition stop) {
		uint32_t allocations = 0;
		for (const auto& line : lines) {
			// The list is built before the baseline read, so only GridLine's own allocations are
			// summed.
			col::CCollisionList list;
			const uint32_t before = Allocations();
			grid->GridLine(list, line.from, line.to, col::GRIDLINE_MODE_0, col::COLLISION_LOD_POLYGON, stop, 0, nullptr,
			               0, 0, 0);
			allocations += Allocations() - before;
		}
		return allocations;
	};
	// These two warm-up runs fill the terrain cache and the pool for both stop conditions, and
	// their totals are ignored.
	run(col::STOP_COLLECT_ALL);
	run(col::STOP_FIRST_HIT);
	EXPECT_EQ(run(col::STOP_COLLECT_ALL), 0u);
	EXPECT_EQ(run(col::STOP_FIRST_HIT), 0u);
	EXPECT_EQ(run(1), 0u);
}
