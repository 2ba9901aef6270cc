// Server administration: the console's kick, ban, unban and restart, the ban
// and welcome files, teamkills and forgiving, with raw peers as clients.
#include "net/service/Chat.h"
#include "net/service/tests/AdminRoot.h"
#include "net/service/tests/ServerFixture.h"
#include "script/Console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using rawpeer::Bytes;
using rawpeer::CRawPeer;

class ServerAdmin : public servicetest::FrameworkServer
{
protected:
	void BeforeServer() override
	{
		m_Admin.Open("serveradmin");
		m_pConsole = m_Admin.Console();
	}
	void SetUp() override
	{
		FrameworkServer::SetUp();
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, server);
		chat = new CChatServer();
		chat->Start();
		base::InstanceMill.RegisterObject(base::IID_CHAT, chat);
	}
	// The console and chat are unregistered before they go, the server is stopped and released
	// inside FrameworkServer::TearDown before its registration is cleared, and the admin root
	// opened by BeforeServer closes last.
	void TearDown() override
	{
		base::InstanceMill.RegisterObject(base::IID_CHAT, nullptr);
		chat->Stop();
		chat->Release();
		FrameworkServer::TearDown();
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, nullptr);
		m_Admin.Close();
	}
	// A peer in the game under the name; its client id.
	int32_t Join(CRawPeer& peer, const std::string& name)
	{
		// Admit takes two steps for challenge and login and returns the newest id in the server's
		// id array, or -1 if it is empty; Synchronise then walks the phases until the peer is in
		// the game.
		const int32_t client = Admit(peer, name);
		Synchronise(peer, client);
		return client;
	}
	std::string ConsoleText() const { return servicetest::ConsoleText(*m_pConsole); }
	// Reads all of bans.txt in the admin configuration folder; if the file is missing, the read
	// puts nothing into the stream, so the result is empty.
	std::string BanFile() const
	{
		std::ifstream in(m_Admin.Config() / "bans.txt");
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}
	void WriteFile(const char* name, const std::string& text) const
	{
		// Binary mode writes "\r\n" and control bytes unchanged, which the ban file test depends
		// on.
		std::ofstream(m_Admin.Config() / name, std::ios::binary) << text;
	}
	// Whether a peer received the text in a set-property command.
	static bool Received(const CRawPeer& peer, const std::string& text)
	{
		// Searches every command of id 4 the peer got for the text as a run of bytes anywhere
		// inside it, so it matches part of a longer message.
		for (const Bytes& c : peer.Commands(4))
			if (std::search(c.begin(), c.end(), text.begin(), text.end()) != c.end())
				return true;
		return false;
	}
	// Goes through ExecCommand, while the rcon and portal tests feed raw input through
	// ProcessInput.
	void Run(const std::string& line) { m_pConsole->ExecCommand(line.c_str()); }

	servicetest::CAdminRoot m_Admin;
	CGameConsole* m_pConsole = nullptr;
	CChatServer* chat = nullptr;
};

TEST_F(ServerAdmin, KickTellsTheClientItsReasonAndEveryoneTheKick)
{
	CRawPeer anna = Peer(5001), bert = Peer(5002);
	const int32_t a = Join(anna, "anna");
	Join(bert, "bert");
	// The extra spaces before the reason do not reach the console text, which shows "(cheating)".
	Run("!kick " + std::to_string(a) + "   cheating");
	EXPECT_TRUE(server->IsClientScheduledForKick(a));
	// Two steps pass before anna has her single command 14 and the server no longer finds her.
	Step({&anna, &bert});
	Step({&anna, &bert});
	EXPECT_NE(ConsoleText().find("Kicked player anna (cheating)"), std::string::npos) << ConsoleText();
	ASSERT_EQ(anna.Commands(14).size(), 1u);
	EXPECT_EQ(anna.Commands(14)[0], (Bytes{0x0E, 0x00, 0x04, 0x04}));
	EXPECT_FALSE(server->FindClient(a));
	// The other players get the kick as a formatted chat text with the name and reason quoted.
	EXPECT_TRUE(Received(bert, "[fmt]~~Net.CustomKick~~{'player': 'anna', 'reason': 'cheating'}"));
}

