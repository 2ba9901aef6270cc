// The console's windows over the UI harness, with the content's sample
// layout: typed lines by Enter in both input windows, Escape and the page
// keys, the prompts, the attach after every read of the layout, missing
// windows, the kill-message view and the module's window functions.
#include "script/O2DSModule.h"
#include "script/console/WindowListener.h"
#include "script/tests/ConsoleTestUtil.h"

#include "base/tests/AssertWatch.h"
#include "engine/rsc/RscScript.h"
#include "ui/UserInterface.h"
#include "ui/testing/FakeInput.h"
#include "ui/testing/RecordingDC.h"
#include "ui/testing/UiHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using O2DS::I2DWindow;

std::string ContentLayout(const char* name)
{
	const char* source = getenv("KQ_SOURCE_DIR");
	std::ifstream in(std::string(source ? source : ".") + "/content/Layouts/" + name, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

std::string Utf8(const base::CUniString& text) { return static_cast<base::CString>(text).c_str(); }

class ConsoleWindows : public consoletest::CConsoleTest
{
protected:
	void SetUp() override
	{
		// A team prompt of the configuration is filled, never read as a format.
		m_Config.ConsoleTeamPrompt = "%d%n(%s)%s>";
		CConsoleTest::SetUp();
		// The module "o2ds" too, as the sample main script has it.
		C2DScriptExtension::RegisterModule();
		Start();
		script = Load("ConsoleWindowsTest.py", "import console\n");
		ASSERT_TRUE(script);
		input = std::make_unique<uitesting::CFakeInput>();
		ui = std::make_unique<uitesting::CUiHarness>(800, 600);
		ui->App().SetI2DDC(&dc);
		for (const char* name : {"Sample.xml", "SampleDC.xml", "SampleToggles.xml"}) {
			const std::string xml = ContentLayout(name);
			ASSERT_FALSE(xml.empty()) << name;
			ui->AddLayout(name, xml);
		}
		ui->Start();
		base::pFrameworkConfig->rconpassword = "Sekr3tPw";
		// The fixture's console was made before the application: it joins it now.
		listener = static_cast<CWindowListener*>(m_pConsole->GetWindowListener());
		listener->Register();
		m_pConsole->SetView(listener);
	}
	void TearDown() override
	{
		m_pConsole->SetView(nullptr);
		ui->App().SetI2DDC(nullptr);
		ui.reset();
		input.reset();
		C2DScriptExtension::UnregisterModule();
		CConsoleTest::TearDown();
	}

	O2DS::C2DApp& App() { return ui->App(); }
	// The sample layout without its main menu, which holds the keyboard.
	void LoadSample()
	{
		ui->Load("Sample.xml");
		App().ShowWindow("mainmenu", false);
	}
	I2DWindow* Window(const char* name) { return App().GetNamedWnd(name); }
	O2DS::C2DTextEditWindow* Edit(const char* name)
	{
		return dynamic_cast<O2DS::C2DTextEditWindow*>(Window(name));
	}
	std::string TextOf(const char* name) { return Window(name) ? Utf8(Window(name)->GetUniText()) : "<none>"; }
	void Type(const std::string& text)
	{
		for (char c : text)
			ui->Char(static_cast<uint16_t>(static_cast<unsigned char>(c)));
	}
	std::vector<std::string> History(const char* name)
	{
		std::vector<std::string> lines;
		if (const O2DS::SEditHistory* history = Edit(name) ? Edit(name)->History() : nullptr)
			for (const base::CUniString& line : history->lines)
				lines.push_back(Utf8(line));
		return lines;
	}
	std::string Eval(const char* expression) { return CScriptTest::Eval(script, expression); }

	CScript* script = nullptr;
	std::unique_ptr<uitesting::CFakeInput> input;
	std::unique_ptr<uitesting::CUiHarness> ui;
	uitesting::CRecordingDC dc;
	CWindowListener* listener = nullptr;
};

TEST_F(ConsoleWindows, EnterSendsTheLineByTheInputWindowsLongAndGivesTheKeyboardBack)
{
	LoadSample();
	ASSERT_TRUE(Window("consoleInputTS"));
	Window("consoleScreenTS")->Show(true);
	ASSERT_EQ(Eval("console.RegisterWindowListener('consoleInputTS')"), "1");
	const struct
	{
		const char* window;
		uint32_t windowLong;
		const char* line;
		const char* kind;
	} rows[] = {
	    {"consoleInput", 0, "hello all", "global"},
	    {"consoleInput", 1, "hello team", "team"},
	    {"consoleInputTS", 0, "from the screen", "global"},
	    {"consoleInputTS", 1, "team from the screen", "team"},
	};
	for (const auto& r : rows) {
		SCOPED_TRACE(std::string(r.window) + " " + std::to_string(r.windowLong));
		consoletest::g_NowMs += 20000.0;  // past the flood guard
		m_pChat->sends.clear();
		Window("consoleInput")->SetWindowLongA(r.windowLong);
		const bool normal = std::string(r.window) == "consoleInput";
		if (normal) {
			App().ShowWindow("consoleInputParent", true);
			EXPECT_EQ(input->keyboardTarget, 0);  // the modal input takes the keyboard
			EXPECT_EQ(App().GetFocusWindow(), Window("consoleInput"));
		} else {
			App().SetFocusWindow(Window(r.window));
		}
		Type(r.line);
		EXPECT_EQ(TextOf(r.window), r.line);
		ui->Key(O2DS::kKeyReturn);
		EXPECT_EQ(m_pChat->sends, (std::vector<consoletest::SChatSend>{{r.kind, r.line, 0}}));
		EXPECT_EQ(TextOf(r.window), "");
		if (normal) {
			EXPECT_FALSE(Window("consoleInputParent")->Visible());
			EXPECT_EQ(input->keyboardTarget, 1);
		}
		for (const char* edit : {"consoleInput", "consoleInputTS"}) {
			const std::vector<std::string> kept = History(edit);
			EXPECT_EQ(kept.empty() ? "" : kept.back(), r.line) << edit;
		}
	}
	// An empty line sends nothing and still closes the input.
	m_pChat->sends.clear();
	App().ShowWindow("consoleInputParent", true);
	ui->Key(O2DS::kKeyReturn);
	EXPECT_TRUE(m_pChat->sends.empty());
	EXPECT_FALSE(Window("consoleInputParent")->Visible());
}

TEST_F(ConsoleWindows, APasswordLineStaysOutOfBothHistories)
{
	ui->Load("Sample.xml");
	ASSERT_EQ(Eval("console.RegisterWindowListener('consoleInputTS')"), "1");
	for (const char* line : {"!rcon localpassword N3wPass", "  !rcon   localpassword   Other1", "!help"}) {
		App().ShowWindow("consoleInputParent", true);
		Type(line);
		ui->Key(O2DS::kKeyReturn);
	}
	EXPECT_EQ(std::string(base::pFrameworkConfig->rconpassword.c_str()), "Other1");
	for (const char* edit : {"consoleInput", "consoleInputTS"})
		EXPECT_EQ(History(edit), std::vector<std::string>{"!help"}) << edit;
	// Up brings back the last kept line, never the password.
	App().ShowWindow("consoleInputParent", true);
	ui->Key(38);
	EXPECT_EQ(TextOf("consoleInput"), "!help");
	EXPECT_TRUE(CGameConsole::SetsPassword("!rcon localpassword x"));
	EXPECT_FALSE(CGameConsole::SetsPassword("!rcon status"));
	EXPECT_FALSE(CGameConsole::SetsPassword("say localpassword x"));
}

TEST_F(ConsoleWindows, EscapeClosesAndThePageKeysScrollWithoutTakingTheKey)
{
	LoadSample();
	for (int i = 0; i < 20; ++i)
		m_pConsole->Output(("line " + std::to_string(i)).c_str(), 0);
	EXPECT_EQ(m_pConsole->GetScrollPosition(), 14);
	I2DWindow* edit = Window("consoleInput");
	I2DWindow* other = Window("consolePrompt");
	App().ShowWindow("consoleInputParent", true);
	const struct
	{
		I2DWindow* window;
		uint16_t key;
		bool handled;
		int position;
	} rows[] = {
	    {edit, kKeyPageUp, false, 11}, {edit, kKeyPageUp, false, 8},   {edit, kKeyPageDown, false, 11},
	    {other, kKeyPageUp, false, 11}, {edit, 65, false, 11},         {other, O2DS::kKeyReturn, false, 11},
	};
	for (const auto& r : rows) {
		EXPECT_EQ(listener->OnVirtualKeyDown(r.window, r.key), r.handled) << r.key;
		EXPECT_EQ(m_pConsole->GetScrollPosition(), r.position) << r.key;
	}
	// Through the interface: Page Up goes on to the edit window, Escape ends
	// the input at the last lines.
	ui->Key(kKeyPageUp);
	EXPECT_EQ(m_pConsole->GetScrollPosition(), 8);
	Type("draft");
	ui->Key(O2DS::kKeyEscape);
	EXPECT_EQ(m_pConsole->GetScrollPosition(), 14);
	EXPECT_EQ(TextOf("consoleInput"), "");
	EXPECT_FALSE(Window("consoleInputParent")->Visible());
	EXPECT_EQ(input->keyboardTarget, 1);
	EXPECT_TRUE(m_pChat->sends.empty());
	// Escape in the second input window is not the console's.
	EXPECT_FALSE(listener->OnVirtualKeyDown(Window("consoleInputTS"), O2DS::kKeyEscape));
}

TEST_F(ConsoleWindows, ShowingTheInputParentBuildsThePromptAndOpensTheSecondScreen)
{
	ui->Load("Sample.xml");
	m_pConsole->Output("^2first", 0);
	const std::string team = rsc::script::GetString(kTeamPromptKey).c_str();
	const struct
	{
		uint32_t windowLong;
		std::string prompt;
	} rows[] = {{0, ">"}, {1, "%d%n(" + team + ")%s>"}, {7, ">"}};
	for (const auto& r : rows) {
		SCOPED_TRACE(r.windowLong);
		for (const char* name : {kTeamInputWindow, kTeamOutputWindow}) {
			Window(name)->Hide(false);
			Window(name)->Disable();
		}
		Window("consoleInput")->SetUniText("left over");
		Window("consoleInput")->SetWindowLongA(r.windowLong);
		App().ShowWindow("consoleInputParent", true);
		EXPECT_TRUE(m_pConsole->IsActive());
		EXPECT_EQ(TextOf("consolePrompt"), r.prompt);
		EXPECT_EQ(TextOf("consolePromptTS"), r.prompt);
		EXPECT_EQ(TextOf("consoleInput"), "");
		EXPECT_EQ(TextOf("chatView"), "^5^2first\n");
		for (const char* name : {kTeamInputWindow, kTeamOutputWindow}) {
			EXPECT_TRUE(Window(name)->Visible()) << name;
			EXPECT_TRUE(Window(name)->IsEnabled()) << name;
		}
		App().ShowWindow("consoleInputParent", false);
		EXPECT_FALSE(m_pConsole->IsActive());
	}
}

TEST_F(ConsoleWindows, TheViewShowsTheLinesInTheConsolesFontAndTheSecondOutput)
{
	ui->Load("Sample.xml");
	for (const char* line : {"^1red", "^2green", "plain"})
		m_pConsole->Output(line, 0);
	ui->Frame();
	const std::string shown = "^5^1red\n^5^2green\n^5plain\n";
	EXPECT_EQ(TextOf("chatView"), shown);
	EXPECT_EQ(TextOf("consoleOutputTS"), shown);
	auto* view = dynamic_cast<O2DS::C2DTextWindow*>(Window("chatView"));
	ASSERT_TRUE(view);
	EXPECT_EQ(view->SetFCC(), O2DS::FourCCOf("cons"));
	EXPECT_TRUE(listener->IsShown());
	// A hidden view takes no text; shown again, it gets the lines on its next frame.
	view->Hide(false);
	EXPECT_FALSE(listener->IsShown());
	m_pConsole->Output("later", 0);
	ui->Frame();
	EXPECT_EQ(TextOf("chatView"), shown);
	view->Show(false);
	ui->Frame();
	EXPECT_EQ(TextOf("chatView"), shown + "^5later\n");
}

TEST_F(ConsoleWindows, EveryReadOfTheLayoutAttachesOnceAndEnterStillWorks)
{
	CAssertWatch asserts;
	const uint32_t mark = LogMark();
	// More reads than a window has room for listeners.
	for (int i = 0; i < int(O2DS::kListenerCapacity) + 4; ++i)
		ui->Load("Sample.xml");
	EXPECT_EQ(asserts.Raised(), 0u) << (asserts.Raised() ? asserts.Last() : "");
	EXPECT_EQ(LogSince(mark).find("not found"), std::string::npos) << LogSince(mark);
	// Windows that a later read makes anew get the listener too.
	App().DestroyWindow(Window("consoleInputParent"));
	ASSERT_EQ(Window("consoleInput"), nullptr);
	ASSERT_TRUE(App().Dispatch("Sample.xml"));
	ASSERT_TRUE(Window("consoleInput"));
	App().ShowWindow("consoleInputParent", true);
	Type("still here");
	ui->Key(O2DS::kKeyReturn);
	EXPECT_EQ(m_pChat->sends, (std::vector<consoletest::SChatSend>{{"global", "still here", 0}}));
	EXPECT_FALSE(Window("consoleInputParent")->Visible());
}

// The sample script's way in: its toggle function is heard through the
// window controller, which setting it makes when there is none (nothing else
// makes it in a game without 3D text). The modal main menu holds the
// keyboard and turns toggles off until it is closed.
TEST_F(ConsoleWindows, TheToggleCallbackStartsTheWindowControllerAndTheToggleOpensTheInput)
{
	ui->Load("Sample.xml");
	ASSERT_EQ(input->Find("WindowSystem"), nullptr);
	ASSERT_EQ(CScriptTest::Exec(script, "import o2ds\n"
	                                    "def OnToggle(name, on):\n"
	                                    "    if name == 'console' and on:\n"
	                                    "        o2ds.Show2DWindow('consoleInputParent', 'true')\n"
	                                    "o2ds.SetToggleCallback(OnToggle)\n"
	                                    "o2ds.SetToggleCallback(OnToggle)\n"),
	          "");
	ASSERT_EQ(input->Controllers().size(), 1u);  // set twice, made once
	uitesting::CFakeController* controller = input->Find("WindowSystem");
	ASSERT_TRUE(controller);
	EXPECT_EQ(controller->ListenerCount(), 1u);
	EXPECT_EQ(controller->GetMode(), eCtrlLive);

	// A modal window that holds the keyboard keeps the toggles off; the menu
	// leaves the keyboard, and so the toggles, to the game.
	App().ShowWindow("passworddlg", true);
	controller->Fire(2, IBrellControllerListener::eAxisActivated);
	EXPECT_FALSE(Window("consoleInputParent")->Visible());
	App().ShowWindow("passworddlg", false);
	ASSERT_TRUE(Window("mainmenu")->Visible());
	controller->Fire(2, IBrellControllerListener::eAxisActivated);
	EXPECT_TRUE(Window("consoleInputParent")->Visible());
	EXPECT_EQ(input->keyboardTarget, 0);  // the open input line takes the keyboard
}

TEST_F(ConsoleWindows, AMissingWindowIsLoggedOncePerReadAndTheConsoleGoesOn)
{
	ui->AddLayout("NoChat.xml", R"(<l>
  <WND class="dlg" name="consoleInputParent" visible="false" flags="modal" ltwh="0 0 300 30" align="none">
    <WND class="textedit" name="consoleInput" ltwh="0 0 300 20" align="none" flags="tabstop|default"/>
  </WND>
</l>)");
	const uint32_t mark = LogMark();
	ui->Load("NoChat.xml");
	const std::string once = LogSince(mark);
	const std::string line = "CWindowListener: Window 'chatView' not found";
	EXPECT_NE(once.find(line), std::string::npos) << once;
	EXPECT_EQ(once.find(line), once.rfind(line)) << once;
	EXPECT_EQ(once.find("'consoleInput' not found"), std::string::npos);
	EXPECT_FALSE(listener->IsShown());
	m_pConsole->Print("kept", 1);
	ui->Frame();
	EXPECT_EQ(Lines(), "kept\n");
	App().ShowWindow("consoleInputParent", true);
	Type("no view");
	ui->Key(O2DS::kKeyReturn);
	EXPECT_EQ(m_pChat->sends.size(), 1u);

	// An output view of another class gets the text only.
	ui->AddLayout("DlgChat.xml", R"(<l><WND class="dlg" name="chatView" ltwh="0 40 300 60" align="none"/></l>)");
	ui->Load("DlgChat.xml");
	m_pConsole->Output("to a dialog", 0);
	ui->Frame();
	EXPECT_EQ(TextOf("chatView"), "^5^Ckept\n^5to a dialog\n");
}

TEST_F(ConsoleWindows, TheKillMessageViewShowsFourLinesThatAgeOut)
{
	auto* kills = static_cast<CGameConsole*>(static_cast<base::IBCom*>(script::CreateKillMessageConsole()));
	ASSERT_TRUE(kills);
	ui->Load("Sample.xml");
	for (int i = 1; i <= 5; ++i)
		kills->Output(("kill " + std::to_string(i)).c_str(), 0);
	ui->Frame();
	EXPECT_EQ(TextOf("killmsgView"), "^5kill 2\n^5kill 3\n^5kill 4\n^5kill 5\n");
	EXPECT_EQ(TextOf("chatView"), "");  // the game console's view is its own
	// A long frame ages a line by at most 0.2 s: 51 frames outlast ten seconds.
	for (int frame = 0; frame < 50; ++frame)
		kills->OnStep(5.0f);
	EXPECT_EQ(kills->GetLines().size(), 5u);
	kills->Output("kill 6", 0);
	kills->OnStep(5.0f);
	kills->OnStep(5.0f);
	ui->Frame();
	EXPECT_EQ(TextOf("killmsgView"), "^5kill 6\n");
	for (int frame = 0; frame < 52; ++frame)
		kills->OnStep(0.25f);
	ui->Frame();
	EXPECT_EQ(TextOf("killmsgView"), "");
	kills->Release();
	// The released console left the window.
	Window("killmsgView")->Hide(false);
	Window("killmsgView")->Show(false);
	ui->Frame();
}

TEST_F(ConsoleWindows, TheModulesWindowFunctionsAnswerOneAndTheSecondInputFollowsThem)
{
	ui->Load("Sample.xml");
	const std::pair<const char*, const char*> rows[] = {
	    {"console.RegisterWindowListener('nothing')", "1"},
	    {"console.DeRegisterWindowListener('nothing')", "1"},
	    {"console.DeRegisterWindowListener()", "TypeError: RegisterWindowListener() takes exactly 1 argument (0 given)"},
	    {"console.RegisterWindowListener()", "TypeError: RegisterWindowListener() takes exactly 1 argument (0 given)"},
	};
	for (const auto& [expression, result] : rows)
		EXPECT_EQ(Eval(expression), result) << expression;

	Window("consoleScreenTS")->Show(true);
	const auto enter = [&](const char* line) {
		consoletest::g_NowMs += 20000.0;
		App().SetFocusWindow(Window(kTeamInputWindow));
		Type(line);
		ui->Key(O2DS::kKeyReturn);
		Window(kTeamInputWindow)->SetUniText("");
	};
	enter("before");
	EXPECT_TRUE(m_pChat->sends.empty());
	ASSERT_EQ(Eval("console.RegisterWindowListener('consoleInputTS')"), "1");
	enter("registered");
	ASSERT_EQ(Eval("console.DeRegisterWindowListener('consoleInputTS')"), "1");
	enter("deregistered");
	EXPECT_EQ(m_pChat->sends, (std::vector<consoletest::SChatSend>{{"global", "registered", 0}}));
}

}  // namespace
