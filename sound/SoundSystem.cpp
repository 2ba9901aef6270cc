// The owner of the sound service (the singleton and registry id 9), the
// crash stop and what both services share.
#include "sound/SoundSystem.h"

#include "base/Assert.h"
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/Global.h"
#include "sound/CSoundSystem.h"
#include "sound/DummySoundSystem.h"
#include "sound/LocalizedName.h"

#include <atomic>
#include <cstdio>
#include <new>

// Null before CreateSingleton and after DeleteSingleton; the module and sound objects check it
// before use.
ISoundSystem* ISoundSystem::m_pSingleton = nullptr;

namespace {

// StopAfterCrash sets this flag, and nothing here clears it.
std::atomic<bool> g_bStoppedAfterCrash{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the crash stop must be safe in a signal handler");

// What GetSingleton hands out without a service; it lives until the process
// ends.
ISoundSystem& InertSoundSystem()
{
	// Made on first use and never deleted, so the reference GetSingleton returns stays valid after
	// the real service is gone.
	static ISoundSystem* const s_pInert = new CDummySoundSystem(CDummySoundSystem::EKind::Inert);
	return *s_pInert;
}

}  // namespace

void ISoundSystem::CreateSingleton()
{
	if (m_pSingleton)
		return;
	// CreateSoundSystem uses nothrow new; if the allocation fails, the singleton stays null and
	// null is registered.
	m_pSingleton = sound::CreateSoundSystem();
	base::InstanceMill.RegisterObject(base::IID_SOUNDSYSTEM, m_pSingleton);
}

void ISoundSystem::DeleteSingleton()
{
	ISoundSystem* service = m_pSingleton;
	if (!service)
		return;
	// The service is unregistered and the singleton cleared before Close, so lookups during and
	// after shutdown find no service.
	base::InstanceMill.RegisterObject(base::IID_SOUNDSYSTEM, nullptr);
	m_pSingleton = nullptr;
	service->Close();
	// The count includes the creator's reference. Example: 3 warns of 2 other holders, then
	// Release drops the creator's.
	const int held = service->GetRefCnt() - 1;
	if (held > 0)
		logging.Log(base::LOG_SOUND | base::LOG_WARN,
		            "sound system shut down while %d references still hold it; it goes with the last", held);
	service->Release();
}

ISoundSystem& ISoundSystem::GetSingleton()
{
	base::BrellAssert(m_pSingleton == nullptr, "SoundSystem Singleton object does not exist");
	return m_pSingleton ? *m_pSingleton : InertSoundSystem();
}

ISoundSystem* ISoundSystem::GetSingletonPtr()
{
	base::BrellAssert(m_pSingleton == nullptr, "SoundSystem Singleton object does not exist");
	return m_pSingleton;
}

namespace sound {

ISoundSystem* CreateSoundSystem()
{
	if (base::blGlobal.bIsServer)
		return new (std::nothrow) CDummySoundSystem();
	return new (std::nothrow) CSoundSystem();
}

void StopAfterCrash()
{
	// Relaxed order is enough because only the flag itself is read; a lock-free atomic store may
	// be made from a signal handler.
	g_bStoppedAfterCrash.store(true, std::memory_order_relaxed);
}

bool IsStoppedAfterCrash()
{
	return g_bStoppedAfterCrash.load(std::memory_order_relaxed);
}

const char* LocalizedSoundName(const char* name)
{
	static char s_Name[kLocalizedNameChars + 1];
	const char* language = base::pFrameworkConfig ? base::pFrameworkConfig->language.c_str() : "";
	// snprintf cuts the result at kLocalizedNameChars; a null name yields "<language>_misc_".
	snprintf(s_Name, sizeof s_Name, "%s_misc_%s", language, name ? name : "");
	return s_Name;
}

}  // namespace sound
