/*
 * Implements the game-logic object. The constructor takes references to the network service, the
 * message system and the console, and makes the status screen. Start registers the five record
 * types, the database handlers for "game", "acct" and "scor", and the network handlers for "game"
 * and "team". Tick runs, in order: the status screen, network intake, the game-logic event into
 * the tick folders, and network output. The "game" handler keeps the current game-state id that
 * the area and state queries read. The accounting and scoring handlers keep a copy of their record
 * under \Config, whose id they write into the global idLocalAccounting or idLocalScoring.
 */
#include "game/logic/GameLogic.h"

#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/String.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/gdb/MsgSys.h"
#include "game/logic/Components.h"
#include "game/logic/GameStateTypes.h"
#include "game/logic/ServerStatus.h"
#include "game/logic/Votes.h"
#include "net/service/Players.h"
#include "render/device/Brell3DHal.h"
#include "script/Console.h"
#include "terrain/tem/TerrainModifier.h"

#include <cstring>
#include <new>

using game::DropComponent;
using game::ObtainComponent;

namespace {

// The same folder twice: by path for lookup, and by bare name for CreateFolder under folder 0 when
// the lookup finds nothing.
constexpr const char* kConfigFolderPath = "\\Config";
constexpr const char* kConfigFolderName = "Config";

// The folders of the tick: looked up in this order, "\scenegraph\scene"
// first, which receives no event.
constexpr const char* kTickFolderPaths[] = {
	"\\scenegraph\\scene", "\\GameLogic\\Shots", "\\gamelogic", "\\gametickers", "\\Items",
	"\\TargetManager",     "\\Waypoints",        "\\PlugIns",   "\\RefillStations",
};
// The order of the game-logic event: indices into kTickFolderPaths.
constexpr int kEventOrder[] = {3, 5, 6, 2, 1, 4, 7, 8};

// Screen position of the tick's debug line of the logic time.
constexpr int kTickTextX = 400;
constexpr int kTickTextY = 0;

using gdb::Database;

// The record of a property of the type, or null when the property is of
// another type or its data is shorter.
template <class T>
const T* Record(gdb::PropertyId id, gdb::EGDB_DATATYPEFCC fcc)
{
	return gdb::RecordOfType<T>(Database(), id, fcc);
}

// The ground of the open map's terrain (registry id 18); 0 without one.
class CTerrainGround : public IGameAreaGround
{
public:
	// Obtains the terrain on every call and drops it before returning, so no terrain reference is
	// held between calls. The sample point has y 0 and the height comes back interpolated at x and
	// z.
	double GetGroundHeight(double x, double z) override
	{
		auto* terrain = ObtainComponent<tem::ITerrainModifier>(base::IID_TERRAINMODIFIER, "CGameLogicParser");
		if (!terrain)
			return 0.0;
		const base::SVector3D position(static_cast<float>(x), 0.0f, static_cast<float>(z));
		const double height = terrain->getInterpolatedTerrainHeightAt(base::SVector3D::ZERO, position, nullptr);
		DropComponent(terrain);
		return height;
	}
};
// Holds no state, so one instance serves every parser that has no test ground set.
CTerrainGround g_TerrainGround;

}  // namespace

// Pairs each tick slot with its path so Resolve can look it up later. A component not yet
// registered stays null here, and Start tries again. A failed allocation leaves m_pStatusScreen
// null, which Tick checks.
CGameLogicParser::CGameLogicParser()
{
	for (int i = 0; i < kTickFolders; ++i)
		m_TickFolders[i] = {kTickFolderPaths[i], {}};
	m_pNetwork = ObtainComponent<INetworkService>(base::IID_NETWORKSERVICE, "CGameLogicParser");
	m_pMsgSys = ObtainComponent<gdb::IMsgSys>(base::IID_MSGSYS, "CGameLogicParser");
	m_pConsole = ObtainComponent<CGameConsole>(base::IID_GAMECONSOLE, "CGameLogicParser");
	m_pStatusScreen = new (std::nothrow) CServerStatusScreen(this);
}

