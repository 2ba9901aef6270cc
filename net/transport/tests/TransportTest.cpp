// The transport without socket and threads: datagrams are handed to
// ProcessIncomingData and what it sends is recorded, on the fake clock.
#include "net/transport/tests/NetTestUtil.h"

#include <string>
#include <vector>

using nettest::AckBlock;
using nettest::Bytes;
using nettest::CLogWatch;
using nettest::CNetEnvironment;
using nettest::Concat;
using nettest::DataBlock;
using nettest::Datagram;
using nettest::Frame;
using nettest::g_Now;
using nettest::kClientAddress;
using nettest::kClientPort;
using nettest::kServerAddress;
using nettest::kServerPort;

namespace {

class DetachedTransport : public ::testing::Test
{
protected:
	void SetUp() override
	{
		g_Now = 1000;
		ASSERT_TRUE(server.StartDetached(true, kServerAddress, kServerPort, &link));
	}

	void Feed(MTUDP& t, const Bytes& d, uint32_t address = kClientAddress, uint16_t port = kClientPort)
	{
		t.ProcessIncomingData(d.data(), static_cast<int>(d.size()), address, port, g_Now);
	}
	// The blocks of a recorded datagram, by type byte.
	static std::vector<SDatagramBlock> Blocks(const Bytes& d)
	{
		std::vector<SDatagramBlock> out;
		CDatagramReader reader(d.data(), static_cast<int>(d.size()));
		SDatagramBlock b{};
		while (reader.Next(b))
			out.push_back(b);
		EXPECT_EQ(reader.Error(), DATAGRAM_OK);
		return out;
	}
	// Acknowledges ids below base from the client.
	void AckFromClient(uint32_t base, uint8_t count = 0, const Bytes& bitmap = {})
	{
		Feed(server, Datagram(AckBlock(base, count, bitmap)));
	}

	CNetEnvironment env;
	nettest::CRecordingLink link;
	MTUDP server;
	CLogWatch log;
};

const Bytes kTransportPayload{'h', 'i'};

}  // namespace

TEST_F(DetachedTransport, DatagramsFromUnknownSendersMakeAHostOnlyWhenTheyParseAndCarryData)
{
	struct { Bytes datagram; const char* line; bool host; } rows[] = {
		{{0x00, 0x00, 0x01}, "CRC failed! packet from 0a000002:%u size 3", false},
		{Datagram({}), "ProcessIncomingData: no data from unknown host", false},
		{Datagram(AckBlock(0, 0, {})), "ProcessIncomingData: no data from unknown host", false},
		{Datagram({0x7F, 1}), "ProcessIncomingData: unrecognized block type 127", false},
		{Datagram({0x83}), "ProcessIncomingData: unrecognized block type 131", false},
		{Datagram({BLOCK_ACK, 0, 0}), "ProcessIncomingData: wrong ack message", false},
		{Datagram(Concat({DataBlock(BLOCK_RELIABLE, 0, kTransportPayload), {0}})), "readoffset + length != maxLen", false},
		{Datagram({BLOCK_RELIABLE, 0, 0, 0, 0, 0}), "ProcessIncomingData: wrong reliable message", false},
		{Datagram({BLOCK_UNRELIABLE, 0, 0, 0, 0, 9, 1}), "ProcessIncomingData: wrong unreliable message", false},
		// A good block before a bad one makes no host either.
		{Datagram(Concat({DataBlock(BLOCK_UNRELIABLE, 0, kTransportPayload), {0x7F}})), "unrecognized block type 127", false},
		{Datagram({BLOCK_RELIABLE | kCompressedFlag, 0, 0, 0, 0, 2, 0x78, 0x00}),
		 "ProcessIncomingReliable: decompression error", true},
		{Datagram({BLOCK_UNRELIABLE | kCompressedFlag, 0, 0, 0, 0, 1, 0x00}),
		 "ProcessIncomingUnreliable: decompression error", true},
		{Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kTransportPayload)), "UDP: new host 0a000002:%u id", true},
	};
	uint16_t port = 6000;
	for (const auto& r : rows) {
		++port;
		g_Now += 1000;  // a new second: the rejection log's budget is full again
		log.Reset();
		const int hosts = server.GetHostCount();
		Feed(server, r.datagram, kClientAddress, port);
		char line[128];
		snprintf(line, sizeof line, r.line, port);
		EXPECT_TRUE(log.Saw(line)) << line << "\n" << log.All();
		EXPECT_EQ(server.GetHostCount(), hosts + (r.host ? 1 : 0)) << line;
	}
	EXPECT_EQ(Frame(server).size(), 1u);  // only the last row's payload
	// A datagram of one byte, or longer than a datagram, is not looked at.
	log.Reset();
	const uint8_t one = 0;
	server.ProcessIncomingData(&one, 1, kClientAddress, 1, g_Now);
	Bytes tooLong(kDatagramBytes + 1, 0);
	server.ProcessIncomingData(tooLong.data(), kDatagramBytes + 1, kClientAddress, 1, g_Now);
	EXPECT_TRUE(log.Lines().empty());
}

