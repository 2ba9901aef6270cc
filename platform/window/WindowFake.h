// The fake back end of the window layer, for tests: after
// win::Startup(win::EBackEnd::Fake) windows need no display and the calls
// below play what a user would do. Each queues the messages Windows would
// post, to be taken with PeekMessage like real input; the key state table
// changes when those messages are removed.
//
// Fake windows behave as a desktop would: the first showing activates the
// window (WM_ACTIVATE and WM_SETFOCUS are queued after the WM_SIZE and WM_MOVE
// it sends), and ShowWindow with SW_MINIMIZE / SW_RESTORE sends WM_SIZE and,
// when the activation changes, WM_ACTIVATE with WM_KILLFOCUS / WM_SETFOCUS. A
// windowed fake window has borders of kBorder on three sides and kBorder +
// kCaption on top; a full-screen one has none.
//
// Input goes to the active window, or when none is active to the first live
// window; without a window it is dropped.
#pragma once

#include "platform/window/Window.h"

namespace win::fake {

constexpr int kBorder = 4;
constexpr int kCaption = 20;

// A key by its virtual-key code. The sided codes (VK_LSHIFT, VK_RCONTROL, ...)
// name one side; VK_SHIFT, VK_CONTROL and VK_MENU stand for the left one.
// Pressing a key that is down is an auto-repeat.
void KeyDown(unsigned virtualKey);
void KeyUp(unsigned virtualKey);
// Typed text (UTF-8): WM_CHAR, or WM_SYSCHAR while Alt is held without Control.
void Text(const char* utf8);

enum EButton
{
	LEFT,
	RIGHT,
	MIDDLE,
};
// Positions are client coordinates of the input window.
void MouseMove(int x, int y);
// clicks counts the clicks of a quick series (2 for the second click).
void MouseButton(EButton button, bool down, int x, int y, int clicks = 1);
// In WHEEL_DELTA units, positive away from the user.
void Wheel(int delta);

// The window's close button.
void Close();
// The window gains or loses the focus (another window was clicked).
void Focus(bool gained);
// The user drags the window's outer corner to (x, y), resizes its client area,
// minimises it, or restores it from the task bar (WM_SIZE, then the
// activation). Focus(true) on a minimised window is the switch back to it
// while it is still minimised.
void Move(int x, int y);
void Resize(int clientWidth, int clientHeight);
void Minimise();
void Restore();

// What the display would show.
int CursorShowCount();
bool CursorDisplayed();

}  // namespace win::fake
