// The administration server's test fixture: a server on a fake transport
// and clock beside a detached network server, with the password set.
#pragma once

#include "net/admin/Webserver.h"
#include "net/service/tests/ServerFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <regex>
#include <string>

namespace webtest {

using webadmin::CWebserver;

// --- The server on a fake transport ---

// One connection's traffic: chunks the peer sends, what the server sent, and
// at most sendLimit bytes taken per send call.
class CFakeTransport : public webadmin::IWebTransport
{
public:
	struct SState
	{
		bool waiting = false;  // a connection waits to be accepted
		bool open = false;
		std::deque<std::string> incoming;
		std::string sent;
		int sendLimit = 1 << 30;
		int sends = 0;
		int accepts = 0;
		uint32_t address = 0x7F000001u;
	};
	explicit CFakeTransport(SState& state) : m_State(state) {}
	int Listen(uint32_t, uint16_t, int) override { return 0; }
	int Accept(uint32_t& address) override
	{
		if (!m_State.waiting)
			return EAGAIN;
		m_State.waiting = false;
		m_State.open = true;
		++m_State.accepts;
		address = m_State.address;
		return 0;
	}
	int Receive(void* buffer, int size) override
	{
		if (m_State.incoming.empty())
			return -EAGAIN;
		std::string& chunk = m_State.incoming.front();
		const int n = std::min(size, static_cast<int>(chunk.size()));
		memcpy(buffer, chunk.data(), static_cast<size_t>(n));
		chunk.erase(0, static_cast<size_t>(n));
		if (chunk.empty())
			m_State.incoming.pop_front();
		return n;
	}
	int Send(const void* data, int size) override
	{
		++m_State.sends;
		const int n = std::min(size, m_State.sendLimit);
		m_State.sent.append(static_cast<const char*>(data), static_cast<size_t>(n));
		return n;
	}
	void CloseConnection() override { m_State.open = false; }

private:
	SState& m_State;
};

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
