// Effects on the OpenGL device (technique choice, reloads, the cube-map
// rule, compile errors, the parameters bound at each draw as read back from
// pixels, the normalisation cube) and materials (the paths of Apply, their
// textures and references, pass statistics).
#include "base/Brell3DMath.h"
#include "base/tests/AssertWatch.h"
#include "platform/os/Os.h"
#include "render/device/tests/DeviceTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

using namespace devicetest;

namespace {

// Installed as the message-box handler so that compile errors are captured rather than shown; the
// tests restore the default handler with nullptr.
std::string g_LastMessage;
int CaptureMessage(const char*, const char* text, unsigned)
{
	g_LastMessage = text;
	return 1;
}

constexpr const char* kWhitePixelShader = "void main() { kqFragColor = vec4(1.0); }";

// A fixture that adds nothing to DeviceTest.
class Effects : public DeviceTest
{
};

base::_SMatrix Translation(float x, float y, float z)
{
	base::_SMatrix m;
	base::CBrell3DMath::SetTranslateMatrix(m, base::SVector3D(x, y, z));
	return m;
}

}  // namespace

TEST_F(Effects, TechniquesByNumberAndBySearch)
{
	std::string file = "<effect>";
	for (int t = 0; t < 3; ++t)
		file += "<technique name=\"t" + std::to_string(t) + "\"><pass><vertex>" + kScreenVertex + "</vertex><fragment>" +
		        kWhitePixelShader + "</fragment></pass></technique>";
	file += "</effect>";
	// The third argument picks the technique by number, so "t2" is current right away.
	EXPECT_EQ(AddEffect("tech", file, 2), 1u);
	EXPECT_STREQ(d->FindEffect(MakeFourCC("tech"))->effect->GetCurrentTechnique(), "t2");
	const base::CString none;
	d->SelectTechnique(&none);  // from "t0" for every effect
	EXPECT_STREQ(d->FindEffect(MakeFourCC("tech"))->effect->GetCurrentTechnique(), "t0");
	const base::CString t1("t1");
	d->SelectTechnique(&t1);
	EXPECT_STREQ(d->FindEffect(MakeFourCC("tech"))->effect->GetCurrentTechnique(), "t1");
}

TEST_F(Effects, WithoutCubeMapsTechniquesThatSampleCub0AreSkipped)
{
	auto technique = [](int t, bool cube) {
		return "<technique name=\"t" + std::to_string(t) + "\"><pass><vertex>" + kScreenVertex + "</vertex><fragment>" +
		       (cube ? "uniform samplerCube cub0; void main() { kqFragColor = texture(cub0, vec3(1.0)); }" : kWhitePixelShader) +
		       "</fragment></pass></technique>";
	};
	// Techniques whose fragment shader samples the samplerCube cub0 are skipped while this is 0.
	d->cubeMapsSupported = 0;  // the test hook: a device without cube maps
	// t0 and t1 sample cub0, so the search from t0 lands on t2.
	AddEffect("cub1", "<effect>" + technique(0, true) + technique(1, true) + technique(2, false) + "</effect>");
	EXPECT_STREQ(d->FindEffect(MakeFourCC("cub1"))->effect->GetCurrentTechnique(), "t2");
	CAssertWatch watch;
	AddEffect("cub2", "<effect>" + technique(0, true) + technique(1, true) + "</effect>");
	EXPECT_EQ(watch.Last(), "No valid technique found, started at t0, FCC = cub2");
	EXPECT_STREQ(d->FindEffect(MakeFourCC("cub2"))->effect->GetCurrentTechnique(), "t0");  // kept
	d->cubeMapsSupported = 1;
	// With cube maps supported, the first technique is kept even though it samples cub0.
	AddEffect("cub3", "<effect>" + technique(0, true) + technique(1, false) + "</effect>");
	EXPECT_STREQ(d->FindEffect(MakeFourCC("cub3"))->effect->GetCurrentTechnique(), "t0");
}

