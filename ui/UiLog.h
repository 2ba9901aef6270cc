// Messages of the user interface about input it refuses or repairs (mods'
// surface files, chat markup, names of surfaces): each name is reported at
// most once per kRejectionIntervalMs, so that a bad text drawn every frame
// does not flood the log. Main thread only.
#pragma once

#include <cstdint>

namespace ui {

constexpr uint32_t kRejectionIntervalMs = 10000;
constexpr int kRememberedNames = 64;  // the oldest is forgotten first

// True when a message about name may go out now (and notes the time).
bool AdmitMessage(const char* kind, const char* name);
// True the first time a name is seen in the process.
bool FirstTime(const char* kind, const char* name);
// Forgets every name (tests).
void ForgetMessages();

// The four characters of a code for messages.
struct SCodeText
{
	char text[5];
	explicit SCodeText(uint32_t code)
	{
		for (int i = 0; i < 4; ++i)
			text[i] = static_cast<char>(code >> (8 * i));
		text[4] = 0;
	}
};

}  // namespace ui
