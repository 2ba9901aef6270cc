// Python extension libraries: "NAME_PlugIn.so" of the plug-in folder.
//
// A library is code this process runs unasked, so it is loaded only from a
// folder and a file that no other user may have written: owned by the user
// the process runs as (or by root) and writable by neither group nor others.
// A library's code may stay reachable from the interpreter (its functions,
// types and objects), so it is unloaded only once the interpreter has ended.
#include "script/CScriptSystem.h"

#include "base/File.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "platform/os/Folder.h"
#include "platform/os/Library.h"
#include "platform/os/Os.h"
#include "script/ScriptInternal.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kInitEntry = "InitPythonExtension";
constexpr const char* kFreeEntry = "FreePythonExtension";

// Why nothing may be loaded from the path; null when it may.
const char* Untrusted(const std::string& path, bool folder)
{
	struct stat st{};
	if (stat(path.c_str(), &st) != 0)
		return "cannot be examined";
	if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
		return folder ? "is no folder" : "is no file";
	if (st.st_uid != geteuid() && st.st_uid != 0)
		return "belongs to another user";
	if (st.st_mode & (S_IWGRP | S_IWOTH))
		return "may be written by other users";
	return nullptr;
}

bool EndsWith(const std::string& text, const char* suffix)
{
	const size_t n = strlen(suffix);
	return text.size() > n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

void CScriptSystem::LoadExtensions(const char* folder)
{
	if (!folder || !script::OnScriptThread("IScriptSystem::LoadExtensions"))
		return;
	const base::CString expanded = base::CreatePathName(folder);
	const std::string posixFolder = os::ToPosixPath(expanded.c_str());
	std::vector<os::SFolderItem> items;
	if (!os::ListFolder(expanded.c_str(), items)) {
		logging.Log(base::LOG_INFO, "ScriptSystem: no extension libraries: the folder %s cannot be read",
		            posixFolder.c_str());
		return;
	}
	if (const char* reason = Untrusted(posixFolder, true)) {
		logging.Log(base::LOG_WARN, "ScriptSystem: the plug-in folder %s %s: no extension library is loaded",
		            posixFolder.c_str(), reason);
		return;
	}
	for (const os::SFolderItem& item : items) {
		if (item.isFolder || !EndsWith(item.name, os::kPlugInSuffix))
			continue;
		const std::string name = item.name.substr(0, item.name.size() - strlen(os::kPlugInSuffix));
		if (!os::IsPlainLibraryName(name.c_str())) {
			logging.Log(base::LOG_WARN, "ScriptSystem: extension library '%s' refused: a name is letters, digits and "
			            "underscores", item.name.c_str());
			continue;
		}
		const std::string path = posixFolder + "/" + item.name;
		if (const char* reason = Untrusted(path, false)) {
			logging.Log(base::LOG_WARN, "ScriptSystem: extension library %s %s: not loaded", path.c_str(), reason);
			continue;
		}
		logging.Log(base::LOG_INFO, "LoadLibrary '%s' to call '%s'", path.c_str(), kInitEntry);
		const char* error = nullptr;
		void* library = os::LoadPlugInLibrary(posixFolder.c_str(), name.c_str(), &error);
		if (!library) {
			logging.Log(base::LOG_WARN, "ScriptSystem: extension library %s did not load: %s", path.c_str(),
			            error ? error : "unknown reason");
			continue;
		}
		auto init = reinterpret_cast<InitPythonExtensionProc>(os::GetLibrarySymbol(library, kInitEntry));
		if (!init) {
			// Nothing of it ran: it can go at once.
			logging.Log(base::LOG_INFO, "ScriptSystem: %s has no %s: unloaded", item.name.c_str(), kInitEntry);
			os::FreeLibrary(library);
			continue;
		}
		logging.Log(base::LOG_INFO, "ScriptSystem: adding python extensions from %s", item.name.c_str());
		m_ExtensionLibraries.Add(library);
		init(&base::InstanceMill);
	}
}

void CScriptSystem::FreeExtensions()
{
	if (!script::OnScriptThread("IScriptSystem::FreeExtensions"))
		return;
	logging.Log(base::LOG_INFO, "freeing python extensions for %d runtime libs",
	            static_cast<int>(m_ExtensionLibraries.GetSize()));
	for (uint32_t i = 0; i < m_ExtensionLibraries.GetSize(); ++i) {
		void* library = m_ExtensionLibraries[i];
		if (auto freeEntry = reinterpret_cast<FreePythonExtensionProc>(os::GetLibrarySymbol(library, kFreeEntry)))
			freeEntry();
		m_FreedLibraries.Add(library);
	}
	m_ExtensionLibraries.Clear();
	if (!Py_IsInitialized())
		UnloadFreedLibraries();
}

void CScriptSystem::UnloadFreedLibraries()
{
	for (uint32_t i = 0; i < m_FreedLibraries.GetSize(); ++i)
		os::FreeLibrary(m_FreedLibraries[i]);
	m_FreedLibraries.Clear();
}
