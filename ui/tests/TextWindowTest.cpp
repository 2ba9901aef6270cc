// Text windows: tile unmasking, list-box lines and the clicked text,
// multi-text items, projection and the stencil mask, markup parsed once per
// change.
#include "ui/tests/UiTestUtil.h"
#include "ui/tests/WidgetTestUtil.h"

#include "render/device/Brell3DHal.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace O2DS;
using uitest::WidgetTest;

namespace {

// Converts through base::CString, whose narrow text the cases compare as UTF-8.
std::string Utf8(const base::CUniString& text)
{
	const base::CString narrow = text;
	return narrow.c_str();
}

TEST(TextWindow, UnmasksTileCodes)
{
	struct SCase
	{
		const char* mask;
		const char* text;
		const char* shown;
	};
	// The mask character followed by decimal digits becomes that code point: 65 gives A, and 9731
	// gives three UTF-8 bytes. Codes 0 and 65535 and a 20-digit number vanish along with their
	// digits. A mask character with no digits after it vanishes alone, also at the end of the
	// text. Every character of the mask works as a mask, and an empty mask unmasks nothing. With a
	// backslash mask, n gives a line feed.
	const SCase cases[] = {
	    {"#", "a#65b", "aAb"},        {"#", "a#b", "ab"},          {"#", "ab#", "ab"},
	    {"#", "#0x", "x"},            {"#", "#65535z", "z"},       {"#", "#99999999999999999999y", "y"},
	    {"#", "#9731", "\xE2\x98\x83"}, {"#~", "~66#67", "BC"},   {"", "a#65", "a#65"},
	    {"\\", "a\\nb\\x", "a\nbx"},
	    {"#", "", ""},
	};
	for (const SCase& c : cases) {
		base::CUniString text(c.text);
		C2DTextWindow::UnmaskText(text, base::CUniString(c.mask));
		EXPECT_EQ(Utf8(text), c.shown) << c.text;
	}
}

TEST_F(WidgetTest, ListBoxLinesAndClickedText)
{
	Load(R"(<WND class="text" name="list" align="none" ltwh="10 20 200 10" clientTop="0 4" isListBox="true"
	          tileMask="\" listItemTile="7" text="one\ntwo\nthree"/>
	        <WND class="scrollview" name="sv" align="none" ltwh="300 20 200 100" viewClass="text" view.isListBox="true"/>)");
	auto* list = Named<C2DTextWindow>("list");
	ASSERT_NE(list, nullptr);
	// The literal backslash-n sequences split the lines because the tile mask is a backslash.
	EXPECT_EQ(list->GetLineCount(), 3u);
	// 3 lines of 12 pixels plus the client top offset of 4 make 40, though the window was given a
	// height of 10.
	EXPECT_EQ(list->GetRect().Height(), 36 + 4);
	EXPECT_STREQ(list->GetLine(1), "two");
	// A line past the last reads as empty.
	EXPECT_STREQ(list->GetLine(3), "");
	C2DPoint size;
	list->GetContentSize(size);
	EXPECT_EQ(size.y, 36);

	Frame();
	const int32_t top = list->GetClientRect().top;
	// The window top of 20 plus the client offset of 4.
	ASSERT_EQ(top, 24);
	// 30 pixels below the client top falls in the third line, since 30 / 12 = 2.
	ui->Click(0, 50, top + 30);
	EXPECT_EQ(list->GetClickedLine(), 2u);
	base::CString clicked = "unchanged";
	App().GetWindowClickedText("list", clicked);
	EXPECT_STREQ(clicked.c_str(), "three");

	// The bar under the highlighted line, in the selection colour.
	App().SetSelbackColor(0xFF00FF00);
	Frame();
	bool bar = false;
	for (const auto& t : dc.tiles)
		bar |= t.index == 7 && t.rect.top == top + 24 && t.rect.bottom == top + 36 && t.colour == 0xFF00FF00;
	EXPECT_TRUE(bar);

	// A click above the client area selects no line.
	ui->Click(0, 50, top - 2);
	clicked = "unchanged";
	App().GetWindowClickedText("list", clicked);
	// The clicked text is emptied rather than left as unchanged or as three.
	EXPECT_STREQ(clicked.c_str(), "");

	// Real line feeds split too; a scroll view answers for its view.
	App().SetWindowTextA("sv", "a\nb");
	auto* sv = Named<C2DScrollView>("sv");
	ASSERT_NE(sv, nullptr);
	auto* view = dynamic_cast<C2DTextWindow*>(sv->GetView());
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(view->GetLineCount(), 2u);
	clicked = "unchanged";
	App().GetWindowClickedText("sv", clicked);
	// Nothing has been clicked in the view, so it reports its first line.
	EXPECT_STREQ(clicked.c_str(), "a");
	clicked = "unchanged";
	App().GetWindowClickedText("nothing", clicked);
	// An unknown window name leaves the string as it was.
	EXPECT_STREQ(clicked.c_str(), "unchanged");
}

TEST_F(WidgetTest, TextWindowAttributesAndSizeToText)
{
	Load(R"(<WND class="text" name="t" align="none|sizetotext" ltwh="5 5 300 40" text="hello" fcc="ab"
	          textHiliteColor="2 0.5 -1 1" cursor="" textAlign="centerx|centery" textScale="-3"/>)");
	auto* t = Named<C2DTextWindow>("t");
	ASSERT_NE(t, nullptr);
	// fcc ab packs its first character into the low byte.
	EXPECT_EQ(t->SetFCC(), uint32_t('a') | uint32_t('b') << 8);
	// The components 2, 0.5, -1 and 1 clamp to 0..1 and scale to 255 with truncation, giving red
	// FF, green 7F and blue 00, with alpha FF in the top byte.
	EXPECT_EQ(t->GetHiliteTextColor(), 0xFFFF7F00u);
	EXPECT_TRUE(t->Hilites());
	// An empty cursor falls back to an underscore.
	EXPECT_EQ(Utf8(t->GetCaretText()), "_");
	EXPECT_EQ(t->GetTextFlags(), uint32_t(TEXT_CENTERX | TEXT_CENTERY));
	// A negative scale reads back as 1.
	EXPECT_EQ(t->GetTextScale(), 1.0f);
	EXPECT_EQ(t->GetLineHeight(), 12u);
	t->LocalLayout();
	// sizetotext fits the client width to the five characters of hello.
	EXPECT_EQ(t->GetClientRect().Width(), 5 * uitesting::CRecordingDC::kCharWidth);
	Frame();
	ASSERT_EQ(dc.texts.size(), 1u);
	EXPECT_EQ(dc.texts[0].text, "hello");
	EXPECT_EQ(dc.texts[0].caret, kNoCaret);
}

class MultiText : public WidgetTest
{
protected:
	void SetUp() override
	{
		Load(R"(<WND class="multitext" name="hud" align="none" ltwh="0 0 100 20"/>)");
		hud = Named<C2DMultiTextWindow>("hud");
		ASSERT_NE(hud, nullptr);
		ASSERT_TRUE(hud->isMouseRegistered());
	}
	void TearDown() override
	{
		// Clears the device's projection and recorded render states so the next test does not
		// inherit them.
		uitest::Device().project = nullptr;
		uitest::Device().renderStates.clear();
	}
	C2DMultiTextWindow* hud = nullptr;
};

TEST_F(MultiText, ItemsLiveOneFrame)
{
	hud->AddTextPosition(C2DPoint{50, 60}, "first", 0xFF0000FF);
	hud->AddTextPosition(C2DPoint{50, 60}, "second", 0xFF00FF00);
	// Empty and null texts add no item.
	hud->AddTextPosition(C2DPoint{10, 10}, "", 0xFF00FF00);
	hud->AddTextPosition(C2DPoint{10, 10}, static_cast<const char*>(nullptr), 0xFF00FF00);
	hud->AddTextCenterPosition(C2DPoint{100, 100}, "four", 0xFFFFFFFF);
	Frame();
	ASSERT_EQ(dc.Drawn(), "second|four");
	EXPECT_EQ(dc.texts[0].rect.left, 50);
	EXPECT_EQ(dc.texts[0].rect.top, 60);
	// An item's rectangle is as wide as the window, 100.
	EXPECT_EQ(dc.texts[0].rect.Width(), 100);
	EXPECT_EQ(dc.texts[0].colour, 0xFF00FF00u);
	// Centred on (100, 100), four is 4 * 8 = 32 wide and 12 tall, so its left is 84 and its top is
	// 94.
	EXPECT_EQ(dc.texts[1].rect.left, 100 - 16);
	EXPECT_EQ(dc.texts[1].rect.top, 100 - 6);
	Frame();
	// Items last one frame, and none were added for this frame.
	EXPECT_EQ(dc.Drawn(), "");

	// An inactive window takes no items.
	hud->Hide(true);
	// While hidden, the window drops the item, so showing it again draws nothing.
	hud->AddTextPosition(C2DPoint{1, 1}, "hidden", 0);
	hud->Show(true);
	Frame();
	EXPECT_EQ(dc.Drawn(), "");
}

TEST_F(MultiText, ProjectsSceneItems)
{
	// (1, y, z) projects to (100, 200); x 2 is just off screen, but its
	// position moved by the text size is on it; x 3 cannot be projected at
	// all (nothing is written), x 4 is off screen both ways.
	uitest::Device().project = [](int32_t out[2], const base::SVector3D& p) {
		if (p.x == 1.0f) {
			out[0] = 100;
			out[1] = 200;
			return true;
		}
		if (p.x == 2.0f || p.x == 4.0f) {
			out[0] = -5;
			out[1] = 30;
			return false;
		}
		return p.x > 10.0f;  // the moved position of x 2 (2 + 8 * 3 chars)
	};
	hud->AddTextPosition(base::SVector3D(1, 0, 0), "on", 0xFF000001);
	hud->AddTextPosition(base::SVector3D(2, 0, 0), "abc", 0xFF000002);
	hud->AddTextPosition(base::SVector3D(3, 0, 0), "never", 0xFF000003);
	hud->AddTextPosition(base::SVector3D(-4, 0, 0), "off", 0xFF000004);
	Frame();
	ASSERT_EQ(dc.Drawn(), "on|abc");
	EXPECT_EQ(dc.texts[0].rect.left, 100);
	EXPECT_EQ(dc.texts[0].rect.top, 200);
	// abc is drawn where the failed projection wrote its coordinates, (-5, 30).
	EXPECT_EQ(dc.texts[1].rect.left, -5);
	EXPECT_EQ(dc.texts[1].rect.top, 30);
}

TEST_F(MultiText, StencilMaskFramesTheTexts)
{
	hud->SetUseStencilMask(true);
	hud->AddTextPosition(C2DPoint{5, 5}, "masked", 0xFFFFFFFF);
	Frame();
	// The frame's own pass, ended and begun again around the texts.
	EXPECT_EQ(dc.events, (std::vector<std::string>{"begin", "end", "begin", "end", "begin", "end"}));
	const std::vector<std::pair<ERenderState, uint32_t>> expected = {
	    {RS_STENCILENABLE, 1}, {RS_STENCILFAIL, 1}, {RS_STENCILPASS, 1}, {RS_STENCILFUNC, 6}, {RS_STENCILREF, 0},
	    {RS_STENCILENABLE, 0}};
	// The stencil test is enabled with its operations, function and reference set before the
	// texts, then disabled after them, in this order.
	EXPECT_EQ(uitest::Device().renderStates, expected);
	EXPECT_EQ(dc.Drawn(), "masked");
}

TEST_F(MultiText, SteadyHudAllocatesNothing)
{
	// Twenty screen items and twenty scene items are added each frame.
	auto frame = [&] {
		for (int i = 0; i < 20; ++i) {
			hud->AddTextPosition(C2DPoint{i, i * 10}, "health 100", 0xFFFFFFFF);
			hud->AddTextPosition(base::SVector3D(1, 0, float(i)), base::CUniString("label"), 0xFFFFFFFF);
		}
		ui->Frame();
	};
	// Every scene item projects to x equal to its z, so all 20 land on screen at distinct points.
	uitest::Device().project = [](int32_t out[2], const base::SVector3D& p) {
		out[0] = int32_t(p.z);
		out[1] = 0;
		return true;
	};
	// Reserved so that growth of the recorded text list is not counted among the frame's
	// allocations.
	dc.texts.reserve(1000);
	frame();
	// Two frames first, so that the record count the checks compare against is the steady one.
	frame();
	const uint32_t records = hud->RecordCount();
	// 20 screen items plus 20 scene items.
	EXPECT_EQ(records, 40u);
	dc.texts.clear();
	const size_t before = uitest::AllocationCount();
	frame();
	EXPECT_EQ(hud->RecordCount(), records);
	// Allocations are checked only in builds that count them.
	if (uitest::CountsAllocations()) {
		// The recording context copies each text it is given: 40 strings.
		EXPECT_LE(uitest::AllocationCount() - before, 40u);
	}
}

TEST_F(WidgetTest, MarkupParsedOncePerChange)
{
	Load(R"(<WND class="xmltext" name="x" align="none" ltwh="0 0 200 100" fcc="pal1"/>)");
	auto* x = Named<C2DXMLTextWindow>("x");
	ASSERT_NE(x, nullptr);
	EXPECT_STREQ(x->GetClassNameA(), "XMLText");
	// 100 pixels of 12-pixel lines hold 8 whole lines.
	EXPECT_EQ(x->GetVisibleLines(), 100u / 12u);
	Frame();
	// There is no text yet, so nothing is parsed or drawn as markup.
	EXPECT_EQ(dc.parses, 0);
	EXPECT_EQ(dc.markups, 0);
	App().SetWindowTextA(x, "<b>bold</b>");
	Frame();
	Frame();
	// Setting the text parses once, and the second frame parses nothing more.
	EXPECT_EQ(x->ParseCount(), 1u);
	EXPECT_EQ(dc.markups, 1);
	x->SetXML("<i>again</i>");
	Frame();
	EXPECT_EQ(x->ParseCount(), 2u);
	EXPECT_STREQ(x->GetXML().c_str(), "<i>again</i>");
	x->SetXML("");
	Frame();
	// Empty markup is not parsed, and nothing is drawn as markup.
	EXPECT_EQ(x->ParseCount(), 2u);
	EXPECT_EQ(dc.markups, 0);
}

}  // namespace
