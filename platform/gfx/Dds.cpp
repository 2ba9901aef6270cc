// DDS files read in place, and DXT blocks decoded on the processor (libsquish)
// for the copies that need pixels. DDS files come from mods: every field is
// checked before a level is looked at.
#include "platform/gfx/Gfx.h"

#include <squish.h>

#include <cstring>

namespace gfx {

namespace {

// The header fields, at their offsets after the four magic bytes.
constexpr uint32_t kMagic = 0x20534444;  // "DDS "
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
constexpr size_t kOffSize = 4, kOffFlags = 8, kOffHeight = 12, kOffWidth = 16, kOffDepth = 24, kOffMipCount = 28;
constexpr size_t kOffPfSize = 76, kOffPfFlags = 80, kOffFourCC = 84, kOffBitCount = 88;
constexpr size_t kOffRedMask = 92, kOffGreenMask = 96, kOffBlueMask = 100, kOffAlphaMask = 104;
constexpr size_t kOffCaps2 = 112;

constexpr uint32_t kFlagMipMapCount = 0x20000;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfAlpha = 0x2;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kCaps2Cube = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;

constexpr uint32_t FourCC(const char (&t)[5])
{
	return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
	       static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

uint32_t Word(const unsigned char* p, size_t offset)
{
	uint32_t v = 0;
	memcpy(&v, p + offset, sizeof v);
	return v;
}

struct SMaskFormat
{
	uint32_t bits, red, green, blue, alpha;
	EFormat format;
};

// The uncompressed formats, by bit count and masks (alpha 0: none).
constexpr SMaskFormat kMaskFormats[] = {
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, FMT_A8R8G8B8},
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, FMT_X8R8G8B8},
    {16, 0xF800, 0x07E0, 0x001F, 0, FMT_R5G6B5},
    {16, 0x7C00, 0x03E0, 0x001F, 0x8000, FMT_A1R5G5B5},
    {16, 0x0F00, 0x00F0, 0x000F, 0xF000, FMT_A4R4G4B4},
    {8, 0, 0, 0, 0xFF, FMT_A8},
};

EFormat PixelFormat(const unsigned char* h, EDdsResult& why)
{
	const uint32_t flags = Word(h, kOffPfFlags);
	if (flags & kPfFourCC) {
		switch (Word(h, kOffFourCC)) {
		case FourCC("DXT1"):
			return FMT_DXT1;
		case FourCC("DXT2"):
			return FMT_DXT2;
		case FourCC("DXT3"):
			return FMT_DXT3;
		case FourCC("DXT4"):
			return FMT_DXT4;
		case FourCC("DXT5"):
			return FMT_DXT5;
		case FourCC("DX10"):
			why = DDS_DX10;
			return FMT_UNKNOWN;
		default:
			why = DDS_UNSUPPORTED;
			return FMT_UNKNOWN;
		}
	}
	if (flags & (kPfRgb | kPfAlpha)) {
		const uint32_t bits = Word(h, kOffBitCount);
		const bool rgb = flags & kPfRgb;
		const uint32_t alpha = (flags & (kPfAlphaPixels | kPfAlpha)) ? Word(h, kOffAlphaMask) : 0;
		for (const SMaskFormat& f : kMaskFormats)
			if (f.bits == bits && f.alpha == alpha && (rgb ? Word(h, kOffRedMask) : 0) == f.red &&
			    (rgb ? Word(h, kOffGreenMask) : 0) == f.green && (rgb ? Word(h, kOffBlueMask) : 0) == f.blue)
				return f.format;
	}
	why = DDS_UNSUPPORTED;
	return FMT_UNKNOWN;
}

}  // namespace

const char* DdsResultText(EDdsResult result)
{
	switch (result) {
	case DDS_OK:
		return "no error";
	case DDS_NOT_DDS:
		return "not a DDS file";
	case DDS_TRUNCATED:
		return "the file is shorter than its levels";
	case DDS_BAD_SIZE:
		return "the image size is out of range";
	case DDS_BAD_LEVELS:
		return "more mip levels than the image has";
	case DDS_VOLUME:
		return "a volume texture";
	case DDS_CUBE:
		return "a cube map";
	case DDS_DX10:
		return "an extended (DX10) header";
	default:
		return "an unsupported pixel format";
	}
}

