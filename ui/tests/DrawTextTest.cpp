// DrawText and MeasureText: inline colour, font and icon codes, wrapping,
// alignment, tab stops, the caret and the bounds of codes at the end of a
// text, as the quads that reach the device.
#include "ui/tests/UiTestUtil.h"

#include "render/device/Brell3DHal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace uitest;

namespace {

constexpr int kTileW = 8, kTileH = 10;  // every tile of "pal1"
constexpr uint32_t kRecord = 0xFF102030;

class DrawText : public UiTest
{
protected:
	void SetUp() override
	{
		UiTest::SetUp();
		std::vector<std::pair<int, int>> tiles(128, {kTileW, kTileH});
		pal1 = BitmapSurface("pal1", tiles);
		ASSERT_NE(pal1, nullptr);
		ASSERT_EQ(pal1->GetTileCount(), 128u);
		cons = TrueTypeSurface("cons", "Fake Mono:12");  // cells 7 x 15
		ASSERT_NE(cons, nullptr);
		ASSERT_TRUE(cons->CanRenderFonts());
	}

	// The character a quad shows, found by its texture position.
	std::string CharOf(const SQuad& q)
	{
		for (int code = 0; code < 128; ++code) {
			const STileDefinition* t = pal1->GetTileDefinition(code);
			if (std::fabs(t->u0 + O2DS::kTexelNudge - q.u0) < 1e-6f && std::fabs(t->v0 + O2DS::kTexelNudge - q.v0) < 1e-6f)
				return std::string(1, static_cast<char>(code));
		}
		for (int code = 32; code < 128; ++code) {
			const STileDefinition* t = cons->GetTileDefinition(code);
			if (t && std::fabs(t->u0 + O2DS::kTexelNudge - q.u0) < 1e-6f && std::fabs(t->v0 + O2DS::kTexelNudge - q.v0) < 1e-6f)
				return "c" + std::string(1, static_cast<char>(code));
		}
		return "?";
	}

	// "a@x,y" for every quad drawn.
	std::string Drawn(bool colours = false)
	{
		std::string out;
		for (const SQuad& q : Quads(Device().draws)) {
			char text[64];
			if (colours)
				snprintf(text, sizeof text, "%s:%08x", CharOf(q).c_str(), q.colour);
			else
				snprintf(text, sizeof text, "%s@%g,%g", CharOf(q).c_str(), q.left, q.top);
			out += (out.empty() ? "" : " ") + std::string(text);
		}
		return out;
	}

	O2DS::STextOutput Record(uint32_t flags, O2DS::C2DRect* rect)
	{
		O2DS::STextOutput out;
		out.pRect = rect;
		out.fccFont = MakeFourCC("pal1");
		out.dwColor = kRecord;
		out.bDraw = 1;
		out.dwFlags = flags;
		return out;
	}

	// Draws the text in a pass and returns the record.
	O2DS::STextOutput Draw(const char* text, uint32_t flags, O2DS::C2DRect rect = {100, 50, 400, 300}, int caret = -1)
	{
		Device().draws.clear();
		DC().BeginPass();
		DC().ResetState();
		O2DS::STextOutput out = Record(flags, &rect);
		DC().DrawText(out, base::CUniString(text), caret);
		DC().EndPass();
		return out;
	}

