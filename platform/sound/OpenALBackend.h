// The OpenAL Soft back end of the audio layer. A digital driver is a device
// with one context at the driver's rate; its 3D provider is that context's
// positional side with one effect slot for the room's reverb. A 2D sample is
// a source relative to the listener at the origin, without distance
// attenuation or sends, that keeps stereo data as it is and plays mono data
// on both channels at full level (a centred mono sound is as loud on each
// side as the same samples in stereo, not panned 4.5 dB below); a 3D sample is a
// source on a mono form of its data with the clamped inverse distance law.
// Scene coordinates become OpenAL's by negating z, here only.
#pragma once

#include "platform/sound/BackendBase.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <unordered_map>

namespace audio::detail {

class COpenALBackend final : public CBackendBase
{
public:
	// A loopback driver mixes only when RenderLoopback asks, into 32-bit
	// float stereo.
	COpenALBackend(const SProvider* providers, int count, bool loopback);
	~COpenALBackend() override;
	COpenALBackend(const COpenALBackend&) = delete;
	COpenALBackend& operator=(const COpenALBackend&) = delete;

	bool RenderLoopback(float* out, int frames);

	void SetRedistDirectory(const char* folder) override;
	bool Startup() override;
	void Shutdown() override;
	int GetPreference(int number) override;

	HDriver OpenDigitalDriver(int rate, int bits, int channels) override;
	void CloseDigitalDriver(HDriver driver) override;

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

protected:
	uint32_t NowMs() override;
	void OnFreeBlock(const void* block) override;

private:
	struct SSample
	{
		bool used = false;
		bool is3D = false;
		ALuint source = 0;
		ALuint buffer = 0;            // what it plays: its own or a block's
		ALuint ownBuffer = 0;         // made for data that is no block
		const void* block = nullptr;  // the block whose buffer it plays
		int nativeRate = 0;
		int loops = 1;
		float pitch = 1;
		float volume = 1;
		float effectsLevel = -1;
	};
	// The decoded forms of one block of MemAllocLock.
	struct SBlockBuffers
	{
		ALuint native = 0;  // for 2D samples
		ALuint mono = 0;    // for 3D samples
		uint64_t nativeBytes = 0, monoBytes = 0;  // the sizes they were made from
		int nativeRate = 0, monoRate = 0;
	};

	bool MakeCurrent();
	SSample* Sample(uint32_t handle, bool is3D);
	uint32_t NewSample(bool is3D);
	void FreeSample(SSample& s);
	void Detach(SSample& s);
	bool SetFile(SSample& s, const char* what, const void* data, uint64_t size);
	// The buffer of decoded data: mono for a 3D sample, two channels for a
	// 2D one (mono data doubled); false, with the error set, when it fails.
	bool MakeBuffer(bool is3D, const char* what, const void* data, uint64_t size, ALuint* buffer, int* rate);
	void Start(SSample& s);
	int Status(const SSample& s);
	int Rate(const SSample& s) const;
	void SetRate(SSample& s, int rate);
	void ApplySend(SSample& s);
	void DropBlockBuffers(const void* block);
	bool ProviderOpen(HProvider provider) const;
	void CloseProviderObjects();

	bool m_bLoopback;
	ALCdevice* m_pDevice = nullptr;
	ALCcontext* m_pContext = nullptr;
	uint32_t m_uOpenProvider = 0;
	bool m_bListenerOpen = false;
	bool m_bEfx = false;
	ALuint m_uSlot = 0, m_uEffect = 0, m_uFilter = 0;
	SSample m_Samples[kMaxSamples];
	std::unordered_map<const void*, SBlockBuffers> m_BlockBuffers;
};

// The EAX reverb of a room type, loaded into an effect.
void LoadRoomReverb(ALuint effect, int roomType);

}  // namespace audio::detail
