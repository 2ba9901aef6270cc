// Particles drawn on the OpenGL device (the effects' drawing settings: one
// llvmpipe thread, golden images within 2 per channel) with the content's
// particle effects "padd" and "pmod" and its particle atlas: a fountain after
// 30 frames, additive beside modulating particles, flat particles on the
// ground, and the frames of the atlas over the particles' lives. The
// manager's segments are drawn by the scene's own billboard renderers in
// the scene's transparent pass.
#include "base/Brell3DMath.h"
#include "effects/testing/EffectsTest.h"
#include "render/device/ImageHelper.h"
#include "render/device/TextureManager.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/scene/BillboardRenderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace effectstest;
using namespace ParticleSystem;

namespace {

constexpr uint32_t kAtlasFormat = 103;  // the texture manager's default format

class ParticleGolden : public CEffectsTest
{
protected:
	ParticleGolden()
	{
		m_bRecordingDevice = false;
		m_bRecordingBillboards = false;
	}

	void SetUp() override
	{
		d = devicetest::Device();
		ASSERT_NE(d, nullptr);
		ASSERT_TRUE(d->ResetDevice());
		ASSERT_GE(devicetest::AddContentEffects(), 2);
		m_pImages = new ImageHelper();
		CEffectsTest::SetUp();
		const char* source = getenv("KQ_SOURCE_DIR");
		ASSERT_NE(source, nullptr);
		m_pAtlas = new base::CStdFile((std::string(source) + "/content/Textures/particles.tga").c_str());
		STextureDesc desc = {kAtlasFormat, TP_MANAGED, 0, 0, 1, 0, "particles"};
		IBrellTextureManager::m_pSingleton->AddTexture("particles", &desc, m_pAtlas);
		IBrellSurface* back = d->GetBackBuffer();
		IBrellSurface* depth = d->GetDepthStencilSurface();
		d->SetRenderTarget(back, depth);
		back->Release();
		depth->Release();
		d->BeginScene();
		Camera(base::SVector3D(0, 1.5f, -4.5f), base::SVector3D(0, 1.0f, 0));
		Particles();
	}
	void TearDown() override
	{
		if (d->IsInScene())
			d->EndScene();
		CEffectsTest::TearDown();
		m_pAtlas->Release();
		m_pImages->Release();
		d->ReleaseAll();
		d->BeginScene();
		d->EndScene();
	}
	void Camera(const base::SVector3D& eye, const base::SVector3D& at)
	{
		base::_SMatrix view, projection;
		base::CBrell3DMath::SetViewMatrix(view, eye, at, base::SVector3D(0, 1, 0));
		base::CBrell3DMath::SetProjectionMatrix(projection, 0.9f, 48.0f / 64.0f, 0.5f, 50.0f);
		d->SetTransform(TT_VIEW, &view);
		d->SetTransform(TT_PROJECTION, &projection);
	}
	// Frames as the game draws them: cleared, the effects' event, the
	// transparent pass.
	void Frames(int count, uint32_t background = 0xFF000000)
	{
		for (int i = 0; i < count; ++i) {
			d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, background, 1.0f, 0);
			Frame();
		}
	}
	int Emitter(const char* name, const base::SVector3D& at, const base::SVector3D& direction = {0, 1, 0})
	{
		return Particles().createEmitter(name, at, direction, nullptr, 1.0f, 1.0f, 1.0f, 0);
	}
	// One cell of the 4 x 4 atlas.
	static void Cell(gdb::T_EMITTERTEMPLATE& t, int column, int row, uint32_t frames = 1)
	{
		t.m_fTexX = 0.25f * static_cast<float>(column);
		t.m_fTexY = 0.25f * static_cast<float>(row);
		t.m_fTexWidth = t.m_fTexHeight = 0.25f;
		t.m_iTexFrames = frames;
	}
	// Particles that grow and fade, from white to orange.
	static void Fountain(gdb::T_EMITTERTEMPLATE& t, uint32_t options)
	{
		Billboards(t, 25.0f);
		Cell(t, 0, 0);
		t.m_fStartForce = 3.0f;
		t.m_sDirVar = {0.8f, 0.0f, 0.8f};
		t.m_sGForce = {0.0f, -2.0f, 0.0f};
		t.m_sSpinVar = {3.0f, 0.0f, 0.0f};
		Curve(t.m_sELife, {0.0f, 1.2f, 10.0f, 1.2f});
		Curve(t.m_sESize, {0.0f, 0.3f, 10.0f, 0.3f});
		Curve(t.m_sPSize, {0.0f, 0.6f, 1.0f, 1.6f});
		Curve(t.m_sPAlpha, {0.0f, 1.0f, 1.0f, 0.0f});
		t.m_sPColor.count = 1;
		t.m_sPColor.values[0] = {1.0f, 0x00FF6010u};
		t.m_iColorOption = options;
	}

