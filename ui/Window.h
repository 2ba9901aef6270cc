// The window base of the 2D user interface: O2DS::I2DWindow, a node of the
// window tree with its geometry (design rectangle scaled to the screen,
// placed in its parent), colours, flags, text, click actions, sounds and
// listeners; O2DS::IWindowListener and CDefaultWindowListener.
//
// Windows are made by the application's class registry (App.h) and read
// their settings from layout attributes in OnOpen. Every window has an id
// (from 1, never reused) by which holders that may outlive it find it again
// (C2DApp::GetWindowById). A window destroyed while the user interface is
// inside one of its calls (a listener, a mouse or key message, the frame) is
// unlinked at once and freed when the outermost call returns. Main thread
// only.
#pragma once

#include "base/Array.h"
#include "base/File.h"
#include "base/String.h"
#include "base/UniString.h"
#include "base/XMLParser.h"
#include "ui/2DGeometry.h"
#include "ui/WindowFrame.h"

#include <cstdint>

namespace O2DS {

class C2DApp;
class I2DDC;
class I2DWindow;

enum EMouseBtns : int
{
	MOUSE_BTN_LEFT = 0,
	MOUSE_BTN_RIGHT = 1,
	MOUSE_BTN_MIDDLE = 2,
};

enum EWindowFlag : uint32_t
{
	WND_VISIBLE = 0x1,
	WND_ENABLED = 0x2,
	WND_HASFOCUS = 0x4,
	WND_LAYOUT = 0x10,
	WND_MOUSEOVER = 0x200,
	WND_LEFTDOWN = 0x400,
	WND_RIGHTDOWN = 0x800,
	WND_MIDDLEDOWN = 0x1000,
	WND_HILITE = 0x2000,
	WND_DRAGX = 0x4000,
	WND_DRAGY = 0x8000,
	WND_DEFAULT = 0x10000,
	WND_TABSTOP = 0x20000,
	WND_MODAL = 0x100000,
	WND_FOCUS = 0x200000,
	WND_SNDHILITE = 0x01000000,
	WND_SNDLCLICK = 0x02000000,
	WND_SNDMCLICK = 0x04000000,
	WND_SNDRCLICK = 0x08000000,
	WND_SNDDBLCLICK = 0x10000000,
	WND_SNDSFX1 = 0x20000000,
	WND_SNDSFX2 = 0x40000000,
	WND_SNDSFX3 = 0x80000000,
};
constexpr uint32_t kHeldButtons = WND_LEFTDOWN | WND_RIGHTDOWN | WND_MIDDLEDOWN;

enum EAlign : uint32_t
{
	ALIGN_NONE = 0x1,
	ALIGN_LEFT = 0x2,
	ALIGN_RIGHT = 0x4,
	ALIGN_CENTERX = 0x8,
	ALIGN_CENTERY = 0x10,
	ALIGN_TOP = 0x20,
	ALIGN_BOTTOM = 0x40,
	ALIGN_SIZETOTEXT = 0x80,
	ALIGN_BREAK = 0x100,
	ALIGN_PARENT = 0x200,
	ALIGN_FILLX = 0x400,
	ALIGN_FILLY = 0x800,
};

enum EWindowState : uint32_t
{
	STATE_MIN = 1,
	STATE_MAX = 2,
	STATE_MAXX = 4,
	STATE_MAXY = 8,
	STATE_SIZE = 16,
};

// Layout values from files are kept within this many pixels of 0, so that
// scaled and summed rectangles stay far inside 32 bits.
constexpr int32_t kMaxLayoutCoordinate = 16384;
constexpr uint32_t kListenerCapacity = 16;
constexpr int kMaxTabClimbs = 20;
constexpr int kDumpIndentStep = 2;
constexpr int kReturnSignal = 1002;
constexpr int kDefaultWheelDelta = 20;

// The colour of four floats 0..1 as ARGB: each clamped to 0..1 (NaN 0),
// times 255, truncated.
uint32_t PackColor(float r, float g, float b, float a);
// The first four characters as a code, the first in the lowest byte; a
// shorter text is padded with zero bytes.
uint32_t FourCCOf(const char* text);

class IWindowListener
{
public:
	virtual void OnRender(I2DWindow* window) = 0;
	virtual void OnShow(I2DWindow* window) = 0;
	virtual void OnHide(I2DWindow* window) = 0;
	virtual void OnClick(I2DWindow* window, EMouseBtns button) = 0;
	virtual void OnDoubleClick(I2DWindow* window, EMouseBtns button) = 0;
	virtual void OnMouseDown(I2DWindow* window, EMouseBtns button) = 0;
	virtual void OnMouseUp(I2DWindow* window, EMouseBtns button) = 0;
	virtual void OnSignal(I2DWindow* window, int a, int b, int c) = 0;
	virtual bool OnChar(I2DWindow* window, uint16_t character) = 0;
	virtual bool OnVirtualKeyUp(I2DWindow* window, uint16_t key) = 0;
	virtual bool OnVirtualKeyDown(I2DWindow* window, uint16_t key) = 0;
	virtual void OnHilite(I2DWindow* window, bool& hilite) = 0;

protected:
	~IWindowListener() = default;
};

class CDefaultWindowListener : public IWindowListener
{
public:
	void OnRender(I2DWindow*) override {}
	void OnShow(I2DWindow*) override { shown = true; }
	void OnHide(I2DWindow*) override { shown = false; }
	void OnClick(I2DWindow*, EMouseBtns) override {}
	void OnDoubleClick(I2DWindow*, EMouseBtns) override {}
	void OnMouseDown(I2DWindow*, EMouseBtns) override {}
	void OnMouseUp(I2DWindow*, EMouseBtns) override {}
	void OnSignal(I2DWindow*, int, int, int) override {}
	bool OnChar(I2DWindow*, uint16_t) override { return false; }
	bool OnVirtualKeyUp(I2DWindow*, uint16_t) override { return false; }
	bool OnVirtualKeyDown(I2DWindow*, uint16_t) override { return false; }
	void OnHilite(I2DWindow*, bool&) override {}
	virtual ~CDefaultWindowListener() = default;

