/*
 * Backs UI tests with a render device that keeps everything in memory and records what is drawn.
 * Textures hold their texels in a vector, surfaces lock straight into that vector, and vertex and
 * index buffers hand out their storage unless the device's loseLocks is set. SetStreamSource and
 * SetIndices make a buffer current, and DrawIndexedPrimitive turns the current pair and material
 * into an SDraw entry in draws. StartMemoryDevice starts the fake window back end and installs the
 * device as the global renderer, while TexelsOf and WritePicture let tests read and write texels
 * and CDecodingImages decodes TGA bytes.
 */
#include "ui/tests/MemoryDevice.h"

#include "base/Global.h"
#include "platform/window/Window.h"
#include "render/device/DeviceCommon.h"
#include "render/device/ImageLoaders.h"
#include "render/device/VertexFormat.h"
#include "ui/tests/UiTestFiles.h"

#include <algorithm>
#include <cstdio>

namespace uitest {

namespace {

// --- Memory resources ---

class CMemorySurface;

class CMemoryTexture final : public IBrellTexture
{
public:
	// Holds width * height texels in row-major order, all set to one fixed value until written.
	CMemoryTexture(uint32_t width, uint32_t height) : width(width), height(height), texels(size_t{width} * height, 0xDEADBEEF) {}
	int GetResourcePriority() override { return RP_TEXTURE; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	IBrellSurface* GetSurfaceLevel(int level) override;
	int GetAlphaBits() override { return 8; }
	const char* GetName() override { return "memory"; }
	int SetLOD(int) override { return 0; }
	int SetMaxLOD(int) override { return 0; }
	void GenerateMipSubLevels() override {}

	uint32_t width, height;
	std::vector<uint32_t> texels;
};

class CMemorySurface final : public IBrellSurface
{
public:
	// Each surface holds a reference on its texture for its whole lifetime and releases it in the
	// destructor.
	explicit CMemorySurface(CMemoryTexture* texture) : m_pTexture(texture) { m_pTexture->AddRef(); }
	~CMemorySurface() override { m_pTexture->Release(); }
	int GetResourcePriority() override { return RP_SURFACE; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	int LockRect(SGfxRect* out, const tagRECT* rect, uint32_t) override
	{
		// Without a rectangle the whole texture is locked. For a 4x4 texture and rect (1, 2, 3,
		// 4), the bits start at texel 2 * 4 + 1 = 9, the pitch is 16 bytes and the lock covers 2
		// by 2.
		tagRECT r = {0, 0, static_cast<int32_t>(m_pTexture->width), static_cast<int32_t>(m_pTexture->height)};
		if (rect)
			r = *rect;
		// A rectangle outside the texture locks nothing, as a device refuses it.
		if (r.left < 0 || r.top < 0 || r.right > static_cast<int32_t>(m_pTexture->width) ||
		    r.bottom > static_cast<int32_t>(m_pTexture->height) || r.left > r.right || r.top > r.bottom) {
			*out = {};
			return 1;
		}
		*out = {&m_pTexture->texels[static_cast<size_t>(r.top) * m_pTexture->width + static_cast<size_t>(r.left)],
		        static_cast<int32_t>(m_pTexture->width * 4), static_cast<uint32_t>(r.right - r.left),
		        static_cast<uint32_t>(r.bottom - r.top), &FormatRecord(TF_ARGB8888)};
		// Counts only locks that passed the bounds check.
		++locks;
		return 1;
	}
	int UnlockRect() override { return 1; }
	int GetDesc(SSurfaceInfo* out) override
	{
		*out = {m_pTexture->width, m_pTexture->height, TF_ARGB8888, &FormatRecord(TF_ARGB8888)};
		return 1;
	}
	int Clear(uint32_t colour) override
	{
		// Fills every texel of the owning texture.
		std::fill(m_pTexture->texels.begin(), m_pTexture->texels.end(), colour);
		return 1;
	}
	int CopyFrom(IBrellSurface*) override { return 1; }
	int locks = 0;

private:
	CMemoryTexture* m_pTexture;
};

// Only level 0 exists, and each call returns a new surface holding its own texture reference.
IBrellSurface* CMemoryTexture::GetSurfaceLevel(int level) { return level == 0 ? new CMemorySurface(this) : nullptr; }

class CMemoryVertexBuffer final : public IBrellVertexBuffer
{
public:
	// Size in bytes is the format's vertex size times the vertex count.
	CMemoryVertexBuffer(CMemoryDevice* device, const SVertexBufferDesc& desc)
	    : m_pDevice(device), stride(VertexSizeOfFormat(desc.format)), bytes(size_t{stride} * desc.vertexCount)
	{
	}
	int GetResourcePriority() override { return RP_VERTEXBUFFER; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	void GetLayout(SVertexLayout*) override {}
	int GetStride() override { return static_cast<int>(stride); }
	uint32_t Lock(uint32_t, uint32_t, void** data, uint32_t) override
	{
		*data = m_pDevice->loseLocks ? nullptr : bytes.data();
		return m_pDevice->loseLocks ? kResultDeviceLost : 1;
	}
	uint32_t Unlock() override { return 1; }
	uint32_t SetStreamSource(uint32_t, uint32_t) override
	{
		m_pDevice->MakeCurrentVertexBuffer(this);
		return 1;
	}
	CMemoryDevice* m_pDevice;
	uint32_t stride;
	std::vector<uint8_t> bytes;
};

class CMemoryIndexBuffer final : public IBrellIndexBuffer
{
public:
	// Indices are 16-bit, so the buffer holds byteSize / 2 of them.
	CMemoryIndexBuffer(CMemoryDevice* device, const SIndexBufferDesc& desc) : m_pDevice(device), indices(desc.byteSize / 2) {}
	int GetResourcePriority() override { return RP_INDEXBUFFER; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	uint32_t Lock(uint32_t, uint32_t, void** data, uint32_t) override
	{
		*data = m_pDevice->loseLocks ? nullptr : indices.data();
		return m_pDevice->loseLocks ? kResultDeviceLost : 1;
	}
	uint32_t Unlock() override { return 1; }
	uint32_t SetIndices(uint32_t) override
	{
		m_pDevice->MakeCurrentIndexBuffer(this);
		return 1;
	}
	CMemoryDevice* m_pDevice;
	std::vector<uint16_t> indices;
};

}  // namespace

int CMemoryDevice::CreateTexture(const STextureDesc* desc, IBrellTexture** out)
{
	// Every texture description is kept, in creation order.
	textures.push_back(*desc);
	*out = new CMemoryTexture(desc->width, desc->height);
	return 1;
}

int CMemoryDevice::CreateVertexBuffer(const SVertexBufferDesc* desc, IBrellVertexBuffer** out)
{
	++vertexBuffers;
	*out = new CMemoryVertexBuffer(this, *desc);
	return 1;
}

int CMemoryDevice::CreateIndexBuffer(const SIndexBufferDesc* desc, IBrellIndexBuffer** out)
{
	*out = new CMemoryIndexBuffer(this, *desc);
	return 1;
}

int CMemoryDevice::DrawIndexedPrimitive(EPrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t,
                                        uint32_t startIndex, uint32_t primitiveCount)
{
	auto* vertices = dynamic_cast<CMemoryVertexBuffer*>(GetCurrentVertexBuffer());
	auto* indices = dynamic_cast<CMemoryIndexBuffer*>(GetCurrentIndexBuffer());
	// Draws with other buffer types, or with a stride other than SVertex2D's, are not recorded but
	// still report success.
	if (!vertices || !indices || vertices->stride != sizeof(SVertex2D))
		return 1;
	SDraw draw;
	draw.type = type;
	if (IBrellMaterial* material = GetCurrentMaterial()) {
		// Only the first material entry's effect and first texture are recorded.
		draw.effect = material->GetDescPtr()->entries[0].effectCode;
		draw.texture = material->GetDescPtr()->entries[0].textures[0];
	}
	const auto* v = reinterpret_cast<const SVertex2D*>(vertices->bytes.data());
	draw.vertices.assign(v + minIndex, v + minIndex + numVertices);
	for (uint32_t i = 0; i < 3 * primitiveCount; ++i)
		draw.indices.push_back(static_cast<uint16_t>(indices->indices[startIndex + i] - minIndex));
	draw.triangles = primitiveCount;
	draws.push_back(draw);
	return 1;
}

STexels TexelsOf(IBrellTexture* texture)
{
	auto* memory = dynamic_cast<CMemoryTexture*>(texture);
	// A texture not made by this device gives empty texels.
	if (!memory)
		return {};
	return {memory->width, memory->height, memory->texels.data()};
}

void WritePicture(IBrellTexture* texture, int left, int top, int width, const std::vector<uint32_t>& picture)
{
	STexels t = TexelsOf(texture);
	// Width 3 with 6 values gives 2 rows, and width 0 writes nothing. Pixels outside the texture,
	// or any pixel of a texture from another device, are skipped.
	const int height = width ? static_cast<int>(picture.size()) / width : 0;
	for (int y = 0; y < height; ++y)
		for (int x = 0; x < width; ++x)
			if (left + x >= 0 && top + y >= 0 && left + x < static_cast<int>(t.width) && top + y < static_cast<int>(t.height))
				t.at(static_cast<uint32_t>(left + x), static_cast<uint32_t>(top + y)) = picture[static_cast<size_t>(y) * width + x];
}

CMemoryDevice* StartMemoryDevice(base::CFrameworkConfig& config, int width, int height, const char* title)
{
	// Returns null when the fake window back end does not start.
	if (!win::Startup(win::EBackEnd::Fake))
		return nullptr;
	config.lognoconsole = 1;
	config.lognofile = 1;
	// The global config points at the caller's object, which therefore has to outlive the device.
	base::pFrameworkConfig = &config;
	S2DInit init = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 32, 1, 0, 0, {}};
	// snprintf cuts the title to fit the caption buffer.
	std::snprintf(init.caption, sizeof init.caption, "%s", title);
	auto* device = new CMemoryDevice(&init);
	IBrell3DHal::m_pSingleton = device;
	return device;
}

int CDecodingImages::LoadImageToRect(base::IFile* file, SGfxRect* rect)
{
	// Only in-memory CBytesFile inputs are decoded; other files or a null rect give 0.
	const auto* bytes = dynamic_cast<CBytesFile*>(file);
	if (!bytes || !rect)
		return 0;
	STGAHeader header = {};
	// The header is checked before the rect is sized, and pixels are allocated before decoding
	// into them.
	if (CTGACodec::Check(bytes->Bytes().data(), bytes->Bytes().size(), header) != TGA_OK)
		return 0;
	rect->width = static_cast<uint32_t>(header.width);
	rect->height = static_cast<uint32_t>(header.height);
	if (!AllocRectPixels(rect))
		return 0;
	return CTGACodec::Decode(bytes->Bytes().data(), bytes->Bytes().size(), *rect) == TGA_OK ? 1 : 0;
}

}  // namespace uitest
