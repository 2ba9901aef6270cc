/*
 * Answers geometric questions around a point by casting rays and a probe sphere into private
 * physics worlds that are never stepped. Those worlds are taken from the local physics system on
 * demand and forgotten whenever its serial changes. A ring or ray test runs BeginCasts, then one
 * RayTestAll per ray, then EndCasts. During that window the static callback, reached through
 * g_pCasting, and the dynamic callback append hits through NextHit into the record of the current
 * ray. SortHits then orders each record by contact depth. The ground query and the spawn search
 * use their own contact buffers instead of these records.
 */
#include "terrain/physics/LocationAnalyser.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Logging.h"
#include "effects/vector/VectorSystem.h"
#include "render/scene/Brell3D.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/SceneObject.h"
#include "terrain/physics/LocalPhysics.h"
#include "terrain/physics/PhysicsAccess.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using base::kTwoPi;
// Passed to QueryInterface on a hit's parent object: this id gives
// SGeomOwnerInfo::parentInterface, and kOwnerInterfaceId gives the owner stored in dynamic hits.
constexpr unsigned kParentInterfaceId = 2;
constexpr unsigned kOwnerInterfaceId = 1;
// Buffer size for the decimal hit index drawn beside each contact.
constexpr int kLabelChars = 16;

// The analyser whose test runs: the contact callbacks write into it.
CLocationAnalyser* g_pCasting = nullptr;

// Returns -FLT_MAX when no collision mesh manager exists, so any real height compares above it.
float TerrainHeight(const base::SVector3D& position)
{
	col::ICollisionMeshManager* manager = col::ICollisionMeshManager::Instance();
	return manager ? manager->GetInterpolatedTerrainHeight(CurrentSceneOffset(), position, nullptr) : -FLT_MAX;
}

// Converts a world coordinate to a position relative to the current scene offset, the frame all
// casts use.
base::SVector3D ToScene(const base::CWorldCoordinate& position)
{
	return base::SVector3D(position.GetRelativePosition(CurrentSceneOffset()));
}

void Copy3(float out[3], const base::SVector3D& v)
{
	out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

}  // namespace

// --- The owner of a geometry ---

void ResolveGeomOwner(dGeomID geometry, SGeomOwnerInfo* record)
{
	// A null record is ignored. For a real record the reserved field survives the reset and every
	// other field restarts at zero.
	if (!record)
		return;
	const uintptr_t reserved = record->reserved;
	*record = {};
	if (!geometry) {
		record->geomClass = -1;
		return;
	}
	record->reserved = reserved;
	record->geomClass = dGeomGetClass(geometry);
	record->body = dGeomGetBody(geometry);
	// Rays and triangle meshes stop here with only the class and the body filled, so their user
	// data is never read as an IMCGeometry.
	if (record->geomClass == dRayClass || record->geomClass == dTriMeshClass)
		return;
	auto* object = static_cast<IMCGeometry*>(dGeomGetData(geometry));
	record->userObject = object ? static_cast<IMCCollisionUser*>(object->GetUserPointer()) : nullptr;
	if (!record->userObject)
		return;
	record->parentObject = record->userObject->GetParentObject();
	record->ownerValue = record->userObject->GetOwnerValue();
	if (record->parentObject)
		record->parentObject->QueryInterface(kParentInterfaceId, &record->parentInterface);
}

// An sgpId of 0 means the triangle belongs to the terrain, whose object pointer is stored in the
// triangle itself. Any other id is looked up in the scene object table and can fail once that
// object has been removed.
col::ICollisionObject* CMCCollisionValidator::GetStaticObjectInfo(const _STriangleInfo& triangle)
{
	if (triangle.sgpId == 0)
		return static_cast<col::ICollisionObject*>(triangle.pTerrainObject);
	const gdb::T_SGP3DOBJECT* record = col::PeekSceneObject(static_cast<gdb::PropertyId>(triangle.sgpId));
	if (!record) {
		logging.Log(base::LOG_WARN, "CMCCollisionValidator::GetStaticObjectInfo() property ID %X is not valid anymore",
		            triangle.sgpId);
		return nullptr;
	}
	return col::ICollisionObject::FromHandle(record->ICollisionObjectPtr);
}

