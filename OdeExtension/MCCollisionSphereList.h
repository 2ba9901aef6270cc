// Collision sphere lists cache the static triangles the host's provider cuts
// out of the world around requested spheres. The universe owns four (0 to 3);
// the host sets their largest radius at start-up and hands them its time.
//
// This is the part of a list that the universe and the engine's start-up use
// (radii and time); spheres and their triangles come with the world's trimesh
// binding.
#pragma once

#include <cstdint>

class CMCCollisionSphere;
class IMCWorld;

class IMCCollisionSphereList
{
public:
	virtual int Count() = 0;
	virtual void SetCreateMinRadius(float radius) = 0;
	// Negative: no largest radius.
	virtual void SetCreateMaxRadius(float radius) = 0;
	virtual void SetCreateRadiusFactor(float factor) = 0;
	// The largest float while no largest radius is set.
	virtual float GetCreateMaxRadius() = 0;
	virtual float GetCreateMinRadius() = 0;
	// The host's time in milliseconds.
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

// The host's source of static triangles, registered with the universe.
class IMCCollisionMeshProvider
{
public:
	// Afterwards info->result holds the sphere the provider got from the
	// record's list (or null), filled with the static triangles inside it.
	virtual void QueryCollisionMesh(TCollisionMeshProviderInfo* info) = 0;

protected:
	~IMCCollisionMeshProvider() = default;
};
