// Format records, preference ids on both devices and under the DXT
// switches, vertex layouts and the vertex cursor.
#include "base/FrameworkConfig.h"
#include "base/tests/AssertWatch.h"
#include "render/device/NullDevice.h"
#include "render/device/tests/DeviceTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace devicetest;

namespace {

// The shared format table of a device, built from a supported set.
class CTableDevice : public CNulls3DDirectX8
{
public:
	// Passes the address of the one static init record, so every instance of this test device is
	// built from the same settings.
	CTableDevice() : CNulls3DDirectX8(&s_Init) {}
	using CBrell3DHalBase::BuildFormatTable;
	static S2DInit s_Init;
};
// The first field must not be zero: the device test that passes a zero first field gets a device
// without graphics.
S2DInit CTableDevice::s_Init = {64, 48, 32, 1, 0, 0, "table"};

}  // namespace

TEST(Formats, RecordsFollowTheirMasks)
{
	// The loss columns count the bits a channel drops from eight, e.g. RGB565 red has 5 bits, so
	// it loses 3 and shifts by 11, while a format without alpha loses all 8 alpha bits; the
	// compressed DXT formats lose all 8 of red; the unknown and LUV ids must give the empty
	// record.
	struct { uint32_t format; const char* name; uint8_t bits, alphaBits, redShift, redLoss, alphaShift, alphaLoss; } rows[] = {
	    {TF_RGB565, "rgb565", 16, 0, 11, 3, 0, 8},
	    {TF_ARGB4444, "argb4444", 16, 4, 8, 4, 12, 4},
	    {TF_ARGB8888, "argb8888", 32, 8, 16, 0, 24, 0},
	    {TF_ARGB1555, "argb1555", 16, 1, 10, 3, 15, 7},
	    {TF_DXT1, "dxt1", 4, 0, 0, 8, 0, 8},
	    {TF_DXT3, "dxt3", 8, 4, 0, 8, 0, 8},
	    {TF_A8, "a8", 8, 8, 0, 0, 0, 0},
	    {TF_A16, "a16", 16, 16, 0, 248, 0, 248},  // 16 bits lose "-8", kept in a byte
	    {TF_XRGB8888, "xrgb8888", 32, 0, 16, 0, 0, 8},
	    {TF_UNKNOWN, "", 0, 0, 0, 0, 0, 0},
	    {TF_LUV888, "", 0, 0, 0, 0, 0, 0},
	};
	// Each expectation streams the format id, so a failing row can be told from the others.
	for (const auto& row : rows) {
		const SFormatInfo& f = FormatRecord(row.format);
		EXPECT_STREQ(f.name, row.name) << row.format;
		EXPECT_EQ(f.bitsPerPixel, row.bits) << row.format;
		EXPECT_EQ(f.alphaBits, row.alphaBits) << row.format;
		EXPECT_EQ(f.redShift, row.redShift) << row.format;
		EXPECT_EQ(f.redLoss, row.redLoss) << row.format;
		EXPECT_EQ(f.alphaShift, row.alphaShift) << row.format;
		EXPECT_EQ(f.alphaLoss, row.alphaLoss) << row.format;
	}
	// The masks are checked apart from the table: the six green bits of RGB565 sit at bits 5 to
	// 10, and the blue of ARGB1555 is the low five bits.
	EXPECT_EQ(FormatRecord(TF_RGB565).greenMask, 0x07E0u);
	EXPECT_EQ(FormatRecord(TF_ARGB1555).blueMask, 0x001Fu);
}

