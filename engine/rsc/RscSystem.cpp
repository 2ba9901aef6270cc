/*
 * Implements the resource system: a singleton, registered in the object registry, that owns one
 * pack context and a list of named groups, each a game-database folder below "Resources".
 * Initialize mounts the pack path, the pack chain, the install folder as loose files, then the
 * mods, in that order. CreateGroup makes a group, and ImportDirectory fills it by walking the pack
 * context's folder listing and turning each file into an "rsc " property through AddFile. A lookup
 * goes from group name to folder to the property named by MakeResourceName, and FileOfProperty
 * gets that property's file object. The string table calls forward to the member table.
 */
#include "engine/rsc/RscSystem.h"

#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/StringUtil.h"
#include "bundlo/BundloContext.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/rsc/Rsc.h"
#include "platform/os/Os.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace rsc {

CCbsRscSystem* CCbsRscSystem::m_pSingleton = nullptr;

ICbsRscSystem::~ICbsRscSystem() = default;

namespace {

// May be null. RemoveFile and DeleteFile call through it unchecked, because FindFileProperty gives
// a non-zero id only when it is non-null.
gdb::IGameDataBase* Db()
{
	return gdb::IGameDataBase::m_pSingleton;
}

// The pack context's messages go into the engine's log.
void BundloLogToEngine(void*, int severity, const char* text)
{
	// A severity of 2 or more is an error and 1 is a warning; 0 and negative values are info. A
	// null text logs as empty.
	const unsigned category = severity >= 2 ? base::LOG_ERROR : severity == 1 ? base::LOG_WARN : base::LOG_INFO;
	logging.Log(category, "%s", text ? text : "");
}

// The top-level folder "Resources"; an existing one is used again, so that
// paths below "\Resources" name the folder the groups live in.
gdb::FolderId ResourcesFolder(gdb::IGameDataBase* db)
{
	if (!db)
		return 0;
	// Without an existing folder, one named "Resources" is made at the top level (parent 0).
	// Without a database the answer is 0.
	if (const gdb::FolderId existing = db->GetFolderID("\\Resources"))
		return existing;
	return db->CreateFolder(0, kResourcesFolder);
}

bool IsSeparator(char c)
{
	return c == '\\' || c == '/';
}

// Searches backwards from before-1 and gives -1 when there is no separator. Example: for "a\b\c"
// with before 5 it gives 3, and with before 3 it gives 1.
int LastSeparator(const char* text, int before)
{
	for (int i = before - 1; i >= 0; --i)
		if (IsSeparator(text[i]))
			return i;
	return -1;
}

// An absolute POSIX path with "." and ".." resolved by name, "" when it
// climbs above "/"; a relative path is taken from the working folder.
std::string LexicalPath(const std::string& path)
{
	// Example: with the working folder "/home/x", "../y/./z" gives "/home/y/z". "/a/.." gives "/",
	// and "/.." gives "". A failing getcwd also gives "".
	std::string full = path;
	if (full.empty())
		return full;
	if (full[0] != '/') {
		char cwd[PATH_MAX];
		if (!getcwd(cwd, sizeof cwd))
			return std::string();
		full = std::string(cwd) + "/" + full;
	}
	std::vector<std::string> parts;
	size_t start = 0;
	// The "<=" bound makes the loop take the part after the last separator; when the path ends in
	// "/" that part is empty and is skipped.
	while (start <= full.size()) {
		size_t end = full.find('/', start);
		if (end == std::string::npos)
			end = full.size();
		const std::string part = full.substr(start, end - start);
		if (part == "..") {
			if (parts.empty())
				return std::string();
			parts.pop_back();
		} else if (!part.empty() && part != ".") {
			parts.push_back(part);
		}
		start = end + 1;
	}
	std::string out;
	for (const std::string& part : parts)
		out += "/" + part;
	// A trailing separator names no file: it is kept so that callers see it.
	if (full.back() == '/' && !out.empty())
		out += "/";
	return out.empty() ? std::string("/") : out;
}

// Whether folder is top or lies below it (both absolute, resolved).
bool IsWithin(const std::string& folder, const std::string& top)
{
	// Trailing slashes are stripped from top only. The character after the prefix must be "/", so
	// "/opt/game2" is not within "/opt/game".
	std::string t = top;
	while (t.size() > 1 && t.back() == '/')
		t.pop_back();
	if (t == "/")
		return true;
	return folder == t || (folder.size() > t.size() && folder.compare(0, t.size(), t) == 0 && folder[t.size()] == '/');
}

// The context name of an import directory: "$0" dropped, and a relative
// name taken from the root, where every import starts.
base::CString ContextFolder(const char* directory)
{
	// A name that already starts with either separator is kept as it is; any other name gets "\"
	// put in front.
	const char* name = CRsc::ContextName(directory);
	if (IsSeparator(name[0]))
		return base::CString(name);
	base::CString rooted("\\");
	rooted += name;
	return rooted;
}

}  // namespace

