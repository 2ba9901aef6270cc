/*
 * Collects billboard faces for a frame in one dynamic vertex buffer and draws them with 16-bit
 * indices that are built only when the faces are flushed. BeginBatch locks the buffer and finds or
 * adds an entry in the material table. RenderBillboard and RenderBillboards write vertices and,
 * unless a direct-flush batch needs none, add one sort entry per face holding its depth, first
 * vertex, table index and a sequence number. In normal mode Flush sorts the entries and writes
 * indices grouped into segments of equal material; DrawSegments then draws each segment or runs a
 * custom object's callback, and NextFrame clears all frame state. In direct-flush mode EndBatch
 * turns each batch into a segment in an index buffer that stays locked across the frame, and the
 * owner draws segments by id until DirectFlushBeginFrame resets them.
 */
#include "render/scene/BillboardRenderer.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "render/device/Brell3DHal.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureSwap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Stride of one vertex in the stream, 36 bytes by the header's static_assert.
constexpr uint32_t kVertexBytes = sizeof(IBrellBillboardRenderer::SBillboardVertex);
constexpr uint32_t kBufferUsage = RU_DYNAMIC | RU_WRITEONLY;
// Radians; the rotated path in RenderBillboards steps each corner by a quarter turn and offsets
// the first by an eighth.
constexpr float kQuarterTurn = 1.5707963f;
constexpr float kEighthTurn = 0.7853982f;
constexpr float kCornerScale = 1.414213f;  // the half diagonal of a unit square
// Start value of a segment's lowest vertex, so that the first std::min takes the first real
// vertex.
constexpr uint16_t kNoLowestVertex = 0xFFFF;
// Two triangles 0-1-2 and 0-2-3 over a quad's corners; a triangle face uses only the first three
// entries, which are 0, 1 and 2.
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

// Indices per face: 3 for a triangle, 6 for a quad.
uint32_t IndicesOf(uint32_t face) { return 3 * face + 3; }

// A NaN would make the comparator's ordering inconsistent for std::sort, so it is compared as
// depth 0.
float SortDepth(float depth) { return std::isnan(depth) ? 0.0f : depth; }

// The indices of quads that follow each other from vertex 0, as many as a
// batch holds: what an unsorted direct-flush batch draws.
const uint16_t* InOrderQuadIndices()
{
	// Built once, on the first call; quad q gets 4q plus the pattern, so quad 1 gives 4, 5, 6, 4,
	// 6, 7.
	static const auto s_Indices = [] {
		// 65535 / 4 = 16383 quads, 98298 indices, and the largest vertex, 65531, still fits 16
		// bits.
		static uint16_t indices[kMaxBillboardVertices / 4 * 6];
		for (uint32_t q = 0; q < kMaxBillboardVertices / 4; ++q)
			for (uint32_t k = 0; k < 6; ++k)
				indices[6 * q + k] = static_cast<uint16_t>(4 * q + kQuadIndices[k]);
		return indices;
	}();
	return s_Indices;
}

}  // namespace

// The unsigned long count is first clamped to 32 bits; CreateVertexBuffer then clamps it to the
// mode's maximum.
CBrellBillboardRenderer::CBrellBillboardRenderer(unsigned long vertexCount, EBillboardSort sort, bool directFlush)
    : m_eSort(sort), m_bDirectFlush(directFlush)
{
	CreateVertexBuffer(static_cast<uint32_t>(std::min<unsigned long>(vertexCount, UINT32_MAX)));
	// Puts the frame counters, tables and locks in their empty state before the first batch.
	NextFrame();
}

CBrellBillboardRenderer::~CBrellBillboardRenderer()
{
	// Cleared first so that NextFrame only unlocks and resets, without raising its open-batch
	// assert.
	m_bBeginBatchCalled = false;
	NextFrame();
	m_pVertexBuffer.Release();
	m_pIndexBuffer.Release();
}

float CBrellBillboardRenderer::GetDepth(const base::SDVector3D& point)
{
	// Doubles are narrowed to float before the depth is taken.
	return GetDepth(base::SVector3D(static_cast<float>(point.x), static_cast<float>(point.y), static_cast<float>(point.z)));
}

