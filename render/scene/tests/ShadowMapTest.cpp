// The shadow map over the recording device: resolution levels, casters and
// their spots, the packing limit, the fade quads and the projected decals.
#include "render/scene/ShadowMap.h"

#include "render/scene/tests/SceneObjectTest.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using sceneobject::SceneObjects;

class ShadowMap : public SceneObjects
{
protected:
	// Each test starts with the configured resolution at the default level, one light record
	// called sun with direction (1, -1, 0), the eye at the origin and a new CShadowMap, which is
	// made only after the light and config are set.
	void SetUp() override
	{
		SceneObjects::SetUp();
		config.ShadowMapRes = kShadowMapDefaultLevel;
		const gdb::FolderId folder = db->CreateFolderBranch("\\scenegraph\\lights\\");
		sun = db->CreateProperty(folder, "sun", gdb::fccT_LIGHT, 1);
		SetSun(1, -1, 0);
		device->eyePosition = base::SVector3D(0, 0, 0);
		map = std::make_unique<CShadowMap>();
	}
	void TearDown() override
	{
		// The map is destroyed before the base fixture tears down, while the database and device
		// it was built over still exist.
		map.reset();
		SceneObjects::TearDown();
	}
	void SetSun(float x, float y, float z)
	{
		// The direction is written into the light record itself, so a later call changes the sun
		// seen by the same map, as the rows of the caster test rely on.
		Change<gdb::T_LIGHT>(sun, [&](gdb::T_LIGHT& l) { l.Direction = {x, y, z}; });
	}
	template <class T, class F>
	void Change(gdb::PropertyId id, F&& change)
	{
		// ASSERT_NE returns from Change only, so a missing record skips the callback and the
		// Unlock; on success Unlock releases the record before any further Lock.
		auto* record = static_cast<T*>(db->Lock(id, nullptr, nullptr, 0));
		ASSERT_NE(record, nullptr);
		change(*record);
		db->Unlock(id);
	}
	// A cube of the edge at the distance from the eye along +z.
	bool Caster(float edge, float distance)
	{
		// For edge 0.5 and distance 5 the box runs from (-0.25, -0.25, 4.75) to (0.25, 0.25,
		// 5.25); the result is whether the caster was drawn into the map.
		const float lo[3] = {-edge / 2, -edge / 2, distance - edge / 2};
		const float hi[3] = {edge / 2, edge / 2, distance + edge / 2};
		return map->AddShadowCaster(sun, lo, hi, nullptr);
	}

	gdb::PropertyId sun = 0;
	std::unique_ptr<CShadowMap> map;
};

TEST_F(ShadowMap, ResolutionLevelsAndSwitchingShadowsOffAndOnAgain)
{
	struct Row
	{
		int level;
		int32_t resolution;
		bool failed;
	};
	// Levels 2, 3, 5 and 6 give 16 << level pixels (64, 128, 512, 1024); level 1 switches shadows
	// off with resolution 0 and the failed flag set; levels 7 and 0 report -1 and clear the flag.
	// The rows run in order on one map.
	const Row rows[] = {{2, 64, false}, {3, 128, false}, {6, 1024, false}, {1, 0, true},
	                    {5, 512, false}, {7, -1, false}, {0, -1, false}};
	for (const Row& row : rows) {
		map->SetResolution(row.level);
		EXPECT_EQ(map->GetResolution(), row.resolution) << row.level;
		EXPECT_EQ(map->IsFailed(), row.failed) << row.level;
	}

	// The pass reads its level from config.ShadowMapRes, so level 1 switches the map off at
	// BeginShadowPass and a caster is refused.
	config.ShadowMapRes = 1;
	map->BeginShadowPass();
	EXPECT_TRUE(map->IsFailed());
	EXPECT_FALSE(Caster(0.5f, 5));  // a blob while switched off
	map->EndShadowPass();
	map->Render();
	// Setting the level back to 5 takes effect at the next BeginShadowPass, which brings back a
	// 512-pixel texture.
	config.ShadowMapRes = 5;
	map->BeginShadowPass();
	EXPECT_FALSE(map->IsFailed());
	EXPECT_EQ(map->GetResolution(), 512);
	EXPECT_NE(map->GetTexture(), nullptr);
	EXPECT_TRUE(map->IsInPass());
	map->EndShadowPass();
	EXPECT_FALSE(map->IsInPass());
}

TEST_F(ShadowMap, CastersGetSpotsUnlessTheSunIsLowOrTheSpotSmall)
{
	map->BeginShadowPass();
	struct Row
	{
		const char* name;
		base::SVector3D sun;
		float edge, distance;
		bool drawn;
		bool spot;  // any spot (a blob when not drawn)
	};
	// All rows share one pass, so spots pile up. (1, -0.05, 0) normalised has y ≈ -0.0499, an
	// elevation under 0.09. A 0.2 edge at distance 10 still makes a spot but uses the blob
	// material.
	const Row rows[] = {
	    {"a near caster is packed", {1, -1, 0}, 0.5f, 5, true, true},
	    {"a sun under elevation 0.09 adds none", {1, -0.05f, 0}, 0.5f, 5, false, false},
	    {"a sun below the horizon adds none", {1, 1, 0}, 0.5f, 5, false, false},
	    {"a zero direction adds none", {0, 0, 0}, 0.5f, 5, false, false},
	    {"a spot under 4 pixels is a blob", {1, -1, 0}, 0.2f, 10, false, true},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		SetSun(row.sun.x, row.sun.y, row.sun.z);
		// The count is taken before each caster because earlier rows' spots stay in the list.
		const size_t before = map->GetSpots().size();
		EXPECT_EQ(Caster(row.edge, row.distance), row.drawn);
		ASSERT_EQ(map->GetSpots().size(), before + (row.spot ? 1 : 0));
		if (row.spot) {
			EXPECT_EQ(map->GetSpots().back().material, row.drawn ? map->GetDecalMaterial() : map->GetBlobMaterial());
		}
	}
	map->EndShadowPass();
}

