// The bitmap palette "pal1" as the build draws it: 128 magenta-framed tiles
// in character code order, 16 a row, each holding its character (codes 33 to
// 126) in white from a TrueType face, and the 32-bit TGA file that carries
// it. Tests draw their bitmap surfaces the same way.
#pragma once

#include "platform/font/Font.h"

#include <cstdint>
#include <string>
#include <vector>

namespace palette {

constexpr int kTiles = 128;
constexpr int kTilesPerRow = 16;
constexpr uint32_t kFrame = 0xFFFF00FF;
constexpr uint32_t kGlyph = 0xFFFFFFFF;

struct SImage
{
	int width = 0;
	int height = 0;
	std::vector<uint32_t> pixels;  // ARGB, top row first
};

// Every tile is the face's cell (the widest advance of the printable
// characters by the cell height); false when the face cannot be opened.
bool Draw(font::IRasteriser& rasteriser, const std::string& family, int pixelSize, SImage& out);
// An uncompressed 32-bit TGA file, top row first.
std::vector<uint8_t> EncodeTGA(const SImage& image);

}  // namespace palette
