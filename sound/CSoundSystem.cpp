/*
 * Runs the sound service's life cycle: the constructor reads the configured volumes, makes the
 * database folders, starts the library and digital driver with the 2D and radio channels, opens
 * the configured 3D provider, takes the resource and console services, registers the resource
 * handler and the script module. A separate RegisterTicker hooks the game tick, on which radio,
 * channel monitor and fades update in that order. Listener calls pass straight to the back end
 * once a provider is open. ShutdownDriver and Close undo all of it; Close runs once and also runs
 * from the destructor.
 */
#include "sound/CSoundSystem.h"

#include "base/Assert.h"
#include "base/File.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "script/Console.h"
#include "sound/Channel.h"
#include "sound/LocalizedName.h"
#include "sound/Providers.h"
#include "sound/SoundData.h"
#include "sound/SoundLog.h"
#include "sound/SoundModule.h"

#include <cstring>

namespace {

using sound::kLog;
using sound::kWarn;
constexpr int kGameTickEvent = 7;
constexpr const char* kRedistFolder = "$0\\Bin\\miles";
constexpr const char* kMaxSamplesAttribute = "Maximum supported samples";
constexpr const char* kTickerFolder = "\\GameTickers";
constexpr const char* kSoundTickerName = "SoundTicker";
constexpr const char* kPlayCommand = "play";

using gdb::Database;

// The 3D provider the configuration asks for ("" without a configuration).
void WantedProvider(char (&out)[sizeof(gdb::T_SOUNDCONFIG::Provider)])
{
	// Stays an empty string when there is no configuration.
	out[0] = 0;
	if (const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig)) {
		memcpy(out, config->SoundConfig.Provider, sizeof out);
		// The configured field may fill all its bytes, so the last one is forced to a terminator:
		// at most sizeof out minus one characters are compared.
		out[sizeof out - 1] = 0;
	}
}

audio::SVector ToAudio(const base::SVector3D& v)
{
	return {v.x, v.y, v.z};
}

template <class T>
T* Registered(base::IBComInterface* object)
{
	// The dynamic_cast yields null when the registered object is not of type T, so callers skip
	// it.
	return object ? dynamic_cast<T*>(static_cast<base::IBCom*>(object)) : nullptr;
}

}  // namespace

CSoundSystem::CSoundSystem()
    : CSoundSystem(audio::CreateOpenALBackend(sound::kSoundProviders, sound::kSoundProviderCount))
{
}

// The fade list keeps its order on deletion, so fades that remain are not reordered when one ends.
CSoundSystem::CSoundSystem(std::shared_ptr<audio::IAudioBackend> backend) : m_pBackend(std::move(backend))
{
	// The back end's refusals are not logged by its sink: the service logs
	// them itself, naming the file, at most once per file per interval.
	m_Fades.SetDeletionMode(base::TArray<sound::SFadeEntry>::ARRAY_DELETE_ORDERED);
	if (const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig)) {
		m_fEffectsVolume = config->SoundConfig.EffectsVolume;
		m_fVoiceVolume = config->SoundConfig.VoiceVolume;
		m_fMusicVolume = config->SoundConfig.MusicVolume;
	}
	logging.Log(kLog, "sound system constructor.");
	CreateFolders();
	StartDriver();
	TakeServices();
	gdb::IGameDataBase* db = Database();
	if (db)
		m_hRscHandler = db->RegisterEventHandler(gdb::fccT_RSC, this, &CSoundSystem::EventHandler_dtRSC);
	m_iScriptModuleId = soundmodule::Register(this, m_pBackend.get());
	RegisterDataTypes();
	m_uLastFadeUpdate = 0;
	m_bListenerUpdatePending = true;
}

CSoundSystem::~CSoundSystem()
{
	Close();
}

void CSoundSystem::CreateFolders()
{
	gdb::IGameDataBase* db = Database();
	m_idSoundFolder = db ? db->CreateFolder(0, "Sound") : 0;
	if (db && m_idSoundFolder) {
		m_idSoundsFolder = db->CreateFolder(m_idSoundFolder, "Sounds");
		m_idFilesFolder = db->CreateFolder(m_idSoundFolder, "Files");
		m_idEnvironmentsFolder = db->CreateFolder(m_idSoundFolder, "Environments");
	}
	// BrellAssert's condition is passed as written here; both folder ids stay 0 when there is no
	// database.
	base::BrellAssert(m_idSoundsFolder == 0, "CSoundSystem::Init: cannot create sound data folder");
	base::BrellAssert(m_idEnvironmentsFolder == 0, "CSoundSystem::Init: cannot create environments folder");
}

