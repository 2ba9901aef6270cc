// A physics world: one ODE world with its joint group, its geometry list and
// collision space, its bodies, a pair of contact caches and a trimesh binding
// that brings the host's static meshes in. Worlds are created and destroyed
// through the universe and advanced with Step, which turns elapsed time into
// whole fixed steps; each step lets the bodies act, runs the collision pass
// (while the binding has found static geometry) and integrates the ODE world.
//
// - The world owns its bodies and the geometries of its list; Clear deletes
//   both and takes this world's ghosts out of the other worlds.
// - Time that does not fill a step stays in the accumulator for the next Step.
// - Contact joints live in the world's joint group from the pass that made
//   them until the next pass empties it.
// - Every pair collides through MCCollide (trimesh/MCTriMesh.h).
#pragma once

#include "OdeExtension/MCObject.h"

#include <ode/collision.h>
#include <ode/contact.h>
#include <ode/objects.h>

#include <cstdint>

class CMCCollisionSphere;
class CMCGeometryUtility;
class CMCRigidBody;
class IMCBody;
class IMCCollisionMeshProvider;
class IMCGeometry;
class IMCGeometryList;
class IMCTrimeshBinding;
class IMCUniverse;
class IMCWorld;

// A sphere as worlds, bodies and the trimesh binding pass it.
struct SMCSphere
{
	float centre[4];  // x, y, z; the fourth is not used
	float radius;
};

// What ApplyCreateInfo reads.
struct _SWorldCreateInfo
{
	float frequency;  // steps per second
	float erp;
	float cfm;
	float gravity[3];
	uint32_t unused;
	dSurfaceParameters surface;  // copied whole into the world's default surface
};

// Told after each colliding pair in which a rigid body acts.
class IMCContactObserver
{
public:
	virtual void OnContacts(CMCRigidBody* rigidBody, int previousCount, int generated, dContact* first) = 0;

protected:
	~IMCContactObserver() = default;
};

// The universe's contact report sink: gets the contacts of a pass that follows
// a pass without any.
class IMCContactReportSink
{
public:
	virtual void ReportContact(const char* name, const dContactGeom* contact) = 0;

protected:
	~IMCContactReportSink() = default;
};

// One side of a colliding pair.
struct SMCGeometryInfo
{
	IMCGeometry* geometry;  // the ODE geometry's user data
	IMCUnknown* owner;      // the rigid body's object part
	IMCBody* body;
	CMCRigidBody* rigidBody;
	dBodyID odeBody;
	uint32_t ghost;    // 1 on the other world's side of a cross-world pair
	int32_t geomClass; // -1 for no geometry and for the terrain side
};

struct SMCPairRecord
{
	SMCGeometryInfo side[2];
};

// The record ODE hands the pair handler; one per world.
struct SMCCollisionContext
{
	dWorldID odeWorld;
	dSpaceID space;
	IMCGeometryList* geometries;
	IMCWorld* world;
	IMCContactObserver* observer;
	IMCCollisionMeshProvider* provider;  // copied from the binding before each pass
	CMCGeometryUtility* utility;
	uint8_t createJoints;
	uint8_t drawContacts;   // universe flag A bit 4, copied before each pass
	uint8_t skipBackfaces;
	float stepLength;  // of the pass in progress, 0 outside one
};

// RayTestAll's hit callback: count contacts, sizeof(dContact) apart.
using TMCRayHitCallback = void (*)(dGeomID ray, dGeomID candidate, int count, dContactGeom* contacts);
// The contact callback of a trimesh (trimesh/MCTriMesh.h).
using TMCTriContactCallback = int (*)(dGeomID triMesh, dGeomID other, int triangle, dContactGeom* contact);

