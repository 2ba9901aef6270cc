/*
 * Keeps the live decals: it builds each with CDecalGeometry from a contact, either given or found
 * by a line test through the collision grid, and holds them in one list sorted by priority, size
 * class and age, the weakest at the back. An owner index (buckets of entries keyed by scene object
 * id, plus a list of decals without owner) lets update judge visibility per owner and removals by
 * owner find their decals. Removed decals go to a free pool with their geometry and addDecal
 * reuses them. setup must run before decals can be built, as it acquires the scratch collision
 * mesh Build needs; update then draws, ages and removes decals once per frame.
 */
#include "effects/decals/DecalMgr.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Random.h"
#include "base/String.h"
#include "effects/ManagerHelpers.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/scene/BillboardRenderer.h"
#include "render/scene/Brell3D.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/SceneObject.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <new>

CDecalMgr* CDecalMgr::m_pSingleton = nullptr;

namespace {

constexpr const char* kManagerName = "CDecalMgr";
constexpr const char* kSwitchName = "DecalSystem";
constexpr const char* kConsoleCommand = "decal";
constexpr const char* kGeometryChanged = "TerrainGeometryHasChanged";
// Box depth used when a description leaves depth at 0.
constexpr float kDefaultDepth = 0.008f;
// Vertex and index room of the scratch collision mesh that every Build fills and empties.
constexpr int kScratchVertices = 10000;
constexpr int kScratchIndices = 20000;

// Users counted by createSingleton; deleteSingleton destroys the manager when this drops to 0.
int s_iUsers = 0;
CDecalMgr::TRendererFactory s_RendererFactory = nullptr;

using gdb::Database;

// A set factory takes precedence and its renderer is set to sort by material; if it returns null
// the manager has no renderer, as the fallback is not tried.
IBrellBillboardRenderer* MakeRenderer(unsigned long vertices)
{
	if (s_RendererFactory) {
		IBrellBillboardRenderer* renderer = s_RendererFactory(vertices);
		if (renderer)
			renderer->SetSorting(IBrellBillboardRenderer::EBillboardSort_Material);
		return renderer;
	}
	return new (std::nothrow)
	    CBrellBillboardRenderer(vertices, IBrellBillboardRenderer::EBillboardSort_Material, false);
}

// Under 0.001 is class 0, under 0.1 class 1, else 2; a 0.2 by 0.2 decal (area 0.04) is class 1.
int SizeClass(float area) { return area < 0.001f ? 0 : area < 0.1f ? 1 : 2; }

// (priority, size class, age) of a not smaller than b's; an unordered float
// comparison counts as not smaller.
bool NotSmaller(const CDecalMgr::SDecal& a, const CDecalMgr::SDecal& b)
{
	if (a.priority != b.priority)
		return a.priority > b.priority;
	if (a.sizeClass != b.sizeClass)
		return a.sizeClass > b.sizeClass;
	// Ages only go down, as Age subtracts elapsed time, so a new decal at age 0 is not smaller
	// than older equals and sorts ahead of them.
	return !(a.age < b.age);
}

bool DecalFinite(float v) { return std::isfinite(v); }

// The sub-tile of a world coordinate: truncated toward zero, shifted by 4
// with its sign, compared as unsigned.
uint32_t SubTileOf(float coordinate) { return static_cast<uint32_t>(static_cast<int32_t>(coordinate) >> 4); }

}  // namespace

// --- The counted singleton ---

void CDecalMgr::createSingleton()
{
	// The first call makes the manager; each call that finds or makes one counts a user, a failed
	// allocation none.
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CDecalMgr();
	if (m_pSingleton)
		++s_iUsers;
}

void CDecalMgr::deleteSingleton()
{
	// Only the call that brings the count to 0 deletes; calls without a manager do nothing.
	if (!m_pSingleton || --s_iUsers > 0)
		return;
	CDecalMgr* manager = m_pSingleton;
	m_pSingleton = nullptr;
	s_iUsers = 0;
	delete manager;
}

CDecalMgr& CDecalMgr::getSingleton()
{
	base::BrellAssert(m_pSingleton == nullptr, "CDecalMgr Singleton object does not exist");
	// Reports a missing manager, then creates it, which counts a user like createSingleton.
	if (!m_pSingleton)
		createSingleton();
	return *m_pSingleton;
}

