// A device loss and reset in the middle of a game's frames: a lit quad of the
// material and texture managers from the shared buffer manager, a quad of the
// dynamic batch and one of permanent storage. After the reset the owners do
// what they do every frame (and the permanent storage's owner fills it
// again): the next frame is the frame before the loss.
#include "base/Brell3DMath.h"
#include "render/device/DynamicVBIB.h"
#include "render/device/ImageHelper.h"
#include "render/device/MaterialManager.h"
#include "render/device/PermanentVBIB.h"
#include "render/device/TextureManager.h"
#include "render/device/VBIBBufferManager.h"
#include "render/device/VertexFormat.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/device/tests/ImageFiles.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace devicetest;
using namespace imagefiles;

namespace {

constexpr uint32_t kScreenBufferFormat = kColouredFormat;
constexpr uint32_t kSharedBufferFormat = 125;                          // the shared buffers' format, 48 bytes

class DeviceLoss : public DeviceTest
{
protected:
	void SetUp() override
	{
		DeviceTest::SetUp();
		ForgetRejectedImages();
		ASSERT_EQ(AddContentEffects(), ContentEffectFiles());  // every content effect compiles
		ASSERT_EQ(AddEffect("scrn", OnePassEffect("", kScreenVertex,
		                                          "in vec4 vDiffuse; void main() { kqFragColor = vDiffuse; }")),
		          1u);
		IBrellTextureManager::CreateSingleton();
		IBrellMaterialManager::CreateSingleton();
		STga t;
		t.width = t.height = 2;
		for (uint32_t p : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu})
			for (uint8_t b : Bgra({p}))
				t.pixels.push_back(b);
		STextureDesc desc = {103, TP_MANAGED, 0, 0, 1, 0, "colours"};
		IBrellTextureManager::m_pSingleton->AddTexture("colours", &desc, m_Files.Open("colours.tga", Tga(t)));
		SMaterialDescV3 material = {};
		material.name = "lit";
		material.ambient = 0xFF404040;
		material.diffuse = 0xFFFFFFFF;
		material.alphaMode = kDerivedAlphaMode;
		material.diffuseTextures[0].kind = 1;
		snprintf(material.diffuseTextures[0].fileName, kMaterialFileNameChars, "colours.tga");
		material.diffuseCount = 1;
		const int32_t handle = IBrellMaterialManager::m_pSingleton->AddMaterialV3(&material);
		ASSERT_GE(handle, 0);
		m_pLit = IBrellMaterialManager::m_pSingleton->GetMaterial(handle);
		ASSERT_NE(m_pLit, nullptr);
		m_pScreen = MakeMaterial("scrn");
	}
	void TearDown() override
	{
		if (m_pScreen)
			m_pScreen->Release();
		if (m_pLit)
			m_pLit->Release();
		IBrellMaterialManager::DeleteSingleton();
		IBrellTextureManager::DeleteSingleton();
		m_Files.ReleaseAll();
		DeviceTest::TearDown();
	}

	// The quad of the shared buffers, in clip space over pixels 4..28 x 4..28.
	void FillShared(CVBIBBufferManager& shared, SBufferSegment*& vertices, SBufferSegment*& indices)
	{
		vertices = shared.AllocateVertices(4);
		indices = shared.AllocateIndices(6);
		ASSERT_TRUE(vertices && indices);
		BrellVertexPtr v;
		v.LockRaw(shared.GetVertexData(vertices), kSharedBufferFormat, 48);
		LitQuad(v, 4, 4, 28, 28);
		const auto first = static_cast<unsigned short>(shared.GetStartIndex(vertices));
		const unsigned short six[6] = {first,
		                               static_cast<unsigned short>(first + 1),
		                               static_cast<unsigned short>(first + 2),
		                               first,
		                               static_cast<unsigned short>(first + 2),
		                               static_cast<unsigned short>(first + 3)};
		memcpy(shared.GetIndexData(indices), six, sizeof six);
	}

