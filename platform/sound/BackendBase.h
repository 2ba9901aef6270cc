// What both back ends of the audio layer share: the last error, the refusal
// log, sample memory, the sound-file calls and the clean-up of numbers before
// they reach a library.
#pragma once

#include "platform/sound/Audio.h"
#include "platform/sound/SoundFile.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace audio::detail {

constexpr int kRefusalLogSlots = 32;

// Remembers the last refusals per data block, so that a block refused again
// and again is reported once per interval.
class CRefusalLog
{
public:
	// Whether a refusal of the block is to be reported at nowMs; notes it.
	bool Allow(const void* block, uint32_t nowMs);

private:
	struct SSlot
	{
		const void* block = nullptr;
		uint32_t ms = 0;
		bool used = false;
	};
	SSlot m_Slots[kRefusalLogSlots];
	int m_iNext = 0;
};

// NaN and infinities become fallback.
float Finite(float value, float fallback);
// Finite and at least 0.
float NonNegative(float value);
SVector Finite(SVector v);

class CBackendBase : public IAudioBackend
{
public:
	// The providers the back end offers, in this order.
	CBackendBase(const SProvider* providers, int count);
	~CBackendBase() override;

	bool EnumerateProviders(uint32_t* next, HProvider* provider, const char** name) override;

	const char* GetVersionText() override { return kVersionText; }
	const char* LastError() override { return m_LastError; }
	bool NoOutputDevice() override { return m_bNoOutputDevice; }
	void SetLogSink(FnLogSink sink) override { m_pLogSink = sink; }

	void* MemAllocLock(uint64_t size) override;
	void MemFreeLock(void* block) override;

	EFileType FileType(const void* data, uint64_t size) override;
	bool WavInfo(const void* data, uint64_t size, SWavInfo* info) override;
	bool DecompressAdpcm(const SWavInfo& info, void** out, uint64_t* outSize) override;

protected:
	// The clock of the refusal log, in milliseconds.
	virtual uint32_t NowMs() = 0;
	// Called before a block of MemAllocLock is freed.
	virtual void OnFreeBlock(const void* block) = 0;

	// Sets the last error.
	void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));
	// Set by OpenDigitalDriver: whether it found no output device.
	void SetNoOutputDevice(bool none) { m_bNoOutputDevice = none; }
	// A refused block: sets the last error and reports it through the sink
	// unless the block was reported within the interval. Returns false.
	bool Refuse(const void* block, const char* what, const file::SError& error);
	// Whether the block came from MemAllocLock; its size when it did.
	bool IsBlock(const void* block, uint64_t* size) const;
	// Whether the provider is one of the table.
	bool IsProvider(HProvider provider) const;
	// Decodes data for a sample; 3D samples get one channel.
	bool DecodeFor(const void* data, uint64_t size, bool mono, const char* what, file::SPcm* pcm);

private:
	char m_LastError[kErrorChars + 1] = "";
	bool m_bNoOutputDevice = false;
	FnLogSink m_pLogSink = nullptr;
	CRefusalLog m_Refusals;
	std::vector<SProvider> m_Providers;
	std::unordered_map<const void*, uint64_t> m_Blocks;
};

}  // namespace audio::detail