float CBrellBillboardRenderer::GetDepth(const base::SVector3D& point)
{
	base::SVector4D row;
	// The qualified call skips virtual dispatch, so this class's own row is used even if a
	// subclass overrides GetDepthRow; with no device or no view the depth is 0.
	if (!CBrellBillboardRenderer::GetDepthRow(row))
		return 0.0f;
	return DepthUnder(row, point);
}

bool CBrellBillboardRenderer::GetDepthRow(base::SVector4D& row)
{
	IBrell3DHal* device = HalDevice();
	const base::_SMatrix* view = device ? device->GetTransform(TT_VIEW) : nullptr;
	// No device, or a device without a view transform, gives no row.
	if (!view)
		return false;
	row = ViewDepthRow(*view);
	return true;
}

// --- The interface's defaults ---

uint32_t IBrellBillboardRenderer::RenderBillboards(const base::_SMatrix& view, const SBillboardQuad* quads,
                                                   uint32_t count)
{
	uint32_t drawn = 0;
	for (uint32_t i = 0; i < count; ++i) {
		const SBillboardQuad& q = quads[i];
		// The three-argument constructor fills x, y and z; w, the bottom, is set on the next line.
		base::SVector4D rect(q.left, q.top, q.right);
		rect.w = q.bottom;
		// A quad that does not fit only goes uncounted; the loop goes on, so the result may be
		// below count.
		drawn += RenderBillboard(q.depth, view, base::SVector3D(q.x, q.y, q.z), q.angle, q.size, rect, q.colour) ? 1 : 0;
	}
	return drawn;
}

bool IBrellBillboardRenderer::GetDepthRow(base::SVector4D&) { return false; }

// --- Buffers ---

bool CBrellBillboardRenderer::CreateVertexBuffer(uint32_t count)
{
	// Released before the new buffer is made, so the capacity reads 0 if creation fails.
	m_pVertexBuffer.Release();
	m_uVertexCapacity = 0;
	if (count == 0) {
		base::BrellAssert(1, "CBrellBillboardRenderer::CreateVertexBuffer() could not resize vertex buffer! count is zero!");
		return false;
	}
	// A direct-flush buffer may exceed the 16-bit range because each segment draws from its
	// batch's base vertex.
	const uint32_t most = m_bDirectFlush ? kMaxDirectFlushVertices : kMaxBillboardVertices;
	if (count > most) {
		base::BrellAssert(1, "CBrellBillboardRenderer::CreateVertexBuffer() %u vertices asked for, %u made", count,
		                  most);
		count = most;
	}
	m_pVertexBuffer.Create({kBillboardVertexFormat, count, kBufferUsage, TP_DEFAULT, 0});
	base::BrellAssert(!m_pVertexBuffer.IsInstanceValid(), "true == m_pVertexBuffer.IsInstanceValid()");
	if (m_pVertexBuffer.IsInstanceValid())
		m_uVertexCapacity = count;
	if (m_bDirectFlush) {
		m_pIndexBuffer.Release();
		m_uIndexCapacity = 0;
		// Six indices for every four vertices, sized for a whole buffer of quads; for example,
		// 1000 vertices give 1500 indices, 3000 bytes.
		const uint32_t indices = count / 4 * 6;
		m_pIndexBuffer.Create({kBufferUsage, TP_DEFAULT, indices * 2});
		base::BrellAssert(!m_pIndexBuffer.IsInstanceValid(), "true == this->m_pIndexBuffer.IsInstanceValid()");
		if (m_pIndexBuffer.IsInstanceValid())
			m_uIndexCapacity = indices;
	}
	// Success depends only on the vertex buffer; a failed direct-flush index buffer just leaves
	// the index capacity at 0.
	return m_uVertexCapacity != 0;
}

