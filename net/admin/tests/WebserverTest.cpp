// The administration server: its text functions, the connection state
// machine on a fake transport and clock, the login with its key and
// throttle, and a real loopback TCP client.
#include "net/admin/Webserver.h"

#include "engine/ExitStatus.h"
#include "net/admin/tests/WebserverFixture.h"
#include "platform/net/Net.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using webadmin::CWebserver;
using webadmin::CFakeTransport;
using webtest::g_Clock;
using Webserver = webtest::Webserver;

// --- Text functions ---

TEST(WebText, DecodeURLTable)
{
	// consumed counts the input characters DecodeURL read. Decoding stops before "&", so
	// "a+b%41c&d" reads seven characters and gives "a bAc".
	struct SCase
	{
		const char* in;
		const char* out;
		int consumed;
	};
	// A "%" followed by a non-hex digit disappears ("%G1" gives "G1"), while a "%" cut off by the
	// end stays as it is ("%4" gives "%4").
	const SCase cases[] = {
	    {"a+b%41c&d", "a bAc", 7}, {"%G1", "G1", 3},  {"%4G", "G", 3},      {"%4", "%4", 2},
	    {"%e9", "\xe9", 3},        {"%", "%", 1},     {"", "", 0},          {"abc%2", "abc%2", 5},
	    {"%2f%2F", "//", 6},       {"x&", "x", 1},    {"%%41", "A", 4},
	};
	for (const SCase& c : cases) {
		std::string out;
		EXPECT_EQ(webadmin::DecodeURL(c.in, out), c.consumed) << c.in;
		EXPECT_EQ(out, c.out) << c.in;
	}
}

