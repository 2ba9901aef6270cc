// tof::TContainer: the id-allocating container of the terrain object family.
//
// Every item added gets a small integer id from a stack of free ids; items
// stay addressable by id, can be walked in a dense order (the ids in use, in
// the order they were handed out, the last one moving into the place of a
// deleted one), and the id of a deleted item is the next one handed out. The
// capacity doubles from the initial one and never exceeds the ids between the
// smallest and the largest; the invalid id is never handed out. The
// container does not own its items, is never copied, and belongs to the main
// thread. An id or index past the end is reported and answered with a shared
// empty slot.
#pragma once

#include "base/Array.h"
#include "base/Assert.h"
#include "platform/heapwarden/Heapwarden.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tof {

class ITerrainObject;

// A stack of ids; the last entry is the top.
template <class TId>
struct SIDStack
{
	TId* ids = nullptr;
	uint32_t count = 0;
	uint32_t capacity = 0;
};

// TUnused has no effect; it is kept so that the instance keeps its name.
template <class TItem, class TId, TId MinId, TId MaxId, TId InvalidId, int TUnused, uint32_t InitialCapacity>
class TContainer
{
	static_assert(std::is_trivially_copyable_v<TItem>, "items are copied as plain values");
	static_assert(MinId == 0, "ids start at 0");
	static_assert(InvalidId > MaxId && InitialCapacity > 0);

public:
	static constexpr uint32_t kMaxCapacity = static_cast<uint32_t>(MaxId) - MinId + 1;
	static constexpr uint32_t kStackInitialCapacity = 16;

	TContainer() { SetCapacity(InitialCapacity); }
	virtual ~TContainer() { Clear(); }
	TContainer(const TContainer&) = delete;
	TContainer& operator=(const TContainer&) = delete;

	// The item's new id; InvalidId, reported, when every id is in use.
	TId AddItem(TItem item)
	{
		if (m_uItemCount == m_uCapacity) {
			const uint64_t grown = m_uCapacity ? uint64_t(m_uCapacity) * 2 : InitialCapacity;
			SetCapacity(static_cast<uint32_t>(grown < kMaxCapacity ? grown : kMaxCapacity));
		}
		TId id;
		if (!StackPop(m_FreeIds, id))
			return InvalidId;
		StackPush(m_IdsInUse, id);
		m_pItems[id] = item;
		++m_uItemCount;
		return id;
	}

	// Frees the id; the item is not deleted and its slot keeps it. An id not
	// in use is reported and changes nothing.
	void DeleteItem(TId id)
	{
		if (id == InvalidId) {
			base::BrellAssert(1, "Invalid item id.");
			return;
		}
		if (!StackRemoveID(m_IdsInUse, id))
			return;
		StackPush(m_FreeIds, id);
		--m_uItemCount;
	}

	void SetCapacity(uint32_t capacity)
	{
		if (capacity < m_uCapacity) {
			base::BrellAssert(1, "Container's capacity cannot be set to a smaller value.");
			return;
		}
		if (capacity > kMaxCapacity) {
			base::BrellAssert(1, "Range of id_type can only cover a capacity of %d items.", static_cast<int>(kMaxCapacity));
			return;
		}
		if (capacity == m_uCapacity)
			return;
		auto* items = static_cast<TItem*>(memory::MemMemory.Alloc(static_cast<unsigned>(capacity * sizeof(TItem))));
		if (!items) {
			base::BrellAssert(1, "Allocation failed.");
			return;
		}
		memset(static_cast<void*>(items), 0, capacity * sizeof(TItem));
		if (m_pItems)
			memcpy(static_cast<void*>(items), m_pItems, m_uCapacity * sizeof(TItem));
		memory::MemMemory.Free(m_pItems);
		m_pItems = items;
		// Ascending, so that the highest new id is handed out first.
		if (!StackPushRange(m_FreeIds, static_cast<TId>(m_uCapacity), static_cast<TId>(capacity - 1)))
			return;
		m_uCapacity = capacity;
	}

	void Clear()
	{
		memory::MemMemory.Free(m_pItems);
		m_pItems = nullptr;
		StackClear(m_IdsInUse);
		StackClear(m_FreeIds);
		m_uItemCount = 0;
		m_uCapacity = 0;
	}

