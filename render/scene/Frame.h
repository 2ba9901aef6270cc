// Frame trees: the node tree of a loaded model and what it answers.
//
// A model is a tree of CFrame nodes (a pivot matrix relative to the parent, at
// most one mesh, billboards, bounding volumes, a shadow mesh). One tree serves
// every placed copy of the model: what differs per copy (combined matrices,
// visibility, fading, custom textures, the rotation list) lives in
// CFrameInstanceData records, one per instance id, in every frame of the
// tree. The caller selects an instance on the root (SelectInstance) before it
// transforms, renders or queries the tree; -1 works on the frames' own
// matrices (what the loader transforms once).
//
// Per frame: TransformFrame computes the combined matrices, RenderFrame hands
// each visible mesh to the scene renderer as a render item (material bucket,
// pre-transformed list or depth-sorted by its fade) and draws the billboards
// through the billboard renderer; RenderFrameImmediate draws at once.
// Besides drawing a tree answers bounding volumes in world space, a ray test
// against its meshes' triangles (through each mesh's sphere hierarchy),
// exports its collision boxes into collision meshes, turns marker triangles
// ("Weapon3", "Exhaust1", ...) into points of vertex channel data and draws
// debug views through the vector drawing system (object 6).
//
// Limits: the instance capacity starts at 8 and doubles for the whole tree;
// frame names hold 31 characters; marker numbers above kMaxMarkerNumber are
// refused. Frames are reference counted (base::IBCom); a frame holds one
// reference to each child, its mesh and its shadow mesh. Failures report
// through the engine's assertion and go on. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/Matrix.h"
#include "base/OrientedBox.h"
#include "base/Quaternion.h"
#include "base/SpatialHierarchy.h"
#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"
#include "platform/mgc/Mgc.h"
#include "render/scene/Brell3D.h"
#include "render/scene/VertexChannelData.h"
#include "terrain/col/Contact.h"

#include <cstdint>

class CAABBox;
class CFrame;
class CFrameTransformer;
class IBrellMaterialManager;
class IFrameAnimator;
class IStaticMesh;
class IVectorSystem;
namespace col {
class CCollisionMesh;
}
namespace shadow {
class CShadowVolumeInstance;
class CShadowVolumeMesh;
}  // namespace shadow

namespace base {
// How a caller means to use a matrix it asks for: writing marks it changed.
enum EMatrixAccess : int32_t
{
	MATRIX_READ = 0,
	MATRIX_WRITE = 1,
};
}  // namespace base

constexpr int kFrameNameChars = 31;
constexpr int kInitialInstanceCapacity = 8;
constexpr int kMaxMarkerNumber = 1000;
constexpr uint32_t kMeshObjectRender = 1;   // a mesh that is drawn
constexpr uint32_t kMeshObjectNever = 8;    // a frame of this type is never drawn
constexpr uint32_t kMaterialTypeNoRayTest = 11;

// What a loader passes to the frame constructor: the pivot matrix, then the
// name (of which 31 characters are taken).
struct SFrameDesc
{
	base::_SMatrix pivot;
	char name[kFrameNameChars + 1];
};

// The description a loader fills (from all zeros) for CFrame::AddMesh.
struct SMeshDesc
{
	float lodNear, fadeInEnd, fadeOutStart, lodFar;
	float distanceOffset;
	uint8_t bFillBufferOnRender;
	uint32_t baseVertexIndex;
	uint32_t vertexCount;
	uint32_t startIndex;
	uint32_t primitiveCount;
	uint32_t vertexFormat;
	int32_t bufferSlot;
	IBrellVertexBuffer* vertexBuffer;
	IBrellIndexBuffer* indexBuffer;
	int32_t materialId;
	uint32_t vertexStride;
	void* systemVertices;
	uint16_t* systemIndices;
	void* groupedVertices;
	uint32_t primitiveType;
	uint32_t alwaysSorted;
	uint32_t meshObjectType;
	_C_VERTEX_CHANNEL_DATA channelData;
	IVertexDataChannels* vertexDataChannels;
	float boxMin[3];
	float boxMax[3];
};

