/*
 * Keeps a table of named texture entries that only grows, each with a description and a file, and
 * creates each device texture lazily the first time GetTexture or GetTextureByIndex asks for it,
 * then hands out references. LoadEntry completes a zero size and format from the image helper's
 * info and picks a level count. It creates the texture, through a system-memory staging copy for
 * TP_DEFAULT, loads the file, and builds each lower mip level from the one above. Unknown names
 * fall back to "MissingTextureDefault", looked up once. A changed file reloads its texture in
 * place, and a configuration handler pushes MipMapLOD changes to every loaded texture.
 */
#include "render/device/TextureManager.h"

#include "base/Brell3DMath.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/odb/ObjectDataBase.h"
#include "render/device/Brell3DHal.h"
#include "render/device/ImageHelper.h"
#include "script/Console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

IBrellTextureManager* IBrellTextureManager::m_pSingleton = nullptr;
uint32_t CBrellTextureManager::s_uLoadTime = 0;

namespace {

constexpr const char* kMaterialTypeObject = "TextureMaterialType";
// AddTexture compares descriptions byte for byte over these 14 words.
constexpr uint32_t kTextureDescWords = 14;
constexpr int kStatsLineChars = 255;
constexpr int kConsoleLineChars = 255;
constexpr const char* kDashes = "---------------------------------------------------";  // 51
// Format preference ids the manager chooses from (resolved by the device).
constexpr uint32_t kFormatOpaque = 101;
constexpr uint32_t kFormatAlpha = 102;
constexpr uint32_t kFormatOneBitAlpha = 104;
// Used only as the format of the description ReloadTexture builds.
constexpr uint32_t kReloadFormat = 103;

// The size must be exactly 14 words for the memcmp in AddTexture to cover the whole description.
static_assert(sizeof(STextureDesc) == kTextureDescWords * 4, "the description is compared as 14 words");

// The configuration record is a global pointer and may be null; every caller checks it.
const gdb::T_CONFIG* TextureConfig() { return static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig); }

bool StartsWithCaseless(const char* text, const char* prefix) { return strncasecmp(text, prefix, strlen(prefix)) == 0; }

// Tries the part at each position of the text; an empty text never matches, not even an empty
// part.
bool ContainsCaseless(const char* text, const char* part)
{
	const size_t n = strlen(part);
	for (const char* p = text; *p; ++p)
		if (strncasecmp(p, part, n) == 0)
			return true;
	return false;
}

// 0 is excluded; 64 passes because 64 & 63 is 0.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The levels of an image without a mip chain: the highest set bit of the
// width among bits 16 down to 2 (1 when none), at most kMaxBuiltMipLevels.
uint32_t BuiltLevels(uint32_t width)
{
	// Width 256 has bit 8, capped to 5 levels; width 12 gives 3; widths 1 to 3 give 1.
	for (uint32_t bit = 16; bit >= 2; --bit)
		if (width & (1u << bit))
			return std::min(bit, kMaxBuiltMipLevels);
	return 1;
}

// The material type of a texture from the object definitions.
int MaterialTypeOf(const char* name)
{
	// The key is "_" plus the name with ':' turned into '.', e.g. "rock:moss" becomes
	// "_rock.moss"; the buffer holds the underscore, 31 characters and the terminator.
	char key[kMaxTextureNameChars + 2];
	snprintf(key, sizeof key, "_%s", name);
	for (char* p = key; *p; ++p)
		if (*p == ':')
			*p = '.';
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	const long object = odb ? odb->OpenKey(kMaterialTypeObject) : 0;
	const long child = object ? odb->OpenSubKey(object, key) : 0;
	// Without a definition the texture is asserted and gets type 0.
	if (!child) {
		app.BrellAssert(1, "Texture '%s' not found in TextureMaterialType.xml ! Can cause unpredictable behaviour !", key);
		return 0;
	}
	return odb->QueryIntValue(child, "iType", nullptr);
}

}  // namespace

// The text is cut to 255 characters and passed through "%s", so percent signs in it are printed as
// they are.
void PrintToGameConsole(const char* format, ...)
{
	char text[kConsoleLineChars + 1];
	va_list args;
	va_start(args, format);
	vsnprintf(text, sizeof text, format, args);
	va_end(args);
	if (CGameConsole* console = script::QueryConsole(base::IID_GAMECONSOLE)) {
		console->Printf("%s", text);
		console->Release();
	}
}

