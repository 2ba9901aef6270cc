/*
 * Sub-allocates vertex and index storage from growing lists of fixed-size buffers, and draws
 * queued mesh pieces in batches. Each CBuffer tiles its bytes with segments in an address-ordered
 * list and links its free segments in a second list. The manager's Allocate tries every buffer of
 * the kind in turn, then makes a new one of fence size; Free deletes a buffer once no segment in
 * it is used. Vertex buffers are device buffers that GetVertexData locks and that are unlocked
 * before binding. Index buffers are plain memory whose bytes DrawBatch copies into the one shared
 * device index buffer at a rolling write position.
 */
#include "render/device/VBIBBufferManager.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "render/device/Brell3DHal.h"
#include "render/device/TextureSwap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// The largest run of index bytes one draw copies: an even count below the
// shared buffer's size, so that a run always fits once the buffer wraps.
constexpr uint32_t kMaxRunBytes = (kSharedIndexBufferBytes - 1) & ~1u;

// Callers reach this only after their check has failed, and the text of the failed condition
// becomes the message.
void ReportBufferCheck(const char* check) { base::BrellAssert(1, "Assertion failed: '%s'.", check); }

// Linear search by address; a segment's owner is matched only against buffers of one kind, so a
// vertex segment gives -1 among index buffers.
template <class TBuffer>
int32_t IndexOf(const base::TValArray<TBuffer*>& buffers, const void* buffer)
{
	for (int32_t i = 0; i < buffers.GetSize(); ++i)
		if (*buffers.ElementAt(i) == buffer)
			return i;
	return -1;
}

}  // namespace

IVBIBBufferManager::~IVBIBBufferManager() = default;

// --- Segments of a buffer ---

CVBIBBufferManager::CBuffer::CBuffer(uint32_t size) : m_uSize(size)
{
	// A new buffer is one free segment of its whole size at offset 0, with bit 31 clear; this
	// matches the free count starting at 1.
	m_pFirst = new SBufferSegment{this, 1, size & kSegmentSizeMask, 0, 0, nullptr, nullptr, nullptr, nullptr};
	m_pFreeHead = m_pFirst;
}

CVBIBBufferManager::CBuffer::~CBuffer()
{
	// Used segments are deleted too, so pointers handed out by Allocate become invalid once their
	// buffer is destroyed.
	for (SBufferSegment* s = m_pFirst; s;) {
		SBufferSegment* next = s->next;
		delete s;
		s = next;
	}
}

void CVBIBBufferManager::CBuffer::UnlinkFree(SBufferSegment* s)
{
	// Moves the head when the segment had no predecessor, and clears the links so the segment can
	// be pushed again.
	if (s->prevFree)
		s->prevFree->nextFree = s->nextFree;
	else if (m_pFreeHead == s)
		m_pFreeHead = s->nextFree;
	if (s->nextFree)
		s->nextFree->prevFree = s->prevFree;
	s->prevFree = s->nextFree = nullptr;
}

SBufferSegment* CVBIBBufferManager::CBuffer::Allocate(uint32_t size, uint32_t alignment)
{
	// A zero alignment would divide by zero in the modulo below.
	if (m_uFreeCount == 0 || alignment == 0)
		return nullptr;
	// First fit in free-list order, where Free pushes each freed segment at the head.
	for (SBufferSegment* s = m_pFreeHead; s; s = s->nextFree) {
		if (s->IsUsed()) {
			ReportBufferCheck("false == pFreeSegment->m_u32Used");
			continue;
		}
		// Example: a free segment at offset 36 of 100 bytes, asked for 24 bytes with alignment 12,
		// gets padding 0 and yields a used piece 36..60.
		const uint32_t padding = s->offset % alignment;
		// Widened to 64 bits so that padding + size cannot wrap and pass a segment that is too
		// small.
		if (uint64_t{s->Size()} < uint64_t{padding} + size)
			continue;
		// An exact fit turns the free node itself into the used one, so it leaves the free list
		// and no node is made.
		if (s->Size() == padding + size) {
			s->m_u32Used |= kSegmentUsedBit;
			s->alignment = alignment;
			s->alignedStart = s->offset + padding;
			UnlinkFree(s);
			--m_uFreeCount;
			++m_uUsedCount;
			return s;
		}
		// The front of the free segment becomes the used one.
		auto* used = new SBufferSegment{this,      alignment, (padding + size) | kSegmentUsedBit,
		                                s->offset, s->offset + padding, s->prev, s, nullptr, nullptr};
		if (s->prev)
			s->prev->next = used;
		else
			m_pFirst = used;
		s->prev = used;
		// The free remainder moves up behind the used piece and stays in the free list, so the
		// free count does not change.
		s->offset += padding + size;
		// Size() still reads the old size here; in the example, 100 - 0 - 24 leaves 76 free bytes
		// at offset 60.
		s->m_u32Used = (s->Size() - padding - size) & kSegmentSizeMask;
		++m_uUsedCount;
		return used;
	}
	return nullptr;
}

