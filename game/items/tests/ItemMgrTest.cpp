/*
 * Tests CItemMgr on the CItemTest fixture, with probe items that journal their callbacks. It
 * checks creation refusals, the record a new item gets, its callback order and its replication. It
 * also covers creator registration by name regardless of case, the wrap of the event trigger, and
 * events fired across the whole item folder. Terrain-change drops are checked by area in
 * fixed-point units, along with missing dependencies and ClearAllItems on each role and while
 * closing. Further cases cover listeners that unregister or delete during dispatch and the
 * root-owner walk on a cycle.
 */
#include "game/items/tests/ItemTestUtil.h"

#include <algorithm>

namespace {

using itemtest::CItemTest;
using itemtest::CProbeItem;
using itemtest::Journal;

TEST_F(CItemTest, CreationRefusalsMakeNothing)
{
	// An unknown object name yields id 0 and no item.
	EXPECT_EQ(Create("NoSuchObject"), 0);
	EXPECT_EQ(m_pMgr->GetItemCount(), 0);
	base::blGlobal.bIsAuthority = false;
	m_Asserts.Reset();
	// A client may not create items: it gets 0, an assertion naming the refusal, and an empty
	// items folder.
	EXPECT_EQ(Create(), 0);
	EXPECT_NE(m_Asserts.Last().find("because we are not allowed to"), std::string::npos);
	EXPECT_EQ(m_pDb->GetPropertyList(m_pMgr->GetItemsFolder())->GetSize(), 0u);
}

TEST_F(CItemTest, CreationWritesTheRecordBuildsTheObjectInOrderAndReplicates)
{
	const int32_t pid = Create();
	ASSERT_NE(pid, 0);
	const gdb::T_ITEM& r = Record(pid);
	// The new record's defaults: not attached (-1), visible, the definition's nonzero hash, a 0.5
	// sphere and flags 1.
	EXPECT_EQ(+r.attachedObjectID, -1);
	EXPECT_EQ(+r.Visible, 1);
	EXPECT_EQ(+r.itemHash, m_pMgr->GetDefinitionHash(r.ODBKeyID));
	EXPECT_NE(+r.itemHash, 0u);
	EXPECT_FLOAT_EQ(+r.Sphere, 0.5f);
	EXPECT_EQ(+r.Flags, 1);
	// Callbacks run in a fixed order: OnCreate, then OnUse with zeros, then OnShow.
	EXPECT_EQ(Journal(), (std::vector<std::string>{"OnCreate", "OnUse 0 0", "OnShow"}));
	EXPECT_EQ(Calls(), "[(1, 100.5, 37.25, 2049.75, " + std::to_string(pid) + ")]");
	ASSERT_EQ(m_pNetwork->added.size(), 1u);
	// The fake network saw exactly one add, of the new id paired with 0.
	EXPECT_EQ(m_pNetwork->added[0], std::make_pair(pid, 0));
	EXPECT_EQ(m_pMgr->GetItemObject(pid), m_pMgr->FindObject(pid));
	EXPECT_STREQ(m_pDb->GetPropertyName(pid), "crate");
}

TEST_F(CItemTest, CreatorsCompareWithoutCaseAndASecondReplacesTheFirstKeepingOneList)
{
	// A static counter, because the creator must be a captureless lambda that converts to a
	// function pointer.
	static int made = 0;
	// "PROBE" replaces the fixture's "Probe" creator, since names compare without case; the list
	// fetched next must stay the same object.
	m_pMgr->RegisterItemObjectCreator("PROBE", [](int32_t id) -> IItemInterface* {
		++made;
		return new CProbeItem(id);
	});
	IItemList* list = m_pMgr->GetItemListInterface("probe");
	ASSERT_NE(list, nullptr);
	const int32_t a = Create();
	const int32_t b = Create();
	// Both creations went through the replacing creator.
	EXPECT_EQ(made, 2);
	EXPECT_NE(a, b);
	EXPECT_STREQ(m_pDb->GetPropertyName(a), m_pDb->GetPropertyName(b));
	// Any spelling of the name returns the one list, which now holds both items.
	EXPECT_EQ(m_pMgr->GetItemListInterface("Probe"), list);
	EXPECT_EQ(list->GetItemCount(), 2u);
	// Names over 63 characters are refused, not cut.
	const std::string longName(64, 'x');
	m_pMgr->RegisterItemObjectCreator(longName.c_str(), &itemtest::CreateProbe);
	m_Asserts.Reset();
	// A 64-character name is refused, so its 63-character prefix finds no list either.
	EXPECT_EQ(m_pMgr->GetItemListInterface(longName.substr(0, 63).c_str()), nullptr);
}

TEST_F(CItemTest, EqualTriggerIsSilentAndTheTriggerWrapsFrom255)
{
	const int32_t pid = Create();
	Journal().clear();
	ClearCalls();
	gdb::IMsgSys* msg = m_pMgr->GetMessageSystem();
	msg->Lock(pid, nullptr, nullptr, 0);
	// Locking and unlocking through the message system without a new trigger reaches neither the
	// item nor the script hook.
	msg->Unlock(pid, 0);  // a change without a new trigger
	EXPECT_TRUE(Journal().empty());
	EXPECT_EQ(Calls(), "[]");
	auto* r = static_cast<gdb::T_ITEM*>(m_pDb->Lock(pid, nullptr, nullptr, gdb::kLockSilent));
	// Both triggers are set to 255 silently; FireIdle then steps them past 255 to 0 and still
	// delivers OnIdle.
	r->EventTrigger = r->ClEventTrigger = 255;
	m_pDb->UnlockWithoutEvents(pid);
	m_pMgr->FindObject(pid)->FireIdle();
	EXPECT_EQ(+Record(pid).EventTrigger, 0);
	EXPECT_EQ(+Record(pid).ClEventTrigger, 0);
	EXPECT_EQ(Journal(), std::vector<std::string>{"OnIdle"});
}

TEST_F(CItemTest, FrameAndLogicEventsReachEveryRestingItem)
{
	constexpr int kItems = 5000;
	for (int i = 0; i < kItems; ++i)
		ASSERT_NE(Create("Silent", i, 1.0, i, false), 0);
	base::blGlobal.GameTimeLogic = 4321;
	// Fires the frame event and then a second event across the whole items folder; each probe
	// should count one of each.
	m_pDb->FireEventInFolder(m_pMgr->GetItemsFolder(), static_cast<gdb::EgdbEvent>(kItemFrameEvent));
	m_pDb->FireEventInFolder(m_pMgr->GetItemsFolder(), static_cast<gdb::EgdbEvent>(7));
	int frames = 0, ticks = 0;
	for (int i = 0; i < m_pMgr->GetObjectCount(); ++i) {
		auto* probe = dynamic_cast<CProbeItem*>(m_pMgr->GetObjectByIndex(i));
		frames += probe->frames;
		ticks += probe->ticks;
		// Every probe recorded the logic time that was current when the events were fired.
		EXPECT_EQ(probe->lastTime, 4321u);
	}
	EXPECT_EQ(frames, kItems);
	EXPECT_EQ(ticks, kItems);
	// An index one past the last object yields null.
	EXPECT_EQ(m_pMgr->GetObjectByIndex(kItems), nullptr);
}

TEST_F(CItemTest, TerrainChangesDropTheItemsInTheArea)
{
	// Areas count in 1/256 world units: sub-tile (1, 1) is 16 to 32 world
	// units on both axes.
	const int32_t inside = Create("Crate", 20.0, 1.0, 31.5);
	const int32_t edge = Create("Crate", 32.0, 1.0, 16.0);  // x at the sub-tile's end: outside
	const int32_t near = Create("Crate", 0.5, 1.0, 0.5);
	const int32_t farOut = Create("Crate", 20.0 * 256, 1.0, 20.0 * 256);  // where whole units would put it
	const events::event_id terrain = m_Events.getEventIDByName("TerrainGeometryHasChanged");
	ASSERT_NE(terrain, events::kNoEvent);
	auto drop = [](int32_t pid) { return "Drop " + std::to_string(pid); };
	struct SRow
	{
		std::vector<int32_t> data;
		std::vector<std::string> dropped;
	} rows[] = {
	    {{0, 1, 1}, {drop(inside)}},
	    {{1, 0, 0, 8193, 4097}, {drop(edge), drop(near)}},
	    {{1, 5120, 8064, 5121, 8065}, {drop(inside)}},
	    {{1, 5120, 8064, 5120, 8064}, {drop(inside)}},  // an empty area holds its point
	    {{1, 5121, 8064, 5121, 8064}, {}},
	    {{1, 0, 0, 128, 128}, {}},  // the end is outside
	    {{1, 5120 * 256, 5120 * 256, 5121 * 256, 5121 * 256}, {drop(farOut)}},
	    {{2, 0, 0, 0, 0}, {}},  // unknown kind
	};
	// data[0] is the kind: kind 0 names a sub-tile, kind 1 a box x0, z0, x1, z1 whose end is
	// exclusive unless it equals the start. For example, {0, 0, 8193, 4097} takes edge at (8192,
	// 4096) and near at (128, 128).
	for (const SRow& row : rows) {
		Journal().clear();
		m_pMgr->onEvent(terrain, row.data.data());
		std::vector<std::string> got = Journal(), want = row.dropped;
		std::sort(got.begin(), got.end());
		std::sort(want.begin(), want.end());
		EXPECT_EQ(got, want) << row.data[0] << " " << row.data[1];
	}
	Journal().clear();
	// An event id other than the terrain one is ignored.
	m_pMgr->onEvent(terrain + 100, rows[0].data.data());  // not ours
	base::blGlobal.bIsAuthority = false;
	m_pMgr->onEvent(terrain, rows[0].data.data());  // clients do not drop
	EXPECT_TRUE(Journal().empty());
}

TEST_F(CItemTest, AManagerWithoutTerrainModifierOrEventSystemSaysSo)
{
	// Rebuilds the manager with no event system registered, to capture the constructor's two
	// assertions.
	CItemMgr::deleteSingleton();
	base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, nullptr);
	CAssertWatch watch;
	CItemMgr::createSingleton();
	m_pMgr = CItemMgr::m_pSingleton;
	EXPECT_TRUE(watch.Saw("CItemMgr::CItemMgr(): Failed to obtain pointer to Terrain Modifier."));
	EXPECT_TRUE(watch.Saw("CItemMgr::registerAsEventListener() [sorrel]: failed to obtain pointer to Event System."));
	// Restores the event system so that the fixture's teardown and later tests find it.
	base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, &m_Events);
}

