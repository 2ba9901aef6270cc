// One 2D surface: tiles numbered from 0 in the shared font texture, from a
// picture with magenta-framed tiles, and optionally a TrueType font for the
// codes beyond the tiles (or for every code).
#pragma once

#include "base/Array.h"
#include "ui/TileDefinition.h"

#include <cstdint>

namespace base {
class IFile;
}
class CFontRendererInternal;
class IBrellTexture;
class ISurfaceFiles;

constexpr int kSurfaceDescriptionLines = 8;
constexpr int kSurfaceLineChars = 259;  // a longer line refuses the file
constexpr int kSurfaceDefinitionBytes = 256;
constexpr uint32_t kFrameColour = 0xFF00FF;        // red, green, blue of a frame texel
constexpr uint32_t kFrameReplacement = 0x00FF0000;  // frames become transparent

class CTileMap
{
public:
	CTileMap(uint32_t code, CFontRendererInternal* renderer, ISurfaceFiles* files);
	virtual ~CTileMap();
	CTileMap(const CTileMap&) = delete;
	CTileMap& operator=(const CTileMap&) = delete;

	// The font texture (not owned).
	void SetTexture(IBrellTexture* texture) { m_pTexture = texture; }
	// Reads the description file and what it names; false on the null
	// device, for a file that does not open and for one with an overlong
	// line.
	bool LoadFromFile(base::IFile* file);
	// A tile below the tile count, else (with a TrueType font) the glyph of
	// that code, else null.
	const STileDefinition* GetTileDefinition(int code);
	bool GetFontDef(int code, const STileDefinition** out);
	int GetMaxTileHeight();

	uint32_t GetCode() const { return m_uCode; }
	bool CanRenderFonts() const { return m_canRenderFonts; }
	uint32_t GetTileCount() const { return m_Tiles.GetSize(); }
	const uint8_t* GetDefinitionBytes() const { return m_Definition; }
	// Left, top, right, bottom in the font texture.
	const int32_t* GetSurfaceRect() const { return m_Rect; }

private:
	bool AddFontFromLine(const char* line);
	void CopyPicture(base::IFile* picture);
	void ReadTileDefinitions(base::IFile* definitions);

	CFontRendererInternal* m_pFontRenderer;
	bool m_canRenderFonts = false;
	int32_t m_iMaxTileHeight = 0;
	IBrellTexture* m_pTexture = nullptr;
	int32_t m_Rect[4] = {};
	uint8_t m_Definition[kSurfaceDefinitionBytes] = {};
	base::TArray<STileDefinition> m_Tiles;
	uint32_t m_uCode;
	ISurfaceFiles* m_pFiles;
};
