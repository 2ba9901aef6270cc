// The network layer: UDP sockets and non-blocking TCP sockets of IPv4 over
// BSD sockets and poll, name
// resolution with getaddrinfo (IPv4 only), and the process-wide network use
// count that the transport and the administration server share.
//
// Addresses are IPv4 addresses in host byte order (a.b.c.d is
// a << 24 | b << 16 | c << 8 | d), ports in host byte order. Operations report
// failures by their return value, as the errno of the failing call (0 on
// success) or as a negative errno where they otherwise return a count; nothing
// here logs. One socket may be used from two threads at once: one waits and
// receives while the other sends.
#pragma once

#include <atomic>
#include <cstdint>

namespace sock {

constexpr uint32_t kAnyAddress = 0;
constexpr uint32_t kBroadcastAddress = 0xFFFFFFFFu;
constexpr uint32_t kLoopbackAddress = 0x7F000001u;
// Sockets one wait may watch.
constexpr int kMaxWaitSockets = 4;
// Kernel buffer sizes asked for each UDP socket; the kernel may grant less.
constexpr int kSocketReceiveBytes = 256 * 1024;
constexpr int kSocketSendBytes = 128 * 1024;

// Counts the users of the network; the first use starts it, the last ends it.
// Always succeeds on this system.
bool InitNetwork();
void ExitNetwork();
int NetworkUsers();

// What a failed wait or receive means to a loop that reads a socket.
enum EErrorKind
{
	ERROR_KIND_RETRY,         // interrupted, nothing there, out of buffers for now
	ERROR_KIND_RESET,         // an earlier send was refused by the peer (ICMP)
	ERROR_KIND_TOO_LONG,      // the datagram did not fit the buffer
	ERROR_KIND_NOT_SUPPORTED, // the operation is not supported by the protocol
	ERROR_KIND_FATAL,         // the socket is unusable: the loop must end
};
EErrorKind ClassifyError(int error);

// A datagram of a batch to send: its result is the bytes sent or a negative
// errno.
struct SOutDatagram
{
	const void* data;
	int size;
	uint32_t address;
	uint16_t port;
	int result;
};

// Room for a datagram of a batch received: length is the datagram's whole
// length, which may exceed size (only size bytes are stored).
struct SInDatagram
{
	void* buffer;
	int size;
	int length;
	uint32_t address;
	uint16_t port;
};

// Datagrams one batch call of the system takes at most.
constexpr int kMaxBatchDatagrams = 64;

// A signal that ends a wait of CUdpSocket::WaitReadable from another thread
// (an eventfd). Once raised it stays raised, and ends every wait, until it
// is cleared.
class CWakeSignal
{
public:
	CWakeSignal() = default;
	~CWakeSignal();
	CWakeSignal(const CWakeSignal&) = delete;
	CWakeSignal& operator=(const CWakeSignal&) = delete;

	// 0 or the errno of the failing call.
	int Open();
	void Close();
	bool IsOpen() const { return m_Fd >= 0; }
	void Raise() const;
	void Clear() const;
	int GetHandle() const { return m_Fd; }

private:
	int m_Fd = -1;
};

class CUdpSocket
{
public:
	CUdpSocket() = default;
	~CUdpSocket();
	CUdpSocket(const CUdpSocket&) = delete;
	CUdpSocket& operator=(const CUdpSocket&) = delete;

	// Each returns 0 or the errno of the failing call.
	int Create();
	int Bind(uint32_t address, uint16_t port);
	int GetLocalName(uint32_t& address, uint16_t& port) const;
	int SetBlocking(bool blocking);
	int SetBroadcast(bool allowed);
	int SetBufferSizes(int receiveBytes, int sendBytes);
	void Close();
	bool IsOpen() const { return m_Fd >= 0; }

