/*
 * Shared base of both back ends. It keeps the last error text, throttles refusal reports through
 * CRefusalLog on the clock that the derived class supplies, and tracks every MemAllocLock block
 * with its size in a map. The sound-file calls hand their work to the file:: functions and turn
 * any failure into a refusal keyed by the data pointer. MemFreeLock calls the derived OnFreeBlock
 * before the memory goes. The destructor frees whatever blocks the caller left behind.
 */
#include "platform/sound/BackendBase.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace audio::detail {

namespace {

// The largest block MemAllocLock hands out. It is the larger of the two caps, 512 MiB of decoded
// samples, plus the header that WriteWavImage puts in front of them.
constexpr uint64_t kMaxBlockBytes =
    (kMaxDecodedBytes > kMaxSoundFileBytes ? kMaxDecodedBytes : kMaxSoundFileBytes) + file::kWavImageHeaderBytes;

}  // namespace

bool CRefusalLog::Allow(const void* block, uint32_t nowMs)
{
	// A block seen before: the unsigned difference stays correct across a wrap of the 32-bit
	// clock. Example: a report at 5000 ms, then a refusal at 12000 gives 7000 < 10000, so it is
	// not reported; one at 15000 gives 10000, so it is reported and restarts the interval. An
	// unreported refusal leaves slot.ms alone, so the interval counts from the last report.
	for (SSlot& slot : m_Slots) {
		if (slot.used && slot.block == block) {
			if (nowMs - slot.ms < kRefusalLogIntervalMs)
				return false;
			slot.ms = nowMs;
			return true;
		}
	}
	// A new block takes the next slot in turn, overwriting the oldest entry. With 32 slots, a 33rd
	// distinct block evicts the first, and that first block can then be reported again at once.
	m_Slots[m_iNext] = {block, nowMs, true};
	m_iNext = (m_iNext + 1) % kRefusalLogSlots;
	return true;
}

float Finite(float value, float fallback)
{
	return std::isfinite(value) ? value : fallback;
}

float NonNegative(float value)
{
	// NaN, negatives and -inf become 0; +inf is clamped to FLT_MAX.
	if (std::isnan(value) || value < 0)
		return 0;
	return std::min(value, FLT_MAX);
}

SVector Finite(SVector v)
{
	return {Finite(v.x, 0), Finite(v.y, 0), Finite(v.z, 0)};
}

CBackendBase::CBackendBase(const SProvider* providers, int count)
{
	// A null table or a count of 0 or less leaves the provider list empty.
	for (int i = 0; providers && i < count; ++i)
		m_Providers.push_back(providers[i]);
}

bool CBackendBase::EnumerateProviders(uint32_t* next, HProvider* provider, const char** name)
{
	// *next indexes the table. Past the end, false is returned and neither output is written.
	if (!next || *next >= m_Providers.size())
		return false;
	const SProvider& entry = m_Providers[*next];
	++*next;
	if (provider)
		*provider = HProvider{entry.handle};
	if (name)
		*name = entry.name;
	return true;
}

bool CBackendBase::IsProvider(HProvider provider) const
{
	// Handle 0 never matches, even if the table holds an entry with handle 0.
	for (const SProvider& entry : m_Providers)
		if (provider.value != 0 && entry.handle == provider.value)
			return true;
	return false;
}

CBackendBase::~CBackendBase()
{
	// Blocks the caller never freed are released here without OnFreeBlock.
	for (auto& [block, size] : m_Blocks)
		free(const_cast<void*>(block));
}

void* CBackendBase::MemAllocLock(uint64_t size)
{
	// Both a size of 0 and a size above kMaxBlockBytes set an error and give null.
	if (size == 0 || size > kMaxBlockBytes) {
		SetError("sample memory of %llu bytes refused", static_cast<unsigned long long>(size));
		return nullptr;
	}
	void* block = malloc(static_cast<size_t>(size));
	if (!block) {
		SetError("no memory for %llu bytes", static_cast<unsigned long long>(size));
		return nullptr;
	}
	m_Blocks[block] = size;
	return block;
}

void CBackendBase::MemFreeLock(void* block)
{
	auto found = m_Blocks.find(block);
	// Null and pointers that MemAllocLock never returned are ignored.
	if (!block || found == m_Blocks.end())
		return;
	// Runs before free, so the back end can stop samples playing this block and drop its decoded
	// form while the memory is still valid.
	OnFreeBlock(block);
	m_Blocks.erase(found);
	free(block);
}

EFileType CBackendBase::FileType(const void* data, uint64_t size)
{
	return file::Sniff(static_cast<const uint8_t*>(data), size);
}

bool CBackendBase::WavInfo(const void* data, uint64_t size, SWavInfo* info)
{
	file::SError error;
	if (!info)
		return false;
	if (!file::ParseWav(static_cast<const uint8_t*>(data), size, info, &error))
		return Refuse(data, "WAV data", error);
	return true;
}

bool CBackendBase::DecompressAdpcm(const SWavInfo& info, void** out, uint64_t* outSize)
{
	// Both outputs are cleared first, so every later failure leaves null and 0.
	if (!out || !outSize)
		return false;
	*out = nullptr;
	*outSize = 0;
	file::SError error;
	if (info.format != file::kFormatImaAdpcm) {
		file::Fail(&error, "format tag 0x%04x, IMA ADPCM expected", info.format);
		return Refuse(info.data, "ADPCM data", error);
	}
	file::SPcm pcm;
	if (!file::DecodeWav(info, &pcm, &error))
		return Refuse(info.data, "ADPCM data", error);
	const uint64_t bytes = file::WavImageBytes(pcm);
	void* block = MemAllocLock(bytes);
	// MemAllocLock has already set the error here; this failure is not logged through the sink.
	if (!block)
		return false;
	// On success the caller owns the image and returns it through MemFreeLock.
	file::WriteWavImage(pcm, static_cast<uint8_t*>(block));
	*out = block;
	*outSize = bytes;
	return true;
}

void CBackendBase::SetError(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	// Longer messages are truncated to kErrorChars characters.
	vsnprintf(m_LastError, sizeof m_LastError, format, args);
	va_end(args);
}

bool CBackendBase::Refuse(const void* block, const char* what, const file::SError& error)
{
	SetError("%s", error.text);
	// Without a sink, Allow is never called, so such refusals leave no slot behind.
	if (m_pLogSink && m_Refusals.Allow(block, NowMs())) {
		char line[2 * kErrorChars];
		snprintf(line, sizeof line, "%s refused: %s", what, error.text);
		m_pLogSink(line);
	}
	return false;
}

bool CBackendBase::IsBlock(const void* block, uint64_t* size) const
{
	auto found = m_Blocks.find(block);
	if (found == m_Blocks.end())
		return false;
	if (size)
		*size = found->second;
	return true;
}

bool CBackendBase::DecodeFor(const void* data, uint64_t size, bool mono, const char* what, file::SPcm* pcm)
{
	file::SError error;
	// The refusal is keyed by data, so repeated failures of the same block throttle together.
	if (!file::Decode(static_cast<const uint8_t*>(data), size, pcm, &error))
		return Refuse(data, what, error);
	if (mono)
		file::DownmixToMono(pcm);
	return true;
}

}  // namespace audio::detail
