/*
 * Implements the item manager, a singleton counted by its users. It holds a registry of item
 * engine objects keyed by property id, one CItemList per creator type, and a set of event
 * listeners. Database events on item properties drive the objects: on initialise the object is
 * made and its creation operations run, and on a change with a new trigger the stored event goes
 * to the script and then the object. Frame and logic events drive the ticks, and on deleting the
 * object is removed and destroyed. Only the authority creates or deletes items, which it does
 * through the message system. Terrain and collision changes drop the items inside the changed
 * area.
 */
#include "game/items/ItemMgr.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/WorldCoordinate.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "game/items/ItemHelpers.h"
#include "game/items/ItemModule.h"
#include "game/items/ItemPose.h"
#include "game/items/ItemScene.h"
#include "game/items/ItemOwner.h"
#include "game/logic/ScriptEntryPoints.h"
#include "net/service/ItemNetworkService.h"
#include "net/service/Players.h"
#include "script/Console.h"
#include "terrain/physics/LocationAnalyser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

// Made by the first createSingleton and cleared by the last matching deleteSingleton.
CItemMgr* CItemMgr::m_pSingleton = nullptr;
// The number of createSingleton calls not yet matched by a deleteSingleton.
int CItemMgr::s_iUseCount = 0;
gdb::PropertyId CItemMgr::s_OwnInteract = 0;

namespace {

// Indexed by the EItemEvent value, so the entries must stay in the order of the enumerators.
constexpr const char* kItemEventNames[IItemEvent::kEventCount] = {
    "eOnIdle",          "eOnCreate",       "eOnRemove",        "eOnAnimate",        "eOnUseRequest",
    "eOnUse",           "eOnReload",       "eOnActionStart",   "eOnActionAltStart", "eOnActionEnd",
    "eOnActionAltEnd",  "eOnMax",          "eOnOwnerChanged",  "eOnSetUserVector",  "eOnSetUserValue",
    "eOnPhysicsEnable", "eOnShow",         "eOnHide",          "eOnSetUserVectorN",
};
constexpr int kFrameEvent = kItemFrameEvent;
constexpr int kLogicEvent = 7;

using gdb::Database;
using items::IsAuthority;

// The item network service's question: the outermost owner of an item, or
// the property itself when it is no item.
gdb::PropertyId RootOwnerOfProperty(gdb::PropertyId id)
{
	IItemInterface* item = ItemObjectOf(id);
	// A non-item property is answered with itself; an item with the top of its owner chain.
	return item ? GetRootItemOwnerID(item) : id;
}

// The network statistics' question: the type of an item's engine object,
// null where there is none.
const char* TypeNameOfItem(gdb::PropertyId id)
{
	IItemInterface* item = ItemObjectOf(id);
	// An item with an empty type gives null rather than an empty string.
	return item && item->GetType().length() ? item->GetType().c_str() : nullptr;
}

template <class T>
T* ItemQuery(base::EINTERFACEID id)
{
	return base::QueryRegistered<T>(id, "CItemMgr");
}

}  // namespace

const char* IItemEvent::Name(int event)
{
	// For example, 12 gives "eOnOwnerChanged", while 19 and -1 give "eOnUnknown".
	return event >= 0 && event < kEventCount ? kItemEventNames[event] : "eOnUnknown";
}

// --- The registry ---

CItemObjectRegistry::~CItemObjectRegistry() { DestroyAllObjects(); }

// Afterwards the map is empty, and each object has been ended with Destroy rather than delete.
void CItemObjectRegistry::DestroyAllObjects()
{
	// Take the map first: an object's destruction must not walk it.
	std::map<int32_t, IItemInterface*> items;
	items.swap(m_Items);
	for (auto& entry : items)
		entry.second->Destroy();
}

std::string CItemObjectRegistry::CreatorKey(const char* type)
{
	// A null type is treated as empty, which gives the empty key.
	std::string key = type ? type : "";
	// The empty key means "refused": RegisterCreator rejects it, and CreateObject treats it as
	// having no creator.
	if (key.size() > static_cast<size_t>(CDefaultItem::kTypeNameChars))
		return std::string();
	// Lowercasing makes lookups ignore case, so "DefaultItem" and "defaultitem" find the same
	// creator and list.
	for (char& c : key)
		c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
	return key;
}

int CItemObjectRegistry::GetObjectCount() { return static_cast<int>(m_Items.size()); }

IItemInterface* CItemObjectRegistry::GetObjectByIndex(int i)
{
	// The map is walked in id order, so index i costs i steps and changes whenever an object is
	// added or removed.
	if (i < 0 || i >= static_cast<int>(m_Items.size()))
		return nullptr;
	auto it = m_Items.begin();
	std::advance(it, i);
	return it->second;
}

void CItemObjectRegistry::RegisterCreator(const char* type, TItemCreator creator)
{
	const std::string key = CreatorKey(type);
	if (key.empty()) {
		logging.Log(base::LOG_WARN, "CItemObjectRegistry::RegisterCreator: type name '%.64s...' refused (empty or over %d characters)",
		            type ? type : "", CDefaultItem::kTypeNameChars);
		return;
	}
	// Registering the same key again replaces the earlier creator.
	m_Creators[key] = {type, creator};
}