bool CBrellBillboardRenderer::SetVertexBufferSize(uint32_t count, bool onlyIfNeeded)
{
	// Releasing the buffer would leave m_pCurrentLockedVertex pointing into freed memory, so
	// resizing is refused while it is locked.
	if (m_pCurrentLockedVertex) {
		base::BrellAssert(1, "CBrellBillboardRenderer::SetVertexBufferSize() could not resize vertex buffer! buffer is "
		                     "locked!");
		return false;
	}
	// Keeps the buffer while count <= capacity <= 2 x count in integer arithmetic: capacity 1000
	// is kept for count 600 but rebuilt for count 400, since 500 > 400.
	if (onlyIfNeeded && m_uVertexCapacity >= count && m_uVertexCapacity / 2 <= count)
		return true;
	return CreateVertexBuffer(count);
}

void CBrellBillboardRenderer::SafeUnlockVertexBuffer()
{
	if (!m_pCurrentLockedVertex)
		return;
	m_pVertexBuffer.Unlock();
	m_pCurrentLockedVertex = nullptr;
}

void CBrellBillboardRenderer::BindBuffers()
{
	// Vertex stream 0 with the 36-byte stride; the world transform is set to identity because the
	// vertices are written in world space.
	m_pVertexBuffer.SetStreamSource(0, kVertexBytes);
	m_pIndexBuffer.SetIndices(0);
	if (IBrell3DHal* device = HalDevice())
		device->SetTransform(TT_WORLD, &base::kIdentityMatrix);
}

// --- Batches ---

int32_t CBrellBillboardRenderer::GetOrCreateMaterial(uint32_t materialId, IBrellTexture* texture, EBillboardFaceType face)
{
	// A texture pointer of all ones is refused before it can enter the table.
	if (texture == reinterpret_cast<IBrellTexture*>(-1)) {
		base::BrellAssert(1, "false");
		return -1;
	}
	// The face type is part of the key, so one material used with triangles and with quads gets
	// two entries; the callback fields are null, so a key never matches a custom object.
	const SBillboardMaterial key = {face, materialId, texture, nullptr, nullptr, nullptr, 0.0f};
	const int32_t count = m_BillboardMaterials.GetSize();
	for (int32_t i = 0; i < count; ++i)
		if (*m_BillboardMaterials.ElementAt(i) == key)
			return i;
	// Table indices are stored as uint16_t in sort entries and segments, so the table stops at
	// 65535 entries.
	if (static_cast<uint32_t>(count) >= kMaxBillboardMaterials) {
		base::BrellAssert(1, "this->m_BillboardMaterials.GetCount() <= 65535");
		return -1;
	}
	m_BillboardMaterials.Add() = key;
	return count;
}

bool CBrellBillboardRenderer::BeginBatch(uint32_t materialId, IBrellTexture* texture, EBillboardFaceType face)
{
	if (m_bBeginBatchCalled) {
		base::BrellAssert(1, "false");
		// An open batch is closed first, which in direct flush also turns it into a segment.
		EndBatch();
	}
	if (m_bDirectFlush && face != EBillboardFaceType_Quad) {
		base::BrellAssert(1, "[Olwen] CBrellBillboardRenderer::BeginBatch - cant begin bachh because DirectFlush works "
		                     "only with quads !!");
		return false;
	}
	if (face != EBillboardFaceType_Triangle && face != EBillboardFaceType_Quad) {
		base::BrellAssert(1, "CBrellBillboardRenderer::BeginBatch - face type %u has no vertices", face);
		return false;
	}
	if (!m_pCurrentLockedVertex) {
		// Locked with discard over the whole buffer, only when no lock is held yet, so every batch
		// of a frame writes into the same mapping.
		m_pCurrentLockedVertex =
		    static_cast<SBillboardVertex*>(m_pVertexBuffer.Lock({0, m_uVertexCapacity * kVertexBytes, LF_DISCARD}));
		if (!m_pCurrentLockedVertex) {
			base::BrellAssert(1, "NULL != this->m_pCurrentLockedVertex");
			return false;
		}
	}
	const int32_t material = GetOrCreateMaterial(materialId, texture, face);
	if (material < 0)
		return false;
	m_uCurrentMaterial = static_cast<uint16_t>(material);
	if (m_bDirectFlush)
		m_uBatchBase = m_uNextVertex;
	// Only a direct-flush batch that is not depth sorted skips sort entries; DoDirectFlush then
	// writes its quads in order.
	m_bBatchEntries = !m_bDirectFlush || m_eSort == EBillboardSort_Depth;
	m_eCurrentFaceType = face;
	m_bBeginBatchCalled = true;
	return true;
}

