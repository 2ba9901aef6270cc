// Buttons, radio buttons, selectors, the mouse window and the widget base.
#include "ui/Widgets.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "ui/2DDC.h"
#include "ui/App.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace O2DS {

namespace {

// Caps buttonStates, so TileOfState reaches at most 63 tiles past the back tile.
constexpr int kMaxButtonStates = 64;

// The four characters of a code, as its attribute writes them.
void CodeText(uint32_t code, char out[5])
{
	for (int i = 0; i < 4; ++i)
		out[i] = char((code >> (8 * i)) & 0xFF);
	out[4] = 0;
}

}  // namespace

// --- Button ---

I2DWindow* C2DButton::Construct2DWindow(I2DWindow* parent) { return ConstructWindow<C2DButton>(parent); }

void C2DButton::Create()
{
	C2DTextWindow::Create();
	m_iNumStates = 0;
	m_iHiliteTile = -1;
	m_iButtonState = STATE_NORMAL;
}

void C2DButton::OnOpen(const char* tag, base::TXMLAttributes* attributes)
{
	C2DTextWindow::OnOpen(tag, attributes);
	if (attributes) {
		// buttonStates outside 0..64 is clamped; hiliteTile -1 means no separate hover tile.
		m_iNumStates = std::clamp(base::CStdXMLParser::GetIntParam(*attributes, "buttonStates", 0), 0, kMaxButtonStates);
		m_iHiliteTile = base::CStdXMLParser::GetIntParam(*attributes, "hiliteTile", -1);
	}
	m_iButtonState = STATE_NORMAL;
}

int32_t C2DButton::TileOfState(int state) const
{
	// With a hover tile, only hover uses it and every other state the back tile. Otherwise back
	// tile 10 with 4 states gives tile 12 for state value 2, and state value 4 or beyond falls
	// back to 10.
	if (m_iHiliteTile >= 0)
		return state == STATE_HOVER ? m_iHiliteTile : m_iBackTile;
	if (m_iBackTile >= 0 && state < m_iNumStates)
		return m_iBackTile + state;
	return m_iBackTile;
}

bool C2DButton::OnClick(EMouseBtns button)
{
	// OnRender derives the state again on the next frame from enable, mouse button and hover.
	m_iButtonState = STATE_NORMAL;
	return C2DTextWindow::OnClick(button);
}

void C2DButton::OnRender(I2DDC* dc)
{
	// Disabled wins over pressed and pressed over hover; the state is updated even when there is
	// no dc.
	if (!IsEnabled())
		m_iButtonState = STATE_DISABLED;
	else if (MouseDown(MOUSE_BTN_LEFT))
		m_iButtonState = STATE_PRESSED;
	else if (MouseOver())
		m_iButtonState = STATE_HOVER;
	else
		m_iButtonState = STATE_NORMAL;
	if (!dc)
		return;
	dc->SetEffect(m_uEffect);
	dc->DrawTile(m_ScreenRect, m_uFccBack, m_uBackColor, TileOfState(m_iButtonState), false);
	RenderUniText(dc, m_Text, kNoCaret);
}

// --- Radio button ---

I2DWindow* C2DRadioButton::Construct2DWindow(I2DWindow* parent) { return ConstructWindow<C2DRadioButton>(parent); }

void C2DRadioButton::Create()
{
	C2DTextWindow::Create();
	m_bChecked = false;
	m_bRadio = false;
}

void C2DRadioButton::OnOpen(const char* tag, base::TXMLAttributes* attributes)
{
	C2DTextWindow::OnOpen(tag, attributes);
	// The backslash is added to m_TileMask at most once, whether or not the layout listed it.
	if (!m_TileMask.Contains('\\'))
		m_TileMask += static_cast<unsigned short>('\\');
	if (!attributes)
		return;
	using P = base::CStdXMLParser;
	m_bChecked = P::GetBoolParam(*attributes, "checked", false);
	m_bRadio = P::GetBoolParam(*attributes, "isRadio", false);
	// The layout's backTile becomes the unchecked tile, and checkedTile defaults to it, so without
	// checkedTile both states look alike.
	m_iCheckedTile = P::GetIntParam(*attributes, "checkedTile", m_iBackTile);
	m_iUncheckedTile = m_iBackTile;
	base::CString frame;
	P::GetStringParam(*attributes, "checkedFrame", frame, "");
	if (!frame.empty()) {
		// The back surface is selected before the frame is built from a one-entry table holding
		// the checkedFrame text.
		I2DDC* dc = AppDC();
		if (dc)
			dc->SelectFont(m_uFccBack);
		base::TXMLAttributes table;
		table.Set("frame", base::CUniString(frame));
		m_CheckedFrame.InitFromXML(nullptr, &table, dc);
	}
	m_iBackTile = m_bChecked ? m_iCheckedTile : m_iUncheckedTile;
}

