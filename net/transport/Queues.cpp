/*
 * Implements the per-host queues over packets borrowed from g_pDataPacketPoll. A reliable payload
 * carrying the next expected id goes to the ready list; a later one waits in ring slot id %
 * kEarlyWindow. Each arrival of the expected id drains the run of held successors. The outgoing
 * queue keeps a deque indexed from m_uFrontId: ids below m_uNextToSend are in flight, the rest
 * wait for the window, and acknowledged entries turn null until they reach the front. Packets
 * handed out by TakeReady or Remove belong to the caller, and Clear returns the rest to the pool.
 */
#include "net/transport/Queues.h"

#include "net/transport/Command.h"
#include "net/transport/Datagram.h"

#include <cstring>

namespace {

// Null packets are skipped, so Clear can pass empty ring slots.
void Return(cDataPacket* packet)
{
	if (packet && g_pDataPacketPoll)
		g_pDataPacketPoll->ReturnPacket(packet);
}

// A pool packet holding the payload; status tells why there is none.
cDataPacket* MakePacket(uint32_t id, const uint8_t* data, int length, uint32_t time, EQueueAdd& status)
{
	cDataPacket* packet = g_pDataPacketPoll ? g_pDataPacketPoll->GetPacket() : nullptr;
	if (!packet) {
		status = QUEUE_NO_MEMORY;
		return nullptr;
	}
	// A packet that fails Init goes straight back, so the pool keeps it.
	if (!packet->Init(time, id, length, data)) {
		Return(packet);
		status = QUEUE_BAD_PACKET;
		return nullptr;
	}
	packet->host = 0;
	status = QUEUE_TAKEN;
	return packet;
}

cDataPacket* TakeFront(std::deque<cDataPacket*>& list)
{
	if (list.empty())
		return nullptr;
	cDataPacket* packet = list.front();
	list.pop_front();
	return packet;
}

void ReturnAll(std::deque<cDataPacket*>& list)
{
	for (cDataPacket* p : list)
		Return(p);
	list.clear();
}

}  // namespace

// --- cQueueIn ---

EQueueAdd cQueueIn::AddPacket(uint32_t id, const uint8_t* data, int length, uint32_t time, int window)
{
	if (!data || length <= 0)
		return QUEUE_EMPTY;
	if (SerialBefore(id, m_uNextId))
		return QUEUE_OLD;
	if (window > kEarlyWindow)
		window = kEarlyWindow;
	// Unsigned distance from the next expected id; older ids were already refused. With next 10
	// and id 12, ahead is 2.
	const uint32_t ahead = id - m_uNextId;
	if (ahead >= static_cast<uint32_t>(window))
		return QUEUE_OUT_OF_WINDOW;
	// The expected id's slot is always empty: held ids sit 1 to kEarlyWindow - 1 ahead, and the
	// drain loop below empties each slot it reaches.
	if (ahead > 0 && m_Early[id % kEarlyWindow])
		return QUEUE_DUPLICATE;
	EQueueAdd status = QUEUE_TAKEN;
	cDataPacket* packet = MakePacket(id, data, length, time, status);
	if (!packet)
		return status;
	if (ahead > 0) {
		m_Early[id % kEarlyWindow] = packet;
		++m_iEarly;
		return QUEUE_TAKEN;
	}
	m_Ready.push_back(packet);
	++m_uNextId;
	// Moves held successors to ready in id order. With next 10 and ids 11 and 12 held, an arriving
	// 10 readies 10, 11 and 12 and leaves next at 13.
	while (cDataPacket*& held = m_Early[m_uNextId % kEarlyWindow]) {
		m_Ready.push_back(held);
		held = nullptr;
		--m_iEarly;
		++m_uNextId;
	}
	return QUEUE_TAKEN;
}

cDataPacket* cQueueIn::TakeReady()
{
	return TakeFront(m_Ready);
}

bool cQueueIn::IsHeld(uint32_t id) const
{
	const uint32_t ahead = id - m_uNextId;
	// Offset 0 is the expected id, which is never held, so only offsets 1 to kEarlyWindow - 1 can
	// be true.
	return ahead > 0 && ahead < static_cast<uint32_t>(kEarlyWindow) && m_Early[id % kEarlyWindow] != nullptr;
}

int cQueueIn::BuildAck(uint8_t* out) const
{
	uint32_t highest = 0;  // distance of the highest held id from base
	if (m_iEarly > 0)
		for (uint32_t ahead = 1; ahead < static_cast<uint32_t>(kEarlyWindow); ++ahead)
			if (m_Early[(m_uNextId + ahead) % kEarlyWindow])
				highest = ahead;
	const int count = highest > static_cast<uint32_t>(kAckMaxCount) ? kAckMaxCount : static_cast<int>(highest);
	out[0] = BLOCK_ACK;
	PutBigEndian32(m_uNextId, out + 1);
	out[5] = static_cast<uint8_t>(count);
	const int bitmapBytes = (count + 7) / 8;
	memset(out + kAckHeadBytes, 0, static_cast<size_t>(bitmapBytes));
	// Bits are set most significant first: i = 9 sets 0x40 in the second bitmap byte. Bit 0, the
	// base, is never set.
	for (int i = 0; i < count; ++i)
		if (IsHeld(m_uNextId + static_cast<uint32_t>(i)))
			out[kAckHeadBytes + (i >> 3)] |= static_cast<uint8_t>(0x80 >> (i & 7));
	return kAckHeadBytes + bitmapBytes;
}

void cQueueIn::Clear()
{
	ReturnAll(m_Ready);
	for (cDataPacket*& p : m_Early) {
		Return(p);
		p = nullptr;
	}
	m_iEarly = 0;
}

