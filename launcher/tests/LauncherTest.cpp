#include "launcher/Launcher.h"
#include "net/service/tests/LiveServer.h"
#include "platform/os/Os.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// The build's bin/ folder, beside the tests' bin/.
fs::path BuiltBin()
{
	return fs::path(os::ExecutablePath()).parent_path().parent_path().parent_path() / "bin";
}

// The build's layout in a folder of its own, install root root: the programs,
// the scripts, the configuration folder as the build lays it out (without
// the record of an earlier first start), the content pack and the pictures
// of the folder Art when the build has them.
void MakeLayout(const fs::path& root)
{
	const fs::path built = BuiltBin();
	const fs::path bin = root / "bin";
	fs::create_directories(bin);
	for (const char* program : {"KorvathQuarrow", "KorvathQuarrowServer"})
		fs::copy_file(built / program, bin / program);
	fs::copy(built / "python", bin / "python");
	fs::copy(built / "Config", bin / "Config", fs::copy_options::recursive);
	fs::remove(bin / "Config" / "LanchedFirstTime.ini");
	fs::copy_file(built.parent_path() / "korvath1.pak", root / "korvath1.pak");
	if (fs::exists(built.parent_path() / "Art"))
		fs::copy(built.parent_path() / "Art", root / "Art", fs::copy_options::recursive);
}

// The server of a layout asks the system for its game port ("port=0"), so
// that it runs beside any other server.
void WriteFreePorts(const fs::path& root)
{
	std::ofstream(root / "bin" / "Config" / "Server.ini") << "[server]\nport=0\n";
}

// Whether a line begins with the log's time stamp, "dd.dd.dddd dd:dd:dd.ddd ".
bool Stamped(const std::string& line)
{
	static const char kPattern[] = "00.00.0000 00:00:00.000 ";
	if (line.size() < sizeof kPattern - 1)
		return false;
	for (size_t i = 0; i + 1 < sizeof kPattern; ++i)
		if (kPattern[i] == '0' ? !isdigit(static_cast<unsigned char>(line[i])) : line[i] != kPattern[i])
			return false;
	return true;
}

// Every line on the terminal is a log line with its time stamp, and none
// warns or reports an error.
void ExpectQuietLog(const std::string& text, const std::string& what)
{
	std::istringstream lines(text);
	for (std::string line; std::getline(lines, line);) {
		EXPECT_TRUE(Stamped(line)) << what << ": " << line;
		for (const char* alarm : {" [WARN] ", " [ERROR] ", "[BCHECK]"})
			EXPECT_EQ(line.find(alarm), std::string::npos) << what << ": " << line;
	}
}

struct SStart
{
	int status = -1;
	std::string out, err;  // standard output and standard error
};