CDecalMgr* CDecalMgr::getSingletonPtr() { return m_pSingleton; }

void CDecalMgr::SetRendererFactory(TRendererFactory factory) { s_RendererFactory = factory; }

CDecalMgr::CDecalMgr()
{
	m_pEvents = managers::FetchEventSystem(kManagerName);
	if (!m_pEvents) {
		base::BrellAssert(1, "CDecalMgr::CDecalMgr() [sorrel]: Failed to obtain pointer to Event System.");
	} else {
		// Looks the geometry-changed event up by name, with true letting the lookup register it,
		// then listens for it.
		m_idGeometryChanged = m_pEvents->getEventIDByName(kGeometryChanged, true);
		if (m_idGeometryChanged == events::kNoEvent)
			base::BrellAssert(1, "CDecalMgr::CDecalMgr() [sorrel]: failed to register event and/ or obtain its id.");
		else if (!m_pEvents->registerEventListener(m_idGeometryChanged, this))
			base::BrellAssert(1, "CDecalMgr::CDecalMgr() [sorrel]: failed to register as event listener.");
	}
	// Three vertices per triangle of the current capacity; update resizes the buffer as the
	// capacity moves.
	m_pRenderer = MakeRenderer(3 * m_uTriangleCapacity);
}

CDecalMgr::~CDecalMgr()
{
	// What the constructor and setup took is given back first; clear then deletes the decals and
	// the renderer goes last.
	if (m_pEvents) {
		m_pEvents->unregisterEventListener(this);
		if (m_idGeometryChanged != events::kNoEvent)
			m_pEvents->unregisterEvent(m_idGeometryChanged);
		m_pEvents->Release();
		m_pEvents = nullptr;
	}
	// The scratch mesh is released only when setup acquired one.
	if (m_iMesh != col::kNoMesh && m_iMesh >= 0)
		if (col::ICollisionMeshManager* meshes = col::ICollisionMeshManager::Instance())
			meshes->ReleaseMesh(m_iMesh);
	m_pMesh = nullptr;
	if (m_pMaterialsRef)
		m_pMaterialsRef->Release();
	m_pMaterialsRef = nullptr;
	m_pMaterials = nullptr;
	managers::UnregisterConsoleCommand(m_pConsole, kConsoleCommand);
	gdb::IGameDataBase* db = Database();
	// The handler is unregistered only on the database it was registered with.
	if (m_iHandler >= 0 && db && db == m_pHandlerDatabase)
		db->UnregisterEventHandler(m_iHandler);
	clear();
	delete m_pRenderer;
	m_pRenderer = nullptr;
}

// --- Set-up ---

void CDecalMgr::setup(unsigned int maximum, const char* textureName)
{
	// Each resource is taken once, so a repeated setup only changes the limit, rewrites the switch
	// and adds a material.
	if (!m_pMaterialsRef)
		m_pMaterials = managers::Registered<IBrellMaterialManager>(base::IID_MATERIALMANAGER, kManagerName, m_pMaterialsRef);
	if (!m_pMesh)
		if (col::ICollisionMeshManager* meshes = col::ICollisionMeshManager::Instance()) {
			m_iMesh = meshes->AcquireMesh(kScratchVertices, kScratchIndices);
			m_pMesh = m_iMesh != col::kNoMesh ? meshes->GetMesh(m_iMesh) : nullptr;
		}
	// setMaxDecals ignores a maximum of 0 and keeps the old limit.
	setMaxDecals(maximum);
	if (!m_pConsole)
		m_pConsole = managers::RegisterConsoleCommand(kManagerName, kConsoleCommand, &CDecalMgr::OnConsole, this);

	gdb::IGameDataBase* db = Database();
	if (db) {
		// The switch id is kept across calls and remade only when it no longer exists; the current
		// drawing state is written into it.
		m_idSwitch = managers::MakeSwitch(db, fccT_DECALCONFIG, "T_DECALCONFIG", kSwitchName, m_idSwitch);
		managers::WriteSwitch(db, m_idSwitch, m_bRender);
		// Registers for scene object events again when there is no handler or the database has
		// changed.
		if (m_iHandler < 0 || m_pHandlerDatabase != db) {
			m_iHandler = db->RegisterEventHandler(gdb::fccT_SGP3DOBJECT, this, &CDecalMgr::OnSceneObjectEvent);
			m_pHandlerDatabase = db;
		}
	}
	// Each call adds a new material for the texture and makes it the default.
	m_uDefaultMaterial = static_cast<uint32_t>(createDecalMaterial(textureName));
}

