/*
 * Implements CBrell3D, the scene renderer: it creates the texture, material, buffer-pool and
 * animation managers and the impostor and mesh-pool singletons, registers them with the object
 * factory, and tears them down in the reverse order. Models are made by creators looked up by file
 * format. A frame is drawn in passes: opaque meshes from the material buckets, with world and
 * material changes kept to a minimum; pre-transformed meshes, whose vertices are transformed on
 * the CPU into one dynamic batch; and depth-sorted items queued in the billboard renderer, which
 * calls DrawSorted back for each item when RenderTransparent flushes the queue. Sorted items come
 * from a free list and return to it after that flush. Visibility tests use the frustum planes
 * m_Planes and the scene offset, and debug shapes go through the vector system, fetched per call.
 */
#include "render/scene/SceneRenderer.h"
#include "render/scene/ObjectXFile.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/VertexKernels.h"
#include "engine/App.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/VertexChannelData.h"
#include "render/device/Brell3DHal.h"
#include "render/device/DynamicVBIB.h"
#include "render/device/ImageHelper.h"
#include "render/device/MaterialManager.h"
#include "render/device/Plotter.h"
#include "render/device/TextureManager.h"
#include "render/scene/BufferPools.h"
#include "render/scene/GrannyAnimationManager.h"
#include "render/scene/GrannyMeshPool.h"
#include "render/scene/ImpostorMgr.h"
#include "render/scene/MeshDataPool.h"
#include "render/scene/ObjectGrannyFile.h"
#include "render/scene/ShadowVolume.h"
#include "render/scene/StencilShadowRenderer.h"
#include "terrain/tem/TerrainModifier.h"
#include "terrain/tem/TerrainModules.h"

#include <cmath>
#include <new>

namespace {

// Sentinel material id that forces the next mesh to apply its material.
constexpr int32_t kNoMaterialYet = INT32_MIN;
// Starting capacities of the creator and shadow-volume arrays.
constexpr uint32_t kCreatorCapacity = 16;
constexpr uint32_t kShadowVolumeCapacity = 16;
// Colour write mask with the four channel bits set, turning all colour writes back on after the
// depth-only pass.
constexpr uint32_t kAllColourChannels = 0xF;
constexpr uint32_t kPreTransformedFormat = 0;  // the batch handle's own format; each mesh gives its own
// Screen position and line spacing of the mesh counters that RenderTransparent prints.
constexpr int32_t kStatsX = 1024;
constexpr int32_t kStatsY = 304;
constexpr int32_t kStatsLine = 16;

// The global configuration as its record type; it may be null, and every caller checks for that.
const gdb::T_CONFIG* SceneConfig() { return static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig); }

// The pass headers are logged while CreateDIPLog holds -1.
void LogPass(const char* header)
{
	const gdb::T_CONFIG* config = SceneConfig();
	if (config && config->CreateDIPLog == -1)
		logging.Log(base::LOG_INFO, "%s", header);
}

// False without a configuration. It gates both the opaque and the pre-transformed pass.
bool RenderOpaqueMeshes()
{
	const gdb::T_CONFIG* config = SceneConfig();
	return config && config->RenderOpaqueMesh;
}

void DrawMesh(IBrell3DHal* device, const SMeshRenderData& mesh)
{
	// Indexed draw from the bound stream and indices, with the minimum vertex index fixed at 0.
	device->DrawIndexedPrimitive(static_cast<EPrimitiveType>(mesh.primitiveType), 0, mesh.vertexCount,
	                             mesh.baseVertexIndex, mesh.startIndex, mesh.primitiveCount);
}

void BindMesh(const SMeshRenderData& mesh)
{
	// Binds the vertex buffer to stream 0 and the index buffer at the mesh's base vertex index.
	mesh.vertexBuffer->SetStreamSource(0, 0);
	mesh.indexBuffer->SetIndices(mesh.baseVertexIndex);
}

}  // namespace

// --- Life ---

