// The game protocol: the commands a client and a server exchange, described
// once as a table of field layouts that the builders and the readers share,
// the constants of the connection sequence, and the two authorisation gates
// every received command passes before its handler.
//
// A reader takes a command whole or not at all: every required field must be
// there, optional trailing fields are read only when bytes remain, and
// nothing may be left over; strings are cut to their record's room (the cut
// is noted), blocks to kDeltaBufferBytes. A refused command is logged for its
// sender through the rate-limited rejection log. Builders fill the process's
// building command (CreateCommand) and return it, or null when it cannot hold
// the fields. Game thread only.
#pragma once

#include "engine/gdb/GdbTypes.h"
#include "net/service/NetPropertyDelta.h"
#include "net/service/NetworkService.h"
#include "net/transport/Command.h"

#include <cstddef>
#include <cstdint>

class CConnection;

// "BREL", most significant byte first.
constexpr uint32_t kInitCookie = 0x4252454Cu;
// The version of this protocol; the same in client and server builds.
constexpr uint16_t kProtocolVersion = 100;
// A client's only host is its server.
constexpr int32_t kServerHostId = 1;

// Synchronisation phases of a connection.
enum ESynchPhase : int
{
	synchPhaseLogin = 0,
	synchPhaseResources = 10,
	synchPhaseClock = 20,
	synchPhaseAOI = 30,
	synchPhaseLastCheckpoint = 40,
	synchPhaseInGame = 100,
};

// Results of the challenge (and of the login in the script module).
enum ELoginResult : uint8_t
{
	INIT_OK = 0,
	ERROR_DUPLICATE_CONNECT = 1,
	ERROR_UNSUPPORTED_VERSION = 2,
	ERROR_SERVER_FULL = 3,
	ERROR_LOGIN_FAILED = 4,
	ERROR_CRITICAL = 5,
};

enum EDisconnectReason : int
{
	drServerShutdown = 0,
	drFaultyResources = 1,
	drKickedForTK = 2,
	drKickedFromVote = 3,
	drKickedFromAdmin = 4,
	drBanned = 5,
	drUnauthorised = 6,
	drDropped = 7,
	drConflict = 8,
	drBadConnection = 9,
	drHighPing = 10,
	drUnknown = 11,  // also the reason of a disconnect without one
};

// The string-table key shown for a reason; null where the text "No reason"
// is shown (a missing reason, drDropped).
const char* DisconnectReasonKey(int reason, bool present);
constexpr const char* kNoReasonText = "No reason";
// The client's text of a refused challenge, a format with the result's value
// where it has one ("login failed\n" has none).
const char* LoginResultText(int result);

// Server-information types.
constexpr uint8_t kServerInfoBasic = 0;
constexpr uint8_t kServerInfoPlayers = 1;
constexpr int kServerInfoPlayersPerCommand = 10;

// Set-property flag: the server forwards the update unreliably.
constexpr uint8_t kSetPropertyForward = 0x01;

// --- Limits of the text fields (characters kept) ---
constexpr int kLoginNameChars = 239;
constexpr int kLoginPasswordChars = 63;
constexpr int kPeerPropertyNameChars = 63;  // a game-database property name
constexpr int kPeerFolderNameChars = 31;    // a game-database folder name
constexpr int kFolderPathChars = 511;
constexpr int kMapFileChars = 255;
constexpr int kServerMessageChars = 1023;
constexpr int kServerInfoTextChars = 127;
constexpr int kInfoPlayerNameChars = 39;
// A property of a base type that a peer creates holds at most this many
// elements; compound types hold one.
constexpr uint32_t kMaxPeerElementCount = 4096;

// --- The layout table ---

enum EFieldKind : uint8_t
{
	FIELD_U8,
	FIELD_U16,
	FIELD_U32,
	FIELD_MULTIBYTE,
	FIELD_STRING,  // a char array of limit + 1 in the record
	FIELD_BLOCK,   // an SCommandBlock in the record; limit: the bytes taken
};

struct SFieldLayout
{
	EFieldKind kind;
	const char* name;
	uint16_t offset;  // of the value in the command's record
	uint16_t limit;
	bool optional;    // read when bytes remain; put when the record marks it present
};

struct SCommandLayout
{
	uint8_t id;
	const char* name;
	const SFieldLayout* fields;
	int fieldCount;
	size_t recordSize;
};

// A memory block field.
struct SCommandBlock
{
	int size;
	uint8_t bytes[kDeltaBufferBytes];
};

