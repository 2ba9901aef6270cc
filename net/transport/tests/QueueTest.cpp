/*
 * Drives the transport's queues and round-trip ring directly: cQueueIn orders reliable ids,
 * cUnreliableQueueIn keeps only ids newer than its newest, cQueueOut stores payloads and lets a
 * bounded window of them go, and CRttRing averages its smallest samples. Each queue test builds a
 * CNetEnvironment for the packet pool, returns every packet it takes, and ends by checking that
 * the pool counts none in use.
 */
#include "net/transport/tests/NetTestUtil.h"

#include <vector>

using nettest::Bytes;
using nettest::CNetEnvironment;

namespace {

const uint8_t kPayload[4] = {1, 2, 3, 4};

// Returns each packet to the pool as soon as it is taken, so ids come out in delivery order and no
// packet stays counted as used.
template <typename Queue> std::vector<uint32_t> DrainIds(Queue& q)
{
	std::vector<uint32_t> ids;
	while (cDataPacket* p = q.TakeReady()) {
		ids.push_back(p->id);
		g_pDataPacketPoll->ReturnPacket(p);
	}
	return ids;
}

// Byte 0 is the block type, bytes 1..4 the base, byte 5 the count, then the bitmap; BuildAck
// returns how many bytes it wrote.
Bytes Ack(const cQueueIn& q)
{
	uint8_t out[kAckBlockMaxBytes];
	const int n = q.BuildAck(out);
	return Bytes(out, out + n);
}

}  // namespace

TEST(QueueIn, DeliversOnceInOrderAndAcknowledgesWhatItHolds)
{
	CNetEnvironment env;
	cQueueIn q;
	EXPECT_EQ(Ack(q), (Bytes{0, 0, 0, 0, 0, 0}));
	EXPECT_EQ(q.AddPacket(0, kPayload, 4, 1), QUEUE_TAKEN);
	EXPECT_EQ(DrainIds(q), (std::vector<uint32_t>{0}));
	EXPECT_EQ(q.AddPacket(2, kPayload, 4, 1), QUEUE_TAKEN);
	EXPECT_EQ(q.AddPacket(3, kPayload, 4, 1), QUEUE_TAKEN);
	// With id 1 missing, 2 and 3 wait early, so nothing is ready.
	EXPECT_TRUE(DrainIds(q).empty());
	// Base 1, count 2 (the highest held id, 3, is left out), bit 1 for id 2.
	EXPECT_EQ(Ack(q), (Bytes{0, 0, 0, 0, 1, 2, 0x40}));
	// Id 3 is held already; id 0 was delivered, so it is old.
	EXPECT_EQ(q.AddPacket(3, kPayload, 4, 1), QUEUE_DUPLICATE);
	EXPECT_EQ(q.AddPacket(0, kPayload, 4, 1), QUEUE_OLD);
	EXPECT_EQ(q.AddPacket(1, kPayload, 4, 1), QUEUE_TAKEN);
	EXPECT_EQ(DrainIds(q), (std::vector<uint32_t>{1, 2, 3}));
	EXPECT_FALSE(q.HoldsPackets());
	EXPECT_EQ(q.AddPacket(2, kPayload, 4, 1), QUEUE_OLD);
	// A zero-length payload is refused as empty rather than held as the early id 5.
	EXPECT_EQ(q.AddPacket(5, nullptr, 0, 1), QUEUE_EMPTY);
	EXPECT_EQ(g_pDataPacketPoll->GetUsedCount(), 0);
}

TEST(QueueIn, HoldsEarlyIdsOnlyWithinItsWindow)
{
	CNetEnvironment env;
	cQueueIn q;
	EXPECT_EQ(q.AddPacket(kEarlyWindow, kPayload, 4, 1), QUEUE_OUT_OF_WINDOW);
	EXPECT_EQ(q.AddPacket(0xFFFFFFFFu, kPayload, 4, 1), QUEUE_OLD);  // serially before 0
	EXPECT_EQ(q.AddPacket(0x7FFFFFFFu, kPayload, 4, 1), QUEUE_OUT_OF_WINDOW);
	EXPECT_EQ(q.AddPacket(kEarlyWindow - 1, kPayload, 4, 1), QUEUE_TAKEN);
	// The fifth argument narrows the window: with 16, id 16 is out and 15 is taken.
	EXPECT_EQ(q.AddPacket(300, kPayload, 4, 1, 16), QUEUE_OUT_OF_WINDOW);
	EXPECT_EQ(q.AddPacket(16, kPayload, 4, 1, 16), QUEUE_OUT_OF_WINDOW);
	EXPECT_EQ(q.AddPacket(15, kPayload, 4, 1, 16), QUEUE_TAKEN);
	// The count stops at 255 ids from the base.
	const Bytes ack = Ack(q);
	ASSERT_EQ(ack.size(), static_cast<size_t>(kAckBlockMaxBytes));
	EXPECT_EQ(ack[5], 255);
	// Id 15 sits 15 past base 0: byte 6 + 1, mask 0x80 >> 7, so offsets run from each byte's high
	// bit.
	EXPECT_EQ(ack[6 + 15 / 8], 0x80 >> (15 % 8));
	EXPECT_EQ(q.EarlyCount(), 2);
	for (uint32_t id = 0; id < 15; ++id)
		q.AddPacket(id, kPayload, 4, 1);
	// Ids 0..14 close the gap: 16 packets come out, next expected becomes 16, and kEarlyWindow - 1
	// stays held.
	EXPECT_EQ(DrainIds(q).size(), 16u);
	EXPECT_EQ(q.NextExpected(), 16u);
	EXPECT_EQ(q.EarlyCount(), 1);
	q.Clear();
	EXPECT_EQ(g_pDataPacketPoll->GetUsedCount(), 0);
}