void CVBIBBufferManager::CBuffer::Free(SBufferSegment* segment)
{
	segment->m_u32Used &= kSegmentSizeMask;
	++m_uFreeCount;
	--m_uUsedCount;
	// Free neighbours are absorbed, the next one first.
	if (SBufferSegment* next = segment->next; next && !next->IsUsed()) {
		// The freed node survives each merge and the neighbour node is deleted. Freeing 40..64
		// between free 0..40 and 64..100 leaves one node of 100 bytes at offset 0, and the free
		// count goes from 2 to 1.
		segment->m_u32Used = (segment->Size() + next->Size()) & kSegmentSizeMask;
		UnlinkFree(next);
		segment->next = next->next;
		if (next->next)
			next->next->prev = segment;
		delete next;
		--m_uFreeCount;
	}
	if (SBufferSegment* prev = segment->prev; prev && !prev->IsUsed()) {
		segment->m_u32Used = (segment->Size() + prev->Size()) & kSegmentSizeMask;
		segment->offset = prev->offset;
		UnlinkFree(prev);
		segment->prev = prev->prev;
		if (prev->prev)
			prev->prev->next = segment;
		else
			m_pFirst = segment;
		delete prev;
		--m_uFreeCount;
	}
	// A used segment is not on the free list, so pushing it here never links it twice.
	segment->alignedStart = segment->offset;
	segment->prevFree = nullptr;
	segment->nextFree = m_pFreeHead;
	if (m_pFreeHead)
		m_pFreeHead->prevFree = segment;
	m_pFreeHead = segment;
}

// --- The graphic buffers ---

CVBIBBufferManager::CVertexBuffer::CVertexBuffer(uint32_t size, uint32_t vertexFormat, uint32_t vertexSize)
    : CGraphicBuffer(size), m_uFormat(vertexFormat), m_uVertexSize(vertexSize)
{
}

CVBIBBufferManager::CVertexBuffer::~CVertexBuffer() { Destroy(); }

bool CVBIBBufferManager::CVertexBuffer::Create()
{
	// TotalSize is verticesPerBuffer times the vertex size, so this gives back verticesPerBuffer.
	const uint32_t vertices = m_uVertexSize ? TotalSize() / m_uVertexSize : 0;
	const SVertexBufferDesc desc = {m_uFormat, vertices, RU_WRITEONLY, TP_MANAGED, 0};
	// Without a device the buffer stays null and the failure is reported; the manager then deletes
	// this object.
	if (HalDevice())
		HalDevice()->CreateVertexBuffer(&desc, &m_pVertexBuffer);
	if (!m_pVertexBuffer)
		ReportBufferCheck("this->m_pVertexBuffer");
	return m_pVertexBuffer != nullptr;
}

void CVBIBBufferManager::CVertexBuffer::Destroy()
{
	Unlock();
	if (m_pVertexBuffer)
		m_pVertexBuffer->Release();
	m_pVertexBuffer = nullptr;
}

void CVBIBBufferManager::CVertexBuffer::Lock()
{
	// Locks at most once and keeps the pointer until Unlock, so all segments of the buffer share
	// one lock; a failed lock is tried again on the next call.
	if (m_pData || !m_pVertexBuffer)
		return;
	void* data = nullptr;
	m_pVertexBuffer->Lock(0, 0, &data, 0);
	m_pData = static_cast<unsigned char*>(data);
}

void CVBIBBufferManager::CVertexBuffer::Unlock()
{
	if (!m_pData)
		return;
	m_pVertexBuffer->Unlock();
	m_pData = nullptr;
}

