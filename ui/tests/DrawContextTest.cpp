// The drawing context's tables and tags (user and team colours, font
// aliases, caret, tab width), its text flags, single tiles, state resets,
// and the markup with its faults mended: a closing FONT pops only what its
// opening pushed, and markup never configures the context.
#include "ui/tests/UiTestUtil.h"

#include "base/Global.h"
#include "render/device/Brell3DHal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace uitest;

namespace {

// Builds an XML attribute set from name/value pairs so that tags can be fed to OnOpen directly.
base::TXMLAttributes Attributes(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
	base::TXMLAttributes a;
	for (const auto& p : pairs)
		a.Set(p.first, base::CUniString(p.second));
	return a;
}

class DrawContext : public UiTest
{
protected:
	void SetUp() override
	{
		UiTest::SetUp();
		// "pal1" has 128 tiles of 8 x 10 and "big1" has 128 of 16 x 20. These sizes drive the
		// glyph positions and line heights expected below.
		pal1 = BitmapSurface("pal1", std::vector<std::pair<int, int>>(128, {8, 10}));
		ASSERT_NE(pal1, nullptr);
		big = BitmapSurface("big1", std::vector<std::pair<int, int>>(128, {16, 20}), 600, 900);
		ASSERT_NE(big, nullptr);
	}
	void Open(const char* tag, std::initializer_list<std::pair<const char*, const char*>> pairs)
	{
		base::TXMLAttributes a = Attributes(pairs);
		DC().OnOpen(tag, &a);
	}
	// Draws the markup into (100, 50, 400, 300); the quads' "colour@x,y".
	std::string Markup(const char* text)
	{
		Device().draws.clear();
		DC().BeginPass();
		DC().ResetState();
		// ParseMarkup hands back a tree that this caller owns and frees through the unique_ptr.
		// Draws are cleared first, so the string holds only this markup's quads, in draw order.
		std::unique_ptr<base::CStdXMLTreeNode> tree(DC().ParseMarkup(text, static_cast<int>(strlen(text))));
		const int rect[4] = {100, 50, 400, 300};
		DC().DrawMarkup(rect, tree.get());
		DC().EndPass();
		std::string out;
		for (const SQuad& q : Quads(Device().draws)) {
			char t[64];
			snprintf(t, sizeof t, "%08x@%g,%g", q.colour, q.left, q.top);
			out += (out.empty() ? "" : " ") + std::string(t);
		}
		return out;
	}
	CTileMap* pal1 = nullptr;
	CTileMap* big = nullptr;
};

TEST_F(DrawContext, LayoutTagsSetColoursAliasesCaretAndTabs)
{
	EXPECT_EQ(DC().GetUserColor(1), 0xFFFFFFFFu);
	EXPECT_EQ(DC().GetUserColor(7), 0xFFFF00FFu);
	EXPECT_EQ(DC().GetUserColor(8), 0xB2FF00FFu);
	EXPECT_EQ(DC().GetUserColor(16), 0xFFFF00FFu);
	EXPECT_EQ(DC().GetUserColor(-1), 0xFFFF00FFu);
	for (int team : {0, 3, 4, -1})
		EXPECT_EQ(DC().GetTeamColor(team), 0xFFFF00FFu) << team;

	// MarkLog starts the count that LoggedCount reads. Of these COLOR tags only index 9 takes
	// effect: "green" does not parse, 7 and 16 are refused with a log line each, and a tag without
	// an index is dropped.
	MarkLog();
	Open("COLOR", {{"index", "9"}, {"value", "ff00ff00"}});
	Open("color", {{"index", "10"}, {"value", "green"}});  // does not parse
	Open("COLOR", {{"index", "7"}, {"value", "ff000000"}});
	Open("COLOR", {{"index", "16"}, {"value", "ff000000"}});
	Open("COLOR", {{"value", "ff000000"}});  // no index: ignored
	EXPECT_EQ(DC().GetUserColor(9), 0xFF00FF00u);
	EXPECT_EQ(DC().GetUserColor(10), 0xFFFF00FFu);
	EXPECT_EQ(DC().GetUserColor(7), 0xFFFF00FFu);
	EXPECT_EQ(LoggedCount("C2DDC::OnOpen( color_index ) -> setting invalid index 7"), 1);
	EXPECT_EQ(LoggedCount("C2DDC::OnOpen( color_index ) -> setting invalid index 16"), 1);

	Open("TEAMCOLOR", {{"name", "blue"}, {"value", "ff0000ff"}});
	// Only the exact name "blue" sets team 1. "Blue" and the unparsable "xyz" change nothing, so
	// team 3 keeps its default.
	Open("TEAMCOLOR", {{"name", "Blue"}, {"value", "ff111111"}});  // names compare exactly
	Open("TEAMCOLOR", {{"name", "white"}, {"value", "xyz"}});
	EXPECT_EQ(DC().GetTeamColor(1), 0xFF0000FFu);
	EXPECT_EQ(DC().GetTeamColor(3), 0xFFFF00FFu);

	Open("FONT_ALIAS", {{"name", "menu"}, {"fcc", "big1"}});
	// An alias name must have four characters, so "abc" is dropped and its padded code "abc " maps
	// to 0. SetFontAlias then replaces the existing alias.
	Open("FONT_ALIAS", {{"name", "abc"}, {"fcc", "big1"}});  // three letters: ignored
	EXPECT_EQ(DC().GetFontAlias(MakeFourCC("menu")), MakeFourCC("big1"));
	EXPECT_EQ(DC().GetFontAlias(MakeFourCC("abc ")), 0u);
	DC().SetFontAlias(MakeFourCC("menu"), MakeFourCC("pal1"));
	EXPECT_EQ(DC().GetFontAlias(MakeFourCC("menu")), MakeFourCC("pal1"));

	// The caret's fcc is resolved through the alias table, so "menu" becomes "pal1". A CURSOR with
	// no attributes keeps the surface and sets index 95.
	Open("CURSOR", {{"fcc", "menu"}, {"index", "7"}});
	EXPECT_EQ(DC().GetCaretSurface(), MakeFourCC("pal1"));
	EXPECT_EQ(DC().GetCaretIndex(), 7);
	Open("CURSOR", {});
	EXPECT_EQ(DC().GetCaretSurface(), MakeFourCC("pal1"));
	EXPECT_EQ(DC().GetCaretIndex(), 95);

	MarkLog();
	// DC_SETTINGS logs a reset, restores the user colours (index 9 goes back to 0xB2FF00FF),
	// clears the aliases and takes the tab width. A negative width becomes 0.
	Open("DC_SETTINGS", {{"tabAlignment", "64"}});
	EXPECT_EQ(LoggedCount("C2DDC::OnOpen( 'DC_SETTINGS' ) -> Resetting user colors and fcc mappings!"), 1);
	EXPECT_EQ(DC().GetUserColor(9), 0xB2FF00FFu);
	EXPECT_EQ(DC().GetFontAlias(MakeFourCC("menu")), 0u);
	EXPECT_EQ(DC().GetTabWidth(), 64);
	Open("DC_SETTINGS", {{"tabAlignment", "-5"}});
	EXPECT_EQ(DC().GetTabWidth(), 0);

	DC().SetAuxColor(5);
	int anything = 0;
	DC().SetAuxPointer(&anything);
	EXPECT_EQ(DC().GetAuxColor(), 5u);
	EXPECT_EQ(DC().GetAuxPointer(), &anything);
}

TEST_F(DrawContext, TextFlagsAreReadFromWords)
{
	using namespace O2DS;
	struct SRow
	{
		const char* words;
		uint32_t flags;
	} rows[] = {
	    {nullptr, TEXT_LEFT | TEXT_TOP},
	    {"", TEXT_LEFT | TEXT_TOP},
	    {"right", TEXT_RIGHT | TEXT_TOP},
	    {"CENTERX|centery|break", TEXT_CENTERX | TEXT_CENTERY | TEXT_LINEBREAK},
	    {"bottom|raw|tabbed|nonsense", TEXT_LEFT | TEXT_BOTTOM | TEXT_NOFORMAT | TEXT_TABBED},
	    {"ignoreformat|ignorefont|left|top", TEXT_IGNOREFORMAT | TEXT_IGNOREFONT | TEXT_LEFT | TEXT_TOP},
	};
	// Words are split on '|' and compared without case, and unknown words are skipped. With no
	// horizontal word TEXT_LEFT is set and with no vertical word TEXT_TOP, so null or empty gives
	// both.
	for (const SRow& row : rows)
		EXPECT_EQ(DC().ParseTextFlags(row.words), row.flags) << (row.words ? row.words : "(null)");
}

TEST_F(DrawContext, FontsFallBackAndTilesFillTheirRectangles)
{
	DC().ResetState();
	DC().SelectFont(MakeFourCC("big1"));
	// Line height follows the selected font's tile height (20 for "big1", 10 for "pal1") until
	// SetLineHeight overrides it.
	EXPECT_EQ(DC().GetLineHeight(), 20);
	EXPECT_EQ(DC().GetFontHeight(MakeFourCC("pal1")), 10);
	EXPECT_EQ(DC().GetFontHeightByName("big1"), 20);
	DC().SelectFontByName("pal1");
	EXPECT_EQ(DC().GetCurrentFont(), MakeFourCC("pal1"));
	EXPECT_EQ(DC().GetLineHeight(), 10);
	DC().SetLineHeight(33);
	EXPECT_EQ(DC().GetLineHeight(), 33);

	// A record's font through its alias, or "pal1" when it is not loaded.
	O2DS::STextOutput out;
	out.fccFont = MakeFourCC("gone");
	// "gone" is neither loaded nor an alias, so drawing falls back to "pal1"; "menu" resolves
	// through its alias to "big1".
	DC().DrawText(out, base::CUniString("a"), -1);
	EXPECT_EQ(DC().GetCurrentFont(), MakeFourCC("pal1"));
	DC().SetFontAlias(MakeFourCC("menu"), MakeFourCC("big1"));
	out.fccFont = MakeFourCC("menu");
	DC().DrawText(out, base::CUniString("a"), -1);
	EXPECT_EQ(DC().GetCurrentFont(), MakeFourCC("big1"));

	// A tile stretched over a rectangle, its surface and colour for it alone.
	Device().draws.clear();
	DC().BeginPass();
	DC().ResetState();
	DC().SelectFont(MakeFourCC("big1"));
	const uint32_t depth = DC().GetColorStackDepth();
	// Tile 65 is stretched over a 100 x 50 rectangle, while index -1 draws nothing, leaving a
	// single quad. The font, line height and colour stack are the same afterwards.
	DC().DrawTile({10, 20, 110, 70}, MakeFourCC("pal1"), 0xFF00AA00, 65, false);
	DC().DrawTile({10, 20, 110, 70}, MakeFourCC("pal1"), 0xFF00AA00, -1, false);
	EXPECT_EQ(DC().GetCurrentFont(), MakeFourCC("big1"));
	EXPECT_EQ(DC().GetLineHeight(), 20);
	EXPECT_EQ(DC().GetColorStackDepth(), depth);
	DC().EndPass();
	const std::vector<SQuad> quads = Quads(Device().draws);
	ASSERT_EQ(quads.size(), 1u);
	EXPECT_FLOAT_EQ(quads[0].left, 10);
	EXPECT_FLOAT_EQ(quads[0].top, 20);
	EXPECT_FLOAT_EQ(quads[0].right, 110);
	EXPECT_FLOAT_EQ(quads[0].bottom, 70);
	EXPECT_EQ(quads[0].colour, 0xFF00AA00u);
	const STileDefinition* a = pal1->GetTileDefinition(65);
	// Texture coordinates are the tile's own coordinates shifted by kTexelNudge.
	EXPECT_FLOAT_EQ(quads[0].u0, a->u0 + O2DS::kTexelNudge);
	EXPECT_FLOAT_EQ(quads[0].v1, a->v1 + O2DS::kTexelNudge);
	// Every vertex lies in the 2D plane of the scene renderer.
	EXPECT_FLOAT_EQ(Device().draws[0].vertices[0].z, 0.0f);
	EXPECT_FLOAT_EQ(Device().draws[0].vertices[0].rhw, 100.0f);

	// A tile drawn with no font selected leaves none selected: its surface
	// selected next has its own line height, not 0.
	DC().BeginPass();
	DC().ResetState();
	DC().DrawTile({10, 20, 110, 70}, MakeFourCC("big1"), 0xFF00AA00, 66, false);
	EXPECT_EQ(DC().GetCurrentFont(), 0u);
	DC().SelectFont(MakeFourCC("big1"));
	EXPECT_EQ(DC().GetLineHeight(), 20);
	DC().EndPass();
}

TEST_F(DrawContext, ResetStateStartsTheFrameAtTheClientRectangle)
{
	DC().PushColor(0xFF123456);
	DC().SelectFont(MakeFourCC("big1"));
	DC().ResetState();
	// ResetState drops the colour stack to one entry holding 0xFFFF00FF, deselects the font and
	// sets the layout rectangle and pen to the 640 x 480 client area.
	EXPECT_EQ(DC().GetColor(), 0xFFFF00FFu);
	EXPECT_EQ(DC().GetColorStackDepth(), 1u);
	EXPECT_EQ(DC().GetCurrentFont(), 0u);
	EXPECT_EQ(DC().GetLineHeight(), 0);
	EXPECT_EQ(DC().GetLayoutRect(), (O2DS::C2DRect{0, 0, 640, 480}));
	EXPECT_EQ(DC().GetPen()[0], 0);
	EXPECT_EQ(DC().GetPen()[2], 640);
	// NewLine puts the pen's x at the given left, 30, and moves y down by the height, 12, from 0;
	// the right edge of 640 stays.
	DC().NewLine({30, 0, 0, 0}, 12);
	EXPECT_EQ(DC().GetPen()[0], 30);
	EXPECT_EQ(DC().GetPen()[1], 12);
	EXPECT_EQ(DC().GetPen()[2], 640);
}

TEST_F(DrawContext, MarkupDrawsTextBreaksAndFonts)
{
	// Each row names "pal1" directly, so glyphs advance by 8 and lines by 10 from the rectangle's
	// corner at 100, 50.
	Open("FONT_ALIAS", {{"name", "menu"}, {"fcc", "big1"}});
	struct SRow
	{
		const char* markup;
		std::string drawn;
	} rows[] = {
	    {"<p><FONT name=\"pal1\"><TK tk=\"ab\"/><TK tk=\"c\"/></FONT></p>", "ffff00ff@100,50 ffff00ff@108,50 ffff00ff@116,50"},
	    {"<p><FONT name=\"pal1\" color=\"ff102030\"><TK tk=\"a\"/><BR/><TK tk=\"b\"/></FONT></p>",
	     "ff102030@100,50 ff102030@100,60"},
	    {"<p><font name=\"pal1\" color=\"zz\"><tk tk=\"a\"/></font></p>", "ff0000ff@100,50"},
	    {"<p><FONT name=\"pal1\" scale=\"2\"><TK tk=\"ab\"/><BR/><TK tk=\"c\"/></FONT></p>",
	     "ffff00ff@100,50 ffff00ff@116,50 ffff00ff@100,70"},
	    {"<p><FONT name=\"pal1\" scale=\"1e30\"><TK tk=\"ab\"/></FONT></p>", "ffff00ff@100,50 ffff00ff@108,50"},
	    {"<p><FONT name=\"pal1\"><TK tk=\"aaaa aaaa\" break=\"true\" align=\"right\"/></FONT></p>",
	     "ffff00ff@328,50 ffff00ff@336,50 ffff00ff@344,50 ffff00ff@352,50 ffff00ff@360,50 ffff00ff@368,50 "
	     "ffff00ff@376,50 ffff00ff@384,50 ffff00ff@392,50"},
	};
	// Scale 2 doubles both steps, giving 16 across and a line at y 70, while scale 1e30 draws like
	// scale 1. The right-aligned nine glyphs, the blank included, span 72 pixels, so they start at
	// 400 - 72 = 328. The unparsable colour in lowercase tags draws as 0xff0000ff.
	for (const SRow& row : rows)
		EXPECT_EQ(Markup(row.markup), row.drawn) << row.markup;
}

TEST_F(DrawContext, AClosingFontPopsOnlyTheColourItsOpeningPushed)
{
	// The named font pushes no colour: the text after it keeps the colour
	// of the enclosing FONT instead of turning magenta.
	EXPECT_EQ(Markup("<p><FONT name=\"pal1\" color=\"ff00ff00\"><FONT name=\"pal1\"><TK tk=\"a\"/></FONT><TK tk=\"b\"/></FONT></p>"),
	          "ff00ff00@100,50 ff00ff00@108,50");
	// A "^?" in a text pops nothing its text did not push.
	EXPECT_EQ(Markup("<p><FONT name=\"pal1\" color=\"ff00ff00\"><TK tk=\"^?^?^?a\"/><TK tk=\"b\"/></FONT></p>"),
	          "ff00ff00@100,50 ff00ff00@108,50");
}

TEST_F(DrawContext, InvalidMarkupIsShownAsTextAndConfiguresNothing)
{
	MarkLog();
	// Remembers where the log stood, so the search below reads only lines written since.
	const uint32_t firstLine = base::osGlobal.LogCount;
	const std::string broken = "<p><TK tk=\"unclosed\">" + std::string(300, 'x');
	std::unique_ptr<base::CStdXMLTreeNode> tree(DC().ParseMarkup(broken.c_str(), static_cast<int>(broken.size())));
	ASSERT_NE(tree, nullptr);
	EXPECT_STREQ(tree->Name().c_str(), "tk");
	// Unparsable markup becomes a single "tk" node holding "Invalid xml: " and the first 255
	// characters, so the 300-character input is cut.
	const std::string shown = "Invalid xml: " + broken.substr(0, 255);
	EXPECT_TRUE((*tree)["tk"] == shown.c_str());
	std::unique_ptr<base::CStdXMLTreeNode> again(DC().ParseMarkup(broken.c_str(), static_cast<int>(broken.size())));
	// The same broken text is parsed twice, yet it is logged once.
	EXPECT_EQ(LoggedCount("INVALID XML IN 2DDC Parser: '<p><TK tk=\"unclosed\">xxx"), 1);  // once an interval
	// Logged as an error.
	std::string line;
	// LogLines is a ring of kRecentLines entries indexed by the running LogCount. The loop stops
	// at the first line that matches.
	for (uint32_t i = firstLine; i != base::osGlobal.LogCount && line.empty(); ++i)
		if (strstr(base::osGlobal.LogLines[i % base::kRecentLines].c_str(), "INVALID XML"))
			line = base::osGlobal.LogLines[i % base::kRecentLines].c_str();
	EXPECT_NE(line.find(" [ERROR] INVALID XML IN 2DDC Parser: '"), std::string::npos) << line;
	// The length given bounds the text read.
	std::unique_ptr<base::CStdXMLTreeNode> cut(DC().ParseMarkup("<TK tk=\"a\"/>garbage", 12));
	ASSERT_NE(cut, nullptr);
	EXPECT_TRUE((*cut)["tk"] == "a");

	// Layout tags in markup (a chat line, a name) change no table.
	Markup("<p><DC_SETTINGS tabAlignment=\"8\"/><COLOR index=\"9\" value=\"ff000000\"/><FONT_ALIAS name=\"pal1\" fcc=\"big1\"/>"
	       "<CURSOR fcc=\"big1\" index=\"1\"/><TEAMCOLOR name=\"red\" value=\"ff000000\"/></p>");
	// Every value is the default seen earlier, so none of the five layout tags inside the markup
	// took effect.
	EXPECT_EQ(DC().GetTabWidth(), 0);
	EXPECT_EQ(DC().GetUserColor(9), 0xB2FF00FFu);
	EXPECT_EQ(DC().GetFontAlias(MakeFourCC("pal1")), 0u);
	EXPECT_EQ(DC().GetCaretIndex(), 95);
	EXPECT_EQ(DC().GetTeamColor(0), 0xFFFF00FFu);
}

}  // namespace
