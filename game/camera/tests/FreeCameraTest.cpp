// The free camera: made and ended by the mode, steered by the "Camera"
// controller, moving only in game state 1, with speeds that rise to their
// maximum and brake to exactly 0, and the speed axis that scales them for
// later free cameras too, within bounds.
#include "game/camera/tests/CameraTestUtil.h"

#include "base/tests/LogWatch.h"
#include "ui/testing/FakeInput.h"

#include <cmath>

namespace {

using cameratest::CCameraTest;
using cameratest::ExpectNear;

constexpr int32_t kForward = 1, kVertical = 2, kYaw = 0, kSpeed = 11;

class FreeCamera : public CCameraTest
{
protected:
	void SetUp() override
	{
		CCameraTest::SetUp();
		m_pLogic = new cameratest::CStateLogic();
		base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, m_pLogic);
		base::blGlobal.ActTime = 1000;
		Look({20, 15, 25}, {0, 0, -1});
		Start();
	}
	void TearDown() override
	{
		CCameraSetup::ResetClassState();
		base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, nullptr);
		m_pLogic->Release();
		CCameraTest::TearDown();
	}
	// A new free camera; its first frame takes the time.
	void Start()
	{
		CCameraSetup::SetMode(CCameraSetup::eCameraThirdPerson);
		CCameraSetup::SetMode(CCameraSetup::eCameraFree);
		ASSERT_NE(CCameraSetup::GetFreeCamera(), nullptr);
		controller = input.Find("Camera");
		ASSERT_NE(controller, nullptr);
		EXPECT_EQ(controller->GetMode(), eCtrlLive);
		EXPECT_EQ(controller->ListenerCount(), 1u);
		Frames(1, 0);
	}
	const base::SVector3D& Speeds() const { return CCameraSetup::GetFreeCamera()->GetSpeeds(); }

	uitesting::CFakeInput input;
	uitesting::CFakeController* controller = nullptr;
	cameratest::CStateLogic* m_pLogic = nullptr;
};

}  // namespace

TEST_F(FreeCamera, SpeedsRiseToTheMaximumAndBrakeToExactlyZero)
{
	controller->SetAxis(kVertical, 1.0f);
	float last = 0.0f;
	int frames = 0;
	while (Speeds().z < CFreeCamera::kDefaultMaxSpeed && frames < 1000) {
		const float before = Position().y;
		Frames(1, 100);
		++frames;
		EXPECT_NEAR(Speeds().z - last, std::min(0.05f, CFreeCamera::kDefaultMaxSpeed - last), 1e-4f) << frames;
		// The speed is added once per frame.
		EXPECT_NEAR(Position().y - before, Speeds().z, 1e-3f) << frames;
		last = Speeds().z;
	}
	EXPECT_NEAR(frames, 500, 1);
	Frames(10, 100);
	EXPECT_EQ(Speeds().z, CFreeCamera::kDefaultMaxSpeed);

	controller->SetAxis(kVertical, 0.0f);
	Frames(49, 100);
	EXPECT_FLOAT_EQ(Speeds().z, 0.5f);
	Frames(1, 100);
	EXPECT_EQ(Speeds().z, 0.0f);
	Frames(5, 100);
	EXPECT_EQ(Speeds().z, 0.0f);
	ExpectNear(Speeds(), {0, 0, 0}, "still");
}

TEST_F(FreeCamera, MovesAlongTheViewOnlyInGameStateOne)
{
	controller->SetAxis(kForward, -1.0f);  // forward
	Frames(2, 100);
	// Along the view (-z), by 0.05 and then 0.1.
	ExpectNear(Position(), {20, 15, 24.85f}, "forward");
	base::_SMatrix placement;
	CCameraSetup::GetCameraMatrix(placement);
	ExpectNear({placement.m[2][0], placement.m[2][1], placement.m[2][2]}, {0, 0, -1}, "view kept");

	// Outside game state 1 it only turns.
	m_pLogic->state = 0;
	controller->SetAxis(kYaw, 1.0f);
	const base::SVector3D still = Position();
	Frames(1, 100);
	ExpectNear(Position(), still, "does not move");
	CCameraSetup::GetCameraMatrix(placement);
	const float turned = 0.1f * CFreeCamera::kYawAxisScale * 6.2831855f;
	ExpectNear({placement.m[2][0], placement.m[2][1], placement.m[2][2]}, {std::sin(turned), 0, -std::cos(turned)},
	           "turned", 1e-3f);

	// Time going back skips the frame and restarts the clock.
	base::blGlobal.ActTime -= 50;
	Frames(2, 0);
	ExpectNear(Position(), still, "time back");
}

