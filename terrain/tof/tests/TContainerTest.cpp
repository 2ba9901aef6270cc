// The terrain objects' id container: id order, reuse, growth to the end of
// the id range, and ids or indices that are not in use.
#include "base/tests/AssertWatch.h"
#include "terrain/tof/TContainer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using CContainer = tof::CTerrainObjectContainer;

// Distinct fake item pointers; never dereferenced.
tof::ITerrainObject* Item(uintptr_t n) { return reinterpret_cast<tof::ITerrainObject*>(n * 16); }

}  // namespace

TEST(TContainer, IdsComeFromTheTopOfTheFreeStack)
{
	CContainer container;
	EXPECT_TRUE(container.Empty());
	EXPECT_EQ(container.GetCapacity(), 16u);
	std::vector<unsigned short> ids;
	for (uintptr_t i = 0; i < 16; ++i)
		ids.push_back(container.AddItem(Item(i + 1)));
	EXPECT_EQ(ids, (std::vector<unsigned short>{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
	EXPECT_TRUE(container.Full());
	EXPECT_EQ(container.AddItem(Item(17)), 31);
	EXPECT_EQ(container.GetCapacity(), 32u);
	EXPECT_EQ(container[31], Item(17));
	EXPECT_EQ(container[15], Item(1));

	// A deleted id is the next one handed out; the last id in use takes the
	// deleted one's place in the dense order.
	EXPECT_EQ(container.GetItemIDByIndex(8), 7);
	container.DeleteItem(7);
	EXPECT_EQ(container.GetItemCount(), 16u);
	EXPECT_EQ(container.GetItemIDByIndex(8), 31);
	EXPECT_EQ(container.GetItemByIndex(8), Item(17));
	EXPECT_EQ(container[7], Item(9));  // the slot keeps the item
	EXPECT_EQ(container.AddItem(Item(18)), 7);
	EXPECT_EQ(container.GetItemIDByIndex(container.GetItemCount() - 1), 7);
	EXPECT_EQ(container.GetItemIDByIndex(container.GetItemCount()), 65535);

	container.Clear();
	EXPECT_EQ(container.GetCapacity(), 0u);
	EXPECT_EQ(container.AddItem(Item(1)), 15);
}

TEST(TContainer, NothingChangesForIdsNotInUse)
{
	CContainer container;
	container.AddItem(Item(1));  // id 15
	container.AddItem(Item(2));  // id 14
	CAssertWatch watch;
	container.DeleteItem(3);      // free
	container.DeleteItem(40);     // beyond the capacity
	container.DeleteItem(65535);  // the invalid id
	EXPECT_EQ(watch.Texts(),
	          (std::vector<std::string>{"id is not within stack.", "id is not within stack.", "Invalid item id."}));
	EXPECT_EQ(container.GetItemCount(), 2u);
	EXPECT_EQ(container.AddItem(Item(3)), 13);  // 3 did not go on the free stack
	container.DeleteItem(14);
	watch.Reset();
	container.DeleteItem(14);
	EXPECT_EQ(watch.Last(), "id is not within stack.");
	EXPECT_EQ(container.AddItem(Item(4)), 14);
	EXPECT_EQ(container.AddItem(Item(5)), 12);  // 14 was pushed once only

	// Past the end: reported, and a shared empty slot that no write leaks from.
	watch.Reset();
	container[16] = Item(99);
	EXPECT_EQ(container[16], nullptr);
	EXPECT_EQ(container[65535], nullptr);
	container.GetItemByIndex(4) = Item(99);
	EXPECT_EQ(container.GetItemByIndex(4), nullptr);
	const CContainer& view = container;
	EXPECT_EQ(view[20], nullptr);
	EXPECT_EQ(watch.Raised(), 6u);
	EXPECT_EQ(watch.Last(), "Invalid item id.");
	EXPECT_EQ(container.GetItemCount(), 4u);

	watch.Reset();
	container.SetCapacity(8);
	container.SetCapacity(70000);
	EXPECT_EQ(watch.Texts(), (std::vector<std::string>{"Container's capacity cannot be set to a smaller value.",
	                                                  "Range of id_type can only cover a capacity of 65535 items."}));
	EXPECT_EQ(container.GetCapacity(), 16u);
}

TEST(TContainer, GrowthEndsAt65535Ids)
{
	CContainer container;
	std::vector<bool> seen(65536, false);
	for (uint32_t i = 0; i < 65535; ++i) {
		const unsigned short id = container.AddItem(Item(i + 1));
		ASSERT_NE(id, 65535);
		ASSERT_FALSE(seen[id]);
		seen[id] = true;
	}
	EXPECT_EQ(container.GetCapacity(), 65535u);
	EXPECT_TRUE(container.Full());
	CAssertWatch watch;
	EXPECT_EQ(container.AddItem(Item(70000)), 65535);
	EXPECT_EQ(watch.Last(), "Stack is empty.");
	EXPECT_EQ(container.GetItemCount(), 65535u);
	container.DeleteItem(65534);
	EXPECT_EQ(container.AddItem(Item(1)), 65534);
}
