/*
 * Checks CBrell3DMath's matrix, rotation, projection, view, clipping, frustum-plane and
 * bounding-sphere helpers against reference values worked out here. Matrices are applied to row
 * vectors, so MatrixMultiply(r, a, b) equals the ordinary product b * a, and b acts on a point
 * first. The rounding and float-to-int tests run through CBothConversions, once with the SSE2 flag
 * off and once with it on. Assertions raised by bad input are counted with CAssertWatch.
 */
#include "base/Brell3DMath.h"

#include "base/FastMath.h"
#include "base/Global.h"
#include "base/tests/AssertWatch.h"
#include "base/tests/BothConversions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

using base::_SMatrix;
using base::CBrell3DMath;
using base::SPlane;
using base::SRectInt64;
using base::SVector3D;
using base::SVector4D;

namespace {

using base::kPi;

// Fills the matrix row by row, m[i][j] taken from the list in order. The list must hold 16 values,
// because the iterator is not checked.
_SMatrix Mat(std::initializer_list<float> v)
{
	_SMatrix m;
	auto it = v.begin();
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			m.m[i][j] = *it++;
	return m;
}

_SMatrix Product(const _SMatrix& a, const _SMatrix& b)  // ordinary a * b
{
	_SMatrix r;
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j) {
			float s = 0;
			for (int k = 0; k < 4; ++k)
				s += a.m[i][k] * b.m[k][j];
			r.m[i][j] = s;
		}
	return r;
}

// A tolerance of 0 demands exact equality.
void ExpectMatrix(const _SMatrix& a, const _SMatrix& b, float tol = 1e-5f)
{
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "[" << i << "][" << j << "]";
}

// Runs the body with the SSE2 flag off and on: both conversions must agree.
class FastConversion : public CBothConversions
{
};

// kA and kB are affine: their last column is 0, 0, 0, 1 and row 3 holds the translation. The 3x3
// part of kA has determinant 25, so kA can be inverted.
const _SMatrix kA = Mat({1, 2, 0, 0, 0, 1, 3, 0, 4, 0, 1, 0, 5, 6, 7, 1});
const _SMatrix kB = Mat({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1});

}  // namespace

TEST(Brell3DMath, MultiplyIsBTimesA)
{
	_SMatrix r;
	CBrell3DMath::MatrixMultiply(r, kA, kB);
	// With a zero tolerance, the result must match the reference product bit for bit, with the
	// operands swapped.
	ExpectMatrix(r, Product(kB, kA), 0);
	// The result may be either operand.
	_SMatrix a = kA;
	CBrell3DMath::MatrixMultiply(a, a, kB);
	ExpectMatrix(a, Product(kB, kA), 0);
	_SMatrix b = kB;
	CBrell3DMath::MatrixMultiply(b, kA, b);
	ExpectMatrix(b, Product(kB, kA), 0);
	// b acts first on a row vector.
	SVector3D p(1, 0, 0), q(1, 0, 0);
	CBrell3DMath::VectorMatrixMultiply(p, r);
	CBrell3DMath::VectorMatrixMultiply(q, kB);
	CBrell3DMath::VectorMatrixMultiply(q, kA);
	// Transforming by r must match transforming by kB and then by kA.
	EXPECT_EQ(p, q);
}

