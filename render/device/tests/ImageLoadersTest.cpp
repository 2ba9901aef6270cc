// The image loaders: TGA files of every kind decoded into 16- and 32-bit
// rectangles and rejected when they lie, the 32-bit TGA writer byte by byte,
// DDS headers and formats, DDS files into textures, the box filter of mip
// levels and the image helper on the null device. With KQ_WRITE_IMAGE_SEEDS
// set to a folder the files of the tables are written there (the seed
// corpus of fuzz/images).
#include "base/tests/AssertWatch.h"
#include "render/device/ImageHelper.h"
#include "render/device/NullDevice.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/device/tests/ImageFiles.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace devicetest;
using namespace imagefiles;

namespace {

// A file is written only when KQ_WRITE_IMAGE_SEEDS names a folder. The temporary stream writes and
// closes within this one statement.
void WriteSeed(const std::string& name, const std::vector<uint8_t>& bytes)
{
	if (const char* folder = getenv("KQ_WRITE_IMAGE_SEEDS"))
		std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
		    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
	std::ifstream in(path, std::ios::binary);
	// The extra parentheses make this a vector built from the stream's whole contents, not a
	// function declaration. A file that cannot be opened gives an empty vector.
	return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A rectangle of memory of the format, every byte 0xAB at first.
struct SRect
{
	// bytes is declared before memory, so it is set when memory is sized. Every byte starts as
	// 0xAB, so an untouched 32-bit pixel reads 0xABABABAB.
	SRect(uint32_t format, uint32_t w, uint32_t h) : bytes(FormatRecord(format).bitsPerPixel / 8), memory(w * h * bytes, 0xAB)
	{
		// The pitch is width * bytes with no padding.
		rect = {memory.data(), static_cast<int32_t>(w * bytes), w, h, &FormatRecord(format)};
	}
	uint32_t Pixel(uint32_t x, uint32_t y) const
	{
		uint32_t p = 0;
		// Pixel uses rect.width as the row length, which equals pitch / bytes only because the
		// pitch has no padding.
		memcpy(&p, memory.data() + (y * rect.width + x) * bytes, bytes);
		return p;
	}
	uint32_t bytes;
	std::vector<uint8_t> memory;
	SGfxRect rect;
};

// A null device in place of the program's device while it lives.
class CNullDeviceInPlace
{
public:
	// m_Init is declared before m_Null, so its initialiser has run when the null device is built
	// from its address. m_pSaved is taken before the singleton is replaced.
	CNullDeviceInPlace() : m_pSaved(IBrell3DHal::m_pSingleton), m_Null(&m_Init) { IBrell3DHal::m_pSingleton = &m_Null; }
	// The saved device comes back when the object leaves scope, also when an ASSERT returns early.
	~CNullDeviceInPlace() { IBrell3DHal::m_pSingleton = m_pSaved; }

private:
	S2DInit m_Init = {64, 48, 32, 1, 0, 0, "null"};
	IBrell3DHal* m_pSaved;
	CNulls3DDirectX8 m_Null;
};

}  // namespace

TEST(TGACodec, ReadsEveryKindIntoTheFormatsOfTheDestination)
{
	STga top;  // 32 bits, first row on top
	top.pixels = Bgra({R, G, B, W});
	// Stored bottom row first, B W above R G in the file means the image's top row is R G.
	STga bottom = top;  // first row at the bottom
	bottom.descriptor = 0x08;
	bottom.pixels = Bgra({B, W, R, G});
	STga rgb = bottom;
	rgb.bitsPerPixel = 24;
	rgb.pixels = Bgr({B, W, R, G});
	STga grey = top;
	grey.imageType = 3;
	grey.bitsPerPixel = 8;
	grey.pixels = {0x10, 0x80, 0xC0, 0xFF};
	STga palette = top;
	palette.imageType = 1;
	palette.bitsPerPixel = 8;
	palette.mapLength = 4;
	palette.mapBits = 24;
	palette.map = Bgr({R, G, B, W});
	palette.pixels = {0, 1, 2, 3};
	// 0x81 is a run packet of (0x81 & 0x7F) + 1 = 2 copies of the next pixel. 0x01 is a raw packet
	// of 2 pixels.
	STga rle = top;  // a run of two red, then two raw pixels
	rle.imageType = 10;
	rle.pixels = {0x81};
	for (uint8_t b : Bgra({R}))
		rle.pixels.push_back(b);
	rle.pixels.push_back(0x01);
	for (uint8_t b : Bgra({B, W}))
		rle.pixels.push_back(b);
	STga id = top;
	id.idLength = 7;
	STga paletteRle = palette;  // index runs: two of 1, then 2 and 3
	paletteRle.imageType = 9;
	// For colour-mapped RLE the packets carry indices: 0x81, 1 is two pixels of index 1, and 0x01,
	// 2, 3 is two raw indices.
	paletteRle.pixels = {0x81, 1, 0x01, 2, 3};

	struct SRow
	{
		const char* name;
		STga file;
		uint32_t format;
		uint32_t expected[4];  // top-left, top-right, bottom-left, bottom-right
	};
	// A set alpha bit stands for alpha 0x80 and above, so half-clear green sets the 1555 bit
	// (0x83E0) and clear blue does not. 4444 keeps the top nibble of each channel: red 0xFF00,
	// green 0x80F0.
	const SRow rows[] = {
	    {"32-top-8888", top, TF_ARGB8888, {R, G, B, W}},
	    {"32-bottom-8888", bottom, TF_ARGB8888, {R, G, B, W}},
	    {"32-bottom-4444", bottom, TF_ARGB4444, {0xFF00, 0x80F0, 0x000F, 0xFFFF}},
	    {"32-top-1555", top, TF_ARGB1555, {0xFC00, 0x83E0, 0x001F, 0xFFFF}},
	    // Without alpha in the file the formats with alpha get it full.
	    {"24-bottom-565", rgb, TF_RGB565, {0xF800, 0x07E0, 0x001F, 0xFFFF}},
	    {"24-bottom-1555", rgb, TF_ARGB1555, {0xFC00, 0x83E0, 0x801F, 0xFFFF}},
	    {"24-bottom-8888", rgb, TF_ARGB8888, {R, 0xFF00FF00, 0xFF0000FF, W}},
	    // Grey keeps alpha = grey.
	    {"grey-8888", grey, TF_ARGB8888, {0x10101010, 0x80808080, 0xC0C0C0C0, W}},
	    // Colour-mapped images take their colours from the map.
	    {"palette-8888", palette, TF_ARGB8888, {R, 0xFF00FF00, 0xFF0000FF, W}},
	    {"palette-rle-565", paletteRle, TF_RGB565, {0x07E0, 0x07E0, 0x001F, 0xFFFF}},
	    {"rle-8888", rle, TF_ARGB8888, {R, R, B, W}},
	    {"id-field-8888", id, TF_ARGB8888, {R, G, B, W}},
	};
	for (const SRow& row : rows) {
		const std::vector<uint8_t> bytes = Tga(row.file);
		WriteSeed(std::string(row.name) + ".tga", bytes);
		SRect dest(row.format, 2, 2);
		// The destination is 2 x 2 in the row's format; the four corners are read back in the
		// order of expected.
		ASSERT_EQ(CTGACodec::Decode(bytes.data(), bytes.size(), dest.rect), TGA_OK) << row.name;
		const uint32_t got[4] = {dest.Pixel(0, 0), dest.Pixel(1, 0), dest.Pixel(0, 1), dest.Pixel(1, 1)};
		for (int i = 0; i < 4; ++i)
			EXPECT_EQ(got[i], row.expected[i]) << row.name << " pixel " << i;
	}
}

TEST(TGACodec, FilesThatLieAreRefusedBeforeTheirPixels)
{
	STga top;
	top.pixels = Bgra({R, G, B, W});
	auto with = [&](auto change) {
		STga t = top;
		change(t);
		return Tga(t);
	};
	const std::vector<uint8_t> whole = Tga(top);
	std::vector<uint8_t> truncated = whole;
	truncated.pop_back();
	std::vector<uint8_t> rleShort = with([](STga& t) {
		t.imageType = 10;
		// One run packet, 0xFF, covers at most 128 pixels. 4096 pixels need 32 such packets of 5
		// bytes, 160 bytes, and only 5 are given.
		t.width = t.height = 64;  // 4096 pixels need 32 packets of at least 5 bytes
		t.pixels = {0xFF, 1, 2, 3, 4};
	});
	struct SRow
	{
		const char* name;
		std::vector<uint8_t> bytes;
		ETGAResult result;
	};
	// header-only keeps 17 of the 18 header bytes; truncated lacks the last pixel byte. Since 64
	// is accepted, the width of 4097 fails by size alone. The type-1 row has no colour map in its
	// header.
	const SRow rows[] = {
	    {"header-only", std::vector<uint8_t>(whole.begin(), whole.begin() + 17), TGA_TRUNCATED},
	    {"truncated", truncated, TGA_TRUNCATED},
	    {"rle-short", rleShort, TGA_TRUNCATED},
	    {"negative-width", with([](STga& t) { t.width = -2; }), TGA_BAD_SIZE},
	    {"zero-height", with([](STga& t) { t.height = 0; }), TGA_BAD_SIZE},
	    {"too-wide", with([](STga& t) { t.width = 4097; }), TGA_BAD_SIZE},
	    {"16-bit", with([](STga& t) { t.bitsPerPixel = 16; }), TGA_UNSUPPORTED},
	    {"grey-24", with([](STga& t) { t.imageType = 3; t.bitsPerPixel = 24; }), TGA_UNSUPPORTED},
	    {"kind-5", with([](STga& t) { t.imageType = 5; }), TGA_UNSUPPORTED},
	    {"map-without-map", with([](STga& t) { t.imageType = 1; t.bitsPerPixel = 8; }), TGA_UNSUPPORTED},
	};
	for (const SRow& row : rows) {
		WriteSeed(std::string("bad-") + row.name + ".tga", row.bytes);
		SRect dest(TF_ARGB8888, 2, 2);
		EXPECT_EQ(CTGACodec::Decode(row.bytes.data(), row.bytes.size(), dest.rect), row.result) << row.name;
		// A refusal must come before any pixel is written, so pixel (0, 0) keeps its fill.
		EXPECT_EQ(dest.Pixel(0, 0), 0xABABABABu) << row.name;  // nothing written
	}
}

TEST(TGACodec, ImagesLargerThanTheRectangleAreClippedToIt)
{
	// A 4 x 4 image: pixel (x, y) is 0xFF000000 | y << 8 | x.
	std::vector<uint32_t> image;
	for (uint32_t y = 0; y < 4; ++y)
		for (uint32_t x = 0; x < 4; ++x)
			image.push_back(0xFF000000 | y << 8 | x);
	STga big;
	big.width = big.height = 4;
	for (uint32_t p : image)
		for (uint8_t b : Bgra({p}))
			big.pixels.push_back(b);
	SRect top(TF_ARGB8888, 2, 2);
	std::vector<uint8_t> bytes = Tga(big);
	ASSERT_EQ(CTGACodec::Decode(bytes.data(), bytes.size(), top.rect), TGA_OK);
	// Top first, only rows and columns 0 and 1 of the image fit; (1, 1) is y = 1, x = 1.
	EXPECT_EQ(top.Pixel(1, 1), 0xFF000101u);  // rows and columns 0..1 of the image
	// Stored bottom row first, the file's first rows (the image's bottom)
	// fill the rectangle from its last row up.
	STga bottomFirst = big;
	bottomFirst.descriptor = 0x08;
	bottomFirst.pixels.clear();
	for (int y = 3; y >= 0; --y)
		for (uint32_t x = 0; x < 4; ++x)
			for (uint8_t b : Bgra({image[static_cast<size_t>(y) * 4 + x]}))
				bottomFirst.pixels.push_back(b);
	SRect bottom(TF_ARGB8888, 2, 2);
	bytes = Tga(bottomFirst);
	// The file's first rows are image rows 3 and 2. They fill rectangle rows 1 and 0, so (0, 0)
	// shows image row 2 and (1, 1) shows row 3, column 1.
	ASSERT_EQ(CTGACodec::Decode(bytes.data(), bytes.size(), bottom.rect), TGA_OK);
	EXPECT_EQ(bottom.Pixel(0, 0), 0xFF000200u);
	EXPECT_EQ(bottom.Pixel(1, 1), 0xFF000301u);
	// A smaller bottom-up image lands on the rectangle's last rows.
	STga small;
	small.descriptor = 0x08;
	small.pixels = Bgra({B, W, R, G});
	SRect tall(TF_ARGB8888, 2, 4);
	bytes = Tga(small);
	// A 2-row image in a 4-row rectangle fills rows 2 and 3; rows 0 and 1 keep 0xAB.
	ASSERT_EQ(CTGACodec::Decode(bytes.data(), bytes.size(), tall.rect), TGA_OK);
	EXPECT_EQ(tall.Pixel(0, 0), 0xABABABABu);
	EXPECT_EQ(tall.Pixel(0, 2), R);
	EXPECT_EQ(tall.Pixel(1, 3), W);
}

TEST(TGACodec, WritesThirtyTwoBitFilesBottomRowFirst)
{
	SRect argb(TF_ARGB8888, 2, 2);
	const uint32_t pixels[4] = {R, G, B, W};
	memcpy(argb.memory.data(), pixels, sizeof pixels);
	// Type 2, width and height 2 as little-endian pairs at bytes 12 and 14, 32 bits, descriptor 8
	// for bottom-up rows.
	const std::vector<uint8_t> header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8};
	std::vector<uint8_t> expected = header;
	for (uint8_t b : Bgra({B, W, R, G}))
		expected.push_back(b);
	const std::filesystem::path path = Folder() / "saved.tga";
	auto* file = new base::CStdFile(path.c_str());
	CTGACodec codec;
	EXPECT_EQ(codec.Save(&argb.rect, file), 1);
	file->Release();
	EXPECT_EQ(ReadAll(path), expected);
	EXPECT_EQ(expected.size(), 18u + 16u);

