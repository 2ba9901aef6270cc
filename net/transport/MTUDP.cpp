/*
 * Runs a UDP transport with reliable and unreliable delivery between this process and a table of
 * remote hosts. A listening thread waits on the game socket and an optional LAN discovery socket,
 * takes datagrams in bursts, checks their size and checksum, and parses them under the monitor
 * lock. Unconnected datagrams queue as broadcasts, while connected ones feed a host's in-queues,
 * and payloads that become deliverable join m_Received, which the game thread reads with
 * GetNextData after BeginFrame. Sends are collected in an outbox while the lock is held and
 * written to the socket, or to an attached link, once it is released. Hosts may stay provisional
 * until admitted; provisional and deleted hosts are purged after a quiet delay.
 */
#include "net/transport/MTUDP.h"

#include "base/FrameworkConfig.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "net/transport/Command.h"
#include "net/transport/NetLog.h"
#include "net/transport/NetTrafficStats.h"
#include "net/transport/RejectLog.h"
#include "platform/os/Os.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <zlib.h>

using base::CMonitorLock;
using net::AddressSource;
using net::RejectLog;

std::atomic<bool> g_bFreezePing{false};

namespace {

using net::kNetInfo;
using net::kNetWarn;
using net::kNetError;

uint32_t Now()
{
	return CAppTimer::GetAppTime();
}

// Copies at most size bytes of a payload; returns the count.
int CopyOut(void* buffer, int size, const uint8_t* data, int length)
{
	// n is the smaller of the room and the payload length; with no buffer or nothing to copy it
	// returns 0, and GetNextData still consumes the packet in that case.
	const int n = size < length ? size : length;
	if (n <= 0 || !buffer)
		return 0;
	memcpy(buffer, data, static_cast<size_t>(n));
	return n;
}

int MultiByteLength(uint32_t value)
{
	// Encodes into a scratch buffer only to learn how many bytes the length field takes.
	uint8_t scratch[kMultiByteMaxBytes];
	return PutMultiByte(value, scratch);
}

}  // namespace

MTUDP::MTUDP() = default;

MTUDP::~MTUDP()
{
	Cleanup();
	Stop();
}

// --- Lifecycle ---

bool MTUDP::Startup(bool server, uint16_t port)
{
	logging.Log(kNetInfo, "MTUDP::Startup() - Initializing Winsock.\n");
	// A second Startup without a Cleanup in between is refused.
	if (m_bInitialised) {
		logging.Log(kNetWarn, "MTUDP::Startup() - already started");
		return false;
	}
	// Records whether network setup succeeded, so that Cleanup calls ExitNetwork only when it did.
	m_bNetworkUsed = sock::InitNetwork();
	m_pStartFailedCall = "";
	m_iStartError = 0;
	SetMode(server, nullptr);
	m_bInitialised = true;
	// Listening must come first, because StartSending reads the local address and port back from
	// the socket that StartListening bound.
	return StartListening(port) && StartSending();
}

void MTUDP::SetMode(bool server, IDatagramLink* link)
{
	CMonitorLock lock(*this);
	m_bServerMode = server;
	m_bClientMode = !server;
	m_bAcceptsNewHosts = server;
	// A new mode forgets any server host; in client mode CreateHost sets it again.
	m_iServerHost = -1;
	m_bFailed = false;
	// A detached transport gets its datagrams through ProcessIncomingData and sends through the
	// link instead of the socket.
	m_bDetached = link != nullptr;
	m_pLink = link;
}

bool MTUDP::StartDetached(bool server, uint32_t localAddress, uint16_t port, IDatagramLink* link)
{
	// A detached start opens no socket and starts no thread, and the given port serves as both the
	// listen port and the send port.
	if (m_bInitialised)
		return false;
	SetMode(server, link);
	CMonitorLock lock(*this);
	m_uLocalAddress = localAddress;
	m_uListenPort = port;
	m_uSendPort = port;
	m_bInitialised = true;
	return true;
}

bool MTUDP::StartListening(uint16_t port)
{
	if (!m_bInitialised || m_bListening)
		return false;
	// The flag is set before any work, so a second call is refused, and every failure path below
	// clears it again.
	m_bListening = true;
	logging.Log(kNetInfo, "MTUDP::StartListening() - Creating the listen socket");
	int error = m_Socket.Create();
	if (error) {
		logging.Log(kNetError, "MTUDP::StartListening() - socket() error %d", error);
		StartFailed("socket", error);
		m_bListening = false;
		return false;
	}
	// Binds to the configured address when a framework configuration exists, otherwise to any
	// address.
	const uint32_t address = base::pFrameworkConfig ? base::pFrameworkConfig->ip : sock::kAnyAddress;
	error = m_Socket.Bind(address, port);
	if (error) {
		m_Socket.Close();
		// A bind failure also asks the application to quit.
		RequestQuit();
		logging.Log(kNetError, "MTUDP::StartListening() - bind() error %d", error);
		StartFailed("bind", error);
		m_bListening = false;
		return false;
	}
	uint32_t bound = 0;
	uint16_t boundPort = port;
	// The port is read back from the socket, which matters when the system chose it; if reading it
	// back fails, the requested port is kept.
	if (m_Socket.GetLocalName(bound, boundPort) == 0)
		m_uListenPort = boundPort;
	else
		m_uListenPort = port;
	logging.Log(kNetInfo, "local listening port %u", m_uListenPort);
	error = m_Socket.SetBlocking(true);
	if (error) {
		m_Socket.Close();
		logging.Log(kNetError, "MTUDP::StartListening() - ioctlsocket() error %d", error);
		StartFailed("fcntl", error);
		m_bListening = false;
		return false;
	}
	error = m_Socket.SetBufferSizes(sock::kSocketReceiveBytes, sock::kSocketSendBytes);
	// A failure to set the buffer sizes is only logged; the start goes on.
	if (error)
		logging.Log(kNetInfo, "MTUDP: socket buffer sizes not set, error %d", error);
	// Only client mode turns broadcast on, and there a failure ends the start.
	if (m_bClientMode) {
		error = m_Socket.SetBroadcast(true);
		if (error) {
			logging.Log(kNetError, "MTUDP: setsockopt error %d", error);
			StartFailed("setsockopt", error);
			m_Socket.Close();
			m_bListening = false;
			return false;
		}
	}
	// Only a server bound to a configured address opens the extra receive socket described in
	// OpenDiscovery.
	if (m_bServerMode && address != sock::kAnyAddress)
		OpenDiscovery(m_uListenPort);
	logging.Log(kNetInfo, "MTUDP::StartListening() - Starting the listen thread.\n");
	error = m_Wake.Open();
	// Without a wake signal, Run waits in steps of kWaitMs and rechecks m_bListening after each
	// one.
	if (error)
		logging.Log(kNetInfo, "MTUDP: no wake signal (error %d): the listening thread waits in steps", error);
	NetTrafficStats().OnTransportListening();
	// If the thread cannot start, both sockets are closed and the transport is left not listening.
	if (!Start()) {
		logging.Log(kNetError, "MTUDP::StartListening() - the listen thread cannot be started");
		StartFailed("pthread_create", EAGAIN);
		m_Socket.Close();
		m_Discovery.Close();
		m_bListening = false;
		return false;
	}
	return true;
}

void MTUDP::OpenDiscovery(uint16_t port)
{
	// A socket bound to one address gets no limited broadcast on this
	// system: LAN requests reach a server with a configured address through
	// a receive-only socket on the broadcast address and the game port.
	int error = m_Discovery.Create();
	// A discovery socket that cannot be made or bound is only a warning, and the transport runs
	// without it.
	if (!error)
		error = m_Discovery.Bind(sock::kBroadcastAddress, port);
	if (error) {
		m_Discovery.Close();
		logging.Log(kNetWarn, "MTUDP: no LAN discovery on port %u, error %d", port, error);
		return;
	}
	logging.Log(kNetInfo, "MTUDP: LAN discovery on 255.255.255.255:%u", port);
}

