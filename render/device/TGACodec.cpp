// The TGA codec: files are checked here, decoded by stb_image (Debian's
// libstb holds its implementation) and converted row by row into the
// destination's format; files are written by our own 32-bit writer.
#include "render/device/ImageLoaders.h"

#include "base/File.h"
#include "platform/gfx/Gfx.h"

#include <stb/stb_image.h>

#include <cstring>

namespace {

// Image type codes of header byte 2; the run-length bit is added to a kind, so type 10 (2 | 8) is
// run-length true colour and type 9 is run-length colour-mapped.
constexpr uint8_t kTypeColourMapped = 1;
constexpr uint8_t kTypeTrueColour = 2;
constexpr uint8_t kTypeGrey = 3;
constexpr uint8_t kTypeRunLength = 8;
// Descriptor bit set when the file stores its top row first; Decode reads only this bit of the
// descriptor.
constexpr uint8_t kDescriptorTopFirst = 0x20;
constexpr uint8_t kDescriptorWritten = 8;  // 8 alpha bits, bottom row first
constexpr uint32_t kRunPixels = 128;       // pixels of the longest run-length packet

// Little-endian 16-bit read: the bytes 0x34, 0x12 give 0x1234.
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One 8-bit channel value into its place in a pixel of the format.
uint32_t Place(uint32_t value, uint8_t loss, uint8_t shift)
{
	// Drops the low loss bits and moves the rest to the channel's place, e.g. value 200 with loss
	// 3 and shift 11 gives 25 << 11; out-of-range loss or shift yields 0, so no shift reaches the
	// type width.
	if (loss >= 8 || shift >= 32)
		return 0;
	return (value >> loss) << shift;
}

// One channel of a pixel widened to 8 bits.
uint32_t Widen(uint32_t pixel, uint32_t mask, uint8_t shift, uint8_t loss)
{
	// Undoes Place: the masked field is shifted down and widened by loss, e.g. a field of 25 with
	// loss 3 gives 200; a channel without a mask gives 0.
	if (mask == 0 || shift >= 32 || loss >= 8)
		return 0;
	return (((pixel & mask) >> shift) << loss) & 0xFF;
}

// A format without any channel mask has nowhere to put a value, so Decode converts nothing for it.
bool HasChannels(const SFormatInfo& f) { return f.redMask | f.greenMask | f.blueMask | f.alphaMask; }

}  // namespace

// Any result not listed, TGA_UNREADABLE among them, gives the last text.
const char* CTGACodec::ResultText(ETGAResult result)
{
	switch (result) {
	case TGA_OK:
		return "no error";
	case TGA_TRUNCATED:
		return "the file is shorter than its image";
	case TGA_BAD_SIZE:
		return "the image size is out of range";
	case TGA_UNSUPPORTED:
		return "an image kind or depth that is not read";
	default:
		return "the image data cannot be decoded";
	}
}

// The header is fixed-layout little-endian; width and height are read as signed 16-bit, so edges
// above 32767 come out negative and Check rejects them as below 1. On false, out is left
// untouched.
bool CTGACodec::ReadHeader(const void* data, size_t size, STGAHeader& out)
{
	if (!data || size < kTGAHeaderBytes)
		return false;
	const auto* p = static_cast<const unsigned char*>(data);
	out.idLength = p[0];
	out.colourMapType = p[1];
	out.imageType = p[2];
	out.colourMapFirst = Le16(p + 3);
	out.colourMapLength = Le16(p + 5);
	out.colourMapBits = p[7];
	out.xOrigin = Le16(p + 8);
	out.yOrigin = Le16(p + 10);
	out.width = static_cast<int16_t>(Le16(p + 12));
	out.height = static_cast<int16_t>(Le16(p + 14));
	out.bitsPerPixel = p[16];
	out.descriptor = p[17];
	return true;
}

