// A list of up to 256 mesh buffers holding static triangles, one per collision
// sphere and one of the universe's own. The render switches are one word
// shared by every list.
//
// This is the part of the list that the universe's switches use; the buffers
// come with the world's trimesh binding.
#pragma once

#include "OdeExtension/MCObject.h"

#include <cstdint>

class IMCMeshBuffer;

// The render switches.
enum EMCMeshRenderFlag : uint32_t
{
	MCMESH_RENDER_TRIANGLES = 1,
	MCMESH_RENDER_AABB = 2,
	MCMESH_RENDER_AABBTREE = 4,
};

class IMCMeshBufferList
{
public:
	static constexpr int kBufferSlots = 256;

	virtual CMCObject* GetObject() = 0;
	virtual void Delete() = 0;
	// Null for every id.
	virtual void* QueryInterface(int id) = 0;
	// The kBufferSlots slots; callers walk them until the first null.
	virtual IMCMeshBuffer** GetBufferTable() = 0;
	virtual int GetRevision() = 0;
	virtual int GetBufferCount() = 0;
	virtual uint32_t GetRenderFlags() = 0;
	virtual void SetRenderFlags(uint32_t bits) = 0;
	virtual void ClearRenderFlags(uint32_t bits) = 0;
	virtual bool HasRenderFlags(uint32_t bits) = 0;

protected:
	~IMCMeshBufferList() = default;
};
