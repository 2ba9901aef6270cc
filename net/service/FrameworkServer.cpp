/*
 * Runs the game server's side of the network service: it opens the UDP game port and an optional
 * web server, admits clients through challenge and login, and keeps one CServerConnection per
 * client in three containers that must stay in step (m_Clients for iteration, m_Table indexed by
 * client id for lookup, m_Ids for the id list). CmdCheckpoint and SynchStep move each record
 * through login, resources, clock, area of interest and game, while a process-wide count of
 * synchronising clients pauses the high-ping kick. Each tick ProcessIncoming spends bandwidth and
 * parses input, then UpdatePass runs the per-client send pass inside one host send batch. Kicks
 * are only queued during a pass and carried out at its end by ProcessKicks, so records are never
 * deleted while a pass still walks them.
 */
#include "net/service/FrameworkServer.h"

#include "base/AppTimer.h"
#include "base/Assert.h"
#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "base/NetworkSettings.h"
#include "engine/App.h"
#include "engine/ExitStatus.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "net/service/NetModule.h"
#include "net/service/Players.h"
#include "net/service/Protocol.h"
#include "net/service/ScriptEntryPoints.h"
#include "net/service/ServiceUtil.h"
#include "net/transport/BrellComm.h"
#include "net/transport/Command.h"
#include "net/transport/NetLog.h"
#include "net/transport/NetTrafficStats.h"
#include "net/transport/RejectLog.h"
#include "platform/os/Os.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <sys/time.h>

namespace {

using net::kNetInfo;
using net::kNetWarn;
using net::kNetError;
using net::kServerConfigPath;
using gdb::Database;

// The process-wide synchronisation count and when it last fell to 0.
int s_iSynchingClients = 0;
// Application time in whole seconds, set by EndSynch each time the count reaches 0; the high-ping
// check in UpdatePass stays paused until highpingtime seconds past this mark.
uint32_t s_uSynchZeroSeconds = 0;
// Chosen once per process by OpenStatisticsFile and reused by every later statistics write.
std::string s_StatisticsPath;
bool s_bStatisticsStarted = false;

// Set by SetNetworkClientFactory; CreateNetworkService uses it only on a process that is not a
// server.
TNetworkClientFactory s_ClientFactory = nullptr;

// Scoped lock: enters the critical section on construction and leaves it on destruction, so every
// return path of ProcessIncoming and UpdatePass releases the lock.
struct SLock
{
	explicit SLock(base::CCriticalSection& lock) : m_Lock(lock) { m_Lock.Enter(); }
	~SLock() { m_Lock.Leave(); }
	base::CCriticalSection& m_Lock;
};

// Whether two passwords are equal, in a time that depends only on the
// room of the field.
bool PasswordsEqual(const char* a, const char* b)
{
	// Every byte difference is ORed into diff rather than returned early, and once a string has
	// reached its NUL it is read as zeros, so the loop always runs kLoginPasswordChars + 1 times
	// and never reads past either terminator. Example: "ab" against "abc" gives 0 ^ 'c' at index
	// 2, so diff is nonzero.
	unsigned diff = 0;
	bool aEnded = false, bEnded = false;
	for (int i = 0; i <= kLoginPasswordChars; ++i) {
		const unsigned char ca = aEnded ? 0 : static_cast<unsigned char>(a[i]);
		const unsigned char cb = bEnded ? 0 : static_cast<unsigned char>(b[i]);
		diff |= static_cast<unsigned>(ca ^ cb);
		aEnded = aEnded || ca == 0;
		bEnded = bEnded || cb == 0;
	}
	return diff == 0;
}

// True if the text holds a byte below 0x20 or DEL; CmdInitClient refuses such login names.
bool HasControlByte(const char* text)
{
	for (const char* p = text; *p; ++p)
		if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
			return true;
	return false;
}

// A text member of a record, NUL-terminated in out.
void ReadText(const gdb::CDataType* type, const void* data, const char* member, char* out, size_t room)
{
	// Out is always NUL-terminated, so callers get an empty string when the type, the data, the
	// member or its size is missing.
	out[0] = 0;
	if (!type || !data)
		return;
	gdb::SDataRef ref;
	const char* p = static_cast<const char*>(type->Get(member, &ref, static_cast<char*>(const_cast<void*>(data))));
	if (!p || ref.size <= 0)
		return;
	// The copy stops at a NUL, at the member's size or at room - 1 bytes, whichever comes first.
	// Example: room 33 and a 64-byte member give at most 32 characters plus the terminator.
	const size_t n = strnlen(p, std::min(room - 1, static_cast<size_t>(ref.size)));
	memcpy(out, p, n);
	out[n] = 0;
}

uint32_t ReadWord(const gdb::CDataType* type, const void* data, const char* member)
{
	if (!type || !data)
		return 0;
	gdb::SDataRef ref;
	const char* p = static_cast<const char*>(type->Get(member, &ref, static_cast<char*>(const_cast<void*>(data))));
	// Starts at zero and takes at most the first four bytes of the member, so a shorter member
	// leaves the rest of the word zero and a missing one yields 0.
	uint32_t value = 0;
	if (p && ref.size >= 1)
		memcpy(&value, p, std::min<size_t>(4, static_cast<size_t>(ref.size)));
	return value;
}

std::string LocalStamp()
{
	timeval now{};
	gettimeofday(&now, nullptr);
	tm local{};
	localtime_r(&now.tv_sec, &local);
	char text[64];
	// Day.month.two-digit-year hour:minute:second.millisecond in local time; it opens each
	// statistics block.
	snprintf(text, sizeof text, "%02d.%02d.%02d %02d:%02d:%02d.%03d", local.tm_mday, local.tm_mon + 1,
	         local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000));
	return text;
}

}  // namespace

void SetNetworkClientFactory(TNetworkClientFactory factory) { s_ClientFactory = factory; }

INetworkService* CreateNetworkService()
{
	// On a server this returns a new CFrameworkServer, or null if the allocation fails; elsewhere
	// it returns the installed factory's result, or null when no factory is set.
	if (base::blGlobal.bIsServer)
		return new (std::nothrow) CFrameworkServer();
	return s_ClientFactory ? s_ClientFactory() : nullptr;
}

// The base class receives a new BrellComm host layer that this object owns; the destructor deletes
// it.
CFrameworkServer::CFrameworkServer(portal::IHostlink* portal)
    : NetServiceBase(new BrellComm()), m_pPortal(std::make_unique<CPortalServer>(*this, portal)),
      m_uStatisticsMark(CAppTimer::GetAppTime())
{
}

