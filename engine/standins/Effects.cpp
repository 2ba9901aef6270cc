#include "engine/standins/Effects.h"

#include "engine/standins/Journal.h"

#include <new>

using engine::standins::Note;

C2DVectorSystem::C2DVectorSystem() { Note("C2DVectorSystem::C2DVectorSystem"); }
C2DVectorSystem::~C2DVectorSystem() { Note("C2DVectorSystem::~C2DVectorSystem"); }

IPlotter* C2DVectorSystem::CreatePlotter() { return new (std::nothrow) CPlotter(this); }

void C2DVectorSystem::DeletePlotter(IPlotter* plotter) { delete static_cast<CPlotter*>(plotter); }

void C2DVectorSystem::MarkPoint(const base::SVector3D&, float, const base::_SMatrix*, uint32_t, int)
{
	static bool s_bLogged = false;
	engine::standins::NoteRepeated("C2DVectorSystem::MarkPoint", s_bLogged);
}

void C2DVectorSystem::RenderSphere(const Mgc::Sphere&, int, uint32_t, int)
{
	static bool s_bLogged = false;
	engine::standins::NoteRepeated("C2DVectorSystem::RenderSphere", s_bLogged);
}

CPostFX::CPostFX() { Note("CPostFX::CPostFX"); }
CPostFX::~CPostFX() { Note("CPostFX::~CPostFX"); }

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
	if (--m_iCreateCount == 0) {
		delete m_pSingleton;
		m_pSingleton = nullptr;
	}
}

IIndicatorRenderer::~IIndicatorRenderer() = default;

HealthBarMgr* HealthBarMgr::m_pSingleton = nullptr;

HealthBarMgr::HealthBarMgr() = default;
HealthBarMgr::~HealthBarMgr() = default;

void HealthBarMgr::CreateSingleton()
{
	Note("HealthBarMgr::CreateSingleton");
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) HealthBarMgr();
}

void HealthBarMgr::DeleteSingleton()
{
	Note("HealthBarMgr::DeleteSingleton");
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

base::IBComInterface* Create2DVectorSystem()
{
	return new (std::nothrow) C2DVectorSystem();
}
