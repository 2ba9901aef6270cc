// The transport on real loopback sockets with its listening thread.
#include "net/transport/tests/NetTestUtil.h"

#include "platform/os/Os.h"

#include <cerrno>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

using nettest::Bytes;
using nettest::CLogWatch;
using nettest::CNetEnvironment;
using nettest::Frame;

namespace {

// Bounds every WaitFor, so a condition that never holds fails its assertion instead of hanging the
// test.
constexpr auto kPatience = std::chrono::seconds(5);

// Polls cond on the game thread (this one) until it holds or time runs out.
template <typename F> bool WaitFor(F&& cond)
{
	// Checks cond first, so one already true costs no sleep; the 2 ms sleeps let the listening
	// threads run between polls.
	const auto end = std::chrono::steady_clock::now() + kPatience;
	while (!cond()) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return true;
}

// Resends while GetResendSize reports a payload due; each report marks that payload just sent, so
// the loop ends once none is left due.
void ResendDue(MTUDP& t, int32_t host)
{
	while (t.GetResendSize(host))
		t.ResendOldest(host);
}

}  // namespace

TEST(TransportSockets, ServerAndClientTalkThroughTheirListeningThreads)
{
	// false leaves the real clock in place, since these transports run on real sockets and
	// threads.
	CNetEnvironment env(false);
	MTUDP server, client;
	ASSERT_TRUE(server.Startup(true, 0));
	const uint16_t port = server.GetListenPort();
	ASSERT_NE(port, 0);
	ASSERT_TRUE(client.Startup(false, 0));
	EXPECT_TRUE(server.IsActive());
	EXPECT_TRUE(client.IsActive());
	const int32_t toServer = client.HostCreateByName("127.0.0.1", port);
	ASSERT_EQ(toServer, 1);

	const Bytes hello{'h', 'e', 'l', 'l', 'o'};
	// The server knows no host yet: the client's first data makes one, and Frame reports its id
	// with the payload.
	client.UnreliableSendTo(hello.data(), 5, toServer);
	int32_t toClient = -1;
	ASSERT_TRUE(WaitFor([&] {
		for (const auto& got : Frame(server))
			if (got.second == hello)
				toClient = got.first;
		return toClient != -1;
	}));
	// A host made by incoming data starts provisional until the game admits it.
	EXPECT_TRUE(server.IsHostProvisional(toClient));
	ASSERT_TRUE(server.HostAdmit(toClient));
	EXPECT_EQ(server.GetHostAddress(toClient), sock::kLoopbackAddress);
	EXPECT_EQ(server.GetHostPort(toClient), client.GetListenPort());

	// Reliable payloads both ways while the listening threads acknowledge.
	constexpr uint32_t kCount = 400;
	// Each poll sends up to 20 payloads each way, carrying a running number in bytes 1..4; a send
	// that returns 0 is tried again next poll, and each delivered number must equal the count
	// received so far.
	uint32_t sentUp = 0, sentDown = 0, gotUp = 0, gotDown = 0;
	bool inOrder = true;
	ASSERT_TRUE(WaitFor([&] {
		for (int i = 0; i < 20 && sentUp < kCount; ++i) {
			uint8_t p[8] = {'R'};
			PutBigEndian32(sentUp, p + 1);
			if (client.ReliableSendTo(p, sizeof p, toServer))
				++sentUp;
		}
		for (int i = 0; i < 20 && sentDown < kCount; ++i) {
			uint8_t p[300] = {'D'};
			PutBigEndian32(sentDown, p + 1);
			if (server.ReliableSendTo(p, sizeof p, toClient))
				++sentDown;
		}
		for (const auto& got : Frame(server))
			inOrder = inOrder && GetBigEndian32(got.second.data() + 1) == gotUp++;
		for (const auto& got : Frame(client))
			inOrder = inOrder && GetBigEndian32(got.second.data() + 1) == gotDown++;
		// Without these, a payload whose datagram or acknowledgement is lost would never arrive
		// and the wait would time out.
		ResendDue(server, toClient);
		ResendDue(client, toServer);
		return gotUp == kCount && gotDown == kCount;
	}));
	EXPECT_TRUE(inOrder);
	uint32_t received = 0, sent = 0;
	ASSERT_TRUE(server.GetReceiveStats(toClient, received, sent));
	// The byte counters include headers and checksums, so they exceed the payload totals of 400 ×
	// 8 and 400 × 300.
	EXPECT_GT(received, kCount * 8);
	EXPECT_GT(sent, kCount * 300);

	// A LAN request and its answer need no host.
	const uint8_t request[3] = {16, 0, 3};
	// Six bytes go out: the three of the request plus the mark and the two-byte checksum.
	EXPECT_EQ(client.SendBroadcast(request, 3, sock::kLoopbackAddress, port), 6);
	uint8_t buffer[16];
	uint32_t from = 0;
	uint16_t fromPort = 0;
	ASSERT_TRUE(WaitFor([&] { return server.GetNextBroadcast(buffer, sizeof buffer, from, fromPort) == 3; }));
	EXPECT_EQ(fromPort, client.GetListenPort());

	const auto start = std::chrono::steady_clock::now();
	client.Cleanup();
	server.Cleanup();
	// Cleanup must stop the listening threads within a second.
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
	EXPECT_FALSE(server.IsActive());
	EXPECT_EQ(g_pDataPacketPoll->GetUsedCount(), 0);
}

