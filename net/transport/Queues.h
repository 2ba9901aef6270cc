// The per-host queues of the transport: received reliable payloads
// (cQueueIn: delivered once and in order, early ids held), sent reliable
// payloads awaiting acknowledgement (cQueueOut: a bounded store and a send
// window), and received unreliable payloads (cUnreliableQueueIn: never twice,
// never older than the newest). Ids compare by serial arithmetic, so the
// streams go on across the 2^32 wrap. The packets come from g_pDataPacketPoll
// and go back to it. Used under the transport's lock only.
#pragma once

#include "net/transport/DataPacket.h"

#include <cstdint>
#include <deque>

// Early reliable ids are held in [next expected, next expected + this).
constexpr int kEarlyWindow = 256;
// At most this many reliable payloads in flight (sent, not acknowledged), and
// at most this many payload bytes. The window counts payloads, not ids: a
// stale oldest payload whose acknowledgement was lost (the receiver answers
// no lone duplicate) must not keep newer ids, whose arrival brings the
// acknowledgement, from going. Ids that the receiver cannot hold yet are not
// taken there and are resent.
constexpr int kSendWindowPackets = 256;
constexpr int kSendWindowBytes = 64 * 1024;
// Payloads stored per host, sent or waiting for the window.
constexpr int kOutQueuePackets = 4096;

// Whether a comes before b in serial order.
inline bool SerialBefore(uint32_t a, uint32_t b)
{
	return static_cast<int32_t>(a - b) < 0;
}

enum EQueueAdd
{
	QUEUE_TAKEN,         // stored (ready or held)
	QUEUE_EMPTY,         // no data
	QUEUE_OLD,           // already delivered, or older than the newest
	QUEUE_DUPLICATE,     // already held
	QUEUE_OUT_OF_WINDOW, // too far ahead: not taken, the sender resends it
	QUEUE_NO_MEMORY,
	QUEUE_BAD_PACKET,    // the packet could not be initialised
};

class cQueueIn
{
public:
	cQueueIn() = default;
	~cQueueIn() { Clear(); }
	cQueueIn(const cQueueIn&) = delete;
	cQueueIn& operator=(const cQueueIn&) = delete;

	// Ids are held early within window ids of the next expected one (at most
	// kEarlyWindow).
	EQueueAdd AddPacket(uint32_t id, const uint8_t* data, int length, uint32_t time, int window = kEarlyWindow);
	// The next packet ready for delivery, in id order; null when none.
	cDataPacket* TakeReady();
	bool HoldsPackets() const { return !m_Ready.empty() || m_iEarly > 0; }
	int ReadyCount() const { return static_cast<int>(m_Ready.size()); }
	int EarlyCount() const { return m_iEarly; }
	uint32_t NextExpected() const { return m_uNextId; }
	bool IsHeld(uint32_t id) const;
	// Writes the acknowledgement block (type byte included, at most
	// kAckBlockMaxBytes): base = the next expected id; count = the highest
	// held id - base, at most 255; bit i = id base + i is held. Returns its
	// length.
	int BuildAck(uint8_t* out) const;
	void Clear();

private:
	std::deque<cDataPacket*> m_Ready;
	cDataPacket* m_Early[kEarlyWindow] = {};  // by id % kEarlyWindow
	int m_iEarly = 0;
	uint32_t m_uNextId = 0;
};

class cUnreliableQueueIn
{
public:
	cUnreliableQueueIn() = default;
	~cUnreliableQueueIn() { Clear(); }
	cUnreliableQueueIn(const cUnreliableQueueIn&) = delete;
	cUnreliableQueueIn& operator=(const cUnreliableQueueIn&) = delete;

	EQueueAdd AddPacket(uint32_t id, const uint8_t* data, int length, uint32_t time);
	cDataPacket* TakeReady();
	int ReadyCount() const { return static_cast<int>(m_Ready.size()); }
	uint32_t LowestAcceptable() const { return m_uLowest; }
	void Clear();

private:
	std::deque<cDataPacket*> m_Ready;
	uint32_t m_uLowest = 0;
};

class cQueueOut
{
public:
	cQueueOut() = default;
	~cQueueOut() { Clear(); }
	cQueueOut(const cQueueOut&) = delete;
	cQueueOut& operator=(const cQueueOut&) = delete;

	// Stores a payload under the next id; null (nothing stored) when the
	// store is full or no packet is left. Stored payloads wait for the window.
	cDataPacket* AddPacket(const uint8_t* data, int length, uint32_t now, bool* full = nullptr);
	// The next stored payload that the window lets go, now counted in flight;
	// null when none waits or the window is full.
	cDataPacket* NextToSend();
	// A payload in flight (sent, not acknowledged); null for any other id.
	cDataPacket* Find(uint32_t id) const;
	// Takes a payload in flight out of the queue; the caller returns it to
	// the pool. Null for any other id.
	cDataPacket* Remove(uint32_t id);
	// The payloads in flight before base, lowest first.
	template <typename F> void ForEachInFlightBefore(uint32_t base, F&& f) const
	{
		for (uint32_t id = m_uFrontId; id != m_uNextToSend && SerialBefore(id, base); ++id)
			if (cDataPacket* p = m_Packets[id - m_uFrontId])
				f(p);
	}
	// The lowest-id payload in flight; null when none.
	cDataPacket* Oldest() const;
	// The payload to resend: the lowest-id payload in flight when it was not
	// sent for more than threshold ms and is not last; otherwise the one
	// that has waited longest since it was last sent (the lowest id among
	// equals) when that is more than threshold ms; null when none is due.
	cDataPacket* OldestDue(uint32_t now, uint32_t threshold, const cDataPacket* last = nullptr) const;
	// The same among the payloads of ids before end or last sent before
	// sentBefore only.
	cDataPacket* OldestDueBefore(uint32_t now, uint32_t threshold, const cDataPacket* last, uint32_t end,
	                             uint32_t sentBefore) const;

	int Stored() const { return m_iStored; }
	int InFlight() const { return m_iInFlight; }
	int BytesInFlight() const { return m_iBytesInFlight; }
	uint32_t NextId() const { return m_uNextId; }
	int Added() const { return m_iAdded; }
	void Clear();

private:
	void PopAcknowledged();

	std::deque<cDataPacket*> m_Packets;  // [i] holds id m_uFrontId + i; null once acknowledged
	uint32_t m_uFrontId = 0;
	uint32_t m_uNextId = 0;
	uint32_t m_uNextToSend = 0;
	int m_iStored = 0;
	int m_iAdded = 0;
	int m_iInFlight = 0;
	int m_iBytesInFlight = 0;
};
