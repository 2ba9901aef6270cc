// The body base every body class derives from, and the class-10 simple body.
#pragma once

#include "OdeExtension/MCBody.h"
#include "OdeExtension/MCJoint.h"
#include "OdeExtension/MCPeriodicTimer.h"
#include "OdeExtension/MCRigidBody.h"
#include "OdeExtension/TMCPointerArray.h"

#include <vector>

class CMCBody : public CMCObject, public IMCBody, public IMCReset
{
public:
	static constexpr int kPathRecords = 10;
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
	dBodyID AddRigidBody(CMCRigidBody** out) override;
	IMCJoint* AddJoint() override;
	int GetRigidBodyCount() override { return m_RigidBodies.Count(); }
	dBodyID GetRigidBodyODEBody(int i) override;
	CMCRigidBody* GetRigidBody(int i) override;
	CMCRigidBody* FindRigidBody(dBodyID body) override;
	CMCRigidBody* CreateRigidBody(_SGeometryParameter& description, const base::SVector3D& position,
	                              const dSurfaceParameters* surface) override;
	bool DeleteRigidBody(CMCRigidBody* rigidBody) override;
	int GetStepContactSum() override { return m_StepContactSum; }
	int GetStepContactBodies() override { return m_StepContactBodies; }
	float GetMass() override { return m_fTotalMass; }
	float GetInverseMass() override { return m_fInverseMass; }
	void ClearForces() override;
	void ClearTorques() override;
	void ClearLinearVelocities() override;
	void ClearAngularVelocities() override;
	bool SetActive(bool on) override;
	bool IsActive() override;
	SMCBodyState* GetPathRecord(int i) override;
	SMCBodyState* GetCurrentState() override { return &m_CurrentState; }
	void SetLinearVelocity(float x, float y, float z) override;
	float GetLookAheadTime() override { return m_fLookAheadTime; }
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
	void SetBodyListener(IMCBodyListener* listener) override { m_pBodyListener = listener; }

	// IMCReset: every rigid body with an ODE body back to its start pose.
	void Reset() override;

	uintptr_t GetClientWord() const { return m_ClientWord; }
	const CMCPeriodicTimer& GetPredictionTimer() const { return m_PredictionTimer; }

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

private:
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
};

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
