/*
 * Stores the scene renderer singleton and implements the parts of IBrell3D that do not depend on
 * the concrete renderer. When no renderer exists, the singleton access falls back to an inert
 * implementation. The pending-load list pairs each loaded object with its file. The list takes a
 * reference on the file when an entry is added and releases it when the entry is removed or the
 * renderer is destroyed.
 */
#include "render/scene/Brell3D.h"

#include "base/Assert.h"
#include "base/File.h"
#include "render/scene/SceneRenderer.h"

#include <new>

IBrell3D* IBrell3D::m_pSingleton = nullptr;

namespace {

// What GetSingleton hands out when there is no renderer: it sees nothing,
// refuses every item and draws nothing.
class CInertBrell3D final : public IBrell3D
{
public:
	// The inert renderer's visibility tests all answer false, so callers cull everything. Its
	// output pointers are set to null when given.
	bool IsBoxVisible(const base::SVector3D&, const base::SVector3D&) override { return false; }
	bool IsSceneBoxVisible(const base::SVector3D&, const base::SVector3D&) override { return false; }
	bool IsSphereVisible(const base::SVector3D&, float) override { return false; }
	void GetTextureManager(IBrellTextureManager** out) override
	{
		if (out)
			*out = nullptr;
	}
	void GetMaterialManager(IBrellMaterialManager** out, uint32_t) override
	{
		if (out)
			*out = nullptr;
	}
	void Create3DObject(IBrell3DObject** out) override
	{
		if (out)
			*out = nullptr;
	}
	IBrellBillboardRenderer* GetBillboardRenderer() override { return nullptr; }
	SRenderItem* AddDepthSortedObject(float) override { return nullptr; }
	SRenderItem* AddDepthSortedObjectTwoPass(float) override { return nullptr; }
	SRenderItem* AddToMaterialBucket(float) override { return nullptr; }
	SRenderItem* AddToPreTransformedList(float) override { return nullptr; }
	int ResetRenderLists() override { return 0; }
	void RenderOpaque(int) override {}
	void RenderPreTransformedList() override {}
	void RenderTransparent() override {}
	void RenderShadowVolumes() override {}
	void ClearShadowVolumes() override {}
	void AddShadowVolume(shadow::CShadowVolumeInstance*) override {}
	void RegisterObjectCreator(uint32_t, TObjectCreator) override {}
	TObjectCreator GetObjectCreator(uint32_t) override { return nullptr; }
	void RenderOBB(const Mgc::Box3&, uint32_t, int) override {}
	void DrawBox(const base::SVector3D&, const base::SVector3D&, uint32_t, int) override {}
	void DrawTriangleEdges(const STriangleSet&, const base::SVector3D&, uint32_t, int) override {}
	void RenderSphere(const Mgc::Sphere&, int, uint32_t, int) override {}
	void DrawLine(const base::SVector3D&, const base::SVector3D&, uint32_t, int) override {}
	void DrawWorldLine(const base::CWorldCoordinate&, const base::CWorldCoordinate&, uint32_t, int) override {}
	void MarkWorldPoint(const base::CWorldCoordinate&, float, uint32_t, int) override {}
	void ShowLoadingScreen(const char*, bool) override {}
	void ShowLoadingBar(bool) override {}
	void TransformVertexBlocks(const void*, void*, int, const base::_SMatrix&, int, int) override {}
};

// Shared by both accessors, so either one reports the missing renderer on every call.
void ReportMissing() { base::BrellAssert(1, "Brell3D Singleton object does not exist"); }

}  // namespace

IBrell3D::IBrell3D()
{
	// Zeroed planes keep visibility tests reading defined values until the scene camera writes
	// real frustum planes.
	for (base::SPlane& plane : m_Planes)
		plane = {};
}

IBrell3D::~IBrell3D()
{
	// Releases the reference each entry took in AddPendingLoad.
	for (SPendingLoad& entry : m_PendingLoads)
		entry.file->Release();
	m_PendingLoads.clear();
}

void IBrell3D::AddPendingLoad(IObjectInterfaceBase* object, base::IFile* file)
{
	// Null arguments and an object that already has an entry are ignored, which keeps at most one
	// entry per object.
	if (!object || !file || GetPendingLoad(object))
		return;
	// This reference is balanced by RemovePendingLoad or the destructor.
	file->AddRef();
	m_PendingLoads.push_back({object, file});
}

base::IFile* IBrell3D::GetPendingLoad(const IObjectInterfaceBase* object) const
{
	for (const SPendingLoad& entry : m_PendingLoads)
		if (entry.object == object)
			return entry.file;
	return nullptr;
}

void IBrell3D::RemovePendingLoad(const IObjectInterfaceBase* object)
{
	for (size_t i = 0; i < m_PendingLoads.size(); ++i)
		if (m_PendingLoads[i].object == object) {
			m_PendingLoads[i].file->Release();
			// Removal swaps the last entry into the freed slot, so list order is not kept.
			// Removing an object with no entry does nothing.
			m_PendingLoads[i] = m_PendingLoads.back();
			m_PendingLoads.pop_back();
			return;
		}
}

void IBrell3D::CreateSingleton()
{
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CBrell3D();
}

void IBrell3D::DeleteSingleton()
{
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

IBrell3D& IBrell3D::GetSingleton()
{
	if (m_pSingleton)
		return *m_pSingleton;
	ReportMissing();
	// Built on first use and kept for the process, so the reference it returns stays valid.
	static CInertBrell3D s_Inert;
	return s_Inert;
}

IBrell3D* IBrell3D::GetSingletonPtr()
{
	if (!m_pSingleton)
		ReportMissing();
	// Returns null without a renderer; unlike GetSingleton, it has no inert fallback.
	return m_pSingleton;
}
