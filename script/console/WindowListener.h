// The console's windows: CWindowListener listens to the console's output
// view, its input and input-parent windows (and to any window a script adds
// it to), and is the console's view sink over the output view.
//
// It keeps the output view's named-window record of the application it was
// found in (records live until the application shuts down) and finds every
// other window by name when it uses it: no window pointer is kept across a
// call that may read a layout or run a command. Main thread only.
#pragma once

#include "engine/rsc/XMLDefinedObject.h"
#include "script/Console.h"
#include "ui/Window.h"

namespace O2DS {
class C2DApp;
struct _SNamedWindow;
}  // namespace O2DS

constexpr const char* kPromptWindow = "consolePrompt";
constexpr const char* kTeamPromptWindow = "consolePromptTS";
constexpr const char* kTeamInputWindow = "consoleInputTS";
constexpr const char* kTeamOutputWindow = "consoleOutputTS";
constexpr const char* kTeamPromptKey = "console.TeamPrompt";
constexpr uint16_t kKeyPageUp = 33;
constexpr uint16_t kKeyPageDown = 34;

class CWindowListener final : public rsc::IObjectDefinitionChangeListener,
                              public O2DS::CDefaultWindowListener,
                              public IConsoleView
{
public:
	explicit CWindowListener(CGameConsole& console) : m_Console(console) {}
	// Leaves the application's definition listeners while it exists.
	~CWindowListener() override;
	CWindowListener(const CWindowListener&) = delete;
	CWindowListener& operator=(const CWindowListener&) = delete;

	// Listens to every read of the application's layout (when there is an
	// application).
	void Register();
	// Adds itself to the console's windows that exist; the missing ones are
	// logged when report is set.
	void Attach(bool report);

	// --- rsc::IObjectDefinitionChangeListener ---
	void OnObjectDefinitionChanged(rsc::CXMLDefinedObject* object, const char* name) override;

	// --- O2DS::IWindowListener ---
	void OnRender(O2DS::I2DWindow* window) override;
	void OnShow(O2DS::I2DWindow* window) override;
	void OnHide(O2DS::I2DWindow* window) override;
	bool OnVirtualKeyDown(O2DS::I2DWindow* window, uint16_t key) override;

	// --- IConsoleView: the output view ---
	bool IsShown() const override;
	void SetFont(uint32_t fontCode) override;
	void SetText(const char* text) override;

	// The output view, or null while it is unknown or gone.
	O2DS::I2DWindow* OutputView() const;

private:
	// The application while it is the one the record came from.
	O2DS::C2DApp* App() const;
	O2DS::I2DWindow* Named(const char* name) const;
	// Enter in one of the input windows.
	void Enter(O2DS::I2DWindow* window, bool normalInput);
	void ShowPrompt(O2DS::I2DWindow* parent);

	CGameConsole& m_Console;
	O2DS::C2DApp* m_pApp = nullptr;  // the application registered with and of m_pOutput
	O2DS::_SNamedWindow* m_pOutput = nullptr;
};
