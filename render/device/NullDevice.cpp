/*
 * Stands in for the 3D device where nothing is drawn. Every null resource keeps only the state its
 * own calls report back. Buffer and surface locks all get memory from the device's scratch blocks
 * through Scratch. Vertex buffers, index buffers and materials count how often they become the
 * current one, in streamSwitches, indexBufferSwitches and materialSwitches. Projection and size
 * queries answer zeros.
 */
#include "render/device/NullDevice.h"

#include "base/Assert.h"
#include "base/Logging.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The null resources keep only what their operations return.
class CNullsSurface : public IBrellSurface
{
public:
	explicit CNullsSurface(CNulls3DDirectX8* device) : m_pDevice(device) {}

	int GetResourcePriority() override { return RP_SURFACE; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	// Points the rectangle at the current scratch block; Scratch(0) never grows it, so any earlier
	// block stays untouched.
	int LockRect(SGfxRect* out, const tagRECT*, uint32_t) override
	{
		if (out)
			*out = {m_pDevice->Scratch(0), 1, 0, 0, m_pDevice->GetTextureFormatInfo(TF_UNKNOWN)};
		return 1;
	}
	int UnlockRect() override { return 1; }
	// Width, height and the rest come back zero, so SetRenderTarget with a null surface records a
	// 0 by 0 target.
	int GetDesc(SSurfaceInfo* out) override
	{
		if (out)
			*out = {0, 0, 0, nullptr};
		return 1;
	}
	int Clear(uint32_t) override { return 1; }
	int CopyFrom(IBrellSurface*) override { return 1; }

private:
	CNulls3DDirectX8* m_pDevice;
};

class CNullsTexture : public IBrellTexture
{
public:
	explicit CNullsTexture(CNulls3DDirectX8* device) : m_pDevice(device) {}

	int GetResourcePriority() override { return RP_TEXTURE; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	// Each call makes a new surface object; levels are not cached or told apart.
	IBrellSurface* GetSurfaceLevel(int) override { return new CNullsSurface(m_pDevice); }
	int GetAlphaBits() override { return 0; }
	const char* GetName() override { return "NullDevice"; }
	int SetLOD(int) override { return -1; }
	int SetMaxLOD(int) override { return -1; }
	void GenerateMipSubLevels() override {}

private:
	CNulls3DDirectX8* m_pDevice;
};

class CNullsCubeTexture : public IBrellCubeTexture
{
public:
	explicit CNullsCubeTexture(CNulls3DDirectX8* device) : m_pDevice(device) {}

	int GetResourcePriority() override { return RP_CUBETEXTURE; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	// Like GetSurfaceLevel, each face and level request gets a fresh surface.
	IBrellSurface* GetCubeMapSurface(int, int) override { return new CNullsSurface(m_pDevice); }

private:
	CNulls3DDirectX8* m_pDevice;
};

class CNullsVertexBuffer : public IBrellVertexBuffer
{
public:
	// With a format and a vertex count, the size comes from the format. For example, a 32-byte
	// stride and 100 vertices give 3200 bytes. Otherwise the raw byteSize serves as both stride
	// and size, and the layout stays cleared.
	CNullsVertexBuffer(CNulls3DDirectX8* device, const SVertexBufferDesc& desc) : m_pDevice(device)
	{
		m_Layout.Clear();
		if (desc.format && desc.vertexCount) {
			ComputeVertexLayout(desc.format, m_Layout, m_uFvf);
			m_uStride = VertexSizeOfFormat(desc.format);
			m_uSize = m_uStride * desc.vertexCount;
		} else {
			m_uStride = m_uSize = desc.byteSize;
		}
	}

