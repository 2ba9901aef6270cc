/*
 * Draw opens a face through the rasteriser and sizes one cell from the widest advance of codes 33
 * to 126 and the face's cell height. It then lays out kTiles framed tiles in code order,
 * kTilesPerRow to a row, blitting each drawable code's glyph into its tile. EncodeTGA turns the
 * filled SImage into a file: an 18-byte header, then four bytes per pixel.
 */
#include "ui/tools/Palette.h"

#include <algorithm>

namespace palette {

namespace {

constexpr uint32_t kFirstDrawn = 33;
constexpr uint32_t kLastDrawn = 126;

}  // namespace

bool Draw(font::IRasteriser& rasteriser, const std::string& family, int pixelSize, SImage& out)
{
	font::SFaceRequest request;
	request.family = family;
	request.pixelSize = pixelSize;
	std::unique_ptr<font::IFace> face = rasteriser.OpenFace(request);
	if (!face)
		return false;
	// Starting at 1 keeps the tiles non-empty when no glyph renders.
	int cellWidth = 1;
	font::SGlyphImage glyph;
	for (uint32_t code = kFirstDrawn; code <= kLastDrawn; ++code)
		if (face->RenderGlyph(code, glyph))
			cellWidth = std::max(cellWidth, glyph.advance);
	const int cellHeight = std::max(1, face->CellHeight());
	// A tile's drawn size is one less than its framed interior.
	const int boxWidth = cellWidth + 3, boxHeight = cellHeight + 3;
	out.width = kTilesPerRow * boxWidth;
	// With 128 tiles at 16 a row there are 8 rows; a 7 by 14 cell gives 10 by 17 boxes and a 160
	// by 136 image.
	out.height = (kTiles / kTilesPerRow) * boxHeight;
	out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
	for (int tile = 0; tile < kTiles; ++tile) {
		const int x0 = (tile % kTilesPerRow) * boxWidth, y0 = (tile / kTilesPerRow) * boxHeight;
		for (int x = x0; x < x0 + boxWidth; ++x) {
			out.pixels[static_cast<size_t>(y0) * out.width + x] = kFrame;
			out.pixels[static_cast<size_t>(y0 + boxHeight - 1) * out.width + x] = kFrame;
		}
		for (int y = y0; y < y0 + boxHeight; ++y) {
			out.pixels[static_cast<size_t>(y) * out.width + x0] = kFrame;
			out.pixels[static_cast<size_t>(y) * out.width + x0 + boxWidth - 1] = kFrame;
		}
		const uint32_t code = static_cast<uint32_t>(tile);
		// Tiles 0 to 32 and 127 keep only their frame.
		if (code < kFirstDrawn || code > kLastDrawn || !face->RenderGlyph(code, glyph))
			continue;
		const font::SClip cell = {x0 + 1, y0 + 1, x0 + 1 + cellWidth, y0 + 1 + cellHeight};
		// Centres narrower glyphs: advance 5 in a 7-wide cell shifts right by 1; the clip keeps
		// the glyph inside the cell.
		font::BlitGlyph(glyph, out.pixels.data(), out.width, x0 + 1 + (cellWidth - glyph.advance) / 2, y0 + 1, cell, kGlyph);
	}
	return true;
}

std::vector<uint8_t> EncodeTGA(const SImage& image)
{
	std::vector<uint8_t> file(18, 0);
	file[2] = 2;  // true colour
	// Width and height are stored as 16-bit little-endian values.
	file[12] = static_cast<uint8_t>(image.width);
	file[13] = static_cast<uint8_t>(image.width >> 8);
	file[14] = static_cast<uint8_t>(image.height);
	file[15] = static_cast<uint8_t>(image.height >> 8);
	file[16] = 32;
	file[17] = 0x28;  // 8 alpha bits, first row on top
	file.reserve(file.size() + image.pixels.size() * 4);
	for (uint32_t p : image.pixels) {
		// Low byte first turns each ARGB value into the blue, green, red, alpha order of TGA
		// pixels.
		file.push_back(static_cast<uint8_t>(p));
		file.push_back(static_cast<uint8_t>(p >> 8));
		file.push_back(static_cast<uint8_t>(p >> 16));
		file.push_back(static_cast<uint8_t>(p >> 24));
	}
	return file;
}

}  // namespace palette
