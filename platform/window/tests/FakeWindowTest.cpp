/*
 * Drives the fake back end of the win window layer and checks which messages a window procedure
 * receives, in what order and with which parameters. The fixture starts the fake back end and
 * registers a class whose procedure appends every call to the global log g_Seen. It then creates
 * and shows one 640x480 window at (10,20), pumps once and clears the log, so each test sees only
 * its own traffic. Tests feed input through the win::fake calls, and Pump dispatches the queue and
 * returns the new log entries. TearDown shuts the back end down, which resets all state before the
 * next test.
 */
#include "platform/window/Window.h"
#include "platform/window/WindowFake.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One logged procedure call. The defaulted equality lets whole vectors of them be compared with
// EXPECT_EQ, and the stream operator below lets gtest print them on failure.
struct SSeen
{
	unsigned msg;
	uintptr_t wParam;
	intptr_t lParam;
	bool operator==(const SSeen&) const = default;
};

// Procedure calls in call order. Messages sent synchronously, such as WM_SIZE inside ShowWindow,
// land here without any pump. SetUp and some tests clear it.
std::vector<SSeen> g_Seen;
// When false, RecordingProc answers WM_CLOSE with 0 instead of passing it on, so the default
// handling never destroys the window. SetUp sets it back to true.
bool g_CloseDestroys = true;

// Logs first and forwards after, so a message the default handling sends while processing another
// (WM_KILLFOCUS and WM_DESTROY during WM_CLOSE) appears after the one that caused it.
long RecordingProc(void* hWnd, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
	g_Seen.push_back({msg, wParam, lParam});
	// Posting the quit here is what gives the tests a WM_QUIT once the window is destroyed.
	if (msg == WM_DESTROY)
		win::PostQuitMessage(0);
	if (msg == WM_CLOSE && !g_CloseDestroys)
		return 0;
	return win::DefWindowProc(hWnd, msg, wParam, lParam);
}

// Prints the three fields in hex and switches the stream back to decimal, so later output on it is
// not hex.
std::ostream& operator<<(std::ostream& out, const SSeen& s)
{
	return out << "{0x" << std::hex << s.msg << ", 0x" << s.wParam << ", 0x" << s.lParam << std::dec << "}";
}

class FakeWindow : public ::testing::Test
{
protected:
	// Startup must come before RegisterClass and CreateWindow. The class is registered as
	// "TestClass" but created as "testclass", which works because class names are matched without
	// case.
	void SetUp() override
	{
		ASSERT_TRUE(win::Startup(win::EBackEnd::Fake));
		g_Seen.clear();
		g_CloseDestroys = true;
		ASSERT_TRUE(win::RegisterClass({"TestClass", &RecordingProc, win::CS_DBLCLKS, win::ECursor::Arrow}));
		m_Wnd = win::CreateWindow("testclass", "Caption", win::EWindowStyle::Windowed, 10, 20, 640, 480);
		ASSERT_NE(m_Wnd, nullptr);
		// Showing sends WM_SIZE and WM_MOVE at once and queues the activation. The pump delivers
		// the activation, and the clear after it hides all of this setup traffic from the tests.
		win::ShowWindow(m_Wnd, win::SW_SHOW);
		Pump();
		g_Seen.clear();
	}
	// Shutdown drops windows, classes, the queue, the key table and the cursor count, as
	// ShutdownForgetsEverything checks.
	void TearDown() override { win::Shutdown(); }

	// One frame's pump: what the procedure saw, WM_SETCURSOR left out.
	std::vector<SSeen> Pump(bool keepSetCursor = false)
	{
		// Index where this call's entries start. The result holds only what was logged during this
		// pump, including messages sent from inside dispatch.
		const size_t from = g_Seen.size();
		win::SMsg msg;
		while (win::PeekMessage(msg, nullptr, 0, 0, win::PM_REMOVE)) {
			// WM_QUIT has no window to go to, so it is logged by hand with its exit code and ends
			// the pump. Anything still queued waits for the next call.
			if (msg.message == WM_QUIT) {
				g_Seen.push_back({WM_QUIT, msg.wParam, 0});
				break;
			}
			win::TranslateMessage(msg);
			win::DispatchMessage(msg);
		}
		std::vector<SSeen> out;
		// The default handling sends WM_SETCURSOR with each mouse move over the client area. It is
		// dropped unless asked for, so mouse expectations list only input messages.
		for (size_t i = from; i < g_Seen.size(); ++i)
			if (keepSetCursor || g_Seen[i].msg != WM_SETCURSOR)
				out.push_back(g_Seen[i]);
		return out;
	}