// --- Singleton ---

IBrellTextureManager::~IBrellTextureManager() = default;

void IBrellTextureManager::CreateSingleton()
{
	// With nothrow, a failed allocation leaves the pointer null.
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CBrellTextureManager();
}

void IBrellTextureManager::DeleteSingleton()
{
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

IBrellTextureManager& IBrellTextureManager::GetSingleton() { return *GetSingletonPtr(); }

IBrellTextureManager* IBrellTextureManager::GetSingletonPtr()
{
	app.BrellAssert(m_pSingleton == nullptr, "IBrellTextureManager Singleton object does not exist");
	return m_pSingleton;
}

// --- The manager ---

CBrellTextureManager::CBrellTextureManager()
{
	// The helper is kept only when it is an ImageHelper; otherwise its reference is given back.
	// Without a helper, textures are created but never filled.
	void* helper = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_IMAGEHELPER, &helper, "CBrellTextureManager");
	if (helper)
		m_pImageHelper = dynamic_cast<ImageHelper*>(static_cast<base::IBComInterface*>(helper));
	if (helper && !m_pImageHelper)
		static_cast<base::IBComInterface*>(helper)->Release();
}

CBrellTextureManager::~CBrellTextureManager()
{
	// The handler is unregistered only while the database it was registered with is still the
	// current one.
	if (m_iConfigHandler >= 0 && gdb::IGameDataBase::m_pSingleton == m_pHandlerDatabase && m_pHandlerDatabase)
		m_pHandlerDatabase->UnregisterEventHandler(m_iConfigHandler);
	if (m_pImageHelper)
		m_pImageHelper->Release();
	if (m_pFallback)
		m_pFallback->Release();
	for (uint32_t i = 0; i < m_Entries.GetSize(); ++i) {
		STextureEntry& e = m_Entries[i];
		if (e.texture)
			e.texture->Release();
		if (e.file) {
			e.file->RemoveFileChangeListener(this);
			e.file->Release();
		}
	}
	// Also clears the pointer when the manager is deleted directly rather than through
	// DeleteSingleton.
	if (m_pSingleton == this)
		m_pSingleton = nullptr;
}

IBrellCubeTexture* CBrellTextureManager::CreateCubeMap(const SCubeTextureDesc* desc, float scale)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	IBrellCubeTexture* cube = nullptr;
	if (!device || !desc)
		return nullptr;
	device->CreateCubeTexture(desc, &cube);
	if (cube) {
		// An identity matrix leaves the normalisation map unrotated.
		base::_SMatrix identity;
		base::CBrell3DMath::SetIdentityMatrix(identity);
		device->FillNormalizationCubeMap(cube, &identity, scale);
	}
	return cube;
}

int CBrellTextureManager::FindIndex(const char* name) const
{
	if (!name)
		return -1;
	// Linear and case-insensitive; for duplicate names the earliest entry wins.
	for (uint32_t i = 0; i < m_Entries.GetSize(); ++i)
		if (strcasecmp(m_Entries[i].name, name) == 0)
			return static_cast<int>(i);
	return -1;
}

int CBrellTextureManager::AddTexture(const char* name, const STextureDesc* desc, base::IFile* file)
{
	if (!name)
		name = "";
	char cut[kMaxTextureNameChars + 1];
	if (strlen(name) > static_cast<size_t>(kMaxTextureNameChars))
		app.BrellAssert(1, "Texturename %s too long (%d chars allowed)", name, kMaxTextureNameChars);
	snprintf(cut, sizeof cut, "%s", name);
	// A missing description becomes all zero, and LoadEntry then takes size and format from the
	// file.
	STextureDesc d = desc ? *desc : STextureDesc{};
	for (uint32_t i = 0; i < m_Entries.GetSize(); ++i) {
		const STextureEntry& e = m_Entries[i];
		const bool sameFile = e.file == file || (e.file && file && e.file->IsEqual(file));
		// Sharing needs the same name ignoring case, the same file (same pointer or IsEqual) and
		// byte-identical descriptions; a differing one adds an entry that name lookups never reach
		// past the first.
		if (strcasecmp(e.name, cut) == 0 && sameFile && memcmp(&e.desc, &d, sizeof d) == 0)
			return static_cast<int>(i);
	}
	STextureEntry entry = {};
	memcpy(entry.name, cut, sizeof cut);
	entry.desc = d;
	entry.file = file;
	// The entry keeps its own file reference, released in the destructor.
	if (file)
		file->AddRef();
	// Looked up once at registration, so later definition changes are not seen.
	entry.materialType = MaterialTypeOf(cut);
	m_Entries.Add(entry);
	return static_cast<int>(m_Entries.GetSize()) - 1;
}

