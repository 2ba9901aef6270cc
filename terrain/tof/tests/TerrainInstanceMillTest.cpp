// The terrain object factory: producers, the objects of a sub-tile and their
// cells, the T_STATES properties and their state bits, saved states, object
// handles, and the older per-sub-tile lists.
#include "base/tests/AssertWatch.h"
#include "engine/gdb/GameDataBase.h"
#include "terrain/col/SceneObject.h"
#include "terrain/tests/TerrainWorld.h"
#include "terrain/tof/tests/TestTerrainObjects.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Records the properties registered for replication.
class CRecordingNetwork : public netfake::CNetworkFake
{
public:
	// The flag goes to the fake's constructor unchanged; netProperties starts empty and holds only
	// what AddNetProperty appends.
	CRecordingNetwork() : CNetworkFake(false) {}
	struct SNetProperty
	{
		gdb::PropertyId id;
		int owner, rate, flags, controller;
	};
	// Each registration is appended in call order, so tests read the first entry or the latest one
	// to find the property they just made.
	void AddNetProperty(gdb::PropertyId id, int owner, int rate, int flags, int controller) override
	{
		netProperties.push_back({id, owner, rate, flags, controller});
	}
	std::vector<SNetProperty> netProperties;
};

// Each test gets a recording network service, a fresh factory and a snapshot of the live test
// objects. TearDown checks that releasing the factory brings the live count back to that snapshot.
class TerrainInstanceMill : public CTerrainWorld
{
protected:
	// The network service is replaced so that properties the factory registers for replication
	// during a test reach network instead of the world's own service.
	void SetUp() override
	{
		CTerrainWorld::SetUp();
		Unregister(base::IID_NETWORKSERVICE);
		Register(base::IID_NETWORKSERVICE, network = new CRecordingNetwork());
		// Tests move GameTime to age saved states, so its value is kept here and put back in
		// TearDown.
		m_SavedTime = base::blGlobal.GameTime;
		// LiveObjects counts every CStateObject still alive; the count before the factory exists
		// is the baseline for the check in TearDown.
		m_iLive = toftest::LiveObjects();
		mill = new tof::CTerrainInstanceMill();
	}
	void TearDown() override
	{
		// The factory must be released before the count is compared, since releasing it is what
		// destroys the objects its records and lists still hold.
		mill->Release();
		EXPECT_EQ(toftest::LiveObjects(), m_iLive) << "the factory destroys its objects";
		base::blGlobal.GameTime = m_SavedTime;
		// A test sets the editor-host flag to silence the full-record report, so it is cleared
		// here for the next test.
		base::blGlobal.bEditorHost = false;
		CTerrainWorld::TearDown();
	}

	// A record of the sub-tile with objects of these bit counts, in cells
	// (i % 16, i / 16 % 16).
	tof::STerrainObjects& Objects(uint32_t x, uint32_t y, std::vector<uint32_t> bits)
	{
		// createTerrainObjects hands back the existing record's id for a sub-tile that already has
		// one, so a second call for the same coordinates appends to that record.
		const uint32_t id = mill->createTerrainObjects(x, y);
		tof::STerrainObjects& objects = *mill->getTerrainObjects(id);
		// Object i gets bits[i] state bits and the value i, and goes to cell (i % 16, i / 16 %
		// 16); object 17, for example, lands in cell (1, 1).
		for (size_t i = 0; i < bits.size(); ++i)
			mill->addTerrainObject(objects, i % 16, i / 16 % 16, new toftest::CStateObject(bits[i], uint32_t(i)));
		return objects;
	}

	// The cast holds only for entries that were created as CStateObject, as every object Objects
	// adds is.
	static toftest::CStateObject* Object(const tof::STerrainObjects& objects, uint32_t i)
	{
		return static_cast<toftest::CStateObject*>(objects.entries[i].pObject);
	}

	std::string PropertyName(gdb::PropertyId id) { return gdb::IGameDataBase::m_pSingleton->GetPropertyName(id); }

