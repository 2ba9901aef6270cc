// Collision meshes: the triangle soup in which collision geometry travels
// from the objects that own it to the physics, the sliding-sphere resolver,
// decals and the renderer.
//
// A mesh gets fixed-capacity vertex and index buffers once (AllocBuffer), is
// filled in sequences (one per part of an object, each with a name, a
// material and the object it came from), and is Reset and refilled for every
// query; nothing in it grows but the small sequence table. An overrun is
// reported once and latched: further input of that kind is ignored until the
// next Reset. Every index written is checked against the vertex capacity, so
// a walk over the mesh never reads outside its buffers. A copy has buffers of
// its own. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/Matrix.h"
#include "base/OrientedBox.h"
#include "base/Plane.h"
#include "base/Vector3D.h"
#include "terrain/col/CollisionTypes.h"

#include <cstdint>

namespace col {

class ICollisionObject;
class CCollisionMesh;

// Primitive-type word of the index stream: a triangle is the word and three
// vertex indices, relative to the first vertex of their sequence.
constexpr uint16_t kPrimitiveTriangle = 0;
constexpr int kTriangleWords = 4;
constexpr int kMaxSequenceVertices = 65536;  // what a 16-bit index reaches

struct SCollisionMeshSequence
{
	int32_t firstVertex;
	int32_t vertexCount;
	int32_t firstIndex;
	int32_t indexCount;  // words
	int32_t referencedVertices;  // 3 per triangle, 1 per single index
	const CCollisionMesh* sourceMesh;  // the mesh a dummy sequence stands for
	const ICollisionObject* collisionObject;
	const char* name;  // kept, not copied
	int32_t material;
	int32_t value0;  // -1, or the caller's value of a dummy sequence
	int32_t value1;

	// A dummy sequence holds no primitives.
	bool IsDummy() const { return firstVertex < 0; }
};

class CCollisionMesh
{
public:
	CCollisionMesh();
	CCollisionMesh(const CCollisionMesh& source);
	CCollisionMesh& operator=(const CCollisionMesh& source);
	// Reports buffers that were not released, and frees them.
	~CCollisionMesh();

	void AllocBuffer(int maxVertex, int maxIndex);
	void ReleaseBuffer();
	// Empties the mesh for refilling; the buffers stay.
	void Reset();

	// The index the sequence will have in the table.
	long BeginSequence();
	void AddVertex(const base::SVector3D& vertex);
	void AddVertex(float x, float y, float z);
	void AddTriangle(int i0, int i1, int i2, ECollisionObjectType type);
	void AddIndex(int index);
	void EndSequence(const char* name, EMaterialType material);
	void AddDummySequence(const CCollisionMesh& mesh, long value);
	void AddBox3D(const COrientedBoundingBox3D& box, EMaterialType material, ECollisionObjectType type);
	// Appends every sequence of the source, its vertices transformed.
	void AddCollisionMesh(const CCollisionMesh& source, base::_SMatrix* matrix);

	// Nothing written: no counts, positions at the buffer starts, no overrun
	// (the sequence table is not looked at).
	bool IsEmpty() const;
	int GetMaxIndexDataCount() const { return m_maxIndex; }
	int GetRemainingIndexDataCount() const { return m_maxIndex - (m_Fill.indexStart + m_Fill.indexWrite); }
	unsigned int GetIndexCnt() const { return m_Fill.indexCnt; }
	unsigned int GetVirtualVertexCount(ECollisionObjectType type) const;
	void SetCollisionObject(const ICollisionObject* object) { m_pCollisionObject = object; }
	const ICollisionObject* GetCollisionObject() const { return m_pCollisionObject; }

	int GetMaxVertexCount() const { return m_maxVertex; }
	// Vertices written, the open sequence's included.
	int GetVertexCount() const { return m_Fill.vertexStart + m_Fill.vertexWrite; }
	bool HasVertexOverrun() const { return m_Fill.vertexOverrun; }
	bool HasIndexOverrun() const { return m_Fill.indexOverrun; }
	const base::TArray<SCollisionMeshSequence>& GetSequences() const { return m_Sequences; }
	const base::SVector3D* GetVertices() const { return m_pVertices; }
	const uint16_t* GetIndices() const { return m_pIndices; }

private:
	void CopyFrom(const CCollisionMesh& source);
	bool TakeBuffers(int maxVertex, int maxIndex);
	void ClearFill();
	bool IndexFits(int index) const;

