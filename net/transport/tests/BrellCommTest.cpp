// The host layer over a detached transport: commands cut from payloads, the
// resend pace, LAN datagrams, the host queries; and its start on sockets.
#include "net/transport/tests/NetTestUtil.h"

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using nettest::Bytes;
using nettest::CLogWatch;
using nettest::CNetEnvironment;
using nettest::Concat;
using nettest::DataBlock;
using nettest::Datagram;
using nettest::g_Now;
using nettest::kClientAddress;
using nettest::kClientPort;
using nettest::kServerAddress;
using nettest::kServerPort;

namespace {

// The bytes of a command: id, big-endian total length, payload.
Bytes Cmd(uint8_t id, const Bytes& payload)
{
	// The length counts the three header bytes, so Cmd(5, {}) is {5, 0, 3} and Cmd(4, {1, 2, 3})
	// is {4, 0, 6, 1, 2, 3}.
	const int total = kCommandHeaderBytes + static_cast<int>(payload.size());
	Bytes b{id, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)};
	b.insert(b.end(), payload.begin(), payload.end());
	return b;
}

class HostLayer : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Every test starts from the same clock, and Feed passes g_Now as the time of receipt, so
		// tests move time only by changing g_Now.
		g_Now = 1000;
		// The transport is detached: it makes no socket, and what it sends lands in link.sent,
		// which the tests compare byte for byte.
		ASSERT_TRUE(comm.StartDetached(true, kServerAddress, kServerPort, &link));
	}
	void Feed(const Bytes& d, uint16_t port = kClientPort)
	{
		// The datagram goes straight into the parser as if it had come from kClientAddress at
		// port, so each distinct port is a distinct host.
		comm.GetTransport().ProcessIncomingData(d.data(), static_cast<int>(d.size()), kClientAddress, port, g_Now);
	}
	// A reliable payload from the client at port; ids count per port.
	void FeedReliable(const Bytes& payload, uint16_t port = kClientPort)
	{
		// The map gives a new port the id 0, so each host's reliable ids start at 0 and rise by
		// one per payload.
		Feed(Datagram(DataBlock(BLOCK_RELIABLE, m_NextId[port]++, payload)), port);
	}
	// (sender, id, bytes) of every command of the frame.
	struct SGot
	{
		int32_t sender;
		Bytes bytes;
		bool operator==(const SGot& o) const { return sender == o.sender && bytes == o.bytes; }
	};
	std::vector<SGot> Commands()
	{
		std::vector<SGot> got;
		// GetNextCommand returns nullptr once the frame holds no more commands; the caller owns
		// each command it returns, hence the delete.
		while (CCommand* c = comm.GetNextCommand()) {
			got.push_back({c->GetSender(), Bytes(c->GetBuffer(), c->GetBuffer() + c->GetLength())});
			delete c;
		}
		return got;
	}

	CNetEnvironment env;
	nettest::CRecordingLink link;
	BrellComm comm;
	CLogWatch log;
	std::map<uint16_t, uint32_t> m_NextId;
};

// Wire bytes: kA {4, 0, 6, 1, 2, 3}, kB {5, 0, 3}, kC {17, 0, 7, 0, 0, 0, 9}, kD {12, 0, 4, 7}.
const Bytes kA = Cmd(4, {1, 2, 3});
const Bytes kB = Cmd(5, {});
const Bytes kC = Cmd(17, {0, 0, 0, 9});
const Bytes kD = Cmd(12, {7});

}  // namespace

TEST_F(HostLayer, APayloadYieldsItsCommandsInOrderThenTheNextPayloads)
{
	// The first datagram from the client makes host 1, which is why every sender below is 1.
	FeedReliable(Concat({kA, kB, kC}));
	// The unreliable block carries id 0 in its own sequence; its command comes after all three
	// commands of the reliable payload received before it.
	Feed(Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kD)));
	comm.BeginFrame();
	EXPECT_EQ(Commands(), (std::vector<SGot>{{1, kA}, {1, kB}, {1, kC}, {1, kD}}));
	EXPECT_EQ(comm.GetNextCommand(), nullptr);
}

