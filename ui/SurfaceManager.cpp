/*
 * Keeps 2D surfaces in a hash table keyed by a four-character name, with a vector in load order
 * that destruction walks. GetTileMap looks a name up and otherwise loads it. The first load also
 * creates the font texture and points the font renderer at it, and each surface reads its
 * description file through the current file source. Lookups, selection and height queries take a
 * name or a 32-bit code, converted by SSurfaceName, and tile definitions come from the surface
 * SelectSurface chose.
 */
#include "ui/SurfaceManager.h"

#include "base/Assert.h"
#include "base/File.h"
#include "engine/rsc/RscSystem.h"
#include "render/device/Brell3DHal.h"
#include "ui/C2DDC.h"
#include "ui/TileMap.h"
#include "ui/UiLog.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The engine's resource groups.
class CResourceFiles final : public ISurfaceFiles
{
public:
	// Null when no resource system is registered or it has no folder for the group.
	base::IFile* Open(const char* group, const char* name) override
	{
		rsc::CCbsRscSystem* resources = rsc::RegisteredRscSystem();
		return resources && resources->GetGroupFolder(group) ? resources->GetFile(group, name, nullptr) : nullptr;
	}
};

CResourceFiles g_ResourceFiles;

// The surface name of a code, or of a name's first four characters; empty
// for a name that is too short.
struct SSurfaceName
{
	// Four characters and a terminator. A name with fewer than four characters leaves it all zero.
	char text[kSurfaceCodeChars + 1] = {};
	explicit SSurfaceName(const char* name)
	{
		if (name && strnlen(name, kSurfaceCodeChars) == kSurfaceCodeChars)
			memcpy(text, name, kSurfaceCodeChars);
	}
	// The low byte becomes the first character, so "abcd" and its code convert both ways; Code()
	// is the inverse. A code whose low byte is zero gives an empty name.
	explicit SSurfaceName(uint32_t code)
	{
		for (int i = 0; i < kSurfaceCodeChars; ++i)
			text[i] = static_cast<char>(code >> (8 * i));
	}
	bool Empty() const { return text[0] == 0; }
	uint32_t Code() const
	{
		uint32_t code = 0;
		for (int i = 0; i < kSurfaceCodeChars; ++i)
			code |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
		return code;
	}
};

// Reported through BrellAssert only when ui::AdmitMessage lets the message for this operation
// through.
void NoSelection(const char* operation)
{
	if (ui::AdmitMessage("no selection", operation))
		base::BrellAssert(1, "CSurfaceManager::%s -> No valid tilemap selected. Cannot determine definition!", operation);
}

}  // namespace

CSurfaceManager* CSurfaceManager::GetSurfaceManager()
{
	static CSurfaceManager s_Manager;
	return &s_Manager;
}

CSurfaceManager::CSurfaceManager() : m_pDC(new (std::nothrow) O2DS::C2DDC()) {}

// Surfaces are freed before the drawing context and the texture, since each surface was handed the
// texture and the font renderer.
CSurfaceManager::~CSurfaceManager()
{
	DestroySurfaces();
	if (m_pDC)
		m_pDC->Release();
	m_FontRenderer.Reset();
	if (m_pITexture)
		m_pITexture->Release();
}

// Never hands out an interface: *out is always set to null.
void CSurfaceManager::QueryInterface(unsigned int, void** out) const
{
	if (out)
		*out = nullptr;
}

O2DS::I2DDC* CSurfaceManager::Get2DDC() { return m_pDC; }

IBrellTexture* CSurfaceManager::GetFontTexture() { return m_pITexture; }

void CSurfaceManager::SetFileSource(ISurfaceFiles* files) { m_pFiles = files; }

// Without a source set, the engine's resource groups serve the files.
ISurfaceFiles* CSurfaceManager::GetFileSource() { return m_pFiles ? m_pFiles : &g_ResourceFiles; }

CTileMap* CSurfaceManager::Find(const char* name)
{
	const SSurfaceName key(name);
	// Names that share their first four characters find the same surface.
	return key.Empty() ? nullptr : m_Surfaces[key.text];
}

CTileMap* CSurfaceManager::GetTileMap(const char* name)
{
	if (CTileMap* surface = Find(name))
		return surface;
	return LoadSurface(name);
}

CTileMap* CSurfaceManager::LoadSurface(const char* name)
{
	const SSurfaceName key(name);
	if (key.Empty())
		return nullptr;
	// LoadSurface may be called directly, so it repeats the lookup to avoid creating a second
	// surface under one key.
	if (CTileMap* loaded = m_Surfaces[key.text])
		return loaded;
	CTileMap* surface = CreateSurface(key.Code());
	if (surface) {
		// Registered in both containers: m_Surfaces serves lookups by name, m_Loaded serves
		// destruction and the all-surface height query.
		m_Surfaces.Set(key.text, surface);
		m_Loaded.push_back(surface);
	}
	return surface;
}

