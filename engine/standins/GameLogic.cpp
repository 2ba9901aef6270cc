#include "engine/standins/GameLogic.h"

#include "engine/standins/Journal.h"

#include <new>

using engine::standins::Note;
using engine::standins::NoteRepeated;

CGameLogicParser::CGameLogicParser()
{
	Note("CGameLogicParser::CGameLogicParser");
}

CGameLogicParser::~CGameLogicParser()
{
	Note("CGameLogicParser::~CGameLogicParser");
	if (m_bOwnsItemMgr) {
		delete CItemMgr::m_pSingleton;
		CItemMgr::m_pSingleton = nullptr;
	}
}

void CGameLogicParser::InitGameLogic()
{
	Note("CGameLogicParser::InitGameLogic");
	if (!CItemMgr::m_pSingleton) {
		CItemMgr::m_pSingleton = new (std::nothrow) CItemMgr();
		m_bOwnsItemMgr = CItemMgr::m_pSingleton != nullptr;
	}
}

void CGameLogicParser::Tick()
{
	static bool logged = false;
	NoteRepeated("CGameLogicParser::Tick", logged);
	++m_uTicks;
}

gdb::PropertyId CGameLogicParser::GetGameStateProperty()
{
	static bool logged = false;
	NoteRepeated("CGameLogicParser::GetGameStateProperty", logged);
	return 0;
}

IItemMgr::~IItemMgr() = default;

CItemMgr* CItemMgr::m_pSingleton = nullptr;

CItemMgr::CItemMgr() = default;

CItemMgr::~CItemMgr()
{
	if (m_pSingleton == this)
		m_pSingleton = nullptr;
}

void CItemMgr::ClearAllItems()
{
	Note("IItemMgr::ClearAllItems");
}

base::IBComInterface* CreateGameLogicParser()
{
	return new (std::nothrow) CGameLogicParser();
}
