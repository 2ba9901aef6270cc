// Time curves and colour keys of emitter templates: lookups inside, before
// and past the points, the cursor that follows time back, colour channels
// that stay in their bytes, and counts larger than the record.
#include "base/tests/AssertWatch.h"
#include "effects/particles/ParticleCurves.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ParticleSystem;

namespace {

CTimeCurve MakeCurve(const std::vector<float>& values)
{
	gdb::T_TIMELINE line = {};
	for (size_t i = 0; i + 1 < values.size(); i += 2) {
		line.values[line.count].x = values[i];
		line.values[line.count].y = values[i + 1];
		++line.count;
	}
	CTimeCurve curve;
	curve.Load(line);
	return curve;
}

struct SLookup
{
	const char* name;
	std::vector<float> points;
	float t;
	float step;
	bool ok;
	float value;
	float stepAfter;
};

}  // namespace

TEST(TimeCurve, LookupsInsideBeforeAndPastThePoints)
{
	const SLookup rows[] = {
	    {"inside", {0, 0, 2, 10}, 1.0f, 0.1f, true, 5.0f, 0.1f},
	    {"on a point", {0, 0, 2, 10, 4, 0}, 2.0f, 0.1f, true, 10.0f, 0.1f},
	    {"backward extension", {1, 10, 2, 20}, 0.5f, 0.1f, true, 5.0f, 0.1f},
	    {"one point before it", {5, 7}, 1.0f, 0.1f, true, 7.0f, 4.1f},
	    {"one point, step begun before it", {1, 7}, 1.05f, 0.1f, true, 7.0f, 0.05f},
	    {"one point, step begun after it", {1, 7}, 1.2f, 0.1f, true, 0.0f, 0.1f},
	    // The end within a step: the value holds for the part before the end.
	    {"the end with a step", {0, 4, 1, 8}, 1.5f, 1.0f, true, 8.0f, 0.5f},
	    {"past the end", {0, 4, 1, 8}, 3.0f, 1.0f, true, 0.0f, 1.0f},
	    {"a step of zero span", {0, 1, 1, 3, 1, 9}, 1.0f, 0.0f, true, 3.0f, 0.0f},
	    {"empty", {}, 1.0f, 0.1f, false, 0.0f, 0.1f},
	};
	for (const SLookup& row : rows) {
		const CTimeCurve curve = MakeCurve(row.points);
		int8_t cursor = 0;
		float value = -1.0f, step = row.step;
		EXPECT_EQ(curve.Lookup(row.t, value, cursor, step), row.ok) << row.name;
		EXPECT_FLOAT_EQ(value, row.value) << row.name;
		EXPECT_NEAR(step, row.stepAfter, 1e-5f) << row.name;
	}
}

TEST(TimeCurve, TheCursorFollowsTimeForwardsAndBack)
{
	const CTimeCurve curve = MakeCurve({0, 0, 1, 10, 2, 20, 3, 30});
	int8_t cursor = 0;
	float value = 0.0f, step = 0.0f;
	EXPECT_TRUE(curve.Lookup(2.5f, value, cursor, step));
	EXPECT_FLOAT_EQ(value, 25.0f);
	EXPECT_EQ(cursor, 2);
	// A restart: time goes back, the cursor returns to the first segment.
	EXPECT_TRUE(curve.Lookup(0.5f, value, cursor, step));
	EXPECT_FLOAT_EQ(value, 5.0f);
	EXPECT_EQ(cursor, 0);
	// A cursor outside the points fails.
	cursor = 4;
	EXPECT_FALSE(curve.Lookup(0.5f, value, cursor, step));
	cursor = -1;
	EXPECT_FALSE(curve.Lookup(0.5f, value, cursor, step));
	EXPECT_FLOAT_EQ(value, 0.0f);
}

TEST(ColourKeys, ChannelsBlendWithinTheirOwnBytes)
{
	gdb::T_COLORLINE line = {};
	line.count = 2;
	line.values[0] = {1.0f, 0xFF010101u};
	line.values[1] = {2.0f, 0x00020202u};
	CColourKeys keys;
	keys.Load(line);
	ASSERT_EQ(keys.GetCount(), 3);
	EXPECT_EQ(keys.GetColour(0), 0xFFFFFFFFu);
	struct SRow
	{
		float t;
		uint32_t colour;
	};
	// Halfway between 01 and 02 each channel is 1.5: 1, and nothing of green
	// or red runs into the byte below (in place green 0x180 would).
	const SRow rows[] = {{0.5f, 0x00808080u}, {1.5f, 0x00010101u}, {1.75f, 0x00010101u}, {2.5f, kNoColour}};
	int8_t cursor = 0;
	for (const SRow& row : rows)
		EXPECT_EQ(keys.Lookup(row.t, cursor), row.colour) << row.t;
	cursor = 9;
	EXPECT_EQ(keys.Lookup(1.0f, cursor), kNoColour);
}

TEST(ColourKeys, CountsBeyondTheRecordAreCutToIt)
{
	gdb::T_TIMELINE line = {};
	line.count = 200;
	for (int i = 0; i < kMaxCurvePoints; ++i)
		line.values[i] = {static_cast<float>(i), static_cast<float>(i)};
	CTimeCurve curve;
	curve.Load(line);
	EXPECT_EQ(curve.GetCount(), kMaxCurvePoints);
	int8_t cursor = 0;
	float value = 0.0f, step = 0.0f;
	EXPECT_TRUE(curve.Lookup(100.0f, value, cursor, step));
	EXPECT_EQ(cursor, kMaxCurvePoints - 1);

	gdb::T_COLORLINE colours = {};
	colours.count = 255;
	CColourKeys keys;
	keys.Load(colours);
	EXPECT_EQ(keys.GetCount(), kMaxColourKeys);
}