TEST_F(DetachedTransport, BlocksBeforeAWrongBlockTakeEffectAndAnAckMayFollowUnreliableData)
{
	const int32_t id = server.HostCreate(kClientAddress, kClientPort);
	ASSERT_EQ(id, 1);
	ASSERT_GT(server.ReliableSendTo(kTransportPayload.data(), 2, id), 0);
	Feed(server, Datagram(Concat({DataBlock(BLOCK_UNRELIABLE, 0, {1}), AckBlock(1, 0, {})})));
	EXPECT_EQ(server.GetHost(id)->m_OutQueue.Stored(), 0);  // the ack took effect
	Feed(server, Datagram(Concat({DataBlock(BLOCK_UNRELIABLE, 1, {2}), {BLOCK_ACK, 0}})));
	EXPECT_TRUE(log.SawWarning("ProcessIncomingData: wrong ack message"));
	const auto got = Frame(server);
	ASSERT_EQ(got.size(), 2u);
	EXPECT_EQ(got[0].second, Bytes{1});
	EXPECT_EQ(got[1].second, Bytes{2});
}

TEST_F(DetachedTransport, WithoutSamplesAPayloadIsResentAfter1999MsNot1998)
{
	const int32_t id = server.HostCreate(kClientAddress, kClientPort);
	EXPECT_EQ(server.ReliableSendTo(kTransportPayload.data(), 2, id), 2 + 1 + 4 + 1 + 2 + kHeaderAllowance);
	ASSERT_EQ(link.sent.size(), 1u);
	EXPECT_EQ(link.sent[0].address, kClientAddress);
	EXPECT_EQ(link.sent[0].port, kClientPort);
	g_Now += 1998;
	EXPECT_EQ(server.GetResendSize(id), 0);
	g_Now += 1;
	EXPECT_EQ(server.GetResendSize(id), 2 + kHeaderAllowance);
	EXPECT_EQ(server.GetResendSize(id), 0);  // marked as just sent
	EXPECT_GT(server.ResendOldest(id), 0);
	ASSERT_EQ(link.sent.size(), 2u);
	EXPECT_EQ(link.sent[1].data, link.sent[0].data);
	EXPECT_EQ(server.GetHost(id)->m_OutQueue.Oldest()->sendCount, 2);
	// A deleted host gets no resends.
	g_Now += 2000;
	server.MarkHostDeleted(id);
	EXPECT_EQ(server.GetResendSize(id), 0);
	EXPECT_EQ(server.ResendOldest(id), 0);
}

TEST_F(DetachedTransport, ThresholdAndPingComeFromFilledRings)
{
	const int32_t id = server.HostCreate(kClientAddress, kClientPort);
	for (uint32_t i = 0; i < 32; ++i) {
		server.ReliableSendTo(kTransportPayload.data(), 2, id);
		g_Now += 10 * (i + 1);
		AckFromClient(i + 1);
	}
	const cRemoteHost* host = server.GetHost(id);
	EXPECT_EQ(host->ResendThreshold(), 240u);  // twice the mean of 10..230
	EXPECT_FLOAT_EQ(server.GetPing(id, MTUDP::kPingPercentage), 40.0f);
	EXPECT_TRUE(log.Saw("Avg. ping time = 40.000000"));
	EXPECT_FLOAT_EQ(server.GetPing(99, 20), 999.0f);

	// A resent payload feeds the ping ring only; a frozen ring stays.
	server.ReliableSendTo(kTransportPayload.data(), 2, id);
	g_Now += 241;
	ASSERT_GT(server.GetResendSize(id), 0);
	server.ResendOldest(id);
	g_Now += 1;
	AckFromClient(33);
	EXPECT_EQ(host->ResendThreshold(), 240u);
	EXPECT_FLOAT_EQ(server.GetPing(id, 1), 1.0f);
	g_bFreezePing = true;
	server.ReliableSendTo(kTransportPayload.data(), 2, id);
	AckFromClient(34);  // sample 0, not kept
	g_bFreezePing = false;
	EXPECT_FLOAT_EQ(server.GetPing(id, 1), 1.0f);
	EXPECT_EQ(host->ResendThreshold(), 239u);  // 0 replaced 10: twice the mean of 0, 20..230
}