TEST_F(FreeCamera, TheSpeedAxisScalesEveryLaterFreeCameraWithinBounds)
{
	CLogWatch log;
	controller->SetAxis(kSpeed, 1.0f);
	controller->Fire(kSpeed, IBrellControllerListener::eAxisActivated);
	controller->Fire(kSpeed, IBrellControllerListener::eAxisReleased);  // only activation counts
	EXPECT_EQ(CFreeCamera::Tuning().maxSpeed, 2 * CFreeCamera::kDefaultMaxSpeed);
	EXPECT_EQ(CFreeCamera::Tuning().verticalAcceleration, 2 * CFreeCamera::kDefaultAcceleration);
	EXPECT_EQ(log.Count("fMaxLinearVelocity(1800.000000) fAccelerationX(10.000000) fAccelerationY(10.000000) "
	                    "fAccelerationZ(10.000000)"),
	          1);

	// A later free camera keeps the tuning.
	Start();
	controller->SetAxis(kVertical, 1.0f);
	Frames(1, 100);
	EXPECT_FLOAT_EQ(Speeds().z, 0.1f);

	// Many presses stay within the bound; a negative value halves.
	controller->SetAxis(kSpeed, 1.0f);
	for (int i = 0; i < 200; ++i)
		controller->Fire(kSpeed, IBrellControllerListener::eAxisActivated);
	EXPECT_EQ(CFreeCamera::Tuning().maxSpeed, CFreeCamera::kDefaultMaxSpeed * CFreeCamera::kMaxTuningScale);
	controller->SetAxis(kSpeed, -1.0f);
	controller->Fire(kSpeed, IBrellControllerListener::eAxisActivated);
	EXPECT_EQ(CFreeCamera::Tuning().maxSpeed, CFreeCamera::kDefaultMaxSpeed * CFreeCamera::kMaxTuningScale / 2);
	for (int i = 0; i < 200; ++i)
		controller->Fire(kSpeed, IBrellControllerListener::eAxisActivated);
	EXPECT_EQ(CFreeCamera::Tuning().forwardAcceleration,
	          CFreeCamera::kDefaultAcceleration * CFreeCamera::kMinTuningScale);
	EXPECT_TRUE(std::isfinite(CFreeCamera::Tuning().maxSpeed));
}

// A new mapping of the input service releases every controller: the free
// camera does not read the released one again but goes on with a new
// "Camera" controller, live and listened to, that steers it as before.
TEST_F(FreeCamera, ANewMappingOfTheInputServiceGivesItANewController)
{
	controller->SetAxis(kVertical, 1.0f);
	Frames(1, 100);
	EXPECT_FLOAT_EQ(Speeds().z, 0.05f);
	ASSERT_TRUE(input.LoadMapping("alltest.map"));
	EXPECT_TRUE(input.Controllers().empty());

	Frames(1, 100);  // the new controller reads 0: the speed brakes
	EXPECT_EQ(Speeds().z, 0.0f);
	ASSERT_EQ(input.Controllers().size(), 1u);
	controller = input.Find("Camera");
	ASSERT_NE(controller, nullptr);
	EXPECT_EQ(CCameraSetup::GetFreeCamera()->GetController(), controller);
	EXPECT_EQ(controller->GetMode(), eCtrlLive);
	EXPECT_EQ(controller->ListenerCount(), 1u);
	controller->SetAxis(kVertical, 1.0f);
	Frames(1, 100);
	EXPECT_FLOAT_EQ(Speeds().z, 0.05f);
	controller->SetAxis(kSpeed, 1.0f);
	controller->Fire(kSpeed, IBrellControllerListener::eAxisActivated);
	EXPECT_EQ(CFreeCamera::Tuning().maxSpeed, 2 * CFreeCamera::kDefaultMaxSpeed);

	// The mode's end gives the new controller back.
	CCameraSetup::SetMode(CCameraSetup::eCameraThirdPerson);
	EXPECT_TRUE(input.Controllers().empty());
}
