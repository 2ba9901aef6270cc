// Runs the crash child program (launcher_crash_child, built beside the
// tests) from a copy in the test's own folder, so that its exception
// report, named after the program, lands there too.
#pragma once

#include "platform/debug/tests/CrashChild.h"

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
