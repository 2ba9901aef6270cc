// The OpenAL back end mixing on the loopback device: levels, distances,
// directions, loop counts, rates, the room reverb and freed blocks, measured
// in the float output.
#include "platform/sound/AudioFake.h"
#include "platform/sound/tests/Sndfile.h"
#include "platform/sound/tests/WavBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// This rate is used for the driver and for every tone file, so the sample rate and the mix rate
// agree.
constexpr int kRate = 22050;
constexpr uint32_t kToneFrames = 2000;  // 40 whole periods of 441 Hz
constexpr int kSettleFrames = 2048;     // gain changes glide in this long
// EndFrame advances in steps of this size, which is why end-frame checks allow up to two chunks of
// slack.
constexpr int kChunkFrames = 256;
// Both providers are offered to the back end, but the fixture opens provider 2.
const audio::SProvider kProviders[] = {{1, "Miles Fast 2D Positional Audio"}, {2, "OpenAL Soft"}};

// Holds the RMS level of each output channel. Total combines them as sqrt(left² + right²) for 3D
// checks, where panning splits the level between the sides.
struct SLevels
{
	double left = 0, right = 0;
	double Total() const { return std::sqrt(left * left + right * right); }
};

class Loopback : public ::testing::Test
{
protected:
	// Builds a loopback back end mixing 22050 Hz 16-bit stereo, opens provider 2, and places a
	// listener facing +z with +y up. The side expectations in ATonePlaysOnTheSideItIsOf depend on
	// this orientation.
	void SetUp() override
	{
		backend = audio::CreateOpenALLoopbackBackend(kProviders, 2);
		driver = backend->OpenDigitalDriver(kRate, 16, 2);
		ASSERT_TRUE(driver) << backend->LastError();
		ASSERT_TRUE(backend->OpenProvider(provider)) << backend->LastError();
		listener = backend->OpenListener(provider);
		ASSERT_TRUE(listener);
		backend->SetListenerOrientation(listener, {0, 0, 1}, {0, 1, 0});
		tone = audiotest::ToneWav(kRate, kToneFrames);
	}
	void TearDown() override { backend->Shutdown(); }

	// RMS of each channel over the next frames.
	SLevels Render(int frames)
	{
		// The output is interleaved stereo floats, left then right.
		std::vector<float> out(2 * static_cast<size_t>(frames));
		EXPECT_TRUE(audio::RenderLoopback(*backend, out.data(), frames));
		SLevels l;
		for (int i = 0; i < frames; ++i) {
			l.left += out[2 * i] * out[2 * i];
			l.right += out[2 * i + 1] * out[2 * i + 1];
		}
		l.left = std::sqrt(l.left / frames);
		l.right = std::sqrt(l.right / frames);
		return l;
	}
	// The first kSettleFrames are rendered and discarded, so volume and position changes finish
	// gliding before the measurement.
	SLevels Settled(int frames = 4000)
	{
		Render(kSettleFrames);
		return Render(frames);
	}
	// A loop count of 0 plays without end, as LoopCountsStatusAndRate shows by reaching its limit.
	audio::H3DSample Looping3D(audio::SVector at, float minimum, float maximum)
	{
		const audio::H3DSample s = backend->Allocate3DSample(provider);
		EXPECT_TRUE(backend->Set3DSampleFile(s, tone.data(), tone.size())) << backend->LastError();
		backend->Set3DSampleLoopCount(s, 0);
		backend->Set3DSampleDistances(s, minimum, maximum);
		backend->Set3DSamplePosition(s, at);
		backend->Start3DSample(s);
		return s;
	}
	// The frame after which a started sample no longer plays, in chunks.
	template <class FStatus>
	int EndFrame(FStatus status, int limit)
	{
		// The status is checked before each chunk, so the result is a multiple of kChunkFrames. A
		// 2000-frame tone played once ends at 2048, which lies within the 2000 + 512 the loop test
		// allows.
		for (int frame = 0; frame < limit; frame += kChunkFrames) {
			if (status() != audio::kStatusPlaying)
				return frame;
			Render(kChunkFrames);
		}
		return limit;
	}

	std::shared_ptr<audio::IAudioBackend> backend;
	audio::HDriver driver;
	audio::HProvider provider{2};
	audio::HListener listener;
	audiotest::Bytes tone;
};

}  // namespace