void C2DRadioButton::Check()
{
	// Repeated calls do nothing; the back tile only changes with the checked state.
	if (m_bChecked)
		return;
	m_bChecked = true;
	m_iBackTile = m_iCheckedTile;
}

void C2DRadioButton::UnCheck()
{
	if (!m_bChecked)
		return;
	m_bChecked = false;
	m_iBackTile = m_iUncheckedTile;
}

void C2DRadioButton::Toggle() { m_bChecked ? UnCheck() : Check(); }

bool C2DRadioButton::OnClick(EMouseBtns button)
{
	// A check box toggles on every click. A checked radio button swallows the click, returning
	// true without the base handler. An unchecked one checks itself and unchecks every checked
	// radio sibling whose class name matches case-insensitively.
	if (!m_bRadio) {
		Toggle();
	} else if (m_bChecked) {
		return true;
	} else {
		Check();
		if (m_pParent)
			for (I2DWindow* w = m_pParent->GetFirst(); w; w = w->GetNext()) {
				if (w == this || strcasecmp(w->GetClassNameA(), GetClassNameA()) != 0)
					continue;
				auto* other = dynamic_cast<C2DRadioButton*>(w);
				if (other && other->m_bRadio && other->m_bChecked)
					other->UnCheck();
			}
	}
	return C2DTextWindow::OnClick(button);
}

bool C2DRadioButton::OnMouseEnter()
{
	// A checked radio button ignores the mouse entering it.
	if (m_bRadio && m_bChecked)
		return true;
	return I2DWindow::OnMouseEnter();
}

bool C2DRadioButton::OnHilite(bool hilite)
{
	const bool on = C2DTextWindow::OnHilite(hilite);
	// An enabled checked button keeps the highlight text colour even when the base reports no
	// highlight; the base result is returned unchanged.
	if (on || (IsEnabled() && m_bChecked))
		m_uCurFore = m_uHiliteTextColor;
	return on;
}

void C2DRadioButton::OnRender(I2DDC* dc)
{
	// Unchecked restores the ordinary frame; checked with a visible checked frame hides it and
	// draws the checked frame before the base window renders. Checked without one leaves the
	// ordinary frame as it was.
	if (!m_bChecked) {
		m_Frame.CanRender(true);
	} else if (m_CheckedFrame.Visible()) {
		m_Frame.CanRender(false);
		if (dc)
			m_CheckedFrame.Render(m_ScreenRect, m_uFccBack, m_uBackColor, dc);
	}
	C2DTextWindow::OnRender(dc);
}

// --- Selector ---

C2DSelector::C2DSelector() : m_Elements(kListenerCapacity), m_SelectionListeners(kListenerCapacity) {}

C2DSelector::C2DSelector(I2DWindow* parent, long x, long y, long width, long height)
    : C2DTextWindow(parent, x, y, width, height), m_Elements(kListenerCapacity), m_SelectionListeners(kListenerCapacity)
{
}

I2DWindow* C2DSelector::Construct2DWindow(I2DWindow* parent) { return ConstructWindow<C2DSelector>(parent); }

C2DSelector::~C2DSelector()
{
	// The element copies are owned here; buttons are detached only while still alive, since
	// button() gives null for destroyed ones.
	for (uint32_t i = 0; i < m_Elements.GetSize(); ++i)
		delete[] m_Elements[i].copy;
	m_Elements.Clear();
	for (I2DWindow* b : {button(m_uIncrement), button(m_uDecrement)})
		if (b)
			b->RemoveWindowListener(&m_ButtonListener);
}

void C2DSelector::Create()
{
	C2DTextWindow::Create();
	m_bWrap = false;
	m_iSelection = 0;
	m_uIncrement = m_uDecrement = 0;
	m_iLastClick = 0;
}

I2DWindow* C2DSelector::button(uint32_t id) const
{
	C2DApp* app = C2DApp::GetApp();
	I2DWindow* w = id && app ? app->GetWindowById(id) : nullptr;
	// Buttons are held by id and looked up on each use, so id 0, a missing window or a dead one
	// reads as null.
	return w && w->IsAlive() ? w : nullptr;
}

I2DWindow* C2DSelector::IncrementButton() const { return button(m_uIncrement); }
I2DWindow* C2DSelector::DecrementButton() const { return button(m_uDecrement); }

const char* C2DSelector::GetElement(int index) const
{
	// Negative or out-of-range indices give null.
	return index >= 0 && uint32_t(index) < m_Elements.GetSize() ? m_Elements[uint32_t(index)].copy : nullptr;
}