// --- The analyser ---

CLocationAnalyser& CLocationAnalyser::GetInstance()
{
	// Function-local static: built on first call, and every caller shares its ring, results and
	// worlds.
	static CLocationAnalyser s_Analyser;
	return s_Analyser;
}

CLocationAnalyser::CLocationAnalyser()
{
	// Defaults give a full circle of 12 unit rays: the sweep equals 2 pi, so BuildRing makes count
	// rays rather than count + 1.
	m_Ring = {0.0f, kDefaultSweep, kDefaultCount, kDefaultRadius, {0.0f, 0.0f, 0.0f}, 0};
	BuildRing(m_Ring.startAngle, m_Ring.sweep, m_Ring.count, 1.0f, false);
}

// The test worlds belong to the local system, which deletes them.
CLocationAnalyser::~CLocationAnalyser() = default;

// The system's serial changes when the local system is recreated. A serial of 0 stands for no
// system. On a change the stored world pointers are dropped without deleting them, because the
// system owned those worlds.
void CLocationAnalyser::CheckWorlds()
{
	CMCLocalSystem* system = CMCLocalSystem::m_pSingleton;
	const uint32_t serial = system ? system->GetSerial() : 0;
	if (serial == m_uSystemSerial)
		return;
	for (STestWorld& test : m_TestWorlds)
		test = {};
	m_pSpawnLocalWorld = nullptr;
	m_pSpawnWorld = nullptr;
	m_pSpawnProbe = nullptr;
	m_uSystemSerial = serial;
}

void CLocationAnalyser::CreateTestWorlds()
{
	CheckWorlds();
	CMCLocalSystem* system = CMCLocalSystem::m_pSingleton;
	if (!system)
		return;
	// Each test world receives binding mode i, matching its index. An existing local world whose
	// MC world is missing is reused rather than created again.
	for (int i = 0; i < kTestWorlds; ++i) {
		if (m_TestWorlds[i].world)
			continue;
		char name[32];
		snprintf(name, sizeof name, "LocationAnalyser_%d", i);
		CMCLocalWorld* local = m_TestWorlds[i].local ? m_TestWorlds[i].local : system->CreateMCLocalWorld(name);
		if (!local)
			continue;
		local->CreateMCWorld(nullptr);
		m_TestWorlds[i] = {local, local->GetMCWorld()};
		if (m_TestWorlds[i].world)
			m_TestWorlds[i].world->SetBindingMode(i);
	}
	// The spawn world is built only once per system serial, together with a single probe sphere of
	// radius kProbeRadius. The probe is parked at the origin between tests.
	if (m_pSpawnWorld)
		return;
	if (!m_pSpawnLocalWorld)
		m_pSpawnLocalWorld = system->CreateMCLocalWorld("SpawnTestWorld");
	if (!m_pSpawnLocalWorld)
		return;
	m_pSpawnLocalWorld->CreateMCWorld(nullptr);
	m_pSpawnWorld = m_pSpawnLocalWorld->GetMCWorld();
	if (!m_pSpawnWorld)
		return;
	m_pSpawnWorld->SetBindingMode(kSpawnWorldList);
	// The probe's contacts with the static meshes are recorded with their
	// triangles: the spawn search tells terrain from the rest by them.
	m_pSpawnWorld->SetTrimeshCallback(m_pSpawnWorld->GetDefaultTrimeshCallback());
	m_pSpawnProbe = m_pSpawnWorld->GetGeometryList()->CreateSphere(m_pSpawnWorld->GetSpace(), kProbeRadius);
	if (m_pSpawnProbe) {
		m_pSpawnProbe->SetGhosted(false);
		m_pSpawnProbe->SetContactRecording(true);
		m_pSpawnProbe->SetPosition(0.0f, 0.0f, 0.0f);
	}
}

