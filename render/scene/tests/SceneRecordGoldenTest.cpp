// Whole frames of the scene graph driver on the OpenGL device, compared with
// golden images (render/scene/tests/golden): a hundred copies of one model
// placed through their records, seen by the camera record in its three view
// modes (Euler angles, look-at, quaternion); copies lit by a light record,
// then with the light switched off through the record; small copies casting
// into the shadow map, shown at its first debug level; a copy the blending
// manager fades out before another it leaves alone.
#include "base/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/scene/BlendingMgr.h"
#include "render/scene/Brell3D.h"
#include "render/scene/SceneModels.h"
#include "render/scene/ShadowMap.h"
#include "render/scene/tests/DriverGoldenFixture.h"
#include "render/scene/tests/XFileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace devicetest;
using namespace xfixture;

namespace {

// A block 2 m wide and 3 m high standing on its origin, each corner's normal
// pointing away from its middle, drawn with the effect of the code.
std::string Block(const char* effect)
{
	std::vector<SV> v, n;
	for (int i = 0; i < 8; ++i) {
		const SV c = {i & 1 ? 1000.0f : -1000.0f, i & 2 ? 3000.0f : 0.0f, i & 4 ? 1000.0f : -1000.0f};
		v.push_back(c);
		const float len = std::sqrt(c.x * c.x + (c.y - 1500) * (c.y - 1500) + c.z * c.z);
		n.push_back({c.x / len, (c.y - 1500) / len, c.z / len});
	}
	const std::vector<std::vector<int>> faces = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 4, 6}, {0, 6, 2},
	                                             {1, 3, 7}, {1, 7, 5}, {2, 6, 7}, {2, 7, 3}, {0, 1, 5}, {0, 5, 4}};
	return Mesh(v, faces,
	            Normals(n) + "MaterialList { 1; MaterialV2 { \"block_fcc:" + effect +
	                "\"; 1;1;1;1;; 1; 0;0;0;; 0;0;0;; 0; 0; 0; 1;0;0; 1; \"white\"; 0; } }\n");
}

// The block lit as the content's effects light it, the material by the
// first light, with the alpha of the expression.
std::string LitBlockFragment(const char* alpha)
{
	return std::string("uniform vec4 LightDirection0, MatAmb0, MatDiff0; in vec3 vNormal;\n"
	                   "void main() { vec3 n = normalize(vNormal);\n"
	                   "  float l = max(dot(n, -normalize(LightDirection0.xyz + vec3(0.0, 0.0, 1e-6))), 0.0);\n"
	                   "  vec3 f = min(MatAmb0.rgb + MatDiff0.rgb * l, vec3(1.0));\n"
	                   "  kqFragColor = vec4(vec3(0.85, 0.55, 0.3) * f, ") +
	       alpha + "); }";
}
constexpr const char* kBlendStates = "<state name=\"AlphaBlendEnable\" value=\"True\"/>"
                                     "<state name=\"SrcBlend\" value=\"SrcAlpha\"/>"
                                     "<state name=\"DestBlend\" value=\"InvSrcAlpha\"/>";

// The block's vertices in the scene, their normals turned with them.
constexpr const char* kBlockVertex =
    "uniform mat4 World, ViewProj; out vec3 vNormal;\n"
    "void main() { gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0)));\n"
    "  vNormal = (World * vec4(kqNormal, 0.0)).xyz; }";

class SceneRecordGolden : public scenedriver::DriverGoldenTest
{
protected:
	void SetUp() override
	{
		config.RenderOpaqueMesh = 1;
		config.RenderXFile = 1;
		DriverGoldenTest::SetUp();
	}
};

TEST_F(SceneRecordGolden, AHundredPlacedCopiesInTheThreeViewModes)
{
	// Shaded by a fixed light of its own.
	ASSERT_EQ(AddEffect("sblk", OnePassEffect("", kBlockVertex,
	                                          "in vec3 vNormal; void main() { vec3 n = normalize(vNormal);\n"
	                                          "  float f = 0.35 + 0.65 * max(dot(n, normalize(vec3(0.5, 0.8, "
	                                          "-0.3))), 0.0);\n"
	                                          "  kqFragColor = vec4(vec3(0.85, 0.55, 0.3) * f, 1.0); }")),
	          1u);
	const gdb::PropertyId block = AddModel("block.x", Frame("Block", Block("sblk")));
	// Ten rows of ten, 6 m apart, each turned a little more.
	for (int i = 0; i < 100; ++i)
		Place(block, 1000.0 + (i % 10) * 6.0, 2000.0 + (i / 10) * 6.0, 0.15f * static_cast<float>(i));

	const float s = std::sin(-0.35f), c = std::cos(-0.35f);
	const struct
	{
		const char* golden;
		gdb::T_QUATERNION rotation;
		gdb::T_REAL64_VECTOR3D eye;
	} views[] = {
	    // Euler angles: pitched 0.45 down, from before the rows.
	    {"placed_copies_euler", {-0.45f, 0.0f, 0.0f, 2.0f}, {1027, 22, 1975}},
	    // Look-at: the middle of the rows from their corner.
	    {"placed_copies_look_at", {1027.0f, 0.0f, 2027.0f, 3.0f}, {985, 30, 1985}},
	    // A unit quaternion: a turn of -0.7 about y, level.
	    {"placed_copies_quaternion", {0.0f, s, 0.0f, c}, {1005, 4, 1990}},
	};
	for (const auto& view : views) {
		SCOPED_TRACE(view.golden);
		Camera(view.rotation, view.eye);
		EXPECT_TRUE(DrawnFrame(view.golden));
		EXPECT_GT(driver->Counters().objectsDrawn, 0);
	}
}

