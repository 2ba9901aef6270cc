// The sound service of a player's process, over the audio layer. This part of
// it starts the library and the digital driver with its 2D channels and the
// radio channel, chooses and opens the configured 3D provider with its 3D
// channels and the listener, places the listener, runs the sound ticker on
// the game-logic tick and shuts it all down in order.
#pragma once

#include "base/Array.h"
#include "engine/gdb/GdbTypes.h"
#include "platform/sound/Audio.h"
#include "sound/SoundSystem.h"

#include <memory>

class CChannel;
class CRadioChannel;
class C3DChannel;

class CSoundSystem : public ISoundSystem
{
public:
	static constexpr int k2DChannels = 6;
	static constexpr int k3DChannels = 32;
	static constexpr int kDriverRate = 22050;
	static constexpr int kDriverBits = 16;
	static constexpr int kDriverChannels = 2;
	static constexpr float kDistanceFactor = 10.0f;
	static constexpr int kMaxProviders = 64;  // an enumeration ends here
	static constexpr int kDefaultPriority = 70;

	// Over OpenAL Soft with the service's provider table.
	CSoundSystem();
	explicit CSoundSystem(std::shared_ptr<audio::IAudioBackend> backend);
	~CSoundSystem() override;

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

	bool HasDigitalDriver() const { return static_cast<bool>(m_hDriver); }
	bool Has3DProvider() const { return static_cast<bool>(m_hProvider); }
	audio::HProvider GetProvider() const { return m_hProvider; }
	gdb::PropertyId GetTickerProperty() const { return m_idTicker; }
	gdb::FolderId GetSoundsFolder() const { return m_idSoundsFolder; }
	const base::TArray<CChannel*>& Get2DChannels() const { return m_2DChannels; }
	const base::TArray<C3DChannel*>& Get3DChannels() const { return m_3DChannels; }
	const CRadioChannel* GetRadioChannel() const { return m_pRadio; }

protected:
	// The steps of the sound ticker, in this order.
	virtual void UpdateRadio();
	virtual void UpdateChannelMonitor();
	virtual void UpdateFades();

private:
	void CreateFolders();
	void StartDriver();
	void OpenProvider();
	void TakeServices();
	static void OnTicker(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void OnPlayCommand(const char* arguments, void* context);

	std::shared_ptr<audio::IAudioBackend> m_pBackend;
	bool m_bListenerUpdatePending = true;
	audio::HDriver m_hDriver;
	audio::HProvider m_hProvider;
	audio::HListener m_hListener;
	gdb::PropertyId m_idTicker = 0;
	base::IBComInterface* m_pRscSystem = nullptr;
	base::IBComInterface* m_pConsole = nullptr;
	gdb::FolderId m_idSoundFolder = 0;
	gdb::FolderId m_idSoundsFolder = 0;
	gdb::FolderId m_idFilesFolder = 0;
	gdb::FolderId m_idEnvironmentsFolder = 0;
	base::TArray<C3DChannel*> m_3DChannels;
	base::TArray<CChannel*> m_2DChannels;
	CRadioChannel* m_pRadio = nullptr;
	bool m_bLibraryStarted = false;
	int m_iDefaultPriority = kDefaultPriority;
	float m_fDefaultVolume = 1;
	int m_hTickerHandler = -1;
	bool m_bClosed = false;
};
