/*
 * Runs in-game votes through shared database records. On a client, the "vote" console command
 * writes a request into the local player's record and bumps its trigger. On the server, a change
 * to that player record runs HandleRequest, which either adds a voice to the running vote or
 * creates a new T_VOTE record in the votes folder. Each initialised vote record gets a CVote
 * object attached; on the server the forwarded game-logic tick evaluates it and deletes the record
 * once it stops running. Finish applies a passed result and bumps the vote's trigger, and
 * CheckForVote reports that outcome in every process that handles the change.
 */
#include "game/logic/Votes.h"

#include "base/Assert.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "game/logic/GameStateTypes.h"
#include "net/service/Chat.h"
#include "net/service/Players.h"
#include "platform/os/Os.h"
#include "script/Console.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

gdb::IGameDataBase* Db() { return gdb::IGameDataBase::m_pSingleton; }

template <class T>
const T* RecordOf(gdb::PropertyId id, gdb::EGDB_DATATYPEFCC fcc)
{
	// Callers treat a null result as "no record of that type", so every lookup below doubles as a
	// type check on a client-written id.
	return gdb::RecordOfType<T>(Db(), id, fcc);
}
const T_PLAYER* Player(gdb::PropertyId id) { return RecordOf<T_PLAYER>(id, fccT_PLAYER); }

// A player's name, bounded by its member.
std::string PlayerName(const T_PLAYER* player)
{
	// The extra byte leaves room for a terminator after a name that fills the whole member.
	char name[sizeof(T_PLAYER::name) + 1];
	game::CopyRecordText(player ? player->name : nullptr, sizeof(T_PLAYER::name), name, sizeof name);
	return name;
}
std::string VoteDesc(const T_VOTE* vote)
{
	char desc[sizeof(T_VOTE::desc) + 1];
	game::CopyRecordText(vote ? vote->desc : nullptr, sizeof(T_VOTE::desc), desc, sizeof desc);
	return desc;
}

uint32_t VoteTimeoutMs()
{
	// Configured seconds, or the default when there is no config, raised to at least 10 and turned
	// into milliseconds: 3 gives 10000, 45 gives 45000.
	const int seconds = base::pFrameworkConfig ? base::pFrameworkConfig->vote_timeout : kDefaultVoteTimeout;
	return static_cast<uint32_t>(std::max(seconds, 10)) * 1000u;
}

// The player records of the network service's players folder.
std::vector<gdb::PropertyId> PlayerIds(INetworkService* network)
{
	// Only ids whose record is a T_PLAYER are kept, which is why the callers below dereference
	// Player(id) for these ids without a null test; the list is empty when the database, the
	// service or its folder is missing.
	std::vector<gdb::PropertyId> ids;
	gdb::IGameDataBase* db = Db();
	if (!db || !network || !network->GetPlayersFolder())
		return ids;
	base::TArray<gdb::PropertyId> list;
	db->GetPropertyListCopy(network->GetPlayersFolder(), list);
	for (uint32_t i = 0; i < list.GetSize(); ++i)
		if (Player(list[i]))
			ids.push_back(list[i]);
	return ids;
}

template <class Change>
void ChangeThrough(gdb::IMsgSys* msgSys, gdb::PropertyId id, Change change)
{
	// The change is made between the message system's Lock and Unlock; a null system, an id of 0
	// or a failed lock drops it without notice.
	if (!msgSys || !id)
		return;
	void* data = msgSys->Lock(id, nullptr, nullptr, 0);
	if (!data)
		return;
	change(data);
	msgSys->Unlock(id, 0);
}

bool IsServerProcess() { return base::blGlobal.bIsServer; }

}  // namespace

namespace game {

gdb::CDataType* RegisterVoteType()
{
#define KQ_RECORD_ROW(member, type, count, access, detail) {#type, #member, count, access, detail},
	// One row per member of KQ_T_VOTE_MEMBERS, holding its type, name, count, access and detail.
	static const SRecordMemberRow kRows[] = {KQ_T_VOTE_MEMBERS(KQ_RECORD_ROW)};
#undef KQ_RECORD_ROW
	gdb::CDataType* type =
	    RegisterRecordType("T_VOTE", fccT_VOTE, kRows, static_cast<int>(sizeof kRows / sizeof kRows[0]));
	// A registered size other than kVoteBytes is reported with both sizes, and the type is
	// returned either way.
	if (type)
		base::BrellAssert(type->GetSize() != kVoteBytes, "T_VOTE different size %d != %d", type->GetSize(),
		                  kVoteBytes);
	return type;
}

}  // namespace game

