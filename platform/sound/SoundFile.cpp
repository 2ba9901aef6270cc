/*
 * Recognizes a sound file from its leading bytes, walks the RIFF chunks of a WAV file, decodes PCM
 * or IMA ADPCM data into interleaved 16-bit samples, converts between mono and stereo, and writes
 * a plain 16-bit PCM WAV image. Decode sniffs the type and then either calls DecodeMp3 or runs
 * ParseWav followed by DecodeWav. ParseWav checks the "fmt " chunk through ParseFmt and the "data"
 * chunk through CheckData, leaving an SWavInfo that points into the caller's bytes, so those bytes
 * must outlive DecodeWav. Every refusal goes through Fail, which writes text into the optional
 * SError and returns false.
 */
#include "platform/sound/SoundFile.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace audio::file {

namespace {

// The sub-format GUID of an extensible header after its first two bytes.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Holds the size of the plain "fmt " body: tag at 0, channels at 2, rate at 4, byte rate at 8,
// block align at 12 and bits at 14.
constexpr uint32_t kFmtMinBytes = 16;
// IMA ADPCM adds an extra-size field at 16 and the samples per block at 18.
constexpr uint32_t kFmtImaBytes = 20;
// The extensible body holds the extra size at 16, the valid bits at 18, and the sub-format at 24,
// whose tag is its first two bytes.
constexpr uint32_t kFmtExtensibleBytes = 40;
// This is the smallest extra-size value that covers the extensible fields read here.
constexpr uint16_t kExtensibleExtraBytes = 22;
constexpr int kChunkIdChars = 4;

// The step sizes are indexed by the step index, 0 through kImaMaxStepIndex. CheckData refuses
// block headers whose index lies past the end of this table.
constexpr int16_t kImaStepTable[kImaMaxStepIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// The adjustment is indexed by the low three bits of a code. Codes 0 to 3 lower the step index by
// one, and codes 4 to 7 raise it by 2, 4, 6 or 8.
constexpr int kImaIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p)
{
	// Each byte is widened to 32 bits before shifting. A byte promoted to int and shifted left by
	// 24 could otherwise overflow a signed int.
	return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
	       static_cast<uint32_t>(p[3]) << 24;
}
// Only the low 16 bits of v are written, least significant byte first.
void PutLe16(uint8_t* p, uint32_t v)
{
	p[0] = static_cast<uint8_t>(v);
	p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v)
{
	PutLe16(p, v);
	PutLe16(p + 2, v >> 16);
}

// Twelve bytes are needed for "RIFF", the 32-bit size and "WAVE". Callers rely on this length
// before reading further.
bool IsRiffWave(const uint8_t* data, uint64_t size)
{
	return size >= 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WAVE", 4) == 0;
}

// A chunk id as text for a message: bytes outside printable ASCII become '?'.
void ChunkName(const uint8_t* id, char (&out)[kChunkIdChars + 1])
{
	for (int i = 0; i < kChunkIdChars; ++i)
		out[i] = id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '?';
	out[kChunkIdChars] = 0;
}

// The format tag of the first whole "fmt " chunk, 0 when there is none.
uint16_t SniffFormatTag(const uint8_t* data, uint64_t size)
{
	// The walk ends at whichever comes first, the declared RIFF size or the buffer. For example, a
	// RIFF size of 1000 in a 500-byte buffer gives end = 8 + 492 = 500. Because IsRiffWave passed,
	// size - 8 cannot underflow.
	const uint64_t end = 8 + std::min<uint64_t>(Le32(data + 4), size - 8);
	for (uint64_t pos = 12; pos + 8 <= end;) {
		const uint32_t chunkBytes = Le32(data + pos + 4);
		const uint8_t* body = data + pos + 8;
		// A chunk that runs past the end stops the search, and Sniff then reports OtherWav.
		if (chunkBytes > end - pos - 8)
			return 0;
		if (memcmp(data + pos, "fmt ", 4) == 0 && chunkBytes >= kFmtMinBytes) {
			const uint16_t tag = Le16(body);
			if (tag == kFormatExtensible && chunkBytes >= kFmtExtensibleBytes)
				return Le16(body + 24) == kFormatPcm ? kFormatPcm : tag;
			return tag;
		}
		// Chunk bodies are padded to an even length, and the pad byte is not counted in the size.
		// A 5-byte chunk therefore advances pos by 8 + 5 + 1 = 14.
		pos += 8 + static_cast<uint64_t>(chunkBytes) + (chunkBytes & 1);
	}
	return 0;
}

// This checks an MPEG frame header: eleven set sync bits, a version other than the reserved code
// 1, and the layer code 1 for Layer III. Only two bytes are read, but Sniff calls it only when at
// least four are present.
bool IsMpegAudioLayer3(const uint8_t* p)
{
	const int version = (p[1] >> 3) & 3;
	const int layer = (p[1] >> 1) & 3;
	return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && version != 1 && layer == 1;
}

// Fills the info from a "fmt " body and refuses anything outside 1 or 2 channels, the rate caps,
// 8- or 16-bit PCM, or consistent 4-bit IMA ADPCM. Extensible PCM is rewritten to the plain PCM
// tag, so later code sees only kFormatPcm or kFormatImaAdpcm. PCM keeps one sample per block.
bool ParseFmt(const uint8_t* body, uint32_t bytes, SWavInfo* info, SError* error)
{
	if (bytes < kFmtMinBytes)
		return Fail(error, "\"fmt \" chunk of %u bytes, %u at least", bytes, kFmtMinBytes);
	uint16_t tag = Le16(body);
	info->channels = Le16(body + 2);
	info->rate = Le32(body + 4);
	info->blockAlign = Le16(body + 12);
	info->bits = Le16(body + 14);
	info->samplesPerBlock = 1;
	if (tag == kFormatExtensible) {
		if (bytes < kFmtExtensibleBytes || Le16(body + 16) < kExtensibleExtraBytes)
			return Fail(error, "extensible \"fmt \" chunk of %u bytes, %u at least", bytes, kFmtExtensibleBytes);
		// The bytes after the sub-format tag must match the standard tail exactly.
		if (memcmp(body + 26, kGuidTail, sizeof kGuidTail) != 0)
			return Fail(error, "extensible sub-format is no standard format");
		const uint16_t subTag = Le16(body + 24);
		if (subTag != kFormatPcm)
			return Fail(error, "extensible sub-format 0x%04x, only PCM allowed", subTag);
		const uint16_t validBits = Le16(body + 18);
		// The valid bits may not exceed the container size given by bits.
		if (validBits > info->bits)
			return Fail(error, "extensible header of %u valid bits in %u", validBits, info->bits);
		tag = kFormatPcm;
	} else if (tag == kFormatImaAdpcm) {
		// An extra size of at least 2 is needed to hold the samples-per-block field at offset 18.
		if (bytes < kFmtImaBytes || Le16(body + 16) < 2)
			return Fail(error, "IMA ADPCM \"fmt \" chunk of %u bytes, %u at least", bytes, kFmtImaBytes);
		info->samplesPerBlock = Le16(body + 18);
	} else if (tag != kFormatPcm) {
		return Fail(error, "format tag 0x%04x, PCM or IMA ADPCM allowed", tag);
	}
	info->format = tag;
	if (info->channels < 1 || info->channels > 2)
		return Fail(error, "%u channels, 1 or 2 allowed", info->channels);
	if (info->rate < kMinSampleRate || info->rate > kMaxSampleRate)
		return Fail(error, "rate of %u Hz outside %u..%u", info->rate, kMinSampleRate, kMaxSampleRate);
	if (tag == kFormatPcm) {
		if (info->bits != 8 && info->bits != 16)
			return Fail(error, "PCM of %u bits, 8 or 16 allowed", info->bits);
		// For example, stereo 16-bit needs 2 * 16 / 8 = 4 bytes per frame.
		const uint32_t need = info->channels * info->bits / 8u;
		if (info->blockAlign != need)
			return Fail(error, "block align %u, %u channels of %u bits need %u", info->blockAlign, info->channels,
			            info->bits, need);
		return true;
	}
	if (info->bits != 4)
		return Fail(error, "IMA ADPCM of %u bits per sample, 4 expected", info->bits);
	// Each channel's block header is 4 bytes: a 16-bit first sample, a step-index byte and one
	// more byte. After the header, each group spends 4 bytes per channel on 8 samples.
	const uint32_t header = 4u * info->channels;
	const uint32_t group = 4u * info->channels;
	if (info->blockAlign <= header || (info->blockAlign - header) % group != 0)
		return Fail(error, "IMA ADPCM block align %u holds no whole groups of %u channels", info->blockAlign,
		            info->channels);
	// Every data byte holds two samples spread over the channels, plus the header sample. Mono
	// with block align 256 gives (256 - 4) * 2 / 1 + 1 = 505. Stereo with block align 512 gives
	// (512 - 8) * 2 / 2 + 1 = 505.
	const uint32_t holds = (info->blockAlign - header) * 2u / info->channels + 1u;
	if (info->samplesPerBlock != holds)
		return Fail(error, "IMA ADPCM of %u samples per block, block align %u holds %u", info->samplesPerBlock,
		            info->blockAlign, holds);
	return true;
}

// Frames of an IMA ADPCM block of the given bytes (a short last block holds
// its header sample and the whole groups it has).
uint32_t ImaBlockFrames(const SWavInfo& info, uint64_t bytes)
{
	// For example, with mono, block align 256 and a 100-byte remainder, the short block holds 1 +
	// ((100 - 4) / 4) * 8 = 193 frames. A remainder smaller than the header holds none.
	const uint32_t header = 4u * info.channels;
	if (bytes >= info.blockAlign)
		return info.samplesPerBlock;
	if (bytes < header)
		return 0;
	return 1u + static_cast<uint32_t>((bytes - header) / (4u * info.channels)) * 8u;
}

bool CheckData(SWavInfo* info, SError* error)
{
	if (info->format == kFormatPcm) {
		// A trailing partial PCM frame is dropped by the integer division.
		info->frames = info->dataBytes / info->blockAlign;
	} else {
		const uint64_t blocks = info->dataBytes / info->blockAlign;
		const uint64_t rest = info->dataBytes % info->blockAlign;
		info->frames = blocks * info->samplesPerBlock + ImaBlockFrames(*info, rest);
		// The step-index byte of every block header that fits, including a short last block, must
		// lie within the step table.
		for (uint64_t at = 0; at + 4u * info->channels <= info->dataBytes; at += info->blockAlign)
			for (uint32_t c = 0; c < info->channels; ++c)
				if (info->data[at + 4 * c + 2] > kImaMaxStepIndex)
					return Fail(error, "IMA ADPCM block %" PRIu64 " with step index %u, %u at most",
					            at / info->blockAlign, info->data[at + 4 * c + 2], kImaMaxStepIndex);
	}
	if (info->frames == 0)
		return Fail(error, "\"data\" chunk holds no whole sample frame");
	// The cap applies to the decoded size of frames * channels * 2 bytes, not to the file size.
	const uint64_t decoded = info->frames * info->channels * sizeof(int16_t);
	if (decoded > kMaxDecodedBytes)
		return Fail(error, "decoded sound of %" PRIu64 " bytes above the cap of %" PRIu64, decoded, kMaxDecodedBytes);
	return true;
}

// Holds the running sample and step index of one channel within one block. Each block restarts
// both from its header.
struct SImaState
{
	int predictor;
	int index;
};

// Adds step/8, plus step/4, step/2 and step for code bits 0, 1 and 2, negates the sum when bit 3
// is set, then moves the index. With step 7 and code 5, diff = 0 + 1 + 7 = 8, and the index rises
// by 4.
int16_t ImaStep(SImaState& s, uint8_t code)
{
	const int step = kImaStepTable[s.index];
	int diff = step >> 3;
	if (code & 1)
		diff += step >> 2;
	if (code & 2)
		diff += step >> 1;
	if (code & 4)
		diff += step;
	if (code & 8)
		diff = -diff;
	// Clamping to the 16-bit range makes the final cast exact.
	s.predictor = std::clamp(s.predictor + diff, -32768, 32767);
	s.index = std::clamp(s.index + kImaIndexAdjust[code & 7], 0, static_cast<int>(kImaMaxStepIndex));
	return static_cast<int16_t>(s.predictor);
}

// Writes frames * channels interleaved samples to out. The two-entry state array depends on the 1-
// or 2-channel checks made in ParseFmt and DecodeWav.
void DecodeImaBlock(const SWavInfo& info, const uint8_t* block, uint32_t frames, int16_t* out)
{
	const uint32_t channels = info.channels;
	SImaState state[2] = {};
	for (uint32_t c = 0; c < channels; ++c) {
		// The header sample is sign-extended through int16_t and becomes frame 0 as it is.
		state[c].predictor = static_cast<int16_t>(Le16(block + 4 * c));
		// The index is clamped again so that decoding never leaves the step table.
		state[c].index = std::min<int>(block[4 * c + 2], kImaMaxStepIndex);
		out[c] = static_cast<int16_t>(state[c].predictor);
	}
	// Groups of 4 bytes per channel, each 8 samples, low nibble first.
	const uint8_t* groups = block + 4 * channels;
	// Each pass consumes one group of 4 bytes per channel and yields frames first to first + 7. In
	// the last group, frames beyond the count are skipped.
	for (uint32_t first = 1; first < frames; first += 8) {
		for (uint32_t c = 0; c < channels; ++c) {
			for (uint32_t k = 0; k < 8 && first + k < frames; ++k) {
				const uint8_t byte = groups[c * 4 + k / 2];
				// Sample k of a channel is in byte k/2 of its 4 bytes, with the low nibble first.
				const uint8_t code = k % 2 ? byte >> 4 : byte & 0x0F;
				out[(first + k) * channels + c] = ImaStep(state[c], code);
			}
		}
		groups += 4 * channels;
	}
}

}  // namespace

