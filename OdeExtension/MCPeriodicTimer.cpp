/*
 * Counts the whole periods that summed step lengths complete, carrying the remainder from call to
 * call and exposing it as a phase in [0, 1); a period of 0 fires once per nonzero step, and a
 * negative one stays off.
 */
#include "OdeExtension/MCPeriodicTimer.h"

#include <cmath>

CMCPeriodicTimer::CMCPeriodicTimer(float period) : m_fPeriod(period)
{
	if (period == 0) {
		m_bEnabled = true;
	} else if (period > 0) {
		m_bEnabled = true;
		m_fInversePeriod = 1.0f / period;
	}
}

void CMCPeriodicTimer::SetPeriod(float period)
{
	if (period == m_fPeriod)
		return;
	m_fPeriod = period;
	if (period == 0) {
		m_fInversePeriod = 0;
		m_bEnabled = true;
		return;
	}
	m_bEnabled = period > 0;
	if (period > 0)
		m_fInversePeriod = 1.0f / period;
}

void CMCPeriodicTimer::Reset()
{
	m_bRestart = true;
	m_fAccumulator = 0;
	m_bPaused = false;
	m_fPhase = 0;
	m_Words[0] = m_Words[1] = 0;
	if (m_bFireOnce)
		m_FireCount = 0;
}

int CMCPeriodicTimer::Advance(float dt)
{
	if (m_bPaused || !m_bEnabled || dt == 0)
		return 0;
	int count = 0;
	if (m_fPeriod == 0) {
		count = 1;
		m_fPhase = 1;
	} else {
		// The magnitude is used, so a negative dt advances the timer too.
		m_fLastStep = std::fabs(dt);
		m_fAccumulator += m_fLastStep;
		// Whole periods at once (a long pause must not loop for ever), then
		// whatever rounding left over.
		if (m_fAccumulator >= m_fPeriod) {
			// Example: period 0.1 and accumulator 0.35 give whole 3, a remainder of 0.05 and a
			// phase of 0.5.
			const double whole = std::floor(static_cast<double>(m_fAccumulator) / m_fPeriod);
			m_fAccumulator = static_cast<float>(m_fAccumulator - whole * m_fPeriod);
			count = static_cast<int>(std::fmin(whole, 1.0e9));
			while (m_fAccumulator >= m_fPeriod) {
				m_fAccumulator -= m_fPeriod;
				++count;
			}
			if (m_fAccumulator < 0)
				m_fAccumulator = 0;
		}
		m_fPhase = m_fInversePeriod * m_fAccumulator;
	}
	m_FireCount += count;
	// In fire-once mode the phase stays at 1 once any period has fired, until Reset clears the
	// count.
	if (m_bFireOnce && m_FireCount != 0)
		m_fPhase = 1;
	return count;
}
