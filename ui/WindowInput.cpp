// Input of a window: mouse messages, hovering, dragging, focus, tab stops,
// keys and window sounds.
#include "ui/App.h"
#include "ui/Window.h"

#include "base/Global.h"
#include "base/Logging.h"
#include "base/MouseHandler.h"

#include <algorithm>

namespace O2DS {

namespace {

// Any code other than middle or right, the wheel included, is read as the left button; the wheel
// is filtered out before this is called.
EMouseBtns ButtonOf(int button)
{
	switch (button) {
	case base::MOUSE_BUTTON_MIDDLE: return MOUSE_BTN_MIDDLE;
	case base::MOUSE_BUTTON_RIGHT: return MOUSE_BTN_RIGHT;
	default: return MOUSE_BTN_LEFT;
	}
}

uint32_t HeldBit(EMouseBtns button)
{
	switch (button) {
	case MOUSE_BTN_RIGHT: return WND_RIGHTDOWN;
	case MOUSE_BTN_MIDDLE: return WND_MIDDLEDOWN;
	default: return WND_LEFTDOWN;
	}
}

bool Inside(const C2DRect& r, const C2DPoint& p)
{
	// Edges are inclusive, so a point on the right or bottom edge counts as inside.
	return r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom;
}

}  // namespace

// --- Mouse ---

void I2DWindow::handleMouseEvent(int button, int action, const C2DPoint& point, float wheel)
{
	// Keeps this window in memory if a callback destroys it, so that the m_bDead checks after each
	// callback stay readable.
	CUICallScope scope;
	C2DApp* app = GetApp();
	// Stored before any early return so that handleMouseOver tests this point.
	s_LastMouse = point;
	// Losing focus only releases held buttons, calling onMouseUp without a click.
	if (action == base::MOUSE_ACTION_FOCUS) {
		resetMouseEvents();
		return;
	}
	// Hover state is refreshed even when the checks below then ignore the message.
	handleMouseOver();
	if (!Visible() || !IsEnabled() || !m_bRenderingEnabled || !m_bMouseRegistered || m_bDead)
		return;
	if (button == base::MOUSE_BUTTON_WHEEL) {
		onMouseWheelScroll(wheel);
		return;
	}
	const EMouseBtns b = ButtonOf(button);
	const uint32_t held = HeldBit(b);
	if (MouseOver()) {
		if (action == base::MOUSE_ACTION_DBLCLK) {
			onDoubleClick(b);
			// A double click also counts as a press if the button is not already held, so the
			// release that follows produces a click.
			if (!testFlag(held) && !m_bDead) {
				setFlag(held);
				onMouseDown(b);
			}
		} else if (action == base::MOUSE_ACTION_DOWN) {
			setFlag(held);
			onMouseDown(b);
			if (b == MOUSE_BTN_LEFT && !m_bDead) {
				if (DragsX() || DragsY()) {
					// The press point becomes the drag position. The root's PreRender promotes the
					// pending window to the drag window once no other drag is running.
					m_DragPos = point;
					m_bDragging = true;
					if (app)
						app->SetPendingDragWindow(this);
				}
				// A root window takes focus directly. A child asks its parent, which accepts only
				// tab stops.
				if (!m_pParent) {
					if (app)
						app->SetFocusWindow(this);
				} else {
					m_pParent->onChildFocusChange(this);
				}
			}
		} else if (action == base::MOUSE_ACTION_UP && testFlag(held)) {
			unsetFlag(held);
			onMouseUp(b);
			if (m_bDead)
				return;
			I2DWindow* dragging = app ? app->GetDragWindow() : nullptr;
			if (b == MOUSE_BTN_LEFT) {
				// Ending this window's own drag still produces the click. A drag by another window
				// suppresses it.
				if (dragging == this) {
					m_DragPos = {-1, -1};
					m_bDragging = false;
					app->SetDragWindow(nullptr);
					dragging = nullptr;
				}
				if (!dragging || dragging == this)
					OnClick(MOUSE_BTN_LEFT);
				if (app && app->GetDragWindow() == this)
					app->SetDragWindow(nullptr);
			} else if (b == MOUSE_BTN_RIGHT) {
				if (!dragging || dragging == this)
					OnClick(MOUSE_BTN_RIGHT);
			} else {
				if (!dragging) {
					// onMouseUp may have disabled the window, so this is checked again before the
					// middle click.
					if (IsEnabled())
						OnClick(MOUSE_BTN_MIDDLE);
				} else if (dragging == this) {
					m_DragPos = {-1, -1};
					m_bDragging = false;
					if (IsEnabled())
						OnClick(MOUSE_BTN_MIDDLE);
				}
			}
		}
		return;
	}
	// Once the pointer is outside, a held button is released without a click, and the hover and
	// held flags are cleared.
	if (testFlag(held))
		onMouseUp(b);
	unsetFlag(WND_MOUSEOVER | kHeldButtons);
	if (b == MOUSE_BTN_LEFT && action == base::MOUSE_ACTION_UP && app && app->GetDragWindow() == this)
		app->SetDragWindow(nullptr);
}

void I2DWindow::resetMouseEvents()
{
	// Each bit is cleared before its onMouseUp so a re-entrant call does not release it twice. The
	// loop stops once the window dies.
	static const EMouseBtns kOrder[] = {MOUSE_BTN_RIGHT, MOUSE_BTN_LEFT, MOUSE_BTN_MIDDLE};
	for (EMouseBtns b : kOrder)
		if (testFlag(HeldBit(b)) && !m_bDead) {
			unsetFlag(HeldBit(b));
			onMouseUp(b);
		}
}

void I2DWindow::handleMouseOver()
{
	// Hidden windows and windows with m_bFollowsMouse keep their hover flag unchanged.
	if (!Visible() || m_bFollowsMouse)
		return;
	// A child can be hovered only while its parent is. OnMouseLeave runs on every such call, not
	// only on the change.
	if (m_pParent && !m_pParent->MouseOver()) {
		OnMouseLeave();
		unsetFlag(WND_MOUSEOVER);
		return;
	}
	// A viewport, when set, replaces the screen rectangle as the hit area.
	const C2DRect& area = m_pViewPort ? *m_pViewPort : m_ScreenRect;
	if (Inside(area, s_LastMouse)) {
		if (!MouseOver()) {
			OnMouseEnter();
			setFlag(WND_MOUSEOVER);
		}
	} else {
		OnMouseLeave();
		unsetFlag(WND_MOUSEOVER);
	}
}

void I2DWindow::HandleMousePos()
{
	const C2DPoint cursor = {base::blGlobal.MouseX, base::blGlobal.MouseY};
	if (cursor == s_LastCursor) {
		s_MouseDelta = {0, 0};
		return;
	}
	// The delta is the change since the last reading: from (100, 50) to (104, 47) gives (4, -3).
	// It stays 0 when the previous reading has both coordinates negative.
	s_MouseDelta = s_LastCursor.x < 0 && s_LastCursor.y < 0 ? C2DPoint{0, 0}
	                                                          : C2DPoint{cursor.x - s_LastCursor.x, cursor.y - s_LastCursor.y};
	s_LastCursor = cursor;
	// The cursor is also copied to the last mouse position, so hover tests between messages use
	// it.
	s_LastMouse = cursor;
}

void I2DWindow::PreRender()
{
	if (!m_pParent)
		HandleMousePos();
	// Hover is updated top-down so that each child sees its parent's fresh MouseOver. Hidden
	// subtrees are skipped.
	if (Visible()) {
		handleMouseOver();
		for (I2DWindow* c = m_pFirst; c; c = c->m_pNext)
			c->PreRender();
	}
	C2DApp* app = GetApp();
	if (m_pParent || !app)
		return;
	// A pending drag waits until no drag is running. The active drag window then moves by this
	// frame's delta.
	if (!app->GetDragWindow() && app->GetPendingDragWindow()) {
		app->SetDragWindow(app->GetPendingDragWindow());
		app->SetPendingDragWindow(nullptr);
	}
	if (I2DWindow* dragging = app->GetDragWindow())
		dragging->drag();
}

void I2DWindow::registerMouseListener()
{
	if (m_bMouseRegistered)
		return;
	m_bMouseRegistered = true;
	if (C2DApp* app = GetApp())
		app->RegisterMouseWindow(this);
}

void I2DWindow::unregisterMouseListener()
{
	if (!m_bMouseRegistered)
		return;
	// Clears hover, held buttons and drag state, and drops any reference the application keeps to
	// this window as drag or pending window.
	m_bMouseRegistered = false;
	unsetFlag(WND_MOUSEOVER | kHeldButtons);
	C2DApp* app = GetApp();
	if (app) {
		app->UnregisterMouseWindow(this);
		if (app->GetDragWindow() == this)
			app->SetDragWindow(nullptr);
		if (app->GetPendingDragWindow() == this)
			app->SetPendingDragWindow(nullptr);
	}
	m_bDragging = false;
	m_DragPos = {-1, -1};
}

void I2DWindow::checkState(bool parentActive)
{
	if (m_bDead)
		return;
	C2DApp* app = GetApp();
	const bool takesStack = testFlag(WND_MODAL) || testFlag(WND_FOCUS);
	// A hidden or disabled window, or one under an inactive parent, leaves the modal stack if it
	// is modal or focus-taking, forgets its focused child and stops receiving mouse messages.
	if (!activeState() || !parentActive) {
		if (takesStack) {
			if (app)
				app->RemoveModalWindow(this);
			m_pFocusedChild = nullptr;
		}
		unregisterMouseListener();
		return;
	}
	if (takesStack && app)
		app->SetModalWindow(this);
	// Registers unless this is a non-modal child of an unregistered parent, so registration
	// spreads down from roots and modal windows.
	if (!m_bMouseRegistered && !(!IsModal() && m_pParent && !m_pParent->m_bMouseRegistered))
		registerMouseListener();
}

void I2DWindow::checkStateRecursive(bool parentActive)
{
	// The parent is checked before its children, which the registration test in checkState relies
	// on.
	checkState(parentActive);
	const bool active = activeState() && parentActive;
	for (I2DWindow* c = m_pFirst; c; c = c->m_pNext)
		c->checkStateRecursive(active);
}

void I2DWindow::drag() { drag(s_MouseDelta.x, s_MouseDelta.y); }

void I2DWindow::drag(int32_t dx, int32_t dy)
{
	if (!DragsX() && !DragsY())
		return;
	// Adds the delta to each enabled axis, clamps the position inside the parent's client
	// rectangle and keeps a locked axis where it is. A drag x of 170 in a client rectangle with
	// right edge 200 gives a 50-wide window a left of 150.
	if (DragsX())
		m_DragPos.x += dx;
	if (DragsY())
		m_DragPos.y += dy;
	int32_t x = m_DragPos.x, y = m_DragPos.y;
	const int32_t w = m_ScreenRect.Width(), h = m_ScreenRect.Height();
	if (m_pParent) {
		const C2DRect& c = m_pParent->m_ClientRect;
		x = std::max(c.left, std::min(x, c.right - w));
		y = std::max(c.top, std::min(y, c.bottom - h));
	}
	if (!DragsX())
		x = m_ScreenRect.left;
	if (!DragsY())
		y = m_ScreenRect.top;
	const int32_t mx = x - m_ScreenRect.left, my = y - m_ScreenRect.top;
	// Without movement there is no layout and no parent notice.
	if (mx == 0 && my == 0)
		return;
	m_Rect = {m_Rect.left + mx, m_Rect.top + my, m_Rect.right + mx, m_Rect.bottom + my};
	m_ScreenRect = {x, y, x + w, y + h};
	Layout();
	if (m_pParent)
		m_pParent->OnDragOwner();
}

// --- Focus and tab stops ---

I2DWindow* I2DWindow::focusOwner()
{
	for (I2DWindow* w = this; w; w = w->m_pParent)
		if (w->IsModal())
			return w;
	// Null when neither this window nor any ancestor is modal.
	return nullptr;
}

void I2DWindow::SetFocus()
{
	if (!IsEnabled() || !Visible())
		return;
	// A non-modal window only marks itself, and only if it is a tab stop. A modal window with no
	// remembered child picks the first default tab stop in depth-first order, or else the first
	// tab stop.
	if (!IsModal()) {
		if (testFlag(WND_TABSTOP))
			setFlag(WND_HASFOCUS);
		return;
	}
	setFlag(WND_HASFOCUS);
	if (m_pFocusedChild || !m_pFirst)
		return;
	I2DWindow* stop = getNextTabstop(nullptr, true);
	if (!stop)
		stop = getNextTabstop(nullptr, false);
	if (!stop)
		return;
	m_pFocusedChild = stop;
	logging.Log(base::LOG_INFO, "Setting focus to tabstop window '%s'", stop->Name());
	if (C2DApp* app = GetApp())
		app->SetFocusWindow(stop);
}

void I2DWindow::onChildFocusChange(I2DWindow* child)
{
	// Only an active parent passes focus on, and only to a tab stop. The child is remembered by
	// the parent's nearest modal window.
	if (!IsEnabled() || !Visible() || !child || !child->testFlag(WND_TABSTOP))
		return;
	if (C2DApp* app = GetApp())
		app->SetFocusWindow(child);
	if (I2DWindow* owner = focusOwner())
		owner->m_pFocusedChild = child;
}

void I2DWindow::ForgetFocusedChild(const I2DWindow* gone)
{
	// Cleared when the removed window, as ContainsChild judges, holds the remembered child.
	if (m_pFocusedChild && gone->ContainsChild(m_pFocusedChild))
		m_pFocusedChild = nullptr;
}

I2DWindow* I2DWindow::getNextTabstop(I2DWindow* start, bool withDefault)
{
	const uint32_t need = WND_VISIBLE | WND_ENABLED | WND_TABSTOP | (withDefault ? uint32_t(WND_DEFAULT) : 0u);
	// Without a start, children are searched depth-first: a child that matches, else its own
	// descendants. withDefault also requires WND_DEFAULT.
	if (!start) {
		for (I2DWindow* c = m_pFirst; c; c = c->m_pNext) {
			if (c->testFlag(need))
				return c;
			if (I2DWindow* found = c->getNextTabstop(nullptr, withDefault))
				return found;
		}
		return nullptr;
	}
	// From a start, the search walks forward through siblings and their subtrees, climbing when a
	// row ends and wrapping to this window's first child. It gives null on returning to the start,
	// on reaching this window's parent, or after kMaxTabClimbs climbs.
	const uint32_t plain = WND_VISIBLE | WND_ENABLED | WND_TABSTOP;
	I2DWindow* node = start;
	int climbs = 0;
	while (node) {
		if (node == start && climbs > 0)
			return nullptr;
		if (node != start && node->testFlag(plain))
			return node;
		if (node == m_pParent)
			return nullptr;
		if (I2DWindow* found = node->getNextTabstop(nullptr, false))
			return found;
		if (node->m_pNext) {
			node = node->m_pNext;
			continue;
		}
		I2DWindow* parent = node->m_pParent;
		if (++climbs > kMaxTabClimbs || !parent)
			return nullptr;
		if (parent == this)
			node = m_pFirst;
		else if (parent == start->m_pParent)
			node = parent->m_pNext;
		else
			node = parent;
	}
	return nullptr;
}

// --- Keys ---

bool I2DWindow::OnChar(uint16_t character)
{
	if (!Visible() || !IsEnabled())
		return false;
	CUICallScope scope;
	// Listeners are asked in order, and the first to return true ends the search.
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		if (m_Listeners[i]->OnChar(this, character))
			return true;
	return false;
}

bool I2DWindow::OnVirtualKeyUp(uint16_t key)
{
	if (!Visible() || !IsEnabled())
		return false;
	CUICallScope scope;
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		if (m_Listeners[i]->OnVirtualKeyUp(this, key))
			return true;
	return false;
}

bool I2DWindow::OnVirtualKeyDown(uint16_t key)
{
	if (!Visible() || !IsEnabled())
		return false;
	CUICallScope scope;
	bool handled = false;
	for (uint32_t i = 0; i < m_Listeners.GetSize() && !handled; ++i)
		handled = m_Listeners[i]->OnVirtualKeyDown(this, key);
	// After the listeners, a modal window consumes Tab, but only while it has a focused child, and
	// moves focus with wraparound. Return always sends kReturnSignal with zeros, even when a
	// listener has handled it.
	if (!IsModal() || m_bDead)
		return handled;
	if (key == kKeyTab && m_pFocusedChild) {
		I2DWindow* next = getNextTabstop(m_pFocusedChild, false);
		if (!next)
			next = getNextTabstop(nullptr, false);
		if (next && next != m_pFocusedChild) {
			m_pFocusedChild = next;
			if (C2DApp* app = GetApp())
				app->SetFocusWindow(next);
		}
		return true;
	}
	if (key == kKeyReturn)
		Signal(kReturnSignal, 0, 0);
	return handled;
}

// --- Sounds ---

void I2DWindow::doSoundEvent(uint32_t flag)
{
	// Plays only when this window has that sound flag set. The sound style falls back to the class
	// name.
	if (!Visible() || !IsEnabled() || !testFlag(flag))
		return;
	if (C2DApp* app = GetApp())
		app->PlayWindowSound(flag, m_SoundStyle.empty() ? GetClassNameA() : m_SoundStyle.c_str());
}

}  // namespace O2DS