TEST(TerrainArea, UnitsAreTheFixedPointShiftedByEight)
{
	struct SRow
	{
		base::SVector3D scene, offset;
		uint32_t x, z;
	} rows[] = {
	    {{20.0f, 1.0f, 20.0f}, {0, 0, 0}, 5120, 5120},
	    {{0.5f, 0.0f, -0.5f}, {1000.0f, 0.0f, 2000.0f}, 256128, 511872},
	    {{0.001f, 0.0f, 0.0039f}, {0, 0, 0}, 0, 0},  // below one step
	    {{-1.0f, 0.0f, 0.0f}, {0, 0, 0}, 0xFFFFFF00u, 0},  // the low 32 bits of a negative value
	};
	for (const SRow& row : rows) {
		// Both outputs start at 1, so a call that left them unwritten would fail even the zero
		// rows.
		uint32_t x = 1, z = 1;
		TerrainAreaUnits(row.scene, row.offset, x, z);
		EXPECT_EQ(x, row.x) << row.scene.x;
		EXPECT_EQ(z, row.z) << row.scene.z;
	}
}

TEST_F(CItemTest, ClearAllItemsOnTheAuthorityDeletesEveryItem)
{
	Create();
	Create();
	Journal().clear();
	// On the authority each item is deleted with its own OnRemove, and the creators' type lists go
	// with them until re-registered.
	m_pMgr->ClearAllItems();
	EXPECT_EQ(m_pMgr->GetItemCount(), 0);
	EXPECT_EQ(Journal(), (std::vector<std::string>{"OnRemove", "OnRemove"}));
	EXPECT_EQ(m_pDb->GetPropertyList(m_pMgr->GetItemsFolder())->GetSize(), 0u);
	m_Asserts.Reset();
	EXPECT_EQ(m_pMgr->GetItemListInterface("Probe"), nullptr);
	m_pMgr->RegisterItemObjectCreator("Probe", &itemtest::CreateProbe);
	EXPECT_NE(m_pMgr->GetItemListInterface("Probe"), nullptr);
}