CFrameworkServer::~CFrameworkServer()
{
	logging.Log(base::LOG_INFO, "network server destructor");
	// Clients are disconnected and the web server is dropped before the host layer is deleted on
	// the last line, because the disconnect sends commands through that host layer.
	DisconnectAll();
	m_pWebserver.reset();
	if (m_pStatistics)
		fclose(m_pStatistics);
	delete GetHostLayer();
}

int CFrameworkServer::GetSynchingClients() { return s_iSynchingClients; }
const std::string& CFrameworkServer::GetStatisticsPath() { return s_StatisticsPath; }

namespace {

// A server that cannot open a port does not run: the reason as an ERROR
// line, then the close in order with the exit status given.
void RefuseStart(int status, const char* reason)
{
	logging.Log(base::LOG_ERROR, "%s", reason);
	QuitWithStartFailure(status, reason);
}

// The ERROR line of a setting that the configuration found invalid.
bool RefuseInvalidSetting(const char* who, const char* key, const char* what)
{
	if (!base::IsInvalidNetworkKey(net::Config(), key))
		return false;
	char reason[kExitReasonChars + 1];
	snprintf(reason, sizeof reason, "%s: not started: the setting '%s' is %s", who, key, what);
	RefuseStart(kExitBadNetworkSetting, reason);
	return true;
}

}  // namespace

bool CFrameworkServer::StartServer()
{
	constexpr const char* kWho = "game server";
	// A second call on an open port returns true without checking the settings again.
	if (GetHostLayer()->IsActive())
		return true;  // open already
	// Invalid port or ip settings stop the start with an exit status before any socket is tried;
	// RefuseInvalidSetting has already logged and quit when it returns true.
	if (RefuseInvalidSetting(kWho, "port", "no port (a whole number from 0 to 65535)") ||
	    RefuseInvalidSetting(kWho, "ip", "no IPv4 address (a.b.c.d)"))
		return false;
	const uint16_t port = net::Config().port;
	MTUDP& transport = GetHostLayer()->GetTransport();
	if (!GetHostLayer()->StartServer(port)) {
		char reason[kExitReasonChars + 1];
		// The failure text names the failing call and the system error that the transport
		// recorded, and is sent to the exit path as the reason.
		snprintf(reason, sizeof reason, "%s: cannot open the game port UDP %s:%u: %s() failed: %s", kWho,
		         FormatIPAddress(net::Config().ip, 0), port, transport.GetStartFailedCall(),
		         strerror(transport.GetStartError()));
		RefuseStart(kExitPortNotOpened, reason);
		return false;
	}
	logging.Log(base::LOG_INFO, "%s: listening on UDP %s:%u", kWho, FormatIPAddress(transport.GetLocalAddress(), 0),
	            transport.GetListenPort());
	return true;
}

void CFrameworkServer::StartWebserver()
{
	// A server that is closing because a port failed opens no other.
	if (m_pWebserver || IsStartFailureStatus(app.GetExitStatus()))
		return;
	if (RefuseInvalidSetting("webserver", "WWWPort", "no port (a whole number from 0 to 65535)") ||
	    RefuseInvalidSetting("webserver", "WWWBindAddress", "no IPv4 address (a.b.c.d)"))
		return;
	// A WWWPort of 0 means no web server and is not an error; any other value outside 1 to 65535
	// ends the start.
	if (net::Config().WWWPort == 0)
		return;
	if (net::Config().WWWPort < 1 || net::Config().WWWPort > 65535) {
		char reason[kExitReasonChars + 1];
		snprintf(reason, sizeof reason, "webserver: not started: WWWPort %d is no TCP port", net::Config().WWWPort);
		RefuseStart(kExitBadNetworkSetting, reason);
		return;
	}
	m_pWebserver = std::make_unique<webadmin::CWebserver>(this, &m_Bans, static_cast<uint16_t>(net::Config().WWWPort));
	// A web server that failed to open its port ends the process with the failure status it
	// reports.
	if (const int failure = m_pWebserver->GetStartFailure())
		QuitWithStartFailure(failure, m_pWebserver->GetStartFailureText().c_str());
}

void CFrameworkServer::PollWebServer()
{
	if (m_pWebserver)
		m_pWebserver->Poll();
}

void CFrameworkServer::RegisterConsoleCommands()
{
	RegisterSharedConsoleCommands();
	RegisterPlayerConsoleCommands();
	RegisterAdminCommands();
	// Guarded on the module index so that a second registration of console commands does not
	// register the net module twice; ban and welcome files are reloaded on every call.
	if (m_iNetModule < 0)
		m_iNetModule = netmodule::RegisterServer(this);
	LoadBanFile();
	LoadWelcomeFile();
}

// --- Lookups ---

CServerConnection* CFrameworkServer::FindClient(int32_t client) const
{
	// The table is indexed by client id. The local and no-client ids, negative ids and ids beyond
	// the table all yield null, as do the slots of removed clients, which RemoveClient sets to
	// null.
	if (client == kLocalClientId || client == kNoClientId || client < 0 ||
	    static_cast<size_t>(client) >= m_Table.size())
		return nullptr;
	return m_Table[static_cast<size_t>(client)];
}

const void* CFrameworkServer::ServerConfig() const
{
	gdb::IGameDataBase* db = Database();
	if (!db)
		return nullptr;
	const gdb::PropertyId id = db->GetPropertyIDIfExists(kServerConfigPath);
	// Data is returned only when the property exists, has the server-config type code and is at
	// least as large as T_SERVERCONFIG, which is what lets callers cast it to that struct without
	// further checks.
	if (!id || db->GetPropertyFCC(id) != gdb::fccT_SERVERCONFIG ||
	    db->GetPropertySize(id) < static_cast<int>(sizeof(gdb::T_SERVERCONFIG)))
		return nullptr;
	return db->GetPropertyData(id, nullptr);
}

gdb::PropertyId CFrameworkServer::GameStateProperty() const
{
	// Yields 0 when the game-logic object does not implement INetGameState, when it reports no id,
	// or when that property is no longer in the database.
	auto* source = dynamic_cast<INetGameState*>(GetGameLogicObject());
	gdb::IGameDataBase* db = Database();
	const gdb::PropertyId id = source ? source->GetGameStateID() : 0;
	return id && db && db->PropertyExists(id) ? id : 0;
}