// Makes a material with one "idec" entry, white ambient and the named texture (an empty name when
// null); the texture and texture manager references taken here are released after AddMaterial.
// Returns 0 without a material manager or when AddMaterial gives a negative id.
unsigned long CDecalMgr::createDecalMaterial(const char* textureName)
{
	if (!m_pMaterials)
		return 0;
	base::IBComInterface* textureRef = nullptr;
	auto* textures = managers::Registered<IBrellTextureManager>(base::IID_TEXTUREMANAGER, kManagerName, textureRef);
	IBrellTexture* texture = textures ? textures->GetTexture(textureName ? textureName : "") : nullptr;
	SMaterialDesc desc = {};
	desc.ambient = 0xFFFFFFFFu;
	desc.entryCount = 1;
	desc.entries[0].effectCode = gdb::MakeFCC("idec");
	desc.entries[0].textures[0] = texture;
	const int32_t id = m_pMaterials->AddMaterial(&desc, 0, false);
	if (texture)
		texture->Release();
	if (textureRef)
		textureRef->Release();
	return id < 0 ? 0 : static_cast<unsigned long>(id);
}

// Registered in setup with the manager as user; the id is cut to 32 bits to match the owner ids
// the decals keep.
void CDecalMgr::OnSceneObjectEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	// A deleted scene object takes the decals of every one of its parts: those
	// of a building's other parts would keep reading its freed frames.
	if (event == gdb::gdbEventDeleting && user)
		static_cast<CDecalMgr*>(user)->removeDecals(static_cast<long>(static_cast<int32_t>(id)));
}

// --- Adding ---

