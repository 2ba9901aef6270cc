/*
 * Keeps one registered object per interface id in each registry and one creator per id shared by
 * all registries. SetCreator, RegisterObject and BComQueryInterface report an id at or above
 * kInterfaceSlots through BrellAssert and then change nothing. CreateInstance only calls the
 * creator; storing the result is left to RegisterObject, and BComQueryInterface then hands it out.
 */
#include "base/InstanceMill.h"

#include "base/Assert.h"

namespace base {

CInstanceMill InstanceMill;
CInstanceMill::TCreator CInstanceMill::s_Creators[kInterfaceSlots] = {};

void CInstanceMill::SetCreator(EINTERFACEID id, TCreator create)
{
	if (id >= kInterfaceSlots) {
		base::BrellAssert(1, "Invalid interface id.");
		return;
	}
	s_Creators[id] = create;
}

void CInstanceMill::RegisterObject(EINTERFACEID id, IBComInterface* object)
{
	if (id >= kInterfaceSlots) {
		base::BrellAssert(1, "Invalid interface id.");
		return;
	}
	m_pObjects[id] = object;
}

int CInstanceMill::CreateInstance(EINTERFACEID id, void** out, void*)
{
	IBComInterface* created = nullptr;
	// An id that is out of range or has no creator leaves created null, so *out is still written
	// and the assert below fires.
	if (id < kInterfaceSlots && s_Creators[id])
		created = s_Creators[id]();
	if (out)
		*out = created;
	base::BrellAssert(created == nullptr, "Unknown ID");
	return 0;
}

int CInstanceMill::BComQueryInterface(EINTERFACEID id, void** out, const char*)
{
	if (id >= kInterfaceSlots) {
		base::BrellAssert(1, "Invalid interface id.");
		if (out)
			*out = nullptr;
		return 0;
	}
	IBComInterface* object = m_pObjects[id];
	if (!object) {
		if (out)
			*out = nullptr;
		base::BrellAssert(1, "BComQueryInterface %d failed (pObject=NULL)", static_cast<int>(id));
		return 0;
	}
	// Without an out pointer the reference would be lost: none is taken.
	if (!out)
		return 0;
	*out = object;
	object->AddRef();
	return 1;
}

bool CInstanceMill::BComInterfaceExists(EINTERFACEID id)
{
	return id < kInterfaceSlots && m_pObjects[id] != nullptr;
}

}  // namespace base
