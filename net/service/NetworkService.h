// The network service: the one component through which a process replicates
// the game database over the network (registry id 1). A dedicated server runs
// CFrameworkServer, every other process NetClient; both derive from
// NetServiceBase (NetServiceBase.h), which keeps what they share: the
// registry of set-property handlers by data type, the players folder, the
// command loop that takes the host layer's commands once per game-logic step
// and the common steps of the create, set and delete commands.
//
//   NetworkService.h   INetworkService, INetPropertyHandler, SPropertyUpdateInfo,
//                      CNetworkInfo: what other subsystems include
//   NetServiceBase.h   the shared base and its command loop
//   Protocol.h         the game protocol: command ids, the one table of command
//                      layouts that builders and readers share, the gates
//   Mapping.h          CMapping: a connection's id translation
//   NetPropertyDelta.h the delta form of property data
//   Connection.h       the part of a connection record the base relies on
//   Players.h          T_PLAYER records and the local player
//
// Ids: a client id is the transport's host id (1 to 100 on a server; a
// client's one host, its server, is 1); 0 is the local process and -1 no
// client, and neither is a valid client id. Property ids whose slot is fixed
// (0xF8000 and above) are the same on every peer and are never mapped.
//
// Threads: everything runs on the game thread. The service's critical section
// is taken by the server around each game-logic step; each connection record
// has its own lock for the statistics readers.
//
// Limits: commands of kCommandCapacity bytes, delta buffers of
// kDeltaBufferBytes; every payload from a peer is read through the layout
// table and the transport's bounded getters, and every refusal of outside
// input is logged through the rate-limited rejection log.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/Vector3D.h"
#include "engine/gdb/GdbTypes.h"

#include <cstdint>

class CCommand;
class CConnection;

constexpr int32_t kNoClientId = -1;
constexpr int32_t kLocalClientId = 0;
constexpr int kOutsideAOI = 8;  // the level of a property a client cannot see

// A client's update of a property, as the server checks it: the id, the data
// the property would hold after the update, the sender.
struct SPropertyUpdateInfo
{
	gdb::PropertyId id;
	const void* pData;
	int32_t client;
};

// Twelve counters of one connection: [0] the ping, [4] and [5] the bytes
// received and sent in the last second, [6] the rate, [7]..[10] the bytes of
// received set-property data of netgraph types 0 to 3, [11] those of every
// other type.
class CNetworkInfo
{
public:
	static constexpr int kCounters = 12;
	static constexpr int kPing = 0;
	static constexpr int kReceived = 4;
	static constexpr int kSent = 5;
	static constexpr int kRate = 6;
	static constexpr int kNetgraphFirst = 7;
	static constexpr int kNetgraphOther = 11;

	// Zeroes every counter but the rate, which starts at 1.
	CNetworkInfo()
	{
		for (uint32_t& counter : m_Counters)
			counter = 0;
		m_Counters[kRate] = 1;
	}
	CNetworkInfo(const CNetworkInfo&) = default;
	CNetworkInfo& operator=(const CNetworkInfo&) = default;

	uint32_t m_Counters[kCounters];
};

// The set-property handler of a data type: what a property of the type is
// worth to a client and whether a client may change, create or delete one
// (0 accepts, any other value is the reason of the refusal). The server is
// the caller of every operation.
class INetPropertyHandler
{
public:
	// The property entered (its ghost was created) or left the client's area
	// of interest.
	virtual void OnEnterAOI(gdb::PropertyId, int32_t) {}
	virtual void OnLeaveAOI(gdb::PropertyId, int32_t) {}
	// 0 to 4 (4 the nearest); 7 keeps the current state; 8 outside the
	// client's area of interest.
	virtual int ComputeLOD(gdb::PropertyId id, int32_t client) const = 0;
	virtual int ValidatePropertyData(const SPropertyUpdateInfo& info) = 0;
	// A handler that does not answer refuses: clients create and delete
	// properties of a type only where its handler says so.
	virtual int ValidateCreate(int32_t, gdb::FolderId) { return 1; }
	virtual int ValidateDelete(int32_t, gdb::PropertyId) { return 1; }
	// The interval of unreliable updates (ms) of a property a client created.
	virtual int GetUpdateRate(gdb::PropertyId) { return 0; }

protected:
	~INetPropertyHandler() = default;
};

// What the network service and the chat read of the game logic (registry
// id 7): the property of the current game state (T_GAMESTATE), 0 when there
// is none, and whether a player is out of the game.
class INetGameState
{
public:
	virtual gdb::PropertyId GetGameStateID() = 0;
	virtual bool IsPlayerInactive(gdb::PropertyId) { return false; }

protected:
	~INetGameState() = default;
};

class INetworkService : public base::IBCom
{
public:
	// --- Running, once per game-logic step ---
	virtual void Update(uint32_t time) = 0;
	virtual void UpdateConnections(uint32_t time) = 0;
	// Spends the connections' bandwidth, then runs the command loop.
	virtual void ProcessIncoming(uint32_t time) = 0;
	virtual void OnGameLogicExecuted(uint32_t tick) = 0;
	// Once at start-up, after every component exists.
	virtual void RegisterConsoleCommands() = 0;
	// Disconnects and stops the service's threads; before it is released.
	virtual void Stop() = 0;
	virtual void NetworkTest(const char* text) = 0;