void CItemObjectRegistry::RegisterCreatorByType(int itemType, TItemCreator creator)
{
	// The first creator registered for a number wins, and numbers out of range are ignored.
	if (itemType >= 0 && itemType < kItemCreatorSlots && !m_NumberedCreators[itemType])
		m_NumberedCreators[itemType] = creator;
}

IItemInterface* CItemObjectRegistry::CreateObject(const char* type, int32_t pid)
{
	const std::string key = CreatorKey(type);
	auto creator = key.empty() ? m_Creators.end() : m_Creators.find(key);
	// Without a creator nothing is made: the caller gets the pid's existing object, or null.
	if (creator == m_Creators.end() || !creator->second.creator)
		return FindObject(pid);
	return Replace(pid, creator->second.creator);
}

IItemInterface* CItemObjectRegistry::CreateObjectByType(int itemType, int32_t pid)
{
	if (itemType < 0 || itemType >= kItemCreatorSlots || !m_NumberedCreators[itemType])
		return nullptr;
	return Replace(pid, m_NumberedCreators[itemType]);
}

IItemInterface* CItemObjectRegistry::Replace(int32_t pid, TItemCreator creator)
{
	// The old object is taken out of the map before Destroy, so its destruction cannot find itself
	// there, and the new one is stored only afterwards.
	auto old = m_Items.find(pid);
	if (old != m_Items.end()) {
		IItemInterface* previous = old->second;
		m_Items.erase(old);
		previous->Destroy();
	}
	IItemInterface* object = creator(pid);
	if (object)
		m_Items[pid] = object;
	return object;
}

IItemInterface* CItemObjectRegistry::FindObject(int32_t pid)
{
	auto it = m_Items.find(pid);
	return it == m_Items.end() ? nullptr : it->second;
}

void CItemObjectRegistry::DeleteObject(int32_t pid)
{
	// The log entry is written even when the pid has no object.
	logging.Log(base::LOG_INFO, "Deleting IItemInterface for %s", gdb::PropertyNameOf(pid));
	auto it = m_Items.find(pid);
	if (it == m_Items.end())
		return;
	IItemInterface* object = it->second;
	m_Items.erase(it);
	object->Destroy();
}

// --- Making and ending ---

void CItemMgr::createSingleton()
{
	if (!m_pSingleton)
		m_pSingleton = new CItemMgr();
	// Each call counts, so every createSingleton needs its own deleteSingleton.
	++s_iUseCount;
}

void CItemMgr::deleteSingleton()
{
	if (!m_pSingleton)
		return;
	// Only the call that brings the count to 0 ends the manager. Calls made when there is no
	// manager are ignored.
	if (--s_iUseCount > 0)
		return;
	s_iUseCount = 0;
	CItemMgr* mgr = m_pSingleton;
	base::BrellAssert(mgr->GetRefCnt() != 1, "CItemMgr::deleteSingleton() will not be deleted RefCount(%d)",
	                  mgr->GetRefCnt() - 1);
	// The manager is removed from the instance registry and the static pointer is cleared before
	// Release. Code that runs during the release then no longer finds the manager.
	base::InstanceMill.RegisterObject(base::IID_ITEMMGR, nullptr);
	m_pSingleton = nullptr;
	mgr->Release();
}

CItemMgr::CItemMgr()
{
	m_pNetwork = ItemQuery<INetworkService>(base::IID_NETWORKSERVICE);
	m_pMsgSys = ItemQuery<gdb::IMsgSys>(base::IID_MSGSYS);
	m_pConsole = ItemQuery<base::IBComInterface>(base::IID_GAMECONSOLE);
	m_pVectorSystem = ItemQuery<base::IBComInterface>(base::IID_2DVECTORSYSTEM);
	if (m_pConsole) {
		void* commands = nullptr;
		// Asking the console for interface 0 yields its command table, where the "itemfilter"
		// command is installed.
		m_pConsole->QueryInterface(0, &commands);
		m_pCommands = static_cast<CConsoleCommandTable*>(commands);
		if (m_pCommands)
			m_pCommands->SetCommand("itemfilter", &FilterCommandHandler, this);
	}
	// Init registers the property types and database handlers before the folders are looked up or
	// created.
	Init();
	gdb::IGameDataBase* db = Database();
	// Every peer has the folders; their ids are synchronised by the rules.
	m_ItemsFolder = db ? db->GetFolderID(kItemsFolderPath) : 0;
	if (db && !m_ItemsFolder)
		m_ItemsFolder = db->CreateFolder(0, kItemsFolderName);
	base::BrellAssert(m_ItemsFolder == 0, "Can't create item folder");
	// A folder branch is not made at the root: the filter folder is made as
	// the other two are.
	if (db && !db->GetFolderID(kItemFiltersFolderPath))
		db->CreateFolder(0, kItemFiltersFolderPath + 1);
	m_InteractFolder = db ? db->GetFolderID(kItemInteractFolderPath) : 0;
	if (db && !m_InteractFolder)
		m_InteractFolder = db->CreateFolder(0, kItemInteractFolderName);
	m_pTerrainModifier = ItemQuery<base::IBComInterface>(base::IID_TERRAINMODIFIER);
	base::BrellAssert(!m_pTerrainModifier, "CItemMgr::CItemMgr(): Failed to obtain pointer to Terrain Modifier.");
	RegisterAsEventListener();
	// The "DefaultItem" creator also gets its own list, through RegisterItemObjectCreator.
	RegisterItemObjectCreator("DefaultItem", &CreateDefaultItem);
	CObjectDataBase::SetItemDefinitionListener(this);
	CItemNetworkService::SetRootOwnerOf(&RootOwnerOfProperty);
	CItemNetworkService::SetItemNames(&TypeNameOfItem, &IItemEvent::Name);
	base::InstanceMill.RegisterObject(base::IID_ITEMMGR, static_cast<base::IBCom*>(this));
}

