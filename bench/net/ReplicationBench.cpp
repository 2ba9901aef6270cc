// Replication through the real server: 64 raw-peer clients (written from the
// wire format, in this process, over a detached transport), 2,000 moving net
// properties, one avatar per client that its client moves at 10 Hz and that
// centres its area of interest, lanrate 25,000 B/s, 20 s of game time on a
// fake clock. Reports the downstream per client (42 bytes a datagram, resends
// in): mean and worst second in kbit/s, and the wall time of a server tick
// (p50, p99). The second case puts every property at level 4 for every
// client, the cost of sending everything in full.
#include "base/AppTimer.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/FrameworkServer.h"
#include "net/service/Players.h"
#include "net/service/Protocol.h"
#include "net/service/tests/RawPeer.h"
#include "net/transport/DataPacket.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using rawpeer::Bytes;
using rawpeer::Command;
using rawpeer::CPeerLink;
using rawpeer::CRawPeer;
using rawpeer::Put16;
using rawpeer::Put32;
using rawpeer::PutText;

constexpr int kClients = 64;
constexpr int kMovers = 2000;
constexpr uint32_t kTickMs = 64;
constexpr uint32_t kRunMs = 20000;
constexpr float kWorld = 1000.0f;
constexpr float kRadius = 10.0f;

std::atomic<uint32_t> g_Now{1000};
uint32_t Now() { return g_Now.load(); }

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

struct SResult
{
	double meanKbit = 0, worstKbit = 0, p50Ms = 0, p99Ms = 0;
};

