/*
 * Binds a game item object to a replicated item record in the game database: SetItem ties it to an
 * item id, decodes the pose from the record's network fields, registers for reloads of the
 * record's object-database key and rebuilds any scene object. Definition values such as type,
 * model, sphere, sounds and expiry come from the key's "Item" subkey, and each reload runs
 * QueryScriptName and then ReadLocalODBValues again. Record writes go through Lock and Unlock,
 * which nest per mode and switch between the database and the item manager's message system. The
 * authority writes ownership changes in SetOwner, and OnOwnerChanged applies them from the record
 * on every peer. Pose queries resolve relative positions through the owner's attachment points,
 * and the Fire methods pack event infos that SendMessage passes to the item manager.
 */
#include "game/items/DefaultItem.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "engine/rsc/RscSystem.h"
#include "game/items/ItemHelpers.h"
#include "game/items/ItemMgr.h"
#include "game/items/ItemOwner.h"
#include "game/items/ItemPose.h"
#include "game/items/ItemScene.h"
#include "net/service/ItemNetworkService.h"
#include "platform/os/Os.h"

#include <cmath>
#include <cstring>
#include <strings.h>

// Raised once in Construct; the first construction (count 0) also resets g_DummyVector to zero.
int CDefaultItem::g_CreateCount = 0;
// Raised once at the end of the destructor.
int CDefaultItem::g_DestroyCount = 0;
// Folders passed to game::CreateSceneObject in Show, together with s_MeshFolder.
gdb::SCachedFolder CDefaultItem::s_SceneFolder;
gdb::SCachedFolder CDefaultItem::s_MeshFolder;

namespace {

// Returned by GetUserVector for a slot outside 0..3; the return is by value, so callers get a copy
// of this zero vector.
gdb::T_VECTOR3D g_DummyVector = {0.0f, 0.0f, 0.0f};
// Returned by GetUserValue for a slot outside 0..2; nothing in this file writes it, so it stays 0.
int32_t g_DummyValue = 0;
const base::CString g_EmptyText;

// Limits on the definition values a mod may bring.
constexpr float kMaxExpireSeconds = 86400.0f;  // one day
// Upper bound for fSphere in ReadLocalODBValues.
constexpr float kMaxSphere = 10000.0f;

using gdb::Database;
// May be null, so every caller here checks the pointer before use.
CObjectDataBase* Odb() { return CObjectDataBase::m_pSingleton; }

using items::IsAuthority;

// A definition number in [0, limit]: anything else (NaN, negative, huge) is
// reported and answers false.
bool SaneDefinitionNumber(float v, float limit, const char* name, const char* item)
{
	// The limit is inclusive: for fExpireTime, 86400 passes, while 86400.5, -1 and NaN fail, NaN
	// through isfinite.
	if (std::isfinite(v) && v >= 0.0f && v <= limit)
		return true;
	// On rejection the caller leaves the field it would have set unchanged.
	logging.Log(base::LOG_WARN, "CDefaultItem: %s %f of item '%s' is out of range [0, %g]; the default stays", name, v,
	            item ? item : "", limit);
	return false;
}

}  // namespace

// The object lives on the heap; Destroy ends it through Release.
IItemInterface* CreateDefaultItem(int32_t itemId) { return new CDefaultItem(itemId); }

// Unbound item: Construct with id 0 makes SetItem return early and the ODB reads find no record.
CDefaultItem::CDefaultItem() { Construct(0); }

CDefaultItem::CDefaultItem(int32_t itemId) { Construct(itemId); }

// SetItem runs first because the record and its ODB key must exist before the "Item" subkey can be
// opened; with id 0 or no record, every read below is skipped.
void CDefaultItem::Construct(int32_t itemId)
{
	// Only the first construction resets the shared dummy vector.
	if (g_CreateCount == 0)
		g_DummyVector = {0.0f, 0.0f, 0.0f};
	++g_CreateCount;
	SetItem(itemId);
	logging.Log(base::LOG_INFO, "CDefaultItem::CDefaultItem: %x \"%s\" initial pos (%.3f,%.3f,%.3f) positiontype %d",
	            static_cast<unsigned>(itemId), GetItemName() ? GetItemName() : "", m_Position[0], m_Position[1],
	            m_Position[2], static_cast<int>(m_PositionType));
	const gdb::T_ITEM* item = Record();
	CObjectDataBase* odb = Odb();
	// A section of 0 means no subkey, so type, subtype, sounds and weights keep their defaults.
	const long section = item && odb && item->ODBKeyID ? odb->OpenSubKey(item->ODBKeyID, "Item") : 0;
	if (section) {
		base::CString type;
		odb->QueryStringValue(section, "sType", type);
		// A type name longer than kTypeNameChars is logged and dropped, and m_Type keeps its
		// earlier value.
		if (type.length() > kTypeNameChars)
			logging.Log(base::LOG_WARN, "CDefaultItem: type name of '%s' is over %d characters, refused",
			            GetItemName() ? GetItemName() : "", kTypeNameChars);
		else
			m_Type = type;
		odb->QueryStringValue(section, "sSubType", m_SubType);
		m_DropSound.InitTolerantFromODBName("DropSound", section);
		m_FallSound.InitTolerantFromODBName("FallSound", section);
		// Weights come from the item manager keyed by the ODB key, not from the subkey, and are
		// fetched only when the subkey opened.
		if (CItemMgr* mgr = CItemMgr::m_pSingleton) {
			m_Weight = mgr->GetWeight(item->ODBKeyID);
			m_WeightConstraint = mgr->GetWeightConstraint(item->ODBKeyID);
		}
	}
	base::BrellAssert(m_Type.length() == 0, "CDefaultItem::CDefaultItem() not complete");
}

// Removes the reload listener only when SetItem registered one, then tears down the physics world
// and the scene object before counting the destruction.
CDefaultItem::~CDefaultItem()
{
	if (m_bListening && Odb())
		Odb()->RemoveKeyListener(this);
	DestroyMCWorld();
	DeleteCurrentSGP3DObject();
	++g_DestroyCount;
}

// The database slot is cleared only while it still points at this object, so another object bound
// to the same id later keeps its slot.
void CDefaultItem::Destroy()
{
	if (Database() && Database()->GetObject(GetItemID()) == static_cast<base::IBCom*>(this))
		Database()->SetObject(GetItemID(), nullptr);
	Release();
}

