// The GLB container check that runs before the glTF parser sees a byte:
// header, version, length and the two chunks, each inside the file.
#include "platform/granny/Container.h"

#include <cstdio>
#include <cstring>

namespace granny::detail {
namespace {

// Builds a little-endian 32-bit word whatever the host's byte order: the bytes 01 02 00 00 give
// 0x0201.
uint32_t ReadU32(const uint8_t* p)
{
	return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// The checks run in file order and stop at the first one that fails, writing its reason into why.
// out may already hold the JSON span when a later check fails, so callers use out only after a
// true result.
bool CheckContainer(const uint8_t* bytes, size_t size, SContainer& out, char* why, size_t whySize)
{
	auto fail = [&](const char* text) {
		std::snprintf(why, whySize, "%s", text);
		return false;
	};
	if (!bytes || size < kHeaderSize)
		return fail("too short for a GLB header");
	if (ReadU32(bytes) != kMagic)
		return fail("not a binary glTF file (no \"glTF\" magic)");
	if (ReadU32(bytes + 4) != kVersion)
		return fail("not glTF version 2");
	// The offsets are 64-bit so that at plus a chunk length, each read from a 32-bit field, cannot
	// wrap.
	uint64_t length = ReadU32(bytes + 8);
	if (length > size)
		return fail("its header claims more bytes than the file holds");
	if (length > kMaxFileSize)
		return fail("larger than the largest model file read");
	uint64_t at = kHeaderSize;
	if (at + kChunkHeaderSize > length)
		return fail("no JSON chunk");
	uint64_t jsonLength = ReadU32(bytes + at);
	if (ReadU32(bytes + at + 4) != kChunkJson)
		return fail("its first chunk is not JSON");
	at += kChunkHeaderSize;
	// length - at cannot underflow, because at + kChunkHeaderSize <= length was checked above.
	// With length 100, the JSON data starts at 20 and may be at most 80 bytes.
	if (jsonLength == 0 || jsonLength > length - at)
		return fail("its JSON chunk runs past the end of the file");
	out.Json = bytes + at;
	out.JsonSize = size_t(jsonLength);
	at += jsonLength;
	if (at + kChunkHeaderSize > length)
		return fail("no BIN chunk");
	uint64_t binLength = ReadU32(bytes + at);
	if (ReadU32(bytes + at + 4) != kChunkBin)
		return fail("its second chunk is not BIN");
	at += kChunkHeaderSize;
	// An empty BIN chunk passes, unlike an empty JSON chunk.
	if (binLength > length - at)
		return fail("its BIN chunk runs past the end of the file");
	out.Bin = bytes + at;
	out.BinSize = size_t(binLength);
	// Length is the declared size and may be smaller than size. The reader then parses only the
	// declared bytes and ignores any that trail them.
	out.Length = size_t(length);
	return true;
}

}  // namespace granny::detail