TEST(WebText, EscapeHTMLTable)
{
	// Markup characters become named entities and a few letters get named entities too. Valid
	// UTF-8 becomes one code point, and each byte of a broken sequence is escaped alone. Line feed
	// and control characters become hex entities, but 0x7f is left as it is.
	const std::pair<const char*, const char*> cases[] = {
	    {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
	    {"\xe9", "&#xE9;"},                        // a Latin-1 byte
	    {"\xc3\xa9", "&#xE9;"},                    // é in UTF-8
	    {"\xc4", "&Auml;"},                        // Latin-1 Ä
	    {"\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f\xc3\xa4\xc3\xb6\xc3\xbc", "&Auml;&Ouml;&Uuml;&szlig;&auml;&ouml;&uuml;"},
	    {"\xe2\x82\xac", "&#x20AC;"},              // €
	    {"\xf0\x9f\x98\x80", "&#x1F600;"},
	    {"\xe2\x82", "&#xE2;&#x82;"},              // a cut sequence
	    {"\xc0\xaf", "&#xC0;&#xAF;"},              // an overlong "/"
	    {"\xed\xa0\x80", "&#xED;&#xA0;&#x80;"},    // a surrogate
	    {"a\nb\x01\x7f", "a&#x0A;b&#x01;\x7f"},
	    {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
	    {"plain text 123", "plain text 123"},
	};
	for (const auto& [in, out] : cases)
		EXPECT_EQ(webadmin::EscapeHTML(in), out) << in;
}

TEST(WebText, PathExtractionAndTheLoggedPath)
{
	// The method and the blanks after it are skipped. An absolute URL loses its scheme and host,
	// and the path ends at a blank, tab or line end. A missing or relative path gives "/".
	const std::pair<const char*, const char*> paths[] = {
	    {"GET / HTTP/1.0\r\n", "/"},
	    {"GET    /console?cmd=x HTTP/1.0\n", "/console?cmd=x"},
	    {"GET http://host:80/key1/x HTTP/1.0\n", "/key1/x"},
	    {"GET http://host\n", "/"},
	    {"GET relative HTTP/1.0\n", "/"},
	    {"GET\n", "/"},
	    {"GET", "/"},
	    {"GET /a\tb\n", "/a"},
	};
	for (const auto& [request, path] : paths)
		EXPECT_EQ(webadmin::ExtractPath(request), path) << request;

	// The login code is dropped and the eight digits of a key are masked, so neither reaches the
	// request log.
	EXPECT_EQ(webadmin::LoggedPath("/login?code=hunter2"), "/login?code=");
	EXPECT_EQ(webadmin::LoggedPath("/key0badf00d/console"), "/key********/console");
	EXPECT_EQ(webadmin::LoggedPath(webadmin::ExtractPath("GET http://h/login?code=pw HTTP/1.0\n")), "/login?code=");
}

TEST(WebText, ResourceAndScriptNames)
{
	for (const char* good : {"extension.html", "img/logo.jpg", "a-b_c.d"})
		EXPECT_TRUE(webadmin::IsSafeResourceName(good)) << good;
	// Empty names, absolute paths, "..", backslashes, empty segments, trailing slashes, blanks and
	// percent signs are all refused.
	for (const char* bad : {"", "/etc/passwd", "../x", "a/../b", "a\\b", "a//b", "a/", "..", "a b", "%2e%2e"})
		EXPECT_FALSE(webadmin::IsSafeResourceName(bad)) << bad;
	for (const char* good : {"Stats", "cgi_2", "a"})
		EXPECT_TRUE(webadmin::IsScriptFunctionName(good)) << good;
	// A script name must start with a letter and may go on with letters, digits and underscores
	// only.
	for (const char* bad : {"", "_x", "2x", "os.system", "a-b", "a b"})
		EXPECT_FALSE(webadmin::IsScriptFunctionName(bad)) << bad;
}

TEST_F(Webserver, NoServerWithAnEmptyOrBuiltInPassword)
{
	// With either password the server stays disabled, and a waiting connection is never accepted.
	for (const char* password : {"", webadmin::kBuiltInPassword}) {
		snprintf(m_Env.m_Config.WWWPassword, sizeof m_Env.m_Config.WWWPassword, "%s", password);
		nettest::CLogWatch log;
		Make();
		EXPECT_FALSE(web->IsEnabled()) << password;
		EXPECT_TRUE(log.Saw("webserver: not started: set WWWPassword"));
		state.waiting = true;
		web->Poll();
		EXPECT_EQ(state.accepts, 0);
	}
}

// Each call of the listener that fails keeps its own check message beside
// the ERROR line with the address, the port and the system's reason; the
// server then never accepts and tells its owner to close.
TEST_F(Webserver, APortThatCannotBeOpenedNamesTheCallAndTheReason)
{
	const struct { sock::EListenStep step; int error; const char* check; const char* line; } rows[] = {
	    {sock::LISTEN_STEP_SOCKET, EMFILE, "CWebserver:Could not create socket",
	     "webserver: cannot open the administration port TCP 127.0.0.1:8080: socket() failed: Too many open files"},
	    {sock::LISTEN_STEP_BIND, EADDRINUSE, "CWebserver: Could not bind Socket to Port:8080",
	     "webserver: cannot open the administration port TCP 127.0.0.1:8080: bind() failed: Address already in use"},
	    {sock::LISTEN_STEP_LISTEN, EOPNOTSUPP, "CWebserver: Error Listen()",
	     "webserver: cannot open the administration port TCP 127.0.0.1:8080: listen() failed: Operation not supported"},
	};
	for (const auto& r : rows) {
		state.listenStep = r.step;
		state.listenError = r.error;
		nettest::CLogWatch log;
		Make();
		EXPECT_FALSE(web->IsEnabled()) << r.line;
		EXPECT_TRUE(log.Saw(r.check)) << r.line << "\n" << log.All();
		EXPECT_TRUE(log.Saw(r.line)) << log.All();
		// Only the check message of the failing step may be logged.
		for (const auto& other : rows) {
			if (other.check != r.check) {
				EXPECT_FALSE(log.Saw(other.check)) << r.line;
			}
		}
		EXPECT_EQ(web->GetStartFailure(), kExitPortNotOpened);
		EXPECT_EQ(web->GetStartFailureText(), r.line);
		state.waiting = true;
		web->Poll();
		EXPECT_EQ(state.accepts, 0);
	}
	// With no listen error the same fixture starts and reports no failure.
	state.listenError = 0;
	nettest::CLogWatch log;
	Make();
	EXPECT_TRUE(web->IsEnabled());
	EXPECT_EQ(web->GetStartFailure(), 0);
	EXPECT_TRUE(log.Saw("webserver: listening on TCP 127.0.0.1:8080"));
}

TEST_F(Webserver, StatusLinesOfTheConnection)
{
	Make();
	ASSERT_TRUE(web->IsEnabled());
	struct SCase
	{
		std::string request;
		const char* answer;
		const char* logged;
	};
	// 2047 bytes without a line end give 414; a POST gives 501, and its query must not reach the
	// log; a NUL inside the method also gives 501.
	const SCase cases[] = {
	    {std::string(2047, 'a'), "HTTP/1.0 414 Request-URI too long\n\n", "webserver: request too long, 414"},
	    {"POST /login?code=velvet-anchor HTTP/1.0\n\n", "HTTP/1.0 501 Not implemented\n\n", "webserver: invalid request, 501"},
	    {std::string("GE\0T / HTTP/1.0\n", 16), "HTTP/1.0 501 Not implemented\n\n", "invalid request, 501"},
	};
	for (const SCase& c : cases) {
		nettest::CLogWatch log;
		EXPECT_EQ(Request(c.request), c.answer);
		EXPECT_TRUE(log.Saw(c.logged)) << c.logged;
		EXPECT_FALSE(log.Saw(kPassword));
		// Each of these answers closes the connection.
		EXPECT_FALSE(state.open);
	}
}

TEST_F(Webserver, ARequestInPiecesAndOneRequestPerConnection)
{
	Make();
	state.waiting = true;
	web->Poll();  // accepted, nothing yet
	// Nothing is answered until the blank line that ends the request has arrived.
	for (const char* piece : {"GE", "T /lo", "gin?code=wrong HTTP/1.0\r", "\n\r\n"}) {
		EXPECT_TRUE(state.sent.empty());
		state.incoming.push_back(piece);
		web->Poll();
	}
	for (int i = 0; i < 2000 && state.open; ++i)
		web->Poll();
	EXPECT_EQ(state.sent.rfind("HTTP/1.0 200 OK\n", 0), 0u);
	EXPECT_NE(state.sent.find("Enter password:"), std::string::npos);
	EXPECT_NE(state.sent.find("</html>"), std::string::npos);
	EXPECT_FALSE(state.open);
	// The fixture's Request is not used here, so exactly one connection was accepted for the whole
	// exchange.
	EXPECT_EQ(state.accepts, 1);
}

TEST_F(Webserver, TimeoutsAndTheBandwidthLimit)
{
	Make();
	// No line feed: dropped at the 160th poll.
	state.waiting = true;
	state.incoming.push_back("GET /");
	int polls = 0;
	// The first poll accepts, which sets state.open, so the loop must not test open before it.
	while (polls < 1000 && (polls == 0 || state.open))
		web->Poll(), ++polls;
	EXPECT_EQ(polls, webadmin::kRequestPolls);
	EXPECT_TRUE(state.sent.empty());

	// 1024 B/s: 64 bytes a poll, partial sends kept, header and body in order.
	state.sendLimit = 40;
	state.sends = 0;
	const std::string page = Get("/");
	EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\n", 0), 0u);
	EXPECT_NE(page.find("</html>\n"), std::string::npos);
	// Nothing may follow the closing tag.
	EXPECT_EQ(page.find("</html>\n") + 8, page.size());
	state.sendLimit = 1 << 30;

	// Below 16 B/s nothing goes out; the connection ends at 960 polls.
	m_Env.m_Config.WWWBytesPerSecond = 15;
	Make();
	state.waiting = true;
	state.incoming.push_back("GET / HTTP/1.0\n");
	state.sent.clear();
	polls = 0;
	while (polls < 2000 && (polls == 0 || state.open))
		web->Poll(), ++polls;
	EXPECT_EQ(polls, webadmin::kConnectionPolls);
	EXPECT_TRUE(state.sent.empty());
}

TEST_F(Webserver, SixtyFourBytesAPollAtTheDefaultRate)
{
	Make();
	state.waiting = true;
	state.incoming.push_back("GET / HTTP/1.0\n");
	// Every poll after this one but the last must send exactly 64 bytes, and the last sends at
	// most 64.
	web->Poll();  // the request is in: the response waits
	std::vector<size_t> sizes;
	while (state.open) {
		const size_t before = state.sent.size();
		web->Poll();
		sizes.push_back(state.sent.size() - before);
	}
	ASSERT_GT(sizes.size(), 2u);
	for (size_t i = 0; i + 1 < sizes.size(); ++i)
		EXPECT_EQ(sizes[i], 64u);
	EXPECT_LE(sizes.back(), 64u);
}

TEST_F(Webserver, LoginKeyLogoutAndLapse)
{
	Make();
	nettest::CLogWatch log;
	EXPECT_NE(Get("/login?code=wrong").find("Enter password:"), std::string::npos);
	// A blank typed into the form arrives as "+" and does not match.
	EXPECT_NE(Get("/login?code=velvet+anchor").find("Enter password:"), std::string::npos);
	const std::string key = Login();
	ASSERT_EQ(key.size(), 12u);
	EXPECT_NE(Get(key + "/oldgui").find("Currently online:"), std::string::npos);
	EXPECT_NE(Get(key + "/").find("Logout"), std::string::npos);
	// Absolute URLs are routed by their path.
	EXPECT_NE(Request("GET http://example.org" + key + "/ HTTP/1.0\n").find("Currently online:"), std::string::npos);
	const std::string second = Login();
	EXPECT_NE(second, key);
	// A second login ends the first key.
	EXPECT_NE(Get(key + "/").find("Enter password:"), std::string::npos);
	EXPECT_NE(Get(second + "/").find("Currently online:"), std::string::npos);
	EXPECT_NE(Get(second + "/logout").find("Enter password:"), std::string::npos);
	EXPECT_NE(Get(second + "/").find("Enter password:"), std::string::npos);
	// An idle key lapses after 30 minutes; a used one does not.
	const std::string third = Login();
	// The use at kKeyIdleMs minus one second resets the idle time, so the key lapses only
	// kKeyIdleMs plus 1 ms after that use.
	g_Clock += webadmin::kKeyIdleMs - 1000;
	EXPECT_NE(Get(third + "/").find("Currently online:"), std::string::npos);
	g_Clock += webadmin::kKeyIdleMs + 1;
	EXPECT_NE(Get(third + "/").find("Enter password:"), std::string::npos);
	EXPECT_FALSE(log.Saw(kPassword));
	// The key's eight hex digits must not appear in the log.
	EXPECT_FALSE(log.Saw(third.substr(4)));
	EXPECT_TRUE(log.Saw("Webserver HTTP request: */login?code=*") || log.Saw("*GET /login?code=*"));
}

// The login form URL-encodes the password; a password with a blank, "+",
// "%" or "&" logs in once decoded, and only in its decoded form.
TEST_F(Webserver, APasswordIsComparedDecoded)
{
	Make();
	// The password is changed after Make, so it is read at each login and not when the server is
	// built.
	snprintf(base::pFrameworkConfig->WWWPassword, sizeof base::pFrameworkConfig->WWWPassword, "%s", "a b+c%d&e");
	const std::regex refresh("URL=/key[0-9a-f]{8}\"");
	struct Row {
		const char* code;
		bool in;
	};
	// The first two rows decode to the password exactly. The third turns the "+" into a blank, and
	// the fourth stops decoding at "&".
	const Row rows[] = {
	    {"a+b%2Bc%25d%26e", true},
	    {"a%20b%2bc%25d%26e", true},
	    {"a+b+c%25d%26e", false},
	    {"a b+c%d&e", false},
	};
	for (const Row& row : rows) {
		// One second between tries keeps under the limit on comparisons a second.
		g_Clock += 1000;
		const std::string page = Get(std::string("/login?code=") + row.code);
		EXPECT_EQ(std::regex_search(page, refresh), row.in) << row.code;
	}
}

TEST_F(Webserver, FailedLoginsAreThrottled)
{
	Make();
	nettest::CLogWatch log;
	for (int i = 0; i < webadmin::kLoginFailuresToBlock; ++i) {
		g_Clock += 1000;
		// A wrong key and a wrong code both count as failed logins from the address.
		Get(i % 2 ? "/login?code=guess" : "/key00000000/");
	}
	g_Clock += 1000;
	// Refused unchecked, the right password too; the page says why.
	const std::string refused = Get(std::string("/login?code=") + kPassword);
	EXPECT_NE(refused.find("Too many failed logins"), std::string::npos);
	EXPECT_EQ(refused.find("URL=/key"), std::string::npos);
	EXPECT_TRUE(log.Saw("webserver: logins from 127.0.0.1 refused"));
	// Another address is not blocked; a key it got keeps working here.
	state.address = 0x7F000002u;
	const std::string key = Login();
	EXPECT_EQ(key.size(), 12u);
	state.address = 0x7F000001u;
	EXPECT_NE(Get(key + "/").find("Unable to generate HTML"), std::string::npos);
	// After the block the source may log in again; five more failures block
	// it twice as long.
	g_Clock += webadmin::kFirstBlockMs;
	for (int i = 0; i < webadmin::kLoginFailuresToBlock; ++i) {
		g_Clock += 1000;
		Get("/login?code=guess");
	}
	// The second block started with the last of the failures above. One second past kFirstBlockMs,
	// it still refuses; after another kFirstBlockMs, the login succeeds.
	g_Clock += webadmin::kFirstBlockMs + 1000;
	EXPECT_TRUE(Login().empty());
	g_Clock += webadmin::kFirstBlockMs;
	EXPECT_EQ(Login().size(), 12u);
	// At most two comparisons a second in all.
	g_Clock = (g_Clock / 1000 + 1) * 1000;
	Get("/login?code=a");
	state.address = 0x7F000003u;
	Get("/login?code=b");
	EXPECT_EQ(Get(std::string("/login?code=") + kPassword).find("URL=/key"), std::string::npos);
	EXPECT_EQ(Login().size(), 12u);
}

TEST_F(Webserver, ARealLoopbackClient)
{
	// A high rate, so the real client is not held back by the bandwidth limit.
	m_Env.m_Config.WWWBytesPerSecond = 1 << 20;
	// Without a transport the server uses real sockets; port 0 lets the system choose the port,
	// which GetPort reports.
	web = std::make_unique<CWebserver>(server, &server->GetBannedPlayers(), 0);
	ASSERT_TRUE(web->IsEnabled());
	const uint16_t port = web->GetPort();
	ASSERT_NE(port, 0);
	sock::CTcpSocket client;
	int result = client.Connect(sock::kLoopbackAddress, port);
	// The connection may still be pending; if so, the test waits up to 5000 ms for it to become
	// writable and then reads the result.
	if (result == EINPROGRESS) {
		ASSERT_EQ(client.WaitWritable(5000), 1);
		result = client.ConnectResult();
	}
	ASSERT_EQ(result, 0);
	const std::string request = "GET /login?code=wrong HTTP/1.0\r\n\r\n";
	ASSERT_EQ(client.Send(request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
	std::string answer;
	char buffer[4096];
	for (int i = 0; i < 20000; ++i) {
		web->Poll();
		if (client.WaitReadable(0) == 1) {
			const int n = client.Receive(buffer, sizeof buffer);
			// A receive of zero bytes means the server closed the connection after answering.
			if (n == 0)
				break;
			if (n > 0)
				answer.append(buffer, static_cast<size_t>(n));
		}
	}
	EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\n", 0), 0u);
	EXPECT_NE(answer.find("Korvath Server Control Panel"), std::string::npos);
	EXPECT_NE(answer.find("</html>"), std::string::npos);
	EXPECT_FALSE(web->HasConnection());
}

}  // namespace