// The message is truncated to the size of the error text. Callers can write return Fail(...) to
// refuse in one step.
bool Fail(SError* error, const char* format, ...)
{
	if (error) {
		va_list args;
		va_start(args, format);
		vsnprintf(error->text, sizeof error->text, format, args);
		va_end(args);
	}
	return false;
}

// The WAV header is tried first, then an ID3 tag, then a bare MPEG Layer III frame header. A null
// pointer is Unknown.
EFileType Sniff(const uint8_t* data, uint64_t size)
{
	if (!data)
		return EFileType::Unknown;
	if (IsRiffWave(data, size)) {
		switch (SniffFormatTag(data, size)) {
		case kFormatPcm:
			return EFileType::PcmWav;
		case kFormatImaAdpcm:
			return EFileType::ImaAdpcmWav;
		default:
			return EFileType::OtherWav;
		}
	}
	if (size >= 3 && memcmp(data, "ID3", 3) == 0)
		return EFileType::Mp3;
	if (size >= 4 && IsMpegAudioLayer3(data))
		return EFileType::Mp3;
	return EFileType::Unknown;
}

// Resets the info first, so a refusal leaves no stale fields behind. Unlike SniffFormatTag, an
// overlong RIFF size or an overlong chunk is refused. Only the first "fmt " chunk is parsed, and
// parsing stops at the first "data" chunk.
bool ParseWav(const uint8_t* data, uint64_t size, SWavInfo* info, SError* error)
{
	*info = SWavInfo{};
	if (!data || !IsRiffWave(data, size))
		return Fail(error, "no RIFF WAVE header");
	if (size > kMaxSoundFileBytes)
		return Fail(error, "sound file of %" PRIu64 " bytes above the cap of %" PRIu64, size, kMaxSoundFileBytes);
	const uint32_t riffBytes = Le32(data + 4);
	// Since IsRiffWave guarantees 12 bytes, size - 8 cannot underflow.
	if (riffBytes > size - 8)
		return Fail(error, "RIFF size %u exceeds the %" PRIu64 " bytes that remain", riffBytes, size - 8);
	const uint64_t end = 8 + static_cast<uint64_t>(riffBytes);
	bool haveFmt = false;
	for (uint64_t pos = 12; pos + 8 <= end;) {
		const uint8_t* id = data + pos;
		const uint32_t chunkBytes = Le32(data + pos + 4);
		const uint64_t remain = end - pos - 8;
		if (chunkBytes > remain) {
			char name[kChunkIdChars + 1];
			ChunkName(id, name);
			return Fail(error, "chunk \"%s\" of %u bytes exceeds the %" PRIu64 " bytes that remain", name, chunkBytes,
			            remain);
		}
		const uint8_t* body = id + 8;
		// A second "fmt " chunk falls through to the skip below.
		if (memcmp(id, "fmt ", 4) == 0 && !haveFmt) {
			if (!ParseFmt(body, chunkBytes, info, error))
				return false;
			haveFmt = true;
		} else if (memcmp(id, "data", 4) == 0) {
			if (!haveFmt)
				return Fail(error, "\"data\" chunk before a whole \"fmt \" chunk");
			info->data = body;
			info->dataBytes = chunkBytes;
			// Chunks after "data" are never read.
			return CheckData(info, error);
		}
		pos += 8 + static_cast<uint64_t>(chunkBytes) + (chunkBytes & 1);
	}
	return Fail(error, haveFmt ? "no \"data\" chunk" : "no \"fmt \" chunk");
}