TEST_F(CItemTest, ClearAllItemsOnAClientDestroysItsObjects)
{
	Create();
	const int before = CDefaultItem::g_DestroyCount;
	base::blGlobal.bIsAuthority = false;
	// A client destroys the local object once and empties the folder.
	m_pMgr->ClearAllItems();
	EXPECT_EQ(m_pMgr->GetItemCount(), 0);
	EXPECT_EQ(CDefaultItem::g_DestroyCount, before + 1);
	EXPECT_EQ(m_pDb->GetPropertyList(m_pMgr->GetItemsFolder())->GetSize(), 0u);
}

TEST_F(CItemTest, ItemsDeletedWhileTheApplicationClosesAreDestroyed)
{
	// The database releases no attached object while the application closes:
	// the item's own deletion must end it then too.
	const struct
	{
		bool closing;
		bool authority;
	} rows[] = {{false, true}, {true, true}, {true, false}};
	for (const auto& row : rows) {
		const int32_t pid = Create();
		ASSERT_NE(pid, 0);
		const int before = CDefaultItem::g_DestroyCount;
		base::blGlobal.bClosing = row.closing;
		base::blGlobal.bIsAuthority = row.authority;
		m_pMgr->ClearAllItems();
		// The flags are restored before the checks, so each row and the teardown start from a live
		// authority.
		base::blGlobal.bClosing = false;
		base::blGlobal.bIsAuthority = true;
		// Every combination ends the item exactly once and leaves no object on its property.
		EXPECT_EQ(CDefaultItem::g_DestroyCount, before + 1) << row.closing << row.authority;
		EXPECT_EQ(m_pDb->GetObject(pid), nullptr);
	}
}

