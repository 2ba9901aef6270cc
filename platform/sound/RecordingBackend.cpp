/*
 * Stands in for a sound device: it writes each call of its audio interface to the journal as a
 * formatted line and keeps the driver, provider, listener and sample state in plain fields,
 * without making any sound. Fields such as failDriver, failProvider, failListener,
 * failSamplesAfter and fail3DSamplesAfter force the matching calls to fail. Calls build on each
 * other in order: a provider opens only while the driver is open, and a listener or 3D sample
 * needs that provider. Closing the driver clears everything, and closing the provider clears only
 * the 3D samples. Whether a sample is playing comes from nowMs and the decoded length, and
 * m_BlockUsers links samples to MemAllocLock blocks so that freeing a block silences them.
 */
#include "platform/sound/AudioFake.h"
#include "platform/sound/OpenALBackend.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace audio {

namespace {

// The single driver and listener handle this backend hands out; an empty handle signals failure,
// so the value starts at 1.
constexpr uint32_t kDriverHandle = 1;
constexpr uint32_t kListenerHandle = 1;
constexpr int kJournalLineChars = 511;

}  // namespace

std::shared_ptr<IAudioBackend> CreateOpenALLoopbackBackend(const SProvider* providers, int count)
{
	// The true flag makes the driver a loopback one, which mixes only when RenderLoopback asks.
	return std::make_shared<detail::COpenALBackend>(providers, count, true);
}

bool RenderLoopback(IAudioBackend& backend, float* stereo, int frames)
{
	// The cast gives null for any other backend, such as a CRecordingBackend, so the call returns
	// false without rendering.
	auto* openal = dynamic_cast<detail::COpenALBackend*>(&backend);
	return openal && openal->RenderLoopback(stereo, frames);
}

CRecordingBackend::CRecordingBackend(const SProvider* providers, int count) : CBackendBase(providers, count) {}

void CRecordingBackend::Note(const char* format, ...)
{
	char line[kJournalLineChars + 1];
	va_list args;
	va_start(args, format);
	// Text longer than kJournalLineChars is cut off, and the extra byte holds the terminator.
	vsnprintf(line, sizeof line, format, args);
	va_end(args);
	journal.emplace_back(line);
}

int CRecordingBackend::LiveSamples() const
{
	return static_cast<int>(std::count_if(std::begin(samples), std::end(samples), [](const SSample& s) { return s.used; }));
}

bool CRecordingBackend::Called(const std::string& text) const
{
	// Matches by prefix: "OpenProvider" matches "OpenProvider 2", and empty text matches any entry
	// once the journal has one.
	for (const std::string& entry : journal)
		if (entry.compare(0, text.size(), text) == 0)
			return true;
	return false;
}

void CRecordingBackend::SetRedistDirectory(const char* folder)
{
	Note("SetRedistDirectory %s", folder ? folder : "");
}

bool CRecordingBackend::Startup()
{
	Note("Startup");
	started = true;
	return true;
}

void CRecordingBackend::Shutdown()
{
	Note("Shutdown");
	// Goes through the public close, so the journal shows "CloseDigitalDriver 1" after "Shutdown".
	if (driverOpen)
		CloseDigitalDriver(HDriver{kDriverHandle});
	started = false;
}

int CRecordingBackend::GetPreference(int number)
{
	Note("GetPreference %d", number);
	// Preference 1 answers the size of the sample pool, and any other number gets 0.
	return number == 1 ? kMaxSamples : 0;
}

HDriver CRecordingBackend::OpenDigitalDriver(int rate, int bits, int channels)
{
	Note("OpenDigitalDriver %d %d %d", rate, bits, channels);
	// Cleared first, so the flag describes only the latest attempt; after a failure it is set only
	// when failDriver is injected and noOutputDevice is true.
	SetNoOutputDevice(false);
	// Only one driver can be open, so a second open fails with the "already open" message.
	if (failDriver || driverOpen) {
		SetError("%s", failDriver ? failDriver : "a digital driver is already open");
		SetNoOutputDevice(failDriver && noOutputDevice);
		return {};
	}
	driverOpen = true;
	return HDriver{kDriverHandle};
}

