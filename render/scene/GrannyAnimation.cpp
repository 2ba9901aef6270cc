// The skeleton and animation interface of skinned model objects: bones,
// controls, clocks, root motion, poses, bone controllers and the meshes of
// an instance.
#include "base/Assert.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/GrannyMesh.h"
#include "render/scene/ObjectGrannyFile.h"
#include "render/device/MaterialManager.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// The step length and root travel that UpdateRoot checks with BrellAssert; both are only reported,
// and the update still goes ahead.
constexpr float kLongGapSeconds = 30.0f;
constexpr float kLongRootMove = 10.0f;

// The game's config record from the global block; when it is null, UpdateRoot samples the whole
// skeleton.
const gdb::T_CONFIG* AnimationConfig()
{
	return static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
}

}  // namespace

// Every accessor below starts from Instance(id) and answers null, zero or nothing when the id has
// no instance.
granny::model_instance* CObjectGrannyFile::GetModelInstance(int id)
{
	SGrannyInstance* instance = Instance(id);
	return instance ? instance->modelInstance : nullptr;
}

int CObjectGrannyFile::GetBoneCount(int id)
{
	SGrannyInstance* instance = Instance(id);
	const granny::skeleton* skeleton = instance ? granny::GetSourceSkeleton(instance->modelInstance) : nullptr;
	return skeleton ? skeleton->BoneCount : 0;
}

// Bones are checked against the source skeleton's count. The pointer is the bone's 4x4 in the
// instance's world pose, as left by the last pose build.
float* CObjectGrannyFile::GetBoneMatrix(int bone, int id)
{
	SGrannyInstance* instance = Instance(id);
	if (!instance || bone < 0 || bone >= GetBoneCount(id))
		return nullptr;
	return granny::GetWorldPose4x4(instance->worldPose, bone);
}

float* CObjectGrannyFile::GetBoneMatrices(int id)
{
	SGrannyInstance* instance = Instance(id);
	return instance ? granny::GetWorldPose4x4Array(instance->worldPose) : nullptr;
}

// Multiplies the rest orientations from the bone up through each parent to the root. An unknown
// instance or bone index yields identity.
void CObjectGrannyFile::GetBoneRestOrientation(int id, int bone, base::SQuaternion& out)
{
	out = base::SQuaternion::Identity();
	SGrannyInstance* instance = Instance(id);
	const granny::skeleton* skeleton = instance ? granny::GetSourceSkeleton(instance->modelInstance) : nullptr;
	if (!skeleton || bone < 0 || bone >= skeleton->BoneCount)
		return;
	// Every bone has a smaller parent index in a checked file; the step
	// count guards against a loop all the same.
	int steps = 0;
	// Since steps may reach BoneCount, a parent loop ends after BoneCount+1 factors instead of
	// spinning; a negative parent index ends the walk at the root.
	for (int b = bone; b >= 0 && b < skeleton->BoneCount && steps <= skeleton->BoneCount;
	     b = skeleton->Bones[b].ParentIndex, ++steps)
	{
		const float* o = skeleton->Bones[b].LocalTransform.Orientation;
		out.mul(base::SQuaternion(o[0], o[1], o[2], o[3]));
	}
}

granny::control* CObjectGrannyFile::CreateControl(const granny::animation* animation, float startOffset, int id)
{
	return CreateMaskedControl(animation, startOffset, nullptr, id);
}

// The control starts at the instance clock plus startOffset and drives track group 0 of the
// animation on this instance, with the mask applied to that group when given. The result is null
// and logged when the builder or the control cannot be made.
granny::control* CObjectGrannyFile::CreateMaskedControl(const granny::animation* animation, float startOffset,
                                                        const granny::track_mask* mask, int id)
{
	SGrannyInstance* instance = Instance(id);
	if (!instance || !animation)
		return nullptr;
	// A non-finite offset would give a non-finite start time, so it counts as zero.
	if (!std::isfinite(startOffset))
		startOffset = 0.0f;
	granny::controlled_animation_builder* builder =
	    granny::BeginControlledAnimation(instance->clock + startOffset, animation);
	if (!builder)
	{
		app.Msg("Cann't create builder from animation  %s", animation->Name);
		return nullptr;
	}
	granny::SetTrackGroupTarget(builder, 0, instance->modelInstance);
	if (mask)
		granny::SetTrackGroupModelMask(builder, 0, mask);
	granny::control* control = granny::EndControlledAnimation(builder);
	if (!control)
		app.Msg("Cann't create control from animation  %s", animation->Name);
	return control;
}

