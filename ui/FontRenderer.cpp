/*
 * Rasterises the characters of registered fonts into a CPU-side pixel cache and copies that cache
 * into a texture. SFontDefinition parses "face:size:styles:effects" descriptors. For each font
 * code, CFontRendererGDI keeps an opened face and a per-character index into a glyph array that
 * grows in fixed blocks. GetGlyph renders a glyph on its first use, packing it row by row into the
 * cache and recording its tile and texture coordinates. UpdateTexture uploads the used rows, grows
 * the array if it ran out and empties a full cache, so characters refused earlier render on a
 * later call.
 */
#include "ui/FontRenderer.h"

#include "base/Assert.h"
#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "base/Logging.h"
#include "platform/os/Os.h"
#include "render/device/DeviceResources.h"
#include "ui/UiLog.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// This face is tried when the requested face cannot be opened.
constexpr char kFallbackFace[] = "Arial";
constexpr char kInstallFonts[] = "$0\\Fonts";
// This is compared with the configured language to request Japanese glyph support.
constexpr char kJapanese[] = "jp";

// The fields of a descriptor are split at this character.
constexpr char kFieldSeparator = ':';
constexpr char kWordSeparator = '|';

// Calls f with each word of text between separators.
template <class F>
void ForEachWord(const std::string& text, F f)
{
	// n separators give n + 1 words: "bold|italic" gives "bold" and "italic", and an empty text
	// gives one empty word.
	size_t start = 0;
	while (start <= text.size()) {
		size_t end = text.find(kWordSeparator, start);
		if (end == std::string::npos)
			end = text.size();
		f(text.substr(start, end - start));
		start = end + 1;
	}
}

// The ARGB value of a COLORREF (0x00BBGGRR).
uint32_t FromColorRef(uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

}  // namespace

// --- SFontDefinition ---

void SFontDefinition::Reset()
{
	memset(face, 0, sizeof face);
	size = 0;
	colour = kGlyphRenderColour;
	outline = 0;
	outlineColour = kGlyphOutlineColour;
	bold = 0;
	italic = 0;
}

bool SFontDefinition::ParseFontDescriptor(const char* text)
{
	Reset();
	if (!text)
		return false;
	// "face:size:styles:effects" as "%[^:]:%d:%[^:]:%s" reads it: at least
	// face and size, then each further field only while the one before
	// matched and is not empty.
	const char* p = text;
	const char* end = strchr(p, kFieldSeparator);
	if (!end || end == p || end - p > kFontFaceChars)
		return false;
	memcpy(face, p, static_cast<size_t>(end - p));
	p = end + 1;
	char* after = nullptr;
	errno = 0;
	const long value = strtol(p, &after, 10);
	// strtol accepts leading whitespace and a sign. A missing or out-of-range size resets
	// everything and fails.
	if (after == p || errno == ERANGE || value < font::kMinPixelSize || value > font::kMaxPixelSize) {
		Reset();
		return false;
	}
	size = static_cast<int32_t>(value);
	p = after;
	// Anything after the size other than ":" ends parsing with success, so "Arial:14px" has size
	// 14.
	if (*p != kFieldSeparator)
		return true;
	++p;
	end = strchr(p, kFieldSeparator);
	const size_t styleLength = end ? static_cast<size_t>(end - p) : strlen(p);
	// An empty style field ends parsing, so "Arial:14::outline" has no outline.
	if (styleLength == 0)
		return true;
	if (styleLength > kFontStyleChars) {
		Reset();
		return false;
	}
	ForEachWord(std::string(p, styleLength), [&](const std::string& word) {
		if (strcasecmp(word.c_str(), "bold") == 0)
			bold = 1;
		else if (strcasecmp(word.c_str(), "italic") == 0)
			italic = 1;
	});
	if (!end)
		return true;
	p = end + 1;
	// As with %s, leading whitespace is skipped, and the effect word ends at the next whitespace.
	while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
		++p;
	size_t effectLength = 0;
	while (p[effectLength] && !(p[effectLength] == ' ' || (p[effectLength] >= '\t' && p[effectLength] <= '\r')))
		++effectLength;
	if (effectLength > kFontStyleChars) {
		Reset();
		return false;
	}
	ForEachWord(std::string(p, effectLength), [&](const std::string& word) {
		if (strcasecmp(word.c_str(), "outline") == 0)
			outline = 0xFF;
	});
	return true;
}

// --- CFontRendererGDI ---

CFontRendererGDI::CFontRendererGDI() { Reset(); }

CFontRendererGDI::~CFontRendererGDI() = default;

