// The body base's stepping and motion: the sub-step and the update after the
// world's steps, the look-ahead prediction, posing the whole body, mass totals,
// the bounding sphere, the earliest impact, the motion state and the Euler
// helpers.
#include "OdeExtension/CMCBody.h"

#include "OdeExtension/CMCWorld.h"
#include "OdeExtension/MCBodyControls.h"
#include "OdeExtension/MCSphere.h"
#include "OdeExtension/MCUniverse.h"
#include "OdeExtension/MCVector.h"

#include <ode/mass.h>
#include <ode/rotation.h>

#include <algorithm>
#include <cmath>

namespace {

CMCWorld* WorldObject(IMCWorld* world)
{
	// Null when the world's object is not a CMCWorld, which makes the look-ahead step count 0.
	return world ? dynamic_cast<CMCWorld*>(world->GetObject()) : nullptr;
}

bool FiniteMatrix(const float* m)
{
	// All 16 entries must be finite, so one NaN or infinity rejects the matrix.
	for (int i = 0; i < 16; ++i)
		if (!std::isfinite(m[i]))
			return false;
	return true;
}

}  // namespace

// Controls are applied first, then the listener is told, then each rigid body is updated. The
// body's contact count is cleared only after all of that.
void CMCBody::Step(float dt)
{
	if (auto* controls = static_cast<CMCBodyControls*>(QueryInterface(MCIID_BODYCONTROLS)))
		controls->ApplyControls(dt);
	if (m_pBodyListener)
		m_pBodyListener->OnStep(this, dt);
	for (int i = 0; i < m_RigidBodies.Count(); ++i)
		m_RigidBodies[i]->Update(dt);
	SetContactCount(0);
}

void CMCBody::Update(float dt)
{
	// Totals the rigid bodies' contacts and counts how many had any. Mode 0 then predicts ahead,
	// mode 1 follows the recorded motion state, and any other mode does neither, all before the
	// listener is told.
	m_StepContactSum = 0;
	m_StepContactBodies = 0;
	for (int i = 0; i < m_RigidBodies.Count(); ++i) {
		const int n = m_RigidBodies[i]->GetContactCount();
		m_StepContactSum += n;
		if (n != 0)
			++m_StepContactBodies;
	}
	if (m_UpdateMode == 0)
		LookAhead(dt);
	else if (m_UpdateMode == 1)
		ApplyMotionState(dt);
	if (m_pBodyListener)
		m_pBodyListener->OnUpdate(this, dt);
}

void CMCBody::LookAhead(float dt)
{
	if (!m_bEnabled) {
		m_PredictionTimer.Reset();
		return;
	}
	// Two or more periods in one update skip the prediction.
	if (m_PredictionTimer.Advance(dt) != 1)
		return;
	// Prediction uses real world steps. The predicting flag goes on, every body in the world saves
	// a checkpoint, the world steps n times and OnLookAhead sees the predicted state. All
	// checkpoints are then restored before the old flag comes back. Leaving out any restore would
	// leave that body at its predicted state.
	const int old = SetPredicting(1);
	// The world steps ahead as a whole, so every body of it goes back, not
	// only this one.
	const int bodies = m_pWorld ? m_pWorld->GetBodyCount() : 0;
	SaveCheckpoint();
	for (int i = 0; i < bodies; ++i)
		if (IMCBody* other = m_pWorld->GetBody(i); other && other != this)
			other->SaveCheckpoint();

	const CMCWorld* world = WorldObject(m_pWorld);
	// The step count is truncated: a look-ahead of 0.5 s at 60 Hz gives 30 steps. With a step size
	// of 1/60 s, the stamped time then lies 500 ms past the world value.
	const int n = world ? static_cast<int>(m_fLookAheadTime * world->GetFrequency()) : 0;
	if (m_pWorld)
		m_pWorld->DoSteps(n, true, false);
	OnLookAhead();
	const float ahead = world ? static_cast<float>(n) * world->GetStepSize() * 1000.0f : 0;
	m_CurrentState.timeMs = (m_pWorld ? m_pWorld->GetWorldValue() : 0) + static_cast<uint32_t>(ahead);

	RestoreCheckpoint();
	for (int i = 0; i < bodies; ++i)
		if (IMCBody* other = m_pWorld->GetBody(i); other && other != this)
			other->RestoreCheckpoint();
	SetPredicting(old);
}

