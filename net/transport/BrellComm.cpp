/*
 * Puts a command layer over the transport held in m_Transport: it starts the transport as server,
 * client or detached, sends commands reliably, unreliably or to an address and port, and splits
 * each received payload into the commands it holds. A frame's receiving starts with BeginFrame and
 * then calls GetNextCommand until it returns null; the payload being split lives in m_Payload with
 * m_iOffset and m_iPayloadLength, and survives between calls until its last command is taken.
 * Broadcasts are read apart from this, through GetNextBroadcastCommand. Host queries, resends and
 * traffic counts are passed on to the transport.
 */
#include "net/transport/BrellComm.h"

#include "base/FrameworkConfig.h"
#include "base/Logging.h"
#include "engine/Global.h"
#include "net/transport/NetLog.h"
#include "net/transport/NetTrafficStats.h"
#include "net/transport/RejectLog.h"

#include <cstring>
#include <new>

namespace {

using net::kNetInfo;
using net::kNetWarn;
using net::kNetError;

uint16_t ConfiguredPort()
{
	// Without a configuration, port 20000 is used.
	return base::pFrameworkConfig ? base::pFrameworkConfig->port : 20000;
}

}  // namespace

BrellComm::BrellComm() = default;

BrellComm::~BrellComm()
{
	logging.Log(kNetInfo, "brellcomm destructor");
	// Only the transport is cleaned here; Cleanup also drops the pending payload.
	m_Transport.Cleanup();
}

void BrellComm::Cleanup()
{
	m_Transport.Cleanup();
	DropPayload();
}

int BrellComm::HostCheckTimeout(int32_t host, uint32_t ms)
{
	return m_Transport.HostCheckTimeout(host, ms) ? 1 : 0;
}

// --- Starting ---

bool BrellComm::StartServer(uint16_t port)
{
	// A failed start cleans up, so a later start begins from a stopped transport.
	if (m_Transport.Startup(true, port))
		return true;
	Cleanup();
	return false;
}

int32_t BrellComm::StartClient(const SServerAddress& server)
{
	// The transport is started in client mode only once; later calls reuse it for each new server
	// host.
	if (!m_Transport.IsClientMode() && !m_Transport.Startup(false, 0)) {
		Cleanup();
		return -1;
	}
	char name[kServerNameChars];
	// The name is copied and cut at its last char, so a name that fills its whole array still ends
	// with a NUL.
	memcpy(name, server.name, sizeof name);
	name[kServerNameChars - 1] = 0;
	const int32_t id = m_Transport.HostCreateByName(name, server.port);
	// A failed host creation stops the whole transport, not just this host.
	if (id == -1) {
		Cleanup();
		logging.Log(kNetError, "StartClient: Host creation failed.");
		return -1;
	}
	logging.Log(kNetInfo, "serverID = %ld", static_cast<long>(id));
	return id;
}

bool BrellComm::StartDetached(bool server, uint32_t localAddress, uint16_t port, IDatagramLink* link)
{
	return m_Transport.StartDetached(server, localAddress, port, link);
}

bool BrellComm::IsActive() const
{
	return m_Transport.IsActive();
}

// --- Sending ---

int BrellComm::SendCommand(const CCommand* command, int32_t host, int mode)
{
	if (!command || command->GetLength() <= 0)
		return 0;
	// Only the modes 'r' and 'u' send; any other is logged and nothing is sent.
	if (mode == 'r')
		return m_Transport.ReliableSendTo(command->GetBuffer(), command->GetLength(), host);
	if (mode == 'u')
		return m_Transport.UnreliableSendTo(command->GetBuffer(), command->GetLength(), host);
	logging.Log(kNetWarn, "SendCommand: Unknown networkmode %d", mode);
	return 0;
}

int BrellComm::SendReliable(const void* data, int size, int32_t host)
{
	return m_Transport.ReliableSendTo(data, size, host);
}

int BrellComm::SendUnreliable(const void* data, int size, int32_t host)
{
	return m_Transport.UnreliableSendTo(data, size, host);
}

int BrellComm::BroadcastCommand(const CCommand* command)
{
	// Sends to the broadcast address on the configured port.
	return RequestCommandTo(command, m_uBroadcastAddress, ConfiguredPort());
}

int BrellComm::RequestCommandTo(const CCommand* command, uint32_t address, uint16_t port)
{
	// A client not yet started starts the transport in client mode first; a server is expected to
	// be started already.
	if (!base::blGlobal.bIsServer && !m_Transport.IsClientMode() && !m_Transport.Startup(false, 0)) {
		Cleanup();
		return 0;
	}
	if (!command || command->GetLength() <= 0)
		return 0;
	return m_Transport.SendBroadcast(command->GetBuffer(), command->GetLength(), address, port);
}

int BrellComm::SendCommandTo(const CCommand* command)
{
	if (!command || command->GetLength() <= 0)
		return 0;
	// Answers the address and port that SetBroadcastSender stored in a command taken from a
	// broadcast.
	return m_Transport.SendBroadcast(command->GetBuffer(), command->GetLength(),
	                                 static_cast<uint32_t>(command->GetSender()), command->GetSenderPort());
}

