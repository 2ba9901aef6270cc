// The device over OpenGL: orientation, pixel centres, culling, the state
// cache, locks and copies, buffers and the loss cycle.
#include "platform/gfx/tests/GfxTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace gfxtest;

namespace {

// Registered during static initialisation, so it is in place before the tests run; gtest takes
// ownership of the environment object.
const auto* const g_Environment = ::testing::AddGlobalTestEnvironment(new CDeviceEnvironment());

// Laid out to match kScreenFvf: four floats of pre-transformed position and a packed colour, 20
// bytes per vertex.
struct SScreenVertex
{
	float x, y, z, rhw;
	uint32_t colour;
};
constexpr uint32_t kScreenFvf = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE;

// Each test starts from a freshly reset device with depth testing off, cull mode 1 and the screen
// vertex format, so one test's states never reach the next.
class Gfx : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// An assertion in SetUp ends the test before d is used when no device was made.
		ASSERT_NE(Device(), nullptr);
		d = Device();
		ASSERT_EQ(d->Reset(Params()), gfx::OK);  // default states, nothing bound
		d->SetRenderState(gfx::RS_ZENABLE, 0);
		d->SetRenderState(gfx::RS_CULLMODE, 1);
		d->SetVertexShader(kScreenFvf);
	}

	// A screen rectangle [x0, x1) x [y0, y1) of pixels, as two triangles.
	void Quad(float x0, float y0, float x1, float y1, uint32_t colour)
	{
		// Pixel centres are whole coordinates: the pixels x0 .. x1 - 1 are
		// covered by the edges half a pixel outside them.
		const float l = x0 - 0.5f, t = y0 - 0.5f, r = x1 - 0.5f, b = y1 - 0.5f;
		// Wound top-left, top-right, bottom-right, bottom-left. For Quad(2, 1, 5, 3), the edges at
		// x 1.5..4.5 and y 0.5..2.5 cover pixel columns 2 to 4 and rows 1 to 2.
		const SScreenVertex v[4] = {{l, t, 0, 1, colour}, {r, t, 0, 1, colour}, {r, b, 0, 1, colour}, {l, b, 0, 1, colour}};
		// A fan of four vertices makes two triangles; the stride must be the struct size for the
		// device to step between vertices.
		ASSERT_EQ(d->DrawPrimitiveUP(gfx::PT_TRIANGLEFAN, 2, v, sizeof(SScreenVertex)), gfx::OK);
	}

	gfx::CDevice* d = nullptr;
};

}  // namespace

TEST_F(Gfx, ClearsRectanglesTopRowFirst)
{
	// A rectangle count of 0 with no rectangles clears the whole target.
	ASSERT_EQ(d->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF102030, 1.0f, 0), gfx::OK);
	const gfx::SRect top = {0, 0, 8, 4};
	// The rectangle covers x 0..7 and y 0..3, right and bottom edges exclusive, as the checks of
	// pixels (7,3), (7,4) and (8,3) show.
	ASSERT_EQ(d->Clear(1, &top, gfx::CLEAR_TARGET, 0xFFFF0000, 1.0f, 0), gfx::OK);
	const std::vector<uint32_t> p = ReadBackBuffer();
	ASSERT_EQ(p.size(), kWidth * kHeight);
	EXPECT_EQ(Rgb(p[0]), 0xFF0000u);                         // row 0 is the top
	EXPECT_EQ(Rgb(p[3 * kWidth + 7]), 0xFF0000u);
	EXPECT_EQ(Rgb(p[4 * kWidth + 7]), 0x102030u);
	EXPECT_EQ(Rgb(p[3 * kWidth + 8]), 0x102030u);
	EXPECT_EQ(Rgb(p[(kHeight - 1) * kWidth]), 0x102030u);
}

TEST_F(Gfx, PreTransformedQuadsCoverWholePixels)
{
	d->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1.0f, 0);
	Quad(2, 1, 5, 3, 0xFF00FF00);
	const std::vector<uint32_t> p = ReadBackBuffer();
	// Checks a 7x5 corner so both the covered pixels and the uncovered ring around them are
	// tested.
	for (uint32_t y = 0; y < 5; ++y)
		for (uint32_t x = 0; x < 7; ++x) {
			const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
			EXPECT_EQ(Rgb(p[y * kWidth + x]), inside ? 0x00FF00u : 0u) << x << "," << y;
		}
}

