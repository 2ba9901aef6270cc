// The sound service over the recording back end: its start-up with the
// choice of the 3D provider and the failures of driver, provider and
// handles, the listener, the ticker on the game-logic tick and the shutdown.
#include "sound/tests/SoundTestUtil.h"

#include "base/File.h"
#include "sound/Channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using soundtest::SoundService;

// Records the ticker's steps.
class CSteppedSoundSystem : public CSoundSystem
{
public:
	using CSoundSystem::CSoundSystem;
	// The names of the ticker steps, in the order they ran.
	std::vector<std::string> steps;

protected:
	// The three overrides replace the update steps with recording, so a tick can be observed and
	// its order checked.
	void UpdateRadio() override { steps.push_back("radio"); }
	void UpdateChannelMonitor() override { steps.push_back("monitor"); }
	void UpdateFades() override { steps.push_back("fades"); }
};

// The event the tickers' folder fires on each game-logic tick; it has the same value as the shared
// header's.
constexpr gdb::EgdbEvent kGameTick = static_cast<gdb::EgdbEvent>(7);

}  // namespace

TEST_F(SoundService, StartUpLogsItsStepsInOrderAndOpensWhatTheConfigurationNames)
{
	// Differs in case from "OpenAL Soft", which is still chosen as provider 2.
	WantProvider("openal SOFT");
	CAssertWatch watch;
	// Built over the fixture's recording back end, which journals every call it receives.
	CSoundSystem sound(backend);
	EXPECT_EQ(watch.Raised(), 0u);

	const std::vector<std::string> lines = {
	    "sound system constructor.",
	    "maximum number of audio channels is 64",
	    "want sound provider: \"openal SOFT\"",
	    "list of sound providers:",
	    "  \"Miles Fast 2D Positional Audio\" (1)",
	    "  \"OpenAL Soft\" (2)",
	    "choosing provider 2",
	    "allocating 32 channels",
	    "maximum number of samples: 64",
	};
	EXPECT_EQ(Logged(), lines);

	// The library, the driver with the radio and six 2D channels, then the
	// provider with 32 3D channels, the listener and the distance factor.
	std::vector<std::string> expected = {"SetRedistDirectory " + std::string(base::CreatePathName("$0\\Bin\\miles").c_str()),
	                                     "Startup", "GetPreference 1", "OpenDigitalDriver 22050 16 2"};
	// Seven plain samples: first the radio channel, then the six 2D channels.
	for (int i = 0; i < 7; ++i)
		expected.push_back("AllocateSample 1");
	// Enumeration asks with the values 0, 1 and 2 before the chosen provider is opened.
	for (uint32_t next : {0u, 1u, 2u})
		expected.push_back("EnumerateProviders " + std::to_string(next));
	expected.push_back("OpenProvider 2");
	// One 3D sample per channel, all on provider 2.
	for (int i = 0; i < 32; ++i)
		expected.push_back("Allocate3DSample 2");
	expected.insert(expected.end(), {"OpenListener 2", "SetDistanceFactor 2 10",
	                                 "ProviderAttribute 2 Maximum supported samples"});
	EXPECT_EQ(backend->journal, expected);

	EXPECT_TRUE(sound.HasDigitalDriver());
	EXPECT_EQ(sound.GetProvider().value, 2u);
	EXPECT_NE(sound.GetRadioChannel(), nullptr);
	ASSERT_EQ(sound.Get2DChannels().GetSize(), 6u);
	// Asserted rather than expected because channel 31 is read next.
	ASSERT_EQ(sound.Get3DChannels().GetSize(), 32u);
	EXPECT_EQ(sound.Get3DChannels()[31]->GetIndex(), 31);
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	// Start-up creates these three folders in the game database.
	for (const char* folder : {"\\Sound\\Sounds", "\\Sound\\Files", "\\Sound\\Environments"})
		EXPECT_NE(db->GetFolderID(folder), 0) << folder;
	EXPECT_EQ(sound.GetSoundsFolder(), db->GetFolderID("\\Sound\\Sounds"));
	// 1 radio + 6 2D + 32 3D samples = 39 handles alive.
	EXPECT_EQ(backend->LiveSamples(), 39);
}

