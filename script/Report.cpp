// The companion object, the script thread and the one reporting path of
// every script error.
#include "script/ScriptInternal.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "platform/os/Os.h"

#include <cstdio>

namespace script {

namespace {

// Appended to every fatal report; its 30 characters are kept free at the end of ShowFatalError's
// buffer.
constexpr char kContinueQuestion[] = "\n\nContinue (Cancel to debug) ?";

// The formatted text, cut to the buffer; "" for no format.
__attribute__((format(printf, 3, 0))) void FormatInto(char* out, size_t size, const char* format, va_list args)
{
	// Emptying the buffer first makes a null format give ""; vsnprintf cuts at size - 1 characters
	// and always terminates.
	out[0] = 0;
	if (format)
		vsnprintf(out, size, format, args);
}

// The last run number handed out. It survives Finalize, so each new interpreter run gets a larger
// number than any before it.
uint32_t g_uLastRun = 0;

}  // namespace

// Set during static initialisation to the thread running it; SetScriptThread moves it to the
// thread that creates the singleton.
std::thread::id g_ScriptThread = std::this_thread::get_id();
uint32_t g_uInterpreterRun = 0;

// --- Companion ---

CScriptSystemInternal* CScriptSystemInternal::m_pInstance = nullptr;

CScriptSystemInternal::CScriptSystemInternal() = default;

CScriptSystemInternal::~CScriptSystemInternal()
{
	m_Modules.Clear();
}

// A cache hit returns the cached str with one more reference. A miss interns the name, and the
// cache keeps it only while it holds fewer than 256 names; later names come back uncached. The key
// is a view into the str's own UTF-8 buffer, so no text is copied.
PyObject* CScriptSystemInternal::FunctionName(const char* name)
{
	const auto found = m_FunctionNames.find(std::string_view(name));
	if (found != m_FunctionNames.end()) {
		Py_INCREF(found->second);
		return found->second;
	}
	PyObject* interned = PyUnicode_InternFromString(name);
	if (!interned || m_FunctionNames.size() >= kNameCacheEntries)
		return interned;
	Py_ssize_t length = 0;
	const char* text = PyUnicode_AsUTF8AndSize(interned, &length);
	if (!text) {
		PyErr_Clear();
		return interned;
	}
	// The key's text belongs to the str, which the cache keeps alive.
	Py_INCREF(interned);
	m_FunctionNames.emplace(std::string_view(text, static_cast<size_t>(length)), interned);
	return interned;
}

// Drops the cache's references while the interpreter still runs; Finalize calls this before
// Py_FinalizeEx.
void CScriptSystemInternal::ForgetInterpreterObjects()
{
	for (auto& entry : m_FunctionNames)
		Py_DECREF(entry.second);
	m_FunctionNames.clear();
	m_ScriptModules.clear();
}

// --- Thread and interpreter runs ---

void SetScriptThread() { g_ScriptThread = std::this_thread::get_id(); }

bool OnScriptThread(const char* what)
{
	if (IsScriptThread())
		return true;
	logging.Log(base::LOG_WARN, "script system: %s called from another thread: refused", what ? what : "a call");
	return false;
}

// Meant for functions called from Python: raising lets the script see the refusal, where
// OnScriptThread only logs it.
bool CheckScriptThread()
{
	if (IsScriptThread())
		return true;
	PyErr_SetString(PyExc_RuntimeError, "the engine's modules serve the engine's main thread only");
	return false;
}

// Example: the first start gives run 1, Finalize sets 0, and the next start gives 2, so a CScript
// made in run 1 sees its run as over.
void SetInterpreterRun(bool running) { g_uInterpreterRun = running ? ++g_uLastRun : 0; }

// --- Reports ---

void ShowFatalError(const char* format, ...)
{
	static char s_Text[kFatalErrorChars + 1];
	constexpr size_t kQuestion = sizeof kContinueQuestion - 1;
	va_list args;
	va_start(args, format);
	// Example: the buffer holds 16384 bytes. The formatted text gets 16354 of them including its
	// terminator, so at most 16353 characters, and the 30-character question brings the total to
	// 16383 plus the terminator.
	FormatInto(s_Text, sizeof s_Text - kQuestion, format, args);
	va_end(args);
	strcat(s_Text, kContinueQuestion);
	// Passing the text through "%s" keeps any percent sign in it from being read as a directive.
	base::BrellAssert(1, "%s", s_Text);
}

void FatalErrorIf(int condition, const char* format, ...)
{
	if (!condition)
		return;
	static char s_Message[kFatalErrorChars + 1];
	va_list args;
	va_start(args, format);
	FormatInto(s_Message, sizeof s_Message, format, args);
	va_end(args);
	ShowFatalError("Fatal error occurred. \n%s", s_Message);
}

void ReportPythonError()
{
	CScriptSystemInternal* internal = CScriptSystemInternal::m_pInstance;
	PyObject* output = internal ? internal->m_pOutput : nullptr;
	// Without a pending error, or below without a capture, only the bare fatal report is shown.
	if (!PyErr_Occurred()) {
		FatalErrorIf(1, "%s", "a script call failed without a Python error");
		return;
	}
	PyObject* type = nullptr;
	PyObject* value = nullptr;
	PyObject* traceback = nullptr;
	PyErr_Fetch(&type, &value, &traceback);
	// Normalizing turns the fetched values into an exception instance, so the traceback can be
	// attached to it before it is displayed.
	PyErr_NormalizeException(&type, &value, &traceback);
	if (traceback && value)
		PyException_SetTraceback(value, traceback);
	if (!output) {
		Py_XDECREF(type);
		Py_XDECREF(value);
		Py_XDECREF(traceback);
		FatalErrorIf(1, "%s", "");
		return;
	}
	// Earlier text is flushed to the log and dropped, so the capture holds only this traceback
	// when it is taken.
	FlushOutputLine(output);
	ClearOutput(output);
	// The traceback goes to the capture whatever a script made of sys.stderr;
	// PyErr_Display, unlike PyErr_Print, never ends the process on SystemExit.
	PyObject* saved = PySys_GetObject("stderr");
	Py_XINCREF(saved);
	PySys_SetObject("stderr", output);
	// While quiet, the traceback goes into the capture only and not to the log line by line.
	SetOutputQuiet(output, true);
	PyErr_Display(type, value, traceback);
	SetOutputQuiet(output, false);
	PySys_SetObject("stderr", saved);
	Py_XDECREF(saved);
	Py_XDECREF(type);
	Py_XDECREF(value);
	Py_XDECREF(traceback);
	PyErr_Clear();
	FatalErrorIf(1, "%s", TakeOutput(output));
}

// The lock is held only around compiling and evaluation; the report comes after it is released.
// With result, the caller owns the block's value, which is None for plain statements.
bool RunString(const char* code, PyObject* globals, PyObject* locals, PyObject** result, const char* fileName)
{
	if (result)
		*result = nullptr;
	CScriptSystemInternal* internal = CScriptSystemInternal::m_pInstance;
	if (internal)
		internal->m_Lock.Enter();
	PyObject* value = nullptr;
	// A compile failure leaves value null and takes the same reporting path as an error raised
	// while running.
	if (PyObject* compiled = Py_CompileString(code, fileName ? fileName : "<string>", Py_file_input)) {
		value = PyEval_EvalCode(compiled, globals, locals);
		Py_DECREF(compiled);
	}
	if (internal)
		internal->m_Lock.Leave();
	if (!value) {
		ReportPythonError();
		return false;
	}
	if (result)
		*result = value;
	else
		Py_DECREF(value);
	return true;
}

PyObject* SetPythonErrorF(PyObject* type, const char* format, ...)
{
	static char s_Text[kPythonErrorChars + 1];
	va_list args;
	va_start(args, format);
	FormatInto(s_Text, sizeof s_Text, format, args);
	va_end(args);
	PyObject* message = TextToPython(s_Text);
	if (message) {
		PyErr_SetObject(type, message);
		Py_DECREF(message);
	}
	return nullptr;
}

}  // namespace script
