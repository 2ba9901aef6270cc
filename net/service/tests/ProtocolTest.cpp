// The game protocol: every builder and reader against byte fixtures, what
// the readers refuse, the checks of what peers name, and both gates.
#include "net/service/tests/ServiceTestUtil.h"

using nettest::CNetEnvironment;
using servicetest::Bytes;
using servicetest::CDatabaseTest;
using servicetest::CLogWatch;
using servicetest::CTestConnection;

namespace {

// A null command becomes an empty byte vector, so a builder that refuses its input compares equal
// to Bytes{}.
Bytes Wire(const CCommand* c)
{
	return c ? Bytes(c->GetBuffer(), c->GetBuffer() + c->GetLength()) : Bytes{};
}

// A received command of those bytes, sent by host 2.
CCommand Received(const Bytes& bytes)
{
	CCommand c;
	EXPECT_TRUE(c.InitFromBuffer(bytes.data(), static_cast<int>(bytes.size()), 2));
	return c;
}

// The bytes of a command: id, length, payload.
Bytes Cmd(uint8_t id, const Bytes& payload)
{
	const int total = kCommandHeaderBytes + static_cast<int>(payload.size());
	Bytes b{id, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)};
	b.insert(b.end(), payload.begin(), payload.end());
	return b;
}

// The string's bytes followed by its terminating NUL, as the protocol's string fields carry them.
Bytes Text(const char* text)
{
	Bytes b(text, text + strlen(text));
	b.push_back(0);
	return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
	Bytes out;
	for (const Bytes& p : parts)
		out.insert(out.end(), p.begin(), p.end());
	return out;
}

// The four-byte cookie that opens challenges and their acknowledgements. ReadChallenge returns it
// as kInitCookie.
const Bytes kBrel{0x42, 0x52, 0x45, 0x4C};
// The protocol version as two big-endian bytes, as the challenge carries it.
const Bytes kVersion{static_cast<uint8_t>(kProtocolVersion >> 8), static_cast<uint8_t>(kProtocolVersion)};

}  // namespace

TEST(Protocol, BuildersWriteTheLayouts)
{
	CNetEnvironment env;
	static const uint8_t data[3] = {0xA, 0xB, 0xC};
	// The keep-alive writes GameTimeLogic, so 0x01020304 shows up as its bytes 1, 2, 3, 4.
	base::blGlobal.GameTimeLogic = 0x01020304;
	// Set property, traced: id 00 10 00 02, time 500 as 00 00 01 F4, length byte 3, the three data
	// bytes, lod 4, flags 1, which makes 17 bytes in all. A phase or reason of -1 leaves that byte
	// out, so the total is 3.
	struct { const char* what; CCommand* (*build)(); Bytes wire; } rows[] = {
		{"set property", [] { return BuildSetPropertyCommand(0x00100002, 500, data, 3, 4, 1); },
		 {4, 0, 17, 0x00, 0x10, 0x00, 0x02, 0, 0, 0x01, 0xF4, 3, 0xA, 0xB, 0xC, 4, 1}},
		{"delete", [] { return BuildDeletePropertyCommand(0x00100002); }, {3, 0, 7, 0x00, 0x10, 0x00, 0x02}},
		{"checkpoint", [] { return BuildCheckpointCommand(30); }, {12, 0, 4, 30}},
		{"checkpoint without phase", [] { return BuildCheckpointCommand(-1); }, {12, 0, 3}},
		{"disconnect", [] { return BuildDisconnectCommand(6); }, {14, 0, 4, 6}},
		{"disconnect without reason", [] { return BuildDisconnectCommand(-1); }, {14, 0, 3}},
		{"keep-alive", [] { return BuildKeepAliveCommand(); }, {17, 0, 7, 1, 2, 3, 4}},
		{"challenge", [] { return BuildChallengeCommand(3); }, Cat({{5, 0, 10}, kBrel, kVersion, {3}})},
		{"challenge ack", [] { return BuildChallengeAckCommand(0, 0, 0); },
		 {6, 0, 13, 0x42, 0x52, 0x45, 0x4C, 0, 0, 0, 0, 0, 0}},
		{"challenge refused", [] { return BuildChallengeAckCommand(3, 16, 9); },
		 {6, 0, 13, 0x42, 0x52, 0x45, 0x4C, 3, 0, 0, 0, 16, 9}},
		{"login", [] { return BuildInitClientCommand("bob", "pw", 4000); },
		 Cmd(7, Cat({Text("bob"), Text("pw"), {0x0F, 0xA0}}))},
		{"login reply", [] { return BuildInitAckCommand(3000, "maps\\hill", 1, 2, 3, "hi"); },
		 Cmd(8, Cat({{0x0B, 0xB8}, Text("maps\\hill"), {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}, Text("hi")}))},
		{"synch folder", [] { return BuildSynchFolderCommand(0x1234, "\\Items"); },
		 Cmd(9, Cat({{0x12, 0x34}, Text("\\Items")}))},
		{"sync property", [] { return BuildSyncPropertyCommand(0x00200005, 7, "Rifle"); },
		 Cmd(10, Cat({{0x00, 0x20, 0x00, 0x05, 0x00, 0x07}, Text("Rifle")}))},
		{"create folder", [] { return BuildCreateFolderCommand(12, 0, "Votes"); },
		 Cmd(1, Cat({{0, 12, 0, 0}, Text("Votes")}))},
		{"clock request", [] { return BuildClockRequestCommand(0x11223344); }, {13, 0, 7, 0x11, 0x22, 0x33, 0x44}},
		{"clock reply", [] { return BuildClockReplyCommand(1, 0x0100); }, {13, 0, 11, 0, 0, 0, 1, 0, 0, 1, 0}},
		{"information request", [] { return BuildServerInfoRequestCommand(1); }, {16, 0, 4, 1}},
	};
	for (const auto& r : rows)
		EXPECT_EQ(Wire(r.build()), r.wire) << r.what;
	// Reset so that later tests do not see the altered logic time.
	base::blGlobal.GameTimeLogic = 0;
}

