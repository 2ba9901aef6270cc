// Two transports joined by an in-process relay on the fake clock: a seeded
// lossy line for the reliable and unreliable streams, and floods of strays.
// Deterministic: no socket, no thread, no real time.
#include "net/transport/tests/NetTestUtil.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

using nettest::Bytes;
using nettest::CNetEnvironment;
using nettest::g_Now;
using nettest::kClientAddress;
using nettest::kClientPort;
using nettest::kServerAddress;
using nettest::kServerPort;

namespace {

constexpr uint32_t kFrameMs = 10;
constexpr int kResendBudget = 8000;  // bytes per host and frame, as the host layer bounds them

// Carries datagrams between detached transports: each one is lost with the
// loss rate, held back (and so overtaken) with the reorder rate, else
// delivered after the line's delay.
class CRelay
{
public:
	struct SEnd final : IDatagramLink
	{
		CRelay* relay = nullptr;
		MTUDP* transport = nullptr;
		uint32_t address = 0;
		uint16_t port = 0;
		int SendDatagram(const uint8_t* data, int size, uint32_t to, uint16_t toPort) override
		{
			relay->Push(*this, Bytes(data, data + size), to, toPort);
			return size;
		}
	};

	CRelay(uint32_t seed, double loss, double reorder) : m_Random(seed), m_dLoss(loss), m_dReorder(reorder) {}

	void Attach(SEnd& end, MTUDP& transport, uint32_t address, uint16_t port)
	{
		end.relay = this;
		end.transport = &transport;
		end.address = address;
		end.port = port;
		m_Ends.push_back(&end);
	}
	// The datagrams of these numbers (counted from 0 over all ends) are lost.
	void Drop(std::set<uint64_t> numbers) { m_Drop = std::move(numbers); }
	void Push(const SEnd& from, Bytes data, uint32_t to, uint16_t toPort)
	{
		if (m_Drop.count(m_uSent++))
			return;
		std::uniform_real_distribution<double> chance(0.0, 1.0);
		if (chance(m_Random) < m_dLoss)
			return;
		uint32_t delay = kLineDelayMs;
		if (chance(m_Random) < m_dReorder)
			delay += kReorderDelayMs;
		m_InFlight.push_back({std::move(data), from.address, from.port, to, toPort, g_Now + delay, m_uSeq++});
	}
	// Hands every datagram that is due to its transport, oldest first.
	void Deliver()
	{
		const uint32_t now = g_Now;
		std::vector<SDatagram> due;
		auto keep = std::partition(m_InFlight.begin(), m_InFlight.end(),
		                           [&](const SDatagram& d) { return static_cast<int32_t>(now - d.due) < 0; });
		due.assign(std::make_move_iterator(keep), std::make_move_iterator(m_InFlight.end()));
		m_InFlight.erase(keep, m_InFlight.end());
		std::sort(due.begin(), due.end(), [](const SDatagram& a, const SDatagram& b) { return a.seq < b.seq; });
		for (const SDatagram& d : due)
			for (SEnd* end : m_Ends)
				if (end->address == d.to && end->port == d.toPort)
					end->transport->ProcessIncomingData(d.data.data(), static_cast<int>(d.data.size()), d.from,
					                                    d.fromPort, now);
	}
	uint64_t Sent() const { return m_uSent; }

private:
	static constexpr uint32_t kLineDelayMs = 5;
	static constexpr uint32_t kReorderDelayMs = 25;
	struct SDatagram
	{
		Bytes data;
		uint32_t from;
		uint16_t fromPort;
		uint32_t to;
		uint16_t toPort;
		uint32_t due;
		uint64_t seq;
	};
	std::mt19937 m_Random;
	double m_dLoss, m_dReorder;
	std::vector<SEnd*> m_Ends;
	std::vector<SDatagram> m_InFlight;
	std::set<uint64_t> m_Drop;
	uint64_t m_uSeq = 0;
	uint64_t m_uSent = 0;
};

Bytes Tagged(uint8_t tag, uint32_t seq, size_t size)
{
	Bytes b(size, static_cast<uint8_t>(seq));
	b[0] = tag;
	PutBigEndian32(seq, b.data() + 1);
	return b;
}

// What one side's game thread checks of what it receives.
struct SStreams
{
	uint32_t reliable = 0;        // next reliable sequence number expected
	int64_t newestUnreliable = -1;
	int unreliable = 0;
	int faults = 0;

