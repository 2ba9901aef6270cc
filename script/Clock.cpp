// The monotonic millisecond clock of the console and the scripts' timer.
#include "script/Console.h"

#include "platform/os/Os.h"

#include <atomic>

namespace script {

namespace {
std::atomic<double (*)()> g_pTestClock{nullptr};
}  // namespace

double MonotonicMs()
{
	if (double (*now)() = g_pTestClock.load())
		return now();
	return static_cast<double>(os::PerformanceCounter()) / (static_cast<double>(os::PerformanceFrequency()) / 1000.0);
}

void SetMonotonicClockForTests(double (*now)()) { g_pTestClock = now; }

}  // namespace script
