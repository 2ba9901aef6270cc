// The reverb of each room type: OpenAL Soft's EAX presets in the order of the
// room-type numbers.
#define AL_ALEXT_PROTOTYPES
#include "platform/sound/OpenALBackend.h"

#include <AL/efx-presets.h>
#include <AL/efx.h>

namespace audio::detail {

namespace {

// The array is indexed by room type, so the position of each preset is its room-type number. For
// example, room type 8 picks the cave preset that the loopback test relies on.
const EFXEAXREVERBPROPERTIES kRooms[kRoomTypes] = {
    EFX_REVERB_PRESET_GENERIC,         EFX_REVERB_PRESET_PADDEDCELL,    EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM,        EFX_REVERB_PRESET_LIVINGROOM,    EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM,      EFX_REVERB_PRESET_CONCERTHALL,   EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA,           EFX_REVERB_PRESET_HANGAR,        EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY,         EFX_REVERB_PRESET_STONECORRIDOR, EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST,          EFX_REVERB_PRESET_CITY,          EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY,          EFX_REVERB_PRESET_PLAIN,         EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE,       EFX_REVERB_PRESET_UNDERWATER,    EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY,           EFX_REVERB_PRESET_PSYCHOTIC,
};

}  // namespace

// Copies every field of one preset onto an existing EFX effect object. If the room type is out of
// range, the effect is left exactly as it was.
void LoadRoomReverb(ALuint effect, int roomType)
{
	// Negative and too-large room types are ignored rather than clamped, so no preset is applied
	// for them.
	if (roomType < 0 || roomType >= kRoomTypes)
		return;
	const EFXEAXREVERBPROPERTIES& r = kRooms[roomType];
	// The type must be set first. EFX refuses EAX reverb parameters on an effect of another type,
	// and changing the type resets the parameters to their defaults.
	alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
	alEffectf(effect, AL_EAXREVERB_DENSITY, r.flDensity);
	alEffectf(effect, AL_EAXREVERB_DIFFUSION, r.flDiffusion);
	alEffectf(effect, AL_EAXREVERB_GAIN, r.flGain);
	alEffectf(effect, AL_EAXREVERB_GAINHF, r.flGainHF);
	alEffectf(effect, AL_EAXREVERB_GAINLF, r.flGainLF);
	alEffectf(effect, AL_EAXREVERB_DECAY_TIME, r.flDecayTime);
	alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO, r.flDecayHFRatio);
	alEffectf(effect, AL_EAXREVERB_DECAY_LFRATIO, r.flDecayLFRatio);
	alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, r.flReflectionsGain);
	alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, r.flReflectionsDelay);
	// The pan fields are three-float vectors, so they take the vector setter.
	alEffectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, r.flReflectionsPan);
	alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, r.flLateReverbGain);
	alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, r.flLateReverbDelay);
	alEffectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, r.flLateReverbPan);
	alEffectf(effect, AL_EAXREVERB_ECHO_TIME, r.flEchoTime);
	alEffectf(effect, AL_EAXREVERB_ECHO_DEPTH, r.flEchoDepth);
	alEffectf(effect, AL_EAXREVERB_MODULATION_TIME, r.flModulationTime);
	alEffectf(effect, AL_EAXREVERB_MODULATION_DEPTH, r.flModulationDepth);
	alEffectf(effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, r.flAirAbsorptionGainHF);
	alEffectf(effect, AL_EAXREVERB_HFREFERENCE, r.flHFReference);
	alEffectf(effect, AL_EAXREVERB_LFREFERENCE, r.flLFReference);
	alEffectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r.flRoomRolloffFactor);
	// The HF limit is an integer flag in the preset, so it is set with alEffecti.
	alEffecti(effect, AL_EAXREVERB_DECAY_HFLIMIT, r.iDecayHFLimit);
}

}  // namespace audio::detail
