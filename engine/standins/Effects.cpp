#include "engine/standins/Effects.h"

#include "engine/standins/Journal.h"

#include <cstdarg>
#include <cstdio>
#include <new>

using engine::standins::Note;

C2DVectorSystem::C2DVectorSystem() { Note("C2DVectorSystem::C2DVectorSystem"); }
C2DVectorSystem::~C2DVectorSystem() { Note("C2DVectorSystem::~C2DVectorSystem"); }

IPlotter* C2DVectorSystem::CreatePlotter() { return new (std::nothrow) CPlotter(this); }

void C2DVectorSystem::DeletePlotter(IPlotter* plotter) { delete static_cast<CPlotter*>(plotter); }

void C2DVectorSystem::Record(const char* operation, bool& logged, const char* format, ...)
{
	char name[64];
	snprintf(name, sizeof name, "C2DVectorSystem::%s", operation);
	engine::standins::NoteRepeated(name, logged);
	if (m_Recorded.size() >= kMaxRecordedCalls)
		return;
	char arguments[256];
	va_list args;
	va_start(args, format);
	vsnprintf(arguments, sizeof arguments, format, args);
	va_end(args);
	m_Recorded.push_back(std::string(operation) + "(" + arguments + ")");
}

int C2DVectorSystem::DrawLine(const base::SVector3D& from, const base::SVector3D& to, uint32_t colour, int lifetime)
{
	static bool s_bLogged = false;
	Record("DrawLine", s_bLogged, "%g %g %g, %g %g %g, %08x, %d", from.x, from.y, from.z, to.x, to.y, to.z, colour,
	       lifetime);
	return -1;
}

void C2DVectorSystem::MarkPoint(const base::SVector3D& position, float size, const base::_SMatrix* matrix,
                                uint32_t colour, int lifetime)
{
	static bool s_bLogged = false;
	Record("MarkPoint", s_bLogged, "%g %g %g, %g, %s, %08x, %d", position.x, position.y, position.z, size,
	       matrix ? "matrix" : "null", colour, lifetime);
}

void C2DVectorSystem::RenderOBB(const Mgc::Box3& box, uint32_t colour, int lifetime)
{
	static bool s_bLogged = false;
	Record("RenderOBB", s_bLogged, "%g %g %g, %g %g %g, %08x, %d", box.Center.x, box.Center.y, box.Center.z,
	       box.Extent[0], box.Extent[1], box.Extent[2], colour, lifetime);
}

void C2DVectorSystem::RenderSphere(const Mgc::Sphere& sphere, int segments, uint32_t colour, int lifetime)
{
	static bool s_bLogged = false;
	Record("RenderSphere", s_bLogged, "%g %g %g, %g, %d, %08x, %d", sphere.Center.x, sphere.Center.y, sphere.Center.z,
	       sphere.Radius, segments, colour, lifetime);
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