	// Returns one entry of a copy of the whole key table. Bit 0x80 means held and bit 0x01 is the
	// toggle, so 0x81 is a key held after an odd number of presses. vk must be below
	// win::kKeyCount.
	static uint8_t Key(unsigned vk)
	{
		uint8_t table[win::kKeyCount];
		win::GetKeyboardState(table);
		return table[vk];
	}

	void* m_Wnd = nullptr;
};

// Flag bits that every expected key release carries in its lParam on top of the repeat count, so a
// plain release reads 1 | kUp.
constexpr intptr_t kUp = KF_UP | KF_REPEAT;

}  // namespace

TEST_F(FakeWindow, ShowingSendsSizeAndMoveThenTheDesktopActivatesIt)
{
	void* wnd = win::CreateWindow("TestClass", "Second", win::EWindowStyle::Windowed, 10, 20, 320, 200);
	win::ShowWindow(wnd, win::SW_SHOW);
	// Sent before ShowWindow returns: the client size and the client origin.
	const std::vector<SSeen> sent = {{WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 200)},
	                                 {WM_MOVE, 0, MAKELPARAM(10 + win::fake::kBorder, 20 + win::fake::kBorder + win::fake::kCaption)}};
	EXPECT_EQ(g_Seen, sent);
	// The first window loses the activation to it.
	const std::vector<SSeen> queued = {{WM_ACTIVATE, WA_INACTIVE, 0}, {WM_KILLFOCUS, 0, 0},
	                                   {WM_ACTIVATE, WA_ACTIVE, 0}, {WM_SETFOCUS, 0, 0}};
	// The activation goes through the queue: the old active window is deactivated and loses focus
	// before the new one gains both.
	EXPECT_EQ(Pump(), queued);

	win::SRect r{};
	ASSERT_TRUE(win::GetClientRect(wnd, r));
	EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{0, 0, 320, 200}));
	ASSERT_TRUE(win::GetWindowRect(wnd, r));
	// The window rectangle adds the frame: 4 on the left, right and bottom, and 24 above the
	// client. So a 320x200 client at (10,20) gives right 338 and bottom 248.
	EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{10, 20, 10 + 4 + 320 + 4, 20 + 24 + 200 + 4}));
	win::SPoint p{1, 2};
	ASSERT_TRUE(win::ClientToScreen(wnd, p));
	// Client (1,2) maps to screen (10+4+1, 20+24+2) = (15,46).
	EXPECT_EQ(p.x, 15);
	EXPECT_EQ(p.y, 46);

	// A fullscreen window has no frame, so its window rectangle is exactly the requested one.
	void* full = win::CreateWindow("TestClass", "Full", win::EWindowStyle::Fullscreen, 0, 0, 800, 600);
	ASSERT_TRUE(win::GetWindowRect(full, r));
	EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{0, 0, 800, 600}));

	char caption[8];
	// The return value counts the characters copied, without the terminator.
	EXPECT_EQ(win::GetWindowText(wnd, caption, sizeof caption), 6);
	EXPECT_STREQ(caption, "Second");
	ASSERT_TRUE(win::SetWindowText(wnd, "Server Running"));
	EXPECT_EQ(win::GetWindowText(wnd, caption, sizeof caption), 7);  // cut to the buffer
	EXPECT_STREQ(caption, "Server ");
}

