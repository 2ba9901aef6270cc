/*
 * Wraps IPv4 BSD sockets in small classes that report failures as errno values: a UDP socket with
 * single and batched datagram calls, a non-blocking TCP socket, an eventfd wake signal and
 * host-name resolution. A receive loop waits on up to kMaxWaitSockets UDP sockets and a wake
 * signal with poll, then drains datagrams with ReceiveFrom or ReceiveBatch while another thread
 * sends. SendBatch groups equal-sized datagrams to one receiver into segmented sendmmsg messages
 * and falls back to single sends once the system refuses. A process-wide atomic counts network
 * users and never drops below zero.
 */
#include "platform/net/Net.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sock {

namespace {

// Shared by every thread; changed only by InitNetwork and ExitNetwork.
std::atomic<int> g_NetworkUsers{0};

// Bytes of one segmented send, at most: below the 65,507 a UDP datagram may
// carry.
constexpr int kMaxSegmentedBytes = 60000;
// A batch's run fits the segments one send may carry (64 on older systems).
static_assert(kMaxBatchDatagrams <= 64);

sockaddr_in MakeAddress(uint32_t address, uint16_t port)
{
	// Zero-initialised so sin_zero and the padding are zero; address and port are turned from host
	// to network byte order.
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(address);
	a.sin_port = htons(port);
	return a;
}

// How many datagrams from the first on may go as one segmented send: the
// same receiver, the first one's size for all but a shorter last one, at
// most kMaxSegmentedBytes in all.
int SegmentRun(const SOutDatagram* datagrams, int count)
{
	// Example: 20 datagrams of 1,000 bytes then one of 300 to the same receiver give a run of 21
	// and a total of 20,300. A head of size 0 or less always stands alone.
	const SOutDatagram& head = datagrams[0];
	if (head.size <= 0)
		return 1;
	int run = 1;
	int total = head.size;
	while (run < count) {
		const SOutDatagram& d = datagrams[run];
		// A longer datagram would be cut into two segments, and a datagram to another receiver
		// cannot share the message's one address, so either ends the run before it.
		if (d.address != head.address || d.port != head.port || d.size <= 0 || d.size > head.size ||
		    total + d.size > kMaxSegmentedBytes)
			break;
		total += d.size;
		++run;
		// The system cuts the payload at the head's size, so only the last piece may be shorter; a
		// datagram after a shorter one would be joined to it.
		if (d.size < head.size)
			break;
	}
	return run;
}

}  // namespace

bool InitNetwork()
{
	// Nothing else is started: the count is the only state.
	g_NetworkUsers.fetch_add(1);
	return true;
}

void ExitNetwork()
{
	// compare_exchange_weak reloads users when it fails, so the loop retries with the current
	// value and stops at zero. An extra ExitNetwork at zero leaves the count at 0.
	int users = g_NetworkUsers.load();
	while (users > 0 && !g_NetworkUsers.compare_exchange_weak(users, users - 1)) {
	}
}

int NetworkUsers()
{
	return g_NetworkUsers.load();
}

EErrorKind ClassifyError(int error)
{
	// EINTR and the transient buffer and route errors ask the loop to try again. Everything not
	// listed, such as EBADF or EINVAL, is fatal.
	switch (error) {
	case EINTR:
	// The guard avoids a duplicate case label where both macros share one value.
	case EAGAIN:
#if EWOULDBLOCK != EAGAIN
	case EWOULDBLOCK:
#endif
	case ENOMEM:
	case ENOBUFS:
	case EHOSTUNREACH:
	case ENETUNREACH:
	case ENETDOWN:
	case EPROTO:
		return ERROR_KIND_RETRY;
	case ECONNREFUSED:
	case ECONNRESET:
		return ERROR_KIND_RESET;
	case EMSGSIZE:
		return ERROR_KIND_TOO_LONG;
	case EOPNOTSUPP:
		return ERROR_KIND_NOT_SUPPORTED;
	default:
		return ERROR_KIND_FATAL;
	}
}

