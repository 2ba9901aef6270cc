/*
 * Matrix, vector, clipping, rounding and random helpers for 4x4 matrices in row-vector form, where
 * a point is a row times the matrix and translation sits in row 3. Builders overwrite a whole
 * matrix. MatrixMultiply, MatrixInvert and MatrixTranspose compute into a temporary first, so the
 * result may alias an input. The Fast* rotation builders take sine and cosine from FastSinCos. One
 * global instance, math, is defined here.
 */
#include "base/Brell3DMath.h"

#include "base/Assert.h"
#include "base/FastMath.h"
#include "base/Quaternion.h"

#include <cmath>
#include <cstdlib>

namespace base {

CBrell3DMath math;

namespace {

// The shortest vector SetViewMatrix accepts as a direction or an up vector.
constexpr float kViewMinLength = 1e-6f;
constexpr float kProjectionMinRange = 0.01f;
// Start of the running minimum and maximum in GenerateBoundingSphere.
constexpr float kBoundsStart = 1e8f;
constexpr float kFastAngleScale = 10430.378f;  // 65536 / 2 pi
constexpr float kFastPosScale = 6.1035156e-5f; // 1 / 16384
constexpr float kSqrtHalf = 0.70710677f;
constexpr float kFastCurve = 0.8284271f;
constexpr int kRandBits = 0x7FFF;              // rand() as a 15-bit value
constexpr float kRandScale = 3.051851e-5f;     // 1 / 32767

// Outcode bits of ClipLineInt64.
constexpr int kLeft = 1, kRight = 2, kBelow = 4, kAbove = 8;

void Translation(_SMatrix& m, float x, float y, float z)
{
	CBrell3DMath::SetIdentityMatrix(m);
	m.m[3][0] = x;
	m.m[3][1] = y;
	m.m[3][2] = z;
}

int Outcode(int64_t x, int64_t z, const SRectInt64& r)
{
	int code = 0;
	// Only x and z are tested; y is carried along by interpolation.
	if (x < r.minX)
		code |= kLeft;
	else if (x > r.maxX)
		code |= kRight;
	if (z < r.minZ)
		code |= kBelow;
	else if (z > r.maxZ)
		code |= kAbove;
	return code;
}

// a + (b - a) * (c - d) / (e - d) with 128-bit products, so that distant
// coordinates do not overflow; the quotient truncates toward zero.
int64_t Interpolate(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e)
{
	__int128 num = (__int128)(b - a) * (__int128)(c - d);
	// e must differ from d. ClipLineInt64 only interpolates across a bound that the two endpoints
	// lie on opposite sides of.
	return a + (int64_t)(num / (__int128)(e - d));
}

}  // namespace

void CBrell3DMath::MatrixMultiply(_SMatrix& result, const _SMatrix& a, const _SMatrix& b)
{
	_SMatrix r;
	// r[i][j] is row i of b times column j of a, so the result is b·a: a row vector is transformed
	// by b first, then by a.
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			r.m[i][j] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j] +
			            b.m[i][3] * a.m[3][j];
	result = r;
}

int CBrell3DMath::MatrixInvert(_SMatrix& result, const _SMatrix& mat)
{
	const auto& m = mat.m;
	// Only affine matrices, whose last column is (0,0,0,1) within kAffineTolerance, are inverted.
	// Otherwise 0 is returned and result is untouched.
	if (!(std::fabs(m[3][3] - 1.0f) <= kAffineTolerance && std::fabs(m[0][3]) <= kAffineTolerance &&
	      std::fabs(m[1][3]) <= kAffineTolerance && std::fabs(m[2][3]) <= kAffineTolerance))
		return 0;
	float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
	float c01 = m[1][0] * m[2][2] - m[1][2] * m[2][0];
	float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
	// Determinant of the upper 3x3 by cofactor expansion along row 0.
	float det = m[0][0] * c00 - m[0][1] * c01 + m[0][2] * c02;
	float inv = 1.0f / det;
	// A singular 3x3 part has no inverse: reported like a non-affine matrix.
	if (det == 0.0f || !std::isfinite(inv))
		return 0;
	_SMatrix r;
	r.m[0][0] = c00 * inv;
	r.m[0][1] = -(m[0][1] * m[2][2] - m[0][2] * m[2][1]) * inv;
	r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
	r.m[1][0] = -c01 * inv;
	r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
	r.m[1][2] = -(m[0][0] * m[1][2] - m[0][2] * m[1][0]) * inv;
	r.m[2][0] = c02 * inv;
	r.m[2][1] = -(m[0][0] * m[2][1] - m[0][1] * m[2][0]) * inv;
	r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
	r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
	r.m[3][3] = 1.0f;
	float t0 = m[3][0], t1 = m[3][1], t2 = m[3][2];
	// The inverse translation is minus the translation times the inverted 3x3. A pure shift by
	// (2,0,0) gives (-2,0,0).
	for (int j = 0; j < 3; ++j)
		r.m[3][j] = -(t0 * r.m[0][j] + t1 * r.m[1][j] + t2 * r.m[2][j]);
	result = r;
	return 1;
}

