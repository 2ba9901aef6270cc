// Sound files written by libsndfile for the audio tests: the reference
// encoder of IMA ADPCM and MP3.
#pragma once

#include "platform/sound/tests/WavBuilder.h"

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace audiotest {

// A file written by libsndfile in the given format, as bytes.
inline Bytes WriteWithSndfile(int format, int rate, int channels, const std::vector<int16_t>& samples)
{
	char path[] = "/tmp/audio_test_XXXXXX";
	const int fd = mkstemp(path);
	if (fd < 0)
		return {};
	close(fd);
	SF_INFO info{};
	info.samplerate = rate;
	info.channels = channels;
	info.format = format;
	SNDFILE* f = sf_open(path, SFM_WRITE, &info);
	if (f) {
		sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
		sf_close(f);
	}
	Bytes bytes;
	if (FILE* in = fopen(path, "rb")) {
		uint8_t buffer[4096];
		for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;)
			Append(bytes, buffer, n);
		fclose(in);
	}
	unlink(path);
	return bytes;
}

// The samples of 16-bit little-endian bytes.
inline std::vector<int16_t> Samples16(const Bytes& b)
{
	std::vector<int16_t> s(b.size() / 2);
	for (size_t i = 0; i < s.size(); ++i)
		s[i] = static_cast<int16_t>(b[2 * i] | b[2 * i + 1] << 8);
	return s;
}

}  // namespace audiotest
