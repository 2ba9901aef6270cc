/*
 * Implements SQuaternion's arithmetic, conversions and interpolation. The Hamilton product and the
 * conjugate carry Rotate; SetEuler, FromRotationAxis, CalculateQuaternion and FromMatrix build a
 * rotation, while ToEuler and ToMatrix take one apart. Interpolation goes through Qslerp;
 * QslerpNoInvert keeps the sign of its second argument, and Qsquad nests two of its blends.
 * ToMatrix also serves records marked by a w above kEulerAnglesMarker, composing three axis
 * matrices instead of reading a quaternion.
 */
#include "base/Quaternion.h"

#include "base/Brell3DMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace base {

namespace {

constexpr float kUnitTolerance = 1e-6f;
constexpr float kSlerpLinear = 0.95f;        // at or above this, interpolate linearly
constexpr float kParallelDot = 0.9999f;      // directions this close count as equal or opposite
// |test| above this is a pole of the decomposition (the angle about Z is
// +-90 degrees, within 2.6 degrees).
constexpr float kEulerPole = 0.499f;
constexpr float kEulerAnglesMarker = 1.5f;
constexpr float kHalfPi = 1.57079632679489661923f;

// Four-component dot product; q and -q give the same rotation, so its sign tells which of the two
// lies nearer.
float Dot4(const SQuaternion& a, const SQuaternion& b)
{
	return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

void SetIdentity(_SMatrix& m)
{
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			m.m[i][j] = i == j ? 1.0f : 0.0f;
}

// a * b, row by column.
_SMatrix Product(const _SMatrix& a, const _SMatrix& b)
{
	_SMatrix r;
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
			            a.m[i][3] * b.m[3][j];
	return r;
}

}  // namespace

// Negates the vector part; for a unit quaternion this is the inverse rotation, which Rotate relies
// on.
SQuaternion& SQuaternion::Conjugate(const SQuaternion& q)
{
	x = -q.x;
	y = -q.y;
	z = -q.z;
	w = q.w;
	return *this;
}

float SQuaternion::Magnitude() const
{
	return std::sqrt(SquareMagnitude());
}

void SQuaternion::Normalize()
{
	// A zero length is left untouched so nothing is divided by zero, and a length within
	// kUnitTolerance of 1 is left as it is, so a near-unit quaternion is not rescaled on every
	// call.
	float fLength = Magnitude();
	if (fLength > 0.0f && std::fabs(fLength - 1.0f) > kUnitTolerance) {
		float inv = 1.0f / fLength;
		x *= inv;
		y *= inv;
		z *= inv;
		w *= inv;
	}
}

SQuaternion SQuaternion::operator*(const SQuaternion& b) const
{
	// Scalar part: w*b.w minus the dot of the vector parts; vector part: w*b.v + b.w*v plus the
	// cross product v x b.v. Example: (0, 0, 1, 0) times itself gives (0, 0, 0, -1).
	return SQuaternion(w * b.x + b.w * x + (y * b.z - z * b.y),
	                   w * b.y + b.w * y + (z * b.x - x * b.z),
	                   w * b.z + b.w * z + (x * b.y - y * b.x),
	                   w * b.w - (x * b.x + y * b.y + z * b.z));
}

void SQuaternion::Rotate(SVector3D& v) const
{
	SQuaternion conj;
	conj.Conjugate(*this);
	// The vector rides as a pure quaternion with w 0, and the result's w is dropped. The conjugate
	// is the inverse only for unit q, so a q of length 2 also scales v by 4.
	SQuaternion r = *this * SQuaternion(v.x, v.y, v.z, 0.0f) * conj;
	v.SetCoordinates(r.x, r.y, r.z);
}

void SQuaternion::SetEuler(float alpha, float beta, float gamma)
{
	// Half-angle cosines and sines of each axis, multiplied out as qz(alpha) qy(beta) qx(gamma).
	// Example: alpha = pi with beta = gamma = 0 gives c1 = 0, s1 = 1 and so (0, 0, 1, 0), a half
	// turn about Z.
	float c1 = std::cos(alpha * 0.5f), s1 = std::sin(alpha * 0.5f);
	float c2 = std::cos(beta * 0.5f), s2 = std::sin(beta * 0.5f);
	float c3 = std::cos(gamma * 0.5f), s3 = std::sin(gamma * 0.5f);
	w = c1 * c2 * c3 + s1 * s2 * s3;
	x = c1 * c2 * s3 - s1 * s2 * c3;
	y = c1 * s2 * c3 + s1 * c2 * s3;
	z = s1 * c2 * c3 - c1 * s2 * s3;
}

void SQuaternion::ToEuler(float& alpha, float& beta, float& gamma) const
{
	// test is half the sine of alpha: a turn by a about Z alone has z = sin(a/2) and w = cos(a/2),
	// so test = sin(a)/2.
	float test = x * y + z * w;
	// Near a pole beta and gamma cannot be told apart, so the whole remaining turn goes into beta
	// and gamma is 0. Example: a quarter turn about Z gives test = 0.5, so alpha = pi/2, beta = 0,
	// gamma = 0.
	if (test > kEulerPole) {
		beta = 2.0f * std::atan2(x, w);
		alpha = kHalfPi;
		gamma = 0.0f;
		return;
	}
	if (test < -kEulerPole) {
		beta = -2.0f * std::atan2(x, w);
		alpha = -kHalfPi;
		gamma = 0.0f;
		return;
	}
	beta = std::atan2(2.0f * (y * w - z * x), 1.0f - 2.0f * y * y - 2.0f * z * z);
	alpha = std::asin(std::clamp(2.0f * test, -1.0f, 1.0f));
	gamma = std::atan2(2.0f * (x * w - y * z), 1.0f - 2.0f * x * x - 2.0f * z * z);
}

void SQuaternion::ToEuler(SVector3D& e) const
{
	ToEuler(e.y, e.x, e.z);
}

void SQuaternion::FromRotationAxis(const SVector3D& axis, float angle)
{
	// A zero angle returns the identity before the axis is normalised, so a zero axis is accepted
	// with it.
	if (angle == 0.0f) {
		*this = Identity();
		return;
	}
	SVector3D n(axis);
	n.Normalize();
	FromNormalRotationAxis(n, angle);
}

void SQuaternion::FromNormalRotationAxis(const SVector3D& axis, float angle)
{
	// The axis must already be unit length, because the result's length is 1 only then. Example:
	// angle pi about X gives about (1, 0, 0, 0).
	float s = std::sin(angle * 0.5f);
	x = axis.x * s;
	y = axis.y * s;
	z = axis.z * s;
	w = std::cos(angle * 0.5f);
}

void SQuaternion::CalculateQuaternion(const SVector3D& from, const SVector3D& to, SQuaternion& out)
{
	SVector3D f(from), t(to);
	f.Normalize();
	t.Normalize();
	float d = DotProduct(f, t);
	if (d <= -kParallelDot) {
		// Opposite directions: a half turn about an axis at right angles to
		// from. That is Y for every direction in the horizontal plane; for
		// directions near Y, whose half turn about Y would not move them,
		// the axis comes from X instead.
		SVector3D axis = SVector3D::UNIT_Y - f * f.y;
		// f * f.y is Y projected onto the unit f, so the axis built above is Y's part at right
		// angles to f; for from = (0, 1, 0) it is zero and X's part is used instead.
		if (axis.SquaredLength() < 1e-6f)
			axis = SVector3D::UNIT_X - f * f.x;
		out.FromRotationAxis(axis, kPi);
		return;
	}
	// Nearly equal directions need no turn, and their cross product would be too short to
	// normalise.
	if (d >= kParallelDot) {
		out = Identity();
		return;
	}
	// The cross product is at right angles to both directions, and FromRotationAxis normalises it.
	// Example: from X to Y gives d = 0, axis Z and a quarter turn.
	SVector3D axis = f.Cross(t);
	out.FromRotationAxis(axis, std::acos(std::clamp(d, -1.0f, 1.0f)));
}

void SQuaternion::Qslerp(const SQuaternion& q1, const SQuaternion& q2In, float t)
{
	SQuaternion q2 = q2In;
	float d = Dot4(q1, q2);
	// Flipping q2 when the dot is negative makes the blend take the shorter arc between the two
	// equal rotations.
	if (d < 0.0f) {
		q2 = q2 * -1.0f;
		d = -d;
	}
	float s0, s1;
	// Below kSlerpLinear, sin(theta) is far enough from 0 to divide by; at or above it, plain
	// weights 1 - t and t are used. Example: d = 0 and t = 0.5 give theta = pi/2 and s0 = s1 =
	// sin(pi/4), about 0.707.
	if (d < kSlerpLinear) {
		float theta = std::acos(d);
		float inv = 1.0f / std::sin(theta);
		s0 = std::sin((1.0f - t) * theta) * inv;
		s1 = std::sin(t * theta) * inv;
	} else {
		s0 = 1.0f - t;
		s1 = t;
	}
	*this = q1 * s0 + q2 * s1;
}

void SQuaternion::QslerpNoInvert(const SQuaternion& q1, const SQuaternion& q2, float t)
{
	float d = Dot4(q1, q2);
	// q2 keeps its sign here; only dots inside (-0.95, 0.95) are blended in this branch, and the
	// rest go to Qslerp, which does flip a negative dot.
	if (d > -kSlerpLinear && d < kSlerpLinear) {
		float theta = std::acos(d);
		*this = (q1 * std::sin((1.0f - t) * theta) + q2 * std::sin(t * theta)) / std::sin(theta);
		return;
	}
	Qslerp(q1, q2, t);
}

void SQuaternion::Qsquad(const SQuaternion& p1, const SQuaternion& p2, const SQuaternion& p3,
                         const SQuaternion& p4, float t)
{
	SQuaternion a, b;
	a.QslerpNoInvert(p1, p2, t);
	b.QslerpNoInvert(p3, p4, t);
	// The weight 2t(1 - t) is 0 at t = 0 and t = 1, so the result is p1 and then p2 at the ends,
	// and the pull toward the p3..p4 blend peaks at 0.5 when t = 0.5.
	QslerpNoInvert(a, b, 2.0f * t * (1.0f - t));
}

SQuaternion SQuaternion::Qlog(const SQuaternion& q)
{
	// theta is half the rotation angle of a unit q; the vector part is rescaled from length
	// sin(theta) to theta. The identity, with theta 0, gives the zero quaternion.
	float theta = std::acos(std::clamp(q.w, -1.0f, 1.0f));
	float s = std::sin(theta);
	if (s <= 0.0f)
		return SQuaternion(0.0f, 0.0f, 0.0f, 0.0f);
	float k = theta / s;
	return SQuaternion(q.x * k, q.y * k, q.z * k, 0.0f);
}

SQuaternion SQuaternion::Qexp(const SQuaternion& q)
{
	// The inverse of Qlog: the vector's length is the half angle, and a zero vector gives (0, 0,
	// 0, 1).
	float theta = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
	SQuaternion r(0.0f, 0.0f, 0.0f, std::cos(theta));
	if (theta > 0.0f) {
		float k = std::sin(theta) / theta;
		r.x = q.x * k;
		r.y = q.y * k;
		r.z = q.z * k;
	}
	return r;
}

_SMatrix* SQuaternion::ToMatrix(_SMatrix& m) const
{
	// Euler-angle record: x, y and z are the angles about X, Y and Z, composed as rz * ry * rx.
	// Example: w = 2 with x = y = z = 0 gives the identity.
	if (w > kEulerAnglesMarker) {
		_SMatrix rx, ry, rz;
		SetIdentity(rx);
		SetIdentity(ry);
		SetIdentity(rz);
		float c = std::cos(x), s = std::sin(x);
		rx.m[1][1] = rx.m[2][2] = c;
		rx.m[1][2] = s;
		rx.m[2][1] = -s;
		c = std::cos(y);
		s = std::sin(y);
		ry.m[0][0] = ry.m[2][2] = c;
		ry.m[0][2] = -s;
		ry.m[2][0] = s;
		c = std::cos(z);
		s = std::sin(z);
		rz.m[0][0] = rz.m[1][1] = c;
		rz.m[0][1] = s;
		rz.m[1][0] = -s;
		m = Product(Product(rz, ry), rx);
		return &m;
	}
	SQuaternion q = *this;
	float fSqr = q.SquareMagnitude();
	// The copy is normalised here; one whose squared length is at most FLT_MIN becomes zero, and
	// the formulas below then give the identity matrix.
	if (fSqr <= FLT_MIN) {
		q = SQuaternion(0.0f, 0.0f, 0.0f, 0.0f);
	} else {
		float inv = 1.0f / std::sqrt(fSqr);
		q = q * inv;
	}
	float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
	float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
	float xw = q.x * q.w, yw = q.y * q.w, zw = q.z * q.w;
	// Each row is the image of an axis under row vectors. Example: a quarter turn about Z has zw =
	// 0.5, so row 0 is (0, 1, 0) and X goes to Y.
	m.m[0][0] = 1.0f - 2.0f * (yy + zz);
	m.m[0][1] = 2.0f * (xy + zw);
	m.m[0][2] = 2.0f * (xz - yw);
	m.m[0][3] = 0.0f;
	m.m[1][0] = 2.0f * (xy - zw);
	m.m[1][1] = 1.0f - 2.0f * (xx + zz);
	m.m[1][2] = 2.0f * (yz + xw);
	m.m[1][3] = 0.0f;
	m.m[2][0] = 2.0f * (xz + yw);
	m.m[2][1] = 2.0f * (yz - xw);
	m.m[2][2] = 1.0f - 2.0f * (xx + yy);
	m.m[2][3] = 0.0f;
	m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
	m.m[3][3] = 1.0f;
	return &m;
}

void SQuaternion::FromMatrix(const _SMatrix& mat)
{
	const auto& m = mat.m;
	// With a positive trace, w is large enough to divide by. Example: the identity has trace 3, so
	// w = 1, k = 0.25 and x = y = z = 0.
	float trace = m[0][0] + m[1][1] + m[2][2];
	if (trace > 0.0f) {
		w = 0.5f * std::sqrt(trace + 1.0f);
		float k = 0.25f / w;
		x = (m[1][2] - m[2][1]) * k;
		y = (m[2][0] - m[0][2]) * k;
		z = (m[0][1] - m[1][0]) * k;
		return;
	}
	// Shoemake: start from the largest diagonal element.
	if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
		// Example: a half turn about X, diagonal (1, -1, -1) with trace -1, gives x = 0.5 *
		// sqrt(4) = 1 and y = z = w = 0.
		x = 0.5f * std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
		float k = 0.25f / x;
		y = (m[0][1] + m[1][0]) * k;
		z = (m[0][2] + m[2][0]) * k;
		w = (m[1][2] - m[2][1]) * k;
	} else if (m[1][1] >= m[2][2]) {
		y = 0.5f * std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]);
		float k = 0.25f / y;
		x = (m[0][1] + m[1][0]) * k;
		z = (m[1][2] + m[2][1]) * k;
		w = (m[2][0] - m[0][2]) * k;
	} else {
		z = 0.5f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
		float k = 0.25f / z;
		x = (m[0][2] + m[2][0]) * k;
		y = (m[1][2] + m[2][1]) * k;
		w = (m[0][1] - m[1][0]) * k;
	}
}

}  // namespace base
