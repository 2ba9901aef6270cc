/*
 * Turns material descriptions into shared device materials and keeps them in a table of records
 * indexed by handle. AddMaterialV3 first looks for a stored record with equal colours, counts,
 * name and texture entries. Failing that, it copies the description and builds the material
 * through CreateMaterialV3. That function resolves each texture by base name through the texture
 * manager, picks a four-character effect code from the kinds and counts of textures, and writes
 * texture handles and entry indices back into the stored copy. The swap and query calls read those
 * stored handles and entry indices. A released material empties its record, and Store reuses the
 * first empty record before growing the table.
 */
#include "render/device/MaterialManager.h"

#include "base/Brell3DMath.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/device/TextureManager.h"

#include <cstring>
#include <new>
#include <string>
#include <strings.h>

IBrellMaterialManager* IBrellMaterialManager::m_pSingleton = nullptr;

namespace {

// Names longer than this are cut, so a description whose name lacks a terminator is read within
// bounds.
constexpr size_t kMaxMaterialNameChars = 1023;  // of a name read from a description
constexpr const char* kEffectCodeMarker = "_fcc:";
constexpr const char* kLightMapMarker = "lsm_";
constexpr uint32_t kBumpCubeEdge = 64;
constexpr uint32_t kBumpCubeFormat = 119;
constexpr float kReflectionScale = 0.4f;
constexpr float kReflectionOffset = 0.5f;

std::string NameOf(const char* name) { return name ? std::string(name, strnlen(name, kMaxMaterialNameChars)) : ""; }

// The file name of an entry, which need not be terminated.
std::string FileNameOf(const SMaterialTextureEntry& e) { return std::string(e.fileName, strnlen(e.fileName, kMaterialFileNameChars)); }

// A code of four characters; a shorter text is padded with blanks.
uint32_t CodeOf(const char* text)
{
	// Worked: "ab" gives the code of "ab  "; at most four characters of text are read.
	char c[5] = {' ', ' ', ' ', ' ', 0};
	for (int i = 0; i < 4 && text[i]; ++i)
		c[i] = text[i];
	return MakeFourCC(c);
}

// The code with its last letter replaced by 'v' for the variant.
uint32_t VariantCode(const char (&code)[5], bool variant)
{
	// Worked: "d__m" with variant gives "d__v"; without it the code is unchanged.
	char c[5];
	memcpy(c, code, sizeof c);
	if (variant)
		c[3] = 'v';
	return MakeFourCC(c);
}

bool EntriesMatch(const SMaterialTextureEntry* a, const SMaterialTextureEntry* b, uint32_t count)
{
	// Handles are not compared: they are only filled in the stored copy, after the lookup.
	for (uint32_t i = 0; i < count; ++i)
		if (a[i].kind != b[i].kind || a[i].channel != b[i].channel ||
		    strcasecmp(FileNameOf(a[i]).c_str(), FileNameOf(b[i]).c_str()) != 0)
			return false;
	return true;
}

bool CountsFit(const SMaterialDescV3& d)
{
	return d.diffuseCount <= kMaxDiffuseTextures && d.reflectionCount <= kMaxReflectionTextures &&
	       d.bumpCount <= kMaxBumpTextures;
}

}  // namespace

// --- Singleton ---

IBrellMaterialManager::~IBrellMaterialManager() = default;

void IBrellMaterialManager::CreateSingleton()
{
	// With std::nothrow a failed allocation leaves the pointer null rather than throwing.
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CBrellMaterialManager();
}