	// A format without alpha (the back buffer's) is written opaque; 16-bit
	// channels are widened by their loss.
	SRect xrgb(TF_XRGB8888, 1, 1);
	const uint32_t clear = 0x00123456;
	memcpy(xrgb.memory.data(), &clear, 4);
	std::vector<uint8_t> out;
	// The tail is exactly four bytes, so Encode replaces what out held rather than appending to
	// it. The clear alpha of XRGB is written as 0xFF.
	ASSERT_TRUE(CTGACodec::Encode(xrgb.rect, out));
	EXPECT_EQ(std::vector<uint8_t>(out.begin() + 18, out.end()), (std::vector<uint8_t>{0x56, 0x34, 0x12, 0xFF}));
	SRect rgb565(TF_RGB565, 1, 1);
	const uint16_t red = 0xF800;
	memcpy(rgb565.memory.data(), &red, 2);
	ASSERT_TRUE(CTGACodec::Encode(rgb565.rect, out));
	// 565 red widens to 0xF8 and lands in the R byte of the B G R A order.
	EXPECT_EQ(std::vector<uint8_t>(out.begin() + 18, out.end()), (std::vector<uint8_t>{0, 0, 0xF8, 0xFF}));
	// What is written reads back.
	SRect again(TF_ARGB8888, 2, 2);
	// The expected bytes decode into a fresh rectangle identical to the source memory, so the
	// bottom-up order reverses cleanly.
	ASSERT_EQ(CTGACodec::Decode(expected.data(), expected.size(), again.rect), TGA_OK);
	EXPECT_EQ(again.memory, argb.memory);
	// The rectangle has no memory; only the width is raised past kMaxTGAWriteEdge, so Encode must
	// refuse on size before reading any pixel.
	SRect huge(TF_ARGB8888, 0, 0);
	huge.rect.width = kMaxTGAWriteEdge + 1;
	EXPECT_FALSE(CTGACodec::Encode(huge.rect, out));
}

