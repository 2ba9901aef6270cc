// Collision shapes: an ODE geometry wrapped in a geometry object that carries
// its kind and sizes, owner, surface, a ring of recent contacts and its ghosts
// in other worlds; the lists that create them; and the geometry utility.
//
// The ODE geometry's user data is always the wrapper's IMCGeometry, so code
// holding a dGeomID reaches the wrapper with dGeomGetData. Positions and sizes
// are floats at these interfaces; ODE works in double inside.
#pragma once

#include "OdeExtension/MCObject.h"

#include <ode/collision.h>
#include <ode/contact.h>

#include <cstdint>

class IMCBody;
class IMCWorld;
class IMCUniverse;

// Kinds are bits, so that a world accepts several with one mask.
enum EMCGeometryKind : int32_t
{
	MCGEOM_POINTMASS = 0,  // in body descriptions only; no list makes it
	MCGEOM_EMPTY = 1,
	MCGEOM_PLANE = 2,
	MCGEOM_BOX = 4,
	MCGEOM_SPHERE = 8,
	MCGEOM_TRANSFORM = 128,
	MCGEOM_RAY = 256,
};

// Faces of a box as ClassifyPointOnBox names them.
enum EMCBoxFace : int
{
	MCFACE_NEG_Z = 1,
	MCFACE_POS_Z = 2,
	MCFACE_NEG_X = 4,
	MCFACE_POS_X = 8,
	MCFACE_POS_Y = 16,
	MCFACE_NEG_Y = 32,
};

// The attributes of one static triangle, written by the host's provider.
// MotionCore reads only the handler.
struct _STriangleInfo
{
	void* pHandler;  // the contact handler; null: the universe's provider
	uint32_t sgpId;
	uint32_t material;
	void* pTerrainObject;
	uint32_t contactFlags;
	uint32_t typeTag;
	uint32_t objectClass;
};

// The shape record of a geometry object; body code and the host read and fill
// the same layout.
struct _SGeometryParameter
{
	dGeomID geometry;
	dGeomID outerTransform;  // the transform that holds this geometry
	dGeomID* rayHolder;      // rays: the owned box holding the ray
	uint32_t faceMask;       // EMCBoxFace bits the collision pass marks
	int32_t kind;            // EMCGeometryKind
	int32_t ownerWord;       // friction class: 1 wheel, 2 second class
	int32_t pairContactCount;
	uint32_t collisionMask;  // bit 2 refuses every pair, bit 4 pairs with geometry objects
	float radius;            // sphere radius; for a box half its diagonal
	float mass;
	float size[4];
	float largestSize;
	float halfLargestSize;
	float smallestSize;
	float halfSmallestSize;
	uint8_t active;
};

// One recorded contact; empty while both geometries are null.
struct SMCGeometryContact
{
	_STriangleInfo info;
	dContactGeom contact;
};

struct SMCStepInfo
{
	float* out;
	const float* from;
	const float* to;
	float maxStep;
	float distance;
};

// Id 3 of geometry objects.
class IMCSurface
{
public:
	virtual void GetSurface(dSurfaceParameters** out) = 0;
	// Copies the whole record.
	virtual void SetSurface(const dSurfaceParameters* surface) = 0;

protected:
	~IMCSurface() = default;
};

// Id 6 of geometry objects.
class IMCGeometry
{
public:
	static constexpr int kContactRing = 16;

	virtual CMCObject* GetObject() = 0;
	// Destroys the ODE geometry, the ghosts and the object.
	virtual void Delete() = 0;
	virtual void* QueryInterface(int id) = 0;
	virtual void SetContactRecording(bool on) = 0;
	// info may be null (no triangle); copied with the contact while recording.
	virtual void RecordContact(const _STriangleInfo* info, const dContactGeom* contact) = 0;
	// Null for i outside 0..kContactRing-1.
	virtual SMCGeometryContact* GetContact(int i) = 0;
	virtual void ClearContacts() = 0;
	virtual void Render() = 0;
	virtual void RenderGhosts() = 0;
	// The pose as floats, valid until the next call on this object; null
	// without ODE geometry.
	virtual const float* GetPosition() = 0;
	virtual const float* GetRotation() = 0;
	virtual void GetTransform(float out[16], int rowMajor) = 0;
	virtual void QueryPose(uintptr_t a, uintptr_t b, int flag) = 0;
	virtual int GetKind() = 0;
	virtual void SetOwner(void* owner) = 0;
	virtual void* GetOwner() = 0;
	virtual IMCBody* GetBody() = 0;
	virtual void SetBody(IMCBody* body) = 0;
	virtual void GetSize(float out[3]) = 0;
	virtual float GetRadius() = 0;
	// Spheres only.
	virtual void SetRadius(float radius) = 0;
	// Transforms only: puts inner into this transform.
	virtual void AttachGeometry(dGeomID inner) = 0;
	virtual void SetPosition(float x, float y, float z) = 0;
	// m is read column by column: rows (m0, m4, m8), (m1, m5, m9), (m2, m6, m10).
	virtual void SetRotation(const float m[16], int unused) = 0;
	virtual void CopyPose(IMCGeometry* other) = 0;
	virtual void SetTransform(const float m[16], int unused) = 0;
	virtual dGeomID GetGeom() = 0;
	virtual void SetGeom(dGeomID geom, bool destroyOld) = 0;
	virtual void SetGhosted(bool on) = 0;
	virtual bool IsGhosted() = 0;
	virtual void DistributeGhost(IMCWorld* world) = 0;
	virtual bool IsGhost() = 0;
	virtual IMCGeometry* CreateGhostObject() = 0;
	virtual void RemoveGhostsInWorld(IMCWorld* world) = 0;
	// A ghost answers with its source's record.
	virtual _SGeometryParameter* GetDescription() = 0;
	virtual IMCGeometry* GetSource() = 0;
	virtual void SetUserPointer(void* pointer) = 0;
	virtual void* GetUserPointer() = 0;
	virtual void SetUserRelease(void (*release)(void*)) = 0;
	virtual void SetActive(bool on) = 0;
	virtual bool IsActive() = 0;

protected:
	~IMCGeometry() = default;
};

