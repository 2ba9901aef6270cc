// Sound files as the audio layer reads them: formats told by their bytes,
// PCM, extensible and IMA ADPCM WAV against libsndfile, MP3, and the checks
// that refuse malformed headers.
#include "platform/sound/AudioFake.h"
#include "platform/sound/SoundFile.h"
#include "platform/sound/tests/Sndfile.h"
#include "platform/sound/tests/WavBuilder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using audiotest::Bytes;
using audiotest::Samples16;
using audiotest::SWav;
using audiotest::WriteWithSndfile;

// What libsndfile reads from bytes: interleaved samples, rate and channels.
struct SReference
{
	// Interleaved samples as libsndfile decodes them; empty, with rate and channels left at 0,
	// when the bytes could not be opened.
	std::vector<int16_t> samples;
	int rate = 0, channels = 0;
};

// libsndfile is given a path, so the bytes go through a temporary file that is removed before
// returning.
SReference ReadWithSndfile(const Bytes& bytes)
{
	char path[] = "/tmp/audio_test_XXXXXX";
	const int fd = mkstemp(path);
	SReference out;
	if (fd < 0)
		return out;
	EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
	close(fd);
	SF_INFO info{};
	if (SNDFILE* f = sf_open(path, SFM_READ, &info)) {
		out.rate = info.samplerate;
		out.channels = info.channels;
		out.samples.resize(static_cast<size_t>(info.frames * info.channels));
		// The first resize makes room for the frame count from the header; the second shrinks to
		// the frames actually read.
		out.samples.resize(static_cast<size_t>(sf_readf_short(f, out.samples.data(), info.frames) * info.channels));
		sf_close(f);
	}
	unlink(path);
	return out;
}

// A 330 Hz tone as 16-bit samples, with the right channel at half amplitude so that swapped
// channels fail the comparison.
std::vector<int16_t> Tone(int rate, int frames, int channels)
{
	return Samples16(audiotest::Tone16(static_cast<uint32_t>(rate), static_cast<uint32_t>(frames), 330, 0.6, channels, true));
}

// Gives "accepted" for a file that parses, or else the error text, so each row can search for its
// expected part of the message.
std::string Refusal(const Bytes& bytes)
{
	audio::SWavInfo info;
	audio::file::SError error;
	if (audio::file::ParseWav(bytes.data(), bytes.size(), &info, &error))
		return "accepted";
	return error.text;
}

}  // namespace

TEST(SoundFile, PcmPlainAndExtensibleDecodeToTheirSamples)
{
	struct SRow
	{
		const char* name;
		uint16_t channels, bits;
		bool extensible;
		uint32_t rate;
	};
	const SRow rows[] = {
	    {"pcm8 mono", 1, 8, false, 11025},
	    {"pcm16 stereo", 2, 16, false, 44100},
	    {"extensible pcm16 stereo", 2, 16, true, 48000},
	    {"extensible pcm8 mono", 1, 8, true, 8000},
	};
	for (const SRow& row : rows) {
		SWav w;
		w.channels = row.channels;
		w.bits = row.bits;
		w.extensible = row.extensible;
		w.rate = row.rate;
		const uint32_t frames = 1000;
		// Tone8 writes a single channel, and both 8-bit rows are mono.
		w.data = row.bits == 8 ? audiotest::Tone8(frames, 440, row.rate)
		                       : audiotest::Tone16(row.rate, frames, 440, 0.5, row.channels, true);
		const Bytes bytes = w.Build();

		EXPECT_EQ(audio::file::Sniff(bytes.data(), bytes.size()), audio::EFileType::PcmWav) << row.name;
		audio::SWavInfo info;
		audio::file::SError error;
		ASSERT_TRUE(audio::file::ParseWav(bytes.data(), bytes.size(), &info, &error)) << row.name << ": " << error.text;
		// An extensible file reports the format from its sub-format GUID, 1, and not its 0xFFFE
		// tag.
		EXPECT_EQ(info.format, 1) << row.name;
		EXPECT_EQ(info.channels, row.channels) << row.name;
		EXPECT_EQ(info.bits, row.bits) << row.name;
		EXPECT_EQ(info.rate, row.rate) << row.name;
		EXPECT_EQ(info.frames, frames) << row.name;

		audio::file::SPcm pcm;
		ASSERT_TRUE(audio::file::DecodeWav(info, &pcm, &error)) << row.name;
		ASSERT_EQ(pcm.samples.size(), frames * row.channels) << row.name;
		// 8-bit samples are unsigned around 128 and scaled to 16 bits: a byte of 228 becomes (228
		// - 128) * 256 = 25600.
		if (row.bits == 8) {
			for (uint32_t i = 0; i < frames; ++i)
				ASSERT_EQ(pcm.samples[i], (w.data[i] - 128) * 256) << row.name << " " << i;
		} else {
			EXPECT_EQ(pcm.samples, Samples16(w.data)) << row.name;
		}
	}
}

