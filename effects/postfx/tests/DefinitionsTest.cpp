// Post-effect definitions: what "PostFX.xml" reads into a record, the
// sharing of render targets, loading by name and reading again.
#include "effects/postfx/tests/PostFXTest.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace postfxtest;

namespace {

class Definitions : public CPostFXTest
{
};

}  // namespace

// All rows are loaded from one file; each row's element is renamed to "fx" plus its row number
// before loading.
TEST_F(Definitions, EachElementReadsIntoTheRecord)
{
	struct SRow
	{
		const char* xml;
		std::function<void(const SPostFXDesc&)> check;
	};
	const SRow rows[] = {
	    {"<e iFXPass='2'><Material sFCC='mask' vColor='1 0.5 0' fAlpha='1'/></e>",
	     [](const SPostFXDesc& r) {
		     EXPECT_EQ(r.pass, 2);
		     EXPECT_EQ(r.uvMoveFunction, &UVNoMove);
		     EXPECT_EQ(r.quad.quadCount, 0);
		     // A half channel packs as 0x7F, 0.5 * 255 = 127.5 cut down to 127.
		     EXPECT_EQ(r.colour, 0xFFFF7F00u);
		     EXPECT_FLOAT_EQ(r.lightScale, 1.0f);
		     ASSERT_NE(r.material, nullptr);
		     EXPECT_EQ(r.material->GetDescPtr()->entries[0].effectCode, PostFXFourCC("mask"));
	     }},
	    {"<e><Quad fWidth='1.0' fHeight='0.5'/></e>",
	     [](const SPostFXDesc& r) {
		     // Fractions scale by the screen size: fWidth 1.0 gives 800 and fHeight 0.5 gives 300.
		     EXPECT_EQ(r.quad.width, 800);
		     EXPECT_EQ(r.quad.height, 300);
		     EXPECT_EQ(r.quad.widthSegments, 1);
		     EXPECT_EQ(r.quad.heightSegments, 1);
	     }},
	    {"<e><Quad fWidth='1.0' fHeight='0.5' fLeft='10.9' fTop='-3.7' bNoScreenSpace='1' iWidthSegments='0'/></e>",
	     [](const SPostFXDesc& r) {
		     // bNoScreenSpace takes the values as they are, cut toward zero: 1.0 gives 1, 0.5
		     // gives 0, 10.9 gives 10 and -3.7 gives -3.
		     EXPECT_EQ(r.quad.width, 1);
		     EXPECT_EQ(r.quad.height, 0);
		     EXPECT_EQ(r.quad.left, 10);
		     EXPECT_EQ(r.quad.top, -3);
		     EXPECT_EQ(r.quad.widthSegments, 0);
	     }},
	    // Segments and quads beyond their limits clamp.
	    {"<e><Quad iWidthSegments='1000' iHeightSegments='65' iNumQuads='99'/></e>",
	     [](const SPostFXDesc& r) {
		     EXPECT_EQ(r.quad.widthSegments, kPostFXMaxSegments);
		     EXPECT_EQ(r.quad.heightSegments, kPostFXMaxSegments);
		     EXPECT_EQ(r.quad.quadCount, kPostFXMaxQuads);
		     EXPECT_TRUE(r.drawable);
	     }},
	    // A rectangle or colour that is not finite draws nothing.
	    {"<e><Quad fLeft='nan' fWidth='1'/></e>", [](const SPostFXDesc& r) { EXPECT_FALSE(r.drawable); }},
	    {"<e><Quad fWidth='inf'/></e>", [](const SPostFXDesc& r) { EXPECT_FALSE(r.drawable); }},
	    {"<e><Material vColor='1 nan 0' fAlpha='1'/></e>",
	     [](const SPostFXDesc& r) {
		     EXPECT_FALSE(r.drawable);
		     // The NaN green packs as 0, so the colour is still written while the record will not
		     // draw.
		     EXPECT_EQ(r.colour, 0xFFFF0000u);
	     }},
	    // Components below 0 pack as 0, above 1 as 255.
	    {"<e><Material vColor='-0.5 2 -1' fAlpha='-3'/></e>", [](const SPostFXDesc& r) { EXPECT_EQ(r.colour, 0x0000FF00u); }},
	    // A missing colour reads as 0.
	    {"<e><Material fAlpha='0.5'/></e>", [](const SPostFXDesc& r) { EXPECT_EQ(r.colour, 0x7F000000u); }},
	    {"<e><Material iOverrideFog='1' vFogColor='0 0 1' fFogDensity='0.5' fFogStart='10' fFogEnd='20' iFogMode='3'/></e>",
	     [](const SPostFXDesc& r) {
		     EXPECT_TRUE(r.fog.override);
		     EXPECT_EQ(r.fog.colour, 0xFF0000FFu);
		     EXPECT_FLOAT_EQ(r.fog.end, 20.0f);
		     EXPECT_EQ(r.fog.mode, 3);
	     }},
	    // Codes shorter than four characters are blank-padded.
	    {"<e><Material sFCC='ab'/></e>",
	     [](const SPostFXDesc& r) {
		     ASSERT_NE(r.material, nullptr);
		     EXPECT_EQ(r.material->GetDescPtr()->entries[0].effectCode, 0x20206261u);
	     }},
	    {"<e><Timer iDuration='2' fFadeIn='1.5' fFadeOut='1.5' bAffectAlpha='1'/></e>",
	     [](const SPostFXDesc& r) {
		     EXPECT_TRUE(r.hasTimer);
		     // iDuration is read in seconds and stored as 2000 ms; progress stays -1 until the
		     // effect is started.
		     EXPECT_FLOAT_EQ(r.timer.fadeIn, 0.5f);
		     EXPECT_FLOAT_EQ(r.timer.fadeOut, 0.5f);
		     EXPECT_FLOAT_EQ(r.timer.progress, -1.0f);
		     EXPECT_EQ(r.timer.fadeMode, PFX_FADE_TIMER);
		     EXPECT_TRUE(r.timer.affectAlpha);
		     EXPECT_EQ(r.timer.duration, 2000u);
	     }},
	    // No duration: no fractions (nothing is divided by 0).
	    {"<e><Timer fFadeIn='1' fFadeOut='1'/></e>",
	     [](const SPostFXDesc& r) {
		     // Without a duration both fades read as 0.
		     EXPECT_EQ(r.timer.duration, 0u);
		     EXPECT_EQ(r.timer.fadeIn, 0.0f);
		     EXPECT_EQ(r.timer.fadeOut, 0.0f);
	     }},
	    {"<e><Timer iDuration='-5'/></e>", [](const SPostFXDesc& r) { EXPECT_EQ(r.timer.duration, 0u); }},
	    {"<e><UVMove sUVMoveType='SINE' fUVMoveMin='0.1' fUVMoveMax='0.2' iLockBorder='1'/></e>",
	     [](const SPostFXDesc& r) {
		     EXPECT_EQ(r.uvMoveFunction, &UVSine);
		     EXPECT_TRUE(r.uvMove.lockBorder);
		     EXPECT_FLOAT_EQ(r.uvMove.maximum, 0.2f);
	     }},
	    {"<e><UVMove sUVMoveType='wobble'/></e>", [](const SPostFXDesc& r) { EXPECT_EQ(r.uvMoveFunction, &UVNoMove); }},
	    {"<e><UVMove sUVMoveType='Pan'/></e>", [](const SPostFXDesc& r) { EXPECT_EQ(r.uvMoveFunction, &UVPan); }},
	    {"<e><LightDesc sLightDirection='OPPOSITECAMERA' vDiffuse='1 1 0' iDisableLights='1'/></e>",
	     [](const SPostFXDesc& r) {
		     EXPECT_TRUE(r.hasLight);
		     EXPECT_EQ(r.light.directionMode, PFX_LIGHT_OPPOSITE_CAMERA);
		     EXPECT_TRUE(r.light.disableLights);
		     EXPECT_FLOAT_EQ(r.light.diffuse[1], 1.0f);
		     EXPECT_FLOAT_EQ(r.light.ambient[0], 0.0f);  // missing: 0
	     }},
	    {"<e><LightDesc sLightDirection='sideways'/></e>",
	     [](const SPostFXDesc& r) { EXPECT_EQ(r.light.directionMode, PFX_LIGHT_CAMERA); }},
	    // Replacing the back buffer needs a depth surface.
	    {"<e><Material/><Target iWidth='64' iHeight='64' bReplaceBackBuffer='1'/></e>",
	     [](const SPostFXDesc& r) {
		     EXPECT_TRUE(r.hasTarget);
		     EXPECT_FALSE(r.target.replaceBackBuffer);
		     // Without fMaxRenderDistance the distance is 1000 / 1.5.
		     EXPECT_FLOAT_EQ(r.target.maxRenderDistance, 1000.0f / 1.5f);
	     }},
	    {"<e><Material/><Target iWidth='64' iHeight='64' bReplaceBackBuffer='1' iUseDepthBuffer='1' sFCC='0001'/></e>",
	     [](const SPostFXDesc& r) {
		     EXPECT_TRUE(r.target.replaceBackBuffer);
		     EXPECT_NE(r.target.depth, nullptr);
		     EXPECT_EQ(r.target.material, nullptr);
		     EXPECT_EQ(r.target.material2, nullptr);
	     }},
	    {"<e><Material/><Target iWidth='32' iHeight='32' sFCC='0001' sFCC2='0002' fAlpha='0.5' vDiffuse='1 1 1' "
	     "fMaxRenderDistance='30'/></e>",
	     [](const SPostFXDesc& r) {
		     ASSERT_NE(r.target.material, nullptr);
		     ASSERT_NE(r.target.material2, nullptr);
		     // The target material's diffuse is ARGB with alpha 0.5 packed as 0x7F.
		     EXPECT_EQ(r.target.material->GetDescPtr()->diffuse, 0x7FFFFFFFu);
		     EXPECT_EQ(r.target.material2->GetDescPtr()->entries[0].effectCode, PostFXFourCC("0002"));
		     EXPECT_EQ(r.target.backColour, 0x7F000000u);  // no back colour: black
		     // fMaxRenderDistance is divided by 1.5: 30 gives 20, like the default 1000 / 1.5.
		     EXPECT_FLOAT_EQ(r.target.maxRenderDistance, 20.0f);
		     // The effect's material shows the target in slot 1.
		     EXPECT_EQ(r.material->GetTexture(0, 1), r.target.target->texture);
	     }},
	    {"<e><Material/><Target iWidth='64' iHeight='32' bDownFilter='1' iDownFilterWidth='16' iDownFilterHeight='8'/></e>",
	     [](const SPostFXDesc& r) {
		     ASSERT_TRUE(r.target.downFilter);
		     ASSERT_NE(r.target.downFilterMaterial, nullptr);
		     EXPECT_EQ(r.target.downFilterMaterial->GetDescPtr()->entries[0].effectCode, PostFXFourCC("down"));
		     EXPECT_EQ(r.material->GetTexture(0, 1), r.target.downFilterTarget->texture);
	     }},
	    {"<e><Material/><Target iWidth='64' iHeight='32' bDownFilter='1' iDownFilterWidth='0' iDownFilterHeight='8'/></e>",
	     [](const SPostFXDesc& r) {
		     EXPECT_TRUE(r.hasTarget);
		     EXPECT_FALSE(r.target.downFilter);
	     }},
	    // A target without a material: no texture slot to set, no crash.
	    {"<e><Target iWidth='16' iHeight='16'/></e>",
	     [](const SPostFXDesc& r) {
		     EXPECT_TRUE(r.hasTarget);
		     EXPECT_EQ(r.material, nullptr);
	     }},
	    // Sizes outside 1 .. the limit give no target.
	    {"<e><Material/><Target iWidth='0' iHeight='16'/></e>", [](const SPostFXDesc& r) { EXPECT_FALSE(r.hasTarget); }},
	    {"<e><Material/><Target iWidth='-16' iHeight='16'/></e>", [](const SPostFXDesc& r) { EXPECT_FALSE(r.hasTarget); }},
	    {"<e><Material/><Target iWidth='100000' iHeight='16'/></e>", [](const SPostFXDesc& r) { EXPECT_FALSE(r.hasTarget); }},
	    {"<e><Sound sSoundName='hum' fFadeIn='0.2' fFadeOut='0.8'/></e>",
	     [](const SPostFXDesc& r) {
		     EXPECT_TRUE(r.hasSound);
		     EXPECT_EQ(r.soundKey, 42);
		     EXPECT_FLOAT_EQ(r.soundFadeOut, 0.8f);
	     }},
	    {"<e><Sound sSoundName='unknown'/></e>", [](const SPostFXDesc& r) { EXPECT_FALSE(r.hasSound); }},
	};
	// The key must exist before Load, because the sound name is resolved while loading.
	sound->SetKey("hum", 42);
	std::string all;
	for (size_t i = 0; i < std::size(rows); ++i) {
		std::string xml = rows[i].xml;
		const std::string name = "fx" + std::to_string(i);
		// Index 1 is the 'e' after '<' and size - 2 is the 'e' of the closing tag, e.g. "<e/></e>"
		// becomes "<fx3/></fx3>".
		xml.replace(1, 1, name);
		xml.replace(xml.size() - 2, 1, name);
		all += xml;
	}
	CPostFX& m = Load(all);
	for (size_t i = 0; i < std::size(rows); ++i) {
		SCOPED_TRACE(rows[i].xml);
		const int index = m.FindOrLoadFX(("fx" + std::to_string(i)).c_str());
		// Loading each name once, in row order, gives each the index of its row.
		ASSERT_EQ(index, static_cast<int>(i));
		rows[i].check(Record(index));
	}
}