void CItemMgr::Init()
{
	gdb::IGameDataBase* db = Database();
	// Each property type is registered before a database or network handler is set for its code.
	game::RegisterItemInteractType();
	RegisterPlayerType();
	if (db) {
		m_Handlers[0] = db->RegisterEventHandler(fccT_ITEM_INTERACT, this, &InteractEventHandler);
		m_pHandlerDatabase = db;
	}
	if (m_pNetwork)
		m_pNetwork->SetPropertyHandler(fccT_ITEM_INTERACT, &m_InteractHandler);
	game::RegisterItemType();
	logging.Log(base::LOG_INFO, "void CItemMgr::Init() T_ITEM size(%d)", kItemBytes);
	if (db) {
		m_Handlers[1] = db->RegisterEventHandler(fccT_ITEM, this, &ItemEventHandler);
		m_Handlers[2] = db->RegisterEventHandler(fccT_PLAYER, this, &PlayerEventHandler);
	}
	if (m_pNetwork)
		m_pNetwork->SetPropertyHandler(fccT_ITEM, this);
	game::RegisterItemFilterType();
	if (m_pNetwork)
		m_pNetwork->SetPropertyHandler(fccT_ITEM_FILTER, &m_FilterHandler);
	// The script module is registered only while none is held, so Init can run again without
	// registering it twice.
	if (m_ScriptModule < 0)
		m_ScriptModule = itemmodule::Register(this);
}

CItemMgr::~CItemMgr()
{
	logging.Log(base::LOG_INFO,
	            "CItemMgr::~CItemMgr() CDefaultItem g_CreateCount(%d) g_DestroyCount(%d) g_CreateCount-g_DestroyCount=(%d)",
	            CDefaultItem::g_CreateCount, CDefaultItem::g_DestroyCount,
	            CDefaultItem::g_CreateCount - CDefaultItem::g_DestroyCount);
	itemmodule::Unregister(m_ScriptModule, this);
	CObjectDataBase::SetItemDefinitionListener(nullptr);
	CItemNetworkService::SetRootOwnerOf(nullptr);
	CItemNetworkService::SetItemNames(nullptr, nullptr);
	UnregisterAsEventListener();
	if (m_pTerrainModifier)
		m_pTerrainModifier->Release();
	// Objects still registered are only logged here; DestroyAllObjects at the end ends them.
	for (auto& entry : m_Items)
		logging.Log(base::LOG_INFO, "CItemMgr::~CItemMgr() item '%s' was not deleted",
		            entry.second->GetItemName() ? entry.second->GetItemName() : "");
	// The handlers are unregistered only from the database they were registered with, and only if
	// it is still the current one.
	if (m_pHandlerDatabase && m_pHandlerDatabase == Database())
		for (int& handler : m_Handlers)
			if (handler >= 0)
				m_pHandlerDatabase->UnregisterEventHandler(handler);
	if (m_pNetwork) {
		m_pNetwork->RemovePropertyHandler(fccT_ITEM);
		m_pNetwork->RemovePropertyHandler(fccT_ITEM_INTERACT);
		m_pNetwork->RemovePropertyHandler(fccT_ITEM_FILTER);
		m_pNetwork->Release();
	}
	if (m_pMsgSys)
		m_pMsgSys->Release();
	if (m_pVectorSystem)
		m_pVectorSystem->Release();
	if (m_pCommands)
		m_pCommands->SetCommand("itemfilter", nullptr, nullptr);
	if (m_pConsole)
		m_pConsole->Release();
	for (auto& entry : m_Lists)
		delete entry.second;
	m_Lists.clear();
	s_OwnInteract = 0;
	// Runs last, after every service and handler has been detached, so no further events reach the
	// objects being destroyed.
	DestroyAllObjects();
}

void CItemMgr::QueryInterface(unsigned int id, void** out) const
{
	if (!out)
		return;
	*out = id == kItemMgrInterfaceId ? static_cast<IItemMgr*>(const_cast<CItemMgr*>(this)) : nullptr;
}

void CItemMgr::RegisterAsEventListener()
{
	auto* events = base::QueryRegistered<events::CEventSystem>(base::IID_EVENTSYSTEM, "CItemMgr");
	if (!events) {
		base::BrellAssert(1, "CItemMgr::registerAsEventListener() [sorrel]: failed to obtain pointer to Event System.");
		return;
	}
	const char* names[2] = {"CollisionGeometryHasChanged", "TerrainGeometryHasChanged"};
	events::event_id* ids[2] = {&m_CollisionEvent, &m_TerrainEvent};
	for (int i = 0; i < 2; ++i) {
		*ids[i] = events->getEventIDByName(names[i], true);
		// An unknown name leaves the id at kNoEvent, which UnregisterAsEventListener skips.
		if (*ids[i] == events::kNoEvent) {
			base::BrellAssert(1,
			                  "CItemMgr::registerAsEventListener() [sorrel]: The event called %s is no registered "
			                  "event. Typo?",
			                  names[i]);
			continue;
		}
		base::BrellAssert(!events->registerEventListener(*ids[i], this),
		                  "CItemMgr::registerAsEventListener() [sorrel]: Failed to register as event listener.");
	}
	// Releases the reference that QueryRegistered returned.
	events->Release();
}