TEST_F(Effects, ACodeAddedAgainKeepsItsEffectAndReloadsFromTheNewFile)
{
	const std::string plain = OnePassEffect("", kScreenVertex, kWhitePixelShader);
	const std::string timed = OnePassEffect("", kScreenVertex, "uniform vec4 Time; void main() { kqFragColor = Time; }");
	EXPECT_EQ(AddEffect("relo", plain), 1u);
	// The slot pointer stays the same across reloads; the assertions below read the reloaded
	// effect through it.
	const SEffectSlot* slot = d->FindEffect(MakeFourCC("relo"));
	gfx::CEffect* first = slot->effect;
	EXPECT_FALSE(slot->Uses(WP_TIME));
	EXPECT_FALSE(slot->Uses(WP_WORLD));
	// The same code from another file: not compiled, but that file is recorded.
	const std::filesystem::path second = Folder() / "second.fx";
	std::ofstream(second) << timed;
	auto* file = new base::CStdFile(second.c_str());
	EXPECT_EQ(d->AddEffect(MakeFourCC("relo"), -1, file), 1u);
	EXPECT_EQ(slot->effect, first);
	EXPECT_STREQ(slot->fileName.c_str(), second.c_str());
	// Its change reloads the effect from it: "Time" is bound from now on.
	d->OnFileChanged(file, 0);
	EXPECT_NE(slot->effect, first);
	EXPECT_TRUE(slot->Uses(WP_TIME));
	EXPECT_EQ(d->IsEffectParameterUsed(MakeFourCC("relo"), MakeFourCC("Time")), 1);
	// A change that does not compile keeps the effect.
	gfx::CEffect* reloaded = slot->effect;
	// Truncates the file to an effect that does not compile.
	std::ofstream(second) << "<effect>";
	os::SetMessageBoxHandler(&CaptureMessage);
	d->OnFileChanged(file, 0);
	EXPECT_EQ(slot->effect, reloaded);
	os::SetMessageBoxHandler(nullptr);
	file->Release();
	CAssertWatch watch;
	// An unknown code gives 0 and the assertion message.
	EXPECT_EQ(d->IsEffectParameterUsed(MakeFourCC("none"), MakeFourCC("Time")), 0);
	EXPECT_EQ(watch.Last(), "Effect none not found");
}

TEST_F(Effects, ACompileErrorIsShownAndTheCodeCompilesOnItsNextAdd)
{
	os::SetMessageBoxHandler(&CaptureMessage);
	g_LastMessage.clear();
	EXPECT_EQ(AddEffect("bad_", OnePassEffect("<state name=\"ZEnable\" value=\"Sometimes\"/>", kScreenVertex, kWhitePixelShader)),
	          kResultDeviceFail);
	EXPECT_EQ(g_LastMessage.rfind("Compile Effect 'bad_' Error:\nline 2: state 'ZEnable' has an unknown value 'Sometimes'", 0), 0u)
	    << g_LastMessage;
	EXPECT_EQ(AddEffect("bad_", OnePassEffect("", kScreenVertex, "void main() { kqFragColor = missing; }")), kResultDeviceFail);
	EXPECT_NE(g_LastMessage.find("missing' undeclared"), std::string::npos) << g_LastMessage;
	os::SetMessageBoxHandler(nullptr);
	// Failed adds leave a slot for the code with a null effect, and the next add of a valid file
	// fills it.
	EXPECT_EQ(d->FindEffect(MakeFourCC("bad_"))->effect, nullptr);
	EXPECT_EQ(AddEffect("bad_", OnePassEffect("", kScreenVertex, kWhitePixelShader)), 1u);
	EXPECT_NE(d->FindEffect(MakeFourCC("bad_"))->effect, nullptr);
}

