/*
 * Ghost records: construction gives the ghost geometry the source geometry's body and keeps the
 * world and its universe, and destruction deletes the ghost; MCGhostSuppression hands out a
 * file-level flag by reference.
 */
#include "OdeExtension/CGeometryClone.h"

#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCWorld.h"

#include <cstdio>

namespace {

bool s_bGhostSuppression = true;

}  // namespace

bool& MCGhostSuppression()
{
	return s_bGhostSuppression;
}

CGeometryClone::CGeometryClone(IMCWorld* world, IMCGeometry* ghost, IMCGeometry* source)
    : m_pGhost(ghost), m_pWorld(world), m_pUniverse(world ? world->GetUniverse() : nullptr)
{
	if (m_pGhost && source)
		m_pGhost->SetBody(source->GetBody());
	printf("CGeometryClone::CGeometryClone()\n");
}

CGeometryClone::~CGeometryClone()
{
	printf("CGeometryClone::~CGeometryClone()\n");
	m_pWorld = nullptr;
	if (m_pGhost)
		m_pGhost->Delete();
}
