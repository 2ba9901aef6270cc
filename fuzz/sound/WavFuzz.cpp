// Sound files from mods as the audio layer reads them: recognition, the WAV
// container, PCM and IMA ADPCM decoding, and the 16-bit PCM file made of an
// IMA ADPCM one. Aborts when a file the container check accepts is not told
// apart as PCM or IMA ADPCM, decodes to another number of frames than its
// header gives, or its PCM file does not read back as the same samples.
#include "platform/sound/SoundFile.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace audio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const EFileType type = file::Sniff(data, size);
	SWavInfo info;
	file::SError error;
	if (!file::ParseWav(data, size, &info, &error))
		return 0;
	if (type != (info.format == file::kFormatPcm ? EFileType::PcmWav : EFileType::ImaAdpcmWav))
		abort();
	file::SPcm pcm;
	if (!file::DecodeWav(info, &pcm, &error) || pcm.Frames() != info.frames || pcm.channels != info.channels)
		abort();
	if (info.format != file::kFormatImaAdpcm)
		return 0;
	std::vector<uint8_t> image(file::WavImageBytes(pcm));
	file::WriteWavImage(pcm, image.data());
	SWavInfo back;
	file::SPcm again;
	if (!file::ParseWav(image.data(), image.size(), &back, &error) || back.format != file::kFormatPcm ||
	    !file::DecodeWav(back, &again, &error) || again.samples != pcm.samples || again.rate != pcm.rate)
		abort();
	return 0;
}