I2DWindow* C2DSelector::CreateChildButtons(const char* templateName, const char* align)
{
	C2DApp* app = C2DApp::GetApp();
	if (!app) {
		base::BrellAssert(1, "couldn't get the 2D App");
		return nullptr;
	}
	I2DWindow* model = app->GetNamedWnd(templateName);
	if (!model)
		return nullptr;
	// The new button takes the template's position, size, surface code, back tile and state count
	// through an attribute table, as if a layout had declared it.
	I2DWindow* made = app->CreateI2DWindow("button", this);
	if (!made)
		return nullptr;
	char text[64];
	base::TXMLAttributes table;
	const C2DRect& r = model->GetRect();
	snprintf(text, sizeof text, "%d %d %d %d", r.left, r.top, r.Width(), r.Height());
	table.Set("ltwh", base::CUniString(text));
	char code[5];
	CodeText(model->GetFCCBack(), code);
	table.Set("fccBack", base::CUniString(code));
	snprintf(text, sizeof text, "%d", model->GetBackTileIdx());
	table.Set("backTile", base::CUniString(text));
	auto* modelButton = dynamic_cast<C2DButton*>(model);
	snprintf(text, sizeof text, "%d", modelButton ? modelButton->GetNumStates() : 0);
	table.Set("buttonStates", base::CUniString(text));
	table.Set("align", base::CUniString(align ? align : ""));
	made->OnOpen("wnd", &table);
	made->SetBackColor(model->GetBackColor());
	return made;
}

void C2DSelector::OnOpen(const char* tag, base::TXMLAttributes* attributes)
{
	C2DTextWindow::OnOpen(tag, attributes);
	if (!attributes)
		return;
	using P = base::CStdXMLParser;
	base::CString text, incName, decName;
	P::GetStringParam(*attributes, "listType", text, "linear");
	// Only "wrap", in any case, wraps; any other listType is linear, and only horzButtons 1 places
	// the buttons side by side.
	m_bWrap = strcasecmp(text.c_str(), "wrap") == 0;
	const bool horizontal = P::GetIntParam(*attributes, "horzButtons", 0) == 1;
	P::GetStringParam(*attributes, "incButton", incName, "btnLeft");
	P::GetStringParam(*attributes, "decButton", decName, "btnRight");
	for (uint32_t* id : {&m_uIncrement, &m_uDecrement}) {
		// Buttons from an earlier OnOpen are detached and destroyed first, so reopening leaves a
		// single pair.
		if (I2DWindow* old = button(*id)) {
			old->RemoveWindowListener(&m_ButtonListener);
			old->Destroy();
		}
		const bool inc = id == &m_uIncrement;
		// Horizontal puts increment left and decrement right; vertical puts increment on top and
		// decrement at the bottom.
		const char* align = horizontal ? (inc ? "left|centerY" : "right|centerY") : (inc ? "centerX|top" : "centerX|bottom");
		I2DWindow* made = CreateChildButtons(inc ? incName.c_str() : decName.c_str(), align);
		*id = made ? made->GetId() : 0;
		if (made) {
			// New buttons start hidden and report clicks through m_ButtonListener.
			made->Show(false);
			made->AddWindowListener(&m_ButtonListener);
		}
	}
	m_iSelection = 0;
	if (m_Elements.GetSize())
		SetUniText(m_Elements[0].copy);
	adjustBoundaries();
}

void C2DSelector::adjustBoundaries()
{
	I2DWindow* inc = button(m_uIncrement);
	I2DWindow* dec = button(m_uDecrement);
	const int count = int(m_Elements.GetSize());
	// Without elements both buttons are disabled and the selection is 0.
	if (count == 0) {
		m_iSelection = 0;
		for (I2DWindow* b : {inc, dec})
			if (b)
				b->Disable();
		return;
	}
	for (I2DWindow* b : {inc, dec})
		if (b)
			b->Enable();
	// A linear list clamps and disables the button that would leave the range: with 3 elements
	// selection 5 becomes 2 and increment is disabled. With one element only decrement is
	// disabled, as the first test wins.
	if (!m_bWrap) {
		m_iSelection = std::clamp(m_iSelection, 0, count - 1);
		if (m_iSelection == 0) {
			if (dec)
				dec->Disable();
		} else if (m_iSelection == count - 1) {
			if (inc)
				inc->Disable();
		}
	} else if (m_iSelection < 0) {
		// Wrapping covers one step past either end: with 3 elements, -1 becomes 2 and 3 becomes 0.
		m_iSelection = count - 1;
	} else if (m_iSelection > count - 1) {
		m_iSelection = 0;
	}
}

void C2DSelector::showSelection()
{
	if (const char* element = GetElement(m_iSelection))
		SetUniText(element);
}

