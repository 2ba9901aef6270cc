/*
 * Plays the part of the rendering device in tests: every call is logged to the device's call log,
 * and the effect of each call is kept in memory so tests can inspect it. While it exists it is the
 * HAL singleton, and it puts the previous singleton back when destroyed. Pixels live in shared
 * blocks. The back buffer, the depth surface, each texture level and each cube face are blocks.
 * Every surface object handed out wraps one of these blocks, so writes through any of them reach
 * the same pixels. Buffers become current through SetStreamSource and SetIndices. Each draw then
 * becomes an SDrawCall. It carries the material, the alpha and the transforms, plus copies of the
 * vertex and index bytes taken from the current buffers at that moment.
 */
#include "effects/testing/RecordingDevice.h"

#include "render/device/MaterialCommon.h"
#include "render/device/VertexFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace effectstest {

namespace {

// DXT formats compress the image in square blocks of 4 by 4 pixels.
constexpr uint32_t kDxtBlockEdge = 4;

// A range test, so it relies on the DXT formats being numbered consecutively from TF_DXT1 to
// TF_DXT5.
bool IsDxt(uint32_t format) { return format >= TF_DXT1 && format <= TF_DXT5; }

// DXT1 and DXT1A use 8 bytes per 4x4 block; the other DXT formats use 16.
uint32_t DxtBlockBytes(uint32_t format) { return format == TF_DXT1 || format == TF_DXT1A ? 8 : 16; }

// For DXT the pitch counts whole blocks per row. Example: DXT1 at 10 x 6 gives 3 blocks of 8
// bytes, so a pitch of 24, times 2 block rows, is 48 bytes. Other formats round bits per pixel up
// to whole bytes: a 16-bit format 10 wide has a pitch of 20 and one row per pixel row. The bytes
// start zeroed.
std::shared_ptr<SPixelBlock> NewBlock(uint32_t format, uint32_t width, uint32_t height)
{
	auto block = std::make_shared<SPixelBlock>();
	block->width = width;
	block->height = height;
	block->format = format;
	uint32_t rows = height;
	if (IsDxt(format)) {
		block->pitch = static_cast<int32_t>((width + kDxtBlockEdge - 1) / kDxtBlockEdge * DxtBlockBytes(format));
		rows = (height + kDxtBlockEdge - 1) / kDxtBlockEdge;
	} else {
		block->pitch = static_cast<int32_t>(width * ((FormatRecord(format).bitsPerPixel + 7u) / 8u));
	}
	block->bytes.assign(static_cast<size_t>(block->pitch) * rows, 0);
	return block;
}

// --- Resources ---

class CRecordingSurface : public IBrellSurface
{
public:
	CRecordingSurface(CRecordingDevice* device, std::shared_ptr<SPixelBlock> block)
	    : m_pDevice(device), m_pBlock(std::move(block))
	{
	}

