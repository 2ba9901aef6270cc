// The transport on loopback, beside ENet on the same payloads (its reliable
// packets and its service loop), when ENet is built in:
//   Throughput/*/Payloads1000  reliable payloads of 1,000 bytes, one thread
//                              sending, one draining the other end
//   Throughput/*/Commands100   100-byte commands: ours packed by a command
//                              queue, ENet's packets aggregated by ENet
//   .../Wait, .../Spin         idle loops wait (a game's frames, ENet's
//                              service timeout) or only yield
//   Server64/*                 a server with 64 clients in a second process
//                              (this program started again with --clients), at
//                              30 Hz, per client and tick 800 bytes reliable
//                              and 200 unreliable down, 100 unreliable up; the
//                              server's CPU over 20 s, in % of one core
//   Server64/ENet/ClientThreads the same with each ENet client waiting on its
//                              socket in a thread of its own, as each of our
//                              clients' listening threads does: on loopback a
//                              datagram that wakes its receiver costs the
//                              sender that wake-up, so this row compares the
//                              two servers like with like (the plain ENet row's
//                              clients poll once a tick and wake on nothing)
// After the table it prints each row of ours against ENet's: throughput
// (bytes a second, aim at least ENet's) and the server's CPU (aim at most
// 1.5 x ENet's).
// Run it pinned and on a quiet machine, e.g. taskset -c 2,3 build-release/bin/net_bench.
#include "base/FrameworkConfig.h"
#include "bench/BenchRatios.h"
#include "bench/net/ClientProcess.h"
#include "net/transport/Transport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef KQ_HAVE_ENET
#include <enet/enet.h>
#endif