	// What the filling has written: counters, positions, overrun flags.
	struct SFill
	{
		uint32_t indexCnt = 0;        // referenced vertices of the ended sequences
		uint32_t openReferenced = 0;  // ... of the open sequence
		int32_t vertexWrite = 0;      // written in the open sequence
		int32_t indexWrite = 0;
		int32_t vertexStart = 0;  // where the open sequence started
		int32_t indexStart = 0;
		int32_t vertexTotal = 0;  // of the ended sequences
		int32_t indexTotal = 0;
		bool vertexOverrun = false;
		bool indexOverrun = false;
		uint32_t virtualVertices[kCollisionObjectTypes] = {};

		bool operator==(const SFill&) const = default;
	};

	base::TArray<SCollisionMeshSequence> m_Sequences;
	int32_t m_maxVertex = 0;
	int32_t m_maxIndex = 0;
	base::SVector3D* m_pVertices = nullptr;
	uint16_t* m_pIndices = nullptr;
	SFill m_Fill;
	const ICollisionObject* m_pCollisionObject = nullptr;
};

// A view of one triangle of a mesh: its three vertices.
class CTriangle
{
public:
	CTriangle() = default;
	CTriangle(const base::SVector3D* v0, const base::SVector3D* v1, const base::SVector3D* v2);
	virtual ~CTriangle() = default;

	// The plane through the three vertices.
	virtual void GetPlane(base::SPlane& plane) const;
	// Non-zero when the sphere touches the triangle (touching counts).
	virtual int SphereIntersection(const base::SVector3D* centre, float radius) const;
	// Non-zero when the segment from a to b crosses or touches the triangle,
	// with the crossing point; a segment parallel to it never crosses.
	virtual int FindLineIntersection(const base::SVector3D& a, const base::SVector3D& b,
	                                 base::SVector3D& point) const;

	const base::SVector3D* m_pVertex[3] = {nullptr, nullptr, nullptr};
	uint32_t m_uUser = 0;
};

// Walks the triangles of a mesh, sequence by sequence; stands on a triangle
// unless IsAtEnd. A primitive of another type, or one cut off at the end of
// its sequence, ends the walk of that sequence: the index stream gives no
// length per primitive, only the triangle's is known, so after an unknown
// type word there is no telling where the next primitive starts. Every
// reader of a mesh (the resolver among them) walks it with this iterator
// and so passes over the rest of such a sequence, once reported.
class CCollisionMeshIterator : public CTriangle
{
public:
	explicit CCollisionMeshIterator(const CCollisionMesh& mesh);

	void Next();
	bool IsAtEnd() const { return m_uSequence >= m_pMesh->GetSequences().GetSize(); }
	// The sequence of the current triangle, and where the triangle's words
	// start in the index buffer.
	const SCollisionMeshSequence* GetSequence() const { return m_pSequence; }
	int GetIndexPosition() const { return m_iPrimitive; }

private:
	// Stands on the primitive at the consumed position of the current
	// sequence, or moves on to the next sequence that has one.
	void Settle();

	uint32_t m_uSequence = 0;
	const CCollisionMesh* m_pMesh;
	int32_t m_iPrimitive = 0;  // position in the index buffer
	const SCollisionMeshSequence* m_pSequence = nullptr;
	int32_t m_iConsumed = 0;  // words of the sequence behind the current primitive
};

// Signed distance of a point from a plane: normal . point + d.
float PlaneDistance(const base::SPlane& plane, const base::SVector3D& point);
// The crossing of the line through a and b with a plane: the line parameter
// (0 at a, 1 at b) and the point; FLT_MAX and a point of FLT_MAX when the
// line runs parallel to the plane.
float PlaneLineIntersection(const base::SPlane& plane, const base::SVector3D& a, const base::SVector3D& b,
                            base::SVector3D& point);

}  // namespace col
