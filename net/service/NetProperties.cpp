// The server's replication: net properties, areas of interest, control, and
// the acceptance of what clients create, change and delete.
#include "base/AppTimer.h"
#include "base/Assert.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "net/service/FrameworkServer.h"
#include "net/service/Protocol.h"
#include "net/service/ServiceUtil.h"
#include "net/transport/NetLog.h"
#include "net/transport/RejectLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using net::kNetInfo;
using net::kNetWarn;
using net::kNetError;
using net::kServerConfigPath;
// Type code compared in UpdateProperty: only whole-when-changed updates of properties with this
// fcc are added to the client's input statistics.
constexpr gdb::EGDB_DATATYPEFCC kItemInteractFcc = gdb::MakeFCC("itia");

using gdb::Database;
using net::Hex;

}  // namespace

// Linear search by id. The result points into m_NetProperties, so loops that call handlers work on
// a copy of the record instead.
CFrameworkServer::SNetProperty* CFrameworkServer::FindNetProperty(gdb::PropertyId id)
{
	for (SNetProperty& property : m_NetProperties)
		if (property.id == id)
			return &property;
	return nullptr;
}

// Null when there is no database or the id names no existing property. Otherwise it is the handler
// registered for the property's fcc, which may also be null.
INetPropertyHandler* CFrameworkServer::HandlerOf(gdb::PropertyId id) const
{
	gdb::IGameDataBase* db = Database();
	return db && db->PropertyExists(id) ? GetPropertyHandler(static_cast<gdb::EGDB_DATATYPEFCC>(db->GetPropertyFCC(id)))
	                                    : nullptr;
}

// --- Net properties ---

void CFrameworkServer::AddNetProperty(gdb::PropertyId id, int32_t owner, int rate, int flags, int32_t creator)
{
	// Id 0 is reported and nothing is added.
	if (!id) {
		base::BrellAssert(1, "CFrameworkServer::AddNetProperty: cannot add property id %x", Hex(id));
		return;
	}
	// BrellAssert fires when its first argument is true, as in the failure paths here. kNoClientId
	// as owner is reported, but the property is still added. ControlProperty then leaves its
	// control untouched.
	base::BrellAssert(owner == kNoClientId, "AddNetProperty: %x '%s' - don't use NO_CLIENT_ID as owner", Hex(id),
	                  gdb::PropertyNameOf(id));
	ControlProperty(id, owner);
	// A duplicate add updates owner, interval and flags in place and keeps the first creator. The
	// list holds each id at most once, which RemoveNetProperty relies on.
	if (SNetProperty* existing = FindNetProperty(id)) {
		logging.Log(kNetWarn, "AddNetProperty: property %x already has been added", Hex(id));
		existing->owner = owner;
		existing->interval = rate;
		existing->flags = flags;
	} else {
		m_NetProperties.push_back({id, owner, creator, rate, flags});
	}
	logging.Log(kNetInfo, "AddNetProperty: adding %x \"%s\" with update rate %dms flags %d, have %d", Hex(id), gdb::PropertyNameOf(id),
	            rate, flags, static_cast<int>(m_NetProperties.size()));
	// With netflagWaitForUpdate the creation is deferred to the first SendPropertyUpdate or
	// SendUnreliablePropertyUpdate, which clears the flag and sends it then. netflagUpdatesOnly
	// properties are never created here and are also skipped by HandleClientAOI.
	if (!(flags & (netflagWaitForUpdate | netflagUpdatesOnly)))
		SendCreation(id);
}

// Folders are not replicated through this path; any call only reports.
void CFrameworkServer::AddNetFolder(gdb::FolderId, int32_t)
{
	base::BrellAssert(1, "CFrameworkServer::AddNetFolder(): (ST) this should be a nevercall!");
}

// Does nothing for an id that is not a net property or has no handler.
void CFrameworkServer::SendCreation(gdb::PropertyId id)
{
	SNetProperty* property = FindNetProperty(id);
	if (!property)
		return;
	INetPropertyHandler* handler = HandlerOf(id);
	if (!handler) {
		logging.Log(kNetWarn, "cannot send creation for %x '%s' because there is no handler set for this fcc", Hex(id),
		            gdb::PropertyNameOf(id));
		return;
	}
	// A property with owner 0 goes straight into its creator's AOI list at level 0, without a
	// ghost and without asking the handler. Any other client gets it only once it has reached
	// synchPhaseAOI, where ProcessAOI decides level and ghost.
	const SNetProperty copy = *property;
	for (size_t i = m_Clients.size(); i-- > 0;) {
		CServerConnection& record = *m_Clients[i];
		if (copy.owner == 0 && copy.creator == record.GetClientId())
			record.EnterAOIList(id, 0, static_cast<uint32_t>(copy.interval), static_cast<uint32_t>(copy.flags));
		else if (record.GetPhase() >= synchPhaseAOI)
			ProcessAOI(record, copy, handler);
	}
}

