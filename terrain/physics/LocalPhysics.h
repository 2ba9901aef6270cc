// Local physics: small private physics worlds beside the shared simulation,
// one per simulated item, exploding model, particle emitter with rigid
// particles, and the test worlds of the location analyser.
//
// - CMCLocalWorld wraps one IMCWorld of the physics universe with one simple
//   body (class 10) that carries all of its rigid bodies, turns scene
//   objects and model frames into rigid bodies and copies poses between
//   rigid bodies and scene objects. Its contact surfaces come from the
//   object database ("RB_Surfaces\SURFACE_..."); values that are not numbers,
//   and negative friction, bounce or ERP, are reported and leave the field.
// - CMCLocalSystem, the one process-wide owner of the local worlds, makes,
//   lists and deletes them and steps every listed world once a game tick
//   (PhysicsTick; the scene graph driver calls it); a step above
//   kMaxStepSeconds is skipped. It logs physics statistics every
//   kStatisticsSeconds and hands the spheres in which static geometry
//   changed to the universe at most every kInvalidationSeconds of ticked
//   time. Its construction installs the geometry debug drawer.
// - A world lives from CMCLocalSystem::CreateMCLocalWorld to
//   DeleteMCLocalWorld (or ShutDown); pointers to a deleted world must not be
//   kept. A copy of a world takes its name and physics switch, never its
//   physics world; the system cannot be copied.
//
// Main thread only; the cached universe, the default create-info and the
// invalidation spheres are process-wide and unguarded. A warm tick
// allocates nothing.
#pragma once

#include "OdeExtension/MCUniverse.h"
#include "base/Matrix.h"
#include "base/String.h"
#include "base/Vector3D.h"
#include "engine/gdb/GdbTypes.h"
#include "terrain/physics/PointerArray.h"

#include <cstdint>
#include <vector>

class CFrame;
namespace gdb {
struct T_SGP3DOBJECT;
}

class CMCLocalWorld
{
public:
	static constexpr float kMaxStepSeconds = 2.0f;
	static constexpr float kMinSide = 0.03f;          // shorter sides of a body are raised to this
	static constexpr float kSphereDensity = 5.0f;     // the mass of a scene object's body
	static constexpr float kBoxDensity = 100.0f;      // the mass of a frame's body
	static constexpr uint32_t kSlowMotionFlag = 0x40000;
	static constexpr float kSlowMotion = 0.1f;
	static constexpr uint32_t kBodyMarkColour = 0xffff0000u;
	static constexpr float kBodyMarkSize = 0.1f;
	static constexpr int kSimpleBodyClass = 10;
	// The surface a key without a readable "sMode" gets.
	static constexpr float kFallbackMu = 750.0f;
	static constexpr float kFallbackSlip = 0.00001f;
	static constexpr float kFallbackSoftErp = 0.05f;
	static constexpr const char* kDefaultSurfaceKey = "RB_Surfaces\\SURFACE_Default";
	static constexpr const char* kSurfaceKeyPrefix = "RB_Surfaces\\SURFACE_";

	// Constructions and destructions of local worlds.
	static uint32_t g_CreateCount;
	static uint32_t g_DestroyCount;

	explicit CMCLocalWorld(const char* name);
	CMCLocalWorld(const CMCLocalWorld& source);
	CMCLocalWorld& operator=(const CMCLocalWorld& source);
	// DestroyMCWorld.
	virtual ~CMCLocalWorld();
	// Deletes a world; null is accepted.
	static void Free(CMCLocalWorld* world);

	// Makes the physics world with the settings (the defaults for null), the
	// debug renderer and the collision-mesh provider; nothing without a
	// universe or when there is a world already.
	void CreateMCWorld(const _SWorldCreateInfo* info);
	// Destroys the physics world and forgets its body; physics goes off.
	void DestroyMCWorld();
	void Clear() { DestroyMCWorld(); }
	// A physics world of MotionCore needs nothing after its bodies exist.
	void PostCreateMCWorld() {}
	IMCWorld* GetMCWorld() const { return m_pWorld; }
	IMCBody* GetMCBody() const { return m_pBody; }
	// Makes the class-10 body on first use; null without a world.
	IMCSimpleBody* GetMCSimpleBody();
	bool IsEnablePhysics() const { return m_bEnablePhysics; }
	void SetEnablePhysics(bool on) { m_bEnablePhysics = on; }
	const char* GetName() const { return m_Name.c_str(); }
	void SetName(const char* name);
	// Whether the rigid bodies of this world collide with each other.
	void SetAllowInternalCollisions(bool on);
	// A rigid body of the world's simple body; null without one.
	CMCRigidBody* CreateRigidBody(_SGeometryParameter& geometry, const base::SVector3D& position,
	                              const dSurfaceParameters* surface);
	bool DeleteRigidBody(CMCRigidBody* rigidBody);
	// A body sized from a placed scene object's box: a sphere when every
	// side is at the minimum, else a box with a bounding radius; the mass of
	// a solid sphere of kSphereDensity. Null for id 0, a gone property, a
	// model without collision interface, or sizes that are not numbers.
	// The world is told the object id as its host value (every call, also
	// for id 0): the collision-mesh provider leaves that object out of the
	// world's meshes. The world's host byte is not set: nothing in the
	// physics library or the engine reads it, so a flag there would change
	// nothing.
	CMCRigidBody* CreateRigidbodyFromSGPId(long sgpId, const base::SVector3D& position, float mass,
	                                       const dSurfaceParameters* surface, bool setTransform);
	// Steps the world while physics is on (slow motion with the universe's
	// flag), then draws its debug views unless in a network session; steps
	// above kMaxStepSeconds are skipped.
	void Step(float seconds);
	// Marks the rigid bodies' positions while the universe asks for it.
	void RenderMCBody();

