// A small input service for the user interface's tests: registered as the
// process's input service while it lives, it makes controllers whose axes a
// test fires (CFakeController::Fire), remembers the keyboard target and the
// mouse switch the application sets, and drops every controller on
// LoadMapping as the real service does. As there, its list holds one
// reference to each controller, and a controller that leaves the list is
// switched off, loses its listeners and reads 0; it is deleted with its last
// reference. Everything else answers with harmless values. Main thread only.
#pragma once

#include "input/BrellInput.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace uitesting {

class CFakeController final : public IBrellController
{
public:
	explicit CFakeController(const char* name) : m_Name(name ? name : "") {}

	// Tells the listeners the axis changed.
	void Fire(int32_t axis, IBrellControllerListener::EAxisState state);
	// The value GetAxisFloat gives for the axis (0 until set).
	void SetAxis(int32_t axis, float value) { m_Axes[axis] = value; }
	const std::string& Name() const { return m_Name; }
	size_t ListenerCount() const { return m_Listeners.size(); }

	// Switched off, without listeners and reading 0: what leaves the list.
	void Drop();

	void AddRef() override { ++m_iRefCnt; }
	void Release() override
	{
		if (--m_iRefCnt == 0)
			delete this;
	}
	void QueryInterface(unsigned int, void** out) const override { *out = nullptr; }
	IBrellInputActionMap* GetActionMap() override { return nullptr; }
	EControllerMode GetMode() override { return m_eMode; }
	int16_t GetAxisValue(int32_t, bool) override { return 0; }
	float GetAxisFloat(int32_t axis) override
	{
		const auto it = m_Axes.find(axis);
		return it == m_Axes.end() ? 0.0f : it->second;
	}
	float GetAxisFloat(int32_t axis, bool) override { return GetAxisFloat(axis); }
	void SetMode(EControllerMode mode) override { m_eMode = mode; }
	void SetAxisState(int32_t, int16_t) override {}
	void ClearAxisStates(uint32_t) override {}
	int CheckFocus(uint32_t) override { return 1; }
	void GetName(base::CString* name) override;
	bool AxisHasEventOfType(int32_t, int) override { return false; }
	void AddListener(IBrellControllerListener* listener) override;
	void RemoveListener(IBrellControllerListener* listener) override;
	void Update() override {}
	CDX8InputMultiEffect* PlayEffect(const char*, int, int) override { return nullptr; }
	void StopEffect(CDX8InputMultiEffect*) override {}

private:
	~CFakeController() = default;

	int m_iRefCnt = 1;  // the list's
	std::string m_Name;
	EControllerMode m_eMode = eCtrlOff;
	std::vector<IBrellControllerListener*> m_Listeners;
	std::map<int32_t, float> m_Axes;
};

class CFakeInput final : public IBrellInput
{
public:
	CFakeInput();
	~CFakeInput() override;
	CFakeInput(const CFakeInput&) = delete;
	CFakeInput& operator=(const CFakeInput&) = delete;

	// The controllers made and not released, oldest first.
	const std::vector<CFakeController*>& Controllers() const { return m_Controllers; }
	CFakeController* Find(const char* name) const;
	int keyboardTarget = -1;  // -1 until set
	int mouseEnabled = -1;
	int keyboardTargetCalls = 0;
	std::vector<int> keysDown;  // DirectInput key codes held

	bool IsInputEnabled() override { return true; }
	int GetKeyboardTarget() override { return keyboardTarget; }
	int GetKey(int) override { return 0; }
	void EnableInput(bool) override {}
	void EnableMouse(int enable) override { mouseEnabled = enable; }
	void SetDeviceFocus(uint32_t, uint32_t, bool) override {}
	void SetMouseFactor(float) override {}
	void SetKeyboardTarget(int target) override
	{
		keyboardTarget = target;
		++keyboardTargetCalls;
	}
	void SetMouseAxisModeForAll(int) override {}
	void SetMouseSensitivityForAll(float) override {}
	void EnableJoystickForAll(bool) override {}
	void EnableForceFeedbackForAll(bool) override {}
	bool IsKeyDown(int code) override { return std::find(keysDown.begin(), keysDown.end(), code) != keysDown.end(); }
	bool HasDeviceFocus(uint32_t, uint32_t) override { return true; }
	IBrellInputActionMap* GetFirstActionMap() override { return nullptr; }
	IBrellInputActionMap* GetNextActionMap() override { return nullptr; }
	void FindEventConflicts(IBrellInputActionMap*, int32_t, int, int, IBrellInputEvent*,
	                        base::TValArray<SEventLocation>*) override
	{
	}
	void SetEvent(IBrellInputActionMap*, int32_t, int, int, IBrellInputEvent*) override {}
	// Releases every controller, as a new mapping does.
	bool LoadMapping(const char* fileName) override;
	bool LoadEffect(const char*, const char*) override { return false; }
	CDX8InputMultiEffect* PlayEffect(const char*, int, int) override { return nullptr; }
	void StopEffect(CDX8InputMultiEffect*) override {}
	void SetEffectAmplitude(CDX8InputMultiEffect*, float) override {}
	void AddReceiver(IBrellKeyboardReceiver*) override {}
	void RemoveReceiver(IBrellKeyboardReceiver*) override {}
	int GetControllerCount() override { return int(m_Controllers.size()); }
	IBrellController* GetController(int index) override;
	IBrellController* CreateController(const char* name) override;
	void ReleaseController(IBrellController* controller) override;
	void Update(uint32_t) override {}
	void Flush(int) override {}
	bool StartCapture(bool, bool, InputCaptureCallback, void*) override { return false; }

private:
	std::vector<CFakeController*> m_Controllers;
	base::IBComInterface* m_pSavedRegistered = nullptr;
};

}  // namespace uitesting