// Converts milliseconds to seconds, so 2500 gives a clock of 2.5; previousClock is left as it was.
void CObjectGrannyFile::SetClock(int id, unsigned milliseconds)
{
	if (SGrannyInstance* instance = Instance(id))
		instance->clock = float(milliseconds) * 0.001f;
}

float CObjectGrannyFile::GetClock(int id)
{
	SGrannyInstance* instance = Instance(id);
	return instance ? instance->clock : 0.0f;
}

// previousClock keeps the clock from before this step so UpdatePose can blend between the two. A
// non-finite step changes neither.
void CObjectGrannyFile::AddTime(int id, float seconds)
{
	SGrannyInstance* instance = Instance(id);
	if (!instance || !std::isfinite(seconds))
		return;
	instance->previousClock = instance->clock;
	instance->clock += seconds;
}

// Advances the clock as AddTime does, then samples the animations at the new clock and lets the
// root motion move modelMatrix, which is stored as the instance matrix.
void CObjectGrannyFile::UpdateRoot(base::_SMatrix& modelMatrix, int id, float seconds)
{
	SGrannyInstance* instance = Instance(id);
	if (!instance || !std::isfinite(seconds))
		return;
	instance->previousClock = instance->clock;
	instance->clock += seconds;
	// Zero or negative time still moves the clock but leaves the matrix and poses alone.
	if (!(seconds > 0.0f))
		return;
	base::BrellAssert(seconds > kLongGapSeconds, "Time since last call %f seconds ???", double(seconds));
	// The translation before the update, compared afterwards with the moved matrix to measure how
	// far the root travelled this step.
	const float before[3] = {modelMatrix.m[3][0], modelMatrix.m[3][1], modelMatrix.m[3][2]};
	granny::SetModelClock(instance->modelInstance, instance->clock);
	const gdb::T_CONFIG* config = AnimationConfig();
	const granny::skeleton* skeleton = granny::GetSourceSkeleton(instance->modelInstance);
	const int32_t bones = skeleton ? skeleton->BoneCount : 0;
	// Within the config's root LOD distance and with a root bone known, only the root bone is
	// sampled and posed; otherwise the whole skeleton goes through the accelerated sample.
	if (config && instance->lodDistance <= config->GrRootLODDistance && instance->rootBone >= 0)
	{
		granny::SampleModelAnimations(instance->modelInstance, instance->rootBone, 1, instance->localPose);
		granny::BuildWorldPose(skeleton, instance->rootBone, 1, instance->localPose, &modelMatrix.m[0][0],
		                       instance->worldPose);
	}
	else
		granny::SampleModelAnimationsAccelerated(instance->modelInstance, bones, &modelMatrix.m[0][0],
		                                         instance->localPose, instance->worldPose);
	// Applies the root motion of these seconds to the model matrix in place.
	granny::UpdateModelMatrix(instance->modelInstance, seconds, &modelMatrix.m[0][0], &modelMatrix.m[0][0]);
	const float dx = modelMatrix.m[3][0] - before[0], dy = modelMatrix.m[3][1] - before[1],
	            dz = modelMatrix.m[3][2] - before[2];
	// Travel is the straight-line length of the translation change: a move of (3, 0, 4) gives 5,
	// under kLongRootMove.
	const float moved = std::sqrt(dx * dx + dy * dy + dz * dz);
	base::BrellAssert(moved > kLongRootMove,
	                  "UpdateRoot : Whoopsie, long distance since (%f) last update fDT = %f, lastClock = %f, currClock = "
	                  "%f ?!",
	                  double(moved), double(seconds), double(instance->previousClock), double(instance->clock));
	instance->matrix = modelMatrix;
}

