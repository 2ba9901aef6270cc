// The placed objects, object groups and lights of the scene: their
// game-database handlers keep the model instances, the collision grid, the
// groups' culling lists and the device lights in step with the records.
#include "render/scene/SceneGraphParser.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "base/Quaternion.h"
#include "engine/App.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/Frame.h"
#include "render/scene/FrameAnimator.h"
#include "render/scene/ImpostorMgr.h"
#include "render/scene/SGP3DObject.h"
#include "render/scene/SceneModels.h"
#include "terrain/col/AABBox.h"
#include "terrain/col/CollisionGrid.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

// Message given to the assertion when a handler or update finds no record for the id it was given.
constexpr const char* kNoData = "Soll auch schonmal vorgekommen sein...";

using gdb::Database;

// Returns the property's data cast to the record type the caller names, or null when there is no
// database. No type check is made here, so the caller must name the type the property really
// holds. The const_cast lets handlers change the record in place.
template <class T>
T* SceneRecord(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Database();
	return db ? static_cast<T*>(const_cast<void*>(db->GetPropertyData(id, nullptr))) : nullptr;
}

using scenemodels::Interface;
using scenemodels::Model;

// The mesh and object ids are logged in hex, with the property name or an empty string when there
// is no database or no name.
void LogMissingMesh(const gdb::T_SGP3DOBJECT& record, gdb::PropertyId id)
{
	const char* name = Database() ? Database()->GetPropertyName(id) : nullptr;
	logging.Log(base::LOG_ERROR, "Mesh %x not found for 3dobject %x \"%s\"", static_cast<unsigned>(record.MeshID),
	            static_cast<unsigned>(id), name ? name : "");
}

// False for NaN and for positive or negative infinity.
bool SceneFinite(double v)
{
	return std::isfinite(v);
}

// Records come from scripts and peers: a position, rotation or scale that is
// not finite leaves the object as it was.
bool PlacementFinite(const gdb::T_SGP3DOBJECT& r)
{
	// All ten components are tested: three for position, four for the rotation quaternion and
	// three for scale.
	return SceneFinite(r.Position.x) && SceneFinite(r.Position.y) && SceneFinite(r.Position.z) && SceneFinite(r.Rotation.x) &&
	       SceneFinite(r.Rotation.y) && SceneFinite(r.Rotation.z) && SceneFinite(r.Rotation.w) && SceneFinite(r.Scale.x) &&
	       SceneFinite(r.Scale.y) && SceneFinite(r.Scale.z);
}

// Each id is logged at most once. The set stops growing at 1024 entries, and because of the short
// circuit no insert is tried after that, so the 1025th distinct bad id is never logged. This
// bounds both the memory and the log output.
void ReportBadPlacement(gdb::PropertyId id)
{
	static std::set<gdb::PropertyId> reported;
	if (reported.size() < 1024 && reported.insert(id).second)
		logging.Log(base::LOG_ERROR, "scene object %x: position, rotation or scale not finite; not moved",
		            static_cast<unsigned>(id));
}

// Converts a record vector to the math vector; T below goes the other way.
base::SVector3D V(const gdb::T_VECTOR3D& v)
{
	return base::SVector3D(v.x, v.y, v.z);
}

gdb::T_VECTOR3D T(const base::SVector3D& v)
{
	return gdb::T_VECTOR3D{v.x, v.y, v.z};
}

