// The camera flights: the three builders' keys and timing, the segment rule
// of a long frame, the first frame that only takes the time, and circle
// flights whose point count is refused.
#include "game/camera/tests/CameraTestUtil.h"

#include "base/Brell3DMath.h"

#include <string>

namespace {

using cameratest::CCameraTest;
using cameratest::ExpectNear;

base::_SMatrix PlacedAt(const base::SVector3D& position)
{
	base::_SMatrix m;
	base::CBrell3DMath::SetIdentityMatrix(m);
	m.m[3][0] = position.x, m.m[3][1] = position.y, m.m[3][2] = position.z;
	return m;
}

class Flight : public CCameraTest
{
protected:
	void SetUp() override
	{
		CCameraTest::SetUp();
		base::blGlobal.ActTime = 1000;
		Look({20, 15, 25}, {0, 0, -1});
	}
	// Switches to the mode (8 plays what the builders made, 9 builds the
	// circle around the target).
	void Mode(CCameraSetup::ECameraMode mode, gdb::PropertyId target = 0)
	{
		Write([&](gdb::T_CAMERA& c) {
			c.Mode = mode;
			c.SGPObject = target;
		});
	}
	// Frames until the flight is finished, at most limit.
	int FramesToFinish(uint32_t ms, int limit)
	{
		for (int i = 1; i <= limit; ++i) {
			Frames(1, ms);
			if (CCameraSetup::IsCameraFlightFinished())
				return i;
		}
		return -1;
	}
};

}  // namespace

TEST_F(Flight, ALookAtFlightHasElevenKeysAndLastsTwoSeconds)
{
	const base::_SMatrix from = PlacedAt({20, 11, 20}), to = PlacedAt({30, 11, 20});
	CCameraSetup::CreateLookAtCameraFlight(&from, &to);
	Mode(CCameraSetup::eCameraFlight);
	const CCameraFlight& flight = CameraFlight();
	ASSERT_EQ(flight.GetKeyCount(), 11u);
	for (size_t i = 1; i < flight.GetKeyCount(); ++i)
		EXPECT_FLOAT_EQ(flight.GetKey(i).duration, 0.2f);
	// Up and back from the start; the look-at point from ahead of it to the
	// target.
	ExpectNear(flight.GetKey(0).eye, {20, 11, 20}, "first eye");
	ExpectNear(flight.GetKey(10).eye, {19, 11.25f, 20}, "last eye", 1e-3f);
	ExpectNear(flight.GetKey(0).lookAt, {20, 11, 21}, "first look-at");
	ExpectNear(flight.GetKey(10).lookAt, {30, 11, 20}, "last look-at", 1e-3f);

	// The first frame only takes the time.
	const int before = s_Changes;
	Frames(1, 0);
	EXPECT_EQ(s_Changes, before);
	ExpectNear(Position(), {20, 15, 25}, "unmoved");
	EXPECT_EQ(FramesToFinish(200, 20), 10);
	// It stops on the last key it reached before the final one.
	ExpectNear(Position(), flight.GetKey(9).eye, "stopped", 1e-3f);
	EXPECT_TRUE(CCameraSetup::SetCamera());
}

TEST_F(Flight, ACommanderFlightGlidesInNinePointOneSegments)
{
	const base::_SMatrix from = PlacedAt({20, 14, 20}), to = PlacedAt({25, 14, 10});
	CCameraSetup::CreateCommanderCameraFlight(&from, &to);
	Mode(CCameraSetup::eCameraFlight);
	const CCameraFlight& flight = CameraFlight();
	ASSERT_EQ(flight.GetKeyCount(), 10u);
	EXPECT_FLOAT_EQ(flight.GetKey(0).duration, 0.0f);
	EXPECT_FLOAT_EQ(flight.GetKey(1).duration, 0.1f);
	// 63 per cent of the way beyond the start in the first segment.
	const base::SVector3D d = base::SVector3D(25, 14, 10) - base::SVector3D(20, 14, 21);
	ExpectNear(flight.GetKey(1).eye, base::SVector3D(20, 14, 20) + d * (1.0f - std::exp(-1.0f)), "second eye");
	ExpectNear(flight.GetKey(1).up, {0, 0, -1}, "up");
	Frames(1, 0);
	EXPECT_EQ(FramesToFinish(100, 20), 9);
}

