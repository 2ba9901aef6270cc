// Props through the scene graph driver on the OpenGL device, compared with
// golden images (render/scene/tests/golden): five hundred copies of a
// minimal-frame prop drawn one by one, instanced and from the static mesh
// pool give one image; distant huts drawn as impostors beside the same frame
// drawn as models, the impostor texture, and the static mesh pool's debug
// texture.
#include "base/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/odb/tests/TestODB.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/scene/ImpostorMgr.h"
#include "render/scene/ImpostorSurface.h"
#include "render/scene/InstancedMeshRenderer.h"
#include "render/scene/StaticMeshPool.h"
#include "render/scene/tests/DriverGoldenFixture.h"
#include "render/scene/tests/XFileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace devicetest;
using namespace xfixture;

namespace {

constexpr const char* kMeshInfo =
    "<MeshInfo><_crate bMinimalFrame=\"TRUE\" fResistance=\"1\"/><_hutlet fResistance=\"1\"/></MeshInfo>";

// A box of half edge h (millimetres) standing on the origin, each face with
// its own normal and the whole texture across it, of the material text.
std::string BoxMesh(float h, float height, float x0, const std::string& material)
{
	std::vector<SV> v, n;
	std::vector<std::vector<int>> faces;
	std::vector<std::pair<float, float>> uv;
	const SV normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
	const float half = height / 2;
	for (const SV& a : normals) {
		const SV u = a.x != 0 ? SV{0, 1, 0} : SV{1, 0, 0};
		const SV w = {a.y * u.z - a.z * u.y, a.z * u.x - a.x * u.z, a.x * u.y - a.y * u.x};
		const int first = int(v.size());
		const float s[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
		for (const auto& k : s) {
			const SV d = {a.x + k[0] * u.x + k[1] * w.x, a.y + k[0] * u.y + k[1] * w.y, a.z + k[0] * u.z + k[1] * w.z};
			v.push_back({x0 + h * d.x, half + half * d.y, h * d.z});
			n.push_back(a);
			uv.push_back({(k[0] + 1) / 2, (1 - k[1]) / 2});
		}
		faces.push_back({first, first + 1, first + 2});
		faces.push_back({first, first + 2, first + 3});
	}
	return Mesh(v, faces, Normals(n) + TextureSets({2}, {uv}, v.size()) + material);
}

class PropsGolden : public scenedriver::DriverGoldenTest
{
protected:
	void SetUp() override
	{
		config.RenderOpaqueMesh = 1;
		config.RenderXFile = 1;
		config.RenderTree = 1;
		config.MinimalFrameModulo = 1;
		config.InstancedMeshes.MaxBytesPerPool = kInstancedDefaultBytesPerPool;
		config.InstancedMeshes.MaxShaderConstants = kInstancedDefaultShaderConstants;
		config.InstancedMeshes.MinMeshesPerPool = kInstancedDefaultMinMeshesPerPool;
		config.InstancedMeshes.Render = 1;
		DriverGoldenTest::SetUp();
		if (HasFatalFailure())
			return;
		AddTexture("crate", 0xFFC08040, 0xFF604020);
		AddTexture("thatch", 0xFFD0B060, 0xFF6090C0);
		// A sunlight from above, the left and behind the camera.
		Sun(0xFFFFFFFF, 0xFF505050, {0.4f, -1.0f, 0.5f});
	}
	// The object definitions the models read; the driver takes the object
	// database over and releases it.
	void BeforeDriver() override
	{
		ASSERT_EQ(AddContentEffects(), ContentEffectFiles());
		auto* odb = new odbtest::CTestODB;
		CObjectDataBase::m_pSingleton = odb;
		const std::string text = kMeshInfo;
		ASSERT_TRUE(odbtest::LoadFile(*odb, "MeshInfo", WriteFile("MeshInfo.xml", {text.begin(), text.end()})));
	}
};

std::string Textured(const char* texture) { return Material({0, 0, 0}, {texture}); }

TEST_F(PropsGolden, FiveHundredPropsLookAlikeOneByOneInstancedAndPooled)
{
	const gdb::PropertyId crate = AddModel("crate.x", Frame("Crate", BoxMesh(350, 700, 0, Textured("crate"))));
	// 25 rows of 20, 1.5 m apart, each turned a little more.
	for (int i = 0; i < 500; ++i)
		Place(crate, 1000.0 + (i % 20) * 1.5, 2000.0 + (i / 20) * 1.5, 0.13f * static_cast<float>(i));
	Camera({-0.6f, 0.0f, 0.0f, 2.0f}, {1014.25, 19, 1980});
	const struct
	{
		const char* mode;
		uint8_t instanced;
		int8_t pool;
	} modes[] = {{"one by one", 0, 0}, {"instanced", 1, 0}, {"pooled", 0, 1}};
	for (const auto& mode : modes) {
		SCOPED_TRACE(mode.mode);
		config.InstancedMeshes.Enable = mode.instanced;
		config.MeshPool.enabled = config.MeshPool.render = config.MeshPool.minFrame = mode.pool;
		for (gdb::PropertyId id : placed)
			Change<gdb::T_SGP3DOBJECT>(id, [&](gdb::T_SGP3DOBJECT& r) { r.flags = mode.pool ? kSGPUseMeshPool : 0; });
		d->primitiveCount = d->indexedDrawCalls = 0;
		EXPECT_TRUE(DrawnFrame("props_500"));
		EXPECT_EQ(driver->Counters().objectsDrawn, 500);
		if (mode.instanced) {
			const uint32_t* stats = IInstancedMeshRenderer::getInstance()->GetStats();
			EXPECT_EQ(stats[IInstancedMeshRenderer::STAT_MESHES], 500u);
			EXPECT_EQ(stats[IInstancedMeshRenderer::STAT_DRAWCALLS], 9u);  // 61 copies a call
		}
		if (mode.pool) {
			EXPECT_EQ(IStaticMeshPool::Instance()->GetActivePageCount(), 2u);  // 500 x 24 vertices
		}
	}
}

// A hut of two parts, a house and a lower shed on its right (+x), so that a
// mirrored picture would show.
std::string Hutlet()
{
	return Frame("House", BoxMesh(1500, 3000, 0, Textured("thatch"))) +
	       Frame("Shed", BoxMesh(900, 1500, 2400, Textured("crate")));
}

TEST_F(PropsGolden, DistantHutsAsImpostorsAndAsModelsAndTheImpostorTexture)
{
	const gdb::PropertyId hut = AddModel("hutlet.x", Hutlet());
	const float turns[] = {0.0f, 0.6f, 1.2f, 2.0f, 2.8f, 3.6f};
	for (int i = 0; i < 6; ++i)
		Place(hut, 960.0 + 12.0 * (i % 3) + 6.0 * (i / 3), 2024.0 + 10.0 * (i / 3), turns[i]);
	Camera({-0.12f, 0.0f, 0.0f, 2.0f}, {974, 6, 2000});
	config.UseImpostor = 0;
	EXPECT_TRUE(DrawnFrame("distant_models"));
	config.UseImpostor = 1;
	EXPECT_TRUE(DrawnFrame("distant_impostors"));
	CImpostorSurface* surface = IImpostorManager::m_pSingleton->GetSurface(0);
	EXPECT_EQ(surface->GetFreeTileCount(), surface->GetTileCount() - 6);
	for (gdb::PropertyId id : placed)
		EXPECT_NE(static_cast<const gdb::T_SGP3DOBJECT*>(db->GetPropertyData(id, nullptr))->ImpostorID, 0u);
	// Turned away, the tiles go back; the pictures stay in the texture,
	// which the debug display shows over the frame.
	config.ShowImpostorTexture = 1;
	Camera({-0.12f, 3.14159f, 0.0f, 2.0f}, {974, 6, 2000});
	EXPECT_TRUE(DrawnFrame("impostor_texture"));
	config.ShowImpostorTexture = 0;
	EXPECT_EQ(surface->GetFreeTileCount(), surface->GetTileCount());
}

TEST_F(PropsGolden, TheStaticMeshPoolsDebugTextureShowsUsedAndFreedRanges)
{
	IStaticMeshPool* pool = IStaticMeshPool::Instance();
	ASSERT_NE(pool, nullptr);
	std::vector<float> vertices(12 * 600, 0.0f);
	std::vector<uint16_t> indices(900, 0);
	// Page 1: three meshes, the middle one freed; page 2 of another key: one
	// mesh; page 3: two, the first freed.
	const struct
	{
		uint32_t key;
		uint16_t vertices, indices;
		bool freed;
	} meshes[] = {{1, 300, 450, false}, {1, 200, 300, true}, {1, 400, 600, false},
	              {2, 600, 900, false}, {3, 500, 750, true}, {3, 100, 150, false}};
	std::vector<IStaticMesh*> made;
	for (const auto& m : meshes) {
		made.push_back(IStaticMeshPool::AllocMesh());
		ASSERT_NE(made.back(), nullptr);
		ASSERT_TRUE(made.back()->AddMesh(vertices.data(), m.vertices, indices.data(), m.indices, m.key, nullptr));
	}
	std::vector<IStaticMesh*> kept;
	for (size_t i = 0; i < made.size(); ++i)
		if (meshes[i].freed)
			IStaticMeshPool::FreeMesh(made[i]);
		else
			kept.push_back(made[i]);
	config.MeshPool.render = 1;
	config.MeshPool.showmem = 1;
	EXPECT_TRUE(DrawnFrame("static_pool_debug"));
	config.MeshPool = {};
	for (IStaticMesh* mesh : kept)
		IStaticMeshPool::FreeMesh(mesh);
}

}  // namespace
