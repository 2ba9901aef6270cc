// The angle arithmetic that turns an attitude error into a bounded command
// (the flyer's helicopter torques and the vehicle's stabilising use it).
// Angles are radians; an angle in range lies in [0, 2 pi). Exported.
#pragma once

#include "OdeExtension/MCExport.h"

class MC_API CMCAngleStabilisator
{
public:
	CMCAngleStabilisator();
	CMCAngleStabilisator(const CMCAngleStabilisator& other);
	CMCAngleStabilisator& operator=(const CMCAngleStabilisator& other);
	virtual ~CMCAngleStabilisator();

	// The signed shortest turn from a to b, both first brought into range by
	// one wrap.
	static float GetNearRotationDistance(float a, float b);
	// That turn over range (clamped to [-1, 1] with clamp), or over pi when
	// range is not above 0.
	static float GetTargetFactor(float current, float target, float range, bool clamp);
	// The same as GetTargetFactor.
	static float GetForceFactor(float current, float target, float range, bool clamp);
};
