// The owner of the sound service: the silent service of the server, the
// singleton with references held past DeleteSingleton, the inert answer of
// GetSingleton, the localised names and the crash stop.
#include "sound/tests/SoundTestUtil.h"

#include "sound/DummySoundSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using soundtest::SoundService;

struct SServer
{
	// Sets the global server flag for the scope and puts the saved value back on destruction, so
	// the tests that follow see the mode they started in.
	explicit SServer(bool server) : saved(base::blGlobal.bIsServer) { base::blGlobal.bIsServer = server; }
	~SServer() { base::blGlobal.bIsServer = saved; }
	bool saved;
};

}  // namespace

TEST_F(SoundService, TheServerGetsTheSilentServiceThatAnswersNeutrally)
{
	SServer server(true);
	// An empty language leaves the localised name with no prefix, which gives the "_misc_shot"
	// expected further down.
	config.language = "";
	ISoundSystem::CreateSingleton();
	ISoundSystem* first = ISoundSystem::m_pSingleton;
	ASSERT_NE(dynamic_cast<CDummySoundSystem*>(first), nullptr);
	// A second CreateSingleton while one exists must not replace it; the check that follows proves
	// that the first object is still the singleton.
	ISoundSystem::CreateSingleton();
	EXPECT_EQ(ISoundSystem::m_pSingleton, first) << "the first one stays";
	void* registered = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_SOUNDSYSTEM, &registered, "test");
	EXPECT_EQ(registered, static_cast<base::IBComInterface*>(first));
	// Gives back the reference the query took, so that the DeleteSingleton below can drop the last
	// one and log the destructor.
	first->Release();

	ISoundSystem& s = *first;
	const base::SVector3D at(1, 2, 3);
	s.Init();
	s.RegisterTicker();
	// Every play call of the silent service answers -1 and touches nothing, whatever key, name or
	// position it gets.
	EXPECT_EQ(s.Play2D(5, 1), -1);
	EXPECT_EQ(s.Play2DByName("shot", 1), -1);
	EXPECT_EQ(s.Play3D(5, at, 1), -1);
	EXPECT_EQ(s.Play3DByName("shot", at, 1), -1);
	EXPECT_FALSE(s.IsPlaying(-1));
	EXPECT_FALSE(s.IsPlaying(0x00010002));
	EXPECT_EQ(s.GetSoundKey("shot"), 0);
	s.QueueSound("radio", 3, 1);
	s.Stop(1);
	s.StopAllSounds();
	s.FadeOut(1, 1);
	s.SetEnvironment("cave");
	s.SetPosition(1, at);
	s.SetVolume(1, 0.5f);
	s.SetPitch(1, 1);
	s.SetListenerPosition(at, true);
	s.SetListenerOrientation(at, at);
	s.SetDefaultSoundInfo(100, 0.5f);
	s.AllowListenerUpdate();
	s.ShutdownDriver();
	EXPECT_STREQ(s.GetLocalizedSoundName("shot"), "_misc_shot");
	// Nothing of its own in the database or the console.
	EXPECT_EQ(gdb::IGameDataBase::m_pSingleton->GetFolderID("\\Sound"), 0);
	EXPECT_EQ(console->GetCommand("play", nullptr), nullptr);

	// Later log checks look only at lines written after this mark, so the destructor line is known
	// to come from the delete.
	MarkLog();
	ISoundSystem::DeleteSingleton();
	EXPECT_EQ(ISoundSystem::m_pSingleton, nullptr);
	EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_SOUNDSYSTEM));
	EXPECT_TRUE(LoggedLine("dummy sound destructor"));
	// With the singleton already null, the second delete must neither crash nor log.
	ISoundSystem::DeleteSingleton();  // nothing left: nothing happens
}

