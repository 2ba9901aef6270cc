// The local physics system: its tick clock, statistics and invalidation
// spheres, the singleton's users, the owning pointer array and the geometry
// drawer.
#include "base/Global.h"
#include "base/tests/AssertWatch.h"
#include "base/tests/LogWatch.h"
#include "effects/vector/VectorSystem.h"
#include "engine/PhysicsUniverse.h"
#include "terrain/physics/tests/PhysicsFixtures.h"

#include <gtest/gtest.h>

#include <vector>

using physicstest::CTestModel;

namespace {

// Records the order in which elements are deleted.
class CCounted
{
public:
	// The element holds a reference to the caller's vector, so that vector must outlive every
	// CCounted made with it.
	CCounted(int id, std::vector<int>& deleted) : m_Id(id), m_Deleted(deleted) {}
	// Virtual, so deleting through the array's CCounted* still runs this; each deletion appends
	// its id, and the vector then lists ids in the order they were deleted.
	virtual ~CCounted() { m_Deleted.push_back(m_Id); }

private:
	int m_Id;
	std::vector<int>& m_Deleted;
};
using TCounted = TPointerArray<CCounted*, CCounted>;

// Ids run from 1 to n in push order, so each id is its index plus one and the expected deletion
// orders can be written as plain id lists.
void FillCounted(TCounted& array, std::vector<int>& deleted, int n)
{
	for (int i = 1; i <= n; ++i)
		array.push_back(new CCounted(i, deleted));
}

}  // namespace

// A copy shares the pointers without owning them, while RemoveAll, Remove and the erase calls
// delete elements whether or not the array owns them.
TEST(PointerArray, RemovalsDeleteInTheirOrderAndCopiesNeverOwn)
{
	std::vector<int> deleted;
	{
		// Constructed as owner; leaving the block deletes ids 1, 2 and 3 in order.
		TCounted owner(true);
		FillCounted(owner, deleted, 3);
		// The copy holds the same three pointers; if it owned them too, the block's end would
		// delete each one twice.
		TCounted copy(owner);
		EXPECT_FALSE(copy.IsOwner());
		EXPECT_EQ(copy.size(), 3u);
	}
	EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3}));  // only the owner deleted them

	struct SRow
	{
		bool forward;
		std::vector<int> order;
	};
	// Forward deletion goes from the front, so 1, 2, 3; backward goes from the end, so 3, 2, 1.
	for (const SRow& row : {SRow{true, {1, 2, 3}}, SRow{false, {3, 2, 1}}}) {
		deleted.clear();
		TCounted array;  // not owning: RemoveAll deletes all the same
		FillCounted(array, deleted, 3);
		array.RemoveAll(row.forward);
		EXPECT_EQ(deleted, row.order);
		// RemoveAll releases the storage as well as the elements.
		EXPECT_EQ(array.capacity(), 0u);
	}

	deleted.clear();
	TCounted array;
	FillCounted(array, deleted, 4);
	// A stack object with id 9; the array must never delete it, which the still empty list after
	// the next two calls confirms.
	CCounted stranger(9, deleted);
	array.Remove(&stranger, true);  // not listed: ignored
	// Index 1 holds id 2; after removal without deletion the caller owns it and deletes it below.
	CCounted* kept = array[1];
	array.Remove(kept, false);  // taken out, kept alive
	EXPECT_TRUE(deleted.empty());
	delete kept;
	// Deleting the removed element recorded id 2; clearing here lets the erase checks start from
	// an empty list. The array now holds 1, 3, 4.
	deleted.clear();
	// Erase deletes id 1 and returns the position of the following element, which is now the
	// first.
	auto next = array.Erase(array.begin());
	EXPECT_EQ(deleted, (std::vector<int>{1}));
	EXPECT_EQ(next, array.begin());
	// Deletes id 3 and moves the last element, id 4, into its slot instead of shifting, leaving
	// only id 4.
	next = array.erase_quick(array.begin(), true);  // the last moves in
	EXPECT_EQ(deleted, (std::vector<int>{1, 3}));
	ASSERT_EQ(array.size(), 1u);
	// Removing the final element also frees the storage.
	array.erase_quick(array.begin(), true);
	EXPECT_EQ(array.capacity(), 0u);
	EXPECT_EQ(deleted, (std::vector<int>{1, 3, 4}));
}

