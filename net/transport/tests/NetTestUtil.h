// What the transport's tests share: a fake application clock that any thread
// may read, a configuration that keeps NET lines in the crash ring, a packet
// pool, a watch over the lines logged since a mark, and datagram builders.
#pragma once

#include "base/AppTimer.h"
#include "base/FrameworkConfig.h"
#include "base/Logging.h"
#include "engine/Global.h"
#include "net/transport/Transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace nettest {

inline std::atomic<uint32_t> g_Now{0};
inline uint32_t FakeNow()
{
	return g_Now.load();
}

// The fake clock, the NET log lines in the ring and a pool for one test.
class CNetEnvironment
{
public:
	explicit CNetEnvironment(bool fakeClock = true)
	{
		m_pSaved = base::pFrameworkConfig;
		m_Config.lognoconsole = 1;
		m_Config.AddLogInfosToCrashLog = 1;
		m_Config.LogFilter = base::kLogFilterDefault | base::LOG_NET;
		base::pFrameworkConfig = &m_Config;
		if (fakeClock)
			CAppTimer::SetClockForTests(&FakeNow, nullptr);
		if (!g_pDataPacketPoll) {
			m_pPool = new cDataPacketPoll();
		}
		net::RejectLog().Reset();
	}
	~CNetEnvironment()
	{
		delete m_pPool;
		CAppTimer::SetClockForTests(nullptr, nullptr);
		base::pFrameworkConfig = m_pSaved;
		net::RejectLog().Reset();
	}
	CNetEnvironment(const CNetEnvironment&) = delete;
	CNetEnvironment& operator=(const CNetEnvironment&) = delete;

	base::CFrameworkConfig m_Config;

private:
	base::CFrameworkConfig* m_pSaved;
	cDataPacketPoll* m_pPool = nullptr;
};

// The lines logged since a mark; safe while other threads log.
class CLogWatch
{
public:
	CLogWatch() { Reset(); }
	void Reset()
	{
		logging.MutexOn();
		m_uStart = base::osGlobal.LogCount;
		logging.MutexOff();
	}
	std::vector<std::string> Lines() const
	{
		std::vector<std::string> out;
		logging.MutexOn();
		const uint32_t end = base::osGlobal.LogCount;
		const uint32_t ring = static_cast<uint32_t>(base::kRecentLines);
		for (uint32_t i = end - m_uStart > ring ? end - ring : m_uStart; i != end; ++i)
			out.push_back(base::osGlobal.LogLines[i % ring].c_str());
		logging.MutexOff();
		return out;
	}
	// Lines that hold text.
	int Count(const std::string& text) const
	{
		int n = 0;
		for (const std::string& line : Lines())
			n += line.find(text) != std::string::npos;
		return n;
	}
	bool Saw(const std::string& text) const { return Count(text) > 0; }
	// Whether a line holds text and is a warning.
	bool SawWarning(const std::string& text) const
	{
		for (const std::string& line : Lines())
			if (line.find(text) != std::string::npos && line.find("[WARN]") != std::string::npos)
				return true;
		return false;
	}
	std::string All() const
	{
		std::string text;
		for (const std::string& line : Lines())
			text += line;
		return text;
	}

private:
	uint32_t m_uStart = 0;
};

using Bytes = std::vector<uint8_t>;

// The peers of the tests.
constexpr uint32_t kServerAddress = 0x0A000001u;
constexpr uint32_t kClientAddress = 0x0A000002u;
constexpr uint16_t kServerPort = 20000;
constexpr uint16_t kClientPort = 5000;

// Everything the game thread of t receives in one frame: (host, payload).
inline std::vector<std::pair<int32_t, Bytes>> Frame(MTUDP& t)
{
	t.BeginFrame();
	std::vector<std::pair<int32_t, Bytes>> out;
	uint8_t buffer[kDatagramBytes];
	int32_t host = -1;
	while (int n = t.GetNextData(buffer, sizeof buffer, host))
		out.push_back({host, Bytes(buffer, buffer + n)});
	return out;
}

// A datagram of the body given, its checksum stamped.
inline Bytes Datagram(const Bytes& body)
{
	Bytes d(2, 0);
	d.insert(d.end(), body.begin(), body.end());
	const uint16_t sum = DatagramChecksum(d.data(), static_cast<int>(d.size()));
	d[0] = static_cast<uint8_t>(sum);
	d[1] = static_cast<uint8_t>(sum >> 8);
	return d;
}

inline void Append32(Bytes& b, uint32_t v)
{
	for (int s = 24; s >= 0; s -= 8)
		b.push_back(static_cast<uint8_t>(v >> s));
}

// The body of one data block with a payload of length bytes of fill.
inline Bytes DataBlock(EBlockType type, uint32_t id, const Bytes& payload)
{
	Bytes b{static_cast<uint8_t>(type)};
	Append32(b, id);
	uint8_t length[kMultiByteMaxBytes];
	const int n = PutMultiByte(static_cast<uint32_t>(payload.size()), length);
	b.insert(b.end(), length, length + n);
	b.insert(b.end(), payload.begin(), payload.end());
	return b;
}

inline Bytes AckBlock(uint32_t base, uint8_t count, const Bytes& bitmap)
{
	Bytes b{BLOCK_ACK};
	Append32(b, base);
	b.push_back(count);
	b.insert(b.end(), bitmap.begin(), bitmap.end());
	return b;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
	Bytes out;
	for (const Bytes& p : parts)
		out.insert(out.end(), p.begin(), p.end());
	return out;
}

// Records what a detached transport sends.
class CRecordingLink : public IDatagramLink
{
public:
	struct SSent
	{
		Bytes data;
		uint32_t address;
		uint16_t port;
	};
	int SendDatagram(const uint8_t* data, int size, uint32_t address, uint16_t port) override
	{
		sent.push_back({Bytes(data, data + size), address, port});
		return size;
	}
	std::vector<SSent> sent;
};

}  // namespace nettest