// The checks run in order (header, edges, kind and depth, length, then stb), and the first failure
// is the result; h is filled whenever the header could be read.
ETGAResult CTGACodec::Check(const void* data, size_t size, STGAHeader& h)
{
	if (!ReadHeader(data, size, h))
		return TGA_TRUNCATED;
	if (h.width < 1 || h.height < 1 || static_cast<uint32_t>(h.width) > gfx::kMaxImageEdge ||
	    static_cast<uint32_t>(h.height) > gfx::kMaxImageEdge)
		return TGA_BAD_SIZE;
	const uint8_t kind = h.imageType & ~kTypeRunLength;
	const bool runLength = h.imageType & kTypeRunLength;
	bool readable = false;
	switch (kind) {
	case kTypeColourMapped:
		// A colour-mapped image needs a present map, 8-bit indices and at least one map entry.
		readable = h.colourMapType == 1 && h.bitsPerPixel == 8 && h.colourMapLength > 0;
		break;
	case kTypeTrueColour:
		readable = h.bitsPerPixel == 24 || h.bitsPerPixel == 32;
		break;
	case kTypeGrey:
		readable = h.bitsPerPixel == 8;
		break;
	default:
		break;
	}
	// A colour map type above 1 is refused for every kind, including true colour and grey.
	if (!readable || h.colourMapType > 1)
		return TGA_UNSUPPORTED;
	// Map entries are rounded up to whole bytes: 256 entries of 24 bits take 768 bytes, and 15-bit
	// entries take 2 bytes each.
	const uint64_t mapBytes = h.colourMapType ? uint64_t{h.colourMapLength} * ((h.colourMapBits + 7u) / 8u) : 0;
	const uint64_t pixels = uint64_t(h.width) * uint64_t(h.height);
	const uint64_t pixelBytes = h.bitsPerPixel / 8u;
	// A run-length packet of one header byte covers at most 128 pixels.
	const uint64_t least = runLength ? (pixels + kRunPixels - 1) / kRunPixels * (1 + pixelBytes) : pixels * pixelBytes;
	// Smallest file that can hold the image, in 64 bits: 100x100 run-length 32-bit is 10000
	// pixels, 79 packets of 5 bytes, 395 bytes; uncompressed it needs 40000.
	if (kTGAHeaderBytes + uint64_t{h.idLength} + mapBytes + least > size)
		return TGA_TRUNCATED;
	int x = 0, y = 0, comp = 0;
	// stb takes an int length, so larger sizes are refused before the cast; stb must also read the
	// same dimensions as the header.
	if (size > INT32_MAX ||
	    !stbi_info_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &x, &y, &comp) ||
	    x != h.width || y != h.height)
		return TGA_UNREADABLE;
	return TGA_OK;
}

ETGAResult CTGACodec::Decode(const void* data, size_t size, const SGfxRect& dest)
{
	STGAHeader h = {};
	const ETGAResult checked = Check(data, size, h);
	if (checked != TGA_OK)
		return checked;
	int x = 0, y = 0, comp = 0;
	// Check has passed, so the size fits an int; comp tells whether the image is grey.
	stbi_info_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &x, &y, &comp);
	const bool grey = comp == 1;  // grey images and colour maps of grey entries
	// Grey images stay one channel; all others are expanded by stb to four, RGBA.
	const int channels = grey ? 1 : 4;
	stbi_uc* image = stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &x, &y, &comp, channels);
	if (!image)
		return TGA_UNREADABLE;
	const SFormatInfo* f = dest.format;
	const uint32_t depth = f ? f->bitsPerPixel : 0;
	// A destination without bits, format or channel masks, or of another depth, still gets TGA_OK
	// with nothing written: the file is only validated.
	if (dest.bits && f && HasChannels(*f) && (depth == 8 || depth == 16 || depth == 32)) {
		const uint32_t width = static_cast<uint32_t>(x), height = static_cast<uint32_t>(y);
		const uint32_t columns = width < dest.width ? width : dest.width;
		const bool topFirst = h.descriptor & kDescriptorTopFirst;
		// stb gives the image top row first; a bottom-up file's first row (the
		// image's last) goes to the rectangle's last row.
		for (uint32_t row = 0; row < height; ++row) {
			// A bottom-up file of height 4 into a rectangle of height 6 fills rows 2 to 5; a
			// top-first file fills rows 0 to 3. Rows outside the rectangle are skipped.
			const int64_t target = topFirst ? int64_t{row} : int64_t{dest.height} - height + row;
			if (target < 0 || target >= int64_t{dest.height})
				continue;
			unsigned char* out = static_cast<unsigned char*>(dest.bits) + target * dest.pitch;
			const stbi_uc* in = image + static_cast<size_t>(row) * width * channels;
			for (uint32_t col = 0; col < columns; ++col, in += channels) {
				// A grey value is repeated into red, green, blue and alpha.
				const uint32_t r = in[0], g = grey ? in[0] : in[1], b = grey ? in[0] : in[2], a = grey ? in[0] : in[3];
				const uint32_t pixel = Place(r, f->redLoss, f->redShift) | Place(g, f->greenLoss, f->greenShift) |
				                       Place(b, f->blueLoss, f->blueShift) | Place(a, f->alphaLoss, f->alphaShift);
				// Writes the first depth / 8 bytes of the assembled value, 1, 2 or 4 per pixel.
				memcpy(out + col * (depth / 8), &pixel, depth / 8);
			}
		}
	}
	stbi_image_free(image);
	return TGA_OK;
}

