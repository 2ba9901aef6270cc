// Force-feedback effects: the effect object over a back end's player, the
// effect types and the checks of DIEFFECT records.
#include "platform/input/Effect.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace dinput::detail {

namespace {

// Each row joins an effect type to the name that effect files use for it and to its DirectInput
// GUID.
struct STypeName
{
	EEffectType Type;
	const char* Name;
	GUID Guid;
};

// EffectTypeName and EffectTypeGuid index this table by the enum's integer value, so the rows must
// stay in the enum's order. Lookups by GUID or by name scan it instead.
const STypeName kTypes[kEffectTypes] = {
	{EEffectType::Constant, "ConstantForce", GUID_ConstantForce},
	{EEffectType::Ramp, "RampForce", GUID_RampForce},
	{EEffectType::Square, "Square", GUID_Square},
	{EEffectType::Sine, "Sine", GUID_Sine},
	{EEffectType::Triangle, "Triangle", GUID_Triangle},
	{EEffectType::SawtoothUp, "SawtoothUp", GUID_SawtoothUp},
	{EEffectType::SawtoothDown, "SawtoothDown", GUID_SawtoothDown},
	{EEffectType::Spring, "Spring", GUID_Spring},
	{EEffectType::Damper, "Damper", GUID_Damper},
	{EEffectType::Inertia, "Inertia", GUID_Inertia},
	{EEffectType::Friction, "Friction", GUID_Friction},
};

// Directions and phases must lie below this, so a full turn itself is refused. With DirectInput's
// 100 units per degree that is 36000: 35999 passes, 36000 fails.
constexpr uint32_t kFullCircle = 360 * DI_DEGREES;

// Signed levels are symmetric: anything from -kMaxLevel to +kMaxLevel inclusive is accepted.
bool Level(int32_t v) { return v >= -kMaxLevel && v <= kMaxLevel; }

// The exact byte count the caller's type-specific block must have. Every type that is not
// constant, ramp or periodic is read as a condition.
uint32_t TypeParamsSize(EEffectType type)
{
	if (type == EEffectType::Constant)
		return sizeof(DICONSTANTFORCE);
	if (type == EEffectType::Ramp)
		return sizeof(DIRAMPFORCE);
	return IsPeriodic(type) ? sizeof(DIPERIODIC) : sizeof(DICONDITION);
}

// A size other than the type's exact size is refused. The block is copied into a local with memcpy
// and range checked before anything is stored, so on failure p keeps its previous type data.
HRESULT TakeTypeParams(const DIEFFECT& effect, SEffectParams& p)
{
	if (!effect.lpvTypeSpecificParams || effect.cbTypeSpecificParams != TypeParamsSize(p.Type))
		return DIERR_INVALIDPARAM;
	const void* data = effect.lpvTypeSpecificParams;
	if (p.Type == EEffectType::Constant) {
		DICONSTANTFORCE c;
		std::memcpy(&c, data, sizeof c);
		if (!Level(c.lMagnitude))
			return DIERR_INVALIDPARAM;
		p.Constant = c;
	} else if (p.Type == EEffectType::Ramp) {
		DIRAMPFORCE r;
		std::memcpy(&r, data, sizeof r);
		if (!Level(r.lStart) || !Level(r.lEnd))
			return DIERR_INVALIDPARAM;
		p.Ramp = r;
	} else if (IsPeriodic(p.Type)) {
		DIPERIODIC w;
		std::memcpy(&w, data, sizeof w);
		// Periodic magnitude is unsigned and limited to full range, the offset is a signed level,
		// and the phase must stay below a full circle.
		if (w.dwMagnitude > kFullRange || !Level(w.lOffset) || w.dwPhase >= kFullCircle)
			return DIERR_INVALIDPARAM;
		p.Periodic = w;
	} else {
		DICONDITION c;
		std::memcpy(&c, data, sizeof c);
		// Coefficients and offset are signed levels, saturations are unsigned up to full range,
		// and the dead band must lie in 0..kMaxLevel.
		if (!Level(c.lOffset) || !Level(c.lPositiveCoefficient) || !Level(c.lNegativeCoefficient) ||
		    c.dwPositiveSaturation > kFullRange || c.dwNegativeSaturation > kFullRange || c.lDeadBand < 0 ||
		    c.lDeadBand > kMaxLevel)
			return DIERR_INVALIDPARAM;
		p.Condition = c;
	}
	return DI_OK;
}

// The effect object holds a reference on its device for its whole life and owns its player.
// m_bComplete records whether type-specific parameters were ever accepted, and m_bDownloaded
// whether the player currently holds the parameters.
class CEffect final : public TCounted<IDirectInputEffect>
{
public:
	CEffect(IDirectInputDevice8* device, int deviceNumber, EEffectType type, CEffectPlayer* player)
	    : m_pDevice(device), m_Device(deviceNumber), m_Player(player)
	{
		m_Params.Type = type;
		// Balanced by the Release in Destroy, which runs after the object itself is deleted.
		m_pDevice->AddRef();
	}