TEST(DDSReader, HeadersFormatsAndLevels)
{
	struct SRow
	{
		const char* name;
		SDds dds;
		gfx::EDdsResult result;
		gfx::EFormat format;
		uint32_t levels;
		uint32_t infoFormat;  // the engine format reported (99: the caller's left)
		uint32_t alphaBits;
	};
	auto dds = [](uint32_t w, uint32_t h, uint32_t mips, const char* fourCC, size_t bytes) {
		SDds d;
		d.width = w;
		d.height = h;
		d.mipCount = mips;
		d.fourCC = fourCC;
		d.data.assign(bytes, 0x22);
		return d;
	};
	auto masks = [](uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
		SDds d;
		d.bits = bits, d.red = r, d.green = g, d.blue = b, d.alpha = a;
		d.data.assign(4 * 4 * bits / 8, 0x33);
		return d;
	};
	SDds alphaOnly = masks(8, 0, 0, 0, 0xFF);
	alphaOnly.pixelFlags = kDdsAlphaOnly;
	SDds volume = dds(4, 4, 0, "DXT1", 8);
	volume.caps2 = kDdsVolume;
	SDds cube = dds(4, 4, 0, "DXT1", 8);
	cube.caps2 = kDdsCube;
	SDds badHeader = dds(4, 4, 0, "DXT1", 8);
	badHeader.headerSize = 100;
	// 8 x 8 DXT1 with 4 levels needs 32 + 8 + 8 + 8 = 56 bytes, so 55 is truncated. 32 bytes
	// covers only level 0. The chain 8, 4, 2, 1 has four levels, so a count of 5 is refused even
	// with 200 bytes. 16 x 4 DXT5 needs 64 + 32 + 16 + 16 + 16 bytes. A 5 x 3 DXT1 level rounds up
	// to 2 x 1 blocks, 16 bytes.
	const SRow rows[] = {
	    {"dxt1-mips", dds(8, 8, 4, "DXT1", 56), gfx::DDS_OK, gfx::FMT_DXT1, 4, TF_DXT1, 0},
	    {"dxt2", dds(4, 4, 0, "DXT2", 16), gfx::DDS_OK, gfx::FMT_DXT2, 1, TF_DXT2, 0},
	    {"dxt3", dds(4, 4, 0, "DXT3", 16), gfx::DDS_OK, gfx::FMT_DXT3, 1, TF_DXT3, 4},
	    {"dxt4", dds(4, 4, 0, "DXT4", 16), gfx::DDS_OK, gfx::FMT_DXT4, 1, TF_DXT4, 0},
	    {"dxt5-mips", dds(16, 4, 5, "DXT5", 64 + 32 + 16 + 16 + 16), gfx::DDS_OK, gfx::FMT_DXT5, 5, TF_DXT5, 8},
	    {"dxt1-odd", dds(5, 3, 0, "DXT1", 16), gfx::DDS_OK, gfx::FMT_DXT1, 1, TF_DXT1, 0},
	    {"argb8888", masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), gfx::DDS_OK, gfx::FMT_A8R8G8B8, 1, 99, 0},
	    {"xrgb8888", masks(32, 0xFF0000, 0xFF00, 0xFF, 0), gfx::DDS_OK, gfx::FMT_X8R8G8B8, 1, 99, 0},
	    {"rgb565", masks(16, 0xF800, 0x07E0, 0x1F, 0), gfx::DDS_OK, gfx::FMT_R5G6B5, 1, 99, 0},
	    {"argb1555", masks(16, 0x7C00, 0x03E0, 0x1F, 0x8000), gfx::DDS_OK, gfx::FMT_A1R5G5B5, 1, 99, 0},
	    {"argb4444", masks(16, 0x0F00, 0xF0, 0x0F, 0xF000), gfx::DDS_OK, gfx::FMT_A4R4G4B4, 1, 99, 0},
	    {"a8", alphaOnly, gfx::DDS_OK, gfx::FMT_A8, 1, 99, 0},
	    {"truncated", dds(8, 8, 4, "DXT1", 55), gfx::DDS_TRUNCATED, gfx::FMT_UNKNOWN, 0, 99, 0},
	    {"count-beyond-the-data", dds(8, 8, 4, "DXT1", 32), gfx::DDS_TRUNCATED, gfx::FMT_UNKNOWN, 0, 99, 0},
	    {"count-beyond-the-chain", dds(8, 8, 5, "DXT1", 200), gfx::DDS_BAD_LEVELS, gfx::FMT_UNKNOWN, 0, 99, 0},
	    {"volume", volume, gfx::DDS_VOLUME, gfx::FMT_UNKNOWN, 0, 99, 0},
	    {"cube", cube, gfx::DDS_CUBE, gfx::FMT_UNKNOWN, 0, 99, 0},
	    {"dx10", dds(4, 4, 0, "DX10", 64), gfx::DDS_DX10, gfx::FMT_UNKNOWN, 0, 99, 0},
	    {"other-fourcc", dds(4, 4, 0, "ATI2", 16), gfx::DDS_UNSUPPORTED, gfx::FMT_UNKNOWN, 0, 99, 0},
	    {"rgb888", masks(24, 0xFF0000, 0xFF00, 0xFF, 0), gfx::DDS_UNSUPPORTED, gfx::FMT_UNKNOWN, 0, 99, 0},
	    {"zero-width", dds(0, 4, 0, "DXT1", 8), gfx::DDS_BAD_SIZE, gfx::FMT_UNKNOWN, 0, 99, 0},
	    {"too-high", dds(4, 8192, 0, "DXT1", 8), gfx::DDS_BAD_SIZE, gfx::FMT_UNKNOWN, 0, 99, 0},
	    {"header-size", badHeader, gfx::DDS_NOT_DDS, gfx::FMT_UNKNOWN, 0, 99, 0},
	};
	for (const SRow& row : rows) {
		std::vector<uint8_t> bytes = Dds(row.dds);
		WriteSeed(std::string(row.name) + ".dds", bytes);
		gfx::SDdsImage image = {};
		EXPECT_EQ(gfx::ReadDds(bytes.data(), bytes.size(), image), row.result) << row.name;
		EXPECT_EQ(image.format, row.format) << row.name;
		EXPECT_EQ(image.levels, row.levels) << row.name;
		// 77 and 99 mark the fields the loader should leave alone; on failure, alphaBits must
		// still read 77.
		SImageInfo info = {0, 0, 77, 0, 99};
		CDDSLoader loader;
		const SFileMemory memory = {bytes.data(), static_cast<uint32_t>(bytes.size())};
		loader.GetImageInfo(memory, &info);
		EXPECT_EQ(info.format, row.infoFormat) << row.name;
		if (row.result == gfx::DDS_OK) {
			EXPECT_EQ(info.width, row.dds.width) << row.name;
			EXPECT_EQ(info.levels, row.levels) << row.name;
			EXPECT_EQ(info.alphaBits, row.alphaBits) << row.name;
		} else {
			EXPECT_EQ(info.alphaBits, 77u) << row.name;  // nothing written
		}
	}
	// Four bytes with the wrong magic are refused as not DDS before any header is read.
	const std::vector<uint8_t> notDds = {'D', 'D', 'X', ' '};
	gfx::SDdsImage image = {};
	EXPECT_EQ(gfx::ReadDds(notDds.data(), notDds.size(), image), gfx::DDS_NOT_DDS);
}