void CItemMgr::UnregisterAsEventListener()
{
	auto* events = base::QueryRegistered<events::CEventSystem>(base::IID_EVENTSYSTEM, "CItemMgr");
	if (events) {
		for (events::event_id id : {m_CollisionEvent, m_TerrainEvent})
			if (id != events::kNoEvent)
				base::BrellAssert(!events->unregisterEventListener(this, id),
				                  "CItemMgr::unregisterAsEventListener() [sorrel]: Failed to unregister myself as "
				                  "event listener");
		events->Release();
	}
	m_CollisionEvent = m_TerrainEvent = events::kNoEvent;
}

// --- Creators, lists, listeners ---

void CItemMgr::RegisterItemObjectCreator(const char* type, TItemCreator creator)
{
	// The creator is registered under the lowercased key. A list is made once per key, and again
	// when ClearAllItems has left that key's entry null.
	RegisterCreator(type, creator);
	const std::string key = CreatorKey(type);
	if (key.empty())
		return;
	CItemList*& list = m_Lists[key];
	if (!list)
		list = new CItemList();
}

CMCCollisionValidator* CItemMgr::GetCollisionValidator() { return &CLocationAnalyser::GetInstance(); }

IItemList* CItemMgr::GetItemListInterface(const char* type)
{
	// A missing list, or one that ClearAllItems deleted, asserts and gives null.
	auto it = m_Lists.find(CreatorKey(type));
	if (it == m_Lists.end() || !it->second) {
		base::BrellAssert(1, "CItemMgr::GetItemListInterface(%s) not found", type ? type : "");
		return nullptr;
	}
	return it->second;
}

IItemInterface* CItemMgr::CreateItemObject(const char* type, int32_t pid)
{
	// When a creator exists, this replaces any earlier object of the pid.
	IItemInterface* object = CreateObject(type, pid);
	if (!object) {
		base::BrellAssert(1, "CItemMgr::CreateItemObject(): could not create item object of class type '%s' for item %x",
		                  type ? type : "", static_cast<unsigned>(pid));
		return nullptr;
	}
	// The list receives the object's own item id, not necessarily the pid passed in.
	if (IItemList* list = GetItemListInterface(type))
		list->AddItem(object->GetItemID());
	return object;
}

bool CItemMgr::HasItemEventListener(IItemEventListener* listener)
{
	return std::find(m_Listeners.begin(), m_Listeners.end(), listener) != m_Listeners.end();
}

void CItemMgr::AddItemEventListener(IItemEventListener* listener)
{
	// Null and duplicate listeners are ignored.
	if (listener && !HasItemEventListener(listener))
		m_Listeners.push_back(listener);
}

void CItemMgr::RemoveItemEventListener(IItemEventListener* listener)
{
	// Removes every copy of the listener; a listener that was never added is ignored.
	m_Listeners.erase(std::remove(m_Listeners.begin(), m_Listeners.end(), listener), m_Listeners.end());
}

void CItemMgr::NotifyListeners(int gdbEvent, IItemInterface* item)
{
	// A listener may remove itself or others, or delete the item: walk a
	// copy, skip the ones that left, and hold the item meanwhile.
	const std::vector<IItemEventListener*> listeners = m_Listeners;
	item->AddRef();
	for (IItemEventListener* listener : listeners)
		if (HasItemEventListener(listener) && listener->WantsEvent(gdbEvent))
			listener->OnItemEvent(gdbEvent, item);
	item->Release();
}

const char* CItemMgr::GetItemDefinitionName(int i)
{
	if (i < 0 || i >= static_cast<int>(m_DefinitionNames.size()))
		return nullptr;
	return m_DefinitionNames[i].c_str();
}

void CItemMgr::OnDefinitionLoaded(const char* rootKeyName)
{
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	if (!odb || !rootKeyName)
		return;
	const long key = odb->OpenKey(rootKeyName);
	// Only root keys with an "Item" subkey are recorded. A name loaded twice is recorded twice.
	if (key && odb->OpenSubKey(key, "Item"))
		m_DefinitionNames.emplace_back(rootKeyName);
}

uint32_t CItemMgr::GetDefinitionHash(int32_t key)
{
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	// Any failure along the chain from key name to root key to file checksum gives 0.
	if (!odb || !key || !odb->IsValidKey(key))
		return 0;
	const char* name = odb->GetKeyName(key);
	const char* root = name ? odb->GetRootKeyNameOfPath(name) : nullptr;
	const long rootKey = root ? odb->OpenKey(root) : 0;
	return rootKey ? static_cast<uint32_t>(odb->GetFileChecksum(rootKey)) : 0;
}

