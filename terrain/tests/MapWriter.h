// The bytes of a ".hmap" map made from functions of the sample position, for
// the terrain tests and benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

// The bytes of a map: width x height samples from the functions.
struct SMapLayout
{
	uint32_t width = 32;
	uint32_t height = 32;
	float heightScale = 0.01f;
	float waterLevel = 2.0f;
	std::function<uint16_t(uint32_t, uint32_t)> elevation = [](uint32_t, uint32_t) { return uint16_t(1000); };
	std::function<uint16_t(uint32_t, uint32_t)> water;    // a water layer when set
	std::function<uint64_t(uint32_t, uint32_t)> texture;  // a texture layer when set
};

inline std::vector<uint8_t> MakeMap(const SMapLayout& layout)
{
	std::vector<uint8_t> bytes;
	auto put = [&](uint64_t value, int count) {
		for (int i = 0; i < count; ++i)
			bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
	};
	auto putFloat = [&](float f) {
		uint32_t bits;
		memcpy(&bits, &f, sizeof bits);
		put(bits, 4);
	};
	for (char c : {'H', 'M', 'A', 'P'})
		bytes.push_back(static_cast<uint8_t>(c));
	put(1, 4);
	put(layout.width, 4);
	put(layout.height, 4);
	putFloat(layout.heightScale);
	putFloat(layout.waterLevel);
	put((layout.water ? 1u : 0u) | (layout.texture ? 2u : 0u), 4);
	put(0, 4);
	for (uint32_t y = 0; y < layout.height; ++y)
		for (uint32_t x = 0; x < layout.width; ++x)
			put(layout.elevation(x, y), 2);
	if (layout.water)
		for (uint32_t y = 0; y < layout.height; ++y)
			for (uint32_t x = 0; x < layout.width; ++x)
				put(layout.water(x, y), 2);
	if (layout.texture)
		for (uint32_t y = 0; y < layout.height; ++y)
			for (uint32_t x = 0; x < layout.width; ++x)
				put(layout.texture(x, y), 8);
	return bytes;
}