void CBrell3DMath::MatrixTranspose(_SMatrix& result, const _SMatrix& m)
{
	_SMatrix r;
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			r.m[i][j] = m.m[j][i];
	result = r;
}

void CBrell3DMath::InterpolateMatrix(_SMatrix& result, const _SMatrix& a, const _SMatrix& b, float t)
{
	// The lerp works element by element, so in-between rotation parts are generally not
	// orthonormal.
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			result.m[i][j] = a.m[i][j] + (b.m[i][j] - a.m[i][j]) * t;
}

bool CBrell3DMath::IsIdentity(const _SMatrix& m)
{
	// The comparison is exact: a matrix off from identity by rounding returns false.
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			if (m.m[i][j] != (i == j ? 1.0f : 0.0f))
				return false;
	return true;
}

void CBrell3DMath::SetIdentityMatrix(_SMatrix& m)
{
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			m.m[i][j] = i == j ? 1.0f : 0.0f;
}

namespace {

void RotX(_SMatrix& m, float s, float c)
{
	CBrell3DMath::SetIdentityMatrix(m);
	// For a row vector, a = π/2 (s = 1, c = 0) maps (0,1,0) to (0,0,1).
	m.m[1][1] = m.m[2][2] = c;
	m.m[1][2] = s;
	m.m[2][1] = -s;
}

void RotY(_SMatrix& m, float s, float c)
{
	CBrell3DMath::SetIdentityMatrix(m);
	m.m[0][0] = m.m[2][2] = c;
	m.m[0][2] = -s;
	m.m[2][0] = s;
}

void RotZ(_SMatrix& m, float s, float c)
{
	CBrell3DMath::SetIdentityMatrix(m);
	m.m[0][0] = m.m[1][1] = c;
	m.m[0][1] = s;
	m.m[1][0] = -s;
}

}  // namespace

void CBrell3DMath::SetRotateXMatrix(_SMatrix& m, float a) { RotX(m, std::sin(a), std::cos(a)); }
void CBrell3DMath::SetRotateYMatrix(_SMatrix& m, float a) { RotY(m, std::sin(a), std::cos(a)); }
void CBrell3DMath::SetRotateZMatrix(_SMatrix& m, float a) { RotZ(m, std::sin(a), std::cos(a)); }

void CBrell3DMath::FastSetRotateXMatrix(_SMatrix& m, float a)
{
	float s, c;
	FastSinCos(a, s, c);
	RotX(m, s, c);
}

void CBrell3DMath::FastSetRotateYMatrix(_SMatrix& m, float a)
{
	float s, c;
	FastSinCos(a, s, c);
	RotY(m, s, c);
}

void CBrell3DMath::FastSetRotateZMatrix(_SMatrix& m, float a)
{
	float s, c;
	FastSinCos(a, s, c);
	RotZ(m, s, c);
}

void CBrell3DMath::SetScaleMatrix(_SMatrix& m, const SVector3D& s)
{
	SetIdentityMatrix(m);
	m.m[0][0] = s.x;
	m.m[1][1] = s.y;
	m.m[2][2] = s.z;
}

void CBrell3DMath::SetTranslateMatrix(_SMatrix& m, const SVector3D& t)
{
	Translation(m, t.x, t.y, t.z);
}

