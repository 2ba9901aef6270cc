// The log categories of the sound service's messages.
#pragma once

#include "base/Logging.h"

namespace sound {

inline constexpr unsigned kLog = base::LOG_SOUND;
inline constexpr unsigned kWarn = base::LOG_SOUND | base::LOG_WARN;

}  // namespace sound
