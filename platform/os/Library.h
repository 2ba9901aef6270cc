// Loading plug-in libraries: "NAME_PlugIn.so" from one folder, never through
// the system's library search path, and only for names of letters, digits and
// underscores, so that a name can never reach another folder or file.
#pragma once

#include <cstddef>

namespace os {

constexpr size_t kLibraryNameChars = 63;
constexpr const char* kPlugInSuffix = "_PlugIn.so";

// Letters, digits and underscores, 1..63 characters.
bool IsPlainLibraryName(const char* name);
// Opens folder/NAME_PlugIn.so (folder a path of this system); null when the
// name fails the check, the file is missing or it does not load. error, when
// given, receives a short reason.
void* LoadPlugInLibrary(const char* folder, const char* name, const char** error = nullptr);
void* GetLibrarySymbol(void* library, const char* symbol);
void FreeLibrary(void* library);

}  // namespace os
