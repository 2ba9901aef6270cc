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
#include <filesystem>

using namespace devicetest;
using namespace imagefiles;

namespace {

// The fixture tests the image helper on rectangles of plain memory. Files opened through File()
// are kept by m_Files and released in TearDown, so the tests never release them themselves.
class RectImages : public ::testing::Test
{
protected:
	void SetUp() override { ForgetRejectedImages(); }
	void TearDown() override { m_Files.ReleaseAll(); }
	base::IFile* File(const std::string& name, const std::vector<uint8_t>& bytes) { return m_Files.Open(name, bytes); }
	// The pixel of a rectangle the helper allocated.
	static uint32_t Pixel(const SGfxRect& r, uint32_t x, uint32_t y)
	{
		// Bytes per pixel come from the format: 4 for 32-bit, 2 for 16-bit. Only that many bytes
		// are copied into the low end of p.
		const uint32_t bytes = r.format->bitsPerPixel / 8;
		uint32_t p = 0;
		// y is widened to 64 bits before it is multiplied by the pitch, so the offset is computed
		// in 64 bits.
		memcpy(&p, static_cast<const uint8_t*>(r.bits) + int64_t{y} * r.pitch + x * bytes, bytes);
		return p;
	}
	static void Free(SGfxRect& r)
	{
		// Blocks the helper allocates are freed through memory::MemMemory. Setting bits to null
		// afterwards keeps the rectangle from pointing at freed memory.
		memory::MemMemory.Free(r.bits);
		r.bits = nullptr;
	}
	ImageHelper helper;
	CTestFiles m_Files;
};

}  // namespace

TEST_F(RectImages, TGAFilesAreReadIntoANewBlockOfTheRectanglesFormat)
{
	// The default header (descriptor 0x28) stores the first row on top; descriptor 0x08 below
	// stores it at the bottom.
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
	// Pitch is width times bytes per pixel: 2 * 4 = 8, 2 * 2 = 4, 3 * 4 = 12. In rgb565 each
	// colour keeps only its top bits and loses alpha, so half-clear green becomes 0x07E0.
	const SRow rows[] = {
	    {"argb8888", top, TF_ARGB8888, 2, 2, 8, {R, G, B, W}},
	    {"rgb565", top, TF_RGB565, 2, 2, 4, {0xF800, 0x07E0, 0x001F, 0xFFFF}},
	    {"bottom-up", wide, TF_ARGB8888, 3, 1, 12, {B, R, W}},
	};
	for (const SRow& row : rows) {
		// Only the format is given; the helper fills in bits, pitch, width and height.
		SGfxRect rect = {nullptr, 0, 0, 0, &FormatRecord(row.format)};
		// The ".tga" ending matters: the next test gives the same bytes under ".jpg" and ".bmp"
		// names and they are refused.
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
	// An 8 x 4 DXT1 level is two 4 x 4 blocks of 8 bytes, 16 bytes in all. The copy below keeps
	// only 8 of them.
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
	// Only the well-formed DDS row allocates a block and sets its width, even though it answers 0
	// and raises its message. Each refusal leaves bits null and the width at the 99 it was given.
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
		// Width and height start at 99, so a refusal that touches nothing is seen by the width
		// still reading 99.
		SGfxRect rect = {nullptr, 0, 99, 99, row.format};
		// The watch counts the assertions raised while it lives. Rows without a message require
		// that none was raised, and print the last one seen if any was.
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
	// A null file with a null rectangle answers 0 as well.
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
	// Every format gets at least one whole byte per pixel, so the 4-bit row has pitch 10, the same
	// as its width. A width of 0x20000000 at 4 bytes needs a pitch of 2^31, beyond an int32.
	// 0x10000 squared at 4 bytes is 2^34 bytes, beyond 32 bits.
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
		// bits starts as a non-null dummy and pitch as 77, so the checks see the helper overwrite
		// both. Refusals must still leave bits null and pitch 0.
		SGfxRect rect = {reinterpret_cast<void*>(1), 77, row.width, row.height, row.format};
		EXPECT_EQ(helper.AllocRectPixels(&rect), row.result) << row.name;
		EXPECT_EQ(rect.pitch, row.pitch) << row.name;
		EXPECT_EQ(rect.bits != nullptr, row.result == 1) << row.name;
		if (rect.bits) {
			// The whole block is there and zeroed.
			const auto* bytes = static_cast<const uint8_t*>(rect.bits);
			// The last byte of the block lies at pitch * height - 1, computed in 64 bits. It must
			// be readable and zero.
			EXPECT_EQ(bytes[int64_t{rect.pitch} * rect.height - 1], 0) << row.name;
		}
		Free(rect);
	}
	EXPECT_EQ(helper.AllocRectPixels(nullptr), 0);
}