TEST_F(Definitions, TargetsOfOneSizeAreShared)
{
	device->ClearCalls();  // only the textures of the post-effects count, not the renderer's
	CPostFX& m = Load(
	    "<a><Material/><Target iWidth='256' iHeight='256'/></a>"
	    "<b><Material/><Target iWidth='256' iHeight='256' bDownFilter='1' iDownFilterWidth='256' iDownFilterHeight='256'/></b>");
	const int a = m.FindOrLoadFX("a");
	const int b = m.FindOrLoadFX("b");
	// Two targets of one size share a pool texture.
	EXPECT_EQ(Record(a).target.target, Record(b).target.target);
	ASSERT_TRUE(Record(b).target.downFilter);
	// A down-filter target the same size as its source still gets a texture of its own.
	EXPECT_NE(Record(b).target.downFilterTarget, Record(b).target.target);
	EXPECT_EQ(m.TargetPool().size(), 2u);
	// Without exclusion the first entry comes back.
	EXPECT_EQ(m.GetTargetTexture(256, 256, nullptr), Record(a).target.target);
	// Excluding the first entry returns the other texture of that size without adding one to the
	// pool.
	EXPECT_EQ(m.GetTargetTexture(256, 256, Record(a).target.target), Record(b).target.downFilterTarget);
	EXPECT_EQ(m.TargetPool().size(), 2u);
	EXPECT_EQ(device->CallsOf("CreateTexture").size(), 2u);
	// The first texture is made at the requested size.
	EXPECT_EQ(device->CallsOf("CreateTexture")[0], "CreateTexture 3 256 256 1 PostFX");
}

