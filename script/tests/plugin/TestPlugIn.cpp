// A Python extension library for the script tests. With TEST_PLUGIN_INIT it
// exports InitPythonExtension, which registers the module "PlugInTest", and
// FreePythonExtension; without, it exports neither. Its module hands out an
// object whose destructor is code of this library: it runs while the
// interpreter ends, so the library must still be loaded then.
#include "script/ScriptInternal.h"

#include "base/InstanceMill.h"
#include "base/Logging.h"

namespace {

void ReleaseKept(PyObject*) { logging.Log(base::LOG_INFO, "PlugInTest: kept object released"); }

PyObject* Keep(PyObject*, PyObject*) { return PyCapsule_New(&logging, "PlugInTest.kept", &ReleaseKept); }

PyObject* Hello(PyObject*, PyObject*) { return PyUnicode_FromString("hello from the plug-in"); }

PyMethodDef g_Functions[] = {
	{"keep", Keep, METH_NOARGS, nullptr},
	{"hello", Hello, METH_NOARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

}  // namespace

#ifdef TEST_PLUGIN_INIT
extern "C" void InitPythonExtension(base::CInstanceMill* objects)
{
	logging.Log(base::LOG_INFO, "PlugInTest: InitPythonExtension(%s)", objects == &base::InstanceMill ? "registry" : "?");
	if (IScriptSystem* scripts = objects ? objects->getScriptSystem() : nullptr)
		scripts->AddExtensionModule("PlugInTest", g_Functions, nullptr);
}

extern "C" void FreePythonExtension() { logging.Log(base::LOG_INFO, "PlugInTest: FreePythonExtension"); }
#else
extern "C" int NotAnExtension() { return g_Functions[0].ml_flags; }
#endif
