// The translation of a DirectInput effect into an SDL haptic effect, which
// the SDL back end's haptic player uploads. Private to the input layer; needs
// no device.
#pragma once

#include "platform/input/InputPrivate.h"

#include <SDL.h>

namespace dinput::detail {

// SDL's effect type of a DirectInput one; a square wave plays as a sine
// (SDL 2 has none).
Uint16 SdlHapticType(EEffectType type);
// Levels of -10000..10000 scaled by the effect's gain into -32767..32767,
// times in microseconds into milliseconds (INFINITE as SDL's infinity), the
// direction as polar hundredths of a degree; conditions set on all three axes.
SDL_HapticEffect HapticEffect(const SEffectParams& params);

}  // namespace dinput::detail
