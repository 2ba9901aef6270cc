// The surface manager: the one owner of every 2D surface (bitmap icon sets
// and fonts, TrueType fonts), of the font texture they all live in, of the
// font renderer and of the drawing context.
//
// Surfaces are loaded from their description files ("<code>:fnt" in the
// resource group "Fonts", Part of the content or of a mod) on first use or
// when the scene registers a font resource, and stay until ShutDown. Drawing
// uses the selected surface. The manager is a singleton that is not
// reference counted (AddRef and Release do nothing); it exists from the
// first GetSurfaceManager to the end of the process. Main thread only.
#pragma once

#include "base/Com.h"
#include "base/HashMap.h"
#include "ui/FontRenderer.h"
#include "ui/TileDefinition.h"

#include <cstdint>
#include <vector>

namespace base {
class IFile;
}
namespace O2DS {
class I2DDC;
class C2DDC;
}  // namespace O2DS
class CTileMap;
class IBrellTexture;

constexpr char kFontsGroup[] = "Fonts";
constexpr char kFontDefsGroup[] = "FontDefs";
constexpr char kTexturesGroup[] = "Textures";
constexpr char kSurfaceSuffix[] = ":fnt";
constexpr int kSurfaceCodeChars = 4;
// The surface drawing falls back to when a font is not loaded.
constexpr char kFallbackSurface[] = "pal1";
constexpr uint32_t kFontTextureFormat = 103;
// The glyph cache's region of the font texture.
constexpr int kGlyphCacheLeft = 0;
constexpr int kGlyphCacheTop = 0;
constexpr int kGlyphCacheWidth = 512;
constexpr int kGlyphCacheHeight = 512;

// Where surfaces find their files: the engine's resource groups unless a
// test sets another source.
class ISurfaceFiles
{
public:
	// The file of that name in the group, or null; the source keeps it.
	virtual base::IFile* Open(const char* group, const char* name) = 0;

protected:
	~ISurfaceFiles() = default;
};

class CSurfaceManager : public base::IBCom
{
public:
	// Made on first use, destroyed at the end of the process.
	static CSurfaceManager* GetSurfaceManager();

	void AddRef() override {}
	void Release() override {}
	void QueryInterface(unsigned int, void** out) const override;
	~CSurfaceManager() override;

	virtual O2DS::I2DDC* Get2DDC();
	// Null before the first surface load; a caller that keeps it adds a
	// reference.
	virtual IBrellTexture* GetFontTexture();
	// The loaded surface of that name, or the one loaded now; null when the
	// name is shorter than a code.
	virtual CTileMap* GetTileMap(const char* name);
	// The tallest tile of a loaded surface (0 when not loaded); over every
	// loaded surface for an empty or null name.
	virtual int GetMaxTileHeightByName(const char* name);
	virtual int GetMaxTileHeight(uint32_t code);
	virtual const STileDefinition* GetTileDefinition(uint16_t index);
	// Writes the selected surface's tile of the code into *out; false always.
	virtual bool GetFontDef(int code, const STileDefinition** out);
	// Selects a loaded surface (nothing is loaded here); an unknown name
	// clears the selection.
	virtual void SelectSurface(const char* name);
	virtual void SelectSurfaceByCode(uint32_t code);
	virtual bool HasSurface(const char* name);
	virtual bool HasSurfaceByCode(uint32_t code);
	// Copies new glyphs into the font texture; once a frame, before the user
	// interface draws.
	virtual void UpdateFontTexture();
	virtual void ReservedSlot(uint32_t);

	// Loads the surface of the name's first four characters (a loaded one is
	// returned as it is); the surface is registered even when its files are
	// missing or unreadable.
	CTileMap* LoadSurface(const char* name);
	// Destroys every surface, resets the font renderer, replaces the drawing
	// context by a fresh one and releases the font texture.
	void ShutDown();

	CFontRendererInternal& GetFontRenderer() { return m_FontRenderer; }
	CTileMap* GetSelectedSurface() const { return m_pSelected; }
	// Null: the resource groups.
	void SetFileSource(ISurfaceFiles* files);
	ISurfaceFiles* GetFileSource();

	CSurfaceManager(const CSurfaceManager&) = delete;
	CSurfaceManager& operator=(const CSurfaceManager&) = delete;

private:
	CSurfaceManager();
	CTileMap* Find(const char* name);
	CTileMap* CreateSurface(uint32_t code);
	bool CreateFontTexture();
	void DestroySurfaces();

	O2DS::C2DDC* m_pDC = nullptr;
	IBrellTexture* m_pITexture = nullptr;
	CTileMap* m_pSelected = nullptr;
	base::GenericHashTable<CTileMap*, 16> m_Surfaces;
	// The same surfaces in loading order, which their destruction walks
	// without name lookups (also at the end of the process).
	std::vector<CTileMap*> m_Loaded;
	CFontRendererInternal m_FontRenderer;
	ISurfaceFiles* m_pFiles = nullptr;
};

// The registry's creator of id 22: the one surface manager, without a
// reference of its own (never release it).
base::IBComInterface* CreateSurfaceManager();
