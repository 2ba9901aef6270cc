// The collision-mesh manager: a pool of preallocated collision meshes that
// users borrow by handle, the way to the collision-mesh provider of the
// physics, and terrain heights below scene positions.
//
// A handle is the index of an entry and stays valid while the manager lives;
// a released mesh goes to the next user that asks for the same capacities.
// Destroying the manager (Release) first shuts the collision-mesh provider
// down when it is still initialised: it gives its mesh back, leaves the event
// system, drops its terrain service reference and its registration with the
// universe.
// The manager keeps a reference to the terrain service once it found it; the
// engine's close releases the manager before it deletes that service. Main
// thread only.
#pragma once

#include "base/Vector3D.h"

class CMCCollisionMeshProvider;

namespace col {

class CCollisionMesh;

constexpr int kNoMesh = -1;

class ICollisionMeshManager
{
public:
	// Made on first use; null when memory runs out.
	static ICollisionMeshManager* Instance();
	// Discards the manager; the next Instance makes a new one.
	static void Release();

	virtual ~ICollisionMeshManager();

	// A free mesh of exactly these capacities, else a new one; kNoMesh when
	// none can be made.
	virtual int AcquireMesh(int maxVertex, int maxIndex) = 0;
	// Frees the entry and resets its mesh.
	virtual void ReleaseMesh(int handle) = 0;
	// Resets the mesh; it stays in use.
	virtual void ResetMesh(int handle) = 0;
	// Null, reported, for a handle the manager did not give.
	virtual CCollisionMesh* GetMesh(int handle) = 0;
	// The one provider of the physics (never null).
	virtual CMCCollisionMeshProvider* GetCollisionMeshProvider() = 0;
	// The terrain height below a scene position, with the normal when asked;
	// the lowest float without a terrain service.
	virtual float GetInterpolatedTerrainHeight(const base::SVector3D& sceneOffset, const base::SVector3D& position,
	                                           base::SVector3D* normal) = 0;
};

}  // namespace col