void CSoundSystem::StartDriver()
{
	const char* version = m_pBackend->GetVersionText();
	if (!version)
		version = "";
	base::BrellAssert(strcmp(version, audio::kVersionText) != 0, "Compiled with MSS version *%s*, using dll version *6.5d*",
	                version);

	m_pBackend->SetRedistDirectory(base::CreatePathName(kRedistFolder).c_str());
	// The result is kept so that ShutdownDriver calls the library's Shutdown only after a
	// successful Startup.
	m_bLibraryStarted = m_pBackend->Startup();
	logging.Log(kLog, "maximum number of audio channels is %d", m_pBackend->GetPreference(1));

	// With no driver, neither the radio channel nor any 2D channel is made, so the 2D pool stays
	// empty.
	m_hDriver = m_pBackend->OpenDigitalDriver(kDriverRate, kDriverBits, kDriverChannels);
	if (!m_hDriver && m_pBackend->NoOutputDevice()) {
		// A machine without sound: neither 2D nor 3D sound, and nothing wrong.
		// Outside the sound category, so that every log says why it is silent.
		logging.Log(base::LOG_INFO, "running without sound: %s", m_pBackend->LastError());
		return;
	}
	if (!m_hDriver) {
		logging.Log(kWarn, "cannot open digital driver because %s", m_pBackend->LastError());
	} else {
		m_pRadio = new CRadioChannel(*m_pBackend, m_hDriver);
		for (int i = 0; i < k2DChannels; ++i)
			m_2DChannels.Add(new CChannel(*m_pBackend, m_hDriver, i));
	}
	// Reached with or without a digital driver: the 3D provider is tried either way, unless no
	// output device exists at all.
	OpenProvider();
}

void CSoundSystem::OpenProvider()
{
	char wanted[sizeof(gdb::T_SOUNDCONFIG::Provider)];
	WantedProvider(wanted);
	logging.Log(kLog, "want sound provider: \"%s\"", wanted);
	logging.Log(kLog, "list of sound providers:");
	audio::HProvider chosen;
	uint32_t next = 0;
	audio::HProvider provider;
	const char* name = nullptr;
	// At most kMaxProviders entries are read even if the back end keeps returning more; next is
	// the enumeration cursor the back end advances.
	for (int n = 0; n < kMaxProviders && m_pBackend->EnumerateProviders(&next, &provider, &name); ++n) {
		if (!name)
			name = "";
		logging.Log(kLog, "  \"%s\" (%d)", name, static_cast<int>(provider.value));
		// The match ignores case, and a provider that matches nothing leaves chosen empty, which
		// ends the method without 3D sound.
		if (strcasecmp(name, wanted) == 0)
			chosen = provider;  // a later match wins
	}
	logging.Log(kLog, "choosing provider %d", static_cast<int>(chosen.value));
	if (!chosen)
		return;
	if (!m_pBackend->OpenProvider(chosen)) {
		logging.Log(kWarn, "cannot open 3d provider %d because %s", static_cast<int>(chosen.value),
		            m_pBackend->LastError());
		return;
	}
	m_hProvider = chosen;
	logging.Log(kLog, "allocating %d channels", k3DChannels);
	for (int i = 0; i < k3DChannels; ++i)
		m_3DChannels.Add(new C3DChannel(*m_pBackend, m_hProvider, &m_hListener, i));
	m_hListener = m_pBackend->OpenListener(m_hProvider);
	m_pBackend->SetDistanceFactor(m_hProvider, kDistanceFactor);
	uint32_t samples = 0;
	m_pBackend->ProviderAttribute(m_hProvider, kMaxSamplesAttribute, &samples);
	logging.Log(kLog, "maximum number of samples: %lu", static_cast<unsigned long>(samples));
}

void CSoundSystem::TakeServices()
{
	void* object = nullptr;
	// The references taken here are released in Close.
	base::InstanceMill.BComQueryInterface(base::IID_RSCSYSTEM, &object, "CSoundSystem");
	m_pRscSystem = static_cast<base::IBComInterface*>(object);
	object = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_GAMECONSOLE, &object, "CSoundSystem");
	m_pConsole = static_cast<base::IBComInterface*>(object);
	// The "play" command is bound only when the console really is a CGameConsole; Close unbinds it
	// the same way.
	if (CGameConsole* console = Registered<CGameConsole>(m_pConsole))
		console->SetCommand(kPlayCommand, &CSoundSystem::OnPlayCommand, this);
}

void CSoundSystem::OnPlayCommand(const char* arguments, void* context)
{
	// An empty or missing argument plays nothing; otherwise the whole argument text is the sound
	// name, at full volume.
	if (arguments && *arguments)
		static_cast<CSoundSystem*>(context)->Play2DByName(arguments, 1.0f);
}

void CSoundSystem::RegisterTicker()
{
	gdb::IGameDataBase* db = Database();
	// Registers at most once: a nonzero m_idTicker means the ticker already exists.
	if (sound::IsStoppedAfterCrash() || m_bClosed || !db || m_idTicker)
		return;
	const gdb::FolderId folder = db->GetFolderID(kTickerFolder);
	if (!folder)
		return;
	m_idTicker = db->CreateProperty(folder, kSoundTickerName, gdb::fccINT32, 1);
	logging.Log(kLog, "registering soundticker pid %x", static_cast<unsigned>(m_idTicker));
	if (m_idTicker)
		m_hTickerHandler = db->RegisterEventHandler(gdb::fccINT32, this, &CSoundSystem::OnTicker);
}

