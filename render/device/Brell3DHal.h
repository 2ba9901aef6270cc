// The 3D device layer: IBrell3DHal, the one interface through which all
// rendering reaches the graphics device.
//
// The device owns the graphics context, creates every device resource
// (DeviceResources.h), keeps up to 128 effects by four-character code and
// binds their well-known parameters at every draw, caches render states,
// transforms, lights and the viewport, brackets the frame and recovers from
// device loss. Two classes implement it: CBrell3DDirectX8 (render/device/dx8,
// over the OpenGL layer platform/gfx) and CNulls3DDirectX8 (NullDevice.h),
// the dedicated server's device, which keeps state and draws nothing and
// needs neither OpenGL nor a display.
//
// One device per process: IBrell3DHal::CreateSingleton makes it before the
// game database exists (registered as object 3), DeleteSingleton destroys
// it at close. Per frame: CheckDeviceLost, then (when not lost) BeginScene,
// state changes, material applications and draws, EndScene, and Present
// every frame, also while lost, because Present drives the recovery.
//
// Everything here belongs to the main thread; nothing is locked. Failures
// are reported through CApp::BrellAssert and answered with 0, false or null.
#pragma once

#include "base/Com.h"
#include "base/File.h"
#include "base/Matrix.h"
#include "base/ValArray.h"
#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"
#include "render/device/DeviceResources.h"
#include "render/device/DeviceTypes.h"
#include "render/device/VertexFormat.h"

#include <cstdint>

class CVBIBBufferManager;

constexpr uint32_t kMaxEffects = 128;   // MAX_TECHNIQUE in the engine's message
constexpr uint32_t kMaxLights = 8;      // indexes 1..8
constexpr uint32_t kIdPoolSize = 2000;  // ids 1..2000
constexpr int kDebugTextChars = 1023;

// A four-character code from its text ("dmtr"), the characters in memory order.
constexpr uint32_t MakeFourCC(const char (&text)[5])
{
	return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) | static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
	       static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

class IBrell3DHal : public base::IBCom, public base::IFileChangeListener
{
public:
	// The device, or null before its creation.
	static IBrell3DHal* m_pSingleton;

	// Does nothing when the device exists. Creates the null device when the
	// engine was started with "-nulldevice", else the OpenGL device, and
	// registers it as object 3. False (and no device) when the device could
	// not be made: the start-up then fails.
	static bool CreateSingleton(S2DInit* init);
	// Unregisters object 3, deletes the device and clears m_pSingleton.
	static void DeleteSingleton();
	// Both assert "Brell3D Singleton object does not exist" when there is none.
	static IBrell3DHal& GetSingleton();
	static IBrell3DHal* GetSingletonPtr();

