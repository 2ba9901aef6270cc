/*
 * Wraps an ODE body with per-step upkeep. This covers one-shot or repeating overrides of velocity,
 * position and orientation, NaN recovery, ground damping that can put the body to sleep, and
 * contact bookkeeping split between the current and previous step. Update drives each step:
 * AddContacts accumulates kept contacts in m_Checkpoint, and Update rolls them into
 * m_PreviousStep. SaveState and RestoreState copy the full ODE body state, plus the active flag
 * and contact count, to and from a record. GetTransform and SetTransform convert between ODE's
 * rotation and a 4x4 float matrix, and CMCPositionTrail keeps a bounded list of path points.
 */
#include "OdeExtension/MCRigidBody.h"

#include "OdeExtension/CMCUniverse.h"
#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCOutput.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCWorld.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr float kGroundDampingRate = 5.0f;
// Minimum y component of the first contact normal for ground damping to start.
constexpr float kGroundNormal = 0.7f;
constexpr float kUpwardDamping = 0.1f;
constexpr float kTinyBodyLength = 0.0000001f;

bool AnyNaN(const dReal* v)
{
	return std::isnan(v[0]) || std::isnan(v[1]) || std::isnan(v[2]);
}

void Copy3(float* out, const dReal* in)
{
	for (int i = 0; i < 3; ++i)
		out[i] = static_cast<float>(in[i]);
}

}  // namespace

CMCRigidBody::CMCRigidBody(dBodyID body) : m_Body(nullptr)
{
	// Infinity marks that no position has been sampled yet; SaveLastPosition and SetStartPose test
	// x for it.
	m_SampledPosition[0] = m_SampledPosition[1] = m_SampledPosition[2] = static_cast<float>(dInfinity);
	for (int kind = 0; kind < MCOVERRIDE_KINDS; ++kind)
		m_Overrides[kind] = {{}, {}, 0, 0, kind, this};
	SetBody(body);
	++MCRigidBodyCount().created;
}

CMCRigidBody::~CMCRigidBody()
{
	delete m_pTrail;
	if (m_Body)
		dBodyDestroy(m_Body);
	++MCRigidBodyCount().destroyed;
}

void CMCRigidBody::SetBody(dBodyID body)
{
	m_Body = body;
	if (body)
		Copy3(m_LastValidPosition, dBodyGetPosition(body));
}

void* CMCRigidBody::QueryInterface(int id)
{
	return id == MCIID_RIGIDBODY || id == MCIID_RIGIDBODY2 ? static_cast<CMCRigidBody*>(this) : nullptr;
}

void CMCRigidBody::AddContacts(int kept, int count, dContact* contacts)
{
	// The previous step's count decides whether this is a new touch, and the listener also
	// receives it.
	const int previous = m_PreviousStep.contactCount;
	m_Checkpoint.contactCount += kept;
	// A bounce is counted only when contacts are kept after a step with none, so a resting body is
	// not counted every step.
	if (kept != 0 && previous == 0) {
		++m_ContactInfo.bounceCount;
		// Damping is switched on once, and only when the first contact's normal points mostly
		// along +y.
		if (!m_ContactInfo.groundDamping && count != 0 && contacts && contacts[0].geom.normal[1] > kGroundNormal &&
		    m_bGroundDampingAllowed)
			m_ContactInfo.groundDamping = 1;
	}
	if (m_pContactListener)
		m_pContactListener->OnContact(this, previous, count, contacts);
}