// The rows share state and must run in order, because a modifier pressed in one row stays down for
// the next. That is why 'C' after right Control types 3, and 'Q' is sent with Control and right
// Alt still held. Right Shift and right Control report the generic codes, and F10 alone gives
// system key messages without KF_ALTDOWN.
TEST_F(FakeWindow, KeysBecomeTheMessagesOfWindows)
{
	using namespace win::fake;
	struct SRow
	{
		void (*act)(unsigned);
		unsigned vk;
		std::vector<SSeen> expect;
	};
	const SRow rows[] = {
		{KeyDown, 'A', {{WM_KEYDOWN, 'A', 1}}},
		{KeyDown, 'A', {{WM_KEYDOWN, 'A', 1 | KF_REPEAT}}},
		{KeyUp, 'A', {{WM_KEYUP, 'A', 1 | kUp}}},
		{KeyUp, 'A', {}},  // not down: nothing
		{KeyDown, VK_RSHIFT, {{WM_KEYDOWN, VK_SHIFT, 1}}},
		{KeyUp, VK_RSHIFT, {{WM_KEYUP, VK_SHIFT, 1 | kUp}}},
		{KeyDown, VK_RCONTROL, {{WM_KEYDOWN, VK_CONTROL, 1 | KF_EXTENDED}}},
		{KeyDown, 'C', {{WM_KEYDOWN, 'C', 1}, {WM_CHAR, 3, 1}}},  // Control+C types 3
		{KeyUp, 'C', {{WM_KEYUP, 'C', 1 | kUp}}},
		{KeyUp, VK_RCONTROL, {{WM_KEYUP, VK_CONTROL, 1 | KF_EXTENDED | kUp}}},
		{KeyDown, VK_BACK, {{WM_KEYDOWN, VK_BACK, 1}, {WM_CHAR, 8, 1}}},
		{KeyUp, VK_BACK, {{WM_KEYUP, VK_BACK, 1 | kUp}}},
		{KeyDown, VK_RETURN, {{WM_KEYDOWN, VK_RETURN, 1}, {WM_CHAR, 13, 1}}},
		{KeyUp, VK_RETURN, {{WM_KEYUP, VK_RETURN, 1 | kUp}}},
		{KeyDown, VK_LEFT, {{WM_KEYDOWN, VK_LEFT, 1 | KF_EXTENDED}}},
		{KeyUp, VK_LEFT, {{WM_KEYUP, VK_LEFT, 1 | KF_EXTENDED | kUp}}},
		// Alt makes system keys, its own release included.
		{KeyDown, VK_LMENU, {{WM_SYSKEYDOWN, VK_MENU, 1 | KF_ALTDOWN}}},
		{KeyDown, VK_F4, {{WM_SYSKEYDOWN, VK_F4, 1 | KF_ALTDOWN}}},
		{KeyUp, VK_F4, {{WM_SYSKEYUP, VK_F4, 1 | KF_ALTDOWN | kUp}}},
		{KeyUp, VK_LMENU, {{WM_SYSKEYUP, VK_MENU, 1 | KF_ALTDOWN | kUp}}},
		{KeyDown, VK_F10, {{WM_SYSKEYDOWN, VK_F10, 1}}},
		{KeyUp, VK_F10, {{WM_SYSKEYUP, VK_F10, 1 | kUp}}},
		// Control with Alt (AltGr) types normally.
		{KeyDown, VK_LCONTROL, {{WM_KEYDOWN, VK_CONTROL, 1}}},
		{KeyDown, VK_RMENU, {{WM_KEYDOWN, VK_MENU, 1 | KF_EXTENDED | KF_ALTDOWN}}},
		{KeyDown, 'Q', {{WM_KEYDOWN, 'Q', 1 | KF_ALTDOWN}}},
	};
	// Each row is one fake action and one pump. The streamed index names the failing row.
	for (size_t i = 0; i < std::size(rows); ++i) {
		rows[i].act(rows[i].vk);
		EXPECT_EQ(Pump(), rows[i].expect) << "row " << i;
	}
}

TEST_F(FakeWindow, TextBecomesCharactersAndSystemCharactersUnderAlt)
{
	using namespace win::fake;
	// UTF-8 text arrives as one WM_CHAR per character in code page 1252, so the two bytes of e
	// acute become the single character 0xE9.
	Text("a\xC3\xA9");
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_CHAR, 'a', 1}, {WM_CHAR, 0xE9, 1}}));
	KeyDown(VK_LMENU);
	// With left Alt held, text becomes WM_SYSCHAR. Adding Control turns it back into WM_CHAR,
	// while the Control key down itself is a plain WM_KEYDOWN carrying KF_ALTDOWN.
	Text("x");
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_SYSKEYDOWN, VK_MENU, 1 | KF_ALTDOWN}, {WM_SYSCHAR, 'x', 1}}));
	KeyDown(VK_LCONTROL);
	Text("@");
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_KEYDOWN, VK_CONTROL, 1 | KF_ALTDOWN}, {WM_CHAR, '@', 1}}));

	// The character of a control key comes right after its key, before later input.
	KeyUp(VK_LMENU);
	KeyUp(VK_LCONTROL);
	// Flushes the two releases so the next expectation starts clean.
	Pump();
	KeyDown(VK_ESCAPE);
	Text("z");
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_KEYDOWN, VK_ESCAPE, 1}, {WM_CHAR, 27, 1}, {WM_CHAR, 'z', 1}}));
}

