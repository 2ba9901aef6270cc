// The scene renderer's bucket lists: render items sorted by a float key into
// a fixed number of buckets, in the order added within a bucket. One block
// holds the bucket heads and tails and a pool of kRenderListEntries entries;
// entries are never freed one by one, the whole list is emptied at once, so
// adding an item never allocates. Main thread only.
#pragma once

#include "render/scene/Brell3D.h"

#include <cstdint>
#include <memory>

struct SRenderListEntry
{
	int32_t key;  // the sort key truncated
	SRenderItem item;
	SRenderListEntry* next;
};

class SRenderBucketList
{
public:
	explicit SRenderBucketList(int32_t buckets);
	SRenderBucketList(const SRenderBucketList&) = delete;
	SRenderBucketList& operator=(const SRenderBucketList&) = delete;

	// The item of a new entry behind the others of its bucket. Null, reported,
	// for a key outside [0, kRenderListKeyLimit) or NaN; null, silently, when
	// the pool is used up. The item keeps what it held before.
	SRenderItem* Add(float key);
	// Counts and bucket heads to 0; the tails are left as they are.
	void Reset();

	// The bucket of a valid key: key x buckets / limit truncated, at most the
	// last bucket.
	int32_t BucketOf(float key) const;
	int32_t GetBucketCount() const { return m_iBuckets; }
	int32_t GetCount() const { return m_iUsed; }
	bool IsEmpty() const { return m_iUsed == 0; }
	const SRenderListEntry* First(int32_t bucket) const { return m_ppFirst[bucket]; }

	// Calls f(entry) for every entry, buckets upwards, each in the order added.
	template <class F>
	void ForEach(F&& f) const
	{
		if (m_iUsed == 0)
			return;
		for (int32_t b = 0; b < m_iBuckets; ++b)
			for (const SRenderListEntry* e = m_ppFirst[b]; e; e = e->next)
				f(*e);
	}

private:
	int32_t m_iBuckets;
	std::unique_ptr<unsigned char[]> m_pBlock;  // heads, tails, entries
	SRenderListEntry** m_ppFirst;
	SRenderListEntry** m_ppLast;
	SRenderListEntry* m_pEntries;
	int32_t m_iUsed = 0;
	float m_fHighestKey = kRenderListKeyLimit;
	float m_fScale = 1.0f / kRenderListKeyLimit;
};
