// The collision grid's line query: stop conditions on a row of boxes behind
// a hill, the terrain first in each cell, the flag mask, ignored ids,
// CollisionWatch, excluded and uncounted materials, refused ends, the scene
// offset, and a line over the sample map.
#include "base/tests/AssertWatch.h"
#include "render/scene/Brell3D.h"
#include "terrain/col/tests/GridScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// A row of boxes (x 10, 20, 40, 50; 1 x 2 x 1 half extents, standing on the
// ground at z 8) and a ridge of height 6 from x 30 to 34 between them.
class GridLine : public CGridScene
{
protected:
	void SetUp() override
	{
		CGridScene::SetUp();
		SMapLayout layout;
		layout.width = layout.height = 64;
		layout.elevation = [](uint32_t x, uint32_t) { return uint16_t(x >= 30 && x <= 34 ? 600 : 0); };
		ASSERT_TRUE(OpenMap(layout));
		for (int i = 0; i < 4; ++i)
			boxes[i] = AddBox(("box" + std::to_string(i)).c_str(), kBoxX[i], 2.0, 8.0, 1.0f, 2.0f, 1.0f);
	}

	static constexpr double kBoxX[4] = {10.0, 20.0, 40.0, 50.0};
	gdb::PropertyId boxes[4] = {};
	const base::CWorldCoordinate from = At(2.0, 3.0, 8.0), to = At(60.0, 3.0, 8.0);
};

}  // namespace

TEST_F(GridLine, StopConditionsOnARowOfBoxesBehindAHill)
{
	const gdb::PropertyId* b = boxes;
	struct SRow
	{
		col::EStopCondition stop;
		std::vector<gdb::PropertyId> ids;  // 0 the terrain
		std::vector<double> x;             // of each hit
	};
	const SRow rows[] = {
	    // Everything, nearest first: the ridge going up and coming down.
	    {-1, {b[0], b[1], 0, 0, b[2], b[3]}, {9.0, 19.0, 29.5, 34.5, 39.0, 49.0}},
	    {-5, {b[0], b[1], 0, 0, b[2], b[3]}, {9.0, 19.0, 29.5, 34.5, 39.0, 49.0}},
	    // The first hit.
	    {0, {b[0]}, {9.0}},
	    // Two counted hits, then nothing beyond the terrain: the ridge's far
	    // side is in the next cell, which the terrain is tested in first.
	    {2, {b[0], b[1], 0, 0}, {9.0, 19.0, 29.5, 34.5}},
	    // One: once it is known, what lies beyond it is not tested.
	    {1, {b[0], 0}, {9.0, 29.5}},
	};
	for (const SRow& row : rows) {
		int result = -1;
		const std::vector<SHit> hits = Line(from, to, row.stop, 0, {}, 0, 0, &result);
		EXPECT_EQ(result, 1);
		EXPECT_EQ(Ids(hits), row.ids) << row.stop;
		for (size_t i = 0; i < hits.size() && i < row.x.size(); ++i)
			EXPECT_NEAR(hits[i].x, row.x[i], 1e-3) << row.stop << " " << i;
	}
	// The same line backwards, stopping at the first hit.
	EXPECT_EQ(Ids(Line(to, from, 0)), std::vector<gdb::PropertyId>{b[3]});
}

TEST_F(GridLine, TheTerrainComesFirstInItsCell)
{
	// A box standing in front of the ridge in the same cell: with stop 0 the
	// terrain of the cell is tested before the box.
	const gdb::PropertyId front = AddBox("front", 27.0, 2.0, 8.0, 1.0f, 2.0f, 1.0f);
	EXPECT_EQ(Ids(Line(At(22.0, 3.0, 8.0), At(33.0, 3.0, 8.0), 0)), std::vector<gdb::PropertyId>{0});
	EXPECT_EQ(Ids(Line(At(22.0, 3.0, 8.0), At(33.0, 3.0, 8.0), 1)), (std::vector<gdb::PropertyId>{front, 0}));
}

TEST_F(GridLine, FlagMaskIgnoredIdsAndCollisionWatch)
{
	const gdb::PropertyId* b = boxes;
	Write(b[1], [](gdb::T_SGP3DOBJECT& r) { r.flags = 0x104; });  // low byte 0x04
	struct SRow
	{
		const char* what;
		unsigned char flags;
		std::vector<long> ignore;
		int32_t watch;
		std::vector<gdb::PropertyId> ids;
	};
	const SRow rows[] = {
	    {"no terrain", col::kGridFlagNoTerrain, {}, 0, {b[0], b[1], b[2], b[3]}},
	    {"flag shared", 0x04, {}, 0, {b[0], 0, 0, b[2], b[3]}},
	    {"high byte not", 0x01, {}, 0, {b[0], b[1], 0, 0, b[2], b[3]}},
	    {"ignored", 0, {long(b[0]), long(b[3])}, 0, {b[1], 0, 0, b[2]}},
	    {"watch", 0, {}, b[2], {0, 0, b[2]}},
	    {"watch, no terrain", col::kGridFlagNoTerrain, {}, b[2], {b[2]}},
	};
	for (const SRow& row : rows) {
		config.CollisionWatch = row.watch;
		EXPECT_EQ(Ids(Line(from, to, -1, row.flags, row.ignore)), row.ids) << row.what;
	}
	config.CollisionWatch = 0;
}

