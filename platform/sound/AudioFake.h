// Back ends of the audio layer for tests.
//
// CRecordingBackend touches no audio library. It writes every call into a
// journal ("Name arguments", numbers with %g), offers the providers it is
// given, fails what a test asks it to fail, and plays on a fake clock: a
// started sample with data plays for frames / rate seconds per loop (loop
// count 0: until it is ended), then reports status 2. Sound data is decoded
// and refused exactly as by the OpenAL back end.
//
// The loopback back end is the OpenAL one on OpenAL Soft's loopback device:
// it mixes only when RenderLoopback asks, into interleaved float stereo at the
// digital driver's rate.
#pragma once

#include "platform/sound/Audio.h"
#include "platform/sound/BackendBase.h"

#include <memory>
#include <string>
#include <vector>

namespace audio {

std::shared_ptr<IAudioBackend> CreateOpenALLoopbackBackend(const SProvider* providers, int count);
// Mixes the next frames of a loopback back end; false for any other.
bool RenderLoopback(IAudioBackend& backend, float* stereo, int frames);

class CRecordingBackend final : public detail::CBackendBase
{
public:
	CRecordingBackend(const SProvider* providers, int count);

	// --- What a test sets ---
	std::vector<std::string> journal;
	uint32_t nowMs = 0;                  // the fake clock
	const char* failDriver = nullptr;    // error text: OpenDigitalDriver fails
	bool noOutputDevice = false;         // with failDriver: because there is no device
	const char* failProvider = nullptr;  // OpenProvider fails
	const char* failListener = nullptr;  // OpenListener fails
	int failSamplesAfter = -1;           // AllocateSample fails after this many (-1 never)
	int fail3DSamplesAfter = -1;         // Allocate3DSample likewise
	uint32_t maxSupportedSamples = 64;   // the provider attribute

	// --- What a test reads ---
	struct SSample
	{
		bool used = false;
		bool is3D = false;
		bool hasData = false;
		uint64_t frames = 0;
		int nativeRate = 0;
		int rate = 0;
		int loops = 1;
		bool started = false;
		uint32_t startMs = 0;
		float left = 1, right = 1, volume = 1;
		float minimum = 0, maximum = 0;
		float effectsLevel = -1;
		SVector position{0, 0, 0};
	};
	bool driverOpen = false;
	uint32_t openProvider = 0;
	bool listenerOpen = false;
	bool started = false;
	SVector listenerPosition{0, 0, 0};
	SVector listenerFace{0, 0, 1}, listenerUp{0, 1, 0};
	float distanceFactor = 1;
	int roomType = 0;
	SSample samples[kMaxSamples];

	// Samples allocated and not released.
	int LiveSamples() const;
	// Whether the journal holds an entry that begins with text.
	bool Called(const std::string& text) const;

	void SetRedistDirectory(const char* folder) override;
	bool Startup() override;
	void Shutdown() override;
	int GetPreference(int number) override;

	HDriver OpenDigitalDriver(int rate, int bits, int channels) override;
	void CloseDigitalDriver(HDriver driver) override;

	bool EnumerateProviders(uint32_t* next, HProvider* provider, const char** name) override;
	bool OpenProvider(HProvider provider) override;
	void CloseProvider(HProvider provider) override;
	bool ProviderAttribute(HProvider provider, const char* name, uint32_t* value) override;
	void SetDistanceFactor(HProvider provider, float factor) override;
	void SetRoomType(HProvider provider, int roomType) override;
	HListener OpenListener(HProvider provider) override;
	void CloseListener(HListener listener) override;
	void SetListenerPosition(HListener listener, SVector position) override;
	SVector GetListenerPosition(HListener listener) override;
	void SetListenerOrientation(HListener listener, SVector face, SVector up) override;

	HSample AllocateSample(HDriver driver) override;
	void ReleaseSample(HSample sample) override;
	void InitSample(HSample sample) override;
	bool SetSampleFile(HSample sample, const char* name, const void* data, uint64_t size) override;
	void SetSampleLoopCount(HSample sample, int loops) override;
	int GetSampleLoopCount(HSample sample) override;
	void StartSample(HSample sample) override;
	void EndSample(HSample sample) override;
	int SampleStatus(HSample sample) override;
	int GetSampleRate(HSample sample) override;
	void SetSampleRate(HSample sample, int rate) override;
	void SetSampleVolumeLevels(HSample sample, float left, float right) override;

	H3DSample Allocate3DSample(HProvider provider) override;
	void Release3DSample(H3DSample sample) override;
	bool Set3DSampleFile(H3DSample sample, const void* data, uint64_t size) override;
	void Set3DSampleLoopCount(H3DSample sample, int loops) override;
	int Get3DSampleLoopCount(H3DSample sample) override;
	void Start3DSample(H3DSample sample) override;
	void End3DSample(H3DSample sample) override;
	int Get3DSampleStatus(H3DSample sample) override;
	int Get3DSampleRate(H3DSample sample) override;
	void Set3DSampleRate(H3DSample sample, int rate) override;
	void Set3DSampleVolume(H3DSample sample, float volume) override;
	float Get3DSampleVolume(H3DSample sample) override;
	void Set3DSampleDistances(H3DSample sample, float minimum, float maximum) override;
	void Set3DSampleEffectsLevel(H3DSample sample, float level) override;
	void Set3DSamplePosition(H3DSample sample, SVector position) override;
	SVector Get3DSamplePosition(H3DSample sample) override;

	void* MemAllocLock(uint64_t size) override;
	void MemFreeLock(void* block) override;
	EFileType FileType(const void* data, uint64_t size) override;
	bool WavInfo(const void* data, uint64_t size, SWavInfo* info) override;
	bool DecompressAdpcm(const SWavInfo& info, void** out, uint64_t* outSize) override;

protected:
	uint32_t NowMs() override { return nowMs; }
	void OnFreeBlock(const void* block) override;

private:
	void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));
	SSample* Sample(uint32_t handle, bool is3D);
	uint32_t NewSample(bool is3D);
	bool SetFile(SSample& s, const void* data, uint64_t size);
	int Status(const SSample& s) const;
	void Free(SSample* s);
	void SetLoops(SSample* s, int loops);
	void Begin(SSample* s);
	void Halt(SSample* s);
	void SetRate(SSample* s, int rate);

	int m_iSamplesMade = 0, m_i3DSamplesMade = 0;
	std::vector<std::pair<const void*, int>> m_BlockUsers;  // block, sample index
};

}  // namespace audio