// A mesh of a frame: its draw record, channel data and triangle hierarchy.
class CMesh : public base::IBCom
{
public:
	// The vertex stride of the system copy the triangle hierarchy and the ray
	// test read.
	static constexpr uint32_t kSystemVertexStride = 48;

	explicit CMesh(const SMeshDesc& desc);
	~CMesh() override;

	// Copies the system geometry into the shared buffers of the mesh data
	// pool; false (reported, the mesh stays undrawn) when the pool refuses,
	// a buffer is missing or a lock fails.
	bool FillVBIB();
	// The last FillVBIB failed: the mesh is not drawn.
	bool HasFillFailed() const { return m_bFillFailed; }

	SMeshRenderData& GetRenderData() { return m_Data; }
	const SMeshRenderData& GetRenderData() const { return m_Data; }
	_C_VERTEX_CHANNEL_DATA& GetChannelData() { return m_ChannelData; }
	IVertexDataChannels* GetVertexDataChannels() const { return m_pVertexDataChannels; }
	const CSpatialHierarchy& GetSpatialHierarchy() const { return m_Hierarchy; }
	const float* GetBoxMin() const { return m_afBoxMin; }
	const float* GetBoxMax() const { return m_afBoxMax; }
	// The corner positions of a triangle of the system copy; false outside.
	bool GetTriangle(uint32_t triangle, base::SVector3D corners[3]) const;

private:
	void BuildHierarchy();

	SMeshRenderData m_Data;
	_C_VERTEX_CHANNEL_DATA m_ChannelData;
	IVertexDataChannels* m_pVertexDataChannels;
	float m_afBoxMin[3];
	float m_afBoxMax[3];
	CSpatialHierarchy m_Hierarchy;
	bool m_bFillFailed = false;
};

struct SBillboardCorner
{
	float horizontal, vertical, depth;  // offsets from the frame's position
	float nx, ny, nz;
	uint32_t colour;                    // ARGB; the alpha byte is replaced
	float u, v;
};

struct SBillboardDesc
{
	SBillboardCorner corners[4];
	float fadeInStart, fadeInEnd, fadeOutStart, fadeOutEnd;
	uint32_t materialId;  // of the billboard renderer
};
using CBillboard = SBillboardDesc;

// Standard texture handles of a copy and their replacements.
struct SCustomTexture;

class CFrameInstanceData
{
public:
	static constexpr uint32_t kNoStencilShadow = 1;

	CFrameInstanceData();
	CFrameInstanceData(const CFrameInstanceData&) = delete;
	CFrameInstanceData& operator=(const CFrameInstanceData&) = delete;
	virtual ~CFrameInstanceData();

	void SetBaseTFactor(float f) { m_fBaseTFactor = f; }
	void SetModTFactor(float f) { m_fModTFactor = f; }
	void SetBlendTFactor(float f) { m_fBlendTFactor = f; }
	void SetTexMatrix(base::_SMatrix* m) { m_pTexMatrix = m; }
	void SetDamageLevel(int level) { m_iDamageLevel = level; }
	// The product of the three factors.
	float GetFactor() const { return m_fBaseTFactor * m_fModTFactor * m_fBlendTFactor; }
	// Adds a quaternion once; takes out the first equal pointer.
	void AddQuaternion(base::SQuaternion* q);
	void RemoveQuaternion(base::SQuaternion* q);
	// Frees the rotation list and the vertex data channels.
	void ReleaseParts();