TEST_F(Effects, WellKnownParametersReadBackFromPixels)
{
	// Each row has an effect of its own code that writes one well-known parameter as the colour of
	// a full-screen quad; the expected bytes are the parameter times 255, with a tolerance of 1.
	struct SRow
	{
		const char* code;
		const char* expression;  // the colour the fragment writes
		std::function<void()> set;
		uint32_t expected;       // 0xRRGGBB
	};
	SLight light = {};
	light.Type = 3;
	// ldi0 gives 0.2, 0.4 and 0.6 times 255, that is 51, 102 and 153, or 0x336699. mam0 sums the
	// global ambient (16, 32, 48) and the light's ambient (25.5, 51, 76.5) to 42, 83 and 125, or
	// 0x2A537D. mdi0 halves the light's diffuse through the material diffuse 0x80, giving
	// 0x804020.
	const SRow rows[] = {
	    {"gamb", "GlobalAmbient.yzw", [&] { d->SetRenderState(RS_AMBIENT, 0xFF808080); }, 0x808080},
	    {"ldi0", "LightDiff0.rgb", [&] {
		     light.Diffuse = {0.2f, 0.4f, 0.6f, 1.0f};
		     d->SetLight(1, light);
	     }, 0x336699},
	    {"ldr0", "LightDirection0.xyz", [&] {
		     light.Direction[0] = 0.25f, light.Direction[1] = 0.5f, light.Direction[2] = 0.75f;
		     d->SetLight(1, light);
	     }, 0x4080BF},
	    // Each channel adds its own byte of the ambient colour (not the alpha to red).
	    {"mam0", "MatAmb0.rgb", [&] {
		     light.Ambient = {0.1f, 0.2f, 0.3f, 0.0f};
		     d->SetLight(1, light);
		     d->SetRenderState(RS_AMBIENT, 0x40102030);
	     }, 0x2A537D},
	    {"mdi0", "MatDiff0.rgb", [&] {
		     light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
		     d->SetLight(1, light);
	     }, 0x804020},
	    // A light that is off gives no colour; its direction stays, and the
	    // ambient is the global one alone.
	    {"ldo0", "LightDiff0.rgb", [&] { d->LightEnable(1, false); }, 0x000000},
	    {"mdo0", "MatDiff0.rgb", [&] { d->LightEnable(1, false); }, 0x000000},
	    {"mao0", "MatAmb0.rgb", [&] {
		     d->SetRenderState(RS_AMBIENT, 0x40102030);
		     d->LightEnable(1, false);
	     }, 0x102030},
	    {"lro0", "LightDirection0.xyz", [&] { d->LightEnable(1, false); }, 0x4080BF},
	    {"fog_", "vec3(Fog.x / 8.0, Fog.y, Fog.z)", [&] {
		     const float start = 0.0f, end = 4.0f, density = 0.5f;
		     uint32_t bits;
		     memcpy(&bits, &start, 4), d->SetRenderState(RS_FOGSTART, bits);
		     memcpy(&bits, &end, 4), d->SetRenderState(RS_FOGEND, bits);
		     memcpy(&bits, &density, 4), d->SetRenderState(RS_FOGDENSITY, bits);
	     }, 0x804080},
	    {"time", "vec3(Time.x, Time.y, 0.0)", [&] {
		     base::blGlobal.GameTime = 500;
		     base::blGlobal.LastCalcFPSTime = 250;
	     }, 0x804000},
	    {"eyep", "EyePosition.xyz", [&] {
		     const base::_SMatrix camera = Translation(0.2f, 0.4f, 0.6f);
		     d->SetTransform(TT_CAMERA, &camera);
	     }, 0x336699},
	    {"eyed", "EyeDirection.xyz", [&] {
		     base::_SMatrix view = Translation(0, 0, 0);
		     view.m[2][0] = 0.0f, view.m[2][1] = 0.6f, view.m[2][2] = 0.8f;
		     d->SetTransform(TT_VIEW, &view);
	     }, 0x0099CC},
	    {"wrld", "(World * vec4(0.0, 0.0, 0.0, 1.0)).xyz", [&] {
		     const base::_SMatrix world = Translation(0.1f, 0.2f, 0.3f);
		     d->SetTransform(TT_WORLD, &world);
	     }, 0x1A334D},
	    // View first, then projection: (1, 0, 0) scaled by 0.5, then moved by 0.5.
	    {"vpro", "(ViewProj * vec4(1.0, 0.0, 0.0, 1.0)).xyz", [&] {
		     base::_SMatrix view;
		     base::CBrell3DMath::SetScaleMatrix(view, base::SVector3D(0.5f, 0.5f, 0.5f));
		     const base::_SMatrix projection = Translation(0.5f, 0.0f, 0.0f);
		     d->SetTransform(TT_VIEW, &view);
		     d->SetTransform(TT_PROJECTION, &projection);
	     }, 0xFF0000},
	    {"xfrm", "(Transform * vec4(0.0, 0.0, 0.0, 1.0)).xyz", [&] {
		     const base::_SMatrix world = Translation(0.1f, 0, 0), view = Translation(0, 0.2f, 0),
		                          projection = Translation(0, 0, 0.3f);
		     d->SetTransform(TT_WORLD, &world);
		     d->SetTransform(TT_VIEW, &view);
		     d->SetTransform(TT_PROJECTION, &projection);
	     }, 0x1A334D},
	    {"texm", "(TexMatrix0 * vec4(0.0, 0.0, 0.0, 1.0)).xyz", [&] {
		     const base::_SMatrix texture = Translation(0.3f, 0.6f, 0.9f);
		     d->SetTransform(TT_TEXTURE0, &texture);
	     }, 0x4D99E6},
	};
	CQuadBatch quads(1);
	quads.Set(0, 0, 0, kWidth, kHeight, 0xFFFFFFFF);
	// The rows run in order on one light captured by reference, so later rows keep the earlier
	// fields: lro0 still reads the direction that ldr0 set.
	for (const SRow& row : rows) {
		SCOPED_TRACE(row.code);
		char code[5];
		memcpy(code, row.code, 5);
		const std::string fragment = std::string("uniform vec4 GlobalAmbient, LightDiff0, LightDirection0, MatAmb0, "
		                                         "MatDiff0, Fog, Time, EyePosition, EyeDirection;\n"
		                                         "uniform mat4 World, ViewProj, Transform, TexMatrix0;\n"
		                                         "void main() { kqFragColor = vec4(") +
		                             row.expression + ", 1.0); }";
		ASSERT_EQ(AddEffect(reinterpret_cast<const char(&)[5]>(code), OnePassEffect("", kScreenVertex, fragment)), 1u);
		IBrellMaterial* material =
		    MakeMaterial(reinterpret_cast<const char(&)[5]>(code), nullptr, row.code[0] == 'm' ? 0xFF808080 : 0xFFFFFFFF);
		// Turned on again for each row, because the off rows turn it off.
		d->LightEnable(1, true);
		row.set();
		// The parameters are bound when the material is applied, after the row has set the state.
		material->Apply(255);
		quads.Draw(0, 1);
		const uint32_t p = Rgb(Pixel(10, 10));
		// c = 0 is the blue byte and c = 2 the red one.
		for (int c = 0; c < 3; ++c)
			EXPECT_NEAR(static_cast<int>(p >> (8 * c) & 0xFF), static_cast<int>(row.expected >> (8 * c) & 0xFF), 1)
			    << std::hex << p << " channel " << c;
		material->Release();
	}
}

