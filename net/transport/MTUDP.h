// The UDP transport (MTUDP): one socket, a listening thread that checks,
// parses and queues every datagram, a table of at most kMaxHosts remote
// hosts, each with its reliable and unreliable queues, and acknowledgement and
// resend driven by a round-trip estimate. It moves opaque payloads of at most
// kMaxDataPayload bytes; the host layer is its one user.
#pragma once

#include "base/String.h"
#include "net/transport/Datagram.h"
#include "net/transport/RemoteHost.h"
#include "net/transport/Thread.h"
#include "platform/net/Net.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

// Where a transport without a socket sends its datagrams (tests, fuzzing).
class IDatagramLink
{
public:
	// Returns the bytes sent or a negative errno.
	virtual int SendDatagram(const uint8_t* data, int size, uint32_t address, uint16_t port) = 0;

protected:
	~IDatagramLink() = default;
};

// Set while the server's synchronisation wants the ping rings kept as they
// are; read under the transport's lock.
extern std::atomic<bool> g_bFreezePing;

class MTUDP : public cThread
{
public:
	static constexpr int kMaxHosts = 100;
	static constexpr uint32_t kDeletedHostDelayMs = 5000;  // also the silence that ends a stray
	// The listening thread waits for datagrams without end; StopListening
	// wakes it through m_Wake. Without the signal it looks at its flags
	// after every kWaitMs.
	static constexpr int kWaitMs = 50;
	// Payloads awaiting the game thread: two megabytes of 1,000-byte ones, so
	// that a sender a megabyte ahead of a busy game thread is not refused
	// (each refusal costs it a resend and a threshold's wait).
	static constexpr int kPendingPerHost = 2048;
	static constexpr int kProvisionalPending = 16;         // the same for a host not yet admitted
	static constexpr int kProvisionalEarly = 16;           // early ids such a host may hold
	static constexpr int kMaxBroadcasts = 64;              // unconnected payloads awaiting the game thread
	static constexpr int kPingPercentage = 20;

	MTUDP();
	~MTUDP() override;

	// Opens the socket on the port (0: one the system picks) and starts the
	// listening thread; a client allows broadcasts and has one host, its
	// server. A server bound to a configured address (`ip`) also takes LAN
	// requests on 255.255.255.255 and the port. Turns the configuration's
	// trafficLogEnabled on.
	bool Startup(bool server, uint16_t port);
	// Why the last Startup failed: the system call ("socket", "bind", ...)
	// and its errno; "" and 0 after a start that succeeded.
	const char* GetStartFailedCall() const { return m_pStartFailedCall; }
	int GetStartError() const { return m_iStartError; }
	// The same without socket and thread: datagrams go to the link, received
	// ones are handed to ProcessIncomingData by the caller.
	bool StartDetached(bool server, uint32_t localAddress, uint16_t port, IDatagramLink* link);
	void Cleanup();
	// Started, listening (or detached), and a server or a client.
	bool IsActive() const;
	bool IsClientMode() const;
	bool AcceptsNewHosts() const;

	// --- Hosts (ids 1 to kMaxHosts; -1 for none) ---
	// A host made on request is admitted.
	int32_t HostCreate(uint32_t address, uint16_t port);
	int32_t HostCreateByName(const char* name, uint16_t port);
	void HostDestroy(int32_t id);
	void MarkHostDeleted(int32_t id);
	// A host made by an unknown sender becomes a host of the game: its
	// bounds grow and it is never displaced. False when there is no such host.
	bool HostAdmit(int32_t id);
	// Whether more than ms have passed since the host's last block; a host
	// that does not exist has timed out.
	bool HostCheckTimeout(int32_t id, uint32_t ms);
	uint32_t GetHostAddress(int32_t id);
	uint16_t GetHostPort(int32_t id);
	uint32_t GetLocalAddress();
	uint16_t GetListenPort();
	// The mean of the smallest percentage of the ping ring; 999 for no host.
	float GetPing(int32_t id, int percentage);
	// Received and sent bytes since the pair's last reading; false for no host.
	bool GetReceiveStats(int32_t id, uint32_t& received, uint32_t& sent);
	bool GetSendStats(int32_t id, uint32_t& received, uint32_t& sent);
	// The blocks counted for the host since the last call, which clears
	// them; false for no host.
	bool TakeTrafficCounts(int32_t id, STrafficCounts& out);
	int GetHostCount();
	bool IsHostProvisional(int32_t id);
	// The record of a host, for reading its queues under MutexOn/MutexOff.
	cRemoteHost* GetHost(int32_t id);

