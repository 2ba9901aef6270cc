// The instanced mesh renderer: many copies of a few small static props
// (.x models with a minimal frame) drawn with one call per batch of copies.
//
// A registered model's LOD meshes (its minimal frame's meshes grouped by
// their LOD minimum) are written once, several times over, into the vertex
// buffer of a pool: each written copy (a slot) carries in every vertex the
// first vertex shader constant register of the slot. Per frame the .x
// objects queue their opaque visible copies (AddInstance); Render loads each
// copy's placement (three rows of its transposed world matrix, then its
// alpha) into four registers from kInstancedFirstRegister on and draws up to
// a slot count of copies at once through the effect "inme" (opaque) or
// "inml" (in the fade-out zone). Nothing is written to a vertex buffer per
// frame, and pools are never compacted: a model keeps its vertices until the
// pools are released.
//
// A model is not instanced (its copies draw through the minimal frame) when
// none of its LODs has at most kInstancedLODVertexLimit vertices, when its
// meshes would not fit MinMeshesPerPool times into a pool, or when the
// device has too few shader constants for MinMeshesPerPool slots.
//
// Ownership: one renderer, made and deleted by the scene graph driver. It
// owns its pools; a pool owns its vertex buffer, its two materials (one
// reference each) and the instanced records of its models with their index
// buffers and queues. A .x object keeps a pointer to its record; the object
// unregisters itself when it goes. The settings come from the configuration
// record "InstancedMeshes" (SetConfig) and are clamped into range with one
// warning. Main thread only.
#pragma once

#include "base/Matrix.h"
#include "base/ValArray.h"

#include <cstdint>
#include <vector>

class CInstancedMeshPool;
class CObjectXFile;
class IBrellIndexBuffer;
class IBrellMaterial;
class IBrellTexture;
class IBrellVertexBuffer;
namespace gdb {
struct T_INSTANCEDMESHES;
struct T_SGP3DOBJECT;
}  // namespace gdb

constexpr uint32_t kInstancedVertexBytes = 36;      // position, normal, one coordinate pair, register
constexpr uint32_t kInstancedFirstRegister = 12;    // registers below are the effect's
constexpr uint32_t kInstancedRegistersPerCopy = 4;  // three matrix rows and the alpha
constexpr uint32_t kInstancedLODVertexLimit = 1000; // a LOD of more vertices is not instanced
constexpr uint32_t kInstancedMaxLODs = 4;           // ESubSegments_Max
constexpr uint32_t kInstancedDefaultBytesPerPool = 2097152;
constexpr uint32_t kInstancedDefaultShaderConstants = 256;
constexpr uint32_t kInstancedDefaultMinMeshesPerPool = 10;
constexpr uint32_t kInstancedMaxPoolVertices = 65536;  // indices are 16 bits
constexpr uint32_t kInstancedMaxBytesPerPool = kInstancedMaxPoolVertices * kInstancedVertexBytes;

// One queued copy of a frame.
struct SInstancedEntry
{
	const gdb::T_SGP3DOBJECT* record;
	CObjectXFile* object;
	float alpha;
	const base::_SMatrix* transposed;  // the minimal frame's instance record
};

struct SInstancedObject;

// One LOD of an instanced model: its band, texture, its share of the pool's
// vertices and of the model's indices (all slots), and the frame's queue.
struct SInstancedLOD
{
	SInstancedObject* object;
	float lodMin, lodMax, fadeOutStart;
	IBrellTexture* texture;  // one reference
	uint32_t firstVertex, vertexCount;
	uint32_t firstIndex, indexCount;
	base::TValArray<SInstancedEntry> queue;
};

// One registered model in a pool.
struct SInstancedObject
{
	CInstancedMeshPool* pool;
	uint32_t slotCount;  // copies one draw call takes
	uint32_t registersLeft, registersUsed;
	uint32_t firstVertex, verticesWritten;
	uint32_t lodCount;
	SInstancedLOD lods[kInstancedMaxLODs];
	IBrellIndexBuffer* indexBuffer;
	uint32_t indicesWritten;
};

// The settings of the pools.
struct SInstancedSettings
{
	uint32_t maxBytesPerPool = kInstancedDefaultBytesPerPool;
	uint32_t maxShaderConstants = kInstancedDefaultShaderConstants;
	uint32_t minMeshesPerPool = kInstancedDefaultMinMeshesPerPool;
};

// A LOD mesh of a model as the pools take it: the minimal frame's meshes of
// one LOD minimum, their vertices (48 bytes each) and indices one after the
// other.
struct SInstancedLODMesh
{
	float lodMin = 0, fadeInEnd = 0, fadeOutStart = 0, lodMax = 0;
	int32_t materialId = -1;
	uint32_t vertexCount = 0, primitiveCount = 0;
	std::vector<uint8_t> vertices;
	std::vector<uint16_t> indices;
};
using TInstancedLODMeshes = std::vector<SInstancedLODMesh>;