// A volume of 0.5 halves the RMS, which checks that volume is a linear factor.
TEST_F(Loopback, TwoDimensionalGainAndStereoAreKept)
{
	const audio::HSample s = backend->AllocateSample(driver);
	ASSERT_TRUE(backend->SetSampleFile(s, "tone", tone.data(), tone.size()));
	backend->SetSampleLoopCount(s, 0);
	backend->StartSample(s);
	const SLevels full = Settled();
	ASSERT_GT(full.left, 0.05);
	EXPECT_NEAR(full.right / full.left, 1.0, 0.01);
	backend->SetSampleVolumeLevels(s, 0.5f, 0.5f);
	EXPECT_NEAR(Settled().left / full.left, 0.5, 0.01);

	// Stereo data plays on its own channels: the right one at half level.
	audiotest::SWav w;
	w.channels = 2;
	w.data = audiotest::Tone16(kRate, kToneFrames, 441, 0.5, 2, true);
	const audiotest::Bytes stereo = w.Build();
	ASSERT_TRUE(backend->SetSampleFile(s, "stereo", stereo.data(), stereo.size()));
	backend->SetSampleVolumeLevels(s, 1, 1);
	backend->StartSample(s);
	const SLevels split = Settled();
	EXPECT_NEAR(split.right / split.left, 0.5, 0.01);

	// The mono tone plays on each side at the level of the same samples in
	// both channels of a stereo file.
	w.data = audiotest::Tone16(kRate, kToneFrames, 441, 0.5, 2, false);
	const audiotest::Bytes both = w.Build();
	audiotest::SWav m;
	m.data = audiotest::Tone16(kRate, kToneFrames, 441, 0.5, 1, false);
	const audiotest::Bytes mono = m.Build();
	// Entry 0 holds the mono file and entry 1 the stereo file with the same samples in both
	// channels.
	SLevels levels[2];
	for (int i = 0; i < 2; ++i) {
		const audiotest::Bytes& file = i == 0 ? mono : both;
		ASSERT_TRUE(backend->SetSampleFile(s, "level", file.data(), file.size()));
		backend->StartSample(s);
		levels[i] = Settled();
	}
	ASSERT_GT(levels[1].left, 0.05);
	EXPECT_NEAR(levels[0].left / levels[1].left, 1.0, 0.01);
	EXPECT_NEAR(levels[0].right / levels[1].right, 1.0, 0.01);
}

// An IMA ADPCM and an MP3 file of a tone, as libsndfile writes them, are
// heard as loud as the PCM file of that tone, in 2D and in 3D.
TEST_F(Loopback, AdpcmAndMp3FilesAreHeardLikeTheirPcmTone)
{
	// One second of tone, kRate frames, is both written with libsndfile and compared as PCM.
	const std::vector<int16_t> samples = audiotest::Samples16(audiotest::Tone16(kRate, kRate, 441, 0.5, 1));
	const struct
	{
		const char* name;
		audiotest::Bytes file;
		// The tolerance allows for the lossy codecs. Each check adds 0.01 on top.
		double tolerance;
	} rows[] = {
	    {"PCM", audiotest::ToneWav(kRate, kRate), 0.0},
	    {"IMA ADPCM", audiotest::WriteWithSndfile(SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, kRate, 1, samples), 0.02},
	    {"MP3", audiotest::WriteWithSndfile(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, kRate, 1, samples), 0.05},
	};
	const audio::HSample flat = backend->AllocateSample(driver);
	const audio::H3DSample placed = backend->Allocate3DSample(provider);
	double reference[2] = {};
	for (const auto& row : rows) {
		ASSERT_FALSE(row.file.empty()) << row.name;
		ASSERT_TRUE(backend->SetSampleFile(flat, row.name, row.file.data(), row.file.size())) << backend->LastError();
		backend->SetSampleLoopCount(flat, 0);
		backend->StartSample(flat);
		const SLevels heard = Settled();
		backend->EndSample(flat);
		ASSERT_TRUE(backend->Set3DSampleFile(placed, row.file.data(), row.file.size())) << backend->LastError();
		backend->Set3DSampleLoopCount(placed, 0);
		backend->Set3DSampleDistances(placed, 2, 20);
		backend->Set3DSamplePosition(placed, {0, 0, 1});
		backend->Start3DSample(placed);
		const double heard3D = Settled().Total();
		backend->End3DSample(placed);
		// Renders past the ends of both samples before the next row starts.
		Settled(kChunkFrames);
		// The PCM row comes first and sets both the 2D and the 3D reference levels.
		if (reference[0] == 0) {
			reference[0] = heard.left;
			reference[1] = heard3D;
			ASSERT_GT(reference[0], 0.05);
			ASSERT_GT(reference[1], 0.05);
		}
		EXPECT_NEAR(heard.left / reference[0], 1.0, row.tolerance + 0.01) << row.name;
		EXPECT_NEAR(heard.right / heard.left, 1.0, 0.01) << row.name;
		EXPECT_NEAR(heard3D / reference[1], 1.0, row.tolerance + 0.01) << row.name;
	}
}

