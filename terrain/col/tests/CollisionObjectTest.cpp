// The base collision object: the coarse-to-fine line test, the look-ups of
// resistance, energy and contact flags, impacts and the scene object link.
#include "base/InstanceMill.h"
#include "engine/Global.h"
#include "script/Console.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/Contact.h"
#include "terrain/col/SceneObject.h"
#include "terrain/col/tests/SceneFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Answers each level with a set result and records the levels called.
class CRecordingObject : public col::CCollisionObject
{
public:
	// The second base argument is always 0 here. The collision type is written after base
	// construction, so each table row can choose the type freely.
	CRecordingObject(gdb::PropertyId sgpId = 0, int type = 0) : CCollisionObject(sgpId, 0)
	{
		m_eCollisionType = type;
	}

	// This override and the next are no-ops, because the tests never reach splash damage or mesh
	// building.
	void GetSplashDamageImpactPositions(const base::CWorldCoordinate&, base::CWorldCoordinate*, int& count) override
	{
		count = 0;
	}
	void AddToCollisionMesh(col::CCollisionMesh*, const col::IContact*, const base::CWorldCoordinate&, float,
	                        const base::SVector3D&, col::ECollisionMeshLOD) override
	{
	}
	// Levels 0, 1 and 2 stand for the sphere, box and polygon tests. Each override only records
	// its level and returns the preset result.
	int LineSphereTest(col::EGridLineMode, const base::CWorldCoordinate&, const base::CWorldCoordinate&,
	                   col::IContact** contact, col::CCollisionList*) override
	{
		return Called(0, contact);
	}
	int LineBoundingBoxTest(col::EGridLineMode, const base::CWorldCoordinate&, const base::CWorldCoordinate&,
	                        col::IContact** contact, col::CCollisionList*) override
	{
		return Called(1, contact);
	}
	int LinePolygonTest(col::EGridLineMode, const base::CWorldCoordinate&, const base::CWorldCoordinate&,
	                    col::IContact** contact, col::CCollisionList*) override
	{
		return Called(2, contact);
	}
	bool IsPerformingPhysicalImpact() const override { return m_bPhysical; }

	// The base line test runs with default coordinates, since the recording overrides never read
	// the endpoints; levels is cleared so each call reports only its own levels.
	int Test(int mode, int lod, col::IContact** contact = nullptr, col::CCollisionList* list = nullptr)
	{
		levels.clear();
		const base::CWorldCoordinate from{}, to{};
		return LineCollisionTest(static_cast<col::EGridLineMode>(mode), static_cast<col::ECollisionLOD>(lod), from,
		                         to, contact, list);
	}

	// 1 is a hit, 0 a miss and -1 means the level does not apply, as the verdict table relies on.
	int results[3] = {1, 1, 1};
	std::vector<int> levels;
	// This stays true only if every level was handed a slot that already held a contact. When the
	// caller passes a null slot, it turns false; only calls that pass a slot check it.
	bool sawContact = true;
	bool m_bPhysical = true;

private:
	int Called(int level, col::IContact** contact)
	{
		levels.push_back(level);
		// The &= keeps any earlier false, so a single level run without a contact fails the whole
		// check.
		sawContact &= contact && *contact;
		return results[level];
	}
};

// A game object with the damage interface.
class CGameObject : public base::IBCom, public col::IDestructable
{
public:
	// Only the IDestructable id yields a pointer; any other id yields null.
	void QueryInterface(unsigned int id, void** out) const override
	{
		*out = id == col::IDestructable::kInterfaceId
		           ? static_cast<void*>(const_cast<col::IDestructable*>(static_cast<const col::IDestructable*>(this)))
		           : nullptr;
	}
	void ApplyDamage(col::SImpact&) override {}
	// Adding the enum value makes each impact type distinguishable: splash gives 101 in the scene
	// test.
	float GetImpactEnergy(col::SImpact::EImpactType type) const override { return 100.0f + static_cast<float>(type); }
	float GetResistance(const col::SImpact*) const override { return 3.5f; }
};

}  // namespace

