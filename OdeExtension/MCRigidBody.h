// The rigid body: one ODE body, at most one collision geometry, and what the
// engine keeps around them: an active flag with a saved state to return to, a
// guard against positions that are not numbers, contact counting with a
// listener, a countdown timer, one-shot overrides of velocity, position or
// orientation, an optional ground damping and a start pose.
//
// - Rigid bodies belong to a body (MCBody.h), which creates, steps and
//   deletes them; deleting one destroys its ODE body, never its geometry
//   (that belongs to the world's geometry list).
// - States are read and written through ODE's accessors only: pose,
//   velocities, force, torque, mass, enable and auto-disable settings and the
//   finite rotation. The ODE body's links to its world and geometries are
//   never touched by a restore.
// - Members other than the virtual operations are inline where the host
//   compiles them into its own code.
#pragma once

#include "OdeExtension/MCExport.h"
#include "OdeExtension/MCObject.h"

#include <ode/mass.h>
#include <ode/objects.h>

#include <cstdint>
#include <vector>

class CMCRigidBody;
class IMCRenderer;
class IMCWorld;
struct _SGeometryParameter;

// The record contact listeners read.
struct SMCRigidBodyContactInfo
{
	uint8_t groundDamping;
	float value1;
	float value2;
	float value3;
	uint32_t bounceCount;  // contact events with kept contacts after a step without
	float value4;
};

struct SMCRigidBodyState
{
	uint8_t captured;  // 0 until a SaveState wrote the record; restoring one does nothing
	uint8_t enabled;
	uint8_t autoDisable;
	int32_t autoDisableSteps;
	int32_t autoDisableSamples;
	dReal autoDisableLinear;
	dReal autoDisableAngular;
	dReal autoDisableTime;
	dMass mass;
	dVector3 position;
	dQuaternion quaternion;
	dVector3 linearVelocity;
	dVector3 angularVelocity;
	dVector3 force;
	dVector3 torque;
	int32_t finiteRotationMode;
	dVector3 finiteRotationAxis;
	uint8_t active;
	int32_t contactCount;
};

// One override per kind.
enum EMCOverrideKind : int32_t
{
	MCOVERRIDE_ANGULAR_VELOCITY = 0,
	MCOVERRIDE_LINEAR_VELOCITY = 1,
	MCOVERRIDE_POSITION = 2,
	MCOVERRIDE_ORIENTATION = 3,  // w first
	MCOVERRIDE_SCALE_ANGULAR = 4,
	MCOVERRIDE_SCALE_LINEAR = 5,
	MCOVERRIDE_KINDS = 6,
};

struct SMCRigidBodyOverride
{
	float value[4];
	float second[4];  // stored, not applied
	uint8_t active;
	uint8_t repeat;   // stays active after it was applied
	int32_t kind;
	CMCRigidBody* owner;
};

// A position and an orientation (w first); the fourth position float is not
// read.
struct SMCPose
{
	float position[4];
	float quaternion[4];
};

class CMCRigidBodyTimer
{
public:
	// Resets the value.
	void SetLimit(float limit)
	{
		m_fLimit = limit;
		m_fValue = 0;
	}
	float GetLimit() const { return m_fLimit; }
	float GetValue() const { return m_fValue; }
	// Counts only while the limit is not negative.
	void Advance(float dt)
	{
		if (m_fLimit >= 0)
			m_fValue += dt;
	}
	bool IsElapsed() const { return m_fLimit >= 0 && m_fValue >= m_fLimit; }

private:
	float m_fValue = 0;
	float m_fLimit = -1.0f;
};

// Recent positions of a rigid body.
class CMCPositionTrail
{
public:
	static constexpr int kDefaultMaxPoints = 128;

	virtual void Clear();
	// Drops points from the front down to n.
	virtual void SetMaxPoints(int n);
	virtual int GetMaxPoints() { return m_MaxPoints; }
	virtual void AddPoint(const float* p);
	// A repeat of the last point is skipped while skip-repeats is on.
	virtual void AddPoint(float x, float y, float z);
	virtual void AddSegment(const float* a, const float* b);
	// A copy of point i in one shared buffer, overwritten by the next call;
	// null outside the trail.
	virtual const float* GetPoint(int i);
	virtual ~CMCPositionTrail() = default;

	int Count() const { return static_cast<int>(m_Points.size()); }
	void SetSkipRepeats(bool on) { m_bSkipRepeats = on; }

private:
	struct SPoint
	{
		float x, y, z;
	};
	void Trim();

	std::vector<SPoint> m_Points;
	int m_MaxPoints = kDefaultMaxPoints;
	bool m_bSkipRepeats = true;
};

