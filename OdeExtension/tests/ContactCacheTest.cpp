// The contact cache: capacities in powers of two, records that follow their
// arrays, a failed growth that keeps the old arrays, and the contact merge.
#include "OdeExtension/MCAlloc.h"
#include "OdeExtension/MCContactCache.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <cmath>

namespace {

size_t s_RefusedBytes = 0;  // 0: every request

// The hook returns false to refuse a request. With s_RefusedBytes at 0 every request is refused;
// otherwise only a request of exactly that size is refused, for example 256 * sizeof(dContact),
// and all others pass.
bool Refuse(size_t bytes)
{
	return s_RefusedBytes != 0 && bytes != s_RefusedBytes;
}

// Every record points at its own contact and attribute block.
void ExpectRecordsInPlace(CMCContactCache& cache)
{
	dContact* contacts = nullptr;
	_STriangleInfo* infos = nullptr;
	SMCContactRecord* records = nullptr;
	cache.GetContacts(&contacts);
	cache.GetInfos(&infos);
	cache.GetRecords(&records);
	// The loop runs to the capacity, not the count, so records past the count must point at their
	// own blocks too.
	for (int i = 0; i < cache.GetCapacity(); ++i) {
		ASSERT_EQ(records[i].contact, &contacts[i]) << i;
		ASSERT_EQ(records[i].info, &infos[i]) << i;
	}
}

}  // namespace

TEST(ContactCacheTest, CapacityGrowsInPowersOfTwo)
{
	CMCContactCachePair pair;
	CMCContactCache& cache = pair.Current();
	// A fresh cache starts at 32. Prepare(33) rounds up to the next power of two, 64. Prepare(20)
	// is below that, and the capacity stays 64 rather than shrinking.
	EXPECT_EQ(cache.GetCapacity(), 32);
	EXPECT_TRUE(cache.Prepare(33));
	EXPECT_EQ(cache.GetCapacity(), 64);
	EXPECT_TRUE(cache.Prepare(20));
	EXPECT_EQ(cache.GetCapacity(), 64);
	// A count past the capacity is not clamped: the test expects 65 on a 64-slot cache to leave a
	// count of 0.
	cache.SetCount(65);
	EXPECT_EQ(cache.GetCount(), 0);
	cache.SetCount(64);
	EXPECT_EQ(cache.GetCount(), 64);
	// Index 64 equals the capacity, so both lookups give nullptr; 63 is the last valid slot.
	EXPECT_EQ(cache.GetEntry(64), nullptr);
	EXPECT_EQ(cache.GetRecord(64), nullptr);
	EXPECT_NE(cache.GetRecord(63), nullptr);

	CMCContactCache& other = pair.Previous();
	EXPECT_TRUE(other.Grow(128));
	EXPECT_EQ(other.GetCapacity(), 128);
	CMCContactCache third;
	third.Prepare(32);
	third.SetCount(1);
	// With one kept contact, Grow(128) ends at 256, not 128, so a caller cannot take the capacity
	// to equal the request.
	EXPECT_TRUE(third.Grow(128));
	EXPECT_EQ(third.GetCapacity(), 256);
}

TEST(ContactCacheTest, GrowingKeepsTheContactsAndEveryRecordFollowsTheNewArrays)
{
	CMCContactCache cache;
	cache.Prepare(32);
	dContact* contacts = nullptr;
	SMCContactRecord* records = nullptr;
	cache.GetContacts(&contacts);
	cache.GetRecords(&records);
	// Each of the first 20 slots gets its index as depth and a joint flag, so a copy after growth
	// can be checked, and slot 20 can be seen to stay clear.
	for (int i = 0; i < 20; ++i) {
		contacts[i].geom.depth = i;
		records[i].flags = MCCONTACT_JOINT;
	}
	cache.SetCount(20);
	ASSERT_TRUE(cache.Grow(128));
	ExpectRecordsInPlace(cache);
	cache.GetContacts(&contacts);
	cache.GetRecords(&records);
	EXPECT_EQ(contacts[19].geom.depth, 19);
	EXPECT_EQ(records[19].flags, MCCONTACT_JOINT);
	EXPECT_EQ(records[20].flags, 0u);
	// Written through the records (ASan sees any stale array).
	for (int i = 0; i < cache.GetCapacity(); ++i)
		records[i].contact->geom.depth = 1;
	// Entry 5 reads the depth written through the records, so records and entries share the live
	// array.
	EXPECT_EQ(cache.GetEntry(5)->contact.depth, 1);

	CMCContactCache copy;
	copy.CopyFrom(&cache);
	EXPECT_EQ(copy.GetCount(), 20);
	ExpectRecordsInPlace(copy);
}

TEST(ContactCacheTest, AFailedGrowthKeepsTheOldArrays)
{
	// Every request refused, or only the growth of the kept contacts, which
	// comes after the fresh attribute and record arrays.
	for (const size_t refused : {size_t{0}, 256 * sizeof(dContact)}) {
		SCOPED_TRACE(refused);
		MCReportResetLimits();
		CMCContactCache cache;
		cache.Prepare(32);
		cache.SetCount(10);
		dContact* before = nullptr;
		cache.GetContacts(&before);
		before[9].geom.depth = 9;
		// Byte count before the refused growth. Equality afterwards shows that any arrays got
		// before the refusal were given back.
		const int32_t bytes = *MCAllocatedBytes();
		s_RefusedBytes = refused;
		MCSetAllocHook(&Refuse);
		const bool grown = cache.Grow(128);
		// The && skips Prepare when only one size is refused, so prepared is false without a call.
		const bool prepared = refused == 0 && cache.Prepare(1000);
		MCSetAllocHook(nullptr);
		EXPECT_FALSE(grown);
		EXPECT_FALSE(prepared);
		EXPECT_EQ(*MCAllocatedBytes(), bytes);
		EXPECT_EQ(cache.GetCapacity(), 32);
		EXPECT_EQ(cache.GetCount(), 10);
		dContact* after = nullptr;
		cache.GetContacts(&after);
		EXPECT_EQ(after, before);
		EXPECT_EQ(after[9].geom.depth, 9);
		ExpectRecordsInPlace(cache);
	}
}

TEST_F(UniverseTest, MergeContactsAveragesIntoTheFirst)
{
	dContactGeom contacts[2] = {};
	contacts[0].normal[2] = contacts[1].normal[2] = 1;
	contacts[0].depth = 0.1;
	contacts[1].depth = 0.3;
	contacts[1].pos[0] = 2;
	m_pUniverse->MergeContacts(contacts, 1);
	EXPECT_EQ(contacts[0].depth, 0.1);
	// Two contacts: pos x averages 0 and 2 to 1, and the normal stays 1. The depth 0.28284271 is
	// the mean depth 0.2 times √2.
	m_pUniverse->MergeContacts(contacts, 2);
	EXPECT_NEAR(contacts[0].pos[0], 1, 1e-9);
	EXPECT_NEAR(contacts[0].normal[2], 1, 1e-9);
	EXPECT_NEAR(contacts[0].depth, 0.28284271, 1e-8);

	CMCContactCache cache;
	dContactGeom again[2] = {contacts[1], contacts[1]};
	// The cache's own merge gives the same result: two depths of 0.3 become 0.3 × √2.
	cache.MergeContacts(again, 2);
	EXPECT_NEAR(again[0].depth, 0.3 * std::sqrt(2.0), 1e-9);
}