	bool shown = false;
};

class I2DWindow
{
public:
	I2DWindow(I2DWindow* parent, int32_t left, int32_t top, int32_t width, int32_t height);
	I2DWindow(int32_t width, int32_t height);
	I2DWindow();
	// Windows are not copied, and neither is any widget. A window is a node
	// of the tree: a copy of every field would share the parent, sibling and
	// child links of the original without being among its parent's children,
	// and would take over its name record, focus and modal places, mouse
	// registration and listeners. The text windows' item records and the
	// grid's markup trees are owned and freed by their window, so a field-wise
	// copy would free them twice. Nothing copies a window; a second window is
	// made from the same attributes (C2DApp::CreateI2DWindow).
	I2DWindow(const I2DWindow&) = delete;
	I2DWindow& operator=(const I2DWindow&) = delete;

	// The constructor of "dlg" and of unknown classes: 200 by 50 at (0, 0)
	// under the parent (the root when null).
	static I2DWindow* Construct2DWindow(I2DWindow* parent);

	// --- Virtual operations ---
	// Mouse message from the application (button and action as base's
	// mouse handler gives them).
	virtual void handleMouseEvent(int button, int action, const C2DPoint& point, float wheel);
	virtual ~I2DWindow();
	virtual void Recalc();
	virtual const char* GetClassNameA() const { return "O2DWindow"; }
	virtual void SetUniText(const char* text);
	virtual void SetUniText(const base::CString& text) { SetUniText(text.c_str()); }
	virtual void SetUniText(const base::CUniString& text);
	virtual const base::CUniString& GetUniText() const { return m_Text; }
	virtual void GetUniText(base::CUniString& out) const { out = m_Text; }
	virtual void GetContentSize(C2DPoint& out) const;
	virtual bool Contains(int32_t x, int32_t y) const;
	virtual void Show(bool layout);
	virtual void Hide(bool layout);
	virtual void Create() {}
	virtual void Destroy();
	virtual void Enable();
	virtual void Disable();
	virtual void PreRender();
	virtual void Render(I2DDC* dc);
	virtual void OnPostRender(I2DDC*) {}
	virtual void Layout();
	virtual void LocalLayout();
	virtual bool OnClick(EMouseBtns button);
	virtual bool OnMouseEnter();
	virtual bool OnMouseLeave() { return true; }
	virtual bool OnHilite(bool hilite);
	virtual void OnRender(I2DDC* dc);
	virtual void OnOpen(const char* tag, base::TXMLAttributes* attributes);
	virtual void OnClose(const char*) {}
	virtual void OnFinishedXML() {}
	virtual void OnBeginXML() {}
	virtual void OnCDATA(const char*) {}
	virtual void MoveTo(int32_t x, int32_t y);
	virtual bool VScroll(int) { return m_bSelfScroll; }
	virtual int WheelScrollDelta() { return kDefaultWheelDelta; }
	virtual bool OnChar(uint16_t character);
	virtual bool OnVirtualKeyUp(uint16_t key);
	virtual bool OnVirtualKeyDown(uint16_t key);
	virtual void OnDragOwner() {}
	virtual void onDoubleClick(EMouseBtns button);
	virtual void onMouseDown(EMouseBtns button);
	virtual void onMouseUp(EMouseBtns button);
	virtual void onMouseWheelScroll(float) {}
	virtual void setUniTextInternal() {}