TEST_F(Gfx, CullModesCullWhatTheEngineCulls)
{
	// Clockwise on the screen (y down) is the front face.
	const SScreenVertex clockwise[3] = {{0, 0, 0, 1, 0xFFFFFFFF}, {20, 0, 0, 1, 0xFFFFFFFF}, {0, 20, 0, 1, 0xFFFFFFFF}};
	// The same three corners in the other order. Pixel (2,2) lies inside both triangles, so it
	// tells whether the draw happened.
	const SScreenVertex counter[3] = {{0, 0, 0, 1, 0xFFFFFFFF}, {0, 20, 0, 1, 0xFFFFFFFF}, {20, 0, 0, 1, 0xFFFFFFFF}};
	// Cull values as the device takes them: 1 for none, 2 to cull clockwise triangles, 3 to cull
	// counter-clockwise triangles.
	struct { uint32_t cull; bool clockwiseDrawn, counterDrawn; } rows[] = {
	    {1, true, true},  // none
	    {2, false, true}, // clockwise culled
	    {3, true, false}, // counter-clockwise culled (the default)
	};
	for (const auto& row : rows) {
		d->SetRenderState(gfx::RS_CULLMODE, row.cull);
		for (int which = 0; which < 2; ++which) {
			// Cleared before each draw, so a black pixel means this draw was culled rather than an
			// earlier one showing through.
			d->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1.0f, 0);
			d->DrawPrimitiveUP(gfx::PT_TRIANGLELIST, 1, which == 0 ? clockwise : counter, sizeof(SScreenVertex));
			const bool drawn = Rgb(ReadBackBuffer()[2 * kWidth + 2]) != 0;
			EXPECT_EQ(drawn, which == 0 ? row.clockwiseDrawn : row.counterDrawn) << "cull " << row.cull << " " << which;
		}
	}
}

TEST_F(Gfx, EqualStatesSendNothingAndChangesGoOutAtTheDraw)
{
	d->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1.0f, 0);
	// The first draw after the reset sends every state, so the counters read below measure only
	// later changes.
	Quad(0, 0, 1, 1, 0xFFFFFFFF);  // everything sent once
	const gfx::SCounters before = gfx::Counters();
	// Both values equal what was last sent (cull 1 from SetUp, fill 3), so the next draw must send
	// no state.
	d->SetRenderState(gfx::RS_CULLMODE, 1);
	d->SetRenderState(gfx::RS_FILLMODE, 3);
	Quad(0, 0, 1, 1, 0xFFFFFFFF);
	EXPECT_EQ(gfx::Counters().stateSends, before.stateSends);
	d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
	// States are compared at the draw against what was last sent, not against each call, so
	// setting and undoing before a draw costs nothing.
	d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);  // back before any draw: nothing to send
	const uint64_t sends = gfx::Counters().stateSends;
	Quad(0, 0, 1, 1, 0xFFFFFFFF);
	EXPECT_EQ(gfx::Counters().stateSends, sends);
	d->SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
	Quad(0, 0, 1, 1, 0xFFFFFFFF);
	EXPECT_GT(gfx::Counters().stateSends, sends);
}

TEST_F(Gfx, StencilValuesZeroAreAlwaysAndKeep)
{
	// Function 0 and operations 0 mean "always" and "keep": the stencil test
	// passes and nothing changes.
	d->Clear(0, nullptr, gfx::CLEAR_TARGET | gfx::CLEAR_STENCIL, 0xFF000000, 1.0f, 5);
	// The stencil was cleared to 5; function 0 and operations 0 must leave it at 5 while letting
	// the quad draw.
	d->SetRenderState(gfx::RS_STENCILENABLE, 1);
	d->SetRenderState(gfx::RS_STENCILFUNC, 0);
	d->SetRenderState(gfx::RS_STENCILFAIL, 0);
	d->SetRenderState(gfx::RS_STENCILPASS, 0);
	Quad(0, 0, 4, 4, 0xFFFFFFFF);
	EXPECT_EQ(Rgb(ReadBackBuffer()[kWidth + 1]), 0xFFFFFFu);
	// The stencil still holds 5: only where it equals 5 does the next quad draw.
	d->SetRenderState(gfx::RS_STENCILFUNC, 3);  // equal
	d->SetRenderState(gfx::RS_STENCILREF, 5);
	Quad(0, 0, 4, 4, 0xFF0000FF);
	EXPECT_EQ(Rgb(ReadBackBuffer()[kWidth + 1]), 0x0000FFu);
}

