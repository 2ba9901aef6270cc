/*
 * Files scene objects' collision objects into cells of a quadtree keyed by cell position, where
 * each node holds a chain of elements with a cached bounding sphere. Each object remembers the
 * cells it is filed in and its index in each chain, so it can be removed without a search. Queries
 * walk cells, mark each visited object with a per-query stamp, and restart a cell's walk whenever
 * the chain edit counter moves. Queries do not nest: a second query is refused, and objects
 * discarded during a query wait in a pending list until the outermost query scope ends.
 * Registration copies the scene object record, builds the object through the registered collision
 * instance mill, checks its position and sphere, then invalidates that terrain area in the
 * collision-mesh provider.
 */
#include "terrain/col/CollisionGrid.h"

#include "base/Assert.h"
#include "base/EventSystem.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "render/scene/SGP3DObject.h"
#include "script/Console.h"
#include "terrain/col/CollisionInstanceMill.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionMeshProvider.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/Contact.h"
#include "terrain/col/GridDebug.h"
#include "terrain/col/SceneObject.h"
#include "terrain/col/TerrainCollisionObject.h"

#include <cmath>
#include <cstdlib>
#include <new>

using col::ICollisionObject;
using col::SGridPosition;

namespace {

constexpr const char* kGeometryChangedEvent = "CollisionGeometryHasChanged";
constexpr uint32_t kMeshDebugColour = 0xff00ff00u;
constexpr float kMeshDebugMarkerSize = 0.5f;
constexpr int kMeshDebugMs = 500;
// Also the 256 that GetSgpObjectsInArea divides and shifts by, which converts its rectangle to
// world units.
constexpr double kTerrainUnitsPerWorldUnit = 256.0;
// The largest world coordinate whose cell still fits 32 bits.
constexpr double kMaxCellCoordinate = 2147483647.0 * col::kGridCellSize;

// Truncation toward zero, as the cells are counted.
int32_t CellOf(double v) { return static_cast<int32_t>(std::trunc(v * double(col::kGridCellScale))); }

// Linear scan of the caller's ignore list; a null list or a count of zero or less ignores nothing.
bool IsIgnored(gdb::PropertyId id, int count, const long* ids)
{
	for (int i = 0; ids && i < count; ++i)
		if (ids[i] == id)
			return true;
	return false;
}

}  // namespace

// Set by the "obb" console command; read by code outside this file.
int CCollisionGrid::showOBB = 0;

// --- ICollisionGrid: an inert grid ---

ICollisionGrid::~ICollisionGrid() = default;

// The base grid is inert: every query adds, finds or changes nothing.
void ICollisionGrid::AddToCollisionMesh(col::CCollisionMesh*, const col::IContact*, const base::CWorldCoordinate&,
                                        float, const base::SVector3D&, col::ECollisionMeshLOD, int, const long*,
                                        unsigned char)
{
}

int ICollisionGrid::GridLine(col::CCollisionList&, const base::CWorldCoordinate&, const base::CWorldCoordinate&,
                             col::EGridLineMode, col::ECollisionLOD, col::EStopCondition, int, const long*,
                             unsigned char, unsigned long, unsigned long)
{
	return 0;
}

void ICollisionGrid::Splash(const base::CWorldCoordinate&, float, float, long, long, long) {}
void ICollisionGrid::AddSGPObject(gdb::PropertyId) {}
void ICollisionGrid::RemoveSGPObject(gdb::PropertyId) {}
void ICollisionGrid::UpdateSGPObject(gdb::PropertyId) {}

// A single shared empty chain, so callers always get a valid reference.
const CGridChain& ICollisionGrid::GetGridChain(int, int)
{
	static const CGridChain s_Empty;
	return s_Empty;
}

void ICollisionGrid::EnableLogging(bool) {}
void ICollisionGrid::DebugAddToCollisionMesh(bool) {}

void ICollisionGrid::GetSgpObjectsInArea(base::TArray<long>& ids, const base::tagRECT2D&) { ids.Clear(); }

void ICollisionGrid::TreeHasReceivedSplashDamage(const base::CWorldCoordinate&) {}
void ICollisionGrid::ResetShadowFrameSync() {}

// --- Construction ---

CCollisionGrid::CCollisionGridNode::~CCollisionGridNode()
{
	// The node owns its user data only through this callback; without one the data is left alone.
	if (m_pReleaseUserData)
		m_pReleaseUserData(m_pUserData);
}

