/*
 * Implements the audio interface on OpenAL Soft. One device and context stand for the digital
 * driver, handle 1. One open provider owns the EFX objects shared by every 3D sample: an effect
 * slot, a reverb effect and a lowpass filter. A fixed table of kMaxSamples entries each owns a
 * source, and handles are table index plus 1. Data lying inside a MemAllocLock block is decoded
 * once per block into a native and a mono buffer that samples share; other data gets a buffer
 * owned by the one sample. Most calls first make the context current through MakeCurrent, and
 * closing goes samples, block buffers, provider objects, context, device. The define makes alext.h
 * declare the extension functions called here.
 */
#define AL_ALEXT_PROTOTYPES
#include "platform/sound/OpenALBackend.h"

#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace audio::detail {

namespace {

constexpr uint32_t kDriverHandle = 1;
constexpr uint32_t kListenerHandle = 1;
// The range of pitch SetRate allows. Example: native 44100 Hz asked for 100 Hz gives 0.00227,
// clamped to 1/256, so the rate read back is lround(44100/256) = 172.
constexpr float kMinPitch = 1.0f / 256;
constexpr float kMaxPitch = 255;
constexpr const char* kMaxSamplesAttribute = "Maximum supported samples";

// Scene coordinates are left-handed, OpenAL's right-handed.
void ToAL(SVector v, ALfloat (&out)[3])
{
	// Non-finite components become 0 before reaching the library.
	const SVector f = Finite(v);
	out[0] = f.x;
	out[1] = f.y;
	// Negating z maps between the two handednesses; the getters negate again, so (1,2,3) is stored
	// as (1,2,-3) and read back as (1,2,3).
	out[2] = -f.z;
}

float Length(SVector v)
{
	return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A direction OpenAL can normalise: finite and not of zero length.
bool UsableDirection(SVector v)
{
	const float length = Length(v);
	// Lengths at or below 1e-12, as well as NaN or infinite lengths, are refused.
	return std::isfinite(length) && length > 1e-12f;
}

ALenum BufferFormat(uint16_t channels)
{
	// Any channel count other than 2 is given the mono format.
	return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// OpenAL Soft and the ALSA library beneath it write their errors straight to
// standard error. OpenAL Soft's own are off unless ALSOFT_LOGLEVEL asks for
// them; ALSA's go, while the device opens, to a handler that keeps the first
// as the reason why no device opened. ALSA is reached by name, as OpenAL
// Soft reaches it, so that nothing is linked for it; without it there is
// nothing to quieten.
constexpr const char* kAlsaLibrary = "libasound.so.2";
constexpr int kOpenProblemChars = 160;

using FnAlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                    const char* format, ...);
using FnAlsaSetErrorHandler = int (*)(FnAlsaErrorHandler handler);

// Shared between the handler and OpenDefaultDeviceQuietly; it is reset before every open attempt.
char s_OpenProblem[kOpenProblemChars + 1];

void KeepFirstAlsaError(const char*, int, const char*, int, const char* format, ...)
{
	// Only the first message is kept; later ones during the same open are dropped.
	if (s_OpenProblem[0] || !format)
		return;
	va_list args;
	va_start(args, format);
	vsnprintf(s_OpenProblem, sizeof s_OpenProblem, format, args);
	va_end(args);
}

FnAlsaSetErrorHandler AlsaSetErrorHandler()
{
	// Resolved once. The library stays loaded so the pointer remains valid, and the result is null
	// when either the library or the symbol is absent.
	static const FnAlsaSetErrorHandler s_Set = [] {
		void* library = dlopen(kAlsaLibrary, RTLD_LAZY | RTLD_LOCAL);
		return library ? reinterpret_cast<FnAlsaSetErrorHandler>(dlsym(library, "snd_lib_error_set_handler"))
		               : nullptr;
	}();
	return s_Set;
}

// The default output device, opened without a word on standard error; when
// none opens, reason names why.
ALCdevice* OpenDefaultDeviceQuietly(char* reason, size_t reasonSize)
{
	// Read once, at the library's first call: this comes before it.
	setenv("ALSOFT_LOGLEVEL", "0", 0);
	s_OpenProblem[0] = 0;
	const FnAlsaSetErrorHandler setHandler = AlsaSetErrorHandler();
	// The handler is installed only around alcOpenDevice and then reset to ALSA's default with
	// null.
	if (setHandler)
		setHandler(&KeepFirstAlsaError);
	ALCdevice* device = alcOpenDevice(nullptr);
	if (setHandler)
		setHandler(nullptr);
	// reason is filled on success too; callers read it only when no device opened.
	snprintf(reason, reasonSize, "%s", s_OpenProblem[0] ? s_OpenProblem : "the sound library offers none");
	return device;
}

}  // namespace

COpenALBackend::COpenALBackend(const SProvider* providers, int count, bool loopback)
    : CBackendBase(providers, count), m_bLoopback(loopback)
{
}

COpenALBackend::~COpenALBackend()
{
	// Closes the driver, and with it every sample, buffer and provider object, before the base
	// class frees the blocks.
	Shutdown();
}

bool COpenALBackend::RenderLoopback(float* out, int frames)
{
	if (!m_bLoopback || !m_pDevice || !out || frames <= 0)
		return false;
	// Writes frames interleaved float stereo frames, the format the loopback context was made with
	// in OpenDigitalDriver.
	alcRenderSamplesSOFT(m_pDevice, out, frames);
	return true;
}

void COpenALBackend::SetRedistDirectory(const char*)
{
	// OpenAL Soft is a system library: there is nothing to find.
}

bool COpenALBackend::Startup()
{
	return true;
}

void COpenALBackend::Shutdown()
{
	if (m_pDevice)
		CloseDigitalDriver(HDriver{kDriverHandle});
}

int COpenALBackend::GetPreference(int number)
{
	// Preference 1 reports the table size of 64; every other number gives 0.
	return number == 1 ? kMaxSamples : 0;
}

uint32_t COpenALBackend::NowMs()
{
	using namespace std::chrono;
	// Steady clock truncated to 32 bits. The wrap every ~49 days is absorbed by the unsigned
	// difference in CRefusalLog::Allow.
	return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// False without a context; otherwise switches contexts only when another is current.
bool COpenALBackend::MakeCurrent()
{
	if (!m_pContext)
		return false;
	if (alcGetCurrentContext() != m_pContext)
		alcMakeContextCurrent(m_pContext);
	return true;
}

// --- Digital driver ---

HDriver COpenALBackend::OpenDigitalDriver(int rate, int bits, int channels)
{
	// Cleared on every call, so only a missing device on this attempt is reported as one.
	SetNoOutputDevice(false);
	if (m_pDevice) {
		SetError("a digital driver is already open");
		return {};
	}
	// Bits and channels are only validated; neither context uses them, and the non-loopback
	// context takes only the rate.
	if (rate < static_cast<int>(kMinSampleRate) || rate > static_cast<int>(kMaxSampleRate) ||
	    (bits != 8 && bits != 16) || (channels != 1 && channels != 2)) {
		SetError("no output of %d Hz, %d bits, %d channels", rate, bits, channels);
		return {};
	}
	if (m_bLoopback) {
		m_pDevice = alcLoopbackOpenDeviceSOFT(nullptr);
		// Stereo float at the requested rate, with HRTF and the output limiter off.
		const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
		                             ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
		                             0};
		if (m_pDevice)
			m_pContext = alcCreateContext(m_pDevice, attributes);
	} else {
		char reason[kOpenProblemChars + 1];
		m_pDevice = OpenDefaultDeviceQuietly(reason, sizeof reason);
		if (!m_pDevice) {
			SetError("no audio output device: %s", reason);
			// Only this path sets the flag; a context failure below is an ordinary error.
			SetNoOutputDevice(true);
			return {};
		}
		const ALCint attributes[] = {ALC_FREQUENCY, rate, 0};
		m_pContext = alcCreateContext(m_pDevice, attributes);
	}
	// Reached when the loopback device failed to open.
	if (!m_pDevice) {
		SetError("cannot open the audio device");
		return {};
	}
	if (!m_pContext) {
		SetError("cannot make an audio context (ALC error 0x%x)", alcGetError(m_pDevice));
		// The device is closed and cleared so a later OpenDigitalDriver can try again.
		alcCloseDevice(m_pDevice);
		m_pDevice = nullptr;
		return {};
	}
	MakeCurrent();
	// Makes the reference and maximum distances set by Set3DSampleDistances govern attenuation.
	alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
	m_bEfx = alcIsExtensionPresent(m_pDevice, "ALC_EXT_EFX") == ALC_TRUE;
	// Clears any error left pending by setup so later alGetError checks see only their own calls.
	alGetError();
	return HDriver{kDriverHandle};
}

void COpenALBackend::CloseDigitalDriver(HDriver driver)
{
	if (driver.value != kDriverHandle || !m_pDevice)
		return;
	MakeCurrent();
	// Sources go before the buffers they may play, and the buffers before the context that owns
	// them.
	for (SSample& s : m_Samples)
		if (s.used)
			FreeSample(s);
	for (auto& [block, buffers] : m_BlockBuffers) {
		alDeleteBuffers(1, &buffers.native);
		alDeleteBuffers(1, &buffers.mono);
	}
	m_BlockBuffers.clear();
	CloseProviderObjects();
	m_uOpenProvider = 0;
	m_bListenerOpen = false;
	// The context is released from current before it is destroyed.
	if (alcGetCurrentContext() == m_pContext)
		alcMakeContextCurrent(nullptr);
	alcDestroyContext(m_pContext);
	alcCloseDevice(m_pDevice);
	m_pContext = nullptr;
	m_pDevice = nullptr;
}

// --- Providers and listener ---

bool COpenALBackend::ProviderOpen(HProvider provider) const
{
	// A provider counts as open only while a context exists.
	return provider.value != 0 && provider.value == m_uOpenProvider && m_pContext;
}

// Needs a provider from the table, an open driver and no other open provider.
bool COpenALBackend::OpenProvider(HProvider provider)
{
	if (!IsProvider(provider)) {
		SetError("no provider %u", provider.value);
		return false;
	}
	if (!m_pContext) {
		SetError("no digital driver is open");
		return false;
	}
	if (m_uOpenProvider) {
		SetError("provider %u is open", m_uOpenProvider);
		return false;
	}
	MakeCurrent();
	if (m_bEfx) {
		alGetError();
		// Effect objects are made only when the device has EFX.
		alGenAuxiliaryEffectSlots(1, &m_uSlot);
		alGenEffects(1, &m_uEffect);
		alGenFilters(1, &m_uFilter);
		if (alGetError() == AL_NO_ERROR) {
			// The reverb starts at room type 0.
			LoadRoomReverb(m_uEffect, 0);
			alAuxiliaryEffectSloti(m_uSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(m_uEffect));
			alFilteri(m_uFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
		} else {
			// If any of the three failed, all are deleted. The provider still opens, but without
			// reverb: ApplySend then sends nothing and SetRoomType is ignored.
			CloseProviderObjects();
		}
		alGetError();
	}
	m_uOpenProvider = provider.value;
	return true;
}

void COpenALBackend::CloseProviderObjects()
{
	if (!MakeCurrent())
		return;
	if (m_uSlot)
		alDeleteAuxiliaryEffectSlots(1, &m_uSlot);
	if (m_uEffect)
		alDeleteEffects(1, &m_uEffect);
	if (m_uFilter)
		alDeleteFilters(1, &m_uFilter);
	// Zeroed ids are what ApplySend and SetRoomType test for reverb.
	m_uSlot = m_uEffect = m_uFilter = 0;
	alGetError();
}

void COpenALBackend::CloseProvider(HProvider provider)
{
	if (!ProviderOpen(provider))
		return;
	MakeCurrent();
	// Only 3D samples go; 2D samples belong to the driver and survive.
	for (SSample& s : m_Samples)
		if (s.used && s.is3D)
			FreeSample(s);
	CloseProviderObjects();
	m_uOpenProvider = 0;
	// The listener belongs to the provider and closes with it.
	m_bListenerOpen = false;
}

bool COpenALBackend::ProviderAttribute(HProvider provider, const char* name, uint32_t* value)
{
	if (!ProviderOpen(provider) || !name || !value || strcmp(name, kMaxSamplesAttribute) != 0)
		return false;
	ALCint mono = 0;
	alcGetIntegerv(m_pDevice, ALC_MONO_SOURCES, 1, &mono);
	*value = static_cast<uint32_t>(std::clamp<ALCint>(mono, 0, kMaxSamples));
	return true;
}

void COpenALBackend::SetDistanceFactor(HProvider provider, float factor)
{
	if (!ProviderOpen(provider) || !std::isfinite(factor) || factor <= 0)
		return;
	MakeCurrent();
	// AL_METERS_PER_UNIT is an EFX listener property, so without EFX the factor is dropped.
	if (m_bEfx)
		alListenerf(AL_METERS_PER_UNIT, factor);
}

void COpenALBackend::SetRoomType(HProvider provider, int roomType)
{
	if (!ProviderOpen(provider) || !m_uEffect || roomType < 0 || roomType >= kRoomTypes)
		return;
	MakeCurrent();
	LoadRoomReverb(m_uEffect, roomType);
	// A slot takes an effect's settings when the effect is attached.
	alAuxiliaryEffectSloti(m_uSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(m_uEffect));
	alGetError();
}

HListener COpenALBackend::OpenListener(HProvider provider)
{
	if (!ProviderOpen(provider)) {
		SetError("provider %u is not open", provider.value);
		return {};
	}
	// Only a flag is set; the listener state lives in the context, and the handle is always 1.
	m_bListenerOpen = true;
	return HListener{kListenerHandle};
}

void COpenALBackend::CloseListener(HListener listener)
{
	if (listener.value == kListenerHandle)
		m_bListenerOpen = false;
}

void COpenALBackend::SetListenerPosition(HListener listener, SVector position)
{
	if (listener.value != kListenerHandle || !m_bListenerOpen || !MakeCurrent())
		return;
	ALfloat p[3];
	ToAL(position, p);
	alListenerfv(AL_POSITION, p);
}

SVector COpenALBackend::GetListenerPosition(HListener listener)
{
	if (listener.value != kListenerHandle || !m_bListenerOpen || !MakeCurrent())
		return {0, 0, 0};
	ALfloat p[3] = {};
	alGetListenerfv(AL_POSITION, p);
	return {p[0], p[1], -p[2]};
}

void COpenALBackend::SetListenerOrientation(HListener listener, SVector face, SVector up)
{
	if (listener.value != kListenerHandle || !m_bListenerOpen || !MakeCurrent())
		return;
	// A zero or non-finite direction leaves the previous orientation in place.
	if (!UsableDirection(face) || !UsableDirection(up))
		return;
	// The cross product of face and up is zero for parallel vectors. Example: face (0,0,1) and up
	// (0,0,2) give (0,0,0), so the call is ignored.
	const SVector n = {face.y * up.z - face.z * up.y, face.z * up.x - face.x * up.z, face.x * up.y - face.y * up.x};
	if (Length(n) <= 1e-6f * Length(face) * Length(up))
		return;  // parallel: no orientation
	ALfloat f[3], u[3];
	ToAL(face, f);
	ToAL(up, u);
	const ALfloat orientation[6] = {f[0], f[1], f[2], u[0], u[1], u[2]};
	alListenerfv(AL_ORIENTATION, orientation);
}

// --- Samples ---

COpenALBackend::SSample* COpenALBackend::Sample(uint32_t handle, bool is3D)
{
	// Handles run 1..64 and map to index handle - 1. A 2D handle used with a 3D call, or the
	// reverse, finds nothing, as does any handle without a context.
	if (handle == 0 || handle > static_cast<uint32_t>(kMaxSamples) || !MakeCurrent())
		return nullptr;
	SSample& s = m_Samples[handle - 1];
	return s.used && s.is3D == is3D ? &s : nullptr;
}

uint32_t COpenALBackend::NewSample(bool is3D)
{
	MakeCurrent();
	// Takes the first free slot, so a released handle is handed out again.
	for (int i = 0; i < kMaxSamples; ++i) {
		SSample& s = m_Samples[i];
		if (s.used)
			continue;
		alGetError();
		ALuint source = 0;
		alGenSources(1, &source);
		if (alGetError() != AL_NO_ERROR) {
			SetError("no more sources");
			return 0;
		}
		s = SSample{};
		s.used = true;
		s.is3D = is3D;
		s.source = source;
		if (is3D) {
			// 3D sources sit in world space and fade with distance.
			alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
			alSourcef(source, AL_ROLLOFF_FACTOR, 1);
		} else {
			// 2D sources sit at the listener with no rolloff, and direct channels let the data's
			// channels reach the output without spatialising.
			alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
			alSource3f(source, AL_POSITION, 0, 0, 0);
			alSourcef(source, AL_ROLLOFF_FACTOR, 0);
			alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
		}
		// Sets the source's reverb send from effectsLevel, -1 on a fresh entry: none.
		ApplySend(s);
		alGetError();
		return static_cast<uint32_t>(i + 1);
	}
	SetError("all %d samples are taken", kMaxSamples);
	return 0;
}

void COpenALBackend::Detach(SSample& s)
{
	// The source must stop and let go of the buffer before its own buffer can be deleted.
	alSourceStop(s.source);
	alSourcei(s.source, AL_BUFFER, 0);
	if (s.ownBuffer)
		alDeleteBuffers(1, &s.ownBuffer);
	s.ownBuffer = 0;
	s.buffer = 0;
	s.block = nullptr;
	s.nativeRate = 0;
	// Pitch returns to 1 so the rate follows the next data's native rate. Loop count, volume and
	// effects level are kept.
	s.pitch = 1;
	alSourcef(s.source, AL_PITCH, 1);
}

void COpenALBackend::FreeSample(SSample& s)
{
	Detach(s);
	alDeleteSources(1, &s.source);
	alGetError();
	// Clears the entry, so used turns false and the handle becomes free.
	s = SSample{};
}

void COpenALBackend::ApplySend(SSample& s)
{
	if (!m_bEfx)
		return;
	const float level = s.effectsLevel;
	// The send needs a 3D sample, the provider's slot and filter, and a level of at least 0; NaN
	// fails the >= test.
	if (!s.is3D || !m_uSlot || !m_uFilter || !(level >= 0)) {
		alSource3i(s.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
	} else {
		// A source copies the filter's settings when it is attached.
		alFilterf(m_uFilter, AL_LOWPASS_GAIN, std::min(level, 1.0f));
		alFilterf(m_uFilter, AL_LOWPASS_GAINHF, 1);
		// Attaching copies the filter's current gain into the source, so each sample keeps the
		// level set at its own ApplySend.
		alSource3i(s.source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_uSlot), 0, static_cast<ALint>(m_uFilter));
	}
	alGetError();
}

bool COpenALBackend::SetFile(SSample& s, const char* what, const void* data, uint64_t size)
{
	// Runs first, so a refused file leaves the sample stopped and without data.
	Detach(s);
	if (!data || size == 0) {
		SetError("no data");
		return false;
	}
	uint64_t blockBytes = 0;
	// Data inside a MemAllocLock block uses the per-block cache. 3D samples use the mono buffer,
	// 2D samples the native one.
	if (IsBlock(data, &blockBytes) && size <= blockBytes) {
		auto found = m_BlockBuffers.find(data);
		if (found != m_BlockBuffers.end()) {
			const SBlockBuffers& b = found->second;
			// A cached buffer decoded from another size is dropped. Example: a block first handed
			// over as 800 bytes and then as 900 is decoded again; every sample on it is detached.
			if (s.is3D ? b.mono && b.monoBytes != size : b.native && b.nativeBytes != size)
				DropBlockBuffers(data);  // handed over again with another size
		}
		SBlockBuffers& cached = m_BlockBuffers[data];
		ALuint& buffer = s.is3D ? cached.mono : cached.native;
		uint64_t& madeFrom = s.is3D ? cached.monoBytes : cached.nativeBytes;
		int& rate = s.is3D ? cached.monoRate : cached.nativeRate;
		if (!buffer) {
			file::SPcm pcm;
			if (!DecodeFor(data, size, s.is3D, what, &pcm))
				return false;
			alGetError();
			alGenBuffers(1, &buffer);
			alBufferData(buffer, BufferFormat(pcm.channels), pcm.samples.data(),
			             static_cast<ALsizei>(pcm.samples.size() * sizeof(int16_t)), static_cast<ALsizei>(pcm.rate));
			if (alGetError() != AL_NO_ERROR) {
				alDeleteBuffers(1, &buffer);
				buffer = 0;
				SetError("the sound data cannot be taken");
				return false;
			}
			// Remembers the size decoded from, for the check above.
			madeFrom = size;
			rate = static_cast<int>(pcm.rate);
		}
		s.buffer = buffer;
		s.block = data;
		s.nativeRate = rate;
		return true;
	}
	// Data outside any block is decoded every time into a buffer the sample owns; Detach deletes
	// it.
	file::SPcm pcm;
	if (!DecodeFor(data, size, s.is3D, what, &pcm))
		return false;
	alGetError();
	alGenBuffers(1, &s.ownBuffer);
	alBufferData(s.ownBuffer, BufferFormat(pcm.channels), pcm.samples.data(),
	             static_cast<ALsizei>(pcm.samples.size() * sizeof(int16_t)), static_cast<ALsizei>(pcm.rate));
	if (alGetError() != AL_NO_ERROR) {
		alDeleteBuffers(1, &s.ownBuffer);
		s.ownBuffer = 0;
		SetError("the sound data cannot be taken");
		return false;
	}
	s.buffer = s.ownBuffer;
	s.nativeRate = static_cast<int>(pcm.rate);
	return true;
}

void COpenALBackend::DropBlockBuffers(const void* block)
{
	auto found = m_BlockBuffers.find(block);
	if (found == m_BlockBuffers.end() || !MakeCurrent())
		return;
	// Every sample using the block is stopped and loses its data before the shared buffers are
	// deleted.
	for (SSample& s : m_Samples)
		if (s.used && s.block == block)
			Detach(s);
	alDeleteBuffers(1, &found->second.native);
	alDeleteBuffers(1, &found->second.mono);
	alGetError();
	m_BlockBuffers.erase(found);
}

void COpenALBackend::OnFreeBlock(const void* block)
{
	// Runs from MemFreeLock before the block's memory is freed.
	DropBlockBuffers(block);
}

void COpenALBackend::Start(SSample& s)
{
	// Stopping and unbinding also empties the buffer queue left by a previous start.
	alSourceStop(s.source);
	alSourcei(s.source, AL_BUFFER, 0);
	// Without data the sample stays stopped, so its status reads done.
	if (!s.buffer)
		return;
	// Loop count 0 plays the one buffer with AL_LOOPING until it is ended.
	if (s.loops == 0) {
		alSourcei(s.source, AL_LOOPING, AL_TRUE);
		alSourcei(s.source, AL_BUFFER, static_cast<ALint>(s.buffer));
	} else {
		// n loops queue the same buffer n times, at most 255. Example: loops 3 queues [b, b, b].
		ALuint queue[kMaxLoopCount];
		const int count = std::min(s.loops, kMaxLoopCount);
		std::fill(queue, queue + count, s.buffer);
		alSourcei(s.source, AL_LOOPING, AL_FALSE);
		alSourceQueueBuffers(s.source, count, queue);
	}
	alSourcePlay(s.source);
	alGetError();
}

int COpenALBackend::Status(const SSample& s)
{
	ALint state = AL_STOPPED;
	alGetSourcei(s.source, AL_SOURCE_STATE, &state);
	// Paused and initial states also count as done.
	return state == AL_PLAYING ? kStatusPlaying : kStatusDone;
}

int COpenALBackend::Rate(const SSample& s) const
{
	// Example: native 22050 Hz at pitch 1.5 gives 33075.
	return static_cast<int>(std::lround(s.nativeRate * s.pitch));
}

void COpenALBackend::SetRate(SSample& s, int rate)
{
	// Ignored when there is no data or the rate is not positive. Example: native 22050 Hz asked
	// for 44100 gives pitch 2.
	if (s.nativeRate <= 0 || rate <= 0)
		return;
	s.pitch = std::clamp(static_cast<float>(rate) / static_cast<float>(s.nativeRate), kMinPitch, kMaxPitch);
	alSourcef(s.source, AL_PITCH, s.pitch);
}

HSample COpenALBackend::AllocateSample(HDriver driver)
{
	if (driver.value != kDriverHandle || !m_pContext) {
		SetError("no digital driver is open");
		return {};
	}
	return HSample{NewSample(false)};
}

void COpenALBackend::ReleaseSample(HSample sample)
{
	if (SSample* s = Sample(sample.value, false))
		FreeSample(*s);
}

void COpenALBackend::InitSample(HSample sample)
{
	if (SSample* s = Sample(sample.value, false)) {
		// Detach also resets the pitch, so the rate reverts to the data's own.
		Detach(*s);
		s->loops = 1;
		s->volume = 1;
		alSourcef(s->source, AL_GAIN, 1);
	}
}

bool COpenALBackend::SetSampleFile(HSample sample, const char* name, const void* data, uint64_t size)
{
	SSample* s = Sample(sample.value, false);
	if (!s) {
		SetError("no sample %u", sample.value);
		return false;
	}
	char what[kErrorChars + 1];
	// The label holds at most 200 characters of the name.
	snprintf(what, sizeof what, "sound \"%.200s\"", name ? name : "");
	return SetFile(*s, what, data, size);
}

void COpenALBackend::SetSampleLoopCount(HSample sample, int loops)
{
	if (SSample* s = Sample(sample.value, false))
		s->loops = std::max(loops, 0);
}

int COpenALBackend::GetSampleLoopCount(HSample sample)
{
	const SSample* s = Sample(sample.value, false);
	return s ? s->loops : 0;
}

void COpenALBackend::StartSample(HSample sample)
{
	if (SSample* s = Sample(sample.value, false))
		Start(*s);
}

void COpenALBackend::EndSample(HSample sample)
{
	if (SSample* s = Sample(sample.value, false))
		alSourceStop(s->source);
}

int COpenALBackend::SampleStatus(HSample sample)
{
	const SSample* s = Sample(sample.value, false);
	return s ? Status(*s) : kStatusDone;
}

int COpenALBackend::GetSampleRate(HSample sample)
{
	const SSample* s = Sample(sample.value, false);
	return s ? Rate(*s) : 0;
}

void COpenALBackend::SetSampleRate(HSample sample, int rate)
{
	if (SSample* s = Sample(sample.value, false))
		SetRate(*s, rate);
}

void COpenALBackend::SetSampleVolumeLevels(HSample sample, float left, float right)
{
	// Both levels come equal from every caller; a source plays their mean.
	if (SSample* s = Sample(sample.value, false)) {
		// Sets the source's gain to the mean of the two levels. Example: 0.2 and 0.6 give 0.4. The
		// outer NonNegative turns an infinite sum back into FLT_MAX.
		s->volume = NonNegative((NonNegative(left) + NonNegative(right)) / 2);
		alSourcef(s->source, AL_GAIN, s->volume);
	}
}

H3DSample COpenALBackend::Allocate3DSample(HProvider provider)
{
	if (!ProviderOpen(provider)) {
		SetError("provider %u is not open", provider.value);
		return {};
	}
	// Takes a slot from the same table as 2D samples, against the same 64.
	return H3DSample{NewSample(true)};
}

void COpenALBackend::Release3DSample(H3DSample sample)
{
	if (SSample* s = Sample(sample.value, true))
		FreeSample(*s);
}

bool COpenALBackend::Set3DSampleFile(H3DSample sample, const void* data, uint64_t size)
{
	SSample* s = Sample(sample.value, true);
	if (!s) {
		SetError("no 3D sample %u", sample.value);
		return false;
	}
	return SetFile(*s, "3D sound", data, size);
}

void COpenALBackend::Set3DSampleLoopCount(H3DSample sample, int loops)
{
	if (SSample* s = Sample(sample.value, true))
		s->loops = std::max(loops, 0);
}

int COpenALBackend::Get3DSampleLoopCount(H3DSample sample)
{
	const SSample* s = Sample(sample.value, true);
	return s ? s->loops : 0;
}

void COpenALBackend::Start3DSample(H3DSample sample)
{
	if (SSample* s = Sample(sample.value, true))
		Start(*s);
}

void COpenALBackend::End3DSample(H3DSample sample)
{
	if (SSample* s = Sample(sample.value, true))
		alSourceStop(s->source);
}

int COpenALBackend::Get3DSampleStatus(H3DSample sample)
{
	const SSample* s = Sample(sample.value, true);
	return s ? Status(*s) : kStatusDone;
}

int COpenALBackend::Get3DSampleRate(H3DSample sample)
{
	const SSample* s = Sample(sample.value, true);
	return s ? Rate(*s) : 0;
}

void COpenALBackend::Set3DSampleRate(H3DSample sample, int rate)
{
	if (SSample* s = Sample(sample.value, true))
		SetRate(*s, rate);
}

void COpenALBackend::Set3DSampleVolume(H3DSample sample, float volume)
{
	if (SSample* s = Sample(sample.value, true)) {
		// Negative or NaN volumes become 0.
		s->volume = NonNegative(volume);
		alSourcef(s->source, AL_GAIN, s->volume);
	}
}

float COpenALBackend::Get3DSampleVolume(H3DSample sample)
{
	const SSample* s = Sample(sample.value, true);
	return s ? s->volume : 0;
}

void COpenALBackend::Set3DSampleDistances(H3DSample sample, float minimum, float maximum)
{
	if (SSample* s = Sample(sample.value, true)) {
		const float lower = NonNegative(minimum);
		// The reference distance is the minimum, and the maximum is raised to at least it.
		// Example: (10, 5) sets both to 10.
		alSourcef(s->source, AL_REFERENCE_DISTANCE, lower);
		alSourcef(s->source, AL_MAX_DISTANCE, std::max(lower, NonNegative(maximum)));
	}
}

void COpenALBackend::Set3DSampleEffectsLevel(H3DSample sample, float level)
{
	if (SSample* s = Sample(sample.value, true)) {
		// NaN means no send. Levels above 1 are stored but capped to 1 in ApplySend.
		s->effectsLevel = std::isnan(level) ? -1.0f : level;
		ApplySend(*s);
	}
}

void COpenALBackend::Set3DSamplePosition(H3DSample sample, SVector position)
{
	if (SSample* s = Sample(sample.value, true)) {
		ALfloat p[3];
		ToAL(position, p);
		alSourcefv(s->source, AL_POSITION, p);
	}
}

SVector COpenALBackend::Get3DSamplePosition(H3DSample sample)
{
	const SSample* s = Sample(sample.value, true);
	if (!s)
		return {0, 0, 0};
	ALfloat p[3] = {};
	alGetSourcefv(s->source, AL_POSITION, p);
	return {p[0], p[1], -p[2]};
}

}  // namespace audio::detail

namespace audio {

std::shared_ptr<IAudioBackend> CreateOpenALBackend(const SProvider* providers, int count)
{
	// The device-backed form; the loopback one passes true.
	return std::make_shared<detail::COpenALBackend>(providers, count, false);
}

}  // namespace audio
