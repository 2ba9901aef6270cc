/*
 * Fills the provider table, with number 1 the configuration's default provider and number 2 the
 * second one.
 */
#include "sound/Providers.h"

#include "base/FrameworkConfig.h"

namespace sound {

const audio::SProvider kSoundProviders[kSoundProviderCount] = {
    {1, base::kDefaultSoundProvider},
    {2, "OpenAL Soft"},
};

}  // namespace sound
