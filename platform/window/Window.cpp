// The core of the window layer: classes, windows, the message queue, the key
// tables and the cursor state. The back ends only carry out what the core
// decides and feed input through the Input... entry points.
#include "platform/window/Window.h"

#include "platform/os/Os.h"
#include "platform/window/KeyMap.h"
#include "platform/window/WindowPrivate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace win {

using namespace detail;

namespace {

// A registered class. Windows refer to it by its index in Classes (ClassIndex). Name has room for
// kMaxClassNameChars characters and the terminator.
struct SClass
{
	bool Used = false;
	char Name[kMaxClassNameChars + 1] = {};
	WindowProc Proc = nullptr;
	unsigned Style = 0;
	ECursor Cursor = ECursor::Arrow;
};

// What removing a queued message does to the key table.
enum EInput : uint8_t
{
	INPUT_NONE,
	INPUT_KEY_DOWN,
	INPUT_KEY_UP,
	INPUT_MOUSE,  // a mouse message without a button change
};

// Input and Key let PeekMessage replay the input into Sync when the message is removed. Sync
// therefore reflects only input whose messages have been taken.
struct SQueued
{
	SMsg Msg;
	EInput Input;
	uint8_t Key;  // the sided virtual-key code (or mouse button) of a key input
};

// A ring of queued messages; taking one from the middle (a filtered peek)
// closes the gap.
class CQueue
{
public:
	int Count() const { return m_Count; }
	// Index i counts from the oldest message; the modulo wraps past the end of the array.
	SQueued& At(int i) { return m_Items[(m_Head + i) % kMaxQueuedMessages]; }
	bool PushBack(const SQueued& item)
	{
		if (m_Count == kMaxQueuedMessages)
			return false;
		m_Items[(m_Head + m_Count) % kMaxQueuedMessages] = item;
		++m_Count;
		return true;
	}
	bool PushFront(const SQueued& item)
	{
		if (m_Count == kMaxQueuedMessages)
			return false;
		// Moves the head back one slot with wraparound: from head 0 with capacity N it becomes N -
		// 1.
		m_Head = (m_Head + kMaxQueuedMessages - 1) % kMaxQueuedMessages;
		m_Items[m_Head] = item;
		++m_Count;
		return true;
	}
	void RemoveAt(int index)
	{
		// Shifts every later message down one place, so order is kept and the freed slot ends up
		// at the tail.
		for (int i = index; i + 1 < m_Count; ++i)
			At(i) = At(i + 1);
		--m_Count;
	}
	void Clear() { m_Head = m_Count = 0; }

private:
	std::array<SQueued, kMaxQueuedMessages> m_Items{};
	int m_Head = 0;
	int m_Count = 0;
};

// All the state of the window layer; State() creates the one instance on first use.
struct SState
{
	EBackEnd Kind = EBackEnd::Headless;
	IBackEnd* BackEnd = nullptr;
	std::array<SClass, kMaxClasses> Classes{};
	std::array<SWindow, kMaxWindows> Windows{};
	CQueue Queue;
	bool QuitPosted = false;
	int QuitCode = 0;
	// Key tables: Sync follows the removed messages, Async the latest input.
	uint8_t Sync[kKeyCount] = {};
	uint8_t Async[kKeyCount] = {};
	// Cursor display counter; the cursor is shown while it is 0 or more.
	int ShowCount = 0;
	ECursor Cursor = ECursor::Arrow;
	// Handle of the capturing window, or null.
	void* Capture = nullptr;
	bool Clipped = false;
	SRect Clip = {};
	SPoint CursorPos = {};
	bool OpenGL = false;
	char Error[256] = {};
};

SState& State()
{
	static SState state;
	return state;
}

IBackEnd& BackEnd()
{
	SState& s = State();
	// Before Startup, and whenever no back end is set, calls go to NullBackEnd(false).
	if (!s.BackEnd)
		s.BackEnd = &NullBackEnd(false);
	return *s.BackEnd;
}

// Bits of a key table entry: kDown while the key is held, kToggle flipped by each press.
constexpr uint8_t kDown = 0x80;
constexpr uint8_t kToggle = 0x01;

bool IsDown(const uint8_t* table, unsigned key) { return (table[key & 0xFF] & kDown) != 0; }

// A press flips the toggle; a generic modifier is down while either side is.
void ApplyKey(uint8_t* table, uint8_t key, bool down)
{
	// Only a change from up to down flips the toggle, so repeated downs from a held key leave it
	// as it is.
	auto press = [table](uint8_t k, bool isDown) {
		if (isDown) {
			if (!(table[k] & kDown))
				table[k] ^= kToggle;
			table[k] |= kDown;
		} else {
			table[k] &= static_cast<uint8_t>(~kDown);
		}
	};
	press(key, down);
	// The generic entry is recomputed from both sides, where left + 1 is the right-hand code
	// (VK_LSHIFT 0xA0, VK_RSHIFT 0xA1). With both Shifts held, releasing the left one keeps
	// VK_SHIFT down.
	if (const uint8_t generic = GenericKey(key)) {
		const uint8_t left = generic == VK_SHIFT ? VK_LSHIFT : generic == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
		press(generic, IsDown(table, left) || IsDown(table, left + 1));
	}
}

constexpr uint8_t ButtonKey(EButton button)
{
	return button == BUTTON_LEFT ? VK_LBUTTON : button == BUTTON_RIGHT ? VK_RBUTTON : VK_MBUTTON;
}

// Reads Async, the state as of the latest input, not as of the message being handled.
unsigned MouseKeyFlags()
{
	const uint8_t* a = State().Async;
	return (IsDown(a, VK_LBUTTON) ? MK_LBUTTON : 0) | (IsDown(a, VK_RBUTTON) ? MK_RBUTTON : 0) |
	       (IsDown(a, VK_MBUTTON) ? MK_MBUTTON : 0) | (IsDown(a, VK_SHIFT) ? MK_SHIFT : 0) |
	       (IsDown(a, VK_CONTROL) ? MK_CONTROL : 0);
}

SPoint ClientOrigin(const SWindow& w)
{
	return {w.X + w.BorderLeft, w.Y + w.BorderTop};
}

bool Queue(SWindow* window, unsigned message, uintptr_t wParam, intptr_t lParam, EInput input = INPUT_NONE,
           uint8_t key = 0)
{
	SState& s = State();
	// Each message is stamped with the current tick count and the last known cursor position. A
	// null window gives a message with a null hWnd.
	SQueued item{{window ? window->Handle : nullptr, message, wParam, lParam, os::TickCount(), s.CursorPos}, input,
	             key};
	// A full queue drops the message and records an error; the queue does not grow.
	if (!s.Queue.PushBack(item)) {
		SetError("the message queue is full");
		return false;
	}
	return true;
}

SClass* FindClass(const char* name)
{
	if (!name)
		return nullptr;
	// Names compare case-insensitively, so RegisterClass refuses a name that differs only in case.
	for (SClass& c : State().Classes)
		if (c.Used && os::StrICmp(c.Name, name) == 0)
			return &c;
	return nullptr;
}

void CopyText(char* out, size_t capacity, const char* text)
{
	// capacity counts the terminator: at most capacity - 1 bytes are copied, so a 10-byte buffer
	// keeps 9 characters. A null text gives the empty string.
	size_t n = text ? strnlen(text, capacity - 1) : 0;
	if (n)
		memcpy(out, text, n);
	out[n] = '\0';
}

WindowProc ProcOf(const SWindow& w)
{
	// ClassIndex stays valid while the window exists, because UnregisterClass refuses a class that
	// still has windows.
	const SClass& c = State().Classes[static_cast<size_t>(w.ClassIndex)];
	return c.Proc;
}

void ApplyCursor()
{
	SState& s = State();
	BackEnd().ApplyCursor(s.ShowCount >= 0 && s.Cursor != ECursor::None);
}

void ResetState(SState& s)
{
	for (SWindow& w : s.Windows) {
		// Native windows are destroyed before their slots are cleared. The generation goes up, so
		// old handles no longer match in FindWindow.
		if (w.Used && s.BackEnd)
			s.BackEnd->DestroyNative(w);
		const uint16_t generation = w.Generation;
		w = SWindow{};
		w.Generation = static_cast<uint16_t>(generation + 1);
	}
	for (SClass& c : s.Classes)
		c = SClass{};
	s.Queue.Clear();
	s.QuitPosted = false;
	s.QuitCode = 0;
	memset(s.Sync, 0, sizeof s.Sync);
	memset(s.Async, 0, sizeof s.Async);
	s.ShowCount = 0;
	s.Cursor = ECursor::Arrow;
	s.Capture = nullptr;
	s.Clipped = false;
	s.Clip = {};
	// Kind, BackEnd, OpenGL and Error are not touched here; Shutdown resets the first two.
	s.CursorPos = {};
}

}  // namespace

