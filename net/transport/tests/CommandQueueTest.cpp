// Command queues over a host layer whose transport runs detached: what they
// pack, how each mode sends, and what happens to a buffer the transport
// refuses.
#include "net/transport/tests/NetTestUtil.h"

#include <algorithm>
#include <string>
#include <vector>

using nettest::Bytes;
using nettest::CLogWatch;
using nettest::CNetEnvironment;
using nettest::kClientAddress;
using nettest::kClientPort;
using nettest::kServerAddress;
using nettest::kServerPort;

namespace {

// A command of length bytes, header included, its payload filled with fill.
CCommand Command(int length, uint8_t fill = 0x55)
{
	CCommand c;
	c.Init(9);
	for (int i = kCommandHeaderBytes; i < length; ++i)
		c.PutU8(fill);
	return c;
}

class CommandQueues : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(comm.StartDetached(true, kServerAddress, kServerPort, &link));
		host = comm.GetTransport().HostCreate(kClientAddress, kClientPort);
		// A fresh transport gives its first host id 1.
		ASSERT_EQ(host, 1);
	}
	// The type of the data block of each datagram sent since from.
	std::vector<EBlockType> SentTypes(size_t from = 0) const
	{
		std::vector<EBlockType> types;
		for (size_t i = from; i < link.sent.size(); ++i) {
			CDatagramReader reader(link.sent[i].data.data(), static_cast<int>(link.sent[i].data.size()));
			SDatagramBlock block{};
			// Acknowledgement blocks may travel in the same datagrams and are skipped, so only
			// data blocks are listed.
			while (reader.Next(block))
				if (block.type != BLOCK_ACK)
					types.push_back(block.type);
		}
		return types;
	}

	CNetEnvironment env;
	nettest::CRecordingLink link;
	BrellComm comm;
	int32_t host = -1;
	CLogWatch log;
};

}  // namespace

TEST_F(CommandQueues, AddsPackIntoBuffersOfAtMost1158Bytes)
{
	struct SCase
	{
		const char* name;
		std::vector<int> lengths;
		std::vector<int> results;
		int buffers;
		int bytes;
	};
	// A command that opens a buffer returns its length plus 42 and one that joins an open buffer
	// returns its length alone; a buffer holds at most 1158 bytes, so 579 + 579 share one and 1158
	// + 3 need two.
	const SCase cases[] = {
	    {"600 + 600 exceeds a buffer", {600, 600}, {642, 642}, 2, 1200},
	    {"two share a buffer", {500, 500}, {542, 500}, 1, 1000},
	    {"exactly 1158 in one command", {1158}, {1200}, 1, 1158},
	    {"exactly 1158 in two", {579, 579}, {621, 579}, 1, 1158},
	    {"a full buffer starts the next", {1158, 3}, {1200, 45}, 2, 1161},
	    {"1159 is refused", {1159}, {0}, 0, 0},
	    {"a refused one leaves the rest", {100, 1159, 100}, {142, 0, 100}, 1, 200},
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.name);
		CommandQueue queue('r', host, &comm);
		for (size_t i = 0; i < c.lengths.size(); ++i) {
			const CCommand command = Command(c.lengths[i]);
			ASSERT_EQ(command.GetLength(), std::min(c.lengths[i], kCommandCapacity));
			// A refused command returns 0 and leaves the open buffer as it was, so the next 100
			// bytes still join the first.
			EXPECT_EQ(queue.AddCommand(&command, false), c.results[i]);
		}
		EXPECT_EQ(queue.GetBufferCount(), c.buffers);
		EXPECT_EQ(queue.GetByteCount(), c.bytes);
	}
	EXPECT_TRUE(log.SawWarning("AddCommand: command size 1159 exceeds buffer size, dropping"));
	CommandQueue queue('r', host, &comm);
	// A null command and an empty one add nothing and open no buffer.
	EXPECT_EQ(queue.AddCommand(nullptr, true), 0);
	const CCommand empty;
	EXPECT_EQ(queue.AddCommand(&empty, true), 0);
	EXPECT_EQ(queue.GetBufferCount(), 0);
}

