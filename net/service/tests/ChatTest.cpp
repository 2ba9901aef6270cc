// Chat: the chat server with raw peers as its clients (what each peer
// receives, byte for byte from the wire), and the chat client on a real
// network client against a raw server (what the player sees).
#include "net/service/Chat.h"
#include "net/service/FrameworkServer.h"
#include "net/service/tests/ClientTestUtil.h"
#include "net/service/tests/ServiceTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

using namespace clienttest;

namespace {

#pragma pack(push, 1)
// Packed so the struct's layout matches the members registered for the record type, with no
// padding between them.
struct T_CHATSTATE
{
	char gamemap_mapfile[256];
};
struct T_TESTTEAM
{
	int32_t id;
	int32_t textcolour;
	int32_t commanderId;
};
#pragma pack(pop)
// Each row gives a member's type, its name and its element count: 256 for the text array, 1 for
// each scalar. Rows follow the packed struct's member order.
constexpr SRecordMemberRow kStateMembers[] = {{"ASTRING", "gamemap_mapfile", 256, 3, 7}};
constexpr SRecordMemberRow kTeamMembers[] = {
    {"INT32", "id", 1, 3, 7}, {"INT32", "textcolour", 1, 3, 7}, {"PROPERTYID", "commanderId", 1, 3, 7}};
constexpr gdb::EGDB_DATATYPEFCC fccT_TESTTEAM = gdb::MakeFCC("team");

// Answers the chat server's game-state questions: the game-state property made in SetUp, and
// whether a player is in the inactive set that each test fills.
class CChatLogic : public base::IBCom, public INetGameState
{
public:
	gdb::PropertyId GetGameStateID() override { return state; }
	bool IsPlayerInactive(gdb::PropertyId player) override { return inactive.count(player) != 0; }
	gdb::PropertyId state = 0;
	std::set<gdb::PropertyId> inactive;
};

using rawpeer::MessageUpdate;

// The server with the chat server, raw peers as clients.
class ChatServer : public servicetest::CDatabaseTest
{
protected:
	// Order matters. The database and server flags come first, then the server configuration
	// record with room for 8 clients, the record types, the game state and the registry objects.
	// Then the server and its host start, the chat server starts, three peers are admitted and two
	// teams are made.
	void SetUp() override
	{
		CDatabaseTest::SetUp();
		base::blGlobal.bIsServer = true;
		// 64 ms matches the tick that Step advances, so each Step is one logic tick.
		base::blGlobal.LogicTickLength = 64;
		m_Env.m_Config.serverlanonly = 1;
		nettest::g_Now = 1000;
		const gdb::FolderId config = m_pDb->CreateFolder(0, "Config");
		const gdb::PropertyId serverConfig = m_pDb->CreateProperty(config, "ServerConfig", gdb::fccT_SERVERCONFIG, 1);
		Data<gdb::T_SERVERCONFIG>(serverConfig).maxclients = 8;
		RegisterRecordType("T_CHATSTATE", gdb::MakeFCC("game"), kStateMembers, 1);
		RegisterRecordType("T_TESTTEAM", fccT_TESTTEAM, kTeamMembers, 3);
		m_Logic.state = NewProperty("GameState", gdb::MakeFCC("game"));
		m_Logic.AddRef();
		base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, &m_Logic);
		m_pEnvironment = CreateEnvironment();
		base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, m_pEnvironment);
		m_pConsole = static_cast<CGameConsole*>(static_cast<base::IBCom*>(script::CreateGameConsole()));
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, m_pConsole);

		server = new CFrameworkServer();
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, server);
		server->RegisterConsoleCommands();
		// The host sends through link, which Step delivers to the peers; nothing reaches a peer
		// between Steps.
		ASSERT_TRUE(server->GetHost().StartDetached(true, nettest::kServerAddress, nettest::kServerPort, &link));
		// Started only after the network service is registered and its host runs.
		chat = new CChatServer();
		chat->Start();
		for (int i = 0; i < 3; ++i) {
			const char* names[] = {"anna", "bert", "cora"};
			// Each peer gets its own port (5001, 5002, 5003) and reads the shared test clock.
			peers[i] = std::make_unique<CRawPeer>(server->GetHost(), static_cast<uint16_t>(5001 + i),
			                                      [] { return nettest::g_Now.load(); }, nettest::kClientAddress);
			clients[i] = Admit(*peers[i], names[i]);
			players[i] = server->GetPlayerProperty(clients[i]);
			ASSERT_NE(players[i], 0);
			// The player record's chat member names the message property that this player's chat
			// goes through.
			messages[i] = Data<T_PLAYER>(players[i]).chat;
			ASSERT_NE(messages[i], 0);
		}
		teams[0] = NewTeam("blue", 1);
		teams[1] = NewTeam("red", 2);
	}
	// Undoes SetUp in reverse: chat server, server, console, environment, then game logic, and
	// last the database.
	void TearDown() override
	{
		chat->Stop();
		chat->Release();
		server->Stop();
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, nullptr);
		server->Release();
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
		m_pConsole->Release();
		base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, nullptr);
		m_pEnvironment->Release();
		base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, nullptr);
		CDatabaseTest::TearDown();
	}

	gdb::PropertyId NewTeam(const char* name, int32_t id)
	{
		const gdb::PropertyId team = NewProperty(name, fccT_TESTTEAM);
		Data<T_TESTTEAM>(team).id = id;
		return team;
	}
	// One tick: clock and logic time advance 64 ms, the server reads then updates, and whatever it
	// sent is delivered to every live peer, the guest included.
	void Step()
	{
		nettest::g_Now += 64;
		base::blGlobal.GameTimeLogic += 64;
		base::blGlobal.GameTime = base::blGlobal.GameTimeLogic;
		server->ProcessIncoming(base::blGlobal.GameTimeLogic);
		server->Update(base::blGlobal.GameTimeLogic);
		std::vector<CRawPeer*> admitted;
		for (auto& peer : peers)
			if (peer)
				admitted.push_back(peer.get());
		if (guest)
			admitted.push_back(guest.get());
		link.Deliver(admitted);
	}
	// The handshake as a raw peer sends it: command 5 carries the cookie, protocol version and a 0
	// byte, sent unreliably; command 7 carries the name, an empty text and 3000; then come three
	// command-12 sends with 0, 30 and 100, each followed by a Step. SetUp then expects the player
	// property to exist.
	int32_t Admit(CRawPeer& peer, const std::string& name)
	{
		Bytes challenge;
		Put32(challenge, kInitCookie);
		Put16(challenge, kProtocolVersion);
		challenge.push_back(0);
		peer.Send(Command(5, challenge), false);
		Step();
		// Relies on the newest client being last in the id array once the challenge has been
		// processed.
		const int32_t client = (*server->GetIdArray())[server->GetIdArray()->GetSize() - 1];
		Bytes login;
		PutText(login, name);
		PutText(login, "");
		Put16(login, 3000);
		peer.Send(Command(7, login), true);
		Step();
		peer.Send(Command(12, {0}), true);
		Step();
		Step();
		peer.Send(Command(12, {30}), true);
		Step();
		peer.Send(Command(12, {100}), true);
		Step();
		return client;
	}
	// The deliveries of a text to a peer: set-property commands about its
	// message property that carry the text.
	size_t Received(int peer, const std::string& text) const
	{
		const Bytes bytes(text.begin(), text.end());
		size_t n = 0;
		// Counts command-4 packets of at least 7 bytes whose word at offset 3 is this peer's
		// message property id and which contain the text's bytes anywhere. Each match adds 1.
		for (const Bytes& c : peers[peer]->Commands(4))
			n += c.size() >= 7 && Word(c, 3) == static_cast<uint32_t>(messages[peer]) &&
			     std::search(c.begin(), c.end(), bytes.begin(), bytes.end()) != c.end();
		return n;
	}
	std::string ConsoleText() const { return servicetest::ConsoleText(*m_pConsole); }
	// Sent reliably from the peer's own message property. To is 0 for global or team chat, or a
	// player id for a private line.
	void Say(int peer, const std::string& text, int8_t flags, gdb::PropertyId to = 0)
	{
		peers[peer]->Send(MessageUpdate(messages[peer], to, text, flags), true);
		// Long texts wait for the connection's budget.
		for (int i = 0; i < 8; ++i)
			Step();
	}
	// Writes the player record directly, so the team change takes effect without any network
	// traffic.
	void SetTeam(int peer, gdb::PropertyId team) { Data<T_PLAYER>(players[peer]).team = team; }

	rawpeer::CPeerLink link;
	CChatLogic m_Logic;
	base::IBComInterface* m_pEnvironment = nullptr;
	CGameConsole* m_pConsole = nullptr;
	CFrameworkServer* server = nullptr;
	CChatServer* chat = nullptr;
	std::unique_ptr<CRawPeer> peers[3];
	// Used only by JoinsAndLeavesLeaveNothingBehind. Step delivers to it while it is set.
	std::unique_ptr<CRawPeer> guest;  // comes and goes
	int32_t clients[3] = {};
	gdb::PropertyId players[3] = {}, messages[3] = {}, teams[2] = {};
};

}  // namespace

