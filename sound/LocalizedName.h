// The localised form of a sound name that both sound services give.
#pragma once

namespace sound {

// "<language>_misc_<name>" with the configured language ("" when unset), cut
// at kLocalizedNameChars characters, in one static buffer that the next call
// overwrites.
const char* LocalizedSoundName(const char* name);

}  // namespace sound