// A null out pointer asserts and returns; any unknown id sets *out to null. No reference count is
// taken here.
void CDefaultItem::QueryInterface(unsigned int id, void** out) const
{
	if (!out) {
		base::BrellAssert(1, "CDefaultItem::QueryInterface() can not Query with a NULL pointer!!!");
		return;
	}
	// The interfaces are handed out writable even though the query is const.
	auto* self = const_cast<CDefaultItem*>(this);
	if (id == col::IDestructable::kInterfaceId)
		*out = static_cast<col::IDestructable*>(self);
	else if (id == kItemInterfaceId || id == kItemInterfaceIdAlt)
		*out = static_cast<IItemInterface*>(self);
	else
		*out = nullptr;
}

// Id 0 gives null without a lookup; otherwise the result is whatever ItemRecordOf finds, and that
// may be null.
const gdb::T_ITEM* CDefaultItem::Record() const { return m_ItemId ? game::ItemRecordOf(m_ItemId) : nullptr; }

// --- Binding ---

void CDefaultItem::SetItem(int32_t id)
{
	// The old key's listener goes first, even when the new id is 0, so reloads of the previous
	// definition stop reaching this object.
	if (m_bListening && Odb()) {
		Odb()->RemoveKeyListener(this);
		m_bListening = false;
	}
	// Set before Record(), which reads m_ItemId.
	m_ItemId = id;
	if (!id)
		return;
	const gdb::T_ITEM* item = Record();
	if (!item)
		return;
	// A client online checks the definition against the server's.
	const auto* server = static_cast<const gdb::T_SERVERCONFIG*>(base::blGlobal.pServerConfig);
	// Only online clients check, and only when the server config names a cheater action and the
	// manager exists; a hash of 0 from the manager skips the comparison.
	if (!base::blGlobal.bIsServer && base::blGlobal.bIsOnline && server && server->whatToDoWithCheater != 0 &&
	    CItemMgr::m_pSingleton) {
		const uint32_t hash = CItemMgr::m_pSingleton->GetDefinitionHash(item->ODBKeyID);
		if (hash != 0 && hash != item->itemHash)
			game::ReportDamagedDefinition(GetItemName() ? GetItemName() : "");
	}
	// An owned item keeps an offset relative to its owner, so the net position is decoded in
	// absolute form only when Owner is 0.
	m_PositionType = item->Owner ? ePositionRelative : ePositionAbsolute;
	game::ReadNetPosition(item->NetPosition, item->Owner == 0, m_Position);
	m_Orientation = game::ReadNetOrientation(item->NetOrientation);
	// Makes this object the database object for the id; Destroy clears it again.
	if (Database())
		Database()->SetObject(id, this);
	// The listener is added only for a valid key, and OnKeyReloaded runs at once so the script
	// name and local values are read now, not only on a later reload.
	if (item->ODBKeyID && Odb() && Odb()->IsValidKey(item->ODBKeyID)) {
		Odb()->AddKeyListener(item->ODBKeyID, this);
		m_bListening = true;
		OnKeyReloaded(item->ODBKeyID);
	}
	// Only an item that already has a scene object is rebuilt: the old object is deleted, and Show
	// then makes one from the current model name, or none if that name is empty.
	if (Record() && Record()->SGPID) {
		DeleteCurrentSGP3DObject();
		Show();
	}
}

// Listener callback; the key argument is ignored and both definition reads run again, script name
// first.
void CDefaultItem::OnKeyReloaded(long)
{
	QueryScriptName();
	ReadLocalODBValues();
}

// m_ScriptName is assigned only when the record has a key and its "Item" subkey opens; otherwise
// it keeps its earlier value.
void CDefaultItem::QueryScriptName()
{
	const gdb::T_ITEM* item = Record();
	if (!item)
		return;
	if (!item->ODBKeyID) {
		logging.Log(base::LOG_WARN, "CDefaultItem::CDefaultItem(...) no ODBKeyID for item %s",
		            GetItemName() ? GetItemName() : "");
		return;
	}
	const long section = Odb() ? Odb()->OpenSubKey(item->ODBKeyID, "Item") : 0;
	if (section)
		Odb()->QueryStringValue(section, "sScript", m_ScriptName);
}

// Holds a database lock on the record while its Sphere and Flags fields are rewritten; every
// return after a successful Lock passes through Unlock.
void CDefaultItem::ReadLocalODBValues()
{
	if (!m_ItemId)
		return;
	gdb::T_ITEM* item = Lock(eLockDatabase);
	if (!item)
		return;
	CObjectDataBase* odb = Odb();
	const long section = odb && item->ODBKeyID && odb->IsValidKey(item->ODBKeyID) ? odb->OpenSubKey(item->ODBKeyID, "Item")
	                                                                              : 0;
	// Without a subkey the sphere falls back to the manager's default, or to kDefaultItemSphere
	// when there is no manager, and collision is cleared.
	if (!section) {
		item->Sphere = CItemMgr::m_pSingleton ? CItemMgr::m_pSingleton->GetDefaultSphere() : kDefaultItemSphere;
		item->Flags = 0;
		Unlock();
		return;
	}
	const char* name = GetItemName();
	odb->QueryStringValue(section, "sModel", m_ModelName);
	bool found = false;
	// A missing fSphere sets the radius to 0, which makes the point test in IsInside always false;
	// an out-of-range value keeps the previous radius.
	const float sphere = odb->QueryFloatValue(section, "fSphere", &found);
	if (!found)
		item->Sphere = 0.0f;
	else if (SaneDefinitionNumber(sphere, kMaxSphere, "fSphere", name))
		item->Sphere = sphere;
	// Bit 0 of Flags is the collision flag that Show passes when it places the scene object.
	item->Flags = odb->QueryBoolValue(section, "bCollision", nullptr) ? 1 : 0;
	if (!odb->QueryStringValue(section, "sSurface", m_SurfaceName))
		m_SurfaceName = "Item";
	base::CString gameName;
	// The localised name is used when sGameName is set; otherwise the ODB key's property name, or
	// an empty string.
	if (odb->QueryStringValue(section, "sGameName", gameName))
		m_GameName = game::LocalisedGameName(gameName.c_str());
	else
		m_GameName = GetObjectName() ? GetObjectName() : "";
	// Seconds become milliseconds: 2.5 s gives 2500, and the 86400 s limit gives 86,400,000, well
	// inside uint32_t. A missing or rejected value keeps the previous expiry.
	const float expire = odb->QueryFloatValue(section, "fExpireTime", &found);
	if (found && SaneDefinitionNumber(expire, kMaxExpireSeconds, "fExpireTime", name))
		m_uExpireTime = static_cast<uint32_t>(1000.0f * expire);
	// A missing contact sound falls back to "ItemDrop" and is logged.
	if (!odb->QueryStringValue(section, "sContactSound", m_ContactSoundName)) {
		m_ContactSoundName = "ItemDrop";
		logging.Log(base::LOG_WARN,
		            "CDefaultItem::OnContact('%s') no sound entry for this item insert sContactSound in <Item>.xml",
		            name ? name : "");
	}
	Unlock();
}

