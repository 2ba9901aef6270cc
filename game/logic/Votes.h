// Votes: players vote to kick or mute a player, to change the time or frag
// limit, and, within a team, to elect the team's commander.
//
// A client asks through its own player record (the console command "vote"
// writes `votecmd`, bumps `votetrigger` and names a player or a number); the
// server, the authority, reads the request when the record changes, keeps one
// T_VOTE record per running vote in "\Votes", counts the voices, decides on
// every game-logic tick, carries out a passed vote and deletes the record.
// Every peer keeps a CVote beside each vote record that prints the vote's
// progress on the console and plays the poll sounds.
//
// Owned by the game-logic object (CGameLogicParser::Start registers the
// record type, the handlers and, on a client, the command). Main thread only.
// Player records come from clients: every id in them is checked to name a
// player record before it is read, and texts are read bounded by their
// members.
#pragma once

#include "base/Com.h"
#include "engine/gdb/GameRecords.h"
#include "net/service/NetworkService.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CConsoleCommandTable;
class CGameLogicParser;
namespace gdb {
class CDataType;
class IGameDataBase;
class IMsgSys;
}

#define KQ_T_VOTE_MEMBERS(X)            \
	X(initiated_by, PROPERTYID, 1, 2, 8) \
	X(voted_player, PROPERTYID, 1, 3, 7) \
	X(voted_value, INT32, 1, 3, 7)       \
	X(desc, ASTRING, 100, 3, 7)          \
	X(team, PROPERTYID, 1, 3, 7)         \
	X(starttime, UINT32, 1, 3, 7)        \
	X(votes_yes, INT16, 1, 3, 7)         \
	X(votes_no, INT16, 1, 3, 7)          \
	X(vote_trigger, INT8, 1, 3, 7)       \
	X(vote_state, INT8, 1, 3, 7)         \
	X(vote_type, INT8, 1, 3, 7)

#define KQ_VOTE_FIELD(member, type, count, access, detail) gdb::TRecordMember<gdb::type, count>::Type member;
#pragma pack(push, 1)
struct T_VOTE
{
	KQ_T_VOTE_MEMBERS(KQ_VOTE_FIELD)
};
#pragma pack(pop)
#undef KQ_VOTE_FIELD

constexpr int kVoteBytes = 127;
static_assert(sizeof(T_VOTE) == kVoteBytes && offsetof(T_VOTE, team) == 112 && offsetof(T_VOTE, vote_type) == 126);
constexpr gdb::EGDB_DATATYPEFCC fccT_VOTE = gdb::MakeFCC("vote");
constexpr const char* kVotesFolderName = "Votes";
constexpr const char* kVotesFolderPath = "\\Votes";

enum EVoteState : int8_t
{
	voteRunning = 0,
	votePassed = 1,
	voteFailed = 2,
	voteAborted = 3,
	voteTimedOut = 4,
};

// The request a client writes into `votecmd`.
enum EVoteRequest : int8_t
{
	voteYes = 0,
	voteNo = 1,
	voteUndecided = 2,
	voteAbort = 3,
	voteKick = 4,
	voteTimeLimit = 5,
	voteFragLimit = 6,
	voteMapChange = 7,  // accepted and ignored: there is no map-change vote
	voteCommander = 8,
	voteMute = 9,
};

// The disconnect reason of a kick that a vote decided.
constexpr int kKickedFromVote = 3;
constexpr int kVoteWordChars = 49;  // each of the command's two words
constexpr int kDefaultVoteTimeout = 120;

// What the game-units plug-in answers for interface id 65 of the object of
// "\Plugins\GameUnitsPlugIn": makes the player of a main game object the
// commander of its team.
class ICommanderElection
{
public:
	virtual void MakeCommander(gdb::PropertyId gamemain) = 0;

protected:
	~ICommanderElection() = default;
};
constexpr unsigned kCommanderInterfaceId = 65;
constexpr const char* kGameUnitsPlugInPath = "\\Plugins\\GameUnitsPlugIn";

