/*
 * Runs the client side of the network service over one connection record, m_pServer. Connect or
 * StartClient creates the record, and Disconnect, CmdDisconnect or the destructor destroys it.
 * Each frame, Update sends challenges until one is acknowledged, then keepalives and reliable
 * flushes; ProcessIncoming parses commands that ValidateCommand gates by sender and login state.
 * The record moves from challenge through login (CmdInitAck) and the checkpoints for resources,
 * clock, AOI and the last checkpoint to synchPhaseInGame, and server ids are translated through
 * its CMapping. Handlers that call scripts test m_pServer again afterwards, since a script may
 * disconnect.
 */
#include "net/service/NetClient.h"

#include "base/AppTimer.h"
#include "base/Assert.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/rsc/RscScript.h"
#include "engine/rsc/RscSystem.h"
#include "net/service/NetModule.h"
#include "net/service/Players.h"
#include "net/service/Protocol.h"
#include "net/service/ScriptEntryPoints.h"
#include "net/service/ServiceUtil.h"
#include "net/transport/NetLog.h"
#include "net/transport/NetTrafficStats.h"
#include "net/transport/RejectLog.h"
#include "platform/net/Net.h"
#include "script/Console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

using net::kNetInfo;
using net::kNetWarn;
using net::kNetError;
constexpr unsigned kSynchLog = base::LOG_HALVAR;
constexpr const char* kUsage = "Usage: connect hostname[:port]\n";
constexpr uint16_t kDefaultPort = 20000;

using gdb::Database;

// Configured ports below 1024 or above 65535 fall back to kDefaultPort; e.g. 80 gives 20000, while
// 25000 stays 25000.
uint16_t ConfiguredClientPort()
{
	const int port = net::Config().port;
	return port < 1024 || port > 0xFFFF ? kDefaultPort : static_cast<uint16_t>(port);
}
// Timeouts are configured in seconds with a floor of 10; e.g. a setting of 3 gives 10000 ms and 30
// gives 30000 ms.
uint32_t ClientTimeoutMs() { return static_cast<uint32_t>(std::max(net::Config().clienttimeout, 10)) * 1000u; }
uint32_t SynchTimeoutMs() { return static_cast<uint32_t>(std::max(net::Config().synchtimeout, 10)) * 1000u; }
// Negative settings become 0, which CmdKeepAlive takes as the delay check being off.
uint32_t KeepAliveTimeout() { return static_cast<uint32_t>(std::max(net::Config().keepalivetimeout, 0)); }
int KeepAliveChecks() { return std::max(net::Config().keepalivechecks, 0); }
// The rate shown while offline is never below 2000.
int OfflineRate() { return std::max(net::Config().netrate, 2000); }

using net::Hex;

// The localised text of a key; "" when the string table has none.
base::CString Localised(const char* key)
{
	// A missing resource system, key or string gives an empty text, so callers can print the
	// result without checks.
	rsc::CCbsRscSystem* system = rsc::CCbsRscSystem::GetSingletonPtr();
	if (!system || !key || !system->HasString(key))
		return base::CString("");
	return rsc::script::GetString(key);
}

// A localised format with up to two "%s" filled in order by plain
// substitution: the table's text is never a printf format.
std::string FillFormat(const char* format, const char* first, const char* second)
{
	std::string out;
	const char* values[] = {first, second};
	int next = 0;
	// A null format counts as empty. Each "%s" uses up a value slot even when that value is null,
	// so a third "%s" prints nothing; "%%" gives one "%". E.g. "%s set to %s" with "rate" and
	// "5000" gives "rate set to 5000".
	for (const char* p = format ? format : ""; *p; ++p) {
		if (p[0] == '%' && p[1] == 's') {
			if (next < 2 && values[next])
				out += values[next];
			++next;
			// Skips the second character of the pair so that the loop's increment moves past it; a
			// lone '%' at the end is copied as is.
			++p;
		} else if (p[0] == '%' && p[1] == '%') {
			out += '%';
			++p;
		} else {
			out += *p;
		}
	}
	return out;
}

// A member's value as text: single numbers and texts; false otherwise.
bool MemberText(const gdb::CDataType& member, const uint8_t* at, std::string& out)
{
	const gdb::EGDB_DATATYPEFCC code = member.GetFCC();
	if (code == gdb::fccASTRING) {
		const auto room = static_cast<size_t>(member.GetCount());
		// Text stops at the first NUL or at the member's count of bytes, so unterminated text
		// stays inside its member.
		out.assign(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), room));
		return true;
	}
	// Arrays of every other type have no text form.
	if (member.GetCount() != 1)
		return false;
	char text[64];
	if (code == gdb::fccINT8 || code == gdb::fccUINT8) {
		// Signed codes sign-extend; e.g. byte 0xFF reads -1 as INT8 and 255 as UINT8. Wider values
		// are copied out with memcpy because record bytes need not be aligned.
		const int v = code == gdb::fccINT8 ? static_cast<int8_t>(at[0]) : at[0];
		snprintf(text, sizeof text, "%d", v);
	} else if (code == gdb::fccINT16 || code == gdb::fccUINT16) {
		uint16_t v;
		memcpy(&v, at, 2);
		snprintf(text, sizeof text, "%d", code == gdb::fccINT16 ? static_cast<int>(static_cast<int16_t>(v)) : v);
	} else if (code == gdb::fccINT32 || code == gdb::fccPROPERTYID || code == gdb::fccFOLDERID) {
		int32_t v;
		memcpy(&v, at, 4);
		snprintf(text, sizeof text, "%d", v);
	} else if (code == gdb::fccUINT32) {
		uint32_t v;
		memcpy(&v, at, 4);
		snprintf(text, sizeof text, "%u", v);
	} else if (code == gdb::fccREAL32) {
		float v;
		memcpy(&v, at, 4);
		snprintf(text, sizeof text, "%g", static_cast<double>(v));
	} else if (code == gdb::fccREAL64) {
		double v;
		memcpy(&v, at, 8);
		snprintf(text, sizeof text, "%g", v);
	} else if (code == gdb::fccINT64 || code == gdb::fccUINT64) {
		int64_t v;
		memcpy(&v, at, 8);
		snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
	} else {
		return false;
	}
	out = text;
	return true;
}

}  // namespace

// nothrow gives null on allocation failure instead of an exception.
INetworkService* CreateNetClient() { return new (std::nothrow) NetClient(); }