bool MTUDP::StartSending()
{
	if (!m_bInitialised || m_bSending)
		return false;
	m_bSending = true;
	logging.Log(kNetInfo, "MTUDP::StartSending() - Creating the send socket.\n");
	uint32_t address = 0;
	uint16_t port = 0;
	// Sends go out on the listening socket, so the send address and port are the ones that socket
	// was bound to.
	const int error = m_Socket.GetLocalName(address, port);
	if (error) {
		logging.Log(kNetError, "MTUDP::GetPortFromSocket() - getsockname() error %d", error);
		StartFailed("getsockname", error);
		// A failure here also tears down the listening side.
		StopListening();
		return false;
	}
	CMonitorLock lock(*this);
	m_uLocalAddress = address;
	m_uSendPort = port;
	logging.Log(kNetInfo, "local send port %u", port);
	return true;
}

void MTUDP::StopListening()
{
	// The flag is cleared and the wake raised so that a thread blocked in WaitReadable returns and
	// sees the flag; the sockets are closed only after Stop returns.
	m_bListening = false;
	m_Wake.Raise();
	Stop();
	m_Wake.Clear();
	logging.Log(kNetInfo, "MTUDP::StopListening() - Closing the listen socket.\n");
	m_Socket.Close();
	m_Discovery.Close();
}

void MTUDP::StopSending()
{
	// Only the flag changes here, because sending shares the listening socket, which StopListening
	// closes.
	m_bSending = false;
	logging.Log(kNetInfo, "MTUDP::StopSending() - Closing the send socket.\n");
}

void MTUDP::StartFailed(const char* call, int error)
{
	m_pStartFailedCall = call;
	m_iStartError = error;
}

void MTUDP::RequestQuit()
{
	// With a window, the application is told to quit; without one, the global quit flag is set.
	if (base::osGlobal.hWnd)
		app.Quit();
	else
		base::blGlobal.quit = 1;
}

void MTUDP::Cleanup()
{
	// A second Cleanup, or one before any start, returns at once.
	if (!m_bInitialised)
		return;
	m_bInitialised = false;
	// A detached transport has no thread or socket to stop.
	if (!m_bDetached)
		StopListening();
	StopSending();
	CMonitorLock lock(*this);
	m_bClientMode = false;
	m_bAcceptsNewHosts = false;
	m_bDetached = false;
	m_pLink = nullptr;
	m_GameOutgoing.clear();
	m_bSendBatch = false;
	logging.Log(kNetInfo, "MTUDP::Cleanup() - Cleaning up Winsock.\n");
	logging.Log(kNetInfo, "MTUDP: clearing %d hosts", static_cast<int>(m_LiveList.size()));
	// The table holds the same pointers as the live list, so the hosts are deleted once through
	// the list and the table is only cleared.
	for (auto i = m_LiveList.rbegin(); i != m_LiveList.rend(); ++i)
		delete *i;
	m_LiveList.clear();
	m_iLiveHosts = 0;
	m_Table.clear();
	m_iServerHost = -1;
	// Undelivered packets go back to the pool, but only while a pool exists.
	for (cDataPacket* p : m_Received)
		if (g_pDataPacketPoll)
			g_pDataPacketPoll->ReturnPacket(p);
	m_Received.clear();
	for (SBroadcast* b : m_Broadcasts)
		delete b;
	m_Broadcasts.clear();
	if (m_bNetworkUsed)
		sock::ExitNetwork();
	m_bNetworkUsed = false;
}

bool MTUDP::IsActive() const
{
	CMonitorLock lock(const_cast<MTUDP&>(*this));
	// Active means started, with no socket failure, either detached or with the thread listening,
	// and in a mode that can exchange data: a server still accepting hosts, or a client.
	return m_bInitialised && !m_bFailed && (m_bDetached || (m_bListening && IsRunning())) &&
	       (m_bAcceptsNewHosts || m_bClientMode);
}

bool MTUDP::IsClientMode() const
{
	CMonitorLock lock(const_cast<MTUDP&>(*this));
	return m_bClientMode;
}

bool MTUDP::AcceptsNewHosts() const
{
	CMonitorLock lock(const_cast<MTUDP&>(*this));
	return m_bAcceptsNewHosts;
}

// --- The listening thread ---

unsigned MTUDP::Run()
{
	logging.Log(kNetInfo, "MTUDP::ThreadProc() - Listening thread started.\n");
	// The burst buffers are allocated once for the thread's whole life.
	std::vector<SReceived> burst(kReceiveBurst);
	m_Outgoing.reserve(kReceiveBurst);
	const sock::CUdpSocket* sockets[2] = {&m_Socket, &m_Discovery};
	while (m_bListening && IsRunning()) {
		bool ready[2] = {};
		// With a wake signal the wait has no timeout; without one it times out after kWaitMs.
		const int n = sock::CUdpSocket::WaitReadable(sockets, ready, 2, m_Wake.IsOpen() ? -1 : kWaitMs, &m_Wake);
		if (n < 0) {
			// Errors that are not fatal simply repeat the wait.
			if (sock::ClassifyError(-n) != sock::ERROR_KIND_FATAL)
				continue;
			logging.Log(kNetError, "MTUDP::ThreadProc() - select() error %d", -n);
			m_bFailed = true;
			break;
		}
		// The discovery socket is read one datagram at a time, and a failure there closes only
		// that socket, while the game socket carries on.
		if (ready[1] && !ReceiveBurst(m_Discovery, burst.data(), 1, true))
			m_Discovery.Close();
		int taken = 0;
		// A failure on the game socket marks the transport failed and ends the thread, which makes
		// IsActive false.
		if (ready[0] && !ReceiveBurst(m_Socket, burst.data(), kReceiveBurst, false, &taken)) {
			m_bFailed = true;
			break;
		}
		// Traffic from many hosts comes a datagram at a time: a short rest
		// after a wake that found some lets the next ones gather, and one
		// wake takes them all.
		if (taken > 0 && taken < kReceiveBurst && m_iLiveHosts.load(std::memory_order_relaxed) >= kGatherHosts)
			std::this_thread::sleep_for(std::chrono::microseconds(kGatherMicros));
	}
	if (m_bFailed)
		logging.Log(kNetError, "MTUDP::ThreadProc() - the socket failed, the transport is inactive");
	logging.Log(kNetInfo, "MTUDP::ThreadProc() - Listening thread ended.\n");
	return 0;
}

int MTUDP::ReceiveError(int error, bool discovery)
{
	const sock::EErrorKind kind = sock::ClassifyError(error);
	// A retryable error means either that the socket is empty (EAGAIN or EWOULDBLOCK), which ends
	// the burst, or something to skip, after which the burst tries again.
	if (kind == sock::ERROR_KIND_RETRY)
		return error == EAGAIN || error == EWOULDBLOCK ? kReceiveEmpty : kReceiveSkip;
	// The failing datagram's sender is not known: the socket is the source.
	const uint64_t source = AddressSource(0, m_uListenPort);
	if (kind == sock::ERROR_KIND_RESET) {
		RejectLog().Log(source, kNetWarn, "WSA Connection reseted!");
		return kReceiveSkip;
	}
	if (kind == sock::ERROR_KIND_NOT_SUPPORTED) {
		RejectLog().Log(source, kNetWarn, "MSG_OOB was specified, but not supported by protocol - dropping packet");
		return kReceiveSkip;
	}
	if (kind == sock::ERROR_KIND_TOO_LONG) {
		RejectLog().Log(source, kNetWarn, "UDP Packet buffer size exceeded - just dropping it");
		return kReceiveSkip;
	}
	// Any other error counts as a failure of this socket.
	logging.Log(kNetError, discovery ? "MTUDP: LAN discovery recvfrom() error %d, closed"
	                                 : "MTUDP::ThreadProc() - recvfrom() error %d",
	            error);
	return kReceiveFailed;
}

