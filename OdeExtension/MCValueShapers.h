// Value shapers for game code that drives controls over time: a linear ramp
// and a five-phase envelope built from it (the rate-limited follower is
// CMCRateLimitedValue, beside the control smoother). Plain values of their
// owner, stepped by it; nothing in the library steps them.
#pragma once

// Moves from the value it holds to a target within a duration.
class CMCLinearRamp
{
public:
	explicit CMCLinearRamp(float value = 0) : m_fStart(value), m_fCurrent(value), m_fTarget(value) {}

	// Starts from the current value. A duration of 0 or less reaches the
	// target at the next step.
	void SetTarget(float target, float duration);
	// current = start + delta * elapsed / duration, the target once the
	// duration has passed.
	void Step(float dt);
	bool IsFinished() const { return m_fElapsed >= m_fDuration; }
	// At the target at once.
	void Finish()
	{
		m_fElapsed = m_fDuration;
		m_fCurrent = m_fTarget;
	}

	float GetValue() const { return m_fCurrent; }
	float GetTarget() const { return m_fTarget; }
	float GetElapsed() const { return m_fElapsed; }
	float GetDuration() const { return m_fDuration; }

private:
	float m_fStart;
	float m_fCurrent;
	float m_fTarget;
	float m_fDelta = 0;
	float m_fElapsed = 0;
	float m_fDuration = 0;
};

// A delay, then four phases that each ramp from the value reached to their
// target within their duration, then idle at the last target.
class CMCEnvelope
{
public:
	enum EPhase
	{
		PHASE_IDLE = 0,
		PHASE_DELAY,
		PHASE_1,
		PHASE_2,
		PHASE_3,
		PHASE_4,
	};
	static constexpr int kPhases = 4;

	explicit CMCEnvelope(float value = 0) : m_Ramp(value) {}

	// The nine parameters: the delay, then duration and target of each phase.
	void Set(float delay, float duration1, float target1, float duration2, float target2, float duration3,
	         float target3, float duration4, float target4);
	// Runs from the delay on, starting from the value held.
	void Start();
	// Time left over at the end of a phase goes on into the next one.
	void Step(float dt);

	EPhase GetPhase() const { return m_Phase; }
	float GetValue() const { return m_Ramp.GetValue(); }
	bool IsIdle() const { return m_Phase == PHASE_IDLE; }

private:
	void Enter(EPhase phase);

	CMCLinearRamp m_Ramp;
	EPhase m_Phase = PHASE_IDLE;
	float m_fDelay = 0;
	float m_fDelayLeft = 0;
	float m_Durations[kPhases] = {};
	float m_Targets[kPhases] = {};
};