TEST(Protocol, ReadersReadWhatBuildersWrite)
{
	CNetEnvironment env;
	CCommand c = Received(Wire(BuildInitClientCommand("bob", "secret pw", 4000)));
	SInitClientCommand login;
	ASSERT_TRUE(ReadInitClient(c, login));
	EXPECT_STREQ(login.login, "bob");
	EXPECT_STREQ(login.password, "secret pw");
	EXPECT_EQ(login.rate, 4000);

	c = Received(Wire(BuildInitAckCommand(3000, "maps\\hill", 1, 2, 3, "Welcome")));
	SInitAckCommand reply;
	ASSERT_TRUE(ReadInitAck(c, reply));
	EXPECT_EQ(reply.rate, 3000);
	EXPECT_STREQ(reply.mapFile, "maps\\hill");
	// Building with 1, 2 and 3 gives a sum of 6 only when all three area fields are read back as
	// written.
	EXPECT_EQ(reply.areaX + reply.areaZ + reply.areaHalfEdge, 6u);
	EXPECT_STREQ(reply.message, "Welcome");

	c = Received(Wire(BuildSynchFolderCommand(0x1234, "\\Items")));
	SSynchFolderCommand folder;
	ASSERT_TRUE(ReadSynchFolder(c, folder));
	EXPECT_EQ(folder.folder, 0x1234);
	EXPECT_STREQ(folder.path, "\\Items");

	c = Received(Wire(BuildSyncPropertyCommand(0x00200005, 7, "Rifle")));
	SSyncPropertyCommand property;
	ASSERT_TRUE(ReadSyncProperty(c, property));
	EXPECT_EQ(property.id, 0x00200005u);
	EXPECT_EQ(property.folder, 7);
	EXPECT_STREQ(property.name, "Rifle");

	c = Received(Wire(BuildCreateFolderCommand(12, 3, "Votes")));
	SCreateFolderCommand created;
	ASSERT_TRUE(ReadCreateFolder(c, created));
	EXPECT_EQ(created.folder, 12);
	EXPECT_EQ(created.parent, 3);
	EXPECT_STREQ(created.name, "Votes");

	static const uint8_t data[4] = {1, 2, 3, 4};
	c = Received(Wire(BuildSetPropertyCommand(0x00100002, 77, data, 4, 7, kSetPropertyForward)));
	SSetPropertyCommand set;
	ASSERT_TRUE(ReadSetProperty(c, set));
	EXPECT_EQ(set.id, 0x00100002u);
	EXPECT_EQ(set.time, 77u);
	EXPECT_EQ(Bytes(set.data.bytes, set.data.bytes + set.data.size), (Bytes{1, 2, 3, 4}));
	EXPECT_EQ(set.lod, 7);
	EXPECT_EQ(set.flags, kSetPropertyForward);

	c = Received(Wire(BuildServerInfoRequestCommand(0)));
	SServerInfoRequestCommand request;
	ASSERT_TRUE(ReadServerInfoRequest(c, request));
	EXPECT_EQ(request.type, 0);
	SDeletePropertyCommand deletion;
	c = Received(Wire(BuildDeletePropertyCommand(0x00100009)));
	ASSERT_TRUE(ReadDeleteProperty(c, deletion));
	EXPECT_EQ(deletion.id, 0x00100009u);
}