TEST_F(DetachedTransport, ADelayedAckAcknowledgesOnlyWhatStillWaits)
{
	const int32_t id = server.HostCreate(kClientAddress, kClientPort);
	for (int i = 0; i < 14; ++i)
		server.ReliableSendTo(kTransportPayload.data(), 2, id);
	AckFromClient(12);
	const cQueueOut& out = server.GetHost(id)->m_OutQueue;
	EXPECT_EQ(out.Oldest()->id, 12u);
	AckFromClient(10, 3, {0x60});  // ids 11 and 12
	EXPECT_EQ(out.Oldest()->id, 13u);
	EXPECT_EQ(out.Stored(), 1);
	// A base far ahead, or one that would wrap, acknowledges nothing that
	// was never sent.
	AckFromClient(0xFFFFFFFFu);
	EXPECT_EQ(out.Stored(), 1);
	AckFromClient(5000);
	EXPECT_EQ(out.Stored(), 0);
	EXPECT_EQ(server.ReliableSendTo(kTransportPayload.data(), 2, id) > 0, true);
	EXPECT_EQ(Blocks(link.sent.back().data).back().id, 14u);
}

TEST_F(DetachedTransport, EachCallResendsOnePayloadTheOldestFirstButNotTwiceRunningWhileOthersAreDue)
{
	const int32_t id = server.HostCreate(kClientAddress, kClientPort);
	for (uint8_t i = 0; i < 3; ++i)
		server.ReliableSendTo(Bytes{'p', i}.data(), 2, id);
	// The reliable id of what one call resends; -1 for nothing.
	auto resend = [&]() -> int64_t {
		const size_t before = link.sent.size();
		if (server.GetResendSize(id) == 0)
			return -1;
		server.ResendOldest(id);
		EXPECT_EQ(link.sent.size(), before + 1) << "one datagram a call";
		return Blocks(link.sent.back().data).back().id;
	};
	g_Now += 1998;
	EXPECT_EQ(resend(), -1);  // none due yet (no samples: 1998 ms)
	// Calls every 1001 ms, as a host layer whose ticks are longer than half
	// its line's threshold sees them: the oldest goes every other call, the
	// others by how long they waited in between; the lowest id due at each
	// call would take 0, 1, 0, 1, ... and never 2.
	g_Now += 1;
	std::vector<int64_t> order;
	for (int call = 0; call < 6; ++call, g_Now += 1001)
		order.push_back(resend());
	EXPECT_EQ(order, (std::vector<int64_t>{0, 1, 0, 2, 0, 1}));
	// Acknowledged payloads leave the turns; one left alone goes each time it
	// is due, though it went last, and not before.
	AckFromClient(1, 2, {0x40});  // ids 0 and 2
	EXPECT_EQ(resend(), -1);      // 1 went at the last call
	g_Now += 1000;
	EXPECT_EQ(resend(), 1);
	EXPECT_EQ(resend(), -1);
	EXPECT_EQ(server.GetHost(id)->m_OutQueue.Oldest()->sendCount, 4);
}