TEST_F(HostLayer, ABadCommandDropsOnlyTheRestOfItsPayload)
{
	struct SCase
	{
		const char* name;
		Bytes payload;
	};
	// The bad command has id 9 in every case: a length of 200 in a payload that holds far less, a
	// length of 0, a length of 2 that is shorter than the header, and a header of two bytes.
	const SCase cases[] = {
	    {"length beyond the payload", Concat({kA, {9, 0, 200, 1, 2}, kC})},
	    {"length 0, which would never move on", Concat({kA, {9, 0, 0}, kC})},
	    {"length 2", Concat({kA, {9, 0, 2, 4, 4, 4}, kC})},
	    {"a header cut short", Concat({kA, {9, 0}})},
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.name);
		// The rejection log is rate-limited, so it is reset for each case; otherwise the warning
		// of a later case might not be written.
		net::RejectLog().Reset();
		log.Reset();
		FeedReliable(c.payload);
		FeedReliable(kD);
		comm.BeginFrame();
		// kA, before the bad command, is kept; kC, after it, is lost with the rest of that
		// payload; the next payload, kD, still comes.
		EXPECT_EQ(Commands(), (std::vector<SGot>{{1, kA}, {1, kD}}));
		EXPECT_TRUE(log.SawWarning("GetNextCommand: host 1, malformed command"));
	}
}

TEST_F(HostLayer, AFrameEndsWithPayloadsItMayNotSee)
{
	// Payloads of a destroyed host are gone; the other host's come.
	FeedReliable(kA, 1);
	// Port 1 makes host 1 and port 2 makes host 2; kA and kC belong to host 1, and HostDestroy
	// drops both.
	FeedReliable(kB, 2);
	FeedReliable(kC, 1);
	comm.GetTransport().HostDestroy(1);
	comm.BeginFrame();
	EXPECT_EQ(Commands(), (std::vector<SGot>{{2, kB}}));

	// A payload newer than the frame ends its reading; the next frame has it.
	g_Now += 1;
	// Received one millisecond after the frame began, so the current frame does not return it.
	FeedReliable(kD, 2);
	EXPECT_EQ(comm.GetNextCommand(), nullptr);
	comm.BeginFrame();
	EXPECT_EQ(Commands(), (std::vector<SGot>{{2, kD}}));

	// A new frame drops what is left of the payload being split.
	FeedReliable(Concat({kA, kB}), 2);
	FeedReliable(kC, 2);
	comm.BeginFrame();
	// Only kA, with id 4, is taken; kB stays in the payload being split, which GetPendingInfo
	// reports.
	std::unique_ptr<CCommand> first(comm.GetNextCommand());
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->GetId(), 4);
	const std::string pending = comm.GetPendingInfo().c_str();
	EXPECT_NE(pending.find(" length 7 plist "), std::string::npos) << pending;
	// The new frame throws away kB; the next payload, kC, is read whole.
	comm.BeginFrame();
	EXPECT_EQ(Commands(), (std::vector<SGot>{{2, kC}}));
	EXPECT_TRUE(comm.GetPendingInfo().empty());
}

