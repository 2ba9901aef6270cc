// The OpenGL device: creation and capabilities, render states, transforms
// and lights, the registry of resources and the translation of engine values.
#include "render/device/dx8/Brell3DDirectX8.h"

#include "base/Brell3DMath.h"
#include "base/FrameworkConfig.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/gdb/GameRecords.h"
#include "platform/window/Window.h"
#include "render/device/VBIBBufferManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/utsname.h>

namespace {

// m_uBehaviour is built from these flags and only written to the log below; the device itself is
// created from m_Params alone.
constexpr uint32_t kBehaviourSoftwareVertexProcessing = 0x20;
constexpr uint32_t kBehaviourHardwareVertexProcessing = 0x40;
constexpr uint32_t kBehaviourPureDevice = 0x10;
constexpr uint32_t kBehaviourFpuPreserve = 0x02;
constexpr uint32_t kDeviceHardware = 1;
constexpr uint32_t kDeviceReference = 2;
// A field of view of pi/4 radians, that is 45 degrees; the far plane matches the initial fog start
// and end of 4000.
constexpr float kFieldOfView = 0.7853982f;
constexpr float kNear = 0.1f;
constexpr float kFar = 4000.0f;

// The graphics layer's state of each cached engine state.
constexpr gfx::ERenderState kStateMap[RS_COUNT] = {
    gfx::RS_AMBIENT,       gfx::RS_ZWRITEENABLE, gfx::RS_FOGENABLE,      gfx::RS_FOGCOLOR,      gfx::RS_RANGEFOGENABLE,
    gfx::RS_FOGVERTEXMODE, gfx::RS_FOGTABLEMODE, gfx::RS_FOGDENSITY,     gfx::RS_FOGSTART,      gfx::RS_FOGEND,
    gfx::RS_FILLMODE,      gfx::RS_CULLMODE,     gfx::RS_COLORWRITEENABLE, gfx::RS_STENCILENABLE, gfx::RS_STENCILFUNC,
    gfx::RS_STENCILFAIL,   gfx::RS_STENCILPASS,  gfx::RS_STENCILREF,
};

// Returns a float's bit pattern for the float-valued states kept in the uint32 cache; 1.0f gives
// 0x3F800000.
uint32_t FloatBits(float f)
{
	uint32_t bits = 0;
	memcpy(&bits, &f, sizeof bits);
	return bits;
}

// The initial values of the 18 states.
const uint32_t kInitialStates[RS_COUNT] = {
    0,                 // ambient
    1,                 // depth write
    1,                 // fog
    0,                 // fog colour
    1,                 // range fog
    1,                 // fog vertex mode: exponential
    0,                 // fog table mode: none
    FloatBits(0.0f),   // fog density
    FloatBits(4000.0f), FloatBits(4000.0f),  // fog start, end
    3,                 // fill: solid
    1,                 // cull: none
    0xF,               // colour write
    0, 0, 0, 0, 0,     // stencil enable, function, fail, pass, reference
};

// The operating system as the device logs it: platform 2 (the NT family)
// with the kernel's release numbers.
void LogOperatingSystem()
{
	// A kernel release such as "5.15.0" logs major 5 and minor 15; when uname fails, both stay 0.
	int major = 0, minor = 0;
	utsname name = {};
	if (uname(&name) == 0)
		sscanf(name.release, "%d.%d", &major, &minor);
	logging.Log(base::LOG_INFO, "Operating System: platformID:%d major:%d minor:%d", 2, major, minor);
}

// The global configuration may be null; callers check it before use.
const gdb::T_CONFIG* DeviceConfig() { return static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig); }

}  // namespace

// --- Translation ---

uint32_t ToGfxPool(uint32_t pool)
{
	// Every value other than managed and system memory maps to the default pool.
	return pool == TP_MANAGED ? gfx::POOL_MANAGED : pool == TP_SYSTEMMEM ? gfx::POOL_SYSTEMMEM : gfx::POOL_DEFAULT;
}

uint32_t ToGfxUsage(uint32_t usage)
{
	// Only the dynamic, write-only and render-target bits carry over; all other usage bits are
	// dropped.
	uint32_t out = 0;
	if (usage & RU_DYNAMIC)
		out |= gfx::USAGE_DYNAMIC;
	if (usage & RU_WRITEONLY)
		out |= gfx::USAGE_WRITEONLY;
	if (usage & RU_RENDERTARGET)
		out |= gfx::USAGE_RENDERTARGET;
	return out;
}

