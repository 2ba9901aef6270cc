// A skinned model file loaded from its bytes by the skinned model object on
// the null device, its meshes converted into the pool; then the runtime
// plays the file's first model: an instance samples every animation into a
// world pose. The pool starts anew for each input, the renderer (with the
// materials the inputs made) every kRendererInputs inputs.
#include "base/FrameworkConfig.h"
#include "engine/Global.h"
#include "platform/granny/Granny.h"
#include "render/device/NullDevice.h"
#include "render/scene/Brell3D.h"
#include "render/scene/GrannyMeshPool.h"
#include "render/scene/ObjectGrannyFile.h"
#include "render/scene/tests/GlbFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kRendererInputs = 1000;

void Play(const granny::file_info* info)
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
	granny::FreeLocalPose(local);
	granny::FreeWorldPose(world);
	granny::FreeModelInstance(instance);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static base::CFrameworkConfig config;
	config.lognoconsole = 1;
	base::pFrameworkConfig = &config;
	base::blGlobal.bNullDevice = true;
	static CNulls3DDirectX8* device = new CNulls3DDirectX8(nullptr);
	static int inputs = 0;
	IBrell3DHal::m_pSingleton = device;
	if (inputs++ % kRendererInputs == 0)
	{
		IBrell3D::DeleteSingleton();
		IBrell3D::CreateSingleton();
	}
	IGrannyMeshPool::DeleteSingleton();
	IGrannyMeshPool::CreateSingleton();

	grannytest::CGlbFile file("Mods\\Fuzz.gr2", std::vector<uint8_t>(data, data + size));
	{
		CObjectGrannyFile object(nullptr);
		object.Load(&file);
		if (const granny::model* m = object.GetModel())
		{
			(void)m;
			granny::file* f = granny::ReadEntireFileFromMemory(size, data, "Fuzz.gr2");
			if (granny::file_info* info = granny::GetFileInfo(f); info && info->ModelCount > 0)
				Play(info);
			granny::FreeFile(f);
		}
		for (int i = 0; i < IGrannyMeshPool::GetSingleton().GetMeshCount("Fuzz"); ++i)
			if (!IGrannyMeshPool::GetSingleton().GetMeshByIndex("Fuzz", i))
				abort();
	}
	if (CObjectGrannyFile::GetAllocationCount() != CObjectGrannyFile::GetFreeCount())
		abort();
	return 0;
}
