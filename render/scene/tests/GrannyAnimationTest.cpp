// The skeleton and animation interface of skinned models: clocks and the
// time a pose samples, root motion, bone controllers, mesh visibility and
// the skeleton switch; the animation manager: names, look-ups and reloads.
#include "render/scene/GrannyAnimationManager.h"

#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "render/device/MaterialManager.h"
#include "render/scene/GrannyMesh.h"
#include "render/scene/ObjectGrannyFile.h"
#include "render/scene/tests/GrannyTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

using granny::testing::CGltfBuilder;
using granny::testing::TwoBoneTube;
using grannytest::CGlbFile;
using grannytest::CLogs;

namespace {

// The tube with an animation "Lift" that raises the spine from 1 m to 3 m
// over 2 s and, with root motion, carries the root 2 m along x.
CGltfBuilder LiftingTube(bool rootMotion = false)
{
	CGltfBuilder b = TwoBoneTube();
	b.Channel("Lift", 1, "translation", {0, 2}, {0, 1, 0, 0, 3, 0});
	if (rootMotion)
	{
		b.Channel("Lift", 0, "translation", {0, 2}, {0, 0, 0, 2, 0, 0});
		b.Model.animations[0].extras = tinygltf::Value(tinygltf::Value::Object{{"rootMotion", tinygltf::Value(true)}});
	}
	return b;
}

base::_SMatrix Identity()
{
	base::_SMatrix m = {};
	for (int i = 0; i < 4; ++i)
		m.m[i][i] = 1.0f;
	return m;
}

class GrannyAnimation : public grannytest::GrannyScene
{
protected:
	void Load(CGltfBuilder b)
	{
		bytes = b.Glb();
		loaded = std::make_unique<grannytest::SLoaded>("Tube.gr2", b);
		object = loaded->Object();
		ASSERT_TRUE(object);
		record.Rotation.w = 1.0f;
		id = object->CreateInstance(&record);
		animations = granny::ReadEntireFileFromMemory(bytes.size(), bytes.data());
		ASSERT_TRUE(animations);
	}
	const granny::animation* Lift() { return granny::GetFileInfo(animations)->Animations[0]; }
	float SpineHeight() { return object->GetBoneMatrix(1, id)[13]; }
	void TearDown() override
	{
		loaded.reset();
		granny::FreeFile(animations);
		grannytest::GrannyScene::TearDown();
	}

	std::vector<uint8_t> bytes;
	std::unique_ptr<grannytest::SLoaded> loaded;
	CObjectGrannyFile* object = nullptr;
	gdb::T_SGP3DOBJECT record = {};
	int id = -1;
	granny::file* animations = nullptr;
};

}  // namespace

TEST_F(GrannyAnimation, APoseSamplesBetweenThePreviousClockAndTheClock)
{
	Load(LiftingTube());
	ASSERT_TRUE(object->CreateControl(Lift(), 0.0f, id));
	object->SetClock(id, 1000);
	EXPECT_FLOAT_EQ(object->GetClock(id), 1.0f);
	object->AddTime(id, 0.1f);
	struct
	{
		float blend, height;
	} rows[] = {{0.0f, 2.0f}, {0.5f, 2.05f}, {1.0f, 2.1f}};
	for (const auto& r : rows)
	{
		object->UpdatePose(Identity(), id, r.blend);
		EXPECT_NEAR(SpineHeight(), r.height, 1e-4f) << r.blend;
	}
	// A time or blend that is not a number changes nothing.
	object->AddTime(id, NAN);
	EXPECT_FLOAT_EQ(object->GetClock(id), 1.1f);
	base::SVector3D minimum, maximum;
	object->GetAxisBox(id, minimum, maximum);
	EXPECT_NEAR(maximum.y, 2.1f, 1e-4f);
	EXPECT_NEAR(minimum.y, 0.0f, 1e-4f);
}

