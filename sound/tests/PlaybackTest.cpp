// Playing over the recording back end: the choice of a channel with
// stealing, sound ids, 3D distances and instance limits, mixing with the
// master volumes, pitch, fades, StopAllSounds and the radio queue.
#include "sound/tests/SoundTestUtil.h"

#include "sound/Channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using soundtest::Playback;
using soundtest::SoundService;
using soundtest::kRadioHandle;
using soundtest::k2DHandle;
using soundtest::k3DHandle;

uint32_t g_uClockMs = 0;
uint32_t TestClock()
{
	return g_uClockMs;
}

}  // namespace

TEST_F(Playback, AChannelIsChosenFreeFirstThenLowestPriorityThenEarliestStart)
{
	// Started before and after the millisecond counter wraps.
	const uint32_t starts[] = {0xFFFFFFF0u, 0xFFFFFFF0u, 5, 10, 20, 30};
	for (int i = 0; i < 6; ++i) {
		base::blGlobal.ActTime = starts[i];
		EXPECT_EQ(Channel(sound->Play2DByName("shot", 1)), 10000 + i) << "free channels in index order";
	}
	base::blGlobal.ActTime = 40;
	MarkLog();
	EXPECT_EQ(sound->Play2DByName("low", 1), -1);
	EXPECT_EQ(Logged(true), (std::vector<std::string>{"[INFO] finding 2d channel for pri 70", "[INFO]   lowest pri 100, want 70",
	                                                  "[WARN]   cannot find a free 2d channel for pri 70"}));
	struct SRow
	{
		const char* name;
		int channel;
	};
	// Equal and higher priorities steal: the earliest start across the
	// wrap, on equal starts the lower index.
	const SRow rows[] = {{"shot", 0}, {"event", 1}, {"shotB", 2}};
	for (const SRow& row : rows) {
		MarkLog();
		const int32_t id = sound->Play2DByName(row.name, 1);
		EXPECT_EQ(Channel(id), 10000 + row.channel) << row.name;
		++base::blGlobal.ActTime;
	}
	EXPECT_TRUE(LoggedLine("  stealing 2d channel 2 for pri 100, killing previous sound \"shot\""));

	// A description deleted under a playing channel ranks below all, and
	// its channel is taken first.
	Db().DeleteProperty(Key("event"), true);
	MarkLog();
	EXPECT_EQ(Channel(sound->Play2DByName("low", 1)), 10001);
	EXPECT_TRUE(LoggedLine("  stealing 2d channel 1 for pri 70, killing previous sound \"\""));

	// Finished channels are free again.
	backend->nowMs += 1001;
	EXPECT_EQ(Channel(sound->Play2DByName("low", 1)), 10000);
}

TEST_F(Playback, SoundIdsNameAChannelAndTheSerialOfItsDescription)
{
	SetSerial("shot", 7);
	SetSerial("shotB", 70000);
	for (int i = 0; i < 5; ++i)
		sound->Play3DByName("near3d", base::SVector3D(1, 0, 0), 1);
	sound->Play2DByName("low", 1);
	sound->Play2DByName("low", 1);
	EXPECT_EQ(sound->Play3DByName("shot", base::SVector3D(1, 0, 0), 1), (5 << 16) + 7);
	EXPECT_EQ(sound->Play2DByName("shot", 1), ((10000 + 2) << 16) + 7);
	// Serials beyond 16 bits keep out of the channel bits.
	const int32_t big = sound->Play2DByName("shotB", 1);
	EXPECT_EQ(big, ((10000 + 3) << 16) + (70000 & 0xFFFF));
	EXPECT_TRUE(sound->IsPlaying(big));
	EXPECT_TRUE(sound->IsPlaying((5 << 16) + 7));

	// A stolen channel no longer answers to the old id.
	const int32_t old = ((10000 + 2) << 16) + 7;
	for (int i = 0; i < 4; ++i)
		sound->Play2DByName("event", 1);
	EXPECT_EQ(sound->Play2DByName("event", 1) >> 16, 10000 + 2) << "the two low ones went first";
	MarkLog();
	EXPECT_FALSE(sound->IsPlaying(old));
	char line[128];
	snprintf(line, sizeof line, "IsPlaying: (2D) sound id %x but channel 2 is playing %x", static_cast<unsigned>(old),
	         static_cast<unsigned>(Record<sound::T_SOUND>(Key("event")).id));
	EXPECT_TRUE(LoggedLine(line));
	sound->Stop(old);
	EXPECT_TRUE(sound->Get2DChannels()[2]->IsPlaying()) << "a stolen id stops nothing";

	// Ids that name no channel do nothing.
	const int32_t none[] = {-1, (32 << 16) + 7, (9999 << 16) + 7, ((10000 + 6) << 16) + 7, static_cast<int32_t>(0x80000007u),
	                        static_cast<int32_t>(0xFFFF0007u)};
	for (int32_t id : none) {
		EXPECT_FALSE(sound->IsPlaying(id)) << id;
		sound->Stop(id);
		sound->SetVolume(id, 0.5f);
		sound->SetPitch(id, 1);
		sound->SetPosition(id, base::SVector3D(1, 2, 3));
		sound->FadeOut(id, 1);
	}
	EXPECT_TRUE(sound->GetFades().Empty());
	MarkLog();
	sound->Stop(big);
	EXPECT_FALSE(sound->IsPlaying(big));
	snprintf(line, sizeof line, "2d sample %x stopped", static_cast<unsigned>(big));
	EXPECT_TRUE(LoggedLine(line));
}

