/*
 * Throttles and deduplicates interface messages: AdmitMessage consults a shared throttle keyed by
 * kind and name at the current app time, and FirstTime uses a process-wide set.
 */
#include "ui/UiLog.h"

#include "base/AppTimer.h"
#include "base/MessageThrottle.h"

#include <set>
#include <string>

namespace ui {

namespace {

base::TMessageThrottle<kRememberedNames> g_Recent(kRejectionIntervalMs);

std::set<std::string>& Seen()
{
	static std::set<std::string> seen;
	return seen;
}

}  // namespace

bool AdmitMessage(const char* kind, const char* name)
{
	return g_Recent.Admit(base::MessageKey(kind, name ? name : ""), CAppTimer::GetAppTime());
}

bool FirstTime(const char* kind, const char* name)
{
	// The separator keeps ("ab","c") and ("a","bc") apart.
	return Seen().insert(std::string(kind ? kind : "") + '\x1f' + (name ? name : "")).second;
}

void ForgetMessages()
{
	g_Recent.Forget();
	Seen().clear();
}

}  // namespace ui
