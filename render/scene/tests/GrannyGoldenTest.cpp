// Skinned models placed through their records and drawn by the scene graph
// driver on the OpenGL device, compared with golden images: a tube of two
// bones bent by an animation found by name, skinned in the vertex shader
// and on the processor (the two frames match), and its three levels of
// detail side by side.
#include "base/InstanceMill.h"
#include "engine/gdb/GameRecords.h"
#include "engine/rsc/tests/RscTestUtil.h"
#include "platform/granny/tests/GltfFixture.h"
#include "render/device/MaterialManager.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/GrannyAnimationManager.h"
#include "render/scene/GrannyInstance.h"
#include "render/scene/ObjectGrannyFile.h"
#include "render/scene/tests/DriverGoldenFixture.h"
#include "render/scene/tests/GlbFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace devicetest;
using scenedriver::kGoldens;
using granny::testing::CGltfBuilder;
using granny::testing::SSkinnedVertex;

namespace {

constexpr float kRadius = 0.12f;
constexpr float kBend = -1.1f;  // the spine's turn about z at the end of "Bend"

// A tube 1 m tall standing on its root bone, the spine bone halfway up;
// rings below 0.35 m follow the root, above 0.65 m the spine, and those
// between are shared. One mesh "Tube" of the material "Skin_fcc:grn"
// (textured "skin"); with the animation "Bend", which turns the spine
// about z over 1 s.
CGltfBuilder Tube(int sides, int rings, bool animated = false)
{
	CGltfBuilder b;
	const int root = b.Node("Bip01");
	const int spine = b.Node("Bip01 Spine", root, {0, 0.5, 0});
	const int skin = b.Skin({root, spine});
	std::vector<SSkinnedVertex> v;
	std::vector<uint16_t> idx;
	for (int r = 0; r < rings; ++r)
	{
		const float y = float(r) / float(rings - 1);
		const float up = std::fmin(std::fmax((y - 0.35f) / 0.3f, 0.0f), 1.0f);
		for (int s = 0; s < sides; ++s)
		{
			const float a = 6.2831853f * float(s) / float(sides);
			v.push_back({{kRadius * std::cos(a), y, kRadius * std::sin(a)},
			             {std::cos(a), 0, std::sin(a)},
			             {float(s) / float(sides), y},
			             {0, 1, 0, 0},
			             {1 - up, up, 0, 0}});
		}
	}
	for (int r = 0; r + 1 < rings; ++r)
		for (int s = 0; s < sides; ++s)
		{
			const auto at = [&](int ring, int side) { return uint16_t(ring * sides + side % sides); };
			for (uint16_t i : {at(r, s), at(r + 1, s), at(r, s + 1), at(r, s + 1), at(r + 1, s), at(r + 1, s + 1)})
				idx.push_back(i);
		}
	const int material = b.Material("Skin_fcc:grn", b.Texture("skin.tga"));
	const int mesh = b.Mesh("Tube", v, idx, true, material, true);
	const int node = b.MeshNode("TubeMesh", mesh, skin);
	b.Scene("Tube", {root, node});
	if (animated)
		b.Channel("Bend", spine, "rotation", {0, 1},
		          {0, 0, 0, 1, 0, 0, std::sin(kBend / 2), std::cos(kBend / 2)});
	return b;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class GrannyGolden : public scenedriver::DriverGoldenTest
{
protected:
	void SetUp() override
	{
		config.RenderGranny = 1;
		config.LODDistance = 1.0f;
		config.GRLOD1 = 2.4f;
		config.GRLOD2 = 2.9f;
		static char commandLine[] = "KorvathQuarrow.exe";
		base::osGlobal.pCommandLine = commandLine;
		// The level-of-detail files and the animation file, in the groups
		// the model's load and the animation manager read (the install
		// folder is read when the resource system starts).
		root.Write("Meshes/Tube_l1.gr2", Text(Tube(6, 5).Glb()));
		root.Write("Meshes/Tube_l2.gr2", Text(Tube(3, 3).Glb()));
		root.Write("Animations/Bend.gr2", Text(Tube(12, 9, true).Glb()));
		// One more, which a test imports once the driver is up.
		root.Write("More/Wave.gr2", Text(Tube(12, 9, true).Glb()));
		DriverGoldenTest::SetUp();
		if (HasFatalFailure())
			return;
		// Level, from before the copies, 2 m off.
		Camera({0.0f, 0.0f, 0.0f, 2.0f}, {10.0, 0.5, 18.0});
		Sun(0xFFFFFFFF, 0xFF505050, {0.6f, -0.5f, 0.6f});
		animations = base::QueryRegistered<CGrannyAnimationManager>(base::IID_GRANNYANIMATIONMANAGER, "test");
		ASSERT_NE(animations, nullptr);
		ASSERT_EQ(animations->AddAnimation(&m_BendFile), 0);
	}
	void BeforeDriver() override
	{
		rsc::CCbsRscSystem::CreateSingleton();
		for (const char* group : {"Meshes", "Animations"})
		{
			rsc::CCbsRscSystem::m_pSingleton->CreateGroup(group, -1);
			rsc::CCbsRscSystem::m_pSingleton->ImportDirectory(group, (std::string("$0\\") + group).c_str(),
			                                                  rsc::ENABLE_EXTENSIONS);
		}
		ASSERT_GE(AddContentEffects(), 1);
		AddTexture("skin", 0xFFE0A070, 0xFFE0A070);  // warm, under the name the material asks for
	}
	void TearDown() override
	{
		if (animations)
			animations->Release();
		DriverGoldenTest::TearDown();
		rsc::CCbsRscSystem::DeleteSingleton();
		base::osGlobal.pCommandLine = m_pSavedCommandLine;
	}

	// The tube loaded into a mesh record, skinned in the vertex shader or,
	// on a device taken for one without shaders, on the processor.
	gdb::PropertyId AddModel(const char* name, bool shaders)
	{
		const uint32_t saved = d->vertexShadersSupported;
		d->vertexShadersSupported = shaders ? saved : 0;
		IBrellMaterialManager* materials = nullptr;
		IBrell3D::m_pSingleton->GetMaterialManager(&materials, 0);
		grannytest::CGlbFile file("Tube.gr2", Tube(12, 9).Glb());
		auto* model = new IBrell3DObject();
		model->Load(&file, materials);
		d->vertexShadersSupported = saved;
		const auto* loaded = static_cast<const CObjectGrannyFile*>(model->GetLoadedObject());
		EXPECT_TRUE(loaded && loaded->HasHardwareSkinning() == shaders);
		const gdb::PropertyId id = AddMeshRecord(name, model);
		model->Release();
		return id;
	}
	// A copy placed through its record, bent by "Bend" played to its end.
	gdb::PropertyId PlaceBent(gdb::PropertyId mesh, double x, double z)
	{
		const gdb::PropertyId id = Place(mesh, x, z);
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, 0));
		auto* model = static_cast<IBrell3DObject*>(db->GetObject(mesh));
		void* out = nullptr;
		model->QueryInterface(OBJECTINTERFACE_GRANNY, &out);
		auto* granny = static_cast<IObjectInterfaceGranny*>(out);
		model->QueryInterface(OBJECTINTERFACE_BASE, &out);
		auto* base = static_cast<IObjectInterfaceBase*>(out);
		EXPECT_TRUE(granny && base && record && record->InstanceID >= 0);
		if (granny && base && record)
		{
			EXPECT_NE(granny->CreateControl(animations->GetAnimationByName("bend"), 0.0f, record->InstanceID), nullptr);
			base::_SMatrix matrix = *base->GetMatrixPtr(record, base::MATRIX_READ);
			granny->UpdateRoot(matrix, record->InstanceID, 1.0f);
			granny->UpdatePose(matrix, record->InstanceID, 1.0f);
		}
		db->Unlock(id);
		return id;
	}
	std::vector<uint32_t> Frame()
	{
		driver->Run(0, 0);
		EXPECT_GT(driver->Counters().objectsDrawn, 0);
		d->Present(nullptr, nullptr);
		return ReadBackBuffer();
	}

