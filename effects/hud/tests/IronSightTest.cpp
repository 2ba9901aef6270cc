// The iron sight on the recording device: definitions and the coordinate
// mapping, colours, the zoom with its events and post-effects, clearing and
// re-reading; the overlay's mask fans, solid circles, lines, scales and
// digits; and the limits on what a definition may ask for.
#include "effects/hud/tests/HudTest.h"

#include "base/tests/AssertWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace hudtest;

namespace {

constexpr float kPi = 3.14159265f;

class IronSight : public CHudTest
{
};

// Builds one definition element: the name opens and closes it, the attributes sit in the opening
// tag after a space and the body goes between, so Def("a", "x='1'", "<B/>") gives "<a
// x='1'><B/></a>".
std::string Def(const char* name, const std::string& attributes, const std::string& body = "")
{
	return std::string("<") + name + " " + attributes + ">" + body + "</" + name + ">";
}

}  // namespace

// With "iQuadCoords" the mapping is a centred square of the display's height, otherwise the whole
// display; the x of a rectangle is its middle and the y its top, e.g. at 640 x 480 square: offset
// 80, 0.5 x 480 = 240 gives a middle of 320, and half of 0.1 x 480 = 48 gives left 296 and right
// 344.
TEST_F(IronSight, TheCoordinateMappingIsFixedAtEachLoad)
{
	LoadSights(Def("square", "iQuadCoords='1'", "<Reticle iNumRects='1'><Rect0 fX='0.5' fY='0.25' fWidth='0.1' fHeight='0.2'/></Reticle>") +
	           Def("plain", "iQuadCoords='0'", "<Reticle iNumRects='1'><Rect0 fX='0.5' fY='0.25' fWidth='0.1' fHeight='0.2'/></Reticle>"));
	// Each row is one display size, the definition loaded at it and the mapping and rectangle
	// corners expected afterwards.
	const struct
	{
		int width, height;
		const char* name;
		float offsetX, scaleX, scaleY;
		float left, top, right, bottom;  // of the rectangle
	} rows[] = {
	    {640, 480, "square", 80, 480, 480, 296, 120, 344, 216},
	    {640, 480, "plain", 0, 640, 480, 288, 120, 352, 216},
	    {801, 600, "square", 100, 600, 600, 370, 150, 430, 270},  // integer halves: 400 - 300
	    {1024, 768, "plain", 0, 1024, 768, 460.8f, 192, 563.2f, 345.6f},
	};
	// The same two definitions are reloaded after every display change, so each row shows the
	// mapping taken at that load; 1024 x 768 plain gives left 512 - 51.2 = 460.8.
	for (const auto& row : rows) {
		SetDisplay(row.width, row.height);
		ASSERT_TRUE(Sight().LoadDefinition(row.name));
		EXPECT_EQ(Sight().GetOffsetX(), row.offsetX) << row.name << " " << row.width;
		EXPECT_EQ(Sight().GetOffsetY(), 0.0f);
		EXPECT_EQ(Sight().GetScaleX(), row.scaleX);
		EXPECT_EQ(Sight().GetScaleY(), row.scaleY);
		ASSERT_EQ(Sight().Rects().size(), 1u);
		const SIronSightRect& r = Sight().Rects()[0];
		EXPECT_FLOAT_EQ(r.corners[0][0], row.left) << row.width;
		EXPECT_FLOAT_EQ(r.corners[0][1], row.top);
		EXPECT_FLOAT_EQ(r.corners[2][0], row.right);
		EXPECT_FLOAT_EQ(r.corners[2][1], row.bottom);
		EXPECT_TRUE(Sight().IsDefinition(row.name));
		// Definition names match regardless of case.
		EXPECT_TRUE(Sight().IsDefinition(row.name[0] == 's' ? "SQUARE" : "Plain"));
	}
	// The last row loaded "plain", so that is the current definition.
	EXPECT_STREQ(Sight().GetDefinitionName(), "plain");
	EXPECT_FALSE(Sight().LoadDefinition("missing"));
	EXPECT_STREQ(Sight().GetDefinitionName(), "plain");  // the previous one stays
}