TEST_F(HostLayer, ResendDueResendsOnePayloadOfAHostPerCall)
{
	// Each payload is Cmd(4, 97 bytes), three header bytes plus 97, hence the length 100 passed to
	// SendReliable.
	const int32_t host = comm.GetTransport().HostCreate(kClientAddress, kClientPort);
	for (uint8_t i = 0; i < 3; ++i) {
		const Bytes payload = Cmd(4, Bytes(97, i));
		comm.SendReliable(payload.data(), 100, host);
	}
	ASSERT_EQ(link.sent.size(), 3u);
	int count = -1;
	// Right after sending, no payload is older than the resend threshold, so even a large budget
	// resends nothing.
	EXPECT_EQ(comm.ResendDue(host, 100000, count), 0);  // nothing due yet
	EXPECT_EQ(count, 0);
	// Before any round-trip sample the threshold is 1998 ms, so at 1999 ms all three payloads are
	// due.
	g_Now += 1999;
	EXPECT_EQ(comm.ResendDue(host, 0, count), 0);  // no budget
	EXPECT_EQ(link.sent.size(), 3u);
	// Each call resends one payload, the oldest first, whatever the budget.
	size_t original = 0;
	for (int budget : {100000, 1, 100000}) {
		const size_t before = link.sent.size();
		// The return value is the bytes spent, the payload plus kHeaderAllowance, and the call
		// resends one payload even when that is more than the budget of 1.
		EXPECT_EQ(comm.ResendDue(host, budget, count), 100 + kHeaderAllowance);
		EXPECT_EQ(count, 1);
		ASSERT_EQ(link.sent.size(), before + 1);
		// A resend is the same datagram, byte for byte, as the first transmission, oldest payload
		// first: ids 0, 1 and then 2.
		EXPECT_EQ(link.sent.back().data, link.sent[original++].data);
	}
	EXPECT_EQ(comm.ResendDue(host, 100000, count), 0);
	EXPECT_EQ(count, 0);
	// An unknown host id resends nothing and returns 0.
	EXPECT_EQ(comm.ResendDue(99, 100000, count), 0);
}

TEST_F(HostLayer, SendsCommandsByModeAndReportsAnUnknownOne)
{
	const int32_t host = comm.GetTransport().HostCreate(kClientAddress, kClientPort);
	CCommand command;
	ASSERT_TRUE(command.InitFromBuffer(kA.data(), static_cast<int>(kA.size())));
	EXPECT_GT(comm.SendCommand(&command, host, 'r'), 0);
	EXPECT_GT(comm.SendCommand(&command, host, 'u'), 0);
	// 'x' is 120, so the mode is logged as a number and nothing is sent.
	EXPECT_EQ(comm.SendCommand(&command, host, 'x'), 0);
	EXPECT_TRUE(log.SawWarning("SendCommand: Unknown networkmode 120"));
	// A null command and one never initialised (length 0) are both refused without sending.
	EXPECT_EQ(comm.SendCommand(nullptr, host, 'r'), 0);
	const CCommand empty;
	EXPECT_EQ(comm.SendCommand(&empty, host, 'r'), 0);
	ASSERT_EQ(link.sent.size(), 2u);
	// The reliable block and the unreliable block both carry id 0, because the two kinds count
	// their ids apart.
	EXPECT_EQ(link.sent[0].data, Datagram(DataBlock(BLOCK_RELIABLE, 0, kA)));
	EXPECT_EQ(link.sent[1].data, Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kA)));
}

