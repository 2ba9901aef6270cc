// The collision-mesh provider: gathering and sorting the triangles of a
// collision sphere, the terrain gate, invalid spheres, invalidation by area
// and by event, and the contact questions.
#include "base/tests/AssertWatch.h"
#include "terrain/col/AABBox.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionInstanceMill.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/tests/TestObjects.h"
#include "terrain/tests/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using CollisionMeshProvider = CPhysicsWorld;

// A collision object of a type tag.
class CTaggedObject : public col::CCollisionObject
{
public:
	CTaggedObject(const char (&tag)[5], gdb::PropertyId sgpId) : CCollisionObject(sgpId, 0) { m_uTypeTag = col::MakeTag(tag); }
	void GetSplashDamageImpactPositions(const base::CWorldCoordinate&, base::CWorldCoordinate*, int& count) override
	{
		count = 0;
	}
	void AddToCollisionMesh(col::CCollisionMesh*, const col::IContact*, const base::CWorldCoordinate&, float,
	                        const base::SVector3D&, col::ECollisionMeshLOD) override
	{
	}
};

// The terrain grid, counting its calls, with objects of the test's own.
class CTestGrid : public CCollisionGrid
{
public:
	void AddToCollisionMesh(col::CCollisionMesh* mesh, const col::IContact* contact,
	                        const base::CWorldCoordinate& centre, float radius, const base::SVector3D& offset,
	                        col::ECollisionMeshLOD lod, int count, const long* ids, unsigned char flags) override
	{
		++calls;
		lastRadius = radius;
		lastFlags = flags;
		lastIds.assign(ids, ids + count);
		if (terrain)
			CCollisionGrid::AddToCollisionMesh(mesh, contact, centre, radius, offset, lod, count, ids, flags);
		if (objects)
			objects(*mesh);
	}

	int calls = 0;
	float lastRadius = 0.0f;
	unsigned char lastFlags = 0;
	std::vector<long> lastIds;
	bool terrain = true;
	std::function<void(col::CCollisionMesh&)> objects;
};

// The three vertices of a triangle at (x, y, z) with one edge of the given
// length.
void AddCorners(col::CCollisionMesh& mesh, float x, float y, float z, float edge)
{
	mesh.AddVertex(x, y, z);
	mesh.AddVertex(x + edge, y, z);
	mesh.AddVertex(x, y, z + 1.0f);
}

}  // namespace

class CollisionMeshProviderGrid : public CPhysicsWorld
{
protected:
	void SetUp() override
	{
		CPhysicsWorld::SetUp();
		SMapLayout layout;
		layout.width = layout.height = 64;
		ASSERT_TRUE(OpenMap(layout));
		delete ICollisionGrid::m_pSingleton;
		ICollisionGrid::m_pSingleton = m_pGrid = new CTestGrid();
	}
	void TearDown() override
	{
		CPhysicsWorld::TearDown();
		// The test grid goes with the test also where the grid it replaced was
		// not the fixture's own (an earlier test's), so that no later test
		// meets its objects.
		if (ICollisionGrid::m_pSingleton == m_pGrid) {
			delete m_pGrid;
			ICollisionGrid::m_pSingleton = nullptr;
		}
	}

	// A query of a list around a scene position; the sphere it gives.
	CMCCollisionSphere* Query(int list, float x, float y, float z, float radius, IMCWorld* world = nullptr)
	{
		TCollisionMeshProviderInfo info = {};
		info.centre[0] = x, info.centre[1] = y, info.centre[2] = z;
		info.radius = radius;
		info.world = world;
		info.pCollisionSphereList = m_pUniverse->GetCollisionSphereList(list);
		info.listIndex = list;
		Provider().QueryCollisionMesh(&info);
		return info.result;
	}

	static IMCMeshBuffer* Buffer(CMCCollisionSphere* sphere, int i) { return sphere->GetMeshBufferList()->GetBuffer(i, false); }

	CTestGrid* m_pGrid = nullptr;
};