// Network handlers are removed only after a Start that ran. Database handlers are removed only
// while the database is still the one Start used. A handler id of -1 was never registered, because
// its data type was missing. The votes are deleted before the components they were started with
// are released.
CGameLogicParser::~CGameLogicParser()
{
	if (m_pNetwork && m_bStarted) {
		m_pNetwork->RemovePropertyHandler(fccT_GAMESTATE);
		m_pNetwork->RemovePropertyHandler(fccT_TEAM);
	}
	gdb::IGameDataBase* db = Database();
	if (db && db == m_pHandlerDatabase)
		for (int& handler : m_EventHandlers)
			if (handler >= 0) {
				db->UnregisterEventHandler(handler);
				handler = -1;
			}
	delete m_pVotes;
	m_pVotes = nullptr;
	logging.Log(base::LOG_INFO, "gamelogicparser destructor");
	DropComponent(m_pNetwork);
	DropComponent(m_pMsgSys);
	DropComponent(m_pConsole);
	delete m_pStatusScreen;
}

// Without a database it returns before m_bStarted is set, so a later call can still start. A
// second call after a successful start does nothing.
void CGameLogicParser::Start()
{
	gdb::IGameDataBase* db = Database();
	if (!db || m_bStarted)
		return;
	m_bStarted = true;
	// Lets the destructor unregister the handlers only from this same database.
	m_pHandlerDatabase = db;
	if (!m_pNetwork)
		m_pNetwork = ObtainComponent<INetworkService>(base::IID_NETWORKSERVICE, "CGameLogicParser");
	if (!m_pMsgSys)
		m_pMsgSys = ObtainComponent<gdb::IMsgSys>(base::IID_MSGSYS, "CGameLogicParser");
	if (!m_pConsole)
		m_pConsole = ObtainComponent<CGameConsole>(base::IID_GAMECONSOLE, "CGameLogicParser");

	// Registers a database handler only when the type is in the type list. Otherwise it gives -1,
	// which the destructor skips.
	const auto handler = [db](gdb::EGDB_DATATYPEFCC fcc, void* user, gdb::EventCallback callback) {
		return db->GetDataTypeList()->GetDataType(fcc) ? db->RegisterEventHandler(fcc, user, callback) : -1;
	};
	// Each type is registered before its handler, so the lambda's type check finds it.
	game::RegisterGameStateType();
	m_EventHandlers[0] = handler(fccT_GAMESTATE, this, &GameStateEvent);
	if (m_pNetwork)
		m_pNetwork->SetPropertyHandler(fccT_GAMESTATE, this);
	game::RegisterTeamType();
	if (m_pNetwork)
		m_pNetwork->SetPropertyHandler(fccT_TEAM, &m_TeamHandler);
	// The player handler, the vote record and, on a client, the command.
	m_pVotes = new (std::nothrow) CVoteSystem();
	// The votes are started with whichever components exist, possibly null.
	if (m_pVotes)
		m_pVotes->Start(m_pNetwork, m_pMsgSys, m_pConsole);
	game::RegisterAccountingType();
	// Accounting and scoring share one member table but have distinct codes, so each gets its own
	// handler and its own local copy.
	m_EventHandlers[1] = handler(fccT_ACCOUNTING, this, &AccountingEvent);
	game::RegisterScoringType();
	m_EventHandlers[2] = handler(fccT_SCORING, this, &ScoringEvent);
	// The rules may bring their own main record; the engine's only stands
	// in when they do not.
	game::RegisterGameMainType();
}

gdb::FolderId CGameLogicParser::Resolve(SFolderCache& cache)
{
	return gdb::CachedFolderID(Database(), cache.id, cache.path);
}

// Incoming commands are taken before the game-logic event, so the game objects of this step see
// them. Update and OnGameLogicExecuted follow the event with the same logic time.
void CGameLogicParser::Tick()
{
	base::SGlobal& bl = base::blGlobal;
	if (m_pStatusScreen)
		m_pStatusScreen->RefreshStatusScreen();
	if (m_pNetwork)
		m_pNetwork->ProcessIncoming(bl.GameTimeLogic);

	const auto* config = static_cast<const gdb::T_CONFIG*>(bl.pConfig);
	gdb::IGameDataBase* db = Database();
	// A config with NoGameLogicEvent set skips the folders and the event, but the network still
	// takes and sends.
	if (db && !(config && config->NoGameLogicEvent)) {
		gdb::FolderId folders[kTickFolders];
		// All nine folders are resolved on every tick, "\scenegraph\scene" included, even before
		// the game start has finished.
		for (int i = 0; i < kTickFolders; ++i)
			folders[i] = Resolve(m_TickFolders[i]);
		// Walking kEventOrder gives "\gametickers", "\TargetManager", "\Waypoints", "\gamelogic",
		// "\GameLogic\Shots", "\Items", "\PlugIns", then "\RefillStations". FolderExists is
		// checked before each firing.
		if (bl.bGameStartFinished)
			for (const int index : kEventOrder)
				if (folders[index] && db->FolderExists(folders[index]))
					db->FireEventInFolder(folders[index], static_cast<gdb::EgdbEvent>(kGameLogicEvent));
	}

	if (m_pNetwork) {
		m_pNetwork->Update(bl.GameTimeLogic);
		m_pNetwork->OnGameLogicExecuted(bl.GameTimeLogic);
	}
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton)
		device->DebugTextOut(kTickTextX, kTickTextY, "gameTimeLogic:%8lu", static_cast<unsigned long>(bl.GameTimeLogic));
}

