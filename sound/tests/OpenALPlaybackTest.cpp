// Template sounds over the OpenAL back end on its loopback device: played
// by name, by key, through a list, in 3D and from the radio queue, and heard
// in the mixed output until they stop.
#include "sound/tests/SoundTestUtil.h"

#include "sound/Channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using soundtest::Playback;

class PlaybackOverOpenAL : public Playback
{
protected:
	std::unique_ptr<CSoundSystem> MakeService() override
	{
		WantProvider("OpenAL Soft");
		openal = audio::CreateOpenALLoopbackBackend(sound::kSoundProviders, sound::kSoundProviderCount);
		return std::make_unique<CSoundSystem>(openal);
	}
	// RMS of both channels over the next frames of the mix.
	double Level(int frames)
	{
		std::vector<float> out(2 * static_cast<size_t>(frames));
		EXPECT_TRUE(audio::RenderLoopback(*openal, out.data(), frames));
		double sum = 0;
		for (float v : out)
			sum += static_cast<double>(v) * v;
		return std::sqrt(sum / static_cast<double>(out.size()));
	}

	std::shared_ptr<audio::IAudioBackend> openal;
};

constexpr int kSettleFrames = 4096;  // a stop or a start glides in this long
constexpr double kHeard = 0.01;      // the tone's amplitude is 0.5
constexpr double kSilent = 1e-4;

}  // namespace

TEST_F(PlaybackOverOpenAL, TemplateSoundsAreHeardByNameKeyListAndIn3D)
{
	ASSERT_TRUE(sound->HasDigitalDriver());
	ASSERT_EQ(sound->GetProvider().value, 2u);
	EXPECT_LT(Level(1024), kSilent) << "nothing plays yet";

	const struct
	{
		const char* how;
		std::function<int32_t()> play;
	} rows[] = {
	    {"by name", [&] { return sound->Play2DByName("shot", 1); }},
	    {"by key", [&] { return sound->Play2D(Key("low"), 1); }},
	    {"through a list", [&] { return sound->Play2DByName("SHOTS", 1); }},
	    {"in 3D", [&] { return sound->Play3DByName("gun3d", base::SVector3D(0.5f, 0, 0), 1); }},
	};
	for (const auto& row : rows) {
		const int32_t id = row.play();
		ASSERT_NE(id, -1) << row.how;
		EXPECT_TRUE(sound->IsPlaying(id)) << row.how;
		EXPECT_GT(Level(kSettleFrames), kHeard) << row.how;
		sound->StopAllSounds();
		EXPECT_FALSE(sound->IsPlaying(id)) << row.how;
		Level(kSettleFrames);
		EXPECT_LT(Level(1024), kSilent) << row.how << ": stopped";
	}
}

TEST_F(PlaybackOverOpenAL, TheRadioQueuePlaysThroughToItsEnd)
{
	sound->QueueSound("voice", 3, 1);
	sound->QueueSound("shot", 3, 1);
	ASSERT_TRUE(sound->GetRadioChannel()->IsPlaying());
	EXPECT_EQ(sound->GetRadioChannel()->GetKey(), Key("voice"));
	EXPECT_GT(Level(kSettleFrames), kHeard);

	// One second of tone at 22050 Hz, then the next in the queue.
	Level(22050);
	Tick();
	ASSERT_TRUE(sound->GetRadioChannel()->IsPlaying());
	EXPECT_EQ(sound->GetRadioChannel()->GetKey(), Key("shot"));
	EXPECT_GT(Level(kSettleFrames), kHeard);

	Level(22050);
	Tick();
	EXPECT_FALSE(sound->GetRadioChannel()->IsPlaying());
	Level(kSettleFrames);
	EXPECT_LT(Level(1024), kSilent);
}