void CVBIBBufferManager::CVertexBuffer::Bind()
{
	// Unlocking ends any writes made through GetVertexData before the buffer is drawn from.
	Unlock();
	if (m_pVertexBuffer)
		m_pVertexBuffer->SetStreamSource(0, 0);
}

CVBIBBufferManager::CIndexBuffer::~CIndexBuffer() { Destroy(); }

bool CVBIBBufferManager::CIndexBuffer::Create()
{
	// Zeroed system memory, never a device buffer; DrawBatch copies from it.
	m_pData = static_cast<unsigned char*>(calloc(1, TotalSize()));
	return m_pData != nullptr;
}

void CVBIBBufferManager::CIndexBuffer::Destroy()
{
	free(m_pData);
	m_pData = nullptr;
}

// --- The manager ---

CVBIBBufferManager::CVBIBBufferManager(uint32_t vertexFormat, uint32_t verticesPerBuffer, uint32_t indicesPerBlock)
    : m_u32VertexBufferFenceSize(verticesPerBuffer * (HalDevice() ? HalDevice()->GetVertexSize(vertexFormat) : VertexSizeOfFormat(vertexFormat))),
      m_u32IndexBufferFenceSize(indicesPerBlock * 2), m_uVertexFormat(vertexFormat),
      m_uVertexSize(HalDevice() ? HalDevice()->GetVertexSize(vertexFormat) : VertexSizeOfFormat(vertexFormat)),
      m_uVerticesPerBuffer(verticesPerBuffer)
{
	// The fences are the byte size of every new buffer. Without a device no shared index buffer is
	// made, and DrawQueued then draws nothing.
	const SIndexBufferDesc desc = {RU_DYNAMIC | RU_WRITEONLY, TP_DEFAULT, m_uIndexBufferBytes};
	if (HalDevice())
		HalDevice()->CreateIndexBuffer(&desc, &m_pIndexBuffer);
}

CVBIBBufferManager::~CVBIBBufferManager()
{
	if (m_pIndexBuffer)
		m_pIndexBuffer->Release();
	for (int32_t i = 0; i < m_arrVertexBuffers.GetSize(); ++i)
		delete *m_arrVertexBuffers.ElementAt(i);
	for (int32_t i = 0; i < m_arrIndexBuffers.GetSize(); ++i)
		delete *m_arrIndexBuffers.ElementAt(i);
	m_arrVertexBuffers.RemoveAll();
	m_arrIndexBuffers.RemoveAll();
	m_Draws.RemoveAll();
}

template <class TBuffer>
SBufferSegment* CVBIBBufferManager::Allocate(base::TValArray<TBuffer*>& buffers, uint32_t bytes, uint32_t alignment,
                                             uint32_t fence, const char* fenceCheck)
{
	// A request that no buffer can hold is refused before any buffer is made.
	if (bytes == 0) {
		ReportBufferCheck("a_u32ByteSize != 0");
		return nullptr;
	}
	if (bytes > fence) {
		ReportBufferCheck(fenceCheck);
		return nullptr;
	}
	for (int32_t i = 0; i < buffers.GetSize(); ++i)
		if (SBufferSegment* s = (*buffers.ElementAt(i))->Allocate(bytes, alignment))
			return s;
	// When no buffer has room, a new one of exactly fence size is made; if new or Create fails, it
	// is deleted and the request fails.
	TBuffer* buffer = nullptr;
	if constexpr (std::is_same_v<TBuffer, CVertexBuffer>)
		buffer = new (std::nothrow) CVertexBuffer(fence, m_uVertexFormat, m_uVertexSize);
	else
		buffer = new (std::nothrow) CIndexBuffer(fence);
	SBufferSegment* result = nullptr;
	if (buffer && buffer->Create()) {
		buffers.Add() = buffer;
		// A fresh buffer is one free segment at offset 0, so any request up to the fence fits.
		result = buffer->Allocate(bytes, alignment);
	} else {
		delete buffer;
	}
	if (!result)
		ReportBufferCheck("NULL != pResult");
	return result;
}