	// A raw pointer to the factory; TearDown releases it.
	tof::CTerrainInstanceMill* mill = nullptr;
	// Points at the fake registered in SetUp, so tests can read what was registered for
	// replication.
	CRecordingNetwork* network = nullptr;

private:
	uint32_t m_SavedTime = 0;
	int m_iLive = 0;
};

}  // namespace

TEST_F(TerrainInstanceMill, ProducersTakeTheLowestFreeClassId)
{
	// Each producer's Release increments this shared counter, so its value tells how many
	// producers the factory has released.
	int released = 0;
	auto* a = new toftest::CStateObjectProducer("tree", &released);
	auto* b = new toftest::CStateObjectProducer("fence", &released);
	auto* c = new toftest::CStateObjectProducer("bush", &released);
	// Class ids are handed out from the lowest free one, starting at 0.
	EXPECT_EQ(mill->registerProducer(a), 0);
	EXPECT_EQ(mill->registerProducer(b), 1);
	// A null producer gets kNoClassId and takes up no id, which is why c later receives 0 and not
	// 2.
	EXPECT_EQ(mill->registerProducer(nullptr), tof::kNoClassId);
	// Registration tells the producer its id through SetClassID.
	EXPECT_EQ(b->m_uClassId, 1);
	EXPECT_EQ(mill->getProducerCount(), 2u);
	EXPECT_EQ(mill->getClassID("fence"), 1);
	// Class names compare with letter case, so "Fence" matches nothing.
	EXPECT_EQ(mill->getClassID("Fence"), tof::kNoClassId);
	EXPECT_EQ(mill->findProducer("tree"), a);
	EXPECT_STREQ(mill->getClassName(1).c_str(), "fence");
	CAssertWatch watch;
	// Asking for an id past the producer count gives an empty name, and the report shows the
	// half-open range [0..2[ of valid ids.
	EXPECT_STREQ(mill->getClassName(2).c_str(), "");
	EXPECT_EQ(watch.Last(), "Index out of bounds ([0..2[).");

	mill->unregisterProducer(0);
	// Unregistering releases the producer, which is what raises released to 1.
	EXPECT_EQ(released, 1);
	EXPECT_EQ(mill->registerProducer(c), 0);  // the freed id again
	EXPECT_STREQ(mill->getClassName(0).c_str(), "bush");
	watch.Reset();
	// Both an id that was never given out and kNoClassId are rejected with the same report.
	mill->unregisterProducer(7);
	mill->unregisterProducer(tof::kNoClassId);
	EXPECT_EQ(watch.Texts(), (std::vector<std::string>{"Invalid class id.", "Invalid class id."}));
	mill->unregisterProducer("fence");
	EXPECT_EQ(mill->getProducerCount(), 1u);

	// Creation by name and by id, from one argument or two.
	int arg1 = 0, arg2 = 0;
	// The one-argument overload passes no second argument to the producer, which records it as
	// nullptr.
	tof::ITerrainObject* one = mill->createTerrainObject(&arg1, "bush");
	ASSERT_NE(one, nullptr);
	EXPECT_EQ(c->lastArguments, (std::vector<void*>{&arg1, nullptr}));
	tof::ITerrainObject* two = mill->createTerrainObject(&arg1, uint16_t(0), &arg2);
	EXPECT_EQ(c->lastArguments, (std::vector<void*>{&arg1, &arg2}));
	// The two-argument overload of the test producer makes objects of 2 bits and the one-argument
	// overload objects of 1 bit, so this shows which overload ran.
	EXPECT_EQ(two->GetStateBitCount(), 2u);
	// These objects belong to no record, so the test destroys them itself; otherwise TearDown's
	// live count would not match.
	one->Destroy();
	two->Destroy();
	watch.Reset();
	EXPECT_EQ(mill->createTerrainObject(nullptr, "rock"), nullptr);
	EXPECT_EQ(mill->createTerrainObject(nullptr, uint16_t(5), nullptr), nullptr);
	EXPECT_EQ(watch.Texts(), (std::vector<std::string>{
	                             "There is no terrain object producer that can produce objects of the class rock.",
	                             "Invalid terrain object class id (5)."}));
	mill->unregisterAllProducers();
	// b was released when unregistered by name and c by unregisterAllProducers, which with a makes
	// 3.
	EXPECT_EQ(released, 3);
	EXPECT_EQ(mill->getProducerCount(), 0u);
}

