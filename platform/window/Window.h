// The window layer: the engine's main window, its message queue, the keyboard
// state table and the cursor, with the semantics of the Windows calls the
// engine was written against.
//
// A window belongs to a registered class whose procedure receives every
// message of the window. Input from the display (SDL) becomes the messages the
// Windows procedure would get (Messages.h): they are queued and reach the
// procedure through PeekMessage + TranslateMessage + DispatchMessage, as do
// messages posted with PostMessage. A few calls send their message to the
// procedure before they return: DestroyWindow (WM_KILLFOCUS when the window
// is active, then WM_DESTROY), the first ShowWindow (WM_SIZE, WM_MOVE) and
// ShowWindow with SW_MINIMIZE / SW_RESTORE on a window without a display.
//
// The keyboard state table follows the messages, not the keyboard: a key
// message from input changes the table when PeekMessage removes it, so the
// table read between two pumps matches the messages handled so far. Messages
// posted by the program never change it. Bit 7 of an entry is "down", bit 0
// the toggle that flips on every press (repeats do not flip it). VK_SHIFT,
// VK_CONTROL and VK_MENU are down while either of their sided keys is.
// When a window loses the focus every key still down is released with
// WM_KEYUP messages first, so no key stays stuck down while another program
// has the keyboard.
//
// Back ends: Display opens windows with SDL; Headless (the initial state, for
// a dedicated server) and Fake (for tests, see WindowFake.h) never touch SDL
// and need no display: their windows exist only as message targets with the
// geometry they were given, so posting WM_CLOSE to a server's window still
// runs its close path. Calls with a handle that is not a live window fail
// (false, 0 or null) and do nothing else.
//
// Everything here belongs to the main thread.
#pragma once

#include "platform/window/Messages.h"

#include <cstdint>

