// The input drives one transport without a socket. Byte 0: bit 0 server
// (else client). Then operations, each a byte (its low three bits choose the
// operation), a 16-bit little-endian length and that many bytes:
//   0 a datagram from one of four peers (bit 3 of the byte: stamp a right
//     checksum, so the blocks are reached)
//   1 the clock moves on            2 a frame: every payload is drained and
//   3 resends of hosts 1 to 4          loaded as commands, with every getter
//   4 a reliable or unreliable send, admission of host 1
//   5 the bytes loaded as a command, read by the getters the bytes choose
//   6, 7 commands cut from the bytes, packed by a command queue (the byte's
//     bits 3-4 choose its mode), sent to a second transport and split there
//     by the host layer: they must come back byte for byte
// Frames split the payloads into commands with the host layer. After Cleanup
// every packet must be back in the pool.
#include "base/FrameworkConfig.h"
#include "engine/App.h"
#include "net/transport/Transport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint32_t g_Now = 1000;
uint32_t FakeNow()
{
	return g_Now;
}

struct SNullLink : IDatagramLink
{
	int SendDatagram(const uint8_t*, int size, uint32_t, uint16_t) override { return size; }
};

// Keeps what a transport sends until the test hands it on.
struct SQueueLink : IDatagramLink
{
	std::vector<std::vector<uint8_t>> sent;
	int SendDatagram(const uint8_t* data, int size, uint32_t, uint16_t) override
	{
		sent.emplace_back(data, data + size);
		return size;
	}
	void DeliverTo(MTUDP& t, uint32_t from, uint16_t fromPort)
	{
		std::vector<std::vector<uint8_t>> now;
		now.swap(sent);
		for (const auto& d : now)
			t.ProcessIncomingData(d.data(), static_cast<int>(d.size()), from, fromPort, g_Now);
	}
};

constexpr uint32_t kPeer = 0x0A000002u;

void ReadCommand(CCommand& c, const uint8_t* ops, size_t n)
{
	char text[64];
	uint8_t mem[300];
	for (size_t i = 0; i < n && i < 64; ++i) {
		switch (ops[i] % 20) {
		case 0: c.GetU8(); break;
		case 1: c.GetU16(); break;
		case 2: c.GetU32(); break;
		case 3: c.GetString(text, 1 + ops[i] % 64); break;
		case 4: c.GetString(); break;
		case 5: c.GetMem(mem, ops[i] % 300); break;
		case 6: c.GetMultiByte(); break;
		case 7: c.SkipU8(); break;
		case 8: c.SkipU16(); break;
		case 9: c.SkipU32(); break;
		case 10: c.SkipString(); break;
		case 11: c.SkipMultiByte(); break;
		case 12: c.SetU8(ops[i]); break;
		case 13: c.SetU16(ops[i]); break;
		case 14: c.SetU32(ops[i]); break;
		case 15: c.SetMem(mem, ops[i] % 8); break;
		case 16: c.GetId(); break;
		case 17: c.ResetRead(); break;
		case 18: {
			CCommand copy(c);
			copy.IsAtEnd();
			break;
		}
		default: c.IsAtEnd(); break;
		}
		if (c.GetReadPos() < 0 || c.GetReadPos() > c.GetLength())
			abort();
	}
}