CBrell3D::CBrell3D()
    : m_Creators(kCreatorCapacity),
      m_Billboards(kSceneBillboardVertices, IBrellBillboardRenderer::EBillboardSort_Depth, false),
      m_MaterialBuckets(kMaterialBuckets), m_PreTransformed(kPreTransformedBuckets),
      m_ShadowVolumes(kShadowVolumeCapacity)
{
	// The terrain service and the image helper are held for the renderer's whole life; the
	// destructor releases both.
	m_pTerrainModifier = tem::QueryRegisteredTerrainService("CBrell3D");
	base::BrellAssert(m_pTerrainModifier == nullptr, "Failed to obtain pointer to Terrain Modifier.");
	m_pImageHelper = base::QueryRegistered<ImageHelper>(base::IID_IMAGEHELPER, "CBrell3D");
	RegisterManagers();
	RegisterObjectCreator(base::FILEFORMAT_X, CreateObjectXFile);
	IImpostorManager::CreateSingleton();
	CMeshDataPool::CreateSingleton();
	IGrannyMeshPool::CreateSingleton();
	RegisterObjectCreator(base::FILEFORMAT_GR2, CreateGrannyObject);
	// Every frame starts from empty material and pre-transformed lists.
	ResetRenderLists();
}

CBrell3D::~CBrell3D()
{
	if (m_pStencilShadows)
		m_pStencilShadows->Release();
	m_pStencilShadows = nullptr;
	// Sorted items are first moved to the free list, so that deleting the free list frees every
	// item AddSortedItem ever allocated exactly once.
	RecycleSortedItems();
	for (int32_t i = 0; i < m_FreeItems.GetSize(); ++i)
		delete *m_FreeItems.ElementAt(i);
	m_FreeItems.RemoveAll();
	// The impostor tiles hold models, whose meshes go back to the mesh pools:
	// the manager goes first.
	IImpostorManager::DeleteSingleton();
	IGrannyMeshPool::DeleteSingleton();
	CMeshDataPool::DeleteSingleton();
	// The managers leave only after the impostor manager and mesh pools are gone.
	UnregisterManagers();
	logging.Log(base::LOG_INFO, "brell3d destructor");
	if (m_pImageHelper)
		m_pImageHelper->Release();
	if (m_pTerrainModifier)
		m_pTerrainModifier->Release();
	m_pTerrainModifier = nullptr;
}

void CBrell3D::RegisterManagers()
{
	// Each manager is created and then registered with the object factory under its interface id,
	// in the reverse order of UnregisterManagers.
	IBrellTextureManager::CreateSingleton();
	base::InstanceMill.RegisterObject(base::IID_TEXTUREMANAGER, IBrellTextureManager::m_pSingleton);
	IBrellMaterialManager::CreateSingleton();
	base::InstanceMill.RegisterObject(base::IID_MATERIALMANAGER, IBrellMaterialManager::m_pSingleton);
	m_pIndexPool = new (std::nothrow) CIndexBufferPool();
	base::InstanceMill.RegisterObject(base::IID_RENDERERMANAGER17, m_pIndexPool);
	m_pVertexPool = new (std::nothrow) CVertexBufferPool();
	base::InstanceMill.RegisterObject(base::IID_RENDERERMANAGER16, m_pVertexPool);
	m_pAnimationManager = new (std::nothrow) CGrannyAnimationManager();
	base::InstanceMill.RegisterObject(base::IID_GRANNYANIMATIONMANAGER, m_pAnimationManager);
}

// Each component leaves the object factory before it goes, so that no entry
// outlives what it names.
void CBrell3D::UnregisterManagers()
{
	// Each owned pointer is set to null after its release.
	base::InstanceMill.RegisterObject(base::IID_GRANNYANIMATIONMANAGER, nullptr);
	if (m_pAnimationManager)
		m_pAnimationManager->Release();
	m_pAnimationManager = nullptr;
	base::InstanceMill.RegisterObject(base::IID_RENDERERMANAGER16, nullptr);
	if (m_pVertexPool)
		m_pVertexPool->Release();
	m_pVertexPool = nullptr;
	base::InstanceMill.RegisterObject(base::IID_RENDERERMANAGER17, nullptr);
	if (m_pIndexPool)
		m_pIndexPool->Release();
	m_pIndexPool = nullptr;
	base::InstanceMill.RegisterObject(base::IID_MATERIALMANAGER, nullptr);
	IBrellMaterialManager::DeleteSingleton();
	base::InstanceMill.RegisterObject(base::IID_TEXTUREMANAGER, nullptr);
	IBrellTextureManager::DeleteSingleton();
}