TEST_F(IronSight, ColoursClampAndFallBackByKind)
{
	// The text gives red, green, blue and alpha in 0..1 and the result is ARGB with each channel
	// scaled by 255 and truncated, e.g. "0.5 0.25 1 0.5" gives alpha and red 127 (0x7F), green 63
	// (0x3F) and blue 0xFF.
	const struct
	{
		const char* text;
		uint32_t colour;
	} rows[] = {
	    {"1 0 0 1", 0xFFFF0000u},
	    {"0.5 0.25 1 0.5", 0x7F7F3FFFu},
	    {"2 -1 1 7", 0xFFFF00FFu},   // limited to 0..1
	    {"nan 1 1 1", 0xFF00FFFFu},  // NaN as 0
	    {"1 1", 0x00FFFF00u},         // the missing channels are 0
	    {"", 0x00000000u},
	    {nullptr, 0xFF000000u},
	};
	for (const auto& row : rows)
		EXPECT_EQ(CIronSight::ParseColour(row.text), row.colour) << (row.text ? row.text : "(none)");

	// Four zeros: opaque black on rectangles, lines and circles, 0 on a
	// mask, digits and a scale's bars (whose sub-bars take the bars' colour).
	const std::string zero = "sColor='0 0 0 0'";
	// The first definition gives every element kind a colour of four zeros, and the second gives
	// its scale no colour at all.
	CIronSight& s = Loaded(Def("test", "",
	                           "<Mask iSteps='2' fRadius='0.5' " + zero +
	                               "/><Reticle iNumRects='1' iNumLines='1' iNumCircles='1' iNumDigits='1' iNumScales='1'>"
	                               "<Rect0 " + zero + "/><Line0 " + zero + "/><Circle0 " + zero + "/><Digits0 " + zero +
	                               "/><Scale0 sBarColor='0 0 0 0'/></Reticle>") +
	                       Def("bare", "", "<Reticle iNumScales='1'><Scale0/></Reticle>"));
	EXPECT_EQ(s.Rects()[0].colour, 0xFF000000u);
	EXPECT_EQ(s.Lines()[0].colour, 0xFF000000u);
	EXPECT_EQ(s.Circles()[0].colour, 0xFF000000u);
	EXPECT_EQ(s.Digits()[0].colour, 0u);
	EXPECT_EQ(s.Scales()[0].barColour, 0u);
	EXPECT_EQ(s.GetMaskColour(), 0u);
	// A missing colour text is opaque black everywhere.
	ASSERT_TRUE(Sight().LoadDefinition("bare"));
	// t refers to the same sight as s, now holding "bare".
	CIronSight& t = Sight();
	EXPECT_EQ(t.Scales()[0].barColour, 0xFF000000u);
	EXPECT_EQ(t.Scales()[0].subBarColour, 0xFF000000u);
}

TEST_F(IronSight, ZoomInAndOutWithinTheRange)
{
	// From here on zoomEvents.names records each zoom event by name, in order.
	ListenToZoom();
	// Rotations are in degrees and come back in radians, so 90 gives pi / 2 and -45 gives -pi / 4.
	CIronSight& s = Loaded(Def("test", "", "<Zoom iMinFOV='10' iMaxFOV='40' iFOVStep='10' fRotateScale='0.5' iRotX='90' iRotY='-45'/>"));
	EXPECT_TRUE(s.HasZoom());
	EXPECT_FLOAT_EQ(s.GetRotateScale(), 0.5f);
	float x = 0, y = 0;
	s.GetRotation(&x, &y);
	EXPECT_FLOAT_EQ(x, kPi / 2);
	EXPECT_FLOAT_EQ(y, -kPi / 4);
	EXPECT_FALSE(s.IsZoomed());

	// Switching on goes to the maximum FOV of 40 at level 0; the zoom factor is the default FOV
	// over the current one, 50 / 40.
	s.SetZoom(true);
	EXPECT_EQ(sceneSide.current, 40.0f);
	EXPECT_TRUE(s.IsZoomed());
	EXPECT_TRUE(s.IsZoomActive());
	EXPECT_FLOAT_EQ(s.GetZoomFactor(), 50.0f / 40.0f);
	// Each step of 10 lowers the FOV and raises the level by one, down to the minimum of 10 at
	// level 3; a further ZoomIn stays there, and ZoomOut climbs back to 40 at level 0 and stays
	// there.
	const struct
	{
		bool in;
		float fov;
		int level;
	} steps[] = {{true, 30, 1}, {true, 20, 2}, {true, 10, 3}, {true, 10, 3}, {false, 20, 2}, {false, 30, 1},
	             {false, 40, 0}, {false, 40, 0}};
	for (const auto& step : steps) {
		step.in ? s.ZoomIn() : s.ZoomOut();
		EXPECT_EQ(sceneSide.current, step.fov);
		EXPECT_EQ(s.GetZoomLevel(), step.level);
		EXPECT_TRUE(s.IsZoomActive());  // zooming out never leaves it
	}
	s.SetZoom(false);
	EXPECT_EQ(sceneSide.current, 50.0f);
	EXPECT_FALSE(s.IsZoomActive());
	EXPECT_FALSE(s.IsZoomed());
	// ZoomIn and ZoomOut send no events; only switching the zoom on and off does.
	EXPECT_EQ(zoomEvents.names, (std::vector<std::string>{"zoom", "unzoom"}));
}