	HRESULT GetEffectGuid(GUID* out) override
	{
		if (!out)
			return DIERR_INVALIDPARAM;
		*out = EffectTypeGuid(m_Params.Type);
		return DI_OK;
	}

	HRESULT SetParameters(const DIEFFECT* effect, uint32_t flags) override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		// When Begin returns true the call is answered with the code it set, and none of the
		// checks below run.
		if (Begin(fake::EOp::EffectSetParameters, code, "SetParameters 0x%X gain %u", flags,
		          effect ? effect->dwGain : 0))
			return code;
		if (!effect || effect->dwSize != sizeof(DIEFFECT))
			return DIERR_INVALIDPARAM;
		// The new values are validated on a copy, so a refused call leaves the current parameters
		// untouched.
		SEffectParams params = m_Params;
		code = ParamsFromEffect(*effect, flags, params);
		if (Failed(code))
			return code;
		m_Params = params;
		// Once any accepted call has carried type-specific parameters the effect stays complete;
		// nothing here resets it.
		m_bComplete = m_bComplete || (flags & DIEP_TYPESPECIFICPARAMS);
		// An effect that is not yet downloaded only stores the values; the next Download or Start
		// sends them. A failed re-download keeps m_bDownloaded set.
		if (m_bDownloaded && !(flags & DIEP_NODOWNLOAD)) {
			code = m_Player->Download(m_Params);
			if (Failed(code))
				return code;
		}
		// DIEP_START plays the effect exactly once and may first download it.
		return (flags & DIEP_START) ? StartLocked(1) : DI_OK;
	}

	HRESULT Start(uint32_t iterations, uint32_t flags) override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(fake::EOp::EffectStart, code, "Start %u 0x%X", iterations, flags))
			return code;
		return StartLocked(iterations);
	}

	HRESULT Stop() override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(fake::EOp::EffectStop, code, "Stop"))
			return code;
		// Stopping an effect the player does not hold succeeds without doing anything.
		return m_bDownloaded ? m_Player->Stop() : DI_OK;
	}

	HRESULT GetEffectStatus(uint32_t* flags) override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(fake::EOp::EffectGetStatus, code, "GetEffectStatus"))
			return code;
		if (!flags)
			return DIERR_INVALIDPARAM;
		*flags = (m_bDownloaded && m_Player->Playing() ? DIEGES_PLAYING : 0) |
		         (m_Player->Emulated() ? DIEGES_EMULATED : 0);
		return DI_OK;
	}

	HRESULT Download() override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(fake::EOp::EffectDownload, code, "Download"))
			return code;
		return DownloadLocked();
	}

	HRESULT Unload() override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(fake::EOp::EffectUnload, code, "Unload"))
			return code;
		// Unload succeeds even when nothing was downloaded. The cleared flag makes the next Start
		// download again.
		if (m_bDownloaded)
			m_Player->Unload();
		m_bDownloaded = false;
		return DI_OK;
	}

	// The first parameters, given with the creation.
	HRESULT Initialise(const DIEFFECT& effect)
	{
		// Runs without the lock, straight after construction in CreateEffectObject, before the
		// object is handed to any caller.
		if (effect.dwSize != sizeof(DIEFFECT))
			return DIERR_INVALIDPARAM;
		// Without axes the effect keeps its default direction.
		const uint32_t flags = effect.cAxes ? DIEP_ALLPARAMS : DIEP_ALLPARAMS & ~(DIEP_AXES | DIEP_DIRECTION);
		// DIEP_ALLPARAMS includes the type-specific block, so creation parameters must carry one.
		// Success therefore marks the effect complete and downloads it at once.
		const HRESULT code = ParamsFromEffect(effect, flags, m_Params);
		if (Failed(code))
			return code;
		m_bComplete = true;
		return DownloadLocked();
	}

