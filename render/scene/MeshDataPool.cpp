/*
 * Implements the mesh data pool declared beside it: one heap pool made on request, plus an inert
 * fallback for callers who ask before it exists. Allocate does a first-fit search over entries of
 * the same vertex format, opens a new entry with device buffers when none fits, and hands out the
 * running end of the entry's vertex and index room. Room is only ever added to the used counts, so
 * offsets already handed out stay valid until the destructor logs the usage and releases every
 * buffer.
 */
#include "render/scene/MeshDataPool.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "render/device/Brell3DHal.h"

#include <new>

CMeshDataPool* CMeshDataPool::m_pSingleton = nullptr;

namespace {

void ReportMissingScene() { base::BrellAssert(1, "Brell3D Singleton object does not exist"); }

}  // namespace

void CMeshDataPool::CreateSingleton()
{
	// The nothrow new leaves m_pSingleton null when memory runs out, and later getters then report
	// a missing pool.
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CMeshDataPool();
}

void CMeshDataPool::DeleteSingleton()
{
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

CMeshDataPool& CMeshDataPool::GetSingleton()
{
	if (m_pSingleton)
		return *m_pSingleton;
	// Returning a reference needs an object, so this path reports the error and then hands back a
	// function-local inert pool. That pool is made once and lives until the program ends.
	ReportMissingScene();
	static CMeshDataPool s_Inert(true);
	return s_Inert;
}

CMeshDataPool* CMeshDataPool::GetSingletonPtr()
{
	if (!m_pSingleton)
		ReportMissingScene();
	return m_pSingleton;
}

CMeshDataPool::~CMeshDataPool()
{
	// The inert pool never made buffers, so its destruction logs nothing and releases nothing.
	if (m_bInert)
		return;
	logging.Log(base::LOG_INFO, "CMeshDataPool::~CMeshDataPool(): Used %d vertexbuffer in pool",
	            static_cast<int>(m_Entries.GetSize()));
	for (uint32_t i = 0; i < m_Entries.GetSize(); ++i) {
		SEntry& entry = m_Entries[i];
		// The percentage is computed in double. For example, 16384 vertices used of 32767 logs
		// 50.002.
		logging.Log(base::LOG_INFO, "#%d : FVF = %d, used %d/%d (%.3f)", static_cast<int>(i),
		            static_cast<int>(entry.vertexFormat), static_cast<int>(entry.verticesUsed),
		            static_cast<int>(kMeshPoolVertices), entry.verticesUsed * 100.0 / kMeshPoolVertices);
		logging.Log(base::LOG_INFO, "#%d : Indices used %d/%d (%.3f)", static_cast<int>(i),
		            static_cast<int>(entry.indicesUsed), static_cast<int>(kMeshPoolIndices),
		            entry.indicesUsed * 100.0 / kMeshPoolIndices);
		if (entry.vertexBuffer)
			entry.vertexBuffer->Release();
		if (entry.indexBuffer)
			entry.indexBuffer->Release();
		entry.vertexBuffer = nullptr;
		entry.indexBuffer = nullptr;
	}
	m_Entries.Clear();
}

int32_t CMeshDataPool::Allocate(uint32_t vertexFormat, uint32_t vertexCount, IBrellVertexBuffer** vertexBuffer,
                                uint32_t* firstVertex, uint32_t indexCount, IBrellIndexBuffer** indexBuffer,
                                uint32_t* firstIndex)
{
	if (vertexBuffer)
		*vertexBuffer = nullptr;
	if (indexBuffer)
		*indexBuffer = nullptr;
	if (firstVertex)
		*firstVertex = 0;
	if (firstIndex)
		*firstIndex = 0;
	// No entry holds such a mesh: refused before anything is made.
	if (m_bInert || vertexCount >= kMeshPoolVertices || indexCount >= kMeshPoolIndices)
		return kMeshPoolNoSlot;

	// Picks the first entry of the same format where both counts still fit. For example, an entry
	// at 30000 vertices cannot take 3000 more (33000 > 32767), so the search moves on.
	uint32_t slot = 0;
	for (; slot < m_Entries.GetSize(); ++slot) {
		const SEntry& entry = m_Entries[slot];
		if (entry.vertexFormat == vertexFormat && entry.verticesUsed + vertexCount <= kMeshPoolVertices &&
		    entry.indicesUsed + indexCount <= kMeshPoolIndices)
			break;
	}
	if (slot == m_Entries.GetSize()) {
		SEntry entry = {vertexFormat, 0, nullptr, 0, nullptr};
		// With no device the entry is still added with null buffers, and its room is counted and
		// handed out like any other.
		if (IBrell3DHal* device = IBrell3DHal::m_pSingleton) {
			const SVertexBufferDesc vertices = {vertexFormat, kMeshPoolVertices, RU_WRITEONLY, TP_MANAGED, 0};
			device->CreateVertexBuffer(&vertices, &entry.vertexBuffer);
			const SIndexBufferDesc indices = {RU_WRITEONLY, TP_MANAGED, kMeshPoolIndices * sizeof(uint16_t)};
			device->CreateIndexBuffer(&indices, &entry.indexBuffer);
		}
		const uint32_t before = m_Entries.GetSize();
		m_Entries.Add(entry);
		// A failed Add means nothing else holds the new buffers, so they are released here.
		if (m_Entries.GetSize() == before) {  // the array is full (reported)
			if (entry.vertexBuffer)
				entry.vertexBuffer->Release();
			if (entry.indexBuffer)
				entry.indexBuffer->Release();
			return kMeshPoolNoSlot;
		}
	}

	SEntry& entry = m_Entries[slot];
	if (vertexBuffer)
		*vertexBuffer = entry.vertexBuffer;
	if (indexBuffer)
		*indexBuffer = entry.indexBuffer;
	if (firstVertex)
		*firstVertex = entry.verticesUsed;
	if (firstIndex)
		*firstIndex = entry.indicesUsed;
	// Each request advances the counts, so the next request in this entry starts right after this
	// one.
	entry.verticesUsed += vertexCount;
	entry.indicesUsed += indexCount;
	return static_cast<int32_t>(slot);
}
