/*
 * Draws many copies of the same static model with few draw calls. A model with a minimal frame is
 * registered once. For each distinct LOD its undamaged meshes are merged into one mesh, and a pool
 * writes several copies of each merged LOD into its shared vertex buffer, tagging every vertex
 * with the shader constant register of its copy, and gives the object its own index buffer. Each
 * frame AddInstance queues a record with its transposed matrix and fade alpha under the LOD its
 * distance selects. Render then uploads the queued matrices into consecutive registers, draws at
 * most one object's slot count per call and empties the queues. Pools own the per-object data, so
 * DeletePools and Rebuild clear the objects' pointers before the pools go, and Rebuild inserts
 * every registered object again.
 */
#include "render/scene/InstancedMeshRenderer.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/scene/Frame.h"
#include "render/scene/MinimalFrame.h"
#include "render/scene/ObjectXFile.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The platform's vertex code of a pool vertex: position, normal, two
// coordinate sets, the second of one value (the register).
constexpr uint32_t kPoolVertexCode = 0x002 | 0x010 | 2u << 8 | 3u << 18;
constexpr uint32_t kSourceVertexBytes = 48;  // the system copy of a mesh
constexpr uint32_t kSourceNormal = 12, kSourceUV0 = 32;
constexpr const char* kFallbackTexture = "cm_Woodland09";
constexpr const char* kTooManyVertices = "CInstancedMeshRenderer::CreateMeshPool -> Mesh has too many vertices !";
constexpr int32_t kNoMaterial = -1;

// The only renderer: createSingleton makes it once and returns null if the allocation fails, and
// deleteSingleton deletes it so that a later create makes a new one.
IInstancedMeshRenderer* g_pRenderer = nullptr;

const gdb::T_CONFIG* RendererConfig() { return static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig); }

// LODs above the vertex limit are never written into a pool; GetFreeInstanceCount and InsertObject
// skip them.
bool Instanceable(const SInstancedLODMesh& mesh) { return mesh.vertexCount <= kInstancedLODVertexLimit; }

// The first texture of the material (entries 0..3, stages 0..7) with a
// reference; null when it has none.
IBrellTexture* FirstTexture(int32_t materialId)
{
	IBrellMaterialManager* materials = IBrellMaterialManager::m_pSingleton;
	// The material is released before returning, so the caller owns only the texture's reference
	// and must release it.
	IBrellMaterial* material = materials && materialId >= 0 ? materials->GetMaterial(materialId) : nullptr;
	if (!material)
		return nullptr;
	IBrellTexture* found = nullptr;
	// The search goes entry by entry: all stages of entry 0 come before entry 1.
	for (uint32_t entry = 0; entry < kMaterialEntries && !found; ++entry)
		for (uint32_t stage = 0; stage < kMaterialStages && !found; ++stage)
			found = material->GetTexture(entry, stage);
	if (found)
		found->AddRef();
	material->Release();
	return found;
}

// Drops the reference the pointer holds, if any, and clears it.
template <class T>
void ReleaseRef(T*& object)
{
	if (object)
		object->Release();
	object = nullptr;
}

class CInstancedMeshRenderer final : public IInstancedMeshRenderer
{
public:
	CInstancedMeshRenderer() = default;
	~CInstancedMeshRenderer() override
	{
		// ReleasePools first clears each registered object's pointer into the pools that are about
		// to be deleted; only then is the list emptied.
		ReleasePools();
		m_Registered.RemoveAll();
	}
	CInstancedMeshRenderer(const CInstancedMeshRenderer&) = delete;
	CInstancedMeshRenderer& operator=(const CInstancedMeshRenderer&) = delete;

