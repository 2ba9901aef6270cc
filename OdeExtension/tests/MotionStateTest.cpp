// The motion state: accepting samples, the Hermite curve and its tabulated
// path, travelling it and turning towards the sample.
#include "OdeExtension/MCMotionState.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

SMCBodyState Sample(float x, float dx, uint32_t timeMs)
{
	SMCBodyState s = {};
	s.position[0] = x;
	s.direction[0] = dx;
	s.orientation[0] = 1;
	s.timeMs = timeMs;
	return s;
}

float Length(const float* v)
{
	return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace

TEST(MotionStateTest, SamplesMustBeNewerThanTheLastAndThanNow)
{
	CMCBodyMotionState state;
	EXPECT_FALSE(state.Update(0.1f));  // no curve yet
	const SMCBodyState first = Sample(0, 1, 1000);
	EXPECT_TRUE(state.AddState(0, &first, nullptr));
	EXPECT_EQ(state.GetCurve().GetSampleCount(), 1);
	EXPECT_FALSE(state.AddState(0, &first, nullptr));  // the same time
	const SMCBodyState later = Sample(1, 1, 1500);
	EXPECT_FALSE(state.AddState(2000, &later, nullptr));  // not in the future
	EXPECT_FALSE(state.AddState(1500, &later, nullptr));
	EXPECT_TRUE(state.AddState(1000, &later, nullptr));
	EXPECT_EQ(state.GetState().timeMs, 1500u);
	EXPECT_EQ(state.GetCurve().GetSampleCount(), 2);
	EXPECT_EQ(state.GetCurve().GetMode(), CMCMotionCurve::kHermite);
}

TEST(MotionStateTest, ThePathIsTravelledAtConstantSpeedToTheSample)
{
	CMCBodyMotionState state;
	const SMCBodyState from = Sample(0, 1, 0);
	const SMCBodyState to = Sample(10, 1, 3000);
	ASSERT_TRUE(state.AddState(1000, &to, &from));
	const CMCMotionPath& path = state.GetPath();
	EXPECT_NEAR(path.GetTotalLength(), 10, 1e-3);
	EXPECT_FLOAT_EQ(path.GetDuration(), 2);
	EXPECT_NEAR(path.GetSpeed(), 5, 1e-3);
	EXPECT_EQ(path.GetSample(0).cumulativeLength, 0);

	EXPECT_TRUE(state.Update(1.0f));
	EXPECT_NEAR(state.GetPosition()[0], 5, 0.01);
	EXPECT_NEAR(Length(state.GetDirection()), 1, 1e-5);
	// pathParam exactly 1: the sampled position.
	EXPECT_TRUE(state.Update(1.0f));
	EXPECT_EQ(state.GetPathParam(), 1.0f);
	EXPECT_NEAR(state.GetPosition()[0], 10, 1e-4);
	EXPECT_TRUE(state.IsUpdated());
	// Past the end: no pose.
	EXPECT_FALSE(state.Update(0.1f));
	EXPECT_FALSE(state.IsUpdated());

	// A reset to a sample of the newest time gives a path of 0 s, which keeps
	// the inverse duration.
	const SMCBodyState again = Sample(2, 1, 3000);
	state.Reset(&again);
	EXPECT_EQ(state.GetPath().GetDuration(), 0);
	EXPECT_FLOAT_EQ(state.GetPath().GetInverseDuration(), 0.5f);
	EXPECT_NEAR(state.GetCurve().GetPointA()[0], 2, 1e-6);
}

TEST(MotionStateTest, CloseEndsHaveShortTangents)
{
	CMCBodyMotionState state;
	const SMCBodyState from = Sample(0, 3, 0);
	const SMCBodyState to = Sample(0.5f, 2, 1000);
	ASSERT_TRUE(state.AddState(0, &to, &from));
	EXPECT_NEAR(state.GetCurve().GetDistance(), 0.5f, 1e-6);
	EXPECT_NEAR(Length(state.GetCurve().GetDirectionA()), 0.25f, 1e-6);
	EXPECT_NEAR(Length(state.GetCurve().GetDirectionB()), 0.25f, 1e-6);
}

TEST(MotionStateTest, AFurtherSampleStartsWhereTheBodyIsOnThePath)
{
	CMCBodyMotionState state;
	const SMCBodyState from = Sample(0, 1, 0);
	const SMCBodyState to = Sample(10, 1, 2000);
	ASSERT_TRUE(state.AddState(0, &to, &from));
	ASSERT_TRUE(state.Update(1.0f));
	const float halfway = state.GetPath().GetCurrentPoint()[0];
	const SMCBodyState next = Sample(20, 1, 3000);
	ASSERT_TRUE(state.AddState(1000, &next, nullptr));
	EXPECT_NEAR(state.GetCurve().GetPointA()[0], halfway, 1e-6);
	EXPECT_NEAR(state.GetPath().GetTotalLength(), 20 - halfway, 0.01);
}

TEST(MotionStateTest, SlerpAndTheTransform)
{
	const float identity[4] = {1, 0, 0, 0};
	const float half = std::sqrt(0.5f);
	const float quarter[4] = {half, 0, half, 0};  // 90 degrees about y
	float out[4];
	CMCBodyMotionState::Slerp(identity, quarter, 0.5f, out);
	EXPECT_NEAR(out[0], std::cos(0.3926991f), 1e-5);
	EXPECT_NEAR(out[2], std::sin(0.3926991f), 1e-5);
	// Opposite signs are the same rotation: no flip, no number lost.
	const float opposite[4] = {-half, 0, -half, 0};
	CMCBodyMotionState::Slerp(quarter, opposite, 0.5f, out);
	EXPECT_NEAR(std::fabs(out[0]), half, 1e-5);
	EXPECT_NEAR(std::fabs(out[2]), half, 1e-5);
	EXPECT_NEAR(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3], 1, 1e-5);
	CMCBodyMotionState::Slerp(identity, identity, 0.3f, out);
	EXPECT_NEAR(out[0], 1, 1e-6);

	CMCBodyMotionState state;
	state.SetOrientation(quarter);
	float m[16];
	for (float& v : m)
		v = 7;
	state.GetTransform(m, 1);
	EXPECT_EQ(m[0], 7);  // other layouts are left alone
	state.GetTransform(m, 0);
	EXPECT_NEAR(m[2], -1, 1e-6);  // x turns to -z
	EXPECT_EQ(m[3], 0);
	EXPECT_EQ(m[12], 0);
	EXPECT_EQ(m[15], 1);
}
