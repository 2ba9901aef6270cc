// The collision-mesh provider of the physics: fills the mesh buffers of
// MotionCore's collision spheres with the static triangles of the terrain and
// of the collision objects around them, gathered from the collision grid into
// one preallocated collision mesh and sorted into three buffers (terrain,
// fences, everything else) with seven attributes per triangle. It forgets
// cached spheres when the terrain or a collision object changes and answers
// MotionCore's contact questions through an optional contact filter.
//
// One static instance for the whole run (GetInstance), reached through the
// collision-mesh manager; the scene loader runs Initialize and Shutdown.
// It is called synchronously from inside a world's step, on the main thread.
#pragma once

#include "OdeExtension/MCUniverse.h"
#include "base/EventSystem.h"
#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"
#include "terrain/col/CollisionTypes.h"
#include "terrain/col/Contact.h"

#include <cstdint>

class C2DVectorSystem;

namespace col {
class CCollisionMesh;
}
namespace tem {
class ITerrainModifier;
}

// What a contact filter answers for the provider; none is installed by the
// engine itself.
class IMCContactFilter
{
public:
	virtual bool AcceptContact(const _STriangleInfo* triangle, dContactGeom* contact) = 0;
	virtual bool DescribeContact(const _STriangleInfo* triangle, uint32_t* a, uint32_t* b) = 0;
	virtual bool FilterContact(dGeomID o1, dGeomID o2, SMCPairRecord* pair, int count, dContact* contact) = 0;

protected:
	~IMCContactFilter() = default;
};

class CMCCollisionMeshProvider : public IMCCollisionMeshProvider, public events::IEventListener
{
public:
	static constexpr int kMeshVertices = 131072;
	static constexpr int kMeshIndexWords = 262144;
	static constexpr float kMaxSphereRadius = 20.0f;   // larger spheres are invalid
	static constexpr float kMaxGatherRadius = 7.0f;    // triangles are gathered within this
	static constexpr float kTerrainGateBelow = 5.0f;   // a sphere this far above the ground gets nothing
	static constexpr unsigned char kGridFlags = 18;    // scene objects with flag bits 2 or 16 are left out
	// Object classes of the triangle attributes.
	enum EObjectClass : uint32_t
	{
		CLASS_OTHER = 0,
		CLASS_TERRAIN = 1,
		CLASS_BUILDING = 2,
		CLASS_TREE = 3,
		CLASS_BUSH = 4,
		CLASS_FENCE = 5,
		CLASS_XFIL = 9,
	};
	// The three buffers of a sphere.
	enum EBuffer : int
	{
		BUFFER_TERRAIN = 0,
		BUFFER_FENCE = 1,
		BUFFER_OTHER = 2,
		BUFFER_COUNT = 3,
	};

	static CMCCollisionMeshProvider& GetInstance();
	// The class of an object type tag.
	static uint32_t ObjectClassOf(uint32_t typeTag);

	CMCCollisionMeshProvider();
	CMCCollisionMeshProvider(const CMCCollisionMeshProvider&) = delete;
	CMCCollisionMeshProvider& operator=(const CMCCollisionMeshProvider&) = delete;
	// Runs Shutdown.
	virtual ~CMCCollisionMeshProvider();

	void QueryCollisionMesh(TCollisionMeshProviderInfo* info) override;
	// Registers with the universe and for the three events.
	void Initialize() override;
	// The reverse of Initialize; it can be initialised again afterwards.
	void Shutdown() override;
	IMCCollisionSphereList* GetCollisionSphereList(int index) override;
	// Takes an IMCContactFilter (null removes it); returns it.
	void* SetContactFilter(void* filter) override;
	bool DescribeContact(const _STriangleInfo* triangle, uint32_t* a, uint32_t* b) override;
	bool AcceptContact(const _STriangleInfo* triangle, dContactGeom* contact) override;
	bool FilterContact(dGeomID o1, dGeomID o2, SMCPairRecord* pair, int count, dContact* contact) override;

	// A terrain-coordinate rectangle, unless invalidation is disabled.
	void InvalidateArea(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
	void InvalidateAll();
	// false adds one to the disable count, true takes one away.
	void EnableInvalidation(bool enable);
	bool IsInvalidationDisabled() const { return m_iInvalidationDisabled != 0; }

	// events::IEventListener
	const char* getName() const override { return "CMCCollisionMeshProvider"; }
	void onEvent(unsigned int eventId, const void* data) override;
	void onUnregisterEvent(unsigned int) override {}

	// The mesh manager that held the provider's mesh is going.
	void OnMeshManagerReleased() { m_iMesh = -1; }
	bool IsInitialized() const { return m_pEventSystem != nullptr; }

private:
	enum EEvent : int
	{
		EVENT_TERRAIN_CHANGED = 0,  // "TerrainGeometryHasChanged"
		EVENT_COLLISION_CHANGED,    // "CollisionGeometryHasChanged"
		EVENT_AFTER_RESET,          // "OnAfterTerrainReset"
		EVENT_COUNT,
	};

	tem::ITerrainModifier* TerrainService();
	void QueryCollisionGeometry(col::CCollisionMesh* mesh, TCollisionMeshProviderInfo* info,
	                            CMCCollisionSphere* sphere, const base::SVector3D& centre, float radius,
	                            col::ECollisionMeshLOD lod, uint32_t sgpId);
	// Whatever the disable count says.
	void InvalidateRectangle(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
	static base::SVector3D SceneOffset();

	tem::ITerrainModifier* m_pTerrainModifier = nullptr;  // one reference once found
	int m_iMesh = -1;
	IMCContactFilter* m_pContactFilter = nullptr;
	events::CEventSystem* m_pEventSystem = nullptr;  // one reference while initialised
	events::event_id m_EventIds[EVENT_COUNT];
	col::CMCContact m_Contact;
	int32_t m_iInvalidationDisabled = 0;
	C2DVectorSystem* m_pVectorSystem = nullptr;  // one reference while initialised
};
