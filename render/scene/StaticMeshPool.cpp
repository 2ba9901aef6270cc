/*
 * Packs static meshes into pages and draws each page with one indexed call; a page is a vertex
 * buffer of kPageVertices and an index buffer of kPageIndices under one material key. Each page is
 * carved into ranges kept on two lists, used and free, both sorted by start, and a range handle
 * packs the page id in its upper 16 bits and the range id in its lower 16. CStaticMesh::Add takes
 * a range through AllocRange, then writes into it through GetRangePointers, which leaves the
 * page's buffers locked until Render unlocks them. Add also records the handle, so FreeMesh can
 * hand each range back through FreeRange. Active pages form a list sorted by key, so Render
 * applies a material only when the key changes, and each allocation or free is painted into a
 * debug texture.
 */
#include "render/scene/StaticMeshPool.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "render/device/Brell3DHal.h"
#include "render/device/MaterialManager.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/Brell3D.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

// The counters start at zero, and nothing in this file changes them.
uint32_t IStaticMesh::Frames = 0;
uint32_t IStaticMesh::MinimalFrames = 0;
uint32_t IStaticMesh::Buildings = 0;
uint32_t IStaticMesh::Fences = 0;

namespace {

// Colours painted into the debug texture: the Used pair marks a taken range, and the FreedA and
// FreedB pairs alternate for freed ranges so that two frees in a row differ. The first of each
// pair paints the vertex row and the second paints the index row.
constexpr uint32_t kVertexUsed = 0xFF800000u, kIndexUsed = 0xFFFF0000u;
constexpr uint32_t kVertexFreedA = 0xFF008000u, kIndexFreedA = 0xFF00FF00u;
constexpr uint32_t kVertexFreedB = 0xFF000080u, kIndexFreedB = 0xFF0000FFu;

// A fixed number of elements handed out by 1-based id: freed ids first,
// then the next never-used one.
template <class T, uint32_t N>
struct TBlockPool
{
	// Id i is stored at elements[i - 1]. handedOut counts the ids 1..handedOut given out at least
	// once, and freeIds is a stack of returned ids, so the last id given back is the first one
	// taken again.
	T elements[N];
	uint32_t handedOut = 0;
	uint32_t freeIds[N];
	uint32_t freeCount = 0;

	// Example with N = 2: Take gives 1, then 2, then 0; after Give(1), the next Take gives 1
	// again. A result of 0 always means the pool is exhausted.
	uint32_t Take()
	{
		if (freeCount > 0)
			return freeIds[--freeCount];
		return handedOut < N ? ++handedOut : 0;
	}
	// Ids outside 1..N are ignored, so the 0 from a failed Take can be passed back with no effect.
	void Give(uint32_t id)
	{
		if (id >= 1 && id <= N && freeCount < N)
			freeIds[freeCount++] = id;
	}
	// Only forgets which ids were handed out; the elements keep their contents, so callers must
	// set up an element again after taking it.
	void Reset() { handedOut = freeCount = 0; }
	// The id must be in 1..N, because At(0) would index before the array.
	T& At(uint32_t id) { return elements[id - 1]; }
	const T& At(uint32_t id) const { return elements[id - 1]; }
};

// One mesh's share of a page, counted in elements rather than bytes: a span of the vertex buffer
// and a span of the index buffer. Ranges are carved from a page in the same order in both buffers.
struct SRange
{
	uint16_t firstVertex, vertexCount, firstIndex, indexCount;
	uint16_t prev, next;  // range ids in its list, 0 for none
};

// A doubly linked list of range ids, ordered by start.
struct SRangeList
{
	// Range ids of the first and last entries; 0 in both means the list is empty.
	uint16_t head = 0, tail = 0;
};

// A page holds its material key, its two buffers, their lock pointers (non-null only while locked)
// and the ranges carved from it. primitiveCount is the highest index end reached, divided by
// three, and only ResetRanges lowers it.
struct SPage
{
	uint32_t key = 0;
	IBrellVertexBuffer* vertexBuffer = nullptr;
	IBrellIndexBuffer* indexBuffer = nullptr;
	uint8_t* lockedVertices = nullptr;
	uint16_t* lockedIndices = nullptr;
	uint16_t primitiveCount = 0;
	TBlockPool<SRange, IStaticMeshPool::kMaxRanges> ranges;
	SRangeList used, free;
	uint32_t prevPage = 0, nextPage = 0;  // the active list