void CBrell3DMath::SetRotationMatrixByNormalDirection(_SMatrix& m, const SVector3D& n, float a)
{
	// n must already have unit length; SetRotationMatrix normalises the axis before calling here.
	float c = std::cos(a), s = std::sin(a), k = 1.0f - c;
	m.m[0][0] = n.x * n.x * k + c;
	m.m[0][1] = n.x * n.y * k - s * n.z;
	m.m[0][2] = n.z * n.x * k + s * n.y;
	m.m[0][3] = 0.0f;
	m.m[1][0] = n.x * n.y * k + s * n.z;
	m.m[1][1] = n.y * n.y * k + c;
	m.m[1][2] = n.y * n.z * k - s * n.x;
	m.m[1][3] = 0.0f;
	m.m[2][0] = n.z * n.x * k - s * n.y;
	m.m[2][1] = n.y * n.z * k + s * n.x;
	m.m[2][2] = n.z * n.z * k + c;
	m.m[2][3] = 0.0f;
	m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
	m.m[3][3] = 1.0f;
}

void CBrell3DMath::SetRotationMatrix(_SMatrix& m, const SVector3D& axis, float a)
{
	SVector3D n(axis);
	n.Normalize();
	SetRotationMatrixByNormalDirection(m, n, a);
}

void CBrell3DMath::CreateRotationMatrix(_SMatrix& m, SVector3D angles)
{
	// Rz(z) * Ry(y) * Rx(x), multiplied out.
	float sx = std::sin(angles.x), cx = std::cos(angles.x);
	float sy = std::sin(angles.y), cy = std::cos(angles.y);
	float sz = std::sin(angles.z), cz = std::cos(angles.z);
	m.m[0][0] = cz * cy;
	m.m[0][1] = sz * cx + cz * sy * sx;
	m.m[0][2] = sz * sx - cz * sy * cx;
	m.m[0][3] = 0.0f;
	m.m[1][0] = -sz * cy;
	m.m[1][1] = cz * cx - sz * sy * sx;
	m.m[1][2] = cz * sx + sz * sy * cx;
	m.m[1][3] = 0.0f;
	m.m[2][0] = sy;
	m.m[2][1] = -cy * sx;
	m.m[2][2] = cy * cx;
	m.m[2][3] = 0.0f;
	m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
	m.m[3][3] = 1.0f;
}

void CBrell3DMath::BuildMatrix(_SMatrix& m, const SVector3D& xAxis, const SVector3D& yAxis,
                               const SVector3D& zAxis, const SVector3D* position)
{
	const SVector3D* rows[3] = {&xAxis, &yAxis, &zAxis};
	for (int i = 0; i < 3; ++i) {
		m.m[i][0] = rows[i]->x;
		m.m[i][1] = rows[i]->y;
		m.m[i][2] = rows[i]->z;
		m.m[i][3] = 0.0f;
	}
	// A null position leaves the origin in row 3.
	SVector3D p = position ? *position : SVector3D::ZERO;
	m.m[3][0] = p.x;
	m.m[3][1] = p.y;
	m.m[3][2] = p.z;
	m.m[3][3] = 1.0f;
}

void CBrell3DMath::GetAxis(SVector3D& x, SVector3D& y, SVector3D& z, const _SMatrix& m)
{
	// Reads rows 0 to 2, the layout BuildMatrix writes.
	x.SetCoordinates(m.m[0][0], m.m[0][1], m.m[0][2]);
	y.SetCoordinates(m.m[1][0], m.m[1][1], m.m[1][2]);
	z.SetCoordinates(m.m[2][0], m.m[2][1], m.m[2][2]);
}

int CBrell3DMath::SetProjectionMatrix(_SMatrix& m, float fov, float aspect, float fNear, float fFar)
{
	float s = std::sin(fov * 0.5f);
	// A near-to-far range or a half-angle sine below 0.01 returns 0 and leaves m untouched.
	if (std::fabs(fFar - fNear) < kProjectionMinRange || std::fabs(s) < kProjectionMinRange)
		return 0;
	float q = fFar / (fFar - fNear);
	// w is cot(fov/2), so fov = π/2 gives w = 1; aspect scales only x.
	float w = std::cos(fov * 0.5f) / s;
	for (auto& row : m.m)
		for (float& e : row)
			e = 0.0f;
	m.m[0][0] = aspect * w;
	m.m[1][1] = w;
	m.m[2][2] = q;
	// m[2][3] copies view z into w for the perspective divide. With near 1 and far 101, q = 1.01,
	// so depth is 0 at near and 1 at far.
	m.m[2][3] = 1.0f;
	m.m[3][2] = -q * fNear;
	return 1;
}