TEST_F(IronSight, AMaximumAboveTheDefaultZoomsToTheDefault)
{
	// The maximum is held to the default FOV of 50, so switching the zoom on leaves the view
	// unchanged.
	CIronSight& s = Loaded(Def("test", "", "<Zoom iMinFOV='20' iMaxFOV='70' iFOVStep='5'/>"));
	EXPECT_EQ(s.GetMaxFOV(), 50.0f);
	s.SetZoom(true);
	EXPECT_EQ(sceneSide.current, 50.0f);
	EXPECT_FALSE(s.IsZoomed());  // so the frame routine draws no overlay
}

TEST_F(IronSight, AStepOfZeroMovesNothingButTheFirstZoomInSwitchesTheZoomEffect)
{
	// Two post-effects are known: "scope" is the zoom's effect and "haze" is started by hand.
	CPostFX& effects = Effects("<scope iFXPass='2'><Material sFCC='mask' vColor='1 1 1' fAlpha='1'/></scope>"
	                           "<haze iFXPass='2'><Material sFCC='mask' vColor='1 1 1' fAlpha='1'/></haze>");
	// A maximum of the default: the zoom's range is the view as it is.
	CIronSight& s = Loaded(Def("test", "", "<Zoom iMinFOV='10' iMaxFOV='50' iFOVStep='0' sPostFX='scope'/>"));
	// The zoom effect's index is resolved at load, so it is valid before any zooming.
	const int scope = s.GetZoomPostFX();
	ASSERT_GE(scope, 0);
	const int haze = effects.FindOrLoadFX("haze");  // (which switches it off)
	EXPECT_TRUE(s.StartPostFX("haze"));
	EXPECT_STREQ(s.GetPostFXName(), "haze");
	EXPECT_TRUE(effects.IsActive(haze));
	EXPECT_FALSE(effects.IsActive(scope));

	// With a step of 0 the FOV and level stay put, but the first ZoomIn still switches the zoom
	// on, shows "scope" and holds "haze" back.
	s.ZoomIn();
	EXPECT_EQ(sceneSide.current, 50.0f);
	EXPECT_EQ(s.GetZoomLevel(), 0);
	EXPECT_TRUE(s.IsZoomActive());
	EXPECT_TRUE(effects.IsActive(scope));
	EXPECT_FALSE(effects.IsActive(haze));  // waits while the zoom effect shows
	s.ZoomOut();
	EXPECT_EQ(s.GetZoomLevel(), 0);

	// Switching the zoom off hides "scope" and brings the held "haze" back.
	s.SetZoom(false);
	EXPECT_FALSE(effects.IsActive(scope));
	EXPECT_TRUE(effects.IsActive(haze));
	EXPECT_TRUE(s.StopPostFX());
	EXPECT_FALSE(effects.IsActive(haze));
	EXPECT_STREQ(s.GetPostFXName(), "");
	// An unknown name still returns true but leaves the name empty.
	EXPECT_TRUE(s.StartPostFX("unknown"));
	EXPECT_STREQ(s.GetPostFXName(), "");
}

TEST_F(IronSight, UnzoomEventsAndClear)
{
	ListenToZoom();
	// The definition has a zoom, a mask, and a reticle with one line and one solid disc.
	CIronSight& s = Loaded(Def("test", "",
	                             "<Zoom iMinFOV='10' iMaxFOV='40' iFOVStep='10'/><Mask iSteps='2' fRadius='0.5'/>"
	                             "<Reticle iNumLines='1' iNumCircles='1'><Circle0 iSolid='1' iSteps='2' fRadius='0.1'/></Reticle>"));
	// Switching off always tells, also when the zoom was not on.
	s.SetZoom(false);
	EXPECT_EQ(zoomEvents.names, (std::vector<std::string>{"unzoom"}));
	EXPECT_TRUE(s.HasOverlay());
	const uint32_t batches = s.Batches().GetSize();
	// With no "fDistance" the mask has only its four corner fans, and the disc adds the fifth
	// batch.
	EXPECT_EQ(batches, 5u);  // four mask fans and the disc

	// Clear while zoomed sends a second "unzoom" and puts the view back at the default of 50.
	s.SetZoom(true);
	s.Clear();
	EXPECT_EQ(zoomEvents.names, (std::vector<std::string>{"unzoom", "zoom", "unzoom"}));
	EXPECT_EQ(sceneSide.current, 50.0f);
	// After Clear no definition is loaded, the mask colour is back to opaque black, and both FOV
	// limits are the default.
	EXPECT_EQ(s.GetDefinitionName(), nullptr);
	EXPECT_FALSE(s.IsDefinition("test"));
	EXPECT_FALSE(s.IsMaskOn());
	EXPECT_EQ(s.GetMaskColour(), 0xFF000000u);
	EXPECT_FALSE(s.IsReticleOn());
	EXPECT_FALSE(s.HasOverlay());
	EXPECT_FALSE(s.HasZoom());
	EXPECT_EQ(s.GetMinFOV(), 50.0f);
	EXPECT_EQ(s.GetMaxFOV(), 50.0f);
	// The solid geometry stays until the next load.
	EXPECT_EQ(s.Batches().GetSize(), batches);
	// Without a zoom there is no event.
	s.Clear();
	EXPECT_EQ(zoomEvents.names.size(), 3u);
}

