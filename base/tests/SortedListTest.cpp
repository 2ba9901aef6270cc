/*
 * Tests TSortedList, a fixed pool of items bucketed by a float key. Add truncates the key into the
 * item, and iteration runs bucket by bucket, in adding order within one. Out-of-range keys are
 * reported and dropped, and a full pool drops without a report.
 */
#include "base/SortedList.h"

#include "AssertWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct SItem
{
	int32_t key;
	int value;
	SItem* next;
};

using CList = base::TSortedList<SItem, 1024, 160, 160>;

std::vector<int> Values(const CList& list)
{
	std::vector<int> out;
	for (const SItem& item : list)
		out.push_back(item.value);
	return out;
}

}  // namespace

TEST(TSortedList, IteratesByWholeKeyThenInAddingOrder)
{
	static CList list;
	list.Clear();
	EXPECT_TRUE(list.IsEmpty());
	EXPECT_EQ(Values(list), std::vector<int>{});
	const struct
	{
		float key;
		int value;
	} adds[] = {{9.5f, 1}, {0.2f, 2}, {159.99f, 3}, {9.1f, 4}, {0.0f, 5}, {42.0f, 6}, {9.9f, 7}};
	for (const auto& add : adds) {
		SItem* item = list.Add(add.key);
		ASSERT_NE(item, nullptr);
		item->value = add.value;
		EXPECT_EQ(item->key, static_cast<int32_t>(add.key));
	}
	EXPECT_EQ(list.GetCount(), 7);
	// The keys truncate to 9, 0, 159, 9, 0, 42, 9: bucket 0 gives 2 then 5, bucket 9 gives 1, 4,
	// 7, then 42 gives 6 and 159 gives 3.
	EXPECT_EQ(Values(list), (std::vector<int>{2, 5, 1, 4, 7, 6, 3}));
	list.Clear();
	EXPECT_EQ(list.GetCount(), 0);
	EXPECT_EQ(Values(list), std::vector<int>{});
}

TEST(TSortedList, KeysOutOfRangeAreReportedAndDropped)
{
	static CList list;
	// Below zero, at the upper bound, far above, NaN and infinity are each rejected.
	const float keys[] = {-0.001f, 160.0f, 1e9f, NAN, INFINITY};
	for (float key : keys) {
		CAssertWatch watch;
		EXPECT_EQ(list.Add(key), nullptr) << key;
		EXPECT_EQ(watch.Raised(), 1u) << key;
		EXPECT_NE(watch.Last().find("out of range (min:0 max:160)"), std::string::npos) << watch.Last();
	}
	EXPECT_EQ(list.GetCount(), 0);
	// The largest float below the range lands in the last bucket.
	SItem* last = list.Add(std::nextafter(160.0f, 0.0f));
	ASSERT_NE(last, nullptr);
	EXPECT_EQ(last->key, 159);
}

TEST(TSortedList, AFullListDropsSilently)
{
	static base::TSortedList<SItem, 4, 8, 16> list;
	for (int i = 0; i < 4; ++i)
		list.Add(float(15 - i))->value = i;
	CAssertWatch watch;
	EXPECT_EQ(list.Add(1.0f), nullptr);
	EXPECT_EQ(watch.Raised(), 0u);
	// Eight buckets over 16 units: two units a bucket, adding order within.
	std::vector<int> values;
	for (const SItem& item : list)
		values.push_back(item.value);
	// Keys 15 and 14 fall in bucket 7 and keys 13 and 12 in bucket 6, so values 2 and 3 come
	// first.
	EXPECT_EQ(values, (std::vector<int>{2, 3, 0, 1}));
}