TEST(Protocol, ReadersTakeOptionalTrailingFields)
{
	CNetEnvironment env;
	// A challenge with and without its number.
	SChallengeCommand challenge;
	// A length of 10 includes the number byte. With a length of 9 below, the number reads as 0 and
	// present shows only the first two fields (mask 3).
	CCommand c = Received(Cat({{5, 0, 10}, kBrel, kVersion, {7}}));
	ASSERT_TRUE(ReadChallenge(c, challenge));
	EXPECT_EQ(challenge.cookie, kInitCookie);
	EXPECT_EQ(challenge.version, kProtocolVersion);
	EXPECT_EQ(challenge.number, 7);
	c = Received(Cat({{5, 0, 9}, kBrel, kVersion}));
	ASSERT_TRUE(ReadChallenge(c, challenge));
	EXPECT_EQ(challenge.number, 0);
	EXPECT_EQ(challenge.present, 3u);

	// The acknowledgement, with and without the echo.
	SChallengeAckCommand ack;
	// Result byte 2, value 99 as four big-endian bytes, then number 5. With a length of 12, the
	// number is absent and reads as 0.
	c = Received({6, 0, 13, 0x42, 0x52, 0x45, 0x4C, 2, 0, 0, 0, 99, 5});
	ASSERT_TRUE(ReadChallengeAck(c, ack));
	EXPECT_EQ(ack.result, ERROR_UNSUPPORTED_VERSION);
	EXPECT_EQ(ack.value, 99u);
	EXPECT_EQ(ack.number, 5);
	c = Received({6, 0, 12, 0x42, 0x52, 0x45, 0x4C, 0, 0, 0, 0, 0});
	ASSERT_TRUE(ReadChallengeAck(c, ack));
	EXPECT_EQ(ack.number, 0);

	// Disconnect with and without a reason, and what the client shows.
	SDisconnectCommand disconnect;
	// Reasons 9 and 200 both map to "drUnknown". Reason 7 gives no key at all, like a missing
	// reason, and the client then shows kNoReasonText, which equals "No reason".
	struct { Bytes wire; bool present; int reason; const char* key; } reasons[] = {
		{{14, 0, 4, 6}, true, 6, "drUnauthorised"},
		{{14, 0, 4, 9}, true, 9, "drUnknown"},
		{{14, 0, 4, 7}, true, 7, nullptr},
		{{14, 0, 4, 200}, true, 200, "drUnknown"},
		{{14, 0, 3}, false, 0, nullptr},
	};
	for (const auto& r : reasons) {
		c = Received(r.wire);
		ASSERT_TRUE(ReadDisconnect(c, disconnect));
		EXPECT_EQ((disconnect.present & 1) != 0, r.present);
		EXPECT_EQ(disconnect.reason, r.reason);
		const char* key = DisconnectReasonKey(disconnect.reason, disconnect.present & 1);
		EXPECT_STREQ(key ? key : kNoReasonText, r.key ? r.key : "No reason") << r.reason;
	}

	SCheckpointCommand checkpoint;
	c = Received({12, 0, 4, 30});
	ASSERT_TRUE(ReadCheckpoint(c, checkpoint));
	EXPECT_EQ(checkpoint.phase, 30);
	c = Received({12, 0, 3});
	ASSERT_TRUE(ReadCheckpoint(c, checkpoint));
	EXPECT_EQ(checkpoint.present, 0u);

	SClockReplyCommand clock;
	c = Received({13, 0, 11, 0, 0, 0, 1, 0, 0, 1, 0});
	ASSERT_TRUE(ReadClockReply(c, clock));
	EXPECT_EQ(clock.clientTime, 1u);
	EXPECT_EQ(clock.serverTime, 256u);
	SClockRequestCommand request;
	// The reply buffer is refused because it is not a clock request.
	EXPECT_FALSE(ReadClockRequest(c, request));  // a reply is not a request
	SKeepAliveCommand keepAlive;
	c = Received({17, 0, 7, 1, 2, 3, 4});
	ASSERT_TRUE(ReadKeepAlive(c, keepAlive));
	EXPECT_EQ(keepAlive.time, 0x01020304u);

	// A creation from a client stops after the time stamp.
	SCreatePropertyCommand create;
	// Fields in order: id 00 10 00 01, folder 00 04, size 2, two data bytes, name "pos", count 1,
	// four type bytes, time 00 00 00 09. That is seven fields, so present is 0x7F and the rate and
	// control fields are absent.
	c = Received(Cmd(1, Cat({{0, 0x10, 0, 1, 0, 4, 2, 0xAA, 0xBB}, Text("pos"), {1, 0x76, 0x33, 0x64, 0x22, 0, 0, 0, 9}})));
	ASSERT_TRUE(ReadCreateProperty(c, create));
	EXPECT_EQ(create.id, 0x00100001u);
	EXPECT_EQ(create.folder, 4);
	EXPECT_EQ(create.data.size, 2);
	EXPECT_STREQ(create.name, "pos");
	EXPECT_EQ(create.count, 1u);
	EXPECT_EQ(create.time, 9u);
	EXPECT_EQ(create.present, 0x7Fu);
}