TEST_F(IronSight, ReticleRecordsFromTheirKeys)
{
	// Everything maps into the centred 480 x 480 square at 640 x 480, offset 80, so a value v in x
	// becomes 80 + 480 v and in y becomes 480 v.
	CIronSight& s = Loaded(Def(
	    "test", "iQuadCoords='1'",
	    "<Reticle iNumRects='2' iNumLines='1' iNumScales='2' iNumCircles='2' iNumDigits='2'>"
	    "<Rect0 fX='0.5' fY='0.5' fWidth='0.25' fHeight='0.5' iR='90' sColor='1 0 0 1'/>"
	    "<Rect1 fX='0.1' fY='0.1'/>"
	    "<Line0 fX0='0' fY0='0' fX1='1' fY1='1' sColor='0 1 0 1'/>"
	    "<Scale0 iVertical='0' fX='0.5' fY='0.5' iNumBars='4' iSubBars='2' fGridSize='0.1' fBarHeight='0.1' "
	    "fSubBarHeight='0.05' fSubBarOff='0.01' sBarColor='1 1 1 1' sSubBarColor='1 0 0 1'/>"
	    "<Scale1 iVertical='1' fGridSize='0.1' fBarHeight='0.1'/>"
	    "<Circle0 fX='0.5' fY='0.5' fRadius='0.25' fBorder='0.01' iSteps='3' iFrom='90' iTo='0'/>"
	    "<Circle1 iSolid='1' iSteps='1' iFrom='0' iTo='180' fRadius='0.1'/>"
	    "<Digits0 fX='0.1' fY='0.2' fHSize='0' fVSize='0.05' fStride='1.5' sDigits='12:34'/>"
	    "<Digits1 fHSize='0.01' fVSize='0.05'/></Reticle>"));
	// Rectangle 0 hangs from (320, 240), 120 x 240, turned by a quarter.
	const SIronSightRect& r = s.Rects()[0];
	// The rectangle turns about its hanging point (320, 240): the top-left corner (260, 240) lies
	// at (-60, 0) from it and turns to (0, -60), i.e. (320, 180), and the others follow in the
	// same order.
	const float expected[4][2] = {{320, 180}, {320, 300}, {80, 300}, {80, 180}};
	for (int c = 0; c < 4; ++c) {
		EXPECT_NEAR(r.corners[c][0], expected[c][0], 1e-3) << c;
		EXPECT_NEAR(r.corners[c][1], expected[c][1], 1e-3) << c;
	}
	EXPECT_EQ(r.colour, 0xFFFF0000u);
	// A rectangle without a size is one pixel in each direction.
	EXPECT_FLOAT_EQ(s.Rects()[1].corners[1][0] - s.Rects()[1].corners[0][0], 1.0f);
	EXPECT_FLOAT_EQ(s.Rects()[1].corners[3][1] - s.Rects()[1].corners[0][1], 1.0f);
	// The end point (1, 1) maps to 80 + 480 = 560 and 480.
	EXPECT_EQ(s.Lines()[0].x1, 560.0f);
	EXPECT_EQ(s.Lines()[0].y1, 480.0f);

	const SIronSightScale& h = s.Scales()[0];
	EXPECT_FALSE(h.vertical);
	EXPECT_EQ(h.bars, 4);
	EXPECT_EQ(h.subBars, 2);
	// Every length is scaled by 480: 0.1 gives 48, 0.05 gives 24 and 0.01 gives 4.8.
	EXPECT_FLOAT_EQ(h.gridSize, 48.0f);
	EXPECT_FLOAT_EQ(h.barHeight, 48.0f);
	EXPECT_FLOAT_EQ(h.subBarHeight, 24.0f);
	EXPECT_FLOAT_EQ(h.subBarOffset, 4.8f);
	EXPECT_EQ(h.subBarColour, 0xFFFF0000u);
	EXPECT_TRUE(s.Scales()[1].vertical);
	// Without "sSubBarColor" the sub-bars take the bars' colour.
	EXPECT_EQ(s.Scales()[1].subBarColour, s.Scales()[1].barColour);

	const SIronSightCircle& ring = s.Circles()[0];
	EXPECT_FALSE(ring.solid);
	// "iSteps" counts steps per quarter turn, so 3 gives 12; "iFrom" 90 becomes pi / 2.
	EXPECT_EQ(ring.steps, 12);
	EXPECT_FLOAT_EQ(ring.radius, 120.0f);
	EXPECT_FLOAT_EQ(ring.border, 4.8f);
	EXPECT_FLOAT_EQ(ring.from, kPi / 2);
	EXPECT_FLOAT_EQ(ring.to, 2 * kPi);  // "iTo" 0: a full turn
	EXPECT_TRUE(s.Circles()[1].solid);
	EXPECT_FLOAT_EQ(s.Circles()[1].to, kPi);

	// "fHSize" 0: as wide as the unit height, from the vertical scale.
	const SIronSightDigits& d = s.Digits()[0];
	EXPECT_FLOAT_EQ(d.hSize, 24.0f);
	EXPECT_FLOAT_EQ(d.vSize, 24.0f);
	// The stride 1.5 is scaled by 480 to 720.
	EXPECT_FLOAT_EQ(d.stride, 720.0f);
	EXPECT_STREQ(d.text.c_str(), "12:34");
	EXPECT_FLOAT_EQ(s.Digits()[1].hSize, 4.8f);
}