// Erases at most one record, since AddNetProperty keeps ids unique.
void CFrameworkServer::RemoveNetProperty(gdb::PropertyId id)
{
	for (size_t i = 0; i < m_NetProperties.size(); ++i)
		if (m_NetProperties[i].id == id) {
			m_NetProperties.erase(m_NetProperties.begin() + static_cast<std::ptrdiff_t>(i));
			logging.Log(kNetInfo, "RemoveNetProperty: removing %x \"%s\" from net properties, %d left", Hex(id),
			            gdb::PropertyNameOf(id), static_cast<int>(m_NetProperties.size()));
			break;
		}
	// The per-client clean-up runs for every client even when the id was not a net property. No
	// OnLeaveAOI handler call is made here.
	for (CServerConnection* record : m_Clients) {
		record->LeaveAOIList(id, true);
		record->RemoveControl(id);
	}
}

// The client argument is ignored. Unknown ids are skipped, so they cause no per-client clean-up.
void CFrameworkServer::DeleteNetProperty(gdb::PropertyId id, int32_t)
{
	if (FindNetProperty(id))
		RemoveNetProperty(id);
}

// --- Control ---

void CFrameworkServer::ControlProperty(gdb::PropertyId id, int32_t client)
{
	gdb::IGameDataBase* db = Database();
	// kNoClientId or no database: neither mode nor control list changes.
	if (client == kNoClientId || !db)
		return;
	// The property is marked networkable before the client id is checked. For an invalid id the
	// mode is set and nothing else happens.
	db->SetPropertyNetworkable(id);
	const bool valid = IsValidClientID(client);
	db->SetPropertyControlMode(id, valid ? gdb::gdbControlLocal : gdb::gdbControlRemote);
	if (!valid)
		return;
	CServerConnection* record = FindClient(client);
	// An unknown but valid client id leaves the control mode already set and only warns.
	if (!record) {
		logging.Log(kNetWarn, "ControlProperty: client %ld not found", static_cast<long>(client));
		return;
	}
	// The control list keeps each id once; the log entry appears only on a new addition.
	if (!record->IsControlling(id)) {
		record->AddControl(id);
		logging.Log(kNetInfo, "ControlProperty: client %ld controls property %x \"%s\", current control list:",
		            static_cast<long>(client), Hex(id), gdb::PropertyNameOf(id));
	}
}

void CFrameworkServer::UncontrolProperty(gdb::PropertyId id, int32_t client)
{
	// The mode becomes gdbControlRemote for any client id, valid or not, before the client's own
	// control list is touched.
	if (gdb::IGameDataBase* db = Database())
		db->SetPropertyControlMode(id, gdb::gdbControlRemote);
	if (!IsValidClientID(client))
		return;
	CServerConnection* record = FindClient(client);
	if (!record) {
		logging.Log(kNetWarn, "UncontrolProperty: client %ld not found", static_cast<long>(client));
		return;
	}
	// Logged only if the client actually held control.
	if (record->RemoveControl(id))
		logging.Log(kNetInfo, "UncontrolProperty: client %ld uncontrols property %x \"%s\"", static_cast<long>(client),
		            Hex(id), gdb::PropertyNameOf(id));
}

bool CFrameworkServer::IsPropertyControlledBy(gdb::PropertyId id, int32_t client)
{
	// An invalid client id asks whether the server itself holds the property.
	if (!IsValidClientID(client))
		return IsLocallyControlled(id);
	CServerConnection* record = FindClient(client);
	if (!record) {
		logging.Log(kNetWarn, "IsPropertyControlledBy: client %ld not found", static_cast<long>(client));
		return false;
	}
	return record->IsControlling(id);
}

bool CFrameworkServer::IsLocallyControlled(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Database();
	// True for every mode up to gdbControlRemote in the enum order. False without a database.
	return db && db->GetPropertyControlMode(id) <= gdb::gdbControlRemote;
}

int CFrameworkServer::GetClientControlLevel(gdb::PropertyId id, int32_t client)
{
	CServerConnection* record = FindClient(client);
	// 0 when the client controls the property. kOutsideAOI otherwise, also for an unknown client.
	return record && record->IsControlling(id) ? 0 : kOutsideAOI;
}

// --- Areas of interest ---

int CFrameworkServer::GetClientPropertyLevel(gdb::PropertyId id, int32_t client)
{
	CServerConnection* record = FindClient(client);
	// The level stored when the property entered the client's AOI list. kOutsideAOI for an unknown
	// client or a property not in the list.
	const CConnectionRecord::SAOIEntry* entry = record ? record->FindAOIEntry(id) : nullptr;
	return entry ? entry->level : kOutsideAOI;
}

