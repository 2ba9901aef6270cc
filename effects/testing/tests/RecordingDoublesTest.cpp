// The recording device and sound service themselves: a frame's calls in
// order, what a draw used read back, surfaces and textures that keep their
// pixels, and the sound calls.
#include "base/InstanceMill.h"
#include "effects/testing/RecordingDevice.h"
#include "effects/testing/RecordingSoundSystem.h"
#include "render/device/ImageHelper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace effectstest;

namespace {

// The effect code of the material's single entry. The log shows it in hex after Material::Apply.
constexpr uint32_t kCode = MakeFourCC("test");

// Matches VF_POSITION | VF_DIFFUSE: three floats and a colour make 16 bytes, the stride the buffer
// reports.
struct SVertex
{
	float x, y, z;
	uint32_t colour;
};

}  // namespace

TEST(RecordingDevice, AFramesCallsInOrderWithWhatEachDrawUsed)
{
	// Saved to check that the device puts back the singleton it replaced when it goes out of
	// scope.
	IBrell3DHal* before = IBrell3DHal::m_pSingleton;
	{
		CRecordingDevice d(320, 240);
		ASSERT_EQ(IBrell3DHal::m_pSingleton, &d);
		ASSERT_EQ(d.AddEffect(kCode, -1, nullptr), 1u);
		SMaterialDesc desc = {};
		desc.entryCount = 1;
		desc.entries[0].effectCode = kCode;
		IBrellMaterial* material = nullptr;
		d.CreateMaterial(&desc, &material);
		// Four vertices. The index buffer holds 6 * 2 bytes, which is six 16-bit indices.
		const SVertexBufferDesc vd = {VF_POSITION | VF_DIFFUSE, 4, RU_DYNAMIC, TP_DEFAULT, 0};
		IBrellVertexBuffer* vb = nullptr;
		ASSERT_EQ(d.CreateVertexBuffer(&vd, &vb), 1);
		const SIndexBufferDesc id = {RU_DYNAMIC, TP_DEFAULT, 6 * 2};
		IBrellIndexBuffer* ib = nullptr;
		ASSERT_EQ(d.CreateIndexBuffer(&id, &ib), 1);
		const SVertex quad[4] = {{0, 0, 0, 0xFF0000FF}, {1, 0, 0, 0xFF00FF00}, {1, 1, 0, 0xFFFF0000}, {0, 1, 0, 0xFFFFFFFF}};
		const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
		void* data = nullptr;
		ASSERT_EQ(vb->Lock(0, 0, &data, LF_DISCARD), 1u);
		ASSERT_EQ(vb->GetStride(), 16);
		memcpy(data, quad, sizeof quad);
		vb->Unlock();
		ib->Lock(0, 0, &data, 0);
		memcpy(data, indices, sizeof indices);
		ib->Unlock();
		// Drops the creation and lock calls and any draws, so the expected log starts at
		// BeginScene.
		d.ClearCalls();

		base::_SMatrix world = {};
		// The translation is set to 5 so the matrix saved with the draw can be told apart from a
		// zero matrix.
		world.m[3][0] = 5;
		d.BeginScene();
		d.SetRenderState(RS_ZWRITEENABLE, 0);
		d.SetTransform(TT_WORLD, &world);
		// Apply logs the effect code and alpha, and later draws record alpha 128 with this
		// material.
		material->Apply(128);
		vb->SetStreamSource(0, 16);
		ib->SetIndices(0);
		// Two triangles from index 0 over vertices 0..3, so the draw keeps all four vertices and
		// all six indices.
		d.DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, 4, 0, 0, 2);
		d.DrawPrimitive(PRIM_TRIANGLESTRIP, 1, 1);
		d.Draw2DQuad(2, 3, 4, 5, nullptr, 0x80FFFFFF, false);
		d.EndScene();
		d.Present(nullptr, nullptr);

		// Enums are logged as numbers (RS_ZWRITEENABLE 1, PRIM_TRIANGLELIST 3, PRIM_TRIANGLESTRIP
		// 4). The quad colour is logged in lowercase hex and opaque is logged as 0.
		EXPECT_EQ(d.Calls(), (std::vector<std::string>{
		                         "BeginScene", "SetRenderState 1 0", "SetTransform 0", "Material::Apply 74736574 128",
		                         "SetStreamSource 0 16", "SetIndices 0", "DrawIndexedPrimitive 3 0 4 0 0 2",
		                         "DrawPrimitive 4 1 1", "Draw2DQuad 2 3 4 5 80ffffff 0", "EndScene", "Present"}));
		EXPECT_EQ(d.RenderState(RS_ZWRITEENABLE), 0u);
		ASSERT_EQ(d.Draws().size(), 3u);
		const SDrawCall& indexed = d.Draws()[0];
		EXPECT_TRUE(indexed.indexed);
		EXPECT_EQ(indexed.indices, std::vector<uint16_t>(indices, indices + 6));
		ASSERT_EQ(indexed.vertices.size(), sizeof quad);
		EXPECT_EQ(memcmp(indexed.vertices.data(), quad, sizeof quad), 0);
		EXPECT_EQ(indexed.material, material);
		EXPECT_EQ(indexed.effectCode, kCode);
		EXPECT_EQ(indexed.alpha, 128u);
		EXPECT_EQ(indexed.world.m[3][0], 5.0f);
		// A strip of one triangle from vertex 1 uses vertices 1..3.
		const SDrawCall& strip = d.Draws()[1];
		EXPECT_EQ(strip.vertices.size(), 3 * sizeof(SVertex));
		EXPECT_EQ(memcmp(strip.vertices.data(), quad + 1, 3 * sizeof(SVertex)), 0);
		EXPECT_EQ(strip.vertexFormat, static_cast<uint32_t>(VF_POSITION | VF_DIFFUSE));
		EXPECT_TRUE(d.Draws()[2].quad2D);
		EXPECT_EQ(d.Draws()[2].colour, 0x80FFFFFFu);
		// The prefix matches DrawIndexedPrimitive, DrawPrimitive and Draw2DQuad.
		EXPECT_EQ(d.CallsOf("Draw").size(), 3u);

		material->Release();
		vb->Release();
		ib->Release();
	}
	EXPECT_EQ(IBrell3DHal::m_pSingleton, before);
}

