// A program run as a child process for tests and benchmarks: its standard
// output on a pipe, its standard input on another when asked; killed and
// reaped when the owner goes, so a test that leaves early leaves no process.
#pragma once

#include "platform/os/Os.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace os::testing {

// The path of a program built beside this one.
inline std::string SiblingProgram(const char* name)
{
	return (std::filesystem::path(os::ExecutablePath()).parent_path() / name).string();
}

class CPipedChild
{
public:
	CPipedChild() = default;
	CPipedChild(const CPipedChild&) = delete;
	CPipedChild& operator=(const CPipedChild&) = delete;
	~CPipedChild()
	{
		Kill();
		CloseFd(m_Out);
		CloseFd(m_In);
	}

	// Starts program with arguments; its standard input on a pipe too when
	// withInput.
	bool Start(const std::string& program, const std::vector<std::string>& arguments, bool withInput)
	{
		int out[2] = {-1, -1}, in[2] = {-1, -1};
		if (pipe(out) != 0)
			return false;
		if (withInput && pipe(in) != 0) {
			close(out[0]);
			close(out[1]);
			return false;
		}
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
		posix_spawn_file_actions_addclose(&actions, out[0]);
		if (withInput) {
			posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
			posix_spawn_file_actions_addclose(&actions, in[1]);
		}
		std::vector<char*> argv;
		argv.push_back(const_cast<char*>(program.c_str()));
		for (const std::string& argument : arguments)
			argv.push_back(const_cast<char*>(argument.c_str()));
		argv.push_back(nullptr);
		const int error = posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);
		close(out[1]);
		CloseFd(in[0]);
		m_Out = out[0];
		m_In = in[1];
		if (error != 0)
			m_Pid = -1;
		return error == 0;
	}

	// Text for the child's standard input.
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

	// Adds what the child printed, waiting up to waitMs for the first bytes;
	// false once its output has ended.
	bool Read(int waitMs)
	{
		pollfd p{m_Out, POLLIN, 0};
		int wait = waitMs;
		while (m_Out >= 0 && poll(&p, 1, wait) > 0) {
			char buffer[512];
			const ssize_t n = read(m_Out, buffer, sizeof buffer);
			if (n <= 0)
				return false;
			m_Text.append(buffer, static_cast<size_t>(n));
			wait = 0;
		}
		return m_Out >= 0;
	}
	const std::string& Text() const { return m_Text; }

	// The port of a first line "port N", or 0 when none comes in time.
	uint16_t ReadPort(std::chrono::milliseconds patience)
	{
		const auto end = std::chrono::steady_clock::now() + patience;
		while (m_Text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end)
			if (!Read(100))
				break;
		unsigned port = 0;
		return m_Text.find('\n') != std::string::npos && sscanf(m_Text.c_str(), "port %u", &port) == 1
		           ? static_cast<uint16_t>(port)
		           : 0;
	}

	void Signal(int signal)
	{
		if (m_Pid > 0)
			kill(m_Pid, signal);
	}
	bool Running() const { return m_Pid > 0; }

	// The exit status once the child has ended (128 after a signal); -1
	// while it runs, or always when wait is false and it still runs.
	int Poll(bool wait = false)
	{
		int status = 0;
		if (m_Pid <= 0 || waitpid(m_Pid, &status, wait ? 0 : WNOHANG) != m_Pid)
			return -1;
		m_Pid = -1;
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
	}
	int Wait() { return Poll(true); }

	void Kill()
	{
		if (m_Pid > 0) {
			kill(m_Pid, SIGKILL);
			waitpid(m_Pid, nullptr, 0);
			m_Pid = -1;
		}
	}

private:
	static void CloseFd(int& fd)
	{
		if (fd >= 0)
			close(fd);
		fd = -1;
	}

	pid_t m_Pid = -1;
	int m_Out = -1;
	int m_In = -1;
	std::string m_Text;
};

}  // namespace os::testing
