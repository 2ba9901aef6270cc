/*
 * Checks CRay as built from two points: the direction is the normalised difference, or zero when
 * the points coincide. It also covers shifting by vectors, transforming by a matrix and undoing
 * that transform. Then come the hit tests against planes, spheres and triangles. Each table row
 * sets t to 99 first, so a result that still reads 99 shows the test left t untouched.
 */
#include "base/Ray.h"

#include "base/Brell3DMath.h"

#include <gtest/gtest.h>

#include <cmath>

using base::CPlane;
using base::CRay;
using base::CSphere;
using base::SVector3D;

TEST(Ray, SetAndTransform)
{
	CRay r(SVector3D(1, 1, 1), SVector3D(1, 1, 5));
	// (1,1,5) − (1,1,1) = (0,0,4), normalised to (0,0,1).
	EXPECT_EQ(r.GetDirection(), SVector3D(0, 0, 1));
	CRay z(SVector3D(1, 1, 1), SVector3D(1, 1, 1));
	EXPECT_EQ(z.GetDirection(), SVector3D::ZERO);
	EXPECT_EQ(r.GetPoint(2), SVector3D(1, 1, 3));
	CRay moved = r + SVector3D(1, 0, 0);
	EXPECT_EQ(moved.GetOrigin(), SVector3D(2, 1, 1));
	moved -= SVector3D(2, 0, 0);
	EXPECT_EQ(moved.GetOrigin(), SVector3D(0, 1, 1));

	base::_SMatrix m;
	base::CBrell3DMath::SetScaleMatrix(m, SVector3D(2, 2, 2));
	// Row 3 holds the translation for row vectors. The origin becomes (1,1,1)·2 + (10,0,0) =
	// (12,2,2), and the direction is only scaled.
	m.m[3][0] = 10;
	CRay t = r * m;
	EXPECT_EQ(t.GetOrigin(), SVector3D(12, 2, 2));
	EXPECT_EQ(t.GetDirection(), SVector3D(0, 0, 2));  // not renormalised
	ASSERT_TRUE(t.InvTransform(m));
	EXPECT_NEAR((t.GetOrigin() - r.GetOrigin()).Length(), 0, 1e-6f);
	EXPECT_NEAR((t.GetDirection() - r.GetDirection()).Length(), 0, 1e-6f);

	// A matrix without an inverse leaves the ray as it was.
	base::_SMatrix bad = m;
	bad.m[3][3] = 2;
	CRay k = r;
	EXPECT_FALSE(k.InvTransform(bad));
	// A refused inverse must leave both origin and direction unchanged.
	EXPECT_EQ(k.GetOrigin(), r.GetOrigin());
	EXPECT_EQ(k.GetDirection(), r.GetDirection());
}

TEST(Ray, Plane)
{
	const CPlane z0{SVector3D(0, 0, 1), 0};
	struct Row { SVector3D from, to; bool hit; float t; };
	// Along the z axis the plane z = 0 lies 5 units away from either side. Moving away from it
	// gives t = −5 and no hit.
	const Row rows[] = {
		{SVector3D(0, 0, -5), SVector3D(0, 0, 0), true, 5},
		{SVector3D(0, 0, 5), SVector3D(0, 0, 0), true, 5},
		{SVector3D(0, 0, 5), SVector3D(0, 0, 10), false, -5},  // plane behind: negative t written
		{SVector3D(0, 0, 0), SVector3D(0, 0, 1), true, 0},
		{SVector3D(0, 0, 5), SVector3D(3, 4, 5.00001f), false, 99},  // parallel: t untouched
	};
	for (const Row& r : rows) {
		float t = 99;
		EXPECT_EQ(CRay(r.from, r.to).Intersects(z0, t), r.hit) << r.from.z;
		EXPECT_NEAR(t, r.t, 1e-5f) << r.from.z;
	}
}

TEST(Ray, Sphere)
{
	CRay r(SVector3D(0, 0, -5), SVector3D(0, 0, 0));
	struct Row { CSphere s; bool hit; float t; };
	// In the first row the centre lies 0.5 off the ray. The half chord is sqrt(1 − 0.25) =
	// sqrt(0.75), so entry is at 5 − sqrt(0.75).
	const Row rows[] = {
		{{1, SVector3D(0, 0.5f, 0)}, true, 5 - std::sqrt(0.75f)},
		{{10, SVector3D(0, 0.5f, 0)}, true, 0},     // origin inside
		{{1, SVector3D(0, 1.5f, 0)}, false, 99},
		{{1, SVector3D(0, 0, -8)}, false, 99},      // behind the origin
		{{2, SVector3D(0, 0, 0)}, true, 5},         // through the centre: closest point reported
		{{1, SVector3D(0, 1, 0)}, true, 5},         // grazing
	};
	for (const Row& row : rows) {
		float t = 99;
		EXPECT_EQ(r.Intersects(row.s, t), row.hit) << row.s.m_vCenter.sprint();
		EXPECT_NEAR(t, row.t, 1e-5f) << row.s.m_vCenter.sprint();
		// The overload without t must agree on whether there is a hit.
		EXPECT_EQ(r.Intersects(row.s), row.hit) << row.s.m_vCenter.sprint();
	}
}

TEST(Ray, Triangle)
{
	// Triangle in z = 0 with normal (0, 0, 1).
	const SVector3D v0(-1, -1, 0), v1(1, -1, 0), v2(0, 1, 0);
	struct Row { SVector3D from, to; CRay::ESides sides; bool hit; float t; };
	// The front is the side the normal (0,0,1) faces, so a ray from z = 5 meets the front and a
	// ray from z = −5 meets the back.
	const Row rows[] = {
		{SVector3D(0, 0, 5), SVector3D(0, 0, 0), CRay::ESides_Both, true, 5},    // meets the front
		{SVector3D(0, 0, 5), SVector3D(0, 0, 0), CRay::ESides_Front, true, 5},
		{SVector3D(0, 0, 5), SVector3D(0, 0, 0), CRay::ESides_Back, false, 99},
		{SVector3D(0, 0, -5), SVector3D(0, 0, 0), CRay::ESides_Back, true, 5},
		{SVector3D(0, 0, -5), SVector3D(0, 0, 0), CRay::ESides_Front, false, 99},
		{SVector3D(3, 0, 5), SVector3D(3, 0, 0), CRay::ESides_Both, false, 99},  // misses beside it
		// Starting past the triangle, running away: the crossing lies behind
		// the origin and is no hit of the ray (t is still written).
		{SVector3D(0, 0, 5), SVector3D(0, 0, 10), CRay::ESides_Both, false, -5},
		// Edge-on: never hit.
		{SVector3D(-5, 0, 0), SVector3D(5, 0, 0), CRay::ESides_Both, false, 99},
	};
	for (const Row& row : rows) {
		CRay r(row.from, row.to);
		float t = 99;
		EXPECT_EQ(r.Intersects(v0, v1, v2, row.sides, t), row.hit) << row.from.sprint() << " " << row.sides;
		EXPECT_NEAR(t, row.t, 1e-5f) << row.from.sprint() << " " << row.sides;
		// The overload without a side choice must match ESides_Both, including the t it writes.
		if (row.sides == CRay::ESides_Both) {
			float t2 = 99;
			EXPECT_EQ(r.Intersects(v0, v1, v2, t2), row.hit);
			EXPECT_EQ(t2, t);
		}
	}
}
