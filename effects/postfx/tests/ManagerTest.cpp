// The post-effect manager: switching, timers and fades, sounds, the
// visible-object list and the console commands.
#include "effects/postfx/tests/PostFXTest.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace postfxtest;

namespace {

// A two-second timed effect with a forced technique, a sound and lights disabled, so switching it
// on and off touches sound, fog, technique and lights.
constexpr const char* kTimed =
    "<timed iFXPass='2'><Material sForceTechnique='t1'/><Timer iDuration='2'/><Sound sSoundName='hum'/>"
    "<LightDesc iDisableLights='1'/></timed>";

class Manager : public CPostFXTest
{
protected:
	void SetUp() override
	{
		CPostFXTest::SetUp();
		// The key must be set before each test loads kTimed so the sound resolves.
		sound->SetKey("hum", 7);
	}
	size_t Count(const std::vector<std::string>& calls, const std::string& prefix)
	{
		// rfind with position 0 only matches at the start, so this counts calls that begin with
		// the prefix.
		return static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
		                                         [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
	}
};

}  // namespace

TEST_F(Manager, SwitchingOnTwiceChangesNothing)
{
	CPostFX& m = Load(kTimed);
	const int fx = m.FindOrLoadFX("timed");
	sound->ClearCalls();
	terrain->calls.clear();
	device->ClearCalls();
	m.SetFXActive(fx, true);
	EXPECT_EQ(Count(sound->Calls(), "Play2D"), 1u);
	EXPECT_EQ(terrain->calls, std::vector<std::string>{"TerrainFog 1"});
	EXPECT_EQ(device->CallsOf("SelectTechnique"), std::vector<std::string>{"SelectTechnique t1"});
	EXPECT_EQ(impostors.redraws, 1);
	// A second switch-on plays no sound and sets no fog again.
	m.SetFXActive(fx, true);
	EXPECT_EQ(Count(sound->Calls(), "Play2D"), 1u);
	EXPECT_EQ(terrain->calls.size(), 1u);
	// Off: the sound stops, light 7 goes off, the forcing ends.
	m.SetFXActive(fx, false);
	EXPECT_EQ(Count(sound->Calls(), "Stop"), 1u);
	EXPECT_EQ(device->CallsOf("LightEnable"), std::vector<std::string>{"LightEnable 7 0"});
	EXPECT_EQ(device->CallsOf("SelectTechnique").back(), "SelectTechnique ");
	// Each switch, on and off, redraws the impostors once.
	EXPECT_EQ(impostors.redraws, 2);
	EXPECT_EQ(Record(fx).soundId, -1);
}

TEST_F(Manager, ThePlainTimerEndsTheEffect)
{
	CPostFX& m = Load(kTimed);
	const int fx = m.FindOrLoadFX("timed");
	// Started at 640 with a 2000 ms duration: 1640 gives progress 0.5, 2639 is still on and 2640
	// ends it.
	AtLogicTime(640);
	m.SetFXActive(fx, true);
	AtLogicTime(1640);
	m.Update();
	EXPECT_FLOAT_EQ(m.GetFXProgress(fx), 0.5f);
	EXPECT_TRUE(m.IsActive(fx));
	AtLogicTime(2639);
	m.Update();
	EXPECT_TRUE(m.IsActive(fx));
	AtLogicTime(2640);
	m.Update();
	EXPECT_FLOAT_EQ(m.GetFXProgress(fx), 1.0f);
	EXPECT_FALSE(m.IsActive(fx));

	// Speed 2: the progress runs on past 1.0, the end stays at the duration.
	AtLogicTime(3000);
	m.SetFXActive(fx, true);
	m.SetFXParams(fx, 2.0f, 1.0f);
	AtLogicTime(4000);
	m.Update();
	// At speed 2, one second of a two-second timer gives progress 1.0, yet the effect stays on.
	EXPECT_FLOAT_EQ(m.GetFXProgress(fx), 2.0f * 1000.0f / 2000.0f);
	AtLogicTime(4950);
	m.Update();
	EXPECT_FLOAT_EQ(m.GetFXProgress(fx), 1.95f);
	EXPECT_TRUE(m.IsActive(fx));
	AtLogicTime(5000);
	m.Update();
	// The end is still start plus duration, 3000 + 2000.
	EXPECT_FALSE(m.IsActive(fx));
	// Switching on resets speed and intensity.
	m.SetFXActive(fx, true);
	EXPECT_FLOAT_EQ(Record(fx).timer.speed, 1.0f);
}

TEST_F(Manager, FadesRunOutAndSwitchingOnRestoresTheTimer)
{
	CPostFX& m = Load(kTimed);
	const int fx = m.FindOrLoadFX("timed");
	m.FadeInFX(fx, 0.5f);  // inactive: nothing
	EXPECT_EQ(Record(fx).timer.fadeMode, PFX_FADE_TIMER);
	AtLogicTime(1000);
	m.SetFXActive(fx, true);
	// FadeOutFX sets the duration to 500 ms with progress running down from 1: 250 ms in it is
	// 0.5.
	m.FadeOutFX(fx, 0.5f);
	EXPECT_EQ(Record(fx).timer.duration, 500u);
	AtLogicTime(1000);
	m.Update();
	EXPECT_FLOAT_EQ(m.GetFXProgress(fx), 1.0f);
	AtLogicTime(1250);
	m.Update();
	EXPECT_FLOAT_EQ(m.GetFXProgress(fx), 0.5f);
	AtLogicTime(1564);
	m.Update();
	// Past 1500 the fade has ended: the mode is PFX_FADE_NONE and progress -1, but the effect
	// stays on.
	EXPECT_EQ(Record(fx).timer.fadeMode, PFX_FADE_NONE);
	EXPECT_FLOAT_EQ(m.GetFXProgress(fx), -1.0f);
	EXPECT_TRUE(m.IsActive(fx));
	// Off and on again: the plain timer is back (over the fade's 500 ms,
	// which replaced the definition's duration) and ends the effect.
	m.SetFXActive(fx, false);
	m.SetFXActive(fx, true);
	EXPECT_EQ(Record(fx).timer.fadeMode, PFX_FADE_TIMER);
	AtLogicTime(1564 + 250);
	m.Update();
	EXPECT_FLOAT_EQ(m.GetFXProgress(fx), 0.5f);
	AtLogicTime(1564 + 500);
	m.Update();
	EXPECT_FALSE(m.IsActive(fx));
	// A fade of no time ends at once, the effect stays on.
	m.SetFXActive(fx, true);
	m.FadeInFX(fx, 0.0f);
	m.Update();
	EXPECT_EQ(Record(fx).timer.fadeMode, PFX_FADE_NONE);
	EXPECT_TRUE(m.IsActive(fx));
}

TEST_F(Manager, BadIndicesAnswerNeutrally)
{
	CPostFX& m = Load(kTimed);
	m.FindOrLoadFX("timed");
	// 1 is one past the only effect; every call with these indices is ignored.
	for (int index : {-1, 1, 99, -7}) {
		SCOPED_TRACE(index);
		EXPECT_FALSE(m.IsActive(index));
		EXPECT_FLOAT_EQ(m.GetFXProgress(index), -1.0f);
		m.SetFXActive(index, true);
		m.SetFXParams(index, 2.0f, 2.0f);
		m.FadeInFX(index, 1.0f);
		m.FadeOutFX(index, 1.0f);
	}
	EXPECT_EQ(m.GetEffectCount(), 1);
	// Effect 0 stays off, so none of the calls reached it.
	EXPECT_FALSE(m.IsActive(0));
}

TEST_F(Manager, StartFXRestartsARunningEffect)
{
	CPostFX& m = Load(kTimed);
	AtLogicTime(100);
	console->ExecCommand("!startfx timed");
	EXPECT_EQ(Printed(), std::vector<std::string>{"started fx 'timed' with id = 0"});
	// The first sound id is kept so the restart can be shown to play a new one.
	const int32_t first = Record(0).soundId;
	AtLogicTime(900);
	sound->ClearCalls();
	console->ExecCommand("!startfx timed");
	EXPECT_EQ(Count(sound->Calls(), "Stop"), 1u);
	EXPECT_EQ(Count(sound->Calls(), "Play2D"), 1u);
	EXPECT_NE(Record(0).soundId, first);
	// Restarting sets the start time to the current logic time.
	EXPECT_EQ(Record(0).timer.startTime, 900u);
	EXPECT_TRUE(m.IsActive(0));
}

TEST_F(Manager, TheCommandsTexts)
{
	Load("<a/><b/>");
	const std::string longName(300, 'x');
	struct SRow
	{
		std::string line;
		std::vector<std::string> printed;
	};
	const SRow rows[] = {
	    {"!startfx", {"Usage: startfx [fxname]"}},
	    {"!startfx    ", {"Usage: startfx [fxname]"}},
	    {"!startfx " + longName, {"Usage: startfx [fxname]"}},
	    {"!startfx nothing", {"FX nothing not found in list "}},
	    {"!startfx a", {"started fx 'a' with id = 0"}},
	    {"!startfx b extra", {"started fx 'b' with id = 1"}},
	    {"!endfx", {"Usage: endfx [id]"}},
	    {"!endfx one", {"Usage: endfx [id]"}},
	    {"!endfx 3", {"fx index is out of range (0 - 1)"}},
	    {"!endfx -1", {"fx index is out of range (0 - 1)"}},
	    {"!endfx 99999999999999999999", {"Usage: endfx [id]"}},
	    {"!endfx 1", {}},
	    {"!endfx 1", {}},
	};
	for (const SRow& row : rows) {
		console->ExecCommand(row.line.c_str());
		EXPECT_EQ(Printed(), row.printed) << row.line;
	}
	// Only b was ended, so a is still running.
	EXPECT_TRUE(fx->IsActive(0));
	EXPECT_FALSE(fx->IsActive(1));
}

TEST_F(Manager, TheCommandsNeedTheDeveloperFlag)
{
	Load("<a/>");
	// bFlipMouseButton 0 makes both commands print nothing and load nothing.
	config.bFlipMouseButton = 0;
	console->ExecCommand("!startfx a");
	console->ExecCommand("!endfx 5");
	EXPECT_TRUE(Printed().empty());
	EXPECT_EQ(fx->GetEffectCount(), 0);
	// No effects: the bound printed is -1.
	config.bFlipMouseButton = 1;
	console->ExecCommand("!endfx 0");
	// With no effects loaded the upper bound is count - 1, i.e. -1.
	EXPECT_EQ(Printed(), std::vector<std::string>{"fx index is out of range (0 - -1)"});
}

TEST_F(Manager, EveryActiveEffectThatWantsTheListGetsIt)
{
	CPostFX& m = Load(
	    "<list><Material/><Target iWidth='16' iHeight='16' bRenderVisibleObjectList='1' bReplaceBackBuffer='1' "
	    "iUseDepthBuffer='1'/></list>"
	    "<plain><Material/></plain>");
	const int list = m.FindOrLoadFX("list");
	const int plain = m.FindOrLoadFX("plain");
	gdb::T_SGP3DOBJECT* seen = SceneObject("seen");
	m.Update();
	// Before any active effect wants the list, objects are refused.
	EXPECT_FALSE(m.AddVisibleObject(Visible(seen, 1.0f)));
	m.SetFXActive(list, true);
	m.SetFXActive(plain, true);
	m.Update();
	// The flag is set by Update once an active effect wants the list.
	EXPECT_TRUE(m.GetVisibleListFlag());
	EXPECT_TRUE(m.AddVisibleObject(Visible(seen, 1.0f)));
	// Out of view, or without a simulation object: never taken.
	EXPECT_FALSE(m.AddVisibleObject(Visible(SceneObject("hidden", 1, 1), 1.0f)));
	EXPECT_FALSE(m.AddVisibleObject(Visible(SceneObject("static", 0), 1.0f)));
	// An empty visible object is refused.
	EXPECT_FALSE(m.AddVisibleObject(SVisibleObject{}));
	ASSERT_EQ(m.GetVisibleObjects().GetSize(), 1u);
	EXPECT_EQ(m.GetVisibleObjects()[0].record, seen);
	m.ClearVisibleObjects();
	EXPECT_TRUE(m.GetVisibleObjects().Empty());
	// Inactive effects stop their sounds at the update.
	m.SetFXActive(list, false);
	m.Update();
	// With the list effect off, the next Update clears the flag.
	EXPECT_FALSE(m.GetVisibleListFlag());
}

TEST_F(Manager, NothingRunsInTheServerProcess)
{
	CPostFX& m = Load(kTimed);
	const int fx = m.FindOrLoadFX("timed");
	base::blGlobal.bIsServer = true;
	m.SetFXActive(fx, true);
	m.SetFXParams(fx, 3.0f, 3.0f);
	// In the server process switching on is ignored, and SetFXParams leaves speed at 1.
	EXPECT_FALSE(m.IsActive(fx));
	EXPECT_FLOAT_EQ(Record(fx).timer.speed, 1.0f);
	base::blGlobal.bIsServer = false;
}
