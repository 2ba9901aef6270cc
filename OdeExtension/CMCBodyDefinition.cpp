// How a body is put together from descriptions: rigid bodies with a varied
// mass, free geometries, joints and the hinge-2 helpers; and the XML event
// sink every body carries.
#include "OdeExtension/CMCBody.h"

#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCVector.h"

#include <ode/mass.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// 4/3 pi.
constexpr float kFourThirdsPi = 4.1887903f;
// The mass of a description varies between these factors.
constexpr float kMassVariationLow = 0.8f;
// With kMassVariationLow the factor runs from 0.8 to 1.2. An r of 0 gives 0.8, 32767 gives 1.2 and
// 16384 gives about 1.0.
constexpr float kMassVariationRange = 0.4f;
// Masking rand to 15 bits keeps r between 0 and kRandomMax, since RAND_MAX is at least 32767.
constexpr int kRandomMask = 0x7FFF;
constexpr float kRandomMax = 32767.0f;

bool IsHinge2(dJointID joint)
{
	return joint && dJointGetType(joint) == dJointTypeHinge2;
}

// The density that gives the description's body the mass m, or 0 (reported)
// when its sizes, radius or mass are not positive numbers.
float DescriptionDensity(const _SGeometryParameter& d, float m)
{
	// Spheres divide the mass by 4/3 pi r cubed, and every other kind by the box volume. For
	// example, a 2 by 1 by 1 box with mass 4 gives density 2. A mass of 0 leaves the density at 0,
	// so it is reported as well.
	float density = 0;
	if (d.kind == MCGEOM_SPHERE) {
		if (MCPositive(d.radius))
			density = m / (kFourThirdsPi * d.radius * d.radius * d.radius);
	} else if (MCPositive(d.size[0]) && MCPositive(d.size[1]) && MCPositive(d.size[2])) {
		density = m / (d.size[0] * d.size[1] * d.size[2]);
	}
	if (MCPositive(density))
		return density;
	MC_REPORT("CMCBody::CreateRigidBodyFromDescription(...) kind %d needs a radius or sizes and a mass above 0 "
	          "(size %g %g %g, radius %g, mass %g)",
	          d.kind, static_cast<double>(d.size[0]), static_cast<double>(d.size[1]), static_cast<double>(d.size[2]),
	          static_cast<double>(d.radius), static_cast<double>(d.mass));
	return 0;
}

}  // namespace

// The rigid body is added before its mass is checked, so a description without a valid mass still
// yields a body that keeps the mass it already had. Each call draws a new mass factor from rand. A
// position that is not finite or a quaternion that is not usable is ignored, and the body keeps
// its current pose.
CMCRigidBody* CMCBody::CreateRigidBodyFromDescription(const float* position, const float* quaternion,
                                                      const _SGeometryParameter* d)
{
	if (!d)
		return nullptr;
	CMCRigidBody* rb = nullptr;
	const dBodyID body = AddRigidBody(&rb);
	if (!body)
		return nullptr;
	const float r = static_cast<float>(rand() & kRandomMask);
	const float m = d->mass * (kMassVariationLow + kMassVariationRange * r / kRandomMax);
	if (const float density = DescriptionDensity(*d, m)) {
		dMass mass;
		if (d->kind == MCGEOM_SPHERE)
			dMassSetSphere(&mass, density, d->radius);
		else
			dMassSetBox(&mass, density, d->size[0], d->size[1], d->size[2]);
		dBodySetMass(body, &mass);
	}
	if (position && MCFinite3(position))
		dBodySetPosition(body, position[0], position[1], position[2]);
	if (quaternion && MCUsableQuaternion(quaternion))
		rb->SetQuaternion(quaternion);
	return rb;
}

// Only box and sphere descriptions make a geometry, and any other kind returns null. The geometry
// is created in the world's space and moved to position when one is given.
IMCGeometry* CMCBody::CreateGeometryFromDescription(const float* position, uintptr_t, const _SGeometryParameter* d)
{
	IMCGeometryList* list = m_pWorld ? m_pWorld->GetGeometryList() : nullptr;
	if (!d || !list)
		return nullptr;
	IMCGeometry* g = nullptr;
	if (d->kind == MCGEOM_BOX)
		g = list->CreateBox(m_pWorld->GetSpace(), d->size[0], d->size[1], d->size[2]);
	else if (d->kind == MCGEOM_SPHERE)
		g = list->CreateSphere(m_pWorld->GetSpace(), d->radius);
	if (g && position)
		g->SetPosition(position[0], position[1], position[2]);
	return g;
}

