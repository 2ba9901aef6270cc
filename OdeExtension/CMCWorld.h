// A physics world (see MCWorld.h).
#pragma once

#include "OdeExtension/CMCGeometryList.h"
#include "OdeExtension/CMCMeshBufferList.h"
#include "OdeExtension/MCBody.h"
#include "OdeExtension/MCContactCache.h"
#include "OdeExtension/MCWorld.h"
#include "OdeExtension/TMCPointerArray.h"
#include "OdeExtension/trimesh/MCTriMesh.h"

class CMCWorld : public CMCObject, public IMCWorld, public IMCReset
{
public:
	// Constructions and destructions of worlds.
	static int32_t s_CreateCount;
	static int32_t s_DestroyCount;

	static constexpr uint32_t kGeometryColour = 0xFFFF00FFu;
	static constexpr uint32_t kGhostedColour = 0xFF9B00FFu;
	static constexpr uint32_t kContactColour = 0xFF00FFFFu;
	static constexpr float kDefaultSurfaceMu = 2500.0f;
	// Worlds this far apart (times the sum of their radii) do not collide.
	static constexpr float kCrossWorldReach = 1.2f;
	static constexpr int kCollideContacts = 256;
	static constexpr int kRayContacts = 32;
	// Where the probe ray waits between tests.
	static constexpr float kProbeParkHeight = -500.0f;

	explicit CMCWorld(IMCUniverse* universe);

	// Object operation after the base's four.
	virtual void SetHostByte(uint8_t value) { m_HostByte = value; }