bool CFrameworkServer::IsPropertyInClientAOI(gdb::PropertyId id, int32_t client)
{
	CServerConnection* record = FindClient(client);
	return record && record->FindAOIEntry(id);
}

void CFrameworkServer::SetAOICenter(int32_t client, const base::SVector3D& position)
{
	// Unknown clients are ignored. Once the center is known, GetAOILevel stops answering
	// kOutsideAOI for everything.
	if (CServerConnection* record = FindClient(client)) {
		record->m_Center = position;
		record->m_bCenterKnown = true;
	}
}

base::SVector3D CFrameworkServer::GetAOICenter(int32_t client)
{
	CServerConnection* record = FindClient(client);
	// ZERO for an unknown client.
	return record ? record->m_Center : base::SVector3D::ZERO;
}

void CFrameworkServer::SetAOIFactor(float factor, int32_t client)
{
	if (CServerConnection* record = FindClient(client))
		record->m_fAOIFactor = std::isnan(factor) ? 0.0f : std::clamp(factor, 0.0f, 2.0f);
}

int CFrameworkServer::GetAOILevel(const base::SVector3D& position, int32_t client, float radius)
{
	CServerConnection* record = FindClient(client);
	// Without a known center every position is outside.
	if (!record || !record->m_bCenterKnown)
		return kOutsideAOI;
	// Distances are taken on x and z only; y is ignored. Each band is a square, and both distances
	// must be strictly below its half-width.
	const float dx = std::fabs(position.x - record->m_Center.x);
	const float dz = std::fabs(position.z - record->m_Center.z);
	auto inside = [dx, dz](float d) { return dx < d && dz < d; };
	// Bands from the inside out: 4, 3, 2, 1, then 0 for the configured outer band. Example: radius
	// 10, dx 20, dz 5. This fails 10 but passes 25, so the level is 3.
	if (inside(radius))
		return 4;
	if (inside(2.5f * radius))
		return 3;
	if (inside(5.0f * radius))
		return 2;
	if (inside(10.0f * radius))
		return 1;
	// Inside a HandleClientAOI pass the held bounds are used. Otherwise the configuration is read
	// on each call. Example: min 15, max 30, factor 0.5, radius 10. The outer half-width is (15 +
	// 15·0.5)·10 = 225.
	float aoiMin = m_fAOIMin, aoiMax = m_fAOIMax;
	if (!m_bAOIBoundsHeld)
		ReadAOIBounds(aoiMin, aoiMax);
	if (inside((aoiMin + (aoiMax - aoiMin) * record->m_fAOIFactor) * radius))
		return 0;
	return kOutsideAOI;
}

// Later sources win. The defaults are 15 and 30, then the framework config, then the server config
// record in the database.
void CFrameworkServer::ReadAOIBounds(float& aoiMin, float& aoiMax) const
{
	aoiMin = 15.0f, aoiMax = 30.0f;
	if (base::pFrameworkConfig) {
		aoiMin = static_cast<float>(base::pFrameworkConfig->aoi_min);
		aoiMax = static_cast<float>(base::pFrameworkConfig->aoi_max);
	}
	if (gdb::IGameDataBase* db = Database()) {
		const gdb::PropertyId id = db->GetPropertyIDIfExists(kServerConfigPath);
		// The record is used only if it has the server-config fcc and is at least as large as
		// T_SERVERCONFIG, so every field read lies inside its data.
		if (id && db->GetPropertyFCC(id) == gdb::fccT_SERVERCONFIG &&
		    db->GetPropertySize(id) >= static_cast<int>(sizeof(gdb::T_SERVERCONFIG))) {
			const auto* config = static_cast<const gdb::T_SERVERCONFIG*>(db->GetPropertyData(id, nullptr));
			aoiMin = static_cast<float>(config->aoi_min);
			aoiMax = static_cast<float>(config->aoi_max);
		}
	}
}