namespace {

using benchnet::CClientProcess;
using benchnet::CpuSeconds;
using Clock = std::chrono::steady_clock;

constexpr int kThroughputBytes = 20 * 1000 * 1000;  // per iteration
constexpr int64_t kAheadBytes = 1024 * 1024;        // sent and not yet received, at most
constexpr int kPayloadBytes = 1000;
constexpr int kCommandBytes = 100;
constexpr int kCommandsPerSend = kQueueBufferBytes / kCommandBytes;

constexpr int kClients = 64;
constexpr int kTickHz = 30;
constexpr int kDownReliableCommands = 8;    // 800 bytes
constexpr int kDownUnreliableCommands = 2;  // 200 bytes
constexpr int kUpBytes = 100;
constexpr int kMeasureSeconds = 20;
constexpr int kConnectSeconds = 30;
constexpr int kResendBudget = 8000;

// Two ways of running the loops of the throughput runs. Wait: as a game
// runs them, an idle game thread of ours sleeps a short frame, and ENet's
// service loop waits on its socket for at most kServiceWaitMs, going on as
// soon as data comes. Spin: neither ever waits, each yields when idle.
constexpr auto kIdleFrame = std::chrono::microseconds(200);
constexpr uint32_t kServiceWaitMs = 1;

void Idle(bool spin)
{
	if (spin)
		std::this_thread::yield();
	else
		std::this_thread::sleep_for(kIdleFrame);
}

constexpr uint8_t kReliableId = 40;
constexpr uint8_t kUnreliableId = 41;

std::string g_Self;  // this program, for the clients' process
std::atomic<bool> g_Stop{false};

CCommand MakeCommand(uint8_t id, int length)
{
	CCommand c;
	c.Init(id);
	while (c.GetLength() < length)
		c.PutU8(static_cast<uint8_t>(c.GetLength()));
	return c;
}

// The CPU of the whole process (every thread) since cpu and start, in % of
// one core.
void ReportProcessCpu(benchmark::State& state, double cpu, Clock::time_point start)
{
	const double wall = std::chrono::duration<double>(Clock::now() - start).count();
	state.counters["process_cpu_pct"] = (CpuSeconds() - cpu) / wall * 100.0;
}

// Runs tick at kTickHz until seconds have passed or done says so.
template <typename Tick, typename Done> void RunTicks(double seconds, Tick&& tick, Done&& done)
{
	const auto period = std::chrono::microseconds(1000000 / kTickHz);
	const auto start = Clock::now();
	auto next = start;
	while (!done() && Clock::now() - start < std::chrono::duration<double>(seconds)) {
		tick();
		next += period;
		std::this_thread::sleep_until(next);
	}
}

void ReportClients(benchmark::State& state, const std::string& summary)
{
	unsigned long long reliable = 0, unreliable = 0;
	if (sscanf(summary.c_str(), "received %llu reliable %llu unreliable", &reliable, &unreliable) == 2) {
		state.counters["clients_reliable_bytes"] = static_cast<double>(reliable);
		state.counters["clients_unreliable_bytes"] = static_cast<double>(unreliable);
	} else {
		state.SkipWithError("the clients' process gave no summary");
	}
}

// Ticks until every client is connected, then measures the server's CPU
// over kMeasureSeconds of ticks; up counts the clients' commands.
template <typename Tick, typename Count>
void MeasureServer(benchmark::State& state, CClientProcess& children, Tick&& tick, Count&& connected, uint64_t& up)
{
	RunTicks(kConnectSeconds, tick, [&] { return connected() >= kClients; });
	if (connected() < kClients) {
		state.SkipWithError("not every client connected");
		return;
	}
	for (auto _ : state) {
		up = 0;
		const double cpu = CpuSeconds();
		const auto start = Clock::now();
		RunTicks(kMeasureSeconds, tick, [] { return false; });
		const double wall = std::chrono::duration<double>(Clock::now() - start).count();
		state.counters["server_cpu_pct"] = (CpuSeconds() - cpu) / wall * 100.0;
		state.counters["up_commands"] = static_cast<double>(up);
	}
	ReportClients(state, children.Stop());
}

// --- Ours ---

// The due payloads of a host, one a call, until kResendBudget bytes went in
// this frame; the payloads resent.
int ResendUpTo(BrellComm& comm, int32_t host)
{
	int total = 0, payloads = 0, count = 0;
	while (total < kResendBudget) {
		const int bytes = comm.ResendDue(host, kResendBudget - total, count);
		if (bytes == 0)
			break;
		total += bytes;
		payloads += count;
	}
	return payloads;
}

// A server and a client on loopback; the server's game thread is a thread of
// its own that drains every command and admits the client on its first.
class COurPair
{
public:
	explicit COurPair(bool spin) : m_bSpin(spin) {}
	bool Open()
	{
		if (!m_Server.StartServer(0))
			return false;
		const SServerAddress address{"127.0.0.1", m_Server.GetTransport().GetListenPort()};
		if (m_Client.StartClient(address) != 1)
			return false;
		m_Drain = std::thread([this] { Drain(); });
		// The first payload admits the client before anything is timed.
		const CCommand hello = MakeCommand(kReliableId, kCommandBytes);
		m_Client.SendCommand(&hello, 1, 'r');
		const auto end = Clock::now() + std::chrono::seconds(5);
		while (m_iReceived.load() == 0 && Clock::now() < end)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		return m_iReceived.load() > 0;
	}
	~COurPair()
	{
		m_bStop = true;
		if (m_Drain.joinable())
			m_Drain.join();
	}
	BrellComm& Client() { return m_Client; }
	int64_t Received() const { return m_iReceived.load(); }

private:
	void Drain()
	{
		bool admitted = false;
		while (!m_bStop) {
			m_Server.BeginFrame();
			int64_t got = 0;
			while (CCommand* c = m_Server.GetNextCommand()) {
				if (!admitted)
					admitted = m_Server.AdmitHost(c->GetSender());
				got += c->GetLength();
				delete c;
			}
			if (got)
				m_iReceived += got;
			else
				Idle(m_bSpin);
		}
	}

