// Force-feedback effects of the game controllers: one device-layer effect
// (CDX8InputEffect) and the effects of one effect file, which start, stop and
// change gain as a whole (CDX8InputMultiEffect). The joysticks own their
// multi-effects (InputDevice.h); main thread only.
#pragma once

#include "base/String.h"
#include "base/ValArray.h"
#include "input/DIHandle.h"
#include "platform/input/DirectInput.h"

#include <cstdint>

// Out record of GetStatus; the caller's higher bits stay as they were.
struct SEffectStatus
{
	uint32_t bEmulated : 1;
	uint32_t bPlaying : 1;
	uint32_t uRest : 30;
};

class CDX8InputEffect
{
public:
	CDX8InputEffect() = default;
	CDX8InputEffect(const CDX8InputEffect&) = default;
	CDX8InputEffect(CDX8InputEffect&&) = default;
	CDX8InputEffect& operator=(const CDX8InputEffect&) = default;
	CDX8InputEffect& operator=(CDX8InputEffect&&) = default;
	virtual ~CDX8InputEffect();

	// An effect of the type without parameters, or one read from a file.
	bool Create(dinput::IDirectInputDevice8* a_pDevice, const dinput::GUID& type);
	bool Create(dinput::IDirectInputDevice8* a_pDevice, const dinput::DIFILEEFFECT* a_pDIFileEffect);
	bool IsValid() const { return static_cast<bool>(m_Effect); }

	// iterations: 0xFFFFFFFF plays endlessly.
	bool Start(uint32_t iterations);
	bool Stop();
	bool Download();
	bool Unload();
	bool GetStatus(SEffectStatus* status);
	// The gain alone: amplitude (0..1; NaN as 0) x 10000, truncated.
	void SetAmplitude(float amplitude);

	// The log line of an effect failure: "context -> text".
	static void LogError(const char* context, dinput::HRESULT code);

private:
	bool Check(const char* context, dinput::HRESULT code);

	input::TDIHandle<dinput::IDirectInputEffect> m_Effect;
};

class CDX8InputMultiEffect
{
public:
	CDX8InputMultiEffect() = default;
	CDX8InputMultiEffect(const CDX8InputMultiEffect& other);
	CDX8InputMultiEffect& operator=(const CDX8InputMultiEffect& other);
	virtual ~CDX8InputMultiEffect();

	// Every effect of the file at path (an engine path), named; false when the
	// file gives none.
	bool Load(dinput::IDirectInputDevice8* device, const char* path, const char* name);
	// AND of every effect's answer; false without effects.
	bool Start(uint32_t iterations);
	bool Download();
	// AND of every effect's answer; true without effects.
	bool Stop();
	bool Unload();
	void SetAmplitude(float amplitude);

	const base::CString& GetName() const { return m_strName; }
	int32_t GetEffectCount() const { return m_Effects.GetSize(); }

private:
	void Empty();
	static int OnFileEffect(const dinput::DIFILEEFFECT* effect, void* context);

	base::CString m_strName;
	base::TValArray<CDX8InputEffect> m_Effects;
};