CCollisionGrid::CCollisionGrid()
{
	m_SortedList.Clear();
	m_SortedList.SetRange(float(col::kSortedListRange));
	// The sorted list is bounded to kSortedListRange, which CollectObjectsInSphere uses as its
	// upper limit on radius.
	m_Tree.attachNavigator(new (std::nothrow) base::CQuadTreeNavigator());

	if (auto* console = base::QueryRegistered<CGameConsole>(base::IID_GAMECONSOLE, "CCollisionGrid")) {
		console->SetCommand("obb", &CCollisionGrid::OBB_Command, nullptr);
		console->Release();
	}

	// The reference to the event system is kept until the destructor, which unregisters the
	// geometry event and releases it.
	m_pEventSystem = base::QueryRegistered<events::CEventSystem>(base::IID_EVENTSYSTEM, "CCollisionGrid");
	if (m_pEventSystem)
		m_iGeometryEventId = m_pEventSystem->getEventIDByName(kGeometryChangedEvent, true);

	// The terrain gets its own collision object outside the chains; AddToCollisionMesh adds it
	// before any filed object. The assertion reports only when allocation fails.
	m_pTerrain = new (std::nothrow) col::CTerrainCollisionObject(0, 0);
	base::BrellAssert(m_pTerrain == nullptr, "Allocation failed.");
}

CCollisionGrid::~CCollisionGrid()
{
	if (m_pEventSystem) {
		if (m_iGeometryEventId >= 0)
			m_pEventSystem->unregisterEvent(m_iGeometryEventId);
		m_pEventSystem->Release();
	}
	delete m_pTerrain;
	// The registered objects belong to the grid.
	base::TArray<ICollisionObject*> owned;
	// Objects are collected first and deleted only after the tree is cleared, so the walk never
	// reads an object it has already freed.
	ForEachNode([&owned](CCollisionGridNode& node) {
		for (int32_t i = 0; i < node.m_Chain.GetSize(); ++i) {
			ICollisionObject* object = node.m_Chain.ElementAt(i)->pObject;
			// Filed in several cells, deleted once: at its first registration.
			for (int k = 0; k < col::kGridCellsPerObject; ++k) {
				if (object->m_aChainIndex[k] < 0)
					continue;
				if (object->m_aGridPosition[k].x == node.m_iX && object->m_aGridPosition[k].z == node.m_iZ &&
				    object->m_aChainIndex[k] == i)
					owned.Add(object);
				// Only the object's first live registration is compared, so an object in four
				// cells is added to the list once.
				break;
			}
		}
	});
	m_Tree.clear();
	for (ICollisionObject* object : owned)
		delete object;
	for (ICollisionObject* object : m_Pending)
		delete object;
}

void CCollisionGrid::OBB_Command(const char* arguments, void*)
{
	// A null or empty argument leaves the setting unchanged; text that is not a number gives 0.
	if (arguments && *arguments)
		showOBB = static_cast<int>(atol(arguments));
}

// Returns null when no mill is registered; the mill's reference is released whether or not it made
// an object.
ICollisionObject* CCollisionGrid::Factory(gdb::PropertyId sgpId, int32_t instanceId, int32_t collisionType,
                                          const gdb::T_SGP3DOBJECT* record)
{
	auto* mill = base::QueryRegistered<col::ICollisionInstanceMill>(base::IID_COLLISIONINSTANCEMILL, "CCollisionGrid");
	ICollisionObject* made = mill ? mill->Factory(sgpId, instanceId, collisionType, record) : nullptr;
	if (mill)
		mill->Release();
	return made;
}

int CCollisionGrid::OOIDepthSortCompare(const void* a, const void* b)
{
	const float fa = *static_cast<const float*>(a), fb = *static_cast<const float*>(b);
	// A qsort-style comparator on a leading float key; a NaN compares equal to every value.
	return fa < fb ? -1 : fa > fb ? 1 : 0;
}

// Stores only the squared length of the offset between the two coordinates; no square root is
// taken.
void CCollisionGrid::CalcSquaredDistance(const base::CWorldCoordinate& a, const base::CWorldCoordinate& b,
                                         col::IContact& contact)
{
	Mgc::Vector3 d;
	b.GetRelativePosition(a, d);
	contact.m_fSquaredDistance = d.SquaredLength();
}

// --- Queries' bookkeeping ---

CCollisionGrid::CQueryScope::~CQueryScope()
{
	// Only the outermost scope empties the pending list, so nothing a running query may still hold
	// is freed early.
	if (--m_Grid.m_iQueryDepth > 0)
		return;
	while (!m_Grid.m_Pending.Empty()) {
		ICollisionObject* object = m_Grid.m_Pending.back();
		m_Grid.m_Pending.Delete(m_Grid.m_Pending.GetSize() - 1);
		delete object;
	}
}