unsigned long CDecalMgr::addDecal(SDecalDesc* desc)
{
	// On a server the call is reported and still runs the line test, so a wantedKind of 0 still
	// hands back its contact; any other request stops with 0 at the second server check.
	if (base::blGlobal.bIsServer)
		base::BrellAssert(1, "CDecalMgr::addDecal: Decals are added on the server. ??? [Renko]");
	// The contacts handed back by the last call go now.
	m_pLineResults.reset();
	if (!desc)
		return 0;
	// Width and height must be finite and positive, depth and scale variation finite; a depth of 0
	// takes kDefaultDepth further down.
	if (!DecalFinite(desc->width) || !DecalFinite(desc->height) || !DecalFinite(desc->depth) || !DecalFinite(desc->scaleVariation) ||
	    !(desc->width > 0.0f) || !(desc->height > 0.0f))
		return 0;

	const base::SVector3D offset = CurrentSceneOffset();
	if (desc->position && desc->direction) {
		ICollisionGrid* grid = ICollisionGrid::m_pSingleton;
		m_pLineResults.reset(new (std::nothrow) col::CCollisionList());
		if (!grid || !m_pLineResults)
			return 0;
		base::CWorldCoordinate from, to;
		from.FromPositionAndOffset(*desc->position, offset);
		// The line runs from position to position + direction, as world coordinates built with the
		// scene offset.
		to.FromPositionAndOffset(*desc->position + *desc->direction, offset);
		const int hit = grid->GridLine(*m_pLineResults, from, to, col::GRIDLINE_MODE_0, col::COLLISION_LOD_POLYGON,
		                               static_cast<col::EStopCondition>(0xFFFFFFFFu), 0, nullptr, desc->lineMask, 0, 0);
		if (desc->wantedKind == 0) {
			// Only a hit indicator: the contact stays valid until the next call.
			if (hit && m_pLineResults->Collision())
				desc->contact = m_pLineResults->GetNext();
			return 0;
		}
		desc->contact = nullptr;
		// Takes the first contact whose collision object has the wanted type tag; none gives 0.
		while (m_pLineResults->Collision()) {
			col::IContact* contact = m_pLineResults->GetNext();
			desc->contact = contact;
			if (contact && contact->m_pCollisionObject && contact->m_pCollisionObject->m_uTypeTag == desc->wantedKind)
				break;
			desc->contact = nullptr;
		}
		if (!desc->contact)
			return 0;
	} else if (!desc->contact) {
		return 0;
	}
	if (base::blGlobal.bIsServer)
		return 0;

	float left = desc->left, top = desc->top, right = desc->right, bottom = desc->bottom;
	// Right and bottom both 0 mean no rectangle was given, and the whole texture, (0,0) to (1,1),
	// is used.
	if (right == 0.0f && bottom == 0.0f) {
		left = top = 0.0f;
		right = bottom = 1.0f;
	}

	SDecal* decal = nullptr;
	// Reuses a pooled SDecal together with its geometry object when there is one.
	if (!m_Free.empty()) {
		decal = m_Free.back();
		m_Free.pop_back();
	} else {
		decal = new (std::nothrow) SDecal();
		if (!decal)
			return 0;
	}
	decal->remove = false;
	if (!decal->geometry)
		decal->geometry.reset(new (std::nothrow) CDecalGeometry());
	if (!decal->geometry) {
		m_Free.push_back(decal);
		return 0;
	}
	// Ids start at 1, so 0 means no decal to callers.
	decal->id = ++m_uLastId;
	decal->marked = false;
	decal->priority = desc->priority;
	decal->age = 0.0f;
	// Scale is 1 plus up to scaleVariation: with variation 0.5 and a random value halfway to
	// kEngineRandMax, a width of 1 becomes 1.25.
	const float scale = 1.0f + (static_cast<float>(base::EngineRand()) / base::kEngineRandMax) * desc->scaleVariation;
	const float width = scale * desc->width, height = scale * desc->height;
	const float depth = desc->depth == 0.0f ? kDefaultDepth : desc->depth;
	decal->sizeClass = SizeClass(width * height);

	const SDecalBuildDesc build{desc->contact,
	                            m_pMesh,
	                            desc->materialId ? desc->materialId : m_uDefaultMaterial,
	                            desc->texture,
	                            desc->tangent,
	                            width,
	                            height,
	                            depth,
	                            left,
	                            top,
	                            right,
	                            bottom,
	                            desc->projectorA,
	                            desc->projectorB};
	decal->owner = decal->geometry->Build(build, desc->excludedIds, desc->excludedCount);
	decal->geometry->GetBoundingBox(decal->boxMin, decal->boxMax);
	// The box is kept in world coordinates by adding the scene offset to the geometry's bounds.
	decal->boxMin += offset;
	decal->boxMax += offset;
	// A decal without triangles goes back to the pool and the call returns 0.
	if (decal->geometry->GetTriangleCount() <= 0) {
		decal->geometry->Reset();
		m_Free.push_back(decal);
		return 0;
	}
	insertSortDecals(decal);
	// The triangle total drives the render buffer capacity in update.
	m_uTriangles += static_cast<uint32_t>(decal->geometry->GetTriangleCount());
	return decal->id;
}

void CDecalMgr::insertSortDecals(SDecal* decal)
{
	const uint32_t size = static_cast<uint32_t>(m_Decals.size());
	if (size < m_uMarked)
		base::BrellAssert(1, "CDecalMgr::insertSortDecals [Renko]\nt_iSize < m_iDecalsMarked\n%d < %d", size, m_uMarked);
	// When the unmarked decals already reach the limit, the weakest unmarked one from the back
	// that is not priority 4 is marked; with a limit of 2, two decals and no marks, 2 >= 2 + 0
	// marks the back one.
	if (size >= m_uMaxDecals + m_uMarked)
		for (auto it = m_Decals.rbegin(); it != m_Decals.rend(); ++it)
			if ((*it)->priority != 4 && !(*it)->marked) {
				(*it)->marked = true;
				++m_uMarked;
				break;
			}
	// Inserted before the first decal it is not smaller than, which keeps the list in descending
	// order.
	auto at = std::find_if(m_Decals.begin(), m_Decals.end(), [&](const SDecal* r) { return NotSmaller(*decal, *r); });
	m_Decals.insert(at, decal);
	AddToIndex(decal);
}

// --- The owner index ---

