// The adapter: the OpenGL context (an SDL window's or EGL surfaceless),
// display modes, format checks and capabilities.
#include "platform/gfx/GfxPrivate.h"

#include <SDL.h>
#include <epoxy/egl.h>

#include <cstring>
#include <dlfcn.h>
#include <link.h>

#if defined(__SANITIZE_ADDRESS__)
#define KQ_GFX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KQ_GFX_SANITIZED 1
#endif
#endif

namespace gfx {

namespace {

// The rate reported for the surfaceless context, which has no display to ask.
constexpr uint32_t kHeadlessRefreshRate = 60;
// At most one adapter exists at a time: Open refuses while this is set, and the destructor clears
// it.
CAdapter* g_pAdapter = nullptr;

}  // namespace

// Holds whichever context opened, either the SDL pair or the EGL pair but never both, plus the
// text that Description returns.
struct CAdapter::SContext
{
	SDL_Window* window = nullptr;
	SDL_GLContext sdl = nullptr;
	EGLDisplay display = EGL_NO_DISPLAY;
	EGLContext egl = EGL_NO_CONTEXT;
	std::string description;
};

namespace {

bool OpenSdl(CAdapter::SContext& c, SDL_Window* window, std::string& why)
{
	// SDL can create a GL context only for a window made with the OpenGL flag.
	if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
		why = "the window is not an OpenGL window";
		return false;
	}
	// These attributes are read when the context is created, so they must be set first; they ask
	// for a 3.3 core profile.
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
	c.sdl = SDL_GL_CreateContext(window);
	if (!c.sdl) {
		why = SDL_GetError();
		return false;
	}
	if (SDL_GL_MakeCurrent(window, c.sdl) != 0) {
		why = SDL_GetError();
		SDL_GL_DeleteContext(c.sdl);
		c.sdl = nullptr;
		return false;
	}
	// An interval of 0 stops swaps from waiting for vertical sync.
	SDL_GL_SetSwapInterval(0);
	c.window = window;
	return true;
}

bool OpenEgl(CAdapter::SContext& c, std::string& why)
{
	// The platform display through the extension entry point: the core
	// eglGetPlatformDisplay of the dispatch library does not resolve here.
	c.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
	if (c.display == EGL_NO_DISPLAY) {
		why = "no EGL surfaceless display";
		return false;
	}
	EGLint major = 0, minor = 0;
	// On failure the display is forgotten, so Close does not terminate a display that was never
	// initialised; later failures leave it set for Close to end.
	if (!eglInitialize(c.display, &major, &minor)) {
		why = "eglInitialize failed";
		c.display = EGL_NO_DISPLAY;
		return false;
	}
	if (!eglBindAPI(EGL_OPENGL_API)) {
		why = "EGL offers no OpenGL";
		return false;
	}
	// Asks for a config that supports pbuffers and OpenGL; when none is found, the context is
	// created without a config, which relies on EGL's no-config context support.
	const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
	                                   EGL_NONE};
	EGLConfig config = nullptr;
	EGLint configs = 0;
	if (!eglChooseConfig(c.display, configAttributes, &config, 1, &configs) || configs == 0)
		config = EGL_NO_CONFIG_KHR;
	const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
	                                    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
	                                    EGL_NONE};
	c.egl = eglCreateContext(c.display, config, EGL_NO_CONTEXT, contextAttributes);
	if (c.egl == EGL_NO_CONTEXT) {
		why = "no OpenGL 3.3 core context";
		return false;
	}
	// The context is made current with no surfaces, so it has no default framebuffer to draw into.
	if (!eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.egl)) {
		why = "eglMakeCurrent failed";
		return false;
	}
	return true;
}

// Each part is undone only when it is set, so Close works on a fresh, partly opened or fully
// opened context, and also when called twice.
void Close(CAdapter::SContext& c)
{
	if (c.sdl) {
		SDL_GL_MakeCurrent(c.window, nullptr);
		SDL_GL_DeleteContext(c.sdl);
		c.sdl = nullptr;
	}
	if (c.display != EGL_NO_DISPLAY) {
		// The context is released from the thread before it is destroyed.
		eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
		if (c.egl != EGL_NO_CONTEXT)
			eglDestroyContext(c.display, c.egl);
		c.egl = EGL_NO_CONTEXT;
#ifndef KQ_GFX_SANITIZED
		// The driver unloads here; under the sanitizers it stays, so that the
		// leak check can still name what it finds.
		eglTerminate(c.display);
#endif
		c.display = EGL_NO_DISPLAY;
	}
}

