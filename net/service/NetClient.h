// NetClient: the network service of every process that is not a dedicated
// server (registry id 1). It connects to one server at a time over its own
// host layer, runs the client side of the connection sequence (challenge,
// login, resources, clock, areas of interest, game), applies the server's
// creations, updates and deletions to the local game database, sends what
// the client owns, keeps the connection alive, notices a lost server,
// disconnects, searches the LAN for servers and shows the changes of the
// server settings on the console.
//
// Every step is reported in the log, on the console and to the game scripts,
// always as a typed call of a script function (ScriptEntryPoints.h): no text of the
// server becomes script source.
//
// Outside input: every command passes the client gate (only the server's
// host, only in the right phase) and its layout reader; a creation is
// checked like the server checks a client's (valid name, registered type,
// bounded count) and made only in a folder the server mapped or that exists
// here, and each property made from a server command is marked as coming
// from the peer. LAN replies are read field by field with their defaults.
//
// Game thread only; the connection record's lock guards what the statistics
// readers share.
#pragma once

#include "net/service/ConnectionRecord.h"
#include "net/service/NetServiceBase.h"
#include "net/service/Protocol.h"
#include "net/transport/BrellComm.h"

#include <cstdint>
#include <cstring>
#include <vector>

class NetClient : public NetServiceBase
{
public:
	static constexpr uint32_t kChallengeIntervalMs = 3000;
	static constexpr uint32_t kKeepAliveIntervalMs = 1000;
	static constexpr int kTextChars = 99;  // host, login name, password
	static constexpr int kIdCapacity = 16;
	static constexpr int kSettingsLineChars = 99;
	// Reasons of the client's own reports to the scripts.
	static constexpr int kLostServerReason = 7;
	static constexpr int kBadConnectionReason = 9;

	NetClient();
	~NetClient() override;

	// --- Running ---
	void Update(uint32_t time) override;
	void UpdateConnections(uint32_t time) override;
	void ProcessIncoming(uint32_t time) override;
	void OnGameLogicExecuted(uint32_t tick) override;
	void RegisterConsoleCommands() override;
	void Stop() override;

	// --- The connection ---
	// host: "name" or "name:port"; check 0 turns the bad-connection check off.
	void Connect(const char* host, int check, const char* password);
	bool StartClient();
	void Disconnect(bool sendNotice);
	// Disconnect (with notice), then the scripts' "SinglePlayerMode".
	void ClientDisconnect();
	void ReSynchServer();
	void ScanLAN();
	// Asks the one server "name[:port]" for its information, as ScanLAN asks
	// the LAN's; its answer arrives as theirs do. False when the text names
	// no server or nothing could be sent.
	bool QueryServer(const char* host);
	void SendChallenge(uint32_t time);

	// --- Replication ---
	void AddNetProperty(gdb::PropertyId id, int32_t owner, int rate, int flags, int32_t controller) override;
	void AddNetFolder(gdb::FolderId, int32_t) override {}
	void ControlProperty(gdb::PropertyId id, int32_t client) override;
	void UncontrolProperty(gdb::PropertyId id, int32_t client) override;
	bool IsPropertyControlledBy(gdb::PropertyId id, int32_t client) override;
	bool IsLocallyControlled(gdb::PropertyId id) override;
	void EnterAOI(gdb::PropertyId, int32_t, int) override {}
	void LeaveAOI(gdb::PropertyId, int32_t) override {}
	int GetClientPropertyLevel(gdb::PropertyId, int32_t) override { return kOutsideAOI; }
	bool IsPropertyInClientAOI(gdb::PropertyId, int32_t) override { return false; }
	const base::TArray<int32_t>* GetIdArray() override { return &m_Ids; }
	void SetAOICenter(int32_t, const base::SVector3D&) override {}
	base::SVector3D GetAOICenter(int32_t) override { return base::SVector3D::ZERO; }
	void SetAOIFactor(float, int32_t) override {}
	int GetAOILevel(const base::SVector3D&, int32_t, float) override { return kOutsideAOI; }
	int GetClientControlLevel(gdb::PropertyId, int32_t) override { return kOutsideAOI; }
	bool ValidateCreateProperty(int32_t, gdb::PropertyId, gdb::EGDB_DATATYPEFCC, gdb::FolderId, const char*) override
	{
		return true;
	}
	bool ValidateDeleteProperty(int32_t, gdb::PropertyId) override { return true; }
	void DeleteNetProperty(gdb::PropertyId id, int32_t client) override;
	void SendPropertyUpdate(gdb::PropertyId id, int32_t client, bool full, long sendOption) override;
	void SendUnreliablePropertyUpdate(gdb::PropertyId id, int32_t client) override;
	void RemoveNetProperty(gdb::PropertyId id) override;
	bool UpdateProperty(gdb::PropertyId id, int lod, uint32_t time, const void* data, int size,
	                    int32_t client) override;
	// Also refuses the deletion of a server-controlled property while online.
	bool CanDeleteProperty(gdb::PropertyId id) override;

