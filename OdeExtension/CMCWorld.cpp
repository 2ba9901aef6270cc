#include "OdeExtension/CMCWorld.h"

#include "OdeExtension/MCOde.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCUniverse.h"

#include <cstdio>
#include <cstring>

int32_t CMCWorld::s_CreateCount = 0;
int32_t CMCWorld::s_DestroyCount = 0;

CMCWorld::CMCWorld(IMCUniverse* universe) : m_pUniverse(universe)
{
	m_Number = s_CreateCount++;
	snprintf(m_Name, sizeof m_Name, "MCWorld_%d", s_CreateCount);
	printf("CMCWorld::CMCWorld('%s')\n", m_Name);
	m_Geometries.SetWorld(this);
	m_World = dWorldCreate();
	m_Joints = dJointGroupCreate(0);
}

CMCWorld::~CMCWorld()
{
	printf("CMCWorld::Destroy('%s')\n", m_Name);
	Clear();
	m_Geometries.DestroySpace();
	++s_DestroyCount;
	dJointGroupDestroy(m_Joints);
	dWorldDestroy(m_World);
}

void* CMCWorld::QueryInterface(int id)
{
	return id == MCIID_WORLD ? static_cast<IMCWorld*>(this) : nullptr;
}

IMCGeometry* CMCWorld::GetGeometry(int index)
{
	IMCGeometry* g = m_Geometries.Get(index);
	return g ? static_cast<IMCGeometry*>(g->QueryInterface(MCIID_GEOMETRY)) : nullptr;
}

void CMCWorld::GetDefaultSurface(dSurfaceParameters** out)
{
	if (out)
		*out = &m_DefaultSurface;
}

dSpaceID CMCWorld::GetSpace()
{
	dSpaceID* space = m_Geometries.GetSpace();
	return space ? *space : nullptr;
}

bool CMCWorld::AcceptsGeometry(dGeomID geom)
{
	if (!geom)
		return false;
	switch (dGeomGetClass(geom)) {
	case dSphereClass:
		return HasFlagBits(MCGEOM_SPHERE);
	case dBoxClass:
		return HasFlagBits(MCGEOM_BOX);
	case dGeomTransformClass:
		return AcceptsGeometry(MCGeomTransformGetGeom(geom));
	default:
		return false;
	}
}

void CMCWorld::EnableGhosts(bool on)
{
	if (on)
		SetFlagBits(kGhostKinds);
	else
		ClearFlagBits(kGhostKinds);
	RecountGeometryGhosts();
}

void CMCWorld::Clear()
{
	printf("CMCWorld::Clear('%s')\n", m_Name);
	if (m_pUniverse) {
		const int worlds = m_pUniverse->GetWorldCount();
		for (int i = 0; i < worlds; ++i) {
			IMCWorld* other = m_pUniverse->GetWorld(i);
			if (!other || other == this)
				continue;
			printf("  destroy clones for world '%s' %X\n", m_Name, MCLow32(other));
			other->GetGeometryList()->RemoveGhostsInWorld(this);
		}
	}
	m_Geometries.DeleteAll();
}

void CMCWorld::SetName(const char* name)
{
	if (!name || !*name)
		return;
	if (strlen(name) > kMaxName) {
		MC_REPORT("CMCWorld::SetName('%.32s...') longer than %d characters", name, kMaxName);
		return;
	}
	snprintf(m_Name, sizeof m_Name, "%s", name);
}
