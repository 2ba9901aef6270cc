// The text window, the multi-text window and the markup text window.
#include "ui/TextWindow.h"

#include "base/Assert.h"
#include "base/StringTokenizer.h"
#include "render/device/Brell3DHal.h"
#include "ui/App.h"

#include <climits>
#include <cstring>

namespace O2DS {

namespace {

constexpr uint32_t kStencilKeep = 1;
constexpr uint32_t kStencilNotEqual = 6;

// One record for every text drawn or measured here: the interface runs on
// the main thread only.
STextOutput g_Output;
// The 8-bit text of list-box line counting and GetLine.
char g_Narrow[kTextBufferChars + 1];

// Every use resets the shared record, so no field from an earlier draw or measurement carries into
// the next one.
STextOutput& FreshOutput()
{
	g_Output = STextOutput();
	return g_Output;
}

// The text in g_Narrow as 8 bits, with backslash-n as a line feed when the
// mask holds a backslash.
void NarrowLines(const base::CUniString& text, const base::CUniString& mask)
{
	// The buffer starts empty so that a conversion writing nothing leaves an empty string;
	// kTextBufferChars is passed as the limit, and the array has one more char for the terminator.
	g_Narrow[0] = 0;
	base::CUniString::UTF8FromUCS2(text.c_str(), text.length(), g_Narrow, kTextBufferChars);
	// The two characters backslash and n become a line feed only when the tile mask contains a
	// backslash, the same rule UnmaskText follows.
	if (!mask.Contains('\\'))
		return;
	// Rewrites in place: out never runs ahead of in, so each backslash-n pair shrinks the string
	// by one byte.
	char* out = g_Narrow;
	for (const char* in = g_Narrow; *in; ++in, ++out) {
		if (in[0] == '\\' && in[1] == 'n') {
			*out = '\n';
			++in;
		} else {
			*out = *in;
		}
	}
	*out = 0;
}

}  // namespace

I2DWindow* FactoryParent(I2DWindow* parent)
{
	// Without a given parent the application's root is used; with neither, the result is null.
	if (!parent && C2DApp::GetApp())
		parent = C2DApp::GetApp()->GetRoot();
	return parent;
}

I2DDC* AppDC()
{
	C2DApp* app = C2DApp::GetApp();
	return app ? app->GetI2DDC() : nullptr;
}

uint32_t LineHeightOf(uint32_t code)
{
	I2DDC* dc = AppDC();
	const int height = dc ? dc->GetFontHeight(code) : 0;
	// A missing context or a negative font height gives 0, which GetVisibleLines and the list-box
	// code treat as no usable line height.
	return height > 0 ? uint32_t(height) : 0;
}

// --- Text window ---

C2DTextWindow::C2DTextWindow() : I2DWindow() {}

C2DTextWindow::C2DTextWindow(I2DWindow* parent, long x, long y, long width, long height)
    : I2DWindow(parent, int32_t(x), int32_t(y), int32_t(width), int32_t(height))
{
}

I2DWindow* C2DTextWindow::Construct2DWindow(I2DWindow* parent) { return ConstructWindow<C2DTextWindow>(parent); }

void C2DTextWindow::Create()
{
	m_uClickedLine = m_uHilitedLine = 0;
	m_uFcc = 0;
	m_fTextScale = 1.0f;
	m_uTextFlags = 0;
	m_uLineHeight = 0;
	m_uHiliteTextColor = 0;
	m_bListBox = false;
	m_uLineCount = 0;
}

void C2DTextWindow::OnOpen(const char* tag, base::TXMLAttributes* attributes)
{
	I2DWindow::OnOpen(tag, attributes);
	if (!attributes)
		return;
	using P = base::CStdXMLParser;
	m_bListBox = P::GetBoolParam(*attributes, "isListBox", false);
	m_iListItemTile = P::GetIntParam(*attributes, "listItemTile", -1);
	m_fTextScale = P::GetFloatParam(*attributes, "textScale", 1.0f);
	// The negated test also catches NaN, so a NaN, zero, negative or over-64 scale falls back to
	// 1.
	if (!(m_fTextScale > 0.0f) || m_fTextScale > 64.0f)
		m_fTextScale = 1.0f;
	base::CString text;
	P::GetStringParam(*attributes, "tileMask", text, "");
	m_TileMask = text;
	float rgba[4];
	const float none[4] = {0, 0, 0, 0};
	// A given highlight colour also enables highlighting; without one the highlight colour equals
	// the foreground, so OnHilite changes no visible colour.
	if (P::GetQuad(*attributes, "textHiliteColor", rgba, none)) {
		m_uHiliteTextColor = PackColor(rgba[0], rgba[1], rgba[2], rgba[3]);
		EnableHilite(true);
	} else {
		m_uHiliteTextColor = m_uForeColor;
	}
	P::GetStringParam(*attributes, "fcc", text, "pal1");
	m_uFcc = FourCCOf(text.c_str());
	// The line height is taken from the font just chosen, before the text is set.
	m_uLineHeight = LineHeightOf(m_uFcc);
	P::GetStringParam(*attributes, "text", text, "");
	SetUniText(text.c_str());
	P::GetStringParam(*attributes, "cursor", text, "_");
	// An empty cursor attribute falls back to an underscore.
	m_CaretText = text.empty() ? "_" : text.c_str();
	P::GetStringParam(*attributes, "textAlign", text, "");
	I2DDC* dc = AppDC();
	// Alignment flags are parsed only with a drawing context and a non-empty attribute; otherwise
	// no flags are set.
	m_uTextFlags = dc && !text.empty() ? dc->ParseTextFlags(text.c_str()) : 0;
}

void C2DTextWindow::UnmaskText(base::CUniString& text, const base::CUniString& mask)
{
	if (mask.length() == 0 || text.length() == 0)
		return;
	const uint32_t n = text.length();
	uint32_t out = 0;
	// Compacts in place, writing at out while reading at i, with out never past i. With mask "#",
	// "x#12y" becomes x, the character with code 12, then y; "#0", "#70000" and a "#" without
	// digits vanish whole.
	for (uint32_t i = 0; i < n;) {
		const unsigned short c = text[i];
		if (!mask.Contains(c)) {
			text[out++] = c;
			++i;
			continue;
		}
		// Backslash followed by n counts as a line break only when the mask holds a backslash; a
		// backslash before anything else goes on to the digit rule.
		if (c == '\\' && i + 1 < n && text[i + 1] == 'n') {
			// A line break as list boxes count it, kept for GetLine and drawing.
			text[out++] = '\n';
			i += 2;
			continue;
		}
		uint32_t j = i + 1;
		uint32_t code = 0;
		while (j < n && text[j] >= '0' && text[j] <= '9') {
			// Capping at one past the maximum stops a long digit run from overflowing while still
			// marking the code out of range.
			code = std::min<uint32_t>(code * 10 + (text[j] - '0'), kMaxTileMaskCode + 1);
			++j;
		}
		if (j > i + 1 && code >= 1 && code <= kMaxTileMaskCode)
			text[out++] = static_cast<unsigned short>(code);
		i = j;  // a bare mask character, or a code outside the range, is dropped
	}
	text.Truncate(0, out);
}

uint32_t C2DTextWindow::splitLines(uint32_t wanted, base::CString* line) const
{
	// Lines are counted on the 8-bit copy with backslash-n expanded, so only the first
	// kTextBufferChars bytes take part.
	NarrowLines(m_Text, m_TileMask);
	base::CStringTokenizer tokens(g_Narrow, "\n");
	uint32_t count = 0;
	while (tokens.hasMoreTokens()) {
		base::CString token = tokens.nextToken();
		// When a line is asked for, the result is wanted + 1 as soon as it is found, which lets
		// GetLine tell a found line from an index past the end.
		if (line && count == wanted) {
			*line = token;
			return count + 1;
		}
		++count;
	}
	return count;
}

void C2DTextWindow::setUniTextInternal()
{
	if (m_bListBox) {
		// The lines are counted before UnmaskText runs, so backslash-n sequences still in the text
		// count as breaks.
		m_uLineCount = splitLines(0, nullptr);
		// The window grows to hold every line: top 100, m_ClientTop.y 4, line height 16 and 3
		// lines give bottom 152; 64-bit arithmetic and the kMaxLayoutCoordinate cap keep a huge
		// count from overflowing.
		const int64_t bottom = int64_t(m_Rect.top) + m_ClientTop.y + int64_t(m_uLineHeight) * m_uLineCount;
		m_Rect.bottom = int32_t(std::min<int64_t>(bottom, int64_t(m_Rect.top) + kMaxLayoutCoordinate));
		if (m_pParent)
			m_pParent->Layout();
	}
	UnmaskText(m_Text, m_TileMask);
	// Size-to-text windows are laid out again, then shown or hidden as they were before the
	// layout.
	if (m_uAlign >= ALIGN_SIZETOTEXT) {
		const bool visible = Visible();
		if (m_pParent)
			m_pParent->Layout();
		else
			LocalLayout();
		visible ? Show(false) : Hide(false);
	}
}

const char* C2DTextWindow::GetLine(uint32_t index)
{
	base::CString line;
	if (splitLines(index, &line) <= index)
		return "";
	// The returned pointer lives in m_LineBuffer and is replaced by the next call.
	m_LineBuffer = line;
	return m_LineBuffer.c_str();
}

void C2DTextWindow::GetContentSize(C2DPoint& out) const
{
	out.x = m_ScreenRect.Width();
	// A list box reports lines times line height, capped at INT32_MAX; other windows report their
	// screen height.
	out.y = m_bListBox ? int32_t(std::min<int64_t>(int64_t(m_uLineCount) * m_uLineHeight, INT32_MAX))
	                   : m_ScreenRect.Height();
}

C2DPoint C2DTextWindow::textSize(I2DDC* dc, const base::CUniString& text, float scale) const
{
	if (!dc)
		return {0, 0};
	// Measures through a non-drawing DrawText pass on an empty rectangle and reads the size from
	// rcOut; without a context the size is 0 by 0.
	STextOutput& out = FreshOutput();
	C2DRect zero;
	out.pRect = &zero;
	out.dwColor = m_uCurFore;
	out.fccFont = m_uFcc;
	out.fScale = scale;
	out.bDraw = 0;
	dc->DrawText(out, text, kNoCaret);
	return {out.rcOut.Width(), out.rcOut.Height()};
}

void C2DTextWindow::LocalLayout()
{
	if (m_uAlign & ALIGN_SIZETOTEXT) {
		// An empty text collapses the client area; negative measurements become 0 before the
		// unsigned conversion.
		if (m_Text.length() == 0) {
			SetClientSize(0, 0);
		} else {
			const C2DPoint size = textSize(AppDC(), m_Text, m_fTextScale);
			SetClientSize(uint32_t(std::max(size.x, 0)), uint32_t(std::max(size.y, 0)));
		}
	}
	I2DWindow::LocalLayout();
}

bool C2DTextWindow::OnClick(EMouseBtns button)
{
	if (IsEnabled() && m_bListBox && m_uLineHeight != 0) {
		const int32_t y = LastMousePos().y - m_ClientRect.top;
		const int32_t height = int32_t(m_uLineHeight);
		int32_t line = y / height;
		if (y < 0)
			--line;
		m_uClickedLine = m_uHilitedLine = uint32_t(line);
	}
	return I2DWindow::OnClick(button);
}

bool C2DTextWindow::OnHilite(bool hilite)
{
	const bool on = I2DWindow::OnHilite(hilite);
	// The highlight colour is taken only when the base reports the highlight as on.
	if (on)
		m_uCurFore = m_uHiliteTextColor;
	return on;
}

void C2DTextWindow::OnRender(I2DDC* dc)
{
	I2DWindow::OnRender(dc);
	if (dc)
		RenderUniText(dc, m_Text, kNoCaret);
}

void C2DTextWindow::RenderUniText(I2DDC* dc, const base::CUniString& text, int caret)
{
	if (!dc)
		return;
	if (m_bListBox && m_iListItemTile >= 0 && int32_t(m_uHilitedLine) >= 0) {
		C2DRect bar = m_ClientRect;
		const int64_t top = int64_t(m_ClientRect.top) + int64_t(m_uHilitedLine) * m_uLineHeight;
		if (top < m_ClientRect.bottom) {
			bar.top = int32_t(top);
			bar.bottom = int32_t(top + m_uLineHeight);
			C2DApp* app = C2DApp::GetApp();
			dc->DrawTile(bar, m_uFccBack, app ? app->GetSelbackColor() : 0, m_iListItemTile, false);
		}
	}
	static C2DRect s_Clip;
	s_Clip = m_ClientRect;
	// With a visible frame the clip is inset by the client margins on all four sides.
	if (m_Frame.Visible()) {
		s_Clip.left += m_ClientTop.x;
		s_Clip.top += m_ClientTop.y;
		s_Clip.right -= m_ClientBottom.x;
		s_Clip.bottom -= m_ClientBottom.y;
	}
	// With no text and no caret nothing more is drawn; the bar above is still drawn.
	if (text.length() == 0 && caret == kNoCaret)
		return;
	STextOutput& out = FreshOutput();
	out.pRect = &s_Clip;
	out.fTop = float(s_Clip.top);
	out.fBottom = float(s_Clip.bottom);
	out.fccFont = m_uFcc;
	out.dwColor = m_uCurFore;
	out.fScale = m_fTextScale;
	out.dwFlags = m_uTextFlags;
	C2DApp* app = C2DApp::GetApp();
	out.fccEffect = app ? app->GetEffectFCC() : 0;
	out.bDraw = 1;
	dc->DrawText(out, text, caret);
}

// --- Multi-text window ---

C2DMultiTextWindow::C2DMultiTextWindow() : m_Items(kMultiTextCapacity) {}

C2DMultiTextWindow::C2DMultiTextWindow(I2DWindow* parent, long x, long y, long width, long height)
    : C2DTextWindow(parent, x, y, width, height), m_Items(kMultiTextCapacity)
{
}

I2DWindow* C2DMultiTextWindow::Construct2DWindow(I2DWindow* parent) { return ConstructWindow<C2DMultiTextWindow>(parent); }

C2DMultiTextWindow::~C2DMultiTextWindow()
{
	// The item records are owned by the window and freed with it.
	for (uint32_t i = 0; i < m_Items.GetSize(); ++i)
		delete m_Items[i];
	m_Items.Clear();
}

void C2DMultiTextWindow::Create()
{
	C2DTextWindow::Create();
	m_bUseStencilMask = false;
}

void C2DMultiTextWindow::Flush()
{
	// Records are freed but kept allocated, so later calls reuse them through freeRecord.
	for (uint32_t i = 0; i < m_Items.GetSize(); ++i)
		m_Items[i]->inUse = m_Items[i]->screenPlaced = false;
}

C2DMultiTextWindow::SItem* C2DMultiTextWindow::freeRecord()
{
	for (uint32_t i = 0; i < m_Items.GetSize(); ++i)
		if (!m_Items[i]->inUse)
			return m_Items[i];
	const uint32_t before = m_Items.GetSize();
	auto* item = new SItem();
	m_Items.Add(item);
	// Add can leave a full array unchanged; that is seen from the size, the new record is deleted
	// and null returned, so the caller drops its text.
	if (m_Items.GetSize() == before) {  // the array is full
		delete item;
		return nullptr;
	}
	return item;
}

void C2DMultiTextWindow::AddTextPosition(const C2DPoint& point, const base::CUniString& text, uint32_t colour)
{
	if (!isMouseRegistered())
		return;
	SItem* item = nullptr;
	// A record already placed at the same screen point is reused, so adding twice at one point in
	// a frame replaces its text rather than stacking a second one.
	for (uint32_t i = 0; i < m_Items.GetSize() && !item; ++i) {
		SItem* it = m_Items[i];
		if (it->inUse && it->screenPlaced && it->x == point.x && it->y == point.y)
			item = it;
	}
	if (!item && !(item = freeRecord()))
		return;
	item->inUse = item->screenPlaced = true;
	item->x = point.x;
	item->y = point.y;
	item->colour = colour;
	item->text = text;
}

void C2DMultiTextWindow::AddTextPosition(const C2DPoint& point, const char* text, uint32_t colour)
{
	static base::CUniString s_Scratch;
	if (!isMouseRegistered() || !text || !text[0])
		return;
	// Converted through a shared static string; null or empty text is ignored before any
	// conversion.
	s_Scratch = text;
	AddTextPosition(point, s_Scratch, colour);
}

void C2DMultiTextWindow::AddTextPosition(const base::SVector3D& position, const base::CUniString& text, uint32_t colour)
{
	if (!isMouseRegistered())
		return;
	SItem* item = nullptr;
	for (uint32_t i = 0; i < m_Items.GetSize() && !item; ++i) {
		SItem* it = m_Items[i];
		// Scene positions match only records not yet projected; their screen point is worked out
		// later in OnRender.
		if (it->inUse && !it->screenPlaced && it->position == position)
			item = it;
	}
	if (!item && !(item = freeRecord()))
		return;
	item->inUse = true;
	item->screenPlaced = false;
	item->position = position;
	item->colour = colour;
	item->text = text;
}

void C2DMultiTextWindow::AddTextPosition(const base::SVector3D& position, const char* text, uint32_t colour)
{
	static base::CUniString s_Scratch;
	if (!isMouseRegistered() || !text || !text[0])
		return;
	s_Scratch = text;
	AddTextPosition(position, s_Scratch, colour);
}

void C2DMultiTextWindow::AddTextCenterPosition(const C2DPoint& point, const base::CUniString& text, uint32_t colour)
{
	if (!isMouseRegistered())
		return;
	// Centres by half the measured size at scale 1: text 40 by 10 at (100, 50) is placed at (80,
	// 45).
	const C2DPoint size = textSize(AppDC(), text, 1.0f);
	AddTextPosition(C2DPoint{point.x - size.x / 2, point.y - size.y / 2}, text, colour);
}

void C2DMultiTextWindow::AddTextCenterPosition(const C2DPoint& point, const char* text, uint32_t colour)
{
	static base::CUniString s_Scratch;
	if (!isMouseRegistered() || !text || !text[0])
		return;
	s_Scratch = text;
	AddTextCenterPosition(point, s_Scratch, colour);
}

void C2DMultiTextWindow::setStencil(I2DDC* dc, bool on)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	// Render states change between passes: the current pass ends first and a new one begins after,
	// even with no device.
	dc->EndPass();
	if (device) {
		device->SetRenderState(RS_STENCILENABLE, on ? 1 : 0);
		if (on) {
			device->SetRenderState(RS_STENCILFAIL, kStencilKeep);
			device->SetRenderState(RS_STENCILPASS, kStencilKeep);
			device->SetRenderState(RS_STENCILFUNC, kStencilNotEqual);
			device->SetRenderState(RS_STENCILREF, 0);
		}
	}
	dc->BeginPass();
}