// Signed distance of p from the plane in units of the normal's length, positive on the side the
// normal points to. It is the true distance only when (a, b, c) has length 1.
float PlaneDistance(const base::SPlane& plane, const base::SVector3D& p)
{
	return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

float Distance(const base::SVector3D& a, const base::SVector3D& b)
{
	const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
	return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

// --- Handlers ---

void CSceneGraphParser::RegisterObjectHandlers()
{
	// The four handles are kept so that UnregisterObjectHandlers can remove them. Without a
	// database nothing is registered and the handles keep their values.
	gdb::IGameDataBase* db = Database();
	if (!db)
		return;
	m_ObjectHandler = db->RegisterEventHandler(gdb::fccT_SGP3DOBJECT, this, &OnObjectEvent);
	m_GroupHandler = db->RegisterEventHandler(gdb::fccT_SGPOBJECTGROUP, this, &OnGroupEvent);
	m_LightHandler = db->RegisterEventHandler(gdb::fccT_LIGHT, this, &OnLightEvent);
	m_CameraHandler = db->RegisterEventHandler(gdb::fccT_CAMERA, this, &OnCameraEvent);
}

void CSceneGraphParser::UnregisterObjectHandlers()
{
	gdb::IGameDataBase* db = Database();
	// Handlers are removed only from the database they were registered with. Each handle is set to
	// -1, so a second call unregisters nothing. The order is the reverse of registration.
	if (!db || db != m_pHandlerDatabase)
		return;
	for (int* handler : {&m_CameraHandler, &m_LightHandler, &m_GroupHandler, &m_ObjectHandler}) {
		if (*handler >= 0)
			db->UnregisterEventHandler(*handler);
		*handler = -1;
	}
}

// Static callback: user is the parser given at registration. It dispatches the database events and
// the scene's own draw and animate events for 3D object records; other events are ignored.
void CSceneGraphParser::OnObjectEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	auto* driver = static_cast<CSceneGraphParser*>(user);
	ICollisionGrid* grid = ICollisionGrid::m_pSingleton;
	switch (static_cast<int>(event)) {
	case gdb::gdbEventChanged: {
		// Order matters here. The update runs first so that the instance and bounds are current. A
		// colliding object with no collision object yet is then added to the grid, observers are
		// told of the change, and finally the grid refreshes the object from the updated record.
		driver->UpdateSceneObject(id);
		gdb::T_SGP3DOBJECT* record = SceneRecord<gdb::T_SGP3DOBJECT>(id);
		if (!record)
			return;
		if (grid && !(record->flags & kSGPNoCollision) && record->ICollisionObjectPtr == 0)
			grid->AddSGPObject(id);
		CSGP3DObject::OnModified(id, record);
		if (grid)
			grid->UpdateSGPObject(id);
		break;
	}
	case gdb::gdbEventInitialised:
		// The handle is zeroed so that the record starts with no instanced mesh before
		// UpdateSceneObject builds its instance.
		if (gdb::T_SGP3DOBJECT* record = SceneRecord<gdb::T_SGP3DOBJECT>(id))
			record->InstancedMeshHandle = 0;
		driver->UpdateSceneObject(id);
		if (grid)
			grid->AddSGPObject(id);
		break;
	case kSceneEventDraw:
		// Drawn as a single object with the horizon test on; a missing record only raises the
		// assertion.
		if (gdb::T_SGP3DOBJECT* record = SceneRecord<gdb::T_SGP3DOBJECT>(id))
			driver->RenderObject(record, id, ESGPDrawMode::Individual, true);
		else
			app.BrellAssert(1, kNoData);
		break;
	case gdb::gdbEventDeleting:
		// Observers hear of the removal first, while the record may still be passed to them, then
		// the grid drops the object, and only then is the model instance released.
		CSGP3DObject::OnRemove(id, SceneRecord<gdb::T_SGP3DOBJECT>(id));
		if (grid)
			grid->RemoveSGPObject(id);
		driver->ReleaseSceneObject(id);
		break;
	case kSceneEventAnimate:
		driver->Animate(id);
		break;
	default:
		break;
	}
}

void CSceneGraphParser::OnCameraEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	// Every event is forwarded to the services with the record pointer, which may be null. The
	// last camera initialised becomes the current one. A deleted camera clears the globals only
	// when it is the current one.
	auto* driver = static_cast<CSceneGraphParser*>(user);
	gdb::T_CAMERA* camera = SceneRecord<gdb::T_CAMERA>(id);
	if (driver->m_pServices)
		driver->m_pServices->OnCameraEvent(static_cast<int>(event), static_cast<uint32_t>(id), camera);
	base::SGlobal& global = base::blGlobal;
	if (event == gdb::gdbEventInitialised) {
		global.pCurrentCamera = camera;
		global.idCurrentCamera = static_cast<uint32_t>(id);
	} else if (event == gdb::gdbEventDeleting && global.idCurrentCamera == static_cast<uint32_t>(id)) {
		// The record goes: nobody may follow the pointer into it.
		global.pCurrentCamera = nullptr;
		global.idCurrentCamera = 0;
	}
}

