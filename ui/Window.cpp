// The window base: construction, the tree, attributes, text, drawing and
// the dump. Layout is WindowLayout.cpp, input WindowInput.cpp.
#include "ui/Window.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/RscSystem.h"
#include "ui/2DDC.h"
#include "ui/App.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace O2DS {

namespace {

// Size used by the parameterless constructor and by Construct2DWindow when no geometry is given.
constexpr int kDefaultWidth = 200;
constexpr int kDefaultHeight = 50;

// The attributes a style template fills when the element leaves them out.
const char* const kStyledAttributes[] = {
    "onClickL", "onClickR", "onClickM", "backColor", "foreColor", "hiliteColor", "render", "mouse", "visible",
    "enable", "hilite", "childAlign", "align", "flags", "state", "baseScreen", "ltwh", "drag", "clientTop",
    "clientBottom", "xySpacing", "fccBack", "backTile", "effect", "frame", "fcc", "textAlign",
    "textHiliteColor", "isRadio", "checkedFrame", "checkedTile", "textScale", "soundStyle"};

// One keyword of an attribute value and the bits it contributes; the tables below are read by
// ParseWords.
struct SWord
{
	const char* word;
	uint32_t bits;
};

const SWord kWindowFlagWords[] = {
    {"default", WND_DEFAULT},         {"tabstop", WND_TABSTOP},         {"modal", WND_MODAL},
    {"focus", WND_FOCUS},             {"sndhilite", WND_SNDHILITE},     {"sndlclick", WND_SNDLCLICK},
    {"sndmclick", WND_SNDMCLICK},     {"sndrclick", WND_SNDRCLICK},     {"snddblclick", WND_SNDDBLCLICK},
    {"sndSfx1", WND_SNDSFX1},         {"sndSfx2", WND_SNDSFX2},         {"sndSfx3", WND_SNDSFX3}};

const SWord kAlignWords[] = {
    {"none", ALIGN_NONE},       {"left", ALIGN_LEFT},     {"right", ALIGN_RIGHT},
    {"centerX", ALIGN_CENTERX}, {"centerY", ALIGN_CENTERY}, {"top", ALIGN_TOP},
    {"bottom", ALIGN_BOTTOM},   {"sizetotext", ALIGN_SIZETOTEXT}, {"break", ALIGN_BREAK},
    {"parent", ALIGN_PARENT},   {"fillx", ALIGN_FILLX},   {"filly", ALIGN_FILLY}};

// Matched as one whole word by parseState, not split on '|' like the other tables.
const SWord kStateWords[] = {
    {"MIN", STATE_MIN}, {"MAX", STATE_MAX}, {"MAXX", STATE_MAXX}, {"MAXY", STATE_MAXY}, {"SIZE", STATE_SIZE}};

// Splits the text on '|' and ORs the bits of every table word that matches a piece
// case-insensitively and at full length; unknown pieces add nothing. For example "left|TOP" gives
// ALIGN_LEFT | ALIGN_TOP, while "lef" matches nothing. Null or empty text gives 0, and a trailing
// '|' leaves an empty piece that ends the loop.
template <size_t N>
uint32_t ParseWords(const char* text, const SWord (&table)[N])
{
	uint32_t bits = 0;
	const char* at = text ? text : "";
	while (*at) {
		const char* end = strchr(at, '|');
		const size_t length = end ? size_t(end - at) : strlen(at);
		for (const SWord& word : table)
			if (strlen(word.word) == length && strncasecmp(word.word, at, length) == 0)
				bits |= word.bits;
		if (!end)
			break;
		at = end + 1;
	}
	return bits;
}

// Destroyed windows waiting for the outermost user-interface call to end.
int g_iCallDepth = 0;
// Filled by CUICallScope::Retire while a call is open and drained by the outermost scope's
// destructor.
std::vector<I2DWindow*> g_Retired;

// True only when the attribute exists and its value is non-empty, so an empty value still lets a
// style template fill it.
bool Present(const base::TXMLAttributes& attributes, const char* name)
{
	base::CString value;
	return base::CStdXMLParser::GetStringParam2(attributes, name, value) && !value.empty();
}

// Clamps to ±kMaxLayoutCoordinate. It only ever sets repaired and never clears it, so one flag can
// collect several values and the caller warns once.
int32_t ClampCoordinate(long value, bool& repaired)
{
	if (value > kMaxLayoutCoordinate || value < -kMaxLayoutCoordinate) {
		repaired = true;
		return value > 0 ? kMaxLayoutCoordinate : -kMaxLayoutCoordinate;
	}
	return static_cast<int32_t>(value);
}

// A pair of integers within the layout limits; false when missing.
bool ReadPair(const base::TXMLAttributes& attributes, const char* name, C2DPoint& out)
{
	long values[2];
	const long none[2] = {0, 0};
	if (!base::CStdXMLParser::GetTuple(attributes, name, values, none))
		return false;
	bool repaired = false;
	out.x = ClampCoordinate(values[0], repaired);
	out.y = ClampCoordinate(values[1], repaired);
	if (repaired && C2DApp::GetApp())
		C2DApp::GetApp()->WarnLayout("range", "layout value '%s' kept within +-%d", name, kMaxLayoutCoordinate);
	return true;
}

// Returns false when the attribute is missing, so the caller can fall back to the application's
// colour.
bool ReadColor(const base::TXMLAttributes& attributes, const char* name, uint32_t& out)
{
	float rgba[4];
	const float none[4] = {0, 0, 0, 0};
	if (!base::CStdXMLParser::GetQuad(attributes, name, rgba, none))
		return false;
	out = PackColor(rgba[0], rgba[1], rgba[2], rgba[3]);
	return true;
}

}  // namespace