gdb::PropertyId CGameLogicParser::GetGameStateID() { return m_GameState; }

// Null when there is no current record, or when m_GameState names a property of another type or
// with shorter data.
const T_GAMESTATE* CGameLogicParser::GameState() const
{
	return Record<T_GAMESTATE>(m_GameState, fccT_GAMESTATE);
}

int8_t CGameLogicParser::GetGameState()
{
	const T_GAMESTATE* state = GameState();
	return state ? state->gamestate : 0;
}

// The edge itself counts as outside. Example: gamearea_x 1000 and half edge 500 put x at 500 or at
// 1500 outside, and x at 500.5 inside. The record's int32 members are widened to double first.
bool CGameLogicParser::IsOutsideGameArea(const double position[3])
{
	const T_GAMESTATE* state = GameState();
	if (!state || !position)
		return false;
	const double x = state->gamemap_gamearea_x;
	const double z = state->gamemap_gamearea_z;
	const double half = state->gamemap_gamearea_half_edge;
	return position[0] <= x - half || position[0] >= x + half || position[2] <= z - half || position[2] >= z + half;
}

// Here the widened edge counts as inside: only a value strictly beyond it moves. Example: x 1000,
// half edge 500, hardborder 20 give limits 480 to 1520. A position x of 1600 becomes 1520, z
// stays, and y becomes the ground height at (1520, z). Without a server config the border is 0.
bool CGameLogicParser::ClampToGameArea(double position[3])
{
	const T_GAMESTATE* state = GameState();
	if (!state || !position)
		return false;
	const auto* server = static_cast<const gdb::T_SERVERCONFIG*>(base::blGlobal.pServerConfig);
	const double border = server ? server->hardborder : 0.0;
	const double half = static_cast<double>(state->gamemap_gamearea_half_edge) + border;
	const double limits[2][2] = {
		{state->gamemap_gamearea_x - half, state->gamemap_gamearea_x + half},
		{state->gamemap_gamearea_z - half, state->gamemap_gamearea_z + half},
	};
	bool moved = false;
	for (int axis = 0; axis < 2; ++axis) {
		// axis * 2 maps axis 0 to x (index 0) and axis 1 to z (index 2), so y is never clamped.
		double& value = position[axis * 2];
		if (value > limits[axis][1]) {
			value = limits[axis][1];
			moved = true;
		} else if (value < limits[axis][0]) {
			value = limits[axis][0];
			moved = true;
		}
	}
	// y is replaced only when x or z moved. A test ground set through SetGround comes before the
	// terrain.
	if (moved)
		position[1] = (m_pGround ? m_pGround : &g_TerrainGround)->GetGroundHeight(position[0], position[2]);
	return moved;
}

// Counts over a copy of the players folder's list and skips entries that are not player records.
// Passing 0 counts the players whose team is 0.
int CGameLogicParser::CountTeamMembers(gdb::PropertyId team)
{
	gdb::IGameDataBase* db = Database();
	if (!db || !m_pNetwork || !m_pNetwork->GetPlayersFolder())
		return 0;
	base::TArray<gdb::PropertyId> players;
	db->GetPropertyListCopy(m_pNetwork->GetPlayersFolder(), players);
	int count = 0;
	for (uint32_t i = 0; i < players.GetSize(); ++i)
		if (const T_PLAYER* player = Record<T_PLAYER>(players[i], fccT_PLAYER))
			count += player->team == team;
	return count;
}

