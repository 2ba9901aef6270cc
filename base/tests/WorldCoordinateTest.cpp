/*
 * Checks CWorldCoordinate, which holds x, y and z as 64-bit fixed point with 16 fraction bits
 * (value * 65536). The fixture comes from CBothConversions, and the instantiation at the end runs
 * every test with its flag false and true. Tests cover conversion from doubles, whole parts,
 * clamping out of range, and positions relative to a float point.
 */
#include "base/WorldCoordinate.h"

#include "base/tests/BothConversions.h"

#include <gtest/gtest.h>

#include <cstdint>

using base::CWorldCoordinate;

namespace {

// Both float-to-integer conversions (SSE2 flag off and on) give the same
// fixed-point values.
class WorldCoordinate : public CBothConversions
{
};

}  // namespace

TEST_P(WorldCoordinate, FromDoubleAndWholeParts)
{
	struct Row { double v; int64_t fixed; int32_t whole; };
	const Row rows[] = {
		{1.5, 98304, 1},
		{-1.25, -81920, -2},           // whole part toward minus infinity
		{0.3, 19660, 0},               // truncated, not rounded
		{-0.3, -19660, -1},
		{1.75, 114688, 1},
		{-2.0, -131072, -2},
		{0.0, 0, 0},
		{-0.5, -32768, -1},
		{1e-6, 0, 0},
		{-1e-6, 0, 0},
		{100000.123, 6553608060, 100000},
		{-100000.123, -6553608060, -100001},
		// Past 2^24 the float whole part is off; the fraction carries it.
		{16777217.5, int64_t(16777217) * 65536 + 32768, 16777217},
		{2147483000.25, int64_t(2147483000) * 65536 + 16384, 2147483000},
	};
	for (const Row& r : rows) {
		// Fixed values truncate toward zero, e.g. 0.3 * 65536 = 19660.8 -> 19660 and -0.3 ->
		// -19660, while the whole part is the floor, so -19660 / 65536 gives -1 and -1.25 gives
		// -2.
		int64_t n = CWorldCoordinate::FromDouble(r.v);
		EXPECT_EQ(n, r.fixed) << r.v;
		CWorldCoordinate c;
		c.FromDoubles(r.v, 0, r.v);
		EXPECT_EQ(c.GetXInt32(), r.whole) << r.v;
		EXPECT_EQ(c.GetZInt32(), r.whole) << r.v;
	}
	EXPECT_EQ(CWorldCoordinate::ToDouble(CWorldCoordinate::FromDouble(-2.0)), -2.0);
	// One fixed step is 1 / 65536.
	EXPECT_EQ(CWorldCoordinate::ToDouble(1), 1.52587890625e-5);
}

TEST_P(WorldCoordinate, BeyondTheWholePartRange)
{
	// No 32-bit whole part: v * 65536 truncated, clamped to 64 bits.
	EXPECT_EQ(CWorldCoordinate::FromDouble(4294967296.5), int64_t(4294967296) * 65536 + 32768);
	EXPECT_EQ(CWorldCoordinate::FromDouble(-4294967296.5), -(int64_t(4294967296) * 65536 + 32768));
	// Values past the 64-bit range clamp to INT64_MAX or INT64_MIN, and NaN gives 0.
	EXPECT_EQ(CWorldCoordinate::FromDouble(1e300), INT64_MAX);
	EXPECT_EQ(CWorldCoordinate::FromDouble(-1e300), INT64_MIN);
	EXPECT_EQ(CWorldCoordinate::FromDouble(std::nan("")), 0);
}

TEST_P(WorldCoordinate, RelativePositions)
{
	Mgc::Vector3 p(1000.3f, -20.7f, 5.125f), o(0.3f, 0.3f, -0.6f);
	CWorldCoordinate c;
	c.FromPosition(p);
	Mgc::Vector3 r = c.GetRelativePosition(p);
	// A point taken relative to its own coordinate comes back exactly zero.
	EXPECT_EQ(r.x, 0.0f);
	EXPECT_EQ(r.y, 0.0f);
	EXPECT_EQ(r.z, 0.0f);

	CWorldCoordinate s;
	s.FromPositionAndOffset(p, o);
	// Each offset component is converted to fixed point and added, not summed with p in float
	// first.
	EXPECT_EQ(s.x, c.x + CWorldCoordinate::FromDouble(o.x));
	EXPECT_EQ(s.y, c.y + CWorldCoordinate::FromDouble(o.y));
	EXPECT_EQ(s.z, c.z + CWorldCoordinate::FromDouble(o.z));
	CWorldCoordinate t = c;
	t += o;
	EXPECT_EQ(t.x, s.x);

	Mgc::Vector3 d;
	s.GetRelativePosition(c, d);
	// The float difference of s and c recovers the offset to within float rounding.
	EXPECT_NEAR(d.x, 0.3f, 1e-4f);
	EXPECT_NEAR(d.z, -0.6f, 1e-4f);
	CWorldCoordinate diff = s - c;
	EXPECT_EQ(diff.y, s.y - c.y);

	// The double form subtracts p without fixed point.
	CWorldCoordinate h;
	h.FromDoubles(2.5, 0, 0);
	h.GetRelativePosition(Mgc::Vector3(0.1f, 0, 0), d);
	EXPECT_EQ(d.x, float(2.5 - double(0.1f)));

	base::SDVector3D dp(-3.25, 7.5, 1e6);
	CWorldCoordinate w;
	w.FromPosition(dp);
	// -3.25, 7.5 and 1e6 are whole multiples of 1 / 65536, so the fixed-point round trip is exact.
	EXPECT_EQ(w.GetPosition(), dp);
	EXPECT_EQ(w.GetFloatVector().z, 1e6f);
	EXPECT_EQ(w.GetYDouble(), 7.5);
}

// Each test runs once with false and once with true; BothConversionsName names the two runs.
INSTANTIATE_TEST_SUITE_P(Both, WorldCoordinate, testing::Values(false, true), BothConversionsName);