class CInstancedMeshPool
{
public:
	// The pool counters.
	enum ECounter : uint32_t
	{
		COUNT_MESHES,
		COUNT_VERTICES,
		COUNT_DRAWCALLS,
		COUNT_TEXTURES,
		COUNT_INSERTS,
		COUNT_UPDATES,
		COUNT_SHOWS,
		COUNT_COUNT,
	};

	CInstancedMeshPool() = default;
	CInstancedMeshPool(const CInstancedMeshPool&) = delete;
	CInstancedMeshPool& operator=(const CInstancedMeshPool&) = delete;
	virtual void ResetStats();
	// Releases the materials, the vertex buffer and the models' records.
	virtual void Release();
	virtual ~CInstancedMeshPool();

	// Releases what it held; makes the vertex buffer.
	void Init(uint32_t maxVertices, uint32_t maxConstants, uint32_t firstRegister);
	// Takes a reference on each.
	void SetMaterials(IBrellMaterial* opaque, IBrellMaterial* fading);
	// Copies a model of the LOD meshes can take in one draw: 0 when the list
	// has no LOD of at most kInstancedLODVertexLimit vertices.
	uint32_t GetFreeInstanceCount(const TInstancedLODMeshes& meshes) const;
	// The model's record (added to the pool even when it got no slot; null
	// when memory runs out).
	SInstancedObject* InsertObject(const TInstancedLODMeshes& meshes);
	bool Render();

	bool HasMaterials() const { return m_pOpaque != nullptr; }
	const uint32_t* GetCounters() const { return m_auCounters; }
	uint32_t GetMaxVertices() const { return m_uMaxVertices; }
	uint32_t GetMaxConstants() const { return m_uMaxConstants; }
	uint32_t GetUsedVertices() const { return m_uUsedVertices; }
	IBrellVertexBuffer* GetVertexBuffer() const { return m_pVertexBuffer; }
	int32_t GetObjectCount() const { return m_Objects.GetSize(); }

private:
	bool InsertMesh(const SInstancedLODMesh& mesh, SInstancedLOD& lod, uint32_t reg, uint16_t* indices);
	void DrawBatch(const SInstancedLOD& lod, uint32_t copies, uint32_t verticesPerCopy, uint32_t trianglesPerCopy);
	static void ReleaseObject(SInstancedObject* object);

	IBrellMaterial* m_pOpaque = nullptr;
	IBrellMaterial* m_pFading = nullptr;
	IBrellVertexBuffer* m_pVertexBuffer = nullptr;
	base::TValArray<SInstancedObject*> m_Objects;
	uint32_t m_uMaxVertices = 0;
	uint32_t m_uMaxConstants = 0;
	uint32_t m_uFirstRegister = kInstancedFirstRegister;
	uint32_t m_uUsedVertices = 0;
	uint32_t m_auCounters[COUNT_COUNT] = {};
};

class IInstancedMeshRenderer
{
public:
	// The renderer's statistics, in this order.
	enum EStat : uint32_t
	{
		STAT_MESHES,
		STAT_VERTICES,
		STAT_DRAWCALLS,
		STAT_TEXTURES,
		STAT_VERTEXBUFFERS,
		STAT_INSERTS,
		STAT_UPDATES,
		STAT_SHOWS,
		STAT_COUNT,
	};

	// Null when memory runs out; the one renderer when it exists.
	static IInstancedMeshRenderer* createSingleton();
	static void deleteSingleton();
	static IInstancedMeshRenderer* getInstance();

	virtual const uint32_t* GetStats() = 0;
	// The pool settings of the record, clamped into range (one warning); true.
	virtual bool SetConfig(const gdb::T_INSTANCEDMESHES& config) = 0;
	// Queues one copy of the object at the distance; false when the object
	// cannot be instanced there (the caller draws the copy itself).
	virtual bool AddInstance(CObjectXFile* object, const gdb::T_SGP3DOBJECT* record, float distance) = 0;
	// A minimal-frame object: written into a pool (its record in the object);
	// other objects are ignored.
	virtual void RegisterObject(CObjectXFile* object) = 0;
	// Draws every pool's queues; true when every pool drew.
	virtual bool Render(int unused) = 0;
	virtual void ResetStats() = 0;
	virtual void ReleasePools() = 0;
	virtual ~IInstancedMeshRenderer();

	// Writes every registered object into new pools (the instanced-mesh bit
	// of the reset mask must be set; it is cleared).
	virtual void Rebuild() = 0;
	// The object leaves the registered list and its copies are no longer
	// drawn (its vertices stay in the pool).
	virtual void UnregisterObject(CObjectXFile* object) = 0;
	virtual const SInstancedSettings& GetSettings() const = 0;
	virtual int32_t GetPoolCount() const = 0;
	virtual CInstancedMeshPool* GetPool(int32_t i) const = 0;
};
