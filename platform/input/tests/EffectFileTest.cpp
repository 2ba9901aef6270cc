// The effect file reader: what a file gives, where a bad effect ends it, and
// the one warning per file.
#include "platform/input/Effect.h"
#include "platform/input/InputFake.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace dinput;
using namespace dinput::detail;

namespace {

// Every case sits under the <Effects> root the reader requires.
std::string Wrap(const std::string& effects) { return "<Effects>" + effects + "</Effects>"; }
// A minimal valid effect: a Sine with only its <Periodic>.
const std::string kSine = R"(<Effect Type="Sine"><Periodic Magnitude="100" Period="10"/></Effect>)";

// Returns how many effects were read and leaves the reader's warning in warning.
size_t Parse(const std::string& text, std::string& warning)
{
	std::vector<SFileEffect> effects;
	ParseEffectFile(text.data(), text.size(), effects, warning);
	return effects.size();
}

}  // namespace

TEST(EffectFile, ReadsEveryPartOfAnEffect)
{
	// Times in the file are milliseconds and come out in microseconds, e.g. Duration 250 gives
	// 250000 and Period 40 gives 40000; the second effect omits Gain and TriggerButton to check
	// their defaults.
	const std::string text = Wrap(R"(
		<Effect Name="Hit" Type="Square" Duration="250" Gain="7500" StartDelay="20" Direction="9000" TriggerButton="3">
			<Envelope AttackLevel="1000" AttackTime="50" FadeLevel="0" FadeTime="100"/>
			<Periodic Magnitude="10000" Offset="-500" Phase="18000" Period="40"/>
		</Effect>
		<Effect Type="Friction" Duration="infinite">
			<Condition Offset="10" PositiveCoefficient="-10000" NegativeCoefficient="200" DeadBand="300"/>
		</Effect>)");
	std::vector<SFileEffect> effects;
	std::string warning;
	ParseEffectFile(text.data(), text.size(), effects, warning);
	EXPECT_EQ(warning, "");
	ASSERT_EQ(effects.size(), 2u);
	const SEffectParams& hit = effects[0].Params;
	EXPECT_EQ(effects[0].Name, "Hit");
	EXPECT_EQ(hit.Type, EEffectType::Square);
	EXPECT_EQ(hit.Duration, 250000u);
	EXPECT_EQ(hit.Gain, 7500u);
	EXPECT_EQ(hit.StartDelay, 20000u);
	EXPECT_EQ(hit.Direction, 9000);
	// The button number becomes its DIJOFS_BUTTON offset.
	EXPECT_EQ(hit.TriggerButton, DIJOFS_BUTTON(3));
	ASSERT_TRUE(hit.HasEnvelope);
	EXPECT_EQ(hit.Envelope.dwAttackLevel, 1000u);
	EXPECT_EQ(hit.Envelope.dwFadeTime, 100000u);
	EXPECT_EQ(hit.Periodic.dwMagnitude, 10000u);
	EXPECT_EQ(hit.Periodic.lOffset, -500);
	EXPECT_EQ(hit.Periodic.dwPhase, 18000u);
	EXPECT_EQ(hit.Periodic.dwPeriod, 40000u);
	const SEffectParams& rub = effects[1].Params;
	// The word infinite gives INFINITE.
	EXPECT_EQ(rub.Duration, INFINITE);
	EXPECT_EQ(rub.Gain, 10000u);
	EXPECT_EQ(rub.TriggerButton, DIEB_NOTRIGGER);
	// Coefficients are signed, so -10000 is in range.
	EXPECT_EQ(rub.Condition.lPositiveCoefficient, -10000);
	EXPECT_EQ(rub.Condition.dwPositiveSaturation, 10000u);  // the default
	EXPECT_EQ(rub.Condition.lDeadBand, 300);

	// The record handed to the device says the same.
	SEffectRecord record;
	MakeEffectRecord(hit, record);
	SEffectParams back;
	back.Type = hit.Type;
	ASSERT_EQ(ParamsFromEffect(record.Effect, DIEP_ALLPARAMS, back), DI_OK);
	EXPECT_EQ(back.Periodic.lOffset, -500);
	EXPECT_EQ(back.Direction, 9000);
	// The attack time, unchecked above, comes back in microseconds too.
	EXPECT_EQ(back.Envelope.dwAttackTime, 50000u);
}