void CMCBody::SetLookAhead(float time, float period)
{
	m_fLookAheadTime = time;
	// The path step is a tenth of the look-ahead time. A period that is not positive falls back to
	// the look-ahead time, and the timer restarts.
	m_fPathStep = time * 0.1f;
	m_PredictionTimer.SetPeriod(period > 0 ? period : time);
	m_PredictionTimer.Reset();
	m_PredictionTimer.Advance(0);
}

// Moves the whole body rigidly around its root, rigid body 0. Each member's position is first
// stored in the root's local frame, then pose moves the root, then each member is put back at the
// same local offset. With rotateMembers, each member also takes the root's orientation times its
// rest orientation as recorded by UpdateMass. The offsets must be taken before pose runs, or they
// would be measured from the moved root. Without a root ODE body nothing moves.
template <class TPose>
void CMCBody::MoveMembers(bool rotateMembers, TPose&& pose)
{
	CMCRigidBody* root = GetRigidBody(0);
	const dBodyID rootBody = root ? root->GetBody() : nullptr;
	if (!rootBody)
		return;
	for (int i = 1; i < m_RigidBodies.Count(); ++i) {
		const dBodyID b = m_RigidBodies[i]->GetBody();
		if (!b)
			continue;
		const dReal* p = dBodyGetPosition(b);
		dVector3 local;
		dBodyGetPosRelPoint(rootBody, p[0], p[1], p[2], local);
		float offset[3];
		MCCopy3From(offset, local);
		m_RigidBodies[i]->SetMemberOffset(offset);
	}
	pose(root);
	for (int i = 1; i < m_RigidBodies.Count(); ++i) {
		CMCRigidBody* rb = m_RigidBodies[i];
		const dBodyID b = rb->GetBody();
		if (!b)
			continue;
		if (rotateMembers) {
			const float* rest = rb->GetRestOrientation();
			const dQuaternion r = {rest[0], rest[1], rest[2], rest[3]};
			dQuaternion q;
			dQMultiply0(q, dBodyGetQuaternion(rootBody), r);
			dBodySetQuaternion(b, q);
		}
		const float* offset = rb->GetMemberOffset();
		dVector3 world;
		dBodyGetRelPointPos(rootBody, offset[0], offset[1], offset[2], world);
		dBodySetPosition(b, world[0], world[1], world[2]);
	}
}

void CMCBody::SetTransform(const float* quaternion, const float* position, bool rotateMembers)
{
	// An unusable quaternion or a non-finite position is dropped on its own, so the other part
	// still applies.
	MoveMembers(rotateMembers, [&](CMCRigidBody* root) {
		if (quaternion && MCUsableQuaternion(quaternion))
			root->SetQuaternion(quaternion);
		if (position && MCFinite3(position))
			root->SetPosition(position[0], position[1], position[2]);
	});
}

void CMCBody::SetTransformMatrix(const float* matrix, bool rotateMembers, int)
{
	if (!matrix || !FiniteMatrix(matrix))
		return;
	MoveMembers(rotateMembers, [&](CMCRigidBody* root) { root->SetTransform(matrix, 0); });
}

// Translates only: every member is shifted by the root's move and no orientation changes. A root
// moving from (1,0,0) to (3,0,0) takes a member at (1,2,0) to (3,2,0).
void CMCBody::SetPosition(const float* position)
{
	CMCRigidBody* root = GetRigidBody(0);
	const dBodyID rootBody = root ? root->GetBody() : nullptr;
	if (!rootBody || !position || !MCFinite3(position))
		return;
	const dReal* old = dBodyGetPosition(rootBody);
	const dReal move[3] = {position[0] - old[0], position[1] - old[1], position[2] - old[2]};
	for (int i = 1; i < m_RigidBodies.Count(); ++i)
		if (const dBodyID b = m_RigidBodies[i]->GetBody()) {
			const dReal* p = dBodyGetPosition(b);
			dBodySetPosition(b, p[0] + move[0], p[1] + move[1], p[2] + move[2]);
		}
	dBodySetPosition(rootBody, position[0], position[1], position[2]);
}

