// The module "Reticle" over the reticle's script functions
// (effects/hud/Reticle.h), registered by the reticle's set-up.
#include "script/ScriptInternal.h"

#include "effects/hud/Reticle.h"

namespace script {

namespace {

// Create parses exactly one integer folder id, casts it to gdb::FolderId and hands
// reticlemodule::Create's result back as a Python int. A failed thread check or a failed parse
// returns nullptr, which the interpreter treats as a raised error.
PyObject* Create(PyObject*, PyObject* args)
{
	long folder = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "l:Create", &folder))
		return nullptr;
	return PyLong_FromLong(static_cast<long>(reticlemodule::Create(static_cast<gdb::FolderId>(folder))));
}

PyObject* SetEnabled(PyObject*, PyObject* args)
{
	// SetEnabled takes the flag as a C int, so any Python integer that fits is passed through
	// unchanged.
	int flag = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "i:SetEnabled", &flag))
		return nullptr;
	reticlemodule::SetEnabled(flag);
	Py_RETURN_NONE;
}

// The all-null last entry ends the table for the interpreter.
PyMethodDef g_Functions[] = {
	{"Create", Create, METH_VARARGS, nullptr},
	{"SetEnabled", SetEnabled, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

}  // namespace

const PyMethodDef* ReticleModuleMethods() { return g_Functions; }

}  // namespace script
