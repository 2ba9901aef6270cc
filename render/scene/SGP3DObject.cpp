/*
 * Ties a CSGP3DObject to one placed-copy record (T_SGP3DOBJECT) in the game database, plus an
 * optional parent record. LoadModel creates the record in the scene folder, pointing at a model in
 * the mesh folder. QueryInterfaces caches the record and the model's frame, base and collision
 * interfaces. The setters write flags, position and orientation under a database lock: member Lock
 * and Unlock keep at most one lock per object through m_bLocked, and the writers unlock when done,
 * while the static helpers work on an id or on a record already locked. A flag change that takes a
 * colliding copy out of collision, or the removal of a colliding copy, invalidates its collision
 * sphere's X-Z square in the collision mesh provider.
 */
#include "render/scene/SGP3DObject.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "base/OrientedBox.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/Frame.h"
#include "terrain/col/AABBox.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionMeshProvider.h"

#include <cmath>

namespace {

constexpr const char* kSceneFolderPath = "\\scenegraph\\scene";
constexpr const char* kMeshFolderPath = "\\scenegraph\\Data\\Mesh";
constexpr const char* kMissing = "SGP3DObject in GDB not found: Property deleted.";
constexpr float kWorldGrid = 256.0f;  // collision areas in 1/256 units

using gdb::Database;

// The record of an id without a lock; null when it is gone.
gdb::T_SGP3DOBJECT* Lookup(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Database();
	// Id 0, no database, or a property of another type all give null; otherwise the record is read
	// in place through GetPropertyData.
	if (id == 0 || !db || db->GetPropertyFCC(id) != gdb::fccT_SGP3DOBJECT)
		return nullptr;
	return static_cast<gdb::T_SGP3DOBJECT*>(const_cast<void*>(db->GetPropertyData(id, nullptr)));
}

gdb::T_SGP3DOBJECT* AssertingLookup(gdb::PropertyId id)
{
	gdb::T_SGP3DOBJECT* record = Lookup(id);
	// Reports only a nonzero id whose record is missing; id 0 returns null silently.
	base::BrellAssert(id != 0 && record == nullptr, "%s", kMissing);
	return record;
}

// Old flags 0 never invalidate; an object leaves the collision meshes when
// it gains 0x2 or 0x10 without having had either.
bool LeavesCollision(uint16_t before, uint16_t after)
{
	// Example: going from flags 0x8 to 0x8 | kSGPNoCollision leaves collision, while going from
	// kSGPDynamic to kSGPDynamic | kSGPNoCollision does not, since that copy was already out.
	const uint16_t out = kSGPNoCollision | kSGPDynamic;
	return before != 0 && (before & out) == 0 && (after & out) != 0;
}

// Folder ids looked up once by path and shared by LoadModel and both MeasureModel overloads.
gdb::SCachedFolder s_SceneFolder, s_MeshFolder;

}  // namespace

CSGP3DObject::CSGP3DObject(gdb::PropertyId id)
{
	m_Object.id = id;
}

CSGP3DObject::~CSGP3DObject()
{
	// A lock still held is released; a nonzero id here means UnLoad was not called, so the record
	// stays in the database and is only warned about.
	if (m_bLocked)
		Unlock();
	if (m_Object.id != 0)
		logging.Log(base::LOG_WARN, "CSGP3DObject::~CSGP3DObject() deleting but SGP id is still set");
}

void CSGP3DObject::SetID(gdb::PropertyId id)
{
	// The lock belongs to the old id, so it is released before the id changes; the cached
	// interfaces are cleared and have to be queried again.
	Unlock();
	m_qRelativeOrientation = base::SQuaternion::Identity();
	m_Object.id = id;
	m_Object.pFrame = nullptr;
	m_Object.pBase = nullptr;
	m_Object.pCollision = nullptr;
}