// The key table changes only as input messages are removed. Each fresh press flips the toggle bit
// and repeats do not. The generic Shift entry reads held while either side is held, and in these
// rows its toggle takes the value of the side just pressed.
TEST_F(FakeWindow, KeyTableFollowsTheRemovedInputMessages)
{
	using namespace win::fake;
	constexpr uint8_t kDown = 0x80, kToggle = 0x01;
	struct SRow
	{
		void (*act)(unsigned);
		unsigned vk;
		uint8_t a, lshift, rshift, shift;
	};
	const SRow rows[] = {
		{KeyDown, 'A', kDown | kToggle, 0, 0, 0},
		{KeyDown, 'A', kDown | kToggle, 0, 0, 0},  // a repeat does not flip the toggle
		{KeyUp, 'A', kToggle, 0, 0, 0},
		{KeyDown, 'A', kDown, 0, 0, 0},            // the second press flips it back
		{KeyUp, 'A', 0, 0, 0, 0},
		{KeyDown, VK_LSHIFT, 0, kDown | kToggle, 0, kDown | kToggle},
		{KeyDown, VK_RSHIFT, 0, kDown | kToggle, kDown | kToggle, kDown | kToggle},
		{KeyUp, VK_LSHIFT, 0, kToggle, kDown | kToggle, kDown | kToggle},  // still down by the right one
		{KeyUp, VK_RSHIFT, 0, kToggle, kToggle, kToggle},
		{KeyDown, VK_RSHIFT, 0, kToggle, kDown, kDown},
	};
	for (size_t i = 0; i < std::size(rows); ++i) {
		rows[i].act(rows[i].vk);
		// The pump is what updates the table; without it each row would read the state from before
		// its action.
		Pump();
		EXPECT_EQ(Key('A'), rows[i].a) << "row " << i;
		EXPECT_EQ(Key(VK_LSHIFT), rows[i].lshift) << "row " << i;
		EXPECT_EQ(Key(VK_RSHIFT), rows[i].rshift) << "row " << i;
		EXPECT_EQ(Key(VK_SHIFT), rows[i].shift) << "row " << i;
	}
}

TEST_F(FakeWindow, KeyTableChangesWhenTheMessageIsTakenNotBefore)
{
	win::fake::KeyDown('K');
	EXPECT_EQ(Key('K'), 0);  // not yet retrieved
	// GetAsyncKeyState reports the press at once with bit 0x8000, before the message is taken.
	EXPECT_EQ(win::GetAsyncKeyState('K'), static_cast<int16_t>(0x8000));
	Pump();
	EXPECT_EQ(Key('K'), 0x81);
	// A code beyond the table reads as 0.
	EXPECT_EQ(win::GetAsyncKeyState(300), 0);

	// A key message the program posts is no input.
	win::PostMessage(m_Wnd, WM_KEYDOWN, 'J', 1);
	// A posted WM_KEYDOWN still reaches the procedure, but it changes neither the key table nor
	// GetAsyncKeyState.
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_KEYDOWN, 'J', 1}}));
	EXPECT_EQ(Key('J'), 0);
	EXPECT_EQ(win::GetAsyncKeyState('J'), 0);
}

TEST_F(FakeWindow, LosingTheFocusReleasesHeldKeysFirst)
{
	using namespace win::fake;
	KeyDown(VK_LSHIFT);
	KeyDown('W');
	MouseButton(LEFT, true, 3, 4);
	Pump();
	Focus(false);
	// Held input is released in reverse order of pressing (the mouse button, then W, then Shift),
	// and only then comes the deactivation. The button release still carries MK_SHIFT because
	// Shift is released after it.
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_LBUTTONUP, MK_SHIFT, 0},
	                                      {WM_KEYUP, 'W', 1 | kUp},
	                                      {WM_KEYUP, VK_SHIFT, 1 | kUp},
	                                      {WM_ACTIVATE, WA_INACTIVE, 0},
	                                      {WM_KILLFOCUS, 0, 0}}));
	EXPECT_EQ(Key('W') & 0x80, 0);
	EXPECT_EQ(Key(VK_SHIFT) & 0x80, 0);
	EXPECT_EQ(Key(VK_LBUTTON) & 0x80, 0);
	Focus(false);  // no change, no message
	Focus(true);
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_ACTIVATE, WA_ACTIVE, 0}, {WM_SETFOCUS, 0, 0}}));
}