TEST(Formats, PreferenceIdsTakeTheFirstSupportedFormat)
{
	// The global config pointer is swapped for a local one so the DXT switches can be set, and it
	// is put back at the end of the test.
	base::CFrameworkConfig config;
	base::CFrameworkConfig* saved = base::pFrameworkConfig;
	base::pFrameworkConfig = &config;
	CTableDevice device;
	// Every concrete format is marked supported, so only the DXT switches decide which format a
	// preference id resolves to.
	bool all[TF_CONCRETE_COUNT];
	for (bool& b : all)
		b = true;
	// The DXT switches: off, DXT1 and DXT3 give way; on, they are taken.
	struct { int dxt; uint32_t id, format; } rows[] = {
	    {0, 105, TF_RGB565}, {0, 106, TF_ARGB1555}, {0, 108, TF_ARGB4444}, {1, 105, TF_DXT1}, {1, 106, TF_DXT1A},
	    {1, 108, TF_DXT3},   {0, 107, TF_DXT2},     {0, 110, TF_DXT5},     {0, 113, TF_XRGB8888}, {0, 112, TF_ARGB8888},
	    {0, 100, TF_UNKNOWN}, {0, 125, TF_UNKNOWN}, {0, 131, TF_UNKNOWN},
	};
	for (const auto& row : rows) {
		// The three switches always move together here, all off or all on.
		config.EnableDXT1 = config.EnableDXT1a = config.EnableDXT3 = row.dxt;
		// The table is rebuilt for each row, so the switch values set just above are the ones
		// applied.
		device.BuildFormatTable(all);
		// Pointer equality: a preference id must return the very record of the format it resolves
		// to, not a copy.
		EXPECT_EQ(device.GetTextureFormatInfo(row.id), device.GetTextureFormatInfo(row.format)) << row.id;
	}
	// Nothing supported: every preference is the empty record.
	bool none[TF_CONCRETE_COUNT] = {};
	// With no format supported, preference ids fall through to the empty record.
	device.BuildFormatTable(none);
	EXPECT_STREQ(device.GetTextureFormatInfo(101)->name, "");
	EXPECT_EQ(device.GetTextureFormatInfo(101)->bitsPerPixel, 0);
	EXPECT_STREQ(device.GetTextureFormatInfo(TF_DXT1)->name, "dxt1");  // concrete ids are not resolved
	base::pFrameworkConfig = saved;
}

TEST(Formats, TheDevicesReportWhatTheyCanMake)
{
	// OpenGL: every colour format, DXT through S3TC; no A16, no signed LUV.
	CBrell3DDirectX8* gl = Device();
	// Device() is the shared OpenGL device, on which id 111 resolves to A8.
	EXPECT_EQ(gl->GetTextureFormatInfo(111), gl->GetTextureFormatInfo(TF_A8));
	EXPECT_EQ(gl->GetTextureFormatInfo(107), gl->GetTextureFormatInfo(TF_DXT2));
	EXPECT_EQ(gl->GetTextureFormatInfo(112), gl->GetTextureFormatInfo(TF_ARGB8888));  // a16 is never there
	EXPECT_EQ(gl->luvFormatSupported, 0u);
	EXPECT_EQ(gl->cubeMapsSupported, 1u);
	EXPECT_EQ(gl->stencilAvailable, 1u);
	EXPECT_EQ(gl->vertexShadersSupported, 1u);
	EXPECT_EQ(gl->maxVertexShaderConstants, 256u);
	EXPECT_EQ(gl->instancingSupported, 1u);
	// The null device: the 16- and 32-bit colour formats and A8.
	CTableDevice null;
	// On this device id 107 gives ARGB4444, where the OpenGL device gave DXT2.
	EXPECT_EQ(null.GetTextureFormatInfo(107), null.GetTextureFormatInfo(TF_ARGB4444));
	EXPECT_EQ(null.GetTextureFormatInfo(113), null.GetTextureFormatInfo(TF_XRGB8888));
	EXPECT_EQ(null.GetTextureFormatInfo(105), null.GetTextureFormatInfo(TF_RGB565));
	EXPECT_EQ(null.instancingSupported, 0u);
	EXPECT_EQ(null.cubeMapsSupported, 0u);
}

