// The translation of the eleven DirectInput effect types into SDL haptic
// effects, without a device: type, times, direction, envelope and the
// levels of each kind scaled by the effect's gain.
#include "platform/input/SdlHaptic.h"

#include <gtest/gtest.h>

using namespace dinput;
using namespace dinput::detail;

namespace {

// Selects which member of the SDL_HapticEffect union a row checks, since the eleven types share
// only four layouts.
enum class EKind
{
	Constant,
	Ramp,
	Periodic,
	Condition,
};

// Fills every type-specific part at once, so one set of values serves each row and HapticEffect
// must read only the part that matches Type. Gain is full, so the levels are checked unscaled.
SEffectParams Params(EEffectType type)
{
	SEffectParams p;
	p.Type = type;
	p.Duration = 2000000;  // microseconds
	p.StartDelay = 250000;
	p.Direction = 9000;
	p.Gain = kFullRange;
	p.HasEnvelope = true;
	p.Envelope.dwAttackLevel = 10000;
	p.Envelope.dwAttackTime = 100000;
	p.Envelope.dwFadeLevel = 5000;
	p.Envelope.dwFadeTime = 50000;
	p.Constant.lMagnitude = 5000;
	p.Ramp.lStart = -10000;
	p.Ramp.lEnd = 10000;
	p.Periodic.dwMagnitude = 8000;
	p.Periodic.lOffset = -2000;
	p.Periodic.dwPhase = 9000;
	p.Periodic.dwPeriod = 20000;
	p.Condition.lOffset = 2000;
	p.Condition.lPositiveCoefficient = 10000;
	p.Condition.lNegativeCoefficient = -5000;
	p.Condition.dwPositiveSaturation = 10000;
	p.Condition.dwNegativeSaturation = 5000;
	p.Condition.lDeadBand = 1000;
	return p;
}

// The parts every kind shares.
template <class TPart>
void ExpectCommon(const TPart& part, Uint16 type, const char* name)
{
	// Times go from microseconds to milliseconds: 2000000 becomes 2000 and 250000 becomes 250. The
	// direction stays 9000 in polar form, and no trigger button is set.
	EXPECT_EQ(part.type, type) << name;
	EXPECT_EQ(part.direction.type, SDL_HAPTIC_POLAR) << name;
	EXPECT_EQ(part.direction.dir[0], 9000) << name;
	EXPECT_EQ(part.length, 2000u) << name;
	EXPECT_EQ(part.delay, 250) << name;
	EXPECT_EQ(part.button, 0) << name;
}

template <class TPart>
void ExpectEnvelope(const TPart& part, const char* name)
{
	// An attack level of 10000 reaches the top of SDL's 0..32767 range, and a fade level of 5000
	// gives 16383. Attack and fade times of 100000 and 50000 microseconds become 100 and 50 ms.
	EXPECT_EQ(part.attack_level, 32767) << name;
	EXPECT_EQ(part.attack_length, 100) << name;
	EXPECT_EQ(part.fade_level, 16383) << name;
	EXPECT_EQ(part.fade_length, 50) << name;
}

}  // namespace