int MTUDP::CheckReceived(SReceived& into, int length, bool discovery)
{
	const uint32_t address = into.address;
	const uint16_t port = into.port;
	// An oversized datagram is logged and dropped; one shorter than the checksum is dropped
	// silently.
	if (length > kDatagramBytes) {
		RejectLog().Log(AddressSource(address, port), kNetWarn, "UDP Packet buffer size exceeded - just dropping it");
		return kReceiveSkip;
	}
	if (length < kChecksumBytes)
		return kReceiveSkip;
	// The discovery socket accepts only unconnected datagrams.
	if (discovery && !IsUnconnectedDatagram(into.data, length)) {
		RejectLog().Log(AddressSource(address, port), kNetWarn,
		                "LAN discovery: connected datagram from %08x:%u, dropping packet", address, port);
		return kReceiveSkip;
	}
	if (!ChecksumMatches(into.data, length, address, port))
		return kReceiveSkip;
	// Records the size and the arrival time; the positive return tells ReceiveBurst to keep the
	// datagram.
	into.size = length;
	into.time = Now();
	return length;
}

bool MTUDP::ReceiveBurst(const sock::CUdpSocket& socket, SReceived* burst, int room, bool discovery, int* taken)
{
	// What the socket holds after a wake is taken at once, in as few calls
	// as the system allows, and parsed under one hold of the lock; each host
	// that got reliable data then gets one acknowledgement datagram, which
	// covers the whole burst.
	int count = 0;
	bool failed = false;
	sock::SInDatagram in[kReceiveBurst];
	// Each call asks for the room that is left, at most kReceiveBurst datagrams; a full batch
	// means more may be waiting and a short one ends the loop. The tries are capped at twice the
	// room, so a run of skipped errors cannot spin forever.
	for (int tries = 0; count < room && tries < 2 * room; ++tries) {
		const int want = std::min(room - count, kReceiveBurst);
		for (int i = 0; i < want; ++i)
			in[i] = {burst[count + i].data, kDatagramBytes, 0, 0, 0};
		const int n = socket.ReceiveBatch(in, want);
		if (n < 0) {
			const int kind = ReceiveError(-n, discovery);
			if (kind == kReceiveFailed)
				failed = true;
			// An empty socket or a failure ends the loop, while a skipped error tries again.
			if (kind != kReceiveSkip)
				break;
			continue;
		}
		if (n == 0)
			break;
		// Those that pass the checks close up in the burst.
		int kept = count;
		for (int i = 0; i < n; ++i) {
			SReceived& taken = burst[count + i];
			taken.address = in[i].address;
			taken.port = in[i].port;
			if (CheckReceived(taken, in[i].length, discovery) <= 0)
				continue;
			if (kept != count + i)
				memcpy(&burst[kept], &taken, sizeof taken);
			++kept;
		}
		count = kept;
		if (n < want)
			break;
	}
	if (taken)
		*taken = count;
	// When nothing was taken, only a failure matters to the caller.
	if (count == 0)
		return !failed;
	{
		CMonitorLock lock(*this);
		// If the transport was cleaned up meanwhile, the burst is dropped.
		if (!m_bInitialised)
			return !failed;
		// Data the acknowledgements free goes too, with the acknowledgements,
		// once the lock is released.
		m_pOutbox = &m_Outgoing;
		// While this is set, ProcessData records that an acknowledgement is due in m_AcksDue
		// instead of sending one at once.
		m_bInBurst = true;
		for (int i = 0; i < count; ++i)
			ProcessLocked(burst[i].data, burst[i].size, burst[i].address, burst[i].port, burst[i].time);
		m_bInBurst = false;
		for (int32_t id : m_AcksDue) {
			cRemoteHost* host = Lookup(id);
			// Built while the in-queue held the block, which may have been
			// delivered since.
			if (host && host->m_bAckDue) {
				host->m_bAckDue = false;
				TransmitAck(host);
			}
		}
		m_AcksDue.clear();
		m_pOutbox = nullptr;
	}
	// The outbox is written only after the lock is released, and SendOutgoing leaves it empty.
	SendOutgoing(m_Outgoing);
	return !failed;
}

void MTUDP::SendOutgoing(std::vector<SOutgoing>& outbox)
{
	// Each was counted as sent; one that fails takes its bytes back.
	sock::SOutDatagram batch[sock::kMaxBatchDatagrams];
	// The outbox is sent in chunks of at most kMaxBatchDatagrams.
	for (size_t first = 0; first < outbox.size(); first += sock::kMaxBatchDatagrams) {
		const int n = static_cast<int>(std::min<size_t>(outbox.size() - first, sock::kMaxBatchDatagrams));
		for (int i = 0; i < n; ++i) {
			const SOutgoing& d = outbox[first + static_cast<size_t>(i)];
			batch[i] = {d.data, d.size, d.address, d.port, 0};
		}
		// A link sends one datagram per call, while the socket sends the whole batch and fills in
		// each result.
		if (m_pLink) {
			for (int i = 0; i < n; ++i)
				batch[i].result = m_pLink->SendDatagram(static_cast<const uint8_t*>(batch[i].data), batch[i].size,
				                                        batch[i].address, batch[i].port);
		} else {
			m_Socket.SendBatch(batch, n);
		}
		for (int i = 0; i < n; ++i) {
			const SOutgoing& d = outbox[first + static_cast<size_t>(i)];
			const int r = batch[i].result;
			// A result equal to the size is the only success.
			if (r == d.size)
				continue;
			LogSendError(r, d.size, d.address, d.port);
			CMonitorLock lock(*this);
			cRemoteHost* host = Lookup(d.host);
			// The id is checked against the address and port as well, since the lock was released
			// and the id may now belong to another host.
			if (host && host->m_uAddress == d.address && host->m_uSendPort == d.port) {
				// A reader may have taken the counts since.
				const uint32_t unsent = static_cast<uint32_t>(d.size - (r < 0 ? 0 : r));
				// The subtraction is clamped at zero; for example, 300 unsent bytes against a
				// count of 120 leave 0.
				host->m_uSentA -= std::min(unsent, host->m_uSentA);
				host->m_uSentB -= std::min(unsent, host->m_uSentB);
			}
		}
	}
	outbox.clear();
}

template <typename F>
auto MTUDP::GameSend(F&& f)
{
	// Runs f under the lock with its datagrams collected in m_GameOutgoing; they are sent after
	// the lock is released, unless a batch is open, in which case EndSendBatch sends them.
	auto result = [&] {
		CMonitorLock lock(*this);
		m_pOutbox = &m_GameOutgoing;
		auto r = f();
		m_pOutbox = nullptr;
		return r;
	}();
	if (!m_bSendBatch && !m_GameOutgoing.empty())
		SendOutgoing(m_GameOutgoing);
	return result;
}

void MTUDP::BeginSendBatch()
{
	// Between this call and EndSendBatch, GameSend leaves its datagrams queued, and EndSendBatch
	// then sends them all at once.
	m_bSendBatch = true;
}

void MTUDP::EndSendBatch()
{
	m_bSendBatch = false;
	if (!m_GameOutgoing.empty())
		SendOutgoing(m_GameOutgoing);
}

bool MTUDP::ChecksumMatches(const uint8_t* data, int size, uint32_t address, uint16_t port)
{
	// The stored checksum is read low byte first from bytes 0 and 1, as Finish wrote it.
	const uint16_t stored = static_cast<uint16_t>(data[0] | data[1] << 8);
	if (stored == DatagramChecksum(data, size))
		return true;
	RejectLog().Log(AddressSource(address, port), kNetWarn, "CRC failed! packet from %08x:%u size %d", address, port,
	                size);
	return false;
}

void MTUDP::ProcessIncomingData(const uint8_t* data, int size, uint32_t address, uint16_t port, uint32_t time)
{
	// Entry point for datagrams delivered from outside, with the same size and checksum checks as
	// CheckReceived but no discovery check.
	if (!data || size < kChecksumBytes || size > kDatagramBytes || !ChecksumMatches(data, size, address, port))
		return;
	CMonitorLock lock(*this);
	// Datagrams are dropped once the transport is no longer initialised.
	if (m_bInitialised)
		ProcessLocked(data, size, address, port, time);
}