TEST_F(ServerAdmin, KickArgumentsAndNamesThatNeedEscaping)
{
	CRawPeer peer = Peer(5001), other = Peer(5002);
	const int32_t client = Join(peer, "o'neil\\x");
	Join(other, "bert");
	const std::string id = std::to_string(client);
	// Covers no argument, a non-number, an unknown id, a negative id and, last, the client's own
	// id with no reason.
	const struct
	{
		std::string line;
		bool kicks;
	} kRows[] = {
	    {"!kick", false}, {"!kick abc", false}, {"!kick 999", false}, {"!kick -1 x", false}, {"!kick " + id, true},
	};
	for (const auto& row : kRows) {
		m_pConsole->ClearAll();
		Run(row.line);
		EXPECT_EQ(server->IsClientScheduledForKick(client), row.kicks) << row.line;
		// substr(6) drops "!kick ", so "!kick 999" expects "No client 999"; the bare "!kick"
		// prints the usage instead, which is checked below.
		if (!row.kicks && row.line != "!kick") {
			EXPECT_NE(ConsoleText().find("No client " + row.line.substr(6) + "\n"), std::string::npos) << ConsoleText();
		}
	}
	Step({&peer, &other});
	Step({&peer, &other});
	// The quote and the backslash in the name come out escaped as \' and \\, and a missing reason
	// becomes "no reason specified".
	EXPECT_TRUE(Received(other, "{'player': 'o\\'neil\\\\x', 'reason': 'no reason specified'}"));
	Run("!kick");
	EXPECT_NE(ConsoleText().find("Usage: kick <clientid> [reason]"), std::string::npos);
}

TEST_F(ServerAdmin, BanKicksWritesTheFileAndRefusesTheNameInAnyCase)
{
	CRawPeer peer = Peer(5001);
	const int32_t client = Join(peer, "Nina");
	// bad + 5 skips "!ban ", so "!ban 7x" expects "No client 7x": trailing letters reject the
	// whole id.
	for (const char* bad : {"!ban abc", "!ban 7x", "!ban 999"}) {
		Run(bad);
		EXPECT_NE(ConsoleText().find("No client " + std::string(bad + 5) + "\n"), std::string::npos) << bad;
	}
	Run("!ban");
	EXPECT_NE(ConsoleText().find("Usage: ban <clientid>\n"), std::string::npos);
	EXPECT_FALSE(server->IsClientScheduledForKick(client));
	Run("!ban " + std::to_string(client));
	Step({&peer});
	ASSERT_EQ(peer.Commands(14).size(), 1u);
	EXPECT_EQ(peer.Commands(14)[0], (Bytes{0x0E, 0x00, 0x04, 0x04}));
	// Each ban adds the name on its own line; the console line below ends in a space because a ban
	// kick has no reason.
	EXPECT_EQ(BanFile(), "Nina\n");
	EXPECT_NE(ConsoleText().find("Kicked player Nina \n"), std::string::npos);

	CRawPeer again = Peer(5002);
	// Admit, not Join: "nINA" matches the banned "Nina" regardless of case and is refused at
	// login, and the last byte of its command 14 is 5 rather than the kick's 4.
	Admit(again, "nINA");
	Step({&again});
	ASSERT_EQ(again.Commands(14).size(), 1u);
	EXPECT_EQ(again.Commands(14)[0], (Bytes{0x0E, 0x00, 0x04, 0x05}));
}