	// --- Sending (game thread) ---
	// Each returns the bytes sent plus kHeaderAllowance, or 0 when nothing
	// was accepted. A reliable payload is stored first and sent when the
	// window lets it go (then its datagram's size is returned at once).
	int ReliableSendTo(const void* data, int size, int32_t id);
	int UnreliableSendTo(const void* data, int size, int32_t id);
	void SendACKs(int32_t id);
	// One unconnected datagram; returns the bytes sent, 0 for a payload over
	// kDatagramBytes - kBroadcastOverhead.
	int SendBroadcast(const void* data, int size, uint32_t address, uint16_t port);
	// The datagrams of the game thread's sends are made under the lock and
	// sent once it is released, each call's at its end. Between
	// BeginSendBatch and EndSendBatch they wait and go together at
	// EndSendBatch, in as few system calls as the system allows: a frame's
	// sends to many hosts cost far fewer calls. The datagrams are the same;
	// only when they leave changes.
	void BeginSendBatch();
	void EndSendBatch();

	// --- Receiving (game thread) ---
	void BeginFrame();
	// The next received payload not newer than the frame; 0 when none.
	int GetNextData(void* buffer, int size, int32_t& host);
	// The next unconnected payload, cut to size; 0 both for an empty one (a
	// datagram of only the mark) and when none waits, which HasBroadcast
	// tells apart.
	int GetNextBroadcast(void* buffer, int size, uint32_t& address, uint16_t& port);
	bool HasBroadcast();
	// Payloads of all hosts waiting for GetNextData.
	int GetReceivedCount();
	// The first of them for a test line of the service: "packet %p id %ld
	// length %d plist %p"; empty when there is none.
	base::CString GetPendingInfo();

	// --- Resending (game thread) ---
	// One payload a call is marked sent now, when due (not sent for more
	// than the host's threshold): the oldest payload in flight, unless it was
	// the one resent last; then the one that has waited longest since it was
	// last sent. While acknowledgements come (one freed a payload within the
	// threshold) only overtaken payloads are due, paid for by the payloads
	// acknowledged; once they lag, at most cRemoteHost::kLagResends go in
	// any threshold's time (cRemoteHost tells the rules). Returns its length
	// plus kHeaderAllowance, 0 when none is due.
	int GetResendSize(int32_t id);
	// Sends the payload chosen by GetResendSize again (else the oldest).
	int ResendOldest(int32_t id);

	// The work of the listening thread on one datagram received at time.
	void ProcessIncomingData(const uint8_t* data, int size, uint32_t address, uint16_t port, uint32_t time);

protected:
	unsigned Run() override;

private:
	struct SBroadcast
	{
		uint32_t address;
		uint16_t port;
		int length;
		uint8_t data[kDatagramBytes];
	};

	// A server accepts new hosts, a client has one host; a link makes the
	// transport detached.
	void SetMode(bool server, IDatagramLink* link);
	bool StartListening(uint16_t port);
	bool StartSending();
	void OpenDiscovery(uint16_t port);
	void StopListening();
	void StopSending();
	void RequestQuit();
	void StartFailed(const char* call, int error);

	bool ReadStats(int32_t id, uint32_t cRemoteHost::*receivedField, uint32_t cRemoteHost::*sentField,
	               uint32_t& received, uint32_t& sent);
	cRemoteHost* Lookup(int32_t id) const;
	cRemoteHost* FindHost(uint32_t address, uint16_t port) const;
	int32_t CreateHost(uint32_t address, uint16_t port, bool provisional, uint32_t now);
	bool IsRecyclable(const cRemoteHost* host) const;
	void PurgeHosts(uint32_t now);
	void DestroyHost(cRemoteHost* host);

	struct SReceived
	{
		uint8_t data[kDatagramBytes];
		int size;
		uint32_t address;
		uint16_t port;
		uint32_t time;
	};
	static constexpr int kReceiveBurst = 32;  // datagrams taken after one wake, at most
	// With at least kGatherHosts hosts a wake that took fewer than a burst is
	// followed by a rest of kGatherMicros before the next wait: a server's
	// clients and their acknowledgements come one datagram at a time. A
	// transport of few hosts never rests.
	static constexpr int kGatherHosts = 8;
	static constexpr int kGatherMicros = 1000;
	static constexpr int kReceiveEmpty = 0;   // Receive: nothing waits
	static constexpr int kReceiveSkip = -1;   // Receive: one dropped, go on
	static constexpr int kReceiveFailed = -2; // Receive: the socket failed for good
	// What a failed receive means: kReceiveEmpty, kReceiveSkip (logged) or
	// kReceiveFailed (logged).
	int ReceiveError(int error, bool discovery);
	// The checks of a datagram taken: its size, or kReceiveSkip (logged).
	int CheckReceived(SReceived& into, int length, bool discovery);
	// Takes what waits, up to room datagrams, and parses it; false when the
	// socket failed for good. taken: the datagrams that passed the checks.
	bool ReceiveBurst(const sock::CUdpSocket& socket, SReceived* burst, int room, bool discovery,
	                  int* taken = nullptr);
	bool ChecksumMatches(const uint8_t* data, int size, uint32_t address, uint16_t port);
	// ProcessIncomingData under the lock, the checksum tested.
	void ProcessLocked(const uint8_t* data, int size, uint32_t address, uint16_t port, uint32_t time);
	void ProcessBlocks(cRemoteHost* host, const uint8_t* data, int size, uint32_t address, uint16_t port,
	                   uint32_t time);
	void ProcessAck(cRemoteHost* host, const SDatagramBlock& block, uint32_t time);
	void Acknowledge(cRemoteHost* host, cDataPacket* packet, uint32_t time);
	void ProcessData(cRemoteHost* host, const SDatagramBlock& block, uint32_t address, uint16_t port, uint32_t time);
	void MoveReady(cRemoteHost* host);
	void LogParseError(const class CDatagramReader& reader, uint32_t address, uint16_t port, int size);