// Packs as ARGB, alpha in the top byte. Each channel is clamped to [0,1] and truncated: (1, 0.5,
// 0, 1) gives 0xFF7F0000, since 0.5 × 255 = 127.5 becomes 127.
uint32_t PackColor(float r, float g, float b, float a)
{
	auto byte = [](float v) -> uint32_t {
		if (!(v > 0.0f))
			return 0;  // NaN too
		if (v > 1.0f)
			v = 1.0f;
		return static_cast<uint32_t>(v * 255.0f);
	};
	return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// Puts the first character in the lowest byte, so "pal1" reads back in memory order. Shorter
// strings leave the upper bytes zero ("ab" gives 0x6261), characters past the fourth are ignored,
// and null gives 0.
uint32_t FourCCOf(const char* text)
{
	uint32_t code = 0;
	for (int i = 0; i < 4 && text && text[i]; ++i)
		code |= uint32_t(static_cast<unsigned char>(text[i])) << (8 * i);
	return code;
}

// --- Calls and deferred deletion ---

CUICallScope::CUICallScope() { ++g_iCallDepth; }

// Only the outermost scope frees anything. Raising the depth around each delete makes windows
// retired by a destructor land in g_Retired, and this same loop then frees them instead of a
// nested scope.
CUICallScope::~CUICallScope()
{
	if (--g_iCallDepth > 0)
		return;
	// Freeing may run destructors of widgets that retire more windows.
	while (!g_Retired.empty()) {
		I2DWindow* window = g_Retired.back();
		g_Retired.pop_back();
		++g_iCallDepth;
		delete window;
		--g_iCallDepth;
	}
}

bool CUICallScope::Open() { return g_iCallDepth > 0; }

// Outside any call the window is deleted at once. Inside one it stays allocated until the call
// returns, so listeners and callers further up the stack can still touch it.
void CUICallScope::Retire(I2DWindow* window)
{
	if (g_iCallDepth > 0)
		g_Retired.push_back(window);
	else
		delete window;
}

// --- Construction ---

C2DPoint I2DWindow::s_LastMouse = {0, 0};
C2DPoint I2DWindow::s_MouseDelta = {0, 0};
C2DPoint I2DWindow::s_LastCursor = {-1, -1};

// Every constructor sizes the listener array to kListenerCapacity before init, which
// AddWindowListener relies on as its limit.
I2DWindow::I2DWindow(I2DWindow* parent, int32_t left, int32_t top, int32_t width, int32_t height)
    : m_Listeners(kListenerCapacity)
{
	init(parent, left, top, width, height);
}

I2DWindow::I2DWindow(int32_t width, int32_t height) : m_Listeners(kListenerCapacity)
{
	// Set before init, so only this constructor starts with no child alignment.
	m_uChildAlign = ALIGN_NONE;
	init(nullptr, 0, 0, width, height);
}

I2DWindow::I2DWindow() : m_Listeners(kListenerCapacity)
{
	init(nullptr, 0, 0, kDefaultWidth, kDefaultHeight);
}

// Ids come from a process-wide counter, and the first window gets 1. The window is registered with
// the application before it is linked under the parent.
void I2DWindow::init(I2DWindow* parent, int32_t left, int32_t top, int32_t width, int32_t height)
{
	static uint32_t s_NextId = 0;
	m_uId = ++s_NextId;
	m_DesignRect = {left, top, left + width, top + height};
	m_Rect = m_DesignRect;
	if (C2DApp* app = GetApp())
		app->RegisterWindowId(this);
	if (parent)
		appendTo(parent);
}

// Without a parent the window goes under the application's root. Create runs after linking, so it
// already sees the parent.
I2DWindow* I2DWindow::Construct2DWindow(I2DWindow* parent)
{
	if (!parent && GetApp())
		parent = GetApp()->GetRoot();
	auto* window = new I2DWindow(parent, 0, 0, kDefaultWidth, kDefaultHeight);
	window->Create();
	return window;
}

// A window that was never detached is detached first. Its children are then unlinked and deleted
// directly, not retired, so the whole subtree goes with it.
I2DWindow::~I2DWindow()
{
	if (!m_bDead)
		detachSubtree();
	while (I2DWindow* child = m_pFirst) {
		child->removeFromParent();
		delete child;
	}
	if (C2DApp* app = GetApp())
		app->UnregisterWindowId(this);
}

C2DApp* I2DWindow::GetApp() { return C2DApp::GetApp(); }

// --- Tree ---

void I2DWindow::appendTo(I2DWindow* parent)
{
	m_pParent = parent;
	m_pPrev = parent->m_pLast;
	m_pNext = nullptr;
	if (parent->m_pLast)
		parent->m_pLast->m_pNext = this;
	else
		parent->m_pFirst = this;
	parent->m_pLast = this;
	if (parent->m_pParent)
		parent->m_pParent->Recalc();
}

// Does nothing for a window without a parent; otherwise it closes the gap in the sibling list and
// marks the old parent for layout.
void I2DWindow::removeFromParent()
{
	I2DWindow* parent = m_pParent;
	if (!parent)
		return;
	if (m_pPrev)
		m_pPrev->m_pNext = m_pNext;
	else
		parent->m_pFirst = m_pNext;
	if (m_pNext)
		m_pNext->m_pPrev = m_pPrev;
	else
		parent->m_pLast = m_pPrev;
	m_pParent = m_pPrev = m_pNext = nullptr;
	parent->Recalc();
}

// Refuses to make a window its own parent or to move it under one of its descendants, which would
// make a cycle in the tree.
void I2DWindow::SetParent(I2DWindow* parent)
{
	if (parent == m_pParent || parent == this || (parent && parent->IsChildOf(this)))
		return;
	removeFromParent();
	if (parent)
		appendTo(parent);
}

// A null sibling moves the window to the end. A sibling under another parent, or the window
// itself, leaves everything unchanged.
void I2DWindow::LinkBefore(I2DWindow* sibling)
{
	I2DWindow* parent = m_pParent;
	if (!parent || sibling == this || (sibling && sibling->m_pParent != parent))
		return;
	removeFromParent();
	if (!sibling) {
		appendTo(parent);
	} else {
		m_pParent = parent;
		m_pNext = sibling;
		m_pPrev = sibling->m_pPrev;
		if (m_pPrev)
			m_pPrev->m_pNext = this;
		else
			parent->m_pFirst = this;
		sibling->m_pPrev = this;
	}
	Recalc();
}

// A null sibling moves the window to the front, and the last sibling moves it to the end; both
// cases go through LinkBefore.
void I2DWindow::LinkAfter(I2DWindow* sibling)
{
	I2DWindow* parent = m_pParent;
	if (!parent || sibling == this || (sibling && sibling->m_pParent != parent))
		return;
	if (!sibling) {
		I2DWindow* first = parent->m_pFirst;
		if (first != this)
			LinkBefore(first);
		return;
	}
	if (sibling->m_pNext)
		LinkBefore(sibling->m_pNext);
	else
		LinkBefore(nullptr);
}

// Flags the window and every ancestor up to the root, so a later layout pass reaches this subtree
// from the top.
void I2DWindow::Recalc()
{
	for (I2DWindow* w = this; w; w = w->m_pParent)
		w->setFlag(WND_LAYOUT);
}

int I2DWindow::NumChildren() const
{
	int count = 0;
	for (const I2DWindow* c = m_pFirst; c; c = c->m_pNext)
		++count;
	return count;
}

// Returns -1 when the window is not a direct child.
int I2DWindow::IndexOfChild(const I2DWindow* child) const
{
	int index = 0;
	for (const I2DWindow* c = m_pFirst; c; c = c->m_pNext, ++index)
		if (c == child)
			return index;
	return -1;
}

// Negative indices and indices past the last child both give null.
I2DWindow* I2DWindow::ChildAtIndex(int index) const
{
	if (index < 0)
		return nullptr;
	I2DWindow* c = m_pFirst;
	while (c && index-- > 0)
		c = c->m_pNext;
	return c;
}

// Counts the window itself as contained; IsChildOf below counts only strict ancestors.
bool I2DWindow::ContainsChild(const I2DWindow* window) const
{
	for (const I2DWindow* w = window; w; w = w->m_pParent)
		if (w == this)
			return true;
	return false;
}

bool I2DWindow::IsChildOf(const I2DWindow* window) const
{
	for (const I2DWindow* w = m_pParent; w; w = w->m_pParent)
		if (w == window)
			return true;
	return false;
}

// A null or empty class name destroys every direct child. Otherwise matching children are
// destroyed and the others are searched recursively. The next sibling is saved first because
// destroying a child unlinks it.
void I2DWindow::RemoveChildren(const char* className)
{
	const bool all = !className || !className[0];
	I2DWindow* child = m_pFirst;
	while (child) {
		I2DWindow* next = child->m_pNext;
		if (all || strcasecmp(child->GetClassNameA(), className) == 0) {
			if (GetApp())
				GetApp()->DestroyWindow(child);
			else
				child->Destroy();
		} else {
			child->RemoveChildren(className);
		}
		child = next;
	}
}

// The point is tested against this window's own width and height, with both edges inclusive. Child
// rectangles are half-open. The search runs from the last child, so a later sibling (drawn on top
// by Render) wins where children overlap.
I2DWindow* I2DWindow::GetChildAt(int32_t x, int32_t y) const
{
	if (x < 0 || y < 0 || x > m_Rect.Width() || y > m_Rect.Height())
		return nullptr;
	for (I2DWindow* c = m_pLast; c; c = c->m_pPrev)
		if (c->Visible() && c->m_Rect.left <= x && x < c->m_Rect.right && c->m_Rect.top <= y && y < c->m_Rect.bottom)
			return c;
	return nullptr;
}

I2DWindow* I2DWindow::GetChildWithFlags(uint32_t flags, I2DWindow* start) const
{
	for (I2DWindow* c = start ? start : m_pFirst; c; c = c->m_pNext)
		if (c->testFlag(flags))
			return c;
	return nullptr;
}

I2DWindow* I2DWindow::GetNextWithFlags(uint32_t flags) const
{
	for (I2DWindow* c = m_pNext; c; c = c->m_pNext)
		if (c->testFlag(flags))
			return c;
	return nullptr;
}

I2DWindow* I2DWindow::GetPrevWithFlags(uint32_t flags) const
{
	for (I2DWindow* c = m_pPrev; c; c = c->m_pPrev)
		if (c->testFlag(flags))
			return c;
	return nullptr;
}

// Goes depth-first, children before the window. It drops mouse registration and tells the
// application, but leaves the tree links in place.
void I2DWindow::detachSubtree()
{
	for (I2DWindow* c = m_pFirst; c; c = c->m_pNext)
		c->detachSubtree();
	if (m_bMouseRegistered)
		unregisterMouseListener();
	if (C2DApp* app = GetApp())
		app->OnDestroyWindow(this);
	m_bDead = true;
}

// A second Destroy on a window that is already dead and unlinked returns early. Otherwise the
// order is: detach, unlink, then retire, which frees it now or when the outermost call ends.
void I2DWindow::Destroy()
{
	if (m_bDead && !m_pParent)
		return;
	if (!m_bDead)
		detachSubtree();
	removeFromParent();
	CUICallScope::Retire(this);
}

// --- Naming, listeners ---

void I2DWindow::SetName(const char* name)
{
	if (C2DApp* app = GetApp())
		app->SetNamedWindow(name, this);
	else
		SetOwnName(name);
}

// Returns the previous value.
uint32_t I2DWindow::SetWindowLongA(uint32_t value)
{
	const uint32_t old = m_uWindowLong;
	m_uWindowLong = value;
	return old;
}

// Null and duplicate listeners are ignored. Past kListenerCapacity the add is refused with an
// assertion message.
void I2DWindow::AddWindowListener(IWindowListener* listener)
{
	if (!listener)
		return;
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		if (m_Listeners[i] == listener)
			return;
	if (m_Listeners.GetSize() >= kListenerCapacity) {
		base::BrellAssert(1, "TArray::Add: maximum size reached, cannot add more elements");
		return;
	}
	m_Listeners.Add(listener);
}

void I2DWindow::RemoveWindowListener(IWindowListener* listener)
{
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		if (m_Listeners[i] == listener) {
			m_Listeners.Delete(i);
			return;
		}
}

// The scope keeps any window destroyed by a listener allocated until the loop is done.
void I2DWindow::Signal(int a, int b, int c)
{
	CUICallScope scope;
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		m_Listeners[i]->OnSignal(this, a, b, c);
}

// --- Flags ---

uint32_t I2DWindow::parseFlags(const base::CString& words) { return ParseWords(words.c_str(), kWindowFlagWords); }

uint32_t I2DWindow::parseAlign(const base::CString& words) { return ParseWords(words.c_str(), kAlignWords); }

// An empty or unknown word keeps the current state.
uint32_t I2DWindow::parseState(const base::CString& word, uint32_t current)
{
	for (const SWord& w : kStateWords)
		if (strcasecmp(w.word, word.c_str()) == 0)
			return w.bits;
	return current;
}

// A button counts as down only while the mouse is also over the window; an unrecognised button
// gives false.
bool I2DWindow::MouseDown(EMouseBtns button) const
{
	if (!MouseOver())
		return false;
	switch (button) {
	case MOUSE_BTN_LEFT: return testFlag(WND_LEFTDOWN);
	case MOUSE_BTN_RIGHT: return testFlag(WND_RIGHTDOWN);
	case MOUSE_BTN_MIDDLE: return testFlag(WND_MIDDLEDOWN);
	}
	return false;
}

// --- Text ---

void I2DWindow::SetUniText(const char* text)
{
	// A leading '~' followed by more text makes the rest a resource key. Without a resource
	// system, the key itself is shown without the tilde. "~~..." and a lone "~" are stored as
	// written.
	if (!text || !text[0]) {
		m_Text.Erase();
	} else if (text[0] == '~' && text[1] && text[1] != '~') {
		rsc::CCbsRscSystem* resources = rsc::CCbsRscSystem::m_pSingleton;
		m_Text = resources ? resources->GetString(text + 1).c_str() : text + 1;
	} else {
		m_Text = text;
	}
	setUniTextInternal();
}

void I2DWindow::SetUniText(const base::CUniString& text)
{
	// Strings that look like a resource key go through the UTF-8 overload so the lookup happens in
	// one place; all others are stored unchanged.
	if (text.length() >= 2 && text[0] == '~' && text[1] != '~') {
		const base::CString utf8 = text;
		SetUniText(utf8.c_str());
		return;
	}
	m_Text = text;
	setUniTextInternal();
}

// --- Geometry basics ---

void I2DWindow::GetContentSize(C2DPoint& out) const
{
	out.x = m_ScreenRect.Width();
	out.y = m_ScreenRect.Height();
}

// All four edges are inclusive here, unlike the child test in GetChildAt.
bool I2DWindow::Contains(int32_t x, int32_t y) const
{
	return m_Rect.left <= x && x <= m_Rect.right && m_Rect.top <= y && y <= m_Rect.bottom;
}

// --- Show, hide, enable ---

void I2DWindow::Show(bool layout)
{
	// Already visible or dead windows are left alone. With layout true, the parent is laid out
	// again, or the window itself when it has no parent. Listeners are told, and the active state
	// is then pushed down from the parent.
	if (Visible() || m_bDead)
		return;
	CUICallScope scope;
	setFlag(WND_VISIBLE);
	if (layout)
		(m_pParent ? m_pParent : this)->Layout();
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		m_Listeners[i]->OnShow(this);
	checkStateRecursive(!m_pParent || m_pParent->activeState());
}

// Mirrors Show. Hiding an already hidden or dead window does nothing.
void I2DWindow::Hide(bool layout)
{
	if (!Visible() || m_bDead)
		return;
	CUICallScope scope;
	unsetFlag(WND_VISIBLE);
	if (layout)
		(m_pParent ? m_pParent : this)->Layout();
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		m_Listeners[i]->OnHide(this);
	checkStateRecursive(!m_pParent || m_pParent->activeState());
}

// The subtree's state is rechecked against the parent's active state; a root window counts as
// active.
void I2DWindow::Enable()
{
	if (IsEnabled() || m_bDead)
		return;
	setFlag(WND_ENABLED);
	checkStateRecursive(!m_pParent || m_pParent->activeState());
}

void I2DWindow::Disable()
{
	if (!IsEnabled() || m_bDead)
		return;
	unsetFlag(WND_ENABLED);
	checkStateRecursive(!m_pParent || m_pParent->activeState());
}

// --- Attributes ---

void I2DWindow::OnOpen(const char*, base::TXMLAttributes* attributes)
{
	if (!attributes)
		return;
	// With a style name, every styled attribute the element leaves out or leaves empty is copied
	// from the value "s_<name>" under the key "OVL_StyleTemplate\style_<style>". Values written on
	// the element therefore win over the template. The path is cut off at 128 bytes.
	base::CString style;
	base::CStdXMLParser::GetStringParam(*attributes, "style", style, "");
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	if (!style.empty() && odb) {
		char path[128];
		snprintf(path, sizeof path, "OVL_StyleTemplate\\style_%s", style.c_str());
		if (const long key = odb->OpenKey(path)) {
			for (const char* name : kStyledAttributes) {
				if (Present(*attributes, name))
					continue;
				char valueName[64];
				snprintf(valueName, sizeof valueName, "s_%s", name);
				base::CString value;
				if (odb->QueryStringValue(key, valueName, value))
					attributes->Set(name, base::CUniString(value));
			}
		}
	}
	readAttributes(*attributes);
}

// The three click-action strings go to slots 0, 1 and 2 for left, middle and right; OnClick maps
// buttons to these slots.
void I2DWindow::readAttributes(base::TXMLAttributes& attributes)
{
	using P = base::CStdXMLParser;
	C2DApp* app = GetApp();
	base::CString text;
	P::GetStringParam(attributes, "name", text, "");
	if (!text.empty())
		SetName(text.c_str());
	P::GetStringParam(attributes, "soundStyle", m_SoundStyle, "");
	P::GetStringParam(attributes, "onClickL", m_ClickAction[0], "");
	P::GetStringParam(attributes, "onClickM", m_ClickAction[1], "");
	P::GetStringParam(attributes, "onClickR", m_ClickAction[2], "");

	// A missing colour takes the application's default, or 0 without an application. Current
	// colours start at the base values until OnHilite changes them.
	if (!ReadColor(attributes, "backColor", m_uBackColor))
		m_uBackColor = app ? app->GetBackColor() : 0;
	if (!ReadColor(attributes, "foreColor", m_uForeColor))
		m_uForeColor = app ? app->GetForeColor() : 0;
	if (!ReadColor(attributes, "hiliteColor", m_uHiliteColor))
		m_uHiliteColor = app ? app->GetHiliteColor() : 0;
	m_uCurBack = m_uBackColor;
	m_uCurFore = m_uForeColor;

	m_bRenderingEnabled = P::GetBoolParam(attributes, "render", true);
	m_bFollowsMouse = P::GetBoolParam(attributes, "mouse", false);
	// Visible and enabled both default to true; the calls skip layout here.
	if (P::GetBoolParam(attributes, "visible", true))
		Show(false);
	else
		Hide(false);
	if (P::GetBoolParam(attributes, "enable", true))
		Enable();
	else
		Disable();
	EnableHilite(P::GetBoolParam(attributes, "hilite", false));

	P::GetStringParam(attributes, "childAlign", text, "");
	// An empty or unknown alignment leaves the old value. A "break" alignment clears
	// m_bAlignsSelf.
	if (const uint32_t childAlign = parseAlign(text))
		m_uChildAlign = childAlign;
	P::GetStringParam(attributes, "align", text, "");
	if (const uint32_t align = parseAlign(text)) {
		m_uAlign = align;
		m_bAlignsSelf = (align & ALIGN_BREAK) == 0;
	}
	P::GetStringParam(attributes, "flags", text, "");
	const uint32_t flags = parseFlags(text);
	// Flags are only ever added here, never cleared.
	m_uFlags |= flags;
	P::GetStringParam(attributes, "state", text, "");
	m_uState = parseState(text, m_uState);

	C2DPoint base;
	// -1 on an axis takes the adjusted screen scale. A 0 on either axis copies the base of the
	// nearest ancestor whose base has both axes nonzero. With no such ancestor it ends as the
	// root's base, or {0,0} without a parent.
	if (ReadPair(attributes, "baseScreen", base)) {
		const C2DPoint screen = C2DApp::GetAdjustedScreenScale();
		if (base.x == -1)
			base.x = screen.x;
		if (base.y == -1)
			base.y = screen.y;
		if (base.x == 0 || base.y == 0) {
			base = {0, 0};
			for (const I2DWindow* w = m_pParent; w; w = w->m_pParent) {
				base = w->m_BaseScreen;
				if (base.x != 0 && base.y != 0)
					break;
			}
		}
		m_BaseScreen = base;
	}
	long ltwh[4];
	const long none[4] = {0, 0, 0, 0};
	// The values are left, top, width and height: "10,20,100,50" gives the rectangle
	// {10,20,110,70}. Each value is clamped, with a single warning for all four, and the rectangle
	// is then scaled to the screen.
	if (P::GetQuad(attributes, "ltwh", ltwh, none)) {
		bool repaired = false;
		const int32_t l = ClampCoordinate(ltwh[0], repaired), t = ClampCoordinate(ltwh[1], repaired);
		const int32_t w = ClampCoordinate(ltwh[2], repaired), h = ClampCoordinate(ltwh[3], repaired);
		if (repaired && app)
			app->WarnLayout("range", "layout value 'ltwh' kept within +-%d", kMaxLayoutCoordinate);
		m_DesignRect = {l, t, l + w, t + h};
		m_Rect = m_DesignRect;
		const C2DPoint screen = C2DApp::GetAdjustedScreenScale();
		ScaleToScreen(screen.x, screen.y);
		if (m_uAlign & ALIGN_NONE)
			m_ScreenRect = m_Rect;
	}
	P::GetStringParam(attributes, "drag", text, "");
	{
		const SWord dragWords[] = {{"x", WND_DRAGX}, {"y", WND_DRAGY}};
		// "x", "y" or "x|y" allow dragging along those axes.
		m_uFlags |= ParseWords(text.c_str(), dragWords);
	}
	// Client margins and spacing fall back to the application's values. Spacing falls back to
	// {4,4} when there is no application.
	if (!ReadPair(attributes, "clientTop", m_ClientTop))
		m_ClientTop = app ? app->GetClientTop() : C2DPoint{0, 0};
	if (!ReadPair(attributes, "clientBottom", m_ClientBottom))
		m_ClientBottom = app ? app->GetClientBottom() : C2DPoint{0, 0};
	if (!ReadPair(attributes, "xySpacing", m_XYSpacing))
		m_XYSpacing = app ? app->GetXYSpacing() : C2DPoint{4, 4};

	// "pal1" is the default tile set. It also selects the font before the frame reads its
	// attributes with the same drawing context.
	P::GetStringParam(attributes, "fccBack", text, "pal1");
	m_uFccBack = FourCCOf(text.c_str());
	m_iBackTile = P::GetIntParam(attributes, "backTile", -1);
	P::GetStringParam(attributes, "effect", text, "");
	m_uEffect = !text.empty() ? FourCCOf(text.c_str()) : (app ? app->GetEffectFCC() : 0);
	I2DDC* dc = app ? app->GetI2DDC() : nullptr;
	if (dc)
		dc->SelectFont(m_uFccBack);
	m_Frame.InitFromXML(nullptr, &attributes, dc);
}

// --- Clicks ---

bool I2DWindow::OnClick(EMouseBtns button)
{
	// The scope keeps the window allocated through the listener calls. The sound table is indexed
	// left, right, middle, matching kActionOf below.
	CUICallScope scope;
	if (m_bSoundsEnabled) {
		static const uint32_t kClickSounds[] = {WND_SNDLCLICK, WND_SNDRCLICK, WND_SNDMCLICK};
		doSoundEvent(kClickSounds[button]);
	}
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		m_Listeners[i]->OnClick(this, button);
	static const int kActionOf[] = {0, 2, 1};  // left, right, middle -> the action's slot
	// A listener may have destroyed the window; its action is a copy.
	const base::CString action = m_ClickAction[kActionOf[button]];
	// Returns true only when a click action was configured and run, whatever the listeners did.
	if (action.empty())
		return false;
	runClickAction(action);
	return true;
}

// Accepts only "name.visible(arg)". For example "panel.visible(TRUE)" shows the window named panel
// and lays it out. Any argument other than "true" (case-insensitive) hides it, and a missing
// closing parenthesis is tolerated. Any other command, a missing dot or an unknown name does
// nothing.
void I2DWindow::runClickAction(const base::CString& action)
{
	const char* text = action.c_str();
	const char* dot = strchr(text, '.');
	C2DApp* app = GetApp();
	if (!dot || !app)
		return;
	const std::string name(text, dot);
	const char* command = dot + 1;
	const char* open = strchr(command, '(');
	if (!open || size_t(open - command) != strlen("visible") || strncmp(command, "visible", open - command) != 0)
		return;
	std::string argument(open + 1);
	if (!argument.empty() && argument.back() == ')')
		argument.pop_back();
	I2DWindow* target = app->GetNamedWnd(name.c_str());
	if (!target)
		return;
	if (strcasecmp(argument.c_str(), "true") == 0)
		target->Show(true);
	else
		target->Hide(true);
}

// The hover sound plays only for windows registered for the mouse.
bool I2DWindow::OnMouseEnter()
{
	if (m_bMouseRegistered && m_bSoundsEnabled)
		doSoundEvent(WND_SNDHILITE);
	return true;
}

void I2DWindow::onDoubleClick(EMouseBtns button)
{
	CUICallScope scope;
	if (button == MOUSE_BTN_LEFT && m_bSoundsEnabled)
		doSoundEvent(WND_SNDDBLCLICK);
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		m_Listeners[i]->OnDoubleClick(this, button);
}

void I2DWindow::onMouseDown(EMouseBtns button)
{
	CUICallScope scope;
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		m_Listeners[i]->OnMouseDown(this, button);
}

void I2DWindow::onMouseUp(EMouseBtns button)
{
	CUICallScope scope;
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		m_Listeners[i]->OnMouseUp(this, button);
}

// --- Drawing ---

void I2DWindow::Render(I2DDC* dc)
{
	// Invisible windows skip their whole subtree. The saved clip stays {0,0,0,0} when the context
	// has none.
	if (!dc || !Visible())
		return;
	int saved[4] = {0, 0, 0, 0};
	if (const int* clip = dc->GetClipRect())
		memcpy(saved, clip, sizeof saved);
	const C2DRect& area = m_pViewPort ? *m_pViewPort : m_ScreenRect;
	// Intersects the saved clip with the viewport, or with the screen rectangle when there is no
	// viewport. Right and bottom never fall below left and top. For example, a saved {0,0,100,100}
	// and an area starting at x=150 give left 150 and right 150, an empty clip.
	const int clip[4] = {std::max(saved[0], area.left), std::max(saved[1], area.top),
	                     std::max(std::max(saved[0], area.left), std::min(saved[2], area.right)),
	                     std::max(std::max(saved[1], area.top), std::min(saved[3], area.bottom))};
	dc->SetClipRect(clip);
	if (m_bRenderingEnabled) {
		// The highlight state is worked out before each draw, and only for mouse-registered
		// windows.
		OnHilite(m_bMouseRegistered && testFlag(WND_HILITE | WND_MOUSEOVER));
		OnRender(dc);
	}
	// Children draw after the window's own OnRender and before OnPostRender. Later siblings are
	// painted over earlier ones, and the saved clip is restored at the end.
	for (I2DWindow* c = m_pFirst; c; c = c->m_pNext)
		c->Render(dc);
	OnPostRender(dc);
	dc->SetClipRect(saved);
}

// Listeners see the new state before the colours change. The foreground is always reset, and only
// the background switches to the highlight colour.
bool I2DWindow::OnHilite(bool hilite)
{
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		m_Listeners[i]->OnHilite(this, hilite);
	m_uCurFore = m_uForeColor;
	m_uCurBack = hilite ? m_uHiliteColor : m_uBackColor;
	return hilite;
}

void I2DWindow::OnRender(I2DDC* dc)
{
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		m_Listeners[i]->OnRender(this);
	// A window that follows the mouse keeps its size but moves its top-left corner to the last
	// mouse position, then lays out again before drawing.
	if (m_bFollowsMouse) {
		const int32_t w = m_ScreenRect.Width(), h = m_ScreenRect.Height();
		m_ScreenRect = {s_LastMouse.x, s_LastMouse.y, s_LastMouse.x + w, s_LastMouse.y + h};
		Layout();
	}
	if (!dc)
		return;
	dc->SetEffect(m_uEffect);
	// The background tile fills the client rectangle, and the frame is drawn around the full
	// screen rectangle with the same tile set and colour.
	dc->DrawTile(m_ClientRect, m_uFccBack, m_uCurBack, m_iBackTile, false);
	m_Frame.Render(m_ScreenRect, m_uFccBack, m_uCurBack, dc);
}

// --- Dump ---

void I2DWindow::Dump(base::IFileAccessor* out, int indent) const
{
	// Hidden windows and their whole subtrees are left out of the dump.
	if (!out || !Visible())
		return;
	char line[1024];
	// The indent is limited to 255 blanks, which leaves most of the 1024-byte line for the text;
	// snprintf cuts off anything longer.
	const int blanks = std::clamp(indent, 0, 255);
	for (int i = 0; i < blanks; ++i)
		line[i] = ' ';
	const C2DRect& s = m_ScreenRect;
	const C2DRect& c = m_ClientRect;
	snprintf(line + blanks, sizeof line - blanks,
	         "'%s'\t(%s)\t[ %.3d, %.3d, %.3d, %.3d ]\t[ %.3d, %.3d, %.3d, %.3d ]\tVisible=%s\tEnabled=%s\tparent='%s'\r\n",
	         Name(), GetClassNameA(), s.left, s.top, s.right, s.bottom, c.left, c.top, c.right, c.bottom,
	         Visible() ? "true" : "false", IsEnabled() ? "true" : "false", m_pParent ? m_pParent->Name() : "none");
	out->PutString(line);
	for (const I2DWindow* child = m_pFirst; child; child = child->m_pNext)
		child->Dump(out, indent + kDumpIndentStep);
}

}  // namespace O2DS