TEST_F(HostLayer, HostQueriesForwardToTheTransport)
{
	MTUDP& t = comm.GetTransport();
	const int32_t host = t.HostCreate(kClientAddress, kClientPort);
	EXPECT_EQ(comm.GetHostAddress(host), kClientAddress);
	// Host id 0 stands for the local side here and gives the address the transport started on.
	EXPECT_EQ(comm.GetHostAddress(0), kServerAddress);
	EXPECT_EQ(comm.GetHostPort(host), kClientPort);

	// Pings 10, 10, 10, 10, 10, 10, 11: a mean of 10.14 is 10.
	for (uint32_t i = 0; i < 7; ++i) {
		comm.SendReliable(kA.data(), static_cast<int>(kA.size()), host);
		g_Now += i == 6 ? 11 : 10;
		// The acknowledgement covers every id below i + 1, so it frees payload i, and its round
		// trip becomes one ping sample.
		Feed(Datagram(nettest::AckBlock(i + 1, 0, {})));
	}
	EXPECT_EQ(comm.GetPing(host), 10);
	// An unknown host reports the ping ring's preset, 999.
	EXPECT_EQ(comm.GetPing(42), 999);

	// Two counter pairs over the same traffic, each reset by its reader;
	// every sent datagram counts 42 more.
	uint32_t received = 0, sent = 0;
	comm.GetReceiveStats(host, received, sent);
	// These first reads clear both pairs of what the ping exchange counted, so the checks below
	// see only the traffic that follows.
	comm.GetSendStats(host, received, sent);
	const Bytes in = Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kA));
	Feed(in);
	comm.SendUnreliable(kB.data(), 3, host);
	comm.SendUnreliable(kB.data(), 3, host);
	// out is the size of the second unreliable datagram sent, id 1, with kB as its block.
	const uint32_t out = static_cast<uint32_t>(Datagram(DataBlock(BLOCK_UNRELIABLE, 1, kB)).size());
	ASSERT_TRUE(comm.GetReceiveStats(host, received, sent));
	EXPECT_EQ(received, in.size());
	EXPECT_EQ(sent, 2 * (out + kHeaderAllowance));
	// GetReceiveStats reset pair A when it read it, so a second read gives zeros.
	ASSERT_TRUE(comm.GetReceiveStats(host, received, sent));
	EXPECT_EQ(received + sent, 0u);
	ASSERT_TRUE(comm.GetSendStats(host, received, sent));
	// Pair B was not touched by the reads of pair A and still holds the same counts.
	EXPECT_EQ(received, in.size());
	EXPECT_EQ(sent, 2 * (out + kHeaderAllowance));
	EXPECT_FALSE(comm.GetSendStats(42, received, sent));

	// The last datagram from this host came at the current g_Now, so after 0 ms it has not timed
	// out; after 101 ms it has passed the limit of 100.
	EXPECT_EQ(comm.HostCheckTimeout(host, 100), 0);
	g_Now += 101;
	EXPECT_EQ(comm.HostCheckTimeout(host, 100), 1);

	// A host made by an unknown sender waits for the service's admission.
	Feed(Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kA)), 7000);
	const int32_t stray = host + 1;
	EXPECT_TRUE(t.IsHostProvisional(stray));
	EXPECT_TRUE(comm.AdmitHost(stray));
	EXPECT_FALSE(t.IsHostProvisional(stray));
	EXPECT_FALSE(comm.AdmitHost(42));
	comm.MarkHostDeleted(stray);
	EXPECT_TRUE(log.Saw("mark host 2 as deleted"));
	// Once a host is marked deleted, its datagrams are dropped and logged rather than parsed into
	// its queues.
	Feed(Datagram(DataBlock(BLOCK_UNRELIABLE, 1, kA)), 7000);
	EXPECT_TRUE(log.Saw("host 2: dropping packet because host is marked as deleted"));
}

TEST_F(HostLayer, LanDatagramsComeAsCommandsCarryingTheirSender)
{
	// Each datagram starts with kUnconnectedMark; only the one from 5002 holds a command that
	// loads, so only it is returned, and none of the four makes a host.
	Feed(Datagram({kUnconnectedMark}), 5000);                      // empty
	Feed(Datagram(Concat({{kUnconnectedMark}, {1, 2}})), 5001);   // does not load
	Feed(Datagram(Concat({{kUnconnectedMark}, Cmd(16, {0})})), 5002);
	Feed(Datagram(Concat({{kUnconnectedMark}, {9, 0, 0}})), 5003);  // length 0
	std::unique_ptr<CCommand> request(comm.GetNextBroadcastCommand());
	ASSERT_NE(request, nullptr);
	EXPECT_EQ(request->GetId(), 16);
	EXPECT_EQ(request->GetU8(), 0);
	// The sender field of a LAN command holds the address and GetSenderPort holds the port,
	// because no host id exists for it.
	EXPECT_EQ(static_cast<uint32_t>(request->GetSender()), kClientAddress);
	EXPECT_EQ(request->GetSenderPort(), 5002);
	EXPECT_EQ(comm.GetNextBroadcastCommand(), nullptr);
	EXPECT_FALSE(comm.GetTransport().HasBroadcast());
	EXPECT_EQ(comm.GetTransport().GetHostCount(), 0);
	// An empty datagram last: taken, and none is left.
	Feed(Datagram({kUnconnectedMark}), 5004);
	// The empty datagram is queued and counts for HasBroadcast, but GetNextBroadcastCommand
	// discards it and returns nullptr.
	EXPECT_TRUE(comm.GetTransport().HasBroadcast());
	EXPECT_EQ(comm.GetNextBroadcastCommand(), nullptr);
	EXPECT_FALSE(comm.GetTransport().HasBroadcast());

	// The answer goes to the request's sender, from the game socket.
	CCommand reply;
	reply.Init(15);
	reply.PutString("name");
	reply.SetBroadcastSender(static_cast<uint32_t>(request->GetSender()), request->GetSenderPort());
	// The count returned is the command's length plus three bytes.
	EXPECT_EQ(comm.SendCommandTo(&reply), 2 + 1 + reply.GetLength());
	ASSERT_EQ(link.sent.size(), 1u);
	EXPECT_EQ(link.sent[0].address, kClientAddress);
	EXPECT_EQ(link.sent[0].port, 5002);
	EXPECT_EQ(link.sent[0].data,
	          Datagram(Concat({{kUnconnectedMark}, Bytes(reply.GetBuffer(), reply.GetBuffer() + reply.GetLength())})));
	const CCommand empty;
	EXPECT_EQ(comm.SendCommandTo(&empty), 0);

	// A request goes to the broadcast address at the configured game port;
	// a server process sends it from the transport it has.
	const bool wasServer = base::blGlobal.bIsServer;
	base::blGlobal.bIsServer = true;
	env.m_Config.port = 20123;
	// With no address set, the request goes to sock::kBroadcastAddress at the port from the
	// configuration.
	EXPECT_GT(comm.BroadcastCommand(request.get()), 0);
	EXPECT_EQ(link.sent.back().address, sock::kBroadcastAddress);
	EXPECT_EQ(link.sent.back().port, 20123);
	// SetBroadcastAddress replaces the broadcast target for later requests.
	comm.SetBroadcastAddress(sock::kLoopbackAddress);
	EXPECT_GT(comm.BroadcastCommand(request.get()), 0);
	EXPECT_EQ(link.sent.back().address, sock::kLoopbackAddress);
	base::blGlobal.bIsServer = wasServer;
}