NetClient::NetClient() : NetServiceBase(new BrellComm())
{
	// The offline statistics carry the offline rate, so GetConnectionStats has a rate before any
	// connection exists.
	m_OwnStatistics.m_Counters[CNetworkInfo::kRate] = static_cast<uint32_t>(OfflineRate());
}

NetClient::~NetClient()
{
	logging.Log(base::LOG_INFO, "network client destructor");
	// The connection record goes before the host layer it was built on.
	DestroyRecord();
	delete GetHostLayer();
}

// --- Reports ---

void NetClient::Say(const char* format, ...)
{
	// Without a console, reports are dropped; longer text is cut to kConsolePrintfChars.
	CGameConsole* console = GetConsole();
	if (!console)
		return;
	char text[kConsolePrintfChars + 1];
	va_list args;
	va_start(args, format);
	vsnprintf(text, sizeof text, format, args);
	va_end(args);
	console->Print(text, 1);
}

bool NetClient::FromServer(CCommand* command, const char* what, unsigned level)
{
	// Without a record the expected sender is kServerHostId; any other sender is logged at the
	// caller's level and refused.
	const int32_t server = m_pServer ? m_pServer->GetClientId() : kServerHostId;
	if (command->GetSender() == server)
		return true;
	net::RejectLog().Log(net::CommandSource(command->GetSender()), level, "%s: illegal cid %ld, should be %ld", what,
	                     static_cast<long>(command->GetSender()), static_cast<long>(server));
	return false;
}

// --- Registration and close ---

void NetClient::RegisterConsoleCommands()
{
	RegisterSharedConsoleCommands();
	RegisterPlayerConsoleCommands();
	// Each registration runs only while its id is still negative, so a repeated call does not
	// register twice.
	if (m_iNetModule < 0)
		m_iNetModule = netmodule::RegisterClient(this);
	if (gdb::IGameDataBase* db = Database(); db && m_iServerConfigHandler < 0)
		m_iServerConfigHandler = db->RegisterEventHandler(gdb::fccT_SERVERCONFIG, this, &NetClient::ServerConfigEvent);
}

void NetClient::Stop()
{
	// The notice to the server goes out before the config handler and the net module are
	// unregistered.
	Disconnect(true);
	if (gdb::IGameDataBase* db = Database(); db && m_iServerConfigHandler >= 0)
		db->UnregisterEventHandler(m_iServerConfigHandler);
	m_iServerConfigHandler = -1;
	netmodule::Unregister(m_iNetModule, this);
	StopShared();
}

// --- Connecting ---

namespace {

// "name" or "name:port" (a whole number up to 65535 after a name that is not
// empty); without a port, the configured one. False for any other text.
bool SplitHostText(const char* text, std::string& name, uint16_t& port)
{
	// E.g. "host:25000" gives host and 25000, and "host" gives host and the configured port.
	// ":25000", "host:", "host:x", "a:b:1" and "host:70000" are refused. At most 5 digits reach
	// stoul, so it cannot fail on range.
	if (!text || !*text)
		return false;
	port = ConfiguredClientPort();
	name = text;
	if (const size_t colon = name.find(':'); colon != std::string::npos) {
		const std::string digits = name.substr(colon + 1);
		const bool number = !digits.empty() && digits.size() <= 5 &&
		                    digits.find_first_not_of("0123456789") == std::string::npos &&
		                    std::stoul(digits) <= 0xFFFF;
		if (colon == 0 || !number)
			return false;
		port = static_cast<uint16_t>(std::stoul(digits));
		name.resize(colon);
	}
	return true;
}

}  // namespace

void NetClient::Connect(const char* host, int check, const char* password)
{
	std::string name;
	uint16_t port = 0;
	if (!SplitHostText(host, name, port)) {
		Say("%s", kUsage);
		return;
	}
	// An open connection is closed with a notice before the new address replaces the old one.
	if (m_pServer)
		Disconnect(true);
	memset(&m_Address, 0, sizeof m_Address);
	// The name is cut to kTextChars characters even when the field is larger.
	net::CopyText(m_Address.name, std::min<size_t>(sizeof m_Address.name, kTextChars + 1), name.c_str());
	m_Address.port = port;
	CGameConsole* console = GetConsole();
	net::CopyText(m_Login, sizeof m_Login, console ? console->GetUserName() : "");
	net::CopyText(m_Password, sizeof m_Password, password);
	// A check of 0 turns off the delay check in CmdKeepAlive.
	m_bCheckOff = check == 0;
	// On failure the stored password is wiped and scripts hear of it through
	// ScriptOnConnectFailed.
	if (!StartClient()) {
		ForgetPassword();
		logging.Log(kNetWarn, "cannot connect to %s:%u\n", m_Address.name, static_cast<unsigned>(m_Address.port));
		Say("cannot connect to %s:%u\n", m_Address.name, static_cast<unsigned>(m_Address.port));
		net::ScriptOnConnectFailed(static_cast<const char*>(m_Address.name), static_cast<uint32_t>(m_Address.port));
	}
}

bool NetClient::StartClient()
{
	if (m_Address.port == 0)
		m_Address.port = ConfiguredClientPort();
	BrellComm* host = GetHostLayer();
	// -1 means no connection could be started; any other value is the server's id for the new
	// record.
	const int32_t server = host->StartClient(m_Address);
	if (server == -1)
		return false;
	// Any old record is freed first, so only one exists.
	DestroyRecord();
	m_pServer = new (std::nothrow) CClientConnection(server, base::blGlobal.GameTimeLogic, host);
	if (!m_pServer) {
		net::ScriptOnPreConnectFail();
		logging.Log(kNetError, "StartClient: new failed, cannot add server");
		return false;
	}
	// The per-connection state is reset, so challenge numbering restarts at 0 and the
	// bad-keepalive count starts clean.
	base::blGlobal.bIsInGame = false;
	m_bChallengeAcknowledged = false;
	m_uChallengeNumber = 0;
	m_uChallengeTime = 0;
	m_uPhase20Start = 0;
	m_iBadKeepAlives = 0;
	if (CGameConsole* console = GetConsole())
		console->ClearView();
	const char* address = m_pServer->GetAddressText();
	Say("connecting to %s\n", address);
	logging.Log(kNetInfo, "connecting to %s", address);
	// Cleared last, so Update runs only once the record is complete.
	m_bDisconnected = false;
	return true;
}

void NetClient::DestroyRecord()
{
	delete m_pServer;
	m_pServer = nullptr;
}