TEST_F(ServerAdmin, TheBanFileKeepsItsOrderOverSavesAndUnbanSaysWhatItDid)
{
	// The file mixes a blank line, a CRLF ending, a 300-character name and a name with a control
	// byte.
	WriteFile("bans.txt", "carl\n\nbert\r\nanna\n" + std::string(300, 'z') + "\nbad\x01name\n");
	server->LoadBanFile();
	// Newest first in the file: the list ends with the file's first name.
	ASSERT_GE(server->GetBannedPlayers().size(), 3u);
	EXPECT_EQ(server->GetBannedPlayers().back(), "carl");
	// Three save and load rounds still start with carl, bert, anna in file order, and the name
	// holding the control byte never comes back.
	for (int save = 0; save < 3; ++save) {
		server->SaveBanFile();
		server->LoadBanFile();
	}
	const std::string saved = BanFile();
	EXPECT_EQ(saved.rfind("carl\nbert\nanna\n", 0), 0u) << saved;
	EXPECT_EQ(saved.find("bad"), std::string::npos);

	// Unbanning matches "BERT" to bert regardless of case, echoes the name as typed, and rewrites
	// the file at once, as the check at the end shows.
	Run("!unban BERT");
	EXPECT_NE(ConsoleText().find("Unbanned player BERT\n"), std::string::npos);
	Run("!unban nobody");
	EXPECT_NE(ConsoleText().find("Player nobody is not banned\n"), std::string::npos);
	EXPECT_EQ(ConsoleText().find("Unbanned player nobody"), std::string::npos);
	Run("!unban");
	EXPECT_NE(ConsoleText().find("Usage: unban playername\n"), std::string::npos);
	EXPECT_EQ(BanFile().rfind("carl\nanna\n", 0), 0u);
}

TEST_F(ServerAdmin, TheWelcomeFileIsCutAndSentAtLogin)
{
	// 1200 characters are cut to kWelcomeChars when the file loads.
	WriteFile("welcome.txt", std::string(1200, 'w'));
	server->LoadWelcomeFile();
	EXPECT_EQ(server->GetServerMessage().length(), static_cast<uint32_t>(CFrameworkServer::kWelcomeChars));
	WriteFile("welcome.txt", "Welcome to the hill!");
	server->LoadWelcomeFile();
	CRawPeer peer = Peer(5001);
	// The welcome text travels inside the one command 8 the peer gets during admission.
	Admit(peer, "anna");
	ASSERT_EQ(peer.Commands(8).size(), 1u);
	const Bytes ack = peer.Commands(8)[0];
	const std::string text = "Welcome to the hill!";
	EXPECT_NE(std::search(ack.begin(), ack.end(), text.begin(), text.end()), ack.end());
}

TEST_F(ServerAdmin, TeamkillsInThePeriodKickAndBanAndAForgiveTakesOnlyItsOwn)
{
	// A kick needs 3 kills inside a period of 10; the 11 × 60000 ms jump below puts the first kill
	// outside it, so the period is counted in minutes.
	Server().teamkill_killsuntilkick = 3;
	Server().teamkill_period = 10;
	CRawPeer killer = Peer(5001), victim = Peer(5002), third = Peer(5003);
	const int32_t k = Join(killer, "kurt"), v = Join(victim, "vera"), t = Join(third, "theo");
	// Trace: kill 1, then 11 minutes, then kills 2 and 3, which makes only two inside the period,
	// so none of them kicks, though GetTeamKills counts all three.
	EXPECT_FALSE(server->HandleTeamKill(k, v));
	base::blGlobal.GameTimeLogic += 11 * 60000;  // that one ages out of the period
	EXPECT_FALSE(server->HandleTeamKill(k, v));
	EXPECT_FALSE(server->HandleTeamKill(k, t));
	EXPECT_EQ(server->GetTeamKills(k), 3);

	// Vera forgives: her two go, Theo's stays.
	const gdb::PropertyId vera = server->GetPlayerProperty(v);
	// Forgiving is a rise of forgive_trigger followed by a change event; a second event without a
	// new rise removes nothing more.
	++Data<T_PLAYER>(vera).forgive_trigger;
	server->HandleGameEvent(gdb::gdbEventChanged, vera);
	EXPECT_EQ(server->GetTeamKills(k), 1);
	server->HandleGameEvent(gdb::gdbEventChanged, vera);  // the same press once only
	EXPECT_EQ(server->GetTeamKills(k), 1);

	EXPECT_FALSE(server->HandleTeamKill(k, v));
	Server().teamkill_ban = 1;
	// Theo's kill and the two new kills on Vera make three inside the period; with teamkill_ban
	// set, that kill returns true, schedules the kick and writes kurt to the ban file.
	EXPECT_TRUE(server->HandleTeamKill(k, v));
	EXPECT_TRUE(server->IsClientScheduledForKick(k));
	Step({&killer, &victim, &third});
	ASSERT_EQ(killer.Commands(14).size(), 1u);
	EXPECT_EQ(killer.Commands(14)[0], (Bytes{0x0E, 0x00, 0x04, 0x02}));
	EXPECT_EQ(BanFile(), "kurt\n");

	EXPECT_EQ(server->GetTeamKills(999), 0);
	// With a period of 0, a kill no longer returns true.
	Server().teamkill_period = 0;
	EXPECT_FALSE(server->HandleTeamKill(v, t));
}

