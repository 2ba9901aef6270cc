/*
 * Implements the shared batching buffers. One process-wide record holds the two dynamic buffers,
 * the locked window, the counts used in it and the batch key. The first handle with a device
 * creates the buffers and the last destructor releases them. Begin resets the counts. Allocate
 * either extends the locked window or flushes the earlier batch and locks a fresh window. Flush
 * unlocks, draws and moves both window starts one fence forward. Windows are locked with
 * no-overwrite until a buffer's end or a change of vertex size forces a discard back to 0.
 */
#include "render/device/DynamicVBIB.h"

#include "base/Assert.h"
#include "render/device/Brell3DHal.h"

#include <cstring>

namespace {

// The batching state of the process.
struct SSharedBuffers
{
	// Created by the first handle that has a device and released by the last handle; Allocate
	// refuses while either is null.
	IBrellVertexBuffer* vertexBuffer = nullptr;
	IBrellIndexBuffer* indexBuffer = nullptr;
	// Capacities count elements (vertices, 16-bit indices); fences are the window sizes in the
	// same units.
	uint32_t vertexCapacity = 0, indexCapacity = 0;
	uint32_t vertexFence = 0, indexFence = 0;
	// Each Flush moves these one fence forward; NextWindow sets them back to 0 when the next
	// window would pass the capacity.
	uint32_t vertexPosition = 0, indexPosition = 0;  // the current window starts
	uint32_t usedVertices = 0, usedIndices = 0;      // in the current window
	unsigned char* lockedVertices = nullptr;
	unsigned short* lockedIndices = nullptr;
	bool locked = false;
	// Set when the vertex size changes, so the next lock discards from 0 instead of reusing
	// offsets computed with the old size; cleared by every lock attempt and by Begin.
	bool restart = false;
	// Live CDynamicVBIB handles; the last destructor frees the buffers.
	int instances = 0;
	// Begin/End depth, read only by the assertions.
	int nesting = 0;
	// The batch key.
	IBrellMaterial* material = nullptr;
	uint32_t vertexSize = 0;
	uint32_t vertexFormat = 0;
	uint32_t alpha = 0;
	// Taken from the allocation that opens a batch and not compared: later allocations with
	// another matrix join the batch.
	const base::_SMatrix* matrix = nullptr;
	// First vertex of the last allocation, relative to the window; the index helpers add it.
	uint32_t baseIndex = 0;
	// Vertex window start used by the pending draw, captured in Flush before the starts advance.
	uint32_t flushVertexPosition = 0;
	// The last vertex format asked for and its FVF code.
	uint32_t fvfFormat = ~0u;
	// With fvfFormat starting at ~0u, the first FvfOf call always computes a code.
	uint32_t fvfCode = 0;
};

SSharedBuffers g;

// Caches one format's code, so repeated draws with the same vertex format skip
// ComputeVertexLayout; the layout it fills is discarded here.
uint32_t FvfOf(uint32_t format)
{
	if (format != g.fvfFormat) {
		SVertexLayout layout;
		layout.Clear();
		g.fvfFormat = format;
		ComputeVertexLayout(format, layout, g.fvfCode);
	}
	return g.fvfCode;
}

// Unlocks indices, then vertices, and drops the write pointers so nothing writes through a stale
// lock; an unbalanced call is reported and changes nothing.
void UnlockBuffers()
{
	if (!g.locked) {
		base::BrellAssert(1, "Error, unlocking dynamic VBIB without locking!");
		return;
	}
	if (g.indexBuffer)
		g.indexBuffer->Unlock();
	if (g.vertexBuffer)
		g.vertexBuffer->Unlock();
	g.locked = false;
	g.lockedVertices = nullptr;
	g.lockedIndices = nullptr;
}

// The lock flags of a buffer's next window: no overwrite behind the earlier
// windows, or a discard from the start when the buffer's end is reached or
// a restart is due.
uint32_t NextWindow(uint32_t& position, uint32_t fence, uint32_t capacity)
{
	// Example: a vertex fence of 5461 in 32768 gives windows at 0, 5461, ... 27305; the next one,
	// at 32766, would end at 38227, so it is discarded and restarts at 0. Indices (4096 in 32768)
	// fit eight windows exactly.
	if (g.restart || position + fence > capacity) {
		position = 0;
		return LF_DISCARD_NOSYSLOCK;
	}
	return LF_NOOVERWRITE_NOSYSLOCK;
}

// Locks the next window of each buffer; false (nothing locked) when either
// lock failed.
bool LockBuffers()
{
	// A second lock would overlap the first; the call is reported and the existing window is kept.
	if (g.locked) {
		base::BrellAssert(1, "Error, locking dynamic VBIB without unlocking!");
		return true;
	}
	void* indices = nullptr;
	// Offsets become bytes: 2 per index and vertexSize per vertex. The 48-byte vertex maximum
	// keeps the last vertex window (ending at vertex 32766) inside kDynamicVertexBytes.
	const uint32_t indexFlags = NextWindow(g.indexPosition, g.indexFence, g.indexCapacity);
	if (g.indexBuffer)
		g.indexBuffer->Lock(g.indexPosition * 2, g.indexFence * 2, &indices, indexFlags);
	if (!indices)
		base::BrellAssert(1, "CDynamicVBIB::Lock() Index lock failed! Index_Position:%d NumIndices:%d  Flags %x",
		                static_cast<int>(g.indexPosition), static_cast<int>(g.indexFence), indexFlags);
	void* vertices = nullptr;
	const uint32_t vertexFlags = NextWindow(g.vertexPosition, g.vertexFence, g.vertexCapacity);
	if (g.vertexBuffer)
		g.vertexBuffer->Lock(g.vertexPosition * g.vertexSize, g.vertexFence * g.vertexSize, &vertices, vertexFlags);
	if (!vertices)
		base::BrellAssert(1, "CDynamicVBIB::Lock() Vertex lock failed! Vertex_Position:%d NumVertices:%d VertexSize: %d Flags %x",
		                static_cast<int>(g.vertexPosition), static_cast<int>(g.vertexFence), static_cast<int>(g.vertexSize),
		                vertexFlags);
	// Cleared even on failure, since NextWindow has already moved the positions for the discard.
	g.restart = false;
	if (!indices || !vertices) {
		// A half-locked pair is no window: what did lock is let go.
		if (indices)
			g.indexBuffer->Unlock();
		if (vertices)
			g.vertexBuffer->Unlock();
		return false;
	}
	g.lockedIndices = static_cast<unsigned short*>(indices);
	g.lockedVertices = static_cast<unsigned char*>(vertices);
	g.locked = true;
	return true;
}

// Issues one indexed triangle-list draw for the batch just unlocked; nothing is drawn without
// indices or without a device.
void DrawPending()
{
	IBrell3DHal* device = HalDevice();
	if (g.usedIndices == 0 || !device)
		return;
	if (g.material)
		g.material->Apply(g.alpha);
	g.vertexBuffer->SetStreamSource(0, g.vertexSize);
	// The index setup and the draw both receive the window's vertex start, so window-relative
	// indices reach this window's vertices.
	g.indexBuffer->SetIndices(g.flushVertexPosition);
	device->SetVertexShader(FvfOf(g.vertexFormat));
	if (g.matrix)
		device->SetTransform(TT_TEXTURE0, g.matrix);
	// usedIndices / 3 triangles; a count not divisible by 3 drops the remainder.
	device->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, g.usedVertices, g.flushVertexPosition, g.indexPosition,
	                             g.usedIndices / 3);
}

}  // namespace