	int GetResourcePriority() override { return RP_SURFACE; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	// Never fails: with a null out nothing is filled in but 1 is still returned.
	int LockRect(SGfxRect* out, const tagRECT* rect, uint32_t flags) override
	{
		if (m_pDevice)
			m_pDevice->CallLog().Log("LockRect %u", flags);
		if (!out)
			return 1;
		SPixelBlock& b = *m_pBlock;
		// For DXT the per-pixel size is taken as 0, so a rectangle's left edge does not move the
		// offset.
		const uint32_t bytes = IsDxt(b.format) ? 0 : (FormatRecord(b.format).bitsPerPixel + 7u) / 8u;
		size_t offset = 0;
		uint32_t width = b.width, height = b.height;
		// Only a non-empty rectangle lying fully inside the surface is honoured; anything else
		// locks the whole surface. Example: {2,1,6,4} on a 16-wide ARGB8888 surface has a pitch of
		// 64, giving offset 1*64 + 2*4 = 72 with a 4 x 3 area. The pitch stays the full row's, so
		// row stepping still works.
		if (rect && rect->left >= 0 && rect->top >= 0 && rect->right <= static_cast<int32_t>(b.width) &&
		    rect->bottom <= static_cast<int32_t>(b.height) && rect->left < rect->right && rect->top < rect->bottom) {
			offset = static_cast<size_t>(rect->top) * static_cast<size_t>(b.pitch) + static_cast<size_t>(rect->left) * bytes;
			width = static_cast<uint32_t>(rect->right - rect->left);
			height = static_cast<uint32_t>(rect->bottom - rect->top);
		}
		*out = {b.bytes.data() + offset, b.pitch, width, height, &FormatRecord(b.format)};
		return 1;
	}
	int UnlockRect() override
	{
		if (m_pDevice)
			m_pDevice->CallLog().Log("UnlockRect");
		// Nothing to write back, because the lock handed out the block's own bytes.
		return 1;
	}
	int GetDesc(SSurfaceInfo* out) override
	{
		if (out)
			*out = {m_pBlock->width, m_pBlock->height, m_pBlock->format, &FormatRecord(m_pBlock->format)};
		return 1;
	}
	// Goes through the format's per-pixel conversion, so a DXT surface stays unchanged.
	int Clear(uint32_t colour) override
	{
		for (uint32_t y = 0; y < m_pBlock->height; ++y)
			for (uint32_t x = 0; x < m_pBlock->width; ++x)
				m_pBlock->SetARGB(x, y, colour);
		return 1;
	}
	int CopyFrom(IBrellSurface* source) override
	{
		// Only surfaces made in this file can be a source, and only at the same size. Pixels pass
		// through ARGB, so the two formats may differ.
		const SPixelBlock* from = PixelsOf(source);
		if (!from || from->width != m_pBlock->width || from->height != m_pBlock->height)
			return 0;
		for (uint32_t y = 0; y < m_pBlock->height; ++y)
			for (uint32_t x = 0; x < m_pBlock->width; ++x)
				m_pBlock->SetARGB(x, y, from->GetARGB(x, y));
		return 1;
	}

	SPixelBlock* Block() const { return m_pBlock.get(); }
	const std::shared_ptr<SPixelBlock>& Shared() const { return m_pBlock; }

private:
	CRecordingDevice* m_pDevice;  // null: a surface made by MakeSurface, not logged
	std::shared_ptr<SPixelBlock> m_pBlock;
};

class CRecordingTexture : public IBrellTexture
{
public:
	CRecordingTexture(CRecordingDevice* device, const STextureDesc& desc, uint32_t format) : m_pDevice(device)
	{
		// Names longer than kTextureNameChars are cut.
		snprintf(m_Name, sizeof m_Name, "%s", desc.name);
		// A width or height of 0 is treated as 1.
		uint32_t w = desc.width ? desc.width : 1, h = desc.height ? desc.height : 1;
		// A level count of 0 builds the full chain down to 1 x 1: 8 x 2 gives 8x2, 4x1, 2x1 and
		// 1x1. Otherwise the chain stops at the requested count or at 1 x 1, whichever comes
		// first, so 4 x 4 with 5 levels gives only 3.
		for (uint32_t level = 0; desc.levels == 0 || level < desc.levels; ++level) {
			m_Levels.push_back(NewBlock(format, w, h));
			if (w == 1 && h == 1)
				break;
			w = std::max(1u, w / 2);
			h = std::max(1u, h / 2);
		}
	}

	int GetResourcePriority() override { return RP_TEXTURE; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	IBrellSurface* GetSurfaceLevel(int level) override
	{
		if (level < 0 || static_cast<size_t>(level) >= m_Levels.size())
			return nullptr;
		// Each call returns a new surface over the same level's pixels, and returns null for a
		// level out of range.
		return new (std::nothrow) CRecordingSurface(m_pDevice, m_Levels[static_cast<size_t>(level)]);
	}
	// Read from the top level's format; a texture with no levels reports 0.
	int GetAlphaBits() override { return m_Levels.empty() ? 0 : FormatRecord(m_Levels[0]->format).alphaBits; }
	const char* GetName() override { return m_Name; }
	int SetLOD(int) override { return 0; }
	int SetMaxLOD(int) override { return 0; }
	void GenerateMipSubLevels() override {}

private:
	CRecordingDevice* m_pDevice;
	char m_Name[kTextureNameChars + 1] = {};
	std::vector<std::shared_ptr<SPixelBlock>> m_Levels;
};

class CRecordingCubeTexture : public IBrellCubeTexture
{
public:
	CRecordingCubeTexture(CRecordingDevice* device, const SCubeTextureDesc& desc) : m_pDevice(device)
	{
		// Format 0 falls back to ARGB8888 and edge 0 to 1; the six faces are separate blocks.
		for (auto& face : m_Faces)
			face = NewBlock(desc.format ? desc.format : TF_ARGB8888, desc.edge ? desc.edge : 1, desc.edge ? desc.edge : 1);
	}

