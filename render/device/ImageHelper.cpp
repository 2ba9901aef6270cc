/*
 * Implements the image service. TGA files go through the TGA codec into locked surfaces or newly
 * allocated rectangles. DDS files are read whole into memory and handed to the DDS loader.
 * Surfaces and rectangles are written through the TGA codec, with DXT levels decoded first. The
 * box filter and SGfxRect::GetARGB/SetARGB share per-pixel access through the masks, shifts and
 * losses of SFormatInfo. The helper registers itself in the object registry on construction and
 * clears that entry only while it is still the registered one.
 */
#include "render/device/ImageHelper.h"

#include "base/Assert.h"
#include "base/File.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "platform/gfx/Gfx.h"
#include "platform/heapwarden/Heapwarden.h"
#include "render/device/NullDevice.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kTGAInfoFormat = 103;  // the preference id a TGA file reports

// The instance registered last, which lets a destructor tell whether the registry entry is its own
// before clearing it.
ImageHelper* s_pRegistered = nullptr;

// The graphics format of a DXT engine format, FMT_UNKNOWN for the others.
gfx::EFormat DxtFormat(uint32_t format)
{
	// DXT1 and its alpha variant map to one graphics format.
	switch (format) {
	case TF_DXT1:
	case TF_DXT1A:
		return gfx::FMT_DXT1;
	case TF_DXT2:
		return gfx::FMT_DXT2;
	case TF_DXT3:
		return gfx::FMT_DXT3;
	case TF_DXT4:
		return gfx::FMT_DXT4;
	case TF_DXT5:
		return gfx::FMT_DXT5;
	default:
		return gfx::FMT_UNKNOWN;
	}
}

// A pixel of a 16- or 32-bit row.
uint32_t ReadPixel(const unsigned char* row, uint32_t x, uint32_t bytes)
{
	// Copies `bytes` (2 or 4) bytes of pixel x into a zeroed word, so a 16-bit pixel leaves the
	// upper bytes clear.
	uint32_t p = 0;
	memcpy(&p, row + x * bytes, bytes);
	return p;
}

uint32_t Channel(uint32_t pixel, uint32_t mask, uint8_t shift, uint8_t loss)
{
	// Masks, shifts down, widens by the loss and keeps 8 bits: mask 0xF800, shift 11, loss 3 turn
	// 0xF800 into 0x1F << 3 = 248. An absent channel, or a shift or loss out of range, reads 0.
	if (mask == 0 || shift >= 32 || loss >= 8)
		return 0;
	return (((pixel & mask) >> shift) << loss) & 0xFF;
}

uint32_t Pack(uint32_t value, uint8_t loss, uint8_t shift)
{
	// The reverse of Channel, without a mask: 248 with loss 3 and shift 11 gives 0x1F << 11 =
	// 0xF800. Callers pass 8-bit values.
	if (loss >= 8 || shift >= 32)
		return 0;
	return (value >> loss) << shift;
}

// The DDS file in memory handed to read; a result other than DDS_OK and
// quiet (reported by read itself) reports the file by name. Whether read
// gave DDS_OK.
template <class TRead>
bool ReadDdsFile(base::IFile* file, gfx::EDdsResult quiet, TRead read)
{
	// The memory is freed before the result is reported, so only the file name and the result text
	// are used afterwards.
	SFileMemory memory = LoadFileToMemory(file);
	if (!memory.data)
		return false;
	const uint32_t result = read(memory);
	FreeFileMemory(memory);
	if (result != gfx::DDS_OK && result != quiet)
		ReportRejectedImage(file->GetFileName(), gfx::DdsResultText(static_cast<gfx::EDdsResult>(result)));
	return result == gfx::DDS_OK;
}

// Locks the whole surface and describes the lock with the surface's size and
// format; false (nothing locked) when it gives no pixels.
bool LockWhole(IBrellSurface* surface, uint32_t flags, SSurfaceInfo& desc, SGfxRect& rect)
{
	// Zeroing rect first makes a failed lock show up as null bits; size and format are then filled
	// from the surface description.
	surface->GetDesc(&desc);
	rect = {};
	surface->LockRect(&rect, nullptr, flags);
	if (!rect.bits)
		return false;
	rect.width = desc.width;
	rect.height = desc.height;
	rect.format = desc.info;
	return true;
}

}  // namespace

ImageHelper::ImageHelper()
{
	// Registering makes this instance the one the registry hands out; s_pRegistered follows the
	// newest instance.
	base::InstanceMill.RegisterObject(base::IID_IMAGEHELPER, this);
	s_pRegistered = this;
}

