// The script system singleton: starting and ending the interpreter, the
// bootstrap script, script creation and the value conversions.
#include "script/CScriptSystem.h"

#include "base/File.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "platform/heapwarden/Heapwarden.h"
#include "platform/os/Os.h"
#include "script/ScriptInternal.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <sys/stat.h>

#ifndef KQ_PYTHON_HOME
#error "KQ_PYTHON_HOME names the prefix of the Python installation (pkg-config python3-embed)"
#endif

using script::CScriptSystemInternal;
using script::FatalErrorIf;
using script::OnScriptThread;

namespace {

CScriptSystemInternal* Internal() { return CScriptSystemInternal::m_pInstance; }

// Py_IsInitialized alone is already true inside Init before the run number is set.
bool Running() { return Py_IsInitialized() && script::InterpreterRun() != 0; }

// A path of sys.path that names something on disk.
bool PathExists(PyObject* entry)
{
	// Only str entries count; they are encoded in the filesystem encoding for stat.
	PyObject* bytes = PyUnicode_Check(entry) ? PyUnicode_EncodeFSDefault(entry) : nullptr;
	if (!bytes) {
		PyErr_Clear();
		return false;
	}
	struct stat st{};
	const bool exists = stat(PyBytes_AS_STRING(bytes), &st) == 0;
	Py_DECREF(bytes);
	return exists;
}

}  // namespace

// --- Singleton ---

IScriptSystem* IScriptSystem::m_pSingleton = nullptr;

namespace {
// A fixed table; a null slot is free.
IScriptStartListener* g_StartListeners[kStartListenerCapacity] = {};
}  // namespace

// A listener already present answers true without a second entry; otherwise it takes the first
// free slot. A full table is reported and answers false.
bool IScriptSystem::AddStartListener(IScriptStartListener* listener)
{
	if (!listener)
		return false;
	IScriptStartListener** free = nullptr;
	for (IScriptStartListener*& slot : g_StartListeners) {
		if (slot == listener)
			return true;
		if (!slot && !free)
			free = &slot;
	}
	if (!free) {
		app.BrellAssert(1, "AddStartListener: %d listeners wait already", kStartListenerCapacity);
		return false;
	}
	*free = listener;
	return true;
}

void IScriptSystem::RemoveStartListener(IScriptStartListener* listener)
{
	// Clears every slot that holds the listener; an absent listener changes nothing.
	for (IScriptStartListener*& slot : g_StartListeners)
		if (slot == listener)
			slot = nullptr;
}

IScriptSystem::~IScriptSystem() = default;

void IScriptSystem::CreateSingleton()
{
	if (m_pSingleton)
		return;
	// The thread that creates the singleton becomes the script thread that every later call is
	// checked against.
	script::SetScriptThread();
	// With nothrow, a failed allocation leaves the singleton null instead of throwing.
	m_pSingleton = new (std::nothrow) CScriptSystem();
}