TEST_F(CollisionMeshProviderGrid, TerrainTrianglesCarryTheirAttributesAndStayCached)
{
	CMCCollisionSphere* sphere = Query(1, 8.0f, 10.5f, 8.0f, 2.0f);
	ASSERT_NE(sphere, nullptr);
	float centre[3], radius;
	sphere->GetSphere(centre, &radius);
	EXPECT_EQ(m_pGrid->calls, 1);
	EXPECT_FLOAT_EQ(m_pGrid->lastRadius, radius);
	EXPECT_EQ(m_pGrid->lastFlags, 18);
	EXPECT_EQ(m_pGrid->lastIds, std::vector<long>{0});
	IMCMeshBuffer* terrain = Buffer(sphere, 0);
	ASSERT_NE(terrain, nullptr);
	// Two triangles for every cell the sphere's square touches.
	const int cells = int(std::floor(centre[0] + radius) - std::floor(centre[0] - radius) + 1);
	EXPECT_EQ(terrain->GetVertexCount(), 3 * 2 * cells * cells);
	EXPECT_EQ(terrain->GetIndexCount(), terrain->GetVertexCount());
	EXPECT_EQ(Buffer(sphere, 1)->GetVertexCount(), 0);
	EXPECT_EQ(Buffer(sphere, 2)->GetVertexCount(), 0);
	const float* v = terrain->GetVertices();
	for (int i = 0; i < terrain->GetVertexCount(); ++i)
		EXPECT_FLOAT_EQ(v[3 * i + 1], 10.0f);
	const _STriangleInfo& first = terrain->GetTriangleInfo()[0];
	EXPECT_EQ(first.pHandler, static_cast<IMCCollisionMeshProvider*>(&Provider()));
	EXPECT_EQ(first.sgpId, 0u);
	EXPECT_EQ(first.material, uint32_t(col::MATERIAL_NONE));  // the terrain's sequence has no material
	EXPECT_NE(first.pTerrainObject, nullptr);
	EXPECT_EQ(first.contactFlags, 1u);
	EXPECT_EQ(first.typeTag, col::MakeTag("terr"));
	EXPECT_EQ(first.objectClass, 1u);

	// The same place again: the cached sphere, the grid not asked.
	EXPECT_EQ(Query(1, 8.0f, 10.5f, 8.0f, 1.0f), sphere);
	EXPECT_EQ(m_pGrid->calls, 1);
}

TEST_F(CollisionMeshProviderGrid, SpheresAboveOrBelowTheGroundGetNoTriangles)
{
	m_pGrid->objects = [](col::CCollisionMesh& mesh) {
		static CTaggedObject building("buil", 0);
		mesh.SetCollisionObject(&building);
		mesh.BeginSequence();
		AddCorners(mesh, 0.0f, 0.0f, 0.0f, 1.0f);
		mesh.AddTriangle(0, 1, 2, static_cast<col::ECollisionObjectType>(1));
		mesh.EndSequence("building", col::MATERIAL_CONCRETE);
	};
	// The bottom more than 5 above the ground: nothing, buildings included.
	CMCCollisionSphere* high = Query(1, 8.0f, 10.0f + 3.0f + 5.5f, 8.0f, 2.0f);
	ASSERT_NE(high, nullptr);
	EXPECT_EQ(m_pGrid->calls, 0);
	EXPECT_EQ(high->GetMeshBufferList()->GetVertexTotal(), 0);
	// Entirely below the surface: nothing.
	CMCCollisionSphere* low = Query(1, 20.0f, 10.0f - 3.5f, 20.0f, 2.0f);
	ASSERT_NE(low, nullptr);
	EXPECT_EQ(m_pGrid->calls, 0);
	// Within 5 above it: the building's triangle too.
	CMCCollisionSphere* near = Query(1, 30.0f, 10.0f + 3.0f + 4.5f, 30.0f, 2.0f);
	ASSERT_NE(near, nullptr);
	EXPECT_EQ(m_pGrid->calls, 1);
	EXPECT_EQ(Buffer(near, 2)->GetVertexCount(), 3);
}

