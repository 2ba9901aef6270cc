/*
 * Implements the physics universe's collision-mesh provider as a single process-wide object.
 * Initialize registers it with the universe, looks up the vector-drawing, event and terrain
 * services, and subscribes to three terrain events; Shutdown undoes each step and gives back the
 * pooled mesh. For a query sphere, QueryCollisionMesh checks the sphere and borrows one mesh from
 * the collision-mesh manager, and QueryCollisionGeometry fills that mesh from the collision grid.
 * It then copies the triangles into the sphere's per-kind mesh buffers, each triangle with its own
 * three vertices and an attribute record. Terrain events and the invalidation calls turn changed
 * rectangles into spheres the universe invalidates, and contact callbacks go to an optional
 * filter.
 */
#include "terrain/col/CollisionMeshProvider.h"

#include "base/Assert.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "effects/vector/VectorSystem.h"
#include "engine/Global.h"
#include "engine/PhysicsUniverse.h"
#include "render/scene/Brell3D.h"
#include "terrain/col/AABBox.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/tem/TerrainModifier.h"
#include "terrain/tem/TerrainModules.h"

#include <cfloat>
#include <cmath>

namespace {

// m_EventIds[i] receives the id of kEventNames[i], so the EVENT_ constants that onEvent uses must
// follow this order.
constexpr const char* kEventNames[] = {"TerrainGeometryHasChanged", "CollisionGeometryHasChanged",
                                       "OnAfterTerrainReset"};
constexpr uint32_t kRequestColour = 0xff0000ffu;
constexpr uint32_t kProbeSphereColour = 0xff00ff00u;
constexpr uint32_t kInvalidationColour = 0xffff0000u;
// How long each debug drawing stays, in milliseconds, when collision rendering is on.
constexpr int kRequestMs = 100;
constexpr int kSphereMs = 1000;
constexpr int kInvalidationMs = 250;
constexpr int kInvalidationSegments = 16;
constexpr float kTerrainUnit = 0.00390625f;  // a world unit is 256 terrain units
// Triangles with an edge this short (squared) are left out.
constexpr float kSmallBuildingEdge = 0.0037f;
// This is a squared length like the building limit: 0.000049 is an edge of 0.007, and 0.0037 is
// about 0.061.
constexpr float kSmallFenceEdge = 0.000049f;

constexpr uint32_t kTagTerrain = col::MakeTag("terr");
constexpr uint32_t kTagBuilding = col::MakeTag("buil");
constexpr uint32_t kTagTree = col::MakeTag("tree");
constexpr uint32_t kTagBush = col::MakeTag("bush");
constexpr uint32_t kTagFence = col::MakeTag("fnce");
constexpr uint32_t kTagXfil = col::MakeTag("xfil");

float ProviderSquaredDistance(const base::SVector3D& a, const base::SVector3D& b)
{
	const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
	return dx * dx + dy * dy + dz * dz;
}

// Squared lengths are compared so no square root is needed. An edge exactly at the limit counts as
// short.
bool HasShortEdge(const col::CTriangle& triangle, float limit)
{
	const base::SVector3D &a = *triangle.m_pVertex[0], &b = *triangle.m_pVertex[1], &c = *triangle.m_pVertex[2];
	return ProviderSquaredDistance(a, b) <= limit || ProviderSquaredDistance(b, c) <= limit || ProviderSquaredDistance(c, a) <= limit;
}

// Terrain and fences each get a buffer of their own, and every other tag shares the third.
int BufferOf(uint32_t tag)
{
	if (tag == kTagTerrain)
		return CMCCollisionMeshProvider::BUFFER_TERRAIN;
	if (tag == kTagFence)
		return CMCCollisionMeshProvider::BUFFER_FENCE;
	return CMCCollisionMeshProvider::BUFFER_OTHER;
}

// What the triangles of one sequence carry.
struct SSequenceInfo
{
	int buffer;
	uint32_t tag;
	uint32_t sgpId;
	uint32_t contactFlags;
	uint32_t objectClass;
	void* terrainObject;
};

// A sequence without an object gets tag 0, id 0 and flags 0. Only terrain sequences carry their
// object pointer into the triangle records.
SSequenceInfo DescribeSequence(const col::SCollisionMeshSequence& sequence)
{
	const col::ICollisionObject* object = sequence.collisionObject;
	const uint32_t tag = object ? object->m_uTypeTag : 0;
	SSequenceInfo info = {BufferOf(tag), tag, object ? static_cast<uint32_t>(object->m_SGPId) : 0u,
	                      object ? object->getContactFlags() : 0u, CMCCollisionMeshProvider::ObjectClassOf(tag),
	                      nullptr};
	if (tag == kTagTerrain)
		info.terrainObject = const_cast<col::ICollisionObject*>(object);
	return info;
}

// Whether a triangle of this sequence is left out at this level of detail.
bool Dropped(const col::CTriangle& triangle, uint32_t tag, col::ECollisionMeshLOD lod)
{
	// Short-edged buildings are dropped at every LOD except 2, and short-edged fences only at 2;
	// nothing else is ever dropped.
	if (lod != 2 && tag == kTagBuilding)
		return HasShortEdge(triangle, kSmallBuildingEdge);
	if (lod == 2 && tag == kTagFence)
		return HasShortEdge(triangle, kSmallFenceEdge);
	return false;
}

}  // namespace