// --- Locks ---

gdb::T_ITEM* CDefaultItem::Lock(EItemLockMode mode)
{
	// A nested Lock in the held mode only deepens the count and returns the current data. Another
	// mode first releases every held level, then takes a fresh lock. For example,
	// Lock(eLockDatabase) twice gives depth 2; a following Lock(eLockMessages) unlocks twice,
	// locks through the message system and sets depth 1.
	gdb::IGameDataBase* db = Database();
	gdb::IMsgSys* msg = CItemMgr::m_pSingleton ? CItemMgr::m_pSingleton->GetMessageSystem() : nullptr;
	// Needs a bound id with a record and a database; message mode also needs the manager's message
	// system.
	if (!m_ItemId || !db || !game::ItemRecordOf(m_ItemId) || (mode == eLockMessages && !msg)) {
		base::BrellAssert(1, "CDefaultItem::Lock() can not lock item");
		return nullptr;
	}
	if (m_iLockDepth > 0 && m_HeldMode == mode) {
		++m_iLockDepth;
		return static_cast<gdb::T_ITEM*>(const_cast<void*>(db->GetPropertyData(m_ItemId, nullptr)));
	}
	while (m_iLockDepth > 0)
		Unlock();
	void* data = mode == eLockMessages ? msg->Lock(m_ItemId, nullptr, nullptr, 0)
	                                   : db->Lock(m_ItemId, nullptr, nullptr, 0);
	if (!data) {
		base::BrellAssert(1, "CDefaultItem::Lock() can not lock item");
		return nullptr;
	}
	// Unlock reads m_HeldMode to choose which system to release.
	m_HeldMode = mode;
	m_LockMode = mode;
	m_iLockDepth = 1;
	return static_cast<gdb::T_ITEM*>(data);
}

// An unmatched Unlock asserts and is ignored. The record is released only when the depth falls to
// 0, through the message system if it holds the lock and still exists, otherwise through the
// database.
void CDefaultItem::Unlock()
{
	if (m_iLockDepth <= 0) {
		base::BrellAssert(1, "CDefaultItem::Unlock() this should never happen");
		return;
	}
	if (--m_iLockDepth > 0)
		return;
	gdb::IMsgSys* msg = CItemMgr::m_pSingleton ? CItemMgr::m_pSingleton->GetMessageSystem() : nullptr;
	if (m_HeldMode == eLockMessages && msg)
		msg->Unlock(m_ItemId, 0);
	else if (Database())
		Database()->Unlock(m_ItemId);
}

// --- Record accessors ---

int32_t CDefaultItem::GetOwnerID() const { return Record() ? Record()->Owner : 0; }
// This and the neighbouring record accessors return 0 for an unbound item.
int32_t CDefaultItem::GetPreviousOwnerID() const { return Record() ? Record()->PreviousOwner : 0; }

// A user whose property has been deleted reads as 0, so callers never see an id for a user that is
// gone.
int32_t CDefaultItem::GetUserID() const
{
	const gdb::T_ITEM* item = Record();
	return item && item->UserID && Database()->PropertyExists(item->UserID) ? item->UserID : 0;
}

int32_t CDefaultItem::GetPreviousUserID() const
{
	const gdb::T_ITEM* item = Record();
	return item && item->PreviousUserID && Database()->PropertyExists(item->PreviousUserID) ? item->PreviousUserID : 0;
}

// The owner object comes from the database by id; null when there is no owner or no database.
base::IBCom* CDefaultItem::GetOwner() const
{
	const int32_t owner = GetOwnerID();
	return owner && Database() ? Database()->GetObject(owner) : nullptr;
}

// The object is looked up only for a user id that still exists.
base::IBCom* CDefaultItem::GetUser() const
{
	const int32_t user = GetUserID();
	return user ? Database()->GetObject(user) : nullptr;
}

base::IBCom* CDefaultItem::GetPreviousUser() const
{
	const int32_t user = GetPreviousUserID();
	return user ? Database()->GetObject(user) : nullptr;
}

int32_t CDefaultItem::GetODBKeyHandle() const { return Record() ? Record()->ODBKeyID : 0; }

const char* CDefaultItem::GetOwnerName() const
{
	const int32_t owner = GetOwnerID();
	return owner && Database() ? Database()->GetPropertyName(owner) : nullptr;
}

// The ODB key's property name, used in ReadLocalODBValues as the fallback game name.
const char* CDefaultItem::GetObjectName() const
{
	const gdb::T_ITEM* item = Record();
	return item && item->ODBKeyID && Database() ? Database()->GetPropertyName(item->ODBKeyID) : nullptr;
}

// May be null; callers in this file substitute "".
const char* CDefaultItem::GetItemName() const { return m_ItemId && Database() ? Database()->GetPropertyName(m_ItemId) : nullptr; }

const base::CString& CDefaultItem::GetType() const
{
	base::BrellAssert(!Record() || m_Type.length() == 0, "CDefaultItem::GetType() Accessing invalid Item!!!");
	return m_Type;
}

const base::CString& CDefaultItem::GetSubType() const
{
	base::BrellAssert(!Record(), "CDefaultItem::GetType() Accessing invalid Item!!!");
	return m_SubType;
}

// 0 for an unbound item.
float CDefaultItem::GetSphere() const { return Record() ? Record()->Sphere : 0.0f; }

// Writes the radius straight into the record; does nothing when unbound.
void CDefaultItem::SetSphere(float radius)
{
	if (Record())
		const_cast<gdb::T_ITEM*>(Record())->Sphere = radius;
}

// Maps slots 0..3 to the record's four named vector fields; SetUserVector mirrors it.
gdb::T_VECTOR3D CDefaultItem::GetUserVector(const gdb::T_ITEM* item, int n)
{
	switch (n) {
	case 0: return item->UserVector_0;
	case 1: return item->UserVector_1;
	case 2: return item->UserVector_2;
	case 3: return item->UserVector_3;
	// Other slots assert and yield the zero dummy.
	default:
		base::BrellAssert(1, "CDefaultItem::GetUserVector() trying to access uservector(%d)", n);
		return g_DummyVector;
	}
}

void CDefaultItem::SetUserVector(gdb::T_ITEM* item, int n, const gdb::T_VECTOR3D& v)
{
	switch (n) {
	case 0: item->UserVector_0 = v; break;
	case 1: item->UserVector_1 = v; break;
	case 2: item->UserVector_2 = v; break;
	case 3: item->UserVector_3 = v; break;
	default: base::BrellAssert(1, "CDefaultItem::GetUserVector() trying to access uservector(%d)", n); break;
	}
}

