// What the network benchmarks share: the clients' process (this program
// started again with "--clients <kind> <port> <count>", its output on a pipe,
// its input fed by Write, stopped with SIGTERM, after which it prints one
// summary line) and the CPU this process used.
#pragma once

#include "platform/os/testing/PipedChild.h"

#include <chrono>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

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
		return m_Child.Start(self, {"--clients", kind, std::to_string(port), std::to_string(count)}, true);
	}
	// Text for the clients' input.
	bool Write(const std::string& text) { return m_Child.Write(text); }
	// The summary line ("" when none came).
	std::string Stop()
	{
		if (!m_Child.Running())
			return std::string();
		m_Child.Signal(SIGTERM);
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (std::chrono::steady_clock::now() < end)
			if (!m_Child.Read(100))
				break;
		m_Child.Kill();
		return m_Child.Text();
	}
	~CClientProcess() { Stop(); }

private:
	os::testing::CPipedChild m_Child;
};

}  // namespace benchnet
