#include "base/FrameworkConfig.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "platform/window/Window.h"
#include "platform/window/WindowFake.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t g_Now = 0;
uint32_t g_Sleeps = 0;
uint32_t FakeNow() { return g_Now; }
void FakeSleep(unsigned ms)
{
	g_Now += ms;
	++g_Sleeps;
}

int g_CloseCalls = 0;
int CountingClose()
{
	++g_CloseCalls;
	return 0;
}

// The shell over the fake window back end and a fake clock.
class AppShell : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(win::Startup(win::EBackEnd::Fake));
		CAppTimer::SetClockForTests(&FakeNow, &FakeSleep);
		g_Now = 100000;
		m_Config.lognoconsole = 1;
		m_Config.quitUsingStrC = 0;
		m_pSaved = base::pFrameworkConfig;
		base::pFrameworkConfig = &m_Config;
		app.Init(nullptr, "-ignoreregistrypath", 0, 0);
		base::osGlobal.WindowWidth = 640;
		base::osGlobal.WindowHeight = 480;
		base::osGlobal.bFullscreen = false;
		ASSERT_EQ(app.AppInitWin(), 1);
		base::osGlobal.bCloseAllowed = 1;
		g_CloseCalls = 0;
		app.SetCloseProc(&CountingClose);
		Frame();  // settles the first key table and the window's start messages
		while (app.GetBufferedKeyboardEventsCount())
			app.PopKeyboardEvent();
	}
	void TearDown() override
	{
		app.Close();
		base::osGlobal.hWnd = nullptr;
		base::osGlobal.bKeyStateValid = false;
		base::pFrameworkConfig = m_pSaved;
		CAppTimer::SetClockForTests(nullptr, nullptr);
	}
	void Frame() { app.PollMsgQueue(); }

	base::CFrameworkConfig m_Config;
	base::CFrameworkConfig* m_pSaved = nullptr;
};

}  // namespace

TEST_F(AppShell, PacingAndTheGameClock)
{
	struct { int32_t scale; bool paused; bool session; uint32_t gap; uint32_t expectTCs; uint32_t expectWait; } rows[] = {
		{100, false, false, 4, 10, 6},      // a frame 4 ms after the last waits until 10 ms
		{50, false, false, 4, 5, 6},
		{100, false, false, 5000, 1000, 0},  // a stall advances at most 1000 ms
		{100, false, true, 5000, 5000, 0},   // but not in a network session
		{-25, false, false, 30, 40, 0},      // a fixed step of 1000/25 ms
		{-25, true, false, 30, 40, 0},       // also while paused
		{0, false, false, 30, 0, 0},
		{100, true, false, 30, 0, 0},
	};
	for (const auto& r : rows) {
		base::blGlobal.TimeScale = r.scale;
		base::blGlobal.bPauseTime = r.paused;
		base::blGlobal.bInNetworkSession = r.session;
		const uint32_t last = base::blGlobal.LastTickCount;
		g_Now = last + r.gap;
		const uint32_t gameBefore = base::blGlobal.GameTime;
		const uint32_t sleeps = g_Sleeps;
		Frame();
		EXPECT_EQ(base::blGlobal.TCs, r.expectTCs) << r.scale << " gap " << r.gap;
		EXPECT_EQ(base::blGlobal.GameTime - gameBefore, r.expectTCs);
		EXPECT_EQ(g_Now - last, r.gap + r.expectWait);
		EXPECT_EQ(g_Sleeps - sleeps, r.expectWait ? 1u : 0u);  // the wait in one sleep
		EXPECT_EQ(base::blGlobal.ActTime, g_Now);
	}
	base::blGlobal.bPauseTime = false;
	base::blGlobal.bInNetworkSession = false;
	base::blGlobal.TimeScale = 100;

	CApp::StartGameTime(1000 + 63);
	EXPECT_EQ(base::blGlobal.GameTime, 1063u);
	EXPECT_EQ(base::blGlobal.GameTimeLogic, 1024u);
	EXPECT_EQ(base::blGlobal.LogicTickLength, 64u);
	EXPECT_FLOAT_EQ(base::blGlobal.LogicTickLengthInv, 0.015625f);
}