// Returns -2 for no handler or an unusable result. It returns -1 when the property just left
// (after OnLeaveAOI) and 1 when it just entered with a ghost (after OnEnterAOI). It returns 0 when
// it stays as it was or ghost creation failed. SendPropertyUpdate sends data only on 0.
int CFrameworkServer::ProcessAOI(CServerConnection& record, const SNetProperty& property, INetPropertyHandler* handler)
{
	if (!handler)
		return -2;
	const int32_t client = record.GetClientId();
	const int level = handler->ComputeLOD(property.id, client);
	if (level == kOutsideAOI) {
		// Leaving: only a result of 1 calls OnLeaveAOI. A result of 0 counts as unchanged, and
		// anything else gives -2.
		const int left = record.LeaveAOIList(property.id, false);
		if (left == 1) {
			handler->OnLeaveAOI(property.id, client);
			return -1;
		}
		return left == 0 ? 0 : -2;
	}
	// For kLodPlainUnlock and 7 the AOI list is left unchanged. The result only tells whether the
	// property is already in it.
	if (level == gdb::kLodPlainUnlock || level == 7)
		return record.FindAOIEntry(property.id) ? 0 : -2;
	// Levels are clamped to 0..4, the range GetAOILevel yields inside the AOI. Any result other
	// than 1, such as already listed, counts as unchanged.
	const int entered = record.EnterAOIList(property.id, std::clamp(level, 0, 4), static_cast<uint32_t>(property.interval),
	                                        static_cast<uint32_t>(property.flags));
	if (entered != 1)
		return 0;
	// If the ghost cannot be created, the entry just made is removed again, so the list never
	// holds a property without a ghost from this path.
	if (record.CreateGhost(property.id, property.interval, false)) {
		handler->OnEnterAOI(property.id, client);
		return 1;
	}
	logging.Log(kNetWarn, "ProcessAOI(): ghost creation for %x failed", Hex(property.id));
	record.LeaveAOIList(property.id, true);
	return 0;
}

void CFrameworkServer::HandleClientAOI(CServerConnection& record)
{
	const long client = record.GetClientId();
	if (record.m_bCenterKnown)
		logging.Log(kNetInfo, "HandleClientAOI: handling netproperties (total %d) for client %ld, AOI center (%f,%f,%f) size %f",
		            static_cast<int>(m_NetProperties.size()), client, static_cast<double>(record.m_Center.x),
		            static_cast<double>(record.m_Center.y), static_cast<double>(record.m_Center.z),
		            static_cast<double>(record.m_fAOIFactor));
	else
		logging.Log(kNetInfo, "HandleClientAOI: handling netproperties (total %d) for client %ld, AOI n/a",
		            static_cast<int>(m_NetProperties.size()), client);
	// Deferred and updates-only properties take no part in AOI passes.
	constexpr int skipped = netflagWaitForUpdate | netflagUpdatesOnly;
	// Held for the pass (a pass inside a pass keeps the outer one's).
	const bool outer = !m_bAOIBoundsHeld;
	// Bounds are read once per pass, instead of once per GetAOILevel call made while evaluating
	// each property.
	if (outer) {
		ReadAOIBounds(m_fAOIMin, m_fAOIMax);
		m_bAOIBoundsHeld = true;
	}
	// Two walks, each from the last property to the first. The first handles only
	// netflagAOISynchPriority properties and the second all others, so priority properties enter a
	// client's AOI first.
	for (int walk = 0; walk < 2; ++walk)
		for (size_t i = m_NetProperties.size(); i-- > 0;) {
			// Handler callbacks may shrink the list during the walk, so stale indices are skipped.
			// The record is also copied by value for the same reason.
			if (i >= m_NetProperties.size())
				continue;
			const SNetProperty property = m_NetProperties[i];
			const bool priority = (property.flags & netflagAOISynchPriority) != 0;
			if ((property.flags & skipped) || priority != (walk == 0))
				continue;
			if (INetPropertyHandler* handler = HandlerOf(property.id))
				ProcessAOI(record, property, handler);
		}
	// Only the pass that took the bounds releases them.
	if (outer)
		m_bAOIBoundsHeld = false;
}

// Forces entry at a given level, clamped to 0..4, without asking the handler for a level. Unknown
// clients, and properties without a handler, are ignored silently.
void CFrameworkServer::EnterAOI(gdb::PropertyId id, int32_t client, int level)
{
	CServerConnection* record = FindClient(client);
	if (!record)
		return;
	const SNetProperty* property = FindNetProperty(id);
	if (!property) {
		base::BrellAssert(1, "EnterAOI: property %x is not a net property", Hex(id));
		return;
	}
	INetPropertyHandler* handler = HandlerOf(id);
	if (!handler)
		return;
	const int result = record->EnterAOIList(id, std::clamp(level, 0, 4), static_cast<uint32_t>(property->interval),
	                                        static_cast<uint32_t>(property->flags));
	// Any result other than a fresh entry is logged with its code and ends the call.
	if (result != 1) {
		logging.Log(kNetWarn, "property %x \"%s\" cannot enter AOI of client %ld due to %d", Hex(id), gdb::PropertyNameOf(id),
		            static_cast<long>(client), result);
		return;
	}
	if (record->CreateGhost(id, property->interval, false))
		handler->OnEnterAOI(id, client);
}

