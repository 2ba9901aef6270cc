/*
 * Clips screen-space quads against a rectangle, collects them in locked dynamic vertex and index
 * buffers and draws them as indexed triangle lists, with one batch for each effect code.
 * ClipPolygon uses per-vertex outcodes to accept or reject a whole polygon cheaply. It runs a
 * clipping pass only for the edges that some vertex lies beyond. CQuadBatch is filled between Lock
 * and Flush, and AddQuad flushes and locks again when the buffers near capacity.
 * CGlyphBatcher::Begin takes a reference to the font texture, builds or reuses the page for the
 * effect and locks its batch; End draws what the batch holds.
 */
#include "ui/GlyphBatcher.h"

#include "base/Assert.h"
#include "render/device/Brell3DHal.h"
#include "ui/ScreenPlane.h"
#include "ui/SurfaceManager.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

enum EOutcode : unsigned
{
	OUT_LEFT = 1,
	OUT_RIGHT = 2,
	OUT_TOP = 4,
	OUT_BOTTOM = 8,
};

// One bit for each side the vertex lies beyond. The comparisons are strict, so a vertex exactly on
// an edge gets no bit and counts as inside.
unsigned Outcode(const SVertex2D& v, const SClipRect2D& c)
{
	return (v.x < c.left ? OUT_LEFT : 0u) | (v.x > c.right ? OUT_RIGHT : 0u) | (v.y < c.top ? OUT_TOP : 0u) |
	       (v.y > c.bottom ? OUT_BOTTOM : 0u);
}

// Interpolates each of the four 8-bit channels on its own, truncating toward zero and clamping to
// 0..255. Example: a channel going from 0x00 to 0xFF at t = 0.5 gives 127.5, which becomes 127.
uint32_t LerpColour(uint32_t a, uint32_t b, float t)
{
	uint32_t out = 0;
	for (int shift = 0; shift < 32; shift += 8) {
		const float ca = static_cast<float>(a >> shift & 0xFF), cb = static_cast<float>(b >> shift & 0xFF);
		const int c = static_cast<int>(std::trunc(ca + (cb - ca) * t));
		out |= static_cast<uint32_t>(c < 0 ? 0 : c > 255 ? 255 : c) << shift;
	}
	return out;
}

// The vertex where the side a-b crosses the edge of one coordinate.
SVertex2D Crossing(const SVertex2D& a, const SVertex2D& b, bool vertical, float edge, float z, float rhw)
{
	const float from = vertical ? a.x : a.y, to = vertical ? b.x : b.y;
	// t is the fraction of the way from a to b where the side meets the edge. Example: a.x = -10,
	// b.x = 10 and edge 0 give t = 0.5. ClipEdge calls this only when a and b lie on opposite
	// sides, so to differs from from.
	const float t = (edge - from) / (to - from);
	SVertex2D v;
	// The clipped coordinate is set to the edge exactly rather than interpolated, so rounding
	// cannot leave the new vertex just outside.
	v.x = vertical ? edge : a.x + (b.x - a.x) * t;
	v.y = vertical ? a.y + (b.y - a.y) * t : edge;
	// Depth and rhw are not interpolated: every vertex of a batch lies on the one screen plane.
	v.z = z;
	v.rhw = rhw;
	v.diffuse = LerpColour(a.diffuse, b.diffuse, t);
	v.u = a.u + (b.u - a.u) * t;
	v.v = a.v + (b.v - a.v) * t;
	return v;
}

// One pass of the polygon against one edge; the vertex count left.
int ClipEdge(const SVertex2D* in, int n, unsigned bit, const SClipRect2D& c, float z, float rhw, SVertex2D* out)
{
	const bool vertical = bit == OUT_LEFT || bit == OUT_RIGHT;
	const float edge = bit == OUT_LEFT ? c.left : bit == OUT_RIGHT ? c.right : bit == OUT_TOP ? c.top : c.bottom;
	int count = 0;
	// Walks each side a→b of the closed polygon. It keeps a when a is inside and adds the crossing
	// when the side changes from in to out or back. A quad gains at most one vertex per edge, 4 +
	// 4 = 8, and the kMaxClippedVertices cap keeps out from overrunning.
	for (int i = 0; i < n; ++i) {
		const SVertex2D& a = in[i];
		const SVertex2D& b = in[(i + 1) % n];
		const bool aIn = !(Outcode(a, c) & bit), bIn = !(Outcode(b, c) & bit);
		if (aIn && count < kMaxClippedVertices)
			out[count++] = a;
		if (aIn != bIn && count < kMaxClippedVertices)
			out[count++] = Crossing(a, b, vertical, edge, z, rhw);
	}
	return count;
}

}  // namespace