// Keeps queries from nesting: any query started while another is open is reported and refused.
bool CCollisionGrid::Refused(const char* query) const
{
	if (m_iQueryDepth <= 0)
		return false;
	base::BrellAssert(1, "CCollisionGrid::%s() refused: another collision query is running.", query);
	return true;
}

uint32_t CCollisionGrid::NextStamp()
{
	// The result is always odd, so it is never zero: 1 gives 3, 3 gives 5, and 0xFFFFFFFF wraps to
	// 1.
	m_uQueryStamp = (m_uQueryStamp + 2) | 1u;
	return m_uQueryStamp;
}

bool CCollisionGrid::IsPending(const ICollisionObject* object) const
{
	for (const ICollisionObject* pending : m_Pending)
		if (pending == object)
			return true;
	return false;
}

void CCollisionGrid::RejectRecord(gdb::PropertyId sgpId, const char* what)
{
	// An id still remembered is reported only once; the ring of kRejectedIdsRemembered slots
	// overwrites its oldest entry when full.
	for (gdb::PropertyId rejected : m_aRejected)
		if (rejected == sgpId)
			return;
	m_aRejected[m_iNextRejected] = sgpId;
	m_iNextRejected = (m_iNextRejected + 1) % col::kRejectedIdsRemembered;
	base::BrellAssert(1, "CCollisionGrid: scene object %X not filed: %s.", static_cast<unsigned>(sgpId), what);
}

// --- Cells ---

SGridPosition CCollisionGrid::CalcGridCoordinates(const base::SVector3D& point)
{
	// Only x and z are used; height does not affect the cell.
	return SGridPosition{CellOf(point.x), CellOf(point.z)};
}

SGridPosition CCollisionGrid::CalcGridCoordinates(const gdb::T_REAL64_VECTOR3D& point)
{
	return SGridPosition{CellOf(point.x), CellOf(point.z)};
}

// Returns false, leaving the output untouched, for a non-finite centre or radius, a negative
// radius, or a sphere reaching the 32-bit cell limit.
bool CCollisionGrid::CalcGridCoordinates(const Mgc::Sphere& sphere, SGridPosition (&cells)[4], int32_t& mask)
{
	const double cx = sphere.Center.x, cz = sphere.Center.z, r = sphere.Radius;
	if (!std::isfinite(cx) || !std::isfinite(sphere.Center.y) || !std::isfinite(cz) || !std::isfinite(r) || r < 0.0)
		return false;
	if (std::fabs(cx) + r >= kMaxCellCoordinate || std::fabs(cz) + r >= kMaxCellCoordinate)
		return false;
	// The corners of the sphere's square footprint in the xz plane, in the order the mask bits 0
	// to 3 count them.
	cells[0] = {CellOf(cx - r), CellOf(cz - r)};
	cells[1] = {CellOf(cx + r), CellOf(cz - r)};
	cells[2] = {CellOf(cx - r), CellOf(cz + r)};
	cells[3] = {CellOf(cx + r), CellOf(cz + r)};
	// Bit 0 is always set. A sphere crossing only an x boundary gives 3 (cells 0 and 1), one
	// crossing only a z boundary gives 5 (cells 0 and 2), and one crossing both gives 15.
	mask = 1;
	if (cells[1].x != cells[0].x || cells[1].z != cells[0].z)
		mask = 3;
	if (cells[2].x != cells[0].x || cells[2].z != cells[0].z)
		mask |= 4;
	if ((mask & 2) && (mask & 4))
		mask |= 8;
	// Reports when the corner cells are more than one apart, because an object is filed only in
	// its corner cells and none between them.
	base::BrellAssert(std::abs(int64_t(cells[0].x) - cells[1].x) > 1, "CCollisionGrid::CalcGridCoordinates x %d %d",
	                  cells[0].x, cells[1].x);
	base::BrellAssert(std::abs(int64_t(cells[0].z) - cells[2].z) > 1, "CCollisionGrid::CalcGridCoordinates z %d %d",
	                  cells[0].z, cells[2].z);
	return true;
}