// Slots 0..2 map to the record's value fields; any other slot reads 0 from g_DummyValue.
int32_t CDefaultItem::GetUserValue(const gdb::T_ITEM* item, int n)
{
	switch (n) {
	case 0: return item->UserValue_0;
	case 1: return item->UserValue_1;
	case 2: return item->UserValue_2;
	default: return g_DummyValue;
	}
}

// Writes to slots outside 0..2 are dropped.
void CDefaultItem::SetUserValue(gdb::T_ITEM* item, int n, int32_t v)
{
	switch (n) {
	case 0: item->UserValue_0 = v; break;
	case 1: item->UserValue_1 = v; break;
	case 2: item->UserValue_2 = v; break;
	default: break;
	}
}

// out is left unchanged when unbound or when n is outside 0..3.
void CDefaultItem::GetUserVector(base::SVector3D& out, int n) const
{
	const gdb::T_ITEM* item = Record();
	if (!item || n < 0 || n > 3)
		return;
	const gdb::T_VECTOR3D v = GetUserVector(item, n);
	out = base::SVector3D(v.x, v.y, v.z);
}

// -1 when unbound, 0 for a slot outside 0..2.
int32_t CDefaultItem::GetUserValue(int n) const
{
	const gdb::T_ITEM* item = Record();
	if (!item)
		return -1;
	return n >= 0 && n <= 2 ? GetUserValue(item, n) : 0;
}