int ClipPolygon(const SVertex2D* in, int n, const SClipRect2D& clip, float z, float rhw, SVertex2D* out)
{
	// Only triangles and quads are clipped; any other count yields nothing.
	if (n < 3 || n > 4)
		return 0;
	unsigned any = 0, all = ~0u;
	for (int i = 0; i < n; ++i) {
		const unsigned code = Outcode(in[i], clip);
		any |= code;
		all &= code;
	}
	// A bit set in every vertex means all of them lie beyond the same edge, so the polygon is
	// wholly outside.
	if (all)
		return 0;
	// No bit set in any vertex means the polygon is wholly inside and is copied unchanged.
	if (!any) {
		memcpy(out, in, sizeof(SVertex2D) * static_cast<size_t>(n));
		return n;
	}
	// Two buffers used in turn: each pass reads one and writes the other, and current names the
	// one holding the latest result.
	SVertex2D work[2][kMaxClippedVertices];
	memcpy(work[0], in, sizeof(SVertex2D) * static_cast<size_t>(n));
	int current = 0;
	// Edges that no vertex crosses are skipped, since clipping against them would change nothing.
	for (unsigned bit : {OUT_LEFT, OUT_RIGHT, OUT_TOP, OUT_BOTTOM}) {
		if (!(any & bit))
			continue;
		n = ClipEdge(work[current], n, bit, clip, z, rhw, work[1 - current]);
		current = 1 - current;
		// Fewer than three vertices left means the polygon has no area inside the rectangle.
		if (n < 3)
			return 0;
	}
	memcpy(out, work[current], sizeof(SVertex2D) * static_cast<size_t>(n));
	return n;
}

// --- CQuadBatch ---

CQuadBatch::CQuadBatch(IBrellMaterial* material) : m_pMaterial(material)
{
	// This reference is held for the batch's lifetime and released in the destructor.
	if (m_pMaterial)
		m_pMaterial->AddRef();
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return;
	// The buffers are sized for kBatchVertices vertices and kBatchIndices 16-bit indices. Without
	// a device they stay null, IsValid is false and PageFor discards the batch.
	const SVertexBufferDesc vertices = {kVertexFormat2D, kBatchVertices, kBatchUsage, TP_DEFAULT, 0};
	device->CreateVertexBuffer(&vertices, &m_pVertices);
	const SIndexBufferDesc indices = {kBatchUsage, TP_DEFAULT, kBatchIndices * sizeof(uint16_t)};
	device->CreateIndexBuffer(&indices, &m_pIndices);
}

CQuadBatch::~CQuadBatch()
{
	// A batch destroyed in the middle of a pass unlocks its buffers before releasing them.
	if (IsLocked()) {
		m_pVertices->Unlock();
		m_pIndices->Unlock();
	}
	if (m_pVertices)
		m_pVertices->Release();
	if (m_pIndices)
		m_pIndices->Release();
	if (m_pMaterial)
		m_pMaterial->Release();
}

void CQuadBatch::Lock()
{
	// Every lock starts an empty batch at the start of the buffers; the first-vertex and
	// first-triangle offsets stay zero.
	m_uFirstTriangle = m_uFirstVertex = m_uTriangleCount = m_uVertexCount = 0;
	m_pVertexCursor = nullptr;
	m_pIndexCursor = nullptr;
	if (!IsValid())
		return;
	void* vertices = nullptr;
	void* indices = nullptr;
	m_pVertices->Lock(0, 0, &vertices, kBatchLockFlags);
	// When a lock fails the cursors stay null, IsLocked is false and AddQuad drops quads until the
	// next successful Lock.
	if (!vertices)
		return;
	m_pIndices->Lock(0, 0, &indices, kBatchLockFlags);
	// A failed index lock undoes the vertex lock, so the buffers are never left half locked.
	if (!indices) {
		m_pVertices->Unlock();
		return;
	}
	m_pVertexCursor = static_cast<SVertex2D*>(vertices);
	m_pIndexCursor = static_cast<uint16_t*>(indices);
}

void CQuadBatch::Flush()
{
	if (!IsLocked())
		return;
	// The buffers are unlocked before the draw, and the cursors are cleared so IsLocked reads
	// false. More quads need a new Lock.
	m_pVertices->Unlock();
	m_pIndices->Unlock();
	m_pVertexCursor = nullptr;
	m_pIndexCursor = nullptr;
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	// An empty batch, or no device, unlocks without drawing.
	if (!device || m_uVertexCount == 0 || m_uTriangleCount == 0)
		return;
	m_pMaterial->Apply(kApplyOpaque);
	m_pIndices->SetIndices(0);
	m_pVertices->SetStreamSource(0, sizeof(SVertex2D));
	device->DrawIndexedPrimitive(PRIM_TRIANGLELIST, m_uFirstVertex, m_uVertexCount, 0, 3 * m_uFirstTriangle,
	                             m_uTriangleCount);
}

