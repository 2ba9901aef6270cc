// Post-effects drawn on the OpenGL device (the effects' drawing settings: one
// llvmpipe thread, golden images within 2 per channel) with the content's
// effects "mask" (overlays), "pfxt" (overlays that show their target) and
// "down" (the down filter) and the content's scan-line mask: an overlay
// that pans and fades in, a scene drawn into a target that replaces the
// back buffer, the same through the down filter, and a highlight of the
// collected objects in an off-screen target. The "scene" is screen
// rectangles; the collected objects are drawn by the test's model.
#include "effects/postfx/tests/PostFXTest.h"
#include "render/device/ImageHelper.h"
#include "render/device/TextureManager.h"
#include "render/device/tests/DeviceTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace postfxtest;

namespace {

constexpr uint32_t kTextureFormat = 103;  // the texture manager's default format

class PostFXGolden : public CPostFXTest
{
protected:
	PostFXGolden() { m_bRecordingDevice = false; }

	void SetUp() override
	{
		d = devicetest::Device();
		ASSERT_NE(d, nullptr);
		ASSERT_TRUE(d->ResetDevice());
		ASSERT_EQ(devicetest::AddContentEffects(), devicetest::ContentEffectFiles());
		m_pImages = new ImageHelper();
		CPostFXTest::SetUp();
		base::osGlobal.WindowWidth = static_cast<int32_t>(devicetest::kWidth);
		base::osGlobal.WindowHeight = static_cast<int32_t>(devicetest::kHeight);
		const char* source = getenv("KQ_SOURCE_DIR");
		ASSERT_NE(source, nullptr);
		m_pMask = new base::CStdFile((std::string(source) + "/content/Textures/postfx_scan.tga").c_str());
		STextureDesc desc = {kTextureFormat, TP_MANAGED, 0, 0, 1, 0, "postfx_scan"};
		IBrellTextureManager::m_pSingleton->AddTexture("postfx_scan", &desc, m_pMask);
		DrawIntoTheBackBuffer();
		model->object.onDraw = [this](const gdb::T_SGP3DOBJECT* record) {
			const int x = static_cast<int>(record->Position.x), y = static_cast<int>(record->Position.y);
			d->Draw2DQuad(x, y, 14, 10, nullptr, 0xFFFFE040u, true);
		};
	}
	void TearDown() override
	{
		if (d->IsInScene())
			d->EndScene();
		CPostFXTest::TearDown();
		m_pMask->Release();
		m_pImages->Release();
		d->ReleaseAll();
		d->BeginScene();
		d->EndScene();
	}
	void DrawIntoTheBackBuffer()
	{
		IBrellSurface* back = d->GetBackBuffer();
		IBrellSurface* depth = d->GetDepthStencilSurface();
		d->SetRenderTarget(back, depth);
		back->Release();
		depth->Release();
	}
	// What the game's scene would draw: a sky, ground and two boxes.
	void DrawScene()
	{
		d->Draw2DQuad(0, 0, 64, 30, nullptr, 0xFF4070C0u, true);
		d->Draw2DQuad(0, 30, 64, 18, nullptr, 0xFF307030u, true);
		d->Draw2DQuad(10, 18, 12, 16, nullptr, 0xFFC04020u, true);
		d->Draw2DQuad(40, 22, 16, 10, nullptr, 0xFFE0E0E0u, true);
	}
	// One frame in the scene driver's order, the scene drawn where the
	// scene drawing goes.
	void Frame()
	{
		base::blGlobal.GameTimeLogic += 64;
		fx->Update();
		fx->RenderOffscreenTargets();
		fx->ClearVisibleObjects();
		d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
		d->BeginScene();
		fx->BeginBackBufferTargets();
		DrawScene();
		for (gdb::T_SGP3DOBJECT* object : m_Objects)
			fx->AddVisibleObject(Visible(object, 1.0f));
		fx->RenderVisibleObjects();
		fx->EndBackBufferTargets();
		fx->RenderOverlayQuads();
		d->EndScene();
	}
	gdb::T_SGP3DOBJECT* Object(const char* name, double x, double y)
	{
		gdb::T_SGP3DOBJECT* record = SceneObject(name);
		record->Position.x = x;
		record->Position.y = y;
		m_Objects.push_back(record);
		return record;
	}

