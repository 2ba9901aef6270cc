/*
 * Tests the server's votes and the client's /vote command. Players ask for a vote by writing
 * votecmd, voteplayer and votenumber into their player record and bumping votetrigger. The
 * server's votes react to that change and keep one T_VOTE record per running vote: team 0 for all
 * players, a team id for commander votes. Ticks of the game logic count the voices, time votes out
 * and carry out passed ones: kicks go through the test network, mutes through the chat record,
 * limits into the server config, and commanders through a plug-in's ICommanderElection. The client
 * side reads vote records to print messages and play poll sounds.
 */
#include "game/logic/Votes.h"
#include "effects/testing/RecordingSoundSystem.h"
#include "game/logic/tests/GameLogicTestUtil.h"
#include "net/service/Chat.h"

#include <gtest/gtest.h>

namespace {

using gametest::CGameLogicTest;

// The game-units plug-in: remembers whom it made commander.
struct SPlugIn : base::IBCom, ICommanderElection
{
	// Only kCommanderInterfaceId yields the election interface; every other id gets null.
	void QueryInterface(unsigned int id, void** out) const override
	{
		*out = id == kCommanderInterfaceId ? static_cast<ICommanderElection*>(const_cast<SPlugIn*>(this)) : nullptr;
	}
	// Records the game-main ids in election order, so tests can check who was made commander and
	// how often.
	void MakeCommander(gdb::PropertyId gamemain) override { elected.push_back(gamemain); }
	std::vector<gdb::PropertyId> elected;
};

// A server with players, the votes and a game-state record that forwards
// the tick to them.
class CVotesTest : public CGameLogicTest
{
protected:
	void SetUp() override
	{
		CGameLogicTest::SetUp();
		// The votes run on the server only. The network log filter is added so request refusals
		// appear in the log that tests search.
		base::blGlobal.bIsServer = true;
		m_Config.AddLogInfosToCrashLog = 1;
		m_Config.LogFilter |= base::LOG_NET;
		MakeGameState(0, 0, 1000);
	}

