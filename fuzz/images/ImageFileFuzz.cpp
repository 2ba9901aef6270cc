// Reads the input as a TGA file into 16- and 32-bit rectangles and as a DDS
// file with its levels, and through the image service as a TGA and a DDS
// file (its information, and a rectangle of memory). A file the checks take
// must decode within its rectangle; a DDS file read must lie within the input
// with every level; the service's rectangle must have the image's size.
#include "base/File.h"
#include "base/tests/BytesFile.h"
#include "platform/gfx/Gfx.h"
#include "platform/heapwarden/Heapwarden.h"
#include "render/device/DeviceCommon.h"
#include "render/device/ImageHelper.h"
#include "render/device/ImageLoaders.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Rectangles of the image's own size up to this many pixels, else a small
// one that clips it.
constexpr uint32_t kMaxRectPixels = 256 * 256;
constexpr uint32_t kClipEdge = 7;
constexpr uint8_t kGuard = 0x5A;

void Require(bool condition)
{
	if (!condition)
		abort();
}

void DecodeInto(const uint8_t* data, size_t size, uint32_t format, uint32_t width, uint32_t height)
{
	const SFormatInfo& f = FormatRecord(format);
	const uint32_t bytes = f.bitsPerPixel / 8;
	// A guard row after the rectangle shows writes past it.
	std::vector<uint8_t> memory(size_t{width} * (height + 1) * bytes, kGuard);
	const SGfxRect rect = {memory.data(), static_cast<int32_t>(width * bytes), width, height, &f};
	CTGACodec::Decode(data, size, rect);
	for (size_t i = size_t{width} * height * bytes; i < memory.size(); ++i)
		Require(memory[i] == kGuard);
}

void ThroughTheService(const uint8_t* data, size_t size, const char* name)
{
	static ImageHelper helper;
	basetest::CBytesFile file(name, std::vector<uint8_t>(data, data + size));
	SImageInfo info = {0, 0, 0, 0, 0};
	if (!helper.GetImageInfo(&file, &info))
		return;
	Require(info.width >= 1 && info.height >= 1 && info.width <= gfx::kMaxImageEdge && info.height <= gfx::kMaxImageEdge);
	if (uint64_t{info.width} * info.height > kMaxRectPixels)
		return;
	SGfxRect rect = {nullptr, 0, 0, 0, &FormatRecord(TF_ARGB8888)};
	helper.LoadImageToRect(&file, &rect);
	if (rect.bits) {
		Require(rect.width == info.width && rect.height == info.height && rect.pitch == static_cast<int32_t>(4 * info.width));
		memory::MemMemory.Free(rect.bits);
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	STGAHeader header = {};
	if (CTGACodec::Check(data, size, header) == TGA_OK) {
		Require(header.width >= 1 && header.height >= 1);
		Require(static_cast<uint32_t>(header.width) <= gfx::kMaxImageEdge &&
		        static_cast<uint32_t>(header.height) <= gfx::kMaxImageEdge);
		const uint32_t w = static_cast<uint32_t>(header.width), h = static_cast<uint32_t>(header.height);
		const bool own = uint64_t{w} * h <= kMaxRectPixels;
		for (uint32_t format : {TF_RGB565, TF_ARGB4444, TF_ARGB8888})
			DecodeInto(data, size, format, own ? w : kClipEdge, own ? h : kClipEdge);
	}

	gfx::SDdsImage image = {};
	if (gfx::ReadDds(data, size, image) == gfx::DDS_OK) {
		Require(image.levels >= 1 && image.levels <= gfx::FullChainLevels(image.width, image.height));
		for (uint32_t level = 0; level < image.levels; ++level) {
			Require(image.levelData[level] >= data && image.levelData[level] + image.levelBytes[level] <= data + size);
			Require(image.levelBytes[level] > 0);
		}
		if (gfx::IsCompressed(image.format) && uint64_t{image.width} * image.height <= kMaxRectPixels) {
			std::vector<uint8_t> pixels(size_t{image.width} * image.height * 4);
			Require(gfx::DecodeDxt(image.format, image.width, image.height, image.levelData[0], pixels.data(), image.width * 4));
		}
		SImageInfo info = {0, 0, 0, 0, 0};
		CDDSLoader loader;
		loader.GetImageInfo({const_cast<uint8_t*>(data), static_cast<uint32_t>(size)}, &info);
		Require(info.width == image.width && info.levels == image.levels);
	}

	ThroughTheService(data, size, "fuzz.tga");
	ThroughTheService(data, size, "fuzz.dds");
	return 0;
}