// --- On sockets ---

TEST(HostLayerSockets, StartClientConnectsOrCleansUp)
{
	CNetEnvironment env(false);
	CLogWatch log;
	BrellComm server;
	// Port 0 lets the system choose a free port; GetListenPort reports the one the socket got.
	ASSERT_TRUE(server.StartServer(0));
	EXPECT_TRUE(server.IsActive());
	const uint16_t port = server.GetTransport().GetListenPort();

	BrellComm client;
	// A failed start must leave the network user count where it was, so no startup is left without
	// its cleanup.
	const int users = sock::NetworkUsers();
	SServerAddress bad{};
	const std::string name = std::string(70, 'a') + ".invalid";  // no such label: no query
	memcpy(bad.name, name.c_str(), name.size() + 1);
	bad.port = port;
	EXPECT_EQ(client.StartClient(bad), -1);
	EXPECT_TRUE(log.Saw("StartClient: Host creation failed."));
	EXPECT_FALSE(client.IsActive());
	EXPECT_FALSE(client.GetTransport().IsClientMode());
	EXPECT_EQ(sock::NetworkUsers(), users);
	// A name that fills the record without its NUL is cut at 99 characters.
	SServerAddress full{};
	const std::string longName = std::string(91, 'a') + ".invalid";
	memcpy(full.name, longName.c_str(), longName.size());
	// Setting the last character leaves the record with no NUL at all.
	full.name[kServerNameChars - 1] = 'x';
	full.port = port;
	EXPECT_EQ(client.StartClient(full), -1);
	EXPECT_FALSE(client.IsActive());

	SServerAddress good{};
	memcpy(good.name, "127.0.0.1", 10);
	good.port = port;
	// On success StartClient returns the host id of the server, 1.
	EXPECT_EQ(client.StartClient(good), 1);
	EXPECT_TRUE(log.Saw("serverID = 1"));
	EXPECT_TRUE(client.IsActive());
	EXPECT_EQ(client.GetHostAddress(1), sock::kLoopbackAddress);

	// A second server on the same port cannot start and is cleaned up.
	BrellComm second;
	// A failed server start can change blGlobal.quit, so it is saved and restored to keep later
	// tests running.
	const uint32_t quit = base::blGlobal.quit;
	EXPECT_FALSE(second.StartServer(port));
	base::blGlobal.quit = quit;
	EXPECT_FALSE(second.IsActive());
}