TEST_F(IronSight, TheMaskIsFourFansOrEight)
{
	const struct
	{
		const char* distance;
		int steps;
		uint32_t fans;
	} rows[] = {{"0", 4, 4}, {"1.2", 4, 8}, {"0", 1, 4}, {"1.2", 1, 8}};
	// Four definitions, m0 to m3, one for each row, all in one file.
	std::string all;
	for (size_t i = 0; i < std::size(rows); ++i)
		all += Def(("m" + std::to_string(i)).c_str(), "iQuadCoords='1'",
		           "<Mask iSteps='" + std::to_string(rows[i].steps) + "' fRadius='0.4' fSquash='0.25' fDistance='" +
		               rows[i].distance + "' sColor='0 0 0 1'/>");
	LoadSights(all);
	int index = 0;
	for (const auto& row : rows) {
		const std::string name = "m" + std::to_string(index++);
		ASSERT_TRUE(Sight().LoadDefinition(name.c_str()));
		const base::TArray<SDrawBatch>& b = Sight().Batches();
		ASSERT_EQ(b.GetSize(), row.fans) << name;
		EXPECT_TRUE(Sight().IsMaskOn());
		EXPECT_EQ(Sight().GetMaskColour(), 0xFF000000u);
		int vertices = 0;
		// Batches lie back to back in the solid buffer: each starts where the previous one ends,
		// and a fan of n triangles uses n + 2 vertices.
		for (uint32_t i = 0; i < b.GetSize(); ++i) {
			EXPECT_EQ(b[i].kind, PRIM_TRIANGLEFAN);
			EXPECT_EQ(b[i].first, vertices);
			vertices += b[i].count + 2;
			if (i < 4) {
				EXPECT_EQ(b[i].count, row.steps + 2) << i;  // "iSteps" 1: three triangles
			}
		}
		// The running total of vertices must equal what the sight reports as in use.
		EXPECT_EQ(Sight().SolidVerticesInUse(), vertices);
		// The middle fans keep to their side of the centre line.
		device->ClearCalls();
		Sight().Render();
		const auto fans = DrawsOf(PRIM_TRIANGLEFAN);
		ASSERT_EQ(fans.size(), row.fans);
		for (size_t f = 4; f < fans.size(); ++f) {
			const std::vector<SScreenVertex> v = Vertices(fans[f]);
			// Middle fans 4 and 6 lie left of x 320 and 5 and 7 lie right of it; only the inner
			// vertices are checked, since the last one sits on the centre line.
			const bool left = f == 4 || f == 6;
			for (size_t i = 2; i + 1 < v.size(); ++i)
				EXPECT_TRUE(left ? v[i].x < 320.0f : v[i].x > 320.0f) << f << " " << i << " " << v[i].x;
			EXPECT_EQ(v.back().x, 320.0f);
		}
		// The first corner fan runs from the top-left corner round the left hole.
		const std::vector<SScreenVertex> corner = Vertices(fans[0]);
		EXPECT_EQ(corner[0].x, 0.0f);
		EXPECT_EQ(corner[0].y, 0.0f);
		EXPECT_EQ(corner[1].y, 241.0f);
		EXPECT_EQ(corner[0].colour, 0xFF000000u);
		EXPECT_EQ(fans[0].effectCode, MakeFourCC("mask"));
	}
}

