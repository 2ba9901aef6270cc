// The registered components the game logic asks for, by registry id.
#pragma once

#include "base/Com.h"
#include "base/InstanceMill.h"

namespace game {

// The component of the id as a T, with one reference for the caller; null
// (and no reference kept) when none is registered or it is no T.
template <class T>
T* ObtainComponent(base::EINTERFACEID id, const char* requester)
{
	return base::QueryRegistered<T>(id, requester);
}

// Releases and forgets a component.
template <class T>
void DropComponent(T*& component)
{
	if (component)
		component->Release();
	component = nullptr;
}

}  // namespace game
