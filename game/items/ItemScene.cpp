/*
 * Implements the item scene seam over the game database's "sgp3" records. It looks up a scene
 * object and its mesh, creates and places an item's scene object, hides and shows it through its
 * flag bits, and writes poses while skipping unchanged values. CreateSceneObject comes before
 * PlaceSceneObject, which fills the remaining members; its normal unlock publishes the object. The
 * only shared state is the decal remover set by SetSceneDecalRemover. The file also picks
 * localised display names and ends the process on a damaged definition.
 */
#include "game/items/ItemScene.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/rsc/RscSystem.h"
#include "platform/os/Os.h"
#include "render/scene/Brell3D.h"

#include <cmath>
#include <cstdio>
#include <strings.h>

namespace game {
namespace {

constexpr const char* kSceneFolderPath = "\\scenegraph\\scene";
constexpr const char* kMeshFolderPath = "\\scenegraph\\Data\\Mesh";

using gdb::Database;

TSceneDecalRemover s_DecalRemover = nullptr;

// True whenever either side is NaN, so a stored x of NaN makes WriteScenePose lock and rewrite
// even when p.x is NaN too.
bool Differs(double a, double b) { return !(a == b); }

}  // namespace

base::SVector3D SceneOffset()
{
	return CurrentSceneOffset();
}

const gdb::T_SGP3DOBJECT* SceneObjectOf(gdb::PropertyId sgp)
{
	return gdb::RecordOfType<gdb::T_SGP3DOBJECT>(Database(), sgp, gdb::fccT_SGP3DOBJECT);
}

const char* SceneModelName(gdb::PropertyId sgp)
{
	const gdb::T_SGP3DOBJECT* object = SceneObjectOf(sgp);
	// The mesh id must still name an existing property; a dangling id gives null rather than a
	// name.
	if (!object || !object->MeshID || !Database()->PropertyExists(object->MeshID))
		return nullptr;
	return Database()->GetPropertyName(object->MeshID);
}

void ShowSceneObject(gdb::PropertyId sgp, bool show)
{
	const gdb::T_SGP3DOBJECT* object = SceneObjectOf(sgp);
	if (!object)
		return;
	// Only bit 1 is tested, so an object carrying only the by-item bit counts as shown. Showing it
	// returns here and leaves that bit set.
	const bool hidden = (object->flags & kSceneHiddenFlag) != 0;
	if (hidden != show)
		return;
	// The lock is taken only when the bit must change, so a call that asks for the current state
	// writes nothing.
	auto* data = static_cast<gdb::T_SGP3DOBJECT*>(Database()->Lock(sgp, nullptr, nullptr, 0));
	if (!data)
		return;
	if (show)
		data->flags = static_cast<uint16_t>(data->flags & ~(kSceneHiddenFlag | kSceneHiddenByItemFlag));
	else
		data->flags = static_cast<uint16_t>(data->flags | kSceneHiddenFlag);
	Database()->Unlock(sgp);
}

gdb::PropertyId CreateSceneObject(gdb::PropertyId, const char* itemName, const char* model,
                                  gdb::SCachedFolder& sceneFolder, gdb::SCachedFolder& meshFolder)
{
	gdb::IGameDataBase* db = Database();
	// Resolved through the caller's caches, so repeated creations skip the path lookups.
	const gdb::FolderId scene = gdb::CachedFolderID(db, sceneFolder, kSceneFolderPath);
	const gdb::FolderId mesh = gdb::CachedFolderID(db, meshFolder, kMeshFolderPath);
	// The dedicated server draws nothing and keeps no scene: there an item
	// with a model has no scene object, and that is no fault.
	if (db && !scene && base::blGlobal.bIsServer)
		return 0;
	if (!db || !scene) {
		base::BrellAssert(1, "CDefaultItem::Show(): cannot find scene folder");
		return 0;
	}
	if (!mesh) {
		base::BrellAssert(1, "CDefaultItem::Show(): cannot find mesh folder");
		return 0;
	}
	// The model must already exist as a mesh property; nothing is created for an unknown model.
	const gdb::PropertyId meshId = db->GetPropertyIDIfExists(mesh, model, false);
	if (!meshId) {
		base::BrellAssert(1, "CItemMgr::showItem(): cannot find mesh %s", model);
		return 0;
	}
	// A null item name gives an empty property name.
	const gdb::PropertyId sgp = db->CreateProperty(scene, itemName ? itemName : "", gdb::fccT_SGP3DOBJECT, 1);
	// The mesh goes in before the object is placed, whose unlock announces it.
	if (auto* data = sgp ? static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(sgp, nullptr, nullptr, gdb::kLockSilent)) : nullptr) {
		data->MeshID = meshId;
		db->UnlockWithoutEvents(sgp);
	}
	return sgp;
}