// Starts a program of the layout as a user does, waits until its start-up
// has ended (the processor probe is its last line) or until the log shows
// the text given, then stops it as Ctrl+C does.
SStart StartAndStop(const fs::path& root, const char* program, const std::vector<std::string>& words,
                    const char* until = "CPU FREQUENCY approx.")
{
	const fs::path out = root / "stdout.txt", err = root / "stderr.txt";
	// Made before the start, so that the wait below reads nothing of an earlier one.
	std::ofstream(out).close();
	std::ofstream(err).close();
	const pid_t child = fork();
	if (child < 0)
		return {};
	if (child == 0) {
		setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
		// The client's window on SDL's offscreen display, drawn by llvmpipe.
		setenv("SDL_VIDEODRIVER", "offscreen", 1);
		setenv("LP_NUM_THREADS", "2", 0);
		// A sanitizer build's leak check would list the suppressions it used
		// on standard error: no line of the program's.
		const char* lsan = getenv("LSAN_OPTIONS");
		const std::string options = std::string(lsan && *lsan ? lsan : "") + (lsan && *lsan ? ":" : "");
		setenv("LSAN_OPTIONS", (options + "print_suppressions=0").c_str(), 1);
		dup2(open(out.c_str(), O_WRONLY | O_TRUNC), STDOUT_FILENO);
		dup2(open(err.c_str(), O_WRONLY | O_TRUNC), STDERR_FILENO);
		const std::string path = (root / "bin" / program).string();
		std::vector<char*> argv{const_cast<char*>(path.c_str())};
		for (const std::string& word : words)
			argv.push_back(const_cast<char*>(word.c_str()));
		argv.push_back(nullptr);
		execv(path.c_str(), argv.data());
		_exit(127);
	}
	// A loaded machine may take long to start; a start that fails ends early.
	int status = 0;
	bool ended = false;
	for (int i = 0; i < 3000 && ReadText(err).find(until) == std::string::npos; ++i) {
		if (waitpid(child, &status, WNOHANG) == child) {
			ended = true;
			break;
		}
		usleep(50000);
	}
	if (!ended) {
		kill(child, SIGINT);
		waitpid(child, &status, 0);
	}
	SStart start;
	start.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	start.out = ReadText(out);
	start.err = ReadText(err);
	return start;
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

// The server program in the build's layout, with the shipped scripts and the
// content pack: it writes the heartbeat, runs the bootstrap's and the main
// script's Init in the interpreter, runs frames and closes in order on SIGINT
// with status 0.
TEST(Launcher, ServerRunsUntilInterruptedAndClosesInOrder)
{
	const fs::path base = fs::temp_directory_path() / ("launcher_run_" + std::to_string(getpid()));
	fs::remove_all(base);
	MakeLayout(base / "a" / "b");
	WriteFreePorts(base / "a" / "b");
	const fs::path program = base / "a" / "b" / "bin" / "KorvathQuarrowServer";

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
	// Interrupt only once the rules have made the game state, however slow
	// the start on a loaded machine; then let it run a few frames.
	for (int i = 0; i < 1000 && !log.empty() && ReadText(log).find("python: Rules: game state for map") == std::string::npos;
	     ++i)
		usleep(20000);
	usleep(300000);
	kill(child, SIGINT);
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	ASSERT_FALSE(log.empty());
	const std::string text = ReadText(log);
	size_t at = 0;
	// The scripts of bin/python and the content's rules; the rules make the
	// game state from the configuration.
	for (const char* line : {"python: Bootstrap: Init(1), 4 scripts in the group Scripts", "starting game time at 0",
	                         "python: Server: Init('')", "python: Rules: game state for map", "quit signal received: closing",
	                         "python: Server: ShutDown()",
	                         "releasing subsystems", "python: Bootstrap: Free()", "all done", "*** LOGFILE STOP"}) {
		const size_t found = text.find(line, at);
		EXPECT_NE(found, std::string::npos) << line;
		at = found == std::string::npos ? at : found;
	}
	EXPECT_EQ(text.find("[BCHECK]"), std::string::npos) << text;
	fs::remove_all(base);
}

// A user's first and second start of each program in the build's layout:
// the start-up logs nothing alarming, every line on the terminal is a log
// line with its time stamp, and the client's first start takes its options
// from a first-run profile, once.
TEST(Launcher, FirstAndSecondStartOfEachProgramLogNoWarning)
{
	const fs::path base = fs::temp_directory_path() / ("launcher_starts_" + std::to_string(getpid()));
	fs::remove_all(base);
	MakeLayout(base);
	WriteFreePorts(base);
	const fs::path config = base / "bin" / "Config";
	const struct { const char* program; std::vector<std::string> words; const char* script; } programs[] = {
		{"KorvathQuarrowServer", {"-user:server", "-nulldevice"}, "python: Server: Init('')"},
		{"KorvathQuarrow", {}, "python: Client: Init('')"},
	};
	for (const auto& p : programs) {
		for (int start = 1; start <= 2; ++start) {
			const std::string what = std::string(p.program) + ", start " + std::to_string(start);
			const SStart run = StartAndStop(base, p.program, p.words);
			EXPECT_EQ(run.status, 0) << what << "\n" << run.err;
			EXPECT_EQ(run.out, "") << what;
			EXPECT_NE(run.err.find(p.script), std::string::npos) << what << "\n" << run.err;
			EXPECT_NE(run.err.find("all done"), std::string::npos) << what << "\n" << run.err;
			ExpectQuietLog(run.err, what);
			const bool firstRun = run.err.find("CFrameworkConfig: first run: options from profile 'Highest'") !=
			                      std::string::npos;
			const bool client = std::string(p.program) == "KorvathQuarrow";
			EXPECT_EQ(firstRun, client && start == 1) << what;
		}
	}
	EXPECT_EQ(ReadText(config / "LanchedFirstTime.ini"), "[Default]\nAutoConfig=0\n");
	EXPECT_EQ(ReadText(config / "options.ini"), ReadText(config / "AutoConfig" / "Highest.ini"));
	fs::remove_all(base);
}

// The client's sample scene on the offscreen display, drawn by llvmpipe:
// every placed hut gets the animator of the content's "FA_hut" with its
// door animation, and the shadow map that the first-run profile's options
// ask for opens with the first frames; nothing alarming is logged.
TEST(Launcher, TheSampleSceneAnimatesItsDoorsAndOpensTheShadowMap)
{
	const fs::path base = fs::temp_directory_path() / ("launcher_scene_" + std::to_string(getpid()));
	fs::remove_all(base);
	MakeLayout(base);
	const SStart run = StartAndStop(base, "KorvathQuarrow", {}, "CShadowMap::CreateMaterials() Done.");
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_NE(run.err.find("options from profile 'Highest'"), std::string::npos) << run.err;
	size_t animators = 0;
	for (size_t at = run.err.find("CFrameAnimator('FA_hut')::AddFrameAnimation(door)"); at != std::string::npos;
	     at = run.err.find("CFrameAnimator('FA_hut')::AddFrameAnimation(door)", at + 1))
		++animators;
	EXPECT_EQ(animators, 4u) << run.err;  // one for each hut of the scene
	EXPECT_NE(run.err.find("CShadowMap::CreateMaterials() Done."), std::string::npos) << run.err;
	EXPECT_EQ(run.err.find("ERROR Frame"), std::string::npos) << run.err;
	ExpectQuietLog(run.err, "client with the sample scene");
	fs::remove_all(base);
}

// The client on the offscreen display with a user's main script that plays
// the keyboard itself: it starts as the sample script does (the content's
// controller list and a controller for each name), gives the window the
// focus that the offscreen display never gives, and pushes key events into
// the client's own SDL queue, which reach the input service as a player's
// keys do. W, read through the Infantry controller's GetState, counts at
// the main menu, which leaves the keyboard to the game, but not while a
// modal window (the password window) holds it. Escape, which the
// interface hands to the script's OnQuitApp (at most once a game-logic tick
// here), brings the script back while the frames run: there it presses T, the console
// toggle, until the window controller (which ignores a tick's input after it
// is made) hears it and the toggle opens the console's input line.
TEST(Launcher, TheClientListsTheContentsControllersAndReadsScriptedKeys)
{
	const fs::path base = fs::temp_directory_path() / ("launcher_keys_" + std::to_string(getpid()));
	fs::remove_all(base);
	MakeLayout(base);
	std::ofstream(base / "bin" / "python" / "keytest.py") << R"(import ctypes
import sys

import BrellInput
import o2ds
import ZozoZadav

SDL_WINDOWEVENT, SDL_KEYDOWN, SDL_KEYUP = 0x200, 0x300, 0x301
SDL_WINDOWEVENT_FOCUS_GAINED = 12
SDL_SCANCODE_T, SDL_SCANCODE_W, SDL_SCANCODE_ESCAPE = 23, 26, 41
sdl = ctypes.CDLL("libSDL2-2.0.so.0")
sdl.SDL_GL_GetCurrentWindow.restype = ctypes.c_void_p
sdl.SDL_GetWindowID.argtypes = [ctypes.c_void_p]
window = 0
escapes = 0
toggled = False


def Push(kind, detail, scancode=0):
    # SDL_Event: type, time stamp, window id, then the window event's kind
    # or the key's state, then the key's scan code.
    event = (ctypes.c_uint32 * 14)()
    event[0], event[2], event[3], event[4] = kind, window, detail, scancode
    if sdl.SDL_PushEvent(event) != 1:
        sys.stderr.write("KeyTest: SDL_PushEvent failed\n")


def Press(scancode):
    Push(SDL_KEYDOWN, 1, scancode)
    Push(SDL_KEYUP, 0, scancode)


def ReadW(name):
    for kind, state in ((SDL_KEYDOWN, 1), (SDL_KEYUP, 0)):
        Push(kind, state, SDL_SCANCODE_W)
        BrellInput.NextFrame()
        sys.stderr.write("KeyTest: W %s%s: Forward %d\n" % ("down" if state else "up", name,
                                                             ZozoZadav.controllers["Infantry"].GetState(1)))


def Init(text):
    global window
    ZozoZadav.Init(text)
    o2ds.SetToggleCallback(OnToggle)
    window = sdl.SDL_GetWindowID(sdl.SDL_GL_GetCurrentWindow())
    Push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED)
    BrellInput.NextFrame()
    o2ds.Show2DWindow("passworddlg", "true")
    ReadW(" at a modal window")
    o2ds.Show2DWindow("passworddlg", "false")
    ReadW(" at the menu")
    o2ds.Show2DWindow("mainmenu", "false")
    ReadW("")
    Press(SDL_SCANCODE_ESCAPE)


def OnQuitApp():
    global escapes
    escapes += 1
    if toggled:
        return 0
    if escapes < 100:
        Press(SDL_SCANCODE_T)
        Press(SDL_SCANCODE_ESCAPE)
    else:
        sys.stderr.write("KeyTest: done without the toggle\n")
    return 0


def OnToggle(name, activated):
    global toggled
    ZozoZadav.OnToggle(name, activated)
    if activated:
        toggled = True
        sys.stderr.write("KeyTest: toggle %s: console input %s\n"
                         % (name, "open" if o2ds.Is2DWindowVisible(ZozoZadav.CONSOLE_INPUT) else "closed"))
        sys.stderr.write("KeyTest: done\n")


def ShutDown():
    sys.stderr.write("KeyTest: %d escapes\n" % escapes)
    ZozoZadav.ShutDown()
)";
	const SStart run = StartAndStop(base, "KorvathQuarrow", {"-user:keytest"}, "KeyTest: done");
	EXPECT_EQ(run.status, 0) << run.err;
	size_t at = 0;
	for (const char* line : {"python: Client: controllers WindowSystem, Infantry",
	                         "python: KeyTest: W down at a modal window: Forward 0",
	                         "python: KeyTest: W up at a modal window: Forward 0",
	                         "python: KeyTest: W down at the menu: Forward 127", "python: KeyTest: W up at the menu: Forward 0",
	                         "python: KeyTest: W down: Forward 127", "python: KeyTest: W up: Forward 0",
	                         "python: KeyTest: toggle console: console input open", "all done"}) {
		const size_t found = run.err.find(line, at);
		EXPECT_NE(found, std::string::npos) << line << "\n" << run.err;
		at = found == std::string::npos ? at : found;
	}
	ExpectQuietLog(run.err, "client with keytest.py");
	fs::remove_all(base);
}

