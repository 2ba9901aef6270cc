// Skinned model objects: loading through the handle and creator 6, the
// meshes in the pool, level-of-detail files, models per file, bone boxes and
// the runtime's allocations.
#include "render/scene/ObjectGrannyFile.h"

#include "base/tests/AssertWatch.h"
#include "render/scene/GrannyMesh.h"
#include "render/scene/GrannyMeshPool.h"
#include "render/device/MaterialManager.h"
#include "render/scene/tests/GrannyTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using granny::testing::CGltfBuilder;
using granny::testing::SSkinnedVertex;
using grannytest::CGlbFile;
using grannytest::CLogs;

namespace {

using grannytest::Figure;
using grannytest::kBody;
using grannytest::SBox;

using grannytest::SLoaded;

using GrannyObject = grannytest::GrannyScene;

}  // namespace

// Interface ids 1, 10 and 12 are supported, while 2, 4, 8 and 13 are not.
TEST_F(GrannyObject, TheHandleLoadsThroughCreatorSixIntoThePool)
{
	SLoaded l("Characters\\Soldier.gr2", Figure({kBody}));
	ASSERT_TRUE(l.Object());
	EXPECT_EQ(l.handle.GetObjectType(), base::FILEFORMAT_GR2);
	struct
	{
		long id;
		bool supported;
	} rows[] = {{1, true}, {10, true}, {12, true}, {2, false}, {4, false}, {8, false}, {13, false}};
	for (const auto& r : rows)
		EXPECT_EQ(l.handle.IsInterfaceSupported(r.id), r.supported) << r.id;
	EXPECT_EQ(l.Object()->GetObjectClass(), 0);
	EXPECT_EQ(l.Object()->GetBlendingType(), 0);
	EXPECT_EQ(l.Object()->GetShadowMode(), 2);
	EXPECT_FALSE(l.Object()->CanUseImpostor());
	uint32_t handle = 7;
	// The handle's 7 is overwritten with 0: no static mesh is handed out.
	l.Object()->AllocStaticMesh(&handle, nullptr, 1.0f);
	EXPECT_EQ(handle, 0u);
	base::EFileFormat type = base::FILEFORMAT_UNKNOWN;
	void* object = nullptr;
	l.handle.GetObjectA(type, &object);
	EXPECT_EQ(type, base::FILEFORMAT_GR2);
	EXPECT_EQ(object, l.Object());
	CAssertWatch watch;
	// A null out-pointer is reported through an assert rather than written to.
	l.Object()->QueryInterface(1, nullptr);
	EXPECT_TRUE(watch.Saw("ppInterface is 0."));

	// The base name drops the folder and the extension.
	EXPECT_STREQ(l.Object()->GetBaseName().c_str(), "Soldier");
	IGrannyMeshPool& pool = IGrannyMeshPool::GetSingleton();
	// The pool is keyed by the base name, and lookups of both file and mesh name ignore case
	// ("soldier", "BODY").
	ASSERT_EQ(pool.GetMeshCount("soldier"), 1);
	SGrannyMeshDesc* body = pool.GetMesh("Soldier", "BODY");
	ASSERT_TRUE(body);
	EXPECT_EQ(pool.GetMeshByIndex("Soldier", 0), body);
	EXPECT_EQ(body->meshGroup, -1);
	EXPECT_TRUE(body->visible);
	EXPECT_EQ(body->lod[0].vertexCount, 24);
}

// The pack holds the model and its _L1 file. lod[1] takes the smaller figure's 8 vertices. With no
// _L2 file, lod[2] shares lod[1]'s vertices, and the watch must carry the message naming
// Soldier_l2.
TEST_F(GrannyObject, ACharacterFromAPackLoadsWithItsLevelOfDetail)
{
	const std::vector<SBox> small = {{0, {0, 0.5f, 0}, {0.2f, 0.5f, 0.2f}}};
	AddMeshPack({{"Soldier.gr2", Figure({kBody}).Glb()}, {"Soldier_L1.gr2", Figure({small}).Glb()}});
	base::IFile* file = rsc::CCbsRscSystem::m_pSingleton->GetFile("Meshes", "Soldier.gr2", nullptr);
	ASSERT_TRUE(file);
	IBrell3DObject handle;
	CAssertWatch watch;
	handle.Load(file, IBrellMaterialManager::m_pSingleton);
	ASSERT_TRUE(handle.IsInterfaceSupported(1));
	auto* object = static_cast<CObjectGrannyFile*>(handle.GetLoadedObject());
	EXPECT_EQ(object->GetModel()->Skeleton->BoneCount, 3);
	EXPECT_EQ(object->GetBoneBoxes().GetSize(), 2u);
	SGrannyMeshDesc* body = IGrannyMeshPool::GetSingleton().GetMesh("Soldier", "Body");
	ASSERT_TRUE(body);
	EXPECT_EQ(body->lod[0].vertexCount, 24);
	EXPECT_EQ(body->lod[1].vertexCount, 8);
	EXPECT_EQ(body->lod[2].vertices, body->lod[1].vertices);
	EXPECT_TRUE(watch.Contains("Soldier_l2 found in resource system !")) << watch.Last();
	IBrellMaterial* material = IBrellMaterialManager::m_pSingleton->GetMaterial(body->materialHandle);
	EXPECT_NE(material, nullptr);
	// The material is released after the check.
	if (material)
		material->Release();
}

