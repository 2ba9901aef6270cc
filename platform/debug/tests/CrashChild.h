// Runs a crash scenario in a child process: this test program started
// again with KQ_CRASH_CHILD naming the scenario and the gtest filter set to
// the one test that plays it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace crashtest {

constexpr const char* kScenarioVariable = "KQ_CRASH_CHILD";
constexpr const char* kFolderVariable = "KQ_CRASH_DIR";

// The scenario this process plays, or null in a normal test run.
inline const char* Scenario()
{
	const char* s = getenv(kScenarioVariable);
	return s && *s ? s : nullptr;
}

inline std::string Folder()
{
	const char* s = getenv(kFolderVariable);
	return s ? s : ".";
}

// A crashing child leaves no core file behind.
inline void NoCoreFile()
{
	struct rlimit none = {0, 0};
	setrlimit(RLIMIT_CORE, &none);
}

// Starts program (this program by default) as the child of a scenario
// and returns its wait status, or -1 when it could not be started.
inline int RunChild(const std::string& scenario, const std::string& folder, const std::string& program = "",
                    const std::string& filter = "CrashChild.Scenario")
{
	std::string self = program;
	if (self.empty()) {
		char path[4096];
		const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
		if (n <= 0)
			return -1;
		path[n] = 0;
		self = path;
	}
	std::vector<std::string> env;
	std::string asan = "ASAN_OPTIONS=";
	for (char** e = environ; *e; ++e) {
		const std::string entry = *e;
		if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
			asan = entry + ":";
		else if (entry.rfind(kScenarioVariable, 0) != 0 && entry.rfind(kFolderVariable, 0) != 0)
			env.push_back(entry);
	}
	// The sanitizer leaves the crash signals to the program, and gives its
	// threads none of its small alternate stacks: reading the debug
	// information needs more room than they have.
	asan += "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:use_sigaltstack=0:"
	        "detect_leaks=0";
	env.push_back(asan);
	env.push_back(std::string(kScenarioVariable) + "=" + scenario);
	env.push_back(std::string(kFolderVariable) + "=" + folder);
	std::vector<char*> envp;
	for (auto& e : env)
		envp.push_back(e.data());
	envp.push_back(nullptr);
	std::string filterArg = "--gtest_filter=" + filter;
	char* argv[] = {self.data(), filterArg.data(), nullptr};
	pid_t pid = 0;
	if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
		return -1;
	int status = 0;
	if (waitpid(pid, &status, 0) != pid)
		return -1;
	return status;
}

// A fresh folder for one test's files.
inline std::string MakeFolder(const std::string& name)
{
	std::string base = testing::TempDir();
	if (base.empty() || base.back() != '/')
		base += '/';
	std::string folder = base + "kq_crash_" + name + "_" + std::to_string(getpid()) + "_XXXXXX";
	if (!mkdtemp(folder.data()))
		return std::string();
	return folder;
}

}  // namespace crashtest
