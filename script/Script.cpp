// Script objects: one source file as a Python module, its text calls and its
// function calls.
#include "script/ScriptInternal.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "platform/heapwarden/Heapwarden.h"

#include <cctype>
#include <cstdio>
#include <cstring>

using script::CScriptSystemInternal;

// Takes ownership of source, a pooled buffer that the destructor frees. The run number recorded
// here is what Usable and the destructor compare with the current one; 0 means no interpreter was
// running.
CScript::CScript(const char* fileName, const char* moduleName, char* source) : m_pSource(source)
{
	snprintf(m_FileName, sizeof m_FileName, "%s", fileName ? fileName : "");
	snprintf(m_ModuleName, sizeof m_ModuleName, "%s", moduleName ? moduleName : "");
	m_uRun = script::InterpreterRun();
}

CScript::~CScript()
{
	if (m_pSource)
		memory::MemMemory.FreePooled(m_pSource);
	// The module belongs to a run that is over once the interpreter ended.
	if (m_uRun == script::InterpreterRun() && Py_IsInitialized()) {
		Py_XDECREF(m_pModule);
		// Each name slot owns one reference to its key.
		for (SNameSlot& slot : m_NameSlots)
			Py_XDECREF(slot.pKey);
	}
}

bool CScript::Usable() const
{
	// Off the script thread the call always ends here with false, after OnScriptThread has logged
	// the refusal.
	if (!script::IsScriptThread())
		return script::OnScriptThread("CScript");
	if (!m_pDictionary || m_uRun == 0 || m_uRun != script::InterpreterRun()) {
		logging.Log(base::LOG_WARN, "CScript %s: its interpreter does not run any more: nothing is run", m_ModuleName);
		return false;
	}
	return true;
}

void CScript::InitModuleDictionary()
{
	// Returns the existing module of that name if there is one, so a script created again under
	// the same name runs in the same module.
	PyObject* module = PyImport_AddModule(m_ModuleName);  // borrowed
	if (!module) {
		script::ReportPythonError();
		return;
	}
	PyObject* dictionary = PyModule_GetDict(module);
	if (!dictionary) {
		PyErr_Clear();
		script::FatalErrorIf(1, "cann't get the module dictionary for %s", m_ModuleName);
		return;
	}
	// The module gets a reference of its own, which the destructor drops; the dictionary stays
	// borrowed from it.
	Py_INCREF(module);
	m_pModule = module;
	m_pDictionary = dictionary;

	PyObject* builtins = PyImport_ImportModule("builtins");
	if (!builtins || PyDict_SetItemString(dictionary, "__builtins__", builtins) != 0) {
		PyErr_Clear();
		script::FatalErrorIf(1, "can't add __builtins__ to %s", m_ModuleName);
	}
	Py_XDECREF(builtins);
	PyObject* file = script::TextToPython(m_FileName);
	PyObject* name = script::TextToPython(m_ModuleName);
	const bool named = file && name && PyDict_SetItemString(dictionary, "__file__", file) == 0 &&
	                   PyDict_SetItemString(dictionary, "__name__", name) == 0;
	Py_XDECREF(file);
	Py_XDECREF(name);
	if (!named)
		PyErr_Clear();
	// Reports only when __file__ or __name__ could not be set.
	base::BrellAssert(!named, "Error");

	// Globals and locals are the same dictionary, so top-level definitions become module
	// attributes. A raising source is reported by RunString, and the script object is still
	// returned.
	script::RunString(m_pSource, dictionary, dictionary, nullptr, m_FileName);
}

bool CScript::ExecPythonString(const char* format, ...)
{
	if (!format || !Usable())
		return false;
	char text[kExecStringChars + 1];
	va_list args;
	va_start(args, format);
	// vsnprintf returns the full text's length, so a value above kExecStringChars means the buffer
	// holds a cut text.
	const int length = vsnprintf(text, sizeof text, format, args);
	va_end(args);
	if (length < 0 || length > kExecStringChars) {
		// A cut statement could mean something else entirely.
		base::BrellAssert(1, "CScript::ExecPythonString. String too long");
		return false;
	}
	return script::RunString(text, m_pDictionary, m_pDictionary);
}

