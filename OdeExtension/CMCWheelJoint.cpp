/*
 * Builds wheels and axles. An axle places wheels, each with a position, radius and whether it
 * steers. CMCWheelJoint::Create then makes the wheel's rigid body, sphere mass and collision
 * sphere, places it relative to the chassis, and joins it to the chassis with a hinge-2 joint. The
 * suspension and motor setters change that joint, so Place must come before Create, and the joint
 * setters do nothing until a joint exists. The ERP and CFM setters still store their values, and
 * Create applies them to the new joint.
 */
#include "OdeExtension/MCWheel.h"

#include "OdeExtension/MCBody.h"
#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCRigidBody.h"
#include "OdeExtension/MCVector.h"
#include "OdeExtension/MCWorld.h"

#include <ode/mass.h>
#include <ode/rotation.h>

namespace {

// Turns the wheel's spin axis across the vehicle.
constexpr float kQuarterTurn = 1.5707964f;

IMCSurface* WheelSurface(IMCGeometry* g)
{
	// A null geometry, or one with no surface interface, gives null.
	return g ? static_cast<IMCSurface*>(g->QueryInterface(MCIID_SURFACE)) : nullptr;
}

}  // namespace

void* CMCWheelJoint::QueryInterface(int id)
{
	// Unknown ids give null, with no base lookup.
	switch (id) {
	case MCIID_WHEEL:
		return this;
	case MCIID_RIGIDBODY:
		return m_pRigidBody;
	case MCIID_BODY:
		return m_pVehicle;
	default:
		return nullptr;
	}
}

void CMCWheelJoint::Place(CMCAxle* axle, const float* position, float radius, bool steerable)
{
	m_pAxle = axle;
	MCCopy3(m_Position, position);
	m_fRadius = radius;
	m_bSteerable = steerable;
}

dGeomID CMCWheelJoint::Create(IMCBody* vehicle, CMCRigidBody* chassis, const float* chassisPosition)
{
	m_pChassis = chassis;
	m_pVehicle = vehicle;
	IMCWorld* world = vehicle ? vehicle->GetWorld() : nullptr;
	IMCGeometryList* list = world ? world->GetGeometryList() : nullptr;
	if (!list || !chassisPosition)
		return nullptr;
	// ODE stops the process on a mass or radius that is not positive.
	if (!MCPositive(m_fRadius) || !MCPositive(m_fMass)) {
		MC_REPORT("CMCWheelJoint::Create() needs a radius and a mass above 0 (%g %g)",
		          static_cast<double>(m_fRadius), static_cast<double>(m_fMass));
		return nullptr;
	}
	m_Body = vehicle->AddRigidBody(&m_pRigidBody);
	if (!m_Body)
		return nullptr;
	dQuaternion q;
	dQFromAxisAndAngle(q, 1, 0, 0, kQuarterTurn);
	dBodySetQuaternion(m_Body, q);
	dMass mass;
	dMassSetSphere(&mass, kMassDensity, m_fRadius);
	// dMassAdjust rescales the sphere mass to m_fMass.
	dMassAdjust(&mass, m_fMass);
	dBodySetMass(m_Body, &mass);

	m_pGeometry = list->CreateSphere(world->GetSpace(), m_fRadius);
	if (m_pGeometry) {
		m_pGeometry->GetDescription()->ownerWord = 1;
		m_pRigidBody->SetGeometry(m_pGeometry->GetDescription());
		m_pGeometry->SetOwner(static_cast<IMCUnknown*>(this));
		m_pGeometry->SetBody(vehicle);
		world->SetGeomBody(m_pGeometry->GetGeom(), m_Body);
	}
	m_pRigidBody->SetBuildOffset(m_Position);
	// The wheel's body is placed at the chassis position plus its offset, e.g. (0,1,0) +
	// (1,-0.5,2) gives (1,0.5,2).
	dBodySetPosition(m_Body, chassisPosition[0] + m_Position[0], chassisPosition[1] + m_Position[1],
	                 chassisPosition[2] + m_Position[2]);

	if (chassis && chassis->GetBody()) {
		m_Joint = vehicle->CreateHinge2Joint(chassis->GetBody(), m_Body, nullptr);
		if (m_Joint) {
			vehicle->SetupHinge2Joint(m_Joint, m_Body);
			vehicle->SetHinge2Suspension(m_Joint, m_fSuspensionERP, m_fSuspensionCFM);
			// The joint's motor values are saved right after setup so that RestoreMotor can return
			// to them.
			m_fSavedMotorVelocity = static_cast<float>(dJointGetHinge2Param(m_Joint, dParamVel2));
			m_fSavedMotorFMax = static_cast<float>(dJointGetHinge2Param(m_Joint, dParamFMax2));
			// A wheel that does not steer gets stops of 0 and 0.
			if (!m_bSteerable)
				vehicle->SetHinge2Stops(m_Joint, 0, 0);
		}
	}
	if (IMCSurface* surface = WheelSurface(m_pGeometry)) {
		dSurfaceParameters* record = nullptr;
		surface->GetSurface(&record);
		// Keeps a copy of the surface record for ResetSurface.
		if (record)
			m_Surface = *record;
	}
	return m_pGeometry ? m_pGeometry->GetGeom() : nullptr;
}

