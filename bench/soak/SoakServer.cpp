/*
 * Builds and runs the dedicated server for the soak, and reads its figures while it runs. Prepare
 * lays out a scratch root and writes the settings file; Start then forks the program into it with
 * its output on a log file. Running, Stop and the destructor share the child's pid and reap it
 * once, leaving it at -1. ScanLog keeps a byte offset and an unfinished last line between calls,
 * so each call passes on only the lines written since the last one. ProbeHttp checks the
 * administration port on its own.
 */
#include "bench/soak/SoakServer.h"

#include "bench/soak/SoakRules.h"
#include "net/service/tests/LiveServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace soak {

namespace {

constexpr size_t kLogReadBytes = 1 << 20;     // read from the log at a time
constexpr size_t kProbeReplyBytes = 1 << 20;  // of an HTTP reply, at most

// A file that cannot be opened gives empty text, which the /proc parsers then reject.
std::string ReadSmallFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

bool IsSharedLibrary(const fs::path& path)
{
	const std::string name = path.filename().string();
	// Matches "libx.so" and versioned names such as "libx.so.1"; the length check excludes a bare
	// ".so".
	return name.size() > 3 && (name.compare(name.size() - 3, 3, ".so") == 0 || name.find(".so.") != std::string::npos);
}

}  // namespace

bool ChooseLoopbackPortsAndPassword(SServerSettings& settings)
{
	settings.gamePort = livetest::FreePort(SOCK_DGRAM);
	settings.adminPort = livetest::FreePort(SOCK_STREAM);
	std::random_device entropy;
	settings.adminPassword.clear();
	for (int i = 0; i < 4; ++i) {
		char word[16];
		// Each call to the entropy source gives up to eight hex digits, so four give the 32-digit
		// password.
		snprintf(word, sizeof word, "%08x", entropy());
		settings.adminPassword += word;
	}
	return settings.gamePort && settings.adminPort;
}

CSoakServer::~CSoakServer()
{
	// Any child still running is killed and reaped, so a soak that ends early leaves no server
	// behind.
	if (m_Pid > 0) {
		kill(m_Pid, SIGKILL);
		waitpid(m_Pid, nullptr, 0);
	}
}

bool CSoakServer::Prepare(const fs::path& program, const fs::path& root, const SServerSettings& settings,
                          std::string& error)
{
	std::error_code failed;
	const fs::path built = program.parent_path();
	// A missing program fails before anything is removed, so a bad path leaves an existing root
	// untouched.
	if (!fs::is_regular_file(program, failed)) {
		error = "no server program at " + program.string();
		return false;
	}
	m_Root = root;
	fs::remove_all(root, failed);
	const fs::path bin = root / "bin";
	fs::create_directories(bin, failed);
	// The one error code is overwritten by each call, so errors from remove_all or
	// create_directories surface only through this copy failing.
	fs::copy_file(program, bin / kProgramName, failed);
	if (failed) {
		error = "cannot copy " + program.string() + " to " + bin.string() + ": " + failed.message();
		return false;
	}
	for (const char* folder : {"python", "Config"}) {
		fs::copy(built / folder, bin / folder, fs::copy_options::recursive, failed);
		if (failed) {
			error = "cannot copy " + (built / folder).string() + ": " + failed.message();
			return false;
		}
	}
	// Libraries are linked from the program's folder and .pak files from its parent; a link that
	// fails does not fail Prepare.
	for (const fs::directory_entry& entry : fs::directory_iterator(built, failed))
		if (entry.is_regular_file() && IsSharedLibrary(entry.path()))
			fs::create_symlink(entry.path(), bin / entry.path().filename(), failed);
	for (const fs::directory_entry& entry : fs::directory_iterator(built.parent_path(), failed))
		if (entry.is_regular_file() && entry.path().extension() == ".pak")
			fs::create_symlink(entry.path(), root / entry.path().filename(), failed);
	std::ofstream ini(bin / "Config" / "Server.ini");
	// The network's warnings and errors are logged only under NET; HALVAR
	// adds the game loop's own timing of each tick. The memory report gives
	// the live heap of the server's memory manager.
	ini << "[server]\n"
	    << "port=" << settings.gamePort << "\n"
	    << "WWWPort=" << settings.adminPort << "\n"
	    << "WWWPassword=" << settings.adminPassword << "\n"
	    << "maxclients=" << settings.maxClients << "\n"
	    << "clienttimeout=" << settings.clientTimeoutSeconds << "\n"
	    << "memoryLogRateMS=" << settings.memoryReportMs << "\n"
	    << "logfilter=NET HALVAR\n";
	ini.close();
	if (!ini) {
		error = "cannot write " + (bin / "Config" / "Server.ini").string();
		return false;
	}
	return true;
}