bool CBrellBillboardRenderer::EndBatch()
{
	if (!m_bBeginBatchCalled) {
		base::BrellAssert(1, "false");
		return false;
	}
	m_bBeginBatchCalled = false;
	if (m_bDirectFlush)
		m_iCurrentSegment = DoDirectFlush();
	return true;
}

IBrellBillboardRenderer::SBillboardVertex* CBrellBillboardRenderer::RenderBillboard(float depth)
{
	if (!m_bBeginBatchCalled) {
		base::BrellAssert(1, "true == this->m_bBeginBatchCalled");
		return nullptr;
	}
	if (!m_pCurrentLockedVertex) {
		base::BrellAssert(1, "NULL != this->m_pCurrentLockedVertex");
		return nullptr;
	}
	// Triangle (0) gives 3 vertices and quad (1) gives 4.
	const uint32_t n = m_eCurrentFaceType + 3;
	// The second test keeps the offset from the batch base within 16 bits, so the uint16_t
	// firstVertex below cannot wrap.
	if (m_uNextVertex + n > m_uVertexCapacity || m_uNextVertex + n - m_uBatchBase > kMaxBillboardVertices)
		return nullptr;
	if (m_bBatchEntries)
		m_SortEntries.Add() = {depth, static_cast<uint16_t>(m_uNextVertex - m_uBatchBase), m_uCurrentMaterial,
		                       m_uSequence++};
	m_uIndicesQueued += IndicesOf(m_eCurrentFaceType);
	// The caller fills the n vertices returned; only the sort entry and the counters are written
	// here.
	SBillboardVertex* vertices = m_pCurrentLockedVertex + m_uNextVertex;
	m_uNextVertex += n;
	return vertices;
}

bool CBrellBillboardRenderer::RenderBillboard(float depth, const base::_SMatrix& view, const base::SVector3D& position,
                                              float angle, float size, const base::SVector4D& rect, uint32_t colour)
{
	const SBillboardQuad quad = {position.x, position.y, position.z, depth, angle, size, rect.x, rect.y, rect.z, rect.w,
	                             colour};
	// True only when the single quad found room.
	return RenderBillboards(view, &quad, 1) == 1;
}

