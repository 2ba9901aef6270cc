// The module "sgp" over the scene graph driver's script functions
// (render/scene/SceneModule.h).
#include "script/ScriptInternal.h"

#include "render/scene/SceneModule.h"

namespace script {

namespace {

PyObject* SetDataFolder(PyObject*, PyObject* args)
{
	int index = 0, folder = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "ii:SetDataFolder", &index, &folder))
		return nullptr;
	// SetDataFolder reports a rejected index as a ValueError naming that index. An accepted one
	// returns None.
	if (!sgpmodule::SetDataFolder(index, folder)) {
		return SetPythonErrorF(PyExc_ValueError, "SetDataFolder: no data folder %d (0 textures, 1 meshes, 2 effects)",
		                       index);
	}
	Py_RETURN_NONE;
}

PyObject* InitCamera(PyObject*, PyObject* args)
{
	// Both coordinates are required and parsed as C doubles. Python ints are accepted and
	// converted.
	double x = 0, z = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "dd:InitCamera", &x, &z))
		return nullptr;
	sgpmodule::InitCamera(x, z);
	Py_RETURN_NONE;
}

PyObject* Execute(PyObject*, PyObject* args)
{
	int folder = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "i:Execute", &folder))
		return nullptr;
	sgpmodule::Execute(folder);
	Py_RETURN_NONE;
}

// No arguments are parsed, yet the table registers the function as METH_VARARGS, so extra
// arguments are ignored rather than refused. The same holds for PostProcessProperties.
PyObject* ExecutePart2(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	sgpmodule::ExecutePart2();
	Py_RETURN_NONE;
}

PyObject* PostProcessProperties(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	sgpmodule::PostProcessProperties();
	Py_RETURN_NONE;
}

PyObject* HeightAt(PyObject*, PyObject* args)
{
	double x = 0, z = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "dd:HeightAt", &x, &z))
		return nullptr;
	// Py_BuildValue("d") wraps the returned height as a Python float.
	return Py_BuildValue("d", sgpmodule::HeightAt(x, z));
}

// The all-null entry ends the table.
PyMethodDef g_Functions[] = {
	{"SetDataFolder", SetDataFolder, METH_VARARGS, nullptr},
	{"InitCamera", InitCamera, METH_VARARGS, nullptr},
	{"Execute", Execute, METH_VARARGS, nullptr},
	{"ExecutePart2", ExecutePart2, METH_VARARGS, nullptr},
	{"PostProcessProperties", PostProcessProperties, METH_VARARGS, nullptr},
	{"HeightAt", HeightAt, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

}  // namespace

const PyMethodDef* SGPModuleMethods() { return g_Functions; }

}  // namespace script