// Names ending in _L1 or _l2, in any case and with or without a folder, load with result 1 but
// build no model and register no mesh in the pool.
TEST_F(GrannyObject, LevelOfDetailFilesLoadAsOneWithNothingRegistered)
{
	for (const char* name : {"Soldier_L1.GR2", "Characters\\soldier_l2.gr2"})
	{
		grannytest::CGlbFile file(name, Figure({kBody}).Glb());
		CObjectGrannyFile object(nullptr);
		EXPECT_EQ(object.Load(&file), 1) << name;
		EXPECT_EQ(object.GetModel(), nullptr) << name;
	}
	EXPECT_EQ(IGrannyMeshPool::GetSingleton().GetMeshCount("Soldier_L1"), 0);
	EXPECT_EQ(IGrannyMeshPool::GetSingleton().GetMeshCount("soldier_l2"), 0);
}

// A second scene is reported through an assert; the first scene's model, "Figure", is kept, and
// its one mesh is registered.
TEST_F(GrannyObject, TwoScenesAreReportedAndTheFirstLoads)
{
	CGltfBuilder b = Figure({kBody});
	b.Scene("Other", {0});
	CAssertWatch watch;
	SLoaded l("Two.gr2", b);
	EXPECT_TRUE(watch.Saw("Error in Granny File 'Two.gr2', only 1 model per file allowed !"));
	ASSERT_TRUE(l.Object()->GetModel());
	EXPECT_STREQ(l.Object()->GetModel()->Name, "Figure");
	EXPECT_EQ(IGrannyMeshPool::GetSingleton().GetMeshCount("Two"), 1);
}

// The body's and the armour's spine boxes are merged per axis: x keeps the body's 0.3 over the
// armour's 0.1, and z takes the armour's 0.4 with its centre at z 0.1. The finger bone is found by
// a case-blind name lookup yet has no box. An unknown bone returns -1 and raises an assert.
TEST_F(GrannyObject, BoneBoxesSkipFingersAndTakeTheLargerExtents)
{
	// The armour's spine box is narrower in x and deeper in z than the body's.
	const std::vector<SBox> armour = {{1, {0, 1.5f, 0.1f}, {0.1f, 0.5f, 0.4f}}};
	SLoaded l("Boxes.gr2", Figure({kBody, armour}));
	ASSERT_TRUE(l.Object());
	const auto& boxes = l.Object()->GetBoneBoxes();
	ASSERT_EQ(boxes.GetSize(), 2u);  // the finger has none
	EXPECT_STREQ(boxes[0].boneName, "Bip01");
	const SGrannyBoneBox& spine = boxes[1];
	EXPECT_STREQ(spine.boneName, "Bip01 Spine");
	EXPECT_EQ(spine.boneIndex, 1);
	EXPECT_NEAR(spine.box.Extent[0], 0.3f, 1e-5f);
	EXPECT_NEAR(spine.box.Extent[2], 0.4f, 1e-5f);
	EXPECT_NEAR(spine.box.Center.z, 0.1f, 1e-5f);
	EXPECT_NEAR(spine.box.Center.y, 0.5f, 1e-5f);  // in the spine's bind space
	EXPECT_EQ(l.Object()->FindBoneByName("bip01 l finger0"), 2);
	CAssertWatch watch;
	EXPECT_EQ(l.Object()->FindBoneByName("Bip01 Head"), -1);
	EXPECT_TRUE(watch.Saw("CObjectGrannyFile::FindBoneByName(): Bip01 Head doesn't not exist "));
}

TEST_F(GrannyObject, ARefusedFileLoadsNothingAndSaysSo)
{
	std::vector<uint8_t> bytes = Figure({kBody}).Glb();
	// Changing the first byte makes the loader reject the data as not binary glTF.
	bytes[0] = 'X';
	CGlbFile file("mods\\Broken.gr2", bytes);
	CObjectGrannyFile object(nullptr);
	CLogs logs;
	EXPECT_EQ(object.Load(&file), 0);
	EXPECT_TRUE(logs.Contains("\"mods\\Broken.gr2\" refused: not a binary glTF file"));
	EXPECT_TRUE(logs.Contains("CObjectGrannyFile: Unable to access file data in \"mods\\Broken.gr2\""));
	EXPECT_EQ(IGrannyMeshPool::GetSingleton().GetMeshCount("Broken"), 0);
}

// Two live objects count 2 and hold more allocations than frees. Once both are destroyed,
// allocations equal frees and the log reports "diff = 0".
TEST_F(GrannyObject, TheAllocationCountersBalanceAtTheLastDestroy)
{
	ASSERT_EQ(CObjectGrannyFile::GetObjectCount(), 0);
	CLogs logs;
	{
		SLoaded a("A.gr2", Figure({kBody}));
		SLoaded b("B.gr2", Figure({kBody}));
		EXPECT_EQ(CObjectGrannyFile::GetObjectCount(), 2);
		EXPECT_GT(CObjectGrannyFile::GetAllocationCount(), CObjectGrannyFile::GetFreeCount());
	}
	EXPECT_EQ(CObjectGrannyFile::GetObjectCount(), 0);
	EXPECT_EQ(CObjectGrannyFile::GetAllocationCount(), CObjectGrannyFile::GetFreeCount());
	EXPECT_TRUE(logs.Contains("diff = 0"));
}
