// The local physics tick and the analyser's queries allocate nothing once
// their first call has made what they keep.
#include "terrain/col/SceneObject.h"
#include "terrain/col/tests/GridScene.h"
#include "terrain/physics/LocationAnalyser.h"
#include "terrain/physics/tests/PhysicsFixtures.h"
#include "terrain/tests/Allocations.h"

#include <gtest/gtest.h>

using PhysicsAllocation = physicstest::TLocalPhysicsScene<CGridScene>;

TEST_F(PhysicsAllocation, TheTickAndTheQueriesAllocateNothingOnceWarm)
{
	OpenFlatMap(64, kGround);
	const gdb::PropertyId house = AddBox("house", 20, kGround + 1, 20, 1.5f, 1, 1.5f);
	// A sphere at rest on the ground beside the house, in a world of its own.
	CMCLocalSystem& system = *CMCLocalSystem::m_pSingleton;
	CMCLocalWorld* local = system.CreateMCLocalWorld("resting");
	ASSERT_NE(physicstest::AddSphere(*local, base::SVector3D(23, kGround + 0.3f, 20), 0.25f), nullptr);

	CLocationAnalyser& analyser = CLocationAnalyser::GetInstance();
	const SRingParameters ring = {0.0f, 6.2831855f, 12, 4.0f, {0, 0, 0}, 0};
	unsigned long now = 1000;
	auto ticks = [&]() {
		for (int i = 0; i < 8; ++i) {
			now += 31;
			system.PhysicsTick(now);  // an invalidation flush every few ticks
		}
	};
	auto round = [&]() {
		ticks();
		dContactGeom contact;
		bool found = false;
		analyser.QueryGroundHeight(base::SVector3D(20, kGround + 2.5f, 20), contact, found, nullptr, 0, nullptr, false);
		analyser.RingTest(base::SVector3D(24, kGround + 1, 20), base::SQuaternion(), ring, 0, false);
		analyser.RayTest(base::SVector3D(16, kGround + 1.1f, 20.2f), base::SVector3D(1, 0, 0), 6.0f, 1, false);
		float x, y, z;
		analyser.FindSpawnPosition(0.5f, 20, kGround, 17, &x, &y, &z);
	};
	for (int i = 0; i < 3; ++i)
		round();
	const uint32_t before = allocations::Count();
	for (int i = 0; i < 4; ++i)
		round();
	EXPECT_EQ(allocations::Count() - before, 0u);
	EXPECT_GE(analyser.GetRayResult(0)->count, 1);  // the queries did meet the house

	// The house's geometry changes every round: the tick takes its sphere
	// and hands it to the universe without allocating (the queries then
	// build the dropped meshes again, which is the physics library's cache).
	for (int i = 0; i < 4; ++i) {
		system.InvalidateCollisionGeometry(col::PeekSceneObject(house));
		const uint32_t atTick = allocations::Count();
		ticks();
		EXPECT_EQ(allocations::Count() - atTick, 0u) << i;
		EXPECT_TRUE(CMCLocalSystem::InvalidationSpheres().GetSpheres().empty()) << i;
		round();
	}
}