class IMCContactObjectListener
{
public:
	virtual void OnContact(CMCRigidBody* rigidBody, int previousCount, int count, dContact* contacts) = 0;

protected:
	~IMCContactObjectListener() = default;
};

// Called at the end of every active step.
class IMCRigidBodyStepListener
{
public:
	virtual void OnStep(CMCRigidBody* rigidBody, float dt) = 0;

protected:
	~IMCRigidBodyStepListener() = default;
};

class IMCContactObject
{
public:
	virtual SMCRigidBodyContactInfo* GetContactInfo() = 0;
	// kept: contacts the back-face rules kept (accepted or not); count: all
	// that were generated for the pair, from contacts on.
	virtual void AddContacts(int kept, int count, dContact* contacts) = 0;
	virtual CMCRigidBodyTimer* GetTimer() = 0;
	virtual int GetContactCount() = 0;
	virtual int GetPreviousContactCount() = 0;
	virtual bool HasContact() = 0;
	virtual bool IsActive() = 0;
	virtual int SweepTest(IMCWorld* world, float dt, dContact* contacts, int maxContacts, float* timeToImpact) = 0;
	virtual void SetStartPose(const SMCPose* pose) = 0;
	virtual void SetStartPose(const float* position, const float* quaternion) = 0;
	virtual void StoreStartPose() = 0;
	virtual IMCContactObjectListener* GetContactListener() = 0;
	virtual void SetContactListener(IMCContactObjectListener* listener) = 0;
	virtual ~IMCContactObject() = default;
	virtual void SaveState(SMCRigidBodyState* state) = 0;
	virtual void SaveCheckpoint() = 0;
	virtual void RestoreState(const SMCRigidBodyState* state) = 0;
	virtual void RestoreCheckpoint() = 0;
	virtual void SaveSleepState() = 0;
	virtual void RestoreSleepState() = 0;
	// Null for a kind outside 0..5.
	virtual SMCRigidBodyOverride* SetOverride(int kind, const float* value, const float* second) = 0;
	virtual void Report() = 0;
};

class MC_API CMCRigidBody : public IMCContactObject, public IMCUnknown
{
public:
	static constexpr uint32_t kRenderColour = 0xFF0000FFu;

	// Takes body (may be null) as its ODE body; destroys it when it goes.
	explicit CMCRigidBody(dBodyID body = nullptr);
	CMCRigidBody(const CMCRigidBody&) = delete;
	CMCRigidBody& operator=(const CMCRigidBody&) = delete;
	~CMCRigidBody() override;

	// IMCContactObject
	SMCRigidBodyContactInfo* GetContactInfo() override { return &m_ContactInfo; }
	void AddContacts(int kept, int count, dContact* contacts) override;
	CMCRigidBodyTimer* GetTimer() override { return &m_Timer; }
	int GetContactCount() override { return m_Checkpoint.contactCount; }
	int GetPreviousContactCount() override { return m_PreviousStep.contactCount; }
	bool HasContact() override { return m_Checkpoint.contactCount > 0; }
	bool IsActive() override { return m_bActive; }
	int SweepTest(IMCWorld* world, float dt, dContact* contacts, int maxContacts, float* timeToImpact) override;
	void SetStartPose(const SMCPose* pose) override;
	void SetStartPose(const float* position, const float* quaternion) override;
	void StoreStartPose() override;
	IMCContactObjectListener* GetContactListener() override { return m_pContactListener; }
	void SetContactListener(IMCContactObjectListener* listener) override { m_pContactListener = listener; }
	void SaveState(SMCRigidBodyState* state) override;
	void SaveCheckpoint() override { SaveState(&m_Checkpoint); }
	void RestoreState(const SMCRigidBodyState* state) override;
	void RestoreCheckpoint() override { RestoreState(&m_Checkpoint); }
	void SaveSleepState() override { SaveState(&m_SleepState); }
	void RestoreSleepState() override { RestoreState(&m_SleepState); }
	SMCRigidBodyOverride* SetOverride(int kind, const float* value, const float* second) override;
	void Report() override;

	// IMCUnknown: ids 2 and 7 give the rigid body; GetObject is null.
	CMCObject* GetObject() override { return nullptr; }
	void Delete() override { delete this; }
	void* QueryInterface(int id) override;

	// The step: called by the owning body once per sub-step.
	void Update(float dt);
	// The not-a-number guard.
	void SaveLastPosition();
	// Start pose, guard check, force, torque and velocities 0.
	void ResetToStartPose();
	// Geometry, size and sweep threshold from a geometry's description.
	void SetGeometry(const _SGeometryParameter* description);
	CMCPositionTrail* GetTrail();
	void Render(IMCRenderer* renderer);
	// False when the flag already is as asked. Off saves the sleep state, on
	// restores it; the flag goes into the geometry's description record too.
	// Exported: the engine switches its rigid bodies through it.
	MC_API bool Activate(bool on);
	// Layout 0: the transposed rotation with the position in elements 12-14;
	// layout 1: the rotation with the position in elements 3, 7, 11; another
	// layout writes nothing. Exported for the engine.
	MC_API void GetTransform(float m[16], int layout);
	void SetTransform(const float m[16], int layout);