TEST_F(Definitions, LoadingByName)
{
	CPostFX& m = Load("<tint iFXPass='2'><Material/><Timer iDuration='2'/></tint>");
	MarkLog();
	const int index = m.FindOrLoadFX("tint");
	EXPECT_EQ(index, 0);
	m.SetFXActive(index, true);
	EXPECT_TRUE(m.IsActive(index));
	device->ClearCalls();
	// The same index, not read again, and a running effect is switched off.
	EXPECT_EQ(m.FindOrLoadFX("tint"), index);
	EXPECT_FALSE(m.IsActive(index));
	EXPECT_EQ(m.GetEffectCount(), 1);
	// No CreateMaterial call on the second lookup shows the definition was not read again.
	EXPECT_TRUE(device->CallsOf("CreateMaterial").empty());

	// A missing name returns -1 every time and adds no record.
	EXPECT_EQ(m.FindOrLoadFX("missing"), -1);
	EXPECT_EQ(m.FindOrLoadFX("missing"), -1);
	EXPECT_TRUE(Logged("no postfx named 'missing' found in PostFX.xml"));
	EXPECT_EQ(m.GetEffectCount(), 1);

	// In the server process every lookup returns -1 and logs nothing.
	base::blGlobal.bIsServer = true;
	MarkLog();
	EXPECT_EQ(m.FindOrLoadFX("tint"), -1);
	EXPECT_EQ(m.FindOrLoadFX("missing"), -1);
	EXPECT_FALSE(Logged("no postfx named"));
	base::blGlobal.bIsServer = false;
}

