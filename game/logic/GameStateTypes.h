// The rules' record types: the match's game state ("game"), a team ("team"),
// the cash and score rates ("acct", "scor") and, when the rules bring none,
// a player's main record ("main"). Each is packed (no alignment), described
// once by its member table below, and registered by
// CGameLogicParser::Start, which checks the registered size against the
// record's.
//
// The records cross the network from the server, and a player's name from
// its client: a text member need not end in a NUL, so read it with
// CopyRecordText, bounded by the member.
#pragma once

#include "engine/gdb/GameRecords.h"

#include <cstddef>
#include <cstdint>

namespace gdb {
class CDataType;
}

// member, element type, count, access level, detail level.
#define KQ_T_GAMESTATE_MEMBERS(X)                   \
	X(serverconfig, PROPERTYID, 1, 3, 7)            \
	X(gamestarttime, UINT32, 1, 3, 7)               \
	X(gamestate, INT8, 1, 3, 7)                     \
	X(gamestate_trigger, INT8, 1, 3, 7)             \
	X(gamemodename, ASTRING, 128, 3, 7)             \
	X(gamemodedesc, ASTRING, 128, 3, 7)             \
	X(gamemode_type, INT8, 1, 3, 7)                 \
	X(scoretableflags, INT8, 1, 3, 7)               \
	X(winnerteam, INT8, 1, 3, 7)                    \
	X(gamemap_mapresource, ASTRING, 128, 3, 8)      \
	X(gamemap_mapname, ASTRING, 128, 3, 7)          \
	X(gamemap_maptitle, ASTRING, 128, 3, 7)         \
	X(gamemap_mapfile, ASTRING, 64, 3, 7)           \
	X(gamemap_gamearea_x, INT32, 1, 3, 7)           \
	X(gamemap_gamearea_z, INT32, 1, 3, 7)           \
	X(gamemap_gamearea_half_edge, INT32, 1, 3, 7)   \
	X(gamemap_desc_strid, ASTRING, 128, 3, 7)       \
	X(gamemap_picfilename, ASTRING, 128, 3, 8)

#define KQ_T_TEAM_MEMBERS(X)              \
	X(textcolour, UINT8, 1, 3, 7)         \
	X(iconcolour, UINT8, 1, 3, 7)         \
	X(score, INT32, 1, 3, 7)              \
	X(caps, INT32, 1, 3, 7)               \
	X(cash, INT32, 1, 3, 7)               \
	X(maxmembers, INT16, 1, 3, 7)         \
	X(avgping, INT16, 1, 3, 7)            \
	X(id, INT8, 1, 3, 7)                  \
	X(alliance, INT8, 1, 3, 7)            \
	X(winner_loser, INT8, 1, 3, 7)        \
	X(commanderId, PROPERTYID, 1, 3, 7)   \
	X(camouflageName, ASTRING, 32, 3, 7)  \
	X(teamLogoName, ASTRING, 32, 3, 7)

// The accounting (cash) and scoring (points) records share their members.
#define KQ_T_RATES_MEMBERS(X)                  \
	X(start, INT32, 1, 2, 8)                   \
	X(kill, INT32, 1, 2, 8)                    \
	X(three_kills, INT32, 1, 2, 8)             \
	X(teamkill, INT32, 1, 2, 8)                \
	X(team_injury_hitpoint, INT32, 1, 2, 8)    \
	X(selfkill, INT32, 1, 2, 8)                \
	X(heal_point, INT32, 1, 2, 8)              \
	X(heal_full, INT32, 1, 2, 8)               \
	X(heal_pickup_used, INT32, 1, 2, 8)        \
	X(heal_revive, INT32, 1, 2, 8)             \
	X(repair_point, INT32, 1, 2, 8)            \
	X(repair_vehiclefull, INT32, 1, 2, 8)      \
	X(repair_weaponfull, INT32, 1, 2, 8)       \
	X(capture, INT32, 1, 2, 8)                 \
	X(hostage_rescued, INT32, 1, 2, 8)         \
	X(hostage_killed, INT32, 1, 2, 8)          \
	X(conquest_neutral, INT32, 1, 2, 8)        \
	X(conquest_capture, INT32, 1, 2, 8)        \
	X(objective_secured, INT32, 1, 2, 8)       \
	X(target_detroyed, INT32, 1, 2, 8)         \
	X(task_completed, INT32, 1, 2, 8)          \
	X(commander_survived, INT32, 1, 2, 8)      \
	X(round_won, INT32, 1, 2, 8)               \
	X(round_survived, INT32, 1, 2, 8)