TEST(UnreliableQueueIn, DropsAnythingOlderThanTheNewestAcrossTheWrap)
{
	CNetEnvironment env;
	cUnreliableQueueIn q;
	for (uint32_t id : {5u, 4u, 6u, 6u})
		q.AddPacket(id, kPayload, 4, 1);
	EXPECT_EQ(DrainIds(q), (std::vector<uint32_t>{5, 6}));
	// A counter that has run up to 0xFFFFFFFE goes on at 0.
	cUnreliableQueueIn w;
	for (uint32_t id : {0x40000000u, 0x80000000u, 0xC0000000u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0u, 0xFFFFFFFFu, 1u})
		w.AddPacket(id, kPayload, 4, 1);
	// Each step is under half the range, so every id is newer than the one before, 0 after
	// 0xFFFFFFFF included; the second 0xFFFFFFFF is older than 0 and dropped.
	EXPECT_EQ(DrainIds(w), (std::vector<uint32_t>{0x40000000u, 0x80000000u, 0xC0000000u, 0xFFFFFFFEu, 0xFFFFFFFFu,
	                                              0u, 1u}));
	EXPECT_EQ(w.LowestAcceptable(), 2u);
}

TEST(QueueOut, StoresFirstThenLetsTheWindowGo)
{
	CNetEnvironment env;
	cQueueOut q;
	EXPECT_EQ(q.AddPacket(kPayload, 0, 1), nullptr);
	for (int i = 0; i < kSendWindowPackets + 2; ++i)
		ASSERT_NE(q.AddPacket(kPayload, 4, 1), nullptr);
	int sent = 0;
	while (q.NextToSend())
		++sent;
	EXPECT_EQ(sent, kSendWindowPackets);
	EXPECT_EQ(q.InFlight(), kSendWindowPackets);
	// Only ids in flight are found; acknowledging the oldest lets one more go.
	EXPECT_EQ(q.Find(kSendWindowPackets), nullptr);
	// Remove hands the packet to the caller to return to the pool; freeing its slot lets id
	// kSendWindowPackets go.
	cDataPacket* first = q.Remove(0);
	ASSERT_NE(first, nullptr);
	g_pDataPacketPoll->ReturnPacket(first);
	EXPECT_EQ(q.Remove(0), nullptr);
	ASSERT_NE(q.NextToSend(), nullptr);
	EXPECT_EQ(q.NextToSend(), nullptr);
	// The window counts payloads: one acknowledged in the middle lets one
	// more go while the oldest still waits.
	g_pDataPacketPoll->ReturnPacket(q.Remove(5));
	ASSERT_NE(q.NextToSend(), nullptr);
	EXPECT_EQ(q.NextToSend(), nullptr);
	EXPECT_EQ(q.Oldest()->id, 1u);
	int before = 0;
	q.ForEachInFlightBefore(0xFFFFFFFFu, [&](cDataPacket*) { ++before; });
	EXPECT_EQ(before, 0);  // serially before every id in flight: nothing
	q.ForEachInFlightBefore(10, [&](cDataPacket*) { ++before; });
	EXPECT_EQ(before, 8);  // 1..9 without 5
	before = 0;
	q.ForEachInFlightBefore(100000, [&](cDataPacket*) { ++before; });
	EXPECT_EQ(before, kSendWindowPackets);  // never the ids not yet sent
	q.Clear();
	EXPECT_EQ(g_pDataPacketPoll->GetUsedCount(), 0);
}

TEST(QueueOut, BoundsItsStoreAndItsBytesInFlight)
{
	CNetEnvironment env;
	cQueueOut q;
	Bytes big(1000, 1);
	bool full = false;
	for (int i = 0; i < kOutQueuePackets; ++i)
		ASSERT_NE(q.AddPacket(big.data(), 1000, 1, &full), nullptr);
	EXPECT_EQ(q.AddPacket(big.data(), 1000, 1, &full), nullptr);
	EXPECT_TRUE(full);
	EXPECT_EQ(q.NextId(), static_cast<uint32_t>(kOutQueuePackets));
	int sent = 0;
	while (q.NextToSend())
		++sent;
	// With 1000-byte payloads the byte bound, not the packet window, stops the sends.
	EXPECT_EQ(sent, kSendWindowBytes / 1000);
	EXPECT_LE(q.BytesInFlight(), kSendWindowBytes);
	q.Clear();
}

TEST(RttRing, MeansOfTheSmallestSamples)
{
	CRttRing r;
	EXPECT_DOUBLE_EQ(r.Mean(70), 999.0);
	for (uint32_t s = 1; s <= 32; ++s)
		r.Add(s * 10);
	// The counts fit the percentage of 32 rounded up: 70% is 22.4, so 23; 20% is 6.4, so 7; 1% is
	// 0.32, so 1.
	EXPECT_DOUBLE_EQ(r.Mean(70), 120.0);  // 23 smallest: 10..230
	EXPECT_DOUBLE_EQ(r.Mean(20), 40.0);   // 7 smallest: 10..70
	EXPECT_DOUBLE_EQ(r.Mean(0), 165.0);   // all 32
	EXPECT_DOUBLE_EQ(r.Mean(101), 165.0);
	EXPECT_DOUBLE_EQ(r.Mean(1), 10.0);    // k = 1
	r.Add(0xFFFFFFFFu);                   // replaces the oldest (10), compared unsigned
	EXPECT_DOUBLE_EQ(r.Mean(1), 20.0);
}
