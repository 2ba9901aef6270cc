// The application and its layout files, through the headless harness.
#include "base/Global.h"
#include "base/tests/AssertWatch.h"
#include "engine/gdb/GameRecords.h"
#include "ui/testing/UiHarness.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>

using O2DS::C2DApp;
using O2DS::I2DWindow;
using uitesting::CUiHarness;

namespace {

// Counts the descendants of root whose names match case-insensitively, recursing through every
// child. The root itself is never counted, so a result of 1 means exactly one such window below
// it.
int CountNamed(I2DWindow* root, const char* name)
{
	int count = 0;
	for (I2DWindow* c = root->GetFirst(); c; c = c->GetNext())
		count += (strcasecmp(c->Name(), name) == 0) + CountNamed(c, name);
	return count;
}

TEST(App, RootNamesAndClasses)
{
	CUiHarness ui(800, 600);
	C2DApp& app = ui.App();
	// The harness's application is the one published through GetApp. Its root answers to the name
	// "SHELL", is visible and covers the whole 800 x 600 screen.
	EXPECT_EQ(C2DApp::GetApp(), &app);
	ASSERT_NE(app.GetRoot(), nullptr);
	EXPECT_EQ(app.GetNamedWnd("SHELL"), app.GetRoot());
	EXPECT_EQ(app.GetRoot()->GetRect(), (O2DS::C2DRect{0, 0, 800, 600}));
	EXPECT_TRUE(app.GetRoot()->Visible());
	EXPECT_EQ(app.GetBackColor(), 0xFFFF00FFu);
	EXPECT_EQ(app.GetNamedWnd(nullptr), nullptr);

	// Unknown classes make plain windows; "dlg" unregistered makes none
	// (and destroys no plain window, whose class is "O2DWindow").
	I2DWindow* plain = app.CreateI2DWindow("nosuchclass", nullptr);
	ASSERT_NE(plain, nullptr);
	EXPECT_STREQ(plain->GetClassNameA(), "O2DWindow");
	EXPECT_EQ(plain->GetParent(), app.GetRoot());
	// A window created with no parent goes under the root at 0, 0 with a 200 x 50 rectangle.
	EXPECT_EQ(plain->GetRect(), (O2DS::C2DRect{0, 0, 200, 50}));
	// Class names compare without case: once "dlg" is unregistered, "DLG" makes no window, while
	// an unknown class such as "other" still makes a plain one.
	app.UnregisterWindowClass("dlg");
	EXPECT_EQ(app.CreateI2DWindow("DLG", nullptr), nullptr);
	EXPECT_TRUE(plain->IsAlive());
	EXPECT_NE(app.CreateI2DWindow("other", nullptr), nullptr);

	// Names: a second window takes the name, the first keeps its own; ids
	// find live windows only.
	I2DWindow* a = app.CreateI2DWindow("x", nullptr);
	I2DWindow* b = app.CreateI2DWindow("x", nullptr);
	a->SetName("Title");
	b->SetName("TITLE");
	// Name lookup ignores case and finds the latest window given the name, while the earlier
	// window keeps its own spelling.
	EXPECT_EQ(app.GetNamedWnd("title"), b);
	EXPECT_STREQ(a->Name(), "Title");
	const uint32_t id = a->GetId();
	EXPECT_EQ(app.GetWindowById(id), a);
	// Destroying the first leaves the record of the second.
	app.DestroyWindow(a);
	EXPECT_EQ(app.GetNamedWnd("title"), b);
	// The id stops resolving once its window is destroyed, while the name still leads to b.
	EXPECT_EQ(app.GetWindowById(id), nullptr);
	app.DestroyWindow(b);
	EXPECT_EQ(app.GetNamedWnd("title"), nullptr);
	// With both windows gone the name finds no window, yet a record for it is still returned by
	// GetNamedWndInfo.
	ASSERT_NE(app.GetNamedWndInfo("title"), nullptr);
}

TEST(App, ColoursAndTexts)
{
	struct
	{
		float r, g, b, a;
		uint32_t packed;
	} rows[] = {
	    {2, 0.5f, 0, 1, 0xFFFF7F00}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 0xFFFFFFFF}, {-1, NAN, 0.25f, 0.5f, 0x7F00003F},
	};
	// Channels are clamped to 0..1, scaled by 255, truncated and packed as alpha, red, green,
	// blue. In the first row red 2 gives FF and green 0.5 gives 127.5, so 7F. In the last row
	// alpha 0.5 gives 7F, red -1 and NaN green give 00, and blue 0.25 gives 63.75, so 3F.
	for (const auto& row : rows)
		EXPECT_EQ(O2DS::PackColor(row.r, row.g, row.b, row.a), row.packed) << row.r << " " << row.g;