// A player's main record, registered only when the rules have not brought
// their own "main" type. The chat reads `active`; the network service reads
// `cid` and the property id `unit`.
#define KQ_T_GAMEMAIN_MEMBERS(X)       \
	X(score, INT32, 1, 3, 7)           \
	X(cash, INT32, 1, 3, 7)            \
	X(kills, INT32, 1, 3, 7)           \
	X(deaths, INT32, 1, 3, 7)          \
	X(cid, INT32, 1, 3, 7)             \
	X(flags, INT8, 1, 3, 7)            \
	X(unit, PROPERTYID, 1, 3, 7)       \
	X(reserved, INT8, 127, 3, 8)       \
	X(active, INT8, 1, 3, 7)

#define KQ_RECORD_FIELD(member, type, count, access, detail) gdb::TRecordMember<gdb::type, count>::Type member;
#pragma pack(push, 1)
struct T_GAMESTATE
{
	KQ_T_GAMESTATE_MEMBERS(KQ_RECORD_FIELD)
};
struct T_TEAM
{
	KQ_T_TEAM_MEMBERS(KQ_RECORD_FIELD)
};
struct T_ACCOUNTING
{
	KQ_T_RATES_MEMBERS(KQ_RECORD_FIELD)
};
struct T_SCORING
{
	KQ_T_RATES_MEMBERS(KQ_RECORD_FIELD)
};
struct T_GAMEMAIN
{
	KQ_T_GAMEMAIN_MEMBERS(KQ_RECORD_FIELD)
};
#pragma pack(pop)
#undef KQ_RECORD_FIELD

constexpr int kGameStateBytes = 985;
constexpr int kTeamBytes = 89;
constexpr int kAccountingBytes = 96;
constexpr int kScoringBytes = 96;
constexpr int kGameMainBytes = 153;
static_assert(sizeof(T_GAMESTATE) == kGameStateBytes && sizeof(T_TEAM) == kTeamBytes &&
              sizeof(T_ACCOUNTING) == kAccountingBytes && sizeof(T_SCORING) == kScoringBytes &&
              sizeof(T_GAMEMAIN) == kGameMainBytes);
static_assert(offsetof(T_GAMESTATE, gamemap_mapname) == 397 && offsetof(T_GAMESTATE, gamemap_gamearea_x) == 717 &&
              offsetof(T_GAMESTATE, gamemap_picfilename) == 857);
static_assert(offsetof(T_TEAM, commanderId) == 21 && offsetof(T_TEAM, teamLogoName) == 57);
static_assert(offsetof(T_GAMEMAIN, unit) == 21 && offsetof(T_GAMEMAIN, reserved) == 25 &&
              offsetof(T_GAMEMAIN, active) == 152);

constexpr gdb::EGDB_DATATYPEFCC fccT_GAMESTATE = gdb::MakeFCC("game");
constexpr gdb::EGDB_DATATYPEFCC fccT_TEAM = gdb::MakeFCC("team");
constexpr gdb::EGDB_DATATYPEFCC fccT_ACCOUNTING = gdb::MakeFCC("acct");
constexpr gdb::EGDB_DATATYPEFCC fccT_SCORING = gdb::MakeFCC("scor");
constexpr gdb::EGDB_DATATYPEFCC fccT_GAMEMAIN = gdb::MakeFCC("main");

// The offset in a player's main record of the property id of the unit the
// player plays (an item record, whose owner lies at the same offset).
constexpr int kGameMainUnitOffset = 21;
constexpr int kItemOwnerOffset = 21;

namespace game {

// Registers one record type from its table and checks its size against the
// record's ("T_TEAM different size %d != %d" through the assertion routine).
// Null when the code is registered already or there is no game database.
gdb::CDataType* RegisterGameStateType();
gdb::CDataType* RegisterTeamType();
gdb::CDataType* RegisterAccountingType();
gdb::CDataType* RegisterScoringType();
// Only when no "main" type exists.
gdb::CDataType* RegisterGameMainType();

// Copies a text member of at most `capacity` bytes, which need not end in a
// NUL, into out (of outSize bytes, NUL-terminated, cut where it must).
void CopyRecordText(const char* member, size_t capacity, char* out, size_t outSize);

// Copies the map name and game-mode name of a current "game" record into
// the two texts (at most 127 characters each); false, both untouched, when
// the id names no such record.
bool CopyGameStateNames(gdb::PropertyId id, char (&map)[128], char (&mode)[128]);

}  // namespace game