IItemInterface* CItemMgr::GetItemObject(int32_t pid)
{
	gdb::IGameDataBase* db = Database();
	// Without a database, with pid 0 or without an item record, the answer is null.
	if (!db || !pid || !game::ItemRecordOf(pid))
		return nullptr;
	base::IBCom* object = db->GetObject(pid);
	if (!object)
		return nullptr;
	void* out = nullptr;
	object->QueryInterface(kItemInterfaceId, &out);
	auto* item = static_cast<IItemInterface*>(out);
	// An item that names an owner which cannot be resolved counts as unavailable.
	if (item && item->GetOwnerID() && !item->GetOwner())
		return nullptr;
	return item;
}

// --- Creation and deletion ---

int32_t CItemMgr::createItem(const char* type, const char* objectName, const SItemCreateInfo* info)
{
	// A peer without authority creates nothing and returns 0.
	if (!IsAuthority()) {
		base::BrellAssert(1,
		                  "CItemMgr::createItem: not creating item '%s' with objectname '%s' because we are not "
		                  "allowed to",
		                  type ? type : "", objectName ? objectName : "");
		return 0;
	}
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	gdb::IGameDataBase* db = Database();
	// The definition is looked up by object name in the object database's objects folder. That key
	// is stored in the record and hashed.
	const gdb::PropertyId key =
	    odb && db && objectName ? db->GetPropertyIDIfExists(odb->GetObjectsFolderID(), objectName, false) : 0;
	if (!key || !info) {
		logging.Log(base::LOG_WARN,
		            "CItemMgr::createItem: not creating item '%s' with objectname '%s' because definition can not be "
		            "found",
		            type ? type : "", objectName ? objectName : "");
		return 0;
	}
	if (!m_pMsgSys)
		return 0;
	const gdb::PropertyId pid = m_pMsgSys->CreateProperty(m_ItemsFolder, type ? type : "", fccT_ITEM, 1);
	if (!pid)
		return 0;
	double p[3] = {info->position[0], info->position[1], info->position[2]};
	// An unowned item given in scene coordinates (mode 1) is turned into world coordinates. For
	// example, scene (1,2,3) with offset (100,0,-50) becomes (101,2,-47). An owned item's position
	// is stored as given.
	if (info->owner == 0 && info->positionMode == 1) {
		const base::SVector3D offset = game::SceneOffset();
		p[0] += offset.x;
		p[1] += offset.y;
		p[2] += offset.z;
	}
	// The record's fields are all set under the lock before the property is added to the network.
	auto* item = static_cast<gdb::T_ITEM*>(m_pMsgSys->Lock(pid, nullptr, nullptr, 0));
	if (item) {
		item->Owner = info->owner;
		item->PreviousOwner = 0;
		item->OwnerType = static_cast<uint8_t>(info->ownerType);
		game::WriteNetPosition(item->NetPosition, p[0], p[1], p[2], info->owner == 0);
		game::WriteNetOrientation(item->NetOrientation, info->orientation);
		item->Event = 0;
		item->EventTrigger = 0;
		item->ClEventTrigger = 0;
		item->Visible = info->visible ? 1 : 0;
		item->SGPID = 0;
		item->attachedObjectID = -1;
		item->UserValue_0 = item->UserValue_1 = item->UserValue_2 = 0;
		item->ODBKeyID = key;
		item->itemHash = GetDefinitionHash(key);
		m_pMsgSys->Unlock(pid, 0);
	}
	if (m_pNetwork)
		m_pNetwork->AddNetProperty(pid, 0, 0, 0, 0);
	return pid;
}

int32_t CItemMgr::createItemAt(const char* type, const char* objectName, const base::SVector3D& scenePosition,
                               const base::SQuaternion& q, int32_t owner, int ownerType, bool visible)
{
	// Position mode 1 marks the given position as scene coordinates.
	SItemCreateInfo info{{scenePosition.x, scenePosition.y, scenePosition.z}, q, 1, owner, ownerType, visible};
	return createItem(type, objectName, &info);
}

void CItemMgr::deleteItem(int32_t pid)
{
	if (!IsAuthority())
		return;
	base::BrellAssert(pid == 0, "CItemMgr::deleteItem: Invalid item");
	// Both the database object and the registry object must exist. Otherwise only a warning or an
	// assertion results and nothing is deleted.
	if (!GetItemObject(pid)) {
		logging.Log(base::LOG_WARN, "CItemMgr::deleteItem(_tItemPropertyID(%X)) ItemInterface allready deleted.",
		            static_cast<unsigned>(pid));
		return;
	}
	if (!FindObject(pid)) {
		const char* name = Database()->GetPropertyName(pid);
		base::BrellAssert(1, "CItemMgr::deleteItem(_tItemPropertyID(%X)) ItemInterface for '%s' allready deleted.",
		                  static_cast<unsigned>(pid), name ? name : "unknown");
		return;
	}
	logging.Log(base::LOG_INFO, "CItemMgr::deleteItem(%X, %s)", static_cast<unsigned>(pid), gdb::PropertyNameOf(pid));
	// Only the property is deleted here. The engine object is destroyed by HandleItemEvent's
	// deleting case.
	if (m_pMsgSys)
		m_pMsgSys->DeleteProperty(pid, false);
}