bool DecodeWav(const SWavInfo& info, SPcm* out, SError* error)
{
	// Guards against an info that ParseWav did not fill, including the default one it leaves after
	// a refusal.
	if (!info.data || info.frames == 0 || info.channels < 1 || info.channels > 2)
		return Fail(error, "no parsed WAV data");
	out->rate = info.rate;
	out->channels = info.channels;
	// Zeroing first keeps any frames the IMA loop does not reach silent.
	out->samples.assign(info.frames * info.channels, 0);
	int16_t* samples = out->samples.data();
	if (info.format == kFormatPcm) {
		const uint64_t count = info.frames * info.channels;
		if (info.bits == 8) {
			for (uint64_t i = 0; i < count; ++i)
				samples[i] = static_cast<int16_t>((info.data[i] - 128) * 256);
		} else {
			for (uint64_t i = 0; i < count; ++i)
				samples[i] = static_cast<int16_t>(Le16(info.data + 2 * i));
		}
		return true;
	}
	// A zero block align would never advance the block loop below.
	if (info.format != kFormatImaAdpcm || info.blockAlign == 0)
		return Fail(error, "format tag 0x%04x, PCM or IMA ADPCM allowed", info.format);
	uint64_t frame = 0;
	for (uint64_t at = 0; at < info.dataBytes && frame < info.frames; at += info.blockAlign) {
		// A full block yields samplesPerBlock frames, and the short last block yields what
		// ImaBlockFrames counts.
		const uint32_t frames = ImaBlockFrames(info, info.dataBytes - at);
		// Decoding stops rather than write a block past the frame count CheckData set.
		if (frames == 0 || frame + frames > info.frames)
			break;
		DecodeImaBlock(info, info.data + at, frames, samples + frame * info.channels);
		frame += frames;
	}
	return true;
}

