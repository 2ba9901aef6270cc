// The dedicated server program with the shipped scripts: it runs the
// bootstrap's Init(1) and the main script's Init in the interpreter, and
// closes cleanly on SIGINT.
#include "platform/os/Os.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads the whole file into a string; a file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& path)
{
	std::ifstream in(path);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

TEST(ServerRun, RunsTheShippedScriptsAndClosesCleanly)
{
	// The build folder is taken to be three levels above the test executable; its bin folder must
	// hold the server program and the python scripts.
	const fs::path build = fs::path(os::ExecutablePath()).parent_path().parent_path().parent_path();
	// The scratch folder is named by process id and cleared first, so leftovers of an earlier run
	// do not interfere.
	const fs::path base = fs::temp_directory_path() / ("script_server_" + std::to_string(getpid()));
	fs::remove_all(base);
	const fs::path root = base / "install";
	fs::create_directories(root / "bin");
	fs::copy_file(build / "bin" / "KorvathQuarrowServer", root / "bin" / "KorvathQuarrowServer");
	fs::copy(build / "bin" / "python", root / "bin" / "python");

	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		// In the child, the config home points into the scratch folder and both output streams go
		// to /dev/null before the server replaces the process.
		setenv("XDG_CONFIG_HOME", (base / "xdg").c_str(), 1);
		const int null = open("/dev/null", O_WRONLY);
		dup2(null, STDERR_FILENO);
		dup2(null, STDOUT_FILENO);
		const std::string program = (root / "bin" / "KorvathQuarrowServer").string();
		execl(program.c_str(), program.c_str(), "-user:server", "-nulldevice", "-ignoreregistrypath",
		      static_cast<char*>(nullptr));
		// Reached only when execl fails; _exit leaves the parent's test state and atexit handlers
		// alone.
		_exit(127);
	}
	// Wait for the main script's Init in the log, then interrupt.
	fs::path log;
	std::string text;
	// Polls at most 500 times at 20 ms, about 10 seconds, first for a debug-server-* log in the
	// install root and then for the main script's Init line.
	for (int i = 0; i < 500 && text.find("python: Server: Init(") == std::string::npos; ++i) {
		usleep(20000);
		if (log.empty() && fs::exists(root))
			for (const auto& entry : fs::directory_iterator(root))
				if (entry.path().filename().string().rfind("debug-server-", 0) == 0)
					log = entry.path();
		if (!log.empty())
			text = ReadText(log);
	}
	// The interrupt is sent even if the line never appeared, and the checks below then report what
	// was logged.
	kill(child, SIGINT);
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	ASSERT_FALSE(log.empty());
	text = ReadText(log);
	size_t at = 0;
	// The lines must appear in this order, because each search starts where the previous one
	// matched.
	for (const char* line : {"python: Bootstrap: Init(1), 2 scripts in the group Scripts", "python: Server: Init('')",
	                         "quit signal received: closing", "python: Server: ShutDown()",
	                         "freeing python extensions for 0 runtime libs", "python: Bootstrap: Free()",
	                         "scriptsystem destructor", "all done"}) {
		const size_t found = text.find(line, at);
		EXPECT_NE(found, std::string::npos) << line << "\n" << text;
		if (found != std::string::npos)
			at = found;
	}
	// The log must hold no [BCHECK] line for the whole run.
	EXPECT_EQ(text.find("[BCHECK]"), std::string::npos) << text;
	fs::remove_all(base);
}

}  // namespace