IBrellTexture* CBrellTextureManager::GetTexture(const char* name)
{
	const int index = FindIndex(name);
	if (index >= 0)
		return GetTextureByIndex(index);
	app.BrellAssert(1, "CBrellTextureManager::GetTexture - Texture %s not found", name ? name : "");
	// The fallback is looked up once. m_bFallbackLooking stops the recursion: if
	// "MissingTextureDefault" is unknown too, the inner call returns null instead of searching
	// again, and the reference it returns is kept as m_pFallback.
	if (!m_bFallbackLooked && !m_bFallbackLooking) {
		m_bFallbackLooking = true;
		m_pFallback = GetTexture(kMissingTextureName);
		m_bFallbackLooking = false;
		m_bFallbackLooked = true;
	}
	if (m_bFallbackLooking || !m_pFallback)
		return nullptr;
	// Each caller gets its own reference; the manager keeps the one taken at lookup.
	m_pFallback->AddRef();
	return m_pFallback;
}

IBrellTexture* CBrellTextureManager::GetTextureByIndex(int index)
{
	if (index < 0 || index >= GetEntryCount()) {
		app.BrellAssert(1, "CBrellTextureManager::GetTextureByIndex - index %d outside the %d textures", index,
		                GetEntryCount());
		return nullptr;
	}
	STextureEntry& entry = m_Entries[static_cast<uint32_t>(index)];
	// When loading leaves the texture null (no device, or creation failed), null is returned and
	// the next call tries again.
	if (!entry.texture)
		LoadEntry(entry);
	if (entry.texture)
		entry.texture->AddRef();
	return entry.texture;
}

int CBrellTextureManager::GetTextureIndex(const char* name)
{
	const int index = FindIndex(name);
	if (index >= 0)
		return index;
	// The fallback index is searched once, and the warning is logged only on the first miss; every
	// miss is asserted below.
	if (!m_bFallbackIndexLooked) {
		m_bFallbackIndexLooked = true;
		m_iFallbackIndex = FindIndex(kMissingTextureName);
		logging.Log(base::LOG_WARN, "Texture %s not found", name ? name : "");
	}
	if (name && name[0])
		app.BrellAssert(1, "CBrellTextureManager::GetTexture - Texture %s not found", name);
	else
		app.BrellAssert(1, "CBrellTextureManager::GetTexture - pName is \"\" (which means empty).");
	return m_iFallbackIndex;
}

bool CBrellTextureManager::HasTexture(const char* name) { return FindIndex(name) >= 0; }

STextureEntry* CBrellTextureManager::GetEntry(int index)
{
	return index >= 0 && index < GetEntryCount() ? &m_Entries[static_cast<uint32_t>(index)] : nullptr;
}

STextureEntry* CBrellTextureManager::FindEntry(IBrellTexture* texture)
{
	if (!texture)
		return nullptr;
	for (uint32_t i = 0; i < m_Entries.GetSize(); ++i)
		if (m_Entries[i].texture == texture)
			return &m_Entries[i];
	return nullptr;
}

int CBrellTextureManager::GetMaterialType(int index)
{
	const STextureEntry* entry = GetEntry(index);
	if (!entry)
		return 0;
	const gdb::T_CONFIG* config = TextureConfig();
	if (config && config->ShowMaterialType)
		PrintToGameConsole("GetMaterialType Texture:%s  Type:%d\n", entry->name, entry->materialType);
	return entry->materialType;
}

void CBrellTextureManager::GetTextureNames(const char* prefix, base::TObjectArray<base::CString>& out)
{
	std::vector<const char*> names;
	for (uint32_t i = 0; i < m_Entries.GetSize(); ++i)
		if (StartsWithCaseless(m_Entries[i].name, prefix ? prefix : ""))
			names.push_back(m_Entries[i].name);
	// Stable sort keeps table order among names equal ignoring case.
	std::stable_sort(names.begin(), names.end(), [](const char* a, const char* b) { return strcasecmp(a, b) < 0; });
	for (const char* n : names)
		out.Add(base::CString(n));
}

// --- Loading ---

