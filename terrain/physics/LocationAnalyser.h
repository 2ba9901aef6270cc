// The location analyser: questions about the static and dynamic geometry
// around a point, answered without touching the simulation. How high is the
// ground below a point, what do rays from a point hit in a ring of
// directions or in one direction, and where along a line is the next spot
// where a sphere touches nothing but terrain.
//
// - One analyser per process (CLocationAnalyser::GetInstance; the item
//   manager hands it out as its collision validator). Its test worlds are
//   local worlds that the local physics system owns and never steps: four
//   "LocationAnalyser_%d", one per collision-sphere list of the universe,
//   and "SpawnTestWorld" with its probe sphere; they are made on first use
//   and made again after the system went or shut down.
// - Rays are cast with the physics library's ray test; while a test runs the
//   analyser's own contact callbacks sit on the world's static meshes and
//   the ray, and record up to kMaxHits hits per ray, sorted nearest first.
//   Results stay in kMaxRays records until the next test (GetRayResult).
// - Rings hold 1 to kMaxRays rays (an arc one more than its count); other
//   rings are refused. FindSpawnPosition takes at most kMaxSpawnSteps steps.
// - Main thread only: the callbacks, the ring and the buffers are
//   process-wide. Storage is fixed; a warm query allocates nothing.
#pragma once

#include "OdeExtension/MCUniverse.h"
#include "base/Quaternion.h"
#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"

#include <cstdint>

class CMCLocalWorld;
namespace base {
class IBComInterface;
}
namespace col {
class ICollisionObject;
}

// What the game object behind a physics geometry tells the physics users
// (the analyser, the items' physics, the camera): the geometry object's user
// pointer (IMCGeometry::SetUserPointer) holds it.
class IMCCollisionUser
{
public:
	// The kind of a collision description that keeps an item's ground
	// correction off.
	static constexpr int kNoGroundCorrection = 4;

	// The game object the geometry belongs to; null for none.
	virtual base::IBComInterface* GetParentObject() = 0;
	// The collision user that stands for the owner (the object itself when
	// it is its own owner); null for none.
	virtual IMCCollisionUser* GetOwnerValue() = 0;
	// The physics geometry of this collision user.
	virtual dGeomID GetGeometry() = 0;
	// The kind of its collision description.
	virtual int GetCollisionKind() = 0;

protected:
	~IMCCollisionUser() = default;
};

// Interface id 61 of a game object: what class of thing a ray hit.
class IMCHitClass
{
public:
	static constexpr unsigned kInterfaceId = 61;

	// 1 and 2 give the hit kinds kHitKindClass1 and kHitKindClass2.
	virtual int GetHitClass() = 0;

protected:
	~IMCHitClass() = default;
};

// The game object behind a physics geometry (ResolveGeomOwner).
struct SGeomOwnerInfo
{
	IMCCollisionUser* userObject;     // the geometry object's user pointer
	base::IBComInterface* parentObject;
	IMCCollisionUser* ownerValue;
	void* parentInterface;            // the parent object's interface of id 2
	dBodyID body;                     // the geometry's ODE body
	uintptr_t reserved;               // left as it was
	int geomClass;                    // -1 for no geometry
};

// Fills the record: for a null geometry all zero with class -1; for a ray or
// a triangle mesh, and for a geometry without user object, only the body and
// the class; a user object without parent leaves the parent's interface
// null.
void ResolveGeomOwner(dGeomID geometry, SGeomOwnerInfo* record);

// One hit of a ray.
struct SLocationHit
{
	dContactGeom contact;  // for a static hit with the normal towards the ray
	bool isStatic;         // a triangle of the static collision meshes
	// Static: the collision object of the scene object or the terrain
	// (col::ICollisionObject); dynamic: the hit game object's interface of id 1.
	void* owner;
	// Static: the object class of the triangle; dynamic: kHitKindDynamic, or
	// what the game object's hit class gives.
	int kind;
};

// The hits of one ray.
struct SRayResult
{
	static constexpr int kMaxHits = 16;

	SLocationHit hits[kMaxHits];     // in the order they were found
	SLocationHit* order[kMaxHits];   // nearest first
	int count;                       // hits recorded
	float end[3];                    // start + direction x length
};

// The parameters of a ring test; the ring is built again when they change.
struct SRingParameters
{
	float startAngle;
	float sweep;       // 2 pi or more: a full circle of count rays, else an arc of count + 1
	int32_t count;
	float radius;      // the length of the rays
	float centre[3];
	uint32_t extra;    // compared, not used
};

