// Flyers: the aircraft body (classes 18 and 24, id 18 and 24 IMCFlyer), one
// chassis rigid body flown through control channels in one of six flight
// models (1 and 5 aeroplane, 2 helicopter, 3 hover, 4 aeroplane with vertical
// thrust; 0 applies nothing), with an aero control (MCAeroControl.h), a camera
// follower, a drag and lift model and a force and torque model per step.
//
// - Channels: 7 vertical request, 8 engine (thrust only while above 0),
//   9 pitch, 10 roll, 11 yaw, 12 throttle request, 13 vertical thrust of
//   model 4, 14 levelling.
// - The plug-in fills the model tables, limits and gear offsets through the
//   flight state record before Build. A mass or a size that is not a positive
//   number, and a reference speed or hover response time of 0 in the model
//   flown, are reported at Build and nothing is built.
// - Render draws the world's geometries (RenderGeometries), then a point
//   mark and a sphere at each rigid body through the renderer in the body's
//   own user word (none without one), then the world's ghosts
//   (RenderGeometryGhosts). It does not wait for the universe's "render
//   bodies" flag, which only the wheeled vehicle tests.
// - Used only from the thread that steps the world.
#pragma once

#include <ode/contact.h>

#include <cstdint>

class CMCAeroControl;
class CMCRigidBody;
class IMCGeometry;

// An optional extra part of the hull, filled by the caller before Build.
struct SMCExtraPart
{
	IMCGeometry* transform;
	IMCGeometry* box;
	float dimensions[3];
	float position[3];
	uint8_t present;
};

struct SMCFlightState
{
	static constexpr int kModels = 6;

	float yawLimit;
	float pitchLimit;
	float rollLimit;
	float normalisedPitch;
	float normalisedRoll;
	float yawTarget;
	float pitchTarget;
	float rollTarget;
	uint8_t autoAltitude;
	float velocity[3];
	float pitchCommand;
	float rollCommand;
	float yawRateTarget;
	float pitchRateTarget;
	float rollRateTarget;
	float responseTimes[3];  // yaw, pitch, roll
	float torqueGains[3];    // yaw, pitch, roll
	float tuning[3];
	float hoverTarget[3];
	float localVelocity[3];
	float normalisedSpeed[3];
	float speed;
	float referenceSpeeds[kModels][3];
	float maxSpeeds[kModels][3];
	float accelerationTimes[kModels][3];
	float hoverResponseTimes[kModels][3];
	float referenceSpeedZ[kModels];
	float maxSpeedZ[kModels];
	float holdAltitude;
	float ceiling;  // 0: none
	float thrustScale;
	float thrust[3];
	float thrustForce[3];
	float totalForce[3];
	float hoverForce[3];
	float mainGearOffset[3];
	float noseGearOffset[3];
	uint8_t airborne;
};

// Ids 18 and 24.
class IMCFlyer
{
public:
	virtual void Build() = 0;
	virtual SMCFlightState** GetFlightState(SMCFlightState** out) = 0;
	virtual const float* GetDragForce() = 0;
	virtual const float* GetTotalForce() = 0;
	virtual const float* GetLiftForce() = 0;
	virtual float GetCruiseSpeed() = 0;
	virtual const float* GetThrustForce() = 0;
	virtual const float* GetLocalVelocity() = 0;
	virtual float GetSpeed() = 0;
	// The flight model number, followed by the secondary one.
	virtual int* GetFlightModels() = 0;
	virtual int GetFlightModel() = 0;
	virtual int GetSecondaryModel() = 0;
	virtual void SetFlightModel(int model) = 0;
	virtual void SetSecondaryModel(int model) = 0;
	virtual CMCAeroControl* GetAeroControl() = 0;
	virtual bool IsAirborne() = 0;
	virtual void SetAutoAltitude(bool on) = 0;
	virtual bool GetAutoAltitude() = 0;
	virtual CMCRigidBody* GetChassisBody() = 0;
	virtual void Reserved(uintptr_t) = 0;
	virtual void SetPitchLimit(float radians) = 0;
	virtual void SetRollLimit(float radians) = 0;
	// Models outside 0..5 are ignored.
	virtual void SetModelSpeeds(int model, const float* maxSpeeds, const float* referenceSpeeds) = 0;
	virtual void SetModelAccelerationTimes(int model, const float* times) = 0;
	virtual void SetModelResponseTimes(int model, const float* times) = 0;
	virtual float GetModelReferenceSpeedZ(int model) = 0;
	virtual float GetModelMaxSpeedZ(int model) = 0;
	virtual void SetTuning3(float a, float b, float c) = 0;
	virtual const float* GetModelReferenceSpeeds(int model) = 0;
	virtual const float* GetModelMaxSpeeds(int model) = 0;
	virtual void GetNormalisedAttitude(float* pitch, float* roll) = 0;
	virtual float GetLiftFactor() = 0;
	// Index 0..3; null otherwise.
	virtual SMCExtraPart* GetExtraPart(int index) = 0;
	virtual void GetAttitudeLimits(float* yaw, float* pitch, float* roll) = 0;
	virtual void GetAttitude(float* heading, float* pitch, float* roll) = 0;
	virtual void SetAttitudeTargets(float yaw, float pitch, float roll) = 0;
	// The flyer's own flag word. GetFlags has the name and signature of the
	// channel object's GetFlags (id 11, CMCBodyControls); the flyer answers
	// the two with two words: this one here, the channel object's there.
	virtual uint32_t GetFlags() = 0;
	// flags |= bits.
	virtual void SetFlags(uint32_t bits) = 0;
	virtual void ClearFlags(uint32_t bits) = 0;
	// All given bits set.
	virtual bool HasFlags(uint32_t bits) = 0;

protected:
	~IMCFlyer() = default;
};