	// The geometry of a frame's mesh for an instance: the box lengths (kind 4
	// when 0 came in), the radius for a sphere. False without a mesh frame,
	// for a mesh of lines, a gone scene object or sizes that are not numbers.
	static bool QueryCreateGeometryParameter(_SGeometryParameter* geometry, long sgpId, CFrame* frame, int instance);
	// A box body for one visible mesh frame of an instance, posed on its
	// oriented box, driving the frame instance (its physics flag). A frame no
	// side of which is longer than minSize is hidden and gives null.
	static CMCRigidBody* CreateRigidBodyFromFrame(IMCBody* body, long sgpId, CFrame* frame, int instance,
	                                              float minSize, float mass, const dSurfaceParameters* surface);
	// Orientation and position from a row-vector transform.
	static void UpdateRigidbodyFromMatrix(const base::_SMatrix& matrix, CMCRigidBody* rigidBody);
	static void UpdateMCBodyFromMatrix(const base::_SMatrix& matrix, IMCBody* body);
	// Writes the body's pose into the scene object (events fire).
	static void UpdateSGPFromRigidbody(long sgpId, const CMCRigidBody* rigidBody);
	// The body takes the scene object's frame matrix.
	static void UpdateRigidbodyFromSGPId(long sgpId, CMCRigidBody* rigidBody);
	// The object's InstanceID; -1 for id 0 and a gone property.
	static int GetMeshInstanceID(long sgpId);
	// Contact flags from their names joined by "|" (case ignored, unknown
	// names ignored); false, mode untouched, for an empty text.
	static bool ParseSurfaceMode(const base::CString& text, int* mode);
	static void SetupSurfaceParameters(long key, dSurfaceParameters* surface);
	static void SetupDefaultWorldCreateInfo(_SWorldCreateInfo* info);

private:
	IMCWorld* m_pWorld = nullptr;
	IMCBody* m_pBody = nullptr;
	IMCSimpleBody* m_pSimpleBody = nullptr;
	bool m_bEnablePhysics = false;
	base::CString m_Name;
};

// The spheres in which static collision geometry changed, merged where they
// overlap, until the universe is told to drop its cached meshes there.
class CMCInvalidationSphereArray
{
public:
	static constexpr size_t kInitialCapacity = 256;
	static constexpr int kDebugSegments = 16;
	static constexpr uint32_t kDebugColour = 0xffff0000u;
	static constexpr int kDebugMilliseconds = 250;

	struct SSphere
	{
		base::SVector3D centre;
		float radius;
	};

	CMCInvalidationSphereArray() { m_Spheres.reserve(kInitialCapacity); }

	// Merges into the first stored sphere it overlaps or touches (unchanged
	// when that one holds it with room to spare), else appends.
	void AddSphere(const base::SVector3D& centre, float radius);
	// Tells the universe about every sphere and empties the array.
	void Invalidate();
	const std::vector<SSphere>& GetSpheres() const { return m_Spheres; }

private:
	std::vector<SSphere> m_Spheres;
};

class CMCLocalSystem : public TPointerArray<CMCLocalWorld*, CMCLocalWorld>
{
public:
	static constexpr size_t kReservedWorlds = 1024;
	static constexpr float kStatisticsSeconds = 30.0f;
	static constexpr float kInvalidationSeconds = 0.125f;
	static constexpr size_t kStatisticsChars = 1024;

	static CMCLocalSystem* m_pSingleton;
	static int m_iRefCounter;
	// Made by the first call; every call counts a user.
	static void CreateSingleton();
	// The last user's call deletes it.
	static void DeleteSingleton();
	// The spheres waiting for the next invalidation.
	static CMCInvalidationSphereArray& InvalidationSpheres();

	CMCLocalSystem(const CMCLocalSystem&) = delete;
	CMCLocalSystem& operator=(const CMCLocalSystem&) = delete;
	// Deletes every local world.
	~CMCLocalSystem() override;

	// A new world without a physics world, stepped from now on.
	CMCLocalWorld* CreateMCLocalWorld(const char* name);
	// Deletes a listed world; an unknown pointer is ignored.
	void DeleteMCLocalWorld(CMCLocalWorld* world);
	// Steps every world by the time since the previous tick (engine time in
	// milliseconds); the first tick and a tick after time ran backwards only
	// set the clock.
	void PhysicsTick(unsigned long nowMs);
	// Records the sphere of a scene object whose collision geometry changed.
	void InvalidateCollisionGeometry(const gdb::T_SGP3DOBJECT* object);
	// Deletes every local world.
	void ShutDown();
	size_t GetWorldCount() const { return size(); }
	// Changes whenever worlds may have gone behind their users' backs: a new
	// system, or ShutDown.
	uint32_t GetSerial() const { return m_uSerial; }
	// The physics statistics text the tick logs (only its first line without
	// a universe).
	static void FormatStatistics(char* out, size_t size);

private:
	CMCLocalSystem();

	unsigned long m_uPreviousTick = 0;
	uint32_t m_uSerial = 0;
};