TEST_F(ShadowMap, SixtyFourNodesAllowNoFurtherSplitUntilTheNextProjection)
{
	int packed = 0;
	// Pack returns null once no node is left. With 64 nodes that allows 1 + 60 / 2 = 31 spots.
	while (map->Pack(8, 8))
		++packed;
	// The first spot splits twice (four nodes), each further one once.
	EXPECT_EQ(packed, 1 + (kShadowMapNodes - 4) / 2);
	// Render frees the nodes again, so packing succeeds afterwards.
	map->Render();
	EXPECT_NE(map->Pack(8, 8), nullptr);
}

TEST_F(ShadowMap, DebugLevelsWrapAfterFour)
{
	// Each call returns the new level. Starting from 0 it runs 1 to 4 and then wraps to 0, so six
	// calls end on 1.
	const int expected[] = {1, 2, 3, 4, 0, 1};
	for (int level : expected)
		EXPECT_EQ(map->CycleDebugLevel(), level);
	EXPECT_EQ(map->GetDebugLevel(), 1);
}

TEST_F(ShadowMap, TheFadeQuadShadesTheLastSpotFromItsFirstRowToItsLast)
{
	map->BeginShadowPass();
	map->AddFadeQuad(0.25f, 1.0f);  // no spot yet: nothing
	ASSERT_TRUE(Caster(0.5f, 5));
	// The draws are cleared after the caster so that the last draw checked below is the fade
	// quad's.
	device->draws.clear();
	map->AddFadeQuad(0.25f, 1.0f);
	map->EndShadowPass();
	ASSERT_FALSE(device->draws.empty());
	const auto& draw = device->draws.back();
	EXPECT_EQ(draw.primitives, 2u);
	const std::vector<uint8_t>& bytes = scenetest::BufferBytes(draw.vertexBuffer);
	ASSERT_GE(bytes.size(), 4 * 20u);
	// Sun (1, -1, 0) normalised has elevation √0.5 ≈ 0.707; e is that minus the minimum elevation.
	// The top two vertices carry alpha 255 × (1 − 2 × e × 0.25) in the top byte, and the bottom
	// two carry 0.
	const float e = std::sqrt(0.5f) - kShadowMapMinElevation;
	const uint32_t top = static_cast<uint32_t>(255.0f * (1.0f - 2.0f * e * 0.25f)) << 24;
	const uint32_t expected[4] = {top, top, 0, 0};
	const CShadowMap::SSpot& spot = map->GetSpots().back();
	for (int k = 0; k < 4; ++k) {
		float xy[2];
		uint32_t colour = 0;
		// Vertices are 20 bytes apart, with x and y at offset 0 and the colour at offset 16.
		// Positions are the spot's texture coordinates times the 512-pixel resolution, truncated.
		std::memcpy(xy, bytes.data() + 20 * k, sizeof xy);
		std::memcpy(&colour, bytes.data() + 20 * k + 16, sizeof colour);
		EXPECT_EQ(colour, expected[k]) << k;
		EXPECT_EQ(xy[0], std::trunc(512 * (k == 1 || k == 2 ? spot.s1 : spot.s0))) << k;
		EXPECT_EQ(xy[1], std::trunc(512 * (k >= 2 ? spot.t1 : spot.t0))) << k;
	}
}

TEST_F(ShadowMap, RenderProjectsThePackedSpotsAsDecalsAndEmptiesTheList)
{
	map->BeginShadowPass();
	ASSERT_TRUE(Caster(0.5f, 5));
	ASSERT_FALSE(Caster(0.2f, 10));  // a blob: not projected
	map->EndShadowPass();
	// A copy is taken because Render empties the spot list.
	const CShadowMap::SSpot spot = map->GetSpots().front();
	map->Render();
	ASSERT_EQ(services->shadowDecals.size(), 1u);
	const SShadowDecal& decal = services->shadowDecals[0];
	EXPECT_EQ(decal.materialId, static_cast<uint32_t>(map->GetDecalMaterial()));
	EXPECT_FLOAT_EQ(decal.width, 2 * spot.halfExtents.x);
	// For a sun pointing down direction.y is negative, so dividing by −direction.y gives a
	// positive length.
	EXPECT_FLOAT_EQ(decal.length, -2 * spot.halfExtents.y / spot.direction.y);
	EXPECT_GT(decal.length, 0.0f);
	EXPECT_EQ(decal.lineMask, 0xDF);  // the terrain only, as the damage marks
	EXPECT_FLOAT_EQ(decal.left, spot.s0);
	EXPECT_FLOAT_EQ(decal.bottom, spot.t1);
	EXPECT_TRUE(map->GetSpots().empty());
}

}  // namespace