void NetClient::ClearOnlineFlags()
{
	base::blGlobal.bIsOnline = false;
	base::blGlobal.bIsLanGame = false;
	base::blGlobal.bIsInGame = false;
}

void NetClient::Disconnect(bool sendNotice)
{
	// Set first, so Update stops at once. The notice must go out while the record still supplies
	// the server's id, and the host marks that id deleted before the record is freed.
	m_bDisconnected = true;
	ForgetPassword();
	BrellComm* host = GetHostLayer();
	if (m_pServer) {
		const int32_t server = m_pServer->GetClientId();
		if (sendNotice) {
			logging.Log(kNetInfo, "sending disconnect to server");
			host->SendCommand(BuildDisconnectCommand(-1), server, 'u');
		}
		host->MarkHostDeleted(server);
		DestroyRecord();
	}
	host->Cleanup();
	ClearOnlineFlags();
}

void NetClient::ClientDisconnect()
{
	Disconnect(true);
	net::ScriptSinglePlayerMode();
}

void NetClient::ReSynchServer()
{
	// The record goes back to the last-checkpoint phase and asks the server for that checkpoint;
	// bIsInGame drops even without a record.
	if (m_pServer) {
		logging.Log(kNetInfo, "ReSynchServer(): requesting re-synch");
		m_pServer->SetPhase(synchPhaseLastCheckpoint);
		m_pServer->SendReliable(BuildCheckpointCommand(synchPhaseLastCheckpoint));
	}
	base::blGlobal.bIsInGame = false;
}

void NetClient::ScanLAN()
{
	logging.Log(kNetInfo, "requesting serverinfo via broadcast");
	GetHostLayer()->BroadcastCommand(BuildServerInfoRequestCommand(kServerInfoBasic));
}

bool NetClient::QueryServer(const char* host)
{
	std::string name;
	uint16_t port = 0;
	uint32_t address = 0;
	// Malformed text and a failed name lookup both give false with a log line.
	if (!SplitHostText(host, name, port) || !sock::ResolveIPv4(name.c_str(), address)) {
		logging.Log(kNetWarn, "QueryServer: '%s' names no server", host ? host : "");
		return false;
	}
	logging.Log(kNetInfo, "requesting serverinfo from %s:%u", name.c_str(), static_cast<unsigned>(port));
	// Only a positive result of RequestCommandTo counts as sent.
	return GetHostLayer()->RequestCommandTo(BuildServerInfoRequestCommand(kServerInfoBasic), address, port) > 0;
}

// --- Running ---

void NetClient::SendChallenge(uint32_t time)
{
	// Challenge 0 always goes out; later ones wait until more than kChallengeIntervalMs has passed
	// since the last one. The unsigned subtraction keeps that test right across timer wrap.
	if (time - m_uChallengeTime <= kChallengeIntervalMs && m_uChallengeNumber != 0)
		return;
	m_uChallengeTime = time;
	const int number = static_cast<int>(m_uChallengeNumber);
	Say("awaiting challenge %d\n", number);
	net::ScriptSendChallenge(number);
	// The number travels as a byte, so it repeats every 256 challenges while the counter keeps
	// counting.
	GetHostLayer()->SendCommand(BuildChallengeCommand(static_cast<uint8_t>(m_uChallengeNumber)),
	                            m_pServer->GetClientId(), 'u');
	logging.Log(kNetInfo, "sending cmdChallenge %d to server %s, awaiting ChallengeAck", number,
	            m_pServer->GetAddressText());
	// Incremented after sending, so the next call sends the following number.
	++m_uChallengeNumber;
}

void NetClient::UpdateConnections(uint32_t time)
{
	if (!m_pServer)
		return;
	// Challenges repeat each frame, subject to the interval, until CmdChallengeAck accepts one.
	if (!m_bChallengeAcknowledged)
		SendChallenge(time);
	const uint32_t now = CAppTimer::GetAppTime();
	// The mark moves at most once per kKeepAliveIntervalMs, even before the resources phase, where
	// no keepalive is sent, so none pile up.
	if (now - m_pServer->GetKeepAliveMark() > kKeepAliveIntervalMs) {
		m_pServer->SetKeepAliveMark(now);
		if (m_pServer->GetPhase() >= synchPhaseResources) {
			logging.Log(kNetInfo, "sending keepalive to server");
			m_pServer->SendUnreliable(BuildKeepAliveCommand());
		}
	}
	// Reliable buffers are flushed here only once the game is running.
	if (m_pServer->GetPhase() >= synchPhaseInGame)
		m_pServer->FlushReliableBuffers();
}

void NetClient::Update(uint32_t time)
{
	if (m_bDisconnected || !m_pServer)
		return;
	UpdateConnections(time);
	m_pServer->Update(time);
	// Traffic is recorded for the server's id after the record's own update.
	GetHostLayer()->RecordTraffic(m_pServer->GetClientId());
}

void NetClient::ProcessIncoming(uint32_t time)
{
	// Bandwidth is updated before the incoming commands are parsed.
	if (m_pServer)
		m_pServer->UpdateBandwidth(time);
	ParseCommand(time);
}

void NetClient::OnGameLogicExecuted(uint32_t)
{
	if (!base::blGlobal.bIsServer)
		net::ScriptGameLogicExecuted(static_cast<uint32_t>(base::blGlobal.GameTimeLogic));
}

bool NetClient::ValidateCommand(CCommand* command)
{
	// The state is built before the null check; with no record the command is refused anyway,
	// whatever the state holds.
	const SClientGateState state{m_pServer ? m_pServer->GetClientId() : kServerHostId, m_bChallengeAcknowledged,
	                             m_pServer && m_pServer->IsLoggedIn()};
	if (!m_pServer) {
		net::RejectLog().Log(net::CommandSource(command->GetSender()), kNetWarn,
		                     "client %ld: got cmd %d without a connection", static_cast<long>(command->GetSender()),
		                     command->GetId());
		return false;
	}
	// ClientGateAccepts decides by sender, challenge state, login and command id.
	return ClientGateAccepts(state, command->GetSender(), command->GetId());
}