CUdpSocket::~CUdpSocket()
{
	Close();
}

int CUdpSocket::Create()
{
	// Closes any earlier descriptor first, so calling Create twice does not keep the old one open.
	Close();
	m_Fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
	// A new socket gets another chance to send segmented runs.
	m_bNoSegments.store(false, std::memory_order_relaxed);
	return m_Fd < 0 ? errno : 0;
}

int CUdpSocket::Bind(uint32_t address, uint16_t port)
{
	const sockaddr_in a = MakeAddress(address, port);
	return bind(m_Fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
}

int CUdpSocket::GetLocalName(uint32_t& address, uint16_t& port) const
{
	sockaddr_in a{};
	socklen_t length = sizeof a;
	if (getsockname(m_Fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
		return errno;
	address = ntohl(a.sin_addr.s_addr);
	port = ntohs(a.sin_port);
	return 0;
}

int CUdpSocket::SetBlocking(bool blocking)
{
	const int flags = fcntl(m_Fd, F_GETFL, 0);
	if (flags < 0)
		return errno;
	// Only O_NONBLOCK changes; the other status flags are written back as read.
	const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
	return fcntl(m_Fd, F_SETFL, wanted) == 0 ? 0 : errno;
}

int CUdpSocket::SetBroadcast(bool allowed)
{
	const int on = allowed ? 1 : 0;
	return setsockopt(m_Fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 ? 0 : errno;
}

int CUdpSocket::SetBufferSizes(int receiveBytes, int sendBytes)
{
	// When the receive size is refused, the send size is not tried.
	if (setsockopt(m_Fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes) != 0)
		return errno;
	return setsockopt(m_Fd, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes) == 0 ? 0 : errno;
}

CWakeSignal::~CWakeSignal() { Close(); }

int CWakeSignal::Open()
{
	// Opening an open signal keeps its descriptor and count.
	if (m_Fd >= 0)
		return 0;
	// Non-blocking, so Raise on a full counter and Clear on a zero counter return at once instead
	// of waiting.
	m_Fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	return m_Fd >= 0 ? 0 : errno;
}

void CWakeSignal::Close()
{
	if (m_Fd >= 0)
		close(m_Fd);
	m_Fd = -1;
}

void CWakeSignal::Raise() const
{
	const uint64_t one = 1;
	// Fails only when the count is full, and then it is raised already.
	while (m_Fd >= 0 && write(m_Fd, &one, sizeof one) < 0 && errno == EINTR) {}
}

void CWakeSignal::Clear() const
{
	uint64_t count = 0;
	// A read of an eventfd returns its count and resets it to zero, so one Clear undoes any number
	// of Raise calls. On an empty counter it fails with EAGAIN, and the loop ends.
	while (m_Fd >= 0 && read(m_Fd, &count, sizeof count) < 0 && errno == EINTR) {}
}

void CUdpSocket::Close()
{
	if (m_Fd >= 0)
		close(m_Fd);
	// Setting -1 makes a second Close, or the destructor after Close, do nothing.
	m_Fd = -1;
}

int CUdpSocket::WaitReadable(int ms) const
{
	if (m_Fd < 0)
		return -EBADF;
	// Reuses the array form with one socket, so the result is 1, 0 or a negative errno.
	const CUdpSocket* self = this;
	bool ready = false;
	return WaitReadable(&self, &ready, 1, ms);
}

int CUdpSocket::WaitReadable(const CUdpSocket* const* sockets, bool* ready, int count, int ms,
                             const CWakeSignal* wake)
{
	// One slot more than the sockets, for the wake signal. index maps a poll slot back to the
	// caller's position, because closed sockets are skipped.
	pollfd p[kMaxWaitSockets + 1] = {};
	int index[kMaxWaitSockets] = {};
	int n = 0;
	// Sockets past kMaxWaitSockets are not watched, and their ready entries are not touched.
	for (int i = 0; i < count && i < kMaxWaitSockets; ++i) {
		ready[i] = false;
		if (sockets[i] && sockets[i]->m_Fd >= 0) {
			p[n].fd = sockets[i]->m_Fd;
			p[n].events = POLLIN;
			index[n++] = i;
		}
	}
	if (n == 0)
		return -EBADF;
	// The signal, when there is one, is watched after the sockets.
	const bool watched = wake && wake->IsOpen();
	if (watched) {
		p[n].fd = wake->GetHandle();
		p[n].events = POLLIN;
	}
	// A negative ms makes poll wait without end. An interrupted poll is not retried: it returns
	// -EINTR, which ClassifyError files as a retry.
	const int got = poll(p, static_cast<nfds_t>(n + (watched ? 1 : 0)), ms);
	if (got < 0)
		return -errno;
	int readable = 0;
	// Only socket slots are counted. A raised signal alone yields 0, and it is not read here, so
	// it stays raised.
	for (int i = 0; i < n; ++i) {
		// POLLNVAL means a descriptor was closed while it was being watched.
		if (p[i].revents & POLLNVAL)
			return -EBADF;
		// An error pending on the socket is fetched by the receive.
		if (p[i].revents) {
			ready[index[i]] = true;
			++readable;
		}
	}
	return readable;
}

int CUdpSocket::ReceiveFrom(void* buffer, int size, uint32_t& address, uint16_t& port) const
{
	sockaddr_in a{};
	socklen_t length = sizeof a;
	// MSG_TRUNC makes the call return the datagram's full length. For example, 40 bytes into a
	// 16-byte buffer returns 40 and stores 16. MSG_DONTWAIT keeps it from blocking even on a
	// blocking socket.
	const ssize_t n = recvfrom(m_Fd, buffer, static_cast<size_t>(size), MSG_TRUNC | MSG_DONTWAIT,
	                           reinterpret_cast<sockaddr*>(&a), &length);
	if (n < 0)
		return -errno;
	address = ntohl(a.sin_addr.s_addr);
	port = ntohs(a.sin_port);
	return static_cast<int>(n);
}

int CUdpSocket::SendTo(const void* data, int size, uint32_t address, uint16_t port) const
{
	const sockaddr_in a = MakeAddress(address, port);
	const ssize_t n = sendto(m_Fd, data, static_cast<size_t>(size), MSG_NOSIGNAL,
	                         reinterpret_cast<const sockaddr*>(&a), sizeof a);
	// MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
	return n < 0 ? -errno : static_cast<int>(n);
}

void CUdpSocket::SendBatch(SOutDatagram* datagrams, int count) const
{
	// A run of datagrams to one receiver, all of one size but a shorter last
	// one, goes as one segmented send (UDP_SEGMENT): the system takes it
	// through its stack once and cuts it into the same datagrams. Where it
	// cannot (no checksum offload, a path narrower than a segment), the run
	// goes datagram by datagram and the socket stops segmenting.
	mmsghdr messages[kMaxBatchDatagrams];
	iovec parts[kMaxBatchDatagrams];
	sockaddr_in addresses[kMaxBatchDatagrams];
	alignas(cmsghdr) char controls[kMaxBatchDatagrams][CMSG_SPACE(sizeof(uint16_t))];
	// Messages are indexed by m and datagrams by i; message m's iovecs start at
	// parts[runFirst[m]].
	int runFirst[kMaxBatchDatagrams];  // per message: its first datagram and their count
	int runCount[kMaxBatchDatagrams];
	for (int first = 0; first < count;) {
		// Works in chunks of at most 64 datagrams; each chunk builds and sends its own messages.
		const int n = std::min(count - first, kMaxBatchDatagrams);
		SOutDatagram* batch = datagrams + first;
		// Read once per chunk, so a refusal takes effect when the chunk is rebuilt.
		const bool segment = !m_bNoSegments.load(std::memory_order_relaxed);
		int m = 0;
		for (int i = 0; i < n; ++m) {
			const int run = segment ? SegmentRun(batch + i, n - i) : 1;
			for (int j = 0; j < run; ++j)
				parts[i + j] = {const_cast<void*>(batch[i + j].data), static_cast<size_t>(batch[i + j].size)};
			addresses[m] = MakeAddress(batch[i].address, batch[i].port);
			messages[m] = {};
			msghdr& h = messages[m].msg_hdr;
			h.msg_name = &addresses[m];
			h.msg_namelen = sizeof addresses[m];
			h.msg_iov = &parts[i];
			h.msg_iovlen = static_cast<size_t>(run);
			// Only a run of two or more carries the UDP_SEGMENT size; a single datagram goes as a
			// plain message.
			if (run > 1) {
				h.msg_control = controls[m];
				h.msg_controllen = sizeof controls[m];
				cmsghdr* c = CMSG_FIRSTHDR(&h);
				c->cmsg_level = SOL_UDP;
				c->cmsg_type = UDP_SEGMENT;
				c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
				// The head's size is at most kMaxSegmentedBytes, so it fits the 16-bit segment
				// size.
				const auto size = static_cast<uint16_t>(batch[i].size);
				memcpy(CMSG_DATA(c), &size, sizeof size);
			}
			runFirst[m] = i;
			runCount[m] = run;
			i += run;
		}
		// The call stops at the first message that fails: that one reports
		// its error and the rest go on. Once segmenting is refused, the
		// datagrams after the refused run are made up again, one a message.
		int sent = n;
		for (int at = 0; at < m;) {
			// sendmmsg fails as a whole only when messages[at] fails; otherwise r counts the
			// messages sent from at.
			const int r = sendmmsg(m_Fd, messages + at, static_cast<unsigned>(m - at), MSG_NOSIGNAL);
			if (r < 0) {
				const int error = errno;
				SOutDatagram* run = batch + runFirst[at];
				// A failed single datagram records its errno, and the messages after it are sent
				// next.
				if (runCount[at] == 1) {
					run->result = -error;
					++at;
					continue;
				}
				// Each datagram of a failed run is sent again on its own, so every one gets its
				// own result.
				for (int j = 0; j < runCount[at]; ++j)
					run[j].result = SendTo(run[j].data, run[j].size, run[j].address, run[j].port);
				// These errors mean segmenting was refused. The chunk ends after this run.
				// Example: if datagrams 0 to 20 of a chunk were refused, sent is 21, and the next
				// pass rebuilds from datagram 21 without segments.
				if (error == EINVAL || error == EIO || error == EOPNOTSUPP || error == ENOPROTOOPT) {
					m_bNoSegments.store(true, std::memory_order_relaxed);
					sent = runFirst[at] + runCount[at];
					break;
				}
				++at;
				continue;
			}
			// A segmented message went whole, so each of its datagrams is credited with its full
			// size.
			for (int k = at; k < at + r; ++k) {
				SOutDatagram* run = batch + runFirst[k];
				if (runCount[k] == 1)
					run->result = static_cast<int>(messages[k].msg_len);
				else
					for (int j = 0; j < runCount[k]; ++j)
						run[j].result = run[j].size;
			}
			at += r;
		}
		first += sent;
	}
}

int CUdpSocket::ReceiveBatch(SInDatagram* datagrams, int count) const
{
	mmsghdr messages[kMaxBatchDatagrams];
	iovec parts[kMaxBatchDatagrams];
	sockaddr_in addresses[kMaxBatchDatagrams];
	// At most kMaxBatchDatagrams slots are used, whatever count asks for.
	const int n = std::min(count, kMaxBatchDatagrams);
	for (int i = 0; i < n; ++i) {
		parts[i] = {datagrams[i].buffer, static_cast<size_t>(datagrams[i].size)};
		addresses[i] = {};
		messages[i] = {};
		messages[i].msg_hdr.msg_name = &addresses[i];
		messages[i].msg_hdr.msg_namelen = sizeof addresses[i];
		messages[i].msg_hdr.msg_iov = &parts[i];
		messages[i].msg_hdr.msg_iovlen = 1;
	}
	// With MSG_TRUNC, msg_len is each datagram's full length even when its buffer was shorter.
	const int r = recvmmsg(m_Fd, messages, static_cast<unsigned>(n), MSG_DONTWAIT | MSG_TRUNC, nullptr);
	if (r < 0)
		return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -errno;
	// Only the first r entries are filled; the others keep their old fields.
	for (int i = 0; i < r; ++i) {
		datagrams[i].length = static_cast<int>(messages[i].msg_len);
		datagrams[i].address = ntohl(addresses[i].sin_addr.s_addr);
		datagrams[i].port = ntohs(addresses[i].sin_port);
	}
	return r;
}

bool ParseIPv4(const char* dotted, uint32_t& address)
{
	in_addr a{};
	if (!dotted || inet_pton(AF_INET, dotted, &a) != 1)
		return false;
	address = ntohl(a.s_addr);
	return true;
}

bool ResolveIPv4(const char* name, uint32_t& address)
{
	if (!name || !*name)
		return false;
	if (ParseIPv4(name, address))
		return true;
	// "localhost" and its subdomains are loopback wherever they are asked
	// (RFC 6761), also on a machine without a hosts file.
	const size_t length = strlen(name);
	// ".localhost" is 10 characters long. For "game.localhost" (14), tail starts at index 4 and
	// matches.
	const char* tail = length >= 10 ? name + length - 10 : nullptr;
	if (strcasecmp(name, "localhost") == 0 || strcasecmp(name, "localhost.") == 0
		|| (tail && strcasecmp(tail, ".localhost") == 0)) {
		address = 0x7F000001u;
		return true;
	}
	addrinfo hints{};
	hints.ai_family = AF_INET;
	// The socket-type hint keeps getaddrinfo from listing each address once per socket type.
	hints.ai_socktype = SOCK_DGRAM;
	addrinfo* list = nullptr;
	if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list)
		return false;
	bool found = false;
	// Stops at the first IPv4 entry; the list is freed whether or not one was found.
	for (const addrinfo* i = list; i && !found; i = i->ai_next) {
		if (i->ai_family == AF_INET && i->ai_addr) {
			address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ai_addr)->sin_addr.s_addr);
			found = true;
		}
	}
	freeaddrinfo(list);
	return found;
}

// --- TCP ---

namespace {

int SetNonBlocking(int fd, bool blocking)
{
	const int flags = fcntl(fd, F_GETFL, 0);
	if (flags < 0)
		return errno;
	// blocking true clears O_NONBLOCK, false sets it; the other flags are kept.
	return fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) < 0 ? errno : 0;
}

int WaitFor(int fd, short events, int ms)
{
	if (fd < 0)
		return -EBADF;
	pollfd p{fd, events, 0};
	// An interrupted poll is retried with the whole ms again. Any event, including an error or a
	// hang-up, returns 1.
	for (;;) {
		const int n = poll(&p, 1, ms);
		if (n >= 0)
			return n > 0 ? 1 : 0;
		if (errno != EINTR)
			return -errno;
	}
}

}  // namespace

