/*
 * Connects the game server to a portal service through a host-link library. Login takes the portal
 * login from the server config record, or generates and stores one, then initialises the library,
 * creates a ticker property and calls Connect. Library callbacks queue events under a mutex, each
 * with a rising sequence number; PopEvent releases only those at or before the mark that
 * StampDrainTime sets. OnStatusChange registers database handlers as the connection advances, and
 * these drive Tick (reconnect countdown, periodic refresh) and UpdateStatus, which publishes the
 * name, slot count, password and a status string built from player and team records. Join replies
 * record authorised users and cookies, which IsClientAuthorised checks against each connecting
 * client before binding its client id.
 */
#include "net/service/PortalServer.h"

#include "base/AppTimer.h"
#include "base/Assert.h"
#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/XMLParser.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "net/service/NetServiceBase.h"
#include "net/service/NetworkService.h"
#include "net/service/Protocol.h"
#include "net/service/Players.h"
#include "net/service/ServiceUtil.h"
#include "net/transport/NetLog.h"
#include "platform/os/Os.h"
#include "script/Console.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

constexpr unsigned kNet = base::LOG_NET | base::LOG_INFO;
using net::kNetWarn;
using net::kServerConfigPath;
// The leading backslash makes this a path for GetFolderID; CreateFolder is given kTickersFolder +
// 1, the bare name.
constexpr const char* kTickersFolder = "\\gametickers";
constexpr const char* kTickerName = "PortalStatusTicker";
constexpr gdb::EGDB_DATATYPEFCC fccU32 = gdb::MakeFCC("u32 ");
constexpr gdb::EGDB_DATATYPEFCC fccServerConfig = gdb::MakeFCC("scfg");
// Tick acts only on ticker events with this code; events with any other code are ignored.
constexpr int kTickerEvent = 7;
// Generated logins and passwords are cut to 127 characters, one less than this.
constexpr size_t kPortalTextChars = 128;

using gdb::Database;

// Gives the config id only when the property exists, has the server-config type code and is at
// least sizeof(T_SERVERCONFIG) bytes, so callers can cast its data without reading past the end.
// Otherwise, or with no database, it gives 0.
gdb::PropertyId ServerConfigId()
{
	gdb::IGameDataBase* db = Database();
	if (!db)
		return 0;
	const gdb::PropertyId id = db->GetPropertyIDIfExists(kServerConfigPath);
	if (!id || db->GetPropertyFCC(id) != gdb::fccT_SERVERCONFIG ||
	    db->GetPropertySize(id) < static_cast<int>(sizeof(gdb::T_SERVERCONFIG)))
		return 0;
	return id;
}

// Read access without a lock; null whenever ServerConfigId rejects the record.
const gdb::T_SERVERCONFIG* ServerConfig()
{
	const gdb::PropertyId id = ServerConfigId();
	return id ? static_cast<const gdb::T_SERVERCONFIG*>(Database()->GetPropertyData(id, nullptr)) : nullptr;
}

// A text field of a record, which need not be terminated.
std::string Field(const char* text, size_t room) { return std::string(text, strnlen(text, room)); }

// The console comes with a reference in *reference, which the caller must Release once done.
CConsoleCommandTable* Console(base::IBComInterface** reference)
{
	return base::QueryRegistered<CGameConsole>(base::IID_GAMECONSOLE, "CPortalServer", reference);
}

// Does nothing when no console is registered; the reference is released only when the lookup
// succeeded.
void PrintOnConsole(const char* text)
{
	base::IBComInterface* reference = nullptr;
	if (CConsoleCommandTable* console = Console(&reference)) {
		console->Print(text, 1);
		reference->Release();
	}
}

// Appends entries to text inside "name=[...]", leaving room for reserve more
// bytes after the closing bracket; false when an entry had to be left out.
bool AppendList(std::string& text, const char* name, const std::vector<std::string>& entries, size_t reserve)
{
	// An entry goes in only while the text, its comma, the entry, the closing bracket and reserve
	// still fit in kMaxStatusBytes. For example, 100 bytes of text, a comma, a 30-byte entry, the
	// bracket and a reserve of 11 come to 143 bytes. The first entry that does not fit ends the
	// loop, so later entries are dropped even when they are shorter.
	text += "/";
	text += name;
	text += "=[";
	bool whole = true;
	bool first = true;
	for (const std::string& entry : entries) {
		const size_t comma = first ? 0 : 1;
		if (text.size() + comma + entry.size() + 1 + reserve > portal::kMaxStatusBytes) {
			whole = false;
			break;
		}
		if (!first)
			text += ",";
		text += entry;
		first = false;
	}
	text += "]";
	return whole;
}