bool CCollisionGrid::GetRecordSphere(const gdb::T_SGP3DOBJECT& record, ICollisionObject* object,
                                     Mgc::Sphere& sphere) const
{
	// The radius is read as a float from the record; the record's centre is used only when the
	// radius is non-zero.
	const float radius = record.SphereRadius;
	// A radius of 0 means none; any other value is the record's, checked by
	// the caller (not a number, negative).
	if (radius != 0.0f) {
		// The stored centre is relative to the scene offset.
		const base::SVector3D offset = col::SceneOffset();
		sphere.Center = Mgc::Vector3(record.SphereCenter.x + offset.x, record.SphereCenter.y + offset.y,
		                             record.SphereCenter.z + offset.z);
		sphere.Radius = radius;
		return true;
	}
	// Without a sphere of its own: the object's, in world units.
	return object && object->GetBoundingSphere(sphere, base::SVector3D(0.0f, 0.0f, 0.0f));
}

// Checks position, then sphere, then cells, in that order; each failure is reported once per id
// through RejectRecord.
bool CCollisionGrid::GetGridCoordinates(gdb::PropertyId sgpId, const gdb::T_SGP3DOBJECT& record,
                                        ICollisionObject* object, SGridPosition (&cells)[4], int32_t& mask)
{
	const gdb::T_REAL64_VECTOR3D position = record.Position;
	if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
	    std::fabs(position.x) >= kMaxCellCoordinate || std::fabs(position.z) >= kMaxCellCoordinate ||
	    std::fabs(position.y) >= kMaxCellCoordinate) {
		RejectRecord(sgpId, "its position is not a usable number");
		return false;
	}
	Mgc::Sphere sphere;
	if (!GetRecordSphere(record, object, sphere)) {
		RejectRecord(sgpId, "it has no bounding sphere");
		return false;
	}
	if (!CalcGridCoordinates(sphere, cells, mask)) {
		RejectRecord(sgpId, "its bounding sphere is not finite, negative or beyond the grid");
		return false;
	}
	return true;
}

CCollisionGrid::CCollisionGridNode* CCollisionGrid::FindNode(const SGridPosition& cell) const
{
	auto* node = static_cast<CCollisionGridNode*>(m_Tree.getRootNodePtr());
	while (node) {
		if (node->m_iX == cell.x && node->m_iZ == cell.z)
			return node;
		// Direction bit 1 is set when the node's x is at most the cell's, bit 2 for z, both
		// compared unsigned. For node (0,0) and cell (-1,2), -1 as unsigned is larger than 0,
		// giving direction 3.
		const int d = (uint32_t(node->m_iX) <= uint32_t(cell.x) ? 1 : 0) + (uint32_t(node->m_iZ) <= uint32_t(cell.z) ? 2 : 0);
		node = static_cast<CCollisionGridNode*>(node->getChildNodePtr(static_cast<base::EQuadTreeDirection>(d)));
	}
	return nullptr;
}

// Uses the same walk as FindNode, remembering the last node and direction so a new leaf can be
// hung there. The first node becomes the root. Returns null only when allocation fails.
CCollisionGrid::CCollisionGridNode* CCollisionGrid::FindOrInsertNode(const SGridPosition& cell)
{
	auto* node = static_cast<CCollisionGridNode*>(m_Tree.getRootNodePtr());
	CCollisionGridNode* parent = nullptr;
	int direction = 0;
	while (node) {
		if (node->m_iX == cell.x && node->m_iZ == cell.z)
			return node;
		direction = (uint32_t(node->m_iX) <= uint32_t(cell.x) ? 1 : 0) + (uint32_t(node->m_iZ) <= uint32_t(cell.z) ? 2 : 0);
		parent = node;
		node = static_cast<CCollisionGridNode*>(node->getChildNodePtr(static_cast<base::EQuadTreeDirection>(direction)));
	}
	auto* created = new (std::nothrow) CCollisionGridNode(cell.x, cell.z);
	if (!created) {
		base::BrellAssert(1, "Allocation failed.");
		return nullptr;
	}
	if (parent)
		m_Tree.setChildNode(parent, static_cast<base::EQuadTreeDirection>(direction), created);
	else
		m_Tree.setRootNode(created);
	return created;
}

// A cell without a node yields the grid's own empty chain, never null.
const CGridChain& CCollisionGrid::GetGridChain(const SGridPosition& cell)
{
	const CCollisionGridNode* node = FindNode(cell);
	return node ? node->m_Chain : m_EmptyChain;
}

// Plain coordinates are converted with CellOf first.
const CGridChain& CCollisionGrid::GetGridChain(int x, int z)
{
	return GetGridChain(SGridPosition{CellOf(x), CellOf(z)});
}

