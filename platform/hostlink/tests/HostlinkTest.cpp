/*
 * Tests the line format, and tests the library against the portal service script, which is started
 * fresh for each test on a loopback port, over plain TCP and over TLS. CSink stores each event as
 * a string under a mutex, and WaitFor blocks until a given string appears. A CPortalPlayer then
 * plays a player on the plain service to check the join and presence round trip.
 */
#include "platform/hostlink/Hostlink.h"
#include "platform/hostlink/testing/PortalService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using portaltest::CPortalPlayer;
using portaltest::CPortalService;

// Records the library's events, which arrive on its own thread.
class CSink : public portal::IHostlinkEvents
{
public:
	// Events are stored as strings such as "status 3 0", which is state 3 with code 0.
	void OnStatus(int state, int code) override { Add("status " + std::to_string(state) + " " + std::to_string(code)); }
	void OnMessage(const char* sender, const char* text) override { Add(std::string("message ") + sender + " " + text); }
	void OnUserJoinRequest(const char* user, const char* cookie) override
	{
		{
			std::lock_guard<std::mutex> lock(m_Mutex);
			// The cookie is stored before the event is added, so a caller woken by "join ..."
			// always finds it.
			m_Cookie = cookie;
		}
		Add(std::string("join ") + user);
	}
	void OnRemoveuser(const char* user) override { Add(std::string("remove ") + user); }

	// Whether the event came within 15 s.
	bool WaitFor(const std::string& event)
	{
		std::unique_lock<std::mutex> lock(m_Mutex);
		// The predicate scans every event, so the order of arrival does not matter. The wait gives
		// up after 15 s.
		return m_Changed.wait_for(lock, std::chrono::seconds(15), [&] {
			for (const std::string& e : m_Events)
				if (e == event)
					return true;
			return false;
		});
	}
	std::string Cookie()
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		return m_Cookie;
	}
	std::vector<std::string> Events()
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		return m_Events;
	}

private:
	void Add(const std::string& event)
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		m_Events.push_back(event);
		m_Changed.notify_all();
	}
	std::mutex m_Mutex;
	std::condition_variable m_Changed;
	std::vector<std::string> m_Events;
	std::string m_Cookie;
};

portal::SServerConfig Description()
{
	portal::SServerConfig config;
	config.SetName("Hill");
	config.SetNumParticipants(16);
	// The service lists this status as field 4 of its SERVER lines.
	config.SetStatus("type=M/map=G/players=0/max=16/name=MN/teams=[]/details=[]");
	return config;
}

struct SLink
{
	// link is declared before sink, so sink is destroyed first.
	std::unique_ptr<portal::IHostlink> link{portal::CreateHostlink()};
	CSink sink;
	bool Start(CPortalService& service, const char* id = "korvath-1", const char* password = "pw-1")
	{
		link->SetEventSink(&sink);
		// Flag 0 reads the INI path that WriteIni returns.
		return link->Initialise(service.WriteIni().c_str(), "korvath", 0, "", "") &&
		       link->Connect(id, password, "korvath", "100", "?:20000", Description());
	}
	// Runs before the members are destroyed. It clears the sink and waits for any callback still
	// running, so the worker never calls a destroyed CSink.
	~SLink() { link->SetEventSink(nullptr); }
};

}  // namespace

TEST(HostlinkLines, FieldsRoundTripAndBadLinesAreRefused)
{
	// The fields include an empty one, the framing characters, a null and a 0xFF byte.
	const std::vector<std::string> fields = {"", "a b\tc\n%", "bob@realm", std::string("\x00\xff", 2), "x/y:z"};
	std::string verb;
	std::vector<std::string> back;
	ASSERT_TRUE(portal::ParseLine(portal::FormatLine("JOIN", fields), verb, back));
	EXPECT_EQ(verb, "JOIN");
	EXPECT_EQ(back, fields);
	const struct
	{
		std::string line;
		const char* why;
	} kBad[] = {
	    {"", "empty"},
	    {"join\tx", "lower-case verb"},
	    {"\tx", "no verb"},
	    {"JOIN\t%4", "escape cut short"},
	    {"JOIN\t%zz", "escape not hex"},
	    {"JOIN\ta\x01", "control byte"},
	    {"JOIN\t" + std::string(portal::kMaxLineBytes, 'a'), "over-long"},
	};
	for (const auto& row : kBad)
		EXPECT_FALSE(portal::ParseLine(row.line, verb, back)) << row.why;
}

// The parameter is true for TLS.
class HostlinkService : public ::testing::TestWithParam<bool>
{
};

