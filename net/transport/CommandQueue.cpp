/*
 * Implements the per-host command queue. AddCommand copies a command's bytes onto the end of the
 * last buffer. Send hands the buffers in order to the host layer's reliable or unreliable send and
 * frees those that went. Clear frees the rest. Every public operation holds the queue's own
 * critical section through CSectionLock for its whole run.
 */
#include "net/transport/CommandQueue.h"

#include "base/Logging.h"
#include "net/transport/BrellComm.h"

#include <cstring>
#include <new>

namespace {

// Holds a critical section for the life of a scope.
class CSectionLock
{
public:
	// Enters on construction and leaves on destruction, so every return path, early ones included,
	// releases the section.
	explicit CSectionLock(base::CCriticalSection& section) : m_Section(section) { m_Section.Enter(); }
	~CSectionLock() { m_Section.Leave(); }
	CSectionLock(const CSectionLock&) = delete;
	CSectionLock& operator=(const CSectionLock&) = delete;

private:
	base::CCriticalSection& m_Section;
};

}  // namespace

CommandQueue::CommandQueue(int mode, int32_t host, BrellComm* hostLayer)
    : m_iMode(mode), m_iHost(host), m_pHostLayer(hostLayer)
{
}

CommandQueue::~CommandQueue()
{
	Clear();
}

int CommandQueue::AddCommand(const CCommand* command, bool reliable)
{
	CSectionLock lock(*this);
	if (!command || command->GetLength() <= 0)
		return 0;
	const int length = command->GetLength();
	if (length > kQueueBufferBytes) {
		logging.Log(base::LOG_NET | base::LOG_WARN, "AddCommand: command size %d exceeds buffer size, dropping",
		            length);
		return 0;
	}
	int added = length;
	// Example: with 1000 bytes used, a 200-byte command would exceed 1158, so it starts a new
	// buffer and AddCommand returns 242.
	if (m_Buffers.empty() || m_Buffers.back().used + length > kQueueBufferBytes) {
		auto* data = new (std::nothrow) uint8_t[kQueueBufferBytes];
		if (!data) {
			logging.Log(base::LOG_NET | base::LOG_ERROR, "AddCommand: unable to allocate %d bytes, dropping command",
			            kQueueBufferBytes);
			return 0;
		}
		m_Buffers.push_back({data, 0, 0, false});
		added += kQueueBufferOverhead;
	}
	SBuffer& buffer = m_Buffers.back();
	memcpy(buffer.data + buffer.used, command->GetBuffer(), static_cast<size_t>(length));
	buffer.used += length;
	++buffer.commands;
	// Once any command in a buffer asks for reliable delivery, the whole buffer stays marked.
	buffer.reliable = buffer.reliable || reliable;
	return added;
}

bool CommandQueue::SendsReliable(bool wantsReliable) const
{
	return m_iMode == 'r' || (m_iMode == 'm' && wantsReliable);
}

bool CommandQueue::Send()
{
	CSectionLock lock(*this);
	bool wantsReliable = false;
	// The choice is made once for the whole send. In mode 'm', one marked buffer makes every
	// buffer of this send go reliably.
	for (const SBuffer& b : m_Buffers)
		wantsReliable = wantsReliable || b.reliable;
	const bool reliable = SendsReliable(wantsReliable);
	size_t sent = 0;
	for (; sent < m_Buffers.size(); ++sent) {
		SBuffer& b = m_Buffers[sent];
		const int r = !m_pHostLayer ? 0
		              : reliable    ? m_pHostLayer->SendReliable(b.data, b.used, m_iHost)
		                            : m_pHostLayer->SendUnreliable(b.data, b.used, m_iHost);
		// A send that returns 0 stops the loop. This buffer and the later ones keep their order
		// for the next Send. Without a host layer, nothing leaves.
		if (r == 0)
			break;
		delete[] b.data;
	}
	m_Buffers.erase(m_Buffers.begin(), m_Buffers.begin() + static_cast<std::ptrdiff_t>(sent));
	return m_Buffers.empty();
}

void CommandQueue::Clear()
{
	CSectionLock lock(*this);
	for (SBuffer& b : m_Buffers)
		delete[] b.data;
	m_Buffers.clear();
}

int CommandQueue::GetBufferCount()
{
	CSectionLock lock(*this);
	return static_cast<int>(m_Buffers.size());
}

int CommandQueue::Sum(int SBuffer::*field)
{
	CSectionLock lock(*this);
	int sum = 0;
	for (const SBuffer& b : m_Buffers)
		sum += b.*field;
	return sum;
}

int CommandQueue::GetByteCount()
{
	return Sum(&SBuffer::used);
}

int CommandQueue::GetCommandCount()
{
	return Sum(&SBuffer::commands);
}

bool CommandQueue::WantsReliable()
{
	CSectionLock lock(*this);
	for (const SBuffer& b : m_Buffers)
		if (b.reliable)
			return true;
	return false;
}