void NetClient::CheckTimeouts()
{
	// No timeouts apply before the challenge is acknowledged, while SendChallenge keeps retrying.
	if (!m_pServer || !m_bChallengeAcknowledged)
		return;
	// In game the client timeout applies, during synch the synch timeout; both are at least 10 s.
	const uint32_t timeout = m_pServer->GetPhase() >= synchPhaseInGame ? ClientTimeoutMs() : SynchTimeoutMs();
	const int reason = GetHostLayer()->HostCheckTimeout(m_pServer->GetClientId(), timeout);
	if (!reason)
		return;
	Say("lost server! (reason %d)\n", reason);
	logging.Log(kNetWarn, "lost server! (reason %d)\n", reason);
	// A lost server gets no notice; scripts are told with kLostServerReason after the teardown.
	Disconnect(false);
	net::ScriptOnDisconnect(kLostServerReason, "Lost server!");
}

CConnection* NetClient::GetClientEntry(int32_t client)
{
	// Only the server's id has an entry; any other id gives null.
	return m_pServer && m_pServer->GetClientId() == client ? m_pServer : nullptr;
}

// --- The connection sequence ---

void NetClient::CmdChallengeAck(CCommand* command)
{
	// A wrong sender here is reported through BrellAssert, unlike the reject-log path of
	// FromServer.
	if (!m_pServer || command->GetSender() != m_pServer->GetClientId()) {
		base::BrellAssert(1, "CmdChallengeAck: illegal cid %ld, should be %ld", static_cast<long>(command->GetSender()),
		                  static_cast<long>(m_pServer ? m_pServer->GetClientId() : kServerHostId));
		return;
	}
	SChallengeAckCommand ack;
	if (!ReadChallengeAck(*command, ack))
		return;
	// The cookie must echo GetInitCookie(); a mismatch changes no state, so challenges continue.
	if (ack.cookie != GetInitCookie()) {
		Say("malicious server\n");
		net::RejectLog().Log(net::CommandSource(command->GetSender()), kNetError,
		                     "got wrong ack cookie %08x, expected %08x\n", ack.cookie, GetInitCookie());
		return;
	}
	const int number = ack.number;
	if (ack.result == INIT_OK) {
		m_bChallengeAcknowledged = true;
		logging.Log(kNetInfo, "got challenge ack %d, logging in", number);
		Say("challenge successful\n");
		net::ScriptCmdChallengeAckOK(number);
		const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
		// The rate comes from the config record when there is one, otherwise from the offline rate
		// capped at 0xFFFF.
		const uint16_t rate = config ? config->netrate : static_cast<uint16_t>(std::min(OfflineRate(), 0xFFFF));
		// The login details go out only after a successful challenge; the password is wiped in
		// CmdInitAck or on disconnect.
		m_pServer->SendReliable(BuildInitClientCommand(m_Login, m_Password, rate));
		return;
	}
	char text[160];
	// The version and server-full results build their own text around ack.value; every other
	// result uses this format text as it stands.
	const char* format = LoginResultText(ack.result);
	if (ack.result == ERROR_UNSUPPORTED_VERSION)
		snprintf(text, sizeof text, "wrong network protocol, we have %d but server has %d\n",
		         static_cast<int>(GetProtocolVersion()), static_cast<int>(ack.value));
	else if (ack.result == ERROR_SERVER_FULL)
		snprintf(text, sizeof text, "server full with %d players\n", static_cast<int>(ack.value));
	else
		net::CopyText(text, sizeof text, format);
	const size_t length = strlen(text);
	// One trailing newline is dropped for the script and the log; e.g. "server full with 8
	// players\n" reaches scripts without it, while the console gets the full text.
	const int shown = static_cast<int>(length > 0 && text[length - 1] == '\n' ? length - 1 : length);
	const std::string line(text, static_cast<size_t>(shown));
	net::ScriptCmdChallengeAckFail(static_cast<int>(ack.result), line.c_str(), number);
	Say("%s", text);
	logging.Log(kNetWarn, "%s", line.c_str());
}

void NetClient::CmdInitAck(CCommand* command)
{
	// A login reply from anyone but the server is refused whole.
	if (!m_pServer || !FromServer(command, "CmdInitAck", kNetWarn))
		return;
	// make_unique keeps the reply off the stack and frees it on every return.
	auto ack = std::make_unique<SInitAckCommand>();
	if (!ReadInitAck(*command, *ack))
		return;
	net::CopyText(m_MapFile, sizeof m_MapFile, ack->mapFile);
	m_uAreaX = ack->areaX;
	m_uAreaZ = ack->areaZ;
	m_uAreaHalfEdge = ack->areaHalfEdge;
	m_ServerMessage = ack->message;
	// The record is marked logged in, the password is wiped and the rate is set before scripts
	// run; bIsAuthority and bIsOnline change before the phase does.
	m_pServer->SetLoggedIn(true);
	ForgetPassword();
	m_pServer->SetRate(ack->rate);
	logging.Log(kNetInfo, "got InitAck ok, rate %d, we are now ready to send", static_cast<int>(ack->rate));
	Say("synch: authorization complete\n");
	net::ScriptOnSynchPhase(synchPhaseResources, "synch: authorization complete");
	net::ScriptOnPreConnect();
	base::blGlobal.bIsAuthority = false;
	base::blGlobal.bIsOnline = true;
	logging.Log(kNetInfo, "login (synch phase 0) complete, entering phase 10");
	if (!m_pServer)  // a script may have disconnected
		return;
	// The resources checkpoint is requested only if the record survived the scripts.
	m_pServer->SetPhase(synchPhaseResources);
	m_pServer->SendReliable(BuildCheckpointCommand(synchPhaseResources));
	net::ScriptOnConnect(static_cast<const char*>(m_MapFile), static_cast<int32_t>(m_uAreaX), static_cast<int32_t>(m_uAreaZ),
	                     static_cast<int32_t>(m_uAreaHalfEdge));
}