// Forced leave. OnLeaveAOI is called only when LeaveAOIList reports an actual removal, that is 1.
void CFrameworkServer::LeaveAOI(gdb::PropertyId id, int32_t client)
{
	CServerConnection* record = FindClient(client);
	if (!record)
		return;
	if (!FindNetProperty(id)) {
		base::BrellAssert(1, "LeaveAOI: property %x is not a net property", Hex(id));
		return;
	}
	INetPropertyHandler* handler = HandlerOf(id);
	if (!handler)
		return;
	if (record->LeaveAOIList(id, false) == 1) {
		logging.Log(kNetInfo, "property %x \"%s\" is manually leaving AOI of client %ld", Hex(id), gdb::PropertyNameOf(id),
		            static_cast<long>(client));
		handler->OnLeaveAOI(id, client);
	}
}

// --- Updates ---

void CFrameworkServer::SendPropertyUpdate(gdb::PropertyId id, int32_t exceptClient, bool full, long sendOption)
{
	SNetProperty* property = FindNetProperty(id);
	if (!property)
		return;
	// The first update of a deferred property is turned into its creation and carries no separate
	// update.
	if (property->flags & netflagWaitForUpdate) {
		property->flags &= ~netflagWaitForUpdate;
		SendCreation(id);
		return;
	}
	INetPropertyHandler* handler = HandlerOf(id);
	if (!handler)
		return;
	const SNetProperty copy = *property;
	// Each client in synchPhaseAOI, except exceptClient, has its AOI re-evaluated by this update.
	// Only clients for which the property stays in place (result 0) get the reliable set-property.
	// Fresh entries get a ghost instead, and departures get nothing.
	for (size_t i = m_Clients.size(); i-- > 0;) {
		CServerConnection& record = *m_Clients[i];
		if (record.GetClientId() == exceptClient || record.GetPhase() < synchPhaseAOI)
			continue;
		if (ProcessAOI(record, copy, handler) == 0)
			record.PutReliableSetProperty(id, full, sendOption != 0);
	}
}

void CFrameworkServer::SendUnreliablePropertyUpdate(gdb::PropertyId id, int32_t exceptClient)
{
	SNetProperty* property = FindNetProperty(id);
	if (!property)
		return;
	if (property->flags & netflagWaitForUpdate) {
		property->flags &= ~netflagWaitForUpdate;
		SendCreation(id);
		return;
	}
	// No AOI evaluation and no handler are needed here. Each eligible client only marks the id for
	// a forced update.
	for (CServerConnection* record : m_Clients)
		if (record->GetClientId() != exceptClient && record->GetPhase() >= synchPhaseAOI)
			record->MarkForcedUpdate(id);
}

// --- What clients create, change and delete ---

void CFrameworkServer::CmdCreateProperty(CCommand* command)
{
	// The parsed command lives on the heap and is freed on every return path.
	auto creation = std::make_unique<SCreatePropertyCommand>();
	// Commands that do not parse are dropped without a log entry.
	if (!ReadCreateProperty(*command, *creation))
		return;
	const int32_t client = command->GetSender();
	// A long copy of the sender id, matching the %ld in the log formats below.
	const long id = client;
	net::CRejectLog& reject = net::RejectLog();
	const uint64_t source = net::CommandSource(client);
	if (!IsValidClientID(client)) {
		base::BrellAssert(1, "CmdCreateProperty: illegal cid %ld", id);
		return;
	}
	CServerConnection* record = FindClient(client);
	gdb::IGameDataBase* db = Database();
	if (!record || !db) {
		reject.Log(source, kNetError, "client %ld: createproperty %x, cannot find client entry", id, creation->id);
		return;
	}
	if (!CheckPeerCreation(*creation, client))
		return;
	const auto remote = static_cast<gdb::PropertyId>(creation->id);
	// The client's folder id is translated through its mapping. 0 means the client was never told
	// about such a folder, for example by SynchFolderID.
	const gdb::FolderId folder = record->GetMapping().GetOwnFolder(creation->folder);
	if (!folder) {
		// A folder the client's mapping does not know would name one of the
		// server's own folders: refused.
		reject.Log(source, kNetWarn, "client %ld: createproperty %x \"%s\", folder id %x is not mapped", id,
		           creation->id, creation->name, creation->folder);
		// The client's id is recorded as refused in its mapping, as ValidateCreateProperty does.
		record->GetMapping().MapProperty(static_cast<gdb::PropertyId>(kRefusedMark), remote);
		return;
	}
	// A mapped folder that no longer exists is refused without a refusal mark.
	if (!db->FolderExists(folder)) {
		reject.Log(source, kNetWarn, "client %ld: createproperty %x \"%s\", cannot find folder %x (mapped from %x)", id,
		           creation->id, creation->name, static_cast<unsigned>(folder), creation->folder);
		return;
	}
	const auto fcc = static_cast<gdb::EGDB_DATATYPEFCC>(creation->fcc);
	if (!ValidateCreateProperty(client, remote, fcc, folder, creation->name))
		return;
	// A failed creation returns without a log entry or refusal mark.
	const gdb::PropertyId local = db->CreateProperty(folder, creation->name, fcc, static_cast<int>(creation->count));
	if (!local)
		return;
	logging.Log(kNetInfo, "client %ld: create property %x (mapped to %x) \"%s\" folder %x \"%s\" cmode %d fcc '%.4s'", id,
	            creation->id, Hex(local), creation->name, static_cast<unsigned>(folder), db->GetFolderName(folder),
	            static_cast<int>(db->GetPropertyControlMode(local)), reinterpret_cast<const char*>(&creation->fcc));
	// Mapping and control are in place before the initial data is applied with
	// kWholeWhenChangedLevel. If that fails, control, the property and the mapping are removed
	// again, so nothing of the creation is left behind.
	record->GetMapping().MapProperty(local, remote);
	ControlProperty(local, client);
	if (!ApplySetProperty(client, remote, kWholeWhenChangedLevel, creation->time, creation->data.bytes,
	                      creation->data.size)) {
		UncontrolProperty(local, client);
		db->DeleteProperty(local, true);
		record->GetMapping().UnmapProperty(local);
		return;
	}
	// ValidateCreateProperty already required a handler for this fcc.
	INetPropertyHandler* handler = GetPropertyHandler(fcc);
	if (!handler) {
		reject.Log(source, kNetWarn, "client %ld: createproperty %x \"%s\" denied, no handler registered", id,
		           creation->id, creation->name);
		return;
	}
	// The client's control ends here. The property becomes a net property with owner 0 and this
	// client as creator, so SendCreation puts it straight into the creator's AOI list and lets
	// ProcessAOI decide for everyone else.
	UncontrolProperty(local, client);
	AddNetProperty(local, 0, handler->GetUpdateRate(local), 0, client);
}

