// The item system: every dynamic game object is an item, a gdb::T_ITEM
// property in the root folder "Items" that only the authority (the process
// whose base::blGlobal.bIsAuthority is set) creates, changes and deletes,
// with one engine object per item property on every peer.
//
//   ItemMgr.h        CItemMgr (registry id 27) and IItemMgr: creation and
//                    deletion, the engine objects and their creators, item
//                    events and requests, the replication handlers
//   ItemInterface.h  IItemInterface (slot order fixed), the events and their
//                    information records
//   DefaultItem.h    CDefaultItem, the base of every item class
//   ItemRecords.h    T_ITEM_INTERACT, gdb::T_ITEM, T_ITEM_FILTER
//   ItemPose.h       the 12- and 5-byte forms of an item's pose
//   ItemList.h       IItemList, CItemList: the manager's per-type lists
//   ItemOwner.h      CDefaultItemOwner, IItemUser: owners, users, weights
//   ItemSupport.h    CItemWrapper, CXItemInterface, CItemControllerInfo,
//                    CItemSoundCreator, CDefaultParameter
//
// Road of an event: on the authority an item's Fire operation writes the
// event into its record through the message system, which replicates it;
// every peer's handler of "item" properties then runs the script hook
// "Items.<script>.DispatchEvent" (a typed call) and the item's On operation.
// A client writes the event as a request into its own T_ITEM_INTERACT
// property instead; the server checks it (the sender must see the item, may
// only name itself, its unit or what they carry as user, and a drop must lie
// within kItemRequestReach of the item) and executes it.
//
// The manager is made by the scene graph driver (createSingleton, counted)
// and lives until its last deleteSingleton. Main thread only: game-database
// handlers run inside the unlock that triggers them. Handlers of records
// from peers check every id inside a record (existence and type) first.
#pragma once

#include "base/EventSystem.h"
#include "game/items/DefaultItem.h"
#include "game/items/ItemInterface.h"
#include "game/items/ItemList.h"
#include "game/items/ItemRecords.h"
#include "net/service/NetworkService.h"

#include <map>
#include <string>
#include <vector>

class CConsoleCommandTable;
class CMCCollisionValidator;
class CGameConsole;
class INetworkService;
namespace gdb {
class IGameDataBase;
class IMsgSys;
}

constexpr unsigned kItemMgrInterfaceId = 27;
constexpr int kItemCreatorSlots = 256;
constexpr float kDefaultItemSphere = 0.1f;
constexpr int kMaxOwnerDepth = 64;             // owner chains deeper than this are cut, reported
constexpr float kItemRequestReach = 50.0f;     // a client's drop lies within this of the item
// The areas of "TerrainGeometryHasChanged" and "CollisionGeometryHasChanged"
// count in 1/256 world units: the fixed-point coordinate (16 fraction bits)
// shifted right by kTerrainAreaShift. A sub-tile is kTerrainTileUnits wide.
constexpr int kTerrainTileUnits = 4096;
constexpr int kTerrainAreaShift = 8;
// The game-database event the scene's game tick fires into "Items".
constexpr int kItemFrameEvent = 6;

// A plug-in's observer of item events: gdbEvent is the game-database event
// being handled (1 change, 2 creation, 6 frame, 7 game-logic tick, 8 deletion).
class IItemEventListener
{
public:
	virtual bool WantsEvent(int gdbEvent) = 0;
	virtual void OnItemEvent(int gdbEvent, IItemInterface* item) = 0;

protected:
	~IItemEventListener() = default;
};

struct SItemCreateInfo
{
	double position[3];
	base::SQuaternion orientation;
	int positionMode;  // 1: scene coordinates (the scene offset is added when not owned)
	int32_t owner;
	int ownerType;
	bool visible;
};

// The registry of engine objects and their creators (the manager's primary
// base; plug-ins call it by slot).
class CItemObjectRegistry
{
public:
	virtual ~CItemObjectRegistry();
	virtual int GetObjectCount();
	virtual IItemInterface* GetObjectByIndex(int i);
	virtual void Reserved() {}
	virtual void RegisterCreator(const char* type, TItemCreator creator);
	virtual void RegisterCreatorByType(int itemType, TItemCreator creator);
	virtual IItemInterface* CreateObject(const char* type, int32_t pid);
	virtual IItemInterface* CreateObjectByType(int itemType, int32_t pid);
	virtual IItemInterface* FindObject(int32_t pid);
	virtual void DeleteObject(int32_t pid);

protected:
	// Destroys every object and empties the map.
	void DestroyAllObjects();
	// Destroys the pid's object, if any, and makes a new one.
	IItemInterface* Replace(int32_t pid, TItemCreator creator);
	// The key of a type name: lower case; empty when it is over 63 characters.
	static std::string CreatorKey(const char* type);

