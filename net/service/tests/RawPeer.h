// A client written from the wire format alone (checksum, blocks, multibyte
// lengths, commands), for the server's tests and benchmarks: it feeds its
// datagrams to a detached server transport (or a sink of its own) and takes
// what the server sends through CPeerLink (or what its owner received),
// acknowledging every reliable block. Nothing of the
// network code builds or reads its datagrams.
#pragma once

#include "base/Vector3D.h"
#include "engine/gdb/GdbTypes.h"
#include "net/transport/BrellComm.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rawpeer {

using Bytes = std::vector<uint8_t>;

inline base::SVector3D V(float x, float y, float z)
{
	base::SVector3D v = base::SVector3D::ZERO;
	v.x = x;
	v.y = y;
	v.z = z;
	return v;
}

// --- The raw wire format ---

inline void Put32(Bytes& b, uint32_t v)
{
	for (int s = 24; s >= 0; s -= 8)
		b.push_back(static_cast<uint8_t>(v >> s));
}
inline void Put16(Bytes& b, uint16_t v)
{
	b.push_back(static_cast<uint8_t>(v >> 8));
	b.push_back(static_cast<uint8_t>(v));
}
inline void PutText(Bytes& b, const std::string& text)
{
	b.insert(b.end(), text.begin(), text.end());
	b.push_back(0);
}
// A command: id, big-endian total length, body.
inline Bytes Command(uint8_t id, const Bytes& body)
{
	Bytes c{id};
	Put16(c, static_cast<uint16_t>(body.size() + 3));
	c.insert(c.end(), body.begin(), body.end());
	return c;
}
inline uint16_t Checksum(const Bytes& d)
{
	uint16_t sum = 0;
	size_t i = 2;
	for (; i + 1 < d.size(); i += 2)
		sum ^= static_cast<uint16_t>(d[i] | d[i + 1] << 8);
	if (i < d.size())
		sum ^= d[i];
	return sum;
}
inline Bytes Seal(Bytes d)
{
	const uint16_t sum = Checksum(d);
	d[0] = static_cast<uint8_t>(sum);
	d[1] = static_cast<uint8_t>(sum >> 8);
	return d;
}

// A set-property command: the property, time 0, the delta as a long block,
// level of detail 7, no flags.
inline Bytes SetProperty(uint32_t id, const Bytes& delta)
{
	Bytes body;
	Put32(body, id);
	Put32(body, 0);
	body.push_back(0xFF);
	Put16(body, static_cast<uint16_t>(delta.size()));
	body.insert(body.end(), delta.begin(), delta.end());
	body.push_back(7);
	body.push_back(0);
	return Command(4, body);
}

// A set-property command of a chat message property: sender, recipient, text
// (255 characters and its NUL) and flags, as a client writes them (the mask
// marks members 1 to 4).
inline Bytes MessageUpdate(uint32_t id, uint32_t to, const std::string& text, int8_t flags)
{
	constexpr int kTextChars = 255;
	Bytes delta{0x78};
	for (uint32_t word : {uint32_t{0}, to})
		for (int i = 0; i < 4; ++i)
			delta.push_back(static_cast<uint8_t>(word >> (8 * i)));
	for (int i = 0; i <= kTextChars; ++i)
		delta.push_back(static_cast<uint8_t>(i < static_cast<int>(text.size()) ? text[static_cast<size_t>(i)] : 0));
	delta.push_back(static_cast<uint8_t>(flags));
	return SetProperty(id, delta);
}

// One client written from the wire tables.
class CRawPeer
{
public:
	using TClock = std::function<uint32_t()>;
	using TSink = std::function<void(const Bytes&)>;
	CRawPeer(BrellComm& server, uint16_t port, TClock clock, uint32_t address)
	    : CRawPeer(port, [&server, port, clock = std::move(clock), address](const Bytes& d) {
		      server.GetTransport().ProcessIncomingData(d.data(), static_cast<int>(d.size()), address, port, clock());
	      })
	{
	}
	// A peer whose datagrams go to sink (a socket of its own).
	CRawPeer(uint16_t port, TSink sink) : m_uPort(port), m_Sink(std::move(sink)) {}