TEST(TransportSockets, OddDatagramsAreDroppedAndTheThreadGoesOn)
{
	CNetEnvironment env(false);
	CLogWatch log;
	MTUDP server;
	ASSERT_TRUE(server.Startup(true, 0));
	const uint16_t port = server.GetListenPort();
	// From sources of their own: each source logs once in 10 s.
	sock::CUdpSocket raw, other;
	// Two sockets, so that the junk from other is not kept out of the log by raw's earlier
	// rejections.
	ASSERT_EQ(raw.Create(), 0);
	ASSERT_EQ(other.Create(), 0);
	const Bytes big(kDatagramBytes + 100, 0);
	EXPECT_EQ(raw.SendTo(big.data(), static_cast<int>(big.size()), sock::kLoopbackAddress, port),
	          static_cast<int>(big.size()));
	EXPECT_EQ(raw.SendTo("x", 1, sock::kLoopbackAddress, port), 1);
	// These odd sizes must not stop the listening thread.
	EXPECT_EQ(raw.SendTo(big.data(), 0, sock::kLoopbackAddress, port), 0);
	// Three bytes: the checksum and a single block of type 127, which the parser does not
	// recognize.
	const Bytes junk = nettest::Datagram({0x7F});
	EXPECT_EQ(other.SendTo(junk.data(), 3, sock::kLoopbackAddress, port), 3);
	ASSERT_TRUE(WaitFor([&] { return log.Saw("unrecognized block type 127"); }));
	EXPECT_TRUE(log.SawWarning("UDP Packet buffer size exceeded - just dropping it"));
	const Bytes good = nettest::Datagram(nettest::DataBlock(BLOCK_UNRELIABLE, 0, {1, 2}));
	// A good datagram from raw afterwards shows the thread still reads: it makes a stray host
	// whose payload Frame returns.
	raw.SendTo(good.data(), static_cast<int>(good.size()), sock::kLoopbackAddress, port);
	ASSERT_TRUE(WaitFor([&] { return !Frame(server).empty(); }));
	EXPECT_TRUE(server.IsActive());
	server.Cleanup();
}

TEST(TransportSockets, StartupFailuresAreReported)
{
	CNetEnvironment env(false);
	CLogWatch log;
	MTUDP first, second;
	ASSERT_TRUE(first.Startup(true, 0));
	EXPECT_FALSE(first.Startup(true, 0));
	EXPECT_TRUE(log.Saw("MTUDP::Startup() - already started"));
	// The port is taken: the application is asked to quit.
	const uint32_t quit = base::blGlobal.quit;
	// The failed call and its errno are kept for the caller; quit is restored afterwards so that
	// later tests run.
	EXPECT_FALSE(second.Startup(true, first.GetListenPort()));
	EXPECT_TRUE(log.Saw("MTUDP::StartListening() - bind() error"));
	EXPECT_STREQ(second.GetStartFailedCall(), "bind");
	EXPECT_EQ(second.GetStartError(), EADDRINUSE);
	EXPECT_EQ(base::blGlobal.quit, 1u);
	base::blGlobal.quit = quit;
	EXPECT_FALSE(second.IsActive());
	second.Cleanup();
	// first's Cleanup lowers the network user count by one.
	const int users = sock::NetworkUsers();
	first.Cleanup();
	EXPECT_EQ(sock::NetworkUsers(), users - 1);

	MTUDP client;
	ASSERT_TRUE(client.Startup(false, 0));
	// A 70-character name under .invalid cannot resolve, so no host is made; localhost resolves
	// and gets id 1.
	EXPECT_EQ(client.HostCreateByName((std::string(70, 'a') + ".invalid").c_str(), 20000), -1);
	EXPECT_EQ(client.HostCreateByName("localhost", 20000), 1);
	client.Cleanup();
}

