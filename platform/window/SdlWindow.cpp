// The display back end over SDL2: windows, their input as window messages,
// the cursor and the message box.
//
// SDL's own handlers of SIGINT and SIGTERM are not installed (the engine
// handles the signals) and SDL_QUIT is ignored: a window closes through its
// close button (WM_CLOSE), as on Windows. SDL does not minimise a full-screen
// window that loses the focus; the window procedure decides that.
#include "platform/os/Os.h"
#include "platform/window/KeyMap.h"
#include "platform/window/WindowPrivate.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

namespace win {

using namespace detail;

namespace {

// The back end keeps the SDL_Window pointer in SWindow::Native; it is null before CreateNative and
// after DestroyNative.
SDL_Window* Native(const SWindow& w) { return static_cast<SDL_Window*>(w.Native); }

// Captions are code page 1252 in the engine, UTF-8 for SDL.
std::string Utf8FromCaption(const char* caption)
{
	// Each byte goes through CodePointFromChar, whose results fit in 16 bits, so one to three
	// UTF-8 bytes are enough. For byte 0xE9 the output is 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 |
	// 0x29 = 0xA9. caption must not be null.
	std::string out;
	for (const char* p = caption; *p; ++p) {
		const uint32_t c = CodePointFromChar(static_cast<uint8_t>(*p));
		if (c < 0x80) {
			out += static_cast<char>(c);
		} else if (c < 0x800) {
			out += static_cast<char>(0xC0 | (c >> 6));
			out += static_cast<char>(0x80 | (c & 0x3F));
		} else {
			out += static_cast<char>(0xE0 | (c >> 12));
			out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
			out += static_cast<char>(0x80 | (c & 0x3F));
		}
	}
	return out;
}

// Set by Start. Until then it holds the default id, which matches no thread, so ShowBox declines
// every call.
std::thread::id g_MainThread;

// os::MessageBox's box on a real display. 0 (the text then goes to standard
// error) when SDL cannot show one or when called off the main thread.
int ShowBox(const char* title, const char* text, unsigned style)
{
	if (std::this_thread::get_id() != g_MainThread)
		return 0;
	const bool yesNo = style == os::MB_STYLE_YESNO;
	// The button ids are the os::MB_ANSWER_* values, so the id SDL reports is returned unchanged
	// as the answer.
	const SDL_MessageBoxButtonData okButton[] = {
		{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, os::MB_ANSWER_OK, "OK"},
	};
	const SDL_MessageBoxButtonData yesNoButtons[] = {
		{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, os::MB_ANSWER_YES, "Yes"},
		{SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, os::MB_ANSWER_NO, "No"},
	};
	// The strings and button arrays must outlive SDL_ShowMessageBox, because box only points into
	// them.
	const std::string utf8Title = Utf8FromCaption(title);
	const std::string utf8Text = Utf8FromCaption(text);
	SWindow* parent = FirstWindow();
	SDL_MessageBoxData box{};
	box.flags = SDL_MESSAGEBOX_INFORMATION;
	// When a window exists, the box is attached to the first one in slot order; with no window it
	// stands alone.
	box.window = parent ? Native(*parent) : nullptr;
	box.title = utf8Title.c_str();
	box.message = utf8Text.c_str();
	box.numbuttons = yesNo ? 2 : 1;
	box.buttons = yesNo ? yesNoButtons : okButton;
	int answer = 0;
	// A failed call and an answer that is not positive both give 0.
	if (SDL_ShowMessageBox(&box, &answer) != 0 || answer <= 0)
		return 0;
	return answer;
}

class CSdlBackEnd final : public IBackEnd
{
public:
	bool Start() override
	{
		// The hints are set before the video subsystem starts, so SDL reads them during
		// initialisation.
		SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
		SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
		if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
			SetError(SDL_GetError());
			return false;
		}
		const char* driver = SDL_GetCurrentVideoDriver();
		// The dummy and offscreen drivers have nothing to show a box on, so the handler is
		// installed only for other drivers. Stop removes it only in that case.
		m_RealDisplay = driver && strcmp(driver, "dummy") != 0 && strcmp(driver, "offscreen") != 0;
		g_MainThread = std::this_thread::get_id();
		if (m_RealDisplay)
			os::SetMessageBoxHandler(&ShowBox);
		// Turns on SDL_TEXTINPUT events, which Translate passes to InputText to become WM_CHAR or
		// WM_SYSCHAR.
		SDL_StartTextInput();
		return true;
	}

	void Stop() override
	{
		if (m_RealDisplay)
			os::SetMessageBoxHandler(nullptr);
		m_RealDisplay = false;
		// Quits the video subsystem only if it is running, so Stop after a failed Start touches
		// nothing.
		if (SDL_WasInit(SDL_INIT_VIDEO))
			SDL_QuitSubSystem(SDL_INIT_VIDEO);
	}