// --- On the device ---

namespace {

// The fixture loads, filters and saves through the image helper on textures of the test device.
// Textures from Texture() are released by each test.
class Images : public DeviceTest
{
protected:
	void SetUp() override
	{
		DeviceTest::SetUp();
		ForgetRejectedImages();
	}
	IBrellTexture* Texture(uint32_t format, uint32_t w, uint32_t h, uint32_t levels)
	{
		const STextureDesc desc = {format, TP_MANAGED, w, h, levels, 0, "image test"};
		IBrellTexture* t = nullptr;
		d->CreateTexture(&desc, &t);
		return t;
	}
	// The level's pixels (uncompressed) or blocks, as a read-only lock sees them.
	std::vector<uint8_t> LevelBytes(IBrellTexture* t, int level)
	{
		IBrellSurface* s = t->GetSurfaceLevel(level);
		SSurfaceInfo info = {};
		s->GetDesc(&info);
		SGfxRect r = {};
		s->LockRect(&r, nullptr, LF_READONLY);
		// Formats below 16 bits per pixel, the DXT ones, store rows of 4 x 4 blocks, so an 8-high
		// level has (8 + 3) / 4 = 2 block rows.
		const uint32_t rows = info.info->bitsPerPixel < 16 ? (info.height + 3) / 4 : info.height;
		std::vector<uint8_t> out(static_cast<const uint8_t*>(r.bits), static_cast<const uint8_t*>(r.bits) + rows * r.pitch);
		s->UnlockRect();
		s->Release();
		return out;
	}
	ImageHelper helper;
};

std::vector<uint8_t> Compressed(int flags, uint32_t w, uint32_t h, uint8_t seed)
{
	std::vector<uint8_t> rgba(w * h * 4);
	for (size_t i = 0; i < rgba.size(); ++i)
		rgba[i] = static_cast<uint8_t>((i * 37 + seed) & 0xFF);
	// squish sizes the block buffer for the image, and CompressImage fills it.
	std::vector<uint8_t> blocks(static_cast<size_t>(squish::GetStorageRequirements(static_cast<int>(w), static_cast<int>(h), flags)));
	squish::CompressImage(rgba.data(), static_cast<int>(w), static_cast<int>(h), blocks.data(), flags);
	return blocks;
}

}  // namespace