void MTUDP::ProcessLocked(const uint8_t* data, int size, uint32_t address, uint16_t port, uint32_t time)
{
	if (IsUnconnectedDatagram(data, size)) {
		// A datagram of just the mark carries an empty payload; it waits
		// like any other.
		if (static_cast<int>(m_Broadcasts.size()) >= kMaxBroadcasts) {
			RejectLog().Log(AddressSource(address, port), kNetWarn,
			                "ProcessBroadcastReply - %d replies waiting, dropping packet", kMaxBroadcasts);
			return;
		}
		auto* entry = new (std::nothrow) SBroadcast;
		if (!entry) {
			RejectLog().Log(AddressSource(address, port), kNetWarn, "ProcessBroadcastReply - insufficient memory.");
			return;
		}
		entry->address = address;
		entry->port = port;
		// The payload follows the checksum and the mark; a 10-byte datagram, for example, carries
		// 7 payload bytes.
		entry->length = size - kChecksumBytes - 1;
		if (entry->length > 0)
			memcpy(entry->data, data + kChecksumBytes + 1, static_cast<size_t>(entry->length));
		m_Broadcasts.push_back(entry);
		return;
	}

	cRemoteHost* host = nullptr;
	// A server finds the host by address and remote port; a host marked deleted has its datagrams
	// dropped until it is purged.
	if (m_bServerMode) {
		host = FindHost(address, port);
		if (host && host->m_bDeleted) {
			RejectLog().Log(AddressSource(address, port), kNetWarn,
			                "host %ld: dropping packet because host is marked as deleted",
			                static_cast<long>(host->m_iId));
			return;
		}
		if (!host) {
			// Only a datagram that parses and carries data makes a host, so
			// that junk and bare acknowledgements cost no slot.
			CDatagramReader reader(data, size);
			SDatagramBlock block;
			bool holdsData = false;
			// This walk only decides whether the datagram is fit to make a host; ProcessBlocks
			// parses it again afterwards.
			while (reader.Next(block))
				holdsData = holdsData || block.type != BLOCK_ACK;
			if (reader.Error() != DATAGRAM_OK) {
				LogParseError(reader, address, port, size);
				return;
			}
			if (!holdsData) {
				RejectLog().Log(AddressSource(address, port), kNetWarn,
				                "ProcessIncomingData: no data from unknown host %08x:%u, dropping packet", address,
				                port);
				return;
			}
			// A host made from incoming traffic starts provisional, until HostAdmit clears that.
			const int32_t id = CreateHost(address, port, true, time);
			if (id == -1) {
				RejectLog().Log(AddressSource(address, port), kNetWarn,
				                "MTUDP::ProcessIncomingData() - Host creation failed.");
				return;
			}
			RejectLog().Log(AddressSource(address, port), kNetInfo, "UDP: new host %08x:%u id %ld", address, port,
			                static_cast<long>(id));
			host = Lookup(id);
		}
	} else if (m_bClientMode) {
		// A client takes datagrams only from its server host, matched on address and remote port.
		if (m_iServerHost == -1) {
			RejectLog().Log(AddressSource(address, port), kNetWarn,
			                "got packet from forbidden host %08x:%u, dropping packet", address, port);
			return;
		}
		host = Lookup(m_iServerHost);
		if (!host || host->m_uAddress != address || host->m_uRemotePort != port) {
			RejectLog().Log(AddressSource(address, port), kNetWarn,
			                "got packet from unmatched host %08x:%u, dropping packet", address, port);
			return;
		}
	}
	if (!host)
		return;
	// Both counters grow because GetReceiveStats resets the A pair and GetSendStats the B pair, so
	// each reader sees the traffic since its own last read.
	host->m_uReceivedA += static_cast<uint32_t>(size);
	host->m_uReceivedB += static_cast<uint32_t>(size);
	ProcessBlocks(host, data, size, address, port, time);
}

void MTUDP::LogParseError(const CDatagramReader& reader, uint32_t address, uint16_t port, int size)
{
	const uint64_t source = AddressSource(address, port);
	switch (reader.Error()) {
	case DATAGRAM_WRONG_ACK:
		RejectLog().Log(source, kNetWarn, "ProcessIncomingData: wrong ack message");
		break;
	case DATAGRAM_WRONG_RELIABLE:
		RejectLog().Log(source, kNetWarn, "ProcessIncomingData: wrong reliable message");
		break;
	case DATAGRAM_WRONG_RELIABLE_END:
		RejectLog().Log2(source, kNetWarn, "readoffset + length != maxLen", "ProcessIncomingData: wrong reliable message");
		break;
	case DATAGRAM_WRONG_UNRELIABLE:
		RejectLog().Log(source, kNetWarn, "ProcessIncomingData: wrong unreliable message");
		break;
	case DATAGRAM_UNKNOWN_BLOCK:
		RejectLog().Log(source, kNetWarn, "ProcessIncomingData: unrecognized block type %u", reader.ErrorTypeByte());
		break;
	case DATAGRAM_OK:
		break;
	}
	(void)size;
}

void MTUDP::ProcessBlocks(cRemoteHost* host, const uint8_t* data, int size, uint32_t address, uint16_t port,
                          uint32_t time)
{
	CDatagramReader reader(data, size);
	SDatagramBlock block;
	while (reader.Next(block)) {
		host->m_uLastReceive = time;
		// Index 0 is acknowledgements, 1 reliable data and 2 unreliable data; the first index of
		// the arrays is 0 for received traffic and 1 for sent.
		const int kind = block.type == BLOCK_ACK ? 0 : block.type == BLOCK_RELIABLE ? 1 : 2;
		++host->m_Traffic.blocks[0][kind];
		host->m_Traffic.bytes[0][kind] +=
		    static_cast<uint32_t>(block.type == BLOCK_ACK ? 6 + (block.count + 7) / 8 : block.length);
		if (block.type == BLOCK_ACK)
			ProcessAck(host, block, time);
		else
			ProcessData(host, block, address, port, time);
	}
	// Runs after every walk and logs nothing on DATAGRAM_OK; blocks before a malformed one have
	// already been applied.
	LogParseError(reader, address, port, size);
}

void MTUDP::Acknowledge(cRemoteHost* host, cDataPacket* packet, uint32_t time)
{
	// The unsigned difference stays correct across a wrap of the application clock.
	const uint32_t sample = time - packet->lastSent;
	// Only a packet sent once gives a clean sample, since the acknowledgement of a resent packet
	// cannot be matched to one transmission.
	if (packet->sendCount == 1)
		host->AddCleanSample(sample);
	if (!g_bFreezePing)
		host->m_Ping.Add(sample);
	// Once the packet chosen for resending is acknowledged, ResendOldest falls back to the oldest
	// packet.
	if (host->m_bResendChosen && host->m_uResendId == packet->id)
		host->m_bResendChosen = false;
	host->m_uLastAckTime = time;
	// Any acknowledgement ends the lag phase and adds two resend credits, capped at
	// kResendCredits; GetResendSize spends one credit per resend while acknowledgements flow.
	host->m_iLagResends = 0;
	host->m_iResendCredits = std::min(host->m_iResendCredits + 2, cRemoteHost::kResendCredits);
	// m_uAckedEnd moves to one past the highest id acknowledged, in serial order: with an end of
	// 40, id 41 makes it 42, while id 39 leaves it at 40.
	if (!SerialBefore(packet->id, host->m_uAckedEnd))
		host->m_uAckedEnd = packet->id + 1;
	// The packet leaves the queue before it goes back to the pool and is not touched after that.
	host->m_OutQueue.Remove(packet->id);
	g_pDataPacketPoll->ReturnPacket(packet);
}

