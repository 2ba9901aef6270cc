// Property deltas: the three kinds as built, the encoding of level-6
// members, the member rules of both sides, and the checks a received delta
// passes before anything is written.
#include "net/service/tests/ServiceTestUtil.h"

#include <algorithm>

using servicetest::Bytes;
using servicetest::CDatabaseTest;
using servicetest::CLogWatch;
using servicetest::CTestConnection;
using servicetest::SIDE_CLIENT;
using servicetest::SIDE_SERVER;
using SMemberRow = SRecordMemberRow;
using servicetest::T_NETTEST;

namespace {

// Three reliable members: ranged (level 6), a text and a value (level 7).
#pragma pack(push, 1)
struct T_RELIABLE
{
	uint8_t ranged[10];
	char text[8];
	int32_t value;
};
#pragma pack(pop)
constexpr gdb::EGDB_DATATYPEFCC fccT_RELIABLE = gdb::MakeFCC("rlbl");
constexpr SMemberRow kReliableMembers[] = {
	{"UINT8", "ranged", 10, 1, 6},
	{"ASTRING", "text", 8, 1, 7},
	{"INT32", "value", 1, 1, 7},
};
// Nine one-byte members.
constexpr gdb::EGDB_DATATYPEFCC fccT_NINE = gdb::MakeFCC("nine");
constexpr SMemberRow kNineMembers[] = {
	{"INT8", "m0", 1, 1, 7}, {"INT8", "m1", 1, 1, 7}, {"INT8", "m2", 1, 1, 7}, {"INT8", "m3", 1, 1, 7},
	{"INT8", "m4", 1, 1, 7}, {"INT8", "m5", 1, 1, 7}, {"INT8", "m6", 1, 1, 7}, {"INT8", "m7", 1, 1, 7},
	{"INT8", "m8", 1, 1, 7},
};

class Delta : public CDatabaseTest
{
protected:
	void SetUp() override
	{
		CDatabaseTest::SetUp();
		RegisterRecordType("T_RELIABLE", fccT_RELIABLE, kReliableMembers, 3);
		RegisterRecordType("T_NINE", fccT_NINE, kNineMembers, 9);
		RegisterPlayerType();
	}
	using Build = int (CConnection::*)(gdb::PropertyId, uint8_t*, int) const;
	static Bytes Made(const CConnection& record, Build build, gdb::PropertyId id, int room = kDeltaBufferBytes)
	{
		uint8_t buffer[kDeltaBufferBytes];
		const int n = (record.*build)(id, buffer, room);
		return Bytes(buffer, buffer + n);
	}
	static Bytes Level(const CConnection& record, gdb::PropertyId id, int level)
	{
		uint8_t buffer[kDeltaBufferBytes];
		const int n = record.CreateLevelDelta(id, level, gdb::IGameDataBase::m_pSingleton->GetPropertyData(id, nullptr),
		                                      buffer, sizeof buffer);
		return Bytes(buffer, buffer + n);
	}
	static Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

	CTestConnection server{1, SIDE_SERVER};  // the server's record of client 1
	CTestConnection client{1, SIDE_CLIENT};  // the client's record of its server
};

}  // namespace