TEST_F(GridLine, ExcludedAndUncountedMaterials)
{
	const gdb::PropertyId* b = boxes;
	const unsigned long concrete = 1ul << col::MATERIAL_CONCRETE;
	// Box 1 is of wood.
	grid->RemoveSGPObject(b[1]);
	coltest::Behaviours()[b[1]].material = col::MATERIAL_WOOD;
	grid->AddSGPObject(b[1]);
	// Excluded: the contact is dropped.
	EXPECT_EQ(Ids(Line(from, to, -1, col::kGridFlagNoTerrain, {}, concrete)), std::vector<gdb::PropertyId>{b[1]});
	// Uncounted: concrete hits do not count towards the stop condition, so
	// the query goes on to the second wooden hit it would need.
	const unsigned long wood = 1ul << col::MATERIAL_WOOD;
	EXPECT_EQ(Ids(Line(from, to, 1, col::kGridFlagNoTerrain, {}, 0, 0)), std::vector<gdb::PropertyId>{b[0]});
	EXPECT_EQ(Ids(Line(from, to, 1, col::kGridFlagNoTerrain, {}, 0, concrete)),
	          (std::vector<gdb::PropertyId>{b[0], b[1]}));
	EXPECT_EQ(Ids(Line(from, to, 1, col::kGridFlagNoTerrain, {}, 0, concrete | wood)),
	          (std::vector<gdb::PropertyId>{b[0], b[1], b[2], b[3]}));
}

TEST_F(GridLine, NegativeEndsAreRefusedAndLeaveTheListAlone)
{
	struct SRow
	{
		base::CWorldCoordinate from, to;
		const char* report;
	};
	const SRow rows[] = {
	    {At(-1.0, 3.0, 8.0), to, "CCollisionGrid::GridLine() Grid line test from invalid World Position -1.000000 3.000000 8.000000!"},
	    {from, At(60.0, 3.0, -0.5), "CCollisionGrid::GridLine() Grid line test to invalid World Position 60.000000 3.000000 -0.500000!"},
	};
	for (const SRow& row : rows) {
		col::CCollisionList list;
		CAssertWatch watch;
		EXPECT_EQ(grid->GridLine(list, row.from, row.to, col::GRIDLINE_MODE_0, col::COLLISION_LOD_POLYGON, -1, 0,
		                         nullptr, 0, 0, 0),
		          0);
		EXPECT_EQ(list.GetNumOf(), 0);
		EXPECT_EQ(watch.Texts(), std::vector<std::string>{row.report});
	}
	// A line longer than the walks go is refused.
	CAssertWatch watch;
	base::CWorldCoordinate far = from;
	far.x += (col::kMaxLineWalkUnits + 1) << base::kWorldFractionBits;
	int result = -1;
	EXPECT_TRUE(Line(from, far, -1, 0, {}, 0, 0, &result).empty());
	EXPECT_EQ(result, 0);
	EXPECT_TRUE(watch.Contains("refused: longer than 1048576."));
	// A negative y is a position like any other.
	EXPECT_EQ(Ids(Line(At(2.0, -3.0, 8.0), At(12.0, 3.0, 8.0), 0)), std::vector<gdb::PropertyId>{0});
}

TEST_F(GridLine, ModesAndLevelsOfDetail)
{
	// Collision type 7 is never hit; in mode 2 a type 2 box counts as hit by
	// its sphere alone, nearer than its faces.
	grid->RemoveSGPObject(boxes[0]);
	Place(boxes[0], 10.0, 2.0, 8.0, 1.0f, 2.0f, 1.0f, 7);
	grid->AddSGPObject(boxes[0]);
	grid->RemoveSGPObject(boxes[1]);
	Place(boxes[1], 20.0, 2.0, 8.0, 1.0f, 2.0f, 1.0f, 2);
	grid->AddSGPObject(boxes[1]);
	std::vector<SHit> hits = Line(from, to, 0, col::kGridFlagNoTerrain, {}, 0, 0, nullptr, col::GRIDLINE_MODE_SPLASH);
	ASSERT_EQ(Ids(hits), std::vector<gdb::PropertyId>{boxes[1]});
	EXPECT_NEAR(hits[0].x, 20.0 - std::sqrt(6.0 - 1.0), 1e-3);  // the sphere of radius sqrt(6) at height 1 below
	hits = Line(from, to, 0, col::kGridFlagNoTerrain, {}, 0, 0, nullptr, col::GRIDLINE_MODE_0);
	ASSERT_EQ(Ids(hits), std::vector<gdb::PropertyId>{boxes[1]});
	EXPECT_NEAR(hits[0].x, 19.0, 1e-3);
	// Level of detail 0: the spheres only, and the terrain is never tested.
	// Box 3's sphere lies in two cells: each cell's part of the line meets it.
	EXPECT_EQ(Ids(Line(from, to, -1, 0, {}, 0, 0, nullptr, col::GRIDLINE_MODE_0, 0)),
	          (std::vector<gdb::PropertyId>{boxes[1], boxes[2], boxes[3], boxes[3]}));
}