void CFontRendererGDI::SetRasteriser(std::unique_ptr<font::IRasteriser> rasteriser)
{
	// Every registered font and the current font are dropped. The install font folder is added to
	// the new rasteriser on its first use.
	m_Fonts.clear();
	m_uCurrentFont = 0;
	m_pCurrentFont = nullptr;
	m_pRasteriser = std::move(rasteriser);
	m_bFontFolderAdded = false;
}

font::IRasteriser* CFontRendererGDI::Rasteriser()
{
	// The rasteriser is created on first use, and a failure is logged once. Rasteriser then
	// returns null, and every face fails to open.
	if (!m_pRasteriser) {
		m_pRasteriser = font::CreateFreeTypeRasteriser();
		if (!m_pRasteriser && ui::FirstTime("rasteriser", ""))
			logging.Log(base::LOG_WARN, "CFontRendererGDI: FreeType and fontconfig could not be started; no TrueType fonts");
	}
	if (m_pRasteriser && !m_bFontFolderAdded) {
		// The install's own fonts join the system's; a missing folder is fine.
		m_bFontFolderAdded = true;
		m_pRasteriser->AddFontFolder(os::ToPosixPath(base::CreatePathName(kInstallFonts).c_str()));
	}
	return m_pRasteriser.get();
}

void CFontRendererGDI::ResetCursor()
{
	m_iCursorX = m_iCursorY = m_iRowHeight = m_iUsedBottom = 0;
}

bool CFontRendererGDI::AddBlocks(int count)
{
	// Glyphs live in separately allocated blocks, so growing never moves existing glyphs or the
	// tiles already returned. On an allocation failure, the blocks added so far are kept.
	for (int i = 0; i < count; ++i) {
		std::unique_ptr<SGlyph[]> block(new (std::nothrow) SGlyph[kGlyphBlock]);
		if (!block)
			return false;
		m_Blocks.push_back(std::move(block));
		m_iGlyphCapacity += kGlyphBlock;
	}
	return true;
}

void CFontRendererGDI::Reset()
{
	// This returns to the initial glyph capacity with no fonts and an empty cache. Until InitCache
	// runs, every character is refused as too large.
	m_Blocks.clear();
	m_iGlyphCount = 0;
	m_iGlyphCapacity = 0;
	AddBlocks(kInitialGlyphs / kGlyphBlock);
	ResetCursor();
	m_Fonts.clear();
	m_Pixels.clear();
	m_Pixels.shrink_to_fit();
	m_iCacheLeft = m_iCacheTop = m_iCacheRight = m_iCacheBottom = m_iCacheWidth = m_iCacheHeight = 0;
	m_uCurrentFont = 0;
	m_pCurrentFont = nullptr;
	m_bTextureDirty = m_bArrayFull = m_bCacheFull = false;
}

void CFontRendererGDI::InitCache(int left, int top, int width, int height)
{
	// A negative size gives an empty cache.
	if (width < 0 || height < 0)
		width = height = 0;
	m_iCacheLeft = left;
	m_iCacheTop = top;
	m_iCacheRight = left + width;
	m_iCacheBottom = top + height;
	m_iCacheWidth = width;
	m_iCacheHeight = height;
	m_Pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
	ResetCursor();
}

const SFontDefinition* CFontRendererGDI::Definition(uint32_t code) const
{
	const auto it = m_Fonts.find(code);
	return it == m_Fonts.end() ? nullptr : &it->second.definition;
}

bool CFontRendererGDI::AddFontDefinition(uint32_t code, const SFontDefinition& definition)
{
	const ui::SCodeText name(code);
	font::SFaceRequest request;
	request.family = definition.face;
	request.pixelSize = definition.size;
	request.bold = definition.bold != 0;
	request.italic = definition.italic != 0;
	request.japanese = base::pFrameworkConfig && strcmp(base::pFrameworkConfig->language.c_str(), kJapanese) == 0;
	font::IRasteriser* rasteriser = Rasteriser();
	std::unique_ptr<font::IFace> face = rasteriser ? rasteriser->OpenFace(request) : nullptr;
	if (!face) {
		base::BrellAssert(1, "CFontRendererInternal::AddFontDefinition( %.4s, %s ) [create font failed]", name.text,
		                  definition.face);
		request.family = kFallbackFace;
		face = rasteriser ? rasteriser->OpenFace(request) : nullptr;
		if (!face) {
			base::BrellAssert(1, "CFontRendererInternal::AddFontDefinition( %.4s, Arial ) [create default font failed]",
			                  name.text);
			return false;
		}
	}
	if (face->Info().substituted && ui::FirstTime("face", request.family.c_str()))
		logging.Log(base::LOG_INFO, "CFontRendererInternal::AddFontDefinition( %.4s, %s ) -> not installed, drawn with '%s'",
		            name.text, request.family.c_str(), face->Info().family.c_str());
	// Registering a code again replaces its face and resets its indexes. Its old glyph slots stay
	// counted and are not reused.
	SFont& entry = m_Fonts[code];
	entry.face = std::move(face);
	entry.definition = definition;
	entry.indexes.assign(kCharacterCodes, -1);
	if (m_uCurrentFont == code)
		m_pCurrentFont = &entry;
	return true;
}

