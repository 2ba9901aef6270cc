// The input subsystem's hash tables: 17 buckets, each a list with the newest
// entry first; walks visit buckets 0 to 16 and each list from newest to
// oldest, an order that callers see (the action maps of the controller
// manager, the axes of a map, a controller's values). Name tables
// (TNameTable) take base::CString keys compared with case, in the bucket of
// the sum of the key's characters (as signed 8-bit values) modulo 17; key
// tables (TKeyTable) take 32-bit keys in the bucket of the key shifted right
// by 4 bits, as unsigned, modulo 17.
//
// Entries come from the pooled allocator (operator new); the bucket count
// never changes. Values stay where they are while their entry lives, so
// pointers to them are stable. A walk is a pointer to an entry: removing
// that entry ends it. No locks.
#pragma once

#include "base/String.h"

#include <cstdint>
#include <cstring>

namespace input {

constexpr uint32_t kTableBuckets = 17;

struct SNameKeys
{
	using Key = base::CString;
	using Arg = const char*;
	static uint32_t BucketOf(const char* key)
	{
		uint32_t sum = 0;
		for (const char* p = key; *p; ++p)
			sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
		return sum % kTableBuckets;
	}
	static bool Equal(const base::CString& stored, const char* key) { return std::strcmp(stored.c_str(), key) == 0; }
};

struct SIntKeys
{
	using Key = int32_t;
	using Arg = int32_t;
	static uint32_t BucketOf(int32_t key) { return (static_cast<uint32_t>(key) >> 4) % kTableBuckets; }
	static bool Equal(int32_t stored, int32_t key) { return stored == key; }
};

template <class TKeys, class V>
class TInputTable
{
public:
	using TKey = typename TKeys::Key;
	using Arg = typename TKeys::Arg;
	static constexpr uint32_t kBuckets = kTableBuckets;

	struct SEntry
	{
		TKey Key;
		V Value;
		uint32_t Bucket;
		SEntry* Next;
	};

	TInputTable() = default;
	TInputTable(const TInputTable&) = delete;
	TInputTable& operator=(const TInputTable&) = delete;
	~TInputTable() { Clear(); }

	static uint32_t BucketOf(Arg key) { return TKeys::BucketOf(key); }

	SEntry* FindEntry(Arg key) const
	{
		for (SEntry* e = m_pBuckets[BucketOf(key)]; e; e = e->Next)
			if (TKeys::Equal(e->Key, key))
				return e;
		return nullptr;
	}
	V* Find(Arg key) const
	{
		SEntry* e = FindEntry(key);
		return e ? &e->Value : nullptr;
	}
	bool IsValidKey(Arg key) const { return FindEntry(key) != nullptr; }

	// A new entry for the key, first in its bucket; the caller makes sure the
	// key is not there yet.
	V& Add(Arg key)
	{
		const uint32_t bucket = BucketOf(key);
		auto* e = new SEntry{TKey(key), V(), bucket, m_pBuckets[bucket]};
		m_pBuckets[bucket] = e;
		++m_uCount;
		return e->Value;
	}
	// The key's value, entered with V() when the key is not there.
	V& Get(Arg key)
	{
		V* value = Find(key);
		return value ? *value : Add(key);
	}

	bool Remove(Arg key)
	{
		for (SEntry** link = &m_pBuckets[BucketOf(key)]; *link; link = &(*link)->Next)
			if (TKeys::Equal((*link)->Key, key)) {
				SEntry* e = *link;
				*link = e->Next;
				delete e;
				--m_uCount;
				return true;
			}
		return false;
	}

	void Clear()
	{
		for (SEntry*& head : m_pBuckets)
			while (SEntry* e = head) {
				head = e->Next;
				delete e;
			}
		m_uCount = 0;
	}

	uint32_t GetCount() const { return m_uCount; }
	bool IsEmpty() const { return m_uCount == 0; }

	// The walk: the first entry, then each one's follower; null at the end.
	SEntry* First() const { return FirstFrom(0); }
	SEntry* Next(const SEntry* e) const { return e->Next ? e->Next : FirstFrom(e->Bucket + 1); }

private:
	SEntry* FirstFrom(uint32_t bucket) const
	{
		for (; bucket < kBuckets; ++bucket)
			if (m_pBuckets[bucket])
				return m_pBuckets[bucket];
		return nullptr;
	}

	SEntry* m_pBuckets[kBuckets] = {};
	uint32_t m_uCount = 0;
};

template <class V>
using TNameTable = TInputTable<SNameKeys, V>;
template <class V>
using TKeyTable = TInputTable<SIntKeys, V>;

}  // namespace input