std::string Cut(const std::string& text, size_t chars) { return text.size() > chars ? text.substr(0, chars) : text; }

}  // namespace

// Makes text fit inside a single-quoted script string. A backslash or quote gets a backslash
// before it, and control bytes and 0x7F become four-character hex escapes (a tab becomes \x09).
// Null input gives an empty string.
std::string EscapeScriptString(const char* text)
{
	std::string out;
	for (const char* p = text ? text : ""; *p; ++p) {
		const auto c = static_cast<unsigned char>(*p);
		if (c == '\\' || c == '\'') {
			out += '\\';
			out += static_cast<char>(c);
		} else if (c < 0x20 || c == 0x7F) {
			char hex[5];
			snprintf(hex, sizeof hex, "\\x%02x", c);
			out += hex;
		} else {
			out += static_cast<char>(c);
		}
	}
	return out;
}

// The portal is used only when the server is not LAN-only; a null library argument falls back to
// portal::GetHostlink(). When disabled, no library is taken.
CPortalServer::CPortalServer(INetworkService& server, portal::IHostlink* library) : m_Server(server)
{
	m_bEnabled = net::Config().serverlanonly == 0;
	if (m_bEnabled) {
		m_pLibrary = library ? library : portal::GetHostlink();
		m_StatusText = "Connection not yet initiliazed";
	} else {
		m_StatusText = "LAN-only server";
	}
}

CPortalServer::~CPortalServer()
{
	logging.Log(kNet, "CPortalServer::~CPortalServer()");
	// The sink is cleared first, so the library no longer calls into this object while it is torn
	// down.
	if (m_pLibrary)
		m_pLibrary->SetEventSink(nullptr);
	UnregisterHandlers(true);
}

// --- Login and connection ---

void CPortalServer::Login()
{
	if (!IsActive()) {
		logging.Log(kNet, "Server not registering with portal - will be LAN only!");
		return;
	}
	logging.Log(kNet, "portal: Starting portal server. Determining portalid...");
	gdb::IGameDataBase* db = Database();
	const gdb::PropertyId id = ServerConfigId();
	// The config is locked for writing; the early return at the next check happens only when
	// nothing was locked, and Unlock follows once the login fields are settled.
	auto* config = id ? static_cast<gdb::T_SERVERCONFIG*>(db->Lock(id, nullptr, nullptr, 0)) : nullptr;
	if (!config) {
		base::BrellAssert(1, "CPortalServer::Login() : pServerConfig == NULL [gof]");
		return;
	}
	m_PortalId = Field(config->portalid, sizeof config->portalid);
	m_PortalPassword = Field(config->portalpw, sizeof config->portalpw);
	// A stored id and password are reused only when both are non-empty; otherwise both are
	// generated anew. Only the reuse path clears m_bNewLogin; the other path keeps its earlier
	// value for the log line and NewLoginSuffix.
	if (!m_PortalId.empty() && !m_PortalPassword.empty()) {
		m_bNewLogin = false;
	} else {
		logging.Log(kNet, "portal: Generating a new login and password!");
		m_PortalId = Cut(m_pLibrary->GenerateLogin(NetServiceBase::kPackageName), kPortalTextChars - 1);
		m_PortalPassword = Cut(m_pLibrary->GeneratePassword(), kPortalTextChars - 1);
		// Zeroing the fields first leaves everything past the generated text empty, so Field reads
		// back exactly that text later.
		memset(config->portalid, 0, sizeof config->portalid);
		memset(config->portalpw, 0, sizeof config->portalpw);
		memcpy(config->portalid, m_PortalId.data(), m_PortalId.size());
		memcpy(config->portalpw, m_PortalPassword.data(), m_PortalPassword.size());
	}
	// Registers the password with the logger as a secret before any line could contain it.
	logging.AddSecret(m_PortalPassword.c_str());
	logging.Log(kNet, "portal: Using portalid '%s' (%s)", m_PortalId.c_str(), m_bNewLogin ? "new" : "re-registering");
	db->Unlock(id);

	const std::string directory = base::CreatePathName("$0").c_str();
	// Tries the installation directory first, then the local ini file. If both fail, Login returns
	// before the ticker and event sink are set up, so Connect is never reached.
	if (!m_pLibrary->Initialise("", NetServiceBase::kPackageName, 1, directory.c_str(), "portal.log.txt")) {
		logging.Log(kNetWarn, "portal: Initialisation from portal installation directory failed. Trying for local .ini file");
		const std::string ini = base::CreatePathName("$0\\bin\\Config\\portal.ini").c_str();
		if (!m_pLibrary->Initialise(ini.c_str(), NetServiceBase::kPackageName, 0, "", "")) {
			logging.Log(kNetWarn, "portal: initialisation from INI file '%s' failed", ini.c_str());
			return;
		}
	}
	// The ticker property is looked up or created only once per object, and its folder is created
	// when missing.
	if (!m_TickerPid) {
		gdb::FolderId folder = db->GetFolderID(kTickersFolder);
		if (!folder)
			folder = db->CreateFolder(0, kTickersFolder + 1);
		m_TickerPid = db->GetPropertyIDIfExists(folder, kTickerName, true);
		if (!m_TickerPid)
			m_TickerPid = db->CreateProperty(folder, kTickerName, fccU32, 1);
	}
	// The sink is set before Connect, so status callbacks caused by the connect reach this object.
	m_pLibrary->SetEventSink(this);
	Connect();
}

