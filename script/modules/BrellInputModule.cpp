// The module "BrellInput" over the input service (registry id 5): controller
// mappings, typed keys, the per-frame update, device focus masks and the
// controllers as Python objects of the type BrellController.
//
// A BrellController holds one reference on its controller, so that a new
// mapping never frees it under the script; once the input service no longer
// lists it (LoadMapping, ReleaseController) its methods raise RuntimeError.
// When the scripts end, the controllers made for them go back to the service.
#include "script/ScriptInternal.h"

#include "base/AppTimer.h"
#include "base/Assert.h"
#include "base/InstanceMill.h"
#include "input/BrellInput.h"
#include "input/InputActionMap.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <vector>

namespace script {

namespace {

// This id comes from AddBuiltInModule and is passed back to RemoveBuiltInModule.
int g_iModuleId = -1;
IBrellInput* g_pInput = nullptr;  // one reference while the module is registered

// This is true only when the service exists and lists this exact address; null is never listed.
bool IsListed(const IBrellController* controller)
{
	for (int i = 0; controller && g_pInput && i < g_pInput->GetControllerCount(); ++i)
		if (g_pInput->GetController(i) == controller)
			return true;
	return false;
}

// The controllers made for scripts, with one reference each (so that no
// other controller takes an address kept here): when the scripts end, those
// the service still lists go back to it.
std::vector<IBrellController*> g_Made;

// Drops the references of the controllers the service no longer lists.
void PruneMade()
{
	// Listed controllers keep their order at the front; each unlisted one loses the reference
	// g_Made held and is erased.
	const auto gone = std::stable_partition(g_Made.begin(), g_Made.end(), IsListed);
	for (auto it = gone; it != g_Made.end(); ++it)
		(*it)->Release();
	g_Made.erase(gone, g_Made.end());
}

// The Python object of a BrellController. controller stays null when the service made no
// controller.
struct SPyController
{
	PyObject_HEAD
	IBrellController* controller;  // one reference
};

// The type object is defined after the slot and method tables it is built from.
extern CHeapType g_ControllerType;

// The object's controller while the input service lists it; null with
// RuntimeError otherwise.
IBrellController* Listed(PyObject* self)
{
	// A null controller is not listed, so it raises too.
	IBrellController* controller = reinterpret_cast<SPyController*>(self)->controller;
	if (IsListed(controller))
		return controller;
	SetPythonErrorF(PyExc_RuntimeError, "BrellController: the input service no longer lists this controller");
	return nullptr;
}

// This drops only the object's own reference; g_Made's reference stays until PruneMade or
// ReleaseBrellInputModule.
void ControllerDealloc(PyObject* self)
{
	auto* object = reinterpret_cast<SPyController*>(self);
	if (object->controller)
		object->controller->Release();
	object->controller = nullptr;
	FreeHeapObject(self);
}

PyObject* GetState(PyObject* self, PyObject* axis)
{
	if (!CheckScriptThread())
		return nullptr;
	// -1 is also a valid axis, so only a pending error means the conversion failed.
	const long id = PyLong_AsLong(axis);
	if (id == -1 && PyErr_Occurred())
		return nullptr;
	IBrellController* controller = Listed(self);
	if (!controller)
		return nullptr;
	return PyLong_FromLong(controller->GetAxisValue(static_cast<int32_t>(id), false));
}

PyObject* ControllerLoadMapping(PyObject* self, PyObject*)
{
	if (!CheckScriptThread() || !Listed(self))
		return nullptr;
	// For a listed controller this reports through BrellAssert and returns 0.
	base::BrellAssert(1, "BrellInput_LoadMapping -> This function is obsolete. Do not call it anymore!");
	return PyLong_FromLong(0);
}

PyObject* ControllerSetForceVector(PyObject* self, PyObject* args)
{
	double x = 0, y = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "dd:SetForceVector", &x, &y) || !Listed(self))
		return nullptr;
	Py_RETURN_NONE;
}

