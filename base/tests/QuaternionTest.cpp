#include "base/Quaternion.h"

#include "base/Brell3DMath.h"

#include <gtest/gtest.h>

#include <cmath>

using base::_SMatrix;
using base::CBrell3DMath;
using base::SQuaternion;
using base::SVector3D;

namespace {

using base::kPi;

void ExpectQuat(const SQuaternion& q, float x, float y, float z, float w, float tol = 1e-6f)
{
	EXPECT_NEAR(q.x, x, tol);
	EXPECT_NEAR(q.y, y, tol);
	EXPECT_NEAR(q.z, z, tol);
	EXPECT_NEAR(q.w, w, tol);
}

void ExpectVec(const SVector3D& v, float x, float y, float z, float tol = 1e-5f)
{
	EXPECT_NEAR(v.x, x, tol);
	EXPECT_NEAR(v.y, y, tol);
	EXPECT_NEAR(v.z, z, tol);
}

// The same rotation: q and -q.
float RotationDistance(const SQuaternion& a, const SQuaternion& b)
{
	float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
	return 1.0f - std::fabs(d);
}

}  // namespace

TEST(Quaternion, SetEulerRotateAndMatrixAgree)
{
	SQuaternion q(kPi / 2, 0, 0);
	ExpectQuat(q, 0, 0, std::sin(kPi / 4), std::cos(kPi / 4));
	SVector3D v(1, 0, 0);
	q.Rotate(v);
	ExpectVec(v, 0, 1, 0);
	_SMatrix m;
	q.ToMatrix(m);
	EXPECT_NEAR(m.m[0][0], 0, 1e-6f);
	EXPECT_NEAR(m.m[0][1], 1, 1e-6f);
	EXPECT_NEAR(m.m[0][2], 0, 1e-6f);
	EXPECT_EQ(m.m[0][3], 0);

	// For any angles, Rotate and the row vector times ToMatrix agree, and
	// SetEuler's matrix turns about X first: Rx(gamma) * Ry(beta) * Rz(alpha).
	const float angles[][3] = {{0.3f, -0.7f, 1.1f}, {2.5f, 0.2f, -2.9f}, {-1.0f, 1.4f, 0.1f}};
	for (const auto& a : angles) {
		SQuaternion r(a[0], a[1], a[2]);
		r.ToMatrix(m);
		_SMatrix rx, ry, rz, e;
		CBrell3DMath::SetRotateXMatrix(rx, a[2]);
		CBrell3DMath::SetRotateYMatrix(ry, a[1]);
		CBrell3DMath::SetRotateZMatrix(rz, a[0]);
		CBrell3DMath::MatrixMultiply(e, ry, rx);  // rx * ry
		CBrell3DMath::MatrixMultiply(e, rz, e);   // rx * ry * rz
		for (int i = 0; i < 3; ++i)
			for (int j = 0; j < 3; ++j)
				EXPECT_NEAR(m.m[i][j], e.m[i][j], 2e-6f) << i << j;
		SVector3D p(0.3f, -2, 5), pm(p);
		r.Rotate(p);
		pm.UpdateVector(m);
		ExpectVec(p, pm.x, pm.y, pm.z);
	}
}

