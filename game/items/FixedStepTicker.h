// The fixed-step ticker, which turns variable frame times into whole fixed
// periods plus the fraction of the next one (the local physics and the
// camera flights step with it), and the conversions between the physics
// library's rotation layout (a 3 x 3 rotation as three rows of four floats,
// the fourth of each row unused) and the engine's 4 x 4 row-vector matrices.
//
// A time step that is not finite counts as no time; a period below what the
// accumulated time can resolve still ends, each tick passing at most
// kMaxPeriodsPerTick periods (the rest of the time is dropped).
#pragma once

#include "base/Matrix.h"

#include <cstdint>

class CFixedStepTicker
{
public:
	// Periods one tick passes at most.
	static constexpr uint32_t kMaxPeriodsPerTick = 1u << 16;

	CFixedStepTicker();

	// 0: one period per non-zero tick; negative: off until a period of 0 or
	// more is set. Setting the same period again changes nothing.
	void SetPeriod(float period);
	// The whole periods passed in the elapsed seconds (negative counts as
	// its absolute value); 0 while paused or off.
	uint32_t Tick(float elapsed);
	void Reset();

	float GetPeriod() const { return m_fPeriod; }
	// The fraction of the current period that has passed, 0 to 1.
	float GetPhase() const { return m_fPhase; }
	float GetAccumulatedTime() const { return m_fAccumulated; }
	float GetLastStep() const { return m_fLastStep; }
	bool IsEnabled() const { return m_bEnabled; }
	bool IsPaused() const { return m_bPaused; }
	void SetPaused(bool paused) { m_bPaused = paused; }
	// Once a period has passed the phase stays 1, and Reset clears the count.
	void SetLatch(bool latch) { m_bLatch = latch; }
	uint32_t GetPeriodCount() const { return m_uPeriodCount; }

private:
	float m_fPeriod;
	float m_fInversePeriod = 0.0f;
	float m_fPhase = 0.0f;
	float m_fAccumulated = 0.0f;
	float m_fLastStep = 0.0f;
	bool m_bEnabled = false;
	bool m_bPaused = false;
	bool m_bLatch = false;
	uint32_t m_uReserved[2] = {0, 0};  // cleared by Reset, read by nobody here
	bool m_bResetFlag = true;
	uint32_t m_uPeriodCount = 0;
};

// out = R v (R three rows of four floats, v and out three floats).
void MultiplyRotationVector(float out[3], const float rotation[12], const float vector[3]);
// out = A B on the 3 x 3 parts; the fourth float of each row of out is kept.
void MultiplyRotations(float out[12], const float a[12], const float b[12]);
// The row-vector matrix of rotation R and position p: the transpose of R,
// p as the fourth row. A missing R or p leaves out unchanged.
void RotationPositionToMatrix(const float* rotation, const float* position, base::_SMatrix& out);