// On failure the registration is marked -1, so removal and destruction skip it.
void CCollisionGrid::InsertChainElement(ICollisionObject* object, int k, const SGridPosition& cell)
{
	CCollisionGridNode* node = FindOrInsertNode(cell);
	if (!node) {
		object->m_aChainIndex[k] = -1;
		return;
	}
	const int32_t index = node->m_Chain.GetSize();
	CGridChainElement& element = node->m_Chain.Add();
	// Add returns an element even when it cannot grow the chain, so the size is checked to catch a
	// failed allocation.
	if (node->m_Chain.GetSize() != index + 1) {
		object->m_aChainIndex[k] = -1;
		return;
	}
	element.pObject = object;
	element.sphere.SetEmpty();
	object->GetBoundingSphere(element.sphere);
	object->m_aGridPosition[k] = cell;
	object->m_aChainIndex[k] = index;
	// Every chain change bumps this counter, which tells running walks to restart their cell.
	++m_uChainEdits;
}

// Swap-remove: with three elements, removing index 0 moves element 2 into slot 0, updates that
// object's index for this cell to 0, and shrinks the chain to 2.
void CCollisionGrid::RemoveChainElement(const SGridPosition& cell, int32_t index)
{
	if (index < 0)
		return;
	CCollisionGridNode* node = FindNode(cell);
	if (!node)
		return;
	CGridChain& chain = node->m_Chain;
	const int32_t size = chain.GetSize();
	if (index >= size)
		return;
	++m_uChainEdits;
	// A single-element chain is emptied outright; no element needs moving.
	if (size <= 1) {
		chain.RemoveAll();
		return;
	}
	if (index != size - 1) {
		const CGridChainElement moved = *chain.ElementAt(size - 1);
		chain.SetAt(index, moved);
		// Only the moved object's registration for this cell is updated; its entries for other
		// cells keep their indices.
		for (int k = 0; k < col::kGridCellsPerObject; ++k) {
			ICollisionObject* object = moved.pObject;
			if (object->m_aChainIndex[k] >= 0 && object->m_aGridPosition[k].x == cell.x &&
			    object->m_aGridPosition[k].z == cell.z)
				object->m_aChainIndex[k] = index;
		}
	}
	chain.SetSize(size - 1);
}

// Afterwards the object is filed nowhere: every index is -1 and the mask is 0.
void CCollisionGrid::RemoveRegistrations(ICollisionObject* object)
{
	for (int k = 0; k < col::kGridCellsPerObject; ++k) {
		RemoveChainElement(object->m_aGridPosition[k], object->m_aChainIndex[k]);
		object->m_aChainIndex[k] = -1;
	}
	object->m_iGridMask = 0;
}

// Bit k of the mask selects cells[k]; registrations without a set bit are marked -1.
void CCollisionGrid::FileObject(ICollisionObject* object, const SGridPosition (&cells)[4], int32_t mask)
{
	object->m_iGridMask = mask;
	for (int k = 0; k < col::kGridCellsPerObject; ++k) {
		if (mask & (1 << k))
			InsertChainElement(object, k, cells[k]);
		else
			object->m_aChainIndex[k] = -1;
	}
}

void CCollisionGrid::InvalidateArea(const gdb::T_SGP3DOBJECT& record) const
{
	// Nothing is invalidated while the engine is closing or before the mesh provider is
	// initialized.
	if (base::blGlobal.bClosing || !CMCCollisionMeshProvider::GetInstance().IsInitialized())
		return;
	base::SDVector3D minimum, maximum;
	CSGP3DObject::GetObjectArea(&record, minimum, maximum);
	// Converts world units to terrain units, clamped to the unsigned range: 10.5 gives 2688, -3
	// gives 0.
	auto units = [](double v) {
		const double u = std::trunc(v * kTerrainUnitsPerWorldUnit);
		return u <= 0.0 ? 0u : u >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(u);
	};
	if (col::ICollisionMeshManager* manager = col::ICollisionMeshManager::Instance())
		manager->GetCollisionMeshProvider()->InvalidateArea(units(minimum.x), units(minimum.z), units(maximum.x),
		                                                    units(maximum.z));
}

// --- Registration ---

void CCollisionGrid::Discard(ICollisionObject* object)
{
	RemoveRegistrations(object);
	// A running query may still hold the object, so it is only deleted once the outermost
	// CQueryScope ends.
	if (m_iQueryDepth > 0)
		m_Pending.Add(object);  // the running query may still hold it
	else
		delete object;  // its destructor clears the record's handle
}