// Checks that each message property has its own owner and control and reaches only its own peer,
// that the chat server's own property has owner 0, and that deleting a player removes its message.
TEST_F(ChatServer, EachPlayerHasAMessagePropertyOfItsOwn)
{
	std::set<gdb::PropertyId> distinct(std::begin(messages), std::end(messages));
	EXPECT_EQ(distinct.size(), 3u);
	for (int i = 0; i < 3; ++i) {
		SCOPED_TRACE(i);
		EXPECT_EQ(Data<T_GEN_MESSAGE>(messages[i]).playerpid, players[i]);
		EXPECT_TRUE(server->IsPropertyControlledBy(messages[i], clients[i]));
		// Only its own client has it.
		for (int j = 0; j < 3; ++j)
			EXPECT_EQ(peers[j]->About(1, messages[i]), i == j ? 1u : 0u);
	}
	const gdb::PropertyId own = chat->GetOwnMessageProperty();
	ASSERT_NE(own, 0);
	EXPECT_EQ(Data<T_GEN_MESSAGE>(own).playerpid, 0);
	EXPECT_STREQ(m_pDb->GetPropertyName(own), "Chat 0");
	// The message property goes with its player.
	m_pMsgSys->DeleteProperty(players[2], true);
	EXPECT_FALSE(m_pDb->PropertyExists(messages[2]));
}