void CPortalServer::Connect()
{
	// Returns quietly when Login never obtained a login, for instance in LAN-only mode or after a
	// failed initialisation.
	if (m_PortalId.empty() || m_PortalPassword.empty() || !m_pLibrary)
		return;
	// Clearing m_bLoggedOff lets Tick arm the reconnect countdown again after a later disconnect.
	m_bLoggedOff = false;
	char address[300];
	snprintf(address, sizeof address, "%s:%hu", net::Config().serverip.c_str(), net::Config().port);
	m_Address = address;
	portal::SServerConfig description;
	FillServerConfig(description);
	char version[16];
	snprintf(version, sizeof version, "%d", static_cast<int>(kProtocolVersion));
	// The pending flag holds until a REGISTERED or ERROR status clears it, and Tick does nothing
	// meanwhile. A refused connect logs off straight away.
	m_bConnectPending = m_pLibrary->Connect(m_PortalId.c_str(), m_PortalPassword.c_str(), NetServiceBase::kPackageName,
	                                        version, address, description);
	if (!m_bConnectPending) {
		logging.Log(kNetWarn, "portal: CPortalServer::Login: connect failed");
		LogOff();
	}
}

// Drops every queued event and removes all three handlers, the ticker's too, so Tick stops.
// m_bLoggedOff also keeps Tick from arming a reconnect. Returns -1 when there is no library.
int CPortalServer::LogOff()
{
	logging.Log(kNet, "logging off from portal server");
	MutexOn();
	m_Events.clear();
	MutexOff();
	UnregisterHandlers(true);
	const int result = m_pLibrary ? m_pLibrary->LogOff() : -1;
	m_bConnectPending = false;
	m_bLoggedOff = true;
	return result;
}

void CPortalServer::UnregisterHandlers(bool ticker)
{
	gdb::IGameDataBase* db = Database();
	// A value of -1 means the handler is not registered. Passing false leaves the ticker handler
	// in place, so Tick keeps running after a disconnect and can count down to a reconnect.
	for (int* handler : {&m_iConfigHandler, &m_iMainHandler, ticker ? &m_iTickerHandler : nullptr}) {
		if (!handler)
			continue;
		if (*handler >= 0 && db)
			db->UnregisterEventHandler(*handler);
		*handler = -1;
	}
}

// Each registration is guarded by a negative id check, so a repeated state never registers a
// second handler. The ticker handler comes at CONNECTING; the config and main handlers come only
// once REGISTERED.
void CPortalServer::OnStatusChange(int state, int code)
{
	logging.Log(base::LOG_INFO, "portal: received status change %d ( code %d )", state, code);
	gdb::IGameDataBase* db = Database();
	switch (state) {
		case portal::STATE_DISCONNECTED:
			m_StatusText.format("Disconnected. Code: %d", code);
			UnregisterHandlers(false);
			break;
		case portal::STATE_CONNECTING:
			m_StatusText.format("Connecting to portal...%s", NewLoginSuffix());
			if (m_iTickerHandler < 0 && db)
				m_iTickerHandler = db->RegisterEventHandler(fccU32, this, &CPortalServer::TickerHandler);
			break;
		case portal::STATE_LOGGING_IN:
			m_StatusText.format("Logging in to portal...%s", NewLoginSuffix());
			break;
		case portal::STATE_REGISTERED: {
			const portal::SConnectionInfo info = m_pLibrary ? m_pLibrary->GetConnectionInfo() : portal::SConnectionInfo{};
			m_StatusText.format("Registered%s. IP: %s", NewLoginSuffix(),
			                    Field(info.address, sizeof info.address).c_str());
			if (m_iConfigHandler < 0 && db)
				m_iConfigHandler = db->RegisterEventHandler(fccServerConfig, this, &CPortalServer::ConfigHandler);
			if (m_iMainHandler < 0 && db)
				m_iMainHandler = db->RegisterEventHandler(fccGAMEMAIN, this, &CPortalServer::MainHandler);
			m_bConnectPending = false;
			break;
		}
		case portal::STATE_ERROR:
			m_StatusText.format("Error code %d", code);
			m_bConnectPending = false;
			break;
		default:
			break;
	}
}

