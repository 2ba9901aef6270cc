/*
 * Runs a CRenderQuad's buffers and material on reference counts and fills them quad by quad: Begin
 * locks both buffers with discard, each AddQuad writes six 16-bit indices for two triangles plus
 * four vertices, a full buffer is drawn and relocked mid-batch, and End unlocks and draws
 * everything written with the material.
 */
#include "render/scene/RenderQuad.h"

#include "base/Assert.h"
#include "render/device/Brell3DHal.h"

#include <utility>

namespace {

constexpr uint32_t kQuadBufferUsage = RU_DYNAMIC | RU_WRITEONLY;
constexpr float kScreenRHW = 1.0f;

}  // namespace

CRenderQuad::CRenderQuad(int capacity, unsigned long vertexFormat) : m_iCapacity(capacity > 0 ? capacity : 0)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device || m_iCapacity == 0)
		return;
	const uint32_t quads = static_cast<uint32_t>(m_iCapacity);
	// Each quad takes four vertices and six 16-bit indices, so a capacity of 100 asks for 400
	// vertices and 6 x 100 x 2 = 1200 index bytes; with no device or zero capacity no buffer is
	// made and nothing can lock.
	const SVertexBufferDesc vd = {static_cast<uint32_t>(vertexFormat), 4 * quads, kQuadBufferUsage, TP_DEFAULT, 0};
	device->CreateVertexBuffer(&vd, &m_pVertexBuffer);
	const SIndexBufferDesc id = {kQuadBufferUsage, TP_DEFAULT, 6 * quads * 2};
	device->CreateIndexBuffer(&id, &m_pIndexBuffer);
}

// A copy shares the buffers and the material and starts unlocked.
CRenderQuad::CRenderQuad(const CRenderQuad& other)
    : m_pVertexBuffer(other.m_pVertexBuffer), m_pIndexBuffer(other.m_pIndexBuffer), m_pMaterial(other.m_pMaterial),
      m_iCapacity(other.m_iCapacity), m_iQuadCount(other.m_iQuadCount)
{
	Retain();
}

CRenderQuad& CRenderQuad::operator=(const CRenderQuad& other)
{
	if (&other == this)
		return *this;
	// The temporary copy takes references on the other's resources; swapping hands this object's
	// old ones to it, and its destructor releases them.
	CRenderQuad copy(other);
	std::swap(m_pVertexBuffer, copy.m_pVertexBuffer);
	std::swap(m_pIndexBuffer, copy.m_pIndexBuffer);
	std::swap(m_pMaterial, copy.m_pMaterial);
	m_iCapacity = other.m_iCapacity;
	m_iQuadCount = other.m_iQuadCount;
	return *this;
}

CRenderQuad::~CRenderQuad()
{
	// Any lock still held is dropped before the references go, so this object never releases a
	// buffer it still has locked.
	m_Vertex.Unlock();
	if (m_pIndexStart && m_pIndexBuffer)
		m_pIndexBuffer->Unlock();
	if (m_pVertexBuffer)
		m_pVertexBuffer->Release();
	if (m_pIndexBuffer)
		m_pIndexBuffer->Release();
	if (m_pMaterial)
		m_pMaterial->Release();
}

void CRenderQuad::Retain()
{
	if (m_pVertexBuffer)
		m_pVertexBuffer->AddRef();
	if (m_pIndexBuffer)
		m_pIndexBuffer->AddRef();
	if (m_pMaterial)
		m_pMaterial->AddRef();
}

void CRenderQuad::SetMaterial(IBrellMaterial* material)
{
	// Adding the new reference before releasing the old keeps the material alive when the same one
	// is set again.
	if (material)
		material->AddRef();
	if (m_pMaterial)
		m_pMaterial->Release();
	m_pMaterial = material;
}

void CRenderQuad::Lock()
{
	// Relocking first ends an earlier lock; LF_DISCARD asks for fresh buffer contents on each
	// lock.
	m_Vertex.Unlock();
	if (m_pIndexStart && m_pIndexBuffer)
		m_pIndexBuffer->Unlock();
	m_Vertex = BrellVertexPtr();
	m_Vertex.Lock(m_pVertexBuffer, 0, 0, LF_DISCARD);
	void* indices = nullptr;
	if (m_pIndexBuffer)
		m_pIndexBuffer->Lock(0, 0, &indices, LF_DISCARD);
	m_pIndexStart = static_cast<uint16_t*>(indices);
	m_pIndex = m_pIndexStart;
}

void CRenderQuad::Begin()
{
	Lock();
	m_iQuadCount = 0;
}

bool CRenderQuad::NextQuad()
{
	// At capacity, End draws the written quads and Begin relocks from the start, so the count
	// restarts at 0 and index bases begin again at vertex 0.
	if (m_iQuadCount >= m_iCapacity && m_iCapacity > 0) {
		End();
		Begin();
	}
	if (!m_Vertex.GetDataPtr() || !m_pIndexStart)
		return false;
	// Quad n uses vertices 4n..4n+3 as triangles (4n, 4n+1, 4n+2) and (4n, 4n+2, 4n+3); quad 2
	// writes 8, 9, 10, 8, 10, 11.
	const uint16_t b = static_cast<uint16_t>(4 * m_iQuadCount);
	const uint16_t six[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
	                         b, static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 3)};
	for (uint16_t index : six)
		*m_pIndex++ = index;
	++m_iQuadCount;
	return true;
}

void CRenderQuad::AddQuad(float s0, float t0, float s1, float t1, float s2, float t2, float s3, float t3, float x0,
                          float y0, float x1, float y1, float x2, float y2, float x3, float y3)
{
	if (!NextQuad())
		return;
	const float corners[4][4] = {{s0, t0, x0, y0}, {s1, t1, x1, y1}, {s2, t2, x2, y2}, {s3, t3, x3, y3}};
	for (const auto& c : corners) {
		m_Vertex.SetPosRHW(c[2], c[3], 0.0f, kScreenRHW);
		m_Vertex.SetUV0(c[0], c[1]);
		++m_Vertex;
	}
}

void CRenderQuad::AddQuad(void** vertices)
{
	// On failure the out pointer is cleared so the caller writes nothing; on success the four
	// vertices are skipped, and the caller fills them in the buffer's vertex format.
	if (!NextQuad()) {
		if (vertices)
			*vertices = nullptr;
		return;
	}
	if (vertices)
		*vertices = m_Vertex.GetDataPtr();
	m_Vertex += 4;
}

void CRenderQuad::End()
{
	// Quads counted while a buffer was not locked are discarded, since their indices and vertices
	// were never written.
	const bool locked = m_Vertex.GetDataPtr() && m_pIndexStart;
	m_Vertex.Unlock();
	m_Vertex = BrellVertexPtr();
	if (m_pIndexStart && m_pIndexBuffer)
		m_pIndexBuffer->Unlock();
	m_pIndexStart = m_pIndex = nullptr;
	const int quads = locked ? m_iQuadCount : 0;
	m_iQuadCount = 0;
	if (quads == 0)
		return;
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!m_pMaterial) {
		base::BrellAssert(1, "CRenderQuad::End: %d quads without a material are not drawn", quads);
		return;
	}
	if (!device)
		return;
	// The material, the indices and the vertex stream are all bound before the single indexed draw
	// of 4n vertices and 2n triangles.
	m_pMaterial->Apply(255);
	m_pIndexBuffer->SetIndices(0);
	m_pVertexBuffer->SetStreamSource(0, 0);
	const uint32_t n = static_cast<uint32_t>(quads);
	device->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, 4 * n, 0, 0, 2 * n);
}