TEST(CollisionObject, LineTestRunsTheLevelsOfItsModeAndType)
{
	using L = std::vector<int>;
	struct SRow
	{
		int mode;
		int type;
		L levels;  // at level of detail 5, every test hitting
	};
	// Type 7 and type 8 run no level in any mode, and neither does mode 3. Mode 2 stops after the
	// sphere for types 2 and 3, and after the box for type 5.
	const SRow rows[] = {
	    {0, 0, {0, 1, 2}}, {0, 2, {0, 1, 2}}, {0, 5, {0, 1, 2}}, {0, 7, {}},
	    {1, 1, {0, 1, 2}}, {1, 3, {0, 1, 2}}, {1, 6, {0, 1, 2}}, {1, 7, {}},
	    {2, 0, {0, 1, 2}}, {2, 1, {0, 1, 2}}, {2, 2, {0}},       {2, 3, {0}},
	    {2, 4, {0, 1, 2}}, {2, 5, {0, 1}},    {2, 6, {0, 1, 2}}, {2, 7, {}},
	    {3, 0, {}},        {0, 8, {}},
	};
	for (const SRow& row : rows) {
		CRecordingObject object(0, row.type);
		col::IContact* contact = nullptr;
		const int verdict = object.Test(row.mode, 5, &contact);
		EXPECT_EQ(object.levels, row.levels) << row.mode << " " << row.type;
		// All levels return 1, so the verdict is 1 when any level ran and 0 otherwise; a contact
		// appears only in the first case.
		EXPECT_EQ(verdict, row.levels.empty() ? 0 : 1) << row.mode << " " << row.type;
		EXPECT_EQ(contact != nullptr, !row.levels.empty()) << row.mode << " " << row.type;
		EXPECT_TRUE(object.sawContact);
		// The contact belongs to the caller after the test and is deleted here.
		delete contact;
	}
	// The level of detail caps the levels: 0 the sphere, 1 and the box.
	CRecordingObject object;
	object.Test(0, 0);
	EXPECT_EQ(object.levels, L({0}));
	object.Test(0, 1);
	EXPECT_EQ(object.levels, L({0, 1}));
	CAssertWatch watch;
	// A level of detail above 5 asserts, then runs the same levels as 5.
	object.Test(0, 6);
	EXPECT_EQ(object.levels, L({0, 1, 2}));
	EXPECT_TRUE(watch.Saw("Maximum LOD for line collision test is 5."));
}

TEST(CollisionObject, VerdictsOfTheLevels)
{
	struct SRow
	{
		int results[3];
		int verdict;
		size_t levelsRun;
	};
	const SRow rows[] = {
	    {{0, 1, 1}, 0, 1},     // a sphere miss ends the test, even at level of detail 5
	    {{1, 0, 1}, 0, 2},     // so does a box miss
	    {{-1, -1, -1}, 0, 3},  // no test applies
	    {{-1, -1, 7}, 7, 3},   // the finest verdict that applies is returned
	    {{1, -1, -1}, 1, 3},   // a coarse hit stands when the finer tests do not apply
	};
	for (const SRow& row : rows) {
		CRecordingObject object;
		std::copy(std::begin(row.results), std::end(row.results), object.results);
		// A non-null sentinel checks that the test always overwrites the slot, with null on a miss
		// and a new contact on a hit.
		col::IContact* contact = reinterpret_cast<col::IContact*>(1);  // overwritten
		EXPECT_EQ(object.Test(0, 5, &contact), row.verdict);
		EXPECT_EQ(object.levels.size(), row.levelsRun);
		EXPECT_EQ(contact != nullptr, row.verdict != 0);
		delete contact;
	}
}

TEST(CollisionObject, LineTestTellsTheListItsObject)
{
	CRecordingObject object;
	col::CCollisionList list;
	col::IContact* contact = nullptr;
	object.Test(0, 5, &contact, &list);
	// The line test records the object under test as the list's current object.
	EXPECT_EQ(list.GetCurrentObject(), &object);
	delete contact;
}

