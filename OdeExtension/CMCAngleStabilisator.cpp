/*
 * Angle helpers for steering toward a target: the shortest signed rotation between two angles, and
 * that rotation expressed as a factor of a range.
 */
#include "OdeExtension/MCAngleStabilisator.h"

#include "OdeExtension/MCVector.h"

CMCAngleStabilisator::CMCAngleStabilisator() = default;

CMCAngleStabilisator::CMCAngleStabilisator(const CMCAngleStabilisator&) = default;

CMCAngleStabilisator& CMCAngleStabilisator::operator=(const CMCAngleStabilisator&) = default;

CMCAngleStabilisator::~CMCAngleStabilisator() = default;

float CMCAngleStabilisator::GetNearRotationDistance(float a, float b)
{
	const float d = MCWrapAngle(b) - MCWrapAngle(a);
	// Brings the difference into [-pi, pi]: if wrapping leaves them unchanged, a = 3 and b = -3
	// give d = -6, which is returned as about 0.283.
	if (d > kMCPi)
		return d - kMCTwoPi;
	if (d < -kMCPi)
		return d + kMCTwoPi;
	return d;
}

float CMCAngleStabilisator::GetTargetFactor(float current, float target, float range, bool clamp)
{
	const float n = GetNearRotationDistance(current, target);
	// A range that is zero, negative or NaN falls back to pi, giving a factor within [-1, 1]
	// without clamping; otherwise n 0.5 over range 0.25 gives 2, or 1 when clamped.
	if (!(range > 0))
		return n / kMCPi;
	const float factor = n / range;
	return clamp ? MCClamp(factor, -1.0f, 1.0f) : factor;
}

float CMCAngleStabilisator::GetForceFactor(float current, float target, float range, bool clamp)
{
	return GetTargetFactor(current, target, range, clamp);
}