uint32_t CBrellBillboardRenderer::RenderBillboards(const base::_SMatrix& view, const SBillboardQuad* quads,
                                                   uint32_t count)
{
	if (m_eCurrentFaceType != EBillboardFaceType_Quad) {
		base::BrellAssert(1, "EBillboardFaceType_Quad == m_eCurrentFaceType");
		return 0;
	}
	if (!m_bBeginBatchCalled) {
		base::BrellAssert(1, "true == this->m_bBeginBatchCalled");
		return 0;
	}
	if (!m_pCurrentLockedVertex) {
		base::BrellAssert(1, "NULL != this->m_pCurrentLockedVertex");
		return 0;
	}
	// As many as fit both the buffer and the batch's 16-bit indices.
	const uint32_t room = std::min(m_uVertexCapacity - std::min(m_uVertexCapacity, m_uNextVertex),
	                               kMaxBillboardVertices - std::min(kMaxBillboardVertices, m_uNextVertex - m_uBatchBase));
	// Whole quads only: with capacity 100 and 98 vertices used, room is 2 and nothing is written.
	const uint32_t n = std::min(count, room / 4);
	if (n == 0)
		return 0;
	SBillboardSortEntry* entry = nullptr;
	if (m_bBatchEntries) {
		const int32_t firstEntry = m_SortEntries.GetSize();
		m_SortEntries.SetSize(firstEntry + static_cast<int32_t>(n));
		// If the array could not grow, nothing has been written yet, so the call returns 0 and the
		// frame is left unchanged.
		if (m_SortEntries.GetSize() != firstEntry + static_cast<int32_t>(n))
			return 0;
		entry = m_SortEntries.GetData() + firstEntry;
	}
	SBillboardVertex* v = m_pCurrentLockedVertex + m_uNextVertex;
	// The first two columns of the view's rotation part serve as the quad's axes, so that the quad
	// lies parallel to the view plane.
	const base::SVector3D right(view.m[0][0], view.m[1][0], view.m[2][0]);
	const base::SVector3D up(view.m[0][1], view.m[1][1], view.m[2][1]);
	const base::SVector3D upLeft = up - right, downLeft = -right - up, downRight = right - up, upRight = right + up;
	for (uint32_t i = 0; i < n; ++i, v += 4) {
		const SBillboardQuad& q = quads[i];
		const base::SVector3D position(q.x, q.y, q.z);
		if (entry)
			*entry++ = {q.depth, static_cast<uint16_t>(m_uNextVertex + 4 * i - m_uBatchBase), m_uCurrentMaterial,
			            m_uSequence++};
		base::SVector3D corners[4];
		// Unrotated corners sit at plus or minus one axis length times size on each axis, so size
		// is half the quad's width.
		if (q.angle == 0.0f) {
			corners[0] = position + upLeft * q.size;
			corners[1] = position + downLeft * q.size;
			corners[2] = position + downRight * q.size;
			corners[3] = position + upRight * q.size;
		} else {
			// Rotated corners lie on a circle of radius size x 1.414213, at angle + 45 degrees + k
			// x 90 degrees, with the sine taken along right and the cosine along up.
			const float scale = q.size * kCornerScale;
			for (int k = 0; k < 4; ++k) {
				float s = 0.0f, c = 0.0f;
				base::CBrell3DMath::FastSinCos(q.angle + kEighthTurn + static_cast<float>(k) * kQuarterTurn, s, c);
				corners[k] = position + right * (s * scale) + up * (c * scale);
			}
		}
		// The texture coordinates follow the corner order, so indices 0-1-2 and 0-2-3 cover the
		// rectangle; normals are left unwritten.
		const float uv[4][2] = {{q.left, q.top}, {q.left, q.bottom}, {q.right, q.bottom}, {q.right, q.top}};
		for (int k = 0; k < 4; ++k) {
			v[k].x = corners[k].x;
			v[k].y = corners[k].y;
			v[k].z = corners[k].z;
			v[k].colour = q.colour;
			v[k].u = uv[k][0];
			v[k].v = uv[k][1];
		}
	}
	m_uIndicesQueued += n * IndicesOf(EBillboardFaceType_Quad);
	m_uNextVertex += 4 * n;
	return n;
}

bool CBrellBillboardRenderer::RenderCustomObject(float depth, TCustomCallback callback, void* first, void* second)
{
	if (m_bBeginBatchCalled) {
		base::BrellAssert(1, "this->m_bBeginBatchCalled == false");
		return false;
	}
	// Custom objects exist only in the sorted, flushed mode.
	if (m_bDirectFlush)
		return false;
	const int32_t index = m_BillboardMaterials.GetSize();
	if (static_cast<uint32_t>(index) >= kMaxBillboardMaterials) {
		base::BrellAssert(1, "this->m_BillboardMaterials.GetCount() <= 65535");
		return false;
	}
	// Each custom object gets its own table entry with no lookup, so it always forms a segment of
	// its own.
	m_BillboardMaterials.Add() = {EBillboardFaceType_Custom, 0, nullptr, callback, first, second, depth};
	// First vertex 0 is unused: Flush skips index writing for custom faces.
	m_SortEntries.Add() = {depth, 0, static_cast<uint16_t>(index), m_uSequence++};
	return true;
}

// --- Sorting and drawing ---

void CBrellBillboardRenderer::SortEntries(int32_t first, int32_t count)
{
	// With no sort the entries stay in submission order.
	if (m_eSort == EBillboardSort_None || count < 2)
		return;
	SBillboardSortEntry* begin = m_SortEntries.GetData() + first;
	// The submission order breaks ties, so the sort needs no buffer of its own.
	if (m_eSort == EBillboardSort_Depth)
		std::sort(begin, begin + count, [](const SBillboardSortEntry& a, const SBillboardSortEntry& b) {
			const float da = SortDepth(a.depth), db = SortDepth(b.depth);
			// Depth descending, so the farthest face draws first; equal depths keep submission
			// order through sequence.
			return da != db ? da > db : a.sequence < b.sequence;
		});
	else
		std::sort(begin, begin + count, [](const SBillboardSortEntry& a, const SBillboardSortEntry& b) {
			// Ascending table index groups each material into one run, so it draws in one call.
			return a.material != b.material ? a.material < b.material : a.sequence < b.sequence;
		});
}