void PlaceSceneObject(gdb::PropertyId sgp, gdb::PropertyId item, bool collision, const base::SDVector3D& p,
                      const base::SQuaternion& q)
{
	gdb::IGameDataBase* db = Database();
	const char* name = db ? db->GetPropertyName(item) : nullptr;
	(void)name;
	auto* data = db ? static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(sgp, nullptr, nullptr, 0)) : nullptr;
	if (!data)
		return;
	data->ItemID = item;
	data->Scale = {1.0f, 1.0f, 1.0f};
	// The no-collision bit is only ever set here, never cleared.
	if (!collision)
		data->flags = static_cast<uint16_t>(data->flags | kSceneNoCollisionFlag);
	data->Rotation = {q.x, q.y, q.z, q.w};
	data->Position = {p.x, p.y, p.z};
	db->Unlock(sgp);
}

void* SceneModelInterface(gdb::PropertyId sgp, unsigned id)
{
	const gdb::T_SGP3DOBJECT* object = SceneObjectOf(sgp);
	// QueryInterface leaves out null when the model lacks the interface.
	base::IBCom* model = object && object->MeshID ? Database()->GetObject(object->MeshID) : nullptr;
	void* out = nullptr;
	if (model)
		model->QueryInterface(id, &out);
	return out;
}

void SetSceneDecalRemover(TSceneDecalRemover remover) { s_DecalRemover = remover; }

void RemoveSceneDecals(gdb::PropertyId sgp)
{
	// A zero sgp or an unset remover removes nothing.
	if (s_DecalRemover && sgp)
		s_DecalRemover(sgp);
}

bool WriteScenePose(gdb::PropertyId sgp, const base::SDVector3D& p, const base::SQuaternion& q)
{
	const gdb::T_SGP3DOBJECT* object = SceneObjectOf(sgp);
	if (!object)
		return false;
	const gdb::T_REAL64_VECTOR3D at = object->Position;
	const gdb::T_QUATERNION r = object->Rotation;
	// An unchanged pose returns false without taking the lock, so it writes nothing.
	if (!Differs(at.x, p.x) && !Differs(at.y, p.y) && !Differs(at.z, p.z) && !Differs(r.x, q.x) &&
	    !Differs(r.y, q.y) && !Differs(r.z, q.z) && !Differs(r.w, q.w))
		return false;
	auto* data = static_cast<gdb::T_SGP3DOBJECT*>(Database()->Lock(sgp, nullptr, nullptr, 0));
	if (!data)
		return false;
	data->Position = {p.x, p.y, p.z};
	data->Rotation = {q.x, q.y, q.z, q.w};
	Database()->Unlock(sgp);
	return true;
}

base::CString ChooseGameName(const char* key, const char* answer, const char* language)
{
	base::CString marker(key ? key : "");
	marker += "_";
	marker += language ? language : "";
	// For example, key "GN_X", language "en" and answer "gn_x_en" match case-insensitively and
	// give "GN_X". Any other answer is returned as the name.
	if (!answer || strcasecmp(answer, marker.c_str()) == 0)
		return base::CString(key ? key : "");
	return base::CString(answer);
}

base::CString LocalisedGameName(const char* key)
{
	rsc::CCbsRscSystem* rsc = rsc::CCbsRscSystem::m_pSingleton;
	// Without a resource system the key is its own name; a null key gives an empty name.
	if (!rsc || !key)
		return base::CString(key ? key : "");
	return ChooseGameName(key, rsc->GetString(key).c_str(), rsc->GetStringTable().GetLanguage().c_str());
}

void ReportDamagedDefinition(const char* itemName)
{
	char text[512];
	// Names too long for the 512-byte buffer are cut short.
	snprintf(text, sizeof text, "'%s' is damaged, please use online-patcher or re-install to fix this problem !",
	         itemName ? itemName : "");
	logging.Log(base::LOG_ERROR, "%s", text);
	os::MessageBox("Fatal Error !", text, os::MB_STYLE_OK);
	// Logged first, then shown, then the process ends with kDamagedDefinitionExitStatus.
	app.QuitWithStatus(kDamagedDefinitionExitStatus);
}

}  // namespace game