bool CSoakServer::Start(std::string& error)
{
	const std::string program = (m_Root / "bin" / kProgramName).string();
	const std::string log = LogPath().string();
	const std::string xdg = (m_Root / "xdg").string();
	const std::string libraries = (m_Root / "bin").string();
	// Taken before fork so the child can tell if the parent died before the death signal was
	// armed, and exit instead of outliving it.
	const pid_t parent = getpid();
	m_Pid = fork();
	if (m_Pid < 0) {
		error = std::string("fork: ") + strerror(errno);
		return false;
	}
	if (m_Pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (getppid() != parent)
			_exit(127);
		setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
		setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
		const int null = open("/dev/null", O_RDWR);
		// The log is truncated on each start, and stdout and stderr share it with append so both
		// streams' writes land in order.
		const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
		if (null < 0 || out < 0)
			_exit(127);
		dup2(null, STDIN_FILENO);
		dup2(out, STDOUT_FILENO);
		dup2(out, STDERR_FILENO);
		execl(program.c_str(), program.c_str(), "-user:server", "-ignoreregistrypath", static_cast<char*>(nullptr));
		_exit(127);
	}
	// The log starts afresh, so reading restarts from its beginning with no leftover line.
	m_uLogOffset = 0;
	m_Partial.clear();
	return true;
}

bool CSoakServer::Running()
{
	if (m_Pid <= 0)
		return false;
	// The exit status is kept for Stop, and the pid cleared, so the child is reaped only once.
	if (waitpid(m_Pid, &m_iStatus, WNOHANG) == m_Pid) {
		m_Pid = -1;
		return false;
	}
	return true;
}

int CSoakServer::Stop(int waitSeconds)
{
	if (m_Pid <= 0)
		return -1;
	kill(m_Pid, SIGINT);
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
	// Polls every 50 ms until the child exits or the wait ends; a child that ignores SIGINT is
	// then killed and reaped.
	while (std::chrono::steady_clock::now() < end && Running())
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	if (m_Pid > 0) {
		kill(m_Pid, SIGKILL);
		waitpid(m_Pid, &m_iStatus, 0);
		m_Pid = -1;
	}
	return WIFEXITED(m_iStatus) ? WEXITSTATUS(m_iStatus) : 128 + WTERMSIG(m_iStatus);
}

bool CSoakServer::ReadRssKiB(uint64_t& kib) const
{
	return m_Pid > 0 && ParseStatusRss(ReadSmallFile("/proc/" + std::to_string(m_Pid) + "/status"), kib);
}

bool CSoakServer::ReadResidentKiB(SResidentKiB& kib) const
{
	return m_Pid > 0 && ParseStatusResident(ReadSmallFile("/proc/" + std::to_string(m_Pid) + "/status"), kib);
}

bool CSoakServer::ReadCpuTicks(uint64_t& ticks) const
{
	return m_Pid > 0 && ParseStatCpuTicks(ReadSmallFile("/proc/" + std::to_string(m_Pid) + "/stat"), ticks);
}

void CSoakServer::ScanLog(const std::function<void(std::string_view)>& reader)
{
	FILE* file = fopen(LogPath().c_str(), "rb");
	if (!file)
		return;
	// Reading resumes at the stored offset; a chunk that ends mid-line leaves its tail in
	// m_Partial to be joined with the next read.
	if (fseeko(file, static_cast<off_t>(m_uLogOffset), SEEK_SET) == 0) {
		std::string chunk(kLogReadBytes, '\0');
		for (size_t n; (n = fread(chunk.data(), 1, chunk.size(), file)) > 0;) {
			m_uLogOffset += n;
			m_Partial.append(chunk.data(), n);
			size_t start = 0;
			for (size_t end; (end = m_Partial.find('\n', start)) != std::string::npos; start = end + 1)
				reader(std::string_view(m_Partial).substr(start, end - start));
			// Only the complete lines are dropped; the unfinished tail stays for the next chunk or
			// call.
			m_Partial.erase(0, start);
		}
	}
	fclose(file);
}

bool ProbeHttp(uint16_t port, int timeoutMs)
{
	const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (s < 0)
		return false;
	sockaddr_in to{};
	to.sin_family = AF_INET;
	to.sin_port = htons(port);
	to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	// One deadline covers the connect, the send and every read, so the whole probe takes at most
	// timeoutMs.
	auto left = [&] {
		return static_cast<int>(std::max<int64_t>(
		    0, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count()));
	};
	bool answered = false;
	if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS) {
		pollfd p{s, POLLOUT, 0};
		int error = 0;
		socklen_t size = sizeof error;
		static const char kRequest[] = "GET / HTTP/1.0\r\n\r\n";
		// A non-blocking connect completes when the socket is writable, and SO_ERROR tells whether
		// it succeeded.
		if (poll(&p, 1, left()) == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 &&
		    send(s, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kRequest - 1)) {
			// The whole reply, so that the server's sends do not fail.
			std::string reply;
			char buffer[4096];
			p.events = POLLIN;
			// Reads until the server closes, the reply reaches 1 MiB, or time runs out; only the
			// start of the reply is checked.
			while (reply.size() < kProbeReplyBytes && poll(&p, 1, left()) == 1) {
				const ssize_t n = recv(s, buffer, sizeof buffer, 0);
				if (n <= 0)
					break;
				reply.append(buffer, static_cast<size_t>(n));
			}
			answered = reply.rfind("HTTP/", 0) == 0;
		}
	}
	close(s);
	return answered;
}

}  // namespace soak