// Every record starts with the mask of its fields that are present (bit i:
// field i of the layout) and the mask of its strings that were cut.
struct SCreatePropertyCommand
{
	uint32_t present, cut;
	uint32_t id;
	uint16_t folder;
	SCommandBlock data;
	char name[kPeerPropertyNameChars + 1];
	uint32_t count;
	uint32_t fcc;
	uint32_t time;
	uint16_t rate;    // only from the server
	uint8_t control;  // only from the server
};
struct SCreateFolderCommand
{
	uint32_t present, cut;
	uint16_t folder;
	uint16_t parent;
	char name[kPeerFolderNameChars + 1];
};
struct SDeletePropertyCommand
{
	uint32_t present, cut;
	uint32_t id;
};
struct SSetPropertyCommand
{
	uint32_t present, cut;
	uint32_t id;
	uint32_t time;
	SCommandBlock data;
	uint8_t lod;
	uint8_t flags;
};
struct SChallengeCommand
{
	uint32_t present, cut;
	uint32_t cookie;
	uint16_t version;
	uint8_t number;  // 0 when absent
};
struct SChallengeAckCommand
{
	uint32_t present, cut;
	uint32_t cookie;
	uint8_t result;
	uint32_t value;
	uint8_t number;  // 0 when absent
};
struct SInitClientCommand
{
	uint32_t present, cut;
	char login[kLoginNameChars + 1];
	char password[kLoginPasswordChars + 1];
	uint16_t rate;
};
struct SInitAckCommand
{
	uint32_t present, cut;
	uint16_t rate;
	char mapFile[kMapFileChars + 1];
	uint32_t areaX;
	uint32_t areaZ;
	uint32_t areaHalfEdge;
	char message[kServerMessageChars + 1];
};
struct SSynchFolderCommand
{
	uint32_t present, cut;
	uint16_t folder;
	char path[kFolderPathChars + 1];
};
struct SSyncPropertyCommand
{
	uint32_t present, cut;
	uint32_t id;
	uint16_t folder;
	char name[kPeerPropertyNameChars + 1];
};
struct SCheckpointCommand
{
	uint32_t present, cut;
	uint8_t phase;  // present only when the sender reports one
};
struct SClockRequestCommand
{
	uint32_t present, cut;
	uint32_t clientTime;
};
struct SClockReplyCommand
{
	uint32_t present, cut;
	uint32_t clientTime;
	uint32_t serverTime;
};
struct SDisconnectCommand
{
	uint32_t present, cut;
	uint8_t reason;  // present only when there is one
};
struct SKeepAliveCommand
{
	uint32_t present, cut;
	uint32_t time;
};
struct SServerInfoRequestCommand
{
	uint32_t present, cut;
	uint8_t type;
};
// Type 0; a field after the number of players that is absent keeps its
// default (0, "???" for map and game mode, "" for the map name).
struct SServerInfoCommand
{
	uint32_t present, cut;
	uint8_t type;
	char name[kServerInfoTextChars + 1];
	uint8_t players;
	uint16_t maxPlayers;
	uint32_t version;
	char map[kServerInfoTextChars + 1];
	char mode[kServerInfoTextChars + 1];
	char mapName[kServerInfoTextChars + 1];
	uint8_t passwordProtected;
};
// One entry of a type-1 reply.
struct SServerInfoPlayer
{
	uint32_t present, cut;
	char name[kInfoPlayerNameChars + 1];
	uint16_t ping;
	uint16_t minutes;
};
struct SServerInfoPlayersCommand
{
	uint32_t present, cut;
	uint8_t type;
	int count;
	SServerInfoPlayer players[kServerInfoPlayersPerCommand];
};

// The layouts, one per command form.
extern const SCommandLayout kCreatePropertyLayout;
extern const SCommandLayout kCreateFolderLayout;
extern const SCommandLayout kDeletePropertyLayout;
extern const SCommandLayout kSetPropertyLayout;
extern const SCommandLayout kChallengeLayout;
extern const SCommandLayout kChallengeAckLayout;
extern const SCommandLayout kInitClientLayout;
extern const SCommandLayout kInitAckLayout;
extern const SCommandLayout kSynchFolderLayout;
extern const SCommandLayout kSyncPropertyLayout;
extern const SCommandLayout kCheckpointLayout;
extern const SCommandLayout kClockRequestLayout;
extern const SCommandLayout kClockReplyLayout;
extern const SCommandLayout kDisconnectLayout;
extern const SCommandLayout kKeepAliveLayout;
extern const SCommandLayout kServerInfoRequestLayout;
extern const SCommandLayout kServerInfoLayout;         // type 0
extern const SCommandLayout kServerInfoPlayersLayout;  // type 1: the type byte
extern const SCommandLayout kServerInfoPlayerLayout;   // one entry of type 1

// Reads the command whole into the layout's record (which is cleared
// first); false, logged for the sender, when it does not match the layout.
bool ReadCommand(CCommand& command, const SCommandLayout& layout, void* record);
// Builds the layout's command from its record into the building command.
CCommand* BuildCommand(const SCommandLayout& layout, const void* record);