	bool m_bSpin;
	BrellComm m_Server, m_Client;
	std::thread m_Drain;
	std::atomic<bool> m_bStop{false};
	std::atomic<int64_t> m_iReceived{0};
};

void BM_Throughput_Ours(benchmark::State& state)
{
	const bool packed = state.range(0) != 0;
	const bool spin = state.range(1) != 0;
	COurPair pair(spin);
	if (!pair.Open()) {
		state.SkipWithError("no loopback connection");
		return;
	}
	BrellComm& client = pair.Client();
	CommandQueue queue('r', 1, &client);
	const CCommand payload = MakeCommand(kReliableId, kPayloadBytes);
	const CCommand command = MakeCommand(kReliableId, kCommandBytes);
	int64_t sent = pair.Received();
	int resent = 0;
	const double cpu = CpuSeconds();
	const auto start = Clock::now();
	for (auto _ : state) {
		const int64_t goal = sent + kThroughputBytes;
		while (pair.Received() < goal) {
			while (sent < goal && sent - pair.Received() < kAheadBytes) {
				if (packed) {
					for (int i = 0; i < kCommandsPerSend; ++i)
						queue.AddCommand(&command, true);
					sent += kCommandsPerSend * kCommandBytes;
					if (!queue.Send())
						break;
				} else {
					if (client.SendCommand(&payload, 1, 'r') == 0)
						break;
					sent += kPayloadBytes;
				}
			}
			resent += ResendUpTo(client, 1);
			Idle(spin);
		}
	}
	ReportProcessCpu(state, cpu, start);
	state.counters["resent"] = static_cast<double>(resent);
	state.SetBytesProcessed(state.iterations() * kThroughputBytes);
	state.SetItemsProcessed(state.iterations() * kThroughputBytes / (packed ? kCommandBytes : kPayloadBytes));
}

int RunOurClients(uint16_t port, int count)
{
	std::vector<std::unique_ptr<BrellComm>> clients;
	for (int i = 0; i < count; ++i) {
		clients.push_back(std::make_unique<BrellComm>());
		const SServerAddress address{"127.0.0.1", port};
		if (clients.back()->StartClient(address) != 1)
			return 3;
	}
	const CCommand up = MakeCommand(kUnreliableId, kUpBytes);
	unsigned long long reliable = 0, unreliable = 0;
	RunTicks(
	    3600,
	    [&] {
		    for (auto& c : clients) {
			    c->BeginFrame();
			    while (CCommand* got = c->GetNextCommand()) {
				    (got->GetId() == kReliableId ? reliable : unreliable) += static_cast<unsigned>(got->GetLength());
				    delete got;
			    }
			    c->SendCommand(&up, 1, 'u');
			    ResendUpTo(*c, 1);
		    }
	    },
	    [] { return g_Stop.load(); });
	printf("received %llu reliable %llu unreliable bytes\n", reliable, unreliable);
	fflush(stdout);
	return 0;
}

void BM_Server64_Ours(benchmark::State& state)
{
	BrellComm server;
	if (!server.StartServer(0)) {
		state.SkipWithError("no server socket");
		return;
	}
	CClientProcess children;
	if (!children.Start(g_Self, "ours", server.GetTransport().GetListenPort(), kClients)) {
		state.SkipWithError("the clients' process did not start");
		return;
	}
	struct SClient
	{
		std::unique_ptr<CommandQueue> reliable, unreliable;
	};
	std::map<int32_t, SClient> clients;
	const CCommand down = MakeCommand(kReliableId, kCommandBytes);
	const CCommand downUnreliable = MakeCommand(kUnreliableId, kCommandBytes);
	uint64_t up = 0;
	auto tick = [&] {
		server.BeginFrame();
		while (CCommand* c = server.GetNextCommand()) {
			const int32_t host = c->GetSender();
			SClient& client = clients[host];
			if (!client.reliable) {
				server.AdmitHost(host);
				client.reliable = std::make_unique<CommandQueue>('r', host, &server);
				client.unreliable = std::make_unique<CommandQueue>('u', host, &server);
			}
			++up;
			delete c;
		}
		// The frame's sends to all clients go out together.
		server.BeginSendBatch();
		for (auto& [host, client] : clients) {
			for (int i = 0; i < kDownReliableCommands; ++i)
				client.reliable->AddCommand(&down, true);
			for (int i = 0; i < kDownUnreliableCommands; ++i)
				client.unreliable->AddCommand(&downUnreliable, false);
			client.reliable->Send();
			client.unreliable->Send();
			ResendUpTo(server, host);
		}
		server.EndSendBatch();
	};
	MeasureServer(state, children, tick, [&] { return clients.size(); }, up);
}

// --- ENet ---

#ifdef KQ_HAVE_ENET

ENetAddress Loopback(uint16_t port)
{
	ENetAddress a{};
	enet_address_set_host_ip(&a, "127.0.0.1");
	a.port = port;
	return a;
}

class CEnetPair
{
public:
	explicit CEnetPair(bool spin) : m_iWaitMs(spin ? 0 : kServiceWaitMs) {}
	bool Open()
	{
		ENetAddress any = Loopback(0);
		m_pServer = enet_host_create(&any, 1, 2, 0, 0);
		m_pClient = enet_host_create(nullptr, 1, 2, 0, 0);
		ENetAddress bound{};
		if (!m_pServer || !m_pClient || enet_socket_get_address(m_pServer->socket, &bound) != 0)
			return false;
		ENetAddress to = Loopback(bound.port);
		m_pPeer = enet_host_connect(m_pClient, &to, 2, 0);
		bool serverUp = false, clientUp = false;
		const auto end = Clock::now() + std::chrono::seconds(5);
		while (!(serverUp && clientUp) && Clock::now() < end) {
			ENetEvent e;
			while (enet_host_service(m_pServer, &e, 1) > 0)
				serverUp = serverUp || e.type == ENET_EVENT_TYPE_CONNECT;
			while (enet_host_service(m_pClient, &e, 1) > 0)
				clientUp = clientUp || e.type == ENET_EVENT_TYPE_CONNECT;
		}
		if (!(serverUp && clientUp))
			return false;
		m_Drain = std::thread([this] { Drain(); });
		return true;
	}
	~CEnetPair()
	{
		m_bStop = true;
		if (m_Drain.joinable())
			m_Drain.join();
		if (m_pClient)
			enet_host_destroy(m_pClient);
		if (m_pServer)
			enet_host_destroy(m_pServer);
	}
	ENetHost* Client() { return m_pClient; }
	ENetPeer* Peer() { return m_pPeer; }
	int64_t Received() const { return m_iReceived.load(); }

private:
	void Drain()
	{
		while (!m_bStop) {
			ENetEvent e;
			int64_t got = 0;
			for (int r = enet_host_service(m_pServer, &e, m_iWaitMs); r > 0; r = enet_host_service(m_pServer, &e, 0)) {
				if (e.type == ENET_EVENT_TYPE_RECEIVE) {
					got += static_cast<int64_t>(e.packet->dataLength);
					enet_packet_destroy(e.packet);
				}
			}
			m_iReceived += got;
			if (!got && m_iWaitMs == 0)
				std::this_thread::yield();
		}
	}