	int GetResourcePriority() override { return RP_CUBETEXTURE; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	IBrellSurface* GetCubeMapSurface(int face, int level) override
	{
		// Only level 0 exists per face.
		if (face < 0 || face >= 6 || level != 0)
			return nullptr;
		return new (std::nothrow) CRecordingSurface(m_pDevice, m_Faces[face]);
	}

private:
	CRecordingDevice* m_pDevice;
	std::shared_ptr<SPixelBlock> m_Faces[6];
};

// A buffer of bytes with the device's locks; vertex and index buffers differ
// only in how they are bound.
class CBytes
{
public:
	explicit CBytes(uint32_t size) : m_Bytes(size, 0) {}

	// With a null data pointer, nothing is handed out and 1 is returned. An offset inside the
	// buffer yields a pointer at that offset. An offset past the end yields null and
	// kResultDeviceFail. The size matters only in the offset 0, size 0 case.
	uint32_t Lock(uint32_t offset, uint32_t size, void** data)
	{
		if (!data)
			return 1;
		*data = offset < m_Bytes.size() || (offset == 0 && size == 0) ? m_Bytes.data() + std::min<size_t>(offset, m_Bytes.size())
		                                                                 : nullptr;
		return *data ? 1 : kResultDeviceFail;
	}
	// size bytes from offset, as far as the buffer reaches.
	std::vector<uint8_t> Copy(size_t offset, size_t size) const
	{
		// An offset past the end gives an empty copy, and the size is clipped to what remains.
		if (offset >= m_Bytes.size())
			return {};
		size = std::min(size, m_Bytes.size() - offset);
		return std::vector<uint8_t>(m_Bytes.begin() + static_cast<ptrdiff_t>(offset),
		                            m_Bytes.begin() + static_cast<ptrdiff_t>(offset + size));
	}
	const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

private:
	std::vector<uint8_t> m_Bytes;
};

class CRecordingVertexBuffer : public IBrellVertexBuffer
{
public:
	// The members are initialised in their declaration order (format, stride, bytes), which these
	// expressions rely on. A format is used only together with a non-zero vertex count: for
	// example a 24-byte format with 100 vertices gives 2400 bytes. Otherwise the buffer is raw,
	// byteSize long, and its stride is byteSize.
	CRecordingVertexBuffer(CRecordingDevice* device, const SVertexBufferDesc& desc)
	    : m_pDevice(device), m_uFormat(desc.format && desc.vertexCount ? desc.format : 0),
	      m_uStride(m_uFormat ? VertexSizeOfFormat(desc.format) : desc.byteSize),
	      m_Bytes(m_uFormat ? m_uStride * desc.vertexCount : desc.byteSize)
	{
		m_Layout.Clear();
		uint32_t fvf = 0;
		// The FVF value computed alongside the layout is discarded; raw buffers keep a cleared
		// layout.
		if (m_uFormat)
			ComputeVertexLayout(m_uFormat, m_Layout, fvf);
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
	uint32_t Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override
	{
		m_pDevice->CallLog().Log("VertexBuffer::Lock %u %u %u", offset, size, flags);
		return m_Bytes.Lock(offset, size, data);
	}
	uint32_t Unlock() override
	{
		m_pDevice->CallLog().Log("VertexBuffer::Unlock");
		return 1;
	}
	// The stride argument is only logged; the buffer keeps its own stride. Each call counts as a
	// stream switch, even for the buffer already current.
	uint32_t SetStreamSource(uint32_t stream, uint32_t stride) override
	{
		m_pDevice->CallLog().Log("SetStreamSource %u %u", stream, stride);
		m_pDevice->MakeCurrentVertexBuffer(this);
		++m_pDevice->streamSwitches;
		return 1;
	}

	uint32_t Format() const { return m_uFormat; }
	uint32_t Stride() const { return m_uStride; }
	const CBytes& Bytes() const { return m_Bytes; }

private:
	CRecordingDevice* m_pDevice;
	uint32_t m_uFormat;
	uint32_t m_uStride;
	CBytes m_Bytes;
	SVertexLayout m_Layout;
};

class CRecordingIndexBuffer : public IBrellIndexBuffer
{
public:
	CRecordingIndexBuffer(CRecordingDevice* device, const SIndexBufferDesc& desc) : m_pDevice(device), m_Bytes(desc.byteSize) {}

