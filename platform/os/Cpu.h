// The processor's time-stamp counter, read in one place.
#pragma once

#include <cstdint>

namespace os {

// The 64-bit cycle counter of the processor (RDTSC on x86-64); a monotonic
// nanosecond clock on processors without one.
uint64_t ReadTimeStampCounter();

}  // namespace os
