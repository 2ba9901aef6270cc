// base::TSortedList: items ordered by a non-negative key, in buckets.
//
// The list holds Capacity items in place (no allocation after construction)
// and Buckets buckets over the key range [0, range). An item goes to the
// tail of bucket key * Buckets / range, so iteration yields the items by
// bucket and, within a bucket, in the order they were added: with as many
// buckets as the range has units, that is sorted by the key's whole part.
// The item type T brings the two members the list writes: `int32_t key` (the
// key's whole part) and `T* next`; the caller fills the rest of an item Add
// returns. A key below 0, not a number or not below the range is reported
// and dropped; a full list drops further items silently. The list is not
// copied and has no lock.
#pragma once

#include "base/Assert.h"

#include <cmath>
#include <cstdint>

namespace base {

template <class T, int Capacity, int Buckets, int Range>
class TSortedList
{
	static_assert(Capacity > 0 && Buckets > 0 && Range > 0);

public:
	static constexpr int kCapacity = Capacity;
	static constexpr int kBuckets = Buckets;

	TSortedList() { SetRange(static_cast<float>(Range)); Clear(); }
	TSortedList(const TSortedList&) = delete;
	TSortedList& operator=(const TSortedList&) = delete;

	void SetRange(float range)
	{
		m_fRange = range;
		m_fInverseRange = 1.0f / range;
	}
	float GetRange() const { return m_fRange; }

	void Clear()
	{
		for (int i = 0; i < Buckets; ++i)
			m_apHeads[i] = m_apTails[i] = nullptr;
		m_iCount = 0;
	}

	// The new item, null when the key is refused or the list is full.
	T* Add(float key)
	{
		if (!(key >= 0.0f) || !(key < m_fRange)) {
			base::BrellAssert(1, "depth %f out of range (min:0 max:%d)", static_cast<double>(key), Range);
			return nullptr;
		}
		if (m_iCount >= Capacity)
			return nullptr;
		// Rounding of key * Buckets / range can reach Buckets just below
		// the range's end: such a key belongs to the last bucket.
		int bucket = static_cast<int>(key * static_cast<float>(Buckets) * m_fInverseRange);
		if (bucket >= Buckets)
			bucket = Buckets - 1;
		T* item = &m_aItems[m_iCount++];
		item->key = static_cast<int32_t>(key);
		item->next = nullptr;
		if (m_apTails[bucket])
			m_apTails[bucket]->next = item;
		else
			m_apHeads[bucket] = item;
		m_apTails[bucket] = item;
		return item;
	}

	int GetCount() const { return m_iCount; }
	bool IsEmpty() const { return m_iCount == 0; }

	// Forward iteration in list order.
	class CIterator
	{
	public:
		CIterator(const TSortedList* list, int bucket, T* item) : m_pList(list), m_iBucket(bucket), m_pItem(item)
		{
			Settle();
		}
		T& operator*() const { return *m_pItem; }
		T* operator->() const { return m_pItem; }
		CIterator& operator++()
		{
			m_pItem = m_pItem->next;
			if (!m_pItem)
				++m_iBucket;
			Settle();
			return *this;
		}
		bool operator!=(const CIterator& other) const { return m_pItem != other.m_pItem; }

	private:
		// Stands on an item, or at the end (null) after the last bucket.
		void Settle()
		{
			while (!m_pItem && m_iBucket < Buckets)
				if (!(m_pItem = m_pList->m_apHeads[m_iBucket]))
					++m_iBucket;
		}
		const TSortedList* m_pList;
		int m_iBucket;
		T* m_pItem;
	};

	CIterator begin() const { return CIterator(this, 0, nullptr); }
	CIterator end() const { return CIterator(this, Buckets, nullptr); }

private:
	T* m_apHeads[Buckets];
	T* m_apTails[Buckets];
	T m_aItems[Capacity];
	int m_iCount = 0;
	float m_fRange = 0.0f;
	float m_fInverseRange = 0.0f;
};

}  // namespace base