TEST(SoundFile, ImaAdpcmDecompressesToTheSamplesLibsndfileReads)
{
	for (int channels : {1, 2}) {
		for (int rate : {11025, 22050}) {
			const std::vector<int16_t> tone = Tone(rate, 7000, channels);
			// IMA ADPCM is lossy, so the decoder is compared with libsndfile's decoding of the
			// same bytes and not with the tone written.
			const Bytes adpcm = WriteWithSndfile(SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, rate, channels, tone);
			ASSERT_FALSE(adpcm.empty());
			const SReference reference = ReadWithSndfile(adpcm);
			ASSERT_FALSE(reference.samples.empty());

			audio::CRecordingBackend backend(nullptr, 0);
			EXPECT_EQ(backend.FileType(adpcm.data(), adpcm.size()), audio::EFileType::ImaAdpcmWav);
			audio::SWavInfo info;
			ASSERT_TRUE(backend.WavInfo(adpcm.data(), adpcm.size(), &info)) << backend.LastError();
			EXPECT_EQ(info.format, 0x11);
			EXPECT_EQ(info.bits, 4);
			void* image = nullptr;
			uint64_t imageBytes = 0;
			// The image is allocated by the back end and released with MemFreeLock once checked.
			ASSERT_TRUE(backend.DecompressAdpcm(info, &image, &imageBytes)) << backend.LastError();

			// A whole 16-bit PCM WAV file, sample for sample what libsndfile reads.
			const auto* p = static_cast<const uint8_t*>(image);
			audio::SWavInfo pcmInfo;
			audio::file::SError error;
			ASSERT_TRUE(audio::file::ParseWav(p, imageBytes, &pcmInfo, &error)) << error.text;
			EXPECT_EQ(pcmInfo.format, 1);
			EXPECT_EQ(pcmInfo.bits, 16);
			EXPECT_EQ(pcmInfo.channels, channels);
			EXPECT_EQ(pcmInfo.rate, static_cast<uint32_t>(rate));
			const Bytes body(pcmInfo.data, pcmInfo.data + pcmInfo.dataBytes);
			EXPECT_EQ(Samples16(body), reference.samples) << channels << " channels at " << rate;
			// The image's 44-byte header is 12 bytes of RIFF header, 8 + 16 of "fmt " chunk and 8
			// of "data" chunk header, followed by 2 bytes a sample.
			EXPECT_EQ(imageBytes, 44 + reference.samples.size() * 2);
			backend.MemFreeLock(image);
		}
	}
}

