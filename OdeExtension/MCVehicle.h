// Vehicles: the vehicle body (class 13, id 13 IMCVehicle) that every vehicle
// class derives from, and the wheeled vehicle (class 15, id 15
// IMCWheeledVehicle): a chassis rigid body, wheels on hinge-2 joints grouped
// in axles (MCWheel.h) and an embedded wheel drivetrain (MCDrivetrain.h).
//
// - The game writes steering (channel 2), throttle (3) and brake (4) into the
//   body's control channels (id 11); each sub-step the vehicle turns them into
//   wheel steering and motor settings. While an existing drivetrain's engine
//   is off, channels 3 and 12 are refused.
// - A vehicle is built once from its data record (GetData) and its wheels;
//   sizes, masses and wheel diameters that are not positive numbers, and a
//   maximum steering angle of 0, are reported and nothing is built.
// - A new class-13 body's record has all six hull parts enabled; a new
//   wheeled vehicle's record is zeroed (chassis size 0.25, 0.1, 0.37 and
//   lower-hull factors 1 aside), so its hull parts are all off: the game
//   enables those it wants (partEnabled) before Build. A vehicle built with
//   none has no hull and no chassis geometry.
// - LayoutHull without wheels (zMin the largest float) lays the hull out
//   over the chassis length, as if wheels sat at -z/2 and +z/2: the slopes
//   then run from the chassis ends. Taken literally, the largest float as a
//   wheel position makes the slope parts infinitely long.
// - Used only from the thread that steps the world.
#pragma once

#include "OdeExtension/MCDrivetrain.h"
#include "OdeExtension/MCObject.h"

#include <ode/contact.h>
#include <ode/objects.h>

#include <cstdint>

class CMCAxle;
class CMCRigidBody;
class IMCBody;
class IMCGeometry;

// The vehicle data record; the game fills most of it through GetData.
// Vectors are x, y, z.
struct SMCVehicleData
{
	static constexpr int kParts = 6;
	static constexpr uint32_t kComplexWheels = 1;

	uint32_t flags;
	float chassisSize[3];  // width, height, length
	float extents[3];
	float refPoint[3];
	float massBoxSize[3];
	float lowerHullFactors[3];
	float hullOffsetFactors[3];
	float hullOffset[3];
	float totalMass;
	float maxSteerAngle;
	float steerAngle;
	float steerTarget;
	float wheelDrop;
	float partSize[kParts][3];
	float partPosition[kParts][3];
	float partOrientation[kParts][4];  // w first
	float slopeFactors[kParts];
	float slopeHeights[kParts];
	uint8_t partEnabled[kParts];
	IMCGeometry* partGeoms[kParts];
};

// The chassis frame: 14 points of 3 floats.
struct SMCVehicleFrame
{
	enum EPoint : int
	{
		REFERENCE = 2,
		FORWARD = 3,
		RIGHT = 4,
		UP = 5,
		BUILD_POSITION = 6,
		REAR = 7,
		POINTS = 14,
	};

	float points[POINTS][3];
};

// Id 13.
class IMCVehicle
{
public:
	// The two words are not used.
	virtual void Build(const float* position, uintptr_t, uintptr_t) = 0;
	// Made on first use; owned by the vehicle.
	virtual IMCDrivetrain* GetDrivetrain() = 0;
	virtual void ApplyInterpolation() = 0;
	// Drives pitch and roll back to 0 while the body touches nothing.
	virtual void Stabilise(uintptr_t, float pitchPeriod, float rollPeriod) = 0;
	virtual CMCRigidBody* GetChassisBody() = 0;
	virtual void GetData(SMCVehicleData** out) = 0;
	// Null outside 0..13.
	virtual float* GetFramePoint(int i) = 0;
	virtual const float* GetChassisVelocity() = 0;
	virtual CMCRigidBody* GetMainRigidBody() = 0;
	// Channels 2 and 3 give the smoothed values; others 0.
	virtual float GetSmoothedChannel(int channel) = 0;
	// Yaw, pitch, roll, then the body-frame angular velocity y, x, z.
	virtual float* GetAttitude() = 0;
	virtual IMCDrivetrain* GetDrivetrainPtr() = 0;
	// Ignored (null) outside 0..13.
	virtual float* SetFramePoint(int i, const float* point) = 0;
	virtual void SetSteeringReturnTime(float t) = 0;

protected:
	~IMCVehicle() = default;
};

// The sizes SetupWheels places the wheels from.
struct SMCWheelSizes
{
	uint32_t word;
	float trackWidth;
	float wheelDiameter;
	float length;
};

// The caller's description of a wheel set-up.
class IMCWheelDescription
{
public:
	// Called with the word given to SetupWheels once the wheels are placed.
	virtual void OnWheelsPlaced(uintptr_t word, uintptr_t, uintptr_t) = 0;
	virtual void GetSizes(const SMCWheelSizes** out) = 0;

protected:
	~IMCWheelDescription() = default;
};

// Id 15.
class IMCWheeledVehicle
{
public:
	virtual IMCBody* GetBody() = 0;
	virtual void SetChassisSize(const float* size) = 0;
	// A null reader reads every key's default.
	virtual void SetupWheels(IMCWheelDescription* description, IMCWheeledVehicle* vehicle, uintptr_t word,
	                         IMCConfigReader* reader) = 0;
	virtual float GetMeanWheelRate() = 0;
	// Axle i (raising the count to i + 1); null from 16 on.
	virtual CMCAxle* GetAxle(unsigned i) = 0;
	// The same for the two end axles of the complex model.
	virtual CMCAxle* GetEndAxle(unsigned i) = 0;
	virtual unsigned GetAxleCount() = 0;
	virtual unsigned GetEndAxleCount() = 0;
	virtual float GetSteeringTarget() = 0;
	virtual void SetComplexWheels(bool on) = 0;
	virtual bool IsComplexWheels() = 0;
	// ODE's infinity for straight wheels.
	virtual float GetTurnRadius() = 0;
	virtual float GetTurnRadiusForInput(int input) = 0;
	virtual float GetSteerAngleForRadius(float radius) = 0;
	virtual int GetInputForRadius(float radius) = 0;
	virtual IMCDrivetrain* GetDrivetrain() = 0;
	virtual void SetInvertDrive(bool on) = 0;
	virtual void SetInvertSteering(bool on) = 0;
	virtual float GetBrakeForceForInput(int input) = 0;
	virtual float GetBrakeForceFactor(int input) = 0;
	virtual float GetSignedDriveForce(int input) = 0;
	virtual float GetDriveForceForInput(int input) = 0;
	virtual IMCGeometry* GetChassisGeometry() = 0;
	virtual void Upright() = 0;
	virtual void GetSideWheelVelocity(float* out) = 0;
	virtual float* GetSideSpeedPtr() = 0;
	virtual void GetSideSpeed(float* out) = 0;
	virtual unsigned GetWheelsInContact() = 0;
	virtual unsigned GetWheelTotal() = 0;
	virtual unsigned GetWheelActive() = 0;
	virtual void SetWheelSurface(const dSurfaceParameters* surface) = 0;
	virtual IMCWheelDrive* GetWheelDrive() = 0;

protected:
	~IMCWheeledVehicle() = default;
};