void NetClient::CmdCheckpoint(CCommand* command)
{
	if (!m_pServer || !FromServer(command, "CmdSynchFinished", kNetWarn))
		return;
	SCheckpointCommand checkpoint;
	if (!ReadCheckpoint(*command, checkpoint))
		return;
	// The reply advances whatever phase the record is in; the clock phase is left only by
	// CmdClock, so a checkpoint there falls to the logged default.
	switch (m_pServer->GetPhase()) {
		case synchPhaseResources:
			logging.Log(kNetInfo, "synch phase \"resources 2\" complete");
			Say("synch: resources complete\n");
			net::ScriptOnSynchPhase(synchPhaseResources, "synch: Resources complete");
			if (!m_pServer)
				return;
			m_pServer->SetPhase(synchPhaseClock);
			// Entering the clock phase stamps the start that CmdClock compares against
			// SynchTimeoutMs.
			m_uPhase20Start = base::blGlobal.GameTime;
			break;
		case synchPhaseAOI:
			logging.Log(kNetInfo, "synch phase \"AOI\" complete, entering game");
			Say("synch: AOI complete\n");
			net::ScriptOnSynchPhase(synchPhaseAOI, "synch: AOI complete");
			if (!m_pServer)
				return;
			// After AOI the client asks for the last checkpoint, whose reply starts the game.
			m_pServer->SetPhase(synchPhaseLastCheckpoint);
			m_pServer->SendReliable(BuildCheckpointCommand(synchPhaseLastCheckpoint));
			break;
		case synchPhaseLastCheckpoint:
			logging.Log(kNetInfo, "connection established");
			Say("connection established, game is running now\n");
			net::ScriptOnSynchPhase(synchPhaseAOI, "synch: Connection established");
			if (!m_pServer)
				return;
			m_pServer->SetPhase(synchPhaseInGame);
			base::blGlobal.bIsInGame = true;
			net::ScriptOnGameStart();
			break;
		default:
			net::RejectLog().Log(net::CommandSource(command->GetSender()), kNetWarn, "illegal synch phase %d",
			                     m_pServer->GetPhase());
	}
}

void NetClient::CmdClock(CCommand* command)
{
	if (!m_pServer || !FromServer(command, "CmdClock", kNetWarn))
		return;
	SClockReplyCommand reply;
	if (!ReadClockReply(*command, reply))
		return;
	// The first-clock flag is read before the evaluation, so the first usable result is told apart
	// from later ones.
	const bool first = m_pServer->IsFirstClockPending();
	const uint32_t time = m_pServer->EvaluateClockSynch(reply.clientTime, reply.serverTime, base::blGlobal.GameTime);
	// A zero time means no usable result. The first usable one starts game time and moves to the
	// AOI phase; later ones only adjust it. With no result in the clock phase, e.g. a start at
	// GameTime 1000 and a 10000 ms timeout, a reply after 11000 disconnects.
	if (time && first) {
		CApp::StartGameTime(time);
		logging.Log(kNetInfo, "synch phase \"clock\" complete");
		Say("synch: clock complete\n");
		net::ScriptOnSynchPhase(synchPhaseClock, "synch: Clock complete");
		if (!m_pServer)
			return;
		m_pServer->SetClockSynchTime(base::blGlobal.GameTimeLogic);
		m_pServer->SetPhase(synchPhaseAOI);
		// This checkpoint request goes unreliable, unlike the others.
		m_pServer->SendUnreliable(BuildCheckpointCommand(synchPhaseAOI));
	} else if (time) {
		CApp::SynchronizeGameTime(time);
	} else if (m_pServer->GetPhase() == synchPhaseClock &&
	           base::blGlobal.GameTime - m_uPhase20Start > SynchTimeoutMs()) {
		logging.Log(kNetWarn, "clock synch timeout");
		Say("Cannot establish connection: synch timeout\n");
		net::ScriptOnSynchPhase(synchPhaseClock, "Cannot establish connection: synch timeout");
		Disconnect(true);
		net::ScriptSinglePlayerMode();
	}
}

void NetClient::CmdKeepAlive(CCommand* command)
{
	if (!m_pServer || !FromServer(command, "CmdKeepAlive", kNetWarn))
		return;
	SKeepAliveCommand keepAlive;
	if (!ReadKeepAlive(*command, keepAlive))
		return;
	// Delay is logic time minus the server's stamp; the int cast turns a stamp ahead of local time
	// into a negative, good delay.
	const auto delay = static_cast<int>(base::blGlobal.GameTimeLogic - keepAlive.time);
	logging.Log(kNetInfo, "KeepAlive: servertime %lu delay %dms", static_cast<unsigned long>(keepAlive.time), delay);
	const uint32_t limit = KeepAliveTimeout();
	const int checks = KeepAliveChecks();
	// Any good keepalive, or the check being off by m_bCheckOff, a zero limit or zero checks,
	// resets the count. E.g. limit 500, checks 3: delays 600, 700, 800 drop on the third, while
	// 600 then 400 resets.
	if (m_bCheckOff || !limit || !checks || delay <= static_cast<int>(limit)) {
		m_iBadKeepAlives = 0;
		return;
	}
	// The count resets on a drop, so it never passes checks.
	if (++m_iBadKeepAlives != checks)
		return;
	m_iBadKeepAlives = 0;
	logging.Log(kNetWarn, "KeepAlive: likely problems with reliable transfer, dropping");
	Disconnect(true);
	net::ScriptOnDisconnect(kBadConnectionReason, "Bad connection");
}

void NetClient::CmdDisconnect(CCommand* command)
{
	SDisconnectCommand disconnect;
	if (!ReadDisconnect(*command, disconnect))
		return;
	// Only the low bit of present counts; without it the reason is drUnknown.
	const bool present = (disconnect.present & 1u) != 0;
	const int reason = present ? static_cast<int>(disconnect.reason) : static_cast<int>(drUnknown);
	const char* key = DisconnectReasonKey(reason, present);
	// A null key gives kNoReasonText; a key without a table entry gives "".
	const base::CString text = key ? Localised(key) : base::CString(kNoReasonText);
	logging.Log(kNetInfo, "received disconnect command from server, reason: %s", text.c_str());
	// The same teardown as Disconnect(false), done before scripts are told.
	m_bDisconnected = true;
	ForgetPassword();
	BrellComm* host = GetHostLayer();
	if (m_pServer) {
		host->MarkHostDeleted(m_pServer->GetClientId());
		DestroyRecord();
	}
	host->Cleanup();
	ClearOnlineFlags();
	Say("You were disconnected because: %s\n", text.c_str());
	net::ScriptOnDisconnect(reason, text.c_str());
	app.ShowMouse(true);
}

// --- The server's folders and properties ---