TEST_F(FakeWindow, MouseMessagesCarryButtonsModifiersAndSignedPositions)
{
	using namespace win::fake;
	MouseMove(5, 6);
	MouseMove(-7, 300);  // a run of moves keeps the latest
	// The cursor message names the window in wParam and packs the hit test with the triggering
	// message in lParam.
	EXPECT_EQ(Pump(true), (std::vector<SSeen>{{WM_SETCURSOR, reinterpret_cast<uintptr_t>(m_Wnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)},
	                                          {WM_MOUSEMOVE, 0, MAKELPARAM(-7, 300)}}));
	// GET_X_LPARAM sign-extends the low 16 bits, so -7 packed by MAKELPARAM reads back as -7.
	EXPECT_EQ(GET_X_LPARAM(MAKELPARAM(-7, 300)), -7);
	KeyDown(VK_LCONTROL);
	Pump();
	MouseButton(LEFT, true, 1, 2);
	MouseButton(LEFT, false, 1, 2);
	MouseButton(LEFT, true, 1, 2, 2);  // the second click of a pair
	MouseButton(LEFT, false, 1, 2, 2);
	MouseButton(RIGHT, true, 1, 2);
	MouseButton(MIDDLE, true, 1, 2);
	// Every mouse wParam carries the held buttons and modifiers: MK_CONTROL from the Control
	// above, MK_LBUTTON gone after release, and the right button still listed when the middle one
	// goes down. A press with click count 2 becomes WM_LBUTTONDBLCLK because the class has
	// CS_DBLCLKS.
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(1, 2)},
	                                      {WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(1, 2)},
	                                      {WM_LBUTTONDBLCLK, MK_LBUTTON | MK_CONTROL, MAKELPARAM(1, 2)},
	                                      {WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(1, 2)},
	                                      {WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, MAKELPARAM(1, 2)},
	                                      {WM_MBUTTONDOWN, MK_RBUTTON | MK_MBUTTON | MK_CONTROL, MAKELPARAM(1, 2)}}));
	EXPECT_EQ(Key(VK_RBUTTON), 0x81);
	// The wheel gives its distance and the cursor's screen position.
	Wheel(-2 * WHEEL_DELTA);
	const std::vector<SSeen> wheel = Pump();
	ASSERT_EQ(wheel.size(), 1u);
	EXPECT_EQ(wheel[0].msg, WM_MOUSEWHEEL);
	// The high word of wParam holds the signed distance, -2 * 120 = -240, and the low word holds
	// the key state.
	EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wParam), -240);
	EXPECT_EQ(GET_KEYSTATE_WPARAM(wheel[0].wParam), MK_RBUTTON | MK_MBUTTON | MK_CONTROL);
	// The last cursor point, client (1,2), in screen terms.
	EXPECT_EQ(wheel[0].lParam, MAKELPARAM(10 + 4 + 1, 20 + 24 + 2));

	// While a window holds the capture no WM_SETCURSOR is sent.
	EXPECT_EQ(win::SetCapture(m_Wnd), nullptr);
	MouseMove(8, 9);
	EXPECT_EQ(Pump(true), (std::vector<SSeen>{{WM_MOUSEMOVE, MK_RBUTTON | MK_MBUTTON | MK_CONTROL, MAKELPARAM(8, 9)}}));
}

TEST_F(FakeWindow, DoubleClicksNeedTheClassStyle)
{
	// This class lacks CS_DBLCLKS, so a press with click count 2 arrives as a plain
	// WM_LBUTTONDOWN.
	ASSERT_TRUE(win::RegisterClass({"Plain", &RecordingProc, 0, win::ECursor::Arrow}));
	void* plain = win::CreateWindow("Plain", "", win::EWindowStyle::Windowed, 0, 0, 100, 100);
	win::ShowWindow(plain, win::SW_SHOW);
	Pump();  // the new window is now the active one
	win::fake::MouseButton(win::fake::LEFT, true, 0, 0, 2);
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_LBUTTONDOWN, MK_LBUTTON, 0}}));
}

TEST_F(FakeWindow, WindowChangesArriveAsWindowsSendsThem)
{
	using namespace win::fake;
	Move(100, 50);
	Resize(800, 600);
	// Moving the outer corner to (100,50) reports the client origin (104,74), 4 and 24 further on.
	// Resizing reports the new client size.
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_MOVE, 0, MAKELPARAM(104, 74)}, {WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600)}}));

	// The program minimises: WM_SIZE at once, the deactivation queued.
	win::ShowWindow(m_Wnd, win::SW_MINIMIZE);
	// The WM_SIZE was sent before ShowWindow returned, so it is already last in the log. A
	// minimised window reports zero size.
	EXPECT_EQ(g_Seen.back(), (SSeen{WM_SIZE, SIZE_MINIMIZED, 0}));
	EXPECT_TRUE(win::IsIconic(m_Wnd));
	// The minimised state rides in the high word of the activation wParam.
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0}, {WM_KILLFOCUS, 0, 0}}));
	// Switching back while minimised; the program restores.
	Focus(true);
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0}, {WM_SETFOCUS, 0, 0}}));
	g_Seen.clear();
	win::ShowWindow(m_Wnd, win::SW_RESTORE);
	EXPECT_EQ(g_Seen, (std::vector<SSeen>{{WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600)}}));
	EXPECT_TRUE(Pump().empty());  // still active: no activation again

	// Minimise and Restore stand for the user, so unlike the program's ShowWindow calls everything
	// arrives through the queue. Here the restore also activates the window again.
	Minimise();
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_SIZE, SIZE_MINIMIZED, 0}, {WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0}, {WM_KILLFOCUS, 0, 0}}));
	Restore();
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600)}, {WM_ACTIVATE, WA_ACTIVE, 0}, {WM_SETFOCUS, 0, 0}}));
}

