// The device of the players: IBrell3DHal over the graphics layer
// (platform/gfx, OpenGL 3.3 core), with its resources, effects and
// materials.
//
// The device keeps a registry of its live resources (no references). On
// device loss every effect hears of it first, then the resources in
// ascending priority; after a successful reset the resources in descending
// priority, then the effects, and the initial state is applied again.
// SimulateDeviceLoss drives that cycle in tests: a real OpenGL context is
// never lost.
#pragma once

#include "base/ValArray.h"
#include "platform/gfx/Gfx.h"
#include "render/device/DeviceCommon.h"
#include "render/device/MaterialCommon.h"

class CBrellTexture;

class CBrell3DDirectX8 : public CBrell3DHalBase
{
public:
	explicit CBrell3DDirectX8(S2DInit* init);
	~CBrell3DDirectX8() override;

	// Whether a graphics device exists (false after a failed creation).
	bool IsCreated() const { return m_pDevice != nullptr; }
	gfx::CDevice* Gfx() const { return m_pDevice; }
	uint32_t DepthStencilFormat() const { return m_eDepthFormat; }
	// Test hook: the device reports itself lost; with ready it can be reset,
	// and the next reset answers resetResult.
	void SimulateDeviceLoss(bool ready, uint32_t resetResult = gfx::OK);
	bool IsLost() const { return m_bLost; }
	// Reports a failed graphics call: "%s" with the error's name.
	static bool Check(uint32_t result);

	// The registry of live resources.
	void AddResource(IBrellDeviceResource* resource);
	void RemoveResource(IBrellDeviceResource* resource);
	int32_t ResourceCount() const { return m_Registry.GetSize(); }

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
	uint32_t GetAvailableTextureMem() override;
	uint32_t TestCooperativeLevel() override;
	void Draw2DQuad(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* cornerColours, uint32_t colour,
	                bool opaque) override;
	void RenderLine(const base::SVector3D& from, const base::SVector3D& to, uint32_t colour) override;
	void SelectSkinShader(uint32_t entryIndex, int32_t variant) override;
	void RenderTexture() override;
	bool IsInstanceValid() override { return m_pDevice != nullptr; }
	bool ResetDevice() override;
	void EnumDisplayModes(base::TValArray<SDisplayMode>* list) override;
	bool CheckDeviceLost() override;
	uint32_t FillNormalizationCubeMap(IBrellCubeTexture* cube, const base::_SMatrix* rotation, float scale) override;
	bool SelectTechnique(const base::CString* techniqueName) override;
	void SetLightScale(float scale) override { m_fLightScale = scale; }
	CVBIBBufferManager* GetVBIBBufferManager() override { return m_pBufferManager; }
	// Completes the creation: the shared buffer manager (format 125, 32767
	// vertices per buffer, 32767 indices per block).
	void CreateBufferManager();
	void OnFileChanged(base::IFile* file, unsigned long time) override;

	// Sets the flagged well-known parameters of an effect from the stored state.
	void BindEffectParameters(const SEffectSlot& slot);
	// The frame statistics' counters kept by the buffers.
	void CountStreamSwitch() { ++streamSwitches; }
	void CountIndexSwitch() { ++indexBufferSwitches; }

protected:
	void DrawDebugText(int32_t x, int32_t y, const char* text) override;

private:
	// What the 2D and debug drawing puts back: the device's caches and every
	// state of the graphics layer a draw without an effect can change.
	struct SSavedState
	{
		uint32_t rs[RS_COUNT];
		uint32_t lastZBuffer;
		gfx::CStateBlock* block;
	};
	bool SaveState(SSavedState& saved);
	void RestoreState(SSavedState& saved);

	bool CreateDevice();
	void SetInitialState();
	void ReleaseDeviceResources();
	void RestoreDeviceResources();
	// A reset with the kept parameters, then the restore and the initial
	// state: OK, or the failing result (the device stays lost).
	uint32_t ResetAndRestore();
	// Reads and compiles an effect file; null and the error text on failure.
	gfx::CEffect* CompileEffectFile(base::IFile* file, base::CString& errors);
	// The technique search from a start technique, skipping techniques that
	// use "cub0" when cube maps are missing; null when none is valid.
	const char* FindTechnique(gfx::CEffect* effect, const char* start);
	void RecomputeFlags(SEffectSlot& slot);
	void ReleaseEffects();
	void LogDrawCall(uint32_t numVertices, uint32_t primitiveCount);
	bool DrawWithMaterial(bool indexed, EPrimitiveType type, uint32_t minIndex, uint32_t numVertices,
	                      uint32_t baseVertexIndex, uint32_t startIndex, uint32_t primitives);