	const uint32_t* GetStats() override { return m_auStats; }
	bool SetConfig(const gdb::T_INSTANCEDMESHES& config) override;
	bool AddInstance(CObjectXFile* object, const gdb::T_SGP3DOBJECT* record, float distance) override;
	void RegisterObject(CObjectXFile* object) override;
	bool Render(int) override;
	void ResetStats() override
	{
		// The material ids are forgotten as well, so the next CreateMeshPool adds fresh materials.
		m_iOpaqueMaterial = m_iFadingMaterial = kNoMaterial;
		std::memset(m_auStats, 0, sizeof m_auStats);
	}
	void ReleasePools() override
	{
		DeletePools();
		ResetStats();
	}
	void Rebuild() override;
	void UnregisterObject(CObjectXFile* object) override;
	const SInstancedSettings& GetSettings() const override { return m_Settings; }
	int32_t GetPoolCount() const override { return m_Pools.GetSize(); }
	CInstancedMeshPool* GetPool(int32_t i) const override { return m_Pools.IsValidIndex(i) ? *m_Pools.ElementAt(i) : nullptr; }

private:
	SInstancedObject* InsertObject(CObjectXFile& object);
	bool BuildLODMeshes(CObjectXFile& object, TInstancedLODMeshes& meshes) const;
	void CombineMeshes(const CMinimalFrame& minimal, float lodMin, SInstancedLODMesh& combined) const;
	CInstancedMeshPool* FindPool(const TInstancedLODMeshes& meshes);
	CInstancedMeshPool* CreateMeshPool(const TInstancedLODMeshes& meshes);
	void CreateMaterials();
	// The pools go; every registered object forgets its record.
	void DeletePools();

	base::TValArray<CInstancedMeshPool*> m_Pools;
	int32_t m_iOpaqueMaterial = kNoMaterial;
	int32_t m_iFadingMaterial = kNoMaterial;
	uint32_t m_auStats[STAT_COUNT] = {};
	base::TValArray<CObjectXFile*> m_Registered;
	SInstancedSettings m_Settings;
	// Makes the clamp warning appear once per renderer.
	bool m_bClampReported = false;
};

}  // namespace

IInstancedMeshRenderer::~IInstancedMeshRenderer() = default;

IInstancedMeshRenderer* IInstancedMeshRenderer::createSingleton()
{
	if (!g_pRenderer)
		g_pRenderer = new (std::nothrow) CInstancedMeshRenderer();
	return g_pRenderer;
}

void IInstancedMeshRenderer::deleteSingleton()
{
	delete g_pRenderer;
	g_pRenderer = nullptr;
}

IInstancedMeshRenderer* IInstancedMeshRenderer::getInstance() { return g_pRenderer; }

// --- Settings ---

bool CInstancedMeshRenderer::SetConfig(const gdb::T_INSTANCEDMESHES& config)
{
	SInstancedSettings s;
	s.maxBytesPerPool = config.MaxBytesPerPool;
	s.maxShaderConstants = config.MaxShaderConstants;
	s.minMeshesPerPool = config.MinMeshesPerPool;
	// The values come from configuration files and mods.
	bool clamped = false;
	// For example, MaxBytesPerPool above kInstancedMaxBytesPerPool is cut to that maximum.
	if (s.maxBytesPerPool > kInstancedMaxBytesPerPool) {
		s.maxBytesPerPool = kInstancedMaxBytesPerPool;
		clamped = true;
	}
	const IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	const uint32_t deviceConstants = device ? device->maxVertexShaderConstants : 0;
	// The lower bound is the first instancing register. The device's count caps the value only
	// when that count is at least the first register, so with no device the configured value
	// stays.
	if (s.maxShaderConstants < kInstancedFirstRegister) {
		s.maxShaderConstants = kInstancedFirstRegister;
		clamped = true;
	} else if (deviceConstants >= kInstancedFirstRegister && s.maxShaderConstants > deviceConstants) {
		s.maxShaderConstants = deviceConstants;
		clamped = true;
	}
	// A minimum of 0 would let FindPool keep choosing a full pool, since any free count is at
	// least 0.
	if (s.minMeshesPerPool == 0) {
		s.minMeshesPerPool = 1;
		clamped = true;
	}
	if (clamped && !m_bClampReported) {
		m_bClampReported = true;
		logging.Log(base::LOG_WARN,
		            "CInstancedMeshRenderer::SetConfig: InstancedMeshes out of range (MaxBytesPerPool %u, "
		            "MaxShaderConstants %u, MinMeshesPerPool %u), using %u, %u, %u",
		            static_cast<unsigned>(config.MaxBytesPerPool), static_cast<unsigned>(config.MaxShaderConstants),
		            static_cast<unsigned>(config.MinMeshesPerPool), s.maxBytesPerPool, s.maxShaderConstants,
		            s.minMeshesPerPool);
	}
	m_Settings = s;
	// Out-of-range values are corrected, never rejected, so this always returns true.
	return true;
}

// --- Models ---

