// CPrecision: a tolerance for comparing floats and a decimal grid (scale, a
// power of ten) for rounding them. Comparisons are made in double, so sums
// and differences of the float arguments are not rounded to float first.
// All integer results are 1 for true and 0 for false.
#pragma once

#include "base/Vector3D.h"

#include <cstdint>

class CPrecision
{
public:
	// The engine's tolerances for coordinates (0.001) and floats (1e-6).
	static CPrecision CoordinatePrecision;
	static CPrecision FloatPrecision;

	constexpr CPrecision() { SetToleranceValue(0.0f); }
	constexpr explicit CPrecision(float t) { SetToleranceValue(t); }

	// Scale is the least power of ten with scale * t >= 1 for 0 < t < 1,
	// else 1.
	constexpr void SetToleranceValue(float t)
	{
		m_fTolerance = t;
		m_iScale = 1;
		if (t > 0.0f && t < 1.0f) {
			while (double(m_iScale) * double(t) < 1.0)
				m_iScale *= 10;
		}
	}
	float GetToleranceValue() const { return m_fTolerance; }
	int32_t GetScale() const { return m_iScale; }

	int EQUAL(float a, float b) const;
	int MORE(float a, float b) const;
	int LESS(float a, float b) const;
	int MORE_OR_EQUAL(float a, float b) const;
	int LESS_OR_EQUAL(float a, float b) const;
	int ON_SEGMENT(float v, float a, float b) const;
	int IN_SEGMENT(float v, float a, float b) const;
	int IN_SEGMENT_L(float v, float a, float b) const;
	// The intervals [a0, a1] and [b0, b1], low end first, within tolerance.
	int OverlapSegments(float a0, float a1, float b0, float b1) const;

	int EQUAL(const base::SVector3D& a, const base::SVector3D& b) const;
	int MORE(const base::SVector3D& a, const base::SVector3D& b) const;
	int LESS(const base::SVector3D& a, const base::SVector3D& b) const;
	int MORE_OR_EQUAL(const base::SVector3D& a, const base::SVector3D& b) const;
	int LESS_OR_EQUAL(const base::SVector3D& a, const base::SVector3D& b) const;
	int Point3DInVolume_L(const base::SVector3D& p, const base::SVector3D& origin, const base::SVector3D& size) const;
	int OverlapVolumes(const base::SVector3D& a0, const base::SVector3D& a1, const base::SVector3D& b0,
	                   const base::SVector3D& b1) const;

	float Truncate(float f) const;
	base::SVector3D Truncate(const base::SVector3D& v) const;
	float RoundUp(float f) const;
	float RoundDown(float f) const;
	// To the nearer grid value; exactly halfway goes down.
	float Round(float f) const;
	base::SVector3D RoundUp(const base::SVector3D& v) const;
	base::SVector3D RoundDown(const base::SVector3D& v) const;
	base::SVector3D Round(const base::SVector3D& v) const;

private:
	float m_fTolerance = 0.0f;
	int32_t m_iScale = 1;
};