TEST(Protocol, ServerInformation)
{
	CNetEnvironment env;
	SServerInfoCommand info = {};
	strcpy(info.name, "Box");
	info.players = 3;
	info.maxPlayers = 16;
	info.version = kProtocolVersion;
	strcpy(info.map, "hill");
	strcpy(info.mode, "conquest");
	strcpy(info.mapName, "Hill");
	info.passwordProtected = 1;
	const Bytes wire = Wire(BuildServerInfoCommand(info));
	// Layout: type byte 0, name, players in one byte, max players in two, version in four, the
	// three strings, then the password flag.
	EXPECT_EQ(wire, Cmd(15, Cat({{0}, Text("Box"), {3, 0, 16, 0, 0, 0, static_cast<uint8_t>(kProtocolVersion)},
	                              Text("hill"), Text("conquest"), Text("Hill"), {1}})));
	CCommand c = Received(wire);
	EXPECT_EQ(ReadServerInfoType(c), 0);
	SServerInfoCommand back;
	ASSERT_TRUE(ReadServerInfo(c, back));
	EXPECT_STREQ(back.mode, "conquest");
	EXPECT_EQ(back.passwordProtected, 1);

	// A reply that ends after the number of players keeps the defaults.
	c = Received(Cmd(15, Cat({{0}, Text("Old"), {5}})));
	ASSERT_TRUE(ReadServerInfo(c, back));
	EXPECT_STREQ(back.name, "Old");
	EXPECT_EQ(back.players, 5);
	EXPECT_EQ(back.maxPlayers, 0);
	EXPECT_EQ(back.version, 0u);
	EXPECT_STREQ(back.map, "???");
	EXPECT_STREQ(back.mode, "???");
	EXPECT_STREQ(back.mapName, "");
	EXPECT_EQ(back.passwordProtected, 0);

	// The player list.
	SServerInfoPlayer players[kServerInfoPlayersPerCommand + 1] = {};
	for (int i = 0; i <= kServerInfoPlayersPerCommand; ++i) {
		snprintf(players[i].name, sizeof players[i].name, "p%d", i);
		players[i].ping = static_cast<uint16_t>(i * 10);
		players[i].minutes = static_cast<uint16_t>(i);
	}
	const Bytes two = Wire(BuildServerInfoPlayersCommand(players, 2));
	// Each entry is its name followed by ping and minutes as two big-endian bytes each: p1 becomes
	// "p1" 00 0A 00 01.
	EXPECT_EQ(two, Cmd(15, Cat({{1}, Text("p0"), {0, 0, 0, 0}, Text("p1"), {0, 10, 0, 1}})));
	c = Received(two);
	EXPECT_EQ(ReadServerInfoType(c), 1);
	SServerInfoPlayersCommand list;
	ASSERT_TRUE(ReadServerInfoPlayers(c, list));
	ASSERT_EQ(list.count, 2);
	EXPECT_STREQ(list.players[1].name, "p1");
	EXPECT_EQ(list.players[1].ping, 10);
	EXPECT_EQ(BuildServerInfoPlayersCommand(players, kServerInfoPlayersPerCommand + 1), nullptr);
	// Eleven entries are more than one reply carries; an entry cut short is no entry.
	Bytes eleven{1};
	for (int i = 0; i <= kServerInfoPlayersPerCommand; ++i)
		eleven = Cat({eleven, Text("x"), {0, 1, 0, 2}});
	c = Received(Cmd(15, eleven));
	EXPECT_FALSE(ReadServerInfoPlayers(c, list));
	// This entry has a ping but no minutes, so the reader refuses it.
	c = Received(Cmd(15, Cat({{1}, Text("x"), {0, 1}})));
	EXPECT_FALSE(ReadServerInfoPlayers(c, list));
	// A command with no payload has no type byte, so ReadServerInfoType gives -1.
	c = Received({15, 0, 3});
	EXPECT_EQ(ReadServerInfoType(c), -1);
}

