// The null device: IBrell3DHal for the dedicated server and every run with
// "-nulldevice". Every resource can be made, locked and released, scenes
// begin and end, materials apply, but nothing is drawn or presented and the
// device is never lost. It needs no OpenGL and no display; it answers every
// query with a fixed, harmless value (projections: false and zeros).
//
// Locks of null buffers and surfaces get memory of one scratch block shared
// by all of them (its contents mean nothing); the block grows to the largest
// lock asked for, and blocks handed out before stay valid until the device
// goes.
#pragma once

#include "render/device/DeviceCommon.h"
#include "render/device/MaterialCommon.h"

#include <cstddef>
#include <vector>

class CNulls3DDirectX8 : public CBrell3DHalBase
{
public:
	static constexpr size_t kScratchBytes = 4194304;

	explicit CNulls3DDirectX8(S2DInit* init);
	~CNulls3DDirectX8() override;
	// Whether the creation (the main window) succeeded.
	bool IsCreated() const { return m_bCreated; }

	// Memory for a lock of size bytes.
	void* Scratch(size_t size);

	void SetRenderState(ERenderState, uint32_t) override {}
	void SetTextureFactor(uint32_t) override {}
	void EnableZBuffer(bool) override {}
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
	int Present(const tagRECT*, const tagRECT*) override { return 1; }
	int SetTransform(ETransformType, const base::_SMatrix*) override { return 1; }
	void SetVertexShader(uint32_t) override {}
	int DrawIndexedPrimitive(EPrimitiveType, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 1; }
	int Clear(uint32_t, const tagRECT*, uint32_t, uint32_t, float, uint32_t) override { return 1; }
	int ReleaseAll() override;
	int CopyRects(IBrellSurface*, const tagPOINT*, IBrellSurface*, const tagRECT*) override { return 1; }
	IBrellSurface* GetBackBuffer() override;
	IBrellSurface* GetDepthStencilSurface() override;
	int SetRenderTarget(IBrellSurface* colour, IBrellSurface* depth) override;
	IBrellSurface* GetRenderTarget() override;
	int DrawPrimitive(EPrimitiveType, uint32_t, uint32_t) override { return 1; }
	bool GetScreenCoordinateFromScene(int32_t out[2], const base::SVector3D& position, bool alsoBehind) override;
	bool GetScreenCoordinateFromScene(float out[2], const base::SVector3D& position, bool alsoBehind) override;
	bool GetScreenCoordinateFromScene(int32_t out[2], const base::SVector3D& position) override;
	bool GetScreenCoordinateFromScene(int32_t out[2], const base::CWorldCoordinate& position,
	                                  const base::SVector3D& sceneOffset) override;
	base::SVector3D* ScreenToWorldRay(const int32_t screen[2], base::SVector3D* origin, base::SVector3D* direction) override;
	void ProjectPointsBounds(base::SVector3D* points, int32_t count, tagRECT* out) override;
	void SetVertexShaderConstant(uint32_t, const void*, uint32_t) override {}
	void SetPixelShaderConstant(uint32_t, const void*, uint32_t) override {}
	void GetRenderTargetSize(uint32_t* width, uint32_t* height) override;
	uint32_t GetAvailableTextureMem() override { return 0; }
	uint32_t TestCooperativeLevel() override { return TCL_READY; }
	void Draw2DQuad(int32_t, int32_t, int32_t, int32_t, const uint32_t*, uint32_t, bool) override {}
	void RenderLine(const base::SVector3D&, const base::SVector3D&, uint32_t) override {}
	void SelectSkinShader(uint32_t, int32_t) override {}
	void RenderTexture() override {}
	bool IsInstanceValid() override { return true; }
	bool ResetDevice() override { return true; }
	void EnumDisplayModes(base::TValArray<SDisplayMode>*) override {}
	bool CheckDeviceLost() override { return false; }
	uint32_t FillNormalizationCubeMap(IBrellCubeTexture*, const base::_SMatrix*, float) override { return 0; }
	bool SelectTechnique(const base::CString*) override { return false; }
	void SetLightScale(float) override {}
	CVBIBBufferManager* GetVBIBBufferManager() override { return nullptr; }
	void OnFileChanged(base::IFile*, unsigned long) override {}

protected:
	void DrawDebugText(int32_t, int32_t, const char*) override {}

private:
	bool m_bCreated = false;
	std::vector<unsigned char*> m_Scratch;  // the last is the current block
	size_t m_uScratchBytes = 0;
};

class CNullsMaterial : public CMaterialBase
{
public:
	CNullsMaterial(CNulls3DDirectX8* device, const SMaterialDesc* desc) : CMaterialBase(device, desc) {}

	void OnDeviceReset() override {}
	int Apply(uint32_t alpha) override;
	void SetTechnique(uint32_t, const char*) override {}
	int GetBlendKind() override { return 0; }
	bool ClearTextures() override { return true; }
	bool HasAllTextures() override { return true; }
};