void IScriptSystem::DeleteSingleton()
{
	if (!m_pSingleton || !OnScriptThread("IScriptSystem::DeleteSingleton"))
		return;
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

IScriptSystem& IScriptSystem::GetSingleton()
{
	if (!m_pSingleton) {
		app.BrellAssert(1, "Brell3D Singleton object does not exist");
		// A reference must name an object: the script system is made on demand.
		CreateSingleton();
	}
	return *m_pSingleton;
}

IScriptSystem* IScriptSystem::GetSingletonPtr()
{
	// Reports when no singleton exists and then answers null; unlike GetSingleton, it creates
	// nothing.
	app.BrellAssert(m_pSingleton == nullptr, "Brell3D Singleton object does not exist");
	return m_pSingleton;
}

CScriptSystem::CScriptSystem()
{
	// A previous companion is discarded, together with its module registry.
	delete CScriptSystemInternal::m_pInstance;
	CScriptSystemInternal::m_pInstance = new CScriptSystemInternal();
	script::SetODBScriptModule();
}

CScriptSystem::~CScriptSystem()
{
	logging.Log(base::LOG_INFO, "scriptsystem destructor");
	// Python keeps pointers into the registry's module storage: the
	// interpreter this system started ends before the storage goes.
	if (Running()) {
		logging.Log(base::LOG_WARN, "scriptsystem destructor: the interpreter still runs: ending it first");
		Finalize();
	}
	delete CScriptSystemInternal::m_pInstance;
	CScriptSystemInternal::m_pInstance = nullptr;
	// Libraries are unloaded only when no interpreter is initialised any more; otherwise they stay
	// loaded and their count is logged.
	if (Py_IsInitialized()) {
		if (m_FreedLibraries.GetSize() > 0)
			logging.Log(base::LOG_WARN, "scriptsystem destructor: the interpreter still runs: %u extension libraries "
			            "stay loaded", m_FreedLibraries.GetSize());
	} else {
		UnloadFreedLibraries();
	}
}

// --- Start and end ---

void CScriptSystem::StartInterpreter()
{
	if (Py_IsInitialized())
		return;
	// The isolated configurations keep environment variables and the user's site directory out.
	// UTF-8 mode is forced, the locale is left as the program set it, and no signal handlers,
	// bytecode files or command-line parsing are used.
	PyPreConfig preConfig;
	PyPreConfig_InitIsolatedConfig(&preConfig);
	preConfig.utf8_mode = 1;
	preConfig.configure_locale = 0;
	PyStatus status = Py_PreInitialize(&preConfig);
	if (!PyStatus_Exception(status)) {
		PyConfig config;
		PyConfig_InitIsolatedConfig(&config);
		config.site_import = 0;
		config.install_signal_handlers = 0;
		config.write_bytecode = 0;
		config.pathconfig_warnings = 0;
		config.parse_argv = 0;
		// The standard library of the installation the engine was built
		// against, never one found beside the program.
		status = PyConfig_SetBytesString(&config, &config.home, KQ_PYTHON_HOME);
		// Each step runs only after the previous one succeeded, so the status logged below is the
		// first failure's.
		if (!PyStatus_Exception(status))
			status = PyConfig_SetBytesString(&config, &config.program_name, os::ExecutablePath().c_str());
		if (!PyStatus_Exception(status))
			status = Py_InitializeFromConfig(&config);
		// Frees the configuration's strings whether or not initialisation succeeded.
		PyConfig_Clear(&config);
	}
	if (PyStatus_Exception(status) && status.err_msg)
		logging.Log(base::LOG_ERROR, "the interpreter did not start: %s", status.err_msg);
	// Reports whenever the interpreter is not initialised afterwards, including when
	// pre-initialisation failed.
	FatalErrorIf(!Py_IsInitialized(), "cann't initialize the first interpreter");
}

// Order: start listeners, interpreter, run number, heap types and error capture, stderr
// redirection, built-in and registered modules, sys.path, then the bootstrap script. The run
// number comes before the scripts because each CScript records it when it is made.
void CScriptSystem::Init()
{
	if (!OnScriptThread("IScriptSystem::Init"))
		return;
	CScriptSystemInternal* internal = Internal();
	if (!internal)
		return;
	if (Running()) {
		logging.Log(base::LOG_WARN, "IScriptSystem::Init: the interpreter already runs");
		return;
	}
	// Over a copy, and only to those still waiting: a listener may remove
	// itself or another.
	IScriptStartListener* listeners[kStartListenerCapacity];
	memcpy(listeners, g_StartListeners, sizeof listeners);
	for (IScriptStartListener* listener : listeners)
		if (listener && std::find(std::begin(g_StartListeners), std::end(g_StartListeners), listener) !=
		                    std::end(g_StartListeners))
			listener->OnScriptStart(*this);
	StartInterpreter();
	if (!Py_IsInitialized()) {
		FatalErrorIf(1, "cann't init PythonOutput");
		return;
	}
	script::SetInterpreterRun(true);

	if (!script::CreateOutputType() || !script::CreateModuleTypes()) {
		PyErr_Clear();
		FatalErrorIf(1, "cann't init PythonOutputObject");
	}
	if (!internal->m_pOutput) {
		internal->m_pOutput = script::NewOutputObject();
		if (!internal->m_pOutput) {
			PyErr_Clear();
			FatalErrorIf(1, "cann't init PythonOutputObject");
		}
	}
	// From here on, everything a script writes to sys.stderr lands in the capture that
	// ReportPythonError reads.
	if (internal->m_pOutput && (PySys_SetObject("stderr", internal->m_pOutput) != 0 || PyErr_Occurred())) {
		PyErr_Clear();
		FatalErrorIf(1, "cann't set Python stderr");
	}

	InitModules();
	ReplaceModuleSearchPath(kScriptFolder);
	RunBootstrap();
}

void CScriptSystem::InitModules()
{
	script::RegisterMsgSysModule();
	script::CreateDIModule();
	script::RegisterRscModule();
	script::RegisterBrellInputModule();
	script::RegisterDefaultModule();
	script::RegisterBrell2DModules();
	CScriptSystemInternal* internal = Internal();
	// Records are read by index: a module's creation may register more.
	for (uint32_t i = 0; i < internal->m_Modules.GetSize(); ++i) {
		// A copy, because a module's creation may register more and make the array move its
		// records.
		const SExtensionModule record = internal->m_Modules[i];
		ExecuteExtensionModule(record);
	}
	script::CompleteDefaultModule();
}

void CScriptSystem::ExecuteExtensionModule(const SExtensionModule& record)
{
	if (!record.bInUse)
		return;
	// sys.modules keeps the module; the reference CreateModule returned is dropped here.
	Py_XDECREF(script::CreateModule(record.name, record.pMethods, record.pConstants));
}

// Builds a new list: the script folder first, then each old entry that names something on disk,
// without duplicates. Example: a zip archive entry that is not on disk is dropped, and the
// standard library directory follows the script folder. On failure the old sys.path stays and the
// failure is reported.
void CScriptSystem::ReplaceModuleSearchPath(const char* folder)
{
	PyObject* old = PySys_GetObject("path");
	if (!old || !PyList_Check(old)) {
		logging.Log(base::LOG_WARN, "ReplaceModuleSearchPath(): cannot get sys.path");
		return;
	}
	const std::string ours = os::ToPosixPath(CApp::CreatePathName(folder).c_str());
	PyObject* path = PyList_New(0);
	PyObject* first = path ? script::TextToPython(ours.c_str()) : nullptr;
	bool ok = first && PyList_Append(path, first) == 0;
	Py_XDECREF(first);
	// Then the standard library as the interpreter found it, where it exists.
	for (Py_ssize_t i = 0; ok && i < PyList_GET_SIZE(old); ++i) {
		PyObject* entry = PyList_GET_ITEM(old, i);
		// PySequence_Contains answers 1 when the entry is present, 0 when it is absent and -1 on
		// error; only a definite absence appends.
		if (PathExists(entry) && PySequence_Contains(path, entry) == 0)
			ok = PyList_Append(path, entry) == 0;
	}
	ok = ok && PySys_SetObject("path", path) == 0;
	Py_XDECREF(path);
	if (!ok)
		PyErr_Clear();
	// BrellAssert reports when its first argument is non-zero, so this fires only when building or
	// setting the list failed.
	app.BrellAssert(!ok, "cann't add new module search path");
}

void CScriptSystem::RunBootstrap()
{
	const base::CString path = CApp::CreatePathName(kBootstrapScript);
	if (!CApp::FileExists(path.c_str())) {
		FatalErrorIf(1, "cann't find the bootstrap script %s", path.c_str());
		return;
	}
	// CreateScript reads the whole file, so the file object can be released right after.
	base::CStdFile* file = new base::CStdFile(path.c_str());
	m_pBootstrapScript = CreateScript(file);
	file->Release();
	// The bootstrap's Init gets 1 on a server and 0 otherwise.
	if (m_pBootstrapScript)
		m_pBootstrapScript->ExecPythonString("Init(%d)", base::blGlobal.bIsServer ? 1 : 0);
}

void CScriptSystem::Free()
{
	// Free() runs in the bootstrap only while the interpreter runs; nulling the pointer makes a
	// second call a no-op.
	if (!OnScriptThread("IScriptSystem::Free"))
		return;
	if (m_pBootstrapScript && Running())
		m_pBootstrapScript->ExecPythonString("Free()");
	if (m_pBootstrapScript)
		m_pBootstrapScript->Release();
	m_pBootstrapScript = nullptr;
}

void CScriptSystem::ReleaseModuleInterfaces()
{
	logging.Log(base::LOG_INFO, "scrsysintern destructor, releasing module interfaces\n");
	script::ReleaseMsgSysModule();
	script::ReleaseDIModule();
	script::ReleaseRscModule();
	script::ReleaseBrellInputModule();
	script::ReleaseDefaultModule();
	script::ReleaseBrell2DModules();
	script::DropConsoleScriptObjects();
}

void CScriptSystem::Finalize()
{
	// The order matters: scripts and modules drop their Python objects first, then the capture and
	// cached names, then the heap types, and only then does the interpreter end. Setting the run
	// to 0 afterwards tells every remaining CScript that its objects are gone.
	if (!OnScriptThread("IScriptSystem::Finalize") || !Py_IsInitialized())
		return;
	Free();
	ReleaseModuleInterfaces();
	CScriptSystemInternal* internal = Internal();
	if (internal) {
		script::FlushOutputLine(internal->m_pOutput);
		Py_CLEAR(internal->m_pOutput);
		internal->ForgetInterpreterObjects();
	}
	script::ReleaseModuleTypes();
	script::ReleaseOutputType();
	Py_FinalizeEx();
	script::SetInterpreterRun(false);
	// Python kept pointers to the module definitions until now.
	if (internal)
		internal->m_ModuleStorage.clear();
	UnloadFreedLibraries();
}

// --- Scripts ---

CScript* CScriptSystem::CreateScript(base::IFile* file)
{
	// Refused off the script thread or while no interpreter runs. The file's base name becomes the
	// module name, its text the source, whose ownership passes to the new CScript.
	if (!OnScriptThread("IScriptSystem::CreateScript"))
		return nullptr;
	if (!Running()) {
		FatalErrorIf(1, "Python not loaded");
		return nullptr;
	}
	if (!file) {
		FatalErrorIf(1, "no script file for load");
		return nullptr;
	}
	char fileName[kScriptFileNameChars + 1];
	snprintf(fileName, sizeof fileName, "%s", file->GetFileName() ? file->GetFileName() : "");

	// The module name: after the last separator, up to the next dot.
	const char* slash = strrchr(fileName, '/');
	// Example: "data/ui/Menu.py" gives "Menu", and "a\\b.c.py" gives "b". "Menu.py", with no
	// separator, is refused, and so is "ui/.py", with nothing before the dot.
	const char* backslash = strrchr(fileName, '\\');
	const char* separator = slash > backslash ? slash : backslash;
	if (!separator) {
		app.BrellAssert(1, "CScript::CScript(): (1) unable to get module name of '%s'", fileName);
		return nullptr;
	}
	const char* dot = strchr(separator + 1, '.');
	if (!dot || dot == separator + 1) {
		app.BrellAssert(1, "CScript::CScript(): (2) unable to get module name of '%s'", fileName);
		return nullptr;
	}
	char moduleName[kScriptModuleNameChars + 1];
	// A longer base name is cut to the buffer.
	const size_t nameLength = std::min(static_cast<size_t>(dot - separator - 1), sizeof moduleName - 1);
	memcpy(moduleName, separator + 1, nameLength);
	moduleName[nameLength] = 0;

	CScriptSystemInternal* internal = Internal();
	PyObject* modules = PyImport_GetModuleDict();
	PyObject* existing = PyDict_GetItemString(modules, moduleName);
	// A module in sys.modules that CreateScript did not make, such as a standard library module,
	// is never taken over; a name an earlier script used may be used again.
	if (existing && !internal->m_ScriptModules.count(moduleName)) {
		FatalErrorIf(1, "the script %s would run in the module %s, which no script made: not run", fileName,
		             moduleName);
		return nullptr;
	}

	base::IFileAccessor* accessor = file->GetFileAccessor();
	const int size = accessor ? accessor->GetSize() : -1;
	const bool opened =
	    accessor && size >= 0 && accessor->Open(base::FILEMODE_READ | base::FILEMODE_TEXT | base::FILEMODE_QUIET);
	// One byte more than the file's size, for the terminator.
	char* source = opened ? static_cast<char*>(memory::MemMemory.AllocPooled(static_cast<unsigned>(size) + 1, 0))
	                      : nullptr;
	int got = 0;
	if (source) {
		got = size > 0 ? accessor->Read(source, size) : 0;
		// Text mode can return fewer bytes than the size, so the terminator goes after what was
		// read; a failed read leaves an empty source.
		source[got > 0 ? got : 0] = 0;
	}
	if (opened)
		accessor->Close();
	if (accessor)
		accessor->Release();
	if (!source) {
		FatalErrorIf(1, "cann't read the script file %s", fileName);
		return nullptr;
	}
	// Compilation stops at the first NUL, so a source holding one would run only in part.
	if (got > 0 && memchr(source, 0, static_cast<size_t>(got))) {
		memory::MemMemory.FreePooled(source);
		FatalErrorIf(1, "the script file %s holds a NUL character: not run", fileName);
		return nullptr;
	}

	CScript* script = new (std::nothrow) CScript(fileName, moduleName, source);
	if (!script) {
		memory::MemMemory.FreePooled(source);
		FatalErrorIf(1, "cann't create a new script object");
		return nullptr;
	}
	// Recorded before the module is filled, so a later script of the same name may reuse it.
	internal->m_ScriptModules.insert(moduleName);
	script->InitModuleDictionary();
	return script;
}

const char* CScriptSystem::GetPythonOutput()
{
	CScriptSystemInternal* internal = Internal();
	if (!OnScriptThread("IScriptSystem::GetPythonOutput") || !internal || !internal->m_pOutput)
		return "";
	return script::TakeOutput(internal->m_pOutput);
}

void CScriptSystem::ShowPythonOutput()
{
	const char* text = GetPythonOutput();
	if (text[0])
		script::ShowFatalError("Python output : \n%s", text);
}

// The second argument is ignored. Passing the text through "%s" keeps percent signs literal, and
// the text must fit ExecPythonString's buffer.
void CScriptSystem::ExecString(const char* text, int32_t)
{
	if (!text || !text[0] || !OnScriptThread("IScriptSystem::ExecString"))
		return;
	if (!m_pMainScript) {
		logging.Log(base::LOG_WARN, "IScriptSystem::ExecString: no main script");
		return;
	}
	m_pMainScript->ExecPythonString("%s", text);
}

void CScriptSystem::AddDataTypeName(const char* name, uint32_t code)
{
	if (!name || !OnScriptThread("IScriptSystem::AddDataTypeName"))
		return;
	if (!Running()) {
		logging.Log(base::LOG_WARN, "IScriptSystem::AddDataTypeName(%s): the interpreter does not run", name);
		return;
	}
	script::AddDIDataTypeName(name, code);
}

// --- Values ---

namespace {

template <class T>
PyObject* LongTuple(const base::TArray<T>* array)
{
	// Signedness picks the conversion, so an unsigned 4294967295 becomes 4294967295, not -1.
	// PyTuple_SET_ITEM takes over each item's reference, and on a failure the tuple is released
	// together with the items placed so far.
	if (!array || !OnScriptThread("IScriptSystem::BuildLongTuple") || !Running())
		return nullptr;
	PyObject* tuple = PyTuple_New(array->GetSize());
	if (!tuple)
		return nullptr;
	for (uint32_t i = 0; i < array->GetSize(); ++i) {
		const T value = (*array)[i];
		PyObject* item = std::is_signed_v<T> ? PyLong_FromLongLong(static_cast<long long>(value))
		                                     : PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value));
		if (!item) {
			Py_DECREF(tuple);
			return nullptr;
		}
		PyTuple_SET_ITEM(tuple, i, item);
	}
	return tuple;
}

}  // namespace

