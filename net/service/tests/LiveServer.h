// The programs as a user runs them, for tests against their open ports: the
// build's layout copied to a scratch install root, each program started with
// its log on a file and stopped as Ctrl+C stops it, killed and reaped when
// its owner goes (and with the test's process), so a failing test leaves no
// process. CLiveServer is the dedicated server with settings of the test's
// own in its "Server.ini" (the network's log lines on).
#pragma once

#include "platform/os/Os.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace livetest {

namespace fs = std::filesystem;

// A program's start on a loaded machine or in the sanitizer build takes
// long; no wait of the two-program tests goes beyond these.
constexpr std::chrono::seconds kStartLimit{180};
constexpr std::chrono::seconds kStopLimit{60};

inline std::string ReadFile(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// A loopback port held for as long as the object lives, as another program
// would hold it (type: SOCK_STREAM, listening, or SOCK_DGRAM); port 0 when
// none could be had.
class CHeldPort
{
public:
	explicit CHeldPort(int type)
	{
		m_iSocket = socket(AF_INET, type, 0);
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t size = sizeof a;
		if (m_iSocket >= 0 && bind(m_iSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
		    (type != SOCK_STREAM || listen(m_iSocket, 1) == 0) &&
		    getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&a), &size) == 0)
			m_uPort = ntohs(a.sin_port);
	}
	~CHeldPort()
	{
		if (m_iSocket >= 0)
			close(m_iSocket);
	}
	CHeldPort(const CHeldPort&) = delete;
	CHeldPort& operator=(const CHeldPort&) = delete;
	uint16_t Port() const { return m_uPort; }

private:
	int m_iSocket = -1;
	uint16_t m_uPort = 0;
};

// A loopback port free at the moment (type: SOCK_STREAM or SOCK_DGRAM).
inline uint16_t FreePort(int type)
{
	return CHeldPort(type).Port();
}

// The folder of the build's programs: bin/ beside the tests' tests/bin/.
inline fs::path BuiltPrograms()
{
	return fs::path(os::ExecutablePath()).parent_path().parent_path().parent_path() / "bin";
}

// The build's layout copied to a scratch install root, made afresh: the
// programs named, the scripts, the configuration folder, the content pack
// and the pictures of the folder Art when the build has them.
inline void CopyLayout(const fs::path& root, const std::vector<std::string>& programs)
{
	fs::remove_all(root);
	const fs::path built = BuiltPrograms();
	const fs::path bin = root / "bin";
	fs::create_directories(bin);
	for (const std::string& program : programs)
		fs::copy_file(built / program, bin / program);
	fs::copy(built / "python", bin / "python", fs::copy_options::recursive);
	fs::copy(built / "Config", bin / "Config", fs::copy_options::recursive);
	fs::copy_file(built.parent_path() / "korvath1.pak", root / "korvath1.pak");
	if (fs::exists(built.parent_path() / "Art"))
		fs::copy(built.parent_path() / "Art", root / "Art", fs::copy_options::recursive);
}

// One program of a scratch layout, started with its standard error on a log
// file (standard input and output on /dev/null), optionally in a network
// namespace (the path of its handle, as "ip netns" keeps it). The program
// dies with the test's process and is killed and reaped when its owner goes.
class CLiveProgram
{
public:
	CLiveProgram(fs::path root, std::string program, std::vector<std::string> words, fs::path log,
	             std::string netns = "")
	    : m_Root(std::move(root)), m_Program(std::move(program)), m_Words(std::move(words)), m_Log(std::move(log)),
	      m_Netns(std::move(netns))
	{
	}
	~CLiveProgram()
	{
		if (m_Pid > 0) {
			kill(m_Pid, SIGKILL);
			waitpid(m_Pid, nullptr, 0);
		}
	}
	CLiveProgram(const CLiveProgram&) = delete;
	CLiveProgram& operator=(const CLiveProgram&) = delete;