CMCCollisionMeshProvider& CMCCollisionMeshProvider::GetInstance()
{
	// This function-local static is made on first call and destroyed at program exit, where its
	// destructor runs Shutdown.
	static CMCCollisionMeshProvider s_Provider;
	return s_Provider;
}

uint32_t CMCCollisionMeshProvider::ObjectClassOf(uint32_t tag)
{
	if (tag == kTagTerrain)
		return CLASS_TERRAIN;
	if (tag == kTagBuilding)
		return CLASS_BUILDING;
	if (tag == kTagTree)
		return CLASS_TREE;
	if (tag == kTagBush)
		return CLASS_BUSH;
	if (tag == kTagFence)
		return CLASS_FENCE;
	if (tag == kTagXfil)
		return CLASS_XFIL;
	return CLASS_OTHER;
}

CMCCollisionMeshProvider::CMCCollisionMeshProvider()
{
	// kNoEvent marks an id that was never registered, so Shutdown skips unregistering it.
	for (events::event_id& id : m_EventIds)
		id = events::kNoEvent;
}

CMCCollisionMeshProvider::~CMCCollisionMeshProvider() { Shutdown(); }

base::SVector3D CMCCollisionMeshProvider::SceneOffset()
{
	return CurrentSceneOffset();
}

tem::ITerrainModifier* CMCCollisionMeshProvider::TerrainService()
{
	if (!m_pTerrainModifier)
		m_pTerrainModifier = tem::QueryRegisteredTerrainService("CMCCollisionMeshProvider");
	return m_pTerrainModifier;
}

// --- Life ---

