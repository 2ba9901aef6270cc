// The application's input: focus, the modal stack, keys, mouse delivery,
// controller toggles, window sounds and the window dump.
#include "ui/App.h"

#include "base/Assert.h"
#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/gdb/GameRecords.h"
#include "engine/odb/ObjectDataBase.h"
#include "script/ScriptSystem.h"
#include "sound/SoundSystem.h"

#include <algorithm>

namespace O2DS {

namespace {

// The name of the controller that InitController asks the input service for; its axes are numbered
// to match m_Mappings.
constexpr const char* kWindowController = "WindowSystem";

// True only when a config is present and its bFlipMouseButton is nonzero; debug toggles and the
// window dump are gated on it.
bool DeveloperMode()
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	return config && config->bFlipMouseButton != 0;
}

struct SSoundKey
{
	uint32_t flag;
	const char* value;
};
const SSoundKey kSoundKeys[] = {
    {WND_SNDHILITE, "s_sndHilite"},     {WND_SNDLCLICK, "s_sndLClick"}, {WND_SNDMCLICK, "s_sndMClick"},
    {WND_SNDRCLICK, "s_sndRClick"},     {WND_SNDDBLCLICK, "s_sndDblClick"}, {WND_SNDSFX1, "s_sndSFX1"},
    {WND_SNDSFX2, "s_sndSFX2"},         {WND_SNDSFX3, "s_sndSFX3"}};

}  // namespace

// The service comes back with a reference; if it is not an IBrellInput, that reference is released
// here and null is returned, so a non-null result is always the caller's to release.
IBrellInput* QueryInputService(const char* requester)
{
	void* out = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_INPUT, &out, requester);
	if (!out)
		return nullptr;
	auto* input = dynamic_cast<IBrellInput*>(static_cast<base::IBComInterface*>(out));
	if (!input)
		static_cast<base::IBComInterface*>(out)->Release();
	return input;
}

// --- Focus and modal stack ---

void C2DApp::SetFocusWindow(I2DWindow* window)
{
	// Setting the current focus again is a no-op, so it is not killed and set again; a dead window
	// is refused and the old focus is kept.
	if (window == m_pFocus || (window && !window->IsAlive()))
		return;
	if (m_pFocus)
		m_pFocus->KillFocus();
	m_pFocus = window;
	if (window)
		window->SetFocus();
}

void C2DApp::SetModalWindow(I2DWindow* window)
{
	if (!window || !window->IsAlive())
		return;
	logging.Log(base::LOG_INFO, "C2DApp::SetModalWindow( %s )", window->Name());
	if (GetModalWindow() == window)
		return;
	// Removing any earlier entry first keeps each window on the stack once, so a window already
	// further down moves to the top.
	m_ModalStack.erase(std::remove(m_ModalStack.begin(), m_ModalStack.end(), window), m_ModalStack.end());
	m_ModalStack.push_back(window);
	if (window != m_pFocus)
		SetFocusWindow(window);
	checkKeyboardExclusive();
}

void C2DApp::RemoveModalWindow(I2DWindow* window)
{
	if (!window)
		return;
	logging.Log(base::LOG_INFO, "C2DApp::RemoveModalWindow( %s )", window->Name());
	const auto at = std::find(m_ModalStack.begin(), m_ModalStack.end(), window);
	if (at != m_ModalStack.end()) {
		// Focus follows only a change of the top window; an empty stack gives null, which kills
		// the old focus and leaves none.
		const bool wasTop = at + 1 == m_ModalStack.end();
		// The stack keeps its order: the windows above keep the keys.
		m_ModalStack.erase(at);
		if (wasTop)
			SetFocusWindow(GetModalWindow());
	}
	checkKeyboardExclusive();
}

void C2DApp::checkKeyboardExclusive()
{
	const I2DWindow* top = GetModalWindow();
	// A top modal window without WND_FOCUS takes the keyboard (target 0) and turns toggles off;
	// with no modal window, or one with WND_FOCUS, the target is 1 and toggles are on again,
	// overriding any EnableToggles call.
	const bool toInterface = top && !top->testFlag(WND_FOCUS);
	m_bTogglesEnabled = !toInterface;
	if (IBrellInput* input = QueryInputService("C2DApp")) {
		input->SetKeyboardTarget(toInterface ? 0 : 1);
		input->Release();
	}
}

