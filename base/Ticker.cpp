/*
 * A _TTicker adds each advance to its elapsed time and calls its tick listener once for every
 * whole period that time holds. It calls its step listener once per advance and keeps the rest of
 * the period as its blending phase. CTickControl keeps its state in one function-local
 * STickControl: the owned tickers, the tickers waiting for erasure, the last clock reading and the
 * last frame's seconds. Tick turns two clock readings into a frame time, advances every owned
 * ticker by it and erases removed ones in batches.
 */
#include "base/Ticker.h"

#include "base/Global.h"
#include "base/Logging.h"
#include "platform/os/Cpu.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <list>
#include <vector>

namespace machine {

namespace {

// The random point of the period is scaled for 15-bit random numbers; rand()
// of this runtime gives 31 bits, so it is cut to 15.
constexpr int kRandomSteps = 32767;

}  // namespace

_TTicker::_TTicker() : _TTicker(1.0f) {}

_TTicker::_TTicker(float period)
{
	// Set before initialize, so a negative period, which returns early, leaves the ticker both
	// invalid and stopped; any other period clears it.
	m_bStopped = 1;
	initialize(period);
}

void _TTicker::initialize(float period)
{
	if (period < 0) {
		m_bValid = 0;
		return;
	}
	m_bValid = 1;
	m_fPeriod = period;
	m_fFrequency = period == 0 ? 0.0f : 1.0f / period;
	m_fElapsed = 0;
	m_fBlending = 0;
	m_bStopped = 0;
}

void _TTicker::initialize(unsigned long milliseconds)
{
	initialize(static_cast<float>(static_cast<double>(milliseconds) * 0.001));
}

void _TTicker::initializeFrequency(float hertz)
{
	if (hertz == 0)
		initialize(0.0f);
	else
		initialize(1.0f / hertz);
}

unsigned long _TTicker::tick(float seconds)
{
	if (m_bStopped || !m_bValid)
		return 0;
	unsigned long count = 0;
	if (m_fPeriod == 0) {
		m_fBlending = 1;
		count = 1;
	} else {
		m_fLastAdvance = seconds;
		m_fElapsed += seconds;
		// An advance back past 0 is mirrored: 0.2 s elapsed and an advance of -0.5 leave 0.3.
		if (m_fElapsed < 0)
			m_fElapsed = -m_fElapsed;
		bool looped = false;
		// Each pass fires one tick and takes one period off; with period 0.5 (frequency 2) and 1.3
		// s elapsed, the passes leave blending 1.6 then 0.6, fire two ticks and keep 0.3 s.
		while (m_fElapsed >= m_fPeriod) {
			looped = true;
			m_fBlending = m_fElapsed * m_fFrequency;
			if (m_fBlending > 1)
				m_fBlending -= 1;
			if (m_pTickListener)
				m_pTickListener->OnTick(this);
			++count;
			m_fElapsed -= m_fPeriod;
		}
		if (!looped)
			m_fBlending = m_fFrequency * m_fElapsed;
		if (std::fabs(m_fBlending) <= kPhaseSnap) {
			m_fBlending = 0;
			m_fElapsed = 0;
		}
	}
	if (m_pStepListener)
		m_pStepListener->OnStep(seconds);
	if (m_bLog)
		logging.Log(base::LOG_INFO,
		            "_TTicker::tick(%d) loop(%d) period(%.4f) elapsed(%.4f) modulate(%.4f) BlendFactor(%f)",
		            static_cast<int>(base::blGlobal.ActTime), static_cast<int>(count), m_fPeriod, seconds, m_fElapsed,
		            m_fBlending);
	return count;
}

unsigned long _TTicker::tick(unsigned long milliseconds)
{
	return tick(static_cast<float>(static_cast<double>(milliseconds) * 0.001));
}

void _TTicker::reset()
{
	m_fElapsed = 0;
	m_fBlending = 0;
	m_bStopped = 0;
}

void _TTicker::SetModulateTime(float t)
{
	if (m_bValid)
		tick(t - m_fElapsed);
}

void _TTicker::RandomModulateTime()
{
	if (!m_bValid)
		return;
	// r runs from 0 to kRandomSteps, so the target lies from 0 to the whole period; r 32767
	// reaches the period, fires one tick and leaves elapsed 0.
	const int r = rand() % (kRandomSteps + 1);
	tick(static_cast<float>(r) * m_fPeriod / static_cast<float>(kRandomSteps) - m_fElapsed);
}

void _TTicker::RemoveTickListener(ITickListener* listener)
{
	if (m_pTickListener == listener)
		m_pTickListener = nullptr;
}

void _TTicker::RemoveStepListener(ITickListener* listener)
{
	if (m_pStepListener == listener)
		m_pStepListener = nullptr;
}

}  // namespace machine