	uint32_t m_iWaitMs;
	ENetHost* m_pServer = nullptr;
	ENetHost* m_pClient = nullptr;
	ENetPeer* m_pPeer = nullptr;
	std::thread m_Drain;
	std::atomic<bool> m_bStop{false};
	std::atomic<int64_t> m_iReceived{0};
};

void BM_Throughput_Enet(benchmark::State& state)
{
	const int unit = state.range(0) != 0 ? kCommandBytes : kPayloadBytes;
	const bool spin = state.range(1) != 0;
	CEnetPair pair(spin);
	if (!pair.Open()) {
		state.SkipWithError("no loopback connection");
		return;
	}
	std::vector<uint8_t> data(static_cast<size_t>(unit), 0x5A);
	int64_t sent = 0;
	const double cpu = CpuSeconds();
	const auto start = Clock::now();
	for (auto _ : state) {
		const int64_t goal = sent + kThroughputBytes;
		while (pair.Received() < goal) {
			while (sent < goal && sent - pair.Received() < kAheadBytes) {
				enet_peer_send(pair.Peer(), 0, enet_packet_create(data.data(), data.size(), ENET_PACKET_FLAG_RELIABLE));
				sent += unit;
			}
			ENetEvent e;
			for (int r = enet_host_service(pair.Client(), &e, spin ? 0 : kServiceWaitMs); r > 0;
			     r = enet_host_service(pair.Client(), &e, 0)) {
			}
			if (spin)
				std::this_thread::yield();
		}
	}
	ReportProcessCpu(state, cpu, start);
	state.SetBytesProcessed(state.iterations() * kThroughputBytes);
	state.SetItemsProcessed(state.iterations() * kThroughputBytes / unit);
}

// One ENet client of the threaded kind: it waits on its socket until its next
// tick, as a client with a network thread of its own does, and sends its up
// packet at each tick.
void RunEnetClientThread(ENetHost* host, ENetPeer* peer, std::atomic<unsigned long long>& reliable,
                         std::atomic<unsigned long long>& unreliable)
{
	std::vector<uint8_t> up(kUpBytes, 0x41);
	const auto period = std::chrono::microseconds(1000000 / kTickHz);
	auto next = Clock::now() + period;
	while (!g_Stop.load()) {
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
		ENetEvent e;
		if (left > 0 && enet_host_service(host, &e, static_cast<uint32_t>(left)) > 0) {
			do {
				if (e.type == ENET_EVENT_TYPE_RECEIVE) {
					(e.channelID == 0 ? reliable : unreliable) += e.packet->dataLength;
					enet_packet_destroy(e.packet);
				}
			} while (enet_host_service(host, &e, 0) > 0);
			continue;
		}
		if (Clock::now() < next)
			continue;
		if (peer->state == ENET_PEER_STATE_CONNECTED)
			enet_peer_send(peer, 1, enet_packet_create(up.data(), up.size(), 0));
		enet_host_flush(host);
		next += period;
	}
}

int RunEnetClients(uint16_t port, int count, bool threads)
{
	const ENetAddress to = Loopback(port);
	std::vector<ENetHost*> hosts;
	std::vector<ENetPeer*> peers;
	for (int i = 0; i < count; ++i) {
		hosts.push_back(enet_host_create(nullptr, 1, 2, 0, 0));
		if (!hosts.back())
			return 3;
		peers.push_back(enet_host_connect(hosts.back(), &to, 2, 0));
	}
	if (threads) {
		std::atomic<unsigned long long> reliable{0}, unreliable{0};
		std::vector<std::thread> running;
		for (int i = 0; i < count; ++i)
			running.emplace_back(RunEnetClientThread, hosts[static_cast<size_t>(i)], peers[static_cast<size_t>(i)],
			                     std::ref(reliable), std::ref(unreliable));
		for (std::thread& t : running)
			t.join();
		printf("received %llu reliable %llu unreliable bytes\n", reliable.load(), unreliable.load());
		fflush(stdout);
		for (ENetHost* h : hosts)
			enet_host_destroy(h);
		return 0;
	}
	std::vector<uint8_t> up(kUpBytes, 0x41);
	unsigned long long reliable = 0, unreliable = 0;
	RunTicks(
	    3600,
	    [&] {
		    for (size_t i = 0; i < hosts.size(); ++i) {
			    ENetEvent e;
			    while (enet_host_service(hosts[i], &e, 0) > 0) {
				    if (e.type == ENET_EVENT_TYPE_RECEIVE) {
					    (e.channelID == 0 ? reliable : unreliable) += e.packet->dataLength;
					    enet_packet_destroy(e.packet);
				    }
			    }
			    if (peers[i]->state == ENET_PEER_STATE_CONNECTED)
				    enet_peer_send(peers[i], 1, enet_packet_create(up.data(), up.size(), 0));
			    enet_host_flush(hosts[i]);
		    }
	    },
	    [] { return g_Stop.load(); });
	printf("received %llu reliable %llu unreliable bytes\n", reliable, unreliable);
	fflush(stdout);
	for (ENetHost* h : hosts)
		enet_host_destroy(h);
	return 0;
}

void BM_Server64_Enet(benchmark::State& state)
{
	const bool clientThreads = state.range(0) != 0;
	ENetAddress any = Loopback(0);
	ENetHost* server = enet_host_create(&any, kClients + 4, 2, 0, 0);
	ENetAddress bound{};
	if (!server || enet_socket_get_address(server->socket, &bound) != 0) {
		state.SkipWithError("no server socket");
		return;
	}
	CClientProcess children;
	if (!children.Start(g_Self, clientThreads ? "enet-threads" : "enet", bound.port, kClients)) {
		state.SkipWithError("the clients' process did not start");
		enet_host_destroy(server);
		return;
	}
	// The same payloads as the command queues make: 8 and 2 commands of 100.
	std::vector<uint8_t> down(kDownReliableCommands * kCommandBytes, 0x40);
	std::vector<uint8_t> downUnreliable(kDownUnreliableCommands * kCommandBytes, 0x41);
	std::vector<ENetPeer*> peers;
	uint64_t up = 0;
	auto tick = [&] {
		ENetEvent e;
		while (enet_host_service(server, &e, 0) > 0) {
			if (e.type == ENET_EVENT_TYPE_CONNECT)
				peers.push_back(e.peer);
			else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
				++up;
				enet_packet_destroy(e.packet);
			}
		}
		for (ENetPeer* p : peers) {
			enet_peer_send(p, 0, enet_packet_create(down.data(), down.size(), ENET_PACKET_FLAG_RELIABLE));
			enet_peer_send(p, 1, enet_packet_create(downUnreliable.data(), downUnreliable.size(), 0));
		}
		enet_host_flush(server);
	};
	MeasureServer(state, children, tick, [&] { return peers.size(); }, up);
	children.Stop();
	enet_host_destroy(server);
}