TEST_F(RectImages, OnTheNullDeviceNothingIsRead)
{
	// The device singleton is swapped for a null device and put back at the end. Only EXPECT
	// checks come in between, so the restore is always reached.
	IBrell3DHal* saved = IBrell3DHal::m_pSingleton;
	S2DInit init = {64, 48, 32, 1, 0, 0, "null"};
	CNulls3DDirectX8 null(&init);
	IBrell3DHal::m_pSingleton = &null;
	STga image;
	image.pixels = Bgra({R, G, B, W});
	SGfxRect rect = {nullptr, 0, 0, 0, &FormatRecord(TF_ARGB8888)};
	// On the null device the load answers 1 but reads nothing: no block is allocated and the width
	// stays 0.
	EXPECT_EQ(helper.LoadImageToRect(File("null.tga", Tga(image)), &rect), 1);
	EXPECT_EQ(rect.bits, nullptr);
	EXPECT_EQ(rect.width, 0u);
	IBrell3DHal::m_pSingleton = saved;
}

// --- Pixels of a rectangle ---

TEST(RectPixels, ChannelsWidenByTheirLossAndPackBack)
{
	// A copy of the XRGB8888 record is set to 24 bits per pixel. GetARGB reads 0 from it and
	// SetARGB leaves it alone.
	SFormatInfo rgb888 = FormatRecord(TF_XRGB8888);
	rgb888.bitsPerPixel = 24;
	struct SRow
	{
		const char* name;
		const SFormatInfo* format;
		uint32_t stored;  // the pixel's bits
		uint32_t argb;    // as GetARGB reads it
	};
	// Narrow channels are widened by shifting, not by repeating their top bits, so 565 white reads
	// 0xF8, 0xFC, 0xF8. Formats without alpha read alpha 0. In 4444 the nibbles F, 0, 0, F become
	// 0xF0, 0, 0, 0xF0.
	const SRow rows[] = {
	    {"565-red", &FormatRecord(TF_RGB565), 0xF800, 0x00F80000},
	    {"565-white", &FormatRecord(TF_RGB565), 0xFFFF, 0x00F8FCF8},
	    {"4444", &FormatRecord(TF_ARGB4444), 0xF00F, 0xF00000F0},
	    {"8888", &FormatRecord(TF_ARGB8888), 0x80123456, 0x80123456},
	    {"a8", &FormatRecord(TF_A8), 0x80, 0x80808080},  // every channel is the one byte
	    {"24-bit", &rgb888, 0x123456, 0},
	};
	for (const SRow& row : rows) {
		uint32_t memory[8] = {};
		memcpy(memory, &row.stored, 4);
		// The pitch is 16 bytes, so the eight words hold two rows of the 2 x 2 rectangle, with
		// room for 32-bit pixels.
		const SGfxRect rect = {memory, 16, 2, 2, row.format};
		EXPECT_EQ(rect.GetARGB(0, 0), row.argb) << row.name;
	}
	// Full green with full alpha: the six green bits of rgb565, the value
	// itself in argb8888; a 24-bit rectangle is left alone.
	const struct
	{
		const SFormatInfo* format;
		uint32_t stored;
	} sets[] = {{&FormatRecord(TF_RGB565), 0x07E0}, {&FormatRecord(TF_ARGB8888), 0xFF00FF00}, {&rgb888, 0xABABAB}};
	for (const auto& set : sets) {
		uint32_t memory[8];
		// Every byte starts as 0xAB, so any byte the write skips is seen. Pixel (0, 1) lies at
		// byte 16, one pitch in.
		memset(memory, 0xAB, sizeof memory);
		SGfxRect rect = {memory, 16, 2, 2, set.format};
		rect.SetARGB(0, 1, 0xFF00FF00);
		uint32_t p = 0;
		memcpy(&p, reinterpret_cast<uint8_t*>(memory) + 16, set.format->bitsPerPixel / 8);
		EXPECT_EQ(p, set.stored) << set.format->bitsPerPixel;
		EXPECT_EQ(memory[0], 0xABABABABu);  // the first row is untouched
	}
	// Rows lie (pitch / bytes) pixels apart; pixels outside read 0 and are
	// not written.
	uint16_t wide[3 * 5] = {};
	// The rectangle is 4 pixels wide, but its pitch of 10 bytes holds 5 of them, so pixel (3, 2)
	// is element 2 * 5 + 3 = 13.
	SGfxRect rect = {wide, 10, 4, 3, &FormatRecord(TF_RGB565)};
	rect.SetARGB(3, 2, 0xFFFFFFFF);
	EXPECT_EQ(wide[2 * 5 + 3], 0xFFFF);
	// Column 4 is inside the pitch but outside the width, and column -1 is outside too. Neither
	// write lands, so the padding element wide[4] stays 0.
	rect.SetARGB(4, 0, 0xFFFFFFFF);
	rect.SetARGB(-1, 0, 0xFFFFFFFF);
	EXPECT_EQ(wide[4], 0);
	// Row 3 is past the height of 3, so the read answers 0.
	EXPECT_EQ(rect.GetARGB(0, 3), 0u);
}

