// The shapes, the text operations and the physics library's debug output as
// the line records they make.
#include "base/tests/AssertWatch.h"
#include "effects/vector/tests/VectorSystemFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using vectortest::VectorSystemTest;

namespace {

// The live lines as "x y z > x y z colour", screen lines as "x y > x y colour".
std::vector<std::string> Lines(const C2DVectorSystem& vectors)
{
	// %g prints whole numbers without a fraction, so the expected strings also show whether the
	// records hold whole pixels.
	std::vector<std::string> out;
	for (const SLineRecord& r : vectors.LiveLines()) {
		char text[160];
		// A nonzero mode is a scene line and prints three coordinates; a screen line prints only x
		// and y.
		if (r.mode)
			snprintf(text, sizeof text, "%g %g %g > %g %g %g %08x", r.p1[0], r.p1[1], r.p1[2], r.p2[0], r.p2[1],
			         r.p2[2], r.colour);
		else
			snprintf(text, sizeof text, "%g %g > %g %g %08x", r.p1[0], r.p1[1], r.p2[0], r.p2[1], r.colour);
		out.push_back(text);
	}
	return out;
}

// Each call becomes one formatted string, so a test can check the order of the calls and their
// arguments.
class CFakeTextLayer : public IVectorTextLayer
{
public:
	void AddTextPosition(int x, int y, const char* text, uint32_t colour) override
	{
		Add("at %d %d %s %08x", x, y, text, colour);
	}
	void AddTextCenterPosition(int x, int y, const char* text, uint32_t colour) override
	{
		Add("centred %d %d %s %08x", x, y, text, colour);
	}
	void AddTextPosition(const base::SVector3D& p, const char* text, uint32_t colour) override
	{
		Add("scene %g %g %g %s %08x", p.x, p.y, p.z, text, colour);
	}
	std::vector<std::string> texts;

private:
	// The text is cut at 159 characters by snprintf.
	template <class... A>
	void Add(const char* format, A... args)
	{
		char text[160];
		snprintf(text, sizeof text, format, args...);
		texts.push_back(text);
	}
};

}  // namespace

TEST_F(VectorSystemTest, AnOctantCircleOfOneSegmentIsAnOctagon)
{
	vectors->DrawCircle(base::tagPOINT2DI{100, 50}, 10, 0xFFFFFFFF, 1);
	// One segment per eighth gives eight lines, each from a point on an axis to a point at 45
	// degrees. With radius 10 that point is 7.07 off both axes, held as 7, so (110, 50) runs to
	// (107, 57) and (107, 43).
	EXPECT_EQ(Lines(*vectors), (std::vector<std::string>{
	                               "110 50 > 107 57 ffffffff", "110 50 > 107 43 ffffffff", "100 60 > 107 57 ffffffff",
	                               "100 60 > 93 57 ffffffff", "90 50 > 93 57 ffffffff", "90 50 > 93 43 ffffffff",
	                               "100 40 > 107 43 ffffffff", "100 40 > 93 43 ffffffff"}));
	vectors->DeleteAllLines();
	// A segment count of 0 or below draws nothing.
	vectors->DrawCircle(base::tagPOINT2DI{100, 50}, 10, 0xFFFFFFFF, 0);
	vectors->DrawCircle(base::tagPOINT2DI{100, 50}, 10, 0xFFFFFFFF, -3);
	EXPECT_EQ(vectors->LinesInUse(), 0);
	// The count is clamped to kMaxSegments per eighth, so at most 8 * 1024 lines are made.
	vectors->DrawCircle(base::tagPOINT2DI{100, 50}, 10, 0xFFFFFFFF, 1 << 30);  // clamped
	EXPECT_LE(vectors->LinesInUse(), 8 * kMaxSegments);
	EXPECT_GE(vectors->LinesInUse(), 8 * (kMaxSegments - 1));  // the running sum may miss the last
}

TEST_F(VectorSystemTest, ArcsNeedOneSegmentAndRunCounterClockwise)
{
	CAssertWatch watch;
	// Zero segments is reported and makes no line.
	vectors->DrawCircularArc(base::tagPOINT2DI{0, 0}, 10, 0.0, 1.0, 0xFFFFFFFF, 0);
	EXPECT_EQ(watch.Last(), "C2DVectorSystem::DrawCircularArc(): must plot with at least 1 segment");
	EXPECT_EQ(vectors->LinesInUse(), 0);
	// A quarter arc of two segments ends at 0, 45 and 90 degrees. With y down, counter-clockwise
	// runs upward, from (60, 50) through (57, 43) to (50, 40).
	vectors->DrawCircularArc(base::tagPOINT2DI{50, 50}, 10, 0.0, M_PI / 2, 0xFFFFFFFF, 2);
	EXPECT_EQ(Lines(*vectors), (std::vector<std::string>{"60 50 > 57 43 ffffffff", "57 43 > 50 40 ffffffff"}));
}

