// One remote peer of the transport (cRemoteHost): its queues, its round-trip
// and ping rings, its acknowledgement block and traffic counters. Owned and
// used by MTUDP under its lock.
#pragma once

#include "net/transport/Datagram.h"
#include "net/transport/Queues.h"

#include <cstdint>

constexpr int kRttSamples = 32;
constexpr uint32_t kRttPresetMs = 999;
// No resend before this many ms: half a frame at 30 Hz, so that a loopback
// or LAN round trip of 0 ms does not resend everything at once.
constexpr uint32_t kMinResendThresholdMs = 16;

// The last kRttSamples samples of a round trip, preset to kRttPresetMs.
class CRttRing
{
public:
	CRttRing();
	void Add(uint32_t sample);
	// The mean of the k smallest samples, k = ceiling(percentage x 0.32); a
	// percentage not above 0 or above 100 counts as 100.
	double Mean(int percentage) const;

private:
	uint32_t m_Samples[kRttSamples];
	int m_iNext = 0;
};

// Blocks and their bytes per direction (0 received, 1 sent) and kind (0
// acknowledgement, 1 reliable, 2 unreliable) since the service last took them.
struct STrafficCounts
{
	uint32_t blocks[2][3] = {};
	uint32_t bytes[2][3] = {};
};

class cRemoteHost
{
public:
	cRemoteHost(int32_t id, uint32_t address, uint16_t port, uint32_t now);
	cRemoteHost(const cRemoteHost&) = delete;
	cRemoteHost& operator=(const cRemoteHost&) = delete;

	int32_t GetId() const { return m_iId; }
	uint32_t GetLastReceiveTime() const { return m_uLastReceive; }
	// Twice the mean of the clean ring at 70 %, in whole milliseconds (1998
	// before the first sample), at least kMinResendThresholdMs; worked out
	// again only after AddCleanSample.
	uint32_t ResendThreshold() const;
	void AddCleanSample(uint32_t sample);

	int32_t m_iId;
	uint32_t m_uAddress;
	uint16_t m_uRemotePort;   // incoming datagrams must come from it
	uint16_t m_uSendPort;     // outgoing datagrams go to it
	cQueueIn m_InQueue;
	cQueueOut m_OutQueue;
	cUnreliableQueueIn m_UnreliableIn;
	uint32_t m_uUnreliableCounter = 0;
	CRttRing m_CleanRtt;      // first transmissions only: AddCleanSample
	CRttRing m_Ping;
	uint32_t m_uCreated;
	uint32_t m_uLastReceive;
	uint8_t m_Ack[kAckBlockMaxBytes] = {};
	int m_iAckLength = 0;
	bool m_bAckDue = false;   // an acknowledgement goes at the end of the burst
	// Two pairs over the same traffic, each read and reset by its reader.
	uint32_t m_uReceivedA = 0, m_uSentA = 0;
	uint32_t m_uReceivedB = 0, m_uSentB = 0;
	STrafficCounts m_Traffic;
	bool m_bDeleted = false;
	// Made by an unknown sender and not yet admitted: small bounds, and it
	// may be recycled or purged.
	bool m_bProvisional = false;
	int m_iPending = 0;               // payloads in the received list
	bool m_bDelivered = false;        // a payload went to the game thread
	uint32_t m_uDeliveredFrame = 0;   // frame of the last one
	bool m_bResendChosen = false;     // GetResendSize chose m_uResendId, not yet sent
	bool m_bResentLast = false;       // m_uResendId was the last payload resent
	uint32_t m_uResendId = 0;
	// The pace of resends. While acknowledgements come the receiver is
	// working through what it was sent (one that shares the processor falls
	// behind, and resends would swamp it): then only payloads that an
	// acknowledged one overtook are resent, those of lower ids, and, once
	// an acknowledgement freed resent payloads only, every payload last
	// sent before them (the receiver took the resends but not those: it had
	// refused or lost them); and each resend spends one of the two credits
	// that each payload acknowledged earns (at most kResendCredits saved), so
	// that a receiver that takes few is sent few again. Once none came for the
	// threshold, any due payload is, but at most kLagResends in any
	// threshold's time.
	static constexpr int kLagResends = 4;
	static constexpr int kResendCredits = 8;
	int m_iResendCredits = 0;
	uint32_t m_uLastAckTime;          // when an acknowledgement last freed a payload
	uint32_t m_uAckedEnd = 0;         // one past the highest id acknowledged
	uint32_t m_uLostBefore;           // payloads last sent before it count as lost
	uint32_t m_uLagResendAt[kLagResends] = {};  // times of the last lagging resends, a ring
	int m_iLagResends = 0;            // lagging resends since the last acknowledgement

private:
	mutable uint32_t m_uResendThreshold = 0;
	mutable bool m_bThresholdStale = true;
};