	// --- Connections and statistics ---
	const char* GetAddressText(int32_t client) override;
	CNetworkInfo GetConnectionStats(int32_t client) override;
	void GetTraffic(uint32_t& received, uint32_t& sent) override;
	const char* GetPortalStatus() override { return ""; }
	gdb::PropertyId GetPlayerProperty(int32_t) override { return 0; }
	void ScheduleKick(int32_t, int) override {}

	// --- Command handlers ---
	void CmdCreateFolder(CCommand* command) override;
	void CmdCreateProperty(CCommand* command) override;
	void CmdChallenge(CCommand*) override {}
	void CmdChallengeAck(CCommand* command) override;
	void CmdInitClient(CCommand*) override {}
	void CmdInitAck(CCommand* command) override;
	void CmdDisconnect(CCommand* command) override;
	void CmdCheckpoint(CCommand* command) override;
	void CmdSynchFolder(CCommand* command) override;
	void CmdSyncProperty(CCommand* command) override;
	void CmdClock(CCommand* command) override;
	void CmdKeepAlive(CCommand* command) override;
	void CmdServerInfoReply(CCommand* command) override;
	void CmdServerInfoRequest(CCommand*) override {}
	void HandleGameEvent(int, gdb::PropertyId) override {}
	void StartWebserver() override {}
	bool ValidateCommand(CCommand* command) override;
	void CheckTimeouts() override;
	CConnection* GetClientEntry(int32_t client) override;

	// --- State, for the script module and tests ---
	CClientConnection* GetServerRecord() const { return m_pServer; }
	int GetPhase() const { return m_pServer ? m_pServer->GetPhase() : 0; }
	bool IsChallengeAcknowledged() const { return m_bChallengeAcknowledged; }
	bool IsDisconnected() const { return m_bDisconnected; }
	bool IsBadConnectionCheckOff() const { return m_bCheckOff; }
	int GetBadKeepAliveCount() const { return m_iBadKeepAlives; }
	uint32_t GetChallengeNumber() const { return m_uChallengeNumber; }
	const SServerAddress& GetServerAddress() const { return m_Address; }
	const char* GetLoginName() const { return m_Login; }
	const char* GetMapFile() const { return m_MapFile; }
	BrellComm& GetHost() { return *GetHostLayer(); }

private:
	// The console line, printed when there is a console.
	void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));
	// A command of the server's host: false (logged with the text) otherwise.
	bool FromServer(CCommand* command, const char* what, unsigned level);
	void DestroyRecord();
	void ClearOnlineFlags();
	// The login's password is kept only until the server answers the login
	// (or the connection ends).
	void ForgetPassword() { explicit_bzero(m_Password, sizeof m_Password); }
	static void ServerConfigEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	void OnServerConfigChanged(gdb::PropertyId id, bool created);

	CClientConnection* m_pServer = nullptr;
	base::TArray<int32_t> m_Ids{kIdCapacity};
	uint32_t m_uChallengeTime = 0;
	uint32_t m_uPhase20Start = 0;
	uint32_t m_uChallengeNumber = 0;
	SServerAddress m_Address = {};
	char m_Login[kTextChars + 1] = {};
	char m_Password[kTextChars + 1] = {};
	bool m_bCheckOff = true;
	bool m_bChallengeAcknowledged = false;
	int m_iBadKeepAlives = 0;
	char m_MapFile[kMapFileChars + 1] = {};
	uint32_t m_uAreaX = 0, m_uAreaZ = 0, m_uAreaHalfEdge = 0;
	int m_iServerConfigHandler = -1;
	std::vector<uint8_t> m_ServerConfigCopy;
	bool m_bDisconnected = true;
};

// The registry's client factory (SetNetworkClientFactory).
INetworkService* CreateNetClient();
