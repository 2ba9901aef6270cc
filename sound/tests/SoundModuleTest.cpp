// The script module "Sound" in the embedded interpreter, for the real and
// the silent service; the console command "play"; the channel monitor.
#include "sound/tests/SoundTestUtil.h"

#include "engine/gdb/GameRecords.h"
#include "engine/gdb/MsgSys.h"
#include "render/device/NullDevice.h"
#include "render/scene/Brell3D.h"
#include "render/scene/SceneGraphParser.h"
#include "render/scene/tests/RecordingServices.h"
#include "script/ScriptSystem.h"
#include "sound/Channel.h"
#include "sound/DummySoundSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using soundtest::k3DHandle;
using soundtest::kRadioHandle;
using soundtest::Playback;

// The smallest bootstrap with Init and Free, so Init of the script system can run without the real
// scripts.
constexpr const char* kBootstrap = "def Init(server):\n    pass\n\ndef Free():\n    pass\n";
// Evaluates an expression: its repr, or "Type: message".
constexpr const char* kEvaluator =
    "import Sound\n"
    "def Eval(text):\n"
    "    try:\n"
    "        return repr(eval(text))\n"
    "    except Exception as e:\n"
    "        return type(e).__name__ + ': ' + str(e)\n";

// The script system with the module of the services made before Start.
class CScripts
{
public:
	// The message system is registered before the script singleton is created, and it stays
	// registered until the singleton is deleted in the destructor.
	CScripts()
	{
		m_pMsgSys = new CMsgSys();
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, m_pMsgSys);
		IScriptSystem::CreateSingleton();
	}
	// Releases the script before Finalize, then deletes the singleton, and only then unregisters
	// and releases the message system, undoing the constructor in reverse.
	~CScripts()
	{
		if (m_pScript)
			m_pScript->Release();
		IScriptSystem::m_pSingleton->Finalize();
		IScriptSystem::DeleteSingleton();
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, nullptr);
		m_pMsgSys->Release();
	}
	// Writes both scripts under the install root's Bin\python before Init, then compiles
	// SoundEval.py. The file object is released once CreateScript has been given it.
	void Start(const rsctest::CTempRoot& root)
	{
		const auto folder = root.root / "Bin" / "python";
		rsctest::CTempRoot::WriteAt(folder / "Bootstrap.py", kBootstrap);
		rsctest::CTempRoot::WriteAt(folder / "SoundEval.py", kEvaluator);
		IScriptSystem::m_pSingleton->Init();
		base::CStdFile* file = new base::CStdFile(base::CreatePathName("$0\\Bin\\python\\SoundEval.py").c_str());
		m_pScript = IScriptSystem::m_pSingleton->CreateScript(file);
		file->Release();
	}
	// Answers "<no result>" if Start never made a script or the call's result cannot be turned
	// into text; otherwise it returns the evaluator's repr or error line.
	std::string Eval(const std::string& expression)
	{
		base::CString text;
		if (!m_pScript || !m_pScript->ResultToString(m_pScript->CallFunction("Eval", "s", expression.c_str()), text))
			return "<no result>";
		return text.c_str();
	}

private:
	CMsgSys* m_pMsgSys = nullptr;
	CScript* m_pScript = nullptr;
};

using SRows = std::vector<std::pair<std::string, std::string>>;

class SoundModule : public Playback
{
protected:
	// The script system exists before the service registers its module.
	std::unique_ptr<CSoundSystem> MakeService() override
	{
		scripts = std::make_unique<CScripts>();
		return Playback::MakeService();
	}
	// The renderer singleton and the script system go first, before the Playback teardown.
	void TearDown() override
	{
		IBrell3D::DeleteSingleton();
		scripts.reset();
		Playback::TearDown();
	}
	void Check(const SRows& rows)
	{
		for (const auto& [expression, expected] : rows)
			EXPECT_EQ(scripts->Eval(expression), expected) << expression;
	}

	// Made in MakeService, so it exists before the service registers the "Sound" module.
	std::unique_ptr<CScripts> scripts;
};

// The monitor's window, visible or not.
class CFakeWindow final : public sound::IChannelMonitorWindow
{
public:
	bool IsVisible() override { return visible; }
	void SetText(const char* value) override
	{
		text = value;
		// Counts SetText calls, so a test can prove that a hidden window is never written to.
		++texts;
	}
	bool visible = false;
	std::string text;
	int texts = 0;
};

class CMonitoredSoundSystem : public CSoundSystem
{
public:
	using CSoundSystem::CSoundSystem;
	CFakeWindow* window = nullptr;
	int lookups = 0;

protected:
	// Counts every lookup, so a test can see whether a found window is kept or looked for again on
	// each tick.
	sound::IChannelMonitorWindow* FindChannelMonitorWindow() override
	{
		++lookups;
		return window;
	}
};

