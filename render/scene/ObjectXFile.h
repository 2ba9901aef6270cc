// CObjectXFile: the loaded object of a .x model (object type 5). One object
// holds one model, a tree of CFrame nodes read from the file (frames, render
// meshes, billboards, shadow meshes, bounding and collision boxes, marker
// channels), and serves every placed copy of it as an instance of that tree.
//
// Loading is deferred while bLoadXFilesOnDemand is set: Load only records
// (object, file) in the renderer's pending list, and the file is read the
// first time the object is asked for ids 1, 4, 5, 8 or 9, or makes an
// instance or a static mesh. A model file is untrusted: every problem of a
// mesh (indices, counts, texture names, channel values) is reported once,
// naming file and frame, and that mesh is left out; the model loads on.
#pragma once

#include "base/Array.h"
#include "base/OrientedBox.h"
#include "platform/mgc/Mgc.h"
#include "render/scene/Brell3DObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFrame;
class CFrameInstanceData;
class CMinimalFrame;
class IBrellMaterialManager;
struct SInstancedObject;

namespace xfile {
class CXFileData;
}

// Limits of what a model file may ask for.
constexpr uint32_t kXFileMaxVertices = 65535;   // per mesh: 16-bit indices
constexpr uint32_t kXFileMaxTextureSets = 8;
constexpr uint32_t kXFileMaxChannel = 1024;     // a vertex channel value
constexpr int kXFileNameChars = 255;            // texture and material names
constexpr int kXFileFrameNameChars = 63;        // longer frame names are cut
constexpr float kXFileScale = 0.001f;           // file millimetres to metres
constexpr uint32_t kXFileVertexFormat = 0x7d;
constexpr uint32_t kXFileVertexStride = 48;
constexpr uint32_t kMaxCustomTextures = 4;      // texture pairs one copy replaces

// Mesh object types a mesh's OBJECTTYPE property gives.
enum EXMeshObjectType : uint32_t
{
	XMESH_RENDER = 1,
	XMESH_OPTIONAL = 2,
	XMESH_BILLBOARD = 3,
	XMESH_COLLISION = 4,
	XMESH_SHADOW = 5,
	XMESH_OBB = 6,
	XMESH_BOUNDINGVOLUME = 7,
	XMESH_WEAPON = 8,
};

// The creator registered for object type 5.
IObjectInterfaceBase* CreateObjectXFile(IBrellMaterialManager* materials);

// The label of the .x debug display: the text's part after its last
// backslash (all of it without one), a blank, then "stc ", "dyn ", "ncl ",
// "nor " for the record's flags 0x8, 0x10, 0x2, 0x1; a minimal-frame object
// gets " (min.fr) " instead of the blank. A record with a terrain object
// (its number given, not negative) gets "(number) (x, y, z, w)" of its
// rotation before the flag words.
std::string XObjectDebugLabel(const char* text, const gdb::T_SGP3DOBJECT& record, bool minimalFrame = false,
                              int terrainNumber = -1);