	// Each conditional lvalue patches either the neighbour or the list's head or tail, so
	// unlinking the only entry leaves both at 0.
	void Unlink(SRangeList& list, uint16_t id)
	{
		SRange& r = ranges.At(id);
		(r.prev ? ranges.At(r.prev).next : list.head) = r.next;
		(r.next ? ranges.At(r.next).prev : list.tail) = r.prev;
		r.prev = r.next = 0;
	}
	// Before the first range that starts at or after it.
	void Insert(SRangeList& list, uint16_t id)
	{
		SRange& r = ranges.At(id);
		uint16_t at = list.head;
		// The walk stops at the first range whose vertex start or index start is not below the new
		// one. With (0,0) and (100,150) listed, a range at (50,75) goes between them; a range past
		// every entry is appended after the tail.
		while (at && ranges.At(at).firstVertex < r.firstVertex && ranges.At(at).firstIndex < r.firstIndex)
			at = ranges.At(at).next;
		r.next = at;
		r.prev = at ? ranges.At(at).prev : list.tail;
		(r.prev ? ranges.At(r.prev).next : list.head) = id;
		(at ? ranges.At(at).prev : list.tail) = id;
	}
	// Forgets every range but leaves the buffers alone. The free list is left empty, so InitPage
	// seeds it again with one range covering the whole page.
	void ResetRanges()
	{
		ranges.Reset();
		used = free = SRangeList{};
		primitiveCount = 0;
	}
	// Each buffer is unlocked before it is released, and all four pointers are cleared so the page
	// can be set up again.
	void ReleaseBuffers()
	{
		if (vertexBuffer) {
			if (lockedVertices)
				vertexBuffer->Unlock();
			vertexBuffer->Release();
		}
		if (indexBuffer) {
			if (lockedIndices)
				indexBuffer->Unlock();
			indexBuffer->Release();
		}
		vertexBuffer = nullptr, indexBuffer = nullptr;
		lockedVertices = nullptr, lockedIndices = nullptr;
	}
	// Locks the whole index buffer once (kPageIndices 16-bit entries, so 30000 bytes) and keeps
	// the pointer until Unlock or ReleaseBuffers. A 0 result from Lock, or a null pointer, counts
	// as failure and leaves the page unlocked.
	bool LockIndices()
	{
		if (!lockedIndices && indexBuffer) {
			void* p = nullptr;
			if (indexBuffer->Lock(0, IStaticMeshPool::kPageIndices * 2, &p, 0) == 0 || !p)
				return false;
			lockedIndices = static_cast<uint16_t*>(p);
		}
		return lockedIndices != nullptr;
	}
	// Works like LockIndices for the vertex buffer: 10000 vertices of 48 bytes, or 480000 bytes,
	// locked once and kept until Unlock.
	bool LockVertices()
	{
		if (!lockedVertices && vertexBuffer) {
			void* p = nullptr;
			if (vertexBuffer->Lock(0, IStaticMeshPool::kPageVertices * IStaticMeshPool::kVertexStride, &p, 0) == 0 ||
			    !p)
				return false;
			lockedVertices = static_cast<uint8_t*>(p);
		}
		return lockedVertices != nullptr;
	}
	// Render calls this before drawing a page, so the page's buffers are not locked while drawn;
	// the next Add locks the page again.
	void Unlock()
	{
		if (lockedVertices)
			vertexBuffer->Unlock();
		if (lockedIndices)
			indexBuffer->Unlock();
		lockedVertices = nullptr, lockedIndices = nullptr;
	}
};

class CStaticMeshPool;

// A static mesh slot. The pool's constructor fixes pool and id, inUse marks a slot that AllocMesh
// handed out, and handles lists the range handles of the meshes added, in the order they were
// added.
class CStaticMesh final : public IStaticMesh
{
public:
	bool AddMeshDesc(const SMeshRenderData* mesh, const base::_SMatrix* world) override;
	bool AddMesh(const void* vertices, uint16_t vertexCount, const uint16_t* indices, uint16_t indexCount, uint32_t key,
	             const base::_SMatrix* world) override;
	bool AddMeshTransformed(const void* vertexBlocks, uint16_t vertexCount, const uint16_t* indices,
	                        uint16_t indexCount, uint32_t key, const base::_SMatrix* world) override;
	bool Add(const void* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t key,
	         const base::_SMatrix* world, bool blocks);

