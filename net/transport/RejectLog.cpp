/*
 * Rate-limits log lines keyed by a 64-bit source. Admit runs under m_Mutex: it opens a new
 * one-second budget after 1000 ms and looks the source up in a fixed table. A known source passes
 * once per kRejectSourceIntervalMs. An unknown source takes a free entry or replaces the one that
 * logged longest ago. VLog formats and prints outside the lock.
 */
#include "net/transport/RejectLog.h"

#include "base/AppTimer.h"
#include "platform/os/Os.h"

namespace net {

CRejectLog& RejectLog()
{
	static CRejectLog log;
	return log;
}

bool CRejectLog::Admit(uint64_t source)
{
	const uint32_t now = CAppTimer::GetAppTime();
	// The budget second starts at the first call after the last one ended, not on fixed
	// boundaries.
	if (!m_bStarted || now - m_uSecondStart >= 1000) {
		m_bStarted = true;
		m_uSecondStart = now;
		m_iLinesThisSecond = 0;
	}
	int oldest = 0;
	for (int i = 0; i < m_iSources; ++i) {
		SEntry& e = m_Sources[i];
		if (e.source == source) {
			if (now - e.loggedAt < kRejectSourceIntervalMs || m_iLinesThisSecond >= kRejectLinesPerSecond)
				return false;
			e.loggedAt = now;
			++m_iLinesThisSecond;
			return true;
		}
		// Finds the entry with the longest time since its last line, to be replaced when the table
		// is full.
		if (now - e.loggedAt > now - m_Sources[oldest].loggedAt)
			oldest = i;
	}
	// A new source still needs budget, and a refused one is not recorded.
	if (m_iLinesThisSecond >= kRejectLinesPerSecond)
		return false;
	SEntry& slot = m_iSources < kRejectSources ? m_Sources[m_iSources++] : m_Sources[oldest];
	slot.source = source;
	slot.loggedAt = now;
	++m_iLinesThisSecond;
	return true;
}

bool CRejectLog::VLog(uint64_t source, unsigned category, const char* detail, const char* format, va_list args)
{
	uint32_t unreported = 0;
	// Information lines of a source (a new host, a host flushed) do not keep
	// its rejections out.
	if ((category & 3u) == base::LOG_INFO)
		source |= 1ull << 63;
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		if (!Admit(source)) {
			++m_uSuppressed;
			++m_uUnreported;
			return false;
		}
		// The count is read and zeroed together with the admission, so each left-out line is
		// reported once.
		unreported = m_uUnreported;
		m_uUnreported = 0;
	}
	char text[base::kLogLineChars + 1];
	// Longer lines are cut to kLogLineChars characters.
	os::VsnPrintf(text, base::kLogLineChars, format, args);
	text[base::kLogLineChars] = 0;
	if (unreported)
		logging.Log(base::LOG_NET | base::LOG_WARN, "net: %u rejections not logged", unreported);
	logging.Log(category, "%s", text);
	if (detail)
		logging.Log(category, "%s", detail);
	return true;
}

bool CRejectLog::Log(uint64_t source, unsigned category, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const bool logged = VLog(source, category, nullptr, format, args);
	va_end(args);
	return logged;
}

bool CRejectLog::Log2(uint64_t source, unsigned category, const char* detail, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const bool logged = VLog(source, category, detail, format, args);
	va_end(args);
	return logged;
}

uint32_t CRejectLog::Suppressed() const
{
	std::lock_guard<std::mutex> lock(m_Mutex);
	return m_uSuppressed;
}

void CRejectLog::Reset()
{
	std::lock_guard<std::mutex> lock(m_Mutex);
	m_iSources = 0;
	m_bStarted = false;
	m_iLinesThisSecond = 0;
	m_uUnreported = 0;
}

}  // namespace net