void CRecordingBackend::CloseDigitalDriver(HDriver driver)
{
	Note("CloseDigitalDriver %u", driver.value);
	if (driver.value != kDriverHandle || !driverOpen)
		return;
	// Drops all samples, both 2D and 3D, along with their block links, and resets the provider and
	// listener state without noting those closes.
	for (SSample& s : samples)
		s = SSample{};
	m_BlockUsers.clear();
	driverOpen = false;
	openProvider = 0;
	listenerOpen = false;
}

bool CRecordingBackend::EnumerateProviders(uint32_t* next, HProvider* provider, const char** name)
{
	Note("EnumerateProviders %u", next ? *next : 0);
	return CBackendBase::EnumerateProviders(next, provider, name);
}

bool CRecordingBackend::OpenProvider(HProvider provider)
{
	Note("OpenProvider %u", provider.value);
	// The message comes from failProvider first, then from a missing driver, and otherwise names
	// an unknown provider or one that is already open.
	if (failProvider || !IsProvider(provider) || !driverOpen || openProvider) {
		SetError("%s", failProvider ? failProvider
		               : !driverOpen ? "no digital driver is open"
		                             : "the provider cannot be opened");
		return false;
	}
	openProvider = provider.value;
	return true;
}

void CRecordingBackend::CloseProvider(HProvider provider)
{
	Note("CloseProvider %u", provider.value);
	if (provider.value == 0 || provider.value != openProvider)
		return;
	// Only 3D samples belong to the provider; 2D samples stay allocated.
	for (SSample& s : samples)
		if (s.is3D)
			s = SSample{};
	openProvider = 0;
	listenerOpen = false;
}

bool CRecordingBackend::ProviderAttribute(HProvider provider, const char* name, uint32_t* value)
{
	Note("ProviderAttribute %u %s", provider.value, name ? name : "");
	// The only attribute answered is "Maximum supported samples", and *value is left untouched on
	// false.
	if (!provider.value || provider.value != openProvider || !name || !value ||
	    strcmp(name, "Maximum supported samples") != 0)
		return false;
	*value = maxSupportedSamples;
	return true;
}

void CRecordingBackend::SetDistanceFactor(HProvider provider, float factor)
{
	Note("SetDistanceFactor %u %g", provider.value, factor);
	if (provider.value && provider.value == openProvider)
		distanceFactor = factor;
}

void CRecordingBackend::SetRoomType(HProvider provider, int type)
{
	Note("SetRoomType %u %d", provider.value, type);
	// Room types outside 0..kRoomTypes-1 are ignored, so the previous type stays.
	if (provider.value && provider.value == openProvider && type >= 0 && type < kRoomTypes)
		roomType = type;
}

HListener CRecordingBackend::OpenListener(HProvider provider)
{
	Note("OpenListener %u", provider.value);
	if (failListener || !provider.value || provider.value != openProvider) {
		SetError("%s", failListener ? failListener : "the provider is not open");
		return {};
	}
	listenerOpen = true;
	return HListener{kListenerHandle};
}

void CRecordingBackend::CloseListener(HListener listener)
{
	Note("CloseListener %u", listener.value);
	if (listener.value == kListenerHandle)
		listenerOpen = false;
}

void CRecordingBackend::SetListenerPosition(HListener listener, SVector p)
{
	Note("SetListenerPosition %u %g %g %g", listener.value, p.x, p.y, p.z);
	if (listener.value == kListenerHandle && listenerOpen)
		listenerPosition = p;
}

SVector CRecordingBackend::GetListenerPosition(HListener listener)
{
	Note("GetListenerPosition %u", listener.value);
	// A closed or wrong listener reads as the origin, not as the last stored position.
	return listener.value == kListenerHandle && listenerOpen ? listenerPosition : SVector{0, 0, 0};
}

void CRecordingBackend::SetListenerOrientation(HListener listener, SVector f, SVector u)
{
	Note("SetListenerOrientation %u %g %g %g %g %g %g", listener.value, f.x, f.y, f.z, u.x, u.y, u.z);
	if (listener.value == kListenerHandle && listenerOpen) {
		listenerFace = f;
		listenerUp = u;
	}
}

CRecordingBackend::SSample* CRecordingBackend::Sample(uint32_t handle, bool is3D)
{
	// A handle is its slot index plus 1, and 0 or values past the pool are rejected. A live handle
	// of the other kind also gives null, so a 3D call on a 2D handle does nothing.
	if (handle == 0 || handle > static_cast<uint32_t>(kMaxSamples))
		return nullptr;
	SSample& s = samples[handle - 1];
	return s.used && s.is3D == is3D ? &s : nullptr;
}

