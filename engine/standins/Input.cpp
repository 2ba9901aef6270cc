/*
 * Journals input calls and keeps the registered keyboard receivers plus the time of the last
 * Update; no input is read or dispatched. AddListener refuses null and duplicates through
 * HasListener's linear search, so the list holds each receiver at most once.
 */
#include "engine/standins/Input.h"

#include "engine/standins/Journal.h"

#include <algorithm>
#include <new>

using engine::standins::Note;

IBrellKeyboardReceiver::~IBrellKeyboardReceiver() = default;

CBrellInput::CBrellInput()
{
	Note("CBrellInput::CBrellInput");
}

CBrellInput::~CBrellInput()
{
	Note("CBrellInput::~CBrellInput");
}

void CBrellInput::Update(unsigned long appTimeMs)
{
	static bool logged = false;
	engine::standins::NoteRepeated("IBrellInput::Update", logged);
	// Kept only so that a test can read it back through GetLastUpdateTime.
	m_ulLastUpdate = appTimeMs;
}

void CBrellInput::AddListener(IBrellKeyboardReceiver* listener)
{
	Note("IBrellInput::AddListener");
	if (listener && !HasListener(listener))
		m_Listeners.push_back(listener);
}

void CBrellInput::RemoveListener(IBrellKeyboardReceiver* listener)
{
	Note("IBrellInput::RemoveListener");
	// Because duplicates are never added, erasing the first match removes the receiver completely;
	// an unknown pointer is ignored.
	const auto it = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
	if (it != m_Listeners.end())
		m_Listeners.erase(it);
}

bool CBrellInput::HasListener(const IBrellKeyboardReceiver* listener) const
{
	return std::find(m_Listeners.begin(), m_Listeners.end(), listener) != m_Listeners.end();
}

base::IBComInterface* CreateBrellInput()
{
	// With nothrow new, a failed allocation hands the registry null instead of throwing.
	return new (std::nothrow) CBrellInput();
}
