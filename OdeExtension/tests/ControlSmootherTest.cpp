// The control smoother: its ramps, the shaping, the return to centre, the
// history and the report line.
#include "OdeExtension/CMCControlSmoother.h"
#include "OdeExtension/MCRecorderClock.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <cmath>
#include <limits>

namespace {

// Brings the smoother to output v in the current mode's ramp.
void Hold(CMCControlSmoother& smoother, float rampValue)
{
	// Sets the current mode's ramp value directly. Step(0) then applies the shaping without
	// advancing the ramp.
	smoother.GetCurve(smoother.GetMode())->SetValue(&rampValue);
	smoother.Step(0);
}

}  // namespace

TEST(ControlSmootherTest, TheRightRampRisesAlongTheShape)
{
	CMCControlSmoother smoother;
	EXPECT_EQ(smoother.GetValue(), 0);
	// A new smoother starts in centre mode with output 0.
	EXPECT_EQ(smoother.GetMode(), CMCControlSmoother::MODE_CENTRE);
	smoother.SetInput(1.0f);
	for (int k = 1; k <= 10; ++k) {
		// Each 0.15 s step moves the ramp by 0.1, so it is full after 1.5 s. The output is 1 - (1
		// - r)^4; at k = 5, r = 0.5 and the output is 0.9375.
		smoother.Step(0.15f);
		const float left = 1 - 0.1f * static_cast<float>(k);
		EXPECT_NEAR(smoother.GetValue(), 1 - left * left * left * left, 1e-5) << k;
	}
	// An eleventh step past the end clamps the output to exactly 1.
	smoother.Step(0.15f);
	EXPECT_EQ(smoother.GetValue(), 1.0f);

	// The return time is 0: released, the output is 0 at the next step.
	smoother.SetInput(0);
	smoother.Step(0.01f);
	EXPECT_EQ(smoother.GetValue(), 0);

	// The left ramp reaches -1 in 1.5 s from 0.
	smoother.SetInput(-1.0f);
	// 15 steps of 0.1 s make the 1.5 s of the left ramp.
	for (int i = 0; i < 15; ++i)
		smoother.Step(0.1f);
	EXPECT_NEAR(smoother.GetValue(), -1, 1e-5);
}

TEST(ControlSmootherTest, AReturnTimeBringsTheOutputDownLinearly)
{
	CMCControlSmoother smoother;
	// From 0.8 the output falls 0.2 per 0.4 s step, that is 1 over 2 s. It stops at 0 and stays
	// there.
	smoother.SetReturnTime(2.0f);
	smoother.SetInput(1.0f);
	// A ramp value of 1 - 0.2^0.25 gives (1 - r)^4 = 0.2, so the shaped output is 0.8.
	Hold(smoother, 1 - std::pow(0.2f, 0.25f));  // shaped to 0.8
	ASSERT_NEAR(smoother.GetValue(), 0.8f, 1e-5);
	smoother.SetInput(0);
	const float expected[] = {0.6f, 0.4f, 0.2f, 0.0f, 0.0f};
	for (float e : expected) {
		smoother.Step(0.4f);
		EXPECT_NEAR(smoother.GetValue(), e, 1e-5);
	}
}

TEST(ControlSmootherTest, ANewRampNeverStartsOnTheFarSideOfCentre)
{
	CMCControlSmoother smoother;
	smoother.SetInput(1.0f);
	Hold(smoother, 1 - std::pow(0.4f, 0.25f));  // shaped to 0.6
	ASSERT_NEAR(smoother.GetValue(), 0.6f, 1e-5);
	smoother.SetInput(-1.0f);
	// While the output is still at +0.6, switching to the left input starts the left ramp at 0,
	// not at a value mirrored from the right.
	EXPECT_EQ(smoother.GetCurve(CMCControlSmoother::MODE_LEFT)->GetValue(), 0);

	// The left ramp is shaped as the mirror image: 1 - 0.6^0.25 negated gives -0.4.
	Hold(smoother, -(1 - std::pow(0.6f, 0.25f)));  // shaped to -0.4
	ASSERT_NEAR(smoother.GetValue(), -0.4f, 1e-5);
	const float before = smoother.GetCurve(CMCControlSmoother::MODE_LEFT)->GetValue();
	// Setting the mode that is already current keeps its ramp value.
	smoother.SetMode(CMCControlSmoother::MODE_LEFT);
	EXPECT_EQ(smoother.GetCurve(CMCControlSmoother::MODE_LEFT)->GetValue(), before);

	// A NaN input sends the smoother back to centre mode.
	smoother.SetInput(std::numeric_limits<float>::quiet_NaN());
	EXPECT_EQ(smoother.GetMode(), CMCControlSmoother::MODE_CENTRE);
	// Past the three ramps: ignored.
	smoother.SetMode(3);
	EXPECT_EQ(smoother.GetMode(), CMCControlSmoother::MODE_CENTRE);
	EXPECT_EQ(smoother.GetCurve(3), nullptr);
	// Also out of range. The test only needs this call to return.
	smoother.SetCurveDuration(7, 1);
}