void MTUDP::ProcessAck(cRemoteHost* host, const SDatagramBlock& block, uint32_t time)
{
	cQueueOut& out = host->m_OutQueue;
	// Collected first: acknowledging changes the queue being walked.
	cDataPacket* acked[kSendWindowPackets];
	int n = 0;
	// The packets the queue yields for ids before base count as acknowledged; the total is capped
	// at kSendWindowPackets.
	out.ForEachInFlightBefore(block.base, [&](cDataPacket* p) {
		if (n < kSendWindowPackets)
			acked[n++] = p;
	});
	// Bit i covers id base + i, and an id no longer in the queue is skipped.
	for (int i = 0; i < block.count; ++i)
		if (block.AckBit(i) && n < kSendWindowPackets)
			if (cDataPacket* p = out.Find(block.base + static_cast<uint32_t>(i)))
				acked[n++] = p;
	// Resends freed and no first transmission: the receiver took what was
	// sent again but not what went before it.
	bool resendsOnly = n > 0;
	// resentAt ends up at the latest send time among the acknowledged packets, never earlier than
	// the old value, and is kept only when they were all resends; GetResendSize passes
	// m_uLostBefore on to OldestDueBefore.
	uint32_t resentAt = host->m_uLostBefore;
	for (int i = 0; i < n; ++i) {
		resendsOnly = resendsOnly && acked[i]->sendCount > 1;
		if (SerialBefore(resentAt, acked[i]->lastSent))
			resentAt = acked[i]->lastSent;
		Acknowledge(host, acked[i], time);
	}
	if (resendsOnly)
		host->m_uLostBefore = resentAt;
	// Room freed in the window lets waiting packets go at once.
	PumpWindow(host, time, nullptr);
}

void MTUDP::ProcessData(cRemoteHost* host, const SDatagramBlock& block, uint32_t address, uint16_t port,
                        uint32_t time)
{
	const bool reliable = block.type == BLOCK_RELIABLE;
	const uint8_t* payload = block.payload;
	int length = block.length;
	uint8_t inflated[kDatagramBytes];
	if (block.compressed) {
		const int status = InflatePayload(block.payload, block.length, inflated, length);
		// A payload that does not inflate is dropped; nothing is queued and, for a reliable block,
		// no acknowledgement is rebuilt.
		if (status != Z_OK) {
			RejectLog().Log(AddressSource(address, port), kNetWarn,
			                reliable ? "ProcessIncomingReliable: decompression error %d"
			                         : "ProcessIncomingUnreliable: decompression error %d",
			                status);
			return;
		}
		payload = inflated;
	}
	// What the host holds in packets: awaiting the game thread or held early.
	// A reliable block is taken only while it and everything held fit the
	// bound, so that delivering them all keeps to it; otherwise the sender
	// resends it.
	const int limit = host->m_bProvisional ? kProvisionalPending : kPendingPerHost;
	const int held = host->m_iPending + host->m_InQueue.ReadyCount() + host->m_InQueue.EarlyCount() +
	                 host->m_UnreliableIn.ReadyCount();
	if (reliable) {
		cQueueIn& in = host->m_InQueue;
		EQueueAdd status = QUEUE_OUT_OF_WINDOW;
		// At the limit the status stays out of window and the block is not held.
		if (held < limit)
			status = in.AddPacket(block.id, payload, length, time,
			                      host->m_bProvisional ? kProvisionalEarly : kEarlyWindow);
		if (status == QUEUE_NO_MEMORY)
			RejectLog().Log(AddressSource(address, port), kNetWarn, "cQueueIn::AddPacket() - insufficient memory.");
		// The acknowledgement is rebuilt from the queue after every reliable block, taken or not,
		// as long as the queue holds something.
		if (in.HoldsPackets()) {
			host->m_iAckLength = in.BuildAck(host->m_Ack);
			// Outside a burst it goes out at once; inside one, m_bAckDue lists the host only once,
			// and ReceiveBurst sends a single acknowledgement after the burst is parsed.
			if (!m_bInBurst) {
				SendAcksLocked(host);
			} else if (!host->m_bAckDue) {
				host->m_bAckDue = true;
				m_AcksDue.push_back(host->m_iId);
			}
		}
	} else {
		EQueueAdd status = QUEUE_OUT_OF_WINDOW;
		if (held < limit)
			status = host->m_UnreliableIn.AddPacket(block.id, payload, length, time);
		if (status == QUEUE_NO_MEMORY)
			RejectLog().Log(AddressSource(address, port), kNetWarn,
			                "cUnreliableQueueIn::AddPacket() - insufficient memory.");
	}
	// Both in-queues are drained after every data block, so everything deliverable reaches
	// m_Received.
	MoveReady(host);
}

void MTUDP::MoveReady(cRemoteHost* host)
{
	for (;;) {
		// Each pass takes a reliable payload first, then an unreliable one.
		cDataPacket* p = host->m_InQueue.TakeReady();
		if (!p)
			p = host->m_UnreliableIn.TakeReady();
		if (!p)
			break;
		p->host = host->m_iId;
		m_Received.push_back(p);
		// m_iPending counts this host's packets in m_Received; GetNextData and DestroyHost lower
		// it.
		++host->m_iPending;
	}
}

// --- Hosts ---

cRemoteHost* MTUDP::Lookup(int32_t id) const
{
	// Ids start at 1, so 0, negatives and ids past the table give null.
	if (id < 1 || id >= static_cast<int32_t>(m_Table.size()))
		return nullptr;
	return m_Table[static_cast<size_t>(id)];
}

cRemoteHost* MTUDP::FindHost(uint32_t address, uint16_t port) const
{
	for (cRemoteHost* h : m_LiveList)
		if (h->m_uAddress == address && h->m_uRemotePort == port)
			return h;
	return nullptr;
}

bool MTUDP::IsRecyclable(const cRemoteHost* host) const
{
	// Its payloads are delivered and the game thread has begun a frame since,
	// so it had its chance to admit the host.
	return host->m_bProvisional && host->m_iPending == 0 &&
	       (!host->m_bDelivered || host->m_uDeliveredFrame != m_uFrameCount);
}

void MTUDP::PurgeHosts(uint32_t now)
{
	// Walks down from the highest id and skips slot 0; a host goes only when it has been quiet
	// longer than kDeletedHostDelayMs and its last receive is not after now in serial order.
	for (size_t i = m_Table.size(); i-- > 1;) {
		cRemoteHost* h = m_Table[i];
		if (h && (h->m_bDeleted || h->m_bProvisional) && now - h->m_uLastReceive > kDeletedHostDelayMs &&
		    !SerialBefore(now, h->m_uLastReceive))
			DestroyHost(h);
	}
}

int32_t MTUDP::CreateHost(uint32_t address, uint16_t port, bool provisional, uint32_t now)
{
	// Purging first lets expired hosts free their ids for this new one.
	PurgeHosts(now);
	int32_t id = -1;
	// The lowest free id is reused first.
	for (size_t i = 1; i < m_Table.size() && id == -1; ++i)
		if (!m_Table[i])
			id = static_cast<int32_t>(i);
	if (id == -1) {
		if (m_bClientMode) {
			// A client has only one host, with id 1.
			if (m_Table.size() <= 1)
				id = 1;
		} else if (m_bAcceptsNewHosts) {
			if (m_Table.size() <= static_cast<size_t>(kMaxHosts)) {
				// The table grows one id at a time up to kMaxHosts; a table holding only slot 0,
				// for example, gives id 1, and an empty one also gives 1, because slot 0 stays
				// unused.
				id = m_Table.empty() ? 1 : static_cast<int32_t>(m_Table.size());
			} else {
				// With the table full, the first recyclable host in list order gives up its id to
				// the newcomer.
				for (cRemoteHost* h : m_LiveList) {
					if (IsRecyclable(h)) {
						id = h->m_iId;
						DestroyHost(h);
						break;
					}
				}
			}
		}
	}
	if (id == -1) {
		RejectLog().Log(AddressSource(address, port), kNetWarn, "UDP: HostCreate - maximum number of clients reached");
		return -1;
	}
	auto* host = new (std::nothrow) cRemoteHost(id, address, port, now);
	if (!host) {
		logging.Log(kNetError, "UDP: HostCreate - cannot allocate host %ld", static_cast<long>(id));
		return -1;
	}
	host->m_bProvisional = provisional;
	m_LiveList.push_back(host);
	m_iLiveHosts = static_cast<int>(m_LiveList.size());
	// The table is grown to include the id, with any new slots null.
	if (m_Table.size() < static_cast<size_t>(id) + 1)
		m_Table.resize(static_cast<size_t>(id) + 1, nullptr);
	m_Table[static_cast<size_t>(id)] = host;
	// In client mode the new host becomes the server host.
	if (m_bClientMode)
		m_iServerHost = id;
	return id;
}