void CInstancedMeshRenderer::RegisterObject(CObjectXFile* object)
{
	// Only objects with a minimal frame are taken, and a second registration of the same object is
	// ignored.
	if (!object || !object->IsMinimalFrame())
		return;
	for (int32_t i = 0; i < m_Registered.GetSize(); ++i)
		if (*m_Registered.ElementAt(i) == object)
			return;
	// The object stays registered even when InsertObject gives null, so Rebuild tries it again.
	m_Registered.Add() = object;
	object->SetInstancedObject(InsertObject(*object));
}

void CInstancedMeshRenderer::UnregisterObject(CObjectXFile* object)
{
	if (!object)
		return;
	for (int32_t i = 0; i < m_Registered.GetSize(); ++i)
		if (*m_Registered.ElementAt(i) == object) {
			m_Registered.RemoveAt(i);
			break;
		}
	// The record stays in its pool (pools are not compacted), drawing nothing.
	if (SInstancedObject* record = object->GetInstancedObject()) {
		// A slot count of 0 makes Render skip the object, and any queued entries are dropped.
		record->slotCount = 0;
		for (SInstancedLOD& lod : record->lods)
			lod.queue.SetSize(0);
	}
	object->SetInstancedObject(nullptr);
}

SInstancedObject* CInstancedMeshRenderer::InsertObject(CObjectXFile& object)
{
	TInstancedLODMeshes meshes;
	if (!BuildLODMeshes(object, meshes))
		return nullptr;
	// A model whose LODs all have more vertices than a slot takes is drawn
	// through its minimal frame; no pool is made for it.
	if (std::none_of(meshes.begin(), meshes.end(), Instanceable))
		return nullptr;
	CInstancedMeshPool* pool = FindPool(meshes);
	return pool ? pool->InsertObject(meshes) : nullptr;
}

bool CInstancedMeshRenderer::BuildLODMeshes(CObjectXFile& object, TInstancedLODMeshes& meshes) const
{
	const CMinimalFrame* minimal = object.GetMinimalFrame();
	if (!minimal) {
		base::BrellAssert(1, "NULL != a_objXFile.GetMinimalFrame()");
		return false;
	}
	if (minimal->GetMeshCount() == 0) {
		base::BrellAssert(1, "0 != a_objXFile.GetMinimalFrame()->GetMeshCount()");
		return false;
	}
	// One combined mesh per distinct LOD minimum, in the order of first
	// appearance.
	std::vector<float> minima;
	// For example, meshes with near distances 0, 100 and 0 give the minima {0, 100} and so two
	// combined meshes.
	for (int i = 0; i < minimal->GetMeshCount(); ++i)
		if (const CMesh* mesh = minimal->GetMesh(i)) {
			const float lodMin = mesh->GetRenderData().lodNear;
			if (std::find(minima.begin(), minima.end(), lodMin) == minima.end())
				minima.push_back(lodMin);
		}
	meshes.resize(minima.size());
	for (size_t i = 0; i < minima.size(); ++i)
		CombineMeshes(*minimal, minima[i], meshes[i]);
	// Empty only when every mesh pointer was null.
	if (meshes.empty()) {
		base::BrellAssert(1, "0 != a_arrLODMeshes.GetCount()");
		return false;
	}
	return true;
}

void CInstancedMeshRenderer::CombineMeshes(const CMinimalFrame& minimal, float lodMin,
                                           SInstancedLODMesh& combined) const
{
	bool textured = false;
	for (int i = 0; i < minimal.GetMeshCount(); ++i) {
		const CFrame* frame = minimal.GetListedFrame(i);
		const CMesh* mesh = minimal.GetMesh(i);
		// Only the undamaged model is instanced: the copies of other damage
		// levels draw through the minimal frame.
		if (!mesh || frame->GetDamageLevel() != 0 || mesh->GetRenderData().lodNear != lodMin)
			continue;
		const SMeshRenderData& d = mesh->GetRenderData();
		// A mesh needs system copies in the 48-byte layout InsertMesh reads; any other mesh is
		// skipped.
		if (!d.systemIndices || !d.systemVertices || d.vertexStride != kSourceVertexBytes) {
			base::BrellAssert(!d.systemIndices, "NULL != pSrcIndex");
			base::BrellAssert(d.systemIndices != nullptr, "NULL != pSrcVertex");
			continue;
		}
		// The first merged mesh whose material has a texture decides the material. Until one does,
		// the first mesh's material is taken as long as none is set yet.
		if (!textured) {
			if (IBrellTexture* texture = FirstTexture(d.materialId)) {
				texture->Release();
				combined.materialId = d.materialId;
				textured = true;
			} else if (combined.materialId == -1) {
				combined.materialId = d.materialId;
			}
		}
		// Every merged mesh has the same near distance; the other distances come from the last
		// merged mesh.
		combined.lodMin = d.lodNear;
		combined.fadeInEnd = d.fadeInEnd;
		combined.fadeOutStart = d.fadeOutStart;
		combined.lodMax = d.lodFar;
		// Indices are shifted past the vertices already merged: if the first mesh had 10 vertices,
		// index 3 of the second becomes 13. They are stored as 16 bits.
		const uint32_t base = combined.vertexCount;
		for (uint32_t k = 0; k < 3 * d.primitiveCount; ++k)
			combined.indices.push_back(static_cast<uint16_t>(d.systemIndices[k] + base));
		const auto* bytes = static_cast<const uint8_t*>(d.systemVertices);
		combined.vertices.insert(combined.vertices.end(), bytes, bytes + size_t(d.vertexCount) * kSourceVertexBytes);
		combined.vertexCount += d.vertexCount;
		combined.primitiveCount += d.primitiveCount;
	}
	base::BrellAssert(combined.vertices.size() != size_t(combined.vertexCount) * kSourceVertexBytes,
	                  "(pDstVertex - meshCombined.Desc.pVertices) == iVertices");
}