// A static callback: user carries this object. Events for other u32 properties are filtered out.
void CPortalServer::TickerHandler(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	auto* self = static_cast<CPortalServer*>(user);
	if (id == self->m_TickerPid)
		self->Tick(event);
}

void CPortalServer::ConfigHandler(gdb::EgdbEvent event, void* user, gdb::PropertyId, long)
{
	// Any change to the server config republishes the name, slots and password.
	if (event == gdb::gdbEventChanged)
		static_cast<CPortalServer*>(user)->UpdateStatus();
}

void CPortalServer::MainHandler(gdb::EgdbEvent event, void* user, gdb::PropertyId, long)
{
	// A main record being initialised or deleted changes the player list, so the status is
	// rebuilt.
	if (event == gdb::gdbEventInitialised || event == gdb::gdbEventDeleting)
		static_cast<CPortalServer*>(user)->UpdateStatus();
}

void CPortalServer::Tick(int event)
{
	if (m_bConnectPending || event != kTickerEvent || !m_pLibrary)
		return;
	const uint32_t now = CAppTimer::GetAppTime();
	const int state = m_pLibrary->GetState();
	// The refresh interval is at least kMinUpdateDeltaMs, even when the configured delta is 0 or
	// smaller. The comparison uses unsigned subtraction, so it still works after the app time
	// wraps.
	const uint32_t delta = static_cast<uint32_t>(std::max(net::Config().portalUpdateDelta, kMinUpdateDeltaMs));
	if (state == portal::STATE_REGISTERED && now - m_uLastStatusUpdate > delta)
		UpdateStatus();
	if (m_uReconnectCountdown != 0) {
		const uint32_t passed = now - m_uLastTick;
		// Counts down by the time since the last tick, stopping at 0. For example, a countdown of
		// 5000 with 3000 ms passed leaves 2000; a later 2500 ms brings it to 0, and Connect is
		// tried if the library is still disconnected.
		m_uReconnectCountdown = passed >= m_uReconnectCountdown ? 0 : m_uReconnectCountdown - passed;
		if (m_uReconnectCountdown == 0) {
			if (m_pLibrary->GetState() == portal::STATE_DISCONNECTED) {
				const char* text = "portal: Reconnect timeout lapsed. Attempting to reconnect...";
				PrintOnConsole(text);
				logging.Log(kNet, "%s", text);
				Connect();
			} else {
				logging.Log(kNet, "portal: Reconnect timeout lapsed, but server status is not disconnected. Ignoring");
			}
		}
	} else if (state == portal::STATE_DISCONNECTED && !m_bLoggedOff) {
		const gdb::T_SERVERCONFIG* config = ServerConfig();
		m_uReconnectCountdown = config ? config->portalReconnectTimeout : 0;
		if (m_uReconnectCountdown != 0) {
			logging.Log(kNet, "portal: Server is disconnected. Setting timeout to reconnect to %u ms...",
			            m_uReconnectCountdown);
			char text[96];
			snprintf(text, sizeof text, "portal: Server disconnected. Re-connecting in %u ms...", m_uReconnectCountdown);
			PrintOnConsole(text);
		}
	}
	m_uLastTick = now;
}

// --- Status ---

void CPortalServer::UpdateStatus()
{
	// The timestamp is taken before building, so Tick waits a full interval after any refresh,
	// whatever caused it.
	if (!m_pLibrary || m_pLibrary->GetState() != portal::STATE_REGISTERED)
		return;
	m_uLastStatusUpdate = CAppTimer::GetAppTime();
	portal::SServerConfig fresh;
	FillServerConfig(fresh);
	const portal::SServerConfig held = m_pLibrary->GetServerConfig();
	// The name, slots and password are sent only when they differ from what the library holds; the
	// status string is compared and sent on its own.
	if (fresh.GetName() != held.GetName() || fresh.GetNumParticipants() != held.GetNumParticipants() ||
	    fresh.GetPassword() != held.GetPassword())
		m_pLibrary->UpdateServerConfig(fresh);
	if (fresh.GetStatus() != held.GetStatus())
		m_pLibrary->UpdateStatus(fresh.GetStatus().c_str());
}

