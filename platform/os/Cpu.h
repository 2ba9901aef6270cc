// The processor's time-stamp counter, read in one place.
#pragma once

#include <cstdint>

namespace os {

// The 64-bit cycle counter of the processor (RDTSC on x86-64); a monotonic
// nanosecond clock on processors without one.
uint64_t ReadTimeStampCounter();

// The counter's rate in cycles per second from a probe: the cycles it
// advanced over probeMs milliseconds. In 64 bits, so that processors above
// 2^31 Hz and counters that advance past 2^32 in the probe come out right;
// 0 for an empty probe.
uint64_t CyclesPerSecond(uint64_t cycles, uint32_t probeMs);

}  // namespace os
