// The value shapers: the linear ramp, the five-phase envelope over it and
// the rate-limited follower.
#include "OdeExtension/CMCControlSmoother.h"
#include "OdeExtension/MCValueShapers.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ValueShapersTest, TheRampRunsFromWhereItIsToItsTarget)
{
	CMCLinearRamp ramp(2);
	ramp.SetTarget(10, 2);
	EXPECT_FALSE(ramp.IsFinished());
	ramp.Step(0.5f);
	EXPECT_FLOAT_EQ(ramp.GetValue(), 4);
	for (float dt : {-1.0f, NAN, INFINITY})
		ramp.Step(dt);  // no time passes
	EXPECT_FLOAT_EQ(ramp.GetValue(), 4);
	ramp.Step(2);
	EXPECT_EQ(ramp.GetValue(), 10) << "the target itself, past the duration";
	EXPECT_TRUE(ramp.IsFinished());

	// A new target starts from the value reached; no duration reaches it at
	// the next step.
	ramp.SetTarget(-1, 0);
	EXPECT_EQ(ramp.GetValue(), 10);
	ramp.Step(0);
	EXPECT_EQ(ramp.GetValue(), -1);
	ramp.SetTarget(5, NAN);
	ramp.Step(0);
	EXPECT_EQ(ramp.GetValue(), 5);
}

TEST(ValueShapersTest, TheEnvelopeRunsDelayAndFourPhasesThenIdles)
{
	CMCEnvelope envelope;
	// Delay 1; 0 -> 10 in 1; -> 4 in 2; -> 8 at once; -> 0 in 1.
	envelope.Set(1, 1, 10, 2, 4, 0, 8, 1, 0);
	EXPECT_TRUE(envelope.IsIdle());
	envelope.Start();
	const struct
	{
		float dt;
		CMCEnvelope::EPhase phase;
		float value;
	} rows[] = {
	    {0.5f, CMCEnvelope::PHASE_DELAY, 0},
	    {1.0f, CMCEnvelope::PHASE_1, 5},    // half a second of it carried over
	    {0.5f, CMCEnvelope::PHASE_2, 10},   // the phase's end is the next's start
	    {1.0f, CMCEnvelope::PHASE_2, 7},
	    {1.0f, CMCEnvelope::PHASE_4, 8},    // phase 3 passed at once
	    {0.25f, CMCEnvelope::PHASE_4, 6},
	    {5.0f, CMCEnvelope::PHASE_IDLE, 0},
	    {1.0f, CMCEnvelope::PHASE_IDLE, 0},
	};
	for (const auto& row : rows) {
		envelope.Step(row.dt);
		EXPECT_EQ(envelope.GetPhase(), row.phase) << row.dt << " to " << row.value;
		EXPECT_FLOAT_EQ(envelope.GetValue(), row.value) << row.dt;
	}

	// Started again from the value held, one long step runs it through.
	envelope.Set(0, 1, 3, 1, 6, 1, 9, 1, 2);
	envelope.Start();
	envelope.Step(100);
	EXPECT_TRUE(envelope.IsIdle());
	EXPECT_EQ(envelope.GetValue(), 2);
}

TEST(ValueShapersTest, TheFollowerReplansFromEachValueAtItsRate)
{
	CMCRateLimitedValue follower;
	const float rate = 2, target = 4;
	follower.SetRate(&rate);
	follower.SetTarget(&target, 0);
	const float one = 1;
	follower.SetValue(&one);
	EXPECT_FLOAT_EQ(follower.GetDuration(), 1.5f);  // |4 - 1| / 2
	follower.Update(0.75f);
	EXPECT_FLOAT_EQ(follower.GetValue(), 2.5f);
	follower.Update(1);
	EXPECT_EQ(follower.GetValue(), 4);

	// Without a rate the value stays where it is set.
	const float none = 0, three = 3;
	follower.SetRate(&none);
	follower.SetValue(&three);
	follower.Update(10);
	EXPECT_EQ(follower.GetValue(), 3);
}