TEST(EffectFile, ABadEffectEndsTheFileAndABadFileGivesNone)
{
	std::string many;
	for (int i = 0; i < kMaxFileEffects + 1; ++i)
		many += kSine;
	// Each row is the text, the expected effect count and a piece of the warning; an empty piece
	// means no warning at all.
	struct { std::string text; size_t effects; const char* warning; } rows[] = {
		{Wrap(kSine + kSine), 2, ""},
		{Wrap(""), 0, ""},
		{Wrap(kSine + R"(<Effect Type="Sine"/>)" + kSine), 1, "effect 2: a Sine effect needs its <Periodic>"},
		{Wrap(R"(<Effect Type="Sine" Gain="10001"><Periodic/></Effect>)"), 0, "Gain 10001 lies outside 0..10000"},
		{Wrap(R"(<Effect Type="Sine" Gain="5x"><Periodic/></Effect>)"), 0, "Gain \"5x\" is not a whole number"},
		{Wrap(R"(<Effect Type="Sine" Gain=""><Periodic/></Effect>)"), 0, "is not a whole number"},
		{Wrap(R"(<Effect Type="Sine" Gain="99999999999999"><Periodic/></Effect>)"), 0, "is not a whole number"},
		{Wrap(R"(<Effect Type="Sine" Duration="4294968"><Periodic/></Effect>)"), 0, "Duration 4294968 lies outside"},
		{Wrap(R"(<Effect Type="Sine" Direction="36000"><Periodic/></Effect>)"), 0, "Direction 36000 lies outside"},
		{Wrap(R"(<Effect Type="Sine" TriggerButton="128"><Periodic/></Effect>)"), 0, "TriggerButton 128"},
		{Wrap(R"(<Effect Type="Sine"><Periodic Magnitude="-1"/></Effect>)"), 0, "Magnitude -1 lies outside 0..10000"},
		{Wrap(R"(<Effect Type="Sine"><Periodic Phase="36000"/></Effect>)"), 0, "Phase 36000"},
		{Wrap(R"(<Effect Type="ConstantForce"><Constant Magnitude="-10001"/></Effect>)"), 0, "Magnitude -10001"},
		{Wrap(R"(<Effect Type="Spring"><Condition DeadBand="-1"/></Effect>)"), 0, "DeadBand -1"},
		{Wrap(R"(<Effect Type="Sine"><Envelope FadeLevel="10001"/><Periodic/></Effect>)"), 0, "FadeLevel 10001"},
		{Wrap(R"(<Effect Type="Sine"><Periodic Magnitute="5"/></Effect>)"), 0, "<Periodic> has no attribute Magnitute"},
		{Wrap(R"(<Effect Type="Sine"><Constant/></Effect>)"), 0, "<Constant> does not belong in a Sine effect"},
		{Wrap(R"(<Effect Type="Sine"><Periodic/><Periodic/></Effect>)"), 0, "<Periodic> does not belong"},
		{Wrap(R"(<Effect Type="CustomForce"/>)"), 0, "Type \"CustomForce\" is not an effect type"},
		{Wrap(R"(<Effect><Periodic/></Effect>)"), 0, "Type is missing"},
		{Wrap(R"(<Sound/>)"), 0, "<Sound> is not an <Effect>"},
		{Wrap(R"(<Effect Type="Sine" Name=")" + std::string(300, 'n') + R"("><Periodic/></Effect>)"), 0,
		 "Name is longer than 259 characters"},
		{Wrap(many), static_cast<size_t>(kMaxFileEffects), "more than 16 effects"},
		// Not an effect file at all: nothing, whatever came before the fault.
		{"<Effects>" + kSine, 0, "not well-formed XML"},
		{"", 0, "not well-formed XML"},
		{"<Effect/>", 0, "the root element is <Effect>"},
		{std::string("<Effects>\0</Effects>", 20), 0, "not well-formed XML"},
		{"<a><a><a><a><a><a><a><a><a/></a></a></a></a></a></a></a></a>", 0, "nested too deeply"},
		{Wrap(std::string(kMaxEffectFileBytes, ' ')), 0, "larger than 65536 bytes"},
	};
	for (const auto& r : rows) {
		std::string warning;
		// Only the start of the text is shown, since some rows are very long.
		EXPECT_EQ(Parse(r.text, warning), r.effects) << r.text.substr(0, 120);
		if (*r.warning)
			EXPECT_NE(warning.find(r.warning), std::string::npos) << warning;
		else
			EXPECT_EQ(warning, "");
	}
}