TEST_F(SoundService, TheLastProviderOfTheWantedNameIsChosenIgnoringCase)
{
	const audio::SProvider providers[] = {{11, "Alpha"}, {12, "beta"}, {13, "BETA"}};
	struct SRow
	{
		const char* wanted;
		uint32_t chosen;
	};
	// "Beta" matches both "beta" and "BETA", and the later one, 13, wins; "gamma" and the empty
	// name match nothing and give provider 0.
	const SRow rows[] = {{"Beta", 13}, {"alpha", 11}, {"gamma", 0}, {"", 0}};
	for (const SRow& row : rows) {
		WantProvider(row.wanted);
		auto recording = std::make_shared<audio::CRecordingBackend>(providers, 3);
		MarkLog();
		// Each row builds its own back end and service, so one row's journal and channels never
		// reach the next.
		CSoundSystem sound(recording);
		EXPECT_EQ(sound.GetProvider().value, row.chosen) << row.wanted;
		EXPECT_TRUE(LoggedLine("choosing provider " + std::to_string(row.chosen))) << row.wanted;
		for (const char* name : {"  \"Alpha\" (11)", "  \"beta\" (12)", "  \"BETA\" (13)"})
			EXPECT_TRUE(LoggedLine(name)) << row.wanted << ": every provider is named";
		// Without a match: 2D sound only.
		EXPECT_EQ(sound.Get3DChannels().GetSize(), row.chosen ? 32u : 0u) << row.wanted;
		EXPECT_EQ(sound.Get2DChannels().GetSize(), 6u) << row.wanted;
		// The provider is opened only when a name matched; the 2D channels stay at six either way.
		EXPECT_EQ(recording->Called("OpenProvider"), row.chosen != 0) << row.wanted;
	}
}

TEST_F(SoundService, FailedDriverProviderAndHandlesLeaveWhatCouldBeHad)
{
	{
		// Without a driver there is no radio and no 2D channel, and the provider, which needs the
		// driver, fails as well.
		backend->failDriver = "no device";
		CSoundSystem sound(backend);
		EXPECT_TRUE(LoggedLine("[WARN] cannot open digital driver because no device", true));
		EXPECT_FALSE(sound.HasDigitalDriver());
		EXPECT_EQ(sound.GetRadioChannel(), nullptr);
		EXPECT_EQ(sound.Get2DChannels().GetSize(), 0u);
		// The provider is the driver's 3D side: it cannot open either.
		EXPECT_TRUE(LoggedLine("[WARN] cannot open 3d provider 1 because no digital driver is open", true));
		EXPECT_FALSE(sound.Has3DProvider());
		// Nothing was allocated, so nothing is left to release.
		EXPECT_EQ(backend->LiveSamples(), 0);
	}
	{
		// No output device at all: one line says so, and nothing warns.
		backend = std::make_shared<audio::CRecordingBackend>(sound::kSoundProviders, sound::kSoundProviderCount);
		backend->failDriver = "no audio output device: cannot find card '0'";
		// With noOutputDevice set, the same failure becomes a single info line instead of
		// warnings.
		backend->noOutputDevice = true;
		MarkLog();
		CSoundSystem sound(backend);
		EXPECT_TRUE(LoggedLine("[INFO] running without sound: no audio output device: cannot find card '0'", true));
		for (const std::string& line : Logged(true))
			EXPECT_EQ(line.find("[WARN]"), std::string::npos) << line;
		EXPECT_FALSE(sound.HasDigitalDriver());
		EXPECT_FALSE(sound.Has3DProvider());
		EXPECT_EQ(sound.Get2DChannels().GetSize(), 0u);
		EXPECT_EQ(sound.Get3DChannels().GetSize(), 0u);
		EXPECT_FALSE(backend->Called("OpenProvider"));
	}
	{
		backend = std::make_shared<audio::CRecordingBackend>(sound::kSoundProviders, sound::kSoundProviderCount);
		// Only the provider fails: the six 2D channels stay, and the 32 3D channels are never
		// allocated.
		backend->failProvider = "busy";
		MarkLog();
		CSoundSystem sound(backend);
		EXPECT_TRUE(LoggedLine("[WARN] cannot open 3d provider 1 because busy", true));
		EXPECT_FALSE(sound.Has3DProvider());
		EXPECT_EQ(sound.Get2DChannels().GetSize(), 6u);
		EXPECT_EQ(sound.Get3DChannels().GetSize(), 0u);
		EXPECT_FALSE(LoggedLine("allocating 32 channels"));
	}
	{
		backend = std::make_shared<audio::CRecordingBackend>(sound::kSoundProviders, sound::kSoundProviderCount);
		// The first three plain handles succeed and the four after them fail; the first 30 3D
		// handles succeed, and channels 30 and 31 go without.
		backend->failSamplesAfter = 3;
		backend->fail3DSamplesAfter = 30;
		MarkLog();
		CSoundSystem sound(backend);
		int digital = 0;
		for (const std::string& line : Logged(true))
			digital += line == "[WARN] miles error while allocating digital channel: no sample handle";
		EXPECT_EQ(digital, 4) << "radio and six channels, three handles";
		EXPECT_TRUE(LoggedLine("[WARN] miles error while allocating 3d channel 30: no 3D sample handle", true));
		EXPECT_TRUE(LoggedLine("[WARN] miles error while allocating 3d channel 31: no 3D sample handle", true));
		// The channels are there, silent without their handles.
		EXPECT_EQ(sound.Get2DChannels().GetSize(), 6u);
		EXPECT_EQ(sound.Get3DChannels().GetSize(), 32u);
		EXPECT_FALSE(sound.Get3DChannels()[31]->GetSample());
		// 3 plain handles plus 30 3D handles = 33.
		EXPECT_EQ(backend->LiveSamples(), 33);
	}
	// Each released what it had.
	EXPECT_EQ(backend->LiveSamples(), 0);
}