	// IMCWorld
	CMCObject* GetObject() override { return this; }
	void Delete() override { delete this; }
	void* QueryInterface(int id) override;
	SMCCollisionContext* GetCollisionContext() override { return &m_Context; }
	void RenderGeometries() override;
	void DoSteps(int count, bool bodiesBefore, bool bodiesAfter) override;
	int Step(float dt, float* consumed) override;
	int StepContactsOnly(float dt, float* consumed) override;
	int ComputeStepCount(float dt, float* consumed) override;
	void PostStepBodies(float time) override;
	int PendingStepCount(float dt) override;
	int Collide(dGeomID g1, dGeomID g2) override;
	void ApplyCreateInfo(const _SWorldCreateInfo* info) override;
	void Setup(const float* gravity, float erp, float cfm) override;
	void RecountGeometryGhosts() override { m_Geometries.RecountGhosts(); }
	int GetGeometryCount() override { return m_Geometries.Count(); }
	IMCGeometry* GetGeometry(int index) override;
	IMCBody* GetBody(int index) override;
	int GetBodyCount() override { return m_Bodies.Count(); }
	void RenderGeometryGhosts() override { m_Geometries.RenderGhosts(); }
	void DrawContact(const dContactGeom* contact, bool secondStyle, uint32_t colour) override;
	void SetStepSize(float seconds) override;
	void SetFrequency(float hz) override;
	IMCBody* CreateBody(int classNumber) override;
	bool DestroyBody(IMCBody* body) override;
	dSpaceID GetSpace() override;
	dWorldID GetODEWorld() override { return m_World; }
	IMCGeometryList* GetGeometryList() override { return &m_Geometries; }
	void SetGravity(float x, float y, float z) override;
	void GetGravity(float out[3]) override;
	float GetGravityLength() override { return m_fGravityLength; }
	void SetERP(float erp) override { dWorldSetERP(m_World, erp); }
	float GetERP() override { return static_cast<float>(dWorldGetERP(m_World)); }
	void SetCFM(float cfm) override { dWorldSetCFM(m_World, cfm); }
	float GetCFM() override { return static_cast<float>(dWorldGetCFM(m_World)); }
	void GetDefaultSurface(dSurfaceParameters** out) override;
	void SetWorldValue(uint32_t value) override { m_WorldValue = value; }
	uint32_t GetWorldValue() override { return m_WorldValue; }
	void GetPairStatistics(uint32_t** out) override;
	IMCUniverse* GetUniverse() override { return m_pUniverse; }
	void SetMeshProvider(IMCCollisionMeshProvider* provider) override { m_pBinding->SetProvider(provider); }
	void SetSkipBackfaceContacts(bool on) override { m_Context.skipBackfaces = on ? 1 : 0; }
	void SetActive(bool on) override { m_bActive = on; }
	bool IsActive() override { return m_bActive; }
	CMCCollisionSphere* GetCollisionSource() override { return m_pBinding->GetSphere(); }
	IMCTrimeshBinding* GetTrimeshBinding() override { return m_pBinding; }
	void CollideWithWorld(IMCWorld* other) override;
	SMCSphere* GetBoundingSphereRecord() override { return &m_BoundingSphere; }
	bool SpheresOverlap(IMCWorld* other) override;
	void GetSphere(float centre[3], float* radius) override;
	void MergeSphere(const SMCSphere* sphere) override;
	void SetSphere(const SMCSphere* sphere) override;
	void UpdateBounds(float time) override;
	void SetFixedSphere(const float* centre, float radius) override;
	void SetFollowFirstBody(bool on, float radius) override;
	void SetHostValue(uint32_t value) override { m_HostValue = value; }
	uint32_t GetHostValue() override { return m_HostValue; }
	void SetGeomBody(dGeomID geom, dBodyID body) override;
	void CollideOnly(IMCContactObserver* observer, bool update) override;
	void SetContactObserver(IMCContactObserver* observer) override { m_Context.observer = observer; }
	void SetCombineSphereContacts(bool on) override { m_pBinding->SetCombineSphereContacts(on); }
	IMCGeometry* CreateBoxGeometry(float lx, float ly, float lz, bool attach, IMCBody* body) override;
	IMCGeometry* CreatePlaneGeometry(float a, float b, float c, float d, bool attach, IMCBody* body) override;
	IMCGeometry* CreateSphereGeometry(float radius, bool attach, IMCBody* body, CMCRigidBody** out) override;
	CMCRigidBody* AttachGeometry(IMCGeometry* geometry, IMCBody* body) override;
	void SetBindingMode(int listIndex) override { m_pBinding->SetListIndex(listIndex); }
	void SetFlagBits(uint32_t mask) override { m_Flags |= mask; }
	void ClearFlagBits(uint32_t mask) override { m_Flags &= ~mask; }
	bool HasFlagBits(uint32_t mask) override { return (m_Flags & mask) == mask; }
	bool AcceptsGeometry(dGeomID geom) override;
	void EnableGhosts(bool on) override;
	void Clear() override;
	void SetName(const char* name) override;
	const char* GetName() override { return m_Name; }
	void SetMaxBoundingRadius(float radius) override { m_fMaxBoundingRadius = radius; }
	void Summary() override;
	TMCTriContactCallback GetDefaultTrimeshCallback() override;
	void SetTrimeshCallback(TMCTriContactCallback callback) override { m_pBinding->SetContactCallback(callback); }
	void RayTest(const float* start, const float* direction, float length, void* data, dNearCallback* callback,
	             bool keepBounds) override;
	int RayTestAll(const float* start, const float* direction, float length, dContact* out, int maxOut,
	               TMCRayHitCallback callback, const dGeomID* exclude, int excludeCount, bool keepBounds,
	               bool skipOwnWorld, bool meshesOnly) override;
	dGeomID* GetProbeRay() override;
	void SortContacts(int mode, dContact* contacts, int n, const float* point) override;
	void SortContactGeoms(int mode, dContactGeom* contacts, int n, const float* point) override;

	// IMCReset: every body puts its rigid bodies back to their start poses.
	void Reset() override;

