// The skinned mesh pool: meshes by model and name in their order, unknown
// models, and shared level-of-detail arrays freed and counted once.
#include "render/scene/GrannyMeshPool.h"

#include "base/Environment.h"
#include "base/tests/AssertWatch.h"
#include "render/scene/GrannyMesh.h"
#include "render/scene/tests/GrannyTestUtil.h"

#include <gtest/gtest.h>

namespace {

// A descriptor of n vertices and 3n indices at level 0; levels 1 and 2
// share level 0's arrays unless ownLevel1 gives level 1 arrays of its own
// (which level 2 then shares).
SGrannyMeshDesc* Desc(int n, bool ownLevel1 = false)
{
	auto* d = new SGrannyMeshDesc();
	auto level = [](int count) {
		return SGrannyLODMesh{new SGrannySkinnedVertex[size_t(count)](), new uint16_t[size_t(count) * 3](), count,
		                      count * 3, 0};
	};
	d->lod[0] = level(n);
	d->boneMap[0].boneOffsets = new uint8_t[1]();
	d->lod[1] = ownLevel1 ? level(n / 2) : d->lod[0];
	d->boneMap[1] = d->boneMap[0];
	if (ownLevel1)
		d->boneMap[1].boneOffsets = new uint8_t[1]();
	d->lod[2] = d->lod[1];
	d->boneMap[2] = d->boneMap[1];
	return d;
}

}  // namespace

TEST(GrannyMeshPool, MeshesByModelAndNameInTheirOrder)
{
	CGrannyMeshPool pool;
	SGrannyMeshDesc* b = Desc(3);
	SGrannyMeshDesc* a = Desc(3);
	pool.AddModel("Soldier");
	pool.AddMesh("Soldier", "B", b);
	pool.AddMesh("Soldier", "A", a);
	pool.AddMesh("Nobody", "C", nullptr);  // dropped
	EXPECT_EQ(pool.GetMeshCount("SOLDIER"), 2);
	EXPECT_EQ(pool.GetMeshByIndex("Soldier", 0), b);
	EXPECT_EQ(pool.GetMeshByIndex("Soldier", 1), a);
	EXPECT_EQ(pool.GetMeshByIndex("Soldier", 2), nullptr);
	EXPECT_EQ(pool.GetMesh("soldier", "a"), a);
	EXPECT_EQ(pool.GetMesh("Soldier", "Z"), nullptr);
	EXPECT_EQ(pool.GetMeshCount("Nobody"), 0);
	CAssertWatch watch;
	EXPECT_EQ(pool.GetMesh("Nobody", "C"), nullptr);
	EXPECT_TRUE(watch.Saw("GrannyMeshPool: no meshes for model Nobody"));
	pool.AddModel("Empty");
	EXPECT_EQ(pool.GetMeshCount("Empty"), 0);
	// A second load registers anew; the first model's meshes stay owned.
	pool.AddModel("Soldier");
	pool.AddMesh("Soldier", "A", Desc(3));
	EXPECT_EQ(pool.GetMeshCount("Soldier"), 1);
	EXPECT_NE(pool.GetMesh("Soldier", "A"), a);
}

TEST(GrannyMeshPool, NamesThatDifferInCaseShareABucket)
{
	EXPECT_EQ(CEnvironment::BucketOf("Soldier"), CEnvironment::BucketOf("sOLDIER"));
}

TEST(GrannyMeshPool, SharedLevelArraysAreFreedAndCountedOnce)
{
	grannytest::CLogs logs;
	{
		CGrannyMeshPool pool;
		pool.AddModel("M");
		pool.AddMesh("M", "all shared", Desc(4));        // 4 vertices, 12 indices
		pool.AddMesh("M", "level 1 own", Desc(8, true));  // 8 + 4 vertices, 24 + 12 indices
		pool.AddMesh("M", "all shared", Desc(2));        // replaces: the first is freed too
	}
	EXPECT_TRUE(logs.Contains("~CGrannyMeshPool(): Poolstats: 18 vertices, 54 indices"));
}