	CStaticMeshPool* pool = nullptr;
	uint32_t id = 0;
	bool inUse = false;
	std::vector<uint32_t> handles;
};

class CStaticMeshPool final : public IStaticMeshPool
{
public:
	// Every slot gets its back-pointer and 1-based id once here, so GetHandle works for any slot.
	// The pool keeps the debug texture and material manager it is given and releases them in its
	// destructor.
	CStaticMeshPool(IBrellTexture* debugTexture, IBrellMaterialManager* materials)
	    : m_pDebugTexture(debugTexture), m_pMaterials(materials)
	{
		for (uint32_t i = 1; i <= kMaxMeshes; ++i)
			m_Meshes.At(i).pool = this, m_Meshes.At(i).id = i;
	}
	// Runs over all page slots, used or not; a slot that was never set up has null buffers and is
	// skipped.
	~CStaticMeshPool() override
	{
		for (uint32_t i = 1; i <= kMaxPages; ++i)
			m_Pages.At(i).ReleaseBuffers();
		if (m_pMaterials)
			m_pMaterials->Release();
		if (m_pDebugTexture)
			m_pDebugTexture->Release();
	}

	int Render() override;
	uint32_t GetActivePageCount() const override
	{
		uint32_t n = 0;
		for (uint32_t p = m_uFirstPage; p; p = m_Pages.At(p).nextPage)
			++n;
		return n;
	}
	// Counts i down along the active list. Past the list's end the result is page 0, and key is
	// left as it was.
	uint32_t GetActivePage(uint32_t i, uint32_t* key) const override
	{
		for (uint32_t p = m_uFirstPage; p; p = m_Pages.At(p).nextPage)
			if (i-- == 0) {
				if (key)
					*key = m_Pages.At(p).key;
				return p;
			}
		return 0;
	}
	// Only the page id is checked; a page that is not active has an empty free list, so the result
	// is false.
	bool GetFreeRange(uint32_t page, uint32_t i, uint16_t out[4]) const override
	{
		if (page < 1 || page > kMaxPages)
			return false;
		const SPage& pg = m_Pages.At(page);
		for (uint16_t r = pg.free.head; r; r = pg.ranges.At(r).next)
			if (i-- == 0) {
				const SRange& range = pg.ranges.At(r);
				out[0] = range.firstVertex, out[1] = range.vertexCount, out[2] = range.firstIndex,
				out[3] = range.indexCount;
				return true;
			}
		return false;
	}
	uint32_t GetUsedRangeCount(uint32_t page) const override
	{
		if (page < 1 || page > kMaxPages)
			return 0;
		const SPage& pg = m_Pages.At(page);
		uint32_t n = 0;
		for (uint16_t r = pg.used.head; r; r = pg.ranges.At(r).next)
			++n;
		return n;
	}
	IBrellTexture* GetDebugTexture() const override { return m_pDebugTexture; }

	// A number outside 1..kMaxMeshes, or a slot not handed out, gives null, so a freed number
	// resolves to nothing until its slot is handed out again.
	CStaticMesh* MeshOf(uint32_t handle)
	{
		if (handle < 1 || handle > kMaxMeshes || !m_Meshes.At(handle).inUse)
			return nullptr;
		return &m_Meshes.At(handle);
	}
	IStaticMesh* AllocMesh()
	{
		const uint32_t id = m_Meshes.Take();
		if (id == 0)
			return nullptr;
		CStaticMesh& mesh = m_Meshes.At(id);
		mesh.inUse = true;
		// The handle list is cleared again here, so a reused slot starts with no ranges.
		mesh.handles.clear();
		return &mesh;
	}
	void FreeMesh(IStaticMesh* mesh)
	{
		auto* m = static_cast<CStaticMesh*>(mesh);
		// Only a slot of this pool's own array that is still in use passes; anything else raises
		// the assertion and is left untouched. The mesh's ranges are freed newest first, then its
		// id goes back on the free stack.
		if (m->pool != this || m->id < 1 || m->id > kMaxMeshes || &m_Meshes.At(m->id) != m || !m->inUse) {
			base::BrellAssert(1, "AllocMesh(): invalid Index !");
			return;
		}
		for (size_t i = m->handles.size(); i-- > 0;)
			FreeRange(m->handles[i]);
		m->handles.clear();
		m->inUse = false;
		m_Meshes.Give(m->id);
	}

