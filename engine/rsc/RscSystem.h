// The resource system: the engine's one source of content files.
//
// rsc::CCbsRscSystem (object registry id 2, and its singleton) owns the one
// CBundloContext of the engine. Initialize mounts, oldest first: the packs
// "korvath1.pak", "korvath2.pak", ... of the install folder, the install
// folder itself, then the mods named by "-mods:" on the command line. A name
// is read from the newest source that holds it, so the order of precedence is
// the mods (the last named first), the loose files of the install folder, the
// packs from the highest number down. There is no other search path.
//
// Resource groups are named sets of files: each is a game-database folder
// below "Resources" whose properties of data type "rsc " describe one file
// each and own its file object (rsc::CRsc, rsc::CXMLFile for XML). A file's
// property name is its resource name (MakeResourceName): every "." of the
// name becomes ":", a language is appended as "_" and the language before
// the extension, so menu.xml in the language en is menu_en:xml.
//
// Names that come from outside are bounded and checked: mod names must be
// plain file names in "$0\mods\", imported names fit kMaxImportNameChars,
// paths fit the property's file name, and DeleteFile removes nothing outside
// the install folder. Problems are reported through CApp::BrellAssert or the
// log and processing goes on.
//
// The string table (CStringTableImpl) is a member; six operations forward to
// it. Everything belongs to the main thread.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/File.h"
#include "base/String.h"
#include "base/UniString.h"
#include "engine/gdb/GdbTypes.h"
#include "engine/rsc/StringTable.h"

#include <cstdint>

class CBundloContext;

namespace rsc {

// Import flags (the script module's constants of the same names).
enum EImportFlags : int
{
	ENABLE_EXTENSIONS = 1,
	ENABLE_RECURSION = 2,
	LOAD_ON_DEMAND = 4,        // stored for the files' users only
	NO_SOUNDINFO_PRESENT = 8,  // stored for the files' users only
	ADD_PATH_TWO_LEVELS = 16,
};

constexpr const char* kResourcesFolder = "Resources";
constexpr const char* kPackChainName = "korvath";
constexpr const char* kModsFolder = "$0\\mods\\";
constexpr const char* kModsOption = "-mods:";
constexpr int kMaxModNameChars = 259;     // a longer mod name ends the mod list
constexpr int kMaxImportNameChars = 99;   // file names an import takes (100-byte slots)
constexpr int kMaxRscFilenameChars = 255; // the property's "Filename" holds this many
constexpr uint32_t kGroupCapacity = 16;

// Called with 1 after every file added, so that a loading screen stays alive.
using TAddFileCallback = void (*)(int);

struct SResourceGroup
{
	base::CString name;
	base::CString second;  // always empty
	gdb::FolderId folder = 0;
	int id = -1;
	base::CString createFileDirectory;
};

class ICbsRscSystem : public base::IBCom
{
public:
	// Id 2 gives the resource system itself, any other id null; no reference.
	void QueryInterface(unsigned int id, void** out) const override = 0;
	~ICbsRscSystem() override;

	virtual base::IFile* CreateFile(const char* group, const char* file, const char* language) = 0;
	virtual void CreateGroup(const char* name, int id) = 0;
	virtual void DestroyGroup(const char* name) = 0;
	virtual void SetCreateFileDirectory(const char* group, const char* directory) = 0;
	virtual void DeleteFile(const char* group, const char* file, const char* language) = 0;
	virtual void RemoveFile(const char* group, const char* file, const char* language) = 0;
	// No reference is added to the answer.
	virtual base::IFile* GetFile(const char* group, const char* file, const char* language) = 0;
	virtual int GetGroupFileCount(const char* group) = 0;
	virtual base::IFile* GetGroupFile(const char* group, int index) = 0;
	virtual gdb::FolderId GetGroupFolderByID(int id) = 0;
	virtual gdb::FolderId GetGroupFolder(const char* group) = 0;
	virtual bool ImportDirectory(const char* group, const char* directory, int flags) = 0;
	virtual void LoadStringTable(const char* folder, const char* language) = 0;
	virtual void* SetStringTableValue(void* value) = 0;
	virtual bool WriteUnknownStrings(const char* file) = 0;
	virtual const base::CString& GetString(const char* index) = 0;
	virtual const base::CUniString& GetUniString(const char* index) = 0;
	virtual const base::CString& GetUnknownString() = 0;
	virtual const base::CString& GetXMLString(const char* index) = 0;
	virtual bool HasString(const char* index) = 0;
	virtual TAddFileCallback SetAddFileCallback(TAddFileCallback callback) = 0;
	virtual void Initialize() = 0;
	virtual void Uninitialize() = 0;
};

class CCbsRscSystem : public ICbsRscSystem
{
public:
	CCbsRscSystem();
	~CCbsRscSystem() override;