// The member pointer picks which ODE joint the new CMCJoint wrapper creates. Once added to
// m_Joints, the wrapper is held there. If ODE gives no joint or the list refuses the wrapper, it
// is destroyed and null is returned. Callers get the ODE joint id, not the wrapper.
dJointID CMCBody::CreateJoint(dJointID (CMCJoint::*create)(dWorldID, dBodyID, dBodyID, dJointGroupID),
                              dBodyID body1, dBodyID body2, dJointGroupID group)
{
	if (!m_pWorld)
		return nullptr;
	auto* joint = new (std::nothrow) CMCJoint();
	if (!joint)
		return nullptr;
	const dJointID made = (joint->*create)(m_pWorld->GetODEWorld(), body1, body2, group);
	if (!made || !m_Joints.Add(joint)) {
		joint->Destroy();
		return nullptr;
	}
	return made;
}

dJointID CMCBody::CreateHinge2Joint(dBodyID body1, dBodyID body2, dJointGroupID group)
{
	return CreateJoint(&CMCJoint::CreateHinge2, body1, body2, group);
}

dJointID CMCBody::CreateFixedJoint(dBodyID body1, dBodyID body2, dJointGroupID group)
{
	return CreateJoint(&CMCJoint::CreateFixed, body1, body2, group);
}

// The anchor is set only after creation succeeds, and a null anchor leaves it unset. The universal
// joint below follows the same rule.
dJointID CMCBody::CreateBallJoint(dBodyID body1, dBodyID body2, dJointGroupID group, const float* anchor)
{
	const dJointID joint = CreateJoint(&CMCJoint::CreateBall, body1, body2, group);
	if (joint && anchor)
		dJointSetBallAnchor(joint, anchor[0], anchor[1], anchor[2]);
	return joint;
}

dJointID CMCBody::CreateUniversalJoint(dBodyID body1, dBodyID body2, dJointGroupID group, const float* anchor)
{
	const dJointID joint = CreateJoint(&CMCJoint::CreateUniversal, body1, body2, group);
	if (joint && anchor)
		dJointSetUniversalAnchor(joint, anchor[0], anchor[1], anchor[2]);
	return joint;
}

// Anchors the joint at the body's current position, so the body must be placed before this is
// called. Axis 1 is world y and axis 2 is world x. A joint that is not hinge-2, or a null body, is
// ignored.
void CMCBody::SetupHinge2Joint(dJointID joint, dBodyID body)
{
	if (!IsHinge2(joint) || !body)
		return;
	const dReal* p = dBodyGetPosition(body);
	dJointSetHinge2Anchor(joint, p[0], p[1], p[2]);
	// ODE takes an axis only for a side that has a body.
	static const dReal kUp[3] = {0, 1, 0};
	static const dReal kSide[3] = {1, 0, 0};
	const dReal* axis1 = dJointGetBody(joint, 0) ? kUp : nullptr;
	const dReal* axis2 = dJointGetBody(joint, 1) ? kSide : nullptr;
	if (axis1 || axis2)
		dJointSetHinge2Axes(joint, axis1, axis2);
}

void CMCBody::SetHinge2Suspension(dJointID joint, float erp, float cfm)
{
	if (!IsHinge2(joint))
		return;
	// Both hinge-2 setters leave any other joint type unchanged.
	dJointSetHinge2Param(joint, dParamSuspensionERP, erp);
	dJointSetHinge2Param(joint, dParamSuspensionCFM, cfm);
}

void CMCBody::SetHinge2Stops(dJointID joint, float lo, float hi)
{
	if (!IsHinge2(joint))
		return;
	dJointSetHinge2Param(joint, dParamLoStop, lo);
	dJointSetHinge2Param(joint, dParamHiStop, hi);
}

// The XML events only print their name, with null printed as an empty string.
void CMCBody::OnStartTag(const char* name, uintptr_t, uintptr_t)
{
	printf("CMCBody::OnStartTag(%s)\n", name ? name : "");
}

void CMCBody::OnEndTag(const char* name)
{
	printf("CMCBody::OnEndTag(%s)\n", name ? name : "");
}

void CMCBody::OnStartDocument(const char* name, uintptr_t, uintptr_t)
{
	printf("CMCBody::OnStartDocument(%s)\n", name ? name : "");
}

void CMCBody::OnEndDocument()
{
	printf("CMCBody::OnEndDocument()\n");
}
