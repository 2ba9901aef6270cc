// The console's windows: attaching to them after each read of the layout,
// the typed lines of the input windows, the prompts and the output view.
#include "script/console/WindowListener.h"

#include "base/Logging.h"
#include "engine/rsc/RscScript.h"
#include "ui/App.h"
#include "ui/TextEdit.h"
#include "ui/TextWindow.h"

#include <string>

using O2DS::C2DApp;
using O2DS::I2DWindow;

namespace {

// The format with its first "%s" filled in; every other character stays as
// it is, so that a prompt from the configuration can never read arguments.
std::string FillPrompt(const char* format, const char* text)
{
	std::string out = format ? format : "";
	const size_t at = out.find("%s");
	if (at != std::string::npos)
		out.replace(at, 2, text ? text : "");
	return out;
}

// A text as the window shows it, never read as a string-table key.
base::CUniString Shown(const char* text)
{
	base::CUniString out;
	out = text ? text : "";
	return out;
}

}  // namespace

namespace {

void RemoveFromTree(I2DWindow* window, O2DS::IWindowListener* listener)
{
	for (; window; window = window->GetNext()) {
		window->RemoveWindowListener(listener);
		RemoveFromTree(window->GetFirst(), listener);
	}
}

}  // namespace

CWindowListener::~CWindowListener()
{
	// Scripts may have added it to any window.
	if (C2DApp* app = App()) {
		app->RemoveObjectDefinitionChangeListener(this);
		RemoveFromTree(app->GetRoot(), this);
	}
}

void CWindowListener::Register()
{
	if (C2DApp* app = C2DApp::GetApp()) {
		m_pApp = app;
		m_pOutput = nullptr;
		app->AddObjectDefinitionChangeListener(this);
	}
}

C2DApp* CWindowListener::App() const
{
	C2DApp* app = C2DApp::GetApp();
	return app && app == m_pApp ? app : nullptr;
}

I2DWindow* CWindowListener::Named(const char* name) const
{
	C2DApp* app = name ? App() : nullptr;
	return app ? app->GetNamedWnd(name) : nullptr;
}

I2DWindow* CWindowListener::OutputView() const
{
	return App() && m_pOutput ? m_pOutput->window : nullptr;
}

void CWindowListener::OnObjectDefinitionChanged(rsc::CXMLDefinedObject* object, const char*)
{
	// A layout read inside another (a resource it names) is followed by the
	// outer one's report: only the application's own read logs what is missing.
	Attach(object == App());
}

void CWindowListener::Attach(bool report)
{
	C2DApp* app = App();
	if (!app)
		return;
	const auto attach = [&](const char* name) {
		if (!name)
			return;
		if (I2DWindow* window = app->GetNamedWnd(name))
			window->AddWindowListener(this);
		else if (report)
			logging.Log(base::LOG_WARN, "CWindowListener: Window '%s' not found", name);
	};
	attach(m_Console.m_pInputWindow);
	attach(m_Console.m_pInputParentWindow);
	attach(m_Console.m_pOutputWindow);
	if (!m_pOutput)
		m_pOutput = app->GetNamedWndInfo(m_Console.m_pOutputWindow);
}

// --- The output view ---

bool CWindowListener::IsShown() const
{
	const I2DWindow* view = OutputView();
	return view && view->Visible();
}

void CWindowListener::SetFont(uint32_t fontCode)
{
	if (auto* text = dynamic_cast<O2DS::C2DTextWindow*>(OutputView()))
		text->SetFCC(fontCode);
}

void CWindowListener::SetText(const char* text)
{
	if (I2DWindow* view = OutputView())
		view->SetUniText(Shown(text));
}

void CWindowListener::OnRender(I2DWindow* window)
{
	if (!window || window != OutputView())
		return;
	if (m_Console.RenderView() && !m_Console.m_bKillMessages && !m_Console.m_ViewText.empty())
		if (I2DWindow* team = Named(kTeamOutputWindow))
			team->SetUniText(Shown(m_Console.m_ViewText.c_str()));
}

