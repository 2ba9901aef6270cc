// The host layer (BrellComm) between the network service and the UDP
// transport: it owns the transport, starts it as server or client, sends whole
// commands reliably or unreliably, cuts received payloads back into commands
// one at a time for the service's command loop, sends and takes the
// unconnected datagrams of LAN discovery and forwards the host queries of the
// service. One per network service; game thread only (the transport's lock
// guards what the host layer shares with the listening thread).
#pragma once

#include "base/String.h"
#include "net/transport/Command.h"
#include "net/transport/MTUDP.h"

#include <cstdint>

constexpr int kServerNameChars = 100;

// The server that StartClient connects to: a host name or dotted address,
// NUL-terminated, and the game port.
struct SServerAddress
{
	char name[kServerNameChars];
	uint16_t port;
};
static_assert(sizeof(SServerAddress) == 102);

class BrellComm
{
public:
	static constexpr int kPingPercentage = 20;

	BrellComm();
	virtual ~BrellComm();
	BrellComm(const BrellComm&) = delete;
	BrellComm& operator=(const BrellComm&) = delete;

	// Stops the transport and forgets its hosts and payloads.
	virtual void Cleanup();
	// 1 when more than ms have passed since the host's last block (a host
	// that does not exist has timed out), else 0.
	virtual int HostCheckTimeout(int32_t host, uint32_t ms);

	// --- Starting ---
	bool StartServer(uint16_t port);
	// The server's host id, or -1 (the transport is then cleaned up).
	int32_t StartClient(const SServerAddress& server);
	// The transport without socket and thread over a link (tests, fuzzing).
	bool StartDetached(bool server, uint32_t localAddress, uint16_t port, IDatagramLink* link);
	// The transport takes new hosts (server) or is in client mode.
	bool IsActive() const;

	// --- Sending ---
	// Mode 'r' reliable, 'u' unreliable; a null or empty command is ignored.
	// Each returns the bytes sent (headers counted), 0 when nothing went.
	int SendCommand(const CCommand* command, int32_t host, int mode);
	int SendReliable(const void* data, int size, int32_t host);
	int SendUnreliable(const void* data, int size, int32_t host);
	// A LAN request to the broadcast address at the configured game port
	// (`port`); a process that is not a server starts the transport as a
	// client for it first.
	int BroadcastCommand(const CCommand* command);
	// The same request to one address (host byte order) and port.
	int RequestCommandTo(const CCommand* command, uint32_t address, uint16_t port);
	// An answer to a LAN datagram: to the address and port the command
	// carries (SetBroadcastSender).
	int SendCommandTo(const CCommand* command);
	// Where BroadcastCommand sends (default 255.255.255.255).
	void SetBroadcastAddress(uint32_t address) { m_uBroadcastAddress = address; }
	uint32_t GetBroadcastAddress() const { return m_uBroadcastAddress; }
	// The sends (and resends) between the two go out together at
	// EndSendBatch, in few system calls: a server's frame of sends to all
	// its clients. The datagrams are those the sends make alone.
	void BeginSendBatch() { m_Transport.BeginSendBatch(); }
	void EndSendBatch() { m_Transport.EndSendBatch(); }

	// --- Receiving ---
	// A new frame of the transport; what is left of the current payload is
	// dropped.
	void BeginFrame();
	// The next received command in the order of its payload, or null when the
	// frame holds no more. A command that does not load drops the rest of its
	// payload. The caller deletes what it gets.
	CCommand* GetNextCommand();
	// The next LAN datagram as a command carrying its sender's address and
	// port, or null when none is left; datagrams that do not load, an empty
	// one among them, are skipped. The caller deletes it.
	CCommand* GetNextBroadcastCommand();

	// --- Hosts ---
	// Resends one due payload of the host (the oldest, or when it was resent
	// last the one waiting longest): one payload per host and call, the pace
	// of the service's ticks. Returns the bytes resent (headers counted) and
	// the number of payloads in count; a budget not above 0 resends nothing.
	int ResendDue(int32_t host, int budget, int& count);
	void MarkHostDeleted(int32_t host);
	// A host made by an unknown sender becomes a host of the game (the
	// service's new connection record); false when there is no such host.
	bool AdmitHost(int32_t host);
	// The host's ping (the smallest 20 % of its samples) in whole ms.
	int GetPing(int32_t host);
	// The host's address; host 0: the local address of the socket.
	uint32_t GetHostAddress(int32_t host);
	uint16_t GetHostPort(int32_t host);
	// The bytes received and sent (42 added per sent datagram) since the
	// same reader's last call; each reader has its own pair of counters.
	bool GetReceiveStats(int32_t host, uint32_t& received, uint32_t& sent);
	bool GetSendStats(int32_t host, uint32_t& received, uint32_t& sent);
	// Moves the blocks the transport counted for the host into the
	// process's traffic recorder (NetTrafficStats).
	void RecordTraffic(int32_t host);
	// A description of the first received payload for a test log line.
	base::CString GetPendingInfo();

	MTUDP& GetTransport() { return m_Transport; }

private:
	void DropPayload() { m_iPayloadLength = 0; }

	MTUDP m_Transport;
	uint32_t m_uBroadcastAddress = sock::kBroadcastAddress;
	// The received payload being split.
	uint8_t m_Payload[kCommandCapacity];
	int m_iPayloadLength = 0;
	int m_iOffset = 0;
	int32_t m_iPayloadHost = -1;
};