	// --- Replication ---
	virtual void AddNetProperty(gdb::PropertyId id, int32_t owner, int rate, int flags, int32_t controller) = 0;
	virtual void AddNetFolder(gdb::FolderId folder, int32_t client) = 0;
	// A null handler registers the service's own.
	virtual void SetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc, INetPropertyHandler* handler) = 0;
	virtual void RemovePropertyHandler(gdb::EGDB_DATATYPEFCC fcc) = 0;
	virtual void ControlProperty(gdb::PropertyId id, int32_t client) = 0;
	virtual void UncontrolProperty(gdb::PropertyId id, int32_t client) = 0;
	virtual bool IsPropertyControlledBy(gdb::PropertyId id, int32_t client) = 0;
	virtual bool IsLocallyControlled(gdb::PropertyId id) = 0;
	virtual void EnterAOI(gdb::PropertyId id, int32_t client, int level) = 0;
	virtual void LeaveAOI(gdb::PropertyId id, int32_t client) = 0;
	virtual int GetClientPropertyLevel(gdb::PropertyId id, int32_t client) = 0;
	virtual bool IsPropertyInClientAOI(gdb::PropertyId id, int32_t client) = 0;
	// The ids of the connected clients (the server's), kept by the service.
	virtual const base::TArray<int32_t>* GetIdArray() = 0;
	virtual void SendUpdate(gdb::PropertyId id) = 0;
	virtual void SendUnreliableUpdate(gdb::PropertyId id) = 0;

	// --- Areas of interest ---
	virtual void SetAOICenter(int32_t client, const base::SVector3D& position) = 0;
	virtual base::SVector3D GetAOICenter(int32_t client) = 0;
	virtual void SetAOIFactor(float factor, int32_t client) = 0;
	// The level of a scene position in a client's area of interest for the
	// radius: 4 nearest ... 0, 8 outside it or for an unknown client.
	virtual int GetAOILevel(const base::SVector3D& position, int32_t client, float radius) = 0;
	virtual int GetClientControlLevel(gdb::PropertyId id, int32_t client) = 0;

	// --- Connections and statistics ---
	virtual const char* GetAddressText(int32_t client) = 0;
	virtual CNetworkInfo GetConnectionStats(int32_t client) = 0;
	// Counts the type's received traffic in netgraph list 0 to 3.
	virtual void SetNetgraphType(gdb::EGDB_DATATYPEFCC fcc, int type) = 0;
	virtual void GetTraffic(uint32_t& received, uint32_t& sent) = 0;
	virtual const char* GetPortalStatus() = 0;

	// --- Players ---
	// The folder "Players" of the T_PLAYER properties.
	virtual gdb::FolderId GetPlayersFolder() = 0;
	virtual gdb::PropertyId GetPlayerProperty(int32_t client) = 0;
	virtual bool IsValidClientID(int32_t id) = 0;
	// The local human player's property (a client's; 0 when there is none).
	virtual gdb::PropertyId GetLocalHumanPlayer() = 0;
	virtual gdb::PropertyId GetLocalPlayer() = 0;
	virtual gdb::PropertyId FindPlayerByName(const char* name) = 0;
	virtual void ScheduleKick(int32_t client, int reason) = 0;

	// --- Command handlers (the command loop calls them) ---
	virtual void CmdCreateFolder(CCommand* command) = 0;
	virtual void CmdCreateProperty(CCommand* command) = 0;
	virtual void CmdChallenge(CCommand* command) = 0;
	virtual void CmdChallengeAck(CCommand* command) = 0;
	virtual void CmdInitClient(CCommand* command) = 0;
	virtual void CmdInitAck(CCommand* command) = 0;
	virtual void CmdDisconnect(CCommand* command) = 0;
	virtual void CmdCheckpoint(CCommand* command) = 0;
	virtual void CmdSynchFolder(CCommand* command) = 0;
	virtual void CmdSyncProperty(CCommand* command) = 0;
	virtual void CmdClock(CCommand* command) = 0;
	virtual void CmdKeepAlive(CCommand* command) = 0;
	virtual void CmdServerInfoReply(CCommand* command) = 0;
	virtual void CmdServerInfoRequest(CCommand* command) = 0;
	// Every game-database event of every T_PLAYER property.
	virtual void HandleGameEvent(int event, gdb::PropertyId id) = 0;
	virtual void StartWebserver() = 0;
	// The authorisation gate every received command passes first.
	virtual bool ValidateCommand(CCommand* command) = 0;
	virtual void CheckTimeouts() = 0;
	// The connection record of a client, or null.
	virtual CConnection* GetClientEntry(int32_t client) = 0;
	// Writes a received delta into the local property; success.
	virtual bool UpdateProperty(gdb::PropertyId id, int lod, uint32_t time, const void* data, int size,
	                            int32_t client) = 0;
};

// Registry id 1: CFrameworkServer when base::blGlobal.bIsServer is set, else
// the network client the engine supplies (SetNetworkClientFactory); null
// when there is none or the allocation fails.
INetworkService* CreateNetworkService();
using TNetworkClientFactory = INetworkService* (*)();
void SetNetworkClientFactory(TNetworkClientFactory factory);
