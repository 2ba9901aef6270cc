// COrientedBoundingBox3D: the oriented box kept for frames, models and
// collision objects, laid out as the geometry kit's box (centre, three axes,
// three half lengths) so that the kit's tests apply to it directly.
#pragma once

#include "base/Matrix.h"
#include "base/Vector3D.h"
#include "platform/mgc/Mgc.h"

class COrientedBoundingBox3D : public Mgc::Box3
{
public:
	// Centre as a point, each axis by the 3x3 part (not renormalised).
	void Update(const base::_SMatrix& m);
	// Moves the axes' lengths (fast estimate) into the extents. A zero
	// axis is left as it is, with its extent.
	void Normalize();
	// The 8 corners: out[0] the lowest, out[7] the highest.
	void ComputeVertices(base::SVector3D* out) const;
	// The kit's point-in-box test with tolerance 0 (faces count as inside).
	bool Contains(const base::SVector3D& p) const;
	// Distance from the point to the box, 0 inside.
	double GetDistance(const base::SVector3D& p) const;
	bool Intersects(const Mgc::Sphere& s) const;
};
static_assert(sizeof(COrientedBoundingBox3D) == 60);
