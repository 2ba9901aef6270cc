// Frames of the user interface compared with golden images: tiles and
// window frames, bitmap and TrueType text with inline codes, wrapping,
// alignment, caret and icon, markup, a clip through glyphs, and text drawn
// after a device reset.
#include "ui/tests/gl/UiGLTest.h"

#include "render/device/Brell3DHal.h"

#include <gtest/gtest.h>

using namespace uigl;

namespace {

// These are the FourCC names of the three surfaces that UiGL::SetUp loads. They serve as the font
// in STextOutput and as the surface in DrawTile.
constexpr uint32_t kPal1 = MakeFourCC("pal1");
constexpr uint32_t kCons = MakeFourCC("cons");
constexpr uint32_t kFrms = MakeFourCC("frms");
constexpr uint32_t LT = O2DS::TEXT_LEFT | O2DS::TEXT_TOP;

class Golden : public UiGL
{
protected:
	// A new TrueType glyph shows from the frame after the one that asked
	// for it: the golden is the second frame.
	void Show(const std::function<void()>& draw)
	{
		// The draw callback runs in both frames, so any state it sets, such as a clip rectangle,
		// is set again in each frame.
		Frame(draw);
		Frame(draw);
	}
	void Frames(bool header)
	{
		base::TXMLAttributes attributes;
		// The "frame" attribute lists "frms" tile indices separated by backslashes: ten indices
		// (0..9) for the header frame, eight (0..7) otherwise.
		attributes.Set("frame", base::CUniString(header ? "0\\1\\2\\3\\4\\5\\6\\7\\8\\9" : "0\\1\\2\\3\\4\\5\\6\\7"));
		// "frms" is selected before InitFromXML and is also passed to Render.
		Manager().SelectSurface("frms");
		O2DS::CWindowFrame frame;
		ASSERT_TRUE(frame.InitFromXML("", &attributes, &DC()));
		// Both frames are 130 wide and span y 20..90: the plain one at x 20 and the header one at
		// x 170.
		frame.Render(header ? O2DS::C2DRect{170, 20, 300, 90} : O2DS::C2DRect{20, 20, 150, 90}, kFrms, 0xFFFFFFFF, &DC());
	}
};

TEST_F(Golden, TilesAndWindowFrames)
{
	Show([&] {
		Frames(false);
		Frames(true);
		base::TXMLAttributes simple;
		// Only three tile indices, drawn as a 14-pixel-high bar.
		simple.Set("frame", base::CUniString("0\\6\\2"));
		Manager().SelectSurface("frms");
		O2DS::CWindowFrame bar;
		ASSERT_TRUE(bar.InitFromXML("", &simple, &DC()));
		bar.Render({20, 110, 300, 124}, kFrms, 0xFFFFFFFF, &DC());
		// Tiles of the palette stretched over rectangles, tinted.
		DC().DrawTile({20, 140, 60, 190}, kPal1, 0xFFFFFFFF, 'K', false);
		// Palette tiles are chosen by character code here ('Q'), and the tint 0xFFFF8000 colours
		// the tile orange.
		DC().DrawTile({70, 140, 150, 170}, kPal1, 0xFFFF8000, 'Q', false);
		// Alpha 0x80 draws "frms" tile 4 at about half opacity.
		DC().DrawTile({160, 140, 300, 190}, kFrms, 0x80FFFFFF, 4, false);
	});
	EXPECT_TRUE(MatchesGolden("tiles_frames"));
}

TEST_F(Golden, BitmapTextWithCodesWrapAlignmentCaretAndIcon)
{
	// User colour 9 is set before drawing, so the ^9 code in the first line uses 0xFFFFA000.
	DC().SetUserColor(9, 0xFFFFA000);
	Show([&] {
		Text("Bitmap ^2red^? ^3green^? ^9user^? %41%%42% |cons|mono", kPal1, 0xFFFFFFFF, {8, 6, 312, 40}, LT);
		// In a box 152 wide, TEXT_LINEBREAK wraps the sentence and TEXT_RIGHT aligns each line to
		// the right edge.
		Text("the quick brown fox jumps over the lazy dog", kPal1, 0xFFC0C0FF, {8, 30, 160, 110},
		     O2DS::TEXT_RIGHT | O2DS::TEXT_TOP | O2DS::TEXT_LINEBREAK);
		Text("centred\nlines", kPal1, 0xFFFFFFFF, {170, 30, 312, 110}, O2DS::TEXT_CENTERX | O2DS::TEXT_CENTERY);
		// The caret goes at position 3; Text's default of -1 draws no caret.
		Text("caret", kPal1, 0xFFFFFFFF, {8, 150, 312, 190}, O2DS::TEXT_LEFT | O2DS::TEXT_BOTTOM, 3);
	});
	EXPECT_TRUE(MatchesGolden("bitmap_text"));
}

TEST_F(Golden, TrueTypeTextWithCodesAndCaret)
{
	Show([&] {
		Text("TrueType ^2red^? ^4blue^? text", kCons, 0xFFFFFFFF, {8, 6, 312, 40}, LT);
		Text("wrapped TrueType words in a narrow box", kCons, 0xFFFFFF80, {8, 40, 140, 140}, LT | O2DS::TEXT_LINEBREAK);
		Text("right", kCons, 0xFF80FF80, {150, 40, 312, 140}, O2DS::TEXT_RIGHT | O2DS::TEXT_BOTTOM);
		Text("caret here", kCons, 0xFFFFFFFF, {8, 160, 312, 190}, LT, 5);
	});
	EXPECT_TRUE(MatchesGolden("truetype_text"));
}

TEST_F(Golden, Markup)
{
	const char* markup =
	    "<p><FONT name=\"cons\" color=\"ffffe080\"><TK tk=\"Markup in cons, \"/>"
	    "<FONT color=\"ff80c0ff\"><TK tk=\"blue\"/></FONT><TK tk=\" again\"/></FONT><BR/>"
	    "<FONT name=\"pal1\" scale=\"2\" color=\"ffa0ffa0\"><TK tk=\"Big pal1\"/><BR/></FONT>"
	    "<FONT name=\"pal1\"><TK tk=\"wrapped markup text that breaks at the box\" break=\"true\"/></FONT><BR/>"
	    "<FONT name=\"pal1\" color=\"ffffffff\"><TK tk=\"right\" align=\"right\"/></FONT></p>";
	Show([&] {
		// The markup is parsed again in each frame, and the unique_ptr frees each tree when the
		// lambda returns.
		std::unique_ptr<base::CStdXMLTreeNode> tree(DC().ParseMarkup(markup, static_cast<int>(strlen(markup))));
		const int rect[4] = {10, 10, 300, 190};
		// The rectangle is given as left, top, right, bottom.
		DC().DrawMarkup(rect, tree.get());
	});
	EXPECT_TRUE(MatchesGolden("markup"));
}

TEST_F(Golden, AClipRectangleCutsThroughGlyphs)
{
	Show([&] {
		// The clip spans y 20..41. The cons line starting at y 12 and the pal1 line starting at y
		// 34 are both cut partway through their glyphs, and x 40..250 trims both ends.
		const int clip[4] = {40, 20, 250, 41};
		DC().SetClipRect(clip);
		Text("Clipped through the middle of the glyphs", kCons, 0xFFFFFFFF, {10, 12, 310, 60}, LT);
		Text("Clipped bitmap text, left and right", kPal1, 0xFFFFC080, {10, 34, 310, 60}, LT);
		// The clip is reset before the third line, so that line at y 60 is drawn whole.
		DC().ResetClipRect();
		Text("not clipped", kPal1, 0xFFFFFFFF, {10, 60, 310, 90}, LT);
	});
	EXPECT_TRUE(MatchesGolden("clip"));
}

TEST_F(Golden, TextDrawnAfterADeviceReset)
{
	const auto draw = [&] {
		Text("before and after a reset", kCons, 0xFFFFFFFF, {10, 10, 310, 40}, LT);
		Text("bitmap too", kPal1, 0xFFFF8080, {10, 40, 310, 70}, LT);
	};
	Show(draw);
	// The device is lost and then recovered: Present is expected to return 1, and the device must
	// no longer be lost afterwards.
	d->SimulateDeviceLoss(false);
	EXPECT_TRUE(d->CheckDeviceLost());
	d->SimulateDeviceLoss(true);
	EXPECT_EQ(d->Present(nullptr, nullptr), 1);
	ASSERT_FALSE(d->IsLost());
	// After recovery the back buffer is bound again before drawing.
	UseBackBuffer();
	// Only one frame is drawn after the reset, so the golden shows what the first frame after
	// recovery draws.
	Frame(draw);
	EXPECT_TRUE(MatchesGolden("after_reset"));
}

}  // namespace