	gfx::CAdapter* m_pAdapter = nullptr;
	gfx::CDevice* m_pDevice = nullptr;
	gfx::SPresentParams m_Params = {};
	uint32_t m_uDeviceType = 1;       // 1 hardware, 2 reference
	uint32_t m_uBehaviour = 0;
	gfx::EFormat m_eDisplayFormat = gfx::FMT_X8R8G8B8;
	uint32_t m_eDepthFormat = gfx::FMT_D16;
	uint32_t m_uDefaultZBufferType = 1;
	uint32_t m_uLastZBuffer = 0;  // the depth mode last sent (EnableZBuffer)
	uint32_t m_RS[RS_COUNT];
	float m_fLightScale = 1.0f;
	bool m_bLost = false;
	base::TValArray<IBrellDeviceResource*> m_Registry;
	CVBIBBufferManager* m_pBufferManager = nullptr;
};

// --- Resources ---

// A surface: a level of a texture (registered, fetched again after a reset),
// the device's own depth-stencil surface (registered, made again after a
// reset), or an unregistered wrapper of a device-owned surface (back buffer,
// depth buffer, cube face).
class CBrellSurface : public IBrellSurface
{
public:
	enum EKind
	{
		WRAPPER,
		DEPTH_STENCIL,
		TEXTURE_LEVEL,
	};
	CBrellSurface(CBrell3DDirectX8* device, gfx::CSurface* surface, EKind kind);
	~CBrellSurface() override;

	int GetResourcePriority() override { return RP_SURFACE; }
	void OnDeviceLost() override;
	void OnDeviceReset() override;
	int LockRect(SGfxRect* out, const tagRECT* rect, uint32_t flags) override;
	int UnlockRect() override;
	int GetDesc(SSurfaceInfo* out) override;
	int Clear(uint32_t colour) override;
	int CopyFrom(IBrellSurface* source) override;

	gfx::CSurface* Surface() const { return m_pSurface; }
	// A level of a texture: owner and level, recorded in its level list.
	void SetOwner(CBrellTexture* owner, int level);
	void DetachOwner();
	// Makes the depth-stencil surface of the record (after a loss too).
	bool CreateDepthStencil(uint32_t width, uint32_t height, uint32_t format);

private:
	CBrell3DDirectX8* m_pDevice;
	gfx::CSurface* m_pSurface;  // one reference
	gfx::CSurface* m_pCopy = nullptr;  // the system-memory copy of a lock
	uint32_t m_uCopyFlags = 0;
	EKind m_eKind;
	CBrellTexture* m_pOwner = nullptr;
	int m_iLevel = -1;
	SDepthSurfaceDesc m_DepthDesc = {};
	bool m_bLost = false;
};

class CBrellTexture : public IBrellTexture
{
public:
	CBrellTexture(CBrell3DDirectX8* device, const STextureDesc& desc);  // the alpha bits of its format
	~CBrellTexture() override;
	bool IsCreated() const { return m_pTexture != nullptr; }

	int GetResourcePriority() override { return RP_TEXTURE; }
	void OnDeviceLost() override;
	void OnDeviceReset() override;
	IBrellSurface* GetSurfaceLevel(int level) override;
	int GetAlphaBits() override { return static_cast<int>(m_uAlphaBits); }
	const char* GetName() override { return m_Desc.name; }
	int SetLOD(int level) override;
	int SetMaxLOD(int level) override;
	void GenerateMipSubLevels() override;

	gfx::CTexture* Texture() const { return m_bLost ? nullptr : m_pTexture; }
	const STextureDesc& Desc() const { return m_Desc; }
	void ForgetLevel(CBrellSurface* surface);
	// The graphics texture replaced by one of the image's format (the engine
	// format given), size and levels in the managed pool, filled from the
	// image; DXT data is decoded to A8R8G8B8 where the device cannot sample
	// it. False, and the texture kept, when the new one cannot be made.
	bool TakeImage(const gfx::SDdsImage& image, uint32_t format);

private:
	bool Create();

	CBrell3DDirectX8* m_pDevice;
	STextureDesc m_Desc;
	uint32_t m_uAlphaBits;
	gfx::CTexture* m_pTexture = nullptr;
	bool m_bLost = false;
	bool m_bRegistered = false;
	int m_iCoarsest = 0;
	base::TValArray<CBrellSurface*> m_Levels;
};

class CBrellCubeTexture : public IBrellCubeTexture
{
public:
	CBrellCubeTexture(CBrell3DDirectX8* device, const SCubeTextureDesc& desc);
	~CBrellCubeTexture() override;
	bool IsCreated() const { return m_pTexture != nullptr; }

	int GetResourcePriority() override { return RP_CUBETEXTURE; }
	void OnDeviceLost() override;
	void OnDeviceReset() override;
	IBrellSurface* GetCubeMapSurface(int face, int level) override;