TEST_F(IronSight, SolidCirclesAreDiscsOrRingsAndOutlinesAreLines)
{
	// Circle 0 is a solid disc, circle 1 a solid ring with a border, and circle 2 an outline; two
	// steps per quarter give 8 steps for the solid ones and one gives 4 for the outline.
	CIronSight& s = Loaded(Def("test", "iQuadCoords='1'",
	                             "<Reticle iNumCircles='3'>"
	                             "<Circle0 iSolid='1' iSteps='2' fX='0.5' fY='0.5' fRadius='0.1' sColor='1 0 0 1'/>"
	                             "<Circle1 iSolid='1' iSteps='2' fX='0.5' fY='0.5' fRadius='0.2' fBorder='0.05'/>"
	                             "<Circle2 iSteps='1' fX='0.5' fY='0.5' fRadius='0.3'/></Reticle>"));
	const base::TArray<SDrawBatch>& b = s.Batches();
	// The outline circle adds no batch; it is drawn as lines.
	ASSERT_EQ(b.GetSize(), 2u);
	EXPECT_EQ(b[0].kind, PRIM_TRIANGLEFAN);
	// The disc is a fan of 8 triangles, 10 vertices, so the ring's strip starts at 10; its 16
	// triangles use 18 vertices.
	EXPECT_EQ(b[0].count, 8);
	EXPECT_EQ(b[1].kind, PRIM_TRIANGLESTRIP);
	EXPECT_EQ(b[1].first, 10);
	EXPECT_EQ(b[1].count, 16);
	EXPECT_EQ(s.SolidVerticesInUse(), 10 + 18);
	device->ClearCalls();
	s.Render();
	// Only the third circle has an outline: four lines round it.
	const std::vector<SScreenVertex> lines = LineVertices();
	ASSERT_EQ(lines.size(), 8u);
	// The outline starts at angle 0 on the right: 320 + 0.3 x 480 = 464.
	EXPECT_NEAR(lines[0].x, 320.0f + 144.0f, 1e-3);
	EXPECT_NEAR(lines[0].y, 240.0f, 1e-3);
	const auto discs = DrawsOf(PRIM_TRIANGLEFAN);
	ASSERT_EQ(discs.size(), 1u);
	const std::vector<SScreenVertex> disc = Vertices(discs[0]);
	EXPECT_EQ(disc[0].x, 320.0f);
	// The disc's rim starts at 320 + 0.1 x 480 = 368, in the circle's colour.
	EXPECT_NEAR(disc[1].x, 368.0f, 1e-3);
	EXPECT_EQ(disc[1].colour, 0xFFFF0000u);
	EXPECT_EQ(DrawsOf(PRIM_TRIANGLESTRIP).size(), 1u);
}

TEST_F(IronSight, DigitsAreSevenSegmentLines)
{
	// No "iQuadCoords", so x maps by 640 and y by 480: the pen starts at 0.1 x 640 = 64 and the
	// top at 0.1 x 480 = 48.
	CIronSight& s = Loaded(Def("test", "",
	                             "<Reticle iNumDigits='1'><Digits0 fX='0.1' fY='0.1' fHSize='0.0125' fVSize='0.025' "
	                             "fStride='0.003125' sDigits='12:34' sColor='1 1 0 1'/></Reticle>"));
	device->ClearCalls();
	s.Render();
	const std::vector<SScreenVertex> v = LineVertices();
	// 1, 2, 3 and 4 light 2, 5, 5 and 4 segments; the colon takes no room.
	ASSERT_EQ(v.size(), 2u * 16u);
	// A digit is 6 wide (unit height 12 tall twice); the pen moves 2 x 6.
	const float pens[4] = {64, 76, 88, 100};
	EXPECT_FLOAT_EQ(v[0].x, pens[0] + 6);  // '1': segment 2 from p1
	EXPECT_FLOAT_EQ(v[0].y, 48);
	EXPECT_FLOAT_EQ(v[1].y, 60);
	EXPECT_FLOAT_EQ(v[4].x, pens[1]);  // '2': segment 0 from p0
	// The lines of '1', '2' and '3' take 2 x (2 + 5 + 5) = 24 vertices, so '4' starts at index 24.
	EXPECT_FLOAT_EQ(v[2 * 2 + 2 * 5 + 2 * 5].x, pens[3]);  // '4': segment 1 from p0
	EXPECT_FLOAT_EQ(v.back().y, 48 + 24);                 // '4' ends with segment 5 at the bottom
	EXPECT_EQ(v[0].colour, 0xFFFFFF00u);
}