// Without a loaded file a lookup returns -1 without logging.
TEST_F(Definitions, NoRootKeyNoEffect)
{
	MarkLog();
	EXPECT_EQ(Manager().FindOrLoadFX("tint"), -1);
	EXPECT_FALSE(Logged("no postfx named"));
}

TEST_F(Definitions, AChangedFileKeepsTheActiveFlag)
{
	sound->SetKey("hum", 5);
	CPostFX& m = Load("<on><Material vColor='1 0 0' fAlpha='1'/><Sound sSoundName='hum'/></on><off><Material/></off>");
	const int on = m.FindOrLoadFX("on");
	const int off = m.FindOrLoadFX("off");
	m.SetFXActive(on, true);
	sound->ClearCalls();
	// The new file is applied by index: the active flag stays, the colour comes from the new file.
	Reload("<on><Material vColor='0 0 1' fAlpha='1'/></on><off/>");
	// The sound the effect played is stopped: the new record does not know it.
	EXPECT_EQ(sound->Calls(), std::vector<std::string>{"Stop 1"});
	EXPECT_EQ(Record(on).soundId, -1);
	EXPECT_TRUE(m.IsActive(on));
	EXPECT_FALSE(m.IsActive(off));
	EXPECT_EQ(Record(on).colour, 0xFF0000FFu);
	EXPECT_TRUE(Logged("CPostFXC::OnObjectChanged() fx"));
}
