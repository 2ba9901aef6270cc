// Effect files: the reader's limits and errors, and compiled effects on the
// device (techniques, parameter use, uploads, state blocks and their restore).
#include "platform/gfx/EffectFile.h"
#include "platform/gfx/tests/GfxTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace gfxtest;

namespace {

// A vertex stage that hands each position to kqScreen. Pass places it ahead of every fragment, and
// so ahead of the states given to Pass as well.
constexpr const char* kPassThroughVertex =
    "<vertex>void main() { gl_Position = kqScreen(kqPosition); }</vertex>";

std::string Effect(const std::string& body) { return "<effect>\n" + body + "\n</effect>\n"; }

// Builds a pass in the order states, shared vertex shader, fragment shader.
std::string Pass(const std::string& states, const std::string& fragment)
{
	return "<pass>" + states + kPassThroughVertex + "<fragment>" + fragment + "</fragment></pass>";
}

}  // namespace

TEST(EffectFile, RejectsBadInputWithItsLine)
{
	const std::string pass = Pass("", "void main() { kqFragColor = vec4(1.0); }");
	struct { std::string text; const char* error; } rows[] = {
	    {"", "line 0: the effect file is empty"},
	    {"<effect>", "line 1: no element found"},
	    {"<shader/>", "line 1: unknown element <shader>"},
	    {Effect(""), "line 1: the effect has no technique"},
	    {Effect("<technique name=\"t0\">\n</technique>"), "line 3: technique 't0' has no pass"},
	    {Effect("<technique name=\"t0\">\n<pass><vertex/></pass></technique>"), "line 3: a pass without a <fragment> shader"},
	    {Effect("<param name=\"a\" type=\"float\"/>\n<param name=\"a\" type=\"int\"/>"), "line 3: parameter 'a' declared twice"},
	    {Effect("<param name=\"kqX\" type=\"float\"/>"), "line 2: parameter name 'kqX' is not a valid name"},
	    {Effect("<param name=\"m\" type=\"matrix\" value=\"1 2\"/>"), "line 2: parameter 'm' needs 16 values"},
	    {Effect("<param name=\"f\" type=\"float\" value=\"x\"/>"), "line 2: parameter 'f' has a value that is not a number"},
	    {Effect("<param name=\"f\" type=\"half\"/>"), "line 2: parameter 'f' has an unknown type 'half'"},
	    {Effect("<technique name=\"t0\">\n<pass><state name=\"ZWrite\" value=\"1\"/></pass></technique>"),
	     "line 3: unknown state 'ZWrite'"},
	    {Effect("<technique name=\"t0\">\n<pass><state name=\"ZEnable\" value=\"Often\"/></pass></technique>"),
	     "line 3: state 'ZEnable' has an unknown value 'Often'"},
	    {Effect("<technique name=\"t0\">\n<pass><state name=\"MinFilter\" value=\"2\"/></pass></technique>"),
	     "line 3: state 'MinFilter' needs a stage 0 to 7"},
	    {Effect("<technique name=\"t0\">\n" + Pass("<state name=\"ZEnable\" param=\"Z\"/>", "") + "</technique>"),
	     "line 3: state parameter 'Z' is not declared"},
	    {Effect("<technique name=\"t0\"><pass><fragment/></pass></technique>"),
	     "line 2: a pass without <vertex> in an effect without <vertexshader>"},
	    {Effect("stray text"), "line 2: text outside a shader"},
	};
	for (const auto& row : rows) {
		gfx::SEffectDesc desc;
		std::string error;
		EXPECT_FALSE(gfx::ParseEffectFile(row.text.data(), row.text.size(), desc, error)) << row.text;
		EXPECT_EQ(error, row.error) << row.text;
		// A failed parse must leave no techniques in the description.
		EXPECT_TRUE(desc.techniques.empty());
	}
	(void)pass;
}