// The expected merges match a centre at the midpoint of the two centres and a radius of half their
// distance plus the larger radius: centres 0 and 1 with radius 1 give 0.5 and 0.5 + 1 = 1.5.
TEST(InvalidationSpheres, InsideKeptOverlappingMergedDistantAppended)
{
	struct SRow
	{
		const char* what;
		std::vector<CMCInvalidationSphereArray::SSphere> added;
		std::vector<CMCInvalidationSphereArray::SSphere> stored;
	};
	using S = CMCInvalidationSphereArray::SSphere;
	// In "first taken" the third sphere, radius 0.6 at 1.5, reaches both neighbours, yet only the
	// first merges: midpoint 0.75, radius 0.75 + 1 = 1.75. The result then overlaps the sphere at
	// 3 and is still not merged with it.
	const SRow rows[] = {
	    {"inside", {S{{0, 0, 0}, 2}, S{{0.5f, 0, 0}, 1}}, {S{{0, 0, 0}, 2}}},
	    {"overlapping", {S{{0, 0, 0}, 1}, S{{1, 0, 0}, 1}}, {S{{0.5f, 0, 0}, 1.5f}}},
	    {"touching", {S{{0, 0, 0}, 1}, S{{0, 0, 2}, 1}}, {S{{0, 0, 1}, 2}}},
	    {"equal", {S{{3, 0, 0}, 1}, S{{3, 0, 0}, 1}}, {S{{3, 0, 0}, 1}}},
	    {"distant", {S{{0, 0, 0}, 1}, S{{5, 0, 0}, 1}}, {S{{0, 0, 0}, 1}, S{{5, 0, 0}, 1}}},
	    // Only the first sphere that is touched changes.
	    {"first taken", {S{{0, 0, 0}, 1}, S{{3, 0, 0}, 1}, S{{1.5f, 0, 0}, 0.6f}}, {S{{0.75f, 0, 0}, 1.75f}, S{{3, 0, 0}, 1}}},
	};
	// Each row uses a fresh array so no spheres carry over between rows.
	for (const SRow& row : rows) {
		CMCInvalidationSphereArray spheres;
		for (const S& s : row.added)
			spheres.AddSphere(s.centre, s.radius);
		ASSERT_EQ(spheres.GetSpheres().size(), row.stored.size()) << row.what;
		for (size_t i = 0; i < row.stored.size(); ++i) {
			EXPECT_EQ(spheres.GetSpheres()[i].centre, row.stored[i].centre) << row.what;
			EXPECT_FLOAT_EQ(spheres.GetSpheres()[i].radius, row.stored[i].radius) << row.what;
		}
	}
	// The spheres go once told (without a universe, reported: the universe
	// exists once a test of this process made it).
	CMCInvalidationSphereArray spheres;
	spheres.AddSphere(base::SVector3D(1, 2, 3), 1.0f);
	CAssertWatch watch;
	spheres.Invalidate();
	// Comparing against the universe's existence keeps the check valid whatever tests ran earlier
	// in this process.
	EXPECT_EQ(watch.Saw("CMCInvalidationSphereArray::Invalidate() no Universe"), !physics::GetMCUniverseInternal());
	// The list is emptied even when the assertion was raised.
	EXPECT_TRUE(spheres.GetSpheres().empty());
}

using LocalSystem = physicstest::TLocalPhysicsScene<CTerrainWorld>;