TEST_F(CollisionMeshProviderGrid, InvalidSpheresAreReleasedAndLargeOnesGatherWithinSeven)
{
	IMCCollisionSphereList* list = m_pUniverse->GetCollisionSphereList(2);
	const float saved = list->GetCreateMaxRadius();
	list->SetCreateMaxRadius(30.0f);
	CAssertWatch watch;
	EXPECT_EQ(Query(2, 16.0f, 10.5f, 16.0f, 25.0f), nullptr);
	EXPECT_EQ(m_pGrid->calls, 0);
	// Below the world's origin: invalid too.
	EXPECT_EQ(Query(2, -3.0f, 10.5f, 16.0f, 1.0f), nullptr);
	EXPECT_EQ(watch.Raised(), 0u);

	CMCCollisionSphere* sphere = Query(2, 32.0f, 10.5f, 32.0f, 10.0f);
	ASSERT_NE(sphere, nullptr);
	float centre[3], radius;
	sphere->GetSphere(centre, &radius);
	EXPECT_GT(radius, 7.0f);
	EXPECT_EQ(m_pGrid->lastRadius, 7.0f);
	EXPECT_EQ(watch.Last(), "pInfo->pCollisionSphereList->GetCreateMaxRadius() 30.000000");
	// 15 cells of the square within 7 of the centre, each way.
	EXPECT_EQ(Buffer(sphere, 0)->GetVertexCount(), 3 * 2 * 15 * 15);
	list->SetCreateMaxRadius(saved);
}

TEST_F(CollisionMeshProviderGrid, ObjectsAreSortedByTagAndSmallTrianglesDropped)
{
	// A building whose triangles are of category 7 (uncounted by the mesh's
	// category counters), one with an edge of 0.05; a fence with one edge of
	// 0.005.
	static CTaggedObject building("buil", 77), fence("fnce", 78);
	m_pGrid->terrain = false;
	m_pGrid->objects = [](col::CCollisionMesh& mesh) {
		mesh.SetCollisionObject(&building);
		mesh.BeginSequence();
		AddCorners(mesh, 1.0f, 10.0f, 1.0f, 1.0f);
		AddCorners(mesh, 3.0f, 10.0f, 1.0f, 0.05f);
		for (int t = 0; t < 2; ++t)
			mesh.AddTriangle(3 * t, 3 * t + 1, 3 * t + 2, col::COLLISION_TYPE_NONE);
		mesh.EndSequence("building", col::MATERIAL_CONCRETE);
		mesh.SetCollisionObject(&fence);
		mesh.BeginSequence();
		AddCorners(mesh, 1.0f, 10.0f, 3.0f, 1.0f);
		AddCorners(mesh, 3.0f, 10.0f, 3.0f, 0.005f);
		for (int t = 0; t < 2; ++t)
			mesh.AddTriangle(3 * t, 3 * t + 1, 3 * t + 2, col::COLLISION_TYPE_FENCE);
		mesh.EndSequence("fence", col::MATERIAL_WOOD);
		mesh.SetCollisionObject(nullptr);
	};
	IMCWorld* world = m_pUniverse->CreateWorld();
	world->SetHostValue(55);
	struct SRow
	{
		int list;
		int buildings;
		int fences;
	} rows[] = {{1, 1, 2}, {0, 2, 1}};  // levels of detail 3 and 2
	for (const SRow& row : rows) {
		CMCCollisionSphere* sphere = Query(row.list, 2.0f + 20.0f * row.list, 10.5f, 2.0f, 3.0f, world);
		ASSERT_NE(sphere, nullptr) << row.list;
		EXPECT_EQ(m_pGrid->lastIds, std::vector<long>{55});
		EXPECT_EQ(Buffer(sphere, 0)->GetVertexCount(), 0) << row.list;
		EXPECT_EQ(Buffer(sphere, 1)->GetVertexCount(), 3 * row.fences) << row.list;
		EXPECT_EQ(Buffer(sphere, 2)->GetVertexCount(), 3 * row.buildings) << row.list;
		const _STriangleInfo& b = Buffer(sphere, 2)->GetTriangleInfo()[0];
		EXPECT_EQ(b.sgpId, 77u);
		EXPECT_EQ(b.objectClass, 2u);
		EXPECT_EQ(b.material, uint32_t(col::MATERIAL_CONCRETE));
		EXPECT_EQ(b.pTerrainObject, nullptr);
		EXPECT_EQ(Buffer(sphere, 1)->GetTriangleInfo()[0].objectClass, 5u);
	}
	EXPECT_EQ(CMCCollisionMeshProvider::ObjectClassOf(col::MakeTag("xfil")), 9u);
	EXPECT_EQ(CMCCollisionMeshProvider::ObjectClassOf(col::MakeTag("phys")), 0u);
}