ImageHelper::~ImageHelper()
{
	logging.Log(base::LOG_INFO, "brellgfx destructor");
	// Clears the registry only when no later instance has replaced this one.
	if (s_pRegistered == this) {
		base::InstanceMill.RegisterObject(base::IID_IMAGEHELPER, nullptr);
		s_pRegistered = nullptr;
	}
}

// The nothrow new gives null instead of throwing when allocation fails.
base::IBComInterface* CreateImageHelper() { return new (std::nothrow) ImageHelper(); }

// A dynamic cast on the device singleton: false when there is no device or it is another kind.
bool ImageHelper::OnNullDevice() { return dynamic_cast<CNulls3DDirectX8*>(IBrell3DHal::m_pSingleton) != nullptr; }

bool ImageHelper::ReadImageInfo(base::IFile* file, SImageInfo* info)
{
	switch (file->GetDataFormat()) {
	case base::FILEFORMAT_TGA: {
		const ETGAResult result = m_TGA.GetImageInfo(file, info);
		if (result != TGA_OK) {
			ReportRejectedImage(file->GetFileName(), CTGACodec::ResultText(result));
			return false;
		}
		// A TGA always reports this preference id and levels 0, whatever its header holds.
		info->format = kTGAInfoFormat;
		info->levels = 0;
		return true;
	}
	case base::FILEFORMAT_DDS:
		// With DDS_OK as the quiet result, every failure of the info read is reported by name.
		return ReadDdsFile(file, gfx::DDS_OK, [&](const SFileMemory& memory) { return m_DDS.GetImageInfo(memory, info); });
	default:
		base::BrellAssert(1, "Unknown DataFormat");
		return false;
	}
}

int ImageHelper::GetImageInfo(base::IFile* file, SImageInfo* info)
{
	return file && info && ReadImageInfo(file, info) ? 1 : 0;
}

int ImageHelper::LoadImageToRect(base::IFile* file, SGfxRect* rect)
{
	// Answers success on the null device before any argument check, leaving the rectangle
	// untouched.
	if (OnNullDevice())
		return 1;
	if (!file || !rect)
		return 0;
	const base::EFileFormat kind = file->GetDataFormat();
	if (kind != base::FILEFORMAT_TGA && kind != base::FILEFORMAT_DDS)
		return 0;
	// The decoder writes 8-, 16- and 32-bit pixels only.
	const uint32_t depth = rect->format ? rect->format->bitsPerPixel : 0;
	if (depth != 8 && depth != 16 && depth != 32)
		return 0;
	SImageInfo info = {};
	// The header is read before anything is allocated, so a rejected file allocates nothing.
	if (!ReadImageInfo(file, &info))
		return 0;
	rect->width = info.width;
	rect->height = info.height;
	if (!AllocRectPixels(rect))
		return 0;
	// A DDS file reaches here with its block already in rect->bits, and the caller frees it.
	if (kind == base::FILEFORMAT_DDS) {
		base::BrellAssert(1, "Loading DDS into a RECT is not supported!");
		return 0;
	}
	return m_TGA.Load(rect, file);
}

int ImageHelper::AllocRectPixels(SGfxRect* rect)
{
	if (!rect)
		return 0;
	rect->bits = nullptr;
	rect->pitch = 0;
	if (!rect->format)
		return 0;
	// Computed in 64 bits so width x height cannot wrap before the limits. For 16 bits at 300 x
	// 200: 2 bytes a pixel, pitch 600, 120000 bytes; a 24-bit format takes 3 bytes a pixel.
	const uint64_t bytes = (rect->format->bitsPerPixel + 7u) / 8u;
	const uint64_t pitch = bytes * rect->width;
	const uint64_t size = pitch * rect->height;
	// The pitch must fit the signed 32-bit field, and the size must fit the allocator's 32-bit
	// argument.
	if (size == 0 || pitch > INT32_MAX || size > UINT32_MAX)
		return 0;
	rect->bits = memory::MemMemory.Calloc(static_cast<unsigned>(size));
	if (!rect->bits)
		return 0;
	rect->pitch = static_cast<int32_t>(pitch);
	return 1;
}

