#include "base/InstanceMill.h"

#include "base/Environment.h"
#include "base/EventSystem.h"
#include "engine/App.h"

namespace base {

CInstanceMill InstanceMill;

void CInstanceMill::RegisterObject(EINTERFACEID id, IBComInterface* object)
{
	if (id >= kInterfaceSlots) {
		app.BrellAssert(1, "Invalid interface id.");
		return;
	}
	m_pObjects[id] = object;
}

int CInstanceMill::CreateInstance(EINTERFACEID id, void** out, void*)
{
	void* created = nullptr;
	switch (id) {
	case IID_ENVIRONMENT:
		created = static_cast<IBComInterface*>(new CEnvironment());
		break;
	case IID_EVENTSYSTEM:
		created = static_cast<IBComInterface*>(new events::CEventSystem());
		break;
	default:
		// Ids without a creation give null, and so do the components whose
		// subsystems are not in the library yet.
		break;
	}
	if (out)
		*out = created;
	app.BrellAssert(created == nullptr, "Unknown ID");
	return 0;
}

int CInstanceMill::BComQueryInterface(EINTERFACEID id, void** out, const char*)
{
	if (id >= kInterfaceSlots) {
		app.BrellAssert(1, "Invalid interface id.");
		if (out)
			*out = nullptr;
		return 0;
	}
	IBComInterface* object = m_pObjects[id];
	if (!object) {
		if (out)
			*out = nullptr;
		app.BrellAssert(1, "BComQueryInterface %d failed (pObject=NULL)", static_cast<int>(id));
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

// The singletons behind these getters belong to subsystems that are not in
// the library yet: there is none to hand out.
gdb::IGameDataBase* CInstanceMill::getGameDatabase() const { return nullptr; }
IScriptSystem* CInstanceMill::getScriptSystem() const { return nullptr; }
IMCUniverse* CInstanceMill::getMCUniverse() const { return nullptr; }
IIndicatorRenderer* CInstanceMill::getIndicatorRenderer() const { return nullptr; }
IBrell3DHal* CInstanceMill::getBrell3DHal() const { return nullptr; }

}  // namespace base
