// The module "console": scripts run console commands, print, manage the
// player name, filter the console's text and add the console's window
// listener to windows of their own. Also the Python objects the
// consoles hold across calls.
#include "script/Console.h"
#include "script/ScriptInternal.h"

#include "base/InstanceMill.h"
#include "ui/App.h"

namespace script {

// Puts a new reference to object into slot, tagged in run with the interpreter run it belongs to;
// the old object is released only while its run is the current one and this is the script thread.
void HoldObject(PyObject*& slot, uint32_t& run, PyObject* object)
{
	PyObject* old = slot;
	const bool oldAlive = old && run == InterpreterRun() && InterpreterRun() != 0 && IsScriptThread();
	// A null object, no running interpreter or another thread leaves the slot empty with run 0.
	const bool take = object && InterpreterRun() != 0 && IsScriptThread();
	slot = take ? object : nullptr;
	run = take ? InterpreterRun() : 0;
	// The new reference is taken before the old one is released, so holding the same object again
	// cannot free it in between.
	if (take)
		Py_INCREF(object);
	// An object of an interpreter that has ended is gone with it.
	if (oldAlive)
		Py_DECREF(old);
}

// Returns false, leaving out unchanged, unless the filter belongs to the running interpreter, is
// called on the script thread and returns a str; only then does out receive the str's bytes.
bool CallTextFilter(PyObject* filter, uint32_t run, const char* text, size_t length, std::string& out)
{
	if (!filter || run != InterpreterRun() || InterpreterRun() == 0 || !IsScriptThread())
		return false;
	PyObject* argument = TextToPython(text, length);
	PyObject* result = argument ? PyObject_CallOneArg(filter, argument) : nullptr;
	Py_XDECREF(argument);
	PyObject* bytes = result && PyUnicode_Check(result) ? PythonToBytes(result) : nullptr;
	Py_XDECREF(result);
	if (!bytes) {
		// A failing filter leaves no Python error behind; the caller sees only false.
		PyErr_Clear();
		return false;
	}
	// The length comes from the bytes object, so embedded zero bytes are kept.
	out.assign(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
	Py_DECREF(bytes);
	return true;
}

void DropConsoleScriptObjects()
{
	// Both consoles lose their script filter.
	for (unsigned id : {base::IID_GAMECONSOLE, base::IID_KILLMESSAGECONSOLE}) {
		if (CGameConsole* console = QueryConsole(id)) {
			console->SetScriptFilter(nullptr);
			console->Release();
		}
	}
}

namespace {

// The game console for the length of one call.
class CConsoleCall
{
public:
	// Holds the reference QueryConsole returns until the call ends; it is null when there is no
	// game console.
	CConsoleCall() : m_pConsole(QueryConsole(base::IID_GAMECONSOLE)) {}
	~CConsoleCall()
	{
		if (m_pConsole)
			m_pConsole->Release();
	}
	CConsoleCall(const CConsoleCall&) = delete;
	CConsoleCall& operator=(const CConsoleCall&) = delete;

	CGameConsole* operator->() const { return m_pConsole; }
	explicit operator bool() const { return m_pConsole != nullptr; }

private:
	CGameConsole* m_pConsole;
};

PyObject* Exec(PyObject*, PyObject* args)
{
	STextArg line;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:Exec", TextArg, &line))
		return nullptr;
	// With no console the command is dropped, and None is still returned.
	if (CConsoleCall console; console)
		console->ExecCommand(line.text);
	Py_RETURN_NONE;
}

PyObject* Output(PyObject*, PyObject* args)
{
	STextArg text;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:Output", TextArg, &text))
		return nullptr;
	if (CConsoleCall console; console)
		console->Output(text.text, 1);
	Py_RETURN_NONE;
}

PyObject* ClearScreen(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	if (CConsoleCall console; console)
		console->ClearView();
	Py_RETURN_NONE;
}

PyObject* SetUserName(PyObject*, PyObject* args)
{
	STextArg name;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:SetUserName", TextArg, &name))
		return nullptr;
	if (CConsoleCall console; console)
		console->SetUserName(name.text);
	Py_RETURN_NONE;
}

PyObject* GetUserName(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	CConsoleCall console;
	// "<unknown>" is returned when there is no game console.
	return TextToPython(console ? console->GetUserName() : "<unknown>");
}

PyObject* AreNameChangesAllowed(PyObject*, PyObject*)
{
	if (!CheckScriptThread())
		return nullptr;
	CConsoleCall console;
	return PyLong_FromLong(console && console->AreNameChangesAllowed() ? 1 : 0);
}

PyObject* AllowNameChanges(PyObject*, PyObject* args)
{
	PyObject* object = nullptr;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O:AllowNameChanges", &object))
		return nullptr;
	// Any Python truth value is accepted; an exception raised while testing it is passed on.
	const int allow = PyObject_IsTrue(object);
	if (allow < 0)
		return nullptr;
	if (CConsoleCall console; console)
		console->AllowNameChanges(allow != 0);
	Py_RETURN_NONE;
}

PyObject* SetFilter(PyObject*, PyObject* args)
{
	PyObject* object = nullptr;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O:SetFilter", &object))
		return nullptr;
	// Any false value, such as None or 0, clears the filter; a true value must be callable.
	const int none = PyObject_Not(object);
	if (none < 0)
		return nullptr;
	if (!none && !PyCallable_Check(object))
		return SetPythonErrorF(PyExc_TypeError, "parameter must be callable");
	// The same filter goes to both consoles.
	for (unsigned id : {base::IID_GAMECONSOLE, base::IID_KILLMESSAGECONSOLE}) {
		if (CGameConsole* console = QueryConsole(id)) {
			console->SetScriptFilter(none ? nullptr : object);
			console->Release();
		}
	}
	Py_RETURN_NONE;
}

// The console's window listener added to or removed from the named window;
// 1 also when there is no such window.
PyObject* WindowListener(PyObject* args, bool add)
{
	STextArg name;
	// Both parse under the one name: their argument errors read the same.
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:RegisterWindowListener", TextArg, &name))
		return nullptr;
	CConsoleCall console;
	O2DS::C2DApp* app = O2DS::C2DApp::GetApp();
	// A record is looked up only while both a console and an application exist.
	O2DS::_SNamedWindow* record = console && app ? app->GetNamedWndInfo(name.text) : nullptr;
	if (O2DS::I2DWindow* window = record ? record->window : nullptr) {
		O2DS::CUICallScope scope;
		if (add)
			window->AddWindowListener(console->GetWindowListener());
		else
			window->RemoveWindowListener(console->GetWindowListener());
	}
	return PyLong_FromLong(1);
}

PyObject* RegisterWindowListener(PyObject*, PyObject* args) { return WindowListener(args, true); }
PyObject* DeRegisterWindowListener(PyObject*, PyObject* args) { return WindowListener(args, false); }

PyMethodDef g_Functions[] = {
	{"Exec", Exec, METH_VARARGS, nullptr},
	{"Output", Output, METH_VARARGS, nullptr},
	{"CLS", ClearScreen, METH_NOARGS, nullptr},
	{"SetUserName", SetUserName, METH_VARARGS, nullptr},
	{"GetUserName", GetUserName, METH_NOARGS, nullptr},
	{"AreNameChangesAllowed", AreNameChangesAllowed, METH_NOARGS, nullptr},
	{"AllowNameChanges", AllowNameChanges, METH_VARARGS, nullptr},
	{"SetFilter", SetFilter, METH_VARARGS, nullptr},
	{"RegisterWindowListener", RegisterWindowListener, METH_VARARGS, nullptr},
	{"DeRegisterWindowListener", DeRegisterWindowListener, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

// These are the same 0 and 1 that Enter in the console's input window passes to ProcessInput as
// the mode.
const SScriptConstant g_Constants[] = {
	{SScriptConstant::TYPE_LONG, "GlobalChat", 0, 0, 0.0f},
	{SScriptConstant::TYPE_LONG, "TeamChat", 1, 0, 0.0f},
	{SScriptConstant::TYPE_LONG, nullptr, 0, 0, 0.0f},
};

}  // namespace

// These tables are for the code that registers the module.
const PyMethodDef* ConsoleModuleMethods() { return g_Functions; }
const SScriptConstant* ConsoleModuleConstants() { return g_Constants; }

}  // namespace script
