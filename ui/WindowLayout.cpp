// Window layout: the design rectangle scaled to the screen, a window placed
// in its parent's client area, and children flowed in rows.
#include "ui/App.h"
#include "ui/Window.h"

#include "base/Assert.h"

#include <cstdint>

namespace O2DS {

namespace {

// An edge times num / den, truncated toward zero, in 64 bits.
int32_t Scale(int32_t edge, int32_t num, int32_t den)
{
	// The product is taken in 64 bits, so edge times num cannot overflow before the division. For
	// example, edge 100, num 1280 and den 640 give 200, and edge -3, num 1 and den 2 give -1. The
	// caller must make sure den is not 0.
	return static_cast<int32_t>(int64_t(edge) * num / den);
}

// Shifts all four edges by the same amount, so width and height stay the same.
void Move(C2DRect& r, int32_t dx, int32_t dy)
{
	r.left += dx;
	r.right += dx;
	r.top += dy;
	r.bottom += dy;
}

// Puts the top-left corner at (x, y) and keeps the size.
void MoveTo(C2DRect& r, int32_t x, int32_t y) { Move(r, x - r.left, y - r.top); }

}  // namespace

// Each design edge is multiplied by the ratio of the adjusted screen scale to the base screen on
// that axis. For example, design left 40 with base.x 800 and screen.x 1600 gives 80. If no base
// with both sides at least 1 is found, m_Rect is left as it was. width and height are only passed
// on to the children.
void I2DWindow::ScaleToScreen(int32_t width, int32_t height)
{
	C2DPoint base;
	getBaseScreen(base);
	// This check keeps a zero or negative base from reaching Scale as the divisor.
	if (base.x >= 1 && base.y >= 1) {
		const C2DPoint screen = C2DApp::GetAdjustedScreenScale();
		m_Rect = {Scale(m_DesignRect.left, screen.x, base.x), Scale(m_DesignRect.top, screen.y, base.y),
		          Scale(m_DesignRect.right, screen.x, base.x), Scale(m_DesignRect.bottom, screen.y, base.y)};
	}
	// ALIGN_NONE windows get their screen rectangle here directly. Other windows keep theirs until
	// Layout places them.
	if (m_uAlign & ALIGN_NONE)
		m_ScreenRect = m_Rect;
	// Scales the whole subtree depth first, with each child looking up its own base screen.
	for (I2DWindow* c = m_pFirst; c; c = c->m_pNext)
		c->ScaleToScreen(width, height);
}

// Walks from this window up through its parents and stops at the first base screen with both
// coordinates nonzero. If there is none, out holds the topmost ancestor's value.
void I2DWindow::getBaseScreen(C2DPoint& out) const
{
	out = m_BaseScreen;
	for (const I2DWindow* w = this; w; w = w->m_pParent) {
		out = w->m_BaseScreen;
		if (out.x != 0 && out.y != 0)
			return;
	}
}

// The size is clamped to kMaxLayoutCoordinate, so the cast to int32_t cannot turn negative. The
// outer size is the client size plus both client margins plus the frame. For example, width 100,
// margins 4 and 4 and a frame 10 wide give an outer width of 118.
void I2DWindow::SetClientSize(uint32_t width, uint32_t height)
{
	C2DRect frame;
	m_Frame.GetFrameRect(frame);
	const int32_t w = int32_t(std::min<uint32_t>(width, kMaxLayoutCoordinate));
	const int32_t h = int32_t(std::min<uint32_t>(height, kMaxLayoutCoordinate));
	const int32_t outerW = w + m_ClientTop.x + m_ClientBottom.x + frame.Width();
	const int32_t outerH = h + m_ClientTop.y + m_ClientBottom.y + frame.Height();
	// The three rectangles keep their left and top and get the same new size.
	for (C2DRect* r : {&m_DesignRect, &m_Rect, &m_ScreenRect}) {
		r->right = r->left + outerW;
		r->bottom = r->top + outerH;
	}
	// The client rectangle gets only the bare client size, without margins or frame.
	m_ClientRect.right = m_ClientRect.left + w;
	m_ClientRect.bottom = m_ClientRect.top + h;
}

// Returns true only for STATE_MAX, where the window covers the parent's whole client rectangle and
// the caller skips any further placement. STATE_MAXX and STATE_MAXY widen m_Rect on one axis and
// return false, so normal placement then uses the widened rectangle.
bool I2DWindow::Maximize()
{
	if (!m_pParent)
		return false;
	const C2DRect& pc = m_pParent->m_ClientRect;
	switch (m_uState) {
	case STATE_MAX: m_ScreenRect = pc; return true;
	case STATE_MAXX:
		m_Rect.left = pc.left + m_pParent->m_ClientTop.x;
		m_Rect.right = pc.right - m_pParent->m_ClientBottom.x;
		return false;
	case STATE_MAXY:
		m_Rect.top = pc.top;
		m_Rect.bottom = pc.bottom;
		return false;
	default: return false;
	}
}

// Unless ALIGN_PARENT is set, rect is moved by the container's top-left. With ALIGN_PARENT, out
// keeps its current place. ALIGN_NONE stops there. The other flags are applied in a fixed order,
// so a later flag overrides an earlier one on the same axis. The last parameter is not read.
void I2DWindow::LocalLayout(C2DRect& out, const C2DRect& rect, const C2DRect& c, uint32_t align, uint32_t)
{
	if (!(align & ALIGN_PARENT))
		out = {rect.left + c.left, rect.top + c.top, rect.right + c.left, rect.bottom + c.top};
	if (align & ALIGN_NONE)
		return;
	if (align & ALIGN_LEFT)
		Move(out, c.left - out.left, 0);
	if (align & ALIGN_RIGHT)
		Move(out, c.right - out.right, 0);
	// The shift is added to out's current place. For example, with rect.left 0, a container 200
	// wide and out 50 wide, the shift is 75, so out lands at c.left + 75.
	if (align & ALIGN_CENTERX)
		Move(out, (c.Width() - out.Width()) / 2, 0);
	if (align & ALIGN_CENTERY)
		Move(out, 0, (c.Height() - out.Height()) / 2);
	if (align & ALIGN_BOTTOM)
		Move(out, 0, c.bottom - out.bottom);
	// TOP is applied after BOTTOM and CENTERY, so with both set the top edge wins.
	if (align & ALIGN_TOP)
		Move(out, 0, c.top - out.top);
	// The fill flags run last: they stretch the right or bottom edge to the container's after out
	// has been moved.
	if (align & ALIGN_FILLX)
		out.right = c.right;
	if (align & ALIGN_FILLY)
		out.bottom = c.bottom;
}

// Hidden windows, windows that don't align themselves, parentless windows and fully maximised
// windows are left alone. A window with DragsX and DragsY both set and a positive screen size also
// keeps its current screen rectangle. The container is the parent's client rectangle minus the
// parent's margins.
void I2DWindow::LocalLayout()
{
	if (!Visible() || !m_bAlignsSelf || !m_pParent || Maximize())
		return;
	if (DragsX() && DragsY() && m_ScreenRect.Width() > 0 && m_ScreenRect.Height() > 0)
		return;
	const I2DWindow& p = *m_pParent;
	const C2DRect container = {p.m_ClientRect.left + p.m_ClientTop.x, p.m_ClientRect.top + p.m_ClientTop.y,
	                           p.m_ClientRect.right - p.m_ClientBottom.x, p.m_ClientRect.bottom - p.m_ClientBottom.y};
	LocalLayout(m_ScreenRect, m_Rect, container, m_uAlign, m_uState);
}

// True for hidden windows and for windows that align themselves but not to the parent. Those are
// placed by LocalLayout, not by the parent's flow. This matches the flows test in Layout.
bool I2DWindow::IsNotLayoutable() const
{
	return !Visible() || (m_bAlignsSelf && !(m_uAlign & ALIGN_PARENT));
}

// Returns the nearest following sibling that takes part in the flow, or nullptr.
I2DWindow* I2DWindow::GetNextLayoutable() const
{
	for (I2DWindow* c = m_pNext; c; c = c->m_pNext)
		if (!c->IsNotLayoutable())
			return c;
	return nullptr;
}

// Returns the nearest preceding sibling that takes part in the flow, or nullptr.
I2DWindow* I2DWindow::GetPrevLayoutable() const
{
	for (I2DWindow* c = m_pPrev; c; c = c->m_pPrev)
		if (!c->IsNotLayoutable())
			return c;
	return nullptr;
}

// First this window is placed, then its client rectangle is derived. Next the flowing children are
// placed according to m_uChildAlign and the block is shifted vertically. Last, every visible child
// is laid out in turn. Children are placed before their own Layout runs, so their client
// rectangles come from their new screen rectangles.
void I2DWindow::Layout()
{
	if (!m_pParent)
		m_ScreenRect = m_Rect;
	else
		LocalLayout();

	m_ClientRect = m_ScreenRect;
	if (m_Frame.Visible()) {
		m_Frame.AdjustWindowRect(m_ClientRect);
	} else {
		m_ClientRect.left += m_ClientTop.x;
		m_ClientRect.top += m_ClientTop.y;
		m_ClientRect.right -= m_ClientBottom.x;
		m_ClientRect.bottom -= m_ClientBottom.y;
	}
	// A negative client size is reset to the margin sum, which makes the inner area L..R or T..B
	// below empty rather than inverted. For example, top 50, bottom 40 and margins 2 and 3 give
	// bottom 55, so T equals B at 52.
	if (m_ClientRect.Height() < 0)
		m_ClientRect.bottom = m_ClientRect.top + m_ClientTop.y + m_ClientBottom.y;
	if (m_ClientRect.Width() < 0)
		m_ClientRect.right = m_ClientRect.left + m_ClientTop.x + m_ClientBottom.x;

	// L, T, R and B are the inner area the children flow in.
	const int32_t L = m_ClientRect.left + m_ClientTop.x, T = m_ClientRect.top + m_ClientTop.y;
	const int32_t R = m_ClientRect.right - m_ClientBottom.x, B = m_ClientRect.bottom - m_ClientBottom.y;
	const uint32_t A = m_uChildAlign;
	auto flows = [](const I2DWindow* c) { return c->Visible() && (!c->m_bAlignsSelf || (c->m_uAlign & ALIGN_PARENT)); };
	I2DWindow* first = nullptr;
	for (I2DWindow* c = m_pFirst; c && !first; c = c->m_pNext)
		if (flows(c))
			first = c;
	auto nextFlowing = [&](I2DWindow* c) {
		for (c = c->m_pNext; c; c = c->m_pNext)
			if (flows(c))
				return c;
		return static_cast<I2DWindow*>(nullptr);
	};

	// Left-to-right flow is used for LEFT, for CENTERX, and for BOTTOM without RIGHT. RIGHT takes
	// the right-to-left branch. Otherwise each child keeps its own offset.
	if ((A & (ALIGN_LEFT | ALIGN_CENTERX)) || ((A & ALIGN_BOTTOM) && !(A & ALIGN_RIGHT))) {
		I2DWindow* rowStart = nullptr;
		I2DWindow* prev = nullptr;
		int32_t rowHeight = 0;
		// The shift centres the span from from's left edge to to's right edge inside L..R. For
		// example, L 0, R 300 and a span of 100 give a shift of 100. With from or to null, nothing
		// moves.
		auto centreRow = [&](I2DWindow* from, I2DWindow* to) {
			if (!from || !to)
				return;
			const int32_t shift = (R - L - (to->m_ScreenRect.right - from->m_ScreenRect.left)) / 2;
			for (I2DWindow* c = from;; c = nextFlowing(c)) {
				Move(c->m_ScreenRect, shift, 0);
				if (c == to)
					break;
			}
		};
		for (I2DWindow* c = first; c; c = nextFlowing(c)) {
			// For a parentless window, every flowing child fills the whole inner area.
			if (!m_pParent) {
				c->m_ScreenRect = {L, T, R, B};
				continue;
			}
			// Fully maximised children never become prev, so the next child is placed after the
			// last child that was placed.
			if (c->Maximize())
				continue;
			const int32_t w = c->m_Rect.Width(), h = c->m_Rect.Height();
			if (!prev) {
				c->m_ScreenRect = {L, T, L + w, T + h};
				rowStart = c;
				rowHeight = h;
			} else {
				if (prev->m_ScreenRect.Height() < 0)
					base::BrellAssert(1, "I2DWindow::Layout() Invalid PrevChild Window Height, is negative!");
				const int32_t x = prev->m_ScreenRect.right + m_XYSpacing.x;
				const int32_t y = prev->m_ScreenRect.top;
				// A row ends on ALIGN_BREAK or when the child would pass R. The new row starts at
				// the previous row's top plus its tallest child plus the spacing. For example, top
				// 10, tallest 30 and spacing 4 give 44. A child wider than the area still starts
				// at L.
				if ((c->m_uAlign & ALIGN_BREAK) || x + w > R) {
					if (A & ALIGN_CENTERX)
						centreRow(rowStart, prev);
					const int32_t ny = y + rowHeight + m_XYSpacing.y;
					c->m_ScreenRect = {L, ny, L + w, ny + h};
					rowStart = c;
					rowHeight = h;
				} else {
					c->m_ScreenRect = {x, y, x + w, y + h};
					rowHeight = std::max(rowHeight, h);
				}
			}
			// A child that starts a row and is also the last flowing child is centred on its own.
			if (rowStart == c && !nextFlowing(c) && (A & ALIGN_CENTERX))
				centreRow(c, c);
			prev = c;
		}
	} else if (A & ALIGN_RIGHT) {
		I2DWindow* rowStart = nullptr;
		I2DWindow* prev = nullptr;
		int32_t rowHeight = 0;
		bool wrapped = false;
		// Packs a row again leftwards from the right edge x.
		auto pack = [&](I2DWindow* from, I2DWindow* to, int32_t x) {
			// Walks from from to to inclusive, placing each child's right edge at x. For example,
			// with x 300, width 50 and spacing 5, the first child covers 250..300 and the next one
			// ends at 245.
			for (I2DWindow* c = from; c; c = nextFlowing(c)) {
				const int32_t w = c->m_ScreenRect.Width();
				::O2DS::MoveTo(c->m_ScreenRect, x - w, c->m_ScreenRect.top);
				x -= w + m_XYSpacing.x;
				if (c == to)
					break;
			}
		};
		for (I2DWindow* c = first; c; c = nextFlowing(c)) {
			if (c->Maximize())
				continue;
			const int32_t w = c->m_Rect.Width(), h = c->m_Rect.Height();
			if (!prev) {
				c->m_ScreenRect = {R - w, T, R, T + h};
				rowStart = c;
				rowHeight = h;
			} else {
				const int32_t right = prev->m_ScreenRect.left - m_XYSpacing.x;
				const int32_t y = prev->m_ScreenRect.top;
				// A child that would cross L starts a new row. The finished row is packed again
				// from R first.
				if (right - w < L) {
					pack(rowStart, prev, R);
					const int32_t ny = y + rowHeight + m_XYSpacing.y;
					c->m_ScreenRect = {R - m_XYSpacing.x - w, ny, R - m_XYSpacing.x, ny + h};
					rowStart = c;
					rowHeight = h;
					wrapped = true;
				} else {
					c->m_ScreenRect = {right - w, y, right, y + h};
					rowHeight = std::max(rowHeight, h);
				}
			}
			prev = c;
		}
		// The last row is packed again only after at least one wrap, and then from this window's
		// own right edge.
		if (wrapped)
			pack(rowStart, prev, m_ScreenRect.right);
	} else {
		// Each child keeps its m_Rect offset from the inner top-left. For example, {10,10,60,30}
		// with L 100 and T 50 becomes {110,60,160,80}.
		for (I2DWindow* c = first; c; c = nextFlowing(c))
			if (!c->Maximize()) {
				c->m_ScreenRect = c->m_Rect;
				Move(c->m_ScreenRect, L, T);
			}
	}

	// The block runs from first's top to the bottom of m_pLast, the list's last child. CENTERY
	// wins over BOTTOM. For example, a height of 200 with a block of 120 gives dy 40.
	if (first && m_pLast && (A & (ALIGN_CENTERY | ALIGN_BOTTOM))) {
		const int32_t dy = (A & ALIGN_CENTERY)
		                       ? (B - T - (m_pLast->m_ScreenRect.bottom - first->m_ScreenRect.top)) / 2
		                       : B - m_pLast->m_ScreenRect.bottom - m_XYSpacing.y;
		for (I2DWindow* c = first; c; c = nextFlowing(c))
			Move(c->m_ScreenRect, 0, dy);
	}

	// Self-aligning children are placed here too, by the LocalLayout call inside their own Layout.
	for (I2DWindow* c = m_pFirst; c; c = c->m_pNext)
		if (c->Visible())
			c->Layout();
}

// For ALIGN_NONE windows, Layout rebuilds the screen rectangle from m_Rect. Moving m_Rect by the
// same amount makes the Layout below keep the new place.
void I2DWindow::MoveTo(int32_t x, int32_t y)
{
	const int32_t dx = x - m_ScreenRect.left, dy = y - m_ScreenRect.top;
	Move(m_ScreenRect, dx, dy);
	if (m_uAlign & ALIGN_NONE)
		Move(m_Rect, dx, dy);
	Layout();
}

void I2DWindow::SetRect(const C2DRect& rect, bool layout)
{
	m_Rect = rect;
	// Without layout, the new rectangle is used at the next Layout.
	if (layout)
		Layout();
}

void I2DWindow::SetScreenRect(const C2DRect& rect, bool layout)
{
	m_ScreenRect = rect;
	// A later Layout may place the window again and replace this rectangle.
	if (layout)
		Layout();
}

void I2DWindow::setAlignFlag(uint32_t bits)
{
	m_uAlign |= bits;
	// A window aligns itself when any flag is set, unless ALIGN_BREAK is among them. A window with
	// ALIGN_BREAK stays in the parent's flow and only starts a new row.
	m_bAlignsSelf = m_uAlign != 0 && !(m_uAlign & ALIGN_BREAK);
}

void I2DWindow::unsetAlignFlag(uint32_t bits)
{
	m_uAlign &= ~bits;
	m_bAlignsSelf = m_uAlign != 0 && !(m_uAlign & ALIGN_BREAK);
}

}  // namespace O2DS