TEST(HostLayerSockets, ALanRequestStartsAClientTransport)
{
	CNetEnvironment env(false);
	const bool wasServer = base::blGlobal.bIsServer;
	// As a client process, BroadcastCommand must first start a transport of its own, which
	// IsClientMode then confirms.
	base::blGlobal.bIsServer = false;
	sock::CUdpSocket listener;
	ASSERT_EQ(listener.Create(), 0);
	ASSERT_EQ(listener.Bind(sock::kLoopbackAddress, 0), 0);
	uint32_t address = 0;
	// The configured game port becomes the listener's port, so the request is sent to the
	// listener.
	ASSERT_EQ(listener.GetLocalName(address, env.m_Config.port), 0);

	BrellComm comm;
	comm.SetBroadcastAddress(sock::kLoopbackAddress);
	const Bytes request = Cmd(16, {0});
	CCommand command;
	ASSERT_TRUE(command.InitFromBuffer(request.data(), static_cast<int>(request.size())));
	// The request is the 4-byte Cmd(16, {0}); the datagram that carries it is 7 bytes.
	EXPECT_EQ(comm.BroadcastCommand(&command), 7);
	EXPECT_TRUE(comm.GetTransport().IsClientMode());
	ASSERT_EQ(listener.WaitReadable(5000), 1);
	uint8_t buffer[16];
	uint16_t from = 0;
	ASSERT_EQ(listener.ReceiveFrom(buffer, sizeof buffer, address, from), 7);
	EXPECT_EQ(Bytes(buffer, buffer + 7), Datagram(Concat({{kUnconnectedMark}, request})));
	// The datagram came from the transport's own listening port, so the replies of a server reach
	// the client's socket.
	EXPECT_EQ(from, comm.GetTransport().GetListenPort());
	base::blGlobal.bIsServer = wasServer;
}

TEST(HostLayerSockets, AServerBoundToAnAddressTakesLanRequestsOnTheBroadcastAddress)
{
	CNetEnvironment env(false);
	CLogWatch log;
	env.m_Config.ip = sock::kLoopbackAddress;
	BrellComm server;
	ASSERT_TRUE(server.StartServer(0));
	const uint16_t port = server.GetTransport().GetListenPort();
	EXPECT_TRUE(log.Saw("MTUDP: LAN discovery on 255.255.255.255:" + std::to_string(port)));

	sock::CUdpSocket raw;
	ASSERT_EQ(raw.Create(), 0);
	ASSERT_EQ(raw.SetBroadcast(true), 0);
	// junk is a connected data datagram sent to the broadcast address; the discovery socket only
	// logs it and makes no host from it.
	const Bytes junk = Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kA));
	const Bytes request = Datagram(Concat({{kUnconnectedMark}, Cmd(16, {1})}));
	const int sent = raw.SendTo(junk.data(), static_cast<int>(junk.size()), sock::kBroadcastAddress, port);
	if (sent < 0)
		GTEST_SKIP() << "this machine has no route for the limited broadcast (error " << -sent << ")";
	ASSERT_EQ(raw.SendTo(request.data(), static_cast<int>(request.size()), sock::kBroadcastAddress, port),
	          static_cast<int>(request.size()));
	uint32_t address = 0;
	uint16_t rawPort = 0;
	ASSERT_EQ(raw.GetLocalName(address, rawPort), 0);
	std::unique_ptr<CCommand> got;
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	// The listening thread receives on its own, so the test polls, one frame every 2 ms for up to
	// 5 s, until the request shows up.
	while (!got && std::chrono::steady_clock::now() < end) {
		server.BeginFrame();
		got.reset(server.GetNextBroadcastCommand());
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	ASSERT_NE(got, nullptr);
	EXPECT_EQ(got->GetId(), 16);
	EXPECT_EQ(got->GetSenderPort(), rawPort);
	EXPECT_TRUE(log.SawWarning("LAN discovery: connected datagram from"));
	// The connected datagram received on the discovery socket made no host.
	EXPECT_EQ(server.GetTransport().GetHostCount(), 0);
	server.Cleanup();
}
