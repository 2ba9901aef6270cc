// The quad batcher of effects and the HUD: quads (four vertices, two
// triangles) collected in one dynamic vertex buffer and one 16-bit index
// buffer and drawn with one material in one indexed draw of everything
// written since the last draw.
//
// A frame is Begin (both buffers locked whole with discard), then per quad
// Reserve, four vertices written at the returned place, AddQuadIndices, and
// last Flush. A list that reaches its limits (16 vertices and 16 triangles
// below the capacities) draws and starts over by itself. The list made with
// EMaterialChange::Draw draws what is pending when its material changes and
// locks the rest of its buffers with no-overwrite, so that quads keep the
// material that was set when they were written. While the buffers cannot be
// locked (a lost device) quads go to a scratch quad and are not drawn.
// Main thread only; nothing allocates after the construction.
#pragma once

#include "render/device/Brell3DHal.h"
#include "render/device/VertexFormat.h"

#include <cstdint>

// Pre-transformed position with its reciprocal w and a colour (format 10).
struct SScreenVertex
{
	float x, y, z, rhw;
	uint32_t colour;
};
static_assert(sizeof(SScreenVertex) == 20);
constexpr uint32_t kScreenVertexFormat = VF_POSITIONRHW | VF_DIFFUSE;

// Scene position and a colour (format 9).
struct SSceneVertex
{
	float x, y, z;
	uint32_t colour;
};
static_assert(sizeof(SSceneVertex) == 16);
constexpr uint32_t kSceneVertexFormat = VF_POSITION | VF_DIFFUSE;

// Pre-transformed, diffuse and specular colour, one texture coordinate pair
// (format 58).
struct STexturedScreenVertex
{
	float x, y, z, rhw;
	uint32_t diffuse;
	uint32_t specular;
	float u, v;
};
static_assert(sizeof(STexturedScreenVertex) == 32);
constexpr uint32_t kTexturedScreenVertexFormat = VF_POSITIONRHW | VF_DIFFUSE | VF_SPECULAR | VF_TEX0;

// The capacities every user builds its lists with.
constexpr int kQuadListVertices = 1024;
constexpr int kQuadListTriangles = 512;
// Room kept free below each capacity: Reserve checks the limits once per
// quad and a quad is written without further checks.
constexpr int kQuadListReserve = 16;

enum class EMaterialChange
{
	Keep,  // the new material draws everything at the next Flush
	Draw,  // what is pending is drawn with the old material first
};

template <class V>
class TQuadList
{
public:
	TQuadList(int vertexCapacity, int triangleCapacity, uint32_t vertexFormat,
	          EMaterialChange change = EMaterialChange::Keep)
	    : m_eChange(change),
	      m_iTriangleLimit(triangleCapacity - kQuadListReserve),
	      m_iVertexLimit(vertexCapacity - kQuadListReserve),
	      m_iTriangleCapacity(triangleCapacity),
	      m_iVertexCapacity(vertexCapacity)
	{
		IBrell3DHal* device = IBrell3DHal::m_pSingleton;
		if (!device)
			return;
		const SVertexBufferDesc vd = {vertexFormat, static_cast<uint32_t>(vertexCapacity), kUsage, TP_DEFAULT, 0};
		device->CreateVertexBuffer(&vd, &m_pVertexBuffer);
		const SIndexBufferDesc id = {kUsage, TP_DEFAULT, static_cast<uint32_t>(triangleCapacity) * 6};
		device->CreateIndexBuffer(&id, &m_pIndexBuffer);
	}
	~TQuadList()
	{
		Unlock();
		if (m_pIndexBuffer)
			m_pIndexBuffer->Release();
		if (m_pVertexBuffer)
			m_pVertexBuffer->Release();
		if (m_pMaterial)
			m_pMaterial->Release();
	}
	TQuadList(const TQuadList&) = delete;
	TQuadList& operator=(const TQuadList&) = delete;

	void Begin()
	{
		Unlock();
		m_iFirstTriangle = m_iFirstVertex = m_iTriangles = m_iVertices = 0;
		Lock(0, 0, LF_DISCARD);
	}

	// Where the next quad's four vertices go.
	V* Reserve()
	{
		if (m_iVertices >= m_iVertexLimit || m_iTriangles >= m_iTriangleLimit) {
			Flush();
			Begin();
		}
		return m_pVertex ? m_pVertex : m_Scratch;
	}