bool C2DApp::HandleInputFocus(IBrellInput* input)
{
	if (input) {
		// A LoadMapping of the service releases every controller: ours is
		// made anew.
		if (m_pController && m_pControllerInput == input) {
			bool present = false;
			for (int i = 0; i < input->GetControllerCount() && !present; ++i)
				present = input->GetController(i) == m_pController;
			if (!present) {
				m_pController = nullptr;
				m_pControllerInput = nullptr;
				InitController();
			}
		}
		// The mouse is switched off at the service while a window is being dragged and back on
		// once no drag window is set.
		input->EnableMouse(m_pDrag ? 0 : 1);
	}
	// The result says only whether some window has the focus.
	return m_pFocus != nullptr;
}

// --- Keys ---

void C2DApp::HandleKeyEvent(base::EKeyboardEventType type, uint16_t key)
{
	if (m_bFocusInputOnPlayer || !m_pRoot)
		return;
	CUICallScope scope;
	// Scroll Lock still goes on to the windows after the dump.
	if (type == base::KEYBOARD_EVENT_KEYDOWN && key == kKeyScrollLock)
		DumpWindows();
	// The top modal window sees the key first; the focus window gets it only when the modal window
	// is absent, dead or did not handle it.
	bool handled = passKeyboardEventToWindow(GetModalWindow(), type, key);
	if (!handled)
		handled = passKeyboardEventToWindow(m_pFocus, type, key);
	if (handled || type != base::KEYBOARD_EVENT_KEYDOWN || key != kKeyEscape)
		return;
	// An unhandled Escape key-down asks the main script's OnQuitApp; its result is read as an int
	// and not used.
	if (IScriptSystem* scripts = IScriptSystem::GetSingletonPtr())
		if (CScript* main = scripts->GetMainScript())
			if (PyObject* result = main->CallFunction("OnQuitApp", "()"))
				main->ResultToInt(result);
}

bool C2DApp::passKeyboardEventToWindow(I2DWindow* window, base::EKeyboardEventType type, uint16_t key)
{
	// Dead windows report unhandled, so the caller can try the next window.
	if (!window || !window->IsAlive())
		return false;
	switch (type) {
	case base::KEYBOARD_EVENT_KEYDOWN: return window->OnVirtualKeyDown(key);
	case base::KEYBOARD_EVENT_KEYUP: return window->OnVirtualKeyUp(key);
	case base::KEYBOARD_EVENT_CHAR: return window->OnChar(key);
	default:
		logging.Log(base::LOG_WARN, "C2App::passKeyboardEventToWindow() -> unknown type '%d' received!", int(type));
		return false;
	}
}

// --- Mouse ---

void C2DApp::RegisterMouseWindow(I2DWindow* window)
{
	if (std::find(m_MouseWindows.begin(), m_MouseWindows.end(), window) == m_MouseWindows.end())
		m_MouseWindows.push_back(window);
}

void C2DApp::UnregisterMouseWindow(I2DWindow* window)
{
	m_MouseWindows.erase(std::remove(m_MouseWindows.begin(), m_MouseWindows.end(), window), m_MouseWindows.end());
}

void C2DApp::DeliverMouseEvent(int button, int action, const C2DPoint& point, float wheel)
{
	if (base::blGlobal.bClosing)
		return;
	CUICallScope scope;
	// The windows registered when the message came, in their order, less
	// those that leave on the way (they stay in memory within the scope).
	std::vector<I2DWindow*> windows;
	// Swapping in m_Delivery reuses its buffer; a nested delivery during the loop then finds
	// m_Delivery empty and uses a fresh vector, so it never overwrites the list being walked.
	windows.swap(m_Delivery);
	windows.assign(m_MouseWindows.begin(), m_MouseWindows.end());
	for (I2DWindow* window : windows)
		if (window->IsAlive() && window->isMouseRegistered())
			window->handleMouseEvent(button, action, point, wheel);
	windows.clear();
	// Only the larger buffer is kept for the next message.
	if (m_Delivery.capacity() < windows.capacity())
		m_Delivery.swap(windows);
}

// --- Controller toggles ---