TEST_F(Images, DDSFilesReplaceTheTextureWithTheirFormatAndLevels)
{
	SDds file;
	file.width = file.height = 8;
	file.mipCount = 4;
	file.fourCC = "DXT1";
	for (uint32_t edge : {8u, 4u, 2u, 1u}) {
		const std::vector<uint8_t> level = Compressed(squish::kDxt1, edge, edge, static_cast<uint8_t>(edge));
		file.data.insert(file.data.end(), level.begin(), level.end());
	}
	const std::vector<uint8_t> bytes = Dds(file);
	IBrellTexture* t = Texture(TF_ARGB8888, 2, 2, 1);
	ASSERT_NE(t, nullptr);
	auto* image = new base::CStdFile(WriteFile("mips.dds", bytes).c_str());
	EXPECT_EQ(helper.LoadTexture(image, t), 1);
	IBrellSurface* level0 = t->GetSurfaceLevel(0);
	SSurfaceInfo info = {};
	level0->GetDesc(&info);
	level0->Release();
	EXPECT_EQ(info.format, static_cast<uint32_t>(TF_DXT1));
	EXPECT_EQ(info.width, 8u);
	const std::vector<uint8_t> stored = LevelBytes(t, 0);
	// The file's data begins after 4 magic bytes and a 124-byte header, at 128. Level 0 is 4
	// blocks of 8 bytes, and level 3, one block, is the file's last 8 bytes.
	EXPECT_EQ(stored, std::vector<uint8_t>(bytes.begin() + 128, bytes.begin() + 128 + 32));
	EXPECT_EQ(LevelBytes(t, 3), std::vector<uint8_t>(bytes.end() - 8, bytes.end()));

	// A volume texture is refused with its message; the texture stays.
	SDds volume = file;
	volume.caps2 = kDdsVolume;
	CAssertWatch watch;
	auto* volumeFile = new base::CStdFile(WriteFile("volume.dds", Dds(volume)).c_str());
	// The refused volume file leaves the texture with the levels of the first load.
	helper.LoadTexture(volumeFile, t);
	EXPECT_TRUE(watch.Saw("CDDSLoader::LoadGfx() Can't load volume textures!"));
	EXPECT_EQ(LevelBytes(t, 0), stored);
	volumeFile->Release();
	image->Release();
	t->Release();
}