STileDefinition* CFontRendererGDI::GetGlyph(uint32_t code, uint16_t character)
{
	// Characters outside [kFirstCharacter, kCharacterCodes) have no glyph. The last font found is
	// remembered, so repeated calls for one font skip the lookup.
	if (character < kFirstCharacter || character >= kCharacterCodes)
		return nullptr;
	if (code != m_uCurrentFont || !m_pCurrentFont) {
		const auto it = m_Fonts.find(code);
		if (it == m_Fonts.end())
			return nullptr;
		m_uCurrentFont = code;
		m_pCurrentFont = &it->second;
	}
	int32_t& index = m_pCurrentFont->indexes[character];
	if (index < 0) {
		// With no free slot, null is returned and the flag asks UpdateTexture to grow the array.
		if (m_iGlyphCount >= m_iGlyphCapacity) {
			m_bArrayFull = true;
			return nullptr;
		}
		index = m_iGlyphCount++;
		Glyph(index) = {};
	}
	SGlyph& glyph = Glyph(index);
	// useCount 0 means the glyph is not in the pixel cache, either new or emptied since. A nonzero
	// count is increased on each later hit.
	if (glyph.useCount == 0)
		return RenderCharacter(*m_pCurrentFont, character, glyph) ? &glyph.tile : nullptr;
	++glyph.useCount;
	return &glyph.tile;
}

bool CFontRendererGDI::RenderCharacter(SFont& font, uint16_t character, SGlyph& glyph)
{
	font::SGlyphImage image;
	if (!font.face || !font.face->RenderGlyph(character, image))
		return false;
	const bool outlined = font.definition.IsOutlined();
	// An outline adds one pixel on each side. The cell is the advance wide and the face's cell
	// height tall.
	const int width = image.advance + (outlined ? 2 : 0);
	const int height = font.face->CellHeight() + (outlined ? 2 : 0);
	// A character larger than the whole cache never fits: emptying it would
	// not help, so the cache is left as it is.
	if (width > m_iCacheWidth || height > m_iCacheHeight) {
		base::BrellAssert(1, "[gof] CFontRendererInternal::renderCharacter() -> Character to large, or cache full!");
		return false;
	}
	if (m_iCursorY + height > m_iCacheHeight) {
		base::BrellAssert(1, "[gof] CFontRendererInternal::renderCharacter() -> Character to large, or cache full!");
		m_bCacheFull = true;
		return false;
	}
	// A glyph that would exactly reach the right edge also moves down. For example, with width
	// 256, cursor 250 and glyph 6, it starts a new row at y + row height.
	if (m_iCursorX + width >= m_iCacheWidth) {
		if (m_iCursorY + m_iRowHeight > m_iCacheHeight)
			base::BrellAssert(1, "[gof] CFontRendererInternal::renderCharacter() -> CACHE FULL!");
		if (m_iCursorY + m_iRowHeight + height > m_iCacheHeight) {
			m_bCacheFull = true;
			return false;
		}
		m_iCursorY += m_iRowHeight;
		m_iCursorX = 0;
		m_iRowHeight = 0;
	}
	const int x = m_iCursorX, y = m_iCursorY;
	m_iRowHeight = std::max(m_iRowHeight, height);
	m_iUsedBottom = m_iCursorY + m_iRowHeight;
	m_iCursorX += width;

	const font::SClip cell = {x, y, x + width, y + height};
	for (int row = y; row < y + height; ++row)
		std::fill_n(&m_Pixels[static_cast<size_t>(row) * m_iCacheWidth + x], width, 0u);
	const uint32_t colour = FromColorRef(font.definition.colour);
	if (outlined) {
		const uint32_t edge = FromColorRef(font.definition.outlineColour);
		// The edge colour is drawn at four offsets around (1,1), then the fill goes over it at the
		// centre.
		const int offsets[4][2] = {{1, 0}, {1, 2}, {0, 1}, {2, 1}};
		for (const auto& o : offsets)
			font::BlitGlyph(image, m_Pixels.data(), m_iCacheWidth, x + o[0], y + o[1], cell, edge);
		font::BlitGlyph(image, m_Pixels.data(), m_iCacheWidth, x + 1, y + 1, cell, colour);
	} else {
		font::BlitGlyph(image, m_Pixels.data(), m_iCacheWidth, x, y, cell, colour);
	}
	// Opaque where a colour was drawn, transparent elsewhere.
	for (int row = y; row < y + height; ++row) {
		uint32_t* p = &m_Pixels[static_cast<size_t>(row) * m_iCacheWidth + x];
		for (int i = 0; i < width; ++i)
			p[i] = (p[i] & 0xFFFFFF) ? (p[i] | 0xFF000000u) : 0;
	}

	STileDefinition& tile = glyph.tile;
	tile.left = m_iCacheLeft + x;
	tile.top = m_iCacheTop + y;
	tile.right = tile.left + width;
	tile.bottom = tile.top + height;
	tile.width = width;
	tile.height = height;
	// Coordinates are divided by the whole font texture's size, so left 128 in a texture 512 wide
	// gives u0 0.25.
	tile.u0 = static_cast<float>(tile.left) / kFontTextureWidth;
	tile.u1 = static_cast<float>(tile.right) / kFontTextureWidth;
	tile.v0 = static_cast<float>(tile.top) / kFontTextureHeight;
	tile.v1 = static_cast<float>(tile.bottom) / kFontTextureHeight;
	glyph.useCount = 2;
	m_bTextureDirty = true;
	return true;
}