TEST_F(IronSight, ScaleTicksSpreadAsTheViewZoomsIn)
{
	// The maximum FOV of 25 against the default of 50 gives a zoom factor of 2 when the zoom is
	// switched on; every length is scaled by 480, so the grid of 0.05 is 24 and the bar of 0.1 is
	// 48.
	CIronSight& s = Loaded(Def("test", "iQuadCoords='1'",
	                             "<Zoom iMinFOV='10' iMaxFOV='25' iFOVStep='5'/>"
	                             "<Reticle iNumScales='2'>"
	                             "<Scale0 fX='0.5' fY='0.5' iNumBars='2' iSubBars='2' fGridSize='0.05' fBarHeight='0.1' "
	                             "fSubBarHeight='0.05' fSubBarOff='0.025' sBarColor='1 1 1 1' sSubBarColor='1 0 0 1'/>"
	                             "<Scale1 iVertical='1' fX='0.5' fY='0.5' iNumBars='1' fGridSize='0.05' fBarHeight='0.1'/>"
	                             "</Reticle>"));
	const struct
	{
		bool zoom;
		float ratio;
	} rows[] = {{false, 1.0f}, {true, 2.0f}};
	for (const auto& row : rows) {
		if (row.zoom)
			s.SetZoom(true);
		device->ClearCalls();
		s.Render();
		const std::vector<SScreenVertex> v = LineVertices();
		// Two bars with two sub-bars each give five ticks on the horizontal scale, and the
		// vertical scale with one bar adds two lines.
		ASSERT_EQ(v.size(), 2u * (5 + 2));
		// Ticks k = 0..4 at (k - 2) x ratio x 24 from x 320; k odd: sub-bars.
		for (int k = 0; k < 5; ++k) {
			const SScreenVertex& a = v[2 * static_cast<size_t>(k)];
			const SScreenVertex& b = v[2 * static_cast<size_t>(k) + 1];
			EXPECT_FLOAT_EQ(a.x, 320.0f + static_cast<float>(k - 2) * row.ratio * 24.0f) << k;
			EXPECT_FLOAT_EQ(b.x, a.x);
			// Bars run from y 240 to 240 + 48 = 288; sub-bars start 0.025 x 480 = 12 lower and are
			// 24 long, from 252 to 276.
			EXPECT_FLOAT_EQ(a.y, k % 2 ? 252.0f : 240.0f);
			EXPECT_FLOAT_EQ(b.y, k % 2 ? 276.0f : 288.0f);
			EXPECT_EQ(a.colour, k % 2 ? 0xFFFF0000u : 0xFFFFFFFFu);
		}
		// The vertical scale counts the mapping's x offset once more.
		EXPECT_FLOAT_EQ(v[10].x, 320.0f + 80.0f);
		// The vertical scale's tick runs across 48 pixels, the bar height.
		EXPECT_FLOAT_EQ(v[11].x, 320.0f + 80.0f + 48.0f);
		EXPECT_FLOAT_EQ(v[10].y, 240.0f - 0.0f * row.ratio);
	}
}

TEST_F(IronSight, ASecondDefinitionReplacesWhatItHasAndTheFileIsReadAgain)
{
	// "full" fills every part, with a zoom, a mask, two lines and a target indicator; "bare" has
	// just one rectangle.
	const std::string full = Def("full", "",
	                               "<Zoom iMinFOV='10' iMaxFOV='40' iFOVStep='10'/><Mask iSteps='2' fRadius='0.5'/>"
	                               "<Reticle iNumLines='2'/><TargetIndicator iTargetFOV='10'/>");
	const std::string bare = Def("bare", "", "<Reticle iNumRects='1'/>");
	LoadSights(full + bare);
	CIronSight& s = Sight();
	ASSERT_TRUE(s.LoadDefinition("full"));
	EXPECT_TRUE(s.HasZoom());
	EXPECT_TRUE(s.IsMaskOn());
	EXPECT_EQ(s.Lines().size(), 2u);
	EXPECT_NE(s.GetTargetIndicator(), nullptr);
	ASSERT_TRUE(s.LoadDefinition("bare"));
	EXPECT_FALSE(s.HasZoom());
	EXPECT_FALSE(s.IsMaskOn());
	EXPECT_TRUE(s.Lines().empty());
	EXPECT_EQ(s.Rects().size(), 1u);
	EXPECT_EQ(s.GetTargetIndicator(), nullptr);
	// "bare" has no mask or solid circles, so no solid batches are left from "full".
	EXPECT_EQ(s.Batches().GetSize(), 0u);
	// A missing definition leaves what is loaded, but the indicator is gone.
	ASSERT_TRUE(s.LoadDefinition("full"));
	EXPECT_FALSE(s.LoadDefinition("nothing"));
	EXPECT_TRUE(s.HasZoom());
	EXPECT_TRUE(s.IsMaskOn());
	EXPECT_EQ(s.GetTargetIndicator(), nullptr);

	// The file read again: the loaded definition takes its new values.
	ReloadSights(Def("full", "", "<Zoom iMinFOV='5' iMaxFOV='30' iFOVStep='5'/><Reticle iNumLines='3'/>") + bare);
	EXPECT_EQ(s.GetMinFOV(), 5.0f);
	EXPECT_EQ(s.GetMaxFOV(), 30.0f);
	EXPECT_EQ(s.Lines().size(), 3u);
}

TEST_F(IronSight, AnIronSightThatIsGoneIsNoLongerToldOfReReads)
{
	LoadSights(Def("full", "", "<Reticle iNumLines='2'/>"));
	{
		// The first sight loads the definition and is destroyed at the end of the block.
		CIronSight first(kIronSightDefaultFOV);
		ASSERT_TRUE(first.LoadDefinition("full"));
	}
	CIronSight second(kIronSightDefaultFOV);
	ASSERT_TRUE(second.LoadDefinition("full"));
	// The first one's listener would be called here, after its destruction
	// (the sanitizer build reports that).
	ReloadSights(Def("full", "", "<Reticle iNumLines='4'/>"));
	EXPECT_EQ(second.Lines().size(), 4u);
}

