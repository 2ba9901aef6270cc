// The recording back end: its fake clock, its journal and the refusal log
// that both back ends share.
#include "platform/sound/AudioFake.h"
#include "platform/sound/tests/WavBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every text handed to the log sink, in order. It is a global because the sink is a plain function
// pointer, so a test that reads it clears it first.
std::vector<std::string> g_Logged;
void Sink(const char* text) { g_Logged.emplace_back(text); }

}  // namespace

TEST(RecordingBackend, SamplesEndOnTheFakeClock)
{
	const audio::SProvider providers[] = {{5, "fake"}};
	audio::CRecordingBackend backend(providers, 1);
	const audio::HDriver driver = backend.OpenDigitalDriver(22050, 16, 2);
	const audio::HSample s = backend.AllocateSample(driver);
	const audiotest::Bytes wav = audiotest::ToneWav(11025, 1103);  // 100 ms
	ASSERT_TRUE(backend.SetSampleFile(s, "tone", wav.data(), wav.size()));

	struct SRow
	{
		int loops, rate;
		uint32_t playingAt, doneAt;
	};
	// Each row holds a loop count, a playback rate, a time still playing and a time done, in ms
	// after the start. The tone lasts about 100 ms at its own 11025 Hz, so three loops take 300 ms
	// and 22050 Hz halves it to 50. A loop count of 0 is still playing 100 s on, and its doneAt of
	// 0 skips the done check.
	const SRow rows[] = {{1, 11025, 99, 100}, {3, 11025, 299, 300}, {1, 22050, 49, 50}, {0, 11025, 100000, 0}};
	for (const SRow& row : rows) {
		// The clock is reset for each row, so every start is at 1000 ms.
		backend.nowMs = 1000;
		backend.SetSampleLoopCount(s, row.loops);
		backend.SetSampleRate(s, row.rate);
		backend.StartSample(s);
		backend.nowMs = 1000 + row.playingAt;
		EXPECT_EQ(backend.SampleStatus(s), audio::kStatusPlaying) << row.loops << " " << row.rate;
		if (row.doneAt) {
			backend.nowMs = 1000 + row.doneAt;
			EXPECT_EQ(backend.SampleStatus(s), audio::kStatusDone) << row.loops << " " << row.rate;
		}
	}
	backend.EndSample(s);
	EXPECT_EQ(backend.SampleStatus(s), audio::kStatusDone);
	EXPECT_TRUE(backend.Called("SetSampleFile 1 tone"));
	EXPECT_EQ(backend.journal.front(), "OpenDigitalDriver 22050 16 2");
}

TEST(RecordingBackend, ARefusedBlockIsLoggedOncePerInterval)
{
	g_Logged.clear();
	audio::CRecordingBackend backend(nullptr, 0);
	backend.SetLogSink(&Sink);
	const audio::HSample s = backend.AllocateSample(backend.OpenDigitalDriver(22050, 16, 2));
	audiotest::SWav w;
	w.rate = 500;
	w.data = audiotest::Tone16(22050, 100, 440, 0.5, 1);
	const audiotest::Bytes bad = w.Build();
	// These are the same bytes under another name, and their refusal is logged again, so the
	// once-per-interval rule does not go by the bytes alone.
	const audiotest::Bytes other = bad;

	for (int i = 0; i < 3; ++i)
		EXPECT_FALSE(backend.SetSampleFile(s, "bad.wav", bad.data(), bad.size()));
	EXPECT_FALSE(backend.SetSampleFile(s, "other.wav", other.data(), other.size()));
	ASSERT_EQ(g_Logged.size(), 2u);
	EXPECT_EQ(g_Logged[0], "sound refused: rate of 500 Hz outside 1000..192000");
	EXPECT_STREQ(backend.LastError(), "rate of 500 Hz outside 1000..192000");
	// One ms short of the interval the repeat stays silent; at exactly the interval it is logged
	// again.
	backend.nowMs += audio::kRefusalLogIntervalMs - 1;
	EXPECT_FALSE(backend.SetSampleFile(s, "bad.wav", bad.data(), bad.size()));
	EXPECT_EQ(g_Logged.size(), 2u);
	backend.nowMs += 1;
	EXPECT_FALSE(backend.SetSampleFile(s, "bad.wav", bad.data(), bad.size()));
	EXPECT_EQ(g_Logged.size(), 3u);
}
