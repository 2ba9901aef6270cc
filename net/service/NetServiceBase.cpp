/*
 * Core of the network service shared by both ends of a connection. It registers as the message
 * system's listener, so locks, unlocks and deletes of networked properties become snapshots,
 * updates and deletions. Each frame, ParseCommand drains the host layer's commands, validates them
 * and dispatches them by id through kDispatch, then handles broadcasts and, at intervals,
 * timeouts. Incoming set and delete commands translate the peer's property ids through the
 * connection's mapping before they touch the database. Property handlers and netgraph lists are
 * tables keyed by data type code, and script calls are logged in readable form before the main
 * script is handed back.
 */
#include "net/service/NetServiceBase.h"

#include "base/AppTimer.h"
#include "base/Assert.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "net/service/Connection.h"
#include "net/service/Players.h"
#include "net/service/Protocol.h"
#include "net/transport/BrellComm.h"
#include "net/transport/RejectLog.h"
#include "script/Console.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

using gdb::Database;

// Releases the reference and clears the pointer, so a second call does nothing and
// RegisterSharedConsoleCommands sees null and queries again.
void Drop(base::IBComInterface*& object)
{
	if (object)
		object->Release();
	object = nullptr;
}

// The four characters of a code as they lie in memory.
struct SCodeText
{
	// Copies the code's bytes in memory order and replaces each byte outside printable ASCII with
	// '?', so any code logs as exactly four characters.
	explicit SCodeText(uint32_t code)
	{
		memcpy(text, &code, 4);
		for (int i = 0; i < 4; ++i)
			if (static_cast<unsigned char>(text[i]) < 0x20 || static_cast<unsigned char>(text[i]) >= 0x7F)
				text[i] = '?';
		text[4] = 0;
	}
	char text[5];
};

using TCommandHandler = void (*)(NetServiceBase& service, CCommand* command);

// Fills the table slots of ids that a connection should not send; the command is only logged, and
// the caller still deletes it.
void NeverSent(NetServiceBase&, CCommand* command)
{
	net::RejectLog().Log(net::CommandSource(command->GetSender()), base::LOG_NET | base::LOG_ERROR,
	                     "ParseCommand: received cmd %d from client %ld which should never happen",
	                     command->GetBuffer()[0], static_cast<long>(command->GetSender()));
}

// By command id; 0, 2, 11, 15 and 16 never reach a connection's commands.
const TCommandHandler kDispatch[CMDID_LIMIT] = {
	NeverSent,
	[](NetServiceBase& s, CCommand* c) { s.CmdCreateProperty(c); },
	NeverSent,
	NetServiceBase::CmdDeletePropertyHandler,
	NetServiceBase::CmdSetPropertyHandler,
	[](NetServiceBase& s, CCommand* c) { s.CmdChallenge(c); },
	[](NetServiceBase& s, CCommand* c) { s.CmdChallengeAck(c); },
	[](NetServiceBase& s, CCommand* c) { s.CmdInitClient(c); },
	[](NetServiceBase& s, CCommand* c) { s.CmdInitAck(c); },
	[](NetServiceBase& s, CCommand* c) { s.CmdSynchFolder(c); },
	[](NetServiceBase& s, CCommand* c) { s.CmdSyncProperty(c); },
	NeverSent,
	[](NetServiceBase& s, CCommand* c) { s.CmdCheckpoint(c); },
	[](NetServiceBase& s, CCommand* c) { s.CmdClock(c); },
	[](NetServiceBase& s, CCommand* c) { s.CmdDisconnect(c); },
	NeverSent,
	NeverSent,
	[](NetServiceBase& s, CCommand* c) { s.CmdKeepAlive(c); },
};

}  // namespace