TEST(Brell3DMath, InvertThresholds)
{
	struct Row { float m33, m03; int ok; };
	// The rows show a matrix is inverted only when it is close to affine. m[3][3] at 1.0005 and
	// m[0][3] at 0.0009 are accepted; deviations of 0.002 in either entry are refused.
	const Row rows[] = {
		{1.0f, 0, 1},
		{1.0005f, 0, 1},   // treated as 1
		{1.002f, 0, 0},
		{0.998f, 0, 0},
		{1.0f, 0.0009f, 1},
		{1.0f, 0.002f, 0},
		{1.0f, -0.002f, 0},
	};
	for (const Row& r : rows) {
		_SMatrix m = kA;
		m.m[3][3] = r.m33;
		m.m[0][3] = r.m03;
		_SMatrix inv = Mat({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
		EXPECT_EQ(CBrell3DMath::MatrixInvert(inv, m), r.ok) << r.m33 << " " << r.m03;
		if (!r.ok) {
			// A refused inversion leaves the output as it was, still filled with 9s.
			EXPECT_EQ(inv.m[0][0], 9);  // untouched
			continue;
		}
		_SMatrix affine = kA;
		_SMatrix id;
		CBrell3DMath::SetIdentityMatrix(id);
		// The inverse is checked against the exact kA, showing that the near-1 m[3][3] was treated
		// as 1 and the last column forced to 0, 0, 0, 1.
		ExpectMatrix(Product(affine, inv), id);
		EXPECT_EQ(inv.m[3][3], 1);
		EXPECT_EQ(inv.m[0][3], 0);
	}
	// A singular 3x3 part is rejected, the result left alone.
	_SMatrix flat = Mat({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1});
	_SMatrix out = kB;
	EXPECT_EQ(CBrell3DMath::MatrixInvert(out, flat), 0);
	ExpectMatrix(out, kB, 0);
	// In place.
	_SMatrix m = kA;
	// The output may be the input matrix itself.
	ASSERT_EQ(CBrell3DMath::MatrixInvert(m, m), 1);
	ExpectMatrix(Product(kA, m), Mat({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(Brell3DMath, RotationsAndBuilders)
{
	_SMatrix m;
	// A positive quarter turn about Z takes the x axis onto y, and the inverted multiply turns it
	// back.
	CBrell3DMath::SetRotateZMatrix(m, kPi / 2);
	SVector3D v(1, 0, 0);
	CBrell3DMath::VectorRotationMatrixMultiply(v, m);
	EXPECT_NEAR(v.y, 1, 1e-6f);
	CBrell3DMath::VectorRotationMatrixMultiplyInverted(v, m);
	EXPECT_NEAR(v.x, 1, 1e-6f);
	EXPECT_NEAR(v.y, 0, 1e-6f);

	// About the normal direction Z the turn is the other way.
	_SMatrix n;
	// The non-unit axis (0, 0, 5) still yields a unit result, with y at -1, opposite to
	// SetRotateZMatrix.
	CBrell3DMath::SetRotationMatrix(n, SVector3D(0, 0, 5), kPi / 2);
	SVector3D w(1, 0, 0);
	CBrell3DMath::VectorRotationMatrixMultiply(w, n);
	EXPECT_NEAR(w.y, -1, 1e-6f);

	// CreateRotationMatrix is Rz * Ry * Rx.
	_SMatrix rx, ry, rz, c;
	CBrell3DMath::SetRotateXMatrix(rx, 0.3f);
	CBrell3DMath::SetRotateYMatrix(ry, -1.1f);
	CBrell3DMath::SetRotateZMatrix(rz, 2.0f);
	CBrell3DMath::CreateRotationMatrix(c, SVector3D(0.3f, -1.1f, 2.0f));
	ExpectMatrix(c, Product(Product(rz, ry), rx));

	_SMatrix f;
	CBrell3DMath::FastSetRotateYMatrix(f, 0.7f);
	// The fast Y rotation stays within 0.025 of the exact one in every entry.
	ExpectMatrix(f, [] { _SMatrix r; CBrell3DMath::SetRotateYMatrix(r, 0.7f); return r; }(), 0.025f);

	_SMatrix b;
	SVector3D pos(7, 8, 9);
	CBrell3DMath::BuildMatrix(b, SVector3D(1, 2, 3), SVector3D(4, 5, 6), SVector3D(7, 8, 9), &pos);
	// The three axes fill rows 0..2 with 0 in column 3, and the position fills row 3.
	ExpectMatrix(b, Mat({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 7, 8, 9, 1}), 0);
	CBrell3DMath::BuildMatrix(b, SVector3D(1, 2, 3), SVector3D(4, 5, 6), SVector3D(7, 8, 9), nullptr);
	// Without a position, row 3 holds no translation.
	EXPECT_EQ(b.m[3][0], 0);
	SVector3D x, y, z;
	// GetAxis reads the axes back out of rows 0..2.
	CBrell3DMath::GetAxis(x, y, z, b);
	EXPECT_EQ(y, SVector3D(4, 5, 6));

	_SMatrix t;
	CBrell3DMath::MatrixTranspose(t, kA);
	// Transposing moves kA's m[3][0], which is 5, into m[0][3].
	EXPECT_EQ(t.m[0][3], 5);
	CBrell3DMath::InterpolateMatrix(t, kA, kB, 0.5f);
	// Halfway between kA's m[0][0] of 1 and kB's of 0 is 0.5.
	EXPECT_EQ(t.m[0][0], 0.5f);

	_SMatrix id;
	CBrell3DMath::SetIdentityMatrix(id);
	EXPECT_TRUE(CBrell3DMath::IsIdentity(id));
	// The identity check is exact: one step above 1 fails it.
	id.m[3][3] = 1.0000001f;
	EXPECT_FALSE(CBrell3DMath::IsIdentity(id));
}

TEST(Brell3DMath, ProjectionAndView)
{
	_SMatrix m = kA;
	// Both parameter sets are refused and leave m unchanged.
	EXPECT_EQ(CBrell3DMath::SetProjectionMatrix(m, 1.0f, 0.75f, 1.0f, 1.005f), 0);
	EXPECT_EQ(CBrell3DMath::SetProjectionMatrix(m, 0.01f, 0.75f, 1.0f, 100.0f), 0);
	ExpectMatrix(m, kA, 0);
	// For a field of view of pi/2 the cotangent of half the angle is 1. So m[1][1] is 1 and
	// m[0][0] is 0.75 * 1. With Q = 101 / (101 - 1) = 1.01, m[2][2] is Q and m[3][2] is -Q * near.
	// m[2][3] = 1 with m[3][3] = 0 copies z into w.
	ASSERT_EQ(CBrell3DMath::SetProjectionMatrix(m, kPi / 2, 0.75f, 1.0f, 101.0f), 1);
	EXPECT_NEAR(m.m[0][0], 0.75f, 1e-6f);
	EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);
	EXPECT_NEAR(m.m[2][2], 1.01f, 1e-6f);
	EXPECT_EQ(m.m[2][3], 1.0f);
	EXPECT_NEAR(m.m[3][2], -1.01f, 1e-6f);
	EXPECT_EQ(m.m[3][3], 0.0f);

	_SMatrix v = kB;
	// An eye equal to the target is refused and leaves v unchanged.
	EXPECT_EQ(CBrell3DMath::SetViewMatrix(v, SVector3D(1, 2, 3), SVector3D(1, 2, 3), SVector3D::UNIT_Y), 0);
	ExpectMatrix(v, kB, 0);
	// The eye maps to the origin and the target onto +z.
	struct Row { SVector3D eye, at, up, upAxis; };
	// The last two rows are the degenerate cases. Up parallel to the view falls back to Y, and a
	// view along Y with up Y falls back to Z, as upAxis states.
	const Row rows[] = {
		{SVector3D(1, 2, 3), SVector3D(1, 2, 10), SVector3D::UNIT_Y, SVector3D::UNIT_Y},
		{SVector3D(0, 0, 0), SVector3D(5, 0, 0), SVector3D(3, 0, 0), SVector3D::UNIT_Y},  // up along the view
		{SVector3D(0, 0, 0), SVector3D(0, 4, 0), SVector3D(0, 1, 0), SVector3D::UNIT_Z},  // view along Y
	};
	for (const Row& r : rows) {
		ASSERT_EQ(CBrell3DMath::SetViewMatrix(v, r.eye, r.at, r.up), 1);
		SVector3D e(r.eye), a(r.at), u(r.upAxis);
		CBrell3DMath::VectorMatrixMultiply(e, v);
		CBrell3DMath::VectorMatrixMultiply(a, v);
		CBrell3DMath::VectorRotationMatrixMultiply(u, v);
		EXPECT_NEAR(e.Length(), 0, 1e-5f);
		EXPECT_NEAR(a.x, 0, 1e-5f);
		EXPECT_NEAR(a.y, 0, 1e-5f);
		EXPECT_NEAR(a.z, (r.at - r.eye).Length(), 1e-5f);
		EXPECT_NEAR(u.y, 1, 1e-5f);  // the chosen up axis is the view's y
	}
}

TEST(Brell3DMath, RotateTransformAboutCentre)
{
	_SMatrix in;
	CBrell3DMath::SetIdentityMatrix(in);
	in.m[3][0] = 5;  // a transform that moves by 5 along x
	_SMatrix out;
	CBrell3DMath::RotateTransformMatrix(in, out, SVector3D(1, 0, 0), SVector3D(0, 0, 1), kPi / 2);
	// The point (2, 0, 0) turns about (1, 0, 0) to (1, 1, 0), then moves.
	SVector3D p(2, 0, 0);
	CBrell3DMath::VectorMatrixMultiply(p, out);
	EXPECT_NEAR(p.x, 6, 1e-5f);
	EXPECT_NEAR(p.y, 1, 1e-5f);
	CBrell3DMath::RotateTransformMatrix(in, out, SVector3D::ZERO, SVector3D(0, 0, 1), kPi / 2);
	SVector3D o(1, 0, 0);
	CBrell3DMath::VectorMatrixMultiply(o, out);
	// With the centre at the origin, (1, 0, 0) turns to (0, 1, 0) and then moves by 5 along x.
	EXPECT_NEAR(o.x, 5, 1e-5f);
	EXPECT_NEAR(o.y, 1, 1e-5f);

	CAssertWatch watch;
	// A NaN angle makes the matrix defective, and the test expects exactly two assertions.
	CBrell3DMath::RotateTransformMatrix(in, out, SVector3D::ZERO, SVector3D(0, 0, 1), std::nanf(""));
	EXPECT_EQ(watch.Raised(), 2u);
	EXPECT_NE(watch.Last().find("CBrell3DMath::RotateObject() Matrix is defect"), std::string::npos);
}

TEST(Brell3DMath, ExtractPlanesAndSpheres)
{
	SPlane p[6];
	// The fill lets the test see which bytes ExtractPlanes leaves alone. It sets a, b, c and d but
	// not point.
	std::memset(p, 0x55, sizeof(p));
	_SMatrix id;
	CBrell3DMath::SetIdentityMatrix(id);
	// Planes are built from the matrix columns: 0 is C3 + C0, 4 is C2 (near) and 5 is C3 - C2
	// (far).
	CBrell3DMath::ExtractPlanes(p, id);
	EXPECT_EQ(p[4].a, 0);
	EXPECT_EQ(p[4].b, 0);
	EXPECT_EQ(p[4].c, 1);
	EXPECT_EQ(p[4].d, 0);
	EXPECT_NEAR(p[0].a, 1, 1e-6f);   // C3 + C0 = (1, 0, 0, 1)
	EXPECT_NEAR(p[0].d, 1, 1e-6f);
	EXPECT_NEAR(p[5].c, -1, 1e-6f);  // C3 - C2 = (0, 0, -1, 1)
	EXPECT_NEAR(p[5].d, 1, 1e-6f);
	uint32_t untouched;
	std::memcpy(&untouched, &p[0].point[0], 4);
	EXPECT_EQ(untouched, 0x55555555u);

	// Planes of a real view-projection: the target is inside all six.
	_SMatrix view, proj, vp;
	// The eye is at the origin looking along +z, with a 90-degree view from 1 to 100. vp = view *
	// proj, so the view acts first.
	CBrell3DMath::SetViewMatrix(view, SVector3D(0, 0, 0), SVector3D(0, 0, 10), SVector3D::UNIT_Y);
	CBrell3DMath::SetProjectionMatrix(proj, kPi / 2, 1.0f, 1.0f, 100.0f);
	CBrell3DMath::MatrixMultiply(vp, proj, view);
	CBrell3DMath::ExtractPlanes(p, vp);
	for (int i = 0; i < 6; ++i)
		EXPECT_GT(p[i].c * 10 + p[i].d, 0) << i;
	EXPECT_LT(p[0].a * -20 + p[0].c * 10 + p[0].d, 0);  // far to the left
	EXPECT_LT(p[5].c * 200 + p[5].d, 0);  // beyond far
	EXPECT_LT(p[4].c * 0.5f + p[4].d, 0); // before near

	Mgc::Sphere s;
	const SVector3D pts[] = {SVector3D(-1, 0, 0), SVector3D(3, 2, 0), SVector3D(1, -2, 4)};
	CBrell3DMath::GenerateBoundingSphere(s, pts, 3);
	// The centre is the middle of the bounding box: x from -1 to 3 gives 1, y from -2 to 2 gives
	// 0, z from 0 to 4 gives 2. The radius is half the box diagonal, sqrt(4² + 4² + 4²) / 2.
	EXPECT_EQ(s.Center.x, 1);
	EXPECT_EQ(s.Center.y, 0);
	EXPECT_EQ(s.Center.z, 2);
	EXPECT_NEAR(s.Radius, std::sqrt(16 + 16 + 16.0f) / 2, 1e-5f);
	const Mgc::Sphere spheres[] = {{Mgc::Vector3(0, 0, 0), 1}, {Mgc::Vector3(4, 0, 0), 1}};
	CBrell3DMath::GenerateBoundingSphere(s, spheres, 2);
	// The spheres' box spans x from -1 to 5 and y and z from -1 to 1. That gives centre x = 2 and
	// half-diagonal sqrt(36 + 4 + 4) / 2.
	EXPECT_EQ(s.Center.x, 2);
	EXPECT_NEAR(s.Radius, std::sqrt(36 + 4 + 4.0f) / 2, 1e-5f);
	CBrell3DMath::GenerateBoundingSphere(s, pts, 0);
	EXPECT_EQ(s.Center.x, 0);
	// The expected radius implies that with no points the box keeps extents 2e8 wide on each axis,
	// centred on 0.
	EXPECT_NEAR(s.Radius, 0.5f * std::sqrt(3.0f) * 2e8f, 1e3f);
}

TEST(Brell3DMath, ClipLineInt64)
{
	const SRectInt64 r{0, 0, 100, 100};
	struct Row { int64_t p[6]; int result; int64_t q[6]; };
	// The result is 1 for a segment wholly inside (left unchanged), 0 for one wholly outside, and
	// 2 when its endpoints were moved. The rectangle bounds x and z, and y is interpolated. For
	// the "crosses max z" row, z reaches 100 at t = 0.5, where y is 50.
	const Row rows[] = {
		{{10, 5, 10, 90, 6, 90}, 1, {10, 5, 10, 90, 6, 90}},
		{{-10, 0, 10, -5, 0, 90}, 0, {-10, 0, 10, -5, 0, 90}},       // both left of min x
		{{50, 0, 50, 50, 100, 150}, 2, {50, 0, 50, 50, 50, 100}},    // crosses max z
		{{-50, 0, 50, 50, 100, 50}, 2, {0, 50, 50, 50, 100, 50}},    // crosses min x
		{{-50, 0, -50, 150, 0, 150}, 2, {0, 0, 0, 100, 0, 100}},     // both ends clipped
		{{-10, 0, 50, 50, 0, -10}, 2, {0, 0, 40, 40, 0, 0}},
		{{-100, 0, 50, 50, 0, -100}, 0, {0, 0, 0, 0, 0, 0}},         // passes outside the corner
	};
	for (const Row& row : rows) {
		int64_t x0 = row.p[0], y0 = row.p[1], z0 = row.p[2], x1 = row.p[3], y1 = row.p[4], z1 = row.p[5];
		EXPECT_EQ(CBrell3DMath::ClipLineInt64(x0, y0, z0, x1, y1, z1, &r), row.result) << row.p[0];
		// For rejected segments the endpoints are checked only in the -10 row, where they stay
		// unchanged.
		if (row.result != 0 || row.p[0] == -10) {
			EXPECT_EQ(x0, row.q[0]);
			EXPECT_EQ(y0, row.q[1]);
			EXPECT_EQ(z0, row.q[2]);
			EXPECT_EQ(x1, row.q[3]);
			EXPECT_EQ(y1, row.q[4]);
			EXPECT_EQ(z1, row.q[5]);
		}
	}
	// Far coordinates, whose 64-bit products would overflow.
	const SRectInt64 big{0, 0, int64_t(1) << 40, int64_t(1) << 40};
	int64_t x0 = -(int64_t(1) << 40), y0 = 0, z0 = 0, x1 = int64_t(1) << 40, y1 = int64_t(1) << 41, z1 = 0;
	EXPECT_EQ(CBrell3DMath::ClipLineInt64(x0, y0, z0, x1, y1, z1, &big), 2);
	EXPECT_EQ(x0, 0);
	// x goes from -2^40 to 2^40, so it crosses 0 at t = 0.5, where y is 2^41 / 2 = 2^40.
	EXPECT_EQ(y0, int64_t(1) << 40);
}

TEST(Brell3DMath, FastSinCosAndSmall)
{
	const float angles[] = {0.0f, kPi / 4, 1.0f, 2.0f, 3.0f, 4.0f, 5.5f, -0.5f, -2.5f};
	for (float a : angles) {
		float s, c;
		CBrell3DMath::FastSinCos(a, s, c);
		// A parabola per quadrant: within 0.025 of the true values.
		EXPECT_NEAR(s, std::sin(a), 0.025f) << a;
		EXPECT_NEAR(c, std::cos(a), 0.025f) << a;
	}
	float s, c;
	CBrell3DMath::FastSinCos(0, s, c);
	// At 0 the fast sine and cosine are exact.
	EXPECT_EQ(s, 0.0f);
	EXPECT_EQ(c, 1.0f);
	CBrell3DMath::FastSinCos(kPi / 4, s, c);
	EXPECT_NEAR(s, 0.7071f, 1e-4f);
	EXPECT_NEAR(c, 0.7071f, 1e-4f);

	EXPECT_FLOAT_EQ(CBrell3DMath::DtoR(180), 3.1415926f);
	EXPECT_FLOAT_EQ(CBrell3DMath::RtoD(1), 57.29578f);
	// With both weights at 0.5, the result is the mean of the four corners, (0 + 10 + 20 + 30) / 4
	// = 15.
	EXPECT_EQ(CBrell3DMath::BiInter(0, 10, 0.5f, 20, 30, 0.5f), 15.0f);
	EXPECT_EQ(CBrell3DMath::IsPointLeftOfLine(SVector3D(0, 0, 0), SVector3D(1, 0, 0), SVector3D(0, 1, 0)), 0);
	EXPECT_EQ(CBrell3DMath::IsPointLeftOfLine(SVector3D(0, 0, 0), SVector3D(0, 1, 0), SVector3D(1, 0, 0)), 1);
	// A point on the line gives 1, the same as a point on the left.
	EXPECT_EQ(CBrell3DMath::IsPointLeftOfLine(SVector3D(0, 0, 0), SVector3D(1, 1, 0), SVector3D(2, 2, 0)), 1);
	for (int i = 0; i < 100; ++i) {
		float r = base::RandomValue(2.0f);
		EXPECT_GE(r, 0.0f);
		EXPECT_LE(r, 2.0f);
	}
}

TEST_P(FastConversion, RoundingHelpers)
{
	// RoundDown is floor and RoundUp is ceiling. Floor truncates toward zero, so -0.7 gives 0 and
	// -1.5 gives -1. Round truncates f + 0.5, so -2.0 gives -1.5 and then -1, and -1.2 gives -0.7
	// and then 0.
	struct Row { float f; int down, up, floor, round; };
	const Row rows[] = {
		{-1.5f, -2, -1, -1, -1},
		{-2.0f, -2, -2, -2, -1},
		{1.2f, 1, 2, 1, 1},
		{2.0f, 2, 2, 2, 2},
		{2.5f, 2, 3, 2, 3},
		{3.0f, 3, 3, 3, 3},
		{-0.7f, -1, 0, 0, 0},
		{-1.2f, -2, -1, -1, 0},
		{0.49999997f, 0, 1, 0, 1},  // the float sum f + 0.5 is 1
		{1e6f + 0.5f, 1000000, 1000001, 1000000, 1000001},
		{0.0f, 0, 0, 0, 0},
	};
	for (const Row& r : rows) {
		EXPECT_EQ(CBrell3DMath::RoundDown(r.f), r.down) << r.f;
		EXPECT_EQ(CBrell3DMath::RoundUp(r.f), r.up) << r.f;
		EXPECT_EQ(CBrell3DMath::Floor(r.f), r.floor) << r.f;
		EXPECT_EQ(CBrell3DMath::Round(r.f), r.round) << r.f;
	}
	// Truncation is toward zero. Values outside the int range, and NaN below, give INT_MIN in both
	// conversion modes.
	const float truncs[][2] = {{0.99999994f, 0}, {-0.99999994f, 0}, {1.5f, 1}, {-1.5f, -1},
	                           {16777215.0f, 16777215}, {-3.0f, -3}, {5e9f, INT_MIN}, {-5e9f, INT_MIN}};
	for (const auto& t : truncs)
		EXPECT_EQ(base::FastFloatToInt(t[0]), int(t[1])) << t[0];
	EXPECT_EQ(base::FastFloatToInt(std::nanf("")), INT_MIN);
}

// The runs are named X87 for the flag off and SSE2 for the flag on.
INSTANTIATE_TEST_SUITE_P(Both, FastConversion, testing::Values(false, true), BothConversionsName);

TEST(Brell3DMath, FastVectorLength)
{
	EXPECT_EQ(base::FastVectorLength(0, 0, 0), 0.0f);
	// The fast length is approximate, here within 0.1 percent of 5; the zero vector gives exactly
	// 0.
	EXPECT_NEAR(base::FastVectorLength(3, 4, 0), 5.0f, 5.0f * 1e-3f);
	EXPECT_NEAR(base::FastVectorLength(0, 0, 1000), 1000.0f, 1.0f);
}

TEST(Plane, SetFromTriangle)
{
	SPlane p{};
	p.SetFromTriangle(SVector3D(0, 2, 0), SVector3D(0, 2, 1), SVector3D(1, 2, 0));
	// The normal comes from the cross product of the two edges from the first vertex. d = -(n · a)
	// = -2 for a at y 2, and point holds a point on the plane.
	EXPECT_FLOAT_EQ(p.b, 1);  // (0,0,1) x (1,0,0) = (0,1,0)
	EXPECT_FLOAT_EQ(p.d, -2);
	EXPECT_EQ(p.point[1], 2);
	EXPECT_EQ(p.bValid, 1u);
}
