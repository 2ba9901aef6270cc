// Plane records of the math and collision code. Both hold the points p with
// normal . p + d = 0.
#pragma once

#include "base/Vector3D.h"

#include <cstdint>

namespace base {

// A point on the plane, the unit normal (a, b, c), the distance d and a
// validity flag. Frustum extraction writes only the normal and d.
struct SPlane
{
	float point[3];
	float a, b, c;
	float d;
	uint32_t bValid;

	// Normal = normalised (p2 - p1) x (p3 - p1), d = -(normal . p1); p1 is
	// kept as the plane's point and the plane is marked valid.
	void SetFromTriangle(const SVector3D& p1, const SVector3D& p2, const SVector3D& p3);
};
static_assert(sizeof(SPlane) == 32);

// Normal n, then the constant d.
struct CPlane
{
	SVector3D n;
	float d;
};

}  // namespace base