TEST_F(FakeWindow, CloseButtonDestroyQuit)
{
	// A procedure that ignores WM_CLOSE keeps its window.
	g_CloseDestroys = false;
	win::fake::Close();
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_CLOSE, 0, 0}}));
	EXPECT_TRUE(win::IsWindow(m_Wnd));

	// The default handling destroys it: WM_KILLFOCUS and WM_DESTROY are sent,
	// and WM_QUIT comes once, after the messages that wait.
	g_CloseDestroys = true;
	// Capture is set so the check after destruction shows that it goes with the window.
	win::SetCapture(m_Wnd);
	win::fake::Close();
	// Posted after the close, yet taken before WM_QUIT, because the quit waits until nothing else
	// is queued. Otherwise the final PeekMessage below would still find it.
	win::PostMessage(nullptr, WM_USER, 7, 0);
	EXPECT_EQ(Pump(), (std::vector<SSeen>{{WM_CLOSE, 0, 0}, {WM_KILLFOCUS, 0, 0}, {WM_DESTROY, 0, 0}, {WM_QUIT, 0, 0}}));
	EXPECT_FALSE(win::IsWindow(m_Wnd));
	EXPECT_EQ(win::GetCapture(), nullptr);
	win::SMsg msg;
	ASSERT_FALSE(win::PeekMessage(msg, nullptr, 0, 0, win::PM_REMOVE));  // WM_USER was the thread's: no procedure saw it

	// A dead handle is refused everywhere, and the slot's next window has a new one.
	win::SRect r{};
	win::SPoint p{};
	EXPECT_FALSE(win::PostMessage(m_Wnd, WM_USER, 0, 0));
	EXPECT_FALSE(win::ShowWindow(m_Wnd, win::SW_SHOW));
	EXPECT_FALSE(win::GetClientRect(m_Wnd, r));
	EXPECT_FALSE(win::ClientToScreen(m_Wnd, p));
	EXPECT_FALSE(win::DestroyWindow(m_Wnd));
	// SendMessage to a dead handle reaches no procedure and returns 0.
	EXPECT_EQ(win::SendMessage(m_Wnd, WM_USER, 0, 0), 0);
	EXPECT_FALSE(win::IsWindow(reinterpret_cast<void*>(uintptr_t{0x12345})));
	void* next = win::CreateWindow("TestClass", "", win::EWindowStyle::Windowed, 0, 0, 10, 10);
	EXPECT_NE(next, nullptr);
	EXPECT_NE(next, m_Wnd);
}

TEST_F(FakeWindow, FiltersPickTheWindowAndTheRangeAndLeaveQuitWaiting)
{
	// Posted first, yet taken last: WM_QUIT waits behind every other queued message.
	win::PostQuitMessage(3);
	win::PostMessage(nullptr, WM_USER + 1, 0, 0);
	win::PostMessage(m_Wnd, WM_USER + 2, 0, 0);
	win::PostMessage(m_Wnd, WM_KEYDOWN, 'X', 0);
	win::SMsg msg;
	// The range picks WM_KEYDOWN past the earlier WM_USER + 2, and PM_NOREMOVE leaves it queued.
	ASSERT_TRUE(win::PeekMessage(msg, m_Wnd, WM_KEYDOWN, WM_KEYDOWN, win::PM_NOREMOVE));
	EXPECT_EQ(msg.message, WM_KEYDOWN);
	ASSERT_TRUE(win::PeekMessage(msg, m_Wnd, 0, 0, win::PM_REMOVE));
	EXPECT_EQ(msg.message, WM_USER + 2);
	ASSERT_TRUE(win::PeekMessage(msg, m_Wnd, 0, 0, win::PM_REMOVE));
	EXPECT_EQ(msg.message, WM_KEYDOWN);
	EXPECT_FALSE(win::PeekMessage(msg, m_Wnd, 0, 0, win::PM_REMOVE));  // the thread's messages stay
	// A null window filter also takes thread messages, whose hWnd is null.
	ASSERT_TRUE(win::PeekMessage(msg, nullptr, 0, 0, win::PM_REMOVE));
	EXPECT_EQ(msg.message, WM_USER + 1);
	EXPECT_EQ(msg.hWnd, nullptr);
	ASSERT_TRUE(win::PeekMessage(msg, nullptr, 0, 0, win::PM_REMOVE));
	EXPECT_EQ(msg.message, WM_QUIT);
	EXPECT_EQ(msg.wParam, 3u);
	EXPECT_FALSE(win::PeekMessage(msg, nullptr, 0, 0, win::PM_REMOVE));
}