int CBrell3DMath::SetViewMatrix(_SMatrix& m, const SVector3D& eye, const SVector3D& at, const SVector3D& up)
{
	SVector3D view = at - eye;
	// Eye and target closer than 1e-6 give no direction: 0 is returned and m is untouched.
	if (view.Length() < kViewMinLength)
		return 0;
	view.Normalize();
	// The part of up along view is removed, so u is perpendicular to view.
	SVector3D u = up - view * DotProduct(up, view);
	// When up is parallel to view, world Y and then world Z serve as the up hint.
	if (u.Length() < kViewMinLength) {
		u = SVector3D::UNIT_Y - view * view.y;
		if (u.Length() < kViewMinLength) {
			u = SVector3D::UNIT_Z - view * view.z;
			if (u.Length() < kViewMinLength)
				return 0;
		}
	}
	u.Normalize();
	// The axes fill columns, so the 3x3 is the transpose of the camera basis. Row 3 is minus the
	// eye projected on each axis.
	SVector3D right = u.Cross(view);
	for (int i = 0; i < 3; ++i) {
		m.m[i][0] = right[i];
		m.m[i][1] = u[i];
		m.m[i][2] = view[i];
		m.m[i][3] = 0.0f;
	}
	m.m[3][0] = -DotProduct(eye, right);
	m.m[3][1] = -DotProduct(eye, u);
	m.m[3][2] = -DotProduct(eye, view);
	m.m[3][3] = 1.0f;
	return 1;
}

void CBrell3DMath::VectorMatrixMultiply(SVector3D& v, const _SMatrix& m)
{
	v.UpdatePoint(m);
}

void CBrell3DMath::VectorMatrixMultiply(SVector3D& out, const SVector3D& in, const _SMatrix& m)
{
	// Working on a copy lets out and in be the same vector.
	SVector3D v(in);
	v.UpdatePoint(m);
	out = v;
}

void CBrell3DMath::VectorMatrixMultiply(SVector4D& out, const SVector4D& in, const _SMatrix& m)
{
	SVector4D v(in);
	v.UpdatePoint(m);
	out = v;
}

void CBrell3DMath::VectorRotationMatrixMultiply(SVector3D& v, const _SMatrix& m)
{
	v.UpdateVector(m);
}

void CBrell3DMath::VectorRotationMatrixMultiply(SVector3D& out, const SVector3D& in, const _SMatrix& m)
{
	SVector3D v(in);
	v.UpdateVector(m);
	out = v;
}

void CBrell3DMath::VectorRotationMatrixMultiplyInverted(SVector3D& v, const _SMatrix& m)
{
	VectorRotationMatrixMultiplyInverted(v, v, m);
}

void CBrell3DMath::VectorRotationMatrixMultiplyInverted(SVector3D& out, const SVector3D& in, const _SMatrix& m)
{
	// Multiplies by the transpose of the 3x3 part, which undoes it only when that part is a pure
	// rotation.
	float x = m.m[0][0] * in.x + m.m[0][1] * in.y + m.m[0][2] * in.z;
	float y = m.m[1][0] * in.x + m.m[1][1] * in.y + m.m[1][2] * in.z;
	float z = m.m[2][0] * in.x + m.m[2][1] * in.y + m.m[2][2] * in.z;
	out.SetCoordinates(x, y, z);
}

void CBrell3DMath::TransformPN(SVector3D* out, const _SMatrix* m, const SVector3D* in)
{
	// in[0] is transformed as a point and in[1] as a direction; both arrays hold at least two
	// vectors.
	VectorMatrixMultiply(out[0], in[0], *m);
	VectorRotationMatrixMultiply(out[1], in[1], *m);
}