	CTileMap* pal1 = nullptr;
	CTileMap* cons = nullptr;
};

constexpr uint32_t LT = O2DS::TEXT_LEFT | O2DS::TEXT_TOP;

TEST_F(DrawText, InlineCodesColourSwitchFontsAndInsertTiles)
{
	DC().SetUserColor(5, 0xFF555555);
	struct SRow
	{
		const char* text;
		uint32_t flags;
		std::string drawn;  // character:colour
	} rows[] = {
	    {"abc^1def^?ghi", LT,
	     "a:ff102030 b:ff102030 c:ff102030 d:ffffffff e:ffffffff f:ffffffff g:ff102030 h:ff102030 i:ff102030"},
	    {"abc^1def^?ghi", LT | O2DS::TEXT_IGNOREFORMAT,
	     "a:ff102030 b:ff102030 c:ff102030 d:ff102030 e:ff102030 f:ff102030 g:ff102030 h:ff102030 i:ff102030"},
	    {"ab^1c", LT | O2DS::TEXT_NOFORMAT, "a:ff102030 b:ff102030 ^:ff102030 1:ff102030 c:ff102030"},
	    {"^z", LT, "^:ff102030 z:ff102030"},
	    {"^Ab^ac", LT, "b:ff0000ff c:ff0000ff"},  // a digit in either case: user colour 10
	    {"|cons|^5ab", LT, "ca:ff555555 cb:ff555555"},
	    {"|cons|ab", LT | O2DS::TEXT_IGNOREFONT, "|:ff102030 c:ff102030 o:ff102030 n:ff102030 s:ff102030 |:ff102030 a:ff102030 b:ff102030"},
	    {"|cons|ab", LT | O2DS::TEXT_IGNOREFORMAT, "a:ff102030 b:ff102030"},
	    {"|gone|ab", LT, "a:ff102030 b:ff102030"},  // not loaded: "pal1"
	    {"%41%", LT, "A:ff102030"},
	    {"%4g%x", LT, "%:ff102030 4:ff102030 g:ff102030 %:ff102030 x:ff102030"},
	    {"a^x", LT, "a:ff102030"},
	};
	DC().SetUserColor(10, 0xFF0000FF);
	for (const SRow& row : rows) {
		Draw(row.text, row.flags);
		EXPECT_EQ(Drawn(true), row.drawn) << row.text << " flags " << row.flags;
	}
	// "^x" keeps the colour with the text's alpha.
	DC().BeginPass();
	DC().ResetState();
	Device().draws.clear();
	O2DS::C2DRect rect = {0, 0, 300, 100};
	O2DS::STextOutput out = Record(LT, &rect);
	out.dwColor = 0x40112233;
	DC().DrawText(out, base::CUniString("^1^xa"), -1);
	DC().EndPass();
	EXPECT_EQ(Drawn(true), "a:40ffffff");
}

TEST_F(DrawText, CodesAtTheEndOfTheTextAreDrawnAsCharacters)
{
	struct SRow
	{
		const char* text;
		std::string drawn;
	} rows[] = {
	    {"x^", "x@100,50 ^@108,50"},
	    // Five characters left after the bar are not a switch: all drawn.
	    {"|cons", "|@100,50 c@108,50 o@116,50 n@124,50 s@132,50"},
	    {"%41", "%@100,50 4@108,50 1@116,50"},
	};
	// "|cons|" alone is a complete switch: nothing is drawn.
	Draw("|cons|", LT);
	EXPECT_EQ(Drawn(), "");
	for (const SRow& row : rows) {
		Draw(row.text, LT);
		EXPECT_EQ(Drawn(), row.drawn) << row.text;
	}
}

TEST_F(DrawText, WordsWrapAtTheRightEdgeAndLinesAlign)
{
	// "hello " is 48 pixels, "world" 40: the rectangle holds one word a line.
	O2DS::C2DRect narrow = {100, 50, 160, 300};
	struct SRow
	{
		const char* text;
		uint32_t flags;
		std::string drawn;
	} rows[] = {
	    {"hello world", LT | O2DS::TEXT_LINEBREAK,
	     "h@100,50 e@108,50 l@116,50 l@124,50 o@132,50  @140,50 w@100,60 o@108,60 r@116,60 l@124,60 d@132,60"},
	    // Each line ends at the right edge with its own width, the space included.
	    {"hello world", O2DS::TEXT_RIGHT | O2DS::TEXT_TOP | O2DS::TEXT_LINEBREAK,
	     "h@112,50 e@120,50 l@128,50 l@136,50 o@144,50  @152,50 w@120,60 o@128,60 r@136,60 l@144,60 d@152,60"},
	    {"hello world", O2DS::TEXT_CENTERX | O2DS::TEXT_TOP | O2DS::TEXT_LINEBREAK,
	     "h@106,50 e@114,50 l@122,50 l@130,50 o@138,50  @146,50 w@110,60 o@118,60 r@126,60 l@134,60 d@142,60"},
	    {"ab cd ", LT | O2DS::TEXT_LINEBREAK, "a@100,50 b@108,50  @116,50 c@124,50 d@132,50  @140,50"},
	    // A first word wider than the rectangle is drawn once, alone.
	    {"abcdefghij k", LT | O2DS::TEXT_LINEBREAK,
	     "a@100,50 b@108,50 c@116,50 d@124,50 e@132,50 f@140,50 g@148,50 h@156,50 i@164,50 j@172,50  @180,50 k@100,60"},
	    // After a line feed the wide word starts below an empty line.
	    {"x\nabcdefghij", LT | O2DS::TEXT_LINEBREAK,
	     "x@100,50 a@100,70 b@108,70 c@116,70 d@124,70 e@132,70 f@140,70 g@148,70 h@156,70 i@164,70 j@172,70"},
	    // Without the flag only line feeds break; carriage returns are skipped.
	    {"ab cd\r\nef", LT, "a@100,50 b@108,50  @116,50 c@124,50 d@132,50 e@100,60 f@108,60"},
	};
	for (const SRow& row : rows) {
		Device().draws.clear();
		DC().BeginPass();
		DC().ResetState();
		O2DS::C2DRect rect = narrow;
		O2DS::STextOutput out = Record(row.flags, &rect);
		DC().DrawText(out, base::CUniString(row.text), -1);
		DC().EndPass();
		EXPECT_EQ(Drawn(), row.drawn) << row.text << " flags " << row.flags;
	}
}

TEST_F(DrawText, VerticalAlignmentTabsCaretAndThePen)
{
	O2DS::C2DRect rect = {100, 50, 400, 150};  // 100 pixels high
	// Three lines of 10 pixels: 70 below the top, or 35.
	Draw("a\nb\nc", O2DS::TEXT_LEFT | O2DS::TEXT_BOTTOM, rect);
	EXPECT_EQ(Drawn(), "a@100,120 b@100,130 c@100,140");
	const O2DS::STextOutput centred = Draw("a\nb\nc", O2DS::TEXT_LEFT | O2DS::TEXT_CENTERY, rect);
	EXPECT_EQ(Drawn(), "a@100,85 b@100,95 c@100,105");
	EXPECT_EQ(centred.rcOut, (O2DS::C2DRect{0, 0, 8, 30}));

	// Tab stops are multiples of the tab width from screen x 0.
	base::TXMLAttributes settings;
	settings.Set("tabAlignment", base::CUniString("64"));
	DC().OnOpen("DC_SETTINGS", &settings);
	Draw("aa\tb", LT | O2DS::TEXT_TABBED, {84, 50, 400, 150});
	EXPECT_EQ(Drawn(), "a@84,50 a@92,50 b@128,50");
	Draw("a\tb", LT, {84, 50, 400, 150});  // the tab is a tile like any other code
	EXPECT_EQ(Drawn(), "a@84,50 \t@92,50 b@100,50");

	// The caret (tile 95 of "pal1") after the last character, and on one.
	Draw("ab", LT, rect, 2);
	EXPECT_EQ(Drawn(), "a@100,50 b@108,50 _@116,50");
	Draw("ab", LT, rect, 0);
	EXPECT_EQ(Drawn(), "_@100,50 a@100,50 b@108,50");

	// TEXT_TOP alone starts every line at screen x 0; no flags at the pen.
	Draw("ab\nc", O2DS::TEXT_TOP, rect);
	EXPECT_EQ(Drawn(), "a@0,50 b@8,50 c@0,60");
	Draw("ab\nc", 0, rect);
	EXPECT_EQ(Drawn(), "a@100,50 b@108,50 c@100,60");

	// The size: width from the pen's start, height down to the last line's bottom.
	const O2DS::STextOutput out = Draw("abc\nde", LT, rect);
	EXPECT_EQ(out.rcOut, (O2DS::C2DRect{0, 0, 24, 20}));
	O2DS::C2DPoint size;
	O2DS::STextOutput copy = Record(O2DS::TEXT_RIGHT | O2DS::TEXT_BOTTOM, &rect);
	DC().MeasureText(copy, base::CUniString("abc\nde"), size);
	EXPECT_EQ(size, (O2DS::C2DPoint{24, 20}));
}

TEST_F(DrawText, ScalesAndSizesFromOutsideStayBounded)
{
	struct SRow
	{
		float scale, width;
		std::string drawn;  // the first quad's right edge
	} rows[] = {
	    {2.0f, -1.0f, "116"},
	    {1.0f / 32, -1.0f, "108"},  // below 1/16: 1
	    {NAN, -1.0f, "108"},
	    {INFINITY, -1.0f, "108"},
	    {1.0f, 1e30f, "16484"},  // drawn no wider than the limit
	};
	for (const SRow& row : rows) {
		Device().draws.clear();
		DC().BeginPass();
		DC().ResetState();
		DC().SetClipRect(std::vector<int>{0, 0, 1 << 20, 1 << 20}.data());
		O2DS::C2DRect rect = {100, 50, 400, 150};
		O2DS::STextOutput out = Record(LT, &rect);
		out.fScale = row.scale;
		out.fWidth = row.width;
		DC().DrawText(out, base::CUniString("ab"), -1);
		DC().EndPass();
		const std::vector<SQuad> quads = Quads(Device().draws);
		ASSERT_EQ(quads.size(), 2u);
		char right[32];
		snprintf(right, sizeof right, "%g", quads[0].right);
		EXPECT_EQ(std::string(right), row.drawn) << row.scale;
	}
}

TEST_F(DrawText, OutsideAPassTheTextIsLaidOutButNotDrawn)
{
	DC().ResetState();
	O2DS::C2DRect rect = {10, 20, 400, 150};
	O2DS::STextOutput out = Record(LT, &rect);
	DC().DrawText(out, base::CUniString("abc"), -1);
	EXPECT_TRUE(Device().draws.empty());
	EXPECT_EQ(DC().GetPen()[0], 34);
	EXPECT_EQ(out.rcOut, (O2DS::C2DRect{0, 0, 24, 10}));
	// Colours pushed by the text are gone again, the font switch forgotten.
	EXPECT_EQ(DC().GetColorStackDepth(), 1u);
	EXPECT_EQ(DC().GetLastFontSwitch(), 0u);
}

}  // namespace