void IBrellMaterialManager::DeleteSingleton()
{
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

IBrellMaterialManager& IBrellMaterialManager::GetSingleton() { return *GetSingletonPtr(); }

IBrellMaterialManager* IBrellMaterialManager::GetSingletonPtr()
{
	app.BrellAssert(m_pSingleton == nullptr, "IBrellMaterialManager Singleton object does not exist");
	return m_pSingleton;
}

// --- The manager ---

CBrellMaterialManager::CBrellMaterialManager()
{
	// The texture manager may be null; then every texture path below answers null, false or -1.
	m_pTextures = IBrellTextureManager::GetSingletonPtr();
	if (m_pTextures)
		m_pTextures->AddRef();
}

CBrellMaterialManager::~CBrellMaterialManager()
{
	// Each record holds one reference on its material, given back here.
	for (SRecord& r : m_Records)
		if (r.material)
			r.material->Release();
	m_Records.clear();
	if (m_pTextures)
		m_pTextures->Release();
	// Clears the singleton pointer when this is that instance, so deleting it by either path
	// leaves no stale pointer.
	if (m_pSingleton == this)
		m_pSingleton = nullptr;
}

CBrellMaterialManager::SRecord* CBrellMaterialManager::Record(int32_t handle)
{
	// A handle of an empty record counts as bad, like one outside the table.
	if (handle < 0 || handle >= GetRecordCount() || !m_Records[static_cast<size_t>(handle)].material)
		return nullptr;
	return &m_Records[static_cast<size_t>(handle)];
}

const CBrellMaterialManager::SRecord* CBrellMaterialManager::Record(int32_t handle) const
{
	return const_cast<CBrellMaterialManager*>(this)->Record(handle);
}

const SMaterialDescV3* CBrellMaterialManager::GetStoredDesc(int32_t handle) const
{
	const SRecord* r = Record(handle);
	return r && r->hasDesc ? &r->desc : nullptr;
}

int32_t CBrellMaterialManager::Store(SRecord&& record)
{
	// Worked: records [A, empty, B] put the new material at handle 1; with no gap it goes to the
	// end.
	for (size_t i = 0; i < m_Records.size(); ++i)
		if (!m_Records[i].material) {
			m_Records[i] = std::move(record);
			return static_cast<int32_t>(i);
		}
	m_Records.push_back(std::move(record));
	return GetRecordCount() - 1;
}

int32_t CBrellMaterialManager::AddMaterial(const SMaterialDesc* desc, uint32_t materialType, bool forceNew)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!desc || !device)
		return -1;
	// Equality uses the material's own description, texture pointers included; these records have
	// no V3 description, so AddMaterialV3 never shares them.
	if (!forceNew)
		for (size_t i = 0; i < m_Records.size(); ++i)
			if (m_Records[i].material && *m_Records[i].material->GetDescPtr() == *desc)
				return static_cast<int32_t>(i);
	SRecord record;
	device->CreateMaterial(desc, &record.material);
	if (!record.material)
		return -1;
	record.materialType = materialType;
	return Store(std::move(record));
}

int32_t CBrellMaterialManager::AddMaterialV3(const SMaterialDescV3* desc)
{
	if (!desc)
		return -1;
	if (!CountsFit(*desc)) {
		app.BrellAssert(1, "CBrellMaterialManager::AddMaterialV3: %u diffuse, %u reflection, %u bump textures (at most %u, %u, %u)",
		                desc->diffuseCount, desc->reflectionCount, desc->bumpCount, kMaxDiffuseTextures,
		                kMaxReflectionTextures, kMaxBumpTextures);
		return -1;
	}
	const std::string name = NameOf(desc->name);
	for (size_t i = 0; i < m_Records.size(); ++i) {
		const SRecord& r = m_Records[i];
		const SMaterialDescV3& s = r.desc;
		if (!r.material || !r.hasDesc)
			continue;
		if (s.ambient != desc->ambient || s.diffuse != desc->diffuse || s.specular != desc->specular ||
		    s.power != desc->power || s.diffuseCount != desc->diffuseCount || s.reflectionCount != desc->reflectionCount ||
		    s.bumpCount != desc->bumpCount || s.variant != desc->variant || s.alphaMode != desc->alphaMode)
			continue;
		// Names compare without regard to case; a null name reads as empty.
		if (strcasecmp(r.name.c_str(), name.c_str()) != 0)
			continue;
		if (EntriesMatch(s.diffuseTextures, desc->diffuseTextures, desc->diffuseCount) &&
		    EntriesMatch(s.reflectionTextures, desc->reflectionTextures, desc->reflectionCount) &&
		    EntriesMatch(s.bumpTextures, desc->bumpTextures, desc->bumpCount))
			return static_cast<int32_t>(i);
	}
	SRecord record;
	// The copy, not the caller's description, goes to CreateMaterialV3, because that function
	// writes texture handles and entry indices into it.
	record.desc = *desc;
	record.hasDesc = true;
	record.material = CreateMaterialV3(record.desc);
	if (!record.material)
		return -1;
	// The type comes from the texture manager for the first diffuse texture's handle, which
	// CreateMaterialV3 just filled in.
	if (m_pTextures && record.desc.diffuseCount > 0)
		record.materialType = static_cast<uint32_t>(
		    m_pTextures->GetMaterialType(static_cast<int>(record.desc.diffuseTextures[0].handle)));
	record.name = name.c_str();
	// Cleared only after CreateMaterialV3, which reads the name for the "_fcc:" marker; the record
	// keeps its own copy in name.
	record.desc.name = nullptr;  // the caller's text is not kept
	return Store(std::move(record));
}