// A receiver that falls behind or refuses what it cannot hold must not be
// buried in resends: while acknowledgements lag a few go in a threshold's
// time; while they come only overtaken payloads go, one for each payload
// they free.
TEST_F(DetachedTransport, ResendsArePacedByTheAcknowledgements)
{
	const int32_t id = server.HostCreate(kClientAddress, kClientPort);
	for (uint8_t i = 0; i < 7; ++i)
		server.ReliableSendTo(Bytes{'p', i}.data(), 2, id);
	// The ids that calls resend, until one resends nothing.
	auto resends = [&] {
		std::vector<int64_t> ids;
		while (server.GetResendSize(id) != 0 && ids.size() < 10) {
			server.ResendOldest(id);
			ids.push_back(Blocks(link.sent.back().data).back().id);
		}
		return ids;
	};
	// No acknowledgement for the threshold (1998 ms without samples): four.
	g_Now += 1999;
	EXPECT_EQ(resends(), (std::vector<int64_t>{0, 1, 2, 3}));
	// 5 acknowledged: only 0 to 4 were overtaken, not 6 though it waited
	// longest, and the one acknowledged pays for two.
	g_Now += 1000;
	AckFromClient(0, 6, {0x04});
	g_Now += 1000;
	EXPECT_EQ(resends(), (std::vector<int64_t>{0, 4}));
	// Only resends freed: the receiver took them but not what went before
	// them, 6 too.
	AckFromClient(1, 4, {0x10});
	g_Now += 1;
	EXPECT_EQ(resends(), (std::vector<int64_t>{1, 6, 2, 3}));
}

TEST_F(DetachedTransport, TheHundredAndFirstSenderGetsNoHost)
{
	for (uint16_t i = 0; i < MTUDP::kMaxHosts; ++i) {
		Feed(server, Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kTransportPayload)), kClientAddress, static_cast<uint16_t>(7000 + i));
		ASSERT_TRUE(server.HostAdmit(i + 1));
	}
	EXPECT_EQ(server.GetHostCount(), 100);
	Frame(server);
	Frame(server);
	g_Now += 1000;
	Feed(server, Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kTransportPayload)), kClientAddress, 9999);
	EXPECT_EQ(server.GetHostCount(), 100);
	EXPECT_TRUE(log.SawWarning("UDP: HostCreate - maximum number of clients reached"));
	EXPECT_TRUE(Frame(server).empty());
	EXPECT_EQ(server.HostCreate(kClientAddress, 9999), -1);
}

TEST_F(DetachedTransport, AFullTableRecyclesTheOldestStrayWhoseDataWasDelivered)
{
	for (uint16_t i = 0; i < MTUDP::kMaxHosts; ++i)
		Feed(server, Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kTransportPayload)), kClientAddress, static_cast<uint16_t>(7000 + i));
	ASSERT_TRUE(server.HostAdmit(1));
	g_Now += 1000;
	// Undelivered payloads, or payloads delivered in this frame, keep a stray.
	Feed(server, Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kTransportPayload)), kClientAddress, 9000);
	EXPECT_TRUE(log.Saw("maximum number of clients reached"));
	EXPECT_EQ(Frame(server).size(), 100u);
	Feed(server, Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kTransportPayload)), kClientAddress, 9000);
	EXPECT_EQ(server.GetHostAddress(2), kClientAddress);
	EXPECT_EQ(server.GetHostPort(2), 7001);
	// A frame later the oldest stray (id 2: id 1 is admitted) makes room.
	server.BeginFrame();
	Feed(server, Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kTransportPayload)), kClientAddress, 9000);
	EXPECT_EQ(server.GetHostPort(2), 9000);
	EXPECT_TRUE(server.IsHostProvisional(2));
	EXPECT_EQ(server.GetHostPort(1), 7000);
	EXPECT_EQ(server.GetHostCount(), 100);
	const auto got = Frame(server);
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(got[0].first, 2);
}

TEST_F(DetachedTransport, StraysAndDeletedHostsGoAfterFiveSecondsAcrossTheWrap)
{
	g_Now = 0xFFFFFFFFu - 2000;
	const int32_t admitted = server.HostCreate(kClientAddress, 1);
	Feed(server, Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kTransportPayload)), kClientAddress, 2);  // a stray, id 2
	ASSERT_EQ(server.GetHostCount(), 2);
	Frame(server);
	server.MarkHostDeleted(admitted);
	Feed(server, Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kTransportPayload)), kClientAddress, 1);
	EXPECT_TRUE(log.SawWarning("host 1: dropping packet because host is marked as deleted"));
	g_Now += 5000;  // past the wrap: 5000 ms exactly keeps them
	server.BeginFrame();
	EXPECT_EQ(server.GetHostCount(), 2);
	g_Now += 1;
	server.BeginFrame();
	EXPECT_EQ(server.GetHostCount(), 0);
	EXPECT_TRUE(log.Saw("host 1: is flushed"));
}