void CSGP3DObject::SetParentID(gdb::PropertyId id)
{
	// Setting the same parent again skips the database lookup.
	if (id == m_Parent.id)
		return;
	m_Parent.id = id;
	QueryInterfaces(m_Parent);
}

gdb::T_SGP3DOBJECT* CSGP3DObject::Lock()
{
	// Locking again releases the earlier lock first, so each object holds at most one database
	// lock; the writers here pair it with Unlock.
	if (m_bLocked)
		Unlock();
	m_bLocked = true;
	return Lock(m_Object.id);
}

void CSGP3DObject::Unlock()
{
	if (!m_bLocked)
		return;
	m_bLocked = false;
	if (Database() && m_Object.id != 0)
		Database()->Unlock(m_Object.id);
}

void CSGP3DObject::SetFlags(uint16_t flags)
{
	// The static SetFlags locks the record itself, so this object's own lock is released first.
	Unlock();
	SetFlags(m_Object.id, flags);
}

void CSGP3DObject::Show(bool show, bool all)
{
	if (m_Object.id == 0)
		return;
	const gdb::T_SGP3DOBJECT* current = Lookup(m_Object.id);
	if (!current)
		return;
	const uint16_t before = current->flags;
	// A copy counts as hidden only when both kSGPHidden and kSGPNoCollision are set: flags with
	// kSGPHidden alone still count as shown, so Show(true) returns without touching them.
	const bool shown = (before & (kSGPHidden | kSGPNoCollision)) != (kSGPHidden | kSGPNoCollision);
	if (shown == show)
		return;
	if (gdb::T_SGP3DOBJECT* record = Lock()) {
		uint16_t after = before;
		// Hiding sets both bits; showing clears only kSGPHidden unless all is set, so a shown copy
		// can stay out of collision.
		if (!show)
			after |= kSGPHidden | kSGPNoCollision;
		else
			after &= static_cast<uint16_t>(~(all ? (kSGPHidden | kSGPNoCollision) : kSGPHidden));
		if (after != before) {
			record->flags = after;
			// Only hiding can add the no-collision bit, so only that path can invalidate the
			// copy's area.
			if (LeavesCollision(before, after))
				OnInvalidateMCCollisionSphere(record);
		}
	}
	Unlock();
}

void CSGP3DObject::UnLoad()
{
	if (m_Object.id == 0)
		return;
	Unlock();
	// The record is deleted from the database and the id cleared, so the destructor does not warn.
	if (Database())
		Database()->DeleteProperty(m_Object.id, true);
	m_Object.id = 0;
}

bool CSGP3DObject::Load(const char* name, const base::SVector3D& position, const base::SQuaternion& orientation,
                        const base::SVector3D* scale)
{
	if (m_Object.id != 0)
		UnLoad();
	// Interfaces are queried only on success; false means LoadModel found no folder or mesh, or
	// could not create the record.
	m_Object.id = LoadModel(name, position, orientation, scale);
	if (m_Object.id != 0)
		QueryInterfaces(m_Object);
	return m_Object.id != 0;
}

void CSGP3DObject::SetWorldPositionAndOrientation(const base::CWorldCoordinate& position,
                                                  const base::SQuaternion& orientation)
{
	if (m_Object.id == 0)
		return;
	const double x = position.GetXDouble(), y = position.GetYDouble(), z = position.GetZDouble();
	if (const gdb::T_SGP3DOBJECT* current = AssertingLookup(m_Object.id)) {
		const gdb::T_REAL64_VECTOR3D p = current->Position;
		const gdb::T_QUATERNION q = current->Rotation;
		// The comparison is exact: an unchanged pose skips the lock and is not counted in
		// m_iTransforms, which counts written poses.
		if (p.x == x && p.y == y && p.z == z && q.x == orientation.x && q.y == orientation.y &&
		    q.z == orientation.z && q.w == orientation.w)
			return;
	}
	if (gdb::T_SGP3DOBJECT* record = Lock()) {
		record->Rotation = {orientation.x, orientation.y, orientation.z, orientation.w};
		record->Position = {x, y, z};
		++m_iTransforms;
	}
	Unlock();
}

