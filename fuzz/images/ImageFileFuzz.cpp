// Reads the input as a TGA file into 16- and 32-bit rectangles and as a DDS
// file with its levels, and through the image service as a TGA and a DDS
// file (its information, and a rectangle of memory). A file the checks take
// must decode within its rectangle; a DDS file read must lie within the input
// with every level; the service's rectangle must have the image's size.
#include "base/File.h"
#include "platform/gfx/Gfx.h"
#include "platform/heapwarden/Heapwarden.h"
#include "render/device/DeviceCommon.h"
#include "render/device/ImageHelper.h"
#include "render/device/ImageLoaders.h"

#include <algorithm>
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

// The input as a file of a name: its bytes read from memory.
class CInputFile : public base::CStdFile
{
public:
	CInputFile(const char* name, const uint8_t* data, size_t size) : base::CStdFile(name), m_pData(data), m_uSize(size) {}
	base::IFileAccessor* GetFileAccessor() override { return new CInputAccessor(this); }
	int GetSize() override { return static_cast<int>(m_uSize); }

private:
	class CInputAccessor : public base::IFileAccessor
	{
	public:
		explicit CInputAccessor(CInputFile* file) : m_pFile(file) {}
		base::EFileFormat GetDataFormat() override { return m_pFile->GetDataFormat(); }
		bool Open(int) override { return m_bOpen = true; }
		bool IsOpen() override { return m_bOpen; }
		void Close() override { m_bOpen = false; }
		int PutString(const char*) override { return 0; }
		int GetString(char*, int) override { return 0; }
		int Write(const void*, int) override { return 0; }
		int Read(void* out, int count) override
		{
			const size_t n = std::min(static_cast<size_t>(count < 0 ? 0 : count), m_pFile->m_uSize - m_uPos);
			memcpy(out, m_pFile->m_pData + m_uPos, n);
			m_uPos += n;
			return static_cast<int>(n);
		}
		int Seek(base::ESeekPosition, int) override { return 0; }
		int64_t GetPos() override { return static_cast<int64_t>(m_uPos); }
		int GetSize() override { return static_cast<int>(m_pFile->m_uSize); }
		int SetPos(int64_t) override { return 0; }
		bool Eof() override { return m_uPos >= m_pFile->m_uSize; }

	private:
		CInputFile* m_pFile;
		size_t m_uPos = 0;
		bool m_bOpen = false;
	};

	const uint8_t* m_pData;
	size_t m_uSize;
};

void ThroughTheService(const uint8_t* data, size_t size, const char* name)
{
	static ImageHelper helper;
	CInputFile file(name, data, size);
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