TEST_F(DetachedTransport, AClientTakesDatagramsFromItsServersAddressAndPortOnly)
{
	MTUDP client;
	nettest::CRecordingLink clientLink;
	ASSERT_TRUE(client.StartDetached(false, kClientAddress, kClientPort, &clientLink));
	const Bytes d = Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kTransportPayload));
	Feed(client, d, kServerAddress, kServerPort);
	EXPECT_TRUE(log.SawWarning("got packet from forbidden host 0a000001:20000, dropping packet"));
	ASSERT_EQ(client.HostCreate(kServerAddress, kServerPort), 1);
	EXPECT_EQ(client.HostCreate(kServerAddress, 1), -1);  // one host only
	Feed(client, d, kServerAddress, kServerPort + 1);
	EXPECT_TRUE(log.SawWarning("got packet from unmatched host 0a000001:20001, dropping packet"));
	Feed(client, d, kServerAddress + 1, kServerPort);
	EXPECT_TRUE(log.SawWarning("got packet from unmatched host 0a000002:20000, dropping packet"));
	EXPECT_TRUE(Frame(client).empty());
	Feed(client, d, kServerAddress, kServerPort);
	EXPECT_EQ(Frame(client).size(), 1u);
	EXPECT_TRUE(client.IsClientMode());
	EXPECT_FALSE(client.IsHostProvisional(1));
}

TEST_F(DetachedTransport, ADestroyedHostsPayloadsAreNotDelivered)
{
	const int32_t a = server.HostCreate(kClientAddress, 1);
	const int32_t b = server.HostCreate(kClientAddress, 2);
	for (uint32_t i = 0; i < 3; ++i) {
		Feed(server, Datagram(DataBlock(BLOCK_UNRELIABLE, i, {1})), kClientAddress, 1);
		Feed(server, Datagram(DataBlock(BLOCK_RELIABLE, i, {2})), kClientAddress, 2);
	}
	Feed(server, Datagram(DataBlock(BLOCK_RELIABLE, 5, {3})), kClientAddress, 1);  // held early
	server.ReliableSendTo(kTransportPayload.data(), 2, a);
	EXPECT_EQ(server.GetReceivedCount(), 6);
	server.HostDestroy(a);
	EXPECT_TRUE(log.Saw("host 1: is flushed"));
	const auto got = Frame(server);
	ASSERT_EQ(got.size(), 3u);
	for (const auto& g : got)
		EXPECT_EQ(g.first, b);
	server.HostDestroy(b);
	EXPECT_EQ(g_pDataPacketPoll->GetUsedCount(), 0);
	server.HostDestroy(b);
	EXPECT_TRUE(log.Saw("HostDestroy: cannot find host for 2"));
	server.HostDestroy(500);
	EXPECT_TRUE(log.Saw("HostDestroy: host 500 is outside table, size 3"));
}

TEST_F(DetachedTransport, RefusedSendsSendNothingAndUseNoId)
{
	const int32_t id = server.HostCreate(kClientAddress, kClientPort);
	const Bytes big(kMaxDataPayload + 1, 7);
	EXPECT_EQ(server.ReliableSendTo(big.data(), static_cast<int>(big.size()), id), 0);
	EXPECT_TRUE(log.SawWarning("ReliableSendTo: BUFFER OVERRUN!!! 1401 > 1400"));
	EXPECT_EQ(server.UnreliableSendTo(big.data(), static_cast<int>(big.size()), id), 0);
	EXPECT_EQ(server.ReliableSendTo(nullptr, 0, id), 0);
	EXPECT_EQ(server.SendBroadcast(big.data(), kDatagramBytes - kBroadcastOverhead + 1, sock::kBroadcastAddress, 20000),
	          0);
	EXPECT_TRUE(log.Saw("SendBroadcast: BUFFER OVERRUN!!! (1401/1400)"));
	EXPECT_TRUE(link.sent.empty());
	EXPECT_EQ(server.ReliableSendTo(big.data(), kMaxDataPayload, id), kDatagramBytes - 3 + kHeaderAllowance);
	ASSERT_EQ(link.sent.size(), 1u);
	EXPECT_EQ(Blocks(link.sent[0].data)[0].id, 0u);

	EXPECT_EQ(server.ReliableSendTo(kTransportPayload.data(), 2, 42), 0);
	EXPECT_TRUE(log.Saw("ReliableSendTo: cannot find host 42"));
	EXPECT_EQ(server.UnreliableSendTo(kTransportPayload.data(), 2, 42), 0);
	EXPECT_TRUE(log.Saw("UnreliableSendTo: cannot find host 42"));
	server.SendACKs(42);
	EXPECT_TRUE(log.Saw("SendACKs: cannot find host 42"));
}

