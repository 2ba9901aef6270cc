// What the network benchmarks share: the clients' process (this program
// started again with "--clients <kind> <port> <count>", its output on a pipe,
// its input fed by Write, stopped with SIGTERM, after which it prints one
// summary line) and the CPU this process used.
#pragma once

#include "platform/os/testing/PipedChild.h"

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <sched.h>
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

// The clients' process and the server on cores apart: of the cores this
// process may run on, the clients take the last and the server every other.
// With a single core both share it. CSeparateCores pins the server's threads
// (every thread of this process) while it lives and puts them back after;
// the clients' process calls PinClientsToLastCore at its start.
inline int LastCore(const cpu_set_t& set)
{
	for (int cpu = CPU_SETSIZE; cpu-- > 0;)
		if (CPU_ISSET(cpu, &set))
			return cpu;
	return -1;
}

inline bool PinClientsToLastCore()
{
	cpu_set_t set;
	CPU_ZERO(&set);
	if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2)
		return false;
	const int last = LastCore(set);
	CPU_ZERO(&set);
	CPU_SET(last, &set);
	return sched_setaffinity(0, sizeof set, &set) == 0;
}

class CSeparateCores
{
public:
	CSeparateCores()
	{
		CPU_ZERO(&m_All);
		if (sched_getaffinity(0, sizeof m_All, &m_All) != 0 || CPU_COUNT(&m_All) < 2)
			return;
		cpu_set_t server = m_All;
		CPU_CLR(LastCore(m_All), &server);
		m_bApart = Apply(server);
	}
	~CSeparateCores()
	{
		if (m_bApart)
			Apply(m_All);
	}
	bool Apart() const { return m_bApart; }

private:
	// Every thread of the process to the set.
	static bool Apply(const cpu_set_t& set)
	{
		DIR* tasks = opendir("/proc/self/task");
		if (!tasks)
			return false;
		bool all = true;
		while (const dirent* entry = readdir(tasks))
			if (entry->d_name[0] != '.')
				all = sched_setaffinity(static_cast<pid_t>(std::stol(entry->d_name)), sizeof set, &set) == 0 && all;
		closedir(tasks);
		return all;
	}

	cpu_set_t m_All;
	bool m_bApart = false;
};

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