private:
	~CEffect() override = default;

	// The device pointer is saved before delete, because the member no longer exists afterwards.
	// The device is released last, so it outlives its effect. Deleting also destroys the owned
	// player.
	void Destroy() override
	{
		if (m_bDownloaded)
			m_Player->Unload();
		IDirectInputDevice8* device = m_pDevice;
		delete this;
		device->Release();
	}

	// The call's log line and scripted answer, with the effect's type.
	bool Begin(fake::EOp op, HRESULT& code, const char* format, ...) __attribute__((format(printf, 4, 5)))
	{
		char prefix[64];
		// This gives prefixes such as "Effect Sine ". snprintf truncates a prefix longer than 63
		// characters.
		snprintf(prefix, sizeof prefix, "Effect %s ", EffectTypeName(m_Params.Type));
		va_list args;
		va_start(args, format);
		const bool scripted = BeginCall(m_Device, op, code, prefix, format, args);
		va_end(args);
		return scripted;
	}

	HRESULT DownloadLocked()
	{
		// Until type-specific parameters have been accepted, Download and Start both fail with
		// DIERR_INCOMPLETEEFFECT.
		if (!m_bComplete)
			return DIERR_INCOMPLETEEFFECT;
		const HRESULT code = m_Player->Download(m_Params);
		if (Succeeded(code))
			m_bDownloaded = true;
		return code;
	}

	HRESULT StartLocked(uint32_t iterations)
	{
		// Starting implies downloading, so Start fails with the download's own error when the
		// download does not succeed.
		if (!m_bDownloaded) {
			const HRESULT code = DownloadLocked();
			if (Failed(code))
				return code;
		}
		return m_Player->Start(iterations);
	}

	IDirectInputDevice8* m_pDevice;
	int m_Device;
	// Owned from construction, so each effect needs its own player instance.
	std::unique_ptr<CEffectPlayer> m_Player;
	SEffectParams m_Params;
	bool m_bComplete = false;
	bool m_bDownloaded = false;
};

}  // namespace

// There is no range check; type must be one of the kEffectTypes enum values.
const char* EffectTypeName(EEffectType type) { return kTypes[static_cast<int>(type)].Name; }
const GUID& EffectTypeGuid(EEffectType type) { return kTypes[static_cast<int>(type)].Guid; }

// This is a linear scan in table order. type is written only when a match is found.
bool EffectTypeFromGuid(const GUID& guid, EEffectType& type)
{
	for (const STypeName& t : kTypes)
		if (t.Guid == guid) {
			type = t.Type;
			return true;
		}
	return false;
}

// The comparison is case-sensitive, and name must not be null.
bool EffectTypeFromName(const char* name, EEffectType& type)
{
	for (const STypeName& t : kTypes)
		if (std::strcmp(t.Name, name) == 0) {
			type = t.Type;
			return true;
		}
	return false;
}

// This relies on Square through SawtoothDown being contiguous in the enum, and on Spring starting
// the trailing run of condition types.
bool IsPeriodic(EEffectType type) { return type >= EEffectType::Square && type <= EEffectType::SawtoothDown; }
bool IsCondition(EEffectType type) { return type >= EEffectType::Spring; }

// Level and gain are both taken as fractions of kFullRange and multiplied. Condition types
// contribute level 0. Example: a constant force at half range with full gain gives 0.5. A periodic
// effect at 0.8 magnitude plus a 0.4 offset gives 1.2, which is clamped to 1.
double RumbleStrength(const SEffectParams& p)
{
	double level = 0.0;
	if (p.Type == EEffectType::Constant)
		level = std::abs(p.Constant.lMagnitude);
	else if (p.Type == EEffectType::Ramp)
		level = std::max(std::abs(p.Ramp.lStart), std::abs(p.Ramp.lEnd));
	else if (IsPeriodic(p.Type))
		level = p.Periodic.dwMagnitude + std::abs(p.Periodic.lOffset);
	const double strength = level / kFullRange * (p.Gain / static_cast<double>(kFullRange));
	return std::clamp(strength, 0.0, 1.0);
}

