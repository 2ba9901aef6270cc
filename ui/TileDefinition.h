// One tile of a 2D surface: a rectangle of the font texture with its drawn
// size and texture coordinates. Bitmap tiles and TrueType glyphs share it.
#pragma once

#include <cstdint>

// The font texture that holds every surface; texture coordinates are pixel
// positions divided by its size.
constexpr int kFontTextureWidth = 1024;
constexpr int kFontTextureHeight = 1280;

struct STileDefinition
{
	int32_t left, top;      // top-left pixel in the font texture
	int32_t right, bottom;  // right and bottom edge
	int32_t width, height;  // drawn size in pixels
	float u0, u1;           // x / kFontTextureWidth
	float v0, v1;           // y / kFontTextureHeight
};
