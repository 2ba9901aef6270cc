// Rotation quaternions: x, y, z the vector part, w the scalar part; the
// identity is (0, 0, 0, 1). A w above 1.5 marks a record whose x, y, z hold
// three Euler angles instead (ToMatrix builds the matrix from them). Angles
// are radians. Matrices are row-vector _SMatrix records.
#pragma once

#include "base/Matrix.h"
#include "base/Vector3D.h"

namespace base {

struct SQuaternion
{
	float x, y, z, w;

	constexpr SQuaternion() : x(0), y(0), z(0), w(1) {}
	constexpr SQuaternion(float fX, float fY, float fZ, float fW) : x(fX), y(fY), z(fZ), w(fW) {}
	SQuaternion(float alpha, float beta, float gamma) { SetEuler(alpha, beta, gamma); }
	SQuaternion(const SVector3D& axis, float angle) { FromRotationAxis(axis, angle); }
	explicit SQuaternion(const _SMatrix& m) { FromMatrix(m); }

	constexpr SQuaternion(const SQuaternion&) = default;
	SQuaternion& operator=(const SQuaternion&) = default;
	bool operator==(const SQuaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
	float& operator[](int i) { return (&x)[i]; }
	float operator[](int i) const { return (&x)[i]; }

	static SQuaternion Identity() { return SQuaternion(0.0f, 0.0f, 0.0f, 1.0f); }
	bool IsIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 1.0f; }
	SQuaternion& Conjugate(const SQuaternion& q);
	void GetVector(SVector3D& out) const { out.SetCoordinates(x, y, z); }
	SVector3D GetVector() const { return SVector3D(x, y, z); }
	float Magnitude() const;
	float SquareMagnitude() const { return x * x + y * y + z * z + w * w; }
	// Scales to unit length unless the length is within 1e-6 of 1 (or 0).
	void Normalize();

	// The Hamilton product this (x) b.
	SQuaternion operator*(const SQuaternion& b) const;
	SQuaternion& mul(const SQuaternion& b) { *this = *this * b; return *this; }
	SQuaternion operator*(float f) const { return SQuaternion(x * f, y * f, z * f, w * f); }
	SQuaternion operator/(float f) const { return *this * (1.0f / f); }
	SQuaternion operator+(const SQuaternion& q) const { return SQuaternion(x + q.x, y + q.y, z + q.z, w + q.w); }
	SQuaternion operator-(const SQuaternion& q) const { return SQuaternion(x - q.x, y - q.y, z - q.z, w - q.w); }

	// v = q (x) (v, 0) (x) conjugate(q); q is not normalised first.
	void Rotate(SVector3D& v) const;

	// alpha about Z, beta about Y, gamma about X: q = qz(alpha) qy(beta) qx(gamma).
	void SetEuler(float alpha, float beta, float gamma);
	// Decomposes q = qy(beta) qz(alpha) qx(gamma) (alpha about Z, beta about
	// Y, gamma about X): the inverse of SetEuler when at most one angle is
	// non-zero.
	void ToEuler(float& alpha, float& beta, float& gamma) const;
	// alpha into e.y, beta into e.x, gamma into e.z.
	void ToEuler(SVector3D& e) const;

	void FromRotationAxis(const SVector3D& axis, float angle);
	void FromNormalRotationAxis(const SVector3D& axis, float angle);
	// The rotation that turns direction from into direction to.
	static void CalculateQuaternion(const SVector3D& from, const SVector3D& to, SQuaternion& out);

	void Qlerp(const SQuaternion& q1, const SQuaternion& q2, float t) { Qslerp(q1, q2, t); }
	void Qslerp(const SQuaternion& q1, const SQuaternion& q2, float t);
	void QslerpNoInvert(const SQuaternion& q1, const SQuaternion& q2, float t);
	void Qsquad(const SQuaternion& p1, const SQuaternion& p2, const SQuaternion& p3,
	            const SQuaternion& p4, float t);
	void Qspline(const SQuaternion&, const SQuaternion&, const SQuaternion&) {}

	_SMatrix* ToMatrix(_SMatrix& m) const;
	void FromMatrix(const _SMatrix& m);

private:
	static SQuaternion Qlog(const SQuaternion& q);
	static SQuaternion Qexp(const SQuaternion& q);
};
static_assert(sizeof(SQuaternion) == 16);

}  // namespace base
