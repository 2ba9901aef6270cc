/*
 * Answers three item questions through function pointers that the item system installs with
 * SetRootOwnerOf and SetItemNames, and falls back when a pointer is null. On the server,
 * DeleteInvalidAOIInteractionPropertys resolves the user and the item to their root owners. For
 * every client id the network service lists, it removes whichever of the two roots that client
 * sees alone from its area of interest. The interface reference handed back by the registry lookup
 * is released at the end.
 */
#include "net/service/ItemNetworkService.h"

#include "base/Assert.h"
#include "base/Com.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "net/service/NetworkService.h"

namespace {

// Null until the item system installs a callback; RootOwner then treats each id as its own root.
CItemNetworkService::TRootOwnerOf g_RootOwnerOf = nullptr;
CItemNetworkService::TItemTypeNameOf g_TypeNameOf = nullptr;
CItemNetworkService::TItemEventName g_EventName = nullptr;

}  // namespace

void CItemNetworkService::SetRootOwnerOf(TRootOwnerOf rootOwnerOf) { g_RootOwnerOf = rootOwnerOf; }

gdb::PropertyId CItemNetworkService::RootOwner(gdb::PropertyId id)
{
	const gdb::PropertyId root = g_RootOwnerOf ? g_RootOwnerOf(id) : id;
	// A callback answer of 0 also falls back to the id itself, so a non-zero id never resolves to
	// 0; e.g. id 42 with the callback returning 0 gives 42.
	return root ? root : id;
}

void CItemNetworkService::SetItemNames(TItemTypeNameOf typeNameOf, TItemEventName eventName)
{
	g_TypeNameOf = typeNameOf;
	g_EventName = eventName;
}

const char* CItemNetworkService::ItemTypeName(gdb::PropertyId id) { return g_TypeNameOf ? g_TypeNameOf(id) : nullptr; }

const char* CItemNetworkService::ItemEventName(int event) { return g_EventName ? g_EventName(event) : nullptr; }

void CItemNetworkService::DeleteInvalidAOIInteractionPropertys(gdb::PropertyId user, gdb::PropertyId item)
{
	// Off the server it only reports through BrellAssert; the registry lookup is skipped, so there
	// is nothing to release.
	if (!base::blGlobal.bIsServer) {
		base::BrellAssert(1, "CItemNetworkService::DeleteInvalidAOIInteractionPropertys() This check should only be done on server!");
		return;
	}
	base::IBComInterface* root = nullptr;
	// root receives a reference that the release at the end drops on every path past this point,
	// including when network or db is null.
	auto* network = base::QueryRegistered<INetworkService>(base::IID_NETWORKSERVICE, "CItemNetworkService", &root);
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (network && db) {
		// A user that is gone as a property or as an object ends the check with a log line; the
		// item name falls back to "" when the item is gone too.
		if (!db->PropertyExists(user) || !db->GetObject(user)) {
			const char* name = db->PropertyExists(item) ? db->GetPropertyName(item) : "";
			logging.Log(base::LOG_INFO,
			            "CItemNetworkService::Delete(): potential user %d of Item '%s' doesn't exists anymore, exit",
			            static_cast<int>(user), name ? name : "");
		} else {
			const gdb::PropertyId userRoot = RootOwner(user);
			const gdb::PropertyId itemRoot = RootOwner(item);
			const base::TArray<int32_t>* ids = network->GetIdArray();
			// When both ids resolve to the same root, a client sees both or neither, so the loop
			// never runs; a null id array also skips it.
			for (uint32_t i = 0; userRoot != itemRoot && ids && i < ids->GetSize(); ++i) {
				const int32_t client = (*ids)[i];
				const bool seesUser = network->IsPropertyInClientAOI(userRoot, client);
				const bool seesItem = network->IsPropertyInClientAOI(itemRoot, client);
				// A client that sees both roots or neither is left alone; only one-sided
				// visibility makes the visible root leave that client.
				if (seesUser && !seesItem) {
					logging.Log(base::LOG_INFO, "Removing interacting user %d from client %d", static_cast<int>(userRoot),
					            static_cast<int>(client));
					network->LeaveAOI(userRoot, client);
				} else if (seesItem && !seesUser) {
					logging.Log(base::LOG_INFO, "Removing interacting target %d from client %d",
					            static_cast<int>(itemRoot), static_cast<int>(client));
					network->LeaveAOI(itemRoot, client);
				}
			}
		}
	}
	if (root)
		root->Release();
}
