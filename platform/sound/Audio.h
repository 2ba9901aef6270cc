// The audio layer: a digital driver with its 3D providers and listener, 2D and
// 3D samples, room types, sample memory and the decoding of sound files,
// behind one interface, audio::IAudioBackend. Two back ends implement it:
// OpenAL Soft for players (CreateOpenALBackend) and a recording back end with
// a fake clock for tests (AudioFake.h).
//
// What a caller can rely on:
// - Positions and orientations are scene coordinates, as the scene renderer
//   uses them; a position read back is in the same coordinates.
// - Handles are small numbers; 0 is none. A call on a handle that names
//   nothing open does nothing and answers neutrally (0, false, status 2); a
//   released handle may be handed out again.
// - A digital driver has its own device and rate; the 3D providers are the
//   3D side of that driver, so a provider opens only while a driver is open.
//   The provider list is the table handed to the factory.
// - Loop counts: 0 endless, 1 once, n plays n times. Status is 4 while a
//   sample plays, else 2. Rates are in Hz: the data's rate times the pitch.
// - Sound data is recognised by its bytes, never by a name: PCM WAV (8 or 16
//   bits, plain or extensible), IMA ADPCM WAV and MP3. Every size is checked
//   against what remains and against the caps below. A refused file gives
//   false, LastError names the check, and the refusal goes to the log sink at
//   most once per data block per kRefusalLogIntervalMs.
// - Memory from MemAllocLock is plain heap. The decoded form of a block
//   handed to a sample is kept until the block is freed (samples playing it
//   stop first) or the driver closes.
// - Numbers reaching the library are finite; gains and distances are at least
//   0 and a maximum distance at least its minimum.
//
// A back end belongs to the thread that made it (the engine's main thread).
#pragma once

#include <cstdint>
#include <memory>

namespace audio {

// What the layer accepts.
constexpr uint32_t kMinSampleRate = 1000;
constexpr uint32_t kMaxSampleRate = 192000;
constexpr uint64_t kMaxSoundFileBytes = 256ull << 20;  // a file handed over
constexpr uint64_t kMaxDecodedBytes = 512ull << 20;    // its 16-bit samples
constexpr int kMaxSamples = 64;                        // 2D and 3D samples together
constexpr int kMaxLoopCount = 255;                     // higher counts play this often
constexpr int kRoomTypes = 26;                         // 0 generic .. 25 psychotic
constexpr uint32_t kRefusalLogIntervalMs = 10000;
constexpr int kErrorChars = 255;
constexpr const char* kVersionText = "6.5d";

// The file types FileType tells apart.
enum class EFileType : int
{
	Unknown = 0,
	PcmWav = 1,
	ImaAdpcmWav = 2,
	OtherWav = 3,
	Mp3 = 4,
};

enum ESampleStatus : int
{
	kStatusDone = 2,
	kStatusPlaying = 4,
};

struct SVector
{
	float x, y, z;
};

template <class Tag>
struct THandle
{
	uint32_t value = 0;
	explicit operator bool() const { return value != 0; }
	friend bool operator==(THandle, THandle) = default;
};
using HDriver = THandle<struct SDriverTag>;
using HProvider = THandle<struct SProviderTag>;
using HListener = THandle<struct SListenerTag>;
using HSample = THandle<struct SSampleTag>;
using H3DSample = THandle<struct S3DSampleTag>;

// One 3D provider of the table a back end is given.
struct SProvider
{
	uint32_t handle;  // not 0
	const char* name;
};

// What WavInfo finds in a WAV file.
struct SWavInfo
{
	uint16_t format;           // 1 PCM (also from an extensible header), 0x11 IMA ADPCM
	uint16_t channels;         // 1 or 2
	uint32_t rate;
	uint16_t bits;             // 8 or 16; 4 for IMA ADPCM
	uint16_t blockAlign;
	uint32_t samplesPerBlock;  // IMA ADPCM; 1 for PCM
	const uint8_t* data;       // the "data" chunk inside the file
	uint64_t dataBytes;
	uint64_t frames;           // whole sample frames in the data
};

// Where refusals are reported (one line, no line break).
using FnLogSink = void (*)(const char* text);

class IAudioBackend
{
public:
	virtual ~IAudioBackend() = default;

	// --- The library ---
	virtual const char* GetVersionText() = 0;
	virtual void SetRedistDirectory(const char* folder) = 0;
	virtual bool Startup() = 0;
	// Closes what is still open.
	virtual void Shutdown() = 0;
	// 1: the number of samples the mixer can play at once.
	virtual int GetPreference(int number) = 0;
	// The text of the last failure ("" before one).
	virtual const char* LastError() = 0;
	virtual void SetLogSink(FnLogSink sink) = 0;

