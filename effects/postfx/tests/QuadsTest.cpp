// The overlay quads on the recording device: the grid, its batches, the
// colour under the timer, the moving coordinates, the sound volume and the
// down filter.
#include "effects/postfx/tests/PostFXTest.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace postfxtest;

namespace {

class Quads : public CPostFXTest
{
protected:
	// The vertices of a draw.
	static std::vector<SPostFXVertex> Vertices(const effectstest::SDrawCall& draw)
	{
		// Integer division drops any trailing partial vertex, and the copy is skipped for an empty
		// draw, where data() may be null.
		std::vector<SPostFXVertex> out(draw.vertices.size() / sizeof(SPostFXVertex));
		if (!out.empty())
			memcpy(out.data(), draw.vertices.data(), out.size() * sizeof(SPostFXVertex));
		return out;
	}
	// Keeps only the indexed draws, the form in which the quad grids reach the device here.
	std::vector<effectstest::SDrawCall> Indexed() const
	{
		std::vector<effectstest::SDrawCall> out;
		for (const auto& d : device->Draws())
			if (d.indexed)
				out.push_back(d);
		return out;
	}
	// One frame of overlays from a clean log.
	void Overlays()
	{
		// The log is cleared first, so Indexed and CallsOf see only this frame.
		device->ClearCalls();
		fx->RenderOverlayQuads();
	}
};

// Alpha 0xC8 with red FF, green 80 and blue 40, so the scaling of each channel is visible.
constexpr uint32_t kColour = 0xC8FF8040u;

// Builds a timer state directly, so ApplyTimerToColour can be checked without loading or stepping
// an effect.
SPostFXTimer Timer(int mode, float progress, float in, float out, bool alpha, bool colour, float intensity = 1.0f)
{
	SPostFXTimer t;
	t.fadeMode = mode;
	t.progress = progress;
	t.fadeIn = in;
	t.fadeOut = out;
	t.affectAlpha = alpha;
	t.affectColour = colour;
	t.intensity = intensity;
	return t;
}

}  // namespace