IMCWorld* CLocationAnalyser::GetTestWorld(int kind)
{
	// An override bypasses CheckWorlds and the kind check entirely. QueryGroundHeight sets it for
	// one query.
	if (m_pWorldOverride)
		return m_pWorldOverride;
	CheckWorlds();
	kind = CheckedKind(kind);
	if (!m_TestWorlds[kind].world)
		CreateTestWorlds();
	return m_TestWorlds[kind].world;
}

IMCWorld* CLocationAnalyser::GetSpawnWorld()
{
	CheckWorlds();
	if (!m_pSpawnWorld)
		CreateTestWorlds();
	return m_pSpawnWorld;
}

int CLocationAnalyser::CheckedKind(int kind) const
{
	// An out-of-range kind raises an assertion and falls back to world 0 rather than failing.
	if (kind >= 0 && kind < kTestWorlds)
		return kind;
	base::BrellAssert(1, "CLocationAnalyser: there is no test world %d, world 0 is used", kind);
	return 0;
}

void CLocationAnalyser::BuildRing(float start, float sweep, int count, float radius, bool reversed)
{
	// A full circle gives count rays, because ray count would repeat ray 0. An arc gives count + 1
	// rays so that both ends are included. Example: sweep pi and count 4 give 5 rays at 0, 45, 90,
	// 135 and 180 degrees. x is sin(a) and z is cos(a), so angle 0 points along +z and y stays 0.
	const bool full = sweep >= kTwoPi;
	m_iRingSize = full ? count : count + 1;
	const float step = sweep / static_cast<float>(count);
	for (int k = 0; k < m_iRingSize; ++k) {
		const float a = reversed ? start - static_cast<float>(k) * step : start + static_cast<float>(k) * step;
		m_aRing[k][0] = radius * std::sin(a);
		m_aRing[k][1] = 0.0f;
		m_aRing[k][2] = radius * std::cos(a);
		m_aRing[k][3] = 0.0f;
	}
}

SRayResult* CLocationAnalyser::GetRayResult(int index)
{
	return index >= 0 && index < kMaxRays ? &m_Results[index] : nullptr;
}

SLocationHit* CLocationAnalyser::NextHit()
{
	// The hit counter resets per ray. Once 16 hits are stored, further contacts of that ray are
	// dropped and callers receive null.
	if (m_uHitCount >= SRayResult::kMaxHits)
		return nullptr;
	SRayResult& record = m_Results[m_iCurrentRay];
	SLocationHit* hit = &record.hits[m_uHitCount++];
	record.count = static_cast<int>(m_uHitCount);
	return hit;
}

void CLocationAnalyser::SortHits(SRayResult& record)
{
	// Only the first count entries of order are valid after the sort. Ties in depth keep no
	// guaranteed order.
	const int n = std::clamp(record.count, 0, SRayResult::kMaxHits);
	for (int i = 0; i < n; ++i)
		record.order[i] = &record.hits[i];
	std::sort(record.order, record.order + n,
	          [](const SLocationHit* a, const SLocationHit* b) { return a->contact.depth < b->contact.depth; });
}

int CLocationAnalyser::OnStaticContact(dGeomID triMesh, dGeomID, int triangle, dContactGeom* contact)
{
	// The callback is reached only through g_pCasting, which BeginCasts sets. Outside a test it
	// records nothing. It returns 1 on every path.
	CLocationAnalyser* self = g_pCasting;
	auto* buffer = static_cast<IMCMeshBuffer*>(dGeomGetData(triMesh));
	// Only a buffer's own triangles tell their objects.
	if (!self || !contact || !buffer || dGeomTriMeshGetMeshData(triMesh) != buffer->GetTriMeshData() ||
	    triangle < 0 || triangle >= buffer->GetIndexCount() / 3 || !buffer->GetTriangleInfo())
		return 1;
	// The triangle index is checked above against the buffer's own mesh data and index count
	// before it selects a triangle info entry.
	const _STriangleInfo& info = buffer->GetTriangleInfo()[triangle];
	col::ICollisionObject* object = GetStaticObjectInfo(info);
	if (!object)
		return 1;
	SLocationHit* hit = self->NextHit();
	if (!hit)
		return 1;
	hit->contact = *contact;
	// The contact normal is flipped so that it faces back along the ray, as the header documents
	// for static hits.
	for (int i = 0; i < 3; ++i)
		hit->contact.normal[i] = -hit->contact.normal[i];
	hit->isStatic = true;
	hit->owner = object;
	hit->kind = static_cast<int>(info.objectClass);
	return 1;
}