void CWindowListener::OnShow(I2DWindow* window)
{
	CDefaultWindowListener::OnShow(window);
	I2DWindow* view = OutputView();
	if (!view || !window || window == view)
		return;
	m_Console.SetActive(true);
	m_Console.UpdateView();
	SetFont(m_Console.m_uFontCode);
	SetText(m_Console.m_ViewText.c_str());
	if (window == Named(m_Console.m_pInputParentWindow)) {
		ShowPrompt(window);
		for (const char* name : {kTeamInputWindow, kTeamOutputWindow}) {
			if (I2DWindow* team = Named(name)) {
				team->Enable();
				team->Show(true);
			}
		}
	}
}

void CWindowListener::ShowPrompt(I2DWindow* parent)
{
	const I2DWindow* input = Named(m_Console.m_pInputWindow);
	const std::string prompt = input && input->GetWindowLongA() == 1
	                               ? FillPrompt(m_Console.m_TeamPrompt.c_str(),
	                                            rsc::script::GetString(kTeamPromptKey).c_str())
	                               : std::string(m_Console.m_DefaultPrompt.c_str());
	for (const char* name : {kPromptWindow, kTeamPromptWindow})
		if (I2DWindow* window = Named(name))
			window->SetUniText(Shown(prompt.c_str()));
	if (I2DWindow* window = Named(m_Console.m_pInputWindow))
		window->SetUniText(Shown(""));
	m_Console.ClearInput();
	if (parent->IsAlive())
		parent->Layout();
}

void CWindowListener::OnHide(I2DWindow* window)
{
	CDefaultWindowListener::OnHide(window);
	I2DWindow* view = OutputView();
	if (view && window && window != view)
		m_Console.SetActive(false);
}

// --- Typed lines ---

bool CWindowListener::OnVirtualKeyDown(I2DWindow* window, uint16_t key)
{
	if (!window)
		return false;
	const bool normalInput = window == Named(m_Console.m_pInputWindow);
	if (!normalInput && window != Named(kTeamInputWindow))
		return false;
	switch (key) {
	case O2DS::kKeyReturn:
		Enter(window, normalInput);
		return true;
	case O2DS::kKeyEscape:
		if (!normalInput)
			return false;
		m_Console.ScrollToEnd();
		window->SetUniText(Shown(""));
		if (I2DWindow* parent = Named(m_Console.m_pInputParentWindow))
			parent->Hide(true);
		return true;
	case kKeyPageUp:
		m_Console.Scroll(-1);
		return false;
	case kKeyPageDown:
		m_Console.Scroll(1);
		return false;
	default:
		return false;
	}
}

void CWindowListener::Enter(I2DWindow* window, bool normalInput)
{
	const uint32_t id = window->GetId();
	const base::CString line = window->GetUniText();
	if (!line.empty()) {
		if (!CGameConsole::SetsPassword(line.c_str())) {
			const base::CUniString typed = window->GetUniText();
			for (const char* name : {m_Console.m_pInputWindow, kTeamInputWindow})
				if (auto* edit = dynamic_cast<O2DS::C2DTextEditWindow*>(Named(name)))
					edit->AddHistoryLine(typed, kInputHistoryLines);
		}
		const I2DWindow* input = Named(m_Console.m_pInputWindow);
		const int mode = input && input->GetWindowLongA() == 1 ? 1 : 0;
		m_Console.ProcessInput(line, mode);
	}
	// The line may have run a command that read a layout or closed windows.
	C2DApp* app = App();
	I2DWindow* still = app ? app->GetWindowById(id) : nullptr;
	if (!still)
		return;
	still->SetUniText(Shown(""));
	if (normalInput)
		if (I2DWindow* parent = Named(m_Console.m_pInputParentWindow))
			parent->Hide(true);
}
