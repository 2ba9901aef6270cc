// The content's sample layout read by the application and drawn through
// OpenGL at the program's screen size, with the pointer over the first
// button, compared with its golden image.
#include "ui/testing/UiHarness.h"
#include "ui/tests/gl/UiGLTest.h"

#include <gtest/gtest.h>

#include <string>

using namespace uigl;

namespace {

TEST_F(UiGL, SampleLayout)
{
	uitesting::CUiHarness ui(kWidth, kHeight);
	ASSERT_TRUE(AddSampleLayouts(ui));
	ui.Start();
	O2DS::C2DApp& app = ui.App();
	app.SetI2DDC(&DC());
	ui.Load("Sample.xml");
	ASSERT_NE(app.GetNamedWnd("mainmenu"), nullptr);
	ASSERT_NE(app.GetNamedWnd("channelstealer"), nullptr);
	EXPECT_FALSE(app.GetNamedWnd("channelstealer")->Visible());
	EXPECT_EQ(app.Mappings().size(), 3u);
	EXPECT_EQ(app.GetModalWindow(), app.GetNamedWnd("mainmenu"));
	EXPECT_EQ(app.GetFocusWindow(), app.GetNamedWnd("play"));

	// The pointer over "play", which hilites; "credits" shows the monitor.
	const O2DS::C2DRect credits = app.GetNamedWnd("credits")->GetScreenRect();
	ui.Click(0, (credits.left + credits.right) / 2, (credits.top + credits.bottom) / 2);
	EXPECT_TRUE(app.GetNamedWnd("channelstealer")->Visible());
	const O2DS::C2DRect play = app.GetNamedWnd("play")->GetScreenRect();
	ui.MoveMouse(play.left + 5, play.top + 5);
	RenderApp(app);
	const std::string name = "sample_layout_" + std::to_string(kWidth) + "x" + std::to_string(kHeight);
	EXPECT_TRUE(MatchesGolden(name.c_str()));
	app.SetI2DDC(nullptr);
}

}  // namespace
