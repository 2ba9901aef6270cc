// IStaticMesh: a placed object's share of the static mesh pool, into which
// the object pours its meshes already transformed into scene coordinates
// (CFrame::FillStaticMesh). Main thread only.
#pragma once

#include "base/Matrix.h"

#include <cstdint>

struct SMeshRenderData;

class IStaticMesh
{
public:
	// Static meshes filled from frame trees and from minimal frames (the
	// loaded objects keep these); the other two are not kept.
	static uint32_t Frames, MinimalFrames, Buildings, Fences;

	// A mesh's draw record with its world matrix (null: as it is); false when
	// the pool has no room for it.
	virtual bool AddMeshDesc(const SMeshRenderData* mesh, const base::_SMatrix* world) = 0;
	// 48-byte vertices and 16-bit indices under a material key.
	virtual bool AddMesh(const void* vertices, uint16_t vertexCount, const uint16_t* indices, uint16_t indexCount,
	                     uint32_t key, const base::_SMatrix* world) = 0;
	// Vertices in blocks of four (IBrell3D::TransformVertexBlocks' layout).
	virtual bool AddMeshTransformed(const void* vertexBlocks, uint16_t vertexCount, const uint16_t* indices,
	                                uint16_t indexCount, uint32_t key, const base::_SMatrix* world) = 0;

protected:
	~IStaticMesh() = default;
};