	uint32_t m_uFlags = 0;
	float m_fBaseTFactor = 1.0f;
	float m_fModTFactor = 1.0f;
	float m_fBlendTFactor = 1.0f;
	base::_SMatrix* m_pTexMatrix = nullptr;
	base::_SMatrix* m_pPivot = nullptr;
	base::_SMatrix m_CombinedMatrix;
	uint8_t m_bVisible = 1;
	IFrameAnimator* m_pFrameAnimator = nullptr;  // made by the animation layer
	int m_iDamageLevel = 0;
	uint8_t m_bInStaticMesh = 0;
	base::TArray<base::SQuaternion*>* m_pRotationList = nullptr;
	uint8_t m_bAbsolute = 0;
	base::_SMatrix m_LocalMatrix;
	uint8_t m_bChanged = 0;
	// The copy's own channels. An instance never takes over the mesh's
	// channel pointer (CMesh::GetVertexDataChannels, shared by every copy):
	// the .x object makes this one per instance on its first Transform and
	// fills it with the channel positions of the copy.
	IVertexDataChannels* m_pVertexDataChannels = nullptr;
};

// The result of a ray test against a model's frames: the contact's normal,
// position and squared distance, the frame's material type, and the frames
// hit as indices into the caller's frame list.
class CBrell3DFileContact : public col::IContact
{
public:
	static constexpr int kMaxFrames = 32;

	uint16_t m_auFrameList[kMaxFrames] = {};
	int32_t m_iFrameCount = 0;
	int32_t m_iHitIndex = -1;
};
static_assert(sizeof(CBrell3DFileContact) <= col::kContactElementBytes);

class CFrame : public base::IBCom
{
public:
	// Flag bits.
	static constexpr uint32_t FLAG_RENDER_IMMEDIATE = 1;
	static constexpr uint32_t FLAG_LIGHTING_MESH = 2;

	CFrame(const SFrameDesc* desc, CFrame* root, CFrame* parent);
	~CFrame() override;
	virtual void SetVisible(const char* frameName, int instance, bool visible);

	// --- Building ---
	CFrame* AddChildFrame(const SFrameDesc* desc);
	CMesh* AddMesh(SMeshDesc* desc);
	CBillboard* AddBillboard(const SBillboardDesc& desc);
	void AddShadowMesh(shadow::CShadowVolumeMesh* mesh);
	shadow::CShadowVolumeMesh* GetShadowMesh() const { return m_pShadowMesh; }

	// --- Accessors ---
	uint32_t GetMeshObjectType() const { return m_uMeshObjectType; }
	void SetMeshObjectType(uint32_t type) { m_uMeshObjectType = type; }
	CFrame* GetParentFrame() const { return m_pParentFrame; }
	CFrame* GetRootFrame() const { return m_pRootFrame; }
	const char* GetFrameName() const { return m_szName; }
	void SetFrameName(const char* name);
	bool HasFlag(uint32_t flags) const { return (m_uFlags & flags) == flags; }
	void ModifyFlags(uint32_t set, uint32_t clear) { m_uFlags = (m_uFlags & ~clear) | set; }
	void EnableRenderImmediate(bool on) { ModifyFlags(on ? FLAG_RENDER_IMMEDIATE : 0u, on ? 0u : FLAG_RENDER_IMMEDIATE); }
	bool DoRenderImmediate() const { return HasFlag(FLAG_RENDER_IMMEDIATE); }
	bool IsLightingMesh() const { return HasFlag(FLAG_LIGHTING_MESH); }
	void SetLightingMeshFlag(bool on) { ModifyFlags(on ? FLAG_LIGHTING_MESH : 0u, on ? 0u : FLAG_LIGHTING_MESH); }
	void SetFrameLink(CFrame* frame) { m_pFrameLink = frame; }
	CFrame* GetFrameLink() const { return m_pFrameLink; }
	uint32_t GetMaterialType() const { return m_uMaterialType; }
	void SetMaterialType(uint32_t type) { m_uMaterialType = type; }
	CMesh* GetMesh() const { return m_pMesh; }
	void SetDamageLevel(int level) { m_iDamageLevel = level; }
	int GetDamageLevel() const { return m_iDamageLevel; }
	void SetInitiallyHidden(bool hidden) { m_bInitiallyHidden = hidden; }
	int GetInstanceCapacity() const { return m_iInstanceCapacity; }
	uint32_t GetChildCount() const { return m_Children.GetSize(); }
	CFrame* GetChild(uint32_t i) const { return i < m_Children.GetSize() ? m_Children[i] : nullptr; }
	uint32_t GetBillboardCount() const { return m_Billboards.GetSize(); }
	const CBillboard* GetBillboard(uint32_t i) const { return i < m_Billboards.GetSize() ? m_Billboards[i] : nullptr; }
	int GetCollisionOBBCount() const { return m_iCollisionOBBCount; }
	// Vertex and triangle sums of the meshes under the root; null before the first.
	const uint32_t* GetSubFrameStats() const { return m_pSubFrameStats; }

