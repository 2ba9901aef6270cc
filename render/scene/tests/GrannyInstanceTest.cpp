// Placed copies of skinned models: ids, the two skinning paths with their
// levels of detail and bone counts, the skinning routines and the custom
// textures.
#include "render/scene/GrannyInstance.h"

#include "base/tests/AssertWatch.h"
#include "render/device/TextureManager.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/device/tests/ImageFiles.h"
#include "render/scene/GrannyMesh.h"
#include "render/scene/ObjectGrannyFile.h"
#include "render/scene/tests/GrannyTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using granny::testing::TwoBoneTube;

namespace {

// A mesh of three levels with their own vertex counts, each vertex weighed
// half to each of two palette bones.
struct SHandMesh
{
	// Every vertex sits at (0, 1, 0) and is weighed half to palette slots 0 and 1, with its other
	// slots set to kGrannyNoBone. The palette offsets alternate 0 and 1, and every index is 0.
	SHandMesh(const int (&counts)[3], int paletteBones = 2, float size = 1.0f)
	{
		offsets.assign(size_t(paletteBones), 0);
		for (int i = 0; i < paletteBones; ++i)
			offsets[size_t(i)] = uint8_t(i % 2);
		// Zeroing first leaves every field the loop does not set at zero.
		std::memset(&desc, 0, sizeof desc);
		for (int l = 0; l < kGrannyLevels; ++l)
		{
			vertices[l].resize(size_t(counts[l]));
			for (SGrannySkinnedVertex& v : vertices[l])
				v = {{0, 1, 0}, {0.5f, 0.5f, 0, 0}, {0, 1, kGrannyNoBone, kGrannyNoBone}, {0, 1, 0}, {0, 0}, {0, 0}, 0};
			indices[l].assign(size_t(counts[l]), 0);
			// Each level's entry points into this object's vectors. The struct must therefore
			// outlive any use of desc, and the vectors must not be resized after this.
			desc.lod[l] = {vertices[l].data(), indices[l].data(), counts[l], counts[l], size};
			desc.boneMap[l] = {2, 0, uint8_t(paletteBones), offsets.data()};
		}
		desc.visible = true;
		// A handle of -1 leaves the mesh without a material of its own.
		desc.materialHandle = -1;
	}
	SGrannyMeshDesc desc;
	std::vector<SGrannySkinnedVertex> vertices[kGrannyLevels];
	std::vector<uint16_t> indices[kGrannyLevels];
	std::vector<uint8_t> offsets;
};

class GrannyInstances : public grannytest::GrannyScene
{
protected:
	void SetUp() override
	{
		grannytest::GrannyScene::SetUp();
		config.RenderGranny = 1;
		// With these thresholds, distance 10 still takes level 0 with 12 vertices, 15 takes level
		// 1 with 9, and 25 takes level 2 with 6.
		config.GRLOD1 = 10.0f;
		config.GRLOD2 = 20.0f;
	}
	// The tube loaded, with or without the device's vertex shaders.
	CObjectGrannyFile* Load(bool hardware)
	{
		// The device's capabilities are set before the load because the load decides the skinning
		// path. The shader path is given 96 constants.
		device->vertexShadersSupported = hardware ? 1 : 0;
		device->maxVertexShaderConstants = hardware ? 96 : 0;
		loaded = std::make_unique<grannytest::SLoaded>("Tube.gr2", TwoBoneTube());
		return loaded->Object();
	}
	// Places a copy with the identity rotation. A given mesh then replaces the copy's meshes as
	// one mesh with material -1.
	int Place(CObjectGrannyFile* object, gdb::T_SGP3DOBJECT& record, SGrannyMeshDesc* mesh)
	{
		record.Rotation.w = 1.0f;
		const int id = object->CreateInstance(&record);
		int material = -1;
		if (mesh)
			object->SetMeshes(id, 1, &mesh, &material);
		return id;
	}
	void TearDown() override
	{
		loaded.reset();
		grannytest::GrannyScene::TearDown();
	}

	std::unique_ptr<grannytest::SLoaded> loaded;
};

}  // namespace