void CSGP3DObject::SetScenePositionAndOrientation(const base::SVector3D& position,
                                                  const base::SQuaternion& orientation)
{
	if (m_Object.id == 0)
		return;
	base::CWorldCoordinate world;
	// Scene coordinates are relative to the current scene offset; they become world coordinates
	// before the comparison and the write.
	world.FromPositionAndOffset(position, CurrentSceneOffset());
	SetWorldPositionAndOrientation(world, orientation);
}

void CSGP3DObject::SetScenePositionAndOrientation(const base::_SMatrix& matrix)
{
	if (m_Object.id == 0)
		return;
	base::SQuaternion orientation;
	// The rotation comes from the matrix and the translation from its fourth row.
	orientation.FromMatrix(matrix);
	SetScenePositionAndOrientation(base::SVector3D(matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]), orientation);
}

void CSGP3DObject::SetRelativePositionAndOrientation(const base::SVector3D& position,
                                                     const base::SQuaternion& orientation)
{
	// Only stored; UpdateRelativePositionAndOrientation applies them against the parent.
	m_vRelativePosition = position;
	m_qRelativeOrientation = orientation;
}

void CSGP3DObject::UpdateRelativePositionAndOrientation()
{
	if (m_Parent.id == 0)
		return;
	const gdb::T_SGP3DOBJECT* parent = Get(m_Parent.id);
	if (!parent)
		return;
	const gdb::T_QUATERNION r = parent->Rotation;
	const gdb::T_REAL64_VECTOR3D p = parent->Position;
	const base::SQuaternion rotation(r.x, r.y, r.z, r.w);
	// The offset is turned by the parent's rotation and added to its position in double precision:
	// a parent at (100, 0, 50) with no rotation and an offset of (2, 0, 0) places the copy at
	// (102, 0, 50).
	base::SVector3D offset = m_vRelativePosition;
	rotation.Rotate(offset);
	base::CWorldCoordinate world;
	world.x = base::CWorldCoordinate::FromDouble(p.x + offset.x);
	world.y = base::CWorldCoordinate::FromDouble(p.y + offset.y);
	world.z = base::CWorldCoordinate::FromDouble(p.z + offset.z);
	// The relative orientation is combined with the parent's through mul and written together with
	// the position as one world pose.
	base::SQuaternion orientation = m_qRelativeOrientation;
	orientation.mul(rotation);
	SetWorldPositionAndOrientation(world, orientation);
}

int CSGP3DObject::GetMeshInstanceID()
{
	const gdb::T_SGP3DOBJECT* record = Lookup(m_Object.id);
	return record ? record->InstanceID : -1;
}

void CSGP3DObject::RenderDebug(int mode)
{
	if (m_Object.id == 0)
		return;
	// Interfaces are queried lazily on first use.
	if (!m_Object.pFrame)
		QueryInterfaces(m_Object);
	// A copy whose model has a collision interface shows its oriented box; only otherwise does the
	// frame tree's root draw its own display for the copy's instance.
	if (m_Object.pCollision && m_Object.pRecord) {
		COrientedBoundingBox3D box;
		if (m_Object.pCollision->GetOrientedBox(m_Object.pRecord, box, CurrentSceneOffset()) && IBrell3D::m_pSingleton)
			IBrell3D::m_pSingleton->RenderOBB(box, kSGPDebugBoxColour, -1);
	} else if (m_Object.pFrame) {
		if (CFrame* root = m_Object.pFrame->GetFrame(nullptr))
			root->RenderDebug(GetMeshInstanceID(), mode);
	}
}

