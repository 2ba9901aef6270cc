// The drivetrain classes: the base model and the wheel drivetrain of the
// wheeled vehicle.
#pragma once

#include "OdeExtension/MCDrivetrain.h"

// The base drivetrain: state and configuration of engine and gearbox. Speed getters return 0 and
// SetTopSpeed does nothing here; the wheel drivetrain supplies them.
class CMCDrivetrain : public IMCDrivetrain, public IMCUnknown
{
public:
	// Room for 16 ratios, of which indices 0..5 are configured.
	static constexpr int kRatios = 16;
	static constexpr int kConfiguredGears = 5;
	// Radians per second to revolutions per minute.
	static constexpr float kRpmPerRadian = 9.549297f;

	CMCDrivetrain();

	// IMCUnknown
	CMCObject* GetObject() override { return nullptr; }
	void Delete() override { delete this; }
	void* QueryInterface(int id) override;

	// IMCDrivetrain
	void SetConfigReader(IMCConfigReader* reader) override { m_pReader = reader; }
	void ReadDrivetrainConfig() override;
	void SetTransmissionConfigReader(IMCConfigReader* reader) override { m_pTransmissionReader = reader; }
	// The base has no body to simulate; CMCWheelDrivetrain feeds it from a velocity.
	void Simulate(float, const float*, bool) override {}
	int UpdateRPM(float wheelSpeed, int gear) override;
	float* GetRPMFractionPtr() override { return &m_fRpmFraction; }
	void SetRPMFraction(float fraction) override;
	int GetRPM() override { return m_Rpm; }
	int GetMaxRPM() override { return m_RpmMax; }
	int GetMinRPM() override { return m_RpmMin; }
	float GetEngineTorque() override { return m_fEngineTorque; }
	int GetGear() override { return m_Gear; }
	int GetGearInUse() override { return m_GearInUse; }
	void SetGearInUse(int gear) override { m_GearInUse = gear; }
	void Update(float dt, float wheelSpeed, int gear, float torqueOverride) override;
	void UpdateTemperature(float dt) override;
	void SetTopSpeed(float) override {}
	float GetShiftUpWheelSpeed(int gear, bool atMaxRPM) override;
	float GetShiftDownWheelSpeed(int gear) override;
	float GetShiftUpSpeed(int) override { return 0; }
	float GetGearTopSpeed(int) override { return 0; }
	float GetShiftDownSpeed(int) override { return 0; }
	float GetBrakeForce() override { return m_fBrakeForce; }
	float GetDriveForce(float pedal) override;
	float GetDriveTorque() override { return m_fDriveTorque; }
	float GetResistance() override { return m_fResistance; }
	float GetLastRPMSpeed() override { return m_fLastRpmSpeed; }
	float GetWheelSpeed() override { return m_fWheelSpeed; }
	float GetWheelAcceleration() override { return m_fWheelAcceleration; }
	int GetGearCount() override { return m_GearCount; }
	void SetBaseTorque(float torque) override { m_fBaseTorque = torque; }
	float GetBaseTorque() override { return m_fBaseTorque; }
	float GetTemperature() override { return m_fTemperature; }
	float GetMaxTemperature() override { return m_fMaxTemperature; }
	float GetHeatEmitterAngle() override { return m_fHeatEmitterAngle; }
	float GetHeatEmitterMultiplier() override { return m_fHeatEmitterMultiplier; }
	void SetRunning(bool on) override { m_bRunning = on; }
	bool IsRunning() override { return m_bRunning; }
	// The base drives no wheel, so output torque is not scaled.
	float GetOutputScale() override { return 1.0f; }

	// The torque curve at the current RPM.
	float GetCurveTorque() const;
	// The ratio of gear; 0 outside 0..gear count.
	float GetRatio(int gear) const;
	float GetDifferentialRatio() const { return m_fDifferentialRatio; }
	bool IsAutomatic() const { return m_bAutomatic; }

protected:
	~CMCDrivetrain() override = default;