TEST_F(Gfx, BuffersRefuseDrawsWhileLockedOrPastTheirEnd)
{
	gfx::CBuffer* vb = nullptr;
	gfx::CBuffer* ib = nullptr;
	// Room for exactly four 20-byte vertices (80 bytes), so any range past vertex 3 is out of
	// bounds.
	ASSERT_EQ(d->CreateVertexBuffer(4 * sizeof(SScreenVertex), gfx::USAGE_WRITEONLY, kScreenFvf, gfx::POOL_MANAGED, &vb), gfx::OK);
	// Twelve bytes hold six 16-bit indices, the two triangles of the quad.
	ASSERT_EQ(d->CreateIndexBuffer(6 * 2, 0, gfx::POOL_MANAGED, &ib), gfx::OK);
	void* data = nullptr;
	ASSERT_EQ(vb->Lock(0, 0, &data, 0), gfx::OK);
	const SScreenVertex v[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFF00FF}, {3.5f, -0.5f, 0, 1, 0xFFFF00FF},
	                            {3.5f, 3.5f, 0, 1, 0xFFFF00FF}, {-0.5f, 3.5f, 0, 1, 0xFFFF00FF}};
	memcpy(data, v, sizeof v);
	ASSERT_EQ(ib->Lock(0, 0, &data, 0), gfx::OK);
	const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
	memcpy(data, indices, sizeof indices);
	d->SetStreamSource(0, vb, sizeof(SScreenVertex));
	d->SetIndices(ib, 0);
	// Both buffers are still locked from the writes above, and a draw using a locked buffer is
	// refused.
	EXPECT_EQ(d->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 4, 0, 2), gfx::ERR_INVALIDCALL);  // both mapped
	EXPECT_STREQ(gfx::ResultText(gfx::ERR_INVALIDCALL), "GL_INVALID_OPERATION: a buffer of the draw is locked");
	vb->Unlock();
	ib->Unlock();
	// A second unlock of a buffer that is no longer locked is refused.
	EXPECT_EQ(vb->Unlock(), gfx::ERR_INVALIDCALL);
	// Three triangles would read nine indices from a buffer of six.
	EXPECT_EQ(d->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 4, 0, 3), gfx::ERR_INVALIDCALL);  // 9 indices of 6
	EXPECT_EQ(d->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 5, 0, 2), gfx::ERR_INVALIDCALL);  // 5 vertices of 4
	// Starting at vertex 2, one triangle reads vertices 2 to 4, past the fourth vertex.
	EXPECT_EQ(d->DrawPrimitive(gfx::PT_TRIANGLELIST, 2, 1), gfx::ERR_INVALIDCALL);
	// Offset 8 plus 80 bytes ends at 88, past the 80-byte buffer; the refused lock must also leave
	// the out pointer null.
	EXPECT_EQ(vb->Lock(8, 4 * sizeof(SScreenVertex), &data, 0), gfx::ERR_INVALIDCALL);  // range past the end
	EXPECT_EQ(data, nullptr);
	d->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1.0f, 0);
	EXPECT_EQ(d->DrawIndexedPrimitive(gfx::PT_TRIANGLELIST, 0, 4, 0, 2), gfx::OK);
	// The vertices span -0.5 to 3.5, so pixels 0 to 3 are covered: (3,3) is inside and (4,4) is
	// not.
	EXPECT_EQ(Rgb(ReadBackBuffer()[3 * kWidth + 3]), 0xFF00FFu);
	EXPECT_EQ(Rgb(ReadBackBuffer()[4 * kWidth + 4]), 0u);
	// Bindings are cleared before the buffers are released.
	d->SetStreamSource(0, nullptr, 0);
	d->SetIndices(nullptr, 0);
	vb->Release();
	ib->Release();
}

