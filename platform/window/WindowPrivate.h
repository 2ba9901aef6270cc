// The window layer's inside: the windows as the core keeps them, the back-end
// interface and the input entry points through which a back end (SDL or the
// fake) turns what the user did into queued messages.
#pragma once

#include "platform/window/Window.h"

namespace win::detail {

constexpr int kMaxWindows = 16;
constexpr int kMaxClasses = 16;
// The display's input stops being collected while fewer slots are free, so
// that the program's own messages still fit.
constexpr int kInputReserve = 64;

struct SWindow
{
	bool Used = false;
	uint16_t Generation = 0;
	void* Handle = nullptr;
	int ClassIndex = -1;
	EWindowStyle Style = EWindowStyle::Windowed;
	char Caption[kMaxCaptionChars + 1] = {};
	// Geometry: outer top-left corner in screen coordinates, client size and
	// border widths. The SDL back end refreshes it from the display.
	int X = 0, Y = 0;
	int Width = 0, Height = 0;
	int BorderLeft = 0, BorderTop = 0, BorderRight = 0, BorderBottom = 0;
	bool Visible = false;
	bool EverShown = false;
	bool Iconic = false;
	bool Active = false;      // holds the keyboard focus
	bool Destroying = false;
	void* Native = nullptr;   // SDL_Window*
	uint32_t NativeId = 0;    // SDL's window id
};

class IBackEnd
{
public:
	virtual ~IBackEnd() = default;
	virtual bool Start() = 0;
	virtual void Stop() = 0;
	virtual bool CreateNative(SWindow& window) = 0;
	virtual void DestroyNative(SWindow& window) = 0;
	// Carries out a ShowWindow command (the core has set Visible).
	virtual void Show(SWindow& window, int command) = 0;
	// Called once, after the first showing's WM_SIZE and WM_MOVE.
	virtual void AfterFirstShow(SWindow& window) = 0;
	virtual void SetCaption(SWindow& window) = 0;
	// Brings Iconic and the geometry up to date.
	virtual void Refresh(SWindow& window) = 0;
	// Collects waiting input into the queue.
	virtual void Pump() = 0;
	virtual void ApplyCursor(bool displayed) = 0;
	virtual void ApplyCapture(SWindow* window) = 0;
	virtual void ApplyClip(const SRect* screenRect) = 0;
	// Puts the display's cursor at a point in screen coordinates.
	virtual void WarpCursor(const SPoint& screen) = 0;
};

// The back ends.
IBackEnd& NullBackEnd(bool fake);
IBackEnd& SdlBackEnd();

// Sets the text LastError returns.
void SetError(const char* text);

SWindow* FindWindow(void* hWnd);
SWindow* FindNativeWindow(uint32_t nativeId);
// The window input without a window of its own goes to: the active window,
// else the first live one; null when there is none.
SWindow* InputWindow();
// The first live window (parent of message boxes).
SWindow* FirstWindow();
// The window in a slot (0 .. kMaxWindows - 1), null when the slot is free.
SWindow* WindowSlot(int index);
// Free queue slots.
int QueueSpace();
int CursorShowCount();
bool OpenGLWanted();

// --- Input entry points: each queues the messages Windows would post ---

void InputKey(SWindow* window, uint8_t virtualKey, bool extended, bool down);
void InputText(SWindow* window, const char* utf8);
enum EButton
{
	BUTTON_LEFT,
	BUTTON_RIGHT,
	BUTTON_MIDDLE,
};
void InputMouseMove(SWindow* window, int x, int y);
void InputMouseButton(SWindow* window, EButton button, bool down, int clicks, int x, int y);
// delta in WHEEL_DELTA units, positive away from the user.
void InputWheel(SWindow* window, int delta);
void InputMoved(SWindow* window);
void InputSized(SWindow* window, unsigned kind);
void InputFocus(SWindow* window, bool gained);
void InputClose(SWindow* window);

}  // namespace win::detail
