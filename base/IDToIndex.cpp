/*
 * Add keeps the table sorted by inserting behind every entry whose id is not above the new one.
 * GetIndex finds an entry by halving.
 */
#include "base/IDToIndex.h"

namespace base {

void CIDToIndex::Add(uint32_t id, int32_t index)
{
	uint32_t position = 0;
	while (position < m_Table.GetSize() && m_Table[position].id <= id)
		++position;
	m_Table.Insert(position, STable{id, index});
}

int32_t CIDToIndex::GetIndex(uint32_t id) const
{
	const uint32_t count = m_Table.GetSize();
	if (count == 0)
		return -1;
	uint32_t lo = 0;
	uint32_t hi = count;
	int64_t previous = -1;
	for (;;) {
		const uint32_t mid = lo + (hi - lo) / 2;
		// A midpoint that repeats means the range no longer shrinks, so id is absent.
		if (mid == previous)
			return -1;
		const STable& entry = m_Table[mid];
		if (id < entry.id)
			hi = mid;
		else
			lo = mid;
		previous = mid;
		if (entry.id == id)
			return entry.index;
	}
}

}  // namespace base
