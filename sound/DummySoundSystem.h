// The silent sound service of the dedicated server: it answers every
// operation without touching an audio library and registers the script
// module "Sound", so that scripts run unchanged. It makes no game-database
// folders, data types, handlers or console command.
#pragma once

#include "sound/SoundSystem.h"

class CDummySoundSystem : public ISoundSystem
{
public:
	// An inert one is what GetSingleton gives without a service: it logs
	// nothing when it goes.
	enum class EKind
	{
		Service,
		Inert,
	};

	explicit CDummySoundSystem(EKind kind = EKind::Service);
	~CDummySoundSystem() override;

	void Init() override {}
	void RegisterTicker() override {}
	void ShutdownDriver() override {}
	int32_t Play2D(int32_t, float) override { return sound::kInvalidSoundId; }
	int32_t Play2DByName(const char*, float) override { return sound::kInvalidSoundId; }
	void QueueSound(const char*, float, float) override {}
	int32_t Play3D(int32_t, const base::SVector3D&, float) override { return sound::kInvalidSoundId; }
	int32_t Play3DByName(const char*, const base::SVector3D&, float) override { return sound::kInvalidSoundId; }
	void Stop(int32_t) override {}
	void StopAllSounds() override {}
	void FadeOut(int32_t, float) override {}
	void SetEnvironment(const char*) override {}
	void SetPosition(int32_t, const base::SVector3D&) override {}
	void SetVolume(int32_t, float) override {}
	void SetPitch(int32_t, float) override {}
	void SetListenerPosition(const base::SVector3D&, bool) override {}
	void SetListenerOrientation(const base::SVector3D&, const base::SVector3D&) override {}
	bool IsPlaying(int32_t) override { return false; }
	void SetDefaultSoundInfo(int, float) override {}
	int32_t GetSoundKey(const char*) override { return 0; }
	const char* GetLocalizedSoundName(const char* name) override;
	void AllowListenerUpdate() override {}
	void Close() override;

private:
	EKind m_eKind;
	int m_iScriptModuleId = -1;
	bool m_bClosed = false;
};