// --- cUnreliableQueueIn ---

EQueueAdd cUnreliableQueueIn::AddPacket(uint32_t id, const uint8_t* data, int length, uint32_t time)
{
	if (!data || length <= 0)
		return QUEUE_EMPTY;
	if (SerialBefore(id, m_uLowest))
		return QUEUE_OLD;
	EQueueAdd status = QUEUE_TAKEN;
	cDataPacket* packet = MakePacket(id, data, length, time, status);
	if (!packet)
		return status;
	// The newest id wins. After 3, id 5 raises the lowest to 6, so 4 is never delivered and a
	// repeated 5 counts as old.
	m_uLowest = id + 1;
	m_Ready.push_back(packet);
	return QUEUE_TAKEN;
}

cDataPacket* cUnreliableQueueIn::TakeReady()
{
	return TakeFront(m_Ready);
}

void cUnreliableQueueIn::Clear()
{
	ReturnAll(m_Ready);
}

// --- cQueueOut ---

cDataPacket* cQueueOut::AddPacket(const uint8_t* data, int length, uint32_t now, bool* full)
{
	if (full)
		*full = false;
	if (!data || length <= 0)
		return nullptr;
	// *full lets the caller tell a full store from a pool failure, which also returns null.
	if (m_iStored >= kOutQueuePackets) {
		if (full)
			*full = true;
		return nullptr;
	}
	EQueueAdd status = QUEUE_TAKEN;
	cDataPacket* packet = MakePacket(m_uNextId, data, length, now, status);
	if (!packet)
		return nullptr;
	m_Packets.push_back(packet);
	++m_uNextId;
	++m_iStored;
	++m_iAdded;
	return packet;
}

cDataPacket* cQueueOut::NextToSend()
{
	if (m_uNextToSend == m_uNextId)
		return nullptr;
	if (m_iInFlight >= kSendWindowPackets)
		return nullptr;
	// Waiting payloads are never acknowledged, so this slot is not null.
	cDataPacket* packet = m_Packets[m_uNextToSend - m_uFrontId];
	// An empty window always lets one payload go, even one larger than kSendWindowBytes, so a
	// large payload cannot stall the queue.
	if (m_iBytesInFlight > 0 && m_iBytesInFlight + packet->length > kSendWindowBytes)
		return nullptr;
	++m_uNextToSend;
	++m_iInFlight;
	m_iBytesInFlight += packet->length;
	return packet;
}

cDataPacket* cQueueOut::Find(uint32_t id) const
{
	// Only ids in [front, next to send) are in flight. An acknowledged id there finds a null slot,
	// so a repeated Remove returns null and changes no counters.
	if (SerialBefore(id, m_uFrontId) || !SerialBefore(id, m_uNextToSend))
		return nullptr;
	return m_Packets[id - m_uFrontId];
}

cDataPacket* cQueueOut::Remove(uint32_t id)
{
	cDataPacket* packet = Find(id);
	if (!packet)
		return nullptr;
	m_Packets[id - m_uFrontId] = nullptr;
	// Nulling in place keeps later ids' indices valid. Acknowledging 7 while 5 and 6 are
	// outstanding pops nothing.
	--m_iStored;
	--m_iInFlight;
	m_iBytesInFlight -= packet->length;
	PopAcknowledged();
	return packet;
}

void cQueueOut::PopAcknowledged()
{
	// Stops at the first unacknowledged id, or at the waiting payloads, which are never null.
	while (!m_Packets.empty() && !m_Packets.front()) {
		m_Packets.pop_front();
		++m_uFrontId;
	}
}

cDataPacket* cQueueOut::Oldest() const
{
	// The front entry is not null here, because PopAcknowledged drops leading nulls after every
	// Remove.
	return m_uFrontId != m_uNextToSend ? m_Packets.front() : nullptr;
}

cDataPacket* cQueueOut::OldestDue(uint32_t now, uint32_t threshold, const cDataPacket* last) const
{
	// Every in-flight id lies before m_uNextToSend, so every payload in flight is a candidate.
	return OldestDueBefore(now, threshold, last, m_uNextToSend, now);
}

cDataPacket* cQueueOut::OldestDueBefore(uint32_t now, uint32_t threshold, const cDataPacket* last, uint32_t end,
                                        uint32_t sentBefore) const
{
	auto candidate = [&](const cDataPacket* p) {
		return SerialBefore(p->id, end) || SerialBefore(p->lastSent, sentBefore);
	};
	cDataPacket* lowest = Oldest();
	// The lowest id wins over ones that have waited longer, unless it is last, the payload just
	// resent.
	if (lowest && lowest != last && now - lowest->lastSent > threshold && candidate(lowest))
		return lowest;
	cDataPacket* longest = nullptr;
	for (uint32_t id = m_uFrontId; id != m_uNextToSend; ++id) {
		cDataPacket* p = m_Packets[id - m_uFrontId];
		// Strict > keeps the lowest id among ties. Unsigned now - lastSent stays correct across a
		// timer wrap.
		if (p && candidate(p) && (!longest || now - p->lastSent > now - longest->lastSent))
			longest = p;
	}
	return longest && now - longest->lastSent > threshold ? longest : nullptr;
}

void cQueueOut::Clear()
{
	ReturnAll(m_Packets);
	// Ids move on rather than restart, so a payload added later gets a new id. m_iAdded is kept.
	m_uFrontId = m_uNextId;
	m_uNextToSend = m_uNextId;
	m_iStored = 0;
	m_iInFlight = 0;
	m_iBytesInFlight = 0;
}
