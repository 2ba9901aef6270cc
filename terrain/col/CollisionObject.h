// Collision objects: everything a shot, a splash or a physics body can hit.
//
// One object stands for the whole terrain, one for each placed 3D object of
// the game database (its scene object id names the gdb::T_SGP3DOBJECT
// property). ICollisionObject is the contract every one keeps;
// CCollisionObject is the base implementation with the coarse-to-fine line
// test and the look-ups of resistance, energy and contact flags through the
// scene object and the game object behind it. Objects are reference counted
// and normally owned by the collision grid, which writes the cell fields.
// Main thread only.
#pragma once

#include "base/Com.h"
#include "base/OrientedBox.h"
#include "base/Sphere.h"
#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"
#include "engine/gdb/GameRecords.h"
#include "platform/mgc/Mgc.h"
#include "terrain/col/CollisionTypes.h"
#include "terrain/col/Impact.h"

#include <cstdint>

namespace col {

class CCollisionList;
class CCollisionMesh;
class IContact;

constexpr int kGridCellsPerObject = 4;
constexpr float kDefaultResistance = 10.0f;
constexpr float kDefaultImpactEnergy = 1000.0f;
constexpr uint32_t kDefaultContactFlags = 1;  // bit 0: blocking
constexpr uint16_t kSceneObjectNoCollision = 2;  // T_SGP3DOBJECT::flags: never hit

class ICollisionObject : public base::IBCom
{
public:
	static constexpr uint32_t kTagTerrain = MakeTag("terr");

	ICollisionObject(gdb::PropertyId sgpId, int32_t creationParameter);
	~ICollisionObject() override;

	virtual bool IsBridge() const = 0;
	virtual void OnImpact(SImpact& impact) = 0;
	virtual float CalculateFinalImpactEnergie(SImpact& impact) const = 0;
	virtual bool GetOrientedBoundingBox(COrientedBoundingBox3D& box, const base::SVector3D& sceneOffset) const = 0;
	virtual bool GetBoundingSphere(base::CSphere& sphere) = 0;
	virtual bool GetBoundingSphere(Mgc::Sphere& sphere, const base::SVector3D& sceneOffset) = 0;
	// The complete line test, coarse to fine; non-zero is a hit.
	virtual int LineCollisionTest(EGridLineMode mode, ECollisionLOD lod, const base::CWorldCoordinate& start,
	                              const base::CWorldCoordinate& end, IContact** contact, CCollisionList* list) = 0;
	// One level of the line test each: -1 does not apply, 0 no hit, any other
	// value a hit, which fills the contact and may add contacts to the list.
	virtual int LineSphereTest(EGridLineMode mode, const base::CWorldCoordinate& start,
	                           const base::CWorldCoordinate& end, IContact** contact, CCollisionList* list) = 0;
	virtual int LineBoundingBoxTest(EGridLineMode mode, const base::CWorldCoordinate& start,
	                                const base::CWorldCoordinate& end, IContact** contact, CCollisionList* list) = 0;
	virtual int LinePolygonTest(EGridLineMode mode, const base::CWorldCoordinate& start,
	                            const base::CWorldCoordinate& end, IContact** contact, CCollisionList* list) = 0;
	virtual int LineTextureTest(EGridLineMode mode, const base::CWorldCoordinate& start,
	                            const base::CWorldCoordinate& end, IContact** contact, CCollisionList* list) = 0;
	virtual void GetSplashDamageImpactPositions(const base::CWorldCoordinate& centre,
	                                            base::CWorldCoordinate* positions, int& count) = 0;
	virtual float GetResistance(const SImpact* impact) const = 0;
	virtual float GetSplashDamageCoveringResistance(const SImpact& impact) = 0;
	virtual float GetImpactEnergy(SImpact::EImpactType type) const = 0;
	// Adds the triangles near the sphere, in scene coordinates, one sequence
	// per part.
	virtual void AddToCollisionMesh(CCollisionMesh* mesh, const IContact* contact, const base::CWorldCoordinate& centre,
	                                float radius, const base::SVector3D& sceneOffset, ECollisionMeshLOD lod) = 0;
	virtual uint32_t getContactFlags() const = 0;
	virtual bool IsBlocking() const = 0;
	virtual void EnablePhysicalImpact(bool) {}
	virtual bool IsPerformingPhysicalImpact() const { return true; }
	// "undefined", "splash", "direct", "physic"; null for any other type.
	virtual const char* GetImpactTypeString(SImpact::EImpactType type) const = 0;
	virtual void RenderDebug(const void* data, int value, const char* text) const = 0;

