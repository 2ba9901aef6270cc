// The render passes on the recording device: targets, clears, the effect
// light, the fog override, the visible objects drawn into targets and the
// frame order with one or two back-buffer effects.
#include "effects/postfx/tests/PostFXTest.h"

#include <gtest/gtest.h>

using namespace postfxtest;

namespace {

// An opaque off-screen target: 32 x 16 with no depth buffer, drawing collected objects up to a
// distance of 15, with a blue back colour of alpha 1 that clears as ff0000ff.
constexpr const char* kOffscreen =
    "<glow iFXPass='2'><Material/><Target iWidth='32' iHeight='16' sFCC='0001' fMaxRenderDistance='15' fAlpha='1' "
    "vBackColor='0 0 1'/></glow>";
constexpr const char* kReplace =
    "<world iFXPass='2'><Material fLightScale='0.5'/><Target iWidth='64' iHeight='48' bReplaceBackBuffer='1' "
    "iUseDepthBuffer='1' bRenderVisibleObjectList='1' sFCC='0001' sFCC2='0002' fAlpha='0.5' vBackColor='1 0 0'/>"
    "<LightDesc sLightDirection='oppositeCamera' vDiffuse='1 0.5 0.25'/></world>";

class Passes : public CPostFXTest
{
};

}  // namespace

TEST_F(Passes, ClearsByTheBackColoursAlpha)
{
	CPostFX& m = Load(kOffscreen);
	const int fx = m.FindOrLoadFX("glow");
	// A copy of the record's target, so the changes below leave the loaded effect as it was.
	SPostFXTarget target = Record(fx).target;
	device->ClearCalls();
	m.ClearTarget(target);
	EXPECT_EQ(device->Calls(), std::vector<std::string>{"Clear 0 6 ff0000ff 1 0"});
	// Translucent: no depth clear, a quad blends the colour over the target.
	target.backColour = 0x800000FFu;
	// GetDepthSurface pools surfaces by size: the second request for 32 x 16 below returns this
	// same surface, and the pool still holds only one.
	target.depth = m.GetDepthSurface(32, 16);
	device->ClearCalls();
	m.ClearTarget(target);
	EXPECT_EQ(device->Calls(), (std::vector<std::string>{"Clear 0 3 800000ff 1 0", "Draw2DQuad 0 0 32 16 800000ff 0"}));
	EXPECT_EQ(m.GetDepthSurface(32, 16), target.depth);
	EXPECT_EQ(m.DepthPool().size(), 1u);
}

TEST_F(Passes, OffscreenTargetsDrawTheCollectedObjectsUpToTheDistance)
{
	CPostFX& m = Load(kOffscreen);
	const int fx = m.FindOrLoadFX("glow");
	m.SetFXActive(fx, true);
	m.Update();
	// An empty list: nothing is drawn, the target keeps its contents.
	device->ClearCalls();
	m.RenderOffscreenTargets();
	EXPECT_TRUE(device->Calls().empty());

	gdb::T_SGP3DOBJECT* at = SceneObject("at");
	gdb::T_SGP3DOBJECT* beyond = SceneObject("beyond");
	// RangeXInv is 1 / 1.5, so the limit of 15 becomes 15 / 1.5 = 10. An object exactly at 10 is
	// drawn; one at 10.01 is not.
	ASSERT_TRUE(m.AddVisibleObject(Visible(at, 10.0f)));  // 15 / RangeX: exactly 10
	ASSERT_TRUE(m.AddVisibleObject(Visible(beyond, 10.01f)));
	m.RenderOffscreenTargets();
	ASSERT_EQ(Drawn().size(), 1u);
	EXPECT_EQ(Drawn()[0].record, at);
	EXPECT_FALSE(Drawn()[0].ownMaterials);  // the target material is applied
	// Without a depth buffer the target is set with a null depth surface; the back buffer and its
	// depth come back after EndScene.
	EXPECT_EQ(device->Calls(), (std::vector<std::string>{"SetRenderTarget colour null", "Clear 0 6 ff0000ff 1 0",
	                                                     "BeginScene", "Material::Apply 31303030 255", "EndScene",
	                                                     "SetRenderTarget colour depth"}));
	EXPECT_FALSE(m.IsRedirected());
}

