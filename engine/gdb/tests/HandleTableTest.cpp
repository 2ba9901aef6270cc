/*
 * Checks the generational handle table: adding null yields handle 0, while real pointers get
 * distinct nonzero handles. Removing a handle works once and makes it resolve to null. A reused
 * slot keeps its index bits but gets a new handle value.
 */
#include "engine/gdb/HandleTable.h"

#include <gtest/gtest.h>

TEST(HandleTable, HandlesResolveUntilRemovedAndNeverAfterReuse)
{
	gdb::THandleTable<int> table;
	int a = 1, b = 2;
	EXPECT_EQ(table.Add(nullptr), 0u);
	const uint32_t ha = table.Add(&a);
	const uint32_t hb = table.Add(&b);
	EXPECT_NE(ha, 0u);
	EXPECT_NE(ha, hb);
	EXPECT_EQ(table.Get(ha), &a);
	EXPECT_EQ(table.Get(hb), &b);
	EXPECT_EQ(table.GetCount(), 2u);

	EXPECT_TRUE(table.Remove(ha));
	EXPECT_FALSE(table.Remove(ha));
	EXPECT_EQ(table.Get(ha), nullptr);
	const uint32_t hc = table.Add(&b);  // reuses the slot of ha with a new generation
	EXPECT_EQ(hc & gdb::THandleTable<int>::kIndexMask, ha & gdb::THandleTable<int>::kIndexMask);
	EXPECT_NE(hc, ha);
	EXPECT_EQ(table.Get(ha), nullptr);
	EXPECT_EQ(table.Get(hc), &b);

	// Zero, all ones, a neighbour of a live handle, and a live handle with the lowest bit above
	// the index mask flipped must all resolve to null.
	for (uint32_t bad : {0u, 0xFFFFFFFFu, hb + 1, hb ^ (1u << gdb::THandleTable<int>::kIndexBits)})
		EXPECT_EQ(table.Get(bad), nullptr) << bad;
}