PyObject* CScriptSystem::BuildLongTuple(const base::TArray<int32_t>* array) { return LongTuple(array); }
PyObject* CScriptSystem::BuildLongTuple(const base::TArray<uint32_t>* array) { return LongTuple(array); }

PyObject* CScriptSystem::BuildValue(const char* format, ...)
{
	if (!OnScriptThread("IScriptSystem::BuildValue") || !Running())
		return nullptr;
	va_list args;
	va_start(args, format);
	PyObject* value = script::BuildValueV(format, &args);
	va_end(args);
	return value;
}

PyObject* CScriptSystem::VariantToPyObject(const base::CVariant& value)
{
	if (!OnScriptThread("IScriptSystem::VariantToPyObject") || !Running())
		return nullptr;
	switch (value.getType()) {
	case base::CVariant::VAR_INT:
		return PyLong_FromLong(static_cast<int>(value));
	case base::CVariant::VAR_UNSIGNED:
		return PyLong_FromUnsignedLong(static_cast<unsigned int>(value));
	case base::CVariant::VAR_INT64:
		return PyLong_FromLongLong(static_cast<int64_t>(value));
	case base::CVariant::VAR_FLOAT:
	case base::CVariant::VAR_DOUBLE:
		return PyFloat_FromDouble(static_cast<double>(value));
	case base::CVariant::VAR_STRING:
		return script::TextToPython(static_cast<const char*>(value));
	case base::CVariant::VAR_FLOATQUAD: {
		// Only the first three floats of the quad reach the tuple.
		const float* quad = value;
		return Py_BuildValue("(ddd)", static_cast<double>(quad[0]), static_cast<double>(quad[1]),
		                     static_cast<double>(quad[2]));
	}
	default:
		app.BrellAssert(1, "VariantToPyObject: unsupported variant type %d", static_cast<int>(value.getType()));
		return nullptr;
	}
}

base::CVariant CScriptSystem::PyObjectToVariant(PyObject* object)
{
	// Ints in 32-bit range become int variants, larger ones int64, so 3000000000 gives int64. An
	// int beyond 64 bits, like any unhandled type, leaves the variant empty; str gives its UTF-8
	// text.
	base::CVariant out;
	if (!object || !OnScriptThread("IScriptSystem::PyObjectToVariant") || !Running())
		return out;
	if (PyLong_Check(object)) {
		int overflow = 0;
		const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
		if (overflow || (value == -1 && PyErr_Occurred()))
			PyErr_Clear();
		else if (value >= INT32_MIN && value <= INT32_MAX)
			out = static_cast<int>(value);
		else
			out = static_cast<int64_t>(value);
	} else if (PyFloat_Check(object)) {
		out = PyFloat_AsDouble(object);
	} else if (PyUnicode_Check(object)) {
		PyObject* bytes = script::PythonToBytes(object);
		if (bytes) {
			out = PyBytes_AS_STRING(bytes);
			Py_DECREF(bytes);
		} else {
			PyErr_Clear();
		}
	}
	return out;
}
