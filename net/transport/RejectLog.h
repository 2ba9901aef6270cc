// The log of rejected outside input of the network (malformed datagrams and
// commands, unknown or forbidden senders): each source logs at most once per
// kRejectSourceIntervalMs, and all sources together at most
// kRejectLinesPerSecond lines a second; the lines left out are counted and
// their number is logged with the next line that passes. Any thread.
#pragma once

#include "base/Logging.h"

#include <cstdint>
#include <mutex>

namespace net {

constexpr uint32_t kRejectSourceIntervalMs = 10000;
constexpr int kRejectLinesPerSecond = 5;
constexpr int kRejectSources = 256;  // sources remembered; the oldest is forgotten first

// Source keys: a sender's address and port, a host id of the transport, or
// the commands of a host.
inline uint64_t AddressSource(uint32_t address, uint16_t port)
{
	return 1ull << 48 | static_cast<uint64_t>(address) << 16 | port;
}
inline uint64_t HostSource(int32_t host)
{
	return 2ull << 48 | static_cast<uint32_t>(host);
}
// The commands of a host's payloads as the host layer splits them.
inline uint64_t CommandSource(int32_t host)
{
	return 3ull << 48 | static_cast<uint32_t>(host);
}

class CRejectLog
{
public:
	// Logs the line with the category (severity included) when the source and
	// the budget allow; returns whether it did.
	bool Log(uint64_t source, unsigned category, const char* format, ...) __attribute__((format(printf, 4, 5)));
	// As Log, with a second line that is logged only together with the first.
	bool Log2(uint64_t source, unsigned category, const char* detail, const char* format, ...)
	    __attribute__((format(printf, 5, 6)));

	// Lines left out since the process started.
	uint32_t Suppressed() const;
	// Forgets every source and the budget (tests).
	void Reset();

private:
	bool Admit(uint64_t source);
	bool VLog(uint64_t source, unsigned category, const char* detail, const char* format, va_list args);

	struct SEntry
	{
		uint64_t source;
		uint32_t loggedAt;
	};
	mutable std::mutex m_Mutex;
	SEntry m_Sources[kRejectSources] = {};
	int m_iSources = 0;
	uint32_t m_uSecondStart = 0;
	int m_iLinesThisSecond = 0;
	bool m_bStarted = false;
	uint32_t m_uSuppressed = 0;
	uint32_t m_uUnreported = 0;  // left out since the last line that passed
};

// The process's one rejection log.
CRejectLog& RejectLog();

}  // namespace net
