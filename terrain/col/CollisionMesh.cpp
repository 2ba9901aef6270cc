/*
 * Implements the fixed-capacity collision mesh, a triangle view over it, an iterator that walks
 * it, and two plane helpers. Filling goes BeginSequence, then AddVertex and AddTriangle or
 * AddIndex, then EndSequence. The SFill counters track where the open sequence starts and how much
 * it has written; EndSequence folds them into the totals and appends a row to the sequence table.
 * The iterator reads that table and the index words back, turning each four-word triangle record
 * into three vertex pointers for the inherited CTriangle tests. Those tests pass the vertices to
 * the Mgc routines in origin-plus-edges form.
 */
#include "terrain/col/CollisionMesh.h"

#include "base/Assert.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace col {

namespace {

// A box is two triangles per face, so AddBox3D writes 8 vertices, 12 × 4 = 48 index words and 36
// referenced vertices.
constexpr int kBoxCorners = 8;
constexpr int kBoxTriangles = 12;
// Over the corners in the order of COrientedBoundingBox3D::ComputeVertices.
constexpr int kBoxTriangleCorners[kBoxTriangles][3] = {
    {0, 1, 5}, {0, 5, 3}, {4, 2, 6}, {4, 6, 7}, {3, 5, 7}, {3, 7, 6},
    {0, 3, 6}, {0, 6, 2}, {1, 0, 2}, {1, 2, 4}, {5, 1, 4}, {5, 4, 7},
};

// When the absolute dot product of the line direction and the plane normal falls below this value,
// the line counts as parallel.
constexpr float kParallelDenominator = 1e-8f;

// An Mgc triangle is an origin plus two edge vectors, not three points, so the edges are taken
// from v0.
Mgc::Triangle3 ToKit(const base::SVector3D& v0, const base::SVector3D& v1, const base::SVector3D& v2)
{
	return Mgc::Triangle3{v0, v1 - v0, v2 - v0};
}

}  // namespace

// --- CCollisionMesh ---

CCollisionMesh::CCollisionMesh() = default;

// The members start at their defaults; CopyFrom then overwrites all of them and gives the copy
// buffers of its own.
CCollisionMesh::CCollisionMesh(const CCollisionMesh& source) { CopyFrom(source); }

CCollisionMesh& CCollisionMesh::operator=(const CCollisionMesh& source)
{
	// Without this guard, ReleaseBuffer would free the source's buffers before CopyFrom reads
	// them.
	if (&source != this) {
		ReleaseBuffer();
		CopyFrom(source);
	}
	return *this;
}

CCollisionMesh::~CCollisionMesh()
{
	// A mesh is expected to be released by its owner. Reaching here with buffers is reported, then
	// they are freed anyway.
	if (m_pVertices || m_pIndices) {
		base::BrellAssert(1, "CCollisionMesh::~CCollisionMesh\nBuffer not released");
		ReleaseBuffer();
	}
}

// Everything but the buffers is copied as it is; the buffers become copies
// of their own, so a copy may outlive its source.
void CCollisionMesh::CopyFrom(const CCollisionMesh& source)
{
	m_Sequences = source.m_Sequences;
	m_Fill = source.m_Fill;
	m_pCollisionObject = source.m_pCollisionObject;
	// The pointers and capacities are cleared so the source's buffers are never shared and
	// TakeBuffers starts from nothing.
	m_maxVertex = 0;
	m_maxIndex = 0;
	m_pVertices = nullptr;
	m_pIndices = nullptr;
	// A source with no buffers, or an allocation that fails, leaves the copy with no buffers,
	// while its table and counters stay copied.
	if ((!source.m_pVertices && !source.m_pIndices) || !TakeBuffers(source.m_maxVertex, source.m_maxIndex))
		return;
	// The capacities were just taken from the source, so each memcpy copies exactly the source's
	// whole buffer.
	if (m_pVertices)
		memcpy(m_pVertices, source.m_pVertices, sizeof(base::SVector3D) * static_cast<size_t>(m_maxVertex));
	if (m_pIndices)
		memcpy(m_pIndices, source.m_pIndices, sizeof(uint16_t) * static_cast<size_t>(m_maxIndex));
}

