// Takes the input as a "game" record (985 bytes), then player records of 172
// bytes each, then a console line, as a server sends them. The map and mode
// copy must stay within 127 characters; the status screen must keep every
// row within 80 columns and show no control byte.
#include "base/Environment.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "fuzz/shared/QuietDatabase.h"
#include "net/service/testing/NetworkFake.h"
#include "game/logic/GameLogic.h"
#include "game/logic/GameStateTypes.h"
#include "game/logic/ServerStatus.h"
#include "net/service/Players.h"
#include "script/Console.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Builds a server-side game setup once, then feeds each input into it. Each input gets a fresh
// "Fuzz" folder: the game-state record goes into one property, later bytes fill player properties
// in a subfolder, and the rest goes to the console. The fake network reports that subfolder as the
// players folder. After the status screen refreshes, the map and mode copy and the screen text are
// checked, and any violation traps.
constexpr size_t kMaxPlayers = 20;

// GetPlayersFolder returns m_Players, which the fuzz entry sets to each input's new Players
// folder; it is 0 until the first input.
class CPlayersNetwork : public netfake::CNetworkFake
{
public:
	CPlayersNetwork() : CNetworkFake(true) {}
	gdb::FolderId GetPlayersFolder() override { return m_Players; }
	gdb::FolderId m_Players = 0;
};

struct SWorld
{
	// Built once through the static in the fuzz entry, so the registered services and the started
	// logic parser persist across all inputs.
	SWorld()
	{
		base::blGlobal.bIsServer = true;
		fuzzstart::QuietDatabase(config);
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, new CMsgSys());
		base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, new CEnvironment());
		console = static_cast<CGameConsole*>(static_cast<base::IBCom*>(script::CreateGameConsole()));
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, console);
		RegisterPlayerType();
		network = new CPlayersNetwork();
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, network);
		logic = static_cast<CGameLogicParser*>(static_cast<base::IBCom*>(CreateGameLogicParser()));
		logic->Start();
	}
	base::CFrameworkConfig config;
	CGameConsole* console = nullptr;
	CPlayersNetwork* network = nullptr;
	CGameLogicParser* logic = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld world;
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	// Short inputs return before any folder is created, so there is nothing to delete.
	if (size < sizeof(T_GAMESTATE))
		return 0;
	const gdb::FolderId folder = db->CreateFolder(0, "Fuzz");
	world.network->m_Players = db->CreateFolder(folder, "Players");
	const gdb::PropertyId state = db->CreateProperty(folder, "GameState", fccT_GAMESTATE, 1);
	memcpy(db->Lock(state, nullptr, nullptr, 0), data, sizeof(T_GAMESTATE));
	db->Unlock(state);
	size_t at = sizeof(T_GAMESTATE);
	// This stops at 20 players or when less than one record remains, and at never passes size. For
	// example, 985 + 2*172 + 10 bytes gives two players and a 10-byte console line.
	for (size_t i = 0; i < kMaxPlayers && size - at >= sizeof(T_PLAYER); ++i, at += sizeof(T_PLAYER)) {
		const std::string name = "Player " + std::to_string(i);
		const gdb::PropertyId player = db->CreateProperty(world.network->m_Players, name.c_str(), fccT_PLAYER, 1);
		memcpy(db->Lock(player, nullptr, nullptr, 0), data + at, sizeof(T_PLAYER));
		db->Unlock(player);
	}
	world.console->ClearAll();
	// c_str() cuts the line at its first zero byte; an empty remainder prints an empty line.
	world.console->Print(std::string(reinterpret_cast<const char*>(data + at), size - at).c_str(), 1);

	char map[128], mode[128];
	if (!game::CopyGameStateNames(state, map, mode) || strlen(map) > 127 || strlen(mode) > 127)
		__builtin_trap();
	for (int i = 0; i < kStatusRefreshTicks; ++i)
		world.logic->GetStatusScreen()->RefreshStatusScreen();
	const std::string& text = world.logic->GetStatusScreen()->GetText();
	size_t column = 0;
	for (const char c : text) {
		if (c == '\n') {
			column = 0;
			continue;
		}
		// column counts the characters since the last newline. Bytes of 0x80 and above pass
		// because of the unsigned cast.
		if (++column > kStatusColumns || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
			__builtin_trap();
	}
	// This removes the state and player properties, so the next input finds none of this input's
	// records.
	db->DeleteFolder(folder);
	return 0;
}