	// --- Digital driver (one at a time) ---
	// The sound library's back ends say nothing on standard error while the
	// device opens; a failure is in LastError.
	virtual HDriver OpenDigitalDriver(int rate, int bits, int channels) = 0;
	// Whether the last OpenDigitalDriver failed because the machine offers no
	// audio output device at all (no sound card or sound server): a machine
	// without sound, not a fault. LastError then names why.
	virtual bool NoOutputDevice() = 0;
	// Releases its samples, the decoded forms of every block and its providers.
	virtual void CloseDigitalDriver(HDriver driver) = 0;

	// --- 3D providers and the listener ---
	// One provider per call, *next from 0; false after the last.
	virtual bool EnumerateProviders(uint32_t* next, HProvider* provider, const char** name) = 0;
	// True when opened (one at a time).
	virtual bool OpenProvider(HProvider provider) = 0;
	virtual void CloseProvider(HProvider provider) = 0;
	// "Maximum supported samples"; false for other names.
	virtual bool ProviderAttribute(HProvider provider, const char* name, uint32_t* value) = 0;
	// Scene units per metre.
	virtual void SetDistanceFactor(HProvider provider, float factor) = 0;
	// 0 .. kRoomTypes - 1; others are ignored.
	virtual void SetRoomType(HProvider provider, int roomType) = 0;
	virtual HListener OpenListener(HProvider provider) = 0;
	virtual void CloseListener(HListener listener) = 0;
	virtual void SetListenerPosition(HListener listener, SVector position) = 0;
	virtual SVector GetListenerPosition(HListener listener) = 0;
	virtual void SetListenerOrientation(HListener listener, SVector face, SVector up) = 0;

	// --- 2D samples ---
	virtual HSample AllocateSample(HDriver driver) = 0;
	virtual void ReleaseSample(HSample sample) = 0;
	// Stops it and forgets its data, loop count, rate and volume.
	virtual void InitSample(HSample sample) = 0;
	// The name only labels messages. False when the data is refused.
	virtual bool SetSampleFile(HSample sample, const char* name, const void* data, uint64_t size) = 0;
	virtual void SetSampleLoopCount(HSample sample, int loops) = 0;
	virtual int GetSampleLoopCount(HSample sample) = 0;
	virtual void StartSample(HSample sample) = 0;
	virtual void EndSample(HSample sample) = 0;
	virtual int SampleStatus(HSample sample) = 0;
	virtual int GetSampleRate(HSample sample) = 0;
	virtual void SetSampleRate(HSample sample, int rate) = 0;
	virtual void SetSampleVolumeLevels(HSample sample, float left, float right) = 0;

	// --- 3D samples ---
	virtual H3DSample Allocate3DSample(HProvider provider) = 0;
	virtual void Release3DSample(H3DSample sample) = 0;
	virtual bool Set3DSampleFile(H3DSample sample, const void* data, uint64_t size) = 0;
	virtual void Set3DSampleLoopCount(H3DSample sample, int loops) = 0;
	virtual int Get3DSampleLoopCount(H3DSample sample) = 0;
	virtual void Start3DSample(H3DSample sample) = 0;
	virtual void End3DSample(H3DSample sample) = 0;
	virtual int Get3DSampleStatus(H3DSample sample) = 0;
	virtual int Get3DSampleRate(H3DSample sample) = 0;
	virtual void Set3DSampleRate(H3DSample sample, int rate) = 0;
	virtual void Set3DSampleVolume(H3DSample sample, float volume) = 0;
	virtual float Get3DSampleVolume(H3DSample sample) = 0;
	virtual void Set3DSampleDistances(H3DSample sample, float minimum, float maximum) = 0;
	// 0..1 through the room's reverb; below 0: none.
	virtual void Set3DSampleEffectsLevel(H3DSample sample, float level) = 0;
	virtual void Set3DSamplePosition(H3DSample sample, SVector position) = 0;
	virtual SVector Get3DSamplePosition(H3DSample sample) = 0;

	// --- Sample memory ---
	// Null when size is 0 or above the caps, or no memory is left.
	virtual void* MemAllocLock(uint64_t size) = 0;
	// Blocks of MemAllocLock only; null is ignored.
	virtual void MemFreeLock(void* block) = 0;

	// --- Sound files ---
	virtual EFileType FileType(const void* data, uint64_t size) = 0;
	virtual bool WavInfo(const void* data, uint64_t size, SWavInfo* info) = 0;
	// An IMA ADPCM file of WavInfo into a whole 16-bit PCM WAV image in a new
	// block of MemAllocLock.
	virtual bool DecompressAdpcm(const SWavInfo& info, void** out, uint64_t* outSize) = 0;
};

// The OpenAL Soft back end, offering the given providers (their names must
// outlive the back end).
std::shared_ptr<IAudioBackend> CreateOpenALBackend(const SProvider* providers, int count);

}  // namespace audio