TEST_F(GrannyInstances, IdsAreReusedAndUnknownIdsAreRefusedOnce)
{
	CObjectGrannyFile* object = Load(false);
	ASSERT_TRUE(object);
	gdb::T_SGP3DOBJECT records[3] = {};
	CAssertWatch watch;
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(Place(object, records[i], nullptr), i);
	EXPECT_EQ(records[2].InstanceID, 2);
	// The tube has a root and a spine, no head.
	EXPECT_TRUE(watch.Saw("No head bone in model ?!?! Strange..."));
	EXPECT_FALSE(watch.Saw("No spine bone in model ?!?! Strange..."));
	object->DeleteInstance(&records[1]);
	EXPECT_EQ(records[1].InstanceID, -1);
	gdb::T_SGP3DOBJECT again = {};
	// The id freed from the middle is handed out again before any new one.
	EXPECT_EQ(Place(object, again, nullptr), 1);

	// A freed or never made id does nothing, reported for the first call.
	watch.Reset();
	object->DeleteInstance(&records[1]);
	EXPECT_EQ(object->GetModelInstance(7), nullptr);
	object->SetClock(-3, 100);
	object->SetMeshVisible(99, 1, false);
	// The single message names -1 because deleting records[1] earlier cleared its id. The calls
	// with ids 7, -3 and 99 add no message of their own.
	EXPECT_EQ(watch.Texts(), std::vector<std::string>{"CObjectGrannyFile: no instance -1"});
}

TEST_F(GrannyInstances, TheProcessorPathPicksItsLevelByDistanceAndSkipsHiddenCopies)
{
	CObjectGrannyFile* object = Load(false);
	ASSERT_TRUE(object);
	SHandMesh mesh({12, 9, 6}, 2, 1.0f);
	gdb::T_SGP3DOBJECT record = {};
	const int id = Place(object, record, &mesh.desc);
	struct
	{
		const char* name;
		float distance, blend, minSize;
		bool withMaterial;
		uint32_t drawnVertices;  // 0: nothing drawn
	} rows[] = {
	    {"near", 10.0f, 1.0f, 0.0f, false, 12},
	    {"middle", 15.0f, 1.0f, 0.0f, false, 9},
	    {"far", 25.0f, 1.0f, 0.0f, false, 6},
	    {"blended out", 5.0f, 0.0f, 0.0f, false, 0},
	    {"exactly the smallest size", 1.0f, 1.0f, 1.0f, true, 12},
	    {"below the smallest size", 1.0f, 1.0f, 1.01f, true, 0},
	    {"below it without materials", 1.0f, 1.0f, 1.01f, false, 12},
	};
	// The skinned vertices are in world space, whatever the last draw's world.
	base::_SMatrix moved = {};
	for (int i = 0; i < 4; ++i)
		moved.m[i][i] = 1.0f;
	moved.m[3][0] = 5.0f;
	for (const auto& r : rows)
	{
		device->Forget();
		device->SetTransform(TT_WORLD, &moved);
		config.GRSize = r.minSize;
		object->SetBlendTFactor(id, r.blend);
		object->RenderImmediate(r.distance, &record, r.withMaterial);
		// An empty draw list counts as 0, which matches the rows that expect nothing drawn.
		const uint32_t drawn = device->draws.empty() ? 0 : device->draws[0].vertices;
		// At size 1.0 the mesh of size 1 is still drawn. Above that size it is skipped only when
		// materials are in use.
		EXPECT_EQ(device->draws.size(), r.drawnVertices ? 1u : 0u) << r.name;
		EXPECT_EQ(drawn, r.drawnVertices) << r.name;
		if (!device->draws.empty())
		{
			EXPECT_EQ(device->draws[0].world.m[3][0], 0.0f) << r.name;
		}
	}
}

