// Force-feedback effects: the effect files loaded at start-up, effects that
// play, stop and change gain as a whole, and their failures.
#include "input/tests/InputTestUtil.h"

#include <cmath>

using namespace inputtest;
using namespace dinput;

namespace {

using Lines = std::vector<std::string>;

// One file with three effects, so its named effect has three parts; kOne holds a single effect.
constexpr const char* kThree = R"(<Effects>
  <Effect Type="Sine" Duration="500"><Periodic Magnitude="5000" Period="100"/></Effect>
  <Effect Type="ConstantForce" Duration="infinite" Gain="8000"><Constant Magnitude="-3000"/></Effect>
  <Effect Type="Spring"><Condition PositiveCoefficient="4000" NegativeCoefficient="4000"/></Effect>
</Effects>)";
constexpr const char* kOne = R"(<Effects><Effect Type="RampForce"><Ramp Start="-100" End="100"/></Effect></Effects>)";

// The calls into the fake devices that hold a text.
int Calls(const std::string& text)
{
	int n = 0;
	// Each call counts once, however often the text appears in it.
	for (const std::string& call : fake::Calls())
		n += call.find(text) != std::string::npos;
	return n;
}

class Effects : public InputService
{
protected:
	void SetUp() override
	{
		InputService::SetUp();
		// The files must exist before Make, since effects are loaded at start-up; the upper-case
		// ".FFE" of quake is still taken, notes.txt is not although its content is valid, and
		// Broken.ffe does not parse.
		m_Root.Write("Data/Input/Effects/Rumble.ffe", kThree);
		m_Root.Write("Data/Input/Effects/quake.FFE", kOne);
		m_Root.Write("Data/Input/Effects/Broken.ffe", "<Effects><Effect");
		m_Root.Write("Data/Input/Effects/notes.txt", kOne);
		fake::SJoystick wheel;
		wheel.ForceFeedback = true;
		fake::AddJoystick(wheel);
		fake::AddJoystick(wheel);
		fake::AddJoystick({});  // plays nothing
		Make();
	}
	CDX8InputDeviceJoystick& Joystick(int i) { return *Input().GetJoysticks().ElementAt(i); }

	CTempRoot m_Root;
	CLogs m_StartLogs;  // from before the start-up
};

}  // namespace

TEST_F(Effects, EveryEffectFileBecomesOneNamedEffectOnEachControllerThatPlaysIt)
{
	ASSERT_EQ(Input().GetJoysticks().GetSize(), 3);
	for (int i = 0; i < 2; ++i) {
		// The effect is named after its file without the extension, on both force-feedback
		// controllers.
		ASSERT_NE(Joystick(i).FindEffect("Rumble"), nullptr) << i;
		EXPECT_EQ(Joystick(i).FindEffect("Rumble")->GetEffectCount(), 3);
		ASSERT_NE(Joystick(i).FindEffect("quake"), nullptr) << i;
		EXPECT_EQ(Joystick(i).FindEffect("Broken"), nullptr);
		EXPECT_EQ(Joystick(i).FindEffect("notes"), nullptr);
	}
	// The controller without force feedback gets no effects, so playing on it gives null.
	EXPECT_EQ(Joystick(2).FindEffect("Rumble"), nullptr);
	EXPECT_EQ(Input().PlayEffect("Rumble", 1, 2), nullptr);
	// One warning for the bad file, however many controllers read it.
	EXPECT_EQ(m_StartLogs.Count("Broken.ffe"), 1);
	// The single warning is the only one logged during start-up.
	EXPECT_EQ(m_StartLogs.Count("[WARN]"), 1) << m_StartLogs.Lines().back();

	// A second effect of a name that is there already is refused.
	EXPECT_FALSE(Joystick(0).LoadEffect("Rumble", (m_Root.root / "Data/Input/Effects/quake.FFE").c_str()));
	// The refused load leaves the first Rumble with its three parts.
	EXPECT_EQ(Joystick(0).FindEffect("Rumble")->GetEffectCount(), 3);
}

