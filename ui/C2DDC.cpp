// The drawing context's state: colours, aliases, fonts, passes, clipping,
// single tiles and the layout tags. The text engine is C2DDCText.cpp.
#include "ui/C2DDC.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "render/device/Brell3DHal.h"
#include "ui/SurfaceManager.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace O2DS {

namespace {

// The first kFixedUserColors user colours; DC_SETTINGS and COLOR never change these.
constexpr uint32_t kFixedColours[kFixedUserColors] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00,
                                                      0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
constexpr int kFirstConfigurableColour = kFixedUserColors;

CSurfaceManager& Surfaces() { return *CSurfaceManager::GetSurfaceManager(); }

// Packs up to four characters, first in the low byte: "ab" gives 'a' | 'b' << 8, and a longer name
// keeps only its first four.
uint32_t CodeOf(const char* text)
{
	uint32_t code = 0;
	for (int i = 0; i < 4 && text && text[i]; ++i)
		code |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
	return code;
}

// "%x" of at most kColourValueChars characters.
bool ParseHexColour(const base::CString& text, uint32_t& out)
{
	char value[kColourValueChars + 1] = {};
	// snprintf cuts the text to kColourValueChars characters before parsing; false when no hex
	// digit leads.
	snprintf(value, sizeof value, "%s", text.c_str());
	unsigned int parsed = 0;
	if (sscanf(value, "%x", &parsed) != 1)
		return false;
	out = parsed;
	return true;
}

}  // namespace

C2DDC::C2DDC() : m_ColorStack(16), m_uCaretSurface(MakeFourCC("pal1"))
{
	for (int i = 0; i < kTeamColors; ++i)
		m_TeamColors[i] = kUnsetColour;
	for (int i = 0; i < kUserColors; ++i)
		m_UserColors[i] = i < kFixedUserColors ? kFixedColours[i] : kConfigurableColour;
	// The parser's tags come back to OnOpen and OnClose on this object.
	m_Parser.SetIXMLDispatch(this);
}

C2DDC::~C2DDC()
{
	// End closes a pass left open before the aliases are freed.
	End();
	ClearAliases();
}

// --- Colours ---

void C2DDC::PushColor(uint32_t colour)
{
	m_ColorStack.Add(colour);
	SetColor(colour);
}

void C2DDC::PopColor()
{
	if (m_ColorStack.Empty())
		return;
	m_ColorStack.pop_back();
	// Popping the last entry leaves the current colour as it was; the base entry pushed by
	// ResetState keeps the stack from emptying in normal use.
	if (!m_ColorStack.Empty())
		SetColor(m_ColorStack.back());
}

void C2DDC::SetUserColor(int index, uint32_t colour)
{
	if (index >= 0 && index < kUserColors)
		m_UserColors[index] = colour;
}

uint32_t C2DDC::GetUserColor(int index) { return index >= 0 && index < kUserColors ? m_UserColors[index] : kUnsetColour; }

uint32_t C2DDC::GetTeamColor(int team) { return team >= 0 && team < kTeamColors ? m_TeamColors[team] : kUnsetColour; }

// --- Font aliases ---

void C2DDC::SetFontAlias(uint32_t alias, uint32_t font)
{
	// The low four bits are dropped before bucketing; each bucket is a singly linked list.
	SAlias*& head = m_Aliases[(alias >> 4) % kFontAliasBuckets];
	for (SAlias* node = head; node; node = node->next) {
		if (node->alias == alias) {
			node->font = font;
			return;
		}
	}
	// An existing alias is updated in place; a new one is prepended, and if allocation fails the
	// alias is silently not set.
	if (auto* node = new (std::nothrow) SAlias{alias, font, head})
		head = node;
}

uint32_t C2DDC::GetFontAlias(uint32_t alias)
{
	for (const SAlias* node = m_Aliases[(alias >> 4) % kFontAliasBuckets]; node; node = node->next)
		if (node->alias == alias)
			return node->font;
	// 0 means no alias, which callers take as "use the code as it is".
	return 0;
}

void C2DDC::ClearAliases()
{
	for (SAlias*& head : m_Aliases) {
		while (head) {
			SAlias* next = head->next;
			delete head;
			head = next;
		}
	}
}

// --- Fonts ---

const STileDefinition* C2DDC::GetTileDefinition(int index)
{
	// Keeps the index within the uint16_t range the surface manager takes.
	if (index < 0 || index > 0xFFFF)
		return nullptr;
	return Surfaces().GetTileDefinition(static_cast<uint16_t>(index));
}

