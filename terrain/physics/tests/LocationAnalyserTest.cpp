// The location analyser over a test map with boxes standing for buildings:
// ground heights, rings and rays with their static and dynamic hits, the
// owners of geometries, and the spawn search.
#include "base/Brell3DMath.h"
#include "base/tests/AssertWatch.h"
#include "effects/testing/RecordingDevice.h"
#include "effects/vector/VectorSystem.h"
#include "terrain/col/tests/GridScene.h"
#include "terrain/physics/LocationAnalyser.h"
#include "terrain/physics/tests/PhysicsFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using base::kPi;

// A game object with a hit class, behind a collision user.
class CAnalysedObject : public base::IBCom, public IMCHitClass
{
public:
	void QueryInterface(unsigned int id, void** out) const override
	{
		auto* self = const_cast<CAnalysedObject*>(this);
		*out = id == IMCHitClass::kInterfaceId ? static_cast<IMCHitClass*>(self)
		       : id == 1 || id == 2            ? static_cast<void*>(self)
		                                       : nullptr;
	}
	int GetHitClass() override { return hitClass; }
	int hitClass = 2;
};

class CUser : public IMCCollisionUser
{
public:
	base::IBComInterface* GetParentObject() override { return parent; }
	IMCCollisionUser* GetOwnerValue() override { return this; }
	dGeomID GetGeometry() override { return geometry; }
	int GetCollisionKind() override { return kNoGroundCorrection; }
	base::IBComInterface* parent = nullptr;
	dGeomID geometry = nullptr;
};

class CAnalyserScene : public physicstest::TLocalPhysicsScene<CGridScene>
{
protected:
	void SetUp() override
	{
		TLocalPhysicsScene::SetUp();
		OpenFlatMap(64, kGround);
	}
	static CLocationAnalyser& Analyser() { return CLocationAnalyser::GetInstance(); }
	static SRingParameters Ring(int count = 12, float sweep = 6.2831855f, float radius = 1.0f)
	{
		return SRingParameters{0.0f, sweep, count, radius, {0, 0, 0}, 0};
	}
	static std::vector<float> End(int record)
	{
		const float* e = Analyser().GetRayResult(record)->end;
		return {e[0], e[1], e[2]};
	}
};

using LocationAnalysis = CAnalyserScene;

}  // namespace

TEST_F(LocationAnalysis, GroundOnTheTerrainOnAFloorAndFromBelow)
{
	AddBox("floor", 20, kGround + 0.25, 20, 3, 0.25f, 3);
	struct SRow
	{
		base::SVector3D position;
		float height;
		bool contact;
	};
	const SRow rows[] = {
	    {{8, kGround + 0.5f, 8}, kGround, true},   // on the terrain
	    {{8, kGround + 5, 8}, kGround, false},     // nothing within 1.0: the terrain
	    {{8, kGround - 3, 8}, kGround, true},      // below: from just above the terrain
	    {{20, kGround + 1, 20}, kGround + 0.5f, true},  // 0.5 above the floor
	};
	for (const SRow& row : rows) {
		dContactGeom contact = {};
		contact.g1 = reinterpret_cast<dGeomID>(1);
		bool found = false;
		const float h = Analyser().QueryGroundHeight(row.position, contact, found, nullptr, 0, nullptr, false);
		EXPECT_TRUE(found) << row.position.sprint();
		EXPECT_NEAR(h, row.height, 1e-3f) << row.position.sprint();
		EXPECT_EQ(contact.g1 != nullptr, row.contact) << row.position.sprint();
	}
	// The world form; staticOnly sees the floor too.
	base::CWorldCoordinate world;
	world.FromPositionAndOffset(base::SVector3D(20, kGround + 1, 20), CurrentSceneOffset());
	dContactGeom contact = {};
	bool found = false;
	EXPECT_NEAR(Analyser().QueryGroundHeight(world, contact, found, nullptr, 0), kGround + 0.5f, 1e-3f);
	EXPECT_NEAR(Analyser().QueryGroundHeight(base::SVector3D(20, kGround + 1, 20), contact, found, nullptr, 0,
	                                         nullptr, true),
	            kGround + 0.5f, 1e-3f);

	// Without the local system there is no world: not found, the terrain.
	CMCLocalSystem::DeleteSingleton();
	found = true;
	EXPECT_NEAR(Analyser().QueryGroundHeight(base::SVector3D(20, kGround + 1, 20), contact, found, nullptr, 0,
	                                         nullptr, false),
	            kGround, 1e-3f);
	EXPECT_FALSE(found);
	CMCLocalSystem::CreateSingleton();
	EXPECT_NE(Analyser().GetTestWorld(0), nullptr);  // made again in the new system
	EXPECT_EQ(CMCLocalSystem::m_pSingleton->GetWorldCount(), 5u);
}

