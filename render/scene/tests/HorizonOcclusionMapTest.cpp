// The horizon occlusion map over a camera at the origin looking along +z:
// x' = x, y' = y, z' = z, w = z, on a screen of 200 x 100 pixels, so a point
// lands at column 100 + 100 x / z and row 50 - 50 y / z.
#include "render/scene/HorizonOcclusionMap.h"

#include "base/InstanceMill.h"
#include "effects/vector/VectorSystem.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// With the identity view and the projection set below, the screen centre is column 100, row 50.
constexpr int32_t kMapWidth = 200;
constexpr int32_t kMapHeight = 100;

class Horizon : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The view is the identity, so scene coordinates are camera coordinates.
		base::_SMatrix view{};
		view.m[0][0] = view.m[1][1] = view.m[2][2] = view.m[3][3] = 1.0f;
		base::_SMatrix projection{};
		projection.m[0][0] = projection.m[1][1] = projection.m[2][2] = 1.0f;
		projection.m[2][3] = 1.0f;  // w = z
		map.Clear(view, projection);
	}
	// The hill: a ridge at depth 20 over x -10..10 at height 0 (columns 50 to
	// 150, row 50).
	void AddHill() { ASSERT_TRUE(map.AddHorizonSegment({-10, 0, 20}, {10, 0, 20})); }

	// Every test starts from this map freshly cleared by SetUp.
	CHorizonOcclusionMap map{kMapWidth, kMapHeight};
};

base::CAxisBox AxisBox(base::SVector3D minimum, base::SVector3D maximum) { return {minimum, maximum}; }

TEST_F(Horizon, AfterClearEveryPointInFrontOnScreenIsVisibleAndPointsBehindAreNot)
{
	// The second Clear with the same matrices must drop the hill again.
	AddHill();
	base::_SMatrix view{}, projection{};
	view.m[0][0] = view.m[1][1] = view.m[2][2] = view.m[3][3] = 1.0f;
	projection.m[0][0] = projection.m[1][1] = projection.m[2][2] = projection.m[2][3] = 1.0f;
	map.Clear(view, projection);
	// A fixed seed keeps the 500 points the same on every run.
	std::srand(7);
	for (int i = 0; i < 500; ++i) {
		// Depth runs from 0.5 to 300.4, and x and y from -z to 0.998 z, so x / z keeps each point
		// between column 0 and 199.8 on the screen.
		const float z = 0.5f + static_cast<float>(std::rand() % 3000) / 10.0f;
		const float x = (static_cast<float>(std::rand() % 1999) / 1000.0f - 1.0f) * z;
		const float y = (static_cast<float>(std::rand() % 1999) / 1000.0f - 1.0f) * z;
		ASSERT_TRUE(map.IsVertexVisible({x, y, z})) << x << " " << y << " " << z;
	}
	EXPECT_FALSE(map.IsVertexVisible({0, 0, -1}));
	EXPECT_FALSE(map.IsVertexVisible({0, 0, -20}));
	EXPECT_FALSE(map.IsVertexVisible({0, 0, 0}));  // w 0: not a pixel
	// Column 100 + 100 x (-30) / 10 = -200 is off the left edge.
	EXPECT_FALSE(map.IsVertexVisible({-30, 0, 10}));  // left of the screen
}

TEST_F(Horizon, PointsAndBoxesBehindTheHillAreCulled)
{
	AddHill();
	struct Row
	{
		const char* name;
		base::SVector3D point;
		bool visible;
	};
	// For example, (0, -1, 40) lands on column 100, row 50 + 50 / 40 = 51.25, below the ridge's
	// row 50 and deeper than 20, so it is hidden; (-15, -1, 25) lands on column 40, left of the
	// ridge's column 50.
	const Row points[] = {
	    {"below the ridge behind it", {0, -1, 40}, false},
	    {"above the ridge behind it", {0, 1, 40}, true},
	    {"below the ridge line but in front of it", {0, -1, 10}, true},
	    {"behind the hill beside its end", {-15, -1, 25}, true},
	    {"far behind, beyond the last layer", {0, -10, 400}, false},
	};
	for (const Row& row : points)
		EXPECT_EQ(map.IsVertexVisible(row.point), row.visible) << row.name;

	struct BoxRow
	{
		const char* name;
		base::CAxisBox box;
		bool visible;
		EOcclusion occlusion;
	};
	// The box left of the screen spans columns 100 - 100 x 100 / 20 = -400 and beyond, wholly off
	// the screen, so it counts as fully occluded as well as invisible.
	const BoxRow boxes[] = {
	    {"wholly behind and below the ridge", AxisBox({-1, -3, 38}, {1, -1, 42}), false, OCCLUSION_FULL},
	    {"its top above the ridge", AxisBox({-1, -1, 38}, {1, 1, 42}), true, OCCLUSION_PARTIAL},
	    {"reaching past the ridge's left end", AxisBox({-30, -3, 38}, {-10, -1, 42}), true, OCCLUSION_PARTIAL},
	    {"in front of the hill", AxisBox({-1, -3, 8}, {1, -1, 10}), true, OCCLUSION_NONE},
	    {"reaching behind the camera", AxisBox({-1, -1, -5}, {1, 1, 5}), true, OCCLUSION_NONE},
	    {"wholly left of the screen", AxisBox({-100, 0, 20}, {-90, 1, 21}), false, OCCLUSION_FULL},
	};
	for (const BoxRow& row : boxes) {
		SCOPED_TRACE(row.name);
		EXPECT_EQ(map.IsBoxVisible(row.box), row.visible);
		EXPECT_EQ(map.IsBoxOccluded(row.box), row.occlusion);
		// With the point above the ridge as its second argument, every box in these rows counts as
		// visible.
		EXPECT_EQ(map.IsBoxVisibleEx(row.box, {0, 1, 40}), true);
	}
}