void C2DDC::SelectFont(uint32_t code)
{
	// Reselecting the current code skips the surface switch and keeps the line height, which
	// RestoreFont and DrawTile rely on.
	if (code == m_uCurrentFont)
		return;
	Surfaces().SelectSurfaceByCode(code);
	m_iLineHeight = Surfaces().GetMaxTileHeight(code);
	m_uCurrentFont = code;
}

void C2DDC::SelectFontByName(const char* name)
{
	// Names that share their first four characters count as the same font here.
	const uint32_t code = CodeOf(name);
	if (code == m_uCurrentFont)
		return;
	Surfaces().SelectSurface(name);
	m_iLineHeight = Surfaces().GetMaxTileHeightByName(name);
	m_uCurrentFont = code;
}

void C2DDC::SelectFontWithFallback(uint32_t code)
{
	// One alias step is followed; if the surface is missing, kFallbackSurface is used instead.
	if (const uint32_t target = GetFontAlias(code))
		code = target;
	if (!Surfaces().HasSurfaceByCode(code))
		code = MakeFourCC(kFallbackSurface);
	SelectFont(code);
	m_uLastFontSwitch = code;
}

void C2DDC::RestoreFont(uint32_t font, int lineHeight)
{
	if (font)
		SelectFont(font);
	else
		m_uCurrentFont = 0;
	m_iLineHeight = lineHeight;
}

int C2DDC::GetFontHeight(uint32_t code) { return Surfaces().GetMaxTileHeight(code); }

int C2DDC::GetFontHeightByName(const char* name) { return Surfaces().GetMaxTileHeightByName(name); }

// --- Passes and clipping ---

void C2DDC::BeginPass()
{
	if (IsPassActive())
		return;
	BeginDefault();
	// The stored clip rect is sent again so the new pass draws within it.
	CGlyphBatcher::SetClipRect(static_cast<float>(m_Clip[0]), static_cast<float>(m_Clip[1]), static_cast<float>(m_Clip[2]),
	                           static_cast<float>(m_Clip[3]));
}

void C2DDC::BeginPassWithEffect(uint32_t colour, uint32_t effect)
{
	if (IsPassActive())
		return;
	Begin(colour, effect);
	CGlyphBatcher::SetClipRect(static_cast<float>(m_Clip[0]), static_cast<float>(m_Clip[1]), static_cast<float>(m_Clip[2]),
	                           static_cast<float>(m_Clip[3]));
}

void C2DDC::EndPass() { End(); }

void C2DDC::SetClipRect(const int rect[4])
{
	if (!rect)
		return;
	// A copy is kept so later passes and ResetState can use it; a null rect changes nothing.
	memcpy(m_Clip, rect, sizeof m_Clip);
	CGlyphBatcher::SetClipRect(static_cast<float>(rect[0]), static_cast<float>(rect[1]), static_cast<float>(rect[2]),
	                           static_cast<float>(rect[3]));
}

void C2DDC::ResetClipRect()
{
	const int screen[4] = {0, 0, base::osGlobal.ClientWidth, base::osGlobal.ClientHeight};
	SetClipRect(screen);
}

void C2DDC::ResetState()
{
	m_iLineHeight = 0;
	m_fMarkupScale = 1.0f;
	m_uCurrentFont = 0;
	m_uLastFontSwitch = 0;
	m_ColorStack.Clear();
	// kUnsetColour becomes the base entry that pops fall back to.
	PushColor(kUnsetColour);
	ResetClipRect();
	// Pen and layout both start as the whole client area.
	memcpy(m_Pen, m_Clip, sizeof m_Pen);
	m_Layout = {m_Clip[0], m_Clip[1], m_Clip[2], m_Clip[3]};
}

void C2DDC::NewLine(const C2DRect& layout, int height)
{
	m_Pen[1] += height;
	m_Pen[0] = layout.left;
}

// --- Single tiles ---

