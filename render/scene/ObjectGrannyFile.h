// The loaded object of skinned model files (object type 6, ".gr2", binary
// glTF through platform/granny): one character model with its file, its
// skeleton and the boxes of its bones. Its meshes do not live in the object:
// Load converts each skinned mesh (GrannyMesh.h) and hands it to the skinned
// mesh pool under the model's base name and the mesh name, where whoever
// places the model takes them.
//
// Process-wide, shared by every object while one lives: the resource system,
// the texture and material managers, the dynamic geometry buffer of the
// processor-skinned path and the counters of the runtime's allocations
// through the allocator hooks, which the last object logs as it goes.
//
// Placed copies (instances, GrannyInstance.h) are drawn skinned: in a vertex
// shader from static per-instance buffers where the device can, else on the
// processor into the shared dynamic buffer with three levels of detail. The
// object answers the skeleton and animation interface (id 7), the texture
// interface (id 9) and the collision interface (id 5: bone boxes).
//
// Main thread only. Failures are reported and answered with null, 0 or
// nothing done.
#pragma once

#include "base/Array.h"
#include "base/OrientedBox.h"
#include "base/String.h"
#include "platform/granny/Granny.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/GrannyInstance.h"

#include <cstdint>

class CDynamicVBIB;
class IBrellMaterialManager;
class IBrellTextureManager;
namespace rsc {
class ICbsRscSystem;
}

constexpr int kGrannyBoneBoxNameChars = 31;
constexpr int kGrannyBaseNameChars = 63;
constexpr uint32_t kGrannyDynamicVertexFormat = 101;
// Hardware skinning needs this many vertex shader constants.
constexpr uint32_t kGrannyMinShaderConstants = 96;

struct SGrannyBoneBox
{
	char boneName[kGrannyBoneBoxNameChars + 1];
	int boneIndex;
	COrientedBoundingBox3D box;  // in the bone's own space
};

