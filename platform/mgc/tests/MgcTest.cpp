#include "platform/mgc/Mgc.h"

#include <gtest/gtest.h>

using Mgc::Box3;
using Mgc::Segment3;
using Mgc::Sphere;
using Mgc::Triangle3;
using Mgc::Vector3;

namespace {

Box3 AxisBox(Vector3 centre, float ex, float ey, float ez)
{
	return Box3{centre, {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)}, {ex, ey, ez}};
}

// The triangle (0,0,0), (1,0,0), (0,1,0) in the plane z = 0.
const Triangle3 kTri{Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};

}  // namespace

TEST(MgcVector3, ArithmeticAndUnitize)
{
	Vector3 a(1, 2, 3), b(4, 5, 6);
	Vector3 c = a.Cross(b);
	EXPECT_FLOAT_EQ(c.x, -3);
	EXPECT_FLOAT_EQ(c.y, 6);
	EXPECT_FLOAT_EQ(c.z, -3);
	EXPECT_FLOAT_EQ(a.Dot(b), 32);
	EXPECT_FLOAT_EQ((a - b)[2], -3);
	Vector3 v(3, 0, 4);
	EXPECT_FLOAT_EQ(v.Unitize(), 5);
	EXPECT_FLOAT_EQ(v.z, 0.8f);
	Vector3 tiny(1e-8f, 0, 0);
	EXPECT_EQ(tiny.Unitize(), 0.0f);
	EXPECT_EQ(tiny.x, 0.0f);
}

TEST(MgcBox, InBoxAndSqrDistance)
{
	// A box turned 45 degrees about z, to show the axes are used.
	const float h = std::sqrt(0.5f);
	Box3 turned{Vector3(0, 0, 0), {Vector3(h, h, 0), Vector3(-h, h, 0), Vector3(0, 0, 1)}, {1, 1, 1}};
	Box3 unit = AxisBox(Vector3(1, 1, 1), 1, 2, 3);
	struct Row { const Box3* box; Vector3 p; float eps; bool inside; float sqr; };
	const Row rows[] = {
		{&unit, Vector3(1, 1, 1), 0, true, 0},
		{&unit, Vector3(2, 3, 4), 0, true, 0},         // corner: on the faces counts
		{&unit, Vector3(2.5f, 1, 1), 0, false, 0.25f},
		{&unit, Vector3(2.5f, 1, 1), 0.5f, true, 0.25f},  // tolerance widens the test only
		{&unit, Vector3(3, 4, 5), 0, false, 3},           // one unit past each face
		{&turned, Vector3(0.9f, 0.9f, 0), 0, false, (0.9f * 2 * h - 1) * (0.9f * 2 * h - 1)},
		{&turned, Vector3(0.7f, 0, 0), 0, true, 0},
	};
	for (const Row& r : rows) {
		EXPECT_EQ(Mgc::InBox(r.p, *r.box, r.eps), r.inside) << r.p.x << "," << r.p.y << "," << r.p.z;
		EXPECT_NEAR(Mgc::SqrDistance(r.p, *r.box), r.sqr, 1e-5f) << r.p.x << "," << r.p.y << "," << r.p.z;
	}
}

TEST(MgcTriangle, SqrDistanceByRegion)
{
	struct Row { Vector3 p; float sqr; Vector3 closest; };
	const Row rows[] = {
		{Vector3(0.25f, 0.25f, 2), 4, Vector3(0.25f, 0.25f, 0)},  // face
		{Vector3(-1, -1, 0), 2, Vector3(0, 0, 0)},                 // vertex a
		{Vector3(2, 0, 0), 1, Vector3(1, 0, 0)},                   // vertex b
		{Vector3(0, 3, 0), 4, Vector3(0, 1, 0)},                   // vertex c
		{Vector3(0.5f, -1, 0), 1, Vector3(0.5f, 0, 0)},            // edge ab
		{Vector3(-2, 0.5f, 0), 4, Vector3(0, 0.5f, 0)},            // edge ac
		{Vector3(1, 1, 0), 0.5f, Vector3(0.5f, 0.5f, 0)},          // edge bc
	};
	for (const Row& r : rows) {
		Vector3 c;
		EXPECT_NEAR(Mgc::SqrDistance(r.p, kTri, &c), r.sqr, 1e-5f);
		EXPECT_NEAR(c.x, r.closest.x, 1e-5f);
		EXPECT_NEAR(c.y, r.closest.y, 1e-5f);
		EXPECT_NEAR(c.z, r.closest.z, 1e-5f);
	}
	// A triangle collapsed to a segment from (0,0,0) to (2,0,0).
	Triangle3 flat{Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0)};
	EXPECT_NEAR(Mgc::SqrDistance(Vector3(1.5f, 1, 0), flat), 1.0f, 1e-5f);
	EXPECT_NEAR(Mgc::SqrDistance(Vector3(3, 0, 0), flat), 1.0f, 1e-5f);
}

