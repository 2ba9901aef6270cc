// A throttle for log messages that may repeat every frame (bad input from
// mods' files, refused calls): a message about one key goes out at most once
// per interval. The last kSlots keys are remembered, the oldest forgotten
// first; a forgotten key is admitted again. Times are milliseconds of the
// caller's clock, compared so that its wrap-around does no harm. One thread
// per throttle.
#pragma once

#include <cstdint>

namespace base {

// The key of a message about one or two texts (FNV-1a, the texts apart);
// null texts count as empty.
inline uint64_t MessageKey(const char* first, const char* second = nullptr)
{
	uint64_t h = 1469598103934665603ull;
	auto add = [&h](const char* text) {
		for (const char* p = text ? text : ""; *p; ++p)
			h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
	};
	add(first);
	if (second) {
		add("\x1f");
		add(second);
	}
	return h;
}

template <int kSlots>
class TMessageThrottle
{
public:
	explicit constexpr TMessageThrottle(uint32_t intervalMs) : m_uInterval(intervalMs) {}

	// True when a message about key may go out at nowMs (and notes the time).
	bool Admit(uint64_t key, uint32_t nowMs)
	{
		for (SSlot& slot : m_Slots) {
			if (!slot.used || slot.key != key)
				continue;
			if (nowMs - slot.ms < m_uInterval)
				return false;
			slot.ms = nowMs;
			return true;
		}
		m_Slots[m_iNext] = {key, nowMs, true};
		m_iNext = (m_iNext + 1) % kSlots;
		return true;
	}
	// Forgets every key.
	void Forget()
	{
		for (SSlot& slot : m_Slots)
			slot = {};
		m_iNext = 0;
	}

private:
	struct SSlot
	{
		uint64_t key = 0;
		uint32_t ms = 0;
		bool used = false;
	};
	SSlot m_Slots[kSlots] = {};
	int m_iNext = 0;
	uint32_t m_uInterval;
};

}  // namespace base
