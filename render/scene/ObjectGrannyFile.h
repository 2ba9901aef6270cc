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
// Placed copies (instances), their drawing, the skeleton and animation
// interface (id 7), the texture interface (id 9) and the collision interface
// (id 5) are not built yet: CreateInstance makes no instance and answers -1
// (logged once), the operations of an instance answer null or nothing, and
// ids 5, 7 and 9 answer null.
//
// Main thread only. Failures are reported and answered with null, 0 or
// nothing done.
#pragma once

#include "base/Array.h"
#include "base/OrientedBox.h"
#include "base/String.h"
#include "platform/granny/Granny.h"
#include "render/scene/Brell3DObject.h"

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
                          public IObjectInterfaceBlending
{
public:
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

	// The skeleton's bone of that name, -1 (reported) when there is none.
	int FindBoneByName(const char* name);

	const base::TArray<SGrannyBoneBox>& GetBoneBoxes() const { return m_BoneBoxes; }
	const granny::model* GetModel() const { return m_pModel; }
	bool HasHardwareSkinning() const { return m_bHardwareSkinning; }
	const base::CString& GetBaseName() const { return m_BaseName; }

	// The runtime's allocations and frees through the hooks, and the
	// number of live objects (tests).
	static int GetAllocationCount();
	static int GetFreeCount();
	static int GetObjectCount();

private:
	void BuildBoneBoxes(const granny::mesh* mesh);

	base::TArray<SGrannyBoneBox> m_BoneBoxes;
	granny::file* m_pFile = nullptr;
	granny::file_info* m_pFileInfo = nullptr;
	const granny::model* m_pModel = nullptr;
	base::CString m_BaseName;
	bool m_bHardwareSkinning = false;
};

// The creator the scene renderer registers for object type 6.
IObjectInterfaceBase* CreateGrannyObject(IBrellMaterialManager* materials);
