// A skinned model file read from its bytes, then played: an instance of its
// first model samples every animation into a world pose.
#include "platform/granny/Granny.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	granny::file* f = granny::ReadEntireFileFromMemory(size, data, "fuzz.gr2");
	granny::file_info* info = granny::GetFileInfo(f);
	if (info && info->ModelCount > 0)
	{
		const granny::model* m = info->Models[0];
		int32_t bones = m->Skeleton->BoneCount;
		granny::model_instance* instance = granny::InstantiateModel(m);
		for (int32_t a = 0; a < info->AnimationCount; ++a)
		{
			granny::controlled_animation_builder* b = granny::BeginControlledAnimation(0, info->Animations[a]);
			granny::SetTrackGroupTarget(b, 0, instance);
			granny::SetControlLoopCount(granny::EndControlledAnimation(b), 0);
		}
		granny::local_pose* local = granny::NewLocalPose(bones);
		granny::world_pose* world = granny::NewWorldPose(bones);
		float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
		for (float t = 0; t < 3; t += 0.7f)
		{
			granny::SetModelClock(instance, t);
			granny::SampleModelAnimationsAccelerated(instance, bones, matrix, local, world);
			granny::UpdateModelMatrix(instance, 0.7f, matrix, matrix);
		}
		for (int32_t i = 0; i < info->MeshCount; ++i)
		{
			granny::mesh_binding* binding = granny::NewMeshBinding(info->Meshes[i], m->Skeleton, m->Skeleton);
			granny::FreeMeshBinding(binding);
		}
		granny::FreeLocalPose(local);
		granny::FreeWorldPose(world);
		granny::FreeModelInstance(instance);
	}
	granny::FreeFile(f);
	return 0;
}
