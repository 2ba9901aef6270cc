// The slider and the scroll view.
#include "ui/Slider.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "ui/App.h"
#include "ui/TextWindow.h"

#include <algorithm>
#include <cstdio>

namespace O2DS {

namespace {

// Windows virtual-key codes of the arrow keys, compared against the key OnVirtualKeyDown receives.
constexpr uint16_t kArrowLeft = 37, kArrowUp = 38, kArrowRight = 39, kArrowDown = 40;

// Division that rounds toward negative infinity: FloorDiv(-7, 5) gives q = -1 with remainder -2,
// and the signs differ, so the result is -2. b must not be zero; Snap only calls it with a step
// above 1.
int64_t FloorDiv(int64_t a, int64_t b)
{
	const int64_t q = a / b;
	return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Windows are held by id and looked up on every use. Id 0, no app, an unknown id or a window that
// is no longer alive all give null.
I2DWindow* LiveChild(uint32_t id)
{
	C2DApp* app = C2DApp::GetApp();
	I2DWindow* w = id && app ? app->GetWindowById(id) : nullptr;
	return w && w->IsAlive() ? w : nullptr;
}

// Copies a present, non-empty attribute under another name.
void PassOn(const base::TXMLAttributes& from, const char* name, base::TXMLAttributes& to, const char* as)
{
	base::CString value;
	if (base::CStdXMLParser::GetStringParam2(from, name, value))
		to.Set(as, base::CUniString(value));
}

}  // namespace

// --- Slider ---

C2DSlider::C2DSlider() : m_SliderListeners(kListenerCapacity) {}

// The long coordinates are narrowed to the 32-bit ints of I2DWindow.
C2DSlider::C2DSlider(I2DWindow* parent, long x, long y, long width, long height)
    : I2DWindow(parent, int32_t(x), int32_t(y), int32_t(width), int32_t(height)), m_SliderListeners(kListenerCapacity)
{
}

I2DWindow* C2DSlider::Construct2DWindow(I2DWindow* parent) { return ConstructWindow<C2DSlider>(parent); }

I2DWindow* C2DSlider::Thumb() const { return LiveChild(m_uThumb); }

// The clamp runs in 64 bits before the step is applied. For minimum 5, maximum 100 and step 10: a
// request of 47 gives 40, and 3 clamps to 5, floors to 0 and moves up to 10. For minimum 5,
// maximum 8 and step 10, 0 + 10 leaves the range, so the result is 5. When minimum exceeds
// maximum, the clamp yields maximum.
int32_t C2DSlider::Snap(int64_t value, int32_t minimum, int32_t maximum, int32_t step)
{
	int64_t v = std::min<int64_t>(std::max<int64_t>(value, minimum), maximum);
	if (step <= 1)
		return int32_t(v);
	v = FloorDiv(v, step) * step;
	if (v < minimum)
		v += step;
	if (v < minimum || v > maximum)
		return minimum;
	return int32_t(v);
}

// Returns the new position, or 0 when a notified handler destroyed the slider. The early return
// needs the snapped value to equal both the request and the current position, so an out-of-range
// or off-step request still repositions the thumb and notifies.
int32_t C2DSlider::adjustValue(int64_t value, bool notify, bool force)
{
	const int32_t v = Snap(value, m_iMin, m_iMax, m_iStep);
	if (v == m_iPos && int64_t(v) == value && !force)
		return m_iPos;
	m_iPos = v;
	if (I2DWindow* thumb = Thumb()) {
		// The thumb travels over the client extent minus its own size. For a client width of 200,
		// a thumb of 20, range 0..100 and value 50, x = left + 180 * 50 / 100 = left + 90. Without
		// a span, or with a maximum below 1, it rests at the top-left corner.
		const int64_t span = int64_t(m_iMax) - m_iMin;
		int32_t x = m_ScreenRect.left, y = m_ScreenRect.top;
		if (m_iMax >= 1 && span > 0) {
			const int64_t along = int64_t(v) - m_iMin;
			if (m_bHorizontal)
				x = int32_t(m_ScreenRect.left + (int64_t(m_ClientRect.Width()) - thumb->GetScreenRect().Width()) * along / span);
			else
				y = int32_t(m_ScreenRect.top + (int64_t(m_ClientRect.Height()) - thumb->GetScreenRect().Height()) * along / span);
		}
		thumb->MoveTo(x, y);
	}
	// Signal can lead to this slider being destroyed, so the id is saved first and checked before
	// the listeners run. No member is touched after that point.
	if (notify) {
		const uint32_t id = GetId();
		Signal(kSliderSignal, m_iPos, 0);
		if (LiveChild(id) != this)
			return 0;
		for (uint32_t i = 0; i < m_SliderListeners.GetSize(); ++i)
			m_SliderListeners[i]->OnSliderChanged(this, m_iPos);
	}
	return m_iPos;
}

// The current position is re-snapped into the new range and reported. The thumb can be dragged
// only along the slider's own axis, and only while the maximum is at least 1.
void C2DSlider::SetRange(int32_t minimum, int32_t maximum)
{
	m_iMin = minimum;
	m_iMax = maximum;
	adjustValue(m_iPos, true, false);
	if (I2DWindow* thumb = Thumb()) {
		const bool drags = m_iMax >= 1;
		thumb->EnableDragX(drags && m_bHorizontal);
		thumb->EnableDragY(drags && !m_bHorizontal);
	}
}

// A step of 1 or less turns snapping off (see Snap).
void C2DSlider::SetStep(int32_t step)
{
	m_iStep = step;
	adjustValue(m_iPos, true, false);
}

// For range 0..100 and position 25 this gives 0.25. The subtraction runs in 64 bits, so extreme
// int32 bounds cannot overflow.
float C2DSlider::GetBlending() const
{
	const int64_t span = int64_t(m_iMax) - m_iMin;
	if (span <= 0)
		return 0.0f;
	return float(double(int64_t(m_iPos) - m_iMin) / double(span));
}

void C2DSlider::AddSliderListener(ISliderListener* listener) { AddOnce(m_SliderListeners, listener); }

void C2DSlider::RemoveSliderListener(ISliderListener* listener) { RemoveOnce(m_SliderListeners, listener); }

// Forced without notifying, so the thumb follows the slider's new rectangle even when the value is
// unchanged.
void C2DSlider::Layout()
{
	I2DWindow::Layout();
	adjustValue(m_iPos, false, true);
}

// The click's offset along the axis scales into the range: an extent of 200, a click 50 pixels in
// and a span of 100 give min + 25. Clicks outside the track are clamped by Snap. The click always
// reaches the base class.
bool C2DSlider::OnClick(EMouseBtns button)
{
	if (IsEnabled()) {
		const C2DPoint mouse = LastMousePos();
		const int64_t span = int64_t(m_iMax) - m_iMin;
		const int32_t extent = m_bHorizontal ? m_ClientRect.Width() : m_ClientRect.Height();
		if (extent > 0) {
			const int64_t offset = m_bHorizontal ? mouse.x - m_ClientRect.left : mouse.y - m_ClientRect.top;
			adjustValue(m_iMin + span * offset / extent, true, false);
		}
	}
	return I2DWindow::OnClick(button);
}

// Only the two arrows of the slider's axis move it, by one step. If a handler destroyed the
// slider, true is returned without reaching the base class.
bool C2DSlider::OnVirtualKeyDown(uint16_t key)
{
	const uint32_t id = GetId();
	if (m_bHorizontal ? key == kArrowLeft : key == kArrowUp)
		adjustValue(int64_t(m_iPos) - m_iStep, true, false);
	else if (m_bHorizontal ? key == kArrowRight : key == kArrowDown)
		adjustValue(int64_t(m_iPos) + m_iStep, true, false);
	if (LiveChild(id) != this)
		return true;
	return I2DWindow::OnVirtualKeyDown(key);
}

// Runs while the thumb is dragged. It maps the thumb's offset on the track back to a value: a
// track of 180, an offset of 90 and a span of 100 give min + 50. The call is forced so the thumb
// jumps to the snapped position.
void C2DSlider::OnDragOwner()
{
	I2DWindow* thumb = Thumb();
	if (!thumb)
		return;
	const C2DRect& t = thumb->GetScreenRect();
	const int64_t span = int64_t(m_iMax) - m_iMin;
	const int64_t track = m_bHorizontal ? int64_t(m_ClientRect.Width()) - t.Width() : int64_t(m_ClientRect.Height()) - t.Height();
	const int64_t offset = m_bHorizontal ? t.left - m_ClientRect.left : t.top - m_ClientRect.top;
	const int64_t value = track > 0 ? span * offset / track + m_iMin : m_iMin;
	adjustValue(value, true, true);
}

// Reopening resets the range, step and position to 0..100, 1 and 0, and destroys the previous
// thumb. The base OnOpen must run first, since m_Rect (which sets the orientation) and the client
// margins come from it.
void C2DSlider::OnOpen(const char* tag, base::TXMLAttributes* attributes)
{
	m_iMin = 0;
	m_iMax = 100;
	m_iStep = 1;
	m_iPos = 0;
	if (I2DWindow* old = Thumb())
		old->Destroy();
	m_uThumb = 0;
	I2DWindow::OnOpen(tag, attributes);
	// Clears the client margins the base OnOpen may have read, so the client area is the full
	// slider.
	m_ClientTop = m_ClientBottom = {0, 0};
	C2DApp* app = C2DApp::GetApp();
	I2DWindow* thumb = app ? app->CreateI2DWindow("button", this) : nullptr;
	if (!thumb) {
		base::BrellAssert(1, "Failed to create window.");
		return;
	}
	m_uThumb = thumb->GetId();
	// Wider than tall is horizontal; a square slider is vertical.
	m_bHorizontal = m_Rect.Width() > m_Rect.Height();
	base::TXMLAttributes table;
	if (attributes) {
		// The slider.* look attributes reach the thumb under their plain names. align and drag
		// then centre the thumb across the axis and limit dragging to it.
		PassOn(*attributes, "slider.backColor", table, "backColor");
		PassOn(*attributes, "slider.hilite", table, "hilite");
		PassOn(*attributes, "slider.backTile", table, "backTile");
		PassOn(*attributes, "slider.fccBack", table, "fccBack");
	}
	table.Set("align", base::CUniString(m_bHorizontal ? "parent|centery" : "parent|centerx"));
	table.Set("drag", base::CUniString(m_bHorizontal ? "x" : "y"));
	thumb->OnOpen("wnd", &table);
	// The thumb's own OnOpen may have destroyed it; in that case sizing and range are skipped.
	if (LiveChild(m_uThumb) != thumb)
		return;
	// The handle defaults to a square as thick as the slider across its axis, and each side is
	// clamped to 0..kMaxLayoutCoordinate.
	const int32_t side = m_bHorizontal ? m_Rect.Height() : m_Rect.Width();
	long size[2] = {side, side};
	const long none[2] = {side, side};
	if (attributes)
		base::CStdXMLParser::GetTuple(*attributes, "slider.handleSize", size, none);
	const int32_t w = int32_t(std::clamp<long>(size[0], 0, kMaxLayoutCoordinate));
	const int32_t h = int32_t(std::clamp<long>(size[1], 0, kMaxLayoutCoordinate));
	thumb->SetRect({0, 0, w, h}, true);
	if (!attributes)
		return;
	long range[2];
	const long noRange[2] = {0, 100};
	// A long can be wider than int32, so each bound is clamped before narrowing.
	if (base::CStdXMLParser::GetTuple(*attributes, "slider.range", range, noRange))
		SetRange(int32_t(std::clamp<long>(range[0], INT32_MIN, INT32_MAX)), int32_t(std::clamp<long>(range[1], INT32_MIN, INT32_MAX)));
	int step = 0;
	if (base::CStdXMLParser::GetIntParam2(*attributes, "slider.step", step))
		SetStep(step);
}

// --- Scroll view ---

I2DWindow* C2DScrollView::Construct2DWindow(I2DWindow* parent) { return ConstructWindow<C2DScrollView>(parent); }

// Both ids are 0 until createSlider or createView, or OnClose for a named view, sets them.
I2DWindow* C2DScrollView::GetView() const { return LiveChild(m_uView); }

// m_uSlider is only set in createSlider, after dynamic_cast confirmed the window is a C2DSlider,
// which makes the static_cast sound.
C2DSlider* C2DScrollView::GetSlider() const { return static_cast<C2DSlider*>(LiveChild(m_uSlider)); }

// Text goes to the view. Without a view it is reported and dropped, not stored in m_Text.
void C2DScrollView::SetUniText(const base::CUniString& text)
{
	I2DWindow* view = GetView();
	if (!view) {
		base::BrellAssert(1, "C2DScrollView::SetUnitText() -> pView == NULL!");
		return;
	}
	view->SetUniText(text);
}

// Without a view this falls back to the scroll view's own m_Text.
const base::CUniString& C2DScrollView::GetUniText() const
{
	const I2DWindow* view = GetView();
	return view ? view->GetUniText() : m_Text;
}

void C2DScrollView::GetUniText(base::CUniString& out) const
{
	if (const I2DWindow* view = GetView())
		view->GetUniText(out);
	else
		out.Erase();
}

// The created window is checked with dynamic_cast because CreateI2DWindow returns a plain
// I2DWindow. A window of another class is destroyed again.
C2DSlider* C2DScrollView::createSlider(base::TXMLAttributes& attributes)
{
	C2DApp* app = C2DApp::GetApp();
	I2DWindow* made = app ? app->CreateI2DWindow("slider", this) : nullptr;
	auto* slider = dynamic_cast<C2DSlider*>(made);
	if (!slider) {
		if (made)
			made->Destroy();
		logging.Log(base::LOG_WARN, "C2DScrollView::createSlider() -> Unable to create slider!");
		return nullptr;
	}
	m_uSlider = slider->GetId();
	base::TXMLAttributes table;
	base::CString value;
	base::CStdXMLParser::GetStringParam(attributes, "slider.ltwh", value, "");
	// Without slider.ltwh, the slider is a 20 by 70 strip placed at the parent's right top.
	table.Set("ltwh", base::CUniString(value.empty() ? "0 0 20 70" : value.c_str()));
	table.Set("state", base::CUniString("maxY"));
	// fccBack is passed twice: plainly for the slider's own window, and prefixed so the slider's
	// OnOpen hands it to its thumb. The prefixed look attributes in the loop below reach the thumb
	// the same way.
	PassOn(attributes, "slider.fccBack", table, "fccBack");
	PassOn(attributes, "slider.fccBack", table, "slider.fccBack");
	PassOn(attributes, "slider.areaBackColor", table, "backColor");
	PassOn(attributes, "slider.areaBackTile", table, "backTile");
	PassOn(attributes, "slider.handleSize", table, "slider.handleSize");
	for (const char* name : {"slider.backColor", "slider.hilite", "slider.backTile"})
		PassOn(attributes, name, table, name);
	table.Set("align", base::CUniString("right|top"));
	slider->OnOpen("wnd", &table);
	// Looked up again because the slider's OnOpen may have destroyed it.
	return GetSlider();
}

// Rewrites the caller's attribute table in place and hands it to the view. Each view.* key is
// copied to its plain name, and an absent one writes an empty value over the scroll view's own
// setting. OnOpen therefore calls this last, after the base class and createSlider have read the
// table.
I2DWindow* C2DScrollView::createView(base::TXMLAttributes& attributes)
{
	base::CString viewClass;
	base::CStdXMLParser::GetStringParam(attributes, "viewClass", viewClass, "");
	C2DApp* app = C2DApp::GetApp();
	if (viewClass.empty() || !app)
		return nullptr;
	I2DWindow* view = app->CreateI2DWindow(viewClass.c_str(), this);
	if (!view) {
		base::BrellAssert(1, "C2DScrollView::createView() : Failed to create window.");
		return nullptr;
	}
	m_uView = view->GetId();
	base::CString value;
	base::CStdXMLParser::GetStringParam(attributes, "name", value, "");
	// The view's name is the scroll view's name prefixed with PVIEW.
	attributes.Set("name", base::CUniString((base::CString("PVIEW") + value.c_str()).c_str()));
	attributes.Set("render", base::CUniString("true"));
	static const char* const kPassed[][2] = {
	    {"view.ltwh", "ltwh"},           {"view.isListBox", "isListBox"},     {"view.clientBottom", "clientBottom"},
	    {"view.fcc", "fcc"},             {"view.fccBack", "fccBack"},         {"view.backTile", "backTile"},
	    {"view.tileMask", "tileMask"},   {"view.foreColor", "foreColor"},     {"view.backColor", "backColor"},
	    {"view.textScale", "textScale"}, {"view.childAlign", "childAlign"},   {"view.textAlign", "textAlign"}};
	for (const auto& pass : kPassed) {
		base::CStdXMLParser::GetStringParam(attributes, pass[0], value, "");
		attributes.Set(pass[1], base::CUniString(value));
	}
	base::CStdXMLParser::GetStringParam(attributes, "view.clientTop", value, "");
	// The view's clientTop defaults to "0 0".
	attributes.Set("clientTop", base::CUniString(value.empty() ? "0 0" : value.c_str()));
	attributes.Set("align", base::CUniString(""));
	// A view that is a scroll view itself reads this table too: it makes no
	// view of its own, or views would nest without end.
	attributes.Set("viewClass", base::CUniString(""));
	view->OnOpen("wnd", &attributes);
	// Looked up again because the view's OnOpen may have destroyed it.
	view = GetView();
	if (view)
		view->SetViewPort(&m_ClientRect);
	return view;
}

// With view.name set, no view is created here. The named window is bound in OnClose, after the
// enclosed markup has been opened.
void C2DScrollView::OnOpen(const char* tag, base::TXMLAttributes* attributes)
{
	m_uView = m_uSlider = 0;
	I2DWindow::OnOpen(tag, attributes);
	if (!attributes)
		return;
	createSlider(*attributes);
	base::CStdXMLParser::GetStringParam(*attributes, "view.name", m_ViewName, "");
	m_bSliderAlwaysVisible = base::CStdXMLParser::GetBoolParam(*attributes, "sliderAlwaysVisible", false);
	m_bWheelScroll = base::CStdXMLParser::GetBoolParam(*attributes, "wheelScroll", false);
	if (m_ViewName.empty())
		createView(*attributes);
	Layout();
}

// Resolves view.name to a window id. The scroll view itself, and a window for which IsChildOf is
// true, are refused and leave no view.
void C2DScrollView::OnClose(const char* tag)
{
	if (!m_ViewName.empty()) {
		C2DApp* app = C2DApp::GetApp();
		I2DWindow* view = app ? app->GetNamedWnd(m_ViewName.c_str()) : nullptr;
		m_uView = view && view != this && !IsChildOf(view) ? view->GetId() : 0;
	}
	I2DWindow::OnClose(tag);
	Layout();
}

// The slider scrolls only when the content is taller than the client area. Content 1000, client
// 200 and screen height 250 give range 0..800 and step 1000 / 250 = 4. Otherwise range 0..0 pins
// the position at 0, and the slider is hidden unless sliderAlwaysVisible.
void C2DScrollView::updateSlider()
{
	C2DSlider* slider = GetSlider();
	I2DWindow* view = GetView();
	if (!slider || !view)
		return;
	C2DPoint content;
	view->GetContentSize(content);
	const int32_t client = m_ClientRect.Height();
	if (client > 0 && client < content.y) {
		slider->Show(false);
		slider->SetRange(0, content.y - client);
		const int32_t screen = m_ScreenRect.Height();
		slider->SetStep(screen > 0 ? content.y / screen : 1);
	} else {
		if (!m_bSliderAlwaysVisible)
			slider->Hide(false);
		slider->SetRange(0, 0);
	}
}

// A self-scrolling view gets the client rectangle. Any other view moves up by blending times its
// overflow: height 1000, client 200 and blending 0.5 give a shift of 400 and top = client top -
// 400, clamped to plus or minus 4 * kMaxLayoutCoordinate. The right edge stops at a visible
// slider.
const C2DRect& C2DScrollView::setupViewRect()
{
	I2DWindow* view = GetView();
	C2DSlider* slider = GetSlider();
	if (!view)
		return m_ViewRect;
	if (view->SelfScroll()) {
		m_ViewRect = {m_ClientRect.left, m_ClientRect.top, m_ClientRect.right, m_ClientRect.bottom};
	} else {
		const int32_t height = view->GetRect().Height();
		const float r = slider ? slider->GetBlending() : 0.0f;
		const int64_t shift = int64_t(double(int64_t(height) - m_ClientRect.Height()) * double(r));
		m_ViewRect.left = m_ClientRect.left;
		m_ViewRect.top = int32_t(std::clamp<int64_t>(m_ClientRect.top - shift, -kMaxLayoutCoordinate * 4, kMaxLayoutCoordinate * 4));
		m_ViewRect.bottom = m_ViewRect.top + height;
	}
	m_ViewRect.right = slider && slider->Visible() ? slider->GetScreenRect().left : m_ClientRect.right;
	return m_ViewRect;
}

// A self-scrolling view is told the slider's position as a percentage from 0 to 100. Any other
// view is clipped to the client rectangle. Outside rendering, a self-scrolling view is set to the
// full client rectangle.
void C2DScrollView::placeView(bool render)
{
	I2DWindow* view = GetView();
	C2DSlider* slider = GetSlider();
	if (!view)
		return;
	view->SetScreenRect(setupViewRect(), false);
	if (view->SelfScroll() && !render)
		view->SetScreenRect(m_ClientRect, false);
	view->Layout();
	if (view->SelfScroll())
		view->VScroll(int(100.0f * (slider ? slider->GetBlending() : 0.0f)));
	else
		view->SetViewPort(&m_ClientRect);
}

// Placement runs every frame, before the slider update, so changes in content size reach the
// slider's range.
void C2DScrollView::OnRender(I2DDC* dc)
{
	I2DWindow::OnRender(dc);
	if (!GetView())
		return;
	placeView(true);
	updateSlider();
}

void C2DScrollView::Layout()
{
	I2DWindow::Layout();
	I2DWindow* view = GetView();
	if (!view || !GetSlider())
		return;
	updateSlider();
	if (view->SelfScroll()) {
		view->SetScreenRect(setupViewRect(), false);
		view->Layout();
	}
}

// Step reports the new position to the slider's listeners. The view is placed afterwards, so it
// follows the stepped position.
void C2DScrollView::Slide(int32_t delta)
{
	C2DSlider* slider = GetSlider();
	if (!slider)
		return;
	slider->Step(delta);
	placeView(false);
	updateSlider();
}

// The slider is updated first so its maximum matches the current content. 50 percent of a maximum
// of 800 gives 400; percentages above 100 are clamped by Snap.
void C2DScrollView::Scroll(uint32_t percent)
{
	updateSlider();
	if (C2DSlider* slider = GetSlider())
		slider->SetPos(slider->GetMax() > 0 ? int32_t(int64_t(slider->GetMax()) * percent / 100) : 0);
}

// Acts only while the mouse is over the view, the slider or the scroll view. The negation turns a
// positive amount into a move toward the start, and the clamp keeps the product inside int32
// before conversion.
void C2DScrollView::onMouseWheelScroll(float amount)
{
	I2DWindow* view = GetView();
	C2DSlider* slider = GetSlider();
	if (!view || !slider || !(view->MouseOver() || slider->MouseOver() || MouseOver()))
		return;
	const double delta = -double(view->WheelScrollDelta()) * double(amount);
	Slide(int32_t(std::clamp(delta, -1e9, 1e9)));
}

}  // namespace O2DS
