// A real SDL window under a display driver that needs no screen.
#include "platform/os/Os.h"
#include "platform/window/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Every message except WM_SETCURSOR, in order.
std::vector<unsigned> g_SeenMessages;
// Full messages for key downs, characters and left presses only, so their parameters can be
// checked.
std::vector<win::SMsg> g_Keys;

// Posts the quit on WM_DESTROY, so the test's loop ends once the close event has destroyed the
// window.
long Proc(void* hWnd, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
	if (msg != WM_SETCURSOR)
		g_SeenMessages.push_back(msg);
	if (msg == WM_KEYDOWN || msg == WM_CHAR || msg == WM_LBUTTONDOWN)
		g_Keys.push_back({hWnd, msg, wParam, lParam, 0, {}});
	if (msg == WM_DESTROY)
		win::PostQuitMessage(0);
	return win::DefWindowProc(hWnd, msg, wParam, lParam);
}

// Starts the display back end with a driver that works without a screen.
bool StartWithoutScreen()
{
	// Tries the offscreen driver, then dummy. setenv overwrites, so each attempt replaces the
	// earlier choice. False means neither driver started.
	for (const char* driver : {"offscreen", "dummy"}) {
		setenv("SDL_VIDEODRIVER", driver, 1);
		if (win::Startup(win::EBackEnd::Display))
			return true;
	}
	return false;
}

// SDL_PushEvent returns 1 when the event was queued. On failure SDL's error text is printed.
void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

}  // namespace

