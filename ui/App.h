// The application of the 2D user interface (registry id 24): the window
// tree under the root "shell", the window classes layouts create windows
// by, the named windows, the modal stack and the focus window, the default
// colours and margins, and the layout files it has read. Keys come from the
// input service (it is one of its keyboard receivers), mouse messages from
// base's mouse handler (it is the handler's one listener and keeps its
// windows in registration order), toggles from the input controller
// "WindowSystem". Main thread only.
//
// Layouts come from mods: a layout that reaches itself again is refused,
// layouts nest at most kMaxLayoutNesting deep, coordinates and margins are
// kept within kMaxLayoutCoordinate, and each kind of repaired value is
// warned about once per file.
#pragma once

#include "base/HashMap.h"
#include "base/MouseHandler.h"
#include "base/String.h"
#include "base/Ticker.h"
#include "engine/rsc/XMLDefinedObject.h"
#include "engine/rsc/XMLResourceMap.h"
#include "input/BrellInput.h"
#include "ui/Window.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace O2DS {

class I2DDC;

constexpr int kMaxLayoutNesting = 16;
constexpr uint32_t kModalStackCapacity = 16;
constexpr int kTextBufferChars = 8191;
constexpr float kBlinkPeriodSeconds = 0.5f;
constexpr uint16_t kKeyTab = 9;
constexpr uint16_t kKeyReturn = 13;
constexpr uint16_t kKeyEscape = 27;
constexpr uint16_t kKeyScrollLock = 145;
constexpr int32_t kMaxAdjustedWidth = 1024;
constexpr int32_t kMaxAdjustedHeight = 768;

struct _SNamedWindow
{
	I2DWindow* window = nullptr;
};

struct SControllerMapping
{
	int32_t axis = -1;
	base::CString name;
	uint32_t type = 0;  // 1 "up", 2 "down"
	bool debug = false;
	uint32_t index = uint32_t(-1);
};

// What the scripts' toggle function is called through (the UI's script
// module wraps its callable in one): the mapping's name and 1 when the
// axis was activated, else 0.
class IToggleFunction
{
public:
	virtual void CallToggle(const char* name, int activated) = 0;

protected:
	~IToggleFunction() = default;
};

using TWindowConstructor = I2DWindow* (*)(I2DWindow* parent);

