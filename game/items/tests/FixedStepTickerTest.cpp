/*
 * Tests CFixedStepTicker, which turns elapsed time into whole periods plus the phase toward the
 * next one, and three helpers for rotations stored as three rows of four floats. Table rows give,
 * for each tick, the expected periods, phase and accumulated time, and the sum of periods must
 * equal GetPeriodCount. A second test covers the ticker's initial off state, re-setting the
 * period, pausing, Reset and the latch.
 */
#include "game/items/FixedStepTicker.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(FixedStepTicker, WholePeriodsAndThePhaseOfTheNext)
{
	struct SStep
	{
		float dt;
		uint32_t periods;
		float phase;
		float accumulated;
	};
	struct SRow
	{
		const char* name;
		float period;
		std::vector<SStep> steps;
	};
	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// Worked row, period 0.5 with ticks of 0.3: the first tick keeps 0.3, phase 0.3/0.5 = 0.6. The
	// second reaches 0.6, giving one period with 0.1 left and phase 0.2. Negative time counts by
	// its size. Period 0 gives one period for each non-zero tick, with phase 1 and nothing kept,
	// and none for a zero tick.
	const SRow rows[] = {
		{"half a second", 0.5f, {{0.3f, 0, 0.6f, 0.3f}, {0.3f, 1, 0.2f, 0.1f}, {0.5f, 1, 0.2f, 0.1f}}},
		{"negative time counts", 0.5f, {{-0.3f, 0, 0.6f, 0.3f}, {-0.3f, 1, 0.2f, 0.1f}}},
		{"period 0", 0.0f, {{0.3f, 1, 1.0f, 0.0f}, {-2.0f, 1, 1.0f, 0.0f}, {0.0f, 0, 1.0f, 0.0f}}},
		{"switched off", -1.0f, {{0.3f, 0, 0.0f, 0.0f}, {5.0f, 0, 0.0f, 0.0f}}},
		// Below the resolution of the time: capped, the rest dropped.
		{"tiny period", 1e-9f, {{1.0f, CFixedStepTicker::kMaxPeriodsPerTick, 0.0f, 0.0f}}},
		// Time that is not finite is no time.
		{"infinite", 0.5f, {{0.3f, 0, 0.6f, 0.3f}, {inf, 0, 0.6f, 0.3f}, {nan, 0, 0.6f, 0.3f}, {0.3f, 1, 0.2f, 0.1f}}},
	};
	for (const SRow& row : rows) {
		CFixedStepTicker ticker;
		ticker.SetPeriod(row.period);
		uint32_t total = 0;
		for (const SStep& step : row.steps) {
			const uint32_t periods = ticker.Tick(step.dt);
			total += periods;
			EXPECT_EQ(periods, step.periods) << row.name << " dt " << step.dt;
			EXPECT_NEAR(ticker.GetPhase(), step.phase, 1e-5f) << row.name << " dt " << step.dt;
			EXPECT_NEAR(ticker.GetAccumulatedTime(), step.accumulated, 1e-6f) << row.name << " dt " << step.dt;
			// The phase must stay finite even with period 0 or a NaN or infinite tick.
			EXPECT_TRUE(std::isfinite(ticker.GetPhase())) << row.name;
		}
		EXPECT_EQ(ticker.GetPeriodCount(), total) << row.name;
	}
}

TEST(FixedStepTicker, StartsOffAndKeepsItsTimeAcrossTheSamePeriod)
{
	CFixedStepTicker ticker;
	// A fresh ticker has period -FLT_MAX, so it is off and a tick yields nothing.
	EXPECT_EQ(ticker.GetPeriod(), -FLT_MAX);
	EXPECT_FALSE(ticker.IsEnabled());
	EXPECT_EQ(ticker.Tick(1.0f), 0u);

	ticker.SetPeriod(0.5f);
	ticker.Tick(0.3f);
	// Setting the same period again keeps the 0.3 already accumulated.
	ticker.SetPeriod(0.5f);
	EXPECT_FLOAT_EQ(ticker.GetAccumulatedTime(), 0.3f);
	// A negative period switches it off until one of 0 or more comes.
	ticker.SetPeriod(-1.0f);
	EXPECT_EQ(ticker.Tick(1.0f), 0u);
	ticker.SetPeriod(0.25f);
	// 0.3 alone at period 0.25 would give one period. Two means the time kept from before
	// switching off is counted too.
	EXPECT_EQ(ticker.Tick(0.3f), 2u);

	ticker.SetPaused(true);
	EXPECT_EQ(ticker.Tick(1.0f), 0u);
	ticker.SetLatch(true);
	// Reset clears the pause, the period count and the accumulated time, but not the latch. So 0.1
	// gives phase 0.4, and 0.2 more crosses one period. There the latch holds the phase at 1
	// instead of the 0.2 it would otherwise be.
	ticker.Reset();
	EXPECT_FALSE(ticker.IsPaused());
	EXPECT_EQ(ticker.GetPeriodCount(), 0u);
	EXPECT_EQ(ticker.Tick(0.1f), 0u);
	EXPECT_NEAR(ticker.GetPhase(), 0.4f, 1e-6f);
	EXPECT_EQ(ticker.Tick(0.2f), 1u);
	EXPECT_EQ(ticker.GetPhase(), 1.0f);  // latched
}

TEST(RotationConversions, RowsOfFourAndTheEnginesRowVectorMatrix)
{
	// A quarter turn about z, rows of four (the fourth unused).
	const float r[12] = {0, -1, 0, 9, 1, 0, 0, 9, 0, 0, 1, 9};
	const float v[3] = {1, 2, 3};
	float out[3];
	// Only the first three floats of each row are used. For example, row (0,-1,0) times (1,2,3)
	// gives -2.
	MultiplyRotationVector(out, r, v);
	EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{-2, 1, 3}));

	float product[12] = {7, 7, 7, 5, 7, 7, 7, 5, 7, 7, 7, 5};
	// Only the 3x3 part is written, so the 5 in each fourth slot survives.
	MultiplyRotations(product, r, r);  // half a turn
	EXPECT_EQ(std::vector<float>(product, product + 12), (std::vector<float>{-1, 0, 0, 5, 0, -1, 0, 5, 0, 0, 1, 5}));

	const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
	const float position[3] = {1, 2, 3};
	base::_SMatrix m{};
	// The rotation goes transposed into the upper 3x3 and the position into the fourth row, with 1
	// in the corner.
	RotationPositionToMatrix(identity, position, m);
	const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			EXPECT_EQ(m.m[i][j], expected[i][j]) << i << j;
	RotationPositionToMatrix(r, position, m);
	EXPECT_EQ(m.m[0][1], 1.0f);  // the transpose
	EXPECT_EQ(m.m[1][0], -1.0f);
	base::_SMatrix untouched{};
	untouched.m[0][0] = 42;
	// A null rotation or a null position leaves the matrix untouched.
	RotationPositionToMatrix(nullptr, position, untouched);
	RotationPositionToMatrix(r, nullptr, untouched);
	EXPECT_EQ(untouched.m[0][0], 42.0f);
}

}  // namespace
