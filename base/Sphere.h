// The engine's bounding sphere: radius first, then the centre. A radius whose
// bits are 0xFF7FFFFF (the most negative float) marks an empty sphere.
#pragma once

#include "base/Vector3D.h"

#include <cfloat>

namespace base {

constexpr float kEmptySphereRadius = -FLT_MAX;

struct CSphere
{
	float m_fRadius;
	SVector3D m_vCenter;

	bool IsEmpty() const { return m_fRadius == kEmptySphereRadius; }
	void SetEmpty() { m_fRadius = kEmptySphereRadius; m_vCenter = SVector3D(0.0f, 0.0f, 0.0f); }
};
static_assert(sizeof(CSphere) == 16);

}  // namespace base