TEST_F(Gfx, TextureLevelsRoundTripThroughLocksAndCopies)
{
	struct { gfx::EFormat format; uint32_t bytes; } rows[] = {
	    {gfx::FMT_A8R8G8B8, 4}, {gfx::FMT_X8R8G8B8, 4}, {gfx::FMT_R5G6B5, 2},
	    {gfx::FMT_A4R4G4B4, 2}, {gfx::FMT_A1R5G5B5, 2}, {gfx::FMT_A8, 1}, {gfx::FMT_DXT1, 8}, {gfx::FMT_DXT5, 16},
	};
	for (const auto& row : rows) {
		SCOPED_TRACE(row.format);
		gfx::CTexture* t = nullptr;
		// A level count of 0 asks for the full chain, so 8x8 gives levels of 8, 4, 2 and 1, four
		// in all.
		ASSERT_EQ(d->CreateTexture(8, 8, 0, 0, row.format, gfx::POOL_MANAGED, &t), gfx::OK);
		EXPECT_EQ(t->GetLevelCount(), 4u);
		gfx::SLockedRect r = {};
		ASSERT_EQ(t->LockRect(0, r, nullptr, 0), gfx::OK);
		// The lock's pitch must agree with RowPitch, since the pattern below is sized by
		// LevelBytes on the same terms.
		EXPECT_EQ(r.pitch, static_cast<int32_t>(gfx::RowPitch(row.format, 8)));
		const uint32_t bytes = gfx::LevelBytes(row.format, 8, 8);
		std::vector<unsigned char> pattern(bytes);
		for (uint32_t i = 0; i < bytes; ++i)
			pattern[i] = static_cast<unsigned char>(i * 7 + 3);
		if (row.format == gfx::FMT_A1R5G5B5)
			for (uint32_t i = 1; i < bytes; i += 2)
				pattern[i] |= 0x80;  // keep the alpha bit set, which OpenGL keeps exactly
		memcpy(r.bits, pattern.data(), bytes);
		ASSERT_EQ(t->UnlockRect(0), gfx::OK);
		gfx::CSurface* level = nullptr;
		gfx::CSurface* image = nullptr;
		ASSERT_EQ(t->GetSurfaceLevel(0, &level), gfx::OK);
		ASSERT_EQ(d->CreateImageSurface(8, 8, row.format, &image), gfx::OK);
		// Copying into a separate image surface tests the path out of the texture as well as the
		// lock path in.
		ASSERT_EQ(d->CopyRects(level, nullptr, image, nullptr), gfx::OK);
		ASSERT_EQ(image->LockRect(r, nullptr, gfx::LOCK_READONLY), gfx::OK);
		const unsigned char* back = static_cast<const unsigned char*>(r.bits);
		// For X8R8G8B8, only the first three bytes of each 4-byte pixel are compared.
		if (row.format == gfx::FMT_X8R8G8B8) {
			for (uint32_t i = 0; i < bytes; i += 4)
				EXPECT_EQ(memcmp(back + i, pattern.data() + i, 3), 0) << i;  // the X byte is not kept
		} else {
			EXPECT_EQ(memcmp(back, pattern.data(), bytes), 0);
		}
		image->UnlockRect();
		image->Release();
		level->Release();
		t->Release();
	}
}

TEST_F(Gfx, DefaultPoolTexturesLockOnlyWhenDynamic)
{
	gfx::CTexture* fixed = nullptr;
	gfx::CTexture* dynamic = nullptr;
	// One level of 4x4, made non-dynamic and then dynamic in the default pool, so the two differ
	// only in usage.
	ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &fixed), gfx::OK);
	ASSERT_EQ(d->CreateTexture(4, 4, 1, gfx::USAGE_DYNAMIC, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &dynamic), gfx::OK);
	gfx::SLockedRect r = {};
	EXPECT_EQ(fixed->LockRect(0, r, nullptr, 0), gfx::ERR_INVALIDCALL);
	// A refused lock must leave the locked rectangle's pointer null.
	EXPECT_EQ(r.bits, nullptr);
	EXPECT_EQ(dynamic->LockRect(0, r, nullptr, 0), gfx::OK);
	EXPECT_EQ(dynamic->LockRect(0, r, nullptr, 0), gfx::ERR_INVALIDCALL);  // locked twice
	dynamic->UnlockRect(0);
	// The device counts both live default pool textures and drops the count as each is released.
	EXPECT_EQ(d->DefaultPoolObjects(), 2u);
	fixed->Release();
	dynamic->Release();
	EXPECT_EQ(d->DefaultPoolObjects(), 0u);
}

