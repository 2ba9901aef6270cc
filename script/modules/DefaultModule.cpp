// The module "default": logging, message boxes, a timer, maths helpers,
// typed conversion of text values, the game-time start, the command line,
// the computer name, and the object SGlobal over the fields of
// base::blGlobal that scripts read and write.
#include "script/Console.h"
#include "script/ScriptInternal.h"

#include "base/FrameworkConfig.h"
#include "base/Logging.h"
#include "base/Quaternion.h"
#include "base/Variant.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/odb/XMLSectionData.h"
#include "render/device/Brell3DHal.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

namespace script {

namespace {

// Degrees to radians in single precision, used only by Euler2Quaternion; 90 degrees becomes about
// 1.5707964.
constexpr float kDegreesToRadians = static_cast<float>(3.14159265358979323846 / 180.0);

// The id AddBuiltInModule hands back, kept so ReleaseDefaultModule removes the same module; -1
// until registered.
int g_iModuleId = -1;
// Set by StartTimer and read by StopTimer; it stays 0 until the first StartTimer, so StopTimer
// then returns the whole MonotonicMs reading in seconds.
double g_TimerStart = 0.0;  // milliseconds of MonotonicMs

// Writes the text both to the log at info level and to CApp::Msg, after the script-thread check,
// and returns None.
PyObject* WindowsMessage(PyObject*, PyObject* args)
{
	STextArg text;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:WMessage", TextArg, &text))
		return nullptr;
	logging.Log(base::LOG_INFO, "%s", text.text);
	CApp::Msg("%s", text.text);
	Py_RETURN_NONE;
}

// The argument is taken as single precision, as the result is computed.
template <class F>
PyObject* FloatFunction(PyObject* args, const char* format, F function)
{
	// PyArg_ParseTuple with "f" narrows the Python number to float before the function sees it, so
	// sqrt(2) yields 1.4142135381698608 rather than the double result 1.4142135623730951.
	float value = 0.0f;
	if (!PyArg_ParseTuple(args, format, &value))
		return nullptr;
	return PyFloat_FromDouble(static_cast<double>(function(value)));
}

// The lambdas take float, so the float overloads of std::sqrt, std::sin and std::cos run; none of
// the three checks the script thread.
PyObject* Sqrt(PyObject*, PyObject* args) { return FloatFunction(args, "f:sqrt", [](float v) { return std::sqrt(v); }); }
PyObject* Sin(PyObject*, PyObject* args) { return FloatFunction(args, "f:sin", [](float v) { return std::sin(v); }); }
PyObject* Cos(PyObject*, PyObject* args) { return FloatFunction(args, "f:cos", [](float v) { return std::cos(v); }); }

PyObject* StartTimer(PyObject*, PyObject*)
{
	g_TimerStart = MonotonicMs();
	Py_RETURN_NONE;
}

// Seconds since the last StartTimer: a start at 1500 ms and a call at 4000 ms give (4000 - 1500) *
// 0.001 = 2.5. Calling it again without a new StartTimer keeps measuring from the same start.
PyObject* StopTimer(PyObject*, PyObject*) { return PyFloat_FromDouble((MonotonicMs() - g_TimerStart) * 0.001); }

// Reports through the engine assertion and raises ValueError with the same text.
PyObject* Unsupported(const char* format, ...) __attribute__((format(printf, 1, 2)));
PyObject* Unsupported(const char* format, ...)
{
	char text[kPythonErrorChars + 1];
	va_list args;
	va_start(args, format);
	// vsnprintf cuts a longer message to kPythonErrorChars bytes and still terminates it.
	vsnprintf(text, sizeof text, format, args);
	va_end(args);
	app.BrellAssert(1, "%s", text);
	// SetPythonErrorF's result is handed straight back, so callers can return this as their own
	// result.
	return SetPythonErrorF(PyExc_ValueError, "%s", text);
}

PyObject* VariantTransform(PyObject*, PyObject* args)
{
	STextArg key, value;
	if (!CheckScriptThread() ||
	    !PyArg_ParseTuple(args, "O&O&:default_VariantTransform", TextArg, &key, TextArg, &value))
		return nullptr;
	// The unique_ptr deletes whatever ReadKeyValue returns when the function leaves; a null result
	// is reported as an unsupported type, naming VAR_EMPTY's number.
	std::unique_ptr<base::CVariant> variant(CXMLSectionData::ReadKeyValue(key.text, value.text, new base::CVariant));
	if (!variant)
		return Unsupported("default_VariantTransform: unsupported variant type %d",
		                   static_cast<int>(base::CVariant::VAR_EMPTY));
	const base::CVariant::EVarType type = variant->getType();
	// The first letter of the key, in either case, chooses the Python type wanted: b or i an int,
	// f a float, s a str, v a 3-tuple and q a 4-tuple; a key starting with any other letter is
	// refused with the variant's type number.
	switch (tolower(static_cast<unsigned char>(key.text[0]))) {
	case 'b':
	case 'i':
		if (type == base::CVariant::VAR_INT)
			return PyLong_FromLong(static_cast<int>(*variant));
		break;
	case 'f':
		if (type == base::CVariant::VAR_FLOAT || type == base::CVariant::VAR_DOUBLE)
			return PyFloat_FromDouble(static_cast<double>(*variant));
		break;
	case 's':
		if (type == base::CVariant::VAR_STRING)
			return TextToPython(static_cast<const char*>(*variant));
		if (type == base::CVariant::VAR_EMPTY)
			return TextToPython("");  // an empty text stays empty
		break;
	case 'v':
	case 'q':
		if (type == base::CVariant::VAR_FLOATQUAD) {
			const float* quad = *variant;
			// A v key takes only the first three of the quad's four floats, so a quad 1, 2, 3, 4
			// gives (1.0, 2.0, 3.0); a q key gives all four.
			const int n = tolower(static_cast<unsigned char>(key.text[0])) == 'v' ? 3 : 4;
			PyObject* tuple = PyTuple_New(n);
			// If PyTuple_New failed, tuple is null, the loop never runs and the null goes back
			// with Python's error pending; a failed float drops the partial tuple the same way.
			for (int i = 0; tuple && i < n; ++i) {
				PyObject* item = PyFloat_FromDouble(static_cast<double>(quad[i]));
				if (!item) {
					Py_CLEAR(tuple);
					break;
				}
				PyTuple_SET_ITEM(tuple, i, item);
			}
			return tuple;
		}
		break;
	default:
		return Unsupported("default_VariantTransform: unsupported variant type %d", static_cast<int>(type));
	}
	// Reached when the letter is known but the variant holds another type, for example an f key
	// whose value was read as a string; the message then names the key and value texts.
	return Unsupported("default_VariantTransform: unsupported variant type %s-%s", key.text, value.text);
}

PyObject* FastTextOut(PyObject*, PyObject* args)
{
	int x = 0, y = 0;
	STextArg text;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "iiO&:Brell3DHal_FastTextOut", &x, &y, TextArg, &text))
		return nullptr;
	// Without a render device the text is dropped and the call still returns None.
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton)
		device->DebugTextOut(x, y, "%s", text.text);
	Py_RETURN_NONE;
}