void CFontRendererGDI::EmptyCache()
{
	ResetCursor();
	std::fill(m_Pixels.begin(), m_Pixels.end(), 0u);
	// Glyph slots and font indexes are kept. Only the pixels and use counts are cleared, so the
	// next GetGlyph renders into fresh space.
	for (int i = 0; i < m_iGlyphCount; ++i)
		Glyph(i).useCount = 0;
}

void CFontRendererGDI::UpdateTexture(IBrellTexture* texture)
{
	if (m_bTextureDirty) {
		m_bTextureDirty = false;
		IBrellSurface* level = texture ? texture->GetSurfaceLevel(0) : nullptr;
		if (level) {
			// The region is the cache's left, top and right, and only as tall as the rows used.
			const tagRECT region = {m_iCacheLeft, m_iCacheTop, m_iCacheRight, m_iCacheTop + m_iUsedBottom};
			SGfxRect locked = {};
			level->LockRect(&locked, &region, 0);
			// Only what the lock really covers is written.
			if (locked.bits && locked.format && locked.format->bitsPerPixel == 32 && locked.pitch > 0) {
				// Rows are copied at the lock's pitch, limited by the locked size.
				const int rows = std::min(m_iUsedBottom, static_cast<int>(locked.height));
				const int columns = std::min(m_iCacheWidth, static_cast<int>(locked.width));
				for (int row = 0; row < rows; ++row)
					memcpy(static_cast<char*>(locked.bits) + static_cast<ptrdiff_t>(row) * locked.pitch,
					       &m_Pixels[static_cast<size_t>(row) * m_iCacheWidth], static_cast<size_t>(columns) * 4);
			}
			if (locked.bits)
				level->UnlockRect();
			level->Release();
		}
	}
	// Growth happens after the upload, and characters refused for lack of slots render when they
	// are next asked for.
	if (m_bArrayFull) {
		logging.Log(base::LOG_INFO, "CFontRendererGDI::UpdateTextur() : Growing internal cache array. Current size: %d (adding %d entries)",
		            m_iGlyphCapacity, kGlyphGrowth);
		m_bArrayFull = false;
		AddBlocks(kGlyphGrowth / kGlyphBlock);
	}
	if (m_bCacheFull) {
		// A full cache would refuse every character it has not rendered yet,
		// for good; it starts again and renders what is asked for next.
		logging.Log(base::LOG_INFO, "CFontRendererGDI::UpdateTextur() : Glyph cache full, emptied (%d glyphs render again on use)",
		            m_iGlyphCount);
		m_bCacheFull = false;
		EmptyCache();
	}
}

int CFontRendererGDI::GetFontHeight(uint32_t code)
{
	const auto it = m_Fonts.find(code);
	// An unknown code, or one without a face, gives 0.
	return it == m_Fonts.end() || !it->second.face ? 0 : it->second.face->CellHeight();
}

// --- CFontRendererInternal ---

CFontRendererInternal::~CFontRendererInternal()
{
	if (m_pTexture)
		m_pTexture->Release();
}

void CFontRendererInternal::Reset()
{
	if (m_pTexture)
		m_pTexture->Release();
	m_pTexture = nullptr;
	m_GDI.Reset();
}

void CFontRendererInternal::SetTexture(IBrellTexture* texture)
{
	// AddRef comes before Release, so passing the current texture again keeps it alive.
	if (texture)
		texture->AddRef();
	if (m_pTexture)
		m_pTexture->Release();
	m_pTexture = texture;
}

void CFontRendererInternal::PrecacheCharacters(uint32_t code, const base::CUniString& characters)
{
	// Each character is rendered now if it fits, and failures are ignored.
	for (uint32_t i = 0; i < characters.length(); ++i)
		m_GDI.GetGlyph(code, characters.at(i));
}