class CMCCollisionValidator
{
public:
	// The collision object behind a triangle of the static meshes: the scene
	// object's, or the terrain's when the triangle names none; null (logged)
	// when the scene object is gone.
	static col::ICollisionObject* GetStaticObjectInfo(const _STriangleInfo& triangle);

	virtual void RingTest(const base::CWorldCoordinate& centre, const base::SQuaternion& orientation,
	                      const SRingParameters& parameters, int kind, bool followTerrain) = 0;
	// Rays from the centre over the ring turned by the orientation (x, y, z,
	// w); followTerrain bends them to keep their height above the terrain.
	// kind: the test world 0 to 3.
	virtual void RingTest(const base::SVector3D& centre, const base::SQuaternion& orientation,
	                      const SRingParameters& parameters, int kind, bool followTerrain) = 0;
	// One ray into record 0; releaseAfter lets the world's cached meshes go.
	virtual void RayTest(const base::SVector3D& start, const base::SVector3D& direction, float length, int kind,
	                     bool releaseAfter) = 0;
	virtual void RayTest(const base::CWorldCoordinate& start, const base::SVector3D& direction, float length,
	                     int kind) = 0;
	// Deprecated: reported, nothing else.
	virtual void SceneSphereTest(const base::SVector3D& position, float a, float b) = 0;
	virtual void SceneSphereTest(const base::CWorldCoordinate& position, float a, float b) = 0;
	virtual SRingParameters* GetRingParameters() = 0;
	// Record 0 to kMaxRays - 1; null for any other index.
	virtual SRayResult* GetRayResult(int index) = 0;
	virtual void EnableDebugDraw(bool on) = 0;
	virtual float QueryGroundHeight(const base::CWorldCoordinate& position, dContactGeom& contact, bool& found,
	                                const dGeomID* ignoreGeoms, unsigned ignoreCount) = 0;
	// The height of the highest contact of a ray 1.0 down from the position
	// (from just above the terrain when the position lies below it), else the
	// terrain height; found is cleared only when there is no world. With
	// staticOnly only the static meshes are tested; worldOverride replaces
	// test world 0 for this query.
	virtual float QueryGroundHeight(const base::SVector3D& position, dContactGeom& contact, bool& found,
	                                const dGeomID* ignoreGeoms, unsigned ignoreCount, IMCWorld* worldOverride,
	                                bool staticOnly) = 0;
	// Moves along z in steps of the radius until the probe sphere on the
	// terrain touches nothing else; false, the start in the outputs, when no
	// spot is free within kMaxSpawnSteps steps.
	virtual bool FindSpawnPosition(float radius, float x, float y, float z, float* outX, float* outY,
	                               float* outZ) = 0;
	// The contacts of the probe sphere at the position; 0 without probeOut.
	virtual int SpawnTest(float radius, float x, float y, float z, IMCGeometry** probeOut) = 0;
	// The first n records (0: the last ring) while debug drawing is on.
	virtual void DrawResults(int n, bool noRayLines) = 0;
	virtual void SetOptionBits(uint32_t bits) = 0;
	virtual void ClearOptionBits(uint32_t bits) = 0;
	virtual ~CMCCollisionValidator() = default;
};

class CLocationAnalyser : public CMCCollisionValidator
{
public:
	static constexpr int kTestWorlds = 4;
	static constexpr int kMaxRays = 256;
	static constexpr int kMaxSpawnSteps = 64;
	static constexpr int kGroundContacts = 16;
	static constexpr float kGroundRayLength = 1.0f;
	static constexpr float kBelowTerrainLift = 0.05f;
	static constexpr float kRingSphereFactor = 1.1f;
	static constexpr float kProbeRadius = 0.3f;
	static constexpr int kSpawnWorldList = 1;
	static constexpr int kDrawWorld = 1;
	static constexpr int kHitKindDynamic = 9;
	static constexpr int kHitKindClass1 = 6;
	static constexpr int kHitKindClass2 = 7;
	static constexpr int kTerrainObjectClass = 1;
	static constexpr uint32_t kRayColour = 0xffff0000u;
	static constexpr uint32_t kContactColour = 0xff00ffffu;
	static constexpr uint32_t kLabelColour = 0xff64ff00u;
	static constexpr uint32_t kSpawnDebugFlag = 0x20;
	static constexpr int32_t kDefaultCount = 12;
	static constexpr float kDefaultSweep = 6.2831855f;
	static constexpr float kDefaultRadius = 1.0f;