void CItemMgr::ClearAllItems()
{
	logging.Log(base::LOG_INFO, "---------------------------- Clearing all items ----------------------------");
	for (auto& entry : m_Lists) {
		// The key stays with a null list, so GetItemListInterface reports it missing until
		// RegisterItemObjectCreator makes a new one.
		delete entry.second;
		entry.second = nullptr;
	}
	std::vector<int32_t> ids;
	// The ids are collected first because deleting items can change the map.
	for (auto& entry : m_Items)
		ids.push_back(entry.second->GetItemID());
	for (int32_t id : ids)
		deleteItem(id);
	// What is left (every object on a client) is destroyed here rather than
	// leaked: its property goes with the folder below.
	DestroyAllObjects();
	if (Database() && m_ItemsFolder && Database()->FolderExists(m_ItemsFolder))
		Database()->ClearFolder(m_ItemsFolder);
}

// --- Handlers ---

void CItemMgr::MarkEventHandled(gdb::PropertyId pid)
{
	auto* item = static_cast<gdb::T_ITEM*>(Database()->Lock(pid, nullptr, nullptr, 0));
	if (!item)
		return;
	// Copying the trigger marks the record's current event as handled, so a later change is acted
	// on only when EventTrigger moves again.
	item->ClEventTrigger = item->EventTrigger;
	Database()->Unlock(pid);
}

void CItemMgr::ItemEventHandler(gdb::EgdbEvent event, void* user, gdb::PropertyId pid, long)
{
	auto* mgr = static_cast<CItemMgr*>(user);
	// Calls meant for a manager that is no longer the singleton are ignored.
	if (mgr && mgr == m_pSingleton)
		mgr->HandleItemEvent(event, pid);
}

void CItemMgr::HandleItemEvent(gdb::EgdbEvent event, gdb::PropertyId pid)
{
	const gdb::T_ITEM* record = game::ItemRecordOf(pid);
	switch (static_cast<int>(event)) {
	case gdb::gdbEventInitialised: {
		if (!record)
			return;
		logging.Log(base::LOG_INFO, "CItemMgr::ItemEventHandler gdb::evInit for %X '%s'", static_cast<unsigned>(pid),
		            gdb::PropertyNameOf(pid));
		MarkEventHandled(pid);
		// The record is read again after the lock and unlock in MarkEventHandled.
		record = game::ItemRecordOf(pid);
		const long key = game::ItemKeyOf(record);
		CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
		const long section = key ? odb->OpenSubKey(key, "Item") : 0;
		if (!section) {
			base::BrellAssert(1, "CItemMgr::ItemEventHandler(...) gdb::evInit: Can't get object database key");
			return;
		}
		base::CString type;
		if (!odb->QueryStringValue(section, "sType", type) || type.length() == 0) {
			base::BrellAssert(1, "CItemMgr::ItemEventHandler(...) gdb::evInit: Can't get item type");
			return;
		}
		CreateItemObject(type.c_str(), pid);
		IItemInterface* item = GetItemObject(pid);
		if (!item) {
			logging.Log(base::LOG_WARN,
			            "CItemMgr::ItemEventHandler(...) no ItemObject for item %s (no default constructor defined)",
			            gdb::PropertyNameOf(pid));
			return;
		}
		logging.Log(base::LOG_INFO, "CItemMgr::ItemEventHandler(...) gdb::evInit createItem '%s' itemcount(%d)",
		            type.c_str(), static_cast<int>(m_Items.size()));
		// The reference keeps the object alive while the creation operations run, since any of
		// them may lead to its deletion.
		item->AddRef();
		// The creation order is: script, OnCreate, OnOwnerChanged (only when owned), OnUse, OnShow
		// or OnHide by the visible flag, then the listeners.
		DispatchScriptEvent(pid, IItemEvent::eOnCreate);
		item->OnCreate();
		if (game::ItemRecordOf(pid) && game::ItemRecordOf(pid)->Owner)
			item->OnOwnerChanged();
		item->OnUse(item->GetUserID(), item->GetPreviousUserID());
		if (game::ItemRecordOf(pid) && game::ItemRecordOf(pid)->Visible)
			item->OnShow();
		else
			item->OnHide();
		NotifyListeners(event, item);
		item->Release();
		return;
	}
	case gdb::gdbEventChanged: {
		// An unchanged trigger means this peer has already handled the stored event.
		if (!record || record->EventTrigger == record->ClEventTrigger)
			return;
		// The event is read before the trigger is marked, and the script hears it before the
		// object does.
		const int itemEvent = record->Event;
		MarkEventHandled(pid);
		DispatchScriptEvent(pid, itemEvent);
		IItemInterface* item = GetItemObject(pid);
		if (!item)
			return;
		item->AddRef();
		CallOnOperation(item, pid, itemEvent);
		// Listeners are told only when the record still exists after the object's operation.
		if (game::ItemRecordOf(pid))
			NotifyListeners(event, item);
		item->Release();
		return;
	}
	case kFrameEvent: {
		IItemInterface* item = FindObject(pid);
		if (!item)
			return;
		item->PreDrawItem(base::blGlobal.GameTimeLogic);
		NotifyListeners(event, item);
		return;
	}
	case kLogicEvent: {
		IItemInterface* item = FindObject(pid);
		if (!item)
			return;
		const uint32_t now = base::blGlobal.GameTimeLogic;
		// Once the timeout is reached the item gets no more logic ticks. A peer without authority
		// just waits for the deletion.
		if (item->DeletionTimeoutReached(now)) {
			if (IsAuthority())
				deleteItem(pid);
			return;
		}
		item->LogicTick(now);
		NotifyListeners(event, item);
		return;
	}
	case gdb::gdbEventDeleting: {
		IItemInterface* item = FindObject(pid);
		if (!item)
			return;
		item->AddRef();
		// The item is taken out of its type's list and told OnRemove, then the listeners hear of
		// it. Only after that is the object destroyed.
		auto list = m_Lists.find(CreatorKey(item->GetType().c_str()));
		if (list != m_Lists.end() && list->second)
			list->second->RemoveItem(item->GetItemID());
		item->OnRemove();
		NotifyListeners(event, item);
		item->Release();
		DeleteObject(pid);
		return;
	}
	default:
		return;
	}
}