	// AllocRange returns page << 16 | range, or kNoRange when nothing fits. FreeRange ignores a
	// handle whose page or range part is out of bounds.
	uint32_t AllocRange(uint32_t key, uint32_t vertices, uint32_t indices);
	// Write pointers of a range (its buffers locked); false when a lock fails.
	bool GetRangePointers(uint32_t handle, uint8_t** vertices, uint16_t** indices, uint16_t* firstVertex);
	void FreeRange(uint32_t handle);

private:
	uint16_t AllocInPage(SPage& page, uint32_t vertices, uint32_t indices);
	bool InitPage(SPage& page, uint32_t key);
	void InsertPage(uint32_t id);
	void RemovePage(uint32_t id);
	void Paint(uint32_t page, const SRange& range, uint32_t vertexColour, uint32_t indexColour);

	TBlockPool<CStaticMesh, kMaxMeshes> m_Meshes;
	TBlockPool<SPage, kMaxPages> m_Pages;
	// Ends of the active page list, which is sorted by key; both are 0 when no page is active.
	uint32_t m_uFirstPage = 0, m_uLastPage = 0;
	IBrellTexture* m_pDebugTexture;
	IBrellMaterialManager* m_pMaterials;
	// Flipped by each FreeRange.
	bool m_bFreedColourA = true;  // freed spans alternate green and blue
};

// The single pool. It is null before createSingleton and after deleteSingleton, and AllocMesh,
// FreeMesh and GetMesh check it.
CStaticMeshPool* g_pPool = nullptr;

// --- Pages and ranges ---

bool CStaticMeshPool::InitPage(SPage& page, uint32_t key)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	page.key = key;
	page.lockedVertices = nullptr, page.lockedIndices = nullptr;
	page.prevPage = page.nextPage = 0;
	page.ResetRanges();
	if (!device)
		return false;
	SVertexBufferDesc vb = {kVertexFormat, kPageVertices, RU_WRITEONLY, TP_MANAGED, kPageVertices * kVertexStride};
	SIndexBufferDesc ib = {RU_WRITEONLY, TP_MANAGED, kPageIndices * 2};
	device->CreateVertexBuffer(&vb, &page.vertexBuffer);
	device->CreateIndexBuffer(&ib, &page.indexBuffer);
	const uint32_t id = page.ranges.Take();
	SRange& all = page.ranges.At(id);
	all = SRange{0, uint16_t(kPageVertices), 0, uint16_t(kPageIndices), 0, 0};
	page.Insert(page.free, uint16_t(id));
	return page.vertexBuffer && page.indexBuffer;
}

// Keeps the active list sorted by key: the page goes before the first page whose key is not
// smaller. So among pages of one key the newest comes first, and AllocRange tries it first.
void CStaticMeshPool::InsertPage(uint32_t id)
{
	SPage& page = m_Pages.At(id);
	uint32_t at = m_uFirstPage;
	while (at && m_Pages.At(at).key < page.key)
		at = m_Pages.At(at).nextPage;
	page.nextPage = at;
	page.prevPage = at ? m_Pages.At(at).prevPage : m_uLastPage;
	(page.prevPage ? m_Pages.At(page.prevPage).nextPage : m_uFirstPage) = id;
	(at ? m_Pages.At(at).prevPage : m_uLastPage) = id;
}

// Unlinks the page, releases its buffers and ranges, and returns its id, so the slot may later
// serve any key.
void CStaticMeshPool::RemovePage(uint32_t id)
{
	SPage& page = m_Pages.At(id);
	(page.prevPage ? m_Pages.At(page.prevPage).nextPage : m_uFirstPage) = page.nextPage;
	(page.nextPage ? m_Pages.At(page.nextPage).prevPage : m_uLastPage) = page.prevPage;
	page.prevPage = page.nextPage = 0;
	page.ReleaseBuffers();
	page.ResetRanges();
	m_Pages.Give(id);
}