TEST_F(Playback, ThreeDSoundsSwitchToTheFarFileBeyondMaxdist)
{
	struct SRow
	{
		const char* name;
		float x;
		bool plays;
		float minimum, maximum, volume;
	};
	// gun3d: mindist 1, maxdist 10, altdist 50; description volume 1.
	const SRow rows[] = {
	    {"gun3d", 10.0f, true, 1.0f, 10.0f, 0.25f},
	    {"gun3d", 10.5f, true, 50.0f, 100.0f, 1.0f},  // the far file at full volume
	    {"near3d", 10.0f, true, 0.1f, 10.0f, 0.25f},
	    {"near3d", 10.5f, false, 0, 0, 0},            // no far file: nothing plays
	};
	const gdb::PropertyId tone = In(sound->GetFilesFolder(), "tone"), far = In(sound->GetFilesFolder(), "far");
	for (const SRow& row : rows) {
		for (C3DChannel* channel : sound->Get3DChannels())
			channel->Stop();
		const int32_t id = sound->Play3DByName(row.name, base::SVector3D(0, row.x, 0), 0.25f);
		ASSERT_EQ(id != -1, row.plays) << row.name << row.x;
		if (!row.plays)
			continue;
		C3DChannel* channel = sound->Get3DChannels()[Channel(id)];
		EXPECT_EQ(channel->GetFileKey(), row.volume == 1.0f ? far : tone) << row.name << row.x;
		const auto& s = Sample(k3DHandle + Channel(id));
		EXPECT_FLOAT_EQ(s.minimum, row.minimum) << row.name << row.x;
		EXPECT_FLOAT_EQ(s.maximum, row.maximum) << row.name << row.x;
		EXPECT_FLOAT_EQ(s.volume, row.volume) << row.name << row.x;
		EXPECT_FLOAT_EQ(s.position.y, row.x);
		EXPECT_FLOAT_EQ(s.effectsLevel, -1.0f) << "no environment";
	}
	// Positions and volumes that are no numbers play nothing.
	EXPECT_EQ(sound->Play3DByName("gun3d", base::SVector3D(NAN, 0, 0), 1), -1);
	EXPECT_EQ(sound->Play3DByName("gun3d", base::SVector3D(0, 0, 0), INFINITY), -1);
	EXPECT_EQ(sound->Play3D(0, base::SVector3D(0, 0, 0), 1), -1);
}

TEST_F(Playback, MaxplaybacksReplacesTheFarthestInstance)
{
	const int32_t first = sound->Play3DByName("limited", base::SVector3D(3, 0, 0), 1);
	const int32_t second = sound->Play3DByName("limited", base::SVector3D(0, 0, -8), 1);
	ASSERT_NE(first, -1);
	ASSERT_NE(second, -1);
	// Even a farther third takes the farthest instance's channel.
	const int32_t third = sound->Play3DByName("limited", base::SVector3D(20, 0, 0), 1);
	EXPECT_EQ(Channel(third), Channel(second));
	EXPECT_TRUE(sound->IsPlaying(first));
	// Finished and not yet polled, both still count: no free channel is taken.
	backend->nowMs += 1001;
	const int32_t fourth = sound->Play3DByName("limited", base::SVector3D(1, 0, 0), 1);
	EXPECT_EQ(Channel(fourth), Channel(third));

	// A negative limit (written into the record) is always reached: with no
	// instance there is no channel to take.
	for (C3DChannel* channel : sound->Get3DChannels())
		channel->Stop();
	auto* d = static_cast<sound::T_SOUND*>(Db().Lock(Key("limited"), nullptr, nullptr, 0));
	d->maxplaybacks = -1;
	Db().Unlock(Key("limited"));
	EXPECT_EQ(sound->Play3DByName("limited", base::SVector3D(1, 0, 0), 1), -1);
}