TEST(RecordingDevice, SurfacesAndTexturesKeepTheirPixels)
{
	CRecordingDevice d(8, 4);
	const STextureDesc desc = {TF_RGB565, TP_MANAGED, 8, 4, 0, 0, "tex"};
	IBrellTexture* t = nullptr;
	ASSERT_EQ(d.CreateTexture(&desc, &t), 1);
	// The whole chain: 8x4, 4x2, 2x1, 1x1.
	for (int level = 0; level < 4; ++level) {
		IBrellSurface* s = t->GetSurfaceLevel(level);
		ASSERT_NE(s, nullptr) << level;
		// Each surface handed out is a reference the caller must release.
		s->Release();
	}
	// Level 4 would lie past the 1x1 level, so none is returned.
	EXPECT_EQ(t->GetSurfaceLevel(4), nullptr);

	IBrellSurface* level0 = t->GetSurfaceLevel(0);
	SGfxRect r = {};
	level0->LockRect(&r, nullptr, 0);
	// Eight RGB565 pixels of two bytes each make a row of 16 bytes.
	EXPECT_EQ(r.pitch, 16);
	r.SetARGB(7, 3, 0xFFFFFFFF);
	level0->UnlockRect();
	// Another surface object of the same level sees what was written.
	IBrellSurface* again = t->GetSurfaceLevel(0);
	// White stored as 565 keeps 5 bits of red (0xF8), 6 of green (0xFC) and 5 of blue (0xF8), and
	// loses alpha.
	EXPECT_EQ(PixelsOf(again)->GetARGB(7, 3), 0x00F8FCF8u);
	// The image service filters one level into the next on this device.
	IBrellSurface* level1 = t->GetSurfaceLevel(1);
	ImageHelper helper;
	EXPECT_EQ(helper.DownsampleSurface(level0, level1), 1);
	// Pixel (3,1) filters the 2x2 block that holds the only white pixel, (7,3). Red 0xF8/4 = 0x3E
	// keeps its top five bits as 0x38, and green 0xFC/4 = 0x3F keeps its top six as 0x3C.
	EXPECT_EQ(PixelsOf(level1)->GetARGB(3, 1), 0x00383C38u);  // a quarter of white, in 565
	again->Release();
	level0->Release();
	level1->Release();
	t->Release();

	// Clears fill the current target, the back buffer until another is set.
	d.Clear(0, nullptr, CLEAR_TARGET, 0xFF102030, 1.0f, 0);
	EXPECT_EQ(d.BackBuffer().GetARGB(0, 0), 0xFF102030u);
	// A block of its own that the device did not create, yet PixelsOf still reaches it.
	IBrellSurface* target = MakeSurface(TF_ARGB8888, 2, 2);
	d.SetRenderTarget(target, nullptr);
	d.Clear(0, nullptr, CLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
	EXPECT_EQ(PixelsOf(target)->GetARGB(1, 1), 0xFFFFFFFFu);
	EXPECT_EQ(d.BackBuffer().GetARGB(0, 0), 0xFF102030u);
	uint32_t w = 0, h = 0;
	// The size follows the current target, which is the 2x2 surface here and not the 8x4 back
	// buffer.
	d.GetRenderTargetSize(&w, &h);
	EXPECT_EQ(w, 2u);
	target->Release();
}

TEST(RecordingSoundSystem, CallsInOrderAndSoundsUntilStopped)
{
	ISoundSystem* before = ISoundSystem::m_pSingleton;
	{
		CRecordingSoundSystem sound;
		ASSERT_EQ(ISoundSystem::m_pSingleton, &sound);
		EXPECT_TRUE(base::InstanceMill.BComInterfaceExists(base::IID_SOUNDSYSTEM));
		sound.SetKey("boom", 12);
		EXPECT_EQ(sound.GetSoundKey("boom"), 12);
		EXPECT_EQ(sound.GetSoundKey("hiss"), 0);
		const int32_t a = sound.Play3D(12, base::SVector3D(1, 2, 3), 0.5f);
		// This is id 2, because the Play3D call took id 1. The failed "hiss" play after it uses no
		// id.
		const int32_t b = sound.Play2DByName("boom", 1);
		EXPECT_EQ(sound.Play2DByName("hiss", 1), -1);
		EXPECT_TRUE(sound.IsPlaying(a));
		sound.Stop(a);
		EXPECT_FALSE(sound.IsPlaying(a));
		EXPECT_TRUE(sound.IsPlaying(b));
		// GetSoundKey and IsPlaying leave nothing in the log.
		EXPECT_EQ(sound.Calls(), (std::vector<std::string>{"Play3D 12 1 2 3 0.5", "Play2DByName boom 1",
		                                                   "Play2DByName hiss 1", "Stop 1"}));
	}
	EXPECT_EQ(ISoundSystem::m_pSingleton, before);
	// The registry is back to holding no sound object, as it was before the test.
	EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_SOUNDSYSTEM));
}
