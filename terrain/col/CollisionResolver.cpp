#include "terrain/col/CollisionResolver.h"

#include "base/Plane.h"
#include "terrain/col/CollisionMesh.h"

#include <new>

namespace col {

namespace {

constexpr float kFarAway = 1.0e9f;   // squared distance that any candidate beats
constexpr float kWallSlope = 0.7f;   // |normal.y| up to this is a wall

class CCollisionResolver : public ICollisionResolver
{
public:
	bool FindNearestIntersection(const base::SVector3D& from, const base::SVector3D& to, const CCollisionMesh& mesh,
	                             base::SVector3D& point) override;
	void ResolveSphereMovement(const base::SVector3D& from, const base::SVector3D& to, float radius,
	                           const CCollisionMesh& mesh, base::SVector3D& result) override;
};

ICollisionResolver* s_pResolver = nullptr;

bool CCollisionResolver::FindNearestIntersection(const base::SVector3D& from, const base::SVector3D& to,
                                                 const CCollisionMesh& mesh, base::SVector3D& point)
{
	bool found = false;
	float best = 0.0f;
	for (CCollisionMeshIterator triangle(mesh); !triangle.IsAtEnd(); triangle.Next()) {
		base::SVector3D crossing;
		if (!triangle.FindLineIntersection(from, to, crossing))
			continue;
		const float distance = (crossing - from).SquaredLength();
		if (!found || distance < best) {
			found = true;
			best = distance;
			point = crossing;
		}
	}
	return found;
}

// The sphere's centre cannot come nearer to a triangle's plane than radius +
// skin: each round moves the end of the path onto that moved plane of the
// nearest triangle the path runs into. The triangle itself is tested against
// the sphere at the crossing point grown by twice the skin, since that point
// lies radius + skin from the plane.
void CCollisionResolver::ResolveSphereMovement(const base::SVector3D& from, const base::SVector3D& to, float radius,
                                               const CCollisionMesh& mesh, base::SVector3D& result)
{
	base::SVector3D end = to;
	const float offset = radius + kResolverSkin;
	const float testRadius = radius + 2.0f * kResolverSkin;
	for (int round = 0; round < kResolverRounds; ++round) {
		base::SVector3D direction = end - from;
		direction.Normalize();
		float best = kFarAway;
		bool found = false;
		base::SPlane kept{};
		for (CCollisionMeshIterator triangle(mesh); !triangle.IsAtEnd(); triangle.Next()) {
			base::SPlane plane;
			triangle.GetPlane(plane);
			plane.d -= offset;
			const base::SVector3D normal(plane.a, plane.b, plane.c);
			if (normal.Dot(direction) >= 0.0f)
				continue;
			if (PlaneDistance(plane, from) >= 0.0f && PlaneDistance(plane, end) >= 0.0f)
				continue;
			base::SVector3D crossing;
			PlaneLineIntersection(plane, from, from + direction, crossing);
			const float distance = (crossing - from).SquaredLength();
			if (distance < best && triangle.SphereIntersection(&crossing, testRadius)) {
				best = distance;
				kept = plane;
				found = true;
			}
		}
		if (!found)
			break;
		if (kept.b >= -kWallSlope && kept.b <= kWallSlope) {
			const base::SVector3D normal(kept.a, kept.b, kept.c);
			end -= normal * PlaneDistance(kept, end);
		} else {
			end.y = (-kept.a * end.x - kept.c * end.z - kept.d) / kept.b;
		}
	}
	result = end;
}

}  // namespace

ICollisionResolver::~ICollisionResolver() = default;

ICollisionResolver* ICollisionResolver::Instance()
{
	if (!s_pResolver)
		s_pResolver = new (std::nothrow) CCollisionResolver();
	return s_pResolver;
}

void ICollisionResolver::Release()
{
	delete s_pResolver;
	s_pResolver = nullptr;
}

}  // namespace col