	int GetResourcePriority() override { return RP_VERTEXBUFFER; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	void GetLayout(SVertexLayout* out) override
	{
		if (out)
			*out = m_Layout;
	}
	int GetStride() override { return static_cast<int>(m_uStride); }
	// A size of 0 asks for the rest of the buffer from offset: offset 1000 of 3200 gives 2200
	// bytes, and an offset past the end asks for 0. The pointer is always the start of the scratch
	// block, whatever the offset.
	uint32_t Lock(uint32_t offset, uint32_t size, void** data, uint32_t) override
	{
		if (data)
			*data = m_pDevice->Scratch(size ? size : (offset < m_uSize ? m_uSize - offset : 0));
		// A lock marks the buffer changed, so the next SetStreamSource counts a switch even if
		// this buffer is already current.
		m_bChanged = true;
		return 1;
	}
	uint32_t Unlock() override { return 1; }
	// Rebinding the current, unchanged buffer is free; any other bind makes it current and adds
	// one to streamSwitches.
	uint32_t SetStreamSource(uint32_t, uint32_t) override
	{
		if (m_pDevice->GetCurrentVertexBuffer() == this && !m_bChanged)
			return 1;
		m_pDevice->MakeCurrentVertexBuffer(this);
		m_bChanged = false;
		++m_pDevice->streamSwitches;
		return 1;
	}

private:
	CNulls3DDirectX8* m_pDevice;
	SVertexLayout m_Layout;
	uint32_t m_uFvf = 0;
	uint32_t m_uStride = 0;
	uint32_t m_uSize = 0;
	bool m_bChanged = true;
};

class CNullsIndexBuffer : public IBrellIndexBuffer
{
public:
	CNullsIndexBuffer(CNulls3DDirectX8* device, const SIndexBufferDesc& desc) : m_pDevice(device), m_uSize(desc.byteSize) {}

