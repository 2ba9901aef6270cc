#include "engine/standins/GameLogic.h"

#include "engine/standins/Journal.h"

#include <new>

using engine::standins::Note;
using engine::standins::NoteRepeated;
using engine::standins::NoteWith;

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

namespace {
double g_LastCampos[3] = {};
}  // namespace

void CCameraSetup::SetCampos(double x, double y, double z)
{
	NoteWith("CCameraSetup::SetCampos", "(%g, %g, %g)", x, y, z);
	g_LastCampos[0] = x;
	g_LastCampos[1] = y;
	g_LastCampos[2] = z;
}

void engine::standins::GetLastCampos(double out[3])
{
	for (int i = 0; i < 3; ++i)
		out[i] = g_LastCampos[i];
}