	rsctest::CTempRoot root;
	CGrannyAnimationManager* animations = nullptr;

private:
	char* m_pSavedCommandLine = base::osGlobal.pCommandLine;
	grannytest::CGlbFile m_BendFile{"Animations\\Bend.gr2", std::vector<uint8_t>{}};
};

}  // namespace

TEST_F(GrannyGolden, ATubeBentByItsAnimationLooksTheSameOnBothSkinningPaths)
{
	std::vector<uint32_t> frames[2];
	for (int path = 0; path < 2; ++path)
	{
		SCOPED_TRACE(path == 0 ? "vertex shader" : "processor");
		const gdb::PropertyId tube = PlaceBent(AddModel(path == 0 ? "shaderTube" : "processorTube", path == 0), 10.0, 20.0);
		frames[path] = Frame();
		EXPECT_TRUE(MatchesGolden("skinned_tube_bent", kGoldens));
		db->DeleteProperty(tube, true);
	}
	// Pixel for pixel, within the goldens' tolerance.
	ASSERT_EQ(frames[0].size(), frames[1].size());
	size_t differing = 0;
	for (size_t i = 0; i < frames[0].size(); ++i)
		for (int shift = 0; shift < 24; shift += 8)
			if (std::abs(int((frames[0][i] >> shift) & 0xFF) - int((frames[1][i] >> shift) & 0xFF)) > kChannelTolerance)
			{
				++differing;
				break;
			}
	EXPECT_LE(double(differing), kPixelTolerance * double(frames[0].size()));
}

// The client's road for its animations: its scripts import a folder into
// the group "Animations", names without extensions, once the scene is up.
TEST_F(GrannyGolden, AnAnimationImportedIntoItsGroupReachesTheManagerByItsBaseName)
{
	rsc::CCbsRscSystem::m_pSingleton->ImportDirectory("Animations", "$0\\More", 0);
	ASSERT_EQ(animations->GetAnimationCount(), 2);
	EXPECT_STREQ(animations->GetAnimationName(1), "Wave");
	EXPECT_NE(animations->GetAnimationByName("wave"), nullptr);
}

TEST_F(GrannyGolden, TheProcessorPathTakesTheCoarserLevelsFartherOff)
{
	const gdb::PropertyId tube = AddModel("processorTube", false);
	// 2.1, 2.6 and 3.3 m from the camera: levels 0, 1 and 2.
	PlaceBent(tube, 9.3, 20.0);
	PlaceBent(tube, 10.0, 20.6);
	PlaceBent(tube, 10.7, 21.2);
	Frame();
	EXPECT_TRUE(MatchesGolden("skinned_tube_levels", kGoldens));
}
