/*
 * Tests CItemList against items made through the owner fixture. Adding keeps first-insertion order
 * and skips duplicates, and removal closes the gap. A deleted item's stale entry is kept by the
 * pointer lookup and cleared by the plain one. Lookups by type or subtype ignore case and stop at
 * the caller's maximum. DeleteItems spares the ids it is given and deletes nothing on a client.
 * The manager keeps one list for each registered type and drops deleted items from it.
 */
#include "game/items/tests/ItemOwnerTestUtil.h"

#include <algorithm>

namespace {

using itemtest::COwnerTest;

// Copies every slot from i_begin to i_end, so an emptied slot shows up as 0 (see the check after
// the plain lookup below).
std::vector<int32_t> Ids(CItemList& list) { return std::vector<int32_t>(list.i_begin(), list.i_end()); }

TEST_F(COwnerTest, ListSlotsAndStaleEntries)
{
	CItemList list;
	const int32_t a = Create("Plain"), b = Create("Plain"), c = Create("Plain");
	list.AddItem(a);
	list.AddItem(b);
	list.AddItem(a);  // once only
	list.AddItem(c);
	EXPECT_EQ(Ids(list), (std::vector<int32_t>{a, b, c}));
	list.RemoveItem(a);  // the gap closes, the order stays
	EXPECT_EQ(Ids(list), (std::vector<int32_t>{b, c}));
	// An id that was never added leaves the list as it was.
	list.RemoveItem(0x7ffff0);
	EXPECT_EQ(list.GetItemCount(), 2u);
	// A deleted item: the pointer lookup asserts and leaves the entry, the
	// plain lookup clears it, and the slot is reused.
	m_pMgr->deleteItem(b);
	// Resets the watch so that the count below covers only the pointer lookup.
	m_Asserts.Reset();
	EXPECT_EQ(list.GetItemInterfacePtr(0), nullptr);
	EXPECT_EQ(m_Asserts.Raised(), 1u);
	EXPECT_EQ(list.GetList()[0], b);
	// The plain lookup of the stale slot writes 0 into it, which the next line shows as {0, c}.
	EXPECT_EQ(list.GetItemInterface(0), nullptr);
	EXPECT_EQ(Ids(list), (std::vector<int32_t>{0, c}));
	EXPECT_EQ(list.GetItemInterface(0), nullptr);  // an empty slot
	EXPECT_EQ(list.GetItemInterface(7), nullptr);  // out of range
	EXPECT_EQ(list.GetItemInterface(1), m_pMgr->GetItemObject(c));
	// AddItem fills the empty slot rather than appending, giving {a, c} and not {0, c, a}.
	list.AddItem(a);
	EXPECT_EQ(Ids(list), (std::vector<int32_t>{a, c}));
	EXPECT_TRUE(list.Contains(c));
	EXPECT_FALSE(list.Contains(b));
}

TEST_F(COwnerTest, ListByTypeAndSubtype)
{
	Define("Pistol", "<Pistol><Item sType=\"DefaultItem\" sSubType=\"gun\"/></Pistol>");
	CItemList list;
	const int32_t gun = Create("Weighted");    // type Weighted, subtype Gun
	const int32_t plain = Create("Plain");     // type DefaultItem, no subtype
	const int32_t pistol = Create("Pistol");   // type DefaultItem, subtype gun
	const int32_t gone = Create("Weighted");
	// Pushes ids straight into the vector, bypassing AddItem, so the list can start with an empty
	// slot and keep a stale id once gone is deleted.
	for (int32_t id : {0, gun, plain, gone, pistol})
		list.GetList().push_back(id);
	m_pMgr->deleteItem(gone);  // a stale entry amid the list
	struct SRow
	{
		const char* type;
		const char* subtype;
		// The cap on copies: the row with max 1 yields only plain, the first match in list order,
		// and max 0 yields nothing.
		unsigned max;
		std::vector<int32_t> copied;
	} rows[] = {
	    {"defaultitem", nullptr, 8, {plain, pistol}},
	    {"DefaultItem", nullptr, 1, {plain}},
	    {"weighted", nullptr, 8, {gun}},
	    {nullptr, "GUN", 8, {gun, pistol}},
	    {"DefaultItem", "Gun", 8, {gun, pistol}},  // the subtype decides
	    {"Weighted", "other", 8, {}},
	    {nullptr, nullptr, 8, {}},
	    {"DefaultItem", nullptr, 0, {}},
	};
	for (const SRow& row : rows) {
		// Sized for the largest max in the table, so no row can write past the end.
		IItemInterface* out[8] = {};
		// Across the rows, type names match regardless of case, a given subtype decides over the
		// type, null for both matches nothing, and the stale entry is never copied.
		const unsigned n = list.GetItemInterfaceList(row.type, row.subtype, out, row.max);
		std::vector<int32_t> copied;
		for (unsigned i = 0; i < n; ++i)
			copied.push_back(out[i]->GetItemID());
		EXPECT_EQ(copied, row.copied) << (row.type ? row.type : "-") << "/" << (row.subtype ? row.subtype : "-");
	}
}

TEST_F(COwnerTest, DeleteItemsKeepsWhatIsAsked)
{
	CItemList list;
	const int32_t a = Create("Plain"), b = Create("Plain"), c = Create("Plain");
	for (int32_t id : {a, b, c})
		list.AddItem(id);
	const int32_t keep[] = {b};
	// Deletes a and c and spares b, the one id in the keep array.
	list.DeleteItems(keep, 1);
	EXPECT_EQ(m_pMgr->GetItemObject(a), nullptr);
	EXPECT_NE(m_pMgr->GetItemObject(b), nullptr);
	EXPECT_EQ(m_pMgr->GetItemObject(c), nullptr);
	EXPECT_EQ(list.GetItemCount(), 3u);  // the list itself is not changed
	base::blGlobal.bIsAuthority = false;
	// On a client the call is a no-op: b survives and all three entries stay.
	list.DeleteItems(nullptr, 0);  // a client deletes nothing
	EXPECT_NE(m_pMgr->GetItemObject(b), nullptr);
	EXPECT_EQ(list.GetItemCount(), 3u);
	base::blGlobal.bIsAuthority = true;
	// Back on the authority with no keep list, b is deleted too and, unlike the first call, the
	// list ends up empty.
	list.DeleteItems(nullptr, 0);
	EXPECT_EQ(m_pMgr->GetItemObject(b), nullptr);
	EXPECT_EQ(list.GetItemCount(), 0u);
}

TEST_F(COwnerTest, TheManagerListsItemsByType)
{
	const int32_t soldier = NewSoldier();
	const int32_t gun = Create("Weighted");
	// The manager keeps one IItemList per registered type, and each list holds only that type's
	// items.
	IItemList* soldiers = m_pMgr->GetItemListInterface("soldier");
	IItemList* weighted = m_pMgr->GetItemListInterface("Weighted");
	ASSERT_NE(soldiers, nullptr);
	EXPECT_TRUE(soldiers->Contains(soldier));
	EXPECT_FALSE(soldiers->Contains(gun));
	EXPECT_TRUE(weighted->Contains(gun));
	IItemInterface* out[2] = {};
	EXPECT_EQ(weighted->GetItemInterfaceList("Weighted", nullptr, out, 2), 1u);
	// Deleting the item also takes it out of its type's list.
	m_pMgr->deleteItem(gun);
	EXPECT_FALSE(weighted->Contains(gun));
}

}  // namespace
