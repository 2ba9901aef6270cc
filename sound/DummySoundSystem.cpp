#include "sound/DummySoundSystem.h"

#include "base/Logging.h"
#include "sound/LocalizedName.h"

CDummySoundSystem::CDummySoundSystem(EKind kind) : m_eKind(kind) {}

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
}

const char* CDummySoundSystem::GetLocalizedSoundName(const char* name)
{
	return sound::LocalizedSoundName(name);
}