TEST(Quaternion, EulerRoundTrips)
{
	// Single-axis angles come back: about Y for |beta| < pi, about X for
	// |gamma| < pi, about Z up to the pole.
	struct Row { float alpha, beta, gamma; float tol; };
	const Row rows[] = {
		{0, 1.0f, 0, 1e-5f}, {0, -3.0f, 0, 1e-4f}, {0, 3.1f, 0, 1e-4f},
		{0, 0, 2.0f, 1e-5f}, {0, 0, -0.5f, 1e-5f},
		{0.5f, 0, 0, 1e-5f}, {-0.5f, 0, 0, 1e-5f},
		// Past 64 degrees about Z the angle is still found.
		{70 * kPi / 180, 0, 0, 1e-5f}, {-80 * kPi / 180, 0, 0, 1e-5f}, {86 * kPi / 180, 0, 0, 1e-4f},
		// At the pole (within 2.6 degrees of 90) the angle is 90 degrees.
		{89 * kPi / 180, 0, 0, 2 * kPi / 180}, {kPi / 2, 0, 0, 1e-6f}, {-kPi / 2, 0, 0, 1e-6f},
	};
	for (const Row& r : rows) {
		SQuaternion q(r.alpha, r.beta, r.gamma);
		float a, b, g;
		q.ToEuler(a, b, g);
		EXPECT_NEAR(a, r.alpha, r.tol) << r.alpha << " " << r.beta << " " << r.gamma;
		EXPECT_NEAR(b, r.beta, r.tol) << r.alpha << " " << r.beta << " " << r.gamma;
		EXPECT_NEAR(g, r.gamma, r.tol) << r.alpha << " " << r.beta << " " << r.gamma;
	}
	SVector3D e;
	SQuaternion(0.25f, 0, 0).ToEuler(e);
	EXPECT_NEAR(e.y, 0.25f, 1e-6f);  // alpha into y
	EXPECT_NEAR(e.x, 0, 1e-6f);
	EXPECT_NEAR(e.z, 0, 1e-6f);
}

TEST(Quaternion, MatrixRoundTripAllBranches)
{
	// Rotations whose traces take each branch of FromMatrix.
	const SQuaternion qs[] = {
		SQuaternion(0.3f, -0.2f, 0.1f),            // trace > 0
		SQuaternion(SVector3D(1, 0, 0), 3.0f),     // x largest
		SQuaternion(SVector3D(0, 1, 0), 3.0f),     // y largest
		SQuaternion(SVector3D(0, 0, 1), 3.0f),     // z largest
		SQuaternion(SVector3D(1, 1, 1), kPi),      // trace -1
		SQuaternion(SVector3D(0.2f, -1, 0.5f), 2.7f),
	};
	for (const SQuaternion& q : qs) {
		_SMatrix m;
		q.ToMatrix(m);
		SQuaternion back(m);
		EXPECT_LT(RotationDistance(back, q), 1e-6f) << q.x << " " << q.y << " " << q.z << " " << q.w;
	}
	// A zero quaternion gives the identity matrix.
	_SMatrix m;
	SQuaternion(0, 0, 0, 0).ToMatrix(m);
	EXPECT_TRUE(CBrell3DMath::IsIdentity(m));
	// An unnormalised quaternion gives the matrix of its unit copy.
	_SMatrix m2;
	SQuaternion(0, 0, 1.2f, 1.2f).ToMatrix(m);  // w below the angle marker
	SQuaternion(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)).ToMatrix(m2);
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			EXPECT_NEAR(m.m[i][j], m2.m[i][j], 1e-6f);
}

TEST(Quaternion, EulerMarkerInToMatrix)
{
	// w = 2: x, y, z are angles about X, Y and Z; w = 1.5 is a quaternion.
	_SMatrix m, e;
	SQuaternion(0.3f, 0.4f, 0.5f, 2.0f).ToMatrix(m);
	CBrell3DMath::CreateRotationMatrix(e, SVector3D(0.3f, 0.4f, 0.5f));
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			EXPECT_NEAR(m.m[i][j], e.m[i][j], 1e-6f);
	SQuaternion(0, 0, 0, 1.5f).ToMatrix(m);
	EXPECT_TRUE(CBrell3DMath::IsIdentity(m));
}

