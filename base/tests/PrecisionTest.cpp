/*
 * Tests CPrecision, which derives an integer scale from a tolerance t, then compares and rounds
 * floats with it. Values within t of each other count as equal. MORE and LESS need a difference
 * beyond t. The segment and volume checks apply t to each bound or each axis, and rounding works
 * in steps of 1/scale.
 */
#include "base/Precision.h"

#include <gtest/gtest.h>

using base::SVector3D;

TEST(Precision, Scale)
{
	struct Row { float t; int scale; };
	// Tolerances of 1 or more, zero and negatives all give scale 1. Note that 1e-6 gives 10^7, not
	// 10^6.
	const Row rows[] = {{0.001f, 1000}, {1e-6f, 10000000}, {5.0f, 1}, {0.0f, 1}, {1.0f, 1}, {0.5f, 10}, {-0.1f, 1}};
	for (const Row& r : rows)
		EXPECT_EQ(CPrecision(r.t).GetScale(), r.scale) << r.t;
	EXPECT_EQ(CPrecision().GetScale(), 1);
	EXPECT_EQ(CPrecision::CoordinatePrecision.GetScale(), 1000);
	EXPECT_EQ(CPrecision::FloatPrecision.GetScale(), 10000000);
	EXPECT_EQ(CPrecision::FloatPrecision.GetToleranceValue(), 1e-6f);
}

TEST(Precision, Comparisons)
{
	const CPrecision p(0.5f);
	struct Row { int got, want; const char* what; };
	// With t = 0.5: 1 and 1.5 differ by exactly t and count as equal, while MORE(1.5, 1) fails for
	// the same reason.
	const Row rows[] = {
		{p.EQUAL(1.0f, 1.5f), 1, "EQUAL(1, 1.5)"},
		{p.EQUAL(1.0f, 1.75f), 0, "EQUAL(1, 1.75)"},
		{p.MORE(1.5f, 1.0f), 0, "MORE(1.5, 1)"},
		{p.MORE(1.75f, 1.0f), 1, "MORE(1.75, 1)"},
		{p.LESS(1.0f, 1.5f), 0, "LESS(1, 1.5)"},
		{p.LESS(0.25f, 1.0f), 1, "LESS(0.25, 1)"},
		{p.LESS_OR_EQUAL(1.5f, 1.0f), 1, "LESS_OR_EQUAL(1.5, 1)"},
		{p.MORE_OR_EQUAL(0.5f, 1.0f), 1, "MORE_OR_EQUAL(0.5, 1)"},
		{p.MORE_OR_EQUAL(0.25f, 1.0f), 0, "MORE_OR_EQUAL(0.25, 1)"},
		{p.IN_SEGMENT_L(0.5f, 1.0f, 2.0f), 1, "IN_SEGMENT_L(0.5, 1, 2)"},
		{p.IN_SEGMENT_L(1.5f, 1.0f, 2.0f), 0, "IN_SEGMENT_L(1.5, 1, 2)"},
		{p.ON_SEGMENT(2.5f, 1.0f, 2.0f), 1, "ON_SEGMENT(2.5, 1, 2)"},
		{p.ON_SEGMENT(2.6f, 1.0f, 2.0f), 0, "ON_SEGMENT(2.6, 1, 2)"},
		{p.IN_SEGMENT(1.5f, 0.0f, 3.0f), 1, "IN_SEGMENT(1.5, 0, 3)"},
		{CPrecision(0).IN_SEGMENT(0.0f, 0.0f, 1.0f), 0, "IN_SEGMENT(0, 0, 1) t=0"},
		{CPrecision(0).IN_SEGMENT(1.0f, 0.0f, 1.0f), 0, "IN_SEGMENT(1, 0, 1) t=0"},
		{p.IN_SEGMENT(0.0f, 0.0f, 1.0f), 0, "IN_SEGMENT(0, 0, 1)"},
		{p.OverlapSegments(0.0f, 1.0f, 1.5f, 3.0f), 1, "Overlap touching within t"},
		{p.OverlapSegments(0.0f, 1.0f, 1.6f, 3.0f), 0, "Overlap apart"},
		{p.OverlapSegments(0.0f, 10.0f, 2.0f, 3.0f), 1, "Overlap inside"},
		{p.OverlapSegments(2.0f, 3.0f, 0.0f, 10.0f), 1, "Overlap around"},
		// Differences are not rounded to float: 1e-7 apart with t = 0 differ.
		{CPrecision(0).EQUAL(1.0f, 1.0000001f), 0, "EQUAL exact"},
	};
	// ON_SEGMENT accepts up to t beyond the upper bound: 2.5 passes, while 2.6 is 0.6 past 2 and
	// fails. OverlapSegments treats a gap of 0.5 as touching and a gap of 0.6 as apart.
	for (const Row& r : rows)
		EXPECT_EQ(r.got, r.want) << r.what;

	// Vectors compare component by component: z differs by 0.5 in the first case and by 0.6 in the
	// second.
	EXPECT_EQ(p.EQUAL(SVector3D(1, 2, 3), SVector3D(1.5f, 2, 2.5f)), 1);
	EXPECT_EQ(p.EQUAL(SVector3D(1, 2, 3), SVector3D(1.5f, 2, 2.4f)), 0);
	EXPECT_EQ(p.MORE(SVector3D(2, 2, 2), SVector3D(1, 1, 1)), 1);
	// MORE needs every component beyond t, and z differs by only 0.5.
	EXPECT_EQ(p.MORE(SVector3D(2, 2, 1.5f), SVector3D(1, 1, 1)), 0);
	EXPECT_EQ(p.Point3DInVolume_L(SVector3D(0, 1, 1.4f), SVector3D(0, 0, 0), SVector3D(2, 2, 2)), 1);
	EXPECT_EQ(p.Point3DInVolume_L(SVector3D(0, 1, 1.5f), SVector3D(0, 0, 0), SVector3D(2, 2, 2)), 0);
	EXPECT_EQ(p.Point3DInVolume_L(SVector3D(-0.5f, 1, 1), SVector3D(0, 0, 0), SVector3D(2, 2, 2)), 1);
	// The z gap between the volumes is 1.5 - 1 = 0.5, within t; with 1.6 it is 0.6, and they no
	// longer overlap.
	EXPECT_EQ(p.OverlapVolumes(SVector3D(0, 0, 0), SVector3D(1, 1, 1), SVector3D(1, 1, 1.5f), SVector3D(2, 2, 2)), 1);
	EXPECT_EQ(p.OverlapVolumes(SVector3D(0, 0, 0), SVector3D(1, 1, 1), SVector3D(1, 1, 1.6f), SVector3D(2, 2, 2)), 0);
}