void CCollisionGrid::AddSGPObject(gdb::PropertyId sgpId)
{
	gdb::T_SGP3DOBJECT copy;
	{
		col::CSceneObjectRecord record(sgpId);
		// Records flagged kSceneObjectNoCollision are never filed.
		if (!record.Get() || (record.Get()->flags & col::kSceneObjectNoCollision))
			return;
		copy = *record.Get();
	}
	// The factory works from a copy, so the record is not held while the factory runs.
	ICollisionObject* object = Factory(sgpId, copy.InstanceID, copy.CollisionType, &copy);
	if (!object)
		return;
	SGridPosition cells[4];
	int32_t mask = 0;
	// A failure here also drops any object the record already had.
	if (!GetGridCoordinates(sgpId, copy, object, cells, mask)) {
		// Not filed, so not kept (nor an object the record had): the next
		// change asks the factory again.
		delete object;
		RemoveSGPObject(sgpId);
		return;
	}
	{
		// The record is fetched again because it may have gone while the factory ran; if it is
		// gone, the new object is deleted.
		col::CSceneObjectRecord record(sgpId);
		gdb::T_SGP3DOBJECT* data = record.Get();
		if (!data) {
			delete object;
			return;
		}
		// A record that already has an object keeps the new one only.
		ICollisionObject* older = ICollisionObject::FromHandle(data->ICollisionObjectPtr);
		data->ICollisionObjectPtr = object->GetHandle();
		if (older && older != object)
			Discard(older);
	}
	// Position comes from the copy taken before the factory ran.
	object->m_Position.FromDoubles(copy.Position.x, copy.Position.y, copy.Position.z);
	FileObject(object, cells, mask);
	// Invalidates the record's area in the provider after filing, so the area covers the object's
	// new place.
	InvalidateArea(copy);
}

void CCollisionGrid::RemoveSGPObject(gdb::PropertyId sgpId)
{
	// Read in place: the record may be held locked while it is deleted.
	auto* data = const_cast<gdb::T_SGP3DOBJECT*>(col::PeekSceneObject(sgpId));
	ICollisionObject* object = data ? ICollisionObject::FromHandle(data->ICollisionObjectPtr) : nullptr;
	if (!object)
		return;
	// The handle is cleared first, so the record never points at a discarded object.
	data->ICollisionObjectPtr = 0;
	Discard(object);
}

// Only objects already filed through AddSGPObject are updated; a record without an object is left
// alone.
void CCollisionGrid::UpdateSGPObject(gdb::PropertyId sgpId)
{
	gdb::T_SGP3DOBJECT copy;
	ICollisionObject* object = nullptr;
	{
		col::CSceneObjectRecord record(sgpId);
		if (!record.Get())
			return;
		copy = *record.Get();
		object = ICollisionObject::FromHandle(copy.ICollisionObjectPtr);
	}
	if (!object)
		return;
	SGridPosition cells[4];
	int32_t mask = 0;
	if (!GetGridCoordinates(sgpId, copy, object, cells, mask)) {
		// Not filed, so not kept, as on adding.
		RemoveSGPObject(sgpId);
		return;
	}
	object->m_Position.FromDoubles(copy.Position.x, copy.Position.y, copy.Position.z);
	// With the same mask and first cell, the registrations stay where they are and only their
	// cached spheres are refreshed.
	if (mask == object->m_iGridMask && cells[0].x == object->m_aGridPosition[0].x &&
	    cells[0].z == object->m_aGridPosition[0].z) {
		for (int k = 0; k < col::kGridCellsPerObject; ++k) {
			const int32_t index = object->m_aChainIndex[k];
			if (index < 0)
				continue;
			if (CCollisionGridNode* node = FindNode(object->m_aGridPosition[k]); node && index < node->m_Chain.GetSize())
				object->GetBoundingSphere(node->m_Chain.ElementAt(index)->sphere);
		}
		return;
	}
	RemoveRegistrations(object);
	FileObject(object, cells, mask);
}

// --- Sphere, area and mesh queries ---

void CCollisionGrid::GetCollisionObjectsInSphere(CSortedList& list, const base::CWorldCoordinate& centre,
                                                 float radius)
{
	// A refused query still clears the caller's list, so no stale results remain.
	if (Refused("GetCollisionObjectsInSphere")) {
		list.Clear();
		return;
	}
	CQueryScope scope(*this);
	CollectObjectsInSphere(list, centre, radius);
}