const char* CFrameworkServer::GetAddressText(int32_t client)
{
	if (client == kLocalClientId) {
		// Built on the first call from host address 0 and the listen port, then reused by every
		// later call.
		static std::string local;
		if (local.empty())
			local = FormatIPAddress(GetHostLayer()->GetHostAddress(0), GetHostLayer()->GetTransport().GetListenPort());
		return local.c_str();
	}
	CServerConnection* record = FindClient(client);
	return record ? record->GetAddressText() : "n/a";
}

CNetworkInfo CFrameworkServer::GetConnectionStats(int32_t client)
{
	CServerConnection* record = FindClient(client);
	// Unknown clients get the server's own statistics instead of an error.
	return record ? record->GetPreviousInfo() : m_OwnStatistics;
}

void CFrameworkServer::GetTraffic(uint32_t& received, uint32_t& sent)
{
	received = m_uTrafficReceived;
	sent = m_uTrafficSent;
}

gdb::PropertyId CFrameworkServer::GetPlayerProperty(int32_t client)
{
	CServerConnection* record = FindClient(client);
	if (!record) {
		logging.Log(kNetError, "GetPlayerProperty: cannot find client entry %ld", static_cast<long>(client));
		return 0;
	}
	return record->m_Player;
}

void CFrameworkServer::ScheduleKick(int32_t client, int reason) { m_Kicks.emplace_back(client, reason); }

// --- The gate ---

bool CFrameworkServer::ValidateCommand(CCommand* command)
{
	const int32_t sender = command->GetSender();
	// The first byte of the buffer is the command code; the gate also receives senders that have
	// no record yet, for which FindClient yields null.
	return ServerGateAccepts(FindClient(sender), sender, command->GetBuffer()[0]);
}

// --- Challenge and login ---

void CFrameworkServer::ReplyChallenge(int32_t client, uint8_t result, uint32_t value, uint8_t number)
{
	// Sent unreliably straight through the host layer rather than through a record, so a refusal
	// can reach a sender that has no record.
	if (CCommand* reply = BuildChallengeAckCommand(result, value, number))
		GetHostLayer()->SendCommand(reply, client, 'u');
}

bool CFrameworkServer::DisplaceStaleRecord()
{
	const uint32_t now = CAppTimer::GetAppTime();
	// Only one stale record is removed per call, and the scan stops right after RemoveClient
	// because that call erases from m_Clients while it is being walked. The unsigned subtraction
	// keeps the age right across a wrap of the application timer.
	for (CServerConnection* record : m_Clients)
		if (!record->IsLoggedIn() && now - record->m_uLoginMark >= kLoginGraceMs) {
			const int32_t id = record->GetClientId();
			logging.Log(kNetWarn, "client %ld: not logged in after %u ms, making room", static_cast<long>(id),
			            static_cast<unsigned>(now - record->m_uLoginMark));
			RemoveClient(id);
			return true;
		}
	return false;
}

void CFrameworkServer::CmdChallenge(CCommand* command)
{
	SChallengeCommand challenge;
	if (!ReadChallenge(*command, challenge))
		return;
	const int32_t client = command->GetSender();
	const long id = client;
	net::CRejectLog& reject = net::RejectLog();
	const uint64_t source = net::CommandSource(client);
	// A wrong cookie is logged to the reject log and gets no reply at all; a wrong version gets a
	// reply that carries the server's protocol version.
	if (challenge.cookie != GetInitCookie()) {
		reject.Log(source, kNetError, "client %ld: wrong init cookie %08x, expected %08x", id, challenge.cookie,
		           GetInitCookie());
		return;
	}
	if (challenge.version != GetProtocolVersion()) {
		ReplyChallenge(client, ERROR_UNSUPPORTED_VERSION, GetProtocolVersion(), challenge.number);
		reject.Log(source, kNetWarn, "client %ld: unsupported version %d expected %d\n", id, challenge.version,
		           static_cast<int>(GetProtocolVersion()));
		return;
	}
	// A repeated challenge from a client that already has a record creates nothing new and only
	// gets INIT_OK again.
	if (!FindClient(client)) {
		const auto* config = static_cast<const gdb::T_SERVERCONFIG*>(ServerConfig());
		// The limit comes from the server-config property when there is one, otherwise from the
		// framework configuration; when the server is full, a record that has waited past its
		// login grace gives up its place.
		const int maxClients = config ? static_cast<int>(config->maxclients) : net::Config().maxclients;
		if (GetClientCount() >= maxClients && !DisplaceStaleRecord()) {
			ReplyChallenge(client, ERROR_SERVER_FULL, static_cast<uint32_t>(GetClientCount()), challenge.number);
			reject.Log(source, kNetWarn, "client %ld: server full, maxclients %d, have %d\n", id, net::Config().maxclients,
			           GetClientCount());
			return;
		}
		auto* record = new (std::nothrow) CServerConnection(client, base::blGlobal.GameTimeLogic, GetHostLayer());
		if (!record) {
			ReplyChallenge(client, ERROR_CRITICAL, 0, challenge.number);
			logging.Log(kNetWarn, "client %ld: new failed, cannot add", id);
			return;
		}
		// The login grace of DisplaceStaleRecord counts from this mark.
		record->m_uLoginMark = CAppTimer::GetAppTime();
		GetHostLayer()->AdmitHost(client);
		m_Clients.push_back(record);
		m_Ids.Add(client);
		// The table grows to reach the new id with null slots between, so FindClient can index it
		// directly.
		if (m_Table.size() <= static_cast<size_t>(client))
			m_Table.resize(static_cast<size_t>(client) + 1, nullptr);
		m_Table[static_cast<size_t>(client)] = record;
		record->m_Player = CreatePlayerProperty(client, nullptr);
	}
	logging.Log(kNetInfo, "client %ld: got cmdChallenge from %s (%d), sending challenge ack\n", id,
	            FindClient(client)->GetAddressText(), challenge.number);
	ReplyChallenge(client, INIT_OK, 0, challenge.number);
}