void C2DApp::InitController()
{
	IBrellInput* input = QueryInputService("C2DApp");
	if (!input) {
		base::BrellAssert(1, " C2App::initController() : No direct input interface");
		return;
	}
	// One window controller: an earlier one goes back first.
	if (m_pController && m_pControllerInput) {
		m_pController->RemoveListener(this);
		m_pControllerInput->ReleaseController(m_pController);
	}
	m_pController = input->CreateController(kWindowController);
	// The service is remembered only when it made a controller, so later release and presence
	// checks go to the service that owns it.
	m_pControllerInput = m_pController ? input : nullptr;
	if (m_pController) {
		m_pController->AddListener(this);
		m_pController->SetMode(eCtrlLive);
	}
	input->Release();
	// Mappings are renumbered against the new controller even when none was made (then it returns
	// at once).
	setupControllerMappings();
}

void C2DApp::cleanupController()
{
	clearControllerMappings();
	if (!m_pController)
		return;
	// The service's LoadMapping may have released it already.
	bool present = false;
	if (m_pControllerInput)
		for (int i = 0; i < m_pControllerInput->GetControllerCount() && !present; ++i)
			present = m_pControllerInput->GetController(i) == m_pController;
	if (present) {
		m_pController->RemoveListener(this);
		m_pControllerInput->ReleaseController(m_pController);
	}
	m_pController = nullptr;
	m_pControllerInput = nullptr;
}

void C2DApp::setupControllerMappings()
{
	if (!m_pController)
		return;
	// Indexes are 1-based to match axis numbers: the third mapping gets 3, and axis 3 reads
	// m_Mappings[2] in OnCtrlAxis.
	for (size_t i = 0; i < m_Mappings.size(); ++i)
		m_Mappings[i].index = static_cast<uint32_t>(i + 1);
}

void C2DApp::OnCtrlAxis(IBrellController*, int32_t axis, EAxisState state)
{
	// Axes outside 1..size of m_Mappings are ignored, as is state 0.
	if (m_bFocusInputOnPlayer || !m_bTogglesEnabled || !m_pToggle || state == 0 || axis < 1 ||
	    size_t(axis) > m_Mappings.size())
		return;
	const SControllerMapping& mapping = m_Mappings[size_t(axis) - 1];
	if (mapping.debug && !DeveloperMode())
		return;
	// Bit 2 of type fires on activation and bit 1 on release: type 3 fires on both, type 1 only on
	// release.
	if (state == eAxisActivated && !(mapping.type & 2))
		return;
	if (state == eAxisReleased && !(mapping.type & 1))
		return;
	// The function may change the mappings: it gets a copy of the name.
	const std::string name = mapping.name.c_str();
	CUICallScope scope;
	m_pToggle->CallToggle(name.c_str(), state == eAxisActivated ? 1 : 0);
}

// --- Sounds and dump ---

void C2DApp::PlayWindowSound(uint32_t flag, const char* style)
{
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	if (!odb)
		return;
	const long styles = odb->OpenKey("OVL_SoundStyles");
	if (!styles)
		return;
	// An empty or unknown style falls back to the "default" subkey.
	long key = style && style[0] ? odb->OpenSubKey(styles, style) : 0;
	if (!key)
		key = odb->OpenSubKey(styles, "default");
	if (!key)
		return;
	const char* value = nullptr;
	// The flag picks the value name; a flag not in the table plays nothing.
	for (const SSoundKey& sound : kSoundKeys)
		if (sound.flag == flag)
			value = sound.value;
	if (!value)
		return;
	base::CString file;
	// Nothing plays when the value is missing, empty or there is no sound system.
	if (odb->QueryStringValue(key, value, file) && !file.empty() && ISoundSystem::m_pSingleton)
		ISoundSystem::m_pSingleton->Play2DByName(file.c_str(), 1.0f);
}

void C2DApp::DumpWindows()
{
	if (!DeveloperMode() || !m_pRoot)
		return;
	// The tree is written from the root at depth 0; if the accessor cannot open, nothing is
	// written but both objects are still released.
	base::CStdFile* file = new base::CStdFile("$0\\WindowDump.txt");
	base::IFileAccessor* accessor = file->GetFileAccessor();
	if (accessor && accessor->Open(base::FILEMODE_WRITE | base::FILEMODE_BINARY | base::FILEMODE_QUIET)) {
		m_pRoot->Dump(accessor, 0);
		accessor->Close();
	}
	if (accessor)
		accessor->Release();
	file->Release();
}

}  // namespace O2DS