CInstancedMeshPool* CInstancedMeshRenderer::FindPool(const TInstancedLODMeshes& meshes)
{
	// Only the newest pool is tried; when it has fewer free slots than the minimum, a new pool is
	// made and the older pools are not searched.
	if (m_Pools.GetSize() > 0) {
		CInstancedMeshPool* last = *m_Pools.ElementAt(m_Pools.GetSize() - 1);
		if (last->GetFreeInstanceCount(meshes) >= m_Settings.minMeshesPerPool)
			return last;
	}
	return CreateMeshPool(meshes);
}

CInstancedMeshPool* CInstancedMeshRenderer::CreateMeshPool(const TInstancedLODMeshes& meshes)
{
	CreateMaterials();
	// The vertex capacity follows from the byte budget divided by the size of a pool vertex.
	const uint32_t maxVertices = m_Settings.maxBytesPerPool / kInstancedVertexBytes;
	uint32_t indices = 0;
	for (const SInstancedLODMesh& mesh : meshes)
		indices += 3 * mesh.primitiveCount;
	// A model without triangles fits no pool either.
	if (indices == 0 || (maxVertices / indices) / meshes.size() < m_Settings.minMeshesPerPool) {
		base::BrellAssert(1, "%s", kTooManyVertices);
		return nullptr;
	}
	const IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	// The smaller of the configured and the device's constant counts; each copy needs
	// kInstancedRegistersPerCopy of them.
	const uint32_t constants = std::min(m_Settings.maxShaderConstants, device ? device->maxVertexShaderConstants : 0u);
	if (constants / kInstancedRegistersPerCopy < m_Settings.minMeshesPerPool)
		return nullptr;
	auto* pool = new (std::nothrow) CInstancedMeshPool();
	if (!pool)
		return nullptr;
	// Listed before Init, so the renderer owns and deletes the pool even if its vertex buffer
	// cannot be made.
	m_Pools.Add() = pool;
	pool->Init(maxVertices, constants, kInstancedFirstRegister);
	IBrellMaterialManager* materials = IBrellMaterialManager::m_pSingleton;
	// The material manager's references are dropped after SetMaterials has taken its own.
	IBrellMaterial* opaque = materials ? materials->GetMaterial(m_iOpaqueMaterial) : nullptr;
	IBrellMaterial* fading = materials ? materials->GetMaterial(m_iFadingMaterial) : nullptr;
	pool->SetMaterials(opaque, fading);
	if (opaque)
		opaque->Release();
	if (fading)
		fading->Release();
	return pool;
}

void CInstancedMeshRenderer::CreateMaterials()
{
	IBrellMaterialManager* materials = IBrellMaterialManager::m_pSingleton;
	if (!materials)
		return;
	const auto make = [materials](const char (&code)[5]) {
		SMaterialDesc desc = {};
		desc.diffuse = desc.ambient = 0xFFFFFFFFu;
		desc.entryCount = 1;
		desc.entries[0].effectCode = MakeFourCC(code);
		return materials->AddMaterial(&desc, 0, false);
	};
	// Each material is added only once until ResetStats forgets the ids.
	if (m_iOpaqueMaterial == kNoMaterial)
		m_iOpaqueMaterial = make("inme");
	if (m_iFadingMaterial == kNoMaterial)
		m_iFadingMaterial = make("inml");
}

