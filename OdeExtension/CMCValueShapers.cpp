/*
 * Moves a value toward a target in a straight line over a set time (CMCLinearRamp), and drives
 * that ramp through a delay and then four target and duration phases in order (CMCEnvelope). Set
 * stores the phases, Start arms the delay, and each envelope Step carries leftover time across
 * phase ends, so one large dt can finish several phases.
 */
#include "OdeExtension/MCValueShapers.h"

#include <cmath>

void CMCLinearRamp::SetTarget(float target, float duration)
{
	// The ramp restarts from wherever the value is now, even if an earlier ramp has not finished.
	m_fStart = m_fCurrent;
	m_fTarget = target;
	m_fDelta = target - m_fCurrent;
	m_fElapsed = 0;
	// No number is as good as none.
	m_fDuration = duration > 0 ? duration : 0;
}

void CMCLinearRamp::Step(float dt)
{
	if (std::isfinite(dt) && dt > 0)
		m_fElapsed += dt;
	// A duration of 0 (also what a negative or NaN duration becomes) lands on the target at once
	// and keeps the division below from dividing by zero.
	if (m_fElapsed >= m_fDuration)
		m_fCurrent = m_fTarget;
	else
		m_fCurrent = m_fStart + m_fDelta * m_fElapsed / m_fDuration;
}

void CMCEnvelope::Set(float delay, float duration1, float target1, float duration2, float target2, float duration3,
                      float target3, float duration4, float target4)
{
	m_fDelay = delay;
	const float durations[kPhases] = {duration1, duration2, duration3, duration4};
	const float targets[kPhases] = {target1, target2, target3, target4};
	for (int i = 0; i < kPhases; ++i) {
		m_Durations[i] = durations[i];
		m_Targets[i] = targets[i];
	}
}

void CMCEnvelope::Start()
{
	// A negative delay counts as none, so the first Step goes straight into phase 1.
	m_fDelayLeft = m_fDelay > 0 ? m_fDelay : 0;
	Enter(PHASE_DELAY);
}

void CMCEnvelope::Enter(EPhase phase)
{
	m_Phase = phase;
	if (phase >= PHASE_1)
		m_Ramp.SetTarget(m_Targets[phase - PHASE_1], m_Durations[phase - PHASE_1]);
}

void CMCEnvelope::Step(float dt)
{
	if (!std::isfinite(dt) || dt < 0)
		dt = 0;
	// Each pass ends at most one phase; phases of no length pass at once.
	while (m_Phase != PHASE_IDLE) {
		if (m_Phase == PHASE_DELAY) {
			if (dt < m_fDelayLeft) {
				m_fDelayLeft -= dt;
				return;
			}
			dt -= m_fDelayLeft;
			m_fDelayLeft = 0;
			Enter(PHASE_1);
			continue;
		}
		const float left = m_Ramp.GetDuration() - m_Ramp.GetElapsed();
		if (dt < left) {
			m_Ramp.Step(dt);
			return;
		}
		m_Ramp.Finish();
		dt -= left;
		// After phase 4 the envelope goes idle, which ends the loop. For example, dt 0.5 with 0.2
		// left in phase 1 finishes phase 1 and then steps phase 2 by the remaining 0.3.
		Enter(m_Phase == PHASE_4 ? PHASE_IDLE : static_cast<EPhase>(m_Phase + 1));
	}
}