	bool CreateNative(SWindow& w) override
	{
		const bool fullscreen = w.Style == EWindowStyle::Fullscreen;
		// Windows start hidden; ShowWindow makes them visible through Show. A full-screen window
		// is kept on top and does not get the resizable flag.
		Uint32 flags = SDL_WINDOW_HIDDEN | (fullscreen ? SDL_WINDOW_FULLSCREEN | SDL_WINDOW_ALWAYS_ON_TOP
		                                               : SDL_WINDOW_RESIZABLE);
		const std::string caption = Utf8FromCaption(w.Caption);
		SDL_Window* window = nullptr;
		// When UseOpenGL asked for it, an OpenGL window is tried first. If SDL refuses, a plain
		// window with the same geometry is created instead.
		if (OpenGLWanted())
			window = SDL_CreateWindow(caption.c_str(), w.X, w.Y, w.Width, w.Height, flags | SDL_WINDOW_OPENGL);
		if (!window)
			window = SDL_CreateWindow(caption.c_str(), w.X, w.Y, w.Width, w.Height, flags);
		if (!window) {
			SetError(SDL_GetError());
			return false;
		}
		w.Native = window;
		w.NativeId = SDL_GetWindowID(window);
		// Reads back what SDL actually made, so X, Y, Width, Height and the borders describe the
		// real window before the core uses them.
		Refresh(w);
		return true;
	}

	void DestroyNative(SWindow& w) override
	{
		if (w.Native)
			SDL_DestroyWindow(Native(w));
		w.Native = nullptr;
	}

	void Show(SWindow& w, int command) override
	{
		SDL_Window* window = Native(w);
		switch (command) {
		case SW_HIDE: SDL_HideWindow(window); break;
		case SW_MINIMIZE:
		case SW_SHOWMINIMIZED:
			// The window is shown first, since CreateNative left it hidden.
			SDL_ShowWindow(window);
			SDL_MinimizeWindow(window);
			break;
		case SW_RESTORE:
		case SW_SHOWNORMAL:
			SDL_ShowWindow(window);
			SDL_RestoreWindow(window);
			SDL_RaiseWindow(window);
			break;
		default: SDL_ShowWindow(window); break;
		}
	}

	void AfterFirstShow(SWindow&) override {}

	void SetCaption(SWindow& w) override { SDL_SetWindowTitle(Native(w), Utf8FromCaption(w.Caption).c_str()); }