	// --- Volumes (owned; the setters take the box) ---
	void SetCollisionOBBox(COrientedBoundingBox3D* box);
	COrientedBoundingBox3D* GetCollisionOBBox() const { return m_pCollisionOBB; }
	void SetOBBox(COrientedBoundingBox3D* box);
	COrientedBoundingBox3D* GetOBBox() const { return m_pOBB; }
	// The first call makes the frame's box from the given one; later calls
	// are ignored.
	void SetAABBox(const CAABBox* box);
	CAABBox* GetAABBox() const { return m_pAABB; }
	void SetGeneratedSphere(Mgc::Sphere* sphere);
	Mgc::Sphere* GetGeneratedSphere() const { return m_pSphere; }

	// --- Channel data ---
	// The root's merged channel data of the meshes, null while it is empty.
	_C_VERTEX_CHANNEL_DATA* GetMeshCustomVertexData();
	IVertexDataChannels* CreateVertexDataChannels();
	IVertexDataChannels* GetVertexDataChannels() const { return m_pVertexDataChannels; }
	_C_VERTEX_CHANNEL_DATA* GetCustomVertexData(int instance);

	// --- Lookup ---
	CFrame* GetFrame(const char* name);
	CFrame* GetMeshedFrame();
	CFrame* GetMeshedFrame(const char* name);
	CFrameInstanceData* GetMeshedFrameInstanceData(CFrame* frame, int instance, CFrame** out);
	CFrameInstanceData* GetMeshedFrameInstanceData(const char* name, int instance, CFrame** out);
	const char* GetBranchName() const;
	base::_SMatrix* GetCombinedMatrix(int instance);
	base::_SMatrix* GetCombinedMatrix(const char* name, int instance);
	base::_SMatrix* GetMatrixPtr(int instance, base::EMatrixAccess access);
	base::_SMatrix* GetMatrixPtr(const char* name, int instance, base::EMatrixAccess access);
	CFrameInstanceData* GetInstanceData(int instance) const;
	void SetPivotMatrix(const base::_SMatrix& m) { m_PivotMatrix = m; }
	const base::_SMatrix& GetPivotMatrix() const { return m_PivotMatrix; }

	// --- Instances ---
	void SelectInstance(int id);
	int GetSelectedInstance() const { return m_pRootFrame->m_iSelectedInstance; }
	// A free id, the tree's capacity doubled while none is free; -1 off the root.
	int CreateInstance();
	// False, reported, for an id that is not in use or off the root.
	bool DeleteInstance(int id);
	void SetVisible(CFrame* frame, int instance, bool visible);
	void SetBaseTFactor(int instance, float value, bool recurse);
	void SetModTFactor(int instance, float value, bool recurse);
	void SetBlendTFactor(int instance, float value, bool recurse);
	void SetTexMatrix(int instance, base::_SMatrix* matrix, bool recurse);
	// The root's custom texture record of an instance (the caller's).
	void SetCustomTexture(int instance, SCustomTexture* custom);
	SCustomTexture* GetCustomTexture(int instance) const;
	void CheckCustomTextureUsage(SCustomTexture* custom);
	bool UsesCustomTextures() const { return m_bCustomTexturesUsed != 0; }
	void Rotate(const base::SVector3D& axis, float angle);
	// --- Animation (root only) ---
	// The instance's animator, made (ticking every kAnimatorSeconds) on the
	// first request; null for an instance that does not exist.
	IFrameAnimator* GetFrameAnimator(int instance);
	// Advances the instance's animator, when it has one.
	void Animate(int instance);
	// Binds the transformer to the named frame's record of the instance;
	// false when there is no such frame or instance.
	bool SetupFrameTransformer(const char* name, int instance, CFrameTransformer* transformer);
	void RotateObject(const base::SVector3D& point, const base::SVector3D& axis, float angle);