void CFrameworkServer::CmdInitClient(CCommand* command)
{
	const int32_t client = command->GetSender();
	const long id = client;
	CServerConnection* record = FindClient(client);
	if (!record) {
		logging.Log(kNetError, "CmdInitClient: client %ld not found", id);
		return;
	}
	auto login = std::make_unique<SInitClientCommand>();
	if (!ReadInitClient(*command, *login))
		return;
	// An empty name or one holding a control character is refused before any authorisation is
	// attempted.
	if (!login->login[0] || HasControlByte(login->login)) {
		logging.Log(kNetWarn, "client %ld: login refused, the name is empty or holds a control character", id);
		ScheduleKick(client, drUnauthorised);
		return;
	}
	if (!net::Config().serverlanonly) {
		int reason = drUnauthorised;
		const bool authorised = m_pPortal->IsClientAuthorised(login->login, login->password, client, reason);
		// The password buffer is zeroed as soon as the portal has seen it.
		memset(login->password, 0, sizeof login->password);
		if (!authorised) {
			logging.Log(kNetWarn, "Client '%ld' : login '%s' denied -> portal.IsClientAuthorised() returned false, reason: %d",
			            id, login->login, reason);
			ScheduleKick(client, reason);
			return;
		}
	}
	const auto* config = static_cast<const gdb::T_SERVERCONFIG*>(ServerConfig());
	char expected[kLoginPasswordChars + 1] = {};
	// The expected password is copied into a zeroed buffer and terminated at kLoginPasswordChars
	// whatever the configured field holds; without a server config it stays empty.
	if (config)
		memcpy(expected, config->serverPassword, std::min(sizeof expected - 1, sizeof config->serverPassword));
	expected[kLoginPasswordChars] = 0;
	const bool matches = PasswordsEqual(expected, login->password);
	memset(login->password, 0, sizeof login->password);
	// The password is enforced only on a LAN-only server that has a non-empty server password
	// configured.
	if (net::Config().serverlanonly && expected[0] && !matches) {
		memset(expected, 0, sizeof expected);
		logging.Log(kNetWarn, "client %ld: login of '%s' failed, wrong password", id, login->login);
		ScheduleKick(client, drUnauthorised);
		return;
	}
	memset(expected, 0, sizeof expected);
	if (IsBanned(login->login)) {
		logging.Log(kNetInfo, "client %ld: is banned, disconnecting", id);
		ScheduleKick(client, drBanned);
		return;
	}
	// Name conflicts are checked only on a server that is not LAN-only and has a message system,
	// against every other logged-in client that has a player property.
	if (!net::Config().serverlanonly && GetMsgSys())
		for (const CServerConnection* other : m_Clients) {
			const auto* player = other != record && other->IsLoggedIn() && other->m_Player
			                         ? static_cast<const T_PLAYER*>(Database()->GetPropertyData(other->m_Player, nullptr))
			                         : nullptr;
			char name[kPlayerNameChars + 1];
			if (player)
				CopyPlayerName(*player, name);
			if (player && strcmp(name, login->login) == 0) {
				logging.Log(kNetInfo, "portal: Client %ld: Name '%s' conflicts with current user! Refusing connection...",
				            id, login->login);
				ScheduleKick(client, drConflict);
				return;
			}
		}
	// SetRate clamps to minrate..maxrate, so the rate logged and sent back can differ from the one
	// the client asked for.
	record->SetRate(login->rate);
	logging.Log(kNetInfo, "client %ld: initializing, login '%s', rate %d", id, login->login, record->GetRate());

	gdb::IGameDataBase* db = Database();
	const gdb::PropertyId state = GameStateProperty();
	const void* stateData = state ? db->GetPropertyData(state, nullptr) : nullptr;
	// The init ack carries the map file and game area read from the game-state record; missing
	// members read as empty text or 0.
	if (stateData) {
		m_pPortal->PlayerConnect(client);
		const gdb::CDataType* type = db->GetDataType(state);
		char mapFile[kMapFileChars + 1];
		ReadText(type, stateData, "gamemap_mapfile", mapFile, sizeof mapFile);
		CCommand* ack = BuildInitAckCommand(static_cast<uint16_t>(record->GetRate()), mapFile,
		                                    ReadWord(type, stateData, "gamemap_gamearea_x"),
		                                    ReadWord(type, stateData, "gamemap_gamearea_z"),
		                                    ReadWord(type, stateData, "gamemap_gamearea_half_edge"),
		                                    GetServerMessage().c_str());
		// The record is counted as synchronising before the ack is queued, so the high-ping pause
		// starts with the login.
		BeginSynch(*record);
		record->SendReliable(ack);
	} else {
		// Without a game state no ack is sent and the record is not counted as synchronising, but
		// the code below still fills the player and marks the login.
		base::BrellAssert(1, "CmdInitClient(): cannot obtain gamestate");
	}
	if (gdb::IMsgSys* messages = GetMsgSys(); messages && record->m_Player) {
		// The player record is locked through the message system and gets the granted rate, the
		// login time in game-logic time and the name cut to kPlayerNameChars.
		if (auto* player = static_cast<T_PLAYER*>(messages->Lock(record->m_Player, nullptr, nullptr, 0))) {
			player->rate = record->GetRate();
			player->logintime = base::blGlobal.GameTimeLogic;
			memset(player->name, 0, sizeof player->name);
			memcpy(player->name, login->login, strnlen(login->login, kPlayerNameChars));
			messages->Unlock(record->m_Player, 0);
		}
	}
	record->SetLoggedIn(true);
	logging.Log(kNetInfo, "client %ld: is authorized, entering sync procedure", id);
}

void CFrameworkServer::BeginSynch(CServerConnection& record)
{
	// The flag on the record keeps the process-wide count from counting one client twice, whether
	// BeginSynch comes from a login or from ReSynchClient.
	if (record.m_bSynchronising)
		return;
	record.m_bSynchronising = true;
	++s_iSynchingClients;
	logging.Log(kNetInfo, "Add synching client");
	logging.Log(kNetInfo, "synchingClients = %d", s_iSynchingClients);
}

void CFrameworkServer::EndSynch(CServerConnection& record)
{
	// Calling this for a record that is not counted does nothing, so RemoveClient and
	// DisconnectAll may call it for every record.
	if (!record.m_bSynchronising)
		return;
	record.m_bSynchronising = false;
	--s_iSynchingClients;
	logging.Log(kNetInfo, "Delete synching client");
	logging.Log(kNetInfo, "synchingClients = %d", s_iSynchingClients);
	// The second at which the count reached 0 starts the high-ping pause of highpingtime seconds.
	if (s_iSynchingClients == 0)
		s_uSynchZeroSeconds = CAppTimer::GetAppTime() / 1000;
}

// --- Synchronisation ---