void CLocationAnalyser::OnDynamicContact(dGeomID, dGeomID candidate, int count, dContactGeom* contacts)
{
	CLocationAnalyser* self = g_pCasting;
	// Triangle meshes are skipped here because OnStaticContact already records their hits.
	if (!self || !candidate || !contacts || dGeomGetClass(candidate) == dTriMeshClass)
		return;
	SGeomOwnerInfo owner = {};
	ResolveGeomOwner(candidate, &owner);
	int kind = kHitKindDynamic;
	void* ownerInterface = nullptr;
	if (owner.parentObject) {
		void* found = nullptr;
		owner.parentObject->QueryInterface(IMCHitClass::kInterfaceId, &found);
		if (auto* hitClass = static_cast<IMCHitClass*>(found)) {
			const int cls = hitClass->GetHitClass();
			// Hit class 1 maps to kind 6 and class 2 to kind 7. Any other class, or a parent
			// without interface 61, keeps kind 9.
			kind = cls == 1 ? kHitKindClass1 : cls == 2 ? kHitKindClass2 : kind;
		}
		owner.parentObject->QueryInterface(kOwnerInterfaceId, &ownerInterface);
	}
	// The i-th contact is read at byte offset i times sizeof(dContact) from the start of the
	// buffer. Every contact of this candidate shares the same owner and kind.
	auto* bytes = reinterpret_cast<uint8_t*>(contacts);
	for (int i = 0; i < count; ++i) {
		SLocationHit* hit = self->NextHit();
		if (!hit)
			return;
		hit->contact = *reinterpret_cast<dContactGeom*>(bytes + static_cast<size_t>(i) * sizeof(dContact));
		hit->isStatic = false;
		hit->owner = ownerInterface;
		hit->kind = kind;
	}
}

void CLocationAnalyser::BeginCasts(IMCWorld* world)
{
	// BeginCasts and EndCasts must pair around every cast, and calls must not nest, because the
	// saved callback and ray flags are single fields. Setting first-contact to 0 reports every
	// contact along the ray, not just the first.
	g_pCasting = this;
	IMCTrimeshBinding* binding = world->GetTrimeshBinding();
	m_pSavedCallback = binding ? binding->GetContactCallback() : nullptr;
	world->SetTrimeshCallback(&OnStaticContact);
	dGeomID* holder = world->GetProbeRay();
	if (holder && *holder) {
		m_iSavedFirstContact = dGeomRayGetFirstContact(*holder);
		m_iSavedBackfaceCull = dGeomRayGetBackfaceCull(*holder);
		dGeomRaySetFirstContact(*holder, 0);
		dGeomRaySetBackfaceCull(*holder, 1);
	}
}

void CLocationAnalyser::EndCasts(IMCWorld* world)
{
	dGeomID* holder = world->GetProbeRay();
	if (holder && *holder) {
		dGeomRaySetFirstContact(*holder, m_iSavedFirstContact);
		dGeomRaySetBackfaceCull(*holder, m_iSavedBackfaceCull);
	}
	// Restores the trimesh callback that BeginCasts found, then clears g_pCasting so later
	// contacts are not recorded into this analyser.
	world->SetTrimeshCallback(m_pSavedCallback);
	g_pCasting = nullptr;
}

void CLocationAnalyser::RingTest(const base::CWorldCoordinate& centre, const base::SQuaternion& orientation,
                                 const SRingParameters& parameters, int kind, bool followTerrain)
{
	RingTest(ToScene(centre), orientation, parameters, kind, followTerrain);
}

