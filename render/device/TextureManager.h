// The texture manager: one table of named textures, each registered with its
// name, description and image file and loaded through the image helper
// (object 4) the first time it is asked for; later requests share it.
//
// It chooses the final format and level count, reports sizes that are not
// powers of two, builds missing mip levels, answers unknown names with the
// texture "MissingTextureDefault", knows a material type per texture from
// the object definitions ("TextureMaterialType"), reloads a texture whose
// file changed and follows the configuration's MipMapLOD. Entries are only
// added; textures live as long as the manager. One instance, registered as
// object 10 by the scene renderer. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/File.h"
#include "base/String.h"
#include "engine/gdb/GdbTypes.h"
#include "render/device/DeviceResources.h"

#include <cstdint>

class ImageHelper;
namespace gdb {
class IGameDataBase;
}

constexpr int kMaxTextureNameChars = 31;
constexpr const char* kMissingTextureName = "MissingTextureDefault";
constexpr uint32_t kMaxBuiltMipLevels = 5;

struct STextureEntry
{
	char name[kMaxTextureNameChars + 1];
	base::IFile* file;       // one reference
	IBrellTexture* texture;  // one reference; null until first use
	STextureDesc desc;
	int materialType;
};

// One line on the game console (object 11), when there is one.
void PrintToGameConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));

class IBrellTextureManager : public base::IBCom
{
public:
	static IBrellTextureManager* m_pSingleton;
	// Creates the manager when none exists (null when it cannot be made).
	static void CreateSingleton();
	// Deletes the manager and clears the pointer.
	static void DeleteSingleton();
	// Both assert "IBrellTextureManager Singleton object does not exist" when
	// there is none.
	static IBrellTextureManager& GetSingleton();
	static IBrellTextureManager* GetSingletonPtr();

	~IBrellTextureManager() override;
	// A cube texture filled as a normalisation cube map of the scale.
	virtual IBrellCubeTexture* CreateCubeMap(const SCubeTextureDesc* desc, float scale) = 0;
	// The entry's index; an entry of the same name, file and description is
	// shared. Names are cut to 31 characters (reported).
	virtual int AddTexture(const char* name, const STextureDesc* desc, base::IFile* file) = 0;
	// The texture of the name with one reference for the caller, loaded on
	// first use; an unknown name gives the "MissingTextureDefault" texture
	// (null when that is unknown too), reported.
	virtual IBrellTexture* GetTexture(const char* name) = 0;
	// Null (asserted) for an index outside the table.
	virtual IBrellTexture* GetTextureByIndex(int index) = 0;
	// The entry index of the name, else that of "MissingTextureDefault"
	// (reported; -1 when that is unknown too).
	virtual int GetTextureIndex(const char* name) = 0;
	virtual bool HasTexture(const char* name) = 0;
	// The table in the log (not on a dedicated server).
	virtual void DumpStats() = 0;
	// Null for an index outside the table.
	virtual STextureEntry* GetEntry(int index) = 0;
	virtual STextureEntry* FindEntry(IBrellTexture* texture) = 0;
	// 0 for an index outside the table.
	virtual int GetMaterialType(int index) = 0;
	// Appends the names that begin with the prefix, sorted; both without
	// regard to case.
	virtual void GetTextureNames(const char* prefix, base::TObjectArray<base::CString>& out) = 0;
	// Takes MipMapLOD from the configuration record and follows its changes.
	virtual void RegisterConfigHandler() = 0;
};

class CBrellTextureManager : public IBrellTextureManager, public base::IFileChangeListener
{
public:
	CBrellTextureManager();
	~CBrellTextureManager() override;

	IBrellCubeTexture* CreateCubeMap(const SCubeTextureDesc* desc, float scale) override;
	int AddTexture(const char* name, const STextureDesc* desc, base::IFile* file) override;
	IBrellTexture* GetTexture(const char* name) override;
	IBrellTexture* GetTextureByIndex(int index) override;
	int GetTextureIndex(const char* name) override;
	bool HasTexture(const char* name) override;
	void DumpStats() override;
	STextureEntry* GetEntry(int index) override;
	STextureEntry* FindEntry(IBrellTexture* texture) override;
	int GetMaterialType(int index) override;
	void GetTextureNames(const char* prefix, base::TObjectArray<base::CString>& out) override;
	void RegisterConfigHandler() override;
	// Reloads the texture named by the file's title from the file.
	void OnFileChanged(base::IFile* file, unsigned long time) override;

	int GetEntryCount() const { return static_cast<int>(m_Entries.GetSize()); }
	// The MipMapLOD applied last.
	uint16_t GetAppliedMipMapLOD() const { return m_uMipMapLOD; }
	// The time spent loading textures, in thousandths of the CPU counter.
	static uint32_t s_uLoadTime;

private:
	static void OnConfigChanged(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	int FindIndex(const char* name) const;
	int LoadEntry(STextureEntry& entry);
	void ReloadTexture(const char* name, base::IFile* file);
	void ApplyMipMapLOD();

	ImageHelper* m_pImageHelper = nullptr;  // one reference
	base::TArray<STextureEntry> m_Entries;
	int m_iConfigHandler = -1;
	gdb::IGameDataBase* m_pHandlerDatabase = nullptr;
	uint16_t m_uMipMapLOD = 0;
	// The fallback, looked up once: a reference held, and its index.
	bool m_bFallbackLooked = false;
	bool m_bFallbackLooking = false;
	IBrellTexture* m_pFallback = nullptr;
	bool m_bFallbackIndexLooked = false;
	int m_iFallbackIndex = -1;
};