TEST_F(VectorSystemTest, SpheresBoxesAndTrianglesInTheirEdgeOrder)
{
	// Eight segments give 24 lines.
	vectors->RenderSphere(Mgc::Sphere{Mgc::Vector3(0, 0, 0), 1.0f}, 8, 0xFF0000FF, 0);
	EXPECT_EQ(vectors->LinesInUse(), 24);
	vectors->DeleteAllLines();

	const Mgc::Box3 box = {Mgc::Vector3(0, 0, 0), {Mgc::Vector3(1, 0, 0), Mgc::Vector3(0, 1, 0), Mgc::Vector3(0, 0, 1)},
	                       {1.0f, 2.0f, 3.0f}};
	vectors->RenderOBB(box, 0xFFFFFFFF, 0);
	const std::vector<std::string> lines = Lines(*vectors);
	ASSERT_EQ(lines.size(), 12u);
	// The box's half sizes are 1, 2 and 3 along the axes, so corner 0 is the centre minus all
	// three: (-1, -2, -3).
	EXPECT_EQ(lines[0], "-1 -2 -3 > 1 -2 -3 ffffffff");   // 0-1
	EXPECT_EQ(lines[3], "-1 2 -3 > -1 -2 -3 ffffffff");   // 3-0
	EXPECT_EQ(lines[4], "-1 -2 3 > 1 -2 3 ffffffff");     // 4-5
	EXPECT_EQ(lines[10], "1 2 -3 > 1 2 3 ffffffff");      // 2-6
	vectors->DeleteAllLines();

	const Mgc::Triangle3 t = {Mgc::Vector3(1, 1, 1), Mgc::Vector3(1, 0, 0), Mgc::Vector3(0, 1, 0)};
	// The second and third points of the triangle are offsets from the first: (1, 1, 1) + (1, 0,
	// 0) = (2, 1, 1). The lines are first to second, first to third, and third to second.
	vectors->DrawTriangle(t, 0xFF00FF00, 0);
	EXPECT_EQ(Lines(*vectors), (std::vector<std::string>{"1 1 1 > 2 1 1 ff00ff00", "1 1 1 > 1 2 1 ff00ff00",
	                                                     "1 2 1 > 2 1 1 ff00ff00"}));
}

TEST_F(VectorSystemTest, AxesAndPointMarkers)
{
	base::_SMatrix m = {};
	m.m[0][1] = 1.0f;  // x turned onto y
	m.m[1][0] = -1.0f;
	m.m[2][2] = 1.0f;
	m.m[3][0] = 5.0f;  // the position lies in the fourth row
	m.m[3][1] = 6.0f;
	m.m[3][2] = 7.0f;
	m.m[3][3] = 1.0f;
	// Rows 0, 1 and 2 are the axes, drawn red, green and blue from the fourth row's position. Row
	// 0 is (0, 1, 0), so 2 units of x run from (5, 6, 7) to (5, 8, 7).
	vectors->DrawAxis(m, 2.0f, 0);
	EXPECT_EQ(Lines(*vectors), (std::vector<std::string>{"5 6 7 > 5 8 7 ffff0000", "5 6 7 > 3 6 7 ff00ff00",
	                                                     "5 6 7 > 5 6 9 ff0000ff"}));
	vectors->DeleteAllLines();

	// With a matrix, the point gets its rows as axes of length size from the given position, not
	// from the matrix's fourth row.
	vectors->MarkPoint(base::SVector3D(1, 2, 3), 0.5f, &m, 0xFF123456, 0);  // the colour is not used
	EXPECT_EQ(Lines(*vectors), (std::vector<std::string>{"1 2 3 > 1 2.5 3 ffff0000", "1 2 3 > 0.5 2 3 ff00ff00",
	                                                     "1 2 3 > 1 2 3.5 ff0000ff"}));
	vectors->DeleteAllLines();
	// Without a matrix there are three lines in the given colour along x, y and z, each reaching
	// size on both sides of the point.
	vectors->MarkPoint(base::SVector3D(1, 2, 3), 0.5f, nullptr, 0xFF123456, 0);
	EXPECT_EQ(Lines(*vectors), (std::vector<std::string>{"0.5 2 3 > 1.5 2 3 ff123456", "1 1.5 3 > 1 2.5 3 ff123456",
	                                                     "1 2 2.5 > 1 2 3.5 ff123456"}));
	vectors->DeleteAllLines();

	base::SQuaternion q;
	q.FromRotationAxis(base::SVector3D(0, 0, 1), static_cast<float>(M_PI / 2));
	vectors->DrawAxis(base::SVector3D(0, 0, 0), q, 1.0f, 0);
	const std::vector<SLineRecord> axes = vectors->LiveLines();
	ASSERT_EQ(axes.size(), 3u);
	EXPECT_NEAR(axes[0].p2[1], 1.0f, 1e-6f);  // x turned onto y
	EXPECT_NEAR(axes[1].p2[0], -1.0f, 1e-6f);
}