NetServiceBase::NetServiceBase(BrellComm* hostLayer)
    : m_uInitCookie(kInitCookie), m_uProtocolVersion(kProtocolVersion), m_pHostLayer(hostLayer),
      m_uLastTimeoutCheck(CAppTimer::GetAppTime())
{
	m_pMsgSys = base::QueryRegistered<gdb::IMsgSys>(base::IID_MSGSYS, "NetServiceBase");
	if (m_pMsgSys)
		m_pMsgSys->SetListener(this);
	gdb::IGameDataBase* db = Database();
	// With no database the lookup gives 0, so the folder is then created under the root whenever
	// the message system exists.
	m_PlayersFolder = db ? db->GetFolderID(kPlayersFolderPath) : 0;
	if (!m_PlayersFolder && m_pMsgSys)
		m_PlayersFolder = m_pMsgSys->CreateFolder(0, kPlayersFolderName);
}

// The listener is cleared before the release so the message system keeps no pointer to this
// service.
NetServiceBase::~NetServiceBase()
{
	logging.Log(base::LOG_INFO, "networkservice base destructor");
	if (m_pMsgSys) {
		m_pMsgSys->SetListener(nullptr);
		m_pMsgSys->Release();
	}
	m_pMsgSys = nullptr;
}

// --- Registration and close ---

void NetServiceBase::RegisterSharedConsoleCommands()
{
	// Each interface is queried only while not held, so calling this twice takes one reference
	// each.
	if (!m_pGameLogic)
		m_pGameLogic = base::QueryRegistered<base::IBComInterface>(base::IID_GAMELOGICPARSER, "NetServiceBase");
	if (!m_pConsole)
		m_pConsole = base::QueryRegistered<base::IBComInterface>(base::IID_GAMECONSOLE, "NetServiceBase");
	if (!m_pChat)
		m_pChat = base::QueryRegistered<base::IBComInterface>(base::IID_CHAT, "NetServiceBase");
	RegisterPlayerType();
	// Registered only once; the handle is -1 until then, and StopShared sets it back to -1.
	if (gdb::IGameDataBase* db = Database(); db && m_iPlayerEventHandler < 0)
		m_iPlayerEventHandler = db->RegisterEventHandler(fccT_PLAYER, this, &NetServiceBase::PlayerEvent);
	// A repeated registration for the player type is ignored with a warning by SetPropertyHandler.
	SetPropertyHandler(fccT_PLAYER, this);
}

// Undoes RegisterSharedConsoleCommands: property handler, event handler, console commands, then
// the three interfaces.
void NetServiceBase::StopShared()
{
	RemovePropertyHandler(fccT_PLAYER);
	if (gdb::IGameDataBase* db = Database(); db && m_iPlayerEventHandler >= 0)
		db->UnregisterEventHandler(m_iPlayerEventHandler);
	m_iPlayerEventHandler = -1;
	// The commands are cleared only when m_bPlayerCommands records that this service set them.
	if (CGameConsole* console = GetConsole(); console && m_bPlayerCommands) {
		console->SetCommand("users", nullptr, nullptr);
		console->SetCommand("forgivetk", nullptr, nullptr);
	}
	m_bPlayerCommands = false;
	Drop(m_pChat);
	Drop(m_pGameLogic);
	Drop(m_pConsole);
}

CGameConsole* NetServiceBase::GetConsole() const { return dynamic_cast<CGameConsole*>(m_pConsole); }

// Static callback: user is the service passed to RegisterEventHandler.
void NetServiceBase::PlayerEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	static_cast<NetServiceBase*>(user)->HandleGameEvent(event, id);
}

// --- Handlers and netgraph lists ---

void NetServiceBase::NetworkTest(const char* text)
{
	// An empty text stands in when there is no host layer.
	const base::CString pending = m_pHostLayer ? m_pHostLayer->GetPendingInfo() : base::CString("");
	logging.Log(base::LOG_NET | base::LOG_INFO, "NETWORK TEST: %s - %s", text ? text : "", pending.c_str());
}