	void Take(const Bytes& payload)
	{
		if (payload.size() < 5) {
			++faults;
			return;
		}
		const uint32_t seq = GetBigEndian32(payload.data() + 1);
		if (payload[0] == 'R') {
			faults += seq != reliable;
			reliable = seq + 1;
		} else if (payload[0] == 'U') {
			faults += static_cast<int64_t>(seq) <= newestUnreliable;
			newestUnreliable = seq;
			++unreliable;
		} else {
			++faults;
		}
	}
};

void Drain(MTUDP& t, SStreams& streams, int32_t* lastHost = nullptr)
{
	t.BeginFrame();
	uint8_t buffer[kDatagramBytes];
	int32_t host = -1;
	while (int n = t.GetNextData(buffer, sizeof buffer, host)) {
		streams.Take(Bytes(buffer, buffer + n));
		if (lastHost)
			*lastHost = host;
	}
}

void Resend(MTUDP& t, int32_t host)
{
	int total = 0;
	while (int size = t.GetResendSize(host)) {
		t.ResendOldest(host);
		total += size;
		if (total >= kResendBudget)
			break;
	}
}

// 10,000 reliable payloads from the client, 1,000 back, unreliable ones both
// ways, through a line losing 20 % each way and reordering 4 %.
void RunLossyLine(uint32_t start, uint32_t seed)
{
	CNetEnvironment env;
	g_Now = start;
	MTUDP server, client;
	CRelay relay(seed, 0.20, 0.04);
	CRelay::SEnd serverEnd, clientEnd;
	relay.Attach(serverEnd, server, kServerAddress, kServerPort);
	relay.Attach(clientEnd, client, kClientAddress, kClientPort);
	ASSERT_TRUE(server.StartDetached(true, kServerAddress, kServerPort, &serverEnd));
	ASSERT_TRUE(client.StartDetached(false, kClientAddress, kClientPort, &clientEnd));
	const int32_t toServer = client.HostCreate(kServerAddress, kServerPort);
	ASSERT_EQ(toServer, 1);

	constexpr uint32_t kUp = 10000, kDown = 1000;
	SStreams atServer, atClient;
	uint32_t up = 0, down = 0, unreliableUp = 0, unreliableDown = 0;
	int32_t toClient = -1;
	const uint32_t deadline = start + 600000;
	while ((atServer.reliable < kUp || atClient.reliable < kDown) && static_cast<int32_t>(deadline - g_Now) > 0) {
		g_Now += 1;
		relay.Deliver();
		for (int i = 0; i < 4 && up < kUp; ++i)
			if (client.ReliableSendTo(Tagged('R', up, 40 + up % 300).data(), static_cast<int>(40 + up % 300), toServer))
				++up;
		if (toClient != -1 && down < kDown && g_Now % 2 == 0)
			if (server.ReliableSendTo(Tagged('R', down, 100).data(), 100, toClient))
				++down;
		if (g_Now % 5 == 0) {
			client.UnreliableSendTo(Tagged('U', unreliableUp++, 20).data(), 20, toServer);
			if (toClient != -1)
				server.UnreliableSendTo(Tagged('U', unreliableDown++, 20).data(), 20, toClient);
		}
		if (g_Now % kFrameMs == 0) {
			Drain(server, atServer, &toClient);
			if (toClient != -1)
				server.HostAdmit(toClient);
			Drain(client, atClient);
			Resend(client, toServer);
			if (toClient != -1)
				Resend(server, toClient);
		}
	}
	EXPECT_EQ(atServer.reliable, kUp);
	EXPECT_EQ(atClient.reliable, kDown);
	EXPECT_EQ(atServer.faults, 0);
	EXPECT_EQ(atClient.faults, 0);
	// With a fifth lost, most unreliable payloads still arrive.
	EXPECT_GT(atServer.unreliable, static_cast<int>(unreliableUp) / 2);
	EXPECT_GT(atClient.unreliable, static_cast<int>(unreliableDown) / 2);
	EXPECT_EQ(server.GetHostCount(), 1);
	server.Cleanup();
	client.Cleanup();
	EXPECT_EQ(g_pDataPacketPoll->GetUsedCount(), 0);
	EXPECT_EQ(g_pDataPacketPoll->GetHeapCount(), 0);
}

}  // namespace

TEST(Loopback, ReliablePayloadsArriveOnceAndInOrderThroughALossyLine)
{
	RunLossyLine(100000, 17);
}

TEST(Loopback, TheSameAcrossTheWrapOfTheClock)
{
	RunLossyLine(0xFFFFFFFFu - 5000, 4242);
}