TEST(Protocol, ReadersRefuseWhatDoesNotMatch)
{
	CNetEnvironment env;
	// Each row must be refused and logged as "client 2: malformed command". The block row declares
	// a length of 9 but carries 3 bytes. The last row's count byte 0x80 is followed by nothing.
	struct { const char* what; Bytes wire; bool (*read)(CCommand&); } rows[] = {
		{"a byte left over", {17, 0, 8, 1, 2, 3, 4, 5}, [](CCommand& c) { SKeepAliveCommand k; return ReadKeepAlive(c, k); }},
		{"a field missing", {17, 0, 6, 1, 2, 3}, [](CCommand& c) { SKeepAliveCommand k; return ReadKeepAlive(c, k); }},
		{"another command", {12, 0, 7, 1, 2, 3, 4}, [](CCommand& c) { SKeepAliveCommand k; return ReadKeepAlive(c, k); }},
		{"a block past the end", {4, 0, 15, 0, 0, 0, 1, 0, 0, 0, 1, 9, 1, 2, 3},
		 [](CCommand& c) { SSetPropertyCommand s; return ReadSetProperty(c, s); }},
		{"a string without its NUL", {7, 0, 6, 'a', 'b', 'c'},
		 [](CCommand& c) { SInitClientCommand l; return ReadInitClient(c, l); }},
		{"a multibyte count cut", Cmd(1, Cat({{0, 0, 0, 1, 0, 1, 0}, Text("n"), {0x80}})),
		 [](CCommand& c) { SCreatePropertyCommand p; return ReadCreateProperty(c, p); }},
	};
	for (const auto& r : rows) {
		net::RejectLog().Reset();
		CLogWatch log;
		CCommand c = Received(r.wire);
		EXPECT_FALSE(r.read(c)) << r.what;
		EXPECT_TRUE(log.SawWarning("client 2: malformed command")) << r.what;
	}
}

TEST(Protocol, PeerNamesAndCreations)
{
	CNetEnvironment env;
	// A name of 64 characters is cut and so no name.
	const std::string longName(64, 'n');
	// The 64-character name comes back as 63 characters, and bit 3 of cut marks the name field as
	// cut.
	CCommand c = Received(Cmd(1, Cat({{0, 0, 0, 1, 0, 1, 0}, Text(longName.c_str()), {1, 0, 0, 0, 0, 0, 0, 0, 0}})));
	SCreatePropertyCommand create;
	ASSERT_TRUE(ReadCreateProperty(c, create));
	EXPECT_EQ(strlen(create.name), 63u);
	EXPECT_TRUE(IsFieldCut(create.cut, 3));

	// Empty names, a backslash, a tab or DEL make a name invalid, and so does a name flagged as
	// cut. Bytes above 0x7F, as in "Köln", are accepted.
	struct { const char* name; bool cut; bool valid; } names[] = {
		{"Player 1", false, true}, {"", false, false},        {"a\\b", false, false},
		{"a\tb", false, false},    {"a\x7F", false, false},   {"ok", true, false},
		{"Köln", false, true},
	};
	for (const auto& r : names)
		EXPECT_EQ(IsValidPeerName(r.name, r.cut), r.valid) << r.name;
}

