/*
 * Runs the silent sound service's lifetime: a Service instance registers the script module when
 * constructed and unregisters it on the first Close, which the destructor also calls; an Inert
 * instance does neither and logs nothing.
 */
#include "sound/DummySoundSystem.h"

#include "base/Logging.h"
#include "sound/LocalizedName.h"
#include "sound/SoundModule.h"

CDummySoundSystem::CDummySoundSystem(EKind kind) : m_eKind(kind)
{
	// Scripts run unchanged on the server: the module answers from here.
	if (m_eKind == EKind::Service)
		m_iScriptModuleId = soundmodule::Register(this, nullptr);
}

CDummySoundSystem::~CDummySoundSystem()
{
	Close();
}

void CDummySoundSystem::Close()
{
	if (m_bClosed || m_eKind == EKind::Inert)
		return;
	m_bClosed = true;
	logging.Log(base::LOG_INFO, "dummy sound destructor");
	soundmodule::Unregister(m_iScriptModuleId, this);
}

const char* CDummySoundSystem::GetLocalizedSoundName(const char* name)
{
	return sound::LocalizedSoundName(name);
}