	// --- Per frame ---
	int TransformFrame(CFrame* parent);
	int RenderFrame(int damageLevel, const CFrame* parent, float depth, float distance, int itemPass, bool twoPass);
	int RenderFrameImmediate(int damageLevel, CFrame* parent, float distance, bool applyMaterial);
	bool HasFrameChanged(int damageLevel, const CFrame* parent, float distance);
	bool FillStaticMesh(IStaticMesh* staticMesh, int damageLevel, const CFrame* parent, float distance);
	void LogStats() {}

	// --- Bounds, collision, ray test, markers, debug ---
	void CalcTransformedSphere(Mgc::Sphere& out, int instance);
	void CalcTransformedOBBox(COrientedBoundingBox3D& out, int instance);
	void CalcTransformedCollisionOBBox(COrientedBoundingBox3D& out, int instance);
	void GetTransformedAABBox(CAABBox* out, int instance);
	void GetTransformedAABBox(const char* name, CAABBox* out, int instance);
	void GetExtent(CFrame* frame, CAABBox& box, int damageLevel);
	static COrientedBoundingBox3D* GetFirstOrientedBoundingCollisionBox(CFrame* frame);
	void AddCollisionOBBToCollisionMesh(col::CCollisionMesh* mesh, const base::_SMatrix* matrix,
	                                    const base::CWorldCoordinate& position, float, const base::SVector3D&);
	void AddMeshToCollisionMesh() {}
	void LineFrameTest(int damageLevel, int instance, const base::_SMatrix* matrix, const base::SVector3D& origin,
	                   const base::SVector3D& direction, CBrell3DFileContact* contact);
	static bool ProcessTriangle(CFrame* frame, base::SVector3D* vertices, int count, _C_VERTEX_CHANNEL_DATA* channel);
	float FrameTextureUnit(const char* name);
	void RenderDebug(int instance, int flags);
	static void LOGMATRIX(const base::_SMatrix* matrix, const char* name);
	static void ListPivotMatrizes(CFrame* frame, unsigned long depth);
	int TransformFrameLog(CFrame* parent);

private:
	int SelectedId() const { return m_pRootFrame->m_iSelectedInstance; }
	CFrameInstanceData* Selected() const { return GetInstanceData(SelectedId()); }
	bool IsRoot() const { return m_pRootFrame == this; }
	void SetFrameInstanceCnt(int capacity, bool recurse);
	void InitSubFrame(int id, base::TArray<_C_VERTEX_CHANNEL_DATA*>* rootData);
	void DeleteSubFrame(int id);
	// Deletes the records of an id in this frame (with the instance's
	// vertex data when asked).
	void FreeSlot(uint32_t slot, bool vertexData);
	void SetFactor(float CFrameInstanceData::*factor, int instance, float value, bool recurse);
	void ReleaseSubFrame(bool recurse);
	void ApplyRotationList(CFrameInstanceData* instance);
	bool InBand(float distance) const;
	void RenderBillboards(float depth, float distance);
	void RenderMesh(CFrameInstanceData* instance, float depth, float distance, int itemPass, bool twoPass);
	void DrawImmediate(CFrameInstanceData* instance, bool applyMaterial);
	void AddSubFrameStats(uint32_t vertices, uint32_t triangles);
	template <class F>
	void ForSubtree(F&& f)
	{
		f(*this);
		for (CFrame* child : m_Children)
			child->ForSubtree(f);
	}
	int TransformFrameImpl(CFrame* parent, bool log);