void MTUDP::DestroyHost(cRemoteHost* host)
{
	const int32_t id = host->m_iId;
	if (host->m_bProvisional)
		RejectLog().Log(AddressSource(host->m_uAddress, host->m_uRemotePort), kNetInfo, "host %ld: is flushed",
		                static_cast<long>(id));
	else
		logging.Log(kNetInfo, "host %ld: is flushed", static_cast<long>(id));
	// Removing the host from both the list and the table means Lookup returns null for it from
	// here on.
	m_LiveList.erase(std::find(m_LiveList.begin(), m_LiveList.end(), host));
	m_iLiveHosts = static_cast<int>(m_LiveList.size());
	m_Table[static_cast<size_t>(id)] = nullptr;
	// Only a host with undelivered payloads needs the filter, which returns its packets to the
	// pool and keeps the others in their order.
	if (host->m_iPending > 0) {
		auto keep = m_Received.begin();
		for (cDataPacket* p : m_Received) {
			if (p->host == id)
				g_pDataPacketPoll->ReturnPacket(p);
			else
				*keep++ = p;
		}
		m_Received.erase(keep, m_Received.end());
	}
	if (id == m_iServerHost)
		m_iServerHost = -1;
	delete host;
}

int32_t MTUDP::HostCreate(uint32_t address, uint16_t port)
{
	CMonitorLock lock(*this);
	// A host made by the game is not provisional.
	return CreateHost(address, port, false, Now());
}

int32_t MTUDP::HostCreateByName(const char* name, uint16_t port)
{
	uint32_t address = 0;
	if (!sock::ResolveIPv4(name, address)) {
		logging.Log(kNetWarn, "MTUDP::HostCreateByName() - cannot resolve %s", name ? name : "");
		return -1;
	}
	return HostCreate(address, port);
}

void MTUDP::HostDestroy(int32_t id)
{
	CMonitorLock lock(*this);
	// Ids outside the table are logged separately from empty slots inside it.
	if (id < 0 || id >= static_cast<int32_t>(m_Table.size())) {
		logging.Log(kNetError, "HostDestroy: host %ld is outside table, size %d", static_cast<long>(id),
		            static_cast<int>(m_Table.size()));
		return;
	}
	cRemoteHost* host = Lookup(id);
	if (!host) {
		logging.Log(kNetWarn, "HostDestroy: cannot find host for %ld", static_cast<long>(id));
		return;
	}
	DestroyHost(host);
}

void MTUDP::MarkHostDeleted(int32_t id)
{
	CMonitorLock lock(*this);
	// A deleted host has its datagrams dropped, gets no resends, and is purged after the quiet
	// delay.
	if (cRemoteHost* host = Lookup(id))
		host->m_bDeleted = true;
}

bool MTUDP::HostAdmit(int32_t id)
{
	CMonitorLock lock(*this);
	cRemoteHost* host = Lookup(id);
	if (!host)
		return false;
	// An admitted host is no longer purged or recycled.
	host->m_bProvisional = false;
	return true;
}

bool MTUDP::HostCheckTimeout(int32_t id, uint32_t ms)
{
	uint32_t last = 0;
	{
		CMonitorLock lock(*this);
		cRemoteHost* host = Lookup(id);
		// An unknown host counts as timed out.
		if (!host)
			return true;
		last = host->m_uLastReceive;
	}
	const uint32_t now = Now();
	// The unsigned difference survives a wrap: last 4294967000 and now 200 give 496 ms.
	if (now - last <= ms)
		return false;
	logging.Log(kNetInfo, "MTUDP::HostCheckTimeout(): host %ld timeout %dms apptime %lu lastpacket %lu",
	            static_cast<long>(id), static_cast<int>(ms), static_cast<unsigned long>(now),
	            static_cast<unsigned long>(last));
	return true;
}

uint32_t MTUDP::GetHostAddress(int32_t id)
{
	CMonitorLock lock(*this);
	const cRemoteHost* host = Lookup(id);
	return host ? host->m_uAddress : 0;
}

uint16_t MTUDP::GetHostPort(int32_t id)
{
	CMonitorLock lock(*this);
	const cRemoteHost* host = Lookup(id);
	return host ? host->m_uRemotePort : 0;
}

uint32_t MTUDP::GetLocalAddress()
{
	CMonitorLock lock(*this);
	return m_uLocalAddress;
}

uint16_t MTUDP::GetListenPort()
{
	CMonitorLock lock(*this);
	return m_uListenPort;
}

float MTUDP::GetPing(int32_t id, int percentage)
{
	CMonitorLock lock(*this);
	const cRemoteHost* host = Lookup(id);
	// An unknown host gets the preset round-trip time.
	if (!host)
		return static_cast<float>(kRttPresetMs);
	const double ping = host->m_Ping.Mean(percentage);
	logging.Log(kNetInfo, "Avg. ping time = %f ", ping);
	return static_cast<float>(ping);
}

bool MTUDP::ReadStats(int32_t id, uint32_t cRemoteHost::*receivedField, uint32_t cRemoteHost::*sentField,
                      uint32_t& received, uint32_t& sent)
{
	CMonitorLock lock(*this);
	cRemoteHost* host = Lookup(id);
	received = sent = 0;
	if (!host)
		return false;
	// The member pointers pick the A or the B pair; they are read and reset together under the
	// lock.
	received = host->*receivedField;
	sent = host->*sentField;
	host->*receivedField = host->*sentField = 0;
	return true;
}

bool MTUDP::GetReceiveStats(int32_t id, uint32_t& received, uint32_t& sent)
{
	return ReadStats(id, &cRemoteHost::m_uReceivedA, &cRemoteHost::m_uSentA, received, sent);
}

bool MTUDP::GetSendStats(int32_t id, uint32_t& received, uint32_t& sent)
{
	return ReadStats(id, &cRemoteHost::m_uReceivedB, &cRemoteHost::m_uSentB, received, sent);
}

bool MTUDP::TakeTrafficCounts(int32_t id, STrafficCounts& out)
{
	CMonitorLock lock(*this);
	cRemoteHost* host = Lookup(id);
	if (!host)
		return false;
	out = host->m_Traffic;
	host->m_Traffic = STrafficCounts();
	return true;
}

int MTUDP::GetHostCount()
{
	CMonitorLock lock(*this);
	return static_cast<int>(m_LiveList.size());
}

bool MTUDP::IsHostProvisional(int32_t id)
{
	CMonitorLock lock(*this);
	const cRemoteHost* host = Lookup(id);
	return host && host->m_bProvisional;
}

cRemoteHost* MTUDP::GetHost(int32_t id)
{
	CMonitorLock lock(*this);
	return Lookup(id);
}

// --- Sending ---

int MTUDP::Transmit(const CDatagramWriter& writer, uint32_t address, uint16_t port, int* sent)
{
	const int r = m_pLink ? m_pLink->SendDatagram(writer.Data(), writer.Size(), address, port)
	                      : m_Socket.SendTo(writer.Data(), writer.Size(), address, port);
	*sent = r < 0 ? 0 : r;
	return r;
}