namespace win {

enum class EBackEnd
{
	Headless,  // no display: windows are message targets only
	Display,   // SDL windows and input
	Fake,      // no display, input injected by tests (WindowFake.h)
};

// Selects the back end and starts it; Display starts SDL's video and, when
// the display is a real one (not SDL's "dummy" or "offscreen" driver),
// installs SDL's message box as os::MessageBox's box. False (the layer then
// stays headless) when the display cannot be started; LastError tells why.
// Starting again first shuts the running back end down.
bool Startup(EBackEnd backEnd);
// Destroys every window (without messages), unregisters every class, empties
// the queue, clears the key tables, the cursor state, capture and clip, and
// returns to the headless state.
void Shutdown();
EBackEnd CurrentBackEnd();
// Why the last failed call failed ("" when none did).
const char* LastError();

using WindowProc = long (*)(void* hWnd, unsigned msg, uintptr_t wParam, intptr_t lParam);

struct SPoint
{
	int32_t x, y;
};
struct SRect
{
	int32_t left, top, right, bottom;
};

struct SMsg
{
	void*     hWnd;     // null for a message of the thread (WM_QUIT)
	unsigned  message;
	uintptr_t wParam;
	intptr_t  lParam;
	uint32_t  time;     // os::TickCount() when the message was queued
	SPoint    pt;       // cursor position in screen coordinates at that time
};

// --- Classes ---

constexpr unsigned CS_VREDRAW = 0x0001;
constexpr unsigned CS_HREDRAW = 0x0002;
constexpr unsigned CS_DBLCLKS = 0x0008;  // the second click of a pair is a WM_xBUTTONDBLCLK

enum class ECursor
{
	None,
	Arrow,
};

struct SWindowClass
{
	const char* Name;    // compared without regard to case
	WindowProc  Proc;
	unsigned    Style;   // CS_ bits
	ECursor     Cursor;  // set by DefWindowProc on WM_SETCURSOR
};
constexpr int kMaxClassNameChars = 255;

// False when the name is empty or too long, the procedure is null, or a class
// of that name exists.
bool RegisterClass(const SWindowClass& windowClass);
// False when no such class exists or one of its windows is still alive.
bool UnregisterClass(const char* name);

// --- Windows ---

enum class EWindowStyle
{
	Windowed,    // caption, system menu, sizing border and minimise box
	Fullscreen,  // no border, topmost, the display switched to the client size
};

// Creates a hidden window of a registered class. (x, y) is the outer top-left
// corner in screen coordinates, the client area is clientWidth x
// clientHeight. Null on failure (no class, size not positive, SDL refused).
void* CreateWindow(const char* className, const char* caption, EWindowStyle style, int x, int y,
                   int clientWidth, int clientHeight);
// Sends WM_KILLFOCUS (when active) and WM_DESTROY to the procedure, releases
// capture held by the window, drops its queued messages and closes it.
bool DestroyWindow(void* hWnd);
bool IsWindow(void* hWnd);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;
// Returns whether the window was visible before. The first showing sends
// WM_SIZE (SIZE_RESTORED, client size) and WM_MOVE (client origin).
bool ShowWindow(void* hWnd, int command);
// Nothing in the engine paints through the window: true for a live window.
bool UpdateWindow(void* hWnd);
bool SetWindowText(void* hWnd, const char* text);
constexpr int kMaxCaptionChars = 255;
// Copies the caption (at most size - 1 characters, terminated); returns its
// length, 0 for a dead window.
int GetWindowText(void* hWnd, char* out, int size);
bool IsIconic(void* hWnd);
bool IsWindowVisible(void* hWnd);

// (0, 0, client width, client height).
bool GetClientRect(void* hWnd, SRect& out);
// The outer rectangle, borders included, in screen coordinates.
bool GetWindowRect(void* hWnd, SRect& out);
bool ClientToScreen(void* hWnd, SPoint& point);
bool ScreenToClient(void* hWnd, SPoint& point);

// For the 3D device layer: windows created after UseOpenGL(true) are
// OpenGL windows (SDL_WINDOW_OPENGL; a display without OpenGL still gets a
// plain window). Off by default, so that a window whose device is the null
// device loads no OpenGL driver; the choice outlasts Startup and Shutdown.
// Set the OpenGL attributes that choose the pixel format before CreateWindow.
void UseOpenGL(bool openGL);
// The SDL_Window* of a Display window, null otherwise.
void* NativeHandle(void* hWnd);

// --- Messages ---

// Calls the window's procedure at once; 0 for a dead window.
long SendMessage(void* hWnd, unsigned msg, uintptr_t wParam, intptr_t lParam);
// The default handling: WM_CLOSE destroys the window, WM_SETCURSOR over the
// client area sets the class cursor (result 1), WM_MOUSEACTIVATE activates
// (MA_ACTIVATE); every other message gives 0.
long DefWindowProc(void* hWnd, unsigned msg, uintptr_t wParam, intptr_t lParam);

constexpr int kMaxQueuedMessages = 4096;
// Queues a message for a live window, or with a null window for the thread.
// False when the window is dead or the queue is full.
bool PostMessage(void* hWnd, unsigned msg, uintptr_t wParam, intptr_t lParam);
// WM_QUIT with the exit code is retrieved once no other message waits.
void PostQuitMessage(int exitCode);

constexpr unsigned PM_NOREMOVE = 0x0000;
constexpr unsigned PM_REMOVE = 0x0001;
// Takes the oldest waiting message: of any window and the thread when hWnd is
// null, else of that window only (WM_QUIT then stays waiting). With
// filterMin/filterMax not both 0 only messages in that range are taken
// (WM_QUIT always). Collects the display's input first when nothing else
// waits. Mouse input over a window that does not hold the capture sends it
// WM_SETCURSOR before the mouse message is returned. False when nothing waits.
bool PeekMessage(SMsg& msg, void* hWnd, unsigned filterMin, unsigned filterMax, unsigned remove);
// Adds the WM_CHAR of a key-down that has a control character (Backspace 8,
// Tab 9, Return 13, Escape 27, Control with a letter 1-26) as the next
// message; printable characters come from the display's text input. True
// when it added one.
bool TranslateMessage(const SMsg& msg);
// Calls the procedure of msg.hWnd; 0 for a thread message or a dead window.
long DispatchMessage(const SMsg& msg);

// --- Keyboard ---

constexpr int kKeyCount = 256;
// Copies the key state table (see the banner).
void GetKeyboardState(uint8_t out[kKeyCount]);
// 0x8000 when the key is down now, as the latest input says (not yet
// retrieved messages included); 0 otherwise or for a code outside 0-255.
int16_t GetAsyncKeyState(int virtualKey);

// --- Cursor ---

// Adds 1 (show) or -1 to the display count and returns it; the cursor is
// displayed while the count is >= 0 and its shape is not ECursor::None. The
// count starts at 0.
int ShowCursor(bool show);
// Sets the shape and returns the previous one.
ECursor SetCursor(ECursor cursor);
ECursor GetCursor();
// Mouse input goes to this window even outside it; returns the previous
// holder. Null (and nothing changes) for a dead window.
void* SetCapture(void* hWnd);
bool ReleaseCapture();
void* GetCapture();
// Keeps the cursor inside a rectangle in screen coordinates; null frees it.
bool ClipCursor(const SRect* rect);
// False when the cursor is free.
bool GetClipCursor(SRect& out);
// The cursor in screen coordinates, where the latest mouse input or
// SetCursorPos left it.
bool GetCursorPos(SPoint& out);
// Moves the cursor, kept inside the clip rectangle while one is set. No
// mouse message is queued for the move itself.
bool SetCursorPos(int x, int y);

}  // namespace win
