#include "engine/standins/GameLogic.h"

#include "engine/standins/Journal.h"

#include <new>

using engine::standins::Note;
using engine::standins::NoteWith;

IItemMgr::~IItemMgr() = default;

CItemMgr* CItemMgr::m_pSingleton = nullptr;

CItemMgr::CItemMgr() = default;

void CItemMgr::createSingleton()
{
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CItemMgr();
}

void CItemMgr::deleteSingleton()
{
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

CItemMgr::~CItemMgr()
{
	if (m_pSingleton == this)
		m_pSingleton = nullptr;
}

void CItemMgr::ClearAllItems()
{
	Note("IItemMgr::ClearAllItems");
}

int CItemMgr::GetItemsFolder()
{
	static bool logged = false;
	engine::standins::NoteRepeated("IItemMgr::GetItemsFolder", logged);
	return 0;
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
