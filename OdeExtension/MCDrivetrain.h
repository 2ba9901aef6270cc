// Drivetrains: the engine and gearbox model of a vehicle body. A drivetrain
// reads its engine and transmission constants from the caller's sectioned
// configuration reader, turns wheel speed and gear into engine RPM with an
// automatic gearbox, gives the drive torque from a fixed torque curve through
// the gear, differential and efficiency, the driving resistance, the brake
// force and the engine temperature.
//
// - CMCDrivetrain is the base model (id 14), made on demand by a vehicle body;
//   CMCWheelDrivetrain, embedded in every wheeled vehicle, adds the wheel
//   radius and the per-step update (id 16 gives its IMCWheelDrive facet).
// - Configuration files are game data: values out of range (gear count outside
//   1..5, a maximum RPM not above 0, an idle RPM above the maximum, a zero
//   ratio, a float that is no number) are refused with one line naming the
//   section and key, and the key's default holds. Before the first read every
//   constant holds its key's default.
// - Gear indexes outside 0..gear count have no ratio: they give 0.
// - Used only from the thread that steps the world.
#pragma once

#include "OdeExtension/MCObject.h"

// A sectioned configuration reader of the caller; each getter returns the
// configured value or, when the key is missing, the default.
class IMCConfigReader
{
public:
	// Not called by MotionCore.
	virtual int GetValue(const char* section, const char* key, int defaultValue) = 0;
	virtual int GetInt(const char* section, const char* key, int defaultValue) = 0;
	virtual float GetFloat(const char* section, const char* key, float defaultValue) = 0;

protected:
	~IMCConfigReader() = default;
};

// The reader that answers every question with its default.
IMCConfigReader* MCDefaultConfigReader();

// Id 14.
class IMCDrivetrain
{
public:
	virtual void SetConfigReader(IMCConfigReader* reader) = 0;
	// Without a reader only the dynamic state is reset.
	virtual void ReadDrivetrainConfig() = 0;
	// Replaces the reader for the section "TRANSMISSION" only.
	virtual void SetTransmissionConfigReader(IMCConfigReader* reader) = 0;
	virtual void Simulate(float dt, const float* velocity, bool forward) = 0;
	// gear -1: the automatic gearbox chooses. Returns the new RPM.
	virtual int UpdateRPM(float wheelSpeed, int gear) = 0;
	virtual float* GetRPMFractionPtr() = 0;
	virtual void SetRPMFraction(float fraction) = 0;
	virtual int GetRPM() = 0;
	virtual int GetMaxRPM() = 0;
	virtual int GetMinRPM() = 0;
	virtual float GetEngineTorque() = 0;
	virtual int GetGear() = 0;
	virtual int GetGearInUse() = 0;
	virtual void SetGearInUse(int gear) = 0;
	// torqueOverride -1 takes the torque curve and the driving resistance.
	virtual void Update(float dt, float wheelSpeed, int gear, float torqueOverride) = 0;
	virtual void UpdateTemperature(float dt) = 0;
	virtual void SetTopSpeed(float speed) = 0;
	virtual float GetShiftUpWheelSpeed(int gear, bool atMaxRPM) = 0;
	virtual float GetShiftDownWheelSpeed(int gear) = 0;
	virtual float GetShiftUpSpeed(int gear) = 0;
	virtual float GetGearTopSpeed(int gear) = 0;
	virtual float GetShiftDownSpeed(int gear) = 0;
	virtual float GetBrakeForce() = 0;
	// Never negative.
	virtual float GetDriveForce(float pedal) = 0;
	virtual float GetDriveTorque() = 0;
	virtual float GetResistance() = 0;
	virtual float GetLastRPMSpeed() = 0;
	virtual float GetWheelSpeed() = 0;
	virtual float GetWheelAcceleration() = 0;
	virtual int GetGearCount() = 0;
	virtual void SetBaseTorque(float torque) = 0;
	virtual float GetBaseTorque() = 0;
	virtual float GetTemperature() = 0;
	virtual float GetMaxTemperature() = 0;
	virtual float GetHeatEmitterAngle() = 0;
	virtual float GetHeatEmitterMultiplier() = 0;
	virtual void SetRunning(bool on) = 0;
	virtual bool IsRunning() = 0;
	virtual float GetOutputScale() = 0;

protected:
	virtual ~IMCDrivetrain() = default;
};

// Id 16: the wheel facet of a wheel drivetrain.
class IMCWheelDrive
{
public:
	virtual float GetWheelTorque(float pedal) = 0;
	virtual float GetBrakeTorque(float pedal) = 0;
	// A radius that is not a positive number is refused.
	virtual void SetWheelRadius(float radius) = 0;
	virtual float GetWheelRadius() = 0;
	virtual float GetWheelSpinSpeed(float speed) = 0;

protected:
	~IMCWheelDrive() = default;
};
