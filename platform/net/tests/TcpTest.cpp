/*
 * Checks the non-blocking TCP socket wrapper over loopback: listening on a kernel-chosen port,
 * connecting, accepting, sending and receiving, seeing the peer's close, reusing a port at once,
 * and reporting failed listens and refused connects. SPair::Open builds the connected pair that
 * most tests start from, and it must run before any of its sockets is used. Its ASSERTs return
 * only from Open, so a test that calls it cannot tell that setup failed and goes on with closed
 * sockets.
 */
#include "platform/net/Net.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>

namespace {

// A listener on a free loopback port and a connection to it, accepted.
struct SPair
{
	// listener makes the connection, client dials it and server is the accepted end.
	sock::CTcpSocket listener, client, server;
	uint16_t port = 0;
	void Open()
	{
		// Port 0 lets the kernel choose a free port, which GetLocalName then reads back into port.
		ASSERT_EQ(listener.Listen(sock::kLoopbackAddress, 0), 0);
		uint32_t address = 0;
		ASSERT_EQ(listener.GetLocalName(address, port), 0);
		uint16_t clientPort = 0;
		// No connection is pending yet, so a non-blocking accept has to answer EAGAIN instead of
		// waiting.
		EXPECT_EQ(listener.Accept(server, address, clientPort), EAGAIN);
		const int started = client.Connect(sock::kLoopbackAddress, port);
		// A non-blocking connect may finish at once on loopback (0) or still be under way
		// (EINPROGRESS).
		ASSERT_TRUE(started == 0 || started == EINPROGRESS) << started;
		ASSERT_EQ(client.WaitWritable(5000), 1);
		// Becoming writable says only that the connect ended; ConnectResult tells whether it
		// succeeded.
		ASSERT_EQ(client.ConnectResult(), 0);
		ASSERT_EQ(listener.WaitReadable(5000), 1);
		ASSERT_EQ(listener.Accept(server, address, clientPort), 0);
		EXPECT_EQ(address, sock::kLoopbackAddress);
	}
};

}  // namespace

TEST(PlatformTcp, AcceptedSocketsAreNonBlockingAndCarryBytesBothWays)
{
	SPair pair;
	pair.Open();
	EXPECT_TRUE(fcntl(pair.server.GetHandle(), F_GETFL) & O_NONBLOCK);
	EXPECT_TRUE(fcntl(pair.client.GetHandle(), F_GETFL) & O_NONBLOCK);
	char buffer[64];
	// Nothing has been sent yet, so a read on a non-blocking socket answers -EAGAIN at once.
	EXPECT_EQ(pair.server.Receive(buffer, sizeof buffer), -EAGAIN);
	ASSERT_EQ(pair.client.Send("hello\n", 6), 6);
	ASSERT_EQ(pair.server.WaitReadable(5000), 1);
	ASSERT_EQ(pair.server.Receive(buffer, sizeof buffer), 6);
	EXPECT_EQ(std::string(buffer, 6), "hello\n");
	ASSERT_EQ(pair.server.Send("ok", 2), 2);
	ASSERT_EQ(pair.client.WaitReadable(5000), 1);
	EXPECT_EQ(pair.client.Receive(buffer, sizeof buffer), 2);
}

TEST(PlatformTcp, ThePeersEndReadsAsZeroAndSendingAfterItRaisesNoSignal)
{
	SPair pair;
	pair.Open();
	pair.server.Close();
	char buffer[16];
	ASSERT_EQ(pair.client.WaitReadable(5000), 1);
	EXPECT_EQ(pair.client.Receive(buffer, sizeof buffer), 0);
	// Without MSG_NOSIGNAL the second send would end the process.
	int result = 0;
	// After the peer closes, the first send may still succeed and make the peer reset the
	// connection, so up to four sends are tried until one fails.
	for (int i = 0; i < 4 && result >= 0; ++i)
		result = pair.client.Send("x", 1);
	EXPECT_EQ(result, -EPIPE);
}

TEST(PlatformTcp, AListenerPortCanBeTakenAgainAtOnce)
{
	uint16_t port = 0;
	{
		SPair pair;
		pair.Open();
		port = pair.port;
		pair.server.Close();  // the server side closes first: its port lingers
	}
	sock::CTcpSocket again;
	// This passes only if Listen can bind a port that a closed connection on it still holds.
	EXPECT_EQ(again.Listen(sock::kLoopbackAddress, port), 0);
}

// A port another listener holds, or an address of no interface here, fails
// at the bind and says so.
TEST(PlatformTcp, ListenTellsWhichCallFailed)
{
	sock::CTcpSocket first;
	ASSERT_EQ(first.Listen(sock::kLoopbackAddress, 0), 0);
	uint32_t address = 0;
	uint16_t port = 0;
	ASSERT_EQ(first.GetLocalName(address, port), 0);
	const struct { uint32_t address; uint16_t port; int error; } rows[] = {
	    {sock::kLoopbackAddress, port, EADDRINUSE},
	    {0xC0000201u, 0, EADDRNOTAVAIL},  // 192.0.2.1, a documentation address
	};
	for (const auto& r : rows) {
		sock::CTcpSocket second;
		// The step starts as LISTEN_STEP_SOCKET so that the check below proves Listen itself wrote
		// LISTEN_STEP_BIND.
		sock::EListenStep step = sock::LISTEN_STEP_SOCKET;
		EXPECT_EQ(second.Listen(r.address, r.port, 2, &step), r.error) << r.address;
		EXPECT_EQ(step, sock::LISTEN_STEP_BIND) << r.address;
	}
}

TEST(PlatformTcp, ConnectingToAClosedPortFails)
{
	sock::CTcpSocket listener;
	ASSERT_EQ(listener.Listen(sock::kLoopbackAddress, 0), 0);
	uint32_t address = 0;
	uint16_t port = 0;
	ASSERT_EQ(listener.GetLocalName(address, port), 0);
	listener.Close();
	sock::CTcpSocket client;
	const int started = client.Connect(sock::kLoopbackAddress, port);
	// A refused loopback connect may be reported at once or only after the socket becomes
	// writable, so both outcomes are accepted.
	if (started == EINPROGRESS) {
		ASSERT_EQ(client.WaitWritable(5000), 1);
		EXPECT_EQ(client.ConnectResult(), ECONNREFUSED);
	} else {
		EXPECT_EQ(started, ECONNREFUSED);
	}
}