namespace {

constexpr const char* kAdminPassword = "larch-meadow-41";

// Whether the system refuses a port below 1024 to this user.
bool PrivilegedPortsRefused()
{
	int first = 1024;
	std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> first;
	return geteuid() != 0 && first > 80;
}

}  // namespace

// A server whose game or administration port cannot be opened, or whose
// network setting is no port or no address, logs an ERROR that names it,
// closes in order and exits with its status; its heartbeat and its status
// file say that it did not start. All rows run at once.
TEST(Launcher, AServerWhosePortCannotBeOpenedSaysSoAndFails)
{
	const livetest::CHeldPort heldUdp(SOCK_DGRAM), heldTcp(SOCK_STREAM);
	const std::string udp = std::to_string(heldUdp.Port()), tcp = std::to_string(heldTcp.Port());
	const std::string web = std::to_string(livetest::FreePort(SOCK_STREAM));
	const std::string password = std::string("WWWPassword=") + kAdminPassword;
	struct SRow
	{
		std::string name;
		std::vector<std::string> settings;
		int status;
		std::vector<std::string> logged;  // in this order
	};
	std::vector<SRow> rows = {
	    {"taken game port", {"port=" + udp}, 4,
	     {"[ERROR] game server: cannot open the game port UDP 0.0.0.0:" + udp +
	      ": bind() failed: Address already in use"}},
	    {"taken administration port", {"port=0", "WWWPort=" + tcp, password}, 4,
	     {"game server: listening on UDP 0.0.0.0:", "CWebserver: Could not bind Socket to Port:" + tcp,
	      "[ERROR] webserver: cannot open the administration port TCP 127.0.0.1:" + tcp +
	          ": bind() failed: Address already in use"}},
	    {"game address of no interface here", {"port=0", "ip=192.0.2.1"}, 4,
	     {"[ERROR] game server: cannot open the game port UDP 192.0.2.1:0: bind() failed: Cannot assign requested "
	      "address"}},
	    {"administration address of no interface here", {"port=0", "WWWPort=" + web, password, "WWWBindAddress=192.0.2.1"},
	     4,
	     {"[ERROR] webserver: cannot open the administration port TCP 192.0.2.1:" + web +
	      ": bind() failed: Cannot assign requested address"}},
	    {"game address that is no address", {"port=0", "ip=my.host"}, 5,
	     {"[ERROR] CFrameworkConfig: key 'ip' of [server] in", "is no IPv4 address",
	      "[ERROR] game server: not started: the setting 'ip' is no IPv4 address"}},
	    {"administration address that is no address", {"port=0", "WWWPort=" + web, password, "WWWBindAddress=localhost"},
	     5, {"[ERROR] webserver: not started: the setting 'WWWBindAddress' is no IPv4 address"}},
	};
	for (const char* port : {"-1", "65536", "abc"}) {
		rows.push_back({std::string("game port ") + port, {std::string("port=") + port}, 5,
		                {"[ERROR] CFrameworkConfig: key 'port' of [server] in", "is no port (a whole number from 0 to 65535)",
		                 "[ERROR] game server: not started: the setting 'port' is no port"}});
		rows.push_back({std::string("administration port ") + port, {"port=0", std::string("WWWPort=") + port, password}, 5,
		                {"[ERROR] CFrameworkConfig: key 'WWWPort' of [server] in",
		                 "[ERROR] webserver: not started: the setting 'WWWPort' is no port"}});
	}
	if (PrivilegedPortsRefused())
		rows.push_back({"administration port without permission", {"port=0", "WWWPort=80", password}, 4,
		                {"[ERROR] webserver: cannot open the administration port TCP 127.0.0.1:80: bind() failed: "
		                 "Permission denied"}});

	const fs::path base = fs::temp_directory_path() / ("launcher_ports_" + std::to_string(getpid()));
	fs::remove_all(base);
	std::vector<std::unique_ptr<livetest::CLiveServer>> servers;
	for (size_t i = 0; i < rows.size(); ++i) {
		// The install root one below the row's folder, which gets the heartbeat.
		servers.push_back(std::make_unique<livetest::CLiveServer>(base / std::to_string(i) / "game", rows[i].settings));
		// An earlier run's screen, which must not stay.
		servers.back()->Write("ServerStatus.txt", "Server running\n");
		ASSERT_TRUE(servers.back()->Start({"-serveralivefile"})) << rows[i].name;
	}
	for (size_t i = 0; i < rows.size(); ++i) {
		const SRow& row = rows[i];
		livetest::CLiveServer& server = *servers[i];
		EXPECT_EQ(server.WaitForEnd(), row.status) << row.name << "\n" << server.Log();
		const std::string log = server.Log();
		size_t at = 0;
		for (const std::string& line : row.logged) {
			const size_t found = log.find(line, at);
			EXPECT_NE(found, std::string::npos) << row.name << ": " << line << "\n" << log;
			at = found == std::string::npos ? at : found;
		}
		for (const char* line : {"releasing subsystems", "all done"})
			EXPECT_NE(log.find(line, at), std::string::npos) << row.name << ": " << line;
		EXPECT_EQ(log.find(kAdminPassword), std::string::npos) << row.name;
		// The reason is the last ERROR line that closed the server.
		const std::string reason = row.logged.back().substr(row.logged.back().find("] ") + 2);
		for (const fs::path& file : {server.Root().parent_path() / "ServerAlive.txt", server.Root() / "ServerStatus.txt"}) {
			const std::string text = livetest::ReadFile(file);
			EXPECT_EQ(text.rfind("not started\n", 0), 0u) << row.name << ": " << file << "\n" << text;
			EXPECT_NE(text.find(reason), std::string::npos) << row.name << ": " << file << "\n" << text;
		}
	}
	fs::remove_all(base);
}

