#include "launcher/Launcher.h"
#include "platform/os/Os.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::set<std::string> g_Taken;
bool Taken(const std::string& path) { return g_Taken.count(path) != 0; }

std::string ReadText(const fs::path& path)
{
	std::ifstream in(path);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

}  // namespace

TEST(Launcher, CommandLineWordsAndTheHeartbeat)
{
	struct { const char* line; bool heartbeat; const char* serverLine; } rows[] = {
		{"-user:server -serveralivefile", true, "-user:server -nulldevice "},
		{"-serveralivefile", false, "-user:server -nulldevice "},  // alone it writes nothing
		{"-USER:SERVER -ServerAliveFile -LANONLY", true, "-user:server -nulldevice -lanonly "},
		{"-mods:x -ignoreRegistryPath", false, "-user:server -nulldevice -ignoreregistrypath "},
		{"x-user:serverx -lanonly -ignoreregistrypath -serveralivefile", true,
		 "-user:server -nulldevice -ignoreregistrypath -lanonly "},  // matched anywhere
	};
	for (const auto& r : rows) {
		const std::string lowered = launcher::Lowered(r.line);
		EXPECT_EQ(launcher::WantsHeartbeat(lowered), r.heartbeat) << r.line;
		EXPECT_EQ(launcher::ServerEngineCommandLine(lowered), r.serverLine) << r.line;
	}
	EXPECT_EQ(launcher::HeartbeatPath("/x/a/b/bin/prog"), "/x/a/ServerAlive.txt");
	EXPECT_EQ(launcher::HeartbeatPath("X:\\a\\b\\bin\\prog.exe"), "X:\\a/ServerAlive.txt");

	char arg0[] = "prog", arg1[] = "-user:server", arg2[] = "two words";
	char* argv[] = {arg0, arg1, arg2};
	EXPECT_EQ(launcher::JoinCommandLine(3, argv), "-user:server \"two words\"");
}

TEST(Launcher, CrashLogNames)
{
	g_Taken.clear();
	EXPECT_EQ(launcher::CrashLogName("/srv/Games/Game/Bin", "host", &Taken),
	          "/srv/games/LastError_build_33671_host_000.txt");
	for (int i = 0; i < 3; ++i)
		g_Taken.insert("/srv/games/LastError_build_33671_host_00" + std::to_string(i) + ".txt");
	EXPECT_EQ(launcher::CrashLogName("/srv/Games/Game/Bin", "host", &Taken),
	          "/srv/games/LastError_build_33671_host_003.txt");
	for (int i = 3; i <= 10; ++i) {
		char name[80];
		snprintf(name, sizeof name, "/srv/games/LastError_build_33671_host_%03d.txt", i);
		g_Taken.insert(name);
	}
	EXPECT_EQ(launcher::CrashLogName("/srv/Games/Game/Bin", "host", &Taken),
	          "/srv/games/LastError_build_33671_host_010.txt");  // all taken: the last is reused
	EXPECT_EQ(launcher::CrashLogName("/home/me", "host", &Taken), "/home/me/../LastError.txt");

	// The heartbeat time is UTC.
	EXPECT_EQ(launcher::HeartbeatText(86400 * 365 + 3661), "running\nDate:01.01.1971\nTime:01:01:01\n");
}

// The server program in an install layout of its own, with the shipped
// scripts: it writes the heartbeat, runs the bootstrap's and the main
// script's Init in the interpreter, runs frames and closes in order on SIGINT
// with status 0.
TEST(Launcher, ServerRunsUntilInterruptedAndClosesInOrder)
{
	const fs::path base = fs::temp_directory_path() / ("launcher_run_" + std::to_string(getpid()));
	fs::remove_all(base);
	const fs::path bin = base / "a" / "b" / "bin";
	fs::create_directories(bin);
	const fs::path program = bin / "KorvathQuarrowServer";
	const fs::path built = fs::path(os::ExecutablePath()).parent_path().parent_path().parent_path() / "bin";
	fs::copy_file(built / "KorvathQuarrowServer", program);
	fs::copy(built / "python", bin / "python");

	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		setenv("XDG_CONFIG_HOME", (base / "xdg").c_str(), 1);
		const int null = open("/dev/null", O_WRONLY);
		dup2(null, STDERR_FILENO);
		execl(program.c_str(), program.c_str(), "-user:server", "-serveralivefile", "-ignoreregistrypath",
		      static_cast<char*>(nullptr));
		_exit(127);
	}
	const fs::path heartbeat = base / "a" / "ServerAlive.txt";
	for (int i = 0; i < 200 && !fs::exists(heartbeat); ++i)
		usleep(20000);
	EXPECT_EQ(ReadText(heartbeat), "starting\n");
	// Let it run frames, then interrupt it as Ctrl+C does.
	fs::path log;
	for (int i = 0; i < 200 && log.empty(); ++i) {
		for (const auto& entry : fs::directory_iterator(base / "a" / "b"))
			if (entry.path().filename().string().rfind("debug-server-", 0) == 0)
				log = entry.path();
		usleep(20000);
	}
	usleep(300000);
	kill(child, SIGINT);
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	ASSERT_FALSE(log.empty());
	const std::string text = ReadText(log);
	size_t at = 0;
	for (const char* line : {"python: Bootstrap: Init(1), 2 scripts in the group Scripts", "starting game time at 0",
	                         "python: Server: Init('')", "quit signal received: closing", "python: Server: ShutDown()",
	                         "releasing subsystems", "python: Bootstrap: Free()", "all done", "*** LOGFILE STOP"}) {
		const size_t found = text.find(line, at);
		EXPECT_NE(found, std::string::npos) << line;
		at = found == std::string::npos ? at : found;
	}
	EXPECT_EQ(text.find("[BCHECK]"), std::string::npos) << text;
	fs::remove_all(base);
}
