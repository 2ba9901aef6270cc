// Builds WAV files in memory for the audio tests and the fuzz seeds: each
// field of the header can be set to a lie.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace audiotest {

using Bytes = std::vector<uint8_t>;

// Appends by resize and copy: g++ 12 warns wrongly on inserting ranges.
inline void Append(Bytes& b, const void* data, size_t n)
{
	const size_t at = b.size();
	b.resize(at + n);
	if (n)
		memcpy(b.data() + at, data, n);
}
inline void Append(Bytes& b, const Bytes& more)
{
	Append(b, more.data(), more.size());
}

inline void Put16(Bytes& b, uint32_t v)
{
	b.push_back(static_cast<uint8_t>(v));
	b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v)
{
	Put16(b, v & 0xFFFF);
	Put16(b, v >> 16);
}
inline void PutId(Bytes& b, const char* id)
{
	Append(b, id, 4);
}

struct SWav
{
	uint16_t format = 1;
	uint16_t channels = 1;
	uint32_t rate = 22050;
	uint16_t bits = 16;
	int blockAlign = -1;        // -1: channels * bits / 8
	int samplesPerBlock = -1;   // IMA ADPCM; -1: what the block align holds
	bool extensible = false;    // format goes into the sub-format GUID
	bool badGuid = false;
	int fmtBytes = -1;          // -1: what the format needs
	bool dataFirst = false;     // "data" before "fmt "
	int riffSizeDelta = 0;      // added to the true RIFF size
	int dataSizeDelta = 0;      // added to the true "data" size
	Bytes extraChunk;           // a whole chunk put before "fmt "
	Bytes data;

	Bytes Build() const
	{
		Bytes fmt;
		const int align = blockAlign >= 0 ? blockAlign : channels * bits / 8;
		Put16(fmt, extensible ? 0xFFFE : format);
		Put16(fmt, channels);
		Put32(fmt, rate);
		Put32(fmt, rate * static_cast<uint32_t>(align));
		Put16(fmt, static_cast<uint32_t>(align));
		Put16(fmt, bits);
		if (extensible) {
			Put16(fmt, 22);
			Put16(fmt, bits);
			Put32(fmt, channels == 2 ? 3 : 4);
			Put16(fmt, format);
			const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
			Append(fmt, tail, 14);
			if (badGuid)
				fmt.back() ^= 1;
		} else if (format == 0x11) {
			Put16(fmt, 2);
			const int holds = (align - 4 * channels) * 2 / std::max<int>(channels, 1) + 1;
			Put16(fmt, static_cast<uint32_t>(samplesPerBlock >= 0 ? samplesPerBlock : holds));
		}
		if (fmtBytes >= 0)
			fmt.resize(static_cast<size_t>(fmtBytes));
		Bytes fmtChunk, dataChunk;
		PutId(fmtChunk, "fmt ");
		Put32(fmtChunk, static_cast<uint32_t>(fmt.size()));
		Append(fmtChunk, fmt);
		PutId(dataChunk, "data");
		Put32(dataChunk, static_cast<uint32_t>(static_cast<int64_t>(data.size()) + dataSizeDelta));
		Append(dataChunk, data);
		if (data.size() % 2)
			dataChunk.push_back(0);
		Bytes body;
		PutId(body, "WAVE");
		Append(body, extraChunk);
		const Bytes& first = dataFirst ? dataChunk : fmtChunk;
		const Bytes& second = dataFirst ? fmtChunk : dataChunk;
		Append(body, first);
		Append(body, second);
		Bytes out;
		PutId(out, "RIFF");
		Put32(out, static_cast<uint32_t>(static_cast<int64_t>(body.size()) + riffSizeDelta));
		Append(out, body);
		return out;
	}
};

// A sine of the given frequency, amplitude 0..1, as 16-bit samples; stereo
// gets the same tone on both channels, the right one at half amplitude when
// asked.
inline Bytes Tone16(uint32_t rate, uint32_t frames, double hz, double amplitude, int channels, bool halfRight = false)
{
	Bytes b;
	for (uint32_t i = 0; i < frames; ++i) {
		const double v = amplitude * std::sin(2 * M_PI * hz * i / rate);
		for (int c = 0; c < channels; ++c) {
			const double s = (c == 1 && halfRight ? v / 2 : v) * 32767;
			Put16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s))));
		}
	}
	return b;
}

inline Bytes Tone8(uint32_t frames, double hz, uint32_t rate)
{
	Bytes b;
	for (uint32_t i = 0; i < frames; ++i)
		b.push_back(static_cast<uint8_t>(128 + std::lround(100 * std::sin(2 * M_PI * hz * i / rate))));
	return b;
}

// A mono 16-bit PCM WAV file of a tone.
inline Bytes ToneWav(uint32_t rate, uint32_t frames, double hz = 441, double amplitude = 0.5, int channels = 1)
{
	SWav w;
	w.rate = rate;
	w.channels = static_cast<uint16_t>(channels);
	w.data = Tone16(rate, frames, hz, amplitude, channels);
	return w.Build();
}

}  // namespace audiotest