TEST_F(Playback, VolumesAreMixedWithTheMasterVolumeOfThePriority)
{
	record.SoundConfig.EffectsVolume = 0.8f;
	record.SoundConfig.VoiceVolume = 0.6f;
	record.SoundConfig.MusicVolume = 0.4f;
	struct SRow
	{
		const char* name;
		bool is3D;
		float mixed;  // caller 0.5 x description x master
	};
	const SRow rows[] = {
	    {"shot", false, 0.5f * 0.8f},  {"voice", false, 0.5f * 0.5f * 0.6f}, {"music", false, 0.5f * 0.4f},
	    {"music", true, 0.5f * 0.8f},  // 3D has no music volume
	    {"voice", true, 0.5f * 0.5f * 0.6f},
	};
	std::vector<int32_t> ids;
	for (const SRow& row : rows) {
		const int32_t id = row.is3D ? sound->Play3DByName(row.name, base::SVector3D(0, 0, 1), 0.5f)
		                            : sound->Play2DByName(row.name, 0.5f);
		ASSERT_NE(id, -1) << row.name;
		ids.push_back(id);
		const auto& s = Sample(row.is3D ? k3DHandle + Channel(id) : k2DHandle + Channel(id) - 10000);
		EXPECT_FLOAT_EQ(row.is3D ? s.volume : s.left, row.mixed) << row.name << row.is3D;
		if (!row.is3D) {
			EXPECT_FLOAT_EQ(s.right, row.mixed) << row.name;
		}
	}
	// A change of the configuration reaches every playing sound.
	const gdb::PropertyId config = Db().CreateProperty(Db().CreateFolder(0, "Test"), "Config", gdb::fccT_CONFIG, 1);
	base::blGlobal.idConfig = static_cast<uint32_t>(config);
	record.SoundConfig.EffectsVolume = 0.5f;
	Db().FireEvent(gdb::gdbEventChanged, config, 0);
	EXPECT_FLOAT_EQ(Sample(k2DHandle).left, 0.5f * 0.5f);
	EXPECT_FLOAT_EQ(Sample(k3DHandle + Channel(ids[3])).volume, 0.5f * 0.5f);
	EXPECT_FLOAT_EQ(sound->Get2DChannels()[0]->GetVolume(), 0.5f) << "the caller's volume stays";
	base::blGlobal.idConfig = 0;

	sound->SetVolume(ids[0], 1.0f);
	EXPECT_FLOAT_EQ(Sample(k2DHandle).left, 0.5f);
	sound->SetVolume(ids[0], NAN);
	EXPECT_FLOAT_EQ(Sample(k2DHandle).left, 0.5f) << "refused";
}

TEST_F(Playback, PitchScalesTheBaseRateWithinItsLimits)
{
	const int32_t id = sound->Play2DByName("shot", 1);
	struct SRow
	{
		float octaves;
		int rate;
	};
	const SRow rows[] = {{1, 44100}, {-1, 11025}, {0, 22050}, {-5, sound::kMinPlaybackRate},
	                     {40, sound::kMaxPlaybackRate}, {NAN, sound::kMaxPlaybackRate}};
	for (const SRow& row : rows) {
		sound->SetPitch(id, row.octaves);
		EXPECT_EQ(Sample(k2DHandle).rate, row.rate) << row.octaves;
	}
	EXPECT_EQ(sound->Get2DChannels()[0]->GetBaseRate(), 22050);
}