void CInstancedMeshRenderer::DeletePools()
{
	// The objects' pointers are cleared first, because deleting a pool deletes the
	// SInstancedObjects they point to.
	for (int32_t i = 0; i < m_Registered.GetSize(); ++i)
		(*m_Registered.ElementAt(i))->SetInstancedObject(nullptr);
	for (int32_t i = 0; i < m_Pools.GetSize(); ++i)
		delete *m_Pools.ElementAt(i);
	m_Pools.RemoveAll();
}

void CInstancedMeshRenderer::Rebuild()
{
	uint32_t& mask = base::blGlobal.m_iResetMask;
	// The check expects the module's bit to be set in the reset mask; the bit is cleared once
	// every object has been inserted again.
	base::BrellAssert(!(mask & base::SGlobal::EModule_InstancedMeshes),
	                  "base::blGlobal.m_iResetMask & base::SGlobal::EModule_InstancedMeshes");
	DeletePools();
	// Objects are inserted again in registration order; one that fits no pool gets null and draws
	// through its minimal frame.
	for (int32_t i = 0; i < m_Registered.GetSize(); ++i) {
		CObjectXFile* object = *m_Registered.ElementAt(i);
		object->SetInstancedObject(InsertObject(*object));
	}
	mask &= ~static_cast<uint32_t>(base::SGlobal::EModule_InstancedMeshes);
}

// --- Frames ---

bool CInstancedMeshRenderer::AddInstance(CObjectXFile* object, const gdb::T_SGP3DOBJECT* record, float distance)
{
	SInstancedObject* instanced = object ? object->GetInstancedObject() : nullptr;
	CMinimalFrame* minimal = object ? object->GetMinimalFrame() : nullptr;
	if (!instanced || !minimal || !record)
		return false;
	SInstancedLOD* lod = nullptr;
	// The first LOD with vertices whose inclusive range holds the distance is chosen, so with
	// overlapping ranges the earlier LOD wins, and LODs zeroed by InsertObject are never chosen.
	for (uint32_t i = 0; i < instanced->lodCount && !lod; ++i) {
		SInstancedLOD& candidate = instanced->lods[i];
		if (candidate.vertexCount > 0 && candidate.lodMin <= distance && distance <= candidate.lodMax)
			lod = &candidate;
	}
	// The matrix is looked up by the record's InstanceID; without one the instance is not queued.
	const base::_SMatrix* transposed = minimal->GetTransposedMatrixPtr(record->InstanceID);
	if (!lod || !transposed)
		return false;
	float alpha = 1.0f;
	// The instance fades over the last stretch: with lodMax 200, fadeOutStart 150 and distance 175
	// the alpha is 0.5, and below 150 it is capped at 1.
	if (lod->fadeOutStart < lod->lodMax)
		alpha = std::min((lod->lodMax - distance) / (lod->lodMax - lod->fadeOutStart), 1.0f);
	// The queue keeps the record and matrix pointers until Render, so both must stay valid until
	// then.
	lod->queue.Add() = {record, object, alpha, transposed};
	return true;
}

bool CInstancedMeshRenderer::Render(int)
{
	std::memset(m_auStats, 0, sizeof m_auStats);
	bool all = true;
	for (int32_t i = 0; i < m_Pools.GetSize(); ++i) {
		CInstancedMeshPool* pool = *m_Pools.ElementAt(i);
		// Every pool is drawn even after one fails; the result is false if any pool failed.
		all = pool->Render() && all;
		const uint32_t* c = pool->GetCounters();
		m_auStats[STAT_MESHES] += c[CInstancedMeshPool::COUNT_MESHES];
		m_auStats[STAT_VERTICES] += c[CInstancedMeshPool::COUNT_VERTICES];
		m_auStats[STAT_DRAWCALLS] += c[CInstancedMeshPool::COUNT_DRAWCALLS];
		m_auStats[STAT_TEXTURES] += c[CInstancedMeshPool::COUNT_TEXTURES];
		m_auStats[STAT_INSERTS] += c[CInstancedMeshPool::COUNT_INSERTS];
		m_auStats[STAT_UPDATES] += c[CInstancedMeshPool::COUNT_UPDATES];
		m_auStats[STAT_SHOWS] += c[CInstancedMeshPool::COUNT_SHOWS];
		// Counts one vertex buffer per pool.
		++m_auStats[STAT_VERTEXBUFFERS];
	}
	return all;
}

