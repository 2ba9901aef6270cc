// CRay: a half-line (origin and unit direction) with plane, sphere and
// triangle tests for picking and line-of-sight queries. Hits are reported
// only at or ahead of the origin; the parameter t of a hit is the distance
// along the direction.
#pragma once

#include "base/Matrix.h"
#include "base/Plane.h"
#include "base/Sphere.h"
#include "base/Vector3D.h"

namespace base {

class CRay
{
public:
	// Which faces of a triangle may be hit: the back face is met by a ray
	// running along the normal (e1 x e2), the front face by one against it.
	enum ESides
	{
		ESides_Back = 1,
		ESides_Front = 2,
		ESides_Both = 3,
	};

	static float m_fDummy;

	CRay() = default;
	CRay(const SVector3D& origin, const SVector3D& target) { SetRay(origin, target); }
	CRay(const CRay&) = default;
	CRay& operator=(const CRay&) = default;

	void SetRay(const CRay& r) { *this = r; }
	// Origin and the normalised direction towards target.
	void SetRay(const SVector3D& origin, const SVector3D& target);
	void SetOrigin(const SVector3D& o) { m_vOrigin = o; }
	SVector3D& AccessOrigin() { return m_vOrigin; }
	const SVector3D& GetOrigin() const { return m_vOrigin; }
	void GetOrigin(SVector3D& out) const { out = m_vOrigin; }
	void SetDirection(const SVector3D& d);
	const SVector3D& GetDirection() const { return m_vDirection; }
	void GetDirection(SVector3D& out) const { out = m_vDirection; }

	void Translate(const SVector3D& v) { m_vOrigin += v; }
	CRay& operator+=(const SVector3D& v) { Translate(v); return *this; }
	void InvTranslate(const SVector3D& v) { m_vOrigin -= v; }
	CRay& operator-=(const SVector3D& v) { InvTranslate(v); return *this; }
	CRay operator+(const SVector3D& v) const { CRay r(*this); r += v; return r; }
	CRay operator-(const SVector3D& v) const { CRay r(*this); r -= v; return r; }

	SVector3D GetPoint(float t) const { return m_vOrigin + m_vDirection * t; }
	void GetPoint(SVector3D& out, float t) const { out = GetPoint(t); }

	// Origin as a point, direction by the 3x3 part (not renormalised).
	void Transform(const _SMatrix& m);
	CRay& operator*=(const _SMatrix& m) { Transform(m); return *this; }
	CRay operator*(const _SMatrix& m) const { CRay r(*this); r.Transform(m); return r; }
	// Transform by the inverse; a matrix without an inverse (see
	// CBrell3DMath::MatrixInvert) leaves the ray unchanged and gives false.
	bool InvTransform(const _SMatrix& m);

	// Plane: t written unless the ray runs parallel (|n . dir| < 1e-5);
	// true when t >= 0.
	bool Intersects(const CPlane& plane, float& t) const;
	// Sphere: t is the entry point, 0 when the origin is inside.
	bool Intersects(const CSphere& sphere, float& t) const;
	bool Intersects(const CSphere& sphere) const;
	// Triangle (both faces), t written for every hit of the triangle's
	// plane inside it; true when t > 0.
	bool Intersects(const SVector3D& v0, const SVector3D& v1, const SVector3D& v2, float& t) const;
	// Triangle with the admitted faces; true when t > 0.
	bool Intersects(const SVector3D& v0, const SVector3D& v1, const SVector3D& v2, ESides sides, float& t) const;

protected:
	SVector3D& AccessDirection() { return m_vDirection; }

private:
	SVector3D m_vOrigin;
	SVector3D m_vDirection;
};
static_assert(sizeof(CRay) == 24);

}  // namespace base