void CMCCollisionMeshProvider::Initialize()
{
	// The provider is set on the universe before any lookup, so it stays registered even when the
	// event system is missing and the method returns early.
	IMCUniverse* universe = physics::GetMCUniverseInternal();
	if (!universe) {
		base::BrellAssert(1, "CMCCollisionMeshProvider::Initialize(): No Universe no fun");
		return;
	}
	universe->SetCollisionMeshProvider(this);
	if (!m_pVectorSystem)
		m_pVectorSystem = base::QueryRegistered<C2DVectorSystem>(base::IID_2DVECTORSYSTEM, "CMCCollisionMeshProvider");
	// Once the event system is held, a repeated Initialize skips the subscription, so listeners
	// are not registered twice.
	if (!m_pEventSystem) {
		m_pEventSystem = base::QueryRegistered<events::CEventSystem>(base::IID_EVENTSYSTEM, "CMCCollisionMeshProvider");
		if (!m_pEventSystem) {
			base::BrellAssert(1, "CMCCollisionMeshProvider::CMCCollisionMeshProvider() [sorrel]: Failed to obtain "
			                   "pointer to Event System.");
			return;
		}
		for (int i = 0; i < EVENT_COUNT; ++i) {
			m_EventIds[i] = m_pEventSystem->getEventIDByName(kEventNames[i], true);
			// This reports each name whose id could not be had; the loop below then reports it
			// again as a failed listener registration.
			base::BrellAssert(m_EventIds[i] == events::kNoEvent,
			                "CMCCollisionMeshProvider::CMCCollisionMeshProvider() [sorrel]: failed to register and/ or "
			                "get event id of the %s event.",
			                kEventNames[i]);
		}
		for (events::event_id id : m_EventIds)
			if (id == events::kNoEvent || !m_pEventSystem->registerEventListener(id, this))
				base::BrellAssert(1, "CMCCollisionMeshProvider::CMCCollisionMeshProvider() [sorrel]: failed to register "
				                   "as event listener.");
	}
	// A missing terrain service is reported but does not stop the setup. Without it, queries never
	// consult the grid.
	if (!TerrainService())
		base::BrellAssert(1, "TerrainModifer not found.");
}

void CMCCollisionMeshProvider::Shutdown()
{
	// The mesh goes back first. If no manager exists at this point, Instance makes a new one.
	if (m_iMesh != col::kNoMesh) {
		if (col::ICollisionMeshManager* manager = col::ICollisionMeshManager::Instance())
			manager->ReleaseMesh(m_iMesh);
		m_iMesh = col::kNoMesh;
	}
	if (m_pTerrainModifier)
		m_pTerrainModifier->Release();
	m_pTerrainModifier = nullptr;
	// The listener, the event ids, the event system and the universe registration are undone only
	// when the event system is held. The universe is cleared only while it still points at this
	// provider.
	if (m_pEventSystem) {
		m_pEventSystem->unregisterEventListener(this);
		for (events::event_id& id : m_EventIds) {
			if (id != events::kNoEvent && !m_pEventSystem->unregisterEvent(id))
				base::BrellAssert(1, "CMCCollisionMeshProvider::~CMCCollisionMeshProvider() [sorrel]: failed to "
				                   "unregister event -- why?");
			id = events::kNoEvent;
		}
		m_pEventSystem->Release();
		m_pEventSystem = nullptr;
		if (IMCUniverse* universe = physics::GetMCUniverseInternal())
			if (universe->GetCollisionMeshProvider() == this)
				universe->SetCollisionMeshProvider(nullptr);
	}
	// Every member is cleared, so a second Shutdown, such as the destructor's after an explicit
	// one, does nothing more.
	if (m_pVectorSystem)
		m_pVectorSystem->Release();
	m_pVectorSystem = nullptr;
}

IMCCollisionSphereList* CMCCollisionMeshProvider::GetCollisionSphereList(int index)
{
	IMCUniverse* universe = physics::GetMCUniverseInternal();
	if (!universe) {
		base::BrellAssert(1, "No Universe no fun");
		return nullptr;
	}
	return universe->GetCollisionSphereList(index);
}

// --- Contacts ---

void* CMCCollisionMeshProvider::SetContactFilter(void* filter)
{
	// The given filter is returned as it is, not the one it replaces; null removes filtering.
	m_pContactFilter = static_cast<IMCContactFilter*>(filter);
	return filter;
}

bool CMCCollisionMeshProvider::DescribeContact(const _STriangleInfo* triangle, uint32_t* a, uint32_t* b)
{
	// Without a filter, each of the three contact callbacks accepts everything.
	return m_pContactFilter ? m_pContactFilter->DescribeContact(triangle, a, b) : true;
}

bool CMCCollisionMeshProvider::AcceptContact(const _STriangleInfo* triangle, dContactGeom* contact)
{
	return m_pContactFilter ? m_pContactFilter->AcceptContact(triangle, contact) : true;
}

bool CMCCollisionMeshProvider::FilterContact(dGeomID o1, dGeomID o2, SMCPairRecord* pair, int count,
                                             dContact* contact)
{
	return m_pContactFilter ? m_pContactFilter->FilterContact(o1, o2, pair, count, contact) : true;
}