// Port 0 lets the system choose the game port; the start-up lines name the
// address and port of each port opened, and the game port is held.
TEST(Launcher, AServerOnPortZeroNamesThePortsItListensOn)
{
	const std::string web = std::to_string(livetest::FreePort(SOCK_STREAM));
	const fs::path base = fs::temp_directory_path() / ("launcher_port0_" + std::to_string(getpid()));
	livetest::CLiveServer server(base / "game",
	                             {"port=0", "WWWPort=" + web, std::string("WWWPassword=") + kAdminPassword});
	ASSERT_TRUE(server.Start({"-serveralivefile"}));
	ASSERT_TRUE(server.WaitFor("webserver: listening on")) << server.Log();
	const std::string log = server.Log();
	const std::string game = "[INFO] game server: listening on UDP 0.0.0.0:";
	const size_t at = log.find(game);
	ASSERT_NE(at, std::string::npos) << log;
	const int port = atoi(log.c_str() + at + game.size());
	EXPECT_GT(port, 0);
	EXPECT_NE(log.find("[INFO] webserver: listening on TCP 127.0.0.1:" + web + "\n"), std::string::npos) << log;
	EXPECT_EQ(log.find(kAdminPassword), std::string::npos);
	// The port named is the one the server holds.
	const int probe = socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	a.sin_port = htons(static_cast<uint16_t>(port));
	EXPECT_NE(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
	EXPECT_EQ(errno, EADDRINUSE);
	close(probe);
	EXPECT_EQ(server.Stop(), 0) << server.Log();
	const std::string beat = livetest::ReadFile(base / "ServerAlive.txt");
	EXPECT_TRUE(beat.rfind("starting\n", 0) == 0 || beat.rfind("running\n", 0) == 0) << beat;
	fs::remove_all(base);
}
