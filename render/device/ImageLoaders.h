// The image loaders of the 3D device layer: the TGA codec (reading through
// stb_image, writing 32-bit files of our own) and the DDS loader (the reader
// of platform/gfx). The image helper (ImageHelper.h) chooses between them.
//
// Image files come from mods. Before anything is allocated for an image its
// header is checked: edges 1..gfx::kMaxImageEdge, a depth and kind the
// loader reads, and a file long enough for its pixels and levels. A
// rejected file is reported once by its name (ReportRejectedImage) and
// leaves the texture or rectangle as it was. Main thread only.
#pragma once

#include "render/device/DeviceTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace base {
class IFile;
}
class IBrellTexture;

// What the texture manager learns of an image file.
struct SImageInfo
{
	uint32_t width;
	uint32_t height;
	uint32_t alphaBits;
	uint32_t levels;  // mip levels stored in the file; 0: none
	uint32_t format;  // ETextureFormat or a preference id
};

// A whole file in memory.
struct SFileMemory
{
	unsigned char* data;
	uint32_t size;
};

// Larger files are not read: no valid image of the named maximum edge needs
// more.
constexpr uint32_t kMaxImageFileBytes = 96u << 20;

// Reads the whole file; data is null (and reported) when it cannot be read
// or is larger than kMaxImageFileBytes. FreeFileMemory frees the block.
SFileMemory LoadFileToMemory(base::IFile* file);
void FreeFileMemory(SFileMemory& memory);

// Reports a rejected image file the first time its name is seen; later
// rejections of the same name are silent.
void ReportRejectedImage(const char* fileName, const char* why);
// Forgets the names reported so far (tests).
void ForgetRejectedImages();

// --- TGA ---

constexpr uint32_t kTGAHeaderBytes = 18;
constexpr uint32_t kMaxTGAWriteEdge = 32767;  // readers take the edges as signed 16 bits

// The 18-byte header, little-endian on disk.
struct STGAHeader
{
	uint8_t idLength;
	uint8_t colourMapType;
	uint8_t imageType;  // 1 colour-mapped, 2 true colour, 3 grey; +8 run-length encoded
	uint16_t colourMapFirst;
	uint16_t colourMapLength;
	uint8_t colourMapBits;
	uint16_t xOrigin, yOrigin;
	int16_t width, height;
	uint8_t bitsPerPixel;
	uint8_t descriptor;  // bit 5: the first row is the top row
};

enum ETGAResult : uint32_t
{
	TGA_OK,
	TGA_TRUNCATED,    // shorter than its header, map or pixels
	TGA_BAD_SIZE,     // an edge below 1 or above the maximum
	TGA_UNSUPPORTED,  // an image kind or depth that is not read
	TGA_UNREADABLE,   // the decoder refused the data
};

class CTGACodec
{
public:
	static const char* ResultText(ETGAResult result);
	// False when the data is shorter than a header.
	static bool ReadHeader(const void* data, size_t size, STGAHeader& out);
	// Every check of a file in memory, before its pixels are decoded.
	static ETGAResult Check(const void* data, size_t size, STGAHeader& header);
	// Decodes the file into the rectangle (8, 16 or 32 bits per pixel,
	// converted by its format record, clipped to it): rows top-down when the
	// file's first row is its top row, else from the rectangle's last row up.
	// Grey images give alpha = grey, true-colour images without alpha 255.
	static ETGAResult Decode(const void* data, size_t size, const SGfxRect& dest);
	// A 32-bit bottom-up TGA file of the rectangle (8, 16, 24 or 32 bits per
	// pixel; formats without alpha give alpha 255). False for edges above
	// kMaxTGAWriteEdge.
	static bool Encode(const SGfxRect& source, std::vector<uint8_t>& out);

	// Width, height and alpha bits (8 for 32-bit images) of a file; the
	// result of the checks (the record is unchanged unless TGA_OK).
	ETGAResult GetImageInfo(base::IFile* file, SImageInfo* info);
	// 1 when the file was decoded into the rectangle, else 0 (reported).
	int Load(const SGfxRect* dest, base::IFile* file);
	// 1 when the whole file was written, else 0.
	int Save(const SGfxRect* source, base::IFile* file);
};

// --- DDS ---

class CDDSLoader
{
public:
	// Width, height and levels of the file; for DXT1..5 the format (5, 7, 8,
	// 9, 10) and the alpha bits (4 for DXT3, 8 for DXT5), 0 else; other
	// formats leave the format as the caller set it. Nothing is written unless
	// the file reads.
	uint32_t GetImageInfo(const SFileMemory& memory, SImageInfo* info);
	// The texture takes the file's format, size and levels (managed pool),
	// with DXT data decoded on the processor where the device has no S3TC. A
	// volume texture is reported with the engine's message; any rejected file
	// leaves the texture as it was. The gfx::EDdsResult of the file.
	uint32_t LoadGfx(const SFileMemory& memory, IBrellTexture* texture);
};