// On the null device, pixel reads answer 0 and writes are dropped even with real memory behind the
// rectangle. Saves answer 1 without creating the file. Downsampling and texture loads answer 1
// even with null arguments, whereas a null source off the null device answers 0.
TEST_F(RectImages, OnTheNullDeviceRectanglesReadNothingAndSavesWriteNothing)
{
	IBrell3DHal* saved = IBrell3DHal::m_pSingleton;
	S2DInit init = {64, 48, 32, 1, 0, 0, "null"};
	CNulls3DDirectX8 null(&init);
	IBrell3DHal::m_pSingleton = &null;
	uint32_t pixel = 0x11223344;
	SGfxRect rect = {&pixel, 4, 1, 1, &FormatRecord(TF_ARGB8888)};
	EXPECT_EQ(rect.GetARGB(0, 0), 0u);
	rect.SetARGB(0, 0, 0);
	EXPECT_EQ(pixel, 0x11223344u);
	const std::filesystem::path path = Folder() / "null-rect.tga";
	// Files are released through Release, not deleted.
	auto* out = new base::CStdFile(path.c_str());
	EXPECT_EQ(helper.SaveRect(out, &rect), 1);
	EXPECT_FALSE(std::filesystem::exists(path));
	EXPECT_EQ(helper.DownsampleSurface(nullptr, nullptr), 1);
	EXPECT_EQ(helper.LoadImageToTexture(out, nullptr), 1);
	out->Release();
	IBrell3DHal::m_pSingleton = saved;
}

