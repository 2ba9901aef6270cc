/*
 * Keeps one counted decal manager: createSingleton makes the object on its first call and counts
 * every call, and deleteSingleton deletes it when the count returns to zero.
 */
#include "engine/standins/Effects.h"

#include "engine/standins/Journal.h"

#include <new>

using engine::standins::Note;

CDecalMgr* CDecalMgr::m_pSingleton = nullptr;
int CDecalMgr::m_iCreateCount = 0;

CDecalMgr::CDecalMgr() = default;
CDecalMgr::~CDecalMgr() = default;

void CDecalMgr::getStatistics(char* buffer, int size)
{
	if (buffer && size > 0)
		buffer[0] = 0;
}

void CDecalMgr::createSingleton()
{
	Note("CDecalMgr::createSingleton");
	if (!m_pSingleton) {
		m_pSingleton = new (std::nothrow) CDecalMgr();
		if (!m_pSingleton)
			return;
	}
	++m_iCreateCount;
}

void CDecalMgr::deleteSingleton()
{
	Note("CDecalMgr::deleteSingleton");
	if (m_iCreateCount == 0)
		return;
	// Two creates and then one delete keep the object; the second delete frees it, and further
	// deletes at zero do nothing.
	if (--m_iCreateCount == 0) {
		delete m_pSingleton;
		m_pSingleton = nullptr;
	}
}