void C2DMultiTextWindow::OnRender(I2DDC* dc)
{
	I2DWindow::OnRender(dc);
	if (!dc)
		return;
	if (m_bUseStencilMask)
		setStencil(dc, true);
	const C2DRect client = m_ClientRect;
	const uint32_t colour = m_uCurFore;
	const int32_t width = m_ScreenRect.Width(), height = m_ScreenRect.Height();
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	for (uint32_t i = 0; i < m_Items.GetSize(); ++i) {
		SItem& item = *m_Items[i];
		if (!item.inUse)
			continue;
		if (!item.screenPlaced && device) {
			// The first query writes nothing when it cannot project at all;
			// such an item has no coordinates to be drawn at.
			int32_t first[2] = {INT32_MIN, INT32_MIN};
			// A successful first projection places the item. A failed one that still wrote
			// coordinates gets a second query at the position shifted by the text's size, and if
			// that succeeds the item takes the first coordinates; an item left unplaced is skipped
			// this frame.
			if (device->GetScreenCoordinateFromScene(first, item.position)) {
				item.x = first[0];
				item.y = first[1];
				item.screenPlaced = true;
			} else if (first[0] != INT32_MIN && first[1] != INT32_MIN) {
				const C2DPoint size = textSize(dc, item.text, 1.0f);
				base::SVector3D moved = item.position;
				moved.x += float(size.x);
				moved.y += float(size.y);
				int32_t second[2] = {0, 0};
				if (device->GetScreenCoordinateFromScene(second, moved)) {
					item.x = first[0];
					item.y = first[1];
					item.screenPlaced = true;
				}
			}
		}
		if (!item.screenPlaced)
			continue;
		// Each item is drawn by moving the client rectangle to its point, sized like the window,
		// and taking its colour; both are restored after the loop.
		m_ClientRect = {item.x, item.y, item.x + width, item.y + height};
		m_uCurFore = item.colour;
		RenderUniText(dc, item.text, kNoCaret);
	}
	m_ClientRect = client;
	m_uCurFore = colour;
	// Every record is freed after each frame, so callers must add their texts again for every
	// frame.
	Flush();
	if (m_bUseStencilMask)
		setStencil(dc, false);
}