	dBodyID GetBody() const { return m_Body; }
	// Takes body as its ODE body; a guard check before the first step
	// restores its position then.
	void SetBody(dBodyID body);
	void SetPosition(float x, float y, float z) { dBodySetPosition(m_Body, x, y, z); }
	void SetRotation(const dMatrix3 r) { dBodySetRotation(m_Body, r); }
	// w first.
	void SetQuaternion(const float q[4])
	{
		const dQuaternion d = {q[0], q[1], q[2], q[3]};
		dBodySetQuaternion(m_Body, d);
	}
	void GetQuaternion(float q[4]) const
	{
		const dReal* d = dBodyGetQuaternion(m_Body);
		for (int i = 0; i < 4; ++i)
			q[i] = static_cast<float>(d[i]);
	}
	void SetMass(const dMass* mass) { dBodySetMass(m_Body, mass); }
	void SetLinearVelocity(float x, float y, float z) { dBodySetLinearVel(m_Body, x, y, z); }
	void SetAngularVelocity(float x, float y, float z) { dBodySetAngularVel(m_Body, x, y, z); }
	const dReal* GetPosition() const { return dBodyGetPosition(m_Body); }
	void Enable() { dBodyEnable(m_Body); }
	void Disable() { dBodyDisable(m_Body); }
	void SetGroundDampingAllowed(bool on) { m_bGroundDampingAllowed = on; }
	void SetReportEachStep(bool on) { m_bReportEachStep = on; }
	void SetSweepEnabled(bool on) { m_bSweepEnabled = on; }
	void SetStepListener(IMCRigidBodyStepListener* listener) { m_pStepListener = listener; }
	dGeomID& Geometry() { return m_Geometry; }
	float GetGeometrySize() const { return m_fGeometrySize; }
	float GetSweepThreshold() const { return m_fSweepThreshold; }
	int GetOverrideWrites() const { return m_OverrideWrites; }
	const float* GetStartPosition() const { return m_StartPosition; }
	const float* GetStartOrientation() const { return m_StartOrientation; }
	const float* GetLastValidPosition() const { return m_LastValidPosition; }
	void SetBuildOffset(const float* offset);
	const float* GetBuildOffset() const { return m_BuildOffset; }
	void SetMemberOffset(const float* offset);
	const float* GetMemberOffset() const { return m_MemberOffset; }
	void SetRestOrientation(const float* q);
	const float* GetRestOrientation() const { return m_RestOrientation; }

	// Quaternion orders: MotionCore and ODE keep w first, the engine's last.
	static void ToEngineQuaternion(const float wFirst[4], float out[4])
	{
		out[0] = wFirst[1], out[1] = wFirst[2], out[2] = wFirst[3], out[3] = wFirst[0];
	}
	static void FromEngineQuaternion(const float wLast[4], float out[4])
	{
		out[0] = wLast[3], out[1] = wLast[0], out[2] = wLast[1], out[3] = wLast[2];
	}

private:
	void ApplyOverrides();
	void ApplyGroundDamping(float dt);
	void SetDescriptionActive(bool on);

	dBodyID m_Body;
	CMCRigidBodyTimer m_Timer;
	SMCRigidBodyContactInfo m_ContactInfo = {0, 0, 0, 0.9f, 0, 10};
	bool m_bGroundDampingAllowed = false;
	bool m_bReportEachStep = false;
	bool m_bSweepEnabled = false;
	IMCContactObjectListener* m_pContactListener = nullptr;
	float m_StartPosition[3] = {};
	float m_StartOrientation[4] = {1, 0, 0, 0};
	float m_BuildOffset[3] = {};
	float m_MemberOffset[3] = {};
	float m_LastValidPosition[3] = {};
	float m_SampledPosition[3];
	float m_RestOrientation[4] = {1, 0, 0, 0};
	bool m_bActive = true;
	SMCRigidBodyState m_Checkpoint = {};
	SMCRigidBodyState m_SleepState = {};
	SMCRigidBodyState m_PreviousStep = {};
	int m_OverrideWrites = 0;
	SMCRigidBodyOverride m_Overrides[MCOVERRIDE_KINDS];
	dGeomID m_Geometry = nullptr;
	float m_fGeometrySize = 0;
	float m_fSweepThreshold = 0;
	CMCPositionTrail* m_pTrail = nullptr;
	IMCRigidBodyStepListener* m_pStepListener = nullptr;
};
