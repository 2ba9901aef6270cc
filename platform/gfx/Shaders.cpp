// The GLSL the layer puts around effect shaders, its own programs, and the
// compile and link helpers.
#include "platform/gfx/GfxPrivate.h"

#include <cstdio>

namespace gfx {

namespace {

#define KQ_SHARED_BLOCK                                                                    \
	"layout(std140) uniform KqShared {\n"                                                    \
	"  vec4 kqViewport;\n"       /* 2 / w, 2 / h, 1 / w, 1 / h of the viewport */            \
	"  vec4 kqViewportOrigin;\n" /* x, y, w, h */                                            \
	"  vec4 kqAlphaTest;\n"      /* comparison 1..8, 0 off; reference 0..255 */              \
	"  vec4 kqTextureFactor;\n"                                                              \
	"  vec4 kqVC[256];\n"                                                                    \
	"  vec4 kqPC[8];\n"                                                                      \
	"};\n"

// The info log of a shader or a program, without its trailing line breaks.
template <class TGetLength, class TGetLog>
std::string InfoLog(GLuint object, TGetLength getLength, TGetLog getLog)
{
	GLint length = 0;
	++g_Counters.glCalls;
	getLength(object, GL_INFO_LOG_LENGTH, &length);
	std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
	if (length > 0) {
		++g_Counters.glCalls;
		getLog(object, length, nullptr, text.data());
	}
	while (!text.empty() && (text.back() == '\0' || text.back() == '\n'))
		text.pop_back();
	return text;
}

}  // namespace

// kqToGL: a clip position with z in 0..w, y up, pixel centres on whole
// pixel coordinates, as OpenGL wants it: z in -w..w, y flipped (so that the
// top row lands in row 0 of the target) and moved by half a pixel.
// kqScreen: a pre-transformed position (pixels, z 0..1, rhw) into clip space.
const char* const kVertexPrelude =
    "#version 330 core\n" KQ_SHARED_BLOCK
    "layout(location = 0) in vec4 kqPosition;\n"
    "layout(location = 1) in vec3 kqNormal;\n"
    "layout(location = 2) in vec4 kqDiffuse;\n"
    "layout(location = 3) in vec4 kqSpecular;\n"
    "layout(location = 4) in vec4 kqTexCoord0;\n"
    "layout(location = 5) in vec4 kqTexCoord1;\n"
    "layout(location = 6) in vec4 kqTexCoord2;\n"
    "layout(location = 7) in vec4 kqTexCoord3;\n"
    "layout(location = 8) in vec4 kqTexCoord4;\n"
    "layout(location = 9) in vec4 kqTexCoord5;\n"
    "layout(location = 10) in vec4 kqTexCoord6;\n"
    "layout(location = 11) in vec4 kqTexCoord7;\n"
    "layout(location = 12) in vec4 kqBlendWeight;\n"
    "layout(location = 13) in vec4 kqBlendIndices;\n"
    "vec4 kqToGL(vec4 p) {\n"
    "  return vec4(p.x + p.w * kqViewport.z, -p.y + p.w * kqViewport.w, 2.0 * p.z - p.w, p.w);\n"
    "}\n"
    "vec4 kqScreen(vec4 p) {\n"
    "  float w = p.w > 0.0 ? 1.0 / p.w : 1.0;\n"
    "  vec2 ndc = (p.xy - kqViewportOrigin.xy + 0.5) * kqViewport.xy - 1.0;\n"
    "  return vec4(ndc * w, (2.0 * p.z - 1.0) * w, w);\n"
    "}\n";

const char* const kFragmentPrelude =
    "#version 330 core\n" KQ_SHARED_BLOCK
    "layout(location = 0) out vec4 kqFragColor;\n"
    "#define main kqMain\n";

const char* const kFragmentEpilogue =
    "\n#undef main\n"
    "bool kqAlphaPasses(float a) {\n"
    "  int f = int(kqAlphaTest.x);\n"
    "  float v = floor(clamp(a, 0.0, 1.0) * 255.0 + 0.5);\n"
    "  float r = kqAlphaTest.y;\n"
    "  if (f == 0 || f == 8) return true;\n"
    "  if (f == 1) return false;\n"
    "  if (f == 2) return v < r;\n"
    "  if (f == 3) return v == r;\n"
    "  if (f == 4) return v <= r;\n"
    "  if (f == 5) return v > r;\n"
    "  if (f == 6) return v != r;\n"
    "  return v >= r;\n"
    "}\n"
    "void main() {\n"
    "  kqMain();\n"
    "  if (!kqAlphaPasses(kqFragColor.a)) discard;\n"
    "}\n";

// Draws without an effect: transformed by world x view x projection (or
// pre-transformed), coloured by the vertex colour (white without one) and
// by texture stage 0 as its colour and alpha operations say.
const char* const kFixedVertex =
    "uniform mat4 kqFixedMatrix;\n"
    "out vec4 vDiffuse;\n"
    "out vec2 vTex0;\n"
    "void main() {\n"
    "#if FIXED_RHW\n"
    "  gl_Position = kqScreen(kqPosition);\n"
    "#else\n"
    "  gl_Position = kqToGL(kqFixedMatrix * vec4(kqPosition.xyz, 1.0));\n"
    "#endif\n"
    "#if FIXED_DIFFUSE\n"
    "  vDiffuse = kqDiffuse;\n"
    "#else\n"
    "  vDiffuse = vec4(1.0);\n"
    "#endif\n"
    "  vTex0 = kqTexCoord0.xy;\n"
    "}\n";

const char* const kFixedFragment =
    "uniform ivec4 kqFixedStage;\n"  // colour op, arg 1, arg 2, alpha op
    "uniform ivec2 kqFixedStageAlpha;\n"
    "uniform sampler2D kqTex0;\n"
    "in vec4 vDiffuse;\n"
    "in vec2 vTex0;\n"
    "vec4 Arg(int a, vec4 tex) {\n"
    "  if (a == 2) return tex;\n"
    "  if (a == 3) return kqTextureFactor;\n"
    "  return vDiffuse;\n"
    "}\n"
    "vec4 Op(int op, vec4 a, vec4 b) {\n"
    "  if (op == 2) return a;\n"
    "  if (op == 3) return b;\n"
    "  if (op == 4) return a * b;\n"
    "  if (op == 5) return 2.0 * a * b;\n"
    "  if (op == 7) return a + b;\n"
    "  return vDiffuse;\n"
    "}\n"
    "void main() {\n"
    "#if FIXED_TEX0\n"
    "  vec4 tex = texture(kqTex0, vTex0);\n"
    "#else\n"
    "  vec4 tex = vDiffuse;\n"
    "#endif\n"
    "  vec4 c = Op(kqFixedStage.x, Arg(kqFixedStage.y, tex), Arg(kqFixedStage.z, tex));\n"
    "  vec4 a = Op(kqFixedStage.w, Arg(kqFixedStageAlpha.x, tex), Arg(kqFixedStageAlpha.y, tex));\n"
    "  kqFragColor = vec4(c.rgb, a.a);\n"
    "}\n";

// Text quads of stb_easy_font: pixels in, the target's pixel grid out.
const char* const kTextVertex =
    "out vec4 vDiffuse;\n"
    "void main() {\n"
    "  gl_Position = kqScreen(vec4(kqPosition.xy, 0.0, 1.0));\n"
    "  vDiffuse = kqDiffuse;\n"
    "}\n";
const char* const kTextFragment =
    "in vec4 vDiffuse;\n"
    "void main() { kqFragColor = vDiffuse; }\n";

GLuint CompileShader(GLenum stage, const char* prelude, const std::string& source, int firstLine,
                     const char* epilogue, std::string* log)
{
	char line[32];
	snprintf(line, sizeof line, "#line %d\n", firstLine > 0 ? firstLine : 1);
	const char* parts[4] = {prelude, line, source.c_str(), epilogue ? epilogue : ""};
	const GLuint shader = GL(CreateShader)(stage);
	GL(ShaderSource)(shader, 4, parts, nullptr);
	GL(CompileShader)(shader);
	GLint ok = GL_FALSE;
	GL(GetShaderiv)(shader, GL_COMPILE_STATUS, &ok);
	if (ok)
		return shader;
	if (log)
		*log = InfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
	GL(DeleteShader)(shader);
	return 0;
}

GLuint LinkProgram(GLuint vertex, GLuint fragment, std::string* log)
{
	const GLuint program = GL(CreateProgram)();
	GL(AttachShader)(program, vertex);
	GL(AttachShader)(program, fragment);
	GL(LinkProgram)(program);
	GL(DetachShader)(program, vertex);
	GL(DetachShader)(program, fragment);
	GLint ok = GL_FALSE;
	GL(GetProgramiv)(program, GL_LINK_STATUS, &ok);
	if (!ok) {
		if (log)
			*log = InfoLog(program, glGetProgramiv, glGetProgramInfoLog);
		GL(DeleteProgram)(program);
		return 0;
	}
	const GLuint block = GL(GetUniformBlockIndex)(program, kSharedBlockName);
	if (block != GL_INVALID_INDEX)
		GL(UniformBlockBinding)(program, block, kSharedBlockBinding);
	return program;
}

}  // namespace gfx
