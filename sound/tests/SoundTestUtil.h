// What the sound service's tests share: a game database, a configuration
// that lets sound lines into the log ring, a console and the resource system
// over a temporary install folder in the registry, the recording back end,
// the log lines since a mark, and sound files and templates written into
// the install folder and imported into their resource groups.
#pragma once

#include "base/AppTimer.h"
#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/tests/AssertWatch.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/rsc/RscSystem.h"
#include "engine/rsc/tests/RscTestUtil.h"
#include "script/Console.h"
#include "platform/sound/AudioFake.h"
#include "platform/sound/tests/WavBuilder.h"
#include "sound/CSoundSystem.h"
#include "sound/Providers.h"
#include "sound/SoundData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace soundtest {

class SoundService : public ::testing::Test
{
protected:
	void SetUp() override
	{
		config.LogFilter |= base::LOG_SOUND;
		config.lognoconsole = 1;
		config.AddLogInfosToCrashLog = 1;
		base::pFrameworkConfig = &config;
		memset(&record, 0, sizeof record);
		strcpy(record.SoundConfig.Provider, base::kDefaultSoundProvider);
		record.SoundConfig.EffectsVolume = record.SoundConfig.VoiceVolume = record.SoundConfig.MusicVolume = 1;
		base::blGlobal.pConfig = &record;
		m_pSavedCommandLine = base::osGlobal.pCommandLine;
		base::osGlobal.pCommandLine = m_CommandLine;
		base::blGlobal.ActTime = 0;
		gdb::IGameDataBase::CreateSingleton();
		console = new CGameConsole();
		console->InitInstance();
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, console);
		rsc::CCbsRscSystem::CreateSingleton();
		resources = rsc::CCbsRscSystem::m_pSingleton;
		backend = std::make_shared<audio::CRecordingBackend>(sound::kSoundProviders, sound::kSoundProviderCount);
		m_uLogMark = base::osGlobal.LogCount;
	}
	void TearDown() override
	{
		rsc::CCbsRscSystem::DeleteSingleton();
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
		console->Release();
		gdb::IGameDataBase::DeleteSingleton();
		base::osGlobal.pCommandLine = m_pSavedCommandLine;
		base::blGlobal.pConfig = nullptr;
		base::pFrameworkConfig = nullptr;
	}

	void WantProvider(const char* name) { snprintf(record.SoundConfig.Provider, sizeof record.SoundConfig.Provider, "%s", name); }
	void MarkLog() { m_uLogMark = base::osGlobal.LogCount; }
	// The texts logged since the mark (tag and time stamp cut off), oldest
	// first; with warnings the severity tag stays in front ("[WARN] ...").
	std::vector<std::string> Logged(bool withTags = false) const
	{
		std::vector<std::string> out;
		for (uint32_t i = m_uLogMark; i != base::osGlobal.LogCount; ++i) {
			std::string line = base::osGlobal.LogLines[i % base::kRecentLines].c_str();
			const size_t tag = line.find(" [");
			if (tag != std::string::npos)
				line = line.substr(withTags ? tag + 1 : line.find("] ", tag) + 2);
			if (!line.empty() && line.back() == '\n')
				line.pop_back();
			out.push_back(line);
		}
		return out;
	}
	bool LoggedLine(const std::string& text, bool withTags = false) const
	{
		for (const std::string& line : Logged(withTags))
			if (line == text)
				return true;
		return false;
	}
	// Journal entries that begin with text.
	int Calls(const std::string& text) const
	{
		int n = 0;
		for (const std::string& entry : backend->journal)
			n += entry.compare(0, text.size(), text) == 0;
		return n;
	}

	// Writes a file below the install folder ("Sound/shot.wav").
	void Write(const std::string& relative, const audiotest::Bytes& bytes)
	{
		root.Write(relative, std::string(bytes.begin(), bytes.end()));
	}
	void Write(const std::string& relative, const std::string& text) { root.Write(relative, text); }
	// Imports the folder below the install folder into the group (made
	// when missing). The install folder is mounted again first: the mounted
	// tree is read when it is mounted.
	void Import(const char* group, const char* folder, int flags = 0)
	{
		resources->GetPackFileSystem()->AddSingleFilePath(base::CreatePathName("$0\\").c_str());
		if (!resources->GetGroupFolder(group))
			resources->CreateGroup(group, -1);
		resources->ImportDirectory(group, (std::string("$0\\") + folder).c_str(), flags);
	}
	// The templates: written into "Templates" and imported into
	// "XMLTemplates"; an empty text writes no file.
	void Templates(const std::string& soundinfos, const std::string& environments = "")
	{
		if (!soundinfos.empty())
			Write("Templates/soundinfos.xml", soundinfos);
		if (!environments.empty())
			Write("Templates/environments.xml", environments);
		Import("XMLTemplates", "Templates", rsc::ENABLE_EXTENSIONS);
	}
	gdb::IGameDataBase& Db() { return *gdb::IGameDataBase::m_pSingleton; }
	// The property of that name in a folder of the service, 0 when none.
	gdb::PropertyId In(gdb::FolderId folder, const char* name)
	{
		return Db().GetPropertyIDIfExists(folder, name, false);
	}
	// A copy of a record (zeros when the property is missing or smaller).
	template <class T>
	T Record(gdb::PropertyId id)
	{
		T out{};
		int size = 0;
		const void* data = id ? Db().GetPropertyData(id, &size) : nullptr;
		if (data && size >= static_cast<int>(sizeof(T)))
			memcpy(&out, data, sizeof(T));
		return out;
	}
	// Lines logged since the mark that contain text.
	int LoggedCount(const std::string& text) const
	{
		int n = 0;
		for (const std::string& line : Logged(true))
			n += line.find(text) != std::string::npos;
		return n;
	}
	// A second of a tone at the driver's rate, mono 16-bit PCM.
	static audiotest::Bytes Second() { return audiotest::ToneWav(22050, 22050); }

	rsctest::CTempRoot root;
	base::CFrameworkConfig config;
	gdb::T_CONFIG record;
	CGameConsole* console = nullptr;
	rsc::CCbsRscSystem* resources = nullptr;
	std::shared_ptr<audio::CRecordingBackend> backend;

