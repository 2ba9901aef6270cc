// The flyer body (classes 18 and 24): the airframe's drag and lift, the
// aeroplane, hover and helicopter force and torque models, auto altitude, the
// ceiling and the camera follower.
#pragma once

#include "OdeExtension/CMCVehicleBody.h"
#include "OdeExtension/MCAeroControl.h"
#include "OdeExtension/MCCameraFollower.h"
#include "OdeExtension/MCFlyer.h"
#include "OdeExtension/MCTargetDrive.h"

// The object a flyer's client word names: the point the camera follows, in
// body coordinates.
class IMCFollowPoint
{
public:
	virtual void GetFollowPoint(float* bodyPoint) = 0;

protected:
	~IMCFollowPoint() = default;
};

// Drag and lift of an airframe.
class CMCAirframe
{
public:
	static constexpr float kAirDensity = 1.29f;

	CMCAirframe() = default;
	virtual ~CMCAirframe() = default;

	// The length scale becomes 1 / v.
	void SetDragScale(float v);
	void SetLengthScale(float l) { m_fLengthScale = l; }
	// Ignored unless above 0.
	void SetCruiseSpeed(float v);
	float GetCruiseSpeed() const { return m_fCruiseSpeed; }
	float GetLiftGain() const { return m_fLiftGain; }
	void SetLiftGain(float g) { m_fLiftGain = g; }
	void SetDragCoefficients(float x, float y, float z);
	const float* GetDrag() const { return m_Drag; }
	const float* GetLift() const { return m_Lift; }
	float GetLiftFactor() const { return m_fLiftFactor; }
	const float* GetAreas() const { return m_Areas; }
	void SetDimensions(float x, float y, float z);
	void AddDimensions(float x, float y, float z);
	// Of the body-frame velocity.
	const float* ComputeDrag(const float* v);
	const float* ComputeLift(const float* v, const float* gravity);
	// out = -g times the lift gain; returns its length.
	float ScaledGravity(float* out, const float* gravity) const;

private:
	float m_fDragScale = 0.1f;
	float m_fLengthScale = 10.0f;
	float m_fInverseCruiseSpeed = 1.0f;
	float m_fCruiseSpeed = 1.0f;
	float m_fLiftFactor = 0;
	float m_fLiftGain = 1.0f;
	float m_Drag[3] = {};
	float m_Lift[3] = {};
	float m_DragCoefficients[3] = {0.5f, 0.9f, 0.3f};
	float m_Areas[3] = {};
};

// The flag operations of IMCFlyer on a word of their own. They sit in a class
// between IMCFlyer and the flyer so that IMCFlyer::GetFlags and the channel
// object's GetFlags, of one signature, keep separate overriders.
class CMCFlyerFlags : public IMCFlyer
{
public:
	uint32_t GetFlags() override { return m_Flags; }
	void SetFlags(uint32_t bits) override { m_Flags |= bits; }
	void ClearFlags(uint32_t bits) override { m_Flags &= ~bits; }
	bool HasFlags(uint32_t bits) override { return (m_Flags & bits) == bits; }

protected:
	~CMCFlyerFlags() = default;

private:
	uint32_t m_Flags = 0;
};

class CMCFlyerBody : public CMCVehicleBody, public CMCFlyerFlags
{
public:
	static constexpr int kClassNumber = 18;
	static constexpr int kSecondClassNumber = 24;
	static constexpr int kExtraParts = 4;
	static constexpr float kDefaultLimit = 0.3141593f;
	static constexpr float kDefaultModelTime = 3.0f;
	static constexpr float kDefaultResponseTime = 2.0f;
	enum EChannel : unsigned
	{
		CHANNEL_VERTICAL = 7,
		CHANNEL_ENGINE_ON = 8,
		CHANNEL_PITCH = 9,
		CHANNEL_ROLL = 10,
		CHANNEL_YAW = 11,
		CHANNEL_THROTTLE_REQUEST = 12,
		CHANNEL_VERTICAL_THRUST = 13,
		CHANNEL_LEVEL = 14,
	};
	enum EFlightModel : int
	{
		MODEL_NONE = 0,
		MODEL_AEROPLANE = 1,
		MODEL_HELICOPTER = 2,
		MODEL_HOVER = 3,
		MODEL_VERTICAL_THRUST = 4,
		MODEL_AEROPLANE_2 = 5,
	};

	explicit CMCFlyerBody(IMCWorld* world);

	using CMCVehicleBody::Build;
	using CMCVehicleBody::GetAttitude;

	// Object operation: the body with a fixed airframe scale.
	virtual void BuildBody();

	// IMCBody
	void Delete() override;
	void* QueryInterface(int id) override;
	void Render() override;
	void* GetExtension() override { return &m_Camera; }
	void UpdateExtension(float dt) override;
	void Step(float dt) override;
	void PostStep(float dt) override;
	void Update(float dt) override;

