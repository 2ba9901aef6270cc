// The pointer vector MotionCore's lists use: with owns on, destroying the
// array deletes every element, front to back, through the element's own
// Delete or Destroy (or delete for a plain class).
#pragma once

#include <cstddef>
#include <new>
#include <vector>

template <class T>
class TMCPointerArray
{
public:
	explicit TMCPointerArray(bool owns, size_t capacity = 0) : m_bOwns(owns)
	{
		if (capacity)
			m_Items.reserve(capacity);
	}
	TMCPointerArray(const TMCPointerArray&) = delete;
	TMCPointerArray& operator=(const TMCPointerArray&) = delete;
	~TMCPointerArray()
	{
		if (m_bOwns)
			DeleteAll();
	}

	void SetOwns(bool owns) { m_bOwns = owns; }
	bool Owns() const { return m_bOwns; }
	int Count() const { return static_cast<int>(m_Items.size()); }
	bool Empty() const { return m_Items.empty(); }
	T* operator[](int i) const { return m_Items[static_cast<size_t>(i)]; }
	T* const* Begin() const { return m_Items.data(); }
	T* const* End() const { return m_Items.data() + m_Items.size(); }
	// False when the heap is out of memory; the array is unchanged then.
	bool Add(T* item)
	{
		try {
			m_Items.push_back(item);
		} catch (const std::bad_alloc&) {
			return false;
		}
		return true;
	}
	// The first place holding item, or -1.
	int Find(const T* item) const
	{
		for (size_t i = 0; i < m_Items.size(); ++i)
			if (m_Items[i] == item)
				return static_cast<int>(i);
		return -1;
	}
	// Takes the place out; the others keep their order. Deletes nothing.
	void RemoveAt(int i) { m_Items.erase(m_Items.begin() + i); }
	void Clear() { m_Items.clear(); }
	void Release() { std::vector<T*>().swap(m_Items); }

	static void DeleteItem(T* item)
	{
		if (!item)
			return;
		if constexpr (requires { item->Delete(); })
			item->Delete();
		else if constexpr (requires { item->Destroy(); })
			item->Destroy();
		else
			delete item;
	}
	// Deletes every element front to back and empties the array.
	void DeleteAll()
	{
		std::vector<T*> items;
		items.swap(m_Items);
		for (T* item : items)
			DeleteItem(item);
	}
	// Deletes every element last first and empties the array.
	void DeleteAllBackwards()
	{
		while (!m_Items.empty()) {
			T* item = m_Items.back();
			m_Items.pop_back();
			DeleteItem(item);
		}
	}

private:
	std::vector<T*> m_Items;
	bool m_bOwns;
};
