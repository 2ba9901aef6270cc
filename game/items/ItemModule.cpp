/*
 * Exposes the item system to scripts as the "Item" extension module, with its functions and the
 * integer constants scripts see. One file-level record holds the item manager, the script system
 * the module went into and the module id there. Register fills it, either at once or, when no
 * script system exists yet, through a start listener that registers on the system's start.
 * Unregister empties it. Every other function goes through that manager, and where it needs an
 * item it asks the manager for it by id, so each call does nothing or returns its fallback once
 * the record is empty.
 */
#include "game/items/ItemModule.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/odb/ObjectDataBase.h"
#include "game/items/ItemMgr.h"
#include "game/items/ItemScene.h"
#include "platform/os/Os.h"

namespace itemmodule {

namespace {

// The single registration record. An id of -1 means the module is not in any script system.
struct STarget
{
	CItemMgr* manager = nullptr;
	// Kept so that Unregister removes the record only from the same system it was added to.
	IScriptSystem* scripts = nullptr;  // where the module's record is
	int id = -1;                       // of the record there
};
STarget g_Target;

#define KQ_INT(name, value) {SScriptConstant::TYPE_INT, name, 0, value, 0.0f}
// The module's constants. The entry with a null name ends the table for the script system.
const SScriptConstant kConstants[] = {
    KQ_INT("ON_IDLE", IItemEvent::eOnIdle),
    KQ_INT("ON_CREATE", IItemEvent::eOnCreate),
    KQ_INT("ON_REMOVE", IItemEvent::eOnRemove),
    KQ_INT("ON_ANIMATE", IItemEvent::eOnAnimate),
    KQ_INT("ON_USE_REQUEST", IItemEvent::eOnUseRequest),
    KQ_INT("ON_USE", IItemEvent::eOnUse),
    KQ_INT("ON_DROP", IItemEvent::eOnPhysicsEnable),
    KQ_INT("ON_RELOAD", IItemEvent::eOnReload),
    KQ_INT("ON_ACTION", IItemEvent::eOnActionStart),
    KQ_INT("ON_ACTION_ALT", IItemEvent::eOnActionAltStart),
    KQ_INT("eGameUnit", 1),
    KQ_INT("eItem", 2),
    KQ_INT("noWeight", eWeightNone),
    KQ_INT("lightWeight", eWeightLight),
    KQ_INT("mediumWeight", eWeightMedium),
    KQ_INT("heavyWeight", eWeightHeavy),
    {SScriptConstant::TYPE_INT, nullptr, 0, 0, 0.0f},
};
#undef KQ_INT

CItemMgr* Manager() { return g_Target.manager; }
// A pid of 0 gives no item without asking the manager.
IItemInterface* Item(int32_t pid) { return Manager() && pid ? Manager()->GetItemObject(pid) : nullptr; }
CObjectDataBase* Odb() { return CObjectDataBase::m_pSingleton; }

// Byte positions inside a 32-bit user value.
bool ByteIndexValid(int byteIndex) { return byteIndex >= 0 && byteIndex < 4; }

int AddTo(IScriptSystem& scripts)
{
	// Only a non-negative id counts as a registration. On failure the record stays unregistered
	// and the negative id is returned.
	const int id = scripts.AddExtensionModule(kModuleName, script::ItemModuleMethods(), kConstants);
	if (id >= 0) {
		g_Target.scripts = &scripts;
		g_Target.id = id;
	}
	return id;
}

// A manager made before the script system registers the module when the
// system starts.
class CStartWaiter final : public IScriptStartListener
{
public:
	void OnScriptStart(IScriptSystem& scripts) override
	{
		// The listener removes itself first, so it fires at most once per AddStartListener.
		IScriptSystem::RemoveStartListener(this);
		// Registers only if a manager still waits (Unregister has not cleared it) and no earlier
		// registration happened.
		if (g_Target.manager && g_Target.id < 0)
			AddTo(scripts);
	}
};
CStartWaiter g_StartWaiter;

}  // namespace

int Register(CItemMgr* manager)
{
	// The manager is replaced even when the module is already registered, so later calls act on
	// the newest manager.
	g_Target.manager = manager;
	if (g_Target.id >= 0)
		return g_Target.id;
	if (IScriptSystem* scripts = IScriptSystem::m_pSingleton)
		return AddTo(*scripts);
	IScriptSystem::AddStartListener(&g_StartWaiter);
	// -1 here means the registration is pending, not that it failed. CStartWaiter completes it.
	return -1;
}

void Unregister(int& id, CItemMgr* manager)
{
	// The caller's id is cleared even when another manager owns the record and nothing else
	// changes.
	id = -1;
	if (g_Target.manager != manager)
		return;
	IScriptSystem::RemoveStartListener(&g_StartWaiter);
	// If the script system has been replaced or destroyed since registration, the stale id is not
	// sent to it.
	if (g_Target.id >= 0 && IScriptSystem::m_pSingleton && IScriptSystem::m_pSingleton == g_Target.scripts)
		IScriptSystem::m_pSingleton->RemoveExtensionModule(g_Target.id);
	g_Target = STarget{};
}

const SScriptConstant* Constants() { return kConstants; }

int32_t CreateItem(const char* type, const char* objectName, const double position[3], int32_t owner,
                   int ownerType, bool visible, const base::SQuaternion& orientation)
{
	if (!Manager())
		return 0;
	SItemCreateInfo info{};
	for (int i = 0; i < 3; ++i)
		info.position[i] = owner ? 0.0 : static_cast<double>(static_cast<float>(position[i]));
	info.orientation = orientation;
	info.positionMode = 0;
	info.owner = owner;
	info.ownerType = ownerType;
	info.visible = visible;
	return Manager()->createItem(type, objectName, &info);
}

void DeleteItem(int32_t pid)
{
	if (Manager())
		Manager()->deleteItem(pid);
}

void ShowItem(int32_t pid)
{
	if (IItemInterface* item = Item(pid))
		item->FireShow();
}

void HideItem(int32_t pid)
{
	if (IItemInterface* item = Item(pid))
		item->FireHide();
}

void SetOwner(int32_t pid, int32_t owner)
{
	IItemInterface* item = Item(pid);
	if (!item) {
		base::BrellAssert(1, "Script SetOwner: cannot find item for %x", static_cast<unsigned>(pid));
		return;
	}
	// A real change goes to the item with no attachment (-1) and no pose. Setting the same owner
	// again only logs.
	if (owner != item->GetOwnerID()) {
		item->SetOwner(owner, -1, nullptr, nullptr);
		return;
	}
	const char* name = gdb::IGameDataBase::m_pSingleton ? gdb::IGameDataBase::m_pSingleton->GetPropertyName(pid) : nullptr;
	logging.Log(base::LOG_INFO, "Script SetOwner: item %x \"%s\" keeping owner %x", static_cast<unsigned>(pid),
	            name ? name : "", static_cast<unsigned>(owner));
}

int32_t GetOwner(int32_t pid)
{
	IItemInterface* item = Item(pid);
	return item ? item->GetOwnerID() : 0;
}

void SetUserValue(int32_t pid, int index, int32_t value)
{
	// Negative indices are dropped. Other indices go to the item without a range check here.
	if (index < 0)
		return;
	if (IItemInterface* item = Item(pid))
		item->FireSetUserValue(index, value);
}

int32_t GetUserValue(int32_t pid, int index)
{
	IItemInterface* item = Item(pid);
	if (!item) {
		base::BrellAssert(1, "GetUserValue(): no item at itempid %x", static_cast<unsigned>(pid));
		return 0;
	}
	return item->GetUserValue(index);
}

// The four bytes of a user value (lowest first) handed to change, for a
// byte index 0..3; false for another index. A missing item is reported.
template <class Change>
bool WithUserBytes(const char* function, int32_t pid, int valueIndex, int byteIndex, Change change)
{
	// A bad byte index returns false before the item is looked up. A missing item is reported but
	// still returns true.
	if (!ByteIndexValid(byteIndex))
		return false;
	IItemInterface* item = Item(pid);
	if (!item) {
		base::BrellAssert(1, "%s(): no item at itempid %x", function, static_cast<unsigned>(pid));
		return true;
	}
	// Zeroed first, so any bytes GetUserValues does not fill read as 0.
	unsigned char bytes[4] = {};
	item->GetUserValues(valueIndex, bytes);
	change(item, bytes);
	return true;
}

bool SetByteUserValue(int32_t pid, int valueIndex, int byteIndex, int byte)
{
	return WithUserBytes("SetByteUserValue", pid, valueIndex, byteIndex, [&](IItemInterface* item, unsigned char* bytes) {
		// Read-modify-write: the other three bytes are written back unchanged.
		bytes[byteIndex] = static_cast<unsigned char>(byte);
		item->FireSetUserValues(valueIndex, bytes);
	});
}

bool GetByteUserValue(int32_t pid, int valueIndex, int byteIndex, int& out)
{
	out = 0;
	return WithUserBytes("GetByteUserValue", pid, valueIndex, byteIndex, [&](IItemInterface*, unsigned char* bytes) {
		// The byte is sign-extended, so a stored 200 (0xC8) reads back as -56.
		out = static_cast<signed char>(bytes[byteIndex]);
	});
}

void SetPosition(int32_t pid, const double position[3], const base::SQuaternion& orientation)
{
	const base::SVector3D offset = game::SceneOffset();
	// World to scene: the coordinates are cut to float and the scene offset is subtracted, so x =
	// 1000.5 with offset.x = 1000 gives 0.5.
	const base::SVector3D scene(static_cast<float>(position[0]) - offset.x, static_cast<float>(position[1]) - offset.y,
	                            static_cast<float>(position[2]) - offset.z);
	IItemInterface* item = Item(pid);
	if (!item) {
		base::BrellAssert(1, "SetPosition: cannot find item %x", static_cast<unsigned>(pid));
		return;
	}
	item->SetNetworkPosition(scene, orientation);
}

base::SDVector3D GetPosition(int32_t pid)
{
	// Reported as the origin when the item is missing.
	base::SDVector3D p{0.0, 0.0, 0.0};
	IItemInterface* item = Item(pid);
	if (!item) {
		base::BrellAssert(1, "GetPosition: cannot find item %x", static_cast<unsigned>(pid));
		return p;
	}
	item->GetWorldPosition(p);
	return p;
}

base::SQuaternion GetOrientation(int32_t pid)
{
	base::SQuaternion q;
	IItemInterface* item = Item(pid);
	if (!item) {
		base::BrellAssert(1, "GetOrientation: cannot find item %x", static_cast<unsigned>(pid));
		return q;
	}
	item->GetOrientation(q);
	return q;
}

void GetType(int32_t pid, std::string& type, std::string& subType)
{
	type.clear();
	subType.clear();
	if (IItemInterface* item = Item(pid)) {
		// A null c_str() becomes an empty string rather than being assigned.
		type = item->GetType().c_str() ? item->GetType().c_str() : "";
		subType = item->GetSubType().c_str() ? item->GetSubType().c_str() : "";
	}
}

void GetItemsInSphere(const double centre[3], double radius, const char* type, const char* subType,
                      base::TArray<int32_t>& out)
{
	out.Clear();
	if (!Manager())
		return;
	// Reserves room for every item, so the query never has to grow the array.
	out.reserve(static_cast<uint32_t>(Manager()->GetItemCount()));
	Manager()->GetItemsInSphere(base::SDVector3D{centre[0], centre[1], centre[2]}, radius, type, subType, out, false);
}

int32_t OpenItemODBKey(int32_t pid, const char* section)
{
	IItemInterface* item = Item(pid);
	CObjectDataBase* odb = Odb();
	// Items without an object-database key handle (0) get 0, as a failed open does.
	if (!item || !odb || !item->GetODBKeyHandle())
		return 0;
	return static_cast<int32_t>(odb->OpenSubKey(item->GetODBKeyHandle(), section));
}

int32_t OpenODBKey(const char* path) { return Odb() && path ? static_cast<int32_t>(Odb()->OpenKey(path)) : 0; }

int32_t GetODBKey(int32_t pid)
{
	IItemInterface* item = Item(pid);
	return item ? item->GetODBKeyHandle() : 0;
}

bool QueryODBValue(int32_t key, const char* name, base::CVariant& out)
{
	CObjectDataBase* odb = Odb();
	// Short-circuits, so a 0 or invalid key never reaches QueryValue.
	return odb && key && odb->IsValidKey(key) && odb->QueryValue(key, name, out);
}

bool GetPropertyValues(int32_t pid, std::vector<std::pair<std::string, base::CVariant>>& out, std::string& reason)
{
	out.clear();
	IItemInterface* item = Item(pid);
	if (!item) {
		char text[64];
		snprintf(text, sizeof text, "GetPropertyValues: no item at itempid %x", static_cast<unsigned>(pid));
		reason = text;
		return false;
	}
	// The i-- > 0 form counts from the last index down to 0 and runs no pass for a count of 0.
	// Properties with no name are skipped.
	for (unsigned i = item->GetPropertyCount(); i-- > 0;) {
		const char* name = nullptr;
		base::CVariant value = item->GetPropertyValue(i, &name);
		if (name)
			out.emplace_back(name, value);
	}
	return true;
}

int FindProperty(int32_t pid, const char* name)
{
	IItemInterface* item = Item(pid);
	if (!item || !name)
		return -1;
	// Case-insensitive. Because the search runs downward, the highest index wins when two
	// properties share a name.
	for (unsigned i = item->GetPropertyCount(); i-- > 0;) {
		const char* each = nullptr;
		item->GetPropertyValue(i, &each);
		if (each && os::StrICmp(each, name) == 0)
			return static_cast<int>(i);
	}
	return -1;
}

void SetPropertyValue(int32_t pid, int index, const base::CVariant& value)
{
	IItemInterface* item = Item(pid);
	// A negative index is dropped before the cast, where it would turn into a huge unsigned index.
	if (item && index >= 0)
		item->SetPropertyValue(static_cast<unsigned>(index), value);
}

void InitItemFilters()
{
	if (Manager())
		Manager()->InitItemFilters();
}

// Without a manager, every key reads as medium weight.
int32_t GetWeight(int32_t key) { return Manager() ? Manager()->GetWeight(key) : eWeightMedium; }

// Without a manager, the constraint is the heavy category.
int32_t GetWeightConstraint(int32_t key) { return Manager() ? Manager()->GetWeightConstraint(key) : eWeightHeavy; }

}  // namespace itemmodule