void CFrameworkServer::CmdCheckpoint(CCommand* command)
{
	SCheckpointCommand checkpoint;
	if (!ReadCheckpoint(*command, checkpoint))
		return;
	const int32_t client = command->GetSender();
	const long id = client;
	CServerConnection* record = FindClient(client);
	if (!record) {
		logging.Log(kNetError, "CmdCheckpoint: client %ld not found", id);
		return;
	}
	// Finished is the phase the client reports, or -1 when bit 0 of present says the field is
	// absent.
	const int finished = (checkpoint.present & 1u) ? checkpoint.phase : -1;
	switch (record->GetPhase()) {
		// The login checkpoint moves the record to the resource phase at step 0; UpdatePass then
		// calls SynchStep for it on every pass.
		case synchPhaseLogin:
			logging.Log(kNetInfo, "client %ld: synch phase \"login\" complete", id);
			record->SetPhase(synchPhaseResources);
			record->m_iSynchStep = 0;
			break;
		case synchPhaseClock:
			// Only a checkpoint reporting the AOI phase closes the clock phase; any other value is
			// logged and the record stays in the clock phase.
			if (finished != synchPhaseAOI) {
				net::RejectLog().Log(net::CommandSource(client), kNetWarn,
				                     "client %ld: expected clock complete, received phase %d, dropping checkpoint", id,
				                     finished);
				break;
			}
			logging.Log(kNetInfo, "client %ld: synch phase \"clock\" complete", id);
			record->SetPhase(synchPhaseAOI);
			// The script hook runs before the first area-of-interest pass, and the checkpoint is
			// queued after it, so the client sees the pass's creations before the checkpoint.
			net::ScriptOnSynchAOI(client);
			HandleClientAOI(*record);
			record->SendReliable(BuildCheckpointCommand(-1));
			break;
		case synchPhaseAOI:
			record->SetPhase(synchPhaseInGame);
			net::ScriptOnGameStart(client);
			record->SendReliable(BuildCheckpointCommand(-1));
			logging.Log(kNetInfo, "client %ld: synch procedure completed, entering game", id);
			// Entering the game ends the synchronisation count for this client.
			EndSynch(*record);
			break;
		default:
			net::RejectLog().Log(net::CommandSource(client), kNetWarn, "illegal synch phase: finished %d, requested %d",
			                     finished, record->GetPhase());
	}
}

void CFrameworkServer::SynchStep(CServerConnection& record)
{
	const int32_t client = record.GetClientId();
	// The script is asked for one step at a time, and a new step starts only once no reliable
	// commands are queued. Example: step 0 queues commands and returns next 1; the loop stops
	// until later passes have sent them, then step 1 runs.
	while (!record.HasQueuedReliable() && record.m_iSynchStep >= 0) {
		logging.Log(kNetInfo, "PYTHON: OnSynchStep() for client %ld step %d", static_cast<long>(client),
		            record.m_iSynchStep);
		int64_t next = 0;
		// A failed script call ends the resource phase as a negative next step would.
		if (!net::ScriptOnSynchStep(client, record.m_iSynchStep, next)) {
			logging.Log(kNetWarn, "client %ld: OnSynchStep failed at step %d, ending the resource phase",
			            static_cast<long>(client), record.m_iSynchStep);
			next = -1;
		}
		if (next < 0) {
			logging.Log(kNetInfo, "client %ld: synch phase \"resources 2\" complete", static_cast<long>(client));
			record.m_iSynchStep = -1;
			record.SetPhase(synchPhaseClock);
			// A negative step moves the record to the clock phase, queues the checkpoint and
			// flushes the reliable buffers at once.
			record.SendReliable(BuildCheckpointCommand(-1));
			record.FlushReliableBuffers();
			return;
		}
		// Steps above INT32_MAX are clamped so the value fits the int field, and a clamped step
		// stays non-negative.
		record.m_iSynchStep = static_cast<int>(std::min<int64_t>(next, INT32_MAX));
	}
}

void CFrameworkServer::CmdClock(CCommand* command)
{
	SClockRequestCommand request;
	if (!ReadClockRequest(*command, request))
		return;
	CServerConnection* record = FindClient(command->GetSender());
	if (!record) {
		logging.Log(kNetError, "client %ld: clock, cannot find client entry", static_cast<long>(command->GetSender()));
		return;
	}
	const uint32_t now = base::blGlobal.GameTime;
	logging.Log(kNetInfo, "client %ld: requested clock synch at %lu, replying %lu",
	            static_cast<long>(command->GetSender()), static_cast<unsigned long>(request.clientTime),
	            static_cast<unsigned long>(now));
	// The reply echoes the client's own request time together with the server's GameTime, which
	// the client needs to match the reply to its request.
	record->SendReliable(BuildClockReplyCommand(request.clientTime, now));
}

void CFrameworkServer::CmdKeepAlive(CCommand* command)
{
	SKeepAliveCommand keepAlive;
	if (!ReadKeepAlive(*command, keepAlive))
		return;
	const long id = command->GetSender();
	CServerConnection* record = FindClient(command->GetSender());
	if (!record) {
		logging.Log(kNetError, "CmdKeepAlive: client %ld not found", id);
		return;
	}
	// Before the AOI phase only the arrival is logged; from then on the delay is game-logic time
	// minus the client's time.
	if (record->GetPhase() < synchPhaseAOI)
		logging.Log(base::LOG_HALVAR | base::LOG_INFO, "client %ld: KeepAlive", id);
	else
		logging.Log(base::LOG_HALVAR | base::LOG_INFO, "client %ld: KeepAlive client time %lu delay %dms", id,
		            static_cast<unsigned long>(keepAlive.time),
		            static_cast<int>(base::blGlobal.GameTimeLogic - keepAlive.time));
}

void CFrameworkServer::CmdDisconnect(CCommand* command)
{
	const int32_t client = command->GetSender();
	if (!FindClient(client)) {
		logging.Log(kNetError, "client %ld: disconnect requested but client not found", static_cast<long>(client));
		return;
	}
	logging.Log(kNetInfo, "client %d: disconnect", static_cast<int>(client));
	RemoveClient(client);
}

void CFrameworkServer::CmdCreateFolder(CCommand* command)
{
	SCreateFolderCommand folder;
	if (!ReadCreateFolder(*command, folder))
		return;
	// A folder creation from a client is only recorded in the reject log; nothing is created.
	net::RejectLog().Log(net::CommandSource(command->GetSender()), kNetWarn,
	                     "client %ld: received folder creation for %x \"%s\" parent %x",
	                     static_cast<long>(command->GetSender()), folder.folder, folder.name, folder.parent);
}

