/*
 * A sound service that writes each call to one log as a formatted line and keeps only the ids of
 * sounds it thinks are playing. Start hands out ids 1, 2, 3, ... and puts them in m_Playing; Stop,
 * FadeOut and StopAllSounds take them out. The constructor saves the previous ISoundSystem
 * singleton and the object registered under the sound id, then puts itself in both places. The
 * destructor puts both back, so instances must be destroyed in reverse order of creation.
 */
#include "effects/testing/RecordingSoundSystem.h"

#include "base/InstanceMill.h"


namespace effectstest {

namespace {

// Every float goes to the %g fields as a double, so 0.5f prints as "0.5" and 1.0f as "1", which
// the tests expect.
double D(float v) { return static_cast<double>(v); }

}  // namespace

CRecordingSoundSystem::CRecordingSoundSystem() : m_pSaved(ISoundSystem::m_pSingleton)
{
	// The object already registered is looked up so the destructor can register it again. The
	// query's reference is dropped at once, so m_pSavedRegistered is borrowed and must outlive
	// this object.
	if (base::InstanceMill.BComInterfaceExists(base::IID_SOUNDSYSTEM)) {
		void* out = nullptr;
		base::InstanceMill.BComQueryInterface(base::IID_SOUNDSYSTEM, &out, "CRecordingSoundSystem");
		m_pSavedRegistered = static_cast<base::IBComInterface*>(out);
		if (m_pSavedRegistered)
			m_pSavedRegistered->Release();  // the registry holds no reference either
	}
	ISoundSystem::m_pSingleton = this;
	base::InstanceMill.RegisterObject(base::IID_SOUNDSYSTEM, this);
}

CRecordingSoundSystem::~CRecordingSoundSystem()
{
	// The singleton is put back only if no later object replaced this one. The registry entry is
	// put back in every case, and that entry is null when nothing was registered before.
	if (ISoundSystem::m_pSingleton == this)
		ISoundSystem::m_pSingleton = m_pSaved;
	base::InstanceMill.RegisterObject(base::IID_SOUNDSYSTEM, m_pSavedRegistered);
}

int32_t CRecordingSoundSystem::Start()
{
	// Ids only increase and are never reused, so IsPlaying stays false for an id that was stopped.
	const int32_t id = m_iNextId++;
	m_Playing.insert(id);
	return id;
}

void CRecordingSoundSystem::Init() { m_Log.Log("Init"); }
void CRecordingSoundSystem::RegisterTicker() { m_Log.Log("RegisterTicker"); }
void CRecordingSoundSystem::ShutdownDriver() { m_Log.Log("ShutdownDriver"); }

int32_t CRecordingSoundSystem::Play2D(int32_t key, float volume)
{
	m_Log.Log("Play2D %d %g", key, D(volume));
	// Key 0 is what GetSoundKey answers for an unknown name, so it starts nothing and uses no id.
	// The call is still logged.
	return key ? Start() : -1;
}

int32_t CRecordingSoundSystem::Play2DByName(const char* name, float volume)
{
	m_Log.Log("Play2DByName %s %g", name ? name : "", D(volume));
	// Only names given to SetKey start a sound. For example, "hiss" with no key returns -1 and
	// takes no id, but is logged.
	return name && m_Keys.count(name) ? Start() : -1;
}

void CRecordingSoundSystem::QueueSound(const char* name, float timeoutSeconds, float volume)
{
	// Queued sounds are only logged and never count as playing.
	m_Log.Log("QueueSound %s %g %g", name ? name : "", D(timeoutSeconds), D(volume));
}

int32_t CRecordingSoundSystem::Play3D(int32_t key, const base::SVector3D& p, float volume)
{
	m_Log.Log("Play3D %d %g %g %g %g", key, D(p.x), D(p.y), D(p.z), D(volume));
	return key ? Start() : -1;
}

int32_t CRecordingSoundSystem::Play3DByName(const char* name, const base::SVector3D& p, float volume)
{
	m_Log.Log("Play3DByName %s %g %g %g %g", name ? name : "", D(p.x), D(p.y), D(p.z), D(volume));
	return name && m_Keys.count(name) ? Start() : -1;
}

void CRecordingSoundSystem::Stop(int32_t soundId)
{
	m_Log.Log("Stop %d", soundId);
	m_Playing.erase(soundId);
}

void CRecordingSoundSystem::StopAllSounds()
{
	m_Log.Log("StopAllSounds");
	m_Playing.clear();
}

void CRecordingSoundSystem::FadeOut(int32_t soundId, float seconds)
{
	m_Log.Log("FadeOut %d %g", soundId, D(seconds));
	// The sound stops being playing at once, not after the given seconds. Unknown ids are ignored.
	m_Playing.erase(soundId);
}

void CRecordingSoundSystem::SetEnvironment(const char* name) { m_Log.Log("SetEnvironment %s", name ? name : ""); }

void CRecordingSoundSystem::SetPosition(int32_t soundId, const base::SVector3D& p)
{
	m_Log.Log("SetPosition %d %g %g %g", soundId, D(p.x), D(p.y), D(p.z));
}

void CRecordingSoundSystem::SetVolume(int32_t soundId, float volume) { m_Log.Log("SetVolume %d %g", soundId, D(volume)); }
void CRecordingSoundSystem::SetPitch(int32_t soundId, float octaves) { m_Log.Log("SetPitch %d %g", soundId, D(octaves)); }

void CRecordingSoundSystem::SetListenerPosition(const base::SVector3D& p, bool force)
{
	m_Log.Log("SetListenerPosition %g %g %g %d", D(p.x), D(p.y), D(p.z), force ? 1 : 0);
}

void CRecordingSoundSystem::SetListenerOrientation(const base::SVector3D& f, const base::SVector3D& u)
{
	m_Log.Log("SetListenerOrientation %g %g %g %g %g %g", D(f.x), D(f.y), D(f.z), D(u.x), D(u.y), D(u.z));
}

bool CRecordingSoundSystem::IsPlaying(int32_t soundId) { return m_Playing.count(soundId) != 0; }

void CRecordingSoundSystem::SetDefaultSoundInfo(int priority, float volume)
{
	m_Log.Log("SetDefaultSoundInfo %d %g", priority, D(volume));
}

int32_t CRecordingSoundSystem::GetSoundKey(const char* name)
{
	// A null name answers 0 without building a std::string from it.
	const auto found = name ? m_Keys.find(name) : m_Keys.end();
	return found == m_Keys.end() ? 0 : found->second;
}

const char* CRecordingSoundSystem::GetLocalizedSoundName(const char* name)
{
	// The pointer returned is m_Localized's buffer and stays valid only until the next call. For
	// example, "boom" gives "english_misc_boom".
	m_Localized = std::string("english_misc_") + (name ? name : "");
	return m_Localized.c_str();
}

// This call is the only one that logs nothing.
void CRecordingSoundSystem::AllowListenerUpdate() {}
void CRecordingSoundSystem::Close() { m_Log.Log("Close"); }

}  // namespace effectstest