// Anna always speaks. The numbers in each row select a team from teams, or none; toPeer picks a
// private recipient. In the "team" row, anna and bert are in teams[0] and cora in teams[1], so
// only bert hears. In the "inactive sender" row, anna and cora are inactive: bert hears nothing
// but cora does.
TEST_F(ChatServer, RecipientsOfEachKind)
{
	struct SCase
	{
		const char* name;
		int8_t flags;
		int toPeer;  // -1: to all or the team
		int senderTeam, bertTeam, coraTeam;  // -1: none
		bool inactive[3];
		bool bert, cora, serverShows;
	};
	const SCase cases[] = {
	    {"global", kChatSendRequest, -1, 0, 0, 1, {}, true, true, true},
	    {"team", kChatSendRequest | kChatTeam, -1, 0, 0, 1, {}, true, false, true},
	    {"team without a team", kChatSendRequest | kChatTeam, -1, -1, -1, -1, {}, false, false, true},
	    {"private", kChatSendRequest, 2, 0, 0, 0, {}, false, true, false},
	    {"inactive sender", kChatSendRequest, -1, 0, 0, 0, {true, false, true}, false, true, true},
	};
	int n = 0;
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.name);
		SetTeam(0, c.senderTeam < 0 ? 0 : teams[c.senderTeam]);
		SetTeam(1, c.bertTeam < 0 ? 0 : teams[c.bertTeam]);
		SetTeam(2, c.coraTeam < 0 ? 0 : teams[c.coraTeam]);
		m_Logic.inactive.clear();
		for (int i = 0; i < 3; ++i)
			if (c.inactive[i])
				m_Logic.inactive.insert(players[i]);
		const std::string text = "line " + std::to_string(n++) + " of " + c.name;
		m_pConsole->ClearView();
		Say(0, text, c.flags, c.toPeer < 0 ? 0 : players[c.toPeer]);
		EXPECT_EQ(Received(0, text), 0u);  // never sent back
		EXPECT_EQ(Received(1, text), c.bert ? 1u : 0u);
		EXPECT_EQ(Received(2, text), c.cora ? 1u : 0u);
		EXPECT_EQ(ConsoleText().find(text) != std::string::npos, c.serverShows) << ConsoleText();
		// Every copy has the send request cleared: nothing is passed on twice.
		for (int i = 1; i < 3; ++i)
			EXPECT_EQ(Data<T_GEN_MESSAGE>(messages[i]).ClientMsgFlags & kChatSendRequest, 0);
	}
	// A line of an inactive sender is shown in its style, under the name of
	// the property's owner whatever sender the client wrote.
	EXPECT_EQ(m_pConsole->GetLines().back().text.c_str(), std::string("^6anna^? line 4 of inactive sender"));
}