TEST_F(LocalSystem, TheTickStepsEveryWorldByTheTimeSinceThePreviousOne)
{
	OpenFlat();
	CMCLocalSystem& system = *CMCLocalSystem::m_pSingleton;
	CMCRigidBody* bodies[2] = {};
	for (int i = 0; i < 2; ++i) {
		// Each world is registered with the system, so the tick below steps both.
		CMCLocalWorld* world = system.CreateMCLocalWorld(i ? "second" : "first");
		bodies[i] = physicstest::AddSphere(*world, base::SVector3D(8.0f + i, 40.0f, 8.0f), 0.25f);
		ASSERT_NE(bodies[i], nullptr);
	}
	EXPECT_EQ(system.GetWorldCount(), 2u);
	struct SRow
	{
		unsigned long now;
		bool steps;
	};
	const SRow rows[] = {
	    {1000, false},  // the first tick sets the clock
	    {1500, true},   // 0.5 s
	    {4500, false},  // 3 s: above the limit
	    {4000, false},  // time ran backwards
	    {4100, false},  // the clock starts over
	    {4200, true},
	};
	// A changed height shows that the tick stepped that world; an unchanged one shows it did not.
	for (const SRow& row : rows) {
		const double before[2] = {bodies[0]->GetPosition()[1], bodies[1]->GetPosition()[1]};
		system.PhysicsTick(row.now);
		for (int i = 0; i < 2; ++i)
			EXPECT_EQ(bodies[i]->GetPosition()[1] != before[i], row.steps) << row.now << " world " << i;
	}
	// 0.5 s are 15 steps of 1/32 s (one waits), the 0.1 s with it 4: the
	// speed of a tenth of the earth's gravity, the same in both worlds.
	const dReal* v = dBodyGetLinearVel(bodies[0]->GetBody());
	// The same scaled gravity is the default world gravity, -0.1 times constant 2, checked in the
	// local world tests.
	const double g = 0.1 * m_pUniverse->GetGravityConstant(2);
	EXPECT_NEAR(v[1], -g * (15 + 4) / 32.0, 1e-4);
	// Both worlds take identical steps from equal heights, so their heights match exactly.
	EXPECT_EQ(bodies[0]->GetPosition()[1], bodies[1]->GetPosition()[1]);

	// An unknown world is ignored; ShutDown deletes the rest.
	CMCLocalWorld stranger("stranger");
	// The system did not make this world, so it stays listed nowhere and the count remains 2; the
	// object dies with the scope.
	system.DeleteMCLocalWorld(&stranger);
	EXPECT_EQ(system.GetWorldCount(), 2u);
	// ShutDown destroys each remaining world's world in the universe as well, which the universe
	// count of zero confirms.
	system.ShutDown();
	EXPECT_EQ(system.GetWorldCount(), 0u);
	EXPECT_EQ(m_pUniverse->GetWorldCount(), 0);
}

TEST_F(LocalSystem, StatisticsEveryThirtySecondsAndInvalidationAfterAnEighthOfASecond)
{
	CMCLocalSystem& system = *CMCLocalSystem::m_pSingleton;
	CMCInvalidationSphereArray& spheres = CMCLocalSystem::InvalidationSpheres();
	{
		CLogWatch log;
		system.PhysicsTick(1000);
		// The 19 s up to the tick at 20000 log nothing; the tick at 31000, 30 s after the first,
		// logs once.
		system.PhysicsTick(4000);  // 3 s: no world steps, the clocks count it
		system.PhysicsTick(20000);
		EXPECT_EQ(log.Count("CollsphereList"), 0);
		system.PhysicsTick(31000);
		EXPECT_EQ(log.Count("CollsphereList"), 1);
		EXPECT_EQ(log.Count("Worlds"), 1);
	}

	struct SRow
	{
		unsigned long now;
		bool flushed;
	};
	// A new system starts its clocks over.
	CMCLocalSystem::DeleteSingleton();
	CMCLocalSystem::CreateSingleton();
	const SRow rows[] = {{1000, false}, {1100, false}, {1150, true},  // 0.15 s: 0.025 s stay
	                     {2000, false}, {2125, false}, {2126, true}};  // exactly 0.125 s is not enough
	for (const SRow& row : rows) {
		if (row.now == 2000) {
			CMCLocalSystem::DeleteSingleton();
			CMCLocalSystem::CreateSingleton();
		}
		// A sphere is added before every tick, so an empty list shows that this very tick flushed.
		spheres.AddSphere(base::SVector3D(8, 10, 8), 1.0f);
		CMCLocalSystem::m_pSingleton->PhysicsTick(row.now);
		EXPECT_EQ(spheres.GetSpheres().empty(), row.flushed) << row.now;
	}
}

