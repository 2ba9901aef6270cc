/*
 * Checks the network byte forms of an item's pose. World positions, relative positions and
 * orientations are written into fixed-size byte arrays, compared with the expected hex text, then
 * read back to show which precision and clamping survive the round trip.
 */
#include "game/items/ItemPose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// Turns a byte array into uppercase two-digit hex pairs joined by single spaces. The cast to
// uint8_t keeps a negative byte at two digits, and b holds one pair, its leading space and the
// terminator.
template <size_t N>
std::string Hex(const int8_t (&bytes)[N])
{
	std::string text;
	char b[4];
	for (size_t i = 0; i < N; ++i) {
		snprintf(b, sizeof b, i ? " %02X" : "%02X", static_cast<uint8_t>(bytes[i]));
		text += b;
	}
	return text;
}

// The read-back values show the grid each axis lands on. x and z step by 1/256 up to 2^28, and y
// steps by 1/4096 up to 4096. A y of 0.999 becomes 4091/4096 because 0.999 * 4096 = 4091.9 is cut
// down, not rounded.
TEST(ItemPose, WorldPositionBytesBothWays)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	struct SRow
	{
		double in[3];
		const char* bytes;
		double out[3];
	} rows[] = {
	    {{100.5, 37.25, 2049.75}, "00 00 06 00 00 80 48 1C 00 02 54 00", {100.5, 37.25, 2049.75}},
	    {{0.999, 0.999, 0.0}, "00 00 00 00 00 00 0F 00 F0 00 0F FB", {255.0 / 256, 4091.0 / 4096, 0.0}},
	    // Below the range: clamped to 0 rather than wrapping to the far end.
	    {{-3.0, -0.001, -1.0}, "00 00 00 00 00 00 00 00 00 00 00 00", {0.0, 0.0, 0.0}},
	    {{nan, nan, nan}, "00 00 00 00 00 00 00 00 00 00 00 00", {0.0, 0.0, 0.0}},
	    // Above: the last representable value.
	    {{3e8, 5000.0, 1e300}, "FF FF FF FF FF FF FF FF FF FF FF FF",
	     {268435456.0 - 1.0 / 256, 4096.0 - 1.0 / 4096, 268435456.0 - 1.0 / 256}},
	};
	for (const SRow& row : rows) {
		int8_t bytes[game::kNetPositionBytes];
		game::WriteNetPosition(bytes, row.in[0], row.in[1], row.in[2], true);
		EXPECT_EQ(Hex(bytes), row.bytes) << row.in[0] << " " << row.in[1] << " " << row.in[2];
		double out[3];
		game::ReadNetPosition(bytes, true, out);
		for (int i = 0; i < 3; ++i)
			EXPECT_EQ(out[i], row.out[i]) << row.bytes << " component " << i;
	}
}

// The flag passed to ReadNetPosition must match the one used to write. Relative bytes read in the
// world form give other numbers.
TEST(ItemPose, RelativeFormIsThreeLittleEndianFloatsAndDiffersFromTheWorldForm)
{
	int8_t bytes[game::kNetPositionBytes];
	game::WriteNetPosition(bytes, 1.0, -2.5, 0.25, false);
	EXPECT_EQ(Hex(bytes), "00 00 80 3F 00 00 20 C0 00 00 80 3E");
	double relative[3], world[3];
	game::ReadNetPosition(bytes, false, relative);
	game::ReadNetPosition(bytes, true, world);
	EXPECT_EQ(relative[0], 1.0);
	EXPECT_EQ(relative[1], -2.5);
	EXPECT_EQ(relative[2], 0.25);
	EXPECT_NE(world[0], relative[0]);
}

// An orientation takes five bytes, each component kept within [-1, 1]. Zero cannot be stored
// exactly and reads back as -0.000978, which is why the rows compare within 1e-6.
TEST(ItemPose, OrientationBytesBothWays)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct SRow
	{
		base::SQuaternion in;
		const char* bytes;
		float out[4];
	} rows[] = {
	    {{0, 0, 0, 1}, "7F 7F 7F FF FF", {-0.000978f, -0.000978f, -0.000978f, 1.0f}},
	    {{-1, 1, 0, 0}, "00 FF 7F 7F 3F", {-1.0f, 1.0f, -0.000978f, -0.000978f}},
	    // NaN is 0; out of range is clamped, not wrapped.
	    {{nan, 0, 0, 1.5f}, "7F 7F 7F FF FF", {-0.000978f, -0.000978f, -0.000978f, 1.0f}},
	    {{-2.0f, 0, 0, 1}, "00 7F 7F FF 3F", {-1.0f, -0.000978f, -0.000978f, 1.0f}},
	};
	for (const SRow& row : rows) {
		int8_t bytes[game::kNetOrientationBytes];
		game::WriteNetOrientation(bytes, row.in);
		EXPECT_EQ(Hex(bytes), row.bytes);
		const base::SQuaternion q = game::ReadNetOrientation(bytes);
		const float got[4] = {q.x, q.y, q.z, q.w};
		for (int i = 0; i < 4; ++i)
			EXPECT_NEAR(got[i], row.out[i], 1e-6f) << row.bytes << " component " << i;
	}
}

}  // namespace