// Poses at a clock blended between previousClock and clock: with 1.0 and 1.5 and a blend of 0.4,
// the model is sampled at 1.2. A non-finite blend poses at the current clock.
void CObjectGrannyFile::UpdatePose(const base::_SMatrix& modelMatrix, int id, float blend)
{
	SGrannyInstance* instance = Instance(id);
	if (!instance)
		return;
	if (!std::isfinite(blend))
		blend = 1.0f;
	const float t = instance->previousClock + (instance->clock - instance->previousClock) * blend;
	granny::SetModelClock(instance->modelInstance, t);
	const granny::skeleton* skeleton = granny::GetSourceSkeleton(instance->modelInstance);
	const int32_t bones = skeleton ? skeleton->BoneCount : 0;
	granny::SampleModelAnimations(instance->modelInstance, 0, bones, instance->localPose);
	// Bone controllers act on the sampled local pose before the world pose is built, so their
	// rotation carries down to the bone's children. Disabled controllers and bone indices outside
	// the skeleton are skipped.
	for (SGrannyBoneController* controller : instance->controllers)
	{
		if (!controller || !controller->enabled || controller->boneIndex < 0 || controller->boneIndex >= bones)
			continue;
		granny::transform* local = granny::GetLocalPoseTransform(instance->localPose, controller->boneIndex);
		if (!local)
			continue;
		base::SQuaternion q(local->Orientation[0], local->Orientation[1], local->Orientation[2], local->Orientation[3]);
		// The controller rotation is multiplied onto the animated orientation rather than
		// replacing it.
		q.mul(controller->rotation);
		local->Orientation[0] = q.x, local->Orientation[1] = q.y, local->Orientation[2] = q.z,
		local->Orientation[3] = q.w;
	}
	granny::BuildWorldPose(skeleton, 0, bones, instance->localPose, &modelMatrix.m[0][0], instance->worldPose);
	// The axis box spans the bone origins (the translation of each world matrix), not the mesh.
	// Bone 0 seeds both corners, and every other bone widens them.
	for (int32_t b = 0; b < bones; ++b)
	{
		const float* m = granny::GetWorldPose4x4(instance->worldPose, b);
		if (!m)
			continue;
		const base::SVector3D p(m[12], m[13], m[14]);
		if (b == 0)
		{
			instance->axisMin = instance->axisMax = p;
			continue;
		}
		instance->axisMin.x = std::min(instance->axisMin.x, p.x), instance->axisMax.x = std::max(instance->axisMax.x, p.x);
		instance->axisMin.y = std::min(instance->axisMin.y, p.y), instance->axisMax.y = std::max(instance->axisMax.y, p.y);
		instance->axisMin.z = std::min(instance->axisMin.z, p.z), instance->axisMax.z = std::max(instance->axisMax.z, p.z);
	}
}

// There is one controller per bone index. A second one for the same bone has its values copied
// into the first, which stays in the list. A new bone stores the caller's pointer, so that
// controller has to live as long as the instance uses it.
void CObjectGrannyFile::SetBoneController(int id, SGrannyBoneController* controller)
{
	SGrannyInstance* instance = Instance(id);
	if (!instance || !controller)
		return;
	for (SGrannyBoneController* known : instance->controllers)
		if (known && known->boneIndex == controller->boneIndex)
		{
			if (known != controller)
				*known = *controller;
			return;
		}
	instance->controllers.Add(controller);
}

// A slot whose material differs from its mesh's own material handle holds a material of this
// instance. It is released, and the slot falls back to the mesh's handle; slots without a mesh are
// left alone.
void CObjectGrannyFile::ReleaseOwnMaterials(SGrannyInstance& instance)
{
	IBrellMaterialManager* materials = IBrellMaterialManager::m_pSingleton;
	for (int i = 0; i < instance.meshCount; ++i)
		if (instance.meshes[i] && instance.materials[i] != instance.meshes[i]->materialHandle)
		{
			if (materials)
				materials->ReleaseMaterial(instance.materials[i]);
			instance.materials[i] = instance.meshes[i]->materialHandle;
		}
}

// Sets the number of mesh slots. Without allocate, the count can only shrink within the current
// arrays. With allocate, both arrays are replaced by zeroed ones, dropping the old slots, and a
// failed allocation leaves a count of zero.
void CObjectGrannyFile::SetMeshCount(int id, int count, bool allocate)
{
	SGrannyInstance* instance = Instance(id);
	if (!instance || count < 0)
		return;
	m_bSoftwareOnly = true;
	ReleaseOwnMaterials(*instance);
	// Own materials are released even when the count does not change.
	if (count == instance->meshCount)
		return;
	if (!allocate)
	{
		// Only the arrays' own length can be counted: a larger count would
		// read past them.
		if (count > instance->meshCount)
			return;
		instance->meshCount = count;
		return;
	}
	// Only the slot arrays are freed; the mesh descriptions they pointed at are not deleted here.
	delete[] instance->meshes;
	delete[] instance->materials;
	logging.Log(base::LOG_INFO, "CObjectGranny::SetMeshCount(): allocating %d meshes", count);
	instance->meshes = new (std::nothrow) SGrannyMeshDesc*[size_t(count)]();
	instance->materials = new (std::nothrow) int[size_t(count)]();
	instance->meshCount = instance->meshes && instance->materials ? count : 0;
}