HRESULT ParamsFromEffect(const DIEFFECT& effect, uint32_t flags, SEffectParams& params)
{
	// Every change goes into this copy and is committed only after all checks pass.
	SEffectParams p = params;
	if (flags & DIEP_DURATION)
		p.Duration = effect.dwDuration;
	if (flags & DIEP_GAIN) {
		if (effect.dwGain > kFullRange)
			return DIERR_INVALIDPARAM;
		p.Gain = effect.dwGain;
	}
	if (flags & DIEP_TRIGGERBUTTON)
		p.TriggerButton = effect.dwTriggerButton;
	if (flags & DIEP_STARTDELAY)
		p.StartDelay = effect.dwStartDelay;
	if (flags & DIEP_DIRECTION) {
		// Only polar directions are accepted. Only the first direction element is read, and it
		// must lie in [0, kFullCircle).
		if (!(effect.dwFlags & DIEFF_POLAR) || effect.cAxes < 1 || !effect.rglDirection ||
		    effect.rglDirection[0] < 0 || static_cast<uint32_t>(effect.rglDirection[0]) >= kFullCircle)
			return DIERR_INVALIDPARAM;
		p.Direction = effect.rglDirection[0];
	}
	if (flags & DIEP_ENVELOPE) {
		// A null envelope turns the envelope off. Earlier envelope values stay in p but are
		// ignored while HasEnvelope is false.
		p.HasEnvelope = effect.lpEnvelope != nullptr;
		if (const DIENVELOPE* e = effect.lpEnvelope) {
			if (e->dwSize != sizeof(DIENVELOPE) || e->dwAttackLevel > kFullRange || e->dwFadeLevel > kFullRange)
				return DIERR_INVALIDPARAM;
			p.Envelope = *e;
		}
	}
	if (flags & DIEP_TYPESPECIFICPARAMS) {
		const HRESULT code = TakeTypeParams(effect, p);
		if (Failed(code))
			return code;
	}
	params = p;
	return DI_OK;
}

void MakeEffectRecord(const SEffectParams& p, SEffectRecord& out)
{
	DIEFFECT& e = out.Effect;
	// The record is always polar over the X and Y axes, with the angle in Direction[0] and
	// Direction[1] left at 0. All pointers point into out, which cannot be copied, so out must
	// outlive every use of the DIEFFECT.
	e = DIEFFECT{};
	e.dwSize = sizeof e;
	e.dwFlags = DIEFF_POLAR | DIEFF_OBJECTOFFSETS;
	e.dwDuration = p.Duration;
	e.dwGain = p.Gain;
	e.dwTriggerButton = p.TriggerButton;
	e.dwStartDelay = p.StartDelay;
	e.cAxes = 2;
	e.rgdwAxes = out.Axes;
	out.Direction[0] = p.Direction;
	e.rglDirection = out.Direction;
	out.Envelope = p.Envelope;
	// The size is set here so the record stays valid even when Envelope was never filled in.
	out.Envelope.dwSize = sizeof(DIENVELOPE);
	e.lpEnvelope = p.HasEnvelope ? &out.Envelope : nullptr;
	out.Constant = p.Constant;
	out.Ramp = p.Ramp;
	out.Periodic = p.Periodic;
	out.Condition = p.Condition;
	e.cbTypeSpecificParams = TypeParamsSize(p.Type);
	// All four type blocks are copied, but only the block matching the type is pointed to, with
	// the size that TakeTypeParams expects.
	e.lpvTypeSpecificParams = p.Type == EEffectType::Constant ? static_cast<const void*>(&out.Constant)
	                          : p.Type == EEffectType::Ramp   ? static_cast<const void*>(&out.Ramp)
	                          : IsPeriodic(p.Type)            ? static_cast<const void*>(&out.Periodic)
	                                                          : static_cast<const void*>(&out.Condition);
}

HRESULT CreateEffectObject(IDirectInputDevice8* device, int deviceNumber, EEffectType type, CEffectPlayer* player,
                           const DIEFFECT* parameters, IDirectInputEffect** out)
{
	// With null parameters the effect starts out incomplete and not downloaded.
	auto* effect = new CEffect(device, deviceNumber, type, player);
	if (parameters) {
		const HRESULT code = effect->Initialise(*parameters);
		if (Failed(code)) {
			// On failure the new object is released and *out is left unchanged.
			effect->Release();
			return code;
		}
	}
	*out = effect;
	return DI_OK;
}

}  // namespace dinput::detail