	static CLocationAnalyser& GetInstance();

	CLocationAnalyser();
	CLocationAnalyser(const CLocationAnalyser&) = delete;
	CLocationAnalyser& operator=(const CLocationAnalyser&) = delete;
	~CLocationAnalyser() override;

	void RingTest(const base::CWorldCoordinate& centre, const base::SQuaternion& orientation,
	              const SRingParameters& parameters, int kind, bool followTerrain) override;
	void RingTest(const base::SVector3D& centre, const base::SQuaternion& orientation,
	              const SRingParameters& parameters, int kind, bool followTerrain) override;
	void RayTest(const base::SVector3D& start, const base::SVector3D& direction, float length, int kind,
	             bool releaseAfter) override;
	void RayTest(const base::CWorldCoordinate& start, const base::SVector3D& direction, float length,
	             int kind) override;
	void SceneSphereTest(const base::SVector3D& position, float a, float b) override;
	void SceneSphereTest(const base::CWorldCoordinate& position, float a, float b) override;
	SRingParameters* GetRingParameters() override { return &m_Ring; }
	SRayResult* GetRayResult(int index) override;
	void EnableDebugDraw(bool on) override { m_bDebugDraw = on; }
	float QueryGroundHeight(const base::CWorldCoordinate& position, dContactGeom& contact, bool& found,
	                        const dGeomID* ignoreGeoms, unsigned ignoreCount) override;
	float QueryGroundHeight(const base::SVector3D& position, dContactGeom& contact, bool& found,
	                        const dGeomID* ignoreGeoms, unsigned ignoreCount, IMCWorld* worldOverride,
	                        bool staticOnly) override;
	bool FindSpawnPosition(float radius, float x, float y, float z, float* outX, float* outY, float* outZ) override;
	int SpawnTest(float radius, float x, float y, float z, IMCGeometry** probeOut) override;
	void DrawResults(int n, bool noRayLines) override;
	void SetOptionBits(uint32_t bits) override { m_uOptionBits |= bits; }
	void ClearOptionBits(uint32_t bits) override { m_uOptionBits &= ~bits; }

	uint32_t GetOptionBits() const { return m_uOptionBits; }
	// The rays of the ring as it stands (unit directions).
	int GetRingSize() const { return m_iRingSize; }
	const float* GetRingDirection(int k) const { return k >= 0 && k < m_iRingSize ? m_aRing[k] : nullptr; }
	// The test world of a kind (made when missing), or the override.
	IMCWorld* GetTestWorld(int kind);
	IMCWorld* GetSpawnWorld();

private:
	struct STestWorld
	{
		CMCLocalWorld* local;
		IMCWorld* world;
	};

	static int OnStaticContact(dGeomID triMesh, dGeomID other, int triangle, dContactGeom* contact);
	static void OnDynamicContact(dGeomID ray, dGeomID candidate, int count, dContactGeom* contacts);

	void CreateTestWorlds();
	// Forgets worlds that went with the local system.
	void CheckWorlds();
	void BuildRing(float start, float sweep, int count, float radius, bool reversed);
	SLocationHit* NextHit();
	void SortHits(SRayResult& record);
	// Installs the analyser's callbacks on the world's static meshes and ray.
	void BeginCasts(IMCWorld* world);
	void EndCasts(IMCWorld* world);
	int CheckedKind(int kind) const;

	STestWorld m_TestWorlds[kTestWorlds] = {};
	CMCLocalWorld* m_pSpawnLocalWorld = nullptr;
	IMCWorld* m_pSpawnWorld = nullptr;
	IMCGeometry* m_pSpawnProbe = nullptr;
	uint32_t m_uSystemSerial = 0;
	IMCWorld* m_pWorldOverride = nullptr;
	bool m_bDebugDraw = false;
	int m_iCurrentKind = 0;
	int m_iCurrentRay = 0;
	unsigned m_uHitCount = 0;
	SRingParameters m_Ring;
	int m_iRingSize = 0;
	float m_aRing[kMaxRays][4] = {};
	SRayResult m_Results[kMaxRays] = {};
	uint32_t m_uOptionBits = 0;
	// What the casts replaced.
	TMCTriContactCallback m_pSavedCallback = nullptr;
	int m_iSavedFirstContact = 0;
	int m_iSavedBackfaceCull = 0;
	dContact m_aGroundContacts[kGroundContacts] = {};
};
