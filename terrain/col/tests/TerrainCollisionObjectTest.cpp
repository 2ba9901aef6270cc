// The terrain's collision object over test heightfields: line hits with
// their normal and material, water before ground, the coarse levels, the
// energy rule of impacts, the terrain's triangles in a mesh and a line test
// without contacts left in the pool.
#include "base/tests/AssertWatch.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/Contact.h"
#include "terrain/col/TerrainCollisionObject.h"
#include "terrain/tests/TerrainWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using TerrainCollisionObject = CTerrainWorld;

base::CWorldCoordinate At(double x, double y, double z)
{
	base::CWorldCoordinate c;
	c.FromDoubles(x, y, z);
	return c;
}

// Height = x (samples of 100 at scale 0.01).
SMapLayout Slope()
{
	SMapLayout layout;
	layout.elevation = [](uint32_t x, uint32_t) { return uint16_t(100 * x); };
	return layout;
}

// Ground at 8 around a basin at 2 (x and z 8 to 23); water at 5 everywhere.
SMapLayout Basin()
{
	SMapLayout layout;
	layout.elevation = [](uint32_t x, uint32_t z) {
		return uint16_t(x >= 8 && x < 24 && z >= 8 && z < 24 ? 200 : 800);
	};
	layout.water = [](uint32_t, uint32_t) { return uint16_t(500); };
	return layout;
}

}  // namespace

TEST_F(TerrainCollisionObject, LinesHitTheHeightfieldWithItsNormalAndMaterial)
{
	struct SRow
	{
		const char* map;
		double from[3], to[3];
		double y;           // of the hit
		float normal[3];
	};
	const float s = float(M_SQRT1_2);
	const SRow rows[] = {
	    {"plane", {5.5, 20.0, 5.5}, {6.5, 0.0, 7.5}, 10.0, {0, 1, 0}},
	    {"plane", {20.2, 10.5, 3.1}, {3.9, 9.5, 17.4}, 10.0, {0, 1, 0}},   // nearly flat, across many cells
	    {"slope", {10.3, 50.0, 4.7}, {10.3, -5.0, 4.7}, 10.3, {-s, s, 0}},
	    {"slope", {2.5, 30.0, 2.5}, {25.5, 0.0, 2.5}, 0.0, {-s, s, 0}},
	};
	for (const SRow& row : rows) {
		ASSERT_TRUE(OpenMap(std::string(row.map) == "plane" ? SMapLayout{} : Slope(), row.map));
		col::CTerrainCollisionObject terrain;
		col::IContact* contact = nullptr;
		const base::CWorldCoordinate from = At(row.from[0], row.from[1], row.from[2]);
		const int result = terrain.LineCollisionTest(col::GRIDLINE_MODE_0, col::COLLISION_LOD_POLYGON, from,
		                                             At(row.to[0], row.to[1], row.to[2]), &contact, nullptr);
		ASSERT_EQ(result, 1) << row.map;
		ASSERT_NE(contact, nullptr);
		EXPECT_EQ(contact->m_uTag, col::IContact::kTagTerrain);
		EXPECT_EQ(contact->m_uSubTag, col::IContact::kTagBlanks);
		double y = row.y;
		if (std::string(row.map) == "slope" && row.y == 0.0)
			y = contact->m_Position.GetXDouble();  // where the line meets y = x
		EXPECT_NEAR(contact->m_Position.GetYDouble(), y, 1e-3) << row.map;
		for (int i = 0; i < 3; ++i)
			EXPECT_NEAR(contact->m_vNormal[i], row.normal[i], 1e-5) << row.map << " " << i;
		EXPECT_EQ(contact->m_eMaterial, m_pService->GetMaterialTypeAt(contact->m_Position));
		Mgc::Vector3 d;
		contact->m_Position.GetRelativePosition(from, d);
		EXPECT_NEAR(contact->m_fSquaredDistance, d.SquaredLength(), 1e-2);
		delete contact;
		m_pService->closeMap();
	}

	// A line that stays above the ground, and one without an open map.
	ASSERT_TRUE(OpenMap(SMapLayout{}));
	col::CTerrainCollisionObject terrain;
	col::IContact* contact = reinterpret_cast<col::IContact*>(1);
	EXPECT_EQ(terrain.LineCollisionTest(col::GRIDLINE_MODE_0, col::COLLISION_LOD_POLYGON, At(1, 11, 1), At(30, 11, 30),
	                                    &contact, nullptr),
	          0);
	EXPECT_EQ(contact, nullptr);
	m_pService->closeMap();
	CAssertWatch watch;
	EXPECT_EQ(terrain.LineCollisionTest(col::GRIDLINE_MODE_0, col::COLLISION_LOD_POLYGON, At(5, 20, 5), At(5, 0, 5),
	                                    &contact, nullptr),
	          0);
	EXPECT_EQ(watch.Raised(), 0u);
}