	// Waits at most ms milliseconds: 1 readable, 0 timed out, a negative
	// errno on failure.
	int WaitReadable(int ms) const;
	// The same over count sockets at once (closed ones are left out): the
	// number readable, each marked in ready, 0 timed out, a negative errno.
	// A negative ms waits without end. A raised wake signal ends the wait
	// too, as a time-out does when no socket is readable.
	static int WaitReadable(const CUdpSocket* const* sockets, bool* ready, int count, int ms,
	                        const CWakeSignal* wake = nullptr);
	// Takes one datagram without waiting. Returns the datagram's whole length
	// (which may exceed size: only size bytes are stored), or a negative errno.
	int ReceiveFrom(void* buffer, int size, uint32_t& address, uint16_t& port) const;
	// Returns the bytes sent, or a negative errno.
	int SendTo(const void* data, int size, uint32_t address, uint16_t port) const;
	// Sends count datagrams in their order in as few calls as the system
	// allows (up to kMaxBatchDatagrams a call): the same datagrams as as many
	// SendTo calls. Each result is set; one that fails does not stop the
	// ones after it. Runs of equal datagrams to one receiver go as one
	// segmented send where the system allows it.
	void SendBatch(SOutDatagram* datagrams, int count) const;
	// Takes up to count waiting datagrams in one call without waiting: the
	// number taken, 0 when none waits, or a negative errno.
	int ReceiveBatch(SInDatagram* datagrams, int count) const;

	// The system's descriptor, for options this layer does not set.
	int GetHandle() const { return m_Fd; }

private:
	int m_Fd = -1;
	// Set once a segmented send was refused: the socket sends one by one.
	mutable std::atomic<bool> m_bNoSegments{false};
};

// The call of CTcpSocket::Listen that failed.
enum EListenStep
{
	LISTEN_STEP_SOCKET,  // making the socket or setting its options
	LISTEN_STEP_BIND,
	LISTEN_STEP_LISTEN,
};

// A TCP socket, non-blocking from its creation: a listener (address reuse
// on, every accepted socket non-blocking too) or a connection. Sends never
// raise SIGPIPE. One thread at a time.
class CTcpSocket
{
public:
	CTcpSocket() = default;
	~CTcpSocket();
	CTcpSocket(const CTcpSocket&) = delete;
	CTcpSocket& operator=(const CTcpSocket&) = delete;
	CTcpSocket(CTcpSocket&& other) noexcept : m_Fd(other.m_Fd) { other.m_Fd = -1; }
	CTcpSocket& operator=(CTcpSocket&& other) noexcept;

	// Each returns 0 or the errno of the failing call; Listen also tells
	// which call failed when failed is given.
	int Listen(uint32_t address, uint16_t port, int backlog = 16, EListenStep* failed = nullptr);
	int GetLocalName(uint32_t& address, uint16_t& port) const;
	// Takes one waiting connection: 0, EAGAIN when none waits, or an errno.
	int Accept(CTcpSocket& connection, uint32_t& address, uint16_t& port) const;
	// Starts connecting: 0 when connected at once, EINPROGRESS while it goes
	// on (WaitWritable, then ConnectResult), or an errno.
	int Connect(uint32_t address, uint16_t port);
	// The outcome of a connect in progress: 0 or its errno.
	int ConnectResult() const;
	// 1 ready, 0 timed out, a negative errno.
	int WaitReadable(int ms) const;
	int WaitWritable(int ms) const;
	// The bytes sent (maybe fewer than size) or a negative errno (-EAGAIN
	// when the buffer is full).
	int Send(const void* data, int size) const;
	// The bytes read, 0 at the peer's end, or a negative errno (-EAGAIN when
	// nothing waits).
	int Receive(void* buffer, int size) const;
	int SetBlocking(bool blocking);
	// Ends both directions; a thread waiting in WaitReadable wakes.
	void Shutdown();
	void Close();
	bool IsOpen() const { return m_Fd >= 0; }
	int GetHandle() const { return m_Fd; }

private:
	int Create();
	int m_Fd = -1;
};

// The first IPv4 address of a host name or dotted address; false when it
// does not resolve.
bool ResolveIPv4(const char* name, uint32_t& address);
// A dotted address a.b.c.d only; false for anything else.
bool ParseIPv4(const char* dotted, uint32_t& address);

}  // namespace sock