// The host layer's pace: one resend a host and 64-ms tick, over a line whose
// threshold (about 20 ms) is shorter than the tick. Three payloads A, B, C
// go together; the datagrams that follow are numbered from 0 (A, B, C are
// 0 to 2, then the receiver's acknowledgements and the resends in order).
// Whatever is lost, the three arrive in order within a few ticks and are
// all acknowledged.
TEST(Loopback, AtTheHostLayersPaceADroppedDatagramIsMadeGoodWithinAFewTicks)
{
	constexpr uint32_t kTickMs = 64;
	struct SCase
	{
		const char* what;
		std::set<uint64_t> drops;
		int ticks;
	} cases[] = {
	    {"A lost", {0}, 1},                             // B, C acked at once (3, 4); A resent (5)
	    // C, the highest held, is in no acknowledgement's bitmap: it takes
	    // the turn between A's.
	    {"A and its first resend lost", {0, 5}, 3},
	    {"A and B lost", {0, 1}, 2},                    // A (3), then B (5)
	    // A and B arrive but both acknowledgements (3, 4) are lost, and C
	    // too: resending A or B again draws no answer, only C's arrival
	    // acknowledges them (A, B, A, C).
	    {"C and the acknowledgements of A and B lost", {2, 3, 4}, 4},
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.what);
		CNetEnvironment env;
		g_Now = 50000;
		BrellComm sender;
		MTUDP receiver;
		CRelay relay(1, 0.0, 0.0);
		CRelay::SEnd senderEnd, receiverEnd;
		relay.Attach(senderEnd, sender.GetTransport(), kClientAddress, kClientPort);
		relay.Attach(receiverEnd, receiver, kServerAddress, kServerPort);
		ASSERT_TRUE(sender.StartDetached(false, kClientAddress, kClientPort, &senderEnd));
		ASSERT_TRUE(receiver.StartDetached(true, kServerAddress, kServerPort, &receiverEnd));
		const int32_t host = sender.GetTransport().HostCreate(kServerAddress, kServerPort);
		SStreams got;
		int32_t from = -1;
		uint32_t seq = 0;
		// A clean line first: 32 samples of a 10-ms round trip.
		for (; seq < 32; ++seq) {
			sender.SendReliable(Tagged('R', seq, 20).data(), 20, host);
			for (int ms = 0; ms <= 10; ++ms, ++g_Now)
				relay.Deliver();
			Drain(receiver, got, &from);
			receiver.HostAdmit(from);
		}
		cRemoteHost* record = sender.GetTransport().GetHost(host);
		ASSERT_EQ(record->m_OutQueue.Stored(), 0);
		ASSERT_LT(record->ResendThreshold(), kTickMs);

		relay.Drop([&] {
			std::set<uint64_t> at;
			for (uint64_t n : c.drops)
				at.insert(relay.Sent() + n);
			return at;
		}());
		for (int i = 0; i < 3; ++i, ++seq)
			sender.SendReliable(Tagged('R', seq, 20).data(), 20, host);
		int resends = 0;
		for (int tick = 0; tick < c.ticks; ++tick) {
			for (uint32_t ms = 0; ms < kTickMs; ++ms, ++g_Now)
				relay.Deliver();
			Drain(receiver, got);
			int count = 0;
			sender.ResendDue(host, 8000, count);
			resends += count;
		}
		for (int ms = 0; ms <= 10; ++ms, ++g_Now)
			relay.Deliver();
		Drain(receiver, got);
		EXPECT_EQ(got.reliable, 35u);
		EXPECT_EQ(got.faults, 0);
		EXPECT_EQ(record->m_OutQueue.Stored(), 0);
		EXPECT_EQ(resends, c.ticks);
		sender.Cleanup();
		receiver.Cleanup();
	}
}

namespace {

constexpr uint32_t kCookie = 0x4252454C;  // "BREL"
constexpr int kStrayKinds = 5;

CCommand Challenge()
{
	CCommand c;
	c.Init(CMDID_CHALLENGE);
	c.PutU32(kCookie);
	c.PutU16(1);
	c.PutU8(0);
	return c;
}

// One stray datagram of a kind: junk, empty, ack-only, a command that is no
// challenge, a reliable block that is no challenge.
Bytes Stray(int kind, uint32_t n)
{
	switch (kind) {
	case 0: return Bytes{0x12, 0x34, static_cast<uint8_t>(n), 7, 7};
	case 1: return nettest::Datagram({});
	case 2: return nettest::Datagram(nettest::AckBlock(n, 0, {}));
	case 3: {
		CCommand c;
		c.Init(CMDID_SET_PROPERTY);
		c.PutU32(n);
		return nettest::Datagram(nettest::DataBlock(BLOCK_UNRELIABLE, n, Bytes(c.GetBuffer(), c.GetBuffer() + c.GetLength())));
	}
	default: return nettest::Datagram(nettest::DataBlock(BLOCK_RELIABLE, n % 7, Bytes(30, 1)));
	}
}

// A server whose game thread admits every host that sends a challenge and
// answers it, with clients beside it on a lossless line.
class CFloodedServer
{
public:
	CFloodedServer() : m_Relay(1, 0.0, 0.0)
	{
		g_Now = 1000;
		m_Relay.Attach(m_ServerEnd, m_Server, kServerAddress, kServerPort);
		EXPECT_TRUE(m_Server.StartDetached(true, kServerAddress, kServerPort, &m_ServerEnd));
	}
	~CFloodedServer()
	{
		for (SClient& c : m_Clients)
			c.transport->Cleanup();
		m_Server.Cleanup();
	}