TEST_F(SoundService, TheListenerMovesOncePerAllowedUpdateUnlessForced)
{
	// Construction leaves one listener update pending.
	CSoundSystem sound(backend);
	struct SStep
	{
		bool allow;
		float x;
		bool force;
		bool moves;
	};
	const SStep steps[] = {
	    {false, 1, false, true},   // pending after construction
	    {false, 2, false, false},  // no update allowed since
	    {true, 3, false, true},
	    {false, 4, false, false},
	    {false, 5, true, true},    // forced
	    {false, 6, false, false},  // the forced move used the allowance up
	};
	for (const SStep& step : steps) {
		if (step.allow)
			sound.AllowListenerUpdate();
		const int before = Calls("SetListenerPosition");
		MarkLog();
		sound.SetListenerPosition(base::SVector3D(step.x, 2, 3), step.force);
		EXPECT_EQ(Calls("SetListenerPosition") - before, step.moves ? 1 : 0) << step.x;
		// The position is logged with one decimal, so x = 3 logs "(3.0,2.0,3.0)".
		EXPECT_EQ(LoggedLine("sound listener @ (" + std::to_string(static_cast<int>(step.x)) + ".0,2.0,3.0)"),
		          step.moves)
		    << step.x;
	}
	// The last move that went through was the forced one to x = 5.
	EXPECT_FLOAT_EQ(backend->listenerPosition.x, 5);
	EXPECT_FLOAT_EQ(backend->listenerPosition.z, 3);

	MarkLog();
	sound.SetListenerOrientation(base::SVector3D(1, 0, 0), base::SVector3D(0, 1, 0));
	EXPECT_TRUE(LoggedLine("sound listener face (1.0,0.0,0.0) up (0.0,1.0,0.0)"));
	EXPECT_FLOAT_EQ(backend->listenerFace.x, 1);

	// Without a 3D provider the listener is not there to move.
	WantProvider("none of them");
	// The name set just before matches no provider, so this service has no 3D provider and no
	// listener.
	auto flat = std::make_shared<audio::CRecordingBackend>(sound::kSoundProviders, sound::kSoundProviderCount);
	CSoundSystem twoD(flat);
	twoD.SetListenerPosition(base::SVector3D(1, 1, 1), true);
	twoD.SetListenerOrientation(base::SVector3D(1, 0, 0), base::SVector3D(0, 1, 0));
	EXPECT_FALSE(flat->Called("SetListener"));
}

TEST_F(SoundService, TheTickerRunsItsStepsOnTheGameTickOfItsOwnProperty)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	{
		// No "\GameTickers": no ticker.
		CSteppedSoundSystem sound(backend);
		// Without the "\GameTickers" folder, registration creates nothing and the property stays
		// 0.
		sound.RegisterTicker();
		EXPECT_EQ(sound.GetTickerProperty(), 0);
	}
	const gdb::FolderId tickers = db->CreateFolder(0, "GameTickers");
	// Another 32-bit property in the same folder, to show that events for it do not reach the
	// sound ticker.
	const gdb::PropertyId other = db->CreateProperty(tickers, "OtherTicker", gdb::fccINT32, 1);
	CSteppedSoundSystem sound(backend);
	MarkLog();
	sound.RegisterTicker();
	const gdb::PropertyId ticker = sound.GetTickerProperty();
	ASSERT_NE(ticker, 0);
	// Registration adds "SoundTicker" as a 32-bit property in the tickers folder and logs its id
	// in hex.
	EXPECT_EQ(db->GetPropertyIDIfExists(tickers, "SoundTicker", true), ticker);
	EXPECT_EQ(db->GetPropertyFCC(ticker), static_cast<uint32_t>(gdb::fccINT32));
	char line[64];
	snprintf(line, sizeof line, "registering soundticker pid %x", static_cast<unsigned>(ticker));
	EXPECT_EQ(Logged(), std::vector<std::string>{line});

	// The tick event on another property, and another event on the ticker's own property, both run
	// nothing.
	db->FireEvent(kGameTick, other, 0);
	db->FireEvent(gdb::gdbEventChanged, ticker, 0);
	EXPECT_TRUE(sound.steps.empty()) << "another property, another event";
	// A tick fired on the whole folder reaches the ticker, which runs radio, monitor and fades in
	// that order.
	db->FireEventInFolder(tickers, kGameTick);
	EXPECT_EQ(sound.steps, (std::vector<std::string>{"radio", "monitor", "fades"}));
	// Registering again adds no second handler: one tick adds three steps, six in all.
	sound.RegisterTicker();
	db->FireEvent(kGameTick, ticker, 0);
	EXPECT_EQ(sound.steps.size(), 6u) << "registered once";

	// Shutdown deletes the ticker property and resets its id, so later folder ticks run nothing.
	sound.ShutdownDriver();
	EXPECT_FALSE(db->PropertyExists(ticker));
	EXPECT_EQ(sound.GetTickerProperty(), 0);
	sound.steps.clear();
	db->FireEventInFolder(tickers, kGameTick);
	EXPECT_TRUE(sound.steps.empty());
}

