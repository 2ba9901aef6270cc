/*
 * Builds the bucket list: the constructor carves one zeroed block into bucket heads, bucket tails
 * and the entry pool, Add takes the next pool entry and links it behind its bucket's tail, and
 * Reset rewinds the pool and clears the heads for the next fill.
 */
#include "render/scene/RenderLists.h"

#include "base/Assert.h"

#include <cstring>

SRenderBucketList::SRenderBucketList(int32_t buckets) : m_iBuckets(buckets > 0 ? buckets : 1)
{
	// With 8 buckets, the block holds 8 head pointers, then 8 tail pointers, and the entries start
	// 16 pointers in.
	const size_t heads = sizeof(SRenderListEntry*) * static_cast<size_t>(m_iBuckets);
	const size_t bytes = 2 * heads + sizeof(SRenderListEntry) * kRenderListEntries;
	m_pBlock.reset(new unsigned char[bytes]);
	std::memset(m_pBlock.get(), 0, bytes);
	m_ppFirst = reinterpret_cast<SRenderListEntry**>(m_pBlock.get());
	m_ppLast = m_ppFirst + m_iBuckets;
	m_pEntries = reinterpret_cast<SRenderListEntry*>(m_pBlock.get() + 2 * heads);
}

int32_t SRenderBucketList::BucketOf(float key) const
{
	// In single precision a key just below the limit can reach the bucket
	// count itself: it goes into the last bucket.
	const int32_t bucket = static_cast<int32_t>(key * static_cast<float>(m_iBuckets) * m_fScale);
	// With 8 buckets, a key at three quarters of the limit gives 0.75 x 8 = 6; a negative result
	// clamps to 0.
	return bucket < m_iBuckets ? (bucket < 0 ? 0 : bucket) : m_iBuckets - 1;
}

SRenderItem* SRenderBucketList::Add(float key)
{
	// The negated test also rejects NaN, which fails every comparison.
	if (!(key >= 0.0f && key < m_fHighestKey)) {
		base::BrellAssert(1, "depth %f out of range (min:0 max:%d)", static_cast<double>(key),
		                  static_cast<int>(m_fHighestKey));
		return nullptr;
	}
	if (m_iUsed >= kRenderListEntries)
		return nullptr;
	SRenderListEntry* entry = m_pEntries + m_iUsed++;
	const int32_t bucket = BucketOf(key);
	entry->key = static_cast<int32_t>(key);
	entry->next = nullptr;
	// An empty head makes the bucket's stale tail irrelevant, since it is overwritten, which is
	// why Reset need not clear the tails.
	if (!m_ppFirst[bucket])
		m_ppFirst[bucket] = entry;
	else
		m_ppLast[bucket]->next = entry;
	m_ppLast[bucket] = entry;
	return &entry->item;
}

void SRenderBucketList::Reset()
{
	m_iUsed = 0;
	std::memset(m_ppFirst, 0, sizeof(SRenderListEntry*) * static_cast<size_t>(m_iBuckets));
}