void CBrell3D::GetTextureManager(IBrellTextureManager** out)
{
	// Creates the singleton on first use; out may be null.
	if (!IBrellTextureManager::m_pSingleton)
		IBrellTextureManager::CreateSingleton();
	if (out)
		*out = IBrellTextureManager::m_pSingleton;
}

void CBrell3D::GetMaterialManager(IBrellMaterialManager** out, uint32_t)
{
	// Creates the singleton on first use; the second argument is ignored and out may be null.
	if (!IBrellMaterialManager::m_pSingleton)
		IBrellMaterialManager::CreateSingleton();
	if (out)
		*out = IBrellMaterialManager::m_pSingleton;
}

void CBrell3D::Create3DObject(IBrell3DObject** out)
{
	// The caller owns the new object; it is null when the allocation fails.
	if (out)
		*out = new (std::nothrow) IBrell3DObject();
}

void CBrell3D::RegisterObjectCreator(uint32_t fileType, TObjectCreator creator)
{
	// Duplicate types are appended, not replaced.
	m_Creators.Add({fileType, creator});
}

TObjectCreator CBrell3D::GetObjectCreator(uint32_t fileType)
{
	// Linear search: the first creator registered for a type wins, and an unknown type gives null.
	for (uint32_t i = 0; i < m_Creators.GetSize(); ++i)
		if (m_Creators[i].fileType == fileType)
			return m_Creators[i].creator;
	return nullptr;
}

void CBrell3D::AddShadowVolume(shadow::CShadowVolumeInstance* volume)
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	// Volumes are kept only while stencil shadows are on. Each is built at once from the sun
	// direction, the limit angle (10 when there is no framework configuration), the scene offset
	// and the terrain service.
	if (!volume || !config || config->RenderStencilShadows == 0)
		return;
	m_ShadowVolumes.Add(volume);
	const float limit = base::pFrameworkConfig ? static_cast<float>(base::pFrameworkConfig->ShadowLimitAngle) : 10.0f;
	volume->Build({m_vSunDirection, limit, m_vSceneOffset, m_pTerrainModifier});
}

void CBrell3D::RenderShadowVolumes()
{
	IBrell3DHal* device = HalDevice();
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	// The stencil renderer is created on first use and kept until the destructor releases it.
	if (!device || !device->stencilAvailable || !config || config->RenderStencilShadows == 0 ||
	    m_ShadowVolumes.GetSize() == 0)
		return;
	if (!m_pStencilShadows)
		m_pStencilShadows = new (std::nothrow) shadow::CStencilShadowRenderer();
	if (m_pStencilShadows)
		m_pStencilShadows->Render(m_ShadowVolumes, m_pStencilShadows->SunAlpha());
}

void CBrell3D::ShowLoadingScreen(const char* imagePath, bool drawNow)
{
	m_LoadingScreen.Show(imagePath, drawNow, m_pImageHelper);
}

void CBrell3D::TransformVertexBlocks(const void* source, void* destination, int count, const base::_SMatrix& matrix,
                                     int sourceStride, int extraWords)
{
	// The SSE kernel is chosen when the CPU supports it, and the portable one otherwise.
	const sse3dnow::BlockKernel kernel =
	    base::osGlobal.bSSE ? sse3dnow::transform_Pos_Norm_Extra_SSE : sse3dnow::transform_Pos_Norm_Extra_Portable;
	kernel(source, destination, count, matrix, sourceStride, extraWords);
}

// --- Visibility ---