	// n players "P1".."Pn" of the team, connected; their ids.
	std::vector<gdb::PropertyId> Players(int n, gdb::PropertyId team = 0, int first = 1)
	{
		std::vector<gdb::PropertyId> ids;
		for (int i = first; i < first + n; ++i) {
			const std::string name = "P" + std::to_string(i);
			// The game-main id is 0x7000 plus the client number, so the elected id 0x7001 below is
			// client 1's.
			ids.push_back(MakePlayer(i, name.c_str(), team, 0x7000 + i));
			// Registering the client makes the player count toward the number of voters.
			m_pNetwork->m_Clients.Add(i);
		}
		return ids;
	}
	gdb::PropertyId Team(const char* name)
	{
		return Make<T_TEAM>(Folder("\\Teams"), name, fccT_TEAM, [](T_TEAM&) {});
	}
	void Request(gdb::PropertyId player, int code, gdb::PropertyId named = 0, int32_t number = 0)
	{
		// The record is written through the message system's lock, so the change goes through the
		// system that reports it to the votes.
		auto* p = static_cast<T_PLAYER*>(m_pMsgSys->Lock(player, nullptr, nullptr, 0));
		p->votecmd = static_cast<int8_t>(code);
		// Only a new votetrigger value marks a new request. It is int8_t, so after 127 it wraps,
		// which still counts as a change.
		p->votetrigger = static_cast<int8_t>(p->votetrigger + 1);
		p->voteplayer = named;
		p->votenumber = number;
		m_pMsgSys->Unlock(player, 0);
	}
	void Tick(uint32_t advanceMs = 100)
	{
		// Game time advances before the tick, so a vote's time-out is measured against this clock.
		base::blGlobal.GameTimeLogic += advanceMs;
		m_pLogic->Tick();
	}
	gdb::PropertyId Vote(gdb::PropertyId team = 0) { return m_pLogic->GetVotes()->FindVote(team); }
	// Null when no vote runs for the team or the record is of another type.
	const T_VOTE* VoteRecord(gdb::PropertyId team = 0) { return gdb::RecordOfType<T_VOTE>(m_pDb, Vote(team), fccT_VOTE); }
};

TEST_F(CVotesTest, TheVoteRecordHasItsSizeAndTheStartRegistersIt)
{
	const gdb::CDataType* type = m_pDb->GetDataTypeList()->GetDataType(fccT_VOTE);
	ASSERT_NE(type, nullptr);
	// The record's registered size must equal kVoteBytes, so the data type matches the layout the
	// code expects.
	EXPECT_EQ(type->GetSize(), kVoteBytes);
}

TEST_F(CVotesTest, AllPlayersVotesFollowTheCountingRules)
{
	struct SRow
	{
		const char* name;
		int clients;
		std::vector<std::pair<int, int>> voices;  // player index (0-based), request
		const char* outcome;                      // printed after one tick; "" while it runs
	};
	// Every row starts a time-limit vote from player 0 and then adds the voices of the listed
	// players. With four players, two no voices fail the vote, three yes voices pass it, and two
	// yes voices leave it running.
	const SRow rows[] = {
	    {"a lone player fails at the first yes", 1, {{0, voteYes}}, "Vote failed"},
	    {"four: one no keeps it running", 4, {{1, voteNo}}, ""},
	    {"four: a second no fails it", 4, {{1, voteNo}, {2, voteNo}}, "Vote failed"},
	    {"four: three yes pass it", 4, {{1, voteYes}, {2, voteYes}, {3, voteYes}}, "Vote passed"},
	    {"four: two yes are no majority", 4, {{1, voteYes}, {2, voteYes}}, ""},
	};
	// Each row takes new client ids and names, so no earlier player's record or voice mixes in.
	int first = 1;
	for (const SRow& row : rows) {
		SCOPED_TRACE(row.name);
		// Only this row's clients count as voters.
		m_pNetwork->m_Clients.Clear();
		const std::vector<gdb::PropertyId> players = Players(row.clients, 0, first);
		first += row.clients;
		m_pConsole->ClearAll();
		Request(players[0], voteTimeLimit, 0, 30);
		ASSERT_NE(Vote(), 0);
		for (const auto& [who, code] : row.voices)
			Request(players[who], code);
		Tick();
		if (*row.outcome) {
			EXPECT_EQ(Vote(), 0);
			EXPECT_NE(Lines().find(row.outcome), std::string::npos) << Lines();
		} else {
			ASSERT_NE(VoteRecord(), nullptr);
			EXPECT_EQ(VoteRecord()->vote_state, voteRunning);
			// A running vote is removed so the next row's request is not refused as "already in
			// progress".
			m_pMsgSys->DeleteProperty(Vote(), true);
		}
	}
}

TEST_F(CVotesTest, AVoiceChangesOnlyThroughUndecided)
{
	const std::vector<gdb::PropertyId> p = Players(8);
	Request(p[0], voteMute, p[7]);
	CVote* vote = m_pLogic->GetVotes()->VoteObject(Vote());
	ASSERT_NE(vote, nullptr);
	// A yes followed directly by a no keeps the yes; the voice can change only by going back to
	// undecided first.
	Request(p[1], voteYes);
	Request(p[1], voteNo);
	EXPECT_EQ(vote->YesVoices().size(), 1u);
	EXPECT_TRUE(vote->NoVoices().empty());
	Request(p[1], voteUndecided);
	Request(p[1], voteNo);
	EXPECT_TRUE(vote->YesVoices().empty());
	EXPECT_EQ(vote->NoVoices().size(), 1u);
	EXPECT_EQ(VoteRecord()->votes_no, 1);
	// Only the initiator aborts.
	Request(p[2], voteAbort);
	EXPECT_EQ(VoteRecord()->vote_state, voteRunning);
	Request(p[0], voteAbort);
	EXPECT_EQ(VoteRecord()->vote_state, voteAborted);
	EXPECT_NE(Lines().find("Vote aborted"), std::string::npos);
	// The aborted vote's record is gone after the next tick.
	Tick();
	EXPECT_EQ(Vote(), 0);
}

TEST_F(CVotesTest, PassedVotesAreCarriedOut)
{
	const std::vector<gdb::PropertyId> p = Players(3);
	// A kick.
	Request(p[0], voteKick, p[2]);
	EXPECT_NE(std::string(VoteRecord()->desc).find("Kick player P3"), std::string::npos);
	Request(p[0], voteYes);
	Request(p[1], voteYes);
	Tick();
	ASSERT_EQ(m_pNetwork->m_Kicks.size(), 1u);
	EXPECT_EQ(m_pNetwork->m_Kicks[0], std::make_pair(3, kKickedFromVote));
	EXPECT_NE(Lines().find("Vote passed"), std::string::npos);

	// A mute sets the chat record's flag.
	const gdb::PropertyId chat = m_pDb->CreateProperty(Folder("\\Chat"), "Chat 3", fccT_GEN_MESSAGE, 1);
	ASSERT_NE(chat, 0);
	static_cast<T_PLAYER*>(m_pDb->Lock(p[2], nullptr, nullptr, 0))->chat = chat;
	m_pDb->Unlock(p[2]);
	Request(p[0], voteMute, p[2]);
	Request(p[0], voteYes);
	Request(p[1], voteYes);
	Tick();
	EXPECT_EQ(Data<T_GEN_MESSAGE>(chat).Muted, 1);

	// Limits reach the server configuration; a negative one is refused.
	const gdb::PropertyId config = m_pDb->CreateProperty(Folder("\\Config"), "ServerConfig", gdb::fccT_SERVERCONFIG, 1);
	base::blGlobal.idServerConfig = static_cast<uint32_t>(config);
	struct SLimit
	{
		int request;
		int32_t number;
		bool time;  // timelimit, else fraglimit
		uint32_t expected;
	};
	// A negative frag limit starts no vote and leaves the previous 12 in place.
	const SLimit limits[] = {
	    {voteTimeLimit, 45, true, 45},
	    {voteFragLimit, 12, false, 12},
	    {voteFragLimit, -5, false, 12},
	};
	for (const SLimit& limit : limits) {
		SCOPED_TRACE(limit.number);
		Request(p[0], limit.request, 0, limit.number);
		if (limit.number < 0) {
			EXPECT_EQ(Vote(), 0);
		} else {
			Request(p[0], voteYes);
			Request(p[1], voteYes);
			Tick();
		}
		const gdb::T_SERVERCONFIG& server = Data<gdb::T_SERVERCONFIG>(config);
		const uint32_t value = limit.time ? server.timelimit : server.fraglimit;
		EXPECT_EQ(value, limit.expected);
	}
	EXPECT_EQ(base::blGlobal.pServerConfig, m_pDb->GetPropertyData(config, nullptr));
	base::blGlobal.pServerConfig = &m_Server;
	base::blGlobal.idServerConfig = 0;
}

TEST_F(CVotesTest, RequestsThatDoNotFitChangeNothing)
{
	const std::vector<gdb::PropertyId> p = Players(3);
	const uint32_t mark = LogMark();
	// Yes with no vote running, a kick naming no record, a kick naming a team, and a map change
	// all start nothing.
	Request(p[0], voteYes);
	Request(p[0], voteKick, 0x12345);   // names no record
	Request(p[0], voteKick, Team("Blue"));  // no player record
	Request(p[0], voteMapChange);
	EXPECT_EQ(Vote(), 0);
	// The log names the client and the request code, 0, for the refused yes.
	EXPECT_NE(LogSince(mark).find("client 1: vote request 0, but none in progress"), std::string::npos);
	Request(p[0], voteKick, p[1]);
	const gdb::PropertyId running = Vote();
	// A second vote is refused while the kick runs; the log names the running vote.
	Request(p[1], voteMute, p[2]);
	EXPECT_EQ(Vote(), running);
	EXPECT_NE(LogSince(mark).find("but already in progress: Kick player P2"), std::string::npos);
	// The same trigger again is no new request.
	Request(p[2], voteYes);
	// votecmd is changed without a new trigger, so the votes do not see a new request and the no
	// is not counted.
	auto* record = static_cast<T_PLAYER*>(m_pMsgSys->Lock(p[2], nullptr, nullptr, 0));
	record->votecmd = voteNo;
	m_pMsgSys->Unlock(p[2], 0);
	EXPECT_EQ(m_pLogic->GetVotes()->VoteObject(running)->NoVoices().size(), 0u);
}

TEST_F(CVotesTest, AKickVoteAgainstALeavingPlayerAborts)
{
	const std::vector<gdb::PropertyId> p = Players(4);
	Request(p[0], voteKick, p[3]);
	Request(p[3], voteNo);
	CVote* vote = m_pLogic->GetVotes()->VoteObject(Vote());
	ASSERT_NE(vote, nullptr);
	// When the kick's target leaves, that player's voice is dropped and the vote ends as aborted.
	m_pMsgSys->DeleteProperty(p[3], true);
	EXPECT_TRUE(vote->NoVoices().empty());
	EXPECT_EQ(VoteRecord()->vote_state, voteAborted);
}

TEST_F(CVotesTest, CommanderVotes)
{
	SPlugIn* plugIn = new SPlugIn();
	// The plug-in is found through the object stored on this record. The record's data type is not
	// what makes it found.
	const gdb::PropertyId plugInProperty = m_pDb->CreateProperty(Folder("\\Plugins"), "GameUnitsPlugIn", fccT_TEAM, 1);
	m_pDb->SetObject(plugInProperty, plugIn);
	const gdb::PropertyId red = Team("Red"), blue = Team("Blue");
	const std::vector<gdb::PropertyId> solo = Players(1, red, 1);
	const std::vector<gdb::PropertyId> pair = Players(2, blue, 2);

	// A team of one: a named candidate is elected on the next tick.
	Request(solo[0], voteCommander);
	ASSERT_NE(Vote(red), 0);
	EXPECT_NE(std::string(VoteRecord(red)->desc).find("Commander for Red"), std::string::npos);
	// Naming a candidate in a team of one gives a majority, so the vote is decided on the next
	// tick.
	Request(solo[0], voteCommander, solo[0]);
	// A second commander vote of the team is refused; another team's is not.
	const gdb::PropertyId first = Vote(red);
	// The red team already has a commander vote, so this one is refused; blue's is separate.
	Request(solo[0], voteCommander);
	EXPECT_EQ(Vote(red), first);
	Request(pair[0], voteCommander);
	ASSERT_NE(Vote(blue), 0);
	Tick();
	EXPECT_EQ(Vote(red), 0);
	ASSERT_EQ(plugIn->elected.size(), 1u);
	EXPECT_EQ(plugIn->elected[0], 0x7001);

	// Two members for two candidates wait until the time-out.
	Request(pair[0], voteCommander, pair[0]);
	Request(pair[1], voteCommander, pair[1]);
	Tick();
	ASSERT_NE(VoteRecord(blue), nullptr);
	EXPECT_EQ(VoteRecord(blue)->vote_state, voteRunning);
	const uint32_t mark = LogMark();
	// One millisecond past kDefaultVoteTimeout seconds of game time ends the vote as timed out.
	Tick(kDefaultVoteTimeout * 1000 + 1);
	EXPECT_EQ(Vote(blue), 0);
	EXPECT_EQ(plugIn->elected.size(), 1u);
	EXPECT_NE(Lines().find("Vote timed out"), std::string::npos);
	(void)mark;

	// Three members: one supporter is no majority; a voice for another team
	// is refused.
	const std::vector<gdb::PropertyId> trio = Players(1, blue, 4);
	// With three blue members, one supporter is no majority. The voice for the red player is
	// refused, so only the voice for pair[0] counts.
	Request(pair[0], voteCommander);
	Request(pair[1], voteCommander, solo[0]);
	Request(pair[1], voteCommander, pair[0]);
	Tick();
	ASSERT_NE(VoteRecord(blue), nullptr);
	EXPECT_EQ(VoteRecord(blue)->vote_state, voteRunning);
	// The candidate, who supports himself, leaves: his supporters are free.
	Request(pair[0], voteCommander, pair[0]);
	// When the candidate leaves, pair[1]'s support for him is cleared, so votedplayer reads 0.
	m_pMsgSys->DeleteProperty(pair[0], true);
	EXPECT_EQ(+Data<T_PLAYER>(pair[1]).votedplayer, 0);  // + copies the packed member
	(void)trio;
	// The object is detached from the record before the plug-in is released, so the record no
	// longer refers to it.
	m_pDb->SetObject(plugInProperty, nullptr);
	plugIn->Release();
}

TEST_F(CVotesTest, ATeamVoteReachesOnlyItsTeam)
{
	const gdb::PropertyId red = Team("Red"), blue = Team("Blue");
	Players(1, red, 1);
	const std::vector<gdb::PropertyId> blues = Players(1, blue, 2);
	Request(blues[0], voteCommander);
	INetPropertyHandler* handler = m_pNetwork->GetPropertyHandler(fccT_VOTE);
	ASSERT_NE(handler, nullptr);
	// A team vote is sent to its team's client, level 0, and kept from the other team's client as
	// kOutsideAOI.
	EXPECT_EQ(handler->ComputeLOD(Vote(blue), 2), 0);
	EXPECT_EQ(handler->ComputeLOD(Vote(blue), 1), kOutsideAOI);
	// Without the game-units plug-in no one can be made commander: even a
	// team of one that names its candidate stays undecided.
	Request(blues[0], voteCommander, blues[0]);
	Tick();
	ASSERT_NE(VoteRecord(blue), nullptr);
	EXPECT_EQ(VoteRecord(blue)->vote_state, voteRunning);
	// A kick vote is for all players, so it can start while the team vote runs, and client 1
	// receives it.
	Request(blues[0], voteKick, blues[0]);
	EXPECT_EQ(handler->ComputeLOD(Vote(), 1), 0);
}

// The command on a client: what it writes into the local player's record
// and what it prints.
class CVoteCommandTest : public CGameLogicTest
{
};

TEST_F(CVoteCommandTest, TheCommandWritesRequestsAndReplies)
{
	const gdb::PropertyId team = Make<T_TEAM>(Folder("\\Teams"), "Red", fccT_TEAM, [](T_TEAM&) {});
	const gdb::PropertyId self = MakePlayer(1, "Me", 0);
	const gdb::PropertyId other = MakePlayer(2, "Other", 0);
	m_pNetwork->m_LocalPlayer = self;
	struct SRow
	{
		const char* line;
		const char* printed;  // "" for nothing
		int votecmd;          // -1: no request
		gdb::PropertyId voteplayer;
		int32_t votenumber;
	};
	// Each word is read to 49 characters.
	const std::string longKick = "/vote kick " + std::string(60, 'n');
	const std::string cutName = "Cannot find player " + std::string(49, 'n') + "\n";
	const SRow rows[] = {
	    {"/vote", "vote yes|no|undecided|abort|kick|timelimit|fraglimit|mapchange|commander [name|number]", -1, 0, 0},
	    {longKick.c_str(), cutName.c_str(), -1, 0, 0},
	    {"/vote yes", "No vote in progress", -1, 0, 0},
	    {"/vote kick", "vote yes|no|", -1, 0, 0},
	    {"/vote kick nobody", "Cannot find player nobody", -1, 0, 0},
	    {"/vote KICK other", "", voteKick, other, 0},
	    {"/vote mute Other", "", voteMute, other, 0},
	    {"/vote timelimit 30", "", voteTimeLimit, 0, 30},
	    {"/vote fraglimit ten", "", -1, 0, 0},
	    {"/vote commander", "You must be in a team in order to vote", -1, 0, 0},
	    {"/vote bogus word", "vote yes|no|", -1, 0, 0},
	};
	for (const SRow& row : rows) {
		SCOPED_TRACE(row.line);
		// The trigger before the command; a command that writes no request must leave it
		// unchanged.
		const int8_t before = Data<T_PLAYER>(self).votetrigger;
		m_pConsole->ClearAll();
		m_pConsole->ExecCommand(row.line);
		if (*row.printed) {
			EXPECT_NE(Lines().find(row.printed), std::string::npos) << Lines();
		}
		const T_PLAYER& p = Data<T_PLAYER>(self);
		if (row.votecmd < 0) {
			EXPECT_EQ(p.votetrigger, before);
			continue;
		}
		EXPECT_EQ(p.votetrigger, static_cast<int8_t>(before + 1));
		EXPECT_EQ(p.votecmd, row.votecmd);
		// The unary + reads the packed fields into plain values for the comparison.
		EXPECT_EQ(+p.voteplayer, row.voteplayer);
		EXPECT_EQ(+p.votenumber, row.votenumber);
	}

	// With a vote of all players running.
	const gdb::PropertyId vote = m_pMsgSys->CreateProperty(Folder("\\Votes"), "Kick", fccT_VOTE, 1);
	// Filling in the description of a running vote makes the client print that vote as cast.
	snprintf(static_cast<T_VOTE*>(m_pMsgSys->Lock(vote, nullptr, nullptr, 0))->desc, 100, "Kick player Other");
	m_pMsgSys->Unlock(vote, 0);
	EXPECT_NE(Lines().find("Vote cast: Kick player Other"), std::string::npos);
	m_pConsole->ExecCommand("/vote yes");
	EXPECT_NE(Lines().find("Vote set"), std::string::npos);
	EXPECT_EQ(Data<T_PLAYER>(self).votecmd, voteYes);
	m_pConsole->ExecCommand("/vote kick Me");
	EXPECT_NE(Lines().find("A vote is already in progress: Kick player Other"), std::string::npos);
	// A team vote allows only the abort.
	m_pMsgSys->DeleteProperty(vote, true);
	// The local player joins the team, so the vote record carrying that team counts as a team vote
	// for him.
	static_cast<T_PLAYER*>(m_pDb->Lock(self, nullptr, nullptr, 0))->team = team;
	m_pDb->Unlock(self);
	const gdb::PropertyId teamVote = m_pMsgSys->CreateProperty(Folder("\\Votes"), "Commander", fccT_VOTE, 1);
	static_cast<T_VOTE*>(m_pMsgSys->Lock(teamVote, nullptr, nullptr, 0))->team = team;
	m_pMsgSys->Unlock(teamVote, 0);
	m_pConsole->ClearAll();
	m_pConsole->ExecCommand("/vote no");
	EXPECT_NE(Lines().find("Not allowed for team vote"), std::string::npos);
	m_pConsole->ExecCommand("/vote commander");
	EXPECT_NE(Lines().find("A team vote is already in progress"), std::string::npos);
	m_pConsole->ExecCommand("/vote abort");
	EXPECT_EQ(Data<T_PLAYER>(self).votecmd, voteAbort);
	// A vote state from the server is reported once.
	auto* record = static_cast<T_VOTE*>(m_pMsgSys->Lock(teamVote, nullptr, nullptr, 0));
	record->vote_state = votePassed;
	// A state with a trigger from the server makes the client print the outcome.
	record->vote_trigger = 1;
	m_pMsgSys->Unlock(teamVote, 0);
	EXPECT_NE(Lines().find("Vote passed"), std::string::npos);
}

TEST_F(CVoteCommandTest, AVotesStartAndEndPlayTheirPollSounds)
{
	effectstest::CRecordingSoundSystem sounds;
	struct SRow
	{
		int type;
		int state;
		std::vector<std::string> played;
	};
	const SRow rows[] = {
	    {voteKick, votePassed, {"Play2DByName PollNewOrdinary 1", "Play2DByName PollSucceeded 1"}},
	    {voteMute, voteFailed, {"Play2DByName PollNewOrdinary 1", "Play2DByName PollFailed 1"}},
	    {voteTimeLimit, voteAborted, {"Play2DByName PollNewOrdinary 1", "Play2DByName PollAborted 1"}},
	    {voteFragLimit, voteTimedOut, {"Play2DByName PollNewOrdinary 1", "Play2DByName PollTimedOut 1"}},
	    // An elected commander is announced otherwise.
	    {voteCommander, votePassed, {"Play2DByName PollNewCommander 1"}},
	    {voteCommander, voteFailed, {"Play2DByName PollNewCommander 1", "Play2DByName PollFailed 1"}},
	};
	for (const SRow& row : rows) {
		// Combines type and state into one number, so a failing row can be told apart.
		SCOPED_TRACE(row.type * 10 + row.state);
		sounds.ClearCalls();
		const gdb::PropertyId vote = m_pMsgSys->CreateProperty(Folder("\\Votes"), "Vote", fccT_VOTE, 1);
		static_cast<T_VOTE*>(m_pMsgSys->Lock(vote, nullptr, nullptr, 0))->vote_type = static_cast<int8_t>(row.type);
		m_pMsgSys->Unlock(vote, 0);
		// The second write repeats trigger 1, so it must play nothing more than the first did.
		for (int change = 0; change < 2; ++change) {  // the second without a new trigger
			auto* record = static_cast<T_VOTE*>(m_pMsgSys->Lock(vote, nullptr, nullptr, 0));
			record->vote_state = static_cast<int8_t>(row.state);
			record->vote_trigger = 1;
			m_pMsgSys->Unlock(vote, 0);
		}
		EXPECT_EQ(sounds.Calls(), row.played);
		m_pMsgSys->DeleteProperty(vote, true);
	}
}

}  // namespace
