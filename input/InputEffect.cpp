/*
 * Wraps the device layer's force-feedback effects. CDX8InputEffect holds one effect handle and
 * forwards start, stop, download, unload, status and gain calls; Check turns each failed result
 * into one log line through LogError. CDX8InputMultiEffect fills its array by enumerating an
 * effect file, and OnFileEffect creates one CDX8InputEffect per file entry. Every multi-effect
 * call is then applied to each element, and the answers are folded with AND. Calling a single
 * effect without a handle raises the engine assertion and returns false.
 */
#include "input/InputEffect.h"

#include "base/Assert.h"
#include "base/Logging.h"

#include <cmath>

using namespace dinput;

namespace {

// Device gain runs from 0 to 10000, so a clamped amplitude of 0.5 becomes a gain of 5000.
constexpr double kGainScale = 10000.0;

// Used for misuse, such as a null argument or an effect without a handle; the caller still returns
// its failure value afterwards.
void ReportEffectCheck(const char* text) { base::BrellAssert(1, "Assertion failed: '%s'.", text); }

// What Load's enumeration works with.
struct SLoad
{
	// The device each file entry is created on; OnFileEffect stops the enumeration when it is
	// null.
	IDirectInputDevice8* Device;
	// The multi-effect whose array receives each created effect.
	CDX8InputMultiEffect* Target;
};

}  // namespace

// --- CDX8InputEffect ---

CDX8InputEffect::~CDX8InputEffect() = default;

// Returns before logging for DIERR_OTHERAPPHASPRIO, so losing the device to another program leaves
// no line; codes not listed log the fallback text.
void CDX8InputEffect::LogError(const char* context, HRESULT code)
{
	const char* text = "Unkown error";
	switch (code) {
	case DIERR_OTHERAPPHASPRIO: return;  // another program has the device: not a fault
	case DIERR_DEVICENOTREG: text = "[DIERR_DEVICENOTREG]"; break;
	case DIERR_DEVICEFULL: text = "[DIERR_DEVICEFULL]"; break;
	case DIERR_OUTOFMEMORY:
		text = "[DIERR_OUTOFMEMORY] The DirectInput subsystem could not allocate sufficient memory to complete the call";
		break;
	case DIERR_NOTINITIALIZED: text = "[DIERR_NOTINITIALIZED]"; break;
	case DIERR_INVALIDPARAM:
		text = "[DIERR_INVALIDPARAM]\tAn invalid parameter was passed to the returning function, or the object was "
		       "not in a state that permitted the functionto be called.";
		break;
	default: break;
	}
	logging.Log(base::LOG_INFO, "%s -> %s", context, text);
}

// Every effect call passes its result through here: success gives true, and any failure code gives
// one log line under context and false.
bool CDX8InputEffect::Check(const char* context, HRESULT code)
{
	if (Succeeded(code))
		return true;
	LogError(context, code);
	return false;
}

// Creates an effect of the given type with no parameter block passed to the device.
bool CDX8InputEffect::Create(IDirectInputDevice8* a_pDevice, const GUID& type)
{
	if (!a_pDevice) {
		ReportEffectCheck("NULL != a_pDevice");
		return false;
	}
	// Drops any effect held before, so a failed creation leaves this effect invalid instead of
	// keeping the old one.
	m_Effect.Adopt(nullptr);
	IDirectInputEffect* effect = nullptr;
	if (!Check("CDX8InputEffect::Create", a_pDevice->CreateEffect(type, nullptr, &effect, nullptr)))
		return false;
	// The handle takes the new effect only after the device reported success.
	m_Effect.Adopt(effect);
	return true;
}

// Works like the type overload, but the type and the parameter block both come from one file
// entry.
bool CDX8InputEffect::Create(IDirectInputDevice8* a_pDevice, const DIFILEEFFECT* a_pDIFileEffect)
{
	if (!a_pDevice || !a_pDIFileEffect) {
		ReportEffectCheck(a_pDevice ? "NULL != a_pDIFileEffect" : "NULL != a_pDevice");
		return false;
	}
	m_Effect.Adopt(nullptr);
	IDirectInputEffect* effect = nullptr;
	const HRESULT code =
	    a_pDevice->CreateEffect(a_pDIFileEffect->GuidEffect, a_pDIFileEffect->lpDiEffect, &effect, nullptr);
	if (!Check("CDX8InputEffect::Create", code))
		return false;
	m_Effect.Adopt(effect);
	return true;
}

// Needs a handle from Create; without one the assertion fires and nothing reaches the device.
bool CDX8InputEffect::Start(uint32_t iterations)
{
	if (!IsValid()) {
		ReportEffectCheck("this->IsValid()");
		return false;
	}
	return Check("CDX8InputEffect::Start", m_Effect->Start(iterations, 0));
}

bool CDX8InputEffect::Stop()
{
	if (!IsValid()) {
		ReportEffectCheck("this->IsValid()");
		return false;
	}
	return Check("CDX8InputEffect::Stop", m_Effect->Stop());
}

bool CDX8InputEffect::Download()
{
	if (!IsValid()) {
		ReportEffectCheck("this->IsValid()");
		return false;
	}
	return Check("CDX8InputEffect::Download", m_Effect->Download());
}

bool CDX8InputEffect::Unload()
{
	if (!IsValid()) {
		ReportEffectCheck("this->IsValid()");
		return false;
	}
	return Check("CDX8InputEffect::Unload", m_Effect->Unload());
}

