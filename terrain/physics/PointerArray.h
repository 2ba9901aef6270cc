// TPointerArray<T*, T>: an array of pointers that may own what it points to.
//
// An owning array deletes its elements (through their virtual destructor)
// when it goes; a non-owning one only forgets them. A copy shares the
// pointers but never owns them, so that no element is deleted twice.
// Remove, Erase and erase_quick delete the element they take out (Remove
// and erase_quick when asked), whatever the owner flag says, as does
// RemoveAll. Not thread-safe.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

template <class TPointer, class T>
class TPointerArray
{
	static_assert(std::is_same_v<TPointer, T*>, "TPointerArray<T*, T>");
	static_assert(std::has_virtual_destructor_v<T>, "elements are deleted through their virtual destructor");

public:
	using iterator = typename std::vector<T*>::iterator;
	using const_iterator = typename std::vector<T*>::const_iterator;

	TPointerArray() : m_bOwner(false) {}
	explicit TPointerArray(bool owner) : m_bOwner(owner) {}
	TPointerArray(const TPointerArray& source) : m_Items(source.m_Items), m_bOwner(false) {}
	// Deletes what this array owned, then shares the source's pointers
	// without owning them.
	TPointerArray& operator=(const TPointerArray& source)
	{
		if (this != &source) {
			if (m_bOwner)
				DeleteAll(true);
			m_Items = source.m_Items;
			m_bOwner = false;
		}
		return *this;
	}
	virtual ~TPointerArray()
	{
		if (m_bOwner)
			DeleteAll(true);
	}

	bool IsOwner() const { return m_bOwner; }
	std::size_t size() const { return m_Items.size(); }
	bool empty() const { return m_Items.empty(); }
	std::size_t capacity() const { return m_Items.capacity(); }
	void reserve(std::size_t n) { m_Items.reserve(n); }
	void push_back(T* item) { m_Items.push_back(item); }
	T* operator[](std::size_t i) const { return m_Items[i]; }
	iterator begin() { return m_Items.begin(); }
	iterator end() { return m_Items.end(); }
	const_iterator begin() const { return m_Items.begin(); }
	const_iterator end() const { return m_Items.end(); }

	// The first element equal to item goes, the order of the rest kept; it
	// is deleted when deleteIt is set. An item not in the array is ignored.
	void Remove(T* item, bool deleteIt)
	{
		for (iterator it = m_Items.begin(); it != m_Items.end(); ++it)
			if (*it == item) {
				if (deleteIt)
					delete item;
				m_Items.erase(it);
				return;
			}
	}
	// Deletes the element at it and takes it out, the order kept; the
	// iterator to the next element.
	iterator Erase(iterator it)
	{
		delete *it;
		return m_Items.erase(it);
	}
	void Remove(iterator it) { Erase(it); }
	// Takes the element at it out by moving the last one into its place
	// (the order is not kept); the last one taken frees the buffer.
	iterator erase_quick(iterator it, bool deleteIt)
	{
		if (deleteIt)
			delete *it;
		if (m_Items.size() == 1) {
			std::vector<T*>().swap(m_Items);
			return m_Items.end();
		}
		*it = m_Items.back();
		const auto at = it - m_Items.begin();
		m_Items.pop_back();
		return m_Items.begin() + at;
	}
	// Deletes every element, first to last or last to first, and frees the
	// buffer.
	void RemoveAll(bool forward)
	{
		DeleteAll(forward);
		std::vector<T*>().swap(m_Items);
	}

private:
	void DeleteAll(bool forward)
	{
		if (forward) {
			for (T*& item : m_Items) {
				delete item;
				item = nullptr;
			}
		} else {
			for (auto it = m_Items.rbegin(); it != m_Items.rend(); ++it) {
				delete *it;
				*it = nullptr;
			}
		}
	}

	std::vector<T*> m_Items;
	bool m_bOwner;
};
