/*
 * Flies the camera from controller axes. Frame turns the millisecond clock into a step length in
 * seconds. Step then reads the turn rates and the movement input and turns the rig's angles. It
 * accelerates or brakes the three speeds and places the rig at the current camera position, moved
 * along the camera's forward and right directions and world up, before handing eye, look-at and up
 * to CCameraSetup. OnCtrlAxis rescales the process-wide tuning that every Step reads, and the
 * destructor removes the listener before deleting the controller.
 */
#include "game/camera/FreeCamera.h"

#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "game/logic/GameLogic.h"

#include <algorithm>
#include <cmath>

namespace {

using base::kPi;
using base::kTwoPi;
// blGlobal.ActTime counts milliseconds, so a 16 ms frame becomes a step of 0.016 s.
constexpr float kSecondsPerMillisecond = 0.001f;
// Pitch input is scaled by a negative factor while yaw input is scaled by a positive one: an axis
// 7 value of 1 gives a pitch rate of -0.15.
constexpr float kPitchAxisScale = -0.15f;
// Any other game state zeroes the movement input, so the speeds brake to 0 while turning still
// works.
constexpr int8_t kGameStateRunning = 1;
constexpr float kTuningLogFactor = 10.0f;
constexpr float kKilometresPerHour = 3.6f;

// The controller's axes.
enum EFreeCameraAxis : int32_t
{
	eAxisYaw = 0,
	eAxisForward = 1,
	eAxisVertical = 2,
	// The alternate yaw and pitch axes are read unscaled, and only when the primary axis reads
	// exactly 0.
	eAxisYawAlt = 4,
	eAxisPitchAlt = 5,
	eAxisSide = 6,
	eAxisPitch = 7,
	eAxisLevel = 8,
	eAxisSpeed = 11,
};

// v toward the input u: up by dt u acc within the maximum, or, without
// input, down toward 0 by dt acc kBrakeFactor, stopping there.
float Accelerate(float v, float u, float acc, float maxSpeed, float dt)
{
	// Example: with v 3, acc 0.5 and dt 0.1 the brake is 0.5, giving 2.5. With v 0.2 the result is
	// 0, never a reversal. With input u 1 the result is v + 0.05, kept within ±maxSpeed.
	if (u == 0.0f) {
		const float brake = dt * acc * CFreeCamera::kBrakeFactor;
		if (v > 0.0f)
			return std::max(0.0f, v - brake);
		return std::min(0.0f, v + brake);
	}
	return std::clamp(v + dt * u * acc, -maxSpeed, maxSpeed);
}

}  // namespace

// The function-local static is built on the first call, and changes made by OnCtrlAxis outlive the
// camera that made them.
CFreeCamera::STuning& CFreeCamera::Tuning()
{
	static STuning tuning;
	return tuning;
}

CFreeCamera::CFreeCamera()
{
	m_Rig.m_bFirstPersonObjectUp = false;
	base::_SMatrix camera;
	base::CBrell3DMath::SetIdentityMatrix(camera);
	CCameraSetup::GetCameraMatrix(camera);
	base::SVector3D angles;
	CCameraSetup::CalcRotationAngles(camera, angles);
	// The rig starts from the angles of the current camera matrix, with the yaw shifted by pi
	// before wrapping.
	m_Rig.m_fPitch = CCameraSetup::WrapAngleOnce(angles.x);
	m_Rig.m_fYaw = CCameraSetup::WrapAngleOnce(angles.y + kPi);
	m_CtrlInfo.CreateController(static_cast<CItemControllerInfo::EControllerType>(kControllerType),
	                            CItemControllerInfo::eCamera);
	// Listen does nothing when CreateController produced no controller, and Axis then reads 0.
	Listen();
	// A null game logic means Step never reads movement input.
	m_pGameLogic = base::QueryRegistered<CGameLogicParser>(base::IID_GAMELOGICPARSER, "CFreeCamera");
}

CFreeCamera::~CFreeCamera()
{
	if (IBrellController* controller = m_CtrlInfo.GetController())
		controller->RemoveListener(this);
	m_CtrlInfo.DeleteController();
	if (m_pGameLogic)
		m_pGameLogic->Release();
}

void CFreeCamera::Listen()
{
	if (IBrellController* controller = m_CtrlInfo.GetController()) {
		controller->AddListener(this);
		controller->SetMode(eCtrlLive);
	}
}

float CFreeCamera::Axis(int32_t axis) const
{
	IBrellController* controller = m_CtrlInfo.GetController();
	return controller ? controller->GetAxisFloat(axis) : 0.0f;
}

void CFreeCamera::Frame()
{
	// A new mapping of the input service released the controller: the
	// camera goes on with a new one.
	if (m_CtrlInfo.RenewController())
		Listen();
	const uint32_t now = base::blGlobal.ActTime;
	// The first frame only records the time. A clock reading of 0 is treated the same way.
	if (m_uLastTime == 0) {
		m_uLastTime = now;
		return;
	}
	if (now > m_uLastTime) {
		Step(static_cast<float>(now - m_uLastTime) * kSecondsPerMillisecond);
		m_uLastTime = now;
	} else if (now < m_uLastTime) {
		// When time goes back, the next frame only takes the time again. For example, 5100 then
		// 5050 gives no step, and 5060 only records.
		m_uLastTime = 0;
	}
}