namespace {

using machine::_TTicker;

// A std::list, so tickers keep their addresses while others are added or erased.
struct STickControl
{
	std::list<_TTicker> tickers;  // addresses stay valid until erased
	std::vector<_TTicker*> removeList;
	unsigned long lastClock = 0;   // 0: none yet
	float frameSeconds = 0;
};

STickControl& Control()
{
	static STickControl control;
	return control;
}

}  // namespace

_TTicker* CTickControl::AddTicker(float period)
{
	STickControl& c = Control();
	c.tickers.emplace_back(period);
	return &c.tickers.back();
}

void CTickControl::RemoveTicker(_TTicker* ticker)
{
	if (!ticker)
		return;
	STickControl& c = Control();
	logging.Log(base::LOG_INFO, "CTickControl::RemoveTicker(%" PRIxPTR ")", reinterpret_cast<uintptr_t>(ticker));
	// Stopped before the duplicate check, so a second removal still stops the ticker without
	// listing it twice.
	ticker->m_bStopped = 1;
	for (const _TTicker* listed : c.removeList)
		if (listed == ticker)
			return;
	logging.Log(base::LOG_INFO, "CTickControl::AddToRemoveList(%" PRIxPTR ")", reinterpret_cast<uintptr_t>(ticker));
	c.removeList.push_back(ticker);
}

void CTickControl::Tick(unsigned long milliseconds)
{
	STickControl& c = Control();
	// The first reading only primes the clock; a clock that goes back clears it, so the next call
	// primes again and ticks nothing.
	if (c.lastClock == 0) {
		c.lastClock = milliseconds;
		return;
	}
	if (milliseconds < c.lastClock) {
		c.lastClock = 0;
		return;
	}
	// Readings of 1000 and 1033 ms give 0.033 s; the value is stored even for a frame over
	// kMaxFrameSeconds, which then advances nothing and skips erasure.
	const float elapsed = static_cast<float>(static_cast<double>(milliseconds - c.lastClock) * 0.001);
	c.lastClock = milliseconds;
	c.frameSeconds = elapsed;
	if (elapsed > kMaxFrameSeconds)
		return;

	// Tickers added by a listener during the pass wait for the next frame.
	size_t n = c.tickers.size();
	// RemoveTicker only lists tickers, so no ticker is erased while this pass walks the list.
	for (auto it = c.tickers.begin(); n > 0; ++it, --n)
		it->tick(elapsed);

	// Until kEraseBatch are listed, removed tickers stay in the list, stopped; a listed pointer
	// matching no ticker is dropped with the rest.
	if (c.removeList.size() < kEraseBatch)
		return;
	for (_TTicker* listed : c.removeList) {
		for (auto it = c.tickers.begin(); it != c.tickers.end(); ++it) {
			if (&*it == listed) {
				logging.Log(base::LOG_INFO, "CTickControl::EraseTicker(%" PRIxPTR ")",
				            reinterpret_cast<uintptr_t>(listed));
				c.tickers.erase(it);
				break;
			}
		}
	}
	c.removeList.clear();
}

void CTickControl::TickOne(_TTicker* ticker)
{
	// 0 before the first measured frame and after Reset, so the ticker is then not advanced.
	const float seconds = Control().frameSeconds;
	if (ticker && seconds != 0)
		ticker->tick(seconds);
}

void CTickControl::Reset()
{
	// Tickers and the remove list are kept; the next Tick only primes the clock.
	Control().lastClock = 0;
	Control().frameSeconds = 0;
}

uint64_t CTickControl::GetTimeStampCounter() { return os::ReadTimeStampCounter(); }

float CTickControl::GetFrameSeconds() { return Control().frameSeconds; }
unsigned CTickControl::GetTickerCount() { return static_cast<unsigned>(Control().tickers.size()); }
unsigned CTickControl::GetRemoveListSize() { return static_cast<unsigned>(Control().removeList.size()); }

bool CTickControl::Owns(const _TTicker* ticker)
{
	for (const _TTicker& t : Control().tickers)
		if (&t == ticker)
			return true;
	return false;
}
