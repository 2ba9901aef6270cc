// The body base every body class derives from, and the class-10 simple body.
#pragma once

#include "OdeExtension/MCBody.h"
#include "OdeExtension/MCJoint.h"
#include "OdeExtension/MCMotionState.h"
#include "OdeExtension/MCPeriodicTimer.h"
#include "OdeExtension/MCRigidBody.h"
#include "OdeExtension/TMCPointerArray.h"

#include <array>
#include <vector>

class IMCRenderer;

// The records RayCollectContacts fills.
using TMCRayHitList = TMCPointerArray<SMCRayHit>;

class CMCBody : public CMCObject, public IMCBody, public IMCReset, public IMCXMLEventSink
{
public:
	static constexpr int kClassNumber = 9;
	static constexpr int kPathRecords = 10;
	static constexpr int kProbeCirclePoints = 12;
	static constexpr int kProbeContacts = 16;
	static constexpr int kProbeObstacleContacts = 12;
	// How far past an obstacle a free position may be moved.
	static constexpr float kProbeStepPast = 0.25f;
	static constexpr int kRayCountContacts = 12;
	static constexpr int kRayCollectContacts = 64;
	static constexpr uint32_t kProbeColour = 0xFFFF0000u;
	static constexpr uint32_t kRayContactColour = 0xFF00FFFFu;
	// Rigid bodies this fast (units per second) leave the bounding sphere.
	static constexpr float kMaxBoundedSpeed = 500.0f;
	// Rigid bodies this large are not extrapolated in the bounding sphere.
	static constexpr float kLargeGeometry = 20.0f;
	static constexpr int kSweepContacts = 128;

	explicit CMCBody(IMCWorld* world);

	// Object operations.
	virtual bool TestOption(int) { return false; }
	// The ODE position of rigid body index, or null.
	virtual const dReal* GetRigidBodyPosition(int index);
	// The probe ray against the world's ghosted geometries, then its mesh
	// buffers: the contacts with the first one hit become records of list.
	// Returns the list's count; 0 for a null list or without probe ray.
	virtual int RayCollectContacts(const float* start, const float* direction, float length, TMCRayHitList* list);
	// Contacts of the probe ray with the world's mesh buffers (at most 12).
	virtual int RayCountContacts(const float* start, const float* direction, float length);
	// Deletes the records of list and empties it.
	virtual void FreeRayHits(TMCRayHitList* list);