// The engine object of one vote record, on every peer.
class CVote : public base::IBCom
{
public:
	CVote(gdb::PropertyId id, INetworkService* network, gdb::IMsgSys* msgSys, CConsoleCommandTable* console);

	// On each change of the record: reports a vote that has ended.
	void CheckForVote();
	// A player's request 0 to 3 (server).
	void AddVoice(gdb::PropertyId player);
	// Takes the player's voice out of the lists (the counts stay).
	void RemoveVoice(gdb::PropertyId player);
	// Decides the vote when it can (server).
	void Evaluate();
	// Ends the vote with the result, after carrying out a passed one; a
	// commander vote may stay running instead.
	void Finish(int result);

	gdb::PropertyId GetId() const { return m_Id; }
	const std::vector<gdb::PropertyId>& YesVoices() const { return m_Yes; }
	const std::vector<gdb::PropertyId>& NoVoices() const { return m_No; }

private:
	~CVote() override;
	const T_VOTE* Record() const;
	void WriteCounts();
	// The commander election: the result, or -1 while it stays undecided.
	int EvaluateCommander(const T_VOTE& vote);
	static void Play(const char* sound);

	gdb::PropertyId m_Id;
	INetworkService* m_pNetwork;
	gdb::IMsgSys* m_pMsgSys;
	CConsoleCommandTable* m_pConsole;
	std::vector<gdb::PropertyId> m_Yes;
	std::vector<gdb::PropertyId> m_No;
	int8_t m_LastTrigger = 0;
};

// The vote parts of the game-logic object: the record type, the handlers of
// "vote" and "plyr" records, the network handler of "vote" and the command.
class CVoteSystem final : public INetPropertyHandler
{
public:
	CVoteSystem() = default;
	CVoteSystem(const CVoteSystem&) = delete;
	CVoteSystem& operator=(const CVoteSystem&) = delete;
	~CVoteSystem();

	// Registers the vote and player types where missing, the handlers and,
	// on a client, the command.
	void Start(INetworkService* network, gdb::IMsgSys* msgSys, CConsoleCommandTable* console);
	void Stop();

	// The running vote of the team (0: the vote of all players); 0 when none.
	gdb::PropertyId FindVote(gdb::PropertyId team);
	CVote* VoteObject(gdb::PropertyId vote);

	// The console command "vote".
	void Command(const char* arguments);

	// A team vote reaches only the players of its team.
	int ComputeLOD(gdb::PropertyId pid, int32_t client) const override;
	int ValidatePropertyData(const SPropertyUpdateInfo&) override { return 0; }

private:
	static void VoteEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void PlayerEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void CommandHandler(const char* arguments, void* context);
	void HandleRequest(gdb::PropertyId player);
	void HandleDeparture(gdb::PropertyId player);
	gdb::PropertyId CreateVote(const char* name, gdb::PropertyId player, int type, gdb::PropertyId voted,
	                           int32_t value, gdb::PropertyId team, const char* desc);
	gdb::FolderId VotesFolder(bool create);
	// Writes a request into the local player's record.
	void SendRequest(int request, gdb::PropertyId player, int32_t number, const char* name);
	// Clears `votedplayer` of the team's members (all, or those that support `only`).
	void ClearSupport(gdb::PropertyId team, gdb::PropertyId only);

	INetworkService* m_pNetwork = nullptr;  // borrowed from the game-logic object
	gdb::IMsgSys* m_pMsgSys = nullptr;
	CConsoleCommandTable* m_pConsole = nullptr;
	gdb::IGameDataBase* m_pDb = nullptr;  // where the handlers are
	int m_Handlers[2] = {-1, -1};
	bool m_bCommand = false;
};

namespace game {
// Registers T_VOTE and checks its size ("T_VOTE different size %d != %d").
gdb::CDataType* RegisterVoteType();
}  // namespace game