	int GetResourcePriority() override { return RP_INDEXBUFFER; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	uint32_t Lock(uint32_t offset, uint32_t size, void** data, uint32_t) override
	{
		if (data)
			*data = m_pDevice->Scratch(size ? size : (offset < m_uSize ? m_uSize - offset : 0));
		m_bChanged = true;
		return 1;
	}
	uint32_t Unlock() override { return 1; }
	// A switch is counted unless this buffer is current, unchanged and bound with the same base
	// vertex.
	uint32_t SetIndices(uint32_t baseVertexIndex) override
	{
		if (m_pDevice->GetCurrentIndexBuffer() == this && !m_bChanged && m_iBase == static_cast<int64_t>(baseVertexIndex))
			return 1;
		m_pDevice->MakeCurrentIndexBuffer(this);
		m_bChanged = false;
		m_iBase = baseVertexIndex;
		++m_pDevice->indexBufferSwitches;
		return 1;
	}

private:
	CNulls3DDirectX8* m_pDevice;
	uint32_t m_uSize;
	// -1 can never equal a uint32_t base converted to int64_t, so the first SetIndices always
	// counts a switch.
	int64_t m_iBase = -1;
	bool m_bChanged = true;
};

// Nothrow allocation: a failed new gives null, which the Create methods pass to the caller while
// still answering 1.
template <class T, class... A>
T* Make(A&&... args)
{
	return new (std::nothrow) T(std::forward<A>(args)...);
}

}  // namespace

// --- The device ---

CNulls3DDirectX8::CNulls3DDirectX8(S2DInit* init) : CBrell3DHalBase(init, "CNulls3DDirectX8")
{
	// Without an init record, or when ProcessCreationRecord fails, the device stays uncreated and
	// has no scratch block.
	if (!init || !ProcessCreationRecord(init))
		return;
	// Without a platform adapter the supported formats are those every
	// adapter has: the 16- and 32-bit colour formats and A8.
	bool supported[TF_CONCRETE_COUNT] = {};
	for (uint32_t f : {TF_RGB565, TF_ARGB4444, TF_ARGB8888, TF_ARGB1555, TF_A8, TF_XRGB8888})
		supported[f] = true;
	BuildFormatTable(supported);
	// The viewport covers the whole window with depth from 0 to 1.
	m_Viewport = {0, 0, m_Init.width, m_Init.height, 0.0f, 1.0f};
	m_uScratchBytes = kScratchBytes;
	// The first scratch block is 4 MiB, zero-filled; if calloc fails, a null entry is stored and
	// IsCreated answers false.
	m_Scratch.push_back(static_cast<unsigned char*>(calloc(1, kScratchBytes)));
	m_bCreated = m_Scratch.back() != nullptr;
}

CNulls3DDirectX8::~CNulls3DDirectX8()
{
	logging.Log(base::LOG_INFO, "brell3dhal destructor");
	// Bindings are released before the scratch blocks are freed.
	ReleaseBindings();
	for (unsigned char* block : m_Scratch)
		free(block);
}

// Grows only when a lock asks for more than the current block: the new block replaces it as
// current and becomes the new size.
void* CNulls3DDirectX8::Scratch(size_t size)
{
	if (size > m_uScratchBytes) {
		// Earlier locks may still write to the old block: it stays.
		auto* block = static_cast<unsigned char*>(calloc(1, size));
		if (!block) {
			base::BrellAssert(1, "CNulls3DDirectX8: no scratch memory for a lock of %zu bytes", size);
			return nullptr;
		}
		m_Scratch.push_back(block);
		m_uScratchBytes = size;
	}
	// A failed first allocation leaves a null entry at the back, so this answers null then too.
	return m_Scratch.empty() ? nullptr : m_Scratch.back();
}

int CNulls3DDirectX8::SetViewport(const SViewport* viewport)
{
	if (viewport)
		m_Viewport = *viewport;
	return 1;
}

// Lights are numbered from 1 (slot index - 1); an index that CheckLightIndex rejects is ignored,
// and the call still answers 1.
int CNulls3DDirectX8::SetLight(uint32_t index, SLight light)
{
	if (!CheckLightIndex(index))
		return 1;
	m_Lights[index - 1] = light;
	return 1;
}

int CNulls3DDirectX8::LightEnable(uint32_t index, bool enable)
{
	if (CheckLightIndex(index))
		m_LightEnabled[index - 1] = enable;
	return 1;
}

int CNulls3DDirectX8::CreateCubeTexture(const SCubeTextureDesc*, IBrellCubeTexture** out)
{
	if (out)
		*out = Make<CNullsCubeTexture>(this);
	return 1;
}

int CNulls3DDirectX8::CreateTexture(const STextureDesc*, IBrellTexture** out)
{
	if (out)
		*out = Make<CNullsTexture>(this);
	return 1;
}

// The surface is handed back both through out and as the return value.
IBrellSurface* CNulls3DDirectX8::CreateDepthStencilSurface(const SDepthSurfaceDesc* desc, IBrellSurface** out)
{
	base::BrellAssert(desc && desc->format != 0, "CNulls3DDirectX8::CreateDepthStencilSurface\npDesc->Format currently not supported");
	IBrellSurface* surface = Make<CNullsSurface>(this);
	if (out)
		*out = surface;
	return surface;
}

// A null desc gives a null buffer rather than one with a default size.
int CNulls3DDirectX8::CreateVertexBuffer(const SVertexBufferDesc* desc, IBrellVertexBuffer** out)
{
	if (out)
		*out = desc ? Make<CNullsVertexBuffer>(this, *desc) : nullptr;
	return 1;
}

int CNulls3DDirectX8::CreateIndexBuffer(const SIndexBufferDesc* desc, IBrellIndexBuffer** out)
{
	if (out)
		*out = desc ? Make<CNullsIndexBuffer>(this, *desc) : nullptr;
	return 1;
}

int CNulls3DDirectX8::CreateMaterial(const SMaterialDesc* desc, IBrellMaterial** out)
{
	if (out)
		*out = Make<CNullsMaterial>(this, desc);
	return 1;
}

// With no file or no file name, the effect is logged and stored under an empty name. When
// TakeEffectSlot finds no slot, nothing is stored, and the call still answers 1.
uint32_t CNulls3DDirectX8::AddEffect(uint32_t effectCode, int32_t, base::IFile* file)
{
	const char* name = file && file->GetFileName() ? file->GetFileName() : "";
	logging.Log(base::LOG_INFO, "AddEffect:%s", name);
	bool isNew = false;
	const int slot = TakeEffectSlot(effectCode, &isNew);
	if (slot < 0)
		return 1;
	m_Effects[slot].fileName = name;
	m_Effects[slot].code = effectCode;
	return 1;
}

int CNulls3DDirectX8::IsEffectParameterUsed(uint32_t effectCode, uint32_t)
{
	FindEffect(effectCode);
	return 0;
}

int CNulls3DDirectX8::BeginScene()
{
	base::BrellAssert(m_bInScene, "CNulls3DDirectX8::BeginScene already called. No matching EndScene()");
	m_bInScene = true;
	ReleaseBindings();
	return 1;
}

int CNulls3DDirectX8::EndScene()
{
	base::BrellAssert(!m_bInScene, "CNulls3DDirectX8::EndScene already called. No matching BeginScene()");
	m_bInScene = false;
	return 1;
}

// Clearing both current buffers makes the next SetIndices or SetStreamSource of any buffer count a
// switch.
int CNulls3DDirectX8::ReleaseAll()
{
	MakeCurrentIndexBuffer(nullptr);
	MakeCurrentVertexBuffer(nullptr);
	return 1;
}

// Each call makes a new surface; none is kept by the device.
IBrellSurface* CNulls3DDirectX8::GetBackBuffer() { return Make<CNullsSurface>(this); }
IBrellSurface* CNulls3DDirectX8::GetDepthStencilSurface() { return Make<CNullsSurface>(this); }
IBrellSurface* CNulls3DDirectX8::GetRenderTarget() { return Make<CNullsSurface>(this); }

// Records the colour surface's size, 0 by 0 when it is null; the depth surface is ignored.
int CNulls3DDirectX8::SetRenderTarget(IBrellSurface* colour, IBrellSurface*)
{
	SSurfaceInfo info = {};
	if (colour)
		colour->GetDesc(&info);
	m_uTargetWidth = info.width;
	m_uTargetHeight = info.height;
	return 1;
}

void CNulls3DDirectX8::GetRenderTargetSize(uint32_t* width, uint32_t* height)
{
	if (width)
		*width = 0;
	if (height)
		*height = 0;
}

// The null device sets no view or projection: its projections give nothing.
bool CNulls3DDirectX8::GetScreenCoordinateFromScene(int32_t out[2], const base::SVector3D&, bool)
{
	out[0] = out[1] = 0;
	return false;
}

bool CNulls3DDirectX8::GetScreenCoordinateFromScene(float out[2], const base::SVector3D&, bool)
{
	out[0] = out[1] = 0.0f;
	return false;
}

bool CNulls3DDirectX8::GetScreenCoordinateFromScene(int32_t out[2], const base::SVector3D&)
{
	out[0] = out[1] = 0;
	return false;
}

bool CNulls3DDirectX8::GetScreenCoordinateFromScene(int32_t out[2], const base::CWorldCoordinate&, const base::SVector3D&)
{
	out[0] = out[1] = 0;
	return false;
}

// Answers the origin pointer, which is null when the caller passed null.
base::SVector3D* CNulls3DDirectX8::ScreenToWorldRay(const int32_t*, base::SVector3D* origin, base::SVector3D* direction)
{
	if (origin)
		*origin = base::SVector3D(0, 0, 0);
	if (direction)
		*direction = base::SVector3D(0, 0, 0);
	return origin;
}

void CNulls3DDirectX8::ProjectPointsBounds(base::SVector3D*, int32_t, tagRECT* out)
{
	if (out)
		*out = {0, 0, 0, 0};
}

// --- The material ---

int CNullsMaterial::Apply(uint32_t)
{
	// Same rule as the buffers: applying the current, unchanged material is free, anything else
	// becomes current and counts in materialSwitches.
	if (m_pDevice->GetCurrentMaterial() == this && !m_bChanged)
		return 1;
	m_pDevice->MakeCurrentMaterial(this);
	m_bChanged = false;
	++m_pDevice->materialSwitches;
	return 1;
}
