// Two processes on loopback: this test is the client, the peer program beside
// it the server (tests/peer/NetPeer.h). LAN discovery first, then a
// connection that carries commands reliably and unreliably.
#include "net/transport/tests/NetTestUtil.h"
#include "net/transport/tests/peer/NetPeer.h"

#include "platform/os/Os.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using nettest::CNetEnvironment;
using namespace netpeer;

namespace {

// Long enough for two loaded cores; the test ends far earlier when all goes.
constexpr auto kPatience = std::chrono::seconds(20);

// The peer program as a child process with its standard output on a pipe;
// killed and reaped when the test leaves early.
class CPeerProcess
{
public:
	bool Start()
	{
		const std::string program =
		    (std::filesystem::path(os::ExecutablePath()).parent_path() / "net_transport_peer").string();
		int fds[2];
		if (pipe(fds) != 0)
			return false;
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
		posix_spawn_file_actions_addclose(&actions, fds[0]);
		char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
		const int error = posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv, environ);
		posix_spawn_file_actions_destroy(&actions);
		close(fds[1]);
		m_Out = fds[0];
		if (error != 0)
			m_Pid = -1;
		return error == 0;
	}
	~CPeerProcess()
	{
		if (m_Pid > 0) {
			kill(m_Pid, SIGKILL);
			waitpid(m_Pid, nullptr, 0);
		}
		if (m_Out >= 0)
			close(m_Out);
	}
	// The port line, or 0 when none comes in time.
	uint16_t ReadPort()
	{
		std::string text;
		const auto end = std::chrono::steady_clock::now() + kPatience;
		while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
			pollfd p{m_Out, POLLIN, 0};
			if (poll(&p, 1, 100) <= 0)
				continue;
			char buffer[64];
			const ssize_t n = read(m_Out, buffer, sizeof buffer);
			if (n <= 0)
				break;
			text.append(buffer, static_cast<size_t>(n));
		}
		unsigned port = 0;
		return sscanf(text.c_str(), "port %u", &port) == 1 ? static_cast<uint16_t>(port) : 0;
	}
	// The exit status once the process has ended, -1 while it runs.
	int Poll()
	{
		int status = 0;
		if (m_Pid <= 0 || waitpid(m_Pid, &status, WNOHANG) != m_Pid)
			return -1;
		m_Pid = -1;
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
	}

private:
	pid_t m_Pid = -1;
	int m_Out = -1;
};

template <typename F> bool Until(F&& step)
{
	const auto end = std::chrono::steady_clock::now() + kPatience;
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
	CPeerProcess peer;
	ASSERT_TRUE(peer.Start());
	const uint16_t port = peer.ReadPort();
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