TEST(Precision, Rounding)
{
	const CPrecision tenth(0.1f);
	ASSERT_EQ(tenth.GetScale(), 10);
	struct Row { float f, up, down, round; };
	const Row rows[] = {
		{0.26f, 0.3f, 0.2f, 0.3f},
		{0.24f, 0.3f, 0.2f, 0.2f},
		{-0.26f, -0.2f, -0.3f, -0.3f},
		{0.25f, 0.3f, 0.2f, 0.2f},   // halfway goes down
		{0.5f, 0.5f, 0.5f, 0.5f},
	};
	for (const Row& r : rows) {
		EXPECT_FLOAT_EQ(tenth.RoundUp(r.f), r.up) << r.f;
		EXPECT_FLOAT_EQ(tenth.RoundDown(r.f), r.down) << r.f;
		EXPECT_FLOAT_EQ(tenth.Round(r.f), r.round) << r.f;
	}
	SVector3D v = tenth.Round(SVector3D(0.26f, 0.24f, -0.26f));
	EXPECT_FLOAT_EQ(v.x, 0.3f);
	EXPECT_FLOAT_EQ(v.y, 0.2f);
	EXPECT_FLOAT_EQ(v.z, -0.3f);
	// Truncate zeroes values whose magnitude is within t (0.1, -0.05) and returns larger ones such
	// as 0.11 unrounded.
	EXPECT_EQ(tenth.Truncate(0.1f), 0.0f);
	EXPECT_EQ(tenth.Truncate(-0.05f), 0.0f);
	EXPECT_EQ(tenth.Truncate(0.11f), 0.11f);
	SVector3D t = tenth.Truncate(SVector3D(0.05f, 1, -0.1f));
	EXPECT_EQ(t, SVector3D(0, 1, 0));
}
