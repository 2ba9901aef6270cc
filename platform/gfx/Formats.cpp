// Formats in OpenGL terms, result names and the counters.
#include "platform/gfx/GfxPrivate.h"

namespace gfx {

SCounters g_Counters = {};
SCounters& Counters() { return g_Counters; }

namespace {

// The OpenGL error behind the last failing call, for ResultText.
const char* g_LastGLError = "GL_INVALID_OPERATION";

// Images keep the byte order of the engine's formats: 0xAARRGGBB words are
// B, G, R, A in memory, which OpenGL reads as BGRA with the reversed packed
// types.
const SGLFormat kFormats[FMT_COUNT] = {
    /* FMT_UNKNOWN  */ {0, 0, 0, 0, false, false, false},
    /* FMT_R5G6B5   */ {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false, false},
    /* FMT_A4R4G4B4 */ {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false, false, false},
    /* FMT_A8R8G8B8 */ {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, false, false, false},
    /* FMT_A1R5G5B5 */ {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, false},
    /* FMT_DXT1     */ {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, true, false, false},
    /* FMT_DXT2     */ {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false, false},
    /* FMT_DXT3     */ {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false, false},
    /* FMT_DXT4     */ {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false, false},
    /* FMT_DXT5     */ {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false, false},
    /* FMT_A8       */ {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, true, false},
    /* FMT_X8R8G8B8 */ {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4, false, false, true},
    /* FMT_X8L8V8U8 */ {0, 0, 0, 4, false, false, false},
    /* FMT_D16      */ {GL_DEPTH_COMPONENT16, 0, 0, 2, false, false, false},
    /* FMT_D32      */ {GL_DEPTH_COMPONENT32, 0, 0, 4, false, false, false},
    /* FMT_D24S8    */ {GL_DEPTH24_STENCIL8, 0, 0, 4, false, false, false},
};

}  // namespace

uint32_t Refuse(const char* why)
{
	g_LastGLError = why;
	return ERR_INVALIDCALL;
}

const SGLFormat& GLFormat(EFormat format) { return kFormats[format < FMT_COUNT ? format : FMT_UNKNOWN]; }

uint32_t CheckGLError()
{
	uint32_t result = OK;
	// Read every queued error; the first one names the failure.
	for (int i = 0; i < 8; ++i) {
		const GLenum error = GL(GetError)();
		if (error == GL_NO_ERROR)
			break;
		if (result != OK)
			continue;
		switch (error) {
		case GL_INVALID_ENUM:
			g_LastGLError = "GL_INVALID_ENUM";
			result = ERR_INVALIDCALL;
			break;
		case GL_INVALID_VALUE:
			g_LastGLError = "GL_INVALID_VALUE";
			result = ERR_INVALIDCALL;
			break;
		case GL_INVALID_FRAMEBUFFER_OPERATION:
			g_LastGLError = "GL_INVALID_FRAMEBUFFER_OPERATION";
			result = ERR_INVALIDCALL;
			break;
		case GL_OUT_OF_MEMORY:
			g_LastGLError = "GL_OUT_OF_MEMORY";
			result = ERR_OUTOFVIDEOMEMORY;
			break;
		default:
			g_LastGLError = "GL_INVALID_OPERATION";
			result = ERR_INVALIDCALL;
			break;
		}
	}
	return result;
}

const char* ResultText(uint32_t result)
{
	switch (result) {
	case OK:
		return "GL_NO_ERROR";
	case ERR_INVALIDCALL:
		return g_LastGLError;
	case ERR_OUTOFVIDEOMEMORY:
		return "GL_OUT_OF_MEMORY";
	case ERR_OUTOFMEMORY:
		return "OUT_OF_MEMORY";
	case ERR_DEVICELOST:
		return "GL_CONTEXT_LOST";
	case ERR_DEVICENOTRESET:
		return "GL_CONTEXT_LOST (ready to be reset)";
	case ERR_NOTAVAILABLE:
		return "GL_NOT_AVAILABLE";
	case ERR_NOTFOUND:
		return "NOT_FOUND";
	case ERR_WRONGTEXTUREFORMAT:
		return "WRONG_TEXTURE_FORMAT";
	case ERR_DRIVERINTERNALERROR:
		return "DRIVER_INTERNAL_ERROR";
	case ERR_FAIL:
		return "FAILED";
	default:
		return "UNKNOWN_ERROR";
	}
}

}  // namespace gfx