TEST_F(GrannyAnimation, RootMotionMovesTheModelAndLongGapsAreReported)
{
	Load(LiftingTube(true));
	ASSERT_TRUE(object->CreateControl(Lift(), 0.0f, id));
	base::_SMatrix m = Identity();
	object->UpdateRoot(m, id, 0.0f);
	EXPECT_EQ(m.m[3][0], 0.0f);
	object->UpdateRoot(m, id, 1.0f);
	EXPECT_NEAR(m.m[3][0], 1.0f, 1e-4f);
	EXPECT_NEAR(object->GetMatrixPtr(&record, base::MATRIX_READ)->m[3][0], 1.0f, 1e-4f);
	CAssertWatch watch;
	object->UpdateRoot(m, id, 31.0f);
	EXPECT_TRUE(watch.Saw("Time since last call 31.000000 seconds ???"));
}

TEST_F(GrannyAnimation, ControllersTurnOneBoneEachAndMasksHideMeshGroups)
{
	Load(TwoBoneTube());
	// A quarter turn of the root about z lays the spine along -x.
	const float s = std::sqrt(0.5f);
	SGrannyBoneController first = {true, 0, base::SQuaternion(0, 0, 0.2f, 0.98f)};
	SGrannyBoneController second = {true, 0, base::SQuaternion(0, 0, s, s)};
	object->SetBoneController(id, &first);
	object->SetBoneController(id, &second);
	EXPECT_EQ(first.rotation, second.rotation);  // one entry, the second's values
	object->UpdatePose(Identity(), id, 1.0f);
	const float* spine = object->GetBoneMatrix(1, id);
	EXPECT_NEAR(std::fabs(spine[12]), 1.0f, 1e-4f);
	EXPECT_NEAR(spine[13], 0.0f, 1e-4f);
	first.enabled = false;
	object->UpdatePose(Identity(), id, 1.0f);
	EXPECT_NEAR(SpineHeight(), 1.0f, 1e-4f);
	EXPECT_EQ(object->GetBoneMatrix(2, id), nullptr);

	object->SetMeshVisible(id, 33, false);
	EXPECT_FALSE(object->IsMeshVisible(id, 1));
	EXPECT_TRUE(object->IsMeshVisible(id, 0));
	EXPECT_FALSE(object->ToggleSkeleton());
	EXPECT_TRUE(object->ToggleSkeleton());
}

TEST_F(GrannyAnimation, BoneIndicesAndMeshNumbersOutsideTheInstanceAreRefused)
{
	Load(TwoBoneTube());
	for (int bone : {-1, 2, 255})
	{
		EXPECT_EQ(object->GetBoneMatrix(bone, id), nullptr) << bone;
		base::SQuaternion q(0, 0, 1, 0);
		object->GetBoneRestOrientation(id, bone, q);
		EXPECT_EQ(q, base::SQuaternion::Identity()) << bone;
	}
	object->SetMeshCount(id, 2, true);
	SGrannyMeshDesc mesh = {};
	CAssertWatch watch;
	for (int index : {-1, 2})
	{
		object->SetMeshAndMaterial(id, index, &mesh, 0);
		EXPECT_EQ(watch.Last(), "CObjectGrannyFile::SetMeshAndMaterial(): no mesh " + std::to_string(index));
		EXPECT_EQ(object->GetMesh(id, index), nullptr) << index;
		EXPECT_EQ(object->GetMaterial(id, index), -1) << index;
	}
	object->SetMeshAndMaterial(id, 1, &mesh, 0);
	EXPECT_EQ(object->GetMesh(id, 1), &mesh);
	object->SetMeshCount(id, 0, true);
}