// Flag 0 shows a server line on the server console; flag 1 hides it there. Both kinds reach all
// three peers with the matching server flags.
TEST_F(ChatServer, ServerMessagesAndTeamMessages)
{
	// Shown on the server console with its prefix; to every player.
	chat->SendGlobal(base::CString("hello all"), 0);
	Step();
	EXPECT_NE(ConsoleText().find("(Server Console) hello all"), std::string::npos);
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(Received(i, "hello all"), 1u);
	EXPECT_EQ(Data<T_GEN_MESSAGE>(messages[1]).ServerMsgFlags, kChatServer);
	// Hidden: not on the server console, delivered with its flags.
	m_pConsole->ClearView();
	chat->SendGlobal(base::CString("quiet one"), 1);
	Step();
	EXPECT_EQ(ConsoleText().find("quiet one"), std::string::npos);
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(Received(i, "quiet one"), 1u);
	EXPECT_EQ(Data<T_GEN_MESSAGE>(messages[2]).ServerMsgFlags, kChatServer | kChatHidden);

	// "teammsg 2 text" reaches each member of team 2 once.
	SetTeam(0, teams[1]);
	SetTeam(1, teams[0]);
	SetTeam(2, teams[1]);
	// Team id 2 is teams[1] ("red"), which holds anna and cora, so bert in "blue" gets nothing.
	m_pConsole->ExecCommand("/teammsg 2 hold the bridge");
	Step();
	EXPECT_NE(ConsoleText().find("(Team 2) hold the bridge"), std::string::npos) << ConsoleText();
	EXPECT_EQ(Received(0, "hold the bridge"), 1u);
	EXPECT_EQ(Received(1, "hold the bridge"), 0u);
	EXPECT_EQ(Received(2, "hold the bridge"), 1u);
	std::string line;
	ASSERT_TRUE(chat->FormatChatLine(messages[2], line));
	EXPECT_EQ(line, "(Server Console) hold the bridge");
	// Covers no arguments, a team id that is not a number, and a team id with no text.
	for (const char* bad : {"/teammsg", "/teammsg x text", "/teammsg 2"}) {
		m_pConsole->ClearView();
		m_pConsole->ExecCommand(bad);
		EXPECT_NE(ConsoleText().find("Usage: teammsg teamid message"), std::string::npos) << bad;
	}
}