template <class TBuffer>
bool CVBIBBufferManager::Free(base::TValArray<TBuffer*>& buffers, SBufferSegment* segment, const char* heldCheck)
{
	if (!segment) {
		ReportBufferCheck("NULL != a_pBuffer");
		return false;
	}
	// A segment of the other kind is refused here, and a segment that is already free is refused
	// below.
	const int32_t index = IndexOf(buffers, segment->owner);
	if (index < 0) {
		ReportBufferCheck(heldCheck);
		return false;
	}
	if (!segment->IsUsed()) {
		ReportBufferCheck("true == a_pBuffer->m_u32Used");
		return false;
	}
	TBuffer* buffer = *buffers.ElementAt(index);
	buffer->Free(segment);
	// An emptied buffer is deleted at once together with the segment node, so the next allocation
	// makes a new buffer.
	if (buffer->UsedCount() == 0) {
		buffers.RemoveAt(index);
		delete buffer;
	}
	return true;
}

SBufferSegment* CVBIBBufferManager::AllocateVertices(uint32_t count)
{
	// The alignment is the vertex size, so GetStartIndex can divide by it; 10 vertices of 24 bytes
	// ask for 240 bytes.
	return Allocate(m_arrVertexBuffers, count * m_uVertexSize, m_uVertexSize, m_u32VertexBufferFenceSize,
	                "a_u32ByteSize <= this->m_u32VertexBufferFenceSize");
}

SBufferSegment* CVBIBBufferManager::AllocateIndices(uint32_t count)
{
	return Allocate(m_arrIndexBuffers, count * 2, 2, m_u32IndexBufferFenceSize,
	                "a_u32ByteSize <= this->m_u32IndexBufferFenceSize");
}

bool CVBIBBufferManager::FreeVertices(SBufferSegment* segment)
{
	return Free(m_arrVertexBuffers, segment, "this->m_arrVertexBuffers.GetIndex(a_pVertexBuffer) != -1");
}

bool CVBIBBufferManager::FreeIndices(SBufferSegment* segment)
{
	return Free(m_arrIndexBuffers, segment, "this->m_arrIndexBuffers.GetIndex(a_pIndexBuffer) != -1");
}

void* CVBIBBufferManager::GetVertexData(SBufferSegment* segment)
{
	if (!segment) {
		ReportBufferCheck("NULL != a_pBuffer");
		return nullptr;
	}
	const int32_t index = IndexOf(m_arrVertexBuffers, segment->owner);
	if (index < 0)
		return nullptr;
	CVertexBuffer* buffer = *m_arrVertexBuffers.ElementAt(index);
	// The buffer stays locked after this returns, until Bind, Destroy or DrawQueued unlocks it.
	buffer->Lock();
	return buffer->GetData() ? buffer->GetData() + segment->alignedStart : nullptr;
}

void* CVBIBBufferManager::GetIndexData(SBufferSegment* segment)
{
	if (!segment) {
		ReportBufferCheck("NULL != a_pBuffer");
		return nullptr;
	}
	const int32_t index = IndexOf(m_arrIndexBuffers, segment->owner);
	if (index < 0)
		return nullptr;
	CIndexBuffer* buffer = *m_arrIndexBuffers.ElementAt(index);
	return buffer->GetData() ? buffer->GetData() + segment->alignedStart : nullptr;
}

uint32_t CVBIBBufferManager::GetStartIndex(SBufferSegment* segment)
{
	// alignedStart 240 with alignment 24 gives vertex 10; alignedStart 100 with alignment 2 gives
	// index 50.
	return segment && segment->alignment ? segment->alignedStart / segment->alignment : 0;
}

// --- Drawing the queue ---

