/*
 * Gives game code the value of each axis of the action map kept under the controller's name: the
 * fed table in fed mode, the input service's device reading in live mode, and 0 when off, without
 * a service or with input disabled. Update compares each axis with the value it stored last and
 * turns a change from 0, to 0 or across a sign into listener notifications. SetMode and Update
 * share m_uHoldOff, a game-logic time until which Update does nothing. Drop switches the
 * controller off and detaches it from the service.
 */
#include "input/BrellController.h"

#include "base/Logging.h"
#include "engine/Global.h"
#include "input/InputService.h"

CBrellController::CBrellController(const base::CString& name) : m_strName(name)
{
	logging.Log(base::LOG_INFO, "Created Controller '%s'", m_strName.c_str());
}

CBrellController::~CBrellController()
{
	m_strName = "";
	m_eMode = eCtrlOff;
	m_FedValues.Clear();
	m_LastValues.Clear();
	m_Listeners.RemoveAll();
}

void CBrellController::Drop()
{
	m_eMode = eCtrlOff;
	m_uHoldOff = 0;
	m_Listeners.RemoveAll();
	// Without the service FindActionMap returns null, so Update, CheckFocus and PlayEffect stop
	// early.
	m_pInput = nullptr;
}

CDX8InputActionMap* CBrellController::FindActionMap() const
{
	return m_pInput ? m_pInput->GetManager().FindActionMap(m_strName.c_str()) : nullptr;
}

IBrellInputActionMap* CBrellController::GetActionMap()
{
	return m_pInput ? &m_pInput->GetManager().GetActionMap(m_strName.c_str()) : nullptr;
}

int16_t CBrellController::GetAxisValue(int32_t a_idAxis, bool immediate)
{
	// Fed values are returned even without a service or with input disabled.
	if (m_eMode == eCtrlFed)
		return m_FedValues.Get(a_idAxis);
	if (m_eMode != eCtrlLive || !m_pInput || !m_pInput->IsInputEnabled())
		return 0;
	CDX8InputActionMap& map = m_pInput->GetManager().GetActionMap(m_strName.c_str());
	if (!map.GetAxes().IsValidKey(a_idAxis)) {
		input::ReportCheck("this->GetActionMap().GetAxes().IsValidKey( a_idAxis )");
		return 0;
	}
	return static_cast<int16_t>(m_pInput->GetAxisValue(map.FindAxis(a_idAxis), immediate, !map.IsJoystickEnabled()));
}

float CBrellController::GetAxisFloat(int32_t axis, bool immediate)
{
	const float v = static_cast<float>(GetAxisValue(axis, immediate)) * kAxisScale;
	// Clamped because an int16_t value can exceed 127: 100 gives about 0.787, but -128 gives about
	// -1.008, which becomes -1.0.
	return v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v;
}

void CBrellController::SetMode(EControllerMode mode)
{
	m_eMode = mode;
	// With GameTimeLogic 1000 and a tick of 20 the hold-off is 1020; any other mode ends a running
	// hold-off.
	m_uHoldOff = mode == eCtrlLive ? base::blGlobal.GameTimeLogic + base::blGlobal.LogicTickLength : 0;
}

int CBrellController::CheckFocus(uint32_t mask)
{
	const CDX8InputActionMap* map = FindActionMap();
	if (!map)
		return 0;
	const CDX8InputActionMap::TAxes& axes = map->GetAxes();
	// A found map implies m_pInput is set; the first axis with device focus decides.
	for (const auto* e = axes.First(); e; e = axes.Next(e))
		if (m_pInput->AxisHasDeviceFocus(e->Value, mask))
			return -1;
	return 0;
}

void CBrellController::GetName(base::CString* a_pstrName)
{
	if (!a_pstrName) {
		input::ReportCheck("NULL != a_pstrName");
		return;
	}
	*a_pstrName = m_strName;
}

bool CBrellController::AxisHasEventOfType(int32_t axis, int type)
{
	IBrellInputActionMap* pIActionMap = GetActionMap();
	if (!pIActionMap) {
		input::ReportCheck("NULL != pIActionMap");
		return false;
	}
	IBrellInputAxis* pIAxis = pIActionMap->GetAxis(axis);
	if (!pIAxis) {
		input::ReportCheck("NULL != pIAxis");
		return false;
	}
	return pIAxis->HasEventOfType(type);
}

