// Registry values of the current user, kept in a per-user INI file.
//
// A key such as "Software\\Brell\\Framework" is the folder
// os::UserConfigFolder(key) (under $XDG_CONFIG_HOME or ~/.config); its values
// are the section [Values] of the file "Registry.ini" in that folder:
//
//   [Values]
//   Directory=/opt/korvath
//   fullscreen=dword:00000000
//
// A value written as "dword:" and 1 to 8 hexadecimal digits (the form regedit
// exports) is a 32-bit number; every other value is a string. Value names
// compare without regard to case. A value read as the other type fails as a
// missing one does, so a number stored as text ("fullscreen=0") is not a
// number. The file is read on every query: the values are read a few times
// at start-up only. A broken file is reported through the INI problem
// handler (Ini.h) and reads as far as it is sound. A write replaces the file
// in one rename and goes only into a key whose folder exists: a key is never
// created here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

constexpr const char* kRegistryFileName = "Registry.ini";
constexpr const char* kRegistrySection = "Values";

// The file that holds a key's values.
std::string RegistryFile(const char* key);

// Copies a string value with its terminator into out. False, with out
// unchanged, when the file, the value or a string of that name is missing or
// when the string does not fit in size bytes (a cut path would be wrong).
bool RegQueryString(const char* key, const char* value, char* out, size_t size);
// False, with out unchanged, when no number of that name exists.
bool RegQueryDword(const char* key, const char* value, uint32_t& out);
// Stores a string value. False when the key's folder does not exist, or when
// the name or the text cannot be stored as a string (a line break, a text
// that would read back as a number) or the file cannot be written.
bool RegSetString(const char* key, const char* value, const char* text);

}  // namespace os