void CDecalMgr::AddToIndex(SDecal* decal)
{
	// Decals without an owner id go to m_Unowned; the rest join their id's entry in its bucket, a
	// new entry made at the bucket's front.
	if (decal->owner.id == 0) {
		m_Unowned.push_back(decal);
		return;
	}
	std::vector<SOwnerEntry>& bucket = Bucket(decal->owner.id);
	auto entry = std::find_if(bucket.begin(), bucket.end(), [&](const SOwnerEntry& e) { return e.id == decal->owner.id; });
	if (entry == bucket.end())
		entry = bucket.insert(bucket.begin(), SOwnerEntry{decal->owner.id, {}});
	entry->decals.push_back(decal);
}

void CDecalMgr::RemoveFromIndex(SDecal* decal)
{
	if (decal->owner.id == 0) {
		// Searched from the back, where AddToIndex appends.
		auto it = std::find(m_Unowned.rbegin(), m_Unowned.rend(), decal);
		if (it != m_Unowned.rend())
			m_Unowned.erase(std::next(it).base());
		return;
	}
	std::vector<SOwnerEntry>& bucket = Bucket(decal->owner.id);
	for (auto entry = bucket.begin(); entry != bucket.end(); ++entry) {
		if (entry->id != decal->owner.id)
			continue;
		auto it = std::find(entry->decals.begin(), entry->decals.end(), decal);
		if (it != entry->decals.end())
			entry->decals.erase(it);
		// An entry goes with its last decal, so GetOwnerEntries counts the owners that still have
		// decals.
		if (entry->decals.empty())
			bucket.erase(entry);
		return;
	}
}

size_t CDecalMgr::GetOwnerEntries() const
{
	size_t count = 0;
	for (const auto& bucket : m_Owners)
		count += bucket.size();
	return count;
}

// --- Removing ---

void CDecalMgr::RemoveNow(std::list<SDecal*>::iterator it)
{
	// Keeps the marked and triangle counts in step, takes the decal out of index and list and
	// pools it with its geometry; callers must not be walking the index it edits.
	SDecal* decal = *it;
	if (decal->marked) {
		--m_uMarked;
		decal->marked = false;
	}
	m_uTriangles -= static_cast<uint32_t>(decal->geometry ? decal->geometry->GetTriangleCount() : 0);
	RemoveFromIndex(decal);
	m_Decals.erase(it);
	m_Free.push_back(decal);
}

template <class FMatch>
void CDecalMgr::RemoveMatching(FMatch match)
{
	for (auto it = m_Decals.begin(); it != m_Decals.end();) {
		// The next position is taken first, as erasing invalidates only the erased list iterator.
		auto next = std::next(it);
		if (match(**it))
			RemoveNow(it);
		it = next;
	}
}

void CDecalMgr::removeDecal(unsigned long id, bool immediately)
{
	auto it = std::find_if(m_Decals.begin(), m_Decals.end(), [&](const SDecal* d) { return d->id == id; });
	if (it == m_Decals.end())
		return;
	// Priority 4 decals and immediate requests go now; others are only marked and go once update
	// finds them out of view.
	if ((*it)->priority == 4 || immediately) {
		RemoveNow(it);
		return;
	}
	if (!(*it)->marked) {
		(*it)->marked = true;
		++m_uMarked;
	}
}

void CDecalMgr::removeDecals(SOwnerID owner)
{
	// Matches owner id and building part.
	RemoveMatching([&](const SDecal& d) { return d.owner == owner; });
}

void CDecalMgr::removeDecals(long ownerId)
{
	// Matches every part of the owner.
	RemoveMatching([&](const SDecal& d) { return d.owner.id == static_cast<int32_t>(ownerId); });
}

void CDecalMgr::removeDecals(float minX, float minZ, float maxX, float maxZ, unsigned long ownerFilter)
{
	RemoveMatching([&](const SDecal& d) {
		if (ownerFilter != kDecalOwnerFilterAll && d.owner.id != static_cast<int32_t>(ownerFilter))
			return false;
		// Overlap on x and z with inclusive edges, against the world box stored when the decal was
		// added.
		return d.boxMin.x <= maxX && d.boxMax.x >= minX && d.boxMin.z <= maxZ && d.boxMax.z >= minZ;
	});
}

void CDecalMgr::removeDecals(base::tagRECT2D rectangle, unsigned long ownerFilter)
{
	// Left and top give the minimum x and z, right and bottom the maximum.
	removeDecals(static_cast<float>(rectangle.left), static_cast<float>(rectangle.top),
	             static_cast<float>(rectangle.right), static_cast<float>(rectangle.bottom), ownerFilter);
}