void CPortalServer::FillServerConfig(portal::SServerConfig& description)
{
	const std::string status = BuildStatusString();
	const gdb::T_SERVERCONFIG* config = ServerConfig();
	std::string name;
	std::string password;
	int maxClients = 0;
	if (config) {
		password = Field(config->serverPassword, sizeof config->serverPassword);
		// A password-protected server shows the prefix "[pw] " before its name.
		if (!password.empty())
			name = "[pw] ";
		// Each byte is one character: bytes from 0x80 become two UTF-8 bytes.
		for (unsigned char c : Field(config->servername, sizeof config->servername)) {
			if (c < 0x80) {
				name += static_cast<char>(c);
			} else {
				// For example, 0xE9 becomes the two bytes 0xC3 0xA9.
				name += static_cast<char>(0xC0 | (c >> 6));
				name += static_cast<char>(0x80 | (c & 0x3F));
			}
		}
		maxClients = static_cast<int>(config->maxclients);
	}
	base::CString escaped;
	// The name is XML-escaped after the UTF-8 conversion.
	base::CStdXMLParser::EscapeString(name.c_str(), escaped);
	description.SetName(escaped.c_str());
	description.SetDescription("");
	description.SetPassword(password.c_str());
	description.SetNumParticipants(maxClients);
	description.SetStatus(status.c_str());
}

std::string CPortalServer::BuildStatusString()
{
	gdb::IGameDataBase* db = Database();
	const gdb::T_SERVERCONFIG* config = ServerConfig();
	std::vector<gdb::PropertyId> players;
	if (db && m_Server.GetPlayersFolder())
		if (const base::TArray<gdb::PropertyId>* list = db->GetPropertyList(m_Server.GetPlayersFolder()))
			for (uint32_t i = 0; i < list->GetSize(); ++i) {
				const gdb::PropertyId id = (*list)[i];
				int size = 0;
				const auto* player = static_cast<const T_PLAYER*>(db->GetPropertyData(id, &size));
				// Counts only records of the player type that are at least 172 bytes long and hold
				// a client id the server accepts. The list built here is reused for the details
				// below.
				if (player && size >= kPlayerRecordBytes && db->GetPropertyFCC(id) == fccT_PLAYER &&
				    m_Server.IsValidClientID(player->cid))
					players.push_back(id);
			}
	std::string mapName;
	base::IBComInterface* logic = nullptr;
	if (auto* state = base::QueryRegistered<INetGameState>(base::IID_GAMELOGICPARSER, "CPortalServer", &logic)) {
		const gdb::PropertyId id = state->GetGameStateID();
		gdb::SDataRef ref;
		const gdb::CDataType* type = id && db ? db->GetDataType(id) : nullptr;
		const void* data = type ? db->GetPropertyData(id, nullptr) : nullptr;
		// The map name comes from the game state's member "gamemap_mapname", and its length is
		// bounded by the member size in ref.size.
		const char* text = data ? static_cast<const char*>(type->Get("gamemap_mapname", &ref,
		                                                             static_cast<char*>(const_cast<void*>(data))))
		                        : nullptr;
		if (text && ref.size > 0)
			mapName = Field(text, static_cast<size_t>(ref.size));
		logic->Release();
	}
	char head[512];
	// snprintf cuts the head at 511 bytes.
	snprintf(head, sizeof head, "type=%s/map=%s/players=%d/max=%d/name=%s",
	         config ? Field(config->gamemode, sizeof config->gamemode).c_str() : "",
	         config ? Field(config->gamemap, sizeof config->gamemap).c_str() : "", static_cast<int>(players.size()),
	         config ? static_cast<int>(config->maxclients) : 0, EscapeScriptString(mapName.c_str()).c_str());
	std::string text = head;

	std::vector<std::string> teams;
	const gdb::FolderId teamsFolder = db ? db->GetFolderID("\\Teams") : 0;
	if (teamsFolder)
		if (const base::TArray<gdb::PropertyId>* list = db->GetPropertyList(teamsFolder))
			for (uint32_t i = 0; i < list->GetSize(); ++i) {
				const gdb::PropertyId id = (*list)[i];
				char entry[512];
				// Each value is read by member name and is 0 when the team record lacks that
				// member.
				snprintf(entry, sizeof entry, "{n:'%s',cash:%d,caps:%d,score:%d,tc:%d,id:%d}",
				         EscapeScriptString(db->GetPropertyName(id)).c_str(),
				         static_cast<int32_t>(ReadRecordMember(id, "cash")),
				         static_cast<int32_t>(ReadRecordMember(id, "caps")),
				         static_cast<int32_t>(ReadRecordMember(id, "score")),
				         static_cast<int32_t>(ReadRecordMember(id, "textcolour")),
				         static_cast<int32_t>(ReadRecordMember(id, "id")));
				teams.push_back(Cut(entry, kTeamEntryChars));
			}
	std::vector<std::string> details;
	for (gdb::PropertyId id : players) {
		const auto* player = static_cast<const T_PLAYER*>(db->GetPropertyData(id, nullptr));
		char name[kPlayerNameChars + 1];
		CopyPlayerName(*player, name);
		const gdb::PropertyId main = player->gamemain;
		const gdb::PropertyId team = player->team;
		char entry[512];
		// The team id is 0 when the player has no team or the team record is gone. k, d, cash and
		// score come from the main record's words at bytes 8, 12, 4 and 0, and each is 0 when that
		// record is missing or too short.
		snprintf(entry, sizeof entry, "{name:'%s',team:%d,ping:%d,k:%d,d:%d,cash:%d,score:%d}",
		         EscapeScriptString(name).c_str(),
		         team && db->PropertyExists(team) ? static_cast<int32_t>(ReadRecordMember(team, "id")) : 0,
		         static_cast<int>(player->ping), static_cast<int32_t>(ReadRecordWord(main, 8)),
		         static_cast<int32_t>(ReadRecordWord(main, 12)), static_cast<int32_t>(ReadRecordWord(main, 4)),
		         static_cast<int32_t>(ReadRecordWord(main, 0)));
		details.push_back(Cut(entry, kPlayerEntryChars));
	}
	// The teams list keeps back the 11 bytes of "/details=[]", so the frame of the details list
	// still fits when every team entry does.
	const bool teamsWhole = AppendList(text, "teams", teams, strlen("/details=[]"));
	const bool detailsWhole = AppendList(text, "details", details, 0);
	if (!teamsWhole || !detailsWhole)
		logging.Log(kNetWarn, "portal: Server status string is > %d bytes, information will be truncated!",
		            static_cast<int>(portal::kMaxStatusBytes));
	return text;
}