TEST_F(Gfx, TheLossCycleNeedsDefaultPoolObjectsGone)
{
	EXPECT_EQ(d->TestCooperativeLevel(), gfx::OK);
	// With false, the device stays lost: it cannot be reset and Present fails.
	d->SimulateLoss(false);
	EXPECT_EQ(d->TestCooperativeLevel(), gfx::ERR_DEVICELOST);
	EXPECT_EQ(d->Present(nullptr, nullptr), gfx::ERR_DEVICELOST);
	EXPECT_EQ(d->Reset(Params()), gfx::ERR_DEVICELOST);
	// With true, the device becomes ready to reset, and the given result is scripted for the next
	// Reset that gets that far.
	d->SimulateLoss(true, gfx::ERR_OUTOFVIDEOMEMORY);
	EXPECT_EQ(d->TestCooperativeLevel(), gfx::ERR_DEVICENOTRESET);
	gfx::CBuffer* vb = nullptr;
	ASSERT_EQ(d->CreateVertexBuffer(64, 0, 0, gfx::POOL_DEFAULT, &vb), gfx::OK);
	// Reset is refused while any default pool object is alive.
	EXPECT_EQ(d->Reset(Params()), gfx::ERR_INVALIDCALL);
	vb->Release();
	// The scripted failure is returned once and leaves the device waiting for another reset.
	EXPECT_EQ(d->Reset(Params()), gfx::ERR_OUTOFVIDEOMEMORY);  // the scripted result, once
	EXPECT_EQ(d->TestCooperativeLevel(), gfx::ERR_DEVICENOTRESET);
	EXPECT_EQ(d->Reset(Params()), gfx::OK);
	EXPECT_EQ(d->TestCooperativeLevel(), gfx::OK);
	EXPECT_EQ(d->Present(nullptr, nullptr), gfx::OK);
}

TEST_F(Gfx, RenderTargetsTakeDrawsAndResetTheViewport)
{
	gfx::CTexture* target = nullptr;
	// A 16x8 target, so the viewport checks below can tell its size from the back buffer's.
	ASSERT_EQ(d->CreateTexture(16, 8, 1, gfx::USAGE_RENDERTARGET, gfx::FMT_A8R8G8B8, gfx::POOL_DEFAULT, &target), gfx::OK);
	gfx::CSurface* surface = nullptr;
	gfx::CSurface* back = nullptr;
	ASSERT_EQ(target->GetSurfaceLevel(0, &surface), gfx::OK);
	// The back buffer is fetched before switching so it can be restored; the surface it returns is
	// released at the end.
	ASSERT_EQ(d->GetRenderTarget(&back), gfx::OK);
	// Setting a render target resets the viewport to that target's full size.
	ASSERT_EQ(d->SetRenderTarget(surface, nullptr), gfx::OK);
	EXPECT_EQ(d->GetViewport().width, 16u);
	EXPECT_EQ(d->GetViewport().height, 8u);
	d->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
	Quad(0, 0, 1, 1, 0xFFFFFF00);
	gfx::CSurface* image = nullptr;
	ASSERT_EQ(d->CreateImageSurface(16, 8, gfx::FMT_A8R8G8B8, &image), gfx::OK);
	ASSERT_EQ(d->CopyRects(surface, nullptr, image, nullptr), gfx::OK);
	gfx::SLockedRect r = {};
	ASSERT_EQ(image->LockRect(r, nullptr, gfx::LOCK_READONLY), gfx::OK);
	const uint32_t* px = static_cast<const uint32_t*>(r.bits);
	EXPECT_EQ(Rgb(px[0]), 0xFFFF00u);
	// Pixels 1 and 8 lie outside the one-pixel quad and keep the clear colour.
	EXPECT_EQ(Rgb(px[1]), 0x0000FFu);
	EXPECT_EQ(Rgb(px[8 + 0]), 0x0000FFu);
	image->UnlockRect();
	ASSERT_EQ(d->SetRenderTarget(back, nullptr), gfx::OK);
	EXPECT_EQ(d->GetViewport().width, kWidth);
	// A plain image surface was not made as a render target and is refused.
	EXPECT_EQ(d->SetRenderTarget(image, nullptr), gfx::ERR_INVALIDCALL);  // not a render target
	image->Release();
	back->Release();
	surface->Release();
	target->Release();
}

TEST_F(Gfx, TextOutsidePrintableAsciiDrawsAsQuestionMarks)
{
	// The built-in font has printable ASCII only: a degree sign or a control
	// code draws as "?", never from outside the font's table.
	const auto drawn = [&](const char* text) {
		EXPECT_EQ(d->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1.0f, 0), gfx::OK);
		d->QueueText(1, 1, text, 0xFFFFFFFF);
		EXPECT_EQ(d->Present(nullptr, nullptr), gfx::OK);
		return ReadBackBuffer();
	};
	const std::vector<uint32_t> marks = drawn("???");
	// The "?" marks must draw something, or the comparison below could pass on an empty screen.
	EXPECT_NE(std::count(marks.begin(), marks.end(), marks[0]), static_cast<std::ptrdiff_t>(marks.size()));
	EXPECT_EQ(drawn("\xB0?\x01"), marks);
}