void CFreeCamera::Step(float dt)
{
	m_fYawRate = Axis(eAxisYaw) * kYawAxisScale;
	if (m_fYawRate == 0.0f)
		m_fYawRate = Axis(eAxisYawAlt);
	m_fPitchRate = Axis(eAxisPitch) * kPitchAxisScale;
	if (m_fPitchRate == 0.0f)
		m_fPitchRate = Axis(eAxisPitchAlt);
	// Forward and side inputs are negated; vertical is used as read.
	if (m_pGameLogic && m_pGameLogic->GetGameState() == kGameStateRunning)
		m_vInput = base::SVector3D(-Axis(eAxisForward), -Axis(eAxisSide), Axis(eAxisVertical));
	else
		m_vInput = base::SVector3D(0.0f, 0.0f, 0.0f);

	// Each frame the angle changes by dt × turn speed × rate × 2π. With dt 0.1 and rate 0.15, that
	// is 0.015 × speed × 2π.
	m_Rig.m_fYaw = CCameraSetup::WrapAngleOnce(m_Rig.m_fYaw - dt * m_Rig.m_fYawSpeed * m_fYawRate * kTwoPi);
	m_Rig.m_fPitch = CCameraSetup::WrapAngleOnce(m_Rig.m_fPitch - dt * m_Rig.m_fPitchSpeed * m_fPitchRate * kTwoPi);

	base::_SMatrix camera;
	base::CBrell3DMath::SetIdentityMatrix(camera);
	// The position comes back from the camera matrix on every step, so the movement accumulates
	// through the camera rather than through a member.
	CCameraSetup::GetCameraMatrix(camera);
	base::SVector3D forward = base::TransformedDirection(base::SVector3D::UNIT_Z, camera);
	// Levelling drops the forward vector's height and renormalises it, so a forward move stays
	// horizontal.
	if (Axis(eAxisLevel) != 0.0f) {
		forward.y = 0.0f;
		forward.Normalize();
	}
	const base::SVector3D right = base::TransformedDirection(base::SVector3D::UNIT_X, camera);

	const STuning& tuning = Tuning();
	// Each component has its own acceleration, and all three share one maximum.
	m_vSpeed.x = Accelerate(m_vSpeed.x, m_vInput.x, tuning.forwardAcceleration, tuning.maxSpeed, dt);
	m_vSpeed.y = Accelerate(m_vSpeed.y, m_vInput.y, tuning.sideAcceleration, tuning.maxSpeed, dt);
	m_vSpeed.z = Accelerate(m_vSpeed.z, m_vInput.z, tuning.verticalAcceleration, tuning.maxSpeed, dt);

	// The speeds move the camera once per frame, not per second.
	const base::SVector3D position = base::SVector3D(camera.m[3][0], camera.m[3][1], camera.m[3][2]) +
	                                 forward * m_vSpeed.x + right * m_vSpeed.y +
	                                 base::SVector3D::UNIT_Y * m_vSpeed.z;
	base::_SMatrix object;
	base::CBrell3DMath::SetIdentityMatrix(object);
	object.m[3][0] = position.x;
	object.m[3][1] = position.y;
	object.m[3][2] = position.z;
	// The rotation is updated from yaw and pitch before SetupFirstPersonCamera derives eye,
	// look-at and up from the rig and the object matrix.
	m_Rig.UpdateRotation();
	m_Rig.SetupFirstPersonCamera(&object);
	CCameraSetup::UpdateCamera(m_Rig.m_vEye, m_Rig.m_vLookAt, m_Rig.m_vUp, nullptr, true);
}

void CFreeCamera::OnCtrlAxis(IBrellController* controller, int32_t axis, EAxisState state)
{
	// Only the activation of the speed axis changes the tuning; all other axes are polled in Step.
	if (state != eAxisActivated || axis != eAxisSpeed || !controller)
		return;
	const float v = controller->GetAxisFloat(eAxisSpeed);
	// A positive value doubles the scale, a negative one halves it, and 0 leaves it unchanged.
	const float factor = v > 0.0f ? 2.0f : v < 0.0f ? 0.5f : 1.0f;
	STuning& tuning = Tuning();
	// Every press multiplies; the product stays within its range.
	tuning.scale = std::clamp(tuning.scale * factor, kMinTuningScale, kMaxTuningScale);
	// The values are rebuilt from the defaults rather than multiplied in place. Two presses up
	// give scale 4, acceleration 2 and maximum speed 100.
	tuning.forwardAcceleration = kDefaultAcceleration * tuning.scale;
	tuning.sideAcceleration = kDefaultAcceleration * tuning.scale;
	tuning.verticalAcceleration = kDefaultAcceleration * tuning.scale;
	tuning.maxSpeed = kDefaultMaxSpeed * tuning.scale;
	// With the defaults the log shows 900 (25 × 10 × 3.6) and accelerations of 5.
	logging.Log(base::LOG_INFO, "fMaxLinearVelocity(%f) fAccelerationX(%f) fAccelerationY(%f) fAccelerationZ(%f)",
	            static_cast<double>(tuning.maxSpeed * kTuningLogFactor * kKilometresPerHour),
	            static_cast<double>(tuning.forwardAcceleration * kTuningLogFactor),
	            static_cast<double>(tuning.sideAcceleration * kTuningLogFactor),
	            static_cast<double>(tuning.verticalAcceleration * kTuningLogFactor));
}
