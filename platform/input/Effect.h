// Force-feedback effects inside the input layer: the effect object, the
// conversion between DIEFFECT records and the parameters the layer keeps, and
// the reader of effect files (README.md describes the format).
#pragma once

#include "platform/input/InputPrivate.h"

#include <cstddef>
#include <string>
#include <vector>

namespace dinput::detail {

// The largest magnitude of a level, in either direction.
inline constexpr int32_t kMaxLevel = static_cast<int32_t>(kFullRange);

// --- The effect object ---

// A new effect of a device (which it keeps alive) played through player
// (which it owns); parameters may be null. Downloads at once when given
// parameters.
HRESULT CreateEffectObject(IDirectInputDevice8* device, int deviceNumber, EEffectType type,
                           CEffectPlayer* player, const DIEFFECT* parameters, IDirectInputEffect** out);

// --- Records ---

// Takes the parts of effect named by the DIEP_ flags into params; invalid
// sizes or values out of range give DIERR_INVALIDPARAM and change nothing.
HRESULT ParamsFromEffect(const DIEFFECT& effect, uint32_t flags, SEffectParams& params);

// A DIEFFECT for parameters, with the storage it points into.
struct SEffectRecord
{
	DIEFFECT Effect{};
	uint32_t Axes[2] = {DIJOFS_X, DIJOFS_Y};
	int32_t Direction[2] = {0, 0};
	DIENVELOPE Envelope{};
	DICONSTANTFORCE Constant{};
	DIRAMPFORCE Ramp{};
	DIPERIODIC Periodic{};
	DICONDITION Condition{};

	SEffectRecord() = default;
	// Points into itself: not copied.
	SEffectRecord(const SEffectRecord&) = delete;
	SEffectRecord& operator=(const SEffectRecord&) = delete;
};
void MakeEffectRecord(const SEffectParams& params, SEffectRecord& out);

// --- Effect files ---

constexpr size_t kMaxEffectFileBytes = 64 * 1024;
constexpr int kMaxFileEffects = 16;
constexpr int kMaxEffectNameChars = kMaxPathChars - 1;
// The longest time in milliseconds whose microseconds fit 32 bits.
constexpr uint32_t kMaxEffectMs = 4294967;
constexpr int kMaxElementDepth = 8;

struct SFileEffect
{
	SEffectParams Params;
	std::string Name;
};

// Parses the bytes of an effect file: the effects up to the first bad one are
// kept, a text that is not a well-formed effect file gives none. warning is
// empty when the whole file was read, else it says why reading stopped.
void ParseEffectFile(const char* data, size_t size, std::vector<SFileEffect>& out, std::string& warning);
// The same for the file at an engine path; false (with a warning) when it
// cannot be read.
bool ReadEffectFile(const char* enginePath, std::vector<SFileEffect>& out, std::string& warning);

}  // namespace dinput::detail