uint16_t CStaticMeshPool::AllocInPage(SPage& page, uint32_t vertices, uint32_t indices)
{
	// Best fit: the smallest free range that holds both counts; later ties win.
	uint16_t best = 0;
	// Starting from the page size lets any fitting range qualify. A range replaces the current
	// best only if it is no larger in both counts, so one with fewer vertices but more indices
	// does not.
	uint32_t bestVertices = kPageVertices, bestIndices = kPageIndices;
	for (uint16_t r = page.free.head; r; r = page.ranges.At(r).next) {
		const SRange& range = page.ranges.At(r);
		if (range.vertexCount >= vertices && range.indexCount >= indices && range.vertexCount <= bestVertices &&
		    range.indexCount <= bestIndices) {
			best = r;
			bestVertices = range.vertexCount, bestIndices = range.indexCount;
		}
	}
	if (!best)
		return 0;
	SRange& range = page.ranges.At(best);
	// Splits only when both counts have room to spare: a free (0,100,0,300) asked for 60 vertices
	// and 90 indices becomes a used (0,60,0,90) and a free (60,40,90,210). If one count fits
	// exactly, or no range id is left, the whole range is used and its surplus stays inside it
	// until freed.
	if (range.vertexCount > vertices && range.indexCount > indices) {
		if (const uint32_t rest = page.ranges.Take()) {
			page.ranges.At(rest) = SRange{uint16_t(range.firstVertex + vertices), uint16_t(range.vertexCount - vertices),
			                              uint16_t(range.firstIndex + indices), uint16_t(range.indexCount - indices), 0, 0};
			range.vertexCount = uint16_t(vertices), range.indexCount = uint16_t(indices);
			page.Insert(page.free, uint16_t(rest));
		}
	}
	page.Unlink(page.free, best);
	page.Insert(page.used, best);
	// The draw covers triangles up to the highest index end ever reached; a range at index 300
	// with 150 indices raises primitiveCount to at least 150.
	const uint32_t end = (uint32_t(range.firstIndex) + range.indexCount) / 3;
	if (end > page.primitiveCount)
		page.primitiveCount = uint16_t(end);
	return best;
}

uint32_t CStaticMeshPool::AllocRange(uint32_t key, uint32_t vertices, uint32_t indices)
{
	// A mesh larger than a page never fits: refused before a page is taken.
	if (vertices > kPageVertices || indices > kPageIndices)
		return kNoRange;
	// Because of the size check above, a fresh page, whose single free range is the whole page,
	// always fits the request. Pages of the same key are tried in list order, and a new page is
	// taken only when none has room.
	for (uint32_t p = m_uFirstPage; p; p = m_Pages.At(p).nextPage) {
		SPage& page = m_Pages.At(p);
		if (page.key != key)
			continue;
		if (const uint16_t r = AllocInPage(page, vertices, indices)) {
			Paint(p, page.ranges.At(r), kVertexUsed, kIndexUsed);
			// Example: page 3 and range 5 give 0x30005. Page ids up to 256 and range ids up to
			// 1024 both fit in 16 bits.
			return p << 16 | r;
		}
	}
	const uint32_t p = m_Pages.Take();
	if (p == 0)
		return kNoRange;
	SPage& page = m_Pages.At(p);
	uint16_t r = 0;
	// On failure the page slot is emptied and given back without unlinking, since InsertPage has
	// not run yet.
	if (!InitPage(page, key) || (r = AllocInPage(page, vertices, indices)) == 0) {
		page.ReleaseBuffers();
		page.ResetRanges();
		m_Pages.Give(p);
		return kNoRange;
	}
	InsertPage(p);
	Paint(p, page.ranges.At(r), kVertexUsed, kIndexUsed);
	return p << 16 | r;
}

bool CStaticMeshPool::GetRangePointers(uint32_t handle, uint8_t** vertices, uint16_t** indices, uint16_t* firstVertex)
{
	// Decodes the handle as AllocRange built it and locks both of the page's buffers, which stay
	// locked until Render. The handle must name a range in use, since only its bounds are checked.
	// firstVertex is returned so the caller can rebase the mesh's indices into the page.
	const uint32_t p = handle >> 16, r = handle & 0xFFFFu;
	if (p < 1 || p > kMaxPages || r < 1 || r > kMaxRanges)
		return false;
	SPage& page = m_Pages.At(p);
	if (!page.LockVertices() || !page.LockIndices())
		return false;
	const SRange& range = page.ranges.At(r);
	*vertices = page.lockedVertices + size_t(range.firstVertex) * kVertexStride;
	*indices = page.lockedIndices + range.firstIndex;
	*firstVertex = range.firstVertex;
	return true;
}