void CBrell3DMath::RotateTransformMatrix(const _SMatrix& in, _SMatrix& out, const SVector3D& centre,
                                         const SVector3D& axis, float angle)
{
	// BrellAssert fires on a nonzero first argument, so these report a NaN angle or result without
	// stopping.
	base::BrellAssert(std::isnan(angle), "CBrell3DMath::RotateObject() RotationAngle is defect");
	SQuaternion q;
	q.FromRotationAxis(axis, angle);
	_SMatrix t;
	q.ToMatrix(t);
	// A zero centre skips the two extra translations.
	if (!(centre.x == 0.0f && centre.y == 0.0f && centre.z == 0.0f)) {
		// Tr(-centre) * R * Tr(centre): turn about the centre.
		_SMatrix toOrigin, back;
		Translation(toOrigin, -centre.x, -centre.y, -centre.z);
		Translation(back, centre.x, centre.y, centre.z);
		MatrixMultiply(t, t, toOrigin);
		MatrixMultiply(t, back, t);
	}
	MatrixMultiply(out, in, t);
	base::BrellAssert(std::isnan(out.m[0][0]), "CBrell3DMath::RotateObject() Matrix is defect");
}

void CBrell3DMath::ExtractPlanes(SPlane* planes, const _SMatrix& mat)
{
	const auto& m = mat.m;
	// Plane k = C3 + kSign[k] * column kColumn[k]; plane 4 is column 2 alone.
	static constexpr int kColumn[6] = {0, 0, 1, 1, 2, 2};
	static constexpr float kSign[6] = {1.0f, -1.0f, -1.0f, 1.0f, 0.0f, -1.0f};
	for (int k = 0; k < 6; ++k) {
		int j = kColumn[k];
		float e[4];
		for (int i = 0; i < 4; ++i)
			e[i] = k == 4 ? m[i][2] : m[i][3] + kSign[k] * m[i][j];
		float len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
		// A zero-length normal is left unscaled instead of being divided by zero.
		float inv = len > 0.0f ? 1.0f / len : 1.0f;
		planes[k].a = e[0] * inv;
		planes[k].b = e[1] * inv;
		planes[k].c = e[2] * inv;
		planes[k].d = e[3] * inv;
	}
}

namespace {

void SphereFromBounds(Mgc::Sphere& s, const SVector3D& lo, const SVector3D& hi)
{
	s.Center = (lo + hi) * 0.5f;
	// The sphere surrounds the box: (0,0,0) to (2,2,2) gives centre (1,1,1) and radius √12 / 2 ≈
	// 1.73.
	s.Radius = (hi - lo).Length() * 0.5f;
}

}  // namespace

void CBrell3DMath::GenerateBoundingSphere(Mgc::Sphere& s, const SVector3D* points, int count)
{
	// With count 0 the bounds stay at ±1e8, giving centre 0 and radius about 1.73e8.
	SVector3D lo(kBoundsStart), hi(-kBoundsStart);
	for (int i = 0; i < count; ++i) {
		for (int k = 0; k < 3; ++k) {
			if (points[i][k] < lo[k])
				lo[k] = points[i][k];
			if (points[i][k] > hi[k])
				hi[k] = points[i][k];
		}
	}
	SphereFromBounds(s, lo, hi);
}

void CBrell3DMath::GenerateBoundingSphere(Mgc::Sphere& s, const Mgc::Sphere* spheres, int count)
{
	SVector3D lo(kBoundsStart), hi(-kBoundsStart);
	for (int i = 0; i < count; ++i) {
		for (int k = 0; k < 3; ++k) {
			// Each sphere adds its own axis-aligned box to the running bounds.
			float fLo = spheres[i].Center[k] - spheres[i].Radius;
			float fHi = spheres[i].Center[k] + spheres[i].Radius;
			if (fLo < lo[k])
				lo[k] = fLo;
			if (fHi > hi[k])
				hi[k] = fHi;
		}
	}
	SphereFromBounds(s, lo, hi);
}

int CBrell3DMath::IsPointLeftOfLine(const SVector3D& p0, const SVector3D& p1, const SVector3D& p2)
{
	// Uses x and y only, so z is ignored. A point exactly on the line counts as left and returns
	// 1.
	return (p1.y - p0.y) * (p2.x - p0.x) >= (p2.y - p0.y) * (p1.x - p0.x) ? 1 : 0;
}

