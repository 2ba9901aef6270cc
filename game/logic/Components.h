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
	if (!base::InstanceMill.BComInterfaceExists(id))
		return nullptr;
	void* object = nullptr;
	base::InstanceMill.BComQueryInterface(id, &object, requester);
	auto* component = static_cast<base::IBComInterface*>(object);
	T* typed = dynamic_cast<T*>(component);
	if (!typed && component)
		component->Release();
	return typed;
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