TEST_F(IronSight, WhatADefinitionAsksForIsBounded)
{
	const struct
	{
		const char* name;
		std::string body;
	} defs[] = {
	    {"counts", "<Reticle iNumRects='300' iNumLines='100000' iNumScales='-4'/>"},
	    {"steps", "<Mask iSteps='5000' fRadius='0.3' fDistance='5'/>"},
	    {"solid", "<Reticle iNumCircles='256'>" +
	                  [] {
		                  // Three solid circles of 2000 steps per quarter each.
		                  std::string c;
		                  for (int i = 0; i < 3; ++i)
			                  c += "<Circle" + std::to_string(i) + " iSolid='1' iSteps='2000' fRadius='0.1'/>";
		                  return c;
	                  }() + "</Reticle>"},
	    {"lines", "<Reticle iNumCircles='3' iNumScales='1'><Circle0 iSteps='1024' fRadius='0.1'/><Circle1 iSteps='1024' "
	              "fRadius='0.2'/><Scale0 iNumBars='100000' iSubBars='100000'/></Reticle>"},
	};
	std::string all;
	for (const auto& d : defs)
		all += Def(d.name, "", d.body);
	LoadSights(all);
	CIronSight& s = Sight();

	// 300 rectangles and 100000 lines are held to 256 each; -4 scales give an empty list.
	ASSERT_TRUE(s.LoadDefinition("counts"));
	EXPECT_EQ(s.Rects().size(), 256u);
	EXPECT_EQ(s.Lines().size(), 256u);
	EXPECT_TRUE(s.Scales().empty());

	// Steps 1024 and a distance of 2 (held there): the fans need more than the
	// solid buffer holds, and what does not fit is dropped.
	MarkLog();
	ASSERT_TRUE(s.LoadDefinition("steps"));
	EXPECT_TRUE(s.IsMaskOn());
	ASSERT_GE(s.Batches().GetSize(), 4u);
	// 5000 steps are held to 1024, so a corner fan has 1024 + 2 triangles.
	EXPECT_EQ(s.Batches()[0].count, 1024 + 2);
	EXPECT_LE(s.SolidVerticesInUse(), kIronSightSolidVertices);

	MarkLog();
	ASSERT_TRUE(s.LoadDefinition("solid"));
	// 2000 is held to 1024 steps per quarter, 4096 in all; a disc then needs 4096 + 2 vertices,
	// and the second no longer fits in the solid buffer.
	EXPECT_EQ(s.Circles()[0].steps, 4096);
	EXPECT_EQ(s.Batches().GetSize(), 1u);  // 4098 vertices: only one disc fits
	EXPECT_EQ(s.SolidVerticesInUse(), 4098);
	EXPECT_TRUE(Logged("solid geometry beyond the solid buffer dropped"));

	MarkLog();
	ASSERT_TRUE(s.LoadDefinition("lines"));
	// 100000 bars are held to 1024.
	EXPECT_EQ(s.Scales()[0].bars, 1024);
	// Two frames: the line count starts again each frame, so the second frame is capped at the
	// same limit.
	for (int frame = 0; frame < 2; ++frame) {
		device->ClearCalls();
		s.Render();
		EXPECT_EQ(LineVertices().size(), static_cast<size_t>(kIronSightLineVertices));
		EXPECT_EQ(s.LineVerticesLastFrame(), kIronSightLineVertices);
	}
	EXPECT_TRUE(Logged("lines beyond the line buffer dropped"));
}

TEST_F(IronSight, TheSampleDefinitionsLoad)
{
	// The sample file is found through the KQ_SOURCE_DIR environment variable.
	const char* source = getenv("KQ_SOURCE_DIR");
	ASSERT_NE(source, nullptr);
	const std::string xml = rsctest::CTempRoot::Read(std::string(source) + "/content/ObjectDataBase/IronSights.xml");
	ASSERT_FALSE(xml.empty());
	ASSERT_TRUE(LoadDefinition(kIronSightRootKey, xml));
	CIronSight& s = Sight();
	ASSERT_TRUE(s.LoadDefinition("Scope"));
	EXPECT_TRUE(s.HasZoom());
	EXPECT_TRUE(s.IsMaskOn());
	EXPECT_EQ(s.Batches().GetSize(), 5u);  // four fans and the red dot
	EXPECT_EQ(s.Lines().size(), 4u);
	EXPECT_NE(s.GetTargetIndicator(), nullptr);
	s.SetZoom(true);
	EXPECT_TRUE(s.IsZoomed());
	device->ClearCalls();
	s.Render();
	EXPECT_FALSE(LineVertices().empty());
	ASSERT_TRUE(s.LoadDefinition("Binoculars"));
	// Loading "Binoculars" replaces all of "Scope", target indicator included.
	EXPECT_EQ(s.Batches().GetSize(), 8u);
	EXPECT_EQ(s.GetTargetIndicator(), nullptr);
}
