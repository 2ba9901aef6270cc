/*
 * Reads and writes registry values through CIniFile, loading the key's Registry.ini afresh on
 * every call. Strings and numbers share one section and are told apart only by ParseDword: a text
 * that parses as a dword is refused as a string both on read and on write.
 */
#include "platform/os/Registry.h"

#include "platform/os/HexDigit.h"
#include "platform/os/Ini.h"
#include "platform/os/Os.h"

#include <cstring>
#include <sys/stat.h>

namespace os {

namespace {

constexpr const char kDwordPrefix[] = "dword:";
constexpr size_t kDwordPrefixChars = sizeof kDwordPrefix - 1;
constexpr size_t kMaxDwordDigits = 8;

// The text of a value, or null when it is missing.
const std::string* Find(const CIniFile& file, const char* value)
{
	return value && *value ? file.Find(kRegistrySection, value) : nullptr;
}

bool Load(const char* key, CIniFile& file)
{
	if (!key || !*key)
		return false;
	return file.Load(RegistryFile(key).c_str());
}

// "dword:" and 1 to 8 hexadecimal digits, nothing else.
bool ParseDword(const std::string& text, uint32_t& out)
{
	// The size bounds admit the prefix plus 1 to 8 digits, and the prefix matches in any case, so
	// "dword:" alone or a ninth digit fails here.
	if (text.size() <= kDwordPrefixChars || text.size() > kDwordPrefixChars + kMaxDwordDigits ||
	    StrNICmp(text.c_str(), kDwordPrefix, kDwordPrefixChars) != 0)
		return false;
	uint32_t value = 0;
	for (size_t i = kDwordPrefixChars; i < text.size(); ++i) {
		const int digit = HexDigit(text[i]);
		if (digit < 0)
			return false;
		// Four bits per digit, so eight digits fill 32 bits exactly without overflow.
		value = (value << 4) | static_cast<uint32_t>(digit);
	}
	out = value;
	return true;
}

}  // namespace

std::string RegistryFile(const char* key)
{
	return UserConfigFolder(key) + "/" + kRegistryFileName;
}

bool RegQueryString(const char* key, const char* value, char* out, size_t size)
{
	CIniFile file;
	if (!out || size == 0 || !Load(key, file))
		return false;
	const std::string* text = Find(file, value);
	uint32_t number;
	// The terminator needs a byte too: size 5 holds "abcd" but not "abcde".
	if (!text || ParseDword(*text, number) || text->size() + 1 > size)
		return false;
	memcpy(out, text->c_str(), text->size() + 1);
	return true;
}

bool RegQueryDword(const char* key, const char* value, uint32_t& out)
{
	CIniFile file;
	if (!Load(key, file))
		return false;
	const std::string* text = Find(file, value);
	return text && ParseDword(*text, out);
}

bool RegSetString(const char* key, const char* value, const char* text)
{
	if (!key || !*key || !value || !*value || !text)
		return false;
	struct stat st{};
	// The key's folder must already exist; nothing is created here.
	if (stat(UserConfigFolder(key).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
		return false;
	uint32_t number;
	if (ParseDword(text, number))
		return false;
	return WritePrivateProfileString(kRegistrySection, value, text, RegistryFile(key).c_str());
}

}  // namespace os