	void Refresh(SWindow& w) override
	{
		SDL_Window* window = Native(w);
		if (!window)
			return;
		// SDL reports the position of the client area. Subtracting the borders makes X and Y the
		// corner of the outer frame, and ClientOrigin adds them back. With the client at (100,
		// 130) and a top border of 30, Y becomes 100.
		w.Iconic = (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
		int x = 0, y = 0, width = 0, height = 0;
		SDL_GetWindowPosition(window, &x, &y);
		SDL_GetWindowSize(window, &width, &height);
		int top = 0, left = 0, bottom = 0, right = 0;
		if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
			top = left = bottom = right = 0;  // not known (yet) on this display
		w.Width = width;
		w.Height = height;
		w.BorderLeft = left;
		w.BorderTop = top;
		w.BorderRight = right;
		w.BorderBottom = bottom;
		w.X = x - left;
		w.Y = y - top;
	}

	void Pump() override
	{
		SDL_Event e;
		// One SDL event can queue several messages, for example a focus loss or text with several
		// characters. So events are taken only while more than kInputReserve slots are free; the
		// rest stay in SDL's queue for a later Pump.
		while (QueueSpace() > kInputReserve && SDL_PollEvent(&e))
			Translate(e);
	}

	void ApplyCursor(bool displayed) override
	{
		if (displayed)
			SDL_SetCursor(SDL_GetDefaultCursor());
		SDL_ShowCursor(displayed ? SDL_ENABLE : SDL_DISABLE);
	}

	void ApplyCapture(SWindow* w) override { SDL_CaptureMouse(w ? SDL_TRUE : SDL_FALSE); }

	void ApplyClip(const SRect* screenRect) override
	{
		SWindow* target = InputWindow();
		// With no rectangle or no input window, the confinement is lifted from every window that
		// has a native window.
		if (!screenRect || !target) {
			for (int i = 0; i < kMaxWindows; ++i)
				if (SWindow* w = WindowSlot(i); w && w->Native)
					SDL_SetWindowMouseRect(Native(*w), nullptr);
			return;
		}
		// SDL confines the cursor within one window, in its client coordinates.
		Refresh(*target);
		// Converts the screen rectangle to client coordinates and clamps it to the client area.
		// With origin (100, 130), a 640x480 client and screen rect {50, 150, 400, 300}, this gives
		// left 0, top 20, right 300 and bottom 170, so SDL rect {0, 20, 300, 150}.
		const int ox = target->X + target->BorderLeft, oy = target->Y + target->BorderTop;
		const int left = std::max(screenRect->left - ox, 0), top = std::max(screenRect->top - oy, 0);
		const int right = std::min(screenRect->right - ox, target->Width);
		const int bottom = std::min(screenRect->bottom - oy, target->Height);
		// A rectangle that misses the client area lifts the confinement rather than passing SDL an
		// empty rectangle.
		if (right <= left || bottom <= top) {
			SDL_SetWindowMouseRect(Native(*target), nullptr);
			return;
		}
		const SDL_Rect rect{left, top, right - left, bottom - top};
		SDL_SetWindowMouseRect(Native(*target), &rect);
	}

	void WarpCursor(const SPoint& screen) override
	{
		SWindow* target = InputWindow();
		if (!target || !target->Native)
			return;
		// Refreshed so the screen-to-client conversion uses the window's current position.
		Refresh(*target);
		SDL_WarpMouseInWindow(Native(*target), screen.x - (target->X + target->BorderLeft),
		                      screen.y - (target->Y + target->BorderTop));
	}

private:
	void Translate(const SDL_Event& e)
	{
		switch (e.type) {
		case SDL_KEYDOWN:
		case SDL_KEYUP: {
			// Keys go by scancode, the physical place on the keyboard. Unmapped keys give code 0,
			// which InputKey ignores.
			const SVirtualKey key = VirtualKeyFromScancode(e.key.keysym.scancode);
			InputKey(Target(e.key.windowID), key.Code, key.Extended, e.type == SDL_KEYDOWN);
			break;
		}
		case SDL_TEXTINPUT: InputText(Target(e.text.windowID), e.text.text); break;
		case SDL_MOUSEMOTION: InputMouseMove(Target(e.motion.windowID), e.motion.x, e.motion.y); break;
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP: {
			EButton button;
			switch (e.button.button) {
			case SDL_BUTTON_LEFT: button = BUTTON_LEFT; break;
			case SDL_BUTTON_RIGHT: button = BUTTON_RIGHT; break;
			case SDL_BUTTON_MIDDLE: button = BUTTON_MIDDLE; break;
			default: return;  // the engine knows three buttons
			}
			InputMouseButton(Target(e.button.windowID), button, e.type == SDL_MOUSEBUTTONDOWN, e.button.clicks,
			                 e.button.x, e.button.y);
			break;
		}
		case SDL_MOUSEWHEEL: {
			// preciseY counts notches and can be fractional. A flipped direction is negated, so
			// positive always means away from the user. Half a notch gives lround(60.0) = 60; a
			// movement that rounds to 0 is dropped by InputWheel.
			float notches = e.wheel.preciseY;
			if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
				notches = -notches;
			InputWheel(Target(e.wheel.windowID), static_cast<int>(std::lround(notches * WHEEL_DELTA)));
			break;
		}
		case SDL_WINDOWEVENT: TranslateWindowEvent(e.window); break;
		default: break;
		}
	}

	void TranslateWindowEvent(const SDL_WindowEvent& e)
	{
		SWindow* w = FindNativeWindow(e.windowID);
		if (!w)
			return;
		// Refreshed before any Input... call, so WM_MOVE and WM_SIZE carry the new geometry.
		Refresh(*w);
		switch (e.event) {
		case SDL_WINDOWEVENT_MOVED: InputMoved(w); break;
		case SDL_WINDOWEVENT_SIZE_CHANGED:
			// A size change while the window is maximised is still reported as SIZE_MAXIMIZED.
			InputSized(w, (SDL_GetWindowFlags(Native(*w)) & SDL_WINDOW_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED);
			break;
		case SDL_WINDOWEVENT_MINIMIZED:
			w->Iconic = true;
			InputSized(w, SIZE_MINIMIZED);
			break;
		case SDL_WINDOWEVENT_MAXIMIZED: InputSized(w, SIZE_MAXIMIZED); break;
		case SDL_WINDOWEVENT_RESTORED:
			w->Iconic = false;
			InputSized(w, SIZE_RESTORED);
			break;
		case SDL_WINDOWEVENT_FOCUS_GAINED: InputFocus(w, true); break;
		case SDL_WINDOWEVENT_FOCUS_LOST: InputFocus(w, false); break;
		case SDL_WINDOWEVENT_CLOSE: InputClose(w); break;
		default: break;
		}
	}

	// The window of an input event, its geometry up to date for the screen
	// position of the cursor; events without one go to the input window.
	SWindow* Target(uint32_t windowId)
	{
		// Window id 0 means SDL named no window.
		SWindow* w = windowId ? FindNativeWindow(windowId) : nullptr;
		if (!w)
			w = InputWindow();
		if (w)
			Refresh(*w);
		return w;
	}

	bool m_RealDisplay = false;
};

// The single instance. SdlBackEnd returns a reference to it, so Start and Stop work on the same
// m_RealDisplay.
CSdlBackEnd g_Sdl;

}  // namespace

namespace detail {

IBackEnd& SdlBackEnd() { return g_Sdl; }

}  // namespace detail

}  // namespace win
