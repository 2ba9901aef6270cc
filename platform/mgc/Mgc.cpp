/*
 * Implements the routines declared in the header: normalising a vector, testing a point against an
 * oriented box, squared distances from a point to a box, a segment and a triangle, the crossing of
 * a segment with a triangle, and two sphere tests. The sphere tests reuse the point distances. The
 * triangle distance falls back to the distances to its edges when the triangle has no area. No
 * routine keeps state between calls.
 */
#include "platform/mgc/Mgc.h"

#include <algorithm>

namespace Mgc {

namespace {

// Relative tolerance under which a segment counts as parallel to a plane.
constexpr float kParallelTolerance = 1e-6f;

}  // namespace

// For example, (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). A length equal to fTolerance also
// sets the vector to zero.
float Vector3::Unitize(float fTolerance)
{
	float fLength = Length();
	if (fLength > fTolerance) {
		float fInv = 1.0f / fLength;
		x *= fInv;
		y *= fInv;
		z *= fInv;
		return fLength;
	}
	x = y = z = 0.0f;
	return 0.0f;
}

bool InBox(const Vector3& rkPoint, const Box3& rkBox, float fEpsilon)
{
	Vector3 kDiff = rkPoint - rkBox.Center;
	for (int i = 0; i < 3; ++i) {
		// The axes are taken as unit length, so the dot product is the offset along each axis. For
		// example, a box at (1, 1, 1) with x extent 1 rejects (2.5, 1, 1) because 1.5 > 1.
		if (std::fabs(kDiff.Dot(rkBox.Axis[i])) > rkBox.Extent[i] + fEpsilon)
			return false;
	}
	return true;
}

float SqrDistance(const Vector3& rkPoint, const Box3& rkBox)
{
	Vector3 kDiff = rkPoint - rkBox.Center;
	float fSqrDistance = 0.0f;
	for (int i = 0; i < 3; ++i) {
		// fExcess is how far the point lies outside the slab of axis i, and only positive excesses
		// add their squares. For example, (3, 4, 5) against the box at (1, 1, 1) with extents 1, 2
		// and 3 gives 1 + 1 + 1 = 3.
		float fExcess = std::fabs(kDiff.Dot(rkBox.Axis[i])) - rkBox.Extent[i];
		if (fExcess > 0.0f)
			fSqrDistance += fExcess * fExcess;
	}
	return fSqrDistance;
}

float SqrDistance(const Vector3& rkPoint, const Segment3& rkSegment)
{
	Vector3 kDiff = rkPoint - rkSegment.Origin;
	// fT is the projection scaled by the squared length. At or below 0 the origin is nearest, and
	// at or past the squared length the far end is nearest. The division runs only for 0 < fT <
	// fSqrLen, so a zero-length direction never divides.
	float fT = kDiff.Dot(rkSegment.Direction);
	if (fT > 0.0f) {
		float fSqrLen = rkSegment.Direction.SquaredLength();
		if (fT >= fSqrLen)
			kDiff -= rkSegment.Direction;
		else
			kDiff -= rkSegment.Direction * (fT / fSqrLen);
	}
	return kDiff.SquaredLength();
}

float SqrDistance(const Vector3& rkPoint, const Triangle3& rkTri, Vector3* pkClosest)
{
	// Closest point by the Voronoi regions of the vertices, edges and face.
	const Vector3& a = rkTri.Origin;
	const Vector3& ab = rkTri.Edge0;
	const Vector3& ac = rkTri.Edge1;
	Vector3 ap = rkPoint - a;
	Vector3 kClosest;

	// d1 to d6 are dot products of each edge with the point seen from each vertex. va, vb and vc
	// are unnormalised barycentric weights.
	float d1 = ab.Dot(ap);
	float d2 = ac.Dot(ap);
	Vector3 bp = ap - ab;
	float d3 = ab.Dot(bp);
	float d4 = ac.Dot(bp);
	Vector3 cp = ap - ac;
	float d5 = ab.Dot(cp);
	float d6 = ac.Dot(cp);
	float va = d3 * d6 - d5 * d4;
	float vb = d5 * d2 - d1 * d6;
	float vc = d1 * d4 - d3 * d2;

	// The regions are tested in this order: vertex a, vertex b, edge ab, vertex c, edge ac, edge
	// bc. Each later test relies on the earlier ones having failed.
	if (d1 <= 0.0f && d2 <= 0.0f) {
		kClosest = a;
	} else if (d3 >= 0.0f && d4 <= d3) {
		kClosest = a + ab;
	} else if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
		kClosest = a + ab * (d1 / (d1 - d3));
	} else if (d6 >= 0.0f && d5 <= d6) {
		kClosest = a + ac;
	} else if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
		kClosest = a + ac * (d2 / (d2 - d6));
	} else if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
		kClosest = a + ab + (ac - ab) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
	} else {
		// Inside the face, the weights divided by their sum give the point. The sum is 0 only when
		// the triangle has no area.
		float fSum = va + vb + vc;
		if (fSum > 0.0f) {
			float fInv = 1.0f / fSum;
			kClosest = a + ab * (vb * fInv) + ac * (vc * fInv);
		} else {
			// Degenerate triangle: the nearest of its three edges.
			Segment3 akEdge[3] = {{a, ab}, {a, ac}, {a + ab, ac - ab}};
			// The edge with the least squared distance wins, and a tie keeps the earlier edge.
			float fBest = SqrDistance(rkPoint, akEdge[0]);
			int iBest = 0;
			for (int i = 1; i < 3; ++i) {
				float f = SqrDistance(rkPoint, akEdge[i]);
				if (f < fBest) {
					fBest = f;
					iBest = i;
				}
			}
			const Segment3& e = akEdge[iBest];
			float fSqrLen = e.Direction.SquaredLength();
			// The closest point is found again on the winning edge, with fT clamped to [0, 1]. A
			// zero-length edge gives its origin.
			float fT = fSqrLen > 0.0f ? (rkPoint - e.Origin).Dot(e.Direction) / fSqrLen : 0.0f;
			fT = std::clamp(fT, 0.0f, 1.0f);
			kClosest = e.Origin + e.Direction * fT;
		}
	}
	if (pkClosest)
		*pkClosest = kClosest;
	return (rkPoint - kClosest).SquaredLength();
}

