/*
 * SetPeriod picks the ticker's mode, Tick takes each frame's elapsed seconds and returns how many
 * whole periods they completed while updating the phase within the current one, and Reset restarts
 * the accumulation but keeps the period and the enabled state. The free functions convert the
 * physics library's rotation layout, three rows of four floats, into products and engine matrices.
 */
#include "game/items/FixedStepTicker.h"

#include <cfloat>
#include <cmath>

CFixedStepTicker::CFixedStepTicker() : m_fPeriod(-FLT_MAX) {}

void CFixedStepTicker::SetPeriod(float period)
{
	if (period == m_fPeriod)
		return;
	if (period == 0.0f) {
		m_bEnabled = true;
		m_fPeriod = 0.0f;
		m_fInversePeriod = 0.0f;
		return;
	}
	m_fPeriod = period;
	m_bEnabled = period > 0.0f;
	if (m_bEnabled)
		m_fInversePeriod = 1.0f / period;
}

uint32_t CFixedStepTicker::Tick(float elapsed)
{
	if (m_bPaused || !m_bEnabled || elapsed == 0.0f || !std::isfinite(elapsed))
		return 0;
	uint32_t passed = 0;
	if (m_fPeriod == 0.0f) {
		passed = 1;
		m_fPhase = 1.0f;
	} else {
		m_fLastStep = std::fabs(elapsed);
		m_fAccumulated += m_fLastStep;
		if (m_fAccumulated >= m_fPeriod) {
			// Counted, not subtracted one by one: a period below the
			// resolution of the accumulated time would never use it up.
			const double periods = std::floor(static_cast<double>(m_fAccumulated) / m_fPeriod);
			if (periods >= kMaxPeriodsPerTick) {
				passed = kMaxPeriodsPerTick;
				m_fAccumulated = 0.0f;
			} else {
				passed = static_cast<uint32_t>(periods);
				for (uint32_t i = 0; i < passed; ++i)
					m_fAccumulated -= m_fPeriod;
				// Float rounding may leave one more period, or a hair below 0.
				while (m_fAccumulated >= m_fPeriod && passed < kMaxPeriodsPerTick) {
					m_fAccumulated -= m_fPeriod;
					++passed;
				}
				if (m_fAccumulated < 0.0f || m_fAccumulated >= m_fPeriod)
					m_fAccumulated = 0.0f;
			}
		}
		m_fPhase = m_fInversePeriod * m_fAccumulated;
	}
	m_uPeriodCount += passed;
	if (m_bLatch && m_uPeriodCount >= 1)
		m_fPhase = 1.0f;
	return passed;
}

void CFixedStepTicker::Reset()
{
	m_bResetFlag = true;
	m_fAccumulated = 0.0f;
	m_bPaused = false;
	m_fPhase = 0.0f;
	m_uReserved[0] = m_uReserved[1] = 0;
	if (m_bLatch)
		m_uPeriodCount = 0;
}

void MultiplyRotationVector(float out[3], const float rotation[12], const float vector[3])
{
	// The temporary lets out be the same array as vector.
	float result[3];
	for (int i = 0; i < 3; ++i)
		result[i] = rotation[i * 4 + 0] * vector[0] + rotation[i * 4 + 1] * vector[1] + rotation[i * 4 + 2] * vector[2];
	for (int i = 0; i < 3; ++i)
		out[i] = result[i];
}

void MultiplyRotations(float out[12], const float a[12], const float b[12])
{
	// The temporary lets out be the same array as a or b.
	float result[9];
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			result[i * 3 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j];
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			out[i * 4 + j] = result[i * 3 + j];
}

void RotationPositionToMatrix(const float* rotation, const float* position, base::_SMatrix& out)
{
	if (!rotation || !position)
		return;
	for (int i = 0; i < 3; ++i) {
		for (int j = 0; j < 3; ++j)
			out.m[i][j] = rotation[j * 4 + i];
		out.m[i][3] = 0.0f;
	}
	out.m[3][0] = position[0];
	out.m[3][1] = position[1];
	out.m[3][2] = position[2];
	out.m[3][3] = 1.0f;
}