	bool Empty() const { return m_uItemCount == 0; }
	bool Full() const { return m_uItemCount == m_uCapacity; }
	uint32_t GetCapacity() const { return m_uCapacity; }
	uint32_t GetItemCount() const { return m_uItemCount; }

	// The item of the index-th id in use.
	TItem& GetItemByIndex(uint32_t index)
	{
		if (index >= m_uItemCount) {
			base::array_detail::ReportIndex(index, m_uItemCount);
			return base::array_detail::Scratch<TItem>();
		}
		return m_pItems[m_IdsInUse.ids[index]];
	}
	const TItem& GetItemByIndex(uint32_t index) const { return const_cast<TContainer&>(*this).GetItemByIndex(index); }

	// The index-th id in use; InvalidId past the end.
	TId GetItemIDByIndex(uint32_t index) const { return index < m_uItemCount ? m_IdsInUse.ids[index] : InvalidId; }

	TItem& operator[](TId id)
	{
		if (id == InvalidId || static_cast<uint32_t>(id) >= m_uCapacity) {
			base::BrellAssert(1, "Invalid item id.");
			return base::array_detail::Scratch<TItem>();
		}
		return m_pItems[id];
	}
	const TItem& operator[](TId id) const { return const_cast<TContainer&>(*this)[id]; }

private:
	using SStack = SIDStack<TId>;

	static void StackClear(SStack& stack)
	{
		memory::MemMemory.Free(stack.ids);
		stack = SStack{};
	}

	static bool StackSetCapacity(SStack& stack, uint32_t capacity)
	{
		if (capacity < stack.capacity) {
			base::BrellAssert(1, "The stack must not shrink.");
			return false;
		}
		if (capacity == stack.capacity)
			return true;
		auto* ids = static_cast<TId*>(memory::MemMemory.Alloc(static_cast<unsigned>(capacity * sizeof(TId))));
		if (!ids) {
			base::BrellAssert(1, "Allocation failed.");
			return false;
		}
		if (stack.ids)
			memcpy(ids, stack.ids, stack.count * sizeof(TId));
		memory::MemMemory.Free(stack.ids);
		stack.ids = ids;
		stack.capacity = capacity;
		return true;
	}

	static void StackPush(SStack& stack, TId id)
	{
		if (stack.count == stack.capacity &&
		    !StackSetCapacity(stack, stack.capacity ? stack.capacity * 2 : kStackInitialCapacity))
			return;
		stack.ids[stack.count++] = id;
	}

	static bool StackPop(SStack& stack, TId& id)
	{
		if (stack.count == 0) {
			base::BrellAssert(1, "Stack is empty.");
			return false;
		}
		id = stack.ids[--stack.count];
		return true;
	}

	static bool StackPushRange(SStack& stack, TId first, TId last)
	{
		const uint32_t needed = stack.count + (static_cast<uint32_t>(last) - first + 1);
		if (needed > stack.capacity && !StackSetCapacity(stack, needed)) {
			base::BrellAssert(1, "Stack is full!");
			return false;
		}
		for (uint32_t id = first; id <= last; ++id)
			stack.ids[stack.count++] = static_cast<TId>(id);
		return true;
	}

	static bool StackRemoveID(SStack& stack, TId id)
	{
		if (id > MaxId) {
			base::BrellAssert(1, "Invalid item id.");
			return false;
		}
		if (stack.count == 0) {
			base::BrellAssert(1, "No item ids in stack.");
			return false;
		}
		for (uint32_t i = 0; i < stack.count; ++i) {
			if (stack.ids[i] == id) {
				stack.ids[i] = stack.ids[--stack.count];
				return true;
			}
		}
		base::BrellAssert(1, "id is not within stack.");
		return false;
	}

	TItem* m_pItems = nullptr;
	uint32_t m_uItemCount = 0;
	uint32_t m_uCapacity = 0;
	SStack m_IdsInUse;
	SStack m_FreeIds;
};

// The instance the terrain object lists keep their objects in.
using CTerrainObjectContainer = TContainer<ITerrainObject*, unsigned short, 0, 65534, 65535, 0, 16>;

}  // namespace tof