	~IBrell3DHal() override = default;
	virtual void SetRenderState(ERenderState state, uint32_t value) = 0;
	virtual void SetTextureFactor(uint32_t colour) = 0;
	virtual void EnableZBuffer(bool enable) = 0;
	virtual int SetViewport(const SViewport* viewport) = 0;
	virtual const SViewport* GetViewport() = 0;
	// The next free id of the pool (ascending from 1), 0 when it is empty.
	virtual uint32_t AllocateID() = 0;
	// Ids outside 1..2000 and ids already free are refused (asserted).
	virtual void FreeID(uint32_t id) = 0;
	virtual int SetLight(uint32_t index, SLight light) = 0;
	virtual int GetLight(uint32_t index, SLight* out) = 0;
	// Lights start switched off; the effects see a light that is off as one
	// of no colour (its direction stays).
	virtual int LightEnable(uint32_t index, bool enable) = 0;
	// 0 and a null out when the cube texture could not be made.
	virtual int CreateCubeTexture(const SCubeTextureDesc* desc, IBrellCubeTexture** out) = 0;
	virtual int CreateTexture(const STextureDesc* desc, IBrellTexture** out) = 0;
	// The new surface, also in out; null when it could not be made.
	virtual IBrellSurface* CreateDepthStencilSurface(const SDepthSurfaceDesc* desc, IBrellSurface** out) = 0;
	// Drawn at the next Present, while osGlobal.bNoDebugText is 0.
	virtual void DebugTextOut(int32_t x, int32_t y, const char* format, ...) __attribute__((format(printf, 4, 5))) = 0;
	virtual int CreateVertexBuffer(const SVertexBufferDesc* desc, IBrellVertexBuffer** out) = 0;
	// 0 and a null out when the index buffer could not be made (an empty one).
	virtual int CreateIndexBuffer(const SIndexBufferDesc* desc, IBrellIndexBuffer** out) = 0;
	virtual int CreateMaterial(const SMaterialDesc* desc, IBrellMaterial** out) = 0;
	// 1, or kResultDeviceFail when the file of a new code does not compile.
	virtual uint32_t AddEffect(uint32_t effectCode, int32_t technique, base::IFile* file) = 0;
	virtual int IsEffectParameterUsed(uint32_t effectCode, uint32_t parameterCode) = 0;
	virtual int BeginScene() = 0;
	virtual int EndScene() = 0;
	// 1 when the frame was shown; 0 while the device is lost or its reset failed.
	virtual int Present(const tagRECT* source, const tagRECT* dest) = 0;
	virtual int SetTransform(ETransformType type, const base::_SMatrix* matrix) = 0;
	virtual base::_SMatrix* GetTransform(ETransformType type) = 0;
	virtual void SetVertexShader(uint32_t handle) = 0;
	virtual int DrawIndexedPrimitive(EPrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t baseVertexIndex,
	                                 uint32_t startIndex, uint32_t primitiveCount) = 0;
	virtual int Clear(uint32_t rectCount, const tagRECT* rects, uint32_t flags, uint32_t colour, float z,
	                  uint32_t stencil) = 0;
	virtual int ReleaseAll() = 0;
	virtual const SFormatInfo* GetTextureFormatInfo(uint32_t format) = 0;
	virtual int CopyRects(IBrellSurface* dest, const tagPOINT* destPoint, IBrellSurface* source,
	                      const tagRECT* sourceRect) = 0;
	// New surface objects; the caller releases them.
	virtual IBrellSurface* GetBackBuffer() = 0;
	virtual IBrellSurface* GetDepthStencilSurface() = 0;
	virtual int SetRenderTarget(IBrellSurface* colour, IBrellSurface* depth) = 0;
	virtual IBrellSurface* GetRenderTarget() = 0;
	virtual int DrawPrimitive(EPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
	virtual uint32_t GetVertexSize(uint32_t vertexFormat) = 0;
	virtual bool GetScreenCoordinateFromScene(int32_t out[2], const base::SVector3D& position, bool alsoBehind) = 0;
	virtual bool GetScreenCoordinateFromScene(float out[2], const base::SVector3D& position, bool alsoBehind) = 0;
	virtual bool GetScreenCoordinateFromScene(int32_t out[2], const base::SVector3D& position) = 0;
	virtual bool GetScreenCoordinateFromScene(int32_t out[2], const base::CWorldCoordinate& position,
	                                          const base::SVector3D& sceneOffset) = 0;
	virtual base::SVector3D* ScreenToWorldRay(const int32_t screen[2], base::SVector3D* origin,
	                                          base::SVector3D* direction) = 0;
	virtual bool IsInScene() = 0;
	virtual void SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count) = 0;
	virtual void SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count) = 0;
	virtual void GetRenderTargetSize(uint32_t* width, uint32_t* height) = 0;
	virtual uint32_t GetAvailableTextureMem() = 0;
	virtual void SetDisplayedTexture(IBrellTexture* texture, float x, float y, float width, float height) = 0;
	virtual void SetDisplayedTextureRect(IBrellTexture* texture, float left, float top, float right, float bottom,
	                                     float uLeft, float vTop, float uRight, float vBottom) = 0;
	virtual uint32_t TestCooperativeLevel() = 0;
	virtual void Draw2DQuad(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* cornerColours,
	                        uint32_t colour, bool opaque) = 0;
	virtual void RenderLine(const base::SVector3D& from, const base::SVector3D& to, uint32_t colour) = 0;
	virtual IBrellIndexBuffer* GetCurrentIndexBuffer() = 0;
	virtual IBrellVertexBuffer* GetCurrentVertexBuffer() = 0;
	virtual IBrellMaterial* GetCurrentMaterial() = 0;
	virtual void SelectSkinShader(uint32_t entryIndex, int32_t variant) = 0;
	virtual void GetScreenSize(uint32_t* width, uint32_t* height) = 0;
	virtual void RenderTexture() = 0;
	virtual void ProjectPointsBounds(base::SVector3D* points, int32_t count, tagRECT* out) = 0;
	virtual bool IsInstanceValid() = 0;
	virtual bool ResetDevice() = 0;
	virtual void EnumDisplayModes(base::TValArray<SDisplayMode>* list) = 0;
	virtual bool CheckDeviceLost() = 0;
	virtual uint32_t FillNormalizationCubeMap(IBrellCubeTexture* cube, const base::_SMatrix* rotation, float scale) = 0;
	virtual bool SelectTechnique(const base::CString* techniqueName) = 0;
	virtual void SetLightScale(float scale) = 0;
	virtual CVBIBBufferManager* GetVBIBBufferManager() = 0;

	// Public data, read and written directly by its users.
	base::SVector3D eyePosition = {0, 0, 0};   // written by the scene driver each frame
	base::SVector3D eyeDirection = {0, 0, 0};
	uint32_t cubeMapsSupported = 0;
	uint32_t stencilAvailable = 0;        // 8 stencil bits in the depth buffer
	uint32_t vertexShadersSupported = 0;
	uint32_t pixelShadersSupported = 0;
	uint32_t maxVertexShaderConstants = 0;
	uint32_t reserved = 0;
	uint32_t luvFormatSupported = 0;
	uint32_t dynamicTexturesSupported = 0;
	// Frame statistics, printed and set to 0 by the main loop once per frame.
	uint32_t primitiveCount = 0;          // of indexed draws
	uint32_t indexedDrawCalls = 0;        // one per effect pass
	uint32_t drawCalls = 0;               // non-indexed, one per effect pass
	uint32_t streamSwitches = 0;
	uint32_t indexBufferSwitches = 0;
	uint32_t materialSwitches = 0;
	// 1 when the device draws instanced meshes (0 on the null device).
	uint32_t instancingSupported = 0;
};

// The device, or null before its creation (asserts nothing).
inline IBrell3DHal* HalDevice() { return IBrell3DHal::m_pSingleton; }

// The size that draws land in: the render target's, or, while the device
// reports 0 x 0 (no SetRenderTarget yet, so the back buffer is drawn into),
// the window's client size, which the back buffer has.
void GetDrawTargetSize(IBrell3DHal& device, uint32_t* width, uint32_t* height);