TEST_F(TerrainCollisionObject, WaterComesBeforeTheGround)
{
	ASSERT_TRUE(OpenMap(Basin()));
	col::CTerrainCollisionObject terrain;
	const base::CWorldCoordinate from = At(16.5, 20.0, 16.5), to = At(16.5, -5.0, 16.5);

	// Without a list the water ends the test.
	col::IContact* contact = nullptr;
	terrain.CreateContact(&contact);
	ASSERT_NE(contact, nullptr);
	EXPECT_EQ(terrain.LinePolygonTest(col::GRIDLINE_MODE_0, from, to, &contact, nullptr), 1);
	EXPECT_EQ(contact->m_eMaterial, col::MATERIAL_WATER);
	EXPECT_NEAR(contact->m_Position.GetYDouble(), 5.0, 1e-4);

	// With a list the water is a contact of its own and the ground the
	// caller's.
	col::CCollisionList list;
	list.SetLineStart(from);
	list.SetCurrentObject(&terrain);
	EXPECT_EQ(terrain.LinePolygonTest(col::GRIDLINE_MODE_0, from, to, &contact, &list), 1);
	EXPECT_NE(contact->m_eMaterial, col::MATERIAL_WATER);
	EXPECT_NEAR(contact->m_Position.GetYDouble(), 2.0, 1e-4);
	ASSERT_EQ(list.GetNumOf(), 1);
	const col::IContact* water = list.GetNext();
	EXPECT_EQ(water->m_eMaterial, col::MATERIAL_WATER);
	EXPECT_EQ(water->m_uTag, col::IContact::kTagTerrain);
	EXPECT_EQ(water->m_pCollisionObject, &terrain);
	EXPECT_NEAR(water->m_Position.GetYDouble(), 5.0, 1e-4);
	EXPECT_NEAR(water->m_fSquaredDistance, 15.0f * 15.0f, 1e-2);

	// Ground above the water: the ground is the hit. The cell's water test
	// comes first all the same, so the water surface the line crosses below
	// the ground is in the list too.
	EXPECT_EQ(terrain.LinePolygonTest(col::GRIDLINE_MODE_0, At(3.5, 20.0, 3.5), At(3.5, -5.0, 3.5), &contact, &list),
	          1);
	EXPECT_NEAR(contact->m_Position.GetYDouble(), 8.0, 1e-4);
	EXPECT_NE(contact->m_eMaterial, col::MATERIAL_WATER);
	ASSERT_EQ(list.GetNumOf(), 2);
	EXPECT_NEAR(list.GetNext()->m_Position.GetYDouble(), 5.0, 1e-4);
	col::IContact* alone = nullptr;
	terrain.CreateContact(&alone);
	EXPECT_EQ(terrain.LinePolygonTest(col::GRIDLINE_MODE_0, At(3.5, 20.0, 3.5), At(3.5, -5.0, 3.5), &alone, nullptr),
	          1);
	EXPECT_NEAR(alone->m_Position.GetYDouble(), 8.0, 1e-4);
	delete alone;
	delete contact;
}