// Codes that drive the predictor past both ends stop at them; a short last
// block gives its header sample and its whole groups, a part of a group
// nothing.
TEST(SoundFile, ImaAdpcmClampsAndDecodesAShortLastBlock)
{
	struct SRow
	{
		const char* name;
		uint16_t channels;
		Bytes blocks;
		int blockAlign;
		std::vector<int16_t> head;  // the first samples, interleaved
		std::vector<int16_t> tail;  // the last samples, interleaved
		uint64_t frames;
		uint64_t shortFrame;  // the first frame of the short block
	};
	// Mono, 36 bytes a block (65 frames): the predictor starts at the top
	// with the largest step.
	Bytes mono = {0xFF, 0x7F, 88, 0};
	const uint8_t codes[4] = {0xF7, 0x0F, 0x88, 0x88};  // 7, F, F, 0, 8, 8, 8, 8
	audiotest::Append(mono, codes, 4);
	// 36 bytes minus the 4-byte header leave 32 bytes of codes, 64 samples plus the header sample:
	// 65 frames. The zero padding is code 0 to the end of the block.
	mono.resize(36, 0x00);
	// A short block: header (1000, step index 0), two groups of +1 steps and
	// three bytes of a third group.
	const uint8_t shortBlock[15] = {0xE8, 0x03, 0, 0, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
	// Two 4-byte groups give 16 samples plus the header sample, 17 frames, and the 3 bytes of the
	// third group are dropped. At step index 0 the step is 7, so code 1 adds 1 and leaves the
	// index at 0, and the block climbs to 1016.
	audiotest::Append(mono, shortBlock, sizeof shortBlock);
	// Stereo, 24 bytes a block (17 frames): a whole block then one cut to
	// its headers and one group pair, the left channel rising, the right
	// falling.
	Bytes stereo;
	// Stereo blocks hold a 4-byte header per channel and then groups of 4 bytes left and 4 bytes
	// right. Code 9 is code 1 with the sign bit, so the right channel falls by 1 each sample.
	for (int block = 0; block < 2; ++block) {
		const uint8_t headers[8] = {0xE8, 0x03, 0, 0, 0x18, 0xFC, 0, 0};  // 1000 and -1000
		audiotest::Append(stereo, headers, 8);
		const uint8_t groups[8] = {0x11, 0x11, 0x11, 0x11, 0x99, 0x99, 0x99, 0x99};
		audiotest::Append(stereo, groups, 8);
		if (block == 0)
			stereo.resize(24, 0x00);
	}
	const SRow rows[] = {
	    {"mono", 1, mono, 36, {32767, 32767, -28669, -32768, -28673, -32397, -32768, -32768, -32768},
	     {1014, 1015, 1016}, 65 + 17, 65},
	    {"stereo", 2, stereo, 24, {1000, -1000, 1001, -1001}, {1007, -1007, 1008, -1008}, 17 + 9, 17},
	};
	for (const SRow& row : rows) {
		SWav w;
		w.format = 0x11;
		w.bits = 4;
		w.channels = row.channels;
		w.blockAlign = row.blockAlign;
		w.data = row.blocks;
		const Bytes file = w.Build();
		audio::file::SPcm pcm;
		audio::file::SError error;
		ASSERT_TRUE(audio::file::Decode(file.data(), file.size(), &pcm, &error)) << row.name << ": " << error.text;
		EXPECT_EQ(pcm.Frames(), row.frames) << row.name;
		ASSERT_GE(pcm.samples.size(), row.head.size() + row.tail.size());
		EXPECT_EQ(std::vector<int16_t>(pcm.samples.begin(), pcm.samples.begin() + static_cast<ptrdiff_t>(row.head.size())),
		          row.head)
		    << row.name;
		// The short block starts at its first frame times the channel count, and its first sample
		// is the left header, 1000.
		const auto shortStart = pcm.samples.begin() + static_cast<ptrdiff_t>(row.shortFrame * row.channels);
		EXPECT_EQ(*shortStart, 1000) << row.name << ": the short block's header sample";
		EXPECT_EQ(std::vector<int16_t>(pcm.samples.end() - static_cast<ptrdiff_t>(row.tail.size()), pcm.samples.end()),
		          row.tail)
		    << row.name;
	}
}

TEST(SoundFile, Mp3GivesItsRateChannelsAndLengthWithinAFrame)
{
	constexpr int kFrameSamples = 1152;
	for (const auto& [rate, channels] : {std::pair{22050, 1}, std::pair{44100, 2}}) {
		const int frames = 20000;
		const Bytes mp3 = WriteWithSndfile(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, rate, channels,
		                                   Tone(rate, frames, channels));
		ASSERT_FALSE(mp3.empty());
		EXPECT_EQ(audio::file::Sniff(mp3.data(), mp3.size()), audio::EFileType::Mp3);
		audio::file::SPcm pcm;
		audio::file::SError error;
		ASSERT_TRUE(audio::file::Decode(mp3.data(), mp3.size(), &pcm, &error)) << error.text;
		EXPECT_EQ(pcm.rate, static_cast<uint32_t>(rate));
		EXPECT_EQ(pcm.channels, channels);
		// The decoded length may differ from the 20000 frames written by up to 1152 frames, the
		// samples of one Layer III frame.
		EXPECT_NEAR(static_cast<double>(pcm.Frames()), frames, kFrameSamples) << rate;
	}
}

TEST(SoundFile, TheBytesDecideTheFormatNotTheName)
{
	const Bytes wav = audiotest::ToneWav(22050, 2205);
	const Bytes mp3 = WriteWithSndfile(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 1, Tone(22050, 4410, 1));
	const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
	audio::CRecordingBackend backend(nullptr, 0);
	const audio::HDriver driver = backend.OpenDigitalDriver(22050, 16, 2);
	const audio::HSample sample = backend.AllocateSample(driver);

	ASSERT_TRUE(backend.SetSampleFile(sample, "music.mp3", wav.data(), wav.size())) << backend.LastError();
	// Samples are indexed by handle value minus one.
	EXPECT_EQ(backend.samples[sample.value - 1].frames, 2205u);
	ASSERT_TRUE(backend.SetSampleFile(sample, "shot.wav", mp3.data(), mp3.size())) << backend.LastError();
	EXPECT_NEAR(static_cast<double>(backend.samples[sample.value - 1].frames), 4410, 1152);
	EXPECT_FALSE(backend.SetSampleFile(sample, "click.wav", text.data(), text.size()));
	EXPECT_STREQ(backend.LastError(), "neither WAV nor MP3 data");
	EXPECT_EQ(backend.FileType(text.data(), text.size()), audio::EFileType::Unknown);
}

TEST(SoundFile, MalformedHeadersAreRefusedNamingTheCheck)
{
	const Bytes tone = audiotest::Tone16(22050, 64, 440, 0.5, 1);
	// One block of mono IMA ADPCM: header and 63 groups.
	Bytes adpcmBlock(256, 0x11);
	adpcmBlock[2] = 10;
	adpcmBlock[3] = 0;

	struct SRow
	{
		const char* name;
		void (*change)(SWav&);
		const char* refusal;  // a part of the error text
	};
	// Each row changes one field of a valid 64-frame mono file, and the first row, with no change,
	// must be accepted. The tone is 128 bytes, so a data size delta of 1000 claims 1128 bytes. "no
	// channels" sets block align 2, since the default would be 0 * 16 / 8 = 0.
	const SRow rows[] = {
	    {"sound file", [](SWav&) {}, "accepted"},
	    {"RIFF size beyond the file", [](SWav& w) { w.riffSizeDelta = 100; }, "RIFF size"},
	    {"data size beyond the RIFF", [](SWav& w) { w.dataSizeDelta = 1000; }, "chunk \"data\" of 1128 bytes exceeds"},
	    {"data before fmt", [](SWav& w) { w.dataFirst = true; }, "\"data\" chunk before a whole \"fmt \" chunk"},
	    {"short fmt", [](SWav& w) { w.fmtBytes = 14; }, "\"fmt \" chunk of 14 bytes"},
	    {"float format", [](SWav& w) { w.format = 3; }, "format tag 0x0003"},
	    {"three channels", [](SWav& w) { w.channels = 3; }, "3 channels, 1 or 2 allowed"},
	    {"no channels", [](SWav& w) { w.channels = 0; w.blockAlign = 2; }, "0 channels"},
	    {"rate too low", [](SWav& w) { w.rate = 999; }, "rate of 999 Hz outside 1000..192000"},
	    {"rate too high", [](SWav& w) { w.rate = 192001; }, "rate of 192001 Hz"},
	    {"24 bits", [](SWav& w) { w.bits = 24; }, "PCM of 24 bits"},
	    {"block align lies", [](SWav& w) { w.blockAlign = 3; }, "block align 3, 1 channels of 16 bits need 2"},
	    {"extensible with a foreign GUID", [](SWav& w) { w.extensible = true; w.badGuid = true; }, "no standard format"},
	    {"extensible ADPCM", [](SWav& w) { w.extensible = true; w.format = 0x11; }, "only PCM allowed"},
	    {"short extensible fmt", [](SWav& w) { w.extensible = true; w.fmtBytes = 30; }, "extensible \"fmt \" chunk of 30"},
	    {"no data", [](SWav& w) { w.data.clear(); }, "no whole sample frame"},
	    {"chunk beyond the RIFF", [](SWav& w) { w.extraChunk = {'L', 'I', 'S', 'T', 0xFF, 0xFF, 0, 0}; },
	     "chunk \"LIST\" of 65535 bytes exceeds"},
	    {"chunk id of control bytes", [](SWav& w) { w.extraChunk = {1, 'a', 2, 'b', 0xFF, 0xFF, 0, 0}; },
	     "chunk \"?a?b\""},
	};
	for (const SRow& row : rows) {
		SWav w;
		w.data = tone;
		row.change(w);
		EXPECT_NE(Refusal(w.Build()).find(row.refusal), std::string::npos) << row.name << ": " << Refusal(w.Build());
	}

	struct SAdpcmRow
	{
		const char* name;
		uint16_t channels, bits;
		int blockAlign, samplesPerBlock;
		int stepIndex;
		const char* refusal;
	};
	// A samples-per-block of -1 lets the builder compute it from the block align. 250 - 4 leaves
	// 246 bytes, no whole 4-byte groups. In stereo 260 - 8 leaves 252 bytes, not a whole number of
	// 8-byte group pairs.
	const SAdpcmRow adpcmRows[] = {
	    {"ADPCM", 1, 4, 256, -1, 10, "accepted"},
	    {"3 bits", 1, 3, 256, -1, 10, "4 expected"},
	    {"block of no whole groups", 1, 4, 250, -1, 10, "block align 250 holds no whole groups of 1 channels"},
	    {"stereo block of half a group", 2, 4, 260, 100, 10, "block align 260 holds no whole groups of 2 channels"},
	    {"samples per block lie", 1, 4, 256, 100, 10, "100 samples per block, block align 256 holds 505"},
	    {"step index above 88", 1, 4, 256, -1, 89, "IMA ADPCM block 1 with step index 89, 88 at most"},
	};
	for (const SAdpcmRow& row : adpcmRows) {
		SWav w;
		w.format = 0x11;
		w.channels = row.channels;
		w.bits = row.bits;
		w.blockAlign = row.blockAlign;
		w.samplesPerBlock = row.samplesPerBlock;
		Bytes second = adpcmBlock;
		// Only the second block carries the row's step index, and the refusal calls it block 1, so
		// blocks are counted from 0.
		second[2] = static_cast<uint8_t>(row.stepIndex);
		w.data = adpcmBlock;
		w.data.insert(w.data.end(), second.begin(), second.end());
		EXPECT_NE(Refusal(w.Build()).find(row.refusal), std::string::npos) << row.name << ": " << Refusal(w.Build());
	}

	// Cut files, files past the cap and no WAV at all.
	const Bytes whole = audiotest::ToneWav(22050, 100);
	// 60 bytes of a larger file, so the RIFF size claims more than is there.
	const Bytes cut(whole.begin(), whole.begin() + 60);
	EXPECT_NE(Refusal(cut).find("RIFF size"), std::string::npos);
	const Bytes header(whole.begin(), whole.begin() + 12);
	EXPECT_NE(Refusal(header).find("RIFF size"), std::string::npos);
	audio::SWavInfo info;
	audio::file::SError error;
	// The buffer is the small whole file; only the stated size lies above the cap.
	EXPECT_FALSE(audio::file::ParseWav(whole.data(), audio::kMaxSoundFileBytes + 1, &info, &error));
	EXPECT_NE(std::string(error.text).find("above the cap"), std::string::npos);
	EXPECT_EQ(Refusal(Bytes(40, 0)), "no RIFF WAVE header");

	// MP3 that is no MP3.
	Bytes fake = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10};
	fake.resize(600, 0x5A);
	audio::file::SPcm pcm;
	EXPECT_FALSE(audio::file::Decode(fake.data(), fake.size(), &pcm, &error));
	EXPECT_EQ(std::string(error.text).rfind("MP3", 0), 0u) << error.text;
}