TEST_F(SoundService, ShutdownReleasesInOrderAndOnlyOnce)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const gdb::FolderId tickers = db->CreateFolder(0, "GameTickers");
	const gdb::PropertyId other = db->CreateProperty(tickers, "OtherTicker", gdb::fccINT32, 1);
	// Built with new because Release below ends it, after a shutdown that has run twice.
	auto* sound = new CSoundSystem(backend);
	sound->RegisterTicker();
	const gdb::FolderId sounds = sound->GetSoundsFolder();
	// Cleared so that the journal holds only what shutdown does.
	backend->journal.clear();

	sound->ShutdownDriver();
	// Radio (handle 1), 3D channels from the last (39 down to 8), the 2D
	// channels from the last (7 down to 2), listener, provider, driver, library.
	std::vector<std::string> expected = {"EndSample 1", "ReleaseSample 1"};
	// Handles 8 to 39 are the 3D channels, released from the last one down.
	for (int h = 39; h >= 8; --h)
		expected.insert(expected.end(), {"End3DSample " + std::to_string(h), "Release3DSample " + std::to_string(h)});
	for (int h = 7; h >= 2; --h)
		expected.insert(expected.end(), {"EndSample " + std::to_string(h), "ReleaseSample " + std::to_string(h)});
	expected.insert(expected.end(), {"CloseListener 1", "CloseProvider 1", "CloseDigitalDriver 1", "Shutdown"});
	EXPECT_EQ(backend->journal, expected);
	// Shutdown deletes the sounds folder, so afterwards no sound key is found.
	EXPECT_FALSE(db->FolderExists(sounds));
	EXPECT_NE(db->GetFolderID("\\Sound\\Files"), 0) << "files and environments stay";
	EXPECT_FALSE(sound->HasDigitalDriver());
	EXPECT_FALSE(sound->Has3DProvider());
	EXPECT_EQ(sound->GetSoundKey("anything"), 0);

	backend->journal.clear();
	// A second shutdown, a forced listener move and a play by name no longer reach the back end;
	// the journal stays empty through the release.
	sound->ShutdownDriver();
	sound->SetListenerPosition(base::SVector3D(1, 2, 3), true);
	// Playing after shutdown gives the invalid id.
	EXPECT_EQ(sound->Play2DByName("shot", 1), sound::kInvalidSoundId);
	MarkLog();
	sound->Release();
	EXPECT_TRUE(backend->journal.empty()) << "nothing is released twice";
	// The release logs only the destructor line.
	EXPECT_EQ(Logged(), std::vector<std::string>{"sound system destructor"});
	// The ticker's handler went with it: 32-bit properties do not reach it.
	db->FireEventInFolder(tickers, kGameTick);
	// Both events fire after the service is gone and must reach no handler of it.
	db->FireEvent(kGameTick, other, 0);
}

TEST_F(SoundService, PlayIsAConsoleCommandWhileTheServiceLives)
{
	auto* sound = new CSoundSystem(backend);
	void* context = nullptr;
	// Constructing the service registers "play" with the service itself as its context.
	EXPECT_NE(console->GetCommand("play", &context), nullptr);
	EXPECT_EQ(context, sound);
	console->ExecCommand("/play shot");
	// With and without an argument, the console knows the command.
	console->ExecCommand("/play");
	for (const SConsoleLine& line : console->GetLines())
		EXPECT_EQ(std::string(line.stripped.c_str()).find("Unknown Command"), std::string::npos);
	// The service holds one reference on the resource system besides the fixture's own.
	EXPECT_EQ(resources->GetRefCnt(), 2) << "the service holds the resource system";
	sound->Release();
	// The release removes the command, and the resource system's count drops back to 1.
	EXPECT_EQ(console->GetCommand("play", nullptr), nullptr) << "no command with a freed context";
	EXPECT_EQ(resources->GetRefCnt(), 1);
	EXPECT_EQ(console->GetRefCnt(), 1);
}