TEST_F(ServerAdmin, RestartCallsTheScriptAndRconStaysALocalUnknownCommand)
{
	nettest::CLogWatch log;
	Run("!restart");
	EXPECT_TRUE(log.Saw("python call: \"MapRestart()\""));

	CRawPeer peer = Peer(5001);
	const int32_t client = Join(peer, "anna");
	base::pFrameworkConfig->rconpassword = "rcon-secret";
	logging.AddSecret("rcon-secret");
	// On the server console "!rcon" is an unknown local command: the client stays, gets no command
	// 14, and the password shows up neither in the console nor in the log.
	m_pConsole->ProcessInput(("!rcon rcon-secret kick " + std::to_string(client)).c_str(), 0);
	Step({&peer});
	EXPECT_FALSE(server->FindClient(client) == nullptr);
	EXPECT_TRUE(peer.Commands(14).empty());
	EXPECT_NE(ConsoleText().find("Unknown Command"), std::string::npos);
	EXPECT_EQ(ConsoleText().find("rcon-secret"), std::string::npos);
	EXPECT_FALSE(log.Saw("rcon-secret"));
	logging.RemoveSecret("rcon-secret");
}

TEST_F(ServerAdmin, PortalCommandsOnALanServerAndTheDisconnectPasswordNeverShows)
{
	// The fixture makes the server LAN-only, so the portal commands only report status and refuse
	// to connect.
	logging.AddSecret(base::pFrameworkConfig->WWWPassword);
	Run("!portalstatus");
	EXPECT_NE(ConsoleText().find("** portal not enabled for this server **"), std::string::npos);
	EXPECT_NE(ConsoleText().find("** portal status: LAN-only server\n"), std::string::npos);
	m_pConsole->ClearAll();
	Run("!portaldisconnect wrong");
	EXPECT_NE(ConsoleText().find("^2** Incorrect passord!"), std::string::npos);
	m_pConsole->ClearAll();
	nettest::CLogWatch log;
	// The right password gets no "Incorrect" reply; the console shows "****" in its place, and the
	// log records the log-off without the password.
	m_pConsole->ProcessInput((std::string("!portaldisconnect ") + base::pFrameworkConfig->WWWPassword).c_str(), 0);
	EXPECT_EQ(ConsoleText().find("Incorrect"), std::string::npos);
	EXPECT_EQ(ConsoleText().find(base::pFrameworkConfig->WWWPassword), std::string::npos) << ConsoleText();
	EXPECT_NE(ConsoleText().find("****"), std::string::npos);
	EXPECT_FALSE(log.Saw(base::pFrameworkConfig->WWWPassword));
	EXPECT_TRUE(log.Saw("logging off from portal server"));
	Run("!portalusers");
	EXPECT_NE(ConsoleText().find("** portal not yet initialized! **"), std::string::npos);
	Run("!portalconnect");
	EXPECT_NE(ConsoleText().find("^2** Portal connection not possible!"), std::string::npos);
}

}  // namespace