void CItemMgr::CallOnOperation(IItemInterface* item, gdb::PropertyId pid, int event)
{
	const gdb::T_ITEM* record = game::ItemRecordOf(pid);
	if (!record)
		return;
	// Events without a case, such as eOnCreate, eOnRemove and eOnUseRequest, do nothing here.
	switch (event) {
	case IItemEvent::eOnIdle: item->OnIdle(); break;
	case IItemEvent::eOnAnimate: item->OnAnimate(); break;
	case IItemEvent::eOnUse: item->OnUse(item->GetUserID(), item->GetPreviousUserID()); break;
	case IItemEvent::eOnReload: item->OnReload(); break;
	case IItemEvent::eOnActionStart: item->OnAction(IItemInterface::eActionStart); break;
	case IItemEvent::eOnActionAltStart: item->OnActionAlt(IItemInterface::eActionStart); break;
	case IItemEvent::eOnActionEnd: item->OnAction(IItemInterface::eActionEnd); break;
	case IItemEvent::eOnActionAltEnd: item->OnActionAlt(IItemInterface::eActionEnd); break;
	case IItemEvent::eOnMax: item->OnMax(); break;
	case IItemEvent::eOnOwnerChanged: item->OnOwnerChanged(); break;
	case IItemEvent::eOnSetUserVector:
	case IItemEvent::eOnSetUserVectorN: item->OnSetUserVector(); break;
	case IItemEvent::eOnSetUserValue: item->OnSetUserValue(); break;
	case IItemEvent::eOnPhysicsEnable: {
		SItemPhysicsInfo info;
		info.orientation = game::ReadNetOrientation(record->NetOrientation);
		double p[3];
		game::ReadNetPosition(record->NetPosition, record->Owner == 0, p);
		// An unowned item's stored position is in world coordinates and is moved into scene space
		// by subtracting the offset. An owned one is used as stored.
		const base::SVector3D offset = record->Owner == 0 ? game::SceneOffset() : base::SVector3D::ZERO;
		info.position = base::SVector3D(static_cast<float>(p[0] - offset.x), static_cast<float>(p[1] - offset.y),
		                                static_cast<float>(p[2] - offset.z));
		const bool physics = record->Physics != 0;
		// While physics is on, the record's user vectors 1 and 2 carry the linear and angular
		// velocity.
		const gdb::T_VECTOR3D lin = record->UserVector_1, ang = record->UserVector_2;
		info.linearVelocity = physics ? base::SVector3D(lin.x, lin.y, lin.z) : base::SVector3D::ZERO;
		info.angularVelocity = physics ? base::SVector3D(ang.x, ang.y, ang.z) : base::SVector3D::ZERO;
		if (physics)
			item->OnDrop(info);
		else
			item->OnPhysicsDisable(info);
		break;
	}
	case IItemEvent::eOnShow: item->OnShow(); break;
	case IItemEvent::eOnHide: item->OnHide(); break;
	default: break;
	}
}

void CItemMgr::DispatchScriptEvent(int32_t pid, int event)
{
	IItemInterface* item = FindObject(pid);
	const gdb::T_ITEM* record = game::ItemRecordOf(pid);
	if (!item || !record) {
		logging.Log(base::LOG_WARN, "CItemMgr::DispatchScriptEvent(...) no IItemInterface for item %s event[%s]",
		            gdb::PropertyNameOf(pid), IItemEvent::Name(event));
		return;
	}
	const char* script = item->GetScriptName();
	if (!script || !*script)
		return;
	// A physics event with physics off is not passed to the script.
	if (event == IItemEvent::eOnPhysicsEnable && record->Physics == 0)
		return;
	base::SDVector3D p{0.0, 0.0, 0.0};
	// The script receives the world position in doubles, or the origin when the item gives none.
	item->GetWorldPosition(p);
	game::ScriptDispatchItemEvent(script, event, p.x, p.y, p.z, pid);
}

// --- Replication answers of "item" ---

void CItemMgr::OnEnterAOI(gdb::PropertyId pid, int32_t client)
{
	IItemInterface* item = GetItemObject(pid);
	if (!item)
		return;
	// Without a network service the level is kOutsideAOI.
	const int level = m_pNetwork ? m_pNetwork->GetClientPropertyLevel(pid, client) : kOutsideAOI;
	if (CDefaultItemOwner* owner = ItemOwnerOf(pid))
		owner->OnEnterAOI(client, level);
	void* user = nullptr;
	if (base::IBCom* object = item->GetUser())
		object->QueryInterface(kItemUserAOIInterfaceId, &user);
	if (user)
		static_cast<IItemUserAOI*>(user)->OnEnterAOI(client, level);
	item->EnterAOI(client, level);
}