// Reads GameTimeLogic without the script-thread check; the unsigned value becomes a non-negative
// int.
PyObject* CurrentTime(PyObject*, PyObject*) { return PyLong_FromUnsignedLong(base::blGlobal.GameTimeLogic); }

// Marks this process as authority and starts the game time from 0; the flag is written before the
// start call runs.
PyObject* StartGameTime(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	base::blGlobal.bIsAuthority = true;
	CApp::StartGameTime(0);
	Py_RETURN_NONE;
}

PyObject* FinishGameStart(PyObject*, PyObject*)
{
	// Only sets the flag, without the thread check; nothing in this module clears it again.
	base::blGlobal.bGameStartFinished = true;
	Py_RETURN_NONE;
}

// Shared by LOG, LOG_WARN and LOG_ERROR: the format carries the Python-visible name for argument
// errors, the severity picks the log level, and every line gets the prefix SCRIPT:.
PyObject* Log(PyObject* args, const char* format, unsigned severity)
{
	STextArg text;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, format, TextArg, &text))
		return nullptr;
	logging.Log(severity, "SCRIPT: %s", text.text);
	Py_RETURN_NONE;
}

PyObject* LogInfo(PyObject*, PyObject* args) { return Log(args, "O&:LOG_INFO", base::LOG_INFO); }
PyObject* LogWarn(PyObject*, PyObject* args) { return Log(args, "O&:LOG_WARN", base::LOG_WARN); }
PyObject* LogError(PyObject*, PyObject* args) { return Log(args, "O&:LOG_ERROR", base::LOG_ERROR); }

PyObject* CPUCount(PyObject*, PyObject*)
{
	return PyLong_FromUnsignedLong(static_cast<uint32_t>(app.GetCPUCount()));
}