// Refusal (no handler, or a nonzero reason from ValidateCreate) marks the client's id as refused
// in its mapping. An unknown client only gets false.
bool CFrameworkServer::ValidateCreateProperty(int32_t client, gdb::PropertyId remote, gdb::EGDB_DATATYPEFCC fcc,
                                              gdb::FolderId folder, const char* name)
{
	CServerConnection* record = FindClient(client);
	if (!record) {
		logging.Log(kNetError, "ValidateCreateProperty: cannot find client entry %ld", static_cast<long>(client));
		return false;
	}
	net::CRejectLog& reject = net::RejectLog();
	INetPropertyHandler* handler = GetPropertyHandler(fcc);
	int reason = 0;
	if (!handler)
		reject.Log(net::CommandSource(client), kNetWarn, "client %ld: creation of %x \"%s\" denied",
		           static_cast<long>(client), Hex(remote), name);
	else if ((reason = handler->ValidateCreate(client, folder)) != 0)
		reject.Log(net::CommandSource(client), kNetWarn, "client %ld: creation of %x \"%s\" in folder %x denied, reason %d",
		           static_cast<long>(client), Hex(remote), name, static_cast<unsigned>(folder), reason);
	if (handler && reason == 0)
		return true;
	record->GetMapping().MapProperty(static_cast<gdb::PropertyId>(kRefusedMark), remote);
	return false;
}

// Checks run in order: known client, client controls the id, handler exists, and ValidateDelete
// returns 0. The first failure ends the call with false and a reject-log entry.
bool CFrameworkServer::ValidateDeleteProperty(int32_t client, gdb::PropertyId id)
{
	CServerConnection* record = FindClient(client);
	net::CRejectLog& reject = net::RejectLog();
	const uint64_t source = net::CommandSource(client);
	if (!record) {
		logging.Log(kNetError, "ValidateDeleteProperty: cannot find client entry %ld", static_cast<long>(client));
		return false;
	}
	if (!record->IsControlling(id)) {
		reject.Log(source, kNetWarn, "client %ld: tries to delete property %x which is not under its control",
		           static_cast<long>(client), Hex(id));
		return false;
	}
	INetPropertyHandler* handler = HandlerOf(id);
	if (!handler) {
		reject.Log(source, kNetWarn, "client %ld: deletion of %x \"%s\" denied", static_cast<long>(client), Hex(id),
		           gdb::PropertyNameOf(id));
		return false;
	}
	if (const int reason = handler->ValidateDelete(client, id)) {
		reject.Log(source, kNetWarn, "client %ld: deletion of %x \"%s\" denied, reason %d", static_cast<long>(client),
		           Hex(id), gdb::PropertyNameOf(id), reason);
		return false;
	}
	return true;
}