void CBrellController::AddListener(IBrellControllerListener* listener)
{
	// Duplicates are refused, so RemoveListener only has to drop the first match.
	for (int32_t i = 0; i < m_Listeners.GetSize(); ++i)
		if (*m_Listeners.ElementAt(i) == listener)
			return;
	m_Listeners.Add() = listener;
}

void CBrellController::RemoveListener(IBrellControllerListener* listener)
{
	for (int32_t i = 0; i < m_Listeners.GetSize(); ++i)
		if (*m_Listeners.ElementAt(i) == listener) {
			m_Listeners.RemoveAt(i);
			return;
		}
}

CDX8InputMultiEffect* CBrellController::PlayEffect(const char* name, int repeats, int joystick)
{
	const CDX8InputActionMap* map = FindActionMap();
	if (!map || !map->IsForceFeedbackEnabled())
		return nullptr;
	return m_pInput->PlayEffect(name, repeats, joystick);
}

void CBrellController::StopEffect(CDX8InputMultiEffect* effect)
{
	if (m_pInput)
		m_pInput->StopEffect(effect);
}

// --- Update ---

int16_t CBrellController::Evaluate(const CDX8InputActionMap& map, const CDX8InputAxis* axis, int32_t key)
{
	if (m_eMode == eCtrlFed)
		return m_FedValues.Get(key);
	// Only Update calls this, after it has checked the service and the input switch; a null axis
	// reads 0.
	return axis ? static_cast<int16_t>(m_pInput->GetAxisValue(axis, false, !map.IsJoystickEnabled())) : 0;
}

bool CBrellController::Notify(int32_t key, IBrellControllerListener::EAxisState state)
{
	// Listeners may add and remove listeners: the live size bounds the walk.
	for (int32_t i = 0; i < m_Listeners.GetSize(); ++i) {
		(*m_Listeners.ElementAt(i))->OnCtrlAxis(this, key, state);
		// Listeners after the one that switched the controller off hear nothing.
		if (m_eMode == eCtrlOff)
			return false;
	}
	return true;
}

void CBrellController::Update()
{
	// A listener may release the last reference elsewhere.
	input::CHeldRef self(this);

	if (m_uHoldOff != 0) {
		// With a hold-off of 1020 and a tick of 20: 1021 ends it, 990 ends it (990 + 20 < 1020),
		// and 1000 to 1020 skip the update.
		const uint32_t now = base::blGlobal.GameTimeLogic;
		// Passed, or the clock was set back (a new game time) since it began.
		if (now > m_uHoldOff || now + base::blGlobal.LogicTickLength < m_uHoldOff)
			m_uHoldOff = 0;
		else
			return;
	}
	if (m_eMode == eCtrlOff || (m_eMode != eCtrlFed && (!m_pInput || !m_pInput->IsInputEnabled()))) {
		// Forgetting the values makes an axis still held when the controller comes back report as
		// activated again.
		m_LastValues.Clear();
		return;
	}
	// m_LastValues is left as it was, so the first update after a listener is added compares
	// against older values.
	if (m_Listeners.IsEmpty())
		return;
	const CDX8InputActionMap* map = FindActionMap();
	if (!map)
		return;

	m_UpdateKeys.SetSize(0);
	for (const auto* e = map->GetAxes().First(); e; e = map->GetAxes().Next(e))
		m_UpdateKeys.Add() = e->Key;
	for (int32_t i = 0; i < m_UpdateKeys.GetSize(); ++i) {
		const int32_t key = *m_UpdateKeys.ElementAt(i);
		// A listener may have loaded a new mapping or changed this one.
		map = m_eMode == eCtrlOff ? nullptr : FindActionMap();
		if (!map)
			return;
		if (!map->GetAxes().IsValidKey(key))
			continue;
		const int16_t v = Evaluate(*map, map->FindAxis(key), key);
		const int16_t last = m_LastValues.Get(key);
		if (v == last)
			continue;
		// From 50 to -30 a release comes before an activation; from 50 to 80 nothing is sent, but
		// 80 is stored.
		bool on = true;
		if (last == 0)
			on = Notify(key, IBrellControllerListener::eAxisActivated);
		else if (v == 0)
			on = Notify(key, IBrellControllerListener::eAxisReleased);
		else if ((v < 0) != (last < 0))
			on = Notify(key, IBrellControllerListener::eAxisReleased) &&
			     Notify(key, IBrellControllerListener::eAxisActivated);
		// The value is not stored, and the remaining axes are not read in this update.
		if (!on)
			return;
		m_LastValues.Get(key) = v;
	}
}
