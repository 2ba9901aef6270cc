// The administration server's test fixture: a server on a fake transport
// and clock beside a detached network server, with the password set.
#pragma once

#include "net/admin/Webserver.h"
#include "net/admin/testing/WebTransportFake.h"
#include "net/service/tests/ServerFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <regex>
#include <string>

namespace webtest {

using webadmin::CWebserver;
using webadmin::CFakeTransport;

// --- The server on a fake transport ---

inline uint64_t g_Clock = 0;
inline uint64_t FakeClock() { return g_Clock; }

class Webserver : public servicetest::FrameworkServer
{
protected:
	static constexpr const char* kPassword = "velvet-anchor";

	void BeforeServer() override
	{
		snprintf(m_Env.m_Config.WWWPassword, sizeof m_Env.m_Config.WWWPassword, "%s", kPassword);
		logging.AddSecret(kPassword);
		g_Clock = 1000000;
	}
	void TearDown() override
	{
		web.reset();
		logging.RemoveSecret(kPassword);
		servicetest::FrameworkServer::TearDown();
	}
	void Make()
	{
		web = std::make_unique<CWebserver>(server, &server->GetBannedPlayers(), 8080,
		                                   std::make_unique<CFakeTransport>(state), FakeClock);
	}
	// A whole request through Poll: what the server sent.
	std::string Request(const std::string& text, int maxPolls = 2000)
	{
		state.sent.clear();
		state.waiting = true;
		state.incoming.push_back(text);
		web->Poll();
		for (int i = 0; i < maxPolls && state.open; ++i)
			web->Poll();
		return state.sent;
	}
	std::string Get(const std::string& path) { return Request("GET " + path + " HTTP/1.0\r\n\r\n"); }
	// Logs in; the key prefix "/key........".
	std::string Login()
	{
		g_Clock += 1000;  // the comparisons of a second are limited
		const std::string page = Get(std::string("/login?code=") + kPassword);
		std::smatch match;
		const std::regex refresh("URL=(/key[0-9a-f]{8})\"");
		if (!std::regex_search(page, match, refresh))
			return "";
		return match[1];
	}

	CFakeTransport::SState state;
	std::unique_ptr<CWebserver> web;
};

}  // namespace webtest
