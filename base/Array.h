// The base library's growable arrays.
//
// base::TArray<T> keeps plain values (numbers, pointers, plain records) in one
// block of the memory manager's general allocation. Its capacity doubles from
// 1 up to kMaxCapacity elements. Two virtual hooks let a derived array take
// part in removal: OnDelete may veto it, OnMove is told when the last element
// was copied into a gap. Removal either moves the last element into the gap
// (unordered, the default) or shifts the tail down (ordered).
//
// base::TStack<T> is a TArray used as a stack: push with Add, pop by reading
// back() and removing it with Delete(GetSize() - 1).
//
// base::TObjectArray<T> is a separate, simpler array whose block holds
// constructed objects in every slot.
//
// Guarantees a caller can rely on: an index that is not below the count is
// reported through the engine assertion and answered with a scratch element
// that lies outside the array, so nothing outside the block is read or
// written; a block that cannot be allocated is reported ("Allocation failed.")
// and the array keeps its old block. Arrays have no locks.
#pragma once

#include "base/Assert.h"
#include "platform/heapwarden/Heapwarden.h"

#include <cstdint>
#include <new>
#include <type_traits>

namespace base {

namespace array_detail {

// What a failed index check hands out: a fresh value-initialised element of
// the caller's thread, never a slot of some array.
template <class T>
T& Scratch()
{
	thread_local T s_Scratch{};
	s_Scratch = T{};
	return s_Scratch;
}

inline void ReportIndex(uint32_t index, uint32_t size)
{
	base::BrellAssert(1, "Index (%u) out of bounds ([0..%u[).", index, size);
}

}  // namespace array_detail

template <class T>
class TArrayInterface
{
public:
	virtual bool OnDelete(T& element) = 0;
	virtual void OnMove(T& element, uint32_t from, uint32_t to) = 0;

protected:
	~TArrayInterface() = default;
};

template <class T>
class TArray : public TArrayInterface<T>
{
	static_assert(std::is_trivially_copyable_v<T>,
	              "TArray copies its elements as plain bytes; use TObjectArray or TValArray for objects");

public:
	enum EArrayDeletionMode : uint32_t
	{
		ARRAY_DELETE_UNORDERED = 0,  // the last element moves into the gap
		ARRAY_DELETE_ORDERED = 1,    // any value but 0: the tail shifts down
	};

	static constexpr uint32_t kMaxCapacity = 0xFFFFFFFEu;
	static constexpr uint32_t kMaxSize = 0xFFFFFFFFu;
	static constexpr uint32_t kDefaultCapacity = 16;

	using iterator = T*;
	using const_iterator = const T*;

	TArray() { Init(kDefaultCapacity); }
	explicit TArray(uint32_t capacity) { Init(capacity); }
	// The source's deletion mode is not copied.
	TArray(const TArray& source)
	{
		Init(1);
		*this = source;
	}
	virtual ~TArray()
	{
		if (m_uCapacity != 0) {
			m_uCount = 0;
			memory::MemMemory.Free(m_pData);
			m_pData = nullptr;
			m_uCapacity = 0;
		}
	}

	// Empties the target without OnDelete, then appends every source element;
	// the target keeps its deletion mode. Assigning an array to itself keeps it.
	TArray& operator=(const TArray& source)
	{
		if (&source == this)
			return *this;
		m_uCount = 0;
		for (uint32_t i = 0; i < source.m_uCount; ++i)
			Add(source.m_pData[i]);
		return *this;
	}

	bool OnDelete(T&) override { return true; }
	void OnMove(T&, uint32_t, uint32_t) override {}

	void Add(const T& value)
	{
		if (m_uCount == kMaxCapacity) {
			base::BrellAssert(1, "TArray::Add: maximum size reached, cannot add more elements");
			return;
		}
		const T copy = value;  // value may lie in the block that growth releases
		if (m_uCount == m_uCapacity && !Grow())
			return;
		m_pData[m_uCount++] = copy;
	}
	void push_back(const T& value) { Add(value); }