	gfx::CCubeTexture* Texture() const { return m_bLost ? nullptr : m_pTexture; }

private:
	bool Create();

	CBrell3DDirectX8* m_pDevice;
	SCubeTextureDesc m_Desc;
	gfx::CCubeTexture* m_pTexture = nullptr;
	bool m_bLost = false;
};

// Engine values in the graphics layer's terms.
uint32_t ToGfxPool(uint32_t pool);
uint32_t ToGfxUsage(uint32_t usage);
uint32_t ToGfxLock(uint32_t flags);
gfx::EFormat ToGfxFormat(uint32_t format);
uint32_t FromGfxFormat(gfx::EFormat format);

// What vertex and index buffers share: the graphics buffer of the creation
// record, released on loss in the default pool and made again, empty, after
// the reset; locks answer kResultDeviceLost while lost.
template <class TInterface>
class TBrellBuffer : public TInterface
{
public:
	~TBrellBuffer() override
	{
		m_pDevice->RemoveResource(this);
		if (m_pBuffer)
			m_pBuffer->Release();
	}
	bool IsCreated() const { return m_pBuffer != nullptr; }
	gfx::CBuffer* Buffer() const { return m_pBuffer; }

	void OnDeviceLost() override
	{
		if (m_bLost)
			return;
		m_bLost = true;
		if (m_uPool == TP_DEFAULT && m_pBuffer) {
			m_pBuffer->Release();
			m_pBuffer = nullptr;
		}
	}
	void OnDeviceReset() override
	{
		if (!m_bLost)
			return;
		m_bLost = false;
		if (m_uPool == TP_DEFAULT)
			Create();
	}
	uint32_t Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override
	{
		if (data)
			*data = nullptr;
		if (m_bLost || !m_pBuffer)
			return kResultDeviceLost;
		CBrell3DDirectX8::Check(m_pBuffer->Lock(offset, size, data, ToGfxLock(flags)));
		m_bChanged = true;
		return 1;
	}
	uint32_t Unlock() override
	{
		if (m_bLost || !m_pBuffer)
			return kResultDeviceLost;
		CBrell3DDirectX8::Check(m_pBuffer->Unlock());
		return 1;
	}

protected:
	TBrellBuffer(CBrell3DDirectX8* device, uint32_t pool) : m_pDevice(device), m_uPool(pool) {}
	// Makes the graphics buffer; false when it could not be made.
	virtual bool Create() = 0;
	// Registers a made buffer (the constructor's last step).
	void Register()
	{
		if (Create())
			m_pDevice->AddResource(this);
	}

	CBrell3DDirectX8* m_pDevice;
	uint32_t m_uPool;
	gfx::CBuffer* m_pBuffer = nullptr;
	bool m_bChanged = true;
	bool m_bLost = false;
};

class CBrellVertexBuffer : public TBrellBuffer<IBrellVertexBuffer>
{
public:
	CBrellVertexBuffer(CBrell3DDirectX8* device, const SVertexBufferDesc& desc);

	int GetResourcePriority() override { return RP_VERTEXBUFFER; }
	void GetLayout(SVertexLayout* out) override;
	int GetStride() override { return static_cast<int>(m_uStride); }
	uint32_t SetStreamSource(uint32_t stream, uint32_t stride) override;

private:
	bool Create() override;

	SVertexBufferDesc m_Desc;
	SVertexLayout m_Layout;
	uint32_t m_uFvf = 0;
	uint32_t m_uStride = 0;
	uint32_t m_uSize = 0;
};

class CBrellIndexBuffer : public TBrellBuffer<IBrellIndexBuffer>
{
public:
	CBrellIndexBuffer(CBrell3DDirectX8* device, const SIndexBufferDesc& desc);

	int GetResourcePriority() override { return RP_INDEXBUFFER; }
	uint32_t SetIndices(uint32_t baseVertexIndex) override;

private:
	bool Create() override;

	SIndexBufferDesc m_Desc;
	int64_t m_iBase = -1;
};

class CBrellMaterial : public CMaterialBase
{
public:
	CBrellMaterial(CBrell3DDirectX8* device, const SMaterialDesc* desc);

	void OnDeviceReset() override;
	int Apply(uint32_t alpha) override;
	void SetTechnique(uint32_t entry, const char* technique) override;
	int GetBlendKind() override;
	bool ClearTextures() override;
	bool HasAllTextures() override;
	// The fixed-function colours, and the ambient colour the "MatAmb"
	// parameters read.
	const float* Ambient() const { return m_Ambient; }
	const float* DiffuseColour() const { return m_Diffuse; }

private:
	CBrell3DDirectX8* Device() const { return static_cast<CBrell3DDirectX8*>(m_pDevice); }
};