bool FindIntersection(const Segment3& rkSeg, const Triangle3& rkTri, Vector3& rkPoint)
{
	Vector3 kNormal = rkTri.Edge0.Cross(rkTri.Edge1);
	float fDenom = rkSeg.Direction.Dot(kNormal);
	float fScale = rkSeg.Direction.Length() * kNormal.Length();
	// This is a relative test: the dot product must exceed 1e-6 times the product of the two
	// lengths. It is written negated so that a NaN also returns false.
	if (!(std::fabs(fDenom) > kParallelTolerance * fScale))
		return false;

	Vector3 kDiff = rkSeg.Origin - rkTri.Origin;
	// fT is where the line meets the plane, and only values from 0 to 1 lie on the segment.
	float fT = -kDiff.Dot(kNormal) / fDenom;
	if (fT < 0.0f || fT > 1.0f)
		return false;

	// Barycentric coordinates of the hit point in the triangle's plane.
	Vector3 kHit = rkSeg.Origin + rkSeg.Direction * fT;
	Vector3 kRel = kHit - rkTri.Origin;
	float e00 = rkTri.Edge0.Dot(rkTri.Edge0);
	float e01 = rkTri.Edge0.Dot(rkTri.Edge1);
	float e11 = rkTri.Edge1.Dot(rkTri.Edge1);
	float r0 = kRel.Dot(rkTri.Edge0);
	float r1 = kRel.Dot(rkTri.Edge1);
	// fDet is the Gram determinant of the two edges and is 0 for a collapsed triangle. The negated
	// test also rejects a NaN.
	float fDet = e00 * e11 - e01 * e01;
	if (!(fDet > 0.0f))
		return false;
	float fS = (e11 * r0 - e01 * r1) / fDet;
	float fU = (e00 * r1 - e01 * r0) / fDet;
	if (fS < 0.0f || fU < 0.0f || fS + fU > 1.0f)
		return false;
	// rkPoint is written only on a hit, so a miss leaves the caller's value unchanged.
	rkPoint = kHit;
	return true;
}

bool TestIntersection(const Sphere& rkSphere, const Triangle3& rkTriangle)
{
	// Both sides are squared, so no square root is needed, and equality counts as touching.
	return SqrDistance(rkSphere.Center, rkTriangle) <= rkSphere.Radius * rkSphere.Radius;
}

bool TestIntersection(const Segment3& rkSegment, const Sphere& rkSphere)
{
	return SqrDistance(rkSphere.Center, rkSegment) <= rkSphere.Radius * rkSphere.Radius;
}

}  // namespace Mgc