	// Inserts before position; a position at or past the count appends.
	void Insert(uint32_t position, const T& value)
	{
		if (m_uCount == kMaxCapacity) {
			base::BrellAssert(1, "TArray::Insert: maximum size reached, cannot insert element");
			return;
		}
		const T copy = value;
		if (m_uCount == m_uCapacity && !Grow())
			return;
		if (position >= m_uCount) {
			m_pData[m_uCount] = copy;
		} else {
			for (uint32_t i = m_uCount; i > position; --i)
				m_pData[i] = m_pData[i - 1];
			m_pData[position] = copy;
		}
		++m_uCount;
	}
	void insert(uint32_t position, const T& value) { Insert(position, value); }
	void insert(iterator where, const T& value) { Insert(static_cast<uint32_t>(where - m_pData), value); }

	void Delete(uint32_t position)
	{
		if (position >= m_uCount) {
			array_detail::ReportIndex(position, m_uCount);
			return;
		}
		if (!OnDelete(m_pData[position]))
			return;
		const uint32_t last = m_uCount - 1;
		if (position != last) {
			if (m_eDeletionMode == ARRAY_DELETE_UNORDERED) {
				m_pData[position] = m_pData[last];
				OnMove(m_pData[position], last, position);
			} else {
				for (uint32_t i = position; i < last; ++i)
					m_pData[i] = m_pData[i + 1];
			}
		}
		m_uCount = last;
	}
	iterator erase(iterator& where)
	{
		Delete(static_cast<uint32_t>(where - m_pData));
		return where;
	}
	void pop_front() { Delete(0); }
	void pop_back() { Delete(m_uCount - 1); }

	// No OnDelete; the capacity stays.
	void Clear() { m_uCount = 0; }
	void clear() { Clear(); }

	// Reallocates to exactly capacity elements; elements cut off get no
	// OnDelete. Returns false, with the array unchanged, when no block could
	// be had.
	bool SetCapacity(uint32_t capacity)
	{
		if (capacity == m_uCapacity)
			return true;
		if (capacity > kMaxCapacity) {
			base::BrellAssert(1, "Allocation failed.");
			return false;
		}
		T* block = nullptr;
		if (capacity > 0) {
			const uint64_t bytes = static_cast<uint64_t>(capacity) * sizeof(T);
			if (bytes <= 0xFFFFFFFFu)
				block = static_cast<T*>(memory::MemMemory.Alloc(static_cast<unsigned>(bytes)));
			if (!block) {
				base::BrellAssert(1, "Allocation failed.");
				return false;
			}
		}
		if (m_uCount > capacity)
			m_uCount = capacity;
		if (m_pData) {
			for (uint32_t i = 0; i < m_uCount; ++i)
				block[i] = m_pData[i];
			memory::MemMemory.Free(m_pData);
		}
		m_pData = block;
		m_uCapacity = capacity;
		return true;
	}
	bool reserve(uint32_t capacity) { return SetCapacity(capacity); }
	bool Pack() { return SetCapacity(m_uCount); }

	// Growing reallocates to exactly n; new slots hold no defined value.
	// Shrinking cuts without OnDelete.
	void resize(uint32_t n)
	{
		if (n > m_uCount && !SetCapacity(n))
			return;
		m_uCount = n;
	}
	void Resize(uint32_t n) { resize(n); }
	// Growing appends copies of value.
	void resize(uint32_t n, const T& value)
	{
		if (n > m_uCount) {
			const T copy = value;
			if (!SetCapacity(n))
				return;
			while (m_uCount < n)
				Add(copy);
		}
		m_uCount = n;
	}
	void Resize(uint32_t n, const T& value) { resize(n, value); }

	uint32_t GetSize() const { return m_uCount; }
	uint32_t size() const { return m_uCount; }
	uint32_t GetCapacity() const { return m_uCapacity; }
	uint32_t GetMaxSize() const { return kMaxSize; }
	bool empty() const { return m_uCount == 0; }
	bool Empty() const { return m_uCount == 0; }

	T& operator[](uint32_t i)
	{
		if (i >= m_uCount) {
			array_detail::ReportIndex(i, m_uCount);
			return array_detail::Scratch<T>();
		}
		return m_pData[i];
	}
	const T& operator[](uint32_t i) const { return const_cast<TArray&>(*this)[i]; }
	T& front() { return (*this)[0]; }
	const T& front() const { return (*this)[0]; }
	T& back() { return (*this)[m_uCount - 1]; }
	const T& back() const { return (*this)[m_uCount - 1]; }