TEST_F(Flight, ACircleFlightLoopsTenSecondsARoundAndNeverFinishes)
{
	const gdb::PropertyId object = Object({20, 11, 20});
	Mode(CCameraSetup::eCameraCircleFlight, object);
	const CCameraFlight& flight = CameraFlight();
	ASSERT_EQ(flight.GetKeyCount(), 21u);
	ExpectNear(flight.GetKey(0).eye, {20, 15, 25}, "the old view");
	EXPECT_FLOAT_EQ(flight.GetKey(0).duration, 1.0f);
	for (size_t k = 1; k < flight.GetKeyCount(); ++k) {
		const base::SVector3D offset = flight.GetKey(k).eye - base::SVector3D(20, 11, 20);
		EXPECT_NEAR(offset.Length(), 1.0f, 1e-4f) << k;
		EXPECT_FLOAT_EQ(offset.y, 0.0f) << k;
		ExpectNear(flight.GetKey(k).lookAt, {20, 11, 20}, "look-at " + std::to_string(k));
		EXPECT_FLOAT_EQ(flight.GetKey(k).duration, 0.5f);
	}
	Frames(1, 0);
	Frames(1, 500);  // the old view to point 1
	EXPECT_EQ(flight.GetPair().GetFirstIndex(), 1);
	EXPECT_EQ(flight.GetPair().GetNextIndex(), 2);
	Frames(19, 500);
	EXPECT_EQ(flight.GetPair().GetFirstIndex(), 20);
	EXPECT_EQ(flight.GetPair().GetNextIndex(), 1);
	Frames(1, 500);  // ten seconds a round
	EXPECT_EQ(flight.GetPair().GetFirstIndex(), 1);
	EXPECT_EQ(flight.GetPair().GetNextIndex(), 2);
	Frames(200, 500);
	EXPECT_FALSE(CCameraSetup::IsCameraFlightFinished());
	EXPECT_NEAR((Position() - base::SVector3D(20, 11, 20)).Length(), 1.0f, 1e-3f);
}

TEST_F(Flight, ALongFrameAdvancesOneSegmentCarryingTheRemainder)
{
	const base::_SMatrix from = PlacedAt({20, 11, 20}), to = PlacedAt({30, 11, 20});
	CCameraSetup::CreateLookAtCameraFlight(&from, &to);
	CCameraFlight& flight = CameraFlight();
	flight.Step(0.5f);  // two and a half segments
	EXPECT_EQ(flight.GetPair().GetFirstIndex(), 1);
	EXPECT_EQ(flight.GetPair().GetNextIndex(), 2);
	ExpectNear(flight.GetEye(), (flight.GetKey(1).eye + flight.GetKey(2).eye) * 0.5f, "half way", 1e-4f);
	// The first frame takes the time; time going back restarts the clock.
	const struct
	{
		uint32_t now;
		bool steps;
	} frames[] = {{5000, false}, {5100, true}, {5050, false}, {5060, false}, {5160, true}};
	for (const auto& frame : frames)
		EXPECT_EQ(flight.Frame(frame.now), frame.steps) << frame.now;
}

TEST_F(Flight, ACirclePointCountOutsideItsRangeIsRefused)
{
	const gdb::PropertyId object = Object({20, 11, 20});
	const struct
	{
		int32_t count;
		size_t keys;
	} rows[] = {{0, 0}, {-5, 0}, {CCameraSetup::kMaxCirclePoints + 1, 0}, {1, 2}, {CCameraSetup::kMaxCirclePoints,
	                                                                            CCameraSetup::kMaxCirclePoints + 1}};
	for (const auto& row : rows) {
		CCameraSetup::GetCircleFlightParameters()->pointCount = row.count;
		Mode(CCameraSetup::eCameraFlight);
		Mode(CCameraSetup::eCameraCircleFlight, object);
		EXPECT_EQ(CameraFlight().GetKeyCount(), row.keys) << row.count;
		const int before = s_Changes;
		Frames(2, 100);
		EXPECT_EQ(s_Changes != before, row.keys != 0) << row.count;
		EXPECT_EQ(CCameraSetup::SetCamera(), row.keys != 0) << row.count;
	}
}
