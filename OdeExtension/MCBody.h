// Bodies: every simulated thing the host manages as a unit (an item, a piece
// of debris, a vehicle, an aircraft) is a body of a class made by class number
// in a world. A body owns a list of rigid bodies (the first is the root) and a
// list of joint wrappers, collects the contacts of its rigid bodies during a
// sub-step and keeps identity, enable flag, mass totals, bounding sphere, a
// look-ahead prediction, a motion state that follows timed samples, ray
// probes and debug drawing.
//
// - The world creates, steps and deletes its bodies; the host reaches them
//   through IMCBody only. Deleting a body deletes its joints, then its rigid
//   bodies; the geometries stay in the world's list, let go of the body.
// - Ids come from one process-wide counter and never repeat in a process.
// - A look-ahead steps the body's whole world ahead and puts every body of
//   the world back where it was; only the predicted state stays.
// - Class 9 is the generic body (the body base itself); class 10, the simple
//   body (IMCSimpleBody), owns free rigid bodies made from geometry
//   descriptions; class 23 (IMCComposite23) builds a compound of spheres and a
//   box from three dimensions. Descriptions and dimensions with sizes, radii
//   or masses that are not positive numbers are reported and build no mass or
//   geometry.
// - The ray probes and FindFreePositions share static contact buffers: the
//   results stay valid until the next call (main thread only).
#pragma once

#include "OdeExtension/MCObject.h"
#include "OdeExtension/MCWorld.h"

#include <ode/contact.h>
#include <ode/objects.h>

#include <cstdint>

class CMCBodyMotionState;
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

// A ray hit of RayCollectContacts: the contact lives in a shared buffer that
// the next ray probe overwrites.
struct SMCRayHit
{
	uintptr_t word;  // 0
	dContactGeom* contact;
};

