// Bodies: every simulated thing the host manages as a unit (an item, a piece
// of debris, a vehicle, an aircraft) is a body of a class made by class number
// in a world. A body owns a list of rigid bodies (the first is the root) and a
// list of joint wrappers, collects the contacts of its rigid bodies during a
// sub-step and keeps identity, enable flag, mass totals and bounding sphere.
//
// - The world creates, steps and deletes its bodies; the host reaches them
//   through IMCBody only. Deleting a body deletes its joints, then its rigid
//   bodies; the geometries stay in the world's list, let go of the body.
// - Ids come from one process-wide counter and never repeat in a process.
// - Class 10, the simple body (IMCSimpleBody), owns free rigid bodies made
//   from geometry descriptions; descriptions with sizes, radii or masses that
//   are not positive numbers are reported and make a rigid body without mass
//   or geometry.
#pragma once

#include "OdeExtension/MCObject.h"
#include "OdeExtension/MCWorld.h"

#include <ode/contact.h>
#include <ode/objects.h>

#include <cstdint>

class CMCJoint;
class CMCRigidBody;
class IMCBody;
class IMCJoint;
struct _SGeometryParameter;

namespace base {
struct SVector3D;
}

// One contact in a body's contact table.
struct SMCBodyContact
{
	dContactGeom contact;
	uint32_t word1;  // for a triangle contact the provider's two words
	uint32_t word2;
	uint32_t flags;  // 1 for a triangle contact
	uint32_t last;
};

// Vectors are x, y, z with a fourth float that is not used.
struct SMCBodyState
{
	float position[4];
	float direction[4];    // of motion
	float orientation[4];  // w first
	float distance;
	float angularVelocity[4];
	float linearVelocity[4];
	uint32_t timeMs;
};

class IMCBodyListener
{
public:
	virtual void OnPreStep(IMCBody* body, float dt) = 0;
	virtual void OnStep(IMCBody* body, float dt) = 0;
	virtual void OnPostStep(IMCBody* body, float dt) = 0;
	virtual void OnUpdate(IMCBody* body, float dt) = 0;

protected:
	~IMCBodyListener() = default;
};

class IMCBodyContactListener
{
public:
	virtual void OnContact(SMCBodyContact* record) = 0;

protected:
	~IMCBodyContactListener() = default;
};

class IMCProbeFilter
{
public:
	// May move point; false refuses it.
	virtual bool AcceptPoint(const float* centre, float* point) = 0;

protected:
	~IMCProbeFilter() = default;
};

// Id 9 of every body.
class IMCBody
{
public:
	static constexpr int kContactTable = 256;