	// extra: more words of the command line for this start.
	bool Start(const std::vector<std::string>& extra = {})
	{
		std::ofstream(m_Log).close();
		const std::string path = (m_Root / "bin" / m_Program).string();
		m_Pid = fork();
		if (m_Pid != 0)
			return m_Pid > 0;
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (!m_Netns.empty()) {
			const int ns = open(m_Netns.c_str(), O_RDONLY | O_CLOEXEC);
			if (ns < 0 || setns(ns, CLONE_NEWNET) != 0)
				_exit(126);
		}
		setenv("XDG_CONFIG_HOME", (m_Root / "xdg").c_str(), 1);
		// A client's window on SDL's offscreen display.
		setenv("SDL_VIDEODRIVER", "offscreen", 1);
		setenv("LP_NUM_THREADS", "2", 0);
		const char* lsan = getenv("LSAN_OPTIONS");
		const std::string options = std::string(lsan && *lsan ? lsan : "") + (lsan && *lsan ? ":" : "");
		setenv("LSAN_OPTIONS", (options + "print_suppressions=0").c_str(), 1);
		const int null = open("/dev/null", O_RDWR);
		dup2(null, STDIN_FILENO);
		dup2(null, STDOUT_FILENO);
		dup2(open(m_Log.c_str(), O_WRONLY | O_TRUNC), STDERR_FILENO);
		std::vector<char*> argv{const_cast<char*>(path.c_str())};
		for (std::string& word : m_Words)
			argv.push_back(word.data());
		for (const std::string& word : extra)
			argv.push_back(const_cast<char*>(word.c_str()));
		argv.push_back(nullptr);
		execv(path.c_str(), argv.data());
		_exit(127);
	}
	std::string Log() const { return ReadFile(m_Log); }
	// Waits until the log holds text; false when the program ended first or
	// the time ran out.
	bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(120))
	{
		const auto end = std::chrono::steady_clock::now() + limit;
		for (;;) {
			if (Log().find(text) != std::string::npos)
				return true;
			if (m_Pid > 0 && waitpid(m_Pid, &m_iStatus, WNOHANG) == m_Pid)
				m_Pid = -1;
			if (m_Pid <= 0 || std::chrono::steady_clock::now() > end)
				return Log().find(text) != std::string::npos;
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
	}
	// Waits until it ends by itself: its exit status, or -1 when it still
	// runs after the time given.
	int WaitForEnd(std::chrono::seconds limit = std::chrono::seconds(120))
	{
		const auto end = std::chrono::steady_clock::now() + limit;
		while (m_Pid > 0 && std::chrono::steady_clock::now() < end) {
			if (waitpid(m_Pid, &m_iStatus, WNOHANG) == m_Pid)
				m_Pid = -1;
			else
				std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		if (m_Pid > 0)
			return -1;
		return WIFEXITED(m_iStatus) ? WEXITSTATUS(m_iStatus) : 128 + WTERMSIG(m_iStatus);
	}
	// Stops it as Ctrl+C does; its exit status, or -1 when it did not end
	// within the limit and was killed.
	int Stop(std::chrono::seconds limit = std::chrono::seconds(120))
	{
		if (m_Pid > 0) {
			kill(m_Pid, SIGINT);
			const auto end = std::chrono::steady_clock::now() + limit;
			while (waitpid(m_Pid, &m_iStatus, WNOHANG) != m_Pid) {
				if (std::chrono::steady_clock::now() > end) {
					kill(m_Pid, SIGKILL);
					waitpid(m_Pid, nullptr, 0);
					m_Pid = -1;
					return -1;
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
			}
			m_Pid = -1;
		}
		return WIFEXITED(m_iStatus) ? WEXITSTATUS(m_iStatus) : 128 + WTERMSIG(m_iStatus);
	}

private:
	fs::path m_Root;
	std::string m_Program;
	std::vector<std::string> m_Words;
	fs::path m_Log;
	std::string m_Netns;
	pid_t m_Pid = -1;
	int m_iStatus = 0;
};

class CLiveServer
{
public:
	// root: a scratch folder, made afresh; settings: lines of the section
	// [server] of Server.ini.
	CLiveServer(fs::path root, const std::vector<std::string>& settings)
	    : m_Root(std::move(root)),
	      m_Program(m_Root, "KorvathQuarrowServer", {"-user:server", "-ignoreregistrypath"}, m_Root / "stderr.txt")
	{
		CopyLayout(m_Root, {"KorvathQuarrowServer"});
		std::ofstream ini(m_Root / "bin" / "Config" / "Server.ini");
		// The network's lines too, which the tests read.
		ini << "[server]\nlogfilter=NET\n";
		for (const std::string& line : settings)
			ini << line << "\n";
	}
	CLiveServer(const CLiveServer&) = delete;
	CLiveServer& operator=(const CLiveServer&) = delete;

	const fs::path& Root() const { return m_Root; }
	// A file of the layout, written before Start.
	void Write(const fs::path& relative, const std::string& text)
	{
		fs::create_directories((m_Root / relative).parent_path());
		std::ofstream(m_Root / relative, std::ios::binary) << text;
	}

	// words: more words of the command line (e.g. "-serveralivefile").
	bool Start(const std::vector<std::string>& words = {}) { return m_Program.Start(words); }
	// The log so far (the server's standard error).
	std::string Log() const { return m_Program.Log(); }
	bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(120))
	{
		return m_Program.WaitFor(text, limit);
	}
	// Waits until it ends by itself: its exit status, or -1 when it still
	// runs after the time given.
	int WaitForEnd(std::chrono::seconds limit = std::chrono::seconds(120)) { return m_Program.WaitForEnd(limit); }
	// Stops it as Ctrl+C does; its exit status.
	int Stop() { return m_Program.Stop(); }

private:
	fs::path m_Root;
	CLiveProgram m_Program;
};

}  // namespace livetest
