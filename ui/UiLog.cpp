#include "ui/UiLog.h"

#include "base/AppTimer.h"

#include <set>
#include <string>

namespace ui {

namespace {

struct SRecent
{
	uint64_t hash = 0;
	uint32_t time = 0;
	bool used = false;
};

SRecent g_Recent[kRememberedNames];
int g_iNext = 0;

std::set<std::string>& Seen()
{
	static std::set<std::string> seen;
	return seen;
}

uint64_t Hash(const char* kind, const char* name)
{
	uint64_t h = 1469598103934665603ull;
	for (const char* text : {kind, "\x1f", name})
		for (const char* p = text ? text : ""; *p; ++p)
			h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
	return h;
}

}  // namespace

bool AdmitMessage(const char* kind, const char* name)
{
	const uint64_t h = Hash(kind, name);
	const uint32_t now = CAppTimer::GetAppTime();
	for (SRecent& recent : g_Recent) {
		if (!recent.used || recent.hash != h)
			continue;
		if (now - recent.time < kRejectionIntervalMs)
			return false;
		recent.time = now;
		return true;
	}
	g_Recent[g_iNext] = {h, now, true};
	g_iNext = (g_iNext + 1) % kRememberedNames;
	return true;
}

bool FirstTime(const char* kind, const char* name)
{
	return Seen().insert(std::string(kind ? kind : "") + '\x1f' + (name ? name : "")).second;
}

void ForgetMessages()
{
	for (SRecent& recent : g_Recent)
		recent = {};
	g_iNext = 0;
	Seen().clear();
}

}  // namespace ui