// Creates geometry objects and keeps them in creation order. The list's own
// space, when it has one, goes with the list; spaces of its geometries stay.
class IMCGeometryList
{
public:
	// Space kinds of CreateSpace.
	static constexpr int kSimpleSpace = 0;
	static constexpr int kHashSpace = 1;

	virtual int GetGhostCount() = 0;
	virtual int Count() = 0;
	// Null at or past Count.
	virtual IMCGeometry* Get(int i) = 0;
	virtual IMCGeometry* Create() = 0;
	virtual IMCGeometry* CreateBox(dSpaceID space, float lx, float ly, float lz) = 0;
	// The plane nx x + ny y + nz z = d.
	virtual IMCGeometry* CreatePlane(dSpaceID space, float nx, float ny, float nz, float d) = 0;
	virtual IMCGeometry* CreateSphere(dSpaceID space, float radius) = 0;
	virtual IMCGeometry* CreateUnsupported(uintptr_t word) = 0;
	virtual IMCGeometry* CreateTransform(dSpaceID space) = 0;
	virtual IMCGeometry* CreateRay(dSpaceID space, const float* start, const float* direction, float length) = 0;
	virtual void RemoveGhostsInWorld(IMCWorld* world) = 0;
	virtual void DistributeGhosts(IMCUniverse* universe) = 0;
	// Deletes the first geometry holding geom; false when none does.
	virtual bool Remove(dGeomID geom) = 0;
	virtual void RenderAll() = 0;
	virtual void RenderGhosts() = 0;
	virtual dSpaceID* GetSpace() = 0;
	virtual void CreateSpace(int kind) = 0;
	virtual void DestroySpace() = 0;
	virtual IMCGeometry* const* Begin() = 0;
	virtual IMCGeometry* const* End() = 0;

protected:
	~IMCGeometryList() = default;
};

// The process-wide geometry utility (IMCUniverse::GetGeometryUtility). A pose
// m of ClassifyPointOnBox is three rows of four floats: rotation in the first
// three columns, position in the fourth.
class CMCGeometryUtility
{
public:
	// The face (EMCBoxFace) of the box of edge lengths size at pose m that p
	// lies towards; 0 without size. outLocal, when given, gets p in the box's
	// frame.
	virtual int ClassifyPointOnBox(const float m[12], const float p[3], const float size[3], float outLocal[3]);
	virtual int ClassifyPointOnGeom(dGeomID geom, const float p[3], const float size[3], float outLocal[3]);
	virtual int ClassifyContactOnGeom(dGeomID geom, const dContact* contact, const float size[3], float outLocal[3]);
	virtual int ClassifyPoint(dGeomID geom, const float p[3], const float size[3], float outLocal[3]);
	// The 4 x 4 pose of a sphere, box or ray (through transforms), from pos
	// and rot or the geometry's own; rowMajor 0 puts the rotation's rows in the
	// columns and the position in the last row, otherwise the rotation's rows
	// stay rows and the position is the last column. Other classes leave out
	// untouched.
	virtual void GeomToMatrix(float out[16], dGeomID geom, const dReal* pos, const dReal* rot, int rowMajor);
	// 0 and out = to when to is within maxStep (and a little); otherwise 1 and
	// out one step of maxStep along dir, or towards to.
	virtual int StepTowards(float out[3], const float from[3], const float to[3], float maxStep, const float* dir,
	                        SMCStepInfo* info);
	virtual ~CMCGeometryUtility() = default;
};