TEST_F(Effects, EveryNormalisationCubeIsFilledIn32Bits)
{
	// Two cubes, so the check shows the second one is filled too, not only the first.
	IBrellCubeTexture* cubes[2] = {};
	const SCubeTextureDesc desc = {4, 1, TF_ARGB8888, TP_MANAGED, 0};
	for (IBrellCubeTexture*& cube : cubes) {
		ASSERT_EQ(d->CreateCubeTexture(&desc, &cube), 1);
		EXPECT_EQ(d->FillNormalizationCubeMap(cube, nullptr, 1.0f), 1u);
	}
	// Face 0 at its first texel: (1, 0.75, 0.75) normalised; face 5 has its
	// negative z made positive.
	for (int face : {0, 5}) {
		IBrellSurface* surface = cubes[1]->GetCubeMapSurface(face, 0);
		ASSERT_NE(surface, nullptr);
		SGfxRect r = {};
		surface->LockRect(&r, nullptr, LF_READONLY);
		ASSERT_NE(r.bits, nullptr);
		// Normalised, (1, 0.75, 0.75) is about (0.686, 0.514, 0.514); mapped by n * 0.5 + 0.5 and
		// times 255, that is 215 and 193, or 0xD7 and 0xC1.
		EXPECT_EQ(*static_cast<uint32_t*>(r.bits), face == 0 ? 0xFFD7C1C1u : 0xFFC1C1D7u) << face;
		surface->UnlockRect();
		surface->Release();
	}
	for (IBrellCubeTexture* cube : cubes)
		cube->Release();
	// A cube of 16-bit texels is not filled.
	const SCubeTextureDesc narrow = {4, 1, TF_RGB565, TP_MANAGED, 0};
	IBrellCubeTexture* cube = nullptr;
	ASSERT_EQ(d->CreateCubeTexture(&narrow, &cube), 1);
	CAssertWatch watch;
	// Returns 0 and asserts instead of filling.
	EXPECT_EQ(d->FillNormalizationCubeMap(cube, nullptr, 1.0f), 0u);
	EXPECT_TRUE(watch.Contains("the cube has 16 bits per texel"));
	cube->Release();
}