int CBrell3DMath::ClipLineInt64(int64_t& x0, int64_t& y0, int64_t& z0, int64_t& x1, int64_t& y1,
                                int64_t& z1, const SRectInt64* r)
{
	int code0 = Outcode(x0, z0, *r);
	int code1 = Outcode(x1, z1, *r);
	int result = 1;
	// Returns 1 when both ends started inside and are untouched. Returns 0 once both ends lie
	// outside the same side. Returns 2 after moving an end. With bounds 0..10, (-10,0,5)→(10,0,5)
	// moves the first end to (0,0,5) and returns 2.
	while (code0 | code1) {
		if (code0 & code1)
			return 0;
		result = 2;
		bool first = code0 != 0;
		int code = first ? code0 : code1;
		int64_t x, y, z;
		// z bounds are clipped before x bounds. Each pass moves one outside end onto the bound it
		// violates.
		if (code & (kBelow | kAbove)) {
			z = (code & kBelow) ? r->minZ : r->maxZ;
			x = Interpolate(x0, x1, z, z0, z1);
			y = Interpolate(y0, y1, z, z0, z1);
		} else {
			x = (code & kRight) ? r->maxX : r->minX;
			z = Interpolate(z0, z1, x, x0, x1);
			y = Interpolate(y0, y1, x, x0, x1);
		}
		if (first) {
			x0 = x;
			y0 = y;
			z0 = z;
			code0 = Outcode(x0, z0, *r);
		} else {
			x1 = x;
			y1 = y;
			z1 = z;
			code1 = Outcode(x1, z1, *r);
		}
	}
	return result;
}

void CBrell3DMath::FastSinCos(float a, float& s, float& c)
{
	// The angle becomes 65536 units per turn: bits 14 and 15 give the quadrant and the low 14 bits
	// the position t in [0,1). The masks act on the two's-complement int, so negative angles wrap.
	int i = FastFloatToInt(a * kFastAngleScale);
	int quadrant = i & 0xC000;
	float t = float(i & 0x3FFF) * kFastPosScale;
	float u = t - 0.5f;
	// A parabola centred on 45°: at t = 0.5, u = 0 and s = c ≈ 0.707. At t = 0, v = 0.5, giving s
	// = 0 and c = 1.
	float v = kSqrtHalf - u * u * kFastCurve;
	switch (quadrant) {
	case 0:
		s = v + u;
		c = v - u;
		break;
	case 0x4000: {
		// Mirrored inside the quadrant: at t = 0, u2 = 0.5, giving s = 1 and c = 0.
		float u2 = 0.5f - t;
		float v2 = kSqrtHalf - u2 * u2 * kFastCurve;
		s = v2 + u2;
		c = u2 - v2;
		break;
	}
	case 0x8000:
		s = -v - u;
		c = u - v;
		break;
	default:
		s = u - v;
		c = v + u;
		break;
	}
}

int CBrell3DMath::RoundDown(float f)
{
	int i = FastFloatToInt(f);
	// Steps down when the conversion landed above f, so the result never exceeds f.
	return float(i) > f ? i - 1 : i;
}

int CBrell3DMath::RoundUp(float f)
{
	int i = FastFloatToInt(f);
	// Steps up when the conversion landed below f, so the result is never below f.
	return float(i) < f ? i + 1 : i;
}

int CBrell3DMath::Floor(float f)
{
	// Symmetric about zero: Floor(-f) equals -Floor(f).
	return f < 0.0f ? -FastFloatToInt(-f) : FastFloatToInt(f);
}

int CBrell3DMath::Round(float f)
{
	return FastFloatToInt(f + 0.5f);
}

float CBrell3DMath::BiInter(float a, float b, float s, float c, float d, float t)
{
	// Bilinear: a=0, b=2, c=4, d=6, s=t=0.5 gives p=1, q=5 and a result of 3.
	float p = a + (b - a) * s;
	float q = c + (d - c) * s;
	return p + (q - p) * t;
}

float RandomValue(float max)
{
	// Keeping 15 bits makes the range [0, max] whatever RAND_MAX is; 32767 maps to max.
	return float(std::rand() & kRandBits) * (max * kRandScale);
}

}  // namespace base