TEST_F(CollisionMeshProviderGrid, AreasAndEventsReleaseTheSpheresAroundThem)
{
	// Sub-tile (2, 3) is 32..48 x 48..64 in world units.
	CMCCollisionSphere* inside = Query(1, 40.0f, 10.5f, 56.0f, 1.0f);
	CMCCollisionSphere* outside = Query(1, 10.0f, 10.5f, 10.0f, 1.0f);
	ASSERT_TRUE(inside && outside);
	const events::event_id changed = m_pEvents->getEventIDByName("TerrainGeometryHasChanged");

	// Disabled: areas and the whole world stay; the terrain's events still
	// release.
	Provider().EnableInvalidation(false);
	EXPECT_TRUE(Provider().IsInvalidationDisabled());
	Provider().InvalidateArea(32 * 256, 48 * 256, 48 * 256, 64 * 256);
	Provider().InvalidateAll();
	EXPECT_TRUE(inside->IsValid());
	EXPECT_TRUE(outside->IsValid());
	const tem::STerrainEventArea subTile = {tem::STerrainEventArea::KIND_SUB_TILE, 2, 3, 0, 0, 8, 0};
	m_pEvents->sendEvent(changed, &subTile);
	EXPECT_FALSE(inside->IsValid());
	EXPECT_TRUE(outside->IsValid());
	Provider().EnableInvalidation(true);
	EXPECT_FALSE(Provider().IsInvalidationDisabled());

	// A rectangle, enabled.
	inside = Query(1, 40.0f, 10.5f, 56.0f, 1.0f);
	ASSERT_TRUE(inside->IsValid());
	Provider().InvalidateArea(32 * 256, 48 * 256, 48 * 256, 64 * 256);
	EXPECT_FALSE(inside->IsValid());
	EXPECT_TRUE(outside->IsValid());

	// What cannot be read is reported and changes nothing.
	CAssertWatch watch;
	const tem::STerrainEventArea strange = {7, 0, 0, 0, 0, 8, 0};
	m_pEvents->sendEvent(changed, &strange);
	m_pEvents->sendEvent(changed, nullptr);
	EXPECT_EQ(watch.Texts(), (std::vector<std::string>{
	                             "CMCCollisionMeshProvider::onEvent() [sorrel]: unknown area kind 7.",
	                             "CMCCollisionMeshProvider::onEvent() [sorrel]: pEventData must not be NULL."}));
	EXPECT_TRUE(outside->IsValid());
	// A terrain reset releases everything.
	m_pEvents->sendEvent(m_pEvents->getEventIDByName("OnAfterTerrainReset"), nullptr);
	EXPECT_FALSE(outside->IsValid());
}

TEST_F(CollisionMeshProviderGrid, AnObjectFiledInTheGridReleasesTheSpheresAroundIt)
{
	auto* mill = new col::CCollisionInstanceMill();
	mill->RegisterProducer(&coltest::Produce);
	Register(base::IID_COLLISIONINSTANCEMILL, mill);
	CMCCollisionSphere* inside = Query(1, 40.0f, 10.5f, 56.0f, 1.0f);
	CMCCollisionSphere* outside = Query(1, 10.0f, 10.5f, 10.0f, 1.0f);
	ASSERT_TRUE(inside && outside);
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const gdb::PropertyId id = db->CreateProperty(db->CreateFolder(0, "Scene"), "house", gdb::fccT_SGP3DOBJECT, 1);
	auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, gdb::kLockSilent));
	ASSERT_NE(record, nullptr);
	record->Position = {40.5, 10.0, 56.5};
	record->Scale = {1.0f, 1.0f, 1.0f};
	record->SphereCenter = {40.5f, 10.0f, 56.5f};
	record->SphereRadius = 1.8f;
	db->Unlock(id);
	coltest::Behaviours()[id] = coltest::SBehaviour{};
	m_pGrid->AddSGPObject(id);
	// Its area, the position +/- 1, is released; the physics asks again.
	EXPECT_FALSE(inside->IsValid());
	EXPECT_TRUE(outside->IsValid());
	m_pGrid->RemoveSGPObject(id);
	coltest::Behaviours().clear();
	Unregister(base::IID_COLLISIONINSTANCEMILL);
}

