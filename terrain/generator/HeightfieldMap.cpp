/*
 * Loads a .hmap map into memory. Read takes the 32-byte header from a byte source, and ParseHeader
 * checks it against the total file size. ReadLayer then decodes the elevation layer and each
 * flagged optional layer in fixed-size chunks. The in-memory Read wraps a buffer in CMemorySource
 * and follows the same path. m_Header is stored only after every layer is read, so IsLoaded stays
 * false after any failure, and Clear frees the layers' storage.
 */
#include "terrain/generator/HeightfieldMap.h"

#include <cmath>
#include <cstring>
#include <new>

namespace teg {

namespace {

constexpr char kMagic[4] = {'H', 'M', 'A', 'P'};
// A layer flag outside these two makes the file refused.
constexpr uint32_t kKnownLayers = kHeightfieldLayerWater | kHeightfieldLayerTexture;
// Samples decoded per read, so a layer never needs a second copy of itself.
constexpr size_t kChunkSamples = 4096;

// Decodes little-endian whatever the host byte order is.
uint32_t U32(const uint8_t* p)
{
	return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
	       static_cast<uint32_t>(p[3]) << 24;
}

// memcpy reinterprets the bits as a float without breaking aliasing rules.
float F32(const uint8_t* p)
{
	const uint32_t bits = U32(p);
	float value;
	memcpy(&value, &bits, sizeof value);
	return value;
}

// Accepts 16, 32, ... 16384; 0 fails the first test, so a width of 0 can mean an empty map.
bool ValidSide(uint32_t side) { return side >= kHeightfieldGranule && side <= kHeightfieldMaxSide && side % kHeightfieldGranule == 0; }

// Fills a layer of little-endian samples of Bytes bytes each.
template <class T, size_t Bytes>
bool ReadLayer(IHeightfieldSource& source, std::vector<T>& layer, size_t samples)
{
	try {
		// resize may throw for a huge layer; catching bad_alloc turns that into a failed read.
		layer.resize(samples);
	} catch (const std::bad_alloc&) {
		return false;
	}
	// The stack buffer holds one chunk: 8192 bytes for 2-byte samples and 32768 bytes for 8-byte
	// ones.
	uint8_t chunk[kChunkSamples * Bytes];
	for (size_t done = 0; done < samples;) {
		const size_t n = samples - done < kChunkSamples ? samples - done : kChunkSamples;
		if (!source.Read(chunk, n * Bytes))
			return false;
		for (size_t i = 0; i < n; ++i) {
			T value = 0;
			for (size_t b = 0; b < Bytes; ++b)
				value |= static_cast<T>(static_cast<T>(chunk[i * Bytes + b]) << (8 * b));
			layer[done + i] = value;
		}
		done += n;
	}
	return true;
}

class CMemorySource : public IHeightfieldSource
{
public:
	CMemorySource(const uint8_t* bytes, size_t size) : m_pBytes(bytes), m_uSize(size) {}