bool CBrellBillboardRenderer::Flush(bool draw)
{
	if (m_bBeginBatchCalled) {
		base::BrellAssert(1, "false == this->m_bBeginBatchCalled");
		m_bBeginBatchCalled = false;
	}
	// Direct-flush batches were already turned into segments at EndBatch.
	if (m_bDirectFlush)
		return true;
	const int32_t entries = m_SortEntries.GetSize();
	if (!draw || entries == 0) {
		// Dropping the frame also drops queued custom objects, whose callbacks never run.
		NextFrame();
		return true;
	}
	SortEntries(0, entries);
	SafeUnlockVertexBuffer();
	uint16_t* indices = nullptr;
	if (m_uIndicesQueued > 0) {
		// Rebuilt when too small or less than a third used: with 600 indices queued and a capacity
		// of 3000, 600 < 1000, so a buffer of 800 is made.
		if (m_uIndexCapacity < m_uIndicesQueued || m_uIndicesQueued < m_uIndexCapacity / 3) {
			m_pIndexBuffer.Release();
			m_uIndexCapacity = 0;
		}
		if (!m_pIndexBuffer.IsInstanceValid()) {
			// Widened to 64 bits so that the times-four step cannot overflow before the division.
			const uint32_t capacity = static_cast<uint32_t>(uint64_t{m_uIndicesQueued} * 4 / 3);
			m_pIndexBuffer.Create({kBufferUsage, TP_DEFAULT, capacity * 2});
			base::BrellAssert(!m_pIndexBuffer.IsInstanceValid(), "true == this->m_pIndexBuffer.IsInstanceValid()");
			if (m_pIndexBuffer.IsInstanceValid())
				m_uIndexCapacity = capacity;
		}
		// Only the range about to be written is locked, with discard.
		indices = static_cast<uint16_t*>(m_pIndexBuffer.Lock({0, m_uIndicesQueued * 2, LF_DISCARD}));
		base::BrellAssert(!indices, "NULL != pIndices");
	}
	// One segment per run of equal material; faces whose indices could not be
	// written are left out, custom objects still draw.
	m_Segments.SetSize(0);
	const SBillboardSortEntry* sorted = m_SortEntries.GetData();
	// A new segment starts right after the previous one's indices, so the segments tile the index
	// buffer in sorted order; under depth sort a material may form several runs.
	SBillboardSegment* segment = &m_Segments.Add();
	*segment = {sorted[0].material, 0, 0, kNoLowestVertex, 0, 0};
	for (int32_t i = 0; i < entries; ++i) {
		const SBillboardSortEntry& e = sorted[i];
		if (e.material != segment->material) {
			const SBillboardSegment previous = *segment;
			segment = &m_Segments.Add();
			*segment = {e.material, previous.firstIndex + previous.indexCount, 0, kNoLowestVertex, 0, 0};
		}
		const uint32_t face = m_BillboardMaterials.ElementAt(e.material)->face;
		// When the index lock failed, segments keep indexCount 0 and only custom objects draw.
		if (face == EBillboardFaceType_Custom || !indices)
			continue;
		const uint32_t n = IndicesOf(face);
		uint16_t* out = indices + segment->firstIndex + segment->indexCount;
		for (uint32_t k = 0; k < n; ++k)
			out[k] = static_cast<uint16_t>(e.firstVertex + kQuadIndices[k]);
		segment->lowestVertex = std::min(segment->lowestVertex, e.firstVertex);
		// The face's last vertex: +2 for a triangle, +3 for a quad.
		segment->highestVertex = std::max<uint16_t>(segment->highestVertex, static_cast<uint16_t>(e.firstVertex + face + 2));
		segment->indexCount += n;
	}
	if (indices)
		m_pIndexBuffer.Unlock();
	// Otherwise the segments wait for DrawFlushed, which returns false while drawing on flush is
	// set.
	if (m_bDrawOnFlush)
		DrawSegments();
	return true;
}

