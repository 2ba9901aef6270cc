/*
 * Creates and destroys the process's single sound system and registers it in the instance registry
 * under the sound id, choosing CDummySoundSystem in a server process and CSoundSystem otherwise.
 * Both derive from CSilentSound, whose methods only log. CreateSoundSystem makes the same choice
 * but neither sets the singleton nor registers the object.
 */
#include "engine/standins/Sound.h"

#include "base/InstanceMill.h"
#include "engine/Global.h"
#include "engine/standins/Journal.h"

#include <new>

using engine::standins::Note;

ISoundSystem* ISoundSystem::m_pSingleton = nullptr;

void ISoundSystem::CreateSingleton()
{
	Note("ISoundSystem::CreateSingleton");
	if (m_pSingleton)
		return;
	// With std::nothrow a failed allocation leaves null, which is then registered; a later
	// CreateSingleton call tries again because m_pSingleton is still null.
	if (base::blGlobal.bIsServer)
		m_pSingleton = new (std::nothrow) CDummySoundSystem();
	else
		m_pSingleton = new (std::nothrow) CSoundSystem();
	base::InstanceMill.RegisterObject(base::IID_SOUNDSYSTEM, m_pSingleton);
}

void ISoundSystem::DeleteSingleton()
{
	Note("ISoundSystem::DeleteSingleton");
	delete m_pSingleton;
	m_pSingleton = nullptr;
	// Storing null keeps the registry from handing out the deleted object.
	base::InstanceMill.RegisterObject(base::IID_SOUNDSYSTEM, nullptr);
}

CSoundSystem::CSoundSystem() { Note("CSoundSystem::CSoundSystem"); }
CSoundSystem::~CSoundSystem() { Note("CSoundSystem::~CSoundSystem"); }

namespace engine::standins {

void CSilentSound::Init() { Note("ISoundSystem::Init"); }
void CSilentSound::StartTicker() { Note("ISoundSystem::StartTicker"); }
void CSilentSound::Shutdown() { Note("ISoundSystem::Shutdown"); }

void CSilentSound::Update()
{
	static bool logged = false;
	NoteRepeated("ISoundSystem::Update", logged);
}

}  // namespace engine::standins

CDummySoundSystem::CDummySoundSystem() { Note("CDummySoundSystem::CDummySoundSystem"); }
CDummySoundSystem::~CDummySoundSystem() { Note("CDummySoundSystem::~CDummySoundSystem"); }

base::IBComInterface* CreateSoundSystem()
{
	if (base::blGlobal.bIsServer)
		return new (std::nothrow) CDummySoundSystem();
	return new (std::nothrow) CSoundSystem();
}