namespace {

class GrannyAnimations : public GrannyAnimation
{
protected:
	// The install folder is read when the resource system starts: files
	// are added before the manager first looks (Rewrite changes one that is
	// there).
	void Write(const std::string& name, const std::vector<uint8_t>& data)
	{
		Rewrite(name, data);
		rsc::CCbsRscSystem::DeleteSingleton();
		rsc::CCbsRscSystem::CreateSingleton();
		rsc::CCbsRscSystem::m_pSingleton->CreateGroup("Animations", -1);
		rsc::CCbsRscSystem::m_pSingleton->ImportDirectory("Animations", "$0\\Animations", rsc::ENABLE_EXTENSIONS);
	}
	void Rewrite(const std::string& name, const std::vector<uint8_t>& data)
	{
		root->Write("Animations/" + name, std::string(data.begin(), data.end()));
	}
	int Add(const std::string& path)
	{
		sources.push_back(std::make_unique<CGlbFile>(path, std::vector<uint8_t>{}));
		return manager->AddAnimation(sources.back().get());
	}
	void TearDown() override
	{
		manager.reset();
		GrannyAnimation::TearDown();
	}
	struct SRelease
	{
		void operator()(CGrannyAnimationManager* m) const { m->Release(); }
	};
	std::unique_ptr<CGrannyAnimationManager, SRelease> manager{new CGrannyAnimationManager()};
	std::vector<std::unique_ptr<CGlbFile>> sources;
};

}  // namespace

TEST_F(GrannyAnimations, TheRendererRegistersTheManager)
{
	auto* registered = base::QueryRegistered<CGrannyAnimationManager>(base::IID_GRANNYANIMATIONMANAGER, "test");
	EXPECT_NE(registered, nullptr);
	if (registered)
		registered->Release();
}

TEST_F(GrannyAnimations, EntriesAreNamedByTheirFilesAndFoundWithoutCase)
{
	Write("run.gr2", LiftingTube().Glb());
	const std::string longName(63, 'w');
	Write(longName + ".gr2", LiftingTube().Glb());
	EXPECT_EQ(Add("Data\\Anims\\run.gr2"), 0);
	EXPECT_STREQ(manager->GetAnimationName(0), "run");
	EXPECT_EQ(manager->FindAnimation("RUN"), 0);
	EXPECT_EQ(manager->GetAnimationByName("Run"), manager->GetAnimation(0));
	EXPECT_NE(manager->GetAnimation(0), nullptr);
	EXPECT_EQ(Add("run.gr2"), 1);  // a second entry of the name; the first is found
	EXPECT_EQ(manager->FindAnimation("run"), 0);

	CAssertWatch watch;
	EXPECT_EQ(Add(longName + "1234567.gr2"), 2);  // cut to its first 63 characters
	EXPECT_TRUE(watch.Saw("CGrannyAnimationManager::AddAnimation STRING OVERFLOW!"));
	EXPECT_EQ(manager->GetAnimationName(2), longName);

	CLogs logs;
	EXPECT_EQ(Add("jump.gr2"), -1);
	EXPECT_TRUE(logs.Contains("CGrannyAnimationManager::LoadAnimation() jump failed, file does not exist !"));
	EXPECT_EQ(manager->GetAnimationCount(), 3);
	EXPECT_STREQ(manager->GetAnimationName(3), "NoAni");
	EXPECT_EQ(manager->GetAnimation(3), nullptr);
	EXPECT_EQ(manager->GetAnimationByName("walk"), nullptr);
	EXPECT_TRUE(logs.Contains("CGrannyAnimationManager: Animation not found walk"));
}