void CStaticMeshPool::FreeRange(uint32_t handle)
{
	const uint32_t p = handle >> 16;
	uint16_t r = uint16_t(handle & 0xFFFFu);
	if (p < 1 || p > kMaxPages || r < 1 || r > kMaxRanges)
		return;
	SPage& page = m_Pages.At(p);
	SRange* range = &page.ranges.At(r);
	// Degenerate triangles draw nothing; the vertices stay where they are.
	if (page.LockIndices())
		std::memset(page.lockedIndices + range->firstIndex, 0, size_t(range->indexCount) * 2);
	// The span is copied before merging, so Paint marks only the freed part and not the whole
	// merged free range.
	const SRange span = *range;
	page.Unlink(page.used, r);
	page.Insert(page.free, r);
	// The freed range merges with the next free range, then with the one before, when both their
	// vertex and index spans touch. For example, with (0,100,0,150) already free, freeing
	// (100,50,150,60) leaves one free range (0,150,0,210).
	if (const uint16_t next = range->next) {
		SRange& n = page.ranges.At(next);
		if (n.firstVertex == range->firstVertex + range->vertexCount &&
		    n.firstIndex == range->firstIndex + range->indexCount) {
			range->vertexCount = uint16_t(range->vertexCount + n.vertexCount);
			range->indexCount = uint16_t(range->indexCount + n.indexCount);
			page.Unlink(page.free, next);
			page.ranges.Give(next);
		}
	}
	if (const uint16_t prev = range->prev) {
		SRange& b = page.ranges.At(prev);
		if (b.firstVertex + b.vertexCount == range->firstVertex && b.firstIndex + b.indexCount == range->firstIndex) {
			b.vertexCount = uint16_t(b.vertexCount + range->vertexCount);
			b.indexCount = uint16_t(b.indexCount + range->indexCount);
			page.Unlink(page.free, r);
			page.ranges.Give(r);
		}
	}
	Paint(p, span, m_bFreedColourA ? kVertexFreedA : kVertexFreedB, m_bFreedColourA ? kIndexFreedA : kIndexFreedB);
	m_bFreedColourA = !m_bFreedColourA;
	// If the first free range covers the whole page, no used ranges remain, so the page is removed
	// and its buffers released.
	if (!page.free.head)
		return;
	const SRange& first = page.ranges.At(page.free.head);
	if (first.firstVertex == 0 && first.vertexCount == kPageVertices && first.firstIndex == 0 &&
	    first.indexCount == kPageIndices)
		RemovePage(p);
}

void CStaticMeshPool::Paint(uint32_t page, const SRange& range, uint32_t vertexColour, uint32_t indexColour)
{
	// Page p owns row 2(p-1) for vertices and the row below it for indices, so pages 1 to 128 fit
	// the 256-row texture and later pages are not painted.
	const uint32_t row = 2 * (page - 1);
	if (!m_pDebugTexture || row + 1 >= uint32_t(kDebugEdge))
		return;
	IBrellSurface* surface = m_pDebugTexture->GetSurfaceLevel(0);
	if (!surface)
		return;
	SGfxRect rect = {};
	// Only a surface of the full size is painted.
	if (!surface->LockRect(&rect, nullptr, 0)) {
		surface->Release();
		return;
	}
	if (rect.bits && rect.width >= uint32_t(kDebugEdge) && rect.height >= uint32_t(kDebugEdge) &&
	    rect.pitch >= int32_t(kDebugEdge * 4)) {
		// A span maps to x = first / capacity * 256, with width count / capacity * 256, both
		// truncated. Vertices 5000..7499 of 10000 paint x 128..191, and a range under 40 vertices
		// or 59 indices paints no pixel.
		auto fill = [&](uint32_t y, uint32_t first, uint32_t count, uint32_t capacity, uint32_t colour) {
			const int from = int(float(first) / float(capacity) * kDebugEdge);
			const int to = from + int(float(count) / float(capacity) * kDebugEdge);
			auto* line = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.bits) + size_t(y) * size_t(rect.pitch));
			for (int x = from; x < to && x < kDebugEdge; ++x)
				line[x] = colour;
		};
		fill(row, range.firstVertex, range.vertexCount, kPageVertices, vertexColour);
		fill(row + 1, range.firstIndex, range.indexCount, kPageIndices, indexColour);
	}
	surface->UnlockRect();
	surface->Release();
}

