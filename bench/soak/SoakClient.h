// One simulated player of the soak: the client side of the game protocol as
// the game client runs it (challenge, login, resources, clock, areas of
// interest, game), over the engine's own host layer and transport (detached:
// the client's UDP socket is its own, so that datagrams can be dropped both
// ways) and the client's connection record (queues, byte budget, resends,
// clock synchronisation). In the game it says chat lines through its
// message property and asks the server, through its item-interaction
// property, to make it the user of a supply crate and then to release it.
//
// Every client of a process shares the process's game time (base::blGlobal)
// and runs on the soak's one thread; it keeps no game database: the server's
// property ids are used as they come.
#pragma once

#include "bench/soak/SoakRules.h"
#include "net/transport/MTUDP.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class BrellComm;
class CCommand;
class CClientConnection;

namespace soak {

// What all clients did, counted as it happens.
struct SClientCounts
{
	uint64_t received = 0;  // UDP payload bytes taken from the socket (before the loss)
	uint64_t datagramsIn = 0, droppedIn = 0, datagramsOut = 0, droppedOut = 0;
	uint64_t joins = 0;        // reached the game
	uint64_t leaves = 0;       // left on their own
	uint64_t kicked = 0;       // the server disconnected them
	uint64_t lost = 0;         // heard nothing for kLostServerMs
	uint64_t failedJoins = 0;  // not in the game within kJoinLimitMs
	uint64_t refusals = 0;     // challenges refused (server full, ...)
	uint64_t said = 0, heard = 0;
	uint64_t itemRequests = 0;
};

class CSoakClient final : private IDatagramLink
{
public:
	enum EState
	{
		kAway,
		kJoining,
		kInGame,
	};
	static constexpr uint32_t kLostServerMs = 30000;
	static constexpr uint32_t kJoinLimitMs = 90000;
	static constexpr uint16_t kLoginRate = 25000;  // bytes per second asked for at login
	static constexpr int kReceiveBufferBytes = 1 << 20;

	CSoakClient(int index, uint16_t serverPort, double lossPercent, uint64_t seed, SClientCounts& counts);
	~CSoakClient();
	CSoakClient(const CSoakClient&) = delete;
	CSoakClient& operator=(const CSoakClient&) = delete;

	// A new socket and transport, then the challenge; false when the socket
	// or the transport cannot be made.
	bool Join();
	// As the game client leaves: one disconnect notice, unreliable, then
	// the transport and the socket go.
	void Leave();
	// Every datagram waiting on the socket, through the loss filter.
	void Receive();
	// One game-logic tick at the process's game-logic time: commands in,
	// challenge, keep-alive, the connection record's send pass.
	void Tick(uint32_t logicTime);
	// A chat line to everybody; false before the message property is known.
	bool Say(const std::string& text);
	// A request on the client's supply crate: to be its user when it is
	// free (or its user has left), to release it when the client's player
	// uses it; false when there is nothing to ask (the crate, the player or
	// the interaction property unknown, or another player uses the crate).
	bool UseItem();

	EState State() const { return m_eState; }
	int Socket() const { return m_iSocket; }
	// Application time of the last datagram taken from the server (0 for
	// none yet), of the last join.
	uint32_t LastHeard() const { return m_uLastHeard; }
	uint32_t JoinedAt() const { return m_uJoinedAt; }

private:
	int SendDatagram(const uint8_t* data, int size, uint32_t address, uint16_t port) override;
	void Close();
	void Handle(CCommand& command);
	void OnCreateProperty(CCommand& command);
	void OnCheckpoint(CCommand& command);
	void OnClock(CCommand& command);
	// The user of a crate from a creation or an update of it.
	void TakeCrateUser(uint32_t crate, const uint8_t* delta, int size);

	int m_iIndex;
	uint16_t m_uServerPort;
	SClientCounts& m_Counts;
	CLossFilter m_SendLoss;
	CLossFilter m_ReceiveLoss;
	int m_iSocket = -1;
	std::unique_ptr<BrellComm> m_pHost;
	std::unique_ptr<CClientConnection> m_pServer;
	int32_t m_iServerHost = -1;
	EState m_eState = kAway;
	int m_iSession = 0;
	bool m_bChallengeAcknowledged = false;
	uint32_t m_uChallengeNumber = 0;
	uint32_t m_uChallengeTime = 0;
	uint32_t m_uLastHeard = 0;
	uint32_t m_uJoinedAt = 0;
	// What the client learnt of the server's properties.
	uint32_t m_uChat = 0;
	uint32_t m_uInteract = 0;
	int m_iClientId = 0;
	std::map<int, uint32_t> m_Players;  // client id -> "Player <id>"
	std::map<uint32_t, uint32_t> m_Crates;  // crate -> its user's property (0: free)
	uint8_t m_uTrigger = 0;
};

}  // namespace soak