	struct SClient
	{
		MTUDP* transport;
		CRelay::SEnd* end;
		uint32_t address;
		bool admitted = false;  // the challenge answer arrived
		int challenges = 0;
		uint32_t sent = 0;
		SStreams atServer;       // what the server took from this client
	};

	int AddClient(uint32_t address)
	{
		m_Transports.emplace_back(new MTUDP());
		m_Ends.emplace_back(new CRelay::SEnd());
		MTUDP* t = m_Transports.back().get();
		m_Relay.Attach(*m_Ends.back(), *t, address, kClientPort);
		EXPECT_TRUE(t->StartDetached(false, address, kClientPort, m_Ends.back().get()));
		EXPECT_EQ(t->HostCreate(kServerAddress, kServerPort), 1);
		m_Clients.push_back({t, m_Ends.back().get(), address, false, 0, 0, SStreams{}});
		return static_cast<int>(m_Clients.size()) - 1;
	}
	void SendChallenge(SClient& c)
	{
		const CCommand ch = Challenge();
		c.transport->UnreliableSendTo(ch.GetBuffer(), ch.GetLength(), 1);
		++c.challenges;
	}
	// Strays from distinct sources, spread over one millisecond.
	void Strays(int count)
	{
		for (int i = 0; i < count; ++i, ++m_uStray) {
			const Bytes d = Stray(static_cast<int>(m_uStray % kStrayKinds), m_uStray);
			m_Server.ProcessIncomingData(d.data(), static_cast<int>(d.size()), 0x0B000000u + m_uStray,
			                             static_cast<uint16_t>(1024 + m_uStray % 60000), g_Now);
		}
	}
	// One millisecond: the line, the admitted clients' reliable streams, and
	// every kFrameMs the frames of the server and the clients.
	void Step()
	{
		g_Now += 1;
		m_Relay.Deliver();
		for (SClient& c : m_Clients)
			if (c.admitted && c.transport->ReliableSendTo(Tagged('R', c.sent, 64).data(), 64, 1))
				++c.sent;
		if (g_Now % kFrameMs)
			return;
		m_Server.BeginFrame();
		uint8_t buffer[kDatagramBytes];
		int32_t host = -1;
		while (int n = m_Server.GetNextData(buffer, sizeof buffer, host)) {
			CCommand c;
			if (n >= 3 && buffer[0] == CMDID_CHALLENGE && c.InitFromBuffer(buffer, n, host) && c.GetU32() == kCookie) {
				m_Server.HostAdmit(host);
				CCommand ack;
				ack.Init(6);
				m_Server.UnreliableSendTo(ack.GetBuffer(), ack.GetLength(), host);
				continue;
			}
			for (SClient& cl : m_Clients)
				if (m_Server.GetHostAddress(host) == cl.address && !m_Server.IsHostProvisional(host))
					cl.atServer.Take(Bytes(buffer, buffer + n));
		}
		for (int32_t id = 1; id <= MTUDP::kMaxHosts; ++id)
			Resend(m_Server, id);
		for (SClient& c : m_Clients) {
			c.transport->BeginFrame();
			while (int n = c.transport->GetNextData(buffer, sizeof buffer, host))
				c.admitted = c.admitted || (n == 3 && buffer[0] == 6);
			Resend(*c.transport, 1);
		}
		const int inUse = g_pDataPacketPoll->GetUsedCount() + g_pDataPacketPoll->GetHeapCount();
		m_iPeakPackets = std::max(m_iPeakPackets, inUse);
		m_iPeakHosts = std::max(m_iPeakHosts, m_Server.GetHostCount());
	}
	// Provisional hosts of the server.
	int Strangers()
	{
		int n = 0;
		for (int32_t id = 1; id <= MTUDP::kMaxHosts; ++id)
			n += m_Server.IsHostProvisional(id);
		return n;
	}