TEST(CollisionObject, DefaultsWithoutSceneObject)
{
	CRecordingObject terrain;
	EXPECT_FALSE(terrain.IsBridge());
	// Without a scene object, the defaults are resistance 10, energy 1000, contact flags 1 and
	// blocking.
	EXPECT_EQ(terrain.GetResistance(nullptr), 10.0f);
	EXPECT_EQ(terrain.GetImpactEnergy(col::SImpact::IMPACT_DIRECT), 1000.0f);
	EXPECT_EQ(terrain.getContactFlags(), 1u);
	EXPECT_TRUE(terrain.IsBlocking());
	terrain.m_bPhysical = false;
	// When the object performs no physical impact, only the physic type drops to 0; splash keeps
	// 1000.
	EXPECT_EQ(terrain.GetImpactEnergy(col::SImpact::IMPACT_PHYSIC), 0.0f);
	EXPECT_EQ(terrain.GetImpactEnergy(col::SImpact::IMPACT_SPLASH), 1000.0f);
	col::SImpact impact;
	impact.m_fEnergy = 12.5f;
	// With no game object, the final energy equals the impact's own energy.
	EXPECT_EQ(terrain.CalculateFinalImpactEnergie(impact), 12.5f);

	const char* names[] = {"undefined", "splash", "direct", "physic"};
	for (int type = 0; type < 4; ++type)
		EXPECT_STREQ(terrain.GetImpactTypeString(static_cast<col::SImpact::EImpactType>(type)), names[type]);
	// Types outside 0 to 3 yield null rather than a name.
	EXPECT_EQ(terrain.GetImpactTypeString(static_cast<col::SImpact::EImpactType>(4)), nullptr);
	EXPECT_EQ(terrain.GetImpactTypeString(static_cast<col::SImpact::EImpactType>(-1)), nullptr);

	CAssertWatch watch;
	base::CSphere sphere;
	Mgc::Sphere kitSphere;
	COrientedBoundingBox3D box;
	// Each shape query returns false and raises its own assert, in call order, as the text list
	// below checks.
	EXPECT_FALSE(terrain.GetBoundingSphere(sphere));
	EXPECT_FALSE(terrain.GetBoundingSphere(kitSphere, base::SVector3D(0.0f, 0.0f, 0.0f)));
	EXPECT_FALSE(terrain.GetOrientedBoundingBox(box, base::SVector3D(0.0f, 0.0f, 0.0f)));
	EXPECT_EQ(terrain.GetSplashDamageCoveringResistance(impact), 0.0f);
	EXPECT_EQ(watch.Texts(),
	          (std::vector<std::string>{"CCollisionObject::GetBoundingSphere Implement in derived classes",
	                                    "CCollisionObject::GetBoundingSphere Implement in derived classes",
	                                    "CCollisionObject::GetOrientedBoundingBox Implement in derived classes",
	                                    "CCollisionObject::GetSplashDamageCoveringResistance\nImplement in derived "
	                                    "classes\n[Tavish]"}));
}

using CollisionObjectScene = CSceneFixture;

TEST_F(CollisionObjectScene, NoCollisionFlagGivesNoHitAndNoContact)
{
	// With the no-collision flag, no level runs, the verdict is 0 and the contact slot stays null.
	CRecordingObject object(AddSceneObject("house", col::kSceneObjectNoCollision));
	col::IContact* contact = nullptr;
	EXPECT_EQ(object.Test(0, 5, &contact), 0);
	EXPECT_TRUE(object.levels.empty());
	EXPECT_EQ(contact, nullptr);

	// Other flag bits do not stop the test.
	CRecordingObject other(AddSceneObject("shed", 1 | 4));
	EXPECT_EQ(other.Test(0, 5, &contact), 1);
	delete contact;
}

TEST_F(CollisionObjectScene, ResistanceAndEnergyFromTheItemsGameObject)
{
	const gdb::PropertyId item = db->CreateProperty(m_Folder, "item", gdb::fccINT32, 1);
	CGameObject game;
	db->SetObject(item, &game);
	const gdb::PropertyId sgp = AddSceneObject("tank");
	CRecordingObject object(sgp);
	// Resistance comes from the item's game object only once the scene record's ItemID names it;
	// before that, the default 10 holds.
	EXPECT_EQ(object.GetResistance(nullptr), 10.0f);  // no item yet
	Write(sgp, [&](gdb::T_SGP3DOBJECT& r) { r.ItemID = item; });
	EXPECT_EQ(object.GetResistance(nullptr), 3.5f);
	EXPECT_EQ(object.GetImpactEnergy(col::SImpact::IMPACT_SPLASH), 101.0f);
	object.m_bPhysical = false;
	EXPECT_EQ(object.GetImpactEnergy(col::SImpact::IMPACT_PHYSIC), 0.0f);
	// Terrain-object and simulation-object handles resolve to nothing yet.
	Write(sgp, [&](gdb::T_SGP3DOBJECT& r) {
		r.TerrainObjectPtr = 0x00100001u;
		r.SimulationObjectPtr = 0x00100001u;
	});
	EXPECT_EQ(object.getContactFlags(), 1u);
	EXPECT_EQ(object.GetResistance(nullptr), 3.5f);
	db->SetObject(item, nullptr);

	// A simulation object registered by game code comes before the item.
	CGameObject simulation;
	struct CTougher : CGameObject
	{
		float GetResistance(const col::SImpact*) const override { return 7.0f; }
	} tougher;
	// A zero handle would mean registration failed, so the test stops there.
	const uint32_t handle = col::RegisterSimulationObject(&tougher);
	ASSERT_NE(handle, 0u);
	db->SetObject(item, &simulation);
	Write(sgp, [&](gdb::T_SGP3DOBJECT& r) { r.SimulationObjectPtr = handle; });
	// The registered simulation object (7) wins over the item (3.5); after unregistering, the item
	// is used again.
	EXPECT_EQ(object.GetResistance(nullptr), 7.0f);
	col::UnregisterSimulationObject(handle);
	EXPECT_EQ(object.GetResistance(nullptr), 3.5f);
	db->SetObject(item, nullptr);

	// An id of another data type names no scene object.
	CRecordingObject wrong(item);
	// The item's id belongs to an INT32 property, not a scene record, so defaults apply and the
	// line test still runs and hits.
	EXPECT_EQ(wrong.GetResistance(nullptr), 10.0f);
	EXPECT_EQ(wrong.Test(0, 5), 1);
}

