#include "net/transport/DataPacket.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

TEST(PacketPool, HandsOutEachPacketOnceThenFallsBackToTheHeap)
{
	ASSERT_EQ(g_pDataPacketPoll, nullptr);
	auto* pool = new cDataPacketPoll();
	EXPECT_EQ(g_pDataPacketPoll, pool);
	ASSERT_TRUE(pool->HasBlock());

	std::vector<cDataPacket*> packets;
	std::set<int> indexes;
	for (int i = 0; i < cDataPacketPoll::kPackets; ++i) {
		packets.push_back(pool->GetPacket());
		indexes.insert(packets.back()->poolIndex);
	}
	EXPECT_EQ(indexes.size(), static_cast<size_t>(cDataPacketPoll::kPackets));
	EXPECT_EQ(*indexes.begin(), 0);
	EXPECT_EQ(*indexes.rbegin(), cDataPacketPoll::kPackets - 1);
	EXPECT_EQ(pool->GetUsedCount(), cDataPacketPoll::kPackets);

	cDataPacket* extra = pool->GetPacket();  // "cDataPacketPoll is full"
	ASSERT_NE(extra, nullptr);
	EXPECT_EQ(extra->poolIndex, -1);
	pool->ReturnPacket(extra);  // freed, not pooled
	EXPECT_EQ(pool->GetUsedCount(), cDataPacketPoll::kPackets);

	// The packet returned last is handed out next; a second return of the
	// same packet is refused, so it is never handed out twice.
	cDataPacket* packet = packets[17];
	pool->ReturnPacket(packet);
	pool->ReturnPacket(packet);
	EXPECT_EQ(pool->GetUsedCount(), cDataPacketPoll::kPackets - 1);
	EXPECT_EQ(pool->GetPacket(), packet);
	cDataPacket* fromHeap = pool->GetPacket();  // the pool is full again
	ASSERT_NE(fromHeap, nullptr);
	EXPECT_EQ(fromHeap->poolIndex, -1);
	pool->ReturnPacket(fromHeap);
	pool->ReturnPacket(nullptr);

	for (cDataPacket* p : packets)
		pool->ReturnPacket(p);
	EXPECT_EQ(pool->GetUsedCount(), 0);
	delete pool;
	EXPECT_EQ(g_pDataPacketPoll, nullptr);
}

