// A raw client (RawPeer.h) on a UDP socket of its own, for tests against a
// server program on loopback: it challenges, logs in, goes through the
// synchronisation phases to the game, finds its chat message property and
// says lines through it. Nothing of the network code builds or reads its
// datagrams. Driven by its owner's thread: Pump takes what has arrived.
#pragma once

#include "net/service/tests/RawPeer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace rawpeer {

class CUdpPeer
{
public:
	enum EState { kChallenging, kLoggingIn, kSynching, kInGame, kRefused };

	CUdpPeer(uint16_t serverPort, std::string name, uint16_t rate = 60000)
	    : m_Name(std::move(name)), m_uRate(rate),
	      m_Peer(0, [this](const Bytes& d) { send(m_iSocket, d.data(), d.size(), 0); })
	{
		m_Peer.ordered = true;
		m_Peer.resends = true;
		m_iSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
		const int buffer = 4 << 20;
		setsockopt(m_iSocket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bind(m_iSocket, reinterpret_cast<sockaddr*>(&a), sizeof a);
		a.sin_port = htons(serverPort);
		connect(m_iSocket, reinterpret_cast<sockaddr*>(&a), sizeof a);
	}
	~CUdpPeer()
	{
		if (m_iSocket >= 0)
			close(m_iSocket);
	}
	CUdpPeer(const CUdpPeer&) = delete;
	CUdpPeer& operator=(const CUdpPeer&) = delete;

	// Takes what has arrived and takes the next step of the login; now in
	// milliseconds of the caller's clock. The commands taken wait in
	// Commands() until the owner clears them.
	void Pump(uint32_t now)
	{
		uint8_t buffer[65536];
		for (;;) {
			const ssize_t n = recv(m_iSocket, buffer, sizeof buffer, 0);
			if (n <= 0)
				break;
			m_Peer.Take(Bytes(buffer, buffer + n));
		}
		m_Peer.raw.clear();
		for (; m_uSeen < m_Peer.commands.size(); ++m_uSeen)
			Look(m_Peer.commands[m_uSeen]);
		if (m_State == kChallenging && (!m_bChallenged || now - m_uLastChallenge >= 500)) {
			// Unreliable: asked again until the answer comes.
			m_bChallenged = true;
			m_uLastChallenge = now;
			Bytes b;
			Put32(b, 0x4252454Cu);
			Put16(b, 100);
			b.push_back(0);
			m_Peer.Send(Command(5, b), false);
		}
		// A server under load may refuse a block and wait for it again.
		if (now - m_uLastResend >= 250) {
			m_uLastResend = now;
			m_Peer.Resend();
		}
		if (m_State == kInGame && now - m_uLastKeepAlive >= 1000) {
			m_uLastKeepAlive = now;
			Bytes b;
			Put32(b, now);
			m_Peer.Send(Command(17, b), false);
		}
	}
	// Says a line to everybody through the message property.
	void Say(const std::string& text) { m_Peer.Send(MessageUpdate(m_uMessage, 0, text, 2), true); }
	// Sends a command of the owner's making (reliable).
	void Send(const Bytes& command) { m_Peer.Send(command, true); }
	// The texts that reached the message property (set-property commands
	// about it), each up to its NUL.
	std::vector<std::string> TakeHeard()
	{
		std::vector<std::string> out;
		out.swap(m_Heard);
		return out;
	}
	EState State() const { return m_State; }
	int Socket() const { return m_iSocket; }
	uint32_t MessageProperty() const { return m_uMessage; }
	// Commands taken whose id is that (all of them are kept until cleared).
	std::vector<Bytes> Commands(uint8_t id) const { return m_Peer.Commands(id); }
	void ClearCommands()
	{
		m_Peer.commands.clear();
		m_uSeen = 0;
	}
	// The text the heard lines start with; set before they arrive.
	std::string heardPrefix;

private:
	static uint32_t Word(const Bytes& c, size_t at)
	{
		return uint32_t{c[at]} << 24 | uint32_t{c[at + 1]} << 16 | uint32_t{c[at + 2]} << 8 | c[at + 3];
	}
	void Look(const Bytes& c)
	{
		switch (c[0]) {
			case 6:  // the challenge's answer: cookie, result
				if (m_State == kChallenging && c.size() >= 8) {
					if (c[7] != 0) {
						m_State = kRefused;
						return;
					}
					m_State = kLoggingIn;
					Bytes b;
					PutText(b, m_Name);
					PutText(b, "");
					Put16(b, m_uRate);
					m_Peer.Send(Command(7, b), true);
				}
				break;
			case 8:  // the login's answer
				if (m_State == kLoggingIn) {
					m_State = kSynching;
					m_Peer.Send(Command(12, {0}), true);
				}
				break;
			case 12:  // the server's checkpoints: resources, clock, in game
				if (m_State == kSynching && ++m_iCheckpoints < 3)
					m_Peer.Send(Command(12, {static_cast<uint8_t>(m_iCheckpoints == 1 ? 30 : 100)}), true);
				else if (m_State == kSynching)
					m_State = kInGame;
				break;
			case 14:
				m_State = kRefused;
				break;
			case 1:  // a created property: its own message property is "Chat <client>"
				if (!m_uMessage && c.size() >= 7) {
					static const char kName[] = "Chat ";
					auto at = std::search(c.begin() + 7, c.end(), kName, kName + 5);
					if (at != c.end())
						m_uMessage = Word(c, 3);
				}
				break;
			case 4:
				if (m_uMessage && c.size() >= 7 && Word(c, 3) == m_uMessage && !heardPrefix.empty()) {
					auto at = std::search(c.begin(), c.end(), heardPrefix.begin(), heardPrefix.end());
					if (at != c.end()) {
						auto end = std::find(at, c.end(), uint8_t{0});
						m_Heard.emplace_back(at, end);
					}
				}
				break;
			default:
				break;
		}
	}

	std::string m_Name;
	uint16_t m_uRate;
	int m_iSocket = -1;
	CRawPeer m_Peer;
	size_t m_uSeen = 0;
	EState m_State = kChallenging;
	int m_iCheckpoints = 0;
	uint32_t m_uLastChallenge = 0;
	bool m_bChallenged = false;
	uint32_t m_uLastKeepAlive = 0;
	uint32_t m_uLastResend = 0;
	uint32_t m_uMessage = 0;
	std::vector<std::string> m_Heard;
};

}  // namespace rawpeer