void NetClient::CmdCreateFolder(CCommand* command)
{
	if (!m_pServer || !FromServer(command, "CmdCreateFolder", kNetWarn))
		return;
	SCreateFolderCommand folder;
	if (!ReadCreateFolder(*command, folder))
		return;
	const long client = command->GetSender();
	net::CRejectLog& reject = net::RejectLog();
	const uint64_t source = net::CommandSource(command->GetSender());
	gdb::IGameDataBase* db = Database();
	// Nothing is created without a database or with a name that IsValidPeerName refuses.
	if (!db || !IsValidPeerName(folder.name, IsFieldCut(folder.cut, 2))) {
		reject.Log(source, kNetWarn, "client %ld: create folder %x, invalid name", client, folder.folder);
		return;
	}
	gdb::FolderId parent = 0;
	// A parent of 0 is used as it is; any other parent must be mapped and must exist locally.
	if (folder.parent != 0) {
		parent = m_pServer->GetMapping().GetOwnFolder(folder.parent);
		if (!parent) {
			reject.Log(source, kNetWarn, "client %ld: create folder %x \"%s\", parent folder %x is not mapped", client,
			           folder.folder, folder.name, folder.parent);
			return;
		}
		if (!db->FolderExists(parent)) {
			reject.Log(source, kNetWarn, "client %ld: create folder %x \"%s\", cannot find parent %x (mapped from %x)",
			           client, folder.folder, folder.name, static_cast<unsigned>(parent), folder.parent);
			return;
		}
	}
	const gdb::FolderId local = db->CreateFolder(parent, folder.name);
	if (!local)
		return;
	// Mapped only after the local folder exists; a failed creation returns silently.
	m_pServer->GetMapping().MapFolder(local, folder.folder);
	const char* parentName = parent ? db->GetFolderName(parent) : "";
	logging.Log(kNetInfo, "creating folder \"%s\" in \"%s\"", folder.name, parentName ? parentName : "");
}

void NetClient::CmdCreateProperty(CCommand* command)
{
	auto creation = std::make_unique<SCreatePropertyCommand>();
	if (!ReadCreateProperty(*command, *creation))
		return;
	const int32_t sender = command->GetSender();
	const long client = sender;
	net::CRejectLog& reject = net::RejectLog();
	const uint64_t source = net::CommandSource(sender);
	// The sender must be a valid client id before it is compared with the server's.
	if (!IsValidClientID(sender)) {
		base::BrellAssert(1, "CmdCreateProperty: illegal cid %ld", client);
		return;
	}
	gdb::IGameDataBase* db = Database();
	if (!m_pServer || sender != m_pServer->GetClientId() || !db) {
		reject.Log(source, kNetError, "server: createproperty %x, cannot find server entry", creation->id);
		return;
	}
	if (!CheckPeerCreation(*creation, sender))
		return;
	const auto remote = static_cast<gdb::PropertyId>(creation->id);
	// An unmapped folder id is tried as a local id directly, with only an info line; it must still
	// exist.
	gdb::FolderId folder = m_pServer->GetMapping().GetOwnFolder(creation->folder);
	if (!folder) {
		logging.Log(kNetInfo, "server: createproperty %x \"%s\", folder id %x is not mapped", creation->id,
		            creation->name, creation->folder);
		folder = creation->folder;
	}
	if (!db->FolderExists(folder)) {
		reject.Log(source, kNetWarn, "server: createproperty %x \"%s\", cannot find folder %x (mapped from %x)",
		           creation->id, creation->name, static_cast<unsigned>(folder), creation->folder);
		return;
	}
	const auto fcc = static_cast<gdb::EGDB_DATATYPEFCC>(creation->fcc);
	if (!ValidateCreateProperty(sender, remote, fcc, folder, creation->name))
		return;
	const char* folderName = db->GetFolderName(folder);
	logging.Log(kNetInfo,
	            "client %ld: want to create property %x \"%s\" (remote pid) folder %x \"%s\" cmode %d rate %d fcc '%.4s'",
	            client, creation->id, creation->name, static_cast<unsigned>(folder), folderName ? folderName : "",
	            static_cast<int>(creation->control), static_cast<int>(creation->rate),
	            reinterpret_cast<const char*>(&creation->fcc));
	// Fixed slots keep the server's id and are refused when its generation is 0 or the id is
	// taken. Other slots get a fresh local id that is mapped to the remote one.
	const bool fixed = gdb::SlotOf(remote) >= gdb::kFirstFixedSlot;
	gdb::PropertyId local = 0;
	if (fixed) {
		if (gdb::GenerationOf(remote) == 0 || db->PropertyExists(remote)) {
			reject.Log(source, kNetWarn, "server: createproperty %x \"%s\", the fixed id is taken or invalid",
			           creation->id, creation->name);
			return;
		}
		local = db->CreatePropertyWithFixedID(remote, folder, creation->name, fcc,
		                                      static_cast<int>(creation->count));
	} else {
		local = db->CreateProperty(folder, creation->name, fcc, static_cast<int>(creation->count));
	}
	if (!local)
		return;
	db->SetPropertyFromPeer(local);
	if (!fixed)
		m_pServer->GetMapping().MapProperty(local, remote);
	logging.Log(kNetInfo, "client %ld: create property %x (mapped to %x)", client, creation->id, Hex(local));
	// A control value of 1 gives local control; any other value goes to the sender.
	ControlProperty(local, creation->control == 1 ? kLocalClientId : sender);
	// ApplySetProperty gets the remote id, so it relies on the mapping just stored, which fixed
	// ids do not need. On failure control, mapping and property are undone in reverse order.
	if (!ApplySetProperty(sender, remote, kWholeWhenChangedLevel, creation->time, creation->data.bytes,
	                      creation->data.size)) {
		UncontrolProperty(local, sender);
		if (m_pServer && !fixed)
			m_pServer->GetMapping().UnmapProperty(local);
		db->DeleteProperty(local, true);
		return;
	}
	// The property joins the replication list only after its data applied.
	if (m_pServer)
		AddNetProperty(local, sender, creation->rate, 0, 0);
}

void NetClient::CmdSynchFolder(CCommand* command)
{
	if (!m_pServer || !FromServer(command, "CmdSynchFolder", kNetError))
		return;
	auto synch = std::make_unique<SSynchFolderCommand>();
	if (!ReadSynchFolder(*command, *synch))
		return;
	gdb::IGameDataBase* db = Database();
	// The folder is found by path, so the server's folder is matched to the local one of the same
	// path.
	const gdb::FolderId local = db ? db->GetFolderID(synch->path) : 0;
	if (!local) {
		net::RejectLog().Log(net::CommandSource(command->GetSender()), kNetError,
		                     "CmdSynchFolder: cannot find folder \"%s\"", synch->path);
		return;
	}
	m_pServer->GetMapping().MapFolder(local, synch->folder);
	logging.Log(kSynchLog, "synch remote folder %x to local folder %x \"%s\"", synch->folder,
	            static_cast<unsigned>(local), synch->path);
}

