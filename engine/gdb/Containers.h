// The containers of the game database: base::TArray / TStack / CIDToIndex.
// Until the base arrays are in, a stand-in with the same operations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace gdb {
namespace detail {

// An array of values kept in a std::vector. Its Delete either keeps the order of the rest or moves
// the last element into the gap, as SetDeletionMode chooses.
template <class T>
class TArrayStandIn
{
public:
	// Unordered, the default, deletes in constant time but reorders; Ordered shifts every later
	// element down one place.
	enum EArrayDeletionMode : uint32_t { Unordered = 0, Ordered = 1 };

	explicit TArrayStandIn(unsigned capacity = 16) { m_Data.reserve(capacity ? capacity : 1); }
	virtual ~TArrayStandIn() = default;

	void Add(const T& v) { m_Data.push_back(v); }
	// An index at or past the end appends: Insert(9, v) on three elements puts v at index 3.
	void Insert(unsigned i, const T& v)
	{
		if (i >= m_Data.size())
			m_Data.push_back(v);
		else
			m_Data.insert(m_Data.begin() + i, v);
	}
	// i must be below GetSize() in either mode.
	void Delete(unsigned i)
	{
		if (m_Mode == Unordered) {
			// Unordered example: [a,b,c,d] with Delete(1) becomes [a,d,c]; deleting the last
			// element only pops it.
			if (m_Data.size() >= 2 && i != m_Data.size() - 1)
				m_Data[i] = m_Data.back();
			m_Data.pop_back();
		} else {
			m_Data.erase(m_Data.begin() + i);
		}
	}
	void Clear() { m_Data.clear(); }
	// A capacity below the size truncates: ten elements and SetCapacity(4) keep the first four.
	void SetCapacity(unsigned n)
	{
		if (n < m_Data.size())
			m_Data.resize(n);
		m_Data.reserve(n);
	}
	unsigned GetSize() const { return static_cast<unsigned>(m_Data.size()); }
	unsigned GetCapacity() const { return static_cast<unsigned>(m_Data.capacity()); }
	bool Empty() const { return m_Data.empty(); }
	T& operator[](unsigned i) { return m_Data[i]; }
	const T& operator[](unsigned i) const { return m_Data[i]; }
	// Delete treats every value other than Unordered as ordered.
	void SetDeletionMode(uint32_t mode) { m_Mode = mode; }
	uint32_t GetDeletionMode() const { return m_Mode; }

private:
	std::vector<T> m_Data;
	uint32_t m_Mode = Unordered;
};

template <class T>
class TStackStandIn : public TArrayStandIn<T>
{
public:
	using TArrayStandIn<T>::TArrayStandIn;
};

// Entries are kept sorted by id, so both Add and GetIndex use binary searches.
class CIDToIndexStandIn
{
public:
	virtual ~CIDToIndexStandIn() = default;
	// upper_bound inserts after entries with an equal id, so duplicates are kept in the order
	// added. GetIndex takes the first of them and so returns the earliest index.
	void Add(uint32_t id, int index)
	{
		auto it = std::upper_bound(m_Table.begin(), m_Table.end(), id,
		                           [](uint32_t v, const SEntry& e) { return v < e.id; });
		m_Table.insert(it, SEntry{id, index});
	}
	int GetIndex(uint32_t id) const
	{
		auto it = std::lower_bound(m_Table.begin(), m_Table.end(), id,
		                           [](const SEntry& e, uint32_t v) { return e.id < v; });
		return it != m_Table.end() && it->id == id ? it->index : -1;
	}

private:
	struct SEntry { uint32_t id; int index; };
	std::vector<SEntry> m_Table;
};

}  // namespace detail

template <class T> using TArray = detail::TArrayStandIn<T>;
template <class T> using TStack = detail::TStackStandIn<T>;
using CIDToIndex = detail::CIDToIndexStandIn;

}  // namespace gdb
