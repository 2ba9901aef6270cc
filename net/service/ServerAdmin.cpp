// The server's administration: bans, kicks, teamkills, the welcome text, the
// administration console commands and the portal client's events.
#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "net/service/Chat.h"
#include "net/service/FrameworkServer.h"
#include "net/service/Players.h"
#include "net/service/Protocol.h"
#include "net/service/ScriptEntryPoints.h"
#include "net/service/ServiceUtil.h"
#include "net/transport/NetLog.h"
#include "platform/os/Os.h"
#include "script/Console.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

using net::kNetInfo;
using net::kNetWarn;
using net::kNetError;
// Both paths are resolved through base::CreatePathName before they are opened.
constexpr const char* kBanFile = "$0\\bin\\config\\bans.txt";
constexpr const char* kWelcomeFile = "$0\\bin\\config\\welcome.txt";

using gdb::Database;

// A player's name, "" without a record.
std::string AdminPlayerName(gdb::PropertyId player)
{
	gdb::IGameDataBase* db = Database();
	int size = 0;
	// A null player id or a missing database skips the lookup, and a record shorter than
	// kPlayerRecordBytes is treated as having no name.
	const auto* record = player && db ? static_cast<const T_PLAYER*>(db->GetPropertyData(player, &size)) : nullptr;
	if (!record || size < kPlayerRecordBytes)
		return std::string();
	char name[kPlayerNameChars + 1];
	// Copies into a buffer of kPlayerNameChars + 1, the room CopyPlayerName fills.
	CopyPlayerName(*record, name);
	return name;
}

// Whether two texts are equal, in a time that depends only on their lengths.
bool TextsEqual(const char* a, const char* b)
{
	const size_t lengthA = strlen(a), lengthB = strlen(b);
	// A length mismatch alone marks the texts different. The loop still runs over all of a,
	// comparing positions past the end of b with 0, so its work depends only on a's length.
	unsigned diff = lengthA == lengthB ? 0u : 1u;
	for (size_t i = 0; i < lengthA; ++i)
		diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(i < lengthB ? b[i] : 0);
	return diff == 0;
}

void SendServerChat(const char* text, bool hidden)
{
	base::IBComInterface* reference = nullptr;
	// Nothing is sent when no chat server is registered. The reference handed back by the query is
	// released after the one message.
	if (auto* chat = base::QueryRegistered<CChatServer>(base::IID_CHAT, "CFrameworkServer", &reference)) {
		chat->SendServerMessage(text, hidden);
		reference->Release();
	}
}

}  // namespace

// --- Kicks ---

bool CFrameworkServer::IsClientScheduledForKick(int32_t client) const
{
	// m_Kicks holds pairs whose first member is the client id.
	return std::any_of(m_Kicks.begin(), m_Kicks.end(), [client](const auto& kick) { return kick.first == client; });
}

// --- Bans ---

bool CFrameworkServer::IsBanned(const char* name) const
{
	// Exact, case-insensitive match against every listed name.
	return std::any_of(m_Bans.begin(), m_Bans.end(),
	                   [name](const std::string& banned) { return strcasecmp(banned.c_str(), name) == 0; });
}

void CFrameworkServer::BanPlayer(int32_t client)
{
	CServerConnection* record = FindClient(client);
	if (!record) {
		logging.Log(kNetError, "client %ld: BanPlayer, cannot find client entry", static_cast<long>(client));
		return;
	}
	gdb::IGameDataBase* db = Database();
	// A client without a player record in the database cannot be banned, since the ban list stores
	// names, not ids.
	if (!record->m_Player || !db || !db->PropertyExists(record->m_Player))
		return;
	const std::string name = AdminPlayerName(record->m_Player);
	if (name.empty())
		return;
	m_Bans.push_back(name);
	// The whole file is rewritten on each ban, so it always mirrors m_Bans.
	SaveBanFile();
}

bool CFrameworkServer::UnbanPlayer(const char* name)
{
	bool found = false;
	// Searched from the end, so only the newest matching entry is removed.
	for (size_t i = m_Bans.size(); name && i-- > 0;)
		if (strcasecmp(m_Bans[i].c_str(), name) == 0) {
			logging.Log(kNetInfo, "unbanning player '%s'", m_Bans[i].c_str());
			m_Bans.erase(m_Bans.begin() + static_cast<std::ptrdiff_t>(i));
			found = true;
			break;
		}
	// The file is rewritten even when nothing was found or name is null.
	SaveBanFile();
	return found;
}