uint32_t FullChainLevels(uint32_t width, uint32_t height)
{
	uint32_t levels = 1;
	for (uint32_t edge = width > height ? width : height; edge > 1; edge >>= 1)
		++levels;
	return levels;
}

EDdsResult ReadDds(const void* data, size_t size, SDdsImage& out)
{
	out = {};
	const auto* bytes = static_cast<const unsigned char*>(data);
	if (!bytes || size < 4)
		return DDS_NOT_DDS;
	if (Word(bytes, 0) != kMagic)
		return DDS_NOT_DDS;
	if (size < kDdsHeaderBytes)
		return DDS_TRUNCATED;
	if (Word(bytes, kOffSize) != kHeaderSize || Word(bytes, kOffPfSize) != kPixelFormatSize)
		return DDS_NOT_DDS;
	const uint32_t caps2 = Word(bytes, kOffCaps2);
	const uint32_t flags = Word(bytes, kOffFlags);
	if ((caps2 & kCaps2Volume) || ((flags & kFlagDepth) && Word(bytes, kOffDepth) > 1))
		return DDS_VOLUME;
	if (caps2 & kCaps2Cube)
		return DDS_CUBE;
	EDdsResult why = DDS_OK;
	const EFormat format = PixelFormat(bytes, why);
	if (format == FMT_UNKNOWN)
		return why;
	const uint32_t width = Word(bytes, kOffWidth), height = Word(bytes, kOffHeight);
	if (width == 0 || height == 0 || width > kMaxImageEdge || height > kMaxImageEdge)
		return DDS_BAD_SIZE;
	uint32_t levels = (flags & kFlagMipMapCount) ? Word(bytes, kOffMipCount) : 1;
	if (levels == 0)
		levels = 1;
	if (levels > FullChainLevels(width, height))
		return DDS_BAD_LEVELS;
	size_t at = kDdsHeaderBytes;
	for (uint32_t level = 0; level < levels; ++level) {
		const uint32_t w = width >> level ? width >> level : 1, h = height >> level ? height >> level : 1;
		const uint32_t n = LevelBytes(format, w, h);
		if (n == 0 || n > size - at)
			return DDS_TRUNCATED;
		out.levelData[level] = bytes + at;
		out.levelBytes[level] = n;
		at += n;
	}
	out.format = format;
	out.width = width;
	out.height = height;
	out.levels = levels;
	return DDS_OK;
}

bool DecodeDxt(EFormat format, uint32_t width, uint32_t height, const void* blocks, void* out, uint32_t pitch)
{
	int flags = 0;
	switch (format) {
	case FMT_DXT1:
		flags = squish::kDxt1;
		break;
	case FMT_DXT2:
	case FMT_DXT3:
		flags = squish::kDxt3;
		break;
	case FMT_DXT4:
	case FMT_DXT5:
		flags = squish::kDxt5;
		break;
	default:
		return false;
	}
	if (!blocks || !out || width == 0 || height == 0 || pitch < width * 4)
		return false;
	auto* pixels = static_cast<unsigned char*>(out);
	squish::DecompressImage(pixels, static_cast<int>(width), static_cast<int>(height), static_cast<int>(pitch), blocks,
	                        flags);
	// R, G, B, A bytes to the B, G, R, A order of A8R8G8B8.
	for (uint32_t y = 0; y < height; ++y) {
		unsigned char* row = pixels + static_cast<size_t>(y) * pitch;
		for (uint32_t x = 0; x < width; ++x) {
			unsigned char* p = row + 4 * x;
			const unsigned char r = p[0];
			p[0] = p[2];
			p[2] = r;
		}
	}
	return true;
}

}  // namespace gfx