// Follows a chain: the player record, its gamemain property, the word at kItemOwnerOffset of that
// property read as an owner id, the owner's object, interface 6, then interface 56. Any missing
// link answers true.
bool CGameLogicParser::IsPlayerInactive(gdb::PropertyId player)
{
	gdb::IGameDataBase* db = Database();
	const T_PLAYER* record = Record<T_PLAYER>(player, fccT_PLAYER);
	if (!db || !record || !record->gamemain || !db->PropertyExists(record->gamemain))
		return true;
	const auto owner = static_cast<gdb::PropertyId>(ReadRecordWord(record->gamemain, kItemOwnerOffset));
	base::IBCom* object = owner ? db->GetObject(owner) : nullptr;
	if (!object)
		return true;
	void* unit = nullptr;
	object->QueryInterface(kUnitInterfaceId, &unit);
	if (!unit)
		return true;
	void* state = nullptr;
	static_cast<base::IBComInterface*>(unit)->QueryInterface(kUnitStateInterfaceId, &state);
	if (!state)
		return true;
	return static_cast<IGameUnitState*>(state)->GetUnitState() <= 0;
}

// The last "game" record initialised becomes current. Deleting it clears the id, while deleting
// another "game" record leaves the id alone. The game-logic event reaching a "game" record is
// passed on into "\Votes", resolved by path each time.
void CGameLogicParser::GameStateEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	auto* self = static_cast<CGameLogicParser*>(user);
	switch (static_cast<int>(event)) {
	case gdb::gdbEventInitialised:
		self->m_GameState = id;
		break;
	case kGameLogicEvent:
		if (gdb::IGameDataBase* db = Database())
			if (const gdb::FolderId votes = Resolve(self->m_Votes))
				db->FireEventInFolder(votes, static_cast<gdb::EgdbEvent>(kGameLogicEvent));
		break;
	case gdb::gdbEventDeleting:
		if (self->m_GameState == id)
			self->m_GameState = 0;
		break;
	default:
		break;
	}
}

// Bound to the global id of the local accounting copy, which LocalCopyEvent writes through the
// reference.
void CGameLogicParser::AccountingEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	static_cast<CGameLogicParser*>(user)->LocalCopyEvent(event, id, fccT_ACCOUNTING, base::blGlobal.idLocalAccounting);
}

void CGameLogicParser::ScoringEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	static_cast<CGameLogicParser*>(user)->LocalCopyEvent(event, id, fccT_SCORING, base::blGlobal.idLocalScoring);
}

// Keeps a property in \Config that mirrors the last initialised record of fcc, with `copy` holding
// its id. A change copies the record's data into it. Deleting the mirror clears `copy`, while
// deleting the original record leaves the mirror and its id.
void CGameLogicParser::LocalCopyEvent(gdb::EgdbEvent event, gdb::PropertyId id, gdb::EGDB_DATATYPEFCC fcc,
                                      int32_t& copy)
{
	gdb::IGameDataBase* db = Database();
	if (!db || !m_pMsgSys)
		return;
	switch (static_cast<int>(event)) {
	case gdb::gdbEventInitialised: {
		gdb::FolderId config = db->GetFolderID(kConfigFolderPath);
		// A record already in \Config makes no copy, so the copy made below gets no copy of its
		// own when it is initialised.
		if (db->GetFolderID(id) == config && config)
			break;
		// \Config is made on first need.
		if (!config)
			config = m_pMsgSys->CreateFolder(0, kConfigFolderName);
		const char* name = db->GetPropertyName(id);
		if (!config || !name)
			break;
		gdb::PropertyId existing = db->GetPropertyIDIfExists(config, name, true);
		// A same-named property of another type is not reused; a new one is made with this type's
		// code.
		if (!existing || db->GetPropertyFCC(existing) != fcc)
			existing = m_pMsgSys->CreateProperty(config, name, fcc, 1);
		copy = existing;
		break;
	}
	case gdb::gdbEventChanged: {
		if (!copy || !db->PropertyExists(copy))
			break;
		void* target = m_pMsgSys->Lock(copy, nullptr, nullptr, 0);
		if (!target)
			break;
		int size = 0;
		// A change event for the copy itself reads no source, so the copy is locked and unlocked
		// unchanged.
		const void* source = id != copy ? db->GetPropertyData(id, &size) : nullptr;
		// A size mismatch between record and copy leaves the copy unchanged.
		if (source && size == db->GetPropertySize(copy))
			memcpy(target, source, static_cast<size_t>(size));
		m_pMsgSys->Unlock(copy, 0);
		break;
	}
	case gdb::gdbEventDeleting:
		if (id == copy)
			copy = 0;
		break;
	default:
		break;
	}
}

// Null when the allocation fails.
base::IBComInterface* CreateGameLogicParser()
{
	return new (std::nothrow) CGameLogicParser();
}