void CSoundSystem::OnTicker(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	auto* self = static_cast<CSoundSystem*>(user);
	// Only the game-tick event on this service's own ticker property counts; a zero id never
	// matches, even before a ticker exists.
	if (static_cast<int>(event) != kGameTickEvent || id == 0 || id != self->m_idTicker ||
	    sound::IsStoppedAfterCrash())
		return;
	self->UpdateRadio();
	self->UpdateChannelMonitor();
	self->UpdateFades();
}

void CSoundSystem::UpdateRadio()
{
	if (m_pRadio)
		m_pRadio->Update();
}

void CSoundSystem::ShutdownDriver()
{
	// After a crash stop nothing is released, not even the handlers.
	if (sound::IsStoppedAfterCrash())
		return;
	delete m_pRadio;
	m_pRadio = nullptr;
	// The channels go before the listener, provider and driver below, because their destructors
	// end and release samples allocated from those devices.
	for (uint32_t i = m_3DChannels.GetSize(); i-- > 0;)
		delete m_3DChannels[i];
	m_3DChannels.Clear();
	for (uint32_t i = m_2DChannels.GetSize(); i-- > 0;)
		delete m_2DChannels[i];
	m_2DChannels.Clear();
	gdb::IGameDataBase* db = Database();
	if (m_idSoundsFolder && db) {
		db->ClearFolder(m_idSoundsFolder);
		db->DeleteFolder(m_idSoundsFolder);
	}
	m_idSoundsFolder = 0;
	if (m_hListener)
		m_pBackend->CloseListener(m_hListener);
	m_hListener = {};
	if (m_hProvider)
		m_pBackend->CloseProvider(m_hProvider);
	m_hProvider = {};
	if (m_hDriver)
		m_pBackend->CloseDigitalDriver(m_hDriver);
	m_hDriver = {};
	if (m_bLibraryStarted)
		m_pBackend->Shutdown();
	m_bLibraryStarted = false;
	delete m_pSoundInfos;
	m_pSoundInfos = nullptr;
	m_Fades.Clear();
	m_pMonitorWindow = nullptr;
	// The handler goes with the ticker: it would be called with this object
	// for every 32-bit property after the service is gone.
	if (m_hTickerHandler >= 0 && db)
		db->UnregisterEventHandler(m_hTickerHandler);
	m_hTickerHandler = -1;
	if (m_idTicker && db)
		db->DeleteProperty(m_idTicker, true);
	m_idTicker = 0;
}

void CSoundSystem::Close()
{
	// A second call does nothing, so an explicit Close followed by the destructor is harmless.
	if (m_bClosed)
		return;
	m_bClosed = true;
	logging.Log(kLog, "sound system destructor");
	ShutdownDriver();
	if (CGameConsole* console = Registered<CGameConsole>(m_pConsole))
		console->SetCommand(kPlayCommand, nullptr, nullptr);
	if (m_pConsole)
		m_pConsole->Release();
	m_pConsole = nullptr;
	if (m_pRscSystem)
		m_pRscSystem->Release();
	m_pRscSystem = nullptr;
	soundmodule::Unregister(m_iScriptModuleId, this);
	if (gdb::IGameDataBase* db = Database()) {
		// Each handle is set to -1 so that the loop cannot unregister it twice.
		for (int* handler : {&m_hRscHandler, &m_hFileHandler, &m_hEnvironmentHandler, &m_hConfigHandler}) {
			if (*handler >= 0)
				db->UnregisterEventHandler(*handler);
			*handler = -1;
		}
	}
}

void CSoundSystem::SetListenerPosition(const base::SVector3D& position, bool force)
{
	if (!m_hProvider || sound::IsStoppedAfterCrash())
		return;
	// One update per permission: after a position is applied, later ones are ignored until
	// AllowListenerUpdate or force; the constructor starts with permission.
	if (!force && !m_bListenerUpdatePending)
		return;
	m_bListenerUpdatePending = false;
	logging.Log(kLog, "sound listener @ (%.1f,%.1f,%.1f)", position.x, position.y, position.z);
	m_pBackend->SetListenerPosition(m_hListener, ToAudio(position));
}

void CSoundSystem::SetListenerOrientation(const base::SVector3D& face, const base::SVector3D& up)
{
	if (!m_hProvider || sound::IsStoppedAfterCrash())
		return;
	logging.Log(kLog, "sound listener face (%.1f,%.1f,%.1f) up (%.1f,%.1f,%.1f)", face.x, face.y, face.z, up.x, up.y,
	            up.z);
	m_pBackend->SetListenerOrientation(m_hListener, ToAudio(face), ToAudio(up));
}

void CSoundSystem::AllowListenerUpdate()
{
	m_bListenerUpdatePending = true;
}

const char* CSoundSystem::GetLocalizedSoundName(const char* name)
{
	return sound::LocalizedSoundName(name);
}
