// The engine's scene services hand the shadow map's spots to the decal
// manager: a line test along the sun from the caster's centre, with the
// terrain's flag mask, lays the spot's rectangle of the map onto the terrain
// only, for one frame.
#include "effects/decals/tests/DecalFixture.h"
#include "engine/startup/SceneServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using decaltest::CDecalTest;
using decaltest::Contact;
using decaltest::CTriangleObject;

using ShadowDecalService = CDecalTest;

// World coordinates keep positions to about this.
constexpr float kWorldStep = 1e-3f;

TEST_F(ShadowDecalService, ASpotLiesOnTheTerrainBeyondNearerObjectsWithItsMaterialAndRectangleForOneFrame)
{
	Decals();
	auto* house = new CTriangleObject(0, col::MakeTag("buil"));
	house->triangles = ground->triangles;
	grid.contacts = {Contact(house, base::SVector3D(2, 1, 3)), Contact(ground, base::SVector3D(4, 0, 5))};
	grid.contacts[0].m_fSquaredDistance = 1.0f;
	grid.contacts[1].m_fSquaredDistance = 4.0f;

	const SShadowDecal spot{41, {3, 2, 4}, {0.6f, -0.8f, 0}, {0, 0, 1}, 1.5f, 2.5f, 0.25f, 0.5f, 0.375f, 0.75f, 0xDF};
	EngineSceneServices()->AddShadowDecal(spot);

	ASSERT_EQ(grid.lines.size(), 1u);
	const base::SVector3D from = grid.lines[0].from.GetFloatVector(), to = grid.lines[0].to.GetFloatVector();
	EXPECT_NEAR(from.x, 3.0f, kWorldStep);
	EXPECT_NEAR(from.y, 2.0f, kWorldStep);
	EXPECT_NEAR(to.x, 3.6f, kWorldStep);
	EXPECT_NEAR(to.y, 1.2f, kWorldStep);
	EXPECT_EQ(grid.lastMask, 0xDF);

	ASSERT_EQ(Decals().GetDecals().size(), 1u);
	const CDecalMgr::SDecal& decal = *Decals().GetDecals().front();
	EXPECT_EQ(decal.priority, 0);  // gone after the next frame
	EXPECT_NEAR((decal.boxMin.x + decal.boxMax.x) * 0.5f, 4.0f, kWorldStep);  // on the terrain, not the house
	EXPECT_NEAR((decal.boxMin.z + decal.boxMax.z) * 0.5f, 5.0f, kWorldStep);
	EXPECT_FLOAT_EQ(decal.geometry->GetTangent().z, 1.0f);
	ASSERT_FALSE(decal.geometry->GetVertices().empty());
	for (const SDecalVertex& v : decal.geometry->GetVertices()) {
		EXPECT_GE(v.u, 0.25f - 1e-5f);
		EXPECT_LE(v.u, 0.375f + 1e-5f);
		EXPECT_GE(v.v, 0.5f - 1e-5f);
		EXPECT_LE(v.v, 0.75f + 1e-5f);
	}

	Renderer().ClearCalls();
	Decals().update(16);
	const std::vector<std::string> batches = Renderer().CallsOf("BeginBatch");
	ASSERT_EQ(batches.size(), 1u);
	EXPECT_EQ(batches[0].rfind("BeginBatch 41", 0), 0u) << batches[0];
	Decals().update(16);
	EXPECT_TRUE(Decals().GetDecals().empty());
	house->Release();
}

}  // namespace