// --- Shared with the back ends ---

namespace detail {

// Texts longer than the 256-byte buffer are cut to fit.
void SetError(const char* text) { CopyText(State().Error, sizeof State().Error, text); }

SWindow* FindWindow(void* hWnd)
{
	if (!hWnd)
		return nullptr;
	const auto value = reinterpret_cast<uintptr_t>(hWnd);
	// A handle is (generation << 16) | (slot + 1). For slot 2 in generation 5 that is 0x50003: the
	// low word 3 gives slot 2, and comparing the whole handle rejects a stale 0x40003. A low word
	// of 0 wraps to a huge slot and fails the range check.
	const uintptr_t slot = (value & 0xFFFF) - 1;
	if (slot >= static_cast<uintptr_t>(kMaxWindows))
		return nullptr;
	SWindow& w = State().Windows[slot];
	return w.Used && w.Handle == hWnd ? &w : nullptr;
}

SWindow* FindNativeWindow(uint32_t nativeId)
{
	for (SWindow& w : State().Windows)
		if (w.Used && w.Native && w.NativeId == nativeId)
			return &w;
	return nullptr;
}

SWindow* FirstWindow()
{
	for (SWindow& w : State().Windows)
		if (w.Used)
			return &w;
	return nullptr;
}

SWindow* WindowSlot(int index)
{
	if (index < 0 || index >= kMaxWindows)
		return nullptr;
	SWindow& w = State().Windows[static_cast<size_t>(index)];
	return w.Used ? &w : nullptr;
}

// Returns the active window, or else the first window in slot order, or null when there are no
// windows.
SWindow* InputWindow()
{
	for (SWindow& w : State().Windows)
		if (w.Used && w.Active)
			return &w;
	return FirstWindow();
}

int QueueSpace() { return kMaxQueuedMessages - State().Queue.Count(); }
int CursorShowCount() { return State().ShowCount; }
bool OpenGLWanted() { return State().OpenGL; }

void InputKey(SWindow* window, uint8_t key, bool extended, bool down)
{
	SState& s = State();
	// Code 0 is a key with no virtual-key code, and nothing is queued for it.
	if (!window || key == 0)
		return;
	const bool wasDown = IsDown(s.Async, key);
	if (!down && !wasDown)
		return;  // a release of a key that is not down (already released at a focus change)
	const uint8_t generic = GenericKey(key);
	// Alt and Control are read before ApplyKey, and the key itself counts when it is pressed.
	// Pressing left Alt alone gives generic VK_MENU, alt true and control false, so the message is
	// WM_SYSKEYDOWN with wParam VK_MENU and lParam 1 | KF_ALTDOWN. Its release still sees VK_MENU
	// down and becomes WM_SYSKEYUP.
	const bool alt = IsDown(s.Async, VK_MENU) || (down && generic == VK_MENU);
	const bool control = IsDown(s.Async, VK_CONTROL) || (down && generic == VK_CONTROL);
	ApplyKey(s.Async, key, down);
	// Alt makes a system key unless Control is held too (AltGr types characters).
	const bool system = (alt && !control) || key == VK_F10;
	const unsigned message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
	int64_t lParam = 1;
	if (extended)
		lParam |= KF_EXTENDED;
	if (alt)
		lParam |= KF_ALTDOWN;
	// A down while the key is already down sets the previous-state bit, which marks an
	// auto-repeat.
	if (wasDown)
		lParam |= KF_REPEAT;
	if (!down)
		lParam |= KF_UP;
	// Sided modifiers are sent as their generic code in wParam. The sided code travels with the
	// queued item, so Sync gets the sided entry as well.
	Queue(window, message, generic ? generic : key, static_cast<intptr_t>(lParam),
	      down ? INPUT_KEY_DOWN : INPUT_KEY_UP, key);
}

void InputText(SWindow* window, const char* utf8)
{
	SState& s = State();
	if (!window || !utf8)
		return;
	// Alt-without-Control is decided once for the whole text, from Async. Each code point that
	// narrows to a character queues its own message with repeat count 1, and unmappable ones
	// arrive as '?'.
	const bool system = IsDown(s.Async, VK_MENU) && !IsDown(s.Async, VK_CONTROL);
	uint32_t codePoint = 0;
	while (NextCodePoint(utf8, codePoint))
		if (const uint8_t c = CharFromCodePoint(codePoint))
			Queue(window, system ? WM_SYSCHAR : WM_CHAR, c, 1);
}

void InputMouseMove(SWindow* window, int x, int y)
{
	SState& s = State();
	if (!window)
		return;
	const SPoint origin = ClientOrigin(*window);
	// CursorPos is in screen coordinates: the window's client origin plus the client position from
	// the event.
	s.CursorPos = {origin.x + x, origin.y + y};
	const intptr_t lParam = static_cast<intptr_t>(MAKELPARAM(x, y));
	// Windows keeps only the latest of a run of moves.
	if (const int n = s.Queue.Count()) {
		SQueued& last = s.Queue.At(n - 1);
		// Only the newest queued message is checked. It is merged into only if input queued it for
		// the same window; a posted WM_MOUSEMOVE has INPUT_NONE and is never merged into.
		if (last.Msg.message == WM_MOUSEMOVE && last.Input == INPUT_MOUSE && last.Msg.hWnd == window->Handle) {
			last.Msg.lParam = lParam;
			last.Msg.wParam = MouseKeyFlags();
			last.Msg.pt = s.CursorPos;
			last.Msg.time = os::TickCount();
			return;
		}
	}
	Queue(window, WM_MOUSEMOVE, MouseKeyFlags(), lParam, INPUT_MOUSE);
}

void InputMouseButton(SWindow* window, EButton button, bool down, int clicks, int x, int y)
{
	SState& s = State();
	if (!window)
		return;
	const SPoint origin = ClientOrigin(*window);
	s.CursorPos = {origin.x + x, origin.y + y};
	static constexpr unsigned kMessages[3][3] = {
		{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
		{WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK},
		{WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK},
	};
	// Without CS_DBLCLKS in the class style, every press is a plain down message.
	const bool doubleClicks = (s.Classes[static_cast<size_t>(window->ClassIndex)].Style & CS_DBLCLKS) != 0;
	// The second click of each pair is the double click.
	const bool doubleClick = down && doubleClicks && clicks >= 2 && clicks % 2 == 0;
	const uint8_t key = ButtonKey(button);
	// Applied before MouseKeyFlags, so wParam of a down message already includes its button and
	// wParam of an up message no longer does.
	ApplyKey(s.Async, key, down);
	// Rows are left, right and middle, indexed by button, and column 2 is the double click. With
	// CS_DBLCLKS, click counts 2 and 4 give WM_LBUTTONDBLCLK and count 3 gives WM_LBUTTONDOWN.
	// Releases are always up messages.
	const unsigned message = kMessages[button][doubleClick ? 2 : down ? 0 : 1];
	Queue(window, message, MouseKeyFlags(), static_cast<intptr_t>(MAKELPARAM(x, y)),
	      down ? INPUT_KEY_DOWN : INPUT_KEY_UP, key);
}

void InputWheel(SWindow* window, int delta)
{
	SState& s = State();
	if (!window || delta == 0)
		return;
	// The flags go in the low word and the delta in the high word. A delta of -120 is stored as
	// 0xFF88, which GET_WHEEL_DELTA_WPARAM reads back as -120. lParam is the screen position from
	// the last mouse event.
	Queue(window, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(MouseKeyFlags()), delta),
	      static_cast<intptr_t>(MAKELPARAM(s.CursorPos.x, s.CursorPos.y)), INPUT_MOUSE);
}

void InputMoved(SWindow* window)
{
	if (!window)
		return;
	const SPoint origin = ClientOrigin(*window);
	// lParam carries the screen position of the client area, not of the frame.
	Queue(window, WM_MOVE, 0, static_cast<intptr_t>(MAKELPARAM(origin.x, origin.y)));
}

void InputSized(SWindow* window, unsigned kind)
{
	if (!window)
		return;
	// A minimised window reports a size of 0 by 0.
	const intptr_t lParam =
	    kind == SIZE_MINIMIZED ? 0 : static_cast<intptr_t>(MAKELPARAM(window->Width, window->Height));
	Queue(window, WM_SIZE, kind, lParam);
}

void InputFocus(SWindow* window, bool gained)
{
	SState& s = State();
	// Nothing is sent when the state does not change. This also ends the recursion below, since
	// the other windows are only ever deactivated there.
	if (!window || window->Active == gained)
		return;
	if (gained) {
		// One window holds the focus.
		for (SWindow& other : s.Windows)
			if (other.Used && other.Active && &other != window)
				InputFocus(&other, false);
	} else {
		// Keys held while the focus leaves would stay down: release them.
		for (int key = 1; key < kKeyCount; ++key) {
			const auto k = static_cast<uint8_t>(key);
			if (k == VK_SHIFT || k == VK_CONTROL || k == VK_MENU)
				continue;  // released with their sided keys
			if (!IsDown(s.Async, k))
				continue;
			// Buttons are released here rather than through InputMouseButton, which needs a
			// position; their up messages carry lParam 0.
			if (k == VK_LBUTTON || k == VK_RBUTTON || k == VK_MBUTTON) {
				ApplyKey(s.Async, k, false);
				Queue(window, k == VK_LBUTTON ? WM_LBUTTONUP : k == VK_RBUTTON ? WM_RBUTTONUP : WM_MBUTTONUP,
				      MouseKeyFlags(), 0, INPUT_KEY_UP, k);
			} else {
				// InputKey releases the generic modifier together with its sided key and queues a
				// key-up message for each key it releases.
				InputKey(window, k, false, false);
			}
		}
	}
	// Messages are queued in this order: releases of held keys, then WM_ACTIVATE, then WM_SETFOCUS
	// or WM_KILLFOCUS. When the focus is gained, the other windows' deactivation messages come
	// first.
	window->Active = gained;
	// The high word is 1 when the window is minimised.
	const uintptr_t wParam = MAKEWPARAM(static_cast<int>(gained ? WA_ACTIVE : WA_INACTIVE), window->Iconic ? 1 : 0);
	Queue(window, WM_ACTIVATE, wParam, 0);
	Queue(window, gained ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
}

void InputClose(SWindow* window)
{
	if (window)
		Queue(window, WM_CLOSE, 0, 0);
}

}  // namespace detail

// --- Start and stop ---

bool Startup(EBackEnd backEnd)
{
	SState& s = State();
	// Shutdown first resets all state and puts the null back end in place, and that back end stays
	// if Start fails.
	Shutdown();
	IBackEnd& wanted = backEnd == EBackEnd::Display ? SdlBackEnd() : NullBackEnd(backEnd == EBackEnd::Fake);
	if (!wanted.Start())
		return false;  // stays headless; the back end has set the error
	s.BackEnd = &wanted;
	s.Kind = backEnd;
	// A successful start clears any earlier error.
	s.Error[0] = '\0';
	return true;
}

void Shutdown()
{
	SState& s = State();
	// Windows are destroyed while the old back end is still running; Stop comes after.
	ResetState(s);
	if (s.BackEnd)
		s.BackEnd->Stop();
	s.BackEnd = &NullBackEnd(false);
	s.Kind = EBackEnd::Headless;
}

EBackEnd CurrentBackEnd() { return State().Kind; }
const char* LastError() { return State().Error; }

// --- Classes ---

bool RegisterClass(const SWindowClass& windowClass)
{
	SState& s = State();
	// The name must be non-empty and at most kMaxClassNameChars long, and a procedure must be
	// given.
	if (!windowClass.Name || !*windowClass.Name || strlen(windowClass.Name) > kMaxClassNameChars ||
	    !windowClass.Proc) {
		SetError("RegisterClass: bad name or no procedure");
		return false;
	}
	if (FindClass(windowClass.Name)) {
		SetError("RegisterClass: the class exists");
		return false;
	}
	for (SClass& c : s.Classes) {
		if (c.Used)
			continue;
		c.Used = true;
		CopyText(c.Name, sizeof c.Name, windowClass.Name);
		c.Proc = windowClass.Proc;
		c.Style = windowClass.Style;
		c.Cursor = windowClass.Cursor;
		return true;
	}
	SetError("RegisterClass: too many classes");
	return false;
}

bool UnregisterClass(const char* name)
{
	SState& s = State();
	SClass* c = FindClass(name);
	// An unknown class returns false without setting an error.
	if (!c)
		return false;
	const int index = static_cast<int>(c - s.Classes.data());
	for (const SWindow& w : s.Windows)
		if (w.Used && w.ClassIndex == index) {
			SetError("UnregisterClass: a window of the class exists");
			return false;
		}
	*c = SClass{};
	return true;
}

// --- Windows ---

void* CreateWindow(const char* className, const char* caption, EWindowStyle style, int x, int y, int clientWidth,
                   int clientHeight)
{
	SState& s = State();
	SClass* c = FindClass(className);
	if (!c || clientWidth <= 0 || clientHeight <= 0) {
		SetError("CreateWindow: no such class or a size that is not positive");
		return nullptr;
	}
	for (size_t slot = 0; slot < s.Windows.size(); ++slot) {
		SWindow& w = s.Windows[slot];
		if (w.Used)
			continue;
		// A slot that has never been used has generation 0 and takes 1.
		const uint16_t generation = static_cast<uint16_t>(w.Generation == 0 ? 1 : w.Generation);
		w = SWindow{};
		w.Generation = generation;
		// slot + 1 keeps the low word non-zero, so slot 0 of any generation still gives a non-null
		// handle.
		w.Handle = reinterpret_cast<void*>((static_cast<uintptr_t>(generation) << 16) | (slot + 1));
		w.ClassIndex = static_cast<int>(c - s.Classes.data());
		w.Style = style;
		CopyText(w.Caption, sizeof w.Caption, caption);
		w.X = x;
		w.Y = y;
		w.Width = clientWidth;
		w.Height = clientHeight;
		// Used is set only after the native window exists, so a failed creation leaves the slot
		// free. Its generation is still bumped, and the back end has recorded the error.
		if (!BackEnd().CreateNative(w)) {
			w = SWindow{};
			w.Generation = static_cast<uint16_t>(generation + 1);
			return nullptr;
		}
		w.Used = true;
		return w.Handle;
	}
	SetError("CreateWindow: too many windows");
	return nullptr;
}

bool DestroyWindow(void* hWnd)
{
	SState& s = State();
	SWindow* w = FindWindow(hWnd);
	// Destroying guards against re-entry, for example a WM_DESTROY handler or DefWindowProc's
	// WM_CLOSE handling calling back in.
	if (!w || w->Destroying)
		return false;
	w->Destroying = true;
	if (w->Active) {
		w->Active = false;
		SendMessage(hWnd, WM_KILLFOCUS, 0, 0);
	}
	// WM_DESTROY is sent while the handle still resolves, so the procedure can still use the
	// window.
	SendMessage(hWnd, WM_DESTROY, 0, 0);
	if (s.Capture == hWnd) {
		s.Capture = nullptr;
		BackEnd().ApplyCapture(nullptr);
	}
	// Walks backwards so the shifting in RemoveAt does not skip the next match.
	for (int i = s.Queue.Count() - 1; i >= 0; --i)
		if (s.Queue.At(i).Msg.hWnd == hWnd)
			s.Queue.RemoveAt(i);
	BackEnd().DestroyNative(*w);
	const uint16_t generation = w->Generation;
	*w = SWindow{};
	// Generation 0 is skipped on wraparound, matching CreateWindow's use of 1 for a fresh slot.
	w->Generation = static_cast<uint16_t>(generation + 1 == 0 ? 1 : generation + 1);
	return true;
}

bool IsWindow(void* hWnd) { return FindWindow(hWnd) != nullptr; }

bool ShowWindow(void* hWnd, int command)
{
	SWindow* w = FindWindow(hWnd);
	if (!w)
		return false;
	const bool wasVisible = w->Visible;
	w->Visible = command != SW_HIDE;
	BackEnd().Show(*w, command);
	// The first show sends WM_SIZE and WM_MOVE synchronously with the refreshed geometry. The
	// return value is the visibility before the call.
	if (w->Visible && !w->EverShown) {
		w->EverShown = true;
		BackEnd().Refresh(*w);
		const SPoint origin = ClientOrigin(*w);
		SendMessage(hWnd, WM_SIZE, w->Iconic ? SIZE_MINIMIZED : SIZE_RESTORED,
		            w->Iconic ? 0 : static_cast<intptr_t>(MAKELPARAM(w->Width, w->Height)));
		SendMessage(hWnd, WM_MOVE, 0, static_cast<intptr_t>(MAKELPARAM(origin.x, origin.y)));
		// Looked up again because the procedure may have destroyed the window during those sends.
		if (SWindow* still = FindWindow(hWnd))
			BackEnd().AfterFirstShow(*still);
	}
	return wasVisible;
}

bool UpdateWindow(void* hWnd) { return FindWindow(hWnd) != nullptr; }

bool SetWindowText(void* hWnd, const char* text)
{
	SWindow* w = FindWindow(hWnd);
	if (!w)
		return false;
	CopyText(w->Caption, sizeof w->Caption, text);
	BackEnd().SetCaption(*w);
	return true;
}

int GetWindowText(void* hWnd, char* out, int size)
{
	SWindow* w = FindWindow(hWnd);
	// An unknown window gives an empty caption. The result is the length copied, at most size - 1.
	if (!out || size <= 0)
		return 0;
	CopyText(out, static_cast<size_t>(size), w ? w->Caption : "");
	return static_cast<int>(strlen(out));
}

bool IsIconic(void* hWnd)
{
	SWindow* w = FindWindow(hWnd);
	if (!w)
		return false;
	BackEnd().Refresh(*w);
	return w->Iconic;
}

bool IsWindowVisible(void* hWnd)
{
	SWindow* w = FindWindow(hWnd);
	return w && w->Visible;
}

bool GetClientRect(void* hWnd, SRect& out)
{
	SWindow* w = FindWindow(hWnd);
	if (!w)
		return false;
	BackEnd().Refresh(*w);
	out = {0, 0, w->Width, w->Height};
	return true;
}

bool GetWindowRect(void* hWnd, SRect& out)
{
	SWindow* w = FindWindow(hWnd);
	if (!w)
		return false;
	BackEnd().Refresh(*w);
	// The outer rectangle in screen coordinates: with X 100, borders of 8 on each side and width
	// 640, left is 100 and right is 756.
	out = {w->X, w->Y, w->X + w->BorderLeft + w->Width + w->BorderRight,
	       w->Y + w->BorderTop + w->Height + w->BorderBottom};
	return true;
}

bool ClientToScreen(void* hWnd, SPoint& point)
{
	SWindow* w = FindWindow(hWnd);
	if (!w)
		return false;
	BackEnd().Refresh(*w);
	const SPoint origin = ClientOrigin(*w);
	point.x += origin.x;
	point.y += origin.y;
	return true;
}

bool ScreenToClient(void* hWnd, SPoint& point)
{
	SWindow* w = FindWindow(hWnd);
	if (!w)
		return false;
	BackEnd().Refresh(*w);
	const SPoint origin = ClientOrigin(*w);
	point.x -= origin.x;
	point.y -= origin.y;
	return true;
}

void UseOpenGL(bool openGL) { State().OpenGL = openGL; }

void* NativeHandle(void* hWnd)
{
	SWindow* w = FindWindow(hWnd);
	return w ? w->Native : nullptr;
}

// --- Messages ---

long SendMessage(void* hWnd, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
	SWindow* w = FindWindow(hWnd);
	if (!w)
		return 0;
	// Calls the class procedure directly and does not use the queue; an unknown handle returns 0.
	return ProcOf(*w)(hWnd, msg, wParam, lParam);
}

long DefWindowProc(void* hWnd, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
	(void)wParam;
	SWindow* w = FindWindow(hWnd);
	if (!w)
		return 0;
	switch (msg) {
	case WM_CLOSE:
		DestroyWindow(hWnd);
		return 0;
	case WM_SETCURSOR:
		// Only a client-area hit sets the class cursor and returns 1; other hit codes return 0.
		if (LOWORD(static_cast<uint64_t>(lParam)) == HTCLIENT) {
			SetCursor(State().Classes[static_cast<size_t>(w->ClassIndex)].Cursor);
			return 1;
		}
		return 0;
	case WM_MOUSEACTIVATE:
		return MA_ACTIVATE;
	default:
		return 0;
	}
}

bool PostMessage(void* hWnd, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
	SWindow* w = nullptr;
	// A null handle is allowed and queues a message for no window. PeekMessage returns such a
	// message only when it is called with a null hWnd.
	if (hWnd && !(w = FindWindow(hWnd))) {
		SetError("PostMessage: no such window");
		return false;
	}
	return Queue(w, msg, wParam, lParam);
}

void PostQuitMessage(int exitCode)
{
	SState& s = State();
	// WM_QUIT is not queued. The flag is reported once nothing eligible is left in the queue, and
	// a second call replaces the exit code.
	s.QuitPosted = true;
	s.QuitCode = exitCode;
}

bool PeekMessage(SMsg& msg, void* hWnd, unsigned filterMin, unsigned filterMax, unsigned remove)
{
	SState& s = State();
	// A 0, 0 filter takes every message. WM_QUIT passes any range filter but not a window filter.
	const bool allMessages = filterMin == 0 && filterMax == 0;
	auto eligible = [&](const SQueued& q) {
		if (hWnd && q.Msg.hWnd != hWnd)
			return false;
		return allMessages || q.Msg.message == WM_QUIT ||
		       (q.Msg.message >= filterMin && q.Msg.message <= filterMax);
	};
	auto find = [&]() {
		for (int i = 0; i < s.Queue.Count(); ++i)
			if (eligible(s.Queue.At(i)))
				return i;
		return -1;
	};
	int index = find();
	if (index < 0) {
		// The back end is pumped only when nothing queued qualifies.
		BackEnd().Pump();
		index = find();
	}
	if (index < 0) {
		// A window filter never yields the quit message, since that message belongs to no window.
		if (!s.QuitPosted || hWnd)
			return false;
		msg = {nullptr, WM_QUIT, static_cast<uintptr_t>(s.QuitCode), 0, os::TickCount(), s.CursorPos};
		if (remove & PM_REMOVE)
			s.QuitPosted = false;
		return true;
	}
	// Copied before RemoveAt, which overwrites the slot.
	const SQueued item = s.Queue.At(index);
	msg = item.Msg;
	if (!(remove & PM_REMOVE))
		return true;
	s.Queue.RemoveAt(index);
	// Sync follows input only as its messages are removed, so GetKeyboardState matches the message
	// being handled.
	if (item.Input == INPUT_KEY_DOWN || item.Input == INPUT_KEY_UP)
		ApplyKey(s.Sync, item.Key, item.Input == INPUT_KEY_DOWN);
	// Mouse input tells the window below the cursor to set its shape, unless
	// a window holds the capture.
	const bool mouse = msg.message >= WM_MOUSEMOVE && msg.message <= WM_MOUSEWHEEL;
	// Posted messages (INPUT_NONE) and windows that no longer exist are left out. lParam holds
	// HTCLIENT, with the mouse message in the high word.
	if (mouse && item.Input != INPUT_NONE && !s.Capture && FindWindow(msg.hWnd))
		SendMessage(msg.hWnd, WM_SETCURSOR, reinterpret_cast<uintptr_t>(msg.hWnd),
		            static_cast<intptr_t>(MAKELPARAM(static_cast<int>(HTCLIENT), static_cast<int>(msg.message))));
	return true;
}

bool TranslateMessage(const SMsg& msg)
{
	SState& s = State();
	// Only WM_KEYDOWN is translated, so Alt combinations make no characters here. Printable text
	// arrives from InputText as WM_CHAR.
	if (msg.message != WM_KEYDOWN)
		return false;
	uint8_t c = 0;
	switch (msg.wParam) {
	case VK_BACK: c = 8; break;
	case VK_TAB: c = 9; break;
	case VK_RETURN: c = 13; break;
	case VK_ESCAPE: c = 27; break;
	default:
		// Control with a letter and without Alt gives control codes 1 to 26, so Ctrl+C gives 3.
		// Sync is read because the key-down message has just been removed.
		if (msg.wParam >= 'A' && msg.wParam <= 'Z' && IsDown(s.Sync, VK_CONTROL) && !IsDown(s.Sync, VK_MENU))
			c = static_cast<uint8_t>(msg.wParam - 'A' + 1);
		break;
	}
	if (!c)
		return false;
	// Pushed to the front so the character is the next message taken; a full queue returns false.
	return s.Queue.PushFront({{msg.hWnd, WM_CHAR, c, msg.lParam, msg.time, msg.pt}, INPUT_NONE, 0});
}

long DispatchMessage(const SMsg& msg) { return SendMessage(msg.hWnd, msg.message, msg.wParam, msg.lParam); }

// --- Keyboard ---

void GetKeyboardState(uint8_t out[kKeyCount]) { memcpy(out, State().Sync, kKeyCount); }

int16_t GetAsyncKeyState(int virtualKey)
{
	if (virtualKey < 0 || virtualKey >= kKeyCount)
		return 0;
	// Only the down bit is reported, as 0x8000; the toggle bit is not.
	return IsDown(State().Async, static_cast<unsigned>(virtualKey)) ? static_cast<int16_t>(0x8000) : 0;
}

// --- Cursor ---

int ShowCursor(bool show)
{
	SState& s = State();
	// Hide and show calls balance: after two hides and one show the count is -1 and the cursor
	// stays hidden.
	s.ShowCount += show ? 1 : -1;
	ApplyCursor();
	return s.ShowCount;
}

ECursor SetCursor(ECursor cursor)
{
	SState& s = State();
	const ECursor previous = s.Cursor;
	s.Cursor = cursor;
	ApplyCursor();
	return previous;
}

ECursor GetCursor() { return State().Cursor; }

void* SetCapture(void* hWnd)
{
	SState& s = State();
	SWindow* w = FindWindow(hWnd);
	// An unknown window leaves the capture unchanged and returns null.
	if (!w)
		return nullptr;
	void* previous = s.Capture;
	s.Capture = hWnd;
	BackEnd().ApplyCapture(w);
	return previous;
}

bool ReleaseCapture()
{
	SState& s = State();
	// Succeeds even when no window holds the capture.
	s.Capture = nullptr;
	BackEnd().ApplyCapture(nullptr);
	return true;
}

void* GetCapture() { return State().Capture; }

bool ClipCursor(const SRect* rect)
{
	SState& s = State();
	if (!rect) {
		s.Clipped = false;
		BackEnd().ApplyClip(nullptr);
		return true;
	}
	SRect r = *rect;
	// Swapped edges are put in order: {10, 20, 5, 8} becomes {5, 8, 10, 20}.
	if (r.right < r.left)
		std::swap(r.left, r.right);
	if (r.bottom < r.top)
		std::swap(r.top, r.bottom);
	s.Clipped = true;
	s.Clip = r;
	// The back end gets a pointer to the stored copy in State, not to the caller's rectangle.
	BackEnd().ApplyClip(&s.Clip);
	return true;
}

bool GetClipCursor(SRect& out)
{
	SState& s = State();
	if (!s.Clipped)
		return false;
	out = s.Clip;
	return true;
}

bool GetCursorPos(SPoint& out)
{
	// The last position from mouse input or SetCursorPos, in screen coordinates; the call always
	// succeeds.
	out = State().CursorPos;
	return true;
}

bool SetCursorPos(int x, int y)
{
	SState& s = State();
	if (s.Clipped) {
		// The clip's right and bottom edges lie outside it.
		x = std::clamp(x, s.Clip.left, std::max(s.Clip.left, s.Clip.right - 1));
		// With clip {0, 0, 640, 480}, x 700 becomes 639. The max keeps the upper bound at least
		// equal to the lower one, as std::clamp requires, when the clip is empty.
		y = std::clamp(y, s.Clip.top, std::max(s.Clip.top, s.Clip.bottom - 1));
	}
	s.CursorPos = {x, y};
	// CursorPos is updated whatever the back end does with the warp.
	BackEnd().WarpCursor(s.CursorPos);
	return true;
}

}  // namespace win