void CFrameworkServer::ReSynchClient(int32_t client)
{
	CServerConnection* record = FindClient(client);
	if (!record)
		return;
	logging.Log(kNetInfo, "re-synching client %ld", static_cast<long>(client));
	// Only an in-game client is counted again, because a client still in its synchronisation is
	// already counted; the area-of-interest pass restarts with an unknown centre.
	if (record->GetPhase() == synchPhaseInGame)
		BeginSynch(*record);
	record->SetPhase(synchPhaseAOI);
	record->m_bCenterKnown = false;
}

// --- The update ---

void CFrameworkServer::ProcessIncoming(uint32_t time)
{
	SLock lock(GetLock());
	// Budgets are spent for the time passed before parsing, all under the service lock; the loop
	// runs from last to first.
	for (size_t i = m_Clients.size(); i-- > 0;)
		m_Clients[i]->UpdateBandwidth(time);
	ParseCommand(time);
	DrainPortalEvents();
}

void CFrameworkServer::Update(uint32_t time) { UpdatePass(time, true); }

void CFrameworkServer::UpdateConnections(uint32_t time) { UpdatePass(time, false); }

void CFrameworkServer::UpdatePass(uint32_t time, bool full)
{
	SLock lock(GetLock());
	const uint32_t now = CAppTimer::GetAppTime();
	// The one-second tasks run on the first pass more than kOneSecondMs after the mark; the
	// comparison is on the time given, not the application clock.
	const bool oneSecond = time - m_uOneSecondMark > kOneSecondMs;
	if (oneSecond)
		m_uOneSecondMark = time;
	// Statistics are written only by full passes, at most once per kStatisticsIntervalMs of
	// application time.
	const bool statistics = full && now - m_uStatisticsMark > kStatisticsIntervalMs;
	FILE* file = nullptr;
	if (statistics) {
		m_uStatisticsMark = now;
		file = OpenStatisticsFile();
		if (file)
			fprintf(file, "%s %lu clients: %d\n", LocalStamp().c_str(), static_cast<unsigned long>(time),
			        GetClientCount());
	}
	if (full) {
		m_uTrafficReceived = 0;
		m_uTrafficSent = 0;
	}
	const auto* config = static_cast<const gdb::T_SERVERCONFIG*>(ServerConfig());
	BrellComm* host = GetHostLayer();
	size_t aoiPasses = 0;
	if (full) {
		// The passes this update may do: twice those the interval asks of the
		// time since the last update.
		const uint64_t since = m_uLastFullUpdate ? time - m_uLastFullUpdate : 0;
		// The pass count is rounded up before doubling and never below kMinAOIPassesPerUpdate.
		// Example: 10 clients, 50 ms since the last full update and an interval of 500 ms give 2 *
		// (500 + 499) / 500 = 3 passes. The first full update has since = 0.
		aoiPasses = std::max<size_t>(kMinAOIPassesPerUpdate,
		                             static_cast<size_t>(2 * (m_Clients.size() * since + kAOIPassInterval - 1) /
		                                                 kAOIPassInterval));
		m_uLastFullUpdate = time;
	}
	// All sends of the pass go out in one host batch that closes after the loop.
	host->BeginSendBatch();
	for (size_t i = m_Clients.size(); i-- > 0;) {
		CServerConnection& record = *m_Clients[i];
		const int32_t client = record.GetClientId();
		if (full && oneSecond) {
			// The counter advances once for each record in a one-second pass, and the ping of the
			// record in hand is written to its player only on every third advance.
			if (++m_iPingCounter > 2) {
				m_iPingCounter = 0;
				if (gdb::IMsgSys* messages = GetMsgSys(); messages && record.m_Player)
					if (auto* player = static_cast<T_PLAYER*>(messages->Lock(record.m_Player, nullptr, nullptr, 0))) {
						player->ping = static_cast<int16_t>(std::min(host->GetPing(client), 32767));
						messages->Unlock(record.m_Player, 0);
					}
			}
			// The high-ping check pauses for highpingtime seconds after the
			// last synchronising client finished.
			const int kick = config ? config->highpingkick : 0;
			const int seconds = config ? config->highpingtime : 0;
			// The check is paused while any client synchronises or until highpingtime seconds
			// after the count last fell to 0. Example: highpingkick 300 and highpingtime 5 kick an
			// in-game client after five checks in a row with a ping of at least 300.
			const bool paused = s_iSynchingClients > 0 || now / 1000 < s_uSynchZeroSeconds + static_cast<uint32_t>(seconds);
			if (!paused && record.GetPhase() == synchPhaseInGame && kick && seconds) {
				const auto* player = static_cast<const T_PLAYER*>(Database()->GetPropertyData(record.m_Player, nullptr));
				const int ping = player ? player->ping : 0;
				record.m_iHighPingCount = ping >= kick ? record.m_iHighPingCount + 1 : 0;
				if (record.m_iHighPingCount >= seconds)
					ScheduleKick(client, drHighPing);
			}
		}
		if (full && time - record.m_uLastAOIPass > kAOIPassInterval) {
			// Records before the AOI phase just have their mark advanced; later ones take a pass
			// only while the budget lasts, and those left over keep their old mark and are due
			// again on the next full update.
			if (record.GetPhase() < synchPhaseAOI) {
				record.m_uLastAOIPass = time;
			} else if (aoiPasses > 0) {
				--aoiPasses;
				record.m_uLastAOIPass = time;
				HandleClientAOI(record);
			}
		}
		if (record.GetPhase() == synchPhaseInGame)
			record.FlushReliableBuffers();
		if (record.GetPhase() == synchPhaseResources)
			SynchStep(record);
		// The mark is advanced in every phase, but a keep-alive is queued only in game.
		if (now - record.GetKeepAliveMark() > kOneSecondMs) {
			record.SetKeepAliveMark(now);
			if (record.GetPhase() == synchPhaseInGame)
				record.SendUnreliable(BuildKeepAliveCommand());
		}
		if (statistics)
			record.WriteStatistics(file);
		// Overflow only queues a kick; the record is sent to in this pass and removed by
		// ProcessKicks after the loop.
		if (record.GetReliableQueueBytes() > kMaxReliableQueueBytes) {
			logging.Log(kNetWarn, "client %ld: %zu bytes of reliable commands wait, kicking", static_cast<long>(client),
			            record.GetReliableQueueBytes());
			ScheduleKick(client, drBadConnection);
		}
		// The record's own send pass runs after every command of this pass has been queued.
		record.Update(time);
		host->RecordTraffic(client);
		if (full) {
			// Traffic totals are reset and summed only in full passes, from each record's previous
			// statistics.
			m_uTrafficReceived += record.GetPreviousInfo().m_Counters[CNetworkInfo::kReceived];
			m_uTrafficSent += record.GetPreviousInfo().m_Counters[CNetworkInfo::kSent];
		}
	}
	host->EndSendBatch();
	if (statistics && file) {
		if (!m_Clients.empty())
			fprintf(file, "---\n");
		fclose(file);
		// Closed here, so the member is cleared too and the destructor does not close it again.
		m_pStatistics = nullptr;
	}
	// Kicks run after the batch is closed, so records are removed only once no pass holds them.
	ProcessKicks();
}