// The file holds the newest name first: saving writes the list from its last
// entry, loading puts each line before the ones read so far.
void CFrameworkServer::SaveBanFile()
{
	const std::string path = base::CreatePathName(kBanFile).c_str();
	FILE* file = os::FOpen(path.c_str(), "w");
	if (!file) {
		logging.Log(kNetWarn, "cannot save banfile: %s", path.c_str());
		return;
	}
	// Walking from the last entry writes the newest name on the first line.
	for (size_t i = m_Bans.size(); i-- > 0;) {
		logging.Log(kNetInfo, "banfile: saving player '%s'", m_Bans[i].c_str());
		fprintf(file, "%s\n", m_Bans[i].c_str());
	}
	fclose(file);
}

void CFrameworkServer::LoadBanFile()
{
	m_Bans.clear();
	const std::string path = base::CreatePathName(kBanFile).c_str();
	FILE* file = os::FOpen(path.c_str(), "r");
	if (!file) {
		logging.Log(kNetWarn, "cannot load banfile: %s", path.c_str());
		return;
	}
	char line[kBanLineChars + 1];
	while (fgets(line, sizeof line, file)) {
		size_t length = strlen(line);
		// Strips a trailing "\n" and then a "\r", so files with either line ending give the same
		// names.
		if (length && line[length - 1] == '\n')
			line[--length] = 0;
		if (length && line[length - 1] == '\r')
			line[--length] = 0;
		// A name holds no control bytes; such a line names nobody.
		if (!length || std::any_of(line, line + length, [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
			continue;
		logging.Log(kNetInfo, "banfile: loading player '%s'", line);
		// Inserting at the front reverses the file's order: its first, newest line ends up last in
		// m_Bans, where BanPlayer appends new names.
		m_Bans.insert(m_Bans.begin(), line);
	}
	fclose(file);
}

void CFrameworkServer::LoadWelcomeFile()
{
	const std::string path = base::CreatePathName(kWelcomeFile).c_str();
	if (FILE* file = os::FOpen(path.c_str(), "r")) {
		char text[kWelcomeChars + 1];
		// At most kWelcomeChars bytes are read; a longer file is cut there, and text[read] always
		// terminates within the buffer.
		const size_t read = fread(text, 1, kWelcomeChars, file);
		text[read] = 0;
		fclose(file);
		// Replaced only when the file opens; otherwise the earlier message stays and is logged
		// below.
		m_ServerMessage = text;
	} else {
		logging.Log(kNetInfo, "cannot load welcomefile: %s", path.c_str());
	}
	logging.Log(kNetInfo, "welcome message: '%s'", m_ServerMessage.c_str());
}

// --- Teamkills ---

bool CFrameworkServer::HandleTeamKill(int32_t killer, int32_t victim)
{
	const auto* config = static_cast<const gdb::T_SERVERCONFIG*>(ServerConfig());
	// A kick limit of 0 or a period of 0 turns teamkill handling off. No kill is then recorded.
	if (!config || config->teamkill_killsuntilkick == 0 || config->teamkill_period == 0)
		return false;
	CServerConnection* from = FindClient(killer);
	if (!from) {
		logging.Log(kNetError, "client %ld: HandleTeamKill, cannot find fromclient entry", static_cast<long>(killer));
		return false;
	}
	CServerConnection* to = FindClient(victim);
	if (!to) {
		logging.Log(kNetError, "client %ld: HandleTeamKill, cannot find toclient entry", static_cast<long>(victim));
		return false;
	}
	const uint32_t now = base::blGlobal.GameTimeLogic;
	// Each kill is stored as (game-logic time, victim). CheckForgive later removes entries by
	// victim.
	from->m_TeamKills.emplace_back(now, victim);
	logging.Log(kNetInfo, "client %ld has now %d teamkills", static_cast<long>(killer),
	            static_cast<int>(from->m_TeamKills.size()));
	// Remembered so the victim can later forgive this killer through CheckForgive.
	to->m_iLastTeamkiller = killer;
	const int32_t minutes = config->teamkill_period;
	// Minutes are scaled by 60000 to GameTimeLogic's units, e.g. 5 gives 300000. A negative
	// setting counts as 0.
	const uint64_t period = static_cast<uint64_t>(std::max(minutes, 0)) * 60000u;
	int recent = 0;
	// Counts backwards from the newest kill and stops at the first one older than the period. With
	// kills at 100000, 350000 and 390000, now 400000 and a period of 300000, the two last kills
	// count and the first does not.
	for (size_t i = from->m_TeamKills.size(); i-- > 0 && now - from->m_TeamKills[i].first <= period;)
		++recent;
	if (recent < config->teamkill_killsuntilkick)
		return false;
	// The ban is taken before the kick is scheduled, while the connection's player record is still
	// there for BanPlayer to read the name from.
	if (config->teamkill_ban)
		BanPlayer(killer);
	ScheduleKick(killer, drKickedForTK);
	return true;
}

int CFrameworkServer::GetTeamKills(int32_t client)
{
	CServerConnection* record = FindClient(client);
	if (!record) {
		logging.Log(kNetError, "GetTeamkills(): cannot find client entry %ld", static_cast<long>(client));
		return 0;
	}
	// All recorded kills, not only those within the teamkill period.
	return static_cast<int>(record->m_TeamKills.size());
}

void CFrameworkServer::ClearTeamKills(int32_t client)
{
	if (CServerConnection* record = FindClient(client))
		record->m_TeamKills.clear();
	else
		logging.Log(kNetError, "ClearTeamKills(): cannot find client entry %ld", static_cast<long>(client));
}

void CFrameworkServer::HandleGameEvent(int kind, gdb::PropertyId id)
{
	// A changed property may be a player record whose forgive trigger moved; a deleted one means a
	// player left.
	if (kind == gdb::gdbEventChanged)
		CheckForgive(id);
	else if (kind == gdb::gdbEventDeleting)
		m_pPortal->UpdateStatus();  // a player left: the portal's status follows
}

void CFrameworkServer::CheckForgive(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Database();
	gdb::IMsgSys* messages = GetMsgSys();
	int size = 0;
	const auto* player = db && db->PropertyExists(id) ? static_cast<const T_PLAYER*>(db->GetPropertyData(id, &size))
	                                                  : nullptr;
	// Forgiving happens only when forgive_trigger differs from forgive_lasttrigger. A record too
	// short to hold them is ignored.
	if (!player || size < kPlayerRecordBytes || !messages || player->forgive_trigger == player->forgive_lasttrigger)
		return;
	const int32_t forgiver = player->cid;
	if (auto* record = static_cast<T_PLAYER*>(messages->Lock(id, nullptr, nullptr, 0))) {
		// Copying the trigger marks this forgiveness handled, so later change events of the same
		// record do not repeat it.
		record->forgive_lasttrigger = record->forgive_trigger;
		messages->Unlock(id, 0);
	}
	CServerConnection* victim = FindClient(forgiver);
	if (!victim) {
		logging.Log(kNetError, "CheckForgive: cannot find forgiving client %ld", static_cast<long>(forgiver));
		return;
	}
	// Only the victim's latest teamkiller can be forgiven.
	const int32_t killer = victim->m_iLastTeamkiller;
	CServerConnection* record = FindClient(killer);
	if (!record) {
		logging.Log(kNetWarn, "CheckForgive: cannot find teamkilling client %ld", static_cast<long>(killer));
		return;
	}
	logging.Log(kNetInfo, "client %ld: forgiving teamkill thanks to grace of %ld", static_cast<long>(killer),
	            static_cast<long>(forgiver));
	auto& kills = record->m_TeamKills;
	// Every kill of this killer against the forgiver is removed at once, whatever its age.
	kills.erase(std::remove_if(kills.begin(), kills.end(), [forgiver](const auto& kill) { return kill.second == forgiver; }),
	            kills.end());
	logging.Log(kNetInfo, "client %ld has now %d teamkills", static_cast<long>(killer), static_cast<int>(kills.size()));
}

// --- Console commands ---

void CFrameworkServer::RegisterAdminCommands()
{
	CGameConsole* console = GetConsole();
	// m_bAdminCommands makes a repeated call do nothing. UnregisterAdminCommands must clear the
	// same names this registers.
	if (!console || m_bAdminCommands)
		return;
	console->SetCommand("kick", &KickCommand, this);
	console->SetCommand("ban", &BanCommand, this);
	console->SetCommand("unban", &UnbanCommand, this);
	console->SetCommand("restart", &RestartCommand, this);
	console->SetCommand("portalstatus", &PortalStatusCommand, this);
	console->SetCommand("portaldisconnect", &PortalDisconnectCommand, this);
	console->SetCommand("portalconnect", &PortalConnectCommand, this);
	console->SetCommand("portalusers", &PortalUsersCommand, this);
	m_bAdminCommands = true;
}

void CFrameworkServer::UnregisterAdminCommands()
{
	CGameConsole* console = GetConsole();
	if (!console || !m_bAdminCommands)
		return;
	for (const char* name : {"kick", "ban", "unban", "restart", "portalstatus", "portaldisconnect", "portalconnect",
	                         "portalusers"})
		console->SetCommand(name, nullptr, nullptr);
	m_bAdminCommands = false;
}

void CFrameworkServer::KickCommand(const char* arguments, void* context)
{
	auto* self = static_cast<CFrameworkServer*>(context);
	CGameConsole* console = self->GetConsole();
	if (!arguments) {
		if (console)
			console->Printf("Usage: kick <clientid> [reason]\n");
		return;
	}
	int client = 0, used = 0;
	// %n stores how many characters the number used, so the rest of the line can serve as the
	// reason. For example, "7 spamming" gives client 7, used 1 and the reason "spamming".
	CServerConnection* record = sscanf(arguments, "%d%n", &client, &used) == 1 ? self->FindClient(client) : nullptr;
	if (!record) {
		if (console)
			console->Printf("No client %s\n", arguments);
		return;
	}
	const char* rest = arguments + used;
	while (*rest == ' ')
		++rest;
	// A bare id, as in "7", gets the default reason.
	const std::string reason = *rest ? rest : "no reason specified";
	// The kick is scheduled before the player record is checked, so a client without one is still
	// kicked, just without the console line and chat message.
	self->ScheduleKick(client, drKickedFromAdmin);
	gdb::IGameDataBase* db = Database();
	if (!record->m_Player || !db || !db->PropertyExists(record->m_Player))
		return;
	const std::string name = AdminPlayerName(record->m_Player);
	if (console)
		console->Printf("Kicked player %s (%s)", name.c_str(), reason.c_str());
	// The name and reason are escaped because they are placed inside quoted strings of the
	// script-formatted chat text.
	const std::string text = "[fmt]~~Net.CustomKick~~{'player': '" + EscapeScriptString(name.c_str()) +
	                         "', 'reason': '" + EscapeScriptString(reason.c_str()) + "'}";
	// Sent hidden, unlike the ban message below.
	SendServerChat(text.c_str(), true);
}

void CFrameworkServer::BanCommand(const char* arguments, void* context)
{
	auto* self = static_cast<CFrameworkServer*>(context);
	CGameConsole* console = self->GetConsole();
	if (!arguments) {
		if (console)
			console->Printf("Usage: ban <clientid>\n");
		return;
	}
	char* end = nullptr;
	errno = 0;
	const long client = strtol(arguments, &end, 10);
	while (end && *end == ' ')
		++end;
	// The whole argument must be the number, trailing spaces allowed. "12 " is accepted, while
	// "12x", an empty argument or a value outside int range is refused.
	const bool number = end != arguments && end && !*end && !errno && client >= INT_MIN && client <= INT_MAX;
	CServerConnection* record = number ? self->FindClient(static_cast<int32_t>(client)) : nullptr;
	if (!record) {
		if (console)
			console->Printf("No client %s\n", arguments);
		return;
	}
	// Scheduling the kick and banning happen in this order. BanPlayer does its own record checks
	// and bans nothing for a client without a named player.
	self->ScheduleKick(static_cast<int32_t>(client), drKickedFromAdmin);
	self->BanPlayer(static_cast<int32_t>(client));
	gdb::IGameDataBase* db = Database();
	if (!record->m_Player || !db || !db->PropertyExists(record->m_Player))
		return;
	const std::string name = AdminPlayerName(record->m_Player);
	if (console)
		console->Printf("Kicked player %s \n", name.c_str());
	const std::string text = "[fmt]~~Net.KickBanned~~'" + EscapeScriptString(name.c_str()) + "'";
	SendServerChat(text.c_str(), false);
}

void CFrameworkServer::UnbanCommand(const char* arguments, void* context)
{
	auto* self = static_cast<CFrameworkServer*>(context);
	CGameConsole* console = self->GetConsole();
	if (!arguments) {
		if (console)
			console->Printf("Usage: unban playername\n");
		return;
	}
	// The whole argument text is the name, matched without regard to case.
	const bool found = self->UnbanPlayer(arguments);
	if (console) {
		if (found)
			console->Printf("Unbanned player %s\n", arguments);
		else
			console->Printf("Player %s is not banned\n", arguments);
	}
}

void CFrameworkServer::RestartCommand(const char*, void*)
{
	net::ScriptMapRestart();
}

CConsoleCommandTable* CFrameworkServer::PortalConsole()
{
	CGameConsole* console = GetConsole();
	// The notice is only a warning. The console is still returned, so the portal commands go on to
	// run.
	if (console && !m_pPortal->IsActive())
		console->Printf("** portal not enabled for this server **\n");
	return console;
}

void CFrameworkServer::PortalStatusCommand(const char*, void* context)
{
	auto* self = static_cast<CFrameworkServer*>(context);
	CConsoleCommandTable* console = self->PortalConsole();
	if (!console)
		return;
	std::string status = self->m_pPortal->GetStatusText();
	// Newlines become spaces so the status prints as one console line.
	std::replace(status.begin(), status.end(), '\n', ' ');
	console->Printf("** portal status: %s\n", status.c_str());
}

void CFrameworkServer::PortalDisconnectCommand(const char* arguments, void* context)
{
	auto* self = static_cast<CFrameworkServer*>(context);
	CConsoleCommandTable* console = self->PortalConsole();
	// The argument must equal the web password exactly. The check runs even without a console, and
	// only the refusal message needs one.
	if (!arguments || !TextsEqual(arguments, net::Config().WWWPassword)) {
		if (console)
			console->Printf("^2** Incorrect passord!\n");
		return;
	}
	self->m_pPortal->LogOff();
}

void CFrameworkServer::PortalConnectCommand(const char*, void* context)
{
	auto* self = static_cast<CFrameworkServer*>(context);
	// The console may be null here; it is passed on as returned.
	self->m_pPortal->ConnectFromConsole(self->PortalConsole());
}

void CFrameworkServer::PortalUsersCommand(const char*, void* context)
{
	auto* self = static_cast<CFrameworkServer*>(context);
	self->m_pPortal->PrintAuthorisedUsers(self->PortalConsole());
}

// --- Portal events ---

void CFrameworkServer::DrainPortalEvents()
{
	// The drain time is stamped before the queue is emptied, and events are then handled in the
	// order they are popped until none remain.
	m_pPortal->StampDrainTime();
	while (std::unique_ptr<SPortalEvent> event = m_pPortal->PopEvent())
		HandlePortalEvent(*event);
}

void CFrameworkServer::HandlePortalEvent(const SPortalEvent& event)
{
	switch (event.kind) {
		case SPortalEvent::KIND_STATUS: {
			if (CGameConsole* console = GetConsole()) {
				switch (event.state) {
					case 0: console->Printf("portal: Status changed to disconnected. (Code %d)\n", event.code); break;
					case 1: console->Printf("portal: Connecting to portal. (Code %d)\n", event.code); break;
					case 2:
						console->Printf("portal: Connection to portal established. Server logging in. (Code %d)\n",
						                event.code);
						break;
					case 3: console->Printf("portal: Server room created (Code %d)\n", event.code); break;
					case 4: console->Printf("portal: Error code %d\n", event.code); break;
					default:
						console->Printf("portal: Unknown status code %d [Error code: %d]\n", event.state, event.code);
				}
			}
			// The portal is told of the change whether or not a console exists to print it.
			m_pPortal->OnStatusChange(event.state, event.code);
			break;
		}
		case SPortalEvent::KIND_JOIN_REQUEST: {
			const std::string& user = event.text;
			const size_t at = user.find('@');
			bool allowed = false;
			if (at == std::string::npos) {
				logging.Log(kNetWarn, "portal: Refusing authorisation for user *%s* -> username not valid!", user.c_str());
			} else {
				logging.Log(kNetInfo, "portal: Checking authorisation for user *%s*", user.c_str());
				// The part before the first '@' is the name checked against the ban list,
				// case-insensitively, so "name@domain" is checked as "name". A user starting with
				// '@' is refused.
				allowed = at > 0 && !IsBanned(user.substr(0, at).c_str());
			}
			logging.Log(kNetInfo, "portal: User *%s* : allowed = %d", user.c_str(), allowed ? 1 : 0);
			// A reply is sent for every join request, allowed or not.
			m_pPortal->UserJoinReply(user.c_str(), event.sender.c_str(), allowed);
			break;
		}
		case SPortalEvent::KIND_MESSAGE:
			// Messages from the portal are accepted and ignored.
			break;
		default:
			logging.Log(kNetWarn, "CFrameworkServer::ParsePortalCommand: Unsupported command %d from portal", event.kind);
	}
}
