#include "platform/net/Net.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A socket bound to a free loopback port.
void OpenLoopback(sock::CUdpSocket& s, uint16_t& port)
{
	ASSERT_EQ(s.Create(), 0);
	ASSERT_EQ(s.Bind(sock::kLoopbackAddress, 0), 0);
	uint32_t address = 0;
	ASSERT_EQ(s.GetLocalName(address, port), 0);
	EXPECT_EQ(address, sock::kLoopbackAddress);
	EXPECT_NE(port, 0);
}

}  // namespace

TEST(PlatformNet, UseCountNeverGoesBelowZero)
{
	const int before = sock::NetworkUsers();
	EXPECT_TRUE(sock::InitNetwork());
	EXPECT_TRUE(sock::InitNetwork());
	EXPECT_EQ(sock::NetworkUsers(), before + 2);
	sock::ExitNetwork();
	sock::ExitNetwork();
	EXPECT_EQ(sock::NetworkUsers(), before);
	if (before == 0) {
		sock::ExitNetwork();
		EXPECT_EQ(sock::NetworkUsers(), 0);
	}
}

TEST(PlatformNet, LoopbackDatagramsKeepTheirSenderAndReportTheirWholeLength)
{
	sock::CUdpSocket a, b;
	uint16_t portA = 0, portB = 0;
	OpenLoopback(a, portA);
	OpenLoopback(b, portB);
	ASSERT_EQ(a.SetBlocking(true), 0);
	ASSERT_EQ(a.SetBufferSizes(sock::kSocketReceiveBytes, sock::kSocketSendBytes), 0);

	// Nothing there yet: the wait times out and the receive does not block.
	uint8_t buffer[16];
	uint32_t from = 0;
	uint16_t fromPort = 0;
	EXPECT_EQ(a.WaitReadable(0), 0);
	const int none = a.ReceiveFrom(buffer, sizeof buffer, from, fromPort);
	EXPECT_TRUE(none == -EAGAIN || none == -EWOULDBLOCK) << none;

	const std::string text = "hello";
	EXPECT_EQ(b.SendTo(text.data(), static_cast<int>(text.size()), sock::kLoopbackAddress, portA), 5);
	ASSERT_EQ(a.WaitReadable(1000), 1);
	ASSERT_EQ(a.ReceiveFrom(buffer, sizeof buffer, from, fromPort), 5);
	EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), text);
	EXPECT_EQ(from, sock::kLoopbackAddress);
	EXPECT_EQ(fromPort, portB);

	// A datagram longer than the buffer reports its whole length.
	const std::vector<uint8_t> big(40, 0xAB);
	EXPECT_EQ(b.SendTo(big.data(), 40, sock::kLoopbackAddress, portA), 40);
	ASSERT_EQ(a.WaitReadable(1000), 1);
	EXPECT_EQ(a.ReceiveFrom(buffer, sizeof buffer, from, fromPort), 40);
	EXPECT_EQ(buffer[15], 0xAB);
}

// A wait without end ends when another thread raises the wake signal, as a
// time-out does; a raised signal ends every wait until it is cleared, and a
// datagram waiting beside it is still reported.
TEST(PlatformNet, AWakeSignalEndsAWaitWithoutEnd)
{
	sock::CUdpSocket a, b;
	uint16_t portA = 0, portB = 0;
	OpenLoopback(a, portA);
	OpenLoopback(b, portB);
	sock::CWakeSignal wake;
	ASSERT_EQ(wake.Open(), 0);
	const sock::CUdpSocket* sockets[1] = {&a};
	bool ready[1] = {true};
	EXPECT_EQ(sock::CUdpSocket::WaitReadable(sockets, ready, 1, 0, &wake), 0);

	std::thread raiser([&wake] {
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		wake.Raise();
	});
	EXPECT_EQ(sock::CUdpSocket::WaitReadable(sockets, ready, 1, -1, &wake), 0);
	EXPECT_FALSE(ready[0]);
	raiser.join();
	EXPECT_EQ(sock::CUdpSocket::WaitReadable(sockets, ready, 1, -1, &wake), 0);  // still raised
	wake.Raise();  // twice is once

	const char byte = 'x';
	ASSERT_EQ(b.SendTo(&byte, 1, sock::kLoopbackAddress, portA), 1);
	EXPECT_EQ(sock::CUdpSocket::WaitReadable(sockets, ready, 1, -1, &wake), 1);
	EXPECT_TRUE(ready[0]);
	char got = 0;
	uint32_t from = 0;
	uint16_t fromPort = 0;
	ASSERT_EQ(a.ReceiveFrom(&got, 1, from, fromPort), 1);

	wake.Clear();
	EXPECT_EQ(sock::CUdpSocket::WaitReadable(sockets, ready, 1, 20, &wake), 0);  // a time-out again
	wake.Close();
	EXPECT_FALSE(wake.IsOpen());
	wake.Raise();  // a closed signal does nothing
}