// A frame that rests sleeps once, to the later of its rest and the end of
// its 10 ms; the next pump then has nothing left to sleep.
TEST_F(AppShell, ARestingFrameSleepsOnceToTheLaterEnd)
{
	struct { uint32_t worked; unsigned rest; uint32_t expectSleep; } rows[] = {
		{0, 4, 10}, {3, 4, 7}, {6, 4, 4}, {8, 4, 4}, {25, 4, 4}, {2, 0, 8},
	};
	for (const auto& r : rows) {
		Frame();
		const uint32_t start = base::blGlobal.LastTickCount;
		g_Now = start + r.worked;
		const uint32_t sleeps = g_Sleeps;
		CApp::SleepIntoNextFrame(r.rest);
		EXPECT_EQ(g_Now - start, r.worked + r.expectSleep) << "worked " << r.worked;
		Frame();
		EXPECT_EQ(g_Sleeps - sleeps, 1u) << "worked " << r.worked;
		EXPECT_EQ(base::blGlobal.LastTickCount - start, r.worked + r.expectSleep);
	}
}

TEST_F(AppShell, KeyTablePressedBitAndKeyboardRing)
{
	// The table is read before a frame's messages are pumped, so a key
	// handled in one frame shows in the next.
	// Pressed once: bit 6 for exactly one frame.
	win::fake::KeyDown('A');
	win::fake::KeyUp('A');
	Frame();
	Frame();
	EXPECT_TRUE(base::osGlobal.KeyState[static_cast<int>('A')] & base::KEY_PRESSED);
	Frame();
	EXPECT_FALSE(base::osGlobal.KeyState[static_cast<int>('A')] & base::KEY_PRESSED);
	// Pressed twice between two frames: the toggle is back, bit 6 stays clear.
	for (int i = 0; i < 2; ++i) {
		win::fake::KeyDown('B');
		win::fake::KeyUp('B');
	}
	Frame();
	Frame();
	EXPECT_FALSE(base::osGlobal.KeyState[static_cast<int>('B')] & base::KEY_PRESSED);
	// Held down: bit 7.
	win::fake::KeyDown('D');
	Frame();
	Frame();
	EXPECT_TRUE(base::osGlobal.KeyState[static_cast<int>('D')] & base::KEY_DOWN);
	win::fake::KeyUp('D');
	Frame();
	Frame();
	EXPECT_FALSE(base::osGlobal.KeyState[static_cast<int>('D')] & base::KEY_DOWN);

	while (app.GetBufferedKeyboardEventsCount())
		app.PopKeyboardEvent();
	for (int i = 0; i < 128; ++i)
		CApp::AppWndProc(base::osGlobal.hWnd, WM_CHAR, static_cast<uintptr_t>('a' + i % 26), 0);
	EXPECT_EQ(app.GetBufferedKeyboardEventsCount(), 127u);
	EXPECT_EQ(app.GetFirstKeyboardEvent().Type, base::KEYBOARD_EVENT_CHAR);
	EXPECT_EQ(app.GetFirstKeyboardEvent().Value, 'a' + 1);  // the oldest went
	while (app.GetBufferedKeyboardEventsCount())
		app.PopKeyboardEvent();
}