TEST_F(Delta, MaskAndKinds)
{
	// Nine members: two mask bytes, member 8 is bit 7 of the second.
	const gdb::PropertyId nine = NewProperty("nine", fccT_NINE);
	for (int i = 0; i < 9; ++i)
		static_cast<int8_t*>(const_cast<void*>(m_pDb->GetPropertyData(nine, nullptr)))[i] = static_cast<int8_t>(i + 1);
	EXPECT_EQ(Made(server, &CConnection::CreateFullDelta, nine), (Bytes{0xFF, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

	const gdb::PropertyId id = NewProperty("p");
	m_pDb->SetPropertyControlMode(id, gdb::gdbControlRemote);
	T_NETTEST& data = Data<T_NETTEST>(id);
	data.l0 = 10, data.l1 = 11, data.l2 = 12, data.l3 = 13, data.l4 = 14;
	// A level delta at level 2 holds levels 0, 1 and 2 and nothing reliable.
	Bytes level = Level(server, id, 2);
	EXPECT_EQ(Prefix(level, 2), (Bytes{0xE0, 0x00}));
	ASSERT_EQ(level.size(), 2u + 12u);
	int32_t third;
	memcpy(&third, level.data() + 10, 4);
	EXPECT_EQ(third, 12);
	EXPECT_EQ(Prefix(Level(server, id, 4), 2), (Bytes{0xF8, 0x00}));
	// The full delta: every member but level 8 and the one that never
	// leaves (access 2); ranged6 as one range over all of it.
	const Bytes full = Made(server, &CConnection::CreateFullDelta, id);
	EXPECT_EQ(Prefix(full, 2), (Bytes{0xFF, 0x74}));
	EXPECT_EQ(Bytes(full.begin() + 28, full.begin() + 32), (Bytes{0x00, 0x0E, 0x00, 0x0A}));
}

TEST_F(Delta, ChangedMembersAgainstTheSnapshot)
{
	const gdb::PropertyId id = NewProperty("r", fccT_RELIABLE);
	T_RELIABLE& data = Data<T_RELIABLE>(id);
	memcpy(data.text, "abc\0xyz", 8);
	data.value = 5;
	// Without a snapshot the members go whole.
	Bytes whole = Made(server, &CConnection::CreateChangedDelta, id);
	EXPECT_EQ(Prefix(whole, 5), (Bytes{0xE0, 0x00, 0x0E, 0x00, 0x0A}));

	m_pDb->SnapshotPropertyData(id);
	// Nothing changed: nothing to send.
	EXPECT_TRUE(Made(server, &CConnection::CreateChangedDelta, id).empty());
	// A text that differs after its NUL is unchanged.
	data.text[5] = 'Q';
	EXPECT_TRUE(Made(server, &CConnection::CreateChangedDelta, id).empty());
	// Bytes 2, 3 and 7 of the level-6 member: the ranges (2, 2) and (7, 1).
	data.ranged[2] = 0xB2, data.ranged[3] = 0xB3, data.ranged[7] = 0xB7;
	EXPECT_EQ(Made(server, &CConnection::CreateChangedDelta, id),
	          (Bytes{0x80, 0x00, 0x09, 0x02, 0x02, 0xB2, 0xB3, 0x07, 0x01, 0xB7}));
	data.value = 6;
	const Bytes both = Made(server, &CConnection::CreateChangedDelta, id);
	EXPECT_EQ(Prefix(both, 1), (Bytes{0xA0}));

	// Applied to the snapshot's state it gives the current one.
	T_RELIABLE target;
	memcpy(&target, m_pDb->GetPropertySnapshotPtr(id), sizeof target);
	ASSERT_TRUE(client.ApplyDelta(id, both.data(), static_cast<int>(both.size()), &target, sizeof target));
	EXPECT_EQ(memcmp(target.ranged, data.ranged, 10), 0);
	EXPECT_EQ(+target.value, 6);
}

TEST_F(Delta, BuildThenApplyIsTheIdentity)
{
	const gdb::PropertyId id = NewProperty("p");
	m_pDb->SetPropertyControlMode(id, gdb::gdbControlRemote);
	T_NETTEST& data = Data<T_NETTEST>(id);
	auto* bytes = reinterpret_cast<uint8_t*>(&data);
	for (size_t i = 0; i < sizeof data; ++i)
		bytes[i] = static_cast<uint8_t>(i * 7 + 1);
	memcpy(data.text7, "hello", 6);
	const Bytes full = Made(server, &CConnection::CreateFullDelta, id);
	T_NETTEST copy{};
	ASSERT_TRUE(client.ApplyDelta(id, full.data(), static_cast<int>(full.size()), &copy, sizeof copy));
	T_NETTEST expected = data;
	expected.never8 = 0;
	memset(expected.secret, 0, sizeof expected.secret);
	EXPECT_EQ(memcmp(&copy, &expected, sizeof copy), 0);
}

TEST_F(Delta, WhatCrossesWhichWay)
{
	// A client sends the shared members (access 1) of the player it
	// controls; the server applies a client's update without the members a
	// client may not send.
	const gdb::PropertyId player = NewProperty("Player 3", fccT_PLAYER);
	m_pDb->SetPropertyControlMode(player, gdb::gdbControlLocal);
	T_PLAYER& mine = Data<T_PLAYER>(player);
	memcpy(mine.name, "Alice", 6);
	mine.ping = 42;
	const Bytes sent = Made(client, &CConnection::CreateFullDelta, player);
	// name, votecmd, votetrigger, voteplayer, votenumber, votename, forgive_trigger
	EXPECT_EQ(Prefix(sent, 3), (Bytes{0x00, 0x5B, 0xA0}));

	// A forged update that also carries ping (access 3).
	Bytes forged{0x40, 0x40, 0x00, 0x07, 0x00};
	forged.insert(forged.end(), 40, 0);
	memcpy(forged.data() + 5, "Mallory", 7);
	T_PLAYER target{};
	target.ping = 999;
	CLogWatch log;
	ASSERT_TRUE(server.ApplyDelta(player, forged.data(), static_cast<int>(forged.size()), &target, sizeof target));
	EXPECT_EQ(+target.ping, 999);
	EXPECT_STREQ(target.name, "Mallory");
	EXPECT_TRUE(log.SawWarning("member \"ping\" offset 4 len 2 denied"));

	// The passwords of the server configuration never go anywhere.
	const gdb::PropertyId config = NewProperty("ServerConfig", gdb::fccT_SERVERCONFIG);
	auto& record = Data<gdb::T_SERVERCONFIG>(config);
	for (char* secret : {record.adminpw, record.portalpw, record.serverPassword, record.rconpw})
		strcpy(secret, "canary-1234");
	strcpy(record.servername, "Server");
	m_pDb->SnapshotPropertyData(config);
	strcpy(record.serverPassword, "canary-5678");
	for (gdb::EControlMode mode : {gdb::gdbControlRemote, gdb::gdbControlLocal}) {
		m_pDb->SetPropertyControlMode(config, mode);
		for (const CConnection* side : {static_cast<const CConnection*>(&server), static_cast<const CConnection*>(&client)}) {
			for (const Bytes& delta : {Made(*side, &CConnection::CreateFullDelta, config),
			                           Made(*side, &CConnection::CreateChangedDelta, config), Level(*side, config, 4)}) {
				const std::string text(delta.begin(), delta.end());
				EXPECT_EQ(text.find("canary"), std::string::npos) << mode;
			}
		}
	}
	EXPECT_NE(Made(server, &CConnection::CreateFullDelta, config).size(), 0u);
}

TEST_F(Delta, OverflowDropsTheWholeDelta)
{
	const gdb::PropertyId id = NewProperty("p");
	CLogWatch log;
	EXPECT_TRUE(Made(server, &CConnection::CreateFullDelta, id, 1).empty());
	EXPECT_TRUE(log.SawWarning("CreateFullDelta(): dest buffer overflow for"));
	EXPECT_TRUE(log.Saw("headersize 2"));
	EXPECT_TRUE(Made(server, &CConnection::CreateFullDelta, id, 40).empty());
	EXPECT_TRUE(log.Saw("> 40"));
	EXPECT_FALSE(Made(server, &CConnection::CreateFullDelta, id).empty());
}

TEST_F(Delta, MalformedDeltasWriteNothing)
{
	const gdb::PropertyId reliable = NewProperty("r", fccT_RELIABLE);
	const gdb::PropertyId ids = NewProperty("p");
	const Bytes value{0x20, 1, 2, 3, 4};  // member 2, whole
	struct { const char* what; gdb::PropertyId id; Bytes delta; } rows[] = {
		{"shorter than its mask", reliable, {}},
		{"a mask bit past the members", reliable, {0x10}},
		{"a marked member past the end", reliable, {0x20, 1, 2, 3}},
		{"bytes left over", reliable, {0x20, 1, 2, 3, 4, 5}},
		{"a block shorter than its length", reliable, {0x80, 0x00, 0x01}},
		{"a block past the end", reliable, {0x80, 0x00, 0x09, 0x02, 0x02, 0xB2}},
		{"a block header cut", reliable, {0x80, 0x00}},
		{"a range past its member", reliable, {0x80, 0x00, 0x08, 0x08, 0x04, 1, 2, 3, 4}},
		{"a range longer than its block", reliable, {0x80, 0x00, 0x06, 0x00, 0x05, 1, 2}},
		{"a multibyte value cut", reliable, {0x80, 0x00, 0x03, 0x80}},
		{"a range offset beyond 32 bits", reliable, {0x80, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01}},
		{"part of an id", ids, {0x00, 0x10, 0x00, 0x08, 0x02, 0x04, 1, 2, 3, 4}},
	};
	for (const auto& r : rows) {
		uint8_t target[sizeof(T_NETTEST) + 16];
		memset(target, 0xEE, sizeof target);
		uint8_t before[sizeof target];
		memcpy(before, target, sizeof target);
		CLogWatch log;
		net::RejectLog().Reset();
		EXPECT_FALSE(client.ApplyDelta(r.id, r.delta.data(), static_cast<int>(r.delta.size()), target,
		                               static_cast<int>(sizeof target)))
		    << r.what;
		EXPECT_EQ(memcmp(target, before, sizeof target), 0) << r.what;
		EXPECT_TRUE(log.SawWarning("malformed delta")) << r.what;
	}
	// The well-formed neighbours of those rows apply.
	T_RELIABLE target{};
	EXPECT_TRUE(client.ApplyDelta(reliable, value.data(), 5, &target, sizeof target));
	EXPECT_EQ(+target.value, 0x04030201);
	const Bytes empty{0x80, 0x00, 0x02};
	EXPECT_TRUE(client.ApplyDelta(reliable, empty.data(), 3, &target, sizeof target));
	// A destination smaller than the property.
	CLogWatch log;
	EXPECT_FALSE(client.ApplyDelta(reliable, value.data(), 5, &target, 4));
	EXPECT_TRUE(log.Saw("ApplyLODDelta: destination size 4 too small for property"));
}