	// --- Identity and tree ---
	uint32_t GetId() const { return m_uId; }
	// False once the window was destroyed (it may still be in memory until
	// the outermost user-interface call returns).
	bool IsAlive() const { return !m_bDead; }
	I2DWindow* GetParent() const { return m_pParent; }
	I2DWindow* GetFirst() const { return m_pFirst; }
	I2DWindow* GetLast() const { return m_pLast; }
	I2DWindow* GetNext() const { return m_pNext; }
	I2DWindow* GetPrev() const { return m_pPrev; }
	I2DWindow* GetNextLayoutable() const;
	I2DWindow* GetPrevLayoutable() const;
	int NumChildren() const;
	int IndexOfChild(const I2DWindow* child) const;
	I2DWindow* ChildAtIndex(int index) const;
	bool ContainsChild(const I2DWindow* window) const;
	bool IsChildOf(const I2DWindow* window) const;
	void SetParent(I2DWindow* parent);
	void LinkBefore(I2DWindow* sibling);
	void LinkAfter(I2DWindow* sibling);
	void RemoveChildren(const char* className);
	I2DWindow* GetChildAt(int32_t x, int32_t y) const;
	I2DWindow* GetChildWithFlags(uint32_t flags, I2DWindow* start) const;
	I2DWindow* GetNextWithFlags(uint32_t flags) const;
	I2DWindow* GetPrevWithFlags(uint32_t flags) const;
	bool IsNotLayoutable() const;
	static C2DApp* GetApp();

	// --- Naming ---
	const char* Name() const { return m_Name.c_str(); }
	void SetName(const char* name);
	// Sets the name only (the application's record is not touched).
	void SetOwnName(const char* name) { m_Name = name ? name : ""; }
	uint32_t GetWindowLongA() const { return m_uWindowLong; }
	uint32_t SetWindowLongA(uint32_t value);

	// --- Geometry (layout in WindowLayout.cpp) ---
	const C2DRect& GetRect() const { return m_Rect; }
	const C2DRect& GetScreenRect() const { return m_ScreenRect; }
	const C2DRect& GetClientRect() const { return m_ClientRect; }
	const C2DRect& GetDesignRect() const { return m_DesignRect; }
	void SetViewPort(const C2DRect* viewPort) { m_pViewPort = viewPort; }
	C2DPoint GetClientTop() const { return m_ClientTop; }
	void SetClientTop(C2DPoint p) { m_ClientTop = p; }
	C2DPoint GetClientBottom() const { return m_ClientBottom; }
	void SetClientBottom(C2DPoint p) { m_ClientBottom = p; }
	C2DPoint GetXYSpacing() const { return m_XYSpacing; }
	void SetXYSpacing(C2DPoint p) { m_XYSpacing = p; }
	C2DPoint GetBaseScreen() const { return m_BaseScreen; }
	void ScaleToScreen(int32_t width, int32_t height);
	void SetClientSize(uint32_t width, uint32_t height);
	bool Maximize();
	static void LocalLayout(C2DRect& out, const C2DRect& rect, const C2DRect& container, uint32_t align, uint32_t state);
	void SetRect(const C2DRect& rect, bool layout);
	void SetScreenRect(const C2DRect& rect, bool layout);
	void getBaseScreen(C2DPoint& out) const;
	void setAlignFlag(uint32_t bits);
	void unsetAlignFlag(uint32_t bits);
	uint32_t GetAlign() const { return m_uAlign; }
	uint32_t GetChildAlign() const { return m_uChildAlign; }
	uint32_t GetState() const { return m_uState; }

