/*
 * Implements a null 3D device and its in-memory surfaces. CreateSingleton builds at most one
 * CNullDevice from the creation record, stores the window size in osGlobal, calls
 * g_pCreateMainWindow when it is set and registers the device with InstanceMill; DeleteSingleton
 * unregisters it before deleting it. The device draws nothing: its methods note their calls in the
 * journal, keep the render states and the last Clear for inspection, and report a valid device
 * that presents every frame.
 */
#include "engine/standins/Device.h"

#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/standins/Journal.h"

#include <cstring>
#include <new>

IBrell3DHal* IBrell3DHal::m_pSingleton = nullptr;

bool IBrell3DHal::CreateSingleton(S2DInit* init)
{
	using namespace engine::standins;
	// An existing device makes a repeated creation succeed without touching the window or the
	// record.
	if (m_pSingleton) {
		Note("IBrell3DHal::CreateSingleton");
		return true;
	}
	if (!init) {
		Note("IBrell3DHal::CreateSingleton");
		logging.Log(base::LOG_ERROR, "stand-in: IBrell3DHal::CreateSingleton without a creation record");
		return false;
	}
	NoteWith("IBrell3DHal::CreateSingleton", "(%ux%u, %s, %s asked; the null device answers)", init->width,
	         init->height, init->windowed ? "windowed" : "full screen",
	         base::blGlobal.bNullDevice ? "null device" : "Direct3D device");
	// The size is stored before g_pCreateMainWindow runs; if that call fails, the size stays
	// stored and no device is made.
	base::osGlobal.WindowWidth = static_cast<int32_t>(init->width);
	base::osGlobal.WindowHeight = static_cast<int32_t>(init->height);
	if (g_pCreateMainWindow && !g_pCreateMainWindow()) {
		logging.Log(base::LOG_ERROR, "stand-in: IBrell3DHal::CreateSingleton: the main window could not be created");
		return false;
	}
	// The nothrow form turns an allocation failure into a null pointer, which is logged and
	// returned as false.
	auto* device = new (std::nothrow) CNullDevice(*init);
	if (!device) {
		logging.Log(base::LOG_ERROR, "stand-in: IBrell3DHal::CreateSingleton: out of memory");
		return false;
	}
	m_pSingleton = device;
	base::InstanceMill.RegisterObject(base::IID_BRELL3DHAL, device);
	return true;
}