void CSceneGraphParser::OnGroupEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	auto* driver = static_cast<CSceneGraphParser*>(user);
	auto* group = SceneRecord<gdb::T_SGPOBJECTGROUP>(id);
	// Without a record no event is handled, not even deletion.
	if (!group)
		return;
	switch (static_cast<int>(event)) {
	case gdb::gdbEventChanged:
		// Fires Changed on every property in the group's folder, so their handlers run again; for
		// member objects this rebuilds their placement and cull entries.
		if (group->ObjectFolder != 0 && Database())
			Database()->FireEventInFolder(group->ObjectFolder, gdb::gdbEventChanged);
		break;
	case gdb::gdbEventInitialised:
		// The list is created only once. The registry holds a raw pointer and returns a handle, 0
		// meaning it failed; the store owns the list under that handle. On failure the unique_ptr
		// deletes the list at the end of this block.
		if (group->m_arrSGPObjCullingList == 0) {
			auto list = std::make_unique<TSGPCullingList>();
			group->m_arrSGPObjCullingList = driver->m_CullingLists.Add(list.get());
			if (group->m_arrSGPObjCullingList != 0)
				driver->m_CullingListStore[group->m_arrSGPObjCullingList] = std::move(list);
		}
		break;
	case gdb::gdbEventDeleting:
		// The registry entry goes before the store frees the list, so no registry entry points at
		// freed memory. The handle then becomes 0, so later lookups find nothing.
		driver->m_CullingLists.Remove(group->m_arrSGPObjCullingList);
		driver->m_CullingListStore.erase(group->m_arrSGPObjCullingList);
		group->m_arrSGPObjCullingList = 0;
		break;
	case kSceneEventDraw:
		driver->RenderObjectGroup(group);
		break;
	default:
		break;
	}
}

void CSceneGraphParser::OnLightEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	auto* driver = static_cast<CSceneGraphParser*>(user);
	auto* light = SceneRecord<gdb::T_LIGHT>(id);
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!light || !device)
		return;
	switch (static_cast<int>(event)) {
	case gdb::gdbEventInitialised: {
		// Only ids 1..8 name device lights: ids above them that the shared
		// pool hands out first go back to it.
		std::vector<uint32_t> passed;
		// Ids are taken until one is in 1..kMaxLights or 0 comes back. The ids passed over are
		// freed only after the loop, so the pool cannot hand them out again within it. Example
		// with eight device lights: the pool gives 9, then 10, then 0, so passed holds {9, 10}; 9
		// is kept, 10 is freed, and BrellLightID 9 is reported below.
		uint32_t taken = device->AllocateID();
		while (taken > kMaxLights) {
			passed.push_back(taken);
			taken = device->AllocateID();
		}
		if (taken == 0 && !passed.empty()) {
			taken = passed.front();
			passed.erase(passed.begin());
		}
		for (uint32_t id : passed)
			device->FreeID(id);
		light->BrellLightID = static_cast<int32_t>(taken);
		// The report is made once per parser, not once per light.
		if (static_cast<uint32_t>(light->BrellLightID) > kMaxLights && !driver->m_bLightIdReported) {
			driver->m_bLightIdReported = true;
			logging.Log(base::LOG_ERROR, "light %x: device light %d beyond the %u the device has",
			            static_cast<unsigned>(id), static_cast<int>(light->BrellLightID), kMaxLights);
		}
		break;
	}
	case gdb::gdbEventChanged:
		driver->UpdateLight(id);
		break;
	case gdb::gdbEventDeleting:
		// The light goes dark and its device id returns to the pool.
		if (light->BrellLightID >= 1 && static_cast<uint32_t>(light->BrellLightID) <= kIdPoolSize) {
			if (static_cast<uint32_t>(light->BrellLightID) <= kMaxLights)
				device->LightEnable(static_cast<uint32_t>(light->BrellLightID), false);
			device->FreeID(static_cast<uint32_t>(light->BrellLightID));
		}
		light->BrellLightID = 0;
		break;
	default:
		break;
	}
}