TEST_F(Passes, TheEffectLightAndItsScale)
{
	// Both effects set a light scale: 0.5 for "world" and 2 for "second".
	CPostFX& m = Load(kReplace + std::string("<second><Material fLightScale='2'/></second>"));
	// With the eye looking along +z, the oppositeCamera light points along -z.
	device->eyeDirection = base::SVector3D(0, 0, 1);
	const int world = m.FindOrLoadFX("world");
	const int second = m.FindOrLoadFX("second");
	m.SetFXActive(world, true);
	m.SetFXActive(second, true);
	// A type-1 light is placed in slot 1 first, so the check below shows that ApplyEffectLight
	// overwrote it with type 3.
	SLight before = {};
	before.Type = 1;
	device->SetLight(1, before);
	device->ClearCalls();
	m.ApplyEffectLight(Record(world).light);
	// All seven slots are switched off first; only slot 1 is then set from the effect's light and
	// switched on again.
	EXPECT_EQ(device->Calls(), (std::vector<std::string>{"LightEnable 1 0", "LightEnable 2 0", "LightEnable 3 0",
	                                                     "LightEnable 4 0", "LightEnable 5 0", "LightEnable 6 0",
	                                                     "LightEnable 7 0", "SetLight 1", "LightEnable 1 1"}));
	SLight light = {};
	device->GetLight(1, &light);
	EXPECT_EQ(light.Type, 3u);
	EXPECT_FLOAT_EQ(light.Direction[2], -1.0f);
	EXPECT_FLOAT_EQ(light.Diffuse.g, 0.5f);
	// The description gives three diffuse components, and alpha comes out as 1.
	EXPECT_FLOAT_EQ(light.Diffuse.a, 1.0f);

	// The later effect's scale is the frame's.
	device->ClearCalls();
	m.BeginBackBufferTargets();
	// The scale is reset to 1 and then each active effect's scale is set in turn, so the last one,
	// 2, holds for the frame.
	EXPECT_EQ(device->CallsOf("SetLightScale"),
	          (std::vector<std::string>{"SetLightScale 1", "SetLightScale 0.5", "SetLightScale 2"}));
	m.EndBackBufferTargets();
}

TEST_F(Passes, TheFogOverrideAndItsMessages)
{
	CPostFX& m = Load(
	    "<fog><Material iOverrideFog='1' vFogColor='1 1 1' fFogDensity='0.25' fFogStart='5' fFogEnd='50' "
	    "iFogMode='3'/></fog>");
	const int fx = m.FindOrLoadFX("fog");
	device->ClearCalls();
	terrain->calls.clear();
	m.SetFog(&Record(fx));
	// The overriding material's fog colour, density, start, end and mode go to the device; the
	// density 0.25, start 5 and end 50 arrive as the bit patterns of those floats.
	EXPECT_EQ(device->Calls(),
	          (std::vector<std::string>{"SetRenderState 2 1", "SetRenderState 3 4294967295", "SetRenderState 7 1048576000",
	                                    "SetRenderState 8 1084227584", "SetRenderState 9 1112014848",
	                                    "SetRenderState 6 3", "SetRenderState 5 3"}));
	// While an effect overrides the fog, the terrain's own fog is switched off; passing nullptr
	// switches it back on.
	EXPECT_EQ(terrain->calls, std::vector<std::string>{"TerrainFog 0"});
	m.SetFog(nullptr);
	EXPECT_EQ(terrain->calls.back(), "TerrainFog 1");

	// Without the plug-in's object: reported once, the fog is left alone.
	db->SetObject(db->GetPropertyIDIfExists(kPostFXTerrainGamePath), nullptr);
	CAssertWatch asserts;
	device->ClearCalls();
	m.SetFog(&Record(fx));
	m.SetFXActive(fx, true);
	EXPECT_TRUE(device->CallsOf("SetRenderState").empty());
	EXPECT_EQ(asserts.Texts(), std::vector<std::string>{"CPostFX::SetFog() Could not obtain CTerrainGame object."});
}

TEST_F(Passes, NoTerrainPlugIn)
{
	// With the property deleted, two SetFog calls raise a single assert.
	db->DeleteProperty(db->GetPropertyIDIfExists(kPostFXTerrainGamePath), false);
	CAssertWatch asserts;
	Manager().SetFog(nullptr);
	Manager().SetFog(nullptr);
	EXPECT_EQ(asserts.Texts(), std::vector<std::string>{"CPostFX::SetFog() TerrainGame plug-in not found."});
}