TEST(EffectFile, LimitsAreNamedAndHeld)
{
	std::string techniques;
	// Writes one technique more than kMaxTechniques, so the parse fails on the limit alone.
	for (uint32_t i = 0; i <= gfx::kMaxTechniques; ++i)
		techniques += "<technique name=\"t" + std::to_string(i) + "\">" + Pass("", "") + "</technique>\n";
	const std::string many = Effect(techniques);
	gfx::SEffectDesc desc;
	std::string error;
	EXPECT_FALSE(gfx::ParseEffectFile(many.data(), many.size(), desc, error));
	EXPECT_NE(error.find("more than 64 techniques"), std::string::npos) << error;
	const std::string huge(gfx::kMaxEffectFileBytes + 1, ' ');
	EXPECT_FALSE(gfx::ParseEffectFile(huge.data(), huge.size(), desc, error));
	EXPECT_EQ(error, "line 0: the effect file is larger than 1048576 bytes");
}

TEST(EffectFile, ReadsParamsStatesAndSourceLines)
{
	// Line by line: "<effect>" is 1, the two params are 2 and 3, the technique is 4, the pass is
	// 5, the states are 6 to 8, and <vertex> is 9.
	const std::string text = Effect(
	    "<param name=\"ZBufferMode\" type=\"int\" value=\"2\"/>\n"
	    "<param name=\"Tint\" type=\"vector\" value=\"1 0.5 0.25 1\"/>\n"
	    "<technique name=\"t0\">\n"
	    "<pass>\n"
	    "<state name=\"ZEnable\" param=\"ZBufferMode\"/>\n"
	    "<state name=\"SrcBlend\" value=\"SrcAlpha\"/>\n"
	    "<state name=\"MipFilter\" stage=\"1\" value=\"Linear\"/>\n"
	    "<vertex>\nvoid main() {}\n</vertex>\n"
	    "<fragment>void main() {}</fragment>\n"
	    "</pass>\n</technique>");
	gfx::SEffectDesc desc;
	std::string error;
	ASSERT_TRUE(gfx::ParseEffectFile(text.data(), text.size(), desc, error)) << error;
	ASSERT_EQ(desc.params.size(), 2u);
	// An int parameter is stored as a float value.
	EXPECT_EQ(desc.params[0].value[0], 2.0f);
	EXPECT_EQ(desc.params[1].value[2], 0.25f);
	const gfx::SEffectPass& pass = desc.techniques.at(0).passes.at(0);
	ASSERT_EQ(pass.states.size(), 3u);
	EXPECT_EQ(pass.states[0].param, "ZBufferMode");
	// "SrcAlpha" resolves through the symbolic value table to 5.
	EXPECT_EQ(pass.states[1].value, 5u);
	EXPECT_EQ(pass.states[2].kind, gfx::SEffectState::STAGE);
	EXPECT_EQ(pass.states[2].stage, 1u);
	EXPECT_EQ(pass.vertex.line, 9);  // the text starts on the <vertex> line, with its newline
	EXPECT_EQ(pass.fragment.line, 12);
}

namespace {

// Resets the device before each test, so an effect's leftover states and program cannot reach the
// next test.
class Effects : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NE(Device(), nullptr);
		d = Device();
		ASSERT_EQ(d->Reset(Params()), gfx::OK);
	}
	// When errors is given, the log is returned and failure is expected by the caller. Otherwise a
	// failed compile is reported as a test failure.
	gfx::CEffect* Compile(const std::string& text, std::string* errors = nullptr)
	{
		gfx::CEffect* effect = nullptr;
		std::string log;
		const uint32_t result = gfx::CEffect::Create(d, text.data(), text.size(), &effect, &log);
		if (errors)
			*errors = log;
		else
			EXPECT_EQ(result, gfx::OK) << log;
		return effect;
	}
	gfx::CDevice* d = nullptr;
};

}  // namespace

