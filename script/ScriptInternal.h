// What the script system's own files share: Python's headers, the companion
// object with the module registry and the error-stream capture, the one
// reporting path of every script error, and the text and value conversions
// at the Python boundary. Only files of script/ include it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "base/Array.h"
#include "base/Monitor.h"
#include "script/ScriptSystem.h"

#include <cstdarg>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace script {

constexpr int kFatalErrorChars = 16383;     // a report's formatted text is cut here
constexpr int kPythonErrorChars = 16383;    // an exception message is cut here
constexpr int kOutputLogLineChars = 1023;   // error-stream lines reach the log in pieces of this size
constexpr size_t kNameCacheEntries = 256;   // function names kept interned for CallFunction
constexpr int kMaxBuildItems = 32;          // values in one level of a value format

// A created module's definition, name and method table: Python keeps
// pointers to them, so they live, unmoved, until the interpreter has ended.
struct SModuleStorage
{
	PyModuleDef def;
	char name[kModuleNameChars + 1];
	std::vector<PyMethodDef> methods;
};

// The one companion of the script system, reached through m_pInstance.
class CScriptSystemInternal
{
public:
	static CScriptSystemInternal* m_pInstance;

	CScriptSystemInternal();
	virtual ~CScriptSystemInternal();
	CScriptSystemInternal(const CScriptSystemInternal&) = delete;
	CScriptSystemInternal& operator=(const CScriptSystemInternal&) = delete;

	// An interned str of the name for look-ups (a new reference); null with
	// an error pending when the name is no text.
	PyObject* FunctionName(const char* name);
	// Drops everything that belongs to the running interpreter.
	void ForgetInterpreterObjects();

	base::CCriticalSection m_Lock;    // held while RunString runs code
	PyObject* m_pOutput = nullptr;    // the error-stream capture
	base::TArray<SExtensionModule> m_Modules{kModuleRegistryCapacity};
	std::vector<std::unique_ptr<SModuleStorage>> m_ModuleStorage;
	std::set<std::string> m_ScriptModules;  // module names CreateScript made
	std::unordered_map<std::string_view, PyObject*> m_FunctionNames;
};

// --- Interpreter and thread ---

// The thread that owns the script system, and the number of the running
// interpreter's run (counted from 1; 0 while no interpreter runs). Read
// inline: every script call checks both.
extern std::thread::id g_ScriptThread;
extern uint32_t g_uInterpreterRun;
inline bool IsScriptThread() { return std::this_thread::get_id() == g_ScriptThread; }
inline uint32_t InterpreterRun() { return g_uInterpreterRun; }

void SetScriptThread();
// Whether the caller is on the script thread; logs a refusal otherwise.
bool OnScriptThread(const char* what);
void SetInterpreterRun(bool running);

// --- Reports ---

