// Item events and requests: the authority's writing of an event into an
// item's record, a client's request record, its checks on the server and
// its execution, and the interaction properties of the players.
#include "game/items/ItemMgr.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "game/items/ItemHelpers.h"
#include "game/items/ItemPose.h"
#include "game/items/ItemScene.h"
#include "game/logic/GameStateTypes.h"
#include "net/service/Players.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using gdb::Database;
using items::IsAuthority;

// Member-by-member conversions between the record's vector type and the engine's.
gdb::T_VECTOR3D Vec(const base::SVector3D& v) { return {v.x, v.y, v.z}; }
base::SVector3D Vec(const gdb::T_VECTOR3D& v) { return base::SVector3D(v.x, v.y, v.z); }

// Any n other than 0, 1 or 2 selects uservector_3, so callers keep n in 0 to 3; the mask loops
// below do.
gdb::T_VECTOR3D& RequestVector(T_ITEM_INTERACT* r, int n)
{
	switch (n) {
	case 0: return r->uservector_0;
	case 1: return r->uservector_1;
	case 2: return r->uservector_2;
	default: return r->uservector_3;
	}
}
// Returns a copy, so the cast only lets a const request reuse the switch above for reading.
gdb::T_VECTOR3D RequestVector(const T_ITEM_INTERACT& r, int n)
{
	return RequestVector(const_cast<T_ITEM_INTERACT*>(&r), n);
}

// The record of a property of the type, null when it names none.
template <class T>
const T* ItemRecordOf(gdb::PropertyId id, gdb::EGDB_DATATYPEFCC fcc)
{
	return gdb::RecordOfType<T>(Database(), id, fcc);
}