namespace {

// Filled by Record while it is the warning handler.
std::vector<std::string> g_Warnings;
void Record(const char* text) { g_Warnings.push_back(text); }

}  // namespace

TEST(EffectFile, DevicesWarnOncePerFileAndDirectInputObject)
{
	ASSERT_TRUE(win::Startup(win::EBackEnd::Fake));
	fake::Reset();
	fake::SJoystick wheel;
	wheel.ForceFeedback = true;
	fake::AddJoystick(wheel);
	fake::AddJoystick(wheel);
	// The process id keeps the file name apart from other runs' files.
	const std::filesystem::path bad = std::filesystem::temp_directory_path() / ("bad_" + std::to_string(getpid()) + ".ffe");
	// The first effect is good and the second lacks its <Periodic>, so each enumeration yields one
	// effect and a warning.
	std::ofstream(bad) << Wrap(kSine + "<Effect Type=\"Sine\"/>");
	g_Warnings.clear();
	SetWarningHandler(&Record);

	// Two DirectInput objects in turn, each with two devices reading the same two files.
	for (int round = 0; round < 2; ++round) {
		IDirectInput8* input = nullptr;
		ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &input, nullptr), DI_OK);
		for (uint16_t j = 0; j < 2; ++j) {
			IDirectInputDevice8* device = nullptr;
			ASSERT_EQ(input->CreateDevice(GUID_Joystick(j), &device, nullptr), DI_OK);
			int count = 0;
			EXPECT_EQ(device->EnumEffectsInFile(
			              bad.c_str(),
			              [](const DIFILEEFFECT* e, void* n) {
				              EXPECT_EQ(e->GuidEffect, GUID_Sine);
				              ++*static_cast<int*>(n);
				              return DIENUM_CONTINUE;
			              },
			              &count, DIFEF_MODIFYIFNEEDED),
			          DI_OK);
			EXPECT_EQ(count, 1);
			// The file cannot be read, so the callback never runs and no context is needed.
			EXPECT_EQ(device->EnumEffectsInFile("/nowhere/at/all.ffe", [](const DIFILEEFFECT*, void*) { return 1; },
			                                    nullptr, 0),
			          DIERR_NOTFOUND);
			device->Release();
		}
		input->Release();
	}
	// The handler is cleared before the checks, so a failing ASSERT does not leave it set.
	SetWarningHandler(nullptr);
	// Two objects: each warns once about each file.
	ASSERT_EQ(g_Warnings.size(), 4u);
	EXPECT_NE(g_Warnings[0].find(bad.string() + "\": effect 2: a Sine effect needs its <Periodic>; it and those"),
	          std::string::npos)
	    << g_Warnings[0];
	// The second warning is the missing file's.
	EXPECT_NE(g_Warnings[1].find("all.ffe\" cannot be read"), std::string::npos) << g_Warnings[1];
	std::filesystem::remove(bad);
	fake::Reset();
	win::Shutdown();
}