// A listener that takes itself off, and another off, at its first call.
struct SLeavingListener : IItemEventListener
{
	bool WantsEvent(int) override { return true; }
	// Removes the other listener first and then itself, both while the manager is still
	// dispatching.
	void OnItemEvent(int event, IItemInterface*) override
	{
		seen.push_back(event);
		if (other)
			CItemMgr::m_pSingleton->RemoveItemEventListener(other);
		CItemMgr::m_pSingleton->RemoveItemEventListener(this);
	}
	std::vector<int> seen;
	IItemEventListener* other = nullptr;
};

TEST_F(CItemTest, AListenerMayUnregisterItselfAndOthersDuringACall)
{
	SLeavingListener first, second;
	first.other = &second;
	m_pMgr->AddItemEventListener(&first);
	m_pMgr->AddItemEventListener(&second);
	// Adding the same listener a second time registers it only once.
	m_pMgr->AddItemEventListener(&first);  // no duplicate
	Create();
	// first hears only event 2; second, removed during first's call, never hears it.
	EXPECT_EQ(first.seen, std::vector<int>{2});
	EXPECT_TRUE(second.seen.empty());
	EXPECT_FALSE(m_pMgr->HasItemEventListener(&first));
	EXPECT_FALSE(m_pMgr->HasItemEventListener(&second));
}

// A listener that deletes the item it hears of.
struct SDeletingListener : IItemEventListener
{
	// Takes only event 1, which FireIdle raises in this test.
	bool WantsEvent(int event) override { return event == 1; }
	void OnItemEvent(int, IItemInterface* item) override
	{
		CItemMgr::m_pSingleton->deleteItem(item->GetItemID());
		name = item->GetType().c_str();  // still alive during the call
	}
	std::string name;
};

TEST_F(CItemTest, AListenerMayDeleteTheItem)
{
	const int32_t pid = Create();
	SDeletingListener listener;
	m_pMgr->AddItemEventListener(&listener);
	// The idle event makes the listener delete the item; afterwards no item and no property
	// remain.
	m_pMgr->FindObject(pid)->FireIdle();
	EXPECT_EQ(listener.name, "Probe");
	EXPECT_EQ(m_pMgr->GetItemCount(), 0);
	EXPECT_FALSE(m_pDb->PropertyExists(pid));
	m_pMgr->RemoveItemEventListener(&listener);
}

// An item whose owner is itself or another item, through a test owner query.
class COwnedItem : public CDefaultItem
{
public:
	// Owner id and owner object are plain fields, so a test can build any owner chain, including a
	// cycle.
	explicit COwnedItem(int32_t id) : CDefaultItem(id) {}
	int32_t GetOwnerID() const override { return owner; }
	base::IBCom* GetOwner() const override { return ownerObject; }
	int32_t owner = 0;
	base::IBCom* ownerObject = nullptr;
};

TEST_F(CItemTest, RootOwnerWalkStopsOnACycle)
{
	// a and b own each other; the walk has to end, and either id is accepted.
	COwnedItem a(0), b(0);
	a.owner = 11;
	a.ownerObject = &b;
	b.owner = 22;
	b.ownerObject = &a;
	EXPECT_EQ(GetRootItemOwnerID(&a) == 11 || GetRootItemOwnerID(&a) == 22, true);
	COwnedItem single(0);
	// An item with owner 0 and no owner object yields 0.
	EXPECT_EQ(GetRootItemOwnerID(&single), 0);
	single.owner = 33;
	EXPECT_EQ(GetRootItemOwnerID(&single), 33);  // owner object missing
}

}  // namespace