uint32_t ToGfxLock(uint32_t flags)
{
	// The NOSYSLOCK variants set both their base flag and LOCK_NOSYSLOCK: LF_DISCARD_NOSYSLOCK
	// gives LOCK_DISCARD | LOCK_NOSYSLOCK.
	uint32_t out = 0;
	if (flags & (LF_NOOVERWRITE | LF_NOOVERWRITE_NOSYSLOCK))
		out |= gfx::LOCK_NOOVERWRITE;
	if (flags & (LF_DISCARD | LF_DISCARD_NOSYSLOCK))
		out |= gfx::LOCK_DISCARD;
	if (flags & LF_READONLY)
		out |= gfx::LOCK_READONLY;
	if (flags & (LF_DISCARD_NOSYSLOCK | LF_NOOVERWRITE_NOSYSLOCK))
		out |= gfx::LOCK_NOSYSLOCK;
	return out;
}

gfx::EFormat ToGfxFormat(uint32_t format)
{
	// Indexed by engine format. Entries that give FMT_UNKNOWN count as unsupported in
	// CreateDevice's format loop.
	static constexpr gfx::EFormat kFormats[TF_CONCRETE_COUNT] = {
	    gfx::FMT_UNKNOWN, gfx::FMT_R5G6B5, gfx::FMT_A4R4G4B4, gfx::FMT_A8R8G8B8, gfx::FMT_A1R5G5B5,
	    gfx::FMT_DXT1,    gfx::FMT_DXT1,   gfx::FMT_DXT2,     gfx::FMT_DXT3,     gfx::FMT_DXT4,
	    gfx::FMT_DXT5,    gfx::FMT_A8,     gfx::FMT_UNKNOWN,  gfx::FMT_X8R8G8B8, gfx::FMT_X8L8V8U8,
	};
	// Indices at or past TF_CONCRETE_COUNT give FMT_UNKNOWN instead of reading past the table.
	return format < TF_CONCRETE_COUNT ? kFormats[format] : gfx::FMT_UNKNOWN;
}

uint32_t FromGfxFormat(gfx::EFormat format)
{
	// Both engine formats that map to FMT_DXT1 come back as TF_DXT1; any format not listed comes
	// back as TF_UNKNOWN.
	switch (format) {
	case gfx::FMT_A8R8G8B8:
		return TF_ARGB8888;
	case gfx::FMT_X8R8G8B8:
		return TF_XRGB8888;
	case gfx::FMT_R5G6B5:
		return TF_RGB565;
	case gfx::FMT_A1R5G5B5:
		return TF_ARGB1555;
	case gfx::FMT_A4R4G4B4:
		return TF_ARGB4444;
	case gfx::FMT_A8:
		return TF_A8;
	case gfx::FMT_X8L8V8U8:
		return TF_LUV888;
	case gfx::FMT_DXT1:
		return TF_DXT1;
	case gfx::FMT_DXT2:
		return TF_DXT2;
	case gfx::FMT_DXT3:
		return TF_DXT3;
	case gfx::FMT_DXT4:
		return TF_DXT4;
	case gfx::FMT_DXT5:
		return TF_DXT5;
	default:
		return TF_UNKNOWN;
	}
}

// True on success. On failure it reports the result's text and returns false, and many callers
// ignore that return.
bool CBrell3DDirectX8::Check(uint32_t result)
{
	if (!gfx::Failed(result))
		return true;
	app.BrellAssert(1, "%s", gfx::ResultText(result));
	return false;
}

// --- Creation ---