// Always writes uncompressed 32-bit pixels in blue, green, red, alpha order, bottom row first.
bool CTGACodec::Encode(const SGfxRect& source, std::vector<uint8_t>& out)
{
	out.clear();
	const uint32_t width = source.width, height = source.height;
	if (width > kMaxTGAWriteEdge || height > kMaxTGAWriteEdge)
		return false;
	// The zero fill leaves every unset header field 0: no id, no colour map, origin 0. A source
	// without usable bits or format therefore still gives a valid all-zero image and true.
	out.assign(kTGAHeaderBytes + size_t{width} * height * 4, 0);
	out[2] = kTypeTrueColour;
	out[12] = static_cast<uint8_t>(width);
	out[13] = static_cast<uint8_t>(width >> 8);
	out[14] = static_cast<uint8_t>(height);
	out[15] = static_cast<uint8_t>(height >> 8);
	out[16] = 32;
	out[17] = kDescriptorWritten;
	const SFormatInfo* f = source.format;
	const uint32_t depth = f ? f->bitsPerPixel : 0;
	if (!source.bits || !f || (depth != 8 && depth != 16 && depth != 24 && depth != 32))
		return true;
	// Unlike Decode, 24-bit sources are accepted; a pixel's bytes are copied into a zeroed value.
	const uint32_t bytes = depth / 8;
	for (uint32_t y = 0; y < height; ++y) {
		// Source row 0 is the last row of the file.
		const unsigned char* in = static_cast<const unsigned char*>(source.bits) + int64_t{y} * source.pitch;
		// With height 3, source row 0 becomes file row 2.
		unsigned char* row = out.data() + kTGAHeaderBytes + size_t{height - 1 - y} * width * 4;
		for (uint32_t x = 0; x < width; ++x, in += bytes) {
			uint32_t p = 0;
			memcpy(&p, in, bytes);
			row[4 * x + 0] = static_cast<uint8_t>(Widen(p, f->blueMask, f->blueShift, f->blueLoss));
			row[4 * x + 1] = static_cast<uint8_t>(Widen(p, f->greenMask, f->greenShift, f->greenLoss));
			row[4 * x + 2] = static_cast<uint8_t>(Widen(p, f->redMask, f->redShift, f->redLoss));
			// A format without alpha is opaque.
			row[4 * x + 3] = f->alphaMask ? static_cast<uint8_t>(Widen(p, f->alphaMask, f->alphaShift, f->alphaLoss)) : 0xFF;
		}
	}
	return true;
}

// The file memory is freed before info is filled, because the needed values are already in h; info
// may be null, and alpha bits are 8 only for 32-bit files.
ETGAResult CTGACodec::GetImageInfo(base::IFile* file, SImageInfo* info)
{
	SFileMemory memory = LoadFileToMemory(file);
	if (!memory.data)
		return TGA_TRUNCATED;
	STGAHeader h = {};
	const ETGAResult result = Check(memory.data, memory.size, h);
	FreeFileMemory(memory);
	if (result == TGA_OK && info) {
		info->width = static_cast<uint32_t>(h.width);
		info->height = static_cast<uint32_t>(h.height);
		info->alphaBits = h.bitsPerPixel == 32 ? 8 : 0;
	}
	return result;
}

// Returns 1 or 0; unreadable files fail silently, while decode failures are reported with their
// ResultText.
int CTGACodec::Load(const SGfxRect* dest, base::IFile* file)
{
	if (!dest || !file)
		return 0;
	SFileMemory memory = LoadFileToMemory(file);
	if (!memory.data)
		return 0;
	const ETGAResult result = Decode(memory.data, memory.size, *dest);
	FreeFileMemory(memory);
	if (result != TGA_OK) {
		ReportRejectedImage(file->GetFileName(), ResultText(result));
		return 0;
	}
	return 1;
}

// 1 only when every byte was written; the accessor is released on every path once it was obtained.
int CTGACodec::Save(const SGfxRect* source, base::IFile* file)
{
	std::vector<uint8_t> image;
	if (!source || !file || !Encode(*source, image))
		return 0;
	base::IFileAccessor* accessor = file->GetFileAccessor();
	if (!accessor)
		return 0;
	int written = 0;
	if (accessor->Open(base::FILEMODE_WRITE | base::FILEMODE_BINARY)) {
		written = accessor->Write(image.data(), static_cast<int>(image.size()));
		accessor->Close();
	}
	accessor->Release();
	return written == static_cast<int>(image.size()) ? 1 : 0;
}