bool CBrell3D::IsCentredBoxVisible(const base::SVector3D& m, const base::SVector3D& h) const
{
	// m is the box centre and h its half extents. Per plane, the box's furthest point along the
	// normal is d plus the sum of the absolute components of the normal times h; a negative value
	// puts the whole box behind the plane. Example: for the plane x >= 0, a centre at x -3 with
	// half extent 2 gives -1 and is culled, while half extent 4 gives 1. The test can report boxes
	// near frustum corners as visible.
	for (int i = kFrustumPlanes - 1; i >= 0; --i) {
		const base::SPlane& p = m_Planes[i];
		const float d = p.a * m.x + p.b * m.y + p.c * m.z + p.d + std::fabs(p.a * h.x) + std::fabs(p.b * h.y) +
		                std::fabs(p.c * h.z);
		if (d < 0.0f)
			return false;
	}
	return true;
}

bool CBrell3D::IsBoxVisible(const base::SVector3D& minimum, const base::SVector3D& maximum)
{
	// The box is in world coordinates, so the scene offset is taken off its centre;
	// IsSceneBoxVisible below takes a box that is already scene-relative.
	const base::SVector3D centre((minimum.x + maximum.x) * 0.5f - m_vSceneOffset.x,
	                             (minimum.y + maximum.y) * 0.5f - m_vSceneOffset.y,
	                             (minimum.z + maximum.z) * 0.5f - m_vSceneOffset.z);
	const base::SVector3D half((maximum.x - minimum.x) * 0.5f, (maximum.y - minimum.y) * 0.5f,
	                           (maximum.z - minimum.z) * 0.5f);
	return IsCentredBoxVisible(centre, half);
}

bool CBrell3D::IsSceneBoxVisible(const base::SVector3D& minimum, const base::SVector3D& maximum)
{
	const base::SVector3D centre((minimum.x + maximum.x) * 0.5f, (minimum.y + maximum.y) * 0.5f,
	                             (minimum.z + maximum.z) * 0.5f);
	const base::SVector3D half((maximum.x - minimum.x) * 0.5f, (maximum.y - minimum.y) * 0.5f,
	                           (maximum.z - minimum.z) * 0.5f);
	return IsCentredBoxVisible(centre, half);
}

bool CBrell3D::IsSphereVisible(const base::SVector3D& c, float radius)
{
	// A sphere is culled only when it lies wholly behind a plane tested before the first one it
	// straddles.
	for (int i = kFrustumPlanes - 1; i >= 0; --i) {
		const base::SPlane& p = m_Planes[i];
		const float distance = p.a * c.x + p.b * c.y + p.c * c.z + p.d;
		if (distance < -radius)
			return false;
		// Straddling a plane is enough: the remaining planes are not tested.
		if (std::fabs(distance) < radius)
			return true;
	}
	return true;
}

// --- Render lists ---

int CBrell3D::ResetRenderLists()
{
	m_MaterialBuckets.Reset();
	m_PreTransformed.Reset();
	// The return value is always 0.
	return 0;
}

// A one-pass item; the two-pass version below draws depth first and then colour.
SRenderItem* CBrell3D::AddDepthSortedObject(float depth) { return AddSortedItem(depth, &DrawSortedItem); }

SRenderItem* CBrell3D::AddDepthSortedObjectTwoPass(float depth)
{
	return AddSortedItem(depth, &DrawSortedItemTwoPass);
}

// Items come from a free list of the renderer, so that a frame allocates only
// when it holds more of them than any frame before.
SRenderItem* CBrell3D::AddSortedItem(float depth, IBrellBillboardRenderer::TCustomCallback draw)
{
	// Items are taken from the end of the free list, and the item is zeroed whether it is reused
	// or new.
	SRenderItem* item = nullptr;
	const int32_t free = m_FreeItems.GetSize();
	if (free > 0) {
		item = *m_FreeItems.ElementAt(free - 1);
		m_FreeItems.SetSize(free - 1);
	} else {
		item = new (std::nothrow) SRenderItem;
		if (!item)
			return nullptr;
	}
	*item = {};
	// If the billboard queue refuses the item, it goes back to the free list and the caller gets
	// null. Otherwise the caller fills the item before the queue is flushed.
	if (!m_Billboards.RenderCustomObject(depth, draw, this, item)) {
		m_FreeItems.Add() = item;
		return nullptr;
	}
	m_SortedItems.Add() = item;
	return item;
}

