/*
 * Builds and drives a tree of frames, each with an optional mesh, billboards and shadow mesh, and
 * keeps a record per instance in every frame so that one tree can be drawn many times with its own
 * matrices and visibility. The root owns the instance ids: CreateInstance pops a free id, doubling
 * every frame's arrays when none is left, and InitSubFrame creates or resets that id's record in
 * each frame; DeleteInstance returns the id and frees the records. Each pass works on the selected
 * instance: TransformFrame combines local, pivot and parent matrices top-down, and RenderFrame,
 * RenderFrameImmediate or FillStaticMesh then walk the tree to queue, draw or bake meshes inside
 * their distance band. Meshes keep system copies of vertices and indices and copy them into a
 * pooled device buffer on their first draw.
 */
#include "render/scene/Frame.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/device/MaterialManager.h"
#include "render/scene/BillboardRenderer.h"
#include "render/scene/FrameAnimator.h"
#include "render/scene/FrameTransformer.h"
#include "render/scene/MeshDataPool.h"
#include "render/scene/ShadowVolume.h"
#include "render/scene/StaticMesh.h"
#include "terrain/col/AABBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// a x b: a acts first.
base::_SMatrix Mul(const base::_SMatrix& a, const base::_SMatrix& b)
{
	base::_SMatrix r;
	// MatrixMultiply is given b before a; TransformFrame relies on this order to apply local
	// before pivot before parent.
	base::CBrell3DMath::MatrixMultiply(r, b, a);
	return r;
}

// The settings the frames read; the start-up's defaults without a record.
struct SFrameConfig
{
	bool lightingMeshes = false;
	bool alphaAsOpaque = false;
	uint32_t minVertices = 32;
	bool stencilShadows = false;
};

SFrameConfig FrameConfig()
{
	SFrameConfig c;
	// Without a config record the defaults stand: lighting meshes skipped, no stencil shadows, and
	// meshes of at most 32 vertices go to the pre-transformed list.
	if (const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig)) {
		c.lightingMeshes = config->EnableLightingMeshes != 0;
		c.alphaAsOpaque = config->AlphaMeshesAsOpaque != 0;
		c.minVertices = static_cast<uint32_t>(config->MinVertices);
		c.stencilShadows = config->RenderStencilShadows != 0;
	}
	return c;
}

float Clamp01(float f) { return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f); }

// (value - low) / (high - low) kept in 0..1; an empty range gives 1.
float Ramp(float value, float low, float high)
{
	// Example: value 15 between 10 and 30 gives 0.25; 5 gives 0 and 40 gives 1.
	const float range = high - low;
	// A zero or negative range means full strength, so a fade band whose start equals its end
	// switches on at once instead of dividing by zero.
	return range > 0.0f ? Clamp01((value - low) / range) : 1.0f;
}

}  // namespace

// --- Meshes ---

CMesh::CMesh(const SMeshDesc& desc)
    : m_Data{desc.lodNear,         desc.fadeInEnd,       desc.fadeOutStart,   desc.lodFar,
             desc.distanceOffset,  desc.bFillBufferOnRender, desc.baseVertexIndex, desc.vertexCount,
             desc.startIndex,      desc.primitiveCount,  desc.vertexFormat,   desc.bufferSlot,
             desc.vertexBuffer,    desc.indexBuffer,     desc.materialId,     desc.vertexStride,
             desc.systemVertices,  desc.systemIndices,   desc.groupedVertices, desc.primitiveType,
             desc.alwaysSorted,    desc.meshObjectType},
      m_pVertexDataChannels(desc.vertexDataChannels)
{
	// The mesh takes its own reference to each buffer in the desc; the destructor releases them.
	if (m_Data.vertexBuffer)
		m_Data.vertexBuffer->AddRef();
	if (m_Data.indexBuffer)
		m_Data.indexBuffer->AddRef();
	_C_VERTEX_CHANNEL_DATA::CombineChannel(&m_ChannelData, &desc.channelData, false, false);
	std::memcpy(m_afBoxMin, desc.boxMin, sizeof m_afBoxMin);
	std::memcpy(m_afBoxMax, desc.boxMax, sizeof m_afBoxMax);
	// The hierarchy is built from the system copies, so those pointers and the counts must already
	// be set.
	BuildHierarchy();
}

CMesh::~CMesh()
{
	if (m_Data.vertexBuffer)
		m_Data.vertexBuffer->Release();
	if (m_Data.indexBuffer)
		m_Data.indexBuffer->Release();
}

// Reads the corners as a triangle list of 16-bit indices, each vertex starting with three position
// floats, kSystemVertexStride bytes apart; a missing copy, a triangle past primitiveCount or an
// index past vertexCount gives false.
bool CMesh::GetTriangle(uint32_t triangle, base::SVector3D corners[3]) const
{
	if (!m_Data.systemVertices || !m_Data.systemIndices || triangle >= m_Data.primitiveCount)
		return false;
	const auto* bytes = static_cast<const uint8_t*>(m_Data.systemVertices);
	for (int k = 0; k < 3; ++k) {
		// Example: triangle 2 reads indices 6, 7 and 8.
		const uint16_t index = m_Data.systemIndices[triangle * 3 + k];
		if (index >= m_Data.vertexCount)
			return false;
		float xyz[3];
		// Copied byte-wise, so the position need not be float-aligned within the vertex data.
		std::memcpy(xyz, bytes + size_t{index} * kSystemVertexStride, sizeof xyz);
		corners[k] = base::SVector3D(xyz[0], xyz[1], xyz[2]);
	}
	return true;
}

void CMesh::BuildHierarchy()
{
	if (!m_Data.systemVertices || !m_Data.systemIndices || m_Data.primitiveCount == 0)
		return;
	base::TValArray<CSpatialHierarchy::CTriangleProcess> triangles;
	for (uint32_t t = 0; t < m_Data.primitiveCount; ++t) {
		CSpatialHierarchy::CTriangleProcess p = {};
		if (!GetTriangle(t, p.m_avVertex))
			continue;  // an index past the vertices is left out
		// Ids are triangle numbers, so a skipped triangle leaves a gap rather than shifting later
		// ids.
		p.m_u32Id = t;
		triangles.Add() = p;
	}
	if (triangles.IsEmpty())
		return;
	// Example: 320 triangles give 320*30*0.1/96 = 10 per leaf; fewer than 32 give 0, which the max
	// raises to 1.
	const uint32_t leaf = static_cast<uint32_t>(m_Data.primitiveCount * 30 * 0.1 / 96);
	m_Hierarchy.CreateHierarchy(triangles, std::max(1u, leaf));
}