CCbsRscSystem* RegisteredRscSystem()
{
	// The registry is asked first, so an unregistered id gives null without a query.
	if (!base::InstanceMill.BComInterfaceExists(base::IID_RSCSYSTEM))
		return nullptr;
	void* out = nullptr;
	if (!base::InstanceMill.BComQueryInterface(base::IID_RSCSYSTEM, &out, "rsc") || !out)
		return nullptr;
	auto* object = static_cast<base::IBComInterface*>(out);
	// Casts down through the interface chain to the concrete class.
	auto* system = static_cast<CCbsRscSystem*>(static_cast<ICbsRscSystem*>(object));
	// Released before returning, so the caller holds no reference of its own.
	object->Release();
	return system;
}

base::IFile* FileOfProperty(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Db();
	// Id 0 or no database gives null. The dynamic_cast gives null when the attached object is not
	// an IFile.
	return db && id ? dynamic_cast<base::IFile*>(db->GetObject(id)) : nullptr;
}

// --- Singleton ---

void CCbsRscSystem::CreateSingleton()
{
	// A second call does nothing.
	if (m_pSingleton)
		return;
	m_pSingleton = new CCbsRscSystem();
	if (!m_pSingleton) {
		app.BrellAssert(1, "CCbsRscSystem::CreateSingleton() [vessik]: failed to create singleton.");
		return;
	}
	// Registered before Initialize runs, so code reached during initialization already finds it
	// through RegisteredRscSystem.
	base::InstanceMill.RegisterObject(base::IID_RSCSYSTEM, static_cast<base::IBComInterface*>(m_pSingleton));
	m_pSingleton->Initialize();
}

