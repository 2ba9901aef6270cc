// The application: its life, the window classes and windows, the named
// windows, texts, the frame, and the layout files. Input is AppInput.cpp.
#include "ui/App.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "sound/CSoundSystem.h"
#include "ui/2DDC.h"
#include "ui/ListWidgets.h"
#include "ui/Slider.h"
#include "ui/TextEdit.h"
#include "ui/TextWindow.h"
#include "ui/Widgets.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

namespace O2DS {

// Holds the current application. The constructor sets it, and ShutDown acts only when it is this
// object, then clears it.
C2DApp* C2DApp::s_pApp = nullptr;

namespace {

// Pairs an element name of a layout file with its tag type.
struct STag
{
	const char* name;
	C2DApp::ETagType type;
};

// In the order they are tested.
const STag kTags[] = {
    {"WND", C2DApp::TAG_WND},           {"TOGGLE", C2DApp::TAG_TOGGLE},
    {"WND_RESOURCE", C2DApp::TAG_WND_RESOURCE}, {"TOGGLE_RESOURCE", C2DApp::TAG_TOGGLE_RESOURCE},
    {"APP", C2DApp::TAG_APP},           {"DC_RESOURCE", C2DApp::TAG_DC_RESOURCE},
    {"DC_SETTINGS", C2DApp::TAG_DC_SETTINGS}, {"FONT_ALIAS", C2DApp::TAG_FONT_ALIAS},
    {"COLOR", C2DApp::TAG_COLOR},       {"TEAMCOLOR", C2DApp::TAG_TEAMCOLOR},
    {"CURSOR", C2DApp::TAG_CURSOR}};

// The colours of the APP element, in the order of the application's table.
const char* const kColorAttributes[10] = {"borderColor", "baseColor", "hiliteColor", "shadowColor", "backColor",
                                          "foreColor",   "selforeColor", "selbackColor", "tipforeColor", "tipbackColor"};
// Every colour of the application's table starts at this value until an APP element replaces it.
constexpr uint32_t kStartColor = 0xFFFF00FF;
// Default observe periods in seconds, used when a resource element has no "period" attribute.
constexpr float kWindowResourcePeriod = 5.0f;
constexpr float kDCResourcePeriod = 10.0f;
constexpr const char* kChannelMonitorWindow = "channelstealer";

// A null text gives an empty string. The cast to unsigned char keeps tolower defined for bytes
// above 127. Class, window and layout names all pass through here, so those lookups ignore case.
std::string Lower(const char* text)
{
	std::string out(text ? text : "");
	for (char& c : out)
		c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
	return out;
}

// An 8-bit text from a 16-bit one, cut at a whole character within
// kTextBufferChars bytes.
void Narrow(const base::CUniString& text, char* out, size_t size)
{
	// Starting with a terminator leaves an empty text if nothing is converted. The limit is one
	// byte short of the buffer.
	out[0] = 0;
	base::CUniString::UTF8FromUCS2(text.c_str(), text.length(), out, static_cast<uint32_t>(size - 1));
}

// Registers the application as base's mouse listener while both live.
class CMouseRelay : public base::IMouseHandlerListener
{
public:
	void OnMouseEvent(int button, int action, const base::SMousePoint* position, float wheel) override
	{
		// An event is forwarded only when an application exists and a position came with it.
		if (C2DApp* app = C2DApp::GetApp(); app && position)
			app->DeliverMouseEvent(button, action, {position->x, position->y}, wheel);
	}
};
CMouseRelay g_MouseRelay;
// Remembers the handler the relay was registered with. This means registration happens only once,
// and ShutDown unregisters only from that same handler.
base::CMouseHandler* g_pRelayHandler = nullptr;

// The sound service's channel monitor in the window "channelstealer": the
// window is held by id and looked up again when it is gone.
class CChannelMonitorAdapter : public sound::IChannelMonitorWindow
{
public:
	bool IsVisible() override
	{
		// A missing window counts as not visible.
		I2DWindow* window = Window();
		return window && window->Visible();
	}
	void SetText(const char* text) override
	{
		if (I2DWindow* window = Window())
			C2DApp::GetApp()->SetWindowTextA(window, text);
	}

private:
	// Looks the window up by its cached id first, and GetWindowById gives null for a dead window.
	// On a miss it takes whatever window now holds the name and caches that id, or 0 when there is
	// none, so a window recreated under the name is found again.
	I2DWindow* Window()
	{
		C2DApp* app = C2DApp::GetApp();
		if (!app)
			return nullptr;
		I2DWindow* window = app->GetWindowById(m_uId);
		if (!window) {
			window = app->GetNamedWnd(kChannelMonitorWindow);
			m_uId = window ? window->GetId() : 0;
		}
		return window;
	}
	uint32_t m_uId = 0;
};
CChannelMonitorAdapter g_ChannelMonitor;

sound::IChannelMonitorWindow* FindChannelMonitor()
{
	C2DApp* app = C2DApp::GetApp();
	// The adapter is offered only while a window of that name exists.
	return app && app->GetNamedWnd(kChannelMonitorWindow) ? &g_ChannelMonitor : nullptr;
}

}  // namespace

// Keeps a layout's name on the dispatch stack (and the XML cursor) while it
// is read.
class CLayoutGuard
{
public:
	// enterLayout refuses a cycle or too deep a nesting. Only when it is entered are the cursor's
	// id and the depth of the open-WND stack saved.
	CLayoutGuard(C2DApp& app, const char* name) : m_App(app), m_bEntered(app.enterLayout(name))
	{
		if (m_bEntered) {
			m_uCursor = app.m_pXMLCursor ? app.m_pXMLCursor->GetId() : 0;
			m_Depth = app.m_WndOpened.size();
		}
	}
	~CLayoutGuard()
	{
		if (!m_bEntered)
			return;
		// The stack is only cut, never grown. For example, if it was at 2 on entry and a nested
		// layout left one WND open at 3, it goes back to 2.
		m_App.m_WndOpened.resize(std::min(m_App.m_WndOpened.size(), m_Depth));
		// The cursor returns to the saved window by id. It falls back to the root if that window
		// has died, and becomes null if there was no cursor on entry.
		m_App.m_pXMLCursor = m_uCursor ? m_App.GetWindowById(m_uCursor) : nullptr;
		if (!m_App.m_pXMLCursor && m_uCursor)
			m_App.m_pXMLCursor = m_App.m_pRoot;
		m_App.leaveLayout();
	}
	bool Entered() const { return m_bEntered; }

private:
	C2DApp& m_App;
	bool m_bEntered;
	uint32_t m_uCursor = 0;
	size_t m_Depth = 0;
};

// --- Life ---

C2DApp::C2DApp() : m_LayoutFiles(true)
{
	// A second application only causes a warning, and it then becomes the current one.
	if (s_pApp)
		logging.Log(base::LOG_WARN, "C2DApp::C2DApp() : Already contructed O2DS application object!");
	s_pApp = this;
	std::fill(std::begin(m_Colors), std::end(m_Colors), kStartColor);
	m_ModalStack.reserve(kModalStackCapacity);
	m_MouseWindows.reserve(64);
	m_Delivery.reserve(64);
	// The listener is added only if a ticker was created.
	m_pTicker = CTickControl::AddTicker(kBlinkPeriodSeconds);
	if (m_pTicker)
		m_pTicker->AddTickListener(this);
	m_Classes.SetUnknownResult(&I2DWindow::Construct2DWindow);
	RegisterWindowClass("dlg", &I2DWindow::Construct2DWindow);
	RegisterWindowClass("text", &C2DTextWindow::Construct2DWindow);
	RegisterWindowClass("multitext", &C2DMultiTextWindow::Construct2DWindow);
	RegisterWindowClass("textedit", &C2DTextEditWindow::Construct2DWindow);
	RegisterWindowClass("xmltext", &C2DXMLTextWindow::Construct2DWindow);
	RegisterWindowClass("radio", &C2DRadioButton::Construct2DWindow);
	RegisterWindowClass("slider", &C2DSlider::Construct2DWindow);
	RegisterWindowClass("scrollview", &C2DScrollView::Construct2DWindow);
	RegisterWindowClass("selector", &C2DSelector::Construct2DWindow);
	RegisterWindowClass("button", &C2DButton::Construct2DWindow);
	RegisterWindowClass("mouse", &C2DMouseWindow::Construct2DWindow);
	RegisterWindowClass("WindowListForm", &CTextWindowListWidget::Construct2DWindow);
	RegisterWindowClass("xmlgridview", &CXMLGridView::Construct2DWindow);

	// Negative client sizes are treated as 0.
	const int32_t width = std::max(base::osGlobal.ClientWidth, 0);
	const int32_t height = std::max(base::osGlobal.ClientHeight, 0);
	m_pRoot = new I2DWindow(nullptr, 0, 0, width, height);
	m_pRoot->Enable();
	m_pRoot->Show(false);
	// The root is registered under the name "shell", so GetNamedWnd finds it like any other named
	// window.
	SetNamedWindow("shell", m_pRoot);

	m_LayoutFiles.SetParent(this);
	sound::SetChannelMonitorFinder(&FindChannelMonitor);
	// Only the first application to find a mouse handler registers the relay.
	if (base::CMouseHandler* handler = base::CMouseHandler::mSingleton; handler && !g_pRelayHandler) {
		handler->registerListener(&g_MouseRelay);
		g_pRelayHandler = handler;
	}
}

C2DApp::~C2DApp()
{
	// ShutDown does nothing if it already ran or if this object is not the current application.
	ShutDown();
}

bool C2DApp::OpenDisplay(const char*)
{
	// The display name is ignored.
	m_bDisplayOpen = true;
	return true;
}

void C2DApp::Finalize()
{
	if (!m_pRoot)
		return;
	m_pRoot->Hide(true);
	m_pRoot->Show(true);
}

void C2DApp::ShutDown()
{
	if (s_pApp != this || m_bShutDown)
		return;
	// The flag is set first so that OnDestroyWindow, called while the root is destroyed, skips
	// RemoveModalWindow.
	m_bShutDown = true;
	if (g_pRelayHandler && g_pRelayHandler == base::CMouseHandler::mSingleton)
		g_pRelayHandler->unregisterListener(&g_MouseRelay);
	g_pRelayHandler = nullptr;
	m_ModalStack.clear();
	// These pointers are cleared before the root is destroyed, so no destroy callback works on
	// them.
	m_pFocus = m_pDrag = m_pPendingDrag = m_pXMLCursor = nullptr;
	{
		CUICallScope scope;
		if (m_pRoot)
			m_pRoot->Destroy();
		m_pRoot = nullptr;
	}
	// Deletes the name records, not the windows they point to.
	for (unsigned i = 0; i < m_Named.GetSize(); ++i)
		delete m_Named[m_Named.GetKeyForIndex(i)];
	m_Named.Clear();
	m_LayoutFiles.Clear();
	if (m_pTicker) {
		m_pTicker->RemoveTickListener(this);
		CTickControl::RemoveTicker(m_pTicker);
		m_pTicker = nullptr;
	}
	cleanupController();
	sound::SetChannelMonitorFinder(nullptr);
	m_Ids.clear();
	m_MouseWindows.clear();
	s_pApp = nullptr;
}

// --- Frame and screen ---

C2DPoint C2DApp::GetAdjustedScreenScale()
{
	// The client size, with each side capped at its maximum.
	return {std::min(base::osGlobal.ClientWidth, kMaxAdjustedWidth), std::min(base::osGlobal.ClientHeight, kMaxAdjustedHeight)};
}

void C2DApp::OnSize(int32_t width, int32_t height)
{
	// Rescales only when the root's rectangle is not already 0, 0, width, height.
	if (m_pRoot && !(m_pRoot->GetRect() == C2DRect{0, 0, width, height}))
		m_pRoot->ScaleToScreen(width, height);
}

void C2DApp::Render()
{
	if (!m_pRoot)
		return;
	CUICallScope scope;
	const int32_t width = base::osGlobal.ClientWidth, height = base::osGlobal.ClientHeight;
	if (!(m_pRoot->GetRect() == C2DRect{0, 0, width, height})) {
		// The root has no base screen: its rectangle follows the screen.
		m_pRoot->SetRect({0, 0, width, height}, false);
		m_pRoot->ScaleToScreen(width, height);
		m_pRoot->Layout();
	}
	// PreRender runs even without a DC; drawing needs one.
	m_pRoot->PreRender();
	if (m_pDC && m_pRoot) {
		m_pDC->BeginPass();
		m_pDC->ResetState();
		m_pRoot->Render(m_pDC);
		m_pDC->EndPass();
	}
}

// --- Classes and windows ---

void C2DApp::RegisterWindowClass(const char* name, TWindowConstructor constructor)
{
	// The name is stored in lower case, so all class lookups ignore case.
	m_Classes.Set(Lower(name).c_str(), constructor);
}

void C2DApp::UnregisterWindowClass(const char* name)
{
	if (m_pRoot)
		m_pRoot->RemoveChildren(name);
	// A null entry makes CreateI2DWindow return null for this class name.
	m_Classes.Set(Lower(name).c_str(), nullptr);
}

I2DWindow* C2DApp::CreateI2DWindow(const char* className, I2DWindow* parent)
{
	// No constructor means no window.
	TWindowConstructor constructor = m_Classes[Lower(className).c_str()];
	if (!constructor)
		return nullptr;
	// A null parent means the root.
	I2DWindow* window = constructor(parent ? parent : m_pRoot);
	if (!window)
		base::BrellAssert(1, "Creation failed.");
	return window;
}

// Walks from the XML cursor up through its parents and returns true if the name matches any of
// them, ignoring case.
bool C2DApp::namesCursorOrAncestor(const char* name)
{
	const std::string wanted = Lower(name);
	for (const I2DWindow* w = m_pXMLCursor; w; w = w->GetParent())
		if (Lower(w->Name()) == wanted)
			return true;
	return false;
}

I2DWindow* C2DApp::CreateI2DWindow(base::TXMLAttributes& attributes, bool fromLayout)
{
	using P = base::CStdXMLParser;
	base::CString className, name, parentName;
	P::GetStringParam(attributes, "class", className, "");
	// An element without a class makes no window.
	if (className.empty())
		return nullptr;
	P::GetStringParam(attributes, "name", name, "");
	bool wasVisible = false, replaced = false;
	if (!name.empty()) {
		// A window may not replace the window the layout is being read into or any ancestor of it.
		// Otherwise the old named window is destroyed and its visibility is remembered.
		if (fromLayout && namesCursorOrAncestor(name.c_str())) {
			WarnLayout("self", "C2DApp: a WND named '%s' would replace the window it is read into; refused", name.c_str());
			return nullptr;
		}
		if (I2DWindow* old = GetNamedWnd(name.c_str())) {
			if (old == m_pRoot || old->ContainsChild(m_pXMLCursor)) {
				WarnLayout("self", "C2DApp: a WND named '%s' would replace the window it is read into; refused", name.c_str());
				return nullptr;
			}
			wasVisible = old->Visible();
			replaced = true;
			DestroyWindow(old);
		}
	}
	I2DWindow* parent = nullptr;
	// A parent attribute naming no live window falls back to the root. Without the attribute, only
	// a layout supplies a parent: the cursor.
	if (P::GetStringParam2(attributes, "parent", parentName))
		parent = GetNamedWnd(parentName.c_str());
	else if (fromLayout)
		parent = m_pXMLCursor;
	else
		return nullptr;
	if (!parent)
		parent = m_pRoot;
	CUICallScope scope;
	I2DWindow* window = CreateI2DWindow(className.c_str(), parent);
	if (!window)
		return nullptr;
	// Moving the cursor makes the nested WND elements children of this window.
	if (fromLayout)
		m_pXMLCursor = window;
	// The id is taken first because the window's own settings in OnOpen can destroy it. The lookup
	// by id then tells whether it is still registered and alive.
	const uint32_t id = window->GetId();
	window->OnOpen("WND", &attributes);
	if (GetWindowById(id) != window)
		return nullptr;  // its own settings destroyed it
	window->Layout();
	// A replacement is shown only if the window it replaced was visible.
	if (replaced && wasVisible)
		window->Show(true);
	return window;
}

void C2DApp::DestroyWindow(I2DWindow* window)
{
	if (!window) {
		base::BrellAssert(1, "C2DApp::DestroyWindow(): window_ is NULL. Is this intended?");
		return;
	}
	// The parent is taken before Destroy and laid out again only if it is still alive.
	I2DWindow* parent = window->GetParent();
	window->Destroy();
	if (parent && parent->IsAlive())
		parent->Layout();
}

void C2DApp::OnDestroyWindow(I2DWindow* window)
{
	if (!window) {
		base::BrellAssert(1, "C2DApp::DestroyWindow(): window_ is NULL. Is this intended?");
		return;
	}
	// The name record is cleared only while it still points at this window, since another window
	// may hold the name by now.
	if (window->Name()[0])
		if (_SNamedWindow* record = GetNamedWndInfo(window->Name()); record && record->window == window)
			record->window = nullptr;
	if (m_pDrag == window)
		m_pDrag = nullptr;
	if (m_pPendingDrag == window)
		m_pPendingDrag = nullptr;
	// The cursor falls back to the root, or to null when the root itself goes.
	if (m_pXMLCursor == window)
		m_pXMLCursor = window == m_pRoot ? nullptr : m_pRoot;
	// RemoveModalWindow runs outside shutdown only. The erase then removes every remaining entry
	// of the window either way.
	if (!m_bShutDown && std::find(m_ModalStack.begin(), m_ModalStack.end(), window) != m_ModalStack.end())
		RemoveModalWindow(window);
	m_ModalStack.erase(std::remove(m_ModalStack.begin(), m_ModalStack.end(), window), m_ModalStack.end());
	if (m_pFocus == window)
		m_pFocus = nullptr;
	// Each ancestor drops the window as its focused child.
	for (I2DWindow* w = window->GetParent(); w; w = w->GetParent())
		w->ForgetFocusedChild(window);
	UnregisterMouseWindow(window);
}

void C2DApp::RegisterWindowId(I2DWindow* window) { m_Ids[window->GetId()] = window; }

void C2DApp::UnregisterWindowId(I2DWindow* window) { m_Ids.erase(window->GetId()); }

I2DWindow* C2DApp::GetWindowById(uint32_t id) const
{
	const auto found = m_Ids.find(id);
	// A window still in the map but no longer alive reports null.
	return found != m_Ids.end() && found->second->IsAlive() ? found->second : nullptr;
}

void C2DApp::SetNamedWindow(const char* name, I2DWindow* window)
{
	const std::string key = Lower(name);
	_SNamedWindow* record = m_Named[key.c_str()];
	// Clearing a name that has no record does nothing. A record is made only for a real window.
	// The key is lower case, but the window keeps the name as given.
	if (!record) {
		if (!window)
			return;
		record = new _SNamedWindow;
		m_Named.Set(key.c_str(), record);
	}
	record->window = window;
	if (window)
		window->SetOwnName(name);
}

_SNamedWindow* C2DApp::GetNamedWndInfo(const char* name)
{
	if (!name)
		return nullptr;
	return m_Named[Lower(name).c_str()];
}

I2DWindow* C2DApp::GetNamedWnd(const char* name)
{
	_SNamedWindow* record = GetNamedWndInfo(name);
	return record ? record->window : nullptr;
}

void C2DApp::ShowWindow(const char* name, bool show)
{
	if (I2DWindow* window = GetNamedWnd(name))
		show ? window->Show(true) : window->Hide(true);
}

void C2DApp::GetWindowClickedText(const char* name, base::CString& out)
{
	I2DWindow* window = GetNamedWnd(name);
	// A scroll view is read through its view. Text comes only from classes "text" or "textedit",
	// and out is left untouched otherwise.
	if (auto* scroll = dynamic_cast<C2DScrollView*>(window))
		window = scroll->GetView();
	// Text edit windows are text windows too.
	if (auto* text = dynamic_cast<C2DTextWindow*>(window);
	    text && (strcmp(text->GetClassNameA(), "text") == 0 || strcmp(text->GetClassNameA(), "textedit") == 0))
		out = text->GetLine(text->GetClickedLine());
}

void C2DApp::SetWindowTextA(I2DWindow* window, const char* text)
{
	if (window)
		window->SetUniText(base::CUniString(text ? text : ""));
}

const char* C2DApp::GetWindowTextA(I2DWindow* window)
{
	// One static buffer serves every call, so each call overwrites the text the last one returned.
	// A null window gives an empty string.
	static char s_Buffer[kTextBufferChars + 1];
	s_Buffer[0] = 0;
	if (window)
		Narrow(window->GetUniText(), s_Buffer, sizeof s_Buffer);
	return s_Buffer;
}

void C2DApp::GetWindowTextA(I2DWindow* window, base::CString& out)
{
	out = GetWindowTextA(window);
}

void C2DApp::SetUniWindowText(I2DWindow* window, const base::CUniString& text)
{
	if (window)
		window->SetUniText(text);
}

void C2DApp::GetUniWindowText(I2DWindow* window, base::CUniString& out)
{
	if (window)
		window->GetUniText(out);
}

// --- Layout files ---

C2DApp::ETagType C2DApp::StringToTagType(const char* name)
{
	// The first match in kTags order wins, ignoring case. A null name is unknown.
	for (const STag& tag : kTags)
		if (name && strcasecmp(name, tag.name) == 0)
			return tag.type;
	return TAG_UNKNOWN;
}

bool C2DApp::enterLayout(const char* name)
{
	const std::string key = Lower(name);
	// A layout already being dispatched would read itself again, so it is refused.
	if (std::find(m_Dispatching.begin(), m_Dispatching.end(), key) != m_Dispatching.end()) {
		WarnLayout("cycle", "C2DApp: layout '%s' reaches itself again; refused", key.c_str());
		return false;
	}
	if (m_Dispatching.size() >= size_t(kMaxLayoutNesting)) {
		WarnLayout("nesting", "C2DApp: layout '%s' nests deeper than %d layouts; refused", key.c_str(), kMaxLayoutNesting);
		return false;
	}
	m_Dispatching.push_back(key);
	return true;
}

void C2DApp::leaveLayout()
{
	if (!m_Dispatching.empty())
		m_Dispatching.pop_back();
	// Once the outermost layout ends, the warnings are forgotten, so the next dispatch can warn
	// again.
	if (m_Dispatching.empty())
		m_Warned.clear();
}

void C2DApp::WarnLayout(const char* kind, const char* format, ...)
{
	// Each kind is warned at most once per layout while dispatching; for example, "menu|range"
	// logs only its first clamp. The text is cut at 511 characters.
	const std::string key = (m_Dispatching.empty() ? std::string() : m_Dispatching.back()) + "|" + kind;
	if (std::find(m_Warned.begin(), m_Warned.end(), key) != m_Warned.end())
		return;
	m_Warned.push_back(key);
	char text[512];
	va_list args;
	va_start(args, format);
	vsnprintf(text, sizeof text, format, args);
	va_end(args);
	logging.Log(base::LOG_WARN, "%s", text);
}

void C2DApp::AttachObjectDefinitionFile(const char* name)
{
	if (!name)
		return;
	CLayoutGuard guard(*this, name);
	if (guard.Entered())
		rsc::CXMLDefinedObject::AttachObjectDefinitionFile(name);
}

bool C2DApp::Dispatch(const char* name)
{
	if (!name)
		return false;
	CLayoutGuard guard(*this, name);
	return guard.Entered() && rsc::CXMLDefinedObject::Dispatch(name);
}

void C2DApp::attachResource(const char* name, float period)
{
	CLayoutGuard guard(*this, name);
	if (!guard.Entered())
		return;
	// The period is set only if the file could be attached.
	if (rsc::CXMLDefinedObject* file = m_LayoutFiles.AttachObjectDefinitionFile(name, this))
		file->SetObservePeriod(period);
}

void C2DApp::SetObservePeriod(const char* name, float seconds)
{
	if (!name) {
		base::BrellAssert(1, "C2DApp::SetObservePeriod(): pXMLName is NULL.");
		return;
	}
	CLayoutGuard guard(*this, name);
	if (!guard.Entered())
		return;
	rsc::CXMLDefinedObject* file = m_LayoutFiles.AttachObjectDefinitionFile(name, this);
	if (!file) {
		base::BrellAssert(1, "C2DApp::SetObservePeriod(): pXML is NULL.");
		return;
	}
	file->SetObservePeriod(seconds);
}

void C2DApp::OnBeginXML()
{
	// Every XML read starts with the root as the parent of its top-level windows.
	m_pXMLCursor = m_pRoot;
}

void C2DApp::OnFinishedXML()
{
	logging.Log(base::LOG_INFO, "C2DApp::OnFinishedXML() Doing Layout");
	if (m_pRoot)
		m_pRoot->Layout();
}

void C2DApp::OnOpen(const char* name, base::TXMLAttributes* attributes)
{
	// Elements are ignored without attributes or after shutdown.
	if (!attributes || m_bShutDown)
		return;
	CUICallScope scope;
	using P = base::CStdXMLParser;
	const ETagType type = StringToTagType(name);
	base::CString file;
	switch (type) {
	case TAG_WND: {
		// One entry is pushed per WND element so OnClose can pair with it. 0 means no window was
		// made. -1 means one was made while there was no cursor, so the close returns to the root.
		const uint32_t before = m_pXMLCursor ? m_pXMLCursor->GetId() : 0;
		I2DWindow* window = CreateI2DWindow(*attributes, true);
		// The id of the window to return to at the element's end, 0 when the
		// element made none.
		m_WndOpened.push_back(window ? (before ? before : uint32_t(-1)) : 0);
		break;
	}
	case TAG_WND_RESOURCE:
	case TAG_TOGGLE_RESOURCE:
	case TAG_DC_RESOURCE:
		P::GetStringParam(*attributes, "name", file, "");
		if (file.empty())
			break;
		// Toggle mappings are cleared before the file is attached, so its TOGGLE elements make up
		// the new set.
		if (type == TAG_TOGGLE_RESOURCE)
			clearControllerMappings();
		// A DC resource defaults to 10 seconds and the others to 5.
		attachResource(file.c_str(), P::GetFloatParam(*attributes, "period",
		                                              type == TAG_DC_RESOURCE ? kDCResourcePeriod : kWindowResourcePeriod));
		break;
	case TAG_APP: readApp(*attributes); break;
	case TAG_TOGGLE: readToggle(*attributes); break;
	case TAG_DC_SETTINGS:
	case TAG_FONT_ALIAS:
	case TAG_COLOR:
	case TAG_CURSOR:
	case TAG_TEAMCOLOR:
		// These elements go to the DC and are dropped when there is none.
		if (m_pDC)
			m_pDC->OnOpen(name, attributes);
		break;
	case TAG_UNKNOWN:
		logging.Log(base::LOG_INFO, "C2DApp::OnOpen() Unknown tag type: '%s'", name ? name : "");
		break;
	}
}

void C2DApp::OnClose(const char* name)
{
	// Only WND closes pop an entry, which keeps the pairing with OnOpen.
	if (StringToTagType(name) != TAG_WND || m_WndOpened.empty())
		return;
	const uint32_t back = m_WndOpened.back();
	m_WndOpened.pop_back();
	if (!back)
		return;  // the element made no window: the cursor stays
	CUICallScope scope;
	if (I2DWindow* window = m_pXMLCursor) {
		const uint32_t id = window->GetId();
		// The cursor's window is closed and, if it survived, laid out. A modal or focus window
		// then checks its state against whether its parent is visible and enabled, or against true
		// when it has no parent.
		window->OnClose("WND");
		if (GetWindowById(id) == window) {
			window->Layout();
			// A modal window of a layout joins the stack once its children
			// (and tab stops) are there.
			if (window->testFlag(WND_MODAL) || window->testFlag(WND_FOCUS)) {
				const I2DWindow* parent = window->GetParent();
				window->checkStateRecursive(!parent || (parent->Visible() && parent->IsEnabled()));
			}
		}
	}
	I2DWindow* previous = back == uint32_t(-1) ? nullptr : GetWindowById(back);
	// The cursor returns to the window it was on before, or to the root when there was none or
	// that window is gone.
	m_pXMLCursor = previous ? previous : m_pRoot;
}

void C2DApp::readApp(base::TXMLAttributes& attributes)
{
	using P = base::CStdXMLParser;
	// Only colours whose attribute is present replace their entry in the table.
	for (int i = 0; i < 10; ++i) {
		float rgba[4];
		const float none[4] = {0, 0, 0, 0};
		if (P::GetQuad(attributes, kColorAttributes[i], rgba, none))
			m_Colors[i] = PackColor(rgba[0], rgba[1], rgba[2], rgba[3]);
	}
	// Reads two numbers and gives the fallback when the attribute is absent. A value beyond
	// kMaxLayoutCoordinate in either direction is held at the bound with a warning; for example,
	// kMaxLayoutCoordinate + 1 becomes kMaxLayoutCoordinate.
	auto pair = [&](const char* name, C2DPoint fallback) {
		long values[2];
		const long none[2] = {0, 0};
		if (!P::GetTuple(attributes, name, values, none))
			return fallback;
		auto clamp = [&](long v) {
			if (v > kMaxLayoutCoordinate || v < -kMaxLayoutCoordinate) {
				WarnLayout("range", "layout value '%s' kept within +-%d", name, kMaxLayoutCoordinate);
				return v > 0 ? kMaxLayoutCoordinate : -kMaxLayoutCoordinate;
			}
			return static_cast<int32_t>(v);
		};
		return C2DPoint{clamp(values[0]), clamp(values[1])};
	};
	m_ClientTop = pair("clientTop", {4, 4});
	// clientBottom defaults to the clientTop just read.
	m_ClientBottom = pair("clientBottom", m_ClientTop);
	m_XYSpacing = pair("xySpacing", {4, 4});
	base::CString effect;
	P::GetStringParam(attributes, "effect", effect, "dspn");
	m_uEffect = FourCCOf(effect.c_str());
	// The values read also go to the root.
	if (m_pRoot) {
		m_pRoot->SetClientTop(m_ClientTop);
		m_pRoot->SetClientBottom(m_ClientBottom);
		m_pRoot->SetXYSpacing(m_XYSpacing);
	}
}

void C2DApp::readToggle(base::TXMLAttributes& attributes)
{
	using P = base::CStdXMLParser;
	SControllerMapping mapping;
	mapping.axis = P::GetIntParam(attributes, "axis", -1);
	P::GetStringParam(attributes, "name", mapping.name, "UNKNOWN");
	base::CString type;
	P::GetStringParam(attributes, "type", type, "");
	const char* at = type.c_str();
	// The type is a list of words separated by "|", matched ignoring case. "up" sets 1, "down"
	// sets 2, and other words are ignored, so "Up|down|left" gives 3.
	while (*at) {
		const char* end = strchr(at, '|');
		const size_t length = end ? size_t(end - at) : strlen(at);
		if (length == 2 && strncasecmp(at, "up", 2) == 0)
			mapping.type |= 1;
		else if (length == 4 && strncasecmp(at, "down", 4) == 0)
			mapping.type |= 2;
		if (!end)
			break;
		at = end + 1;
	}
	mapping.debug = P::GetBoolParam(attributes, "debug", false);
	m_Mappings.push_back(mapping);
	// The mapping is always kept, but it is set up at once only when a controller exists.
	if (m_pController)
		setupControllerMappings();
}

base::IBComInterface* Create2DApp()
{
	// With nothrow, a failed allocation gives null, which is returned as it is.
	auto* application = new (std::nothrow) C2DApp();
	if (application)
		application->OpenDisplay(nullptr);
	return static_cast<base::IBCom*>(application);
}

}  // namespace O2DS