bool CMesh::FillVBIB()
{
	if (!m_Data.bFillBufferOnRender) {
		base::BrellAssert(1, "CMesh::FillVBIB [Tavish]\nDesc.bFillBufferOnRender == false");
		return false;
	}
	// Tried once: a mesh the pool cannot take stays undrawn.
	m_Data.bFillBufferOnRender = 0;
	// Marked failed first and cleared only at the end, so every early return leaves the mesh
	// marked and the render paths skip it from then on.
	m_bFillFailed = true;
	IBrellVertexBuffer* vb = nullptr;
	IBrellIndexBuffer* ib = nullptr;
	uint32_t firstVertex = 0, firstIndex = 0;
	const uint32_t indices = m_Data.primitiveCount * 3;
	// Asks the shared mesh pool for room for vertexCount vertices and three indices per triangle;
	// it hands back the buffers and the first vertex and index reserved in them.
	const int32_t slot = CMeshDataPool::GetSingleton().Allocate(m_Data.vertexFormat, m_Data.vertexCount, &vb,
	                                                             &firstVertex, indices, &ib, &firstIndex);
	if (slot == kMeshPoolNoSlot) {
		base::BrellAssert(1, "Error, out of MeshPool Data !");
		return false;
	}
	if (!vb || !ib) {
		base::BrellAssert(1, "Error, VB or IB == NULL!");
		return false;
	}
	if (!m_Data.systemVertices || !m_Data.systemIndices) {
		base::BrellAssert(1, "CMesh::FillVBIB: the mesh has no system copy");
		return false;
	}
	void* data = nullptr;
	// Two bytes per 16-bit index, three per triangle: 100 triangles lock 600 bytes starting at
	// byte firstIndex*2.
	const uint32_t indexBytes = m_Data.primitiveCount * 6;
	if (!ib->Lock(firstIndex * 2, indexBytes, &data, 0) || !data) {
		base::BrellAssert(1, "CMesh::FillVBIB: the index buffer cannot be locked");
		return false;
	}
	std::memcpy(data, m_Data.systemIndices, indexBytes);
	ib->Unlock();
	data = nullptr;
	// The lock starts after firstVertex whole vertices: stride 32 and firstVertex 10 start it at
	// byte 320.
	const uint32_t vertexBytes = m_Data.vertexCount * m_Data.vertexStride;
	if (!vb->Lock(firstVertex * m_Data.vertexStride, vertexBytes, &data, 0) || !data) {
		base::BrellAssert(1, "CMesh::FillVBIB: the vertex buffer cannot be locked");
		return false;
	}
	std::memcpy(data, m_Data.systemVertices, vertexBytes);
	vb->Unlock();

	// References to the new buffers are taken before the old ones are dropped, so a buffer that is
	// both old and new never reaches zero in between.
	vb->AddRef();
	ib->AddRef();
	if (m_Data.vertexBuffer)
		m_Data.vertexBuffer->Release();
	if (m_Data.indexBuffer)
		m_Data.indexBuffer->Release();
	m_Data.vertexBuffer = vb;
	m_Data.indexBuffer = ib;
	// RenderMesh keys the material bucket by this slot; a mesh left at kMeshPoolNoSlot never goes
	// there.
	m_Data.bufferSlot = slot;
	m_Data.baseVertexIndex = firstVertex;
	m_Data.startIndex = firstIndex;
	m_bFillFailed = false;
	return true;
}

// --- Instance records ---

CFrameInstanceData::CFrameInstanceData()
{
	// Both matrices start as identity so a record read before TransformFrame runs still gives a
	// usable transform.
	base::CBrell3DMath::SetIdentityMatrix(m_CombinedMatrix);
	base::CBrell3DMath::SetIdentityMatrix(m_LocalMatrix);
}

CFrameInstanceData::~CFrameInstanceData() { ReleaseParts(); }

void CFrameInstanceData::ReleaseParts()
{
	// The animator's items write into the frames' records: it lets go of
	// them before any record of the instance goes.
	if (IFrameAnimator* animator = m_pFrameAnimator) {
		// Cleared before OnInstanceReleased and Release, so the record never points at an animator
		// it no longer holds.
		m_pFrameAnimator = nullptr;
		animator->OnInstanceReleased();
		animator->Release();
	}
	delete m_pRotationList;
	m_pRotationList = nullptr;
	delete m_pVertexDataChannels;
	m_pVertexDataChannels = nullptr;
}

void CFrameInstanceData::AddQuaternion(base::SQuaternion* q)
{
	if (!q)
		return;
	// Made on first use with room for 16; if that allocation fails the quaternion is silently not
	// added.
	if (!m_pRotationList)
		m_pRotationList = new (std::nothrow) base::TArray<base::SQuaternion*>(16);
	if (!m_pRotationList)
		return;
	// A pointer already held is not added again, so ApplyRotationList never applies the same
	// rotation twice.
	for (base::SQuaternion* held : *m_pRotationList)
		if (held == q)
			return;
	m_pRotationList->Add(q);
}

void CFrameInstanceData::RemoveQuaternion(base::SQuaternion* q)
{
	if (!m_pRotationList)
		return;
	for (uint32_t i = 0; i < m_pRotationList->GetSize(); ++i)
		if ((*m_pRotationList)[i] == q) {
			// Ordered deletion keeps the remaining rotations in sequence, which matters because
			// ApplyRotationList multiplies them in list order and quaternion products do not
			// commute.
			m_pRotationList->SetDeletionMode(base::TArray<base::SQuaternion*>::ARRAY_DELETE_ORDERED);
			m_pRotationList->Delete(i);
			return;
		}
}

// --- Frames: building ---

CFrame::CFrame(const SFrameDesc* desc, CFrame* root, CFrame* parent)
    : m_pRootFrame(root ? root : this), m_pParentFrame(parent)
{
	// A null desc leaves an unnamed frame with an identity pivot.
	base::CBrell3DMath::SetIdentityMatrix(m_PivotMatrix);
	if (desc) {
		m_PivotMatrix = desc->pivot;
		SetFrameName(desc->name);
	}
	m_CombinedMatrix = m_PivotMatrix;
	m_pMaterialManager = base::QueryRegistered<IBrellMaterialManager>(base::IID_MATERIALMANAGER, "CFrame");
	// BrellAssert reports when its first argument is true, as the calls passing 1 show; here it
	// reports only when no material manager is registered.
	base::BrellAssert(m_pMaterialManager == nullptr, "can't get material manager!");
	// A frame added to a grown tree gets the tree's capacity.
	SetFrameInstanceCnt(IsRoot() ? kInitialInstanceCapacity : m_pRootFrame->m_iInstanceCapacity, false);
	if (IsRoot())
		m_iSelectedInstance = 0;
}