// The handle's own vertex size comes from the device when there is one, else from the format
// alone.
CDynamicVBIB::CDynamicVBIB(uint32_t vertexFormat, int, int) : m_uVertexFormat(vertexFormat)
{
	IBrell3DHal* device = HalDevice();
	m_uVertexSize = device ? device->GetVertexSize(vertexFormat) : VertexSizeOfFormat(vertexFormat);
	// Handles made before a device exists create nothing; a later handle with a device makes the
	// buffers.
	if (!g.vertexBuffer && !g.indexBuffer && device) {
		g.vertexCapacity = kDynamicVertexCapacity;
		g.indexCapacity = kDynamicIndexCapacity;
		g.vertexFence = g_fence_num_vertices;
		g.indexFence = g_fence_num_indices;
		// Format and count 0 make a raw buffer of kDynamicVertexBytes, which holds the full
		// capacity at any vertex size up to kMaxDynamicVertexSize.
		const SVertexBufferDesc vd = {0, 0, RU_DYNAMIC | RU_WRITEONLY, TP_DEFAULT, kDynamicVertexBytes};
		device->CreateVertexBuffer(&vd, &g.vertexBuffer);
		const SIndexBufferDesc id = {RU_DYNAMIC | RU_WRITEONLY, TP_DEFAULT, kDynamicIndexCapacity * 2};
		device->CreateIndexBuffer(&id, &g.indexBuffer);
		g.vertexSize = 0;
		g.vertexPosition = g.indexPosition = 0;
		g.usedVertices = g.usedIndices = 0;
		g.locked = false;
	}
	++g.instances;
}

