// The module "Sound" over the sound service's script functions
// (sound/SoundModule.h); both sound services register it.
#include "script/ScriptInternal.h"

#include "sound/SoundModule.h"

namespace script {

namespace {

namespace sm = soundmodule;

PyObject* Play2D(PyObject*, PyObject* args)
{
	// The "s" format gives a pointer into the Python string. That pointer is only valid during
	// this call, and it refuses None and strings with embedded zero bytes.
	const char* name = nullptr;
	// The volume is optional and defaults to 1.0. Play2D's result is returned as a Python int.
	float volume = 1.0f;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "s|f:Play2D", &name, &volume))
		return nullptr;
	return PyLong_FromLong(sm::Play2D(name, volume));
}

PyObject* Play3D(PyObject*, PyObject* args)
{
	const char* name = nullptr;
	float x = 0, y = 0, z = 0, volume = 1.0f;
	// The three coordinates are required and the volume is optional, so Play3D('n', 1, 2, 3) plays
	// at volume 1.0.
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "sfff|f:Play3D", &name, &x, &y, &z, &volume))
		return nullptr;
	return PyLong_FromLong(sm::Play3D(name, x, y, z, volume));
}

PyObject* FadeOut(PyObject*, PyObject* args)
{
	int id = 0;
	float seconds = 0;
	// Both the id and the duration are required, and the duration is parsed as a C float.
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "if:FadeOut", &id, &seconds))
		return nullptr;
	sm::FadeOut(id, seconds);
	Py_RETURN_NONE;
}

PyObject* Stop(PyObject*, PyObject* args)
{
	int id = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "i:Stop", &id))
		return nullptr;
	sm::Stop(id);
	Py_RETURN_NONE;
}

PyObject* StopAllSounds(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	sm::StopAllSounds();
	Py_RETURN_NONE;
}

PyObject* PlayRadio(PyObject*, PyObject* args)
{
	const char* name = nullptr;
	// Both trailing arguments are optional and positional. Giving a volume therefore requires
	// giving a timeout first, which otherwise defaults to sm::kDefaultRadioTimeoutSeconds.
	float timeout = sm::kDefaultRadioTimeoutSeconds, volume = 1.0f;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "s|ff:PlayRadio", &name, &timeout, &volume))
		return nullptr;
	sm::PlayRadio(name, timeout, volume);
	Py_RETURN_NONE;
}

PyObject* IsPlaying(PyObject*, PyObject* args)
{
	int id = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "i:IsPlaying", &id))
		return nullptr;
	// The bool is mapped to the Python ints 0 and 1, not to True and False.
	return PyLong_FromLong(sm::IsPlaying(id) ? 1 : 0);
}

PyObject* SetEnvironment(PyObject*, PyObject* args)
{
	const char* name = nullptr;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "s:SetEnvironment", &name))
		return nullptr;
	sm::SetEnvironment(name);
	Py_RETURN_NONE;
}

PyObject* SetDefaultEnvironment(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	// SetDefaultEnvironment takes no arguments and forwards an empty name to the same
	// SetEnvironment call.
	sm::SetEnvironment("");
	Py_RETURN_NONE;
}

PyObject* SetDefaultSoundInfo(PyObject*, PyObject* args)
{
	int priority = 0;
	float volume = 0;
	// Both the priority and the volume are required.
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "if:SetDefaultSoundInfo", &priority, &volume))
		return nullptr;
	sm::SetDefaultSoundInfo(priority, volume);
	Py_RETURN_NONE;
}

PyObject* GetLocalizedSoundName(PyObject*, PyObject* args)
{
	const char* name = nullptr;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "s:GetLocalizedSoundName", &name))
		return nullptr;
	// This uses the one-argument TextToPython, which takes a zero-terminated string, unlike the
	// sized form used in RscModule.
	return TextToPython(sm::GetLocalizedSoundName(name));
}

PyObject* GetCurrentProvider(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	return TextToPython(sm::GetCurrentProvider());
}

PyObject* GetSoundProviders(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	const std::vector<const char*> names = sm::GetSoundProviders();
	// The tuple is built as in RscModule's GetFileNames. No providers gives an empty tuple, and a
	// failed name conversion clears the tuple and returns nullptr.
	PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(names.size()));
	for (size_t i = 0; tuple && i < names.size(); ++i) {
		PyObject* name = TextToPython(names[i]);
		if (!name) {
			Py_CLEAR(tuple);
			break;
		}
		PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), name);
	}
	return tuple;
}

// The all-null entry ends the table.
PyMethodDef g_Functions[] = {
	{"Play2D", Play2D, METH_VARARGS, nullptr},
	{"Play3D", Play3D, METH_VARARGS, nullptr},
	{"FadeOut", FadeOut, METH_VARARGS, nullptr},
	{"Stop", Stop, METH_VARARGS, nullptr},
	{"StopAllSounds", StopAllSounds, METH_VARARGS, nullptr},
	{"PlayRadio", PlayRadio, METH_VARARGS, nullptr},
	{"IsPlaying", IsPlaying, METH_VARARGS, nullptr},
	{"SetEnvironment", SetEnvironment, METH_VARARGS, nullptr},
	{"SetDefaultEnvironment", SetDefaultEnvironment, METH_VARARGS, nullptr},
	{"SetDefaultSoundInfo", SetDefaultSoundInfo, METH_VARARGS, nullptr},
	{"GetLocalizedSoundName", GetLocalizedSoundName, METH_VARARGS, nullptr},
	{"GetCurrentProvider", GetCurrentProvider, METH_VARARGS, nullptr},
	{"GetSoundProviders", GetSoundProviders, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

}  // namespace

const PyMethodDef* SoundModuleMethods() { return g_Functions; }

}  // namespace script