CFrame::~CFrame()
{
	if (m_pMaterialManager)
		m_pMaterialManager->Release();
	if (m_pShadowMesh)
		m_pShadowMesh->Release();
	if (m_pMesh)
		m_pMesh->Release();
	delete m_pVertexDataChannels;
	delete m_pOBB;
	delete m_pCollisionOBB;
	delete[] m_pSubFrameStats;
	delete m_pAABB;
	delete m_pSphere;
	// Only this frame's records are freed; each child frees its own when released below.
	ReleaseSubFrame(false);
	for (CBillboard* b : m_Billboards)
		delete b;
	m_Billboards.Clear();
	for (CFrame* child : m_Children)
		child->Release();
	m_Children.Clear();
}

CFrame* CFrame::AddChildFrame(const SFrameDesc* desc)
{
	// The child shares this frame's root and takes the root's current capacity in its constructor.
	CFrame* child = new (std::nothrow) CFrame(desc, m_pRootFrame, this);
	if (!child)
		return nullptr;
	const uint32_t before = m_Children.GetSize();
	m_Children.Add(child);
	// Add shows failure only by not growing, so the size is compared; on failure the new child is
	// released and null returned.
	if (m_Children.GetSize() == before) {
		child->Release();
		return nullptr;
	}
	// Instances already in use get their records in the new frame too.
	for (int id = 0; id < m_pRootFrame->m_iInstanceCapacity; ++id)
		if (m_pRootFrame != child && m_pRootFrame->GetInstanceData(id))
			child->InitSubFrame(id, &m_pRootFrame->m_InstanceVertexData);
	return child;
}

CMesh* CFrame::AddMesh(SMeshDesc* desc)
{
	if (!desc)
		return nullptr;
	// A second mesh is reported and replaces the first.
	if (m_pMesh) {
		base::BrellAssert(1, "This frame has got allready a mesh branchname '%s'", GetBranchName());
		m_pMesh->Release();
		m_pMesh = nullptr;
	}
	// Mesh channel data is also gathered into the root's combined set, which
	// GetMeshCustomVertexData exposes.
	if (desc->channelData.GetVertCount() > 0) {
		if (m_pRootFrame)
			_C_VERTEX_CHANNEL_DATA::CombineChannel(&m_pRootFrame->m_MeshCustomVertexData, &desc->channelData, false,
			                                       false);
		else
			base::BrellAssert(1, "no parent frame for mesh custom vertexdata branchname '%s'", GetBranchName());
	}
	m_pMesh = new (std::nothrow) CMesh(*desc);
	if (!m_pMesh)
		return nullptr;
	// Looked up once here; without a material manager the type keeps its previous value.
	if (m_pMaterialManager)
		m_uMaterialType = m_pMaterialManager->GetMaterialType(desc->materialId, 0, 0);
	// Totals accumulate on the root across every mesh added anywhere in the tree.
	m_pRootFrame->AddSubFrameStats(desc->vertexCount, desc->primitiveCount);
	return m_pMesh;
}

void CFrame::AddSubFrameStats(uint32_t vertices, uint32_t triangles)
{
	// Index 0 holds vertices and index 1 triangles; made on first use, and a failed allocation
	// drops the counts.
	if (!m_pSubFrameStats)
		m_pSubFrameStats = new (std::nothrow) uint32_t[2]{0, 0};
	if (!m_pSubFrameStats)
		return;
	m_pSubFrameStats[0] += vertices;
	m_pSubFrameStats[1] += triangles;
}

CBillboard* CFrame::AddBillboard(const SBillboardDesc& desc)
{
	CBillboard* billboard = new (std::nothrow) CBillboard(desc);
	if (!billboard)
		return nullptr;
	const uint32_t before = m_Billboards.GetSize();
	m_Billboards.Add(billboard);
	if (m_Billboards.GetSize() == before) {
		delete billboard;
		return nullptr;
	}
	return billboard;
}

void CFrame::AddShadowMesh(shadow::CShadowVolumeMesh* mesh)
{
	// AddRef before Release keeps the mesh alive when the same one is set again. Only ids
	// initialised later by InitSubFrame get a shadow volume from it.
	if (mesh)
		mesh->AddRef();
	if (m_pShadowMesh)
		m_pShadowMesh->Release();
	m_pShadowMesh = mesh;
}

void CFrame::SetFrameName(const char* name)
{
	// Zero-filled, then at most kFrameNameChars characters copied, so the name stays terminated as
	// long as the array is longer than that.
	std::memset(m_szName, 0, sizeof m_szName);
	if (name)
		std::strncpy(m_szName, name, kFrameNameChars);
}

void CFrame::SetCollisionOBBox(COrientedBoundingBox3D* box)
{
	// Counts change only when a box appears or goes; replacing one box by another leaves them. A
	// non-root frame counts itself 0 or 1, and the root keeps the tree's total, its own box
	// included.
	const bool had = m_pCollisionOBB != nullptr;
	delete m_pCollisionOBB;
	m_pCollisionOBB = box;
	const bool has = box != nullptr;
	if (had == has)
		return;
	if (!IsRoot())
		m_iCollisionOBBCount = has ? 1 : 0;
	m_pRootFrame->m_iCollisionOBBCount += has ? 1 : -1;
}

void CFrame::SetOBBox(COrientedBoundingBox3D* box)
{
	// Setting the same pointer again does not delete it; the frame owns whatever box it holds.
	if (box != m_pOBB)
		delete m_pOBB;
	m_pOBB = box;
}

void CFrame::SetAABBox(const CAABBox* box)
{
	// The first box wins and later calls are ignored; the frame keeps its own copy.
	if (m_pAABB || !box)
		return;
	m_pAABB = new (std::nothrow) CAABBox(*box);
}

void CFrame::SetGeneratedSphere(Mgc::Sphere* sphere)
{
	if (sphere != m_pSphere)
		delete m_pSphere;
	m_pSphere = sphere;
}

// --- Channel data ---

_C_VERTEX_CHANNEL_DATA* CFrame::GetMeshCustomVertexData()
{
	return m_MeshCustomVertexData.GetVertCount() > 0 ? &m_MeshCustomVertexData : nullptr;
}