// When condition is non-zero: "Fatal error occurred. \n" and the message.
void FatalErrorIf(int condition, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The message and "\n\nContinue (Cancel to debug) ?" through the engine
// assertion, as data.
void ShowFatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints the pending error's traceback into the capture and reports it; the
// capture is empty afterwards. Stray text the capture held is dropped from
// the report (it reached the log when it was written).
void ReportPythonError();
// Runs code as a file-input block under the script system's lock; false,
// after the report, when it raised. With result, the block's value is kept;
// tracebacks name fileName.
bool RunString(const char* code, PyObject* globals, PyObject* locals, PyObject** result = nullptr,
               const char* fileName = nullptr);
// Sets the exception; always null, for `return SetPythonErrorF(...)`.
PyObject* SetPythonErrorF(PyObject* type, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Raises RuntimeError and answers false when the caller is on another thread.
bool CheckScriptThread();

// --- Heap types ---

// A type made from its PyType_Spec while an interpreter runs, so that a later run
// makes it anew. The script system holds one reference until the
// interpreter ends; the type's objects hold theirs, so Is() keeps serving
// them while the interpreter ends, after Release.
class CHeapType
{
public:
	explicit constexpr CHeapType(PyType_Spec* typeSpec) : m_pSpec(typeSpec) {}

	// With a base type, the new type derives from it.
	bool Create(PyTypeObject* baseType = nullptr)
	{
		if (!m_pType)
			m_pType = reinterpret_cast<PyTypeObject*>(
			    baseType ? PyType_FromSpecWithBases(m_pSpec, reinterpret_cast<PyObject*>(baseType)) : PyType_FromSpec(m_pSpec));
		m_pIdentity = m_pType;
		return m_pType != nullptr;
	}
	void Release()
	{
		PyObject* type = reinterpret_cast<PyObject*>(m_pType);
		m_pType = nullptr;
		Py_XDECREF(type);
	}
	// Null once released.
	PyTypeObject* Get() const { return m_pType; }
	bool Is(PyObject* object) const { return object && m_pIdentity && Py_IS_TYPE(object, m_pIdentity); }

private:
	PyType_Spec* m_pSpec;
	PyTypeObject* m_pType = nullptr;
	PyTypeObject* m_pIdentity = nullptr;
};

// The end of a heap type's object's deallocation: frees it and drops its
// reference to the type.
inline void FreeHeapObject(PyObject* self)
{
	PyTypeObject* type = Py_TYPE(self);
	type->tp_free(self);
	Py_DECREF(type);
}

// --- The error-stream capture (PythonOutputType) ---

bool CreateOutputType();
void ReleaseOutputType();
PyObject* NewOutputObject();
// Appends the text when it fits below the capacity; every text also reaches
// the log, line by line, unless a report is being printed.
void WriteOutput(PyObject* output, const char* text, size_t length);
// The captured text; its length becomes 0 (the text stays readable until
// the next write).
const char* TakeOutput(PyObject* output);
void ClearOutput(PyObject* output);
// Sends a pending part line to the log.
void FlushOutputLine(PyObject* output);
// While set, written text goes to the capture only.
void SetOutputQuiet(PyObject* output, bool quiet);

// --- Text ---

// A str of UTF-8 bytes, invalid bytes as surrogate escapes; null text gives "".
PyObject* TextToPython(const char* text, size_t length);
PyObject* TextToPython(const char* text);
// The UTF-8 bytes of a str (surrogate escapes back to their bytes) as a
// bytes object; null with TypeError for anything but a str.
PyObject* PythonToBytes(PyObject* object);

// The "O&" converter that takes a str argument's text: no other type, no NUL
// character. The holder keeps the bytes alive until it goes.
struct STextArg
{
	STextArg() = default;
	STextArg(const STextArg&) = delete;
	STextArg& operator=(const STextArg&) = delete;
	~STextArg() { Py_XDECREF(bytes); }

	PyObject* bytes = nullptr;
	const char* text = "";
	Py_ssize_t length = 0;
};
int TextArg(PyObject* object, void* holder);

// --- Values ---

// The values of a value format: the top-level units, or the units of a sole
// parenthesised group. The count, or -1 with an error pending (every "N"
// object is consumed either way).
__attribute__((visibility("hidden"))) int BuildArguments(const char* format, va_list* args, PyObject** out,
                                                      int capacity);
// One unit gives that value, several a tuple, none None.
PyObject* BuildValueV(const char* format, va_list* args);

// --- Built-in modules ---

// Creates one module from a name, a method table and a constants table and
// puts it into sys.modules; null after a report.
PyObject* CreateModule(const char* name, const PyMethodDef* methods, const SScriptConstant* constants);

// Registers a built-in module; its id, -1 without a script system.
int AddBuiltInModule(const char* name, const PyMethodDef* methods, const SScriptConstant* constants);
// Frees a built-in module's record when it holds one; the id becomes -1.
void RemoveBuiltInModule(int& id);

// Register and release the built-in modules "MsgSys", "DI", "rsc" and
// "BrellInput".
void RegisterMsgSysModule();
void ReleaseMsgSysModule();
void CreateDIModule();
void ReleaseDIModule();
void RegisterRscModule();
void ReleaseRscModule();
// "BrellInput" holds the input service from its registration to its release.
void RegisterBrellInputModule();
void ReleaseBrellInputModule();
bool CreateBrellInputType();
void ReleaseBrellInputType();
// Heap types of the modules, made when the interpreter starts.
bool CreateModuleTypes();
void ReleaseModuleTypes();
// AddDataTypeName's entry into the dictionary of "DI".
void AddDIDataTypeName(const char* name, uint32_t code);
// Register and release "default", "Brell2D" and "BrellDebugHook"; once the
// registered modules exist, "default" gets its object SGlobal.
void RegisterDefaultModule();
void ReleaseDefaultModule();
void RegisterBrell2DModules();
void ReleaseBrell2DModules();
void CompleteDefaultModule();
// Makes every object database register the module "ODB" with the script
// system that exists when it is made.
void SetODBScriptModule();
bool CreateSGlobalType();
void ReleaseSGlobalType();
// The wrapper types of the module "o2ds"; their release also detaches the
// window listeners and the toggle function scripts set.
bool CreateO2DSTypes();
void ReleaseO2DSTypes();

// --- The console's module and the objects it holds ---

const PyMethodDef* ConsoleModuleMethods();
const SScriptConstant* ConsoleModuleConstants();
// Replaces a held reference: takes one on object (null holds nothing) and
// drops the old one when it belongs to the running interpreter.
void HoldObject(PyObject*& slot, uint32_t& run, PyObject* object);
// Calls a text filter with the text: true with out = its str result; false
// when the filter's interpreter has ended, the call failed (its error is
// cleared) or the result is no str.
bool CallTextFilter(PyObject* filter, uint32_t run, const char* text, size_t length, std::string& out);
// The consoles drop the Python objects they hold; before the interpreter ends.
void DropConsoleScriptObjects();

}  // namespace script