// --- Queries ---

void CMCCollisionMeshProvider::QueryCollisionMesh(TCollisionMeshProviderInfo* info)
{
	// The info and its sphere list are required; without either nothing is written, not even
	// info->result.
	if (!info || !info->pCollisionSphereList) {
		base::BrellAssert(1, "CMCCollisionMeshProvider::QueryCollisionMesh(...) Provide a valid "
		                   "TCollisionMeshProviderInfo");
		return;
	}
	const bool debug = base::blGlobal.bRenderCollision;
	if (debug && m_pVectorSystem)
		m_pVectorSystem->DrawSphere(info->centre, info->radius, kRequestColour, kRequestMs);
	// The sphere list hands out the sphere for this centre and radius, and the sphere becomes the
	// result before any checks.
	CMCCollisionSphere* sphere =
	    info->pCollisionSphereList->Require(info->centre[0], info->centre[1], info->centre[2], info->radius);
	info->result = sphere;
	if (!sphere) {
		base::BrellAssert(1, "CMCCollisionMeshProvider::QueryCollisionMesh(...) unable to get a collision sphere");
		return;
	}
	IMCMeshBufferList* list = sphere->GetMeshBufferList();
	// Geometry already in the sphere's buffers is kept, and the grid is not asked again.
	if (list && list->GetVertexTotal() != 0)
		return;

	float centre[3];
	float radius = 0.0f;
	sphere->GetSphere(centre, &radius);
	const base::SVector3D scene(centre[0], centre[1], centre[2]), offset = SceneOffset();
	base::CWorldCoordinate world;
	world.FromPositionAndOffset(scene, offset);
	// A NaN value, a world coordinate below 0, or a radius over kMaxSphereRadius rejects the
	// sphere. It is released, the result becomes null, and a warning is logged.
	const bool invalid = std::isnan(centre[0]) || std::isnan(centre[1]) || std::isnan(centre[2]) ||
	                     std::isnan(radius) || world.x < 0 || world.y < 0 || world.z < 0 || radius > kMaxSphereRadius;
	// A sphere radius of -1 is logged as the requested radius instead; the value is used only in
	// the log.
	const float shownRadius = radius == -1.0f ? info->radius : radius;
	const char* worldName = info->world ? info->world->GetName() : "Universe";
	if (invalid) {
		if (info->world)
			info->world->Summary();
		sphere->Release();
		info->result = nullptr;
		logging.Log(base::LOG_WARN,
		            "CMCCollisionMeshProvider::QueryCollisionMesh(...) world '%s' Invalid Sphere coordinates !!! "
		            "Pos[World(%.2f %.2f %.2f) Scene(%.2f, %.2f, %.2f)] Radius(%.2f)",
		            worldName, world.GetXDouble(), world.GetYDouble(), world.GetZDouble(), double(centre[0]),
		            double(centre[1]), double(centre[2]), double(shownRadius));
		return;
	}
	if (debug) {
		logging.Log(base::LOG_INFO,
		            "CMCCollisionMeshProvider::QueryCollisionMesh(...) world '%s' Sphere coordinates "
		            "Pos[World(%.2f %.2f %.2f) Scene(%.2f, %.2f, %.2f)] Radius(%.2f)",
		            worldName, world.GetXDouble(), world.GetYDouble(), world.GetZDouble(), double(centre[0]),
		            double(centre[1]), double(centre[2]), double(shownRadius));
		if (m_pVectorSystem)
			m_pVectorSystem->DrawSphere(centre, radius, kProbeSphereColour, kSphereMs);
	}
	const float maxRadius = info->pCollisionSphereList->GetCreateMaxRadius();
	// This is reported when the list's creation radius exceeds the gather limit; the query goes on
	// either way.
	base::BrellAssert(maxRadius > kMaxGatherRadius, "pInfo->pCollisionSphereList->GetCreateMaxRadius() %f",
	                double(maxRadius));
	// Gathering never reaches beyond kMaxGatherRadius, whatever the sphere's own radius.
	const float gatherRadius = radius > kMaxGatherRadius ? kMaxGatherRadius : radius;

	col::ICollisionMeshManager* manager = col::ICollisionMeshManager::Instance();
	if (!manager)
		return;
	// The first query borrows the mesh, and later ones only reset it; the mesh stays borrowed
	// until Shutdown. After a failed acquire, the next query tries again.
	if (m_iMesh == col::kNoMesh)
		m_iMesh = manager->AcquireMesh(kMeshVertices, kMeshIndexWords);
	else
		manager->ResetMesh(m_iMesh);
	col::CCollisionMesh* mesh = m_iMesh != col::kNoMesh ? manager->GetMesh(m_iMesh) : nullptr;
	if (!mesh)
		return;
	col::ECollisionMeshLOD lod;
	// The sphere list index picks the LOD: list 0 gives 2, list 2 gives 4, and any other gives 3.
	switch (info->listIndex) {
	case 0:
		lod = static_cast<col::ECollisionMeshLOD>(2);
		break;
	case 2:
		lod = static_cast<col::ECollisionMeshLOD>(4);
		break;
	default:
		lod = static_cast<col::ECollisionMeshLOD>(3);
		break;
	}
	// Without a world, 0 is passed as the id.
	const uint32_t sgpId = info->world ? info->world->GetHostValue() : 0;
	QueryCollisionGeometry(mesh, info, sphere, scene, gatherRadius, lod, sgpId);
}

