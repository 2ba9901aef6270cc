// Playing: the choice of a channel by priority with stealing, the start of
// a description, the sound ids and the operations on them, and the fades.
#include "sound/CSoundSystem.h"

#include "base/AppTimer.h"
#include "base/Assert.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "sound/Channel.h"
#include "sound/SoundData.h"
#include "sound/SoundLog.h"

#include <climits>
#include <cmath>

namespace {

using sound::kLog;
using sound::kWarn;
// A sound id keeps the description's serial in the low 16 bits and the channel number above them.
constexpr uint32_t kSerialMask = 0xFFFF;
constexpr int kChannelShift = 16;
constexpr int kPriorityDeleted = INT_MIN;  // a channel whose description is gone ranks below all

using gdb::Database;

audio::SVector ToAudioVector(const base::SVector3D& v)
{
	return {v.x, v.y, v.z};
}

bool IsFinite(const base::SVector3D& v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The priority the channel ranks by when channels are stolen.
int PriorityOf(const CSoundChannel& channel)
{
	const sound::T_SOUND* description = sound::Description(channel.GetKey());
	return description ? description->pri : kPriorityDeleted;
}

}  // namespace

// With channel number 3 and description id 0x12345 the id is (3 << 16) | 0x2345 = 0x32345; a
// channel that holds no description, such as one whose Play failed, gives kInvalidSoundId.
int32_t CSoundSystem::MakeSoundId(int channelNumber, CSoundChannel& channel)
{
	const sound::T_SOUND* description = sound::Description(channel.GetKey());
	if (!description)
		return sound::kInvalidSoundId;
	const int32_t id = static_cast<int32_t>((static_cast<uint32_t>(channelNumber) << kChannelShift) |
	                                        (static_cast<uint32_t>(description->id) & kSerialMask));
	logging.Log(kLog, "  sound id %x", static_cast<unsigned>(id));
	return id;
}

// Only the 16-bit serial is compared, so an id stays valid only while its channel still holds a
// description with the same low serial bits.
bool CSoundSystem::Matches(CSoundChannel& channel, int32_t soundId)
{
	const sound::T_SOUND* description = sound::Description(channel.GetKey());
	return description &&
	       (static_cast<uint32_t>(description->id) & kSerialMask) == (static_cast<uint32_t>(soundId) & kSerialMask);
}

CSoundChannel* CSoundSystem::ChannelOf(int32_t soundId, bool* is3D)
{
	if (soundId == sound::kInvalidSoundId || sound::IsStoppedAfterCrash())
		return nullptr;
	// The bits above the serial give the channel number: a number below k2DChannelIdBase is a 3D
	// index, any other is a 2D index after subtracting the base.
	const uint32_t number = static_cast<uint32_t>(soundId) >> kChannelShift;
	const bool threeD = number < static_cast<uint32_t>(sound::k2DChannelIdBase);
	if (is3D)
		*is3D = threeD;
	if (threeD)
		return m_hProvider && number < m_3DChannels.GetSize() ? m_3DChannels[number] : nullptr;
	const uint32_t index = number - sound::k2DChannelIdBase;
	return m_hDriver && index < m_2DChannels.GetSize() ? m_2DChannels[index] : nullptr;
}

template <class TChannel>
TChannel* CSoundSystem::ChooseChannel(const base::TArray<TChannel*>& pool, int priority, const char* kind)
{
	logging.Log(kLog, "finding %s channel for pri %d", kind, priority);
	// The first idle channel in pool order wins, and IsPlaying frees channels whose sample has
	// ended.
	for (TChannel* channel : pool) {
		if (!channel->IsPlaying()) {
			logging.Log(kLog, "  found free %s channel %d", kind, channel->GetIndex());
			return channel;
		}
	}
	TChannel* candidate = nullptr;
	int lowest = INT_MAX;
	// Finds the lowest priority, and a channel whose description is gone ranks at INT_MIN, so it
	// is the first to be taken.
	for (TChannel* channel : pool) {
		const int p = PriorityOf(*channel);
		if (!candidate || p < lowest) {
			candidate = channel;
			lowest = p;
		}
	}
	// Null here only for an empty pool.
	if (!candidate)
		return nullptr;
	logging.Log(kLog, "  lowest pri %d, want %d", lowest, priority);
	// Equal priority may steal and only a lower request fails: with lowest 100, a request of 70
	// gets null and a request of 100 takes a channel.
	if (priority < lowest) {
		logging.Log(kWarn, "  cannot find a free %s channel for pri %d", kind, priority);
		return nullptr;
	}
	// Among the lowest the earliest start wins, across the wrap of the
	// millisecond counter; on equal starts the lower index.
	for (TChannel* channel : pool)
		if (PriorityOf(*channel) == lowest &&
		    static_cast<int32_t>(channel->GetStartTime() - candidate->GetStartTime()) < 0)
			candidate = channel;
	logging.Log(kLog, "  stealing %s channel %d for pri %d, killing previous sound \"%s\"", kind,
	            candidate->GetIndex(), priority, sound::NameOf(candidate->GetKey()));
	return candidate;
}

int32_t CSoundSystem::Play2D(int32_t key, float volume)
{
	gdb::IGameDataBase* db = Database();
	// The key must name a property that has a data type, and the volume must be finite.
	if (!m_hDriver || !db || !db->GetDataType(key) || !std::isfinite(volume) || sound::IsStoppedAfterCrash())
		return sound::kInvalidSoundId;
	// A list is turned into one random member before its priority is read.
	key = sound::ResolveSoundKey(key);
	const sound::T_SOUND* description = sound::Description(key);
	if (!description)
		return sound::kInvalidSoundId;
	CChannel* channel = ChooseChannel(m_2DChannels, description->pri, "2d");
	if (!channel)
		return sound::kInvalidSoundId;
	// A failed Play leaves the channel idle with key 0, so MakeSoundId then gives kInvalidSoundId.
	channel->Play(key, volume);
	// 2D ids carry the channel index offset by k2DChannelIdBase, which keeps them apart from 3D
	// numbers in ChannelOf.
	return MakeSoundId(channel->GetIndex() + sound::k2DChannelIdBase, *channel);
}

int32_t CSoundSystem::Play2DByName(const char* name, float volume)
{
	const int32_t key = GetSoundKey(name);
	return key ? Play2D(key, volume) : sound::kInvalidSoundId;
}

// Of the channels holding the key, the one farthest from the listener; on equal distances the
// first in pool order stays.
C3DChannel* CSoundSystem::FarthestPlayback(gdb::PropertyId key)
{
	const audio::SVector listener = m_pBackend->GetListenerPosition(m_hListener);
	C3DChannel* farthest = nullptr;
	float distance = -1;
	for (C3DChannel* channel : m_3DChannels) {
		// A sound that finished and was not polled yet still counts.
		if (channel->GetKey() != key)
			continue;
		const float d = sound::Distance(listener, channel->GetPosition());
		if (!farthest || d > distance) {
			farthest = channel;
			distance = d;
		}
	}
	return farthest;
}

int32_t CSoundSystem::Play3D(int32_t key, const base::SVector3D& position, float volume)
{
	gdb::IGameDataBase* db = Database();
	if (key == 0 || !m_hProvider || !db || !db->GetDataType(key) || !IsFinite(position) || !std::isfinite(volume) ||
	    sound::IsStoppedAfterCrash())
		return sound::kInvalidSoundId;
	key = sound::ResolveSoundKey(key);
	const sound::T_SOUND* description = sound::Description(key);
	if (!description)
		return sound::kInvalidSoundId;
	C3DChannel* channel = nullptr;
	// Up to maxplaybacks channels may hold this description at once.
	const int limit = description->maxplaybacks;
	int holding = 0;
	for (C3DChannel* c : m_3DChannels)
		holding += c->GetKey() == key;
	// At the limit, the farthest instance of the same description is restarted instead of stealing
	// by priority: with limit 2 and two instances playing, the one farther away is reused.
	if (limit != 0 && holding >= limit) {
		// A negative limit is always reached; with no instance there is
		// nothing to take.
		channel = FarthestPlayback(key);
	} else {
		channel = ChooseChannel(m_3DChannels, description->pri, "3d");
	}
	if (!channel)
		return sound::kInvalidSoundId;
	channel->Play(key, ToAudioVector(position), volume);
	// Play leaves the key at 0 when it fails, and then there is no sample to give the wet level to
	// or to name by an id.
	if (!channel->GetKey())
		return sound::kInvalidSoundId;
	// The new sound takes the current environment's effects level.
	channel->SetWet(m_fWetLevel);
	return MakeSoundId(channel->GetIndex(), *channel);
}

int32_t CSoundSystem::Play3DByName(const char* name, const base::SVector3D& position, float volume)
{
	const int32_t key = GetSoundKey(name);
	return key ? Play3D(key, position, volume) : sound::kInvalidSoundId;
}

void CSoundSystem::QueueSound(const char* name, float timeoutSeconds, float volume)
{
	// The radio channel belongs to the driver, so neither can be missing.
	if (!m_hDriver || !m_pRadio || !std::isfinite(volume) || sound::IsStoppedAfterCrash())
		return;
	// A list queues one of its members.
	const gdb::PropertyId key = sound::ResolveSoundKey(GetSoundKey(name));
	// A name that resolves to no description queues nothing.
	if (key)
		m_pRadio->Enqueue(key, volume, timeoutSeconds);
}

void CSoundSystem::Stop(int32_t soundId)
{
	bool is3D = false;
	CSoundChannel* channel = ChannelOf(soundId, &is3D);
	// A stale id, whose channel has since been stolen by another description, stops nothing.
	if (!channel || !Matches(*channel, soundId) || !channel->IsPlaying())
		return;
	channel->Stop();
	logging.Log(kLog, is3D ? "3d sample %x stopped" : "2d sample %x stopped", static_cast<unsigned>(soundId));
}

void CSoundSystem::StopAllSounds()
{
	if (sound::IsStoppedAfterCrash())
		return;
	logging.Log(kLog, "stopping all sounds");
	for (uint32_t i = m_3DChannels.GetSize(); i-- > 0;)
		m_3DChannels[i]->Stop();
	// Music plays on.
	for (uint32_t i = m_2DChannels.GetSize(); i-- > 0;)
		if (PriorityOf(*m_2DChannels[i]) != sound::kPriorityBGM)
			m_2DChannels[i]->Stop();
	// The radio queue is emptied as well as its channel stopped.
	if (m_pRadio)
		m_pRadio->Clear();
}

bool CSoundSystem::IsPlaying(int32_t soundId)
{
	bool is3D = false;
	CSoundChannel* channel = ChannelOf(soundId, &is3D);
	if (!channel)
		return false;
	const sound::T_SOUND* description = sound::Description(channel->GetKey());
	const char* kind = is3D ? "3D" : "2D";
	// An idle channel has key 0 and so no description.
	if (!description) {
		logging.Log(kLog, "IsPlaying: (%s) something is wrong with sound id %x", kind, static_cast<unsigned>(soundId));
		return false;
	}
	// The channel now plays a description with another serial, so this id's sound is gone.
	if (!Matches(*channel, soundId)) {
		logging.Log(kLog, "IsPlaying: (%s) sound id %x but channel %d is playing %x", kind,
		            static_cast<unsigned>(soundId), channel->GetIndex(), static_cast<unsigned>(description->id));
		return false;
	}
	return channel->IsPlaying();
}

void CSoundSystem::SetVolume(int32_t soundId, float volume)
{
	CSoundChannel* channel = ChannelOf(soundId);
	if (channel && std::isfinite(volume) && Matches(*channel, soundId))
		channel->SetVolume(volume);
}

void CSoundSystem::SetPitch(int32_t soundId, float octaves)
{
	CSoundChannel* channel = ChannelOf(soundId);
	if (channel && std::isfinite(octaves) && Matches(*channel, soundId))
		channel->SetPitch(octaves);
}

void CSoundSystem::SetPosition(int32_t soundId, const base::SVector3D& position)
{
	bool is3D = false;
	CSoundChannel* channel = ChannelOf(soundId, &is3D);
	// is3D means the channel came from m_3DChannels, so it is a C3DChannel.
	if (!channel || !is3D || !IsFinite(position) || !Matches(*channel, soundId))
		return;
	static_cast<C3DChannel*>(channel)->SetPosition(ToAudioVector(position));
	logging.Log(kLog, "set position id %x @ (%f,%f,%f)", static_cast<unsigned>(soundId), position.x, position.y,
	            position.z);
}

void CSoundSystem::FadeOut(int32_t soundId, float seconds)
{
	// Only a sound that is playing now and is under the digital driver can be faded.
	if (!m_hDriver || soundId == sound::kInvalidSoundId || !IsPlaying(soundId))
		return;
	bool is3D = false;
	CSoundChannel* channel = ChannelOf(soundId, &is3D);
	if (is3D) {
		base::BrellAssert(1, "CSoundSystem::FadeOut(): (ST) can fade out 2D sounds only");
		return;
	}
	// Each entry starts at 0 elapsed milliseconds with its own duration.
	m_Fades.Add({soundId, 0, seconds});
	logging.Log(kLog, "fading sound '%s' duration %f", sound::NameOf(channel->GetKey()), seconds);
}

void CSoundSystem::UpdateFades()
{
	const uint32_t now = CAppTimer::GetAppTime();
	// The unsigned difference stays correct across the wrap of the timer, and the clamp to
	// kMaxFadeStepMs keeps a long pause from ending fades in one step.
	const int32_t step = static_cast<int32_t>(std::min(now - m_uLastFadeUpdate, kMaxFadeStepMs));
	m_uLastFadeUpdate = now;
	// Collects the indexes of the fades that end during this update.
	m_FadesDone.Clear();
	for (uint32_t i = m_Fades.GetSize(); i-- > 0;) {
		sound::SFadeEntry& fade = m_Fades[i];
		// Elapsed time saturates at INT32_MAX instead of overflowing.
		fade.elapsedMs = fade.elapsedMs > INT32_MAX - step ? INT32_MAX : fade.elapsedMs + step;
		// A duration of 0 or less, or none at all, ends at once.
		const double factor = fade.seconds > 0 && std::isfinite(fade.seconds)
		                          ? 1.0 - fade.elapsedMs / 1000.0 / fade.seconds
		                          : -1.0;
		// A 2 s fade updated every 500 ms multiplies the kept volume by 0.75, 0.5, 0.25 and 0, so
		// the factors compound, and at 2500 ms the factor is -0.25 and the sound stops.
		if (factor < 0) {
			// Stop ignores an id that no longer matches its channel.
			Stop(fade.soundId);
			m_FadesDone.Add(i);
			continue;
		}
		if (!IsPlaying(fade.soundId)) {
			m_FadesDone.Add(i);  // ended or taken by another sound: nothing left to fade
			continue;
		}
		logging.Log(kLog, "fading sound %x dt %dms vol %f", static_cast<unsigned>(fade.soundId), fade.elapsedMs,
		            factor);
		// IsPlaying has just found this id playing, so the channel is non-null.
		CSoundChannel* channel = ChannelOf(fade.soundId);
		channel->SetVolume(static_cast<float>(channel->GetVolume() * factor));
	}
	// Marked from the last down: removing them in that order keeps the
	// remaining indexes valid.
	for (uint32_t done : m_FadesDone)
		m_Fades.Delete(done);
}