	int Transmit(const CDatagramWriter& writer, uint32_t address, uint16_t port, int* sent);
	// Queues the datagram in the outbox of the thread that holds the lock
	// when it has one, else sends it at once.
	int TransmitToHost(cRemoteHost* host, CDatagramWriter& writer);
	struct SOutgoing;
	// Sends what an outbox holds (the lock not held) and empties it; a
	// datagram that fails takes its bytes back from the host's counts.
	void SendOutgoing(std::vector<SOutgoing>& outbox);
	// A game-thread send: f runs under the lock with the game thread's
	// outbox, which is sent once the lock is released unless a batch is open.
	template <typename F>
	auto GameSend(F&& f);
	void LogSendError(int result, int size, uint32_t address, uint16_t port);
	// Whether the acknowledgement went into the writer.
	bool AddPendingAck(cRemoteHost* host, CDatagramWriter& writer, int payloadLength);
	int SendData(cRemoteHost* host, EBlockType type, uint32_t id, const uint8_t* payload, int length);
	// Sends what the window lets go; the result of sending wanted, or -1.
	int PumpWindow(cRemoteHost* host, uint32_t now, const cDataPacket* wanted);
	void SendAcksLocked(cRemoteHost* host);
	// The host's last acknowledgement block alone.
	void TransmitAck(cRemoteHost* host);

	sock::CUdpSocket m_Socket;
	sock::CUdpSocket m_Discovery;  // a server with a configured address: LAN requests
	sock::CWakeSignal m_Wake;      // ends the listening thread's wait
	IDatagramLink* m_pLink = nullptr;
	bool m_bNetworkUsed = false;
	std::atomic<bool> m_bInitialised{false};
	std::atomic<bool> m_bListening{false};
	std::atomic<bool> m_bFailed{false};
	bool m_bSending = false;
	bool m_bDetached = false;
	bool m_bServerMode = false;
	bool m_bAcceptsNewHosts = false;
	bool m_bClientMode = false;
	int32_t m_iServerHost = -1;
	uint16_t m_uListenPort = 0;
	uint16_t m_uSendPort = 0;
	uint32_t m_uLocalAddress = 0;
	const char* m_pStartFailedCall = "";
	int m_iStartError = 0;

	std::vector<cRemoteHost*> m_Table;     // by id; slot 0 unused
	std::vector<cRemoteHost*> m_LiveList;  // in creation order
	std::atomic<int> m_iLiveHosts{0};      // its size, for the listening thread's rests
	uint32_t m_uFrameTime = 0;
	uint32_t m_uFrameCount = 0;
	std::deque<cDataPacket*> m_Received;
	std::deque<SBroadcast*> m_Broadcasts;
	// While the listening thread parses a burst, acknowledgements wait for
	// its end, one per host. Datagrams made under the lock wait in the
	// outbox of the thread that made them and are sent once the lock is
	// released: a send on loopback carries the receiver's work, and the other
	// thread need not wait for it. m_pOutbox is set only while the lock is
	// held; each outbox belongs to one thread.
	struct SOutgoing
	{
		SOutgoing() {}  // data is filled before use: not cleared for each datagram
		uint8_t data[kDatagramBytes];
		int size;
		int32_t host;
		uint32_t address;
		uint16_t port;
	};
	static constexpr size_t kOutboxDatagrams = 256;  // more in one outbox are sent at once
	bool m_bInBurst = false;
	std::vector<SOutgoing>* m_pOutbox = nullptr;
	std::vector<int32_t> m_AcksDue;
	std::vector<SOutgoing> m_Outgoing;      // listening thread
	std::vector<SOutgoing> m_GameOutgoing;  // game thread
	bool m_bSendBatch = false;              // game thread
};