// --- Typed readers ---
bool ReadCreateProperty(CCommand& command, SCreatePropertyCommand& out);
bool ReadCreateFolder(CCommand& command, SCreateFolderCommand& out);
bool ReadDeleteProperty(CCommand& command, SDeletePropertyCommand& out);
bool ReadSetProperty(CCommand& command, SSetPropertyCommand& out);
bool ReadChallenge(CCommand& command, SChallengeCommand& out);
bool ReadChallengeAck(CCommand& command, SChallengeAckCommand& out);
bool ReadInitClient(CCommand& command, SInitClientCommand& out);
bool ReadInitAck(CCommand& command, SInitAckCommand& out);
bool ReadSynchFolder(CCommand& command, SSynchFolderCommand& out);
bool ReadSyncProperty(CCommand& command, SSyncPropertyCommand& out);
bool ReadCheckpoint(CCommand& command, SCheckpointCommand& out);
bool ReadClockRequest(CCommand& command, SClockRequestCommand& out);
bool ReadClockReply(CCommand& command, SClockReplyCommand& out);
bool ReadDisconnect(CCommand& command, SDisconnectCommand& out);
bool ReadKeepAlive(CCommand& command, SKeepAliveCommand& out);
bool ReadServerInfoRequest(CCommand& command, SServerInfoRequestCommand& out);
// The reply's type: 0, 1, or -1 when the command has no type byte.
int ReadServerInfoType(CCommand& command);
bool ReadServerInfo(CCommand& command, SServerInfoCommand& out);
// At most kServerInfoPlayersPerCommand entries.
bool ReadServerInfoPlayers(CCommand& command, SServerInfoPlayersCommand& out);

// --- Builders ---
CCommand* BuildSetPropertyCommand(gdb::PropertyId id, uint32_t timeStamp, const void* data, int size, uint8_t lod,
                                  uint8_t flags);
// The property's folder, name and data type come from the game database; a
// property that does not exist gives null. The long form adds the update
// rate and the control mode (server to client).
CCommand* BuildCreatePropertyCommand(gdb::PropertyId id, const void* data, int size, uint32_t timeStamp);
CCommand* BuildCreatePropertyCommand(gdb::PropertyId id, const void* data, int size, uint32_t timeStamp,
                                     int16_t updateRate, uint8_t controlMode);
CCommand* BuildCreateFolderCommand(gdb::FolderId folder, gdb::FolderId parent, const char* name);
CCommand* BuildDeletePropertyCommand(gdb::PropertyId id);
CCommand* BuildChallengeCommand(uint8_t number);
CCommand* BuildChallengeAckCommand(uint8_t result, uint32_t value, uint8_t number);
CCommand* BuildInitClientCommand(const char* login, const char* password, uint16_t rate);
CCommand* BuildInitAckCommand(uint16_t rate, const char* mapFile, uint32_t areaX, uint32_t areaZ,
                              uint32_t areaHalfEdge, const char* message);
CCommand* BuildSynchFolderCommand(gdb::FolderId folder, const char* path);
CCommand* BuildSyncPropertyCommand(gdb::PropertyId id, gdb::FolderId folder, const char* name);
// The phase is appended only when it is not negative.
CCommand* BuildCheckpointCommand(int phase);
CCommand* BuildClockRequestCommand(uint32_t clientTime);
CCommand* BuildClockReplyCommand(uint32_t clientTime, uint32_t serverTime);
// The reason is appended only when it is not -1.
CCommand* BuildDisconnectCommand(int reason);
// Carries the current game-logic time.
CCommand* BuildKeepAliveCommand();
CCommand* BuildServerInfoRequestCommand(uint8_t type);
CCommand* BuildServerInfoCommand(const SServerInfoCommand& info);
CCommand* BuildServerInfoPlayersCommand(const SServerInfoPlayer* players, int count);

// --- Checks of what peers name ---

// A property or folder name from a peer: not empty, not cut, no backslash
// and no control byte.
bool IsValidPeerName(const char* name, bool cut);
// A peer's creation: a valid name, a registered data type and an element
// count of 1 for a compound type (at most kMaxPeerElementCount for a base
// type). False is logged for the sender.
bool CheckPeerCreation(const SCreatePropertyCommand& creation, int32_t sender);
// Whether field i of a record read by its layout was cut.
constexpr bool IsFieldCut(uint32_t cut, int field) { return (cut >> field & 1u) != 0; }

// --- The authorisation gates ---

// What the client's gate knows of its connection.
struct SClientGateState
{
	int32_t serverHost;
	bool challengeAcknowledged;
	bool loggedIn;
};
// True when the command may reach its handler; a refusal is logged.
bool ClientGateAccepts(const SClientGateState& state, int32_t sender, uint8_t id);
// entry: the sender's connection record, null when it has none.
bool ServerGateAccepts(const CConnection* entry, int32_t sender, uint8_t id);
