// The bucket lists: which keys are taken and into which bucket, the pool's
// limit, the order within and across buckets, and emptying.
#include "base/tests/AssertWatch.h"
#include "render/scene/RenderLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The keys of the entries in walking order.
std::vector<int32_t> Walk(const SRenderBucketList& list)
{
	std::vector<int32_t> keys;
	list.ForEach([&](const SRenderListEntry& e) { keys.push_back(e.key); });
	return keys;
}

}  // namespace

TEST(RenderLists, KeysAndTheirBuckets)
{
	struct SRow
	{
		float key;
		bool taken;
		int32_t materialBucket, preTransformedBucket;
	};
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const SRow rows[] = {
	    {0.0f, true, 0, 0},
	    {1.0f, true, 1, 2},
	    {3999.9f, true, 3999, 8191},
	    // Just below the limit: key x buckets / 4000 reaches the bucket count
	    // in single precision; the key goes into the last bucket.
	    {3999.99976f, true, 3999, 8191},
	    {4000.0f, false, 0, 0},
	    {-1.0f, false, 0, 0},
	    {-0.0f, true, 0, 0},
	    {nan, false, 0, 0},
	    {std::numeric_limits<float>::infinity(), false, 0, 0},
	};
	for (const SRow& row : rows) {
		SRenderBucketList material(kMaterialBuckets), pre(kPreTransformedBuckets);
		CAssertWatch watch;
		SRenderItem* a = material.Add(row.key);
		SRenderItem* b = pre.Add(row.key);
		EXPECT_EQ(a != nullptr, row.taken) << row.key;
		EXPECT_EQ(b != nullptr, row.taken) << row.key;
		if (!row.taken) {
			EXPECT_EQ(watch.Raised(), 2u) << row.key;
			EXPECT_TRUE(watch.Contains("out of range (min:0 max:4000)")) << watch.Last();
			continue;
		}
		EXPECT_EQ(watch.Raised(), 0u) << row.key;
		ASSERT_NE(material.First(row.materialBucket), nullptr) << row.key;
		ASSERT_NE(pre.First(row.preTransformedBucket), nullptr) << row.key;
		EXPECT_EQ(&material.First(row.materialBucket)->item, a);
		EXPECT_EQ(&pre.First(row.preTransformedBucket)->item, b);
		EXPECT_EQ(material.First(row.materialBucket)->key, static_cast<int32_t>(row.key));
	}
}

TEST(RenderLists, ThePoolHoldsAFrameAndEmptiesAtOnce)
{
	SRenderBucketList list(kMaterialBuckets);
	for (int32_t i = 0; i < kRenderListEntries; ++i)
		ASSERT_NE(list.Add(static_cast<float>(i % 4000)), nullptr) << i;
	CAssertWatch watch;
	EXPECT_EQ(list.Add(10.0f), nullptr);  // the 16385th: silently refused
	EXPECT_EQ(watch.Raised(), 0u);
	EXPECT_EQ(list.GetCount(), kRenderListEntries);
	list.Reset();
	EXPECT_TRUE(list.IsEmpty());
	EXPECT_TRUE(Walk(list).empty());
	EXPECT_NE(list.Add(10.0f), nullptr);
	EXPECT_EQ(Walk(list), std::vector<int32_t>{10});
}

TEST(RenderLists, BucketsAreWalkedUpwardsEachInTheOrderAdded)
{
	SRenderBucketList list(kMaterialBuckets);
	// Items tell themselves apart by their pass byte.
	const struct
	{
		float key;
		uint8_t tag;
	} adds[] = {{7.5f, 1}, {2.0f, 2}, {7.0f, 3}, {2.9f, 4}, {3999.0f, 5}, {0.0f, 6}, {7.2f, 7}};
	for (const auto& a : adds)
		list.Add(a.key)->pass = a.tag;
	std::vector<uint8_t> tags;
	list.ForEach([&](const SRenderListEntry& e) { tags.push_back(e.item.pass); });
	EXPECT_EQ(tags, (std::vector<uint8_t>{6, 2, 4, 1, 3, 7, 5}));
	EXPECT_EQ(Walk(list), (std::vector<int32_t>{0, 2, 2, 7, 7, 7, 3999}));
}