TEST_F(LocationAnalysis, RingsOfTwelveAndArcsOfFiveAndRefusedRings)
{
	const base::SVector3D centre(40, kGround + 2, 40);
	const base::SQuaternion identity;
	Analyser().RingTest(centre, identity, Ring(), 0, false);
	ASSERT_EQ(Analyser().GetRingSize(), 12);
	EXPECT_EQ(End(0), (std::vector<float>{40, kGround + 2, 39}));  // the first along -z
	const std::vector<float> third = End(3);
	EXPECT_NEAR(third[0], 39.0f, 1e-5f);  // 90 degrees on: along -x
	EXPECT_NEAR(third[2], 40.0f, 1e-5f);

	// An arc holds both ends; a turned ring turns its rays.
	Analyser().RingTest(centre, identity, Ring(4, kPi), 0, false);
	ASSERT_EQ(Analyser().GetRingSize(), 5);
	EXPECT_NEAR(End(4)[2], 41.0f, 1e-5f);
	const base::SQuaternion turned(base::SVector3D(0, 1, 0), 0.5f * kPi);
	Analyser().RingTest(centre, turned, Ring(4, kPi), 0, false);
	EXPECT_NEAR(End(0)[0], 39.0f, 1e-5f);
	EXPECT_NEAR(End(0)[2], 40.0f, 1e-5f);

	struct SRow
	{
		int count;
		float sweep;
	};
	for (const SRow& row : {SRow{0, 6.2831855f}, SRow{257, 6.2831855f}, SRow{256, kPi}, SRow{-3, kPi}}) {
		CAssertWatch watch;
		Analyser().RingTest(centre, identity, Ring(row.count, row.sweep), 0, false);
		EXPECT_EQ(watch.Raised(), 1u) << row.count;
		EXPECT_EQ(Analyser().GetRingSize(), 5) << row.count;  // the ring as it was
	}
	Analyser().RingTest(centre, identity, Ring(256), 0, false);
	EXPECT_EQ(Analyser().GetRingSize(), 256);
	Analyser().RingTest(centre, identity, Ring(255, kPi), 0, false);
	EXPECT_EQ(Analyser().GetRingSize(), 256);
	EXPECT_NE(Analyser().GetRayResult(255), nullptr);
	EXPECT_EQ(Analyser().GetRayResult(256), nullptr);
	EXPECT_EQ(Analyser().GetRayResult(-1), nullptr);
	Analyser().EnableDebugDraw(true);
	Analyser().DrawResults(1000, false);  // clamped to the records
	Analyser().EnableDebugDraw(false);
	CAssertWatch watch;
	Analyser().SceneSphereTest(centre, 1.0f, 2.0f);
	EXPECT_TRUE(watch.Saw("CLocationAnalyser::SceneSphereTest() is depricated"));
}