TEST_F(FakeWindow, AFullQueueRefusesMoreAndStaysUsable)
{
	int posted = 0;
	// Posts until refused, numbering each message by its wParam, to find the capacity.
	while (win::PostMessage(m_Wnd, WM_USER, static_cast<uintptr_t>(posted), 0))
		++posted;
	EXPECT_EQ(posted, win::kMaxQueuedMessages);
	EXPECT_NE(std::string(win::LastError()), "");
	win::fake::KeyDown('A');  // dropped, not overwriting anything
	win::SMsg msg;
	int taken = 0;
	while (win::PeekMessage(msg, nullptr, 0, 0, win::PM_REMOVE)) {
		// Removal yields wParams 0, 1, 2 and so on in posting order.
		EXPECT_EQ(msg.wParam, static_cast<uintptr_t>(taken));
		++taken;
	}
	EXPECT_EQ(taken, win::kMaxQueuedMessages);
}

TEST_F(FakeWindow, CursorCountShapeCaptureAndClip)
{
	using win::fake::CursorDisplayed;
	EXPECT_TRUE(CursorDisplayed());
	// The count starts at 0, and the cursor shows while it is at least 0. ShowCursor returns the
	// count after the change.
	EXPECT_EQ(win::ShowCursor(false), -1);
	EXPECT_FALSE(CursorDisplayed());
	EXPECT_EQ(win::ShowCursor(false), -2);
	EXPECT_EQ(win::ShowCursor(true), -1);
	EXPECT_EQ(win::ShowCursor(true), 0);
	EXPECT_TRUE(CursorDisplayed());
	// SetCursor returns the previous shape. The None shape hides the cursor even at count 0.
	EXPECT_EQ(win::SetCursor(win::ECursor::None), win::ECursor::Arrow);
	EXPECT_FALSE(CursorDisplayed());
	// The class cursor comes back through the default WM_SETCURSOR.
	win::fake::MouseMove(1, 1);
	Pump();
	EXPECT_EQ(win::GetCursor(), win::ECursor::Arrow);
	EXPECT_EQ(win::fake::CursorShowCount(), 0);

	// A handle that is not a window does not take the capture, and the previous capture, none, is
	// returned.
	EXPECT_EQ(win::SetCapture(reinterpret_cast<void*>(uintptr_t{0x777})), nullptr);
	EXPECT_EQ(win::GetCapture(), nullptr);
	win::SetCapture(m_Wnd);
	EXPECT_EQ(win::GetCapture(), m_Wnd);
	EXPECT_TRUE(win::ReleaseCapture());
	EXPECT_EQ(win::GetCapture(), nullptr);

	win::SRect clip{};
	EXPECT_FALSE(win::GetClipCursor(clip));
	const win::SRect wanted{40, 30, 10, 20};  // corners in any order
	ASSERT_TRUE(win::ClipCursor(&wanted));
	ASSERT_TRUE(win::GetClipCursor(clip));
	// Stored with left below right and top below bottom.
	EXPECT_EQ((std::vector<int>{clip.left, clip.top, clip.right, clip.bottom}), (std::vector<int>{10, 20, 40, 30}));
	ASSERT_TRUE(win::ClipCursor(nullptr));
	EXPECT_FALSE(win::GetClipCursor(clip));
}

TEST_F(FakeWindow, ClassesAndWindowsRefuseBadRequests)
{
	EXPECT_FALSE(win::RegisterClass({"TESTCLASS", &RecordingProc, 0, win::ECursor::Arrow}));  // names ignore case
	EXPECT_FALSE(win::RegisterClass({"", &RecordingProc, 0, win::ECursor::Arrow}));
	EXPECT_FALSE(win::RegisterClass({nullptr, &RecordingProc, 0, win::ECursor::Arrow}));
	EXPECT_FALSE(win::RegisterClass({"NoProc", nullptr, 0, win::ECursor::Arrow}));
	EXPECT_EQ(win::CreateWindow("Missing", "", win::EWindowStyle::Windowed, 0, 0, 10, 10), nullptr);
	EXPECT_EQ(win::CreateWindow("TestClass", "", win::EWindowStyle::Windowed, 0, 0, 0, 10), nullptr);
	EXPECT_FALSE(win::UnregisterClass("TestClass"));  // its window lives
	EXPECT_FALSE(win::UnregisterClass("Missing"));
	ASSERT_TRUE(win::DestroyWindow(m_Wnd));
	EXPECT_TRUE(win::UnregisterClass("TestClass"));
}

