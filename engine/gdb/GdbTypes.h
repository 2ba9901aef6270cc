// The small vocabulary every user of the game database shares: property and
// folder ids, data-type codes, resolved member references, event codes,
// control modes, member access levels and the replication detail levels.
#pragma once

#include <cstdint>

namespace gdb {

// A property id: bits 0..19 the slot, bits 20..31 the generation (1..2047).
// 0 is no property. Always 32 bits, whatever the width of `long`.
using PropertyId = int32_t;
// A folder id, 1..16383; 0 is no folder (the parent of every top-level folder).
using FolderId = int;

constexpr uint32_t kSlotBits = 20;
constexpr uint32_t kSlotMask = 0xFFFFF;
constexpr uint32_t kSlotCount = 0x100000;
constexpr uint32_t kFirstFixedSlot = 0xF8000;    // slots from here on are fixed slots
constexpr uint32_t kFixedSlotCount = 0x8000;
constexpr uint32_t kLastNormalSlot = kFirstFixedSlot - 1;
constexpr uint32_t kMaxGeneration = 2047;
constexpr int kFolderCount = 16384;              // folder ids 1..16383

constexpr uint32_t SlotOf(PropertyId id) { return static_cast<uint32_t>(id) & kSlotMask; }
constexpr uint32_t GenerationOf(PropertyId id) { return static_cast<uint32_t>(id) >> kSlotBits; }
constexpr bool IsFixedSlot(uint32_t slot) { return slot >= kFirstFixedSlot && slot < kSlotCount; }

// A data type's four-character code: the four bytes in memory (little-endian)
// spell the code, shorter codes padded with blanks.
enum EGDB_DATATYPEFCC : uint32_t
{
	fccNONE = 0,
};

constexpr EGDB_DATATYPEFCC MakeFCC(const char (&code)[5])
{
	return static_cast<EGDB_DATATYPEFCC>(static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
	                                     static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
	                                     static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
	                                     static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24);
}

// Codes of the base types.
constexpr EGDB_DATATYPEFCC fccINT8 = MakeFCC("i8  ");
constexpr EGDB_DATATYPEFCC fccINT16 = MakeFCC("i16 ");
constexpr EGDB_DATATYPEFCC fccINT32 = MakeFCC("i32 ");
constexpr EGDB_DATATYPEFCC fccINT64 = MakeFCC("i64 ");
constexpr EGDB_DATATYPEFCC fccUINT8 = MakeFCC("u8  ");
constexpr EGDB_DATATYPEFCC fccUINT16 = MakeFCC("u16 ");
constexpr EGDB_DATATYPEFCC fccUINT32 = MakeFCC("u32 ");
constexpr EGDB_DATATYPEFCC fccUINT64 = MakeFCC("u64 ");
constexpr EGDB_DATATYPEFCC fccREAL32 = MakeFCC("r32 ");
constexpr EGDB_DATATYPEFCC fccREAL64 = MakeFCC("r64 ");
constexpr EGDB_DATATYPEFCC fccASTRING = MakeFCC("astr");
constexpr EGDB_DATATYPEFCC fccPROPERTYID = MakeFCC("prid");
constexpr EGDB_DATATYPEFCC fccFOLDERID = MakeFCC("flid");

// A resolved member of a property's data.
struct SDataRef
{
	void* pData;
	int count;
	int offset;
	int size;
	EGDB_DATATYPEFCC fcc;
};

// Event codes the database raises; other subsystems send codes of their own.
enum EgdbEvent : int
{
	gdbEventChanged = 1,
	gdbEventInitialised = 2,
	gdbEventLinked = 4,
	gdbEventDeleting = 8,
	gdbEventPlugInTick = 10,
};

// Who controls a property: 1 this process, 0 a peer.
enum EControlMode : int
{
	gdbControlRemote = 0,
	gdbControlLocal = 1,
};

// Which way a member may cross a connection: 0 server to the controlling
// client only; 1 server to every client and controlling client to server;
// 2 never leaves its process; 3 server to every client only.
enum EMemberAccessLevel : int
{
	gdbAccessControllerOnly = 0,
	gdbAccessShared = 1,
	gdbAccessLocal = 2,
	gdbAccessServerToClients = 3,
};

// Detail levels 5, 6 and 7 are replicated reliably; 8 is never sent and is
// the level of a plain Unlock. None of 5..8 is recorded as a property's
// recent level.
constexpr int kLodPlainUnlock = 8;
constexpr bool IsReservedLOD(int level) { return level >= 5 && level <= 7; }
constexpr bool IsUnrecordedLOD(int level) { return level >= 5 && level <= 8; }

using EventCallback = void (*)(EgdbEvent event, void* user, PropertyId id, long param);

class IGameDataBase;

// A folder id kept between calls for one path, with the database and its
// count of folders made when it was looked up (CachedFolderID,
// GameDataBase.h).
struct SCachedFolder
{
	FolderId id = 0;
	const IGameDataBase* db = nullptr;
	uint64_t creations = 0;
};

}  // namespace gdb
