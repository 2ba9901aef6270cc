// The drawing context's text engine: DrawText and MeasureText with their
// line layout, inline codes, tiles and caret, the text flags and the markup.
#include "ui/C2DDC.h"

#include "base/Logging.h"
#include "platform/os/HexDigit.h"
#include "render/device/Brell3DHal.h"
#include "ui/ScreenPlane.h"
#include "ui/SurfaceManager.h"
#include "ui/UiLog.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace O2DS {

namespace {

// Character codes are compared against single 16-bit units of the text. A line feed ends a line
// and a carriage return is skipped when drawn. A tab jumps to a tab stop only under TEXT_TABBED,
// and a space ends a word when wrapping.
constexpr uint16_t kLineFeed = 10;
constexpr uint16_t kCarriageReturn = 13;
constexpr uint16_t kTab = 9;
constexpr uint16_t kSpace = 32;

struct SFlagWord
{
	const char* word;
	uint32_t bit;
};
// ParseTextFlags compares each word to this table without regard to case, and each match ORs in
// its bit. For example, "Right|BREAK" gives TEXT_RIGHT | TEXT_LINEBREAK, and TEXT_TOP is then
// added because no vertical word was given.
constexpr SFlagWord kTextFlagWords[] = {
    {"left", TEXT_LEFT},         {"right", TEXT_RIGHT},          {"centerX", TEXT_CENTERX},
    {"top", TEXT_TOP},           {"bottom", TEXT_BOTTOM},        {"centerY", TEXT_CENTERY},
    {"break", TEXT_LINEBREAK},   {"raw", TEXT_NOFORMAT},         {"ignoreformat", TEXT_IGNOREFORMAT},
    {"ignorefont", TEXT_IGNOREFONT}, {"tabbed", TEXT_TABBED},
};

// This maps a character to its glyph tile for DrawRange and DrawCaret.
CSurfaceManager& TextSurfaces() { return *CSurfaceManager::GetSurfaceManager(); }

// Only ASCII letters and digits count. All four characters between the bars of a font code must
// pass, so "|ab c|" is drawn as plain text.
bool IsCodeCharacter(uint16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A scale from outside: finite and within the limits, else 1.
float SaneScale(float scale)
{
	return std::isfinite(scale) && scale >= kMinTextScale && scale <= kMaxTextScale ? scale : 1.0f;
}

// An explicit size in the output wins over the tile's own size, then the scale is applied. For
// example, own 12, wanted 0 and scale 2 give 24. A non-finite result gives 0, and anything else is
// clamped to ±kMaxTileSize.
float TileSize(float wanted, int own, float scale)
{
	const float size = (wanted > 0.0f ? wanted : static_cast<float>(own)) * scale;
	return std::isfinite(size) ? std::clamp(size, -kMaxTileSize, kMaxTileSize) : 0.0f;
}

}  // namespace

// --- DrawText ---

void C2DDC::DrawText(STextOutput& out, const base::CUniString& text, int caret)
{
	// The effect is set only when drawing. The font is selected before any measuring, so widths
	// use it.
	if (out.fccEffect && out.bDraw)
		SetEffect(out.fccEffect);
	if (out.fccFont)
		SelectFontWithFallback(out.fccFont);
	// A rectangle restarts the pen at its top left and becomes the layout. Without one, text
	// continues from wherever the pen was left, as with successive TK elements in markup.
	if (out.pRect) {
		m_Pen[0] = out.pRect->left;
		m_Pen[1] = out.pRect->top;
		m_Pen[2] = out.pRect->right;
		m_Pen[3] = out.pRect->bottom;
		m_Layout = *out.pRect;
	}
	const int startX = m_Pen[0], startY = m_Pen[1];
	// depth is taken before the two pushes. It is the floor for "^?" and the level the stack is
	// popped back to afterwards, so colours pushed before this call survive it.
	const uint32_t depth = m_ColorStack.GetSize();
	PushColor(GetColor());
	PushColor(out.dwColor);
	// m_Pen[2] tracks the furthest x reached. Starting it at the pen x makes the reported width
	// cover only this text.
	m_Pen[2] = m_Pen[0];

	// Bottom-aligned or vertically centred text needs its height first, which MeasureText gets
	// from a nested non-drawing DrawText. The pen is then moved down from the layout's top. For
	// example, top 100, bottom 200 and height 40, centred, start at 100 + (100 − 40) / 2 = 130.
	const bool aligned = (out.dwFlags & (TEXT_BOTTOM | TEXT_CENTERY)) != 0;
	C2DPoint size;
	if (aligned) {
		MeasureText(out, text, size);
		m_Pen[0] = m_Layout.left;
		m_Pen[1] = m_Layout.top;
		m_Pen[2] = m_Layout.right;
		if (out.dwFlags & TEXT_BOTTOM)
			m_Pen[1] = m_Layout.bottom - size.y;
		else
			m_Pen[1] += (m_Layout.Height() - size.y) / 2;
	}

	// The previous m_pLayout is saved and put back, so a DrawText nested in another (a measurement
	// or a markup TK) leaves its caller's state intact.
	SLayout layout = {&out, &text, out.dwFlags, SaneScale(out.fScale), depth, false};
	SLayout* outer = m_pLayout;
	m_pLayout = &layout;
	LayoutLines(caret);
	m_pLayout = outer;

	while (m_ColorStack.GetSize() > depth)
		PopColor();
	// A later text does not start from a font switch made inside this one.
	m_uLastFontSwitch = 0;
	// Unaligned text reports the furthest x reached, and a height from the start y to the bottom
	// of the last line. For example, start y 10, last line at y 26 and line height 16 give 26 + 16
	// − 10 = 32.
	if (aligned)
		out.rcOut = {0, 0, size.x, size.y};
	else
		out.rcOut = {0, 0, m_Pen[2] - startX, m_Pen[1] + m_iLineHeight - startY};
}

void C2DDC::MeasureText(const STextOutput& out, const base::CUniString& text, C2DPoint& size)
{
	// The copy draws nothing and lays out at left and top, so the nested DrawText takes the
	// unaligned branch and its rcOut is the size. The pen is left where the measurement ended, and
	// the aligned DrawText resets it afterwards.
	STextOutput copy = out;
	copy.bDraw = 0;
	copy.dwFlags = (out.dwFlags & ~(kTextHorizontalFlags | kTextVerticalFlags)) | TEXT_LEFT | TEXT_TOP;
	// A measurement leaves the fonts as they were.
	const uint32_t font = m_uCurrentFont, lastSwitch = m_uLastFontSwitch;
	const int lineHeight = m_iLineHeight;
	DrawText(copy, text, -1);
	size = {copy.rcOut.Width(), copy.rcOut.Height()};
	RestoreFont(font, lineHeight);
	m_uLastFontSwitch = lastSwitch;
}

// This splits the text into runs drawn by DrawRange. Without TEXT_LINEBREAK a run reaches the next
// line feed. With it, a run is one word plus its trailing space, and runs gather into a line until
// the next one would pass the layout's right edge.
void C2DDC::LayoutLines(int caret)
{
	const base::CUniString& text = *m_pLayout->text;
	const uint32_t n = text.length();
	const bool wrap = (m_pLayout->flags & TEXT_LINEBREAK) != 0;
	uint32_t i = 0, lineStart = 0;
	int lineWidth = 0;
	bool pending = true;  // a line begun and not drawn yet
	while (i < n) {
		if (text.at(i) == kLineFeed) {
			DrawRange(lineStart, i, lineWidth, caret);
			NewLine(m_Layout, m_iLineHeight);
			lineStart = ++i;
			lineWidth = 0;
			pending = true;
			continue;
		}
		uint32_t end = i;
		bool last = false;
		// A word stops after its trailing space, or before a line feed (handled on the next pass),
		// or at the end of the text, which marks it last.
		if (wrap) {
			while (end < n && text.at(end) != kSpace && text.at(end) != kLineFeed)
				++end;
			if (end < n && text.at(end) == kSpace)
				++end;
			else if (end >= n)
				last = true;
		} else {
			while (end < n && text.at(end) != kLineFeed)
				++end;
			last = end >= n;
		}
		// The run is laid out without drawing, so colour, font and tile codes count toward its
		// width exactly as they will be drawn.
		const int width = MeasureRange(i, end);
		if (wrap && static_cast<int64_t>(lineWidth) + width + m_Pen[0] > m_Layout.right) {
			// A first word wider than the layout is drawn alone on its line, and a new line
			// follows only if text remains.
			if (i == 0) {
				// The first word alone, however wide.
				DrawRange(0, end, width, caret);
				lineStart = i = end;
				lineWidth = 0;
				pending = end < n;
				if (pending)
					NewLine(m_Layout, m_iLineHeight);
				continue;
			}
			DrawRange(lineStart, i, lineWidth, caret);
			NewLine(m_Layout, m_iLineHeight);
			lineStart = i;
			lineWidth = width;
		} else {
			lineWidth += width;
		}
		pending = true;
		i = end;
		if (last) {
			DrawRange(lineStart, end, lineWidth, caret);
			lineStart = end;
			lineWidth = 0;
			pending = false;
		}
	}
	// This also runs for an empty text, or one ending in a line feed, so a caret at the end still
	// shows.
	if (pending)
		DrawRange(lineStart, n, lineWidth, caret);
}

// This measures by drawing with measuring set, so DrawTileRecord only advances the pen. The pen,
// font, line height, colour stack and colour are saved first and restored after. The width is the
// furthest x reached minus the starting x, and the caret (−1) is never drawn.
int C2DDC::MeasureRange(uint32_t first, uint32_t end)
{
	SLayout& layout = *m_pLayout;
	int pen[4];
	memcpy(pen, m_Pen, sizeof pen);
	const uint32_t font = m_uCurrentFont, depth = m_ColorStack.GetSize(), colour = GetColor();
	const int lineHeight = m_iLineHeight;
	const uint32_t flags = layout.flags;
	const bool measuring = layout.measuring;
	layout.flags = (flags & ~kTextHorizontalFlags) | TEXT_LEFT;
	layout.measuring = true;
	// A font remembered in m_uLastFontSwitch is selected first.
	if (m_uLastFontSwitch)
		SelectFont(m_uLastFontSwitch);
	m_Pen[1] = 0;
	m_Pen[2] = m_Pen[0];
	DrawRange(first, end, 0, -1);
	const int width = m_Pen[2] - pen[0];
	layout.flags = flags;
	layout.measuring = measuring;
	memcpy(m_Pen, pen, sizeof pen);
	RestoreFont(font, lineHeight);
	while (m_ColorStack.GetSize() > depth)
		PopColor();
	SetColor(colour);
	return width;
}

void C2DDC::DrawRange(uint32_t first, uint32_t end, int width, int caret)
{
	const base::CUniString& text = *m_pLayout->text;
	const uint32_t flags = m_pLayout->flags;
	// Any alignment moves the pen x using the run's width, and shifts the extent by the same
	// amount. For example, with left 100, right 300 and width 120, TEXT_RIGHT gives 180 and
	// TEXT_CENTERX gives (200 − 120) / 2 + 100 = 140.
	if (flags & kTextAlignmentBits) {
		int x = m_Pen[0];
		if (flags & TEXT_LEFT)
			x = m_Pen[0];
		else if (flags & TEXT_RIGHT)
			x = m_Layout.right - width;
		else if (flags & TEXT_CENTERX)
			x = (m_Layout.right - m_Layout.left - width) / 2 + m_Layout.left;
		else
			x = 0;
		m_Pen[2] += x - m_Pen[0];
		m_Pen[0] = x;
	}
	// A range past the text's end reads nothing beyond it.
	const uint32_t stop = std::min(end, text.length());
	uint32_t i = first;
	for (; i < stop; ++i) {
		const uint16_t c = text.at(i);
		if (c == kCarriageReturn || c == kLineFeed)
			continue;
		if (c == kTab && m_iTabWidth > 0 && (flags & TEXT_TABBED)) {
			// This finds the next multiple of the tab width strictly after the pen. With width 40,
			// a pen at 50 goes to 80, and a pen at 80 goes to 120.
			const int x = (m_Pen[0] / m_iTabWidth + 1) * m_iTabWidth;
			m_Pen[2] += x - m_Pen[0];
			m_Pen[0] = x;
			continue;
		}
		// TEXT_NOFORMAT draws "^", "|" and "%" as ordinary characters. TEXT_IGNOREFORMAT still
		// consumes colour and font codes without applying them, and tile codes are drawn either
		// way.
		if (!(flags & TEXT_NOFORMAT)) {
			// A "^" at the range's end, or before any other character, is drawn as itself. "^x"
			// keeps the current RGB and takes the alpha of the text's own colour.
			if (c == '^' && i + 1 < stop) {
				const uint16_t code = text.at(i + 1);
				const int digit = os::HexDigit(code);
				if (digit >= 0 || code == '?' || code == 'x') {
					if (!(flags & TEXT_IGNOREFORMAT)) {
						if (digit >= 0)
							PushColor(GetUserColor(digit));
						else if (code == '?') {
							// The floor stops "^?" popping colours pushed before this DrawText.
							if (m_ColorStack.GetSize() > m_pLayout->colourFloor)
								PopColor();
						} else
							SetColor((GetColor() & 0x00FFFFFF) | (m_pLayout->out->dwColor & 0xFF000000));
					}
					++i;
					continue;
				}
			}
			// The four characters are packed first-into-low-byte, so "|abcd|" gives 'a' | 'b'<<8 |
			// 'c'<<16 | 'd'<<24. Under TEXT_IGNOREFONT the bars and letters are drawn as text.
			if (c == '|' && !(flags & TEXT_IGNOREFONT) && i + 6 <= stop && text.at(i + 5) == '|' &&
			    IsCodeCharacter(text.at(i + 1)) && IsCodeCharacter(text.at(i + 2)) && IsCodeCharacter(text.at(i + 3)) &&
			    IsCodeCharacter(text.at(i + 4))) {
				if (!(flags & TEXT_IGNOREFORMAT)) {
					uint32_t code = 0;
					for (uint32_t k = 0; k < 4; ++k)
						code |= static_cast<uint32_t>(text.at(i + 1 + k)) << (8 * k);
					SelectFontWithFallback(code);
				}
				i += 5;
				continue;
			}
			if (c == '%' && i + 4 <= stop && text.at(i + 3) == '%' && os::HexDigit(text.at(i + 1)) >= 0 &&
			    os::HexDigit(text.at(i + 2)) >= 0) {
				// Two hex digits give the tile index, so "%1f%" is tile 31.
				DrawTileRecord(GetTileDefinition(os::HexDigit(text.at(i + 1)) * 16 + os::HexDigit(text.at(i + 2))));
				i += 3;
				continue;
			}
		}
		// The caret is drawn before the character it marks, and the check after the loop covers a
		// caret at the range's end. A caret index inside a code is passed over, because codes
		// continue early.
		if (static_cast<int64_t>(i) == caret)
			DrawCaret(i);
		const STileDefinition* tile = nullptr;
		TextSurfaces().GetFontDef(c, &tile);
		// A character without a glyph tile draws nothing and does not advance the pen.
		if (tile)
			DrawTileRecord(tile);
	}
	if (static_cast<int64_t>(i) == caret)
		DrawCaret(i);
}

// The tile's bottom sits on the line: top = pen y + line height − the tile's own height. For
// example, pen y 20, line height 16 and tile height 12 give 24. A quad is added only in an active
// pass, when drawing and not measuring, and when it overlaps the clip rectangle.
void C2DDC::DrawTileRecord(const STileDefinition* tile)
{
	if (!tile || !m_pLayout)
		return;
	STextOutput& out = *m_pLayout->out;
	out.pTile = tile;
	const float width = TileSize(out.fWidth, tile->width, m_pLayout->scale);
	const float height = TileSize(out.fHeight, tile->height, m_pLayout->scale);
	const float left = static_cast<float>(m_Pen[0]);
	const float top = static_cast<float>(static_cast<int64_t>(m_Pen[1]) + m_iLineHeight - tile->height);
	const float clipLeft = static_cast<float>(m_Clip[0]), clipTop = static_cast<float>(m_Clip[1]);
	const float clipRight = static_cast<float>(m_Clip[2]), clipBottom = static_cast<float>(m_Clip[3]);
	if (IsPassActive() && out.bDraw && !m_pLayout->measuring && top <= clipBottom && top + height >= clipTop &&
	    left <= clipRight && left + width >= clipLeft) {
		float z = 0.0f, rhw = 0.0f;
		ui::ScreenPlane(z, rhw);
		const uint32_t colour = GetColor();
		const float u0 = tile->u0 + kTexelNudge, u1 = tile->u1 + kTexelNudge;
		const float v0 = tile->v0 + kTexelNudge, v1 = tile->v1 + kTexelNudge;
		const SVertex2D quad[4] = {
		    {left, top, z, rhw, colour, u0, v0},
		    {left + width, top, z, rhw, colour, u1, v0},
		    {left + width, top + height, z, rhw, colour, u1, v1},
		    {left, top + height, z, rhw, colour, u0, v1},
		};
		AddQuad(quad);
	}
	// The extent only grows, so m_Pen[2] keeps the furthest x across all lines.
	if (out.bAdvance) {
		m_Pen[0] += static_cast<int>(width);
		m_Pen[2] = std::max(m_Pen[2], m_Pen[0]);
	}
}

// The caret is tile m_iCaretIndex of the caret surface, sized to the glyph under it (a space past
// the end), and drawn without advancing. The output's size, advance flag, font, line height and
// last switch are all restored afterwards. With no glyph under the caret, nothing is drawn.
void C2DDC::DrawCaret(uint32_t index)
{
	const base::CUniString& text = *m_pLayout->text;
	const uint16_t under = index < text.length() ? text.at(index) : kSpace;
	const STileDefinition* cell = nullptr;
	TextSurfaces().GetFontDef(under, &cell);
	if (!cell)
		return;
	STextOutput& out = *m_pLayout->out;
	const float width = out.fWidth, height = out.fHeight;
	const uint8_t advance = out.bAdvance;
	const uint32_t lastSwitch = m_uLastFontSwitch, font = m_uCurrentFont;
	const int lineHeight = m_iLineHeight;
	out.fWidth = static_cast<float>(cell->width);
	out.fHeight = static_cast<float>(cell->height);
	out.bAdvance = 0;
	// The caret stands on the line of the text it marks.
	SelectFontWithFallback(m_uCaretSurface);
	// The text's line height is kept, so DrawTileRecord puts the caret on the text's line rather
	// than the caret font's.
	m_iLineHeight = lineHeight;
	DrawTileRecord(GetTileDefinition(m_iCaretIndex));
	// If no font was selected before, the caret surface stays selected.
	if (font)
		SelectFontWithFallback(font);
	m_iLineHeight = lineHeight;
	m_uLastFontSwitch = lastSwitch;
	out.fWidth = width;
	out.fHeight = height;
	out.bAdvance = advance;
}

// --- Flags ---

uint32_t C2DDC::ParseTextFlags(const char* words)
{
	if (!words)
		return TEXT_LEFT | TEXT_TOP;
	uint32_t flags = 0;
	const std::string text(words);
	size_t start = 0;
	// Words are split at "|", and unknown or empty words are ignored. The <= also visits the empty
	// word after a trailing bar.
	while (start <= text.size()) {
		size_t end = text.find('|', start);
		if (end == std::string::npos)
			end = text.size();
		const std::string word = text.substr(start, end - start);
		for (const SFlagWord& f : kTextFlagWords)
			if (strcasecmp(word.c_str(), f.word) == 0)
				flags |= f.bit;
		start = end + 1;
	}
	// A missing direction defaults to left or top.
	if (!(flags & kTextHorizontalFlags))
		flags |= TEXT_LEFT;
	if (!(flags & kTextVerticalFlags))
		flags |= TEXT_TOP;
	return flags;
}

// --- Markup ---

base::CStdXMLTreeNode* C2DDC::ParseMarkup(const char* text, int length)
{
	// The text is cut at length or its first NUL, whichever comes first. A null text or a length
	// of zero or less parses an empty string.
	const std::string markup(text ? text : "", text && length > 0 ? strnlen(text, static_cast<size_t>(length)) : 0);
	m_Parser.SetXML(markup.c_str());
	if (base::CStdXMLTreeNode* root = m_Parser.Parse())
		return root;
	const std::string shown = markup.substr(0, kMarkupChars);
	// An error with its call stack (which window or script built the text),
	// once per text and interval: markup comes from the game's own layouts
	// and scripts, so broken markup is their fault, not a peer's.
	if (ui::AdmitMessage("markup", shown.c_str()))
		logging.Log(base::LOG_ERROR, "INVALID XML IN 2DDC Parser: '%s'", shown.c_str());
	// A failed parse yields a single TK node that shows "Invalid xml: " and the first kMarkupChars
	// characters. If the node cannot be allocated, its attributes are freed and null is returned.
	auto* attributes = new (std::nothrow) base::TXMLAttributes();
	if (!attributes)
		return nullptr;
	std::string value = "Invalid xml: " + shown;
	attributes->Set("tk", base::CUniString(value.c_str()));
	auto* node = new (std::nothrow) base::CStdXMLTreeNode(attributes, "tk");
	if (!node)
		delete attributes;
	return node;
}

void C2DDC::DrawMarkup(const int rect[4], const base::CStdXMLTreeNode* node)
{
	if (!rect || !node)
		return;
	// rect is left, top, right, bottom. The FONT record and the markup flag are swapped out and
	// restored, so a nested DrawMarkup starts empty and its closes cannot pop the outer tree's
	// colours.
	memcpy(m_Pen, rect, sizeof m_Pen);
	m_Layout = {rect[0], rect[1], rect[2], rect[3]};
	m_fMarkupScale = 1.0f;
	const bool outer = m_bInMarkup;
	std::vector<bool> pushes;
	pushes.swap(m_FontPushes);
	m_bInMarkup = true;
	node->Dispatch(this);
	m_bInMarkup = outer;
	m_FontPushes.swap(pushes);
}

void C2DDC::OnMarkupOpen(const char* name, base::TXMLAttributes* attributes)
{
	using P = base::CStdXMLParser;
	// A null attribute set reads as empty, so every parameter takes its default.
	static const base::TXMLAttributes kNone;
	const base::TXMLAttributes& a = attributes ? *attributes : kNone;
	// TK has no rectangle, so it continues from the pen in the current colour and scale. Its align
	// words go through ParseTextFlags, and break="true" adds wrapping.
	if (P::CmpUCase(name, "TK")) {
		STextOutput out;
		out.dwColor = GetColor();
		out.fTop = static_cast<float>(m_Layout.top);
		out.fBottom = static_cast<float>(m_Layout.bottom);
		out.fScale = m_fMarkupScale;
		out.bDraw = 1;
		out.bAdvance = 1;
		base::CString align;
		out.dwFlags = P::GetStringParam2(a, "align", align) ? ParseTextFlags(align.c_str()) : TEXT_LEFT | TEXT_TOP;
		if (P::GetBoolParam(a, "break", false))
			out.dwFlags |= TEXT_LINEBREAK;
		DrawText(out, a["tk"], -1);
	} else if (P::CmpUCase(name, "BR")) {
		// The line advance is scaled, so a line height of 16 at scale 1.5 advances 24.
		NewLine(m_Layout, static_cast<int>(static_cast<float>(m_iLineHeight) * m_fMarkupScale));
	} else if (P::CmpUCase(name, "FONT")) {
		base::CString font, colour;
		if (P::GetStringParam2(a, "name", font)) {
			// The font name is cut to kMarkupFontNameChars characters.
			char name32[kMarkupFontNameChars + 1] = {};
			snprintf(name32, sizeof name32, "%s", font.c_str());
			SelectFontByName(name32);
		}
		bool pushed = false;
		if (P::GetStringParam2(a, "color", colour)) {
			unsigned int value = 0;
			// The colour is read as hex. Text that does not parse pushes kUnparsedFontColour, so a
			// bad value still pushes, and the close still pops.
			PushColor(sscanf(colour.c_str(), "%x", &value) == 1 ? value : kUnparsedFontColour);
			pushed = true;
		}
		// Outside DrawMarkup nothing is recorded, so a close there pops no colour.
		if (m_bInMarkup)
			m_FontPushes.push_back(pushed);
		m_fMarkupScale = SaneScale(P::GetFloatParam(a, "scale", 1.0f));
	}
}

void C2DDC::OnClose(const char* name)
{
	if (!name || !base::CStdXMLParser::CmpUCase(name, "FONT"))
		return;
	// Only the colour its own opening pushed.
	if (m_bInMarkup && !m_FontPushes.empty()) {
		if (m_FontPushes.back())
			PopColor();
		m_FontPushes.pop_back();
	}
	// The scale returns to 1 even inside an enclosing FONT that set another one.
	m_fMarkupScale = 1.0f;
}

}  // namespace O2DS