TEST(Quaternion, NormalizeProductAxis)
{
	SQuaternion q(0, 0, 0, 1.0000005f);
	q.Normalize();
	EXPECT_EQ(q.w, 1.0000005f);
	SQuaternion z(0, 0, 0, 0);
	z.Normalize();
	EXPECT_EQ(z, SQuaternion(0, 0, 0, 0));
	SQuaternion big(0, 3, 0, 4);
	big.Normalize();
	ExpectQuat(big, 0, 0.6f, 0, 0.8f);

	// i * j = k.
	SQuaternion k = SQuaternion(1, 0, 0, 0) * SQuaternion(0, 1, 0, 0);
	ExpectQuat(k, 0, 0, 1, 0);
	SQuaternion c;
	c.Conjugate(SQuaternion(1, 2, 3, 4));
	EXPECT_EQ(c, SQuaternion(-1, -2, -3, 4));

	EXPECT_TRUE(SQuaternion(SVector3D(1, 0, 0), 0.0f).IsIdentity());
	SQuaternion zeroAxis(SVector3D(0, 0, 0), 1.0f);
	ExpectQuat(zeroAxis, 0, 0, 0, std::cos(0.5f));
	SQuaternion a(SVector3D(0, 0, 2), kPi);
	ExpectQuat(a, 0, 0, 1, 0);
}

TEST(Quaternion, CalculateQuaternion)
{
	struct Row { SVector3D from, to; };
	const Row rows[] = {
		{SVector3D::UNIT_X, SVector3D::UNIT_Y},
		{SVector3D(1, 2, 3), SVector3D(-2, 0.5f, 1)},
		{SVector3D::UNIT_X, SVector3D(-1, 0, 0)},   // opposite, horizontal: about Y
		{SVector3D(0, 1, 0), SVector3D(0, -1, 0)},  // opposite along Y
		{SVector3D(0, -5, 0), SVector3D(0, 2, 0)},
		{SVector3D(1, 0.5f, 0), SVector3D(-1, -0.5f, 0)},
		{SVector3D(0.01f, 1, 0), SVector3D(-0.01f, -1, 0)},
	};
	for (const Row& r : rows) {
		SQuaternion q;
		SQuaternion::CalculateQuaternion(r.from, r.to, q);
		SVector3D v(r.from), want(r.to);
		v.Normalize();
		want.Normalize();
		q.Rotate(v);
		ExpectVec(v, want.x, want.y, want.z, 1e-4f);
	}
	SQuaternion q;
	SQuaternion::CalculateQuaternion(SVector3D::UNIT_X, -SVector3D::UNIT_X, q);
	ExpectQuat(q, 0, 1, 0, std::cos(kPi / 2));
	SQuaternion::CalculateQuaternion(SVector3D(2, 0, 0), SVector3D::UNIT_X, q);
	EXPECT_TRUE(q.IsIdentity());
}

TEST(Quaternion, Interpolation)
{
	SQuaternion a(SVector3D(0, 0, 1), 0.2f), b(SVector3D(0, 0, 1), 1.2f);
	SQuaternion r;
	// Between q and -q the second is negated: the result is q.
	r.Qslerp(a, a * -1.0f, 0.7f);
	ExpectQuat(r, a.x, a.y, a.z, a.w);
	r.Qslerp(a, b, 0.5f);
	SQuaternion mid(SVector3D(0, 0, 1), 0.7f);
	ExpectQuat(r, mid.x, mid.y, mid.z, mid.w);
	r.Qlerp(a, b, 0.25f);
	SQuaternion quarter(SVector3D(0, 0, 1), 0.45f);
	ExpectQuat(r, quarter.x, quarter.y, quarter.z, quarter.w);
	// d >= 0.95: the plain (unnormalised) average.
	SQuaternion c(SVector3D(0, 0, 1), 0.5f);
	r.Qslerp(a, c, 0.5f);
	ExpectQuat(r, (a.x + c.x) / 2, (a.y + c.y) / 2, (a.z + c.z) / 2, (a.w + c.w) / 2);
	// No sign correction: the long way round from a to -b.
	SQuaternion nb = b * -1.0f;
	r.QslerpNoInvert(a, nb, 0.0f);
	ExpectQuat(r, a.x, a.y, a.z, a.w, 1e-5f);
	r.QslerpNoInvert(a, nb, 1.0f);
	ExpectQuat(r, nb.x, nb.y, nb.z, nb.w, 1e-5f);
	// Squad with equal pairs is the slerp of the pair.
	r.Qsquad(a, b, a, b, 0.5f);
	ExpectQuat(r, mid.x, mid.y, mid.z, mid.w, 1e-5f);
}
