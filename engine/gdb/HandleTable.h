// THandleTable: 32-bit handles for objects that game-database records name.
//
// A record travels between peers and must keep its packed 32-bit layout, so a
// member that names an object of a subsystem (a terrain object, a collision
// object, a simulation body) holds a handle into that subsystem's table, never
// a pointer. A handle carries a generation: once its object is removed, the
// handle stops resolving, even after the slot is reused. 0 is no object.
// A table belongs to the thread of its subsystem (the main thread).
#pragma once

#include <cstdint>
#include <vector>

namespace gdb {

template <class T>
class THandleTable
{
public:
	using Handle = uint32_t;
	static constexpr uint32_t kIndexBits = 20;
	static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
	static constexpr uint32_t kMaxObjects = kIndexMask;          // slot numbers 1..kIndexMask
	static constexpr uint32_t kMaxGeneration = (1u << (32 - kIndexBits)) - 1;

	// The handle of a new entry for object; 0 for a null object or a full table.
	Handle Add(T* object)
	{
		if (!object)
			return 0;
		uint32_t slot;
		if (!m_Free.empty()) {
			slot = m_Free.back();
			m_Free.pop_back();
		} else {
			if (m_Entries.size() >= kMaxObjects)
				return 0;
			m_Entries.push_back(SEntry{});
			slot = static_cast<uint32_t>(m_Entries.size());  // slots count from 1
		}
		SEntry& entry = m_Entries[slot - 1];
		entry.generation = entry.generation >= kMaxGeneration ? 1 : entry.generation + 1;
		entry.object = object;
		++m_Count;
		return slot | (entry.generation << kIndexBits);
	}

	// The object of a live handle; null for 0, a removed or a foreign handle.
	T* Get(Handle handle) const
	{
		const SEntry* entry = Find(handle);
		return entry ? entry->object : nullptr;
	}

	// Ends the handle; false when it was not live.
	bool Remove(Handle handle)
	{
		SEntry* entry = const_cast<SEntry*>(Find(handle));
		if (!entry)
			return false;
		entry->object = nullptr;
		m_Free.push_back(handle & kIndexMask);
		--m_Count;
		return true;
	}

	uint32_t GetCount() const { return m_Count; }

private:
	struct SEntry
	{
		T* object = nullptr;
		uint32_t generation = 0;
	};

	const SEntry* Find(Handle handle) const
	{
		const uint32_t slot = handle & kIndexMask;
		if (slot == 0 || slot > m_Entries.size())
			return nullptr;
		const SEntry& entry = m_Entries[slot - 1];
		if (!entry.object || entry.generation != handle >> kIndexBits)
			return nullptr;
		return &entry;
	}

	std::vector<SEntry> m_Entries;
	std::vector<uint32_t> m_Free;
	uint32_t m_Count = 0;
};

}  // namespace gdb
