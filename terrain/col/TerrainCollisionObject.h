// CTerrainCollisionObject: the collision object of the terrain. The
// collision grid owns one for the whole world; other code may make one on
// the stack to pick a terrain point with a line. It tests lines against the
// terrain and water triangles of the 1-unit cells they cross, in crossing
// order, and fills collision meshes with terrain triangles. Heights, water
// and materials come from the terrain service while it has a map open;
// without one no line hits the terrain and the material is "Stone".
// Main thread only.
#pragma once

#include "terrain/col/CollisionObject.h"

namespace tem {
class ITerrainModifier;
}

namespace col {

constexpr float kTerrainCoveringResistance = 1000000.0f;

class CTerrainCollisionObject : public CCollisionObject
{
public:
	CTerrainCollisionObject(gdb::PropertyId sgpId = 0, int32_t creationParameter = 0);

	// The report of the base, then, unless the impact is physical, the
	// terrain takes all of its energy, water half of it.
	void OnImpact(SImpact& impact) override;
	bool GetOrientedBoundingBox(COrientedBoundingBox3D&, const base::SVector3D&) const override { return false; }
	bool GetBoundingSphere(Mgc::Sphere&, const base::SVector3D&) override { return false; }
	using CCollisionObject::GetBoundingSphere;
	using CCollisionObject::LineSphereTest;
	// Water and terrain of the cells the line crosses: 1 at the first cell
	// with a terrain hit (or, without a list, a water hit), else 0. With a
	// list each water hit is added to it as a contact of its own. A null
	// contact (an exhausted pool) is tested in a local one.
	int LinePolygonTest(EGridLineMode mode, const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	                    IContact** contact, CCollisionList* list) override;
	// The terrain offers a splash nothing to hit.
	void GetSplashDamageImpactPositions(const base::CWorldCoordinate&, base::CWorldCoordinate*, int& count) override
	{
		count = 0;
	}
	float GetSplashDamageCoveringResistance(const SImpact&) override { return kTerrainCoveringResistance; }
	// One sequence of the terrain's triangles under the square of the sphere,
	// in scene coordinates; nothing when they do not fit.
	void AddToCollisionMesh(CCollisionMesh* mesh, const IContact* contact, const base::CWorldCoordinate& centre,
	                        float radius, const base::SVector3D& sceneOffset, ECollisionMeshLOD lod) override;
	// A terrain contact ("trrn", "    "); null when the pool gives nothing.
	void CreateContact(IContact** contact) override;

	virtual int LineSphereTest(EGridLineMode mode, const base::CWorldCoordinate& from,
	                           const base::CWorldCoordinate& to, base::CWorldCoordinate& hit, IContact** contact,
	                           CCollisionList* list);
	// The terrain part of the polygon test over cells of 2^level units, with
	// the heights of that level; no water, no list. 1 at the first cell hit.
	virtual int LinePolygonTestLevel(const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	                                 IContact* contact, int level);

private:
	col::EMaterialType GetMaterialTypeAt(const base::CWorldCoordinate& position);
	// The triangle's hit nearer than the contact's goes into the contact.
	void TestIntersection(const base::SVector3D& origin, const Mgc::Segment3& segment,
	                      const Mgc::Triangle3& triangle, IContact& contact);
	// Both triangles of a cell whose corners (x, z), (x + step, z),
	// (x, z + step), (x + step, z + step) have the heights h.
	void TestCell(const base::SVector3D& origin, const Mgc::Segment3& segment, int64_t x, int64_t z, int64_t step,
	              const float (&h)[4], IContact& contact);
};

// The terrain service with a map open, or null.
tem::ITerrainModifier* OpenTerrain();

}  // namespace col
