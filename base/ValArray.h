// base::TValArray<T>: the array of value records (grid chains, index lists,
// triangles, buffer allocation records). Three words, no virtual operations;
// the block comes from the runtime heap and grows by a step rather than by
// doubling: a given step, or by default capacity / 8 kept within 4 .. 1024
// elements (VALARRAY_GROWTH_COARSE: 1024 once capacity / 8 reaches it, else
// 4). Storage added by growth is zero-filled. Elements between the size and
// the capacity keep what they last held.
//
// Records that hold objects (a string, a vector) are supported: every slot of
// the block is then a constructed element, zero-filled before construction,
// and slots cut off by a smaller size are reset to that zero-constructed state.
//
// Every element access checks its index: a failed check is reported through
// the engine assertion and answered with a scratch element that lies outside
// the array. A block that cannot be had is reported and the array keeps its
// old block. Value arrays have no locks.
#pragma once

#include "base/Array.h"
#include "base/Assert.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace base {

enum EValArrayGrowth : uint32_t
{
	VALARRAY_GROWTH_EIGHTH = 0,  // a step of 0 means capacity / 8 within 4 .. 1024
	VALARRAY_GROWTH_COARSE = 1,  // a step of 0 means 1024 from capacity / 8 >= 1024, else 4
};

template <class T, EValArrayGrowth G = VALARRAY_GROWTH_EIGHTH>
class TValArray
{
	static constexpr bool kPlain = std::is_trivially_copyable_v<T>;

public:
	static constexpr int32_t kMinStep = 4;
	static constexpr int32_t kMaxStep = 1024;
	static constexpr int32_t kMaxCapacity = 0x7FFFFFFF;

	TValArray() = default;
	TValArray(const TValArray& source) { *this = source; }
	~TValArray() { RemoveAll(); }

	void RemoveAll()
	{
		if (m_pData) {
			DestroySlots(m_pData, 0, m_iCapacity);
			std::free(m_pData);
		}
		m_pData = nullptr;
		m_iSize = 0;
		m_iCapacity = 0;
	}

	// Grows when n exceeds the capacity, then sets the size. SetSize(0) keeps
	// the block.
	void SetSize(int32_t n, int32_t step = 0)
	{
		if (n < 0) {
			ReportCheck("0 <= a_iNewSize");
			return;
		}
		if (n > m_iCapacity && !Grow(n, step))
			return;
		if constexpr (!kPlain) {
			for (int32_t i = n; i < m_iSize; ++i)
				ResetSlot(m_pData + i);
		}
		m_iSize = n;
	}

	// Shrinks the block to the size; an empty array frees it.
	void FreeExtra()
	{
		if (m_iSize == m_iCapacity)
			return;
		if (m_iSize == 0) {
			RemoveAll();
			return;
		}
		T* block = Reallocate(m_iSize);
		if (!block)
			return;
		m_pData = block;
		m_iCapacity = m_iSize;
	}
	void Pack() { FreeExtra(); }

	// i < size, compared unsigned: a negative position is invalid.
	bool IsValidIndex(int32_t a_iIndex) const
	{
		return static_cast<uint32_t>(a_iIndex) < static_cast<uint32_t>(m_iSize);
	}

	int32_t GetSize() const { return m_iSize; }
	int32_t GetCapacity() const { return m_iCapacity; }
	T* GetData() { return m_pData; }
	const T* GetData() const { return m_pData; }
	bool IsEmpty() const { return m_iSize == 0; }

	T* ElementAt(int32_t a_iIndex)
	{
		if (!IsValidIndex(a_iIndex)) {
			ReportCheck("this->IsValidIndex( a_iIndex )");
			return &array_detail::Scratch<T>();
		}
		return m_pData + a_iIndex;
	}
	const T* ElementAt(int32_t a_iIndex) const { return const_cast<TValArray*>(this)->ElementAt(a_iIndex); }

	void SetAt(int32_t a_iIndex, const T& value)
	{
		if (!IsValidIndex(a_iIndex)) {
			ReportCheck("this->IsValidIndex( a_iIndex )");
			return;
		}
		m_pData[a_iIndex] = value;
	}

	// The new last element (zero-filled when it lies in new storage).
	T& Add()
	{
		const int32_t size = m_iSize;
		if (size == kMaxCapacity) {
			base::BrellAssert(1, "Allocation failed.");
			return array_detail::Scratch<T>();
		}
		SetSize(size + 1, 0);
		if (m_iSize != size + 1)
			return array_detail::Scratch<T>();
		return m_pData[size];
	}

