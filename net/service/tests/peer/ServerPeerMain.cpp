// The server program of the client's two-process test (see ServicePeer.h):
// a LAN server ("portal" as the argument: a server of a portal, which does
// not answer LAN requests) on a port of the system's choosing, with a game
// state, its server configuration replicated to every client and the probe
// type open to the clients.
#include "net/service/tests/peer/ServicePeer.h"

#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/FrameworkServer.h"
#include "net/service/Protocol.h"
#include "net/service/tests/TestGameState.h"
#include "net/service/tests/peer/PeerProgram.h"
#include "net/transport/Transport.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>

using namespace servicepeer;

namespace {

}  // namespace

// Runs until "quit" arrives on standard input (exit 0), the lifetime kLifetimeMs runs out (exit 2)
// or the server cannot start (exit 3).
int main(int argc, char** argv)
{
	// Any other first argument, or none, gives a LAN-only server.
	const bool portal = argc > 1 && strcmp(argv[1], "portal") == 0;
	base::CFrameworkConfig config;
	config.lognoconsole = 1;
	config.lognofile = 1;
	config.serverlanonly = portal ? 0 : 1;
	// Port 0 lets the system choose; the chosen port is reported once the server listens.
	config.port = 0;
	config.AddLogInfosToCrashLog = 1;
	config.LogFilter = base::kLogFilterDefault | base::LOG_NET;
	base::pFrameworkConfig = &config;
	base::blGlobal.bIsServer = true;
	// The same tick length as CGameClock's, so each Update call moves the server on one tick.
	base::blGlobal.LogicTickLength = kLogicTickMs;
	cDataPacketPoll pool;

	gdb::IGameDataBase::CreateSingleton();
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	auto* messages = new CMsgSys();
	// The "timelimit" order writes through this message system, so its change replicates to the
	// clients.
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, messages);
	RegisterProbeType();
	servicetest::RegisterTestStateType("T_PEERSTATE");
	// Both folders sit at the root; each client gets them matched once it is logged in.
	const gdb::FolderId configFolder = db->CreateFolder(0, "Config");
	const gdb::FolderId shared = db->CreateFolder(0, kSharedFolder);
	const gdb::PropertyId serverConfig = db->CreateProperty(configFolder, "ServerConfig", gdb::fccT_SERVERCONFIG, 1);
	{
		// The first values are written straight into the database before the server starts.
		auto* data = static_cast<gdb::T_SERVERCONFIG*>(db->Lock(serverConfig, nullptr, nullptr, 0));
		data->maxclients = 4;
		data->timelimit = 20;
		snprintf(data->servername, sizeof data->servername, "%s", portal ? "portal peer" : "lan peer");
		db->Unlock(serverConfig);
	}
	servicetest::CFakeGameLogic logic;
	// The fake game logic hands this id out as the game state read at a login.
	logic.state = db->CreateProperty(shared, "GameState", servicetest::fccT_TESTSTATE, 1);
	{
		auto* state = static_cast<servicetest::T_TESTSTATE*>(db->Lock(logic.state, nullptr, nullptr, 0));
		snprintf(state->gamemap_mapfile, sizeof state->gamemap_mapfile, "%s", kMapFile);
		state->gamemap_gamearea_x = 100;
		state->gamemap_gamearea_z = -200;
		state->gamemap_gamearea_half_edge = 50;
		snprintf(state->gamemap_mapname, sizeof state->gamemap_mapname, "%s", "Hill");
		db->Unlock(logic.state);
	}
	// The logic lives on this stack frame; it is unregistered before main returns.
	logic.AddRef();
	base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, &logic);

	auto* server = new CFrameworkServer();
	server->RegisterConsoleCommands();
	COpenHandler open;
	// The open handler lets clients create and change probes and sends every such property to
	// every client.
	server->SetPropertyHandler(gdb::fccT_SERVERCONFIG, &open);
	server->SetPropertyHandler(fccT_PROBE, &open);
	if (!server->StartServer())
		return 3;
	// The configuration becomes a net property only after the server has started.
	server->AddNetProperty(serverConfig, 0, 0, 0, 0);
	// The test reads this line to learn the port.
	Report("port %u\n", server->GetHost().GetTransport().GetListenPort());

	std::map<int32_t, int> phases;
	std::set<int32_t> synched;
	std::map<gdb::PropertyId, int32_t> probes;
	std::string pending, order;
	// Starting at the current count skips the log lines written during setup.
	uint32_t ignoredSeen = base::osGlobal.LogCount;
	CGameClock clock;
	const uint32_t start = CAppTimer::GetAppTime();
	int result = 2;
	while (CAppTimer::GetAppTime() - start < kLifetimeMs) {
		bool quit = false;
		// Every whole line waiting is taken; quit acts only after the batch, so orders behind it
		// still run.
		while (ReadOrder(pending, order)) {
			unsigned value = 0;
			if (order == "quit")
				quit = true;
			else if (sscanf(order.c_str(), "timelimit %u", &value) == 1)
				if (auto* data = static_cast<gdb::T_SERVERCONFIG*>(messages->Lock(serverConfig, nullptr, nullptr, 0))) {
					data->timelimit = value;
					messages->Unlock(serverConfig, 0);
				}
		}
		if (quit) {
			result = 0;
			break;
		}
		// The step runs once for each whole 64 ms tick that passed, with that tick's logic time:
		// none when less than a tick passed, several when the loop fell behind.
		clock.Advance([&](uint32_t time) {
			server->ProcessIncoming(time);
			server->Update(time);
		});
		// What the clients did, as lines.
		const base::TArray<int32_t>& ids = *server->GetIdArray();
		for (uint32_t i = 0; i < ids.GetSize(); ++i) {
			const CServerConnection* record = server->FindClient(ids[i]);
			if (!record)
				continue;
			// The -1 start makes the first phase seen always differ, so it is reported.
			auto entry = phases.try_emplace(ids[i], -1).first;
			// Logged in: the folders both sides hold are matched.
			if (record->IsLoggedIn() && synched.insert(ids[i]).second) {
				server->SynchFolderID(configFolder, ids[i]);
				server->SynchFolderID(shared, ids[i]);
			}
			if (entry->second != record->GetPhase()) {
				entry->second = record->GetPhase();
				Report("phase %d %d\n", static_cast<int>(ids[i]), entry->second);
			}
		}
		for (const CFrameworkServer::SNetProperty& property : server->GetNetProperties()) {
			// Creator 0 marks the server's own properties; only probes a client made are watched.
			if (property.creator == 0 || db->GetPropertyFCC(property.id) != fccT_PROBE)
				continue;
			const auto* probe = static_cast<const T_PROBE*>(db->GetPropertyData(property.id, nullptr));
			// A new entry reports both "made" and its first value.
			auto [entry, added] = probes.try_emplace(property.id, probe->value);
			if (added) {
				// As the game rules do for what a client owns.
				server->ControlProperty(property.id, property.creator);
				Report("made %s\n", db->GetPropertyName(property.id));
			}
			if (added || entry->second != probe->value) {
				entry->second = probe->value;
				Report("probe %d\n", probe->value);
			}
		}
		// LAN requests left unanswered.
		ForEachNewLogLine(ignoredSeen, [](const char* line) {
			if (strstr(line, "CmdServerInfoRequest ignored"))
				Report("ignored\n");
		});
		// The short sleep keeps the loop from spinning while staying well under a tick.
		std::this_thread::sleep_for(std::chrono::milliseconds(4));
	}
	// The server goes first, before the objects it uses are unregistered and the database is
	// deleted.
	server->Stop();
	server->Release();
	base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, nullptr);
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, nullptr);
	messages->Release();
	gdb::IGameDataBase::DeleteSingleton();
	return result;
}