namespace {

class CCountingFilter : public IMCContactFilter
{
public:
	bool AcceptContact(const _STriangleInfo*, dContactGeom*) override { return ++accepts, false; }
	bool DescribeContact(const _STriangleInfo*, uint32_t*, uint32_t*) override { return ++describes, false; }
	bool FilterContact(dGeomID, dGeomID, SMCPairRecord*, int, dContact*) override { return ++filters, false; }
	int accepts = 0, describes = 0, filters = 0;
};

}  // namespace

TEST_F(CollisionMeshProvider, ContactQuestionsGoToTheFilterAndAreYesWithoutOne)
{
	EXPECT_TRUE(Provider().AcceptContact(nullptr, nullptr));
	EXPECT_TRUE(Provider().DescribeContact(nullptr, nullptr, nullptr));
	EXPECT_TRUE(Provider().FilterContact(nullptr, nullptr, nullptr, 0, nullptr));
	CCountingFilter filter;
	EXPECT_EQ(Provider().SetContactFilter(&filter), &filter);
	EXPECT_FALSE(Provider().AcceptContact(nullptr, nullptr));
	EXPECT_FALSE(Provider().DescribeContact(nullptr, nullptr, nullptr));
	EXPECT_FALSE(Provider().FilterContact(nullptr, nullptr, nullptr, 0, nullptr));
	EXPECT_EQ(filter.accepts + filter.describes + filter.filters, 3);
	Provider().SetContactFilter(nullptr);
	EXPECT_EQ(Provider().GetCollisionSphereList(3), m_pUniverse->GetCollisionSphereList(3));
	EXPECT_EQ(m_pUniverse->GetCollisionMeshProvider(), &Provider());
	CAssertWatch watch;
	Provider().QueryCollisionMesh(nullptr);
	EXPECT_EQ(watch.Last(), "CMCCollisionMeshProvider::QueryCollisionMesh(...) Provide a valid TCollisionMeshProviderInfo");
}

// Destroying the mesh manager shuts the provider down while it is still
// initialised: the event listener, the terrain service reference and the
// universe's registration go with it, and it can start again afterwards.
TEST_F(CollisionMeshProviderGrid, DestroyingTheMeshManagerShutsTheProviderDown)
{
	// The provider holds one reference of the terrain service once it has
	// made a mesh (it may have taken it already when it started).
	ASSERT_NE(Query(1, 10.0f, 10.5f, 10.0f, 1.0f), nullptr);
	const int references = m_pService->GetRefCnt() - 1;
	ASSERT_TRUE(Provider().IsInitialized());

	col::ICollisionMeshManager::Release();
	EXPECT_FALSE(Provider().IsInitialized());
	EXPECT_EQ(m_pUniverse->GetCollisionMeshProvider(), nullptr);
	EXPECT_FALSE(m_pEvents->unregisterEventListener(&Provider())) << "the provider still listened";
	EXPECT_EQ(m_pService->GetRefCnt(), references);

	Provider().Initialize();
	EXPECT_TRUE(Provider().IsInitialized());
	EXPECT_EQ(m_pUniverse->GetCollisionMeshProvider(), &Provider());
	m_pUniverse->GetCollisionSphereList(1)->ReleaseAll();
	CMCCollisionSphere* sphere = Query(1, 20.0f, 10.5f, 20.0f, 1.0f);
	ASSERT_NE(sphere, nullptr);
	EXPECT_GT(sphere->GetMeshBufferList()->GetVertexTotal(), 0);
}

TEST(AABBox, GrowsFromItsFirstPoint)
{
	CAABBox box;
	EXPECT_FALSE(box.IsValid());
	box.Update();
	EXPECT_EQ(box.m_vExtent, base::SVector3D(0.0f, 0.0f, 0.0f));
	box.AddPoint(base::SVector3D(2.0f, 5.0f, -1.0f));
	box.AddPoint(base::SVector3D(-2.0f, 7.0f, 3.0f));
	box.Update();
	EXPECT_TRUE(box.IsValid());
	EXPECT_EQ(box.m_vMin, base::SVector3D(-2.0f, 5.0f, -1.0f));
	EXPECT_EQ(box.m_vExtent, base::SVector3D(4.0f, 2.0f, 4.0f));
	EXPECT_EQ(box.m_vCenter, base::SVector3D(0.0f, 6.0f, 1.0f));
	EXPECT_EQ(box.GetCenter(), box.m_vCenter);
}