void MTUDP::LogSendError(int result, int size, uint32_t address, uint16_t port)
{
	const uint64_t source = AddressSource(address, port);
	// Results are negated error numbers.
	if (result == -EAGAIN || result == -EWOULDBLOCK)
		RejectLog().Log(source, kNetError, "MTUDP - sendto() error WSAEWOULDBLOCK");
	else if (result < 0)
		RejectLog().Log(source, kNetError, "MTUDP - sendto() error %d", -result);
	else if (result != size)
		RejectLog().Log(source, kNetError, "MTUDP - Sent %d of %d bytes.", result, size);
}

int MTUDP::TransmitToHost(cRemoteHost* host, CDatagramWriter& writer)
{
	// The checksum is stamped first, so a queued copy carries it too.
	writer.Finish();
	int sent = 0;
	// While an outbox is active and has room the datagram is queued; otherwise it goes out at
	// once, still under the lock.
	if (m_pOutbox && m_pOutbox->size() < kOutboxDatagrams &&
	    writer.Size() <= static_cast<int>(sizeof(SOutgoing::data))) {
		SOutgoing& d = m_pOutbox->emplace_back();
		memcpy(d.data, writer.Data(), static_cast<size_t>(writer.Size()));
		d.size = writer.Size();
		d.host = host->m_iId;
		d.address = host->m_uAddress;
		d.port = host->m_uSendPort;
		sent = d.size;
	} else {
		const int r = Transmit(writer, host->m_uAddress, host->m_uSendPort, &sent);
		if (r != writer.Size())
			LogSendError(r, writer.Size(), host->m_uAddress, host->m_uSendPort);
	}
	// Each datagram counts with the header allowance, so a 100-byte datagram counts 142; queued
	// ones count in full, and SendOutgoing takes back what fails.
	const uint32_t counted = static_cast<uint32_t>(sent + kHeaderAllowance);
	host->m_uSentA += counted;
	host->m_uSentB += counted;
	return static_cast<int>(counted);
}

bool MTUDP::AddPendingAck(cRemoteHost* host, CDatagramWriter& writer, int payloadLength)
{
	// An acknowledgement rides along only while the in-queue holds packets and one has been built.
	if (!host->m_InQueue.HoldsPackets() || host->m_iAckLength <= 0)
		return false;
	// A data block too big to go with the acknowledgement goes alone.
	if (writer.Size() + host->m_iAckLength + payloadLength + kDataBlockOverhead > kDatagramBytes) {
		RejectLog().Log(net::HostSource(host->m_iId), kNetWarn, "AddACKMessage: BUFFER TOO SMALL! (%d/%d)",
		                host->m_iAckLength, kDatagramBytes - writer.Size() - payloadLength - kDataBlockOverhead);
		return false;
	}
	return writer.AddAck(host->m_Ack, host->m_iAckLength);
}

int MTUDP::SendData(cRemoteHost* host, EBlockType type, uint32_t id, const uint8_t* payload, int length)
{
	CDatagramWriter writer;
	if (AddPendingAck(host, writer, length)) {
		++host->m_Traffic.blocks[1][0];
		host->m_Traffic.bytes[1][0] += static_cast<uint32_t>(host->m_iAckLength);
	}
	// The acknowledgement goes before the data, as the reader expects.
	writer.AddData(type, id, payload, length);
	const int kind = type == BLOCK_RELIABLE ? 1 : 2;
	++host->m_Traffic.blocks[1][kind];
	host->m_Traffic.bytes[1][kind] += static_cast<uint32_t>(length);
	return TransmitToHost(host, writer);
}

int MTUDP::PumpWindow(cRemoteHost* host, uint32_t now, const cDataPacket* wanted)
{
	int result = -1;
	// Sends each packet the queue releases, stamping its send time; the result is the counted size
	// for wanted, or -1 if wanted did not go.
	while (cDataPacket* p = host->m_OutQueue.NextToSend()) {
		p->lastSent = now;
		const int r = SendData(host, BLOCK_RELIABLE, p->id, p->data, p->length);
		if (p == wanted)
			result = r;
	}
	return result;
}

void MTUDP::SendAcksLocked(cRemoteHost* host)
{
	// No acknowledgement is sent while the in-queue holds nothing.
	if (host->m_InQueue.HoldsPackets())
		TransmitAck(host);
}

void MTUDP::TransmitAck(cRemoteHost* host)
{
	if (host->m_iAckLength <= 0)
		return;
	CDatagramWriter writer;
	writer.AddAck(host->m_Ack, host->m_iAckLength);
	++host->m_Traffic.blocks[1][0];
	host->m_Traffic.bytes[1][0] += static_cast<uint32_t>(host->m_iAckLength);
	TransmitToHost(host, writer);
}

int MTUDP::ReliableSendTo(const void* data, int size, int32_t id)
{
	return GameSend([&]() -> int {
		cRemoteHost* host = Lookup(id);
		if (!host) {
			logging.Log(kNetWarn, "ReliableSendTo: cannot find host %ld", static_cast<long>(id));
			return 0;
		}
		if (!data || size <= 0)
			return 0;
		// The payload must fit a datagram alone: 1400 - 2 - 10 = 1388 bytes.
		if (size > kMaxDataPayload) {
			logging.Log(kNetWarn, "ReliableSendTo: BUFFER OVERRUN!!! %d > %d", kChecksumBytes + size + kDataBlockOverhead,
			            kDatagramBytes);
			return 0;
		}
		const uint32_t now = Now();
		bool full = false;
		// The full flag tells a queue at kOutQueuePackets apart from an allocation failure.
		cDataPacket* packet = host->m_OutQueue.AddPacket(static_cast<const uint8_t*>(data), size, now, &full);
		if (!packet) {
			if (full)
				RejectLog().Log(net::HostSource(id), kNetWarn, "ReliableSendTo: host %ld holds %d payloads, refused",
				                static_cast<long>(id), kOutQueuePackets);
			else
				RejectLog().Log(net::HostSource(id), kNetWarn, "cQueueOut::AddPacket() - insufficient memory.");
			return 0;
		}
		const int sent = PumpWindow(host, now, packet);
		if (sent >= 0)
			return sent;
		// Waits for the window: the size of its datagram when it goes.
		return kChecksumBytes + 1 + 4 + MultiByteLength(static_cast<uint32_t>(size)) + size + kHeaderAllowance;
	});
}

int MTUDP::UnreliableSendTo(const void* data, int size, int32_t id)
{
	return GameSend([&]() -> int {
		cRemoteHost* host = Lookup(id);
		if (!host) {
			logging.Log(kNetWarn, "UnreliableSendTo: cannot find host %ld", static_cast<long>(id));
			return 0;
		}
		const bool hasPayload = data && size > 0;
		// Without a payload, the datagram carries only the pending acknowledgement, if there is
		// one.
		if (hasPayload && size > kMaxDataPayload) {
			logging.Log(kNetWarn, "ReliableSendTo: BUFFER OVERRUN!!! %d > %d", kChecksumBytes + size + kDataBlockOverhead,
			            kDatagramBytes);
			return 0;
		}
		CDatagramWriter writer;
		if (AddPendingAck(host, writer, hasPayload ? size : 0)) {
			++host->m_Traffic.blocks[1][0];
			host->m_Traffic.bytes[1][0] += static_cast<uint32_t>(host->m_iAckLength);
		}
		if (hasPayload) {
			writer.AddData(BLOCK_UNRELIABLE, host->m_uUnreliableCounter, static_cast<const uint8_t*>(data), size);
			// The unreliable id advances only when a payload goes.
			++host->m_uUnreliableCounter;
			++host->m_Traffic.blocks[1][2];
			host->m_Traffic.bytes[1][2] += static_cast<uint32_t>(size);
		}
		return TransmitToHost(host, writer);
	});
}

void MTUDP::SendACKs(int32_t id)
{
	GameSend([&]() -> int {
		cRemoteHost* host = Lookup(id);
		if (!host) {
			logging.Log(kNetWarn, "SendACKs: cannot find host %ld", static_cast<long>(id));
			return 0;
		}
		SendAcksLocked(host);
		return 0;
	});
}