uint32_t CRecordingBackend::NewSample(bool is3D)
{
	for (int i = 0; i < kMaxSamples; ++i) {
		if (samples[i].used)
			continue;
		// Reassigning the slot wipes any loops, levels, rate or position left over from its last
		// user.
		samples[i] = SSample{};
		samples[i].used = true;
		samples[i].is3D = is3D;
		return static_cast<uint32_t>(i + 1);
	}
	// A full pool returns 0, which the callers wrap into an empty handle.
	SetError("all %d samples are taken", kMaxSamples);
	return 0;
}

bool CRecordingBackend::SetFile(SSample& s, const void* data, uint64_t size)
{
	// Pointer arithmetic, so s must be an element of samples.
	const int index = static_cast<int>(&s - samples);
	// Unlinks the sample from its old block before loading new data, so freeing that block later
	// cannot silence the new sound.
	std::erase_if(m_BlockUsers, [&](const auto& user) { return user.second == index; });
	s.hasData = false;
	s.started = false;
	s.frames = 0;
	s.nativeRate = s.rate = 0;
	file::SPcm pcm;
	// Free and InitSample pass null to clear a sample; that path also sets the "no data" error and
	// returns false.
	if (!data || size == 0) {
		SetError("no data");
		return false;
	}
	if (!DecodeFor(data, size, s.is3D, s.is3D ? "3D sound" : "sound", &pcm))
		return false;
	s.hasData = true;
	s.frames = pcm.Frames();
	s.nativeRate = s.rate = static_cast<int>(pcm.rate);
	// Only data inside a MemAllocLock block is tracked, so OnFreeBlock can find the samples that
	// use it.
	if (IsBlock(data, nullptr))
		m_BlockUsers.emplace_back(data, index);
	return true;
}

int CRecordingBackend::Status(const SSample& s) const
{
	// A sample that is not started, has no data or has no rate counts as done.
	if (!s.started || !s.hasData || s.rate <= 0)
		return kStatusDone;
	// A loop count of 0 plays forever.
	if (s.loops == 0)
		return kStatusPlaying;
	// Uses the current rate, so raising it shortens playback. For example, 44100 frames at 22050
	// Hz with 2 loops gives 44100*1000*2/22050 = 4000 ms, and the sample is playing until nowMs is
	// 4000 past startMs. Loops are capped at kMaxLoopCount.
	const uint64_t lengthMs = s.frames * 1000u * static_cast<uint64_t>(std::min(s.loops, kMaxLoopCount)) /
	                          static_cast<uint64_t>(s.rate);
	return static_cast<uint64_t>(nowMs - s.startMs) < lengthMs ? kStatusPlaying : kStatusDone;
}

void CRecordingBackend::Free(SSample* s)
{
	if (s) {
		SetFile(*s, nullptr, 0);
		*s = SSample{};
	}
}

void CRecordingBackend::SetLoops(SSample* s, int loops)
{
	// Negative counts become 0, which means endless looping.
	if (s)
		s->loops = std::max(loops, 0);
}

void CRecordingBackend::Begin(SSample* s)
{
	if (s) {
		// A start without data leaves the sample stopped but still records the start time.
		s->started = s->hasData;
		s->startMs = nowMs;
	}
}

void CRecordingBackend::Halt(SSample* s)
{
	if (s)
		s->started = false;
}

void CRecordingBackend::SetRate(SSample* s, int rate)
{
	// A rate is accepted only once data is loaded and only if it is positive; a later SetFile
	// resets it to the decoded rate.
	if (s && s->hasData && rate > 0)
		s->rate = rate;
}

HSample CRecordingBackend::AllocateSample(HDriver driver)
{
	Note("AllocateSample %u", driver.value);
	// failSamplesAfter counts successful allocations over the backend's life. With 2, two succeed
	// and then all fail; a negative value turns the limit off.
	if (driver.value != kDriverHandle || !driverOpen ||
	    (failSamplesAfter >= 0 && m_iSamplesMade >= failSamplesAfter)) {
		SetError("no sample handle");
		return {};
	}
	const uint32_t handle = NewSample(false);
	// A failure because the pool is full does not count toward the limit.
	m_iSamplesMade += handle ? 1 : 0;
	return HSample{handle};
}