bool Decode(const uint8_t* data, uint64_t size, SPcm* out, SError* error)
{
	// The cap is checked before sniffing, so MP3 data is held to it as well.
	if (data && size > kMaxSoundFileBytes)
		return Fail(error, "sound file of %" PRIu64 " bytes above the cap of %" PRIu64, size, kMaxSoundFileBytes);
	switch (Sniff(data, size)) {
	case EFileType::PcmWav:
	case EFileType::ImaAdpcmWav:
	// Other WAV files still go through ParseWav, so the refusal names the check that failed.
	case EFileType::OtherWav: {
		SWavInfo info;
		return ParseWav(data, size, &info, error) && DecodeWav(info, out, error);
	}
	case EFileType::Mp3:
		return DecodeMp3(data, size, out, error);
	case EFileType::Unknown:
		break;
	}
	return Fail(error, "neither WAV nor MP3 data");
}

// Works in place. Sample i is written only after pairs 0 to i have been read, and 2i >= i, so no
// unread input is overwritten. The sum of two int16 values fits in an int, and the division rounds
// toward zero: (-3 + 0) / 2 gives -1.
void DownmixToMono(SPcm* pcm)
{
	if (pcm->channels != 2)
		return;
	const uint64_t frames = pcm->Frames();
	for (uint64_t i = 0; i < frames; ++i)
		pcm->samples[i] = static_cast<int16_t>((pcm->samples[2 * i] + pcm->samples[2 * i + 1]) / 2);
	pcm->samples.resize(frames);
	pcm->channels = 1;
}

