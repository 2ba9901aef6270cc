// Replication through the real server on loopback sockets: 64 raw-peer
// clients (written from the wire format) in a second process, this program
// started again with --clients; 2,000 moving net properties; one avatar per
// client, which its client moves at 10 Hz with set-property commands and
// whose position centres the client's area of interest; lanrate 25,000 B/s;
// 20 s of 64-ms ticks in real time. Reports the downstream per client as the
// clients take it (42 bytes a datagram, resends in): mean and worst second
// in kbit/s; the server's resends; the wall time of a server tick (p50,
// p99); and the CPU of the server's process (its listening thread too) in %
// of one core. The second case puts every property at level 4 for every
// client: full records of all in view.
// The clients' process runs on another core than the server's threads (the
// last of the cores the program may use; "cores_apart" says whether it
// could), so that the clients' work does not stretch the server's ticks.
// After the table it prints the first case against the second: areas of
// interest should cost no more than every property in view.
// Run it pinned to two cores or more on a quiet machine:
// taskset -c 2,3 build-release/bin/net_replication_bench.
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "bench/BenchRatios.h"
#include "bench/net/ClientProcess.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/ConnectionRecord.h"
#include "net/service/FrameworkServer.h"
#include "net/service/Players.h"
#include "net/service/Protocol.h"
#include "net/service/tests/RawPeer.h"
#include "net/transport/DataPacket.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using benchnet::CClientProcess;
using benchnet::CpuSeconds;
using Clock = std::chrono::steady_clock;
using rawpeer::Bytes;
using rawpeer::Command;
using rawpeer::CRawPeer;
using rawpeer::Put16;
using rawpeer::Put32;
using rawpeer::PutText;

constexpr int kClients = 64;
constexpr int kMovers = 2000;
constexpr uint32_t kTickMs = 64;
constexpr int kRunSeconds = 20;
constexpr int kConnectSeconds = 30;
constexpr uint32_t kAvatarMs = 100;  // 10 Hz
constexpr int kLanRate = 25000;
constexpr float kWorld = 1000.0f;
constexpr float kRadius = 10.0f;
constexpr uint64_t kWireOverhead = 42;  // Ethernet, IP and UDP headers of a datagram

std::string g_Self;
std::atomic<bool> g_Stop{false};

#pragma pack(push, 1)
struct T_MOVER
{
	float x, z;     // level 0
	float heading;  // level 2
	int32_t anim;   // level 4
	char name[16];  // level 7
};
struct T_BENCHSTATE
{
	char gamemap_mapfile[64];
};
#pragma pack(pop)
constexpr gdb::EGDB_DATATYPEFCC fccMOVER = gdb::MakeFCC("mvob");
constexpr SRecordMemberRow kMoverMembers[] = {
	{"REAL32", "x", 1, 1, 0},      {"REAL32", "z", 1, 1, 0},      {"REAL32", "heading", 1, 1, 2},
	{"INT32", "anim", 1, 1, 4},    {"ASTRING", "name", 16, 1, 7},
};
constexpr SRecordMemberRow kStateMembers[] = {{"ASTRING", "gamemap_mapfile", 64, 3, 7}};

class CLogic : public base::IBCom, public INetGameState
{
public:
	gdb::PropertyId GetGameStateID() override { return state; }
	gdb::PropertyId state = 0;
};

class CMoverHandler : public INetPropertyHandler
{
public:
	CMoverHandler(INetworkService& service, bool allInView) : m_Service(service), m_bAll(allInView) {}
	int ComputeLOD(gdb::PropertyId id, int32_t client) const override
	{
		if (m_bAll)
			return 4;
		const auto* data = static_cast<const T_MOVER*>(gdb::IGameDataBase::m_pSingleton->GetPropertyData(id, nullptr));
		base::SVector3D p = base::SVector3D::ZERO;
		p.x = data->x;
		p.z = data->z;
		return m_Service.GetAOILevel(p, client, kRadius);
	}
	int ValidatePropertyData(const SPropertyUpdateInfo&) override { return 0; }

private:
	INetworkService& m_Service;
	bool m_bAll;
};

T_MOVER& Mover(gdb::PropertyId id)
{
	return *static_cast<T_MOVER*>(const_cast<void*>(gdb::IGameDataBase::m_pSingleton->GetPropertyData(id, nullptr)));
}

// --- The clients' process ---

