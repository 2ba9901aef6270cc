/*
 * Checks CHeightInterpolator, which takes four corner heights of a unit cell, h0 to h3 at (0,0),
 * (1,0), (0,1) and (1,1). It splits the cell along the diagonal: the first triangle holds points
 * with x > z, and the second holds the rest. Heights come from the plane of the chosen triangle,
 * and each call records which triangle it used.
 */
#include "base/HeightInterpolation.h"

#include <gtest/gtest.h>

using base::CHeightInterpolator;

TEST(HeightInterpolation, TwoTriangles)
{
	float h[4] = {0, 10, 20, 30};
	CHeightInterpolator hi(h);
	struct Row { float x, z, height; bool first; };
	const Row rows[] = {
		{0, 0, 0, false},      // x <= z: the triangle (h0, h2, h3)
		{1, 0, 10, true},
		{0, 1, 20, false},
		{1, 1, 30, false},
		{0.5f, 0.5f, 15, false},
		{0.75f, 0.25f, 12.5f, true},   // h0 + 0.75 * 10 + 0.25 * 20
		{0.25f, 0.75f, 17.5f, false},  // h0 + 0.25 * 10 + 0.75 * 20
		{2, 0, 20, true},              // extrapolated
	};
	for (const Row& r : rows) {
		EXPECT_FLOAT_EQ(hi.HeightAt(r.x, r.z), r.height) << r.x << "," << r.z;
		EXPECT_EQ(hi.UsedFirstTriangle(), r.first) << r.x << "," << r.z;
		EXPECT_EQ(hi.UsedSecondTriangle(), !r.first) << r.x << "," << r.z;
	}
	// A non-planar cell: the diagonal decides.
	float bent[4] = {0, 0, 0, 8};
	// Passing a height array makes later calls and copies use those heights: (0.5, 0.25) lies in
	// the first triangle, h0 + x(h1 - h0) + z(h3 - h1) = 2.
	EXPECT_FLOAT_EQ(hi.HeightAt(bent, 0.5f, 0.5f), 4);
	EXPECT_FLOAT_EQ(hi.HeightAt(0.5f, 0.25f), 2);  // h0 + 0.5 * 0 + 0.25 * 8
	EXPECT_FLOAT_EQ(hi.HeightAt(0.25f, 0.5f), 2);
	CHeightInterpolator copy = hi;
	EXPECT_FLOAT_EQ(copy.HeightAt(1, 1), 8);
}

TEST(HeightInterpolation, MinimumAndMaximum)
{
	struct Row { float h[4]; float lo, hi; };
	const Row rows[] = {
		{{3, 1, 4, 2}, 1, 4},
		{{-5, -2, -9, -1}, -9, -1},            // below zero
		{{70000, 80000, 66000, 90000}, 66000, 90000},  // above 65535
		{{7, 7, 7, 7}, 7, 7},
	};
	for (const Row& r : rows) {
		// Minimum and maximum come from the four corners as given, with no clamping to zero or
		// 65535.
		float h[4] = {r.h[0], r.h[1], r.h[2], r.h[3]};
		CHeightInterpolator hi(h);
		EXPECT_EQ(hi.GetMinHeight(), r.lo);
		EXPECT_EQ(hi.GetMaxHeight(), r.hi);
	}
}
