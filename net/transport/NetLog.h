// The log categories of the network code's messages.
#pragma once

#include "base/Logging.h"

namespace net {

inline constexpr unsigned kNetInfo = base::LOG_NET | base::LOG_INFO;
inline constexpr unsigned kNetWarn = base::LOG_NET | base::LOG_WARN;
inline constexpr unsigned kNetError = base::LOG_NET | base::LOG_ERROR;

}  // namespace net
