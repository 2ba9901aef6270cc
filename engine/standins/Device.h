// Stand-in of the 3D device layer: IBrell3DHal as a null device.
//
// IBrell3DHal::CreateSingleton makes one device for the process, whatever
// device was asked: it draws nothing, is never lost and presents every frame.
// Creating it sets the window size in base::osGlobal and has the application
// create its main window (through g_pCreateMainWindow, which is
// CApp::AppInitWin unless a test replaces it); it registers itself as registry id 3 and unregisters when it
// is deleted. Main thread only.
#pragma once

#include "base/Com.h"
#include "base/ValArray.h"

#include <cstdint>
#include <vector>

// The device's creation record, filled by the start-up from the configuration.
constexpr int kDeviceCaptionChars = 128;

struct S2DInit
{
	uint32_t width;            // back-buffer width in pixels
	uint32_t height;           // back-buffer height
	uint32_t bits;             // colour depth
	uint32_t windowed;         // 1 windowed, 0 full screen
	uint32_t reserved;         // 0
	uint32_t deviceSelection;  // 0: chosen by the device
	char caption[kDeviceCaptionChars];
};

// Engine render-state indexes and the values of the fill mode.
enum ERenderState : uint32_t
{
	RS_FILLMODE = 10,
	RS_COUNT = 18,
};

enum EFillMode : uint32_t
{
	FILL_WIREFRAME = 2,
	FILL_SOLID = 3,
};

// A rectangle of the Windows kind.
struct tagRECT
{
	int32_t left, top, right, bottom;
};

// One display mode of the first adapter.
struct SDisplayMode
{
	uint32_t Width;
	uint32_t Height;
	uint32_t BitsPerPixel;
	uint32_t RefreshRate;
};

// The bits of Clear: bit 1 is not the colour target.
enum EClearFlags : uint32_t
{
	CLEAR_STENCIL = 1,
	CLEAR_TARGET = 2,
	CLEAR_ZBUFFER = 4,
};

// A device surface: width x height pixels 0xAARRGGBB, top row first.
class IBrellSurface : public base::IBCom
{
public:
	virtual uint32_t GetWidth() const = 0;
	virtual uint32_t GetHeight() const = 0;
	// Null for an empty surface.
	virtual const uint32_t* GetPixels() const = 0;
};

class IBrell3DHal : public base::IBCom
{
public:
	// The device, or null before its creation.
	static IBrell3DHal* m_pSingleton;

	// Does nothing when the device exists. Returns whether a device exists
	// afterwards; a failure is logged as an ERROR.
	static bool CreateSingleton(S2DInit* init);
	// Unregisters id 3, deletes the device and clears m_pSingleton.
	static void DeleteSingleton();
	// Both assert "Brell3D Singleton object does not exist" when there is none.
	static IBrell3DHal& GetSingleton();
	static IBrell3DHal* GetSingletonPtr();

	// True when the device is lost (it then releases its resources).
	virtual bool CheckDeviceLost() = 0;
	// Presents the frame, after a due reset; 0 on failure.
	virtual int Present() = 0;
	virtual bool IsDeviceValid() = 0;
	virtual void SetRenderState(uint32_t state, uint32_t value) = 0;
	// A surface of the back buffer with one reference, released by the caller;
	// null when there is none.
	virtual IBrellSurface* GetBackBuffer() = 0;
	// Debug text; drawn only while osGlobal.bNoDebugText is 0.
	virtual void TextOut(int x, int y, const char* format, ...) __attribute__((format(printf, 4, 5))) = 0;
	virtual void DebugTextOut(int x, int y, const char* format, ...) __attribute__((format(printf, 4, 5))) = 0;
	// Clears the rectangles (all of the target for a count of 0); EClearFlags.
	virtual bool Clear(uint32_t count, const tagRECT* rects, uint32_t flags, uint32_t colour, float z,
	                   uint32_t stencil) = 0;
	virtual bool BeginScene() = 0;
	virtual bool EndScene() = 0;
	// Appends the display modes of the first adapter, sorted.
	virtual void EnumDisplayModes(base::TValArray<SDisplayMode>* list) = 0;

	// 1 when the depth buffer has 8 stencil bits.
	uint32_t stencilAvailable = 0;

	// Per-frame statistics, set to 0 by the frame function once per frame.
	uint32_t primitiveCount = 0;
	uint32_t indexedDrawCalls = 0;
	uint32_t drawCalls = 0;
	uint32_t streamSwitches = 0;       // vertex-buffer changes
	uint32_t indexBufferSwitches = 0;
	uint32_t matrixChanges = 0;
	// 0 when the device cannot draw instanced meshes.
	uint32_t instancingSupported = 0;
};

namespace engine::standins {

// Creates the application's main window (CApp::AppInitWin): 1 on success, 0
// on failure. Null until the application sets it; the device then creates no
// window.
extern int (*g_pCreateMainWindow)();

// A surface in memory, black until written.
class CNullSurface : public IBrellSurface
{
public:
	// The largest edge a surface is made with.
	static constexpr uint32_t kMaxEdge = 8192;

	// Use Create: the pixels may not fit.
	static CNullSurface* Create(uint32_t width, uint32_t height);
	~CNullSurface() override;

	uint32_t GetWidth() const override { return m_uWidth; }
	uint32_t GetHeight() const override { return m_uHeight; }
	const uint32_t* GetPixels() const override { return m_pPixels; }
	uint32_t* Pixels() { return m_pPixels; }

private:
	CNullSurface(uint32_t width, uint32_t height, uint32_t* pixels);

	uint32_t m_uWidth;
	uint32_t m_uHeight;
	uint32_t* m_pPixels;
};

// The null device: valid, never lost, every present succeeds.
class CNullDevice : public IBrell3DHal
{
public:
	explicit CNullDevice(const S2DInit& init);
	~CNullDevice() override;

	bool CheckDeviceLost() override;
	int Present() override;
	bool IsDeviceValid() override;
	void SetRenderState(uint32_t state, uint32_t value) override;
	IBrellSurface* GetBackBuffer() override;
	void TextOut(int x, int y, const char* format, ...) override __attribute__((format(printf, 4, 5)));
	void DebugTextOut(int x, int y, const char* format, ...) override __attribute__((format(printf, 4, 5)));
	bool Clear(uint32_t count, const tagRECT* rects, uint32_t flags, uint32_t colour, float z,
	           uint32_t stencil) override;
	bool BeginScene() override;
	bool EndScene() override;
	// Appends displayModes.
	void EnumDisplayModes(base::TValArray<SDisplayMode>* list) override;

	// What the last Clear was asked, and the modes the device lists (none
	// unless a test sets them).
	struct SClear
	{
		uint32_t count, flags, colour;
		float z;
		uint32_t stencil;
	};
	SClear lastClear = {};
	uint32_t clearCount = 0;
	bool inScene = false;
	std::vector<SDisplayMode> displayModes;

	// The value last set for a state, 0xFFFFFFFF before the first.
	uint32_t GetRenderState(uint32_t state) const;
	const S2DInit& GetInit() const { return m_Init; }

private:
	S2DInit m_Init;
	uint32_t m_RenderStates[RS_COUNT];
};

}  // namespace engine::standins