// --- Markup text window ---

C2DXMLTextWindow::C2DXMLTextWindow() : I2DWindow() {}

C2DXMLTextWindow::C2DXMLTextWindow(I2DWindow* parent, long x, long y, long width, long height)
    : I2DWindow(parent, int32_t(x), int32_t(y), int32_t(width), int32_t(height))
{
}

I2DWindow* C2DXMLTextWindow::Construct2DWindow(I2DWindow* parent) { return ConstructWindow<C2DXMLTextWindow>(parent); }

// The parsed tree is owned by the window.
C2DXMLTextWindow::~C2DXMLTextWindow() { delete m_pParsed; }

void C2DXMLTextWindow::Create()
{
	m_bDirty = false;
	m_pParsed = nullptr;
}

void C2DXMLTextWindow::SetUniText(const base::CUniString& text)
{
	m_Source = text;
	// Setting text only stores it and marks it dirty; parsing waits for the next OnRender with a
	// context.
	m_bDirty = true;
}

void C2DXMLTextWindow::SetXML(const char* markup)
{
	m_Source = markup ? markup : "";
	m_bDirty = true;
}

void C2DXMLTextWindow::OnOpen(const char* tag, base::TXMLAttributes* attributes)
{
	if (attributes) {
		base::CString text;
		base::CStdXMLParser::GetStringParam(*attributes, "fcc", text, "pal1");
		m_uFcc = FourCCOf(text.c_str());
		m_uLineHeight = LineHeightOf(m_uFcc);
	}
	I2DWindow::OnOpen(tag, attributes);
}