// --- Events ---

void CPortalServer::Queue(std::unique_ptr<SPortalEvent> event)
{
	// Sequence numbers are assigned under the mutex, so the queue stays in sequence order.
	MutexOn();
	event->sequence = ++m_uSequence;
	m_Events.push_back(std::move(event));
	MutexOff();
}

// The callbacks only queue events; the work happens when a consumer pops them.
void CPortalServer::OnStatus(int state, int code)
{
	auto event = std::make_unique<SPortalEvent>();
	event->kind = SPortalEvent::KIND_STATUS;
	event->state = state;
	event->code = code;
	Queue(std::move(event));
}

void CPortalServer::OnMessage(const char* sender, const char* text)
{
	logging.Log(base::LOG_INFO, "portal: message from *%s* : *%s*", sender ? sender : "", text ? text : "");
	auto event = std::make_unique<SPortalEvent>();
	event->kind = SPortalEvent::KIND_MESSAGE;
	event->text = text ? text : "";
	event->sender = sender ? sender : "";
	Queue(std::move(event));
}

void CPortalServer::OnUserJoinRequest(const char* user, const char* cookie)
{
	logging.Log(kNet, "portal: join request of user *%s*", user ? user : "");
	auto event = std::make_unique<SPortalEvent>();
	event->kind = SPortalEvent::KIND_JOIN_REQUEST;
	// A join request carries the user in text and the cookie in sender.
	event->text = user ? user : "";
	event->sender = cookie ? cookie : "";
	Queue(std::move(event));
}

void CPortalServer::OnRemoveuser(const char* user) { logging.Log(kNet, "portal: OnRemoveuser( %s )", user ? user : ""); }

// PopEvent hands out only events queued up to this mark. For example, with the mark at 5 and
// events 4, 5 and 6 queued, it returns 4, then 5, then null until the next stamp.
void CPortalServer::StampDrainTime()
{
	MutexOn();
	m_uDrainMark = m_uSequence;
	MutexOff();
}

std::unique_ptr<SPortalEvent> CPortalServer::PopEvent()
{
	MutexOn();
	std::unique_ptr<SPortalEvent> event;
	if (!m_Events.empty() && m_Events.front()->sequence <= m_uDrainMark) {
		event = std::move(m_Events.front());
		m_Events.erase(m_Events.begin());
	}
	MutexOff();
	return event;
}

// --- Join replies and authorisation ---

