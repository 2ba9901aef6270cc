// Batching of geometry rebuilt every frame (particles, quads, decals) into
// two shared dynamic buffers, drawn in as few indexed calls as possible.
//
// Every CDynamicVBIB is a light handle that fixes a vertex format; all of
// them share one vertex buffer, one index buffer and the batch in progress.
// A frame is Begin, Allocate calls whose caller writes straight into the
// returned memory, and End; a batch (one material, vertex size and format,
// alpha; the first allocation's matrix) ends at the next allocation that
// does not fit it, at Flush or at End. The buffers are locked a window at a
// time (g_fence_num_vertices vertices, g_fence_num_indices indices) with
// no-overwrite locks behind the earlier windows, discarding only when a
// buffer's end is reached. Requests beyond a window or of vertices above
// kMaxDynamicVertexSize bytes are reported and refused. The shared buffers
// are default-pool resources: a device reset gives them back empty. Main
// thread only; the state is process-wide.
#pragma once

#include "base/Matrix.h"

#include <cstdint>

class IBrellMaterial;

constexpr uint32_t g_fence_num_vertices = 5461;
constexpr uint32_t g_fence_num_indices = 4096;
constexpr uint32_t kDynamicVertexCapacity = 32768;
constexpr uint32_t kDynamicIndexCapacity = 32768;
constexpr uint32_t kMaxDynamicVertexSize = 48;
constexpr uint32_t kDynamicVertexBytes = kDynamicVertexCapacity * kMaxDynamicVertexSize;  // 0x180000

class CDynamicVBIB
{
public:
	// The two further arguments are not used.
	CDynamicVBIB(uint32_t vertexFormat, int unused1, int unused2);
	~CDynamicVBIB();
	CDynamicVBIB(const CDynamicVBIB&) = delete;
	CDynamicVBIB& operator=(const CDynamicVBIB&) = delete;

	void Begin();
	// Room for vertexCount vertices and indexCount indices in the batch of
	// the key (vertexSize and vertexFormat -1: the handle's). Index values are
	// relative to the window: add GetCurrentBaseIndex (the helpers below do).
	// False, with null pointers, when the request is refused or the buffers
	// did not lock.
	bool Allocate(IBrellMaterial* material, uint32_t vertexCount, int32_t vertexSize, int32_t vertexFormat,
	              uint32_t indexCount, void** vertices, unsigned short** indices, uint32_t alpha,
	              const base::_SMatrix* matrix);
	void Flush();
	void End();

	static void CopyIndices(unsigned short* destination, const unsigned short* source, uint32_t count);
	static void AppendTriangleIndices(unsigned short* destination, uint32_t triangles);
	static void AppendQuadIndices(unsigned short* destination, uint32_t quads);
	// The first vertex of the last allocation in its window.
	static uint32_t GetCurrentBaseIndex();

	// For tests: the window starts, the used counts and whether the shared
	// buffers exist.
	static uint32_t VertexPosition();
	static uint32_t IndexPosition();
	static uint32_t UsedVertices();
	static uint32_t UsedIndices();
	static bool HasBuffers();

private:
	uint32_t m_uVertexSize;
	uint32_t m_uVertexFormat;
};