TEST_F(Images, ARejectedFileIsReportedOnceByItsName)
{
	STga liar;
	liar.width = -4;
	liar.pixels = Bgra({R, G, B, W});
	auto* file = new base::CStdFile(WriteFile("liar.tga", Tga(liar)).c_str());
	// Only the log lines after the mark are searched, so this test's messages are separated from
	// earlier ones.
	const uint32_t mark = base::osGlobal.LogCount;
	SImageInfo info = {0, 0, 0, 0, 0};
	EXPECT_EQ(helper.GetImageInfo(file, &info), 0);
	EXPECT_EQ(info.width, 0u);  // unchanged
	IBrellTexture* t = Texture(TF_ARGB8888, 2, 2, 1);
	helper.LoadTexture(file, t);
	helper.GetImageInfo(file, &info);
	const std::string log = LoggedSince(mark);
	// GetImageInfo, LoadTexture and GetImageInfo again all meet the same file, yet its name
	// appears in only one rejection line.
	const size_t first = log.find("liar.tga' rejected");
	ASSERT_NE(first, std::string::npos) << log;
	EXPECT_EQ(log.find("liar.tga' rejected", first + 1), std::string::npos) << log;
	t->Release();
	file->Release();

	// A file of another format is reported as such.
	CAssertWatch watch;
	auto* text = new base::CStdFile(WriteFile("notes.txt", {1, 2, 3}).c_str());
	helper.GetImageInfo(text, &info);
	EXPECT_TRUE(watch.Saw("Unknown DataFormat"));
	text->Release();
}