// Fills from the last frame back, because slots 2i and 2i + 1 are never below i. With 3 frames,
// frame 2 fills slots 4 and 5 before frames 1 and 0 are moved.
void UpmixToStereo(SPcm* pcm)
{
	if (pcm->channels != 1)
		return;
	const uint64_t frames = pcm->Frames();
	pcm->samples.resize(2 * frames);
	for (uint64_t i = frames; i-- > 0;)
		pcm->samples[2 * i] = pcm->samples[2 * i + 1] = pcm->samples[i];
	pcm->channels = 2;
}

uint64_t WavImageBytes(const SPcm& pcm)
{
	return kWavImageHeaderBytes + pcm.samples.size() * sizeof(int16_t);
}

// The out buffer must hold WavImageBytes(pcm). The header is the 44-byte layout with a 16-byte
// "fmt " body, and the RIFF size is 36 + dataBytes.
void WriteWavImage(const SPcm& pcm, uint8_t* out)
{
	const uint32_t dataBytes = static_cast<uint32_t>(pcm.samples.size() * sizeof(int16_t));
	const uint32_t blockAlign = pcm.channels * 2u;
	memcpy(out, "RIFF", 4);
	PutLe32(out + 4, kWavImageHeaderBytes - 8 + dataBytes);
	// One copy writes both the form type and the first chunk id.
	memcpy(out + 8, "WAVEfmt ", 8);
	PutLe32(out + 16, kFmtMinBytes);
	PutLe16(out + 20, kFormatPcm);
	PutLe16(out + 22, pcm.channels);
	PutLe32(out + 24, pcm.rate);
	// The byte rate is rate * blockAlign. Stereo at 22050 Hz gives 88200.
	PutLe32(out + 28, pcm.rate * blockAlign);
	PutLe16(out + 32, blockAlign);
	PutLe16(out + 34, 16);
	memcpy(out + 36, "data", 4);
	PutLe32(out + 40, dataBytes);
	uint8_t* p = out + kWavImageHeaderBytes;
	for (int16_t s : pcm.samples) {
		PutLe16(p, static_cast<uint16_t>(s));
		p += 2;
	}
}

}  // namespace audio::file
