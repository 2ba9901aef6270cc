#include "OdeExtension/CMCCollisionSphereList.h"

#include <cfloat>

float CMCCollisionSphereList::GetCreateMaxRadius()
{
	return m_fMaxRadius < 0 ? FLT_MAX : m_fMaxRadius;
}

bool& CMCCollisionSphereList::SphereQueryMode()
{
	static bool on = false;
	return on;
}