TEST(SdlHaptic, EachEffectTypeTranslates)
{
	const struct
	{
		const char* name;
		EEffectType type;
		Uint16 sdlType;
		EKind kind;
	} rows[] = {
	    {"constant", EEffectType::Constant, SDL_HAPTIC_CONSTANT, EKind::Constant},
	    {"ramp", EEffectType::Ramp, SDL_HAPTIC_RAMP, EKind::Ramp},
	    {"square (as a sine)", EEffectType::Square, SDL_HAPTIC_SINE, EKind::Periodic},
	    {"sine", EEffectType::Sine, SDL_HAPTIC_SINE, EKind::Periodic},
	    {"triangle", EEffectType::Triangle, SDL_HAPTIC_TRIANGLE, EKind::Periodic},
	    {"sawtooth up", EEffectType::SawtoothUp, SDL_HAPTIC_SAWTOOTHUP, EKind::Periodic},
	    {"sawtooth down", EEffectType::SawtoothDown, SDL_HAPTIC_SAWTOOTHDOWN, EKind::Periodic},
	    {"spring", EEffectType::Spring, SDL_HAPTIC_SPRING, EKind::Condition},
	    {"damper", EEffectType::Damper, SDL_HAPTIC_DAMPER, EKind::Condition},
	    {"inertia", EEffectType::Inertia, SDL_HAPTIC_INERTIA, EKind::Condition},
	    {"friction", EEffectType::Friction, SDL_HAPTIC_FRICTION, EKind::Condition},
	};
	for (const auto& row : rows) {
		// SdlHapticType on its own must agree with the type that HapticEffect writes.
		EXPECT_EQ(SdlHapticType(row.type), row.sdlType) << row.name;
		const SDL_HapticEffect e = HapticEffect(Params(row.type));
		EXPECT_EQ(e.type, row.sdlType) << row.name;
		switch (row.kind) {
		case EKind::Constant:
			ExpectCommon(e.constant, row.sdlType, row.name);
			ExpectEnvelope(e.constant, row.name);
			EXPECT_EQ(e.constant.level, 16384) << row.name;  // 5000 of 10000
			break;
		case EKind::Ramp:
			ExpectCommon(e.ramp, row.sdlType, row.name);
			ExpectEnvelope(e.ramp, row.name);
			// The ramp's -10000 and 10000 map to the two ends of SDL's signed range.
			EXPECT_EQ(e.ramp.start, -32767) << row.name;
			EXPECT_EQ(e.ramp.end, 32767) << row.name;
			break;
		case EKind::Periodic:
			ExpectCommon(e.periodic, row.sdlType, row.name);
			ExpectEnvelope(e.periodic, row.name);
			// The 20000 microsecond period becomes 20 ms. The magnitude of 8000 becomes 26214 and
			// the offset of -2000 becomes -6553, while the phase keeps its 9000.
			EXPECT_EQ(e.periodic.period, 20) << row.name;
			EXPECT_EQ(e.periodic.magnitude, 26214) << row.name;
			EXPECT_EQ(e.periodic.offset, -6553) << row.name;
			EXPECT_EQ(e.periodic.phase, 9000) << row.name;
			break;
		case EKind::Condition:
			// Condition effects carry no envelope, so only the common parts are checked before the
			// per-axis values.
			ExpectCommon(e.condition, row.sdlType, row.name);
			// The single DirectInput condition must fill all three SDL axes. Saturations and the
			// dead band use the 0..0xFFFF scale (10000 gives 0xFFFF, 5000 gives 32767, 1000 gives
			// 6553). The coefficients and the centre use the signed scale (10000 gives 32767,
			// -5000 gives -16384, 2000 gives 6553).
			for (int axis = 0; axis < 3; ++axis) {
				EXPECT_EQ(e.condition.right_sat[axis], 0xFFFF) << row.name << " axis " << axis;
				EXPECT_EQ(e.condition.left_sat[axis], 32767) << row.name << " axis " << axis;
				EXPECT_EQ(e.condition.right_coeff[axis], 32767) << row.name << " axis " << axis;
				EXPECT_EQ(e.condition.left_coeff[axis], -16384) << row.name << " axis " << axis;
				EXPECT_EQ(e.condition.deadband[axis], 6553) << row.name << " axis " << axis;
				EXPECT_EQ(e.condition.center[axis], 6553) << row.name << " axis " << axis;
			}
			break;
		}
	}
}

// The effect's gain scales the levels; an endless effect is SDL's infinity;
// times past 65.535 s are cut; without an envelope none is set.
TEST(SdlHaptic, GainTimesAndEnvelope)
{
	// Starts from the full-gain defaults and changes only the fields under test.
	SEffectParams p = Params(EEffectType::Constant);
	// Half gain halves the forces, so the constant's 16384 at full gain becomes 8192.
	p.Gain = 5000;
	// INFINITE must map to SDL_HAPTIC_INFINITY rather than to a count of milliseconds.
	p.Duration = INFINITE;
	// 100000000 microseconds is 100000 ms, too large for a 16-bit field, so the delay is expected
	// to clip to 0xFFFF.
	p.StartDelay = 100000000;
	p.HasEnvelope = false;
	const SDL_HapticEffect e = HapticEffect(p);
	EXPECT_EQ(e.constant.level, 8192);  // 5000 at half gain
	EXPECT_EQ(e.constant.length, static_cast<Uint32>(SDL_HAPTIC_INFINITY));
	EXPECT_EQ(e.constant.delay, 0xFFFF);
	// With no envelope, its levels and lengths stay zero.
	EXPECT_EQ(e.constant.attack_level, 0);
	EXPECT_EQ(e.constant.fade_length, 0);

	p = Params(EEffectType::Ramp);
	p.Gain = 5000;
	const SDL_HapticEffect ramp = HapticEffect(p);
	// At half gain the ramp's ends of plus and minus 32767 halve to plus and minus 16384.
	EXPECT_EQ(ramp.ramp.start, -16384);
	EXPECT_EQ(ramp.ramp.end, 16384);
	// The condition's offset is a position, not a force: the gain leaves it.
	p = Params(EEffectType::Spring);
	p.Gain = 5000;
	const SDL_HapticEffect spring = HapticEffect(p);
	EXPECT_EQ(spring.condition.center[0], 6553);
	// The coefficient of 10000 halves from 32767 to 16384, while the centre keeps the 6553 it had
	// at full gain.
	EXPECT_EQ(spring.condition.right_coeff[0], 16384);
}