TEST_F(RectImages, RectanglesAreSavedAsTGAFilesOnly)
{
	uint32_t pixels[2] = {0xFF112233, 0x80445566};
	SGfxRect rect = {pixels, 8, 2, 1, &FormatRecord(TF_ARGB8888)};
	struct SRow
	{
		const char* name;
		int result;
		bool written;
		const char* message;
	};
	// Only the .tga name writes a file. .bmp and .jpg answer 0 quietly, while an unknown ending
	// also raises "Unknown DataFormat".
	const SRow rows[] = {
	    {"saved.tga", 1, true, nullptr},
	    {"saved.bmp", 0, false, nullptr},
	    {"saved.jpg", 0, false, nullptr},
	    {"saved.txt", 0, false, "Unknown DataFormat"},
	};
	for (const SRow& row : rows) {
		const std::filesystem::path path = Folder() / row.name;
		auto* file = new base::CStdFile(path.c_str());
		CAssertWatch watch;
		EXPECT_EQ(helper.SaveRect(file, &rect), row.result) << row.name;
		EXPECT_EQ(std::filesystem::exists(path), row.written) << row.name;
		if (row.message)
			EXPECT_TRUE(watch.Saw(row.message)) << row.name;
		else
			EXPECT_EQ(watch.Raised(), 0u) << row.name;
		file->Release();
	}
	// What was saved reads back.
	SGfxRect back = {nullptr, 0, 0, 0, &FormatRecord(TF_ARGB8888)};
	// This reads the file the first row wrote, so the rows must keep saved.tga first. The half
	// alpha 0x80 of the second pixel must survive the round trip.
	auto* saved = new base::CStdFile((Folder() / "saved.tga").c_str());
	ASSERT_EQ(helper.LoadImageToRect(saved, &back), 1);
	EXPECT_EQ(Pixel(back, 0, 0), pixels[0]);
	EXPECT_EQ(Pixel(back, 1, 0), pixels[1]);
	Free(back);
	saved->Release();
}

// --- Surfaces ---

namespace {

// The fixture tests the image helper on textures of the test device. Textures made through
// Surface() are kept in m_Textures and released in TearDown before the device is torn down; the
// surfaces it hands out are released by the tests.
class SurfaceImages : public DeviceTest
{
protected:
	void SetUp() override
	{
		DeviceTest::SetUp();
		ForgetRejectedImages();
	}
	void TearDown() override
	{
		for (IBrellTexture* t : m_Textures)
			t->Release();
		m_Files.ReleaseAll();
		DeviceTest::TearDown();
	}
	// Level 0 of a new texture, and the texture kept until the end.
	IBrellSurface* Surface(uint32_t format, uint32_t w, uint32_t h)
	{
		const STextureDesc desc = {format, TP_MANAGED, w, h, 1, 0, "image service"};
		IBrellTexture* t = nullptr;
		// The result is not checked here; a null texture is the failure sign, and the caller then
		// gets null.
		d->CreateTexture(&desc, &t);
		if (!t)
			return nullptr;
		m_Textures.push_back(t);
		return t->GetSurfaceLevel(0);
	}
	// Writes argb(x, y) into every pixel of the surface.
	template <class F>
	static void Fill(IBrellSurface* s, F argb)
	{
		SSurfaceInfo info = {};
		s->GetDesc(&info);
		SGfxRect r = {};
		s->LockRect(&r, nullptr, 0);
		// The lock does not set the size here, and SetARGB skips pixels outside width x height.
		// Without these two lines every write would be dropped.
		r.width = info.width;
		r.height = info.height;
		for (uint32_t y = 0; y < info.height; ++y)
			for (uint32_t x = 0; x < info.width; ++x)
				r.SetARGB(static_cast<int>(x), static_cast<int>(y), argb(x, y));
		s->UnlockRect();
	}
	static uint32_t At(IBrellSurface* s, uint32_t x, uint32_t y)
	{
		SSurfaceInfo info = {};
		s->GetDesc(&info);
		SGfxRect r = {};
		// A read-only lock is enough for a single GetARGB.
		s->LockRect(&r, nullptr, LF_READONLY);
		r.width = info.width;
		r.height = info.height;
		const uint32_t p = r.GetARGB(static_cast<int>(x), static_cast<int>(y));
		s->UnlockRect();
		return p;
	}
	ImageHelper helper;
	CTestFiles m_Files;
	std::vector<IBrellTexture*> m_Textures;
};

}  // namespace