TEST_F(LocationAnalysis, RingRaysFollowASlopeAndHitBuildings)
{
	// Rebuilt on a slope rising 0.1 along x.
	m_pService->closeMap();
	SMapLayout layout;
	layout.width = layout.height = 64;
	layout.elevation = [](uint32_t x, uint32_t) { return uint16_t(1000 + 10 * x); };
	ASSERT_TRUE(OpenMap(layout));
	// Off the faces' diagonals, so that a ray meets one triangle.
	const gdb::PropertyId house = AddBox("house", 20.3, 13.2, 17, 2, 2, 1);
	const base::SVector3D centre(20, 13, 20);
	const base::SQuaternion identity;
	Analyser().RingTest(centre, identity, Ring(12, 6.2831855f, 5.0f), 1, false);
	EXPECT_NEAR(End(9)[1], 13.0f, 1e-5f);  // along +x, level
	Analyser().RingTest(centre, identity, Ring(12, 6.2831855f, 5.0f), 1, true);
	EXPECT_GT(End(9)[1], 13.3f);  // up the slope
	EXPECT_LT(End(3)[1], 12.7f);  // down it
	EXPECT_NEAR(End(0)[1], 13.0f, 1e-4f);

	// The building 2 along -z is hit by the first ray: a static hit of its
	// collision object, the triangle's object class as kind.
	Analyser().RingTest(centre, identity, Ring(12, 6.2831855f, 5.0f), 1, false);
	const SRayResult* ray = Analyser().GetRayResult(0);
	ASSERT_GE(ray->count, 1);
	const SLocationHit* nearest = ray->order[0];
	EXPECT_TRUE(nearest->isStatic);
	EXPECT_NEAR(nearest->contact.pos[2], 18.0, 1e-3);
	EXPECT_EQ(nearest->kind, int(CMCCollisionMeshProvider::CLASS_BUILDING));
	ASSERT_NE(nearest->owner, nullptr);
	EXPECT_EQ(static_cast<col::ICollisionObject*>(nearest->owner)->m_SGPId, house);
	EXPECT_EQ(Analyser().GetRayResult(6)->count, 0);  // along +z: nothing
}

TEST_F(LocationAnalysis, TwentyThinBoxesKeepSixteenHitsAndStaleObjectsAreDropped)
{
	for (int i = 0; i < 20; ++i)
		AddBox("slice", 1.0 + 0.5 * i, kGround + 1, 40, 0.1f, 0.5f, 0.5f);
	const base::SVector3D start(0.5f, kGround + 1.1f, 40.2f);  // off the faces' diagonals
	Analyser().RayTest(start, base::SVector3D(1, 0, 0), 12.0f, 2, false);
	const SRayResult* ray = Analyser().GetRayResult(0);
	ASSERT_EQ(ray->count, SRayResult::kMaxHits);
	for (int i = 1; i < ray->count; ++i)
		EXPECT_LE(ray->order[i - 1]->contact.depth, ray->order[i]->contact.depth);
	// Front faces only (back faces are culled), at 0.9, 1.4, ...
	for (int i = 0; i < ray->count; ++i) {
		const double x = ray->order[i]->contact.pos[0];
		EXPECT_NEAR(std::fmod(x - 0.9 + 1e-4, 0.5), 0.0, 1e-3) << x;
	}
	EXPECT_EQ(ray->end[0], 12.5f);

	// Three boxes, the middle one gone from the database while its
	// triangles are still cached: its hit is dropped, and counted out.
	for (int i = 0; i < 3; ++i)
		AddBox("few", 20.0 + i, kGround + 1, 50, 0.1f, 0.5f, 0.5f);
	const base::SVector3D from(19, kGround + 1.1f, 50.2f);
	Analyser().RayTest(from, base::SVector3D(1, 0, 0), 4.0f, 3, false);
	ASSERT_EQ(Analyser().GetRayResult(0)->count, 3);
	const gdb::PropertyId middle =
	    static_cast<col::ICollisionObject*>(Analyser().GetRayResult(0)->order[1]->owner)->m_SGPId;
	gdb::IGameDataBase::m_pSingleton->DeleteProperty(middle, true);
	Analyser().RayTest(from, base::SVector3D(1, 0, 0), 4.0f, 3, true);
	const SRayResult* again = Analyser().GetRayResult(0);
	ASSERT_EQ(again->count, 2);
	EXPECT_NEAR(again->order[0]->contact.pos[0], 19.9, 1e-3);
	EXPECT_NEAR(again->order[1]->contact.pos[0], 21.9, 1e-3);
}