namespace {

class Materials : public DeviceTest
{
protected:
	void SetUp() override
	{
		DeviceTest::SetUp();
		// The alpha reference is taken from AlphaTestValue, which Apply derives from
		// AlphaTestConst (127) and the diffuse alpha.
		ASSERT_EQ(AddEffect("atst", OnePassEffect("<state name=\"AlphaRef\" param=\"AlphaTestValue\"/>", kScreenVertex,
		                                          "uniform sampler2D tex0; in vec2 vUV; void main() { kqFragColor = texture(tex0, vUV); }",
		                                          "<param name=\"AlphaTestConst\" type=\"int\" value=\"127\"/>\n"
		                                          "<param name=\"AlphaTestValue\" type=\"int\"/>\n")),
		          1u);
	}
	// A 2 x 2 texture of one colour.
	IBrellTexture* Texture(uint32_t colour)
	{
		STextureDesc desc = {TF_ARGB8888, TP_MANAGED, 2, 2, 1, 0, "flat"};
		IBrellTexture* t = nullptr;
		d->CreateTexture(&desc, &t);
		IBrellSurface* s = t->GetSurfaceLevel(0);
		SGfxRect r = {};
		s->LockRect(&r, nullptr, 0);
		for (int i = 0; i < 4; ++i)
			static_cast<uint32_t*>(r.bits)[i % 2 + (i / 2) * (r.pitch / 4)] = colour;
		s->UnlockRect();
		s->Release();
		return t;
	}
	int32_t AlphaTestValue()
	{
		gfx::CEffect* e = d->FindEffect(MakeFourCC("atst"))->effect;
		int32_t v = -1;
		e->GetInt(e->FindParameter("AlphaTestValue"), v);
		return v;
	}
};

}  // namespace

TEST_F(Materials, ApplyTakesTheShortPathUntilSomethingChanges)
{
	IBrellTexture* red = Texture(0xFFFF0000);
	IBrellTexture* blue = Texture(0xFF0000FF);
	IBrellMaterial* m = MakeMaterial("atst", red);
	EXPECT_EQ(red->GetRefCnt(), 2);  // the material holds one
	EXPECT_TRUE(m->IsDirty());
	const uint32_t switches = d->materialSwitches;
	m->Apply(255);
	EXPECT_EQ(d->GetCurrentMaterial(), m);
	EXPECT_EQ(d->materialSwitches, switches + 1);
	EXPECT_EQ(AlphaTestValue(), 127);  // ((127 + 1) x 255) >> 8
	m->Apply(255);
	// The short path does not recompute AlphaTestValue, which stays 127 until the next full path.
	m->Apply(128);  // only the diffuse alpha changes
	EXPECT_EQ(d->materialSwitches, switches + 1);
	EXPECT_EQ(AlphaTestValue(), 127);
	CQuadBatch quads(1);
	quads.Set(0, 0, 0, 8, 8, 0xFFFFFFFF);
	quads.Draw(0, 1);
	EXPECT_EQ(Rgb(Pixel(2, 2)), 0xFF0000u);
	// A new texture makes the next Apply take the full path and bind it.
	m->SetTexture(0, 0, blue);
	EXPECT_TRUE(m->IsDirty());
	EXPECT_EQ(red->GetRefCnt(), 1);
	m->Apply(128);
	EXPECT_EQ(d->materialSwitches, switches + 2);
	// ((127 + 1) x 128) >> 8 = 64, now that the full path has run with an alpha of 128.
	EXPECT_EQ(AlphaTestValue(), 64);
	quads.Draw(0, 1);
	EXPECT_EQ(Rgb(Pixel(2, 2)), 0x0000FFu);
	EXPECT_TRUE(m->UsesTexture(blue));
	EXPECT_FALSE(m->UsesTexture(red));
	// Drops the material's reference to blue, from 2 to 1.
	EXPECT_TRUE(m->ClearTextures());
	EXPECT_EQ(blue->GetRefCnt(), 1);
	d->BeginScene();  // asserted (already in one), and the bindings go
	EXPECT_EQ(d->GetCurrentMaterial(), nullptr);
	m->Release();
	red->Release();
	blue->Release();
}

