// A command queue (CommandQueue) packs many small outgoing commands for one
// host into buffers of at most kQueueBufferBytes, each of which then travels
// as one reliable or unreliable payload through the host layer. The mode
// decides how: 'r' every buffer reliable, 'u' every buffer unreliable, 'm'
// mixed: all buffers of one send go reliable when any command in them asked
// for it. A buffer the transport refuses stays queued, in order, for the next
// send. Every operation runs inside the queue's critical section, so commands
// may be added from any thread.
#pragma once

#include "base/Monitor.h"
#include "net/transport/Command.h"

#include <cstdint>
#include <vector>

class BrellComm;

// 1158 leaves room in a datagram for the checksum, a full acknowledgement
// block and the data block's header.
constexpr int kQueueBufferBytes = 1158;
// Counted for every buffer started: the datagram's Ethernet, IP and UDP
// headers.
constexpr int kQueueBufferOverhead = 42;

class CommandQueue : public base::CCriticalSection
{
public:
	CommandQueue(int mode, int32_t host, BrellComm* hostLayer);
	~CommandQueue() override;
	CommandQueue(const CommandQueue&) = delete;
	CommandQueue& operator=(const CommandQueue&) = delete;

	// Appends the command to the last buffer, or to a new one when it does
	// not fit; returns its length plus kQueueBufferOverhead when a buffer was
	// started, 0 when the command was dropped (too long, no memory).
	int AddCommand(const CCommand* command, bool reliable);
	// Hands every buffer, in order, to the host layer and frees it; from the
	// first buffer refused on, the buffers stay queued. True when all went.
	bool Send();
	// Frees every buffer without sending.
	void Clear();

	int GetBufferCount();
	int GetByteCount();
	// Commands queued, and whether any of them asked for reliable delivery.
	int GetCommandCount();
	bool WantsReliable();
	int GetMode() const { return m_iMode; }
	int32_t GetHost() const { return m_iHost; }

private:
	struct SBuffer
	{
		uint8_t* data;
		int used;
		int commands;
		bool reliable;  // holds a command that asked for reliable delivery
	};
	// Whether the buffers go reliably in a send that wants reliable.
	bool SendsReliable(bool wantsReliable) const;
	int Sum(int SBuffer::*field);

	int m_iMode;
	int32_t m_iHost;
	BrellComm* m_pHostLayer;
	std::vector<SBuffer> m_Buffers;
};
