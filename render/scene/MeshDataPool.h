// The mesh data pool: room in large shared vertex and index buffers for the
// meshes of .x models, which copy their geometry in on their first draw
// (CMesh::FillVBIB), so that many small meshes share a few device buffers.
// Each entry holds one vertex buffer of kMeshPoolVertices vertices of one
// vertex format and one index buffer of kMeshPoolIndices 16-bit indices in
// the managed pool (they survive device loss). Room is handed out front to
// back and never given back before the pool goes; a request that no entry
// could hold is refused. The scene renderer's constructor makes the pool.
// Main thread only.
#pragma once

#include "base/Array.h"

#include <cstdint>

class IBrellIndexBuffer;
class IBrellVertexBuffer;

constexpr uint32_t kMeshPoolVertices = 32767;
constexpr uint32_t kMeshPoolIndices = 65534;
constexpr int32_t kMeshPoolNoSlot = -1;

class CMeshDataPool
{
public:
	static constexpr uint32_t kInitialEntries = 16;

	struct SEntry
	{
		uint32_t vertexFormat;
		uint32_t verticesUsed;
		IBrellVertexBuffer* vertexBuffer;  // one reference; null when the device made none
		uint32_t indicesUsed;
		IBrellIndexBuffer* indexBuffer;
	};

	static CMeshDataPool* m_pSingleton;
	// Makes the pool when there is none.
	static void CreateSingleton();
	// Logs how much of each entry was used, then releases the buffers.
	static void DeleteSingleton();
	// Both report "Brell3D Singleton object does not exist" without a pool;
	// the reference form then gives an inert pool that refuses everything.
	static CMeshDataPool& GetSingleton();
	static CMeshDataPool* GetSingletonPtr();

	CMeshDataPool() = default;
	CMeshDataPool(const CMeshDataPool&) = delete;
	CMeshDataPool& operator=(const CMeshDataPool&) = delete;
	~CMeshDataPool();

	// Room for vertexCount vertices of the format and indexCount indices in
	// the first entry of the format with room for both, or in a new one. The
	// entry's index, its buffers (no reference added) and the first vertex
	// and index of the room. kMeshPoolNoSlot, with null buffers and nothing
	// handed out, for a request of kMeshPoolVertices or more vertices or
	// kMeshPoolIndices or more indices.
	int32_t Allocate(uint32_t vertexFormat, uint32_t vertexCount, IBrellVertexBuffer** vertexBuffer,
	                 uint32_t* firstVertex, uint32_t indexCount, IBrellIndexBuffer** indexBuffer, uint32_t* firstIndex);

	uint32_t GetEntryCount() const { return m_Entries.GetSize(); }
	const SEntry& GetEntry(uint32_t index) const { return m_Entries[index]; }

private:
	explicit CMeshDataPool(bool inert) : m_bInert(inert) {}

	base::TArray<SEntry> m_Entries{kInitialEntries};
	bool m_bInert = false;
};