	T* first() { return m_pData; }
	const T* first() const { return m_pData; }
	iterator begin() { return m_pData; }
	iterator end() { return m_pData + m_uCount; }
	const_iterator begin() const { return m_pData; }
	const_iterator end() const { return m_pData + m_uCount; }

	EArrayDeletionMode GetDeletionMode() const { return m_eDeletionMode; }
	void SetDeletionMode(EArrayDeletionMode mode) { m_eDeletionMode = mode; }

protected:
	void Init(uint32_t capacity)
	{
		m_uCount = 0;
		m_pData = nullptr;
		m_uCapacity = 0;
		m_eDeletionMode = ARRAY_DELETE_UNORDERED;
		SetCapacity(capacity == 0 ? 1 : capacity);
	}

private:
	bool Grow()
	{
		uint32_t capacity;
		if (m_uCapacity == 0)
			capacity = 1;
		else if (m_uCapacity < 0x7FFFFFFFu)
			capacity = m_uCapacity * 2;
		else
			capacity = kMaxCapacity;
		return SetCapacity(capacity);
	}

	uint32_t m_uCount = 0;
	T* m_pData = nullptr;
	uint32_t m_uCapacity = 0;
	EArrayDeletionMode m_eDeletionMode = ARRAY_DELETE_UNORDERED;
};

template <class T>
class TStack : public TArray<T>
{
public:
	static constexpr uint32_t kStackCapacity = 16;

	TStack() : TArray<T>(kStackCapacity) {}
	TStack(const TStack& source) : TArray<T>(source) {}
	TStack& operator=(const TStack& source)
	{
		TArray<T>::operator=(source);
		return *this;
	}
	~TStack() override = default;
};

// Every slot of the block, also those between the size and the capacity,
// holds a constructed T. The block is one pooled allocation.
template <class T>
class TObjectArray
{
public:
	static constexpr uint32_t kMaxCapacity = 0x7FFFFFFFu;

	TObjectArray() = default;
	TObjectArray(const TObjectArray& source) { *this = source; }
	virtual ~TObjectArray() { SetCapacity(0); }

	// Does nothing; kept for derived arrays.
	virtual void OnMove(T&, uint32_t, uint32_t) {}

	// Assigning an array to itself keeps it.
	TObjectArray& operator=(const TObjectArray& source)
	{
		if (&source == this)
			return *this;
		m_uSize = 0;
		for (uint32_t i = 0; i < source.m_uSize; ++i)
			Add(source.m_pData[i]);
		return *this;
	}

	// Returns false, with the array unchanged, when no block could be had.
	bool SetCapacity(uint32_t capacity)
	{
		if (capacity == m_uCapacity)
			return true;
		T* block = nullptr;
		if (capacity > 0) {
			if (capacity <= kMaxCapacity)
				block = new (std::nothrow) T[capacity];
			if (!block) {
				base::BrellAssert(1, "Allocation failed.");
				return false;
			}
		}
		if (m_uSize > capacity)
			m_uSize = capacity;
		for (uint32_t i = 0; i < m_uSize; ++i)
			block[i] = m_pData[i];
		delete[] m_pData;
		m_pData = block;
		m_uCapacity = capacity;
		return true;
	}

	void Add(const T& value)
	{
		if (m_uSize == m_uCapacity) {
			if (m_uCapacity >= kMaxCapacity) {
				base::BrellAssert(1, "TObjectArray::Add: maximum size reached, cannot add more elements");
				return;
			}
			// value may be an element of the block that growth destroys.
			const T copy = value;
			if (!SetCapacity(m_uCapacity == 0 ? 1 : m_uCapacity * 2))
				return;
			m_pData[m_uSize] = copy;
		} else if (&m_pData[m_uSize] != &value) {
			m_pData[m_uSize] = value;
		}
		++m_uSize;
	}

	T& operator[](uint32_t i)
	{
		if (i >= m_uSize) {
			array_detail::ReportIndex(i, m_uSize);
			return array_detail::Scratch<T>();
		}
		return m_pData[i];
	}
	const T& operator[](uint32_t i) const { return const_cast<TObjectArray&>(*this)[i]; }

	uint32_t GetSize() const { return m_uSize; }
	uint32_t size() const { return m_uSize; }
	uint32_t GetCapacity() const { return m_uCapacity; }

private:
	T* m_pData = nullptr;
	uint32_t m_uSize = 0;
	uint32_t m_uCapacity = 0;
};

}  // namespace base