int CStaticMeshPool::Render()
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return 0;
	// The pages hold scene coordinates.
	base::_SMatrix identity;
	base::CBrell3DMath::SetIdentityMatrix(identity);
	if (m_uFirstPage)
		device->SetTransform(TT_WORLD, &identity);
	// This starting value differs from every key except 0xFFFFFFFF, so the first page applies its
	// material; after that Apply runs only when the key changes, which the sorted list makes once
	// per key. Each material from GetMaterial is released after Apply.
	uint32_t lastKey = 0xFFFFFFFFu;
	for (uint32_t p = m_uFirstPage; p; p = m_Pages.At(p).nextPage) {
		SPage& page = m_Pages.At(p);
		if (page.key != lastKey) {
			lastKey = page.key;
			if (m_pMaterials)
				if (IBrellMaterial* material = m_pMaterials->GetMaterial(int32_t(page.key))) {
					material->Apply(255);
					material->Release();
				}
		}
		// Buffers locked by Add since the last frame are unlocked before drawing; a page missing
		// either buffer is skipped.
		page.Unlock();
		if (!page.vertexBuffer || !page.indexBuffer)
			continue;
		page.vertexBuffer->SetStreamSource(0, kVertexStride);
		page.indexBuffer->SetIndices(0);
		// Each draw spans all kPageVertices vertices and the page's primitiveCount triangles from
		// index 0; freed ranges inside that span have zeroed indices.
		device->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, kPageVertices, 0, 0, page.primitiveCount);
	}
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	// The debug texture is shown at 10,10 at 512 by 512 only when the configuration's showmem is
	// set.
	if (config && config->MeshPool.showmem && m_pDebugTexture)
		device->SetDisplayedTexture(m_pDebugTexture, 10, 10, 512, 512);
	return 0;
}

// --- Static meshes ---

bool CStaticMesh::Add(const void* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                      uint32_t key, const base::_SMatrix* world, bool blocks)
{
	// Refuses null data and a mesh that was already given back. Counts above a page's size are
	// refused inside AllocRange, so an oversized uint32 count never reaches the copies below.
	if (!vertices || !indices || !inUse)
		return false;
	const uint32_t handle = pool->AllocRange(key, vertexCount, indexCount);
	if (handle == IStaticMeshPool::kNoRange)
		return false;
	uint8_t* dst = nullptr;
	uint16_t* dstIndices = nullptr;
	uint16_t first = 0;
	// If the page cannot be locked, the range is freed again, so a failed Add leaves no range
	// behind.
	if (!pool->GetRangePointers(handle, &dst, &dstIndices, &first)) {
		pool->FreeRange(handle);
		return false;
	}
	if (blocks) {
		base::_SMatrix identity;
		base::CBrell3DMath::SetIdentityMatrix(identity);
		if (IBrell3D::m_pSingleton)
			IBrell3D::m_pSingleton->TransformVertexBlocks(vertices, dst, int(vertexCount), world ? *world : identity,
			                                              int(IStaticMeshPool::kVertexStride), 6);
	} else if (!world) {
		std::memcpy(dst, vertices, size_t(vertexCount) * IStaticMeshPool::kVertexStride);
	} else {
		const auto* src = static_cast<const uint8_t*>(vertices);
		// Each 48-byte vertex is twelve floats: a position transformed by the whole matrix, then a
		// normal that is only rotated, then six floats copied unchanged.
		for (uint32_t v = 0; v < vertexCount; ++v) {
			const auto* in = reinterpret_cast<const float*>(src + size_t(v) * IStaticMeshPool::kVertexStride);
			auto* out = reinterpret_cast<float*>(dst + size_t(v) * IStaticMeshPool::kVertexStride);
			base::SVector3D position(in[0], in[1], in[2]), normal(in[3], in[4], in[5]);
			base::CBrell3DMath::VectorMatrixMultiply(position, *world);
			base::CBrell3DMath::VectorRotationMatrixMultiply(normal, *world);
			out[0] = position.x, out[1] = position.y, out[2] = position.z;
			out[3] = normal.x, out[4] = normal.y, out[5] = normal.z;
			std::memcpy(out + 6, in + 6, 6 * sizeof(float));
		}
	}
	// Indices are rebased into the page: with the range starting at vertex 200, source index 3
	// becomes 203. When every source index is below vertexCount, the sum stays within 10000 and
	// fits 16 bits.
	for (uint32_t i = 0; i < indexCount; ++i)
		dstIndices[i] = uint16_t(indices[i] + first);
	// Recorded so that FreeMesh can release the range later.
	handles.push_back(handle);
	return true;
}