// Checks that a muted sender reaches nobody, that a text of full length arrives whole, and that a
// private line to a non-player property is dropped.
TEST_F(ChatServer, AMutedPlayerIsNotHeardAndTextsAreBounded)
{
	Data<T_GEN_MESSAGE>(messages[0]).Muted = 1;
	Say(0, "let me speak", kChatSendRequest);
	EXPECT_EQ(Received(1, "let me speak"), 0u);
	EXPECT_EQ(Received(2, "let me speak"), 0u);
	Data<T_GEN_MESSAGE>(messages[0]).Muted = 0;
	// Any 255 bytes from a peer: delivered whole and terminated.
	std::string text;
	// Bytes 1 + (i*37) % 250 stay in 1..250 and are never 0, so no early terminator hides a cut.
	// For example, i = 7 gives 1 + 259 % 250 = 10.
	for (int i = 0; i < kChatTextChars; ++i)
		text += static_cast<char>(1 + (i * 37) % 250);
	Say(0, text, kChatSendRequest);
	EXPECT_EQ(Received(1, text), 1u);

	EXPECT_EQ(std::string(Data<T_GEN_MESSAGE>(messages[1]).Data), text);
	// A private message to a property that is no player goes nowhere.
	Say(0, "to nobody", kChatSendRequest, messages[2]);
	EXPECT_EQ(Received(2, "to nobody"), 0u);
}

// Players come and go for as long as the server runs: each message property
// goes with its player and all of them share the one chat folder, so many
// joins and leaves leave the database holding what one did.
TEST_F(ChatServer, JoinsAndLeavesLeaveNothingBehind)
{
	const gdb::FolderId folder = m_pDb->GetFolderID(kChatFolderPath);
	ASSERT_NE(folder, 0);
	EXPECT_EQ(m_pDb->GetFolderID(chat->GetOwnMessageProperty()), folder);
	for (const gdb::PropertyId message : messages)
		EXPECT_EQ(m_pDb->GetFolderID(message), folder);
	auto folders = [this] {
		int n = 0;
		// Counts existing folders by probing every folder id from 1 up to kFolderCount.
		for (gdb::FolderId id = 1; id < gdb::kFolderCount; ++id)
			n += m_pDb->FolderExists(id);
		return n;
	};
	auto freeSlots = [this] {
		gdb::IGameDataBase::SGameDataBaseStats stats{};
		m_pDb->GetStats(stats);
		return stats.freeSlots;
	};
	// One guest visit: a fresh peer on port 6001+i joins as "dora", its message lands in the chat
	// folder, and command 14 (sent unreliably, then one Step) must remove both its player and its
	// message.
	auto visit = [this, folder](int i) {
		SCOPED_TRACE(i);
		guest = std::make_unique<CRawPeer>(server->GetHost(), static_cast<uint16_t>(6001 + i),
		                                   [] { return nettest::g_Now.load(); }, nettest::kClientAddress);
		const int32_t client = Admit(*guest, "dora");
		const gdb::PropertyId player = server->GetPlayerProperty(client);
		ASSERT_NE(player, 0);
		const gdb::PropertyId message = Data<T_PLAYER>(player).chat;
		EXPECT_EQ(m_pDb->GetFolderID(message), folder);
		guest->Send(Command(14, {}), false);
		Step();
		EXPECT_FALSE(m_pDb->PropertyExists(player));
		EXPECT_FALSE(m_pDb->PropertyExists(message));
		// Dropping the guest stops Step from delivering to a peer the server has let go.
		guest.reset();
	};
	// The baseline is taken after one visit, so whatever the first join allocates for good is not
	// counted as a leak by the 23 visits that follow.
	visit(0);
	const int foldersAfterOne = folders();
	const int freeAfterOne = freeSlots();
	const uint32_t messagesAfterOne = m_pDb->GetPropertyList(folder)->GetSize();
	for (int i = 1; i < 24; ++i)
		visit(i);
	EXPECT_EQ(folders(), foldersAfterOne);
	EXPECT_EQ(freeSlots(), freeAfterOne);
	EXPECT_EQ(m_pDb->GetPropertyList(folder)->GetSize(), messagesAfterOne);
	// The players who stayed are heard as before.
	Say(0, "still here", kChatSendRequest);
	EXPECT_EQ(Received(1, "still here"), 1u);
}