	// IMCVehicle
	const float* GetChassisVelocity() override;
	CMCRigidBody* GetMainRigidBody() override { return m_pChassis; }

	// CMCBodyControls
	void ApplyControls(float dt) override;

	// IMCFlyer
	void Build() override;
	SMCFlightState** GetFlightState(SMCFlightState** out) override;
	const float* GetDragForce() override { return m_Airframe.GetDrag(); }
	const float* GetTotalForce() override { return m_State.totalForce; }
	const float* GetLiftForce() override { return m_Airframe.GetLift(); }
	float GetCruiseSpeed() override { return m_Airframe.GetCruiseSpeed(); }
	const float* GetThrustForce() override { return m_State.thrustForce; }
	const float* GetLocalVelocity() override { return m_State.localVelocity; }
	float GetSpeed() override { return m_State.speed; }
	int* GetFlightModels() override { return m_Models; }
	int GetFlightModel() override { return m_Models[0]; }
	int GetSecondaryModel() override { return m_Models[1]; }
	void SetFlightModel(int model) override { m_Models[0] = model; }
	void SetSecondaryModel(int model) override { m_Models[1] = model; }
	CMCAeroControl* GetAeroControl() override { return &m_AeroControl; }
	bool IsAirborne() override { return GetStepContactSum() <= 0; }
	void SetAutoAltitude(bool on) override;
	bool GetAutoAltitude() override { return m_State.autoAltitude != 0; }
	CMCRigidBody* GetChassisBody() override { return GetMainRigidBody(); }
	void Reserved(uintptr_t) override {}
	void SetPitchLimit(float radians) override { m_State.pitchLimit = radians; }
	void SetRollLimit(float radians) override { m_State.rollLimit = radians; }
	void SetModelSpeeds(int model, const float* maxSpeeds, const float* referenceSpeeds) override;
	void SetModelAccelerationTimes(int model, const float* times) override;
	void SetModelResponseTimes(int model, const float* times) override;
	float GetModelReferenceSpeedZ(int model) override;
	float GetModelMaxSpeedZ(int model) override;
	void SetTuning3(float a, float b, float c) override;
	const float* GetModelReferenceSpeeds(int model) override;
	const float* GetModelMaxSpeeds(int model) override;
	void GetNormalisedAttitude(float* pitch, float* roll) override;
	float GetLiftFactor() override { return m_Airframe.GetLiftFactor(); }
	SMCExtraPart* GetExtraPart(int index) override;
	void GetAttitudeLimits(float* yaw, float* pitch, float* roll) override;
	void GetAttitude(float* heading, float* pitch, float* roll) override;
	void SetAttitudeTargets(float yaw, float pitch, float roll) override;

	// The steps of the force model, for the owner's tests.
	void AeroplaneStep(float dt, bool vertical);
	void HoverStep(float dt);
	void TorqueSet(float dt);
	void HelicopterTorques(float dt);
	// The thrust curve of a throttle factor t: |t| t + (1 - |t|) t^3.
	static float ThrustCurve(float t);

	SMCFlightState& State() { return m_State; }
	CMCAirframe& Airframe() { return m_Airframe; }
	dSurfaceParameters* GetMainGearSurface(int i) { return m_pGearSurfaces[i & 1]; }
	CMCCameraFollower& Camera() { return m_Camera; }

	// The creator of classes 18 and 24.
	static IMCBody* Create(IMCWorld* world);

protected:
	~CMCFlyerBody() override = default;

private:
	// False, reported, for a record ODE or the thrust cannot be built from.
	bool CanBuild(bool fixedScale);
	void BuildWith(bool fixedScale);
	// Steps 1 to 6 of Step; false without a chassis.
	bool Measure(float dt);
	void SetGearFriction(float scale);
	void RateControlYaw();
	void RateControlPitchRoll();
	// A transform of the world's list holding inner at offset, on the chassis.
	IMCGeometry* Attach(IMCGeometry* inner, const float* offset, bool ghosted);
	int Model() const { return m_Models[0] >= 0 && m_Models[0] < SMCFlightState::kModels ? m_Models[0] : 0; }

	CMCAirframe m_Airframe;
	int m_Models[2] = {};
	dBodyID m_ChassisBody = nullptr;
	CMCRigidBody* m_pChassis = nullptr;
	CMCAeroControl m_AeroControl;
	CMCTargetDrive m_TargetDrive;
	SMCFlightState m_State = {};
	CMCCameraFollower m_Camera;
	SMCExtraPart m_ExtraParts[kExtraParts] = {};
	dSurfaceParameters* m_pFirstSurface = nullptr;
	dSurfaceParameters* m_pGearSurfaces[2] = {};
};