	int GetResourcePriority() override { return RP_INDEXBUFFER; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	uint32_t Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override
	{
		m_pDevice->CallLog().Log("IndexBuffer::Lock %u %u %u", offset, size, flags);
		return m_Bytes.Lock(offset, size, data);
	}
	uint32_t Unlock() override
	{
		m_pDevice->CallLog().Log("IndexBuffer::Unlock");
		return 1;
	}
	// The base vertex index is only logged here; the indexed draw takes its own.
	uint32_t SetIndices(uint32_t baseVertexIndex) override
	{
		m_pDevice->CallLog().Log("SetIndices %u", baseVertexIndex);
		m_pDevice->MakeCurrentIndexBuffer(this);
		++m_pDevice->indexBufferSwitches;
		return 1;
	}

	const CBytes& Bytes() const { return m_Bytes; }

private:
	CRecordingDevice* m_pDevice;
	CBytes m_Bytes;
};

class CRecordingMaterial : public CMaterialBase
{
public:
	// The recording device is also kept under its own type, which is what makes CallLog and
	// NoteApply reachable.
	CRecordingMaterial(CRecordingDevice* device, const SMaterialDesc* desc) : CMaterialBase(device, desc), m_pRecorder(device) {}

	void OnDeviceReset() override {}
	int Apply(uint32_t alpha) override
	{
		// Logs the first entry's effect code, or 0 for a material with no entries.
		m_pRecorder->CallLog().Log("Material::Apply %08x %u", m_Desc.entryCount ? m_Desc.entries[0].effectCode : 0, alpha);
		m_pRecorder->NoteApply(this, alpha);
		// A material switch is counted only when a different material becomes current.
		if (m_pDevice->GetCurrentMaterial() != this) {
			m_pDevice->MakeCurrentMaterial(this);
			++m_pDevice->materialSwitches;
		}
		m_bChanged = false;
		return 1;
	}
	void SetTechnique(uint32_t entry, const char* technique) override
	{
		m_pRecorder->CallLog().Log("Material::SetTechnique %u %s", entry, technique ? technique : "");
	}
	// Fixed answers: blend kind 0, and the texture queries always succeed.
	int GetBlendKind() override { return 0; }
	bool ClearTextures() override { return true; }
	bool HasAllTextures() override { return true; }

private:
	CRecordingDevice* m_pRecorder;
};

// Vertices a primitive list of the kind and count uses.
uint32_t VerticesOf(EPrimitiveType type, uint32_t primitives)
{
	// Example: a strip or fan of 3 triangles uses 5 vertices; a line strip of 0 lines uses 0.
	// Unknown kinds count as 0.
	switch (type) {
	case PRIM_POINTLIST: return primitives;
	case PRIM_LINELIST: return 2 * primitives;
	case PRIM_LINESTRIP: return primitives ? primitives + 1 : 0;
	case PRIM_TRIANGLELIST: return 3 * primitives;
	case PRIM_TRIANGLESTRIP:
	case PRIM_TRIANGLEFAN: return primitives ? primitives + 2 : 0;
	default: return 0;
	}
}

}  // namespace

// --- Pixels ---

// Through the rectangle's own conversion (DXT blocks read 0 and are not
// written).
uint32_t SPixelBlock::GetARGB(uint32_t x, uint32_t y) const
{
	// The cast only satisfies SGfxRect's pointer type; this path only reads.
	const SGfxRect r = {const_cast<uint8_t*>(bytes.data()), pitch, width, height, &FormatRecord(format)};
	return IsDxt(format) ? 0 : r.GetARGB(static_cast<int>(x), static_cast<int>(y));
}

void SPixelBlock::SetARGB(uint32_t x, uint32_t y, uint32_t argb)
{
	SGfxRect r = {bytes.data(), pitch, width, height, &FormatRecord(format)};
	if (!IsDxt(format))
		r.SetARGB(static_cast<int>(x), static_cast<int>(y), argb);
}

SPixelBlock* PixelsOf(IBrellSurface* surface)
{
	// Null for surfaces that did not come from this file.
	auto* s = dynamic_cast<CRecordingSurface*>(surface);
	return s ? s->Block() : nullptr;
}

IBrellSurface* MakeSurface(uint32_t format, uint32_t width, uint32_t height)
{
	// Without a device, locks on this surface are not logged.
	return new (std::nothrow) CRecordingSurface(nullptr, NewBlock(format, width, height));
}

// --- The device ---

CRecordingDevice::CRecordingDevice(uint32_t width, uint32_t height)
    : CBrell3DHalBase(nullptr, "CRecordingDevice"), m_pSaved(IBrell3DHal::m_pSingleton)
{
	m_Init.width = width;
	m_Init.height = height;
	m_Init.bits = 32;
	m_Init.windowed = 1;
	// Every concrete format is marked supported before the table is built.
	bool supported[TF_CONCRETE_COUNT];
	for (bool& s : supported)
		s = true;
	BuildFormatTable(supported);
	m_Viewport = {0, 0, width, height, 0.0f, 1.0f};
	m_uTargetWidth = width;
	m_uTargetHeight = height;
	// Sets 1 on each transform's diagonal.
	for (auto& t : m_Transforms)
		for (int i = 0; i < 4; ++i)
			t.m[i][i] = 1.0f;
	// The depth surface is kept as an ARGB8888 block as well, and rendering starts on the back
	// buffer.
	m_pBackBuffer = NewBlock(TF_ARGB8888, width, height);
	m_pDepth = NewBlock(TF_ARGB8888, width, height);
	m_pTarget = m_pBackBuffer;
	IBrell3DHal::m_pSingleton = this;
}

CRecordingDevice::~CRecordingDevice()
{
	ReleaseBindings();
	// Only restores the saved singleton if this device is still the current one, so a device
	// installed after it is left in place.
	if (IBrell3DHal::m_pSingleton == this)
		IBrell3DHal::m_pSingleton = m_pSaved;
}

// Keeps the alpha so that the next recorded draw carries it.
void CRecordingDevice::NoteApply(IBrellMaterial*, uint32_t alpha) { m_uLastAlpha = alpha; }

void CRecordingDevice::SetRenderState(ERenderState state, uint32_t value)
{
	m_Log.Log("SetRenderState %u %u", state, value);
	// States at or beyond RS_COUNT are logged but not stored.
	if (state < RS_COUNT)
		m_States[state] = value;
}

void CRecordingDevice::SetTextureFactor(uint32_t colour) { m_Log.Log("SetTextureFactor %08x", colour); }
void CRecordingDevice::EnableZBuffer(bool enable) { m_Log.Log("EnableZBuffer %d", enable ? 1 : 0); }

int CRecordingDevice::SetViewport(const SViewport* viewport)
{
	if (viewport) {
		m_Log.Log("SetViewport %u %u %u %u", viewport->X, viewport->Y, viewport->Width, viewport->Height);
		m_Viewport = *viewport;
	}
	return 1;
}

int CRecordingDevice::SetLight(uint32_t index, SLight light)
{
	m_Log.Log("SetLight %u", index);
	// Lights are numbered from 1: light 1 is kept in slot 0.
	if (CheckLightIndex(index))
		m_Lights[index - 1] = light;
	return 1;
}

int CRecordingDevice::LightEnable(uint32_t index, bool enable)
{
	m_Log.Log("LightEnable %u %d", index, enable ? 1 : 0);
	CheckLightIndex(index);
	return 1;
}

int CRecordingDevice::CreateCubeTexture(const SCubeTextureDesc* desc, IBrellCubeTexture** out)
{
	m_Log.Log("CreateCubeTexture %u", desc ? desc->edge : 0);
	// Reports 0 when out or desc is null, or when allocation fails.
	if (out)
		*out = desc ? new (std::nothrow) CRecordingCubeTexture(this, *desc) : nullptr;
	return out && *out ? 1 : 0;
}

int CRecordingDevice::CreateTexture(const STextureDesc* desc, IBrellTexture** out)
{
	if (!desc || !out)
		return 0;
	// A format that resolves to 0 yields no texture and 0; the log shows the resolved format, not
	// the requested one.
	const uint32_t format = ResolveFormat(desc->format);
	m_Log.Log("CreateTexture %u %u %u %u %s", format, desc->width, desc->height, desc->levels, desc->name);
	*out = format ? new (std::nothrow) CRecordingTexture(this, *desc, format) : nullptr;
	return *out ? 1 : 0;
}

IBrellSurface* CRecordingDevice::CreateDepthStencilSurface(const SDepthSurfaceDesc* desc, IBrellSurface** out)
{
	m_Log.Log("CreateDepthStencilSurface %u %u", desc ? desc->width : 0, desc ? desc->height : 0);
	// The surface is returned directly as well as through out; a null desc gives null.
	IBrellSurface* surface =
	    desc ? new (std::nothrow) CRecordingSurface(this, NewBlock(TF_ARGB8888, desc->width, desc->height)) : nullptr;
	if (out)
		*out = surface;
	return surface;
}

int CRecordingDevice::CreateVertexBuffer(const SVertexBufferDesc* desc, IBrellVertexBuffer** out)
{
	if (!desc || !out)
		return 0;
	m_Log.Log("CreateVertexBuffer %u %u %u %u", desc->format, desc->vertexCount, desc->usage, desc->pool);
	*out = new (std::nothrow) CRecordingVertexBuffer(this, *desc);
	return *out ? 1 : 0;
}

int CRecordingDevice::CreateIndexBuffer(const SIndexBufferDesc* desc, IBrellIndexBuffer** out)
{
	if (!desc || !out)
		return 0;
	m_Log.Log("CreateIndexBuffer %u %u %u", desc->usage, desc->pool, desc->byteSize);
	*out = desc->byteSize ? new (std::nothrow) CRecordingIndexBuffer(this, *desc) : nullptr;
	return *out ? 1 : 0;
}

int CRecordingDevice::CreateMaterial(const SMaterialDesc* desc, IBrellMaterial** out)
{
	m_Log.Log("CreateMaterial %08x", desc && desc->entryCount ? desc->entries[0].effectCode : 0);
	if (out)
		*out = new (std::nothrow) CRecordingMaterial(this, desc);
	// Reports 1 even when out is null or allocation failed.
	return 1;
}

uint32_t CRecordingDevice::AddEffect(uint32_t effectCode, int32_t technique, base::IFile* file)
{
	m_Log.Log("AddEffect %s %d", SFourCCText(effectCode).c_str(), technique);
	bool isNew = false;
	// No free slot fails the call; otherwise only the code and the file's name are recorded, and
	// the file is not read.
	const int slot = TakeEffectSlot(effectCode, &isNew);
	if (slot < 0)
		return kResultDeviceFail;
	m_Effects[slot].code = effectCode;
	m_Effects[slot].fileName = file && file->GetFileName() ? file->GetFileName() : "";
	return 1;
}

int CRecordingDevice::IsEffectParameterUsed(uint32_t, uint32_t) { return 0; }

int CRecordingDevice::BeginScene()
{
	m_Log.Log("BeginScene");
	// The flag the scene queries (IsInScene) read; EndScene clears it.
	m_bInScene = true;
	return 1;
}

int CRecordingDevice::EndScene()
{
	m_Log.Log("EndScene");
	m_bInScene = false;
	return 1;
}

int CRecordingDevice::Present(const tagRECT*, const tagRECT*)
{
	m_Log.Log("Present");
	return 1;
}

int CRecordingDevice::SetTransform(ETransformType type, const base::_SMatrix* matrix)
{
	m_Log.Log("SetTransform %u", type);
	// An out-of-range type or a null matrix is logged but changes nothing.
	if (type < TT_COUNT && matrix)
		m_Transforms[type] = *matrix;
	return 1;
}

void CRecordingDevice::SetVertexShader(uint32_t handle) { m_Log.Log("SetVertexShader %u", handle); }

// Copies the transforms, so a later SetTransform does not alter a draw already recorded.
SDrawCall CRecordingDevice::CurrentDraw() const
{
	SDrawCall d;
	d.material = m_pCurrentMaterial;
	if (m_pCurrentMaterial) {
		const SMaterialDesc* desc = m_pCurrentMaterial->GetDescPtr();
		d.effectCode = desc && desc->entryCount ? desc->entries[0].effectCode : 0;
	}
	d.alpha = m_uLastAlpha;
	d.world = m_Transforms[TT_WORLD];
	d.view = m_Transforms[TT_VIEW];
	d.projection = m_Transforms[TT_PROJECTION];
	return d;
}

int CRecordingDevice::DrawPrimitive(EPrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
	m_Log.Log("DrawPrimitive %u %u %u", type, startVertex, primitiveCount);
	SDrawCall d = CurrentDraw();
	d.type = type;
	d.first = startVertex;
	d.primitives = primitiveCount;
	d.vertexCount = VerticesOf(type, primitiveCount);
	if (auto* vb = dynamic_cast<CRecordingVertexBuffer*>(m_pCurrentVertexBuffer)) {
		d.stride = vb->Stride();
		d.vertexFormat = vb->Format();
		// Example: a triangle list of 2 primitives from vertex 3 with stride 24 copies 6 vertices,
		// bytes 72 to 215, clipped to the buffer. Only a vertex buffer made here is read;
		// otherwise the vertices stay empty.
		d.vertices = vb->Bytes().Copy(size_t{startVertex} * d.stride, size_t{d.vertexCount} * d.stride);
	}
	m_Draws.push_back(std::move(d));
	++drawCalls;
	return 1;
}

int CRecordingDevice::DrawIndexedPrimitive(EPrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                           uint32_t baseVertexIndex, uint32_t startIndex, uint32_t primitiveCount)
{
	m_Log.Log("DrawIndexedPrimitive %u %u %u %u %u %u", type, minIndex, numVertices, baseVertexIndex, startIndex, primitiveCount);
	SDrawCall d = CurrentDraw();
	d.indexed = true;
	d.type = type;
	d.minIndex = minIndex;
	d.vertexCount = numVertices;
	d.baseVertex = baseVertexIndex;
	d.first = startIndex;
	d.primitives = primitiveCount;
	if (auto* ib = dynamic_cast<CRecordingIndexBuffer*>(m_pCurrentIndexBuffer)) {
		// Indices are read as 2-byte values starting at startIndex. Example: a triangle list of 4
		// primitives from index 6 reads bytes 12 to 35, which is 12 indices.
		const std::vector<uint8_t> bytes = ib->Bytes().Copy(size_t{startIndex} * 2, size_t{VerticesOf(type, primitiveCount)} * 2);
		d.indices.resize(bytes.size() / 2);
		if (!d.indices.empty())
			memcpy(d.indices.data(), bytes.data(), d.indices.size() * 2);
	}
	if (auto* vb = dynamic_cast<CRecordingVertexBuffer*>(m_pCurrentVertexBuffer)) {
		d.stride = vb->Stride();
		d.vertexFormat = vb->Format();
		// Vertices are copied from baseVertexIndex + minIndex onward, numVertices of them, so the
		// recorded indices refer to vertices counted from baseVertexIndex.
		d.vertices = vb->Bytes().Copy((size_t{baseVertexIndex} + minIndex) * d.stride, size_t{numVertices} * d.stride);
	}
	m_Draws.push_back(std::move(d));
	++indexedDrawCalls;
	IBrell3DHal::primitiveCount += primitiveCount;
	return 1;
}

int CRecordingDevice::Clear(uint32_t rectCount, const tagRECT*, uint32_t flags, uint32_t colour, float z, uint32_t stencil)
{
	m_Log.Log("Clear %u %u %08x %g %u", rectCount, flags, colour, static_cast<double>(z), stencil);
	// Only the colour target is filled, through its format, and over its whole area: the
	// rectangles are ignored and depth and stencil are not kept.
	if (flags & CLEAR_TARGET) {
		for (uint32_t y = 0; y < m_pTarget->height; ++y)
			for (uint32_t x = 0; x < m_pTarget->width; ++x)
				m_pTarget->SetARGB(x, y, colour);
	}
	return 1;
}

int CRecordingDevice::ReleaseAll()
{
	m_Log.Log("ReleaseAll");
	// Drops the current buffer bindings, so later draws record no vertex or index bytes until new
	// ones are bound.
	MakeCurrentIndexBuffer(nullptr);
	MakeCurrentVertexBuffer(nullptr);
	return 1;
}

int CRecordingDevice::CopyRects(IBrellSurface* dest, const tagPOINT*, IBrellSurface* source, const tagRECT*)
{
	m_Log.Log("CopyRects");
	// The point and rectangle are ignored: CopyFrom copies whole surfaces of the same size.
	return dest ? dest->CopyFrom(source) : 0;
}

// Each call returns a new wrapper over the shared block, which the caller releases; drawing or
// clearing through it changes the device's own buffer.
IBrellSurface* CRecordingDevice::GetBackBuffer() { return new (std::nothrow) CRecordingSurface(this, m_pBackBuffer); }
IBrellSurface* CRecordingDevice::GetDepthStencilSurface() { return new (std::nothrow) CRecordingSurface(this, m_pDepth); }
IBrellSurface* CRecordingDevice::GetRenderTarget() { return new (std::nothrow) CRecordingSurface(this, m_pTarget); }

int CRecordingDevice::SetRenderTarget(IBrellSurface* colour, IBrellSurface* depth)
{
	m_Log.Log("SetRenderTarget %s %s", colour ? "colour" : "null", depth ? "depth" : "null");
	auto* target = dynamic_cast<CRecordingSurface*>(colour);
	// A null target, or one not made in this file, sends rendering back to the back buffer. The
	// depth argument is only logged.
	m_pTarget = target ? target->Shared() : m_pBackBuffer;
	m_uTargetWidth = m_pTarget->width;
	m_uTargetHeight = m_pTarget->height;
	return 1;
}

void CRecordingDevice::SetVertexShaderConstant(uint32_t reg, const void*, uint32_t count)
{
	m_Log.Log("SetVertexShaderConstant %u %u", reg, count);
}

void CRecordingDevice::SetPixelShaderConstant(uint32_t reg, const void*, uint32_t count)
{
	m_Log.Log("SetPixelShaderConstant %u %u", reg, count);
}

void CRecordingDevice::Draw2DQuad(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t*, uint32_t colour,
                                  bool opaque)
{
	m_Log.Log("Draw2DQuad %d %d %d %d %08x %d", x, y, width, height, colour, opaque ? 1 : 0);
	// Recorded as a draw with the current material and transforms. The pixel pointer is not kept,
	// and drawCalls is not counted.
	SDrawCall d = CurrentDraw();
	d.quad2D = true;
	d.rect[0] = x;
	d.rect[1] = y;
	d.rect[2] = width;
	d.rect[3] = height;
	d.colour = colour;
	m_Draws.push_back(std::move(d));
}

void CRecordingDevice::RenderLine(const base::SVector3D& from, const base::SVector3D& to, uint32_t colour)
{
	// Only logged; no draw is recorded.
	m_Log.Log("RenderLine %g %g %g %g %g %g %08x", static_cast<double>(from.x), static_cast<double>(from.y),
	    static_cast<double>(from.z), static_cast<double>(to.x), static_cast<double>(to.y), static_cast<double>(to.z),
	    colour);
}

void CRecordingDevice::SelectSkinShader(uint32_t entryIndex, int32_t variant)
{
	m_Log.Log("SelectSkinShader %u %d", entryIndex, variant);
}

bool CRecordingDevice::SelectTechnique(const base::CString* techniqueName)
{
	m_Log.Log("SelectTechnique %s", techniqueName ? techniqueName->c_str() : "");
	// Every technique name is accepted.
	return true;
}

void CRecordingDevice::SetLightScale(float scale) { m_Log.Log("SetLightScale %g", static_cast<double>(scale)); }

void CRecordingDevice::DrawDebugText(int32_t x, int32_t y, const char* text)
{
	m_Log.Log("DebugText %d %d %s", x, y, text ? text : "");
}

}  // namespace effectstest
