/*
 * Builds a plane through three points: a unit normal from the edges' cross product, and d that
 * puts p1 on the plane.
 */
#include "base/Plane.h"

namespace base {

void SPlane::SetFromTriangle(const SVector3D& p1, const SVector3D& p2, const SVector3D& p3)
{
	SVector3D n = (p2 - p1).Cross(p3 - p1);
	n.Normalize();
	a = n.x;
	b = n.y;
	c = n.z;
	d = -DotProduct(n, p1);
	point[0] = p1.x;
	point[1] = p1.y;
	point[2] = p1.z;
	bValid = 1;
}

}  // namespace base