TEST_F(DetachedTransport, TheWindowAndTheStoreBoundWhatIsSent)
{
	const int32_t id = server.HostCreate(kClientAddress, kClientPort);
	for (int i = 0; i < kOutQueuePackets; ++i)
		ASSERT_GT(server.ReliableSendTo(kTransportPayload.data(), 2, id), 0);
	EXPECT_EQ(link.sent.size(), static_cast<size_t>(kSendWindowPackets));
	EXPECT_EQ(server.ReliableSendTo(kTransportPayload.data(), 2, id), 0);
	EXPECT_TRUE(log.SawWarning("ReliableSendTo: host 1 holds 4096 payloads, refused"));
	AckFromClient(10);
	ASSERT_EQ(link.sent.size(), static_cast<size_t>(kSendWindowPackets + 10));
	EXPECT_EQ(Blocks(link.sent.back().data)[0].id, static_cast<uint32_t>(kSendWindowPackets + 9));
	EXPECT_GT(server.ReliableSendTo(kTransportPayload.data(), 2, id), 0);
}

TEST_F(DetachedTransport, AcknowledgementsGoAtOnceRideOnDataAndLeaveTooBigPayloadsAlone)
{
	const int32_t id = server.HostCreate(kClientAddress, kClientPort);
	Feed(server, Datagram(DataBlock(BLOCK_RELIABLE, 0, {1})));
	ASSERT_EQ(link.sent.size(), 1u);  // the ack, at once
	EXPECT_EQ(Blocks(link.sent[0].data)[0].base, 1u);
	// A lone duplicate is not answered.
	Feed(server, Datagram(DataBlock(BLOCK_RELIABLE, 0, {1})));
	EXPECT_EQ(link.sent.size(), 1u);
	// With an early id held, a duplicate is answered and data carries the ack.
	Feed(server, Datagram(DataBlock(BLOCK_RELIABLE, 2, {1})));
	Feed(server, Datagram(DataBlock(BLOCK_RELIABLE, 0, {1})));
	ASSERT_EQ(link.sent.size(), 3u);
	server.UnreliableSendTo(kTransportPayload.data(), 2, id);
	auto blocks = Blocks(link.sent.back().data);
	ASSERT_EQ(blocks.size(), 2u);
	EXPECT_EQ(blocks[0].type, BLOCK_ACK);
	EXPECT_EQ(blocks[0].base, 1u);
	EXPECT_EQ(blocks[0].count, 1);  // id 2, the highest held, is left out
	const Bytes big(kMaxDataPayload, 3);
	server.ReliableSendTo(big.data(), kMaxDataPayload, id);
	blocks = Blocks(link.sent.back().data);
	ASSERT_EQ(blocks.size(), 1u);
	EXPECT_EQ(blocks[0].type, BLOCK_RELIABLE);
	EXPECT_TRUE(log.Saw("AddACKMessage: BUFFER TOO SMALL!"));
	g_Now += 2000;
	ASSERT_GT(server.GetResendSize(id), 0);
	server.ResendOldest(id);
	EXPECT_EQ(Blocks(link.sent.back().data).size(), 1u);
	server.SendACKs(id);
	EXPECT_EQ(Blocks(link.sent.back().data)[0].type, BLOCK_ACK);
	EXPECT_EQ(Frame(server).size(), 1u);  // id 0; id 2 waits for id 1
}

