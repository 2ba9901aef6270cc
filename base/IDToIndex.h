// A sorted table from sparse 32-bit ids (four-character codes and the like)
// to dense indices. Entries stay in ascending id order; an id added again goes
// behind the entries with the same id.
#pragma once

#include "base/Array.h"

#include <cstdint>

namespace base {

struct STable
{
	uint32_t id;
	int32_t index;
};

class CIDToIndex
{
public:
	static constexpr uint32_t kDefaultCapacity = 16;

	CIDToIndex() : m_Table(kDefaultCapacity) {}

	void Add(uint32_t id, int32_t index);
	// The index stored for id, or -1.
	int32_t GetIndex(uint32_t id) const;
	uint32_t GetSize() const { return m_Table.GetSize(); }

private:
	TArray<STable> m_Table;
};

}  // namespace base