IBrellMaterial* CBrellMaterialManager::CreateMaterialV3(SMaterialDescV3& d)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device || !m_pTextures)
		return nullptr;
	SMaterialDesc m = {};
	bool failed = false;
	// The texture of an entry by its base name; the entry keeps the index.
	auto texture = [&](SMaterialTextureEntry& e) {
		char base[kPathBufferChars];
		app.ExtractFilenameWithoutExtension(base, FileNameOf(e).c_str());
		const int index = m_pTextures->GetTextureIndex(base);
		// A texture that is not found leaves handle as -1 cast to unsigned, and its stage stays
		// null.
		e.handle = static_cast<uint32_t>(index);
		IBrellTexture* t = index >= 0 ? m_pTextures->GetTextureByIndex(index) : nullptr;
		if (t)
			t->Release();  // the manager's entry keeps it; the material takes its own
		return t;
	};
	auto baseName = [](const SMaterialTextureEntry& e) {
		char base[kPathBufferChars];
		app.ExtractFilenameWithoutExtension(base, FileNameOf(e).c_str());
		return std::string(base);
	};
	const bool variant = d.variant != 0;
	uint32_t next = 0;

	// Diffuse.
	const uint32_t n = d.diffuseCount;
	if (n > 0) {
		SMaterialEntry& e = m.entries[0];
		SMaterialTextureEntry* t = d.diffuseTextures;
		auto stages = [&](uint32_t count) {
			for (uint32_t i = 0; i < count; ++i) {
				e.textures[i] = texture(t[i]);
				e.channels[i] = t[i].channel;
			}
		};
		// The alpha mode is 1 when the first stage's texture has more than one alpha bit, else 0.
		auto alphaOf = [&]() { return e.textures[0] && e.textures[0]->GetAlphaBits() > 1 ? 1u : 0u; };
		// The bump cases below leave alphaMode at 0 unless the description sets one.
		if (n == 1) {
			e.effectCode = t[0].kind == kBillboardKind ? VariantCode("bibo", variant) : VariantCode("d__m", variant);
			stages(1);
			m.alphaMode = alphaOf();
		} else if (n == 2 && t[1].kind == kDetailKind) {
			// The light-map code is chosen when the detail texture's base name contains "lsm_".
			const bool lightMap = baseName(t[1]).find(kLightMapMarker) != std::string::npos;
			e.effectCode = VariantCode(lightMap ? "dmam" : "dm_m", variant);
			stages(2);
			m.alphaMode = alphaOf();
		} else if (n == 2 && t[1].kind == kBumpKind) {
			e.effectCode = VariantCode("db_m", variant);
			stages(2);
		} else if (n == 3 && t[1].kind == kDetailKind && t[2].kind == kBumpKind) {
			e.effectCode = VariantCode("dmbm", variant);
			stages(3);
		} else {
			// Any other combination, such as four diffuse textures or a second texture of another
			// kind, fails: no material is made, though the entries are still counted.
			app.BrellAssert(1, "CBrellMaterialManager::CreateMaterialV3 (Diffuse)\nContinue to see infos about the mesh");
			failed = true;
		}
		// next counts the entries used so far. Worked: two diffuse, one reflection and one bump
		// texture give entries 0, 1 and 2 and an entryCount of 3; with no diffuse list the
		// reflection takes entry 0.
		next = 1;
		d.diffuseEntry = 0;
	}

	// Reflection.
	const uint32_t r = d.reflectionCount;
	if (r > 0) {
		SMaterialEntry& e = m.entries[next];
		SMaterialTextureEntry* t = d.reflectionTextures;
		// With one reflection texture its channel stays 0 from the zeroed description.
		if (r == 1) {
			e.effectCode = VariantCode("r__m", variant);
			e.textures[0] = texture(t[0]);
		} else {
			e.effectCode = VariantCode("rm_m", variant);
			e.textures[0] = texture(t[0]);
			e.channels[0] = t[0].channel;
			e.textures[1] = texture(t[1]);
		}
		e.matrixPresent = 1;
		base::CBrell3DMath::SetIdentityMatrix(e.matrix);
		// Diagonal elements 0 and 1 become 0.4, and the first two elements of the last row become
		// 0.5.
		e.matrix.m[0][0] = e.matrix.m[1][1] = kReflectionScale;
		e.matrix.m[3][0] = e.matrix.m[3][1] = kReflectionOffset;
		d.reflectionEntry = next++;
	}

	// Bump.
	IBrellCubeTexture* cube = nullptr;
	if (d.bumpCount > 0) {
		SMaterialEntry& e = m.entries[next];
		e.effectCode = MakeFourCC("bump");
		// The cube map is made only when the bump effect uses a "cub0" parameter.
		if (device->IsEffectParameterUsed(e.effectCode, MakeFourCC("cub0"))) {
			const SCubeTextureDesc desc = {kBumpCubeEdge, 1, kBumpCubeFormat, TP_MANAGED, 0};
			cube = m_pTextures->CreateCubeMap(&desc, 1.0f);
			e.cubeTexture = cube;
		}
		e.textures[0] = texture(d.bumpTextures[0]);
		e.matrixPresent = 1;
		base::CBrell3DMath::SetIdentityMatrix(e.matrix);
		d.bumpEntry = next++;
	}

	// An explicit alpha mode in the description overrides the one derived from the first diffuse
	// texture.
	if (d.alphaMode != kDerivedAlphaMode)
		m.alphaMode = static_cast<uint32_t>(d.alphaMode);
	const std::string name = NameOf(d.name);
	const size_t marker = name.find(kEffectCodeMarker);
	// The text after "_fcc:" replaces the code of entry 0, whichever list it holds. Worked:
	// "rock_fcc:gl" gives the code of "gl  ".
	if (marker != std::string::npos)
		m.entries[0].effectCode = CodeOf(name.c_str() + marker + strlen(kEffectCodeMarker));

	IBrellMaterial* material = nullptr;
	if (!failed) {
		m.diffuse = d.diffuse;
		m.ambient = d.ambient;
		m.specular = d.specular;
		m.emissive = 0;
		m.power = d.power;
		m.entryCount = next;
		device->CreateMaterial(&m, &material);
	}
	// Released whether or not a material was made, so a failed description leaves no cube map
	// referenced by this function.
	if (cube)
		cube->Release();  // the material holds its own reference
	return material;
}