	CUiHarness ui;
	C2DApp& app = ui.App();
	I2DWindow* w = app.CreateI2DWindow("dlg", nullptr);
	w->SetName("note");
	const struct
	{
		const char* in;
		const char* shown;
	} texts[] = {{"~", "~"}, {"~~key", "~~key"}, {"plain", "plain"}, {"", ""}, {"h\xC3\xA9llo", "h\xC3\xA9llo"}};
	// Tildes and two-byte UTF-8 characters read back unchanged; a name with no window reads back
	// as an empty string.
	for (const auto& t : texts) {
		app.SetWindowTextA("note", t.in);
		EXPECT_STREQ(app.GetWindowTextA("note"), t.shown) << t.in;
	}
	EXPECT_STREQ(app.GetWindowTextA("nobody"), "");
	// A long text is cut within the buffer at a whole character.
	std::string longText;
	// 5000 two-byte characters make 10000 bytes. The text read back must fit kTextBufferChars and
	// have an even length, so no character is split.
	for (int i = 0; i < 5000; ++i)
		longText += "\xC3\xA9";
	app.SetWindowTextA(w, longText.c_str());
	const std::string back = app.GetWindowTextA(w);
	EXPECT_LE(back.size(), size_t(O2DS::kTextBufferChars));
	EXPECT_EQ(back.size() % 2, 0u);
}

TEST(App, LayoutFilesMakeWindows)
{
	CUiHarness ui(800, 600);
	// Main.xml names Second.xml and itself, and Second.xml names Main.xml back, yet Load must
	// still return with every window made. The "classless" WND has no class attribute, and BOGUS
	// is no known tag.
	ui.AddLayout("Main.xml", R"xml(<layout>
  <APP backColor="2 0.5 0 1" />
  <WND class="dlg" name="Title" ltwh="10 10 100 50" baseScreen="800 600">
    <WND class="dlg" name="inner" ltwh="0 0 20 20"/>
  </WND>
  <WND name="classless"><WND class="dlg" name="orphan"/></WND>
  <WND class="dlg" name="after"/>
  <BOGUS/>
  <WND_RESOURCE name="Second.xml"/>
  <WND_RESOURCE name="Main.xml"/>
</layout>)xml");
	ui.AddLayout("Second.xml", R"xml(<l><WND class="dlg" name="second" visible="false"/><WND_RESOURCE name="Main.xml"/></l>)xml");
	ui.Start();
	ui.Load("Main.xml");
	C2DApp& app = ui.App();
	// backColor "2 0.5 0 1" packs exactly as the first PackColor row in ColoursAndTexts does.
	EXPECT_EQ(app.GetBackColor(), 0xFFFF7F00u);
	EXPECT_EQ(app.GetClientTop(), (O2DS::C2DPoint{4, 4}));
	EXPECT_EQ(app.GetClientBottom(), (O2DS::C2DPoint{4, 4}));
	EXPECT_EQ(app.GetEffectFCC(), O2DS::FourCCOf("dspn"));
	I2DWindow* title = app.GetNamedWnd("title");
	ASSERT_NE(title, nullptr);
	// 800 x 600 is the base screen: the rectangle stays.
	EXPECT_EQ(title->GetRect(), (O2DS::C2DRect{10, 10, 110, 60}));
	ASSERT_NE(app.GetNamedWnd("inner"), nullptr);
	EXPECT_EQ(app.GetNamedWnd("inner")->GetParent(), title);
	// The class-less WND made nothing: its child is in the root, and the
	// cursor stayed, so "after" is in the root too.
	EXPECT_EQ(app.GetNamedWnd("orphan")->GetParent(), app.GetRoot());
	EXPECT_EQ(app.GetNamedWnd("after")->GetParent(), app.GetRoot());
	ASSERT_NE(app.GetNamedWnd("second"), nullptr);
	EXPECT_FALSE(app.GetNamedWnd("second")->Visible());

	// A second dispatch replaces named windows: one of each name.
	app.GetNamedWnd("second")->Show(true);
	ui.Load("Main.xml");
	EXPECT_EQ(CountNamed(app.GetRoot(), "title"), 1);
	EXPECT_EQ(CountNamed(app.GetRoot(), "second"), 1);
	EXPECT_EQ(CountNamed(app.GetRoot(), "inner"), 1);
	EXPECT_TRUE(app.GetNamedWnd("second")->Visible()) << "replaced while visible: shown";
	// Dispatch reports failure for a layout file that was never added.
	EXPECT_FALSE(app.Dispatch("Missing.xml"));
}

TEST(App, LayoutRefusesWindowsReplacingTheirContainer)
{
	CUiHarness ui;
	// The child "BOX" matches its container's name without case, and "shell" is the root's name.
	// The test expects neither to be made, so box stays empty and "shell" still finds the root.
	ui.AddLayout("Self.xml", R"xml(<l><WND class="dlg" name="box"><WND class="dlg" name="BOX"/><WND class="dlg" name="shell"/></WND></l>)xml");
	ui.Start();
	ui.Load("Self.xml");
	C2DApp& app = ui.App();
	I2DWindow* box = app.GetNamedWnd("box");
	ASSERT_NE(box, nullptr);
	EXPECT_EQ(box->GetParent(), app.GetRoot());
	EXPECT_EQ(box->NumChildren(), 0);
	EXPECT_EQ(app.GetNamedWnd("shell"), app.GetRoot());
}