void NetClient::CmdSyncProperty(CCommand* command)
{
	if (!m_pServer || !FromServer(command, "CmdSyncProperty", kNetWarn))
		return;
	SSyncPropertyCommand synch;
	if (!ReadSyncProperty(*command, synch))
		return;
	net::CRejectLog& reject = net::RejectLog();
	const uint64_t source = net::CommandSource(command->GetSender());
	gdb::IGameDataBase* db = Database();
	const gdb::FolderId folder = m_pServer->GetMapping().GetOwnFolder(synch.folder);
	if (!folder || !db) {
		reject.Log(source, kNetError, "CmdSyncProperty: cannot find local folder for remote %x", synch.folder);
		return;
	}
	const gdb::PropertyId local = db->GetPropertyIDIfExists(folder, synch.name, true);
	if (!local) {
		reject.Log(source, kNetError, "CmdSyncProperty: cannot find local property %s to folder %x", synch.name,
		           static_cast<unsigned>(folder));
		return;
	}
	// Only a mapping is stored; nothing is created, so a missing local property is a rejection.
	m_pServer->GetMapping().MapProperty(local, static_cast<gdb::PropertyId>(synch.id));
	logging.Log(kSynchLog, "synch remote property %x to local property %x \"%s\"", synch.id, Hex(local), synch.name);
}

bool NetClient::UpdateProperty(gdb::PropertyId id, int lod, uint32_t time, const void* data, int size,
                               int32_t client)
{
	// Updates from any sender but the server are refused.
	if (!m_pServer || client != m_pServer->GetClientId()) {
		net::RejectLog().Log(net::CommandSource(client), kNetWarn, "UpdateProperty: illegal cid %ld, should be %ld",
		                     static_cast<long>(client),
		                     static_cast<long>(m_pServer ? m_pServer->GetClientId() : kServerHostId));
		return false;
	}
	gdb::IGameDataBase* db = Database();
	const int propertySize = db ? db->GetPropertySize(id) : 0;
	// A missing or empty property gives false before anything is written.
	if (propertySize <= 0)
		return false;
	// The delta goes into a copy first: a delta that does not fit leaves
	// the property as it was.
	std::vector<uint8_t> copy(static_cast<size_t>(propertySize));
	memcpy(copy.data(), db->GetPropertyData(id, nullptr), copy.size());
	// ApplyDelta writes only into the copy; on false the database is untouched.
	if (!m_pServer->ApplyDelta(id, static_cast<const uint8_t*>(data), size, copy.data(), propertySize))
		return false;
	void* target = db->Lock(id, nullptr, nullptr, 0);
	if (!target) {
		logging.Log(kNetWarn, "CmdSetProperty(2) %x: cannot lock property", Hex(id));
		return false;
	}
	memcpy(target, copy.data(), copy.size());
	// Unlock stamps the given time and lod on the new data.
	db->Unlock(id, time, lod);
	// Traffic is counted only after a successful write.
	if (m_pServer)
		AccountNetgraphTraffic(id, size, m_pServer->GetCurrentInfo());
	return true;
}

// --- Replication ---

void NetClient::AddNetProperty(gdb::PropertyId id, int32_t owner, int rate, int, int32_t)
{
	// Before the resources phase calls are dropped, not queued.
	if (!m_pServer || m_pServer->GetPhase() < synchPhaseResources)
		return;
	if (owner == kNoClientId) {
		base::BrellAssert(1, "AddNetProperty: %x '%s' - don't use NO_CLIENT_ID as owner", Hex(id), gdb::PropertyNameOf(id));
		return;
	}
	// A locally owned property first gets a ghost from CreateGhostInFolder and goes through
	// ControlProperty with the server's id before its entry is added.
	if (owner == kLocalClientId) {
		m_pServer->CreateGhostInFolder(id);
		ControlProperty(id, m_pServer->GetClientId());
	}
	m_pServer->AddNetPropertyEntry(id, rate);
}

void NetClient::ControlProperty(gdb::PropertyId id, int32_t client)
{
	gdb::IGameDataBase* db = Database();
	if (!db || !db->PropertyExists(id))
		return;
	// kNoClientId leaves the networkable flag alone. Only kLocalClientId gives local control;
	// every other id, kNoClientId included, gives remote.
	if (client != kNoClientId)
		db->SetPropertyNetworkable(id);
	db->SetPropertyControlMode(id, client == kLocalClientId ? gdb::gdbControlLocal : gdb::gdbControlRemote);
}

void NetClient::UncontrolProperty(gdb::PropertyId id, int32_t)
{
	gdb::IGameDataBase* db = Database();
	if (db && db->PropertyExists(id))
		db->SetPropertyControlMode(id, gdb::gdbControlRemote);
}

bool NetClient::IsLocallyControlled(gdb::PropertyId id)
{
	// Without a record, and likewise without a database, every property counts as locally
	// controlled.
	if (!m_pServer)
		return true;
	gdb::IGameDataBase* db = Database();
	return !db || db->GetPropertyControlMode(id) == gdb::gdbControlLocal;
}

bool NetClient::IsPropertyControlledBy(gdb::PropertyId id, int32_t client)
{
	// The local and no-client ids both ask about local control, and the server's id asks the
	// opposite; any other id is reported and gives false.
	if (client == kLocalClientId || client == kNoClientId)
		return IsLocallyControlled(id);
	if (m_pServer && client == m_pServer->GetClientId())
		return !IsLocallyControlled(id);
	base::BrellAssert(1, "IsPropertyControlledBy: unknown client id %ld for property %x", static_cast<long>(client),
	                  Hex(id));
	return false;
}

void NetClient::DeleteNetProperty(gdb::PropertyId id, int32_t client)
{
	// Only properties of the local client leave the replication list here.
	if (client == kLocalClientId)
		RemoveNetProperty(id);
}

void NetClient::RemoveNetProperty(gdb::PropertyId id)
{
	if (!m_pServer)
		return;
	// What the client made leaves the server with it; a property of the
	// server only leaves the list.
	if (m_pServer->FindAOIEntry(id) && IsLocallyControlled(id))
		m_pServer->LeaveAOIList(id, true);
	else
		m_pServer->RemoveAOIEntry(id);
	// The out entry is cleared on both paths; own entries stay.
	m_pServer->GetMapping().UnmapProperty(id);
}