// --- Receiving ---

void BrellComm::BeginFrame()
{
	m_Transport.BeginFrame();
	// Any part of the last frame's payload not yet taken is thrown away.
	DropPayload();
}

CCommand* BrellComm::GetNextCommand()
{
	for (;;) {
		// An empty payload means a new datagram is read; when the transport has none, there is no
		// command.
		if (m_iPayloadLength == 0) {
			int32_t host = -1;
			const int n = m_Transport.GetNextData(m_Payload, sizeof m_Payload, host);
			if (n <= 0)
				return nullptr;
			m_iPayloadLength = n;
			m_iOffset = 0;
			m_iPayloadHost = host;
		}
		// When no command can be allocated, the whole payload is dropped and the next datagram is
		// tried.
		auto* command = new (std::nothrow) CCommand;
		if (!command) {
			logging.Log(kNetWarn, "GetNextCommand: host %ld, cannot create command", static_cast<long>(m_iPayloadHost));
			DropPayload();
			continue;
		}
		// A malformed command drops the rest of its payload, since the commands behind it cannot
		// be found without its length.
		if (!command->InitFromBuffer(m_Payload + m_iOffset, m_iPayloadLength - m_iOffset, m_iPayloadHost)) {
			net::RejectLog().Log(net::CommandSource(m_iPayloadHost), kNetWarn, "GetNextCommand: host %ld, malformed command",
			                     static_cast<long>(m_iPayloadHost));
			delete command;
			DropPayload();
			continue;
		}
		// For example, a 30-byte payload holding commands of 10 and 20 bytes: the offset goes to
		// 10, then to 30, which drops the payload, so the next call reads a new datagram. Each
		// command returned is allocated here.
		m_iOffset += command->GetLength();
		if (m_iOffset >= m_iPayloadLength)
			DropPayload();
		return command;
	}
}

CCommand* BrellComm::GetNextBroadcastCommand()
{
	uint8_t buffer[kDatagramBytes];
	uint32_t address = 0;
	uint16_t port = 0;
	// An empty payload is taken and skipped like any that is no command:
	// it must not end the walk over those behind it.
	while (m_Transport.HasBroadcast()) {
		const int n = m_Transport.GetNextBroadcast(buffer, sizeof buffer, address, port);
		auto* command = new (std::nothrow) CCommand;
		// When allocation fails, the broadcasts not yet read stay queued for the next call.
		if (!command)
			return nullptr;
		// A broadcast has no host, hence -1; its sender's address and port are kept for
		// SendCommandTo.
		if (command->InitFromBuffer(buffer, n, -1)) {
			command->SetBroadcastSender(address, port);
			return command;
		}
		delete command;
	}
	return nullptr;
}

// --- Hosts ---

int BrellComm::ResendDue(int32_t host, int budget, int& count)
{
	// At most one payload is resent per call, whatever the budget; count is 1 only when one was
	// sent, and the result is its size.
	count = 0;
	if (budget <= 0)
		return 0;
	// GetResendSize marks the payload it picks as just sent; the next due
	// one waits for the next call.
	const int size = m_Transport.GetResendSize(host);
	if (size == 0)
		return 0;
	m_Transport.ResendOldest(host);
	count = 1;
	return size;
}

void BrellComm::RecordTraffic(int32_t host)
{
	STrafficCounts counts;
	if (!m_Transport.TakeTrafficCounts(host, counts))
		return;
	// Side 1 is passed as true and side 0 as false, for each block kind.
	for (int side = 0; side < 2; ++side)
		for (int kind = 0; kind < kTrafficBlocks; ++kind)
			NetTrafficStats().CountBlocks(host, side == 1, static_cast<ETrafficBlock>(kind), counts.blocks[side][kind],
			                              counts.bytes[side][kind]);
}

void BrellComm::MarkHostDeleted(int32_t host)
{
	logging.Log(kNetInfo, "mark host %ld as deleted", static_cast<long>(host));
	m_Transport.MarkHostDeleted(host);
}

bool BrellComm::AdmitHost(int32_t host)
{
	return m_Transport.HostAdmit(host);
}

int BrellComm::GetPing(int32_t host)
{
	return static_cast<int>(m_Transport.GetPing(host, kPingPercentage));
}

uint32_t BrellComm::GetHostAddress(int32_t host)
{
	// Host 0 stands for this side, so its address is the local one.
	return host == 0 ? m_Transport.GetLocalAddress() : m_Transport.GetHostAddress(host);
}

uint16_t BrellComm::GetHostPort(int32_t host)
{
	return m_Transport.GetHostPort(host);
}

bool BrellComm::GetReceiveStats(int32_t host, uint32_t& received, uint32_t& sent)
{
	return m_Transport.GetReceiveStats(host, received, sent);
}

bool BrellComm::GetSendStats(int32_t host, uint32_t& received, uint32_t& sent)
{
	return m_Transport.GetSendStats(host, received, sent);
}

base::CString BrellComm::GetPendingInfo()
{
	return m_Transport.GetPendingInfo();
}