void CRecordingBackend::ReleaseSample(HSample sample)
{
	Note("ReleaseSample %u", sample.value);
	Free(Sample(sample.value, false));
}

void CRecordingBackend::InitSample(HSample sample)
{
	Note("InitSample %u", sample.value);
	if (SSample* s = Sample(sample.value, false)) {
		SetFile(*s, nullptr, 0);
		// Restores the defaults after the data is cleared: one loop and full level on both sides.
		s->loops = 1;
		s->left = s->right = 1;
	}
}

bool CRecordingBackend::SetSampleFile(HSample sample, const char* name, const void* data, uint64_t size)
{
	Note("SetSampleFile %u %s %llu", sample.value, name ? name : "", static_cast<unsigned long long>(size));
	SSample* s = Sample(sample.value, false);
	return s && SetFile(*s, data, size);
}

void CRecordingBackend::SetSampleLoopCount(HSample sample, int loops)
{
	Note("SetSampleLoopCount %u %d", sample.value, loops);
	SetLoops(Sample(sample.value, false), loops);
}

int CRecordingBackend::GetSampleLoopCount(HSample sample)
{
	Note("GetSampleLoopCount %u", sample.value);
	const SSample* s = Sample(sample.value, false);
	return s ? s->loops : 0;
}

void CRecordingBackend::StartSample(HSample sample)
{
	Note("StartSample %u", sample.value);
	Begin(Sample(sample.value, false));
}

void CRecordingBackend::EndSample(HSample sample)
{
	Note("EndSample %u", sample.value);
	Halt(Sample(sample.value, false));
}

int CRecordingBackend::SampleStatus(HSample sample)
{
	Note("SampleStatus %u", sample.value);
	const SSample* s = Sample(sample.value, false);
	return s ? Status(*s) : kStatusDone;
}

int CRecordingBackend::GetSampleRate(HSample sample)
{
	Note("GetSampleRate %u", sample.value);
	const SSample* s = Sample(sample.value, false);
	return s ? s->rate : 0;
}

void CRecordingBackend::SetSampleRate(HSample sample, int rate)
{
	Note("SetSampleRate %u %d", sample.value, rate);
	SetRate(Sample(sample.value, false), rate);
}

void CRecordingBackend::SetSampleVolumeLevels(HSample sample, float left, float right)
{
	Note("SetSampleVolumeLevels %u %g %g", sample.value, left, right);
	if (SSample* s = Sample(sample.value, false)) {
		s->left = detail::NonNegative(left);
		s->right = detail::NonNegative(right);
	}
}

H3DSample CRecordingBackend::Allocate3DSample(HProvider provider)
{
	Note("Allocate3DSample %u", provider.value);
	// Works like AllocateSample, but uses the open provider and a separate counter,
	// fail3DSamplesAfter.
	if (!provider.value || provider.value != openProvider ||
	    (fail3DSamplesAfter >= 0 && m_i3DSamplesMade >= fail3DSamplesAfter)) {
		SetError("no 3D sample handle");
		return {};
	}
	const uint32_t handle = NewSample(true);
	m_i3DSamplesMade += handle ? 1 : 0;
	return H3DSample{handle};
}

void CRecordingBackend::Release3DSample(H3DSample sample)
{
	Note("Release3DSample %u", sample.value);
	Free(Sample(sample.value, true));
}

bool CRecordingBackend::Set3DSampleFile(H3DSample sample, const void* data, uint64_t size)
{
	Note("Set3DSampleFile %u %llu", sample.value, static_cast<unsigned long long>(size));
	SSample* s = Sample(sample.value, true);
	return s && SetFile(*s, data, size);
}

void CRecordingBackend::Set3DSampleLoopCount(H3DSample sample, int loops)
{
	Note("Set3DSampleLoopCount %u %d", sample.value, loops);
	SetLoops(Sample(sample.value, true), loops);
}

int CRecordingBackend::Get3DSampleLoopCount(H3DSample sample)
{
	Note("Get3DSampleLoopCount %u", sample.value);
	const SSample* s = Sample(sample.value, true);
	return s ? s->loops : 0;
}

void CRecordingBackend::Start3DSample(H3DSample sample)
{
	Note("Start3DSample %u", sample.value);
	Begin(Sample(sample.value, true));
}