int MTUDP::SendBroadcast(const void* data, int size, uint32_t address, uint16_t port)
{
	// Checked before taking the lock; a null pointer is allowed only with size 0.
	if (size < 0 || (size > 0 && !data))
		return 0;
	if (size + kBroadcastOverhead > kDatagramBytes) {
		logging.Log(kNetError, "SendBroadcast: BUFFER OVERRUN!!! (%d/%d)", size + kBroadcastOverhead, kDatagramBytes);
		return 0;
	}
	CMonitorLock lock(*this);
	if (!m_bInitialised)
		return 0;
	CDatagramWriter writer;
	// The unconnected datagram goes straight to the given address, not through an outbox.
	writer.SetUnconnected(static_cast<const uint8_t*>(data), size);
	writer.Finish();
	int sent = 0;
	const int r = Transmit(writer, address, port, &sent);
	if (r == -EAGAIN || r == -EWOULDBLOCK)
		logging.Log(kNetError, "MTUDP::SendBroadcast() - sendto() error WSAEWOULDBLOCK");
	else if (r < 0)
		logging.Log(kNetError, "MTUDP::SendBroadcast() - sendto() error %d, ip %u.%u.%u.%u:%u", -r, address >> 24,
		            address >> 16 & 0xFF, address >> 8 & 0xFF, address & 0xFF, port);
	else if (r != writer.Size())
		logging.Log(kNetError, "MTUDP::UnreliableSendTo(4) - Sent %d of %d bytes.", r, writer.Size());
	return sent;
}

// --- Receiving ---

void MTUDP::BeginFrame()
{
	CMonitorLock lock(*this);
	// The frame time bounds what GetNextData delivers in this frame, and the frame count is what
	// IsRecyclable compares.
	m_uFrameTime = Now();
	++m_uFrameCount;
	PurgeHosts(m_uFrameTime);
}

int MTUDP::GetNextData(void* buffer, int size, int32_t& hostId)
{
	CMonitorLock lock(*this);
	if (m_Received.empty())
		return 0;
	cDataPacket* packet = m_Received.front();
	// Delivery stops at the first packet created after the frame began, and those behind it wait
	// as well.
	if (SerialBefore(m_uFrameTime, packet->created))
		return 0;
	m_Received.pop_front();
	int n = 0;
	// When the host is gone, the packet is popped and returned, and 0 is returned to the caller.
	if (cRemoteHost* host = Lookup(packet->host)) {
		n = CopyOut(buffer, size, packet->data, packet->length);
		hostId = packet->host;
		--host->m_iPending;
		host->m_bDelivered = true;
		// Recording the frame keeps the host from being recycled before the next BeginFrame.
		host->m_uDeliveredFrame = m_uFrameCount;
	}
	g_pDataPacketPoll->ReturnPacket(packet);
	return n;
}

int MTUDP::GetNextBroadcast(void* buffer, int size, uint32_t& address, uint16_t& port)
{
	CMonitorLock lock(*this);
	if (m_Broadcasts.empty())
		return 0;
	SBroadcast* entry = m_Broadcasts.front();
	m_Broadcasts.pop_front();
	// Copies at most size bytes; the rest of a longer reply is lost, since the entry is deleted.
	const int n = CopyOut(buffer, size, entry->data, entry->length);
	address = entry->address;
	port = entry->port;
	delete entry;
	return n;
}

bool MTUDP::HasBroadcast()
{
	CMonitorLock lock(*this);
	return !m_Broadcasts.empty();
}

int MTUDP::GetReceivedCount()
{
	CMonitorLock lock(*this);
	return static_cast<int>(m_Received.size());
}

base::CString MTUDP::GetPendingInfo()
{
	CMonitorLock lock(*this);
	if (m_Received.empty())
		return base::CString();
	const cDataPacket* packet = m_Received.front();
	char text[128];
	os::SnPrintf(text, sizeof text, "packet %p id %ld length %d plist %p", static_cast<const void*>(packet),
	             static_cast<long>(packet->id), packet->length, static_cast<const void*>(&m_Received));
	return base::CString(text);
}

// --- Resending ---

int MTUDP::GetResendSize(int32_t id)
{
	return GameSend([&]() -> int {
		cRemoteHost* host = Lookup(id);
		if (!host || host->m_bDeleted)
			return 0;
		const uint32_t now = Now();
		// Packets that the window now admits go out first, so they count as in flight below.
		PumpWindow(host, now, nullptr);
		if (host->m_OutQueue.InFlight() == 0)
			return 0;
		// The oldest payload holds up delivery and goes first, but not twice
		// running while others are due: resent and unanswered, it may have
		// arrived with its acknowledgement lost, and the receiver answers no
		// lone duplicate, so only another payload's arrival brings that
		// acknowledgement. Where the calls come slower than the threshold it
		// would otherwise be due at each of them and keep the lost payloads
		// behind it from going again. Between its turns the payloads in
		// flight go by how long they have waited.
		//
		// While acknowledgements come, only payloads that were overtaken are
		// due, one for each payload acknowledged: the rest are likely still
		// on their way or waiting for the receiver. Once they stop for the
		// threshold, the due payloads go at most cRemoteHost::kLagResends in
		// a threshold's time, so that a receiver that only fell behind is not
		// buried.
		const uint32_t threshold = host->ResendThreshold();
		const cDataPacket* last = host->m_bResentLast ? host->m_OutQueue.Find(host->m_uResendId) : nullptr;
		const bool acksLag = now - host->m_uLastAckTime > threshold;
		// m_uLagResendAt keeps the times of the last kLagResends lag resends, and the slot about
		// to be overwritten holds the oldest, so another lag resend is allowed only once that one
		// is more than a threshold old.
		const int ring = host->m_iLagResends % cRemoteHost::kLagResends;
		if (acksLag ? host->m_iLagResends >= cRemoteHost::kLagResends && now - host->m_uLagResendAt[ring] <= threshold
		            : host->m_iResendCredits <= 0)
			return 0;
		cDataPacket* packet = acksLag ? host->m_OutQueue.OldestDue(now, threshold, last)
		                              : host->m_OutQueue.OldestDueBefore(now, threshold, last, host->m_uAckedEnd,
		                                                                 host->m_uLostBefore);
		if (!packet)
			return 0;
		if (acksLag) {
			host->m_uLagResendAt[ring] = now;
			// Past kLagResends the count only keeps its place in the ring.
			if (++host->m_iLagResends >= 2 * cRemoteHost::kLagResends)
				host->m_iLagResends -= cRemoteHost::kLagResends;
		} else {
			// While acknowledgements come, each resend spends one credit, and Acknowledge refills
			// them.
			--host->m_iResendCredits;
		}
		// Only the choice is made here: the higher send count stops its acknowledgement from
		// giving a clean sample, and ResendOldest sends the packet recorded in m_uResendId.
		packet->lastSent = now;
		++packet->sendCount;
		host->m_bResendChosen = true;
		host->m_bResentLast = true;
		host->m_uResendId = packet->id;
		return packet->length + kHeaderAllowance;
	});
}

int MTUDP::ResendOldest(int32_t id)
{
	return GameSend([&]() -> int {
		cRemoteHost* host = Lookup(id);
		if (!host || host->m_bDeleted)
			return 0;
		// Sends the chosen packet if it is still queued, otherwise the oldest; the choice is
		// cleared, so the next call falls back to the oldest.
		cDataPacket* packet = host->m_bResendChosen ? host->m_OutQueue.Find(host->m_uResendId) : nullptr;
		if (!packet)
			packet = host->m_OutQueue.Oldest();
		host->m_bResendChosen = false;
		if (!packet)
			return 0;
		// It goes with any pending acknowledgement; the send time was already set by
		// GetResendSize.
		return SendData(host, BLOCK_RELIABLE, packet->id, packet->data, packet->length);
	});
}
