// The application clock: milliseconds of the performance counter, which the
// log stamps its lines with and the engine paces its frames by. Tests may
// replace the clock and the pacing sleep.
#pragma once

#include <cstdint>

class CAppTimer
{
public:
	virtual ~CAppTimer();

	// Milliseconds of the performance counter, wrapping modulo 2^32.
	static uint32_t GetAppTime();
	// Seconds of the last GetAppTime reading.
	static float GetSeconds();

	static int64_t m_lCurrTime;
	static float m_pFrequency;

	// Tests replace the clock and the pacing sleep; null restores the system's.
	static void SetClockForTests(uint32_t (*now)(), void (*sleep)(unsigned ms));
	static void Sleep(unsigned ms);
};
