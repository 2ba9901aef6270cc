// The module "o2ds": the 2D user interface for the game scripts.
#include "script/O2DSModule.h"

#include "script/Console.h"
#include "script/ScriptInternal.h"

#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "platform/os/Os.h"
#include "ui/App.h"
#include "ui/ListWidgets.h"
#include "ui/Slider.h"
#include "ui/SurfaceManager.h"
#include "ui/Widgets.h"

#include <structmember.h>

#include <set>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace script {

namespace {

using O2DS::C2DApp;
using O2DS::I2DWindow;

// -1 means not registered. Together with g_pRegisteredWith, this lets RegisterModule skip a repeat
// registration with the same system while still registering with a new one.
int g_iModuleId = -1;
IScriptSystem* g_pRegisteredWith = nullptr;

// The byte size of the zero-filled buffer that GetUniText copies a window's text into.
constexpr int kUniTextBytes = 2048;

// --- Windows by id ---

struct SPyWindow
{
	// A wrapper stores only the window id, never a pointer. Every method looks the window up
	// again, so a destroyed window yields null rather than a dangling pointer. An id of 0 means no
	// window.
	PyObject_HEAD
	uint32_t id;
};

I2DWindow* LiveWindow(uint32_t id)
{
	C2DApp* app = C2DApp::GetApp();
	// Returns null when the id is 0, there is no app, or the app does not know the id.
	I2DWindow* w = id && app ? app->GetWindowById(id) : nullptr;
	// A window that still exists but is no longer alive counts as gone.
	return w && w->IsAlive() ? w : nullptr;
}

// Treats self as an SPyWindow, so callers must check the wrapper type first, as MethodWindow and
// Widget do.
I2DWindow* WindowOf(PyObject* self) { return LiveWindow(reinterpret_cast<SPyWindow*>(self)->id); }

// --- Window listeners ---

class CWindowListenerDispatcher;
// Every dispatcher enters this set in its constructor and leaves it in its destructor.
// ReleaseO2DSTypes walks it to detach the dispatchers still alive at shutdown.
std::set<CWindowListenerDispatcher*> g_Dispatchers;

// Calls the sink's methods; holds no reference on a sink that is its own
// Python object, one on any other. Removes itself from every window it was
// added to when the object goes.
class CWindowListenerDispatcher final : public O2DS::IWindowListener
{
public:
	// m_uRun records the interpreter run at creation. live() compares against it so that
	// references from an earlier interpreter are never touched.
	explicit CWindowListenerDispatcher(PyObject* owner) : m_pOwner(owner), m_uRun(InterpreterRun())
	{
		g_Dispatchers.insert(this);
	}
	~CWindowListenerDispatcher()
	{
		g_Dispatchers.erase(this);
		// Clearing the sink drops its reference, but only while live().
		SetSink(nullptr);
	}
	CWindowListenerDispatcher(const CWindowListenerDispatcher&) = delete;
	CWindowListenerDispatcher& operator=(const CWindowListenerDispatcher&) = delete;

	void SetSink(PyObject* sink)
	{
		// Only a reference this dispatcher took is ever released.
		PyObject* old = m_bOwnsSink ? m_pSink : nullptr;
		m_pSink = sink;
		// No reference is taken when the sink is the owner itself. Otherwise the owner could never
		// reach refcount zero, and ListenerDealloc, the only path to Orphan, would never run.
		m_bOwnsSink = sink && sink != m_pOwner && live();
		if (m_bOwnsSink)
			Py_INCREF(sink);
		// The new reference is taken before the old one is dropped, so setting the same sink again
		// never lets it reach zero in between. When not live, the old pointer is forgotten without
		// a decref.
		if (old && live())
			Py_DECREF(old);
	}
	// Ids are recorded rather than pointers, so Detach can look each window up later and skip
	// those already destroyed.
	void Added(I2DWindow* window) { m_Windows.insert(window->GetId()); }
	void Removed(I2DWindow* window) { m_Windows.erase(window->GetId()); }
	// Leaves every window; the owner object is gone (or the interpreter ends).
	void Detach()
	{
		// A window that no longer exists is skipped. Only windows still known to the app get the
		// listener removed.
		for (uint32_t id : m_Windows)
			if (C2DApp* app = C2DApp::GetApp())
				if (I2DWindow* w = app->GetWindowById(id))
					w->RemoveWindowListener(this);
		m_Windows.clear();
		SetSink(nullptr);
		// Owner is cleared after SetSink, so a later sink that equals the old owner would be
		// referenced normally.
		m_pOwner = nullptr;
	}
	// Deletes now, or when the call into Python that is running returns.
	void Orphan()
	{
		Detach();
		// m_iDepth counts calls into Python currently running. A zero depth means nothing on the
		// stack still uses this object.
		if (m_iDepth == 0)
			delete this;
		else
			m_bOrphan = true;
	}

	// These events have no Python counterpart and do nothing.
	void OnRender(I2DWindow*) override {}
	// Each forwarded event calls the sink's method of the given name, with the window id as the
	// first argument.
	void OnShow(I2DWindow* w) override { call("OnShow", "(k)", id(w)); }
	void OnHide(I2DWindow* w) override { call("OnHide", "(k)", id(w)); }
	void OnClick(I2DWindow* w, O2DS::EMouseBtns b) override { call("OnClick", "(kk)", id(w), (unsigned long)b); }
	void OnDoubleClick(I2DWindow* w, O2DS::EMouseBtns b) override
	{
		call("OnDoubleClick", "(kk)", id(w), (unsigned long)b);
	}
	void OnMouseDown(I2DWindow*, O2DS::EMouseBtns) override {}
	void OnMouseUp(I2DWindow*, O2DS::EMouseBtns) override {}
	void OnSignal(I2DWindow* w, int a, int b, int c) override { call("OnSignal", "(kkii)", id(w), (unsigned long)a, b, c); }
	// The truth of the sink's OnChar result is returned to the window; a missing method or an
	// error gives false.
	bool OnChar(I2DWindow* w, uint16_t c) override { return call("OnChar", "(ki)", id(w), int(c)); }
	bool OnVirtualKeyUp(I2DWindow*, uint16_t) override { return false; }
	bool OnVirtualKeyDown(I2DWindow* w, uint16_t key) override
	{
		// Only Escape reaches Python, as OnEscapeKey. Every other key returns false without a
		// call.
		return key == O2DS::kKeyEscape && call("OnEscapeKey", "(k)", id(w));
	}
	void OnHilite(I2DWindow*, bool&) override {}

private:
	// 0 stands in for a null window.
	static unsigned long id(I2DWindow* w) { return w ? w->GetId() : 0; }
	// References may be touched only when the recorded run is still current and nonzero and the
	// call is on the script thread.
	bool live() const { return m_uRun == InterpreterRun() && InterpreterRun() != 0 && IsScriptThread(); }
	// The truth of the method's result; false when there is no sink, the
	// method is missing or it failed (its error is cleared).
	bool call(const char* method, const char* format, ...)
	{
		if (!m_pSink || !live())
			return false;
		PyObject* sink = m_pSink;
		// The extra reference keeps the sink alive if its method re-runs __init__ on the listener,
		// because ListenerInit's SetSink would otherwise release it mid-call.
		Py_INCREF(sink);
		++m_iDepth;
		va_list args;
		va_start(args, format);
		// The format is a tuple format such as "(k)", so the result is the argument tuple. On
		// failure the error is pending and the call is skipped.
		PyObject* arguments = Py_VaBuildValue(format, args);
		va_end(args);
		// A missing method leaves an AttributeError pending. It is cleared below, and the result
		// is false.
		PyObject* function = arguments ? PyObject_GetAttrString(sink, method) : nullptr;
		PyObject* result = function ? PyObject_CallObject(function, arguments) : nullptr;
		Py_XDECREF(function);
		Py_XDECREF(arguments);
		bool truth = false;
		if (result) {
			// PyObject_IsTrue returns -1 on error. Only a positive value counts as true.
			const int t = PyObject_IsTrue(result);
			truth = t > 0;
			Py_DECREF(result);
		}
		// No Python error may escape into the C++ event code that called the listener.
		if (PyErr_Occurred())
			PyErr_Clear();
		Py_DECREF(sink);  // may end the owner: the dispatcher is then orphaned
		// Only the outermost call deletes. With two nested calls, the inner one brings the depth
		// to 1 and leaves the object alive. After deletion only the local truth is used.
		if (--m_iDepth == 0 && m_bOrphan)
			delete this;
		return truth;
	}