void CMCCollisionMeshProvider::QueryCollisionGeometry(col::CCollisionMesh* mesh, TCollisionMeshProviderInfo*,
                                                      CMCCollisionSphere* sphere, const base::SVector3D& centre,
                                                      float radius, col::ECollisionMeshLOD lod, uint32_t sgpId)
{
	IMCMeshBufferList* list = sphere->GetMeshBufferList();
	if (!list)
		return;
	const base::SVector3D offset = SceneOffset();
	tem::ITerrainModifier* terrain = TerrainService();
	// Without a terrain service the ground is the lowest float, so the test below fails and the
	// grid is never asked.
	const float ground = terrain ? terrain->getInterpolatedTerrainHeightAt(offset, centre, nullptr) : -FLT_MAX;
	// The grid is asked only when the ground lies within the sphere's height range, extended by
	// kTerrainGateBelow downwards. Example: with centre y 10 and radius 5, the ground must lie
	// above 5 - kTerrainGateBelow and below 15.
	if (centre.y - radius - kTerrainGateBelow < ground && ground < centre.y + radius) {
		if (ICollisionGrid* grid = ICollisionGrid::m_pSingleton) {
			base::CWorldCoordinate world;
			world.FromPositionAndOffset(centre, offset);
			// The host's id goes to the grid as a one-element list, with its count of 1.
			const long ignored[1] = {static_cast<long>(sgpId)};
			grid->AddToCollisionMesh(mesh, nullptr, world, radius, offset, lod, 1, ignored, kGridFlags);
		}
	}

	// The mesh was reset before this call, so the count covers only what the grid just added.
	const unsigned n = mesh->GetIndexCnt();
	IMCMeshBuffer* buffers[BUFFER_COUNT];
	for (int i = 0; i < BUFFER_COUNT; ++i)
		buffers[i] = list->GetBuffer(static_cast<unsigned>(i), true);
	list->ClearAll();
	// These checks report a count above the mesh capacities; they do not stop the copy.
	base::BrellAssert(n > unsigned(kMeshIndexWords),
	                "CMCCollisionMeshProvider::QueryCollisionGeometry\ncollisionMeshIndexCnt>maxIndexCount (%d > %d)",
	                int(n), kMeshIndexWords);
	base::BrellAssert(n > unsigned(kMeshVertices),
	                "CMCCollisionMeshProvider::QueryCollisionGeometry\ncollisionMeshIndexCnt>maxVertCount (%d > %d)",
	                int(n), kMeshVertices);

	int triangles[BUFFER_COUNT] = {};
	if (n > 0) {
		// The buffers are sized by the triangles that go into them, counted
		// by the same rule that sorts them.
		int counted[BUFFER_COUNT] = {};
		// The first pass counts the triangles per buffer. Dropped triangles are counted too, so
		// each count is an upper bound on what the second pass writes.
		for (col::CCollisionMeshIterator it(*mesh); !it.IsAtEnd(); it.Next())
			++counted[BufferOf(it.GetSequence()->collisionObject ? it.GetSequence()->collisionObject->m_uTypeTag : 0)];
		float* vertices[BUFFER_COUNT] = {};
		uint32_t* indices[BUFFER_COUNT] = {};
		_STriangleInfo* attributes[BUFFER_COUNT] = {};
		bool reserved[BUFFER_COUNT] = {};
		const col::SCollisionMeshSequence* current = nullptr;
		SSequenceInfo sequence = {};
		for (col::CCollisionMeshIterator it(*mesh); !it.IsAtEnd(); it.Next()) {
			if (it.GetSequence() != current) {
				current = it.GetSequence();
				sequence = DescribeSequence(*current);
				const int b = sequence.buffer;
				// Each buffer is reserved once, on the first sequence that maps to it, for three
				// vertices and three indices per counted triangle.
				if (!reserved[b] && buffers[b]) {
					buffers[b]->Reserve(3 * counted[b], 3 * counted[b]);
					vertices[b] = buffers[b]->GetVertices();
					indices[b] = buffers[b]->GetIndices();
					attributes[b] = buffers[b]->GetTriangleInfo();
					reserved[b] = true;
				}
			}
			const int b = sequence.buffer;
			// A buffer that could not be had, or one already full, and every dropped triangle are
			// skipped, and the triangle number does not advance.
			if (!vertices[b] || !indices[b] || !attributes[b] || triangles[b] >= counted[b] ||
			    Dropped(it, sequence.tag, lod))
				continue;
			const int t = triangles[b]++;
			for (int corner = 0; corner < 3; ++corner) {
				const base::SVector3D& v = *it.m_pVertex[corner];
				// Triangles share no vertices: triangle t gets vertices 3t to 3t + 2 and identical
				// indices. Example: t = 2 writes floats 18 to 26 and indices 6, 7 and 8.
				float* out = vertices[b] + 3 * (3 * t + corner);
				out[0] = v.x;
				out[1] = v.y;
				out[2] = v.z;
				indices[b][3 * t + corner] = static_cast<uint32_t>(3 * t + corner);
			}
			// Each triangle records the provider, the object's id, the sequence's material, the
			// terrain object, the contact flags, the tag and the object class.
			attributes[b][t] = {static_cast<IMCCollisionMeshProvider*>(this), sequence.sgpId,
			                    static_cast<uint32_t>(current->material), sequence.terrainObject, sequence.contactFlags,
			                    sequence.tag, sequence.objectClass};
		}
	}
	// Only buffers that received triangles get counts; the others stay as ClearAll left them.
	for (int b = 0; b < BUFFER_COUNT; ++b)
		if (buffers[b] && triangles[b] > 0) {
			buffers[b]->SetIndexCount(3 * triangles[b]);
			buffers[b]->SetVertexCount(3 * triangles[b]);
		}
	// The list is rebuilt even when nothing was written, leaving the sphere with empty buffers.
	list->Rebuild();
}

