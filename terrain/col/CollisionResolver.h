// The collision resolver: where a segment first meets a collision mesh, and
// where a sphere that moves along a segment comes to rest when it slides
// along the mesh. Stateless; main thread only (like the meshes it reads).
// It reads the triangles through CCollisionMeshIterator: a primitive of an
// unknown type is reported there ("unknown primitive-type") and ends its
// sequence, since the primitive's length, and so the next one's start, is
// unknown.
#pragma once

#include "base/Vector3D.h"

namespace col {

class CCollisionMesh;

// A sphere comes to rest this far outside the surface it meets.
constexpr float kResolverSkin = 0.0001f;
constexpr int kResolverRounds = 3;

class ICollisionResolver
{
public:
	// Made on first use; null when memory runs out.
	static ICollisionResolver* Instance();
	static void Release();

	virtual ~ICollisionResolver();

	// The crossing of the segment with the mesh nearest to from (the first
	// triangle on a tie); false, and point unchanged, when there is none.
	virtual bool FindNearestIntersection(const base::SVector3D& from, const base::SVector3D& to,
	                                     const CCollisionMesh& mesh, base::SVector3D& point) = 0;
	// Where a sphere moving from `from` towards `to` ends: against a wall it
	// slides along it, on ground or under a ceiling it is lifted or lowered
	// onto it, in at most kResolverRounds rounds.
	virtual void ResolveSphereMovement(const base::SVector3D& from, const base::SVector3D& to, float radius,
	                                   const CCollisionMesh& mesh, base::SVector3D& result) = 0;
};

}  // namespace col