void CItemMgr::OnLeaveAOI(gdb::PropertyId pid, int32_t client)
{
	IItemInterface* item = GetItemObject(pid);
	if (!item)
		return;
	if (CDefaultItemOwner* owner = ItemOwnerOf(pid))
		owner->OnLeaveAOI(client);
	item->LeaveAOI(client);
}

int CItemMgr::ComputeLOD(gdb::PropertyId pid, int32_t client) const
{
	IItemInterface* item = const_cast<CItemMgr*>(this)->GetItemObject(pid);
	// An absent or owned item gets the fixed level 7.
	if (!item || item->GetOwner())
		return 7;
	return item->ComputeLod(client);
}

// --- Terrain and collision changes ---

void CItemMgr::onEvent(unsigned int eventID, const void* data)
{
	if (eventID != m_CollisionEvent && eventID != m_TerrainEvent) {
		base::BrellAssert(1, "CItemMgr::onEvent() [sorrel]: received unknown event.");
		return;
	}
	if (!IsAuthority())
		return;
	if (!data) {
		base::BrellAssert(1, "CItemMgr::onEvent() [sorrel]: pEventData is NULL.");
		return;
	}
	int32_t fields[5];
	// The first int32 tells the kind of area, and only as many fields as that kind needs are
	// copied. Kind 0 is a tile (x, z): with kTerrainTileUnits = U, tile (2, 3) covers x in [2U,
	// 3U) and z in [3U, 4U). Kind 1 gives the bounds x0, z0, x1, z1 directly.
	memcpy(fields, data, sizeof(int32_t));
	uint32_t x0, z0, x1, z1;
	if (fields[0] == 0) {
		memcpy(fields, data, 3 * sizeof(int32_t));
		x0 = static_cast<uint32_t>(fields[1]) * kTerrainTileUnits;
		z0 = static_cast<uint32_t>(fields[2]) * kTerrainTileUnits;
		x1 = x0 + kTerrainTileUnits;
		z1 = z0 + kTerrainTileUnits;
	} else if (fields[0] == 1) {
		memcpy(fields, data, 5 * sizeof(int32_t));
		x0 = static_cast<uint32_t>(fields[1]);
		z0 = static_cast<uint32_t>(fields[2]);
		x1 = static_cast<uint32_t>(fields[3]);
		z1 = static_cast<uint32_t>(fields[4]);
	} else {
		base::BrellAssert(1, "CItemMgr::onEvent() [sorrel]: Unknown kind of terrain area.");
		return;
	}
	// Dropping may change the map: walk the ids taken first.
	std::vector<int32_t> ids;
	for (auto& entry : m_Items)
		ids.push_back(entry.first);
	const base::SVector3D offset = game::SceneOffset();
	for (int32_t id : ids) {
		IItemInterface* item = FindObject(id);
		base::SVector3D p;
		// Items are tested by their scene position, converted to coarse world area units below.
		if (!item || !item->IsAffectedByTerrainModifications() || !item->GetPosition(p, IMovingObject::ePositionScene))
			continue;
		uint32_t X, Z;
		TerrainAreaUnits(p, offset, X, Z);
		if (TerrainAreaHolds(x0, x1, X) && TerrainAreaHolds(z0, z1, Z))
			item->FireTerrainInvalidationDrop(true);
	}
}

void TerrainAreaUnits(const base::SVector3D& scenePosition, const base::SVector3D& sceneOffset, uint32_t& x,
                      uint32_t& z)
{
	base::CWorldCoordinate world;
	world.FromPositionAndOffset(Mgc::Vector3(scenePosition.x, scenePosition.y, scenePosition.z),
	                            Mgc::Vector3(sceneOffset.x, sceneOffset.y, sceneOffset.z));
	// The world coordinate is shifted right by kTerrainAreaShift into the units the area bounds
	// use.
	x = static_cast<uint32_t>(world.x >> kTerrainAreaShift);
	z = static_cast<uint32_t>(world.z >> kTerrainAreaShift);
}

bool TerrainAreaHolds(uint32_t begin, uint32_t end, uint32_t v)
{
	// The range is half-open, except that an empty range holds its own start. For example, (4,8,7)
	// is true and (4,8,8) is false, while (4,4,4) is true.
	return begin <= v && (v < end || (begin == end && v == begin));
}

int32_t GetRootItemOwnerID(IItemInterface* item)
{
	if (!item)
		return 0;
	int32_t result = item->GetItemID();
	IItemInterface* current = item;
	// The walk stops after kMaxOwnerDepth steps, so an owner cycle cannot loop forever.
	for (int depth = 0; current && current->GetOwnerID(); ++depth) {
		if (depth >= kMaxOwnerDepth) {
			logging.Log(base::LOG_WARN, "GetRootItemOwnerID: owner chain of item %x is deeper than %d (a cycle?), cut",
			            static_cast<unsigned>(item->GetItemID()), kMaxOwnerDepth);
			break;
		}
		// The owner id is taken even when that owner is not an item, such as a player. It then
		// becomes the root.
		result = current->GetOwnerID();
		base::IBCom* owner = current->GetOwner();
		void* out = nullptr;
		if (owner)
			owner->QueryInterface(kItemInterfaceId, &out);
		auto* next = static_cast<IItemInterface*>(out);
		// An owner that is not an item, or an item that owns itself, ends the walk.
		if (!next || next == current)
			break;
		current = next;
	}
	return result;
}