// Splits the value least significant byte first, whatever the platform: 0x11223344 gives
// {0x44,0x33,0x22,0x11}. An unbound item gives -1, so all four bytes are 0xFF. out must hold four
// bytes.
void CDefaultItem::GetUserValues(int n, unsigned char* const out) const
{
	const uint32_t v = static_cast<uint32_t>(GetUserValue(n));
	for (int i = 0; i < 4; ++i)
		out[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}


// Asks the network service for the interest level of the item's scene position for one client;
// kOutsideAOI when there is no service or the position can't be resolved, such as when the item is
// relative to a missing owner.
int CDefaultItem::ComputeLod(int32_t client) const
{
	base::SVector3D position;
	INetworkService* net = CItemMgr::m_pSingleton ? CItemMgr::m_pSingleton->GetNetworkService() : nullptr;
	if (!net || !GetPosition(position, ePositionScene))
		return kOutsideAOI;
	return net->GetAOILevel(position, client, 1.0f);
}

// Asserts and returns an empty variant.
base::CVariant CDefaultItem::GetPropertyValue(unsigned, const char**)
{
	base::BrellAssert(1, "Dude, evaluate GetPropertyCount()!");
	return base::CVariant();
}

// Point test against the item's sphere, boundary included. With centre (0,0,0), radius 2 and p
// (1,2,2): d2 is 9, *distance is 3 (or 9 when squared is set and true), and 9 > 4 gives false. A
// radius of 0 or less, or an unresolved position, gives false and leaves distance untouched.
bool CDefaultItem::IsInside(const base::SVector3D& p, float* distance, bool* squared) const
{
	const float r = GetSphere();
	base::SVector3D centre;
	if (r <= 0.0f || !GetPosition(centre, ePositionScene))
		return false;
	const float dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
	const float d2 = dx * dx + dy * dy + dz * dz;
	if (distance)
		*distance = squared && *squared ? d2 : std::sqrt(d2);
	return d2 <= r * r;
}

// True when this sphere lies strictly inside other's: with ra 1, rb 3 and centres 1.5 apart, 1.5 <
// 2 holds; with ra 2 and rb 1 the answer is false at once.
bool CDefaultItem::IsInside(const IItemInterface* other) const
{
	if (!other)
		return false;
	base::SVector3D a, b;
	if (!GetSphereOrigin(a, ePositionScene) || !other->GetSphereOrigin(b, ePositionScene))
		return false;
	const float ra = GetSphere(), rb = other->GetSphere();
	const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
	// Needed because equal spheres at one origin would fail the strict test 0 < 0.
	if (ra == rb && dx == 0.0f && dy == 0.0f && dz == 0.0f)
		return true;
	if (rb < ra)
		return false;
	return std::sqrt(dx * dx + dy * dy + dz * dz) < rb - ra;
}

// --- Events ---

void CDefaultItem::SendMessage(IItemEvent::EItemEvent event, const SItemEventInfo* info)
{
	// Unbound, or no manager: the event is dropped.
	if (m_ItemId && CItemMgr::m_pSingleton)
		CItemMgr::m_pSingleton->sendEvent(m_ItemId, event, info);
}

// Every Fire method starts from this: zeroed fields, an identity orientation and zero vectors.
SItemEventInfo CDefaultItem::BlankEventInfo()
{
	SItemEventInfo info{};
	info.orientation = base::SQuaternion();
	for (base::SVector3D& v : info.vector)
		v = base::SVector3D::ZERO;
	return info;
}

// info.value carries the requesting user id; 0 asks to release the item, as OnRemove does.
void CDefaultItem::FireUseRequest(int32_t user)
{
	SItemEventInfo info = BlankEventInfo();
	info.value = user;
	SendMessage(IItemEvent::eOnUseRequest, &info);
}

void CDefaultItem::FireUse(int32_t user)
{
	base::BrellAssert(!IsAuthority(), "DefaultItem::FireUse() Client is not allowed to call this function directly!");
	SItemEventInfo info = BlankEventInfo();
	info.value = user;
	SendMessage(IItemEvent::eOnUse, &info);
}

namespace {
// The start or end event of an action with its two vectors, or without a
// record when there is no action info; other states send nothing.
void SendAction(CDefaultItem& item, IItemInterface::EFireActionState state, const SItemActionInfo* action,
                IItemEvent::EItemEvent start, IItemEvent::EItemEvent end)
{
	// Only the start and end states map to events; any other state sends nothing.
	if (state != IItemInterface::eActionStart && state != IItemInterface::eActionEnd)
		return;
	const IItemEvent::EItemEvent event = state == IItemInterface::eActionStart ? start : end;
	if (!action) {
		item.SendMessage(event, nullptr);
		return;
	}
	// The action vectors go in slots 1 and 2; slot 0 stays zero.
	SItemEventInfo info = CDefaultItem::BlankEventInfo();
	info.vector[1] = action->vector1;
	info.vector[2] = action->vector2;
	item.SendMessage(event, &info);
}
}  // namespace

void CDefaultItem::FireAction(EFireActionState state, const SItemActionInfo* action)
{
	SendAction(*this, state, action, IItemEvent::eOnActionStart, IItemEvent::eOnActionEnd);
}

void CDefaultItem::FireActionAlt(EFireActionState state, const SItemActionInfo* action)
{
	SendAction(*this, state, action, IItemEvent::eOnActionAltStart, IItemEvent::eOnActionAltEnd);
}

void CDefaultItem::FireSetUserVector(int n, const base::SVector3D& v)
{
	SItemEventInfo info = BlankEventInfo();
	// n is not range-checked here and is truncated to 8 bits.
	info.index = static_cast<uint8_t>(n);
	info.vector[0] = v;
	SendMessage(IItemEvent::eOnSetUserVector, &info);
}

void CDefaultItem::FireSetUserValue(int n, int32_t value)
{
	// Slots outside 0..2 are dropped before anything is sent.
	if (n < 0 || n > 2)
		return;
	SItemEventInfo info = BlankEventInfo();
	info.index = static_cast<uint8_t>(n);
	info.value = value;
	SendMessage(IItemEvent::eOnSetUserValue, &info);
}

void CDefaultItem::FireSetUserValues(int n, unsigned char* const bytes)
{
	// Inverse of GetUserValues: bytes {0x44,0x33,0x22,0x11} give 0x11223344. bytes must hold four
	// entries.
	const uint32_t v = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
	                   (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
	FireSetUserValue(n, static_cast<int32_t>(v));
}

void CDefaultItem::FireSetUserVectorN(const base::SVector3D* v0, const base::SVector3D* v1,
                                      const base::SVector3D* v2, const base::SVector3D* v3)
{
	SItemEventInfo info = BlankEventInfo();
	// info.index becomes a bitmask of the supplied vectors: passing v0 and v2 gives 0b0101 = 5,
	// and slots 1 and 3 stay zero.
	const base::SVector3D* given[4] = {v0, v1, v2, v3};
	for (int k = 0; k < 4; ++k)
		if (given[k]) {
			info.vector[k] = *given[k];
			info.index = static_cast<uint8_t>(info.index | (1u << k));
		}
	SendMessage(IItemEvent::eOnSetUserVectorN, &info);
}

void CDefaultItem::OnRemove()
{
	// Hides the scene object first. The authority then releases any current user with a use
	// request for 0, and a live owner is told it no longer owns the item.
	Hide();
	if (IsAuthority() && Record() && Record()->UserID) {
		logging.Log(base::LOG_INFO, "CDefaultItem::OnRemove() sending this->FireUseRequest(gdb::invalidPropertyID)");
		FireUseRequest(0);
	}
	if (CDefaultItemOwner* owner = ItemOwnerOf(GetOwnerID()))
		owner->OnResignOwner(m_ItemId);
}

// --- Use ---

void CDefaultItem::OnUseRequest(int32_t user)
{
	// A requester whose property doesn't exist is refused; user 0 is a release request.
	if (user && !Database()->PropertyExists(user)) {
		base::BrellAssert(1, "CDefaultItem::OnUseRequest(%X) property does not exist", static_cast<unsigned>(user));
		return;
	}
	if (!Record())
		return;
	// A user whose property is gone (a player who left while using the
	// item) holds it no longer: the item takes a new user.
	const int32_t stored = GetUserID();
	const int32_t current = stored && Database()->PropertyExists(stored) ? stored : 0;
	const char* requester = user ? Database()->GetPropertyName(user) : "NONE";
	const char* holder = current ? Database()->GetPropertyName(current) : "nobody";
	requester = requester ? requester : "";
	holder = holder ? holder : "";
	const char* name = GetItemName() ? GetItemName() : "";
	const char* object = GetObjectName() ? GetObjectName() : "";
	logging.Log(base::LOG_INFO, "CDefaultItem::OnUseRequest(potentialuser(%s)): '%s' is using Item ('%s'/'%s')",
	            requester, holder, name, object);
	// A request for the current state does nothing; this includes a release request while nobody
	// holds the item.
	if (user == current) {
		logging.Log(base::LOG_WARN,
		            "CDefaultItem::OnUseRequest(...) Something went wrong userID(%d/%X) == pItem->UserID(%d/%X) not "
		            "doing anything",
		            static_cast<int>(user), static_cast<unsigned>(user), static_cast<int>(current),
		            static_cast<unsigned>(current));
		return;
	}
	// The server clears the requester's stale interest-area interactions with this item before
	// deciding.
	if (base::blGlobal.bIsServer && user)
		CItemNetworkService::DeleteInvalidAOIInteractionPropertys(user, m_ItemId);
	// The item goes to the requester when it is free, and a release (user 0) always passes. For
	// example, while 0x10 holds it, a request from 0x20 is refused, but a request for 0 fires
	// FireUse(0).
	if (!current || user == 0) {
		FireUse(user);
		return;
	}
	logging.Log(base::LOG_WARN,
	            "CDefaultItem::OnUseRequest(potentialuser(%s)): '%s' is allready using Item ('%s'/'%s') UseRequest "
	            "failed",
	            requester, holder, name, object);
}

// Order matters to listeners: the previous user stops, then the new user starts, then the owner
// hears of the change.
void CDefaultItem::OnUse(int32_t user, int32_t previousUser)
{
	if (!Record())
		return;
	// The ids come from a replicated record: each is looked up as a live
	// object before it is told anything.
	if (IItemUser* previous = ItemUserOf(previousUser))
		previous->OnStopUsing(m_ItemId);
	if (IItemUser* next = ItemUserOf(user))
		next->OnStartUsing(m_ItemId);
	if (CDefaultItemOwner* owner = ItemOwnerOf(GetOwnerID()))
		owner->OnUse(this, user, previousUser);
}

// Walks the ownership chain upward from the proposed owner. It answers true when the walk reaches
// this item or exceeds kMaxOwnerDepth steps. For example, when A owns B and A is offered B as
// owner, the walk goes B → A and finds A. A non-item owner ends the walk with false.
bool CDefaultItem::OwnerChainHolds(int32_t owner) const
{
	int32_t id = owner;
	for (int depth = 0; depth < kMaxOwnerDepth; ++depth) {
		if (id == m_ItemId)
			return true;
		IItemInterface* next = ItemObjectOf(id);
		id = next ? next->GetOwnerID() : 0;
		if (!id)
			return false;
	}
	return true;  // deeper than any chain we make: taken for a cycle
}

void CDefaultItem::SetOwner(int32_t owner, int attachment, const base::SVector3D* position,
                            const base::SQuaternion* orientation)
{
	// Authority only. After its checks it fills stored and q, then writes the record under a
	// message lock with Event set to eOnOwnerChanged and EventTrigger raised, so OnOwnerChanged
	// applies the change on every peer; the local pose is set here as well.
	const char* name = GetItemName() ? GetItemName() : "";
	if (!IsAuthority()) {
		base::BrellAssert(1, "CDefaultItem::SetOwner(): (ST) item %x '%s', only authority may set owner",
		                  static_cast<unsigned>(m_ItemId), name);
		return;
	}
	// The same owner, or an unbound item, leaves everything as it is.
	if (owner == GetOwnerID() || !Record())
		return;
	double stored[3];
	base::SQuaternion q;
	if (owner) {
		if (!Database()->PropertyExists(owner)) {
			logging.Log(base::LOG_WARN, "CDefaultItem::SetOwner(): owner %X of item %X does not exist, refused",
			            static_cast<unsigned>(owner), static_cast<unsigned>(m_ItemId));
			return;
		}
		if (OwnerChainHolds(owner)) {
			logging.Log(base::LOG_WARN,
			            "CDefaultItem::SetOwner(): item %X '%s' would own itself through owner %X, refused",
			            static_cast<unsigned>(m_ItemId), name, static_cast<unsigned>(owner));
			return;
		}
		// An explicit position is used verbatim and skips the carry checks. Otherwise an
		// item-owner carrier must pass both weight checks, and ToAttachment turns the current
		// scene position into an offset at the attachment. A non-item owner with no position gets
		// a zero offset.
		base::SVector3D offset = base::SVector3D::ZERO;
		if (position) {
			offset = *position;
		} else if (CDefaultItemOwner* carrier = ItemOwnerOf(owner)) {
			// For example, a carrier limit of 2 against a weight category of 3 refuses the pickup.
			if (carrier->GetMaxAllowedWeight() < GetWeightCategory()) {
				logging.Log(base::LOG_INFO,
				            "CDefaultItem::SetOwner(): not allowed because weight (%d) of item (%X) exceeds maximum "
				            "weight that owner (%X) can carry (%d)",
				            static_cast<int>(GetWeightCategory()), static_cast<unsigned>(m_ItemId),
				            static_cast<unsigned>(owner), static_cast<int>(carrier->GetMaxAllowedWeight()));
				return;
			}
			// For example, a heaviest carried item of 4 against this item's constraint of 3
			// refuses it.
			if (carrier->GetHeaviestItem() > GetWeightConstraint()) {
				logging.Log(base::LOG_INFO,
				            "CDefaultItem::SetOwner(): not allowed because constraints (%d) of item (%X) is blocked by "
				            "user's item (%X) with weight (%d)",
				            static_cast<int>(GetWeightConstraint()), static_cast<unsigned>(m_ItemId),
				            static_cast<unsigned>(owner), static_cast<int>(carrier->GetHeaviestItem()));
				return;
			}
			base::SVector3D scene;
			GetPosition(scene, ePositionScene);
			base::SQuaternion unused;
			carrier->ToAttachment(attachment, scene, base::SQuaternion(), offset, unused);
		}
		stored[0] = offset.x;
		stored[1] = offset.y;
		stored[2] = offset.z;
		q = orientation ? *orientation : base::SQuaternion();
		if (base::blGlobal.bIsServer)
			CItemNetworkService::DeleteInvalidAOIInteractionPropertys(owner, m_ItemId);
	} else {
		// Dropping keeps the item where it is: its current world pose becomes the absolute pose.
		base::SDVector3D p{0.0, 0.0, 0.0};
		GetWorldPosition(p);
		GetOrientation(q);
		stored[0] = p.x;
		stored[1] = p.y;
		stored[2] = p.z;
	}
	// If the lock fails, neither the record nor the local pose changes.
	gdb::T_ITEM* item = Lock(eLockMessages);
	if (!item)
		return;
	m_Position[0] = stored[0];
	m_Position[1] = stored[1];
	m_Position[2] = stored[2];
	m_Orientation = q;
	m_PositionType = owner ? ePositionRelative : ePositionAbsolute;
	game::WriteNetPosition(item->NetPosition, stored[0], stored[1], stored[2], owner == 0);
	game::WriteNetOrientation(item->NetOrientation, q);
	// The previous owner is kept only while its property still exists.
	item->PreviousOwner = item->Owner && Database()->PropertyExists(item->Owner) ? item->Owner : 0;
	// Wraps from 255 to 0 through the uint8_t cast.
	item->EventTrigger = static_cast<uint8_t>(item->EventTrigger + 1);
	item->attachedObjectID = attachment;
	item->Owner = owner;
	item->Event = IItemEvent::eOnOwnerChanged;
	Unlock();
}

void CDefaultItem::OnOwnerChanged()
{
	// Owned: physics off, deletion disarmed, relative offset decoded and the scene object moved.
	// Free: the world position is decoded and turned into scene coordinates, because
	// SetPositionAndOrientation adds the scene offset back. With world (1000,0,50) and offset
	// (1000,0,0), scene is (0,0,50) and m_Position returns to (1000,0,50).
	const gdb::T_ITEM* item = Record();
	if (!item)
		return;
	const int32_t owner = item->Owner;
	const int32_t previous = item->PreviousOwner;
	if (owner) {
		EnablePhysics(false);
		m_bDeletionArmed = false;
		m_PositionType = ePositionRelative;
		game::ReadNetPosition(item->NetPosition, false, m_Position);
		m_Orientation = game::ReadNetOrientation(item->NetOrientation);
		UpdateSGPObject();
	} else {
		double world[3];
		game::ReadNetPosition(item->NetPosition, true, world);
		const base::SVector3D offset = game::SceneOffset();
		const base::SVector3D scene(static_cast<float>(world[0] - offset.x), static_cast<float>(world[1] - offset.y),
		                            static_cast<float>(world[2] - offset.z));
		SetPositionAndOrientation(scene, game::ReadNetOrientation(item->NetOrientation), ePositionAbsolute,
		                          ePositionScene);
	}
	// Both ids come from a replicated record: only live objects are told.
	if (previous && previous != owner)
		if (CDefaultItemOwner* old = ItemOwnerOf(previous))
			old->OnResignOwner(m_ItemId);
	if (CDefaultItemOwner* carrier = ItemOwnerOf(owner))
		carrier->OnBecomeOwner(m_ItemId);
}

// --- Pose ---

namespace {
// The owner's item-owner interface, when the item is carried relative to it.
CDefaultItemOwner* OwnerInterface(const CDefaultItem& item) { return ItemOwnerOf(item.GetOwnerID()); }

// Owner chains are refused when they would close, but a record from a peer
// may still name one: poses deeper than this are not followed.
int g_PoseDepth = 0;
// Each pose lookup that follows an owner holds one of these, so nested lookups along a chain raise
// g_PoseDepth. Past kMaxOwnerDepth the owner is not followed and the lookup fails as if the owner
// were missing.
struct SPoseDepth
{
	SPoseDepth() { ++g_PoseDepth; }
	~SPoseDepth() { --g_PoseDepth; }
	bool TooDeep() const { return g_PoseDepth > kMaxOwnerDepth; }
};
}  // namespace

bool CDefaultItem::GetPosition(base::SVector3D& out, IMovingObject::EPositionMode mode) const
{
	// A relative pose is the attachment point plus the offset turned by the attachment
	// orientation, in scene coordinates; world mode adds the scene offset. For example, attachment
	// (1,0,0) with identity orientation and offset (0,0.5,0) gives (1,0.5,0).
	if (!Record())
		return false;
	if (GetOwnerID() && m_PositionType == ePositionRelative) {
		const SPoseDepth depth;
		CDefaultItemOwner* owner = depth.TooDeep() ? nullptr : OwnerInterface(*this);
		if (!owner) {
			logging.Log(base::LOG_WARN,
			            "CDefaultItem::GetPosition (%f,%f,%f): item %x \"%s\" relative to non-existent owner %x",
			            m_Position[0], m_Position[1], m_Position[2], static_cast<unsigned>(m_ItemId),
			            GetItemName() ? GetItemName() : "", static_cast<unsigned>(GetOwnerID()));
			// A missing or too-deep owner yields the zero vector and false.
			out = base::SVector3D::ZERO;
			return false;
		}
		const int attachment = Record()->attachedObjectID;
		base::SVector3D at;
		base::SQuaternion q;
		owner->GetAttachPosition(at, attachment);
		owner->GetAttachOrientation(q, attachment);
		base::SVector3D offset(static_cast<float>(m_Position[0]), static_cast<float>(m_Position[1]),
		                       static_cast<float>(m_Position[2]));
		q.Rotate(offset);
		out = base::SVector3D(at.x + offset.x, at.y + offset.y, at.z + offset.z);
		if (mode == ePositionWorld)
			out += game::SceneOffset();
		return true;
	}
	// An absolute m_Position is kept in world coordinates, so scene mode subtracts the offset:
	// (1000,0,50) with offset (1000,0,0) gives (0,0,50).
	if (mode == ePositionWorld) {
		out = base::SVector3D(static_cast<float>(m_Position[0]), static_cast<float>(m_Position[1]),
		                      static_cast<float>(m_Position[2]));
	} else {
		const base::SVector3D offset = game::SceneOffset();
		out = base::SVector3D(static_cast<float>(m_Position[0] - offset.x), static_cast<float>(m_Position[1] - offset.y),
		                      static_cast<float>(m_Position[2] - offset.z));
	}
	return true;
}

bool CDefaultItem::GetOrientation(base::SQuaternion& out) const
{
	if (!Record())
		return true;
	if (GetOwnerID() && m_PositionType == ePositionRelative) {
		const SPoseDepth depth;
		CDefaultItemOwner* owner = depth.TooDeep() ? nullptr : OwnerInterface(*this);
		if (!owner) {
			logging.Log(base::LOG_WARN, "CDefaultItem::GetOrientation: item %x has no owner %x",
			            static_cast<unsigned>(m_ItemId), static_cast<unsigned>(GetOwnerID()));
			out = base::SQuaternion();
			return false;
		}
		base::SQuaternion q;
		owner->GetAttachOrientation(q, Record()->attachedObjectID);
		// A relative orientation is the attachment orientation composed with the item's own, in
		// that order.
		out = q * m_Orientation;
		return true;
	}
	out = m_Orientation;
	return true;
}

// Built in double from the scene position plus the scene offset. When GetPosition fails, the scene
// position is zero, so out is just the offset and false is returned.
bool CDefaultItem::GetWorldPosition(base::SDVector3D& out) const
{
	if (!Record())
		return false;
	base::SVector3D scene;
	const bool ok = GetPosition(scene, ePositionScene);
	const base::SVector3D offset = game::SceneOffset();
	out.x = static_cast<double>(scene.x) + offset.x;
	out.y = static_cast<double>(scene.y) + offset.y;
	out.z = static_cast<double>(scene.z) + offset.z;
	return ok;
}

void CDefaultItem::SetPositionAndOrientation(const base::SVector3D& p, const base::SQuaternion& q,
                                             EItemPositionType type, IMovingObject::EPositionMode mode)
{
	// Relative with a live owner: p is stored verbatim as the offset and mode is ignored. Relative
	// without one: the pose is zeroed and the scene object is left alone. Absolute: a scene-mode p
	// gets the scene offset added, so m_Position always holds world coordinates.
	m_PositionType = type;
	if (type == ePositionRelative && OwnerInterface(*this)) {
		m_Position[0] = p.x;
		m_Position[1] = p.y;
		m_Position[2] = p.z;
		m_Orientation = q;
		UpdateSGPObject();
		return;
	}
	if (type == ePositionRelative) {
		logging.Log(base::LOG_WARN, "CDefaultItem::SetPosition: item %x (%s) relative to non-existent owner %x",
		            static_cast<unsigned>(m_ItemId), GetItemName() ? GetItemName() : "",
		            static_cast<unsigned>(GetOwnerID()));
		m_Position[0] = m_Position[1] = m_Position[2] = 0.0;
		m_Orientation = base::SQuaternion();
		return;
	}
	m_Orientation = q;
	const base::SVector3D offset = mode == ePositionScene ? game::SceneOffset() : base::SVector3D::ZERO;
	m_Position[0] = static_cast<double>(p.x) + offset.x;
	m_Position[1] = static_cast<double>(p.y) + offset.y;
	m_Position[2] = static_cast<double>(p.z) + offset.z;
	UpdateSGPObject();
}

void CDefaultItem::SetPosition(const base::SVector3D& p, EItemPositionType type, IMovingObject::EPositionMode mode)
{
	// Same rules as SetPositionAndOrientation, but the orientation is left unchanged.
	m_PositionType = type;
	if (type == ePositionRelative && OwnerInterface(*this)) {
		m_Position[0] = p.x;
		m_Position[1] = p.y;
		m_Position[2] = p.z;
		UpdateSGPObject();
		return;
	}
	if (type == ePositionRelative) {
		base::BrellAssert(1, "CDefaultItem::SetPosition: item %x relative to non-existent owner %x",
		                  static_cast<unsigned>(m_ItemId), static_cast<unsigned>(GetOwnerID()));
		m_Position[0] = m_Position[1] = m_Position[2] = 0.0;
		return;
	}
	const base::SVector3D offset = mode == ePositionScene ? game::SceneOffset() : base::SVector3D::ZERO;
	m_Position[0] = static_cast<double>(p.x) + offset.x;
	m_Position[1] = static_cast<double>(p.y) + offset.y;
	m_Position[2] = static_cast<double>(p.z) + offset.z;
	UpdateSGPObject();
}

void CDefaultItem::SetOrientation(const base::SQuaternion& q, EItemPositionType type)
{
	base::BrellAssert(type != m_PositionType, "CDefaultItem::SetOrientation: item %x has postype %d but wants %d",
	                  static_cast<unsigned>(m_ItemId), static_cast<int>(m_PositionType), static_cast<int>(type));
	// A relative orientation needs a live owner; without one it is reset to identity and the scene
	// object is not updated.
	if (type == ePositionRelative && OwnerInterface(*this)) {
		m_Orientation = q;
		UpdateSGPObject();
		return;
	}
	if (type == ePositionRelative) {
		base::BrellAssert(1, "CDefaultItem::SetOrientation: item %x relative to non-existent owner %x",
		                  static_cast<unsigned>(m_ItemId), static_cast<unsigned>(GetOwnerID()));
		m_Orientation = base::SQuaternion();
		return;
	}
	base::BrellAssert(GetOwnerID() != 0, "CDefaultItem::SetOrientation: item %x absolute but has owner %x",
	                  static_cast<unsigned>(m_ItemId), static_cast<unsigned>(GetOwnerID()));
	m_Orientation = q;
	UpdateSGPObject();
}

void CDefaultItem::Transform(const base::_SMatrix&)
{
	// Only asserts; the pose does not change.
	base::BrellAssert(1, "CDefaultItem::Transform: item %x relative to non-existent owner %x",
	                  static_cast<unsigned>(m_ItemId), static_cast<unsigned>(GetOwnerID()));
}

void CDefaultItem::Move(const base::SVector3D& d)
{
	// The delta is added in whatever frame m_Position holds: an owner-relative offset or absolute
	// world coordinates.
	if (!Record())
		return;
	m_Position[0] += d.x;
	m_Position[1] += d.y;
	m_Position[2] += d.z;
	UpdateSGPObject();
}

void CDefaultItem::SetNetworkPosition(const base::SVector3D& p, const base::SQuaternion& q)
{
	// p is taken as a scene position and made absolute; physics is then switched off.
	base::BrellAssert(!IsAuthority(), "SetNetworkPosition: only authority may set position of item %x",
	                  static_cast<unsigned>(m_ItemId));
	SetPositionAndOrientation(p, q, ePositionAbsolute, ePositionScene);
	FirePhysicsDisable();
}

// --- Scene object ---

gdb::PropertyId CDefaultItem::LiveSceneObject() const
{
	// Returns the stored scene object id only while that object still exists, otherwise 0.
	const gdb::T_ITEM* item = Record();
	return item && item->SGPID && game::SceneObjectOf(item->SGPID) ? item->SGPID : 0;
}

bool CDefaultItem::IsVisible() const
{
	const gdb::T_SGP3DOBJECT* object = game::SceneObjectOf(LiveSceneObject());
	// Visible means bit 0 of the scene object's flags is clear; no live object counts as not
	// visible.
	return object && (object->flags & 1u) == 0;
}

void CDefaultItem::UpdateSGPObject()
{
	// Pushes the world pose to the scene object. It stops when the owner is gone, the pose can't
	// be resolved or there is no live scene object.
	const gdb::PropertyId sgp = LiveSceneObject();
	const int32_t owner = GetOwnerID();
	if (owner && !Database()->PropertyExists(owner))
		return;
	base::SDVector3D p;
	base::SQuaternion q;
	if (!GetWorldPosition(p) || !GetOrientation(q) || !sgp)
		return;
	game::WriteScenePose(sgp, p, q);
}

void CDefaultItem::DeleteCurrentSGP3DObject()
{
	// Under a database lock, Visible and SGPID are cleared before the property is deleted, so the
	// record no longer names the object; the property is deleted only if the object still exists.
	const gdb::T_ITEM* record = Record();
	if (!record || !record->SGPID)
		return;
	if (gdb::T_ITEM* item = Lock(eLockDatabase)) {
		item->Visible = 0;
		const gdb::PropertyId sgp = item->SGPID;
		item->SGPID = 0;
		if (game::SceneObjectOf(sgp))
			Database()->DeleteProperty(sgp, true);
		Unlock();
	}
}

void CDefaultItem::Show()
{
	// A scene object whose model matches m_ModelName, ignoring case, is simply unhidden. Otherwise
	// it is deleted and a new one is made, unless the model name is empty.
	const gdb::T_ITEM* record = Record();
	if (!record)
		return;
	if (record->SGPID) {
		const char* model = game::SceneModelName(record->SGPID);
		if (m_ModelName.length() && model && strcasecmp(model, m_ModelName.c_str()) == 0) {
			game::ShowSceneObject(record->SGPID, true);
			return;
		}
		DeleteCurrentSGP3DObject();
	}
	if (!m_ModelName.length())
		return;
	const gdb::PropertyId sgp = game::CreateSceneObject(m_ItemId, GetItemName(), m_ModelName.c_str(),
	                                                    s_SceneFolder, s_MeshFolder);
	if (!sgp)
		return;
	// The new id and visibility are stored in the record under a database lock.
	if (gdb::T_ITEM* item = Lock(eLockDatabase)) {
		item->SGPID = sgp;
		item->Visible = 1;
		Unlock();
	}
	base::SDVector3D p{0.0, 0.0, 0.0};
	GetWorldPosition(p);
	// Collision is bit 0 of Flags, set in ReadLocalODBValues from bCollision.
	const bool collision = Record() && (Record()->Flags & 1u);
	game::PlaceSceneObject(sgp, m_ItemId, collision, p, game::ReadNetOrientation(Record()->NetOrientation));
	logging.Log(base::LOG_INFO, "CDefaultItem::Show()(gdb::TPropertyID(%X)) at (%f %f %f)",
	            static_cast<unsigned>(m_ItemId), p.x, p.y, p.z);
}

void CDefaultItem::Hide()
{
	// Hides the object and removes its decals only when it is live and visible; the object itself
	// stays, so a later Show can reuse it.
	const gdb::PropertyId sgp = LiveSceneObject();
	if (sgp && IsVisible()) {
		game::ShowSceneObject(sgp, false);
		game::RemoveSceneDecals(sgp);
	}
}

void CDefaultItem::SetSceneRenderPass(int pass) const
{
	// Only the low 8 bits are kept: 300 becomes 44.
	if (const gdb::T_SGP3DOBJECT* object = game::SceneObjectOf(LiveSceneObject()))
		const_cast<gdb::T_SGP3DOBJECT*>(object)->sceneRenderPass = static_cast<int8_t>(pass & 0xFF);
}

int32_t CDefaultItem::GetSGPid() const
{
	const gdb::T_ITEM* item = Record();
	if (!item)
		return 0;
	// The record's scene object id, or m_Geometry.sgpId when the record has none; 0 when unbound.
	return item->SGPID ? item->SGPID : m_Geometry.sgpId;
}
