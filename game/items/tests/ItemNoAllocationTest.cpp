// The manager's handling of the frame event (6), the game-logic tick (7)
// and the deletion event (8) over 5,000 resting default items allocates
// nothing, as the engine's memory manager counts allocations (every
// operator new and its own blocks). The benchmark bench/items times the
// same passes.
#include "game/items/tests/ItemTestUtil.h"
#include "platform/heapwarden/Heapwarden.h"

#include <vector>

namespace {

using itemtest::CItemTest;

uint32_t Allocations() { return memory::MemMemory.MemoryStatus().dwAllocations; }

TEST_F(CItemTest, FrameTickAndDeletionOfRestingItemsAllocateNothing)
{
	{
		// Held in a volatile: the allocation cannot be left out.
		const uint32_t before = Allocations();
		int* volatile probe = new int(1);
		const bool counted = Allocations() != before;
		delete probe;
		if (!counted)
			GTEST_SKIP() << "operator new is not counted in this build (sanitizers)";
	}
	constexpr int kItems = 5000;
	std::vector<int32_t> ids;
	ids.reserve(kItems);
	for (int i = 0; i < kItems; ++i)
		ids.push_back(Create("Plain", 100.0 + i, 1.0, 100.0 + i, false));
	ASSERT_EQ(m_pMgr->GetItemCount(), kItems);
	for (const int event : {kItemFrameEvent, 7, static_cast<int>(gdb::gdbEventDeleting)}) {
		SCOPED_TRACE(event);
		const uint32_t before = Allocations();
		for (const int32_t id : ids)
			CItemMgr::ItemEventHandler(static_cast<gdb::EgdbEvent>(event), m_pMgr, id, 0);
		EXPECT_EQ(Allocations() - before, 0u);
	}
	// The deletion event destroyed every object.
	EXPECT_EQ(m_pMgr->GetItemCount(), 0);
}

}  // namespace