FILE* CFrameworkServer::OpenStatisticsFile()
{
	if (s_StatisticsPath.empty()) {
		// The first call takes the first number from 1 to 9999 whose file cannot be opened for
		// reading; if none is free the path stays empty and every call logs a warning and returns
		// null.
		for (int n = 1; n < 10000; ++n) {
			char name[96];
			snprintf(name, sizeof name, "$0\\serverstats-%d-%d.txt", static_cast<int>(GetProtocolVersion()), n);
			const std::string path = base::CreatePathName(name).c_str();
			FILE* probe = os::FOpen(path.c_str(), "r");
			if (!probe) {
				s_StatisticsPath = path;
				break;
			}
			fclose(probe);
		}
	}
	FILE* file = s_StatisticsPath.empty() ? nullptr : os::FOpen(s_StatisticsPath.c_str(), "a");
	if (!file) {
		logging.Log(kNetWarn, "cannot write server statistics: %s", s_StatisticsPath.c_str());
		return nullptr;
	}
	// The start header is written once per process, before the first block.
	if (!s_bStatisticsStarted) {
		s_bStatisticsStarted = true;
		const time_t now = time(nullptr);
		char text[32];
		ctime_r(&now, text);
		fprintf(file, "*** SERVER STATISTICS VER %d START %s\n", static_cast<int>(GetProtocolVersion()), text);
	}
	m_pStatistics = file;
	return file;
}

void CFrameworkServer::CheckTimeouts()
{
	const base::CFrameworkConfig& config = net::Config();
	for (size_t i = m_Clients.size(); i-- > 0;) {
		if (i >= m_Clients.size())
			continue;
		CServerConnection& record = *m_Clients[i];
		// In-game clients use clienttimeout and all others synchtimeout, both in seconds.
		const int seconds = record.GetPhase() == synchPhaseInGame ? config.clienttimeout : config.synchtimeout;
		const int reason = GetHostLayer()->HostCheckTimeout(record.GetClientId(), static_cast<uint32_t>(seconds) * 1000);
		if (reason) {
			logging.Log(kNetInfo, "client %ld has dropped (reason %d)", static_cast<long>(record.GetClientId()), reason);
			RemoveClient(record.GetClientId());
			// RemoveClient reshapes m_Clients, so the scan restarts from the end of the new list;
			// the check above skips an index that is out of range.
			i = m_Clients.size();
		}
	}
}

void CFrameworkServer::RemoveClient(int32_t client)
{
	logging.Log(kNetInfo, "removing client %ld out of %d (%d)", static_cast<long>(client), GetClientCount(),
	            static_cast<int>(m_Table.size()));
	for (size_t i = m_Clients.size(); i-- > 0;)
		if (m_Clients[i]->GetClientId() == client) {
			// EndSynch runs before the erase so that a client removed during its synchronisation
			// leaves the process-wide count.
			if (m_Clients[i]->GetPhase() < synchPhaseInGame)
				logging.Log(kNetInfo, "Client removed, who was in synching phase");
			EndSynch(*m_Clients[i]);
			m_Clients.erase(m_Clients.begin() + static_cast<std::ptrdiff_t>(i));
			break;
		}
	// Other records that name this client as their last teamkiller are reset to -1.
	for (CServerConnection* other : m_Clients)
		if (other->m_iLastTeamkiller == client)
			other->m_iLastTeamkiller = -1;
	logging.Log(kNetInfo, "removing client %ld mark 2", static_cast<long>(client));
	gdb::PropertyId player = 0;
	// The record is deleted through the table and its slot set to null; m_Clients no longer holds
	// it by now.
	if (CServerConnection* record = FindClient(client)) {
		player = record->m_Player;
		delete record;
		m_Table[static_cast<size_t>(client)] = nullptr;
	}
	logging.Log(kNetInfo, "removing client %ld mark 3", static_cast<long>(client));
	// The host-layer, id-list, script and portal steps run even when no record was found.
	GetHostLayer()->RecordTraffic(client);
	GetHostLayer()->MarkHostDeleted(client);
	for (uint32_t i = 0; i < m_Ids.GetSize(); ++i)
		if (m_Ids[i] == client) {
			m_Ids.Delete(i);
			break;
		}
	net::ScriptOnDisconnect(client);
	m_pPortal->PlayerDisconnect(client);
	gdb::IGameDataBase* db = Database();
	// The player property is deleted only when it still exists and a message system is present.
	if (player && db && db->PropertyExists(player))
		if (gdb::IMsgSys* messages = GetMsgSys())
			messages->DeleteProperty(player, true);
}

void CFrameworkServer::ProcessKicks()
{
	while (!m_Kicks.empty()) {
		// Kicks are taken first in, first out; a later kick for a client already removed finds no
		// record and is skipped.
		const auto [client, reason] = m_Kicks.front();
		m_Kicks.erase(m_Kicks.begin());
		if (!FindClient(client))
			continue;
		logging.Log(kNetInfo, "disconnecting client %ld, reason %d", static_cast<long>(client), reason);
		// The disconnect goes straight to the host layer before the record is removed.
		GetHostLayer()->SendCommand(BuildDisconnectCommand(reason), client, 'u');
		RemoveClient(client);
	}
}