PyObject* ControllerSetPeriodicForce(PyObject* self, PyObject* args)
{
	int a = 0, b = 0, c = 0, d = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "iiii:SetPeriodicForce", &a, &b, &c, &d) || !Listed(self))
		return nullptr;
	Py_RETURN_NONE;
}

// The mask as a plain int or as a one-element tuple; its argument errors
// name "SetForceVector".
PyObject* CheckFocus(PyObject* self, PyObject* args)
{
	if (!CheckScriptThread())
		return nullptr;
	// CheckFocus(m) and CheckFocus((m,)) both parse: a single tuple argument is unpacked one
	// level.
	PyObject* parsed = args;
	if (PyTuple_GET_SIZE(args) == 1 && PyTuple_Check(PyTuple_GET_ITEM(args, 0)))
		parsed = PyTuple_GET_ITEM(args, 0);
	int mask = 0;
	if (!PyArg_ParseTuple(parsed, "i:SetForceVector", &mask))
		return nullptr;
	IBrellController* controller = Listed(self);
	if (!controller)
		return nullptr;
	return PyLong_FromLong(controller->CheckFocus(static_cast<uint32_t>(mask)));
}

PyMethodDef g_ControllerMethods[] = {
	{"GetState", GetState, METH_O, nullptr},
	{"LoadMapping", ControllerLoadMapping, METH_VARARGS, nullptr},
	{"SetForceVector", ControllerSetForceVector, METH_VARARGS, nullptr},
	{"SetPeriodicForce", ControllerSetPeriodicForce, METH_VARARGS, nullptr},
	{"CheckFocus", CheckFocus, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_ControllerSlots[] = {
	{Py_tp_dealloc, reinterpret_cast<void*>(ControllerDealloc)},
	{Py_tp_methods, g_ControllerMethods},
	{Py_tp_doc, const_cast<char*>("BrellController")},
	{0, nullptr},
};

PyType_Spec g_ControllerSpec = {"BrellInput.BrellController", sizeof(SPyController), 0, Py_TPFLAGS_DEFAULT,
                                g_ControllerSlots};

// The type is made by CreateBrellInputType and freed by ReleaseBrellInputType.
CHeapType g_ControllerType(&g_ControllerSpec);

// --- Module functions ---

PyObject* LoadMapping(PyObject*, PyObject* args)
{
	STextArg file;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:LoadMapping", TextArg, &file))
		return nullptr;
	// Returns 1 when the service loaded the mapping, and 0 when it failed or there is no service.
	return PyLong_FromLong(g_pInput && g_pInput->LoadMapping(file.text) ? 1 : 0);
}

PyObject* SaveMapping(PyObject*, PyObject* args)
{
	STextArg name;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:SaveMapping", TextArg, &name))
		return nullptr;
	Py_RETURN_NONE;
}

PyObject* GetKey(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	// Only the key's low byte is kept; with no service the result holds one zero character.
	const char code = static_cast<char>(g_pInput ? g_pInput->GetKey(0) : 0);
	return PyUnicode_FromStringAndSize(&code, 1);
}

PyObject* Flush(PyObject*, PyObject* args)
{
	int value = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "i:Flush", &value))
		return nullptr;
	// This reports through BrellAssert, then still passes the value to the service.
	base::BrellAssert(1, "Not longer supported");
	if (g_pInput)
		g_pInput->Flush(value);
	Py_RETURN_NONE;
}

PyObject* NextFrame(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	// The input service is updated with the application time before the sound listener is allowed
	// to update.
	if (g_pInput)
		g_pInput->Update(CAppTimer::GetAppTime());
	if (ISoundSystem* sound = ISoundSystem::m_pSingleton)
		sound->AllowListenerUpdate();
	Py_RETURN_NONE;
}

