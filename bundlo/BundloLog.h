// The library's message output: a sink the host sets (standard error by
// default), and the rate limit for rejections of hostile input.
#pragma once

#include "bundlo/BundloContext.h"

#include <cstdarg>
#include <cstdint>

namespace Bundlo {

// A rejection of the same source is reported at most once in this interval.
constexpr uint32_t kRejectionIntervalMs = 10000;
// Sources whose last rejection time is remembered; the oldest is forgotten first.
constexpr int kRejectionSources = 64;
constexpr int kMaxMessageChars = 1023;

enum ESeverity : int
{
	kSeverityInfo = 0,
	kSeverityWarn = 1,
	kSeverityError = 2,
};

class CBundloLog
{
public:
	void SetSink(BundloLogSink sink, void* user);

	// A message of the library (not rate limited).
	void Message(int severity, const char* format, ...) __attribute__((format(printf, 3, 4)));
	// A rejection of hostile input from the named source (a pack path): a
	// warning, dropped when the same source was reported within the interval.
	void Rejection(const char* source, const char* format, ...) __attribute__((format(printf, 3, 4)));

	// The clock of the rate limit, in milliseconds (tests set their own).
	using Clock = uint32_t (*)();
	void SetClock(Clock clock) { m_pClock = clock; }

private:
	void Emit(int severity, const char* format, va_list args);
	bool Admit(const char* source);

	struct SRecent
	{
		uint64_t hash = 0;
		uint32_t time = 0;
		bool used = false;
	};
	BundloLogSink m_pSink = nullptr;
	void* m_pUser = nullptr;
	Clock m_pClock = nullptr;
	SRecent m_aRecent[kRejectionSources];
	int m_nNext = 0;
};

}  // namespace Bundlo