void CDecalMgr::removeSubtileDecals(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1,
                                    unsigned long ownerFilter)
{
	RemoveMatching([&](const SDecal& d) {
		if (ownerFilter != kDecalOwnerFilterAll && d.owner.id != static_cast<int32_t>(ownerFilter))
			return false;
		// The box centre's sub-tile on x and z must lie in the inclusive range; 37.9 becomes 37
		// and then sub-tile 2, while negative coordinates shift to negative values that wrap to
		// very large unsigned ones.
		const uint32_t cx = SubTileOf((d.boxMin.x + d.boxMax.x) * 0.5f);
		const uint32_t cz = SubTileOf((d.boxMin.z + d.boxMax.z) * 0.5f);
		return x0 <= cx && cx <= x1 && y0 <= cz && cz <= y1;
	});
}

// --- Limits ---

void CDecalMgr::setMaxDecalNumber(unsigned int maximum)
{
	m_uMaxDecals = maximum;
	auto it = m_Decals.rbegin();
	// Marks from the back until fewer than maximum decals stay unmarked; five unmarked decals and
	// a maximum of 3 mark three and leave two, so the next addDecal adds a third without marking.
	while (static_cast<uint32_t>(m_Decals.size()) - m_uMarked >= maximum && it != m_Decals.rend()) {
		// A priority 4 decal stops the walk and sets the limit to the unmarked count reached,
		// since such decals are never marked.
		if ((*it)->priority == 4) {
			m_uMaxDecals = static_cast<uint32_t>(m_Decals.size()) - m_uMarked;
			break;
		}
		if (!(*it)->marked) {
			(*it)->marked = true;
			++m_uMarked;
		}
		++it;
	}
}

bool CDecalMgr::setMaxDecals(unsigned int maximum)
{
	if (maximum == 0)
		return false;
	setMaxDecalNumber(maximum);
	return true;
}

// --- The frame ---

void CDecalMgr::Age(SDecal* decal, float elapsed)
{
	// Priority 0 decals are removed after the frame they are first aged in; others lose the
	// elapsed time from their age, which ranks them below newer ones.
	if (decal->priority == 0)
		decal->remove = true;
	else
		decal->age -= elapsed;
}

void CDecalMgr::DrawDecal(SDecal* decal)
{
	// "decal off" stops the drawing only; the decals in view are counted,
	// age and go as ever.
	if (!decal->geometry)
		return;
	if (m_bRender)
		decal->geometry->Render(m_pRenderer);
	m_uVisibleTriangles += static_cast<uint32_t>(decal->geometry->GetTriangleCount());
	++m_uVisibleDecals;
}

