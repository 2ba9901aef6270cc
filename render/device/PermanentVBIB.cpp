/*
 * Builds the permanent storage on the device singleton and keeps both buffers locked from
 * BeginUpdate through the writes, until Draw unlocks them. A handle packs the group index in its
 * low 16 bits and the piece index in its high 16 bits. EndUpdate lays the groups out one after
 * another in creation order, and each group's pieces in allocation order. Each group is then one
 * contiguous vertex and index range for Draw.
 */
#include "render/device/PermanentVBIB.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "render/device/Brell3DHal.h"
#include "render/device/TextureSwap.h"

namespace {

constexpr uint32_t kHandleField = 0xFFFF;

void ReportVBIBCheck(const char* check) { base::BrellAssert(1, "Assertion failed: '%s'.", check); }

}  // namespace

CPermanentVBIB::CPermanentVBIB(uint32_t vertexFormat, uint32_t vertexCapacity, uint32_t indexCapacity)
    : m_uVertexFormat(vertexFormat), m_uMaxVertices(vertexCapacity), m_uMaxIndices(indexCapacity)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	// Without a device, the vertex size comes from the format table alone, so GetVertexFormat and
	// the size stay usable.
	m_uVertexSize = device ? device->GetVertexSize(vertexFormat) : VertexSizeOfFormat(vertexFormat);
	// 16-bit vertex positions cannot address a larger storage.
	if (vertexCapacity > kMaxPermanentVertices) {
		base::BrellAssert(1, "CPermanentVBIB: %u vertices; at most %u can be addressed", vertexCapacity, kMaxPermanentVertices);
		return;
	}
	if (!device)
		return;
	const SVertexBufferDesc vd = {vertexFormat, vertexCapacity, RU_WRITEONLY, TP_DEFAULT, vertexCapacity * m_uVertexSize};
	device->CreateVertexBuffer(&vd, &m_pVertexBuffer);
	if (m_pVertexBuffer) {
		// Indices are 16-bit, two bytes each; the index buffer is made only when the vertex buffer
		// exists.
		const SIndexBufferDesc id = {RU_WRITEONLY, TP_DEFAULT, indexCapacity * 2};
		device->CreateIndexBuffer(&id, &m_pIndexBuffer);
	}
}

CPermanentVBIB::~CPermanentVBIB()
{
	// Unlocked before release so neither buffer goes away while mapped.
	Unlock();
	if (m_pIndexBuffer)
		m_pIndexBuffer->Release();
	if (m_pVertexBuffer)
		m_pVertexBuffer->Release();
	m_Segments.RemoveAll();
}

bool CPermanentVBIB::IsValidIndex(SAllocHandle handle) const
{
	// For example, handle 0x00030002 names group 2, piece 3.
	const int32_t group = static_cast<int32_t>(handle & kHandleField);
	const int32_t piece = static_cast<int32_t>(handle >> 16);
	return handle != InvalidHandle && m_Segments.IsValidIndex(group) &&
	       m_Segments.ElementAt(group)->subSegments.IsValidIndex(piece);
}

CPermanentVBIB::SSubSegment* CPermanentVBIB::AccessSubSegment(SAllocHandle handle)
{
	if (!IsValidIndex(handle)) {
		ReportVBIBCheck("this->IsValidIndex( a_iIndex )");
		return nullptr;
	}
	return m_Segments.ElementAt(static_cast<int32_t>(handle & kHandleField))
	    ->subSegments.ElementAt(static_cast<int32_t>(handle >> 16));
}

// Idempotent: a buffer already mapped, or one that does not exist, is skipped. Each lock maps its
// buffer's whole capacity.
void CPermanentVBIB::Lock()
{
	if (!m_pLockedVertices && m_pVertexBuffer) {
		void* data = nullptr;
		m_pVertexBuffer->Lock(0, m_uMaxVertices * m_uVertexSize, &data, 0);
		m_pLockedVertices = static_cast<unsigned char*>(data);
		if (!m_pLockedVertices)
			ReportVBIBCheck("this->m_pLockedVertices != NULL");
	}
	if (!m_pLockedIndices && m_pIndexBuffer) {
		void* data = nullptr;
		m_pIndexBuffer->Lock(0, m_uMaxIndices * 2, &data, 0);
		m_pLockedIndices = static_cast<unsigned short*>(data);
		if (!m_pLockedIndices)
			ReportVBIBCheck("this->m_pLockedIndices != NULL");
	}
}

void CPermanentVBIB::Unlock()
{
	if (m_pLockedVertices)
		m_pVertexBuffer->Unlock();
	if (m_pLockedIndices)
		m_pIndexBuffer->Unlock();
	m_pLockedVertices = nullptr;
	m_pLockedIndices = nullptr;
}

void CPermanentVBIB::BeginUpdate()
{
	if (m_bInUpdate)
		ReportVBIBCheck("this->m_bInUpdate == false");
	Lock();
	m_Segments.RemoveAll();
	m_bInUpdate = true;
	// Clearing the groups drops every piece, so handles from an earlier update no longer name
	// anything valid.
	m_uAllocatedVertices = m_uAllocatedIndices = 0;
}

