/*
 * Runs the radio queue: Enqueue gives each entry a deadline from the global frame time and places
 * it behind every entry of equal or higher priority, then calls Update. Update either starts the
 * head on an idle channel or, while a message plays, drops the entries whose deadline has passed.
 * Clear stops the channel and empties the queue.
 */
#include "sound/Channel.h"

#include "base/Logging.h"
#include "engine/Global.h"
#include "sound/SoundData.h"
#include "sound/SoundLog.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

using sound::kLog;

// The priority a queued sound ranks by; one whose description is gone ranks
// below every other.
int KeyPriority(gdb::PropertyId key)
{
	const sound::T_SOUND* description = sound::Description(key);
	return description ? description->pri : INT_MIN;
}

}  // namespace

CRadioChannel::CRadioChannel(audio::IAudioBackend& backend, audio::HDriver driver) : CChannel(backend, driver, 0)
{
	// Ordered deletion keeps the remaining entries in priority order when one is removed.
	m_Queue.SetDeletionMode(base::TArray<SQueuedSound>::ARRAY_DELETE_ORDERED);
}

void CRadioChannel::Enqueue(gdb::PropertyId key, float volume, float timeoutSeconds)
{
	const float timeout = std::isnan(timeoutSeconds) ? 0.0f : std::clamp(timeoutSeconds, 0.0f, kMaxTimeoutSeconds);
	// With ActTime 5000 and a time-out of 2.5 s the deadline is 7500; the largest time-out,
	// 86,400,000 ms, stays within a signed 32-bit difference.
	const SQueuedSound entry{key, base::blGlobal.ActTime + static_cast<uint32_t>(timeout * 1000.0f), volume};
	logging.Log(kLog, "sound: enqueueing %s vol %f timeout %f", sound::NameOf(key), volume, timeoutSeconds);
	const int priority = KeyPriority(key);
	uint32_t at = 0;
	// A new entry goes after every equal one: with priorities 150, 150, 100 a new 150 is inserted
	// at index 2.
	while (at < m_Queue.GetSize() && KeyPriority(m_Queue[at].key) >= priority)
		++at;
	m_Queue.Insert(at, entry);
	Update();
}

void CRadioChannel::Update()
{
	if (!m_Queue.Empty() && !IsPlaying()) {
		// The head plays whatever its deadline.
		const SQueuedSound head = m_Queue[0];
		// Removed before Play, so a failed start does not keep the entry at the head.
		m_Queue.Delete(0);
		Play(head.key, head.volume);
		return;
	}
	const uint32_t now = base::blGlobal.ActTime;
	for (uint32_t i = 0; i < m_Queue.GetSize();) {
		const SQueuedSound& entry = m_Queue[i];
		// The signed difference orders the deadline correctly across the wrap of the frame time.
		if (static_cast<int32_t>(entry.deadline - now) < 0) {
			logging.Log(kLog, "dropping sound %s due to timeout %lu", sound::NameOf(entry.key),
			            static_cast<unsigned long>(entry.deadline));
			m_Queue.Delete(i);
		} else {
			++i;
		}
	}
}

void CRadioChannel::Clear()
{
	Stop();
	m_Queue.Clear();
}