TEST_F(SceneRecordGolden, CopiesUnderALightRecordThenWithItSwitchedOff)
{
	ASSERT_EQ(AddEffect("slit", OnePassEffect("", kBlockVertex, LitBlockFragment("1.0"))), 1u);
	d->SetRenderState(RS_AMBIENT, 0xFF202020);
	const gdb::PropertyId block = AddModel("lit.x", Frame("Block", Block("slit")));
	for (int i = 0; i < 9; ++i)
		Place(block, 1000.0 + (i % 3) * 5.0, 2000.0 + (i / 3) * 5.0, 0.4f * static_cast<float>(i));
	Camera({1005.0f, 1.0f, 2005.0f, 3.0f}, {992, 9, 1990});

	// The first unlock takes the device light, the second sets and switches it.
	const gdb::PropertyId sun = db->CreateProperty(scene, "sun", gdb::fccT_LIGHT, 1);
	db->Lock(sun, nullptr, nullptr, 0);
	db->Unlock(sun);
	auto* light = static_cast<gdb::T_LIGHT*>(db->Lock(sun, nullptr, nullptr, 0));
	ASSERT_NE(light, nullptr);
	// The light the effects read: the first of a device whose lights are all
	// free, as each test program of ctest starts with.
	EXPECT_EQ(light->BrellLightID, 1);
	light->Type = 3;
	light->Diffuse = 0xFFFFF0D0;
	light->Ambient = 0xFF303030;
	light->Direction = {0.6f, -0.7f, 0.4f};
	light->Enable = 1;
	db->Unlock(sun);
	EXPECT_TRUE(DrawnFrame("placed_copies_lit"));

	// Off: only the global ambient is left.
	light = static_cast<gdb::T_LIGHT*>(db->Lock(sun, nullptr, nullptr, 0));
	light->Enable = 0;
	db->Unlock(sun);
	EXPECT_TRUE(DrawnFrame("placed_copies_light_off"));
	EXPECT_EQ(driver->Counters().objectsDrawn, 9);
	db->DeleteProperty(sun, true);  // gives the device light back
}

// A game plug-in's shadow casters: while the driver holds the shadow pass
// open (the pre-draw of "\PlugIns"), each listed copy asks the shadow map
// for a spot and, given one, draws itself into it with the map's material.
class CCasters
{
public:
	CCasters(gdb::IGameDataBase* db, gdb::PropertyId sun) : m_pDb(db), m_Sun(sun)
	{
		db->CreateFolderBranch("\\PlugIns\\");
		db->CreateProperty(db->GetFolderID("\\PlugIns"), "casters", gdb::fccT_4x4MATRIX, 1);
		m_iHandler = db->RegisterEventHandler(gdb::fccT_4x4MATRIX, this, &OnEvent);
	}
	~CCasters() { m_pDb->UnregisterEventHandler(m_iHandler); }
	CCasters(const CCasters&) = delete;
	CCasters& operator=(const CCasters&) = delete;

	std::vector<gdb::PropertyId> copies;
	int drawn = 0;

private:
	static void OnEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId, long)
	{
		auto* casters = static_cast<CCasters*>(user);
		IShadowInterface* map = IShadowInterface::s_pSingleton;
		if (event != kSceneEventPreDraw || !map)
			return;
		for (gdb::PropertyId id : casters->copies) {
			const auto* record = static_cast<const gdb::T_SGP3DOBJECT*>(casters->m_pDb->GetPropertyData(id, nullptr));
			const float lo[3] = {record->m_vecBoxMin.x, record->m_vecBoxMin.y, record->m_vecBoxMin.z};
			const float hi[3] = {record->m_vecBoxMax.x, record->m_vecBoxMax.y, record->m_vecBoxMax.z};
			if (!map->AddShadowCaster(casters->m_Sun, lo, hi, nullptr))
				continue;
			auto* base = scenemodels::Interface<IObjectInterfaceBase>(scenemodels::Model(record->MeshID),
			                                                          OBJECTINTERFACE_BASE);
			if (base) {
				base->RenderImmediate(0.0f, record, false);
				++casters->drawn;
			}
		}
	}

	gdb::IGameDataBase* m_pDb;
	gdb::PropertyId m_Sun;
	int m_iHandler = -1;
};