#endif  // KQ_HAVE_ENET

void Register()
{
	for (int spin : {0, 1})
		for (int packed : {0, 1}) {
			const std::string what = std::string(packed ? "Commands100" : "Payloads1000") + (spin ? "/Spin" : "/Wait");
			benchmark::RegisterBenchmark(("Throughput/Ours/" + what).c_str(), BM_Throughput_Ours)
			    ->Args({packed, spin})
			    ->UseRealTime()
			    ->Unit(benchmark::kMillisecond);
#ifdef KQ_HAVE_ENET
			benchmark::RegisterBenchmark(("Throughput/ENet/" + what).c_str(), BM_Throughput_Enet)
			    ->Args({packed, spin})
			    ->UseRealTime()
			    ->Unit(benchmark::kMillisecond);
#endif
		}
	benchmark::RegisterBenchmark("Server64/Ours", BM_Server64_Ours)
	    ->Iterations(1)
	    ->UseRealTime()
	    ->Unit(benchmark::kSecond);
#ifdef KQ_HAVE_ENET
	benchmark::RegisterBenchmark("Server64/ENet", BM_Server64_Enet)
	    ->Arg(0)
	    ->Iterations(1)
	    ->UseRealTime()
	    ->Unit(benchmark::kSecond);
	benchmark::RegisterBenchmark("Server64/ENet/ClientThreads", BM_Server64_Enet)
	    ->Arg(1)
	    ->Iterations(1)
	    ->UseRealTime()
	    ->Unit(benchmark::kSecond);
#endif
}

}  // namespace