bool CDX8InputEffect::GetStatus(SEffectStatus* status)
{
	if (!IsValid()) {
		ReportEffectCheck("this->IsValid()");
		return false;
	}
	// Starts at 0, so a set bit can only come from the device.
	uint32_t flags = 0;
	if (!Check("CDX8InputEffect::GetStatus", m_Effect->GetEffectStatus(&flags)))
		return false;
	// status may be null; the call then only reports whether the status query succeeded.
	if (status) {
		status->bEmulated = (flags & DIEGES_EMULATED) ? 1 : 0;
		status->bPlaying = (flags & DIEGES_PLAYING) ? 1 : 0;
	}
	return true;
}

void CDX8InputEffect::SetAmplitude(float amplitude)
{
	if (!IsValid()) {
		ReportEffectCheck("this->IsValid()");
		return;
	}
	// Amplitudes come from scripts: NaN plays nothing, the rest is clamped.
	const float a = std::isnan(amplitude) ? 0.0f : amplitude < 0.0f ? 0.0f : amplitude > 1.0f ? 1.0f : amplitude;
	// Only dwSize and dwGain are filled, and DIEP_GAIN makes the device read just the gain, so the
	// effect's other parameters stay. For example, 1.7 clamps to 1 and gives 10000, while 0.25
	// gives 2500.
	DIEFFECT effect{};
	effect.dwSize = sizeof effect;
	effect.dwGain = static_cast<uint32_t>(a * kGainScale);
	Check("CDX8InputEffect::SetAmplitude", m_Effect->SetParameters(&effect, DIEP_GAIN));
}

// --- CDX8InputMultiEffect ---

CDX8InputMultiEffect::CDX8InputMultiEffect(const CDX8InputMultiEffect& other) { *this = other; }

// The self check keeps Empty from clearing the source; emptying first makes the copy replace the
// old effects instead of appending to them.
CDX8InputMultiEffect& CDX8InputMultiEffect::operator=(const CDX8InputMultiEffect& other)
{
	if (&other == this)
		return *this;
	Empty();
	m_strName = other.m_strName;
	for (int32_t i = 0; i < other.m_Effects.GetSize(); ++i)
		m_Effects.Add() = *other.m_Effects.ElementAt(i);
	return *this;
}

CDX8InputMultiEffect::~CDX8InputMultiEffect() { Empty(); }

void CDX8InputMultiEffect::Empty()
{
	m_Effects.RemoveAll();
	m_strName.clear();
}

// Called once per file entry by EnumEffectsInFile. Returning DIENUM_STOP on a null argument or a
// failed creation ends the enumeration, so entries after the failing one are not loaded.
int CDX8InputMultiEffect::OnFileEffect(const DIFILEEFFECT* effect, void* context)
{
	auto* load = static_cast<SLoad*>(context);
	if (!effect || !load || !load->Device || !load->Target)
		return DIENUM_STOP;
	CDX8InputEffect made;
	made.Create(load->Device, effect);
	if (!made.IsValid())
		return DIENUM_STOP;
	// Created effects are on the device: take them off until they are played.
	made.Stop();
	made.Unload();
	// Appends a copy of the stopped and unloaded effect to the target's array.
	load->Target->m_Effects.Add() = made;
	return DIENUM_CONTINUE;
}

// Clears first, so a failed load always leaves the multi-effect empty and unnamed. Success needs
// both a successful enumeration and at least one created effect. DIFEF_MODIFYIFNEEDED lets the
// device layer adjust file parameters to what the device supports.
bool CDX8InputMultiEffect::Load(IDirectInputDevice8* device, const char* path, const char* name)
{
	Empty();
	// A null device returns false before the name is set.
	if (!device)
		return false;
	m_strName = name;
	SLoad load{device, this};
	const HRESULT code = device->EnumEffectsInFile(path, &OnFileEffect, &load, DIFEF_MODIFYIFNEEDED);
	if (Succeeded(code) && !m_Effects.IsEmpty())
		return true;
	Empty();
	return false;
}

bool CDX8InputMultiEffect::Start(uint32_t iterations)
{
	// Starts false for an empty array, so there is nothing to play. Each element is still tried,
	// because its call comes before && all.
	bool all = !m_Effects.IsEmpty();
	for (int32_t i = 0; i < m_Effects.GetSize(); ++i)
		all = m_Effects.ElementAt(i)->Start(iterations) && all;
	return all;
}

bool CDX8InputMultiEffect::Download()
{
	bool all = !m_Effects.IsEmpty();
	for (int32_t i = 0; i < m_Effects.GetSize(); ++i)
		all = m_Effects.ElementAt(i)->Download() && all;
	return all;
}

bool CDX8InputMultiEffect::Stop()
{
	// Stop and Unload start at true, since an empty multi-effect has nothing playing or loaded.
	bool all = true;
	for (int32_t i = 0; i < m_Effects.GetSize(); ++i)
		all = m_Effects.ElementAt(i)->Stop() && all;
	return all;
}

bool CDX8InputMultiEffect::Unload()
{
	bool all = true;
	for (int32_t i = 0; i < m_Effects.GetSize(); ++i)
		all = m_Effects.ElementAt(i)->Unload() && all;
	return all;
}

// Returns no answer; each element logs its own failures.
void CDX8InputMultiEffect::SetAmplitude(float amplitude)
{
	for (int32_t i = 0; i < m_Effects.GetSize(); ++i)
		m_Effects.ElementAt(i)->SetAmplitude(amplitude);
}
