// Stand-in of game objects and rules: the game-logic object (registry id 7)
// with no rules and no game state, and an item manager without items. The
// game-logic object makes the item manager in InitGameLogic and deletes it
// with itself; the camera controller moves no camera. Main thread only.
#pragma once

#include "base/Com.h"
#include "engine/gdb/GdbTypes.h"

class CGameLogicParser : public base::IBCom
{
public:
	CGameLogicParser();
	~CGameLogicParser() override;

	// Once at start-up: the game-logic data types and the game state.
	virtual void InitGameLogic();
	// One game-logic tick of 64 ms.
	virtual void Tick();
	// The T_GAMESTATE property, or 0 when there is none.
	virtual gdb::PropertyId GetGameStateProperty();

	unsigned GetTickCount() const { return m_uTicks; }

private:
	unsigned m_uTicks = 0;
	bool m_bOwnsItemMgr = false;
};

// The registry's creator of id 7.
base::IBComInterface* CreateGameLogicParser();

class IItemMgr
{
public:
	virtual ~IItemMgr();

	// Removes all items.
	virtual void ClearAllItems() = 0;
};

class CItemMgr : public IItemMgr
{
public:
	// The item manager, or null.
	static CItemMgr* m_pSingleton;

	CItemMgr();
	~CItemMgr() override;

	void ClearAllItems() override;
};

// The camera controller of the game.
class CCameraSetup
{
public:
	// Moves the camera to the position.
	static void SetCampos(double x, double y, double z);
};

namespace engine::standins {

// The position SetCampos was given last (zeros before the first call).
void GetLastCampos(double out[3]);

}  // namespace engine::standins