	// Clears the state of a run: engine off, speeds, torques, temperature.
	void ClearRunState();
	// r over the wheel speed that gives r RPM in gear; 0 without a ratio.
	float WheelSpeedForRpm(float rpm, int gear) const;

	// Protected for the wheel drivetrain, whose SetTopSpeed rewrites the differential ratio from
	// the gear count and maximum RPM.
	int m_GearCount;
	float m_fDifferentialRatio;
	int m_RpmMax;

private:
	void SetDefaults();

	bool m_bRunning = false;
	bool m_bAutomatic = false;
	int m_Rpm = 0;
	int m_RpmShiftUp;
	int m_RpmShiftDown;
	float m_fInvRpmMax;
	int m_RpmMin;
	float m_fRpmFraction = 0;
	int m_Gear = 1;
	int m_GearInUse = 1;
	// Entries past the configured gears stay 0, so GetRatio returns 0 for them.
	float m_GearRatio[kRatios] = {};
	float m_fGearEfficiency;
	float m_fBaseTorque;
	float m_fBrakeForce;
	float m_fLastRpmSpeed = 0;
	float m_fWheelSpeed = 0;
	float m_fPreviousWheelSpeed = 0;
	float m_fWheelAcceleration = 0;
	float m_fDriveTorque = 0;
	float m_fResistance = 0;
	float m_fMaxTemperature;
	float m_fTemperature = 0;
	float m_fHeatEmitterAngle;
	float m_fHeatEmitterMultiplier;
	float m_fEngineTorque = 0;
	float m_fDrag;
	float m_fRollingResistance;
	IMCConfigReader* m_pReader = nullptr;
	IMCConfigReader* m_pTransmissionReader = nullptr;
};

// Drives a wheel of given radius: speeds are divided by the radius to get spin, and torques are
// multiplied by it.
class CMCWheelDrivetrain : public CMCDrivetrain, public IMCWheelDrive
{
public:
	static constexpr float kDefaultWheelRadius = 0.5f;
	// Speeds of the vehicles are ten times the body velocity.
	static constexpr float kSpeedScale = 10.0f;

	CMCWheelDrivetrain() = default;
	~CMCWheelDrivetrain() override = default;

	void* QueryInterface(int id) override;
	// Ends with its owner.
	void Delete() override {}

	void Simulate(float dt, const float* velocity, bool forward) override;
	void SetTopSpeed(float speed) override;
	// Gear speeds are wheel spins times the radius, in the vehicle's speed units.
	float GetShiftUpSpeed(int gear) override { return GetShiftUpWheelSpeed(gear, false) * m_fWheelRadius; }
	float GetGearTopSpeed(int gear) override { return GetShiftUpSpeed(gear); }
	float GetShiftDownSpeed(int gear) override { return GetShiftDownWheelSpeed(gear) * m_fWheelRadius; }
	// Divides by the radius, so drive torque and spin are per unit of wheel radius.
	float GetOutputScale() override { return m_fInverseWheelRadius; }

	// IMCWheelDrive
	float GetWheelTorque(float pedal) override { return GetDriveForce(pedal) * m_fWheelRadius; }
	float GetBrakeTorque(float pedal) override;
	void SetWheelRadius(float radius) override;
	float GetWheelRadius() override { return m_fWheelRadius; }
	// Matches the spin that Simulate computes from a speed.
	float GetWheelSpinSpeed(float speed) override { return GetOutputScale() * speed * kSpeedScale; }

	float GetWheelCircumference() const { return m_fWheelCircumference; }

private:
	// Kept consistent with the radius by SetWheelRadius; the three values start from the default
	// radius of 0.5.
	float m_fWheelCircumference = kDefaultWheelRadius * 6.2831855f;
	float m_fWheelRadius = kDefaultWheelRadius;
	float m_fInverseWheelRadius = 1.0f / kDefaultWheelRadius;
};