// --- CVote ---

CVote::CVote(gdb::PropertyId id, INetworkService* network, gdb::IMsgSys* msgSys, CConsoleCommandTable* console)
    : m_Id(id), m_pNetwork(network), m_pMsgSys(msgSys), m_pConsole(console)
{
	m_Yes.reserve(16);
	m_No.reserve(16);
	const T_VOTE* vote = Record();
	if (!vote)
		return;
	// The trigger is taken as it stands, so CheckForVote reports only outcomes that come later,
	// not one the record already held. The constructor then announces the vote with the commander
	// or ordinary poll sound.
	m_LastTrigger = vote->vote_trigger;
	if (m_pConsole)
		m_pConsole->Printf("Vote cast: %s\n", VoteDesc(vote).c_str());
	Play(vote->vote_type == voteCommander ? "PollNewCommander" : "PollNewOrdinary");
}

CVote::~CVote() = default;

const T_VOTE* CVote::Record() const { return RecordOf<T_VOTE>(m_Id, fccT_VOTE); }

void CVote::Play(const char* sound)
{
	if (ISoundSystem* sounds = ISoundSystem::m_pSingleton)
		sounds->Play2DByName(sound, 1.0f);
}

void CVote::CheckForVote()
{
	const T_VOTE* vote = Record();
	// Only a change of vote_trigger, which Finish bumps, means a new outcome; other changes such
	// as the vote counts return here.
	if (!vote || vote->vote_trigger == m_LastTrigger)
		return;
	m_LastTrigger = vote->vote_trigger;
	struct SReport
	{
		const char* text;
		const char* sound;
	};
	// Indexed directly by vote_state, so the rows must follow the order of the vote states up to
	// voteTimedOut.
	static const SReport kReports[] = {
	    {nullptr, nullptr},
	    {"Vote passed\n", "PollSucceeded"},
	    {"Vote failed\n", "PollFailed"},
	    {"Vote aborted\n", "PollAborted"},
	    {"Vote timed out\n", "PollTimedOut"},
	};
	const int state = vote->vote_state;
	// An out-of-range state is reported and ignored rather than used as an index past the table.
	if (state < 0 || state > voteTimedOut) {
		base::BrellAssert(1, "CheckForVote: received unknown vote state %d", state);
		return;
	}
	if (state == voteRunning)
		return;
	if (m_pConsole)
		m_pConsole->Printf("%s", kReports[state].text);
	// A passed commander vote prints its message but plays no sound.
	if (!(state == votePassed && vote->vote_type == voteCommander))
		Play(kReports[state].sound);
}

void CVote::WriteCounts()
{
	// The voter lists exist only in this object; the record holds just their sizes.
	const auto yes = static_cast<int16_t>(m_Yes.size()), no = static_cast<int16_t>(m_No.size());
	ChangeThrough(m_pMsgSys, m_Id, [&](void* data) {
		auto* vote = static_cast<T_VOTE*>(data);
		vote->votes_yes = yes;
		vote->votes_no = no;
	});
}

void CVote::AddVoice(gdb::PropertyId player)
{
	const T_PLAYER* record = Player(player);
	const T_VOTE* vote = Record();
	if (!record || !vote)
		return;
	// The voice is the player's votecmd field, whose trigger HandleRequest has already seen
	// change.
	const int request = record->votecmd;
	logging.Log(base::LOG_INFO, "CVote::AddVoice(): adding voice %d of player %x", request,
	            static_cast<unsigned>(player));
	const auto in = [player](const std::vector<gdb::PropertyId>& list) {
		return std::find(list.begin(), list.end(), player) != list.end();
	};
	const auto erase = [player](std::vector<gdb::PropertyId>& list) {
		list.erase(std::remove(list.begin(), list.end(), player), list.end());
	};
	switch (request) {
	case voteYes:
	case voteNo:
		// A player already on either list keeps the first voice and must send undecided, which
		// removes them from both, before choosing again. Example: yes, then no, leaves yes 1 and
		// no 0.
		if (!in(m_Yes) && !in(m_No))
			(request == voteYes ? m_Yes : m_No).push_back(player);
		WriteCounts();
		break;
	case voteUndecided:
		erase(m_Yes);
		erase(m_No);
		WriteCounts();
		break;
	case voteAbort:
		logging.Log(base::LOG_INFO, "CVote::AddVoice(): abort: voice by %x, vote initiated by %x",
		            static_cast<unsigned>(player), static_cast<unsigned>(vote->initiated_by));
		// Only the initiator can abort; an abort from anyone else is logged and ignored.
		if (player == vote->initiated_by)
			Finish(voteAborted);
		break;
	default:
		break;
	}
}

