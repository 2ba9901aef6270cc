/*
 * Converts the core's effect parameters, with levels in 0..kFullRange units and times in
 * microseconds, into an SDL_HapticEffect. SdlHapticType picks the SDL type, and HapticEffect fills
 * the union member of that type. Periodic types share one member, and the four condition types
 * share another. Levels are scaled to SDL's 16-bit ranges and times to milliseconds, and every
 * result is clamped into the range of its field.
 */
#include "platform/input/SdlHaptic.h"

#include <algorithm>
#include <cmath>

namespace dinput::detail {

namespace {

constexpr int kSdlLevel = 32767;

// Truncates to whole milliseconds, e.g. 1500 µs gives 1 ms. INFINITE alone maps to
// SDL_HAPTIC_INFINITY.
uint32_t Ms(uint32_t microseconds) { return microseconds == INFINITE ? SDL_HAPTIC_INFINITY : microseconds / 1000; }
// Saturates at 65535 ms. INFINITE is not special here, so an infinite delay or envelope time also
// becomes 65535.
Uint16 Ms16(uint32_t microseconds) { return static_cast<Uint16>(std::min<uint32_t>(microseconds / 1000, 0xFFFF)); }

// A level of -10000..10000 with the effect's gain, in SDL's -32767..32767.
Sint16 HapticLevel(int32_t level, uint32_t gain)
{
	// Applies the level scale and then the gain as a fraction of full. For example, level 5000 at
	// full gain with kFullRange 10000 gives 16383.5, which lround makes 16384.
	const double v = static_cast<double>(level) * kSdlLevel / kFullRange * gain / kFullRange;
	// The clamp keeps levels or gains beyond full range inside Sint16.
	return static_cast<Sint16>(std::clamp(std::lround(v), -32767L, 32767L));
}
Uint16 Unsigned(uint32_t level, int32_t full)
{
	// The 64-bit product keeps level x full from overflowing before the division. The result is
	// capped at 0xFFFF.
	return static_cast<Uint16>(std::min<uint64_t>(static_cast<uint64_t>(level) * full / kFullRange, 0xFFFF));
}

}  // namespace

Uint16 SdlHapticType(EEffectType type)
{
	switch (type) {
	case EEffectType::Constant: return SDL_HAPTIC_CONSTANT;
	case EEffectType::Ramp: return SDL_HAPTIC_RAMP;
	case EEffectType::Square:  // SDL 2 has no square wave: it plays as a sine
	case EEffectType::Sine: return SDL_HAPTIC_SINE;
	case EEffectType::Triangle: return SDL_HAPTIC_TRIANGLE;
	case EEffectType::SawtoothUp: return SDL_HAPTIC_SAWTOOTHUP;
	case EEffectType::SawtoothDown: return SDL_HAPTIC_SAWTOOTHDOWN;
	case EEffectType::Spring: return SDL_HAPTIC_SPRING;
	case EEffectType::Damper: return SDL_HAPTIC_DAMPER;
	case EEffectType::Inertia: return SDL_HAPTIC_INERTIA;
	case EEffectType::Friction: return SDL_HAPTIC_FRICTION;
	}
	// Reached only for a value outside the enum.
	return 0;
}

SDL_HapticEffect HapticEffect(const SEffectParams& p)
{
	SDL_HapticEffect e{};
	e.type = SdlHapticType(p.Type);
	SDL_HapticDirection direction{};
	direction.type = SDL_HAPTIC_POLAR;
	direction.dir[0] = p.Direction;
	// Converted once in SDL's order of attack level, attack time, fade level, fade time, and used
	// by each kind that has an envelope.
	const Uint16 envelope[4] = {Unsigned(p.Envelope.dwAttackLevel, kSdlLevel), Ms16(p.Envelope.dwAttackTime),
	                            Unsigned(p.Envelope.dwFadeLevel, kSdlLevel), Ms16(p.Envelope.dwFadeTime)};
	// A generic lambda, so one body fills the shared fields of whichever union member is passed.
	auto common = [&](auto& part) {
		part.type = e.type;
		part.direction = direction;
		part.length = Ms(p.Duration);
		part.delay = Ms16(p.StartDelay);
		// TriggerButton is not carried over, so no SDL effect is tied to a button.
		part.button = 0;
	};
	auto envelopeOf = [&](auto& part) {
		// Without an envelope, these fields keep the zeros from e{}.
		if (!p.HasEnvelope)
			return;
		part.attack_level = envelope[0];
		part.attack_length = envelope[1];
		part.fade_level = envelope[2];
		part.fade_length = envelope[3];
	};
	if (p.Type == EEffectType::Constant) {
		common(e.constant);
		envelopeOf(e.constant);
		e.constant.level = HapticLevel(p.Constant.lMagnitude, p.Gain);
	} else if (p.Type == EEffectType::Ramp) {
		common(e.ramp);
		envelopeOf(e.ramp);
		e.ramp.start = HapticLevel(p.Ramp.lStart, p.Gain);
		e.ramp.end = HapticLevel(p.Ramp.lEnd, p.Gain);
	} else if (IsPeriodic(p.Type)) {
		common(e.periodic);
		envelopeOf(e.periodic);
		e.periodic.period = Ms16(p.Periodic.dwPeriod);
		e.periodic.magnitude = HapticLevel(static_cast<int32_t>(p.Periodic.dwMagnitude), p.Gain);
		e.periodic.offset = HapticLevel(p.Periodic.lOffset, p.Gain);
		// Copied without scaling.
		e.periodic.phase = static_cast<Uint16>(p.Periodic.dwPhase);
	} else {
		// Conditions take no envelope. The same values go to all three SDL axes, and the gain
		// scales the coefficients but not the saturations.
		common(e.condition);
		for (int axis = 0; axis < 3; ++axis) {
			e.condition.right_sat[axis] = Unsigned(p.Condition.dwPositiveSaturation, 0xFFFF);
			e.condition.left_sat[axis] = Unsigned(p.Condition.dwNegativeSaturation, 0xFFFF);
			e.condition.right_coeff[axis] = HapticLevel(p.Condition.lPositiveCoefficient, p.Gain);
			e.condition.left_coeff[axis] = HapticLevel(p.Condition.lNegativeCoefficient, p.Gain);
			e.condition.deadband[axis] = Unsigned(static_cast<uint32_t>(p.Condition.lDeadBand), 0xFFFF);
			// Scaled at full gain, so the effect's Gain never moves the centre.
			e.condition.center[axis] = HapticLevel(p.Condition.lOffset, kFullRange);
		}
	}
	return e;
}

}  // namespace dinput::detail