// The billboard renderer has drawn or dropped every item of the frame.
void CBrell3D::RecycleSortedItems()
{
	// Call this only after the billboard queue has been flushed or dropped, because the queue
	// holds pointers to these items.
	for (int32_t i = 0; i < m_SortedItems.GetSize(); ++i)
		m_FreeItems.Add() = *m_SortedItems.ElementAt(i);
	m_SortedItems.SetSize(0);
}

// --- Materials ---

void CBrell3D::ReportOnce(bool& reported, const char* format, int32_t value)
{
	// The flag is a member, so each kind of report appears at most once in the renderer's life.
	if (reported)
		return;
	reported = true;
	base::BrellAssert(1, format, value);
}

bool CBrell3D::ApplyMaterial(int32_t materialId, const SCustomTexture* custom, uint32_t alpha)
{
	// A missing material or manager gives false, so the mesh is not drawn.
	IBrellMaterialManager* materials = IBrellMaterialManager::m_pSingleton;
	IBrellMaterial* material = materials ? materials->GetMaterial(materialId) : nullptr;
	if (!material) {
		ReportOnce(m_bReportedMaterial, "CBrell3D: material %d does not exist; meshes of it are not drawn", materialId);
		return false;
	}
	// Custom textures are swapped in, the material is applied with the given alpha, and the
	// material's own textures are put back. The reference from GetMaterial is released afterwards.
	if (custom)
		materials->ReplaceTextures(materialId, custom);
	material->Apply(alpha);
	if (custom)
		materials->RestoreTextures(materialId, custom);
	material->Release();
	return true;
}

// --- Passes ---

void CBrell3D::RenderOpaque(int pass)
{
	LogPass("*** CBrell3D::RenderOpaque ***");
	IBrell3DHal* device = HalDevice();
	if (!device)
		return;
	device->SetRenderState(RS_FOGENABLE, 1);
	device->SetRenderState(RS_ZWRITEENABLE, 1);
	// The counters are reset here, so the values RenderTransparent prints count from this pass on.
	m_Stats = {};
	CApp::FastTextOut(800, 0, "opsize: %d   ", m_MaterialBuckets.GetCount());
	if (RenderOpaqueMeshes()) {
		const base::_SMatrix* world = nullptr;
		int32_t material = kNoMaterialYet;
		m_MaterialBuckets.ForEach([&](const SRenderListEntry& entry) {
			const SRenderItem& item = entry.item;
			const SMeshRenderData* mesh = item.drawData;
			if (item.pass != pass || !mesh || !mesh->vertexBuffer || !mesh->indexBuffer)
				return;
			// The world matrix is compared by pointer and set only when it changes; a null matrix
			// means identity.
			if (item.worldMatrix != world) {
				world = item.worldMatrix;
				device->SetTransform(TT_WORLD, world ? world : &base::kIdentityMatrix);
			}
			if (mesh->materialId != material || item.customTextures) {
				// The sentinel is set first, so after a failed apply the next mesh tries its
				// material again.
				material = kNoMaterialYet;
				if (!ApplyMaterial(mesh->materialId, item.customTextures, 255))
					return;
				// The swapped textures stay bound after the material's own are
				// put back: the next mesh applies its material again.
				if (!item.customTextures)
					material = mesh->materialId;
			}
			if (item.channelData)
				item.channelData->ApplyToVertexBuffer(mesh->vertexBuffer);
			// Set for every item, with identity when the item has no texture matrix.
			device->SetTransform(TT_TEXTURE0, item.textureMatrix ? item.textureMatrix : &base::kIdentityMatrix);
			++m_Stats.opaque;
			BindMesh(*mesh);
			DrawMesh(device, *mesh);
		});
	}
	// Fog is off while the shadow volumes draw and back on afterwards.
	device->SetRenderState(RS_FOGENABLE, 0);
	RenderShadowVolumes();
	device->SetRenderState(RS_FOGENABLE, 1);
}