TEST_F(Effects, GlslErrorsNameTheFileLine)
{
	const std::string text = Effect("<technique name=\"t0\">\n<pass>\n" + std::string(kPassThroughVertex) +
	                                "\n<fragment>\nvoid main() {\n  kqFragColor = vec4(undeclared);\n}\n</fragment>\n"
	                                "</pass>\n</technique>");
	std::string errors;
	EXPECT_EQ(Compile(text, &errors), nullptr);
	EXPECT_NE(errors.find("technique 't0' pass 0 fragment:"), std::string::npos) << errors;
	// The GLSL log must give the file's line, not the line inside the fragment text.
	EXPECT_NE(errors.find("0:7("), std::string::npos) << errors;  // line 7 of the file
	EXPECT_NE(errors.find("undeclared"), std::string::npos) << errors;
}

TEST_F(Effects, TechniquesThatDoNotLinkAreInvalidAndUsesFollowTheTechnique)
{
	// t0 calls a function nobody defines: it compiles and does not link.
	const std::string text = Effect(
	    "<param name=\"Mode\" type=\"int\" value=\"1\"/>\n"
	    "<technique name=\"t0\"><pass><vertex>void main() { gl_Position = vec4(0.0); }</vertex>"
	    "<fragment>vec4 Missing(); void main() { kqFragColor = Missing(); }</fragment></pass></technique>\n"
	    "<technique name=\"t1\">" +
	    Pass("<state name=\"ZEnable\" param=\"Mode\"/>", "uniform vec4 Tint; void main() { kqFragColor = Tint; }") +
	    "</technique>\n<technique name=\"t2\">" + Pass("", "void main() { kqFragColor = vec4(1.0); }") + "</technique>");
	gfx::CEffect* e = Compile(text);
	ASSERT_NE(e, nullptr);
	const char* found = nullptr;
	// Starting from null searches from the first technique. t0 does not link, so t1 is the first
	// valid one.
	ASSERT_EQ(e->FindNextValidTechnique(nullptr, &found), gfx::OK);
	EXPECT_STREQ(found, "t1");
	// A named start is included in the search, so asking from t2 finds t2 itself.
	ASSERT_EQ(e->FindNextValidTechnique("t2", &found), gfx::OK);
	EXPECT_STREQ(found, "t2");
	EXPECT_EQ(e->FindNextValidTechnique("t9", &found), gfx::ERR_NOTFOUND);
	ASSERT_EQ(e->SetTechnique("t1"), gfx::OK);
	// Use follows the current technique: in t1, Tint is an active uniform and Mode feeds a state.
	EXPECT_TRUE(e->IsParameterUsed("Tint"));  // an active uniform
	EXPECT_TRUE(e->IsParameterUsed("Mode"));  // a state's value
	EXPECT_FALSE(e->IsParameterUsed("World"));
	ASSERT_EQ(e->SetTechnique("t2"), gfx::OK);
	// t2 uses neither parameter, so switching to it reports both unused.
	EXPECT_FALSE(e->IsParameterUsed("Tint"));
	EXPECT_FALSE(e->IsParameterUsed("Mode"));
	e->Release();
}