class ChannelMonitor : public Playback
{
protected:
	std::unique_ptr<CSoundSystem> MakeService() override { return std::make_unique<CMonitoredSoundSystem>(backend); }
	// The cast holds because this fixture's MakeService always creates a CMonitoredSoundSystem.
	CMonitoredSoundSystem& Monitored() { return static_cast<CMonitoredSoundSystem&>(*sound); }
};

std::string IdleLine(int channel)
{
	char line[64];
	// An idle channel's line: the number right-aligned in two places, then dashes where distance,
	// volume and file would go.
	snprintf(line, sizeof line, "Ch %2d: ----- ---- ---\n", channel);
	return line;
}

}  // namespace

TEST_F(SoundModule, ScriptsReachTheService)
{
	// 3D sounds take scene positions: world positions less the renderer's offset.
	IBrell3D::CreateSingleton();
	ASSERT_NE(IBrell3D::m_pSingleton, nullptr);
	IBrell3D::m_pSingleton->m_vSceneOffset = base::SVector3D(100, 0, -50);
	config.language = "d\xe9";
	ASSERT_GE(sound->GetScriptModuleId(), 0);
	scripts->Start(root);
	// ActTime is set before the calls that play.
	base::blGlobal.ActTime = 2000;
	Check({
	    {"Sound.InvalidSoundID, Sound.sndprioAtmosphere, Sound.sndprioLow2D, Sound.sndprioPlayer, Sound.sndprioShot, "
	     "Sound.sndprioVehicle, Sound.sndprioVoice, Sound.sndprioGameEvent, Sound.sndprioBGM",
	     "(-1, 10, 30, 70, 100, 120, 150, 180, 200)"},
	    {"Sound.Play2D('shot') >> 16, Sound.Play2D('nothing')", "(10000, -1)"},
	    {"Sound.IsPlaying(Sound.InvalidSoundID), Sound.IsPlaying(40 << 16)", "(0, 0)"},
	    {"Sound.IsPlaying(Sound.Play2D('music'))", "1"},
	    {"Sound.Play3D('gun3d', 100, 0, -45) >> 16", "0"},
	    {"Sound.PlayRadio('voice'), Sound.PlayRadio('shot', 1.5, 0.25)", "(None, None)"},
	    {"Sound.SetEnvironment('nothing'), Sound.SetDefaultEnvironment()", "(None, None)"},
	    {"Sound.SetDefaultSoundInfo(120, 0.5), Sound.StopAllSounds()", "(None, None)"},
	    {"Sound.GetLocalizedSoundName('shot')", "'d\\udce9_misc_shot'"},
	    {"Sound.GetCurrentProvider(), Sound.GetSoundProviders()",
	     "('Miles Fast 2D Positional Audio', ('Miles Fast 2D Positional Audio', 'OpenAL Soft'))"},
	    {"Sound.Play2D(5)", "TypeError: Play2D() argument 1 must be str, not int"},
	    {"Sound.Play3D('gun3d', 1, 2)", "TypeError: Play3D() takes at least 4 arguments (3 given)"},
	    {"Sound.FadeOut(1)", "TypeError: FadeOut() takes exactly 2 arguments (1 given)"},
	    {"Sound.Stop('x')", "TypeError: 'str' object cannot be interpreted as an integer"},
	});
	// "Play3D" took a world position: scene (0, 0, 5).
	EXPECT_FLOAT_EQ(backend->samples[k3DHandle - 1].position.x, 0.0f);
	EXPECT_FLOAT_EQ(backend->samples[k3DHandle - 1].position.z, 5.0f);
	// "PlayRadio" without time-out and volume: 3 s at full volume; the voice
	// went onto the free radio, the shot was queued until StopAllSounds.
	EXPECT_TRUE(LoggedLine("sound: enqueueing voice vol 1.000000 timeout 3.000000"));
	EXPECT_TRUE(LoggedLine("sound: enqueueing shot vol 0.250000 timeout 1.500000"));
	EXPECT_TRUE(sound->GetRadioChannel()->GetQueue().Empty());
	EXPECT_FALSE(sound->GetRadioChannel()->IsPlaying());
	EXPECT_TRUE(LoggedLine("setting sound env to \"\" wet -1.000000"));
	// A mismatch calls nothing: no channel was looked for.
	MarkLog();
	Check({{"Sound.Play2D(None, 1.0)", "TypeError: Play2D() argument 1 must be str, not None"}});
	// The argument check fails before the service is called, so no channel search is logged.
	EXPECT_FALSE(LoggedLine("finding 2d channel for pri 100"));
}