TEST_F(TerrainInstanceMill, ObjectsFillTheirCellsNewestFirstUpTo250)
{
	tof::STerrainObjects& objects = Objects(3, 4, {});
	EXPECT_EQ(objects.subTileX, 3u);
	EXPECT_EQ(objects.subTileY, 4u);
	auto* a = new toftest::CStateObject();
	auto* b = new toftest::CStateObject();
	// The cell has to lie in the 16 by 16 grid of the sub-tile; (5, 6) does.
	EXPECT_TRUE(mill->addTerrainObject(objects, 5, 6, a));
	b->m_bAttachAnswer = false;
	// The call returns the object's Attach answer, but b is linked into the record anyway, as its
	// cell head and id show.
	EXPECT_FALSE(mill->addTerrainObject(objects, 5, 6, b));  // the object's answer
	// Cell heads are kept row by row: cell (5, 6) is 6 * 16 + 5 = 101. The head is the newest
	// entry, 1.
	EXPECT_EQ(objects.cellHeads[6 * 16 + 5], 1);
	EXPECT_EQ(objects.entries[1].next, 0u);
	// 255 ends a cell's chain, so entry 0, the oldest in its cell, links nowhere.
	EXPECT_EQ(objects.entries[0].next, 255u);
	EXPECT_EQ(b->m_uId, 1);
	EXPECT_EQ(a->m_eOwnerKind, tof::OWNER_TERRAIN_OBJECTS);
	EXPECT_EQ(a->m_pOwner, &objects);

	CAssertWatch watch;
	auto* lost = new toftest::CStateObject();
	// An x or a y of 16 is outside the grid, and a null object is refused; each of the three calls
	// is reported once and adds nothing.
	EXPECT_FALSE(mill->addTerrainObject(objects, 16, 0, lost));
	EXPECT_FALSE(mill->addTerrainObject(objects, 0, 16, lost));
	EXPECT_FALSE(mill->addTerrainObject(objects, 0, 0, nullptr));
	EXPECT_EQ(watch.Raised(), 3u);
	EXPECT_TRUE(watch.Contains("x is 16 but must be in [0..16["));
	EXPECT_TRUE(watch.Contains("pTerrainObject must not be 0."));
	// Entries 2 to 249 fill row 0, which with a and b brings the count to 250.
	for (uint32_t i = 2; i < tof::kMaxTerrainObjects; ++i)
		mill->addTerrainObject(objects, i % 16, 0, new toftest::CStateObject());
	EXPECT_EQ(objects.count, 250u);
	watch.Reset();
	EXPECT_FALSE(mill->addTerrainObject(objects, 0, 0, lost));  // the 251st
	EXPECT_TRUE(watch.Contains("The maximum number of objects has been reached."));
	// With bEditorHost set, the full record still refuses the object but raises no report.
	base::blGlobal.bEditorHost = true;
	watch.Reset();
	EXPECT_FALSE(mill->addTerrainObject(objects, 0, 0, lost));
	EXPECT_EQ(watch.Raised(), 0u);
	// lost was never added to any record, so the test disposes of it.
	lost->Destroy();
	// Objects are also found by sub-tile coordinates and entry index; index 250 is past the count,
	// and (3, 5) has no record.
	EXPECT_EQ(mill->getTerrainObject(3, 4, 249), objects.entries[249].pObject);
	EXPECT_EQ(mill->getTerrainObject(3, 4, 250), nullptr);
	EXPECT_EQ(mill->getTerrainObject(3, 5, 0), nullptr);
}