// The listener is taken to be at the origin, as the expected values assume. The expected ratio is
// minimum / clamped distance: 8 gives 2/8 = 0.25, and 40 clamps to 20, giving 0.1.
TEST_F(Loopback, DistanceFollowsTheClampedInverseLaw)
{
	const float minimum = 2, maximum = 20;
	const audio::H3DSample s = Looping3D({0, 0, 1}, minimum, maximum);
	const double near = Settled().Total();
	ASSERT_GT(near, 0.05);
	for (float distance : {2.0f, 4.0f, 8.0f, 20.0f, 40.0f}) {
		backend->Set3DSamplePosition(s, {0, 0, distance});
		const float d = std::clamp(distance, minimum, maximum);
		const double expected = minimum / (minimum + (d - minimum));
		EXPECT_NEAR(Settled().Total() / near, expected, 0.02) << distance;
	}
	// A sample straight ahead is on neither side.
	const SLevels ahead = Settled();
	EXPECT_NEAR(ahead.left, ahead.right, 0.01 * ahead.left);
}

TEST_F(Loopback, ATonePlaysOnTheSideItIsOf)
{
	struct SRow
	{
		const char* name;
		audio::SVector face, at;
		bool right;
	};
	const SRow rows[] = {
	    // Facing +x with +y up, +z is on the left and -z on the right.
	    {"facing +x, tone at -z", {1, 0, 0}, {0, 0, -5}, true},
	    {"facing +x, tone at +z", {1, 0, 0}, {0, 0, 5}, false},
	    {"facing +z, tone at +x", {0, 0, 1}, {5, 0, 0}, true},
	    {"facing -z, tone at +x", {0, 0, -1}, {5, 0, 0}, false},
	};
	// A near distance of 1 with tones 5 away keeps the level well above the 0.05 check.
	const audio::H3DSample s = Looping3D({0, 0, 0}, 1, 100);
	for (const SRow& row : rows) {
		backend->SetListenerOrientation(listener, row.face, {0, 1, 0});
		backend->Set3DSamplePosition(s, row.at);
		const SLevels l = Settled();
		const double louder = row.right ? l.right : l.left;
		const double softer = row.right ? l.left : l.right;
		EXPECT_GT(louder, 0.05) << row.name;
		// The far side must be under half of the near side, not silent.
		EXPECT_LT(softer, 0.5 * louder) << row.name;
	}
	backend->Set3DSamplePosition(s, {1, 2, 3});
	EXPECT_FLOAT_EQ(backend->Get3DSamplePosition(s).z, 3);
	backend->SetListenerPosition(listener, {1, 2, 3});
	EXPECT_FLOAT_EQ(backend->GetListenerPosition(listener).z, 3);
}

TEST_F(Loopback, LoopCountsStatusAndRate)
{
	const audio::HSample s = backend->AllocateSample(driver);
	ASSERT_TRUE(backend->SetSampleFile(s, "tone", tone.data(), tone.size()));
	// A sample with data that has not been started reports done, and its rate is read from the
	// file.
	EXPECT_EQ(backend->SampleStatus(s), audio::kStatusDone);
	EXPECT_EQ(backend->GetSampleRate(s), kRate);
	auto status = [&] { return backend->SampleStatus(s); };
	for (int loops : {1, 3}) {
		backend->SetSampleLoopCount(s, loops);
		backend->StartSample(s);
		EXPECT_EQ(status(), audio::kStatusPlaying);
		// The limit of 20 tone lengths is far above three loops. The end must fall within loops *
		// 2000 frames plus two chunks.
		const int end = EndFrame(status, 20 * static_cast<int>(kToneFrames));
		EXPECT_GE(end, loops * static_cast<int>(kToneFrames)) << loops;
		EXPECT_LE(end, loops * static_cast<int>(kToneFrames) + 2 * kChunkFrames) << loops;
		EXPECT_LT(Render(kChunkFrames).left, 1e-6) << "silent after the end, loops " << loops;
	}
	backend->SetSampleLoopCount(s, 0);
	backend->StartSample(s);
	// A loop count of 0 is still playing when the limit is reached.
	EXPECT_EQ(EndFrame(status, 10 * static_cast<int>(kToneFrames)), 10 * static_cast<int>(kToneFrames));
	backend->EndSample(s);
	EXPECT_EQ(status(), audio::kStatusDone);

	// Twice the rate: half as long.
	backend->SetSampleLoopCount(s, 1);
	backend->SetSampleRate(s, 2 * kRate);
	EXPECT_EQ(backend->GetSampleRate(s), 2 * kRate);
	backend->StartSample(s);
	const int end = EndFrame(status, 4 * static_cast<int>(kToneFrames));
	// At twice the rate, one 2000-frame pass ends after about 1000 output frames.
	EXPECT_GE(end, static_cast<int>(kToneFrames) / 2);
	EXPECT_LE(end, static_cast<int>(kToneFrames) / 2 + 2 * kChunkFrames);
}