PyObject* Euler2Quaternion(PyObject*, PyObject* args)
{
	float a = 0.0f, b = 0.0f, c = 0.0f;
	if (!PyArg_ParseTuple(args, "fff:Euler2Quaternion", &a, &b, &c))
		return nullptr;
	// The quaternion constructor gets the third angle first, then the first and second, each
	// turned from degrees to radians; changing that order changes the rotation produced.
	const base::SQuaternion q(c * kDegreesToRadians, a * kDegreesToRadians, b * kDegreesToRadians);
	// The float components are widened to double, and the result is the tuple x, y, z, w.
	return Py_BuildValue("(dddd)", static_cast<double>(q.x), static_cast<double>(q.y), static_cast<double>(q.z),
	                     static_cast<double>(q.w));
}

PyObject* CreatePathName(PyObject*, PyObject* args)
{
	STextArg path;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:CreatePathName", TextArg, &path))
		return nullptr;
	// Passing length() makes the str cover every byte of the expanded path.
	const base::CString& expanded = CApp::CreatePathName(path.text);
	return TextToPython(expanded.c_str(), expanded.length());
}

PyObject* GetCommandLine(PyObject*, PyObject*)
{
	// A missing command line gives an empty str rather than an error.
	return TextToPython(base::osGlobal.pCommandLine ? base::osGlobal.pCommandLine : "");
}

PyObject* ComputerName(PyObject*, PyObject*)
{
	return TextToPython(base::CFrameworkConfig::GetComputerNameString());
}

