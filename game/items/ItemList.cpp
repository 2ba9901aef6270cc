/*
 * Keeps an item list as a vector of property ids, where 0 marks a free slot. AddItem refills the
 * first 0 before appending, and RemoveItem erases the entry and shifts the later ones down.
 * Lookups resolve an id through the item manager singleton, so with no manager every lookup is
 * null. GetItemInterface clears a stale entry to 0, while GetItemInterfacePtr leaves it in place.
 */
#include "game/items/ItemList.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "game/items/ItemMgr.h"

#include <algorithm>
#include <strings.h>

namespace {

IItemInterface* ObjectOf(int32_t id)
{
	// Id 0 and a missing manager both answer null without asking the manager.
	return id && CItemMgr::m_pSingleton ? CItemMgr::m_pSingleton->GetItemObject(id) : nullptr;
}

bool SameText(const char* given, const base::CString& text)
{
	// An empty name never matches, even against an empty argument.
	return text.length() && strcasecmp(given, text.c_str()) == 0;
}

}  // namespace

CItemList::~CItemList() = default;

IItemInterface* CItemList::GetItemInterface(unsigned index)
{
	if (index >= m_Ids.size() || !m_Ids[index])
		return nullptr;
	IItemInterface* item = ObjectOf(m_Ids[index]);
	// Clearing the entry instead of erasing it keeps the indexes of the other entries stable while
	// a caller iterates.
	if (!item)
		m_Ids[index] = 0;
	return item;
}

IItemInterface* CItemList::GetItemInterfacePtr(unsigned index) const
{
	if (index >= m_Ids.size() || !m_Ids[index])
		return nullptr;
	IItemInterface* item = ObjectOf(m_Ids[index]);
	base::BrellAssert(!item, "CItemList::GetItemInterfacePtr() object does not exist");
	return item;
}

void CItemList::AddItem(int32_t item)
{
	if (!item || Contains(item))
		return;
	// For example, [5, 0, 9] plus 7 gives [5, 7, 9], and [5, 9] plus 7 gives [5, 9, 7].
	auto empty = std::find(m_Ids.begin(), m_Ids.end(), 0);
	if (empty != m_Ids.end())
		*empty = item;
	else
		m_Ids.push_back(item);
}

void CItemList::RemoveItem(int32_t item)
{
	auto it = std::find(m_Ids.begin(), m_Ids.end(), item);
	if (item && it != m_Ids.end())
		m_Ids.erase(it);
}

bool CItemList::Contains(int32_t item) const
{
	return item && std::find(m_Ids.begin(), m_Ids.end(), item) != m_Ids.end();
}

unsigned CItemList::GetItemInterfaceList(const char* type, const char* subtype, IItemInterface** out,
                                         unsigned max) const
{
	unsigned count = 0;
	// With neither a type nor a subtype there is nothing to match, so the answer is 0. A max of 0
	// also gives 0.
	if (!out || (!type && !subtype))
		return 0;
	for (int32_t id : m_Ids) {
		if (count >= max)
			break;
		IItemInterface* item = ObjectOf(id);
		if (!item)
			continue;
		const bool match = subtype ? SameText(subtype, item->GetSubType()) : SameText(type, item->GetType());
		if (match)
			out[count++] = item;
	}
	return count;
}

void CItemList::DeleteItems(const int32_t* keep, unsigned n)
{
	if (!base::blGlobal.bIsAuthority || !CItemMgr::m_pSingleton)
		return;
	std::vector<int32_t> doomed;
	for (int32_t id : m_Ids)
		if (id && !(keep && std::find(keep, keep + n, id) != keep + n))
			doomed.push_back(id);
	for (int32_t id : doomed)
		CItemMgr::m_pSingleton->deleteItem(id);
	// With a keep set the deleted ids stay in the list; later lookups find them stale.
	if (n == 0)
		std::vector<int32_t>().swap(m_Ids);
}