TEST_F(TerrainInstanceMill, RecordsAreFoundByIdAndSubTileAndReused)
{
	const uint32_t a = mill->createTerrainObjects(1, 1), b = mill->createTerrainObjects(2, 1);
	// The same sub-tile gives the same record id, not a second record.
	EXPECT_EQ(mill->createTerrainObjects(1, 1), a);
	EXPECT_EQ(mill->findTerrainObjectsID(2, 1), b);
	EXPECT_EQ(mill->getTerrainObjectsID(mill->getTerrainObjects(b)), b);
	EXPECT_EQ(mill->getTerrainObjectsAt(2, 1), mill->getTerrainObjects(b));
	mill->destroyTerrainObjects(a);
	EXPECT_EQ(mill->findTerrainObjectsID(1, 1), tof::kNoTerrainObjects);
	CAssertWatch watch;
	// After destruction the id no longer resolves, and destroying it again is reported apart from
	// an id that was never issued, such as 99.
	EXPECT_EQ(mill->getTerrainObjects(a), nullptr);
	mill->destroyTerrainObjects(a);
	mill->destroyTerrainObjects(99);
	EXPECT_EQ(watch.Texts(), (std::vector<std::string>{"CTerrainInstanceMill::getTerrainObjects(): invalid id.",
	                                                   "Terrain objects have already been destroyed!",
	                                                   "id is invalid."}));
	// The destroyed record's slot is reused for the next sub-tile, whatever its coordinates.
	EXPECT_EQ(mill->createTerrainObjects(7, 7), a);  // the free record
	// Objects with physical forms stay.
	tof::STerrainObjects& objects = Objects(9, 9, {1, 1});
	// A non-zero physical count makes both destroyTerrainObjects and destroyAllTerrainObjects keep
	// this record, while the others go.
	objects.physical = 1;
	const uint32_t id = mill->findTerrainObjectsID(9, 9);
	watch.Reset();
	mill->destroyTerrainObjects(id);
	EXPECT_TRUE(watch.Contains("their physical representations still exist."));
	mill->destroyAllTerrainObjects();
	EXPECT_EQ(mill->getTerrainObjectsAt(9, 9), &objects);
	EXPECT_EQ(mill->getTerrainObjectsAt(2, 1), nullptr);
	// Cleared so that releasing the factory in TearDown can destroy the record and its objects,
	// keeping the live count balanced.
	objects.physical = 0;
}

TEST_F(TerrainInstanceMill, StatesPropertiesAreNamedAfterTheirSubTile)
{
	struct SRow
	{
		uint32_t x, y;
		const char* name;
	};
	// Each coordinate takes a right-aligned field of 8 characters, zero as "0" and anything else
	// in hex with 0x, joined by '-', which makes 17 characters; 255 becomes "    0xff".
	const SRow rows[] = {
	    {0, 0, "       0-       0"},
	    {255, 4096, "    0xff-  0x1000"},
	    {0, 26, "       0-    0x1a"},
	    {5, 7, "     0x5-     0x7"},
	};
	for (const SRow& row : rows) {
		tof::STerrainObjects& objects = Objects(row.x, row.y, {2});
		const gdb::PropertyId id = mill->getStatesPropertyID(objects, tof::CREATION_MODE_CREATE);
		ASSERT_NE(id, 0);
		EXPECT_EQ(PropertyName(id), row.name);
		EXPECT_EQ(PropertyName(id).size(), 17u);
		EXPECT_EQ(objects.statesPropertyId, id);
		// Once created, the id is kept in the record, and look-up mode returns it without creating
		// anything.
		EXPECT_EQ(mill->getStatesPropertyID(objects, tof::CREATION_MODE_LOOK_UP), id);
		const gdb::T_STATES* states = tem::FindStatesRecord(id);
		ASSERT_NE(states, nullptr);
		// Unary plus promotes the field to an integer, so gtest compares and prints it as a
		// number.
		EXPECT_EQ(+states->subTileX, row.x);
		EXPECT_EQ(+states->subTileY, row.y);
		// The states record points back at its terrain-objects record through a value that the
		// service resolves.
		EXPECT_EQ(m_pService->ResolveTerrainObjects(states->terrainObjectsPtr), &objects);
	}
}