// A set-property command moving an avatar to x, z (members x and z, level
// 0, forwarded to the other clients).
Bytes AvatarUpdate(uint32_t avatar, uint32_t time, float x, float z)
{
	Bytes body;
	Put32(body, avatar);
	Put32(body, time);
	Bytes delta{0xC0};
	delta.insert(delta.end(), reinterpret_cast<uint8_t*>(&x), reinterpret_cast<uint8_t*>(&x) + 4);
	delta.insert(delta.end(), reinterpret_cast<uint8_t*>(&z), reinterpret_cast<uint8_t*>(&z) + 4);
	body.push_back(static_cast<uint8_t>(delta.size()));
	body.insert(body.end(), delta.begin(), delta.end());
	body.push_back(0);
	body.push_back(kSetPropertyForward);
	return Command(4, body);
}

struct SClient
{
	int socket = -1;
	std::unique_ptr<CRawPeer> peer;
	bool answered = false;  // the challenge
	int checkpoints = 0;    // the server's, from the end of the login on
	bool inGame = false;
	uint32_t avatar = 0;
	float x = 0, z = 0;
	uint64_t second = 0;  // bytes taken in the current second
};

// Challenge, login and the synchronisation checkpoints as the server's
// commands call for them.
void Answer(SClient& c, const Bytes& command)
{
	if (c.inGame)
		return;
	if (command[0] == 6 && !c.answered) {
		c.answered = true;
		Bytes login;
		PutText(login, "player" + std::to_string(c.peer->Port()));
		PutText(login, "");
		Put16(login, kLanRate);
		c.peer->Send(Command(7, login), true);
	} else if (command[0] == 8) {
		c.peer->Send(Command(12, {0}), true);
	} else if (command[0] == 12 && command.size() == 3) {
		++c.checkpoints;
		if (c.checkpoints < 3)
			c.peer->Send(Command(12, {static_cast<uint8_t>(c.checkpoints == 1 ? 30 : 100)}), true);
		else
			c.inGame = true;
	}
}

Bytes Challenge()
{
	Bytes b;
	Put32(b, kInitCookie);
	Put16(b, kProtocolVersion);
	b.push_back(0);
	return Command(5, b);
}

