// Image files made byte by byte for the tests: TGA files of each kind the
// codec reads and DDS files of each format the reader knows.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace imagefiles {

// The pixels (ARGB) the image tests code: red, half-clear green, clear blue
// and white.
inline constexpr uint32_t R = 0xFFFF0000, G = 0x8000FF00, B = 0x000000FF, W = 0xFFFFFFFF;

// A TGA file: the header fields, an ID field of idLength bytes, a colour
// map and the pixel bytes as given (in file order).
struct STga
{
	uint8_t imageType = 2;
	uint8_t bitsPerPixel = 32;
	int16_t width = 2;
	int16_t height = 2;
	uint8_t descriptor = 0x28;
	uint8_t idLength = 0;
	uint16_t mapLength = 0;
	uint8_t mapBits = 0;
	std::vector<uint8_t> map;
	std::vector<uint8_t> pixels;
};

inline void Put16(std::vector<uint8_t>& out, uint32_t v)
{
	out.push_back(static_cast<uint8_t>(v));
	out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v)
{
	Put16(out, v & 0xFFFF);
	Put16(out, v >> 16);
}

inline std::vector<uint8_t> Tga(const STga& t)
{
	std::vector<uint8_t> out = {t.idLength, static_cast<uint8_t>(t.mapLength ? 1 : 0), t.imageType};
	Put16(out, 0);
	Put16(out, t.mapLength);
	out.push_back(t.mapBits);
	Put16(out, 0);
	Put16(out, 0);
	Put16(out, static_cast<uint16_t>(t.width));
	Put16(out, static_cast<uint16_t>(t.height));
	out.push_back(t.bitsPerPixel);
	out.push_back(t.descriptor);
	for (uint8_t i = 0; i < t.idLength; ++i)
		out.push_back(static_cast<uint8_t>('A' + i % 26));
	out.insert(out.end(), t.map.begin(), t.map.end());
	out.insert(out.end(), t.pixels.begin(), t.pixels.end());
	return out;
}

// B, G, R, A bytes of 0xAARRGGBB pixels.
inline std::vector<uint8_t> Bgra(std::initializer_list<uint32_t> argb)
{
	std::vector<uint8_t> out;
	for (uint32_t p : argb)
		Put32(out, p);
	return out;
}

inline std::vector<uint8_t> Bgr(std::initializer_list<uint32_t> argb)
{
	std::vector<uint8_t> out;
	for (uint32_t p : argb) {
		out.push_back(static_cast<uint8_t>(p));
		out.push_back(static_cast<uint8_t>(p >> 8));
		out.push_back(static_cast<uint8_t>(p >> 16));
	}
	return out;
}

// A DDS file: the header of the pixel format (a FourCC, or masks with a bit
// count) and the level bytes as given.
struct SDds
{
	uint32_t width = 4;
	uint32_t height = 4;
	uint32_t mipCount = 0;      // 0: no mip count flag
	const char* fourCC = nullptr;
	uint32_t bits = 0, red = 0, green = 0, blue = 0, alpha = 0;
	uint32_t pixelFlags = 0;    // 0: FourCC or RGB (+alpha pixels) by the fields above
	uint32_t caps2 = 0;
	uint32_t depth = 0;
	uint32_t headerSize = 124;
	std::vector<uint8_t> data;
};

constexpr uint32_t kDdsVolume = 0x200000;
constexpr uint32_t kDdsCube = 0x200;
constexpr uint32_t kDdsAlphaOnly = 0x2;

inline std::vector<uint8_t> Dds(const SDds& d)
{
	std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
	uint32_t flags = 0x1007 | (d.mipCount ? 0x20000u : 0u) | (d.depth ? 0x800000u : 0u);
	Put32(out, d.headerSize);
	Put32(out, flags);
	Put32(out, d.height);
	Put32(out, d.width);
	Put32(out, 0);  // pitch or linear size
	Put32(out, d.depth);
	Put32(out, d.mipCount);
	for (int i = 0; i < 11; ++i)
		Put32(out, 0);
	uint32_t pf = d.pixelFlags;
	if (!pf)
		pf = d.fourCC ? 0x4u : (0x40u | (d.alpha ? 0x1u : 0u));
	Put32(out, 32);
	Put32(out, pf);
	uint32_t code = 0;
	if (d.fourCC)
		memcpy(&code, d.fourCC, 4);
	Put32(out, code);
	Put32(out, d.bits);
	Put32(out, d.red);
	Put32(out, d.green);
	Put32(out, d.blue);
	Put32(out, d.alpha);
	Put32(out, 0x1000 | (d.mipCount > 1 ? 0x400008u : 0u));
	Put32(out, d.caps2);
	Put32(out, 0);
	Put32(out, 0);
	Put32(out, 0);
	out.insert(out.end(), d.data.begin(), d.data.end());
	return out;
}

}  // namespace imagefiles
