// CPortalServer: the server's side of the portal link (platform/hostlink/).
// It picks or generates the server's portal login, connects, keeps the
// portal's copy of the server description and status current, reconnects
// after a loss, queues the library's events for the game thread and keeps the
// users the portal let in, so that the server admits a client only under a
// login the portal authorised and with the join cookie the player received.
//
// A server that is not LAN-only but has no library (or whose library never
// registered) admits nobody. The library calls the IHostlinkEvents operations
// on its own thread: they only queue, under the monitor; everything else runs
// on the game thread. The status text handed to the portal is cut at an
// entry so that it fits kMaxStatusBytes; names in it are escaped as the
// bodies of single-quoted script strings.
#pragma once

#include "base/Monitor.h"
#include "base/String.h"
#include "engine/gdb/GdbTypes.h"
#include "platform/hostlink/Hostlink.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class INetworkService;
class CConsoleCommandTable;

// "\\", "\'" and control bytes as "\xHH"; every other byte as it is.
std::string EscapeScriptString(const char* text);

struct SPortalEvent
{
	enum EKind
	{
		KIND_MESSAGE = 0,
		KIND_STATUS = 1,
		KIND_JOIN_REQUEST = 2,
	};
	virtual ~SPortalEvent() = default;
	int kind = KIND_MESSAGE;
	uint64_t sequence = 0;  // order of arrival, for the drain
	int32_t state = 0, code = 0;
	std::string text, sender;  // message; join request: user name, cookie
};

class CPortalServer : public base::cMonitor, public portal::IHostlinkEvents
{
public:
	static constexpr int kMinUpdateDeltaMs = 60000;
	static constexpr uint32_t kCookieLifetimeMs = 120000;
	static constexpr int kTeamEntryChars = 127;
	static constexpr int kPlayerEntryChars = 199;

	// library: the link to drive; null takes portal::GetHostlink() when the
	// server is not LAN-only.
	explicit CPortalServer(INetworkService& server, portal::IHostlink* library = nullptr);
	~CPortalServer() override;

	bool IsActive() const { return m_bEnabled && m_pLibrary; }
	void Login();
	int LogOff();
	void Connect();
	void UpdateStatus();
	void OnStatusChange(int state, int code);
	void Tick(int event);

	void StampDrainTime();
	// The next event queued before the stamp, or null; the caller owns it.
	std::unique_ptr<SPortalEvent> PopEvent();

	// A portal server admits a login only for a user whose join it allowed,
	// with that join's cookie as the password (once, within
	// kCookieLifetimeMs); a LAN-only server admits everyone.
	bool IsClientAuthorised(const char* login, const char* password, int32_t client, int& reason);
	void PlayerConnect(int32_t client);
	void PlayerDisconnect(int32_t client);
	void UserJoinReply(const char* user, const char* cookie, bool allowed);
	const char* GetStatusText() const { return m_StatusText.c_str(); }
	void ConnectFromConsole(CConsoleCommandTable* console);
	void PrintAuthorisedUsers(CConsoleCommandTable* console);

	// Whether a and b name the same user: equal ignoring case, or with equal,
	// non-empty parts before their first "@".
	static bool MatchPortalUserName(const char* a, const char* b);
	std::string BuildStatusString();
	const std::vector<std::string>& GetAuthorisedUsers() const { return m_Authorised; }

	// --- IHostlinkEvents (the library's thread) ---
	void OnStatus(int state, int code) override;
	void OnMessage(const char* sender, const char* text) override;
	void OnUserJoinRequest(const char* user, const char* cookie) override;
	void OnRemoveuser(const char* user) override;

private:
	struct SUser
	{
		std::string name;
		int32_t client = -1;
	};
	struct SCookie
	{
		std::string cookie;
		uint32_t time = 0;
	};

	static void TickerHandler(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void ConfigHandler(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void MainHandler(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	void Queue(std::unique_ptr<SPortalEvent> event);
	void FillServerConfig(portal::SServerConfig& config);
	void UnregisterHandlers(bool ticker);
	bool SetClientIDByUsername(const char* name, int32_t client, int& reason);
	void RemoveJID(const std::string& key);
	SUser* FindUser(const char* name);
	const char* NewLoginSuffix() const { return m_bNewLogin ? " (new login)" : ""; }

	INetworkService& m_Server;
	portal::IHostlink* m_pLibrary = nullptr;
	bool m_bEnabled = false;
	bool m_bNewLogin = true;
	std::string m_PortalId, m_PortalPassword, m_Address;
	int m_iConfigHandler = -1, m_iTickerHandler = -1, m_iMainHandler = -1;
	gdb::PropertyId m_TickerPid = 0;
	uint32_t m_uLastStatusUpdate = 0;
	uint32_t m_uReconnectCountdown = 0;
	uint32_t m_uLastTick = 0;
	bool m_bLoggedOff = false;
	bool m_bConnectPending = false;
	base::CString m_StatusText;
	std::vector<SUser> m_Users;  // in insertion order
	std::vector<std::string> m_Authorised;
	std::map<std::string, SCookie> m_Cookies;  // by user name as the portal gave it
	// Under the monitor.
	std::vector<std::unique_ptr<SPortalEvent>> m_Events;
	uint64_t m_uSequence = 0, m_uDrainMark = 0;
};