int ImageHelper::LoadImageToTexture(base::IFile* file, IBrellTexture* texture)
{
	if (OnNullDevice())
		return 1;
	if (!file || !texture)
		return 0;
	switch (file->GetDataFormat()) {
	case base::FILEFORMAT_TGA: {
		// Only level 0 is loaded; once GetSurfaceLevel succeeds, the surface reference is released
		// on every path.
		IBrellSurface* surface = texture->GetSurfaceLevel(0);
		if (!surface)
			return 0;
		SSurfaceInfo desc = {};
		SGfxRect rect = {};
		int loaded = 0;
		// The codec converts into the surface's format through the described rectangle; the
		// surface is unlocked only when the lock gave pixels.
		if (LockWhole(surface, 0, desc, rect)) {
			loaded = m_TGA.Load(&rect, file);
			surface->UnlockRect();
		}
		surface->Release();
		return loaded;
	}
	case base::FILEFORMAT_DDS:
		// DDS_VOLUME is quiet because the loader reports volume textures itself.
		return ReadDdsFile(file, gfx::DDS_VOLUME, [&](const SFileMemory& memory) { return m_DDS.LoadGfx(memory, texture); })
		           ? 1
		           : 0;
	default:
		base::BrellAssert(1, "Unknown DataFormat");
		return 0;
	}
}

int ImageHelper::DownsampleSurface(IBrellSurface* source, IBrellSurface* destination)
{
	if (OnNullDevice())
		return 1;
	if (!source || !destination)
		return 0;
	SSurfaceInfo from = {}, to = {};
	source->GetDesc(&from);
	destination->GetDesc(&to);
	// A destination wider or taller than the source (a block side of 0) or
	// empty is refused.
	if (!from.info || !to.info || to.width == 0 || to.height == 0 || from.width < to.width || from.height < to.height)
		return 0;
	// Only 16- and 32-bit pixels of equal depth are filtered; DXT blocks are refused because they
	// cannot be addressed pixel by pixel.
	const uint32_t bytes = from.info->bitsPerPixel / 8;
	if ((bytes != 2 && bytes != 4) || to.info->bitsPerPixel != from.info->bitsPerPixel || DxtFormat(from.format))
		return 0;
	// Each axis has its own block side, so that a level one row high (or one
	// column wide) reads only rows (or columns) it has.
	const uint32_t fx = from.width / to.width, fy = from.height / to.height;
	SGfxRect src = {}, dst = {};
	source->LockRect(&src, nullptr, LF_READONLY);
	destination->LockRect(&dst, nullptr, 0);
	const bool locked = src.bits && dst.bits;
	if (locked) {
		const SFormatInfo& s = *from.info;
		const SFormatInfo& d = *to.info;
		// Integer ratios: 256x256 into 128x1 gives fx 2 and fy 256, so each output pixel averages
		// 512 source pixels; leftover source columns or rows beyond the ratio are not read.
		const uint32_t count = fx * fy;
		for (uint32_t y = 0; y < to.height; ++y) {
			// Row offsets are taken in 64 bits so that y * pitch cannot wrap on large surfaces.
			unsigned char* out = static_cast<unsigned char*>(dst.bits) + static_cast<int64_t>(y) * dst.pitch;
			for (uint32_t x = 0; x < to.width; ++x) {
				uint32_t r = 0, g = 0, b = 0, a = 0;
				for (uint32_t by = 0; by < fy; ++by) {
					const unsigned char* row =
					    static_cast<const unsigned char*>(src.bits) + static_cast<int64_t>(y * fy + by) * src.pitch;
					for (uint32_t bx = 0; bx < fx; ++bx) {
						const uint32_t p = ReadPixel(row, x * fx + bx, bytes);
						r += Channel(p, s.redMask, s.redShift, s.redLoss);
						g += Channel(p, s.greenMask, s.greenShift, s.greenLoss);
						b += Channel(p, s.blueMask, s.blueShift, s.blueLoss);
						a += Channel(p, s.alphaMask, s.alphaShift, s.alphaLoss);
					}
				}
				// Each average is at most 255, which matches the 8-bit input Pack expects.
				const uint32_t pixel = Pack(r / count, d.redLoss, d.redShift) | Pack(g / count, d.greenLoss, d.greenShift) |
				                       Pack(b / count, d.blueLoss, d.blueShift) | Pack(a / count, d.alphaLoss, d.alphaShift);
				memcpy(out + x * bytes, &pixel, bytes);
			}
		}
	}
	// Each surface is unlocked only if its own lock succeeded; the filter ran only if both did.
	if (dst.bits)
		destination->UnlockRect();
	if (src.bits)
		source->UnlockRect();
	return locked ? 1 : 0;
}

