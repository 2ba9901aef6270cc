#include "net/transport/tests/NetTestUtil.h"

using nettest::CLogWatch;
using nettest::CNetEnvironment;
using nettest::g_Now;

TEST(RejectLog, OncePerSourcePerIntervalAndAFewLinesASecondInAll)
{
	CNetEnvironment env;
	g_Now = 50000;
	CLogWatch log;
	net::CRejectLog& r = net::RejectLog();
	const uint32_t suppressed = r.Suppressed();
	EXPECT_TRUE(r.Log(net::AddressSource(1, 1), base::LOG_NET | base::LOG_WARN, "bad %d", 1));
	EXPECT_FALSE(r.Log(net::AddressSource(1, 1), base::LOG_NET | base::LOG_WARN, "bad %d", 2));
	EXPECT_TRUE(r.Log(net::AddressSource(1, 2), base::LOG_NET | base::LOG_WARN, "bad %d", 3));  // another port
	// An information line of a source does not keep out its rejections.
	EXPECT_TRUE(r.Log(net::AddressSource(1, 1), base::LOG_NET | base::LOG_INFO, "new %d", 4));
	for (uint16_t port = 10; port < 20; ++port)
		r.Log(net::AddressSource(2, port), base::LOG_NET | base::LOG_WARN, "flood %u", port);
	EXPECT_EQ(log.Count("flood"), net::kRejectLinesPerSecond - 3);
	EXPECT_EQ(r.Suppressed() - suppressed, 1u + 10u - (net::kRejectLinesPerSecond - 3));

	g_Now += 1000;  // a new second, but the same 10 s for source 1:1
	EXPECT_FALSE(r.Log(net::AddressSource(1, 1), base::LOG_NET | base::LOG_WARN, "bad %d", 5));
	EXPECT_TRUE(r.Log(net::HostSource(3), base::LOG_NET | base::LOG_WARN, "host %d", 3));
	EXPECT_TRUE(log.SawWarning("rejections not logged"));
	g_Now += net::kRejectSourceIntervalMs;
	EXPECT_TRUE(r.Log(net::AddressSource(1, 1), base::LOG_NET | base::LOG_WARN, "bad %d", 6));
	EXPECT_TRUE(log.SawWarning("bad 6"));
	EXPECT_FALSE(log.Saw("bad 2"));
	EXPECT_FALSE(log.Saw("bad 5"));

	// Far more sources than it remembers: it forgets the oldest and goes on.
	for (int second = 0; second < 3; ++second) {
		g_Now += 1000;
		for (uint32_t a = 0; a < 2 * net::kRejectSources; ++a)
			r.Log(net::AddressSource(100 + a, 1), base::LOG_NET | base::LOG_WARN, "many");
	}
	EXPECT_EQ(log.Count("many"), 3 * net::kRejectLinesPerSecond);
}
