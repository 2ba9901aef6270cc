// Vector lines, markers, shapes, a plotter and health bars on the OpenGL
// device with the content effects "2dvs", "0001" and "0002" (64 x 48, one
// rasteriser thread, the effects goldens' tolerances).
#include "base/Global.h"
#include "effects/hud/HealthBars.h"
#include "effects/vector/VectorSystem.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/device/tests/DeviceTestUtil.h"

#include <gtest/gtest.h>


using namespace devicetest;

namespace {

// Scene x and y in -1..1 fill the target, z 0..1 is the depth.
void SceneCamera(CBrell3DDirectX8* d)
{
	base::_SMatrix identity = {};
	identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
	d->SetTransform(TT_VIEW, &identity);
	d->SetTransform(TT_PROJECTION, &identity);
	d->SetTransform(TT_SCREENPROJECTION, &identity);  // as the scene camera writes them
	d->SetTransform(TT_CAMERA, &identity);
}

class VectorGolden : public DeviceTest
{
protected:
	void SetUp() override
	{
		DeviceTest::SetUp();
		m_pSavedConfig = base::blGlobal.pConfig;
		base::blGlobal.pConfig = nullptr;
		ASSERT_EQ(AddContentEffects(), ContentEffectFiles());
		SceneCamera(d);
		vectors = new C2DVectorSystem();
	}
	void TearDown() override
	{
		vectors->Release();
		base::blGlobal.pConfig = m_pSavedConfig;
		DeviceTest::TearDown();
	}
	C2DVectorSystem* vectors = nullptr;

private:
	void* m_pSavedConfig = nullptr;
};

}  // namespace

TEST_F(VectorGolden, ScreenAndSceneLinesMarkersAndShapes)
{
	// Screen lines, horizontal, vertical and diagonal.
	vectors->DrawLine(base::tagPOINT2DI{2, 2}, base::tagPOINT2DI{30, 2}, 0xFFFF0000, -1);
	vectors->DrawLine(base::tagPOINT2DI{2, 4}, base::tagPOINT2DI{2, 22}, 0xFF00FF00, -1);
	vectors->DrawLine(base::tagPOINT2DI{5, 5}, base::tagPOINT2DI{25, 21}, 0xFF4080FF, -1);
	// Scene lines in the lower half, the three directions again.
	vectors->DrawLine(base::SVector3D(-0.9f, -0.2f, 0.5f), base::SVector3D(-0.1f, -0.2f, 0.5f), 0xFFFFFF00, -1);
	vectors->DrawLine(base::SVector3D(-0.9f, -0.3f, 0.5f), base::SVector3D(-0.9f, -0.9f, 0.5f), 0xFF00FFFF, -1);
	vectors->DrawLine(base::SVector3D(-0.8f, -0.3f, 0.5f), base::SVector3D(-0.2f, -0.9f, 0.5f), 0xFFFF00FF, -1);
	// A circle and a square marker over scene points, a sphere and a box.
	vectors->Add2DCircleAt3DPos(base::SVector3D(0.3f, 0.55f, 0.5f), 0.01f, 0xFFFFFFFF, 6.0f);
	vectors->AddRectAt3DPos(base::SVector3D(0.75f, 0.55f, 0.5f), 0.01f, 0xFFFF8000, 10.0f, true);
	vectors->RenderSphere(Mgc::Sphere{Mgc::Vector3(0.35f, -0.5f, 0.5f), 0.3f}, 12, 0xFF80FF80, -1);
	const Mgc::Box3 box = {Mgc::Vector3(0.78f, -0.5f, 0.5f),
	                       {Mgc::Vector3(0.8f, 0.6f, 0), Mgc::Vector3(-0.6f, 0.8f, 0), Mgc::Vector3(0, 0, 1)},
	                       {0.12f, 0.2f, 0.1f}};
	vectors->RenderOBB(box, 0xFFFF8080, -1);
	vectors->Render(0);
	vectors->Render(1);  // the square marker's lines, made by the first
	EXPECT_EQ(Rgb(Pixel(10, 2)), 0xFF0000u);
	EXPECT_EQ(Rgb(Pixel(2, 10)), 0x00FF00u);
	EXPECT_TRUE(MatchesGolden("vector_lines"));
}

TEST_F(VectorGolden, APlotterAndHealthBars)
{
	IPlotter* plotter = vectors->CreatePlotter();
	ASSERT_TRUE(plotter->SetSize(16, 2));
	plotter->SetChannel(0, -1.0f, 1.0f, 0xFF00FF00);
	plotter->SetChannel(1, -2.0f, 2.0f, 0xFFFF4040);
	for (int i = 0; i < 12; ++i) {
		plotter->AddValue(0, (i % 4) / 3.0f - 0.5f);
		plotter->AddValue(1, static_cast<float>(i) / 6.0f - 1.0f);
	}
	plotter->Draw({2, 2}, {40, 22});
	vectors->Render(1);
	vectors->DeletePlotter(plotter);

	// Three bars over scene objects: full, two thirds and a fifth.
	IBrellTextureManager::CreateSingleton();
	IBrellMaterialManager::CreateSingleton();
	// The border texture: a white frame of one texel around a clear inside.
	const STextureDesc desc = {TF_ARGB8888, TP_MANAGED, 16, 4, 1, 0, "Healthbar_border"};
	IBrellTexture* texture = nullptr;
	ASSERT_EQ(d->CreateTexture(&desc, &texture), 1);
	IBrellSurface* level = texture->GetSurfaceLevel(0);
	SGfxRect r = {};
	level->LockRect(&r, nullptr, 0);
	r.width = desc.width;
	r.height = desc.height;
	for (int y = 0; y < 4; ++y)
		for (int x = 0; x < 16; ++x)
			r.SetARGB(x, y, x == 0 || x == 15 || y == 0 || y == 3 ? 0xFFFFFFFF : 0x00000000);
	level->UnlockRect();
	level->Release();
	{
		HealthBarMgr bars;
		base::blGlobal.RangeX = 1.0f;
		bars.Begin();
		const float xs[3] = {-0.5f, 0.1f, 0.6f};
		const float fills[3] = {1.0f, 0.6f, 0.2f};
		for (int i = 0; i < 3; ++i) {
			gdb::T_SGP3DOBJECT record = {};
			record.m_vecBoxMin = {-0.1f, -0.1f, -0.1f};
			record.m_vecBoxMax = {0.1f, 0.1f, 0.1f};
			record.Position = {xs[i], 0.0, 0.5};
			record.m_vecBoxMin.y = record.m_vecBoxMax.y = -0.5f;  // the bar's top edge at row 36
			SIndicatorQuad bar = {nullptr, {0.0f, 0.0f, 0.0f}, -8, -2, 8, 2, 0xCFCFCFCF, kIndicatorAnchorFlags};
			bars.DrawBarAtObject(record, bar);
			SIndicatorQuad fill = bar;
			fill.right = static_cast<int>(-8.0f + 16.0f * fills[i]);
			fill.colour = HealthBarMgr::HealthColour(fills[i]);
			bars.DrawBarAtObject(record, fill);
			SIndicatorQuad edge = bar;
			edge.colour = 0xFFFFFFFF;
			edge.texture = texture;
			bars.DrawBarAtObject(record, edge);
		}
		const uint32_t before = d->indexedDrawCalls;
		bars.End();
		EXPECT_GT(d->indexedDrawCalls, before);
	}
	texture->Release();
	IBrellMaterialManager::DeleteSingleton();
	IBrellTextureManager::DeleteSingleton();
	EXPECT_TRUE(MatchesGolden("vector_plot_bars"));
}

