// The static mesh pool: meshes of props that do not move, already
// transformed into scene coordinates, poured into a few large vertex and
// index buffers (pages) and drawn with one call per page.
//
// A placed object takes a static mesh (AllocMesh), fills it (AddMeshDesc,
// AddMesh, AddMeshTransformed; each mesh takes one range of a page of its
// material key) and gives it back when it moves, changes LOD or goes
// (FreeMesh). Pages of one key lie next to each other, so Render applies each
// material once. A freed range keeps its vertices and zeroes its indices; a
// page whose last range goes is released and may serve any key.
//
// Everything (pages, ranges, static meshes and their buffers) lives in the
// pool object made by createSingleton, so deleteSingleton releases the
// buffers while the device still exists. Limits: 8192 static meshes, 256
// pages of 10000 vertices and 15000 indices, 1024 ranges per page; a mesh
// larger than a page is refused. The debug texture "StaticMeshPoolDebug"
// shows the first 128 pages, two rows each. Main thread only.
#pragma once

#include "render/scene/StaticMesh.h"

#include <cstdint>

class IBrellTexture;

class IStaticMeshPool
{
public:
	static constexpr uint32_t kMaxMeshes = 8192;
	static constexpr uint32_t kMaxPages = 256;
	static constexpr uint32_t kMaxRanges = 1024;
	static constexpr uint32_t kPageVertices = 10000;
	static constexpr uint32_t kPageIndices = 15000;
	static constexpr uint32_t kVertexStride = 48;
	static constexpr uint32_t kVertexFormat = 125;
	static constexpr uint32_t kNoRange = 0xFFFFFFFFu;
	static constexpr int kDebugEdge = 256;

	// Makes the debug texture and the pool; null when memory runs out.
	static IStaticMeshPool* createSingleton();
	// Releases the debug texture, every page's buffers and the pool.
	static void deleteSingleton();
	static IStaticMeshPool* Instance();
	// A free static mesh; null when all are in use or there is no pool.
	static IStaticMesh* AllocMesh();
	// Frees every range of the mesh and takes it back; nothing for null.
	static void FreeMesh(IStaticMesh* mesh);
	// A static mesh's number (1..8192), what a scene-object record keeps;
	// 0 for null. GetMesh answers null for a number not in use.
	static uint32_t GetHandle(const IStaticMesh* mesh);
	static IStaticMesh* GetMesh(uint32_t handle);

	// Draws every page once; 0.
	virtual int Render() = 0;

	// --- What the tests and the debug display read ---
	// Active pages in list order: page ids (1-based) and their keys.
	virtual uint32_t GetActivePageCount() const = 0;
	virtual uint32_t GetActivePage(uint32_t i, uint32_t* key) const = 0;
	// The free ranges of a page in list order: {first vertex, vertex count,
	// first index, index count}; false past the last.
	virtual bool GetFreeRange(uint32_t page, uint32_t i, uint16_t out[4]) const = 0;
	virtual uint32_t GetUsedRangeCount(uint32_t page) const = 0;
	virtual IBrellTexture* GetDebugTexture() const = 0;

	virtual ~IStaticMeshPool() = default;
};
