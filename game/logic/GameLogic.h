// Game objects and rules: the game-logic object (registry id 7) that owns the
// rules-side state of a match, and the helpers the rules and the game code
// use.
//
//   GameLogic.h        CGameLogicParser: the record types, the tick, the game
//                      area, teams and players
//   GameStateTypes.h   the records "game", "team", "acct", "scor", "main"
//   ServerStatus.h     the dedicated server's status screen
//   ScriptEntryPoints.h the item system's call into the main script's rules
//                      (the network's are net/service/ScriptEntryPoints.h)
//   game/items/FixedStepTicker.h, game/camera/Spring.h: the fixed-step ticker
//                      and rotation conversions, springs and the follower
//   game/camera/CameraSetup.h: the camera, its rigs, flights and free camera
//
// CGameLogicParser is made once by the object factory, started once (Start
// registers its record types, the game-database handlers that keep them
// consistent and the network handlers that say how they replicate), ticked
// by the engine's frame as often as the game-logic time lags behind, and
// released at close. The tick refreshes the status screen, lets the network
// service take its commands, fires the game-logic event (7) into the folders
// of game objects, and lets the network service send.
//
// The rules themselves are scripts (the entry points above); the game logic
// only gives them their records and their tick. Folder ids are looked up by
// path and rechecked on every use: a folder deleted and made again, or an id
// that another folder took meanwhile, is found again by its path.
//
// Main thread only. Records from the network are read bounded by their
// members.
#pragma once

#include "base/Com.h"
#include "engine/gdb/GdbTypes.h"
#include "net/service/NetworkService.h"

#include <cstdint>

class CGameConsole;
class CServerStatusScreen;
class CVoteSystem;
struct T_GAMESTATE;
namespace gdb {
class IGameDataBase;
class IMsgSys;
}

// The ground under a position of the game area, for ClampToGameArea. The
// default asks the terrain of the open map (registry id 18); tests give
// their own.
class IGameAreaGround
{
public:
	// The terrain height at world x and z.
	virtual double GetGroundHeight(double x, double z) = 0;

protected:
	~IGameAreaGround() = default;
};

// What a unit's plug-in answers, through interface id 6 of the unit's object
// and id 56 of that, for IsPlayerInactive: its state, 0 or less once the
// unit is out.
class IGameUnitState
{
public:
	virtual int GetUnitState() = 0;

protected:
	~IGameUnitState() = default;
};
constexpr unsigned kUnitInterfaceId = 6;
constexpr unsigned kUnitStateInterfaceId = 56;

// The game-database event the tick fires into the folders of game objects.
constexpr int kGameLogicEvent = 7;

class CGameLogicParser : public base::IBCom, public INetPropertyHandler, public INetGameState
{
public:
	CGameLogicParser();
	~CGameLogicParser() override;

	// One game-logic step.
	virtual void Tick();
	// Registers the record types and handlers; once, after the network
	// service and the console exist.
	virtual void Start();
	// The current "game" record (0 when none).
	gdb::PropertyId GetGameStateID() override;
	// Its `gamestate`; 0 when there is none.
	virtual int8_t GetGameState();
	// Whether a world position (x, y, z) lies on or outside the edge of the
	// game area (y is not looked at); false without a game state.
	virtual bool IsOutsideGameArea(const double position[3]);
	// Moves a world position outside the area widened by the server's
	// `hardborder` onto its edge, y onto the ground there; whether it moved.
	virtual bool ClampToGameArea(double position[3]);
	// The player records whose `team` is the team.
	virtual int CountTeamMembers(gdb::PropertyId team);
	// Whether the player's unit is out, or any link to it is missing.
	bool IsPlayerInactive(gdb::PropertyId player) override;

	// The network handler of "game" records: the same for every client, and
	// no client changes, makes or deletes one.
	int ComputeLOD(gdb::PropertyId, int32_t) const override { return 0; }
	int ValidatePropertyData(const SPropertyUpdateInfo&) override { return 0; }

	// For tests: the ground of ClampToGameArea (null: the terrain's).
	void SetGround(IGameAreaGround* ground) { m_pGround = ground; }
	CServerStatusScreen* GetStatusScreen() { return m_pStatusScreen; }
	CVoteSystem* GetVotes() { return m_pVotes; }

private:
	// A folder looked up by its path (gdb::CachedFolderID).
	struct SFolderCache
	{
		const char* path;
		gdb::SCachedFolder id;
	};
	// A team's network handler: the same as for "game".
	class CTeamHandler : public INetPropertyHandler
	{
	public:
		int ComputeLOD(gdb::PropertyId, int32_t) const override { return 0; }
		int ValidatePropertyData(const SPropertyUpdateInfo&) override { return 0; }
	};

	static void GameStateEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void AccountingEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void ScoringEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	void LocalCopyEvent(gdb::EgdbEvent event, gdb::PropertyId id, gdb::EGDB_DATATYPEFCC fcc, int32_t& copy);
	// The folder's id, looked up again only when a folder has been made
	// since; 0 when there is no such folder.
	static gdb::FolderId Resolve(SFolderCache& cache);
	const T_GAMESTATE* GameState() const;

	INetworkService* m_pNetwork = nullptr;  // one reference each
	gdb::IMsgSys* m_pMsgSys = nullptr;
	CGameConsole* m_pConsole = nullptr;
	CServerStatusScreen* m_pStatusScreen = nullptr;
	CVoteSystem* m_pVotes = nullptr;  // the votes (game/logic/Votes.h)
	IGameAreaGround* m_pGround = nullptr;
	CTeamHandler m_TeamHandler;
	gdb::PropertyId m_GameState = 0;
	SFolderCache m_Votes = {"\\Votes", {}};
	static constexpr int kTickFolders = 9;
	SFolderCache m_TickFolders[kTickFolders];
	int m_EventHandlers[3] = {-1, -1, -1};
	gdb::IGameDataBase* m_pHandlerDatabase = nullptr;  // where the handlers are
	bool m_bStarted = false;
};

// The registry's creator of id 7.
base::IBComInterface* CreateGameLogicParser();
