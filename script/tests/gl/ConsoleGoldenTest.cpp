// The open console over the content's sample layout, drawn through OpenGL:
// coloured lines in the chat view, the prompt and a typed line in the input,
// compared with its golden image.
#include "base/Environment.h"
#include "base/InstanceMill.h"
#include "script/Console.h"
#include "ui/testing/UiHarness.h"
#include "ui/tests/gl/UiGLTest.h"

#include <gtest/gtest.h>

using namespace uigl;

namespace {

TEST_F(UiGL, TheOpenConsole)
{
	uitesting::CUiHarness ui(kWidth, kHeight);
	ASSERT_TRUE(AddSampleLayouts(ui));
	ui.Start();
	O2DS::C2DApp& app = ui.App();
	app.SetI2DDC(&DC());
	auto* environment = new CEnvironment();
	base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, environment);
	auto* console = static_cast<CGameConsole*>(static_cast<base::IBCom*>(script::CreateGameConsole()));
	ASSERT_NE(console, nullptr);

	ui.Load("Sample.xml");
	app.ShowWindow("mainmenu", false);
	console->Output("^1Welcome to the console", 0);
	console->Print("a system line", 1);
	console->Output("^3green ^6cyan ^?and back", 0);
	app.ShowWindow("consoleInputParent", true);
	for (char c : std::string("hello, anyone here?"))
		ui.Char(static_cast<uint16_t>(c));
	RenderApp(app);
	EXPECT_TRUE(MatchesGolden("console_open"));

	app.SetI2DDC(nullptr);
	console->Release();
	base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, nullptr);
	environment->Release();
}

}  // namespace