void CVote::RemoveVoice(gdb::PropertyId player)
{
	// AddVoice puts a player on at most one list, once, so removing the first match found is
	// enough. The counts in the record are not rewritten here.
	for (std::vector<gdb::PropertyId>* list : {&m_Yes, &m_No}) {
		auto it = std::find(list->begin(), list->end(), player);
		if (it != list->end()) {
			list->erase(it);
			return;
		}
	}
}

void CVote::Evaluate()
{
	const T_VOTE* vote = Record();
	if (!vote || vote->vote_state != voteRunning)
		return;
	// Only commander votes get a team here, and Finish hands them to EvaluateCommander, so this
	// runs each tick until that decides.
	if (vote->team) {
		Finish(votePassed);
		return;
	}
	const base::TArray<int32_t>* ids = m_pNetwork ? m_pNetwork->GetIdArray() : nullptr;
	const int n = ids ? static_cast<int>(ids->GetSize()) : 0;
	const int yes = static_cast<int>(m_Yes.size()), no = static_cast<int>(m_No.size());
	// n is the size of the network service's id array. More than half yes passes, but only with at
	// least 2; more than a quarter no fails; otherwise the vote times out. Example: with n = 5,
	// three yes pass and two no fail; with n = 3, a single no fails; with n = 1, one yes still
	// fails.
	if (n == 0)
		Finish(voteFailed);
	else if (yes > n / 2)
		Finish(n >= 2 ? votePassed : voteFailed);
	else if (no > n / 4)
		Finish(voteFailed);
	else if (base::blGlobal.GameTimeLogic - vote->starttime > VoteTimeoutMs())
		Finish(voteTimedOut);
}

int CVote::EvaluateCommander(const T_VOTE& vote)
{
	gdb::IGameDataBase* db = Db();
	const std::vector<gdb::PropertyId> players = PlayerIds(m_pNetwork);
	// The election interface comes from the game-units plug-in object; without it, or without the
	// players folder, -1 leaves the vote running.
	const gdb::PropertyId plugIn = db ? db->GetPropertyIDIfExists(kGameUnitsPlugInPath) : 0;
	base::IBCom* object = plugIn ? db->GetObject(plugIn) : nullptr;
	void* out = nullptr;
	if (object)
		object->QueryInterface(kCommanderInterfaceId, &out);
	auto* election = static_cast<ICommanderElection*>(out);
	if (!election || !m_pNetwork || !m_pNetwork->GetPlayersFolder())
		return -1;

	// The entry for cid 0 starts at -1, so a candidate with cid 0 counts one vote fewer than it
	// received.
	std::map<int32_t, int> counters{{0, -1}};
	int members = 0;
	for (const gdb::PropertyId id : players) {
		const T_PLAYER* player = Player(id);
		// Only the vote's team counts: members is the team size, and each member's voice is the
		// player named in votedplayer, tallied under that candidate's cid.
		if (player->team != vote.team)
			continue;
		++members;
		if (const T_PLAYER* candidate = Player(player->votedplayer))
			++counters[candidate->cid];
	}
	if (members == 0)
		return voteFailed;
	int best = 0;
	int32_t leader = 0;
	bool haveLeader = false, tie = false;
	// The scan runs in ascending cid order: the first cid to reach the top count leads, a later
	// equal nonzero count marks a tie, and a higher count clears the tie. Example: {3:2, 5:2}
	// leads 3 with a tie; {3:2, 5:2, 7:3} leads 7 with no tie.
	for (const auto& [cid, count] : counters) {
		if (count > best) {
			best = count;
			leader = cid;
			haveLeader = true;
			tie = false;
		} else if (count == best && count > 0) {
			tie = true;
		}
	}
	// A lone member who votes is elected at once. After the timeout, a tie times out and anything
	// else elects the leader. Before it, the leader needs more than half the members and a tie
	// fails. Example: with 5 members a best of 2 returns -1 and keeps the vote running, while 3
	// elects.
	bool elect = false;
	if (members == 1 && best == 1)
		elect = true;
	else if (base::blGlobal.GameTimeLogic - vote.starttime > VoteTimeoutMs()) {
		if (tie)
			return voteTimedOut;
		elect = true;
	} else {
		if (2 * best <= members)
			return -1;
		if (tie)
			return voteFailed;
		elect = true;
	}
	// With no voice cast, haveLeader stays false and the vote fails, also after the timeout.
	if (!elect || !haveLeader)
		return voteFailed;
	// Every player record whose cid equals the leader is made commander through its gamemain.
	for (const gdb::PropertyId id : players)
		if (const T_PLAYER* player = Player(id); player && player->cid == leader)
			election->MakeCommander(player->gamemain);
	return votePassed;
}