	CBrell3DDirectX8* d = nullptr;
	ImageHelper* m_pImages = nullptr;
	base::IFile* m_pMask = nullptr;
	std::vector<gdb::T_SGP3DOBJECT*> m_Objects;
};

}  // namespace

TEST_F(PostFXGolden, AnOverlayThatPansAndFadesIn)
{
	CPostFX& m = Load(
	    "<tint iFXPass='2'><Material sFCC='mask' sTexture='postfx_scan' vColor='0.3 0.9 1' fAlpha='0.9'/>"
	    "<UVMove sUVMoveType='pan'/>"
	    "<Quad fLeft='4' fTop='4' fWidth='0.875' fHeight='0.8333' iWidthSegments='4' iHeightSegments='3' "
	    "iNumQuads='1' fUMapRange='2' fVMapRange='2'/>"
	    "<Timer iDuration='4' fFadeIn='1' fFadeOut='1' bAffectAlpha='1'/></tint>");
	m.SetFXActive(m.FindOrLoadFX("tint"), true);
	// 640 ms into a fade-in of 1000 ms, the mask panned by a quarter.
	base::blGlobal.GameTimeLogic = 576;
	base::blGlobal.GameTime = 250;
	Frame();
	EXPECT_TRUE(devicetest::MatchesGolden("overlay_pan_fade"));
}

TEST_F(PostFXGolden, ASceneInATargetThatReplacesTheBackBuffer)
{
	CPostFX& m = Load(
	    "<world iFXPass='2'><Material sFCC='pfxt' vColor='1 0.85 0.6' fAlpha='1'/>"
	    "<Quad fWidth='1' fHeight='1' iNumQuads='1' fUMapRange='1' fVMapRange='1'/>"
	    "<Target iWidth='64' iHeight='48' bReplaceBackBuffer='1' iUseDepthBuffer='1' fAlpha='1' vBackColor='0 0 0'/>"
	    "</world>");
	m.SetFXActive(m.FindOrLoadFX("world"), true);
	Frame();
	EXPECT_TRUE(devicetest::MatchesGolden("replaced_back_buffer"));
	// A lost device drops the targets and makes them again.
	d->SimulateDeviceLoss(true);
	EXPECT_TRUE(d->CheckDeviceLost());
	ASSERT_TRUE(d->ResetDevice());
	DrawIntoTheBackBuffer();
	Frame();
	EXPECT_TRUE(devicetest::MatchesGolden("replaced_back_buffer"));
}

TEST_F(PostFXGolden, TheDownFilter)
{
	CPostFX& m = Load(
	    "<blur iFXPass='2'><Material sFCC='pfxt' vColor='1 1 1' fAlpha='1'/>"
	    "<Quad fWidth='1' fHeight='1' iNumQuads='1' fUMapRange='1' fVMapRange='1'/>"
	    "<Target iWidth='64' iHeight='48' bReplaceBackBuffer='1' iUseDepthBuffer='1' fAlpha='1' vBackColor='0 0 0' "
	    "bDownFilter='1' iDownFilterWidth='16' iDownFilterHeight='12'/></blur>");
	const int fx = m.FindOrLoadFX("blur");
	ASSERT_TRUE(Record(fx).target.downFilter);
	m.SetFXActive(fx, true);
	Frame();
	EXPECT_TRUE(devicetest::MatchesGolden("down_filter"));
}

TEST_F(PostFXGolden, AHighlightInAnOffscreenTarget)
{
	CPostFX& m = Load(
	    "<highlight iFXPass='2'><Material sFCC='pfxt' vColor='1 1 1' fAlpha='0.8'/>"
	    "<Quad fWidth='1' fHeight='1' iNumQuads='1' fUMapRange='1' fVMapRange='1'/>"
	    "<Target iWidth='64' iHeight='48' sFCC='0001' fAlpha='1' vBackColor='0.1 0 0.2' vDiffuse='1 1 1' "
	    "vAmbient='1 1 1' fMaxRenderDistance='100'/></highlight>");
	m.SetFXActive(m.FindOrLoadFX("highlight"), true);
	Object("crate", 12, 20);
	Object("barrel", 38, 8);
	Frame();  // the objects are collected
	Frame();  // and drawn into the target at the start of the next tick
	EXPECT_EQ(Drawn().size(), 2u);
	EXPECT_TRUE(devicetest::MatchesGolden("offscreen_highlight"));
}