void C2DXMLTextWindow::OnRender(I2DDC* dc)
{
	I2DWindow::OnRender(dc);
	if (!dc)
		return;
	// The markup is parsed again only after a change; an empty source leaves no tree and nothing
	// is drawn.
	if (m_bDirty) {
		delete m_pParsed;
		m_pParsed = nullptr;
		if (!m_Source.empty()) {
			m_pParsed = dc->ParseMarkup(m_Source.c_str(), int(m_Source.length()));
			++m_uParses;
		}
		m_bDirty = false;
	}
	if (!m_pParsed)
		return;
	C2DApp* app = C2DApp::GetApp();
	dc->SetEffect(app ? app->GetEffectFCC() : 0);
	dc->PushColor(m_uCurFore);
	dc->SelectFont(m_uFcc);
	const int height = dc->GetFontHeight(m_uFcc);
	if (height < 0)
		base::BrellAssert(1, "C2DXMLTextWindow::OnRender() Invalid negative line height!");
	// The font height is clamped into 16 bits, so a negative height, after the warning, becomes 0.
	dc->SetLineHeight(uint16_t(std::clamp(height, 0, 0xFFFF)));
	const int rect[4] = {m_ClientRect.left, m_ClientRect.top, m_ClientRect.right, m_ClientRect.bottom};
	dc->DrawMarkup(rect, m_pParsed);
}

}  // namespace O2DS