// --- Pools ---

CInstancedMeshPool::~CInstancedMeshPool() { Release(); }

void CInstancedMeshPool::ResetStats() { std::memset(m_auCounters, 0, sizeof m_auCounters); }

void CInstancedMeshPool::ReleaseObject(SInstancedObject* object)
{
	if (!object)
		return;
	// Each LOD holds one texture reference, from FirstTexture or the texture manager.
	for (SInstancedLOD& lod : object->lods)
		ReleaseRef(lod.texture);
	if (object->indexBuffer)
		object->indexBuffer->Release();
	delete object;
}

void CInstancedMeshPool::Release()
{
	ReleaseRef(m_pOpaque);
	ReleaseRef(m_pFading);
	ReleaseRef(m_pVertexBuffer);
	for (int32_t i = 0; i < m_Objects.GetSize(); ++i)
		ReleaseObject(*m_Objects.ElementAt(i));
	m_Objects.RemoveAll();
	m_uUsedVertices = 0;
}

void CInstancedMeshPool::Init(uint32_t maxVertices, uint32_t maxConstants, uint32_t firstRegister)
{
	// A second Init first drops the buffer, the materials and all objects.
	Release();
	m_uMaxVertices = maxVertices;
	m_uMaxConstants = maxConstants;
	m_uFirstRegister = firstRegister;
	// A raw buffer: the pool sets its vertex code when it draws.
	const SVertexBufferDesc desc = {0, 0, RU_WRITEONLY, TP_MANAGED, maxVertices * kInstancedVertexBytes};
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton)
		device->CreateVertexBuffer(&desc, &m_pVertexBuffer);
	base::BrellAssert(m_pVertexBuffer == nullptr, "this->m_vtxBuffer.IsInstanceValid()");
}

void CInstancedMeshPool::SetMaterials(IBrellMaterial* opaque, IBrellMaterial* fading)
{
	// The references are added before the old ones are dropped, so passing the materials already
	// held keeps them alive.
	for (IBrellMaterial* m : {opaque, fading})
		if (m)
			m->AddRef();
	ReleaseRef(m_pOpaque);
	ReleaseRef(m_pFading);
	m_pOpaque = opaque;
	m_pFading = fading;
}

uint32_t CInstancedMeshPool::GetFreeInstanceCount(const TInstancedLODMeshes& meshes) const
{
	uint32_t vertices = 0, count = 0;
	// For example, instanceable LODs of 100 and 50 vertices give 150 vertices and a count of 2, so
	// 30000 free vertices allow 30000 / 150 / 2 = 100 copies, and the register limit can lower
	// that further.
	for (const SInstancedLODMesh& mesh : meshes)
		if (Instanceable(mesh)) {
			vertices += mesh.vertexCount;
			++count;
		}
	// Without a LOD a slot takes there is nothing to count.
	if (vertices == 0 || count == 0)
		return 0;
	const uint32_t registers = m_uMaxConstants > m_uFirstRegister ? m_uMaxConstants - m_uFirstRegister : 0;
	const uint32_t room = m_uMaxVertices > m_uUsedVertices ? m_uMaxVertices - m_uUsedVertices : 0;
	return std::min(registers / kInstancedRegistersPerCopy, room / vertices / count);
}

