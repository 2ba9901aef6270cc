// The post-effects in the program's own scene driver on the OpenGL device:
// the driver made as the start-up makes it (ISceneGraphParser::CreateSingleton,
// with the engine's scene services and the post-effect manager), the scene
// renderer with its impostor manager, and a loaded .x block placed through
// its record. An off-screen highlight target draws the block itself through
// the model's immediate draw (golden image); switching an effect with a
// forced technique on and off has every impostor picture drawn again, once
// each time.
#include "effects/testing/DriverScene.h"
#include "render/scene/ImpostorMgr.h"
#include "render/scene/ImpostorSurface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kGoldens = "effects/postfx/tests/golden";

// The block's effect: shaded by a fixed light of its own, in the colour of
// the material, so that the same block drawn with the target's material
// shows in that colour.
constexpr const char* kBlockVertex =
    "uniform mat4 World, ViewProj; out vec3 vNormal;\n"
    "void main() { gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0)));\n"
    "  vNormal = (World * vec4(kqNormal, 0.0)).xyz; }";
constexpr const char* kBlockFragment =
    "uniform vec4 MatDiff0; in vec3 vNormal; void main() { vec3 n = normalize(vNormal);\n"
    "  float f = 0.35 + 0.65 * max(dot(n, normalize(vec3(0.5, 0.8, -0.3))), 0.0);\n"
    "  kqFragColor = vec4(MatDiff0.rgb * f, 1.0); }";

class PostFXScene : public effectstest::CDriverSceneTest
{
protected:
	void SetUp() override
	{
		CDriverSceneTest::SetUp();
		if (HasFatalFailure())
			return;
		ASSERT_EQ(devicetest::AddEffect("pfxb", devicetest::OnePassEffect("", kBlockVertex, kBlockFragment)), 1u);
		block = AddModel("postfx_block", effectstest::Block("pfxb"));
	}
	gdb::PropertyId block = 0;
};

TEST_F(PostFXScene, AnOffscreenHighlightDrawsTheLoadedModel)
{
	LoadEffects("<highlight iFXPass='2'><Material sFCC='pfxt' vColor='1 1 1' fAlpha='0.8'/>"
	            "<Quad fWidth='1' fHeight='1' iNumQuads='1' fUMapRange='1' fVMapRange='1'/>"
	            "<Target iWidth='64' iHeight='48' sFCC='pfxb' fAlpha='1' vBackColor='0.1 0 0.2' vDiffuse='1 0.9 0.2' "
	            "vAmbient='0.2 0.2 0.2' fMaxRenderDistance='100'/><LightDesc vDiffuse='1 1 1' vAmbient='0.3 0.3 0.3'/>"
	            "</highlight>");
	const int highlight = fx->FindOrLoadFX("highlight");
	ASSERT_GE(highlight, 0);
	fx->SetFXActive(highlight, true);
	Place(block, 0, 0);
	Camera({2, 4, -7}, {0, 1.5f, 0, 3.0f});
	Frames(1);  // the block is collected
	EXPECT_EQ(fx->GetVisibleObjects().GetSize(), 1u);
	Frames(1);  // and drawn into the target at the start of the next tick
	d->Present(nullptr, nullptr);
	EXPECT_TRUE(devicetest::MatchesGolden("scene_offscreen_highlight", kGoldens));
}

TEST_F(PostFXScene, AForcedTechniqueDrawsEveryImpostorPictureAgainOnce)
{
	config.UseImpostor = 1;
	LoadEffects("<thermal iFXPass='2'><Material sForceTechnique='t1'/></thermal>");
	const int thermal = fx->FindOrLoadFX("thermal");
	ASSERT_GE(thermal, 0);
	// Far blocks, a few pixels each on the 64 pixels of the screen.
	constexpr int kCopies = 5;
	std::vector<gdb::PropertyId> copies;
	for (int i = 0; i < kCopies; ++i)
		copies.push_back(Place(block, -40.0 + 20.0 * i, 200.0));
	Camera({0, 10, -20}, {0, 1.5f, 200, 3.0f});
	Frames(3);
	IImpostorManager* impostors = IImpostorManager::m_pSingleton;
	ASSERT_NE(impostors, nullptr);
	CImpostorSurface* surface = impostors->GetSurface(0);
	ASSERT_NE(surface, nullptr);
	ASSERT_EQ(surface->GetTileCount() - surface->GetFreeTileCount(), kCopies);
	for (gdb::PropertyId id : copies)
		EXPECT_NE(static_cast<const gdb::T_SGP3DOBJECT*>(db->GetPropertyData(id, nullptr))->ImpostorID, 0u);
	const uint32_t drawn = surface->GetPicturesDrawn();
	Frames(1);
	EXPECT_EQ(surface->GetPicturesDrawn(), drawn);  // a still view draws no picture again

	// Each switch has the impostor manager draw every picture anew: the tiles
	// the last frame used are taken back, and the next frame draws each
	// object's picture again once, in the forced technique.
	for (bool on : {true, false}) {
		SCOPED_TRACE(on ? "on" : "off");
		const uint32_t start = surface->GetPicturesDrawn();
		fx->SetFXActive(thermal, on);
		EXPECT_FALSE(d->IsInScene());
		Frames(1);
		EXPECT_EQ(surface->GetPicturesDrawn() - start, static_cast<uint32_t>(kCopies));
		Frames(2);
		EXPECT_EQ(surface->GetPicturesDrawn() - start, static_cast<uint32_t>(kCopies));
		EXPECT_EQ(surface->GetTileCount() - surface->GetFreeTileCount(), kCopies);
		for (gdb::PropertyId id : copies)
			EXPECT_TRUE(impostors->IsValidId(
			    static_cast<const gdb::T_SGP3DOBJECT*>(db->GetPropertyData(id, nullptr))->ImpostorID));
	}
}

}  // namespace