IVertexDataChannels* CFrame::CreateVertexDataChannels()
{
	if (!m_pVertexDataChannels)
		m_pVertexDataChannels = new (std::nothrow) CVertexDataChannels();
	return m_pVertexDataChannels;
}

_C_VERTEX_CHANNEL_DATA* CFrame::GetCustomVertexData(int instance)
{
	// -1 asks for the mesh-level set; other ids give this frame's per-instance set, null when out
	// of range or never made.
	if (instance == -1)
		return GetMeshCustomVertexData();
	if (instance < 0 || static_cast<uint32_t>(instance) >= m_InstanceVertexData.GetSize())
		return nullptr;
	return m_InstanceVertexData[static_cast<uint32_t>(instance)];
}

// --- Lookup ---

CFrame* CFrame::GetFrame(const char* name)
{
	if (!name)
		return nullptr;
	// Case-insensitive and depth-first, this frame before its children; of two frames sharing a
	// name only the first found is reachable.
	if (strcasecmp(m_szName, name) == 0)
		return this;
	for (CFrame* child : m_Children)
		if (CFrame* found = child->GetFrame(name))
			return found;
	return nullptr;
}

CFrame* CFrame::GetMeshedFrame()
{
	// Looks only one level down: a mesh on a grandchild is not found.
	if (m_pMesh)
		return this;
	for (CFrame* child : m_Children)
		if (child->m_pMesh)
			return child;
	return nullptr;
}

// The name is ignored; unlike the other overload, this returns this frame rather than null when
// neither it nor a direct child has a mesh.
CFrame* CFrame::GetMeshedFrame(const char*)
{
	if (!m_pMesh)
		for (CFrame* child : m_Children)
			if (child->m_pMesh)
				return child;
	return this;
}

CFrameInstanceData* CFrame::GetMeshedFrameInstanceData(CFrame* frame, int instance, CFrame** out)
{
	// Follows only first children: the walk goes down child 0 until it meets a mesh, so a mesh
	// under a later child yields null.
	while (frame && !frame->m_pMesh)
		frame = frame->m_Children.Empty() ? nullptr : frame->m_Children[0];
	if (out)
		*out = frame;
	return frame ? frame->GetInstanceData(instance) : nullptr;
}

CFrameInstanceData* CFrame::GetMeshedFrameInstanceData(const char* name, int instance, CFrame** out)
{
	return GetMeshedFrameInstanceData(GetFrame(name), instance, out);
}

const char* CFrame::GetBranchName() const
{
	// An unnamed frame is reported by its nearest named ancestor; with no name anywhere it returns
	// its own empty name.
	for (const CFrame* f = this; f; f = f->m_pParentFrame)
		if (f->m_szName[0])
			return f->m_szName;
	return m_szName;
}

base::_SMatrix* CFrame::GetCombinedMatrix(int instance)
{
	// -1 gives the frame's own matrix, which TransformFrame updates only when the selected
	// instance has no record here.
	if (instance == -1)
		return &m_CombinedMatrix;
	CFrameInstanceData* data = GetInstanceData(instance);
	return data ? &data->m_CombinedMatrix : nullptr;
}

base::_SMatrix* CFrame::GetCombinedMatrix(const char* name, int instance)
{
	CFrame* frame = GetFrame(name);
	if (!frame) {
		base::BrellAssert(1, "Frame %s not found", name ? name : "");
		return nullptr;
	}
	return frame->GetCombinedMatrix(instance);
}

base::_SMatrix* CFrame::GetMatrixPtr(int instance, base::EMatrixAccess access)
{
	// -1 hands out the pivot, shared by every instance. For an instance id, MATRIX_WRITE marks the
	// record changed so TransformFrame includes its local matrix; reading does not.
	if (instance == -1)
		return &m_PivotMatrix;
	CFrameInstanceData* data = GetInstanceData(instance);
	if (!data)
		return nullptr;
	if (access == base::MATRIX_WRITE)
		data->m_bChanged = 1;
	return &data->m_LocalMatrix;
}

base::_SMatrix* CFrame::GetMatrixPtr(const char* name, int instance, base::EMatrixAccess access)
{
	CFrame* frame = GetFrame(name);
	if (!frame) {
		base::BrellAssert(1, "Frame %s not found", name ? name : "");
		return nullptr;
	}
	return frame->GetMatrixPtr(instance, access);
}

CFrameInstanceData* CFrame::GetInstanceData(int instance) const
{
	if (instance < 0 || static_cast<uint32_t>(instance) >= m_Instances.GetSize())
		return nullptr;
	return m_Instances[static_cast<uint32_t>(instance)];
}

// --- Instances ---

void CFrame::SetFrameInstanceCnt(int capacity, bool recurse)
{
	// Slots are added from the new top id down, so the root's free stack gets the lowest new id on
	// top: growing 4 to 8 pushes 7, 6, 5, 4 and CreateInstance pops 4 first.
	for (int id = capacity - 1; id >= m_iInstanceCapacity; --id) {
		// Only the root keeps free ids and custom textures; every frame keeps records, shadow
		// volumes and vertex data per slot.
		if (IsRoot()) {
			m_FreeIds.Add(id);
			m_CustomTextures.Add(nullptr);
		}
		m_ShadowVolumes.Add(nullptr);
		m_InstanceVertexData.Add(nullptr);
		m_Instances.Add(nullptr);
	}
	// Capacity never shrinks here; a smaller value adds nothing.
	if (capacity > m_iInstanceCapacity)
		m_iInstanceCapacity = capacity;
	if (recurse)
		for (CFrame* child : m_Children)
			child->SetFrameInstanceCnt(capacity, true);
}

void CFrame::SelectInstance(int id)
{
	if (!IsRoot()) {
		base::BrellAssert(1, "pRootFrame!=this");
		return;
	}
	m_iSelectedInstance = id;
}

int CFrame::CreateInstance()
{
	if (!IsRoot()) {
		base::BrellAssert(1, "pRootFrame!=this");
		return -1;
	}
	// When no id is free, every frame's arrays double; growth stops once capacity passes 2^20.
	while (m_FreeIds.Empty()) {
		const int before = m_iInstanceCapacity;
		if (before > (1 << 20)) {
			base::BrellAssert(1, "CFrame::CreateInstance: no more than %d instances", before);
			return -1;
		}
		SetFrameInstanceCnt(before * 2, true);
		if (m_FreeIds.Empty())
			return -1;  // the arrays could not grow (reported)
	}
	const int id = m_FreeIds[m_FreeIds.GetSize() - 1];
	m_FreeIds.pop_back();
	// Creates or resets the id's record in every frame, merging each meshed descendant's channel
	// data into the root's per-instance set.
	InitSubFrame(id, &m_InstanceVertexData);
	return id;
}