void CPortalServer::UserJoinReply(const char* user, const char* cookie, bool allowed)
{
	// Ignored unless the portal is enabled and registered and both strings are given. A refusal is
	// only passed on to the library.
	if (!m_bEnabled || !m_pLibrary || m_pLibrary->GetState() != portal::STATE_REGISTERED || !user || !cookie)
		return;
	logging.Log(kNet, "portal: join reply for user *%s* : %s", user, allowed ? "allowed" : "refused");
	if (allowed) {
		// The authorised list is kept free of exact duplicates; a later cookie for the same user
		// replaces the earlier one and restarts its lifetime.
		if (std::find(m_Authorised.begin(), m_Authorised.end(), user) == m_Authorised.end())
			m_Authorised.emplace_back(user);
		// An entry a connected client holds stays its own: a second client
		// under the same user is refused while the first is there.
		if (!FindUser(user))
			m_Users.push_back({user, -1});
		m_Cookies[user] = {cookie, CAppTimer::GetAppTime()};
	}
	m_pLibrary->UserJoinReply(user, cookie, allowed);
}

// Compares names without regard to case, and a name whose part before '@' is empty never matches.
// If neither name has an '@', only the whole names are compared. Otherwise the parts before '@'
// are compared: "Ann@host" matches "ann" and "ann@other", but "ann" does not match "anne".
bool CPortalServer::MatchPortalUserName(const char* a, const char* b)
{
	if (!a || !b)
		return false;
	const char* atA = strchr(a, '@');
	const char* atB = strchr(b, '@');
	const size_t lengthA = atA ? static_cast<size_t>(atA - a) : strlen(a);
	const size_t lengthB = atB ? static_cast<size_t>(atB - b) : strlen(b);
	if (lengthA == 0 || lengthB == 0)
		return false;
	if (strcasecmp(a, b) == 0)
		return true;
	if (!atA && !atB)
		return false;
	return lengthA == lengthB && strncasecmp(a, b, lengthA) == 0;
}

// An exact match only, without regard to case; the '@' rule applies only where MatchPortalUserName
// is called.
CPortalServer::SUser* CPortalServer::FindUser(const char* name)
{
	for (SUser& user : m_Users)
		if (strcasecmp(user.name.c_str(), name) == 0)
			return &user;
	return nullptr;
}

bool CPortalServer::IsClientAuthorised(const char* login, const char* password, int32_t client, int& reason)
{
	// A disabled portal admits every client and leaves reason untouched.
	if (!m_bEnabled)
		return true;
	reason = drUnauthorised;
	if (!m_pLibrary) {
		logging.Log(kNetWarn, "portal: no portal library, refusing '%s'", login);
		return false;
	}
	logging.Log(kNet, "CPortalServer::IsClientAuthorised( %s, %x )", login, static_cast<unsigned>(client));
	const std::string* user = nullptr;
	for (const std::string& name : m_Authorised)
		if (MatchPortalUserName(name.c_str(), login)) {
			user = &name;
			break;
		}
	if (!user) {
		logging.Log(kNet, "portal: CPortalServer::IsClientAuthorised( %s, %x ) -> Client not found!", login,
		            static_cast<unsigned>(client));
		return false;
	}
	// The join's cookie while it is fresh, compared in a time that depends
	// only on the lengths. Only the login it admits spends it: a wrong guess
	// under the same name leaves it, so that nobody who knows a name can keep
	// its owner out.
	auto it = m_Cookies.find(*user);
	// The cookie is looked up under the authorised entry's own spelling, which may differ from
	// login in case or domain.
	if (it == m_Cookies.end()) {
		logging.Log(kNetWarn, "portal: '%s' has no join cookie", login);
		return false;
	}
	// An expired cookie is removed, so the user needs a new join reply.
	if (CAppTimer::GetAppTime() - it->second.time > kCookieLifetimeMs) {
		m_Cookies.erase(it);
		logging.Log(kNetWarn, "portal: '%s' gave no valid join cookie", login);
		return false;
	}
	const std::string& cookie = it->second.cookie;
	const std::string given = password ? password : "";
	// A difference in length alone makes diff non-zero; the loop then runs over the cookie's full
	// length.
	unsigned diff = given.size() == cookie.size() ? 0u : 1u;
	for (size_t i = 0; i < cookie.size(); ++i)
		diff |= static_cast<unsigned char>(cookie[i]) ^ static_cast<unsigned char>(i < given.size() ? given[i] : 0);
	if (diff != 0 || cookie.empty()) {
		logging.Log(kNetWarn, "portal: '%s' gave no valid join cookie", login);
		return false;
	}
	// When binding fails, reason is set by SetClientIDByUsername and the cookie is kept.
	if (!SetClientIDByUsername(login, client, reason))
		return false;
	m_Cookies.erase(it);
	return true;
}

