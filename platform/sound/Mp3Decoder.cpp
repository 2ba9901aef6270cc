// MP3 into 16-bit samples with libmpg123 in feed mode: the file is fed in
// pieces and decoded to its end, within the caps of Audio.h.
#include "platform/sound/SoundFile.h"

#include <mpg123.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

namespace audio::file {

namespace {

// Input is handed to the decoder in pieces of at most this size. Example: a 150 KiB file goes in
// as 64, 64 and 22 KiB.
constexpr size_t kFeedBytes = 64 * 1024;
// Bytes of decoded output taken per mpg123_read; the buffer for them lives on the stack.
constexpr size_t kOutputBytes = 64 * 1024;
// Reads that neither consume input nor give samples before the decoder is
// taken to be stuck.
constexpr int kMaxIdleReads = 64;

// Owns one decoder handle; handle stays null when mpg123_new fails, and DecodeMp3 checks for that.
// The destructor closes the feed before deleting the handle.
struct SDecoder
{
	SDecoder()
	{
		int error = MPG123_OK;
		handle = mpg123_new(nullptr, &error);
	}
	~SDecoder()
	{
		if (handle) {
			mpg123_close(handle);
			mpg123_delete(handle);
		}
	}
	SDecoder(const SDecoder&) = delete;
	SDecoder& operator=(const SDecoder&) = delete;

	mpg123_handle* handle = nullptr;
};

// 16-bit output only, mono or stereo, at any rate the decoder knows.
bool Configure(mpg123_handle* handle)
{
	// Clears every output format and then allows only signed 16-bit, mono or stereo, at each rate
	// mpg123_rates lists. The decoder therefore cannot hand back another encoding.
	if (mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK || mpg123_format_none(handle) != MPG123_OK)
		return false;
	const long* rates = nullptr;
	size_t count = 0;
	mpg123_rates(&rates, &count);
	for (size_t i = 0; i < count; ++i)
		if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
			return false;
	return mpg123_open_feed(handle) == MPG123_OK;
}

}  // namespace

bool DecodeMp3(const uint8_t* data, uint64_t size, SPcm* out, SError* error)
{
	*out = SPcm{};
	if (!data || size == 0)
		return Fail(error, "no MP3 data");
	// The size is checked before any decoder is made.
	if (size > kMaxSoundFileBytes)
		return Fail(error, "sound file of %" PRIu64 " bytes above the cap of %" PRIu64, size, kMaxSoundFileBytes);
	SDecoder decoder;
	if (!decoder.handle || !Configure(decoder.handle))
		return Fail(error, "MP3 decoder cannot be set up");
	mpg123_handle* mh = decoder.handle;

	uint64_t fed = 0;
	bool haveFormat = false;
	int idle = 0;
	unsigned char buffer[kOutputBytes];
	// Reads until the decoder needs more input and every byte has been fed, or it reports
	// MPG123_DONE. Each NEED_MORE feeds the next piece.
	for (;;) {
		size_t done = 0;
		const int result = mpg123_read(mh, buffer, sizeof buffer, &done);
		if (done > 0) {
			// Output arriving before any NEW_FORMAT is refused, because rate and channels would be
			// unknown.
			if (!haveFormat)
				return Fail(error, "MP3 samples before a format");
			// The cap is checked against the total including this read, before anything is
			// appended.
			const uint64_t bytes = out->samples.size() * sizeof(int16_t) + done;
			if (bytes > kMaxDecodedBytes)
				return Fail(error, "decoded sound of more than %" PRIu64 " bytes, the cap", kMaxDecodedBytes);
			const size_t at = out->samples.size();
			out->samples.resize(at + done / sizeof(int16_t));
			// Only whole 16-bit samples are copied; an odd trailing byte is dropped.
			memcpy(out->samples.data() + at, buffer, done / sizeof(int16_t) * sizeof(int16_t));
			idle = 0;
		}
		if (result == MPG123_NEW_FORMAT) {
			long rate = 0;
			int channels = 0, encoding = 0;
			mpg123_getformat(mh, &rate, &channels, &encoding);
			if (channels < 1 || channels > 2 || encoding != MPG123_ENC_SIGNED_16)
				return Fail(error, "MP3 of %d channels, 1 or 2 allowed", channels);
			if (rate < static_cast<long>(kMinSampleRate) || rate > static_cast<long>(kMaxSampleRate))
				return Fail(error, "rate of %ld Hz outside %u..%u", rate, kMinSampleRate, kMaxSampleRate);
			// A later NEW_FORMAT is accepted only when it repeats the same rate and channel count.
			if (haveFormat && (out->rate != static_cast<uint32_t>(rate) || out->channels != channels))
				return Fail(error, "MP3 stream changes its format");
			out->rate = static_cast<uint32_t>(rate);
			out->channels = static_cast<uint16_t>(channels);
			haveFormat = true;
			continue;
		}
		if (result == MPG123_NEED_MORE) {
			// All input fed and the decoder still wants more: the stream has ended.
			if (fed == size)
				break;
			const size_t piece = static_cast<size_t>(std::min<uint64_t>(kFeedBytes, size - fed));
			if (mpg123_feed(mh, data + fed, piece) != MPG123_OK)
				return Fail(error, "MP3 decoder: %s", mpg123_strerror(mh));
			fed += piece;
			idle = 0;
			continue;
		}
		if (result == MPG123_DONE)
			break;
		if (result != MPG123_OK)
			return Fail(error, "MP3 decoder: %s", mpg123_plain_strerror(result));
		// MPG123_OK without output counts as idle. Output or a feed resets the count, and a run of
		// 65 such reads ends in failure.
		if (done == 0 && ++idle > kMaxIdleReads)
			return Fail(error, "MP3 decoder makes no progress");
	}
	// At least one whole frame must have come out.
	if (!haveFormat || out->channels == 0 || out->samples.size() < out->channels)
		return Fail(error, "MP3 data holds no audio frame");
	// Trims to whole frames. Example: 7 stereo samples become 6.
	out->samples.resize(out->samples.size() / out->channels * out->channels);
	return true;
}

}  // namespace audio::file
