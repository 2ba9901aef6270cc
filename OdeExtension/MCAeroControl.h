// The aero control: turns a pilot's three translational acceleration requests
// and the mouse into six smoothed force factors and forces (X, Y, Z, yaw,
// pitch, roll) and hands attitude targets to the flyer it flies. Every flyer
// owns one; a plug-in may make and drive its own. An optional master of the
// plug-in can take over the rotational factors. Also the controller value
// holder. Exported; main thread only.
#pragma once

#include "OdeExtension/MCExport.h"
#include "OdeExtension/MCMouse.h"

class CMCAeroControl;
class IMCFlyer;
class IMCRenderer;

enum E3DAcceleration : int
{
	ACCELERATION_X = 0,
	ACCELERATION_Y = 1,
	ACCELERATION_Z = 2,
	ACCELERATIONS = 3,
};

enum EAeroControl : int
{
	AERO_X = 0,
	AERO_Y = 1,
	AERO_Z = 2,
	AERO_YAW = 3,
	AERO_PITCH = 4,
	AERO_ROLL = 5,
	AERO_CONTROLS = 6,
};

// The plug-in's master of an aero control.
class IMCAeroControlMaster
{
public:
	// True: the rotational factors follow their inputs directly this step.
	virtual bool OnAeroControlStep(float dt, CMCAeroControl* control) = 0;

protected:
	~IMCAeroControlMaster() = default;
};

class MC_API CMCAeroControl
{
public:
	static constexpr float kDefaultMaxForce = 100.0f;
	static constexpr float kDefaultRate = 0.5f;
	static constexpr float kDefaultLimit = 0.2617994f;
	// A factor this small with no input snaps to 0.
	static constexpr float kSnap = 0.01f;

	CMCAeroControl();
	CMCAeroControl(const CMCAeroControl& other);
	CMCAeroControl& operator=(const CMCAeroControl& other);
	virtual ~CMCAeroControl();

	void SetFlyer(IMCFlyer* flyer);
	void SetMCMouse(CMCMouse* mouse) { m_pMouse = mouse; }
	void SetAeroControlMaster(IMCAeroControlMaster* master) { m_pMaster = master; }
	// For the next step only.
	void LockForceFactor(bool on) { m_bLockForceFactor = on; }
	float GetAcceleration(E3DAcceleration axis) const;
	// Limited to -1..1.
	void SetAcceleration(E3DAcceleration axis, int value);
	void SetAcceleration(E3DAcceleration axis, float value);
	// Rate 1/t; 1.0 for a time that is not above 0.
	void SetCtrlAccelerationTime(EAeroControl control, float t);
	float GetForceFactor(E3DAcceleration axis) const;
	void SetForceFactor(E3DAcceleration axis, float value);
	void SetTargetForceFactor(E3DAcceleration axis, float value);
	float GetMouseFactor(CMCMouse::EMouseAxle axle) const;
	void SetMouseFactor(CMCMouse::EMouseAxle axle, float value);
	// Forces, force factors and accelerations to 0.
	void ResetForces();
	void ResetMouse();

	virtual void Step(float dt);
	virtual void Report(IMCRenderer* renderer) const;

	// The six controls, for the plug-in and the tests.
	float GetForce(EAeroControl control) const;
	float GetControlForceFactor(EAeroControl control) const;
	float GetInput(EAeroControl control) const;
	void SetInput(EAeroControl control, float value);
	float GetRate(EAeroControl control) const;
	void GetAttitudeTargets(float* yaw, float* pitch, float* roll) const;
	bool IsForceFactorLocked() const { return m_bLockForceFactor; }
	static const char* GetControlName(EAeroControl control);

protected:
	static const char* const m_pszControls[AERO_CONTROLS];

private:
	MC_LOCAL static void ClampUnitFactor(float& value);

	IMCFlyer* m_pFlyer = nullptr;
	bool m_bLockForceFactor = false;
	IMCAeroControlMaster* m_pMaster = nullptr;
	float m_Accelerations[ACCELERATIONS] = {};
	float m_Inputs[AERO_CONTROLS] = {};
	float m_Forces[AERO_CONTROLS] = {};
	float m_ForceFactors[AERO_CONTROLS] = {};
	float m_TargetForceFactors[AERO_CONTROLS] = {};
	float m_MaxForces[AERO_CONTROLS];
	float m_Rates[AERO_CONTROLS];
	float m_Targets[3] = {};  // pitch, yaw, roll
	float m_Limits[3];        // pitch, yaw, roll
	float m_MouseFactors[CMCMouse::MOUSE_AXLES] = {};
	CMCMouse* m_pMouse = nullptr;
};

// One controller channel's value with a trigger factor and an attack time.
class MC_API CMCControlerValue
{
public:
	CMCControlerValue();
	CMCControlerValue(const CMCControlerValue& other);
	CMCControlerValue& operator=(const CMCControlerValue& other);
	virtual ~CMCControlerValue();

	float GetValue() const { return m_fValue; }
	void SetAttackTime(float t) { m_fAttackTime = t; }
	void SetTriggerFactor(float f) { m_fTriggerFactor = f; }
	// Above 0.1: 1, below -0.1: -1, otherwise 0.
	void SetDigitalTriggerFactor(float f);
	void Step(float) {}

	float GetTriggerFactor() const { return m_fTriggerFactor; }
	float GetAttackTime() const { return m_fAttackTime; }
	static void ClampDigitalFactor(float& value);

private:
	MC_LOCAL static void ClampUnitFactor(float& value);

	float m_fTriggerFactor = 0;
	float m_fAttackTime = 0;
	float m_fValue = 0;
};