TEST_F(AppShell, CloseRulesAndShortcuts)
{
	void* hWnd = base::osGlobal.hWnd;
	struct { bool allowed; bool strC; unsigned modifier; unsigned key; bool closes; } rows[] = {
		{true, false, VK_SHIFT, VK_ESCAPE, true},
		{true, true, VK_SHIFT, VK_ESCAPE, false},
		{true, true, VK_CONTROL, 'C', true},
		{true, false, VK_CONTROL, 'C', false},
		{false, false, VK_SHIFT, VK_ESCAPE, false},  // the launcher has not allowed closing
	};
	for (const auto& r : rows) {
		base::osGlobal.bCloseAllowed = r.allowed;
		m_Config.quitUsingStrC = r.strC;
		g_CloseCalls = 0;
		CApp::AppWndProc(hWnd, WM_KEYDOWN, r.modifier, 0);
		CApp::AppWndProc(hWnd, WM_KEYDOWN, r.key, 0);
		CApp::AppWndProc(hWnd, WM_KEYUP, r.key, 0);
		CApp::AppWndProc(hWnd, WM_KEYUP, r.modifier, 0);
		Frame();
		EXPECT_EQ(g_CloseCalls, r.closes ? 1 : 0) << r.key << " strC " << r.strC;
		if (r.closes) {
			// The window was destroyed and WM_QUIT ended the same pump.
			EXPECT_TRUE(base::blGlobal.bClosing);
			EXPECT_EQ(base::blGlobal.quit, 1u);
			return;
		}
		EXPECT_FALSE(base::blGlobal.quit);
	}
}

TEST_F(AppShell, CloseDuringTheStartUpWaits)
{
	app.SetCloseDeferred(true);
	win::fake::Close();
	Frame();
	EXPECT_EQ(g_CloseCalls, 0);
	EXPECT_FALSE(base::blGlobal.bClosing);
	app.SetCloseDeferred(false);  // the start-up ended: the close goes ahead
	Frame();
	EXPECT_EQ(g_CloseCalls, 1);
	Frame();
	EXPECT_EQ(base::blGlobal.quit, 1u);
}

TEST_F(AppShell, MouseStateAndCapture)
{
	void* hWnd = base::osGlobal.hWnd;
	CApp::AppWndProc(hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(static_cast<uint16_t>(-5), 40));
	EXPECT_EQ(base::blGlobal.MouseX, -5);
	EXPECT_EQ(base::blGlobal.MouseY, 40);
	EXPECT_EQ(base::blGlobal.MouseButton, 1u);
	CApp::AppWndProc(hWnd, WM_RBUTTONDOWN, 0, 0);
	CApp::AppWndProc(hWnd, WM_LBUTTONUP, 0, 0);
	EXPECT_EQ(base::blGlobal.MouseButton, 2u);

	app.MouseCapture(false);
	EXPECT_FALSE(base::blGlobal.bMouseCaptured);
	EXPECT_TRUE(base::blGlobal.bCursorForced);  // visible while released
	EXPECT_FALSE(base::blGlobal.bMouseShown);
	app.MouseCapture(true);
	EXPECT_TRUE(base::blGlobal.bMouseCaptured);
	EXPECT_FALSE(base::blGlobal.bCursorForced);
	EXPECT_FALSE(win::fake::CursorDisplayed());
	EXPECT_EQ(win::fake::CursorShowCount(), -1);
	app.ShowMouse(true);
	EXPECT_TRUE(win::fake::CursorDisplayed());
}

TEST_F(AppShell, FocusChangesTakeAndReleaseTheMouse)
{
	void* hWnd = base::osGlobal.hWnd;
	while (app.GetBufferedKeyboardEventsCount())
		app.PopKeyboardEvent();
	CApp::AppWndProc(hWnd, WM_KILLFOCUS, 0, 0);
	EXPECT_FALSE(base::blGlobal.bMouseCaptured);
	CApp::AppWndProc(hWnd, WM_SETFOCUS, 0, 0);
	EXPECT_TRUE(base::blGlobal.bMouseCaptured);
	ASSERT_EQ(app.GetBufferedKeyboardEventsCount(), 1u);
	EXPECT_EQ(app.GetFirstKeyboardEvent().Type, base::KEYBOARD_EVENT_FOCUS);
	EXPECT_EQ(app.GetFirstKeyboardEvent().Value, 0);
	app.PopKeyboardEvent();
	// While closing, the mouse handler sees no more messages but the
	// procedure still keeps the mouse state.
	base::blGlobal.bClosing = true;
	CApp::AppWndProc(hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 4));
	EXPECT_EQ(base::blGlobal.MouseX, 3);
	base::blGlobal.bClosing = false;
}