CBrell3DDirectX8::CBrell3DDirectX8(S2DInit* init) : CBrell3DHalBase(init, "CBrell3DDirectX8")
{
	// With every cached state all ones, the first SetRenderState of any other value reaches the
	// device.
	for (uint32_t& s : m_RS)
		s = 0xFFFFFFFFu;
	// Without a creation record the object has neither adapter nor device, so IsCreated is false;
	// a failed ProcessCreationRecord leaves it the same.
	if (!init)
		return;
	// The main window is an OpenGL window: the context lives on it.
	win::UseOpenGL(true);
	if (!ProcessCreationRecord(init))
		return;
	std::string why;
	// The adapter opens on the main window at the requested size; why receives the reason for a
	// failure.
	m_pAdapter = gfx::CAdapter::Open(win::NativeHandle(base::osGlobal.hWnd), init->width, init->height, &why);
	if (!m_pAdapter) {
		logging.Log(base::LOG_ERROR, "CBrell3DDirectX8: no OpenGL 3.3 core context: %s", why.c_str());
		app.BrellAssert(1, "No Direct3D");
	} else {
		logging.Log(base::LOG_INFO, "CBrell3DDirectX8: %s", m_pAdapter->Description());
	}
	// The initial state is applied only when a device was actually made.
	if (m_pAdapter && CreateDevice())
		SetInitialState();
	if (!m_pDevice) {
		// The process does not end here: without a device the start-up fails
		// and the program exits with an error; a dedicated server goes on.
		if (!base::blGlobal.bIsServer)
			CApp::Msg("Sorry!! Can´t create Direct3D device!! Please install DX 8.1 or higher. Disable all "
			          "overwrites in your graphic driver settings.");
	}
	m_uTargetWidth = m_uTargetHeight = 0;
}

