// The dedicated server as a user runs it, for tests against its open ports:
// the build's layout copied to a scratch install root (the program, the
// scripts, the configuration folder, the content pack), settings of the
// test's own in the server's "Server.ini" (the network's log lines on), the
// program started with its log on a file and stopped as Ctrl+C stops it.
// Killed and reaped when the owner goes, so a failing test leaves no process.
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
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace livetest {

namespace fs = std::filesystem;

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

class CLiveServer
{
public:
	// root: a scratch folder, made afresh; settings: lines of the section
	// [server] of Server.ini.
	CLiveServer(fs::path root, const std::vector<std::string>& settings) : m_Root(std::move(root))
	{
		fs::remove_all(m_Root);
		const fs::path built = BuiltPrograms();
		const fs::path bin = m_Root / "bin";
		fs::create_directories(bin);
		fs::copy_file(built / "KorvathQuarrowServer", bin / "KorvathQuarrowServer");
		fs::copy(built / "python", bin / "python", fs::copy_options::recursive);
		fs::copy(built / "Config", bin / "Config", fs::copy_options::recursive);
		fs::copy_file(built.parent_path() / "korvath1.pak", m_Root / "korvath1.pak");
		std::ofstream ini(bin / "Config" / "Server.ini");
		// The network's lines too, which the tests read.
		ini << "[server]\nlogfilter=NET\n";
		for (const std::string& line : settings)
			ini << line << "\n";
	}
	~CLiveServer()
	{
		if (m_Pid > 0) {
			kill(m_Pid, SIGKILL);
			waitpid(m_Pid, nullptr, 0);
		}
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
	bool Start(const std::vector<std::string>& words = {})
	{
		const fs::path err = m_Root / "stderr.txt";
		std::ofstream(err).close();
		const std::string program = (m_Root / "bin" / "KorvathQuarrowServer").string();
		m_Pid = fork();
		if (m_Pid < 0)
			return false;
		if (m_Pid == 0) {
			setenv("XDG_CONFIG_HOME", (m_Root / "xdg").c_str(), 1);
			const char* lsan = getenv("LSAN_OPTIONS");
			const std::string options = std::string(lsan && *lsan ? lsan : "") + (lsan && *lsan ? ":" : "");
			setenv("LSAN_OPTIONS", (options + "print_suppressions=0").c_str(), 1);
			const int null = open("/dev/null", O_RDWR);
			dup2(null, STDIN_FILENO);
			dup2(null, STDOUT_FILENO);
			dup2(open(err.c_str(), O_WRONLY | O_TRUNC), STDERR_FILENO);
			std::vector<const char*> argv{program.c_str(), "-user:server", "-ignoreregistrypath"};
			for (const std::string& word : words)
				argv.push_back(word.c_str());
			argv.push_back(nullptr);
			execv(program.c_str(), const_cast<char* const*>(argv.data()));
			_exit(127);
		}
		return true;
	}
	// The log so far (the server's standard error).
	std::string Log() const { return ReadFile(m_Root / "stderr.txt"); }
	// Waits until the log holds text; false when the server ended first or
	// the time ran out.
	bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(120))
	{
		const auto end = std::chrono::steady_clock::now() + limit;
		while (std::chrono::steady_clock::now() < end) {
			if (Log().find(text) != std::string::npos)
				return true;
			if (m_Pid > 0 && waitpid(m_Pid, &m_iStatus, WNOHANG) == m_Pid) {
				m_Pid = -1;
				return Log().find(text) != std::string::npos;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		return false;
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
		return m_Pid > 0 ? -1 : Stop();
	}
	// Stops it as Ctrl+C does; its exit status.
	int Stop()
	{
		if (m_Pid > 0) {
			kill(m_Pid, SIGINT);
			waitpid(m_Pid, &m_iStatus, 0);
			m_Pid = -1;
		}
		return WIFEXITED(m_iStatus) ? WEXITSTATUS(m_iStatus) : 128 + WTERMSIG(m_iStatus);
	}

private:
	fs::path m_Root;
	pid_t m_Pid = -1;
	int m_iStatus = 0;
};

}  // namespace livetest