	std::map<int32_t, IItemInterface*> m_Items;
	struct SCreator
	{
		std::string type;
		TItemCreator creator;
	};
	std::map<std::string, SCreator> m_Creators;
	TItemCreator m_NumberedCreators[kItemCreatorSlots] = {};
};

// One result of an interaction query: a distance or squared distance, as
// the query says, and the item.
struct SItemDistance
{
	float distance;
	int32_t id;
};
using TItemDistances = base::TArray<SItemDistance>;

// An item definition of the object database.
struct SItemDefinition
{
	base::CString type;
	base::CString subType;
	base::CString modelName;
	base::CString gameName;
	long sectionKey = 0;     // the section read ("Item" or "Vehicle")
	long definitionKey = 0;
	float sphere = 0.0f;
	EItemWeightCategory weightConstraint = eWeightHeavy;
};

// The weight category of a name ("none", "light", "medium", "heavy", in any
// case); -1 for any other text or none.
int ParseItemWeightCategory(const char* name);

class IItemMgr
{
public:
	virtual IItemList* GetItemListInterface(const char* type) = 0;
	// The location analyser of the process.
	virtual CMCCollisionValidator* GetCollisionValidator() = 0;
	virtual bool HasItemEventListener(IItemEventListener* listener) = 0;
	virtual void AddItemEventListener(IItemEventListener* listener) = 0;
	virtual void RemoveItemEventListener(IItemEventListener* listener) = 0;
	// The three interaction queries: items near a scene position, nearest
	// last; typeFilter names item lists joined by "|" (null: every item).
	virtual void GetInteractiveItemsAt(const base::SVector3D& position, int32_t excludedOwner,
	                                   TItemDistances& result, const char* typeFilter) = 0;
	virtual void GetInteractiveItemsNear(const base::SVector3D& position, int32_t excludedOwner, float radius,
	                                     TItemDistances& result, const char* typeFilter) = 0;
	virtual void GetCollidableItemsNear(const base::SVector3D& position, float radius, int32_t excludedOwner,
	                                    TItemDistances& result, const char* typeFilter) = 0;
	// Appends the ids of the items whose world position lies in the sphere
	// (widened by their own spheres with addItemSphere). A null type looks at
	// every item, "" only at items without a type; a null subtype at any.
	virtual void GetItemsInSphere(const base::SDVector3D& centre, double radius, const char* type,
	                              const char* subtype, base::TArray<int32_t>& result, bool addItemSphere) = 0;
	virtual int32_t createItem(const char* type, const char* objectName, const SItemCreateInfo* info) = 0;
	virtual int32_t createItemAt(const char* type, const char* objectName, const base::SVector3D& scenePosition,
	                             const base::SQuaternion& q, int32_t owner, int ownerType, bool visible) = 0;
	virtual void deleteItem(int32_t pid) = 0;
	virtual void sendEvent(int32_t pid, IItemEvent::EItemEvent event, const SItemEventInfo* info) = 0;
	virtual void sendEventRequest(int32_t pid, IItemEvent::EItemEvent event, const SItemEventInfo* info) = 0;
	virtual void DeleteItemObject(int32_t pid) = 0;
	virtual int GetItemsFolder() = 0;
	virtual base::IBComInterface* GetVectorSystem() = 0;
	virtual gdb::IMsgSys* GetMessageSystem() = 0;
	virtual float GetDefaultSphere() = 0;
	virtual int GetItemDefinitionCount() = 0;
	virtual int GetItemCount() = 0;
	virtual IItemInterface* GetItemObject(int32_t pid) = 0;
	virtual const char* GetItemDefinitionName(int i) = 0;
	virtual bool ReadItemDefinition(long definitionKey, SItemDefinition& out) = 0;
	virtual bool ReadItemDefinitionByPath(const char* path, SItemDefinition& out) = 0;
	virtual void ClearAllItems() = 0;
	virtual int GetItemFilterFolder() = 0;
	virtual uint32_t GetDefinitionHash(int32_t key) = 0;
	virtual EItemWeightCategory GetWeight(int32_t key) = 0;
	virtual EItemWeightCategory GetWeightConstraint(int32_t key) = 0;

protected:
	~IItemMgr() = default;
};

