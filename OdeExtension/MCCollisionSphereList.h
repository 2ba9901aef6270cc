// Collision sphere lists cache the static triangles the host's provider cuts
// out of the world around requested spheres. Each sphere is a centre and a
// radius with a mesh buffer list holding the triangles inside it. A request
// that fits inside a cached sphere gets that sphere; released spheres are
// recycled; spheres unused for two seconds of host time, or whose area
// changed, are released (their triangles go, the provider fills them again).
//
// - The universe owns four lists (0 to 3); the host sets their largest radius
//   at start-up and hands them its time. A list used before its largest
//   radius is set makes every sphere released at once (logged once).
// - A list owns its spheres; a sphere lives until its list goes.
#pragma once

#include <ode/collision.h>
#include <ode/contact.h>

#include <cstdint>

class CMCCollisionSphere;
class IMCMeshBufferList;
class IMCWorld;
struct SMCPairRecord;
struct _STriangleInfo;

class IMCCollisionSphere
{
public:
	virtual const float* GetCentre() = 0;
	// Empties the sphere's buffers and marks it released; false when it was.
	virtual bool Release() = 0;
	virtual IMCMeshBufferList* GetMeshBufferList() = 0;
	virtual void GetSphere(float centre[3], float* radius) = 0;
	virtual void SetUserValue(float value) = 0;
	virtual float GetUserValue() = 0;
	// Not retired and not released.
	virtual bool IsValid() = 0;
	virtual void SetLastUsed(unsigned timeMs) = 0;

protected:
	~IMCCollisionSphere() = default;
};

class IMCCollisionSphereList
{
public:
	// A cached sphere containing (x, y, z, r), a recycled one or a new one.
	virtual CMCCollisionSphere* Require(float x, float y, float z, float r) = 0;
	// Spheres, released ones included.
	virtual int Count() = 0;
	// Over the live spheres: their number and their vertex and index totals.
	virtual void GetStats(int* count, int* valid, int* vertices, int* indices) = 0;
	virtual int ReleaseAll() = 0;
	// Releases the spheres touching the circle of 1.2 r around pos, heights
	// ignored.
	virtual int ReleaseArea(const float* pos, float r) = 0;
	virtual void SetCreateMinRadius(float radius) = 0;
	// Negative: no largest radius (spheres are then born released).
	virtual void SetCreateMaxRadius(float radius) = 0;
	virtual void SetCreateRadiusFactor(float factor) = 0;
	// The largest float while no largest radius is set.
	virtual float GetCreateMaxRadius() = 0;
	virtual float GetCreateMinRadius() = 0;
	virtual void Render() = 0;
	// The host's time in milliseconds; purges every two seconds of it.
	virtual void Update(unsigned timeMs) = 0;
	virtual unsigned GetTime() = 0;

protected:
	~IMCCollisionSphereList() = default;
};

// The request record that MotionCore fills and the host's provider completes.
struct TCollisionMeshProviderInfo
{
	float centre[4];  // scene coordinates; x, y and z are written
	float radius;
	uint8_t flag;     // set when the request is made around a world
	IMCWorld* world;  // may be null
	IMCCollisionSphereList* pCollisionSphereList;
	CMCCollisionSphere* result;  // null from the caller, written by the provider
	int listIndex;    // 0 to 3
};

// The host's source of static triangles, registered with the universe and
// given to worlds. MotionCore calls QueryCollisionMesh and the three contact
// questions; the other operations are the host's.
class IMCCollisionMeshProvider
{
public:
	// Afterwards info->result holds the sphere the provider got from the
	// record's list (or null); when its buffers were empty they now hold the
	// static triangles inside it and the list has been rebuilt.
	virtual void QueryCollisionMesh(TCollisionMeshProviderInfo* info) = 0;
	virtual void Initialize() = 0;
	virtual void Shutdown() = 0;
	virtual IMCCollisionSphereList* GetCollisionSphereList(int index) = 0;
	virtual void* SetContactFilter(void* filter) = 0;
	// Two words for the body's contact event; the result is not used.
	virtual bool DescribeContact(const _STriangleInfo* triangle, uint32_t* a, uint32_t* b) = 0;
	// False drops the triangle contact.
	virtual bool AcceptContact(const _STriangleInfo* triangle, dContactGeom* contact) = 0;
	// Asked for contacts between geometries of an active world outside
	// terrain pairs; false leaves the contact without a joint.
	virtual bool FilterContact(dGeomID o1, dGeomID o2, SMCPairRecord* pair, int count, dContact* contact) = 0;

protected:
	~IMCCollisionMeshProvider() = default;
};