void NetServiceBase::SetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc, INetPropertyHandler* handler)
{
	// A null handler means this service handles the type itself.
	if (!handler)
		handler = this;
	// The first registration wins: a code already in the table is not replaced, even when
	// RemovePropertyHandler has cleared its handler.
	for (const SHandlerEntry& entry : m_Handlers)
		if (entry.fcc == fcc) {
			logging.Log(base::LOG_NET | base::LOG_WARN, "SetPropertyHandler: handler for fcc %08x has already been set",
			            static_cast<unsigned>(fcc));
			return;
		}
	const uint32_t before = m_Handlers.GetSize();
	m_Handlers.Add(SHandlerEntry{fcc, handler});
	// Logged only when Add actually grew the table.
	if (m_Handlers.GetSize() != before)
		logging.Log(base::LOG_NET | base::LOG_INFO, "SetPropertyHandler: handler for fcc %08x \"%s\" registered",
		            static_cast<unsigned>(fcc), SCodeText(fcc).text);
}

void NetServiceBase::RemovePropertyHandler(gdb::EGDB_DATATYPEFCC fcc)
{
	// Entries are cleared rather than removed, so the table keeps its size and order.
	for (SHandlerEntry& entry : m_Handlers)
		if (entry.fcc == fcc)
			entry.handler = nullptr;
}

INetPropertyHandler* NetServiceBase::GetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc) const
{
	// Searches from the newest entry and skips cleared ones; null when no handler is set.
	for (uint32_t i = m_Handlers.GetSize(); i-- > 0;)
		if (m_Handlers[i].fcc == fcc && m_Handlers[i].handler)
			return m_Handlers[i].handler;
	return nullptr;
}

void NetServiceBase::SetNetgraphType(gdb::EGDB_DATATYPEFCC fcc, int type)
{
	// An out-of-range list index asserts and is ignored.
	if (type < 0 || type >= kNetgraphTypes) {
		base::BrellAssert(1, "SetNetgraphType: invalid type %d", type);
		return;
	}
	m_Netgraph[type].Add(fcc);
}

void NetServiceBase::AccountNetgraphTraffic(gdb::PropertyId id, int bytes, CNetworkInfo& info) const
{
	gdb::IGameDataBase* db = Database();
	const gdb::CDataType* type = db ? db->GetDataType(id) : nullptr;
	const gdb::EGDB_DATATYPEFCC fcc = type ? type->GetFCC() : gdb::fccNONE;
	// Bytes are counted once: in the first list, by index, that holds the property's type code,
	// else in kNetgraphOther, which also takes properties with no data type.
	for (int list = 0; type && list < kNetgraphTypes; ++list)
		for (uint32_t i = m_Netgraph[list].GetSize(); i-- > 0;)
			if (m_Netgraph[list][i] == fcc) {
				info.m_Counters[CNetworkInfo::kNetgraphFirst + list] += static_cast<uint32_t>(bytes);
				return;
			}
	info.m_Counters[CNetworkInfo::kNetgraphOther] += static_cast<uint32_t>(bytes);
}

// Sent with the local client as its origin.
void NetServiceBase::SendUpdate(gdb::PropertyId id) { SendPropertyUpdate(id, kLocalClientId, true, 0); }

void NetServiceBase::SendUnreliableUpdate(gdb::PropertyId id) { SendUnreliablePropertyUpdate(id, kLocalClientId); }

// --- The message system's listener ---

void NetServiceBase::OnDeleteProperty(gdb::PropertyId id) { DeleteNetProperty(id, kLocalClientId); }

bool NetServiceBase::CanDeleteProperty(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Database();
	return db && db->IsPropertyNetworkable(id);
}

// Takes the snapshot before the property changes, so a later changed-members delta has something
// to compare with.
void NetServiceBase::OnLockProperty(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Database();
	if (db && db->IsPropertyNetworkable(id))
		db->SnapshotPropertyData(id);
}

// Only networked properties send; sendOption is passed through unchanged.
void NetServiceBase::OnUnlockProperty(gdb::PropertyId id, long sendOption)
{
	gdb::IGameDataBase* db = Database();
	if (db && db->IsPropertyNetworkable(id))
		SendPropertyUpdate(id, kLocalClientId, false, sendOption);
}

