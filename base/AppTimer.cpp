/*
 * Turns the performance counter into milliseconds, caching the milliseconds-per-tick factor in an
 * atomic on first use. GetSeconds reuses the counter that the last GetAppTime stored, without
 * reading the counter again. Functions installed through SetClockForTests take precedence over the
 * system clock and sleep.
 */
#include "base/AppTimer.h"

#include "platform/os/Os.h"

std::atomic<int64_t> CAppTimer::m_lCurrTime{0};
std::atomic<float> CAppTimer::m_pFrequency{0.0f};

CAppTimer::~CAppTimer() = default;

namespace {
std::atomic<uint32_t (*)()> g_pTestNow{nullptr};
std::atomic<void (*)(unsigned)> g_pTestSleep{nullptr};
}  // namespace

void CAppTimer::SetClockForTests(uint32_t (*now)(), void (*sleep)(unsigned ms))
{
	g_pTestNow = now;
	g_pTestSleep = sleep;
}

void CAppTimer::Sleep(unsigned ms)
{
	if (auto* sleep = g_pTestSleep.load())
		sleep(ms);
	else
		os::SleepMs(ms);
}

uint32_t CAppTimer::GetAppTime()
{
	if (auto* now = g_pTestNow.load())
		return now();
	float frequency = m_pFrequency.load(std::memory_order_relaxed);
	if (frequency == 0.0f) {
		// Milliseconds per tick: a 10 MHz counter gives 1000 / 10,000,000 = 0.0001.
		frequency = static_cast<float>(1000.0 / static_cast<double>(os::PerformanceFrequency()));
		m_pFrequency.store(frequency, std::memory_order_relaxed);
	}
	const auto counter = static_cast<int64_t>(os::PerformanceCounter());
	m_lCurrTime.store(counter, std::memory_order_relaxed);
	// The product is taken in double precision: a single-precision product of
	// a large counter would lose whole milliseconds.
	const double ms = static_cast<double>(counter) * static_cast<double>(frequency);
	// Going through uint64_t makes the cast to uint32_t wrap modulo 2^32, as the header promises.
	return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

float CAppTimer::GetSeconds()
{
	// Stays 0 until GetAppTime has read the real counter once, because both atomics start at zero.
	// While a test clock is installed it keeps the last real reading.
	return static_cast<float>(static_cast<double>(m_lCurrTime.load(std::memory_order_relaxed)) *
	                          static_cast<double>(m_pFrequency.load(std::memory_order_relaxed)) * 0.001);
}