TEST_F(LocationAnalysis, DynamicHitsAndTheOwnersOfGeometries)
{
	IMCWorld* world = Analyser().GetTestWorld(1);
	ASSERT_NE(world, nullptr);
	CMCRigidBody* rigid = nullptr;
	IMCGeometry* sphere = world->CreateSphereGeometry(0.5f, true, nullptr, &rigid);
	ASSERT_NE(sphere, nullptr);
	ASSERT_NE(rigid, nullptr);
	dBodySetPosition(rigid->GetBody(), 30, kGround + 1, 33);
	CAnalysedObject object;
	CUser user;
	user.geometry = sphere->GetGeom();

	struct SRow
	{
		const char* what;
		bool userPointer;
		bool parent;
		int kind;
	};
	const SRow rows[] = {
	    {"no user", false, false, CLocationAnalyser::kHitKindDynamic},
	    {"no parent", true, false, CLocationAnalyser::kHitKindDynamic},
	    {"hit class 2", true, true, CLocationAnalyser::kHitKindClass2},
	};
	for (const SRow& row : rows) {
		user.parent = row.parent ? &object : nullptr;
		sphere->SetUserPointer(row.userPointer ? &user : nullptr);
		SGeomOwnerInfo info = {};
		info.reserved = 77;
		ResolveGeomOwner(sphere->GetGeom(), &info);
		EXPECT_EQ(info.geomClass, dSphereClass) << row.what;
		EXPECT_EQ(info.body, rigid->GetBody()) << row.what;
		EXPECT_EQ(info.reserved, 77u) << row.what;
		EXPECT_EQ(info.userObject, row.userPointer ? &user : nullptr) << row.what;
		EXPECT_EQ(info.ownerValue, row.userPointer ? &user : nullptr) << row.what;
		EXPECT_EQ(info.parentInterface, row.parent ? static_cast<void*>(&object) : nullptr) << row.what;

		Analyser().RayTest(base::SVector3D(30, kGround + 1, 30), base::SVector3D(0, 0, 1), 5.0f, 1, false);
		const SRayResult* ray = Analyser().GetRayResult(0);
		ASSERT_GE(ray->count, 1) << row.what;
		EXPECT_FALSE(ray->order[0]->isStatic) << row.what;
		EXPECT_EQ(ray->order[0]->kind, row.kind) << row.what;
		EXPECT_EQ(ray->order[0]->owner, row.parent ? static_cast<void*>(&object) : nullptr) << row.what;
		EXPECT_NEAR(ray->order[0]->contact.pos[2], 32.5, 1e-3) << row.what;
	}
	sphere->SetUserPointer(nullptr);

	SGeomOwnerInfo info;
	info.reserved = 5;
	ResolveGeomOwner(nullptr, &info);
	EXPECT_EQ(info.geomClass, -1);
	EXPECT_EQ(info.reserved, 0u);
	dGeomID* ray = world->GetProbeRay();
	ASSERT_NE(ray, nullptr);
	ResolveGeomOwner(*ray, &info);
	EXPECT_EQ(info.geomClass, dRayClass);
	EXPECT_EQ(info.userObject, nullptr);
	EXPECT_EQ(CMCCollisionValidator::GetStaticObjectInfo(_STriangleInfo{}), nullptr);
}