void CMCWheelJoint::SetSuspensionERP(float erp)
{
	m_fSuspensionERP = erp;
	if (m_Joint)
		dJointSetHinge2Param(m_Joint, dParamSuspensionERP, erp);
}

void CMCWheelJoint::SetSuspensionCFM(float cfm)
{
	m_fSuspensionCFM = cfm;
	if (m_Joint)
		dJointSetHinge2Param(m_Joint, dParamSuspensionCFM, cfm);
}

dGeomID CMCWheelJoint::GetODEGeom()
{
	return m_pGeometry ? m_pGeometry->GetGeom() : nullptr;
}

float CMCWheelJoint::GetSteerAngle()
{
	return m_Joint ? static_cast<float>(dJointGetHinge2Angle1(m_Joint)) : 0.0f;
}

void CMCWheelJoint::Update(float dt)
{
	if (m_Joint) {
		m_fSpinRate = static_cast<float>(dJointGetHinge2Angle2Rate(m_Joint));
		// The spin angle is the sum of the axis-2 rate times dt over the steps since Create.
		m_fSpinAngle += m_fSpinRate * dt;
	}
	if (m_pRigidBody && m_Body) {
		const dReal* w = dBodyGetAngularVel(m_Body);
		dReal out[3] = {w[0], w[1], w[2]};
		// Any component above kMaxSpin is set to 0, not capped at kMaxSpin.
		for (dReal& c : out)
			if (c > kMaxSpin)
				c = 0;
		dBodySetAngularVel(m_Body, out[0], out[1], out[2]);
	}
}

void CMCWheelJoint::GetAngles(float* spin, float* steer)
{
	if (spin)
		*spin = m_Joint ? m_fSpinAngle : 0.0f;
	if (steer)
		*steer = GetSteerAngle();
}

void CMCWheelJoint::SetMotor(float fmax, float velocity)
{
	if (!m_Joint)
		return;
	dJointSetHinge2Param(m_Joint, dParamVel2, velocity);
	dJointSetHinge2Param(m_Joint, dParamFMax2, fmax);
}

void CMCWheelJoint::RestoreMotor()
{
	// Reapplies the motor values saved in Create; with no joint it does nothing.
	SetMotor(m_fSavedMotorFMax, m_fSavedMotorVelocity);
}

void CMCWheelJoint::SetMotorFMax(float fmax)
{
	if (m_Joint)
		dJointSetHinge2Param(m_Joint, dParamFMax2, fmax);
}

void CMCWheelJoint::TouchSurface()
{
	if (!m_pRigidBody)
		return;
	if (IMCSurface* surface = WheelSurface(m_pGeometry)) {
		dSurfaceParameters* record = nullptr;
		surface->GetSurface(&record);
	}
}

void CMCWheelJoint::ResetSurface()
{
	if (IMCSurface* surface = WheelSurface(m_pGeometry))
		surface->SetSurface(&m_Surface);
}

CMCWheelJoint* CMCAxle::AddWheel(const float* position, float radius)
{
	// Once kWheels are placed, or when position is null, nothing is placed and the last wheel is
	// returned. The result is null only while no wheel has been placed.
	if (m_WheelCount < kWheels && position) {
		m_Wheels[m_WheelCount].Place(this, position, radius, m_bSteered);
		++m_WheelCount;
	}
	return m_WheelCount > 0 ? &m_Wheels[m_WheelCount - 1] : nullptr;
}