// Applies a client's delta to a copy of the property's data. Only the validated result is written
// back to the database, so a refused update leaves the property unchanged.
bool CFrameworkServer::UpdateProperty(gdb::PropertyId id, int lod, uint32_t time, const void* data, int size,
                                      int32_t client)
{
	CServerConnection* record = FindClient(client);
	net::CRejectLog& reject = net::RejectLog();
	const uint64_t source = net::CommandSource(client);
	gdb::IGameDataBase* db = Database();
	if (!record || !db) {
		logging.Log(kNetError, "UpdateProperty: cannot find client entry %ld", static_cast<long>(client));
		return false;
	}
	if (!record->IsControlling(id)) {
		reject.Log(source, kNetWarn, "client %ld: tries to set property %x which is not under its control",
		           static_cast<long>(client), Hex(id));
		return false;
	}
	INetPropertyHandler* handler = HandlerOf(id);
	if (!handler) {
		reject.Log(source, kNetWarn, "client %ld: setproperty %x \"%s\" denied, no handler registered",
		           static_cast<long>(client), Hex(id), gdb::PropertyNameOf(id));
		return false;
	}
	// Twice the rate a second; past it the data is dropped.
	const uint32_t second = CAppTimer::GetAppTime() / 1000;
	// Budget per wall-clock second is twice the client's rate, with a rate of at least 1. When a
	// new second starts, m_iFloodSeconds grows by one if the previous active second was over
	// budget and directly precedes this one. It restarts at 1 if that second was over budget but
	// further back, and drops to 0 otherwise. Example: rate 1000 gives a limit of 2000, so 2500
	// bytes in second 10 means a count of 1 at second 11.
	if (second != record->m_uUpdateSecond) {
		const uint64_t limit = 2ull * static_cast<uint64_t>(std::max(record->GetRate(), 1));
		record->m_iFloodSeconds = record->m_uUpdateBytes > limit && second == record->m_uUpdateSecond + 1
		                              ? record->m_iFloodSeconds + 1
		                              : (record->m_uUpdateBytes > limit ? 1 : 0);
		record->m_uUpdateSecond = second;
		record->m_uUpdateBytes = 0;
		record->m_bFloodLogged = false;
	}
	// Bytes are counted before the check, so dropped updates still count. A negative size counts
	// as 0.
	record->m_uUpdateBytes += static_cast<uint64_t>(std::max(size, 0));
	if (record->m_uUpdateBytes > 2ull * static_cast<uint64_t>(std::max(record->GetRate(), 1))) {
		if (!record->m_bFloodLogged)
			logging.Log(kNetWarn, "client %ld: sends more than twice its rate %d, dropping updates",
			            static_cast<long>(client), record->GetRate());
		record->m_bFloodLogged = true;
		// The current over-budget second counts as one more. A kick is scheduled once the run of
		// over-budget seconds, including this one, reaches kFloodSecondsToKick.
		if (record->m_iFloodSeconds + 1 >= kFloodSecondsToKick)
			ScheduleKick(client, drBadConnection);
		return false;
	}
	const int propertySize = db->GetPropertySize(id);
	// Properties of size 0 or less cannot be updated.
	if (propertySize <= 0)
		return false;
	// The scratch buffer only grows and is reused across calls.
	if (m_UpdateBuffer.size() < static_cast<size_t>(propertySize))
		m_UpdateBuffer.resize(static_cast<size_t>(propertySize));
	// The delta is applied to the current value held in the scratch buffer, not to the database.
	memcpy(m_UpdateBuffer.data(), db->GetPropertyData(id, nullptr), static_cast<size_t>(propertySize));
	if (!record->ApplyDelta(id, static_cast<const uint8_t*>(data), size, m_UpdateBuffer.data(), propertySize))
		return false;
	const SPropertyUpdateInfo info{id, m_UpdateBuffer.data(), client};
	// The handler judges the complete would-be value before anything is written.
	if (const int reason = handler->ValidatePropertyData(info)) {
		reject.Log(source, kNetWarn, "client %ld: setproperty %x \"%s\" denied, reason %d", static_cast<long>(client),
		           Hex(id), gdb::PropertyNameOf(id), reason);
		return false;
	}
	void* target = db->Lock(id, nullptr, nullptr, 0);
	if (!target) {
		logging.Log(kNetWarn, "UpdateProperty %x: cannot lock property", Hex(id));
		return false;
	}
	memcpy(target, m_UpdateBuffer.data(), static_cast<size_t>(propertySize));
	// Unlock stores the client's time and lod together with the new data.
	db->Unlock(id, time, lod);
	if (lod == kWholeWhenChangedLevel && db->GetPropertyFCC(id) == kItemInteractFcc)
		record->AddInputStatistics(size);
	// Traffic is accounted with the size of the received delta, not the property size.
	AccountNetgraphTraffic(id, size, record->GetCurrentInfo());
	return true;
}