CPermanentVBIB::SAllocHandle CPermanentVBIB::Allocate(IBrellMaterial* material, IBrellTexture* texture,
                                                      uint32_t vertexCount, uint32_t indexCount, uint8_t alpha)
{
	if (!m_bInUpdate)
		ReportVBIBCheck("this->m_bInUpdate == true");
	// Summed in 64 bits so a huge count cannot wrap past the capacity test: 60000 allocated plus
	// 6000 more exceeds 65535 and is refused.
	if (uint64_t{m_uAllocatedVertices} + vertexCount > m_uMaxVertices ||
	    uint64_t{m_uAllocatedIndices} + indexCount > m_uMaxIndices)
		return InvalidHandle;
	int32_t group = -1;
	// Linear search; the first group with the same material, texture and alpha takes the piece.
	for (int32_t i = 0; i < m_Segments.GetSize(); ++i) {
		const SSegment* s = m_Segments.ElementAt(i);
		if (s->material == material && s->texture == texture && s->alpha == alpha) {
			group = i;
			break;
		}
	}
	// A handle has 16 bits for each index.
	if (group < 0 && m_Segments.GetSize() > static_cast<int32_t>(kHandleField) - 1)
		return InvalidHandle;
	if (group >= 0 && m_Segments.ElementAt(group)->subSegments.GetSize() > static_cast<int32_t>(kHandleField))
		return InvalidHandle;
	if (group < 0) {
		SSegment& s = m_Segments.Add();
		s.material = material;
		s.texture = texture;
		s.firstVertex = s.vertexCount = 0;
		s.firstIndex = s.indexCount = 0;
		s.alpha = alpha;
		group = m_Segments.GetSize() - 1;
	}
	m_uAllocatedVertices += vertexCount;
	m_uAllocatedIndices += indexCount;
	SSegment* s = m_Segments.ElementAt(group);
	SSubSegment& piece = s->subSegments.Add();
	// The piece's start offsets stay 0 until EndUpdate places it.
	piece = {0, static_cast<uint16_t>(vertexCount), 0, indexCount};
	s->vertexCount = static_cast<uint16_t>(s->vertexCount + vertexCount);
	s->indexCount += indexCount;
	return static_cast<uint32_t>(group) | static_cast<uint32_t>(s->subSegments.GetSize() - 1) << 16;
}

void CPermanentVBIB::EndUpdate()
{
	// For example, group A with pieces of 4 and 6 vertices and then group B with 3 give A and its
	// pieces the starts 0 and 4, and B the start 10. Indices are laid out the same way.
	uint16_t vertex = 0;
	uint32_t index = 0;
	for (int32_t g = 0; g < m_Segments.GetSize(); ++g) {
		SSegment* s = m_Segments.ElementAt(g);
		s->firstVertex = vertex;
		s->firstIndex = index;
		for (int32_t p = 0; p < s->subSegments.GetSize(); ++p) {
			SSubSegment* piece = s->subSegments.ElementAt(p);
			piece->firstVertex = vertex;
			piece->firstIndex = index;
			vertex = static_cast<uint16_t>(vertex + piece->vertexCount);
			index += piece->indexCount;
		}
	}
	m_bInUpdate = false;
}

void* CPermanentVBIB::AccessVertices(SAllocHandle handle)
{
	if (m_bInUpdate)
		ReportVBIBCheck("this->m_bInUpdate == false");
	SSubSegment* piece = AccessSubSegment(handle);
	if (!piece)
		return nullptr;
	Lock();
	// Relocks if Draw unlocked the buffers. The address is the piece's first vertex times the
	// vertex size: vertex 10 at 32 bytes each is byte 320.
	return m_pLockedVertices ? m_pLockedVertices + size_t{piece->firstVertex} * m_uVertexSize : nullptr;
}

void CPermanentVBIB::CopyIndices(SAllocHandle handle, const unsigned short* source)
{
	if (m_bInUpdate)
		ReportVBIBCheck("this->m_bInUpdate == false");
	SSubSegment* piece = AccessSubSegment(handle);
	if (!piece || !source)
		return;
	Lock();
	if (!m_pLockedIndices)
		return;
	unsigned short* out = m_pLockedIndices + piece->firstIndex;
	// source must hold the piece's indexCount entries. Local index 2 of a piece starting at vertex
	// 10 is stored as 12, so Draw can bind the indices with base 0.
	for (uint32_t i = 0; i < piece->indexCount; ++i)
		out[i] = static_cast<unsigned short>(source[i] + piece->firstVertex);
}

void CPermanentVBIB::Draw()
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	// The buffers are unmapped before they are bound and drawn; the next AccessVertices or
	// BeginUpdate maps them again.
	Unlock();
	if (!device || !m_pVertexBuffer || !m_pIndexBuffer)
		return;
	base::_SMatrix identity;
	base::CBrell3DMath::SetIdentityMatrix(identity);
	device->SetTransform(TT_WORLD, &identity);
	m_pIndexBuffer->SetIndices(0);
	m_pVertexBuffer->SetStreamSource(0, 0);
	CStageTextureSwap swap;
	for (int32_t g = 0; g < m_Segments.GetSize(); ++g) {
		const SSegment* s = m_Segments.ElementAt(g);
		// Each group's texture is put in before and restored after its draw, so stage state does
		// not leak into the next group.
		swap.Put(s->material, s->texture);
		if (s->material)
			s->material->Apply(s->alpha);
		// One triangle-list call per group: its vertex range, its first index and indexCount / 3
		// triangles.
		device->DrawIndexedPrimitive(PRIM_TRIANGLELIST, s->firstVertex, s->vertexCount, 0, s->firstIndex, s->indexCount / 3);
		swap.Restore();
	}
}
