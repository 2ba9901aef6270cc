/*
 * Keeps a fixed block of kPackets packets with a stack of free indexes and a per-packet handed-out
 * flag, all guarded by one mutex. GetPacket pops an index from the stack and, once the block is
 * used up, allocates from the heap, with at most kHeapPackets heap packets out at once.
 * ReturnPacket tells the two kinds apart by address: a packet inside the block goes back on the
 * stack after a double-return check, and anything else is deleted and the heap count drops. The
 * constructor publishes the pool in g_pDataPacketPoll even when the block could not be allocated,
 * and such a pool serves every request from the heap.
 */
#include "net/transport/DataPacket.h"

#include "base/Logging.h"
#include "net/transport/RejectLog.h"

#include <cstring>
#include <new>

namespace {
// Source key of the pool's own warnings in the rejection log.
constexpr uint64_t kPoolSource = 3ull << 48;
}  // namespace

bool cDataPacket::Init(uint32_t time, uint32_t packetId, int32_t packetLength, const void* packetData)
{
	// Refuses a negative length, a length past the data array, or a non-zero length with no
	// source; a zero length with null data is accepted and copies nothing.
	if (packetLength < 0 || packetLength > kPacketDataBytes || (packetLength > 0 && !packetData)) {
		net::RejectLog().Log(kPoolSource, base::LOG_NET | base::LOG_WARN,
		                     "cDataPacket/Init: buffer overflow %u bytes, id %lu, dropping packet",
		                     static_cast<unsigned>(packetLength), static_cast<unsigned long>(packetId));
		return false;
	}
	// Both times start at the creation time, and a send count of 1 marks a packet never resent,
	// which is what Acknowledge checks before it takes a clean round-trip sample.
	created = time;
	lastSent = time;
	id = packetId;
	length = packetLength;
	sendCount = 1;
	if (packetLength > 0)
		memcpy(data, packetData, static_cast<size_t>(packetLength));
	return true;
}

cDataPacketPoll* g_pDataPacketPoll = nullptr;

// The three arrays come from nothrow new, so a failure shows up as null rather than as an
// exception.
cDataPacketPoll::cDataPacketPoll()
    : m_pPackets(new (std::nothrow) cDataPacket[kPackets]),
      m_pFree(new (std::nothrow) int[kPackets]),
      m_pOut(new (std::nothrow) bool[kPackets])
{
	// If any one allocation failed, all three arrays are released and nulled, which leaves a pool
	// that serves only from the heap.
	if (!m_pPackets || !m_pFree || !m_pOut) {
		logging.Log(base::LOG_NET | base::LOG_ERROR, "cDataPacketPoll: no memory for %d packets", kPackets);
		delete[] m_pPackets;
		delete[] m_pFree;
		delete[] m_pOut;
		m_pPackets = nullptr;
		m_pFree = nullptr;
		m_pOut = nullptr;
	} else {
		for (int i = 0; i < kPackets; ++i) {
			// Each packet is zeroed and given its own index, and the free stack starts as 0, 1, 2
			// and so on, so the first GetPacket hands out packet 0.
			memset(&m_pPackets[i], 0, sizeof m_pPackets[i]);
			m_pPackets[i].poolIndex = i;
			m_pFree[i] = i;
			m_pOut[i] = false;
		}
	}
	g_pDataPacketPoll = this;
}

cDataPacketPoll::~cDataPacketPoll()
{
	delete[] m_pPackets;
	delete[] m_pFree;
	delete[] m_pOut;
	// The global is cleared only while it still points at this pool, so destroying some other pool
	// leaves the published one in place.
	if (g_pDataPacketPoll == this)
		g_pDataPacketPoll = nullptr;
}

cDataPacket* cDataPacketPoll::GetPacket()
{
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		// m_iUsed counts the block packets that are out; taking m_pFree[m_iUsed] and then
		// advancing pops the top of the free stack.
		if (m_pPackets && m_iUsed < kPackets) {
			const int index = m_pFree[m_iUsed++];
			m_pOut[index] = true;
			return &m_pPackets[index];
		}
		// The heap count is raised under the lock before the allocation, so concurrent callers
		// cannot pass kHeapPackets between them; a failed allocation gives the slot back below.
		if (m_iHeap >= kHeapPackets)
			return nullptr;
		++m_iHeap;
	}
	net::RejectLog().Log(kPoolSource, base::LOG_WARN, "cDataPacketPoll is full");
	auto* packet = new (std::nothrow) cDataPacket();
	if (packet) {
		packet->poolIndex = -1;
	} else {
		std::lock_guard<std::mutex> lock(m_Mutex);
		--m_iHeap;
	}
	return packet;
}

void cDataPacketPoll::ReturnPacket(cDataPacket* packet)
{
	if (!packet) {
		logging.Log(base::LOG_NET | base::LOG_ERROR, "ReturnPacket - p = 0");
		return;
	}
	// Only a handed-out packet of this pool's block goes back on the stack
	// (the index is taken from the address, not from the packet's own
	// field); a second return of the same packet is refused, so that no
	// packet is ever handed out twice. Anything else came from the heap.
	const auto address = reinterpret_cast<uintptr_t>(packet);
	const auto first = reinterpret_cast<uintptr_t>(m_pPackets);
	// Worked example with 1428-byte packets: an address 2856 bytes past the first packet lies in
	// the block, gets index 2 and leaves a remainder of 0.
	const bool inBlock = m_pPackets && address >= first && address < first + sizeof(cDataPacket) * kPackets;
	if (inBlock) {
		const auto offset = address - first;
		const int index = static_cast<int>(offset / sizeof(cDataPacket));
		std::unique_lock<std::mutex> lock(m_Mutex);
		// A pointer into the middle of a packet, or one whose flag is already clear, is only
		// logged; nothing is pushed.
		if (offset % sizeof(cDataPacket) != 0 || !m_pOut[index]) {
			lock.unlock();
			logging.Log(base::LOG_NET | base::LOG_ERROR, "cDataPacketPoll: packet %d returned twice", index);
			return;
		}
		m_pOut[index] = false;
		packet->poolIndex = index;
		// Decrementing m_iUsed and storing at that position pushes the index back, so the next
		// GetPacket hands this packet out again.
		m_pFree[--m_iUsed] = index;
		return;
	}
	net::RejectLog().Log(kPoolSource, base::LOG_WARN, "cDataPacketPoll returned not polled packet");
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		// The count never drops below zero, so a heap pointer returned while no heap packets are
		// counted leaves the count at zero.
		if (m_iHeap > 0)
			--m_iHeap;
	}
	delete packet;
}

int cDataPacketPoll::GetUsedCount() const
{
	std::lock_guard<std::mutex> lock(m_Mutex);
	return m_iUsed;
}

int cDataPacketPoll::GetHeapCount() const
{
	std::lock_guard<std::mutex> lock(m_Mutex);
	return m_iHeap;
}