TEST_F(SurfaceImages, DownsamplingAveragesBlocksOfTheWidthRatio)
{
	// 256 into 64: blocks of 4 x 4; red runs 0, 40, 80, 120 across a block,
	// green 0, 20, 40, 60 down it, blue names the block's column.
	IBrellSurface* source = Surface(TF_ARGB8888, 256, 256);
	IBrellSurface* small = Surface(TF_ARGB8888, 64, 64);
	ASSERT_NE(source, nullptr);
	ASSERT_NE(small, nullptr);
	// The shifts bind after % and *, so this is (x % 4 * 40) << 16 | (y % 4 * 20) << 8 | x / 4.
	Fill(source, [](uint32_t x, uint32_t y) { return 0xFF000000 | (x % 4 * 40) << 16 | (y % 4 * 20) << 8 | x / 4; });
	EXPECT_EQ(helper.DownsampleSurface(source, small), 1);
	// Each 4 x 4 block averages red (0 + 40 + 80 + 120) / 4 = 60 and green (0 + 20 + 40 + 60) / 4
	// = 30. Blue, x / 4, is the same across the block and equals the destination column x.
	for (uint32_t x : {0u, 1u, 37u, 63u})
		for (uint32_t y : {0u, 63u})
			EXPECT_EQ(At(small, x, y), 0xFF000000 | 60u << 16 | 30u << 8 | x) << x << "," << y;

	// A destination wider or taller than the source, or of another depth, is
	// refused and keeps its pixels.
	IBrellSurface* wider = Surface(TF_ARGB8888, 512, 64);
	IBrellSurface* taller = Surface(TF_ARGB8888, 64, 512);
	IBrellSurface* shallow = Surface(TF_RGB565, 64, 64);
	// 512 is wider or taller than the 256 source, and RGB565 has another depth. Each is filled
	// with blue first, so an unchanged pixel proves nothing was written. The surfaces are released
	// here; their textures are released in TearDown.
	for (IBrellSurface* refused : {wider, taller, shallow}) {
		Fill(refused, [](uint32_t, uint32_t) { return 0xFF0000FF; });
		const uint32_t before = At(refused, 0, 0);
		EXPECT_EQ(helper.DownsampleSurface(source, refused), 0);
		EXPECT_EQ(At(refused, 0, 0), before);
		refused->Release();
	}
	// A null source is refused on the test device.
	EXPECT_EQ(helper.DownsampleSurface(nullptr, small), 0);
	source->Release();
	small->Release();
}

TEST_F(SurfaceImages, LoadsIntoTexturesAnswerWhatHappened)
{
	STga image;
	image.pixels = Bgra({R, G, B, W});
	STga liar = image;
	// The height is stored as an int16, so -2 reaches the header as 0xFFFE.
	liar.height = -2;
	const STextureDesc desc = {TF_ARGB8888, TP_MANAGED, 2, 2, 1, 0, "loads"};
	IBrellTexture* t = nullptr;
	d->CreateTexture(&desc, &t);
	ASSERT_NE(t, nullptr);
	m_Textures.push_back(t);
	CAssertWatch watch;
	// The good load comes first, so the refusals after it can be seen to leave the texture's
	// pixels alone.
	EXPECT_EQ(helper.LoadImageToTexture(m_Files.Open("good.tga", Tga(image)), t), 1);
	EXPECT_EQ(helper.LoadImageToTexture(m_Files.Open("liar.tga", Tga(liar)), t), 0);
	// A one-byte file under a .txt name raises "Unknown DataFormat".
	EXPECT_EQ(helper.LoadImageToTexture(m_Files.Open("notes.txt", {1}), t), 0);
	EXPECT_TRUE(watch.Saw("Unknown DataFormat"));
	IBrellSurface* level = t->GetSurfaceLevel(0);
	EXPECT_EQ(At(level, 1, 1), W);  // the good file's pixels stay
	level->Release();
	SImageInfo info = {};
	// GetImageInfo refuses the same lying header that the load refused, and accepts the good file
	// with its width.
	EXPECT_EQ(helper.GetImageInfo(m_Files.Open("liar2.tga", Tga(liar)), &info), 0);
	EXPECT_EQ(helper.GetImageInfo(m_Files.Open("good2.tga", Tga(image)), &info), 1);
	EXPECT_EQ(info.width, 2u);
}