bool CPortalServer::SetClientIDByUsername(const char* name, int32_t client, int& reason)
{
	const auto id = static_cast<unsigned>(client);
	SUser* user = FindUser(name);
	// An exact entry that is already bound ends in a conflict without trying the '@' rule; the
	// first entry matching by that rule is used only when no exact entry exists.
	if (user) {
		if (user->client == -1) {
			logging.Log(kNet, "portal: CPortalServer::setClientIDByUsername( %s, %x ) -> key exists, allowing client! (1)",
			            name, id);
			user->client = client;
			return true;
		}
	} else {
		for (SUser& entry : m_Users)
			if (MatchPortalUserName(entry.name.c_str(), name)) {
				user = &entry;
				break;
			}
		if (!user) {
			logging.Log(kNetWarn, "CPortalServer::setClientIDByUsername( %s, %x ) -> Not found!", name, id);
			reason = drUnauthorised;
			return false;
		}
		if (user->client == -1) {
			user->client = client;
			logging.Log(kNet, "portal: CPortalServer::setClientIDByUsername( %s, %x ) -> found as '%s', allowing client! (2)",
			            name, id, user->name.c_str());
			return true;
		}
	}
	logging.Log(kNet,
	            "portal: CPortalServer::setClientIDByUsername( %s, %x ) -> key exists, and client connected, not allowing client!",
	            name, id);
	// drConflict means the name is valid but a connected client already holds it.
	reason = drConflict;
	return false;
}

void CPortalServer::PlayerConnect(int32_t client)
{
	if (!m_bEnabled || !m_pLibrary || m_pLibrary->GetState() != portal::STATE_REGISTERED)
		return;
	logging.Log(kNet, "portal: CPortalServer::PlayerConnect( %x )", static_cast<unsigned>(client));
	// Reports the first user entry bound to this client id; a client without a portal user is not
	// reported.
	for (const SUser& user : m_Users)
		if (user.client == client) {
			m_pLibrary->UserConnected(user.name.c_str());
			break;
		}
}

void CPortalServer::PlayerDisconnect(int32_t client)
{
	if (!m_bEnabled || !m_pLibrary || m_pLibrary->GetState() != portal::STATE_REGISTERED)
		return;
	logging.Log(kNet, "portal: CPortalServer::PlayerDisconnect( %x )", static_cast<unsigned>(client));
	for (const SUser& user : m_Users)
		if (user.client == client) {
			const std::string key = user.name;
			// After this, the user's entry is unbound and its authorisation removed, so
			// reconnecting needs a fresh join reply and cookie.
			RemoveJID(key);
			m_pLibrary->UserDisconnected(key.c_str());
			break;
		}
}

void CPortalServer::RemoveJID(const std::string& key)
{
	logging.Log(kNet, "portal: CPortalServer::removeJID( %s )", key.c_str());
	// Removes only the first matching authorisation. The user entry stays in m_Users with client
	// -1.
	for (auto it = m_Authorised.begin(); it != m_Authorised.end(); ++it)
		if (MatchPortalUserName(it->c_str(), key.c_str())) {
			m_Authorised.erase(it);
			break;
		}
	if (SUser* user = FindUser(key.c_str())) {
		logging.Log(kNet, "portal: CPortalServer::removeJID( %s ) -> key found!", key.c_str());
		user->client = -1;
	}
}

// --- Console ---

void CPortalServer::ConnectFromConsole(CConsoleCommandTable* console)
{
	if (!console)
		return;
	if (!m_pLibrary) {
		console->Printf("^2** Portal connection not possible!\n");
		return;
	}
	// An empty login means Login never completed its setup.
	if (m_PortalId.empty() || m_PortalPassword.empty()) {
		console->Printf(
		    "^2** Portal not initialised. Likely cause: Started server with config setting ServerLANOnly = 1\n");
		return;
	}
	const int state = m_pLibrary->GetState();
	// A reconnect is started only from DISCONNECTED or ERROR, so a live or pending connection is
	// never opened twice.
	if (state != portal::STATE_DISCONNECTED && state != portal::STATE_ERROR) {
		console->Printf("^2** Please wait for server to disconnect before reconnecting! (current: %d)\n", state);
		return;
	}
	console->Printf("** Connecting server to portal...\n");
	Connect();
}

void CPortalServer::PrintAuthorisedUsers(CConsoleCommandTable* console)
{
	if (!console)
		return;
	if (!m_pLibrary) {
		console->Printf("** portal not yet initialized! **\n");
		return;
	}
	// The list is printed even when the server is not registered, after this notice.
	if (m_pLibrary->GetState() != portal::STATE_REGISTERED)
		console->Printf("** Server not connected. No users authorized. **\n");
	std::string text = "portal: Authorized users: ";
	for (const std::string& user : m_Authorised)
		text += "\n - " + user;
	if (m_Authorised.empty())
		text += " <none>";
	console->Print(text.c_str(), 1);
}