void CVote::Finish(int result)
{
	// Finish returns early only when the record or the database is gone, or when a commander vote
	// is still undecided.
	const T_VOTE* vote = Record();
	gdb::IGameDataBase* db = Db();
	if (!vote || !db)
		return;
	if (result == votePassed) {
		switch (vote->vote_type) {
		case voteKick:
			if (const T_PLAYER* player = Player(vote->voted_player); player && m_pNetwork)
				m_pNetwork->ScheduleKick(player->cid, kKickedFromVote);
			break;
		case voteTimeLimit:
		case voteFragLimit: {
			const auto id = static_cast<gdb::PropertyId>(base::blGlobal.idServerConfig);
			if (!RecordOf<gdb::T_SERVERCONFIG>(id, gdb::fccT_SERVERCONFIG))
				break;
			const auto value = static_cast<uint32_t>(vote->voted_value);
			const bool time = vote->vote_type == voteTimeLimit;
			ChangeThrough(m_pMsgSys, id, [&](void* data) {
				auto* config = static_cast<gdb::T_SERVERCONFIG*>(data);
				(time ? config->timelimit : config->fraglimit) = value;
			});
			// After the limit is written, the global config pointer is taken again from the
			// record's data.
			base::blGlobal.pServerConfig = const_cast<void*>(db->GetPropertyData(id, nullptr));
			break;
		}
		case voteCommander: {
			// EvaluateCommander works on a copy of the record, and its result replaces passed; -1
			// returns with the record untouched, so the vote keeps running.
			const T_VOTE copy = *vote;
			result = EvaluateCommander(copy);
			if (result < 0)
				return;
			break;
		}
		case voteMute:
			// Muted is set only when the player's chat id is a T_GEN_MESSAGE record.
			if (const T_PLAYER* player = Player(vote->voted_player))
				if (RecordOf<T_GEN_MESSAGE>(player->chat, fccT_GEN_MESSAGE))
					ChangeThrough(m_pMsgSys, player->chat,
					              [](void* data) { static_cast<T_GEN_MESSAGE*>(data)->Muted = 1; });
			break;
		default:
			break;
		}
	}
	// The record is looked up again after the result handlers, which write other records, and
	// nothing is written if it is gone.
	if (!Record())
		return;
	ChangeThrough(m_pMsgSys, m_Id, [&](void* data) {
		auto* record = static_cast<T_VOTE*>(data);
		// Bumping vote_trigger together with the new state is what makes CheckForVote report the
		// outcome; the counts and description are cleared with it.
		record->vote_trigger = static_cast<int8_t>(record->vote_trigger + 1);
		record->vote_state = static_cast<int8_t>(result);
		record->votes_yes = 0;
		record->votes_no = 0;
		memset(record->desc, 0, sizeof record->desc);
	});
}

// --- CVoteSystem ---

CVoteSystem::~CVoteSystem() { Stop(); }

void CVoteSystem::Start(INetworkService* network, gdb::IMsgSys* msgSys, CConsoleCommandTable* console)
{
	gdb::IGameDataBase* db = Db();
	// Only the first call with a database takes effect; m_pDb serves as the started flag, which
	// Stop clears.
	if (!db || m_pDb)
		return;
	m_pDb = db;
	m_pNetwork = network;
	m_pMsgSys = msgSys;
	m_pConsole = console;
	RegisterPlayerType();
	// The player handler is registered only if T_PLAYER exists after RegisterPlayerType, while
	// T_VOTE is registered here unconditionally. Stop unregisters the handler ids kept in
	// m_Handlers.
	if (db->GetDataTypeList()->GetDataType(fccT_PLAYER))
		m_Handlers[0] = db->RegisterEventHandler(fccT_PLAYER, this, &PlayerEvent);
	game::RegisterVoteType();
	m_Handlers[1] = db->RegisterEventHandler(fccT_VOTE, this, &VoteEvent);
	if (m_pNetwork)
		m_pNetwork->SetPropertyHandler(fccT_VOTE, this);
	// The console command is installed only outside the server process; the server acts on
	// requests through PlayerEvent instead.
	if (!IsServerProcess() && m_pConsole) {
		m_pConsole->SetCommand("vote", &CommandHandler, this);
		m_bCommand = true;
	}
}

