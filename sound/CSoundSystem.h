// The sound service of a player's process, over the audio layer. It starts
// the library and the digital driver with its 2D channels and the radio
// channel, chooses and opens the configured 3D provider with its 3D channels
// and the listener; keeps the sound descriptions, files, lists and
// environments of the game database (SoundData.h) from the "soundinfos" and
// "environments" templates and the resource entries of sound files; plays by
// priority on the channel pools, stealing the lowest; runs the radio queue,
// the channel monitor and the fades on the game-logic tick; offers the
// script module "Sound" and the console command "play"; and shuts it all
// down in order.
#pragma once

#include "base/Array.h"
#include "base/XMLParser.h"
#include "engine/gdb/GdbTypes.h"
#include "platform/sound/Audio.h"
#include "sound/SoundSystem.h"

#include <memory>

class CChannel;
class CRadioChannel;
class CSoundChannel;
class C3DChannel;

namespace sound {

// The window of the channel monitor ("channelstealer") as the service uses
// it.
class IChannelMonitorWindow
{
public:
	virtual bool IsVisible() = 0;
	virtual void SetText(const char* text) = 0;

protected:
	~IChannelMonitorWindow() = default;
};

// The user interface hands the service its monitor window through this
// finder (null: no window yet); the service keeps what it finds.
using TChannelMonitorFinder = IChannelMonitorWindow* (*)();
void SetChannelMonitorFinder(TChannelMonitorFinder finder);

// One running fade.
struct SFadeEntry
{
	int32_t soundId;
	int32_t elapsedMs;
	float seconds;
};

}  // namespace sound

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
	static constexpr uint32_t kMaxFadeStepMs = 100;
	static constexpr int kMonitorLineChars = 99;
	static constexpr int kListPieceChars = 99;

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

	// Loads the templates once ("environments" until it was read once,
	// "soundinfos" until it is there); whether "soundinfos" is there.
	bool LoadXMLConfig();
	// The environments of a template root; "_Silence" is made and selected.
	void LoadEnvironments(const base::CStdXMLTreeNode* root);
	// The monitor's text: "n/a", or one line per 3D channel.
	void ChannelMonitorText(char* out, size_t size);

	bool HasDigitalDriver() const { return static_cast<bool>(m_hDriver); }
	bool Has3DProvider() const { return static_cast<bool>(m_hProvider); }
	audio::HProvider GetProvider() const { return m_hProvider; }
	audio::IAudioBackend& GetBackend() const { return *m_pBackend; }
	audio::HListener GetListener() const { return m_hListener; }
	gdb::PropertyId GetTickerProperty() const { return m_idTicker; }
	gdb::FolderId GetSoundsFolder() const { return m_idSoundsFolder; }
	gdb::FolderId GetFilesFolder() const { return m_idFilesFolder; }
	gdb::FolderId GetEnvironmentsFolder() const { return m_idEnvironmentsFolder; }
	const base::TArray<CChannel*>& Get2DChannels() const { return m_2DChannels; }
	const base::TArray<C3DChannel*>& Get3DChannels() const { return m_3DChannels; }
	CRadioChannel* GetRadioChannel() const { return m_pRadio; }
	const base::TArray<sound::SFadeEntry>& GetFades() const { return m_Fades; }
	float GetWetLevel() const { return m_fWetLevel; }
	const base::CStdXMLTreeNode* GetSoundInfos() const { return m_pSoundInfos; }
	int GetScriptModuleId() const { return m_iScriptModuleId; }

protected:
	// The steps of the sound ticker, in this order.
	virtual void UpdateRadio();
	virtual void UpdateChannelMonitor();
	virtual void UpdateFades();
	// The monitor's window, looked up by name in the 2D user interface;
	// null while there is none.
	virtual sound::IChannelMonitorWindow* FindChannelMonitorWindow();

private:
	void CreateFolders();
	void StartDriver();
	void OpenProvider();
	void TakeServices();
	void RegisterDataTypes();
	static void OnTicker(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void OnPlayCommand(const char* arguments, void* context);

	// Sound data (SoundTemplates.cpp).
	static void EventHandler_dtRSC(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void EventHandler_dtSNDFILE(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void EventHandler_dtENVIRONMENT(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void EventHandler_dtCONFIG(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	void OnResourceChanged(gdb::PropertyId entry);
	gdb::PropertyId MakeSoundFile(gdb::PropertyId entry);
	void InitSoundFromXML(gdb::PropertyId key, const base::CStdXMLTreeNode& child);
	void AutoCreateSound(gdb::PropertyId file);
	void ApplyMasterVolumes();
	gdb::PropertyId CreateEnvironment(const char* name, const char* type, const char* wet);

	// Playing (Playback.cpp).
	template <class TChannel>
	TChannel* ChooseChannel(const base::TArray<TChannel*>& pool, int priority, const char* kind);
	C3DChannel* FarthestPlayback(gdb::PropertyId key);
	// The channel an id names, or null: -1, a number outside the pools, or
	// a pool whose device is not open. Each pool is gated on its own device.
	CSoundChannel* ChannelOf(int32_t soundId, bool* is3D = nullptr);
	// Whether the channel still plays the description the id was given for.
	static bool Matches(CSoundChannel& channel, int32_t soundId);
	// The id of the description the channel plays; -1 when it holds none
	// (the start failed).
	static int32_t MakeSoundId(int channelNumber, CSoundChannel& channel);

	std::shared_ptr<audio::IAudioBackend> m_pBackend;
	bool m_bListenerUpdatePending = true;
	audio::HDriver m_hDriver;
	audio::HProvider m_hProvider;
	audio::HListener m_hListener;
	gdb::PropertyId m_idTicker = 0;
	base::IBComInterface* m_pRscSystem = nullptr;
	base::IBComInterface* m_pConsole = nullptr;
	int m_iScriptModuleId = -1;
	gdb::FolderId m_idSoundFolder = 0;
	gdb::FolderId m_idSoundsFolder = 0;
	gdb::FolderId m_idFilesFolder = 0;
	gdb::FolderId m_idEnvironmentsFolder = 0;
	base::TArray<C3DChannel*> m_3DChannels;
	base::TArray<CChannel*> m_2DChannels;
	CRadioChannel* m_pRadio = nullptr;
	float m_fWetLevel = -1;
	base::CStdXMLTreeNode* m_pSoundInfos = nullptr;
	bool m_bEnvironmentsLoaded = false;
	bool m_bLibraryStarted = false;
	int m_iDefaultPriority = kDefaultPriority;
	float m_fDefaultVolume = 1;
	float m_fEffectsVolume = 1, m_fVoiceVolume = 1, m_fMusicVolume = 1;
	int m_hRscHandler = -1, m_hFileHandler = -1, m_hEnvironmentHandler = -1, m_hConfigHandler = -1;
	int m_hTickerHandler = -1;
	base::TArray<sound::SFadeEntry> m_Fades;
	base::TArray<uint32_t> m_FadesDone;
	uint32_t m_uLastFadeUpdate = 0;
	sound::IChannelMonitorWindow* m_pMonitorWindow = nullptr;
	bool m_bClosed = false;
};