// The XML events every body receives as its fourth base; the base traces
// them to standard output, character data excepted.
class IMCXMLEventSink
{
public:
	virtual void OnStartTag(const char* name, uintptr_t a, uintptr_t b) = 0;
	virtual void OnEndTag(const char* name) = 0;
	virtual void OnCharacterData(uintptr_t a, uintptr_t b) = 0;
	virtual void OnStartDocument(const char* name, uintptr_t a, uintptr_t b) = 0;
	virtual void OnEndDocument() = 0;

protected:
	~IMCXMLEventSink() = default;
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
	// 0 predicts by look-ahead, 1 follows the motion state.
	virtual void SetUpdateMode(int mode) = 0;
	virtual int GetUpdateMode() = 0;
	// Returns the previous value; 1 while a look-ahead runs.
	virtual int SetPredicting(int on) = 0;
	virtual int IsPredicting() = 0;
	// The look-ahead runs only while enabled.
	virtual void SetEnabled(bool on) = 0;
	virtual bool IsEnabled() = 0;
	virtual IMCWorld* GetWorld() = 0;
	virtual void* GetClassData(int* count) = 0;
	virtual void PreStep(float dt) = 0;
	// One world sub-step: controls, listener, rigid bodies, then the contact
	// table is emptied.
	virtual void Step(float dt) = 0;
	virtual void PostStep(float dt) = 0;
	// After the world's steps: contact totals, then the look-ahead or the
	// motion state.
	virtual void Update(float dt) = 0;
	// Up to maxResults free points (4 floats each into out) on the circle of
	// radius around centre, found with rays; 0 without rigid bodies or probe
	// ray.
	virtual unsigned FindFreePositions(const float* centre, float radius, float* out, unsigned maxResults,
	                                   bool debug) = 0;
	// A rigid body with a mass of 0.8 to 1.2 times the description's, as a
	// sphere (kind 8) or a box; sizes or a mass that are not positive are
	// reported and set no mass. Null without world.
	virtual CMCRigidBody* CreateRigidBodyFromDescription(const float* position, const float* quaternion,
	                                                     const _SGeometryParameter* description) = 0;
	// A box (kind 4) or sphere (kind 8) in the world's space, attached to
	// nothing; null for other kinds.
	virtual IMCGeometry* CreateGeometryFromDescription(const float* position, uintptr_t ignored,
	                                                   const _SGeometryParameter* description) = 0;
	// A new rigid body with a new ODE body in the world; null without world.
	virtual dBodyID AddRigidBody(CMCRigidBody** out) = 0;
	// New joints in the world's ODE world and group, kept in the joint list;
	// null without world.
	virtual dJointID CreateHinge2Joint(dBodyID body1, dBodyID body2, dJointGroupID group) = 0;
	virtual dJointID CreateFixedJoint(dBodyID body1, dBodyID body2, dJointGroupID group) = 0;
	// anchor may be null.
	virtual dJointID CreateBallJoint(dBodyID body1, dBodyID body2, dJointGroupID group, const float* anchor) = 0;
	virtual dJointID CreateUniversalJoint(dBodyID body1, dBodyID body2, dJointGroupID group,
	                                      const float* anchor) = 0;
	// An empty joint wrapper in the joint list.
	virtual IMCJoint* AddJoint() = 0;
	// Anchor at body, axis 1 up, axis 2 along x. The hinge-2 helpers do
	// nothing for a joint that is not a hinge-2.
	virtual void SetupHinge2Joint(dJointID joint, dBodyID body) = 0;
	virtual void SetHinge2Suspension(dJointID joint, float erp, float cfm) = 0;
	virtual void SetHinge2Stops(dJointID joint, float lo, float hi) = 0;
	virtual int GetRigidBodyCount() = 0;
	// Null outside the list.
	virtual dBodyID GetRigidBodyODEBody(int i) = 0;
	virtual CMCRigidBody* GetRigidBody(int i) = 0;
	virtual CMCRigidBody* FindRigidBody(dBodyID body) = 0;
	virtual CMCRigidBody* CreateRigidBody(_SGeometryParameter& description, const base::SVector3D& position,
	                                      const dSurfaceParameters* surface) = 0;
	// False for null or a rigid body of another body.
	virtual bool DeleteRigidBody(CMCRigidBody* rigidBody) = 0;
	// Moves the whole body: the root takes the pose, the others keep their
	// place in its frame (and turn with it when rotateMembers). Quaternions
	// are w first.
	virtual void SetTransform(const float* quaternion, const float* position, bool rotateMembers) = 0;
	// The matrix in layout 0 (CMCRigidBody::GetTransform).
	virtual void SetTransformMatrix(const float* matrix, bool rotateMembers, int ignored) = 0;
	// Every rigid body moves by the root's displacement.
	virtual void SetPosition(const float* position) = 0;
	virtual int GetStepContactSum() = 0;
	virtual int GetStepContactBodies() = 0;
	virtual float GetMass() = 0;
	// Infinite without mass.
	virtual float GetInverseMass() = 0;
	// Totals, rest orientations and the centre of mass in the root's frame.
	virtual void UpdateMass() = 0;
	virtual void ClearForces() = 0;
	virtual void ClearTorques() = 0;
	virtual void ClearLinearVelocities() = 0;
	virtual void ClearAngularVelocities() = 0;
	// True when a rigid body changed.
	virtual bool SetActive(bool on) = 0;
	virtual bool IsActive() = 0;
	virtual SMCBodyState* GetPathRecord(int i) = 0;
	// The state a look-ahead predicted.
	virtual SMCBodyState* GetCurrentState() = 0;
	// Update mode 1: the body moves along its motion state.
	virtual void ApplyMotionState(float dt) = 0;
	// A new sample for the motion state, from the root's current state.
	virtual void RecordMotionState(const SMCBodyState* sample) = 0;
	virtual CMCBodyMotionState* GetMotionState() = 0;
	virtual void SetLinearVelocity(float x, float y, float z) = 0;
	// Seconds simulated by one look-ahead and how often it runs (period <= 0:
	// every time seconds).
	virtual void SetLookAhead(float time, float period) = 0;
	virtual float GetLookAheadTime() = 0;
	// The ODE body's state, stamped with the world's time in milliseconds.
	virtual void ReadBodyState(dBodyID body, SMCBodyState* state) = 0;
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
	// angles = (pitch, yaw, roll), each in [0, 2 pi).
	virtual bool GetEulerFromAxes(const float* right, const float* up, const float* forward, float* angles) = 0;
	// w first.
	virtual bool GetEulerFromQuaternion(const float* quaternion, float* angles) = 0;
	// False for a null body.
	virtual bool GetEulerFromBody(dBodyID body, float* angles) = 0;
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

// Id 23 of the class-23 body: a compound of three spheres and a box on its
// first rigid body, built from three dimensions.
class IMCComposite23
{
public:
	// Makes the two rigid bodies and the compound once; dimensions that are
	// not positive numbers are reported and build nothing.
	virtual IMCBody* Build() = 0;
	// Index 0 or 1; others are ignored.
	virtual void SetEnd(int index, uint32_t first, float second, uint32_t third) = 0;
	virtual void SetDimensions(float width, float height, float depth) = 0;
	virtual void Move(float x, float y, float z) = 0;
	// 0 to 5; others are ignored.
	virtual void SetMode(int mode) = 0;

protected:
	~IMCComposite23() = default;
};

// The objects around an ODE geometry, for collision handling; the ghost flag
// is the caller's.
void MCGetGeometryInfo(dGeomID geometry, SMCGeometryInfo* info);
