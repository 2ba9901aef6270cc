/*
 * Fake controllers and an input service stand in for the real input service while tests run.
 * CFakeInput takes the IID_INPUT registration when it is built, keeps the previous holder, and
 * puts that holder back when it is destroyed. Each controller made by CreateController starts with
 * the single reference owned by the list. Whenever a controller leaves the list, through
 * ReleaseController, LoadMapping or the destructor, Unlist turns it off and empties it before
 * releasing that reference. Fire sends an axis change to the controller's listeners.
 */
#include "ui/testing/FakeInput.h"

#include "base/InstanceMill.h"

#include <algorithm>

namespace uitesting {

void CFakeController::Fire(int32_t axis, IBrellControllerListener::EAxisState state)
{
	// A listener may remove itself on the way: the ones registered now hear it.
	const std::vector<IBrellControllerListener*> listeners = m_Listeners;
	// The membership check skips any listener that an earlier callback in this same Fire removed.
	for (IBrellControllerListener* listener : listeners)
		if (std::find(m_Listeners.begin(), m_Listeners.end(), listener) != m_Listeners.end())
			listener->OnCtrlAxis(this, axis, state);
}

void CFakeController::GetName(base::CString* name)
{
	// A null name pointer is ignored.
	if (name)
		*name = m_Name.c_str();
}

void CFakeController::AddListener(IBrellControllerListener* listener)
{
	// Null and duplicate listeners are ignored, so each one hears each Fire at most once.
	if (listener && std::find(m_Listeners.begin(), m_Listeners.end(), listener) == m_Listeners.end())
		m_Listeners.push_back(listener);
}

void CFakeController::RemoveListener(IBrellControllerListener* listener)
{
	// Removing a listener that is not registered does nothing.
	m_Listeners.erase(std::remove(m_Listeners.begin(), m_Listeners.end(), listener), m_Listeners.end());
}

void CFakeController::Drop()
{
	m_eMode = eCtrlOff;
	m_Listeners.clear();
	m_Axes.clear();
}

namespace {

void Unlist(CFakeController* controller)
{
	// Drop runs before Release, so a controller that someone else still references stays inert.
	// Release deletes it when the list's reference was the last.
	controller->Drop();
	controller->Release();
}

}  // namespace

CFakeInput::CFakeInput()
{
	// The earlier holder of IID_INPUT is kept, so the destructor can register it again.
	if (base::InstanceMill.BComInterfaceExists(base::IID_INPUT)) {
		void* out = nullptr;
		base::InstanceMill.BComQueryInterface(base::IID_INPUT, &out, "CFakeInput");
		m_pSavedRegistered = static_cast<base::IBComInterface*>(out);
		if (m_pSavedRegistered)
			m_pSavedRegistered->Release();  // the registry holds no reference either
	}
	base::InstanceMill.RegisterObject(base::IID_INPUT, this);
}

CFakeInput::~CFakeInput()
{
	// The earlier service is registered again before the controllers are unlisted.
	base::InstanceMill.RegisterObject(base::IID_INPUT, m_pSavedRegistered);
	for (CFakeController* c : m_Controllers)
		Unlist(c);
}

CFakeController* CFakeInput::Find(const char* name) const
{
	// A null name finds nothing. Names may repeat, and the oldest match wins.
	for (CFakeController* c : m_Controllers)
		if (name && c->Name() == name)
			return c;
	return nullptr;
}

bool CFakeInput::LoadMapping(const char*)
{
	// The file name is ignored. Every controller is unlisted, and the call always succeeds.
	for (CFakeController* c : m_Controllers)
		Unlist(c);
	m_Controllers.clear();
	return true;
}

IBrellController* CFakeInput::GetController(int index)
{
	// An index that is negative or out of range gives nullptr.
	return index >= 0 && size_t(index) < m_Controllers.size() ? m_Controllers[size_t(index)] : nullptr;
}

IBrellController* CFakeInput::CreateController(const char* name)
{
	// A null name becomes an empty name, and names may repeat.
	m_Controllers.push_back(new CFakeController(name));
	return m_Controllers.back();
}

void CFakeInput::ReleaseController(IBrellController* controller)
{
	const auto at = std::find(m_Controllers.begin(), m_Controllers.end(), controller);
	// A controller that is not in the list is ignored. It is erased before Unlist, so the list
	// never holds a pointer that Unlist may have deleted.
	if (at == m_Controllers.end())
		return;
	CFakeController* listed = *at;
	m_Controllers.erase(at);
	Unlist(listed);
}

}  // namespace uitesting
