// Parses the input as an effect file; every effect it gives is made into the
// record a device receives and read back, which must give the same effect.
#include "platform/input/Effect.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace dinput;
using namespace dinput::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::vector<SFileEffect> effects;
	std::string warning;
	ParseEffectFile(reinterpret_cast<const char*>(data), size, effects, warning);
	if (effects.size() > static_cast<size_t>(kMaxFileEffects) || (effects.empty() && size == 0 && warning.empty()))
		abort();
	for (const SFileEffect& effect : effects) {
		SEffectRecord record;
		MakeEffectRecord(effect.Params, record);
		SEffectParams back;
		back.Type = effect.Params.Type;
		if (ParamsFromEffect(record.Effect, DIEP_ALLPARAMS, back) != DI_OK)
			abort();  // the reader let through what a device refuses
		if (back.Duration != effect.Params.Duration || back.Gain != effect.Params.Gain ||
		    back.Direction != effect.Params.Direction || back.HasEnvelope != effect.Params.HasEnvelope)
			abort();
		RumbleStrength(back);
	}
	return 0;
}