// Searches a ring of name slots first. A slot matches when the caller passes the same pointer and
// its text still equals the stored copy, so a literal called again skips hashing, while a reused
// buffer with new text misses. The key is a new reference; found stays null when the name was too
// long to store.
PyObject* CScript::FunctionKey(const char* name, SNameSlot** found)
{
	*found = nullptr;
	for (SNameSlot& slot : m_NameSlots) {
		if (slot.pCaller == name && slot.pKey && strcmp(slot.text, name) == 0) {
			Py_INCREF(slot.pKey);
			*found = &slot;
			return slot.pKey;
		}
	}
	CScriptSystemInternal* internal = CScriptSystemInternal::m_pInstance;
	PyObject* key = internal ? internal->FunctionName(name) : PyUnicode_InternFromString(name);
	// A cut copy of a longer name could never compare equal, so such a name is not stored.
	if (key && strlen(name) <= static_cast<size_t>(kNameSlotChars)) {
		SNameSlot& slot = m_NameSlots[m_iNextNameSlot];
		m_iNextNameSlot = (m_iNextNameSlot + 1) % kNameSlots;
		// Drops the replaced slot's key and stores the new one; the next line adds the reference
		// the slot keeps.
		Py_XSETREF(slot.pKey, key);
		Py_INCREF(key);
		slot.pCaller = name;
		snprintf(slot.text, sizeof slot.text, "%s", name);
		slot.pFound = nullptr;
		slot.uVersion = 0;
		*found = &slot;
	}
	return key;
}

namespace {

// The dictionary's version: every change of its contents gives it a new
// one, never given before. 0 where the interpreter keeps none.
uint64_t DictionaryVersion(PyObject* dictionary)
{
#if PY_VERSION_HEX < 0x030C0000
	return reinterpret_cast<PyDictObject*>(dictionary)->ma_version_tag;
#else
	(void)dictionary;
	return 0;
#endif
}

}  // namespace

PyObject* CScript::FindFunction(const char* name)
{
	SNameSlot* slot = nullptr;
	PyObject* key = FunctionKey(name, &slot);
	if (!key) {
		PyErr_Clear();
		return nullptr;
	}
	// An unchanged dictionary holds what the last look-up found, alive.
	PyObject* function = nullptr;
	const uint64_t version = DictionaryVersion(m_pDictionary);
	// The borrowed pFound is alive only while the dictionary is unchanged, because the dictionary
	// holds it; a version of 0 never counts as a hit.
	if (slot && version != 0 && slot->uVersion == version) {
		function = slot->pFound;
	} else {
		function = PyDict_GetItemWithError(m_pDictionary, key);
		if (slot) {
			slot->pFound = function;
			// A miss stores version 0, so a function defined later is found on the next call.
			slot->uVersion = function ? DictionaryVersion(m_pDictionary) : 0;
		}
	}
	Py_DECREF(key);
	if (!function) {
		PyErr_Clear();
		return nullptr;
	}
	Py_INCREF(function);
	return function;
}

PyObject* CScript::CallFunction(const char* name, const char* format, ...)
{
	if (!name || !Usable())
		return nullptr;
	PyObject* function = FindFunction(name);
	if (!function)
		return nullptr;
	va_list args;
	va_start(args, format);
	PyObject* result = CallObject(function, format, &args);
	va_end(args);
	return result;
}