TEST_F(Effects, PassesSetStatesAndUniformsAndEndRestoresThem)
{
	const std::string text = Effect(
	    "<param name=\"Blend\" type=\"int\" value=\"1\"/>\n"
	    "<technique name=\"t0\">" +
	    Pass("<state name=\"AlphaBlendEnable\" param=\"Blend\"/><state name=\"CullMode\" value=\"CW\"/>"
	         "<state name=\"MinFilter\" stage=\"0\" value=\"Linear\"/>",
	         "uniform vec4 Tint; void main() { kqFragColor = Tint; }") +
	    "</technique>");
	gfx::CEffect* e = Compile(text);
	ASSERT_NE(e, nullptr);
	const int tint = e->FindParameter("Tint");
	ASSERT_GE(tint, 0);
	const float red[4] = {1, 0, 0, 1};
	e->SetVector(tint, red);
	// Cull mode 1 is set before Begin, so End can be seen restoring it rather than a reset
	// default.
	d->SetRenderState(gfx::RS_CULLMODE, 1);
	uint32_t passes = 0;
	ASSERT_EQ(e->Begin(&passes), gfx::OK);
	EXPECT_EQ(passes, 1u);
	const uint64_t uploads = gfx::Counters().uniformUploads;
	// The first Pass uploads the changed Tint once.
	ASSERT_EQ(e->Pass(0), gfx::OK);
	EXPECT_EQ(gfx::Counters().uniformUploads, uploads + 1);
	EXPECT_EQ(d->GetRenderState(gfx::RS_ALPHABLENDENABLE), 1u);
	EXPECT_EQ(d->GetRenderState(gfx::RS_CULLMODE), 2u);
	EXPECT_EQ(d->GetTextureStageState(0, gfx::TSS_MINFILTER), 2u);
	EXPECT_NE(d->CurrentProgram(), 0u);
	// Running the same pass again with Tint unchanged must not upload.
	ASSERT_EQ(e->Pass(0), gfx::OK);  // unchanged: no upload
	EXPECT_EQ(gfx::Counters().uniformUploads, uploads + 1);
	// End puts back every state the pass changed and unbinds the program.
	ASSERT_EQ(e->End(), gfx::OK);
	EXPECT_EQ(d->GetRenderState(gfx::RS_ALPHABLENDENABLE), 0u);
	EXPECT_EQ(d->GetRenderState(gfx::RS_CULLMODE), 1u);
	EXPECT_EQ(d->GetTextureStageState(0, gfx::TSS_MINFILTER), 1u);
	EXPECT_EQ(d->CurrentProgram(), 0u);
	// A second End, without a Begin, is refused.
	EXPECT_EQ(e->End(), gfx::ERR_INVALIDCALL);
	e->Release();
}

TEST_F(Effects, NamedVertexShadersServePassesWithoutTheirOwn)
{
	const std::string text = Effect(
	    "<vertexshader name=\"Near\">void main() { gl_Position = kqScreen(kqPosition); }</vertexshader>\n"
	    "<vertexshader name=\"Far\">void main() { gl_Position = kqScreen(kqPosition + vec4(8.0, 0.0, 0.0, 0.0)); }</vertexshader>\n"
	    "<technique name=\"t0\"><pass><fragment>void main() { kqFragColor = vec4(1.0); }</fragment></pass></technique>");
	gfx::CEffect* e = Compile(text);
	ASSERT_NE(e, nullptr);
	const uint32_t far = e->GetVertexShader("Far");
	// A named shader comes back as a handle with kShaderHandleBit set, and an unknown name gives
	// 0.
	EXPECT_NE(far & gfx::kShaderHandleBit, 0u);
	EXPECT_EQ(e->GetVertexShader("SkinDeform4"), 0u);
	// A quad from -0.5 to 0.5 covers only pixel 0 at the screen's top-left. Far's 8-pixel shift
	// moves it to pixel 8.
	struct SV { float x, y, z, rhw; } quad[4] = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}};
	for (uint32_t shader : {0u, far}) {
		d->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF000000, 1.0f, 0);
		// The vertex format is set first each round, so the handle is the only difference between
		// the two draws.
		d->SetVertexShader(gfx::FVF_XYZRHW);
		d->SetRenderState(gfx::RS_ZENABLE, 0);
		if (shader)
			d->SetVertexShader(shader);
		e->Begin(nullptr);
		ASSERT_EQ(e->Pass(0), gfx::OK);
		ASSERT_EQ(d->DrawPrimitiveUP(gfx::PT_TRIANGLEFAN, 2, quad, sizeof(SV)), gfx::OK);
		e->End();
		const std::vector<uint32_t> p = ReadBackBuffer();
		// With no handle set, the quad lands unshifted at pixel 0. With Far bound, it lands at
		// pixel 8 and pixel 0 stays black.
		EXPECT_EQ(Rgb(p[shader ? 8 : 0]), 0xFFFFFFu) << shader;
		EXPECT_EQ(Rgb(p[shader ? 0 : 8]), 0u) << shader;
	}
	e->Release();
}