int ImageHelper::SaveRect(base::IFile* file, SGfxRect* rect)
{
	if (OnNullDevice())
		return 1;
	if (!file || !rect)
		return 0;
	switch (file->GetDataFormat()) {
	case base::FILEFORMAT_TGA:
		return m_TGA.Save(rect, file);
	case base::FILEFORMAT_JPG:
	case base::FILEFORMAT_BMP:
		// No writer exists for these: 0 and no file, without an assertion.
		return 0;
	default:
		base::BrellAssert(1, "Unknown DataFormat");
		return 0;
	}
}

int ImageHelper::SaveSurface(base::IFile* file, IBrellSurface* surface)
{
	if (OnNullDevice())
		return 1;
	if (!file || !surface)
		return 0;
	SSurfaceInfo desc = {};
	SGfxRect rect = {};
	if (!LockWhole(surface, LF_READONLY, desc, rect))
		return 0;
	// DXT levels are written from a decoded copy.
	std::vector<unsigned char> decoded;
	// For a DXT format, the whole level is decoded into a 32-bit ARGB8888 copy with rows of width
	// x 4 bytes, and the rectangle is pointed at that copy.
	if (const gfx::EFormat dxt = DxtFormat(desc.format)) {
		decoded.resize(size_t{desc.width} * desc.height * 4);
		if (gfx::DecodeDxt(dxt, desc.width, desc.height, rect.bits, decoded.data(), desc.width * 4))
			rect = {decoded.data(), static_cast<int32_t>(desc.width * 4), desc.width, desc.height, &FormatRecord(TF_ARGB8888)};
		else
			rect.bits = nullptr;  // the header alone
	}
	const int written = SaveRect(file, &rect);
	// The unlock comes after the write because rect may still point into the locked surface; the
	// decoded copy lives until return.
	surface->UnlockRect();
	return written;
}

// --- Pixels of a rectangle ---

namespace {

// The byte of pixel (x, y) of a rectangle of 8-, 16- or 32-bit pixels, null
// for another depth or a pixel outside it. The rows are (pitch / bytes)
// pixels apart.
unsigned char* PixelAt(const SGfxRect& r, int x, int y, uint32_t& bytes)
{
	// A depth such as 12 bits gives bytes 1 but fails the % 8 test, so only whole 1-, 2- and
	// 4-byte pixels pass.
	bytes = r.format ? r.format->bitsPerPixel / 8u : 0;
	if (!r.bits || (bytes != 1 && bytes != 2 && bytes != 4) || r.format->bitsPerPixel % 8 || x < 0 || y < 0 ||
	    static_cast<uint32_t>(x) >= r.width || static_cast<uint32_t>(y) >= r.height)
		return nullptr;
	// The row stride in pixels is pitch / bytes: pitch 640 at 2 bytes is 320 pixels, so (3, 2) is
	// pixel 643 at byte 1286.
	const int64_t index = static_cast<int64_t>(r.pitch / static_cast<int32_t>(bytes)) * y + x;
	return static_cast<unsigned char*>(r.bits) + index * bytes;
}

}  // namespace

uint32_t SGfxRect::GetARGB(int x, int y) const
{
	uint32_t bytes = 0;
	const unsigned char* at = PixelAt(*this, x, y, bytes);
	if (!at || ImageHelper::OnNullDevice())
		return 0;
	uint32_t p = 0;
	memcpy(&p, at, bytes);
	const SFormatInfo& f = *format;
	// Channels go to A<<24, R<<16, G<<8 and B; a channel with mask 0 reads 0, so a format without
	// alpha bits reads alpha 0.
	return Channel(p, f.alphaMask, f.alphaShift, f.alphaLoss) << 24 | Channel(p, f.redMask, f.redShift, f.redLoss) << 16 |
	       Channel(p, f.greenMask, f.greenShift, f.greenLoss) << 8 | Channel(p, f.blueMask, f.blueShift, f.blueLoss);
}

void SGfxRect::SetARGB(int x, int y, uint32_t argb)
{
	uint32_t bytes = 0;
	unsigned char* at = PixelAt(*this, x, y, bytes);
	if (!at || ImageHelper::OnNullDevice())
		return;
	const SFormatInfo& f = *format;
	// Each 8-bit channel is narrowed by its loss and shifted into place; only the pixel's own
	// bytes of the packed word are stored.
	const uint32_t p = Pack(argb >> 24 & 0xFF, f.alphaLoss, f.alphaShift) | Pack(argb >> 16 & 0xFF, f.redLoss, f.redShift) |
	                   Pack(argb >> 8 & 0xFF, f.greenLoss, f.greenShift) | Pack(argb & 0xFF, f.blueLoss, f.blueShift);
	memcpy(at, &p, bytes);
}