bool CBrellBillboardRenderer::DrawRange(const SBillboardMaterial& key, uint32_t base, uint32_t lowest,
                                        uint32_t highest, uint32_t firstIndex, uint32_t indexCount)
{
	IBrellMaterialManager* materials = IBrellMaterialManager::m_pSingleton;
	IBrell3DHal* device = HalDevice();
	if (!materials || !device)
		return false;
	int32_t id = static_cast<int32_t>(key.materialId);
	// The default material is made on first use and its id is kept across frames, since NextFrame
	// does not reset it.
	if (key.materialId == kBillboardNoMaterial) {
		if (m_iDefaultMaterial < 0) {
			SMaterialDesc desc = {};
			desc.ambient = 0xFFFFFFFF;
			desc.entryCount = 1;
			desc.entries[0].effectCode = MakeFourCC("bbre");
			m_iDefaultMaterial = materials->AddMaterial(&desc, 0, false);
		}
		id = m_iDefaultMaterial;
	}
	IBrellMaterial* material = materials->GetMaterial(id);
	if (!material) {
		base::BrellAssert(1, "NULL != pMaterial");
		return false;
	}
	CStageTextureSwap swap;
	swap.Put(material, key.texture);
	material->Apply(255);
	// Draws a vertex range of highest - lowest + 1 from the base vertex: lowest 0 and highest 7
	// with 12 indices draw 8 vertices as 4 triangles.
	device->DrawIndexedPrimitive(PRIM_TRIANGLELIST, lowest, highest - lowest + 1, base, firstIndex, indexCount / 3);
	// The batch's texture is put back before the material is released.
	swap.Restore();
	material->Release();
	return true;
}

void CBrellBillboardRenderer::DrawSegments()
{
	bool stateSet = false;
	for (int32_t i = 0; i < m_Segments.GetSize(); ++i) {
		const SBillboardSegment s = *m_Segments.ElementAt(i);
		const SBillboardMaterial key = *m_BillboardMaterials.ElementAt(s.material);
		if (key.face == EBillboardFaceType_Custom) {
			if (key.callback)
				key.callback(key.depth, key.first, key.second);
			// A callback draws on its own and may change bindings, so the buffers are bound again
			// before the next range.
			stateSet = false;
			continue;
		}
		if (s.indexCount == 0)
			continue;
		if (!stateSet) {
			BindBuffers();
			stateSet = true;
		}
		DrawRange(key, s.baseVertex, s.lowestVertex, s.highestVertex, s.firstIndex, s.indexCount);
	}
	m_Segments.SetSize(0);
	// Every segment has been drawn or called, so the frame is over.
	NextFrame();
}

bool CBrellBillboardRenderer::DrawFlushed()
{
	if (m_bDirectFlush)
		return true;
	if (m_bDrawOnFlush)
		return false;
	DrawSegments();
	return true;
}

void CBrellBillboardRenderer::NextFrame()
{
	if (m_bBeginBatchCalled) {
		base::BrellAssert(1, "false == m_bBeginBatchCalled");
		m_bBeginBatchCalled = false;
	}
	SafeUnlockVertexBuffer();
	// In direct flush the index buffer may still be locked across batches from DoDirectFlush.
	if (m_bDirectFlush && m_pLockedIndex) {
		m_pIndexBuffer.Unlock();
		m_pLockedIndex = nullptr;
	}
	m_uIndicesQueued = 0;
	m_uNextVertex = 0;
	m_uBatchBase = 0;
	// Table indices, sort entries and segment ids are valid only within a frame.
	m_BillboardMaterials.SetSize(0);
	m_SortEntries.SetSize(0);
	m_Segments.SetSize(0);
	m_uCurrentMaterial = 0;
	m_uIndicesWritten = 0;
	m_uSequence = 0;
}

// --- Direct flush ---

void CBrellBillboardRenderer::DirectFlushBeginFrame()
{
	if (!m_bDirectFlush)
		base::BrellAssert(1, "[Olwen] CBrellBillboardRenderer::GetCurrentDirectFlushSegmentID - works only with direct "
		                     "flus enabled!!");
	NextFrame();
}

