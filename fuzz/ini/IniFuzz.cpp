// Parses the input as an INI file and reads every section and key name it
// appears to hold, through every reader; then writes the input to a file,
// writes one key into it and checks that the key reads back as written while
// every other key keeps its value, and that refused writes leave the file
// byte for byte as it was.
#include "platform/os/Ini.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

void Quiet(const char*, int, const char*) {}

// The file the write path works on, in a folder of its own.
struct STempFile
{
	// In memory where the system offers it, as the writer flushes every file.
	STempFile()
	{
		char shm[] = "/dev/shm/ini_fuzz_XXXXXX";
		char tmp[] = "/tmp/ini_fuzz_XXXXXX";
		if (mkdtemp(shm))
			dir = shm;
		else if (mkdtemp(tmp))
			dir = tmp;
		path = dir + "/fuzz.ini";
	}
	~STempFile()
	{
		remove(path.c_str());
		rmdir(dir.c_str());
	}
	std::string dir = "/tmp";
	std::string path;
};

const std::string& TempPath()
{
	static const STempFile file;
	return file.path;
}

// Names tried per input: every read pairs each section with each key.
constexpr size_t kMaxNames = 24;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1A; }

std::string Trim(std::string_view s)
{
	while (!s.empty() && Blank(s.front()))
		s.remove_prefix(1);
	while (!s.empty() && Blank(s.back()))
		s.remove_suffix(1);
	return std::string(s);
}

std::string Unquote(const std::string& s)
{
	if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
		return s.substr(1, s.size() - 2);
	return s;
}

bool SameNoCase(const std::string& a, const std::string& b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); ++i) {
		char x = a[i], y = b[i];
		if (x >= 'A' && x <= 'Z')
			x = static_cast<char>(x - 'A' + 'a');
		if (y >= 'A' && y <= 'Z')
			y = static_cast<char>(y - 'A' + 'a');
		if (x != y)
			return false;
	}
	return true;
}

// Names the text seems to use: what stands between '[' and ']', and before
// '=' on each line. Reads do not depend on these guesses being right.
void Candidates(const std::string& text, std::vector<std::string>& sections, std::vector<std::string>& keys,
                std::vector<std::string>& values)
{
	size_t pos = 0;
	while (pos <= text.size() && (sections.size() < kMaxNames || keys.size() < kMaxNames)) {
		size_t end = text.find_first_of("\r\n", pos);
		if (end == std::string::npos)
			end = text.size();
		const std::string line = Trim(std::string_view(text).substr(pos, end - pos));
		if (!line.empty() && line[0] == '[' && sections.size() < kMaxNames) {
			const size_t close = line.rfind(']');
			sections.push_back(Trim(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos
			                                                                                      : close - 1)));
		} else if (const size_t eq = line.find('='); eq != std::string::npos && keys.size() < kMaxNames) {
			keys.push_back(Trim(std::string_view(line).substr(0, eq)));
			values.push_back(line.substr(eq + 1));
		}
		pos = end + 1;
	}
	sections.push_back("Fresh");
	keys.push_back("NewKey");
	values.push_back("  \"quoted value\"  ");
	values.push_back("");
	values.push_back("0x7fffffff");
}

void ReadAll(const os::CIniFile& ini, const std::vector<std::string>& sections, const std::vector<std::string>& keys)
{
	char small[2], medium[17], large[300];
	for (const std::string& s : sections) {
		ini.HasSection(s.c_str());
		for (const std::string& k : keys) {
			if (const std::string* v = ini.Find(s.c_str(), k.c_str()))
				os::ProfileTextToInt(v->c_str());
			ini.GetString(s.c_str(), k.c_str(), "default  ", small, sizeof small);
			ini.GetString(s.c_str(), k.c_str(), nullptr, medium, sizeof medium);
			ini.GetString(s.c_str(), k.c_str(), "", large, sizeof large);
			ini.GetString(s.c_str(), k.c_str(), "", large, 0);
			ini.GetInt(s.c_str(), k.c_str(), -5);
		}
	}
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
	FILE* f = fopen(path.c_str(), "wb");
	if (!f)
		return false;
	const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
	return fclose(f) == 0 && ok;
}

std::string ReadFile(const std::string& path)
{
	std::string out;
	if (FILE* f = fopen(path.c_str(), "rb")) {
		char buffer[4096];
		size_t n;
		while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
			out.append(buffer, n);
		fclose(f);
	}
	return out;
}

uint32_t Hash(const uint8_t* data, size_t size)
{
	uint32_t h = 2166136261u;
	for (size_t i = 0; i < size; ++i)
		h = (h ^ data[i]) * 16777619u;
	return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static const bool quiet = (os::SetIniProblemHandler(&Quiet), true);
	(void)quiet;
	const std::string text(reinterpret_cast<const char*>(data), size);

	std::vector<std::string> sections, keys, values;
	Candidates(text, sections, keys, values);
	os::CIniFile before;
	before.Parse(text, "fuzz.ini");
	ReadAll(before, sections, keys);

	// The write path works on the input as a file on disk.
	const std::string& path = TempPath();
	if (!WriteFile(path, text))
		return 0;
	const uint32_t h = Hash(data, size);
	const std::string& section = sections[h % sections.size()];
	const std::string& key = keys[(h >> 8) % keys.size()];
	const std::string& value = values[(h >> 16) % values.size()];

	// Refused names never touch the file.
	for (const char* badKey : {"", " padded", "a=b", "[x", ";x", "two\nlines"}) {
		if (os::WritePrivateProfileString(section.c_str(), badKey, "v", path.c_str()) ||
		    ReadFile(path) != text)
			abort();
	}
	if (os::WritePrivateProfileString("a]b", "k", "v", path.c_str()) || ReadFile(path) != text)
		abort();

	if (!os::WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), path.c_str())) {
		if (ReadFile(path) != text)
			abort();
		return 0;
	}
	os::CIniFile after;
	if (!after.Load(path.c_str()))
		abort();
	const std::string* written = after.Find(section.c_str(), key.c_str());
	if (!written || *written != Unquote(Trim(value)))
		abort();
	for (const std::string& s : sections) {
		for (const std::string& k : keys) {
			if (SameNoCase(s, section) && SameNoCase(k, key))
				continue;
			const std::string* old = before.Find(s.c_str(), k.c_str());
			const std::string* now = after.Find(s.c_str(), k.c_str());
			if ((old == nullptr) != (now == nullptr) || (old && *old != *now))
				abort();
		}
	}
	return 0;
}