void CQuadBatch::AddQuad(const SVertex2D quad[4])
{
	if (!IsLocked())
		return;
	// The batch draws early, leaving 16 vertices and 16 triangles of room. That is more than the 8
	// vertices and 6 triangles one clipped quad can add, so the writes below never pass the buffer
	// ends. Flush and Lock restart the batch at zero.
	if (m_uVertexCount >= kFlushVertices || m_uTriangleCount >= kFlushTriangles) {
		Flush();
		Lock();
		if (!IsLocked())
			return;
	}
	float z = 0.0f, rhw = 0.0f;
	ui::ScreenPlane(z, rhw);
	// Clipped vertices are written straight into the locked buffer, after the ones already there.
	SVertex2D* out = m_pVertexCursor + m_uVertexCount;
	const int n = ClipPolygon(quad, 4, m_Clip, z, rhw, out);
	if (n < 3)
		return;
	const uint32_t base = m_uVertexCount;
	uint16_t* index = m_pIndexCursor + 3 * m_uTriangleCount;
	// Fan triangulation around the first vertex: n vertices give n - 2 triangles. Example: n = 5
	// at base 10 gives (10,11,12), (10,12,13) and (10,13,14).
	for (int i = 0; i + 2 < n; ++i) {
		*index++ = static_cast<uint16_t>(base);
		*index++ = static_cast<uint16_t>(base + static_cast<uint32_t>(i) + 1);
		*index++ = static_cast<uint16_t>(base + static_cast<uint32_t>(i) + 2);
	}
	m_uVertexCount += static_cast<uint32_t>(n);
	m_uTriangleCount += static_cast<uint32_t>(n - 2);
}

void CQuadBatch::SetClipRect(float left, float top, float right, float bottom)
{
	// The fields are ordered left, right, top, bottom, unlike the arguments.
	m_Clip = {left, right, top, bottom};
}

// --- CGlyphBatcher ---

CGlyphBatcher::CGlyphBatcher() = default;

CGlyphBatcher::~CGlyphBatcher()
{
	// An open pass draws its pending quads before teardown.
	if (m_bPassActive && m_pBatch)
		m_pBatch->Flush();
	// Deleting a page deletes its batch. m_pBatch points to one of these batches, so it is not
	// deleted separately.
	for (CGlyphPage* page : m_PageList)
		delete page;
	m_Pages.Clear();
	if (m_pTexture)
		m_pTexture->Release();
}

CGlyphPage* CGlyphBatcher::PageFor(uint32_t effect)
{
	// The key is the four bytes of the effect code, lowest byte first. name[4] stays zero as the
	// terminator.
	char name[5] = {};
	for (int i = 0; i < 4; ++i)
		name[i] = static_cast<char>(effect >> (8 * i));
	if (CGlyphPage* page = m_Pages[name])
		return page;
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return nullptr;
	SMaterialDesc desc = {};
	desc.entryCount = 1;
	desc.entries[0].effectCode = effect;
	desc.entries[0].textures[0] = m_pTexture;
	IBrellMaterial* material = nullptr;
	// The material holds a single entry that pairs the effect with the font texture. The local
	// reference is released once the batch has taken its own.
	device->CreateMaterial(&desc, &material);
	if (!material)
		return nullptr;
	auto* page = new (std::nothrow) CGlyphPage();
	if (page)
		page->batch = new (std::nothrow) CQuadBatch(material);
	material->Release();
	// A page whose batch could not be made or has no buffers is deleted and not stored.
	if (!page || !page->batch || !page->batch->IsValid()) {
		delete page;
		return nullptr;
	}
	m_Pages.Set(name, page);
	m_PageList.push_back(page);
	return page;
}

void CGlyphBatcher::Begin(uint32_t colour, uint32_t effect)
{
	if (m_bPassActive)
		return;
	// The font texture is fetched from the surface manager once. A reference is kept until the
	// destructor.
	if (!m_pTexture) {
		CSurfaceManager* manager = CSurfaceManager::GetSurfaceManager();
		m_pTexture = manager ? manager->GetFontTexture() : nullptr;
		if (!m_pTexture)
			return;
		m_pTexture->AddRef();
	}
	// m_pBatch is set by the first pass that gets a page. Later passes keep that batch whatever
	// effect they name.
	if (!m_pBatch) {
		if (CGlyphPage* page = PageFor(effect))
			m_pBatch = page->batch;
	}
	if (!m_pBatch)
		return;
	++m_iPassCount;
	m_uEffect = effect;
	m_uColor = colour;
	m_bPassActive = true;
	// If the lock fails the pass still counts as active, but quads are dropped.
	m_pBatch->Lock();
}

void CGlyphBatcher::BeginDefault()
{
	if (!m_bPassActive)
		Begin(kDefaultPassColour, MakeFourCC("dspn"));
}

void CGlyphBatcher::End()
{
	if (!m_bPassActive)
		return;
	// The flag is cleared before drawing, so AddQuad and SetClipRect calls after End are ignored.
	m_bPassActive = false;
	if (m_pBatch)
		m_pBatch->Flush();
}

void CGlyphBatcher::AddQuad(const SVertex2D quad[4])
{
	// Quads and clip changes outside a pass are dropped.
	if (m_bPassActive && m_pBatch)
		m_pBatch->AddQuad(quad);
}

void CGlyphBatcher::SetClipRect(float left, float top, float right, float bottom)
{
	if (m_bPassActive && m_pBatch)
		m_pBatch->SetClipRect(left, top, right, bottom);
}