bool CStaticMesh::AddMesh(const void* vertices, uint16_t vertexCount, const uint16_t* indices, uint16_t indexCount,
                          uint32_t key, const base::_SMatrix* world)
{
	return Add(vertices, vertexCount, indices, indexCount, key, world, false);
}

bool CStaticMesh::AddMeshTransformed(const void* vertexBlocks, uint16_t vertexCount, const uint16_t* indices,
                                     uint16_t indexCount, uint32_t key, const base::_SMatrix* world)
{
	return Add(vertexBlocks, vertexCount, indices, indexCount, key, world, true);
}

bool CStaticMesh::AddMeshDesc(const SMeshRenderData* mesh, const base::_SMatrix* world)
{
	if (!mesh)
		return false;
	// A stride or format mismatch only raises the assertion; the mesh is still added.
	if (mesh->vertexStride != IStaticMeshPool::kVertexStride)
		base::BrellAssert(1, "Error, vertex size is different from default !");
	if (mesh->vertexFormat != IStaticMeshPool::kVertexFormat)
		base::BrellAssert(1, "Error, vertex fvf differ from default !");
	// Counts are checked whole: a mesh past a page's size is refused, not
	// wrapped into a small one.
	const uint64_t indexCount = uint64_t(mesh->primitiveCount) * 3;
	const uint32_t key = uint32_t(mesh->materialId);
	// Example: 6000 primitives give 18000 indices, which is above kPageIndices, so AllocRange
	// refuses the mesh.
	const uint32_t indices = indexCount > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(indexCount);
	// Grouped vertices, which use the block layout, are chosen over system vertices; both paths
	// use the system indices.
	if (mesh->groupedVertices)
		return Add(mesh->groupedVertices, mesh->vertexCount, mesh->systemIndices, indices, key, world, true);
	if (mesh->systemVertices)
		return Add(mesh->systemVertices, mesh->vertexCount, mesh->systemIndices, indices, key, world, false);
	base::BrellAssert(1, "CStaticMesh::AddMeshDesc(): error, no vertex data !!!");
	return false;
}

}  // namespace

// --- The singleton ---

IStaticMeshPool* IStaticMeshPool::createSingleton()
{
	// A second call returns the existing pool unchanged.
	if (g_pPool)
		return g_pPool;
	// The debug texture is made only when a device exists, and it is cleared before use; without
	// it, Paint does nothing.
	IBrellTexture* texture = nullptr;
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton) {
		STextureDesc desc = {3, TP_MANAGED, uint32_t(kDebugEdge), uint32_t(kDebugEdge), 1, 0, "StaticMeshPoolDebug"};
		device->CreateTexture(&desc, &texture);
		if (texture)
			if (IBrellSurface* surface = texture->GetSurfaceLevel(0)) {
				surface->Clear(0xFF000000u);
				surface->Release();
			}
	}
	auto* materials = base::QueryRegistered<IBrellMaterialManager>(base::IID_MATERIALMANAGER, "IStaticMeshPool");
	// The pool takes over the texture and the material manager; if the pool cannot be allocated,
	// both are released here and null is returned.
	g_pPool = new (std::nothrow) CStaticMeshPool(texture, materials);
	if (!g_pPool) {
		if (materials)
			materials->Release();
		if (texture)
			texture->Release();
	}
	return g_pPool;
}

void IStaticMeshPool::deleteSingleton()
{
	// Deleting releases every page's buffers, the material manager and the texture; afterwards
	// AllocMesh and GetMesh return null and FreeMesh does nothing.
	delete g_pPool;
	g_pPool = nullptr;
}

IStaticMeshPool* IStaticMeshPool::Instance() { return g_pPool; }

IStaticMesh* IStaticMeshPool::AllocMesh() { return g_pPool ? g_pPool->AllocMesh() : nullptr; }

void IStaticMeshPool::FreeMesh(IStaticMesh* mesh)
{
	if (mesh && g_pPool)
		g_pPool->FreeMesh(mesh);
}

uint32_t IStaticMeshPool::GetHandle(const IStaticMesh* mesh)
{
	// Returns the slot id without checking the pool or whether the slot is in use.
	return mesh ? static_cast<const CStaticMesh*>(mesh)->id : 0;
}

IStaticMesh* IStaticMeshPool::GetMesh(uint32_t handle) { return g_pPool ? g_pPool->MeshOf(handle) : nullptr; }