CTcpSocket::~CTcpSocket() { Close(); }

CTcpSocket& CTcpSocket::operator=(CTcpSocket&& other) noexcept
{
	// Without the self-check, Close would close the descriptor that is about to be kept.
	if (this != &other) {
		Close();
		m_Fd = other.m_Fd;
		other.m_Fd = -1;
	}
	return *this;
}

int CTcpSocket::Create()
{
	Close();
	// Non-blocking from the start, so connect returns EINPROGRESS instead of waiting.
	m_Fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	return m_Fd < 0 ? errno : 0;
}

int CTcpSocket::Listen(uint32_t address, uint16_t port, int backlog, EListenStep* failed)
{
	EListenStep step = LISTEN_STEP_SOCKET;
	// step records the last stage reached, so the first failing call names its stage. A failed
	// SO_REUSEADDR counts as LISTEN_STEP_SOCKET.
	const int error = [&] {
		if (const int created = Create())
			return created;
		const int on = 1;
		if (setsockopt(m_Fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
			return errno;
		step = LISTEN_STEP_BIND;
		const sockaddr_in a = MakeAddress(address, port);
		if (bind(m_Fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) < 0)
			return errno;
		step = LISTEN_STEP_LISTEN;
		return listen(m_Fd, backlog) < 0 ? errno : 0;
	}();
	if (error && failed)
		*failed = step;
	return error;
}

int CTcpSocket::GetLocalName(uint32_t& address, uint16_t& port) const
{
	sockaddr_in a{};
	socklen_t length = sizeof a;
	if (getsockname(m_Fd, reinterpret_cast<sockaddr*>(&a), &length) < 0)
		return errno;
	address = ntohl(a.sin_addr.s_addr);
	port = ntohs(a.sin_port);
	return 0;
}

int CTcpSocket::Accept(CTcpSocket& connection, uint32_t& address, uint16_t& port) const
{
	// A look first: an accept that finds nobody still makes and drops a
	// socket in the system, and a server asks many times a second.
	if (WaitFor(m_Fd, POLLIN, 0) == 0)
		return EAGAIN;
	sockaddr_in a{};
	socklen_t length = sizeof a;
	// accept4 makes the new socket non-blocking and close-on-exec in the same call.
	const int fd = accept4(m_Fd, reinterpret_cast<sockaddr*>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
	if (fd < 0)
		return errno == EWOULDBLOCK ? EAGAIN : errno;
	// The target's previous connection is closed only once a new one has been accepted.
	connection.Close();
	connection.m_Fd = fd;
	address = ntohl(a.sin_addr.s_addr);
	port = ntohs(a.sin_port);
	return 0;
}

int CTcpSocket::Connect(uint32_t address, uint16_t port)
{
	if (const int error = Create())
		return error;
	const sockaddr_in a = MakeAddress(address, port);
	if (connect(m_Fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
		return 0;
	return errno;
}

int CTcpSocket::ConnectResult() const
{
	int error = 0;
	socklen_t length = sizeof error;
	// Reading SO_ERROR also clears the pending error, so a second call may return 0.
	if (getsockopt(m_Fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
		return errno;
	return error;
}

int CTcpSocket::WaitReadable(int ms) const { return WaitFor(m_Fd, POLLIN, ms); }
int CTcpSocket::WaitWritable(int ms) const { return WaitFor(m_Fd, POLLOUT, ms); }

int CTcpSocket::Send(const void* data, int size) const
{
	for (;;) {
		// A negative size is sent as 0 bytes; interrupted calls are retried.
		const ssize_t n = send(m_Fd, data, static_cast<size_t>(std::max(size, 0)), MSG_NOSIGNAL);
		if (n >= 0)
			return static_cast<int>(n);
		if (errno != EINTR)
			return errno == EWOULDBLOCK ? -EAGAIN : -errno;
	}
}

int CTcpSocket::Receive(void* buffer, int size) const
{
	for (;;) {
		const ssize_t n = recv(m_Fd, buffer, static_cast<size_t>(std::max(size, 0)), 0);
		if (n >= 0)
			return static_cast<int>(n);
		if (errno != EINTR)
			return errno == EWOULDBLOCK ? -EAGAIN : -errno;
	}
}

int CTcpSocket::SetBlocking(bool blocking) { return m_Fd < 0 ? EBADF : SetNonBlocking(m_Fd, blocking); }

void CTcpSocket::Shutdown()
{
	// The descriptor stays open; Close is still needed to release it.
	if (m_Fd >= 0)
		shutdown(m_Fd, SHUT_RDWR);
}

void CTcpSocket::Close()
{
	if (m_Fd >= 0)
		close(m_Fd);
	m_Fd = -1;
}

}  // namespace sock