// Zeroed buffers of these capacities; none, reported, when one cannot be had.
bool CCollisionMesh::TakeBuffers(int maxVertex, int maxIndex)
{
	// The trailing () zero-fills the arrays. Nothrow new gives null on failure instead of
	// throwing, and a capacity of 0 asks for no buffer at all.
	m_pVertices = maxVertex > 0 ? new (std::nothrow) base::SVector3D[maxVertex]() : nullptr;
	m_pIndices = maxIndex > 0 ? new (std::nothrow) uint16_t[maxIndex]() : nullptr;
	// Failure counts only for a buffer that was asked for. A partial success is freed, so
	// afterwards the mesh holds either both buffers or neither.
	if ((maxVertex > 0 && !m_pVertices) || (maxIndex > 0 && !m_pIndices)) {
		base::BrellAssert(1, "Allocation failed.");
		ReleaseBuffer();
		return false;
	}
	// The capacities are stored only on success. After a failure they stay 0, and every later add
	// is reported as an overrun instead of writing through null.
	m_maxVertex = maxVertex;
	m_maxIndex = maxIndex;
	return true;
}

void CCollisionMesh::AllocBuffer(int maxVertex, int maxIndex)
{
	// The old buffers and counters are dropped first, so even a rejected call leaves the mesh
	// empty and without buffers.
	ReleaseBuffer();
	ClearFill();
	if (maxVertex < 0 || maxIndex < 0) {
		base::BrellAssert(1, "CCollisionMesh::AllocBuffer() invalid capacity (%d, %d).", maxVertex, maxIndex);
		return;
	}
	TakeBuffers(maxVertex, maxIndex);
}

void CCollisionMesh::ReleaseBuffer()
{
	delete[] m_pVertices;
	delete[] m_pIndices;
	m_pVertices = nullptr;
	m_pIndices = nullptr;
	// Zero capacities make the next AddVertex or AddTriangle report an overrun (for example 0 + 0
	// >= 0) before touching the null pointers.
	m_maxVertex = 0;
	m_maxIndex = 0;
}

void CCollisionMesh::ClearFill() { m_Fill = SFill{}; }

// The buffers and the current collision object stay; only the table and the counters go, so
// refilling needs no allocation.
void CCollisionMesh::Reset()
{
	m_Sequences.Clear();
	ClearFill();
}

// Writing restarts at vertexStart and indexStart, so anything written since the last EndSequence
// is overwritten. The overrun flags stay latched.
long CCollisionMesh::BeginSequence()
{
	m_Fill.vertexWrite = 0;
	m_Fill.indexWrite = 0;
	m_Fill.openReferenced = 0;
	return static_cast<long>(m_Sequences.GetSize());
}

void CCollisionMesh::AddVertex(const base::SVector3D& vertex)
{
	if (m_Fill.vertexOverrun)
		return;
	// Example: maxVertex 64, vertexStart 60, vertexWrite 4 gives 64 >= 64. The overrun is reported
	// once, and every later vertex is ignored until Reset or AllocBuffer clears the flag.
	if (m_Fill.vertexStart + m_Fill.vertexWrite >= m_maxVertex) {
		base::BrellAssert(1, "CCollisionMesh::AddVertex array overrun (m_maxVertex:%d)", m_maxVertex);
		m_Fill.vertexOverrun = true;
		return;
	}
	m_pVertices[m_Fill.vertexStart + m_Fill.vertexWrite++] = vertex;
}

void CCollisionMesh::AddVertex(float x, float y, float z) { AddVertex(base::SVector3D(x, y, z)); }

// An index must reach a vertex inside the buffer from the open sequence's
// first vertex, and fit the 16-bit word it is stored in.
bool CCollisionMesh::IndexFits(int index) const
{
	// Example: vertexStart 100 and maxVertex 120 accept index 19 and refuse index 20. Capping at
	// 65536 also keeps the cast to uint16_t lossless.
	return index >= 0 && index < kMaxSequenceVertices &&
	       static_cast<int64_t>(m_Fill.vertexStart) + index < static_cast<int64_t>(m_maxVertex);
}

