// Conversions the HUD's drawing shares.
#pragma once

#include <cmath>

namespace hud {

// Truncation toward zero that stays defined for any float: NaN gives 0 and
// values beyond +-2^30 are held there (screen positions never come close).
inline int Truncate(float value)
{
	constexpr float kLimit = 1073741824.0f;
	if (!(value == value))
		return 0;
	if (value > kLimit)
		value = kLimit;
	if (value < -kLimit)
		value = -kLimit;
	return static_cast<int>(value);
}

}  // namespace hud
