// What the network benchmarks share: the clients' process (this program
// started again with "--clients <kind> <port> <count>", its output on a pipe,
// its input fed by Write, stopped with SIGTERM, after which it prints one
// summary line) and the CPU this process used.
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace benchnet {

// User and system CPU of this process (every thread), in seconds.
inline double CpuSeconds()
{
	rusage u{};
	getrusage(RUSAGE_SELF, &u);
	return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
	       static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// This program's path, for starting it again.
inline std::string SelfPath(const char* argv0)
{
	char self[4096] = {};
	const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0);
}

class CClientProcess
{
public:
	bool Start(const std::string& self, const char* kind, uint16_t port, int count)
	{
		int out[2], in[2];
		if (pipe(out) != 0)
			return false;
		if (pipe(in) != 0) {
			close(out[0]);
			close(out[1]);
			return false;
		}
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
		posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
		posix_spawn_file_actions_addclose(&actions, out[0]);
		posix_spawn_file_actions_addclose(&actions, in[1]);
		const std::string portText = std::to_string(port), countText = std::to_string(count);
		char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--clients"), const_cast<char*>(kind),
		                const_cast<char*>(portText.c_str()), const_cast<char*>(countText.c_str()), nullptr};
		const int error = posix_spawn(&m_Pid, self.c_str(), &actions, nullptr, argv, environ);
		posix_spawn_file_actions_destroy(&actions);
		close(out[1]);
		close(in[0]);
		m_Out = out[0];
		m_In = in[1];
		return error == 0;
	}
	// Text for the clients' input.
	bool Write(const std::string& text)
	{
		size_t at = 0;
		while (m_In >= 0 && at < text.size()) {
			const ssize_t n = write(m_In, text.data() + at, text.size() - at);
			if (n <= 0)
				return false;
			at += static_cast<size_t>(n);
		}
		return at == text.size();
	}
	// The summary line ("" when none came).
	std::string Stop()
	{
		std::string text;
		if (m_Pid <= 0)
			return text;
		kill(m_Pid, SIGTERM);
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (std::chrono::steady_clock::now() < end) {
			pollfd p{m_Out, POLLIN, 0};
			if (poll(&p, 1, 100) <= 0)
				continue;
			char buffer[256];
			const ssize_t n = read(m_Out, buffer, sizeof buffer);
			if (n <= 0)
				break;
			text.append(buffer, static_cast<size_t>(n));
		}
		kill(m_Pid, SIGKILL);
		waitpid(m_Pid, nullptr, 0);
		m_Pid = -1;
		return text;
	}
	~CClientProcess()
	{
		Stop();
		if (m_Out >= 0)
			close(m_Out);
		if (m_In >= 0)
			close(m_In);
	}

private:
	pid_t m_Pid = -1;
	int m_Out = -1;
	int m_In = -1;
};

}  // namespace benchnet
