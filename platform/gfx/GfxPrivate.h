// Inside the graphics layer: OpenGL names, the format table, the GLSL prelude
// and the device's private state. Only the layer's own sources include this.
#pragma once

#include "platform/gfx/Gfx.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

extern SCounters g_Counters;

// Every OpenGL call of the layer goes through GL(), so that it is counted:
// GL(BindBuffer)(GL_ARRAY_BUFFER, name).
#define GL(name) (++::gfx::g_Counters.glCalls, gl##name)

// The last OpenGL error, recorded for ResultText; ERR_INVALIDCALL or
// ERR_OUTOFVIDEOMEMORY for one, OK when there was none.
uint32_t CheckGLError();
// A call this layer refuses before OpenGL sees it: ERR_INVALIDCALL, with why
// as its ResultText ("GL_INVALID_OPERATION: ...").
uint32_t Refuse(const char* why);

struct SGLFormat
{
	GLenum internalFormat;
	GLenum format;  // pixel transfer format, 0 for compressed formats
	GLenum type;
	uint32_t bytesPerPixel;  // bytes per 4x4 block for compressed formats
	bool compressed;
	bool alphaFromRed;       // A8: sampled (0, 0, 0, r)
	bool opaque;             // X8R8G8B8: alpha reads 1
};
// The OpenGL form of a format; internalFormat 0 when there is none.
const SGLFormat& GLFormat(EFormat format);

// The texture unit used for uploads and parameter changes, so that no stage
// binding is disturbed.
constexpr GLenum kScratchUnit = GL_TEXTURE0 + kMaxTextureStages;
// Bytes of the stream that DrawPrimitiveUP and the text use.
constexpr uint32_t kUserStreamBytes = 1u << 20;
// Text queued for one Present.
constexpr uint32_t kMaxQueuedTexts = 256;
constexpr uint32_t kMaxTextChars = 1023;
// The estimate of texture memory GetAvailableTextureMem starts from.
constexpr uint64_t kVideoMemoryBudget = 512ull << 20;
// Vertex attribute locations of the prelude.
enum EAttribute : GLuint
{
	ATTR_POSITION = 0,
	ATTR_NORMAL = 1,
	ATTR_DIFFUSE = 2,
	ATTR_SPECULAR = 3,
	ATTR_TEXCOORD0 = 4,  // .. 11
	ATTR_BLENDWEIGHT = 12,
	ATTR_BLENDINDICES = 13,
	ATTR_COUNT = 14,
};
constexpr uint32_t kMaxTexCoordSets = 8;
constexpr GLuint kSharedBlockBinding = 0;
constexpr const char* kSharedBlockName = "KqShared";

// The shared uniform block (std140): four header vectors, then the vertex
// and pixel shader constants.
struct SSharedBlock
{
	float viewport[4];      // 2 / width, 2 / height, 1 / width, 1 / height
	float viewportOrigin[4];  // x, y, width, height
	float alphaTest[4];     // comparison 1..8 (0 off), reference 0..255
	float textureFactor[4];
	float vc[kVertexShaderConstants][4];
	float pc[kPixelShaderConstants][4];
};

// GLSL text: the version line and shared block of every stage, the vertex
// and fragment preludes, and the fragment epilogue that runs the alpha test.
extern const char* const kVertexPrelude;
extern const char* const kFragmentPrelude;
extern const char* const kFragmentEpilogue;
// The built-in programs for draws without an effect; variant bits below.
extern const char* const kFixedVertex;
extern const char* const kFixedFragment;
enum EFixedVariant : uint32_t
{
	FIXED_RHW = 1,
	FIXED_DIFFUSE = 2,
	FIXED_TEX0 = 4,
	FIXED_VARIANTS = 8,
};
extern const char* const kTextVertex;
extern const char* const kTextFragment;

// Compiles one stage; 0 and the info log on failure. firstLine numbers the
// source's first line in messages.
GLuint CompileShader(GLenum stage, const char* prelude, const std::string& source, int firstLine,
                     const char* epilogue, std::string* log);
// Links, binds the shared block and returns the program; 0 and the log on
// failure. The shaders are detached, not deleted.
GLuint LinkProgram(GLuint vertex, GLuint fragment, std::string* log);

// The device's OpenGL objects and what OpenGL currently holds.
struct CDevice::SImpl
{
	GLuint vao = 0;
	GLuint sharedUbo = 0;
	SSharedBlock shared = {};
	bool sharedHeaderDirty = true;
	uint32_t constantsDirtyLow = 0, constantsDirtyHigh = 0;  // vec4 range [low, high)
	GLuint samplers[kMaxTextureStages] = {};
	GLuint userStream = 0;
	uint32_t userStreamOffset = 0;
	GLuint textIndices = 0;

	// Targets.
	GLuint backBufferFbo = 0;
	GLuint backBufferTexture = 0;
	GLuint autoDepth = 0;
	GLuint targetFbo = 0;
	CSurface* backBuffer = nullptr;   // device-owned surface objects
	CSurface* autoDepthSurface = nullptr;
	CSurface* colourTarget = nullptr;  // one reference each
	CSurface* depthTarget = nullptr;
	bool targetDirty = true;
	uint32_t targetWidth = 0, targetHeight = 0;

	// Streams.
	CBuffer* stream = nullptr;  // one reference each
	uint32_t streamStride = 0;
	CBuffer* indices = nullptr;
	uint32_t baseVertex = 0;
	uint32_t fvf = 0;

	// What OpenGL holds.
	uint64_t rsDirty = ~0ull;
	uint32_t applied[RS_COUNT];
	bool appliedValid = false;
	uint32_t samplerApplied[kMaxTextureStages][TSS_COUNT];
	uint32_t samplerDirty = 0xFF;
	GLuint boundTexture[kMaxTextureStages] = {};
	GLenum boundTarget[kMaxTextureStages] = {};
	uint32_t textureDirty = 0xFF;
	GLuint boundProgram = 0;
	GLuint boundArrayBuffer = 0;
	GLuint boundElementBuffer = 0;
	uint32_t attribEnabled = 0;
	GLuint layoutBuffer = 0;
	uint32_t layoutFvf = ~0u, layoutStride = 0, layoutOffset = 0;
	bool viewportDirty = true;

	// Fixed function.
	float transforms[TS_COUNT][16] = {};
	bool fixedMatrixDirty = true;
	GLuint fixedPrograms[FIXED_VARIANTS] = {};
	GLint fixedMatrixLoc[FIXED_VARIANTS] = {};
	GLint fixedStageLoc[FIXED_VARIANTS] = {};
	GLint fixedStageAlphaLoc[FIXED_VARIANTS] = {};
	float fixedMatrix[16] = {};
	SLight lights[kMaxLights] = {};
	bool lightEnabled[kMaxLights] = {};
	SMaterial material = {};

	// Text for the next Present.
	struct SText
	{
		int32_t x, y;
		uint32_t colour;
		std::string text;
	};
	std::vector<SText> texts;
	GLuint textProgram = 0;
	GLint textScaleLoc = -1;
	std::vector<unsigned char> textVertices;
};

}  // namespace gfx