CDynamicVBIB::~CDynamicVBIB()
{
	if (--g.instances > 0)
		return;
	g.instances = 0;
	if (g.locked)
		UnlockBuffers();
	if (g.vertexBuffer)
		g.vertexBuffer->Release();
	if (g.indexBuffer)
		g.indexBuffer->Release();
	// Resetting the record also forgets the cached FVF code and the batch key.
	g = SSharedBuffers();
}

// Begin does not unlock: a window still locked stays locked, and with its counts reset,
// allocations restart at its beginning.
void CDynamicVBIB::Begin()
{
	++g.nesting;
	base::BrellAssert(g.nesting >= 2, "CDynamicVBIB::Begin\nBeginEndCnt>1 (%d)\n(%d %d)", g.nesting,
	                static_cast<int>(g.usedVertices), static_cast<int>(g.usedIndices));
	g.usedVertices = g.usedIndices = 0;
	g.flushVertexPosition = 0;
	g.restart = false;
}

bool CDynamicVBIB::Allocate(IBrellMaterial* material, uint32_t vertexCount, int32_t vertexSize, int32_t vertexFormat,
                            uint32_t indexCount, void** vertices, unsigned short** indices, uint32_t alpha,
                            const base::_SMatrix* matrix)
{
	if (vertices)
		*vertices = nullptr;
	if (indices)
		*indices = nullptr;
	// A negative size or format picks the handle's own.
	const uint32_t size = vertexSize < 0 ? m_uVertexSize : static_cast<uint32_t>(vertexSize);
	const uint32_t format = vertexFormat < 0 ? m_uVertexFormat : static_cast<uint32_t>(vertexFormat);
	bool refused = false;
	if (vertexCount > g_fence_num_vertices) {
		base::BrellAssert(1, "Error, num vertices above g_fence_num_vertices !");
		refused = true;
	}
	if (indexCount > g_fence_num_indices) {
		base::BrellAssert(1, "Error, num indices above g_fence_num_indices !");
		refused = true;
	}
	if (size > kMaxDynamicVertexSize) {
		base::BrellAssert(1, "Error, vertex size %u above %u !", size, kMaxDynamicVertexSize);
		refused = true;
	}
	// All limits are checked before returning, so each one exceeded is reported.
	if (refused || !g.vertexBuffer || !g.indexBuffer)
		return false;
	// A request joins the open batch only when a window is locked, both counts fit in what is left
	// of the fences and the key matches. With 4000 indices used, a request for 200 more (4200 >
	// 4096) opens a new window.
	const bool fits = g.locked && g.usedVertices + vertexCount <= g.vertexFence && g.usedIndices + indexCount <= g.indexFence;
	if (!fits || size != g.vertexSize || format != g.vertexFormat || alpha != g.alpha || material != g.material) {
		// A window locked without indices is given up as well: its vertices
		// can be drawn by no index, and a lock over a lock would overrun it.
		if (g.usedIndices > 0 || g.locked)
			Flush();
		// Compared with the size of the batch being replaced; a new size forces a discard from 0.
		if (size != g.vertexSize)
			g.restart = true;
		g.material = material;
		g.vertexFormat = format;
		g.alpha = alpha;
		g.matrix = matrix;
		g.vertexSize = size;
		if (!LockBuffers())
			return false;
	}
	// Pointers land after what earlier allocations in this window used, and baseIndex records that
	// vertex count: two requests of 4 vertices get baseIndex 0 and then 4.
	if (vertices)
		*vertices = g.lockedVertices + size_t{size} * g.usedVertices;
	g.baseIndex = g.usedVertices;
	if (indices)
		*indices = g.lockedIndices + g.usedIndices;
	g.usedVertices += vertexCount;
	g.usedIndices += indexCount;
	return true;
}