void CCollisionMesh::AddTriangle(int i0, int i1, int i2, ECollisionObjectType type)
{
	// An invalid type is reported, but the triangle is still written; only the per-type count
	// below is skipped.
	const bool validType = type >= 0 && type < kCollisionObjectTypes;
	base::BrellAssert(!validType, "CCollisionMesh::AddTriangle() [vessik]: invalid collision object type.");
	if (m_Fill.indexOverrun)
		return;
	// A triangle needs room for all four words. Example: maxIndex 10 with 8 words already written
	// gives 12 > 10, so the overrun is latched.
	if (m_Fill.indexStart + m_Fill.indexWrite + kTriangleWords > m_maxIndex) {
		base::BrellAssert(1, "CCollisionMesh::AddTriangle array overrun (m_maxIndex:%d)", m_maxIndex);
		m_Fill.indexOverrun = true;
		return;
	}
	// One bad corner silently drops the whole triangle and writes no words, so no partial record
	// ever reaches the iterator.
	if (!IndexFits(i0) || !IndexFits(i1) || !IndexFits(i2))
		return;
	uint16_t* words = m_pIndices + m_Fill.indexStart + m_Fill.indexWrite;
	// The type word comes first; CCollisionMeshIterator checks it before reading the three
	// indices.
	words[0] = kPrimitiveTriangle;
	words[1] = static_cast<uint16_t>(i0);
	words[2] = static_cast<uint16_t>(i1);
	words[3] = static_cast<uint16_t>(i2);
	m_Fill.indexWrite += kTriangleWords;
	m_Fill.openReferenced += 3;
	// Only real types are counted, 3 per triangle; COLLISION_TYPE_NONE and invalid types add
	// nothing.
	if (validType && type != COLLISION_TYPE_NONE)
		m_Fill.virtualVertices[type] += 3;
}

// This writes one bare word with no type word and no per-type count. Because the iterator reads
// words in groups of four, callers must write a whole record: the type word followed by three
// indices.
void CCollisionMesh::AddIndex(int index)
{
	if (m_Fill.indexOverrun)
		return;
	if (m_Fill.indexStart + m_Fill.indexWrite >= m_maxIndex) {
		base::BrellAssert(1, "CCollisionMesh::AddIndex array overrun (m_maxIndex:%d)", m_maxIndex);
		m_Fill.indexOverrun = true;
		return;
	}
	if (!IndexFits(index))
		return;
	m_pIndices[m_Fill.indexStart + m_Fill.indexWrite++] = static_cast<uint16_t>(index);
	++m_Fill.openReferenced;
}

void CCollisionMesh::EndSequence(const char* name, EMaterialType material)
{
	// The row takes the collision object that is current at EndSequence time, and the name pointer
	// as it is, without copying it.
	m_Sequences.Add(SCollisionMeshSequence{m_Fill.vertexStart, m_Fill.vertexWrite, m_Fill.indexStart, m_Fill.indexWrite,
	                                       static_cast<int32_t>(m_Fill.openReferenced), nullptr, m_pCollisionObject, name,
	                                       material, -1, -1});
	// The open counts join the totals, and the next sequence starts right after this one. Example:
	// a box after an empty mesh leaves vertexStart 8 and indexStart 48.
	m_Fill.indexCnt += m_Fill.openReferenced;
	m_Fill.vertexTotal += m_Fill.vertexWrite;
	m_Fill.indexTotal += m_Fill.indexWrite;
	m_Fill.vertexStart += m_Fill.vertexWrite;
	m_Fill.indexStart += m_Fill.indexWrite;
	m_Fill.vertexWrite = 0;
	m_Fill.indexWrite = 0;
	m_Fill.openReferenced = 0;
}

void CCollisionMesh::AddDummySequence(const CCollisionMesh& mesh, long value)
{
	// The -1 position fields make IsDummy true. Both value words get the caller's value, and
	// neither the buffers nor the counters change.
	const int32_t word = static_cast<int32_t>(value);
	m_Sequences.Add(SCollisionMeshSequence{-1, -1, -1, -1, -1, &mesh, nullptr, nullptr, MATERIAL_NONE, word, word});
}

