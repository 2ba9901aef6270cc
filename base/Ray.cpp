/*
 * Implements CRay's set-up, transforms and intersection tests. SetRay and SetDirection keep the
 * direction normalised, while Transform moves the origin as a point and the direction as a vector.
 * Each test measures t along the direction from the origin.
 */
#include "base/Ray.h"

#include "base/Brell3DMath.h"

#include <cmath>

namespace base {

float CRay::m_fDummy = 0.0f;

namespace {

constexpr float kParallelDenominator = 1e-5f;
constexpr float kTriangleEpsilon = 1.1920929e-7f;  // single-precision machine epsilon

}  // namespace

void CRay::SetRay(const SVector3D& origin, const SVector3D& target)
{
	m_vOrigin = origin;
	SetDirection(target - origin);
}

void CRay::SetDirection(const SVector3D& d)
{
	d.Normalize(m_vDirection);
}

void CRay::Transform(const _SMatrix& m)
{
	m_vOrigin.UpdatePoint(m);
	m_vDirection.UpdateVector(m);
}

bool CRay::InvTransform(const _SMatrix& m)
{
	_SMatrix inv;
	if (!CBrell3DMath::MatrixInvert(inv, m))
		return false;
	Transform(inv);
	return true;
}

bool CRay::Intersects(const CPlane& plane, float& t) const
{
	float denom = DotProduct(plane.n, m_vDirection);
	if (std::fabs(denom) < kParallelDenominator)
		return false;
	// Example: plane y = 0 (n = (0, 1, 0), d = 0), origin (0, 5, 0), direction (0, -1, 0): denom
	// is -1 and t = 5.
	t = -(DotProduct(plane.n, m_vOrigin) + plane.d) / denom;
	return t >= 0.0f;
}

bool CRay::Intersects(const CSphere& sphere, float& t) const
{
	SVector3D w = m_vOrigin - sphere.m_vCenter;
	// closest is the parameter of the point nearest the centre, clamped to 0 so a sphere behind
	// the origin is measured from the origin itself.
	float closest = -DotProduct(w, m_vDirection) / DotProduct(m_vDirection, m_vDirection);
	if (closest < 0.0f)
		closest = 0.0f;
	float dist2 = (w + m_vDirection * closest).SquaredLength();
	float r2 = sphere.m_fRadius * sphere.m_fRadius;
	if (dist2 > r2)
		return false;
	if (dist2 > 0.0f) {
		// Steps back from the nearest point to the surface. Example: origin (0, 0, -10), direction
		// (0, 0, 1), centre (1, 0, 0), radius 2: closest is 10, dist2 is 1, and t = 10 - sqrt(3),
		// about 8.27.
		closest -= std::sqrt(r2 - dist2);
		if (closest < 0.0f)
			closest = 0.0f;
	}
	t = closest;
	return true;
}

bool CRay::Intersects(const CSphere& sphere) const
{
	SVector3D w = m_vOrigin - sphere.m_vCenter;
	float closest = -DotProduct(w, m_vDirection) / DotProduct(m_vDirection, m_vDirection);
	if (closest < 0.0f)
		closest = 0.0f;
	float dist2 = (w + m_vDirection * closest).SquaredLength();
	return dist2 <= sphere.m_fRadius * sphere.m_fRadius;
}

bool CRay::Intersects(const SVector3D& v0, const SVector3D& v1, const SVector3D& v2, float& t) const
{
	return Intersects(v0, v1, v2, ESides_Both, t);
}

bool CRay::Intersects(const SVector3D& v0, const SVector3D& v1, const SVector3D& v2, ESides sides,
                      float& t) const
{
	SVector3D e1 = v1 - v0, e2 = v2 - v0;
	SVector3D p = m_vDirection.Cross(e2);
	// det equals -(dir . (e1 x e2)), so it is negative for a ray running along the normal, which
	// is the back face; near 0 the ray is parallel to the triangle's plane.
	float det = DotProduct(e1, p);
	if (det > -kTriangleEpsilon && det < kTriangleEpsilon)
		return false;
	if (det < 0.0f && !(sides & ESides_Back))
		return false;
	if (det > 0.0f && !(sides & ESides_Front))
		return false;
	SVector3D s = m_vOrigin - v0;
	// u and v are the barycentric weights of v1 and v2; the hit lies inside only when both are at
	// least 0 and their sum is at most 1.
	float u = DotProduct(s, p) / det;
	if (u < 0.0f || u > 1.0f)
		return false;
	SVector3D q = s.Cross(e1);
	float v = DotProduct(m_vDirection, q) / det;
	if (v < 0.0f || u + v > 1.0f)
		return false;
	t = DotProduct(e2, q) / det;
	// A crossing behind the origin is not a hit of the ray.
	return t > 0.0f;
}

}  // namespace base