void CLocationAnalyser::RingTest(const base::SVector3D& centre, const base::SQuaternion& orientation,
                                 const SRingParameters& parameters, int kind, bool followTerrain)
{
	const bool full = parameters.sweep >= kTwoPi;
	const int rays = full ? parameters.count : parameters.count + 1;
	// Example: count 300 with a full sweep needs 300 rays, more than 256, so the ring is refused
	// with an assertion. The previous results stay untouched in that case.
	if (parameters.count < 1 || rays > kMaxRays || !std::isfinite(parameters.startAngle) ||
	    !std::isfinite(parameters.sweep)) {
		base::BrellAssert(1, "CLocationAnalyser::RingTest(): a ring of %d rays is refused (1 to %d)", rays, kMaxRays);
		return;
	}
	m_iCurrentKind = CheckedKind(kind);
	IMCWorld* world = GetTestWorld(m_iCurrentKind);
	// The byte comparison covers every field, including centre and extra. m_Ring.centre is
	// overwritten with each call's centre, so a new centre alone also triggers a rebuild.
	const bool changed = std::memcmp(&parameters, &m_Ring, sizeof m_Ring) != 0;
	if (changed || (m_iRingSize == 0 && parameters.count != 0)) {
		m_Ring = parameters;
		BuildRing(m_Ring.startAngle, m_Ring.sweep, m_Ring.count, 1.0f, false);
	}
	Copy3(m_Ring.centre, centre);
	for (int k = 0; k < m_iRingSize; ++k)
		m_Results[k].count = 0;
	if (!world)
		return;
	BeginCasts(world);
	// The height of the centre above the terrain is recorded here. Each bent ray aims at the same
	// height above the terrain at its own end point.
	const float groundOffset = followTerrain ? centre.y - TerrainHeight(centre) : 0.0f;
	const float radius = m_Ring.radius;
	// The world's sphere, 1.1 times the ray length, is set before the binding refresh so that the
	// static meshes around the whole ring are bound.
	SMCSphere sphere = {{centre.x, centre.y, centre.z, 0.0f}, radius * kRingSphereFactor};
	world->SetSphere(&sphere);
	if (IMCTrimeshBinding* binding = world->GetTrimeshBinding())
		binding->Refresh();
	const float start[3] = {centre.x, centre.y, centre.z};
	for (int k = 0; k < m_iRingSize; ++k) {
		m_iCurrentRay = k;
		// Each ray uses the negated ring vector turned by the orientation.
		base::SVector3D direction(-m_aRing[k][0], -m_aRing[k][1], -m_aRing[k][2]);
		orientation.Rotate(direction);
		if (followTerrain) {
			base::SVector3D target(centre.x + direction.x * radius, 0.0f, centre.z + direction.z * radius);
			// Example: centre y 10 over terrain at 8 gives an offset of 2. With terrain 9 under
			// the target, the target y is 11 and the ray tilts upwards. A zero-length result keeps
			// the unbent direction.
			target.y = TerrainHeight(target) + groundOffset;
			base::SVector3D towards(target.x - centre.x, target.y - centre.y, target.z - centre.z);
			if (towards.Length() > 0.0f) {
				towards.Normalize();
				direction = towards;
			}
		}
		m_uHitCount = 0;
		m_Results[k].count = 0;
		const float along[3] = {direction.x, direction.y, direction.z};
		world->RayTestAll(start, along, radius, m_aGroundContacts, kGroundContacts, &OnDynamicContact, nullptr, 0,
		                  true, false, false);
		// The end point is recorded for drawing. It uses the final direction at full radius
		// whether or not anything was hit.
		Copy3(m_Results[k].end, base::SVector3D(centre.x + direction.x * radius, centre.y + direction.y * radius,
		                                        centre.z + direction.z * radius));
	}
	EndCasts(world);
	for (int k = 0; k < m_iRingSize; ++k)
		SortHits(m_Results[k]);
}