TEST_F(Effects, PlayingStartsEveryPartAndAnswersForAllOfThem)
{
	fake::Calls().clear();
	CDX8InputMultiEffect* rumble = Input().PlayEffect("Rumble", 1, 0);
	ASSERT_NE(rumble, nullptr);
	// Playing on joystick 0 reaches each of its three parts, and each starts with a count of 1.
	EXPECT_EQ(Calls("joystick 0: Effect"), 3);
	EXPECT_EQ(Calls("Start 1 0x0"), 3);
	// A count of -5 reaches the parts as 4294967295, and the effect returned is the one FindEffect
	// finds.
	EXPECT_EQ(Input().PlayEffect("Rumble", -5, 1), Joystick(1).FindEffect("Rumble"));
	EXPECT_EQ(Calls("Start 4294967295"), 3);

	// Joystick indexes below zero or past the last controller give null, as does an unknown name.
	for (int joystick : {-1, 3, 100})
		EXPECT_EQ(Input().PlayEffect("Rumble", 1, joystick), nullptr) << joystick;
	EXPECT_EQ(Input().PlayEffect("Nothing", 1, 0), nullptr);

	// One part that does not start: every part was asked, the answer is false.
	fake::Calls().clear();
	// The fake fails only part 0's start and only this once, so the retry below succeeds.
	fake::Answer(fake::EOp::EffectStart, 0, DIERR_GENERIC);
	CLogs logs;
	EXPECT_FALSE(rumble->Start(1));
	EXPECT_EQ(Calls("Start 1"), 3);
	EXPECT_TRUE(logs.Contains("CDX8InputEffect::Start -> Unkown error"));
	EXPECT_TRUE(rumble->Start(1));

	fake::Calls().clear();
	Input().StopEffect(rumble);
	Input().StopEffect(nullptr);
	// Stopping unloads each of the three parts; the null effect makes no Unload call.
	EXPECT_EQ(Calls("Unload"), 3);
	// The status starts non-zero: GetStatus clears the playing flag of a new effect but leaves
	// uRest at the 5 it was given.
	SEffectStatus status{0, 1, 5};
	fake::Calls().clear();
	CDX8InputEffect single;
	EXPECT_TRUE(single.Create(Joystick(0).GetDevice(), GUID_Sine));
	EXPECT_TRUE(single.GetStatus(&status));
	EXPECT_EQ(status.bPlaying, 0u);
	EXPECT_EQ(status.uRest, 5u);
}

TEST_F(Effects, AmplitudeIsTheGainOfEveryPartClampedToTheFullRange)
{
	CDX8InputMultiEffect* rumble = Joystick(0).FindEffect("Rumble");
	ASSERT_NE(rumble, nullptr);
	struct { float amplitude; const char* gain; } rows[] = {
		{0.5f, "gain 5000"}, {0.33333f, "gain 3333"}, {1.0f, "gain 10000"}, {2.0f, "gain 10000"},
		{-1.0f, "gain 0"}, {std::nanf(""), "gain 0"}, {0.0f, "gain 0"},
	};
	// The gain is amplitude × 10000, truncated and kept within 0 to 10000: 0.33333 gives 3333, 2
	// gives 10000, and -1 and NaN give 0.
	for (const auto& r : rows) {
		fake::Calls().clear();
		Input().SetEffectAmplitude(rumble, r.amplitude);
		EXPECT_EQ(Calls(std::string("SetParameters 0x4 ") + r.gain), 3) << r.amplitude;
	}
	// A null effect is ignored.
	Input().SetEffectAmplitude(nullptr, 0.5f);
}

TEST_F(Effects, EmptyEffectsAndFailedCreations)
{
	CDX8InputMultiEffect none;
	// An effect with no parts cannot start or download, yet stopping and unloading it succeed.
	EXPECT_FALSE(none.Start(1));
	EXPECT_FALSE(none.Download());
	EXPECT_TRUE(none.Stop());
	EXPECT_TRUE(none.Unload());

	CAssertWatch asserts;
	CDX8InputEffect invalid;
	// An invalid single effect asserts on SetAmplitude and refuses to start.
	invalid.SetAmplitude(0.5f);
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'this->IsValid()'.");
	EXPECT_FALSE(invalid.Start(1));
	EXPECT_FALSE(invalid.Create(nullptr, GUID_Sine));
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'NULL != a_pDevice'.");
	EXPECT_FALSE(invalid.Create(Joystick(0).GetDevice(), static_cast<const DIFILEEFFECT*>(nullptr)));
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'NULL != a_pDIFileEffect'.");

	// A file whose first effect the device refuses gives no entry.
	CLogs logs;
	// The first CreateEffect fails, so the whole file is refused and nothing is listed under
	// "Full".
	fake::Answer(fake::EOp::CreateEffect, 0, DIERR_DEVICEFULL);
	EXPECT_FALSE(Joystick(0).LoadEffect("Full", (m_Root.root / "Data/Input/Effects/Rumble.ffe").c_str()));
	EXPECT_EQ(Joystick(0).FindEffect("Full"), nullptr);
	EXPECT_TRUE(logs.Contains("CDX8InputEffect::Create -> [DIERR_DEVICEFULL]"));
	// A controller without force feedback refuses every effect.
	EXPECT_FALSE(Joystick(2).LoadEffect("Full", (m_Root.root / "Data/Input/Effects/Rumble.ffe").c_str()));

	// The effect's table words these codes in its own way and has no entry for DIERR_NOTACQUIRED,
	// which the device's table knows.
	struct { HRESULT code; const char* text; } rows[] = {
		{DIERR_INVALIDPARAM, "Context -> [DIERR_INVALIDPARAM]\tAn invalid parameter was passed to the returning "
		                     "function, or the object was not in a state that permitted the functionto be called."},
		{DIERR_OUTOFMEMORY, "Context -> [DIERR_OUTOFMEMORY] The DirectInput subsystem could not allocate sufficient "
		                    "memory to complete the call"},
		{DIERR_NOTINITIALIZED, "Context -> [DIERR_NOTINITIALIZED]"},
		{DIERR_NOTACQUIRED, "Context -> Unkown error"},
	};
	for (const auto& r : rows) {
		logs.Reset();
		CDX8InputEffect::LogError("Context", r.code);
		EXPECT_TRUE(logs.Contains(r.text)) << r.text;
	}
}