bool CBrell3DDirectX8::CreateDevice()
{
	const bool windowed = m_Init.windowed != 0;
	// 1. Display mode.
	gfx::SDisplayMode mode = {};
	// A failed query leaves a zeroed mode, whose unknown format makes the display format fall back
	// to X8R8G8B8 (764).
	if (!Check(m_pAdapter->GetAdapterDisplayMode(mode)))
		mode = {};
	// For full screen, the X8R8G8B8 mode of exactly the requested size with the highest refresh
	// rate wins (rates 60, 75, 60 pick 75); with no match the desktop mode stays.
	if (!windowed) {
		uint32_t best = 0;
		bool found = false;
		gfx::SDisplayMode chosen = {};
		for (uint32_t i = 0, n = m_pAdapter->GetModeCount(); i < n; ++i) {
			gfx::SDisplayMode m = {};
			if (gfx::Failed(m_pAdapter->EnumModes(i, m)))
				continue;
			if (m.width == m_Init.width && m.height == m_Init.height && m.format == gfx::FMT_X8R8G8B8 &&
			    m.refreshRate > best) {
				best = m.refreshRate;
				chosen = m;
				found = true;
			}
		}
		if (found)
			mode = chosen;
	}
	m_eDisplayFormat = mode.format == gfx::FMT_UNKNOWN ? gfx::FMT_X8R8G8B8 : mode.format;

	// 2. Device type and vertex processing.
	const gfx::SCaps& caps = m_pAdapter->GetCaps();
	// Returns false when the capability is missing; the reference choice always succeeds, after a
	// report.
	auto select = [&](uint32_t selection) {
		switch (selection) {
		case b3daHardwareTnL:
			if (!caps.hardwareTransformAndLight)
				return false;
			m_uDeviceType = kDeviceHardware;
			m_uBehaviour = kBehaviourHardwareVertexProcessing | (caps.pureDevice ? kBehaviourPureDevice : 0);
			return true;
		case b3daHardware:
			if (!caps.hardwareRasterization)
				return false;
			m_uDeviceType = kDeviceHardware;
			m_uBehaviour = kBehaviourSoftwareVertexProcessing;
			return true;
		case b3daRefSoftware:
			app.BrellAssert(1, "CBrell3DDirectX8::SelectDevice() = b3daRefSoftware, Continue ?");
			m_uDeviceType = kDeviceReference;
			m_uBehaviour = kBehaviourSoftwareVertexProcessing;
			return true;
		default:
			return false;
		}
	};
	// Auto tries hardware transform and lighting, then hardware, then reference, and stops at the
	// first success. A failed or out-of-range explicit choice leaves the defaults: hardware type,
	// behaviour 0.
	if (m_Init.deviceSelection == b3daAuto) {
		for (uint32_t s : {b3daHardwareTnL, b3daHardware, b3daRefSoftware})
			if (select(s))
				break;
	} else if (m_Init.deviceSelection <= b3daRefSoftware) {
		select(m_Init.deviceSelection);
	}

	// 3. Depth-stencil format: the last one that passes wins.
	for (gfx::EFormat depth : {gfx::FMT_D16, gfx::FMT_D32, gfx::FMT_D24S8})
		if (m_pAdapter->CheckFormat(gfx::USAGE_DEPTHSTENCIL, depth) &&
		    m_pAdapter->CheckDepthStencilMatch(m_eDisplayFormat, depth)) {
			// With D16 and D24S8 passing and D32 failing, D24S8 is kept and stencil is available;
			// when none passes, FMT_D16 stays.
			m_eDepthFormat = depth;
			if (depth == gfx::FMT_D24S8)
				stencilAvailable = 1;
		}
	// The report appears only when no D24S8 format passed.
	app.BrellAssert(!stencilAvailable, "8 bit Stencil not available, shadow disabled.");

	// 4. Present parameters. The back buffer has the record's size, windowed too.
	m_Params = {};
	m_Params.windowed = windowed;
	m_Params.backBufferWidth = m_Init.width;
	m_Params.backBufferHeight = m_Init.height;
	if (!windowed) {
		m_Params.presentImmediately = true;
		// A nonzero configured rate wins over the chosen mode's rate; a windowed device keeps
		// refresh rate 0.
		const int configured = base::pFrameworkConfig ? base::pFrameworkConfig->FullScreenRefreshRate : 0;
		m_Params.refreshRate = configured != 0 ? static_cast<uint32_t>(configured) : mode.refreshRate;
	}
	LogOperatingSystem();
	m_Params.lockableBackBuffer = true;
	m_Params.enableAutoDepthStencil = true;
	m_Params.autoDepthStencilFormat = static_cast<gfx::EFormat>(m_eDepthFormat);
	m_Params.backBufferFormat = m_eDisplayFormat;
	m_uBehaviour |= kBehaviourFpuPreserve;

	// 5. The log of the parameters.
	const auto window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base::osGlobal.hWnd));
	logging.Log(base::LOG_INFO, "Create Device:");
	logging.Log(base::LOG_INFO, "  DeviceType: %x", m_uDeviceType);
	logging.Log(base::LOG_INFO, "  DeviceBehaviour: %x", m_uBehaviour);
	logging.Log(base::LOG_INFO, "  hWndMain: %x", window);
	logging.Log(base::LOG_INFO, "  AutoDepthStencilFormat: %x", m_eDepthFormat);
	// Several logged values are constants rather than fields of m_Params.
	logging.Log(base::LOG_INFO, "  BackBufferCount: %x", 0u);
	logging.Log(base::LOG_INFO, "  BackBufferFormat: %x", static_cast<uint32_t>(m_Params.backBufferFormat));
	logging.Log(base::LOG_INFO, "  BackBufferHeight: %x", m_Params.backBufferHeight);
	logging.Log(base::LOG_INFO, "  BackBufferWidth: %x", m_Params.backBufferWidth);
	logging.Log(base::LOG_INFO, "  EnableAutoDepthStencil: %x", 1u);
	logging.Log(base::LOG_INFO, "  Flags: %x", 1u);
	logging.Log(base::LOG_INFO, "  FullScreen_PresentationInterval: %x", m_Params.presentImmediately ? 1u : 0u);
	logging.Log(base::LOG_INFO, "  FullScreen_RefreshRateInHz: %x", m_Params.refreshRate);
	logging.Log(base::LOG_INFO, "  hDeviceWindow: %x", window);
	logging.Log(base::LOG_INFO, "  MultiSampleType: %x", 0u);
	logging.Log(base::LOG_INFO, "  SwapEffect: %x", 1u);
	logging.Log(base::LOG_INFO, "  Windowed: %x", windowed ? 1u : 0u);

	// 6. The device, once more with the mode's own refresh rate.
	uint32_t result = m_pAdapter->CreateDevice(m_Params, &m_pDevice);
	// The retry runs only when a refresh rate was asked for; with 0, the first failure goes
	// straight to the final report.
	if (gfx::Failed(result) && m_Params.refreshRate != 0) {
		app.BrellAssert(1, "%s  Cant create device, try default refreshrate!", gfx::ResultText(result));
		m_Params.refreshRate = 0;
		result = m_pAdapter->CreateDevice(m_Params, &m_pDevice);
	}
	if (gfx::Failed(result)) {
		app.BrellAssert(1, "%s  Cant create device with default refreshrate!", gfx::ResultText(result));
		// Cleared because a failed call may have written the pointer.
		m_pDevice = nullptr;
		return false;
	}

	// 7. Capabilities and formats.
	cubeMapsSupported = caps.cubeMaps ? 1 : 0;
	// The version's bits above the low eight decide: 0x0101 >> 8 gives 1, so shaders count as
	// supported.
	vertexShadersSupported = (caps.vertexShaderVersion >> 8) >= 1 ? 1 : 0;
	pixelShadersSupported = (caps.pixelShaderVersion >> 8) >= 1 ? 1 : 0;
	maxVertexShaderConstants = caps.maxVertexShaderConstants;
	dynamicTexturesSupported = caps.dynamicTextures ? 1 : 0;
	instancingSupported = 1;
	m_uDefaultZBufferType = 1;
	bool supported[TF_CONCRETE_COUNT] = {};
	// Entry 0 stays false; a format is supported when it maps to a graphics format and the adapter
	// accepts it with usage 0.
	for (uint32_t f = 1; f < TF_CONCRETE_COUNT; ++f)
		supported[f] = ToGfxFormat(f) != gfx::FMT_UNKNOWN && m_pAdapter->CheckFormat(0, ToGfxFormat(f));
	BuildFormatTable(supported);
	luvFormatSupported = m_pAdapter->CheckFormat(0, gfx::FMT_X8L8V8U8) ? 1 : 0;
	if (!luvFormatSupported)
		logging.Log(base::LOG_INFO, "Card doesn't support LUV-888 format.");
	return true;
}