TEST_F(GrannyAnimations, AReloadLeavesPlayingControlsTheirAnimation)
{
	Write("lift.gr2", LiftingTube().Glb());
	Load(LiftingTube());
	ASSERT_EQ(Add("lift.gr2"), 0);
	ASSERT_TRUE(object->CreateControl(manager->GetAnimationByName("lift"), 0.0f, id));
	// A broken file: the entry answers null, the control still plays.
	Rewrite("lift.gr2", {'b', 'a', 'd'});
	CLogs logs;
	manager->OnFileChanged(sources[0].get(), 0);
	EXPECT_TRUE(logs.Contains("CGrannyAnimationManager: reloaded 'lift'"));
	EXPECT_EQ(manager->GetAnimation(0), nullptr);
	object->SetClock(id, 1000);
	object->UpdatePose(Identity(), id, 1.0f);
	EXPECT_NEAR(SpineHeight(), 2.0f, 1e-4f);
	// Mended: it answers again.
	Rewrite("lift.gr2", LiftingTube().Glb());
	manager->OnFileChanged(sources[0].get(), 0);
	EXPECT_NE(manager->GetAnimation(0), nullptr);
	object->UpdatePose(Identity(), id, 1.0f);
	EXPECT_NEAR(SpineHeight(), 2.0f, 1e-4f);
}

// The content's character and its stride, found by name: the rest pose
// lowers the arms it was bound with held out, and the stride carries the
// root forward 1.2 m a second as root motion.
TEST_F(GrannyAnimations, TheSampleCharacterWalksByNameWithRootMotion)
{
	const char* source = std::getenv("KQ_SOURCE_DIR");
	const std::string content = std::string(source ? source : ".") + "/content/";
	const auto bytes = [&](const char* name) {
		const std::string text = rsctest::CTempRoot::Read(content + name);
		return std::vector<uint8_t>(text.begin(), text.end());
	};
	const std::vector<uint8_t> walk = bytes("Animations/walk.gr2");
	ASSERT_FALSE(walk.empty());
	Write("walk.gr2", walk);
	CGlbFile file("walker.gr2", bytes("Models/walker.gr2"));
	IBrell3DObject handle;
	handle.Load(&file, IBrellMaterialManager::m_pSingleton);
	auto* walker = static_cast<CObjectGrannyFile*>(handle.GetLoadedObject());
	ASSERT_TRUE(walker && walker->GetModel());
	gdb::T_SGP3DOBJECT placed = {};
	placed.Rotation.w = 1.0f;
	CAssertWatch watch;
	const int copy = walker->CreateInstance(&placed);
	EXPECT_TRUE(watch.Texts().empty()) << watch.Last();  // a root, a head and a spine
	const int arm = walker->FindBoneByName("Bip01 L UpperArm");
	ASSERT_GE(arm, 0);
	EXPECT_LT(walker->GetBoneMatrix(arm, copy)[1], -0.9f);  // its x axis points down

	ASSERT_EQ(Add("walk.gr2"), 0);
	ASSERT_TRUE(walker->CreateControl(manager->GetAnimationByName("Walk"), 0.0f, copy));
	base::_SMatrix m = Identity();
	walker->UpdateRoot(m, copy, 0.5f);
	EXPECT_NEAR(m.m[3][2], 0.6f, 1e-3f);
	EXPECT_NEAR(m.m[3][0], 0.0f, 1e-4f);
	walker->DeleteInstance(&placed);
}

// The counters' line waits for the blocks still out when the last object
// ends: the manager's animation files are freed after it, and the line then
// shows every block back.
TEST_F(GrannyAnimations, TheCountersAreLoggedOnceTheAnimationFilesAreFreed)
{
	Write("run.gr2", LiftingTube().Glb());
	CLogs logs;
	{
		CObjectGrannyFile object(nullptr);  // the runtime allocates through the counting hooks
		ASSERT_EQ(Add("run.gr2"), 0);
	}
	EXPECT_GT(CObjectGrannyFile::GetAllocationCount(), CObjectGrannyFile::GetFreeCount());
	EXPECT_FALSE(logs.Contains("CObjectGrannyFile: numAllocs"));
	manager.reset();
	EXPECT_EQ(CObjectGrannyFile::GetAllocationCount(), CObjectGrannyFile::GetFreeCount());
	EXPECT_TRUE(logs.Contains("diff = 0"));
}