PyObject* CScript::CallAttributeFunction(const char* path, const char* format, ...)
{
	if (!path || !Usable())
		return nullptr;
	char name[kAttributePathChars + 1];
	const size_t length = strlen(path);
	// These rules make every dot-separated part non-empty and plain. Example: "ui.menu.Open"
	// resolves the module's ui, then menu, then Open; "ui..Open" and ".Open" are refused.
	bool valid = length > 0 && length <= static_cast<size_t>(kAttributePathChars) && path[0] != '.' &&
	             path[length - 1] != '.' && !strstr(path, "..");
	for (size_t i = 0; valid && i < length; ++i)
		valid = isalnum(static_cast<unsigned char>(path[i])) || path[i] == '_' || path[i] == '.';
	if (!valid) {
		logging.Log(base::LOG_WARN, "CScript %s: \"%.80s\" names no attribute: nothing is called", m_ModuleName, path);
		return nullptr;
	}
	memcpy(name, path, length + 1);
	PyObject* object = m_pModule;
	Py_INCREF(object);
	// Each step drops the previous object's reference; a failed attribute ends the loop with
	// object null.
	for (char* part = name; part && object;) {
		char* dot = strchr(part, '.');
		if (dot)
			*dot = 0;
		PyObject* next = PyObject_GetAttrString(object, part);
		Py_DECREF(object);
		object = next;
		part = dot ? dot + 1 : nullptr;
	}
	if (!object) {
		PyErr_Clear();
		return nullptr;
	}
	va_list args;
	va_start(args, format);
	PyObject* result = CallObject(object, format, &args);
	va_end(args);
	return result;
}

// Consumes the reference to function in every case. The arguments are new references, released
// after the call. A None result comes back as null, like a failure, but only a failure is
// reported.
PyObject* CScript::CallObject(PyObject* function, const char* format, va_list* args)
{
	PyObject* arguments[kMaxCallArguments];
	const int count = script::BuildArguments(format, args, arguments, kMaxCallArguments);
	if (count < 0) {
		Py_DECREF(function);
		script::ReportPythonError();
		return nullptr;
	}
	PyObject* result = PyObject_Vectorcall(function, arguments, static_cast<size_t>(count), nullptr);
	for (int i = 0; i < count; ++i)
		Py_DECREF(arguments[i]);
	Py_DECREF(function);
	if (!result) {
		script::ReportPythonError();
		return nullptr;
	}
	if (result == Py_None) {
		Py_DECREF(result);
		return nullptr;
	}
	return result;
}

bool CScript::HasFunction(const char* name)
{
	if (!name || !Usable())
		return false;
	// Looks in the module dictionary directly and bypasses the name slots; only Python functions
	// count, not other callables.
	PyObject* object = PyDict_GetItemString(m_pDictionary, name);  // borrowed
	return object && PyFunction_Check(object);
}

// Consumes result's reference in every case. Only ints within 64 bits convert, bool included (True
// gives 1); 2**63 overflows and gives 0 with converted false, and so does a float.
int64_t CScript::ResultToInt(PyObject* result, bool* converted)
{
	if (converted)
		*converted = false;
	if (!result)
		return 0;
	int64_t value = 0;
	if (PyLong_Check(result)) {
		int overflow = 0;
		const long long v = PyLong_AsLongLongAndOverflow(result, &overflow);
		if (overflow || (v == -1 && PyErr_Occurred())) {
			PyErr_Clear();
		} else {
			value = v;
			if (converted)
				*converted = true;
		}
	}
	Py_DECREF(result);
	return value;
}

// Only float objects convert: an int result gives 0.0 with converted false. The reference is
// consumed.
double CScript::ResultToFloat(PyObject* result, bool* converted)
{
	if (converted)
		*converted = false;
	if (!result)
		return 0.0;
	double value = 0.0;
	if (PyFloat_Check(result)) {
		value = PyFloat_AsDouble(result);
		if (converted)
			*converted = true;
	}
	Py_DECREF(result);
	return value;
}

// Only str results convert, as UTF-8 bytes with surrogate escapes turned back into their bytes;
// otherwise out stays "". The reference is consumed.
bool CScript::ResultToString(PyObject* result, base::CString& out)
{
	out = "";
	if (!result)
		return false;
	bool ok = false;
	if (PyUnicode_Check(result)) {
		if (PyObject* bytes = script::PythonToBytes(result)) {
			out.assign(PyBytes_AS_STRING(bytes), static_cast<uint32_t>(PyBytes_GET_SIZE(bytes)));
			Py_DECREF(bytes);
			ok = true;
		} else {
			PyErr_Clear();
		}
	}
	Py_DECREF(result);
	return ok;
}
