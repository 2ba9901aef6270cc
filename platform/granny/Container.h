// The layout of a binary glTF (GLB) file: a 12-byte header, then chunks of
// (length, type, data): JSON first, BIN second. Little-endian throughout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace granny::detail {

constexpr uint32_t kMagic = 0x46546C67;      // "glTF"
constexpr uint32_t kVersion = 2;
constexpr uint32_t kChunkJson = 0x4E4F534A;  // "JSON"
constexpr uint32_t kChunkBin = 0x004E4942;   // "BIN\0"
constexpr size_t kHeaderSize = 12;
constexpr size_t kChunkHeaderSize = 8;
// A model file beyond this is refused before it is parsed.
constexpr uint64_t kMaxFileSize = 256u << 20;

struct SContainer
{
	const uint8_t* Json = nullptr;
	size_t JsonSize = 0;
	const uint8_t* Bin = nullptr;
	size_t BinSize = 0;
	size_t Length = 0;  // of the GLB, at most the bytes given
};

// False with the reason when the bytes are no sound GLB container.
bool CheckContainer(const uint8_t* bytes, size_t size, SContainer& out, char* why, size_t whySize);

}  // namespace granny::detail