// A batch sends the datagrams a row of SendTo calls would, in order, past
// the system's batch size and past one that fails; a batch receive takes
// what waits, with each sender and whole length.
TEST(PlatformNet, BatchesSendAndTakeTheDatagramsOfSingleCalls)
{
	sock::CUdpSocket a, b;
	uint16_t portA = 0, portB = 0;
	OpenLoopback(a, portA);
	OpenLoopback(b, portB);
	ASSERT_EQ(a.SetBufferSizes(sock::kSocketReceiveBytes, sock::kSocketSendBytes), 0);
	constexpr int kCount = sock::kMaxBatchDatagrams + 6;
	constexpr int kFailing = 10;
	std::vector<std::vector<uint8_t>> payloads;
	std::vector<sock::SOutDatagram> out;
	const std::vector<uint8_t> tooLong(70000, 1);
	for (int i = 0; i < kCount; ++i) {
		payloads.emplace_back(static_cast<size_t>(1 + i % 7), static_cast<uint8_t>(i));
		out.push_back({payloads.back().data(), static_cast<int>(payloads.back().size()), sock::kLoopbackAddress, portA,
		               7});
	}
	out[kFailing].data = tooLong.data();
	out[kFailing].size = static_cast<int>(tooLong.size());
	b.SendBatch(out.data(), kCount);
	for (int i = 0; i < kCount; ++i) {
		if (i == kFailing)
			EXPECT_EQ(out[i].result, -EMSGSIZE);
		else
			EXPECT_EQ(out[i].result, out[i].size) << i;
	}

	uint8_t buffers[sock::kMaxBatchDatagrams][4];
	sock::SInDatagram in[sock::kMaxBatchDatagrams];
	std::vector<int> seen;
	ASSERT_EQ(a.WaitReadable(1000), 1);
	for (int round = 0; round < 10 && seen.size() < kCount - 1; ++round) {
		for (int i = 0; i < sock::kMaxBatchDatagrams; ++i)
			in[i] = {buffers[i], static_cast<int>(sizeof buffers[i]), 0, 0, 0};
		const int n = a.ReceiveBatch(in, sock::kMaxBatchDatagrams);
		ASSERT_GE(n, 0);
		for (int i = 0; i < n; ++i) {
			EXPECT_EQ(in[i].address, sock::kLoopbackAddress);
			EXPECT_EQ(in[i].port, portB);
			seen.push_back(buffers[i][0]);
			const int index = buffers[i][0];
			EXPECT_EQ(in[i].length, static_cast<int>(payloads[static_cast<size_t>(index)].size())) << index;
		}
		if (n == 0)
			a.WaitReadable(100);
	}
	std::vector<int> expected;
	for (int i = 0; i < kCount; ++i)
		if (i != kFailing)
			expected.push_back(i);
	EXPECT_EQ(seen, expected);
	EXPECT_EQ(a.ReceiveBatch(in, sock::kMaxBatchDatagrams), 0) << "nothing waits";
}

// Runs of equal datagrams to one receiver go as segmented sends; what
// arrives is still the datagrams one by one, in order, each whole: runs
// with a shorter last datagram, runs broken by another receiver or a longer
// datagram, and a socket on which segmenting is refused (no checksums to
// offload), which sends the same datagrams one by one.
TEST(PlatformNet, SegmentedBatchesArriveAsTheirDatagrams)
{
	for (const bool refused : {false, true}) {
		SCOPED_TRACE(refused ? "segmenting refused" : "segmenting allowed");
		sock::CUdpSocket a, b, c;
		uint16_t portA = 0, portB = 0, portC = 0;
		OpenLoopback(a, portA);
		OpenLoopback(b, portB);
		OpenLoopback(c, portC);
		ASSERT_EQ(a.SetBufferSizes(sock::kSocketReceiveBytes, sock::kSocketSendBytes), 0);
		ASSERT_EQ(c.SetBufferSizes(sock::kSocketReceiveBytes, sock::kSocketSendBytes), 0);
		if (refused) {
			const int on = 1;
			ASSERT_EQ(setsockopt(b.GetHandle(), SOL_SOCKET, SO_NO_CHECK, &on, sizeof on), 0);
		}
		// To a: 20 of 1,000 bytes and a shorter last one of 300; to c: 2 of
		// 1,000; to a: 5 of 1,400 and a shorter last one of 1,200, then 3 of
		// 1,000 and a longer one of 1,300, which starts a run of its own.
		struct SRun
		{
			int count, size;
			bool toC;
		};
		const SRun runs[] = {{20, 1000, false}, {1, 300, false}, {2, 1000, true},
		                     {5, 1400, false},  {1, 1200, false}, {3, 1000, false}, {1, 1300, false}};
		std::vector<std::vector<uint8_t>> payloads;
		std::vector<sock::SOutDatagram> out;
		std::vector<int> toA, toC;
		for (const SRun& run : runs)
			for (int i = 0; i < run.count; ++i) {
				const int index = static_cast<int>(payloads.size());
				payloads.emplace_back(static_cast<size_t>(run.size), static_cast<uint8_t>(index));
				payloads.back().back() = static_cast<uint8_t>(~index);
				(run.toC ? toC : toA).push_back(index);
			}
		for (size_t i = 0, r = 0, k = 0; i < payloads.size(); ++i) {
			out.push_back({payloads[i].data(), static_cast<int>(payloads[i].size()), sock::kLoopbackAddress,
			               runs[r].toC ? portC : portA, 7});
			if (++k == static_cast<size_t>(runs[r].count)) {
				++r;
				k = 0;
			}
		}
		b.SendBatch(out.data(), static_cast<int>(out.size()));
		for (size_t i = 0; i < out.size(); ++i)
			EXPECT_EQ(out[i].result, out[i].size) << i;

		for (auto [socket, expected] : {std::pair{&a, toA}, std::pair{&c, toC}}) {
			std::vector<int> seen;
			uint8_t buffer[2048];
			uint32_t from = 0;
			uint16_t fromPort = 0;
			for (int tries = 0; tries < 50 && seen.size() < expected.size();) {
				const int n = socket->ReceiveFrom(buffer, sizeof buffer, from, fromPort);
				if (n < 0) {
					socket->WaitReadable(100);
					++tries;
					continue;
				}
				const int index = buffer[0];
				ASSERT_LT(static_cast<size_t>(index), payloads.size());
				EXPECT_EQ(n, static_cast<int>(payloads[static_cast<size_t>(index)].size())) << index;
				EXPECT_EQ(buffer[n - 1], static_cast<uint8_t>(~index)) << index;
				EXPECT_EQ(fromPort, portB);
				seen.push_back(index);
			}
			EXPECT_EQ(seen, expected);
		}
	}
}