bool CFrame::DeleteInstance(int id)
{
	if (!IsRoot()) {
		base::BrellAssert(1, "pRootFrame!=this");
		return false;
	}
	// An id is in use exactly while the root's record exists: any other is
	// refused, so that no id is handed out twice.
	if (!GetInstanceData(id)) {
		base::BrellAssert(1, "CFrame::DeleteInstance(): instance id %d is not in use", id);
		return false;
	}
	// Pushed back on the free stack, so the next CreateInstance reuses this id first. Vertex data
	// is kept and reused when the id returns.
	m_FreeIds.Add(id);
	DeleteSubFrame(id);
	return true;
}

namespace {

template <class T>
void DeleteSlot(base::TArray<T*>& array, uint32_t slot)
{
	// Out-of-range slots are ignored; nulling the slot makes it read as empty to GetInstanceData.
	if (slot < array.GetSize()) {
		delete array[slot];
		array[slot] = nullptr;
	}
}

}  // namespace

void CFrame::FreeSlot(uint32_t slot, bool vertexData)
{
	DeleteSlot(m_Instances, slot);
	DeleteSlot(m_ShadowVolumes, slot);
	if (IsRoot())
		DeleteSlot(m_CustomTextures, slot);
	if (vertexData)
		DeleteSlot(m_InstanceVertexData, slot);
}

void CFrame::DeleteSubFrame(int id)
{
	FreeSlot(static_cast<uint32_t>(id), false);
	for (CFrame* child : m_Children)
		child->DeleteSubFrame(id);
}

void CFrame::InitSubFrame(int id, base::TArray<_C_VERTEX_CHANNEL_DATA*>* rootData)
{
	// An id outside 0..capacity-1 is reported, and nothing in this frame or below is touched.
	if (id >= m_iInstanceCapacity) {
		base::BrellAssert(1, "InitSubFrame: array limit exceeded");
		return;
	}
	if (id < 0) {
		base::BrellAssert(1, "CFrame::InitSubFrame(): invalid instance id");
		return;
	}
	const uint32_t slot = static_cast<uint32_t>(id);
	CFrameInstanceData*& record = m_Instances[slot];
	// An existing record is reused and reset, losing its animator and rotation list; its combined
	// matrix stays as it was until the next TransformFrame.
	if (!record)
		record = new (std::nothrow) CFrameInstanceData();
	if (record) {
		record->ReleaseParts();
		// An initially hidden frame starts each instance invisible, which also stops the render
		// walks descending into its children for that instance.
		record->m_bVisible = m_bInitiallyHidden ? 0 : 1;
		record->m_bAbsolute = 0;
		record->m_pPivot = &m_PivotMatrix;
		record->m_bChanged = 0;
		base::CBrell3DMath::SetIdentityMatrix(record->m_LocalMatrix);
	}
	// Made only with a shadow mesh and an empty slot, so an id reinitialised without being deleted
	// keeps its volume.
	if (m_pShadowMesh && !m_ShadowVolumes[slot])
		m_ShadowVolumes[slot] = new (std::nothrow) shadow::CShadowVolumeInstance(m_pShadowMesh);
	// Children go before this frame's channel data, so the root's shared set receives deeper
	// meshes' channels first.
	for (CFrame* child : m_Children)
		child->InitSubFrame(id, rootData);
	if (m_pMesh && m_pMesh->GetChannelData().GetVertCount() > 0) {
		_C_VERTEX_CHANNEL_DATA*& own = m_InstanceVertexData[slot];
		if (!own)
			own = new (std::nothrow) _C_VERTEX_CHANNEL_DATA();
		// The frame's own set is filled only while empty, so a reused id keeps its channels; the
		// shared set below is combined into on every call.
		if (own && own->GetVertCount() == 0)
			_C_VERTEX_CHANNEL_DATA::CombineChannel(own, &m_pMesh->GetChannelData(), false, false);
		// Skipped for the root itself, whose own array is the shared one, and when the shared
		// array has no such slot.
		if (rootData && rootData != &m_InstanceVertexData && slot < rootData->GetSize()) {
			_C_VERTEX_CHANNEL_DATA*& shared = (*rootData)[slot];
			if (!shared)
				shared = new (std::nothrow) _C_VERTEX_CHANNEL_DATA();
			_C_VERTEX_CHANNEL_DATA::CombineChannel(shared, &m_pMesh->GetChannelData(), false, false);
		}
	}
}

void CFrame::ReleaseSubFrame(bool recurse)
{
	// Frees every slot, vertex data included, and drops capacity to 0; without recurse the
	// children keep theirs.
	for (int id = m_iInstanceCapacity - 1; id >= 0; --id)
		FreeSlot(static_cast<uint32_t>(id), true);
	m_iInstanceCapacity = 0;
	m_Instances.Clear();
	m_InstanceVertexData.Clear();
	m_ShadowVolumes.Clear();
	m_CustomTextures.Clear();
	m_FreeIds.Clear();
	if (recurse)
		for (CFrame* child : m_Children)
			child->ReleaseSubFrame(true);
}

void CFrame::SetVisible(CFrame* frame, int instance, bool visible)
{
	if (!frame)
		return;
	// A meshless frame passes the flag to its first meshed direct child, so its own visibility,
	// and with it the rest of its subtree, is left as it was.
	CFrame* target = frame->m_pMesh ? frame : frame->GetMeshedFrame();
	if (CFrameInstanceData* data = target ? target->GetInstanceData(instance) : nullptr)
		data->m_bVisible = visible ? 1 : 0;
}

void CFrame::SetVisible(const char* frameName, int instance, bool visible)
{
	SetVisible(GetFrame(frameName), instance, visible);
}

void CFrame::SetFactor(float CFrameInstanceData::*factor, int instance, float value, bool recurse)
{
	// The member pointer lets the three setters share one walk; a frame without a record for the
	// id is skipped but its children are still visited.
	if (CFrameInstanceData* data = GetInstanceData(instance))
		data->*factor = value;
	if (recurse)
		for (CFrame* child : m_Children)
			child->SetFactor(factor, instance, value, true);
}

void CFrame::SetBaseTFactor(int instance, float value, bool recurse)
{
	SetFactor(&CFrameInstanceData::m_fBaseTFactor, instance, value, recurse);
}

void CFrame::SetModTFactor(int instance, float value, bool recurse)
{
	SetFactor(&CFrameInstanceData::m_fModTFactor, instance, value, recurse);
}