private:
	uint32_t m_uLogMark = 0;
	char* m_pSavedCommandLine = nullptr;
	char m_CommandLine[32] = "KorvathQuarrow.exe";
};

constexpr gdb::EgdbEvent kGameTick = static_cast<gdb::EgdbEvent>(7);
constexpr uint32_t kRadioHandle = 1;  // made first, then 2D channels 2..7 and 3D channels 8..39
constexpr uint32_t k2DHandle = 2;
constexpr uint32_t k3DHandle = 8;

// A service with sounds of every priority on one second of tone, a 3D
// sound with a far file, a limited one, one without its file and a list;
// the ticker registered, the listener at the origin.
class Playback : public SoundService
{
protected:
	void SetUp() override
	{
		SoundService::SetUp();
		tickers = Db().CreateFolder(0, "GameTickers");
		sound = MakeService();
		Templates("<xml>"
		          "<sound name='shot' file='tone' pri='Shot'/>"
		          "<sound name='shotB' file='tone' pri='Shot'/>"
		          "<sound name='low' file='tone' pri='Player'/>"
		          "<sound name='voice' file='tone' pri='Voice' vol='0.5'/>"
		          "<sound name='music' file='tone' pri='BGM'/>"
		          "<sound name='event' file='tone' pri='GameEvent'/>"
		          "<sound name='gun3d' file='tone' altfile='far' pri='Shot' mindist='10' maxdist='100' altdist='500'/>"
		          "<sound name='near3d' file='tone' pri='Shot' maxdist='100'/>"
		          "<sound name='limited' file='tone' pri='Shot' maxdist='1000' maxplaybacks='2'/>"
		          "<sound name='lost' file='lost' pri='Shot'/>"
		          "<sound name='engine' file='tone' pri='Vehicle' loops='0'/>"
		          "<soundgroup name='shots' soundnames='shot'/>"
		          "</xml>");
		Write("Sound/tone.wav", Second());
		Write("Sound/far.wav", Second());
		Import("Sound", "Sound");
		sound->Init();
		sound->RegisterTicker();
		sound->SetListenerPosition(base::SVector3D(0, 0, 0), true);
		MarkLog();
	}
	void TearDown() override
	{
		sound.reset();
		CAppTimer::SetClockForTests(nullptr, nullptr);
		SoundService::TearDown();
	}

	virtual std::unique_ptr<CSoundSystem> MakeService() { return std::make_unique<CSoundSystem>(backend); }
	gdb::PropertyId Key(const char* name) { return In(sound->GetSoundsFolder(), name); }
	// The description's serial number set, so that ids can be spelled out.
	void SetSerial(const char* name, int32_t serial)
	{
		auto* d = static_cast<sound::T_SOUND*>(Db().Lock(Key(name), nullptr, nullptr, 0));
		ASSERT_NE(d, nullptr);
		d->id = serial;
		Db().Unlock(Key(name));
	}
	const audio::CRecordingBackend::SSample& Sample(uint32_t handle) const { return backend->samples[handle - 1]; }
	void Tick() { Db().FireEventInFolder(tickers, kGameTick); }
	static int Channel(int32_t id) { return id >> 16; }

	gdb::FolderId tickers = 0;
	std::unique_ptr<CSoundSystem> sound;
};

}  // namespace soundtest