TEST_F(DetachedTransport, PayloadsAwaitingTheGameThreadAreBounded)
{
	const int32_t admitted = server.HostCreate(kClientAddress, 1);
	for (uint32_t i = 0; i < MTUDP::kPendingPerHost + 50; ++i)
		Feed(server, Datagram(DataBlock(BLOCK_UNRELIABLE, i, {1})), kClientAddress, 1);
	EXPECT_EQ(server.GetReceivedCount(), MTUDP::kPendingPerHost);
	// A reliable block past the bound is not taken: the sender resends it.
	Feed(server, Datagram(DataBlock(BLOCK_RELIABLE, 0, {1})), kClientAddress, 1);
	EXPECT_EQ(server.GetHost(admitted)->m_InQueue.NextExpected(), 0u);
	EXPECT_EQ(Frame(server).size(), static_cast<size_t>(MTUDP::kPendingPerHost));
	Feed(server, Datagram(DataBlock(BLOCK_RELIABLE, 0, {1})), kClientAddress, 1);
	EXPECT_EQ(server.GetHost(admitted)->m_InQueue.NextExpected(), 1u);

	// A stray holds much less.
	for (uint32_t i = 0; i < 100; ++i) {
		Feed(server, Datagram(DataBlock(BLOCK_UNRELIABLE, i, {1})), kClientAddress, 2);
		Feed(server, Datagram(DataBlock(BLOCK_RELIABLE, i + 1, {1})), kClientAddress, 2);
	}
	cRemoteHost* stray = server.GetHost(2);
	ASSERT_NE(stray, nullptr);
	EXPECT_TRUE(stray->m_bProvisional);
	EXPECT_LE(stray->m_iPending + stray->m_InQueue.EarlyCount(), MTUDP::kProvisionalPending);
}

// A batch holds the game thread's datagrams until it ends; they are the
// datagrams the same sends make without one, in their order.
TEST_F(DetachedTransport, ABatchSendsTheSameDatagramsAtItsEnd)
{
	const int32_t id = server.HostCreate(kClientAddress, kClientPort);
	ASSERT_EQ(id, 1);
	const Bytes second{'y', 'o', 'u'};
	auto send = [&] {
		std::vector<int> counted;
		counted.push_back(server.ReliableSendTo(kTransportPayload.data(), 2, id));
		counted.push_back(server.UnreliableSendTo(second.data(), 3, id));
		counted.push_back(server.ReliableSendTo(second.data(), 3, id));
		return counted;
	};
	const std::vector<int> alone = send();
	ASSERT_EQ(link.sent.size(), 3u);
	std::vector<Bytes> expected;
	for (const auto& d : link.sent)
		expected.push_back(d.data);
	link.sent.clear();
	AckFromClient(2);  // the three acknowledged: a second run starts alike
	link.sent.clear();

	server.BeginSendBatch();
	const std::vector<int> batched = send();
	EXPECT_TRUE(link.sent.empty()) << "nothing leaves before the batch ends";
	server.EndSendBatch();
	EXPECT_EQ(batched, alone) << "each send counts what it sends";
	ASSERT_EQ(link.sent.size(), 3u);
	// The reliable ids went on (2, then 3 for the second run's first):
	// otherwise the datagrams are alike, block for block.
	for (size_t i = 0; i < 3; ++i) {
		const std::vector<SDatagramBlock> now = Blocks(link.sent[i].data), before = Blocks(expected[i]);
		ASSERT_EQ(now.size(), before.size()) << i;
		for (size_t b = 0; b < now.size(); ++b) {
			EXPECT_EQ(now[b].type, before[b].type) << i;
			EXPECT_EQ(Bytes(now[b].payload, now[b].payload + now[b].length),
			          Bytes(before[b].payload, before[b].payload + before[b].length))
			    << i;
		}
		EXPECT_EQ(link.sent[i].address, kClientAddress);
		EXPECT_EQ(link.sent[i].port, kClientPort);
	}
	// Outside a batch each call's datagram leaves before it returns.
	server.UnreliableSendTo(kTransportPayload.data(), 2, id);
	EXPECT_EQ(link.sent.size(), 4u);
}