int main(int argc, char** argv)
{
	base::CFrameworkConfig config;
	config.lognoconsole = 1;
	config.lognofile = 1;
	base::pFrameworkConfig = &config;
	cDataPacketPoll pool;
	g_Self = benchnet::SelfPath(argv[0]);
#ifdef KQ_HAVE_ENET
	if (enet_initialize() != 0)
		return 1;
#endif
	int result = 0;
	if (argc == 5 && strcmp(argv[1], "--clients") == 0) {
		signal(SIGTERM, [](int) { g_Stop = true; });
		const auto port = static_cast<uint16_t>(atoi(argv[3]));
		const int count = atoi(argv[4]);
#ifdef KQ_HAVE_ENET
		if (strcmp(argv[2], "enet") == 0 || strcmp(argv[2], "enet-threads") == 0)
			result = RunEnetClients(port, count, strcmp(argv[2], "enet-threads") == 0);
		else
#endif
			result = RunOurClients(port, count);
	} else {
		Register();
		using benchratios::EValue;
		const char* bytes = "bytes_per_second";
		const char* cpu = "server_cpu_pct";
		result = benchratios::Main(
		    argc, argv, "Ours / ENet",
		    {
		        {"throughput, 1,000-byte payloads, wait", "Throughput/Ours/Payloads1000/Wait/0/0",
		         "Throughput/ENet/Payloads1000/Wait/0/0", EValue::Counter, bytes, 1.0, false},
		        {"throughput, 100-byte commands, wait", "Throughput/Ours/Commands100/Wait/1/0",
		         "Throughput/ENet/Commands100/Wait/1/0", EValue::Counter, bytes, 1.0, false},
		        {"throughput, 1,000-byte payloads, spin", "Throughput/Ours/Payloads1000/Spin/0/1",
		         "Throughput/ENet/Payloads1000/Spin/0/1", EValue::Counter, bytes, 1.0, false},
		        {"throughput, 100-byte commands, spin", "Throughput/Ours/Commands100/Spin/1/1",
		         "Throughput/ENet/Commands100/Spin/1/1", EValue::Counter, bytes, 1.0, false},
		        {"server CPU, 64 clients", "Server64/Ours", "Server64/ENet/0", EValue::Counter, cpu, 1.5, true},
		        {"server CPU, 64 clients, ENet's in threads", "Server64/Ours", "Server64/ENet/ClientThreads/1",
		         EValue::Counter, cpu, 1.5, true},
		    });
	}
#ifdef KQ_HAVE_ENET
	enet_deinitialize();
#endif
	return result;
}