bool CSGP3DObject::GetCollisionOBBox(COrientedBoundingBox3D& box)
{
	if (!m_Object.pCollision)
		QueryInterfaces(m_Object);
	if (!m_Object.pCollision || !m_Object.pRecord)
		return false;
	return m_Object.pCollision->GetOrientedBox(m_Object.pRecord, box, CurrentSceneOffset());
}

// --- Statics ---

gdb::T_SGP3DOBJECT* CSGP3DObject::Lock(gdb::PropertyId id)
{
	if (id == 0 || !Database())
		return nullptr;
	// Returns the writable record under a database lock; the static SetFlags shows the pairing,
	// unlocking the id after its write.
	return static_cast<gdb::T_SGP3DOBJECT*>(Database()->Lock(id, nullptr, nullptr, 0));
}

gdb::T_SGP3DOBJECT* CSGP3DObject::Get(gdb::PropertyId id)
{
	return id == 0 ? nullptr : AssertingLookup(id);
}

uint16_t CSGP3DObject::GetFlags(gdb::PropertyId id)
{
	const gdb::T_SGP3DOBJECT* record = id == 0 ? nullptr : AssertingLookup(id);
	return record ? record->flags : 0;
}

bool CSGP3DObject::HasFlags(const gdb::T_SGP3DOBJECT* record, uint8_t mask)
{
	// True only when every bit of the mask is set; a null record gives false.
	return record && (record->flags & mask) == mask;
}

uint16_t CSGP3DObject::SetFlags(gdb::T_SGP3DOBJECT* record, uint16_t flags, bool invalidate)
{
	if (!record)
		return 0;
	// Works on a record the caller already holds; equal flags write nothing, and invalidate false
	// skips the collision check.
	const uint16_t before = record->flags;
	if (before == flags)
		return flags;
	record->flags = flags;
	if (invalidate && LeavesCollision(before, flags))
		OnInvalidateMCCollisionSphere(record);
	return record->flags;
}

uint16_t CSGP3DObject::SetFlags(gdb::PropertyId id, uint16_t flags)
{
	// The comparison reads without a lock, so an unchanged value costs no lock; a missing record
	// reads as 0.
	const uint16_t before = GetFlags(id);
	if (before == flags)
		return flags;
	gdb::T_SGP3DOBJECT* record = Lock(id);
	// A lock that failed writes nothing.
	if (!record) {
		base::BrellAssert(1, "CSGP3DObject::SetFlags(): cannot lock SGP object %x", static_cast<unsigned>(id));
		return before;
	}
	record->flags = flags;
	if (LeavesCollision(before, flags))
		OnInvalidateMCCollisionSphere(record);
	Database()->Unlock(id);
	return flags;
}

const char* CSGP3DObject::GetModelName(gdb::PropertyId id)
{
	const gdb::T_SGP3DOBJECT* record = id == 0 ? nullptr : AssertingLookup(id);
	// Null for a missing record or a copy with no model; otherwise the model property's name.
	if (!record || record->MeshID == 0)
		return nullptr;
	return Database()->GetPropertyName(record->MeshID);
}

void CSGP3DObject::GetScenePosition(const gdb::T_SGP3DOBJECT* record, base::SVector3D& out)
{
	if (!record)
		return;
	const gdb::T_REAL64_VECTOR3D p = record->Position;
	const base::SVector3D offset = CurrentSceneOffset();
	// World doubles minus the scene offset, narrowed to float; out is left untouched for a null
	// record.
	out = base::SVector3D(static_cast<float>(p.x - offset.x), static_cast<float>(p.y - offset.y),
	                      static_cast<float>(p.z - offset.z));
}

void CSGP3DObject::GetObjectArea(const gdb::T_SGP3DOBJECT* record, base::SDVector3D& minimum,
                                 base::SDVector3D& maximum)
{
	if (!record)
		return;
	const gdb::T_REAL64_VECTOR3D p = record->Position;
	// A fixed 2-unit cube around the position, whatever the model: position (10, 5, 3) gives (9,
	// 4, 2) to (11, 6, 4).
	minimum = base::SDVector3D(p.x - 1.0, p.y - 1.0, p.z - 1.0);
	maximum = base::SDVector3D(p.x + 1.0, p.y + 1.0, p.z + 1.0);
}

