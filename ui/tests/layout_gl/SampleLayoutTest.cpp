// The content's sample layout read by the application and drawn through
// OpenGL at the program's screen size, with the pointer over the first
// button, compared with its golden image.
#include "ui/testing/UiHarness.h"
#include "ui/tests/gl/UiGLTest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace uigl;

namespace {

std::string Content(const std::string& name)
{
	const char* source = getenv("KQ_SOURCE_DIR");
	std::ifstream in(std::string(source ? source : ".") + "/content/Layouts/" + name, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(UiGL, SampleLayout)
{
	uitesting::CUiHarness ui(kWidth, kHeight);
	for (const char* name : {"Sample.xml", "SampleDC.xml", "SampleToggles.xml"}) {
		const std::string xml = Content(name);
		ASSERT_FALSE(xml.empty()) << name;
		ui.AddLayout(name, xml);
	}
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
	for (int frame = 0; frame < 2; ++frame) {
		d->BeginScene();
		d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, kBackground, 1.0f, 0);
		Manager().UpdateFontTexture();
		app.Render();
		d->EndScene();
	}
	const std::string name = "sample_layout_" + std::to_string(kWidth) + "x" + std::to_string(kHeight);
	EXPECT_TRUE(MatchesGolden(name.c_str()));
	app.SetI2DDC(nullptr);
}

}  // namespace