TEST_F(Images, MipLevelsAreBoxFilteredPerAxis)
{
	// 256 x 8 with five levels ends in levels of one row (32 x 1, 16 x 1):
	// their blocks are two pixels wide and one high.
	IBrellTexture* t = Texture(TF_ARGB8888, 256, 8, 5);
	ASSERT_NE(t, nullptr);
	IBrellSurface* top = t->GetSurfaceLevel(0);
	SGfxRect r = {};
	top->LockRect(&r, nullptr, 0);
	for (uint32_t y = 0; y < 8; ++y)
		for (uint32_t x = 0; x < 256; ++x)
			reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch)[x] = x % 2 ? 0xFF4000C8 : 0xFF400000;
	top->UnlockRect();
	top->Release();
	for (int level = 1; level < 5; ++level) {
		IBrellSurface* larger = t->GetSurfaceLevel(level - 1);
		IBrellSurface* smaller = t->GetSurfaceLevel(level);
		EXPECT_EQ(helper.BuildMipLevel(larger, smaller), 1);
		larger->Release();
		smaller->Release();
	}
	const std::vector<uint8_t> last = LevelBytes(t, 4);
	// One row of 16 four-byte pixels, so the last level's pitch is 64 bytes.
	ASSERT_EQ(last.size(), 16u * 4);
	for (uint32_t x = 0; x < 16; ++x)
		EXPECT_EQ(reinterpret_cast<const uint32_t*>(last.data())[x], 0xFF400064u) << x;
	t->Release();

	// 16-bit formats filter by their channels too.
	IBrellTexture* small = Texture(TF_RGB565, 2, 2, 2);
	IBrellSurface* s0 = small->GetSurfaceLevel(0);
	s0->LockRect(&r, nullptr, 0);
	const uint16_t quad[4] = {0xF800, 0x0000, 0xF800, 0x0000};  // red, black
	memcpy(r.bits, quad, 4);
	memcpy(static_cast<uint8_t*>(r.bits) + r.pitch, quad + 2, 4);
	s0->UnlockRect();
	IBrellSurface* s1 = small->GetSurfaceLevel(1);
	helper.BuildMipLevel(s0, s1);
	const std::vector<uint8_t> half = LevelBytes(small, 1);
	// The two red and two black pixels widen red to 248 and 0 and average to 124. Packing back
	// drops three bits, giving 15, which is 0x7800.
	EXPECT_EQ(half[0] | half[1] << 8, 0x7800);  // red 124 of 248
	s0->Release();
	s1->Release();
	small->Release();
}