	// Indexes the quad just written; the triangles it adds (0 while nothing
	// is locked).
	int AddQuadIndices()
	{
		if (!m_pVertex || !m_pIndex)
			return 0;
		const uint16_t b = static_cast<uint16_t>(m_iVertices);
		m_pIndex[0] = b;
		m_pIndex[1] = static_cast<uint16_t>(b + 1);
		m_pIndex[2] = static_cast<uint16_t>(b + 2);
		m_pIndex[3] = b;
		m_pIndex[4] = static_cast<uint16_t>(b + 2);
		m_pIndex[5] = static_cast<uint16_t>(b + 3);
		m_pIndex += 6;
		m_pVertex += 4;
		m_iTriangles += 2;
		m_iVertices += 4;
		return 2;
	}

	// Unlocks both buffers and draws what was written since the last draw.
	void Flush()
	{
		Unlock();
		DrawPending();
	}

	void SetMaterial(IBrellMaterial* material)
	{
		if (material == m_pMaterial)
			return;
		if (m_eChange == EMaterialChange::Draw && Pending()) {
			if (m_iTriangles < m_iTriangleLimit && m_iVertices < m_iVertexLimit) {
				Unlock();
				DrawPending();
				const uint32_t vertexOffset = static_cast<uint32_t>(m_iVertices) * sizeof(V);
				const uint32_t indexOffset = static_cast<uint32_t>(m_iTriangles) * 6;
				Lock(vertexOffset, static_cast<uint32_t>(m_iVertexCapacity) * sizeof(V) - vertexOffset, LF_NOOVERWRITE,
				     indexOffset, static_cast<uint32_t>(m_iTriangleCapacity) * 6 - indexOffset);
				m_iFirstTriangle = m_iTriangles;
				m_iFirstVertex = m_iVertices;
			} else {
				Flush();
				Begin();
			}
		}
		if (m_pMaterial)
			m_pMaterial->Release();
		m_pMaterial = material;
		if (m_pMaterial)
			m_pMaterial->AddRef();
	}
	IBrellMaterial* GetMaterial() const { return m_pMaterial; }

	int TriangleCount() const { return m_iTriangles; }
	int VertexCount() const { return m_iVertices; }

private:
	static constexpr uint32_t kUsage = RU_DYNAMIC | RU_WRITEONLY;

	bool Pending() const { return m_iTriangles != m_iFirstTriangle && m_iVertices != m_iFirstVertex; }

	void Lock(uint32_t vertexOffset, uint32_t vertexBytes, uint32_t flags, uint32_t indexOffset = 0,
	          uint32_t indexBytes = 0)
	{
		void* vertices = nullptr;
		void* indices = nullptr;
		if (m_pVertexBuffer && m_pVertexBuffer->Lock(vertexOffset, vertexBytes, &vertices, flags) == 1 && vertices)
			m_bVertexLocked = true;
		if (m_pIndexBuffer && m_pIndexBuffer->Lock(indexOffset, indexBytes, &indices, flags) == 1 && indices)
			m_bIndexLocked = true;
		if (m_bVertexLocked && m_bIndexLocked) {
			m_pVertex = static_cast<V*>(vertices);
			m_pIndex = static_cast<uint16_t*>(indices);
		}
	}
	void Unlock()
	{
		if (m_bVertexLocked)
			m_pVertexBuffer->Unlock();
		if (m_bIndexLocked)
			m_pIndexBuffer->Unlock();
		m_bVertexLocked = m_bIndexLocked = false;
		m_pVertex = nullptr;
		m_pIndex = nullptr;
	}
	void DrawPending()
	{
		IBrell3DHal* device = IBrell3DHal::m_pSingleton;
		if (!Pending() || !device || !m_pMaterial)
			return;
		m_pMaterial->Apply(255);
		m_pIndexBuffer->SetIndices(0);
		m_pVertexBuffer->SetStreamSource(0, sizeof(V));
		device->DrawIndexedPrimitive(PRIM_TRIANGLELIST, static_cast<uint32_t>(m_iFirstVertex),
		                             static_cast<uint32_t>(m_iVertices - m_iFirstVertex), 0,
		                             static_cast<uint32_t>(m_iFirstTriangle) * 3,
		                             static_cast<uint32_t>(m_iTriangles - m_iFirstTriangle));
	}

	IBrellVertexBuffer* m_pVertexBuffer = nullptr;
	IBrellIndexBuffer* m_pIndexBuffer = nullptr;
	IBrellMaterial* m_pMaterial = nullptr;
	EMaterialChange m_eChange;
	int m_iTriangleLimit;
	int m_iVertexLimit;
	int m_iTriangleCapacity;
	int m_iVertexCapacity;
	int m_iFirstTriangle = 0;
	int m_iFirstVertex = 0;
	int m_iTriangles = 0;
	int m_iVertices = 0;
	V* m_pVertex = nullptr;
	uint16_t* m_pIndex = nullptr;
	bool m_bVertexLocked = false;
	bool m_bIndexLocked = false;
	V m_Scratch[4] = {};
};
