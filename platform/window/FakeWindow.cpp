// The back end without a display: headless (a dedicated server) and fake
// (tests, with the user's actions played by win::fake).
#include "platform/window/KeyMap.h"
#include "platform/window/WindowFake.h"
#include "platform/window/WindowPrivate.h"

namespace win {

using namespace detail;

namespace {

// Makes no native windows: the headless instance (m_Fake false) and the fake one differ only in
// whether showing or restoring gives input focus.
class CNullBackEnd final : public IBackEnd
{
public:
	explicit CNullBackEnd(bool fake) : m_Fake(fake) {}

	bool Start() override { return true; }
	void Stop() override {}

	bool CreateNative(SWindow& w) override
	{
		// Only the windowed style gets a frame: fake::kBorder on each side and the caption added
		// on top.
		const bool framed = w.Style == EWindowStyle::Windowed;
		w.BorderLeft = w.BorderRight = w.BorderBottom = framed ? fake::kBorder : 0;
		w.BorderTop = framed ? fake::kBorder + fake::kCaption : 0;
		return true;
	}
	void DestroyNative(SWindow&) override {}

	void Show(SWindow& w, int command) override
	{
		// The handle is kept because the WM_SIZE handler may destroy the window, so FindWindow
		// looks it up again before focus changes.
		void* const hWnd = w.Handle;
		switch (command) {
		case SW_MINIMIZE:
		case SW_SHOWMINIMIZED:
			// An already minimised window sends no second message.
			if (w.Iconic)
				return;
			w.Iconic = true;
			SendMessage(hWnd, WM_SIZE, SIZE_MINIMIZED, 0);
			if (SWindow* still = FindWindow(hWnd))
				InputFocus(still, false);
			return;
		case SW_RESTORE:
		case SW_SHOWNORMAL:
			if (!w.Iconic)
				return;
			w.Iconic = false;
			SendMessage(hWnd, WM_SIZE, SIZE_RESTORED, static_cast<intptr_t>(MAKELPARAM(w.Width, w.Height)));
			// Minimising takes focus in both modes, but only the fake mode gives it back on
			// restore.
			if (SWindow* still = FindWindow(hWnd); still && m_Fake)
				InputFocus(still, true);
			return;
		default:
			return;
		}
	}

	void AfterFirstShow(SWindow& w) override
	{
		if (m_Fake)
			InputFocus(&w, true);
	}

	void SetCaption(SWindow&) override {}
	void Refresh(SWindow&) override {}
	void Pump() override {}
	void ApplyCursor(bool) override {}
	void ApplyCapture(SWindow*) override {}
	void ApplyClip(const SRect*) override {}
	void WarpCursor(const SPoint&) override {}

private:
	const bool m_Fake;
};

// Two fixed instances; NullBackEnd returns one of them by mode.
CNullBackEnd g_Headless(false);
CNullBackEnd g_Fake(true);

// The sided code of a key named for the tests.
uint8_t SidedKey(unsigned virtualKey)
{
	// The generic Shift, Control and Menu codes become their left-hand codes; every other code is
	// kept as it is.
	switch (virtualKey) {
	case VK_SHIFT: return VK_LSHIFT;
	case VK_CONTROL: return VK_LCONTROL;
	case VK_MENU: return VK_LMENU;
	default: return static_cast<uint8_t>(virtualKey);
	}
}

// Keys reported with the extended flag, as the right-hand Control and Menu and the navigation keys
// are.
bool IsExtended(uint8_t key)
{
	switch (key) {
	case VK_INSERT: case VK_DELETE: case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
	case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_RCONTROL: case VK_RMENU:
	case VK_DIVIDE: case VK_NUMLOCK: case VK_SNAPSHOT: case VK_LWIN: case VK_RWIN: case VK_APPS:
		return true;
	default:
		return false;
	}
}

}  // namespace

namespace detail {

IBackEnd& NullBackEnd(bool fake) { return fake ? static_cast<IBackEnd&>(g_Fake) : g_Headless; }

}  // namespace detail

namespace fake {

void KeyDown(unsigned virtualKey)
{
	const uint8_t key = SidedKey(virtualKey);
	// The range check is on the code as given, not the mapped one; codes from kKeyCount up are
	// dropped with no event.
	if (virtualKey < kKeyCount)
		InputKey(InputWindow(), key, IsExtended(key), true);
}

void KeyUp(unsigned virtualKey)
{
	const uint8_t key = SidedKey(virtualKey);
	if (virtualKey < kKeyCount)
		InputKey(InputWindow(), key, IsExtended(key), false);
}

void Text(const char* utf8) { InputText(InputWindow(), utf8); }

void MouseMove(int x, int y) { InputMouseMove(InputWindow(), x, y); }

void MouseButton(EButton button, bool down, int x, int y, int clicks)
{
	const detail::EButton b = button == LEFT ? BUTTON_LEFT : button == RIGHT ? BUTTON_RIGHT : BUTTON_MIDDLE;
	InputMouseButton(InputWindow(), b, down, clicks, x, y);
}

void Wheel(int delta) { InputWheel(InputWindow(), delta); }

void Close() { InputClose(InputWindow()); }

void Focus(bool gained) { InputFocus(InputWindow(), gained); }

void Move(int x, int y)
{
	// The new position is stored before InputMoved reports it; with no input window nothing
	// happens.
	if (SWindow* w = InputWindow()) {
		w->X = x;
		w->Y = y;
		InputMoved(w);
	}
}

void Resize(int clientWidth, int clientHeight)
{
	SWindow* w = InputWindow();
	// Zero or negative sizes are ignored, as is a missing input window.
	if (!w || clientWidth <= 0 || clientHeight <= 0)
		return;
	w->Width = clientWidth;
	w->Height = clientHeight;
	InputSized(w, SIZE_RESTORED);
}

void Minimise()
{
	SWindow* w = InputWindow();
	// Repeating Minimise or Restore has no effect, since each one checks Iconic first. Unlike
	// Show, both report the size through InputSized rather than by sending WM_SIZE.
	if (!w || w->Iconic)
		return;
	w->Iconic = true;
	InputSized(w, SIZE_MINIMIZED);
	InputFocus(w, false);
}

void Restore()
{
	SWindow* w = InputWindow();
	if (!w || !w->Iconic)
		return;
	w->Iconic = false;
	InputSized(w, SIZE_RESTORED);
	InputFocus(w, true);
}

int CursorShowCount() { return detail::CursorShowCount(); }

// The cursor counts as shown only when the show count is 0 or more and its shape is not
// ECursor::None.
bool CursorDisplayed() { return detail::CursorShowCount() >= 0 && GetCursor() != ECursor::None; }

}  // namespace fake

}  // namespace win