	// The handle that T_SGP3DOBJECT::ICollisionObjectPtr holds, made on first
	// use; 0 when the table is full. It ends with the object.
	uint32_t GetHandle();
	// The live object of a handle, or null.
	static ICollisionObject* FromHandle(uint32_t handle);

	// Written by the collision grid.
	int32_t m_iGridMask = 0;
	base::CWorldCoordinate m_Position{};
	int32_t m_aChainIndex[kGridCellsPerObject];
	SGridPosition m_aGridPosition[kGridCellsPerObject] = {};
	// The placed 3D object this stands for; 0 for the terrain.
	gdb::PropertyId m_SGPId;
	// The stamp of the grid query that visited the object last; 0 matches none.
	uint32_t m_uVisitStamp = 0;
	int32_t m_iCreationParameter;
	uint32_t m_uTypeTag = 0;  // "terr", "buil", "tree", "bush", "fnce", "xfil", ...
	int32_t m_eCollisionType = COLLISION_TYPE_TERRAIN;
	uint32_t m_uShadowFrame = 0;

private:
	uint32_t m_uHandle = 0;
};

class CCollisionObject : public ICollisionObject
{
public:
	CCollisionObject(gdb::PropertyId sgpId, int32_t creationParameter);
	// Clears the scene object's ICollisionObjectPtr when it still names this
	// object.
	~CCollisionObject() override;

	bool IsBridge() const override { return false; }
	// Prints the impact on the console when ShowOnImpact is on.
	void OnImpact(SImpact& impact) override;
	float CalculateFinalImpactEnergie(SImpact& impact) const override { return impact.m_fEnergy; }
	bool GetOrientedBoundingBox(COrientedBoundingBox3D& box, const base::SVector3D& sceneOffset) const override;
	bool GetBoundingSphere(base::CSphere& sphere) override;
	bool GetBoundingSphere(Mgc::Sphere& sphere, const base::SVector3D& sceneOffset) override;
	int LineCollisionTest(EGridLineMode mode, ECollisionLOD lod, const base::CWorldCoordinate& start,
	                      const base::CWorldCoordinate& end, IContact** contact, CCollisionList* list) override;
	int LineSphereTest(EGridLineMode, const base::CWorldCoordinate&, const base::CWorldCoordinate&, IContact**,
	                   CCollisionList*) override
	{
		return -1;
	}
	int LineBoundingBoxTest(EGridLineMode, const base::CWorldCoordinate&, const base::CWorldCoordinate&, IContact**,
	                        CCollisionList*) override
	{
		return -1;
	}
	int LinePolygonTest(EGridLineMode, const base::CWorldCoordinate&, const base::CWorldCoordinate&, IContact**,
	                    CCollisionList*) override
	{
		return -1;
	}
	int LineTextureTest(EGridLineMode, const base::CWorldCoordinate&, const base::CWorldCoordinate&, IContact**,
	                    CCollisionList*) override
	{
		return -1;
	}
	float GetResistance(const SImpact* impact) const override;
	float GetSplashDamageCoveringResistance(const SImpact& impact) override;
	float GetImpactEnergy(SImpact::EImpactType type) const override;
	uint32_t getContactFlags() const override;
	bool IsBlocking() const override { return (getContactFlags() & 1u) != 0; }
	const char* GetImpactTypeString(SImpact::EImpactType type) const override;
	void RenderDebug(const void*, int, const char*) const override {}

	virtual void EventHandler(const gdb::T_SGP3DOBJECT* record, long value);
	// Makes the contact this object's tests fill: a plain pool contact, null
	// when the pool gives nothing.
	virtual void CreateContact(IContact** contact);

	// Whether the line-test table runs a level (0 sphere, 1 box, 2 polygon) for
	// a mode and a collision object type.
	static bool LineTestRuns(int mode, int collisionType, int level);

private:
	// The game object of the scene object: its simulation object, else the
	// object of its item; null for none.
	base::IBCom* FindGameObject() const;
};

}  // namespace col