void CVoteSystem::Stop()
{
	if (!m_pDb)
		return;
	// Objects and handlers are released only while the same database is still the singleton;
	// otherwise only the fields are reset.
	if (m_pDb == Db()) {
		// The votes' objects go with their records; none outlives the system.
		if (const gdb::FolderId folder = m_pDb->GetFolderID(kVotesFolderPath)) {
			base::TArray<gdb::PropertyId> votes;
			m_pDb->GetPropertyListCopy(folder, votes);
			for (uint32_t i = 0; i < votes.GetSize(); ++i)
				if (VoteObject(votes[i]))
					m_pDb->SetObject(votes[i], nullptr);
		}
		for (int& handler : m_Handlers)
			if (handler >= 0)
				m_pDb->UnregisterEventHandler(handler);
	}
	m_Handlers[0] = m_Handlers[1] = -1;
	if (m_pNetwork)
		m_pNetwork->RemovePropertyHandler(fccT_VOTE);
	if (m_bCommand && m_pConsole)
		m_pConsole->SetCommand("vote", nullptr, nullptr);
	m_bCommand = false;
	m_pDb = nullptr;
}

gdb::FolderId CVoteSystem::VotesFolder(bool create)
{
	gdb::IGameDataBase* db = Db();
	gdb::FolderId folder = db ? db->GetFolderID(kVotesFolderPath) : 0;
	// Lookup uses kVotesFolderPath, but creation, through the message system and only when asked,
	// uses kVotesFolderName at the root.
	if (!folder && create && m_pMsgSys)
		folder = m_pMsgSys->CreateFolder(0, kVotesFolderName);
	return folder;
}

gdb::PropertyId CVoteSystem::FindVote(gdb::PropertyId team)
{
	gdb::IGameDataBase* db = Db();
	const gdb::FolderId folder = VotesFolder(false);
	if (!db || !folder)
		return 0;
	base::TArray<gdb::PropertyId> votes;
	db->GetPropertyListCopy(folder, votes);
	// The search runs from the end of the folder list and returns the first vote whose team
	// matches; team 0 finds the vote for all players. It returns 0 when there is no match or no
	// folder.
	for (uint32_t i = votes.GetSize(); i-- > 0;)
		if (const T_VOTE* vote = RecordOf<T_VOTE>(votes[i], fccT_VOTE); vote && vote->team == team)
			return votes[i];
	return 0;
}

CVote* CVoteSystem::VoteObject(gdb::PropertyId vote)
{
	gdb::IGameDataBase* db = Db();
	if (!db || !RecordOf<T_VOTE>(vote, fccT_VOTE))
		return nullptr;
	// Returns the attached object only when the record is a T_VOTE and the object is a CVote, and
	// null otherwise.
	return dynamic_cast<CVote*>(db->GetObject(vote));
}

int CVoteSystem::ComputeLOD(gdb::PropertyId pid, int32_t client) const
{
	const T_VOTE* vote = RecordOf<T_VOTE>(pid, fccT_VOTE);
	// A vote for all players gives 0 to every client; a team vote gives kOutsideAOI to a client
	// whose player is outside the team or has no record.
	if (!vote || !vote->team || !m_pNetwork)
		return 0;
	const T_PLAYER* player = Player(m_pNetwork->GetPlayerProperty(client));
	return player && player->team == vote->team ? 0 : kOutsideAOI;
}

void CVoteSystem::VoteEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	auto* self = static_cast<CVoteSystem*>(user);
	gdb::IGameDataBase* db = Db();
	if (!db || !RecordOf<T_VOTE>(id, fccT_VOTE))
		return;
	switch (static_cast<int>(event)) {
	case gdb::gdbEventInitialised: {
		// One object per vote record, attached with SetObject; the local reference is released
		// right after, and gdbEventDeleting or Stop detach the object by setting null.
		auto* vote = new CVote(id, self->m_pNetwork, self->m_pMsgSys, self->m_pConsole);
		db->SetObject(id, vote);
		vote->Release();
		break;
	}
	case gdb::gdbEventChanged:
		if (CVote* vote = self->VoteObject(id))
			vote->CheckForVote();
		break;
	case 7:  // the game-logic tick, forwarded by the game-state record
		if (!IsServerProcess())
			break;
		// Each tick the server evaluates the vote and deletes the record in the same tick once
		// Finish has set a final state, after the trigger bump has gone out.
		if (CVote* vote = self->VoteObject(id)) {
			vote->Evaluate();
			const T_VOTE* record = RecordOf<T_VOTE>(id, fccT_VOTE);
			if (record && record->vote_state != voteRunning && self->m_pMsgSys)
				self->m_pMsgSys->DeleteProperty(id, false);
		}
		break;
	case gdb::gdbEventDeleting:
		if (self->VoteObject(id))
			db->SetObject(id, nullptr);
		break;
	default:
		break;
	}
}

