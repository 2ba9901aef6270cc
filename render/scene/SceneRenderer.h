// CBrell3D, the scene renderer behind IBrell3D (Brell3D.h): its render lists,
// the billboard renderer through which the depth-sorted items draw, the
// loading screen and the managers it registers.
#pragma once

#include "base/Array.h"
#include "base/ValArray.h"
#include "render/device/DynamicVBIB.h"
#include "render/scene/BillboardRenderer.h"
#include "render/scene/Brell3D.h"
#include "render/scene/LoadingScreen.h"
#include "render/scene/RenderLists.h"

#include <cstdint>

namespace base {
class IBCom;
}
class CIndexBufferPool;
class CVertexBufferPool;
class ImageHelper;
namespace shadow {
class CStencilShadowRenderer;
}

constexpr uint32_t kSceneBillboardVertices = 10000;

class CBrell3D : public IBrell3D
{
public:
	CBrell3D();
	~CBrell3D() override;

	bool IsBoxVisible(const base::SVector3D& minimum, const base::SVector3D& maximum) override;
	bool IsSceneBoxVisible(const base::SVector3D& minimum, const base::SVector3D& maximum) override;
	bool IsSphereVisible(const base::SVector3D& centre, float radius) override;
	void GetTextureManager(IBrellTextureManager** out) override;
	void GetMaterialManager(IBrellMaterialManager** out, uint32_t unused) override;
	void Create3DObject(IBrell3DObject** out) override;
	IBrellBillboardRenderer* GetBillboardRenderer() override { return &m_Billboards; }
	SRenderItem* AddDepthSortedObject(float depth) override;
	SRenderItem* AddDepthSortedObjectTwoPass(float depth) override;
	SRenderItem* AddToMaterialBucket(float key) override { return m_MaterialBuckets.Add(key); }
	SRenderItem* AddToPreTransformedList(float key) override { return m_PreTransformed.Add(key); }
	int ResetRenderLists() override;
	void RenderOpaque(int pass) override;
	void RenderPreTransformedList() override;
	void RenderTransparent() override;
	void RenderShadowVolumes() override;
	void ClearShadowVolumes() override { m_ShadowVolumes.Clear(); }
	void AddShadowVolume(shadow::CShadowVolumeInstance* volume) override;
	void RegisterObjectCreator(uint32_t fileType, TObjectCreator creator) override;
	TObjectCreator GetObjectCreator(uint32_t fileType) override;
	void RenderOBB(const Mgc::Box3& box, uint32_t colour, int flag) override;
	void DrawBox(const base::SVector3D& minimum, const base::SVector3D& maximum, uint32_t colour, int flag) override;
	void DrawTriangleEdges(const STriangleSet& triangles, const base::SVector3D& position, uint32_t colour,
	                       int flag) override;
	void RenderSphere(const Mgc::Sphere& sphere, int segments, uint32_t colour, int flag) override;
	void DrawLine(const base::SVector3D& from, const base::SVector3D& to, uint32_t colour, int flag) override;
	void DrawWorldLine(const base::CWorldCoordinate& from, const base::CWorldCoordinate& to, uint32_t colour,
	                   int flag) override;
	void MarkWorldPoint(const base::CWorldCoordinate& point, float size, uint32_t colour, int flag) override;
	void ShowLoadingScreen(const char* imagePath, bool drawNow) override;
	void ShowLoadingBar(bool advance) override { m_LoadingScreen.ShowBar(advance); }
	void TransformVertexBlocks(const void* source, void* destination, int count, const base::_SMatrix& matrix,
	                           int sourceStride, int extraWords) override;

	// Meshes drawn since the last opaque pass began; the quad and triangle
	// counters are shown but nothing counts them.
	struct SFrameStats
	{
		uint32_t opaque;
		uint32_t alpha;
		uint32_t preTransformed;
		uint32_t quads;
		uint32_t triangles;
	};
	const SFrameStats& GetFrameStats() const { return m_Stats; }
	const SRenderBucketList& GetMaterialBuckets() const { return m_MaterialBuckets; }
	const SRenderBucketList& GetPreTransformedList() const { return m_PreTransformed; }
	// Depth-sorted items handed out and not yet drawn or dropped.
	int32_t GetPendingSortedItems() const { return m_SortedItems.GetSize(); }
	const CLoadingScreen& GetLoadingScreen() const { return m_LoadingScreen; }

private:
	struct SCreator
	{
		uint32_t fileType;
		TObjectCreator creator;
	};

	SRenderItem* AddSortedItem(float depth, IBrellBillboardRenderer::TCustomCallback draw);
	// Gives every item handed out back to the free list.
	void RecycleSortedItems();
	static void DrawSortedItem(float depth, void* renderer, void* item);
	static void DrawSortedItemTwoPass(float depth, void* renderer, void* item);
	void DrawSorted(const SRenderItem& item, bool twoPass);
	// Applies the material of the id, its textures swapped for the custom
	// ones while it is applied; false, reported once, for an id without one.
	bool ApplyMaterial(int32_t materialId, const SCustomTexture* custom, uint32_t alpha);
	void ReportOnce(bool& reported, const char* format, int32_t value);
	bool IsCentredBoxVisible(const base::SVector3D& centre, const base::SVector3D& half) const;
	void RegisterManagers();
	void UnregisterManagers();

	base::TArray<SCreator> m_Creators;
	ImageHelper* m_pImageHelper = nullptr;  // object 4, one reference
	CLoadingScreen m_LoadingScreen;
	CBrellBillboardRenderer m_Billboards;
	SRenderBucketList m_MaterialBuckets;
	SRenderBucketList m_PreTransformed;
	base::TArray<shadow::CShadowVolumeInstance*> m_ShadowVolumes;
	shadow::CStencilShadowRenderer* m_pStencilShadows = nullptr;  // made on first use
	base::IBCom* m_pAnimationManager = nullptr;  // object 15
	CVertexBufferPool* m_pVertexPool = nullptr;  // object 16
	CIndexBufferPool* m_pIndexPool = nullptr;    // object 17
	SFrameStats m_Stats = {};
	// Keeps the shared dynamic buffers of the pre-transformed batches alive
	// from one pass to the next.
	CDynamicVBIB m_BatchBuffers{0, 0, 0};
	// Depth-sorted items of this frame, and those ready for reuse.
	base::TValArray<SRenderItem*> m_SortedItems;
	base::TValArray<SRenderItem*> m_FreeItems;
	bool m_bReportedMaterial = false;
	bool m_bReportedStride = false;
};
