// A controller: what game code reads inputs through. It evaluates the axes
// of the action map of its name, turns changes of their values into
// notifications for its listeners and passes force-feedback requests on.
//
// Listeners may call back into the input service from OnCtrlAxis, even to
// load a new mapping or release this controller: an update holds a
// reference to its controller, walks a copy of the axis keys and looks the
// map and the axis up again after each notification, and ends once the
// controller was switched off. Steady updates allocate nothing (the key copy
// and the tables keep their room). Main thread only.
#pragma once

#include "base/String.h"
#include "base/ValArray.h"
#include "input/InputEvent.h"
#include "input/InputTable.h"

#include <cstdint>

class CBrellInput;
class CDX8InputActionMap;
class CDX8InputAxis;

class CBrellController : public CDX8InputBase, public IBrellController
{
public:
	// 1/127 in single precision: the float value of an axis.
	static constexpr float kAxisScale = 0.007874016f;

	explicit CBrellController(const base::CString& name);
	~CBrellController() override;
	CBrellController(const CBrellController&) = delete;
	CBrellController& operator=(const CBrellController&) = delete;

	// --- IBrellController ---
	// The map the controller manager keeps under the name (entered empty when
	// missing); null without an input service.
	IBrellInputActionMap* GetActionMap() override;
	EControllerMode GetMode() override { return m_eMode; }
	int16_t GetAxisValue(int32_t a_idAxis, bool immediate) override;
	float GetAxisFloat(int32_t axis) override { return GetAxisFloat(axis, false); }
	float GetAxisFloat(int32_t axis, bool immediate) override;
	// Live starts a hold-off of one game-logic tick, so that inputs held when
	// the controller is switched on are not reported at once.
	void SetMode(EControllerMode mode) override;
	void SetAxisState(int32_t axis, int16_t value) override { m_FedValues.Get(axis) = value; }
	void ClearAxisStates(uint32_t) override { m_FedValues.Clear(); }
	int CheckFocus(uint32_t mask) override;
	void GetName(base::CString* a_pstrName) override;
	bool AxisHasEventOfType(int32_t axis, int type) override;
	void AddListener(IBrellControllerListener* listener) override;
	void RemoveListener(IBrellControllerListener* listener) override;
	void Update() override;
	CDX8InputMultiEffect* PlayEffect(const char* name, int repeats, int joystick) override;
	void StopEffect(CDX8InputMultiEffect* effect) override;

	const base::CString& GetNameText() const { return m_strName; }
	CBrellInput* GetInput() const { return m_pInput; }
	void SetInput(CBrellInput* input) { m_pInput = input; }
	uint32_t GetHoldOff() const { return m_uHoldOff; }
	// Leaves the service: off, without listeners and without the service.
	void Drop();

private:
	// The map of the name, null when there is none (none is entered).
	CDX8InputActionMap* FindActionMap() const;
	// The value of an axis of the map in the current mode.
	int16_t Evaluate(const CDX8InputActionMap& map, const CDX8InputAxis* axis, int32_t key);
	// Tells the listeners; false when that switched the controller off.
	bool Notify(int32_t key, IBrellControllerListener::EAxisState state);

	CBrellInput* m_pInput = nullptr;
	base::TValArray<IBrellControllerListener*> m_Listeners;
	input::TKeyTable<int16_t> m_FedValues;
	input::TKeyTable<int16_t> m_LastValues;
	base::CString m_strName;
	EControllerMode m_eMode = eCtrlOff;
	uint32_t m_uHoldOff = 0;  // game-logic time; 0 none
	base::TValArray<int32_t> m_UpdateKeys;
};