TEST(TransportSockets, WhatOneWakeFindsIsAcknowledgedOncePerHost)
{
	CNetEnvironment env(false);
	MTUDP server;
	ASSERT_TRUE(server.Startup(true, 0));
	const uint16_t port = server.GetListenPort();
	sock::CUdpSocket raw;
	ASSERT_EQ(raw.Create(), 0);
	auto send = [&](const Bytes& d) {
		return raw.SendTo(d.data(), static_cast<int>(d.size()), sock::kLoopbackAddress, port) ==
		       static_cast<int>(d.size());
	};
	// A host of the game first, so that it may hold every payload.
	ASSERT_TRUE(send(nettest::Datagram(nettest::DataBlock(BLOCK_UNRELIABLE, 0, {'h'}))));
	// The stray made by this datagram becomes host 1 once admitted, and admitted hosts may hold
	// more pending payloads than strays.
	ASSERT_TRUE(WaitFor([&] { return !Frame(server).empty(); }));
	ASSERT_TRUE(server.HostAdmit(1));
	constexpr uint32_t kCount = 20;
	for (uint32_t i = 0; i < kCount; ++i)
		ASSERT_TRUE(send(nettest::Datagram(nettest::DataBlock(BLOCK_RELIABLE, i, {'p', static_cast<uint8_t>(i)}))));
	// Acknowledgements come until one covers every id; a burst's one is sent
	// after its payloads went to the received list.
	uint32_t acks = 0, base = 0;
	// Reads every datagram waiting on raw each poll, keeping the base of the latest
	// acknowledgement; base 20 means ids 0..19 were all received.
	ASSERT_TRUE(WaitFor([&] {
		uint8_t buffer[kDatagramBytes];
		uint32_t from = 0;
		uint16_t fromPort = 0;
		int n = 0;
		while ((n = raw.ReceiveFrom(buffer, sizeof buffer, from, fromPort)) > 0) {
			CDatagramReader reader(buffer, n);
			SDatagramBlock block{};
			if (reader.Next(block) && block.type == BLOCK_ACK) {
				++acks;
				base = block.base;
			}
		}
		return base == kCount;
	}));
	// Twenty datagrams may draw no more than twenty acknowledgements; a wake that finds several
	// sends one for them all.
	EXPECT_LE(acks, kCount);
	EXPECT_EQ(Frame(server).size(), kCount);
	server.Cleanup();
}

// A server of many hosts rests briefly after a wake so that their datagrams
// gather: nothing is lost or held back by it, every host's payloads arrive in
// order and are acknowledged, and the transport still stops at once.
TEST(TransportSockets, AServerOfManyHostsLosesNothingToItsRests)
{
	CNetEnvironment env(false);
	MTUDP server;
	ASSERT_TRUE(server.Startup(true, 0));
	const uint16_t port = server.GetListenPort();
	constexpr int kHosts = 10;
	constexpr uint32_t kCount = 10;
	std::vector<sock::CUdpSocket> peers(kHosts);
	for (sock::CUdpSocket& peer : peers) {
		ASSERT_EQ(peer.Create(), 0);
		const Bytes hello = nettest::Datagram(nettest::DataBlock(BLOCK_UNRELIABLE, 0, {'h'}));
		ASSERT_EQ(peer.SendTo(hello.data(), static_cast<int>(hello.size()), sock::kLoopbackAddress, port),
		          static_cast<int>(hello.size()));
	}
	// Polls until each of the ten peers has a host; every host reported is admitted.
	ASSERT_TRUE(WaitFor([&] {
		for (const auto& got : Frame(server))
			server.HostAdmit(got.first);
		return server.GetHostCount() == kHosts;
	}));
	for (uint32_t i = 0; i < kCount; ++i) {
		for (sock::CUdpSocket& peer : peers) {
			// Id i goes from every peer in round i, with i as the last payload byte so delivery
			// order can be read back.
			const Bytes d = nettest::Datagram(nettest::DataBlock(BLOCK_RELIABLE, i, {'p', static_cast<uint8_t>(i)}));
			ASSERT_EQ(peer.SendTo(d.data(), static_cast<int>(d.size()), sock::kLoopbackAddress, port),
			          static_cast<int>(d.size()));
		}
		// The pause makes the rounds arrive apart rather than as one burst.
		std::this_thread::sleep_for(std::chrono::microseconds(300));
	}
	std::vector<uint32_t> base(kHosts, 0);
	std::map<int32_t, std::vector<uint8_t>> delivered;
	// First every peer must see an acknowledgement with base 10, covering ids 0..9; payloads
	// delivered meanwhile are kept.
	ASSERT_TRUE(WaitFor([&] {
		for (const auto& got : Frame(server))
			delivered[got.first].push_back(got.second.back());
		bool all = true;
		for (int h = 0; h < kHosts; ++h) {
			uint8_t buffer[kDatagramBytes];
			uint32_t from = 0;
			uint16_t fromPort = 0;
			int n = 0;
			while ((n = peers[static_cast<size_t>(h)].ReceiveFrom(buffer, sizeof buffer, from, fromPort)) > 0) {
				CDatagramReader reader(buffer, n);
				SDatagramBlock block{};
				if (reader.Next(block) && block.type == BLOCK_ACK)
					base[static_cast<size_t>(h)] = block.base;
			}
			all = all && base[static_cast<size_t>(h)] == kCount;
		}
		return all;
	}));
	ASSERT_TRUE(WaitFor([&] {
		for (const auto& got : Frame(server))
			delivered[got.first].push_back(got.second.back());
		size_t total = 0;
		for (const auto& [host, ids] : delivered)
			total += ids.size();
		return total == kHosts * kCount;
	}));
	const std::vector<uint8_t> inOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
	for (const auto& [host, ids] : delivered)
		EXPECT_EQ(ids, inOrder) << "host " << host;
	const auto start = std::chrono::steady_clock::now();
	server.Cleanup();
	// The rests must not delay stopping: Cleanup returns within a second.
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}