TEST(MgcSegmentTriangle, CrossingPointAndEdges)
{
	struct Row { Segment3 s; bool hit; Vector3 point; };
	const Row rows[] = {
		{{Vector3(0.25f, 0.25f, 1), Vector3(0, 0, -2)}, true, Vector3(0.25f, 0.25f, 0)},
		{{Vector3(0.25f, 0.25f, -1), Vector3(0, 0, 2)}, true, Vector3(0.25f, 0.25f, 0)},  // other side
		{{Vector3(0.25f, 0.25f, 1), Vector3(0, 0, -0.5f)}, false, {}},  // stops short
		{{Vector3(0.25f, 0.25f, 1), Vector3(0, 0, -1)}, true, Vector3(0.25f, 0.25f, 0)},  // end point on face
		{{Vector3(0.5f, 0.5f, 1), Vector3(0, 0, -2)}, true, Vector3(0.5f, 0.5f, 0)},  // on edge bc
		{{Vector3(0, 0, 1), Vector3(0, 0, -2)}, true, Vector3(0, 0, 0)},              // through a vertex
		{{Vector3(0.6f, 0.6f, 1), Vector3(0, 0, -2)}, false, {}},                     // past edge bc
		{{Vector3(-1, 0.25f, 0), Vector3(3, 0, 0)}, false, {}},                       // in the plane
		{{Vector3(0.2f, 0.2f, 1), Vector3(0, 0, 0)}, false, {}},                      // a point
	};
	for (const Row& r : rows) {
		Vector3 p(9, 9, 9);
		EXPECT_EQ(Mgc::FindIntersection(r.s, kTri, p), r.hit) << r.s.Origin.x << "," << r.s.Origin.y;
		if (r.hit) {
			EXPECT_NEAR(p.x, r.point.x, 1e-6f);
			EXPECT_NEAR(p.y, r.point.y, 1e-6f);
			EXPECT_NEAR(p.z, r.point.z, 1e-6f);
		} else {
			EXPECT_EQ(p.x, 9.0f);
		}
	}
	Triangle3 flat{Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0)};
	Vector3 p;
	EXPECT_FALSE(Mgc::FindIntersection({Vector3(0.5f, 0, 1), Vector3(0, 0, -2)}, flat, p));
}

TEST(MgcSphere, TouchingCounts)
{
	struct Row { Sphere s; bool tri; bool seg; };
	// The segment runs from (0,0,0) to (1,0,0).
	const Segment3 seg{Vector3(0, 0, 0), Vector3(1, 0, 0)};
	const Row rows[] = {
		{{Vector3(0.25f, 0.25f, 1), 1}, true, false},     // touches the face; the segment is farther
		{{Vector3(0.25f, 0.25f, 1.01f), 1}, false, false},
		{{Vector3(2, 0, 0), 1}, true, true},              // touches vertex b and the segment's end
		{{Vector3(0.5f, 0, 0), 0.1f}, true, true},        // centre on the edge
		{{Vector3(0.5f, 0.1f, 0.1f), 10}, true, true},    // wholly contains both
		{{Vector3(-2, 0, 0), 1.5f}, false, false},
	};
	for (const Row& r : rows) {
		EXPECT_EQ(Mgc::TestIntersection(r.s, kTri), r.tri) << r.s.Center.x << "," << r.s.Center.z;
		EXPECT_EQ(Mgc::TestIntersection(seg, r.s), r.seg) << r.s.Center.x << "," << r.s.Center.z;
	}
}