int CObjectGrannyFile::GetMeshCount(int id)
{
	SGrannyInstance* instance = Instance(id);
	return instance ? instance->meshCount : 0;
}

// Out-of-range indices are reported and ignored. Storing a slot triggers a fresh pass of the
// custom textures over the instance.
void CObjectGrannyFile::SetMeshAndMaterial(int id, int index, SGrannyMeshDesc* mesh, int material)
{
	SGrannyInstance* instance = Instance(id);
	if (!instance)
		return;
	m_bSoftwareOnly = true;
	if (index < 0 || index >= instance->meshCount)
	{
		base::BrellAssert(1, "CObjectGrannyFile::SetMeshAndMaterial(): no mesh %d", index);
		return;
	}
	instance->meshes[index] = mesh;
	instance->materials[index] = material;
	ResetAndApplyCustomTextures(*instance);
}

SGrannyMeshDesc* CObjectGrannyFile::GetMesh(int id, int index)
{
	SGrannyInstance* instance = Instance(id);
	return instance && index >= 0 && index < instance->meshCount ? instance->meshes[index] : nullptr;
}

int CObjectGrannyFile::GetMaterial(int id, int index)
{
	SGrannyInstance* instance = Instance(id);
	return instance && index >= 0 && index < instance->meshCount ? instance->materials[index] : -1;
}

// Replaces all slots with copies of the caller's arrays; a zero count needs no arrays. On
// allocation failure the count stays zero. Hardware buffers are built and filled only when
// hardware skinning is on and building them succeeds.
void CObjectGrannyFile::SetMeshes(int id, int count, SGrannyMeshDesc** meshes, const int* materials)
{
	SGrannyInstance* instance = Instance(id);
	if (!instance || count < 0 || (count && (!meshes || !materials)))
		return;
	m_bSoftwareOnly = false;
	ReleaseOwnMaterials(*instance);
	delete[] instance->meshes;
	delete[] instance->materials;
	instance->meshes = new (std::nothrow) SGrannyMeshDesc*[size_t(count)]();
	instance->materials = new (std::nothrow) int[size_t(count)]();
	instance->meshCount = 0;
	if (!instance->meshes || !instance->materials)
		return;
	std::memcpy(instance->meshes, meshes, sizeof(SGrannyMeshDesc*) * size_t(count));
	std::memcpy(instance->materials, materials, sizeof(int) * size_t(count));
	instance->meshCount = count;
	if (instance->customTextures)
		ResetAndApplyCustomTextures(*instance);
	if (m_bHardwareSkinning && CreateHardwareBuffers(*instance))
		FillHardwareBuffers(*instance);
}

// Group bits wrap at 32: group 33 sets or clears bit 1, the same bit as group 1.
void CObjectGrannyFile::SetMeshVisible(int id, int group, bool visible)
{
	SGrannyInstance* instance = Instance(id);
	if (!instance)
		return;
	const uint32_t bit = 1u << (uint32_t(group) & 31u);
	instance->meshMask = visible ? instance->meshMask | bit : instance->meshMask & ~bit;
}

bool CObjectGrannyFile::IsMeshVisible(int id, int group)
{
	SGrannyInstance* instance = Instance(id);
	return instance && (instance->meshMask & (1u << (uint32_t(group) & 31u)));
}

// Flips the skeleton display between 0 and 1 and answers true when it has just been turned off.
bool CObjectGrannyFile::ToggleSkeleton()
{
	m_iShowSkeleton = m_iShowSkeleton ? 0 : 1;
	return m_iShowSkeleton == 0;
}

// Leaves both outputs untouched for an unknown id; the box is the one last built by UpdatePose.
void CObjectGrannyFile::GetAxisBox(int id, base::SVector3D& minimum, base::SVector3D& maximum)
{
	if (SGrannyInstance* instance = Instance(id))
		minimum = instance->axisMin, maximum = instance->axisMax;
}