// Used to refuse drop poses holding NaN or infinity in any member.
bool FiniteRecordVector(const gdb::T_VECTOR3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void CItemMgr::sendEvent(int32_t pid, IItemEvent::EItemEvent event, const SItemEventInfo* info)
{
	base::BrellAssert(pid == 0, "CItemMgr::sendEvent: Send an event to an item with invalid propertyid");
	// Off the authority the event becomes a request in this peer's interact record; on the
	// authority ProcessInteractEvent turns that request back into a call of this method.
	if (!IsAuthority()) {
		sendEventRequest(pid, event, info);
		return;
	}
	IItemInterface* item = GetItemObject(pid);
	if (!item) {
		logging.Log(base::LOG_WARN, "No events for Items wich do not exist!!! pid:%08x event:%d",
		            static_cast<unsigned>(pid), static_cast<int>(event));
		return;
	}
	// A use request goes straight to the item's OnUseRequest with the requested user (0 without
	// info); nothing is written to the record and no trigger is counted.
	if (event == IItemEvent::eOnUseRequest) {
		item->OnUseRequest(info ? info->value : 0);
		return;
	}
	// An enabling physics event (index non-zero) resigns the owner before the record is locked, so
	// whatever SetOwner changes is in place when the Owner test below decides between world and
	// owner-relative coordinates.
	if (event == IItemEvent::eOnPhysicsEnable && info && info->index && item->IsOwnerResignAllowedOnPhysicsEnableEvent())
		item->SetOwner(0, -1, nullptr, nullptr);
	auto* record = m_pMsgSys ? static_cast<gdb::T_ITEM*>(m_pMsgSys->Lock(pid, nullptr, nullptr, 0)) : nullptr;
	if (!record)
		return;
	record->Event = static_cast<uint8_t>(event);
	// The trigger wraps at 256 and changes on every call, so the same event fired twice in a row
	// still changes the record.
	record->EventTrigger = static_cast<uint8_t>(record->EventTrigger + 1);
	if (info) {
		switch (event) {
		case IItemEvent::eOnUse: {
			const gdb::PropertyId old = record->UserID;
			// The old user is kept as previous user only while its property still exists; a
			// deleted or absent user becomes 0.
			record->PreviousUserID = old && Database()->PropertyExists(old) ? old : 0;
			record->UserID = info->value;
			break;
		}
		case IItemEvent::eOnActionStart:
		case IItemEvent::eOnActionAltStart:
		case IItemEvent::eOnActionEnd:
		case IItemEvent::eOnActionAltEnd:
			record->UserVector_1 = Vec(info->vector[1]);
			record->UserVector_2 = Vec(info->vector[2]);
			break;
		case IItemEvent::eOnSetUserVector:
			// Indices 4 and up are skipped here; SetUserVector would write nothing for them but
			// would also assert.
			if (info->index < 4)
				CDefaultItem::SetUserVector(record, info->index, Vec(info->vector[0]));
			break;
		case IItemEvent::eOnSetUserValue:
			CDefaultItem::SetUserValue(record, info->index, info->value);
			break;
		case IItemEvent::eOnPhysicsEnable: {
			record->Physics = info->index ? 1 : 0;
			// A free item's net position is stored in world coordinates by adding the scene
			// offset: offset (1000, 0, 0) and a drop at (5, 1, 2) give (1005, 1, 2) with the world
			// flag set; an owned item's position is written unchanged as an offset from its owner.
			const bool world = record->Owner == 0;
			const base::SVector3D offset = world ? game::SceneOffset() : base::SVector3D::ZERO;
			game::WriteNetPosition(record->NetPosition, static_cast<double>(info->vector[0].x) + offset.x,
			                       static_cast<double>(info->vector[0].y) + offset.y,
			                       static_cast<double>(info->vector[0].z) + offset.z, world);
			game::WriteNetOrientation(record->NetOrientation, info->orientation);
			// Vectors 1 and 2 travel only with an enabling event; a disabling one carries just the
			// pose.
			if (info->index) {
				record->UserVector_1 = Vec(info->vector[1]);
				record->UserVector_2 = Vec(info->vector[2]);
			}
			break;
		}
		case IItemEvent::eOnSetUserVectorN:
			// Bit n of index selects UserVector_n: index 5 (bits 0 and 2) writes vectors 0 and 2
			// and leaves 1 and 3 as they are.
			for (int n = 0; n < 4; ++n)
				if (info->index & (1u << n))
					CDefaultItem::SetUserVector(record, n, Vec(info->vector[n]));
			break;
		default:
			// Every other event with info carries its payload in vector 0 only.
			record->UserVector_0 = Vec(info->vector[0]);
			break;
		}
	} else if (event == IItemEvent::eOnShow) {
		record->Visible = 1;
	} else if (event == IItemEvent::eOnHide) {
		record->Visible = 0;
	}
	// The item may still amend the record here, before the unlock publishes it.
	item->OnPreTransmitServerEvent(event, record);
	// m_pMsgSys is non-null here, since a record was only obtained through it.
	m_pMsgSys->Unlock(pid, 0);
}

void CItemMgr::sendEventRequest(int32_t pid, IItemEvent::EItemEvent event, const SItemEventInfo* info)
{
	base::BrellAssert(pid == 0, "CItemMgr::sendEventRequest: Send an event to a item with invalid propertyid");
	const gdb::PropertyId own = s_OwnInteract;
	// s_OwnInteract is set by InteractEventHandler on initialisation and cleared on deletion;
	// outside that window requests are dropped with a report.
	if (!own || !ItemRecordOf<T_ITEM_INTERACT>(own, fccT_ITEM_INTERACT)) {
		base::BrellAssert(1,
		                  "CItemMgr::sendEventRequest: we don't have an interact property, cannot send event %d (%s) "
		                  "for item %x \"%s\"",
		                  static_cast<int>(event), IItemEvent::Name(event), static_cast<unsigned>(pid), gdb::PropertyNameOf(pid));
		return;
	}
	auto* request = m_pMsgSys ? static_cast<T_ITEM_INTERACT*>(m_pMsgSys->Lock(own, nullptr, nullptr, 0)) : nullptr;
	if (!request)
		return;
	request->event_trigger = static_cast<uint8_t>(request->event_trigger + 1);
	request->event = static_cast<int8_t>(event);
	request->item = pid;
	if (info) {
		switch (event) {
		case IItemEvent::eOnUseRequest:
			request->UserID = info->value;
			break;
		case IItemEvent::eOnUse:
			// Only reported: no payload is written, yet the event and trigger set above still go
			// out.
			base::BrellAssert(1, "You have no authority to fire this event from a client");
			break;
		case IItemEvent::eOnActionStart:
		case IItemEvent::eOnActionAltStart:
		case IItemEvent::eOnActionEnd:
		case IItemEvent::eOnActionAltEnd:
			// 16 marks that vectors 1 and 2 were written; ProcessInteractEvent forwards them only
			// when it sees this value.
			request->UserValueIdx = 16;
			request->uservector_1 = Vec(info->vector[1]);
			request->uservector_2 = Vec(info->vector[2]);
			break;
		case IItemEvent::eOnPhysicsEnable: {
			// The position is sent in world coordinates; the authority subtracts its own scene
			// offset again and ValidatePropertyData compares it with the item's world position.
			const base::SVector3D offset = game::SceneOffset();
			request->UserValueIdx = info->index;
			request->uservector_0 = {info->vector[0].x + offset.x, info->vector[0].y + offset.y,
			                         info->vector[0].z + offset.z};
			request->Orientation = {info->orientation.x, info->orientation.y, info->orientation.z, info->orientation.w};
			if (info->index) {
				request->uservector_1 = Vec(info->vector[1]);
				request->uservector_2 = Vec(info->vector[2]);
			}
			break;
		}
		case IItemEvent::eOnSetUserVectorN:
			// UserValueIdx carries the bit mask of the vectors written, UserValue_0 the value.
			request->UserValueIdx = info->index;
			for (int n = 0; n < 4; ++n)
				if (info->index & (1u << n))
					RequestVector(request, n) = Vec(info->vector[n]);
			request->UserValue_0 = info->value;
			break;
		default:
			request->uservector_0 = Vec(info->vector[0]);
			request->UserValue_0 = info->value;
			request->UserValueIdx = info->index;
			break;
		}
	}
	if (IItemInterface* item = GetItemObject(pid))
		item->OnPreTransmitClientEvent(event, request);
	m_pMsgSys->Unlock(own, 0);
}

void CItemMgr::InteractEventHandler(gdb::EgdbEvent event, void* user, gdb::PropertyId pid, long)
{
	auto* mgr = static_cast<CItemMgr*>(user);
	// A call with any pointer other than the current singleton does nothing.
	if (!mgr || mgr != m_pSingleton)
		return;
	switch (static_cast<int>(event)) {
	case gdb::gdbEventChanged:
		mgr->ProcessInteractEvent(pid);
		break;
	case gdb::gdbEventInitialised:
		// The first initialised interact property becomes this peer's own; later ones are ignored
		// until that one is deleted.
		if (!s_OwnInteract) {
			logging.Log(base::LOG_NET, "our own item interact property is %x", static_cast<unsigned>(pid));
			s_OwnInteract = pid;
		}
		break;
	case gdb::gdbEventDeleting:
		if (pid == s_OwnInteract) {
			logging.Log(base::LOG_NET, "removing own item interact property %x", static_cast<unsigned>(pid));
			s_OwnInteract = 0;
		}
		break;
	default:
		break;
	}
}

void CItemMgr::ProcessInteractEvent(gdb::PropertyId pid)
{
	const T_ITEM_INTERACT* stored = ItemRecordOf<T_ITEM_INTERACT>(pid, fccT_ITEM_INTERACT);
	// Runs only on the authority; kNoItemRequest marks a record that holds no request, as written
	// when the server creates it.
	if (!stored || stored->event == kNoItemRequest || !IsAuthority())
		return;
	// Works on a copy, so anything sendEvent does to the database cannot alter the request while
	// it is dispatched.
	const T_ITEM_INTERACT request = *stored;
	const auto event = static_cast<IItemEvent::EItemEvent>(request.event);
	logging.Log(base::LOG_INFO, "received item-interact request for item %x '%s' event '%s'",
	            static_cast<unsigned>(request.item), gdb::PropertyNameOf(request.item), IItemEvent::Name(request.event));
	// Defaults make every vector the request does not carry zero and the orientation the identity.
	SItemEventInfo info{};
	info.orientation = base::SQuaternion();
	for (base::SVector3D& v : info.vector)
		v = base::SVector3D::ZERO;
	switch (request.event) {
	// These request ids carry no payload and are fired again without info.
	case 0: case 1: case 2: case 3: case 5: case 6: case 11: case 12: case 16: case 17:
		sendEvent(request.item, event, nullptr);
		break;
	case 4:
		// Only the user id travels with this request.
		info.value = request.UserID;
		sendEvent(request.item, event, &info);
		break;
	case 7: case 8: case 9: case 10:
		// Without the marker 16 the vectors are not trusted as sent and the event goes out without
		// info.
		if (request.UserValueIdx == 16) {
			info.vector[1] = Vec(request.uservector_1);
			info.vector[2] = Vec(request.uservector_2);
			sendEvent(request.item, event, &info);
		} else {
			sendEvent(request.item, event, nullptr);
		}
		break;
	case 13:
		info.vector[0] = Vec(request.uservector_0);
		info.index = request.UserValueIdx;
		sendEvent(request.item, event, &info);
		break;
	case 14:
		info.value = request.UserValue_0;
		info.index = request.UserValueIdx;
		sendEvent(request.item, event, &info);
		break;
	case 15: {
		// The client's world position is brought back into this peer's scene coordinates; vectors
		// 1 and 2 follow only for a non-zero index, as sendEventRequest wrote them.
		const base::SVector3D offset = game::SceneOffset();
		info.index = request.UserValueIdx;
		info.vector[0] = base::SVector3D(request.uservector_0.x - offset.x, request.uservector_0.y - offset.y,
		                                 request.uservector_0.z - offset.z);
		info.orientation = base::SQuaternion(request.Orientation.x, request.Orientation.y, request.Orientation.z,
		                                     request.Orientation.w);
		if (info.index) {
			info.vector[1] = Vec(request.uservector_1);
			info.vector[2] = Vec(request.uservector_2);
		}
		sendEvent(request.item, event, &info);
		break;
	}
	case 18:
		info.index = request.UserValueIdx;
		// The mask in UserValueIdx picks the vectors copied; unselected ones stay zero.
		for (int n = 0; n < 4; ++n)
			if (info.index & (1u << n))
				info.vector[n] = Vec(RequestVector(request, n));
		sendEvent(request.item, event, &info);
		break;
	default:
		// Unknown ids are reported and nothing is fired.
		base::BrellAssert(1, "ProcessInteractEvent: received unsupported event %d on item %x",
		                  static_cast<int>(request.event), static_cast<unsigned>(request.item));
		break;
	}
}

// --- The server's checks of a client's request ---

int CItemMgr::CInteractHandler::ComputeLOD(gdb::PropertyId pid, int32_t client) const
{
	INetworkService* net = m_pSingleton ? m_pSingleton->GetNetworkService() : nullptr;
	// Without a manager or network service every client is treated as outside the area of
	// interest.
	return net ? net->GetClientControlLevel(pid, client) : kOutsideAOI;
}

namespace {

enum ERequestRefusal : int
{
	eRequestAccepted = 0,
	eRequestUnknownItem = 2,
	eRequestOutsideAOI = 3,
	eRequestForeignUser = 4,
	eRequestBadDrop = 5,
	eRequestBadEvent = 6,
};

// Whether the user is one the client may name: nothing, its player, its
// main record's unit, or an item carried by either.
bool MayNameUser(gdb::PropertyId user, int32_t client, INetworkService* net, CItemMgr* mgr)
{
	// User 0 names no user, which is what a release request carries.
	if (user == 0)
		return true;
	const gdb::PropertyId player = net->GetPlayerProperty(client);
	if (!player)
		return false;
	const T_PLAYER* record = ItemRecordOf<T_PLAYER>(player, fccT_PLAYER);
	gdb::PropertyId unit = 0;
	if (record) {
		// The unit is found through the player's record, its gamemain record and that record's
		// unit; any missing link leaves it 0.
		const gdb::PropertyId main = record->gamemain;
		if (const T_GAMEMAIN* gm = ItemRecordOf<T_GAMEMAIN>(main, fccT_GAMEMAIN))
			unit = gm->unit;
	}
	if (user == player || (unit && user == unit))
		return true;
	IItemInterface* item = mgr->GetItemObject(user);
	const int32_t root = item ? GetRootItemOwnerID(item) : 0;
	// An item may be named only when its root owner is the player or unit; root != user rules out
	// an item that is its own root.
	return root && root != user && (root == player || root == unit);
}

// A refused request is not executed, yet the server's copy of the record
// takes it silently (no change event): the sender's next request comes as
// the members that changed since this one, and would otherwise be applied
// to a record that never held it (an unchanged event id would stay the
// refused request's, or -1).
void KeepSendersCopy(const SPropertyUpdateInfo& info)
{
	// Only data for an existing interact record on this peer is copied.
	if (!info.pData || !ItemRecordOf<T_ITEM_INTERACT>(info.id, fccT_ITEM_INTERACT))
		return;
	// A silent lock and an unlock without events keep the copy from raising a change and so from
	// being executed by ProcessInteractEvent.
	if (void* data = Database()->Lock(info.id, nullptr, nullptr, gdb::kLockSilent)) {
		memcpy(data, info.pData, sizeof(T_ITEM_INTERACT));
		Database()->UnlockWithoutEvents(info.id);
	}
}

}  // namespace

int CItemMgr::CInteractHandler::ValidatePropertyData(const SPropertyUpdateInfo& info)
{
	CItemMgr* mgr = m_pSingleton;
	INetworkService* net = mgr ? mgr->GetNetworkService() : nullptr;
	// Without data or a network service nothing is checked and the update is accepted.
	if (!info.pData || !net)
		return eRequestAccepted;
	const auto& request = *static_cast<const T_ITEM_INTERACT*>(info.pData);
	if (request.event == kNoItemRequest)
		return eRequestAccepted;
	const int client = static_cast<int>(info.client);
	auto refuse = [&](int reason, const char* why) {
		logging.Log(base::LOG_WARN, "client %d: item request %d for item %x refused: %s", client,
		            static_cast<int>(request.event), static_cast<unsigned>(request.item), why);
		KeepSendersCopy(info);
		return reason;
	};
	// The range check comes first, so no id outside the event table reaches the checks below.
	if (request.event < 0 || request.event >= IItemEvent::kEventCount)
		return refuse(eRequestBadEvent, "no such event");
	IItemInterface* item = mgr->GetItemObject(request.item);
	if (!item)
		return refuse(eRequestUnknownItem, "no such item");
	const int32_t root = GetRootItemOwnerID(item);
	// Either the item or its root owner must be in the sender's area of interest, so a carried
	// item counts through its carrier.
	if (!net->IsPropertyInClientAOI(request.item, info.client) && !net->IsPropertyInClientAOI(root, info.client))
		return refuse(eRequestOutsideAOI, "the item is outside the sender's area of interest");
	if (request.event == IItemEvent::eOnUseRequest && !MayNameUser(request.UserID, info.client, net, mgr))
		return refuse(eRequestForeignUser, "the user is not the sender's");
	// Only the side of the current user may release an item.
	if (request.event == IItemEvent::eOnUseRequest && request.UserID == 0 && item->GetUserID() &&
	    !MayNameUser(item->GetUserID(), info.client, net, mgr))
		return refuse(eRequestForeignUser, "the item's user is not the sender's");
	if (request.event == IItemEvent::eOnPhysicsEnable) {
		const gdb::T_QUATERNION q = request.Orientation;
		base::SDVector3D at{0.0, 0.0, 0.0};
		const gdb::T_VECTOR3D p = request.uservector_0;
		// Vectors 1 and 2 need to be finite only when UserValueIdx says they were sent.
		const bool finite = FiniteRecordVector(p) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
		                    std::isfinite(q.w) && (!request.UserValueIdx || (FiniteRecordVector(request.uservector_1) &&
		                                                                      FiniteRecordVector(request.uservector_2)));
		if (!finite)
			return refuse(eRequestBadDrop, "the drop pose is not finite");
		// Each axis is checked separately, so the allowed region is a box of half-width
		// kItemRequestReach around the item's world position; an item without a world position
		// refuses every drop.
		if (!item->GetWorldPosition(at) || std::fabs(p.x - at.x) > kItemRequestReach ||
		    std::fabs(p.y - at.y) > kItemRequestReach || std::fabs(p.z - at.z) > kItemRequestReach)
			return refuse(eRequestBadDrop, "the drop lies beyond the item's reach");
	}
	return eRequestAccepted;
}

// --- The players' interaction properties (server) ---

void CItemMgr::PlayerEventHandler(gdb::EgdbEvent event, void* user, gdb::PropertyId pid, long)
{
	auto* mgr = static_cast<CItemMgr*>(user);
	if (mgr && mgr == m_pSingleton)
		mgr->HandlePlayerEvent(event, pid);
}

void CItemMgr::HandlePlayerEvent(gdb::EgdbEvent event, gdb::PropertyId pid)
{
	// Only the server keeps interact properties, and only with its network service and message
	// system.
	if (!base::blGlobal.bIsServer || !m_pNetwork || !m_pMsgSys)
		return;
	if (event == gdb::gdbEventDeleting) {
		auto it = m_PlayerInteract.find(pid);
		if (it == m_PlayerInteract.end())
			return;
		// The entry is erased first; the property is deleted only if it still exists as an
		// interact record.
		const gdb::PropertyId interact = it->second;
		m_PlayerInteract.erase(it);
		if (ItemRecordOf<T_ITEM_INTERACT>(interact, fccT_ITEM_INTERACT))
			m_pMsgSys->DeleteProperty(interact, false);
		return;
	}
	if (event != gdb::gdbEventChanged && event != gdb::gdbEventInitialised)
		return;
	const T_PLAYER* player = ItemRecordOf<T_PLAYER>(pid, fccT_PLAYER);
	// One interact property per player: an existing entry or an invalid client id stops here, so
	// repeated change events create nothing more.
	if (!player || m_PlayerInteract.count(pid) || !m_pNetwork->IsValidClientID(player->cid))
		return;
	const int32_t cid = player->cid;
	char name[32];
	// Client 7 gives "ItemInteract 7"; the buffer holds any int's digits.
	snprintf(name, sizeof name, "ItemInteract %d", static_cast<int>(cid));
	const gdb::PropertyId interact = m_pMsgSys->CreateProperty(m_InteractFolder, name, fccT_ITEM_INTERACT, 1);
	if (!interact)
		return;
	m_PlayerInteract[pid] = interact;
	if (auto* request = static_cast<T_ITEM_INTERACT*>(m_pMsgSys->Lock(interact, nullptr, nullptr, 0))) {
		// The empty marker keeps ProcessInteractEvent from taking the new record's first change as
		// a request.
		request->event = kNoItemRequest;
		m_pMsgSys->Unlock(interact, 0);
	}
	// The property is added for this client and put under its control, so that client's requests
	// arrive in it.
	m_pNetwork->AddNetProperty(interact, cid, 0, 0, 0);
	m_pNetwork->ControlProperty(interact, cid);
	if (auto* record = static_cast<T_PLAYER*>(m_pMsgSys->Lock(pid, nullptr, nullptr, 0))) {
		// The player record points at its interact property.
		record->iteminteract = interact;
		m_pMsgSys->Unlock(pid, 0);
	}
}