void CVoteSystem::PlayerEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	auto* self = static_cast<CVoteSystem*>(user);
	// Only the server acts here: a changed player record may carry a request, and a deleted one is
	// a departure.
	if (!IsServerProcess())
		return;
	if (event == gdb::gdbEventChanged)
		self->HandleRequest(id);
	else if (event == gdb::gdbEventDeleting)
		self->HandleDeparture(id);
}

gdb::PropertyId CVoteSystem::CreateVote(const char* name, gdb::PropertyId player, int type, gdb::PropertyId voted,
                                        int32_t value, gdb::PropertyId team, const char* desc)
{
	const gdb::FolderId folder = VotesFolder(true);
	const gdb::PropertyId id = folder && m_pMsgSys ? m_pMsgSys->CreateProperty(folder, name, fccT_VOTE, 1) : 0;
	if (!id)
		return 0;
	// One locked change writes the running state, the fields and the logic time as start; desc is
	// cut to fit the member. The new record is then added as a network property, and the function
	// returns 0 when the folder, message system or property is missing.
	ChangeThrough(m_pMsgSys, id, [&](void* data) {
		auto* vote = static_cast<T_VOTE*>(data);
		vote->vote_state = voteRunning;
		snprintf(vote->desc, sizeof vote->desc, "%s", desc);
		vote->vote_type = static_cast<int8_t>(type);
		vote->voted_player = voted;
		vote->voted_value = value;
		vote->initiated_by = player;
		vote->team = team;
		vote->starttime = base::blGlobal.GameTimeLogic;
	});
	if (m_pNetwork)
		m_pNetwork->AddNetProperty(id, 0, 0, 0, 0);
	return id;
}

void CVoteSystem::ClearSupport(gdb::PropertyId team, gdb::PropertyId only)
{
	for (const gdb::PropertyId id : PlayerIds(m_pNetwork)) {
		const T_PLAYER* player = Player(id);
		// Resets votedplayer for the team's players, or with only nonzero just those who backed
		// that player; players with no voice are left unwritten.
		if (player->team != team || (only && player->votedplayer != only) || !player->votedplayer)
			continue;
		ChangeThrough(m_pMsgSys, id, [](void* data) { static_cast<T_PLAYER*>(data)->votedplayer = 0; });
	}
}

