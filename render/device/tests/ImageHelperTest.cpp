// The image helper's rectangles of memory: image files read into new blocks,
// the blocks' size and pitch, and what is refused before anything is
// allocated.
#include "base/tests/AssertWatch.h"
#include "platform/heapwarden/Heapwarden.h"
#include "render/device/DeviceCommon.h"
#include "render/device/ImageHelper.h"
#include "render/device/NullDevice.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/device/tests/ImageFiles.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace devicetest;
using namespace imagefiles;

namespace {

constexpr uint32_t R = 0xFFFF0000, G = 0x8000FF00, B = 0x000000FF, W = 0xFFFFFFFF;

class RectImages : public ::testing::Test
{
protected:
	void SetUp() override { ForgetRejectedImages(); }
	void TearDown() override { m_Files.ReleaseAll(); }
	base::IFile* File(const std::string& name, const std::vector<uint8_t>& bytes) { return m_Files.Open(name, bytes); }
	// The pixel of a rectangle the helper allocated.
	static uint32_t Pixel(const SGfxRect& r, uint32_t x, uint32_t y)
	{
		const uint32_t bytes = r.format->bitsPerPixel / 8;
		uint32_t p = 0;
		memcpy(&p, static_cast<const uint8_t*>(r.bits) + int64_t{y} * r.pitch + x * bytes, bytes);
		return p;
	}
	static void Free(SGfxRect& r)
	{
		memory::MemMemory.Free(r.bits);
		r.bits = nullptr;
	}
	ImageHelper helper;
	CTestFiles m_Files;
};

}  // namespace

TEST_F(RectImages, TGAFilesAreReadIntoANewBlockOfTheRectanglesFormat)
{
	STga top;  // 2 x 2, first row on top
	top.pixels = Bgra({R, G, B, W});
	STga wide = top;  // 3 x 1, first row at the bottom
	wide.width = 3;
	wide.height = 1;
	wide.descriptor = 0x08;
	wide.pixels = Bgra({B, R, W});
	struct SRow
	{
		const char* name;
		STga file;
		uint32_t format;
		uint32_t width, height;
		int32_t pitch;
		std::vector<uint32_t> pixels;  // row by row, top first
	};
	const SRow rows[] = {
	    {"argb8888", top, TF_ARGB8888, 2, 2, 8, {R, G, B, W}},
	    {"rgb565", top, TF_RGB565, 2, 2, 4, {0xF800, 0x07E0, 0x001F, 0xFFFF}},
	    {"bottom-up", wide, TF_ARGB8888, 3, 1, 12, {B, R, W}},
	};
	for (const SRow& row : rows) {
		SGfxRect rect = {nullptr, 0, 0, 0, &FormatRecord(row.format)};
		EXPECT_EQ(helper.LoadImageToRect(File(std::string(row.name) + ".tga", Tga(row.file)), &rect), 1) << row.name;
		ASSERT_NE(rect.bits, nullptr) << row.name;
		EXPECT_EQ(rect.width, row.width) << row.name;
		EXPECT_EQ(rect.height, row.height) << row.name;
		EXPECT_EQ(rect.pitch, row.pitch) << row.name;
		for (uint32_t i = 0; i < row.pixels.size(); ++i)
			EXPECT_EQ(Pixel(rect, i % row.width, i / row.width), row.pixels[i]) << row.name << " pixel " << i;
		Free(rect);
	}
}

