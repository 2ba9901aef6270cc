/*
 * Checks a plug-in name, opens folder/NAME_PlugIn.so built from it, and wraps dlsym and dlclose
 * for the returned handle, which stays open until FreeLibrary is called.
 */
#include "platform/os/Library.h"

#include <dlfcn.h>

#include <cctype>
#include <cstring>
#include <string>

namespace os {

bool IsPlainLibraryName(const char* name)
{
	if (!name || !*name || strlen(name) > kLibraryNameChars)
		return false;
	for (const char* p = name; *p; ++p)
		if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_')
			return false;
	return true;
}

void* LoadPlugInLibrary(const char* folder, const char* name, const char** error)
{
	if (!IsPlainLibraryName(name)) {
		if (error)
			*error = "name refused";
		return nullptr;
	}
	if (!folder || !*folder) {
		if (error)
			*error = "no plug-in folder";
		return nullptr;
	}
	// An absolute or folder-relative path: dlopen never searches for it.
	std::string path = folder;
	if (path.back() != '/')
		path += '/';
	path += name;
	path += kPlugInSuffix;
	if (path[0] != '/')
		path = "./" + path;
	// RTLD_NOW resolves every symbol now, so a missing one fails this call rather than a later
	// one; RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded after it.
	void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!library && error)
		*error = dlerror();
	return library;
}

void* GetLibrarySymbol(void* library, const char* symbol)
{
	return library && symbol ? dlsym(library, symbol) : nullptr;
}

void FreeLibrary(void* library)
{
	if (library)
		dlclose(library);
}

}  // namespace os