	// IMCBody
	CMCObject* GetObject() override { return this; }
	void Delete() override;
	void* QueryInterface(int id) override;
	void SetProbeFilter(IMCProbeFilter* filter) override { m_pProbeFilter = filter; }
	SMCBodyContact* GetContact(int i) override;
	int GetContactCount() override { return static_cast<int>(m_ContactCount); }
	void SetContactCount(int n) override;
	void AddContact(const SMCBodyContact* record) override;
	void SetContactListener(IMCBodyContactListener* listener) override { m_pContactListener = listener; }
	IMCBodyContactListener* GetContactListener() override { return m_pContactListener; }
	uint32_t GetBodyId() override { return m_BodyId; }
	void AttachGeometry(CMCRigidBody* rigidBody, IMCGeometry* geometry) override;
	void LinkBody(IMCBody* other) override;
	bool IsLinkedBody(IMCBody* other) override;
	void Render() override;
	void* GetExtension() override { return nullptr; }
	void SetClientWord(uintptr_t word) override { m_ClientWord = word; }
	void UpdateExtension(float) override {}
	void SetUpdateMode(int mode) override { m_UpdateMode = mode; }
	int GetUpdateMode() override { return m_UpdateMode; }
	int SetPredicting(int on) override;
	int IsPredicting() override { return m_Predicting; }
	void SetEnabled(bool on) override { m_bEnabled = on; }
	bool IsEnabled() override { return m_bEnabled; }
	IMCWorld* GetWorld() override { return m_pWorld; }
	void* GetClassData(int* count) override;
	void PreStep(float dt) override;
	void Step(float dt) override;
	void PostStep(float dt) override;
	void Update(float dt) override;
	unsigned FindFreePositions(const float* centre, float radius, float* out, unsigned maxResults,
	                           bool debug) override;
	CMCRigidBody* CreateRigidBodyFromDescription(const float* position, const float* quaternion,
	                                             const _SGeometryParameter* description) override;
	IMCGeometry* CreateGeometryFromDescription(const float* position, uintptr_t ignored,
	                                           const _SGeometryParameter* description) override;
	dBodyID AddRigidBody(CMCRigidBody** out) override;
	dJointID CreateHinge2Joint(dBodyID body1, dBodyID body2, dJointGroupID group) override;
	dJointID CreateFixedJoint(dBodyID body1, dBodyID body2, dJointGroupID group) override;
	dJointID CreateBallJoint(dBodyID body1, dBodyID body2, dJointGroupID group, const float* anchor) override;
	dJointID CreateUniversalJoint(dBodyID body1, dBodyID body2, dJointGroupID group, const float* anchor) override;
	IMCJoint* AddJoint() override;
	void SetupHinge2Joint(dJointID joint, dBodyID body) override;
	void SetHinge2Suspension(dJointID joint, float erp, float cfm) override;
	void SetHinge2Stops(dJointID joint, float lo, float hi) override;
	int GetRigidBodyCount() override { return m_RigidBodies.Count(); }
	dBodyID GetRigidBodyODEBody(int i) override;
	CMCRigidBody* GetRigidBody(int i) override;
	CMCRigidBody* FindRigidBody(dBodyID body) override;
	CMCRigidBody* CreateRigidBody(_SGeometryParameter& description, const base::SVector3D& position,
	                              const dSurfaceParameters* surface) override;
	bool DeleteRigidBody(CMCRigidBody* rigidBody) override;
	void SetTransform(const float* quaternion, const float* position, bool rotateMembers) override;
	void SetTransformMatrix(const float* matrix, bool rotateMembers, int ignored) override;
	void SetPosition(const float* position) override;
	int GetStepContactSum() override { return m_StepContactSum; }
	int GetStepContactBodies() override { return m_StepContactBodies; }
	float GetMass() override { return m_fTotalMass; }
	float GetInverseMass() override { return m_fInverseMass; }
	void UpdateMass() override;
	void ClearForces() override;
	void ClearTorques() override;
	void ClearLinearVelocities() override;
	void ClearAngularVelocities() override;
	bool SetActive(bool on) override;
	bool IsActive() override;
	SMCBodyState* GetPathRecord(int i) override;
	SMCBodyState* GetCurrentState() override { return &m_CurrentState; }
	void ApplyMotionState(float dt) override;
	void RecordMotionState(const SMCBodyState* sample) override;
	CMCBodyMotionState* GetMotionState() override { return &m_MotionState; }
	void SetLinearVelocity(float x, float y, float z) override;
	void SetLookAhead(float time, float period) override;
	float GetLookAheadTime() override { return m_fLookAheadTime; }
	void ReadBodyState(dBodyID body, SMCBodyState* state) override;
	void OnLookAhead() override {}
	void SaveCheckpoint() override;
	void RestoreCheckpoint() override;
	void SaveSleepStates() override;
	void RestoreSleepStates() override;
	void GetEarliestImpactTime(float dt, float* time) override;
	void SetSweepTestEnabled(bool on) override { m_bSweepTestEnabled = on; }
	void UpdateBoundingSphere(float dt) override;
	SMCSphere* GetBoundingSphere() override { return &m_BoundingSphere; }
	void SetFlagDefaultOn(bool on) override { m_bFlagDefaultOn = on; }
	bool GetFlagDefaultOn() override { return m_bFlagDefaultOn; }
	dBodyID GetMainODEBody() override { return nullptr; }
	void SetPathRecordCount(int n) override { m_PathRecordCount = n; }
	int GetPathRecordCount() override { return m_PathRecordCount; }
	CMCRigidBody* const* RigidBodiesBegin() override { return m_RigidBodies.Begin(); }
	CMCRigidBody* const* RigidBodiesEnd() override { return m_RigidBodies.End(); }
	CMCJoint* const* JointsBegin() override { return m_Joints.Begin(); }
	CMCJoint* const* JointsEnd() override { return m_Joints.End(); }
	const float* GetLocalCentreOfMass() override { return m_LocalCentreOfMass; }
	bool GetEulerFromAxes(const float* right, const float* up, const float* forward, float* angles) override;
	bool GetEulerFromQuaternion(const float* quaternion, float* angles) override;
	bool GetEulerFromBody(dBodyID body, float* angles) override;
	void SetBodyListener(IMCBodyListener* listener) override { m_pBodyListener = listener; }

	// IMCReset: every rigid body with an ODE body back to its start pose.
	void Reset() override;

	// IMCXMLEventSink: traces to standard output.
	void OnStartTag(const char* name, uintptr_t a, uintptr_t b) override;
	void OnEndTag(const char* name) override;
	void OnCharacterData(uintptr_t, uintptr_t) override {}
	void OnStartDocument(const char* name, uintptr_t a, uintptr_t b) override;
	void OnEndDocument() override;

