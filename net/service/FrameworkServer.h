// CFrameworkServer: the network service of a server process (registry id 1).
// It admits clients through a challenge and a login, keeps one connection
// record per client (ConnectionRecord.h), leads each client through the
// synchronisation phases into the game, keeps connections alive and drops
// silent ones, removes kicked clients, answers LAN server-information
// requests, writes the server statistics file and replicates the net
// properties of the game database to the clients by their areas of interest,
// taking back only updates of the properties a client controls.
//
// Outside input: a challenge makes at most one record per sender (a full
// table displaces the oldest record that has not logged in for
// kLoginGraceMs); a login is checked (name, password in constant time);
// server-information replies are limited per source and in all; a client's
// set-property data past twice its rate in a second is dropped, and
// kFloodSecondsToKick such seconds in a row or a reliable queue past
// kMaxReliableQueueBytes kick it. Game thread only; Update, UpdateConnections
// and ProcessIncoming hold the service's lock.
//
// The HTTP administration server (net/admin/Webserver.h) is made by
// StartWebserver and polled in the command loop.
//
// Administration (ServerAdmin.cpp): the ban list (the file
// "$0\bin\config\bans.txt", newest name first), kicks, teamkill counting and
// forgiving, the welcome text, the console commands "kick", "ban", "unban",
// "restart" and "portal..." and the portal client's events (PortalServer.h).
#pragma once