// The labels the vector system hands on, as "x y z text colour".
class CLabels : public IVectorTextLayer
{
public:
	void AddTextPosition(int, int, const char*, uint32_t) override {}
	void AddTextCenterPosition(int, int, const char*, uint32_t) override {}
	void AddTextPosition(const base::SVector3D& p, const char* text, uint32_t colour) override
	{
		char line[96];
		snprintf(line, sizeof line, "%.2f %.2f %.2f %s %08x", p.x, p.y, p.z, text, colour);
		texts.push_back(line);
	}
	std::vector<std::string> texts;
};

// The scene lines of a colour, as "x y z > x y z".
std::vector<std::string> LinesOf(const C2DVectorSystem& vectors, uint32_t colour)
{
	std::vector<std::string> out;
	for (const SLineRecord& r : vectors.LiveLines())
		if (r.colour == colour && r.mode) {
			char line[128];
			snprintf(line, sizeof line, "%.2f %.2f %.2f > %.2f %.2f %.2f", r.p1[0], r.p1[1], r.p1[2], r.p2[0],
			         r.p2[1], r.p2[2]);
			out.push_back(line);
		}
	return out;
}

TEST_F(LocationAnalysis, DrawResultsDrawsTheRaysTheirHitsAndTheHitIndexes)
{
	// The worlds draw through the vector system; labels reach the screen
	// through a projection that shows the whole test map.
	effectstest::CRecordingDevice device;
	base::_SMatrix projection;
	base::CBrell3DMath::SetIdentityMatrix(projection);
	projection.m[0][0] = projection.m[1][1] = projection.m[2][2] = 0.01f;
	device.SetTransform(TT_SCREENPROJECTION, &projection);
	auto* vectors = new C2DVectorSystem();
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, vectors);
	CLabels labels;
	vectors->SetTextLayer(&labels);
	void* const savedConfig = base::blGlobal.pConfig;
	base::blGlobal.pConfig = nullptr;

	AddBox("near", 21.0, kGround + 1, 40, 0.1f, 0.5f, 0.5f);
	AddBox("far", 23.0, kGround + 1, 40, 0.1f, 0.5f, 0.5f);
	Analyser().RayTest(base::SVector3D(20.0f, kGround + 1.0f, 40.2f), base::SVector3D(1, 0, 0), 4.0f, 1, false);
	ASSERT_EQ(Analyser().GetRayResult(0)->count, 2);
	const std::vector<std::string> ray = {"20.00 11.00 40.20 > 24.00 11.00 40.20"};
	const std::vector<std::string> hits = {"20.90 11.00 40.20 0 ff64ff00", "22.90 11.00 40.20 1 ff64ff00"};
	// Each hit as the world draws a contact in the contact colour: a cross
	// of three lines at the point, and its normal, 0.1 long.
	const std::vector<std::string> normals = {"20.90 11.00 40.20 > 20.80 11.00 40.20",
	                                          "22.90 11.00 40.20 > 22.80 11.00 40.20"};
	struct SRow
	{
		bool debugDraw;
		bool noRayLines;
		std::vector<std::string> rays;
		bool hitsDrawn;
	} rows[] = {
	    {false, false, {}, false},  // drawing is off
	    {true, false, ray, true},
	    {true, true, {}, true},
	};
	for (const SRow& row : rows) {
		vectors->DeleteAllLines();
		labels.texts.clear();
		Analyser().EnableDebugDraw(row.debugDraw);
		Analyser().DrawResults(1, row.noRayLines);
		EXPECT_EQ(LinesOf(*vectors, CLocationAnalyser::kRayColour), row.rays) << row.debugDraw << row.noRayLines;
		EXPECT_EQ(labels.texts, row.hitsDrawn ? hits : std::vector<std::string>{}) << row.debugDraw;
		const std::vector<std::string> contacts = LinesOf(*vectors, CLocationAnalyser::kContactColour);
		EXPECT_EQ(contacts.size(), row.hitsDrawn ? 8u : 0u) << row.debugDraw << row.noRayLines;
		for (const std::string& normal : row.hitsDrawn ? normals : std::vector<std::string>{})
			EXPECT_NE(std::find(contacts.begin(), contacts.end(), normal), contacts.end()) << normal;
	}
	Analyser().EnableDebugDraw(false);
	vectors->SetTextLayer(nullptr);
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, nullptr);
	vectors->Release();
	base::blGlobal.pConfig = savedConfig;
}