class CObjectGrannyFile : public IObjectInterfaceBase,
                          public IObjectInterfaceObjectClass,
                          public IObjectInterfaceBlending,
                          public IObjectInterfaceGranny,
                          public IObjectInterfaceTexture,
                          public IObjectInterfaceCollision
{
public:
	using TRecord = gdb::T_SGP3DOBJECT;

	explicit CObjectGrannyFile(IBrellMaterialManager* materials);
	~CObjectGrannyFile() override;
	CObjectGrannyFile(const CObjectGrannyFile&) = delete;
	CObjectGrannyFile& operator=(const CObjectGrannyFile&) = delete;

	// --- IObjectInterfaceBase ---
	bool IsObjectValid() override { return true; }
	void Render(float depth, float distance, const TRecord* record) override;
	void RenderImmediate(float distance, const TRecord* record, bool applyMaterial) override;
	base::_SMatrix* GetMatrixPtr(const TRecord* record, base::EMatrixAccess access) override;
	base::_SMatrix* GetPartMatrix(const TRecord* record, int index, base::EMatrixAccess access) override;
	base::_SMatrix* GetPartSiblingMatrix(const TRecord*, int, base::EMatrixAccess) override { return nullptr; }
	void Transform(const TRecord*) override {}
	int CreateInstance(TRecord* record) override;
	void DeleteInstance(const TRecord* record) override;
	// 1 with the model's meshes in the pool, 1 with nothing for a
	// level-of-detail file, 0 for a file the runtime refused.
	long Load(base::IFile* file) override;
	void QueryInterface(long id, void** out) override;
	void GetObject(base::EFileFormat& type, void** object) override;
	void Destroy() override;
	void Animate(const TRecord*) override {}
	void GetAxisBox(const TRecord* record, base::SVector3D& minimum, base::SVector3D& maximum) override;
	void SetModTFactor(int instance, float value) override;
	void SetBlendTFactor(int instance, float value) override;
	void SetBaseTFactor(const char* frame, int instance, float value, bool recurse) override;
	void SetTexMatrix(const char*, int, base::_SMatrix*, bool) override {}
	int GetShadowMode() override { return 2; }
	void AllocStaticMesh(uint32_t* handle, const TRecord* record, float distance) override;
	bool HasFrameChanged(const TRecord*, float) override { return false; }
	void FreeStaticMesh(uint32_t* handle) override;
	bool CanUseImpostor() override { return false; }

	int GetObjectClass() override { return 0; }
	int GetBlendingType() override { return 0; }

	// --- IObjectInterfaceGranny ---
	granny::model_instance* GetModelInstance(int instance) override;
	int FindBoneByName(const char* name) override;
	int GetBoneCount(int instance) override;
	float* GetBoneMatrix(int bone, int instance) override;
	float* GetBoneMatrices(int instance) override;
	void GetBoneRestOrientation(int instance, int bone, base::SQuaternion& out) override;
	granny::control* CreateControl(const granny::animation* animation, float startOffset, int instance) override;
	granny::control* CreateMaskedControl(const granny::animation* animation, float startOffset,
	                                     const granny::track_mask* mask, int instance) override;
	void SetClock(int instance, unsigned milliseconds) override;
	float GetClock(int instance) override;
	void AddTime(int instance, float seconds) override;
	void UpdateRoot(base::_SMatrix& modelMatrix, int instance, float seconds) override;
	void UpdatePose(const base::_SMatrix& modelMatrix, int instance, float blend) override;
	void SetBoneController(int instance, SGrannyBoneController* controller) override;
	void SetMeshCount(int instance, int count, bool allocate) override;
	int GetMeshCount(int instance) override;
	void SetMeshAndMaterial(int instance, int index, SGrannyMeshDesc* mesh, int material) override;
	SGrannyMeshDesc* GetMesh(int instance, int index) override;
	int GetMaterial(int instance, int index) override;
	void SetMeshes(int instance, int count, SGrannyMeshDesc** meshes, const int* materials) override;
	void SetMeshVisible(int instance, int group, bool visible) override;
	bool IsMeshVisible(int instance, int group) override;
	bool ToggleSkeleton() override;
	void GetAxisBox(int instance, base::SVector3D& minimum, base::SVector3D& maximum) override;

	// --- IObjectInterfaceTexture ---
	void ReplaceTexture(int instance, const char* oldTexture, const char* newTexture) override;

	// --- IObjectInterfaceCollision ---
	bool GetBoundingSphere(const TRecord* record, Mgc::Sphere& sphere, const base::SVector3D& origin) override;
	bool GetOrientedBox(const TRecord* record, COrientedBoundingBox3D& box, const base::SVector3D& origin) override;
	void Reserved() override;
	void GetSplashDamageImpactPositions(const TRecord* record, const base::CWorldCoordinate& position,
	                                    base::CWorldCoordinate* positions, int* count) override;
	int LineSphereTest(col::EGridLineMode mode, const TRecord* record, const base::CWorldCoordinate& from,
	                   const base::CWorldCoordinate& to, col::IContact* contact, col::CCollisionList* list) override;
	int LineBoundingBoxTest(col::EGridLineMode mode, const TRecord* record, const base::CWorldCoordinate& from,
	                        const base::CWorldCoordinate& to, col::IContact* contact,
	                        col::CCollisionList* list) override;
	int LinePolygonTest(col::EGridLineMode, const TRecord*, const base::CWorldCoordinate&,
	                    const base::CWorldCoordinate&, col::IContact*, col::CCollisionList*) override
	{
		return -1;
	}
	int LineTextureTest(col::EGridLineMode, const TRecord*, const base::CWorldCoordinate&,
	                    const base::CWorldCoordinate&, col::IContact*, col::CCollisionList*) override
	{
		return -1;
	}
	void AddToCollisionMesh(const TRecord*, col::CCollisionMesh*, col::IContact*, const base::CWorldCoordinate&, float,
	                        const base::SVector3D&, col::ECollisionMeshLOD) override
	{
	}
	void RenderDebug(const TRecord* record, int flags, const base::CString& text) override;
	float GetResistance() override;
	int GetMaxDamageLevel() override { return -1; }
	bool ReservedQuery() override { return false; }
	bool GetAxisBox(const TRecord* record, CAABBox& box) override;
	bool Explodes() override { return false; }

	// The live instance of the id, null otherwise (the first refusal of the
	// object reported).
	SGrannyInstance* Instance(int id);
	bool IsSoftwareOnly() const { return m_bSoftwareOnly; }
	int IsSkeletonShown() const { return m_iShowSkeleton; }
	// The world box of a bone box for the instance; false without a pose.
	bool GetWorldBox(const SGrannyInstance& instance, const SGrannyBoneBox& box, COrientedBoundingBox3D& out) const;

	const base::TArray<SGrannyBoneBox>& GetBoneBoxes() const { return m_BoneBoxes; }
	const granny::model* GetModel() const { return m_pModel; }
	bool HasHardwareSkinning() const { return m_bHardwareSkinning; }
	const base::CString& GetBaseName() const { return m_BaseName; }

	// The runtime's allocations and frees through the hooks, and the
	// number of live objects (tests).
	static int GetAllocationCount();
	static int GetFreeCount();
	static int GetObjectCount();
	// Logs the runtime's counts once the last object has ended: when every
	// block is back (animation files of the animation manager may outlive
	// the objects), or at once when last is set (the animation manager, the
	// last holder, has ended), where a non-zero difference is a leak.
	static void ReportAllocations(bool last);
	// The dynamic buffer the processor-skinned path fills.
	static CDynamicVBIB* GetDynamicBuffer();

private:
	void BuildBoneBoxes(const granny::mesh* mesh);
	void DestroyInstance(SGrannyInstance* instance);
	// Gives back the materials the instance made for itself.
	static void ReleaseOwnMaterials(SGrannyInstance& instance);
	void RefillAfterReset();
	bool FillHardwareBuffers(SGrannyInstance& instance);
	bool CreateHardwareBuffers(SGrannyInstance& instance);
	void RenderHWDeformer(SGrannyInstance& instance, uint32_t alpha, float distance, bool withMaterial);
	void RenderSWDeformer(SGrannyInstance& instance, uint32_t alpha, float distance, bool withMaterial);
	void DrawInstance(SGrannyInstance& instance, uint32_t alpha, float distance, bool withMaterial);
	void RenderSkeleton(SGrannyInstance& instance);
	void ResetAndApplyCustomTextures(SGrannyInstance& instance);
	static void DrawTranslucent(float depth, void* object, void* record);

	base::TArray<SGrannyBoneBox> m_BoneBoxes;
	granny::file* m_pFile = nullptr;
	granny::file_info* m_pFileInfo = nullptr;
	const granny::model* m_pModel = nullptr;
	base::CString m_BaseName;
	bool m_bHardwareSkinning = false;
	bool m_bSoftwareOnly = false;
	int m_iShowSkeleton = 0;
	bool m_bBadIdReported = false;
	base::TStack<int> m_FreeIds;
	base::TArray<SGrannyInstance*> m_Instances;
};

// The creator the scene renderer registers for object type 6.
IObjectInterfaceBase* CreateGrannyObject(IBrellMaterialManager* materials);