// Id 8 of worlds.
class IMCWorld
{
public:
	static constexpr int kMaxName = 127;
	// The geometry kinds EnableGhosts switches together.
	static constexpr uint32_t kGhostKinds = 4 | 8 | 128;
	static constexpr float kDefaultStepSize = 0.03125f;
	// Variable sub-stepping splits one DoSteps into at most this many steps.
	static constexpr int kMaxSubSteps = 64;
	static constexpr int kPairContacts = 128;

	// Sort modes.
	enum ESortMode : int
	{
		SORT_BY_DEPTH = 1,     // smallest depth first
		SORT_BY_DISTANCE = 2,  // nearest to the point first
	};

	virtual CMCObject* GetObject() = 0;
	virtual void Delete() = 0;
	// 8 gives IMCWorld, 4 IMCReset, others null.
	virtual void* QueryInterface(int id) = 0;
	virtual SMCCollisionContext* GetCollisionContext() = 0;
	virtual void RenderGeometries() = 0;
	virtual void DoSteps(int count, bool bodiesBefore, bool bodiesAfter) = 0;
	// Whole steps out of dt and the accumulator; runs them. Returns their
	// number; consumed (when given and a step ran) gets their time.
	virtual int Step(float dt, float* consumed) = 0;
	// One contact-only pass when dt gives a step (a negative dt always does).
	virtual int StepContactsOnly(float dt, float* consumed) = 0;
	virtual int ComputeStepCount(float dt, float* consumed) = 0;
	virtual void PostStepBodies(float time) = 0;
	virtual int PendingStepCount(float dt) = 0;
	// g1 null collides every mesh buffer of the binding with g2.
	virtual int Collide(dGeomID g1, dGeomID g2) = 0;
	virtual void ApplyCreateInfo(const _SWorldCreateInfo* info) = 0;
	virtual void Setup(const float* gravity, float erp, float cfm) = 0;
	// Lets the geometry list recount its ghosted geometries.
	virtual void RecountGeometryGhosts() = 0;
	virtual int GetGeometryCount() = 0;
	// Null outside the list.
	virtual IMCGeometry* GetGeometry(int index) = 0;
	virtual IMCBody* GetBody(int index) = 0;
	virtual int GetBodyCount() = 0;
	virtual void RenderGeometryGhosts() = 0;
	virtual void DrawContact(const dContactGeom* contact, bool secondStyle, uint32_t colour) = 0;
	virtual void SetStepSize(float seconds) = 0;
	// Ignored for hz <= 0.
	virtual void SetFrequency(float hz) = 0;
	// Null without a creator for the class, or when it gives none.
	virtual IMCBody* CreateBody(int classNumber) = 0;
	virtual bool DestroyBody(IMCBody* body) = 0;
	// The geometry list's space, or null.
	virtual dSpaceID GetSpace() = 0;
	virtual dWorldID GetODEWorld() = 0;
	virtual IMCGeometryList* GetGeometryList() = 0;
	virtual void SetGravity(float x, float y, float z) = 0;
	virtual void GetGravity(float out[3]) = 0;
	virtual float GetGravityLength() = 0;
	virtual void SetERP(float erp) = 0;
	virtual float GetERP() = 0;
	virtual void SetCFM(float cfm) = 0;
	virtual float GetCFM() = 0;
	virtual void GetDefaultSurface(dSurfaceParameters** out) = 0;
	virtual void SetWorldValue(uint32_t value) = 0;
	virtual uint32_t GetWorldValue() = 0;
	// Contacts generated for the last pair (at most kPairContacts) and
	// contacts processed for it.
	virtual void GetPairStatistics(uint32_t** out) = 0;
	virtual IMCUniverse* GetUniverse() = 0;
	virtual void SetMeshProvider(IMCCollisionMeshProvider* provider) = 0;
	virtual void SetSkipBackfaceContacts(bool on) = 0;
	// Only an active world asks the provider about contacts.
	virtual void SetActive(bool on) = 0;
	virtual bool IsActive() = 0;
	// The binding's current collision sphere, or null.
	virtual CMCCollisionSphere* GetCollisionSource() = 0;
	virtual IMCTrimeshBinding* GetTrimeshBinding() = 0;
	virtual void CollideWithWorld(IMCWorld* other) = 0;
	virtual SMCSphere* GetBoundingSphereRecord() = 0;
	virtual bool SpheresOverlap(IMCWorld* other) = 0;
	virtual void GetSphere(float centre[3], float* radius) = 0;
	virtual void MergeSphere(const SMCSphere* sphere) = 0;
	virtual void SetSphere(const SMCSphere* sphere) = 0;
	virtual void UpdateBounds(float time) = 0;
	// A null centre or a negative radius unsets it.
	virtual void SetFixedSphere(const float* centre, float radius) = 0;
	virtual void SetFollowFirstBody(bool on, float radius) = 0;
	virtual void SetHostValue(uint32_t value) = 0;
	virtual uint32_t GetHostValue() = 0;
	virtual void SetGeomBody(dGeomID geom, dBodyID body) = 0;
	// One pass that collects contacts without making joints.
	virtual void CollideOnly(IMCContactObserver* observer, bool update) = 0;
	virtual void SetContactObserver(IMCContactObserver* observer) = 0;
	virtual void SetCombineSphereContacts(bool on) = 0;
	virtual IMCGeometry* CreateBoxGeometry(float lx, float ly, float lz, bool attach, IMCBody* body) = 0;
	// The plane a x + b y + c z = d.
	virtual IMCGeometry* CreatePlaneGeometry(float a, float b, float c, float d, bool attach, IMCBody* body) = 0;
	virtual IMCGeometry* CreateSphereGeometry(float radius, bool attach, IMCBody* body, CMCRigidBody** out) = 0;
	// Binds geometry to a new rigid body of body (the world's own simple body
	// when body is null); null for a null geometry.
	virtual CMCRigidBody* AttachGeometry(IMCGeometry* geometry, IMCBody* body) = 0;
	// Which of the universe's sphere lists the binding asks (1 at start).
	virtual void SetBindingMode(int listIndex) = 0;
	// The flag word holds the geometry kinds this world takes ghosts of.
	virtual void SetFlagBits(uint32_t mask) = 0;
	virtual void ClearFlagBits(uint32_t mask) = 0;
	virtual bool HasFlagBits(uint32_t mask) = 0;
	virtual bool AcceptsGeometry(dGeomID geom) = 0;
	virtual void EnableGhosts(bool on) = 0;
	// Takes this world's ghosts out of the other worlds, deletes every body,
	// then every geometry of the list, last first.
	virtual void Clear() = 0;
	// An empty text leaves the name; a longer one than kMaxName is cut.
	virtual void SetName(const char* name) = 0;
	virtual const char* GetName() = 0;
	// -1 for none.
	virtual void SetMaxBoundingRadius(float radius) = 0;
	virtual void Summary() = 0;
	virtual TMCTriContactCallback GetDefaultTrimeshCallback() = 0;
	virtual void SetTrimeshCallback(TMCTriContactCallback callback) = 0;
	// A null callback stands for the world's own pair handler (data is then
	// not used).
	virtual void RayTest(const float* start, const float* direction, float length, void* data,
	                     dNearCallback* callback, bool keepBounds) = 0;
	// Returns the contacts stored in out.
	virtual int RayTestAll(const float* start, const float* direction, float length, dContact* out, int maxOut,
	                       TMCRayHitCallback callback, const dGeomID* exclude, int excludeCount, bool keepBounds,
	                       bool skipOwnWorld, bool meshesOnly) = 0;
	// The holder of the probe ray's ODE geometry.
	virtual dGeomID* GetProbeRay() = 0;
	virtual void SortContacts(int mode, dContact* contacts, int n, const float* point) = 0;
	virtual void SortContactGeoms(int mode, dContactGeom* contacts, int n, const float* point) = 0;

protected:
	~IMCWorld() = default;
};
