// A sound service for the effects tests: every operation is logged as one
// line in order ("Play3D 12 1 2 3 0.5"), sounds get ids 1, 2, 3, ... and stay
// playing until stopped. Keys are looked up in a table the test fills
// (SetKey). While it lives it is ISoundSystem::m_pSingleton and registry
// id 9 (the ones before come back when it goes). Main thread only.
#pragma once

#include "effects/testing/CallLog.h"
#include "sound/SoundSystem.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace effectstest {

class CRecordingSoundSystem : public ISoundSystem
{
public:
	CRecordingSoundSystem();
	~CRecordingSoundSystem() override;

	const std::vector<std::string>& Calls() const { return m_Log.Calls(); }
	void ClearCalls() { m_Log.Clear(); }
	// GetSoundKey answers key for name.
	void SetKey(const std::string& name, int32_t key) { m_Keys[name] = key; }

	void Init() override;
	void RegisterTicker() override;
	void ShutdownDriver() override;
	int32_t Play2D(int32_t key, float volume) override;
	int32_t Play2DByName(const char* name, float volume) override;
	void QueueSound(const char* name, float timeoutSeconds, float volume) override;
	int32_t Play3D(int32_t key, const base::SVector3D& position, float volume) override;
	int32_t Play3DByName(const char* name, const base::SVector3D& position, float volume) override;
	void Stop(int32_t soundId) override;
	void StopAllSounds() override;
	void FadeOut(int32_t soundId, float seconds) override;
	void SetEnvironment(const char* name) override;
	void SetPosition(int32_t soundId, const base::SVector3D& position) override;
	void SetVolume(int32_t soundId, float volume) override;
	void SetPitch(int32_t soundId, float octaves) override;
	void SetListenerPosition(const base::SVector3D& position, bool force) override;
	void SetListenerOrientation(const base::SVector3D& face, const base::SVector3D& up) override;
	bool IsPlaying(int32_t soundId) override;
	void SetDefaultSoundInfo(int priority, float volume) override;
	int32_t GetSoundKey(const char* name) override;
	const char* GetLocalizedSoundName(const char* name) override;
	void AllowListenerUpdate() override;
	void Close() override;

private:
	int32_t Start();

	ISoundSystem* m_pSaved;
	base::IBComInterface* m_pSavedRegistered = nullptr;
	CCallLog m_Log;
	std::map<std::string, int32_t> m_Keys;
	std::set<int32_t> m_Playing;
	int32_t m_iNextId = 1;
	std::string m_Localized;
};

}  // namespace effectstest