#ifdef KQ_GFX_SANITIZED
// Under the sanitizers the driver's libraries stay loaded until the process
// ends, also when the window layer unloads them: the leak check can then name
// what leaks inside them (and its suppressions match them).
int PinDriverLibrary(dl_phdr_info* info, size_t, void*)
{
	const char* name = info->dlpi_name;
	// These are matched as substrings of each loaded object's path.
	static const char* const kParts[] = {"_dri.so", "libEGL", "libGLX", "libgallium", "libglapi", "libLLVM"};
	for (const char* part : kParts)
		if (name && strstr(name, part)) {
			dlopen(name, RTLD_LAZY | RTLD_NOLOAD);  // one more reference, never given back
			break;
		}
	// Returning zero keeps dl_iterate_phdr going over every loaded object.
	return 0;
}
#endif

}  // namespace

CAdapter* CAdapter::Open(void* sdlWindow, uint32_t width, uint32_t height, std::string* error)
{
	if (g_pAdapter) {
		if (error)
			*error = "an adapter is open";
		return nullptr;
	}
	auto* context = new SContext();
	std::string why;
	bool ok = false;
	// The window is tried first; if it fails, or no window is given, the surfaceless EGL context
	// is the fallback, and both reasons are joined, e.g. "the window is not an OpenGL window; no
	// EGL surfaceless display".
	if (sdlWindow)
		ok = OpenSdl(*context, static_cast<SDL_Window*>(sdlWindow), why);
	if (!ok) {
		// Clears any half-made SDL state before EGL fills the same context.
		Close(*context);
		std::string eglWhy;
		ok = OpenEgl(*context, eglWhy);
		if (!ok)
			why = why.empty() ? eglWhy : why + "; " + eglWhy;
	}
	// libepoxy reports the version times ten, so 33 means 3.3; an OpenGL ES context is refused as
	// well.
	if (ok && (epoxy_gl_version() < 33 || !epoxy_is_desktop_gl())) {
		why = "OpenGL 3.3 core is not available";
		ok = false;
	}
	if (!ok) {
		Close(*context);
		delete context;
		if (error)
			*error = why;
		return nullptr;
	}
#ifdef KQ_GFX_SANITIZED
	// Pinning runs after the context exists, once the driver's libraries are loaded.
	dl_iterate_phdr(&PinDriverLibrary, nullptr);
#endif
	auto* adapter = new CAdapter();
	adapter->m_pContext = context;
	adapter->m_pWindow = context->window;
	adapter->m_uWidth = width;
	adapter->m_uHeight = height;
	// These queries need the context made current above; the description then reads renderer |
	// version | window, or EGL surfaceless in place of window.
	const char* renderer = reinterpret_cast<const char*>(GL(GetString)(GL_RENDERER));
	const char* version = reinterpret_cast<const char*>(GL(GetString)(GL_VERSION));
	context->description = std::string(renderer ? renderer : "?") + " | " + (version ? version : "?") +
	                       (context->window ? " | window" : " | EGL surfaceless");

	// The capabilities are fixed, except the texture size, which is asked of the driver.
	SCaps& caps = adapter->m_Caps;
	caps.hardwareRasterization = true;
	caps.hardwareTransformAndLight = true;
	caps.pureDevice = false;
	caps.cubeMaps = true;
	caps.dynamicTextures = true;
	caps.vertexShaderVersion = 0x101;
	caps.pixelShaderVersion = 0x104;
	caps.maxVertexShaderConstants = kVertexShaderConstants;
	caps.maxTextureStages = kMaxTextureStages;
	GLint size = 0;
	GL(GetIntegerv)(GL_MAX_TEXTURE_SIZE, &size);
	caps.maxTextureSize = static_cast<uint32_t>(size);
	g_pAdapter = adapter;
	return adapter;
}

CAdapter::~CAdapter()
{
	// The context is closed before it is freed; the global is cleared only when this adapter is
	// the registered one.
	if (m_pContext) {
		Close(*m_pContext);
		delete m_pContext;
	}
	if (g_pAdapter == this)
		g_pAdapter = nullptr;
}

