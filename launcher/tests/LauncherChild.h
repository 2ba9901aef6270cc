// Runs the crash child program (launcher_crash_child, built beside the
// tests) from a copy in the test's own folder, so that its exception
// report, named after the program, lands there too.
#pragma once

#include "platform/debug/tests/CrashChild.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace launchertest {

inline std::string Read(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

inline void Write(const std::string& path, const std::string& text)
{
	std::ofstream(path, std::ios::binary) << text;
}

// Matches a whole text against a pattern where '#' stands for one or more
// hex digits, '%' for one or more decimal digits and '*' for any run of
// characters; everything else stands for itself.
inline bool Matches(const char* text, const char* pattern)
{
	switch (*pattern) {
	case 0:
		return *text == 0;
	case '*':
		for (const char* t = text;; ++t) {
			if (Matches(t, pattern + 1))
				return true;
			if (!*t)
				return false;
		}
	case '#':
	case '%': {
		const bool hex = *pattern == '#';
		const char* t = text;
		while (hex ? isxdigit(static_cast<unsigned char>(*t)) : isdigit(static_cast<unsigned char>(*t)))
			++t;
		for (; t > text; --t)
			if (Matches(t, pattern + 1))
				return true;
		return false;
	}
	default:
		return *text == *pattern && Matches(text + 1, pattern + 1);
	}
}

inline bool Matches(const std::string& text, const std::string& pattern)
{
	return Matches(text.c_str(), pattern.c_str());
}

inline bool Contains(const std::string& text, const std::string& pattern)
{
	return Matches(text, "*" + pattern + "*");
}

inline int RunLauncherChild(const std::string& scenario, const std::string& folder)
{
	char self[4096];
	const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	if (n <= 0)
		return -1;
	self[n] = 0;
	const std::string program = std::string(self).substr(0, std::string(self).rfind('/')) + "/launcher_crash_child";
	const std::string copy = folder + "/launcher_crash_child";
	Write(copy, Read(program));
	if (chmod(copy.c_str(), 0755) != 0)
		return -1;
	return crashtest::RunChild(scenario, folder, copy);
}

}  // namespace launchertest