TEST_F(LocalSystem, ScenesObjectsGiveTheSpheresOfTheirCollisionGeometry)
{
	CMCInvalidationSphereArray& spheres = CMCLocalSystem::InvalidationSpheres();
	// Clears spheres left by earlier code so the list holds only the three added here.
	spheres.Invalidate();
	CTestModel* model = nullptr;
	const gdb::PropertyId stored = Place("stored", 10, 20, 30, &model);
	Change(stored, [](gdb::T_SGP3DOBJECT& r) {
		r.SphereCenter = {1, 2, 3};
		r.SphereRadius = 4;
	});
	const gdb::PropertyId bounded = Place("bounded", 40, 20, 30, &model);
	// Place reports the model it made, so this changes the "bounded" object's collision box.
	model->collision.half = base::SVector3D(3, 4, 0);
	const gdb::PropertyId blind = Place("blind", 70, 20, 30, &model);
	model->hasCollision = false;
	CAssertWatch watch;
	for (gdb::PropertyId id : {stored, bounded, blind}) {
		const gdb::T_SGP3DOBJECT record = Read(id);
		// The three spheres lie far apart, so none merge and the list keeps their call order.
		CMCLocalSystem::m_pSingleton->InvalidateCollisionGeometry(&record);
	}
	EXPECT_TRUE(watch.Saw("CSGP3DObject::OnInvalidateMCCollisionSphere [Tavish]\npICollision == NULL"));
	const auto& list = spheres.GetSpheres();
	ASSERT_EQ(list.size(), 3u);
	EXPECT_EQ(list[0].centre, base::SVector3D(1, 2, 3));
	EXPECT_EQ(list[0].radius, 4.0f);
	EXPECT_EQ(list[1].centre, base::SVector3D(40, 20, 30));
	// The object without a stored sphere gets its position as centre and the length of its half
	// extents as radius: the length of (3, 4, 0) is 5.
	EXPECT_EQ(list[1].radius, 5.0f);
	EXPECT_EQ(list[2].centre, base::SVector3D(70, 20, 30));
	// The object without collision interface raises the assertion and falls back to radius 1 at
	// its position.
	EXPECT_EQ(list[2].radius, 1.0f);
	spheres.Invalidate();
	EXPECT_TRUE(list.empty());
}

TEST_F(LocalSystem, UsersAreCountedAndTheGeometryDrawerDrawsBoxes)
{
	CMCLocalSystem* system = CMCLocalSystem::m_pSingleton;
	// With a singleton present, create and delete pair up and leave the same instance in place.
	CMCLocalSystem::CreateSingleton();
	CMCLocalSystem::DeleteSingleton();
	EXPECT_EQ(CMCLocalSystem::m_pSingleton, system);
	ASSERT_NE(m_pUniverse->GetHostWord(), nullptr);

	OpenFlat();
	auto* vectors = new C2DVectorSystem();
	// Lines drawn during the step go to this registered vector system.
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, vectors);
	void* const savedConfig = base::blGlobal.pConfig;
	// A null configuration lets the lines be drawn; the saved pointer is put back at the end.
	base::blGlobal.pConfig = nullptr;
	CMCLocalWorld* world = system->CreateMCLocalWorld("drawn");
	world->CreateMCWorld(nullptr);
	_SGeometryParameter box = {};
	box.kind = MCGEOM_BOX;
	box.size[0] = box.size[1] = box.size[2] = 0.5f;
	box.mass = 1.0f;
	ASSERT_NE(world->CreateRigidBody(box, base::SVector3D(8, 12, 8), nullptr), nullptr);
	// The flag is set only around one step so only that step draws.
	m_pUniverse->SetFlagBitsA(MCFLAGA_RENDER_GEOMETRIES);
	world->Step(0.1f);
	m_pUniverse->ClearFlagBitsA(MCFLAGA_RENDER_GEOMETRIES);
	EXPECT_EQ(vectors->LinesInUse(), 3 + 12);  // the mark and the twelve edges
	system->DeleteMCLocalWorld(world);
	// Unregistering and restoring the configuration keeps later tests from drawing into a released
	// system.
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, nullptr);
	vectors->Release();
	base::blGlobal.pConfig = savedConfig;
}