TEST_F(TerrainInstanceMill, OnlyTheAuthorityCreatesStatesProperties)
{
	tof::STerrainObjects& objects = Objects(1, 2, {3});
	const gdb::FolderId folder = gdb::IGameDataBase::m_pSingleton->GetFolderID("\\States");
	// Look-up mode never creates a property, and on a host that is not the authority create mode
	// returns 0 as well.
	EXPECT_EQ(mill->getStatesPropertyID(objects, tof::CREATION_MODE_LOOK_UP), 0);
	base::blGlobal.bIsAuthority = false;
	EXPECT_EQ(mill->getStatesPropertyID(objects, tof::CREATION_MODE_CREATE), 0);
	base::blGlobal.bIsAuthority = true;
	// The property's name for the sub-tile (1, 2) is still absent from the "\States" folder after
	// both calls, and nothing has been registered for replication.
	EXPECT_EQ(gdb::IGameDataBase::m_pSingleton->GetPropertyIDIfExists(folder, "     0x1-     0x2", true), 0);
	EXPECT_TRUE(network->netProperties.empty());
	// The authority creates it and registers it for replication.
	const gdb::PropertyId id = mill->getStatesPropertyID(objects, tof::CREATION_MODE_CREATE);
	ASSERT_NE(id, 0);
	ASSERT_EQ(network->netProperties.size(), 1u);
	EXPECT_EQ(network->netProperties[0].id, id);
	// The flags passed along with the property are checked exactly, and records for a list pass
	// other flags.
	EXPECT_EQ(network->netProperties[0].flags, 0x14);
	// Made again later, a record finds the property by name.
	const uint32_t record = mill->findTerrainObjectsID(1, 2);
	mill->destroyTerrainObjects(record);
	// Destroying the record clears the states record's pointer, but the property itself stays in
	// the database.
	EXPECT_EQ(+tem::FindStatesRecord(id)->terrainObjectsPtr, 0u);
	tof::STerrainObjects& again = Objects(1, 2, {3});
	// A new record for the same sub-tile finds the old property by its name in look-up mode and
	// points the states record at itself.
	EXPECT_EQ(mill->getStatesPropertyID(again, tof::CREATION_MODE_LOOK_UP), id);
	EXPECT_EQ(m_pService->ResolveTerrainObjects(tem::FindStatesRecord(id)->terrainObjectsPtr), &again);
}

TEST_F(TerrainInstanceMill, StateBitsAreWrittenInEntryOrderUpTo8192)
{
	struct SRow
	{
		std::vector<uint32_t> bits;
		bool reported;
	};
	const SRow rows[] = {
	    {{3, 2, 4}, false},
	    {{4096, 4096}, false},  // exactly 8192
	    {{4096, 4097}, true},   // 8193
	};
	uint32_t x = 0;
	for (const SRow& row : rows) {
		// Each row uses its own sub-tile along y = 0, so the record at (0, 0) is the first row's,
		// {3, 2, 4}.
		tof::STerrainObjects& objects = Objects(x++, 0, row.bits);
		CAssertWatch watch;
		const gdb::PropertyId id = mill->getStatesPropertyID(objects, tof::CREATION_MODE_CREATE);
		ASSERT_NE(id, 0);
		// Going past 8192 bits is reported, but the property is still created, since the id
		// checked just before is non-zero.
		EXPECT_EQ(watch.Contains("Too many states! Used 8193 bits but the maximum is 8192 bits."), row.reported);
		const gdb::T_STATES* states = tem::FindStatesRecord(id);
		if (row.bits.size() == 3) {
			// 3 bits of 0, 2 of 1, 4 of 2: 000 01 0010.
			EXPECT_EQ(states->data[0], 0b00001001);
			EXPECT_EQ(states->data[1] & 0x80, 0);
		}
	}
	// Offsets: the bits of the entries before.
	tof::STerrainObjects& objects = *mill->getTerrainObjectsAt(0, 0);
	EXPECT_EQ(mill->getStateOffsetByID(objects, 0), 0u);
	// An entry's offset is the sum of the bit counts before it: entry 2 starts after 3 + 2 = 5
	// bits.
	EXPECT_EQ(mill->getStateOffsetByID(objects, 2), 5u);
	EXPECT_EQ(mill->getStateOffsetByID(objects, 200), 0u);
	CAssertWatch watch;
	// kNoClassId and an id past the three entries both give offset 0, each with its own report.
	EXPECT_EQ(mill->getStateOffsetByID(objects, tof::kNoClassId), 0u);
	EXPECT_EQ(mill->getStateOffsetByID(objects, 5), 0u);
	EXPECT_EQ(watch.Texts(), (std::vector<std::string>{"Invalid id.", "Invalid id (5)."}));
}