	// --- Colours and background ---
	void SetForeColor(float r, float g, float b, float a) { m_uForeColor = PackColor(r, g, b, a); }
	void SetBackColor(float r, float g, float b, float a) { m_uBackColor = PackColor(r, g, b, a); }
	void SetHiliteColor(float r, float g, float b, float a) { m_uHiliteColor = PackColor(r, g, b, a); }
	void SetForeColor(uint16_t a, uint16_t r, uint16_t g, uint16_t b) { m_uForeColor = PackBytes(a, r, g, b); }
	void SetBackColor(uint16_t a, uint16_t r, uint16_t g, uint16_t b) { m_uBackColor = PackBytes(a, r, g, b); }
	void SetHiliteColor(uint16_t a, uint16_t r, uint16_t g, uint16_t b) { m_uHiliteColor = PackBytes(a, r, g, b); }
	void SetForeColor(uint32_t argb) { m_uForeColor = argb; }
	void SetBackColor(uint32_t argb) { m_uBackColor = argb; }
	void SetHiliteColor(uint32_t argb) { m_uHiliteColor = argb; }
	uint32_t GetForeColor() const { return m_uForeColor; }
	uint32_t GetBackColor() const { return m_uBackColor; }
	uint32_t GetHiliteColor() const { return m_uHiliteColor; }
	uint32_t GetCurrentBackColor() const { return m_uCurBack; }
	uint32_t GetCurrentForeColor() const { return m_uCurFore; }
	uint32_t GetFCCBack() const { return m_uFccBack; }
	void SetFCCBack(uint32_t code) { m_uFccBack = code; }
	int32_t GetBackTileIdx() const { return m_iBackTile; }
	void SetBackTileIdx(int32_t index) { m_iBackTile = index; }
	uint32_t GetEffect() const { return m_uEffect; }
	const CWindowFrame& GetFrame() const { return m_Frame; }

	// --- Flags and state ---
	void setFlag(uint32_t bits) { m_uFlags |= bits; }
	void unsetFlag(uint32_t bits) { m_uFlags &= ~bits; }
	bool testFlag(uint32_t bits) const { return (m_uFlags & bits) == bits; }
	uint32_t GetFlags() const { return m_uFlags; }
	bool Visible() const { return testFlag(WND_VISIBLE); }
	bool IsEnabled() const { return testFlag(WND_ENABLED); }
	bool HasFocus() const { return testFlag(WND_HASFOCUS); }
	bool IsModal() const { return testFlag(WND_MODAL); }
	bool MouseOver() const { return testFlag(WND_MOUSEOVER); }
	bool MouseDown(EMouseBtns button) const;
	void EnableHilite(bool on) { on ? setFlag(WND_HILITE) : unsetFlag(WND_HILITE); }
	bool Hilites() const { return testFlag(WND_HILITE); }
	void EnableDragX(bool on) { on ? setFlag(WND_DRAGX) : unsetFlag(WND_DRAGX); }
	void EnableDragY(bool on) { on ? setFlag(WND_DRAGY) : unsetFlag(WND_DRAGY); }
	bool DragsX() const { return testFlag(WND_DRAGX); }
	bool DragsY() const { return testFlag(WND_DRAGY); }
	bool SelfScroll() const { return m_bSelfScroll; }
	bool RenderingEnabled() const { return m_bRenderingEnabled; }
	void EnableRendering() { m_bRenderingEnabled = true; }
	void DisableRendering() { m_bRenderingEnabled = false; }
	bool isMouseRegistered() const { return m_bMouseRegistered; }
	bool IsDragging() const { return m_bDragging; }
	void KeyboardExklusive(bool) {}
	void EnableSounds(bool on) { m_bSoundsEnabled = on; }
	const char* GetSoundStyle() const { return m_SoundStyle.c_str(); }
	I2DWindow* GetFocusedChild() const { return m_pFocusedChild; }
	static uint32_t parseFlags(const base::CString& words);
	static uint32_t parseAlign(const base::CString& words);
	static uint32_t parseState(const base::CString& word, uint32_t current);

	// --- Listeners and events ---
	void AddWindowListener(IWindowListener* listener);
	void RemoveWindowListener(IWindowListener* listener);
	void Signal(int a, int b, int c);