	uintptr_t GetClientWord() const { return m_ClientWord; }
	const CMCPeriodicTimer& GetPredictionTimer() const { return m_PredictionTimer; }
	float GetPathStep() const { return m_fPathStep; }

	// The creator of class 9, the generic body.
	static IMCBody* Create(IMCWorld* world);

protected:
	// Joints, then rigid bodies (whose geometries let go of them).
	~CMCBody() override;

	// Deletes the joints and the rigid bodies, once.
	void DeleteParts();
	// Lets the world's geometries of rigidBody forget it and this body.
	void ReleaseGeometries(CMCRigidBody* rigidBody);
	// Calls visit(rigid body, ODE body) for the rigid bodies with an ODE body.
	template <class TVisit>
	void ForEachODEBody(TVisit&& visit);
	// Binds g to rigidBody of this body: the surface when given, owner, body,
	// and the ODE body unless g sits inside a transform.
	void AdoptGeometry(IMCGeometry* g, CMCRigidBody* rigidBody, const dSurfaceParameters* surface);
	// A transform of the world's list, in its space, holding inner (made
	// outside any space); null when either is missing (both go then).
	IMCGeometry* MakeTransformed(IMCGeometry* inner);
	// A new joint wrapper made by create in the world, kept in the joint list.
	dJointID CreateJoint(dJointID (CMCJoint::*create)(dWorldID, dBodyID, dBodyID, dJointGroupID), dBodyID body1,
	                     dBodyID body2, dJointGroupID group);
	// The universe's renderer (its user data), or null.
	IMCRenderer* GetUniverseRenderer();

private:
	void LookAhead(float dt);
	// Every other rigid body keeps its place in the root's frame while the
	// root takes its new pose through pose.
	template <class TPose>
	void MoveMembers(bool rotateMembers, TPose&& pose);
	// The probe ray set to start, direction and length; null without one or
	// for a bad ray.
	dGeomID SetProbeRay(const float* start, const float* direction, float length);
	// Draws the contacts while the universe asks for ray tests.
	void DrawRayContacts(const dContactGeom* contacts, int n);
	// Moves position to the first obstacle of the world's space on the ray
	// from centre along dir (only triangle meshes and ghosted geometries).
	void StopAtObstacle(const float* centre, const float* dir, float radius, float* position, IMCRenderer* renderer);

	IMCProbeFilter* m_pProbeFilter = nullptr;
	IMCBodyListener* m_pBodyListener = nullptr;
	bool m_bSweepTestEnabled = false;
	uintptr_t m_ClientWord = 0;
	SMCBodyContact m_Contacts[kContactTable];
	uint32_t m_ContactCount = 0;
	IMCBodyContactListener* m_pContactListener = nullptr;
	int m_StepContactSum = 0;
	int m_StepContactBodies = 0;
	float m_fTotalMass = 0;
	float m_fInverseMass = 0;
	SMCSphere m_BoundingSphere = {};
	TMCPointerArray<CMCRigidBody> m_RigidBodies{false};
	TMCPointerArray<CMCJoint> m_Joints{false};
	bool m_bEnabled = false;
	IMCWorld* m_pWorld;
	SMCBodyState m_CurrentState = {};
	float m_LocalCentreOfMass[4] = {};
	uint32_t m_BodyId;
	std::vector<uint32_t> m_LinkedBodyIds;
	int m_PathRecordCount = 0;
	bool m_bPathValid = false;
	bool m_bFlagDefaultOn = true;
	SMCBodyState m_Path[kPathRecords] = {};
	int m_UpdateMode = 0;
	int m_Predicting = 0;
	CMCPeriodicTimer m_PredictionTimer;
	float m_fLookAheadTime = 0;
	float m_fPathStep = 0;
	CMCBodyMotionState m_MotionState;
	std::vector<std::array<float, 4>> m_ProbeCircle;
};

template <class TVisit>
void CMCBody::ForEachODEBody(TVisit&& visit)
{
	for (int i = 0; i < m_RigidBodies.Count(); ++i)
		if (const dBodyID body = m_RigidBodies[i]->GetBody())
			visit(m_RigidBodies[i], body);
}

class CMCSimpleBody : public CMCBody, public IMCSimpleBody
{
public:
	static constexpr int kClassNumber = 10;

	explicit CMCSimpleBody(IMCWorld* world) : CMCBody(world) {}

	void Delete() override;
	void* QueryInterface(int id) override;
	IMCBody* GetBody() override { return static_cast<IMCBody*>(this); }

	// The creator of class 10.
	static IMCBody* Create(IMCWorld* world);

protected:
	~CMCSimpleBody() override = default;
};
