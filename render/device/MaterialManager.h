// The material manager: turns a model's material description (colours and
// up to seven texture references sorted into diffuse, reflection and bump
// lists) into a shared device material. Textures are resolved through the
// texture manager, the effect of each entry is chosen by a four-character
// code from the kinds and counts of textures (or taken from the name after
// "_fcc:"), identical descriptions share one material, and textures of a
// material can be swapped for custom ones.
//
// A material is known by its handle, the index of its record. A released
// material leaves its slot empty for the next one; handles outside the table
// or of empty slots answer null, false or 0. Descriptions come from model
// files of mods: counts beyond their lists are refused (-1) and names are
// read within their fields. One instance, which holds a reference to the
// texture manager. Main thread only.
#pragma once

#include "base/Com.h"
#include "base/String.h"
#include "render/device/DeviceResources.h"

#include <cstdint>
#include <vector>

class IBrellTextureManager;

constexpr uint32_t kMaxDiffuseTextures = 4;
constexpr uint32_t kMaxReflectionTextures = 2;
constexpr uint32_t kMaxBumpTextures = 1;
constexpr uint32_t kMaterialFileNameChars = 256;
constexpr uint32_t kBillboardKind = 8;      // of the first diffuse texture
constexpr uint32_t kDetailKind = 2;         // of the second diffuse texture
constexpr uint32_t kBumpKind = 4;           // of the second or third diffuse texture
constexpr int32_t kDerivedAlphaMode = -1;
constexpr int32_t kNoMaterial = -42;        // ReleaseMaterial of an empty slot

struct SMaterialTextureEntry
{
	uint32_t kind;
	char fileName[kMaterialFileNameChars];  // need not be terminated
	uint32_t handle;                        // the texture manager's index (filled in the stored copy)
	uint32_t channel;                       // the stage's channel value
};

// In memory only: the name is a pointer.
struct SMaterialDescV3
{
	const char* name;  // may be null
	uint32_t ambient;
	uint32_t diffuse;
	uint32_t specular;
	float power;
	uint32_t diffuseCount;     // 0..4
	uint32_t reflectionCount;  // 0..2
	uint32_t bumpCount;        // 0..1
	uint32_t variant;          // not 0: the codes end in "v" instead of "m"
	int32_t alphaMode;         // kDerivedAlphaMode: from the first diffuse texture
	uint32_t diffuseEntry;     // the material entries of the three lists (stored copy)
	uint32_t reflectionEntry;
	uint32_t bumpEntry;
	SMaterialTextureEntry diffuseTextures[kMaxDiffuseTextures];
	SMaterialTextureEntry reflectionTextures[kMaxReflectionTextures];
	SMaterialTextureEntry bumpTextures[kMaxBumpTextures];
};

// Standard texture handles of a model and their replacements.
struct SCustomTexture
{
	uint32_t unused;
	uint32_t standard[4];
	uint32_t replacement[4];
};

class IBrellMaterialManager : public base::IBCom
{
public:
	static IBrellMaterialManager* m_pSingleton;
	// Creates the manager when none exists; it needs the texture manager.
	static void CreateSingleton();
	static void DeleteSingleton();
	// Both assert "IBrellMaterialManager Singleton object does not exist"
	// when there is none.
	static IBrellMaterialManager& GetSingleton();
	static IBrellMaterialManager* GetSingletonPtr();

	~IBrellMaterialManager() override;
	// The handle of a stored material of an equal description unless
	// forceNew, else of a new one; -1 when none could be made.
	virtual int32_t AddMaterial(const SMaterialDesc* desc, uint32_t materialType, bool forceNew) = 0;
	// The handle of a shared or new material; -1 for a description that
	// makes none.
	virtual int32_t AddMaterialV3(const SMaterialDescV3* desc) = 0;
	// The material with one reference for the caller; null for a bad handle.
	virtual IBrellMaterial* GetMaterial(int32_t handle) = 0;
	// Every diffuse texture of that file name (without regard to case) gets
	// the texture of the new name; true when one was replaced.
	virtual bool ReplaceTextureByName(const char* textureName, const char* newTextureName) = 0;
	virtual void ReplaceTextures(int32_t handle, const SCustomTexture* custom) = 0;
	virtual void RestoreTextures(int32_t handle, const SCustomTexture* custom) = 0;
	virtual bool IsCustomTextureInMaterial(int32_t handle, const SCustomTexture* custom) = 0;
	virtual uint32_t GetMaterialType(int32_t handle, uint32_t unused1, uint32_t unused2) = 0;
	// The reference count the material had before its release, kNoMaterial
	// for an empty slot; a material released for the last time empties it.
	virtual int32_t ReleaseMaterial(int32_t handle) = 0;
};

class CBrellMaterialManager : public IBrellMaterialManager
{
public:
	CBrellMaterialManager();
	~CBrellMaterialManager() override;

	int32_t AddMaterial(const SMaterialDesc* desc, uint32_t materialType, bool forceNew) override;
	int32_t AddMaterialV3(const SMaterialDescV3* desc) override;
	IBrellMaterial* GetMaterial(int32_t handle) override;
	bool ReplaceTextureByName(const char* textureName, const char* newTextureName) override;
	void ReplaceTextures(int32_t handle, const SCustomTexture* custom) override;
	void RestoreTextures(int32_t handle, const SCustomTexture* custom) override;
	bool IsCustomTextureInMaterial(int32_t handle, const SCustomTexture* custom) override;
	uint32_t GetMaterialType(int32_t handle, uint32_t unused1, uint32_t unused2) override;
	int32_t ReleaseMaterial(int32_t handle) override;

	// The stored copy of a material's description (null for a bad handle).
	const SMaterialDescV3* GetStoredDesc(int32_t handle) const;
	int32_t GetRecordCount() const { return static_cast<int32_t>(m_Records.size()); }

private:
	struct SRecord
	{
		SMaterialDescV3 desc = {};
		bool hasDesc = false;  // made by AddMaterialV3
		uint32_t materialType = 0;
		IBrellMaterial* material = nullptr;  // one reference; null: an empty slot
		base::CString name;
	};
	SRecord* Record(int32_t handle);
	const SRecord* Record(int32_t handle) const;
	int32_t Store(SRecord&& record);
	IBrellMaterial* CreateMaterialV3(SMaterialDescV3& desc);
	// Replacement k of custom (or its standard texture) at every diffuse
	// stage of the material that holds standard texture k.
	void SwapTextures(int32_t handle, const SCustomTexture* custom, bool replace, const char* operation);

	IBrellTextureManager* m_pTextures = nullptr;  // one reference
	std::vector<SRecord> m_Records;
};
