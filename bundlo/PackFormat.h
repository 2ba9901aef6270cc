// The byte layout of a pack archive, described once:
//
//   header (16 or 20 bytes) | entry data, back to back | directory (to the end)
//
// Header, first form:  "BRELLPAK", directory offset (8, big-endian).
// Header, second form: FA D0 DE 0D FA D0 DE 0D, flags (4, big-endian),
//                      directory offset (8, big-endian).
// Flags bit 7 selects the scrambled directory layout.
//
// Directory, plain layout (big-endian): a folder node is an item count (4)
// and the items: name length L (1), name (L), type (1; bit 0 a folder), then
// for a folder its node, for a file offset (8), stored size (8), mode (4).
// Scrambled layout (little-endian): a folder node is the counts block (8,
// scrambled: subfolders, files), each subfolder as L (1), name and a zero
// (L+1, scrambled), type (1), its node; each file as L, name and zero, type,
// and the record (20, scrambled: offset, stored size, mode).
//
// Entry data by mode: 0 the bytes; 1 the uncompressed size (4, little-endian)
// and a zlib stream; 2 the bytes with every 4096-byte chunk scrambled; 3 as 1
// with the stream scrambled as one block; 0xFADEFADE (deleted marker) none.
//
// Every count, length, offset and size read from a pack is checked against
// the real file before it is used: a malformed directory rejects the pack.
#pragma once

#include "bundlo/BundloContext.h"
#include "bundlo/FolderTree.h"
#include "bundlo/Pooled.h"

#include <cstdint>
#include <cstdio>

namespace Bundlo {

constexpr uint8_t kMagicPlain[8] = {'B', 'R', 'E', 'L', 'L', 'P', 'A', 'K'};
constexpr uint8_t kMagicFlagged[8] = {0xFA, 0xD0, 0xDE, 0x0D, 0xFA, 0xD0, 0xDE, 0x0D};
constexpr uint32_t kHeaderSizePlain = 16;
constexpr uint32_t kHeaderSizeFlagged = 20;
constexpr uint32_t kDirOffsetPosPlain = 8;
constexpr uint32_t kDirOffsetPosFlagged = 12;
constexpr uint32_t kFlagScrambledDirectory = 0x80;
constexpr uint32_t kTypeFolder = 0x01;      // item type bit 0
constexpr uint32_t kTypeUnlisted = 0x02;    // file type bit 1: left out of listings
constexpr size_t kChunkBytes = 4096;        // copy buffer and scramble chunk of stored entries
constexpr size_t kSizeFieldBytes = 4;       // uncompressed size before a compressed stream
constexpr size_t kFileRecordBytes = 20;     // offset, stored size, mode
// Smallest items, for checking counts against the bytes left.
constexpr uint64_t kMinPlainItemBytes = 1 + 1 + 1 + 4;           // L, name, type, empty node
constexpr uint64_t kMinScrambledFolderBytes = 1 + 2 + 1 + 8;     // L, name + zero, type, counts
constexpr uint64_t kMinScrambledFileBytes = 1 + 2 + 1 + kFileRecordBytes;
// Bounds of a compressed entry's declared size: zlib's deflate expands at
// most 1032 times, and no entry decodes to more than 1 GiB.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kMaxUncompressedBytes = 1ull << 30;

bool IsKnownMode(uint32_t mode);
bool IsCompressedMode(uint32_t mode);

// The keyless scramble transform: byte i (1-based) of a block becomes a
// fixed bijective function of its value and i; no byte depends on another.
uint8_t ScrambleByte(uint8_t value, uint32_t index);
uint8_t UnscrambleByte(uint8_t value, uint32_t index);
void ScramblePackBytes(uint8_t* block, size_t n);
void UnscramblePackBytes(uint8_t* block, size_t n);
// Unscrambles n bytes that sit at a position of a stored entry scrambled in chunks.
void UnscrambleChunked(uint8_t* bytes, size_t n, uint64_t entryPosition);

struct SPackHeader
{
	bool bFlagged = false;  // second form
	uint32_t nFlags = 0;
	uint64_t nDirOffset = 0;
	uint32_t Size() const { return bFlagged ? kHeaderSizeFlagged : kHeaderSizePlain; }
	bool Scrambled() const { return (nFlags & kFlagScrambledDirectory) != 0; }
};

enum EHeaderResult
{
	kHeaderPack,
	kHeaderNotPack,    // unreadable, or neither magic
	kHeaderMalformed,  // a pack magic with a broken header (see the message)
};

// Reads the header at the start of the file and checks it against the file's size.
EHeaderResult ReadPackHeader(FILE* file, uint64_t fileSize, SPackHeader& header, CPoolString& error);
// Writes a new pack: header with the directory offset right after it, and an empty root.
bool WriteNewPack(FILE* file, uint32_t flags);

// Reads the directory of a pack whose header has been read into the root.
// On failure the message names the fault and its offset; the tree then holds
// what was read and is discarded by the caller.
bool ReadPackDirectory(FILE* file, uint64_t fileSize, const SPackHeader& header, SFolderNode* root, CPoolString& error);
// Serialises a folder and, recursively, its subfolders.
void WritePackDirectory(const SFolderNode* folder, bool scrambled, TPoolVector<uint8_t>& out);

}  // namespace Bundlo