class CItemMgr : public CItemObjectRegistry,
                 public base::IBCom,
                 public IItemMgr,
                 public IODBDefinitionListener,
                 public INetPropertyHandler,
                 public events::IEventListener
{
public:
	static CItemMgr* m_pSingleton;
	// The first call makes the manager; every call adds one use.
	static void createSingleton();
	// Drops one use; the last releases the manager.
	static void deleteSingleton();
	static CItemMgr& getSingleton() { return *m_pSingleton; }
	static CItemMgr* getSingletonPtr() { return m_pSingleton; }

	virtual void Reserved2(uint32_t) {}

	// --- base::IBCom: id 27 answers the IItemMgr part ---
	void QueryInterface(unsigned int id, void** out) const override;

	// --- IItemMgr ---
	IItemList* GetItemListInterface(const char* type) override;
	CMCCollisionValidator* GetCollisionValidator() override;
	bool HasItemEventListener(IItemEventListener* listener) override;
	void AddItemEventListener(IItemEventListener* listener) override;
	void RemoveItemEventListener(IItemEventListener* listener) override;
	void GetInteractiveItemsAt(const base::SVector3D& position, int32_t excludedOwner, TItemDistances& result,
	                           const char* typeFilter) override;
	void GetInteractiveItemsNear(const base::SVector3D& position, int32_t excludedOwner, float radius,
	                             TItemDistances& result, const char* typeFilter) override;
	void GetCollidableItemsNear(const base::SVector3D& position, float radius, int32_t excludedOwner,
	                            TItemDistances& result, const char* typeFilter) override;
	void GetItemsInSphere(const base::SDVector3D& centre, double radius, const char* type, const char* subtype,
	                      base::TArray<int32_t>& result, bool addItemSphere) override;
	int32_t createItem(const char* type, const char* objectName, const SItemCreateInfo* info) override;
	int32_t createItemAt(const char* type, const char* objectName, const base::SVector3D& scenePosition,
	                     const base::SQuaternion& q, int32_t owner, int ownerType, bool visible) override;
	void deleteItem(int32_t pid) override;
	void sendEvent(int32_t pid, IItemEvent::EItemEvent event, const SItemEventInfo* info) override;
	void sendEventRequest(int32_t pid, IItemEvent::EItemEvent event, const SItemEventInfo* info) override;
	void DeleteItemObject(int32_t pid) override { DeleteObject(pid); }
	int GetItemsFolder() override { return m_ItemsFolder; }
	base::IBComInterface* GetVectorSystem() override { return m_pVectorSystem; }
	gdb::IMsgSys* GetMessageSystem() override { return m_pMsgSys; }
	float GetDefaultSphere() override { return kDefaultItemSphere; }
	int GetItemDefinitionCount() override { return static_cast<int>(m_DefinitionNames.size()); }
	int GetItemCount() override { return static_cast<int>(m_Items.size()); }
	IItemInterface* GetItemObject(int32_t pid) override;
	const char* GetItemDefinitionName(int i) override;
	bool ReadItemDefinition(long definitionKey, SItemDefinition& out) override;
	bool ReadItemDefinitionByPath(const char* path, SItemDefinition& out) override;
	void ClearAllItems() override;
	int GetItemFilterFolder() override;
	uint32_t GetDefinitionHash(int32_t key) override;
	EItemWeightCategory GetWeight(int32_t key) override;
	EItemWeightCategory GetWeightConstraint(int32_t key) override;

	// The filter list: the console command "itemfilter" and the script's
	// InitItemFilters (every filter made again from the configuration).
	void ItemFilterCommand(const char* arguments);
	void InitItemFilters();

	// --- IODBDefinitionListener ---
	void OnDefinitionLoaded(const char* rootKeyName) override;

	// --- INetPropertyHandler of "item" ---
	void OnEnterAOI(gdb::PropertyId pid, int32_t client) override;
	void OnLeaveAOI(gdb::PropertyId pid, int32_t client) override;
	int ComputeLOD(gdb::PropertyId pid, int32_t client) const override;
	int ValidatePropertyData(const SPropertyUpdateInfo&) override { return 0; }

	// --- events::IEventListener: terrain and collision changes ---
	const char* getName() const override { return "CItemMgr"; }
	void onEvent(unsigned int eventID, const void* data) override;
	void onUnregisterEvent(unsigned int) override {}

	// Registers the creator of a type (a second one replaces it) and gives
	// the type an item list when it has none.
	void RegisterItemObjectCreator(const char* type, TItemCreator creator);
	IItemInterface* CreateItemObject(const char* type, int32_t pid);
	// Runs the item's script hook for the event.
	void DispatchScriptEvent(int32_t pid, int event);
	// Executes a client's request record (authority only).
	void ProcessInteractEvent(gdb::PropertyId pid);
	// This peer's own interaction property (0 while there is none).
	static gdb::PropertyId GetOwnInteractProperty() { return s_OwnInteract; }
	INetworkService* GetNetworkService() const { return m_pNetwork; }

	// The game-database handlers of "item", "itia" and "plyr".
	static void ItemEventHandler(gdb::EgdbEvent event, void* user, gdb::PropertyId pid, long param);
	static void InteractEventHandler(gdb::EgdbEvent event, void* user, gdb::PropertyId pid, long param);
	static void PlayerEventHandler(gdb::EgdbEvent event, void* user, gdb::PropertyId pid, long param);

private:
	CItemMgr();
	~CItemMgr() override;
	void Init();
	void HandleItemEvent(gdb::EgdbEvent event, gdb::PropertyId pid);
	void HandlePlayerEvent(gdb::EgdbEvent event, gdb::PropertyId pid);
	void CallOnOperation(IItemInterface* item, gdb::PropertyId pid, int event);
	void NotifyListeners(int gdbEvent, IItemInterface* item);
	void RegisterAsEventListener();
	// The candidates of the interaction queries that pass the shared tests.
	void InteractionCandidates(int32_t excludedOwner, const char* typeFilter, bool needOwnerObject,
	                           std::vector<IItemInterface*>& out);
	static void SortFarthestFirst(TItemDistances& result);
	void AddFilter(const char* name);
	static void FilterCommandHandler(const char* arguments, void* context);
	void UnregisterAsEventListener();
	// Sets ClEventTrigger = EventTrigger in place; the trigger.
	static void MarkEventHandled(gdb::PropertyId pid);

	// The set-property handler of "itia": checks a client's request.
	class CInteractHandler : public INetPropertyHandler
	{
	public:
		int ComputeLOD(gdb::PropertyId pid, int32_t client) const override;
		int ValidatePropertyData(const SPropertyUpdateInfo& info) override;
	};
	class CFilterHandler : public INetPropertyHandler
	{
	public:
		int ComputeLOD(gdb::PropertyId, int32_t) const override { return 0; }
		int ValidatePropertyData(const SPropertyUpdateInfo&) override { return 0; }
	};

	INetworkService* m_pNetwork = nullptr;  // one reference each
	gdb::IMsgSys* m_pMsgSys = nullptr;
	base::IBComInterface* m_pConsole = nullptr;
	CConsoleCommandTable* m_pCommands = nullptr;  // the console's command part
	base::IBComInterface* m_pVectorSystem = nullptr;
	base::IBComInterface* m_pTerrainModifier = nullptr;
	gdb::IGameDataBase* m_pHandlerDatabase = nullptr;
	int m_Handlers[3] = {-1, -1, -1};
	std::map<std::string, CItemList*> m_Lists;  // type (lower case) -> list; null after ClearAllItems
	std::vector<IItemEventListener*> m_Listeners;
	std::vector<std::string> m_DefinitionNames;
	int m_ItemsFolder = 0;
	int m_FilterFolder = 0;
	int m_InteractFolder = 0;
	int m_ScriptModule = -1;  // "Item"
	events::event_id m_CollisionEvent = events::kNoEvent;
	events::event_id m_TerrainEvent = events::kNoEvent;
	CInteractHandler m_InteractHandler;
	CFilterHandler m_FilterHandler;
	std::map<gdb::PropertyId, gdb::PropertyId> m_PlayerInteract;  // player -> its interaction property

	static int s_iUseCount;
	static gdb::PropertyId s_OwnInteract;
};

// The outermost owner of an item (its own id when it has none); an owner
// chain deeper than kMaxOwnerDepth (a cycle) is cut there and reported.
int32_t GetRootItemOwnerID(IItemInterface* item);

// The terrain-area units (low 32 bits of the fixed-point x and z shifted
// right by kTerrainAreaShift) of a scene position.
void TerrainAreaUnits(const base::SVector3D& scenePosition, const base::SVector3D& sceneOffset, uint32_t& x,
                      uint32_t& z);
// Whether v lies in [begin, end). An empty extent (begin == end) holds the
// one unit at begin: a tree's splash names its point this way.
bool TerrainAreaHolds(uint32_t begin, uint32_t end, uint32_t v);