bool CSurfaceManager::CreateFontTexture()
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	// The texture is created lazily, on the first surface creation, with the width, height and
	// format from the header.
	STextureDesc desc = {kFontTextureFormat, TP_MANAGED, kFontTextureWidth, kFontTextureHeight, 1, 0, "FontTexture"};
	if (device)
		device->CreateTexture(&desc, &m_pITexture);
	base::BrellAssert(m_pITexture == nullptr, "NULL != this->m_pITexture");
	if (!m_pITexture)
		return false;
	// Level 0 is cleared before the glyph cache goes into the region kGlyphCacheLeft,
	// kGlyphCacheTop, kGlyphCacheWidth by kGlyphCacheHeight.
	if (IBrellSurface* level = m_pITexture->GetSurfaceLevel(0)) {
		level->Clear(0);
		level->Release();
	}
	m_FontRenderer.Reset();
	m_FontRenderer.SetTexture(m_pITexture);
	m_FontRenderer.InitCache(kGlyphCacheLeft, kGlyphCacheTop, kGlyphCacheWidth, kGlyphCacheHeight);
	return true;
}

CTileMap* CSurfaceManager::CreateSurface(uint32_t code)
{
	if (!m_pITexture)
		CreateFontTexture();
	const SSurfaceName name(code);
	// Four characters plus the suffix and its terminator: the code of "abcd" opens "abcd:fnt" in
	// the Fonts group.
	char fileName[kSurfaceCodeChars + sizeof kSurfaceSuffix] = {};
	memcpy(fileName, name.text, kSurfaceCodeChars);
	memcpy(fileName + kSurfaceCodeChars, kSurfaceSuffix, sizeof kSurfaceSuffix);
	base::IFile* file = GetFileSource()->Open(kFontsGroup, fileName);
	base::BrellAssert(file == nullptr, "NULL != pIFile");
	// The surface is created and returned even when no file opened; it then keeps only the
	// texture.
	auto* surface = new (std::nothrow) CTileMap(code, &m_FontRenderer, GetFileSource());
	if (!surface)
		return nullptr;
	surface->SetTexture(m_pITexture);
	if (file)
		surface->LoadFromFile(file);
	return surface;
}

int CSurfaceManager::GetMaxTileHeightByName(const char* name)
{
	if (!name || !name[0]) {
		// 0 when no surface is loaded.
		int tallest = 0;
		for (CTileMap* surface : m_Loaded)
			tallest = std::max(tallest, surface->GetMaxTileHeight());
		return tallest;
	}
	CTileMap* surface = Find(name);
	return surface ? surface->GetMaxTileHeight() : 0;
}

int CSurfaceManager::GetMaxTileHeight(uint32_t code) { return GetMaxTileHeightByName(SSurfaceName(code).text); }

const STileDefinition* CSurfaceManager::GetTileDefinition(uint16_t index)
{
	if (!m_pSelected) {
		NoSelection("GetTileDefinition");
		return nullptr;
	}
	return m_pSelected->GetTileDefinition(index);
}

bool CSurfaceManager::GetFontDef(int code, const STileDefinition** out)
{
	if (!out)
		return false;
	if (!m_pSelected) {
		NoSelection("GetFontDef");
		return false;
	}
	*out = m_pSelected->GetTileDefinition(code);
	return false;
}

// Only searches; a missing surface leaves the selection null, and later definition lookups report
// it.
void CSurfaceManager::SelectSurface(const char* name)
{
	m_pSelected = Find(name);
	if (!m_pSelected && ui::AdmitMessage("select", name ? name : ""))
		base::BrellAssert(1, "CSurfaceManager::SelectSurface -> TileMap '%s' not found!", name ? name : "");
}

void CSurfaceManager::SelectSurfaceByCode(uint32_t code) { SelectSurface(SSurfaceName(code).text); }

bool CSurfaceManager::HasSurface(const char* name) { return Find(name) != nullptr; }

bool CSurfaceManager::HasSurfaceByCode(uint32_t code) { return HasSurface(SSurfaceName(code).text); }

void CSurfaceManager::UpdateFontTexture() { m_FontRenderer.UpdateTexture(); }

void CSurfaceManager::ReservedSlot(uint32_t) {}

// Deletes through m_Loaded, then empties both containers and clears the selection, which pointed
// into them.
void CSurfaceManager::DestroySurfaces()
{
	for (CTileMap* surface : m_Loaded)
		delete surface;
	m_Loaded.clear();
	m_Surfaces.Clear();
	m_pSelected = nullptr;
}

void CSurfaceManager::ShutDown()
{
	DestroySurfaces();
	m_FontRenderer.Reset();
	// The drawing context goes with the surfaces and the texture; a fresh one
	// takes its place, so that Get2DDC never hands out a freed one.
	if (m_pDC)
		m_pDC->Release();
	m_pDC = new (std::nothrow) O2DS::C2DDC();
	if (m_pITexture)
		m_pITexture->Release();
	m_pITexture = nullptr;
}

base::IBComInterface* CreateSurfaceManager() { return CSurfaceManager::GetSurfaceManager(); }