void CVBIBBufferManager::DrawQueued()
{
	const int32_t n = m_Draws.GetSize();
	IBrell3DHal* device = HalDevice();
	// With no records, no device or no shared index buffer, nothing is drawn and the queue is not
	// sorted.
	if (n == 0 || !device || !m_pIndexBuffer)
		return;
	for (int32_t i = 0; i < m_arrVertexBuffers.GetSize(); ++i)
		(*m_arrVertexBuffers.ElementAt(i))->Unlock();
	SBufferDrawRecord* draws = m_Draws.GetData();
	auto owner = [](const SBufferDrawRecord& r) {
		return reinterpret_cast<uintptr_t>(r.vertexSegment ? r.vertexSegment->owner : nullptr);
	};
	// The queue is sorted in place, so its order stays changed; records with no vertex segment
	// come first, with owner 0.
	std::stable_sort(draws, draws + n, [&](const SBufferDrawRecord& a, const SBufferDrawRecord& b) {
		if (owner(a) != owner(b))
			return owner(a) < owner(b);
		if (a.material != b.material)
			return reinterpret_cast<uintptr_t>(a.material) < reinterpret_cast<uintptr_t>(b.material);
		return reinterpret_cast<uintptr_t>(a.texture) < reinterpret_cast<uintptr_t>(b.texture);
	});
	// An identity world transform draws the vertices as they are stored.
	base::_SMatrix identity;
	base::CBrell3DMath::SetIdentityMatrix(identity);
	device->SetTransform(TT_WORLD, &identity);
	m_pIndexBuffer->SetIndices(0);
	// The write position restarts at 0, so the first batch of each call locks with discard.
	m_uWritePosition = 0;

	uintptr_t currentBuffer = 0;
	IBrellMaterial* material = nullptr;
	IBrellTexture* texture = nullptr;
	CStageTextureSwap swap;
	int32_t runStart = 0;
	uint32_t pending = 0;
	for (int32_t i = 0; i < n; ++i) {
		const SBufferDrawRecord& r = draws[i];
		const uint32_t bytes = r.indexSegment ? r.indexSegment->Size() : 0;
		const bool bufferChanged = i == 0 || owner(r) != currentBuffer;
		const bool keyChanged = i == 0 || r.material != material || r.texture != texture;
		// A run ends where its buffer, material or texture changes, and
		// before it would outgrow the shared index buffer.
		if (pending > 0 && (bufferChanged || keyChanged || pending + bytes > kMaxRunBytes)) {
			// The pending run is drawn before the new record's buffer is bound or its material
			// applied. With 130000 bytes pending, a record of 2000 bytes exceeds kMaxRunBytes and
			// starts a new run.
			DrawBatch(draws + runStart, i - runStart, pending);
			pending = 0;
		}
		if (pending == 0)
			runStart = i;
		if (bufferChanged) {
			currentBuffer = owner(r);
			// A record with no vertex segment matches no buffer, so the previous binding stays.
			const int32_t index = IndexOf(m_arrVertexBuffers, r.vertexSegment ? r.vertexSegment->owner : nullptr);
			if (index >= 0)
				(*m_arrVertexBuffers.ElementAt(index))->Bind();
		}
		if (keyChanged) {
			material = r.material;
			texture = r.texture;
			// Put first restores the previous material's own texture; the swap's destructor
			// restores the last one when DrawQueued returns.
			swap.Put(material, texture);
			if (material)
				material->Apply(255);
		}
		pending += bytes;
	}
	if (pending > 0)
		DrawBatch(draws + runStart, n - runStart, pending);
}

void CVBIBBufferManager::DrawBatch(const SBufferDrawRecord* first, int32_t count, uint32_t indexBytes)
{
	// At position 120000 a run of 20000 bytes reaches 140000, which is not below the buffer size,
	// so the run is written at 0.
	if (m_uWritePosition + indexBytes >= m_uIndexBufferBytes)
		m_uWritePosition = 0;
	void* data = nullptr;
	m_pIndexBuffer->Lock(m_uWritePosition, indexBytes, &data, m_uWritePosition > 0 ? LF_NOOVERWRITE : LF_DISCARD);
	if (!data) {
		ReportBufferCheck("pDstData != NULL");
		return;
	}
	auto* out = static_cast<unsigned char*>(data);
	uint32_t indices = 0;
	for (int32_t i = 0; i < count; ++i) {
		SBufferSegment* s = first[i].indexSegment;
		// Records with no index data are skipped.
		const void* source = s ? GetIndexData(s) : nullptr;
		if (!source)
			continue;
		const uint32_t bytes = s->Size();
		if (indices * 2 + bytes > indexBytes)
			break;
		memcpy(out + indices * 2, source, bytes);
		indices += bytes / 2;
	}
	// A short copy is reported, but the indices that were copied are still drawn.
	if (indices != indexBytes / 2)
		ReportBufferCheck("iIndexCount == a_u32NeededIndexSize/sizeof(base::uint16)");
	m_pIndexBuffer->Unlock();
	// Base vertex 0 over m_uVerticesPerBuffer vertices; the start index is the write position
	// counted in indices, and 300 indices make 100 triangles.
	HalDevice()->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, m_uVerticesPerBuffer, 0, m_uWritePosition / 2, indices / 3);
	m_uWritePosition += indexBytes;
}