TEST_F(Quads, OneCellAtTheRectanglesCorners)
{
	// bNoScreenSpace makes the rectangle pixels: left 10, top 20, width 100 and height 50 give
	// corners from (10,20) to (110,70). The texture ranges 2 and 3 set the far u and v.
	CPostFX& m = Load(
	    "<one iFXPass='2'><Material vColor='1 1 1' fAlpha='1'/><Quad fLeft='10' fTop='20' fWidth='100' fHeight='50' "
	    "bNoScreenSpace='1' iNumQuads='1' fUMapRange='2' fVMapRange='3'/></one>");
	m.SetFXActive(m.FindOrLoadFX("one"), true);
	Overlays();
	const auto draws = Indexed();
	ASSERT_EQ(draws.size(), 1u);
	// Two triangles, 0-1-2 and 0-2-3, over the corners listed from the top left around the
	// rectangle.
	EXPECT_EQ(draws[0].indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
	EXPECT_EQ(draws[0].vertexFormat, 0x6au);
	const auto v = Vertices(draws[0]);
	ASSERT_EQ(v.size(), 4u);
	const float expected[4][4] = {{10, 20, 0, 0}, {110, 20, 2, 0}, {110, 70, 2, 3}, {10, 70, 0, 3}};
	for (int i = 0; i < 4; ++i) {
		EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
		EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
		EXPECT_FLOAT_EQ(v[i].tu0, expected[i][2]) << i;
		EXPECT_FLOAT_EQ(v[i].tv0, expected[i][3]) << i;
		EXPECT_FLOAT_EQ(v[i].tu1, v[i].tu0) << i;  // noMove
		EXPECT_FLOAT_EQ(v[i].rhw, 100.0f);
		EXPECT_EQ(v[i].diffuse, 0xFFFFFFFFu);
	}
	// Inactive or not an overlay: nothing.
	m.SetFXActive(0, false);
	Overlays();
	EXPECT_TRUE(Indexed().empty());
}

TEST_F(Quads, ABigGridIsDrawnInBatchesOf124Cells)
{
	CPostFX& m = Load(
	    "<grid iFXPass='2'><Material/><Quad fWidth='1' fHeight='1' iWidthSegments='20' iHeightSegments='20' "
	    "iNumQuads='1'/></grid>");
	m.SetFXActive(m.FindOrLoadFX("grid"), true);
	Overlays();
	const auto draws = Indexed();
	// 20 x 20 = 400 cells, and 3 x 124 = 372 leaves 28.
	ASSERT_EQ(draws.size(), 4u);  // 124 + 124 + 124 + 28 cells
	EXPECT_EQ(draws[0].primitives, 248u);
	// Each cell has two triangles and four unshared vertices: 124 x 2 = 248 and 124 x 4 = 496. The
	// last batch has 28 x 2 = 56 primitives.
	EXPECT_EQ(draws[0].vertexCount, 496u);
	EXPECT_EQ(draws[3].primitives, 56u);
	// One vertex buffer lock per batch.
	EXPECT_EQ(device->CallsOf("VertexBuffer::Lock").size(), 4u);
}

TEST_F(Quads, TheFirstSolidQuadIgnoresTheTimer)
{
	CPostFX& m = Load(
	    "<solid iFXPass='2'><Material vColor='1 1 1' fAlpha='0.5'/><Quad fWidth='1' fHeight='1' iNumQuads='2' "
	    "iFirstSolid='1'/><Timer iDuration='10' fFadeIn='2.5' bAffectAlpha='1'/></solid>");
	const int fx = m.FindOrLoadFX("solid");
	m.SetFXActive(fx, true);
	AtLogicTime(1000);  // progress 0.1 in a fade-in of 0.25: factor 0.4
	m.Update();
	Overlays();
	// Both quads go into a single draw of eight vertices: the first quad at 0-3, the second at
	// 4-7.
	const auto v = Vertices(Indexed().at(0));
	ASSERT_EQ(v.size(), 8u);
	// The first, solid quad stays opaque white, ignoring both the timer and fAlpha 0.5.
	EXPECT_EQ(v[0].diffuse, 0xFFFFFFFFu);
	EXPECT_EQ(v[4].diffuse, 0x32FFFFFFu);  // 127 / 255 x 0.4 x 255
}

TEST_F(Quads, TheColourUnderTheTimer)
{
	struct SRow
	{
		SPostFXTimer timer;
		uint32_t colour;
	};
	constexpr uint32_t c = kColour;
	// c with its alpha and its colour scaled, as the quads compute it.
	auto faded = [](float alpha, float colour) {
		// part scales one channel to 0..1 and multiplies it by f; PackPostFXColour turns the four
		// parts back into a packed value.
		auto part = [](int shift, float f) { return static_cast<float>(kColour >> shift & 0xFF) * (1.0f / 255.0f) * f; };
		return PackPostFXColour(part(24, alpha), part(16, colour), part(8, colour), part(0, colour));
	};
	// Further rows: progress -1 leaves the colour as it is, and PFX_FADE_NONE ignores even the
	// intensity. PFX_FADE_OUT at 0.5 with only alpha affected halves the alpha. Mode 7 still
	// scales both by 0.5.
	const SRow rows[] = {
	    // Fade-in 0.25 at 0.1, fade-out 0.25 at 0.9: factor 0.4; between: unchanged.
	    {Timer(PFX_FADE_TIMER, 0.1f, 0.25f, 0.25f, true, true), faded(0.4f, 0.4f)},
	    {Timer(PFX_FADE_TIMER, 0.9f, 0.25f, 0.25f, true, true), faded((1.0f - 0.9f) / 0.25f, (1.0f - 0.9f) / 0.25f)},
	    {Timer(PFX_FADE_TIMER, 0.5f, 0.25f, 0.25f, true, true), c},
	    {Timer(PFX_FADE_TIMER, 0.5f, 0.25f, 0.25f, true, true, 0.5f), faded(0.5f, 0.5f)},
	    // Colour without alpha: only red, green and blue fade.
	    {Timer(PFX_FADE_TIMER, 0.5f, 0.25f, 0.25f, false, true, 0.5f), faded(1.0f, 0.5f)},
	    {Timer(PFX_FADE_TIMER, -1.0f, 0.25f, 0.25f, true, true, 0.5f), c},
	    {Timer(PFX_FADE_NONE, 0.5f, 0, 0, true, true, 0.5f), c},
	    {Timer(PFX_FADE_OUT, 0.5f, 0, 0, true, false), faded(0.5f, 1.0f)},
	    {Timer(7, 0.5f, 0, 0, true, true, 0.5f), faded(0.5f, 0.5f)},
	};
	// 0xFF / 255 x 0.5 x 255 = 127.5 packs to 0x7F, so packing truncates.
	EXPECT_EQ(faded(0.5f, 0.5f) >> 16 & 0xFF, 0x7Fu);  // 255 halved
	for (const SRow& row : rows)
		EXPECT_EQ(ApplyTimerToColour(c, row.timer), row.colour) << row.timer.fadeMode << " " << row.timer.progress;
}

TEST_F(Quads, MovingCoordinates)
{
	SPostFXQuad quad;
	quad.width = 100;
	// With 4 width and 2 height segments and map ranges of 1, grid point (1,1) sits at u 0.25, v
	// 0.5.
	quad.widthSegments = 4;
	quad.heightSegments = 2;
	quad.uMapRange = 1.0f;
	quad.vMapRange = 1.0f;
	quad.uShearMax = 0.5f;
	quad.vShearMax = 0.5f;
	SPostFXUVMove move;
	move.minimum = 0.1f;
	move.maximum = 0.3f;
	float u = 0, v = 0;
	base::blGlobal.GameTime = 2500;
	// At GameTime 2500 the pan adds 0.5 to u and leaves v alone; at 3000 the offset has wrapped
	// back to 0.
	UVPan(move, quad, 1, 1, u, v);
	EXPECT_FLOAT_EQ(u, 0.25f + 0.5f);
	EXPECT_FLOAT_EQ(v, 0.5f);
	base::blGlobal.GameTime = 3000;
	UVPan(move, quad, 1, 1, u, v);
	EXPECT_FLOAT_EQ(u, 0.25f);

	// Lock border: points on the rectangle's border keep their coordinates.
	move.lockBorder = true;
	for (auto function : {&UVRandom, &UVSine}) {
		// Random and sine both get the same logic time, 640, before the grid is walked.
		base::blGlobal.GameTimeLogic = 640;
		for (int gy = 0; gy <= 2; ++gy) {
			for (int gx = 0; gx <= 4; ++gx) {
				function(move, quad, gx, gy, u, v);
				const float pu = 0.25f * static_cast<float>(gx), pv = 0.5f * static_cast<float>(gy);
				// Border points are those with gx 0 or 4 and those with gy 0 or 2; interior points
				// must have moved in both coordinates.
				if (gx == 0 || gx == 4)
					EXPECT_FLOAT_EQ(u, pu) << gx << " " << gy;
				else
					EXPECT_NE(u, pu) << gx << " " << gy;
				if (gy == 0 || gy == 2)
					EXPECT_FLOAT_EQ(v, pv) << gx << " " << gy;
				else
					EXPECT_NE(v, pv) << gx << " " << gy;
			}
		}
	}
}

TEST_F(Quads, TheSoundVolumeFollowsTheTimer)
{
	sound->SetKey("hum", 3);
	CPostFX& m = Load(
	    "<hum iFXPass='2'><Material/><Timer iDuration='10'/><Sound sSoundName='hum' fFadeIn='0.2' fFadeOut='0.8'/></hum>");
	const int fx = m.FindOrLoadFX("hum");
	m.SetFXActive(fx, true);
	sound->ClearCalls();
	Overlays();  // progress -1: not touched
	EXPECT_TRUE(sound->Calls().empty());
	struct SRow
	{
		uint32_t at;
		const char* volume;
	};
	// A duration of 10 gives progress 0.1, 0.5 and 0.9 at these times. fFadeIn 0.2 gives 0.1 / 0.2
	// = 0.5, and the middle is at full volume. fFadeOut 0.8 marks where the fade-out starts: (1 -
	// 0.9) / (1 - 0.8) = 0.5.
	for (const SRow& row : {SRow{1000, "0.5"}, SRow{5000, "1"}, SRow{9000, "0.5"}}) {
		AtLogicTime(row.at);
		m.Update();
		sound->ClearCalls();
		Overlays();
		// Exactly one SetVolume per overlay frame.
		ASSERT_EQ(sound->Calls().size(), 1u) << row.at;
		EXPECT_EQ(sound->Calls()[0], "SetVolume 1 " + std::string(row.volume)) << row.at;
	}
}

TEST_F(Quads, TheDownFilterQuadOnANonSquareTarget)
{
	CPostFX& m = Load(
	    "<blur iFXPass='2'><Material/><Target iWidth='64' iHeight='32' bDownFilter='1' iDownFilterWidth='16' "
	    "iDownFilterHeight='8'/></blur>");
	m.SetFXActive(m.FindOrLoadFX("blur"), true);
	Overlays();
	const auto draws = Indexed();
	ASSERT_GE(draws.size(), 1u);
	// The down filter's quad is drawn with the "down" effect code.
	EXPECT_EQ(draws[0].effectCode, PostFXFourCC("down"));
	const auto v = Vertices(draws[0]);
	ASSERT_EQ(v.size(), 4u);
	// The corners are in the range -1..1, and the texture coordinates are shifted by half a texel
	// (0.5 / 64 and 0.5 / 32). v is flipped, so y -1 takes the bottom row at 1 + 0.5 / 32.
	const float corners[4][4] = {{-1, -1, 0.5f / 64, 1 + 0.5f / 32},
	                             {1, -1, 1 + 0.5f / 64, 1 + 0.5f / 32},
	                             {1, 1, 1 + 0.5f / 64, 0.5f / 32},
	                             {-1, 1, 0.5f / 64, 0.5f / 32}};
	for (int i = 0; i < 4; ++i) {
		EXPECT_FLOAT_EQ(v[i].x, corners[i][0]);
		EXPECT_FLOAT_EQ(v[i].y, corners[i][1]);
		EXPECT_FLOAT_EQ(v[i].tu0, corners[i][2]);
		EXPECT_FLOAT_EQ(v[i].tv0, corners[i][3]);
		// 1/W twice, as the filter expects it.
		EXPECT_FLOAT_EQ(v[i].tu1, 1.0f / 64);
		EXPECT_FLOAT_EQ(v[i].tv1, 1.0f / 64);
		EXPECT_EQ(v[i].diffuse, 0xFFFFFFFFu);
	}
	// Into the filter's target, and back.
	const auto targets = device->CallsOf("SetRenderTarget");
	// The filter's target is set without depth, and then the back buffer returns with its depth.
	EXPECT_EQ(targets, (std::vector<std::string>{"SetRenderTarget colour null", "SetRenderTarget colour depth"}));
}

TEST_F(Quads, NonFiniteRectanglesDrawNothing)
{
	CPostFX& m = Load(
	    "<bad iFXPass='2'><Material/><Quad fLeft='nan' fWidth='1' fHeight='1' iNumQuads='3'/></bad>");
	m.SetFXActive(m.FindOrLoadFX("bad"), true);
	Overlays();
	EXPECT_TRUE(Indexed().empty());
}