int CBrellTextureManager::LoadEntry(STextureEntry& entry)
{
	const uint32_t started = static_cast<uint32_t>(app.GetCPUCount());
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	STextureDesc desc = entry.desc;
	bool buildLevels = true;
	// A zero width or height means the file supplies size, format and level count.
	if (desc.width == 0 || desc.height == 0) {
		SImageInfo info = {};
		if (m_pImageHelper && entry.file)
			m_pImageHelper->GetImageInfo(entry.file, &info);
		desc.width = info.width;
		desc.height = info.height;
		// "HD_" names keep their registered format. Three formats are kept as the file reports
		// them; any other becomes a preference from the alpha bits: none opaque, one bit, else
		// alpha.
		if (!StartsWithCaseless(entry.name, "HD_")) {
			if (info.format == 105 || info.format == 106 || info.format == 108)
				desc.format = info.format;
			else
				desc.format = info.alphaBits == 0 ? kFormatOpaque : info.alphaBits == 1 ? kFormatOneBitAlpha : kFormatAlpha;
		}
		// A file without levels gets built ones, e.g. 256 wide gives 5; a file with levels keeps
		// them and none are built.
		if (info.levels == 0) {
			desc.levels = BuiltLevels(desc.width);
		} else {
			desc.levels = info.levels;
			buildLevels = false;
		}
		// A file that gave no image still gets a texture, one without image,
		// so that its users draw on and the file is not read again.
		if (desc.width == 0 || desc.height == 0) {
			desc.width = desc.height = 1;
			desc.levels = 1;
			buildLevels = false;
		}
	}
	// "NOMIP_" anywhere in the name forces one level, also for registered sizes.
	if (ContainsCaseless(entry.name, "NOMIP_")) {
		desc.levels = 1;
		buildLevels = false;
	}
	// Only the chosen format is written back into the entry.
	entry.desc.format = desc.format;
	if (!IsPowerOfTwo(desc.width))
		app.BrellAssert(1, "Loading Texture %s\nWidth (%d) != x^2", entry.name, static_cast<int>(desc.width));
	if (!IsPowerOfTwo(desc.height))
		app.BrellAssert(1, "Loading Texture %s\nHeight (%d) != x^2", entry.name, static_cast<int>(desc.height));
	// Without a device the entry keeps no texture; the result is 1 on every path.
	if (!device)
		return 1;
	// On reload the texture already exists, so neither the listener nor a new texture is added.
	if (!entry.texture) {
		if (entry.file)
			entry.file->AddFileChangeListener(this);
		device->CreateTexture(&desc, &entry.texture);
	}
	if (!entry.texture)
		return 1;
	// Default-pool textures are filled through a system-memory texture of the same description,
	// then copied level by level.
	if (desc.pool == TP_DEFAULT) {
		STextureDesc staging = desc;
		staging.pool = TP_SYSTEMMEM;
		IBrellTexture* temporary = nullptr;
		device->CreateTexture(&staging, &temporary);
		if (temporary) {
			if (m_pImageHelper)
				m_pImageHelper->LoadTexture(entry.file, temporary);
			for (uint32_t level = 0; level < desc.levels; ++level) {
				IBrellSurface* from = temporary->GetSurfaceLevel(static_cast<int>(level));
				IBrellSurface* to = entry.texture->GetSurfaceLevel(static_cast<int>(level));
				if (from && to)
					device->CopyRects(to, nullptr, from, nullptr);
				if (from)
					from->Release();
				if (to)
					to->Release();
			}
			temporary->Release();
		}
	} else if (m_pImageHelper) {
		m_pImageHelper->LoadTexture(entry.file, entry.texture);
	}
	// Ascending order matters, since each level is built from the one above it (1 from 0, 2 from
	// 1).
	if (buildLevels && m_pImageHelper)
		for (uint32_t level = 1; level < desc.levels; ++level) {
			IBrellSurface* larger = entry.texture->GetSurfaceLevel(static_cast<int>(level) - 1);
			IBrellSurface* smaller = larger ? entry.texture->GetSurfaceLevel(static_cast<int>(level)) : nullptr;
			if (larger && smaller)
				m_pImageHelper->BuildMipLevel(larger, smaller);
			if (smaller)
				smaller->Release();
			if (larger)
				larger->Release();
		}
	// Unsigned subtraction gives the right elapsed count even when the 32-bit value wraps between
	// the two reads.
	s_uLoadTime += (static_cast<uint32_t>(app.GetCPUCount()) - started) / 1000;
	return 1;
}