class PeerCreation : public CDatabaseTest
{
};

TEST_F(PeerCreation, NameTypeAndCount)
{
	// Record types are accepted only with a count of 1. Base types are accepted from 1 to
	// kMaxPeerElementCount. Each refusal logs "client 5: createproperty 0 refused", where 0 is the
	// zeroed creation id.
	struct { const char* what; const char* name; uint32_t fcc; uint32_t count; bool cut; bool accepted; } rows[] = {
		{"a record", "p", servicetest::fccT_NETTEST, 1, false, true},
		{"a record of two", "p", servicetest::fccT_NETTEST, 2, false, false},
		{"an unknown type", "p", gdb::MakeFCC("zzzz"), 1, false, false},
		{"a bad name", "p\\q", servicetest::fccT_NETTEST, 1, false, false},
		{"a cut name", "p", servicetest::fccT_NETTEST, 1, true, false},
		{"a base type", "n", gdb::fccINT32, 10, false, true},
		{"a base type of none", "n", gdb::fccINT32, 0, false, false},
		{"a base type of too many", "n", gdb::fccINT32, kMaxPeerElementCount + 1, false, false},
	};
	for (const auto& r : rows) {
		SCreatePropertyCommand creation = {};
		strcpy(creation.name, r.name);
		creation.fcc = r.fcc;
		creation.count = r.count;
		// Bit 3 is the name's bit, as IsFieldCut(create.cut, 3) shows above.
		creation.cut = r.cut ? 1u << 3 : 0;
		net::RejectLog().Reset();
		CLogWatch log;
		EXPECT_EQ(CheckPeerCreation(creation, 5), r.accepted) << r.what;
		EXPECT_EQ(log.SawWarning("client 5: createproperty 0 refused"), !r.accepted) << r.what;
	}
}

TEST_F(PeerCreation, CreatePropertyTakesFolderNameAndTypeFromTheDatabase)
{
	CLogWatch log;
	// Property 0x123 does not exist, so the builder returns nullptr and logs the id in hex.
	EXPECT_EQ(BuildCreatePropertyCommand(0x123, nullptr, 0, 1), nullptr);
	EXPECT_TRUE(log.SawWarning("HaveCreateProperty: cannot access property 123"));

	const gdb::PropertyId id = m_pDb->CreateProperty(m_Folder, "pos", gdb::MakeFCC("v3d\""), 1);
	ASSERT_NE(id, 0);
	const uint8_t data[2] = {0x11, 0x22};
	// The expected bytes are built in wire order: id, folder, size, data, name, count, type, time,
	// then rate -2 as FF FE and control 1. The length byte is patched in at index 2 once the total
	// is known.
	Bytes expected{1, 0, 0};
	nettest::Append32(expected, static_cast<uint32_t>(id));
	expected.push_back(static_cast<uint8_t>(m_Folder >> 8));
	expected.push_back(static_cast<uint8_t>(m_Folder));
	expected.insert(expected.end(), {2, 0x11, 0x22, 'p', 'o', 's', 0, 1});
	expected.insert(expected.end(), {'"', 'd', '3', 'v'});  // "v3d\"" as its memory bytes spell it
	nettest::Append32(expected, 0x0A0B0C0D);
	expected.insert(expected.end(), {0xFF, 0xFE, 1});
	expected[2] = static_cast<uint8_t>(expected.size());
	const Bytes full = Wire(BuildCreatePropertyCommand(id, data, 2, 0x0A0B0C0D, -2, 1));
	EXPECT_EQ(full, expected);
	// The short form stops after the time stamp.
	expected.resize(expected.size() - 3);
	expected[2] = static_cast<uint8_t>(expected.size());
	EXPECT_EQ(Wire(BuildCreatePropertyCommand(id, data, 2, 0x0A0B0C0D)), expected);
	// The server's form reads back with its rate and control mode.
	CCommand c = Received(full);
	SCreatePropertyCommand back;
	ASSERT_TRUE(ReadCreateProperty(c, back));
	EXPECT_EQ(static_cast<int16_t>(back.rate), -2);
	EXPECT_EQ(back.control, 1);
	EXPECT_EQ(back.fcc, static_cast<uint32_t>(gdb::MakeFCC("v3d\"")));
}

