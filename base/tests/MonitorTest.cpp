/*
 * Two threads each add 20000 to one counter, re-entering a cMonitor and holding a
 * CCriticalSection; the total of 40000 shows that no increment was lost.
 */
#include "base/Monitor.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Locks, SerialiseTwoThreadsAndReenterForTheOwner)
{
	base::cMonitor monitor;
	base::CCriticalSection section;
	long counter = 0;
	auto work = [&] {
		for (int i = 0; i < 20000; ++i) {
			monitor.MutexOn();
			monitor.MutexOn();  // re-entered by its owner
			section.Enter();
			++counter;
			section.Leave();
			monitor.MutexOff();
			monitor.MutexOff();
		}
	};
	std::thread a(work), b(work);
	a.join();
	b.join();
	EXPECT_EQ(counter, 40000);
}