// --- Placed objects ---

void CSceneGraphParser::UpdateSceneObject(gdb::PropertyId id)
{
	// Brings the model instance, world matrix, damage, opacity, bounds and group cull entry in
	// line with the record.
	gdb::IGameDataBase* db = Database();
	gdb::T_SGP3DOBJECT* record = SceneRecord<gdb::T_SGP3DOBJECT>(id);
	if (!record || !db) {
		app.BrellAssert(1, kNoData);
		return;
	}
	// A bad placement leaves everything unchanged, including a pending switch to another mesh.
	if (!PlacementFinite(*record)) {
		ReportBadPlacement(id);
		return;
	}
	// LastMeshID holds the mesh the current instance was made from; 0 means there is none.
	if (record->MeshID != record->LastMeshID) {
		// The instance, static mesh and impostor of the previous model go first.
		if (record->LastMeshID != 0)
			if (auto* old = Interface<IObjectInterfaceBase>(Model(record->LastMeshID), OBJECTINTERFACE_BASE)) {
				if (record->StaticMeshHandle != 0)
					old->FreeStaticMesh(&record->StaticMeshHandle);
				if (record->InstanceID != -1)
					old->DeleteInstance(record);
			}
		if (record->ImpostorID != 0 && IImpostorManager::m_pSingleton)
			IImpostorManager::m_pSingleton->RemoveImpostor(record->ImpostorID);
		// These fields are cleared even when the old model is missing, so handles of the old model
		// are never passed to the new one. The database's object pointer for the property is
		// detached as well.
		record->StaticMeshHandle = 0;
		record->ImpostorID = 0;
		record->InstanceID = -1;
		record->LastMeshID = 0;
		db->SetObject(id, nullptr);
		auto* base = Interface<IObjectInterfaceBase>(Model(record->MeshID), OBJECTINTERFACE_BASE);
		// LastMeshID stays 0, so a later update with the same MeshID tries the creation again.
		if (!base) {
			LogMissingMesh(*record, id);
			return;
		}
		base->CreateInstance(record);
		record->LastMeshID = record->MeshID;
		record->opacity = 1.0f;
		AttachFrameAnimator(Model(record->MeshID), *record);
	}
	IBrell3DObject* model = Model(record->MeshID);
	auto* base = Interface<IObjectInterfaceBase>(model, OBJECTINTERFACE_BASE);
	if (!base)
		return;

	// Each subtraction happens before the cast to float, so large world coordinates lose precision
	// only after the scene offset is removed.
	const base::SVector3D offset = CurrentSceneOffset();
	if (base::_SMatrix* matrix = base->GetMatrixPtr(record, base::MATRIX_WRITE)) {
		base::_SMatrix s, r, t, sr;
		base::CBrell3DMath::SetScaleMatrix(s, V(record->Scale));
		base::SQuaternion q;
		q.x = record->Rotation.x, q.y = record->Rotation.y, q.z = record->Rotation.z, q.w = record->Rotation.w;
		q.ToMatrix(r);
		base::CBrell3DMath::SetTranslateMatrix(
		    t, base::SVector3D(static_cast<float>(record->Position.x - offset.x),
		                       static_cast<float>(record->Position.y - offset.y),
		                       static_cast<float>(record->Position.z - offset.z)));
		base::CBrell3DMath::MatrixMultiply(sr, r, s);      // scale, then rotate
		base::CBrell3DMath::MatrixMultiply(*matrix, t, sr);  // then translate
	}
	// Runs after the matrix has been written, so the instance takes the new placement.
	base->Transform(record);
	if (model->IsInterfaceSupported(OBJECTINTERFACE_DAMAGE))
		if (auto* damage = Interface<IObjectInterfaceDamage>(model, OBJECTINTERFACE_DAMAGE))
			damage->SetDamageLevel(record->InstanceID, record->damageLevel);
	base->SetModTFactor(record->InstanceID, record->opacity);

	auto* collision = Interface<IObjectInterfaceCollision>(model, OBJECTINTERFACE_COLLISION);
	if (!collision)
		return;
	Mgc::Sphere sphere;
	// The bounds are copied only when the model supplies them, otherwise the last values stay. The
	// sphere call takes the scene offset and the box call does not.
	if (collision->GetBoundingSphere(record, sphere, offset)) {
		record->SphereCenter = gdb::T_VECTOR3D{sphere.Center.x, sphere.Center.y, sphere.Center.z};
		record->SphereRadius = sphere.Radius;
	}
	CAABBox box;
	if (collision->GetAxisBox(record, box)) {
		record->m_vecBoxMin = T(box.m_vMin);
		record->m_vecBoxMax = T(box.m_vMax);
	}

	if (record->m_idObjectGroup == 0)
		return;
	// The type is checked first, so an id that is not a group is never cast to a group record.
	auto* group = db->GetPropertyFCC(record->m_idObjectGroup) == gdb::fccT_SGPOBJECTGROUP
	                  ? SceneRecord<gdb::T_SGPOBJECTGROUP>(record->m_idObjectGroup)
	                  : nullptr;
	TSGPCullingList* list = group ? m_CullingLists.Get(group->m_arrSGPObjCullingList) : nullptr;
	if (!list)
		return;
	SSGPCullRecord* entry = nullptr;
	// The entry is looked up by id; when none exists one is appended, so each object has at most
	// one entry per list.
	for (uint32_t i = list->GetSize(); i-- > 0;)
		if ((*list)[i].id == static_cast<int32_t>(id)) {
			entry = &(*list)[i];
			break;
		}
	if (!entry) {
		SSGPCullRecord added;
		added.id = static_cast<int32_t>(id);
		list->Add(added);
		entry = &(*list)[list->GetSize() - 1];
	}
	entry->centre = V(record->SphereCenter);
	entry->radius = record->SphereRadius;
	entry->boxMin = V(record->m_vecBoxMin);
	entry->boxMax = V(record->m_vecBoxMax);
	// The group box only grows: it becomes the union of itself and the entry's box. Example: with
	// a group min x of 0 and an entry min x of -5 it becomes -5, and it stays -5 after the object
	// moves to x 10.
	group->m_vecBoxMin = gdb::T_VECTOR3D{std::min(group->m_vecBoxMin.x, entry->boxMin.x),
	                                     std::min(group->m_vecBoxMin.y, entry->boxMin.y),
	                                     std::min(group->m_vecBoxMin.z, entry->boxMin.z)};
	group->m_vecBoxMax = gdb::T_VECTOR3D{std::max(group->m_vecBoxMax.x, entry->boxMax.x),
	                                     std::max(group->m_vecBoxMax.y, entry->boxMax.y),
	                                     std::max(group->m_vecBoxMax.z, entry->boxMax.z)};
}