// The offset is the one the scene camera's start point sets: after
// "sgp.InitCamera(1000, 2000)" and a camera update, a sound at world
// (1001, 5, 2000) plays at scene (1, 5, 0).
TEST_F(SoundModule, Play3DPlaysWhereInitCameraPutTheSceneOrigin)
{
	// A null render device replaces the current one for the test's length and is put back at the
	// end.
	IBrell3DHal* savedDevice = IBrell3DHal::m_pSingleton;
	auto* device = new CNulls3DDirectX8(nullptr);
	IBrell3DHal::m_pSingleton = device;
	IBrell3D::CreateSingleton();
	gdb::IGameDataBase& db = Db();
	db.CreateFolderBranch("\\SceneGraph\\");
	const gdb::PropertyId camera =
	    db.CreateProperty(db.GetFolderID("\\SceneGraph"), "The_cam", gdb::fccT_CAMERA, 1);
	// The lock and unlock give the camera property its data before the scene parser reads it.
	db.Lock(camera, nullptr, nullptr, 0);
	db.Unlock(camera);
	scenedriver::TJournal journal;
	scenedriver::CRecordingServices services(journal);
	auto driver = std::make_unique<CSceneGraphParser>(&services);
	scripts->Start(root);
	Check({{"__import__('sgp').InitCamera(1000, 2000)", "None"}});
	// The camera update applies the start point, making the scene offset (1000, 0, 2000).
	driver->UpdateCamera();
	base::blGlobal.ActTime = 2000;
	Check({{"Sound.Play3D('gun3d', 1001, 5, 2000) >> 16", "0"}});
	const auto& played = backend->samples[k3DHandle - 1].position;
	EXPECT_FLOAT_EQ(played.x, 1.0f);
	EXPECT_FLOAT_EQ(played.y, 5.0f);
	EXPECT_FLOAT_EQ(played.z, 0.0f);
	driver.reset();
	IBrell3D::DeleteSingleton();
	IBrell3DHal::m_pSingleton = savedDevice;
	device->Release();
}

TEST_F(SoundModule, TheSilentServiceAnswersScriptsToo)
{
	// The real one goes; the silent one of the server takes the module.
	sound.reset();
	{
		CDummySoundSystem silent;
		scripts->Start(root);
		Check({
		    {"Sound.Play2D('shot'), Sound.Play3D('shot', 1, 2, 3, 0.5), Sound.IsPlaying(-1)", "(-1, -1, 0)"},
		    {"Sound.PlayRadio('shot'), Sound.StopAllSounds(), Sound.SetEnvironment('cave')", "(None, None, None)"},
		    {"Sound.GetSoundProviders()", "('Miles Fast 2D Positional Audio', 'OpenAL Soft')"},
		    {"Sound.GetLocalizedSoundName('shot')", "'en_misc_shot'"},
		});
	}
	// With no service left the module still answers.
	Check({{"Sound.Play2D('shot'), Sound.IsPlaying(5), Sound.Stop(5)", "(-1, 0, None)"}});
}

TEST_F(Playback, PlayIsAConsoleCommandThatPlaysByName)
{
	// "/play" without a name plays nothing; with a name it plays on the first 2D channel at volume
	// 1.
	console->ExecCommand("/play");
	EXPECT_FALSE(sound->Get2DChannels()[0]->IsPlaying()) << "no name, no sound";
	console->ExecCommand("/play shot");
	EXPECT_EQ(sound->Get2DChannels()[0]->GetKey(), Key("shot"));
	EXPECT_FLOAT_EQ(sound->Get2DChannels()[0]->GetVolume(), 1.0f);
}

TEST_F(ChannelMonitor, TheWindowShowsWhatEvery3DChannelPlays)
{
	// With no window, each tick looks for one again.
	Tick();
	EXPECT_EQ(Monitored().lookups, 1);
	Tick();
	EXPECT_EQ(Monitored().lookups, 2) << "looked up again while there is none";
	CFakeWindow window;
	Monitored().window = &window;
	Tick();
	Tick();
	EXPECT_EQ(Monitored().lookups, 3) << "kept once found";
	EXPECT_EQ(window.texts, 0) << "hidden";

	window.visible = true;
	// (3, 0, 4) is 5 units away and shows as "50m", ten times the distance. (0, 60, 0) is 60 away,
	// shows as "600m" and plays the description's far file.
	sound->Play3DByName("gun3d", base::SVector3D(3, 0, 4), 0.5f);   // 5 away
	sound->Play3DByName("gun3d", base::SVector3D(0, 60, 0), 1.0f);  // the far file
	Tick();
	std::string expected = "Ch  0:   50m 0.50 tone\nCh  1:  600m 1.00 far\n";
	// Channels 2 to 31 are idle, so all 32 3D channels get a line.
	for (int i = 2; i < 32; ++i)
		expected += IdleLine(i);
	EXPECT_EQ(window.text, expected);
	char text[4000];
	sound->ChannelMonitorText(text, sizeof text);
	EXPECT_EQ(std::string(text), expected) << "one function makes the text";
	// A buffer too small for all the lines holds the whole lines that fit.
	sound->ChannelMonitorText(text, 30);
	EXPECT_EQ(std::string(text), "Ch  0:   50m 0.50 tone\n");

	// Without a provider there is nothing to show.
	WantProvider("none");
	auto flat = std::make_shared<audio::CRecordingBackend>(sound::kSoundProviders, sound::kSoundProviderCount);
	sound.reset();
	CSoundSystem twoD(flat);
	twoD.ChannelMonitorText(text, sizeof text);
	EXPECT_STREQ(text, "n/a");
}