// --- The command loop ---

void NetServiceBase::ParseCommand(uint32_t)
{
	PollWebServer();
	if (m_pHostLayer) {
		m_pHostLayer->BeginFrame();
		while (CCommand* command = m_pHostLayer->GetNextCommand()) {
			// Once the host layer goes inactive, the current command is deleted and no more are
			// read this frame.
			if (!m_pHostLayer->IsActive()) {
				delete command;
				break;
			}
			const int32_t sender = command->GetSender();
			const uint8_t id = command->GetId();
			logging.Log(base::LOG_HALVAR, "client %ld: got cmd id %d\n", static_cast<long>(sender), id);
			// Rejected commands are logged and dropped, and ids past the table are logged as
			// unsupported. Every command is deleted after dispatch, so handlers must not keep it.
			if (!ValidateCommand(command))
				net::RejectLog().Log(net::CommandSource(sender), base::LOG_NET | base::LOG_WARN,
				                     "client %ld: cmd id %d is discarded", static_cast<long>(sender), id);
			else if (id < CMDID_LIMIT)
				kDispatch[id](*this, command);
			else
				net::RejectLog().Log(net::CommandSource(sender), base::LOG_NET | base::LOG_WARN,
				                     "ParseCommand: Unsupported command %d from client %ld", id,
				                     static_cast<long>(sender));
			delete command;
		}
		// Broadcasts come from hosts outside any connection and have their own small dispatch.
		while (CCommand* command = m_pHostLayer->GetNextBroadcastCommand()) {
			DispatchBroadcast(command);
			delete command;
		}
	}
	const uint32_t now = CAppTimer::GetAppTime();
	// Unsigned subtraction keeps the interval right across timer wraparound: last 0xFFFFFF00 and
	// now 0x100 give 0x200.
	if (now - m_uLastTimeoutCheck > kTimeoutCheckIntervalMs) {
		m_uLastTimeoutCheck = now;
		CheckTimeouts();
	}
}

void NetServiceBase::DispatchBroadcast(CCommand* command)
{
	const uint8_t id = command->GetId();
	if (id == CMDID_SERVER_INFO_REPLY)
		CmdServerInfoReply(command);
	else if (id == CMDID_SERVER_INFO_REQUEST)
		CmdServerInfoRequest(command);
	else {
		// A broadcast's sender is an address, logged together with its port.
		const auto address = static_cast<uint32_t>(command->GetSender());
		net::RejectLog().Log(net::AddressSource(address, command->GetSenderPort()), base::LOG_NET | base::LOG_WARN,
		                     "ParseBroadcast: Unsupported command %d from host %08x:%u", id, address,
		                     static_cast<unsigned>(command->GetSenderPort()));
	}
}

// --- Set and delete ---

void NetServiceBase::CmdSetPropertyHandler(NetServiceBase& service, CCommand* command)
{
	// Unreadable commands are dropped without a log here.
	SSetPropertyCommand update;
	if (!ReadSetProperty(*command, update))
		return;
	const int32_t sender = command->GetSender();
	const gdb::PropertyId local =
	    service.ApplySetProperty(sender, static_cast<gdb::PropertyId>(update.id), update.lod, update.time,
	                             update.data.bytes, update.data.size);
	// 0 means refused or failed, and such an update is not passed on. Reserved levels are
	// forwarded reliably; other levels only when the sender set kSetPropertyForward.
	if (!local)
		return;
	// The server passes the update on to its other clients.
	if (gdb::IsReservedLOD(update.lod))
		service.SendPropertyUpdate(local, sender, false, 0);
	else if (update.flags & kSetPropertyForward)
		service.SendUnreliablePropertyUpdate(local, sender);
}