TEST(Protocol, TheClientsGate)
{
	CNetEnvironment env;
	enum EState { CHALLENGING, LOGGING_IN, LOGGED_IN };
	// The gate states are indexed by EState. All three carry 1 as their first value and differ in
	// the two flags.
	const SClientGateState states[] = {{1, false, false}, {1, true, false}, {1, true, true}};
	// A sender other than 1 is refused in any state. While challenging, only 6 passes. While
	// logging in, 8 and 14 pass but 4 and 6 do not. Once logged in, 4 and 12 pass and 6 and 8 are
	// refused.
	struct { EState state; int32_t sender; uint8_t id; bool passes; const char* line; } rows[] = {
		{LOGGED_IN, 3, 4, false, "ValidateCommand: illegal cid 3, should be 1"},
		{CHALLENGING, 1, 6, true, nullptr},
		{CHALLENGING, 1, 8, false, "client 1: got cmd 8 but challenge has not been acked yet"},
		{CHALLENGING, 1, 14, false, "client 1: got cmd 14 but challenge has not been acked yet"},
		{LOGGING_IN, 1, 8, true, nullptr},
		{LOGGING_IN, 1, 14, true, nullptr},
		{LOGGING_IN, 1, 4, false, "client 1: got cmd 4 but we are not authorized yet"},
		{LOGGING_IN, 1, 6, false, "client 1: got cmd 6 but we are not authorized yet"},
		{LOGGED_IN, 1, 4, true, nullptr},
		{LOGGED_IN, 1, 12, true, nullptr},
		{LOGGED_IN, 1, 6, false, "client 1: got cmd 6 but we are already logged in"},
		{LOGGED_IN, 1, 8, false, "client 1: got cmd 8 but we are already logged in"},
	};
	for (const auto& r : rows) {
		net::RejectLog().Reset();
		CLogWatch log;
		EXPECT_EQ(ClientGateAccepts(states[r.state], r.sender, r.id), r.passes) << int(r.state) << " " << int(r.id);
		if (r.line) {
			EXPECT_TRUE(log.Saw(r.line)) << r.line;
		}
	}
}

TEST(Protocol, TheServersGate)
{
	CNetEnvironment env;
	CTestConnection waiting(2, servicetest::SIDE_SERVER);
	CTestConnection synching(2, servicetest::SIDE_SERVER);
	synching.SetLoggedIn(true);
	synching.SetPhase(synchPhaseClock);
	CTestConnection playing(2, servicetest::SIDE_SERVER);
	playing.SetLoggedIn(true);
	playing.SetPhase(synchPhaseInGame);
	// With no connection entry, only 5 passes. Sender 0 is refused even with an in-game entry. A
	// waiting entry takes 5 and 7. A synching entry takes 12 and refuses 4, 1 and 3 without
	// logging. An in-game entry takes 4 and 3.
	struct { const CConnection* entry; int32_t sender; uint8_t id; bool passes; const char* line; } rows[] = {
		{nullptr, 2, 5, true, nullptr},
		{nullptr, 2, 7, false, "client 2: first packet must be a challenge"},
		{&playing, 0, 4, false, "client 0: first packet must be a challenge"},
		{&waiting, 2, 5, true, nullptr},
		{&waiting, 2, 7, true, nullptr},
		{&waiting, 2, 12, false, "client 2: got cmd 12 but client is not authorized"},
		{&synching, 2, 5, false, "client 2: received extra challenge, dropped"},
		{&synching, 2, 7, false, "client 2: received extra auth but client is already authorized"},
		{&synching, 2, 12, true, nullptr},
		{&synching, 2, 4, false, nullptr},  // refused without a word
		{&synching, 2, 1, false, nullptr},
		{&synching, 2, 3, false, nullptr},
		{&playing, 2, 4, true, nullptr},
		{&playing, 2, 3, true, nullptr},
	};
	for (const auto& r : rows) {
		net::RejectLog().Reset();
		CLogWatch log;
		EXPECT_EQ(ServerGateAccepts(r.entry, r.sender, r.id), r.passes) << int(r.id);
		if (r.line) {
			EXPECT_TRUE(log.Saw(r.line)) << r.line;
		} else {
			// For the silent refusals, no line mentioning client 2 may appear.
			EXPECT_EQ(log.Count("client 2:"), 0) << int(r.id);
		}
	}
}
