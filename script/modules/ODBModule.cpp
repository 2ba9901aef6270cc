// The module "ODB" over the object database's script functions
// (engine/odb/ODBModule.h), registered while an object database lives.
#include "script/ScriptInternal.h"

#include "engine/odb/ODBModule.h"
#include "engine/odb/ObjectDataBase.h"

namespace script {

namespace {

// Converts a database call's result into a Python value by its kind.
PyObject* ToPython(const odbmodule::SResult& r)
{
	switch (r.eKind) {
	case odbmodule::SResult::KIND_INTEGER:
		return PyLong_FromLong(r.lInteger);
	case odbmodule::SResult::KIND_FLOAT:
		// The value is narrowed to single precision before widening, so 0.1 reaches Python as
		// 0.10000000149011612.
		return PyFloat_FromDouble(static_cast<double>(static_cast<float>(r.dFloat)));
	case odbmodule::SResult::KIND_STRING:
		return TextToPython(r.sText.c_str(), r.sText.length());
	case odbmodule::SResult::KIND_QUAD:
		// A quad becomes a tuple of four Python floats, in array order.
		return Py_BuildValue("(dddd)", static_cast<double>(r.fQuad[0]), static_cast<double>(r.fQuad[1]),
		                     static_cast<double>(r.fQuad[2]), static_cast<double>(r.fQuad[3]));
	case odbmodule::SResult::KIND_ARGUMENT_ERROR:
		// An argument-error result is raised in Python as a TypeError rather than returned.
		return SetPythonErrorF(PyExc_TypeError, "ODB: a text argument is missing");
	default:
		// Any other kind comes back as None.
		Py_RETURN_NONE;
	}
}

PyObject* QueryValue(PyObject*, PyObject* args)
{
	int handle = 0;
	STextArg name;
	// The thread check runs before parsing, and either failing returns null, which Python treats
	// as a failed call.
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "iO&:QueryValue", &handle, TextArg, &name))
		return nullptr;
	return ToPython(odbmodule::QueryValue(handle, name.text));
}

PyObject* OpenKey(PyObject*, PyObject* args)
{
	STextArg path;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:OpenKey", TextArg, &path))
		return nullptr;
	return ToPython(odbmodule::OpenKey(path.text));
}

PyObject* CloseKey(PyObject*, PyObject* args)
{
	int handle = 0;
	if (!PyArg_ParseTuple(args, "i:CloseKey", &handle))
		return nullptr;
	return ToPython(odbmodule::CloseKey(handle));
}

PyObject* OpenSubKey(PyObject*, PyObject* args)
{
	int handle = 0;
	STextArg path;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "iO&:OpenSubKey", &handle, TextArg, &path))
		return nullptr;
	return ToPython(odbmodule::OpenSubKey(handle, path.text));
}

// The final all-null entry ends the table for the script system.
PyMethodDef g_Functions[] = {
	{"QueryValue", QueryValue, METH_VARARGS, nullptr},
	{"OpenKey", OpenKey, METH_VARARGS, nullptr},
	{"CloseKey", CloseKey, METH_VARARGS, nullptr},
	{"OpenSubKey", OpenSubKey, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

// Keeps this table at one entry per name in kODBModuleFunctions plus the end entry, so changing
// one list without the other stops the build.
static_assert(sizeof g_Functions / sizeof g_Functions[0] ==
              sizeof odbmodule::kODBModuleFunctions / sizeof odbmodule::kODBModuleFunctions[0] + 1);

// An object database made while a script system exists registers the module
// with it; it removes the module when it goes, if a script system is there.
class CODBScriptModule final : public IODBScriptModule
{
public:
	int AddModule() override
	{
		IScriptSystem* scripts = IScriptSystem::m_pSingleton;
		// Returns -1 when no script system exists, so no module is registered.
		return scripts ? scripts->AddExtensionModule(odbmodule::kModuleName, g_Functions, nullptr) : -1;
	}
	void RemoveModule(int moduleId) override
	{
		if (IScriptSystem* scripts = IScriptSystem::m_pSingleton)
			scripts->RemoveExtensionModule(moduleId);
	}
};

// The single instance whose address SetODBScriptModule passes to the object database class.
CODBScriptModule g_ScriptModule;

}  // namespace

// The pointer is to a static object, so it stays valid for the program's run.
void SetODBScriptModule() { CObjectDataBase::SetScriptModule(&g_ScriptModule); }

}  // namespace script