TEST_F(Images, SavesTexturesAndTheBackBufferAsThirtyTwoBitFiles)
{
	// The clear colour's alpha is 0x00, but the file below holds 0xFF, because the back buffer's
	// format has no alpha.
	d->Clear(0, nullptr, CLEAR_TARGET, 0x00336699, 1.0f, 0);
	IBrellSurface* back = d->GetBackBuffer();
	const std::filesystem::path path = Folder() / "back.tga";
	auto* file = new base::CStdFile(path.c_str());
	EXPECT_EQ(helper.SaveTexture(file, back), 1);
	const std::vector<uint8_t> saved = ReadAll(path);
	// One 32-bit pixel per back-buffer pixel after the 18-byte header.
	ASSERT_EQ(saved.size(), 18u + kWidth * kHeight * 4);
	EXPECT_EQ((std::vector<uint8_t>(saved.begin() + 18, saved.begin() + 22)), (std::vector<uint8_t>{0x99, 0x66, 0x33, 0xFF}));
	back->Release();
	file->Release();

	// A DXT level is written from its decoded pixels.
	SDds dxt;
	// The default SDds is 4 x 4, one 16-byte DXT5 block.
	dxt.fourCC = "DXT5";
	dxt.data = Compressed(squish::kDxt5, 4, 4, 9);
	IBrellTexture* t = Texture(TF_ARGB8888, 4, 4, 1);
	auto* ddsFile = new base::CStdFile(WriteFile("five.dds", Dds(dxt)).c_str());
	helper.LoadTexture(ddsFile, t);
	IBrellSurface* level = t->GetSurfaceLevel(0);
	auto* out = new base::CStdFile((Folder() / "five.tga").c_str());
	EXPECT_EQ(helper.SaveTexture(out, level), 1);
	std::vector<uint8_t> decoded(4 * 4 * 4);
	// 16 is the decoded row size in bytes: four pixels of four bytes.
	gfx::DecodeDxt(gfx::FMT_DXT5, 4, 4, dxt.data.data(), decoded.data(), 16);
	const std::vector<uint8_t> written = ReadAll(Folder() / "five.tga");
	ASSERT_EQ(written.size(), 18u + 64);
	// The file is written bottom row first, so its last 16 bytes are the decoded top row.
	EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + 16, written.end() - 16));  // the top row is last
	level->Release();
	out->Release();
	ddsFile->Release();
	t->Release();
}

TEST_F(Images, OnTheNullDeviceLoadsAndSavesDoNothing)
{
	// Everything after this line goes through the null device, until null leaves scope at the end
	// of the test.
	CNullDeviceInPlace null;
	IBrellTexture* t = nullptr;
	const STextureDesc desc = {TF_ARGB8888, TP_MANAGED, 2, 2, 1, 0, ""};
	IBrell3DHal::m_pSingleton->CreateTexture(&desc, &t);
	STga image;
	image.pixels = Bgra({R, G, B, W});
	auto* file = new base::CStdFile(WriteFile("null.tga", Tga(image)).c_str());
	EXPECT_EQ(helper.LoadTexture(file, t), 1);
	IBrellSurface* s = t->GetSurfaceLevel(0);
	const std::filesystem::path path = Folder() / "null-save.tga";
	auto* out = new base::CStdFile(path.c_str());
	EXPECT_EQ(helper.SaveTexture(out, s), 1);
	EXPECT_FALSE(std::filesystem::exists(path));
	SImageInfo info = {};
	// Nothing is loaded or saved, yet the header is still read, so the size is reported.
	helper.GetImageInfo(file, &info);  // the size of the file is known all the same
	EXPECT_EQ(info.width, 2u);
	EXPECT_EQ(info.format, 103u);
	s->Release();
	out->Release();
	file->Release();
	t->Release();
}