void CFrameworkServer::DisconnectAll()
{
	BrellComm* host = GetHostLayer();
	// Every client is sent a shutdown disconnect and its record is deleted; unlike RemoveClient,
	// no script or portal hooks run.
	for (size_t i = m_Clients.size(); i-- > 0;) {
		CServerConnection* record = m_Clients[i];
		const int32_t client = record->GetClientId();
		logging.Log(kNetInfo, "disconnecting client %ld", static_cast<long>(client));
		host->SendCommand(BuildDisconnectCommand(drServerShutdown), client, 'u');
		host->RecordTraffic(client);
		host->MarkHostDeleted(client);
		EndSynch(*record);
		delete record;
	}
	// All three containers are cleared together because the records they pointed to are gone.
	m_Clients.clear();
	m_Table.clear();
	m_Ids.Clear();
	host->Cleanup();
}

void CFrameworkServer::Stop()
{
	// Runs once; later calls return at once.
	if (m_bStopped)
		return;
	m_bStopped = true;
	DisconnectAll();
	m_pPortal->LogOff();
	m_pWebserver.reset();
	netmodule::Unregister(m_iNetModule, this);
	UnregisterAdminCommands();
	StopShared();
}

// --- LAN discovery ---

bool CFrameworkServer::AllowServerInfoReply(uint32_t address, uint16_t port)
{
	const uint32_t second = CAppTimer::GetAppTime() / 1000;
	// On a new second the global reply count restarts and sources last answered before the
	// previous second are dropped. Example: a source answered in second 100 is answered again in
	// 101 and dropped in 102, because 100 + 1 < 102.
	if (second != m_uInfoSecond) {
		m_uInfoSecond = second;
		m_iInfoReplies = 0;
		for (auto it = m_InfoSources.begin(); it != m_InfoSources.end();)
			it = it->second + 1 < second ? m_InfoSources.erase(it) : std::next(it);
	}
	const uint64_t source = net::AddressSource(address, port);
	auto it = m_InfoSources.find(source);
	// A request is refused when this second's kServerInfoRepliesPerSecond replies are used or when
	// this source was already answered in this second.
	if (m_iInfoReplies >= kServerInfoRepliesPerSecond || (it != m_InfoSources.end() && it->second == second))
		return false;
	++m_iInfoReplies;
	m_InfoSources[source] = second;
	return true;
}

void CFrameworkServer::CmdServerInfoRequest(CCommand* command)
{
	// For this request the sender field holds the requester's IPv4 address, and the port is kept
	// beside it.
	const auto address = static_cast<uint32_t>(command->GetSender());
	const uint16_t port = command->GetSenderPort();
	// Only a LAN-only server answers discovery requests.
	if (!net::Config().serverlanonly) {
		logging.Log(kNetInfo, "CmdServerInfoRequest ignored, not a LAN server!");
		return;
	}
	SServerInfoRequestCommand request;
	if (!ReadServerInfoRequest(*command, request))
		return;
	net::CRejectLog& reject = net::RejectLog();
	if (request.type != kServerInfoBasic && request.type != kServerInfoPlayers) {
		reject.Log(net::AddressSource(address, port), kNetWarn, "CmdServerInfoRequest: unknown request %d",
		           request.type);
		return;
	}
	if (!AllowServerInfoReply(address, port)) {
		reject.Log(net::AddressSource(address, port), kNetWarn,
		           "CmdServerInfoRequest: too many requests, not answering %08x:%u", address, port);
		return;
	}
	logging.Log(kNetInfo, "received serverinfo request type %d from %08x:%u", request.type, address, port);
	gdb::IGameDataBase* db = Database();
	const auto* config = static_cast<const gdb::T_SERVERCONFIG*>(ServerConfig());
	auto info = std::make_unique<SServerInfoCommand>();
	// Every field is marked present; without a server config the name, map and mode stay empty and
	// the player limit stays 0.
	info->present = ~0u;
	info->type = kServerInfoBasic;
	auto copy = [](char* out, const char* text, size_t room) {
		// Each text copy stops at a NUL, at the source's room or at kServerInfoTextChars, and out
		// is always terminated.
		const size_t n = strnlen(text, std::min(room, static_cast<size_t>(kServerInfoTextChars)));
		memcpy(out, text, n);
		out[n] = 0;
	};
	if (config) {
		copy(info->name, config->servername, sizeof config->servername);
		info->maxPlayers = static_cast<uint16_t>(config->maxclients);
		copy(info->map, config->gamemap, sizeof config->gamemap);
		copy(info->mode, config->gamemode, sizeof config->gamemode);
		info->passwordProtected = config->serverPassword[0] ? 1 : 0;
	}
	info->players = static_cast<uint8_t>(GetClientCount());
	info->version = GetProtocolVersion();
	if (const gdb::PropertyId state = GameStateProperty())
		ReadText(db->GetDataType(state), db->GetPropertyData(state, nullptr), "gamemap_mapname", info->mapName,
		         sizeof info->mapName);
	command->ResetRead();
	if (CCommand* reply = BuildServerInfoCommand(*info)) {
		reply->SetBroadcastSender(address, port);
		GetHostLayer()->SendCommandTo(reply);
	}
	// Players are sent only for the players request, after the basic reply.
	if (request.type != kServerInfoPlayers)
		return;
	SServerInfoPlayer players[kServerInfoPlayersPerCommand] = {};
	int count = 0;
	// Sends the filled entries as one command to the requester and restarts the count.
	auto flush = [&]() {
		if (CCommand* reply = BuildServerInfoPlayersCommand(players, count)) {
			reply->SetBroadcastSender(address, port);
			GetHostLayer()->SendCommandTo(reply);
		}
		count = 0;
	};
	for (size_t i = m_Clients.size(); i-- > 0;) {
		const auto* player =
		    db ? static_cast<const T_PLAYER*>(db->GetPropertyData(m_Clients[i]->m_Player, nullptr)) : nullptr;
		SServerInfoPlayer& entry = players[count];
		entry = {};
		entry.present = ~0u;
		if (player) {
			char name[kPlayerNameChars + 1];
			CopyPlayerName(*player, name);
			copy(entry.name, name, sizeof name);
			entry.ping = static_cast<uint16_t>(player->ping);
			// Minutes online are whole minutes from the login time to the current GameTime.
			entry.minutes = static_cast<uint16_t>((base::blGlobal.GameTime - player->logintime) / 60000);
		}
		// A full array of kServerInfoPlayersPerCommand entries is sent at once, and the remainder
		// is sent after the loop.
		if (++count == kServerInfoPlayersPerCommand)
			flush();
	}
	if (count)
		flush();
}
