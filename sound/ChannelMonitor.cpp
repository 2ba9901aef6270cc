// The channel monitor: what every 3D channel plays, shown in the debugging
// window "channelstealer" while that window is visible.
#include "sound/CSoundSystem.h"

#include "sound/Channel.h"
#include "sound/SoundData.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Applied before truncation, so a distance of 12.37 shows as 123.
constexpr float kMonitorDistanceScale = 10.0f;

// The distance as the monitor shows it: times 10, truncated, within int.
int MonitorDistance(float distance)
{
	// Scaled in double so that a float beyond int's range can still be compared with the limits.
	const double scaled = std::trunc(double(distance) * kMonitorDistanceScale);
	// NaN fails this test as well as anything at or below INT_MIN, so both show as INT_MIN.
	if (!(scaled > INT_MIN))
		return INT_MIN;
	// Values at or above INT_MAX saturate rather than overflow the cast.
	return scaled < INT_MAX ? static_cast<int>(scaled) : INT_MAX;
}

}  // namespace

namespace {
// Stays null until SetChannelMonitorFinder is called, and until then FindChannelMonitorWindow
// finds no window.
sound::TChannelMonitorFinder g_MonitorFinder = nullptr;
}  // namespace

void sound::SetChannelMonitorFinder(TChannelMonitorFinder finder) { g_MonitorFinder = finder; }

sound::IChannelMonitorWindow* CSoundSystem::FindChannelMonitorWindow()
{
	return g_MonitorFinder ? g_MonitorFinder() : nullptr;
}

void CSoundSystem::UpdateChannelMonitor()
{
	// The window is looked up on every call until one is found, and after that the cached pointer
	// is reused.
	if (!m_pMonitorWindow)
		m_pMonitorWindow = FindChannelMonitorWindow();
	if (!m_pMonitorWindow || !m_pMonitorWindow->IsVisible())
		return;
	// Room for one full line per 3D channel plus the final terminator.
	char text[(kMonitorLineChars + 1) * k3DChannels + 1];
	ChannelMonitorText(text, sizeof text);
	m_pMonitorWindow->SetText(text);
}

void CSoundSystem::ChannelMonitorText(char* out, size_t size)
{
	if (!out || size == 0)
		return;
	out[0] = 0;
	// Without a listener or provider the text is only "n/a".
	if (!m_hListener || !m_hProvider) {
		snprintf(out, size, "n/a");
		return;
	}
	const audio::SVector listener = m_pBackend->GetListenerPosition(m_hListener);
	size_t used = 0;
	for (C3DChannel* channel : m_3DChannels) {
		char line[kMonitorLineChars + 1];
		// IsPlaying polls the library, so a sample that has ended frees its channel here and shows
		// as idle.
		if (!channel->IsPlaying()) {
			snprintf(line, sizeof line, "Ch %2d: ----- ---- ---\n", channel->GetIndex());
		} else {
			const char* file = sound::NameOf(channel->GetFileKey());
			const audio::SVector at = channel->GetPosition();
			// A playing channel whose file has no name or whose position is not finite gets no
			// line at all.
			if (!file[0] || !std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z))
				continue;
			snprintf(line, sizeof line, "Ch %2d: %4dm %.2f %s\n", channel->GetIndex(),
			         MonitorDistance(sound::Distance(listener, at)), channel->GetLibraryVolume(), file);
		}
		const size_t length = strlen(line);
		// The line needs length plus one byte for its terminator, so the text stops at the last
		// line that fits whole.
		if (used + length >= size)
			break;
		// The terminator is copied too, so out ends properly after every line that is added.
		memcpy(out + used, line, length + 1);
		used += length;
	}
}