// --- Invalidation ---

void CMCCollisionMeshProvider::InvalidateArea(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
	// InvalidateArea and InvalidateAll check the disable count, but the events in onEvent
	// invalidate regardless of it.
	if (!IsInvalidationDisabled())
		InvalidateRectangle(x0, y0, x1, y1);
}

void CMCCollisionMeshProvider::InvalidateAll()
{
	if (IsInvalidationDisabled())
		return;
	IMCUniverse* universe = physics::GetMCUniverseInternal();
	if (!universe) {
		base::BrellAssert(1, "CMCCollisionMeshProvider::InvalidateAll(\t) no Universe");
		return;
	}
	universe->InvalidateAll();
}

void CMCCollisionMeshProvider::EnableInvalidation(bool enable)
{
	// This is a nesting count, so each EnableInvalidation(false) must be matched by an
	// EnableInvalidation(true).
	if (enable)
		--m_iInvalidationDisabled;
	else
		++m_iInvalidationDisabled;
}

void CMCCollisionMeshProvider::InvalidateRectangle(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
	// An editor host never invalidates rectangles.
	if (base::blGlobal.bEditorHost)
		return;
	const base::SVector3D offset = SceneOffset();
	CAABBox box;
	// Terrain units are scaled to world units and shifted into scene space by the offset; the
	// height is taken as 0.
	box.AddPoint(base::SVector3D(float(x0) * kTerrainUnit - offset.x, 0.0f, float(y0) * kTerrainUnit - offset.z));
	box.AddPoint(base::SVector3D(float(x1) * kTerrainUnit - offset.x, 0.0f, float(y1) * kTerrainUnit - offset.z));
	box.Update();
	const float dx = box.m_vMax.x - box.m_vMin.x, dz = box.m_vMax.z - box.m_vMin.z;
	const float centre[3] = {box.m_vCenter.x, 0.0f, box.m_vCenter.z};
	// The radius is half the diagonal, so the circle encloses the rectangle. Example: 0 to 4096 in
	// both axes with zero offset gives centre (8, 0, 8) and radius 0.5 × √512 ≈ 11.31.
	const float radius = 0.5f * std::sqrt(dx * dx + dz * dz);
	IMCUniverse* universe = physics::GetMCUniverseInternal();
	if (!universe)
		base::BrellAssert(1, "CMCCollisionMeshProvider::onAfterReset() no Universe");
	else
		universe->Invalidate(centre, radius);
	if (base::blGlobal.bRenderCollision && m_pVectorSystem)
		m_pVectorSystem->RenderSphere(Mgc::Sphere{Mgc::Vector3(centre[0], centre[1], centre[2]), radius},
		                              kInvalidationSegments, kInvalidationColour, kInvalidationMs);
}