void CBrell3DDirectX8::SetInitialState()
{
	if (!m_pDevice)
		return;
	// The viewport covers the whole back buffer, with depths 0 to 1.
	const SViewport viewport = {0, 0, m_Init.width, m_Init.height, 0.0f, 1.0f};
	SetViewport(&viewport);
	base::_SMatrix projection;
	// The aspect ratio is height over width: 800 by 600 gives 0.75, and zero width gives 1.
	base::CBrell3DMath::SetProjectionMatrix(projection, kFieldOfView,
	                                        m_Init.width ? static_cast<float>(m_Init.height) / static_cast<float>(m_Init.width) : 1.0f,
	                                        kNear, kFar);
	// Negating m[0][0] mirrors the x axis.
	projection.m[0][0] = -projection.m[0][0];
	SetTransform(TT_PROJECTION, &projection);
	// Each cached state first differs from its value, so every value is sent.
	for (uint32_t s = 0; s < RS_COUNT; ++s) {
		// For fill mode the cache briefly holds 4, so the following call sends 3.
		m_RS[s] = kInitialStates[s] + 1;
		SetRenderState(static_cast<ERenderState>(s), kInitialStates[s]);
	}
	base::_SMatrix view;
	// The camera sits at (0,0,-6), looks at the origin and has y as up.
	base::CBrell3DMath::SetViewMatrix(view, base::SVector3D(0, 0, -6), base::SVector3D(0, 0, 0), base::SVector3D(0, 1, 0));
	SetTransform(TT_VIEW, &view);
	// The remembered depth mode is what the device really has.
	m_uLastZBuffer = m_pDevice->GetRenderState(gfx::RS_ZENABLE);
	app.UpdateClientRect();
}

// The buffer manager goes first, then effects and bindings; the device is released before the
// adapter it came from. Resources still registered are only logged.
CBrell3DDirectX8::~CBrell3DDirectX8()
{
	logging.Log(base::LOG_INFO, "brell3dhal destructor");
	delete m_pBufferManager;
	m_pBufferManager = nullptr;
	ReleaseEffects();
	ReleaseBindings();
	if (m_Registry.GetSize() > 0)
		logging.Log(base::LOG_WARN, "CBrell3DDirectX8: %d device resources outlive the device",
		            static_cast<int>(m_Registry.GetSize()));
	if (m_pDevice)
		m_pDevice->Release();
	m_pDevice = nullptr;
	if (m_pAdapter)
		m_pAdapter->Release();
	m_pAdapter = nullptr;
}

void CBrell3DDirectX8::CreateBufferManager()
{
	constexpr uint32_t kSharedFormat = 125;  // position, normal, diffuse, specular, two texture sets
	constexpr uint32_t kSharedCount = 32767;
	// The manager is made at most once and only with a device. Because of nothrow, a failed
	// allocation leaves it null, and GetVBIBBufferManager then returns null.
	if (!m_pBufferManager && m_pDevice)
		m_pBufferManager = new (std::nothrow) CVBIBBufferManager(kSharedFormat, kSharedCount, kSharedCount);
}

