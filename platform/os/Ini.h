// Private-profile INI files: the one reader and writer of INI files in the
// engine, with the semantics the configuration chain was written against.
//
// Reading:
// - a file is a list of sections "[name]", each followed by "key=value"
//   lines; lines starting with ';' are comments, blank lines are skipped;
// - section and key names compare without regard to case; the first section
//   of a name and the first key of a name in it are the ones read;
// - names and values are trimmed of white space, and a value enclosed in a
//   matching pair of quotes (' or ") loses them;
// - a string read into a buffer of n characters keeps at most n - 1 of them
//   and is always terminated; a missing file, section or key gives the
//   default (without its trailing blanks);
// - an integer is read from the leading characters of the value: an
//   optional sign, an optional base prefix (0x, 0o, 0b) and digits, wrapping
//   modulo 2^32; a value without digits reads as 0, an empty one as the default.
//
// Bad input never stops a read: a line that is neither a section, a key nor a
// comment, a section header without ']', a key outside any section, a file
// with zero bytes or one larger than kIniMaxFileBytes are reported to the
// problem handler and skipped (keys below a broken header are skipped up to
// the next good header). Reports never quote the line's text, which may hold
// a password.
//
// Writing a key rewrites only that key's line (or adds the key to its
// section, or the section to the file) and keeps every other byte of the
// file; the new file replaces the old one in one rename.
//
// Files are named by engine paths (os::ToPosixPath). Every function may be
// called from any thread; a CIniFile belongs to its caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace os {

constexpr size_t kIniMaxFileBytes = 4u << 20;  // larger files are not read

// Told of each problem found in a file: the engine path, the line number
// (0 for the file as a whole) and what is wrong.
using IniProblemHandler = void (*)(const char* file, int line, const char* problem);
// Installs a handler (null restores the default, which writes to the
// debugger output) and returns the one installed before.
IniProblemHandler SetIniProblemHandler(IniProblemHandler handler);

// One INI file read into memory, for many reads of the same file.
class CIniFile
{
public:
	// Reads the file. False when it does not exist or cannot be read; the
	// file then has no sections, so every read gives its default.
	bool Load(const char* enginePath);
	// Parses text as the contents of a file named name (for reports).
	void Parse(const std::string& text, const char* name);

	// The engine path the contents came from.
	const std::string& Name() const { return m_Name; }
	bool HasSection(const char* section) const;
	// The trimmed, unquoted value; null when the section or key is missing.
	const std::string* Find(const char* section, const char* key) const;

	// As GetPrivateProfileString and GetPrivateProfileInt below.
	uint32_t GetString(const char* section, const char* key, const char* defaultValue, char* buffer,
	                   uint32_t size) const;
	int GetInt(const char* section, const char* key, int defaultValue) const;

private:
	struct SKey
	{
		std::string Name;
		std::string Value;
	};
	// Names are looked up lower-cased; the first of a name is the one kept.
	struct SSection
	{
		std::string Name;
		std::vector<SKey> Keys;
		std::unordered_map<std::string, size_t> Index;
	};
	const SSection* FindSection(const char* section) const;

	std::string m_Name;
	std::vector<SSection> m_Sections;
	std::unordered_map<std::string, size_t> m_SectionIndex;
};

// Reads key of section into buffer (at most size - 1 characters, always
// terminated when size > 0); returns the number of characters stored.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                 uint32_t size, const char* file);
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file);
// Sets key of section to value, creating the file and the section when
// needed. Refuses (false) names or values with line breaks, a key that is
// empty, holds '=' or starts with '[' or ';', a section with ']', a file
// that cannot be read, is not writable or is too large.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

// The integer reading of a value: leading white space, one sign, a base
// prefix, then digits up to the first character that is not one. digits
// (when given) tells whether any digit was found.
int ProfileTextToInt(const char* text, bool* digits = nullptr);

}  // namespace os