TEST(VertexFormats, LayoutsSizesAndCodes)
{
	// Offsets are in bytes, -1 for an absent element, e.g. the first row has a 12-byte position, a
	// 12-byte normal at 12, a 4-byte colour at 24 and two-float tex0 at 28, 36 bytes in all; in
	// the third row a 3D tex0 takes 12 bytes, so tex1 starts at 24 and ends at 32.
	struct { uint32_t flags; int32_t position, normal, diffuse, tex0, tex1, tex3, tex4; uint32_t size, fvf; } rows[] = {
	    {VF_POSITION | VF_NORMAL | VF_DIFFUSE | VF_TEX0, 0, 12, 24, 28, -1, -1, -1, 36, 0x152},
	    {VF_POSITIONRHW | VF_DIFFUSE | VF_TEX0, 0, -1, 16, 20, -1, -1, -1, 28, 0x144},
	    {VF_POSITION | VF_TEX0_3D | VF_TEX1, 0, -1, -1, 12, 24, -1, -1, 32, 0x10202},
	    {VF_POSITION | VF_TEX3 | VF_TEX4 | VF_TEX3_3D, 0, -1, -1, -1, -1, 28, 20, 40, 0x400502},
	    {VF_POSITION | VF_POSITIONRHW, 12, -1, -1, -1, -1, -1, -1, 28, 0x6},
	    {VF_POSITION | VF_TEX6, 0, -1, -1, -1, -1, -1, -1, 20, 0x602},
	};
	for (const auto& row : rows) {
		SVertexLayout layout;
		// Cleared first; absent elements are expected to read -1.
		layout.Clear();
		uint32_t fvf = 0;
		ComputeVertexLayout(row.flags, layout, fvf);
		EXPECT_EQ(layout.offset[SVertexLayout::POSITION], row.position) << row.flags;
		EXPECT_EQ(layout.offset[SVertexLayout::NORMAL], row.normal) << row.flags;
		EXPECT_EQ(layout.offset[SVertexLayout::DIFFUSE], row.diffuse) << row.flags;
		EXPECT_EQ(layout.offset[SVertexLayout::TEX0], row.tex0) << row.flags;
		EXPECT_EQ(layout.offset[SVertexLayout::TEX1], row.tex1) << row.flags;
		EXPECT_EQ(layout.offset[SVertexLayout::TEX3], row.tex3) << row.flags;
		EXPECT_EQ(layout.offset[SVertexLayout::TEX4], row.tex4) << row.flags;
		EXPECT_EQ(fvf, row.fvf) << row.flags;
		// The device's size must agree with the layout: the same 36, 28, 32 and so on.
		EXPECT_EQ(Device()->GetVertexSize(row.flags), row.size) << row.flags;
	}
	// A 12-byte position, 4-byte colour and 8-byte tex0 make 24.
	EXPECT_EQ(Device()->GetVertexSize(VF_POSITION | VF_DIFFUSE | VF_TEX0), 24u);
	EXPECT_EQ(Device()->GetVertexSize(VF_POSITION | VF_DIFFUSE | VF_TEX0), 24u);  // from the one-entry cache
}