int CMCRigidBody::SweepTest(IMCWorld* world, float dt, dContact* contacts, int maxContacts, float* timeToImpact)
{
	if (!m_bSweepEnabled || !m_Body || !world)
		return 0;
	const dReal* v = dBodyGetLinearVel(m_Body);
	float d[3] = {static_cast<float>(v[0]) * dt, static_cast<float>(v[1]) * dt, static_cast<float>(v[2]) * dt};
	const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
	// Skips bodies that move less than the sweep threshold this step; e.g. velocity (3,0,4) with
	// dt 0.01 gives a distance of 0.05.
	if (distance < m_fSweepThreshold)
		return 0;
	if (distance > kTinyBodyLength) {
		for (float& c : d)
			c /= distance;
	} else {
		// Fallback direction when the step is too short to normalise.
		d[0] = d[1] = 0, d[2] = 1;
	}
	float start[3];
	Copy3(start, dBodyGetPosition(m_Body));
	const int n = world->RayTestAll(start, d, distance, contacts, maxContacts, nullptr, &m_Geometry, 1, true, false,
	                                false);
	// A zero or negative count is returned unchanged.
	if (n < 1)
		return n;
	for (int i = 0; i < n; ++i) {
		dContactGeom& c = contacts[i].geom;
		const dReal along = d[0] * c.normal[0] + d[1] * c.normal[1] + d[2] * c.normal[2];
		// Hits whose normal points along the motion get depth -1; the rest get distance minus the
		// returned depth, e.g. 2 - 0.5 = 1.5.
		c.depth = along >= 0 ? -1.0 : distance - c.depth;
	}
	const float speed = static_cast<float>(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
	if (speed > 0 && timeToImpact)
		*timeToImpact = m_fSweepThreshold * 0.5f / speed;
	return n;
}

void CMCRigidBody::SetStartPose(const SMCPose* pose)
{
	if (pose)
		SetStartPose(pose->position, pose->quaternion);
}

void CMCRigidBody::SetStartPose(const float* position, const float* quaternion)
{
	if (position)
		memcpy(m_StartPosition, position, sizeof m_StartPosition);
	if (quaternion)
		memcpy(m_StartOrientation, quaternion, sizeof m_StartOrientation);
	// Until the first guard check the start pose is where a bad position
	// goes back to.
	if (position && std::isinf(m_SampledPosition[0]))
		memcpy(m_LastValidPosition, position, sizeof m_LastValidPosition);
}

void CMCRigidBody::StoreStartPose()
{
	if (!m_Body)
		return;
	float position[3], quaternion[4];
	Copy3(position, dBodyGetPosition(m_Body));
	GetQuaternion(quaternion);
	SetStartPose(position, quaternion);
}

void CMCRigidBody::SaveState(SMCRigidBodyState* state)
{
	if (!state)
		return;
	// This is the count of contacts kept since the last Update, not the previous step's count.
	const int32_t liveCount = m_Checkpoint.contactCount;
	if (m_Body) {
		const dBodyID b = m_Body;
		// Without a body, only active and contactCount are written, and captured is left
		// untouched.
		state->captured = 1;
		state->enabled = dBodyIsEnabled(b) ? 1 : 0;
		state->autoDisable = dBodyGetAutoDisableFlag(b) ? 1 : 0;
		state->autoDisableSteps = dBodyGetAutoDisableSteps(b);
		state->autoDisableSamples = dBodyGetAutoDisableAverageSamplesCount(b);
		state->autoDisableLinear = dBodyGetAutoDisableLinearThreshold(b);
		state->autoDisableAngular = dBodyGetAutoDisableAngularThreshold(b);
		state->autoDisableTime = dBodyGetAutoDisableTime(b);
		dBodyGetMass(b, &state->mass);
		memcpy(state->position, dBodyGetPosition(b), sizeof(dVector3));
		memcpy(state->quaternion, dBodyGetQuaternion(b), sizeof(dQuaternion));
		memcpy(state->linearVelocity, dBodyGetLinearVel(b), sizeof(dVector3));
		memcpy(state->angularVelocity, dBodyGetAngularVel(b), sizeof(dVector3));
		memcpy(state->force, dBodyGetForce(b), sizeof(dVector3));
		memcpy(state->torque, dBodyGetTorque(b), sizeof(dVector3));
		state->finiteRotationMode = dBodyGetFiniteRotationMode(b);
		dBodyGetFiniteRotationAxis(b, state->finiteRotationAxis);
	}
	state->active = m_bActive ? 1 : 0;
	state->contactCount = liveCount;
}

void CMCRigidBody::RestoreState(const SMCRigidBodyState* state)
{
	// Records never filled from a body are ignored entirely.
	if (!state || !state->captured)
		return;
	if (m_Body) {
		const dBodyID b = m_Body;
		// The mass first: a valid record holds the body's own, which ODE
		// accepts; the enable state last, since setting the auto-disable
		// values wakes nothing.
		if (state->mass.mass > 0)
			dBodySetMass(b, &state->mass);
		dBodySetPosition(b, state->position[0], state->position[1], state->position[2]);
		dBodySetQuaternion(b, state->quaternion);
		dBodySetLinearVel(b, state->linearVelocity[0], state->linearVelocity[1], state->linearVelocity[2]);
		dBodySetAngularVel(b, state->angularVelocity[0], state->angularVelocity[1], state->angularVelocity[2]);
		dBodySetForce(b, state->force[0], state->force[1], state->force[2]);
		dBodySetTorque(b, state->torque[0], state->torque[1], state->torque[2]);
		dBodySetFiniteRotationMode(b, state->finiteRotationMode);
		dBodySetFiniteRotationAxis(b, state->finiteRotationAxis[0], state->finiteRotationAxis[1],
		                           state->finiteRotationAxis[2]);
		dBodySetAutoDisableFlag(b, state->autoDisable);
		dBodySetAutoDisableSteps(b, state->autoDisableSteps);
		dBodySetAutoDisableAverageSamplesCount(b, static_cast<unsigned>(state->autoDisableSamples));
		dBodySetAutoDisableLinearThreshold(b, state->autoDisableLinear);
		dBodySetAutoDisableAngularThreshold(b, state->autoDisableAngular);
		dBodySetAutoDisableTime(b, state->autoDisableTime);
		if (state->enabled)
			dBodyEnable(b);
		else
			dBodyDisable(b);
	}
	m_bActive = state->active != 0;
	m_Checkpoint.contactCount = state->contactCount;
}

SMCRigidBodyOverride* CMCRigidBody::SetOverride(int kind, const float* value, const float* second)
{
	if (kind < 0 || kind >= MCOVERRIDE_KINDS) {
		MC_REPORT("CMCRigidBody::SetOverride(%d, ...) no such kind", kind);
		return nullptr;
	}
	// Counts every valid call, including one with two null pointers, which deactivates the slot.
	++m_OverrideWrites;
	SMCRigidBodyOverride& o = m_Overrides[kind];
	if (value)
		memcpy(o.value, value, sizeof o.value);
	if (second)
		memcpy(o.second, second, sizeof o.second);
	// Either pointer activates the slot; a null pointer keeps that part's old value.
	o.active = value || second ? 1 : 0;
	return &o;
}

void CMCRigidBody::Report()
{
	if (!m_Body)
		return;
	const dReal* p = dBodyGetPosition(m_Body);
	const dReal* v = dBodyGetLinearVel(m_Body);
	const dReal* w = dBodyGetAngularVel(m_Body);
	MCWrite(MCFormat("RB: pos(%.2f %.2f %.2f) linearVel(%.2f %.2f %.2f) angularVel(%.2f %.2f %.2f)", p[0], p[1], p[2],
	                 v[0], v[1], v[2], w[0], w[1], w[2]));
}

void CMCRigidBody::Update(float dt)
{
	// The timer advances even while inactive.
	m_Timer.Advance(dt);
	if (!m_bActive) {
		// An inactive body is held disabled each step and gets no overrides, NaN checks or
		// damping.
		if (m_Body)
			dBodyDisable(m_Body);
		if (m_bReportEachStep)
			Report();
		return;
	}
	if (m_Body) {
		ApplyOverrides();
		if (AnyNaN(dBodyGetLinearVel(m_Body)))
			dBodySetLinearVel(m_Body, 0, 0, 0);
		if (AnyNaN(dBodyGetAngularVel(m_Body)))
			dBodySetAngularVel(m_Body, 0, 0, 0);
		if (m_ContactInfo.groundDamping)
			ApplyGroundDamping(dt);
	}
	// Checked again because ApplyGroundDamping can deactivate the body during this step.
	if (m_bActive) {
		if (m_Body)
			dBodyEnable(m_Body);
		SaveLastPosition();
		// Rolls this step's kept-contact count into the previous step and restarts counting;
		// AddContacts uses this to detect a new touch.
		m_PreviousStep = m_Checkpoint;
		m_Checkpoint.contactCount = 0;
		if (m_pStepListener)
			m_pStepListener->OnStep(this, dt);
	} else if (m_Body) {
		dBodyDisable(m_Body);
	}
	if (m_bReportEachStep)
		Report();
}

void CMCRigidBody::ApplyOverrides()
{
	// Unknown kinds do nothing but, like the others, are deactivated unless they repeat.
	for (SMCRigidBodyOverride& o : m_Overrides) {
		if (!o.active)
			continue;
		const float* p = o.value;
		switch (o.kind) {
		case MCOVERRIDE_ANGULAR_VELOCITY:
			dBodySetAngularVel(m_Body, p[0], p[1], p[2]);
			break;
		case MCOVERRIDE_LINEAR_VELOCITY:
			dBodySetLinearVel(m_Body, p[0], p[1], p[2]);
			break;
		case MCOVERRIDE_POSITION:
			dBodySetPosition(m_Body, p[0], p[1], p[2]);
			break;
		case MCOVERRIDE_ORIENTATION:
			// ODE normalises the quaternion; one of length 0 has no direction.
			if (p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 0)
				SetQuaternion(p);
			break;
		case MCOVERRIDE_SCALE_ANGULAR: {
			const dReal* w = dBodyGetAngularVel(m_Body);
			dBodySetAngularVel(m_Body, w[0] * p[0], w[1] * p[1], w[2] * p[2]);
			break;
		}
		case MCOVERRIDE_SCALE_LINEAR: {
			const dReal* v = dBodyGetLinearVel(m_Body);
			dBodySetLinearVel(m_Body, v[0] * p[0], v[1] * p[1], v[2] * p[2]);
			break;
		}
		default:
			break;
		}
		if (!o.repeat)
			o.active = 0;
	}
}

void CMCRigidBody::ApplyGroundDamping(float dt)
{
	const float k = kGroundDampingRate * dt;
	const dReal* v = dBodyGetLinearVel(m_Body);
	const float vertical = static_cast<float>(v[1]);
	const float flat[3] = {static_cast<float>(v[0]), vertical > 0 ? vertical : 0.0f, static_cast<float>(v[2])};
	const float length = std::sqrt(flat[0] * flat[0] + flat[1] * flat[1] + flat[2] * flat[2]);
	float next[3] = {};
	// True only when the vector is nonzero and |k| < 1. With dt 0.02, k is 0.1, so velocity
	// (3,-2,4) has flat part (3,0,4) and becomes (2.7,0,3.6). A zero vector, or dt of 0.2 or more,
	// leaves next at 0 and puts an active body to sleep.
	if (length > std::fabs(k) * length) {
		for (int i = 0; i < 3; ++i)
			next[i] = flat[i] - k * flat[i];
	} else if (m_bActive) {
		SaveSleepState();
		m_bActive = false;
		SetDescriptionActive(false);
	}
	float y = next[1];
	// Downward speed passes through unchanged; upward speed is cut to a tenth while in contact and
	// otherwise keeps its damped value.
	if (vertical <= 0)
		y = vertical;
	else if (HasContact())
		y = kUpwardDamping * vertical;
	dBodySetLinearVel(m_Body, next[0], y, next[2]);
}

void CMCRigidBody::SaveLastPosition()
{
	if (!m_Body)
		return;
	const dReal* p = dBodyGetPosition(m_Body);
	// A NaN position sends the body back to the last valid position and stops it, keeping the old
	// sample.
	if (AnyNaN(p)) {
		printf("SaveLastPosition() an illegal number has been generated lastpos(%f %f %f)\n",
		       static_cast<double>(m_LastValidPosition[0]), static_cast<double>(m_LastValidPosition[1]),
		       static_cast<double>(m_LastValidPosition[2]));
		dBodySetPosition(m_Body, m_LastValidPosition[0], m_LastValidPosition[1], m_LastValidPosition[2]);
		dBodySetLinearVel(m_Body, 0, 0, 0);
		dBodySetAngularVel(m_Body, 0, 0, 0);
		return;
	}
	// The last valid position lags one sample behind: it takes the previous sample, or the current
	// position on the first call.
	if (std::isinf(m_SampledPosition[0]))
		Copy3(m_LastValidPosition, p);
	else
		memcpy(m_LastValidPosition, m_SampledPosition, sizeof m_LastValidPosition);
	Copy3(m_SampledPosition, p);
}

void CMCRigidBody::ResetToStartPose()
{
	if (!m_Body)
		return;
	dBodySetPosition(m_Body, m_StartPosition[0], m_StartPosition[1], m_StartPosition[2]);
	SetQuaternion(m_StartOrientation);
	// Records the start position as the new sample.
	SaveLastPosition();
	dBodySetForce(m_Body, 0, 0, 0);
	dBodySetTorque(m_Body, 0, 0, 0);
	dBodySetAngularVel(m_Body, 0, 0, 0);
	dBodySetLinearVel(m_Body, 0, 0, 0);
}

void CMCRigidBody::SetGeometry(const _SGeometryParameter* description)
{
	if (!description)
		return;
	m_Geometry = description->geometry;
	m_fGeometrySize = description->radius;
	// Half the smallest size, falling back to half the radius when that is unset, e.g. radius 2
	// gives 1.
	m_fSweepThreshold = description->halfSmallestSize > 0 ? description->halfSmallestSize : 0.5f * description->radius;
}

CMCPositionTrail* CMCRigidBody::GetTrail()
{
	// Created on first use and freed by the destructor; it stays null if allocation fails.
	if (!m_pTrail)
		m_pTrail = new (std::nothrow) CMCPositionTrail();
	return m_pTrail;
}

void CMCRigidBody::Render(IMCRenderer* renderer)
{
	if (!renderer || !m_Body)
		return;
	float p[3];
	Copy3(p, dBodyGetPosition(m_Body));
	renderer->MarkPoint(p, 1.0f, kRenderColour);
}

bool CMCRigidBody::Activate(bool on)
{
	// Returns false when nothing changes, so the sleep state is saved or restored only on a real
	// transition.
	if (m_bActive == on)
		return false;
	if (on)
		RestoreSleepState();
	else
		SaveSleepState();
	m_bActive = on;
	SetDescriptionActive(on);
	return true;
}

void CMCRigidBody::SetDescriptionActive(bool on)
{
	// The geometry's ODE user data is taken as its IMCGeometry description.
	if (auto* g = m_Geometry ? static_cast<IMCGeometry*>(dGeomGetData(m_Geometry)) : nullptr)
		g->SetActive(on);
}

void CMCRigidBody::GetTransform(float m[16], int layout)
{
	// Only layouts 0 and 1 are handled; any other layout leaves m untouched.
	if (!m || !m_Body || (layout != 0 && layout != 1))
		return;
	const dReal* r = dBodyGetRotation(m_Body);
	const dReal* p = dBodyGetPosition(m_Body);
	if (!r || !p)
		return;
	// ODE stores the rotation as three rows with stride 4. Layout 0 transposes it and puts the
	// translation in m[12..14]; layout 1 keeps the rows and puts the translation in m[3], m[7],
	// m[11].
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j)
			m[4 * i + j] = static_cast<float>(layout == 0 ? r[4 * j + i] : r[4 * i + j]);
	for (int i = 0; i < 3; ++i) {
		m[layout == 0 ? 12 + i : 4 * i + 3] = static_cast<float>(p[i]);
		m[layout == 0 ? 4 * i + 3 : 12 + i] = 0;
	}
	m[15] = 1;
}