	// Moves the later elements down; the capacity stays.
	void RemoveAt(int32_t a_iIndex)
	{
		if (!IsValidIndex(a_iIndex)) {
			ReportCheck("this->IsValidIndex( a_iIndex )");
			return;
		}
		if constexpr (kPlain) {
			std::memmove(static_cast<void*>(m_pData + a_iIndex), m_pData + a_iIndex + 1,
			             static_cast<size_t>(m_iSize - a_iIndex - 1) * sizeof(T));
		} else {
			for (int32_t i = a_iIndex; i + 1 < m_iSize; ++i)
				m_pData[i] = std::move(m_pData[i + 1]);
			ResetSlot(m_pData + m_iSize - 1);
		}
		--m_iSize;
	}

	TValArray& operator=(const TValArray& source)
	{
		if (&source == this)
			return *this;
		SetSize(source.m_iSize);
		FreeExtra();
		// A block that could not be had leaves the target shorter.
		const int32_t n = m_iSize < source.m_iSize ? m_iSize : source.m_iSize;
		for (int32_t i = 0; i < n; ++i)
			*ElementAt(i) = *source.ElementAt(i);
		return *this;
	}

private:
	static void ReportCheck(const char* text) { base::BrellAssert(1, "Assertion failed: '%s'.", text); }

	// Destroys slots [from, to) of an object block.
	static void DestroySlots(T* block, int32_t from, int32_t to)
	{
		if constexpr (!kPlain) {
			for (int32_t i = from; i < to; ++i)
				block[i].~T();
		}
		(void)block;
		(void)from;
		(void)to;
	}

	// Zero bytes, then the construction of what the record holds.
	static void ConstructZeroed(T* slot)
	{
		std::memset(static_cast<void*>(slot), 0, sizeof(T));
		if constexpr (!kPlain)
			::new (static_cast<void*>(slot)) T;
	}
	static void ResetSlot(T* slot)
	{
		slot->~T();
		ConstructZeroed(slot);
	}

	int32_t StepFor(int32_t step) const
	{
		if (step >= 1)
			return step;
		if (step < 0)
			return 0;
		const int32_t eighth = m_iCapacity >> 3;
		if constexpr (G == VALARRAY_GROWTH_COARSE)
			return eighth >= kMaxStep ? kMaxStep : kMinStep;
		return eighth < kMinStep ? kMinStep : eighth > kMaxStep ? kMaxStep : eighth;
	}

	bool Grow(int32_t n, int32_t step)
	{
		const int64_t capacity = static_cast<int64_t>(n) + StepFor(step);
		if (capacity > kMaxCapacity) {
			base::BrellAssert(1, "Allocation failed.");
			return false;
		}
		T* block = Reallocate(static_cast<int32_t>(capacity));
		if (!block)
			return false;
		for (int32_t i = m_iCapacity; i < capacity; ++i)
			ConstructZeroed(block + i);
		m_pData = block;
		m_iCapacity = static_cast<int32_t>(capacity);
		return true;
	}

	// A block of capacity elements holding the first min(capacity, old
	// capacity) slots; the old block is gone on success and kept on failure.
	// Slots past the old capacity are not yet constructed.
	T* Reallocate(int32_t capacity)
	{
		const size_t count = static_cast<size_t>(capacity);
		if (count > SIZE_MAX / sizeof(T)) {
			base::BrellAssert(1, "Allocation failed.");
			return nullptr;
		}
		if constexpr (kPlain) {
			T* block = static_cast<T*>(std::realloc(m_pData, count * sizeof(T)));
			if (!block)
				base::BrellAssert(1, "Allocation failed.");
			return block;
		} else {
			T* block = static_cast<T*>(std::malloc(count * sizeof(T)));
			if (!block) {
				base::BrellAssert(1, "Allocation failed.");
				return nullptr;
			}
			const int32_t kept = capacity < m_iCapacity ? capacity : m_iCapacity;
			for (int32_t i = 0; i < kept; ++i)
				::new (static_cast<void*>(block + i)) T(std::move(m_pData[i]));
			DestroySlots(m_pData, 0, m_iCapacity);
			std::free(m_pData);
			return block;
		}
	}

	T* m_pData = nullptr;
	int32_t m_iSize = 0;
	int32_t m_iCapacity = 0;
};

}  // namespace base
