// Placed copies of a skinned model and what callers do with them: the
// instance record (its runtime model instance, poses, clock, meshes,
// materials, custom textures and hardware buffers), the bone controllers
// callers turn single bones with, and the skeleton and animation interface
// (id 7) of the skinned model object.
//
// Every operation that takes an instance id refuses an id that names no
// live instance: it does nothing and answers null, 0 or false; the first
// such call of an object is reported. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/Matrix.h"
#include "base/Quaternion.h"
#include "base/Vector3D.h"
#include "platform/granny/Granny.h"
#include "render/scene/Brell3DObject.h"

#include <cstdint>

class IBrellIndexBuffer;
class IBrellVertexBuffer;
struct SCustomTexture;  // the material manager's: pairs of texture indexes
struct SGrannyMeshDesc;

// A turn of one bone after the animations, in its parent's frame. Owned by
// the caller; an instance holds at most one pointer per bone index, so the
// caller disables a controller rather than freeing it.
struct SGrannyBoneController
{
	bool enabled;
	int boneIndex;
	base::SQuaternion rotation;
};

struct SGrannyInstance
{
	SGrannyInstance();

	base::TArray<SGrannyBoneController*> controllers;
	base::_SMatrix matrix;  // the model matrix, in scene coordinates
	granny::model_instance* modelInstance = nullptr;
	granny::world_pose* worldPose = nullptr;
	granny::local_pose* localPose = nullptr;
	int meshCount = 0;
	SGrannyMeshDesc** meshes = nullptr;  // not owned: the skinned mesh pool's
	int* materials = nullptr;            // a handle unlike its mesh's own is the instance's
	SCustomTexture* customTextures = nullptr;
	uint32_t meshMask = 0xFFFFFFFFu;  // bit (mesh group & 31) draws the mesh
	int rootBone = -1, spineBone = -1, headBone = -1;
	float clock = 0.0f, previousClock = 0.0f;
	base::SVector3D axisMin{0, 0, 0}, axisMax{0, 0, 0};
	float lodDistance = 0.0f;  // given by the last draw
	IBrellVertexBuffer* vertexBuffer = nullptr;
	IBrellIndexBuffer* indexBuffer = nullptr;
	float baseFactor = 1.0f, modulationFactor = 1.0f, blendFactor = 1.0f;
};

// The skeleton and animation interface (id 7).
class IObjectInterfaceGranny
{
public:
	virtual granny::model_instance* GetModelInstance(int instance) = 0;
	// -1 (reported) for a bone the skeleton lacks.
	virtual int FindBoneByName(const char* name) = 0;
	virtual int GetBoneCount(int instance) = 0;
	// Null for a bone outside the skeleton.
	virtual float* GetBoneMatrix(int bone, int instance) = 0;
	virtual float* GetBoneMatrices(int instance) = 0;
	// The bone's rest orientation in model space.
	virtual void GetBoneRestOrientation(int instance, int bone, base::SQuaternion& out) = 0;
	// An animation started at the instance's clock plus the offset, owned by
	// the model instance from then on; null (shown) when it cannot start.
	virtual granny::control* CreateControl(const granny::animation* animation, float startOffset, int instance) = 0;
	virtual granny::control* CreateMaskedControl(const granny::animation* animation, float startOffset,
	                                             const granny::track_mask* mask, int instance) = 0;
	virtual void SetClock(int instance, unsigned milliseconds) = 0;
	virtual float GetClock(int instance) = 0;
	virtual void AddTime(int instance, float seconds) = 0;
	// Advances the clock and moves the matrix by the animations' root motion.
	virtual void UpdateRoot(base::_SMatrix& modelMatrix, int instance, float seconds) = 0;
	// Builds the pose at the previous clock blended toward the clock.
	virtual void UpdatePose(const base::_SMatrix& modelMatrix, int instance, float blend) = 0;
	virtual void SetBoneController(int instance, SGrannyBoneController* controller) = 0;
	virtual void SetMeshCount(int instance, int count, bool allocate) = 0;
	virtual int GetMeshCount(int instance) = 0;
	virtual void SetMeshAndMaterial(int instance, int index, SGrannyMeshDesc* mesh, int material) = 0;
	virtual SGrannyMeshDesc* GetMesh(int instance, int index) = 0;
	virtual int GetMaterial(int instance, int index) = 0;
	virtual void SetMeshes(int instance, int count, SGrannyMeshDesc** meshes, const int* materials) = 0;
	virtual void SetMeshVisible(int instance, int group, bool visible) = 0;
	virtual bool IsMeshVisible(int instance, int group) = 0;
	// Flips the skeleton display; true when it is now off.
	virtual bool ToggleSkeleton() = 0;
	virtual void GetAxisBox(int instance, base::SVector3D& minimum, base::SVector3D& maximum) = 0;

protected:
	~IObjectInterfaceGranny() = default;
};

// Bit of the engine's device-reset mask (base::blGlobal.m_iResetMask) that
// makes skinned instances refill their hardware buffers before they draw.
constexpr uint32_t kGrannyResetBit = 0x2;
// Hardware skinning draws palettes of at most this many bones; a mesh with
// a larger palette is skinned on the processor.
constexpr int kGrannyHardwarePaletteBones = 20;
constexpr int kGrannyHitKindBone = 4;
constexpr int kGrannyMaxBoneHits = 32;

// The skinning routines, on one level's vertices: n = 1..4 bone
// influences; out receives 40-byte vertices (position, normal, two texture
// coordinate pairs). Influences whose palette index is 255 (unused) are
// skipped, as are indices outside the palette.
struct SGrannyOutVertex
{
	float position[3];
	float normal[3];
	float uv0[2];
	float uv1[2];
};
static_assert(sizeof(SGrannyOutVertex) == 40);
struct SGrannyLODMesh;
struct SGrannyBoneMap;
void GrannySkinVertices(int bones, const SGrannyLODMesh& level, const SGrannyBoneMap& map, const float* composites,
                        int skeletonBones, SGrannyOutVertex* out);