// Returns the local id the update was applied to, or 0 when any check fails; each refusal except a
// bad size or null data is logged against the client.
gdb::PropertyId NetServiceBase::ApplySetProperty(int32_t client, gdb::PropertyId remote, int lod, uint32_t time,
                                                 const void* data, int size)
{
	net::CRejectLog& reject = net::RejectLog();
	const uint64_t source = net::CommandSource(client);
	const unsigned warning = base::LOG_NET | base::LOG_WARN;
	const auto peer = static_cast<unsigned>(remote);
	gdb::IGameDataBase* db = Database();
	CConnection* entry = GetClientEntry(client);
	if (!entry || !db) {
		reject.Log(source, warning, "client %ld: setproperty %x, cannot find client entry", static_cast<long>(client),
		           peer);
		return 0;
	}
	// Accepted levels run from 0 up to, but not including, gdb::kLodPlainUnlock.
	if (lod < 0 || lod >= gdb::kLodPlainUnlock) {
		reject.Log(source, warning, "client %ld: setproperty %x, received illegal lod %d", static_cast<long>(client),
		           peer, lod);
		return 0;
	}
	// The size may not exceed the local copy made below.
	if (size < 0 || size > kDeltaBufferBytes || (size > 0 && !data))
		return 0;
	// 0 means the peer's id is not mapped; kRefusedMark means creating that property was refused
	// earlier.
	const gdb::PropertyId own = entry->GetMapping().GetOwnProperty(remote);
	gdb::PropertyId local = own;
	if (own == 0) {
		// Not mapped: the peer names one of the ids that are the same on
		// both sides, which only a networked property may be.
		if (!db->PropertyExists(remote)) {
			reject.Log(source, warning, "CmdSetProperty(2) %x: property does not exist, dropping update", peer);
			return 0;
		}
		if (!db->IsPropertyNetworkable(remote)) {
			reject.Log(source, warning, "CmdSetProperty(2) %x: property is not networked, dropping update", peer);
			return 0;
		}
		local = remote;
	} else if (static_cast<uint32_t>(own) == kRefusedMark) {
		reject.Log(source, warning, "client %ld: cannot set property %x, creation was denied", static_cast<long>(client),
		           peer);
		return 0;
	} else if (!db->PropertyExists(own)) {
		reject.Log(source, warning, "CmdSetProperty(1) %x: property does not exist (mapped from %x), dropping update",
		           static_cast<unsigned>(own), peer);
		return 0;
	}
	const SCodeText code(db->GetPropertyFCC(local));
	if (own == 0)
		logging.Log(base::LOG_NET | base::LOG_INFO,
		            "client %ld: received setproperty %x \"%s\" (not mapped) dt '%s' size %d lod %d time %lu",
		            static_cast<long>(client), peer, gdb::PropertyNameOf(local), code.text, size, lod, static_cast<unsigned long>(time));
	else
		logging.Log(base::LOG_NET | base::LOG_INFO,
		            "client %ld: received setproperty %x \"%s\" (mapped to %x) dt '%s' size %d lod %d time %lu",
		            static_cast<long>(client), peer, gdb::PropertyNameOf(local), static_cast<unsigned>(local), code.text, size, lod,
		            static_cast<unsigned long>(time));

	// MapIncomingProperties takes writable bytes to rewrite ids, so it works on this copy rather
	// than on the command's data.
	uint8_t delta[kDeltaBufferBytes];
	if (size > 0)
		memcpy(delta, data, static_cast<size_t>(size));
	if (!entry->GetMapping().MapIncomingProperties(local, delta, size))
		return 0;

	const uint32_t now = base::blGlobal.GameTimeLogic;
	// Reliable updates snapshot the current data first. Unreliable ones older than the last
	// accepted unreliable stamp are dropped; a time of 0 skips that check.
	if (gdb::IsReservedLOD(lod)) {
		db->SnapshotPropertyData(local);
	} else {
		const uint32_t recent = db->GetRecentUnreliableTimeStamp(local);
		if (time != 0 && time < recent) {
			reject.Log(source, warning, "CmdSetProperty %x: timestamp %lu older than recent update from %lu, dropping update",
			           static_cast<unsigned>(local), static_cast<unsigned long>(time), static_cast<unsigned long>(recent));
			return 0;
		}
	}
	// A stamp from the future is today's.
	const uint32_t stamp = time == 0 || time > now ? now : time;
	return UpdateProperty(local, lod, stamp, delta, size, client) ? local : 0;
}