void CBrell3D::RenderPreTransformedList()
{
	LogPass("*** CBrell3D::RenderPreTransformedList ***");
	IBrell3DHal* device = HalDevice();
	IBrellMaterialManager* materials = IBrellMaterialManager::m_pSingleton;
	if (m_PreTransformed.IsEmpty() || !device || !materials)
		return;
	CDynamicVBIB batch(kPreTransformedFormat, 0, 0);
	const bool draw = RenderOpaqueMeshes();
	if (draw) {
		device->SetRenderState(RS_FOGENABLE, 1);
		device->SetRenderState(RS_ZWRITEENABLE, 1);
		// Identity world matrix, because the vertices are transformed to world space on the CPU.
		device->SetTransform(TT_WORLD, &base::kIdentityMatrix);
		batch.Begin();
		const sse3dnow::TransformKernel transform = base::osGlobal.bSSE ? sse3dnow::transform_Pos_Norm_UV0_UV1_SSE
		                                                                : sse3dnow::transform_Pos_Norm_UV0_UV1_Portable;
		int32_t materialId = kNoMaterialYet;
		IBrellMaterial* material = nullptr;  // the manager keeps it alive
		m_PreTransformed.ForEach([&](const SRenderListEntry& entry) {
			const SRenderItem& item = entry.item;
			const SMeshRenderData* mesh = item.drawData;
			if (!mesh)
				return;
			const bool custom = item.customTextures != nullptr;
			if (mesh->materialId != materialId || custom) {
				materialId = kNoMaterialYet;
				// The reference is released at once and the pointer kept for the batch.
				material = materials->GetMaterial(mesh->materialId);
				if (!material) {
					ReportOnce(m_bReportedMaterial, "CBrell3D: material %d does not exist; meshes of it are not drawn",
					           mesh->materialId);
					return;
				}
				material->Release();
				materialId = mesh->materialId;
				if (custom) {
					// The batch is flushed before the swap, so earlier vertices draw with their
					// own textures.
					batch.Flush();
					materials->ReplaceTextures(materialId, item.customTextures);
				}
			}
			device->SetTransform(TT_TEXTURE0, item.textureMatrix ? item.textureMatrix : &base::kIdentityMatrix);
			++m_Stats.preTransformed;
			// Meshes without system copies of their vertices and indices or without a world matrix
			// are counted but not drawn here.
			if (mesh->groupedVertices && mesh->systemIndices && item.worldMatrix) {
				// The kernel writes vertices of its own size, whatever the
				// batch made room for.
				if (mesh->vertexStride != static_cast<uint32_t>(sse3dnow::kVertexBytes_Pos_Norm_UV0_UV1)) {
					ReportOnce(m_bReportedStride, "CBrell3D::RenderPreTransformedList: a vertex of %d bytes cannot be "
					                              "transformed",
					           static_cast<int32_t>(mesh->vertexStride));
				} else {
					void* vertices = nullptr;
					unsigned short* indices = nullptr;
					// Three indices per primitive; for example, 40 primitives take 120 indices.
					const uint32_t indexCount = mesh->primitiveCount * 3;
					if (batch.Allocate(material, mesh->vertexCount, static_cast<int32_t>(mesh->vertexStride),
					                   static_cast<int32_t>(mesh->vertexFormat), indexCount, &vertices, &indices, 255,
					                   nullptr)) {
						transform(mesh->groupedVertices, vertices, static_cast<int>(mesh->vertexCount),
						          const_cast<base::_SMatrix*>(item.worldMatrix), static_cast<int>(mesh->vertexStride),
						          0, 1);
						CDynamicVBIB::CopyIndices(indices, mesh->systemIndices, indexCount);
					}
				}
			}
			if (custom) {
				// The flush here draws this item's vertices with the swapped textures before they
				// are put back.
				batch.Flush();
				materials->RestoreTextures(materialId, item.customTextures);
			}
		});
		batch.End();
	}
	device->SetRenderState(RS_FOGENABLE, 0);
}

