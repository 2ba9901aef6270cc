// The millisecond clock that stamps records added without a time.
#pragma once

#include <cstdint>

using TMCRecorderClock = uint32_t (*)();

// Null puts the steady clock back.
void MCSetRecorderClock(TMCRecorderClock clock);
uint32_t MCRecorderMilliseconds();