TEST_F(Passes, AWholeFrameIntoTheReplacedBackBuffer)
{
	CPostFX& m = Load(kReplace);
	const int fx = m.FindOrLoadFX("world");
	m.SetFXActive(fx, true);
	gdb::T_SGP3DOBJECT* object = SceneObject("object");
	device->ClearCalls();
	// The tick, then the frame as the scene driver orders it.
	m.Update();
	m.RenderOffscreenTargets();
	m.ClearVisibleObjects();
	// The test's own BeginScene is the first logged call: Update, RenderOffscreenTargets and
	// ClearVisibleObjects log nothing, because the only target replaces the back buffer.
	device->BeginScene();
	// This ends the open scene, sets the target with its depth surface, begins a new scene and
	// clears it. The translucent back colour gives a colour-only clear plus a blended quad.
	m.BeginBackBufferTargets();
	EXPECT_TRUE(m.IsRedirected());
	EXPECT_TRUE(m.AddVisibleObject(Visible(object, 5.0f)));
	// The one object is drawn once for each material code, so Drawn holds two entries; the saved
	// light 1 is put back afterwards.
	m.RenderVisibleObjects();
	m.EndBackBufferTargets();
	EXPECT_FALSE(m.IsRedirected());
	m.RenderOverlayQuads();
	device->EndScene();
	const std::vector<std::string> frame = {
	    "BeginScene", "SetLightScale 1", "EndScene", "SetRenderTarget colour depth", "BeginScene",
	    "Clear 0 3 7fff0000 1 0", "Draw2DQuad 0 0 64 48 7fff0000 0", "SetLightScale 0.5",
	    // The visible objects, under the effect light, with both target materials.
	    "LightEnable 1 0", "LightEnable 2 0", "LightEnable 3 0", "LightEnable 4 0", "LightEnable 5 0",
	    "LightEnable 6 0", "LightEnable 7 0", "SetLight 1", "LightEnable 1 1", "Material::Apply 31303030 255",
	    "Material::Apply 32303030 255", "SetLight 1",
	    // Back to the back buffer.
	    "EndScene", "SetRenderTarget colour depth", "BeginScene"};
	std::vector<std::string> calls = device->Calls();
	// The overlay pass's calls follow and are left out; std::min keeps a short log from being
	// padded.
	calls.resize(std::min(calls.size(), frame.size()));
	EXPECT_EQ(calls, frame);
	EXPECT_EQ(Drawn().size(), 2u);
	// Entering and leaving the target give two EndScene calls; the test's own gives the third.
	EXPECT_EQ(device->CallsOf("EndScene").size(), 3u);
}

TEST_F(Passes, OnlyTheFirstBackBufferEffectRedirects)
{
	// "other" also replaces the back buffer and uses depth, and it is loaded after "world".
	CPostFX& m = Load(kReplace + std::string(
	                                 "<other><Material/><Target iWidth='32' iHeight='32' bReplaceBackBuffer='1' "
	                                 "iUseDepthBuffer='1'/></other>"));
	const int world = m.FindOrLoadFX("world");
	const int other = m.FindOrLoadFX("other");
	m.SetFXActive(world, true);
	m.SetFXActive(other, true);
	CAssertWatch asserts;
	for (int frame = 0; frame < 2; ++frame) {
		device->ClearCalls();
		m.BeginBackBufferTargets();
		m.RenderVisibleObjects();
		m.EndBackBufferTargets();
		// Each frame has one switch into world's target and one back; "other" never redirects.
		EXPECT_EQ(device->CallsOf("SetRenderTarget").size(), 2u) << frame;
		EXPECT_FALSE(m.IsRedirected());
	}
	// The back buffer is the target again, and the second was reported once.
	EXPECT_EQ(device->CallsOf("SetRenderTarget").back(), "SetRenderTarget colour depth");
	// Across both frames the second effect is reported only once.
	EXPECT_EQ(asserts.Raised(), 1u);
	EXPECT_EQ(asserts.Last(), "CPostFX: effect 1 also replaces the back buffer; only effect 0 does");
	// Switched off in the middle of a frame, the redirection still ends.
	m.BeginBackBufferTargets();
	m.SetFXActive(world, false);
	// EndBackBufferTargets restores the back buffer even though the effect that redirected is no
	// longer active.
	m.EndBackBufferTargets();
	EXPECT_FALSE(m.IsRedirected());
}
