// Two processes on loopback: this test is the client, the peer program beside
// it the server (tests/peer/NetPeer.h). LAN discovery first, then a
// connection that carries commands reliably and unreliably.
#include "net/transport/tests/NetTestUtil.h"
#include "net/transport/tests/peer/NetPeer.h"

#include "platform/os/testing/PipedChild.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using nettest::CNetEnvironment;
using namespace netpeer;

namespace {

// Long enough for two loaded cores; the test ends far earlier when all goes.
constexpr auto kChildPatience = std::chrono::seconds(20);

template <typename F> bool Until(F&& step)
{
	const auto end = std::chrono::steady_clock::now() + kChildPatience;
	while (!step()) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
	}
	return true;
}

CCommand Echo(uint8_t id, uint32_t seq, int length)
{
	CCommand c;
	c.Init(id);
	c.PutU32(seq);
	while (c.GetLength() < length)
		c.PutU8(static_cast<uint8_t>(seq));
	return c;
}

}  // namespace

TEST(TwoProcesses, LanDiscoveryThenReliableAndUnreliableCommands)
{
	CNetEnvironment env(false);
	os::testing::CPipedChild peer;
	ASSERT_TRUE(peer.Start(os::testing::SiblingProgram("net_transport_peer"), {}, false));
	const uint16_t port = peer.ReadPort(kChildPatience);
	ASSERT_NE(port, 0);
	env.m_Config.port = port;

	// LAN discovery: the request is repeated until the answer comes.
	BrellComm client;
	client.SetBroadcastAddress(sock::kLoopbackAddress);
	CCommand request;
	request.Init(kLanRequest);
	request.PutU8(0);
	std::unique_ptr<CCommand> reply;
	int requests = 0;
	ASSERT_TRUE(Until([&] {
		if (requests++ % 40 == 0) {
			EXPECT_GT(client.BroadcastCommand(&request), 0);
		}
		client.BeginFrame();
		reply.reset(client.GetNextBroadcastCommand());
		return reply != nullptr;
	}));
	EXPECT_EQ(reply->GetId(), kLanReply);
	EXPECT_EQ(static_cast<uint32_t>(reply->GetSender()), sock::kLoopbackAddress);
	EXPECT_EQ(reply->GetSenderPort(), port);
	// The server saw the request come from this client's address and port.
	EXPECT_EQ(reply->GetU32(), sock::kLoopbackAddress);
	EXPECT_EQ(reply->GetU16(), client.GetTransport().GetListenPort());
	EXPECT_EQ(std::string(reply->GetString().c_str()), "net peer");
	EXPECT_FALSE(reply->IsMalformed());

	// The connection: 300 reliable commands of 100 bytes packed by a queue,
	// unreliable ones each frame; the peer sends each back as it came.
	SServerAddress server{"127.0.0.1", port};
	const int32_t host = client.StartClient(server);
	ASSERT_EQ(host, 1);
	CommandQueue queue('r', host, &client);
	constexpr uint32_t kReliable = 300;
	uint32_t sent = 0, echoed = 0, unreliableSent = 0, unreliableEchoed = 0;
	int64_t newestUnreliable = -1;
	bool inOrder = true, ordered = true;
	ASSERT_TRUE(Until([&] {
		for (int i = 0; i < 20 && sent < kReliable; ++i) {
			const CCommand c = Echo(kEchoReliable, sent++, 100);
			queue.AddCommand(&c, true);
		}
		queue.Send();
		const CCommand u = Echo(kEchoUnreliable, unreliableSent++, 30);
		client.SendCommand(&u, host, 'u');
		client.BeginFrame();
		while (CCommand* c = client.GetNextCommand()) {
			const uint32_t seq = c->GetU32();
			if (c->GetId() == kEchoReliable) {
				inOrder = inOrder && seq == echoed && c->GetLength() == 100;
				++echoed;
			} else if (c->GetId() == kEchoUnreliable) {
				ordered = ordered && static_cast<int64_t>(seq) > newestUnreliable;
				newestUnreliable = seq;
				++unreliableEchoed;
			}
			delete c;
		}
		int count = 0;
		client.ResendDue(host, 8000, count);
		return echoed >= kReliable && unreliableEchoed > 0;
	})) << "reliable " << echoed << " of " << kReliable << ", unreliable " << unreliableEchoed;
	EXPECT_EQ(echoed, kReliable);
	EXPECT_TRUE(inOrder);
	EXPECT_TRUE(ordered);

	// The quit command, resent until it gets there; the peer then ends.
	CCommand quit;
	quit.Init(kQuit);
	client.SendCommand(&quit, host, 'r');
	int status = -1;
	ASSERT_TRUE(Until([&] {
		int count = 0;
		client.ResendDue(host, 8000, count);
		status = peer.Poll();
		return status != -1;
	}));
	EXPECT_EQ(status, 0);
	client.Cleanup();
}