	CBrell3DDirectX8* d = nullptr;
	ImageHelper* m_pImages = nullptr;
	base::IFile* m_pAtlas = nullptr;
	SEmitterTransform m_Tints[4] = {};  // outlive the manager
};

}  // namespace

TEST_F(ParticleGolden, AFountainAfterThirtyFrames)
{
	EmitterTemplate("fountain", [](gdb::T_EMITTERTEMPLATE& t) {
		Fountain(t, kColourOptionAlpha | kColourOptionColour | kColourOptionAdditive);
	});
	ASSERT_EQ(Emitter("fountain", base::SVector3D(0, 0, 0)), 0);
	Frames(30);
	const auto* billboards = dynamic_cast<CBrellBillboardRenderer*>(Particles().getBillboardRenderer());
	ASSERT_NE(billboards, nullptr);
	EXPECT_EQ(billboards->Segments().GetSize(), 1);
	EXPECT_TRUE(devicetest::MatchesGolden("fountain_30_frames"));
}

TEST_F(ParticleGolden, AdditiveBesideModulating)
{
	EmitterTemplate("add", [](gdb::T_EMITTERTEMPLATE& t) {
		Fountain(t, kColourOptionAlpha | kColourOptionColour | kColourOptionAdditive);
	});
	EmitterTemplate("mod", [](gdb::T_EMITTERTEMPLATE& t) { Fountain(t, kColourOptionAlpha | kColourOptionColour); });
	Camera(base::SVector3D(0, 2, -8), base::SVector3D(0, 1.5f, 0));
	Emitter("add", base::SVector3D(-2.2f, 0, 0));
	Emitter("mod", base::SVector3D(2.2f, 0, 0));
	Frames(20, 0xFF506070);
	EXPECT_TRUE(devicetest::MatchesGolden("padd_beside_pmod"));
}

TEST_F(ParticleGolden, FlatParticlesOnTheGround)
{
	Camera(base::SVector3D(0, 5, -5), base::SVector3D(0, 0, 0));
	EmitterTemplate("rings", [](gdb::T_EMITTERTEMPLATE& t) {
		Billboards(t, 15.0f);
		t.m_iParticleType = PARTICLE_FLAT;
		Cell(t, 1, 0);
		t.m_sPosVar = {2.0f, 0.0f, 2.0f};
		Curve(t.m_sESize, {0.0f, 0.4f, 10.0f, 0.4f});
		Curve(t.m_sELife, {0.0f, 1.5f, 10.0f, 1.5f});
		Curve(t.m_sPAlpha, {0.0f, 1.0f, 1.0f, 0.2f});
		t.m_iColorOption = kColourOptionAlpha | kColourOptionAdditive;
	});
	Emitter("rings", base::SVector3D(0, 0, 0));
	Frames(15);
	EXPECT_TRUE(devicetest::MatchesGolden("flat_particles"));
}

TEST_F(ParticleGolden, TheAtlasFramesOverTheParticlesLives)
{
	Camera(base::SVector3D(0, 0, -6), base::SVector3D(0, 0, 0));
	// The flash of row 1 over four frames, and the tinted discs of row 3 as
	// one frame each.
	EmitterTemplate("flash", [](gdb::T_EMITTERTEMPLATE& t) {
		Billboards(t, 5.0f);
		Cell(t, 0, 1, 4);
		t.m_sPosVar = {2.5f, 0.2f, 0.0f};
		Curve(t.m_sESize, {0.0f, 0.6f, 10.0f, 0.6f});
		Curve(t.m_sELife, {0.0f, 2.0f, 10.0f, 2.0f});
		t.m_iColorOption = kColourOptionAdditive;
	});
	Emitter("flash", base::SVector3D(0, 1, 0));
	// One particle of each tint, at once.
	SEmitterTransform* tints = m_Tints;
	const uint32_t one = 1;
	for (int i = 0; i < 4; ++i) {
		const std::string name = "tint" + std::to_string(i);
		EmitterTemplate(name.c_str(), [&](gdb::T_EMITTERTEMPLATE& t) {
			Billboards(t, 0.0f);
			Cell(t, i, 3);
			Curve(t.m_sESize, {0.0f, 0.5f, 10.0f, 0.5f});
		});
		tints[i].position = base::SVector3D(-2.1f + 1.4f * static_cast<float>(i), -1.2f, 0);
		tints[i].direction = base::SVector3D(0, 1, 0);
		tints[i].sizeFactor = tints[i].timeFactor = 1.0f;
		tints[i].burstMode = 1;
		memcpy(&tints[i].emitFactor, &one, sizeof one);
		ASSERT_GE(Particles().createEmitter(name.c_str(), tints[i].position, tints[i].direction, &tints[i], 1, 1, 1, 0), 0);
	}
	Frames(20);
	EXPECT_TRUE(devicetest::MatchesGolden("atlas_frames"));
}