TEST_F(GridLine, TheSceneOffsetChangesNoHit)
{
	const std::vector<SHit> before = Line(from, to);
	int32_t masks[4];
	for (int i = 0; i < 4; ++i)
		masks[i] = col::ICollisionObject::FromHandle(col::PeekSceneObject(boxes[i])->ICollisionObjectPtr)->m_iGridMask;
	const bool made = IBrell3D::m_pSingleton == nullptr;
	if (made)
		IBrell3D::CreateSingleton();
	ASSERT_NE(IBrell3D::m_pSingleton, nullptr);
	const base::SVector3D saved = IBrell3D::m_pSingleton->m_vSceneOffset;
	IBrell3D::m_pSingleton->m_vSceneOffset = base::SVector3D(1000.0f, 0.0f, 1000.0f);
	// The records' spheres are kept relative to the offset.
	for (int i = 0; i < 4; ++i) {
		Place(boxes[i], kBoxX[i], 2.0, 8.0, 1.0f, 2.0f, 1.0f);
		grid->UpdateSGPObject(boxes[i]);
	}
	const std::vector<SHit> after = Line(from, to);
	IBrell3D::m_pSingleton->m_vSceneOffset = saved;
	if (made)
		IBrell3D::DeleteSingleton();
	ASSERT_EQ(Ids(after), Ids(before));
	for (size_t i = 0; i < after.size(); ++i) {
		EXPECT_DOUBLE_EQ(after[i].x, before[i].x) << i;
		EXPECT_DOUBLE_EQ(after[i].y, before[i].y) << i;
	}
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(col::ICollisionObject::FromHandle(col::PeekSceneObject(boxes[i])->ICollisionObjectPtr)->m_iGridMask,
		          masks[i]);
}

TEST_F(GridLine, AnExhaustedPoolIsReported)
{
	col::CCollisionList::SetContactLimit(0);
	CAssertWatch watch;
	int result = -1;
	EXPECT_TRUE(Line(from, to, -1, 0, {}, 0, 0, &result).empty());
	col::CCollisionList::SetContactLimit(-1);
	EXPECT_EQ(result, 0);
	EXPECT_TRUE(watch.Saw("Collision detected, but no contact created"));
}

// A line over the sample map hits its ground.
using GridLineSampleMap = CGridScene;

TEST_F(GridLineSampleMap, ALineOverTheSampleMapHitsItsGround)
{
	const char* source = std::getenv("KQ_SOURCE_DIR");
	ASSERT_NE(source, nullptr);
	std::ifstream in(std::string(source) + "/content/maps/hill.hmap", std::ios::binary);
	ASSERT_TRUE(in.good());
	const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	WriteMap("hill", bytes);
	ASSERT_TRUE(m_pService->openMap("hill"));
	const uint32_t w = m_pService->getMapWidth(), h = m_pService->getMapHeight();
	const base::SVector3D zero(0.0f, 0.0f, 0.0f);
	for (const double f : {0.25, 0.5, 0.75}) {
		const double x = w * f + 0.3, z = h * (1.0 - f) + 0.6;
		const float ground = m_pService->getInterpolatedTerrainHeightAt(zero, base::SVector3D(float(x), 0.0f, float(z)),
		                                                                nullptr);
		const std::vector<SHit> hits = Line(At(x - 3.0, ground + 50.0, z), At(x + 3.0, ground - 50.0, z), 0);
		// The nearest is the ground (the map's water, lower, is listed behind).
		ASSERT_GE(hits.size(), 1u) << f;
		EXPECT_EQ(hits[0].sgpId, 0);
		EXPECT_NEAR(hits[0].x, x, 3.0) << f;
		const float there = m_pService->getInterpolatedTerrainHeightAt(
		    zero, base::SVector3D(float(hits[0].x), 0.0f, float(hits[0].z)), nullptr);
		EXPECT_NEAR(hits[0].y, there, 1e-2) << f;
	}
}
