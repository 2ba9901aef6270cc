// The input subsystem's name table: values by a base::CString key compared
// with case, in 17 buckets chosen by the sum of the key's characters (as
// signed 8-bit values, modulo 17). Each bucket is a list, newest entry first;
// walks visit buckets 0 to 16 and each list from newest to oldest. Entries
// come from the pooled allocator (operator new); the bucket count never
// changes. Values stay where they are while the table lives (entries are
// never moved), so pointers to them are stable. No locks.
#pragma once

#include "base/String.h"

#include <cstdint>
#include <cstring>

namespace input {

template <class V>
class TNameTable
{
public:
	static constexpr uint32_t kBuckets = 17;

	struct SEntry
	{
		base::CString Key;
		V Value;
		uint32_t Bucket;
		SEntry* Next;
	};

	TNameTable() = default;
	TNameTable(const TNameTable&) = delete;
	TNameTable& operator=(const TNameTable&) = delete;
	~TNameTable() { Clear(); }

	static uint32_t BucketOf(const char* key)
	{
		uint32_t sum = 0;
		for (const char* p = key; *p; ++p)
			sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
		return sum % kBuckets;
	}

	V* Find(const char* key)
	{
		for (SEntry* e = m_pBuckets[BucketOf(key)]; e; e = e->Next)
			if (std::strcmp(e->Key.c_str(), key) == 0)
				return &e->Value;
		return nullptr;
	}
	bool IsValidKey(const char* key) { return Find(key) != nullptr; }

	// A new entry for the key, first in its bucket; the caller makes sure the
	// key is not there yet.
	V& Add(const char* key)
	{
		const uint32_t bucket = BucketOf(key);
		auto* e = new SEntry{base::CString(key), V(), bucket, m_pBuckets[bucket]};
		m_pBuckets[bucket] = e;
		return e->Value;
	}

	bool Remove(const char* key)
	{
		for (SEntry** link = &m_pBuckets[BucketOf(key)]; *link; link = &(*link)->Next)
			if (std::strcmp((*link)->Key.c_str(), key) == 0) {
				SEntry* e = *link;
				*link = e->Next;
				delete e;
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
	}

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
};

}  // namespace input