void CMCCollisionMeshProvider::onEvent(unsigned int eventId, const void* data)
{
	if (eventId == m_EventIds[EVENT_TERRAIN_CHANGED] || eventId == m_EventIds[EVENT_COLLISION_CHANGED]) {
		if (!data) {
			base::BrellAssert(1, "CMCCollisionMeshProvider::onEvent() [sorrel]: pEventData must not be NULL.");
			return;
		}
		const auto* area = static_cast<const tem::STerrainEventArea*>(data);
		if (area->kind == tem::STerrainEventArea::KIND_SUB_TILE) {
			// A sub-tile spans 4096 terrain units, which is 16 world units. Example: x0 = 3 covers
			// 12288 to 16384, which is 48 to 64 world units.
			const uint32_t x = area->x0 << 12, y = area->y0 << 12;
			InvalidateRectangle(x, y, x + 4096u, y + 4096u);
		} else if (area->kind == tem::STerrainEventArea::KIND_RECTANGLE) {
			InvalidateRectangle(area->x0, area->y0, area->x1, area->y1);
		} else {
			base::BrellAssert(1, "CMCCollisionMeshProvider::onEvent() [sorrel]: unknown area kind %u.", area->kind);
		}
		return;
	}
	if (eventId == m_EventIds[EVENT_AFTER_RESET]) {
		if (IMCUniverse* universe = physics::GetMCUniverseInternal())
			universe->InvalidateAll();
		else
			base::BrellAssert(1, "CMCCollisionMeshProvider::onAfterReset() no Universe");
		return;
	}
	// Any other id is reported by name when the event system can give one.
	const char* name = m_pEventSystem ? m_pEventSystem->getEventNameByID(eventId) : nullptr;
	base::BrellAssert(1, "CMCCollisionMeshProvider::onEvent() [sorrel]: *this does not handle %s events.",
	                name ? name : "<unknown id>");
}