TEST(PlatformNet, ErrorKinds)
{
	struct { int error; sock::EErrorKind kind; } rows[] = {
		{EINTR, sock::ERROR_KIND_RETRY},        {EAGAIN, sock::ERROR_KIND_RETRY},
		{ENOBUFS, sock::ERROR_KIND_RETRY},      {ENOMEM, sock::ERROR_KIND_RETRY},
		{ECONNREFUSED, sock::ERROR_KIND_RESET}, {ECONNRESET, sock::ERROR_KIND_RESET},
		{EMSGSIZE, sock::ERROR_KIND_TOO_LONG},  {EOPNOTSUPP, sock::ERROR_KIND_NOT_SUPPORTED},
		{EBADF, sock::ERROR_KIND_FATAL},        {ENOTSOCK, sock::ERROR_KIND_FATAL},
		{EFAULT, sock::ERROR_KIND_FATAL},       {EINVAL, sock::ERROR_KIND_FATAL},
	};
	for (const auto& r : rows)
		EXPECT_EQ(sock::ClassifyError(r.error), r.kind) << r.error;
}

TEST(PlatformNet, AClosedSocketFailsEveryCallWithoutCrashing)
{
	sock::CUdpSocket s;
	EXPECT_FALSE(s.IsOpen());
	EXPECT_LT(s.WaitReadable(0), 0);
	EXPECT_EQ(s.SendTo("x", 1, sock::kLoopbackAddress, 9), -EBADF);
	uint32_t a = 0;
	uint16_t p = 0;
	EXPECT_EQ(s.GetLocalName(a, p), EBADF);
	s.Close();
}

TEST(PlatformNet, NamesAndDottedAddresses)
{
	struct { const char* text; bool parses; uint32_t address; } rows[] = {
		{"127.0.0.1", true, 0x7F000001u},   {"10.1.2.3", true, 0x0A010203u},
		{"255.255.255.255", true, 0xFFFFFFFFu},
		{"1.2.3", false, 0},                {"256.1.1.1", false, 0},
		{"1.2.3.4 ", false, 0},             {"", false, 0},
	};
	for (const auto& r : rows) {
		uint32_t address = 0;
		EXPECT_EQ(sock::ParseIPv4(r.text, address), r.parses) << r.text;
		if (r.parses) {
			EXPECT_EQ(address, r.address) << r.text;
		}
	}
	uint32_t address = 0;
	EXPECT_FALSE(sock::ParseIPv4(nullptr, address));
	EXPECT_TRUE(sock::ResolveIPv4("10.1.2.3", address));
	EXPECT_EQ(address, 0x0A010203u);
	// Loopback names answer without a hosts file or a name server.
	for (const char* loopback : {"localhost", "LocalHost", "localhost.", "game.localhost"}) {
		address = 0;
		EXPECT_TRUE(sock::ResolveIPv4(loopback, address)) << loopback;
		EXPECT_EQ(address, 0x7F000001u) << loopback;
	}
	EXPECT_FALSE(sock::ResolveIPv4("", address));
	EXPECT_FALSE(sock::ResolveIPv4(nullptr, address));
	// A label over 63 characters is refused by the resolver itself, without
	// asking a name server.
	EXPECT_FALSE(sock::ResolveIPv4((std::string(70, 'a') + ".invalid").c_str(), address));
}
