/*
 * Implements the recording device's overrides and the scene tests' helpers. Buffers the device
 * makes are plain byte vectors; binding one with SetStreamSource or SetIndices makes it the
 * device's current buffer, so DrawIndexedPrimitive can record it along with the current material,
 * that material's first texture, the world transform and two render states. SceneTest::SetUp puts
 * the recording device and a configuration record in place of the saved ones, and TearDown deletes
 * the renderer before restoring them. STestMesh builds its buffers through whichever device is the
 * singleton.
 */
#include "render/scene/tests/SceneTestUtil.h"

#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "render/device/MaterialManager.h"

#include <new>

namespace scenetest {

namespace {

// With a format and a vertex count, the size is count times the format's vertex size; for example,
// 4 vertices of a 24-byte format give 96 bytes. Otherwise byteSize raw bytes are used, with stride
// 0 and an empty layout.
class CMemoryVertexBuffer final : public IBrellVertexBuffer
{
public:
	CMemoryVertexBuffer(CRecordingDevice* device, const SVertexBufferDesc& desc) : m_pDevice(device)
	{
		// Cleared first so that a buffer sized from byteSize alone reports an empty layout.
		m_Layout.Clear();
		uint32_t fvf = 0;
		if (desc.format && desc.vertexCount) {
			ComputeVertexLayout(desc.format, m_Layout, fvf);
			m_iStride = static_cast<int>(VertexSizeOfFormat(desc.format));
			bytes.resize(size_t{desc.vertexCount} * VertexSizeOfFormat(desc.format));
		} else {
			bytes.resize(desc.byteSize);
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
	int GetStride() override { return m_iStride; }
	// There is no copy: the caller writes straight into bytes, which BufferBytes shows afterwards.
	// An offset past the end gives null data but still succeeds, and the size and flags are
	// ignored.
	uint32_t Lock(uint32_t offset, uint32_t, void** data, uint32_t) override
	{
		*data = offset <= bytes.size() ? bytes.data() + offset : nullptr;
		return 1;
	}
	uint32_t Unlock() override { return 1; }
	// Binding makes this buffer the device's current one, so the next recorded draw captures it.
	uint32_t SetStreamSource(uint32_t, uint32_t) override
	{
		m_pDevice->MakeCurrentVertexBuffer(this);
		return 1;
	}
	std::vector<uint8_t> bytes;

private:
	CRecordingDevice* m_pDevice;
	SVertexLayout m_Layout;
	int m_iStride = 0;
};

class CMemoryIndexBuffer final : public IBrellIndexBuffer
{
public:
	// Holds only byteSize raw bytes, with no format or stride.
	CMemoryIndexBuffer(CRecordingDevice* device, const SIndexBufferDesc& desc) : bytes(desc.byteSize), m_pDevice(device)
	{
	}
	int GetResourcePriority() override { return RP_INDEXBUFFER; }
	void OnDeviceLost() override {}
	void OnDeviceReset() override {}
	uint32_t Lock(uint32_t offset, uint32_t, void** data, uint32_t) override
	{
		*data = offset <= bytes.size() ? bytes.data() + offset : nullptr;
		return 1;
	}
	uint32_t Unlock() override { return 1; }
	uint32_t SetIndices(uint32_t) override
	{
		m_pDevice->MakeCurrentIndexBuffer(this);
		return 1;
	}
	std::vector<uint8_t> bytes;

private:
	CRecordingDevice* m_pDevice;
};

}  // namespace

// Snapshots the bindings in force at the draw; texture0 is taken from stage 0 only when a material
// is current.
int CRecordingDevice::DrawIndexedPrimitive(EPrimitiveType type, uint32_t minIndex, uint32_t vertices,
                                           uint32_t baseVertex, uint32_t startIndex, uint32_t primitives)
{
	IBrellMaterial* material = GetCurrentMaterial();
	draws.push_back({type, minIndex, vertices, baseVertex, startIndex, primitives, material,
	                 material ? material->GetTexture(0, 0) : nullptr, GetCurrentVertexBuffer(), GetCurrentIndexBuffer(), m_Transforms[TT_WORLD],
	                 renderStates[RS_COLORWRITEENABLE], renderStates[RS_ZWRITEENABLE]});
	return 1;
}

// Only a valid type with a matrix updates the kept transform, but every call is logged, including
// one with a null matrix.
int CRecordingDevice::SetTransform(ETransformType type, const base::_SMatrix* matrix)
{
	if (type < TT_COUNT && matrix)
		m_Transforms[type] = *matrix;
	transforms.push_back(type);
	return 1;
}

// Out-of-range states are logged without being stored.
void CRecordingDevice::SetRenderState(ERenderState state, uint32_t value)
{
	if (state < RS_COUNT)
		renderStates[state] = value;
	states.emplace_back(state, value);
}

// A null desc or failBuffers gives a null buffer and 0. The counter counts only buffers actually
// made.
int CRecordingDevice::CreateVertexBuffer(const SVertexBufferDesc* desc, IBrellVertexBuffer** out)
{
	*out = desc && !failBuffers ? new (std::nothrow) CMemoryVertexBuffer(this, *desc) : nullptr;
	vertexBuffersMade += *out != nullptr;
	return *out ? 1 : 0;
}

int CRecordingDevice::CreateIndexBuffer(const SIndexBufferDesc* desc, IBrellIndexBuffer** out)
{
	*out = desc && !failBuffers ? new (std::nothrow) CMemoryIndexBuffer(this, *desc) : nullptr;
	indexBuffersMade += *out != nullptr;
	return *out ? 1 : 0;
}

int CRecordingDevice::BeginScene()
{
	++scenes;
	return CNulls3DDirectX8::BeginScene();
}

int CRecordingDevice::Clear(uint32_t, const tagRECT*, uint32_t flags, uint32_t colour, float, uint32_t)
{
	++clears;
	lastClearFlags = flags;
	lastClearColour = colour;
	return 1;
}

int CRecordingDevice::Present(const tagRECT*, const tagRECT*)
{
	++presents;
	return 1;
}

// Records the displayed texture only if there is one, then resets m_Displayed.
void CRecordingDevice::RenderTexture()
{
	const SDisplayedTexture& d = DisplayedTexture();
	if (d.texture)
		displayed.push_back({d.texture, d.left, d.top, d.right, d.bottom});
	m_Displayed = {};
}

// Clears the per-frame recordings and counters. renderStates, the buffer counts, debugTexts, the
// light records and the last clear values are kept.
void CRecordingDevice::Forget()
{
	draws.clear();
	transforms.clear();
	states.clear();
	displayed.clear();
	skinShaders.clear();
	shaderConstants.clear();
	scenes = clears = presents = 0;
}

const std::vector<uint8_t>& BufferBytes(IBrellVertexBuffer* buffer)
{
	static const std::vector<uint8_t> none;
	// A buffer the recording device did not make yields the shared empty vector.
	auto* memory = dynamic_cast<CMemoryVertexBuffer*>(buffer);
	return memory ? memory->bytes : none;
}

const std::vector<uint8_t>& BufferBytes(IBrellIndexBuffer* buffer)
{
	static const std::vector<uint8_t> none;
	auto* memory = dynamic_cast<CMemoryIndexBuffer*>(buffer);
	return memory ? memory->bytes : none;
}

void SceneTest::SetUp()
{
	// Saved before replacing, so that TearDown can restore it.
	m_pSavedDevice = IBrell3DHal::m_pSingleton;
	device = new CRecordingDevice();
	IBrell3DHal::m_pSingleton = device;
	config.RenderOpaqueMesh = 1;
	config.RenderBillboards = 1;
	m_pSavedConfig = base::blGlobal.pConfig;
	base::blGlobal.pConfig = &config;
	if (MakesRenderer()) {
		IBrell3D::CreateSingleton();
		// A failure here returns from SetUp early, leaving the renderer null.
		ASSERT_NE(IBrell3D::m_pSingleton, nullptr);
	}
}

void SceneTest::TearDown()
{
	// The renderer is deleted before the recording device is released and the saved globals come
	// back.
	IBrell3D::DeleteSingleton();
	IBrell3DHal::m_pSingleton = m_pSavedDevice;
	device->Release();
	base::blGlobal.pConfig = m_pSavedConfig;
}

int32_t NewMaterial(const char (&code)[5], uint32_t diffuse)
{
	SMaterialDesc desc = {};
	desc.diffuse = diffuse;
	desc.ambient = 0xFFFFFFFF;
	desc.entryCount = 1;
	desc.entries[0].effectCode = MakeFourCC(code);
	return IBrellMaterialManager::m_pSingleton->AddMaterial(&desc, 0, true);
}

int SceneTest::Queued()
{
	// Counted before the lists are reset; RenderTransparent then runs on the emptied lists.
	const int n = Renderer().GetMaterialBuckets().GetCount() + Renderer().GetPreTransformedList().GetCount() +
	              Renderer().GetPendingSortedItems();
	Renderer().ResetRenderLists();
	Renderer().RenderTransparent();
	return n;
}

base::_SMatrix Translation(float x, float y, float z)
{
	base::_SMatrix m;
	base::CBrell3DMath::SetTranslateMatrix(m, base::SVector3D(x, y, z));
	return m;
}

STestMesh::STestMesh(uint32_t format, uint32_t vertices, uint32_t triangles, int32_t material)
{
	IBrell3DHal* d = IBrell3DHal::m_pSingleton;
	const SVertexBufferDesc vd = {format, vertices, 0, TP_MANAGED, 0};
	d->CreateVertexBuffer(&vd, &data.vertexBuffer);
	// Three 2-byte indices per triangle: 2 triangles give 12 bytes.
	const SIndexBufferDesc id = {0, TP_MANAGED, triangles * 3 * 2};
	d->CreateIndexBuffer(&id, &data.indexBuffer);
	data.vertexCount = vertices;
	data.primitiveCount = triangles;
	data.primitiveType = PRIM_TRIANGLELIST;
	data.vertexFormat = format;
	data.vertexStride = VertexSizeOfFormat(format);
	data.materialId = material;
	// Creation can fail, for example under failBuffers, leaving null buffers that the destructor
	// checks for.
	data.bufferSlot = -1;
}

STestMesh::~STestMesh()
{
	if (data.vertexBuffer)
		data.vertexBuffer->Release();
	if (data.indexBuffer)
		data.indexBuffer->Release();
}

}  // namespace scenetest