void CSGP3DObject::GetOrientation(gdb::PropertyId id, base::SQuaternion& out)
{
	const gdb::T_SGP3DOBJECT* record = id == 0 ? nullptr : AssertingLookup(id);
	if (!record) {
		out = base::SQuaternion::Identity();
		return;
	}
	const gdb::T_QUATERNION q = record->Rotation;
	out = base::SQuaternion(q.x, q.y, q.z, q.w);
	if (q.w > kSGPEulerMarker) {
		base::_SMatrix matrix;
		out.ToMatrix(matrix);
		out.FromMatrix(matrix);
	}
}

void CSGP3DObject::QueryInterfaces(_SGeometryData& data)
{
	// The three interfaces are cleared first so any early return leaves them null; pRecord and
	// pObject are cleared only for id 0 or a missing record.
	data.pFrame = nullptr;
	data.pBase = nullptr;
	data.pCollision = nullptr;
	if (data.id == 0) {
		data.pRecord = nullptr;
		data.pObject = nullptr;
		return;
	}
	data.pRecord = Lookup(data.id);
	if (!data.pRecord) {
		data.pObject = nullptr;
		return;
	}
	// The model is the object of the record's MeshID; an object that is not an IBrell3DObject
	// leaves every interface null.
	data.pObject = dynamic_cast<IBrell3DObject*>(Database()->GetObject(data.pRecord->MeshID));
	if (!data.pObject)
		return;
	void* slot = nullptr;
	// Each interface is requested only when the model reports support for it, so an unsupported
	// one stays null.
	if (data.pObject->IsInterfaceSupported(OBJECTINTERFACE_FRAME)) {
		data.pObject->QueryInterface(OBJECTINTERFACE_FRAME, &slot);
		data.pFrame = static_cast<IObjectInterfaceFrame*>(slot);
	}
	slot = nullptr;
	if (data.pObject->IsInterfaceSupported(OBJECTINTERFACE_BASE)) {
		data.pObject->QueryInterface(OBJECTINTERFACE_BASE, &slot);
		data.pBase = static_cast<IObjectInterfaceBase*>(slot);
	}
	slot = nullptr;
	if (data.pObject->IsInterfaceSupported(OBJECTINTERFACE_COLLISION)) {
		data.pObject->QueryInterface(OBJECTINTERFACE_COLLISION, &slot);
		data.pCollision = static_cast<IObjectInterfaceCollision*>(slot);
	}
}

gdb::PropertyId CSGP3DObject::LoadModel(const char* name, const base::SVector3D& position,
                                        const base::SQuaternion& orientation, const base::SVector3D* scale,
                                        gdb::T_SGP3DOBJECT**)
{
	gdb::IGameDataBase* db = Database();
	if (!name || !*name || !db)
		return 0;
	// Both folder ids are cached after the first lookup; a missing folder or model name is
	// reported and gives 0.
	const gdb::FolderId scene = gdb::CachedFolderID(db, s_SceneFolder, kSceneFolderPath);
	const gdb::FolderId meshes = gdb::CachedFolderID(db, s_MeshFolder, kMeshFolderPath);
	if (scene == 0) {
		base::BrellAssert(1, "CSGP3DObject::LoadModel(): cannot find scene folder");
		return 0;
	}
	if (meshes == 0) {
		base::BrellAssert(1, "CSGP3DObject::LoadModel(): cannot find mesh folder");
		return 0;
	}
	const gdb::PropertyId mesh = db->GetPropertyIDIfExists(meshes, name, true);
	if (mesh == 0) {
		base::BrellAssert(1, "CSGP3DObject::LoadModel(): cannot find mesh %s", name);
		return 0;
	}
	// The new record takes the model's name and is created in the scene folder.
	const gdb::PropertyId id = db->CreateProperty(scene, name, gdb::fccT_SGP3DOBJECT, 1);
	if (id == 0)
		return 0;
	if (auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, 0))) {
		record->MeshID = mesh;
		const base::SVector3D size = scale ? *scale : base::SVector3D(1.0f, 1.0f, 1.0f);
		record->Scale = {size.x, size.y, size.z};
		// New copies start out of collision; the bit goes through SetFlags so its invalidation
		// rule applies to the fresh flags.
		SetFlags(record, static_cast<uint16_t>(record->flags | kSGPNoCollision), true);
		record->Rotation = {orientation.x, orientation.y, orientation.z, orientation.w};
		base::CWorldCoordinate world;
		// The scene-relative position is stored as world doubles.
		world.FromPositionAndOffset(position, CurrentSceneOffset());
		record->Position = {world.GetXDouble(), world.GetYDouble(), world.GetZDouble()};
	}
	db->Unlock(id);
	return id;
}

