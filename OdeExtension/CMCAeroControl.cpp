/*
 * Flight controls for a flyer: callers set accelerations, mouse factors, inputs and rates, and
 * Step turns them into per-control force factors and forces, then hands attitude targets back to
 * the flyer. Step reads the mouse and the flyer's attitude limits first, lets an optional master
 * take over the rotational controls, and moves each force factor by its rate times dt. Indexed
 * getters and setters check their index, ignoring writes and returning 0 outside the range.
 * CMCControlerValue turns a trigger factor into a digital -1, 0 or 1 through a threshold.
 */
#include "OdeExtension/MCAeroControl.h"

#include "OdeExtension/MCFlyer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The targets and limits are kept about X, Y, Z: pitch, yaw, roll.
constexpr int kPitch = 0;
constexpr int kYaw = 1;
constexpr int kRoll = 2;
// Compared with the flyer's GetFlightModel; only this model makes Step derive pitch and roll
// targets from the mouse.
constexpr int kMouseModel = 2;
// Digital factors: above this magnitude a value becomes 1 or -1, at or below it 0.
constexpr float kDigitalThreshold = 0.1f;

}  // namespace

// Indexed by EAeroControl, so the three translational controls come before yaw, pitch and roll;
// Step relies on that order.
const char* const CMCAeroControl::m_pszControls[AERO_CONTROLS] = {"X", "Y", "Z", "yaw", "pitch", "roll"};

CMCAeroControl::CMCAeroControl()
{
	// By value: the class constants are not exported.
	for (int i = 0; i < AERO_CONTROLS; ++i) {
		m_MaxForces[i] = kDefaultMaxForce;
		m_Rates[i] = kDefaultRate;
	}
	// Yaw gets no limit by default; Step overwrites all three limits from the flyer before using
	// them.
	m_Limits[kPitch] = kDefaultLimit;
	m_Limits[kYaw] = 0;
	m_Limits[kRoll] = kDefaultLimit;
}

CMCAeroControl::CMCAeroControl(const CMCAeroControl& other) = default;
CMCAeroControl& CMCAeroControl::operator=(const CMCAeroControl& other) = default;
CMCAeroControl::~CMCAeroControl() = default;

void CMCAeroControl::ClampUnitFactor(float& value)
{
	if (value > 1)
		value = 1;
	else if (value < -1)
		value = -1;
}

const char* CMCAeroControl::GetControlName(EAeroControl control)
{
	return control >= 0 && control < AERO_CONTROLS ? m_pszControls[control] : "";
}

void CMCAeroControl::SetFlyer(IMCFlyer* flyer)
{
	if (flyer != m_pFlyer)
		m_pFlyer = flyer;
}

float CMCAeroControl::GetAcceleration(E3DAcceleration axis) const
{
	return axis >= 0 && axis < ACCELERATIONS ? m_Accelerations[axis] : 0.0f;
}

void CMCAeroControl::SetAcceleration(E3DAcceleration axis, int value)
{
	// Integer input is clamped to -1, 0 or 1 before conversion, so 5 becomes 1.0.
	if (axis >= 0 && axis < ACCELERATIONS)
		m_Accelerations[axis] = static_cast<float>(std::clamp(value, -1, 1));
}

void CMCAeroControl::SetAcceleration(E3DAcceleration axis, float value)
{
	if (axis < 0 || axis >= ACCELERATIONS)
		return;
	ClampUnitFactor(value);
	m_Accelerations[axis] = value;
}

void CMCAeroControl::SetCtrlAccelerationTime(EAeroControl control, float t)
{
	if (control >= 0 && control < AERO_CONTROLS)
		m_Rates[control] = t > 0 ? 1.0f / t : 1.0f;
}

float CMCAeroControl::GetForceFactor(E3DAcceleration axis) const
{
	return axis >= 0 && axis < ACCELERATIONS ? m_ForceFactors[axis] : 0.0f;
}

void CMCAeroControl::SetForceFactor(E3DAcceleration axis, float value)
{
	if (axis < 0 || axis >= ACCELERATIONS)
		return;
	ClampUnitFactor(value);
	m_ForceFactors[axis] = value;
}

void CMCAeroControl::SetTargetForceFactor(E3DAcceleration axis, float value)
{
	if (axis < 0 || axis >= ACCELERATIONS)
		return;
	ClampUnitFactor(value);
	m_TargetForceFactors[axis] = value;
}

float CMCAeroControl::GetMouseFactor(CMCMouse::EMouseAxle axle) const
{
	return axle >= 0 && axle < CMCMouse::MOUSE_AXLES ? m_MouseFactors[axle] : 0.0f;
}

void CMCAeroControl::SetMouseFactor(CMCMouse::EMouseAxle axle, float value)
{
	if (axle < 0 || axle >= CMCMouse::MOUSE_AXLES)
		return;
	ClampUnitFactor(value);
	m_MouseFactors[axle] = value;
}

void CMCAeroControl::ResetForces()
{
	// Forces, force factors and accelerations go to 0; inputs, targets, target factors and rates
	// are kept.
	std::fill(std::begin(m_Forces), std::end(m_Forces), 0.0f);
	std::fill(std::begin(m_ForceFactors), std::end(m_ForceFactors), 0.0f);
	std::fill(std::begin(m_Accelerations), std::end(m_Accelerations), 0.0f);
}

void CMCAeroControl::ResetMouse()
{
	if (m_pMouse)
		m_pMouse->Center();
}

float CMCAeroControl::GetForce(EAeroControl control) const
{
	return control >= 0 && control < AERO_CONTROLS ? m_Forces[control] : 0.0f;
}