void CMCRigidBody::SetTransform(const float m[16], int layout)
{
	if (!m || !m_Body || (layout != 0 && layout != 1))
		return;
	dMatrix3 r = {};
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 3; ++j) {
			// Inverts GetTransform's mapping; the remaining row or column of m is not read.
			if (layout == 0)
				r[4 * j + i] = m[4 * i + j];
			else
				r[4 * i + j] = m[4 * i + j];
		}
	dBodySetRotation(m_Body, r);
	if (layout == 0)
		dBodySetPosition(m_Body, m[12], m[13], m[14]);
	else
		dBodySetPosition(m_Body, m[3], m[7], m[11]);
}

void CMCRigidBody::SetBuildOffset(const float* offset)
{
	if (offset)
		memcpy(m_BuildOffset, offset, sizeof m_BuildOffset);
}

void CMCRigidBody::SetMemberOffset(const float* offset)
{
	if (offset)
		memcpy(m_MemberOffset, offset, sizeof m_MemberOffset);
}

void CMCRigidBody::SetRestOrientation(const float* q)
{
	if (q)
		memcpy(m_RestOrientation, q, sizeof m_RestOrientation);
}

void CMCPositionTrail::Clear()
{
	// Swapping with an empty vector also releases the storage.
	std::vector<SPoint>().swap(m_Points);
}