// Every entry but GetCommandLine and ComputerName is METH_VARARGS, so functions that ignore their
// arguments, such as StartTimer or CurrentTime, accept any number of them without complaint.
PyMethodDef g_Functions[] = {
	{"WindowsMessage", WindowsMessage, METH_VARARGS, nullptr},
	{"sqrt", Sqrt, METH_VARARGS, nullptr},
	{"sin", Sin, METH_VARARGS, nullptr},
	{"cos", Cos, METH_VARARGS, nullptr},
	{"StartTimer", StartTimer, METH_VARARGS, nullptr},
	{"StopTimer", StopTimer, METH_VARARGS, nullptr},
	{"VariantTransform", VariantTransform, METH_VARARGS, nullptr},
	{"Brell3DHal_FastTextOut", FastTextOut, METH_VARARGS, nullptr},
	{"CurrentTime", CurrentTime, METH_VARARGS, nullptr},
	{"StartGameTime", StartGameTime, METH_VARARGS, nullptr},
	{"FinishGameStart", FinishGameStart, METH_VARARGS, nullptr},
	{"LOG", LogInfo, METH_VARARGS, nullptr},
	{"LOG_WARN", LogWarn, METH_VARARGS, nullptr},
	{"LOG_ERROR", LogError, METH_VARARGS, nullptr},
	{"CPUCount", CPUCount, METH_VARARGS, nullptr},
	{"Euler2Quaternion", Euler2Quaternion, METH_VARARGS, nullptr},
	{"CreatePathName", CreatePathName, METH_VARARGS, nullptr},
	{"GetCommandLine", GetCommandLine, METH_NOARGS, nullptr},
	{"ComputerName", ComputerName, METH_NOARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

// --- SGlobal ---

constexpr int kSGlobalTextChars = base::kInstallPathChars - 1;

// How a field's bytes in base::blGlobal are read and written: 32-bit unsigned, 32-bit signed,
// single float, bool, or a zero-terminated text of at most kSGlobalTextChars bytes.
enum class EFieldKind
{
	U32,
	I32,
	F32,
	Bool,
	Text,
};

// One attribute of SGlobal: the script-visible name, its kind and its byte offset within
// base::SGlobal.
struct SField
{
	const char* name;
	EFieldKind kind;
	size_t offset;
};

// The attribute name is the member's own name and offsetof tracks its place in base::SGlobal; the
// kind must match the member's real type, as reads and writes copy that many bytes.
#define SGLOBAL_FIELD(name, kind) {#name, EFieldKind::kind, offsetof(base::SGlobal, name)}
const SField kFields[] = {
	SGLOBAL_FIELD(bResetTimeFlag, U32),    SGLOBAL_FIELD(ActTime, U32),         SGLOBAL_FIELD(LastCalcFPSTime, U32),
	SGLOBAL_FIELD(LastTickCount, U32),     SGLOBAL_FIELD(TCs, U32),             SGLOBAL_FIELD(quit, U32),
	SGLOBAL_FIELD(FrameRate, F32),         SGLOBAL_FIELD(FrameCnt, U32),        SGLOBAL_FIELD(Frames, U32),
	SGLOBAL_FIELD(InstallDirectory0, Text), SGLOBAL_FIELD(InstallDirectory1, Text),
	SGLOBAL_FIELD(InstallDirectory2, Text), SGLOBAL_FIELD(InstallDirectory3, Text),
	SGLOBAL_FIELD(MouseX, I32),            SGLOBAL_FIELD(MouseY, I32),          SGLOBAL_FIELD(MouseButton, U32),
	SGLOBAL_FIELD(bIsServer, Bool),
};
#undef SGLOBAL_FIELD
// Setting it succeeds and changes nothing.
constexpr const char* kStartTime = "StartTime";  // always reads 0

// Carries no state; every attribute goes straight to base::blGlobal.
struct SGlobalObject
{
	PyObject_HEAD
};

char* FieldData(const SField& field) { return reinterpret_cast<char*>(&base::blGlobal) + field.offset; }

// The field named by a str, or null; isStartTime tells the one name that
// has no field.
const SField* FindField(PyObject* name, bool& isStartTime, const char*& text)
{
	isStartTime = false;
	// A non-str name, or one whose UTF-8 conversion fails, yields no field and the text ?, which
	// the caller's AttributeError then names; the conversion error is cleared so only that
	// AttributeError is raised.
	text = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
	if (!text) {
		PyErr_Clear();
		text = "?";
		return nullptr;
	}
	// A linear search over kFields with exact, case-sensitive names; StartTime is checked only
	// after no field matched.
	for (const SField& field : kFields)
		if (strcmp(field.name, text) == 0)
			return &field;
	isStartTime = strcmp(text, kStartTime) == 0;
	return nullptr;
}

PyObject* GetAttr(PyObject*, PyObject* name)
{
	bool isStartTime = false;
	const char* text = nullptr;
	const SField* field = FindField(name, isStartTime, text);
	if (isStartTime)
		return PyLong_FromLong(0);
	if (!field)
		return SetPythonErrorF(PyExc_AttributeError, "SGlobalObject has no attribute named %s", text);
	const char* data = FieldData(*field);
	switch (field->kind) {
	case EFieldKind::U32: {
		uint32_t v;
		// memcpy reads the member whatever its alignment inside the struct, without reading
		// through a pointer of another type.
		memcpy(&v, data, sizeof v);
		return PyLong_FromUnsignedLong(v);
	}
	case EFieldKind::I32: {
		int32_t v;
		memcpy(&v, data, sizeof v);
		return PyLong_FromLong(v);
	}
	case EFieldKind::F32: {
		float v;
		memcpy(&v, data, sizeof v);
		return PyFloat_FromDouble(static_cast<double>(v));
	}
	case EFieldKind::Bool:
		return PyBool_FromLong(*reinterpret_cast<const bool*>(data) ? 1 : 0);
	case EFieldKind::Text:
		// strnlen stops at kSGlobalTextChars bytes, so a field filled to the limit without a
		// terminator still gives a bounded str.
		return TextToPython(data, strnlen(data, kSGlobalTextChars));
	}
	return nullptr;
}

int SetAttr(PyObject*, PyObject* name, PyObject* value)
{
	bool isStartTime = false;
	const char* text = nullptr;
	const SField* field = FindField(name, isStartTime, text);
	if (isStartTime)
		return 0;
	if (!field) {
		SetPythonErrorF(PyExc_AttributeError, "SGlobalObject has no attribute named %s", text);
		return -1;
	}
	// A null value means a del statement; fields cannot be removed.
	if (!value) {
		SetPythonErrorF(PyExc_TypeError, "SGlobalObject attribute %s cannot be deleted", field->name);
		return -1;
	}
	char* data = FieldData(*field);
	switch (field->kind) {
	case EFieldKind::U32:
	case EFieldKind::I32: {
		if (!PyLong_Check(value)) {
			SetPythonErrorF(PyExc_TypeError, "SGlobalObject attribute %s must be an int", field->name);
			return -1;
		}
		// PyLong_AsLongLong raises OverflowError for ints beyond 64 bits, caught by the -1 test
		// below.
		const long long v = PyLong_AsLongLong(value);
		if (v == -1 && PyErr_Occurred())
			return -1;
		// U32 takes 0 to 4294967295 and I32 -2147483648 to 2147483647: setting MouseButton to -1
		// or TCs to 4294967296 raises OverflowError instead of wrapping.
		const bool fits = field->kind == EFieldKind::U32 ? v >= 0 && v <= UINT32_MAX : v >= INT32_MIN && v <= INT32_MAX;
		if (!fits) {
			SetPythonErrorF(PyExc_OverflowError, "SGlobalObject attribute %s: value out of range", field->name);
			return -1;
		}
		if (field->kind == EFieldKind::U32) {
			const auto u = static_cast<uint32_t>(v);
			memcpy(data, &u, sizeof u);
		} else {
			const auto i = static_cast<int32_t>(v);
			memcpy(data, &i, sizeof i);
		}
		return 0;
	}
	case EFieldKind::F32: {
		// Any object PyFloat_AsDouble accepts, such as an int, is taken; the double is then
		// narrowed to float, so 0.1 is stored as 0.100000001.
		const double v = PyFloat_AsDouble(value);
		if (v == -1.0 && PyErr_Occurred())
			return -1;
		const auto f = static_cast<float>(v);
		memcpy(data, &f, sizeof f);
		return 0;
	}
	case EFieldKind::Bool: {
		// The object's truth value is stored, so 0, None and an empty str give false; only an
		// error from the truth test refuses the write.
		const int v = PyObject_IsTrue(value);
		if (v < 0)
			return -1;
		*reinterpret_cast<bool*>(data) = v != 0;
		return 0;
	}
	case EFieldKind::Text: {
		STextArg arg;
		if (!TextArg(value, &arg))
			return -1;
		// Cut to the field, never inside a UTF-8 sequence.
		size_t n = static_cast<size_t>(arg.length);
		if (n > static_cast<size_t>(kSGlobalTextChars)) {
			n = kSGlobalTextChars;
			// The byte at n would be the first one dropped; while it is a continuation byte
			// (10xxxxxx) n steps back, so a two-byte character straddling the limit is dropped
			// whole rather than split.
			while (n > 0 && (static_cast<unsigned char>(arg.text[n]) & 0xC0) == 0x80)
				--n;
		}
		memcpy(data, arg.text, n);
		// The terminator lands at index n, at most kSGlobalTextChars, so the field must hold
		// kSGlobalTextChars + 1 bytes, which is kInstallPathChars.
		data[n] = 0;
		return 0;
	}
	}
	return -1;
}

PyType_Slot g_SGlobalSlots[] = {
	{Py_tp_dealloc, reinterpret_cast<void*>(FreeHeapObject)},
	{Py_tp_getattro, reinterpret_cast<void*>(GetAttr)},
	{Py_tp_setattro, reinterpret_cast<void*>(SetAttr)},
	{0, nullptr},
};

// Py_TPFLAGS_DISALLOW_INSTANTIATION keeps scripts from calling the type; in this module the object
// is made only by CompleteDefaultModule.
PyType_Spec g_SGlobalSpec = {
	"SGlobalObject", sizeof(SGlobalObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
	g_SGlobalSlots,
};

CHeapType g_SGlobalType(&g_SGlobalSpec);

}  // namespace

// Must have run before CompleteDefaultModule, which gives up quietly while the type is missing.
bool CreateSGlobalType() { return g_SGlobalType.Create(); }
void ReleaseSGlobalType() { g_SGlobalType.Release(); }

void RegisterDefaultModule() { g_iModuleId = AddBuiltInModule("default", g_Functions, nullptr); }
void ReleaseDefaultModule() { RemoveBuiltInModule(g_iModuleId); }

// Needs both the module default already present in sys.modules and the SGlobal type made; if
// either is missing it returns without adding SGlobal.
void CompleteDefaultModule()
{
	PyObject* module = PyDict_GetItemString(PyImport_GetModuleDict(), "default");
	PyTypeObject* type = g_SGlobalType.Get();
	if (!module || !type)
		return;
	PyObject* object = reinterpret_cast<PyObject*>(PyObject_New(SGlobalObject, type));
	// PyModule_AddObject takes the reference only when it succeeds, so on failure the object is
	// released here before the fatal error.
	if (!object || PyModule_AddObject(module, "SGlobal", object) != 0) {
		Py_XDECREF(object);
		PyErr_Clear();
		FatalErrorIf(1, "cann't add SGlobal to the module default");
	}
}

}  // namespace script