TEST_F(CollisionObjectScene, DestructorClearsTheRecordsHandleOnlyWhenItIsItsOwn)
{
	const gdb::PropertyId sgp = AddSceneObject("tree");
	auto* object = new CRecordingObject(sgp);
	// A handle is nonzero, stays the same on repeated calls and resolves back to its object
	// through FromHandle.
	const uint32_t handle = object->GetHandle();
	ASSERT_NE(handle, 0u);
	EXPECT_EQ(object->GetHandle(), handle);
	EXPECT_EQ(col::ICollisionObject::FromHandle(handle), object);
	Write(sgp, [&](gdb::T_SGP3DOBJECT& r) { r.ICollisionObjectPtr = handle; });
	// Destruction clears the record's link because it holds this object's own handle, and the
	// handle stops resolving.
	object->Release();
	EXPECT_EQ(Read(sgp).ICollisionObjectPtr, 0u);
	EXPECT_EQ(col::ICollisionObject::FromHandle(handle), nullptr);

	// The record already names a newer object: it keeps it.
	auto* old = new CRecordingObject(sgp);
	auto* current = new CRecordingObject(sgp);
	old->GetHandle();
	Write(sgp, [&](gdb::T_SGP3DOBJECT& r) { r.ICollisionObjectPtr = current->GetHandle(); });
	// The record holds a different handle, so destroying old must leave it and current's handle
	// untouched.
	old->Release();
	EXPECT_EQ(Read(sgp).ICollisionObjectPtr, current->GetHandle());
	EXPECT_EQ(col::ICollisionObject::FromHandle(current->GetHandle()), current);
	current->Release();

	// The property is gone first: nothing to clear.
	auto* orphan = new CRecordingObject(AddSceneObject("bush"));
	// The scene record is deleted before the object, so destruction finds no record to clear.
	db->DeleteProperty(orphan->m_SGPId, true);
	orphan->Release();
}

TEST_F(CollisionObjectScene, OnImpactPrintsWhenShowOnImpactIsOn)
{
	gdb::T_CONFIG config{};
	void* saved = base::blGlobal.pConfig;
	// The test's own config and console replace the globals and are restored at the end, so later
	// tests see the originals.
	base::blGlobal.pConfig = &config;
	CGameConsole console;
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, &console);

	// The property name is printed as text, never used as a format.
	CRecordingObject house(AddSceneObject("house %s %n"));
	CRecordingObject terrain;
	col::SImpact impact;
	impact.m_eType = col::SImpact::IMPACT_DIRECT;
	impact.m_fEnergy = 12.345f;
	// ShowOnImpact is still 0 here, so nothing is printed.
	house.OnImpact(impact);
	const auto printed = [&console] {
		std::string all;
		for (const SConsoleLine& line : console.GetLines())
			all += std::string(line.stripped.c_str()) + "\n";
		return all;
	};
	EXPECT_EQ(printed(), "");
	config.ShowOnImpact = 1;
	house.OnImpact(impact);
	impact.m_eType = col::SImpact::IMPACT_PHYSIC;
	terrain.OnImpact(impact);
	// The energy prints with two decimals, 12.345 becoming 12.35, and an object without a scene
	// record prints as "terrain".
	EXPECT_EQ(printed(),
	          "Impact at house %s %n with 12.35 [type direct]\nImpact at terrain with 12.35 [type physic]\n");
	// The prints must leave the console's reference count at 1.
	EXPECT_EQ(console.GetRefCnt(), 1);

	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
	base::blGlobal.pConfig = saved;
}