SResult Run(bool allInView)
{
	base::CFrameworkConfig config;
	config.lognoconsole = 1;
	config.lognofile = 1;
	config.LogFilter = 0;
	config.serverlanonly = 1;
	config.lanrate = 25000;
	config.maxclients = kClients;
	base::CFrameworkConfig* savedConfig = base::pFrameworkConfig;
	base::pFrameworkConfig = &config;
	CAppTimer::SetClockForTests(&Now, nullptr);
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
	CPeerLink link;
	server->GetHost().StartDetached(true, 0x7F000001u, 20000, &link);
	CMoverHandler handler(*server, allInView);
	server->SetPropertyHandler(fccMOVER, &handler);

	std::vector<std::unique_ptr<CRawPeer>> peers;
	std::vector<CRawPeer*> all;
	for (int i = 0; i < kClients; ++i) {
		peers.push_back(std::make_unique<CRawPeer>(server->GetHost(), static_cast<uint16_t>(30000 + i), &Now,
		                                           0x7F000002u));
		all.push_back(peers.back().get());
	}
	auto step = [&] {
		g_Now += kTickMs;
		base::blGlobal.GameTimeLogic += kTickMs;
		base::blGlobal.GameTime = base::blGlobal.GameTimeLogic;
		server->ProcessIncoming(base::blGlobal.GameTimeLogic);
		server->Update(base::blGlobal.GameTimeLogic);
		link.Deliver(all);
	};
	// Admission and synchronisation.
	for (CRawPeer* peer : all) {
		Bytes challenge;
		Put32(challenge, kInitCookie);
		Put16(challenge, kProtocolVersion);
		challenge.push_back(0);
		peer->Send(Command(5, challenge), false);
	}
	step();
	for (int i = 0; i < kClients; ++i) {
		Bytes login;
		PutText(login, "player" + std::to_string(i));
		PutText(login, "");
		Put16(login, 25000);
		all[i]->Send(Command(7, login), true);
	}
	step();
	for (uint8_t phase : {uint8_t{0}, uint8_t{30}, uint8_t{100}}) {
		for (CRawPeer* peer : all)
			peer->Send(Command(12, {phase}), true);
		step();
		step();
	}
	std::mt19937 random(7);
	std::uniform_real_distribution<float> place(0.0f, kWorld);
	std::vector<gdb::PropertyId> movers, avatars;
	for (int i = 0; i < kMovers; ++i) {
		const gdb::PropertyId id = db->CreateProperty(world, ("m" + std::to_string(i)).c_str(), fccMOVER, 1);
		auto* m = static_cast<T_MOVER*>(const_cast<void*>(db->GetPropertyData(id, nullptr)));
		m->x = place(random);
		m->z = place(random);
		movers.push_back(id);
		server->AddNetProperty(id, 0, 100, 0, 0);
	}
	const base::TArray<int32_t>& ids = *server->GetIdArray();
	for (uint32_t i = 0; i < ids.GetSize(); ++i) {
		const gdb::PropertyId id = db->CreateProperty(world, ("a" + std::to_string(i)).c_str(), fccMOVER, 1);
		auto* m = static_cast<T_MOVER*>(const_cast<void*>(db->GetPropertyData(id, nullptr)));
		m->x = place(random);
		m->z = place(random);
		avatars.push_back(id);
		server->AddNetProperty(id, ids[i], 100, 0, 0);
		base::SVector3D centre = base::SVector3D::ZERO;
		centre.x = m->x;
		centre.z = m->z;
		server->SetAOICenter(ids[i], centre);
	}
	for (auto& [port, bytes] : link.bytesTo)
		bytes = 0;

	std::vector<double> tickMs;
	std::vector<uint64_t> lastSecond(kClients, 0);
	double worst = 0;
	uint64_t total = 0;
	std::normal_distribution<float> wobble(0.0f, 0.5f);
	uint32_t avatarClock = 0;
	for (uint32_t t = 0; t < kRunMs; t += kTickMs) {
		for (gdb::PropertyId id : movers) {
			auto* m = static_cast<T_MOVER*>(const_cast<void*>(db->GetPropertyData(id, nullptr)));
			m->x = std::clamp(m->x + wobble(random), 0.0f, kWorld);
			m->z = std::clamp(m->z + wobble(random), 0.0f, kWorld);
			m->anim++;
		}
		avatarClock += kTickMs;
		if (avatarClock >= 100) {
			avatarClock -= 100;
			for (size_t i = 0; i < avatars.size(); ++i) {
				const auto* m = static_cast<const T_MOVER*>(db->GetPropertyData(avatars[i], nullptr));
				Bytes body;
				Put32(body, static_cast<uint32_t>(avatars[i]));
				Put32(body, base::blGlobal.GameTimeLogic);
				Bytes delta{0xC0};  // x and z
				float x = std::clamp(m->x + wobble(random), 0.0f, kWorld), z = std::clamp(m->z + wobble(random), 0.0f, kWorld);
				delta.insert(delta.end(), reinterpret_cast<uint8_t*>(&x), reinterpret_cast<uint8_t*>(&x) + 4);
				delta.insert(delta.end(), reinterpret_cast<uint8_t*>(&z), reinterpret_cast<uint8_t*>(&z) + 4);
				body.push_back(static_cast<uint8_t>(delta.size()));
				body.insert(body.end(), delta.begin(), delta.end());
				body.push_back(0);  // level 0
				body.push_back(kSetPropertyForward);
				all[i]->Send(Command(4, body), false);
				base::SVector3D centre = base::SVector3D::ZERO;
				centre.x = x;
				centre.z = z;
				server->SetAOICenter(ids[static_cast<uint32_t>(i)], centre);
			}
		}
		const auto start = std::chrono::steady_clock::now();
		step();
		tickMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
		if ((t + kTickMs) % 1000 < kTickMs) {
			for (int i = 0; i < kClients; ++i) {
				const uint64_t now = link.bytesTo[static_cast<uint16_t>(30000 + i)];
				worst = std::max(worst, static_cast<double>(now - lastSecond[static_cast<size_t>(i)]));
				lastSecond[static_cast<size_t>(i)] = now;
			}
		}
	}
	for (auto& [port, bytes] : link.bytesTo)
		total += bytes;
	SResult result;
	result.meanKbit = static_cast<double>(total) * 8.0 / 1000.0 / kClients / (kRunMs / 1000.0);
	result.worstKbit = worst * 8.0 / 1000.0;
	std::sort(tickMs.begin(), tickMs.end());
	result.p50Ms = tickMs[tickMs.size() / 2];
	result.p99Ms = tickMs[tickMs.size() * 99 / 100];

	server->Stop();
	server->Release();
	base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, nullptr);
	logic.Release();
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, nullptr);
	messages->Release();
	gdb::IGameDataBase::DeleteSingleton();
	CAppTimer::SetClockForTests(nullptr, nullptr);
	base::pFrameworkConfig = savedConfig;
	return result;
}

void BM_Replication(benchmark::State& state)
{
	const bool allInView = state.range(0) != 0;
	SResult result;
	for (auto _ : state)
		result = Run(allInView);
	state.counters["down_kbit_mean"] = result.meanKbit;
	state.counters["down_kbit_worst_s"] = result.worstKbit;
	state.counters["tick_p50_ms"] = result.p50Ms;
	state.counters["tick_p99_ms"] = result.p99Ms;
}
BENCHMARK(BM_Replication)->ArgName("all_in_view")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