void NetServiceBase::CmdDeletePropertyHandler(NetServiceBase& service, CCommand* command)
{
	SDeletePropertyCommand deletion;
	if (!ReadDeleteProperty(*command, deletion))
		return;
	net::CRejectLog& reject = net::RejectLog();
	const int32_t client = command->GetSender();
	const uint64_t source = net::CommandSource(client);
	const unsigned warning = base::LOG_NET | base::LOG_WARN;
	const auto remote = static_cast<gdb::PropertyId>(deletion.id);
	base::BrellAssert(!service.IsValidClientID(client), "CmdDeleteProperty: illegal cid %ld", static_cast<long>(client));
	gdb::IGameDataBase* db = Database();
	CConnection* entry = service.GetClientEntry(client);
	if (!entry || !db) {
		reject.Log(source, base::LOG_NET | base::LOG_ERROR, "client %ld: deleteproperty %x, cannot find client entry",
		           static_cast<long>(client), deletion.id);
		return;
	}
	const gdb::PropertyId own = entry->GetMapping().GetOwnProperty(remote);
	gdb::PropertyId local = own;
	// A property whose creation was refused has nothing to delete.
	if (static_cast<uint32_t>(own) == kRefusedMark) {
		reject.Log(source, warning, "client %ld: cannot delete %x, creation was denied", static_cast<long>(client),
		           deletion.id);
		return;
	}
	if (own != 0) {
		logging.Log(base::LOG_NET | base::LOG_INFO, "client %ld: delete property %x, mapped to %x \"%s\"",
		            static_cast<long>(client), deletion.id, static_cast<unsigned>(own), gdb::PropertyNameOf(own));
	} else {
		// Unmapped ids name the property directly; a server never takes such deletions from a
		// client.
		local = remote;
		if (base::blGlobal.bIsServer) {
			reject.Log(source, warning, "client %ld: is not allowed to delete server-created property %x \"%s\"",
			           static_cast<long>(client), deletion.id, gdb::PropertyNameOf(local));
			return;
		}
		// Only the server's networked properties share their ids with it.
		if (db->PropertyExists(local) && !db->IsPropertyNetworkable(local)) {
			reject.Log(source, warning, "client %ld: may not delete local property %x \"%s\"", static_cast<long>(client),
			           deletion.id, gdb::PropertyNameOf(local));
			return;
		}
		logging.Log(base::LOG_NET | base::LOG_INFO, "client %ld: delete property %x \"%s\" (not mapped)",
		            static_cast<long>(client), deletion.id, gdb::PropertyNameOf(local));
	}
	// Checked after mapping, so a mapped id whose property is already gone is logged, not deleted.
	if (!db->PropertyExists(local)) {
		reject.Log(source, warning, "CmdDeleteProperty: property %x does not exist, pid %x uid %d",
		           static_cast<unsigned>(local), gdb::SlotOf(local), static_cast<int>(gdb::GenerationOf(local) & 0x7FF));
		return;
	}
	if (!service.ValidateDeleteProperty(client, local))
		return;
	// The mapping and the network entry go first, then the database deletion, and only then is the
	// deletion passed on with the client as origin.
	entry->GetMapping().UnmapProperty(local);
	service.RemoveNetProperty(local);
	db->DeleteProperty(local, true);
	service.DeleteNetProperty(local, client);
}

// --- Script calls ---

