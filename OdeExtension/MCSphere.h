// The sphere arithmetic worlds and bodies share.
#pragma once

#include "OdeExtension/MCWorld.h"

#include <algorithm>
#include <cmath>

// Merges the sphere (p, r) into into unless one holds the other: the centre
// moves half way towards p and the radius becomes half the distance plus the
// larger radius.
inline void MCMergeSphere(SMCSphere& into, const float p[3], float r)
{
	const float d[3] = {p[0] - into.centre[0], p[1] - into.centre[1], p[2] - into.centre[2]};
	const float squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
	const float gap = into.radius - r;
	if (gap * gap > squared)
		return;
	for (int i = 0; i < 3; ++i)
		into.centre[i] += d[i] * 0.5f;
	into.radius = std::sqrt(squared) * 0.5f + std::max(r, into.radius);
}