	void Send(const Bytes& payload, bool reliable)
	{
		Bytes d{0, 0, static_cast<uint8_t>(reliable ? 1 : 2)};
		Put32(d, reliable ? m_uReliableId++ : m_uUnreliableId++);
		uint32_t n = static_cast<uint32_t>(payload.size());
		while (n >= 0x80) {
			d.push_back(static_cast<uint8_t>(n | 0x80));
			n >>= 7;
		}
		d.push_back(static_cast<uint8_t>(n));
		d.insert(d.end(), payload.begin(), payload.end());
		d = Seal(d);
		if (reliable && resends)
			m_Unacknowledged[m_uReliableId - 1] = d;
		Feed(d);
	}
	void Feed(const Bytes& d) { m_Sink(d); }
	// Sends again the reliable datagrams the server has not acknowledged.
	void Resend()
	{
		for (const auto& [id, d] : m_Unacknowledged)
			Feed(d);
	}
	// Reliable datagrams are kept until acknowledged, for Resend.
	bool resends = false;
	// Takes a datagram the server sent: acknowledges its reliable blocks
	// and keeps the commands of every new payload.
	void Take(const Bytes& d)
	{
		raw.push_back(d);
		if (d.size() < 3 || d[2] == 3)  // LAN replies are unconnected datagrams
			return;
		size_t at = 2;
		while (at < d.size()) {
			const uint8_t type = d[at++];
			if (type == 0) {
				if (at + 5 > d.size() || at + 5 + (d[at + 4] + 7) / 8 > d.size())
					return;
				// The first id, a count and a bit for each id, the highest bit first.
				const uint32_t first = uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
				for (uint32_t k = 0; k < d[at + 4]; ++k)
					if (d[at + 5 + k / 8] & (0x80 >> (k % 8)))
						m_Unacknowledged.erase(first + k);
				at += 5 + (d[at + 4] + 7) / 8;
				continue;
			}
			if (at + 5 > d.size())
				return;
			const uint32_t id = uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
			at += 4;
			uint32_t length = 0;
			for (int shift = 0; at < d.size() && shift < 35; shift += 7) {
				const uint8_t b = d[at++];
				length |= uint32_t{b & 0x7Fu} << shift;
				if (!(b & 0x80))
					break;
			}
			if (length > d.size() - at)
				return;
			const Bytes payload(d.begin() + static_cast<std::ptrdiff_t>(at),
			                    d.begin() + static_cast<std::ptrdiff_t>(at + length));
			at += length;
			if (type == 1) {
				Bytes ack{0, 0, 0};
				Put32(ack, id);
				ack.push_back(1);
				ack.push_back(0x80);
				Feed(Seal(ack));
				if (!m_Reliable.insert({id, true}).second)
					continue;
				if (ordered) {
					// Held until those before it are in, as a client takes them.
					m_Held[id] = payload;
					for (auto next = m_Held.find(m_uNextIn); next != m_Held.end(); next = m_Held.find(m_uNextIn)) {
						Keep(next->second);
						m_Held.erase(next);
						++m_uNextIn;
					}
					continue;
				}
			}
			Keep(payload);
		}
	}
	// Reliable payloads kept in the order of their ids (ids from 0), not in
	// the order of arrival.
	bool ordered = false;
	// The commands taken with that id about a property (the id that
	// follows the header).
	size_t About(uint8_t id, gdb::PropertyId property) const
	{
		size_t n = 0;
		for (const Bytes& c : commands)
			n += c[0] == id && c.size() >= 7 &&
			     (uint32_t{c[3]} << 24 | uint32_t{c[4]} << 16 | uint32_t{c[5]} << 8 | c[6]) ==
			         static_cast<uint32_t>(property);
		return n;
	}
	// The commands taken with that id.
	std::vector<Bytes> Commands(uint8_t id) const
	{
		std::vector<Bytes> out;
		for (const Bytes& c : commands)
			if (c[0] == id)
				out.push_back(c);
		return out;
	}

	std::vector<Bytes> commands;
	std::vector<Bytes> raw;
	uint16_t Port() const { return m_uPort; }

private:
	// Keeps the commands of a payload.
	void Keep(const Bytes& payload)
	{
		for (size_t c = 0; c + 3 <= payload.size();) {
			const size_t len = static_cast<size_t>(payload[c + 1] << 8 | payload[c + 2]);
			if (len < 3 || c + len > payload.size())
				break;
			commands.emplace_back(payload.begin() + static_cast<std::ptrdiff_t>(c),
			                      payload.begin() + static_cast<std::ptrdiff_t>(c + len));
			c += len;
		}
	}

	uint16_t m_uPort;
	TSink m_Sink;
	uint32_t m_uReliableId = 0;
	uint32_t m_uUnreliableId = 0;
	std::map<uint32_t, bool> m_Reliable;
	std::map<uint32_t, Bytes> m_Held;
	std::map<uint32_t, Bytes> m_Unacknowledged;
	uint32_t m_uNextIn = 0;
};

// Hands what the server sends to the peer at the port.
class CPeerLink : public IDatagramLink
{
public:
	int SendDatagram(const uint8_t* data, int size, uint32_t, uint16_t port) override
	{
		pending.push_back({Bytes(data, data + size), port});
		bytesTo[port] += static_cast<uint64_t>(size) + kWireOverhead;
		return size;
	}
	// Ethernet, IP and UDP headers of a datagram.
	static constexpr uint64_t kWireOverhead = 42;
	void Deliver(std::vector<CRawPeer*> peers)
	{
		// Acknowledgements may send more; take until nothing is left.
		while (!pending.empty()) {
			auto batch = std::move(pending);
			pending.clear();
			for (auto& [d, port] : batch)
				for (CRawPeer* peer : peers)
					if (peer->Port() == port)
						peer->Take(d);
		}
	}
	std::vector<std::pair<Bytes, uint16_t>> pending;
	// Bytes sent to each port, headers counted.
	std::map<uint16_t, uint64_t> bytesTo;
};

}  // namespace rawpeer