// --- The chat client ---

class ChatClient : public NetClientRaw
{
protected:
	// The kill-message console is registered before the chat client starts. After login and
	// synchronisation, command 9 matches the server's folder 0x0777 with "\Chat". Then the player
	// record "anna" is made locally and the server announces "Chat 1" owned by that player.
	void SetUp() override
	{
		NetClientRaw::SetUp();
		m_pKillView = static_cast<CGameConsole*>(static_cast<base::IBCom*>(script::CreateKillMessageConsole()));
		base::InstanceMill.RegisterObject(base::IID_KILLMESSAGECONSOLE, m_pKillView);
		chat = new CChatClient();
		chat->Start();
		LogIn();
		Synchronise();
		// The server matches the chat folder and creates the player's record
		// and message property.
		Bytes folder;
		Put16(folder, 0x0777);
		PutText(folder, "\\Chat");
		Raw().Send(Command(9, folder), true);
		Step();
		player = m_pDb->CreateProperty(client->GetPlayersFolder(), "Player 1", fccT_PLAYER, 1);
		// The record is written in place through the database's data pointer before it is made
		// networkable.
		T_PLAYER& record = *static_cast<T_PLAYER*>(const_cast<void*>(m_pDb->GetPropertyData(player, nullptr)));
		memcpy(record.name, "anna", 4);
		m_pDb->SetPropertyNetworkable(player);
		Raw().Send(Creation(kServerMessage, 0x0777, "Chat 1", static_cast<uint32_t>(player)), true);
		Step();
		message = m_pDb->GetPropertyIDIfExists("\\Chat\\Chat 1");
		ASSERT_NE(message, 0);
	}
	void TearDown() override
	{
		chat->Stop();
		chat->Release();
		base::InstanceMill.RegisterObject(base::IID_KILLMESSAGECONSOLE, nullptr);
		m_pKillView->Release();
		NetClientRaw::TearDown();
	}
	// The server's id for the message property. Updates sent with it land on the client's own
	// "Chat 1".
	static constexpr uint32_t kServerMessage = 0x4321;
	// The creation of a message property owned by the player, controlled here.
	static Bytes Creation(uint32_t id, uint16_t folder, const std::string& name, uint32_t owner)
	{
		Bytes b;
		Put32(b, id);
		Put16(b, folder);
		const Bytes delta{0x80, static_cast<uint8_t>(owner), static_cast<uint8_t>(owner >> 8),
		                  static_cast<uint8_t>(owner >> 16), static_cast<uint8_t>(owner >> 24)};
		b.push_back(static_cast<uint8_t>(delta.size()));
		b.insert(b.end(), delta.begin(), delta.end());
		PutText(b, name);
		b.push_back(1);
		Put32(b, static_cast<uint32_t>(fccT_GEN_MESSAGE));
		Put32(b, 0);
		Put16(b, 0);
		b.push_back(1);
		return Command(1, b);
	}
	// A server's update of the message property: from, to, text, flags,
	// server flags, muted (members 1 to 6).
	void Deliver(uint32_t from, const std::string& text, int8_t flags, int8_t serverFlags, int8_t muted)
	{
		// The delta starts with 0x7E. From and to (always 0) go as four little-endian bytes each,
		// then kChatTextChars + 1 text bytes padded with zeros, so a shorter text always arrives
		// terminated. Flags, server flags and muted come last.
		Bytes delta{0x7E};
		for (uint32_t word : {from, 0u})
			for (int i = 0; i < 4; ++i)
				delta.push_back(static_cast<uint8_t>(word >> (8 * i)));
		for (int i = 0; i <= kChatTextChars; ++i)
			delta.push_back(static_cast<uint8_t>(i < static_cast<int>(text.size()) ? text[static_cast<size_t>(i)] : 0));
		delta.push_back(static_cast<uint8_t>(flags));
		delta.push_back(static_cast<uint8_t>(serverFlags));
		delta.push_back(static_cast<uint8_t>(muted));
		Raw().Send(rawpeer::SetProperty(kServerMessage, delta), true);
		Step();
	}
	const T_GEN_MESSAGE& Data() const
	{
		return *static_cast<const T_GEN_MESSAGE*>(m_pDb->GetPropertyData(message, nullptr));
	}
	// The console's lines as given, colour codes and all.
	std::string RawText() const { return servicetest::ConsoleText(*m_pConsole); }
	std::string KillText() const { return servicetest::ConsoleText(*m_pKillView); }