namespace {

// Quotes text as a Python-like literal: a'b becomes 'a\'b', byte 0x01 becomes \x01, and a null
// text becomes None.
void AppendRepr(base::CString& out, const char* text)
{
	if (!text) {
		out += "None";
		return;
	}
	out += '\'';
	for (const char* p = text; *p; ++p) {
		const auto c = static_cast<unsigned char>(*p);
		char escaped[8];
		switch (c) {
			case '\\':
				out += "\\\\";
				break;
			case '\'':
				out += "\\'";
				break;
			case '\n':
				out += "\\n";
				break;
			case '\r':
				out += "\\r";
				break;
			case '\t':
				out += "\\t";
				break;
			default:
				if (c < 0x20 || c == 0x7F) {
					snprintf(escaped, sizeof escaped, "\\x%02x", c);
					out += escaped;
				} else {
					out += static_cast<char>(c);
				}
		}
	}
	out += '\'';
}

// Letters s and z print text, f and d print reals with %g, and O and N print a placeholder. Any
// other letter prints an integer, unsigned when the argument says so. An argument of the wrong
// kind prints None or 0, and a missing one prints ?.
void AppendValue(base::CString& out, char unit, const SScriptArg* arg)
{
	char number[40];
	if (!arg) {
		out += "?";
		return;
	}
	switch (unit) {
		case 's':
		case 'z':
			AppendRepr(out, arg->kind == SScriptArg::ARG_TEXT ? arg->text : nullptr);
			return;
		case 'f':
		case 'd':
			snprintf(number, sizeof number, "%g", arg->kind == SScriptArg::ARG_REAL ? arg->real : 0.0);
			out += number;
			return;
		case 'O':
		case 'N':
			out += "<object>";
			return;
		default:
			if (arg->kind == SScriptArg::ARG_UNSIGNED)
				snprintf(number, sizeof number, "%" PRIu64, arg->unsignedNumber);
			else
				snprintf(number, sizeof number, "%" PRId64, arg->number);
			out += number;
	}
}

}  // namespace

// Renders a call for the log by walking the format's letters: brackets are copied and take no
// argument, and every other letter takes the next argument. Tracing f with "s(ii)" and the
// arguments 'a', 1, 2: 's' gives 'a', '(' adds ", (", the two ints give 1, 2 and ')' closes, so
// the result is f('a', (1, 2)).
base::CString FormatScriptCall(const char* function, const char* format, const SScriptArg* args, int count)
{
	base::CString out(function ? function : "");
	out += '(';
	const char* units = format ? format : "";
	size_t length = strlen(units);
	// "(sk)" and "sk" both are the argument list.
	if (length >= 2 && units[0] == '(' && units[length - 1] == ')') {
		++units;
		length -= 2;
	}
	int next = 0;
	bool first = true;
	for (size_t i = 0; i < length; ++i) {
		const char unit = units[i];
		if (unit == ')' || unit == '}') {
			out += unit;
			first = false;
			continue;
		}
		if (!first)
			out += ", ";
		// After an opening bracket the next item needs no separator.
		first = unit == '(' || unit == '{';
		if (first) {
			out += unit;
			continue;
		}
		AppendValue(out, unit, next < count ? &args[next] : nullptr);
		++next;
	}
	out += ')';
	return out;
}

// Only logs the call and returns the main script; the caller makes the call itself with that
// script, and null means there is no script system.
CScript* NetServiceBase::BeginScriptCall(const char* function, const char* format,
                                         std::initializer_list<SScriptArg> args)
{
	const base::CString call = FormatScriptCall(function, format, args.begin(), static_cast<int>(args.size()));
	logging.Log(base::LOG_INFO, "python call: \"%s\"", call.c_str());
	return MainScript();
}

CScript* NetServiceBase::MainScript()
{
	IScriptSystem* scripts = IScriptSystem::m_pSingleton;
	return scripts ? scripts->GetMainScript() : nullptr;
}

// False when the call produced no result. With value, the number is stored and the return says
// whether conversion succeeded; without it, any result counts as success. script must be non-null
// whenever result is.
bool NetServiceBase::EndScriptCall(CScript* script, PyObject* result, int64_t* value)
{
	if (!result)
		return false;
	bool converted = false;
	const int64_t number = script->ResultToInt(result, &converted);
	if (value) {
		*value = number;
		return converted;
	}
	return true;
}