IBrellMaterial* CBrellMaterialManager::GetMaterial(int32_t handle)
{
	SRecord* r = Record(handle);
	if (!r)
		return nullptr;
	// The caller gets its own reference; the record keeps its one.
	r->material->AddRef();
	return r->material;
}

bool CBrellMaterialManager::ReplaceTextureByName(const char* textureName, const char* newTextureName)
{
	if (!textureName || !m_pTextures)
		return false;
	bool replaced = false;
	for (SRecord& r : m_Records) {
		if (!r.material || !r.hasDesc)
			continue;
		for (uint32_t i = 0; i < r.desc.diffuseCount; ++i) {
			// Matches the stored file name as written, extension included; the stored name is not
			// changed, so a later call must still use the old name.
			if (strcasecmp(FileNameOf(r.desc.diffuseTextures[i]).c_str(), textureName) != 0)
				continue;
			IBrellTexture* t = m_pTextures->GetTexture(newTextureName);
			r.material->SetTexture(r.desc.diffuseEntry, i, t);
			// The material took its own reference in SetTexture; the one from GetTexture is given
			// back. A name that is not found puts null in the stage.
			if (t)
				t->Release();
			replaced = true;
		}
	}
	return replaced;
}

void CBrellMaterialManager::SwapTextures(int32_t handle, const SCustomTexture* custom, bool replace, const char* operation)
{
	if (!custom) {
		app.BrellAssert(1, "CBrellMaterialManager::%s [Tavish]\npCustomTexture == 0", operation);
		return;
	}
	SRecord* r = Record(handle);
	if (!r || !r->hasDesc || !m_pTextures)
		return;
	for (uint32_t i = 0; i < r->desc.diffuseCount; ++i)
		for (uint32_t k = 0; k < 4; ++k) {
			// Matching is by the stored handles, which swaps never change, so RestoreTextures
			// finds the same stages that ReplaceTextures changed.
			if (r->desc.diffuseTextures[i].handle != custom->standard[k])
				continue;
			const uint32_t index = replace ? custom->replacement[k] : custom->standard[k];
			IBrellTexture* t = m_pTextures->GetTextureByIndex(static_cast<int>(index));
			r->material->SetTexture(r->desc.diffuseEntry, i, t);
			if (t)
				t->Release();
		}
}