void CFrame::SetBlendTFactor(int instance, float value, bool recurse)
{
	SetFactor(&CFrameInstanceData::m_fBlendTFactor, instance, value, recurse);
}

void CFrame::SetTexMatrix(int instance, base::_SMatrix* matrix, bool recurse)
{
	// Only the pointer is stored and copied into each render item, so the matrix must outlive that
	// use.
	if (CFrameInstanceData* data = GetInstanceData(instance))
		data->m_pTexMatrix = matrix;
	if (recurse)
		for (CFrame* child : m_Children)
			child->SetTexMatrix(instance, matrix, true);
}

void CFrame::SetCustomTexture(int instance, SCustomTexture* custom)
{
	CFrame* root = m_pRootFrame;
	// Custom textures live on the root per instance, whichever frame this is called on; the root
	// keeps its own copy and deletes the previous one.
	if (instance < 0 || static_cast<uint32_t>(instance) >= root->m_CustomTextures.GetSize())
		return;
	SCustomTexture*& held = root->m_CustomTextures[static_cast<uint32_t>(instance)];
	delete held;
	held = custom ? new (std::nothrow) SCustomTexture(*custom) : nullptr;
}

SCustomTexture* CFrame::GetCustomTexture(int instance) const
{
	const CFrame* root = m_pRootFrame;
	if (instance < 0 || static_cast<uint32_t>(instance) >= root->m_CustomTextures.GetSize())
		return nullptr;
	return root->m_CustomTextures[static_cast<uint32_t>(instance)];
}

void CFrame::CheckCustomTextureUsage(SCustomTexture* custom)
{
	ForSubtree([custom](CFrame& f) {
		// Each meshed frame notes whether its material uses this texture; RenderMesh and
		// DrawImmediate look up the instance's custom texture only when that flag is set.
		if (f.m_pMesh && f.m_pMaterialManager)
			f.m_bCustomTexturesUsed =
			    f.m_pMaterialManager->IsCustomTextureInMaterial(f.m_pMesh->GetRenderData().materialId, custom) ? 1 : 0;
	});
}

void CFrame::Rotate(const base::SVector3D& axis, float angle)
{
	// Rotates about the frame's origin, taken from the translation row of the combined matrix left
	// by the last TransformFrame.
	const base::SVector3D centre(m_CombinedMatrix.m[3][0], m_CombinedMatrix.m[3][1], m_CombinedMatrix.m[3][2]);
	RotateObject(centre, axis, angle);
}

void CFrame::RotateObject(const base::SVector3D& point, const base::SVector3D& axis, float angle)
{
	// The pivot is copied because RotateTransformMatrix reads one matrix and writes another; the
	// change reaches every instance.
	const base::_SMatrix before = m_PivotMatrix;
	base::CBrell3DMath::RotateTransformMatrix(before, m_PivotMatrix, point, axis, angle);
}

// --- Animation ---

IFrameAnimator* CFrame::GetFrameAnimator(int instance)
{
	// Records come from the root for any frame this is called on, so every frame returns the same
	// animator for an id.
	CFrameInstanceData* data = m_pRootFrame->GetInstanceData(instance);
	if (!data)
		return nullptr;
	if (!data->m_pFrameAnimator)
		data->m_pFrameAnimator = new CFrameAnimator(instance, data, kAnimatorSeconds);  // the record holds it
	return data->m_pFrameAnimator;
}

void CFrame::Animate(int instance)
{
	if (CFrameInstanceData* data = m_pRootFrame->GetInstanceData(instance); data && data->m_pFrameAnimator)
		data->m_pFrameAnimator->Animate();
}

bool CFrame::SetupFrameTransformer(const char* name, int instance, CFrameTransformer* transformer)
{
	// A null transformer, unknown name or id without a record gives false; otherwise the record is
	// both rotated and moved and the nearest meshed frame is attached.
	CFrame* frame = transformer ? GetFrame(name) : nullptr;
	CFrameInstanceData* data = frame ? frame->GetInstanceData(instance) : nullptr;
	if (!data)
		return false;
	transformer->SetRotateFrameInstanceData(data);
	transformer->SetMoveFrameInstanceData(data);
	transformer->SetMeshFrame(frame->GetMeshedFrame());
	return true;
}

// --- Per frame ---

void CFrame::ApplyRotationList(CFrameInstanceData* instance)
{
	if (!instance || !instance->m_pRotationList || instance->m_pRotationList->Empty())
		return;
	// Multiplied in list order from identity; the result replaces the local matrix's rotation and
	// any scale, the translation row is copied back, and the record is marked changed so
	// TransformFrame uses it.
	base::SQuaternion product = base::SQuaternion::Identity();
	for (const base::SQuaternion* q : *instance->m_pRotationList)
		product = product * *q;
	base::_SMatrix rotation;
	product.ToMatrix(rotation);
	for (int k = 0; k < 3; ++k)
		rotation.m[3][k] = instance->m_LocalMatrix.m[3][k];
	instance->m_LocalMatrix = rotation;
	instance->m_bChanged = 1;
}

int CFrame::TransformFrame(CFrame* parent) { return TransformFrameImpl(parent, false); }

int CFrame::TransformFrameLog(CFrame* parent) { return TransformFrameImpl(parent, true); }

int CFrame::TransformFrameImpl(CFrame* parent, bool log)
{
	// One instance id serves the whole walk; the root is called with a null parent.
	const int id = SelectedId();
	CFrameInstanceData* instance = GetInstanceData(id);
	ApplyRotationList(instance);
	if (instance) {
		const CFrameInstanceData* up = parent ? parent->GetInstanceData(id) : nullptr;
		// A parent without a record lends its own combined matrix; at the root the reference is
		// bound to the pivot but not used.
		const base::_SMatrix& parentMatrix = up ? up->m_CombinedMatrix : (parent ? parent->m_CombinedMatrix : m_PivotMatrix);
		// At the root local acts before pivot; below it local, then pivot, then parent. An
		// unchanged record skips its local matrix, and an absolute one keeps whatever combined
		// matrix was written into it.
		if (!parent)
			instance->m_CombinedMatrix = instance->m_bChanged ? Mul(instance->m_LocalMatrix, m_PivotMatrix) : m_PivotMatrix;
		else if (instance->m_bAbsolute) {
			// kept as its owner wrote it
		} else if (instance->m_bChanged)
			instance->m_CombinedMatrix = Mul(Mul(instance->m_LocalMatrix, m_PivotMatrix), parentMatrix);
		else
			instance->m_CombinedMatrix = Mul(m_PivotMatrix, parentMatrix);
		if (log)
			LOGMATRIX(&instance->m_CombinedMatrix, GetBranchName());
	} else {
		// A frame without a record still updates its own matrix, which children with records use
		// in place of a parent record.
		m_CombinedMatrix = parent ? Mul(m_PivotMatrix, parent->m_CombinedMatrix) : m_PivotMatrix;
		if (log)
			LOGMATRIX(&m_CombinedMatrix, GetBranchName());
	}
	// Children come after the parent, so each sees its parent's new matrix.
	for (CFrame* child : m_Children)
		child->TransformFrameImpl(this, log);
	return 1;
}