bool CSGP3DObject::MeasureModel(gdb::PropertyId mesh, COrientedBoundingBox3D& box)
{
	gdb::IGameDataBase* db = Database();
	auto* model = mesh != 0 && db ? dynamic_cast<IBrell3DObject*>(db->GetObject(mesh)) : nullptr;
	if (!model)
		return false;
	void* slot = nullptr;
	model->QueryInterface(OBJECTINTERFACE_FRAME, &slot);
	auto* frame = static_cast<IObjectInterfaceFrame*>(slot);
	slot = nullptr;
	model->QueryInterface(OBJECTINTERFACE_COLLISION, &slot);
	auto* collision = static_cast<IObjectInterfaceCollision*>(slot);
	bool measured = false;
	if (collision) {
		// A blank record with instance -1 asks the model for its box without a placed copy.
		gdb::T_SGP3DOBJECT blank = {};
		blank.InstanceID = -1;
		measured = collision->GetOrientedBox(&blank, box, CurrentSceneOffset());
	}
	CFrame* root = frame ? frame->GetFrame(nullptr) : nullptr;
	if (root) {
		CAABBox aabb;
		root->GetTransformedAABBox(&aabb, -1);
		// Example: a collision extent of 5 on Y against frames spanning 0 to 6 gives a half height
		// of 3, so the box becomes the frames' box centred at Y 3; the return value still reports
		// only whether the collision box was found.
		const float halfHeight = (aabb.m_vMax.y - aabb.m_vMin.y) * 0.5f;
		// A collision box taller than the model's frames is cut down to them.
		if (halfHeight < box.Extent[1]) {
			box.Extent[0] = (aabb.m_vMax.x - aabb.m_vMin.x) * 0.5f;
			box.Extent[1] = halfHeight;
			box.Extent[2] = (aabb.m_vMax.z - aabb.m_vMin.z) * 0.5f;
			box.Center = Mgc::Vector3{(aabb.m_vMin.x + aabb.m_vMax.x) * 0.5f, (aabb.m_vMin.y + aabb.m_vMax.y) * 0.5f,
			                          (aabb.m_vMin.z + aabb.m_vMax.z) * 0.5f};
		}
	}
	return measured;
}

bool CSGP3DObject::MeasureModel(const char* name, COrientedBoundingBox3D& box)
{
	gdb::IGameDataBase* db = Database();
	if (!name || !*name || !db)
		return false;
	const gdb::FolderId meshes = gdb::CachedFolderID(db, s_MeshFolder, kMeshFolderPath);
	// A missing folder or an unknown name gives false without a report.
	const gdb::PropertyId mesh = meshes ? db->GetPropertyIDIfExists(meshes, name, true) : 0;
	return mesh != 0 && MeasureModel(mesh, box);
}