// Room type 8 selects the cave preset, whose tail lasts well past the burst. Level -1 sends
// nothing to the reverb, while 1 sends the full level.
TEST_F(Loopback, ReverbTailOnlyWithAnEffectsLevel)
{
	const audiotest::Bytes burst = audiotest::ToneWav(kRate, 1100, 441, 0.8);
	backend->SetRoomType(provider, 8);  // cave
	// Without a send first: a cave's tail lasts for seconds.
	for (float level : {-1.0f, 1.0f}) {
		const audio::H3DSample s = backend->Allocate3DSample(provider);
		ASSERT_TRUE(backend->Set3DSampleFile(s, burst.data(), burst.size()));
		backend->Set3DSampleDistances(s, 1, 100);
		backend->Set3DSamplePosition(s, {0, 0, 1});
		backend->Set3DSampleEffectsLevel(s, level);
		backend->Start3DSample(s);
		// Waits, for at most one second, until the 1100-frame burst stops playing. A chunk is then
		// skipped and a quarter second is measured.
		EndFrame([&] { return backend->Get3DSampleStatus(s); }, kRate);
		Render(kChunkFrames);
		const double tail = Render(kRate / 4).Total();
		if (level >= 0)
			EXPECT_GT(tail, 1e-3) << "a cave's tail";
		else
			EXPECT_LT(tail, 1e-5) << "no send, no tail";
		backend->Release3DSample(s);
	}
}

// A block from MemAllocLock feeds a 2D sample and a 3D sample. Freeing the block must stop both
// and leave them done until new data is set.
TEST_F(Loopback, AFreedBlockStopsTheSamplesPlayingIt)
{
	void* block = backend->MemAllocLock(tone.size());
	ASSERT_NE(block, nullptr);
	memcpy(block, tone.data(), tone.size());
	const audio::HSample flat = backend->AllocateSample(driver);
	const audio::H3DSample spatial = backend->Allocate3DSample(provider);
	ASSERT_TRUE(backend->SetSampleFile(flat, "block", block, tone.size()));
	ASSERT_TRUE(backend->Set3DSampleFile(spatial, block, tone.size()));
	backend->SetSampleLoopCount(flat, 0);
	backend->Set3DSampleLoopCount(spatial, 0);
	backend->Set3DSampleDistances(spatial, 1, 10);
	backend->StartSample(flat);
	backend->Start3DSample(spatial);
	EXPECT_GT(Settled(1024).Total(), 0.05);

	backend->MemFreeLock(block);
	EXPECT_EQ(backend->SampleStatus(flat), audio::kStatusDone);
	EXPECT_EQ(backend->Get3DSampleStatus(spatial), audio::kStatusDone);
	EXPECT_LT(Settled(1024).Total(), 1e-6);
	// Starting it again plays nothing; new data plays again.
	backend->StartSample(flat);
	EXPECT_EQ(backend->SampleStatus(flat), audio::kStatusDone);
	ASSERT_TRUE(backend->SetSampleFile(flat, "tone", tone.data(), tone.size()));
	backend->StartSample(flat);
	EXPECT_EQ(backend->SampleStatus(flat), audio::kStatusPlaying);
}

// Uses a real device rather than the loopback. Only one digital driver may be open, an unknown
// provider id is refused with a message, and after Shutdown samples report done and no more can be
// allocated.
TEST(OpenALDevice, OpensAndClosesOnTheConfiguredDriver)
{
	// The tests run with ALSOFT_DRIVERS=null, so a device always opens.
	auto backend = audio::CreateOpenALBackend(kProviders, 2);
	ASSERT_TRUE(backend->Startup());
	const audio::HDriver driver = backend->OpenDigitalDriver(22050, 16, 2);
	ASSERT_TRUE(driver) << backend->LastError();
	// A second driver is refused while the first is still open.
	EXPECT_FALSE(backend->OpenDigitalDriver(22050, 16, 2)) << "one driver at a time";
	EXPECT_FALSE(backend->OpenProvider(audio::HProvider{7}));
	EXPECT_STREQ(backend->LastError(), "no provider 7");
	ASSERT_TRUE(backend->OpenProvider(audio::HProvider{1}));
	uint32_t samples = 0;
	EXPECT_TRUE(backend->ProviderAttribute(audio::HProvider{1}, "Maximum supported samples", &samples));
	EXPECT_GT(samples, 0u);
	const audio::HSample s = backend->AllocateSample(driver);
	EXPECT_TRUE(s);
	backend->Shutdown();
	EXPECT_EQ(backend->SampleStatus(s), audio::kStatusDone);
	EXPECT_FALSE(backend->AllocateSample(driver));
}