TEST(SdlWindow, OpensPumpsInputAndCloses)
{
	ASSERT_TRUE(StartWithoutScreen()) << win::LastError();
	ASSERT_TRUE(win::RegisterClass({"FrmwrkClssNm", &Proc, win::CS_DBLCLKS, win::ECursor::Arrow}));
	void* wnd = win::CreateWindow("FrmwrkClssNm", "Viewer: Main", win::EWindowStyle::Windowed, 0, 0, 320, 240);
	ASSERT_NE(wnd, nullptr) << win::LastError();
	auto* native = static_cast<SDL_Window*>(win::NativeHandle(wnd));
	ASSERT_NE(native, nullptr);
	win::ShowWindow(wnd, win::SW_SHOW);
	// As with the fake, showing sends WM_SIZE then WM_MOVE before returning.
	EXPECT_EQ(g_SeenMessages, (std::vector<unsigned>{WM_SIZE, WM_MOVE}));
	win::SRect client{};
	ASSERT_TRUE(win::GetClientRect(wnd, client));
	EXPECT_EQ(client.right, 320);
	EXPECT_EQ(client.bottom, 240);

	// Captions are code page 1252 in the engine, UTF-8 for SDL.
	ASSERT_TRUE(win::SetWindowText(wnd, "Korvath \xE9"));
	// The single byte 0xE9 becomes its two-byte UTF-8 form.
	EXPECT_STREQ(SDL_GetWindowTitle(native), "Korvath \xC3\xA9");

	// Without a screen there is no box: the text goes to standard error at once.
	EXPECT_EQ(os::MessageBox("Msg", "no box here", os::MB_STYLE_YESNO), os::MB_ANSWER_YES);

	// Each event names the window by SDL's id, so the back end can route it to this window.
	const Uint32 id = SDL_GetWindowID(native);
	SDL_Event e{};
	e.type = SDL_KEYDOWN;
	e.key.windowID = id;
	e.key.state = SDL_PRESSED;
	e.key.keysym.scancode = SDL_SCANCODE_A;
	Push(e);
	e = {};
	e.type = SDL_TEXTINPUT;
	e.text.windowID = id;
	strcpy(e.text.text, "\xC3\xA9");
	Push(e);
	e = {};
	e.type = SDL_MOUSEBUTTONDOWN;
	e.button.windowID = id;
	e.button.button = SDL_BUTTON_LEFT;
	e.button.state = SDL_PRESSED;
	e.button.clicks = 1;
	// A negative x must survive packing into lParam, as checked below.
	e.button.x = -3;
	e.button.y = 12;
	Push(e);
	e = {};
	e.type = SDL_WINDOWEVENT;
	e.window.windowID = id;
	e.window.event = SDL_WINDOWEVENT_CLOSE;
	Push(e);

	g_SeenMessages.clear();
	win::SMsg msg{};
	bool quit = false;
	// Repeats the pump until WM_QUIT, at most 1000 times, so a quit that never comes fails the
	// test instead of hanging it.
	for (int guard = 0; guard < 1000 && !quit; ++guard) {
		while (win::PeekMessage(msg, nullptr, 0, 0, win::PM_REMOVE)) {
			if (msg.message == WM_QUIT) {
				quit = true;
				break;
			}
			win::TranslateMessage(msg);
			win::DispatchMessage(msg);
		}
	}
	ASSERT_TRUE(quit);
	ASSERT_EQ(g_Keys.size(), 3u);
	EXPECT_EQ(g_Keys[0].message, static_cast<unsigned>(WM_KEYDOWN));
	EXPECT_EQ(g_Keys[0].wParam, static_cast<uintptr_t>('A'));
	EXPECT_EQ(g_Keys[1].message, static_cast<unsigned>(WM_CHAR));
	EXPECT_EQ(g_Keys[1].wParam, 0xE9u);
	EXPECT_EQ(g_Keys[2].message, static_cast<unsigned>(WM_LBUTTONDOWN));
	EXPECT_EQ(g_Keys[2].lParam, MAKELPARAM(-3, 12));
	uint8_t keys[win::kKeyCount];
	win::GetKeyboardState(keys);
	// Both the key and the left button read 0x81: held, and toggled by their first press.
	EXPECT_EQ(keys[unsigned{'A'}], 0x81);
	EXPECT_EQ(keys[VK_LBUTTON], 0x81);
	// The close button closed the window through the default handling.
	EXPECT_FALSE(win::IsWindow(wnd));
	EXPECT_NE(std::find(g_SeenMessages.begin(), g_SeenMessages.end(), WM_CLOSE), g_SeenMessages.end());
	EXPECT_EQ(g_SeenMessages.back(), static_cast<unsigned>(WM_DESTROY));

	// The cursor calls reach SDL without a screen to show them on.
	EXPECT_EQ(win::ShowCursor(false), -1);
	EXPECT_EQ(win::ShowCursor(true), 0);
	win::Shutdown();
	// Shutdown also shuts SDL's video subsystem down.
	EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST(SdlWindow, FullScreenWindowHasNoBorder)
{
	ASSERT_TRUE(StartWithoutScreen()) << win::LastError();
	ASSERT_TRUE(win::RegisterClass({"FrmwrkClssNm", &Proc, 0, win::ECursor::Arrow}));
	void* wnd = win::CreateWindow("FrmwrkClssNm", "Full", win::EWindowStyle::Fullscreen, 0, 0, 640, 480);
	ASSERT_NE(wnd, nullptr) << win::LastError();
	win::ShowWindow(wnd, win::SW_SHOW);
	win::SRect outer{}, client{};
	ASSERT_TRUE(win::GetWindowRect(wnd, outer));
	ASSERT_TRUE(win::GetClientRect(wnd, client));
	// A fullscreen window has no frame, so the outer size equals the client size.
	EXPECT_EQ(outer.right - outer.left, client.right);
	EXPECT_EQ(outer.bottom - outer.top, client.bottom);
	win::SRect clip = outer;
	// Clipping to the window's own rectangle and then clearing the clip both succeed without a
	// screen.
	EXPECT_TRUE(win::ClipCursor(&clip));
	EXPECT_TRUE(win::ClipCursor(nullptr));
	EXPECT_TRUE(win::DestroyWindow(wnd));
	win::Shutdown();
}
