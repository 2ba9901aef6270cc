// The map format of the heightfield generator, ".hmap": a 32-byte
// little-endian header, then the elevation samples and the optional water and
// texture samples, each layer row by row.
//
// | offset | size | field |
// |---|---|---|
// | 0 | 4 | "HMAP" |
// | 4 | 4 | version, 1 |
// | 8 | 4 | width in samples: a multiple of 16, 16 to 16384 |
// | 12 | 4 | height in samples: the same |
// | 16 | 4 | height scale (float): a sample's height is its value times it |
// | 20 | 4 | water level (float) |
// | 24 | 4 | layer flags: 1 water, 2 texture; no others |
// | 28 | 4 | reserved, 0 |
// | 32 | 2 wh | elevation, u16 per sample; 0xFFFF: no height |
// | ... | 2 wh | water (flag 1), u16 per sample |
// | ... | 8 wh | texture (flag 2), u64 per sample: 14 four-bit layer weights |
//
// A file is read only when every field is valid and its size is exactly what
// the header describes; anything else is refused with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace teg {

constexpr uint32_t kHeightfieldHeaderSize = 32;
constexpr uint32_t kHeightfieldVersion = 1;
constexpr uint32_t kHeightfieldGranule = 16;  // sizes are multiples of a block
constexpr uint32_t kHeightfieldMaxSide = 16384;
constexpr uint32_t kHeightfieldLayerWater = 1;
constexpr uint32_t kHeightfieldLayerTexture = 2;
constexpr uint16_t kNoSample = 0xFFFF;

struct SHeightfieldHeader
{
	uint32_t version;
	uint32_t width;
	uint32_t height;
	float heightScale;
	float waterLevel;
	uint32_t layers;
};

// Where the bytes come from: reads exactly size bytes, false when it cannot.
class IHeightfieldSource
{
public:
	virtual bool Read(void* destination, size_t size) = 0;

protected:
	~IHeightfieldSource() = default;
};

class CHeightfieldMap
{
public:
	// The bytes a file of this header has.
	static uint64_t FileSize(const SHeightfieldHeader& header);
	// Checks a header against the size of its file; the reason in error.
	static bool ParseHeader(const uint8_t (&bytes)[kHeightfieldHeaderSize], uint64_t fileSize,
	                        SHeightfieldHeader& header, std::string& error);

	// The whole map from a source of fileSize bytes; on failure the map is
	// empty and error says why.
	bool Read(IHeightfieldSource& source, uint64_t fileSize, std::string& error);
	// The same from bytes in memory.
	bool Read(const uint8_t* bytes, size_t size, std::string& error);
	void Clear();

	bool IsLoaded() const { return m_Header.width != 0; }
	const SHeightfieldHeader& GetHeader() const { return m_Header; }
	uint32_t GetWidth() const { return m_Header.width; }
	uint32_t GetHeight() const { return m_Header.height; }
	bool HasWater() const { return !m_Water.empty(); }
	bool HasTexture() const { return !m_Texture.empty(); }
	// Samples by sample index; callers stay inside the map.
	uint16_t Elevation(uint32_t x, uint32_t y) const { return m_Elevation[size_t(y) * m_Header.width + x]; }
	uint16_t Water(uint32_t x, uint32_t y) const { return m_Water[size_t(y) * m_Header.width + x]; }
	uint64_t Texture(uint32_t x, uint32_t y) const { return m_Texture[size_t(y) * m_Header.width + x]; }

private:
	SHeightfieldHeader m_Header = {};
	std::vector<uint16_t> m_Elevation;
	std::vector<uint16_t> m_Water;
	std::vector<uint64_t> m_Texture;
};

}  // namespace teg