bool CFrame::InBand(float distance) const
{
	// The offset shifts the distance first: with offset 5, lodNear 10 and lodFar 50, distances 5
	// to 45 are in band.
	const SMeshRenderData& d = m_pMesh->GetRenderData();
	const float at = distance + d.distanceOffset;
	return d.lodNear <= at && at <= d.lodFar;
}

int CFrame::RenderFrame(int damageLevel, const CFrame*, float depth, float distance, int itemPass, bool twoPass)
{
	CFrameInstanceData* instance = Selected();
	// No record for the selected id means nothing in this subtree is drawn.
	if (!instance)
		return 1;
	// Children are queued first and only while this frame is visible; a hidden frame still queues
	// its billboards and shadow below.
	if (instance->m_bVisible)
		for (CFrame* child : m_Children)
			child->RenderFrame(damageLevel, this, depth, distance, itemPass, twoPass);
	const SFrameConfig config = FrameConfig();
	// Lighting meshes are skipped, billboards and shadow included, unless the config enables them.
	if (IsLightingMesh() && !config.lightingMeshes)
		return 1;
	if (!m_Billboards.Empty())
		RenderBillboards(depth, distance);
	if (m_pMesh && m_uMeshObjectType != kMeshObjectNever && instance->m_bVisible && m_iDamageLevel == damageLevel)
		RenderMesh(instance, depth, distance, itemPass, twoPass);
	IBrell3D* renderer = IBrell3D::m_pSingleton;
	if (m_pShadowMesh && renderer && config.stencilShadows && !(instance->m_uFlags & CFrameInstanceData::kNoStencilShadow)) {
		// The volume's matrix pointer is set each frame to the record's combined matrix.
		const uint32_t slot = static_cast<uint32_t>(SelectedId());
		if (shadow::CShadowVolumeInstance* volume = slot < m_ShadowVolumes.GetSize() ? m_ShadowVolumes[slot] : nullptr) {
			volume->SetMatrixPtr(&instance->m_CombinedMatrix);
			renderer->AddShadowVolume(volume);
		}
	}
	return 1;
}

void CFrame::RenderBillboards(float depth, float distance)
{
	IBrell3D* renderer = IBrell3D::m_pSingleton;
	IBrellBillboardRenderer* billboards = renderer ? renderer->GetBillboardRenderer() : nullptr;
	CFrameInstanceData* instance = Selected();
	if (!billboards || !instance)
		return;
	const base::_SMatrix& m = instance->m_CombinedMatrix;
	const base::SVector3D p(m.m[3][0], m.m[3][1], m.m[3][2]);
	// The side vector comes from the view matrix's first row flattened to the ground plane, so
	// billboards turn only about the vertical axis; it stays (1,0,0) without a device or view, and
	// a zero-length vector is not normalised.
	base::SVector3D r(1.0f, 0.0f, 0.0f);
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton)
		if (const base::_SMatrix* view = device->GetTransform(TT_VIEW)) {
			r = base::SVector3D(view->m[0][0], 0.0f, -view->m[0][2]);
			const float length = r.Length();
			if (length != 0.0f)
				r = base::SVector3D(r.x / length, 0.0f, r.z / length);
		}
	for (const CBillboard* b : m_Billboards) {
		// Billboards outside fadeInStart..fadeOutEnd are not drawn.
		if (!(b->fadeInStart <= distance && distance <= b->fadeOutEnd))
			continue;
		billboards->BeginBatch(b->materialId, nullptr, IBrellBillboardRenderer::EBillboardFaceType_Quad);
		IBrellBillboardRenderer::SBillboardVertex* v = billboards->RenderBillboard(std::round(depth));
		if (v) {
			float f = 1.0f;
			// Example: fadeInStart 10, fadeInEnd 20 and distance 15 give f 0.5 and alpha 128.
			if (distance < b->fadeInEnd)
				f = Ramp(distance, b->fadeInStart, b->fadeInEnd);
			else if (distance > b->fadeOutStart)
				f = 1.0f - Ramp(distance, b->fadeOutStart, b->fadeOutEnd);
			const uint32_t alpha = static_cast<uint32_t>(std::lround(255.0f * Clamp01(f)));
			for (int k = 0; k < 4; ++k) {
				const SBillboardCorner& c = b->corners[k];
				// The horizontal offset runs along the side vector and the vertical one straight
				// up in world space; the corner colour's alpha is replaced by the fade.
				v[k].x = p.x - r.x * c.horizontal;
				v[k].y = p.y + c.vertical;
				v[k].z = p.z - r.z * c.horizontal;
				v[k].nx = c.nx;
				v[k].ny = c.ny;
				v[k].nz = c.nz;
				v[k].colour = (c.colour & 0x00FFFFFFu) | (alpha << 24);
				v[k].u = c.u;
				v[k].v = c.v;
			}
		}
		// Called even when RenderBillboard returned null, so each BeginBatch is paired.
		billboards->EndBatch();
	}
}