void CBrell3DDirectX8::EnumDisplayModes(base::TValArray<SDisplayMode>* list)
{
	if (!list || !m_pAdapter)
		return;
	for (uint32_t i = 0, n = m_pAdapter->GetModeCount(); i < n; ++i) {
		gfx::SDisplayMode m = {};
		if (gfx::Failed(m_pAdapter->EnumModes(i, m)))
			continue;
		list->Add() = {m.width, m.height, FormatRecord(FromGfxFormat(m.format)).bitsPerPixel, m.refreshRate};
	}
	SDisplayMode* modes = list->GetData();
	// Sorted by width, then height, both ascending, then more bits per pixel first. std::sort is
	// not stable, so modes that differ only in refresh rate end up in no fixed order.
	std::sort(modes, modes + list->GetSize(), [](const SDisplayMode& a, const SDisplayMode& b) {
		if (a.Width != b.Width)
			return a.Width < b.Width;
		if (a.Height != b.Height)
			return a.Height < b.Height;
		return a.BitsPerPixel > b.BitsPerPixel;
	});
}

uint32_t CBrell3DDirectX8::GetAvailableTextureMem() { return m_pDevice ? m_pDevice->GetAvailableTextureMem() : 0; }

// --- States, transforms, lights ---

void CBrell3DDirectX8::SetRenderState(ERenderState state, uint32_t value)
{
	// Out-of-range states are ignored and unchanged values send nothing. The cache updates even
	// without a device, so it always holds the last value asked for.
	if (state >= RS_COUNT || m_RS[state] == value)
		return;
	m_RS[state] = value;
	if (m_pDevice)
		Check(m_pDevice->SetRenderState(kStateMap[state], value));
}

// The texture factor is not cached: every call reaches the device.
void CBrell3DDirectX8::SetTextureFactor(uint32_t colour)
{
	if (m_pDevice)
		Check(m_pDevice->SetRenderState(gfx::RS_TEXTUREFACTOR, colour));
}

// Enabling uses the configured forced mode when it is nonzero, otherwise the default type 1;
// disabling sends 0. Only changes are sent, which holds only while m_uLastZBuffer matches the
// device, so SetInitialState reads it back and RestoreState puts it back.
void CBrell3DDirectX8::EnableZBuffer(bool enable)
{
	uint32_t value = 0;
	if (enable) {
		const gdb::T_CONFIG* config = DeviceConfig();
		const int8_t forced = config ? config->ForceDepthBufferMode : 0;
		value = forced != 0 ? static_cast<uint32_t>(forced) : m_uDefaultZBufferType;
	}
	if (value == m_uLastZBuffer)
		return;
	m_uLastZBuffer = value;
	if (m_pDevice)
		Check(m_pDevice->SetRenderState(gfx::RS_ZENABLE, value));
}

int CBrell3DDirectX8::SetViewport(const SViewport* viewport)
{
	if (!viewport)
		return 1;
	// The viewport is stored even without a device, and the call always returns 1.
	m_Viewport = *viewport;
	if (m_pDevice)
		Check(m_pDevice->SetViewport({viewport->X, viewport->Y, viewport->Width, viewport->Height, viewport->MinZ, viewport->MaxZ}));
	return 1;
}

int CBrell3DDirectX8::SetLight(uint32_t index, SLight light)
{
	// Light indices start at 1: index 1 is device light 0 and m_Lights[0].
	if (!CheckLightIndex(index))
		return 0;
	// The light is a by-value copy; its red, green and blue are scaled and alpha is not (scale 0.5
	// turns diffuse red 0.8 into 0.4). The stored light is the scaled one.
	for (SColorValue* c : {&light.Diffuse, &light.Specular, &light.Ambient}) {
		c->r *= m_fLightScale;
		c->g *= m_fLightScale;
		c->b *= m_fLightScale;
	}
	if (m_pDevice) {
		gfx::SLight l = {};
		l.type = light.Type;
		l.diffuse = {light.Diffuse.r, light.Diffuse.g, light.Diffuse.b, light.Diffuse.a};
		l.specular = {light.Specular.r, light.Specular.g, light.Specular.b, light.Specular.a};
		l.ambient = {light.Ambient.r, light.Ambient.g, light.Ambient.b, light.Ambient.a};
		l.position = {light.Position[0], light.Position[1], light.Position[2]};
		l.direction = {light.Direction[0], light.Direction[1], light.Direction[2]};
		l.range = light.Range;
		l.falloff = light.Falloff;
		l.attenuation0 = light.Attenuation0;
		l.attenuation1 = light.Attenuation1;
		l.attenuation2 = light.Attenuation2;
		l.theta = light.Theta;
		l.phi = light.Phi;
		// When the device rejects the light, 0 is returned and m_Lights keeps its old entry.
		if (!Check(m_pDevice->SetLight(index - 1, l)))
			return 0;
	}
	m_Lights[index - 1] = light;
	return 1;
}