	// --- Input (WindowInput.cpp) ---
	void handleMouseOver();
	// The frame's cursor reading, called on the root by PreRender.
	static void HandleMousePos();
	void resetMouseEvents();
	void registerMouseListener();
	void unregisterMouseListener();
	void checkState(bool parentActive);
	void checkStateRecursive(bool parentActive);
	void drag(int32_t dx, int32_t dy);
	void drag();
	void SetFocus();
	void KillFocus() { unsetFlag(WND_HASFOCUS); }
	void onChildFocusChange(I2DWindow* child);
	I2DWindow* getNextTabstop(I2DWindow* start, bool withDefault);
	void doSoundEvent(uint32_t flag);
	void ForgetFocusedChild(const I2DWindow* gone);
	static C2DPoint LastMousePos() { return s_LastMouse; }
	static C2DPoint MouseDelta() { return s_MouseDelta; }
	static void SetLastMousePos(C2DPoint p) { s_LastMouse = p; }

	// --- Diagnostics ---
	void Dump(base::IFileAccessor* out, int indent) const;

protected:
	static uint32_t PackBytes(uint16_t a, uint16_t r, uint16_t g, uint16_t b)
	{
		return (uint32_t(a & 0xFF) << 24) | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
	}
	// The application's cleanup of a destroyed subtree, then its unlinking.
	void detachSubtree();
	void removeFromParent();
	void appendTo(I2DWindow* parent);
	bool activeState() const { return Visible() && IsEnabled(); }
	// The window that remembers focused children for this one: itself when
	// modal, else its nearest modal ancestor.
	I2DWindow* focusOwner();

	base::CString m_Name;
	uint32_t m_uWindowLong = 0;
	I2DWindow* m_pParent = nullptr;
	I2DWindow* m_pPrev = nullptr;
	I2DWindow* m_pNext = nullptr;
	I2DWindow* m_pFirst = nullptr;
	I2DWindow* m_pLast = nullptr;
	bool m_bDragging = false;
	C2DPoint m_DragPos = {-1, -1};
	bool m_bMouseRegistered = false;
	I2DWindow* m_pFocusedChild = nullptr;
	bool m_bSoundsEnabled = true;
	base::CString m_SoundStyle;
	base::TArray<IWindowListener*> m_Listeners;
	base::CString m_ClickAction[3];  // left, middle, right
	bool m_bSelfScroll = false;
	base::CUniString m_Text;
	uint32_t m_uFccBack = 0;
	int32_t m_iBackTile = -1;
	C2DPoint m_BaseScreen = {0, 0};
	bool m_bRenderingEnabled = false;
	bool m_bFollowsMouse = false;
	C2DRect m_DesignRect;
	C2DRect m_Rect;
	C2DRect m_ScreenRect;
	C2DRect m_ClientRect;
	const C2DRect* m_pViewPort = nullptr;
	uint32_t m_uState = STATE_SIZE;
	uint32_t m_uFlags = WND_LAYOUT;
	uint32_t m_uChildAlign = ALIGN_LEFT;
	uint32_t m_uAlign = 0;
	bool m_bAlignsSelf = false;
	uint32_t m_uCurBack = 0;
	uint32_t m_uCurFore = 0;
	uint32_t m_uBackColor = 0;
	uint32_t m_uForeColor = 0;
	uint32_t m_uHiliteColor = 0;
	uint32_t m_uEffect = 0;
	C2DPoint m_ClientTop = {0, 0};
	C2DPoint m_ClientBottom = {0, 0};
	C2DPoint m_XYSpacing = {4, 4};
	CWindowFrame m_Frame;

private:
	void init(I2DWindow* parent, int32_t left, int32_t top, int32_t width, int32_t height);
	void readAttributes(base::TXMLAttributes& attributes);
	void runClickAction(const base::CString& action);

	uint32_t m_uId = 0;
	bool m_bDead = false;

	static C2DPoint s_LastMouse;
	static C2DPoint s_MouseDelta;
	static C2DPoint s_LastCursor;
};

// Keeps destroyed windows in memory while the user interface is inside one
// of its calls; the outermost scope frees them as it ends.
class CUICallScope
{
public:
	CUICallScope();
	~CUICallScope();
	CUICallScope(const CUICallScope&) = delete;
	CUICallScope& operator=(const CUICallScope&) = delete;

	// Whether a scope is open.
	static bool Open();
	// Frees the window now or when the outermost scope ends.
	static void Retire(I2DWindow* window);
};

}  // namespace O2DS