TEST_F(TerrainCollisionObject, TheTerrainTakesAnImpactsEnergyUnlessWaterOrPhysics)
{
	struct SRow
	{
		col::SImpact::EImpactType type;
		int32_t material;  // of the impact's contact; -2 no contact
		float energy;
	};
	const SRow rows[] = {
	    {col::SImpact::IMPACT_DIRECT, col::MATERIAL_GRASS, 0.0f}, {col::SImpact::IMPACT_DIRECT, col::MATERIAL_WATER, 50.0f},
	    {col::SImpact::IMPACT_SPLASH, -2, 0.0f},                  {col::SImpact::IMPACT_SPLASH, col::MATERIAL_WATER, 50.0f},
	    {col::SImpact::IMPACT_PHYSIC, col::MATERIAL_GRASS, 100.0f}, {col::SImpact::IMPACT_PHYSIC, col::MATERIAL_WATER, 100.0f},
	};
	col::CTerrainCollisionObject terrain;
	for (const SRow& row : rows) {
		col::IContact contact;
		contact.m_eMaterial = row.material;
		col::SImpact impact;
		impact.m_eType = row.type;
		impact.m_fEnergy = 100.0f;
		impact.m_pContact = row.material == -2 ? nullptr : &contact;
		terrain.OnImpact(impact);
		EXPECT_EQ(impact.m_fEnergy, row.energy) << row.type << " " << row.material;
	}
	col::SImpact impact;
	EXPECT_EQ(terrain.GetSplashDamageCoveringResistance(impact), 1000000.0f);
	base::CWorldCoordinate positions[4];
	int count = 4;
	terrain.GetSplashDamageImpactPositions(At(1, 1, 1), positions, count);
	EXPECT_EQ(count, 0);
	EXPECT_EQ(terrain.m_uTypeTag, col::MakeTag("terr"));
	EXPECT_EQ(terrain.m_eCollisionType, 0);
}

TEST_F(TerrainCollisionObject, CoarseLevelsUseTheirOwnCells)
{
	ASSERT_TRUE(OpenMap(Slope()));
	col::CTerrainCollisionObject terrain;
	for (int level : {0, 1, 2, 3}) {
		col::IContact contact;
		EXPECT_EQ(terrain.LinePolygonTestLevel(At(2.5, 30.0, 6.5), At(29.5, 0.0, 6.5), &contact, level), 1) << level;
		// Every level of a plane slope is the same plane.
		EXPECT_NEAR(contact.m_Position.GetYDouble(), contact.m_Position.GetXDouble(), 2e-3) << level;
		EXPECT_LT(contact.m_fSquaredDistance, 3.4e38f);
	}
	// No water at the coarse levels, and no contact needed.
	m_pService->closeMap();
	ASSERT_TRUE(OpenMap(Basin()));
	col::IContact contact;
	EXPECT_EQ(terrain.LinePolygonTestLevel(At(16.5, 20.0, 16.5), At(16.5, -5.0, 16.5), &contact, 0), 1);
	EXPECT_NEAR(contact.m_Position.GetYDouble(), 2.0, 1e-4);
	EXPECT_EQ(terrain.LinePolygonTestLevel(At(16.5, 20.0, 16.5), At(16.5, -5.0, 16.5), nullptr, 2), 1);
	EXPECT_EQ(terrain.LinePolygonTestLevel(At(16.5, 20.0, 16.5), At(16.5, 9.0, 16.5), nullptr, 2), 0);
}

