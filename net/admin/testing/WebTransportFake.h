// A fake connection of the administration server for tests and the fuzz
// target: the peer's chunks wait in a queue, what the server sends is kept,
// and each send takes at most sendLimit bytes (partial sends).
#pragma once

#include "net/admin/Webserver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

namespace webadmin {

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
		int listenError = 0;  // what Listen answers
		sock::EListenStep listenStep = sock::LISTEN_STEP_SOCKET;
	};
	explicit CFakeTransport(SState& state) : m_State(state) {}
	int Listen(uint32_t, uint16_t, int, sock::EListenStep& failed) override
	{
		failed = m_State.listenStep;
		return m_State.listenError;
	}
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

}  // namespace webadmin