void CLocationAnalyser::RayTest(const base::SVector3D& start, const base::SVector3D& direction, float length,
                                int kind, bool releaseAfter)
{
	// A single ray writes only record 0. The ring's centre field also takes the start point so
	// that DrawResults draws from it.
	m_iCurrentKind = CheckedKind(kind);
	IMCWorld* world = GetTestWorld(m_iCurrentKind);
	m_Results[0].count = 0;
	if (!world)
		return;
	BeginCasts(world);
	Copy3(m_Ring.centre, start);
	m_iCurrentRay = 0;
	m_uHitCount = 0;
	const float from[3] = {start.x, start.y, start.z};
	const float along[3] = {direction.x, direction.y, direction.z};
	world->RayTestAll(from, along, length, m_aGroundContacts, kGroundContacts, &OnDynamicContact, nullptr, 0, false,
	                  false, false);
	Copy3(m_Results[0].end, base::SVector3D(start.x + direction.x * length, start.y + direction.y * length,
	                                        start.z + direction.z * length));
	EndCasts(world);
	SortHits(m_Results[0]);
	// With releaseAfter, the world's collision source is released after the cast, once sorting is
	// done.
	if (releaseAfter)
		if (CMCCollisionSphere* sphere = world->GetCollisionSource())
			static_cast<IMCCollisionSphere*>(sphere)->Release();
}

void CLocationAnalyser::RayTest(const base::CWorldCoordinate& start, const base::SVector3D& direction, float length,
                                int kind)
{
	RayTest(ToScene(start), direction, length, kind, false);
}

void CLocationAnalyser::SceneSphereTest(const base::SVector3D&, float, float)
{
	base::BrellAssert(1, "CLocationAnalyser::SceneSphereTest() is depricated");
}

void CLocationAnalyser::SceneSphereTest(const base::CWorldCoordinate& position, float a, float b)
{
	SceneSphereTest(ToScene(position), a, b);
}

float CLocationAnalyser::QueryGroundHeight(const base::CWorldCoordinate& position, dContactGeom& contact, bool& found,
                                           const dGeomID* ignoreGeoms, unsigned ignoreCount)
{
	return QueryGroundHeight(ToScene(position), contact, found, ignoreGeoms, ignoreCount, nullptr, false);
}

float CLocationAnalyser::QueryGroundHeight(const base::SVector3D& position, dContactGeom& contact, bool& found,
                                           const dGeomID* ignoreGeoms, unsigned ignoreCount, IMCWorld* worldOverride,
                                           bool staticOnly)
{
	// found is true from here on unless there is no world. A miss returns the terrain height with
	// found still true and the contact geoms null.
	contact.g1 = nullptr;
	contact.g2 = nullptr;
	const float terrain = TerrainHeight(position);
	found = true;
	if (worldOverride)
		m_pWorldOverride = worldOverride;
	IMCWorld* world = GetTestWorld(0);
	if (!world) {
		found = false;
		m_pWorldOverride = nullptr;
		return terrain;
	}
	base::SVector3D start = position;
	// A start below the terrain is lifted to 0.05 above it, so the 1.0-long downward ray still
	// reaches the terrain surface.
	if (start.y < terrain)
		start.y = terrain + kBelowTerrainLift;
	const float from[3] = {start.x, start.y, start.z};
	const float down[3] = {0.0f, -1.0f, 0.0f};
	const int n = world->RayTestAll(from, down, kGroundRayLength, m_aGroundContacts, kGroundContacts, nullptr,
	                                ignoreGeoms, ignoreGeoms ? static_cast<int>(ignoreCount) : 0, false, false,
	                                staticOnly);
	// The override lasts for this query only and is cleared before any result is used.
	m_pWorldOverride = nullptr;
	if (n <= 0)
		return terrain;
	// Of all contacts, the one with the greatest y wins, which is the topmost surface within the
	// ray's reach.
	int highest = 0;
	for (int i = 1; i < n; ++i)
		if (m_aGroundContacts[i].geom.pos[1] > m_aGroundContacts[highest].geom.pos[1])
			highest = i;
	contact = m_aGroundContacts[highest].geom;
	return static_cast<float>(contact.pos[1]);
}