TEST_F(LocationAnalysis, ARayTestWithReleaseAfterReleasesTheWorldsCollisionSphere)
{
	AddBox("wall", 21.0, kGround + 1, 40, 0.1f, 0.5f, 0.5f);
	const base::SVector3D from(20.0f, kGround + 1.0f, 40.2f);
	IMCWorld* world = Analyser().GetTestWorld(2);
	ASSERT_NE(world, nullptr);
	Analyser().RayTest(from, base::SVector3D(1, 0, 0), 4.0f, 2, false);
	EXPECT_EQ(Analyser().GetRayResult(0)->count, 1);
	auto* sphere = static_cast<IMCCollisionSphere*>(world->GetCollisionSource());
	ASSERT_NE(sphere, nullptr);
	EXPECT_TRUE(sphere->IsValid());  // kept for the next test
	Analyser().RayTest(from, base::SVector3D(1, 0, 0), 4.0f, 2, true);
	EXPECT_EQ(Analyser().GetRayResult(0)->count, 1);  // the hits stay
	sphere = static_cast<IMCCollisionSphere*>(world->GetCollisionSource());
	ASSERT_NE(sphere, nullptr);
	EXPECT_FALSE(sphere->IsValid());  // its meshes are gone
	Analyser().RayTest(from, base::SVector3D(1, 0, 0), 4.0f, 2, false);  // and come back when asked
	EXPECT_EQ(Analyser().GetRayResult(0)->count, 1);
	sphere = static_cast<IMCCollisionSphere*>(world->GetCollisionSource());
	ASSERT_NE(sphere, nullptr);
	EXPECT_TRUE(sphere->IsValid());
}

TEST_F(LocationAnalysis, SpawnBesideAWallAndASearchThatEnds)
{
	IMCGeometry* probe = nullptr;
	EXPECT_EQ(Analyser().SpawnTest(0.5f, 8, kGround, 8, nullptr), 0);
	EXPECT_GT(Analyser().SpawnTest(0.5f, 8, kGround, 8, &probe), 0);  // the terrain
	ASSERT_NE(probe, nullptr);

	// A wall from z 40.8 to 41.2: the probe touches it at 40.6, 41.1 and
	// 41.6 (a probe inside a solid box touches none of its faces).
	AddBox("wall", 40, kGround + 1, 41, 2, 1, 0.2f);
	float x = 0, y = 0, z = 0;
	EXPECT_TRUE(Analyser().FindSpawnPosition(0.5f, 40, 99, 40.6f, &x, &y, &z));
	EXPECT_EQ(x, 40.0f);
	EXPECT_EQ(y, 99.0f);
	EXPECT_NEAR(z, 42.1f, 1e-4f);
	// In the open the start is free.
	EXPECT_TRUE(Analyser().FindSpawnPosition(0.5f, 10, 5, 10, &x, &y, &z));
	EXPECT_EQ(z, 10.0f);

	// A wall longer than the search, and a radius of 0: the search ends.
	// A row of blocks from z 29.75 to 50.25 beside x 50: 64 steps of 0.25
	// stay along it.
	for (int k = 0; k <= 40; ++k)
		AddBox("row", 50.4, kGround + 1, 30 + 0.5 * k, 0.2f, 1, 0.25f);
	EXPECT_FALSE(Analyser().FindSpawnPosition(0.25f, 50, 7, 31, &x, &y, &z));
	EXPECT_EQ(z, 31.0f);
	EXPECT_EQ(y, 7.0f);
	Analyser().FindSpawnPosition(0.0f, 50, 7, 31, &x, &y, &z);
	EXPECT_EQ(z, 31.0f);
}
