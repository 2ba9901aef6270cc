// Player records: every connected player, and the local player of an offline
// game, is one T_PLAYER property ("plyr", 172 bytes, packed) named
// "Player <client id>" in the folder "Players" under the root. The network
// service registers the type and creates the records; the server fills the
// connection members, the game rules the references and votes.
//
// A player's main record (data type "main", the game rules') is read here
// for three words only (ReadRecordWord): the client id at byte 16, a property
// id at byte 21 and, in the record that id names, a word at byte 52. Every
// read checks the record's size first; a short read gives 0.
#pragma once

#include "engine/gdb/GameRecords.h"

namespace gdb {
class CDataType;
}

#include <cstddef>
#include <cstdint>

// member, element type, count, access level, detail level.
#define KQ_T_PLAYER_MEMBERS(X)                 \
	X(cid, INT32, 1, 2, 7)                     \
	X(ping, INT16, 1, 3, 7)                    \
	X(rate, INT32, 1, 3, 7)                    \
	X(logintime, UINT32, 1, 3, 7)              \
	X(ip_address, UINT32, 1, 3, 7)             \
	X(iteminteract, PROPERTYID, 1, 2, 8)       \
	X(gamemain, PROPERTYID, 1, 3, 7)           \
	X(team, PROPERTYID, 1, 3, 7)               \
	X(chat, PROPERTYID, 1, 2, 8)               \
	X(name, ASTRING, 40, 1, 7)                 \
	X(netstate, INT8, 1, 3, 7)                 \
	X(votecmd, INT8, 1, 1, 7)                  \
	X(votetrigger, INT8, 1, 1, 7)              \
	X(votelasttrigger, INT8, 1, 2, 8)          \
	X(voteplayer, PROPERTYID, 1, 1, 7)         \
	X(votenumber, INT32, 1, 1, 7)              \
	X(votename, ASTRING, 80, 1, 7)             \
	X(votedplayer, PROPERTYID, 1, 3, 7)        \
	X(forgive_trigger, INT8, 1, 1, 7)          \
	X(forgive_lasttrigger, INT8, 1, 2, 8)

#pragma pack(push, 1)
struct T_PLAYER
{
#define KQ_PLAYER_FIELD(member, type, count, access, detail) gdb::TRecordMember<gdb::type, count>::Type member;
	KQ_T_PLAYER_MEMBERS(KQ_PLAYER_FIELD)
#undef KQ_PLAYER_FIELD
};
#pragma pack(pop)

constexpr int kPlayerRecordBytes = 172;
static_assert(sizeof(T_PLAYER) == kPlayerRecordBytes);
static_assert(offsetof(T_PLAYER, name) == 34 && offsetof(T_PLAYER, votename) == 86 &&
              offsetof(T_PLAYER, forgive_lasttrigger) == 171);

constexpr gdb::EGDB_DATATYPEFCC fccT_PLAYER = gdb::MakeFCC("plyr");
constexpr gdb::EGDB_DATATYPEFCC fccGAMEMAIN = gdb::MakeFCC("main");
constexpr const char* kPlayersFolderName = "Players";
constexpr const char* kPlayersFolderPath = "\\Players";
constexpr const char* kPlayerNameFormat = "Player %ld";
constexpr const char* kUnnamedPlayer = "(unnamed)";
constexpr int kPlayerNameChars = sizeof(T_PLAYER::name) - 1;
constexpr int16_t kUnmeasuredPing = 999;

enum ENetState : int8_t
{
	netstateIngame = 0,
	netstateConnecting = 1,
	netstateInitializing = 2,
	netstateLocalConnection = 3,
};

// The words of a main record that the network service reads.
constexpr int kMainRecordClientId = 16;
constexpr int kMainRecordLink = 21;        // a property id
constexpr int kLinkedRecordWord = 52;      // in the record the link names

// One member of a record type: element type name, member name, count,
// access level, detail level.
struct SRecordMemberRow
{
	const char* type;
	const char* name;
	int count;
	int access;
	int detail;
};
// Registers a record type from its member rows, once: null when the code is
// taken already or there is no database.
gdb::CDataType* RegisterRecordType(const char* name, gdb::EGDB_DATATYPEFCC code, const SRecordMemberRow* rows,
                                   int count);
// Registers T_PLAYER with the game database once; a registered size other
// than 172 is reported.
void RegisterPlayerType();
// The 32-bit word at offset of a property's data; 0 when the property does
// not exist or its data ends before the word does.
uint32_t ReadRecordWord(gdb::PropertyId id, int offset);
// The byte at offset of a property's data; 0 as above.
uint8_t ReadRecordByte(gdb::PropertyId id, int offset);
// A 32-bit member of a record, by name (a shorter member is widened); 0
// when the property or the member does not exist.
uint32_t ReadRecordMember(gdb::PropertyId id, const char* member);
// A player's name as a text of at most kPlayerNameChars characters (the
// record's text need not be terminated).
void CopyPlayerName(const T_PLAYER& player, char (&out)[kPlayerNameChars + 1]);