TEST_F(FakeWindow, ShutdownForgetsEverything)
{
	win::fake::KeyDown('A');
	Pump();
	win::PostMessage(m_Wnd, WM_USER, 0, 0);
	win::ShowCursor(false);
	// Shutdown returns to the headless back end with nothing registered, so the class name is free
	// again. TearDown later calls Shutdown once more on that back end.
	win::Shutdown();
	EXPECT_EQ(win::CurrentBackEnd(), win::EBackEnd::Headless);
	EXPECT_FALSE(win::IsWindow(m_Wnd));
	EXPECT_EQ(Key('A'), 0);
	EXPECT_EQ(win::fake::CursorShowCount(), 0);
	win::SMsg msg;
	EXPECT_FALSE(win::PeekMessage(msg, nullptr, 0, 0, win::PM_REMOVE));
	EXPECT_TRUE(win::RegisterClass({"TestClass", &RecordingProc, 0, win::ECursor::Arrow}));
}

// Not a fixture test. It shuts down first so the headless back end is current whatever an earlier
// test left, and shuts down at the end so its class does not stay registered.
TEST(HeadlessWindow, IsAMessageTargetThatIsNeverActivated)
{
	win::Shutdown();
	ASSERT_EQ(win::CurrentBackEnd(), win::EBackEnd::Headless);
	g_Seen.clear();
	ASSERT_TRUE(win::RegisterClass({"Server", &RecordingProc, 0, win::ECursor::Arrow}));
	void* wnd = win::CreateWindow("Server", "Loading", win::EWindowStyle::Windowed, 0, 0, 640, 480);
	ASSERT_NE(wnd, nullptr);
	// A headless window is a target for messages only, with no native window behind it.
	EXPECT_EQ(win::NativeHandle(wnd), nullptr);
	win::ShowWindow(wnd, win::SW_SHOW);
	ASSERT_TRUE(win::PostMessage(wnd, WM_CLOSE, 0, 0));
	win::SMsg msg;
	while (win::PeekMessage(msg, nullptr, 0, 0, win::PM_REMOVE) && msg.message != WM_QUIT)
		win::DispatchMessage(msg);
	EXPECT_EQ(msg.message, WM_QUIT);
	std::vector<unsigned> seen;
	for (const SSeen& s : g_Seen)
		seen.push_back(s.msg);
	// Showing still sends size and move, but no activation or focus follows. The posted close is
	// then turned into destruction by the default handling.
	EXPECT_EQ(seen, (std::vector<unsigned>{WM_SIZE, WM_MOVE, WM_CLOSE, WM_DESTROY}));
	win::Shutdown();
}

TEST_F(FakeWindow, CursorPositionAndClientCoordinates)
{
	// Windowed: the client area starts past the border and the caption.
	const int ox = 10 + win::fake::kBorder, oy = 20 + win::fake::kBorder + win::fake::kCaption;
	// MouseMove takes client coordinates, and GetCursorPos reports them in screen terms.
	win::fake::MouseMove(100, 50);
	win::SPoint p{};
	ASSERT_TRUE(win::GetCursorPos(p));
	EXPECT_EQ(p.x, ox + 100);
	EXPECT_EQ(p.y, oy + 50);
	ASSERT_TRUE(win::ScreenToClient(m_Wnd, p));
	EXPECT_EQ(p.x, 100);
	EXPECT_EQ(p.y, 50);
	ASSERT_TRUE(win::ClientToScreen(m_Wnd, p));
	EXPECT_EQ(p.x, ox + 100);

	ASSERT_TRUE(win::SetCursorPos(300, 200));
	ASSERT_TRUE(win::GetCursorPos(p));
	EXPECT_EQ(p.x, 300);
	EXPECT_EQ(p.y, 200);
	// Inside the clip rectangle only.
	const win::SRect clip{0, 0, 50, 40};
	ASSERT_TRUE(win::ClipCursor(&clip));
	win::SetCursorPos(300, -5);
	win::GetCursorPos(p);
	// The clip's right edge is exclusive: x 300 clamps to 49 and y -5 to 0.
	EXPECT_EQ(p.x, 49);
	EXPECT_EQ(p.y, 0);
	win::ClipCursor(nullptr);

	win::SPoint q{1, 2};
	// A failed conversion leaves the point unchanged.
	EXPECT_FALSE(win::ScreenToClient(reinterpret_cast<void*>(uintptr_t{0x777}), q));
	EXPECT_EQ(q.x, 1);
}