	// Borrowed. It identifies the Python object that owns this dispatcher and is never decref'd.
	PyObject* m_pOwner;
	PyObject* m_pSink = nullptr;
	// Whether m_pSink carries a reference this dispatcher must release.
	bool m_bOwnsSink = false;
	uint32_t m_uRun;
	// The nesting depth of call(); see Orphan.
	int m_iDepth = 0;
	bool m_bOrphan = false;
	std::set<uint32_t> m_Windows;
};

// A dispatcher is created on the first __init__. PyType_GenericNew zero-fills the object, so the
// pointer is null until then.
struct SPyListener
{
	PyObject_HEAD
	CWindowListenerDispatcher* dispatcher;
};

// --- The toggle function ---

class CToggleFunction final : public O2DS::IToggleFunction
{
public:
	// CallToggle ignores the stored callable once the interpreter run differs from m_uRun.
	void Set(PyObject* callable) { HoldObject(m_pCallable, m_uRun, callable); }
	void CallToggle(const char* name, int activated) override
	{
		// No callable, a stale run or a foreign thread makes the toggle a no-op.
		if (!m_pCallable || m_uRun != InterpreterRun() || !IsScriptThread())
			return;
		// A null name is passed as an empty string, so the callable always gets (str, int).
		PyObject* result = PyObject_CallFunction(m_pCallable, "(si)", name ? name : "", activated);
		if (!result)
			ReportPythonError();
		Py_XDECREF(result);
	}

private:
	PyObject* m_pCallable = nullptr;
	uint32_t m_uRun = 0;
};
// There is a single toggle sink, so each SetToggleCallback replaces the previous callable.
CToggleFunction g_Toggle;

// --- Types ---

extern CHeapType g_WindowType, g_ListenerType, g_SliderType, g_GridType, g_RadioType, g_TextListType,
    g_ScrollViewType;

// The I2DWindow methods take I2DWindow and its direct subtypes.
bool IsWindowWrapper(PyObject* self)
{
	PyTypeObject* type = Py_TYPE(self);
	// Only I2DWindow and its direct subtypes pass. A script subclass of C2DSlider has C2DSlider as
	// tp_base and fails.
	return g_WindowType.Get() && (type == g_WindowType.Get() || type->tp_base == g_WindowType.Get());
}

// The window of an I2DWindow method: null without window (no error) or
// for another type (TypeError, *failed set).
I2DWindow* MethodWindow(PyObject* self, bool& failed)
{
	// failed is set only for a wrong self type. A valid wrapper whose window is gone returns null
	// with no error, so I2DWindow methods then do nothing quietly, unlike widget methods.
	failed = !IsWindowWrapper(self);
	if (failed) {
		SetPythonErrorF(PyExc_TypeError, "an I2DWindow method called on a %s", Py_TYPE(self)->tp_name);
		return nullptr;
	}
	return WindowOf(self);
}

// The window of a widget method: exactly that wrapper type (TypeError), a
// window that exists (RuntimeError) and of that class (TypeError).
template <class TWidget>
TWidget* Widget(PyObject* self, const CHeapType& type, const char* className)
{
	// The type check comes first, so a wrong wrapper is reported before any window lookup.
	if (!type.Is(self)) {
		SetPythonErrorF(PyExc_TypeError, "a %s method called on a %s", className, Py_TYPE(self)->tp_name);
		return nullptr;
	}
	I2DWindow* w = WindowOf(self);
	if (!w) {
		SetPythonErrorF(PyExc_RuntimeError, "%s: the window %u is gone", className,
		                unsigned(reinterpret_cast<SPyWindow*>(self)->id));
		return nullptr;
	}
	// The wrapper type alone does not prove the window's class. For example, a C2DSlider wrapper
	// made from the name of a button window fails here.
	auto* widget = dynamic_cast<TWidget*>(w);
	if (!widget)
		SetPythonErrorF(PyExc_TypeError, "%s: the window '%s' is a %s", className, w->Name(), w->GetClassNameA());
	return widget;
}

// A list of either list wrapper type.
O2DS::COwnerDrawListWidget* ListWidget(PyObject* self)
{
	// A grid wrapper is checked as a grid. Anything else goes through the text-list check, which
	// raises TypeError for any other type.
	if (g_GridType.Is(self))
		return Widget<O2DS::CXMLGridView>(self, g_GridType, "CXMLGridView");
	return Widget<O2DS::CTextWindowListWidget>(self, g_TextListType, "CTextListWidget");
}

int WindowInit(PyObject* self, PyObject* args, PyObject* keywords)
{
	static const char* kKeywords[] = {"name", nullptr};
	const char* name = nullptr;
	// The name may also be passed as a keyword, name="...".
	if (!PyArg_ParseTupleAndKeywords(args, keywords, "s", const_cast<char**>(kKeywords), &name))
		return -1;
	C2DApp* app = C2DApp::GetApp();
	O2DS::_SNamedWindow* info = app ? app->GetNamedWndInfo(name) : nullptr;
	// An unknown name, a named entry without a window, or no app gives id 0 without an error. The
	// wrapper is built, but its methods find no window.
	reinterpret_cast<SPyWindow*>(self)->id = info && info->window ? info->window->GetId() : 0;
	return 0;
}

PyObject* WindowRepr(PyObject* self, const char* form)
{
	// Only the id is formatted; the "pointer" in the text is a label.
	return PyUnicode_FromFormat(form, int(reinterpret_cast<SPyWindow*>(self)->id));
}

PyObject* WindowReprBase(PyObject* self) { return WindowRepr(self, "I2DWindow -> pointer: %d"); }
PyObject* SliderRepr(PyObject* self) { return WindowRepr(self, "SPyC2DSlider -> pointer: %d"); }
PyObject* GridRepr(PyObject* self) { return WindowRepr(self, "SPyCXMLGridView -> pointer: %d"); }
PyObject* RadioRepr(PyObject* self) { return WindowRepr(self, "SPyC2DRadioButton -> pointer: %d"); }
PyObject* TextListRepr(PyObject* self) { return WindowRepr(self, "SPyCTextWindowListWidget -> pointer: %d"); }
PyObject* ScrollViewRepr(PyObject* self) { return WindowRepr(self, "SPyC2DScrollView -> pointer: %d"); }

void WindowDealloc(PyObject* self) { FreeHeapObject(self); }

// --- I2DWindow methods ---

#define KQ_WINDOW_OR_RETURN(w)                 \
	bool failed_ = false;                      \
	I2DWindow* w = MethodWindow(self, failed_); \
	if (failed_)                               \
		return nullptr;                        \
	O2DS::CUICallScope scope_;

// A missing window makes the action a no-op that still returns None.
template <void (*Act)(I2DWindow*)>
PyObject* Command(PyObject* self, PyObject*)
{
	KQ_WINDOW_OR_RETURN(w)
	if (w)
		Act(w);
	Py_RETURN_NONE;
}

// A gone window reads as 0.
template <bool (*Read)(const I2DWindow*)>
PyObject* Flag(PyObject* self, PyObject*)
{
	KQ_WINDOW_OR_RETURN(w)
	return PyLong_FromLong(w && Read(w) ? 1 : 0);
}

// These small functions exist so Command and Flag can take them as template arguments.
void DoShow(I2DWindow* w) { w->Show(true); }
void DoHide(I2DWindow* w) { w->Hide(true); }
void DoEnable(I2DWindow* w) { w->Enable(); }
void DoDisable(I2DWindow* w) { w->Disable(); }
void DoEnableRendering(I2DWindow* w) { w->EnableRendering(); }
void DoDisableRendering(I2DWindow* w) { w->DisableRendering(); }
void DoLayout(I2DWindow* w) { w->Layout(); }
bool IsVisible(const I2DWindow* w) { return w->Visible(); }
bool IsEnabled(const I2DWindow* w) { return w->IsEnabled(); }
bool IsRendering(const I2DWindow* w) { return w->RenderingEnabled(); }

PyObject* SetUniText(PyObject* self, PyObject* args)
{
	const char* text = nullptr;
	// Arguments are parsed before self's type is checked. 'z' accepts None, which leaves the text
	// unchanged.
	if (!PyArg_ParseTuple(args, "z:SetWindowText", &text))
		return nullptr;
	KQ_WINDOW_OR_RETURN(w)
	if (w && text)
		w->SetUniText(base::CUniString(text));
	Py_RETURN_NONE;
}

PyObject* GetUniText(PyObject* self, PyObject*)
{
	KQ_WINDOW_OR_RETURN(w)
	char buffer[kUniTextBytes] = {};
	if (w)
		w->GetUniText().ToCharBuffer(buffer, sizeof buffer);
	return TextToPython(buffer);
}

// Gives the left and top corner followed by the size, not the far corner.
PyObject* RectTuple(const O2DS::C2DRect& r) { return Py_BuildValue("(iiii)", r.left, r.top, r.Width(), r.Height()); }

PyObject* GetScreenDimension(PyObject* self, PyObject*)
{
	KQ_WINDOW_OR_RETURN(w)
	if (!w)
		return SetPythonErrorF(PyExc_RuntimeError, "GetScreenDimension: no window");
	return RectTuple(w->GetScreenRect());
}

PyObject* GetClientRect(PyObject* self, PyObject*)
{
	KQ_WINDOW_OR_RETURN(w)
	if (!w)
		return SetPythonErrorF(PyExc_RuntimeError, "GetClientRect: no window");
	return RectTuple(w->GetClientRect());
}

PyObject* SetScreenDimension(PyObject* self, PyObject* args)
{
	int x = 0, y = 0, width = 0, height = 0;
	if (!PyArg_ParseTuple(args, "iiii:SetScreenDimension", &x, &y, &width, &height))
		return nullptr;
	KQ_WINDOW_OR_RETURN(w)
	if (w) {
		// A negative width or height becomes 0, and values above kMaxLayoutCoordinate are capped.
		w->SetClientSize(uint32_t(std::clamp(width, 0, O2DS::kMaxLayoutCoordinate)),
		                 uint32_t(std::clamp(height, 0, O2DS::kMaxLayoutCoordinate)));
		// The window is looked up again because resizing can run other code that destroys it. The
		// move happens only if the id still maps to the same live window.
		if (LiveWindow(reinterpret_cast<SPyWindow*>(self)->id) == w)
			w->MoveTo(std::clamp(x, -O2DS::kMaxLayoutCoordinate, O2DS::kMaxLayoutCoordinate),
			          std::clamp(y, -O2DS::kMaxLayoutCoordinate, O2DS::kMaxLayoutCoordinate));
	}
	Py_RETURN_NONE;
}

CWindowListenerDispatcher* DispatcherOf(PyObject* listener)
{
	// PyObject_TypeCheck accepts script subclasses of IWindowListener, unlike the exact checks on
	// window types.
	if (!g_ListenerType.Get() || !PyObject_TypeCheck(listener, g_ListenerType.Get())) {
		SetPythonErrorF(PyExc_TypeError, "the argument must be an IWindowListener object");
		return nullptr;
	}
	CWindowListenerDispatcher* d = reinterpret_cast<SPyListener*>(listener)->dispatcher;
	// The dispatcher is null when __init__ never ran, for example a subclass whose __init__ does
	// not call the base.
	if (!d)
		SetPythonErrorF(PyExc_RuntimeError, "the IWindowListener was not initialised");
	return d;
}

// Adds (or removes) the listener's dispatcher in the window's list.
template <bool Add>
PyObject* ChangeWindowListener(PyObject* self, PyObject* args)
{
	PyObject* listener = nullptr;
	if (!PyArg_ParseTuple(args, Add ? "O:AddWindowListener" : "O:RemoveWindowListener", &listener))
		return nullptr;
	// The listener is validated before the window, so a bad listener raises even for a gone
	// window.
	CWindowListenerDispatcher* d = DispatcherOf(listener);
	if (!d)
		return nullptr;
	KQ_WINDOW_OR_RETURN(w)
	if (w && Add) {
		w->AddWindowListener(d);
		// Recording the window lets Detach remove the listener from it later. For a gone window
		// neither branch runs.
		d->Added(w);
	} else if (w) {
		w->RemoveWindowListener(d);
		d->Removed(w);
	}
	Py_RETURN_NONE;
}

PyObject* KeyboardExclusive(PyObject* self, PyObject* args)
{
	// The flag defaults to 1, so KeyboardExclusive() with no argument turns exclusivity on.
	int flag = 1;
	if (!PyArg_ParseTuple(args, "|i:KeyboardExclusive", &flag))
		return nullptr;
	KQ_WINDOW_OR_RETURN(w)
	if (w)
		w->KeyboardExklusive(flag != 0);
	Py_RETURN_NONE;
}

PyObject* GetWindowLong(PyObject* self, PyObject*)
{
	KQ_WINDOW_OR_RETURN(w)
	return PyLong_FromUnsignedLong(w ? w->GetWindowLongA() : 0);
}

PyObject* SetWindowLong(PyObject* self, PyObject* args)
{
	unsigned long value = 0;
	// The 'k' value is cut to 32 bits when stored.
	if (!PyArg_ParseTuple(args, "k:SetWindowLong", &value))
		return nullptr;
	KQ_WINDOW_OR_RETURN(w)
	if (w)
		w->SetWindowLongA(uint32_t(value));
	Py_RETURN_NONE;
}

PyObject* SetForeColor(PyObject* self, PyObject* args)
{
	const char* text = nullptr;
	if (!PyArg_ParseTuple(args, "s:SetForeColor", &text))
		return nullptr;
	KQ_WINDOW_OR_RETURN(w)
	if (w)
		w->SetForeColor(uint32_t(strtoul(text, nullptr, 16)));
	Py_RETURN_NONE;
}

PyObject* Signal(PyObject* self, PyObject* args)
{
	int value = 0;
	if (!PyArg_ParseTuple(args, "i:Signal", &value))
		return nullptr;
	KQ_WINDOW_OR_RETURN(w)
	if (w)
		w->Signal(value, 0, 0);
	Py_RETURN_NONE;
}

PyObject* MoveTo(PyObject* self, PyObject* args)
{
	int x = 0, y = 0;
	if (!PyArg_ParseTuple(args, "ii:MoveTo", &x, &y))
		return nullptr;
	KQ_WINDOW_OR_RETURN(w)
	if (w)
		w->MoveTo(std::clamp(x, -O2DS::kMaxLayoutCoordinate, O2DS::kMaxLayoutCoordinate),
		          std::clamp(y, -O2DS::kMaxLayoutCoordinate, O2DS::kMaxLayoutCoordinate));
	Py_RETURN_NONE;
}

PyObject* BreakWindow(PyObject* self, PyObject* args)
{
	const char* text = nullptr;
	if (!PyArg_ParseTuple(args, "s:BreakWindow", &text))
		return nullptr;
	// Only the wrapper type is checked; the window need not exist.
	if (!IsWindowWrapper(self))
		return SetPythonErrorF(PyExc_TypeError, "an I2DWindow method called on a %s", Py_TYPE(self)->tp_name);
	logging.Log(base::LOG_INFO, "Break: %s", text);
	// Logs the text and then shows a message box with only an OK button.
	os::MessageBox("Break:", text, os::MB_STYLE_OK);
	Py_RETURN_NONE;
}

PyMethodDef g_WindowMethods[] = {
	{"Show", Command<DoShow>, METH_NOARGS, nullptr},
	{"Hide", Command<DoHide>, METH_NOARGS, nullptr},
	{"Enable", Command<DoEnable>, METH_NOARGS, nullptr},
	{"Disable", Command<DoDisable>, METH_NOARGS, nullptr},
	{"Visible", Flag<IsVisible>, METH_NOARGS, nullptr},
	{"Enabled", Flag<IsEnabled>, METH_NOARGS, nullptr},
	{"RenderingEnabled", Flag<IsRendering>, METH_NOARGS, nullptr},
	{"EnableRendering", Command<DoEnableRendering>, METH_NOARGS, nullptr},
	{"DisableRendering", Command<DoDisableRendering>, METH_NOARGS, nullptr},
	{"SetUniText", SetUniText, METH_VARARGS, nullptr},
	{"GetUniText", GetUniText, METH_NOARGS, nullptr},
	{"GetScreenDimension", GetScreenDimension, METH_NOARGS, nullptr},
	{"SetScreenDimension", SetScreenDimension, METH_VARARGS, nullptr},
	{"GetClientRect", GetClientRect, METH_NOARGS, nullptr},
	{"AddWindowListener", ChangeWindowListener<true>, METH_VARARGS, nullptr},
	{"RemoveWindowListener", ChangeWindowListener<false>, METH_VARARGS, nullptr},
	{"KeyboardExclusive", KeyboardExclusive, METH_VARARGS, nullptr},
	{"GetWindowLong", GetWindowLong, METH_NOARGS, nullptr},
	{"SetWindowLong", SetWindowLong, METH_VARARGS, nullptr},
	{"SetForeColor", SetForeColor, METH_VARARGS, nullptr},
	{"Signal", Signal, METH_VARARGS, nullptr},
	{"MoveTo", MoveTo, METH_VARARGS, nullptr},
	{"Layout", Command<DoLayout>, METH_NOARGS, nullptr},
	{"BreakWindow", BreakWindow, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

// A read-only unsigned view of the stored id; 0 when the name was unknown.
PyMemberDef g_WindowMembers[] = {
	{"ID", T_UINT, offsetof(SPyWindow, id), READONLY, "ID (this pointer)"},
	{nullptr, 0, 0, 0, nullptr},
};

// --- Slider, radio button, scroll view ---

#define KQ_WIDGET_OR_RETURN(T, w, type, name) \
	O2DS::CUICallScope scope_;                \
	T* w = Widget<T>(self, type, name);       \
	if (!w)                                   \
		return nullptr;

PyObject* SliderSetPos(PyObject* self, PyObject* args)
{
	int value = 0;
	if (!PyArg_ParseTuple(args, "i:SetPos", &value))
		return nullptr;
	// Widget methods raise when the window is gone, through Widget's RuntimeError.
	KQ_WIDGET_OR_RETURN(O2DS::C2DSlider, s, g_SliderType, "C2DSlider")
	s->SetPos(value);
	Py_RETURN_NONE;
}

PyObject* SliderGetPos(PyObject* self, PyObject*)
{
	KQ_WIDGET_OR_RETURN(O2DS::C2DSlider, s, g_SliderType, "C2DSlider")
	return PyLong_FromLong(s->GetPos());
}

PyObject* SliderSetRange(PyObject* self, PyObject* args)
{
	int minimum = 0, maximum = 0;
	if (!PyArg_ParseTuple(args, "ii:SetRange", &minimum, &maximum))
		return nullptr;
	KQ_WIDGET_OR_RETURN(O2DS::C2DSlider, s, g_SliderType, "C2DSlider")
	s->SetRange(minimum, maximum);
	Py_RETURN_NONE;
}

PyObject* SliderSetStep(PyObject* self, PyObject* args)
{
	int step = 0;
	if (!PyArg_ParseTuple(args, "i:SetStep", &step))
		return nullptr;
	KQ_WIDGET_OR_RETURN(O2DS::C2DSlider, s, g_SliderType, "C2DSlider")
	s->SetStep(step);
	Py_RETURN_NONE;
}

PyMethodDef g_SliderMethods[] = {
	{"SetPos", SliderSetPos, METH_VARARGS, nullptr},
	{"GetPos", SliderGetPos, METH_NOARGS, nullptr},
	{"SetRange", SliderSetRange, METH_VARARGS, nullptr},
	{"SetStep", SliderSetStep, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

// The member-function pointer picks which no-argument radio button action runs.
template <void (O2DS::C2DRadioButton::*Act)()>
PyObject* RadioCommand(PyObject* self, PyObject*)
{
	KQ_WIDGET_OR_RETURN(O2DS::C2DRadioButton, r, g_RadioType, "C2DRadioButton")
	(r->*Act)();
	Py_RETURN_NONE;
}

PyObject* RadioIsChecked(PyObject* self, PyObject*)
{
	KQ_WIDGET_OR_RETURN(O2DS::C2DRadioButton, r, g_RadioType, "C2DRadioButton")
	return Py_BuildValue("l", long(r->IsChecked() ? 1 : 0));
}

PyMethodDef g_RadioMethods[] = {
	{"Check", RadioCommand<&O2DS::C2DRadioButton::Check>, METH_NOARGS, nullptr},
	{"UnCheck", RadioCommand<&O2DS::C2DRadioButton::UnCheck>, METH_NOARGS, nullptr},
	{"Toggle", RadioCommand<&O2DS::C2DRadioButton::Toggle>, METH_NOARGS, nullptr},
	{"IsChecked", RadioIsChecked, METH_NOARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

PyObject* ScrollViewScroll(PyObject* self, PyObject* args)
{
	int value = 0;
	if (!PyArg_ParseTuple(args, "i:Scroll", &value))
		return nullptr;
	KQ_WIDGET_OR_RETURN(O2DS::C2DScrollView, v, g_ScrollViewType, "C2DScrollView")
	v->Scroll(uint32_t(value));
	Py_RETURN_NONE;
}

PyMethodDef g_ScrollViewMethods[] = {
	{"Scroll", ScrollViewScroll, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

// --- The methods both lists share ---

#define KQ_LIST_OR_RETURN(l)                  \
	O2DS::CUICallScope scope_;                \
	O2DS::COwnerDrawListWidget* l = ListWidget(self); \
	if (!l)                                   \
		return nullptr;

PyObject* ListEnableItem(PyObject* self, PyObject* args)
{
	unsigned long index = 0;
	int flag = 0;
	// Both the index and the flag are required; any nonzero flag enables the item.
	if (!PyArg_ParseTuple(args, "ki:EnableItem", &index, &flag))
		return nullptr;
	KQ_LIST_OR_RETURN(l)
	l->enableItem(uint32_t(index), flag != 0);
	Py_RETURN_NONE;
}

PyObject* ListClear(PyObject* self, PyObject*)
{
	KQ_LIST_OR_RETURN(l)
	l->clear();
	Py_RETURN_NONE;
}

PyObject* ListSelectedIndex(PyObject* self, PyObject*)
{
	KQ_LIST_OR_RETURN(l)
	return PyLong_FromLong(int32_t(l->getIndexOfSelectedItem()));
}

PyObject* ListGetUserData(PyObject* self, PyObject* args)
{
	int index = 0;
	if (!PyArg_ParseTuple(args, "i:GetUserData", &index))
		return nullptr;
	KQ_LIST_OR_RETURN(l)
	return PyLong_FromUnsignedLong(l->getUserData(uint32_t(index)));
}

PyObject* ListFindItem(PyObject* self, PyObject* args)
{
	unsigned long value = 0;
	if (!PyArg_ParseTuple(args, "k:FindItemByUserData", &value))
		return nullptr;
	KQ_LIST_OR_RETURN(l)
	return PyLong_FromLong(int32_t(l->findItemByUserData(uint32_t(value))));
}

PyObject* ListSelectItem(PyObject* self, PyObject* args)
{
	int index = 0;
	if (!PyArg_ParseTuple(args, "i:SetPosition", &index))
		return nullptr;
	KQ_LIST_OR_RETURN(l)
	l->selectItem(uint32_t(index), true);
	Py_RETURN_NONE;
}

// --- CXMLGridView ---

#define KQ_GRID_OR_RETURN(g) KQ_WIDGET_OR_RETURN(O2DS::CXMLGridView, g, g_GridType, "CXMLGridView")

PyObject* GridAddRow(PyObject* self, PyObject* args)
{
	unsigned long value = 0;
	if (!PyArg_ParseTuple(args, "k:AddRow", &value))
		return nullptr;
	KQ_GRID_OR_RETURN(g)
	g->AddRow(uint32_t(value));
	Py_RETURN_NONE;
}

// SetItem and SetItemText: a row, a column and a text. Both parse as
// "kis:SetItem", so that argument errors of either name SetItem().
template <class TSet>
PyObject* GridSetCell(PyObject* self, PyObject* args, TSet set)
{
	unsigned long row = 0;
	int column = 0;
	const char* text = nullptr;
	if (!PyArg_ParseTuple(args, "kis:SetItem", &row, &column, &text))
		return nullptr;
	KQ_GRID_OR_RETURN(g)
	set(*g, uint32_t(row), column, text);
	Py_RETURN_NONE;
}

PyObject* GridSetItem(PyObject* self, PyObject* args)
{
	return GridSetCell(self, args, [](O2DS::CXMLGridView& g, uint32_t row, int column, const char* text) {
		// Passes the C text straight through.
		g.SetItem(row, column, text);
	});
}

PyObject* GridSetItemText(PyObject* self, PyObject* args)
{
	return GridSetCell(self, args, [](O2DS::CXMLGridView& g, uint32_t row, int column, const char* text) {
		// Wraps the text in a base::CString first.
		g.SetItemText(row, column, base::CString(text));
	});
}

PyObject* GridSetColumnState(PyObject* self, PyObject* args)
{
	int column = 0, state = 0, flag = 0;
	unsigned long flags = 0;
	if (!PyArg_ParseTuple(args, "iii|k:SetColumnState", &column, &state, &flag, &flags))
		return nullptr;
	KQ_GRID_OR_RETURN(g)
	g->SetColumnState(column, state, flag != 0, flags ? uint32_t(flags) : O2DS::TEXT_LEFT | O2DS::TEXT_TOP);
	Py_RETURN_NONE;
}

PyObject* GridSetColumnStateEx(PyObject* self, PyObject* args)
{
	int column = 0, flag = 0;
	if (!PyArg_ParseTuple(args, "ii:SetColumnStateEx", &column, &flag))
		return nullptr;
	KQ_GRID_OR_RETURN(g)
	g->SetColumnStateEx(column, flag != 0);
	Py_RETURN_NONE;
}

template <bool Markup>
PyObject* GridSetHeader(PyObject* self, PyObject* args)
{
	int column = 0;
	const char* text = nullptr;
	unsigned long flags = 0;
	// The template flag picks both the parse name and the grid call. Omitted flags are passed as 0
	// unchanged, unlike SetColumnState.
	if (!PyArg_ParseTuple(args, Markup ? "is|k:SetHeaderItem" : "is|k:SetHeaderItemText", &column, &text, &flags))
		return nullptr;
	KQ_GRID_OR_RETURN(g)
	if (Markup)
		g->SetHeaderItem(column, text, uint32_t(flags));
	else
		g->SetHeaderItemText(column, text, uint32_t(flags));
	Py_RETURN_NONE;
}

// The context that CallCompare receives through a void pointer.
struct SSortCall
{
	PyObject* callable;
};

bool CallCompare(void* context, uint32_t a, uint32_t b)
{
	PyObject* result = PyObject_CallFunction(static_cast<SSortCall*>(context)->callable, "(kk)", (unsigned long)a,
	                                         (unsigned long)b);
	// A failed call or a failed truth test counts as false, meaning not less.
	const int truth = result ? PyObject_IsTrue(result) : 0;
	Py_XDECREF(result);
	// The error is cleared so that the sort keeps going and no error leaks out.
	if (PyErr_Occurred())
		PyErr_Clear();
	return truth > 0;
}

bool RankCompare(void* context, uint32_t a, uint32_t b)
{
	// Duplicate user values share the last rank assigned. For example, values [7, 3, 7] give ranks
	// {7: 2, 3: 1}, so both 7 rows compare equal.
	const auto& ranks = *static_cast<std::unordered_map<uint32_t, size_t>*>(context);
	// at() would throw for an unknown value. This cannot happen because the ranks are applied only
	// to a grid whose change count matches the copy that was sorted.
	return ranks.at(a) < ranks.at(b);
}

// The callable sorts a copy of the user values, so that it may change the
// grid while it runs; the order is applied only when the grid is unchanged.
PyObject* GridSortListItems(PyObject* self, PyObject* args)
{
	PyObject* callable = nullptr;
	if (!PyArg_ParseTuple(args, "O:SortListItems", &callable))
		return nullptr;
	if (!PyCallable_Check(callable))
		return SetPythonErrorF(PyExc_TypeError, "parameter must be callable");
	KQ_GRID_OR_RETURN(g)
	const uint32_t id = g->GetId();
	const uint32_t changes = g->ChangeCount();
	std::vector<uint32_t> values;
	for (uint32_t i = 0; i < g->getItemCount(); ++i)
		values.push_back(g->getUserData(i));
	SSortCall call{callable};
	// The extra reference keeps the callable alive for the whole sort, even if the comparator
	// rebinds the script's own reference.
	Py_INCREF(callable);
	O2DS::SafeStableSort(values, [&](uint32_t a, uint32_t b) { return CallCompare(&call, a, b); });
	Py_DECREF(callable);
	// If the grid is gone or was changed during the sort, the computed order is dropped and None
	// is returned without an error.
	if (LiveWindow(id) != g || g->ChangeCount() != changes)
		Py_RETURN_NONE;
	std::unordered_map<uint32_t, size_t> ranks;
	for (size_t i = 0; i < values.size(); ++i)
		ranks[values[i]] = i;
	// The grid sorts with RankCompare, so it runs no Python.
	g->SortListItems(RankCompare, O2DS::COwnerDrawListWidget::SORT_ASCENDING, &ranks);
	Py_RETURN_NONE;
}

PyObject* GridSelectedColumn(PyObject* self, PyObject*)
{
	KQ_GRID_OR_RETURN(g)
	return PyLong_FromLong(g->GetSelectedColumn());
}

PyObject* GridSetPosition(PyObject* self, PyObject* args)
{
	int position = 0;
	if (!PyArg_ParseTuple(args, "i:SetPosition", &position))
		return nullptr;
	KQ_GRID_OR_RETURN(g)
	g->setPosition(position);
	Py_RETURN_NONE;
}

PyObject* GridItemCount(PyObject* self, PyObject*)
{
	KQ_GRID_OR_RETURN(g)
	return PyLong_FromLong(long(g->getItemCount()));
}

PyObject* GridClearSelection(PyObject* self, PyObject* args)
{
	unsigned long index = 0;
	if (!PyArg_ParseTuple(args, "k:ClearSelection", &index))
		return nullptr;
	KQ_GRID_OR_RETURN(g)
	if (uint32_t(index) != O2DS::kNoItem)
		g->clearSelection(uint32_t(index));
	Py_RETURN_NONE;
}

PyObject* GridRemoveRow(PyObject* self, PyObject* args)
{
	unsigned long value = 0;
	if (!PyArg_ParseTuple(args, "k:RemoveRow", &value))
		return nullptr;
	KQ_GRID_OR_RETURN(g)
	const uint32_t index = g->findItemByUserData(uint32_t(value));
	// Returns 1 when a row was deleted and 0 when no row has that value.
	if (index == O2DS::kNoItem)
		return PyLong_FromLong(0);
	g->deleteItem(index);
	return PyLong_FromLong(1);
}

// Along with grid-only methods, the grid exposes the list methods it shares with the text list
// through ListWidget.
PyMethodDef g_GridMethods[] = {
	{"AddRow", GridAddRow, METH_VARARGS, nullptr},
	{"SetItem", GridSetItem, METH_VARARGS, nullptr},
	{"SetItemText", GridSetItemText, METH_VARARGS, nullptr},
	{"SetColumnStateEx", GridSetColumnStateEx, METH_VARARGS, nullptr},
	{"Clear", ListClear, METH_NOARGS, nullptr},
	{"GetIndexOfSelectedItem", ListSelectedIndex, METH_NOARGS, nullptr},
	{"GetUserData", ListGetUserData, METH_VARARGS, nullptr},
	{"FindItemByUserData", ListFindItem, METH_VARARGS, nullptr},
	{"SortListItems", GridSortListItems, METH_VARARGS, nullptr},
	{"GetSelectedColumn", GridSelectedColumn, METH_NOARGS, nullptr},
	{"SetPosition", GridSetPosition, METH_VARARGS, nullptr},
	{"GetItemCount", GridItemCount, METH_NOARGS, nullptr},
	{"SelectItem", ListSelectItem, METH_VARARGS, nullptr},
	{"EnableItem", ListEnableItem, METH_VARARGS, nullptr},
	{"ClearSelection", GridClearSelection, METH_VARARGS, nullptr},
	{"RemoveRow", GridRemoveRow, METH_VARARGS, nullptr},
	{"SetColumnState", GridSetColumnState, METH_VARARGS, nullptr},
	{"SetHeaderItem", GridSetHeader<true>, METH_VARARGS, nullptr},
	{"SetHeaderItemText", GridSetHeader<false>, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

// --- CTextListWidget ---

#define KQ_TEXTLIST_OR_RETURN(t) \
	KQ_WIDGET_OR_RETURN(O2DS::CTextWindowListWidget, t, g_TextListType, "CTextListWidget")

PyObject* TextListSetItemText(PyObject* self, PyObject* args)
{
	unsigned long index = 0;
	const char* text = nullptr;
	if (!PyArg_ParseTuple(args, "ks:SetItemText", &index, &text))
		return nullptr;
	KQ_TEXTLIST_OR_RETURN(t)
	if (base::CString* record = t->getString(uint32_t(index)))
		*record = text;
	Py_RETURN_NONE;
}

PyObject* TextListGetItemText(PyObject* self, PyObject* args)
{
	unsigned long index = 0;
	if (!PyArg_ParseTuple(args, "k:GetItemText", &index))
		return nullptr;
	KQ_TEXTLIST_OR_RETURN(t)
	const base::CString* record = t->getString(uint32_t(index));
	// A missing record reads as an empty string.
	return TextToPython(record ? record->c_str() : "");
}

PyObject* TextListAddItem(PyObject* self, PyObject* args)
{
	unsigned long value = 0;
	if (!PyArg_ParseTuple(args, "k:AddItem", &value))
		return nullptr;
	KQ_TEXTLIST_OR_RETURN(t)
	t->addItem(uint32_t(value));
	Py_RETURN_NONE;
}

PyMethodDef g_TextListMethods[] = {
	{"EnableItem", ListEnableItem, METH_VARARGS, nullptr},
	{"SetItemText", TextListSetItemText, METH_VARARGS, nullptr},
	{"GetItemText", TextListGetItemText, METH_VARARGS, nullptr},
	{"AddItem", TextListAddItem, METH_VARARGS, nullptr},
	{"Clear", ListClear, METH_NOARGS, nullptr},
	{"GetIndexOfSelectedItem", ListSelectedIndex, METH_NOARGS, nullptr},
	{"GetUserData", ListGetUserData, METH_VARARGS, nullptr},
	{"FindItemByUserData", ListFindItem, METH_VARARGS, nullptr},
	{"SelectItem", ListSelectItem, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

// --- IWindowListener ---

int ListenerInit(PyObject* self, PyObject* args, PyObject* keywords)
{
	static const char* kKeywords[] = {"sink", nullptr};
	PyObject* sink = nullptr;
	if (!PyArg_ParseTupleAndKeywords(args, keywords, "O", const_cast<char**>(kKeywords), &sink))
		return -1;
	auto* listener = reinterpret_cast<SPyListener*>(self);
	// A second __init__ keeps the existing dispatcher and only swaps its sink. Passing self as
	// owner means a sink that is the listener itself holds no reference.
	if (!listener->dispatcher)
		listener->dispatcher = new CWindowListenerDispatcher(self);
	listener->dispatcher->SetSink(sink);
	return 0;
}

void ListenerDealloc(PyObject* self)
{
	auto* listener = reinterpret_cast<SPyListener*>(self);
	// The object leaves garbage-collector tracking before Orphan, which can run Python through
	// SetSink's decref.
	PyObject_GC_UnTrack(self);
	if (listener->dispatcher)
		listener->dispatcher->Orphan();
	// Orphan may have deleted the dispatcher already, or deferred that to a running call; either
	// way the object forgets it.
	listener->dispatcher = nullptr;
	FreeHeapObject(self);
}

int ListenerTraverse(PyObject* self, visitproc visit, void* arg)
{
	// Only the type is visited, as heap-type instances must; the reference the dispatcher holds is
	// not reported.
	Py_VISIT(Py_TYPE(self));
	return 0;
}

PyObject* ListenerRepr(PyObject*) { return PyUnicode_FromString("CWindowListenerDispatcher"); }

// --- Type specs ---

PyType_Slot g_WindowSlots[] = {
	{Py_tp_init, reinterpret_cast<void*>(WindowInit)},
	{Py_tp_new, reinterpret_cast<void*>(PyType_GenericNew)},
	{Py_tp_dealloc, reinterpret_cast<void*>(WindowDealloc)},
	{Py_tp_repr, reinterpret_cast<void*>(WindowReprBase)},
	{Py_tp_methods, g_WindowMethods},
	{Py_tp_members, g_WindowMembers},
	{Py_tp_doc, const_cast<char*>("I2DWindow wrapper class")},
	{0, nullptr},
};
// The five widget types derive from it, which needs the base-type flag while
// they are made; CreateO2DSTypes takes it away after (scripts cannot derive
// from I2DWindow itself).
PyType_Spec g_WindowSpec = {"o2ds.I2DWindow", sizeof(SPyWindow), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
                            g_WindowSlots};

PyType_Slot g_ListenerSlots[] = {
	{Py_tp_init, reinterpret_cast<void*>(ListenerInit)},
	{Py_tp_new, reinterpret_cast<void*>(PyType_GenericNew)},
	{Py_tp_dealloc, reinterpret_cast<void*>(ListenerDealloc)},
	{Py_tp_traverse, reinterpret_cast<void*>(ListenerTraverse)},
	{Py_tp_repr, reinterpret_cast<void*>(ListenerRepr)},
	{Py_tp_doc, const_cast<char*>("IWindowListener wrapper class")},
	{0, nullptr},
};
// BASETYPE lets scripts subclass the listener. HAVE_GC pairs with the traverse slot and with the
// untrack in ListenerDealloc.
PyType_Spec g_ListenerSpec = {"o2ds.IWindowListener", sizeof(SPyListener), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC, g_ListenerSlots};

// These specs give no init, new or dealloc slot, so those come from the I2DWindow base that
// CreateO2DSTypes passes. Each widget object has the same SPyWindow layout.
#define KQ_WIDGET_SPEC(var, name, doc, repr, methods)                                                             \
	PyType_Slot var##Slots[] = {                                                                                  \
		{Py_tp_repr, reinterpret_cast<void*>(repr)},                                                              \
		{Py_tp_methods, methods},                                                                                 \
		{Py_tp_doc, const_cast<char*>(doc)},                                                                      \
		{0, nullptr},                                                                                             \
	};                                                                                                            \
	PyType_Spec var##Spec = {"o2ds." name, sizeof(SPyWindow), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,       \
	                         var##Slots};

KQ_WIDGET_SPEC(g_Slider, "C2DSlider", "C2DSlider wrapper class", SliderRepr, g_SliderMethods)
KQ_WIDGET_SPEC(g_Grid, "CXMLGridView", "CXMLGridView wrapper class", GridRepr, g_GridMethods)
KQ_WIDGET_SPEC(g_Radio, "C2DRadioButton", "C2DRadioButton wrapper class", RadioRepr, g_RadioMethods)
KQ_WIDGET_SPEC(g_TextList, "CTextListWidget", "CGUITextWindowListWidget wrapper class", TextListRepr,
               g_TextListMethods)
KQ_WIDGET_SPEC(g_ScrollView, "C2DScrollView", "C2DScrollView wrapper class", ScrollViewRepr, g_ScrollViewMethods)

CHeapType g_WindowType(&g_WindowSpec);
CHeapType g_ListenerType(&g_ListenerSpec);
CHeapType g_SliderType(&g_SliderSpec);
CHeapType g_GridType(&g_GridSpec);
CHeapType g_RadioType(&g_RadioSpec);
CHeapType g_TextListType(&g_TextListSpec);
CHeapType g_ScrollViewType(&g_ScrollViewSpec);

struct SNamedType
{
	const char* name;
	CHeapType* type;
};
// The attribute names under which InitClasses publishes each type.
const SNamedType kTypes[] = {
	{"I2DWindow", &g_WindowType},         {"IWindowListener", &g_ListenerType}, {"C2DSlider", &g_SliderType},
	{"CXMLGridView", &g_GridType},        {"C2DRadioButton", &g_RadioType},     {"CTextListWidget", &g_TextListType},
	{"C2DScrollView", &g_ScrollViewType},
};

// --- Module functions ---

PyObject* LoadOverlay(PyObject*, PyObject* args)
{
	const char* name = nullptr;
	if (!PyArg_ParseTuple(args, "s:LoadOverlay", &name))
		return nullptr;
	// With no app, each of these module functions returns None without an error.
	if (C2DApp* app = C2DApp::GetApp()) {
		O2DS::CUICallScope scope;
		// The drawing context is taken from the surface manager, when one exists, before the
		// definition file is attached.
		if (CSurfaceManager* surfaces = CSurfaceManager::GetSurfaceManager())
			app->SetI2DDC(surfaces->Get2DDC());
		app->AttachObjectDefinitionFile(name);
	}
	Py_RETURN_NONE;
}

PyObject* LoadOverlayFromXML(PyObject*, PyObject* args)
{
	const char* name = nullptr;
	if (!PyArg_ParseTuple(args, "s:LoadOverlayFromXML", &name))
		return nullptr;
	if (C2DApp* app = C2DApp::GetApp()) {
		O2DS::CUICallScope scope;
		app->Dispatch(name);
	}
	Py_RETURN_NONE;
}

PyObject* Show2DWindow(PyObject*, PyObject* args)
{
	const char* name = nullptr;
	const char* flag = nullptr;
	if (!PyArg_ParseTuple(args, "ss:Show2DWindow", &name, &flag))
		return nullptr;
	if (C2DApp* app = C2DApp::GetApp()) {
		O2DS::CUICallScope scope;
		// Only "true" in any letter case shows the window. Any other text, including "1" or "yes",
		// hides it.
		app->ShowWindow(name, strcasecmp(flag, "true") == 0);
	}
	Py_RETURN_NONE;
}

PyObject* Set2DWindowText(PyObject*, PyObject* args)
{
	const char* name = nullptr;
	const char* text = nullptr;
	if (!PyArg_ParseTuple(args, "ss:Set2DWindowText", &name, &text))
		return nullptr;
	if (C2DApp* app = C2DApp::GetApp()) {
		O2DS::CUICallScope scope;
		app->SetWindowTextA(name, text);
	}
	Py_RETURN_NONE;
}

PyObject* Get2DWindowText(PyObject*, PyObject* args)
{
	const char* name = nullptr;
	if (!PyArg_ParseTuple(args, "s:Get2DWindowText", &name))
		return nullptr;
	C2DApp* app = C2DApp::GetApp();
	// An unknown name or no app gives an empty string.
	I2DWindow* w = app ? app->GetNamedWnd(name) : nullptr;
	base::CString text;
	if (w)
		app->GetWindowTextA(w, text);
	return TextToPython(text.c_str());
}

PyObject* Get2DWindowClickedText(PyObject*, PyObject* args)
{
	const char* name = nullptr;
	if (!PyArg_ParseTuple(args, "s:Get2DWindowClickedText", &name))
		return nullptr;
	base::CString text;
	if (C2DApp* app = C2DApp::GetApp())
		app->GetWindowClickedText(name, text);
	return TextToPython(text.c_str());
}

PyObject* Is2DWindowVisible(PyObject*, PyObject* args)
{
	const char* name = nullptr;
	if (!PyArg_ParseTuple(args, "s:Is2DWindowVisible", &name))
		return nullptr;
	C2DApp* app = C2DApp::GetApp();
	I2DWindow* w = app ? app->GetNamedWnd(name) : nullptr;
	// An unknown window reads as not visible (0).
	return PyLong_FromLong(w && w->Visible() ? 1 : 0);
}

PyObject* GetConsoleOutput(PyObject*, PyObject*)
{
	std::string text;
	if (CGameConsole* console = QueryConsole(base::IID_GAMECONSOLE)) {
		// Each line's stripped text is followed by '\n', so the result ends with a newline when
		// there are any lines.
		for (const SConsoleLine& line : console->GetLines()) {
			text += line.stripped.c_str();
			text += '\n';
		}
		// The console obtained from QueryConsole is released after use here and in PushLine.
		console->Release();
	}
	return TextToPython(text.data(), text.size());
}

PyObject* PushLine(PyObject*, PyObject* args)
{
	const char* text = nullptr;
	if (!PyArg_ParseTuple(args, "s:PushLine", &text))
		return nullptr;
	if (CGameConsole* console = QueryConsole(base::IID_GAMECONSOLE)) {
		console->ProcessInput(text, 0);
		console->Release();
	}
	Py_RETURN_NONE;
}

PyObject* DumpWindows(PyObject*, PyObject*)
{
	if (C2DApp* app = C2DApp::GetApp())
		app->DumpWindows();
	Py_RETURN_NONE;
}

PyObject* InitClasses(PyObject*, PyObject* args)
{
	PyObject* target = nullptr;
	if (!PyArg_ParseTuple(args, "O:InitClasses", &target))
		return nullptr;
	// Stops at the first failure; attributes already set stay on the target.
	for (const SNamedType& t : kTypes) {
		PyTypeObject* type = t.type->Get();
		if (!type)
			return SetPythonErrorF(PyExc_RuntimeError, "InitClasses: the type %s does not exist", t.name);
		if (PyObject_SetAttrString(target, t.name, reinterpret_cast<PyObject*>(type)) != 0)
			return nullptr;
	}
	Py_RETURN_NONE;
}

PyObject* SetToggleCallback(PyObject*, PyObject* args)
{
	PyObject* callable = nullptr;
	if (!PyArg_ParseTuple(args, "O:SetToggleCallback", &callable))
		return nullptr;
	// The callable is checked before the app. With no app it is not stored.
	if (!PyCallable_Check(callable))
		return SetPythonErrorF(PyExc_TypeError, "parameter must be callable");
	if (C2DApp* app = C2DApp::GetApp()) {
		g_Toggle.Set(callable);
		app->SetToggleFunc(&g_Toggle);
		// The toggles are heard through the window controller, which only
		// drawing 3D text would make otherwise: a game without it had none.
		if (!app->GetWindowController() && base::InstanceMill.BComInterfaceExists(base::IID_INPUT))
			app->InitController();
	}
	Py_RETURN_NONE;
}

// The text of str(object) as UTF-8; false with an error pending.
bool TextOf(PyObject* object, base::CString& out)
{
	PyObject* text = PyObject_Str(object);
	// PythonToBytes gets the UTF-8 bytes of str(object); both steps leave their error pending on
	// failure.
	PyObject* bytes = text ? PythonToBytes(text) : nullptr;
	Py_XDECREF(text);
	if (!bytes)
		return false;
	out = PyBytes_AS_STRING(bytes);
	Py_DECREF(bytes);
	return true;
}

PyObject* CreateWindow(PyObject*, PyObject* args)
{
	PyObject* dictionary = nullptr;
	if (!PyArg_ParseTuple(args, "O:CreateWindow", &dictionary))
		return nullptr;
	// Rejects anything but a dict; mappings of other types are refused.
	if (!PyDict_Check(dictionary))
		return SetPythonErrorF(PyExc_TypeError, "Arguments to CreateWindow must be a dictionary!");
	C2DApp* app = C2DApp::GetApp();
	if (!app)
		Py_RETURN_NONE;
	base::TXMLAttributes table;
	PyObject* key = nullptr;
	PyObject* value = nullptr;
	Py_ssize_t at = 0;
	while (PyDict_Next(dictionary, &at, &key, &value)) {
		base::CString k, v;
		// Keys and values go through str(), so numbers are accepted: {"x": 10} sets "x" to "10".
		// The first failure returns with nothing created.
		if (!TextOf(key, k) || !TextOf(value, v))
			return nullptr;
		table.Set(k.c_str(), base::CUniString(v));
	}
	O2DS::CUICallScope scope;
	I2DWindow* w = app->CreateI2DWindow(table, false);
	// Returns the new window's id, or 0 when creation failed.
	return PyLong_FromUnsignedLong(w ? w->GetId() : 0);
}

PyObject* FinalizeApp(PyObject*, PyObject*)
{
	if (C2DApp* app = C2DApp::GetApp())
		app->Finalize();
	Py_RETURN_NONE;
}

PyObject* SorrelsTest(PyObject*, PyObject*) { Py_RETURN_NONE; }

// The module-level functions. DumpWindows and FinalizeApp take no arguments; the others receive a
// tuple.
PyMethodDef g_Functions[] = {
	{"LoadOverlay", LoadOverlay, METH_VARARGS, nullptr},
	{"Show2DWindow", Show2DWindow, METH_VARARGS, nullptr},
	{"Set2DWindowText", Set2DWindowText, METH_VARARGS, nullptr},
	{"Get2DWindowText", Get2DWindowText, METH_VARARGS, nullptr},
	{"Get2DWindowClickedText", Get2DWindowClickedText, METH_VARARGS, nullptr},
	{"Is2DWindowVisible", Is2DWindowVisible, METH_VARARGS, nullptr},
	{"GetConsoleOutput", GetConsoleOutput, METH_VARARGS, nullptr},
	{"PushLine", PushLine, METH_VARARGS, nullptr},
	{"DumpWindows", DumpWindows, METH_NOARGS, nullptr},
	{"InitClasses", InitClasses, METH_VARARGS, nullptr},
	{"LoadOverlayFromXML", LoadOverlayFromXML, METH_VARARGS, nullptr},
	{"SetToggleCallback", SetToggleCallback, METH_VARARGS, nullptr},
	{"CreateWindow", CreateWindow, METH_VARARGS, nullptr},
	{"FinalizeApp", FinalizeApp, METH_NOARGS, nullptr},
	{"SorrelsTest", SorrelsTest, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

constexpr int32_t L = SScriptConstant::TYPE_LONG, I = SScriptConstant::TYPE_INT;
// The table ends at the entry with a null name.
const SScriptConstant g_Constants[] = {
	{L, "MOUSEBTN_L", 0, 0, 0.0f},          {L, "MOUSEBTN_R", 1, 0, 0.0f},
	{L, "MOUSEBTN_M", 2, 0, 0.0f},          {L, "INVALIDINDEX", -1, 0, 0.0f},
	{L, "NOTIFY_CHANGE", 1001, 0, 0.0f},    {L, "NOTIFY_ENTER", 1002, 0, 0.0f},
	{L, "NOTIFY_SELECT", 1003, 0, 0.0f},    {L, "TEXT_ALIGN_NONE", 0, 0, 0.0f},
	{L, "TEXT_LEFT", 1, 0, 0.0f},           {L, "TEXT_RIGHT", 2, 0, 0.0f},
	{L, "TEXT_CENTERX", 4, 0, 0.0f},        {L, "TEXT_TOP", 8, 0, 0.0f},
	{L, "TEXT_BOTTOM", 16, 0, 0.0f},        {L, "TEXT_CENTERY", 32, 0, 0.0f},
	{L, "TEXT_LINEBREAK", 256, 0, 0.0f},    {L, "TEXT_NOFORMAT", 512, 0, 0.0f},
	{L, "TEXT_IGNOREFORMAT", 4096, 0, 0.0f}, {L, "TEXT_IGNOREFONT", 8192, 0, 0.0f},
	{I, "COLOR_RED", 0, 2, 0.0f},           {I, "COLOR_BLUE", 0, 4, 0.0f},
	{I, "COLOR_WHITE", 0, 1, 0.0f},         {I, "USER_COLOR1", 0, 8, 0.0f},
	{I, "USER_COLOR2", 0, 9, 0.0f},         {I, "USER_COLOR3", 0, 10, 0.0f},
	{I, "USER_COLOR4", 0, 11, 0.0f},        {I, "USER_COLOR5", 0, 12, 0.0f},
	{I, "USER_COLOR6", 0, 13, 0.0f},        {I, "USER_COLOR7", 0, 14, 0.0f},
	{I, "USER_COLOR8", 0, 15, 0.0f},        {I, "TEAMCOLOR_RED", 0, 0, 0.0f},
	{I, "TEAMCOLOR_BLUE", 0, 1, 0.0f},      {I, "TEAMCOLOR_WHITE", 0, 3, 0.0f},
	{0, nullptr, 0, 0, 0.0f},
};

}  // namespace

bool CreateO2DSTypes()
{
	// The base and listener types are created first, because the widget types need the base.
	if (!g_WindowType.Create() || !g_ListenerType.Create())
		return false;
	for (CHeapType* t : {&g_SliderType, &g_GridType, &g_RadioType, &g_TextListType, &g_ScrollViewType})
		if (!t->Create(g_WindowType.Get()))
			return false;
	PyTypeObject* window = g_WindowType.Get();
	// Clearing BASETYPE after the widget types exist stops scripts from subclassing I2DWindow.
	// PyType_Modified invalidates cached type data after the flag change.
	window->tp_flags &= ~Py_TPFLAGS_BASETYPE;
	PyType_Modified(window);
	return true;
}

void ReleaseO2DSTypes()
{
	// Listener objects that outlive the interpreter leave their windows now.
	const std::vector<CWindowListenerDispatcher*> live(g_Dispatchers.begin(), g_Dispatchers.end());
	for (CWindowListenerDispatcher* d : live)
		d->Detach();
	// The app stops using the toggle before its callable is released.
	if (C2DApp* app = C2DApp::GetApp())
		app->SetToggleFunc(nullptr);
	g_Toggle.Set(nullptr);
	// Release runs in reverse order of creation, so the widget types go before the base they
	// derive from.
	for (CHeapType* t : {&g_ScrollViewType, &g_TextListType, &g_RadioType, &g_GridType, &g_SliderType, &g_ListenerType,
	                     &g_WindowType})
		t->Release();
}

}  // namespace script

void C2DScriptExtension::RegisterModule()
{
	IScriptSystem* system = IScriptSystem::m_pSingleton;
	// Registration is skipped only when already registered with this same system. A new system
	// instance registers again.
	if (!system || (script::g_iModuleId != -1 && script::g_pRegisteredWith == system))
		return;
	script::g_iModuleId = system->AddExtensionModule("o2ds", script::g_Functions, script::g_Constants);
	script::g_pRegisteredWith = system;
}

void C2DScriptExtension::UnregisterModule()
{
	// The module is removed only from the system it was registered with, and only while that
	// system still exists. The state is reset in every case.
	if (script::g_iModuleId != -1 && IScriptSystem::m_pSingleton == script::g_pRegisteredWith &&
	    IScriptSystem::m_pSingleton)
		IScriptSystem::m_pSingleton->RemoveExtensionModule(script::g_iModuleId);
	script::g_iModuleId = -1;
	script::g_pRegisteredWith = nullptr;
}

// Returns -1 when the module is not registered.
int C2DScriptExtension::ModuleId() { return script::g_iModuleId; }