TEST_F(SceneRecordGolden, SmallCopiesCastIntoTheShadowMapShownAtItsFirstDebugLevel)
{
	ASSERT_EQ(AddContentEffects(), ContentEffectFiles());  // the map's "shdm", "sdec" and "mask"
	ASSERT_EQ(AddEffect("slit", OnePassEffect("", kBlockVertex, LitBlockFragment("1.0"))), 1u);
	config.ShadowMap = 1;
	config.ShadowMapRes = 5;  // 512 pixels, shown at half size
	ASSERT_NE(IShadowInterface::s_pSingleton, nullptr);  // the driver made it
	EXPECT_EQ(IShadowInterface::s_pSingleton->CycleDebugLevel(), 1);

	const gdb::PropertyId sun = Sun(0xFFFFFFFF, 0xFF404040, {0.4f, -1.0f, 0.3f});

	// Blocks a quarter of the size; the nearer ones take the larger spots.
	CCasters casters(db, sun);
	const gdb::PropertyId block = AddModel("small.x", Frame("Block", Block("slit")));
	const struct
	{
		double x, z;
		float turn;
	} places[] = {{1000, 2000, 0.3f}, {1002.5, 2001, 1.0f}, {998.5, 2003, 0.0f}};
	for (const auto& place : places) {
		const gdb::PropertyId id = Place(block, place.x, place.z, place.turn);
		auto* r = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, 0));
		r->Scale = {0.25f, 0.25f, 0.25f};
		db->Unlock(id);
		casters.copies.push_back(id);
	}
	Camera({1000.0f, 0.3f, 2001.0f, 3.0f}, {991, 5, 1987});
	driver->Run(0, 0);  // places the eye that the spot sizes follow
	casters.drawn = 0;
	services->shadowDecals.clear();
	EXPECT_TRUE(DrawnFrame("shadow_map_debug"));
	EXPECT_EQ(casters.drawn, 3);
	EXPECT_EQ(services->shadowDecals.size(), 3u);  // each spot laid onto the terrain
	config.ShadowMap = 0;
}

TEST_F(SceneRecordGolden, TheBlendingManagerFadesACopyOutBeforeOneItLeavesAlone)
{
	// Blended over what lies behind by the material's alpha.
	ASSERT_EQ(AddEffect("sfad", OnePassEffect(kBlendStates, kBlockVertex, LitBlockFragment("MatDiff0.a"))), 1u);
	// A white light of the test's own: the alpha reaches the effect through it.
	SLight white = {};
	white.Type = 3;
	white.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
	white.Ambient = {0.3f, 0.3f, 0.3f, 1.0f};
	white.Direction[0] = 0.5f, white.Direction[1] = -0.7f, white.Direction[2] = 0.5f;
	d->SetLight(1, white);
	d->LightEnable(1, true);
	config.RenderBillboards = 1;  // the depth-sorted pass, which draws what is see-through
	IBlendingMgr::CreateSingleton();
	IBlendingMgr* blending = IBlendingMgr::m_pSingleton;
	ASSERT_NE(blending, nullptr);

	const gdb::PropertyId block = AddModel("fading.x", Frame("Block", Block("sfad")));
	const gdb::PropertyId wall = Place(block, 1000, 2006, 0.0f);
	auto* w = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(wall, nullptr, nullptr, 0));
	w->Scale = {3.0f, 1.2f, 1.0f};
	db->Unlock(wall);
	const gdb::PropertyId fading = Place(block, 1000, 2000, 0.5f);
	Camera({1000.0f, 1.5f, 2003.0f, 3.0f}, {1000, 3, 1992});
	const auto check = [&] {
		for (gdb::PropertyId id : {wall, fading})
			blending->checkBlending(static_cast<gdb::T_SGP3DOBJECT*>(const_cast<void*>(db->GetPropertyData(id, nullptr))),
			                        id);
	};

	// The .x kind fades out over 1000 ms; the wall is the ignored object.
	constexpr uint32_t kXType = 1;
	blending->SetNearB(100.0f, 0);
	blending->SetInnerB(50.0f, 0);
	blending->AddBlendType(kXType, SBlendParams{0, 10.0f, 5.0f, 1000, 1000});
	blending->SetIgnoredObject1(wall);
	blending->UpdateBlending(20.0f, 0.0f);
	const uint32_t savedElapsed = base::blGlobal.TCs;
	base::blGlobal.TCs = 250;
	// Half way the copy is drawn at alpha 0.5 before the wall.
	for (int frame = 0; frame < 2; ++frame)
		driver->Run(0, 0);
	check();
	EXPECT_TRUE(DrawnFrame("blended_copy_half_faded"));

	// Faded out: the copy gets the manager's flag value 2; the wall keeps its flags.
	driver->Run(0, 0);
	driver->Run(0, 0);
	check();
	EXPECT_EQ(static_cast<const gdb::T_SGP3DOBJECT*>(db->GetPropertyData(fading, nullptr))->flags & 2, 2);
	EXPECT_EQ(static_cast<const gdb::T_SGP3DOBJECT*>(db->GetPropertyData(wall, nullptr))->flags, 0);
	base::blGlobal.TCs = savedElapsed;
	IBlendingMgr::DeleteSingleton();
	d->LightEnable(1, false);
}

}  // namespace
