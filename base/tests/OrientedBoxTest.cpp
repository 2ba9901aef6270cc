/*
 * Tests COrientedBoundingBox3D: vertex order, transformation by a matrix and renormalisation of
 * the axes, point containment and distance, and sphere intersection. Box builds an axis-aligned
 * box from a center and three half-extents, so every expected value can be worked out by hand.
 */
#include "base/OrientedBox.h"

#include "base/Brell3DMath.h"

#include <gtest/gtest.h>

#include <cmath>

using base::SVector3D;

namespace {

COrientedBoundingBox3D Box(SVector3D c, float ex, float ey, float ez)
{
	COrientedBoundingBox3D b;
	b.Center = c;
	b.Axis[0] = SVector3D::UNIT_X;
	b.Axis[1] = SVector3D::UNIT_Y;
	b.Axis[2] = SVector3D::UNIT_Z;
	b.Extent[0] = ex;
	b.Extent[1] = ey;
	b.Extent[2] = ez;
	return b;
}

}  // namespace

TEST(OrientedBox, Vertices)
{
	SVector3D v[8];
	Box(SVector3D(0, 0, 0), 1, 2, 3).ComputeVertices(v);
	// The order is all negative, then each single axis positive (x, y, z), then the pairs (xy, xz,
	// yz), then all positive.
	const SVector3D want[8] = {{-1, -2, -3}, {1, -2, -3}, {-1, 2, -3}, {-1, -2, 3},
	                           {1, 2, -3},   {1, -2, 3},  {-1, 2, 3},  {1, 2, 3}};
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(v[i], want[i]) << i;
}

TEST(OrientedBox, UpdateAndNormalize)
{
	COrientedBoundingBox3D b = Box(SVector3D(1, 0, 0), 1, 2, 3);
	base::_SMatrix m;
	base::CBrell3DMath::SetScaleMatrix(m, SVector3D(2, 2, 2));
	// The translation sits in row 3: center (1,0,0) scaled by 2 plus (0,5,0) gives (2,5,0).
	m.m[3][1] = 5;
	b.Update(m);
	EXPECT_EQ(SVector3D(b.Center), SVector3D(2, 5, 0));
	EXPECT_FLOAT_EQ(b.Axis[1].Length(), 2);
	// Update scales the axes to length 2 but leaves the extents. Normalize then moves the scale
	// into the extents: 1·2 = 2 and 3·2 = 6.
	EXPECT_EQ(b.Extent[1], 2);
	b.Normalize();
	for (int i = 0; i < 3; ++i)
		EXPECT_NEAR(b.Axis[i].Length(), 1, 1e-3f) << i;
	EXPECT_NEAR(b.Extent[0], 2, 2e-3f);
	EXPECT_NEAR(b.Extent[2], 6, 6e-3f);

	// A zero axis stays as it is, its extent too.
	COrientedBoundingBox3D flat = Box(SVector3D(0, 0, 0), 1, 1, 1);
	flat.Axis[2] = SVector3D::ZERO;
	flat.Normalize();
	EXPECT_EQ(SVector3D(flat.Axis[2]), SVector3D::ZERO);
	EXPECT_EQ(flat.Extent[2], 1);
}

TEST(OrientedBox, ContainsDistanceSphere)
{
	COrientedBoundingBox3D b = Box(SVector3D(0, 0, 0), 1, 1, 1);
	struct Row { SVector3D p; bool inside; double dist; };
	const Row rows[] = {
		{SVector3D(0, 0, 0), true, 0},
		{SVector3D(1, 1, 1), true, 0},  // corner
		{SVector3D(3, 0, 0), false, 2},
		{SVector3D(4, 5, 1), false, 5},
	};
	for (const Row& r : rows) {
		EXPECT_EQ(b.Contains(r.p), r.inside) << r.p.sprint();
		// For (4,5,1), the point is outside by 3 in x and 4 in y and inside in z, so the distance
		// is sqrt(9+16) = 5.
		EXPECT_NEAR(b.GetDistance(r.p), r.dist, 1e-6) << r.p.sprint();
	}
	struct SRow { Mgc::Sphere s; bool hit; };
	const SRow srows[] = {
		{{Mgc::Vector3(0, 0, 0), 0.1f}, true},
		{{Mgc::Vector3(3, 0, 0), 2}, true},      // touches
		{{Mgc::Vector3(3, 0, 0), 1.9f}, false},
		{{Mgc::Vector3(2, 2, 0), 1.5f}, true},   // corner region: sqrt(2) <= 1.5
		{{Mgc::Vector3(2, 2, 0), 1.4f}, false},
	};
	// The sphere at (3,0,0) lies 2 from the face x = 1. Radius 2 counts as a hit, so touching is
	// included.
	for (const SRow& r : srows)
		EXPECT_EQ(b.Intersects(r.s), r.hit) << r.s.Center.x << "," << r.s.Center.y << " " << r.s.Radius;
}