TEST_F(TerrainCollisionObject, MeshesGetTheTrianglesUnderTheSpheresSquare)
{
	ASSERT_TRUE(OpenMap(Slope()));
	col::CTerrainCollisionObject terrain;
	col::CCollisionMesh mesh;
	mesh.AllocBuffer(1000, 1000);
	const base::SVector3D offset(1.0f, 2.0f, 3.0f);
	terrain.AddToCollisionMesh(&mesh, nullptr, At(8.3, 0.0, 8.7), 2.0f, offset, col::COLLISION_MESH_LOD_0);
	// Cells 6 to 10 on each axis: 6 x 6 vertices, 50 triangles.
	ASSERT_EQ(mesh.GetSequences().GetSize(), 1u);
	const col::SCollisionMeshSequence& sequence = mesh.GetSequences()[0];
	EXPECT_EQ(sequence.vertexCount, 36);
	EXPECT_EQ(sequence.indexCount, 50 * col::kTriangleWords);
	EXPECT_EQ(sequence.material, col::MATERIAL_NONE);
	EXPECT_EQ(sequence.name, nullptr);
	EXPECT_EQ(mesh.GetVirtualVertexCount(col::COLLISION_TYPE_TERRAIN), 150u);
	const base::SVector3D* v = mesh.GetVertices();
	EXPECT_FLOAT_EQ(v[0].x, 6.0f - 1.0f);
	EXPECT_FLOAT_EQ(v[0].z, 6.0f - 3.0f);
	EXPECT_FLOAT_EQ(v[0].y, 6.0f - 2.0f);  // the slope: height = x
	EXPECT_FLOAT_EQ(v[35].x, 11.0f - 1.0f);
	EXPECT_FLOAT_EQ(v[35].y, 11.0f - 2.0f);
	// Both triangles of a quad face up.
	int up = 0;
	for (col::CCollisionMeshIterator it(mesh); !it.IsAtEnd(); it.Next()) {
		base::SPlane plane;
		it.GetPlane(plane);
		up += plane.b > 0.0f;
	}
	EXPECT_EQ(up, 50);

	// What does not fit is left out whole: too few index words.
	col::CCollisionMesh small;
	small.AllocBuffer(1000, 50 * col::kTriangleWords - 1);
	CAssertWatch watch;
	terrain.AddToCollisionMesh(&small, nullptr, At(8.3, 0.0, 8.7), 2.0f, offset, col::COLLISION_MESH_LOD_0);
	EXPECT_EQ(small.GetVertexCount(), 0);
	EXPECT_EQ(small.GetIndexCnt(), 0u);
	EXPECT_FALSE(small.HasIndexOverrun());
	EXPECT_EQ(watch.Raised(), 0u);
	// Too few vertices: the mesh reports its overrun.
	col::CCollisionMesh few;
	few.AllocBuffer(20, 1000);
	terrain.AddToCollisionMesh(&few, nullptr, At(8.3, 0.0, 8.7), 2.0f, offset, col::COLLISION_MESH_LOD_0);
	EXPECT_TRUE(few.HasVertexOverrun());
	EXPECT_TRUE(watch.Contains("CCollisionMesh::AddVertex array overrun (m_maxVertex:20)"));
	mesh.ReleaseBuffer();
	small.ReleaseBuffer();
	few.ReleaseBuffer();
}

TEST_F(TerrainCollisionObject, AnExhaustedPoolStillTestsTheLine)
{
	ASSERT_TRUE(OpenMap(Basin()));
	col::CTerrainCollisionObject terrain;
	col::CCollisionList::SetContactLimit(0);
	col::IContact* contact = reinterpret_cast<col::IContact*>(1);
	col::CCollisionList list;
	list.SetLineStart(At(16.5, 20.0, 16.5));
	// The hit is found in a local contact; the caller gets none, and the
	// water contact that could not be made is not added.
	EXPECT_EQ(terrain.LineCollisionTest(col::GRIDLINE_MODE_0, col::COLLISION_LOD_POLYGON, At(16.5, 20.0, 16.5),
	                                    At(16.5, -5.0, 16.5), &contact, &list),
	          1);
	EXPECT_EQ(contact, nullptr);
	EXPECT_EQ(list.GetNumOf(), 0);
	col::CCollisionList::SetContactLimit(-1);
}
