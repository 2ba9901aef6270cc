// The application clock: milliseconds of the performance counter, which the
// log stamps its lines with and the engine paces its frames by. Any thread may
// read it. Tests may replace the clock and the pacing sleep.
#pragma once

#include <atomic>
#include <cstdint>

class CAppTimer
{
public:
	virtual ~CAppTimer();

	// Milliseconds of the performance counter, wrapping modulo 2^32.
	static uint32_t GetAppTime();
	// Seconds of the last GetAppTime reading.
	static float GetSeconds();

	// Shared by every thread that reads the clock.
	static std::atomic<int64_t> m_lCurrTime;
	static std::atomic<float> m_pFrequency;

	// Tests replace the clock and the pacing sleep; null restores the system's.
	// The clock given may be read from any thread.
	static void SetClockForTests(uint32_t (*now)(), void (*sleep)(unsigned ms));
	static void Sleep(unsigned ms);
};