	CGameConsole* m_pKillView = nullptr;
	CChatClient* chat = nullptr;
	gdb::PropertyId player = 0, message = 0;
};

// Checks a send (the local property holds the send request and anna as sender, and command 4 names
// the server's id), then three kinds of server line. A hidden line shows with its "^C" code, a
// kill line goes only to the kill view, and an unknown sender 0x7777 shows as "(...)".
TEST_F(ChatClient, SendsGoOutFromTheOwnPropertyAndLinesShow)
{
	EXPECT_EQ(chat->GetOwnMessageProperty(), message);
	EXPECT_TRUE(client->IsLocallyControlled(message));
	// A global line goes to the server with the send request.
	const size_t before = Raw().Commands(4).size();
	chat->SendGlobal(base::CString("hi there"), 0);
	Step();
	ASSERT_GT(Raw().Commands(4).size(), before);
	const Bytes sent = Raw().Commands(4).back();
	EXPECT_EQ(Word(sent, 3), kServerMessage);
	// The end iterator is moved back by one so the literal's terminating 0 is not part of the
	// search.
	EXPECT_NE(std::search(sent.begin(), sent.end(), std::begin("hi there"), std::end("hi there") - 1), sent.end());
	EXPECT_EQ(Data().ClientMsgFlags, kChatSendRequest);
	EXPECT_EQ(Data().message_from_player, player);
	// What the sender sees at once, from its local write.
	EXPECT_NE(ConsoleText().find("anna hi there"), std::string::npos) << ConsoleText();

	// Lines from the server, by kind.
	Deliver(0, "quiet", 0, kChatServer | kChatHidden, 0);
	EXPECT_NE(RawText().find("^Cquiet"), std::string::npos) << RawText();
	Deliver(0, "anna killed bert", 0, kChatServer | kChatKillLine, 0);
	EXPECT_NE(KillText().find("anna killed bert"), std::string::npos);
	EXPECT_EQ(ConsoleText().find("anna killed bert"), std::string::npos);
	Deliver(0x7777, "who", 0, 0, 0);
	EXPECT_NE(ConsoleText().find("(...) who"), std::string::npos);
}

// Two updates with muted 1 must give a single notice. While muted, team and global sends both add
// no command 4 and give the refusal text. Clearing muted gives the unmuted notice.
TEST_F(ChatClient, MutingIsShownOnceAndRefusesSends)
{
	Deliver(0, "", 0, 0, 1);
	Deliver(0, "still muted", 0, kChatServer, 1);
	const std::string text = ConsoleText();
	size_t count = 0;
	for (size_t at = text.find("You have been muted"); at != std::string::npos;
	     at = text.find("You have been muted", at + 1))
		++count;
	EXPECT_EQ(count, 1u) << text;
	const size_t before = Raw().Commands(4).size();
	chat->SendTeam(base::CString("let me"));
	chat->SendGlobal(base::CString("let me"), 0);
	Step();
	EXPECT_EQ(Raw().Commands(4).size(), before);
	EXPECT_NE(ConsoleText().find("You cannot send a chat message because you are muted."), std::string::npos);
	Deliver(0, "", 0, 0, 0);
	EXPECT_NE(ConsoleText().find("You have been unmuted"), std::string::npos);
}