void CRecordingBackend::End3DSample(H3DSample sample)
{
	Note("End3DSample %u", sample.value);
	Halt(Sample(sample.value, true));
}

int CRecordingBackend::Get3DSampleStatus(H3DSample sample)
{
	Note("Get3DSampleStatus %u", sample.value);
	const SSample* s = Sample(sample.value, true);
	return s ? Status(*s) : kStatusDone;
}

int CRecordingBackend::Get3DSampleRate(H3DSample sample)
{
	Note("Get3DSampleRate %u", sample.value);
	const SSample* s = Sample(sample.value, true);
	return s ? s->rate : 0;
}

void CRecordingBackend::Set3DSampleRate(H3DSample sample, int rate)
{
	Note("Set3DSampleRate %u %d", sample.value, rate);
	SetRate(Sample(sample.value, true), rate);
}

void CRecordingBackend::Set3DSampleVolume(H3DSample sample, float volume)
{
	Note("Set3DSampleVolume %u %g", sample.value, volume);
	if (SSample* s = Sample(sample.value, true))
		s->volume = detail::NonNegative(volume);
}

float CRecordingBackend::Get3DSampleVolume(H3DSample sample)
{
	Note("Get3DSampleVolume %u", sample.value);
	const SSample* s = Sample(sample.value, true);
	return s ? s->volume : 0;
}

void CRecordingBackend::Set3DSampleDistances(H3DSample sample, float minimum, float maximum)
{
	Note("Set3DSampleDistances %u %g %g", sample.value, minimum, maximum);
	if (SSample* s = Sample(sample.value, true)) {
		s->minimum = detail::NonNegative(minimum);
		// The maximum is never below the minimum: a minimum of 10 with a maximum of 5 stores 10
		// for both.
		s->maximum = std::max(s->minimum, detail::NonNegative(maximum));
	}
}

void CRecordingBackend::Set3DSampleEffectsLevel(H3DSample sample, float level)
{
	Note("Set3DSampleEffectsLevel %u %g", sample.value, level);
	if (SSample* s = Sample(sample.value, true))
		s->effectsLevel = level >= 0 ? std::min(level, 1.0f) : -1.0f;
}

void CRecordingBackend::Set3DSamplePosition(H3DSample sample, SVector p)
{
	Note("Set3DSamplePosition %u %g %g %g", sample.value, p.x, p.y, p.z);
	if (SSample* s = Sample(sample.value, true))
		s->position = detail::Finite(p);
}

SVector CRecordingBackend::Get3DSamplePosition(H3DSample sample)
{
	Note("Get3DSamplePosition %u", sample.value);
	const SSample* s = Sample(sample.value, true);
	return s ? s->position : SVector{0, 0, 0};
}

void* CRecordingBackend::MemAllocLock(uint64_t size)
{
	Note("MemAllocLock %llu", static_cast<unsigned long long>(size));
	// Only notes the call; the allocation itself, and any block tracking, is done by the base.
	return CBackendBase::MemAllocLock(size);
}

void CRecordingBackend::MemFreeLock(void* block)
{
	Note("MemFreeLock");
	CBackendBase::MemFreeLock(block);
}

void CRecordingBackend::OnFreeBlock(const void* block)
{
	// Each sample playing from the block loses its data and stops, but keeps its frames and rate;
	// the links to the block are then removed.
	for (const auto& [user, index] : m_BlockUsers)
		if (user == block) {
			samples[index].hasData = false;
			samples[index].started = false;
		}
	std::erase_if(m_BlockUsers, [&](const auto& user) { return user.first == block; });
}

EFileType CRecordingBackend::FileType(const void* data, uint64_t size)
{
	Note("FileType %llu", static_cast<unsigned long long>(size));
	return CBackendBase::FileType(data, size);
}

bool CRecordingBackend::WavInfo(const void* data, uint64_t size, SWavInfo* info)
{
	Note("WavInfo %llu", static_cast<unsigned long long>(size));
	return CBackendBase::WavInfo(data, size, info);
}

bool CRecordingBackend::DecompressAdpcm(const SWavInfo& info, void** out, uint64_t* outSize)
{
	Note("DecompressAdpcm %llu", static_cast<unsigned long long>(info.dataBytes));
	return CBackendBase::DecompressAdpcm(info, out, outSize);
}

}  // namespace audio