void CCbsRscSystem::DeleteSingleton()
{
	if (!m_pSingleton)
		return;
	// Unregistered before it is deleted, so the registry never hands out the deleted object.
	m_pSingleton->Uninitialize();
	base::InstanceMill.RegisterObject(base::IID_RSCSYSTEM, nullptr);
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

CCbsRscSystem& CCbsRscSystem::GetSingleton()
{
	if (!m_pSingleton) {
		app.BrellAssert(1, "CbsRscSystem Singleton object does not exist");
		// A reference must name an object: the resource system is made on demand.
		CreateSingleton();
	}
	return *m_pSingleton;
}

CCbsRscSystem* CCbsRscSystem::GetSingletonPtr()
{
	// Reports when there is no singleton, but still returns null rather than creating one.
	app.BrellAssert(m_pSingleton == nullptr, "CbsRscSystem Singleton object does not exist");
	return m_pSingleton;
}

// --- Construction ---

CCbsRscSystem::CCbsRscSystem() : m_Groups(kGroupCapacity), m_StringTable(this)
{
	// Without a database the handler stays -1, and the destructor checks for that before
	// unregistering. The Resources folder is looked up again in Initialize.
	if (gdb::IGameDataBase* db = gdb::IGameDataBase::GetSingletonPtr()) {
		m_iEventHandler = db->RegisterEventHandler(gdb::fccT_RSC, this, CRsc::EventHandler_dtRSC);
		m_ResourcesFolder = ResourcesFolder(db);
	}
	// The log sink routes the context's messages through BundloLogToEngine.
	m_pPackFileSystem = new CBundloContext();
	if (m_pPackFileSystem)
		m_pPackFileSystem->SetLogSink(BundloLogToEngine, nullptr);
}

CCbsRscSystem::~CCbsRscSystem()
{
	logging.Log(base::LOG_INFO, "rsc destructor");
	// The pack context goes first. Deleting the group records frees only the records; their
	// database folders are not touched here.
	delete m_pPackFileSystem;
	m_pPackFileSystem = nullptr;
	for (SResourceGroup* group : m_Groups)
		delete group;
	m_Groups.Clear();
	if (gdb::IGameDataBase* db = Db(); db && m_iEventHandler >= 0)
		db->UnregisterEventHandler(m_iEventHandler);
}

void CCbsRscSystem::QueryInterface(unsigned int id, void** out) const
{
	// No reference is added to the answer.
	if (!out)
		return;
	*out = id == base::IID_RSCSYSTEM ? static_cast<void*>(static_cast<ICbsRscSystem*>(const_cast<CCbsRscSystem*>(this))) : nullptr;
}

void CCbsRscSystem::Initialize()
{
	// Without a pack context it returns early and m_bInitialized stays false.
	if (!m_pPackFileSystem) {
		app.BrellAssert(1, "CCbsRscSystem::Initialize() [vessik]:this->pPackFileSystem is 0.");
		return;
	}
	m_ResourcesFolder = ResourcesFolder(Db());
	app.BrellAssert(m_ResourcesFolder == 0, "CCbsRscSystem::Initialize() [vessik]:Failed to create Resources gdb folder.");

	// The install root "$0\" is the pack path, where the chain is searched, and also the
	// loose-file root. A chain failure is reported, but mounting goes on.
	const base::CString root = CApp::CreatePathName("$0\\");
	m_pPackFileSystem->AddPackFilePath(root.c_str());
	if (!m_pPackFileSystem->AddPackFileChain(kPackChainName))
		app.BrellAssert(1, "CCbsRscSystem::Initialize() [vessik]:Failed to add pack file chain 'korvath'.");
	// Mounted after the packs: loose files of the install folder win over them.
	m_pPackFileSystem->AddSingleFilePath(root.c_str());
	// The result of LoadMods is ignored: the system counts as initialized even when the mod list
	// ended early.
	LoadMods();
	m_bInitialized = true;
}

void CCbsRscSystem::Uninitialize()
{
	// Only the flag changes; mounts, groups and the event handler stay until the destructor.
	m_bInitialized = false;
}

// --- Mods ---

bool CCbsRscSystem::IsPlainModName(const char* name)
{
	// Examples: "hd.pak" passes; "a/b.pak", "c:x.pak" and "x..pak" are refused.
	if (!name || !name[0])
		return false;
	for (const char* p = name; *p; ++p)
		if (IsSeparator(*p) || *p == ':')
			return false;
	return strstr(name, "..") == nullptr;
}

bool CCbsRscSystem::LoadMods()
{
	if (!m_pPackFileSystem) {
		app.BrellAssert(1, "CCbsRscSystem::LoadMods() [vessik]: this->pPackFileSystem is 0.");
		return false;
	}
	if (!base::osGlobal.pCommandLine) {
		app.BrellAssert(1, "CCbsRscSystem::LoadMods() [vessik]: base::osGlobal.cmdLine is 0.");
		return false;
	}
	// Tokens are split at spaces. The first token that holds "-mods:" anywhere, with text after
	// it, supplies the list, so "-mods:hd.pak,ui.pak" gives "hd.pak,ui.pak". A token with nothing
	// after the option is skipped. With no option the answer is true.
	const size_t optionChars = strlen(kModsOption);
	base::CString rest(base::osGlobal.pCommandLine);
	base::CString token;
	base::CString list;
	bool found = false;
	while (!found && base::StrParseCommandLine(rest, " ", true, token)) {
		const base::CString word = base::StrTrim(token);
		const int at = word.search(kModsOption);
		if (at >= 0 && word.length() > static_cast<uint32_t>(at) + optionChars) {
			list = word.c_str() + at + optionChars;
			found = true;
		}
	}
	if (!found)
		return true;

	// Each comma-separated name is mounted in order. A refusal or a failed mount returns false and
	// leaves the earlier mods mounted.
	for (const char* p = list.c_str();;) {
		const char* comma = strchr(p, ',');
		const size_t n = comma ? static_cast<size_t>(comma - p) : strlen(p);
		// The length is checked before trimming, so surrounding spaces count toward the 259.
		if (n > static_cast<size_t>(kMaxModNameChars)) {
			app.BrellAssert(1, "CCbsRscSystem::LoadMods() [vessik]: Mod pack filename is too long.");
			return false;
		}
		const base::CString name = base::StrTrim(base::CString(p, 0, static_cast<int>(n)));
		// An empty name ends the list with success, so "a.pak,,b.pak" mounts only a.pak.
		if (name.empty())
			return true;
		if (!IsPlainModName(name.c_str())) {
			logging.Log(base::LOG_WARN, "CCbsRscSystem::LoadMods() [vessik]: Mod name '%s' refused: a mod is named "
			            "by a file name of the mods folder, without separators, drive or \"..\".", name.c_str());
			return false;
		}
		base::CString path(kModsFolder);
		path += name;
		const base::CString expanded = CApp::CreatePathName(path);
		if (!m_pPackFileSystem->AddPackFile(expanded.c_str())) {
			app.BrellAssert(1, "CCbsRscSystem::LoadMods() [vessik]: Failed to load the mod %s.", name.c_str());
			return false;
		}
		if (!comma)
			return true;
		p = comma + 1;
	}
}

// --- Names ---

base::CString CCbsRscSystem::MakeResourceName(const char* file, const char* language)
{
	// The folder part is dropped. Example: "data\menu.xml" with language "en" gives "menu_en:xml".
	// A null file counts as "".
	base::CString folder, name, extension;
	app.SplitFilename(base::CString(file ? file : ""), folder, name, extension);
	name.substitute('.', ':');
	if (language && language[0]) {
		name += "_";
		name += language;
	}
	if (!extension.empty()) {
		name += ":";
		name += extension;
	}
	return name;
}

bool CCbsRscSystem::IsInsideInstallRoot(const char* expandedPath)
{
	// False for a null or empty path, or when the install folder is unset.
	if (!expandedPath || !expandedPath[0] || !base::blGlobal.InstallDirectory0[0])
		return false;
	const std::string root = LexicalPath(os::ToPosixPath(base::blGlobal.InstallDirectory0));
	const std::string path = LexicalPath(os::ToPosixPath(expandedPath));
	const size_t slash = path.find_last_of('/');
	// A path ending in "/" names no file, so it is refused as well.
	if (root.empty() || path.empty() || slash == std::string::npos || slash + 1 == path.size())
		return false;
	// Example: with the root "/opt/game", "/opt/game/../etc/x" resolves to "/opt/etc/x"; its
	// folder "/opt/etc" is outside, so the answer is false.
	if (!IsWithin(path.substr(0, slash), root))
		return false;
	// The folder may reach outside through a link: where it exists, its
	// real place must lie inside the real install folder too.
	char realRoot[PATH_MAX];
	char realFolder[PATH_MAX];
	// A file directly in "/" has slash 0, so its folder is "/".
	const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
	if (!realpath(folder.c_str(), realFolder))
		return true;  // nothing exists there to remove
	// A real path that cannot be found for the root gives false.
	return realpath(root.c_str(), realRoot) && IsWithin(realFolder, realRoot);
}

// --- Groups ---

SResourceGroup* CCbsRscSystem::FindGroup(const char* name) const
{
	// A linear, case-sensitive search; the first match wins.
	if (!name)
		return nullptr;
	for (SResourceGroup* group : m_Groups)
		if (group && strcmp(group->name.c_str(), name) == 0)
			return group;
	return nullptr;
}

void CCbsRscSystem::CreateGroup(const char* name, int id)
{
	if (!name) {
		app.BrellAssert(1, "pGroupName must not be 0.");
		return;
	}
	// A duplicate name is reported and refused.
	if (FindGroup(name)) {
		app.BrellAssert(1, "Group %s already exists", name);
		return;
	}
	// Without a database nothing is made and nothing is reported.
	gdb::IGameDataBase* db = gdb::IGameDataBase::GetSingletonPtr();
	if (!db)
		return;
	SResourceGroup* group = new SResourceGroup;
	if (!group)
		return;
	group->name = name;
	group->second = "";
	// The group's folder has the group's name and sits below the Resources folder. The id is not
	// checked for uniqueness.
	group->folder = db->CreateFolder(m_ResourcesFolder, name);
	group->id = id;
	group->createFileDirectory = "";
	m_Groups.Add(group);
}

void CCbsRscSystem::DestroyGroup(const char* name)
{
	// Only the folder's content is cleared. The record and folder stay, so FindGroup still finds
	// the name and CreateGroup refuses it afterwards.
	SResourceGroup* group = FindGroup(name);
	if (!group) {
		app.BrellAssert(1, "Group %s not found", name ? name : "");
		return;
	}
	if (gdb::IGameDataBase* db = Db())
		db->ClearFolder(group->folder);
}

void CCbsRscSystem::SetCreateFileDirectory(const char* group, const char* directory)
{
	// An unknown group is ignored. CreateFile puts this directory directly in front of the file
	// name, so it needs its own trailing separator.
	if (SResourceGroup* g = FindGroup(group))
		g->createFileDirectory = directory ? directory : "";
}

gdb::FolderId CCbsRscSystem::GetGroupFolderByID(int id)
{
	// With several groups sharing an id the first one wins; with none the answer is 0.
	for (SResourceGroup* group : m_Groups)
		if (group && group->id == id)
			return group->folder;
	return 0;
}

gdb::FolderId CCbsRscSystem::GetGroupFolder(const char* group)
{
	const SResourceGroup* g = FindGroup(group);
	return g ? g->folder : 0;
}

int CCbsRscSystem::GetGroupFileCount(const char* group)
{
	const SResourceGroup* g = FindGroup(group);
	gdb::IGameDataBase* db = Db();
	// The count is the size of the folder's property list; an unknown group or no database gives
	// 0.
	const base::TArray<gdb::PropertyId>* list = g && db ? db->GetPropertyList(g->folder) : nullptr;
	return list ? static_cast<int>(list->GetSize()) : 0;
}

base::IFile* CCbsRscSystem::GetGroupFile(const char* group, int index)
{
	const SResourceGroup* g = FindGroup(group);
	gdb::IGameDataBase* db = Db();
	const base::TArray<gdb::PropertyId>* list = g && db ? db->GetPropertyList(g->folder) : nullptr;
	// A negative or too large index gives null.
	if (!list || index < 0 || static_cast<uint32_t>(index) >= list->GetSize())
		return nullptr;
	return FileOfProperty((*list)[static_cast<uint32_t>(index)]);
}

// --- Files ---

gdb::PropertyId CCbsRscSystem::FindFileProperty(const char* group, const char* file, const char* language,
                                                bool report)
{
	app.BrellAssert(group == nullptr, "pGroupName must not be 0.");
	app.BrellAssert(file == nullptr, "pFilename must not be 0.");
	if (!group || !file)
		return 0;
	// An unknown group is always reported; report governs only the message for a missing file.
	const SResourceGroup* g = FindGroup(group);
	if (!g) {
		app.BrellAssert(1, "Unknown resource group: *%s*", group);
		return 0;
	}
	gdb::IGameDataBase* db = Db();
	// Looked up by resource name, so each language variant is a separate property.
	const gdb::PropertyId id =
		db ? db->GetPropertyIDIfExists(g->folder, MakeResourceName(file, language).c_str(), false) : 0;
	if (!id && report) {
		if (language && language[0])
			app.BrellAssert(1, "The file %s of the language %s is not part of the group %s.", file, language, group);
		else
			app.BrellAssert(1, "The file %s is not part of the group %s.", file, group);
	}
	return id;
}

base::IFile* CCbsRscSystem::GetFile(const char* group, const char* file, const char* language)
{
	// Reports nothing when the file is missing.
	return FileOfProperty(FindFileProperty(group, file, language, false));
}

void CCbsRscSystem::RemoveFile(const char* group, const char* file, const char* language)
{
	// Only the property goes; the file on disk stays.
	if (const gdb::PropertyId id = FindFileProperty(group, file, language, true))
		Db()->DeleteProperty(id, true);
}

void CCbsRscSystem::DeleteFile(const char* group, const char* file, const char* language)
{
	const gdb::PropertyId id = FindFileProperty(group, file, language, true);
	if (!id)
		return;
	base::IFile* object = FileOfProperty(id);
	if (!object) {
		app.BrellAssert(1, "pFile is 0.");
		return;
	}
	// The path comes from the file object, expanded; a file outside the install folder is logged
	// and kept, and so is its property.
	const base::CString path = CApp::CreatePathName(object->GetFileName());
	if (!IsInsideInstallRoot(path.c_str())) {
		logging.Log(base::LOG_WARN, "CCbsRscSystem::DeleteFile(): '%s' is not inside the install folder: refused.",
		            path.c_str());
		return;
	}
	// A failed delete is reported, yet the property is still removed.
	if (!os::DeleteFile(path.c_str()))
		app.BrellAssert(1, "remove() failed.");
	Db()->DeleteProperty(id, true);
}

base::IFile* CCbsRscSystem::CreateFile(const char* group, const char* file, const char* language)
{
	app.BrellAssert(group == nullptr, "pGroupName must not be 0.");
	app.BrellAssert(file == nullptr, "pFilename must not be 0.");
	if (!group || !file)
		return nullptr;
	const SResourceGroup* g = FindGroup(group);
	if (!g) {
		app.BrellAssert(1, "Unknown resource group: %s.", group);
		return nullptr;
	}
	// The disk path is the group's create directory plus file, while the property name is built
	// from file and language alone.
	base::CString path = g->createFileDirectory;
	path += file;
	const base::CString name = MakeResourceName(file, language);
	Bundlo::IFileHandle* handle =
		m_pPackFileSystem ? m_pPackFileSystem->open(CRsc::ContextName(path.c_str()), Bundlo::kAccessCreate) : nullptr;
	if (!handle) {
		app.BrellAssert(1, "[qx] CCbsRscSystem::CreateFile -> Could not create file: %s", path.c_str());
		return nullptr;
	}
	m_pPackFileSystem->fclose(handle);
	// When AddFile refuses, the answer is FileOfProperty(0), which is null.
	return FileOfProperty(AddFile(g->folder, path.c_str(), name.c_str(), 0));
}

gdb::PropertyId CCbsRscSystem::AddFile(gdb::FolderId folder, const char* path, const char* resourceName, int flags)
{
	if (!path || !resourceName)
		return 0;
	logging.Log(base::LOG_APPSTARTUP, "ResourceSystem::AddFile '%s','%s'", path, resourceName);
	const size_t length = strlen(path);
	// Measured before the database is reached, so a refused path creates nothing.
	if (length > static_cast<size_t>(kMaxRscFilenameChars)) {
		logging.Log(base::LOG_WARN, "CCbsRscSystem::AddFile(): the path '%.64s...' has %u characters (at most %d): "
		            "not added.", path, static_cast<unsigned>(length), kMaxRscFilenameChars);
		return 0;
	}
	gdb::IGameDataBase* db = gdb::IGameDataBase::GetSingletonPtr();
	if (!db)
		return 0;
	// A duplicate name is reported, but a second property is still created.
	if (db->GetPropertyIDIfExists(folder, resourceName, false)) {
		const char* folderName = db->GetFolderName(folder);
		app.BrellAssert(1, "CCbsRscSystem::AddFile File '%s' already in Folder '%s'", path, folderName ? folderName : "");
	}
	const gdb::PropertyId id = db->CreateProperty(folder, resourceName, gdb::fccT_RSC, 1);
	if (!id)
		return 0;
	// When Lock fails, the property is still returned, with its data unset.
	if (auto* data = static_cast<gdb::T_RSC*>(db->Lock(id, nullptr, nullptr, 0))) {
		memset(data->Filename, 0, sizeof data->Filename);
		memcpy(data->Filename, path, length);
		// Stored as 8 bits; every import flag, up to 16, fits.
		data->Flags = static_cast<uint8_t>(flags);
		db->Unlock(id);
	}
	if (m_pAddFileCallback)
		m_pAddFileCallback(1);
	return id;
}

bool CCbsRscSystem::ImportDirectory(const char* group, const char* directory, int flags)
{
	const SResourceGroup* g = FindGroup(group);
	if (!g)
		return false;
	return AddFolder(g->folder, directory, flags);
}

bool CCbsRscSystem::AddFolder(gdb::FolderId folder, const char* directory, int flags)
{
	if (!m_pPackFileSystem || !directory)
		return false;
	// The folder must be selectable in the pack context, or the answer is false; the listing calls
	// below walk that folder.
	const base::CString current = ContextFolder(directory);
	if (!m_pPackFileSystem->ClearFolder(current.c_str()))
		return false;

	FindFileData record{};
	std::vector<std::string> folders;
	// Subfolder names are gathered first, because each recursive call selects another folder.
	// Reselecting current after it lets the next call and the file listing walk this folder again.
	for (uint32_t at = m_pPackFileSystem->GetFirstFile(&record); at; at = m_pPackFileSystem->GetNextFile(at, &record))
		if (record.isFolder)
			folders.emplace_back(record.name);
	if (flags & ENABLE_RECURSION) {
		for (const std::string& sub : folders) {
			base::CString inner(directory);
			inner += "\\";
			inner += sub.c_str();
			// Subfolders are added before this folder's own files, and the results of recursive
			// calls are ignored.
			AddFolder(folder, inner.c_str(), flags);
			m_pPackFileSystem->ClearFolder(current.c_str());
		}
	}

	// The names go into slots of kMaxImportNameChars characters; longer ones
	// are refused, with one log line for the folder.
	std::vector<std::string> names;
	int refused = 0;
	std::string firstRefused;
	for (uint32_t at = m_pPackFileSystem->GetFirstFile(&record); at; at = m_pPackFileSystem->GetNextFile(at, &record)) {
		if (record.isFolder)
			continue;
		if (strlen(record.name) > static_cast<size_t>(kMaxImportNameChars)) {
			if (refused++ == 0)
				firstRefused = record.name;
			continue;
		}
		names.emplace_back(record.name);
	}
	if (refused > 0)
		logging.Log(base::LOG_WARN, "CCbsRscSystem::AddFolder(): %d file names in '%s' are longer than %d characters: "
		            "not imported (the first: '%.64s...').", refused, directory, kMaxImportNameChars,
		            firstRefused.c_str());
	// Ascending byte order; std::string compares its bytes as unsigned.
	std::sort(names.begin(), names.end());

	const int directoryLength = static_cast<int>(strlen(directory));
	for (const std::string& file : names) {
		// Compared case-insensitively.
		if (os::StrICmp(file.c_str(), "thumbs.db") == 0)
			continue;
		base::CString name;
		if (flags & ADD_PATH_TWO_LEVELS) {
			const int last = LastSeparator(directory, directoryLength);
			const int second = last < 0 ? -1 : LastSeparator(directory, last);
			// With fewer than two separators it is reported, and the file is still imported
			// without a prefix.
			if (last < 0) {
				app.BrellAssert(1, "CCbsRscSystem::AddFolder(): couldn't find last sep in '%s'", directory);
			} else if (second < 0) {
				app.BrellAssert(1, "CCbsRscSystem::AddFolder(): couldn't find second last sep in '%s'", directory);
			} else {
				name = base::CString(directory, second + 1, last);
				name += "_";
				name += directory + last + 1;
				name += "_";
			}
		}
		name += file.c_str();
		// The last dot of the name splits off the extension. "sfk" files are skipped. The
		// extension is dropped unless ENABLE_EXTENSIONS keeps it after ":". Examples: "menu.xml"
		// gives "menu:xml" with the flag and "menu" without; "a.b.tga" gives "a:b" without it.
		const int dot = name.find_last_of('.');
		if (dot >= 0) {
			if (os::StrICmp(name.c_str() + dot + 1, "sfk") == 0)
				continue;
			base::CString cut(name.c_str(), 0, dot);
			if (flags & ENABLE_EXTENSIONS) {
				cut += ":";
				cut += name.c_str() + dot + 1;
			}
			name = cut;
		}
		name.substitute('.', ':');

		// The stored path keeps the directory as given and the original file name.
		base::CString path(directory);
		path += "\\";
		path += file.c_str();
		AddFile(folder, path.c_str(), name.c_str(), flags);
	}
	// Selects the root again when it finishes; a recursive caller reselects its own folder
	// afterwards.
	m_pPackFileSystem->ClearFolder("\\");
	return true;
}

// --- String table ---

void CCbsRscSystem::LoadStringTable(const char* folder, const char* language)
{
	// An empty or null language means the configured one, or "" when there is no configuration.
	if (!language || !language[0])
		language = base::pFrameworkConfig ? base::pFrameworkConfig->language.c_str() : "";
	m_StringTable.Load(folder, language);
}

void* CCbsRscSystem::SetStringTableValue(void* value)
{
	m_StringTable.SetValue(value);
	return value;
}

bool CCbsRscSystem::WriteUnknownStrings(const char* file)
{
	return m_StringTable.WriteUnknownStrings(file);
}

const base::CString& CCbsRscSystem::GetString(const char* index)
{
	return m_StringTable.GetString(index);
}

const base::CUniString& CCbsRscSystem::GetUniString(const char* index)
{
	return m_StringTable.GetUniString(index);
}

const base::CString& CCbsRscSystem::GetUnknownString()
{
	// The same object on every call, with no lookup in the table.
	static const base::CString s_Unknown("!UNKNOWN STRING!");
	return s_Unknown;
}

const base::CString& CCbsRscSystem::GetXMLString(const char* index)
{
	return m_StringTable.GetXMLString(index);
}

bool CCbsRscSystem::HasString(const char* index)
{
	return m_StringTable.HasString(index);
}

TAddFileCallback CCbsRscSystem::SetAddFileCallback(TAddFileCallback callback)
{
	// Null stops the calls. The answer is the new callback, not the one before it.
	m_pAddFileCallback = callback;
	return callback;
}

base::IBComInterface* CreateRscSystem()
{
	// May be null. The object is neither the singleton nor initialized here; its constructor still
	// registers the database handler and makes a pack context.
	return new (std::nothrow) CCbsRscSystem();
}

}  // namespace rsc
