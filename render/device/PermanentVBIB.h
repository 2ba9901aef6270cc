// Permanent storage of static geometry of many small pieces in one vertex
// and one index buffer of its own. The pieces are registered in one update
// pass (BeginUpdate, Allocate ..., EndUpdate) and grouped by material,
// texture and alpha; EndUpdate gives every piece its place, the caller
// writes it (AccessVertices, CopyIndices) and Draw draws each group with one
// indexed call. Vertex positions are 16-bit: a storage of more than
// kMaxPermanentVertices vertices is not valid. Both buffers are default-pool
// resources, given back empty by a device reset; the owner fills them again.
// Calls in the wrong phase are reported and carried out; handles that name
// no piece are reported and answer null. Main thread only.
#pragma once

#include "base/ValArray.h"

#include <cstdint>

class IBrellIndexBuffer;
class IBrellMaterial;
class IBrellTexture;
class IBrellVertexBuffer;

constexpr uint32_t kMaxPermanentVertices = 65535;

class CPermanentVBIB
{
public:
	// The group index in the low 16 bits, the piece in the high 16 bits.
	using SAllocHandle = uint32_t;
	static constexpr SAllocHandle InvalidHandle = 0xFFFFFFFFu;

	struct SSubSegment
	{
		uint16_t firstVertex;
		uint16_t vertexCount;
		uint32_t firstIndex;
		uint32_t indexCount;
	};
	struct SSegment
	{
		IBrellMaterial* material;
		IBrellTexture* texture;
		uint16_t firstVertex;
		uint16_t vertexCount;
		uint32_t firstIndex;
		uint32_t indexCount;
		uint8_t alpha;
		base::TValArray<SSubSegment> subSegments;
	};

	CPermanentVBIB(uint32_t vertexFormat, uint32_t vertexCapacity, uint32_t indexCapacity);
	~CPermanentVBIB();
	CPermanentVBIB(const CPermanentVBIB&) = delete;
	CPermanentVBIB& operator=(const CPermanentVBIB&) = delete;

	bool IsValid() const { return m_pVertexBuffer != nullptr; }
	uint32_t GetMaxVertexCount() const { return m_uMaxVertices; }
	uint32_t GetMaxIndexCount() const { return m_uMaxIndices; }
	uint32_t GetVertexFormat() const { return m_uVertexFormat; }

	void BeginUpdate();
	// InvalidHandle when the storage is full (nothing changes).
	SAllocHandle Allocate(IBrellMaterial* material, IBrellTexture* texture, uint32_t vertexCount, uint32_t indexCount,
	                      uint8_t alpha);
	void EndUpdate();
	void* AccessVertices(SAllocHandle handle);
	// The piece's indices from source, each raised by its first vertex.
	void CopyIndices(SAllocHandle handle, const unsigned short* source);
	void Draw();

	int32_t GroupCount() const { return m_Segments.GetSize(); }
	const SSegment* Group(int32_t index) const { return m_Segments.IsValidIndex(index) ? m_Segments.ElementAt(index) : nullptr; }

protected:
	bool IsValidIndex(SAllocHandle handle) const;
	// Null (reported) for a handle that names no piece.
	SSubSegment* AccessSubSegment(SAllocHandle handle);
	void Lock();
	void Unlock();

private:
	uint32_t m_uVertexSize;
	uint32_t m_uVertexFormat;
	uint32_t m_uMaxVertices;
	uint32_t m_uMaxIndices;
	uint32_t m_uAllocatedVertices = 0;
	uint32_t m_uAllocatedIndices = 0;
	unsigned char* m_pLockedVertices = nullptr;
	unsigned short* m_pLockedIndices = nullptr;
	base::TValArray<SSegment> m_Segments;
	IBrellIndexBuffer* m_pIndexBuffer = nullptr;
	IBrellVertexBuffer* m_pVertexBuffer = nullptr;
	bool m_bInUpdate = false;
};