void CDecalMgr::update(int)
{
	// Unlike setMaxDecals, a configured value of 0 is applied.
	if (const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig))
		if (static_cast<uint32_t>(config->MaxDecalNumber) != m_uMaxDecals)
			setMaxDecalNumber(static_cast<uint32_t>(config->MaxDecalNumber));
	// These counts, with the visible ones below, feed getStatistics.
	m_uDecalCount = static_cast<uint32_t>(m_Decals.size());
	m_uVisibleDecals = m_uVisibleTriangles = 0;

	uint32_t capacity = m_uTriangleCapacity;
	// Capacity moves one step per frame: up when the triangles exceed it, down when it exceeds
	// them by more than two steps; at five steps of capacity and under three steps of triangles it
	// drops to four.
	if (m_uTriangles > capacity)
		capacity += kDecalTriangleStep;
	else if (capacity > 2 * kDecalTriangleStep && capacity - 2 * kDecalTriangleStep > m_uTriangles)
		capacity -= kDecalTriangleStep;
	if (capacity != m_uTriangleCapacity) {
		m_uTriangleCapacity = capacity;
		if (m_pRenderer)
			m_pRenderer->SetVertexBufferSize(3 * capacity, true);
	}

	IBrell3D* scene = IBrell3D::m_pSingleton;
	const float elapsed = static_cast<float>(base::blGlobal.TCs);
	// Only flags change while the index is walked; the removal itself waits until both walks are
	// done.
	for (size_t i = m_Unowned.size(); i-- > 0;) {
		SDecal* decal = m_Unowned[i];
		// Unowned decals use their own world box: in view they are drawn and aged, out of view a
		// marked one is removed now and others keep ageing.
		if (scene && scene->IsBoxVisible(decal->boxMin, decal->boxMax)) {
			DrawDecal(decal);
			Age(decal, elapsed);
		} else if (decal->marked) {
			--m_uMarked;
			decal->marked = false;
			decal->remove = true;
		} else {
			Age(decal, elapsed);
		}
	}

	for (auto& bucket : m_Owners)
		for (SOwnerEntry& entry : bucket) {
			const gdb::T_SGP3DOBJECT* object = col::PeekSceneObject(static_cast<gdb::PropertyId>(entry.id));
			if (!object) {
				// The owner is gone without telling: its decals go with it.
				base::BrellAssert(1, "pSGPObject != NULL");
				for (SDecal* decal : entry.decals)
					decal->remove = true;
				continue;
			}
			base::SVector3D boxMin, boxMax;
			memcpy(&boxMin, &object->m_vecBoxMin, sizeof boxMin);
			memcpy(&boxMax, &object->m_vecBoxMax, sizeof boxMax);
			// Owned decals use the owner's box, and bit 1 of its flags hides it; out of view they
			// do not age, and only marked and priority 0 ones are removed.
			const bool visible = (object->flags & 1u) == 0 && scene && scene->IsBoxVisible(boxMin, boxMax);
			for (SDecal* decal : entry.decals) {
				if (visible) {
					DrawDecal(decal);
					Age(decal, elapsed);
				} else if (decal->marked) {
					--m_uMarked;
					decal->marked = false;
					decal->remove = true;
				} else if (decal->priority == 0) {
					decal->remove = true;
				}
			}
		}

	// Removes everything flagged, after both walks, so that RemoveNow's index edits do not disturb
	// them.
	RemoveMatching([](const SDecal& d) { return d.remove; });

	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton) {
		// Flushes with depth writes off and fog on, then turns depth writes back on; without a
		// device the batch is flushed with the current states.
		device->SetRenderState(RS_ZWRITEENABLE, 0);
		device->SetRenderState(RS_FOGENABLE, 1);
		if (m_pRenderer)
			m_pRenderer->Flush(true);
		device->SetRenderState(RS_ZWRITEENABLE, 1);
	} else if (m_pRenderer) {
		m_pRenderer->Flush(true);
	}
}

// --- The rest ---

void CDecalMgr::clear()
{
	// Drops the line results, deletes every decal and pooled decal, empties the index and zeroes
	// the counts; m_uLastId is kept, so ids are not reused.
	m_pLineResults.reset();
	for (SDecal* decal : m_Decals)
		delete decal;
	m_Decals.clear();
	while (!m_Free.empty()) {
		delete m_Free.back();
		m_Free.pop_back();
	}
	m_Unowned.clear();
	for (auto& bucket : m_Owners)
		bucket.clear();
	m_uMarked = 0;
	m_uTriangles = 0;
	m_uTriangleCapacity = 0;
}

void CDecalMgr::setRenderState(bool on, unsigned long)
{
	// An unchanged state writes nothing; a change goes to the switch property too.
	if (m_bRender == on)
		return;
	m_bRender = on;
	if (gdb::IGameDataBase* db = Database())
		managers::WriteSwitch(db, m_idSwitch, m_bRender);
}

void CDecalMgr::OnConsole(const char* arguments, void* context)
{
	bool on = false;
	// The context is the manager given at registration; text that ParseSwitch rejects changes
	// nothing.
	if (context && managers::ParseSwitch(arguments, on))
		static_cast<CDecalMgr*>(context)->setRenderState(on, 0);
}

void CDecalMgr::getStatistics(char* buffer, int size)
{
	if (!buffer || size <= 0)
		return;
	// Prints the counts of the last update, cut to size by snprintf.
	snprintf(buffer, static_cast<size_t>(size),
	         "Decals:\n  decalCnt:%d\n  visible:%d\n  triangleCnt:%d\n  maxDecals:%d\n  markedRemove:%d\n",
	         static_cast<int>(m_uDecalCount), static_cast<int>(m_uVisibleDecals), static_cast<int>(m_uVisibleTriangles),
	         static_cast<int>(m_uMaxDecals), static_cast<int>(m_uMarked));
}
