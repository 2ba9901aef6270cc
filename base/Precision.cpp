/*
 * Implements CPrecision's tolerance tests and grid rounding. Each float test widens or narrows one
 * bound by the tolerance. The vector tests apply a float test to x, y and z and require all three.
 * The box tests apply the interval tests axis by axis. Rounding multiplies by the power of ten
 * from SetToleranceValue, takes ceil or floor, and divides back.
 */
#include "base/Precision.h"

#include <cmath>

using base::SVector3D;

// The constexpr constructor computes the scale at compile time, so both objects are ready before
// any dynamic initialiser runs; coordinates get scale 1000.
constinit CPrecision CPrecision::CoordinatePrecision(0.001f);
constinit CPrecision CPrecision::FloatPrecision(1e-6f);

namespace {

// Returns 1 only when test holds on x, y and z, and && stops at the first failing axis, so vector
// MORE means greater on every axis, not greater in dictionary order.
template <typename F>
int AllThree(const SVector3D& a, const SVector3D& b, F test)
{
	return test(a.x, b.x) && test(a.y, b.y) && test(a.z, b.z) ? 1 : 0;
}

}  // namespace

int CPrecision::EQUAL(float a, float b) const
{
	// With tolerance 0.001, 1.0 and 1.0005 are equal, while 1.0 and 1.002 are not.
	return std::fabs(double(a) - double(b)) <= m_fTolerance ? 1 : 0;
}

int CPrecision::MORE(float a, float b) const
{
	return double(a) > double(b) + m_fTolerance ? 1 : 0;
}

int CPrecision::LESS(float a, float b) const
{
	return double(a) < double(b) - m_fTolerance ? 1 : 0;
}

int CPrecision::MORE_OR_EQUAL(float a, float b) const
{
	// MORE_OR_EQUAL is the negation of LESS, and LESS_OR_EQUAL the negation of MORE.
	return double(a) >= double(b) - m_fTolerance ? 1 : 0;
}

int CPrecision::LESS_OR_EQUAL(float a, float b) const
{
	return double(a) <= double(b) + m_fTolerance ? 1 : 0;
}

int CPrecision::ON_SEGMENT(float v, float a, float b) const
{
	// A closed interval widened by the tolerance at both ends; IN_SEGMENT is the open interval
	// narrowed at both ends.
	return double(a) - m_fTolerance <= v && v <= double(b) + m_fTolerance ? 1 : 0;
}

int CPrecision::IN_SEGMENT(float v, float a, float b) const
{
	return double(a) + m_fTolerance < v && v < double(b) - m_fTolerance ? 1 : 0;
}

int CPrecision::IN_SEGMENT_L(float v, float a, float b) const
{
	// Half-open, with both ends shifted down by the tolerance: at 0.001, [0, 1] accepts v from
	// -0.001 up to, but not including, 0.999, so an interval and the one starting where it ends
	// never both accept a value.
	return double(a) - m_fTolerance <= v && v < double(b) - m_fTolerance ? 1 : 0;
}

int CPrecision::OverlapSegments(float a0, float a1, float b0, float b1) const
{
	// Two closed intervals meet exactly when an end of one lies in the other; for example, [0, 1]
	// and [1.0005, 2] overlap at tolerance 0.001.
	return ON_SEGMENT(b0, a0, a1) || ON_SEGMENT(b1, a0, a1) || ON_SEGMENT(a0, b0, b1) || ON_SEGMENT(a1, b0, b1)
	           ? 1
	           : 0;
}

int CPrecision::EQUAL(const SVector3D& a, const SVector3D& b) const
{
	return AllThree(a, b, [this](float p, float q) { return EQUAL(p, q); });
}

int CPrecision::MORE(const SVector3D& a, const SVector3D& b) const
{
	return AllThree(a, b, [this](float p, float q) { return MORE(p, q); });
}

int CPrecision::LESS(const SVector3D& a, const SVector3D& b) const
{
	return AllThree(a, b, [this](float p, float q) { return LESS(p, q); });
}

int CPrecision::MORE_OR_EQUAL(const SVector3D& a, const SVector3D& b) const
{
	return AllThree(a, b, [this](float p, float q) { return MORE_OR_EQUAL(p, q); });
}

int CPrecision::LESS_OR_EQUAL(const SVector3D& a, const SVector3D& b) const
{
	return AllThree(a, b, [this](float p, float q) { return LESS_OR_EQUAL(p, q); });
}

int CPrecision::Point3DInVolume_L(const SVector3D& p, const SVector3D& origin, const SVector3D& size) const
{
	for (int i = 0; i < 3; ++i) {
		// The same half-open rule as IN_SEGMENT_L, with hi = origin + size, so boxes meeting at a
		// face do not both claim a point on it.
		double lo = double(origin[i]) - m_fTolerance;
		double hi = double(origin[i]) + double(size[i]) - m_fTolerance;
		if (!(lo <= p[i] && p[i] < hi))
			return 0;
	}
	return 1;
}

int CPrecision::OverlapVolumes(const SVector3D& a0, const SVector3D& a1, const SVector3D& b0,
                               const SVector3D& b1) const
{
	for (int i = 0; i < 3; ++i) {
		if (!OverlapSegments(a0[i], a1[i], b0[i], b1[i]))
			return 0;
	}
	return 1;
}

float CPrecision::Truncate(float f) const
{
	// Values within the tolerance of zero become exactly 0.
	return std::fabs(f) <= m_fTolerance ? 0.0f : f;
}

SVector3D CPrecision::Truncate(const SVector3D& v) const
{
	return SVector3D(Truncate(v.x), Truncate(v.y), Truncate(v.z));
}

float CPrecision::RoundUp(float f) const
{
	// With scale 1000: 1.2341 -> ceil(1234.1) / 1000 = 1.235, and RoundDown gives 1.234.
	return float(std::ceil(double(f) * m_iScale) / m_iScale);
}

float CPrecision::RoundDown(float f) const
{
	return float(std::floor(double(f) * m_iScale) / m_iScale);
}

float CPrecision::Round(float f) const
{
	double up = RoundUp(f), down = RoundDown(f);
	// For 1.2341, up - f is about 0.0009, which is not under half the step (0.0005), so the result
	// is 1.234; when f lies on the grid, up equals down.
	return up - f < (up - down) / 2 ? float(up) : float(down);
}

SVector3D CPrecision::RoundUp(const SVector3D& v) const
{
	return SVector3D(RoundUp(v.x), RoundUp(v.y), RoundUp(v.z));
}

SVector3D CPrecision::RoundDown(const SVector3D& v) const
{
	return SVector3D(RoundDown(v.x), RoundDown(v.y), RoundDown(v.z));
}

SVector3D CPrecision::Round(const SVector3D& v) const
{
	return SVector3D(Round(v.x), Round(v.y), Round(v.z));
}