TEST_F(Horizon, SegmentsBehindTheCameraOrTooFarAreRefusedAndNearOnesStayInRange)
{
	struct Row
	{
		const char* name;
		base::SVector3D a, b;
		bool added;
	};
	// Segments with an end at depth 0 or less are refused, as is one whose nearer end is deeper
	// than 150.
	const Row rows[] = {
	    {"behind the camera", {-10, 0, -5}, {10, 0, -1}, false},
	    {"crossing the camera plane", {-10, 0, -1}, {10, 0, 5}, false},
	    {"touching the camera plane", {-10, 0, 0}, {10, 0, 5}, false},
	    {"nearer end beyond 150", {-10, 0, 151}, {10, 0, 200}, false},
	    {"just in front of the camera plane", {-10, -5, 0.0001f}, {10, 5, 0.0001f}, true},
	    {"huge projections", {-1e30f, 1e30f, 0.001f}, {1e30f, -1e30f, 0.002f}, true},
	    {"wholly right of the screen", {100, 0, 20}, {120, 0, 20}, true},
	};
	for (const Row& row : rows)
		EXPECT_EQ(map.AddHorizonSegment(row.a, row.b), row.added) << row.name;
	// Even the huge projections of depth 0.0001 and 0.001 (10 / 0.0001 = 100000 columns from the
	// centre) leave layer 0's columns within the screen and its top row at -1 or below it.
	const CHorizonOcclusionMap::SLayer& nearest = map.GetLayer(0);
	EXPECT_FALSE(nearest.empty);
	EXPECT_GE(nearest.firstColumn, 0);
	EXPECT_LE(nearest.lastColumn, kMapWidth - 1);
	EXPECT_GE(nearest.topRow, -1);
	// All the accepted segments end up in layer 0, leaving the deeper layers empty.
	EXPECT_TRUE(map.GetLayer(1).empty);
	EXPECT_TRUE(map.GetLayer(9).empty);
}

TEST_F(Horizon, DrawDebugDrawsEachLayersRunsAsScreenLinesInTheLayersColour)
{
	// Layer 0 (depth 10): a run so high that its row is clamped to -1, drawn
	// at 0, and one at row 40 beside it; layer 1 (depth 20): the hill.
	ASSERT_TRUE(map.AddHorizonSegment({-5, 20, 10}, {0, 20, 10}));
	// This run spans columns 100 to 150 at row 45; its line starts at 101 because column 100
	// already belongs to the first run.
	ASSERT_TRUE(map.AddHorizonSegment({0, 1, 10}, {5, 1, 10}));
	AddHill();
	scenetest::SLinesOnAtTimeZero linesOn;
	C2DVectorSystem vectors;
	// DrawDebug finds the vector system through the instance mill; unregistering it afterwards
	// lets the last call check the case without one.
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, &vectors);
	map.DrawDebug();
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, nullptr);
	std::vector<std::string> lines;
	// Each live line is written as its two screen points, its colour and its mode, so the whole
	// drawing compares as one list.
	for (const SLineRecord& r : vectors.LiveLines()) {
		char text[96];
		snprintf(text, sizeof text, "%g %g - %g %g %08x %s", r.p1[0], r.p1[1], r.p2[0], r.p2[1], r.colour,
		         r.mode == 0 ? "screen" : "scene");
		lines.push_back(text);
	}
	const std::vector<std::string> expected = {
	    "50 0 - 100 0 ffff0000 screen",
	    "101 45 - 150 45 ffff0000 screen",
	    "50 50 - 150 50 ff00ff00 screen",
	};
	EXPECT_EQ(lines, expected);
	// The count is back to its starting value of 1 once the map has given its reference back.
	EXPECT_EQ(vectors.GetRefCnt(), 1);  // the map gave its reference back

	// Without a vector system nothing is drawn, and nothing breaks.
	map.DrawDebug();
}

}  // namespace
