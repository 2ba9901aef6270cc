// A wheel of a wheeled vehicle: one rigid body with a sphere geometry on a
// hinge-2 joint to the chassis (first axis steering and suspension, second
// axis spin, driven by the joint's motor), and the axle that holds two wheels
// and says whether they steer. The vehicle owns the axles; a wheel's rigid
// body belongs to the vehicle body and goes with it.
#pragma once

#include "OdeExtension/MCObject.h"

#include <ode/contact.h>
#include <ode/objects.h>

#include <cstdint>

class CMCAxle;
class CMCRigidBody;
class IMCBody;
class IMCGeometry;
struct SMCVehicleData;

// The wheel is its geometry's owner: id 2 gives the rigid body that takes
// the contacts.
class CMCWheelJoint : public IMCUnknown
{
public:
	static constexpr float kDefaultSuspensionERP = 0.8f;
	static constexpr float kDefaultSuspensionCFM = 0.0004f;
	static constexpr float kDefaultMass = 100.0f;
	static constexpr float kMassDensity = 0.1f;
	// Spin components above this are dropped.
	static constexpr float kMaxSpin = 100.0f;

	CMCWheelJoint() = default;
	CMCWheelJoint(const CMCWheelJoint&) = delete;
	CMCWheelJoint& operator=(const CMCWheelJoint&) = delete;

	CMCObject* GetObject() override { return nullptr; }
	// Nothing: the axle holds the wheel.
	void Delete() override {}
	// 17 the wheel, 2 its rigid body, 9 the vehicle.
	void* QueryInterface(int id) override;
	// Body, geometry and joint; returns the wheel's ODE geometry. A radius or
	// mass that is not a positive number is reported and builds nothing.
	virtual dGeomID Create(IMCBody* vehicle, CMCRigidBody* chassis, const float* chassisPosition);
	virtual void SetDisabled(bool on) { m_bDisabled = on; }
	virtual bool IsDisabled() { return m_bDisabled; }
	virtual void SetSuspensionERP(float erp);
	virtual void SetSuspensionCFM(float cfm);
	virtual dJointID GetJoint() { return m_Joint; }
	virtual dBodyID GetODEBody() { return m_Body; }
	virtual dGeomID GetODEGeom();
	virtual float GetRadius() { return m_fRadius; }
	virtual float GetSteerAngle();
	virtual float GetSpinAngle() { return m_fSpinAngle; }
	virtual float GetSpinRate() { return m_fSpinRate; }
	virtual bool IsSteerable() { return m_bSteerable; }
	virtual void Update(float dt);
	virtual void GetAngles(float* spin, float* steer);
	virtual float* GetPosition() { return m_Position; }
	virtual void SetMotor(float fmax, float velocity);
	virtual void RestoreMotor();
	virtual void SetMotorFMax(float fmax);
	virtual void SetMass(float mass) { m_fMass = mass; }
	virtual float GetMass() { return m_fMass; }
	virtual CMCRigidBody* GetRigidBody() { return m_pRigidBody; }
	virtual void TouchSurface();
	virtual IMCGeometry* GetGeometry() { return m_pGeometry; }
	virtual CMCAxle* GetAxle() { return m_pAxle; }
	virtual dSurfaceParameters* GetSurface() { return &m_Surface; }
	virtual ~CMCWheelJoint() = default;

	float GetSuspensionERP() const { return m_fSuspensionERP; }
	float GetSuspensionCFM() const { return m_fSuspensionCFM; }
	// The axle's AddWheel.
	void Place(CMCAxle* axle, const float* position, float radius, bool steerable);
	// The geometry's contact surface back to the copy taken at creation.
	void ResetSurface();

private:
	CMCAxle* m_pAxle = nullptr;
	bool m_bDisabled = false;
	float m_Position[3] = {};
	float m_fRadius = 0;
	float m_fSpinAngle = 0;
	float m_fSpinRate = 0;
	IMCGeometry* m_pGeometry = nullptr;
	dBodyID m_Body = nullptr;
	dJointID m_Joint = nullptr;
	bool m_bSteerable = false;
	float m_fSuspensionERP = kDefaultSuspensionERP;
	float m_fSuspensionCFM = kDefaultSuspensionCFM;
	float m_fMass = kDefaultMass;
	CMCRigidBody* m_pRigidBody = nullptr;
	CMCRigidBody* m_pChassis = nullptr;
	IMCBody* m_pVehicle = nullptr;
	float m_fSavedMotorVelocity = 0;
	float m_fSavedMotorFMax = 0;
	dSurfaceParameters m_Surface = {};
};

class CMCAxle
{
public:
	static constexpr unsigned kWheels = 2;

	CMCAxle() = default;
	CMCAxle(const CMCAxle&) = delete;
	CMCAxle& operator=(const CMCAxle&) = delete;

	virtual bool IsSteered() { return m_bSteered; }
	virtual void SetSteered(bool on) { m_bSteered = on; }
	// The next of two wheels; a third call changes nothing. Returns the last
	// wheel added, or null for none.
	virtual CMCWheelJoint* AddWheel(const float* position, float radius);
	// Index 0 or 1; null otherwise.
	virtual CMCWheelJoint* GetWheel(unsigned i) { return i < kWheels ? &m_Wheels[i] : nullptr; }
	virtual unsigned GetWheelCount() { return m_WheelCount; }
	virtual uint32_t GetWord() { return m_Word; }
	virtual void SetFlag(bool on) { m_bFlag = on; }
	virtual ~CMCAxle() = default;

	void SetVehicleData(SMCVehicleData* data) { m_pVehicleData = data; }
	SMCVehicleData* GetVehicleData() const { return m_pVehicleData; }
	bool GetFlag() const { return m_bFlag; }

private:
	CMCWheelJoint m_Wheels[kWheels];
	bool m_bSteered = false;
	unsigned m_WheelCount = 0;
	bool m_bFlag = true;
	SMCVehicleData* m_pVehicleData = nullptr;
	uint32_t m_Word = 0;
};