void CVoteSystem::HandleRequest(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Db();
	const T_PLAYER* player = Player(id);
	// A request is new only when votetrigger differs from votelasttrigger. It is marked as seen
	// through the database lock before any handling, so a later change of the same record does not
	// run it again.
	if (!db || !player || player->votelasttrigger == player->votetrigger)
		return;
	if (auto* record = static_cast<T_PLAYER*>(db->Lock(id, nullptr, nullptr, 0))) {
		record->votelasttrigger = record->votetrigger;
		db->Unlock(id);
	}
	player = Player(id);
	if (!player)
		return;
	const T_PLAYER request = *player;  // the handlers below may change the record
	const long cid = request.cid;
	const int code = request.votecmd;
	// Voices from yes to abort apply only to the vote for all players, and while one runs every
	// other request except commander is refused.
	const gdb::PropertyId running = FindVote(0);
	CVote* vote = VoteObject(running);

	if (code >= voteYes && code <= voteAbort) {
		if (vote)
			vote->AddVoice(id);
		else
			logging.Log(base::LOG_NET, "client %ld: vote request %d, but none in progress", cid, code);
		return;
	}
	if (running && code != voteCommander) {
		logging.Log(base::LOG_NET, "client %ld: vote request %d, but already in progress: %s", cid, code,
		            VoteDesc(RecordOf<T_VOTE>(running, fccT_VOTE)).c_str());
		return;
	}
	char desc[sizeof(T_VOTE::desc)];
	switch (code) {
	case voteKick:
	case voteMute: {
		// The named id is client-written: it must be a player record.
		const T_PLAYER* voted = Player(request.voteplayer);
		if (!voted)
			return;
		snprintf(desc, sizeof desc, code == voteKick ? "Kick player %.40s" : "Mute player %.40s",
		         PlayerName(voted).c_str());
		CreateVote(code == voteKick ? "Kick" : "Mute", id, code, request.voteplayer, 0, 0, desc);
		return;
	}
	case voteTimeLimit:
	case voteFragLimit:
		// A negative limit would be stored as a huge unsigned one.
		if (request.votenumber < 0) {
			logging.Log(base::LOG_NET, "client %ld: received unsupported vote request %d (limit %d)", cid, code,
			            static_cast<int>(request.votenumber));
			return;
		}
		snprintf(desc, sizeof desc, code == voteTimeLimit ? "Set timelimit to %d" : "Set fraglimit to %d",
		         static_cast<int>(request.votenumber));
		CreateVote(code == voteTimeLimit ? "Timelimit" : "Fraglimit", id, code, 0, request.votenumber, 0, desc);
		return;
	// A map-change request creates no vote and is dropped without a log.
	case voteMapChange:
		return;
	case voteCommander: {
		// With a valid team, a voteplayer naming a teammate is a voice, stored in votedplayer for
		// EvaluateCommander and only while a team vote runs. Without a voteplayer the request
		// starts the team vote and clears the team's earlier voices.
		if (!request.team || !RecordOf<T_TEAM>(request.team, fccT_TEAM)) {
			logging.Log(base::LOG_NET,
			            request.voteplayer ? "client %ld: is not in a team, is not allowed to vote"
			                               : "client %ld: commander vote request but is not in a team",
			            cid);
			return;
		}
		const gdb::PropertyId teamVote = FindVote(request.team);
		if (const T_PLAYER* candidate = Player(request.voteplayer)) {
			if (!teamVote) {
				logging.Log(base::LOG_NET, "client %ld: commander vote voice set for %x but none in progress", cid,
				            static_cast<unsigned>(request.voteplayer));
				return;
			}
			if (candidate->team != request.team) {
				logging.Log(base::LOG_NET, "client %ld: may not vote for other team", cid);
				return;
			}
			const gdb::PropertyId chosen = request.voteplayer;
			ChangeThrough(m_pMsgSys, id, [chosen](void* data) { static_cast<T_PLAYER*>(data)->votedplayer = chosen; });
			return;
		}
		if (request.voteplayer) {
			// A name that is no player record is no voice.
			logging.Log(base::LOG_NET, "client %ld: received unsupported vote request %d", cid, code);
			return;
		}
		if (teamVote) {
			logging.Log(base::LOG_NET, "client %ld: commander vote request but already in progress: %s", cid,
			            VoteDesc(RecordOf<T_VOTE>(teamVote, fccT_VOTE)).c_str());
			return;
		}
		const char* teamName = db->GetPropertyName(request.team);
		snprintf(desc, sizeof desc, "Commander for %.80s", teamName ? teamName : "");
		if (CreateVote("Commander", id, voteCommander, 0, 0, request.team, desc))
			ClearSupport(request.team, 0);
		return;
	}
	default:
		logging.Log(base::LOG_NET, "client %ld: received unsupported vote request %d", cid, code);
		base::BrellAssert(1, "received unsupported vote request %d from player %s", code,
		                  PlayerName(&request).c_str());
		return;
	}
}

void CVoteSystem::HandleDeparture(gdb::PropertyId id)
{
	const T_PLAYER* player = Player(id);
	if (!player)
		return;
	// Copied before the handlers below, which write records while this one is being deleted.
	const T_PLAYER leaving = *player;
	const gdb::PropertyId running = FindVote(0);
	// The leaver's voice is dropped from the vote for all players, and a kick vote against the
	// leaver is aborted.
	if (CVote* vote = VoteObject(running)) {
		vote->RemoveVoice(id);
		const T_VOTE* record = RecordOf<T_VOTE>(running, fccT_VOTE);
		logging.Log(base::LOG_INFO, "PlayerEventHandler: vote %x (%d) voted player %x disconnecting player %x",
		            static_cast<unsigned>(running), record->vote_type, static_cast<unsigned>(record->voted_player),
		            static_cast<unsigned>(id));
		if (record->vote_type == voteKick && record->voted_player == id)
			vote->Finish(voteAborted);
	}
	// Voices for the leaver are cleared from its team while a team vote runs, but only when the
	// leaver has a voice of its own.
	if (leaving.team && leaving.votedplayer && FindVote(leaving.team))
		ClearSupport(leaving.team, id);
}

// --- The command ---

void CVoteSystem::CommandHandler(const char* arguments, void* context)
{
	static_cast<CVoteSystem*>(context)->Command(arguments);
}

