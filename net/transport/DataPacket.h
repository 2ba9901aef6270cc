// The packets of the transport's queues (cDataPacket) and the process's pool
// of them (cDataPacketPoll, published in g_pDataPacketPoll): kPackets packets
// in one block and, when they are all out, at most kHeapPackets more from the
// heap; past that GetPacket gives null. Any thread: the pool has a lock of
// its own. A packet returned twice is refused.
#pragma once

#include <cstdint>
#include <mutex>

constexpr int kPacketDataBytes = 1400;

// One payload as the transport's queues hold it.
struct cDataPacket
{
	uint8_t data[kPacketDataBytes];
	uint32_t created;    // application time (ms) of creation
	uint32_t lastSent;   // application time of the last transmission
	uint32_t id;         // reliable or unreliable message id
	int32_t length;      // bytes of data in use
	int32_t sendCount;   // 1 at creation, +1 at every resend
	int32_t host;        // host id, set when the packet is handed to the received list
	int32_t poolIndex;   // -1 for a packet from the heap

	// Sets the times, the id, the length and a send count of 1 and copies the
	// data; a length outside 0..kPacketDataBytes is logged and refused.
	bool Init(uint32_t time, uint32_t packetId, int32_t packetLength, const void* packetData);
};
static_assert(sizeof(cDataPacket) == 1428);

class cDataPacketPoll;

// The process's packet pool, or null: set by its construction, cleared by
// its destruction.
extern cDataPacketPoll* g_pDataPacketPoll;

class cDataPacketPoll
{
public:
	static constexpr int kPackets = 5000;
	static constexpr int kHeapPackets = 5000;  // heap packets out at once, at most

	cDataPacketPoll();
	~cDataPacketPoll();
	cDataPacketPoll(const cDataPacketPoll&) = delete;
	cDataPacketPoll& operator=(const cDataPacketPoll&) = delete;

	// A free packet of the pool; when all are out, a heap packet with pool
	// index -1; null when kHeapPackets heap packets are out or the heap fails.
	cDataPacket* GetPacket();
	// Gives a pool packet back, or frees a heap packet.
	void ReturnPacket(cDataPacket* packet);

	int GetUsedCount() const;
	int GetHeapCount() const;
	// Whether the block of kPackets packets could be allocated.
	bool HasBlock() const { return m_pPackets != nullptr; }

private:
	mutable std::mutex m_Mutex;
	cDataPacket* m_pPackets;
	int* m_pFree;  // stack of free indexes; positions from m_iUsed on are free
	bool* m_pOut;  // per packet: handed out
	int m_iUsed = 0;
	int m_iHeap = 0;
};