void CSceneGraphParser::AttachFrameAnimator(IBrell3DObject* model, const gdb::T_SGP3DOBJECT& record)
{
	// Nothing is attached without a frame interface, an animator table or an instance, or when the
	// model has only a minimal frame.
	auto* frames = Interface<IObjectInterfaceFrame>(model, OBJECTINTERFACE_FRAME);
	// A minimal frame has no frames to animate.
	if (!frames || !m_pFrameAnimators || record.InstanceID < 0 || frames->IsMinimalFrame())
		return;
	// A model known to have no animations is not looked up again per copy.
	char key[CFrameAnimatorTable::kKeyChars];
	CFrameAnimatorTable::KeyOf(frames, key);
	// A key that exists with a null value marks a model already found to have no animations.
	if (m_pFrameAnimators->KeyExists(key) && !(*m_pFrameAnimators)[key])
		return;
	m_pFrameAnimators->AttachForIFrame(frames, record.InstanceID, nullptr);
}

void CSceneGraphParser::ReleaseSceneObject(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Database();
	gdb::T_SGP3DOBJECT* record = SceneRecord<gdb::T_SGP3DOBJECT>(id);
	if (!record || !db)
		return;
	// The impostor and static mesh are released and their handles zeroed even when the model is
	// missing.
	if (record->ImpostorID != 0 && IImpostorManager::m_pSingleton)
		IImpostorManager::m_pSingleton->RemoveImpostor(record->ImpostorID);
	record->ImpostorID = 0;
	IBrell3DObject* model = Model(record->MeshID);
	auto* base = Interface<IObjectInterfaceBase>(model, OBJECTINTERFACE_BASE);
	if (record->StaticMeshHandle != 0 && base)
		base->FreeStaticMesh(&record->StaticMeshHandle);
	record->StaticMeshHandle = 0;
	// An instance is deleted only if one was created. When the model or its interface is missing,
	// InstanceID and LastMeshID keep their values.
	if (record->InstanceID != -1 && record->LastMeshID != 0) {
		db->SetObject(id, nullptr);
		if (!model) {
			LogMissingMesh(*record, id);
		} else if (!base) {
			app.BrellAssert(1, "Could not obtain pointer to IObjectInterfaceBase compliant object.");
		} else {
			base->DeleteInstance(record);
			record->InstanceID = -1;
			record->LastMeshID = 0;
		}
	}
	// The object's entry is taken out of its group's cull list. Stopping at the first match is
	// enough because UpdateSceneObject adds an entry only when none exists.
	if (record->m_idObjectGroup != 0 && db->GetPropertyFCC(record->m_idObjectGroup) == gdb::fccT_SGPOBJECTGROUP)
		if (auto* group = SceneRecord<gdb::T_SGPOBJECTGROUP>(record->m_idObjectGroup))
			if (TSGPCullingList* list = m_CullingLists.Get(group->m_arrSGPObjCullingList))
				for (uint32_t i = 0; i < list->GetSize(); ++i)
					if ((*list)[i].id == static_cast<int32_t>(id)) {
						list->Delete(i);
						break;
					}
}