void CMCBody::UpdateMass()
{
	// Adds up masses and mass-weighted positions over the ODE bodies, and stores their ratio in
	// the root's frame as the centre. For example, 2 at x 0 and 1 at x 3 give a centre at x 1.
	// Each body's current orientation also becomes its rest orientation for MoveMembers. With no
	// mass, the inverse mass is infinite.
	double total = 0;
	double moment[3] = {};
	ForEachODEBody([&](CMCRigidBody* rb, dBodyID b) {
		dMass mass;
		dBodyGetMass(b, &mass);
		const dReal* p = dBodyGetPosition(b);
		total += mass.mass;
		for (int i = 0; i < 3; ++i)
			moment[i] += mass.mass * p[i];
		float q[4];
		rb->GetQuaternion(q);
		rb->SetRestOrientation(q);
	});
	m_fTotalMass = static_cast<float>(total);
	m_fInverseMass = total > 0 ? static_cast<float>(1.0 / total) : static_cast<float>(dInfinity);
	// Without mass the centre stays where it was.
	CMCRigidBody* root = GetRigidBody(0);
	if (!(total > 0) || !root || !root->GetBody())
		return;
	dVector3 local;
	dBodyGetPosRelPoint(root->GetBody(), moment[0] / total, moment[1] / total, moment[2] / total, local);
	MCCopy3From(m_LocalCentreOfMass, local);
}