TEST_F(TerrainInstanceMill, SavedStatesComeBackAndGrowOld)
{
	tof::STerrainObjects& objects = Objects(4, 4, {3, 3});
	base::blGlobal.GameTime = 1000;
	// A second save of the same sub-tile replaces the first, so only one saved state exists for
	// it.
	EXPECT_TRUE(mill->saveTerrainObjectStates(objects));
	Object(objects, 0)->m_uValue = 7;
	EXPECT_TRUE(mill->saveTerrainObjectStates(objects));  // replaces the first save
	EXPECT_EQ(mill->GetSavedStates().GetSize(), 1u);
	tof::STerrainObjects& other = Objects(5, 4, {3});
	EXPECT_TRUE(mill->saveTerrainObjectStates(other));
	// The values are cleared so that the restore below has to bring them back.
	Object(objects, 0)->m_uValue = 0;
	Object(objects, 1)->m_uValue = 0;
	// 2000 ms later the other sub-tile's save is still kept.
	base::blGlobal.GameTime = 3000;
	EXPECT_TRUE(mill->restoreTerrainObjectStates(objects));
	EXPECT_EQ(Object(objects, 0)->m_uValue, 7u);
	// Object 1 was given the value 1 by Objects, and the save at 1000 captured it.
	EXPECT_EQ(Object(objects, 1)->m_uValue, 1u);
	// Restoring consumes the sub-tile's own saved state, and the other sub-tile's save, 2000 ms
	// old at this point, is still kept.
	ASSERT_EQ(mill->GetSavedStates().GetSize(), 1u);
	EXPECT_EQ(mill->GetSavedStates()[0].subTileX, 5u);
	// 2001 ms: dropped by the next restore pass.
	base::blGlobal.GameTime = 3001;
	// A restore pass drops saves older than 2000 ms even when they belong to a different sub-tile,
	// and restoring a sub-tile that has nothing saved still succeeds.
	EXPECT_TRUE(mill->restoreTerrainObjectStates(objects));
	EXPECT_EQ(mill->GetSavedStates().GetSize(), 0u);
	// A failing object fails the save.
	Object(objects, 1)->m_bSaveAnswer = false;
	EXPECT_FALSE(mill->saveTerrainObjectStates(objects));
	// resetAll clears the saved states as well as every record.
	mill->resetAll();
	EXPECT_EQ(mill->GetSavedStates().GetSize(), 0u);
	EXPECT_EQ(mill->getTerrainObjectsAt(4, 4), nullptr);
}