	int GetNumber() const { return m_Number; }
	float GetStepSize() const { return m_fStepSize; }
	float GetFrequency() const { return m_fFrequency; }
	float GetAccumulator() const { return m_fAccumulator; }
	CMCContactCachePair& GetContactCaches() { return m_Caches; }
	uint8_t GetHostByte() const { return m_HostByte; }
	// The contacts of the last Collide.
	static dContact* CollideContacts();
	// Calls visit(trimesh) for every mesh buffer of the current sphere that
	// holds triangles, with the buffer set up for this world's collision
	// (owner, the binding's contact callback, with combine its sphere switch).
	template <class TVisit>
	void ForEachMeshBuffer(bool combine, TVisit&& visit);

protected:
	~CMCWorld() override;

private:
	// One collision pass: contacts of every pair into the current cache,
	// then the contact joints.
	void CollisionPass();
	// The physics step of length h.
	void PhysicsStep(float h);
	// Runs body->Step for every body, then the physics step.
	void SubStep(float h);
	// ODE's near callbacks: the world's own pairs and those of other worlds.
	static void OnPair(void* data, dGeomID o1, dGeomID o2);
	static void OnCrossWorldPair(void* data, dGeomID o1, dGeomID o2);
	// Contacts of one pair, o1 against o2; first and second name the sides
	// of pair that o1 and o2 are (their bodies go to the contact joints in
	// that order). acting is the side that acts, or -1; terrain is set when
	// o2 is a static triangle mesh.
	void GenerateContacts(SMCPairRecord& pair, int acting, bool terrain, dGeomID o1, dGeomID o2, int first,
	                      int second);
	// Sets the probe ray (made first when missing) and, unless keepBounds,
	// the world's sphere around it, saving the old one; null for a bad ray.
	dGeomID BeginRayTest(const float* start, const float* direction, float length, bool keepBounds,
	                     SMCSphere& saved);
	// Puts the sphere back unless keepBounds and parks the probe ray.
	void EndRayTest(const SMCSphere& saved, bool keepBounds, const float* direction);
	// Whether a ray test meets geom: never rays, spaces, excluded geometries
	// or geometries of inactive bodies; from another world only the ghosted
	// geometries this world accepts.
	bool IsRayCandidate(dGeomID geom, dGeomID ray, bool otherWorld, const dGeomID* exclude, int excludeCount);
	// Calls visit(space, own) for the space of every world of the universe a
	// ray test reaches, in the universe's order: this world's own and, with
	// otherWorlds, those of worlds with ghosts whose spheres overlap this one's
	// (defined where the ray tests are).
	template <class TVisit>
	void ForEachRayWorld(bool otherWorlds, TVisit&& visit);
	IMCRenderer* GetRenderer() { return static_cast<IMCRenderer*>(m_pUserData); }

	SMCSphere m_BoundingSphere = {};
	CMCContactCachePair m_Caches;
	uint32_t m_Flags = 0;
	uint8_t m_HostByte = 0;
	bool m_bActive = true;
	dGeomID* m_pProbeRay = nullptr;
	SMCSphere m_FixedSphere = {};
	bool m_bFixedSphereSet = false;
	bool m_bFollowFirstBody = false;
	SMCCollisionContext m_Context = {};
	uint32_t m_PairStatistics[2] = {};
	float m_fStepSize = kDefaultStepSize;
	float m_fFrequency = 1.0f / kDefaultStepSize;
	uint32_t m_WorldValue = 0;
	CMCGeometryList m_Geometries;
	dWorldID m_World = nullptr;
	dJointGroupID m_Joints = nullptr;
	TMCPointerArray<IMCBody> m_Bodies{false, CMCGeometryList::kInitialCapacity};
	CMCTrimeshBinding m_Binding;
	CMCTrimeshBinding* m_pBinding = &m_Binding;
	float m_fGravityLength = 0;
	float m_fAccumulator = 0;
	IMCUniverse* m_pUniverse;
	dSurfaceParameters m_DefaultSurface = {};
	uint32_t m_HostValue = 0;
	IMCSimpleBody* m_pSimpleBody = nullptr;
	char m_Name[kMaxName + 1] = {};
	float m_fMaxBoundingRadius = -1.0f;
	int m_Number = 0;
};

template <class TVisit>
void CMCWorld::ForEachMeshBuffer(bool combine, TVisit&& visit)
{
	IMCMeshBufferList* list = m_Binding.GetMeshBufferList();
	if (!list)
		return;
	const TMCTriContactCallback callback = m_Binding.GetContactCallback();
	IMCMeshBuffer** slots = list->GetBufferTable();
	for (int i = 0; i < IMCMeshBufferList::kBufferSlots && slots[i]; ++i) {
		IMCMeshBuffer* buffer = slots[i];
		if (!MCIsCollidable(buffer))
			continue;
		const dGeomID triMesh = buffer->GetTriMeshGeom();
		buffer->SetOwner(this);
		const TMCTriContactCallback saved = buffer->GetContactCallback();
		if (combine)
			dGeomTriMeshSetCombineSphereContacts(triMesh, m_Binding.GetCombineSphereContacts());
		buffer->SetContactCallback(callback);
		visit(triMesh);
		buffer->SetContactCallback(saved);
		buffer->SetOwner(nullptr);
	}
}