void C2DSelector::onButtonClick(I2DWindow* window, EMouseBtns mouse)
{
	CUICallScope scope;
	// With no elements a click only refreshes the buttons and notifies no one.
	if (m_Elements.GetSize() == 0) {
		adjustBoundaries();
		return;
	}
	// Only the left mouse button steps the selection, and a window that is neither button changes
	// nothing, so listeners hear only of moves.
	if (mouse != MOUSE_BTN_LEFT)
		return;
	const int before = m_iSelection;
	if (window == button(m_uIncrement)) {
		++m_iSelection;
		m_iLastClick = 1;
	} else if (window == button(m_uDecrement)) {
		--m_iSelection;
		m_iLastClick = -1;
	}
	if (m_iSelection == before)
		return;
	adjustBoundaries();
	showSelection();
	// Listeners are told after the new element is shown, always as a left click.
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		m_Listeners[i]->OnClick(this, MOUSE_BTN_LEFT);
}

void C2DSelector::SetSelection(int selection)
{
	// The value passes through adjustBoundaries, so it is clamped or wrapped before being shown;
	// no listener is called.
	m_iSelection = selection;
	adjustBoundaries();
	showSelection();
}

void C2DSelector::AddElement(const char* text)
{
	if (!text)
		return;
	// Duplicates are found by pointer, not text: the same buffer passed twice is added once, equal
	// text from two buffers twice.
	for (uint32_t i = 0; i < m_Elements.GetSize(); ++i)
		if (m_Elements[i].caller == text) {
			adjustBoundaries();
			return;
		}
	const size_t n = strlen(text);
	char* copy = new char[n + 1];
	memcpy(copy, text, n + 1);
	const uint32_t before = m_Elements.GetSize();
	m_Elements.Add({text, copy});
	// If the array did not grow, the copy is freed here, as nothing else owns it.
	if (m_Elements.GetSize() == before)
		delete[] copy;
	adjustBoundaries();
}

void C2DSelector::RemoveElement(const char* text)
{
	for (uint32_t i = 0; text && i < m_Elements.GetSize(); ++i)
		if (strcasecmp(m_Elements[i].copy, text) == 0) {
			char* gone = m_Elements[i].copy;
			m_Elements.Delete(i);
			delete[] gone;
			break;
		}
	adjustBoundaries();
}

void C2DSelector::FlushElements()
{
	for (uint32_t i = 0; i < m_Elements.GetSize(); ++i)
		delete[] m_Elements[i].copy;
	m_Elements.Clear();
	adjustBoundaries();
}

void C2DSelector::AddSelectionListener(ISelectorListener* listener) { AddOnce(m_SelectionListeners, listener); }

void C2DSelector::RemoveSelectionListener(ISelectorListener* listener) { RemoveOnce(m_SelectionListeners, listener); }

// --- Mouse window ---

I2DWindow* C2DMouseWindow::Construct2DWindow(I2DWindow* parent) { return ConstructWindow<C2DMouseWindow>(parent); }

void C2DMouseWindow::OnOpen(const char* tag, base::TXMLAttributes* attributes)
{
	I2DWindow::OnOpen(tag, attributes);
	if (!attributes)
		return;
	// Offsets are clamped to the layout coordinate range.
	m_iOffsetX = std::clamp(base::CStdXMLParser::GetIntParam(*attributes, "offsetX", 0), -kMaxLayoutCoordinate,
	                        kMaxLayoutCoordinate);
	m_iOffsetY = std::clamp(base::CStdXMLParser::GetIntParam(*attributes, "offsetY", 0), -kMaxLayoutCoordinate,
	                        kMaxLayoutCoordinate);
}

void C2DMouseWindow::OnRender(I2DDC* dc)
{
	for (uint32_t i = 0; i < m_Listeners.GetSize(); ++i)
		m_Listeners[i]->OnRender(this);
	if (!m_bFollowsMouse)
		base::BrellAssert(1, "C2DMouseWindow::OnRender() Rendering mouse window, but this isn't one?");
	const C2DPoint mouse = LastMousePos();
	// Listeners run before the move; offset 4,4 with the mouse at 100,50 puts the window's origin
	// at 96,46.
	MoveTo(mouse.x - m_iOffsetX, mouse.y - m_iOffsetY);
	// The window follows the mouse every frame but is drawn only while the system mouse is hidden.
	if (!dc || base::blGlobal.bMouseShown)
		return;
	dc->SetEffect(m_uEffect);
	dc->DrawTile(m_ClientRect, m_uFccBack, m_uCurBack, m_iBackTile, false);
	m_Frame.Render(m_ClientRect, m_uFccBack, m_uCurBack, dc);
}

void C2DMouseWindow::GetMousePosition(C2DPoint& out) const
{
	const C2DPoint mouse = LastMousePos();
	// Coordinates are narrowed to 16 bits.
	out.x = int16_t(mouse.x);
	out.y = int16_t(mouse.y);
}

// --- Widget ---

I2DWindow* CWidget::Construct2DWindow(I2DWindow* parent) { return ConstructWindow<CWidget>(parent); }

}  // namespace O2DS
