// The text edit window: typing, editing keys, the mask, the history.
#include "ui/TextEdit.h"

#include "base/Assert.h"
#include "ui/App.h"

#include <algorithm>
#include <locale.h>
#include <wctype.h>

namespace O2DS {

namespace {

constexpr uint16_t kKeyBackspace = 8, kKeyEnd = 35, kKeyHome = 36, kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39,
                   kKeyDown = 40, kKeyDelete = 46;

// True for either half of a UTF-16 surrogate pair; OnChar refuses these and UpperCase returns them
// unchanged, so typing never inserts a lone half.
bool Surrogate(uint16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

C2DTextEditWindow::C2DTextEditWindow() : m_EditListeners(kListenerCapacity) {}

C2DTextEditWindow::C2DTextEditWindow(I2DWindow* parent, long x, long y, long width, long height)
    : C2DTextWindow(parent, x, y, width, height), m_EditListeners(kListenerCapacity)
{
}

I2DWindow* C2DTextEditWindow::Construct2DWindow(I2DWindow* parent) { return ConstructWindow<C2DTextEditWindow>(parent); }

C2DTextEditWindow::~C2DTextEditWindow()
{
	delete m_pHistory;
	m_EditListeners.Clear();
}

void C2DTextEditWindow::Create()
{
	C2DTextWindow::Create();
	m_bLimitToWidth = false;
	// Create may run again on a window that already has a history, so the old one is freed before
	// the pointer is reset.
	delete m_pHistory;
	m_pHistory = nullptr;
	m_uProtected = 0;
	m_uCaret = kCaretAtEnd;
	m_bPassword = false;
	m_cMask = '*';
	m_bCaps = false;
	m_bMultiline = false;
	m_iMaxLength = kDefaultEditLength;
	m_MaskText.Erase();
	m_Allowed.Erase();
	m_Forbidden.Erase();
}

// Keeps the limit in 0..kMaxEditLength: -5 becomes 0 and 10000 becomes 4096; a limit of 0 refuses
// every typed character.
void C2DTextEditWindow::SetMaxLength(int32_t length) { m_iMaxLength = std::clamp(length, 0, kMaxEditLength); }

void C2DTextEditWindow::OnOpen(const char* tag, base::TXMLAttributes* attributes)
{
	C2DTextWindow::OnOpen(tag, attributes);
	if (!attributes)
		return;
	using P = base::CStdXMLParser;
	m_bMultiline = P::GetBoolParam(*attributes, "multiline", false);
	m_bPassword = P::GetBoolParam(*attributes, "password", false);
	m_bCaps = P::GetBoolParam(*attributes, "caps", false);
	SetMaxLength(P::GetIntParam(*attributes, "max", kDefaultEditLength));
	base::CString text;
	if (P::GetStringParam2(*attributes, "allowed", text))
		m_Allowed = text;
	if (P::GetStringParam2(*attributes, "forbidden", text))
		m_Forbidden = text;
	m_bLimitToWidth = P::GetBoolParam(*attributes, "limitToWidth", false);
	if (m_Allowed.length() && m_Forbidden.length())
		base::BrellAssert(1, "WARNING: C2DTextEditWindow '%s' has both allowed and forbidden character arrays", Name());
	// Filters the text already loaded against the lists just read, moves the caret to its end and
	// updates the mask.
	setUniTextInternal();
}

// m_uCaret may pass the text after SetCaret or a text change; clamping keeps each use inside it,
// e.g. kCaretAtEnd with five characters gives 5.
uint32_t C2DTextEditWindow::GetCaret() const { return std::min(m_uCaret, m_Text.length()); }

bool C2DTextEditWindow::keeps(uint16_t c) const
{
	if (m_Allowed.length() && !m_Allowed.Contains(c))
		return false;
	return !(m_Forbidden.length() && m_Forbidden.Contains(c));
}

uint16_t C2DTextEditWindow::UpperCase(uint16_t character)
{
	// Made once, on the first call; without a C.UTF-8 locale the plain C locale is used, and if
	// that fails too, characters pass unchanged.
	static const locale_t s_Locale = [] {
		locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
		return made ? made : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
	}();
	if (!s_Locale || Surrogate(character))
		return character;
	const wint_t upper = towupper_l(wint_t(character), s_Locale);
	return upper <= 0xFFFF && !Surrogate(uint16_t(upper)) ? uint16_t(upper) : character;
}

bool C2DTextEditWindow::OnChar(uint16_t character)
{
	if (!IsEnabled() || !Visible())
		return false;
	// Control characters below 32 are refused, and a text already at the maximum takes nothing
	// more, so typing never passes m_iMaxLength.
	if (character < 32 || Surrogate(character) || int64_t(m_Text.length()) >= m_iMaxLength)
		return false;
	if (!keeps(character))
		return false;
	const uint32_t caret = GetCaret();
	base::CUniString typed = m_Text;
	typed.Insert(int(caret), m_bCaps ? UpperCase(character) : character);
	if (m_bLimitToWidth) {
		if (I2DDC* dc = AppDC()) {
			STextOutput out;
			C2DRect client = m_ClientRect;
			out.pRect = &client;
			out.dwColor = m_uCurFore;
			out.fccFont = m_uFcc;
			out.fScale = m_fTextScale;
			out.dwFlags = m_uTextFlags;
			C2DApp* app = C2DApp::GetApp();
			out.fccEffect = app ? app->GetEffectFCC() : 0;
			C2DPoint size;
			dc->MeasureText(out, typed, size);
			// A text that would reach or pass the client width is refused with the highlight
			// sound, yet the character counts as handled; without a drawing context no width limit
			// applies.
			if (m_ClientRect.Width() <= size.x) {
				doSoundEvent(WND_SNDHILITE);
				return true;
			}
		}
	}
	m_Text = typed;
	m_uCaret = caret + 1;
	notifyTextChanged();
	return true;
}

bool C2DTextEditWindow::OnVirtualKeyDown(uint16_t key)
{
	if (!Visible() || !IsEnabled())
		return false;
	// The id is taken first because the base handler can end in a listener that destroys this
	// window, after which no member may be touched.
	const uint32_t id = GetId();
	if (C2DTextWindow::OnVirtualKeyDown(key))
		return true;
	if (C2DApp* app = C2DApp::GetApp(); app && app->GetWindowById(id) != this)
		return true;  // a listener destroyed the window
	const uint32_t n = m_Text.length();
	const uint32_t p = m_uProtected;
	uint32_t caret = GetCaret();
	switch (key) {
	case kKeyBackspace:
		// The protected prefix can't be erased: with p = 3 and the caret at 3 nothing happens;
		// with the caret at 5 the character at index 4 goes.
		if (n > 0 && n > p && caret > p && caret > 0) {
			m_Text.Delete(int(caret - 1), 1);
			m_uCaret = caret - 1;
			notifyTextChanged();
		}
		return true;
	case kKeyReturn:
		// A line feed counts against the maximum like a typed character.
		if (m_bMultiline && int64_t(n) < m_iMaxLength) {
			m_Text += static_cast<unsigned short>('\n');
			m_uCaret = caret + 1;
			notifyTextChanged();
		}
		notifyTextEntered();
		return true;
	case kKeyEscape: return false;
	case kKeyEnd: m_uCaret = n; return true;
	case kKeyHome: m_uCaret = std::min(p, n); return true;
	case kKeyLeft:
		if (caret > p)
			m_uCaret = std::max(caret - 1, p);
		return true;
	case kKeyUp: historyStep(-1); return true;
	case kKeyRight: m_uCaret = std::min(caret + 1, n); return true;
	case kKeyDown: historyStep(1); return true;
	case kKeyDelete:
		if (n > 0 && n > p && caret < n)
			m_Text.Delete(int(caret), 1);
		return true;
	default: return true;
	}
}

void C2DTextEditWindow::historyStep(int direction)
{
	SEditHistory* h = m_pHistory;
	if (!h || h->lines.empty())
		return;
	const int32_t last = int32_t(h->lines.size()) - 1;
	h->current = std::clamp(h->current, 0, last);
	// Up shows the current line, then steps toward older ones; Down steps toward newer ones, then
	// shows. With a, b, c and current 2: Up gives c, b, a, a; then Down gives b.
	if (direction < 0) {
		m_Text = h->lines[size_t(h->current)];
		if (h->current > 0)
			--h->current;
	} else {
		if (h->current < last)
			++h->current;
		m_Text = h->lines[size_t(h->current)];
	}
	setUniTextInternal();
}

void C2DTextEditWindow::setUniTextInternal()
{
	// Compacts in place: out never passes i, so kept characters slide left over dropped ones;
	// "a1b2" with allowed "ab" leaves "ab".
	if (m_Allowed.length() || m_Forbidden.length()) {
		uint32_t out = 0;
		for (uint32_t i = 0; i < m_Text.length(); ++i)
			if (keeps(m_Text[i]))
				m_Text[out++] = m_Text[i];
		m_Text.Truncate(0, out);
	}
	m_uCaret = m_Text.length();
	updatePasswordMask();
}

void C2DTextEditWindow::updatePasswordMask()
{
	if (!m_bPassword)
		return;
	const uint32_t n = m_Text.length();
	// A mask longer than the text is cut to length; otherwise it is rebuilt whole, one m_cMask per
	// text character.
	if (m_MaskText.length() > n) {
		m_MaskText.Truncate(0, n);
		return;
	}
	m_MaskText.Erase();
	for (uint32_t i = 0; i < n; ++i)
		m_MaskText += static_cast<unsigned short>(static_cast<unsigned char>(m_cMask));
}

void C2DTextEditWindow::RenderUniText(I2DDC* dc, const base::CUniString&, int)
{
	const uint32_t caret = GetCaret();
	C2DApp* app = C2DApp::GetApp();
	// The caret shows only in the blink phase and while this window holds the focus, by its own
	// flag or as the application's focus window.
	const bool shown = app && app->Blink() && (HasFocus() || app->GetFocusWindow() == this);
	if (m_bPassword && m_MaskText.length() != m_Text.length())
		updatePasswordMask();
	static base::CUniString s_Space(" ");
	const base::CUniString& text = m_bPassword ? m_MaskText : m_Text;
	// An empty text is drawn as one space, so the base call never returns early for want of text.
	C2DTextWindow::RenderUniText(dc, text.length() ? text : s_Space, shown ? int(caret) : kNoCaret);
}

void C2DTextEditWindow::notifyTextEntered()
{
	for (uint32_t i = 0; i < m_EditListeners.GetSize(); ++i)
		m_EditListeners[i]->OnTextEntered(this);
}

void C2DTextEditWindow::notifyTextChanged()
{
	for (uint32_t i = 0; i < m_EditListeners.GetSize(); ++i)
		m_EditListeners[i]->OnTextChanged(this);
	updatePasswordMask();
}

void C2DTextEditWindow::AddHistoryLine(const base::CUniString& line, uint32_t maximum)
{
	if (!m_pHistory) {
		m_pHistory = new SEditHistory();
		m_pHistory->maximum = maximum;
	}
	SEditHistory& h = *m_pHistory;
	for (const base::CUniString& stored : h.lines)
		if (stored == line)
			return;
	// At the maximum the oldest line goes: maximum 3 with a, b, c plus d leaves b, c, d. A maximum
	// of 0 still keeps the newest line.
	if (!h.lines.empty() && h.lines.size() >= h.maximum)
		h.lines.erase(h.lines.begin());
	h.lines.push_back(line);
	// The selection is now the newest line, which the next Up shows first.
	h.current = int32_t(h.lines.size()) - 1;
}

void C2DTextEditWindow::AddTextEditListener(ITextEditListener* listener) { AddOnce(m_EditListeners, listener); }

void C2DTextEditWindow::RemoveTextEditListener(ITextEditListener* listener) { RemoveOnce(m_EditListeners, listener); }

}  // namespace O2DS