namespace {

// A vertex buffer that records the lock it was asked for.
class CRecordingBuffer : public IBrellVertexBuffer
{
public:
	int GetResourcePriority() override { return RP_VERTEXBUFFER; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	// Reports the position, colour and tex0 layout, whose 24-byte size matches GetStride.
	void GetLayout(SVertexLayout* out) override
	{
		out->Clear();
		uint32_t fvf = 0;
		ComputeVertexLayout(VF_POSITION | VF_DIFFUSE | VF_TEX0, *out, fvf);
	}
	int GetStride() override { return 24; }
	// Records the requested byte range and hands back a pointer into memory at that offset,
	// returning 1 as success.
	uint32_t Lock(uint32_t offset, uint32_t size, void** data, uint32_t) override
	{
		lockedOffset = offset;
		lockedSize = size;
		*data = memory + offset;
		return 1;
	}
	// Counts unlocks so the test can see the cursor unlock only once.
	uint32_t Unlock() override
	{
		++unlocks;
		return 1;
	}
	uint32_t SetStreamSource(uint32_t, uint32_t) override { return 1; }

	// Room for 16 vertices of 24 bytes, all zero so bytes left untouched can be checked.
	unsigned char memory[24 * 16] = {};
	uint32_t lockedOffset = 0, lockedSize = 0;
	int unlocks = 0;
};

}  // namespace

TEST(VertexFormats, TheCursorLocksItsRangeAndWritesByTheLayout)
{
	// Made with new at a reference count of 1, as the count after the block shows.
	auto* buffer = new CRecordingBuffer();
	{
		BrellVertexPtr v;
		// The cursor locks from vertex 5 for 10 vertices: 5 times the 24-byte stride gives offset
		// 120, and 10 times 24 gives size 240.
		v.Lock(buffer, 5, 10, 0);
		EXPECT_EQ(buffer->lockedOffset, 120u);  // bytes 120 to 359
		EXPECT_EQ(buffer->lockedSize, 240u);
		EXPECT_EQ(buffer->GetRefCnt(), 2);     // the cursor holds one
		unsigned char* start = v.GetDataPtr();
		// The setters write at the current vertex by the layout: position at 0, colour at 12, tex0
		// at 16.
		v.SetPos(1, 2, 3);
		v.SetDiffuse(0xAABBCCDD);
		v.SetUV0(0.5f, 0.25f);
		v.SetNormal(9, 9, 9);  // the format has none: nothing is written
		// Advancing by 3 moves three strides, 72 bytes, and the increment one more, to 96.
		v += 3;
		EXPECT_EQ(v.GetDataPtr() - start, 72);
		++v;
		EXPECT_EQ(v.GetDataPtr() - start, 96);
		float pos[3];
		memcpy(pos, start, sizeof pos);
		EXPECT_EQ(pos[2], 3.0f);
		uint32_t colour = 0;
		memcpy(&colour, start + 12, 4);
		EXPECT_EQ(colour, 0xAABBCCDDu);
		// From the end of the first vertex to the end of the buffer's memory (384 minus the 120
		// offset) every byte must stay zero: the normal setter and the moves wrote nothing.
		for (int i = 24; i < 24 * 16 - 120; ++i)
			EXPECT_EQ(start[i], 0) << i;
		int stride = 0;
		// An absent normal gives a null pointer, but the stride is still reported.
		EXPECT_EQ(v.GetNormalPtr(stride), nullptr);
		EXPECT_EQ(stride, 24);
		v.Unlock();
	}
	// After the block: one unlock and the count back to 1, so the cursor gave up its reference
	// without unlocking a second time.
	EXPECT_EQ(buffer->unlocks, 1);
	EXPECT_EQ(buffer->GetRefCnt(), 1);
	// Drops the last reference.
	buffer->Release();

	// Raw memory: absent elements read -1 and their setters write nothing.
	unsigned char raw[64] = {};
	BrellVertexPtr r;
	// Raw memory with a 20-byte stride: a 16-byte RHW position and the colour at 16.
	r.LockRaw(raw, VF_POSITIONRHW | VF_DIFFUSE, 20);
	EXPECT_EQ(r.GetLayout().offset[SVertexLayout::NORMAL], -1);
	EXPECT_EQ(r.GetLayout().offset[SVertexLayout::TEX0], -1);
	r.SetUV0(1, 1);
	r.SetNormal(1, 1, 1);
	r.SetSpecular(0xFFFFFFFF);
	r.SetPosRHW(1, 2, 3, 4);
	r.SetDiffuse(0x11223344);
	// The setters for absent elements wrote nothing past the first vertex.
	for (int i = 20; i < 64; ++i)
		EXPECT_EQ(raw[i], 0) << i;
	uint32_t colour = 0;
	memcpy(&colour, raw + 16, 4);
	EXPECT_EQ(colour, 0x11223344u);
}