TEST_F(VectorSystemTest, SceneCirclesRectsAndScreenShapes)
{
	// Reverse turns the other way from +x: the first step of 45 degrees goes to z = -sqrt(2), and
	// after pi the last end is at x = -2.
	vectors->DrawCircle(base::SVector3D(0, 1, 0), 2.0f, 4, 0xFFFFFFFF, 0.0f, static_cast<float>(M_PI), true, 0);
	const std::vector<SLineRecord> arc = vectors->LiveLines();
	ASSERT_EQ(arc.size(), 4u);
	EXPECT_NEAR(arc[3].p2[0], -2.0f, 1e-5f);  // half way round, the other way
	EXPECT_NEAR(arc[0].p2[2], -std::sqrt(2.0f), 1e-5f);
	vectors->DeleteAllLines();

	// The rectangle's edges run top, right, bottom, left from (left, top). The triangle closes
	// back to its first point.
	vectors->Draw2DRect(base::tagRECT2D{1, 2, 3, 4}, 0xFFFFFFFF);
	vectors->DrawTriangle(base::tagPOINT2DI{0, 0}, base::tagPOINT2DI{5, 0}, base::tagPOINT2DI{0, 5}, 0xFFFFFFFF);
	EXPECT_EQ(Lines(*vectors), (std::vector<std::string>{"1 2 > 3 2 ffffffff", "3 2 > 3 4 ffffffff",
	                                                     "3 4 > 1 4 ffffffff", "1 4 > 1 2 ffffffff",
	                                                     "0 0 > 5 0 ffffffff", "5 0 > 0 5 ffffffff",
	                                                     "0 5 > 0 0 ffffffff"}));
}

TEST_F(VectorSystemTest, TerrainRectanglesWithoutTheTerrainSayWhy)
{
	const float r[4] = {0, 0, 1, 1};
	CAssertWatch watch;
	// The fixture has no terrain object, so the rectangle is reported and makes no line.
	vectors->DrawRect(r, 0xFFFFFFFF, 0);
	EXPECT_EQ(watch.Last(), "TerrainModifer not found.");
	EXPECT_EQ(vectors->LinesInUse(), 0);
}

TEST_F(VectorSystemTest, TextGoesToTheTextLayerOrIsDropped)
{
	// No layer is set yet, so this text is lost.
	vectors->AddTextPosition(1, 2, "dropped", 0xFFFFFFFF);
	CFakeTextLayer layer;
	vectors->SetTextLayer(&layer);
	vectors->AddTextPosition(1, 2, "a", 0xFFFFFFFF);
	vectors->AddTextCenterPosition(3, 4, "b", 0xFF00FF00);
	vectors->Add3DTextPosition(base::SVector3D(0, 0, 0.5f), "c", 0xFFFF0000, true);
	// The text at z -0.5 reaches the layer with no call, while the one at 0.5 is passed on
	// unchanged.
	vectors->Add3DTextPosition(base::SVector3D(0, 0, -0.5f), "behind", 0xFFFF0000, true);
	// The system keeps the pointer, so it is cleared before the local layer goes out of scope.
	vectors->SetTextLayer(nullptr);
	EXPECT_EQ(layer.texts, (std::vector<std::string>{"at 1 2 a ffffffff", "centred 3 4 b ff00ff00",
	                                                 "scene 0 0 0.5 c ffff0000"}));
}

TEST_F(VectorSystemTest, ThePhysicsDebugOutputBecomesSceneLines)
{
	IMCRenderer& physics = *vectors;
	const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
	EXPECT_TRUE(physics.DrawTriangle(a, b, c, 0xFF00FF00, nullptr));
	physics.MarkPoint(a, 1.0f, 0xFFFFFFFF);
	physics.DrawSphere(a, 1.0f, 0xFFFFFFFF, -1);
	physics.DrawTextLine("nothing", 0, 0);
	const std::vector<std::string> lines = Lines(*vectors);
	// 3 lines for the triangle, 3 for the marker and 24 for the sphere. The text line adds none.
	ASSERT_EQ(lines.size(), 3u + 3u + 24u);
	EXPECT_EQ(lines[0], "0 0 0 > 1 0 0 ff00ff00");
	EXPECT_EQ(lines[3], "-1 0 0 > 1 0 0 ffffffff");
	// Every line of the physics output lasts one Render.
	for (const SLineRecord& r : vectors->LiveLines())
		EXPECT_EQ(r.expiry, kExpiryNextRender);
}
