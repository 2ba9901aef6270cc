// Writes the seed corpus of the WAV fuzz target into a folder (the committed
// files in corpus/ came from it):
//   sound_fuzz_seeds FOLDER
#include "platform/sound/tests/WavBuilder.h"

#include <cstdio>
#include <string>

namespace {

using audiotest::Bytes;
using audiotest::SWav;

bool Write(const std::string& path, const Bytes& bytes)
{
	FILE* f = fopen(path.c_str(), "wb");
	if (!f)
		return false;
	fwrite(bytes.data(), 1, bytes.size(), f);
	return fclose(f) == 0;
}

// IMA ADPCM of the given channels and data bytes, a made-up but valid
// stream: a header at the start of each block, then groups of nibbles.
Bytes ImaWav(uint16_t channels, int blockAlign, int bytes)
{
	SWav w;
	w.format = 0x11;
	w.channels = channels;
	w.bits = 4;
	w.blockAlign = blockAlign;
	for (int i = 0; i < bytes; ++i) {
		const int at = i % blockAlign;
		const int block = i / blockAlign;
		w.data.push_back(at < 4 * channels ? static_cast<uint8_t>(at % 4 == 2 ? 20 + block : at % 4 == 3 ? 0 : 0x40)
		                                   : static_cast<uint8_t>(i * 37 + block));
	}
	return w.Build();
}

}  // namespace

int main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
		return 2;
	}
	const std::string folder = std::string(argv[1]) + "/";
	bool ok = Write(folder + "pcm16-mono.wav", audiotest::ToneWav(22050, 200));
	ok &= Write(folder + "pcm16-stereo.wav", audiotest::ToneWav(44100, 100, 441, 0.5, 2));
	SWav pcm8;
	pcm8.bits = 8;
	pcm8.rate = 11025;
	pcm8.data = audiotest::Tone8(301, 440, 11025);
	ok &= Write(folder + "pcm8-odd.wav", pcm8.Build());
	SWav extensible;
	extensible.extensible = true;
	extensible.channels = 2;
	extensible.data = audiotest::Tone16(48000, 64, 1000, 0.3, 2);
	ok &= Write(folder + "extensible.wav", extensible.Build());
	ok &= Write(folder + "ima-mono.wav", ImaWav(1, 256, 512));
	ok &= Write(folder + "ima-stereo.wav", ImaWav(2, 264, 528));
	ok &= Write(folder + "ima-short-block.wav", ImaWav(1, 256, 256 + 100));
	SWav listed;
	listed.extraChunk = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
	listed.data = audiotest::Tone16(22050, 50, 440, 0.5, 1);
	ok &= Write(folder + "list-chunk.wav", listed.Build());
	return ok ? 0 : 1;
}