void IBrell3DHal::DeleteSingleton()
{
	engine::standins::Note("IBrell3DHal::DeleteSingleton");
	if (!m_pSingleton)
		return;
	// Unregistering before the delete keeps InstanceMill from holding a deleted device.
	base::InstanceMill.RegisterObject(base::IID_BRELL3DHAL, nullptr);
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

IBrell3DHal& IBrell3DHal::GetSingleton()
{
	return *GetSingletonPtr();
}

IBrell3DHal* IBrell3DHal::GetSingletonPtr()
{
	app.BrellAssert(m_pSingleton == nullptr, "Brell3D Singleton object does not exist");
	return m_pSingleton;
}

namespace engine::standins {

namespace {
int CreateMainWindow() { return app.AppInitWin(); }
}  // namespace

// A test can replace this pointer, or set it to null so CreateSingleton creates no window.
int (*g_pCreateMainWindow)() = &CreateMainWindow;

CNullSurface* CNullSurface::Create(uint32_t width, uint32_t height)
{
	// Edges over kMaxEdge fail, which bounds count at 8192 x 8192 = 67108864 pixels; a zero edge
	// gives a surface with null pixels.
	if (width > kMaxEdge || height > kMaxEdge)
		return nullptr;
	uint32_t* pixels = nullptr;
	const size_t count = static_cast<size_t>(width) * height;
	if (count) {
		pixels = new (std::nothrow) uint32_t[count];
		if (!pixels)
			return nullptr;
		for (size_t i = 0; i < count; ++i)
			pixels[i] = 0xFF000000u;
	}
	auto* surface = new (std::nothrow) CNullSurface(width, height, pixels);
	// When the surface cannot be allocated, its pixels are freed here, since no destructor will
	// run for them.
	if (!surface)
		delete[] pixels;
	return surface;
}

CNullSurface::CNullSurface(uint32_t width, uint32_t height, uint32_t* pixels)
    : m_uWidth(width), m_uHeight(height), m_pPixels(pixels)
{
}

CNullSurface::~CNullSurface()
{
	delete[] m_pPixels;
}

CNullDevice::CNullDevice(const S2DInit& init) : m_Init(init)
{
	// Forcing the last caption character to zero keeps the copied caption terminated even when the
	// record's was not.
	m_Init.caption[kDeviceCaptionChars - 1] = '\0';
	// Every state starts at 0xFFFFFFFF, which GetRenderState returns until the state is first set.
	for (uint32_t& state : m_RenderStates)
		state = 0xFFFFFFFFu;
	instancingSupported = 1;  // the configuration passes unchanged
}

CNullDevice::~CNullDevice() = default;

bool CNullDevice::CheckDeviceLost()
{
	// The static flag handed to NoteRepeated belongs to this method and is shared by every device.
	static bool logged = false;
	NoteRepeated("IBrell3DHal::CheckDeviceLost", logged);
	return false;
}

int CNullDevice::Present()
{
	static bool logged = false;
	NoteRepeated("IBrell3DHal::Present", logged);
	// A due reset has nothing to restore here.
	base::blGlobal.StateFlags &= ~static_cast<uint32_t>(base::SGlobal::ResetAfterRestore);
	return 1;
}

bool CNullDevice::IsDeviceValid()
{
	static bool logged = false;
	NoteRepeated("IBrell3DHal::IsDeviceValid", logged);
	return true;
}

void CNullDevice::SetRenderState(uint32_t state, uint32_t value)
{
	static bool logged = false;
	NoteRepeated("IBrell3DHal::SetRenderState", logged);
	// An index of RS_COUNT or more is dropped; GetRenderState reads such indexes as 0xFFFFFFFF.
	if (state < RS_COUNT)
		m_RenderStates[state] = value;
}

uint32_t CNullDevice::GetRenderState(uint32_t state) const
{
	return state < RS_COUNT ? m_RenderStates[state] : 0xFFFFFFFFu;
}

IBrellSurface* CNullDevice::GetBackBuffer()
{
	Note("IBrell3DHal::GetBackBuffer");
	// Each call allocates a new black surface that the caller must release; it is null when the
	// record's size exceeds kMaxEdge or memory runs out.
	return CNullSurface::Create(m_Init.width, m_Init.height);
}

void CNullDevice::TextOut(int, int, const char*, ...)
{
	static bool logged = false;
	NoteRepeated("IBrell3DHal::TextOut", logged);
}

void CNullDevice::DebugTextOut(int, int, const char*, ...)
{
	static bool logged = false;
	NoteRepeated("IBrell3DHal::DebugTextOut", logged);
}

bool CNullDevice::Clear(uint32_t count, const tagRECT*, uint32_t flags, uint32_t colour, float z, uint32_t stencil)
{
	static bool logged = false;
	NoteRepeated("IBrell3DHal::Clear", logged);
	// The rectangles themselves are not kept, only their count.
	lastClear = {count, flags, colour, z, stencil};
	++clearCount;
	return true;
}

bool CNullDevice::BeginScene()
{
	static bool logged = false;
	NoteRepeated("IBrell3DHal::BeginScene", logged);
	inScene = true;
	return true;
}

bool CNullDevice::EndScene()
{
	static bool logged = false;
	NoteRepeated("IBrell3DHal::EndScene", logged);
	inScene = false;
	return true;
}

void CNullDevice::EnumDisplayModes(base::TValArray<SDisplayMode>* list)
{
	Note("IBrell3DHal::EnumDisplayModes");
	if (!list)
		return;
	// Each mode of displayModes is appended in its stored order; a null list is ignored.
	for (const SDisplayMode& mode : displayModes)
		list->Add() = mode;
}

}  // namespace engine::standins
