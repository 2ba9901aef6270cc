// A timer that counts the whole periods elapsed time completes: a body's
// prediction timer, a sphere list's purge timer.
#pragma once

#include <cstdint>

class CMCPeriodicTimer
{
public:
	// A negative period leaves the timer off.
	explicit CMCPeriodicTimer(float period);

	// Nothing for the same period; 0 is on and fires every Advance; a
	// negative period switches it off.
	void SetPeriod(float period);
	void Reset();
	// Whole periods that dt completes; 0 while paused, off or for dt 0.
	int Advance(float dt);

	float GetPeriod() const { return m_fPeriod; }
	float GetPhase() const { return m_fPhase; }
	float GetLastStep() const { return m_fLastStep; }
	bool IsEnabled() const { return m_bEnabled; }
	void SetPaused(bool on) { m_bPaused = on; }
	void SetFireOnce(bool on) { m_bFireOnce = on; }
	bool GetRestart() const { return m_bRestart; }
	int GetFireCount() const { return m_FireCount; }

private:
	float m_fPeriod = 0;
	float m_fInversePeriod = 0;
	float m_fPhase = 0;
	float m_fAccumulator = 0;
	float m_fLastStep = 0;
	bool m_bEnabled = false;
	bool m_bPaused = false;
	bool m_bFireOnce = false;
	uint32_t m_Words[2] = {};
	bool m_bRestart = true;
	int m_FireCount = 0;
};
