// What the sound service's tests share: a game database, a configuration
// that lets sound lines into the log ring, a console and a resource-system
// stand-in in the registry, the recording back end and the log lines since
// a mark.
#pragma once

#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/tests/AssertWatch.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/standins/Script.h"
#include "platform/sound/AudioFake.h"
#include "sound/CSoundSystem.h"
#include "sound/Providers.h"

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
		config.AddLogInfosToCrashLog = 1;
		base::pFrameworkConfig = &config;
		memset(&record, 0, sizeof record);
		strcpy(record.SoundConfig.Provider, base::kDefaultSoundProvider);
		base::blGlobal.pConfig = &record;
		gdb::IGameDataBase::CreateSingleton();
		console = new CGameConsole();
		console->InitInstance();
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, console);
		base::InstanceMill.RegisterObject(base::IID_RSCSYSTEM, &resources);
		backend = std::make_shared<audio::CRecordingBackend>(sound::kSoundProviders, sound::kSoundProviderCount);
		m_uLogMark = base::osGlobal.LogCount;
	}
	void TearDown() override
	{
		base::InstanceMill.RegisterObject(base::IID_RSCSYSTEM, nullptr);
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
		console->Release();
		gdb::IGameDataBase::DeleteSingleton();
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
			if (line.find("stand-in: ") == std::string::npos)  // the console's own lines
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

	base::CFrameworkConfig config;
	gdb::T_CONFIG record;
	CGameConsole* console = nullptr;
	base::IBCom resources;  // stands for the resource system: only held
	std::shared_ptr<audio::CRecordingBackend> backend;

private:
	uint32_t m_uLogMark = 0;
};

}  // namespace soundtest