void CCollisionMesh::AddBox3D(const COrientedBoundingBox3D& box, EMaterialType material, ECollisionObjectType type)
{
	base::SVector3D corners[kBoxCorners];
	// The corners come in ComputeVertices order, which kBoxTriangleCorners depends on.
	box.ComputeVertices(corners);
	BeginSequence();
	for (const base::SVector3D& corner : corners)
		AddVertex(corner);
	for (const auto& t : kBoxTriangleCorners)
		AddTriangle(t[0], t[1], t[2], type);
	EndSequence(nullptr, material);
}

void CCollisionMesh::AddCollisionMesh(const CCollisionMesh& source, base::_SMatrix* matrix)
{
	// A null matrix is reported and nothing is appended.
	if (!matrix) {
		base::BrellAssert(1, "CCollisionMesh::AddCollisionMeshunsupported(): You must provide a matrix");
		return;
	}
	// Taken first: the source may be this mesh.
	const uint32_t sequences = source.m_Sequences.GetSize();
	uint32_t counters[kCollisionObjectTypes];
	memcpy(counters, source.m_Fill.virtualVertices, sizeof counters);
	// The loop runs over the count taken before it starts, so sequences appended while copying the
	// mesh into itself are not visited again.
	for (uint32_t s = 0; s < sequences; ++s) {
		// The row is copied by value because Add can move the table when source is this mesh.
		const SCollisionMeshSequence sequence = source.m_Sequences[s];
		if (sequence.IsDummy()) {
			AddDummySequence(*sequence.sourceMesh, sequence.value0);
			continue;
		}
		SetCollisionObject(sequence.collisionObject);
		BeginSequence();
		for (int32_t v = 0; v < sequence.vertexCount; ++v) {
			base::SVector3D vertex = source.m_pVertices[sequence.firstVertex + v];
			vertex.UpdatePoint(*matrix);
			AddVertex(vertex);
		}
		// The words are copied as they stand, type words included. Indices are relative to their
		// sequence's first vertex, so they stay valid at the new position.
		for (int32_t w = 0; w < sequence.indexCount; ++w)
			AddIndex(source.m_pIndices[sequence.firstIndex + w]);
		EndSequence(sequence.name, static_cast<EMaterialType>(sequence.material));
	}
	SetCollisionObject(nullptr);
	// The source's per-type counts are added in bulk, because AddIndex does not count types.
	// Example: a source holding one box of a type adds 36 to that type.
	for (int i = 0; i < kCollisionObjectTypes; ++i)
		m_Fill.virtualVertices[i] += counters[i];
}

// Comparing the whole SFill to its defaults also requires no overrun flags and no per-type counts.
// A mesh holding only dummy sequences counts as empty.
bool CCollisionMesh::IsEmpty() const { return m_Fill == SFill{}; }

unsigned int CCollisionMesh::GetVirtualVertexCount(ECollisionObjectType type) const
{
	// A type outside 0 to kCollisionObjectTypes - 1 is reported and gives 0.
	if (type < 0 || type >= kCollisionObjectTypes) {
		base::BrellAssert(1, "CCollisionMesh::GetVirtualVertexCount() [vessik]: invalid collision object type.");
		return 0;
	}
	return m_Fill.virtualVertices[type];
}

// --- CTriangle ---

CTriangle::CTriangle(const base::SVector3D* v0, const base::SVector3D* v1, const base::SVector3D* v2)
    : m_pVertex{v0, v1, v2}
{
}

void CTriangle::GetPlane(base::SPlane& plane) const
{
	// A triangle with any null vertex, such as a default-constructed one or an iterator at its
	// end, gives the default plane.
	if (!m_pVertex[0] || !m_pVertex[1] || !m_pVertex[2]) {
		plane = base::SPlane{};
		return;
	}
	plane.SetFromTriangle(*m_pVertex[0], *m_pVertex[1], *m_pVertex[2]);
}

int CTriangle::SphereIntersection(const base::SVector3D* centre, float radius) const
{
	if (!centre || !m_pVertex[0] || !m_pVertex[1] || !m_pVertex[2])
		return 0;
	// The Mgc sphere-triangle test decides the result; 1 for a hit, 0 otherwise.
	return Mgc::TestIntersection(Mgc::Sphere{*centre, radius}, ToKit(*m_pVertex[0], *m_pVertex[1], *m_pVertex[2]))
	           ? 1
	           : 0;
}