void CVoteSystem::SendRequest(int request, gdb::PropertyId player, int32_t number, const char* name)
{
	// The server's HandleRequest detects the votetrigger bump; without a local player record
	// nothing is sent.
	const gdb::PropertyId self = m_pNetwork ? m_pNetwork->GetLocalPlayer() : 0;
	if (!Player(self))
		return;
	ChangeThrough(m_pMsgSys, self, [&](void* data) {
		auto* record = static_cast<T_PLAYER*>(data);
		record->votecmd = static_cast<int8_t>(request);
		record->votetrigger = static_cast<int8_t>(record->votetrigger + 1);
		record->voteplayer = player;
		record->votenumber = number;
		if (name)
			snprintf(record->votename, sizeof record->votename, "%s", name);
	});
}

void CVoteSystem::Command(const char* arguments)
{
	if (!m_pConsole)
		return;
	static const char kUsage[] =
	    "vote yes|no|undecided|abort|kick|timelimit|fraglimit|mapchange|commander [name|number]\n";
	char verb[kVoteWordChars + 1] = {}, word[kVoteWordChars + 1] = {};
	// Reads at most two words; the verb is matched without regard to case.
	const int words = arguments ? sscanf(arguments, "%49s %49s", verb, word) : 0;
	if (words < 1) {
		m_pConsole->Printf("%s", kUsage);
		return;
	}
	const auto is = [&verb](const char* text) { return os::StrICmp(verb, text) == 0; };
	const T_PLAYER* self = Player(m_pNetwork ? m_pNetwork->GetLocalPlayer() : 0);
	const gdb::PropertyId team = self ? self->team : 0;
	const gdb::PropertyId all = FindVote(0);
	const gdb::PropertyId teamVote = team ? FindVote(team) : 0;

	static const char* const kVoices[] = {"yes", "no", "undecided", "abort"};
	// kVoices is indexed by the request code itself, so its order must follow the codes from
	// voteYes to voteAbort.
	for (int code = voteYes; code <= voteAbort; ++code) {
		if (!is(kVoices[code]))
			continue;
		// With a vote for all players any voice is sent; with only a team vote just abort goes
		// out, because voices there are given as "vote commander name".
		if (all) {
			SendRequest(code, 0, 0, nullptr);
			if (code != voteAbort)
				m_pConsole->Printf("Vote set\n");
		} else if (teamVote) {
			if (code == voteAbort)
				SendRequest(code, 0, 0, nullptr);
			else
				m_pConsole->Printf("Not allowed for team vote");
		} else {
			m_pConsole->Printf("No vote in progress\n");
		}
		return;
	}
	if (is("commander")) {
		if (!team) {
			m_pConsole->Printf("You must be in a team in order to vote");
			return;
		}
		if (words < 2) {
			if (teamVote)
				m_pConsole->Printf("A team vote is already in progress: %s\n",
				                   VoteDesc(RecordOf<T_VOTE>(teamVote, fccT_VOTE)).c_str());
			else
				SendRequest(voteCommander, 0, 0, nullptr);
			return;
		}
		const gdb::PropertyId candidate = m_pNetwork->FindPlayerByName(word);
		if (!candidate)
			m_pConsole->Printf("Cannot find player %s", word);
		else
			SendRequest(voteCommander, candidate, 0, nullptr);
		return;
	}
	if (words < 2) {
		m_pConsole->Printf("%s", kUsage);
		return;
	}
	// Kick, mute, the limits and map change are refused here while a vote for all players runs;
	// HandleRequest refuses them on the server as well.
	if (all) {
		m_pConsole->Printf("A vote is already in progress: %s\n", VoteDesc(RecordOf<T_VOTE>(all, fccT_VOTE)).c_str());
		return;
	}
	if (is("kick") || is("mute")) {
		const gdb::PropertyId player = m_pNetwork->FindPlayerByName(word);
		if (!player)
			m_pConsole->Printf("Cannot find player %s", word);
		else
			SendRequest(is("kick") ? voteKick : voteMute, player, 0, nullptr);
		return;
	}
	if (is("timelimit") || is("fraglimit")) {
		char* end = nullptr;
		const long number = strtol(word, &end, 10);
		// The number must be the whole word, in decimal, and fit in int32_t; otherwise nothing is
		// sent and nothing is printed. A negative value passes here and is refused by the server.
		if (end == word || *end || number < INT32_MIN || number > INT32_MAX)
			return;
		SendRequest(is("timelimit") ? voteTimeLimit : voteFragLimit, 0, static_cast<int32_t>(number), nullptr);
		return;
	}
	if (is("mapchange")) {
		// The server has no map-change vote; the request only carries the name.
		SendRequest(voteMapChange, 0, 0, word);
		return;
	}
	m_pConsole->Printf("%s", kUsage);
}