int CBrellBillboardRenderer::DoDirectFlush()
{
	base::BrellAssert(!m_bDirectFlush, "true == this->m_bDirectFlush");
	// Without sort entries the batch's quads follow each other from its base.
	const uint32_t quads = m_bBatchEntries ? static_cast<uint32_t>(m_SortEntries.GetSize())
	                                       : (m_uNextVertex - m_uBatchBase) / 4;
	if (quads == 0)
		return -1;
	if (m_bBatchEntries && m_eSort == EBillboardSort_Depth)
		SortEntries(0, static_cast<int32_t>(quads));
	if (!m_pLockedIndex) {
		// Locked once per frame and kept locked, so later batches append their indices after
		// m_uIndicesWritten.
		m_pLockedIndex = static_cast<uint16_t*>(m_pIndexBuffer.Lock({0, m_uIndexCapacity * 2, LF_DISCARD}));
		m_uIndicesWritten = 0;
		if (!m_pLockedIndex) {
			base::BrellAssert(1, "NULL != this->m_pLockedIndex");
			m_SortEntries.SetSize(0);
			return -1;
		}
	}
	const SBillboardSortEntry* sorted = m_bBatchEntries ? m_SortEntries.GetData() : nullptr;
	SBillboardSegment segment = {m_uCurrentMaterial, m_uIndicesWritten, 0, kNoLowestVertex, 0, m_uBatchBase};
	// The index buffer holds six indices for every four vertices.
	const uint32_t fit = std::min(quads, (m_uIndexCapacity - std::min(m_uIndexCapacity, m_uIndicesWritten)) / 6);
	uint16_t* out = m_pLockedIndex + segment.firstIndex;
	if (!sorted && fit > 0) {
		// In-order quads copy the prebuilt table; the vertices then span 0 to 4 x fit - 1 from the
		// base.
		memcpy(out, InOrderQuadIndices(), fit * 6 * sizeof(uint16_t));
		segment.lowestVertex = 0;
		segment.highestVertex = static_cast<uint16_t>(4 * fit - 1);
	}
	for (uint32_t i = 0; sorted && i < fit; ++i, out += 6) {
		const uint16_t first = sorted[i].firstVertex;
		for (uint32_t k = 0; k < 6; ++k)
			out[k] = static_cast<uint16_t>(first + kQuadIndices[k]);
		segment.lowestVertex = std::min(segment.lowestVertex, first);
		segment.highestVertex = std::max<uint16_t>(segment.highestVertex, static_cast<uint16_t>(first + 3));
	}
	segment.indexCount = 6 * fit;
	m_uIndicesWritten += segment.indexCount;
	// Entries are per batch in direct flush and are cleared once their indices are written.
	m_SortEntries.SetSize(0);
	m_Segments.Add() = segment;
	// The new segment's id is what DirectFlushGetCurrentSegmentID returns after EndBatch.
	return m_Segments.GetSize() - 1;
}

int CBrellBillboardRenderer::DirectFlushGetCurrentSegmentID()
{
	if (!m_bDirectFlush) {
		base::BrellAssert(1, "[Olwen] CBrellBillboardRenderer::GetCurrentDirectFlushSegmentID - works only with direct "
		                     "flus enabled!!");
		return -1;
	}
	return m_iCurrentSegment;
}

bool CBrellBillboardRenderer::DirectFlushRenderSegment(int segment)
{
	// Ids out of range, including -1 from an empty batch, are refused.
	if (segment < 0 || segment >= m_Segments.GetSize())
		return false;
	// Both buffers must be unlocked before the device can draw from them.
	SafeUnlockVertexBuffer();
	if (m_pLockedIndex) {
		m_pIndexBuffer.Unlock();
		m_pLockedIndex = nullptr;
	}
	const SBillboardSegment s = *m_Segments.ElementAt(segment);
	if (s.indexCount == 0)
		return true;
	BindBuffers();
	// Draws with the segment's base vertex, since the indices count from its batch's first vertex.
	return DrawRange(*m_BillboardMaterials.ElementAt(s.material), s.baseVertex, s.lowestVertex, s.highestVertex,
	                 s.firstIndex, s.indexCount);
}