	uint32_t m_uMeshObjectType = 0;
	uint32_t* m_pSubFrameStats = nullptr;  // {vertices, triangles}, root only
	uint32_t m_uFlags = FLAG_RENDER_IMMEDIATE;
	CFrame* m_pFrameLink = nullptr;
	uint32_t m_uMaterialType = 0;
	uint8_t m_bCustomTexturesUsed = 0;
	COrientedBoundingBox3D* m_pCollisionOBB = nullptr;
	CAABBox* m_pAABB = nullptr;
	CMesh* m_pMesh = nullptr;
	Mgc::Sphere* m_pSphere = nullptr;
	_C_VERTEX_CHANNEL_DATA m_MeshCustomVertexData;
	IVertexDataChannels* m_pVertexDataChannels = nullptr;
	base::TArray<shadow::CShadowVolumeInstance*> m_ShadowVolumes{kInitialInstanceCapacity};
	shadow::CShadowVolumeMesh* m_pShadowMesh = nullptr;
	base::TStack<int> m_FreeIds;
	base::_SMatrix m_PivotMatrix;
	base::_SMatrix m_CombinedMatrix;
	int m_iSelectedInstance = -1;
	char m_szName[kFrameNameChars + 1] = {};
	int m_iInstanceCapacity = 0;
	CFrame* m_pRootFrame;
	CFrame* m_pParentFrame;
	base::TArray<CFrameInstanceData*> m_Instances{kInitialInstanceCapacity};
	base::TArray<SCustomTexture*> m_CustomTextures{kInitialInstanceCapacity};
	base::TArray<_C_VERTEX_CHANNEL_DATA*> m_InstanceVertexData{kInitialInstanceCapacity};
	IBrellMaterialManager* m_pMaterialManager = nullptr;
	COrientedBoundingBox3D* m_pOBB = nullptr;
	int m_iDamageLevel = 0;
	uint8_t m_bInitiallyHidden = 0;
	int m_iCollisionOBBCount = 0;
	base::TArray<CFrame*> m_Children;
	base::TArray<CBillboard*> m_Billboards;
};

// Draws frames of a model for debugging: boxes or positions and names of the
// frames that match a name prefix, through the vector drawing system.
class CFrameHelper
{
public:
	static constexpr uint32_t kTextColour = 0xFFFFFF00u;
	static constexpr float kMarkSize = 0.05f;  // of the point marker of a frame without a box
	static constexpr uint32_t kBoxColour = 0xFF00FF00u;

	CFrameHelper() = default;
	CFrameHelper(const CFrameHelper&) = default;
	CFrameHelper& operator=(const CFrameHelper&) = default;
	virtual ~CFrameHelper() = default;

	virtual void RenderFrames(const char* name);
	virtual void Render();
	// Frames named "_..." are skipped with their subtree; a frame whose name
	// begins with name becomes matched, and matched frames are drawn.
	virtual void RenderHelpers(CFrame* frame, const char* name, bool matched);

	void SetBaseFrame(CFrame* frame) { m_pBaseFrame = frame; }
	void SetVectorSystem(IVectorSystem* vectors) { m_pVectorSystem = vectors; }
	void SetInstanceID(int id) { m_iInstanceID = id; }
	void SetSGPID(int32_t id) { m_lSGPID = id; }
	CFrame* GetBaseFrame() const { return m_pBaseFrame; }
	int GetInstanceID() const { return m_iInstanceID; }
	int32_t GetSGPID() const { return m_lSGPID; }

protected:
	void RenderHelper(CFrame* frame);
	// Marks the text's position (the vector system draws no text).
	void RenderText(const base::SVector3D& position, const char* text);

	CFrame* m_pBaseFrame = nullptr;
	IVectorSystem* m_pVectorSystem = nullptr;
	int m_iInstanceID = -1;
	int32_t m_lSGPID = 0;
};