TEST_F(Playback, FadesMultiplyTheirFactorsUntilTheSoundStops)
{
	g_uClockMs = 1000;
	CAppTimer::SetClockForTests(&TestClock, nullptr);
	// A sound of ten seconds: it outlasts the fade.
	auto* loops = static_cast<sound::T_SOUND*>(Db().Lock(Key("shot"), nullptr, nullptr, 0));
	loops->loops = 10;
	Db().Unlock(Key("shot"));
	const int32_t id = sound->Play2DByName("shot", 1);
	ASSERT_NE(id, -1);
	MarkLog();
	sound->FadeOut(id, 1.0f);
	EXPECT_TRUE(LoggedLine("fading sound 'shot' duration 1.000000"));
	ASSERT_EQ(sound->GetFades().GetSize(), 1u);
	const float expected[] = {0.9f, 0.9f * 0.8f, 0.9f * 0.8f * 0.7f};
	for (float volume : expected) {
		g_uClockMs += 100;
		Tick();
		EXPECT_NEAR(Sample(k2DHandle).left, volume, 1e-6) << volume;
	}
	EXPECT_NEAR(sound->Get2DChannels()[0]->GetVolume(), 0.504f, 1e-6);
	for (int step = 4; step <= 10; ++step) {
		g_uClockMs += 100;
		Tick();
	}
	EXPECT_TRUE(sound->IsPlaying(id)) << "factor 0 still plays, at volume 0";
	EXPECT_EQ(Sample(k2DHandle).left, 0.0f);
	g_uClockMs += 250;  // a step counts at most 100 ms
	Tick();
	EXPECT_FALSE(sound->IsPlaying(id));
	EXPECT_TRUE(sound->GetFades().Empty());

	// Durations of 0 or no number stop at the next step.
	for (float seconds : {0.0f, -1.0f, NAN, INFINITY}) {
		const int32_t again = sound->Play2DByName("shot", 1);
		sound->FadeOut(again, seconds);
		EXPECT_EQ(sound->GetFades().GetSize(), 1u) << seconds;
		g_uClockMs += 10;
		Tick();
		EXPECT_FALSE(sound->IsPlaying(again)) << seconds;
		EXPECT_TRUE(sound->GetFades().Empty()) << seconds;
	}

	// 3D sounds are not faded.
	const int32_t threeD = sound->Play3DByName("gun3d", base::SVector3D(1, 0, 0), 1);
	CAssertWatch watch;
	sound->FadeOut(threeD, 1.0f);
	EXPECT_EQ(watch.Texts(), std::vector<std::string>{"CSoundSystem::FadeOut(): (ST) can fade out 2D sounds only"});
	EXPECT_TRUE(sound->GetFades().Empty());
	EXPECT_TRUE(sound->IsPlaying(threeD));
}

TEST_F(Playback, StopAllSoundsLeavesTheMusic)
{
	const int32_t music = sound->Play2DByName("music", 1);
	const int32_t shot = sound->Play2DByName("shot", 1);
	const int32_t threeD = sound->Play3DByName("gun3d", base::SVector3D(1, 0, 0), 1);
	sound->QueueSound("voice", 3, 1);
	sound->QueueSound("shot", 3, 1);
	MarkLog();
	sound->StopAllSounds();
	EXPECT_TRUE(LoggedLine("stopping all sounds"));
	EXPECT_TRUE(sound->IsPlaying(music));
	EXPECT_FALSE(sound->IsPlaying(shot));
	EXPECT_FALSE(sound->IsPlaying(threeD));
	EXPECT_FALSE(sound->GetRadioChannel()->IsPlaying());
	EXPECT_TRUE(sound->GetRadioChannel()->GetQueue().Empty());
}

TEST_F(Playback, OnlyDescriptionsAndListsPlay)
{
	const gdb::PropertyId file = In(sound->GetFilesFolder(), "tone");
	const gdb::PropertyId entry = In(resources->GetGroupFolder("Sound"), "tone");
	for (gdb::PropertyId key : {file, entry, sound->GetTickerProperty(), gdb::PropertyId(0), gdb::PropertyId(12345)}) {
		EXPECT_EQ(sound->Play2D(key, 1), -1) << key;
		EXPECT_EQ(sound->Play3D(key, base::SVector3D(1, 0, 0), 1), -1) << key;
	}
	EXPECT_EQ(Channel(sound->Play2DByName("SHOTS", 1)), 10000) << "a list plays its member";
	EXPECT_EQ(sound->Get2DChannels()[0]->GetKey(), Key("shot"));
	// A start that fails gives no id: "lost" has no sound file.
	EXPECT_EQ(sound->Play2DByName("lost", 1), -1);
	EXPECT_EQ(sound->Play2DByName("nothing", 1), -1);
}

