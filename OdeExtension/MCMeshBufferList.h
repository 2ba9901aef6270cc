// Static triangles in MotionCore: mesh buffers, lists of up to 256 of them (one
// per collision sphere and one of the universe's own), and the trimesh binding
// through which a world collides with the buffers of its current collision
// sphere.
//
// - A buffer owns its vertex, index and triangle-attribute arrays (counted
//   allocation) and one ODE trimesh built over them without a copy: Build must
//   follow every change of the arrays or counts before the next collision.
//   Build refuses counts past the capacities, an index count that is not a
//   multiple of 3 and indices past the vertex count (reported; the trimesh is
//   then left without data and collides with nothing).
// - Every triangle contact passes the trimesh's contact callback: the owning
//   world's provider may refuse it, the touching geometry records it and its
//   body receives it.
// - The render switches are one word shared by every list.
#pragma once

#include "OdeExtension/MCObject.h"
#include "OdeExtension/MCWorld.h"

#include <ode/collision_trimesh.h>

#include <cstdint>

class IMCCollisionMeshProvider;
class IMCRenderer;
struct _STriangleInfo;

// The render switches.
enum EMCMeshRenderFlag : uint32_t
{
	MCMESH_RENDER_TRIANGLES = 1,
	MCMESH_RENDER_AABB = 2,
	MCMESH_RENDER_AABBTREE = 4,  // kept, draws nothing: ODE 0.16 has no access to the tree
};

class IMCMeshBuffer
{
public:
	virtual void Delete() = 0;
	// Vertex and index capacities grow to at least the counts (doubling) and
	// never shrink; the buffer is emptied.
	virtual void Reserve(int vertexCount, int indexCount) = 0;
	// Not supported (reported).
	virtual void AddTri(uint32_t a, uint32_t b, uint32_t c) = 0;
	// Appends while below the vertex capacity.
	virtual void AddVertex(const float v[3]) = 0;
	virtual void GetVertex(int i, float out[3]) = 0;
	// Not supported (reported).
	virtual void SetIndex(uint32_t at, uint32_t index) = 0;
	virtual void Clear() = 0;
	virtual uint32_t* GetIndices() = 0;
	virtual _STriangleInfo* GetTriangleInfo() = 0;
	// Null while the vertex capacity is 0.
	virtual float* GetVertices() = 0;
	virtual dTriMeshDataID GetTriMeshData() = 0;
	virtual int GetBuildCount() = 0;
	virtual void SetIndexCount(int count) = 0;
	virtual void SetVertexCount(int count) = 0;
	virtual int GetIndexCount() = 0;
	virtual int GetVertexCount() = 0;
	virtual void Build() = 0;
	virtual void Render(IMCRenderer* renderer) = 0;
	virtual dGeomID GetTriMeshGeom() = 0;
	virtual TMCTriContactCallback GetContactCallback() = 0;
	// Null removes it.
	virtual void SetContactCallback(TMCTriContactCallback callback) = 0;
	virtual void SetColours(uint32_t colour, uint32_t colour2) = 0;
	// The world whose collision currently uses the buffer.
	virtual void SetOwner(IMCWorld* world) = 0;
	virtual IMCWorld* GetOwner() = 0;

protected:
	~IMCMeshBuffer() = default;
};

class IMCMeshBufferList
{
public:
	static constexpr int kBufferSlots = 256;

	virtual CMCObject* GetObject() = 0;
	// For a collision sphere this deletes the whole sphere.
	virtual void Delete() = 0;
	// Null for every id.
	virtual void* QueryInterface(int id) = 0;
	// Null for i past the slots; create fills an empty slot.
	virtual IMCMeshBuffer* GetBuffer(unsigned i, bool create) = 0;
	// The kBufferSlots slots; callers walk them until the first null.
	virtual IMCMeshBuffer** GetBufferTable() = 0;
	virtual void ClearAll() = 0;
	virtual int GetRevision() = 0;
	virtual void Render() = 0;
	virtual int GetIndexTotal() = 0;
	virtual int GetBufferCount() = 0;
	virtual int GetVertexTotal() = 0;
	// Builds every buffer.
	virtual void Rebuild() = 0;
	virtual uint32_t GetRenderFlags() = 0;
	virtual void SetRenderFlags(uint32_t bits) = 0;
	virtual void ClearRenderFlags(uint32_t bits) = 0;
	virtual bool HasRenderFlags(uint32_t bits) = 0;

protected:
	~IMCMeshBufferList() = default;
};

// A world's link to the static geometry around it: the current collision
// sphere, found through the provider, and a trimesh without data that carries
// the world's triangle contact callback.
class IMCTrimeshBinding
{
public:
	virtual CMCObject* GetObject() = 0;
	virtual void Delete() = 0;
	virtual void* QueryInterface(int id) = 0;
	// Update around the world's bounding sphere, when a provider is set.
	virtual void Refresh() = 0;
	// sphere null: around the world's bounding sphere.
	virtual void Update(const SMCSphere* sphere) = 0;
	virtual dGeomID GetTriMeshGeom() = 0;
	// The current sphere's list, or null.
	virtual IMCMeshBufferList* GetMeshBufferList() = 0;
	virtual IMCWorld* GetWorld() = 0;
	virtual void SetProvider(IMCCollisionMeshProvider* provider) = 0;
	virtual TMCTriContactCallback GetContactCallback() = 0;
	virtual void SetContactCallback(TMCTriContactCallback callback) = 0;

protected:
	~IMCTrimeshBinding() = default;
};