void CBrellTextureManager::OnFileChanged(base::IFile* file, unsigned long)
{
	if (!file)
		return;
	char title[base::kMaxPath];
	// The file's title serves as the texture name.
	base::CStdFile::GetFileTitle(file->GetFileName(), title);
	ReloadTexture(title, file);
}

void CBrellTextureManager::ReloadTexture(const char* name, base::IFile* file)
{
	STextureEntry entry = {};
	snprintf(entry.name, sizeof entry.name, "%s", name);
	entry.file = file;
	entry.texture = GetTexture(name);
	if (!entry.texture)
		return;
	// The description is rebuilt with the reload format and the file's name, then LoadEntry fills
	// the existing texture.
	entry.desc = {kReloadFormat, TP_DEFAULT, 0, 0, 1, 0, {}};
	snprintf(entry.desc.name, sizeof entry.desc.name, "%s", name);
	LoadEntry(entry);
	// Releases the GetTexture reference; the table keeps its own.
	entry.texture->Release();
}

// --- Configuration and statistics ---

void CBrellTextureManager::RegisterConfigHandler()
{
	// MipMapLOD is taken even when no handler can be registered.
	if (const gdb::T_CONFIG* config = TextureConfig())
		m_uMipMapLOD = config->MipMapLOD;
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	if (m_iConfigHandler >= 0 || !database)
		return;
	// Registered once; the database is remembered so the destructor unregisters from that one.
	m_iConfigHandler = database->RegisterEventHandler(gdb::fccT_CONFIG, this, &CBrellTextureManager::OnConfigChanged);
	m_pHandlerDatabase = database;
}

void CBrellTextureManager::OnConfigChanged(gdb::EgdbEvent event, void* user, gdb::PropertyId, long)
{
	// A static callback: the manager comes back through the user pointer, and only change events
	// act.
	if (event == gdb::gdbEventChanged && user)
		static_cast<CBrellTextureManager*>(user)->ApplyMipMapLOD();
}

void CBrellTextureManager::ApplyMipMapLOD()
{
	const gdb::T_CONFIG* config = TextureConfig();
	// Nothing happens when the value is unchanged; only textures already loaded get SetLOD.
	if (!config || config->MipMapLOD == m_uMipMapLOD)
		return;
	m_uMipMapLOD = config->MipMapLOD;
	for (uint32_t i = 0; i < m_Entries.GetSize(); ++i)
		if (IBrellTexture* t = m_Entries[i].texture)
			t->SetLOD(m_uMipMapLOD);
}

void CBrellTextureManager::DumpStats()
{
	// A dedicated server logs nothing.
	if (base::blGlobal.bIsServer)
		return;
	// Each line is cut to 255 characters before logging.
	auto line = [](const char* format, auto... args) {
		char text[kStatsLineChars + 1];
		snprintf(text, sizeof text, format, args...);
		logging.Log(base::LOG_INFO, "%s", text);
	};
	line("%s", kDashes);
	line("%s", "TextureManager Stats:");
	line("%s", kDashes);
	int used = 0;
	uint64_t bytes = 0;
	for (uint32_t i = 0; i < m_Entries.GetSize(); ++i) {
		const STextureEntry& e = m_Entries[i];
		if (!e.texture) {
			line("%d: %s unreferenced", static_cast<int>(i), e.name);
			continue;
		}
		++used;
		SSurfaceInfo info = {};
		if (IBrellSurface* level = e.texture->GetSurfaceLevel(0)) {
			level->GetDesc(&info);
			level->Release();
		}
		const SFormatInfo* f = info.info;
		const uint32_t bpp = f ? f->bitsPerPixel : 0;
		// Counts level 0 only: 256x256 at 32 bpp gives 262144 bytes, without mip levels.
		const uint64_t size = uint64_t{info.width} * info.height * bpp / 8;
		bytes += size;
		line("%d: %dx%d %dbpp (%s %d bytes) %s", static_cast<int>(i), static_cast<int>(info.width),
		     static_cast<int>(info.height), static_cast<int>(bpp), f ? f->name : "", static_cast<int>(size), e.name);
	}
	line("%s", kDashes);
	line("%d textures", GetEntryCount());
	line("%d textures used", used);
	line("%d textures unreferenced", GetEntryCount() - used);
	// 1 KB here is 1024 bytes.
	line("%.2f KB", static_cast<double>(bytes) / 1024.0);
	line("%s", kDashes);
}
