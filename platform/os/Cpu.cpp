#include "platform/os/Cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <ctime>
#endif

namespace os {

uint64_t ReadTimeStampCounter()
{
#if defined(__x86_64__) || defined(__i386__)
	return __rdtsc();
#else
	timespec t{};
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
#endif
}

uint64_t CyclesPerSecond(uint64_t cycles, uint32_t probeMs)
{
	if (probeMs == 0)
		return 0;
	// Whole seconds and the rest apart, so that the product cannot overflow.
	return cycles / probeMs * 1000u + cycles % probeMs * 1000u / probeMs;
}

}  // namespace os