int CBrell3DDirectX8::LightEnable(uint32_t index, bool enable)
{
	// An invalid index returns 1 here, where SetLight returns 0.
	if (!CheckLightIndex(index))
		return 1;
	m_LightEnabled[index - 1] = enable;
	if (m_pDevice)
		Check(m_pDevice->LightEnable(index - 1, enable));
	return 1;
}

int CBrell3DDirectX8::SetTransform(ETransformType type, const base::_SMatrix* matrix)
{
	// A bad type or a null matrix is ignored and still returns 1.
	if (type >= TT_COUNT || !matrix)
		return 1;
	m_Transforms[type] = *matrix;
	// Only types up to TT_TEXTURE0 reach the device; higher types are only stored in m_Transforms.
	if (type <= TT_TEXTURE0 && m_pDevice) {
		static constexpr gfx::ETransform kTypes[4] = {gfx::TS_WORLD, gfx::TS_VIEW, gfx::TS_PROJECTION, gfx::TS_TEXTURE0};
		Check(m_pDevice->SetTransform(kTypes[type], &matrix->m[0][0]));
	}
	return 1;
}

void CBrell3DDirectX8::SetVertexShader(uint32_t handle)
{
	if (m_pDevice)
		Check(m_pDevice->SetVertexShader(handle));
}

void CBrell3DDirectX8::SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count)
{
	if (m_pDevice)
		Check(m_pDevice->SetVertexShaderConstant(reg, data, count));
}

void CBrell3DDirectX8::SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count)
{
	if (m_pDevice)
		Check(m_pDevice->SetPixelShaderConstant(reg, data, count));
}

// --- The registry ---

void CBrell3DDirectX8::AddResource(IBrellDeviceResource* resource)
{
	// Null is ignored; duplicates are not checked, so a resource added twice is registered twice.
	if (resource)
		m_Registry.Add() = resource;
}

void CBrell3DDirectX8::RemoveResource(IBrellDeviceResource* resource)
{
	// The search runs from the end and removes only the last matching entry.
	for (int32_t i = m_Registry.GetSize() - 1; i >= 0; --i)
		if (*m_Registry.ElementAt(i) == resource) {
			m_Registry.RemoveAt(i);
			return;
		}
}

void CBrell3DDirectX8::ReleaseDeviceResources()
{
	// Effects hear of the loss before any resource.
	for (SEffectSlot& slot : m_Effects)
		if (slot.effect)
			slot.effect->OnLostDevice();
	IBrellDeviceResource** data = m_Registry.GetData();
	// Sorted stably by ascending priority, so equal priorities keep their registration order:
	// priorities 3, 1, 3 become 1, 3, 3.
	std::stable_sort(data, data + m_Registry.GetSize(), [](IBrellDeviceResource* a, IBrellDeviceResource* b) {
		return a && b && a->GetResourcePriority() < b->GetResourcePriority();
	});
	for (int32_t i = 0; i < m_Registry.GetSize(); ++i) {
		IBrellDeviceResource* resource = *m_Registry.ElementAt(i);
		// Reports a null entry, then skips it.
		app.BrellAssert(resource == nullptr, "Assertion failed: NULL != pResource");
		if (resource)
			resource->OnDeviceLost();
	}
}

void CBrell3DDirectX8::RestoreDeviceResources()
{
	IBrellDeviceResource** data = m_Registry.GetData();
	// The reset goes in descending priority, the reverse of the loss order, and the effects come
	// after all resources.
	std::stable_sort(data, data + m_Registry.GetSize(), [](IBrellDeviceResource* a, IBrellDeviceResource* b) {
		return a && b && a->GetResourcePriority() > b->GetResourcePriority();
	});
	for (int32_t i = 0; i < m_Registry.GetSize(); ++i) {
		IBrellDeviceResource* resource = *m_Registry.ElementAt(i);
		app.BrellAssert(resource == nullptr, "Assertion failed: NULL != pResource");
		if (resource)
			resource->OnDeviceReset();
	}
	for (SEffectSlot& slot : m_Effects)
		if (slot.effect)
			slot.effect->OnResetDevice();
}