void CBrell3D::RenderTransparent()
{
	LogPass("*** CBrell3D::RenderTransparent ***");
	IBrell3DHal* device = HalDevice();
	if (device) {
		// Depth writes are off while the sorted items draw, and fog is on.
		device->SetRenderState(RS_ZWRITEENABLE, 0);
		device->SetRenderState(RS_FOGENABLE, 1);
	}
	const gdb::T_CONFIG* config = SceneConfig();
	// Without RenderBillboards the queue is dropped, the sorted items with it.
	m_Billboards.Flush(config && config->RenderBillboards);
	RecycleSortedItems();
	if (!device)
		return;
	// Restores the state the opaque pass expects, then prints the counters.
	device->SetRenderState(RS_FOGENABLE, 0);
	device->SetRenderState(RS_ZWRITEENABLE, 1);
	CApp::FastTextOut(kStatsX, kStatsY, "MeshCnt alpha:%d    ", m_Stats.alpha);
	CApp::FastTextOut(kStatsX, kStatsY + kStatsLine, "MeshCnt opaque:%d    ", m_Stats.opaque);
	CApp::FastTextOut(kStatsX, kStatsY + 2 * kStatsLine, "MeshCnt preTrans %d    ", m_Stats.preTransformed);
	CApp::FastTextOut(kStatsX, kStatsY + 3 * kStatsLine, "t_quad     %d    ", m_Stats.quads);
	CApp::FastTextOut(kStatsX, kStatsY + 4 * kStatsLine, "t_tri      %d    ", m_Stats.triangles);
}

void CBrell3D::DrawSortedItem(float, void* renderer, void* item)
{
	// renderer is the CBrell3D and item the SRenderItem given in AddSortedItem; the depth is not
	// used.
	static_cast<CBrell3D*>(renderer)->DrawSorted(*static_cast<const SRenderItem*>(item), false);
}

void CBrell3D::DrawSortedItemTwoPass(float, void* renderer, void* item)
{
	static_cast<CBrell3D*>(renderer)->DrawSorted(*static_cast<const SRenderItem*>(item), true);
}

void CBrell3D::DrawSorted(const SRenderItem& item, bool twoPass)
{
	IBrell3DHal* device = HalDevice();
	const SMeshRenderData* mesh = item.drawData;
	if (!device || !mesh)
		return;
	// Identity when the item has no world matrix.
	device->SetTransform(TT_WORLD, item.worldMatrix ? item.worldMatrix : &base::kIdentityMatrix);
	// A missing material skips the item and leaves the alpha counter unchanged.
	if (!ApplyMaterial(mesh->materialId, item.customTextures, item.alpha))
		return;
	if (item.channelData)
		item.channelData->ApplyToVertexBuffer(mesh->vertexBuffer);
	++m_Stats.alpha;
	// Set only when the item has a texture matrix.
	if (item.textureMatrix)
		device->SetTransform(TT_TEXTURE0, item.textureMatrix);
	if (!mesh->vertexBuffer || !mesh->indexBuffer)
		return;
	BindMesh(*mesh);
	if (!twoPass) {
		DrawMesh(device, *mesh);
		return;
	}
	// Depth first, then colour only where the object is nearest.
	device->SetRenderState(RS_COLORWRITEENABLE, 0);
	device->SetRenderState(RS_ZWRITEENABLE, 1);
	DrawMesh(device, *mesh);
	// Colour writes come back on and depth writes go off again, the state RenderTransparent set
	// for the queue.
	device->SetRenderState(RS_COLORWRITEENABLE, kAllColourChannels);
	device->SetRenderState(RS_ZWRITEENABLE, 0);
	DrawMesh(device, *mesh);
}

// --- Debug drawing ---

namespace {

// Runs f with the vector drawing system, fetched for this call only.
template <class F>
void WithVectors(F&& f)
{
	// The reference is released after f runs; without a registered vector system nothing is drawn.
	base::IBComInterface* reference = nullptr;
	if (auto* vectors = base::QueryRegistered<IVectorSystem>(base::IID_2DVECTORSYSTEM, "CBrell3D", &reference)) {
		f(*vectors);
		reference->Release();
	}
}

}  // namespace

void CBrell3D::RenderOBB(const Mgc::Box3& box, uint32_t colour, int flag)
{
	WithVectors([&](IVectorSystem& v) { v.RenderOBB(box, colour, flag); });
}

void CBrell3D::RenderSphere(const Mgc::Sphere& sphere, int segments, uint32_t colour, int flag)
{
	WithVectors([&](IVectorSystem& v) { v.RenderSphere(sphere, segments, colour, flag); });
}

