// The game state of the service tests and of the two-process test's server
// program: the record the server reads at a login, its member table, and a
// game logic that names the state's property.
#pragma once

#include "base/Com.h"
#include "engine/gdb/GdbTypes.h"
#include "net/service/NetworkService.h"
#include "net/service/Players.h"

#include <cstdint>

namespace servicetest {

#pragma pack(push, 1)
struct T_TESTSTATE
{
	char gamemap_mapfile[256];
	int32_t gamemap_gamearea_x, gamemap_gamearea_z, gamemap_gamearea_half_edge;
	char gamemap_mapname[64];
};
#pragma pack(pop)
constexpr gdb::EGDB_DATATYPEFCC fccT_TESTSTATE = gdb::MakeFCC("game");
constexpr SRecordMemberRow kStateMembers[] = {
	{"ASTRING", "gamemap_mapfile", 256, 3, 7},   {"INT32", "gamemap_gamearea_x", 1, 3, 7},
	{"INT32", "gamemap_gamearea_z", 1, 3, 7},    {"INT32", "gamemap_gamearea_half_edge", 1, 3, 7},
	{"ASTRING", "gamemap_mapname", 64, 3, 7},
};
// Registers the record type under a name of the caller's.
inline void RegisterTestStateType(const char* name)
{
	RegisterRecordType(name, fccT_TESTSTATE, kStateMembers,
	                   static_cast<int>(sizeof kStateMembers / sizeof kStateMembers[0]));
}

class CFakeGameLogic : public base::IBCom, public INetGameState
{
public:
	gdb::PropertyId GetGameStateID() override { return state; }
	gdb::PropertyId state = 0;
};

}  // namespace servicetest