void CMCBody::UpdateBoundingSphere(float dt)
{
	// A radius of -1 marks an empty sphere. When dt is not 0, bodies faster than kMaxBoundedSpeed
	// are left out. The first body taken seeds the sphere even when it is large, while later ones
	// of kLargeGeometry or more are skipped. Each smaller body is also merged where it will be
	// after dt, so the sphere covers its sweep.
	const float limit = dt != 0 ? kMaxBoundedSpeed * dt : 1.0f;
	m_BoundingSphere.radius = -1.0f;
	bool first = true;
	for (int i = 0; i < m_RigidBodies.Count(); ++i) {
		CMCRigidBody* rb = m_RigidBodies[i];
		const dBodyID body = rb->GetBody();
		const float size = rb->GetGeometrySize();
		if (!body || !rb->IsActive() || !(size > 0))
			continue;
		const dReal* v = dBodyGetLinearVel(body);
		const float speed = static_cast<float>(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
		if (!(speed * std::fabs(dt) < limit) && dt != 0)
			continue;
		float at[3];
		MCCopy3From(at, dBodyGetPosition(body));
		if (first) {
			first = false;
			MCCopy3(m_BoundingSphere.centre, at);
			m_BoundingSphere.radius = size;
		} else {
			if (size >= kLargeGeometry)
				continue;
			MCMergeSphere(m_BoundingSphere, at, size);
		}
		if (size < kLargeGeometry) {
			const float ahead[3] = {at[0] + static_cast<float>(v[0]) * dt, at[1] + static_cast<float>(v[1]) * dt,
			                        at[2] + static_cast<float>(v[2]) * dt};
			MCMergeSphere(m_BoundingSphere, ahead, size);
		}
	}
}

void CMCBody::GetEarliestImpactTime(float dt, float* time)
{
	// A *time that is not positive counts as unset; otherwise only an earlier positive impact time
	// replaces it. The sweep contacts share one static buffer across calls.
	if (!m_bSweepTestEnabled || !time)
		return;
	static dContact s_Sweep[kSweepContacts];
	for (int i = 0; i < m_RigidBodies.Count(); ++i) {
		float t = -1.0f;
		const int n = m_RigidBodies[i]->SweepTest(m_pWorld, dt, s_Sweep, kSweepContacts, &t);
		if (n < 1 || !(t > 0))
			continue;
		*time = *time > 0 ? std::min(*time, t) : t;
	}
}

void CMCBody::ApplyMotionState(float dt)
{
	// The root's current orientation becomes the start the motion state turns from. When Update
	// reports no progress, because there is no curve or the path's end is past, the body is not
	// moved. Otherwise the whole body, members rotated, takes the new transform.
	CMCRigidBody* root = GetRigidBody(0);
	if (!root || !root->GetBody())
		return;
	float q[4];
	root->GetQuaternion(q);
	m_MotionState.SetOrientation(q);
	if (!m_MotionState.Update(dt))
		return;
	float m[16];
	m_MotionState.GetTransform(m, 0);
	SetTransformMatrix(m, true, 0);
}

void CMCBody::RecordMotionState(const SMCBodyState* sample)
{
	if (!sample)
		return;
	CMCRigidBody* root = GetRigidBody(0);
	// Samples are judged against the world value. With a root, the curve starts at the root's
	// current state; without one, the motion state continues from its path or the sample itself.
	const uint32_t now = m_pWorld ? m_pWorld->GetWorldValue() : 0;
	if (!root || !root->GetBody()) {
		m_MotionState.AddState(now, sample, nullptr);
		return;
	}
	SMCBodyState current = {};
	ReadBodyState(root->GetBody(), &current);
	m_MotionState.AddState(now, sample, &current);
}

void CMCBody::ReadBodyState(dBodyID body, SMCBodyState* state)
{
	if (!body || !state)
		return;
	MCCopy3From(state->position, dBodyGetPosition(body));
	const dReal* q = dBodyGetQuaternion(body);
	for (int i = 0; i < 4; ++i)
		state->orientation[i] = static_cast<float>(q[i]);
	MCCopy3From(state->angularVelocity, dBodyGetAngularVel(body));
	MCCopy3From(state->linearVelocity, dBodyGetLinearVel(body));
	// The direction is the linear velocity made unit length.
	MCCopy3(state->direction, state->linearVelocity);
	MCNormalise3(state->direction);
	state->timeMs = m_pWorld ? m_pWorld->GetWorldValue() : 0;
}

bool CMCBody::GetEulerFromAxes(const float* right, const float* up, const float* forward, float* angles)
{
	if (!right || !up || !forward || !angles)
		return false;
	// Yaw comes from forward flattened onto the horizontal plane: acos of its z gives 0 to pi, and
	// an x above 0 mirrors it, so forward (1,0,0) gives 3pi/2. Pitch is minus asin of forward's y,
	// and roll is asin of right's y. When up points down, both are mirrored through pi. The
	// results are wrapped and stored as pitch, yaw, roll.
	float h[3] = {forward[0], 0, forward[2]};
	MCNormalise3(h);
	float yaw = std::acos(MCClamp(h[2], -1, 1));
	if (h[0] > 0)
		yaw = kMCTwoPi - yaw;
	float pitch = -std::asin(MCClamp(forward[1], -1, 1));
	float roll = std::asin(MCClamp(right[1], -1, 1));
	if (up[1] < 0) {
		pitch = kMCPi - pitch;
		roll = kMCPi - roll;
	}
	angles[0] = MCWrapAngle(pitch);
	angles[1] = MCWrapAngle(yaw);
	angles[2] = MCWrapAngle(roll);
	return true;
}

bool CMCBody::GetEulerFromQuaternion(const float* quaternion, float* angles)
{
	if (!quaternion)
		return false;
	// The rotated unit x, y and z axes serve as right, up and forward.
	static const float kAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	float axes[3][3];
	for (int i = 0; i < 3; ++i)
		MCRotate3(quaternion, kAxes[i], axes[i]);
	return GetEulerFromAxes(axes[0], axes[1], axes[2], angles);
}

bool CMCBody::GetEulerFromBody(dBodyID body, float* angles)
{
	if (!body)
		return false;
	const dReal* q = dBodyGetQuaternion(body);
	const float quaternion[4] = {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]),
	                             static_cast<float>(q[3])};
	return GetEulerFromQuaternion(quaternion, angles);
}