TEST_F(TerrainInstanceMill, ObjectHandlesResolveUntilTheObjectIsDestroyed)
{
	tof::STerrainObjects& objects = Objects(2, 2, {1, 1});
	// Asking twice for the handle of one object gives the same non-zero handle.
	const uint32_t handle = mill->GetTerrainObjectHandle(objects.entries[1].pObject);
	ASSERT_NE(handle, 0u);
	EXPECT_EQ(mill->GetTerrainObjectHandle(objects.entries[1].pObject), handle);
	EXPECT_EQ(col::ResolveTerrainObject(handle), objects.entries[1].pObject);
	Object(objects, 1)->m_uContactFlags = 0;
	mill->destroyTerrainObjects(mill->findTerrainObjectsID(2, 2));
	// Once the record that owns the object is destroyed, its handle no longer resolves.
	EXPECT_EQ(col::ResolveTerrainObject(handle), nullptr);
	EXPECT_EQ(mill->GetTerrainObjectHandle(nullptr), 0u);
	// The registry's id 20 is the factory.
	void* out = nullptr;
	// The factory answers its own interface id with itself and leaves the output null for another
	// id.
	mill->QueryInterface(base::IID_TERRAININSTANCEMILL, &out);
	EXPECT_EQ(out, static_cast<tof::ITerrainInstanceMill*>(mill));
	mill->QueryInterface(base::IID_TERRAINMODIFIER, &out);
	EXPECT_EQ(out, nullptr);
}

TEST_F(TerrainInstanceMill, ListsKeepTheirObjectsById)
{
	tof::ITerrainObjectList* list = mill->CreateTerrainObjectList(6, 3);
	ASSERT_NE(list, nullptr);
	CAssertWatch watch;
	// Only one list may exist per sub-tile, so a second request gives null and a report.
	EXPECT_EQ(mill->CreateTerrainObjectList(6, 3), nullptr);
	EXPECT_EQ(watch.Last(), "There is already a list for the sub-tile with the coordinates (6, 3).");
	EXPECT_EQ(mill->ObtainTerrainObjectListPointer(6, 3), list);
	// Ids come from the top of the container's free stack.
	auto* a = new toftest::CStateObject(3);
	auto* b = new toftest::CStateObject(5);
	auto* c = new toftest::CStateObject(2);
	// The ids are the ones a fresh container hands out: 15, then 14, then 13.
	EXPECT_EQ(list->AddObject(a), 15);
	EXPECT_EQ(list->AddObject(b), 14);
	EXPECT_EQ(list->AddObject(c), 13);
	EXPECT_EQ(a->m_uId, 15);
	EXPECT_EQ(a->m_eOwnerKind, tof::OWNER_LIST);
	EXPECT_EQ(a->m_pOwner, list);
	EXPECT_EQ(list->GetObjectCount(), 3u);
	// Offsets follow the order of addition: c starts after a's 3 bits and b's 5, at 8.
	EXPECT_EQ(list->GetStateOffsetByID(13), 8);
	EXPECT_EQ(list->GetStateOffsetByIndex(1), 3u);
	watch.Reset();
	EXPECT_EQ(list->AddObject(nullptr), tof::kInvalidObjectId);
	// An index past the end is reported, and the result, 10, is the bit total of all three
	// objects.
	EXPECT_EQ(list->GetStateOffsetByIndex(9), 10u);
	EXPECT_EQ(list->GetObjectByID(tof::kInvalidObjectId), nullptr);
	EXPECT_EQ(watch.Texts(), (std::vector<std::string>{"pObject is 0.", "Index out of bounds ([0..3[).",
	                                                   "Invalid id.", "Invalid item id."}));
	// RemoveObjectByID hands the object back detached from the list, so the test now owns b and
	// destroys it.
	EXPECT_EQ(list->RemoveObjectByID(14), b);
	EXPECT_EQ(b->m_pOwner, nullptr);
	b->Destroy();
	watch.Reset();
	EXPECT_EQ(list->GetObjectByID(14), nullptr);
	EXPECT_EQ(list->GetStateOffsetByID(14), -1);
	EXPECT_TRUE(watch.Saw("Invalid id."));
	// The message shows the id in hex, 14 as e.
	EXPECT_TRUE(watch.Saw("Should never end up here (id = e)."));
	// The freed id goes to the next object; indexes follow the order array,
	// where the last id took the removed one's place.
	auto* d = new toftest::CStateObject(1);
	EXPECT_EQ(list->AddObject(d), 14);
	// Removing b moved c, the last in the order, to b's index 1, and d is appended at index 2.
	EXPECT_EQ(list->GetObjectByIndex(1), c);
	EXPECT_EQ(list->GetObjectByIndex(2), d);
	list->DeleteObjectByIndex(0);  // a
	EXPECT_EQ(list->GetObjectCount(), 2u);
	// Deleting index 0 puts d, then the last, in its place.
	EXPECT_EQ(list->GetObjectByIndex(0), d);
	watch.Reset();
	// An index past the end raises two reports and gives null.
	EXPECT_EQ(list->GetObjectByIndex(5), nullptr);
	ASSERT_GE(watch.Texts().size(), 2u);
	EXPECT_EQ(watch.Texts()[0], "index (5) out of bounds ([0..2[).");
	EXPECT_EQ(watch.Texts()[1], "Invalid index.");
	watch.Reset();
	// Both calls are obsolete and report once each.
	list->AttachStatesProperty(1);
	list->DetachStatesProperty();
	EXPECT_EQ(watch.Raised(), 2u);
	EXPECT_EQ(watch.Last(), "This function is obsolete and must not be called anymore.");
	mill->DestroyObjectList(list);
	EXPECT_EQ(mill->ObtainTerrainObjectListPointer(6, 3), nullptr);
	watch.Reset();
	mill->DestroyObjectList(nullptr);
	// A null list is refused with a report.
	EXPECT_EQ(watch.Last(), "pObjectList must not be 0.");
}