void CCollisionGrid::CollectObjectsInSphere(CSortedList& list, const base::CWorldCoordinate& centre, float radius)
{
	list.Clear();
	const uint32_t stamp = NextStamp();
	// A zero, negative or NaN radius, or a centre past half the cell limit, returns the list
	// empty.
	if (!(radius > 0.0f) || !(std::fabs(centre.GetXDouble()) < kMaxCellCoordinate / 2) ||
	    !(std::fabs(centre.GetZDouble()) < kMaxCellCoordinate / 2))
		return;
	// The list holds nothing beyond its range.
	if (radius > list.GetRange())
		radius = list.GetRange();
	// The radius and centre are cut to whole world units: the centre's fractional bits are shifted
	// away.
	const int64_t r = static_cast<int64_t>(radius);
	const int64_t cx = centre.x >> base::kWorldFractionBits, cz = centre.z >> base::kWorldFractionBits;
	const Mgc::Vector3 c = centre.GetFloatVector();
	ForEachObjectInCells(cx - r, cz - r, cx + r, cz + r, stamp, [&](ICollisionObject* object) {
		Mgc::Sphere sphere;
		if (!object->GetBoundingSphere(sphere, base::SVector3D(0.0f, 0.0f, 0.0f)))
			return;
		// The distance to the sphere's surface, 0 when the centre lies inside it. A sphere of
		// radius 3 whose centre is 10 away gives 7, which a query radius of 8 keeps.
		float d = (sphere.Center - c).Length() - sphere.Radius;
		if (d < 0.0f)
			d = 0.0f;
		// Only added when the list returns an item for that key.
		if (d < radius)
			if (SListItem* item = list.Add(d))
				item->pObject = object;
	});
}

// Visits each object in the cells covering the square x0..x1, z0..z1 once per stamp, even if it is
// filed in several of those cells.
template <class FVisit>
void CCollisionGrid::ForEachObjectInCells(int64_t x0, int64_t z0, int64_t x1, int64_t z1, uint32_t stamp,
                                          FVisit visit)
{
	// The mask rounds coordinates down to cell-size multiples, which needs kGridCellSize to be a
	// power of two.
	const int64_t cellMask = ~int64_t(col::kGridCellSize - 1);
	for (int64_t z = z0 & cellMask; z <= (z1 & cellMask); z += col::kGridCellSize) {
		for (int64_t x = x0 & cellMask; x <= (x1 & cellMask); x += col::kGridCellSize) {
			const SGridPosition cell{CellOf(double(x)), CellOf(double(z))};
			// A visit may change chains: the cell's walk starts again, and
			// the stamps skip what it has done.
			for (uint32_t edits = ~m_uChainEdits; edits != m_uChainEdits;) {
				// Starting edits at the complement of the counter makes the loop run at least
				// once.
				edits = m_uChainEdits;
				const CGridChain& chain = GetGridChain(cell);
				for (int32_t i = 0; i < chain.GetSize() && edits == m_uChainEdits; ++i) {
					ICollisionObject* object = chain.ElementAt(i)->pObject;
					if (object->m_uVisitStamp == stamp)
						continue;
					object->m_uVisitStamp = stamp;
					visit(object);
				}
			}
		}
	}
}

// Ids are cleared before the refusal check, so a refused call returns an empty list.
void CCollisionGrid::GetSgpObjectsInArea(base::TArray<long>& ids, const base::tagRECT2D& area)
{
	ids.Clear();
	if (Refused("GetSgpObjectsInArea"))
		return;
	CQueryScope scope(*this);
	const uint32_t stamp = NextStamp();
	// The area is in terrain units: dividing by 256 gives world units, and shifting by 8 gives
	// whole world units for the cell walk.
	const float left = float(area.left) / 256.0f, right = float(area.right) / 256.0f;
	const float top = float(area.top) / 256.0f, bottom = float(area.bottom) / 256.0f;
	ForEachObjectInCells(area.left >> 8, area.top >> 8, area.right >> 8, area.bottom >> 8, stamp,
	                     [&](ICollisionObject* object) {
		                     Mgc::Sphere s;
		                     if (!object->GetBoundingSphere(s, base::SVector3D(0.0f, 0.0f, 0.0f)))
			                     return;
		                     // Left and top edges are inclusive, right and bottom exclusive: a
		                     // sphere touching only the right edge is not listed.
		                     if (s.Center.x + s.Radius >= left && s.Center.x - s.Radius < right &&
		                         s.Center.z + s.Radius >= top && s.Center.z - s.Radius < bottom)
			                     ids.Add(object->m_SGPId);
	                     });
}