TEST_F(Materials, EntriesBlendKindsAndMissingTextures)
{
	ASSERT_EQ(AddEffect("two1", OnePassEffect("", kScreenVertex,
	                                          "uniform sampler2D tex0, tex1; in vec2 vUV;"
	                                          "void main() { kqFragColor = texture(tex0, vUV) + texture(tex1, vUV); }")),
	          1u);
	IBrellTexture* red = Texture(0xFFFF0000);
	SMaterialDesc desc = {};
	desc.entryCount = 2;
	desc.entries[0].effectCode = MakeFourCC("two1");
	desc.entries[0].textures[0] = red;
	desc.entries[1].effectCode = MakeFourCC("zzzz");  // no such effect
	CAssertWatch watch;
	IBrellMaterial* m = nullptr;
	d->CreateMaterial(&desc, &m);
	EXPECT_EQ(watch.Last(), "Effect zzzz not found");
	EXPECT_FALSE(m->HasAllTextures());  // "tex1" is sampled, stage 1 is empty
	m->SetTexture(0, 1, red);
	EXPECT_TRUE(m->HasAllTextures());
	// Blend kind 0 for this effect code.
	EXPECT_EQ(m->GetBlendKind(), 0);
	base::CString name;
	m->GetEffectName(name, 0);
	// The name includes the file AddEffect wrote, "two1.fx".
	EXPECT_NE(name.search("two1.fx"), -1);
	m->GetEffectName(name, 1);
	// An entry without an effect has an empty name.
	EXPECT_TRUE(name.empty());
	// The first entry draws; the second has nothing to draw with.
	m->Apply(255);
	CQuadBatch quads(1);
	quads.Set(0, 0, 0, 8, 8, 0xFFFFFFFF);
	const uint32_t calls = d->indexedDrawCalls;
	quads.Draw(0, 1);
	EXPECT_EQ(d->indexedDrawCalls, calls + 1);
	EXPECT_EQ(Rgb(Pixel(2, 2)), 0xFF0000u);
	// A copy of the description is equal member by member.
	SMaterialDesc copy = {};
	m->GetDesc(&copy);
	EXPECT_TRUE(copy == *m->GetDescPtr());
	copy.entries[1].matrix.m[2][1] = 1.0f;
	EXPECT_FALSE(copy == *m->GetDescPtr());
	m->Release();
	// red is held twice by the material (stages 0 and 1) and once by the test, until the scene
	// restart lets the device drop the material.
	EXPECT_EQ(red->GetRefCnt(), 3);  // the device still holds the material
	d->EndScene();
	d->BeginScene();
	EXPECT_EQ(red->GetRefCnt(), 1);
	// These codes give blend kinds 1, 3 and 0 without any effect being loaded.
	for (const auto& kind : {std::pair<const char*, int>{"dmtr", 1}, {"dmtt", 3}, {"dmtx", 0}}) {
		SMaterialDesc k = {};
		k.entryCount = 1;
		memcpy(&k.entries[0].effectCode, kind.first, 4);
		IBrellMaterial* km = nullptr;
		d->CreateMaterial(&k, &km);  // the codes need no effect
		EXPECT_EQ(km->GetBlendKind(), kind.second) << kind.first;
		km->Release();
	}
	red->Release();
}

TEST_F(Materials, EachPassOfEachEntryIsOneCountedDraw)
{
	auto passes = [](int n) {
		std::string p;
		for (int i = 0; i < n; ++i)
			p += std::string("<pass><vertex>") + kScreenVertex + "</vertex><fragment>" + kWhitePixelShader + "</fragment></pass>";
		return "<effect><technique name=\"t0\">" + p + "</technique></effect>";
	};
	ASSERT_EQ(AddEffect("pas2", passes(2)), 1u);
	ASSERT_EQ(AddEffect("pas3", passes(3)), 1u);
	SMaterialDesc desc = {};
	desc.entryCount = 2;
	desc.entries[0].effectCode = MakeFourCC("pas2");
	desc.entries[1].effectCode = MakeFourCC("pas3");
	IBrellMaterial* m = nullptr;
	d->CreateMaterial(&desc, &m);
	m->Apply(255);
	CQuadBatch quads(2);
	quads.Set(0, 0, 0, 4, 4, 0xFFFFFFFF);
	quads.Set(1, 4, 0, 8, 4, 0xFFFFFFFF);
	d->indexedDrawCalls = d->primitiveCount = 0;
	quads.Draw(0, 2);
	// Two entries of 2 and 3 passes make 5 draws, each of two quads, that is 4 triangles.
	EXPECT_EQ(d->indexedDrawCalls, 5u);
	EXPECT_EQ(d->primitiveCount, 20u);  // 5 x 4 triangles
	// Nothing to draw: no call, no count.
	quads.Vertices()->SetStreamSource(0, 0);
	// A primitive count of 0 draws nothing and counts nothing.
	d->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, 4, 0, 0, 0);
	EXPECT_EQ(d->indexedDrawCalls, 5u);
	// A material draw without an index buffer is reported and skipped.
	d->EndScene();
	d->BeginScene();
	m->Apply(255);
	quads.Vertices()->SetStreamSource(0, 0);
	CAssertWatch watch;
	d->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, 4, 0, 0, 2);
	EXPECT_EQ(watch.Last(), "CBrell3DDirectX8::DrawIndexedPrimitive: a material draw without an index buffer");
	EXPECT_EQ(d->indexedDrawCalls, 5u);
	m->Release();
}