class C2DApp : public rsc::CXMLDefinedObject,
               public IBrellKeyboardReceiver,
               public IBrellControllerListener,
               public machine::ITickListener
{
public:
	enum ETagType
	{
		TAG_UNKNOWN = 0,
		TAG_WND,
		TAG_WND_RESOURCE,
		TAG_APP,
		TAG_TOGGLE_RESOURCE,
		TAG_TOGGLE,
		TAG_DC_RESOURCE,
		TAG_DC_SETTINGS,
		TAG_FONT_ALIAS,
		TAG_COLOR,
		TAG_CURSOR,
		TAG_TEAMCOLOR,
	};

	C2DApp();
	~C2DApp() override;
	C2DApp(const C2DApp&) = delete;
	C2DApp& operator=(const C2DApp&) = delete;

	static C2DApp* GetApp() { return s_pApp; }
	bool OpenDisplay(const char* text);
	void Finalize();
	void ShutDown();

	// --- Rendering and screen ---
	void Render();
	void OnSize(int32_t width, int32_t height);
	static C2DPoint GetAdjustedScreenScale();
	void SetI2DDC(I2DDC* dc) { m_pDC = dc; }
	I2DDC* GetI2DDC() const { return m_pDC; }
	I2DWindow* GetRoot() const { return m_pRoot; }
	bool Blink() const { return m_bBlink; }

	// --- Window classes and windows ---
	void RegisterWindowClass(const char* name, TWindowConstructor constructor);
	void UnregisterWindowClass(const char* name);
	I2DWindow* CreateI2DWindow(const char* className, I2DWindow* parent);
	I2DWindow* CreateI2DWindow(base::TXMLAttributes& attributes, bool fromLayout);
	void DestroyWindow(I2DWindow* window);
	void OnDestroyWindow(I2DWindow* window);
	void SetNamedWindow(const char* name, I2DWindow* window);
	I2DWindow* GetNamedWnd(const char* name);
	_SNamedWindow* GetNamedWndInfo(const char* name);
	I2DWindow* GetWindowById(uint32_t id) const;
	// Kept by the windows themselves as they are made and freed.
	void RegisterWindowId(I2DWindow* window);
	void UnregisterWindowId(I2DWindow* window);
	void ShowWindow(const char* name, bool show);
	void GetWindowClickedText(const char* name, base::CString& out);
	void SetWindowTextA(I2DWindow* window, const char* text);
	void SetWindowTextA(const char* name, const char* text) { SetWindowTextA(GetNamedWnd(name), text); }
	const char* GetWindowTextA(I2DWindow* window);
	const char* GetWindowTextA(const char* name) { return GetWindowTextA(GetNamedWnd(name)); }
	void GetWindowTextA(I2DWindow* window, base::CString& out);
	void SetUniWindowText(I2DWindow* window, const base::CUniString& text);
	void SetUniWindowText(const char* name, const base::CUniString& text) { SetUniWindowText(GetNamedWnd(name), text); }
	void GetUniWindowText(I2DWindow* window, base::CUniString& out);
	void GetUniWindowText(const char* name, base::CUniString& out) { GetUniWindowText(GetNamedWnd(name), out); }

	// --- Focus, modal stack, input (AppInput.cpp) ---
	void SetFocusWindow(I2DWindow* window);
	I2DWindow* GetFocusWindow() const { return m_pFocus; }
	void SetModalWindow(I2DWindow* window);
	void RemoveModalWindow(I2DWindow* window);
	I2DWindow* GetModalWindow() const { return m_ModalStack.empty() ? nullptr : m_ModalStack.back(); }
	const std::vector<I2DWindow*>& ModalStack() const { return m_ModalStack; }
	void checkKeyboardExclusive();
	bool HandleInputFocus(IBrellInput* input);
	void FocusInputOnPlayer(bool on) { m_bFocusInputOnPlayer = on; }
	I2DWindow* GetDragWindow() const { return m_pDrag; }
	void SetDragWindow(I2DWindow* window) { m_pDrag = window; }
	I2DWindow* GetPendingDragWindow() const { return m_pPendingDrag; }
	void SetPendingDragWindow(I2DWindow* window) { m_pPendingDrag = window; }
	void HandleKeyEvent(base::EKeyboardEventType type, uint16_t key) override;
	bool passKeyboardEventToWindow(I2DWindow* window, base::EKeyboardEventType type, uint16_t key);
	void InitController();
	void cleanupController();
	void setupControllerMappings();
	void clearControllerMappings() { m_Mappings.clear(); }
	const std::vector<SControllerMapping>& Mappings() const { return m_Mappings; }
	IBrellController* GetWindowController() const { return m_pController; }
	void OnCtrlAxis(IBrellController* controller, int32_t axis, EAxisState state) override;
	void SetToggleFunc(IToggleFunction* function) { m_pToggle = function; }
	void EnableToggles(bool on) { m_bTogglesEnabled = on; }
	bool TogglesEnabled() const { return m_bTogglesEnabled; }
	void PlayWindowSound(uint32_t flag, const char* style);
	void DumpWindows();
	// The mouse list of the windows, in registration order.
	void RegisterMouseWindow(I2DWindow* window);
	void UnregisterMouseWindow(I2DWindow* window);
	const std::vector<I2DWindow*>& MouseWindows() const { return m_MouseWindows; }
	// Delivers a mouse message to the windows registered when it came.
	void DeliverMouseEvent(int button, int action, const C2DPoint& point, float wheel);

	// --- Defaults ---
	uint32_t GetBorderColor() const { return m_Colors[0]; }
	uint32_t GetBaseColor() const { return m_Colors[1]; }
	uint32_t GetHiliteColor() const { return m_Colors[2]; }
	uint32_t GetShadowColor() const { return m_Colors[3]; }
	uint32_t GetBackColor() const { return m_Colors[4]; }
	uint32_t GetForeColor() const { return m_Colors[5]; }
	uint32_t GetSelforeColor() const { return m_Colors[6]; }
	uint32_t GetSelbackColor() const { return m_Colors[7]; }
	uint32_t GetTipforeColor() const { return m_Colors[8]; }
	uint32_t GetTipbackColor() const { return m_Colors[9]; }
	void SetBorderColor(uint32_t c) { m_Colors[0] = c; }
	void SetBaseColor(uint32_t c) { m_Colors[1] = c; }
	void SetHiliteColor(uint32_t c) { m_Colors[2] = c; }
	void SetShadowColor(uint32_t c) { m_Colors[3] = c; }
	void SetBackColor(uint32_t c) { m_Colors[4] = c; }
	void SetForeColor(uint32_t c) { m_Colors[5] = c; }
	void SetSelforeColor(uint32_t c) { m_Colors[6] = c; }
	void SetSelbackColor(uint32_t c) { m_Colors[7] = c; }
	void SetTipforeColor(uint32_t c) { m_Colors[8] = c; }
	void SetTipbackColor(uint32_t c) { m_Colors[9] = c; }
	uint32_t GetEffectFCC() const { return m_uEffect; }
	C2DPoint GetClientTop() const { return m_ClientTop; }
	C2DPoint GetClientBottom() const { return m_ClientBottom; }
	C2DPoint GetXYSpacing() const { return m_XYSpacing; }

	// --- Layout files ---
	void SetObservePeriod(const char* name, float seconds);
	// Reads and dispatches the layout, attaching it to this object.
	void AttachObjectDefinitionFile(const char* name);
	// Reads and dispatches the layout once; false when it is not found or
	// is refused.
	bool Dispatch(const char* name);
	static ETagType StringToTagType(const char* name);

	// --- Dispatch of layout elements ---
	void OnOpen(const char* name, base::TXMLAttributes* attributes) override;
	void OnCDATA(const char*) override {}
	void OnClose(const char* name) override;
	void OnFinishedXML() override;
	void OnBeginXML() override;

	void OnTick(machine::_TTicker*) override { m_bBlink = !m_bBlink; }
	void OnStep(float) override {}

	// Warns once per layout file about a kind of repaired value.
	void WarnLayout(const char* kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

private:
	friend class CLayoutGuard;
	bool enterLayout(const char* name);
	void leaveLayout();
	void attachResource(const char* name, float period);
	void readApp(base::TXMLAttributes& attributes);
	void readToggle(base::TXMLAttributes& attributes);
	// Whether the name being given to a window names the XML cursor or one
	// of its ancestors.
	bool namesCursorOrAncestor(const char* name);

	bool m_bBlink = false;
	bool m_bFocusInputOnPlayer = false;
	I2DWindow* m_pDrag = nullptr;
	I2DWindow* m_pPendingDrag = nullptr;
	I2DWindow* m_pFocus = nullptr;
	std::vector<I2DWindow*> m_ModalStack;
	I2DWindow* m_pRoot = nullptr;
	bool m_bDisplayOpen = false;
	I2DDC* m_pDC = nullptr;
	IToggleFunction* m_pToggle = nullptr;
	bool m_bTogglesEnabled = true;
	IBrellController* m_pController = nullptr;
	IBrellInput* m_pControllerInput = nullptr;  // the service that made the controller
	std::vector<SControllerMapping> m_Mappings;
	uint32_t m_Colors[10];
	uint32_t m_uEffect = 0;
	C2DPoint m_ClientTop = {0, 0};
	C2DPoint m_ClientBottom = {0, 0};
	C2DPoint m_XYSpacing = {0, 0};
	base::GenericHashTable<TWindowConstructor, 16> m_Classes;
	base::GenericHashTable<_SNamedWindow*, 16> m_Named;
	I2DWindow* m_pXMLCursor = nullptr;
	rsc::CXMLResourceMap m_LayoutFiles;
	machine::_TTicker* m_pTicker = nullptr;
	std::unordered_map<uint32_t, I2DWindow*> m_Ids;
	std::vector<I2DWindow*> m_MouseWindows;
	std::vector<I2DWindow*> m_Delivery;
	// Per open WND element: the id of the cursor to return to at its end
	// (-1 none), 0 when it made no window (the cursor then stays).
	std::vector<uint32_t> m_WndOpened;
	// Layouts being dispatched, lower-cased, outermost first.
	std::vector<std::string> m_Dispatching;
	std::vector<std::string> m_Warned;  // "file|kind" warned about
	bool m_bShutDown = false;

	static C2DApp* s_pApp;
};

// The input service with a reference (the caller releases it), or null.
IBrellInput* QueryInputService(const char* requester);

// The registry's creator of id 24: the application with its display opened.
base::IBComInterface* Create2DApp();

}  // namespace O2DS