void CSceneGraphParser::Animate(gdb::PropertyId id)
{
	gdb::T_SGP3DOBJECT* record = SceneRecord<gdb::T_SGP3DOBJECT>(id);
	if (!record)
		return;
	IBrell3DObject* model = Model(record->MeshID);
	if (!model) {
		app.BrellAssert(1, "Mesh %d not found", static_cast<int>(record->MeshID));
		return;
	}
	base::EFileFormat type = base::FILEFORMAT_UNKNOWN;
	void* object = nullptr;
	// Fills in the model's file format; only X-format models are animated, and every other format
	// is logged on each call.
	model->GetObjectA(type, &object);
	if (type == base::FILEFORMAT_X) {
		if (auto* base = Interface<IObjectInterfaceBase>(model, OBJECTINTERFACE_BASE)) {
			base->Animate(record);
			// A copy whose frames an animator moves gets its combined matrices
			// again, which the drawing reads; other copies keep theirs until
			// their record changes.
			auto* frames = Interface<IObjectInterfaceFrame>(model, OBJECTINTERFACE_FRAME);
			// The root frame's data for this instance tells whether an animator drives its frames.
			CFrame* root = frames && !frames->IsMinimalFrame() ? frames->GetRootFrame() : nullptr;
			const CFrameInstanceData* data = root ? root->GetInstanceData(record->InstanceID) : nullptr;
			if (data && data->m_pFrameAnimator)
				base->Transform(record);
		}
		return;
	}
	const char* name = Database() ? Database()->GetPropertyName(id) : nullptr;
	logging.Log(0x20000, "CSceneGraphParser::Animate(%d) (%s) unsupported format!!!", static_cast<int>(id),
	            name ? name : "");
}

// --- Groups ---

bool CSceneGraphParser::SphereOutside(const base::SVector3D& centre, float radius) const
{
	// Sphere-against-sphere test with the frustum's bounding sphere; touching counts as outside.
	// Example: frustum radius 100 at the origin and a sphere of radius 5 at distance 105 gives 105
	// >= 105, so outside.
	return Distance(m_vFrustumCentre, centre) >= m_fFrustumRadius + radius;
}

