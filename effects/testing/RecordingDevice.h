// A device for the effects tests: IBrell3DHal over memory, without OpenGL or
// a window.
//
// Every call that changes the device's state or draws goes into one log, in
// order, as a line of the call's name and its arguments ("SetRenderState 1 0",
// "DrawPrimitive 3 0 2"); a test reads it with Calls() and drops it with
// ClearCalls(). Textures (every level), surfaces, vertex and index buffers
// keep their bytes in memory, so what a test or the code under test wrote
// through a lock reads back, and each draw keeps a copy of the vertices and
// indices it used with the material and transforms that were current.
//
// While a CRecordingDevice lives it is IBrell3DHal::m_pSingleton (the one
// before comes back when it goes). Formats 1..14 but A16 are supported and
// resolved as on the null device. Main thread only.
#pragma once

#include "effects/testing/CallLog.h"
#include "render/device/DeviceCommon.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace effectstest {

// The pixels of one surface or texture level.
struct SPixelBlock
{
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t format = 0;  // ETextureFormat
	int32_t pitch = 0;    // bytes of a row (of 4 x 4 blocks for DXT formats)
	std::vector<uint8_t> bytes;

	// The 32-bit ARGB of a pixel of a 16- or 32-bit format (0 for others).
	uint32_t GetARGB(uint32_t x, uint32_t y) const;
	void SetARGB(uint32_t x, uint32_t y, uint32_t argb);
};

// One draw as the device saw it.
struct SDrawCall
{
	bool indexed = false;
	bool quad2D = false;            // Draw2DQuad: rect, colour and texture below
	EPrimitiveType type = PRIM_TRIANGLELIST;
	uint32_t first = 0;             // first vertex, or first index
	uint32_t primitives = 0;
	uint32_t minIndex = 0, vertexCount = 0, baseVertex = 0;
	uint32_t stride = 0;
	uint32_t vertexFormat = 0;      // EVertexFormat flags of the stream, 0 for raw buffers
	std::vector<uint8_t> vertices;  // the vertices used, from the first one used
	std::vector<uint16_t> indices;  // the indices used
	IBrellMaterial* material = nullptr;  // no reference: compare, do not use
	uint32_t effectCode = 0;        // of the material's first entry
	uint32_t alpha = 0;             // of the material's last Apply
	base::_SMatrix world = {}, view = {}, projection = {};
	int32_t rect[4] = {};           // Draw2DQuad: x, y, width, height
	uint32_t colour = 0;
};

class CRecordingDevice : public CBrell3DHalBase
{
public:
	explicit CRecordingDevice(uint32_t width = 640, uint32_t height = 480);
	~CRecordingDevice() override;

	const std::vector<std::string>& Calls() const { return m_Log.Calls(); }
	std::vector<std::string> CallsOf(const std::string& prefix) const { return m_Log.CallsOf(prefix); }
	const std::vector<SDrawCall>& Draws() const { return m_Draws; }
	void ClearCalls()
	{
		m_Log.Clear();
		m_Draws.clear();
	}
	uint32_t RenderState(ERenderState state) const { return state < RS_COUNT ? m_States[state] : 0; }
	// The back buffer's pixels (argb8888).
	SPixelBlock& BackBuffer() { return *m_pBackBuffer; }

	CCallLog& CallLog() { return m_Log; }
	void NoteApply(IBrellMaterial* material, uint32_t alpha);

	void SetRenderState(ERenderState state, uint32_t value) override;
	void SetTextureFactor(uint32_t colour) override;
	void EnableZBuffer(bool enable) override;
	int SetViewport(const SViewport* viewport) override;
	int SetLight(uint32_t index, SLight light) override;
	int LightEnable(uint32_t index, bool enable) override;
	int CreateCubeTexture(const SCubeTextureDesc* desc, IBrellCubeTexture** out) override;
	int CreateTexture(const STextureDesc* desc, IBrellTexture** out) override;
	IBrellSurface* CreateDepthStencilSurface(const SDepthSurfaceDesc* desc, IBrellSurface** out) override;
	int CreateVertexBuffer(const SVertexBufferDesc* desc, IBrellVertexBuffer** out) override;
	int CreateIndexBuffer(const SIndexBufferDesc* desc, IBrellIndexBuffer** out) override;
	int CreateMaterial(const SMaterialDesc* desc, IBrellMaterial** out) override;
	uint32_t AddEffect(uint32_t effectCode, int32_t technique, base::IFile* file) override;
	int IsEffectParameterUsed(uint32_t effectCode, uint32_t parameterCode) override;
	int BeginScene() override;
	int EndScene() override;
	int Present(const tagRECT* source, const tagRECT* dest) override;
	int SetTransform(ETransformType type, const base::_SMatrix* matrix) override;
	void SetVertexShader(uint32_t handle) override;
	int DrawIndexedPrimitive(EPrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t baseVertexIndex,
	                         uint32_t startIndex, uint32_t primitiveCount) override;
	int Clear(uint32_t rectCount, const tagRECT* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) override;
	int ReleaseAll() override;
	int CopyRects(IBrellSurface* dest, const tagPOINT* destPoint, IBrellSurface* source, const tagRECT* sourceRect) override;
	IBrellSurface* GetBackBuffer() override;
	IBrellSurface* GetDepthStencilSurface() override;
	int SetRenderTarget(IBrellSurface* colour, IBrellSurface* depth) override;
	IBrellSurface* GetRenderTarget() override;
	int DrawPrimitive(EPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
	void SetVertexShaderConstant(uint32_t reg, const void* data, uint32_t count) override;
	void SetPixelShaderConstant(uint32_t reg, const void* data, uint32_t count) override;
	uint32_t GetAvailableTextureMem() override { return 64u << 20; }
	uint32_t TestCooperativeLevel() override { return TCL_READY; }
	void Draw2DQuad(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* cornerColours, uint32_t colour,
	                bool opaque) override;
	void RenderLine(const base::SVector3D& from, const base::SVector3D& to, uint32_t colour) override;
	void SelectSkinShader(uint32_t entryIndex, int32_t variant) override;
	void RenderTexture() override {}
	bool IsInstanceValid() override { return true; }
	bool ResetDevice() override { return true; }
	void EnumDisplayModes(base::TValArray<SDisplayMode>*) override {}
	bool CheckDeviceLost() override { return false; }
	uint32_t FillNormalizationCubeMap(IBrellCubeTexture*, const base::_SMatrix*, float) override { return 0; }
	bool SelectTechnique(const base::CString* techniqueName) override;
	void SetLightScale(float scale) override;
	CVBIBBufferManager* GetVBIBBufferManager() override { return nullptr; }
	void OnFileChanged(base::IFile*, unsigned long) override {}

protected:
	void DrawDebugText(int32_t x, int32_t y, const char* text) override;

private:
	SDrawCall CurrentDraw() const;

	IBrell3DHal* m_pSaved;
	CCallLog m_Log;
	std::vector<SDrawCall> m_Draws;
	uint32_t m_States[RS_COUNT] = {};
	uint32_t m_uLastAlpha = 0;
	std::shared_ptr<SPixelBlock> m_pBackBuffer;
	std::shared_ptr<SPixelBlock> m_pDepth;
	std::shared_ptr<SPixelBlock> m_pTarget;  // the colour target, the back buffer at first
};

// The pixels behind a surface of the recording device, null for surfaces of
// another device.
SPixelBlock* PixelsOf(IBrellSurface* surface);
// A surface of the recording device over its own block.
IBrellSurface* MakeSurface(uint32_t format, uint32_t width, uint32_t height);

}  // namespace effectstest
