// Name-keyed hash tables.
//
// ff_stl::THashMap keeps a fixed number of buckets, each an ordered map; a key
// lies in the bucket its hash functor names. With base::CKeyString keys and
// base::CStringHashFunctionObject every table is case-insensitive, and the key
// stored is the spelling of the insertion that created the entry. There is no
// rehash and no automatic growth: Resize empties the table. A table always has
// at least one bucket. No element count is kept; sizes and index access walk
// the buckets in bucket order, keys in ascending order within a bucket.
//
// base::GenericHashTable adds lookups by plain const char* names and the
// interface base::IGenericHashTable. base::GenericObjectHashTable hands every
// value it drops wholesale (Clear) to its overridable OnDelete; single
// replacements and removals never reach it.
//
// Ownership: a table owns its keys and buckets, never what a pointer value
// points to. Tables have no locks. The const char* entry points keep the name
// in a per-thread key of their value type, so they are not re-entrant.
#pragma once

#include "base/Assert.h"
#include "base/String.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace ff_stl {

template <class K, class V, class H, class C = std::less<K>>
class THashMap
{
public:
	using TBucket = std::map<K, V, C>;

	// Every table of the engine has this many buckets.
	static constexpr uint32_t kDefaultBuckets = 16;

	// A count of 0 is raised to 1: a key operation always finds a bucket.
	THashMap() : THashMap(kDefaultBuckets) {}
	explicit THashMap(uint32_t buckets)
	    : m_Buckets(Clamp(buckets)), m_Hash(Clamp(buckets)), m_Unknown(), m_bUnknownSet(false)
	{
	}
	THashMap(const THashMap&) = default;
	THashMap& operator=(const THashMap&) = default;
	// Does not call OnDeleteValue.
	virtual ~THashMap() = default;

	virtual void OnDeleteValue(V&) {}

	// Empties the table (no OnDeleteValue) and sets a new bucket count.
	void Resize(uint32_t buckets)
	{
		ClearContent();
		m_Buckets.assign(Clamp(buckets), TBucket());
		m_Hash = H(Clamp(buckets));
	}

	// Inserts a value-initialised value when the key is missing.
	V& operator[](const K& key) { return Bucket(key)[key]; }
	const V& operator[](const K& key) const { return GetValue(key, nullptr); }

	V& GetValue(const K& key, bool* found)
	{
		V* value = GetValuePtr(key, nullptr);
		if (found)
			*found = value != nullptr;
		return value ? *value : m_Unknown;
	}
	const V& GetValue(const K& key, bool* found) const { return const_cast<THashMap*>(this)->GetValue(key, found); }

	V* GetValuePtr(const K& key, const K** storedKey)
	{
		TBucket& bucket = Bucket(key);
		auto it = bucket.find(key);
		if (storedKey)
			*storedKey = it == bucket.end() ? nullptr : &it->first;
		return it == bucket.end() ? nullptr : &it->second;
	}
	const V* GetValuePtr(const K& key, const K** storedKey) const
	{
		return const_cast<THashMap*>(this)->GetValuePtr(key, storedKey);
	}

	bool FindKey(const K& key, const K** storedKey) const
	{
		const K* stored = nullptr;
		GetValuePtr(key, &stored);
		if (storedKey)
			*storedKey = stored;
		return stored != nullptr;
	}
	bool FindValue(const K& key, V& value) const
	{
		const V* stored = GetValuePtr(key, nullptr);
		if (stored)
			value = *stored;
		return stored != nullptr;
	}
	bool ContainsKey(const K& key) const { return GetValuePtr(key, nullptr) != nullptr; }

	// Overwrites (inserted = false) or inserts (inserted = true); a replaced
	// value does not pass through OnDeleteValue.
	void SetValue(const V& value, const K& key, bool& inserted) { SetValueGetKey(value, key, inserted); }
	const K& SetValueGetKey(const V& value, const K& key, bool& inserted)
	{
		auto result = Bucket(key).insert_or_assign(key, value);
		inserted = result.second;
		return result.first->first;
	}
	void SetUnknownValue(const V& value)
	{
		m_Unknown = value;
		m_bUnknownSet = true;
	}

	bool Erase(const K& key) { return Bucket(key).erase(key) != 0; }

	void ClearContent()
	{
		for (TBucket& bucket : m_Buckets)
			bucket.clear();
	}
	// Hands every value to OnDeleteValue, bucket by bucket in key order, then
	// empties the bucket.
	void ClearContentAndCallOnDelete()
	{
		for (TBucket& bucket : m_Buckets) {
			for (auto& entry : bucket)
				OnDeleteValue(entry.second);
			bucket.clear();
		}
	}

	uint32_t GetSize() const
	{
		size_t n = 0;
		for (const TBucket& bucket : m_Buckets)
			n += bucket.size();
		return static_cast<uint32_t>(n);
	}
	uint32_t CountElements() const { return GetSize(); }

	// The key at position index in iteration order, or an empty key.
	const K& GetKeyByIndex(uint32_t index) const
	{
		for (const TBucket& bucket : m_Buckets) {
			if (index < bucket.size()) {
				auto it = bucket.begin();
				std::advance(it, index);
				return it->first;
			}
			index -= static_cast<uint32_t>(bucket.size());
		}
		return EmptyKey();
	}
	// The key of the entry that stores the very object value refers to.
	const K& GetInternalValueKey(const V& value) const
	{
		for (const TBucket& bucket : m_Buckets) {
			for (const auto& entry : bucket) {
				if (&entry.second == &value)
					return entry.first;
			}
		}
		return EmptyKey();
	}

