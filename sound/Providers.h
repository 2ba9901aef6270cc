// The 3D providers the sound service offers, the table the audio layer is
// given: the configuration's default provider first, so that an unchanged
// configuration has 3D sound. Both are the same positional side of the
// digital driver.
#pragma once

#include "platform/sound/Audio.h"

namespace sound {

constexpr int kSoundProviderCount = 2;
extern const audio::SProvider kSoundProviders[kSoundProviderCount];

}  // namespace sound