void CBrellMaterialManager::ReplaceTextures(int32_t handle, const SCustomTexture* custom)
{
	SwapTextures(handle, custom, true, "ReplaceTextures");
}

void CBrellMaterialManager::RestoreTextures(int32_t handle, const SCustomTexture* custom)
{
	SwapTextures(handle, custom, false, "RestoreTextures");
}

bool CBrellMaterialManager::IsCustomTextureInMaterial(int32_t handle, const SCustomTexture* custom)
{
	if (!custom) {
		app.BrellAssert(1, "CBrellMaterialManager::IsCustomTextureInMaterial [Tavish]\npCustomTexture == 0");
		return false;
	}
	const SRecord* r = Record(handle);
	if (!r || !r->hasDesc)
		return false;
	for (uint32_t i = 0; i < r->desc.diffuseCount; ++i)
		for (uint32_t k = 0; k < 4; ++k)
			if (r->desc.diffuseTextures[i].handle == custom->standard[k])
				return true;
	return false;
}

uint32_t CBrellMaterialManager::GetMaterialType(int32_t handle, uint32_t, uint32_t)
{
	const SRecord* r = Record(handle);
	// An unknown handle gives type 0; the message is printed only when the config's
	// ShowMaterialType is set.
	const uint32_t type = r ? r->materialType : 0;
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	if (config && config->ShowMaterialType)
		PrintToGameConsole("GetMaterialType Texture: --unknown--  Type:%d\n", static_cast<int>(type));
	return type;
}

int32_t CBrellMaterialManager::ReleaseMaterial(int32_t handle)
{
	SRecord* r = Record(handle);
	if (!r)
		return kNoMaterial;
	// The count is read before the release because after the last one the material may be gone.
	// Worked: a count of 2 returns 2 and keeps the record; 1 returns 1 and empties it.
	const int32_t count = r->material->GetRefCnt();
	r->material->Release();
	if (count == 1)
		*r = SRecord();  // the slot is free for the next material
	return count;
}