int CTriangle::FindLineIntersection(const base::SVector3D& a, const base::SVector3D& b, base::SVector3D& point) const
{
	if (!m_pVertex[0] || !m_pVertex[1] || !m_pVertex[2])
		return 0;
	Mgc::Vector3 crossing;
	// The segment is origin a with direction b - a, so only points between a and b can be found.
	if (!Mgc::FindIntersection(Mgc::Segment3{a, b - a}, ToKit(*m_pVertex[0], *m_pVertex[1], *m_pVertex[2]), crossing))
		return 0;
	point = crossing;
	return 1;
}

// --- CCollisionMeshIterator ---

CCollisionMeshIterator::CCollisionMeshIterator(const CCollisionMesh& mesh) : m_pMesh(&mesh) { Settle(); }

void CCollisionMeshIterator::Next()
{
	if (IsAtEnd())
		return;
	// A triangle record is four words, so the next one starts four words on; Settle then moves to
	// the next sequence when this one is used up.
	m_iConsumed += kTriangleWords;
	Settle();
}

void CCollisionMeshIterator::Settle()
{
	const base::TArray<SCollisionMeshSequence>& sequences = m_pMesh->GetSequences();
	const uint16_t* indices = m_pMesh->GetIndices();
	// Moving to the next sequence resets m_iConsumed to 0, so each sequence is read from its first
	// word.
	for (; m_uSequence < sequences.GetSize(); ++m_uSequence, m_iConsumed = 0) {
		const SCollisionMeshSequence& sequence = sequences[m_uSequence];
		if (sequence.IsDummy() || m_iConsumed >= sequence.indexCount)
			continue;
		const int32_t at = sequence.firstIndex + m_iConsumed;
		const int32_t end = sequence.firstIndex + sequence.indexCount;
		// A sequence running past the index capacity is skipped whole. A record cut off at the end
		// also ends the sequence. Example: firstIndex 40, indexCount 10 and 8 consumed gives at
		// 48, and 48 + 4 = 52 > 50.
		if (end > m_pMesh->GetMaxIndexDataCount() || at + kTriangleWords > end)
			continue;
		// A wrong type word is reported, and the rest of the sequence is skipped, since the length
		// of an unknown record cannot be known.
		if (indices[at] != kPrimitiveTriangle) {
			base::BrellAssert(1, "unknown primitive-type");
			continue;
		}
		const base::SVector3D* vertices = m_pMesh->GetVertices() + sequence.firstVertex;
		// Indices count from the sequence's first vertex. IndexFits checked each one against the
		// vertex capacity when it was written.
		m_pVertex[0] = vertices + indices[at + 1];
		m_pVertex[1] = vertices + indices[at + 2];
		m_pVertex[2] = vertices + indices[at + 3];
		m_iPrimitive = at;
		m_pSequence = &sequence;
		return;
	}
	// The end is marked by null vertices and a null sequence; IsAtEnd itself looks only at
	// m_uSequence.
	m_pVertex[0] = m_pVertex[1] = m_pVertex[2] = nullptr;
	m_pSequence = nullptr;
}

// --- Plane helpers ---

float PlaneDistance(const base::SPlane& plane, const base::SVector3D& point)
{
	// This is a true distance only when (a, b, c) has unit length; otherwise the result is scaled
	// by that length.
	return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}

float PlaneLineIntersection(const base::SPlane& plane, const base::SVector3D& a, const base::SVector3D& b,
                            base::SVector3D& point)
{
	const base::SVector3D direction = b - a;
	const float denominator = plane.a * direction.x + plane.b * direction.y + plane.c * direction.z;
	// The product of the normal and the direction nearly vanishes when the line runs along the
	// plane.
	if (std::fabs(denominator) < kParallelDenominator) {
		point = base::SVector3D(FLT_MAX, FLT_MAX, FLT_MAX);
		return FLT_MAX;
	}
	// Example: with plane y = 0, a = (0,2,0) and b = (0,-2,0), the direction is (0,-4,0) and the
	// product is -4. That gives t = -2 / -4 = 0.5 and the point (0,0,0). A t outside 0 to 1 lies
	// beyond the segment.
	const float t = -PlaneDistance(plane, a) / denominator;
	point = a + direction * t;
	return t;
}

}  // namespace col