SInstancedObject* CInstancedMeshPool::InsertObject(const TInstancedLODMeshes& meshes)
{
	auto* object = new (std::nothrow) SInstancedObject();
	if (!object)
		return nullptr;
	object->pool = this;
	// The registers are counted from the first instancing register up to the pool's constant
	// limit.
	object->registersLeft = m_uMaxConstants > m_uFirstRegister ? m_uMaxConstants - m_uFirstRegister : 0;
	object->firstVertex = m_uUsedVertices;
	// The pool owns the object from here on; the early returns below leave it with a slot count of
	// 0, so Render skips it.
	m_Objects.Add() = object;

	uint32_t slots = GetFreeInstanceCount(meshes);
	base::BrellAssert(slots == 0, "iFreeMeshCount > 0");
	slots = std::min(slots, object->registersLeft / kInstancedRegistersPerCopy);
	uint32_t indicesPerSlot = 0;
	for (const SInstancedLODMesh& mesh : meshes)
		if (Instanceable(mesh))
			indicesPerSlot += 3 * mesh.primitiveCount;
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (slots == 0 || indicesPerSlot == 0 || !device)
		return object;
	// Two bytes per 16-bit index: 3 slots of 600 indices take 3600 bytes.
	const SIndexBufferDesc desc = {RU_WRITEONLY, TP_MANAGED, 2 * slots * indicesPerSlot};
	device->CreateIndexBuffer(&desc, &object->indexBuffer);
	void* locked = nullptr;
	if (object->indexBuffer)
		object->indexBuffer->Lock(0, 0, &locked, 0);
	if (!locked) {
		base::BrellAssert(1, "NULL != pIndices");
		return object;
	}
	auto* indices = static_cast<uint16_t*>(locked);

	base::BrellAssert(meshes.size() > kInstancedMaxLODs, "a_arrLODMeshes.GetCount() <= ESubSegments_Max");
	// LODs beyond kInstancedMaxLODs are dropped.
	object->lodCount = std::min<uint32_t>(static_cast<uint32_t>(meshes.size()), kInstancedMaxLODs);
	bool slotsFixed = false;
	for (uint32_t i = 0; i < object->lodCount; ++i) {
		const SInstancedLODMesh& mesh = meshes[i];
		SInstancedLOD& lod = object->lods[i];
		lod.object = object;
		lod.lodMin = mesh.lodMin;
		lod.lodMax = mesh.lodMax;
		lod.fadeOutStart = mesh.fadeOutStart;
		lod.texture = FirstTexture(mesh.materialId);
		if (!lod.texture && IBrellTextureManager::m_pSingleton)
			lod.texture = IBrellTextureManager::m_pSingleton->GetTexture(kFallbackTexture);
		// The start positions are recorded even for skipped LODs, which keep a vertex count of 0.
		lod.firstVertex = object->firstVertex + object->verticesWritten;
		lod.firstIndex = object->indicesWritten;
		if (!Instanceable(mesh))
			continue;
		// The first written LOD fixes the slots; the later ones fill the same.
		const uint32_t copies = slotsFixed ? object->slotCount : slots;
		uint32_t written = 0;
		for (uint32_t k = 0; k < copies; ++k) {
			// Copy k is tagged with register firstRegister + kInstancedRegistersPerCopy·k, the
			// same register Render gives the k-th entry of a batch.
			const bool done = InsertMesh(mesh, lod, m_uFirstRegister + kInstancedRegistersPerCopy * k, indices);
			base::BrellAssert(!done, "true == bResult");
			// Writing stops as soon as the vertex buffer is full or cannot be locked.
			if (!done)
				break;
			++written;
			if (!slotsFixed) {
				++object->slotCount;
				object->registersLeft -= kInstancedRegistersPerCopy;
				object->registersUsed += kInstancedRegistersPerCopy;
			}
		}
		// A later LOD that did not get every slot is not drawn: its copies
		// would not line up with the slots' registers.
		if (slotsFixed && written != object->slotCount)
			lod.vertexCount = lod.indexCount = 0;
		slotsFixed = true;
	}
	// The index buffer exists here, because the lock above succeeded.
	object->indexBuffer->Unlock();
	return object;
}

bool CInstancedMeshPool::InsertMesh(const SInstancedLODMesh& mesh, SInstancedLOD& lod, uint32_t reg,
                                    uint16_t* indices)
{
	// The copy must fit into the vertices still free.
	if (!m_pVertexBuffer || m_uMaxVertices - m_uUsedVertices < mesh.vertexCount)
		return false;
	// Copies of a LOD are appended one after another, so a batch draws a contiguous run starting
	// at lod.firstVertex.
	const uint32_t first = lod.firstVertex + lod.vertexCount;
	void* locked = nullptr;
	m_pVertexBuffer->Lock(first * kInstancedVertexBytes, mesh.vertexCount * kInstancedVertexBytes, &locked, 0);
	if (!locked) {
		base::BrellAssert(1, "NULL != pDstVertex");
		base::BrellAssert(1, "CInstancedMeshPool::InsertMesh() cant lock vertex buffer! Insert mesh in pool failed!");
		return false;
	}
	// Indices become absolute vertex positions in the pool's buffer.
	uint16_t* to = indices + lod.firstIndex + lod.indexCount;
	for (uint16_t index : mesh.indices)
		*to++ = static_cast<uint16_t>(index + first);
	auto* out = static_cast<float*>(locked);
	const float registerValue = static_cast<float>(reg);
	// A pool vertex holds the position, the normal and the first coordinate pair from offsets 0,
	// 12 and 32 of the source vertex, then the register as a float.
	for (uint32_t v = 0; v < mesh.vertexCount; ++v, out += kInstancedVertexBytes / 4) {
		const uint8_t* in = mesh.vertices.data() + size_t(v) * kSourceVertexBytes;
		std::memcpy(out, in, 12);
		std::memcpy(out + 3, in + kSourceNormal, 12);
		std::memcpy(out + 6, in + kSourceUV0, 8);
		out[8] = registerValue;
	}
	m_pVertexBuffer->Unlock();
	lod.vertexCount += mesh.vertexCount;
	lod.object->verticesWritten += mesh.vertexCount;
	m_uUsedVertices += mesh.vertexCount;
	lod.indexCount += 3 * mesh.primitiveCount;
	lod.object->indicesWritten += 3 * mesh.primitiveCount;
	return true;
}

