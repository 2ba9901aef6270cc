/*
 * Formats the library's messages and hands them to the host's sink or, without one, to standard
 * error. Rejection first asks Admit, which remembers recent sources in a ring, to drop repeats
 * within the interval.
 */
#include "bundlo/BundloLog.h"

#include "platform/os/Os.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Bundlo {

void CBundloLog::SetSink(BundloLogSink sink, void* user)
{
	m_pSink = sink;
	m_pUser = user;
}

void CBundloLog::Emit(int severity, const char* format, va_list args)
{
	char text[kMaxMessageChars + 2];
	// One byte is held back beyond the vsnprintf limit so a newline still fits after a message cut
	// at 1023 characters: the newline goes at index 1023 and the terminator at 1024.
	const int n = vsnprintf(text, sizeof text - 1, format, args);
	if (n < 0)
		return;
	if (m_pSink) {
		m_pSink(m_pUser, severity, text);
		return;
	}
	size_t len = strlen(text);
	if (len == 0 || text[len - 1] != '\n') {
		text[len] = '\n';
		text[len + 1] = 0;
	}
	fputs(text, stderr);
}

void CBundloLog::Message(int severity, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	Emit(severity, format, args);
	va_end(args);
}

void CBundloLog::Rejection(const char* source, const char* format, ...)
{
	if (!Admit(source ? source : ""))
		return;
	va_list args;
	va_start(args, format);
	Emit(kSeverityWarn, format, args);
	va_end(args);
}

bool CBundloLog::Admit(const char* source)
{
	// FNV-1a of the source's name: sources are told apart by their paths.
	uint64_t hash = 14695981039346656037ull;
	for (const unsigned char* p = reinterpret_cast<const unsigned char*>(source); *p; ++p)
		hash = (hash ^ *p) * 1099511628211ull;
	const uint32_t now = m_pClock ? m_pClock() : os::TickCount();
	for (SRecent& r : m_aRecent) {
		if (r.used && r.hash == hash) {
			// Unsigned subtraction keeps the interval right when the millisecond tick wraps.
			if (now - r.time < kRejectionIntervalMs)
				return false;
			r.time = now;
			return true;
		}
	}
	// A new source overwrites the slot filled longest ago, whether or not it was used recently.
	SRecent& slot = m_aRecent[m_nNext];
	m_nNext = (m_nNext + 1) % kRejectionSources;
	slot.hash = hash;
	slot.time = now;
	slot.used = true;
	return true;
}

}  // namespace Bundlo
