/*
 * Drives one playback slot of the audio back end per channel object: the CSoundChannel base keeps
 * the description key, the requested volume and the base rate, while CChannel (2D, on the digital
 * driver) and C3DChannel (on the 3D provider, with a pointer to the listener) supply the sample
 * calls Status, End, Mix and SetRate. Play stops the channel, loads the file's sample on demand,
 * hands its data to the back end, marks the key as started, applies volume, loops and position,
 * and starts it. IsPlaying notices the end of a sample lazily and clears the key then.
 */
#include "sound/Channel.h"

#include "base/Logging.h"
#include "engine/Global.h"
#include "engine/gdb/GameRecords.h"
#include "sound/SoundData.h"
#include "sound/SoundLog.h"
#include "sound/SoundSample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using sound::kLog;
using sound::kWarn;

// The sample of a sound file, loaded when it holds no data; null (logged by
// the caller's text unless the load's own report was held back) when it
// cannot be had.
CSoundSample* LoadedSample(gdb::PropertyId file, const char* failure)
{
	CSoundSample* sample = CSoundSample::Of(file);
	if (!sample)
		return nullptr;
	// A sample already holding data is used as it is; only an empty one is loaded.
	if (!sample->GetData() && !sample->Load()) {
		if (!sample->LastFailureQuiet())
			logging.Log(kWarn, failure, sound::NameOf(file));
		return nullptr;
	}
	return sample;
}

}  // namespace

namespace sound {

float MasterVolume(int priority, bool is3D)
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	if (!config)
		return 1;
	const gdb::T_SOUNDCONFIG& volumes = config->SoundConfig;
	float volume = volumes.EffectsVolume;
	// Voice priority uses the voice volume; background music uses the music volume only for 2D, so
	// a 3D sound of that priority takes the effects volume.
	if (priority == kPriorityVoice)
		volume = volumes.VoiceVolume;
	else if (priority == kPriorityBGM && !is3D)
		volume = volumes.MusicVolume;
	// A NaN or infinite setting counts as 1 and a negative one as 0, e.g. -0.5 gives 0.
	return std::isfinite(volume) ? std::max(volume, 0.0f) : 1.0f;
}

float Distance(const audio::SVector& a, const audio::SVector& b)
{
	// Differences are taken in double before squaring.
	const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
	return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

}  // namespace sound

// --- CSoundChannel ---

CSoundChannel::CSoundChannel(audio::IAudioBackend& backend, int index, bool is3D)
    : m_Backend(backend), m_iIndex(index), m_b3D(is3D)
{
}

bool CSoundChannel::IsPlaying()
{
	// A channel whose sample has stopped on its own is found here and stopped, so the key clears
	// on the first check after the end.
	if (m_idKey && HasSample() && Status() != audio::kStatusPlaying)
		Stop();
	return m_idKey != 0;
}

void CSoundChannel::Stop()
{
	// A sample already done is not ended again; the key clears either way.
	if (HasSample() && Status() != audio::kStatusDone)
		End();
	m_idKey = 0;
	OnStopped();
}

void CSoundChannel::SetVolume(float volume)
{
	if (!std::isfinite(volume))
		return;
	// The requested volume is kept even when nothing plays.
	m_fVolume = volume;
	const sound::T_SOUND* description = sound::Description(m_idKey);
	if (!HasSample() || !description)
		return;
	// The level mixed is request times the description's volume times the master volume, e.g. 0.5
	// × 0.8 × 1 gives 0.4.
	Mix(volume * description->volume * sound::MasterVolume(description->pri, m_b3D));
}

void CSoundChannel::SetPitch(float octaves)
{
	// Before any sample has started, the base rate is 0 and pitch requests are ignored.
	if (m_iBaseRate == 0 || !std::isfinite(octaves))
		return;
	// Each octave doubles the rate: with a base of 22050, 1 gives 44100 and -1 gives 11025, then
	// clamped to the playback range.
	const double rate = std::exp2(static_cast<double>(octaves)) * m_iBaseRate;
	SetRate(static_cast<int>(std::clamp(rate, double(sound::kMinPlaybackRate), double(sound::kMaxPlaybackRate))));
}

void CSoundChannel::Started(gdb::PropertyId key)
{
	m_idKey = key;
	m_uStartTime = base::blGlobal.ActTime;
}

// --- CChannel ---

CChannel::CChannel(audio::IAudioBackend& backend, audio::HDriver driver, int index)
    : CSoundChannel(backend, index, false), m_hSample(backend.AllocateSample(driver))
{
	if (!m_hSample)
		logging.Log(kWarn, "miles error while allocating digital channel: %s", m_Backend.LastError());
}

CChannel::~CChannel()
{
	if (m_hSample) {
		m_Backend.EndSample(m_hSample);
		m_Backend.ReleaseSample(m_hSample);
	}
}