float CMCAeroControl::GetControlForceFactor(EAeroControl control) const
{
	return control >= 0 && control < AERO_CONTROLS ? m_ForceFactors[control] : 0.0f;
}

float CMCAeroControl::GetInput(EAeroControl control) const
{
	return control >= 0 && control < AERO_CONTROLS ? m_Inputs[control] : 0.0f;
}

void CMCAeroControl::SetInput(EAeroControl control, float value)
{
	if (control >= 0 && control < AERO_CONTROLS)
		m_Inputs[control] = value;
}

float CMCAeroControl::GetRate(EAeroControl control) const
{
	return control >= 0 && control < AERO_CONTROLS ? m_Rates[control] : 0.0f;
}

void CMCAeroControl::GetAttitudeTargets(float* yaw, float* pitch, float* roll) const
{
	if (yaw)
		*yaw = m_Targets[kYaw];
	if (pitch)
		*pitch = m_Targets[kPitch];
	if (roll)
		*roll = m_Targets[kRoll];
}

void CMCAeroControl::Step(float dt)
{
	// Without a flyer nothing changes, not even the mouse factors.
	if (!m_pFlyer)
		return;
	for (int a = 0; a < CMCMouse::MOUSE_AXLES; ++a)
		m_MouseFactors[a] = m_pMouse ? m_pMouse->GetMouseFactor(static_cast<CMCMouse::EMouseAxle>(a)) : 0.0f;
	// Limits come fresh from the flyer on every step, replacing the constructor's defaults.
	m_pFlyer->GetAttitudeLimits(&m_Limits[kYaw], &m_Limits[kPitch], &m_Limits[kRoll]);
	// Called after the mouse and limits are read, so the master sees them; a true result makes the
	// rotational force factors copy their inputs below.
	const bool mastered = m_pMaster && m_pMaster->OnAeroControlStep(dt, this);

	// The yaw input is not set here, so it keeps whatever SetInput or the master last wrote.
	m_Inputs[AERO_X] = m_Accelerations[ACCELERATION_X];
	m_Inputs[AERO_Y] = m_Accelerations[ACCELERATION_Y];
	m_Inputs[AERO_Z] = m_Accelerations[ACCELERATION_Z];
	m_Inputs[AERO_PITCH] = m_MouseFactors[CMCMouse::MOUSE_Y];
	m_Inputs[AERO_ROLL] = m_MouseFactors[CMCMouse::MOUSE_X];
	if (m_pFlyer->GetFlightModel() == kMouseModel) {
		// Mouse factors scaled by the limits, with the sign flipped: mouse Y 0.5 and a pitch limit
		// of 0.4 give a pitch target of -0.2.
		m_Targets[kPitch] = -(m_Limits[kPitch] * m_MouseFactors[CMCMouse::MOUSE_Y]);
		m_Targets[kRoll] = -(m_MouseFactors[CMCMouse::MOUSE_X] * m_Limits[kRoll]);
	}
	for (int i = 0; i < AERO_CONTROLS; ++i) {
		float& ff = m_ForceFactors[i];
		const float in = m_Inputs[i];
		const float step = m_Rates[i] * dt;
		// X, Y and Z come before AERO_YAW in the control order.
		const bool translational = i < AERO_YAW;
		// Locked translational factors move toward their target by at most rate*dt and never
		// overshoot: at 0.9 with target 0.5 and step 0.2 they go to 0.7, then 0.5.
		if (translational && m_bLockForceFactor) {
			const float target = m_TargetForceFactors[i];
			if (ff < target)
				ff = std::min(ff + step, target);
			else if (ff > target)
				ff = std::max(ff - step, target);
		} else if (in == 0 && std::fabs(ff) < kSnap) {
			// A released input with a factor already within kSnap of 0 zeroes the factor at once.
			ff = 0;
		} else if (!translational && mastered) {
			// Mastered rotational controls take the input directly as the factor.
			ff = in;
		} else {
			// Otherwise the factor integrates the input: rate 2, input 1 and dt 0.1 move 0.5 to
			// 0.7.
			ff += m_Rates[i] * in * dt;
		}
		// Every branch ends clamped to [-1, 1], so a force never exceeds its max force in
		// magnitude.
		ClampUnitFactor(ff);
		m_Forces[i] = m_MaxForces[i] * ff;
	}
	// The lock lasts one Step only and must be set again before the next one.
	m_bLockForceFactor = false;
	// Step never writes the yaw target itself; it only passes it on.
	m_pFlyer->SetAttitudeTargets(m_Targets[kYaw], m_Targets[kPitch], m_Targets[kRoll]);
}

void CMCAeroControl::Report(IMCRenderer*) const {}

CMCControlerValue::CMCControlerValue() = default;
CMCControlerValue::CMCControlerValue(const CMCControlerValue& other) = default;
CMCControlerValue& CMCControlerValue::operator=(const CMCControlerValue& other) = default;
CMCControlerValue::~CMCControlerValue() = default;

void CMCControlerValue::ClampUnitFactor(float& value)
{
	if (value > 1)
		value = 1;
	else if (value < -1)
		value = -1;
}

void CMCControlerValue::ClampDigitalFactor(float& value)
{
	// For example 0.05 becomes 0, 0.3 becomes 1, and -0.1 is within the threshold and becomes 0.
	if (value > kDigitalThreshold)
		value = 1;
	else if (value < -kDigitalThreshold)
		value = -1;
	else
		value = 0;
}

void CMCControlerValue::SetDigitalTriggerFactor(float f)
{
	ClampDigitalFactor(f);
	m_fTriggerFactor = f;
}