TEST_F(TerrainInstanceMill, AListsIdListHoldsAt128Ids)
{
	tof::ITerrainObjectList* list = mill->CreateTerrainObjectList(1, 1);
	std::vector<toftest::CStateObject*> objects;
	// 130 objects make the list's container grow past its first 16 ids; byId dereferences its
	// result, so the lookups below rely on objects with ids 2, 3, 127 and 255 existing.
	for (int i = 0; i < 130; ++i) {
		objects.push_back(new toftest::CStateObject(1));
		list->AddObject(objects.back());
	}
	gdb::T_SGP3DOBJECTIDLIST ids{};
	for (int i = 0; i < 128; ++i)
		ids.ids[i] = 1000 + i;
	auto byId = [list](uint16_t id) { return static_cast<toftest::CStateObject*>(list->GetObjectByID(id)); };
	// Entry i of the id list goes to the object with id i, so with three ids listed, id 2 gets
	// 1002 and id 3 gets nothing.
	ids.idCount = 3;
	list->ReattachSGP3DObjectProperties(&ids);
	EXPECT_EQ(byId(2)->reattached, std::vector<gdb::PropertyId>{1002});
	EXPECT_TRUE(byId(3)->reattached.empty());
	// A count byte beyond the 128 ids the record holds: reported, 128 used.
	ids.idCount = 255;
	CAssertWatch watch;
	list->ReattachSGP3DObjectProperties(&ids);
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_EQ(byId(127)->reattached, std::vector<gdb::PropertyId>{1127});
	EXPECT_TRUE(byId(255)->reattached.empty());  // ids 128 and up are not listed
	list->ReattachSGP3DObjectProperties(nullptr);
	EXPECT_EQ(watch.Last(), "pObjectIDList must not be 0.");
	// The list's states property: created once, then only looked up.
	const gdb::PropertyId id = list->GetStatesPropertyID(tof::CREATION_MODE_CREATE);
	ASSERT_NE(id, 0);
	EXPECT_EQ(network->netProperties.back().flags, 4);
	// A list's states property has no terrain-objects record behind it, so the pointer stays 0.
	EXPECT_EQ(+tem::FindStatesRecord(id)->terrainObjectsPtr, 0u);
	EXPECT_EQ(list->GetStatesPropertyID(tof::CREATION_MODE_LOOK_UP), id);
	// This list is left in place for the factory's release in TearDown to dispose of.
	tof::ITerrainObjectList* second = mill->CreateTerrainObjectList(2, 2);
	(void)second;
	watch.Reset();
	// Destroying a list that has a states property raises the obsolete-function report.
	mill->DestroyObjectList(list);
	EXPECT_TRUE(watch.Saw("This function is obsolete and must not be called anymore."));
}