	virtual CMCObject* GetObject() = 0;
	virtual void Delete() = 0;
	// 9 IMCBody, 4 IMCReset, 0 the object; the classes add their own.
	virtual void* QueryInterface(int id) = 0;
	virtual void SetProbeFilter(IMCProbeFilter* filter) = 0;
	// Null outside the table.
	virtual SMCBodyContact* GetContact(int i) = 0;
	virtual int GetContactCount() = 0;
	virtual void SetContactCount(int n) = 0;
	// Dropped silently when the table is full.
	virtual void AddContact(const SMCBodyContact* record) = 0;
	virtual void SetContactListener(IMCBodyContactListener* listener) = 0;
	virtual IMCBodyContactListener* GetContactListener() = 0;
	virtual uint32_t GetBodyId() = 0;
	virtual void AttachGeometry(CMCRigidBody* rigidBody, IMCGeometry* geometry) = 0;
	// Links are mutual.
	virtual void LinkBody(IMCBody* other) = 0;
	virtual bool IsLinkedBody(IMCBody* other) = 0;
	virtual void Render() = 0;
	virtual void* GetExtension() = 0;
	virtual void SetClientWord(uintptr_t word) = 0;
	virtual void UpdateExtension(float dt) = 0;
	virtual void SetUpdateMode(int mode) = 0;
	virtual int GetUpdateMode() = 0;
	// Returns the previous value.
	virtual int SetPredicting(int on) = 0;
	virtual int IsPredicting() = 0;
	virtual void SetEnabled(bool on) = 0;
	virtual bool IsEnabled() = 0;
	virtual IMCWorld* GetWorld() = 0;
	virtual void* GetClassData(int* count) = 0;
	virtual void PreStep(float dt) = 0;
	// One world sub-step.
	virtual void Step(float dt) = 0;
	virtual void PostStep(float dt) = 0;
	// After the world's steps.
	virtual void Update(float dt) = 0;
	// A new rigid body with a new ODE body in the world; null without world.
	virtual dBodyID AddRigidBody(CMCRigidBody** out) = 0;
	// An empty joint wrapper in the joint list.
	virtual IMCJoint* AddJoint() = 0;
	virtual int GetRigidBodyCount() = 0;
	// Null outside the list.
	virtual dBodyID GetRigidBodyODEBody(int i) = 0;
	virtual CMCRigidBody* GetRigidBody(int i) = 0;
	virtual CMCRigidBody* FindRigidBody(dBodyID body) = 0;
	virtual CMCRigidBody* CreateRigidBody(_SGeometryParameter& description, const base::SVector3D& position,
	                                      const dSurfaceParameters* surface) = 0;
	// False for null or a rigid body of another body.
	virtual bool DeleteRigidBody(CMCRigidBody* rigidBody) = 0;
	virtual int GetStepContactSum() = 0;
	virtual int GetStepContactBodies() = 0;
	virtual float GetMass() = 0;
	virtual float GetInverseMass() = 0;
	virtual void ClearForces() = 0;
	virtual void ClearTorques() = 0;
	virtual void ClearLinearVelocities() = 0;
	virtual void ClearAngularVelocities() = 0;
	// True when a rigid body changed.
	virtual bool SetActive(bool on) = 0;
	virtual bool IsActive() = 0;
	virtual SMCBodyState* GetPathRecord(int i) = 0;
	virtual SMCBodyState* GetCurrentState() = 0;
	virtual void SetLinearVelocity(float x, float y, float z) = 0;
	virtual float GetLookAheadTime() = 0;
	virtual void OnLookAhead() = 0;
	virtual void SaveCheckpoint() = 0;
	virtual void RestoreCheckpoint() = 0;
	virtual void SaveSleepStates() = 0;
	virtual void RestoreSleepStates() = 0;
	// Lowers *time (when above 0) to the earliest impact of a sweeping body.
	virtual void GetEarliestImpactTime(float dt, float* time) = 0;
	virtual void SetSweepTestEnabled(bool on) = 0;
	virtual void UpdateBoundingSphere(float dt) = 0;
	// Radius -1: empty.
	virtual SMCSphere* GetBoundingSphere() = 0;
	virtual void SetFlagDefaultOn(bool on) = 0;
	// While on, the body's own rigid bodies collide with each other.
	virtual bool GetFlagDefaultOn() = 0;
	virtual dBodyID GetMainODEBody() = 0;
	virtual void SetPathRecordCount(int n) = 0;
	virtual int GetPathRecordCount() = 0;
	virtual CMCRigidBody* const* RigidBodiesBegin() = 0;
	virtual CMCRigidBody* const* RigidBodiesEnd() = 0;
	virtual CMCJoint* const* JointsBegin() = 0;
	virtual CMCJoint* const* JointsEnd() = 0;
	virtual const float* GetLocalCentreOfMass() = 0;
	virtual void SetBodyListener(IMCBodyListener* listener) = 0;

protected:
	~IMCBody() = default;
};

// Id 10 of the class-10 body.
class IMCSimpleBody
{
public:
	virtual IMCBody* GetBody() = 0;

protected:
	~IMCSimpleBody() = default;
};

// The objects around an ODE geometry, for collision handling; the ghost flag
// is the caller's.
void MCGetGeometryInfo(dGeomID geometry, SMCGeometryInfo* info);