const char* CAdapter::Description() const { return m_pContext->description.c_str(); }

uint32_t CAdapter::GetAdapterDisplayMode(SDisplayMode& out) const
{
	// Without a window, the mode is the size given to Open at 60 Hz; with one, it is the current
	// mode of the window's display.
	out = {m_uWidth, m_uHeight, kHeadlessRefreshRate, FMT_X8R8G8B8};
	if (!m_pWindow)
		return OK;
	SDL_DisplayMode mode = {};
	const int display = SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(m_pWindow));
	if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0)
		return Refuse("SDL_GetCurrentDisplayMode failed");
	out = {static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h), static_cast<uint32_t>(mode.refresh_rate),
	       FMT_X8R8G8B8};
	return OK;
}

uint32_t CAdapter::GetModeCount() const
{
	// Headless there is exactly one mode, the one GetAdapterDisplayMode builds; a failing SDL
	// query gives 0 modes.
	if (!m_pWindow)
		return 1;
	const int display = SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(m_pWindow));
	const int count = display < 0 ? 0 : SDL_GetNumDisplayModes(display);
	return count > 0 ? static_cast<uint32_t>(count) : 0;
}

uint32_t CAdapter::EnumModes(uint32_t index, SDisplayMode& out) const
{
	if (!m_pWindow) {
		if (index != 0)
			return Refuse("GL_INVALID_VALUE: no such display mode");
		return GetAdapterDisplayMode(out);
	}
	SDL_DisplayMode mode = {};
	const int display = SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(m_pWindow));
	if (display < 0 || SDL_GetDisplayMode(display, static_cast<int>(index), &mode) != 0)
		return Refuse("GL_INVALID_VALUE: no such display mode");
	// Modes of more than 24 bits are the 32-bit modes of the engine.
	const EFormat format = SDL_BITSPERPIXEL(mode.format) >= 24 ? FMT_X8R8G8B8 : FMT_R5G6B5;
	// For example, a mode of 32 or 24 bits comes out as FMT_X8R8G8B8, and one of 16 bits as
	// FMT_R5G6B5.
	out = {static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h), static_cast<uint32_t>(mode.refresh_rate),
	       format};
	return OK;
}

bool CAdapter::CheckFormat(uint32_t usage, EFormat format) const
{
	// The checks run in a fixed order. Depth-stencil usage accepts only depth formats. Any other
	// usage rejects depth formats and formats with no GL internal format. Compressed formats pass
	// only as plain textures, when S3TC is available. Render targets are limited to the four
	// listed, so FMT_A8 passes as one but a compressed format never does.
	if (format >= FMT_COUNT || format == FMT_UNKNOWN)
		return false;
	if (usage & USAGE_DEPTHSTENCIL)
		return IsDepthFormat(format);
	if (IsDepthFormat(format) || GLFormat(format).internalFormat == 0)
		return false;
	if (IsCompressed(format))
		return !(usage & USAGE_RENDERTARGET) && epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
	if (usage & USAGE_RENDERTARGET)
		return format == FMT_A8R8G8B8 || format == FMT_X8R8G8B8 || format == FMT_R5G6B5 || format == FMT_A8;
	return true;
}

bool CAdapter::CheckDepthStencilMatch(EFormat renderTarget, EFormat depth) const
{
	// Any depth format matches any render-target format that the adapter accepts.
	return CheckFormat(USAGE_RENDERTARGET, renderTarget) && IsDepthFormat(depth);
}

uint32_t CAdapter::CreateDevice(const SPresentParams& params, CDevice** out)
{
	if (!out)
		return Refuse("GL_INVALID_VALUE: no result pointer");
	*out = nullptr;
	// *out was cleared above before any refusal, so a caller never sees a stale device; an adapter
	// holds one device at a time.
	if (m_pDevice)
		return Refuse("GL_INVALID_OPERATION: the adapter has a device");
	auto* device = new CDevice(this, params);
	const uint32_t result = device->CreateBackBuffer();
	// A failed device is released rather than deleted, and m_pDevice is set only after its back
	// buffer exists.
	if (Failed(result)) {
		device->Release();
		return result;
	}
	m_pDevice = device;
	*out = device;
	return OK;
}

}  // namespace gfx