void CBrell3D::DrawLine(const base::SVector3D& from, const base::SVector3D& to, uint32_t colour, int flag)
{
	WithVectors([&](IVectorSystem& v) { v.DrawLine(from, to, colour, flag); });
}

void CBrell3D::DrawBox(const base::SVector3D& lo, const base::SVector3D& hi, uint32_t colour, int flag)
{
	WithVectors([&](IVectorSystem& v) {
		// Both z faces, then both x faces: four edges each, four of them twice.
		for (const float z : {lo.z, hi.z}) {
			v.DrawLine({lo.x, lo.y, z}, {hi.x, lo.y, z}, colour, flag);
			v.DrawLine({hi.x, lo.y, z}, {hi.x, hi.y, z}, colour, flag);
			v.DrawLine({hi.x, hi.y, z}, {lo.x, hi.y, z}, colour, flag);
			v.DrawLine({lo.x, hi.y, z}, {lo.x, lo.y, z}, colour, flag);
		}
		for (const float x : {lo.x, hi.x}) {
			v.DrawLine({x, lo.y, lo.z}, {x, hi.y, lo.z}, colour, flag);
			v.DrawLine({x, hi.y, lo.z}, {x, hi.y, hi.z}, colour, flag);
			v.DrawLine({x, hi.y, hi.z}, {x, lo.y, hi.z}, colour, flag);
			v.DrawLine({x, lo.y, hi.z}, {x, lo.y, lo.z}, colour, flag);
		}
	});
}

void CBrell3D::DrawTriangleEdges(const STriangleSet& triangles, const base::SVector3D& position, uint32_t colour,
                                 int flag)
{
	// Triangle positions are relative to position, which is in world coordinates, so the scene
	// offset is taken off it.
	const base::SVector3D offset(position.x - m_vSceneOffset.x, position.y - m_vSceneOffset.y,
	                             position.z - m_vSceneOffset.z);
	WithVectors([&](IVectorSystem& v) {
		for (uint32_t g = 0; triangles.groups && g < triangles.groupCount; ++g) {
			const SPrimitiveGroup& group = triangles.groups[g];
			// Only type 0, drawn as triples of indices, is handled; other groups raise the
			// assertion and are skipped.
			if (group.type != 0) {
				base::BrellAssert(1, "unknown primitivetype");
				continue;
			}
			// Trailing indices that do not make a whole triangle are ignored, and triangles with
			// an index past positionCount are skipped. Example: with 7 indices, the triangles at 0
			// and 3 are drawn and the loop stops at 6.
			for (uint32_t i = 0; group.indices && i + 2 < group.indexCount; i += 3) {
				const uint16_t* t = group.indices + i;
				if (!triangles.positions || t[0] >= triangles.positionCount || t[1] >= triangles.positionCount ||
				    t[2] >= triangles.positionCount)
					continue;
				const base::SVector3D a = triangles.positions[t[0]] + offset;
				const base::SVector3D b = triangles.positions[t[1]] + offset;
				const base::SVector3D c = triangles.positions[t[2]] + offset;
				v.DrawLine(a, b, colour, flag);
				v.DrawLine(b, c, colour, flag);
				v.DrawLine(c, a, colour, flag);
			}
		}
	});
}

void CBrell3D::DrawWorldLine(const base::CWorldCoordinate& from, const base::CWorldCoordinate& to, uint32_t colour,
                             int flag)
{
	Mgc::Vector3 a, b;
	// Both ends are made relative to the scene offset, the space that DrawLine draws in.
	from.GetRelativePosition(m_vSceneOffset, a);
	to.GetRelativePosition(m_vSceneOffset, b);
	DrawLine(a, b, colour, flag);
}

void CBrell3D::MarkWorldPoint(const base::CWorldCoordinate& point, float size, uint32_t colour, int flag)
{
	Mgc::Vector3 p;
	// The point is made relative to the scene offset before it is marked.
	point.GetRelativePosition(m_vSceneOffset, p);
	WithVectors([&](IVectorSystem& v) { v.MarkPoint(p, size, nullptr, colour, flag); });
}
