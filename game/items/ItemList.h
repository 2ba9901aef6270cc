// Item lists: an ordered set of item property ids with access to the items'
// engine objects through the item manager. The manager keeps one list per
// item type; every item owner keeps the list of what it carries. Lists hold
// ids only, never references: an item that is gone leaves a stale id that a
// lookup skips or clears (an entry 0 is an empty slot). Main thread only.
// The order of the virtual operations is part of the interface.
#pragma once

#include "base/Vector3D.h"

#include <cstdint>
#include <vector>

class IItemInterface;

class IItemList
{
public:
	using iterator = std::vector<int32_t>::iterator;
	using const_iterator = std::vector<int32_t>::const_iterator;

	// Entries, empty slots included.
	virtual unsigned GetItemCount() const = 0;
	// The entry's engine object; null out of range or for an empty slot. An
	// entry whose item has no engine object any more becomes 0.
	virtual IItemInterface* GetItemInterface(unsigned index) = 0;
	virtual void GetItemInterfaceListNear(base::SVector3D& position, std::vector<int32_t>& out) const = 0;
	// Nothing when present; else into the first empty slot, else appended.
	virtual void AddItem(int32_t item) = 0;
	// Removes the first entry of the id and closes the gap.
	virtual void RemoveItem(int32_t item) = 0;
	virtual bool Contains(int32_t item) const = 0;
	// Copies up to max engine objects whose subtype matches (ignoring case),
	// or whose type matches when no subtype is given; empty and stale entries
	// are skipped. The number copied.
	virtual unsigned GetItemInterfaceList(const char* type, const char* subtype, IItemInterface** out,
	                                      unsigned max) const = 0;
	virtual iterator i_begin() = 0;
	virtual const_iterator i_begin() const = 0;
	virtual iterator i_end() = 0;
	virtual const_iterator i_end() const = 0;

protected:
	~IItemList() = default;
};

class CItemList : public IItemList
{
public:
	CItemList() = default;
	virtual ~CItemList();

	unsigned GetItemCount() const override { return static_cast<unsigned>(m_Ids.size()); }
	IItemInterface* GetItemInterface(unsigned index) override;
	void GetItemInterfaceListNear(base::SVector3D&, std::vector<int32_t>&) const override {}
	void AddItem(int32_t item) override;
	void RemoveItem(int32_t item) override;
	bool Contains(int32_t item) const override;
	unsigned GetItemInterfaceList(const char* type, const char* subtype, IItemInterface** out,
	                              unsigned max) const override;
	iterator i_begin() override { return m_Ids.begin(); }
	const_iterator i_begin() const override { return m_Ids.begin(); }
	iterator i_end() override { return m_Ids.end(); }
	const_iterator i_end() const override { return m_Ids.end(); }

	// Like GetItemInterface, but a stale entry stays (and asserts).
	virtual IItemInterface* GetItemInterfacePtr(unsigned index) const;

	std::vector<int32_t>& GetList() { return m_Ids; }
	// Authority only: deletes every item of the list not among the n ids of
	// keep. Without a keep set the list is emptied as well.
	void DeleteItems(const int32_t* keep, unsigned n);

private:
	std::vector<int32_t> m_Ids;
};