TEST_P(HostlinkService, RegistersAndCarriesAJoinToItsReply)
{
	CPortalService service("join");
	if (GetParam()) {
		ASSERT_TRUE(service.MakeCertificate());
	}
	ASSERT_NE(service.Start(), 0);
	ASSERT_TRUE(service.AddUser("bob@realm", "bobpw"));
	SLink link;
	ASSERT_TRUE(link.Start(service));
	ASSERT_TRUE(link.sink.WaitFor("status 3 0"));
	EXPECT_EQ(link.link->GetState(), portal::STATE_REGISTERED);
	EXPECT_STREQ(link.link->GetConnectionInfo().address, "127.0.0.1:20000");
	// One login reports each state once, the service's own "logging in"
	// after the library's included.
	EXPECT_EQ(link.sink.Events(), (std::vector<std::string>{"status 1 0", "status 2 0", "status 3 0"}));
	if (GetParam())
		return;  // the player's side below speaks plain lines

	CPortalPlayer player;
	ASSERT_TRUE(player.Open(service.Port()));
	std::vector<std::string> fields;
	// A wrong password has to give ERROR before the right one signs in.
	player.Send("SIGNIN", {"bob@realm", "wrong"});
	ASSERT_TRUE(player.Expect("ERROR", fields));
	player.Send("SIGNIN", {"bob@realm", "bobpw"});
	ASSERT_TRUE(player.Expect("SIGNEDIN", fields));
	link.link->UpdateStatus("type=M/map=G/players=1/max=16/name=MN/teams=[]/details=[]");
	// The service handles the link's STATUS in its own time, so LIST is repeated until field 4
	// shows the new status.
	ASSERT_TRUE(player.AskUntil("LIST", {}, "SERVER", 4, "type=M/map=G/players=1/max=16/name=MN/teams=[]/details=[]"));
	player.Send("LIST", {});
	ASSERT_TRUE(player.Expect("SERVER", fields));
	ASSERT_EQ(fields.size(), 5u);
	EXPECT_EQ(fields[0], "127.0.0.1:20000");
	EXPECT_EQ(fields[1], "Hill");
	EXPECT_EQ(fields[2], "16");
	player.Send("JOIN", {"127.0.0.1:20000"});
	ASSERT_TRUE(link.sink.WaitFor("join bob@realm"));
	const std::string cookie = link.sink.Cookie();
	EXPECT_EQ(cookie.size(), 32u);  // 128 bits as hex
	link.link->UserJoinReply("bob@realm", cookie.c_str(), true);
	ASSERT_TRUE(player.Expect("JOINED", fields));
	ASSERT_EQ(fields.size(), 2u);
	EXPECT_EQ(fields[1], cookie);
	link.link->UserConnected("bob@realm");
	EXPECT_TRUE(player.AskUntil("PRESENCE", {"bob@realm"}, "PRESENT", 1, "127.0.0.1:20000"));
	// LogOff joins the thread and then sets DISCONNECTED, so the state holds as soon as it
	// returns.
	EXPECT_EQ(link.link->LogOff(), 0);
	EXPECT_EQ(link.link->GetState(), portal::STATE_DISCONNECTED);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, HostlinkService, ::testing::Values(false, true));

TEST(HostlinkRefusals, WrongAccountPasswordPlainRemoteHostAndAStoppedService)
{
	CPortalService service("refusals");
	ASSERT_NE(service.Start(), 0);
	{
		SLink first;
		// The id is first registered with one password, so a later login with another one must
		// give ERROR_LOGIN.
		ASSERT_TRUE(first.Start(service, "korvath-2", "right"));
		ASSERT_TRUE(first.sink.WaitFor("status 3 0"));
		first.link->LogOff();
	}
	SLink wrong;
	ASSERT_TRUE(wrong.Start(service, "korvath-2", "wrong"));
	ASSERT_TRUE(wrong.sink.WaitFor("status 4 " + std::to_string(portal::ERROR_LOGIN)));

	SLink remote;
	remote.link->SetEventSink(&remote.sink);
	// Plain TCP to a host that is not loopback is refused in Run before any connect is tried.
	ASSERT_TRUE(remote.link->Initialise(service.WriteIni("10.255.255.1").c_str(), "korvath", 0, "", ""));
	ASSERT_TRUE(remote.link->Connect("korvath-3", "pw", "korvath", "100", "?:20000", Description()));
	ASSERT_TRUE(remote.sink.WaitFor("status 4 " + std::to_string(portal::ERROR_REFUSED)));

	SLink lost;
	ASSERT_TRUE(lost.Start(service, "korvath-4", "pw"));
	ASSERT_TRUE(lost.sink.WaitFor("status 3 0"));
	// Killing the service ends the connection. Serve returns ERROR_LOST, and Run reports state 0
	// with that code.
	service.Stop();
	ASSERT_TRUE(lost.sink.WaitFor("status 0 " + std::to_string(portal::ERROR_LOST)));
	EXPECT_EQ(lost.link->GetState(), portal::STATE_DISCONNECTED);
}

TEST(HostlinkRefusals, InitialisingWithoutASettingsFileFails)
{
	std::unique_ptr<portal::IHostlink> link(portal::CreateHostlink());
	// With flag 1 the file is read from the missing directory, so both calls fail. Connect then
	// fails too, because no settings are held.
	EXPECT_FALSE(link->Initialise("", "korvath", 1, "/nonexistent", "portal.log.txt"));
	EXPECT_FALSE(link->Initialise("/nonexistent/portal.ini", "korvath", 0, "", ""));
	EXPECT_FALSE(link->Connect("id", "pw", "korvath", "100", "?:1", portal::SServerConfig()));
	const std::string a = link->GeneratePassword(), b = link->GeneratePassword();
	// 32 random bytes give 64 hex digits.
	EXPECT_EQ(a.size(), 64u);
	EXPECT_NE(a, b);
	EXPECT_EQ(link->GenerateLogin("korvath").rfind("korvath-", 0), 0u);
}