void CInstancedMeshPool::DrawBatch(const SInstancedLOD& lod, uint32_t copies, uint32_t verticesPerCopy,
                                   uint32_t trianglesPerCopy)
{
	const gdb::T_CONFIG* config = RendererConfig();
	// The draw happens only when the configuration enables instanced rendering, but the call is
	// counted either way.
	if (config && config->InstancedMeshes.Render)
		IBrell3DHal::m_pSingleton->DrawIndexedPrimitive(PRIM_TRIANGLELIST, lod.firstVertex, copies * verticesPerCopy, 0,
		                                                lod.firstIndex, copies * trianglesPerCopy);
	++m_auCounters[COUNT_DRAWCALLS];
}

bool CInstancedMeshPool::Render()
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	// The stream source call must report 1, or the pool draws nothing.
	if (!device || !m_pOpaque || !m_pVertexBuffer || m_pVertexBuffer->SetStreamSource(0, kInstancedVertexBytes) != 1)
		return false;
	device->SetVertexShader(kPoolVertexCode);
	ResetStats();
	for (int32_t i = 0; i < m_Objects.GetSize(); ++i) {
		SInstancedObject& object = **m_Objects.ElementAt(i);
		if (object.slotCount == 0 || !object.indexBuffer || object.indexBuffer->SetIndices(0) != 1)
			continue;
		for (uint32_t l = 0; l < object.lodCount; ++l) {
			SInstancedLOD& lod = object.lods[l];
			if (lod.queue.IsEmpty())
				continue;
			// The opaque material is used when the LOD has no fade stretch or no fading material
			// exists.
			IBrellMaterial* material = lod.fadeOutStart >= lod.lodMax || !m_pFading ? m_pOpaque : m_pFading;
			material->SetTexture(0, 0, lod.texture);
			material->Apply(255);
			++m_auCounters[COUNT_TEXTURES];
			// Each slot holds one copy, so the LOD's totals divide evenly by the slot count.
			const uint32_t verticesPerCopy = lod.vertexCount / object.slotCount;
			const uint32_t trianglesPerCopy = lod.indexCount / object.slotCount / 3;
			uint32_t reg = m_uFirstRegister, copies = 0;
			for (int32_t e = 0; e < lod.queue.GetSize(); ++e) {
				const SInstancedEntry& entry = *lod.queue.ElementAt(e);
				const float alpha[4] = {entry.alpha, 0.0f, 0.0f, 0.0f};
				device->SetVertexShaderConstant(reg, entry.transposed, 3);
				device->SetVertexShaderConstant(reg + 3, alpha, 1);
				++m_auCounters[COUNT_MESHES];
				m_auCounters[COUNT_VERTICES] += verticesPerCopy;
				++copies;
				// A batch is drawn when the slots run out or the next copy's registers would pass
				// the limit: a slot count of 3 with 7 queued entries gives batches of 3, 3 and 1.
				if (reg + kInstancedRegistersPerCopy > m_uMaxConstants || copies == object.slotCount) {
					DrawBatch(lod, copies, verticesPerCopy, trianglesPerCopy);
					reg = m_uFirstRegister;
					copies = 0;
				} else {
					reg += kInstancedRegistersPerCopy;
				}
			}
			if (copies > 0)
				DrawBatch(lod, copies, verticesPerCopy, trianglesPerCopy);
			// Queues are emptied after drawing, so every instance must be added again each frame.
			lod.queue.SetSize(0);
		}
	}
	return true;
}