// The commands that the bytes describe, packed, sent and split again.
void PackAndSplit(int mode, const uint8_t* data, size_t n)
{
	constexpr uint32_t kA = 0x0A000001u, kB = 0x0A000002u;
	SQueueLink fromA, fromB;
	BrellComm a, b;
	a.StartDetached(false, kA, 1, &fromA);
	b.StartDetached(false, kB, 2, &fromB);
	const int32_t host = a.GetTransport().HostCreate(kB, 2);
	b.GetTransport().HostCreate(kA, 1);
	std::vector<std::vector<uint8_t>> expected;
	{
		CommandQueue queue(mode, host, &a);
		uint8_t bytes[kCommandCapacity];
		for (size_t i = 0; i + 2 <= n && i < 128; i += 2) {
			// Mostly short commands, now and then one too long for a buffer.
			const int length = data[i] == 0xFF ? 1100 + data[i + 1] : kCommandHeaderBytes + data[i + 1];
			bytes[0] = data[i];
			PutBigEndian16(static_cast<uint16_t>(length), bytes + 1);
			for (int k = kCommandHeaderBytes; k < length; ++k)
				bytes[k] = static_cast<uint8_t>(k + i);
			CCommand c;
			if (!c.InitFromBuffer(bytes, length, 1))
				abort();
			if (queue.AddCommand(&c, data[i] & 1))
				expected.emplace_back(bytes, bytes + length);
			else if (length <= kQueueBufferBytes)
				abort();
		}
		if (!queue.Send())
			abort();
	}
	for (int round = 0; round < 16 && !(fromA.sent.empty() && fromB.sent.empty()); ++round) {
		fromA.DeliverTo(b.GetTransport(), kA, 1);
		fromB.DeliverTo(a.GetTransport(), kB, 2);
	}
	std::vector<std::vector<uint8_t>> got;
	b.BeginFrame();
	while (CCommand* c = b.GetNextCommand()) {
		got.emplace_back(c->GetBuffer(), c->GetBuffer() + c->GetLength());
		delete c;
	}
	if (got != expected)
		abort();
	a.Cleanup();
	b.Cleanup();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static base::CFrameworkConfig config;
	static bool once = [] {
		config.lognoconsole = 1;
		config.AddLogInfosToCrashLog = 0;
		config.lognofile = 1;
		base::pFrameworkConfig = &config;
		CAppTimer::SetClockForTests(&FakeNow, nullptr);
		new cDataPacketPoll();
		return true;
	}();
	(void)once;
	if (size < 1)
		return 0;
	g_Now = 1000;
	SNullLink link;
	BrellComm comm;
	MTUDP& t = comm.GetTransport();
	const bool server = data[0] & 1;
	comm.StartDetached(server, 0x0A000001u, 20000, &link);
	if (!server)
		t.HostCreate(kPeer, 20000);
	size_t at = 1;
	std::vector<uint8_t> buffer;
	while (at + 3 <= size) {
		const uint8_t op = data[at];
		size_t n = data[at + 1] | static_cast<size_t>(data[at + 2]) << 8;
		at += 3;
		if (n > size - at)
			n = size - at;
		const uint8_t* chunk = data + at;
		at += n;
		switch (op & 7) {
		case 0: {
			buffer.assign(chunk, chunk + n);
			if ((op & 8) && buffer.size() >= 2) {
				const uint16_t sum = DatagramChecksum(buffer.data(), static_cast<int>(buffer.size()));
				buffer[0] = static_cast<uint8_t>(sum);
				buffer[1] = static_cast<uint8_t>(sum >> 8);
			}
			t.ProcessIncomingData(buffer.data(), static_cast<int>(buffer.size()), kPeer + (op >> 4 & 3), 20000, g_Now);
			break;
		}
		case 1: g_Now += n ? chunk[0] * 97u + 1 : 0x7FFFFFFFu; break;
		case 2: {
			comm.BeginFrame();
			while (CCommand* c = comm.GetNextCommand()) {
				ReadCommand(*c, chunk, n);
				delete c;
			}
			while (CCommand* c = comm.GetNextBroadcastCommand()) {
				ReadCommand(*c, chunk, n);
				delete c;
			}
			break;
		}
		case 3:
			for (int32_t host = 1; host <= 4; ++host)
				for (int i = 0; i < 4 && t.GetResendSize(host); ++i)
					t.ResendOldest(host);
			break;
		case 4:
			if (op & 8)
				t.ReliableSendTo(chunk, static_cast<int>(n), 1);
			else
				t.UnreliableSendTo(chunk, static_cast<int>(n), 1);
			t.HostAdmit(1);
			break;
		case 5: {
			CCommand c;
			if (c.InitFromBuffer(chunk, static_cast<int>(n), 1))
				ReadCommand(c, chunk, n);
			break;
		}
		default: {
			static const int kModes[4] = {'r', 'u', 'm', 'm'};
			PackAndSplit(kModes[op >> 3 & 3], chunk, n);
			break;
		}
		}
	}
	comm.Cleanup();
	if (g_pDataPacketPoll->GetUsedCount() != 0 || g_pDataPacketPoll->GetHeapCount() != 0)
		abort();
	return 0;
}