class CObjectXFile final : public IObjectInterfaceBase,
                           public IObjectInterfaceFrame,
                           public IObjectInterfaceVertexData,
                           public IObjectInterfaceTexture,
                           public IObjectInterfaceCollision,
                           public IObjectInterfaceDamage,
                           public IObjectInterfaceObjectClass,
                           public IObjectInterfaceBlending
{
public:
	using TRecord = gdb::T_SGP3DOBJECT;

	// Adds a reference to the material manager.
	explicit CObjectXFile(IBrellMaterialManager* materials);
	~CObjectXFile() override;
	CObjectXFile(const CObjectXFile&) = delete;
	CObjectXFile& operator=(const CObjectXFile&) = delete;

	// --- IObjectInterfaceBase ---
	bool IsObjectValid() override { return true; }
	void Render(float depth, float distance, const TRecord* record) override;
	void RenderImmediate(float distance, const TRecord* record, bool applyMaterial) override;
	base::_SMatrix* GetMatrixPtr(const TRecord* record, base::EMatrixAccess access) override;
	base::_SMatrix* GetPartMatrix(const TRecord* record, int index, base::EMatrixAccess access) override;
	base::_SMatrix* GetPartSiblingMatrix(const TRecord* record, int index, base::EMatrixAccess access) override;
	void Transform(const TRecord* record) override;
	int CreateInstance(TRecord* record) override;
	void DeleteInstance(const TRecord* record) override;
	long Load(base::IFile* file) override;
	void QueryInterface(long id, void** out) override;
	void GetObject(base::EFileFormat& type, void** object) override;
	void Destroy() override { delete this; }
	void Animate(const TRecord* record) override;
	void GetAxisBox(const TRecord* record, base::SVector3D& minimum, base::SVector3D& maximum) override;
	void SetModTFactor(int instance, float value) override;
	void SetBlendTFactor(int instance, float value) override;
	void SetBaseTFactor(const char* frame, int instance, float value, bool recurse) override;
	void SetTexMatrix(const char* frame, int instance, base::_SMatrix* matrix, bool recurse) override;
	int GetShadowMode() override { return m_iShadowMode; }
	void AllocStaticMesh(uint32_t* handle, const TRecord* record, float distance) override;
	bool HasFrameChanged(const TRecord* record, float distance) override;
	void FreeStaticMesh(uint32_t* handle) override;
	bool CanUseImpostor() override { return !m_bMinimalFrame && !m_bNoImpostor; }

	// --- IObjectInterfaceFrame ---
	base::_SMatrix* GetMatrixPtr(const char* frame, int instance, base::EMatrixAccess access) override;
	base::_SMatrix* GetCombinedMatrix(const char* frame, int instance) override;
	CFrame* GetFrame(const char* name) override;
	CFrame* GetRootFrame() override { return m_pRootFrame; }
	CMinimalFrame* GetMinimalFrame() override { return m_pMinimalFrame.get(); }
	void SetVisible(const char* frame, int instance, bool visible) override;
	bool SetupFrameTransformer(const char* frame, int instance, CFrameTransformer* transformer) override;
	IFrameAnimator* GetFrameAnimator(int instance) override;
	const char* GetObjectName() override { return m_szObjectName; }
	bool IsMinimalFrame() override { return m_pMinimalFrame != nullptr; }
	bool IsStone() override { return m_bStone; }
	bool BlocksLineOfSight() override { return m_bBlocksLineOfSight; }
	COrientedBoundingBox3D* GetFirstOrientedBoundingCollisionBox() override;

	// --- IObjectInterfaceVertexData ---
	base::SVector3D* GetChannelVertex(int channel, int instance, int* index) override;
	void SetChannelVertex(int channel, int instance, const base::SVector3D& position, int* index) override;
	int GetChannelVertexIndex(int channel, int instance) override;
	_C_VERTEX_CHANNEL_DATA* GetCustomVertexData(int instance, CFrame* frame) override;
	_C_VERTEX_CHANNEL_DATA* GetInstanceChannels(int instance) override;

	// --- IObjectInterfaceTexture ---
	void ReplaceTexture(int instance, const char* oldTexture, const char* newTexture) override;

	// --- IObjectInterfaceCollision ---
	bool GetBoundingSphere(const TRecord* record, Mgc::Sphere& sphere, const base::SVector3D& origin) override;
	bool GetOrientedBox(const TRecord* record, COrientedBoundingBox3D& box, const base::SVector3D& origin) override;
	void Reserved() override;
	void GetSplashDamageImpactPositions(const TRecord* record, const base::CWorldCoordinate& position,
	                                    base::CWorldCoordinate* positions, int* count) override;
	int LineSphereTest(col::EGridLineMode, const TRecord*, const base::CWorldCoordinate&,
	                   const base::CWorldCoordinate&, col::IContact*, col::CCollisionList*) override;
	int LineBoundingBoxTest(col::EGridLineMode, const TRecord*, const base::CWorldCoordinate&,
	                        const base::CWorldCoordinate&, col::IContact*, col::CCollisionList*) override;
	int LinePolygonTest(col::EGridLineMode, const TRecord*, const base::CWorldCoordinate&,
	                    const base::CWorldCoordinate&, col::IContact*, col::CCollisionList*) override;
	int LineTextureTest(col::EGridLineMode, const TRecord*, const base::CWorldCoordinate&,
	                    const base::CWorldCoordinate&, col::IContact*, col::CCollisionList*) override
	{
		return -1;
	}
	void AddToCollisionMesh(const TRecord*, col::CCollisionMesh*, col::IContact*, const base::CWorldCoordinate&,
	                        float, const base::SVector3D&, col::ECollisionMeshLOD) override;
	// The debug display of one placed copy (ObjectXFileDebug.cpp).
	void RenderDebug(const TRecord* record, int mask, const base::CString& text) override;
	float GetResistance() override { return m_fResistance; }
	int GetMaxDamageLevel() override { return m_iHighestDamageLevel; }
	bool ReservedQuery() override { return false; }
	bool GetAxisBox(const TRecord* record, CAABBox& box) override;
	bool Explodes() override { return m_bExplodes; }

	// --- IObjectInterfaceDamage, ObjectClass, Blending ---
	void SetDamageLevel(int instance, int level) override;
	int GetObjectClass() override { return 2; }
	int GetBlendingType() override { return 1; }

	// --- State the tests and the run-time read ---
	bool IsLoaded() const { return m_bLoaded; }
	// Reads the pending file when the object is still pending; false when
	// that load failed (the entry stays for the next try).
	bool FinishDeferredLoad();
	const base::TArray<CFrame*>& GetFrameList() const { return m_FrameList; }
	int GetHitMarkerCount() const { return m_iHitMarkerCount; }
	CFrame* GetHitMarker(int i) const { return i >= 0 && i < kMaxHitMarkers ? m_apHitMarkers[i] : nullptr; }
	bool HasCustomVertexData() const { return m_bCustomVertexData; }
	bool UsesAnimation() const { return m_bAnimate; }
	const Mgc::Sphere* GetObjectSphere() const { return m_pBoundingSphere.get(); }
	const COrientedBoundingBox3D* GetObjectBox() const { return m_pBoundingBox.get(); }
	CFrame* GetBoundsFrame() const { return m_pBoundsFrame; }
	// The model's record in the instanced mesh renderer (null: its copies
	// draw through the minimal frame); the renderer sets it.
	SInstancedObject* GetInstancedObject() const { return m_pInstancedObject; }
	void SetInstancedObject(SInstancedObject* record) { m_pInstancedObject = record; }
	// The object-database key of a model file: "_" and the file title with
	// blanks as "_" ("Old House.x" gives "_Old_House").
	static std::string MeshInfoKey(const char* title);
	// The name the loader's messages quote (the last model read).
	static const char* CurrentModelName();

private:
	friend class CXFileLoader;

	// Reads the file into the tree (the immediate load); false when the file
	// could not be read at all.
	bool LoadPhysically(base::IFile* file);
	void ReadMeshInfo();
	void InitHitMarker();
	void MakeDefaultBounds(const CAABBox& box);
	void CollectFrames(CFrame* frame);
	void LinkFrames();
	CFrame* InstanceRoot(const TRecord* record, int* instance);
	base::_SMatrix* BoundsMatrix(int instance);
	// Set 0 of the instance's channels: every mesh's channel points in scene
	// coordinates.
	// With logs set (an animation of the copy logs), each frame's matrix is
	// logged, and a matrix that is not a number makes the tree recompute once.
	void UpdateInstanceChannels(int instance, CFrameInstanceData& data, bool logs);
	// The frame's index in the frame list, -1 when it is not listed.
	int FrameIndex(const CFrame* frame) const;
	// 16-byte aligned memory the object keeps until it goes; null when none.
	void* AllocMeshMemory(size_t bytes);

	base::TArray<CFrame*> m_FrameList{16};
	CFrame* m_apHitMarkers[kMaxHitMarkers] = {};
	int m_iHitMarkerCount = 0;
	bool m_bLoaded = false;
	char m_szObjectName[260] = {};
	CFrame* m_pRootFrame = nullptr;
	int m_iShadowMode = 2;
	bool m_bStone = false;
	bool m_bBlocksLineOfSight = false;
	bool m_bNoImpostor = false;
	IBrellMaterialManager* m_pMaterialManager = nullptr;
	CFrame* m_pBoundsFrame = nullptr;
	std::unique_ptr<Mgc::Sphere> m_pBoundingSphere;
	std::unique_ptr<COrientedBoundingBox3D> m_pBoundingBox;
	bool m_bExplodes = false;
	bool m_bAnimate = true;
	bool m_bCustomVertexData = false;
	float m_fResistance = 0.1f;
	int m_iHighestDamageLevel = 0;
	bool m_bMinimalFrame = false;
	std::unique_ptr<CMinimalFrame> m_pMinimalFrame;
	SInstancedObject* m_pInstancedObject = nullptr;
	// The vertex, index and grouped arrays the meshes point into.
	std::vector<std::unique_ptr<uint8_t, void (*)(void*)>> m_MeshMemory;
};