void CMCPositionTrail::SetMaxPoints(int n)
{
	// Negative limits become 0, which empties the trail.
	m_MaxPoints = n < 0 ? 0 : n;
	Trim();
}

void CMCPositionTrail::AddPoint(const float* p)
{
	if (p)
		AddPoint(p[0], p[1], p[2]);
}

void CMCPositionTrail::AddPoint(float x, float y, float z)
{
	// With skipping on, a point equal to the last one is dropped, so a segment that starts where
	// the previous one ended adds only one point.
	if (m_bSkipRepeats && !m_Points.empty()) {
		const SPoint& last = m_Points.back();
		if (last.x == x && last.y == y && last.z == z)
			return;
	}
	m_Points.push_back({x, y, z});
	Trim();
}

void CMCPositionTrail::AddSegment(const float* a, const float* b)
{
	AddPoint(a);
	AddPoint(b);
}

const float* CMCPositionTrail::GetPoint(int i)
{
	// One shared buffer: each call overwrites the point returned by the previous call.
	static float s_Point[3];
	if (i < 0 || i >= Count())
		return nullptr;
	const SPoint& p = m_Points[static_cast<size_t>(i)];
	s_Point[0] = p.x, s_Point[1] = p.y, s_Point[2] = p.z;
	return s_Point;
}

void CMCPositionTrail::Trim()
{
	// Drops the oldest points: with a limit of 3 and 5 points, the first two go.
	if (Count() > m_MaxPoints)
		m_Points.erase(m_Points.begin(), m_Points.begin() + (Count() - m_MaxPoints));
}