	bool Read(void* destination, size_t size) override
	{
		// Comparing against the remaining bytes cannot overflow the way position plus size could;
		// a short buffer fails without copying.
		if (size > m_uSize - m_uPosition)
			return false;
		memcpy(destination, m_pBytes + m_uPosition, size);
		m_uPosition += size;
		return true;
	}

private:
	const uint8_t* m_pBytes;
	size_t m_uSize;
	size_t m_uPosition = 0;
};

}  // namespace

uint64_t CHeightfieldMap::FileSize(const SHeightfieldHeader& header)
{
	// Uses 64-bit arithmetic because a 16384 x 16384 map with both layers needs 32 + 12 x
	// 268435456 bytes, far beyond 32 bits. A 16 x 16 map with water only is 32 + 512 + 512 = 1056
	// bytes.
	const uint64_t samples = uint64_t(header.width) * header.height;
	uint64_t size = kHeightfieldHeaderSize + 2 * samples;
	if (header.layers & kHeightfieldLayerWater)
		size += 2 * samples;
	if (header.layers & kHeightfieldLayerTexture)
		size += 8 * samples;
	return size;
}

bool CHeightfieldMap::ParseHeader(const uint8_t (&bytes)[kHeightfieldHeaderSize], uint64_t fileSize,
                                  SHeightfieldHeader& header, std::string& error)
{
	if (memcmp(bytes, kMagic, sizeof kMagic) != 0) {
		error = "not a heightfield map (no \"HMAP\")";
		return false;
	}
	header.version = U32(bytes + 4);
	header.width = U32(bytes + 8);
	header.height = U32(bytes + 12);
	header.heightScale = F32(bytes + 16);
	header.waterLevel = F32(bytes + 20);
	header.layers = U32(bytes + 24);
	const uint32_t reserved = U32(bytes + 28);
	if (header.version != kHeightfieldVersion) {
		error = "version " + std::to_string(header.version) + " is not 1";
		return false;
	}
	if (!ValidSide(header.width) || !ValidSide(header.height)) {
		error = "size " + std::to_string(header.width) + " x " + std::to_string(header.height) +
		        " is not a multiple of 16 from 16 to 16384";
		return false;
	}
	// heightScale must be positive and finite, since a height is a sample times the scale;
	// waterLevel may be any finite value, including a negative one.
	if (!std::isfinite(header.heightScale) || header.heightScale <= 0.0f || !std::isfinite(header.waterLevel)) {
		error = "the height scale or the water level is not a usable number";
		return false;
	}
	if ((header.layers & ~kKnownLayers) != 0 || reserved != 0) {
		error = "unknown layer flags or reserved bits";
		return false;
	}
	const uint64_t expected = FileSize(header);
	// The match must be exact, so trailing bytes are refused just like missing ones.
	if (expected != fileSize) {
		error = "the header describes " + std::to_string(expected) + " bytes, the file has " +
		        std::to_string(fileSize);
		return false;
	}
	return true;
}

bool CHeightfieldMap::Read(IHeightfieldSource& source, uint64_t fileSize, std::string& error)
{
	Clear();
	uint8_t bytes[kHeightfieldHeaderSize];
	// Checking fileSize first gives the short-file message without touching the source.
	if (fileSize < kHeightfieldHeaderSize || !source.Read(bytes, sizeof bytes)) {
		error = "shorter than its header";
		return false;
	}
	SHeightfieldHeader header;
	if (!ParseHeader(bytes, fileSize, header, error))
		return false;
	const size_t samples = size_t(header.width) * header.height;
	bool read = ReadLayer<uint16_t, 2>(source, m_Elevation, samples);
	if (read && (header.layers & kHeightfieldLayerWater))
		read = ReadLayer<uint16_t, 2>(source, m_Water, samples);
	if (read && (header.layers & kHeightfieldLayerTexture))
		read = ReadLayer<uint64_t, 8>(source, m_Texture, samples);
	// A failure in any layer clears the layers already read, so a partial map is not kept.
	if (!read) {
		Clear();
		error = "the samples could not be read";
		return false;
	}
	// Storing the header last keeps IsLoaded false until every layer is in place.
	m_Header = header;
	return true;
}

bool CHeightfieldMap::Read(const uint8_t* bytes, size_t size, std::string& error)
{
	if (!bytes) {
		Clear();
		error = "no data";
		return false;
	}
	CMemorySource source(bytes, size);
	// The buffer size doubles as fileSize, so the header must describe exactly size bytes.
	return Read(source, size, error);
}

void CHeightfieldMap::Clear()
{
	m_Header = {};
	// Swapping with empty vectors frees the storage, which clear alone would keep.
	std::vector<uint16_t>().swap(m_Elevation);
	std::vector<uint16_t>().swap(m_Water);
	std::vector<uint64_t>().swap(m_Texture);
}

}  // namespace teg