TEST_F(CommandQueues, EachModeSendsEveryBufferOneWay)
{
	struct SCase
	{
		int mode;
		std::vector<bool> reliable;  // per command added
		EBlockType sent;
	};
	// In mode 'm' the queue sends unreliably unless some command in it was added as reliable.
	const SCase cases[] = {
	    {'r', {false, false, false}, BLOCK_RELIABLE},
	    {'u', {true, true, true}, BLOCK_UNRELIABLE},
	    {'m', {false, false, false}, BLOCK_UNRELIABLE},
	    {'m', {false, true, false}, BLOCK_RELIABLE},  // one reliable command makes the send reliable
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(std::string(1, static_cast<char>(c.mode)) + std::to_string(c.reliable[1]));
		CommandQueue queue(c.mode, host, &comm);
		for (bool reliable : c.reliable) {
			// Two 700-byte commands exceed the 1158 bytes of a buffer, so each of the three fills
			// a buffer of its own.
			const CCommand command = Command(700);
			queue.AddCommand(&command, reliable);
		}
		ASSERT_EQ(queue.GetBufferCount(), 3);
		EXPECT_EQ(queue.GetCommandCount(), 3);
		// Only the command at index 1 varies between the two 'm' cases, so it decides whether any
		// reliable one was added.
		EXPECT_EQ(queue.WantsReliable(), c.reliable[1]);
		const size_t from = link.sent.size();
		EXPECT_TRUE(queue.Send());
		EXPECT_EQ(SentTypes(from), std::vector<EBlockType>(3, c.sent));
		EXPECT_EQ(queue.GetBufferCount(), 0);
		EXPECT_EQ(queue.GetByteCount(), 0);
		EXPECT_EQ(queue.GetCommandCount(), 0);
		EXPECT_FALSE(queue.WantsReliable());
		// Acknowledged, so that the next case starts with nothing in flight.
		const uint32_t next = comm.GetTransport().GetHost(host)->m_OutQueue.NextId();
		const Bytes ack = nettest::Datagram(nettest::AckBlock(next, 0, {}));
		comm.GetTransport().ProcessIncomingData(ack.data(), static_cast<int>(ack.size()), kClientAddress,
		                                        kClientPort, nettest::g_Now);
	}
}

TEST_F(CommandQueues, ClearingAndDestructionSendNothing)
{
	{
		CommandQueue queue('r', host, &comm);
		const CCommand command = Command(10);
		queue.AddCommand(&command, true);
		CommandQueue other('u', host, &comm);
		other.AddCommand(&command, false);
		other.Clear();
		EXPECT_EQ(other.GetBufferCount(), 0);
	}
	EXPECT_TRUE(link.sent.empty());
	// Neither Clear nor destruction sends, and every pooled packet is back in the pool.
	EXPECT_EQ(g_pDataPacketPoll->GetUsedCount(), 0);
}

TEST_F(CommandQueues, ABufferTheTransportRefusesStaysQueuedInOrder)
{
	// The host's store of reliable payloads is full.
	MTUDP& transport = comm.GetTransport();
	const uint8_t filler[4] = {9, 0, 4, 1};
	// kOutQueuePackets small reliable payloads fill the host's store, so the next reliable send is
	// refused.
	for (int i = 0; i < kOutQueuePackets; ++i)
		ASSERT_GT(transport.ReliableSendTo(filler, 4, host), 0);
	CommandQueue queue('m', host, &comm);
	const CCommand first = Command(1000, 1), second = Command(1000, 2);
	queue.AddCommand(&first, true);
	queue.AddCommand(&second, false);
	// The refused send keeps both buffers, their commands and the reliable choice, ready for the
	// next Send.
	EXPECT_FALSE(queue.Send());
	EXPECT_EQ(queue.GetBufferCount(), 2);
	EXPECT_EQ(queue.GetCommandCount(), 2);
	EXPECT_TRUE(queue.WantsReliable());

	// Room again: the kept buffers go first, in order, still reliable.
	const Bytes ack = nettest::Datagram(nettest::AckBlock(kSendWindowPackets, 0, {}));
	transport.ProcessIncomingData(ack.data(), static_cast<int>(ack.size()), kClientAddress, kClientPort,
	                              nettest::g_Now);
	const CCommand third = Command(1000, 3);
	queue.AddCommand(&third, false);
	EXPECT_TRUE(queue.Send());
	EXPECT_EQ(queue.GetBufferCount(), 0);
	const cQueueOut& out = transport.GetHost(host)->m_OutQueue;
	// The two kept buffers and the new one took the next three ids after the filler payloads.
	EXPECT_EQ(out.NextId(), static_cast<uint32_t>(kOutQueuePackets + 3));
	// Acknowledged window by window, the three go last, in order.
	for (int i = 0; i < 64 && out.Stored() > 0; ++i) {
		const Bytes all = nettest::Datagram(nettest::AckBlock(out.NextId(), 0, {}));
		transport.ProcessIncomingData(all.data(), static_cast<int>(all.size()), kClientAddress, kClientPort,
		                              nettest::g_Now);
	}
	std::vector<uint8_t> fills;
	for (const auto& sent : link.sent) {
		CDatagramReader reader(sent.data.data(), static_cast<int>(sent.data.size()));
		SDatagramBlock block{};
		while (reader.Next(block))
			if (block.type == BLOCK_RELIABLE && block.id >= static_cast<uint32_t>(kOutQueuePackets))
				fills.push_back(block.payload[kCommandHeaderBytes]);
	}
	EXPECT_EQ(fills, (std::vector<uint8_t>{1, 2, 3}));
}