void C2DDC::DrawTile(const C2DRect& rect, uint32_t surface, uint32_t colour, int index, bool keepLineHeight)
{
	// A negative index returns before any font, pen or colour state is touched.
	if (index < 0)
		return;
	const uint32_t font = m_uCurrentFont;
	const int lineHeight = m_iLineHeight;
	SelectFont(surface);
	m_Pen[0] = rect.left;
	m_Pen[1] = rect.top;
	m_Pen[2] = rect.right;
	m_Pen[3] = rect.bottom;
	PushColor(colour);
	if (const STileDefinition* tile = GetTileDefinition(index)) {
		if (!keepLineHeight)
			m_iLineHeight = tile->height;
		STextOutput record;
		record.bDraw = 1;
		record.fWidth = static_cast<float>(rect.Width());
		record.fHeight = static_cast<float>(rect.Height());
		// A layout on the stack is swapped in so DrawTileRecord sizes the tile to rect, and the
		// outer layout is put back afterwards.
		SLayout layout = {&record, nullptr, record.dwFlags, 1.0f, 0, false};
		SLayout* outer = m_pLayout;
		m_pLayout = &layout;
		DrawTileRecord(tile);
		m_pLayout = outer;
	}
	// Back to the font before the tile; none selected stays none, so that
	// the next selection of the tile's surface reads its line height again.
	if (font)
		SelectFont(font);
	else
		m_uCurrentFont = 0;
	m_iLineHeight = lineHeight;
	// Pairs with the PushColor above, restoring the caller's colour.
	PopColor();
}

// --- Layout tags ---

void C2DDC::OnOpen(const char* name, base::TXMLAttributes* attributes)
{
	if (!name)
		return;
	// Every tag goes to markup handling first, whether or not it is a layout tag.
	OnMarkupOpen(name, attributes);
	// Markup comes from chat and names: it draws, it never configures.
	if (!m_bInMarkup && attributes)
		OnLayoutTag(name, *attributes);
}

void C2DDC::OnLayoutTag(const char* name, base::TXMLAttributes& attributes)
{
	using P = base::CStdXMLParser;
	if (P::CmpUCase(name, "DC_SETTINGS")) {
		logging.Log(base::LOG_INFO, "C2DDC::OnOpen( 'DC_SETTINGS' ) -> Resetting user colors and fcc mappings!");
		// Only the configurable colours are reset; a tabAlignment of zero or below gives a tab
		// width of 0.
		for (int i = kFirstConfigurableColour; i < kUserColors; ++i)
			m_UserColors[i] = kConfigurableColour;
		ClearAliases();
		const int tab = P::GetIntParam(attributes, "tabAlignment", 0);
		m_iTabWidth = tab > 0 ? tab : 0;
	} else if (P::CmpUCase(name, "FONT_ALIAS")) {
		base::CString alias, font;
		P::GetStringParam(attributes, "name", alias, "");
		P::GetStringParam(attributes, "fcc", font, "");
		// Both names must be exactly four characters or the alias is ignored.
		if (alias.length() == 4 && font.length() == 4)
			SetFontAlias(CodeOf(alias.c_str()), CodeOf(font.c_str()));
	} else if (P::CmpUCase(name, "CURSOR")) {
		base::CString surface;
		P::GetStringParam(attributes, "fcc", surface, kFallbackSurface);
		const uint32_t code = CodeOf(surface.c_str());
		// The alias is resolved when the tag is read; later alias changes do not move the caret.
		const uint32_t target = GetFontAlias(code);
		m_uCaretSurface = target ? target : code;
		m_iCaretIndex = P::GetIntParam(attributes, "index", kDefaultCaretIndex);
	} else if (P::CmpUCase(name, "TEAMCOLOR")) {
		base::CString team, value;
		P::GetStringParam(attributes, "name", team, "");
		P::GetStringParam(attributes, "value", value, "");
		uint32_t colour = 0;
		// An unparsable value leaves every team colour unchanged, and team names match
		// case-sensitively, so an unknown name sets nothing.
		if (!ParseHexColour(value, colour))
			return;
		const char* const teams[kTeamColors] = {"red", "blue", "green", "white"};
		for (int i = 0; i < kTeamColors; ++i)
			if (strcmp(team.c_str(), teams[i]) == 0)
				m_TeamColors[i] = colour;
	} else if (P::CmpUCase(name, "COLOR")) {
		int index = 0;
		if (!P::GetIntParam2(attributes, "index", index))
			return;
		// The fixed colours are refused with an assert; a missing index or empty value is ignored
		// without one.
		if (index < kFirstConfigurableColour || index >= kUserColors) {
			base::BrellAssert(1, "C2DDC::OnOpen( color_index ) -> setting invalid index %d", index);
			return;
		}
		base::CString value;
		P::GetStringParam(attributes, "value", value, "");
		if (value.length() == 0)
			return;
		uint32_t colour = kUnsetColour;
		// A value that does not parse still sets the colour, to kUnsetColour.
		if (!ParseHexColour(value, colour))
			colour = kUnsetColour;
		SetUserColor(index, colour);
	}
}

}  // namespace O2DS