void NetClient::SendPropertyUpdate(gdb::PropertyId id, int32_t client, bool full, long sendOption)
{
	// Only updates of the local client are sent, and none before the resources phase.
	if (client != kLocalClientId || !m_pServer || m_pServer->GetPhase() < synchPhaseResources)
		return;
	// Only net properties go; the server takes only what it lets the
	// client control.
	if (m_pServer->FindAOIEntry(id))
		m_pServer->PutReliableSetProperty(id, full, sendOption != 0);
}

void NetClient::SendUnreliablePropertyUpdate(gdb::PropertyId id, int32_t client)
{
	if (client != kLocalClientId || !m_pServer || m_pServer->GetPhase() < synchPhaseResources)
		return;
	// An unreliable update only marks the property for a forced update.
	if (m_pServer->FindAOIEntry(id))
		m_pServer->MarkForcedUpdate(id);
}

bool NetClient::CanDeleteProperty(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Database();
	// Deletion is refused only online, for a networkable property under remote control; every
	// other case gives true.
	if (!db || !base::blGlobal.bIsOnline || !db->IsPropertyNetworkable(id) ||
	    db->GetPropertyControlMode(id) != gdb::gdbControlRemote)
		return true;
	logging.Log(kNetWarn, "DeleteProperty: cannot delete %x \"%s\", is server controlled", Hex(id), gdb::PropertyNameOf(id));
	return false;
}

// --- Statistics ---

const char* NetClient::GetAddressText(int32_t)
{
	return m_pServer ? m_pServer->GetAddressText() : "n/a";
}

CNetworkInfo NetClient::GetConnectionStats(int32_t)
{
	// Offline, the own statistics with the offline rate are returned.
	if (!m_pServer)
		return m_OwnStatistics;
	// Enter and Leave bracket the read; the copy is returned after Leave.
	m_pServer->Enter();
	const CNetworkInfo info = m_pServer->GetPreviousInfo();
	m_pServer->Leave();
	return info;
}

void NetClient::GetTraffic(uint32_t& received, uint32_t& sent)
{
	// Both counts are 0 without a connection.
	received = sent = 0;
	if (m_pServer) {
		const CNetworkInfo info = GetConnectionStats(m_pServer->GetClientId());
		received = info.m_Counters[CNetworkInfo::kReceived];
		sent = info.m_Counters[CNetworkInfo::kSent];
	}
}

// --- LAN search ---

void NetClient::CmdServerInfoReply(CCommand* command)
{
	// For these replies the sender holds an IPv4 address, not a client id; it is printed highest
	// byte first, e.g. 0x0A000001 as 10.0.0.1.
	const auto address = static_cast<uint32_t>(command->GetSender());
	const unsigned port = command->GetSenderPort();
	const int type = ReadServerInfoType(*command);
	if (type == kServerInfoPlayers) {
		auto players = std::make_unique<SServerInfoPlayersCommand>();
		if (!ReadServerInfoPlayers(*command, *players))
			return;
		logging.Log(kNetInfo, "got serverinfo reply from %08x:%u, playerlist:", address, port);
		for (int i = 0; i < players->count; ++i)
			logging.Log(kNetInfo, "got detailed serverinfo from %08x:%u: player \"%s\" ping %d time %dmin", address, port,
			            players->players[i].name, players->players[i].ping, players->players[i].minutes);
		return;
	}
	// Types other than players and basic are logged against the sender's address and port.
	if (type != kServerInfoBasic) {
		net::RejectLog().Log(net::AddressSource(address, command->GetSenderPort()), kNetWarn,
		                     "CmdServerInfoReply: unknown reply %d", type);
		return;
	}
	auto info = std::make_unique<SServerInfoCommand>();
	if (!ReadServerInfo(*command, *info))
		return;
	// 16 bytes hold the longest dotted quad plus the NUL.
	char ip[16];
	snprintf(ip, sizeof ip, "%u.%u.%u.%u", address >> 24 & 0xFF, address >> 16 & 0xFF, address >> 8 & 0xFF,
	         address & 0xFF);
	logging.Log(kNetInfo, "got serverinfo reply from %s:%u: %s", ip, port, info->name);
	net::ScriptOnServerInfoReply(*info, ip);
}

// --- Server settings ---

void NetClient::ServerConfigEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	// Only the initialised and changed events pass on; user is the NetClient registered in
	// RegisterConsoleCommands.
	if (event == gdb::gdbEventInitialised || event == gdb::gdbEventChanged)
		static_cast<NetClient*>(user)->OnServerConfigChanged(id, event == gdb::gdbEventInitialised);
}

void NetClient::OnServerConfigChanged(gdb::PropertyId id, bool created)
{
	gdb::IGameDataBase* db = Database();
	int size = 0;
	const auto* data = db ? static_cast<const uint8_t*>(db->GetPropertyData(id, &size)) : nullptr;
	const gdb::CDataType* type = db ? db->GetDataType(id) : nullptr;
	if (!data || size <= 0 || !type)
		return;
	const auto bytes = static_cast<size_t>(size);
	// Changes are reported only when a same-sized copy exists; the initialised event or a size
	// change only stores the copy.
	if (!created && m_ServerConfigCopy.size() == bytes) {
		const base::CString one = Localised("AdminChangedServerSettings1");
		const base::CString two = Localised("AdminChangedServerSettings2");
		// Records are packed: each member follows the one before.
		size_t offset = 0;
		for (unsigned i = 0; i < type->GetMemberCount(); ++i) {
			const gdb::CDataType& member = *type->GetMember(i);
			// E.g. a member of size 4 and count 2 takes the 8 bytes from its offset.
			const size_t length = static_cast<size_t>(member.GetSize()) * static_cast<size_t>(member.GetCount());
			const size_t at = offset;
			offset += length;
			// Members that are unchanged or run past the end are skipped, but the offset still
			// advances past them.
			if (offset > bytes || memcmp(data + at, m_ServerConfigCopy.data() + at, length) == 0)
				continue;
			std::string value;
			// Members with a text form use the first format with name and value; the rest use the
			// second with the name only.
			std::string line = MemberText(member, data + at, value)
			                       ? FillFormat(one.c_str(), member.GetName(), value.c_str())
			                       : FillFormat(two.c_str(), member.GetName(), nullptr);
			// Lines longer than kSettingsLineChars are cut.
			if (line.size() > kSettingsLineChars)
				line.resize(kSettingsLineChars);
			Say("%s", line.c_str());
		}
	}
	// The copy is refreshed on every event, so the next change is compared with the latest data.
	m_ServerConfigCopy.assign(data, data + bytes);
}