// Record changes need no action here.
void CSGP3DObject::OnModified(gdb::PropertyId, gdb::T_SGP3DOBJECT*) {}

void CSGP3DObject::OnRemove(gdb::PropertyId, gdb::T_SGP3DOBJECT* record)
{
	// While the engine is closing, removal invalidates nothing.
	if (base::blGlobal.bClosing || !record)
		return;
	// Only a copy still in collision frees its area.
	if (!(record->flags & kSGPNoCollision))
		OnInvalidateMCCollisionSphere(record);
}

void CSGP3DObject::GetCollisionSphere(const gdb::T_SGP3DOBJECT* record, base::SVector3D& centre, float& radius)
{
	// Defaults of origin and radius 1 are kept for a null record; with no collision interface the
	// centre becomes the copy's scene position and the radius stays 1.
	centre = base::SVector3D(0.0f, 0.0f, 0.0f);
	radius = 1.0f;
	if (!record)
		return;
	GetScenePosition(record, centre);
	gdb::IGameDataBase* db = Database();
	base::IBCom* model = db ? db->GetObject(record->MeshID) : nullptr;
	void* slot = nullptr;
	if (model)
		model->QueryInterface(OBJECTINTERFACE_COLLISION, &slot);
	if (auto* collision = static_cast<IObjectInterfaceCollision*>(slot)) {
		Mgc::Sphere sphere{};
		bool found = false;
		// A sphere stored in the record (radius above 0) is used as is; otherwise the model
		// computes it for the record relative to the scene offset.
		if (record->SphereRadius > 0.0f) {
			const gdb::T_VECTOR3D c = record->SphereCenter;
			sphere.Center = Mgc::Vector3{c.x, c.y, c.z};
			sphere.Radius = record->SphereRadius;
			found = true;
		} else {
			found = collision->GetBoundingSphere(record, sphere, CurrentSceneOffset());
		}
		if (found) {
			centre = base::SVector3D(sphere.Center.x, sphere.Center.y, sphere.Center.z);
			radius = sphere.Radius;
		}
	} else {
		base::BrellAssert(1, "CSGP3DObject::OnInvalidateMCCollisionSphere [Tavish]\npICollision == NULL");
	}
}

void CSGP3DObject::OnInvalidateMCCollisionSphere(const gdb::T_SGP3DOBJECT* record)
{
	base::BrellAssert(record == nullptr,
	                  "CSGP3DObject::OnInvalidateMCCollisionSphere(const gdb::T_SGP3DOBJECT* pObj) no pObj!!!");
	if (!record)
		return;
	// Asked each time: the engine's close discards the manager, and a later
	// start makes a new one.
	col::ICollisionMeshManager* manager = col::ICollisionMeshManager::Instance();
	CMCCollisionMeshProvider* provider = manager ? manager->GetCollisionMeshProvider() : nullptr;
	// With no provider, or with invalidation turned off, nothing is invalidated and nothing is
	// reported.
	if (!provider || provider->IsInvalidationDisabled())
		return;
	base::SVector3D centre;
	float radius = 1.0f;
	GetCollisionSphere(record, centre, radius);
	const base::SVector3D offset = CurrentSceneOffset();
	// Only X and Z count: the area is the square around the sphere in world grid units, so centre
	// x 10, z 4 (offset 0) with radius 2 gives 2048..3072 by 512..1536.
	const float x = centre.x + offset.x, z = centre.z + offset.z;
	const auto minX = static_cast<int32_t>((x - radius) * kWorldGrid);
	const auto minZ = static_cast<int32_t>((z - radius) * kWorldGrid);
	const auto size = static_cast<int32_t>(2.0f * radius * kWorldGrid);
	provider->InvalidateArea(static_cast<uint32_t>(minX), static_cast<uint32_t>(minZ),
	                         static_cast<uint32_t>(minX + size), static_cast<uint32_t>(minZ + size));
}