void CDynamicVBIB::Flush()
{
	if (g.locked)
		UnlockBuffers();
	// Captured before the starts advance, so the draw addresses the window just filled.
	g.flushVertexPosition = g.vertexPosition;
	DrawPending();
	// Both starts advance a whole fence even when less was used, so the next no-overwrite lock
	// lies past the drawn data.
	g.indexPosition += g.indexFence;
	g.vertexPosition += g.vertexFence;
	g.usedVertices = g.usedIndices = 0;
}

// Flushes only a locked window, since the pending batch lives there.
void CDynamicVBIB::End()
{
	--g.nesting;
	base::BrellAssert(g.nesting != 0, "CDynamicVBIB::End BeginEndCnt!=0 (%d)", g.nesting);
	if (g.locked)
		Flush();
}

void CDynamicVBIB::CopyIndices(unsigned short* destination, const unsigned short* source, uint32_t count)
{
	if (!destination || !source)
		return;
	// With base 0 the indices are copied as they are; otherwise each is offset, e.g. {0,1,2} at
	// base 8 gives {8,9,10}, with values wrapping at 16 bits.
	if (g.baseIndex == 0) {
		memcpy(destination, source, size_t{count} * 2);
		return;
	}
	for (uint32_t i = 0; i < count; ++i)
		destination[i] = static_cast<unsigned short>(source[i] + g.baseIndex);
}

// Consecutive vertices form each triangle: b, b+1, b+2, then b+3, b+4, b+5; a null destination
// writes nothing.
void CDynamicVBIB::AppendTriangleIndices(unsigned short* destination, uint32_t triangles)
{
	uint32_t b = g.baseIndex;
	for (uint32_t t = 0; destination && t < triangles; ++t, b += 3) {
		*destination++ = static_cast<unsigned short>(b);
		*destination++ = static_cast<unsigned short>(b + 1);
		*destination++ = static_cast<unsigned short>(b + 2);
	}
}

// Each quad of four consecutive vertices becomes (b, b+1, b+2) and (b, b+2, b+3); at base 4 the
// first quad gives 4,5,6,4,6,7.
void CDynamicVBIB::AppendQuadIndices(unsigned short* destination, uint32_t quads)
{
	uint32_t b = g.baseIndex;
	for (uint32_t q = 0; destination && q < quads; ++q, b += 4) {
		const unsigned short six[6] = {static_cast<unsigned short>(b),     static_cast<unsigned short>(b + 1),
		                               static_cast<unsigned short>(b + 2), static_cast<unsigned short>(b),
		                               static_cast<unsigned short>(b + 2), static_cast<unsigned short>(b + 3)};
		memcpy(destination, six, sizeof six);
		destination += 6;
	}
}

// Read-only views of the shared record.
uint32_t CDynamicVBIB::GetCurrentBaseIndex() { return g.baseIndex; }
uint32_t CDynamicVBIB::VertexPosition() { return g.vertexPosition; }
uint32_t CDynamicVBIB::IndexPosition() { return g.indexPosition; }
uint32_t CDynamicVBIB::UsedVertices() { return g.usedVertices; }
uint32_t CDynamicVBIB::UsedIndices() { return g.usedIndices; }
bool CDynamicVBIB::HasBuffers() { return g.vertexBuffer && g.indexBuffer; }