bool CSceneGraphParser::SphereAndBoxVisible(const SSceneFrustum& frustum, const base::SVector3D& centre,
                                            float radius, const base::SVector3D& boxMin,
                                            const base::SVector3D& boxMax)
{
	// Planes are tested from last to first. A sphere wholly behind one of them is invisible. At
	// the first plane the sphere straddles, the sphere test stops and the box is tested against
	// all six planes. A sphere wholly in front of every plane is visible without the box test.
	bool crossing = false;
	for (int i = 5; i >= 0; --i) {
		const float d = PlaneDistance(frustum.planes[i], centre);
		if (d < -radius)
			return false;
		if (std::fabs(d) < radius) {
			crossing = true;
			break;
		}
	}
	if (!crossing)
		return true;
	const base::SVector3D middle((boxMin.x + boxMax.x) * 0.5f, (boxMin.y + boxMax.y) * 0.5f,
	                             (boxMin.z + boxMax.z) * 0.5f);
	const base::SVector3D half((boxMax.x - boxMin.x) * 0.5f, (boxMax.y - boxMin.y) * 0.5f,
	                           (boxMax.z - boxMin.z) * 0.5f);
	for (int i = 5; i >= 0; --i) {
		const base::SPlane& p = frustum.planes[i];
		// The box's furthest point along the normal is its centre distance plus the half extents
		// weighted by the absolute normal components. A negative value puts the whole box behind
		// the plane.
		if (PlaneDistance(p, middle) + std::fabs(p.a * half.x) + std::fabs(p.b * half.y) + std::fabs(p.c * half.z) <
		    0.0f)
			return false;
	}
	return true;
}

bool CSceneGraphParser::IsCullRecordVisible(const SSGPCullRecord& record) const
{
	// The cheap sphere test runs first and drops most records before any plane is tested.
	if (SphereOutside(record.centre, record.radius))
		return false;
	return SphereAndBoxVisible(m_TerrainFrustum, record.centre, record.radius, record.boxMin, record.boxMax);
}

int CSceneGraphParser::ClassifyGroup(const gdb::T_SGPOBJECTGROUP& group) const
{
	// Returns 0 for culled, 1 for a box wholly inside all six planes, and 2 for a box that crosses
	// at least one. The group position is made relative to the scene offset.
	const base::SVector3D offset = CurrentSceneOffset();
	const base::SVector3D p(group.Position.x - offset.x, group.Position.y - offset.y, group.Position.z - offset.z);
	const float size = group.SphereSize;
	if (SphereOutside(p, size))
		return 0;
	// A sphere wholly behind a plane culls the group. A straddled plane, or a sphere in front of
	// every plane, leads on to the corner test.
	for (int i = 5; i >= 0; --i) {
		const float d = PlaneDistance(m_TerrainFrustum.planes[i], p);
		if (d < -size)
			return 0;
		if (std::fabs(d) < size)
			break;
	}
	const base::SVector3D lo = V(group.m_vecBoxMin), hi = V(group.m_vecBoxMax);
	int clean = 0;
	for (int i = 0; i < 6; ++i) {
		int behind = 0;
		for (int corner = 0; corner < 8; ++corner) {
			// Bits 0, 1 and 2 of corner choose the high x, y and z, giving all eight corners.
			const base::SVector3D c(corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z);
			if (PlaneDistance(m_TerrainFrustum.planes[i], c) < 0.0f)
				++behind;
		}
		// All corners behind one plane culls the group; clean counts planes with every corner in
		// front. Example: a box crossing one plane leaves clean at 5, so the result is 2.
		if (behind == 8)
			return 0;
		if (behind == 0)
			++clean;
	}
	return clean == 6 ? 1 : 2;
}