TEST_F(GrannyInstances, TheShaderPathSendsThePaletteAndFallsBackForLargePalettes)
{
	CObjectGrannyFile* object = Load(true);
	ASSERT_TRUE(object && object->HasHardwareSkinning());
	SHandMesh mesh({12, 9, 6}, 2, 100.0f);
	gdb::T_SGP3DOBJECT record = {};
	const int id = Place(object, record, &mesh.desc);
	config.GRMaxBones = 2;
	device->Forget();
	object->RenderImmediate(1.0f, &record, false);
	ASSERT_EQ(device->draws.size(), 1u);
	EXPECT_EQ(device->draws[0].vertices, 12u);
	// GRMaxBones is 2 here, and the shader id recorded is 2.
	EXPECT_EQ(device->skinShaders, std::vector<int32_t>{2});
	ASSERT_EQ(device->shaderConstants.size(), 2u);
	EXPECT_EQ(device->shaderConstants[0].first, 0u);
	// Each palette matrix fills four constant registers, 16 floats in all, so entry 1 starts at
	// register 4.
	EXPECT_EQ(device->shaderConstants[1].first, 4u);
	// Palette entry 1 is the spine: its composite, transposed, is the
	// identity in the rest pose.
	const std::vector<float>& rows = device->shaderConstants[1].second;
	for (int i = 0; i < 16; ++i)
		EXPECT_NEAR(rows[size_t(i)], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << i;

	// Past 20 bones the shaders' constants would overflow: the processor
	// skins that copy instead.
	SHandMesh large({12, 9, 6}, 21, 100.0f);
	gdb::T_SGP3DOBJECT other = {};
	Place(object, other, &large.desc);
	device->Forget();
	object->RenderImmediate(1.0f, &other, false);
	EXPECT_TRUE(device->shaderConstants.empty());
	ASSERT_EQ(device->draws.size(), 1u);
	EXPECT_EQ(device->draws[0].vertices, 12u);
	(void)id;
}

TEST(GrannySkinning, EachRoutineWeighsItsInfluencesAndSkipsUnusedOnes)
{
	// Bone 0 stays, bone 1 moves everything up by 2.
	float composites[32] = {};
	for (int b = 0; b < 2; ++b)
		for (int i = 0; i < 4; ++i)
			composites[16 * b + 5 * i] = 1.0f;
	// Index 13 of bone 1's matrix is row 3, column 1, the y translation that lifts points by 2.
	composites[16 + 13] = 2.0f;
	// A palette of exactly two entries: reading offset 255 would run past it.
	auto offsets = std::make_unique<uint8_t[]>(2);
	offsets[0] = 0, offsets[1] = 1;
	const SGrannyBoneMap map = {4, 0, 2, offsets.get()};
	struct
	{
		const char* name;
		int bones;
		float weights[4];
		uint8_t palette[4];
		float y;
	} rows[] = {
	    {"one bone takes the first whole", 1, {0.25f, 0.75f, 0, 0}, {1, 0, 255, 255}, 2.0f},
	    {"two bones share the rest", 2, {0.5f, 0.3f, 0.2f, 0}, {0, 1, 1, 255}, 0.8f},
	    {"an unused second influence", 2, {1, 0, 0, 0}, {0, 255, 255, 255}, 0.0f},
	    {"three stop at a zero weight", 3, {0.5f, 0.0f, 0.5f, 0}, {1, 1, 1, 255}, 1.0f},
	    {"four use every weight", 4, {0.25f, 0.25f, 0.25f, 0.25f}, {0, 1, 0, 1}, 1.0f},
	};
	// The vertex's position is zero, so the output y is the sum of each used weight times its
	// bone's lift: 0 for bone 0 and 2 for bone 1. With one bone, slot 1 takes the full weight and
	// gives 2. With three bones, only the first 0.5 on bone 1 counts, giving 1. With four bones,
	// 0.5 in all reaches bone 1, which also gives 1.
	for (const auto& r : rows)
	{
		SGrannySkinnedVertex v = {};
		std::memcpy(v.weights, r.weights, sizeof v.weights);
		std::memcpy(v.bones, r.palette, sizeof v.bones);
		v.uv0[0] = 0.5f;
		uint16_t index = 0;
		const SGrannyLODMesh level = {&v, &index, 1, 1, 1.0f};
		SGrannyOutVertex out = {};
		GrannySkinVertices(r.bones, level, map, composites, 2, &out);
		EXPECT_NEAR(out.position[1], r.y, 1e-5f) << r.name;
		// The texture coordinate passes through unchanged on every row.
		EXPECT_EQ(out.uv0[0], 0.5f) << r.name;
	}
}

TEST_F(GrannyInstances, AFifthReplacedTextureIsReportedAndIndexZeroIsAReplacement)
{
	CObjectGrannyFile* object = Load(false);
	ASSERT_TRUE(object);
	devicetest::CTestFiles files;
	IBrellTextureManager* textures = IBrellTextureManager::m_pSingleton;
	ASSERT_NE(textures, nullptr);
	const std::vector<std::string> names = {"first", "old1", "old2", "old3", "old4", "skin"};
	for (const std::string& name : names)
	{
		imagefiles::STga t;
		t.pixels.assign(16, 0x80);
		STextureDesc desc = {103, TP_MANAGED, 0, 0, 1, 0, {}};
		snprintf(desc.name, sizeof desc.name, "%s", name.c_str());
		textures->AddTexture(name.c_str(), &desc, files.Open(name + ".tga", imagefiles::Tga(t)));
	}
	// The name "first" must take index 0, so that the pair below tests a replacement at index
	// zero.
	ASSERT_EQ(textures->GetTextureIndex("first"), 0);
	gdb::T_SGP3DOBJECT record = {};
	const int id = Place(object, record, nullptr);
	CAssertWatch watch;
	// Names the texture manager does not know take no pair.
	object->ReplaceTexture(id, "missing", "skin");
	object->ReplaceTexture(id, "skin", "missing");
	// The two calls with unknown names took no slot, because four further pairs fit without the
	// message.
	for (int i = 0; i < 4; ++i)
		object->ReplaceTexture(id, names[size_t(i)].c_str(), "skin");
	EXPECT_FALSE(watch.Saw("CObjGranny(): pCustomTexture->Cnt>=SCustomTexture::MAX_CUSTOM_TEXTURE"));
	object->ReplaceTexture(id, "first", "old4");  // a known pair changes its replacement
	EXPECT_FALSE(watch.Saw("CObjGranny(): pCustomTexture->Cnt>=SCustomTexture::MAX_CUSTOM_TEXTURE"));
	// Five distinct pairs exceed the limit only because the pair at index 0 counted as one of the
	// four.
	object->ReplaceTexture(id, "old4", "skin");
	EXPECT_TRUE(watch.Saw("CObjGranny(): pCustomTexture->Cnt>=SCustomTexture::MAX_CUSTOM_TEXTURE"));
	files.ReleaseAll();
}

TEST_F(GrannyInstances, ADeviceResetRefillsTheShaderPathsBuffersBeforeTheNextDraw)
{
	CObjectGrannyFile* object = Load(true);
	ASSERT_TRUE(object);
	SHandMesh mesh({12, 9, 6}, 2, 100.0f);
	gdb::T_SGP3DOBJECT record = {};
	Place(object, record, &mesh.desc);
	const uint32_t saved = base::blGlobal.m_iResetMask;
	// Bit 0x1 stands for another owner's reset flag, which the draw must leave set.
	base::blGlobal.m_iResetMask = kGrannyResetBit | 0x1;
	object->RenderImmediate(1.0f, &record, false);
	EXPECT_EQ(base::blGlobal.m_iResetMask, 0x1u);  // only its own bit
	ASSERT_EQ(device->draws.size(), 1u);
	const std::vector<uint8_t>& bytes = scenetest::BufferBytes(device->draws[0].vertexBuffer);
	ASSERT_EQ(bytes.size(), 12 * sizeof(SGrannySkinnedVertex));
	// The draw's vertex buffer holds exactly the 12 level-0 vertices of the hand mesh, refilled
	// during the draw that followed the reset.
	EXPECT_EQ(std::memcmp(bytes.data(), mesh.vertices[0].data(), bytes.size()), 0);
	// Restoring the global mask keeps the reset state from leaking into later tests.
	base::blGlobal.m_iResetMask = saved;
}