TEST_F(Playback, TheRadioPlaysItsQueueByPriorityAndDropsWhatWaitedTooLong)
{
	base::blGlobal.ActTime = 1000;
	sound->QueueSound("low", 3, 1);  // plays at once
	EXPECT_EQ(sound->GetRadioChannel()->GetKey(), Key("low"));
	MarkLog();
	sound->QueueSound("shot", 10, 0.5f);
	sound->QueueSound("voice", 10, 1);
	sound->QueueSound("shotB", 10, 1);
	sound->QueueSound("nothing", 10, 1);
	EXPECT_TRUE(LoggedLine("sound: enqueueing shot vol 0.500000 timeout 10.000000"));
	std::vector<gdb::PropertyId> order;
	for (const SQueuedSound& queued : sound->GetRadioChannel()->GetQueue())
		order.push_back(queued.key);
	EXPECT_EQ(order, (std::vector<gdb::PropertyId>{Key("voice"), Key("shot"), Key("shotB")}));
	EXPECT_EQ(sound->GetRadioChannel()->GetQueue()[1].deadline, 11000u);

	std::vector<gdb::PropertyId> played;
	for (int i = 0; i < 3; ++i) {
		backend->nowMs += 1001;  // the sound on the radio ends
		Tick();
		played.push_back(sound->GetRadioChannel()->GetKey());
		// shot: queued at 0.5; voice: its description's 0.5.
		EXPECT_FLOAT_EQ(Sample(kRadioHandle).left, played.back() == Key("shotB") ? 1.0f : 0.5f);
	}
	EXPECT_EQ(played, (std::vector<gdb::PropertyId>{Key("voice"), Key("shot"), Key("shotB")}));

	// While the radio is busy: a time-out of 0 goes at the first tick after
	// its millisecond, a passed deadline at the next tick.
	sound->QueueSound("event", 0, 1);
	sound->QueueSound("low", 0.5f, 1);
	sound->QueueSound("music", NAN, 1);
	Tick();
	EXPECT_EQ(sound->GetRadioChannel()->GetQueue().GetSize(), 3u);
	MarkLog();
	base::blGlobal.ActTime += 1;
	Tick();
	EXPECT_EQ(sound->GetRadioChannel()->GetQueue().GetSize(), 1u);
	EXPECT_TRUE(LoggedLine("dropping sound event due to timeout " + std::to_string(base::blGlobal.ActTime - 1)));
	// A head whose deadline passed while the radio was busy plays once the
	// radio is free.
	base::blGlobal.ActTime += 1000;
	backend->nowMs += 1001;
	Tick();
	EXPECT_EQ(sound->GetRadioChannel()->GetKey(), Key("low"));

	// A list queues one of its members.
	backend->nowMs += 1001;
	sound->QueueSound("shots", 1, 1);
	EXPECT_EQ(sound->GetRadioChannel()->GetKey(), Key("shot"));
}

TEST_F(Playback, The3DSoundsTakeTheWetLevelOfTheEnvironment)
{
	base::CStdXMLParser parser;
	parser.SetXML("<xml><environment name='hall' type='hallway' wet='0.4'/><environment name='cave' type='cave' wet='1'/></xml>");
	std::unique_ptr<base::CStdXMLTreeNode> tree(parser.Parse());
	ASSERT_NE(tree, nullptr);
	sound->LoadEnvironments(tree.get());
	EXPECT_EQ(backend->roomType, 2) << "\"_Silence\" is selected";
	sound->SetEnvironment("hall");
	const int32_t id = sound->Play3DByName("gun3d", base::SVector3D(1, 0, 0), 1);
	EXPECT_FLOAT_EQ(Sample(k3DHandle + Channel(id)).effectsLevel, 0.4f);
	sound->SetEnvironment("cave");
	EXPECT_EQ(backend->roomType, 8);
	EXPECT_FLOAT_EQ(Sample(k3DHandle + Channel(id)).effectsLevel, 1.0f) << "a playing sound follows";
	sound->SetEnvironment("");
	EXPECT_EQ(backend->roomType, 0);
	EXPECT_FLOAT_EQ(Sample(k3DHandle + Channel(id)).effectsLevel, -1.0f);
}

TEST_F(SoundService, TwoDSoundsNeedOnlyTheDigitalDriver)
{
	WantProvider("none of them");
	CSoundSystem twoD(backend);
	Templates("<xml><sound name='shot' file='tone' pri='Shot'/></xml>");
	Write("Sound/tone.wav", Second());
	Import("Sound", "Sound");
	ASSERT_FALSE(twoD.Has3DProvider());
	const int32_t id = twoD.Play2DByName("shot", 1);
	ASSERT_EQ(id >> 16, 10000);
	EXPECT_TRUE(twoD.IsPlaying(id));
	twoD.SetVolume(id, 0.5f);
	EXPECT_FLOAT_EQ(backend->samples[k2DHandle - 1].left, 0.5f);
	twoD.SetPitch(id, 1);
	EXPECT_EQ(backend->samples[k2DHandle - 1].rate, 44100);
	twoD.FadeOut(id, 1);
	EXPECT_EQ(twoD.GetFades().GetSize(), 1u);
	EXPECT_EQ(twoD.Play3DByName("shot", base::SVector3D(0, 0, 0), 1), -1);
	EXPECT_FALSE(twoD.IsPlaying(7 << 16)) << "3D ids need the provider";
	twoD.Stop(id);
	EXPECT_FALSE(twoD.IsPlaying(id));
}