void CCollisionGrid::AddToCollisionMesh(col::CCollisionMesh* mesh, const col::IContact* contact,
                                        const base::CWorldCoordinate& centre, float radius,
                                        const base::SVector3D& sceneOffset, col::ECollisionMeshLOD lod,
                                        int ignoreCount, const long* ignoreIds, unsigned char flagMask)
{
	// A null mesh or a nested query adds nothing.
	if (!mesh || Refused("AddToCollisionMesh"))
		return;
	CQueryScope scope(*this);
	const uint32_t stamp = NextStamp();
	SGridPosition cells[4];
	int32_t mask = 0;
	if (!CalcGridCoordinates(Mgc::Sphere{centre.GetFloatVector(), radius}, cells, mask))
		return;
	// The flag mask is checked in two ways: kGridFlagNoTerrain skips the terrain, and any bit
	// shared with a record's flags skips that object.
	if (!(flagMask & col::kGridFlagNoTerrain) && m_pTerrain) {
		mesh->SetCollisionObject(m_pTerrain);
		m_pTerrain->AddToCollisionMesh(mesh, contact, centre, radius, sceneOffset, lod);
		mesh->SetCollisionObject(nullptr);
	}
	for (int k = 0; k < col::kGridCellsPerObject; ++k) {
		if (!(mask & (1 << k)))
			continue;
		// An object's own AddToCollisionMesh may change chains: the walk
		// starts again, and the stamps skip what it has done.
		for (uint32_t edits = ~m_uChainEdits; edits != m_uChainEdits;) {
			edits = m_uChainEdits;
			const CGridChain& chain = GetGridChain(cells[k]);
			for (int32_t i = 0; i < chain.GetSize() && edits == m_uChainEdits; ++i) {
				ICollisionObject* object = chain.ElementAt(i)->pObject;
				if (object->m_uVisitStamp == stamp)
					continue;
				object->m_uVisitStamp = stamp;
				// Objects whose record is gone are not excluded by flags, only by the ignore list.
				const gdb::T_SGP3DOBJECT* data = col::PeekSceneObject(object->m_SGPId);
				if ((data && (data->flags & flagMask)) || IsIgnored(object->m_SGPId, ignoreCount, ignoreIds))
					continue;
				// The mesh knows which object is adding triangles only during that object's call;
				// it is reset to null afterwards.
				mesh->SetCollisionObject(object);
				object->AddToCollisionMesh(mesh, contact, centre, radius, sceneOffset, lod);
				mesh->SetCollisionObject(nullptr);
				// Debug markers show each added object's position and bounding sphere for
				// kMeshDebugMs.
				if (m_bMeshDebug) {
					col::debug::MarkWorldPoint(object->m_Position, kMeshDebugMarkerSize, kMeshDebugColour, kMeshDebugMs);
					Mgc::Sphere sphere;
					if (object->GetBoundingSphere(sphere, base::SVector3D(0.0f, 0.0f, 0.0f)))
						col::debug::DrawWorldSphere(sphere, kMeshDebugColour, kMeshDebugMs);
				}
			}
		}
	}
}

void CCollisionGrid::TreeHasReceivedSplashDamage(const base::CWorldCoordinate& position)
{
	// Only the first position is kept until the flag is cleared.
	if (m_bTreeSplash)
		return;
	m_bTreeSplash = true;
	m_TreeSplashPosition = position;
}

template <class FVisit>
void CCollisionGrid::ForEachNode(FVisit visit)
{
	// An iterative preorder walk with its own stack, so deep trees do not grow the call stack.
	base::TArray<base::CQuadTreeNode*> stack;
	if (base::CQuadTreeNode* root = m_Tree.getRootNodePtr())
		stack.Add(root);
	while (!stack.Empty()) {
		auto* node = static_cast<CCollisionGridNode*>(stack.back());
		stack.Delete(stack.GetSize() - 1);
		visit(*node);
		// Children in order: pushed last first.
		for (int d = base::kQuadTreeChildren - 1; d >= 0; --d)
			if (base::CQuadTreeNode* child = node->getChildNodePtr(static_cast<base::EQuadTreeDirection>(d)))
				stack.Add(child);
	}
}

void CCollisionGrid::ResetShadowFrameSync()
{
	// An object filed in several cells is reset once for each of its cells.
	ForEachNode([](CCollisionGridNode& node) {
		for (int32_t i = 0; i < node.m_Chain.GetSize(); ++i)
			node.m_Chain.ElementAt(i)->pObject->m_uShadowFrame = 0;
	});
}

// Zero when the energy is at most w; otherwise sqrt(|w / e - 1| * s). For e = 4, w = 1 and s = 16:
// |0.25 - 1| * 16 = 12, so the result is about 3.46.
float CCollisionGridTool::GetSplashDistanceForEnergy(float e, float s, float w)
{
	if (e <= w)
		return 0.0f;
	return std::sqrt(std::fabs(w / e - 1.0f) * s);
}