void CChannel::Play(gdb::PropertyId key, float volume)
{
	const sound::T_SOUND* found = sound::Description(key);
	if (!m_hSample || !found)
		return;
	const sound::T_SOUND description = *found;
	const sound::T_SNDFILE* file = sound::SoundFile(description.sndfile);
	if (!file || !CSoundSample::Of(description.sndfile))
		return;
	// One byte longer than the stored field and zero-filled, so a name filling the whole field
	// still ends in a terminator.
	char fileName[sizeof file->filename + 1] = {};
	memcpy(fileName, file->filename, sizeof file->filename);
	// The previous sound ends before the sample slot is reinitialized for the new file.
	Stop();
	CSoundSample* sample = LoadedSample(description.sndfile, "CChannel::Play: cannot load sample '%s'");
	if (!sample)
		return;
	m_Backend.InitSample(m_hSample);
	if (!m_Backend.SetSampleFile(m_hSample, fileName, sample->GetData(), sample->GetSize())) {
		if (sample->ReportRefusal())
			logging.Log(kWarn, "miles error: %s", m_Backend.LastError());
		return;
	}
	logging.Log(kLog, "playing sample %s at volume %f", sound::NameOf(key), volume);
	// Started must come before SetVolume, which finds the description through m_idKey; after Stop
	// that key is 0 and no level would be mixed.
	Started(key);
	SetVolume(volume);
	m_Backend.SetSampleLoopCount(m_hSample, description.loops);
	m_Backend.StartSample(m_hSample);
	// Read after the start, so pitch changes are relative to the file's own rate.
	m_iBaseRate = m_Backend.GetSampleRate(m_hSample);
}

int CChannel::Status()
{
	return m_Backend.SampleStatus(m_hSample);
}

void CChannel::End()
{
	m_Backend.EndSample(m_hSample);
}

void CChannel::Mix(float volume)
{
	m_Backend.SetSampleVolumeLevels(m_hSample, volume, volume);
}

void CChannel::SetRate(int rate)
{
	m_Backend.SetSampleRate(m_hSample, rate);
}

// --- C3DChannel ---

C3DChannel::C3DChannel(audio::IAudioBackend& backend, audio::HProvider provider, const audio::HListener* listener,
                       int index)
    : CSoundChannel(backend, index, true), m_hSample(backend.Allocate3DSample(provider)), m_pListener(listener)
{
	if (!m_hSample)
		logging.Log(kWarn, "miles error while allocating 3d channel %d: %s", index, m_Backend.LastError());
}

C3DChannel::~C3DChannel()
{
	if (m_hSample) {
		m_Backend.End3DSample(m_hSample);
		m_Backend.Release3DSample(m_hSample);
	}
}

void C3DChannel::Play(gdb::PropertyId key, const audio::SVector& position, float volume)
{
	const sound::T_SOUND* found = sound::Description(key);
	if (!m_hSample || !found)
		return;
	const sound::T_SOUND description = *found;
	Stop();
	// Without a listener pointer a default listener handle is asked.
	const audio::SVector listener = m_Backend.GetListenerPosition(m_pListener ? *m_pListener : audio::HListener{});
	gdb::PropertyId file = description.sndfile;
	float minimum = description.mindist, maximum = description.maxdist;
	// Beyond maxdist the far-field file plays at full volume.
	if (!(sound::Distance(listener, position) <= description.maxdist)) {
		file = description.altfile;
		minimum = description.altdist;
		maximum = 2 * description.altdist;
		volume = 1;
	}
	if (!CSoundSample::Of(file))
		return;
	CSoundSample* sample = LoadedSample(file, "C3DChannel::Play: cannot load sample '%s'");
	if (!sample)
		return;
	if (!m_Backend.Set3DSampleFile(m_hSample, sample->GetData(), sample->GetSize())) {
		if (sample->ReportRefusal())
			logging.Log(kWarn, "C3DChannel::Play: miles error: %s", m_Backend.LastError());
		return;
	}
	// Records which of the two files actually plays.
	m_idFile = file;
	Started(key);
	logging.Log(kLog, "playing 3d sample \"%s\" vol %f loops %d dist %.1f/%.1f on channel %d at (%.1f,%.1f,%.1f)",
	            sound::NameOf(key), volume, description.loops, minimum, maximum, m_iIndex, position.x, position.y,
	            position.z);
	SetVolume(volume);
	m_Backend.Set3DSampleLoopCount(m_hSample, description.loops);
	m_Backend.Set3DSamplePosition(m_hSample, position);
	m_Backend.Set3DSampleDistances(m_hSample, minimum, maximum);
	m_Backend.Start3DSample(m_hSample);
	m_iBaseRate = m_Backend.Get3DSampleRate(m_hSample);
}

void C3DChannel::SetWet(float wet)
{
	if (m_hSample)
		m_Backend.Set3DSampleEffectsLevel(m_hSample, wet >= 0 ? wet : -1.0f);
}

void C3DChannel::SetPosition(const audio::SVector& position)
{
	if (m_hSample)
		m_Backend.Set3DSamplePosition(m_hSample, position);
}

audio::SVector C3DChannel::GetPosition()
{
	// Without a sample the origin and a volume of -1 are reported.
	return m_hSample ? m_Backend.Get3DSamplePosition(m_hSample) : audio::SVector{0, 0, 0};
}

float C3DChannel::GetLibraryVolume()
{
	return m_hSample ? m_Backend.Get3DSampleVolume(m_hSample) : -1.0f;
}

int C3DChannel::Status()
{
	return m_Backend.Get3DSampleStatus(m_hSample);
}

void C3DChannel::End()
{
	m_Backend.End3DSample(m_hSample);
}

void C3DChannel::Mix(float volume)
{
	m_Backend.Set3DSampleVolume(m_hSample, volume);
}

void C3DChannel::SetRate(int rate)
{
	m_Backend.Set3DSampleRate(m_hSample, rate);
}