TEST_F(DetachedTransport, UnconnectedDatagramsNeedNoHost)
{
	uint8_t buffer[8];
	uint32_t address = 0;
	uint16_t port = 0;
	EXPECT_FALSE(server.HasBroadcast());
	EXPECT_EQ(server.GetNextBroadcast(buffer, 2, address, port), 0);
	// Three bytes: an empty payload, queued like the others.
	Feed(server, Datagram({3}), kClientAddress, 1);
	Feed(server, Datagram({3, 16, 0, 4, 9}), kClientAddress, 2);
	EXPECT_EQ(server.GetHostCount(), 0);
	ASSERT_TRUE(server.HasBroadcast());
	EXPECT_EQ(server.GetNextBroadcast(buffer, 2, address, port), 0);
	EXPECT_EQ(address, kClientAddress);
	EXPECT_EQ(port, 1);
	ASSERT_TRUE(server.HasBroadcast());
	EXPECT_EQ(server.GetNextBroadcast(buffer, 2, address, port), 2);
	EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{16, 0}));
	EXPECT_EQ(address, kClientAddress);
	EXPECT_EQ(port, 2);
	for (int i = 0; i < MTUDP::kMaxBroadcasts + 10; ++i)
		Feed(server, Datagram({3, 16, 0, 3}), kClientAddress, 3);
	int n = 0;
	while (server.HasBroadcast()) {
		server.GetNextBroadcast(buffer, sizeof buffer, address, port);
		++n;
	}
	EXPECT_EQ(n, MTUDP::kMaxBroadcasts);
	// Sending one: the mark and the command's bytes.
	EXPECT_EQ(server.SendBroadcast("\x10\x00\x03", 3, sock::kBroadcastAddress, 20000), 6);
	EXPECT_EQ(link.sent.back().data, Datagram({3, 0x10, 0, 3}));
	EXPECT_EQ(link.sent.back().address, sock::kBroadcastAddress);
}

TEST_F(DetachedTransport, PayloadsWaitForTheFrameAfterTheirArrival)
{
	server.BeginFrame();
	g_Now += 1;
	Feed(server, Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kTransportPayload)));
	uint8_t buffer[4];
	int32_t host = -1;
	EXPECT_EQ(server.GetNextData(buffer, sizeof buffer, host), 0);
	server.BeginFrame();
	EXPECT_EQ(server.GetNextData(buffer, 1, host), 1);  // cut to the buffer
	EXPECT_EQ(host, 1);
}

TEST_F(DetachedTransport, TrafficCountersAndTimeOuts)
{
	const int32_t id = server.HostCreate(kClientAddress, kClientPort);
	const Bytes d = Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kTransportPayload));
	Feed(server, d);
	server.UnreliableSendTo(kTransportPayload.data(), 2, id);
	uint32_t received = 0, sent = 0;
	ASSERT_TRUE(server.GetReceiveStats(id, received, sent));
	EXPECT_EQ(received, d.size());
	EXPECT_EQ(sent, d.size() + kHeaderAllowance);
	ASSERT_TRUE(server.GetReceiveStats(id, received, sent));
	EXPECT_EQ(received + sent, 0u);
	ASSERT_TRUE(server.GetSendStats(id, received, sent));  // its own pair
	EXPECT_EQ(received, d.size());
	EXPECT_FALSE(server.GetSendStats(9, received, sent));

	EXPECT_FALSE(server.HostCheckTimeout(id, 100));
	g_Now += 101;
	EXPECT_TRUE(server.HostCheckTimeout(id, 100));
	EXPECT_TRUE(log.Saw("MTUDP::HostCheckTimeout(): host 1 timeout 100ms"));
	EXPECT_TRUE(server.HostCheckTimeout(9, 100));
}

TEST_F(DetachedTransport, CleanupGivesEveryPacketBack)
{
	const int32_t id = server.HostCreate(kClientAddress, kClientPort);
	Feed(server, Datagram(DataBlock(BLOCK_RELIABLE, 0, kTransportPayload)));
	Feed(server, Datagram(DataBlock(BLOCK_RELIABLE, 3, kTransportPayload)));
	Feed(server, Datagram({3, 1}));
	server.ReliableSendTo(kTransportPayload.data(), 2, id);
	EXPECT_TRUE(server.IsActive());
	server.Cleanup();
	EXPECT_FALSE(server.IsActive());
	EXPECT_EQ(server.GetHostCount(), 0);
	EXPECT_EQ(g_pDataPacketPoll->GetUsedCount(), 0);
	EXPECT_TRUE(log.Saw("MTUDP: clearing 1 hosts"));
	Feed(server, Datagram(DataBlock(BLOCK_UNRELIABLE, 0, kTransportPayload)));
	EXPECT_EQ(server.GetHostCount(), 0);
}
