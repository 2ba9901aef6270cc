#include "base/AppTimer.h"

#include "platform/os/Os.h"

int64_t CAppTimer::m_lCurrTime = 0;
float CAppTimer::m_pFrequency = 0.0f;

CAppTimer::~CAppTimer() = default;

namespace {
uint32_t (*g_pTestNow)() = nullptr;
void (*g_pTestSleep)(unsigned) = nullptr;
}  // namespace

void CAppTimer::SetClockForTests(uint32_t (*now)(), void (*sleep)(unsigned ms))
{
	g_pTestNow = now;
	g_pTestSleep = sleep;
}

void CAppTimer::Sleep(unsigned ms)
{
	if (g_pTestSleep)
		g_pTestSleep(ms);
	else
		os::SleepMs(ms);
}

uint32_t CAppTimer::GetAppTime()
{
	if (g_pTestNow)
		return g_pTestNow();
	if (m_pFrequency == 0.0f)
		m_pFrequency = static_cast<float>(1000.0 / static_cast<double>(os::PerformanceFrequency()));
	m_lCurrTime = static_cast<int64_t>(os::PerformanceCounter());
	// The product is taken in double precision: a single-precision product of
	// a large counter would lose whole milliseconds.
	const double ms = static_cast<double>(m_lCurrTime) * static_cast<double>(m_pFrequency);
	return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

float CAppTimer::GetSeconds()
{
	return static_cast<float>(static_cast<double>(m_lCurrTime) * static_cast<double>(m_pFrequency) * 0.001);
}