	void QueryInterface(unsigned int id, void** out) const override;

	base::IFile* CreateFile(const char* group, const char* file, const char* language) override;
	void CreateGroup(const char* name, int id) override;
	void DestroyGroup(const char* name) override;
	void SetCreateFileDirectory(const char* group, const char* directory) override;
	void DeleteFile(const char* group, const char* file, const char* language) override;
	void RemoveFile(const char* group, const char* file, const char* language) override;
	base::IFile* GetFile(const char* group, const char* file, const char* language) override;
	int GetGroupFileCount(const char* group) override;
	base::IFile* GetGroupFile(const char* group, int index) override;
	gdb::FolderId GetGroupFolderByID(int id) override;
	gdb::FolderId GetGroupFolder(const char* group) override;
	bool ImportDirectory(const char* group, const char* directory, int flags) override;
	void LoadStringTable(const char* folder, const char* language) override;
	void* SetStringTableValue(void* value) override;
	bool WriteUnknownStrings(const char* file) override;
	const base::CString& GetString(const char* index) override;
	const base::CUniString& GetUniString(const char* index) override;
	const base::CString& GetUnknownString() override;
	const base::CString& GetXMLString(const char* index) override;
	bool HasString(const char* index) override;
	TAddFileCallback SetAddFileCallback(TAddFileCallback callback) override;
	void Initialize() override;
	void Uninitialize() override;

	// Adds the files of directory (an engine path; "$0" is the root of the
	// mounted tree) to the group's folder; false when the directory is not
	// in the mounted tree.
	bool AddFolder(gdb::FolderId groupFolder, const char* directory, int flags);
	// A new "rsc " property named resourceName for path in folder; 0 when
	// refused (a path longer than kMaxRscFilenameChars) or not created.
	gdb::PropertyId AddFile(gdb::FolderId folder, const char* path, const char* resourceName, int flags);
	// Mounts the mods of the command line; false when the list ended early.
	bool LoadMods();
	static base::CString MakeResourceName(const char* file, const char* language);
	// A mod name is a plain file name of the mods folder: not empty, no
	// separator, no ":" (drive or stream forms) and no "..".
	static bool IsPlainModName(const char* name);
	// Whether an expanded path names a file inside the install folder, after
	// resolving "." and ".." and links of its folders.
	static bool IsInsideInstallRoot(const char* expandedPath);

	CBundloContext* GetPackFileSystem() const { return m_pPackFileSystem; }
	CStringTableImpl& GetStringTable() { return m_StringTable; }
	bool IsInitialized() const { return m_bInitialized; }
	gdb::FolderId GetResourcesFolder() const { return m_ResourcesFolder; }

	static CCbsRscSystem* m_pSingleton;
	static void CreateSingleton();
	static void DeleteSingleton();
	static CCbsRscSystem& GetSingleton();
	static CCbsRscSystem* GetSingletonPtr();

	CCbsRscSystem(const CCbsRscSystem&) = delete;
	CCbsRscSystem& operator=(const CCbsRscSystem&) = delete;

private:
	SResourceGroup* FindGroup(const char* name) const;
	// The property of a file in a group, reporting what RemoveFile reports.
	gdb::PropertyId FindFileProperty(const char* group, const char* file, const char* language, bool report);

	base::TArray<SResourceGroup*> m_Groups;
	gdb::FolderId m_ResourcesFolder = 0;
	bool m_bInitialized = false;
	TAddFileCallback m_pAddFileCallback = nullptr;
	CBundloContext* m_pPackFileSystem = nullptr;
	CStringTableImpl m_StringTable;
	int m_iEventHandler = -1;
};

// The registry's creator of id 2.
base::IBComInterface* CreateRscSystem();

// The resource system of the object registry (id 2), or null; no reference
// is kept. Files and string tables reach their resource system this way.
CCbsRscSystem* RegisteredRscSystem();

// The file object attached to a "rsc " property, or null.
base::IFile* FileOfProperty(gdb::PropertyId id);

}  // namespace rsc