int CSceneGraphParser::RenderObjectGroup(gdb::T_SGPOBJECTGROUP* group)
{
	gdb::IGameDataBase* db = Database();
	if (!group || !db)
		return 0;
	// groupsTested counts every group with a record, and groupsDrawn only those that pass frustum
	// and horizon culling.
	++m_Counters.groupsTested;
	const int classification = ClassifyGroup(*group);
	if (classification == 0)
		return 0;
	// A partly occluded group tests each member against the horizon.
	bool horizon = false;
	if (m_bHorizonActive && m_pHorizonMap) {
		const EOcclusion occlusion = m_pHorizonMap->IsBoxOccluded({V(group->m_vecBoxMin), V(group->m_vecBoxMax)});
		if (occlusion == OCCLUSION_FULL)
			return 0;
		// Full occlusion skips the group. With partial occlusion each member is tested against the
		// horizon when drawn.
		horizon = occlusion == OCCLUSION_PARTIAL;
	}
	++m_Counters.groupsDrawn;
	// A group crossing the frustum tests each cull entry before drawing the member. A group wholly
	// inside draws every 3D object of its folder with no per-member test, skipping properties of
	// other types. bIsInViewcone is set only in the first case.
	if (classification == 2) {
		group->bIsInViewcone = 1;
		if (TSGPCullingList* list = m_CullingLists.Get(group->m_arrSGPObjCullingList))
			for (uint32_t i = 0; i < list->GetSize(); ++i) {
				const SSGPCullRecord cull = (*list)[i];
				if (!IsCullRecordVisible(cull))
					continue;
				if (auto* member = SceneRecord<gdb::T_SGP3DOBJECT>(cull.id))
					RenderObject(member, cull.id, ESGPDrawMode::GroupMember, horizon);
			}
	} else if (base::TArray<gdb::PropertyId>* members = db->GetPropertyList(group->ObjectFolder)) {
		for (uint32_t i = 0; i < members->GetSize(); ++i) {
			const gdb::PropertyId member = (*members)[i];
			if (db->GetPropertyFCC(member) != gdb::fccT_SGP3DOBJECT)
				continue;
			if (auto* record = SceneRecord<gdb::T_SGP3DOBJECT>(member))
				RenderObject(record, member, ESGPDrawMode::GroupMember, horizon);
		}
	}
	return classification;
}

// --- Lights ---

void CSceneGraphParser::UpdateLight(gdb::PropertyId id)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	const gdb::T_LIGHT* record = SceneRecord<gdb::T_LIGHT>(id);
	if (!device || !record)
		return;
	// Only ids 1..kMaxLights name a device light.
	const uint32_t index = static_cast<uint32_t>(record->BrellLightID);
	if (index < 1 || index > kMaxLights)
		return;  // a device id the device has no light for (reported when it was taken)
	if (record->Enable == 0) {
		device->LightEnable(index, false);
		return;
	}
	// Unpacks a colour stored as 0xAARRGGBB into 0..1 floats; the alpha byte is ignored and alpha
	// is set to 0. Example: 0xFF804020 gives red 128/255 ≈ 0.502, green 64/255 ≈ 0.251 and blue
	// 32/255 ≈ 0.125.
	const auto colour = [](uint32_t argb) {
		return SColorValue{static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
		                   static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f,
		                   0.0f};
	};
	SLight light{};
	light.Type = static_cast<uint32_t>(record->Type);
	light.Diffuse = colour(record->Diffuse);
	light.Specular = colour(record->Specular);
	light.Ambient = colour(record->Ambient);
	light.Position[0] = record->Position.x, light.Position[1] = record->Position.y,
	light.Position[2] = record->Position.z;
	light.Direction[0] = record->Direction.x, light.Direction[1] = record->Direction.y,
	light.Direction[2] = record->Direction.z;
	light.Range = record->Range;
	light.Falloff = record->FallOff;
	light.Attenuation0 = record->Att0;
	light.Attenuation1 = record->Att1;
	light.Attenuation2 = record->Att2;
	light.Theta = record->Theta;
	light.Phi = record->Phi;
	// The light is switched on only for types 1 to 3 with a non-zero direction and when SetLight
	// succeeds. Otherwise the device light keeps its earlier state and is not switched off.
	const bool typed = record->Type >= 1 && record->Type <= 3;
	const bool directed = record->Direction.x != 0.0f || record->Direction.y != 0.0f || record->Direction.z != 0.0f;
	if (typed && directed && device->SetLight(index, light))
		device->LightEnable(index, true);
}
