// The TrueType font renderer: font descriptors, the glyph cache in the
// font texture's reserved region and the glyph records that surfaces draw.
//
// Each character of a font is rendered once into the cache (a 32-bit image
// in memory, kept in step with the font texture by UpdateTexture) and then
// drawn as a tile. Glyph records live in blocks of kGlyphBlock that never
// move: a pointer a caller keeps stays valid until Reset. The record array
// holds kInitialGlyphs at first and grows by kGlyphGrowth on the frame after
// it filled; a cache region that filled up is emptied on the frame after
// (records kept, rendered again on their next request). Main thread only.
#pragma once

#include "base/UniString.h"
#include "platform/font/Font.h"
#include "ui/TileDefinition.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class IBrellTexture;

constexpr int kFontFaceChars = 127;    // a face name of the descriptor
constexpr int kFontStyleChars = 255;   // the styles and the effects fields
constexpr uint32_t kGlyphRenderColour = 0xFFFFFF;     // COLORREF of the glyphs
constexpr uint32_t kGlyphOutlineColour = 0x080808;

// A font descriptor: "face:size[:styles[:effects]]".
struct SFontDefinition
{
	char face[kFontFaceChars + 1];
	int32_t size;
	uint32_t colour;
	uint32_t outline;  // low byte 0xFF: outlined
	uint32_t outlineColour;
	uint8_t bold;
	uint8_t italic;

	SFontDefinition() { Reset(); }
	void Reset();
	bool IsOutlined() const { return (outline & 0xFF) == 0xFF; }
	// False for a text without face and size, a field too long or a size
	// outside font::kMinPixelSize..font::kMaxPixelSize.
	bool ParseFontDescriptor(const char* text);
};

// A glyph record: its tile and a use count (0: not rendered).
struct SGlyph
{
	STileDefinition tile;
	int32_t useCount;
};

class CFontRendererGDI
{
public:
	static constexpr int kInitialGlyphs = 512;
	static constexpr int kGlyphGrowth = 128;
	static constexpr int kGlyphBlock = 128;
	static constexpr uint32_t kCharacterCodes = 65535;  // index tables hold codes 0..65534
	static constexpr uint16_t kFirstCharacter = 32;

	CFontRendererGDI();
	~CFontRendererGDI();
	CFontRendererGDI(const CFontRendererGDI&) = delete;
	CFontRendererGDI& operator=(const CFontRendererGDI&) = delete;

	// The rasteriser faces come from; the FreeType one is made on first use.
	// Tests hand in a fake before the first font; Reset keeps it.
	void SetRasteriser(std::unique_ptr<font::IRasteriser> rasteriser);

	void InitCache(int left, int top, int width, int height);
	bool AddFontDefinition(uint32_t code, const SFontDefinition& definition);
	// The glyph of a character of a font, rendered on first request; null for
	// codes below 32 and 0xFFFF, an unknown font, a full record array or a
	// character that does not fit the cache.
	STileDefinition* GetGlyph(uint32_t code, uint16_t character);
	void UpdateTexture(IBrellTexture* texture);
	int GetFontHeight(uint32_t code);
	void Reset();

	// --- What tests look at ---
	int GlyphCount() const { return m_iGlyphCount; }
	int GlyphCapacity() const { return m_iGlyphCapacity; }
	bool HasFont(uint32_t code) const { return m_Fonts.count(code) != 0; }
	const SFontDefinition* Definition(uint32_t code) const;
	// The cache image: rows of the cache width.
	const std::vector<uint32_t>& CachePixels() const { return m_Pixels; }
	int CacheWidth() const { return m_iCacheWidth; }
	int CacheHeight() const { return m_iCacheHeight; }
	int UsedBottom() const { return m_iUsedBottom; }
	bool IsTextureDirty() const { return m_bTextureDirty; }

private:
	struct SFont
	{
		std::unique_ptr<font::IFace> face;
		SFontDefinition definition;
		std::vector<int32_t> indexes;  // glyph index by character, -1: none
	};

	SGlyph& Glyph(int index) { return m_Blocks[static_cast<size_t>(index / kGlyphBlock)][index % kGlyphBlock]; }
	bool RenderCharacter(SFont& font, uint16_t character, SGlyph& glyph);
	void EmptyCache();
	void ResetCursor();
	bool AddBlocks(int count);
	font::IRasteriser* Rasteriser();

	std::unique_ptr<font::IRasteriser> m_pRasteriser;
	bool m_bFontFolderAdded = false;

	int m_iCacheLeft = 0, m_iCacheTop = 0, m_iCacheRight = 0, m_iCacheBottom = 0;
	int m_iCacheWidth = 0, m_iCacheHeight = 0;
	std::vector<uint32_t> m_Pixels;

	std::map<uint32_t, SFont> m_Fonts;
	std::vector<std::unique_ptr<SGlyph[]>> m_Blocks;
	int m_iGlyphCount = 0;
	int m_iGlyphCapacity = 0;

	uint32_t m_uCurrentFont = 0;
	SFont* m_pCurrentFont = nullptr;

	int m_iCursorX = 0, m_iCursorY = 0, m_iRowHeight = 0, m_iUsedBottom = 0;
	bool m_bTextureDirty = false;
	bool m_bArrayFull = false;
	bool m_bCacheFull = false;
};

// The renderer as the surface manager holds it, with its reference to the
// font texture.
class CFontRendererInternal
{
public:
	CFontRendererInternal() = default;
	~CFontRendererInternal();
	CFontRendererInternal(const CFontRendererInternal&) = delete;
	CFontRendererInternal& operator=(const CFontRendererInternal&) = delete;

	// Releases the texture and clears the renderer.
	void Reset();
	// Takes a reference.
	void SetTexture(IBrellTexture* texture);
	void InitCache(int left, int top, int width, int height) { m_GDI.InitCache(left, top, width, height); }
	bool AddFontDefinition(uint32_t code, const SFontDefinition& definition) { return m_GDI.AddFontDefinition(code, definition); }
	void PrecacheCharacters(uint32_t code, const base::CUniString& characters);
	STileDefinition* GetGlyph(uint32_t code, uint16_t character) { return m_GDI.GetGlyph(code, character); }
	void UpdateTexture() { m_GDI.UpdateTexture(m_pTexture); }
	int GetFontHeight(uint32_t code) { return m_GDI.GetFontHeight(code); }

	CFontRendererGDI& Renderer() { return m_GDI; }

private:
	IBrellTexture* m_pTexture = nullptr;
	CFontRendererGDI m_GDI;
};