void CFrame::RenderMesh(CFrameInstanceData* instance, float depth, float distance, int itemPass, bool twoPass)
{
	IBrell3D* renderer = IBrell3D::m_pSingleton;
	SMeshRenderData& d = m_pMesh->GetRenderData();
	// Buffers are filled on the first draw; after a failed fill the mesh is skipped for good.
	if (d.bFillBufferOnRender)
		m_pMesh->FillVBIB();
	if (!renderer || m_pMesh->HasFillFailed() || !InBand(distance))
		return;
	float f = 1.0f;
	// Example: lodNear 10, fadeInEnd 20 and distance 12 give f 0.2; with factor 1, a is 0.2 and
	// the mesh is depth-sorted.
	if (distance < d.fadeInEnd)
		f = Ramp(distance, d.lodNear, d.fadeInEnd);
	else if (distance > d.fadeOutStart)
		f = 1.0f - Ramp(distance, d.fadeOutStart, d.lodFar);
	const float a = instance->GetFactor() * f;
	const SFrameConfig config = FrameConfig();
	SRenderItem* item = nullptr;
	// Opaque when fully faded in and not always sorted, or when the config treats alpha as opaque;
	// meshes above minVertices go to the bucket keyed by pool slot, smaller ones to the list keyed
	// by material id. Zero alpha queues nothing.
	if ((!d.alwaysSorted && a >= 1.0f) || config.alphaAsOpaque) {
		if (d.vertexCount > config.minVertices) {
			if (d.bufferSlot != kMeshPoolNoSlot)
				item = renderer->AddToMaterialBucket(static_cast<float>(static_cast<uint32_t>(d.bufferSlot)));
		} else {
			item = renderer->AddToPreTransformedList(static_cast<float>(static_cast<uint32_t>(d.materialId)));
		}
	} else if (a > 0.0f) {
		const float at = depth + d.distanceOffset;
		// Sorted by view depth plus the mesh offset, not by the LOD distance.
		item = twoPass ? renderer->AddDepthSortedObjectTwoPass(at) : renderer->AddDepthSortedObject(at);
	}
	if (!item)
		return;
	const int id = SelectedId();
	item->drawData = &d;
	// A linked frame's matrix for the id, when it has one, replaces this instance's.
	item->worldMatrix = m_pFrameLink && m_pFrameLink->GetCombinedMatrix(id) ? m_pFrameLink->GetCombinedMatrix(id)
	                                                                        : &instance->m_CombinedMatrix;
	item->pass = static_cast<uint8_t>(itemPass);
	item->channelData = nullptr;
	item->customTextures = m_bCustomTexturesUsed ? GetCustomTexture(id) : nullptr;
	item->textureMatrix = instance->m_pTexMatrix;
	// a is clamped, so a factor above 1 still stores 255; the cast truncates, so 0.5 gives 127.
	item->alpha = static_cast<uint8_t>(Clamp01(a) * 255.0f);
}

int CFrame::RenderFrameImmediate(int damageLevel, CFrame*, float distance, bool applyMaterial)
{
	CFrameInstanceData* instance = Selected();
	if (!instance)
		return 1;
	// Unlike RenderFrame this applies the rotation list itself, and a hidden frame skips its own
	// mesh as well as its children.
	ApplyRotationList(instance);
	if (instance->m_bVisible)
		for (CFrame* child : m_Children)
			child->RenderFrameImmediate(damageLevel, this, distance, applyMaterial);
	if (!instance->m_bVisible || !m_pMesh)
		return 1;
	SMeshRenderData& d = m_pMesh->GetRenderData();
	if (d.bFillBufferOnRender)
		m_pMesh->FillVBIB();
	if (m_pMesh->HasFillFailed())
		return 1;
	if (instance->GetFactor() > 0.0f && d.vertexBuffer && d.indexBuffer && d.meshObjectType == kMeshObjectRender &&
	    InBand(distance) && m_iDamageLevel == damageLevel && m_uMeshObjectType != kMeshObjectNever &&
	    DoRenderImmediate())
		DrawImmediate(instance, applyMaterial);
	return 1;
}

void CFrame::DrawImmediate(CFrameInstanceData* instance, bool applyMaterial)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return;
	const SMeshRenderData& d = m_pMesh->GetRenderData();
	d.vertexBuffer->SetStreamSource(0, 0);
	d.indexBuffer->SetIndices(d.baseVertexIndex);
	// Custom textures are swapped in only around Apply and put back right after, so other users of
	// the material see its own textures.
	if (applyMaterial && m_pMaterialManager && (d.materialId != -1 || m_bCustomTexturesUsed)) {
		if (IBrellMaterial* material = m_pMaterialManager->GetMaterial(d.materialId)) {
			const SCustomTexture* custom = m_bCustomTexturesUsed ? GetCustomTexture(SelectedId()) : nullptr;
			if (custom)
				m_pMaterialManager->ReplaceTextures(d.materialId, custom);
			material->Apply(255);
			if (custom)
				m_pMaterialManager->RestoreTextures(d.materialId, custom);
			// The reference GetMaterial handed out is dropped once the material is applied.
			material->Release();
		}
	}
	switch (d.vertexFormat) {
	case 0x25: device->SelectSkinShader(0, 4); break;
	case 0x65: device->SelectSkinShader(0, 5); break;
	case 0x7D: device->SelectSkinShader(0, 6); break;
	default: break;
	}
	device->SetTransform(TT_WORLD, &instance->m_CombinedMatrix);
	device->DrawIndexedPrimitive(static_cast<EPrimitiveType>(d.primitiveType), 0, d.vertexCount, d.baseVertexIndex,
	                             d.startIndex, d.primitiveCount);
}

bool CFrame::HasFrameChanged(int damageLevel, const CFrame*, float distance)
{
	CFrameInstanceData* instance = Selected();
	if (!instance)
		return false;
	// True as soon as a visible descendant, or this frame, has a drawable mesh in band at this
	// damage level that the last FillStaticMesh did not bake.
	if (instance->m_bVisible)
		for (CFrame* child : m_Children)
			if (child->HasFrameChanged(damageLevel, this, distance))
				return true;
	return m_pMesh && InBand(distance) && m_iDamageLevel == damageLevel && m_uMeshObjectType != kMeshObjectNever &&
	       !instance->m_bInStaticMesh;
}

bool CFrame::FillStaticMesh(IStaticMesh* staticMesh, int damageLevel, const CFrame*, float distance)
{
	CFrameInstanceData* instance = Selected();
	if (!staticMesh || !instance)
		return false;
	// Cleared first and set only at the end, so a frame whose children or own mesh fail stays
	// unbaked and HasFrameChanged reports it.
	instance->m_bInStaticMesh = 0;
	ApplyRotationList(instance);
	// Children are skipped while this frame is hidden; its own mesh is not checked for visibility
	// here.
	if (instance->m_bVisible)
		for (CFrame* child : m_Children)
			if (!child->FillStaticMesh(staticMesh, damageLevel, this, distance))
				return false;
	if (m_pMesh) {
		const SMeshRenderData& d = m_pMesh->GetRenderData();
		// Only meshes with system copies are added; others are skipped yet still count as baked.
		if (d.systemVertices && d.systemIndices && InBand(distance) && m_iDamageLevel == damageLevel &&
		    m_uMeshObjectType != kMeshObjectNever && !staticMesh->AddMeshDesc(&d, &instance->m_CombinedMatrix))
			return false;
	}
	instance->m_bInStaticMesh = 1;
	return true;
}