int CLocationAnalyser::SpawnTest(float radius, float x, float y, float z, IMCGeometry** probeOut)
{
	if (!probeOut)
		return 0;
	IMCWorld* world = GetSpawnWorld();
	*probeOut = m_pSpawnProbe;
	if (!world || !m_pSpawnProbe)
		return 0;
	SMCSphere sphere = {{x, y, z, 0.0f}, radius};
	world->SetSphere(&sphere);
	if (IMCTrimeshBinding* binding = world->GetTrimeshBinding())
		binding->Refresh();
	m_pSpawnProbe->ClearContacts();
	m_pSpawnProbe->SetRadius(radius);
	m_pSpawnProbe->SetPosition(x, y, z);
	m_pSpawnProbe->SetActive(true);
	// The probe is repositioned, resized and its old contacts cleared before colliding, so only
	// this test's contacts remain in its contact ring.
	const int contacts = world->Collide(nullptr, m_pSpawnProbe->GetGeom());
	IMCUniverse* universe = localphysics::Universe();
	if (universe && universe->HasFlagBitsA(kSpawnDebugFlag))
		for (int i = 0; i < IMCGeometry::kContactRing; ++i)
			if (SMCGeometryContact* c = m_pSpawnProbe->GetContact(i); c && (c->contact.g1 || c->contact.g2))
				world->DrawContact(&c->contact, false, kContactColour);
	// The probe goes back to the origin so it does not stay at the tested spot between tests.
	m_pSpawnProbe->SetPosition(0.0f, 0.0f, 0.0f);
	return contacts;
}

bool CLocationAnalyser::FindSpawnPosition(float radius, float x, float y, float z, float* outX, float* outY,
                                          float* outZ)
{
	if (outX)
		*outX = x;
	if (outY)
		*outY = y;
	if (outZ)
		*outZ = z;
	for (int step = 0; step < kMaxSpawnSteps; ++step) {
		// The search moves only along +z, with the probe at terrain height. The input y is never
		// used in the search and the reported y stays as given. Example: radius 0.5 and z 10 try
		// 10, 10.5, and so on up to 41.5.
		const float atZ = z + static_cast<float>(step) * radius;
		const float ground = TerrainHeight(base::SVector3D(x, 0.0f, atZ));
		IMCGeometry* probe = nullptr;
		int blocking = 0;
		// Contacts whose triangle object class is terrain do not block. A test with no contacts
		// counts as free.
		if (SpawnTest(radius, x, ground, atZ, &probe) > 0 && probe)
			for (int i = 0; i < IMCGeometry::kContactRing; ++i)
				if (SMCGeometryContact* c = probe->GetContact(i); c && (c->contact.g1 || c->contact.g2) &&
				                                                   c->info.objectClass != kTerrainObjectClass)
					++blocking;
		if (blocking == 0) {
			if (outZ)
				*outZ = atZ;
			return true;
		}
	}
	if (outZ)
		*outZ = z;
	return false;
}

void CLocationAnalyser::DrawResults(int n, bool noRayLines)
{
	if (!m_bDebugDraw)
		return;
	CheckWorlds();
	// Drawing uses test world 1 or the override, whichever world the results came from. Labels
	// give each hit's rank in nearest-first order, read through the order pointers that SortHits
	// filled.
	IMCWorld* world = m_pWorldOverride ? m_pWorldOverride : m_TestWorlds[kDrawWorld].world;
	if (!world)
		return;
	if (n == 0)
		n = m_iRingSize;
	n = std::clamp(n, 0, kMaxRays);
	auto* renderer = static_cast<IMCRenderer*>(world->GetObject()->GetUserData());
	C2DVectorSystem* vectors = localphysics::VectorSystem();
	for (int k = 0; k < n; ++k) {
		const SRayResult& record = m_Results[k];
		if (!noRayLines && renderer)
			renderer->DrawLine(m_Ring.centre, record.end, kRayColour);
		for (int i = 0; i < std::clamp(record.count, 0, SRayResult::kMaxHits); ++i) {
			const SLocationHit* hit = record.order[i];
			if (!hit)
				continue;
			world->DrawContact(&hit->contact, false, kContactColour);
			if (vectors) {
				char label[kLabelChars];
				snprintf(label, sizeof label, "%d", i);
				vectors->Add3DTextPosition(base::SVector3D(float(hit->contact.pos[0]), float(hit->contact.pos[1]),
				                                           float(hit->contact.pos[2])),
				                           label, kLabelColour, true);
			}
		}
	}
}