	// Range-checked access to one bucket; a bucket number out of range is
	// reported and answered with an empty bucket that belongs to no table.
	TBucket& _GetAt(uint32_t bucket)
	{
		if (bucket >= m_Buckets.size()) {
			base::BrellAssert(1, "THashMap::_GetAt: bucket %u out of range ([0..%u[).", bucket,
			                static_cast<uint32_t>(m_Buckets.size()));
			thread_local TBucket s_None;
			s_None.clear();
			return s_None;
		}
		return m_Buckets[bucket];
	}

protected:
	// The key of the first entry, in iteration order, whose value equals value.
	const K& _GetValueKeyByReference(const V& value) const
	{
		for (const TBucket& bucket : m_Buckets) {
			for (const auto& entry : bucket) {
				if (entry.second == value)
					return entry.first;
			}
		}
		return EmptyKey();
	}

	static const K& EmptyKey()
	{
		static const K s_Empty;
		return s_Empty;
	}

	TBucket& Bucket(const K& key)
	{
		const uint32_t n = m_Hash(key);
		// The functor reduces by the bucket count; the check guards a functor
		// that does not.
		return m_Buckets[n < m_Buckets.size() ? n : n % m_Buckets.size()];
	}

	std::vector<TBucket> m_Buckets;
	H m_Hash;
	V m_Unknown;
	bool m_bUnknownSet;

private:
	static uint32_t Clamp(uint32_t buckets) { return buckets == 0 ? 1 : buckets; }
};

}  // namespace ff_stl

namespace base {

template <class T>
class IGenericHashTable
{
public:
	virtual const char* GetKeyForIndex(unsigned int index) const = 0;
	virtual unsigned int GetSize() const = 0;
	virtual void SetResult(const T& value, const char* name) = 0;
	virtual void RemovePair(const char* name) = 0;

protected:
	~IGenericHashTable() = default;
};

template <class T, unsigned N = 16>
class GenericHashTable
    : public ff_stl::THashMap<CKeyString, T, CStringHashFunctionObject, std::less<CKeyString>>,
      public IGenericHashTable<T>
{
	using Map = ff_stl::THashMap<CKeyString, T, CStringHashFunctionObject, std::less<CKeyString>>;

public:
	GenericHashTable() : Map(N) {}
	GenericHashTable(const GenericHashTable&) = default;
	GenericHashTable& operator=(const GenericHashTable&) = default;
	~GenericHashTable() override { Map::ClearContent(); }

	void Initialize(unsigned int buckets) { Map::Resize(buckets); }
	unsigned int GetHashTableSize() const { return static_cast<unsigned int>(this->m_Buckets.size()); }
	unsigned int size() const { return GetSize(); }
	unsigned int GetSize() const override { return Map::GetSize(); }

	// The empty text when index is not below the size.
	const char* GetKeyForIndex(unsigned int index) const override { return Map::GetKeyByIndex(index).c_str(); }
	// The key of the first entry holding a value equal to value, or "".
	const char* GetKey(const T& value) const { return Map::_GetValueKeyByReference(value).c_str(); }
	bool KeyExists(const char* name) const { return Map::ContainsKey(Key(name)); }

	// The value, or the unknown value; never inserts.
	T& operator[](const char* name) { return Map::GetValue(Key(name), nullptr); }
	const T& operator[](const char* name) const { return Map::GetValue(Key(name), nullptr); }

	void Set(const char* name, const T& value) { SetResult(value, name); }
	// A replaced value does not pass through OnDeleteValue.
	void SetResult(const T& value, const char* name) override
	{
		bool inserted = false;
		Map::SetValue(value, Key(name), inserted);
	}
	// The removed value does not pass through OnDeleteValue.
	void RemovePair(const char* name) override { Map::Erase(Key(name)); }
	void SetUnknownResult(const T& value) { Map::SetUnknownValue(value); }
	virtual void Clear() { Map::ClearContent(); }

private:
	// The name as a key, in storage kept per value type and thread so that a
	// lookup takes no allocation once the key's buffer is large enough.
	static const CKeyString& Key(const char* name)
	{
		thread_local CKeyString s_Key;
		s_Key = name ? name : "";
		return s_Key;
	}
};

template <class T>
class IGenericObjectHashTable
{
public:
	virtual void OnDelete(T value) = 0;

protected:
	~IGenericObjectHashTable() = default;
};

// A table that disposes of its values derives from this one, overrides
// OnDelete, and empties itself with Clear in its own destructor: by the time
// this destructor runs, only the OnDelete here (which does nothing) is left.
template <class T, unsigned N = 16>
class GenericObjectHashTable : public GenericHashTable<T, N>, public IGenericObjectHashTable<T>
{
	using Table = GenericHashTable<T, N>;

public:
	GenericObjectHashTable() = default;
	GenericObjectHashTable(const GenericObjectHashTable&) = default;
	GenericObjectHashTable& operator=(const GenericObjectHashTable&) = default;
	~GenericObjectHashTable() override { Table::ClearContentAndCallOnDelete(); }

	void Clear() override { Table::ClearContentAndCallOnDelete(); }
	void OnDeleteValue(T& value) override { OnDelete(value); }
	void OnDelete(T) override {}
};

}  // namespace base
