// The font layer: TrueType faces found by family, weight and slant among the
// system's fonts and the folders added to the search, rasterised one
// character at a time into monochrome images.
//
// A face is opened at a pixel size of 1..kMaxPixelSize (the size of the em,
// as FT_Set_Pixel_Sizes(0, size) sets it). Every character of a face fills a
// cell: as wide as the character's hinted advance, as high as the face's
// ascender minus its descender (CellHeight), with the baseline Ascender()
// pixels below the cell's top. Images are clipped to their cell by whoever
// draws them (BlitGlyph). A family that is not installed opens the closest
// installed face instead (SFaceInfo::substituted); bold and italic that the
// face opened does not have are synthesised by thickening and shearing its
// outlines.
//
// Two rasterisers: the FreeType one (family lookup through fontconfig) and
// the fake of FontFake.h for tests. Faces belong to the rasteriser that
// opened them and must go before it. Nothing is locked: the main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace font {

constexpr int kMinPixelSize = 1;
constexpr int kMaxPixelSize = 255;
constexpr int kMaxFamilyChars = 127;

struct SFaceRequest
{
	std::string family;
	int pixelSize = 0;
	bool bold = false;      // weight 700, else 400
	bool italic = false;
	bool japanese = false;  // faces that cover the language "ja" first
};

// What was opened for a request.
struct SFaceInfo
{
	std::string family;        // the family of the face opened
	bool substituted = false;  // the family asked for is not installed
	bool emboldened = false;   // bold synthesised on a regular face
	bool slanted = false;      // italic synthesised on an upright face
};

// One character's image: 1 bit a pixel, most significant bit first, rows top
// down. Valid until the face's next call.
struct SGlyphImage
{
	const uint8_t* bits = nullptr;
	int pitch = 0;  // bytes a row
	int width = 0;
	int rows = 0;
	int left = 0;     // the image's first column, right of the cell's left edge
	int top = 0;      // its first row, below the cell's top
	int advance = 0;  // the cell's width
};

class IFace
{
public:
	virtual ~IFace() = default;
	virtual const SFaceInfo& Info() const = 0;
	virtual int Ascender() const = 0;
	virtual int CellHeight() const = 0;
	// The character's image and cell width; false when the face cannot
	// render it at all (a missing character renders the face's own box).
	virtual bool RenderGlyph(uint32_t code, SGlyphImage& out) = 0;
};

class IRasteriser
{
public:
	virtual ~IRasteriser() = default;
	// Font files of a folder join the search (the install's own fonts);
	// false when the folder cannot be read.
	virtual bool AddFontFolder(const std::string& posixPath) = 0;
	// Null when no face at all can be opened for the request (or its size is
	// outside kMinPixelSize..kMaxPixelSize).
	virtual std::unique_ptr<IFace> OpenFace(const SFaceRequest& request) = 0;
};

// The FreeType rasteriser with fontconfig's search; null when FreeType or
// fontconfig cannot be started.
std::unique_ptr<IRasteriser> CreateFreeTypeRasteriser();
// A FreeType rasteriser without a search: every request opens the first face
// of the one font file (for measurements and for font files from outside
// taken alone); null when FreeType cannot be started.
std::unique_ptr<IRasteriser> CreateFreeTypeFileRasteriser(const std::string& fontFile);

// A clip rectangle: [left, right) x [top, bottom).
struct SClip
{
	int left, top, right, bottom;
};

// Sets the pixels the image covers, its cell's top-left corner at (x, y), to
// colour, inside clip only. pixels holds rows of pitch pixels.
void BlitGlyph(const SGlyphImage& image, uint32_t* pixels, int pitch, int x, int y, const SClip& clip, uint32_t colour);

}  // namespace font