PyObject* CreateController(PyObject*, PyObject* args)
{
	STextArg name;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:CreateController", TextArg, &name))
		return nullptr;
	// The name must pass CDX8InputActionMap::IsFileName before the service sees it.
	if (!CDX8InputActionMap::IsFileName(name.text))
		return SetPythonErrorF(PyExc_ValueError, "CreateController: the controller name '%.80s' is refused", name.text);
	if (!g_pInput)
		return SetPythonErrorF(PyExc_RuntimeError, "CreateController: there is no input service");
	PyTypeObject* type = g_ControllerType.Get();
	// The type exists only after CreateBrellInputType; until then no object is made.
	auto* object = type ? PyObject_New(SPyController, type) : nullptr;
	if (!object)
		return nullptr;
	// When CreateController fails, the object stays alive with a null controller, and its methods
	// then raise RuntimeError.
	object->controller = nullptr;
	IBrellController* controller = g_pInput->CreateController(name.text);
	if (controller) {
		controller->SetMode(eCtrlLive);
		// Two references are taken, the object's and g_Made's. PruneMade runs before the push, so
		// stale entries are dropped as the list grows.
		controller->AddRef();
		PruneMade();
		controller->AddRef();
		g_Made.push_back(controller);
	}
	object->controller = controller;
	return reinterpret_cast<PyObject*>(object);
}

PyObject* SetPeriodicForce(PyObject*, PyObject* args)
{
	int a = 0, b = 0, c = 0, d = 0, e = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "iiiii:SetPeriodicForce", &a, &b, &c, &d, &e))
		return nullptr;
	Py_RETURN_NONE;
}

PyObject* SetForceVector(PyObject*, PyObject* args)
{
	int device = 0;
	double x = 0, y = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "idd:SetForceVector", &device, &x, &y))
		return nullptr;
	Py_RETURN_NONE;
}

PyObject* SetDeviceFocus(PyObject*, PyObject* args)
{
	int device = 0, mask = 0, replace = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "iii:SetForceVector", &device, &mask, &replace))
		return nullptr;
	// Any nonzero replace counts as true.
	if (g_pInput)
		g_pInput->SetDeviceFocus(static_cast<uint32_t>(device), static_cast<uint32_t>(mask), replace != 0);
	Py_RETURN_NONE;
}

PyMethodDef g_Functions[] = {
	{"LoadMapping", LoadMapping, METH_VARARGS, nullptr},
	{"SaveMapping", SaveMapping, METH_VARARGS, nullptr},
	{"GetKey", GetKey, METH_VARARGS, nullptr},
	{"Flush", Flush, METH_VARARGS, nullptr},
	{"NextFrame", NextFrame, METH_VARARGS, nullptr},
	{"CreateController", CreateController, METH_VARARGS, nullptr},
	{"SetPeriodicForce", SetPeriodicForce, METH_VARARGS, nullptr},
	{"SetForceVector", SetForceVector, METH_VARARGS, nullptr},
	{"SetDeviceFocus", SetDeviceFocus, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

// The entry with a null name ends the table.
const SScriptConstant g_Constants[] = {
	{SScriptConstant::TYPE_INT, "GUID_Square", 0, 0, 0.0f},
	{SScriptConstant::TYPE_INT, "GUID_Sine", 0, 1, 0.0f},
	{SScriptConstant::TYPE_INT, nullptr, 0, 0, 0.0f},
};

}  // namespace

void RegisterBrellInputModule()
{
	// Registering again drops the old service reference first, so it is never held twice.
	if (g_pInput)
		g_pInput->Release();
	g_pInput = base::QueryRegistered<IBrellInput>(base::IID_INPUT, "BrellInput");
	g_iModuleId = AddBuiltInModule("BrellInput", g_Functions, g_Constants);
}

void ReleaseBrellInputModule()
{
	// Each controller the service still lists is handed back before g_Made's reference is dropped;
	// the Python objects still hold their own references.
	for (IBrellController* controller : g_Made) {
		if (IsListed(controller))
			g_pInput->ReleaseController(controller);
		controller->Release();
	}
	g_Made.clear();
	RemoveBuiltInModule(g_iModuleId);
	if (g_pInput)
		g_pInput->Release();
	g_pInput = nullptr;
}

// This must succeed before CreateController can make any objects.
bool CreateBrellInputType() { return g_ControllerType.Create(); }
void ReleaseBrellInputType() { g_ControllerType.Release(); }

}  // namespace script
