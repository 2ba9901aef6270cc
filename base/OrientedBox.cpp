/*
 * Implements the box's transform, renormalisation and corner listing, and hands the containment,
 * distance and sphere tests to the geometry kit's box routines.
 */
#include "base/OrientedBox.h"

#include "base/FastMath.h"

#include <cmath>

using base::SVector3D;

void COrientedBoundingBox3D::Update(const base::_SMatrix& m)
{
	SVector3D c(Center);
	c.UpdatePoint(m);
	Center = c;
	for (Mgc::Vector3& axis : Axis) {
		SVector3D a(axis);
		a.UpdateVector(m);
		axis = a;
	}
}

void COrientedBoundingBox3D::Normalize()
{
	for (int i = 0; i < 3; ++i) {
		float len = base::FastVectorLength(Axis[i].x, Axis[i].y, Axis[i].z);
		if (!(len > 0.0f))
			continue;
		// Example with an exact length: axis (0, 2, 0) with extent 3 becomes (0, 1, 0) with extent
		// 6, so the box keeps its size. The test also skips a NaN length.
		Extent[i] *= len;
		Axis[i] *= 1.0f / len;
	}
}

void COrientedBoundingBox3D::ComputeVertices(SVector3D* out) const
{
	// Edges are full lengths, twice the extents, and c0 is the centre minus half their sum.
	// Corners 4 to 7 add a second or third edge to earlier corners, so out must hold 8 entries.
	SVector3D a0 = Axis[0] * (2.0f * Extent[0]);
	SVector3D a1 = Axis[1] * (2.0f * Extent[1]);
	SVector3D a2 = Axis[2] * (2.0f * Extent[2]);
	SVector3D c0 = SVector3D(Center) - (a0 + a1 + a2) * 0.5f;
	out[0] = c0;
	out[1] = c0 + a0;
	out[2] = c0 + a1;
	out[3] = c0 + a2;
	out[4] = out[1] + a1;
	out[5] = out[1] + a2;
	out[6] = out[2] + a2;
	out[7] = out[4] + a2;
}

bool COrientedBoundingBox3D::Contains(const SVector3D& p) const
{
	return Mgc::InBox(p, *this, 0.0f);
}

double COrientedBoundingBox3D::GetDistance(const SVector3D& p) const
{
	return std::sqrt(double(Mgc::SqrDistance(p, *this)));
}

bool COrientedBoundingBox3D::Intersects(const Mgc::Sphere& s) const
{
	// The sum of the squared excesses along the axes is the squared
	// distance from the centre to the box.
	return Mgc::SqrDistance(s.Center, *this) <= s.Radius * s.Radius;
}