	MTUDP m_Server;
	std::vector<SClient> m_Clients;
	int m_iPeakPackets = 0;
	int m_iPeakHosts = 0;

private:
	CRelay m_Relay;
	CRelay::SEnd m_ServerEnd;
	std::vector<std::unique_ptr<MTUDP>> m_Transports;
	std::vector<std::unique_ptr<CRelay::SEnd>> m_Ends;
	uint32_t m_uStray = 0;
};

// Frames until a client's challenge is answered; -1 when it is not within
// the given number of milliseconds.
int AdmitWithin(CFloodedServer& s, CFloodedServer::SClient& c, int ms, int straysPerMs)
{
	for (int t = 0; t < ms; ++t) {
		s.Strays(straysPerMs);
		s.Step();
		if (c.admitted)
			return t;
	}
	return -1;
}

}  // namespace

TEST(Flood, AThousandStraysASecondDoNotKeepAClientOut)
{
	CNetEnvironment env;
	CFloodedServer s;
	const int early = s.AddClient(kClientAddress);
	s.SendChallenge(s.m_Clients[early]);
	ASSERT_GE(AdmitWithin(s, s.m_Clients[early], 50, 0), 0);
	for (int t = 0; t < 500; ++t) {
		s.Strays(1);
		s.Step();
	}
	// A client in the middle of the flood gets in on its first challenge.
	const int late = s.AddClient(kClientAddress + 1);
	s.SendChallenge(s.m_Clients[late]);
	EXPECT_GE(AdmitWithin(s, s.m_Clients[late], 30, 1), 0);
	EXPECT_EQ(s.m_Clients[late].challenges, 1);
	for (int t = 0; t < 470; ++t) {
		s.Strays(1);
		s.Step();
	}
	EXPECT_LE(s.m_iPeakHosts, MTUDP::kMaxHosts);
	for (const auto& c : s.m_Clients) {
		EXPECT_EQ(c.atServer.faults, 0);
		EXPECT_GT(c.atServer.reliable, 0u);
	}
	// The strays are gone once they have been silent for 5 s.
	for (uint32_t t = 0; t <= MTUDP::kDeletedHostDelayMs + kFrameMs; ++t)
		s.Step();
	EXPECT_EQ(s.Strangers(), 0);
	EXPECT_EQ(s.m_Server.GetHostCount(), 2);
}

TEST(Flood, TwentyThousandStraysASecondLeaveAdmittedHostsUnharmed)
{
	CNetEnvironment env;
	CFloodedServer s;
	for (uint32_t i = 0; i < 3; ++i) {
		const int c = s.AddClient(kClientAddress + i);
		s.SendChallenge(s.m_Clients[c]);
		ASSERT_GE(AdmitWithin(s, s.m_Clients[c], 50, 0), 0);
	}
	const int late = s.AddClient(kClientAddress + 10);
	constexpr int kRetryMs = 500;
	for (int t = 0; t < 1000; ++t) {
		if (t % kRetryMs == 0 && !s.m_Clients[late].admitted)
			s.SendChallenge(s.m_Clients[late]);
		s.Strays(20);
		s.Step();
	}
	// Memory stays within the pool; the table within its size.
	EXPECT_LE(s.m_iPeakHosts, MTUDP::kMaxHosts);
	EXPECT_LE(s.m_iPeakPackets, cDataPacketPoll::kPackets);
	EXPECT_EQ(g_pDataPacketPoll->GetHeapCount(), 0);
	// The late client is in on its first retry after the flood.
	if (!s.m_Clients[late].admitted) {
		const int before = s.m_Clients[late].challenges;
		s.SendChallenge(s.m_Clients[late]);
		EXPECT_GE(AdmitWithin(s, s.m_Clients[late], 50, 0), 0);
		EXPECT_EQ(s.m_Clients[late].challenges, before + 1);
	}
	for (int t = 0; t < 200; ++t)
		s.Step();
	// The admitted clients' streams went on in order, nothing lost or twice.
	for (size_t i = 0; i < 3; ++i) {
		const auto& c = s.m_Clients[i];
		EXPECT_EQ(c.atServer.faults, 0) << i;
		EXPECT_GT(c.atServer.reliable, 1000u) << i;
		EXPECT_GE(c.atServer.reliable + kSendWindowPackets, c.sent) << i;
	}
	for (uint32_t t = 0; t <= MTUDP::kDeletedHostDelayMs + kFrameMs; ++t)
		s.Step();
	EXPECT_EQ(s.Strangers(), 0);
	EXPECT_EQ(s.m_Server.GetHostCount(), 4);
}