#include "net/admin/Webserver.h"
#include "net/service/ConnectionRecord.h"
#include "net/service/NetServiceBase.h"
#include "net/service/PortalServer.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CFrameworkServer : public NetServiceBase
{
public:
	static constexpr uint32_t kOneSecondMs = 1000;
	static constexpr uint32_t kStatisticsIntervalMs = 60000;
	static constexpr uint32_t kAOIPassInterval = 2000;
	// Area-of-interest passes in one update, at least: clients that came in
	// together fall due together, and their passes are spread over the
	// following updates (at twice the rate the interval asks for), so that no
	// update does them all.
	static constexpr size_t kMinAOIPassesPerUpdate = 4;
	static constexpr uint32_t kLoginGraceMs = 2000;
	static constexpr int kServerInfoRepliesPerSecond = 20;
	static constexpr int kFloodSecondsToKick = 10;
	static constexpr size_t kMaxReliableQueueBytes = 1u << 20;

	// Net property flags.
	static constexpr int netflagAOISynchPriority = 2;
	static constexpr int netflagRetainProperty = 4;
	static constexpr int netflagOverrideSynchPhase = 8;
	static constexpr int netflagWaitForUpdate = 0x10;
	static constexpr int netflagUpdatesOnly = 0x20;

	struct SNetProperty
	{
		gdb::PropertyId id;
		int32_t owner;
		int32_t creator;
		int interval;
		int flags;
	};

	static constexpr int kBanLineChars = 200;
	static constexpr int kWelcomeChars = 1000;

	// portal: the portal library to drive (tests); null takes the process's.
	explicit CFrameworkServer(portal::IHostlink* portal = nullptr);
	~CFrameworkServer() override;

	// --- Running ---
	void Update(uint32_t time) override;
	void UpdateConnections(uint32_t time) override;
	void ProcessIncoming(uint32_t time) override;
	void OnGameLogicExecuted(uint32_t) override {}
	void RegisterConsoleCommands() override;
	void Stop() override;
	// Opens the configured port.
	bool StartServer();

	// --- Replication ---
	void AddNetProperty(gdb::PropertyId id, int32_t owner, int rate, int flags, int32_t creator) override;
	void AddNetFolder(gdb::FolderId folder, int32_t client) override;
	void ControlProperty(gdb::PropertyId id, int32_t client) override;
	void UncontrolProperty(gdb::PropertyId id, int32_t client) override;
	bool IsPropertyControlledBy(gdb::PropertyId id, int32_t client) override;
	bool IsLocallyControlled(gdb::PropertyId id) override;
	void EnterAOI(gdb::PropertyId id, int32_t client, int level) override;
	void LeaveAOI(gdb::PropertyId id, int32_t client) override;
	int GetClientPropertyLevel(gdb::PropertyId id, int32_t client) override;
	bool IsPropertyInClientAOI(gdb::PropertyId id, int32_t client) override;
	const base::TArray<int32_t>* GetIdArray() override { return &m_Ids; }
	void SetAOICenter(int32_t client, const base::SVector3D& position) override;
	base::SVector3D GetAOICenter(int32_t client) override;
	void SetAOIFactor(float factor, int32_t client) override;
	int GetAOILevel(const base::SVector3D& position, int32_t client, float radius) override;
	int GetClientControlLevel(gdb::PropertyId id, int32_t client) override;
	bool ValidateCreateProperty(int32_t client, gdb::PropertyId remote, gdb::EGDB_DATATYPEFCC fcc,
	                            gdb::FolderId folder, const char* name) override;
	bool ValidateDeleteProperty(int32_t client, gdb::PropertyId id) override;
	void DeleteNetProperty(gdb::PropertyId id, int32_t client) override;
	void SendPropertyUpdate(gdb::PropertyId id, int32_t exceptClient, bool full, long sendOption) override;
	void SendUnreliablePropertyUpdate(gdb::PropertyId id, int32_t exceptClient) override;
	void RemoveNetProperty(gdb::PropertyId id) override;
	bool UpdateProperty(gdb::PropertyId id, int lod, uint32_t time, const void* data, int size,
	                    int32_t client) override;

	// --- Script operations ---
	void ReplicateProperty(gdb::PropertyId id, int32_t client);
	void SendFullUpdate(gdb::PropertyId id, int32_t client);
	void SynchFolderID(gdb::FolderId folder, int32_t client);
	void SynchFolderContents(gdb::FolderId folder, int32_t client);
	void ReSynchClient(int32_t client);
	void DisplayAOI(int32_t client);
	// The area-of-interest pass of one client.
	void HandleClientAOI(CServerConnection& record);

	// --- Connections and statistics ---
	const char* GetAddressText(int32_t client) override;
	CNetworkInfo GetConnectionStats(int32_t client) override;
	void GetTraffic(uint32_t& received, uint32_t& sent) override;
	const char* GetPortalStatus() override { return m_pPortal->GetStatusText(); }
	gdb::PropertyId GetPlayerProperty(int32_t client) override;
	gdb::PropertyId GetLocalHumanPlayer() override { return 0; }
	gdb::PropertyId GetLocalPlayer() override { return 0; }
	void ScheduleKick(int32_t client, int reason) override;

	// --- Command handlers ---
	void CmdCreateFolder(CCommand* command) override;
	void CmdCreateProperty(CCommand* command) override;
	void CmdChallenge(CCommand* command) override;
	void CmdChallengeAck(CCommand*) override {}
	void CmdInitClient(CCommand* command) override;
	void CmdInitAck(CCommand*) override {}
	void CmdDisconnect(CCommand* command) override;
	void CmdCheckpoint(CCommand* command) override;
	void CmdSynchFolder(CCommand*) override {}
	void CmdSyncProperty(CCommand*) override {}
	void CmdClock(CCommand* command) override;
	void CmdKeepAlive(CCommand* command) override;
	void CmdServerInfoReply(CCommand*) override {}
	void CmdServerInfoRequest(CCommand* command) override;
	// Kind 1 (changed): the forgive check of a player; kind 8 (deleted): a
	// portal status update.
	void HandleGameEvent(int kind, gdb::PropertyId id) override;
	// Makes the administration server once, when "WWWPort" is not 0.
	void StartWebserver() override;
	webadmin::CWebserver* GetWebserver() const { return m_pWebserver.get(); }
	bool ValidateCommand(CCommand* command) override;
	void CheckTimeouts() override;
	CConnection* GetClientEntry(int32_t client) override { return FindClient(client); }

	CServerConnection* FindClient(int32_t client) const;
	int GetClientCount() const { return static_cast<int>(m_Clients.size()); }
	const std::vector<SNetProperty>& GetNetProperties() const { return m_NetProperties; }
	// The clients between an acknowledged login and phase 100.
	static int GetSynchingClients();
	// The statistics file's path once chosen ("" before).
	static const std::string& GetStatisticsPath();
	BrellComm& GetHost() { return *GetHostLayer(); }
	CPortalServer& GetPortal() { return *m_pPortal; }

	// --- Administration ---
	bool IsClientScheduledForKick(int32_t client) const;
	void BanPlayer(int32_t client);
	// Whether the name was banned; the file is written in every case.
	bool UnbanPlayer(const char* name);
	// Oldest first.
	const std::vector<std::string>& GetBannedPlayers() const { return m_Bans; }
	bool IsBanned(const char* name) const;
	// Whether the killer was kicked.
	bool HandleTeamKill(int32_t killer, int32_t victim);
	int GetTeamKills(int32_t client);
	void ClearTeamKills(int32_t client);
	void CheckForgive(gdb::PropertyId player);
	void LoadBanFile();
	void SaveBanFile();
	void LoadWelcomeFile();
	// The portal client's queued events, in order.
	void DrainPortalEvents();
	void HandlePortalEvent(const SPortalEvent& event);

protected:
	void PollWebServer() override;

private:
	// ProcessAOI: -2 no handler or not in the list, -1 left, 0 unchanged, 1 entered.
	int ProcessAOI(CServerConnection& record, const SNetProperty& property, INetPropertyHandler* handler);
	void SendCreation(gdb::PropertyId id);
	SNetProperty* FindNetProperty(gdb::PropertyId id);
	INetPropertyHandler* HandlerOf(gdb::PropertyId id) const;

	void UpdatePass(uint32_t time, bool full);
	void SynchStep(CServerConnection& record);
	void BeginSynch(CServerConnection& record);
	void EndSynch(CServerConnection& record);
	void RemoveClient(int32_t client);
	void ProcessKicks();
	void DisconnectAll();
	void RegisterAdminCommands();
	void UnregisterAdminCommands();
	static void KickCommand(const char* arguments, void* context);
	static void BanCommand(const char* arguments, void* context);
	static void UnbanCommand(const char* arguments, void* context);
	static void RestartCommand(const char* arguments, void* context);
	static void PortalStatusCommand(const char* arguments, void* context);
	static void PortalDisconnectCommand(const char* arguments, void* context);
	static void PortalConnectCommand(const char* arguments, void* context);
	static void PortalUsersCommand(const char* arguments, void* context);
	// Prints the note of a server without portal; the console or null.
	CConsoleCommandTable* PortalConsole();
	void ReplyChallenge(int32_t client, uint8_t result, uint32_t value, uint8_t number);
	// Frees a record slot in a full table; false when none may go.
	bool DisplaceStaleRecord();
	bool AllowServerInfoReply(uint32_t address, uint16_t port);
	FILE* OpenStatisticsFile();
	// The server configuration record, the current game state's data.
	const void* ServerConfig() const;
	gdb::PropertyId GameStateProperty() const;

	std::vector<SNetProperty> m_NetProperties;
	// The bounds of the outer area of interest (aoi_min, aoi_max) as an
	// area-of-interest pass read them at its start: its handlers ask
	// GetAOILevel for every net property, and the configuration is not
	// looked up again for each.
	bool m_bAOIBoundsHeld = false;
	float m_fAOIMin = 0.0f, m_fAOIMax = 0.0f;
	void ReadAOIBounds(float& aoiMin, float& aoiMax) const;
	std::vector<CServerConnection*> m_Clients;  // in order of admission
	base::TArray<int32_t> m_Ids;
	std::vector<CServerConnection*> m_Table;    // by client id
	std::vector<std::pair<int32_t, int>> m_Kicks;
	std::vector<std::string> m_Bans;  // oldest first
	std::unique_ptr<CPortalServer> m_pPortal;
	std::unique_ptr<webadmin::CWebserver> m_pWebserver;
	bool m_bAdminCommands = false;
	uint32_t m_uOneSecondMark = 0;
	uint32_t m_uLastFullUpdate = 0;  // the time of the last full update
	uint32_t m_uStatisticsMark;
	int m_iPingCounter = 0;
	uint32_t m_uTrafficReceived = 0, m_uTrafficSent = 0;
	std::vector<uint8_t> m_UpdateBuffer;
	FILE* m_pStatistics = nullptr;
	// Server-information replies: the second, replies in it, last second per source.
	uint32_t m_uInfoSecond = 0;
	int m_iInfoReplies = 0;
	std::map<uint64_t, uint32_t> m_InfoSources;
	bool m_bStopped = false;
};