	// What the permanent storage's owner writes after its update pass and
	// after every reset.
	static void FillPermanent(CPermanentVBIB& store, CPermanentVBIB::SAllocHandle piece)
	{
		ColouredQuad(store.AccessVertices(piece), 40, 30, 60, 44, 0xFF20A0E0);
		const unsigned short quad[6] = {0, 1, 2, 0, 2, 3};
		store.CopyIndices(piece, quad);
	}

	// One frame as the game draws it: its state, the shared quad, a dynamic
	// quad and the permanent one.
	void DrawFrame(CVBIBBufferManager& shared, SBufferSegment* vertices, SBufferSegment* indices,
	               CPermanentVBIB& store)
	{
		base::_SMatrix identity;
		base::CBrell3DMath::SetIdentityMatrix(identity);
		for (ETransformType t : {TT_WORLD, TT_VIEW, TT_PROJECTION})
			d->SetTransform(t, &identity);
		SetQuadLight();
		d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF303030, 1.0f, 0);
		shared.AddDraw({m_pLit, nullptr, 0, vertices, indices});
		shared.DrawQueued();
		shared.ClearDraws();
		CDynamicVBIB dynamic(kScreenBufferFormat, 0, 0);
		dynamic.Begin();
		void* v = nullptr;
		unsigned short* i = nullptr;
		ASSERT_TRUE(dynamic.Allocate(m_pScreen, 4, -1, -1, 6, &v, &i, 255, nullptr));
		ColouredQuad(v, 34, 4, 60, 24, 0xFFE0C020);
		CDynamicVBIB::AppendQuadIndices(i, 1);
		dynamic.End();
		store.Draw();
	}

	CTestFiles m_Files;
	ImageHelper m_Helper;
	IBrellMaterial* m_pLit = nullptr;
	IBrellMaterial* m_pScreen = nullptr;
};

}  // namespace

TEST_F(DeviceLoss, TheFrameAfterAResetIsTheFrameBeforeTheLoss)
{
	CVBIBBufferManager shared(kSharedBufferFormat, 32767, 32767);
	SBufferSegment* vertices = nullptr;
	SBufferSegment* indices = nullptr;
	FillShared(shared, vertices, indices);
	CPermanentVBIB store(kScreenBufferFormat, 16, 24);
	ASSERT_TRUE(store.IsValid());
	store.BeginUpdate();
	const CPermanentVBIB::SAllocHandle piece = store.Allocate(m_pScreen, nullptr, 4, 6, 255);
	store.EndUpdate();
	FillPermanent(store, piece);

	DrawFrame(shared, vertices, indices, store);
	EXPECT_EQ(d->indexedDrawCalls, 3u);
	const std::vector<uint32_t> before = ReadBackBuffer();
	EXPECT_NE(Rgb(Pixel(16, 16)), 0x303030u) << "the lit quad";
	EXPECT_EQ(Rgb(Pixel(50, 10)), 0xE0C020u) << "the dynamic quad";
	EXPECT_EQ(Rgb(Pixel(50, 40)), 0x20A0E0u) << "the permanent quad";
	EXPECT_TRUE(MatchesGolden("device_loss"));

	// Lost, then reset by the next Present once the device is ready.
	d->EndScene();
	d->SimulateDeviceLoss(false);
	ASSERT_TRUE(d->CheckDeviceLost());
	EXPECT_EQ(d->Present(nullptr, nullptr), 0);
	d->SimulateDeviceLoss(true);
	ASSERT_EQ(d->Present(nullptr, nullptr), 1);
	ASSERT_FALSE(d->IsLost());

	// Everything is there again: the material with its texture and effect,
	// the shared and dynamic buffers and the permanent storage, which its
	// owner fills again.
	d->BeginScene();
	FillPermanent(store, piece);
	d->indexedDrawCalls = 0;
	DrawFrame(shared, vertices, indices, store);
	EXPECT_EQ(d->indexedDrawCalls, 3u);
	const std::vector<uint32_t> after = ReadBackBuffer();
	EXPECT_EQ(after, before);
	EXPECT_TRUE(MatchesGolden("device_loss"));

	shared.FreeVertices(vertices);
	shared.FreeIndices(indices);
}
