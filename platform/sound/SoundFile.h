// Sound files in memory, inside the audio layer: recognition by the bytes,
// the WAV container, and decoding into interleaved 16-bit samples. Every
// reader checks a size against what remains before it reads; sizes are 64-bit
// and held under the caps of Audio.h.
#pragma once

#include "platform/sound/Audio.h"

#include <cstdint>
#include <vector>

namespace audio::file {

constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatImaAdpcm = 0x0011;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kImaMaxStepIndex = 88;
constexpr uint32_t kWavImageHeaderBytes = 44;

// The text of a refusal, naming the check that failed.
struct SError
{
	char text[kErrorChars + 1] = "";
};
// Fills the error (when given) and returns false.
bool Fail(SError* error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Decoded sound: interleaved 16-bit samples.
struct SPcm
{
	uint32_t rate = 0;
	uint16_t channels = 0;
	std::vector<int16_t> samples;

	uint64_t Frames() const { return channels ? samples.size() / channels : 0; }
};

EFileType Sniff(const uint8_t* data, uint64_t size);
// The container of a PCM or IMA ADPCM WAV file, with every check; the info
// points into data.
bool ParseWav(const uint8_t* data, uint64_t size, SWavInfo* info, SError* error);
// The samples of a parsed PCM or IMA ADPCM file.
bool DecodeWav(const SWavInfo& info, SPcm* out, SError* error);
bool DecodeMp3(const uint8_t* data, uint64_t size, SPcm* out, SError* error);
// Any of the three, told apart by Sniff.
bool Decode(const uint8_t* data, uint64_t size, SPcm* out, SError* error);

// One channel: the mean of the channels.
void DownmixToMono(SPcm* pcm);
// Mono samples onto two channels, each a copy; other data stays.
void UpmixToStereo(SPcm* pcm);
// A whole 16-bit PCM WAV file of the samples.
uint64_t WavImageBytes(const SPcm& pcm);
void WriteWavImage(const SPcm& pcm, uint8_t* out);

}  // namespace audio::file