TEST(App, ScalingToTheScreen)
{
	// 1600 x 1200 is capped at 1024 x 768: factors 1024/800 and 768/600.
	CUiHarness ui(1600, 1200);
	ui.AddLayout("S.xml", R"xml(<l><WND class="dlg" name="a" ltwh="10 10 100 50" baseScreen="800 600"/>
<WND class="dlg" name="b" ltwh="10 10 100 50" baseScreen="0 0"/>
<WND class="dlg" name="c" ltwh="999999 -999999 5 5" baseScreen="-1 -1"/></l>)xml");
	ui.Start();
	ui.Load("S.xml");
	C2DApp& app = ui.App();
	// Both factors are 1.28 and results are truncated. Left 10 becomes 12.8, so 12; right 110
	// becomes 140.8, so 140; bottom 60 becomes 76.8, so 76.
	EXPECT_EQ(app.GetNamedWnd("a")->GetRect(), (O2DS::C2DRect{12, 12, 140, 76}));
	// A base screen of 0 x 0 turns scaling off, so the rectangle stays as given.
	EXPECT_EQ(app.GetNamedWnd("b")->GetRect(), (O2DS::C2DRect{10, 10, 110, 60}));
	// The out-of-range coordinates are clamped to plus or minus kMaxLayoutCoordinate in the design
	// rectangle.
	EXPECT_EQ(app.GetNamedWnd("c")->GetDesignRect().left, O2DS::kMaxLayoutCoordinate);
	EXPECT_EQ(app.GetNamedWnd("c")->GetDesignRect().top, -O2DS::kMaxLayoutCoordinate);
}

TEST(App, DumpNeedsDeveloperModeAndSkipsHiddenWindows)
{
	CUiHarness ui(640, 480);
	ui.AddLayout("D.xml", R"xml(<l>
  <WND class="dlg" name="shown" align="none" ltwh="10 20 100 50">
    <WND class="text" name="label" align="none" ltwh="-5 2 30 10"/>
    <WND class="dlg" name="hidden" visible="false" align="none" ltwh="0 0 10 10">
      <WND class="dlg" name="under" align="none" ltwh="0 0 5 5"/>
    </WND>
  </WND>
  <WND class="dlg" align="none" ltwh="300 400 20 20" enable="false"/>
</l>)xml");
	ui.Start();
	ui.Load("D.xml");
	C2DApp& app = ui.App();
	ASSERT_NE(app.GetNamedWnd("under"), nullptr);
	EXPECT_EQ(ui.Dump(), "");  // no configuration: no developer mode
	gdb::T_CONFIG config = {};
	base::blGlobal.pConfig = &config;
	EXPECT_EQ(ui.Dump(), "");  // developer mode off
	// Setting bFlipMouseButton on the configuration that base::blGlobal.pConfig points at is what
	// makes the dump appear. Each line holds the name, the class, two rectangles as left, top,
	// right, bottom padded to three digits, visibility, enabled state and the parent. "label", at
	// ltwh -5 2 inside "shown" at 10, 20, lands at 5, 22, 35, 32.
	config.bFlipMouseButton = 1;
	// Two blanks more a level; a hidden window and its children are left out.
	EXPECT_EQ(ui.Dump(),
	          "'shell'\t(O2DWindow)\t[ 000, 000, 640, 480 ]\t[ 000, 000, 640, 480 ]\tVisible=true\tEnabled=true\tparent='none'\r\n"
	          "  'shown'\t(O2DWindow)\t[ 010, 020, 110, 070 ]\t[ 010, 020, 110, 070 ]\tVisible=true\tEnabled=true\tparent='shell'\r\n"
	          "    'label'\t(text)\t[ 005, 022, 035, 032 ]\t[ 005, 022, 035, 032 ]\tVisible=true\tEnabled=true\tparent='shown'\r\n"
	          "  ''\t(O2DWindow)\t[ 300, 400, 320, 420 ]\t[ 300, 400, 320, 420 ]\tVisible=true\tEnabled=false\tparent='shell'\r\n");
	// A hidden root writes nothing.
	app.GetRoot()->Hide(false);
	EXPECT_EQ(ui.Dump(), "");
	// Shows the root again and clears the global pointer, which points at a local that dies with
	// this test.
	app.GetRoot()->Show(false);
	base::blGlobal.pConfig = nullptr;
}

TEST(App, ShutDownUnpublishes)
{
	// The harness is allocated on the heap so that ShutDown can run twice before the harness
	// itself is deleted.
	auto* ui = new CUiHarness;
	C2DApp* app = &ui->App();
	app->ShutDown();
	EXPECT_EQ(C2DApp::GetApp(), nullptr);
	EXPECT_EQ(app->GetRoot(), nullptr);
	app->ShutDown();  // a second time does nothing
	delete ui;
}

}  // namespace