TEST_F(UniverseTest, TheSmootherRecordsSevenSecondsOfHistory)
{
	// A fixed clock makes the record's time stamp a known 1234.
	MCSetRecorderClock([]() -> uint32_t { return 1234; });
	CMCControlSmoother smoother;
	smoother.Step(0.02f);
	// Nothing is recorded unless MCFLAGA_DEBUG_CTRL_STEER is set.
	EXPECT_EQ(smoother.GetHistory().GetRecordCount(), 0u);  // the switch is off

	m_pUniverse->SetFlagBitsA(MCFLAGA_DEBUG_CTRL_STEER);
	smoother.SetInput(1.0f);
	smoother.Step(0.02f);
	smoother.Step(0.02f);
	m_pUniverse->ClearFlagBitsA(MCFLAGA_DEBUG_CTRL_STEER);
	CMCRecorder& history = smoother.GetHistory();
	// 350 records at 0.02 s each make the seven seconds of history.
	EXPECT_EQ(history.GetMaxRecordCount(), 350u);
	ASSERT_EQ(history.GetRecordCount(), 2u);
	// A record keeps the output in position[2] and sets orientation[0] to 1.
	EXPECT_EQ(history.GetTransformationRecordData(1)->position[2], smoother.GetValue());
	EXPECT_EQ(history.GetTransformationRecordData(1)->orientation[0], 1);
	EXPECT_EQ(history.GetRecordData(0)->timeMs, 1234u);
	// A step of 0 (a contact-only pass) records nothing.
	smoother.RecordHistory(0);
	smoother.RecordHistory(-1);
	EXPECT_EQ(history.GetRecordCount(), 2u);
	MCSetRecorderClock(nullptr);

	// Drawn at the graph's origin, the samples laid out along x.
	smoother.RecordHistory(0.02f);
	CRecordingRenderer renderer;
	// The renderer is found through the user data of the universe's object.
	m_pUniverse->GetObject()->SetUserData(&renderer);
	smoother.DrawHistory(0, 0, nullptr);
	m_pUniverse->GetObject()->SetUserData(nullptr);
	EXPECT_EQ(renderer.lines, 2);
	EXPECT_EQ(renderer.lineColour, CMCControlSmoother::kHistoryColour);
	EXPECT_EQ(history.GetTransformationRecordData(1)->position[0], 0);
	EXPECT_EQ(history.GetTransformationRecordData(2)->position[0], 1);
}

TEST(ControlSmootherTest, TheReportLineMarksTheCurrentRamp)
{
	CMCControlSmoother smoother;
	smoother.SetReturnTime(2.0f);
	Hold(smoother, 0.5f);
	const float left = -0.25f, right = 1.0f;
	smoother.GetCurve(CMCControlSmoother::MODE_LEFT)->SetValue(&left);
	smoother.GetCurve(CMCControlSmoother::MODE_RIGHT)->SetValue(&right);
	// Values are printed with two decimals, and X marks centre, the mode the smoother is in.
	EXPECT_STREQ(smoother.GetReportLine(),
	             ";Ctrl; 0.50; Variables: left( )(-0.25) center(X)(0.50) right( )(1.00)");
	testing::internal::CaptureStdout();
	// PrintReport writes the same line to stdout, followed by a newline.
	smoother.PrintReport();
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
	          ";Ctrl; 0.50; Variables: left( )(-0.25) center(X)(0.50) right( )(1.00)\n");
}