TEST_F(SoundService, AServiceStillHeldIsShutDownAtOnceAndFreedAtItsLastRelease)
{
	auto* sound = new CSoundSystem(backend);
	ISoundSystem::m_pSingleton = sound;
	base::InstanceMill.RegisterObject(base::IID_SOUNDSYSTEM, sound);
	// The extra reference stands for a holder such as an effect; it is the one reference the
	// warning below counts.
	sound->AddRef();  // an effect keeps it

	MarkLog();
	ISoundSystem::DeleteSingleton();
	EXPECT_EQ(ISoundSystem::m_pSingleton, nullptr);
	EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_SOUNDSYSTEM));
	EXPECT_TRUE(LoggedLine("sound system destructor"));
	EXPECT_TRUE(LoggedLine("[WARN] sound system shut down while 1 references still hold it; it goes with the last",
	                       true));
	// The shutdown runs at once even though the object lives on: samples are freed, the driver is
	// closed and the "play" command is gone.
	EXPECT_EQ(backend->LiveSamples(), 0);
	EXPECT_FALSE(backend->driverOpen);
	EXPECT_EQ(console->GetCommand("play", nullptr), nullptr);

	// The holder still reaches a live, silent object.
	EXPECT_EQ(sound->Play3DByName("shot", base::SVector3D(0, 0, 0), 1), sound::kInvalidSoundId);
	sound->SetListenerPosition(base::SVector3D(1, 2, 3), true);
	// The journal and the log are emptied first, so the two checks below prove the last Release
	// frees the object without reaching the backend or repeating the shutdown.
	backend->journal.clear();
	MarkLog();
	sound->Release();
	EXPECT_TRUE(backend->journal.empty());
	EXPECT_TRUE(Logged().empty()) << "the shutdown ran once";
}

TEST_F(SoundService, WithoutAServiceGetSingletonGivesAnInertOne)
{
	ASSERT_EQ(ISoundSystem::m_pSingleton, nullptr);
	CAssertWatch watch;
	// With no service, GetSingleton raises an assertion but still hands back a usable inert object
	// instead of a null reference.
	ISoundSystem& inert = ISoundSystem::GetSingleton();
	EXPECT_EQ(watch.Texts(), std::vector<std::string>{"SoundSystem Singleton object does not exist"});
	EXPECT_EQ(inert.Play2DByName("shot", 1), -1);
	EXPECT_FALSE(inert.IsPlaying(-1));
	inert.ShutdownDriver();
	// Each call gives the same inert object, and GetSingletonPtr still reports that no real
	// service exists.
	EXPECT_EQ(&ISoundSystem::GetSingleton(), &inert);
	EXPECT_EQ(ISoundSystem::GetSingletonPtr(), nullptr);
	EXPECT_EQ(watch.Raised(), 3u);
}

TEST_F(SoundService, LocalisedNamesAreCutToTheirBuffer)
{
	CSoundSystem real(backend);
	CDummySoundSystem silent;
	struct SRow
	{
		const char* language;
		std::string name, expected;
	};
	const std::string longName(300, 'x');
	const SRow rows[] = {
	    {"en", "shot", "en_misc_shot"},
	    {"", "shot", "_misc_shot"},
	    {"de", "", "de_misc_"},
	    {"en", longName, "en_misc_" + std::string(99 - 8, 'x')},
	};
	for (const SRow& row : rows) {
		config.language = row.language;
		EXPECT_EQ(real.GetLocalizedSoundName(row.name.c_str()), row.expected) << row.language << row.name.size();
		EXPECT_EQ(silent.GetLocalizedSoundName(row.name.c_str()), row.expected) << row.language << row.name.size();
	}
	// A null name is handled like an empty one; the language is still "en", left over from the
	// last row.
	EXPECT_STREQ(real.GetLocalizedSoundName(nullptr), "en_misc_");
	base::pFrameworkConfig = nullptr;
	EXPECT_STREQ(real.GetLocalizedSoundName("shot"), "_misc_shot") << "no configuration: no language";
}

// EXPECT_EXIT runs the body in a child process. std::_Exit ends it without running destructors, so
// the teardown never reaches the backend, and only the exit code carries the result.
TEST_F(SoundService, AfterTheCrashStopNothingReachesTheAudioLayer)
{
	// The stop lasts for the process: it is tried in a child.
	EXPECT_EXIT(
	    {
		    auto* sound = new CSoundSystem(backend);
		    gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		    const gdb::FolderId tickers = db->CreateFolder(0, "GameTickers");
		    sound->RegisterTicker();
		    const size_t calls = backend->journal.size();
		    sound::StopAfterCrash();
		    sound::StopAfterCrash();
		    sound->SetListenerPosition(base::SVector3D(1, 2, 3), true);
		    sound->SetListenerOrientation(base::SVector3D(1, 0, 0), base::SVector3D(0, 1, 0));
		    db->FireEventInFolder(tickers, static_cast<gdb::EgdbEvent>(7));
		    sound->ShutdownDriver();
		    const bool untouched = sound::IsStoppedAfterCrash() && backend->journal.size() == calls &&
		                           backend->driverOpen && backend->LiveSamples() == 39;
		    std::_Exit(untouched ? 0 : 1);
	    },
	    ::testing::ExitedWithCode(0), "");
	// The child's stop never reaches the parent process, so the fixture's later tests still reach
	// the audio layer.
	EXPECT_FALSE(sound::IsStoppedAfterCrash());
}