TEST_F(RectImages, OtherFilesGiveZeroAndOnlyDDSFilesABlock)
{
	STga good;
	good.pixels = Bgra({R, G, B, W});
	STga liar = good;
	liar.width = 5000;
	SDds dds;
	dds.width = 8;
	dds.height = 4;
	dds.fourCC = "DXT1";
	dds.data.assign(16, 0x11);
	SDds badDds = dds;
	badDds.data.resize(8);  // shorter than its level
	struct SRow
	{
		const char* name;
		std::vector<uint8_t> bytes;
		const SFormatInfo* format;
		const char* message;  // the assertion raised, or null
		bool allocated;
		uint32_t width;  // 99: left as it was
	};
	const SRow rows[] = {
	    {"texture.dds", Dds(dds), &FormatRecord(TF_ARGB8888), "Loading DDS into a RECT is not supported!", true, 8},
	    {"short.dds", Dds(badDds), &FormatRecord(TF_ARGB8888), nullptr, false, 99},
	    {"liar.tga", Tga(liar), &FormatRecord(TF_ARGB8888), nullptr, false, 99},
	    {"photo.jpg", Tga(good), &FormatRecord(TF_ARGB8888), nullptr, false, 99},
	    {"picture.bmp", Tga(good), &FormatRecord(TF_ARGB8888), nullptr, false, 99},
	    {"no-format.tga", Tga(good), nullptr, nullptr, false, 99},
	    {"dxt-format.tga", Tga(good), &FormatRecord(TF_DXT1), nullptr, false, 99},
	};
	for (const SRow& row : rows) {
		SGfxRect rect = {nullptr, 0, 99, 99, row.format};
		CAssertWatch watch;
		EXPECT_EQ(helper.LoadImageToRect(File(row.name, row.bytes), &rect), 0) << row.name;
		if (row.message)
			EXPECT_TRUE(watch.Saw(row.message)) << row.name;
		else
			EXPECT_EQ(watch.Raised(), 0u) << row.name << ": " << watch.Last();
		EXPECT_EQ(rect.bits != nullptr, row.allocated) << row.name;
		EXPECT_EQ(rect.width, row.width) << row.name;
		Free(rect);
	}
	EXPECT_EQ(helper.LoadImageToRect(nullptr, nullptr), 0);
}

TEST_F(RectImages, BlocksHoldWholeBytesPerPixelAndRefuseWhatCannotBeHeld)
{
	SFormatInfo rgb888 = FormatRecord(TF_XRGB8888);
	rgb888.bitsPerPixel = 24;
	SFormatInfo a4 = FormatRecord(TF_A8);
	a4.bitsPerPixel = 4;
	struct SRow
	{
		const char* name;
		const SFormatInfo* format;
		uint32_t width, height;
		int result;
		int32_t pitch;
	};
	const SRow rows[] = {
	    {"24-bit", &rgb888, 10, 3, 1, 30},
	    {"4-bit", &a4, 10, 3, 1, 10},
	    {"16-bit", &FormatRecord(TF_RGB565), 7, 1, 1, 14},
	    {"no-format", nullptr, 10, 3, 0, 0},
	    {"empty", &FormatRecord(TF_ARGB8888), 0, 3, 0, 0},
	    {"pitch-beyond-32-bits", &FormatRecord(TF_ARGB8888), 0x20000000, 1, 0, 0},
	    {"block-beyond-32-bits", &FormatRecord(TF_ARGB8888), 0x10000, 0x10000, 0, 0},
	};
	for (const SRow& row : rows) {
		SGfxRect rect = {reinterpret_cast<void*>(1), 77, row.width, row.height, row.format};
		EXPECT_EQ(helper.AllocRectPixels(&rect), row.result) << row.name;
		EXPECT_EQ(rect.pitch, row.pitch) << row.name;
		EXPECT_EQ(rect.bits != nullptr, row.result == 1) << row.name;
		if (rect.bits) {
			// The whole block is there and zeroed.
			const auto* bytes = static_cast<const uint8_t*>(rect.bits);
			EXPECT_EQ(bytes[int64_t{rect.pitch} * rect.height - 1], 0) << row.name;
		}
		Free(rect);
	}
	EXPECT_EQ(helper.AllocRectPixels(nullptr), 0);
}

TEST_F(RectImages, OnTheNullDeviceNothingIsRead)
{
	IBrell3DHal* saved = IBrell3DHal::m_pSingleton;
	S2DInit init = {64, 48, 32, 1, 0, 0, "null"};
	CNulls3DDirectX8 null(&init);
	IBrell3DHal::m_pSingleton = &null;
	STga image;
	image.pixels = Bgra({R, G, B, W});
	SGfxRect rect = {nullptr, 0, 0, 0, &FormatRecord(TF_ARGB8888)};
	EXPECT_EQ(helper.LoadImageToRect(File("null.tga", Tga(image)), &rect), 1);
	EXPECT_EQ(rect.bits, nullptr);
	EXPECT_EQ(rect.width, 0u);
	IBrell3DHal::m_pSingleton = saved;
}