// The clients: each on a socket of its own, connected to the server's port.
// Input lines "avatar <port> <id>" name a client's avatar, "start" starts the
// measured run. At SIGTERM prints "taken <bytes> datagrams <n> seconds <s>
// worst <bytes> updates <n>": the downstream of all clients (42 bytes a
// datagram) from "start" on, and the most one client took in one second.
int RunClients(uint16_t port, int count)
{
	benchnet::PinClientsToLastCore();
	std::vector<SClient> clients(static_cast<size_t>(count));
	std::map<uint16_t, SClient*> byPort;
	sockaddr_in server{};
	server.sin_family = AF_INET;
	server.sin_port = htons(port);
	server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	for (SClient& c : clients) {
		c.socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
		sockaddr_in local{};
		local.sin_family = AF_INET;
		local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof local;
		if (c.socket < 0 || bind(c.socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
		    connect(c.socket, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 ||
		    getsockname(c.socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
			return 1;
		const int fd = c.socket;
		c.peer = std::make_unique<CRawPeer>(ntohs(local.sin_port),
		                                    [fd](const Bytes& d) { (void)send(fd, d.data(), d.size(), 0); });
		byPort[c.peer->Port()] = &c;
	}
	fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
	std::vector<pollfd> fds;
	for (SClient& c : clients)
		fds.push_back({c.socket, POLLIN, 0});
	fds.push_back({STDIN_FILENO, POLLIN, 0});

	std::mt19937 random(11);
	std::normal_distribution<float> wobble(0.0f, 0.5f);
	std::string input;
	bool measuring = false;
	uint64_t taken = 0, datagrams = 0, worst = 0, updates = 0;
	Clock::time_point start, nextSecond, nextAvatar, nextChallenge = Clock::now();
	uint8_t buffer[2048];
	while (!g_Stop) {
		const auto now = Clock::now();
		if (now >= nextChallenge) {  // until answered: a challenge is unreliable
			for (SClient& c : clients)
				if (!c.answered)
					c.peer->Send(Challenge(), false);
			nextChallenge = now + std::chrono::seconds(1);
		}
		if (measuring && now >= nextAvatar) {
			const uint32_t time = static_cast<uint32_t>(
			    std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
			for (SClient& c : clients)
				if (c.avatar) {
					c.x = std::clamp(c.x + wobble(random), 0.0f, kWorld);
					c.z = std::clamp(c.z + wobble(random), 0.0f, kWorld);
					c.peer->Send(AvatarUpdate(c.avatar, time, c.x, c.z), false);
					++updates;
				}
			nextAvatar += std::chrono::milliseconds(kAvatarMs);
		}
		if (measuring && now >= nextSecond) {
			for (SClient& c : clients) {
				worst = std::max(worst, c.second);
				c.second = 0;
			}
			nextSecond += std::chrono::seconds(1);
		}
		if (poll(fds.data(), fds.size(), 5) <= 0)
			continue;
		for (size_t i = 0; i < clients.size(); ++i) {
			if (!(fds[i].revents & POLLIN))
				continue;
			SClient& c = clients[i];
			for (;;) {
				const ssize_t n = recv(c.socket, buffer, sizeof buffer, 0);
				if (n <= 0)
					break;
				if (measuring) {
					taken += static_cast<uint64_t>(n) + kWireOverhead;
					c.second += static_cast<uint64_t>(n) + kWireOverhead;
					++datagrams;
				}
				c.peer->Take(Bytes(buffer, buffer + n));
				for (const Bytes& command : c.peer->commands)
					Answer(c, command);
				c.peer->commands.clear();
				c.peer->raw.clear();
			}
		}
		if (fds.back().revents & POLLIN) {
			char text[4096];
			const ssize_t n = read(STDIN_FILENO, text, sizeof text);
			if (n > 0)
				input.append(text, static_cast<size_t>(n));
			for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
				std::istringstream line(input.substr(0, end));
				std::string word;
				line >> word;
				unsigned avatarPort = 0, avatar = 0;
				float x = 0, z = 0;
				if (word == "avatar" && line >> avatarPort >> avatar >> x >> z && byPort.count(static_cast<uint16_t>(avatarPort))) {
					SClient& c = *byPort[static_cast<uint16_t>(avatarPort)];
					c.avatar = avatar;
					c.x = x;
					c.z = z;
				} else if (word == "start") {
					measuring = true;
					start = Clock::now();
					nextSecond = start + std::chrono::seconds(1);
					nextAvatar = start;
				}
			}
		}
	}
	const double seconds = measuring ? std::chrono::duration<double>(Clock::now() - start).count() : 0.0;
	printf("taken %llu datagrams %llu seconds %.3f worst %llu updates %llu\n", static_cast<unsigned long long>(taken),
	       static_cast<unsigned long long>(datagrams), seconds, static_cast<unsigned long long>(worst),
	       static_cast<unsigned long long>(updates));
	fflush(stdout);
	for (SClient& c : clients)
		close(c.socket);
	return 0;
}

// --- The server ---

// The processor time of the calling thread, in ms: a tick's own work,
// whatever else the machine runs.
double ThreadCpuMs()
{
	timespec t{};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
	return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct SResult
{
	bool ok = false;
	const char* error = "";
	double meanKbit = 0, worstKbit = 0, p50Ms = 0, p99Ms = 0, cpuPct = 0;
	double cpuP50Ms = 0, cpuP99Ms = 0;  // the game thread's processor time of a tick
	double resends = 0, resentKbit = 0, updates = 0, datagrams = 0;
	bool apart = false;
};

SResult Run(bool allInView)
{
	SResult result;
	base::CFrameworkConfig config;
	config.lognoconsole = 1;
	config.lognofile = 1;
	config.LogFilter = 0;
	config.serverlanonly = 1;
	config.lanrate = kLanRate;
	config.maxclients = kClients;
	base::CFrameworkConfig* savedConfig = base::pFrameworkConfig;
	base::pFrameworkConfig = &config;
	cDataPacketPoll pool;
	base::blGlobal.bIsServer = true;
	base::blGlobal.LogicTickLength = kTickMs;
	base::blGlobal.GameTimeLogic = 1000;
	gdb::IGameDataBase::CreateSingleton();
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	auto* messages = new CMsgSys();
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, messages);
	RegisterRecordType("T_MOVER", fccMOVER, kMoverMembers, 5);
	RegisterRecordType("T_BENCHSTATE", gdb::MakeFCC("game"), kStateMembers, 1);
	const gdb::FolderId configFolder = db->CreateFolder(0, "Config");
	const gdb::PropertyId serverConfig = db->CreateProperty(configFolder, "ServerConfig", gdb::fccT_SERVERCONFIG, 1);
	auto* sc = static_cast<gdb::T_SERVERCONFIG*>(db->Lock(serverConfig, nullptr, nullptr, 0));
	sc->maxclients = kClients;
	sc->aoi_min = 15;
	sc->aoi_max = 30;
	db->Unlock(serverConfig);
	const gdb::FolderId world = db->CreateFolder(0, "World");
	CLogic logic;
	logic.state = db->CreateProperty(world, "GameState", gdb::MakeFCC("game"), 1);
	logic.AddRef();
	base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, &logic);

	auto* server = new CFrameworkServer();
	server->RegisterConsoleCommands();
	CMoverHandler handler(*server, allInView);
	server->SetPropertyHandler(fccMOVER, &handler);
	CClientProcess children;
	std::unique_ptr<benchnet::CSeparateCores> cores;
	const base::TArray<int32_t>& ids = *server->GetIdArray();
	auto tick = [&] {
		base::blGlobal.GameTimeLogic += kTickMs;
		base::blGlobal.GameTime = base::blGlobal.GameTimeLogic;
		server->ProcessIncoming(base::blGlobal.GameTimeLogic);
		server->Update(base::blGlobal.GameTimeLogic);
	};
	auto inGame = [&] {
		int n = 0;
		for (uint32_t i = 0; i < ids.GetSize(); ++i)
			if (CServerConnection* record = server->FindClient(ids[i]))
				n += record->GetPhase() == synchPhaseInGame;
		return n;
	};
	const auto period = std::chrono::milliseconds(kTickMs);
	if (!server->GetHost().StartServer(0)) {
		result.error = "the server did not start";
	} else if (!children.Start(g_Self, "replication", server->GetHost().GetTransport().GetListenPort(), kClients)) {
		result.error = "the clients' process did not start";
	} else {
		// The child took the last core at its start; the server's threads,
		// the listening thread among them, take the others.
		cores = std::make_unique<benchnet::CSeparateCores>();
		result.apart = cores->Apart();
		auto next = Clock::now();
		const auto deadline = next + std::chrono::seconds(kConnectSeconds);
		while (inGame() < kClients && Clock::now() < deadline) {
			tick();
			std::this_thread::sleep_until(next += period);
		}
		if (inGame() < kClients)
			result.error = "not every client came into the game";
	}
	if (!*result.error) {
		std::mt19937 random(7);
		std::uniform_real_distribution<float> place(0.0f, kWorld);
		std::vector<gdb::PropertyId> movers, avatars;
		for (int i = 0; i < kMovers; ++i) {
			const gdb::PropertyId id = db->CreateProperty(world, ("m" + std::to_string(i)).c_str(), fccMOVER, 1);
			Mover(id).x = place(random);
			Mover(id).z = place(random);
			movers.push_back(id);
			server->AddNetProperty(id, 0, 100, 0, 0);
		}
		std::string lines;
		for (uint32_t i = 0; i < ids.GetSize(); ++i) {
			const gdb::PropertyId id = db->CreateProperty(world, ("a" + std::to_string(i)).c_str(), fccMOVER, 1);
			Mover(id).x = place(random);
			Mover(id).z = place(random);
			avatars.push_back(id);
			server->AddNetProperty(id, ids[i], 100, 0, 0);
			char line[96];
			snprintf(line, sizeof line, "avatar %u %u %.3f %.3f\n", server->GetHost().GetHostPort(ids[i]),
			         static_cast<unsigned>(id), Mover(id).x, Mover(id).z);
			lines += line;
		}
		children.Write(lines + "start\n");
		uint64_t resends0 = 0, resent0 = 0;
		auto resends = [&](uint64_t& count, uint64_t& bytes) {
			count = bytes = 0;
			for (uint32_t i = 0; i < ids.GetSize(); ++i)
				if (CServerConnection* record = server->FindClient(ids[i])) {
					count += record->GetResentCount();
					bytes += record->GetResentBytes();
				}
		};
		resends(resends0, resent0);
		std::normal_distribution<float> wobble(0.0f, 0.5f);
		std::vector<double> tickMs, tickCpuMs;
		const double cpu = CpuSeconds();
		const auto start = Clock::now();
		auto next = start;
		while (Clock::now() - start < std::chrono::seconds(kRunSeconds)) {
			for (gdb::PropertyId id : movers) {
				T_MOVER& m = Mover(id);
				m.x = std::clamp(m.x + wobble(random), 0.0f, kWorld);
				m.z = std::clamp(m.z + wobble(random), 0.0f, kWorld);
				m.anim++;
			}
			// The game logic: each client's area of interest follows its
			// avatar as its client moves it.
			for (uint32_t i = 0; i < ids.GetSize(); ++i) {
				base::SVector3D centre = base::SVector3D::ZERO;
				centre.x = Mover(avatars[i]).x;
				centre.z = Mover(avatars[i]).z;
				server->SetAOICenter(ids[i], centre);
			}
			const auto begin = Clock::now();
			const double cpuBegin = ThreadCpuMs();
			tick();
			tickMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
			tickCpuMs.push_back(ThreadCpuMs() - cpuBegin);
			std::this_thread::sleep_until(next += period);
		}
		const double wall = std::chrono::duration<double>(Clock::now() - start).count();
		result.cpuPct = (CpuSeconds() - cpu) / wall * 100.0;
		uint64_t resends1 = 0, resent1 = 0;
		resends(resends1, resent1);
		const std::string summary = children.Stop();
		unsigned long long taken = 0, datagrams = 0, worst = 0, updates = 0;
		double seconds = 0;
		if (sscanf(summary.c_str(), "taken %llu datagrams %llu seconds %lf worst %llu updates %llu", &taken, &datagrams,
		           &seconds, &worst, &updates) != 5 ||
		    seconds <= 0) {
			result.error = "the clients' process gave no summary";
		} else {
			result.ok = true;
			result.meanKbit = static_cast<double>(taken) * 8.0 / 1000.0 / kClients / seconds;
			result.worstKbit = static_cast<double>(worst) * 8.0 / 1000.0;
			result.datagrams = static_cast<double>(datagrams);
			result.updates = static_cast<double>(updates);
			result.resends = static_cast<double>(resends1 - resends0);
			result.resentKbit = static_cast<double>(resent1 - resent0) * 8.0 / 1000.0 / kClients / wall;
			std::sort(tickMs.begin(), tickMs.end());
			result.p50Ms = tickMs[tickMs.size() / 2];
			result.p99Ms = tickMs[tickMs.size() * 99 / 100];
			std::sort(tickCpuMs.begin(), tickCpuMs.end());
			result.cpuP50Ms = tickCpuMs[tickCpuMs.size() / 2];
			result.cpuP99Ms = tickCpuMs[tickCpuMs.size() * 99 / 100];
		}
	}
	children.Stop();
	cores.reset();
	server->Stop();
	server->Release();
	base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, nullptr);
	logic.Release();
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, nullptr);
	messages->Release();
	gdb::IGameDataBase::DeleteSingleton();
	base::pFrameworkConfig = savedConfig;
	return result;
}

void BM_Replication(benchmark::State& state)
{
	const bool allInView = state.range(0) != 0;
	SResult result;
	for (auto _ : state)
		result = Run(allInView);
	if (!result.ok) {
		state.SkipWithError(result.error);
		return;
	}
	state.counters["down_kbit_mean"] = result.meanKbit;
	state.counters["down_kbit_worst_s"] = result.worstKbit;
	state.counters["down_datagrams"] = result.datagrams;
	state.counters["resends"] = result.resends;
	state.counters["resent_kbit_mean"] = result.resentKbit;
	state.counters["avatar_updates"] = result.updates;
	state.counters["tick_p50_ms"] = result.p50Ms;
	state.counters["tick_p99_ms"] = result.p99Ms;
	state.counters["tick_cpu_p50_ms"] = result.cpuP50Ms;
	state.counters["tick_cpu_p99_ms"] = result.cpuP99Ms;
	state.counters["server_cpu_pct"] = result.cpuPct;
	state.counters["cores_apart"] = result.apart ? 1 : 0;
}
BENCHMARK(BM_Replication)->ArgName("all_in_view")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
	g_Self = benchnet::SelfPath(argv[0]);
	if (argc == 5 && strcmp(argv[1], "--clients") == 0) {
		signal(SIGTERM, [](int) { g_Stop = true; });
		return RunClients(static_cast<uint16_t>(atoi(argv[3])), atoi(argv[4]));
	}
	// Areas of interest against every property in view for every client:
	// they are there to cut the line's traffic. Their server CPU has no aim
	// of its own (choosing what is in view is work the other case skips);
	// it is printed beside it for comparison.
	using benchratios::EValue;
	const char* aoi = "BM_Replication/all_in_view:0";
	const char* all = "BM_Replication/all_in_view:1";
	return benchratios::Main(argc, argv, "Areas of interest / all in view",
	                         {
	                             {"server CPU", aoi, all, EValue::Counter, "server_cpu_pct", 0.0, true},
	                             {"tick processor time, p50", aoi, all, EValue::Counter, "tick_cpu_p50_ms", 0.0, true},
	                             {"downstream per client, mean", aoi, all, EValue::Counter, "down_kbit_mean", 1.0, true},
	                         });
}