// --- Script operations ---

void CFrameworkServer::ReplicateProperty(gdb::PropertyId id, int32_t client)
{
	// Creates a ghost for one client directly, with interval 0, without checking for a net
	// property or touching the AOI list.
	if (CServerConnection* record = FindClient(client))
		record->CreateGhost(id, 0, true);
	else
		logging.Log(kNetError, "ReplicateProperty: client %ld not found", static_cast<long>(client));
}

void CFrameworkServer::SendFullUpdate(gdb::PropertyId id, int32_t client)
{
	// Sends the whole property reliably to one client, whatever its AOI says.
	if (CServerConnection* record = FindClient(client))
		record->PutReliableSetProperty(id, true, false);
	else
		logging.Log(kNetError, "SendFullUpdate: client %ld not found", static_cast<long>(client));
}

void CFrameworkServer::SynchFolderID(gdb::FolderId folder, int32_t client)
{
	CServerConnection* record = FindClient(client);
	gdb::IGameDataBase* db = Database();
	if (!record || !db) {
		logging.Log(kNetError, "SynchFolder: client %ld not found", static_cast<long>(client));
		return;
	}
	// A missing folder is reported and nothing is sent or mapped.
	if (!db->FolderExists(folder)) {
		base::BrellAssert(1, "SynchFolder: cannot get full foldername of folder %x", static_cast<unsigned>(folder));
		return;
	}
	const base::CString path = db->GetFullFolderName(folder);
	logging.Log(kNetInfo, "SynchFolderID: client %ld, folder %x \"%s\"", static_cast<long>(client),
	            static_cast<unsigned>(folder), path.c_str());
	record->SendReliable(BuildSynchFolderCommand(folder, path.c_str()));
	// The client names the folder by the server's id from now on: its
	// creations may go there.
	record->GetMapping().MapFolder(folder, folder);
}

void CFrameworkServer::SynchFolderContents(gdb::FolderId folder, int32_t client)
{
	CServerConnection* record = FindClient(client);
	gdb::IGameDataBase* db = Database();
	if (!record || !db) {
		logging.Log(kNetError, "SynchFolderContents: client %ld not found", static_cast<long>(client));
		return;
	}
	base::TArray<gdb::PropertyId> list;
	if (!db->FolderExists(folder)) {
		logging.Log(kNetError, "SynchFolderWithContents: folder %x not found", static_cast<unsigned>(folder));
		return;
	}
	db->GetPropertyListCopy(folder, list);
	logging.Log(kNetInfo, "SynchFolderContents: client %d, folder %x \"%s\" with %d properties", static_cast<int>(client),
	            static_cast<unsigned>(folder), db->GetFolderName(folder), static_cast<int>(list.GetSize()));
	// The "Objects" check is case-sensitive. In that folder a property is sent only if its name
	// has no backslash or its last backslash part is "weapondesc" in any case. Example:
	// "a\WeaponDesc" is sent, "a\model" is skipped, and "plain" is sent.
	const bool objects = strcmp(db->GetFolderName(folder), "Objects") == 0;
	int sent = 0;
	for (uint32_t i = 0; i < list.GetSize(); ++i) {
		const gdb::PropertyId id = list[i];
		// Ids whose slot is at or above 0xF8000 are reported and skipped.
		if (gdb::SlotOf(id) >= 0xF8000) {
			base::BrellAssert(1, "SynchFolderContents: property %x \"%s\" must not have a fixed property id", Hex(id),
			                  gdb::PropertyNameOf(id));
			continue;
		}
		const char* name = gdb::PropertyNameOf(id);
		if (objects) {
			const char* last = strrchr(name, '\\');
			if (last && strcasecmp(last + 1, "weapondesc") != 0)
				continue;
		}
		record->SendReliable(BuildSyncPropertyCommand(id, folder, name));
		++sent;
	}
	// Logged only when some properties were skipped.
	if (sent < static_cast<int>(list.GetSize()))
		logging.Log(kNetInfo, "SynchFolderContents: synched %d out of %d properties", sent,
		            static_cast<int>(list.GetSize()));
}

void CFrameworkServer::DisplayAOI(int32_t client)
{
	CServerConnection* record = FindClient(client);
	if (!record)
		return;
	const auto& list = record->GetAOIList();
	logging.Log(kNetInfo, "DisplayAOI(): net properties listing (%d) of client %ld", static_cast<int>(list.size()),
	            static_cast<long>(client));
	// Lists the client's AOI entries from last to first. Unknown clients produce no output.
	for (size_t i = list.size(); i-- > 0;)
		logging.Log(kNetInfo, "DisplayAOI(): property %x '%s'", Hex(list[i].id), gdb::PropertyNameOf(list[i].id));
}
