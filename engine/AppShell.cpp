// The application shell's life: Init and Close, the install root, the main
// window and its procedure, the per-frame pump with pacing and clocks, the
// keyboard event ring, cursor and capture.
#include "engine/App.h"

#include "base/Com.h"
#include "base/FrameworkConfig.h"
#include "base/Logging.h"
#include "base/MouseHandler.h"
#include "base/Random.h"
#include "base/Ticker.h"
#include "engine/ExitStatus.h"
#include "engine/Global.h"
#include "platform/debug/StackWalk.h"
#include "platform/heapwarden/Heapwarden.h"
#include "platform/os/Cpu.h"
#include "platform/os/Os.h"
#include "platform/os/Process.h"
#include "platform/os/Registry.h"
#include "platform/window/Window.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// The main window class is registered under this name in AppInitWin and unregistered in Close, so
// both must use the same name.
constexpr const char* kWindowClass = "FrmwrkClssNm";
constexpr const char* kRegistryKey = "Software\\Brell\\Framework";
// The shortest frame the pump allows, measured from LastTickCount. For example, with LastTickCount
// 1000 and the clock at 1003, FramePacingLeft returns 7.
constexpr uint32_t kFramePacingMs = 10;
// Outside a network session, one frame advances the game clock by at most this much. At TimeScale
// 100, a 5000 ms stall advances GameTime by only 1000.
constexpr uint32_t kMaxClockStepMs = 1000;
// FrameRate is recomputed once more than this many ms have passed since LastCalcFPSTime.
constexpr uint32_t kFrameRateIntervalMs = 1000;
// StartGameTime sets this as the logic tick length and rounds GameTimeLogic down to a multiple of
// it.
constexpr uint32_t kLogicTickMs = 64;

// The engine's own modifier flags, kept from the key messages.
bool g_bShift = false;
// Set on a VK_CONTROL key-down and cleared on its key-up. Together with g_bShift, it decides the
// quit key combinations in AppWndProc.
bool g_bControl = false;
// The cursor's display count as the window layer reports it.
int g_CursorCount = 0;

// Short accessors to the base library's global records, which every method here reads and writes.
base::SGlobal& Bl() { return base::blGlobal; }
base::SosGlobal& Os() { return base::osGlobal; }

// What the pump still has to sleep at the time now (ms) so that its frame
// lasts 10 ms.
uint32_t FramePacingLeft(uint32_t now)
{
	// The subtraction is unsigned, so it stays right when the clock wraps. For example,
	// LastTickCount 995 and now 1002 give passed 7 and 3 ms left.
	const uint32_t passed = now - Bl().LastTickCount;
	return passed < kFramePacingMs ? kFramePacingMs - passed : 0;
}

// A missing configuration counts as false, so Shift+Escape is then the quit key.
bool QuitUsingStrC()
{
	return base::pFrameworkConfig && base::pFrameworkConfig->quitUsingStrC;
}

// Case-insensitive suffix test. It is false when the text is shorter than the tail.
bool EndsWithNoCase(const std::string& text, const char* tail)
{
	const size_t n = strlen(tail);
	return text.size() >= n && os::StrICmp(text.c_str() + text.size() - n, tail) == 0;
}

}  // namespace

// --- Init and Close ---

int CApp::Init(void* hInstance, const char* commandLine, int nCmdShow, int registerCom)
{
	Bl().pRandom = &globalRandom;
	base::InitStackWalk();
	// Clears the keyboard ring, so no event from before Init is reported.
	m_KeyCount = m_KeyRead = m_KeyWrite = 0;

	// The automation hook of the original platform initialises COM for the
	// thread; there is no such service here.
	(void)registerCom;

	// Emptied before parsing, so without "-init:" the three strings stay empty.
	Bl().CurrentMap[0] = 0;
	Bl().GameMode[0] = 0;
	Bl().InitString[0] = 0;
	// "-init:" is read from the caller's text before the lower-cased copy is made, so its value
	// keeps its case. At most 127 non-space characters are read.
	if (commandLine) {
		if (const char* init = strstr(commandLine, "-init:"))
			sscanf(init + 6, "%127s", Bl().InitString);
	}

	// With no command line, the copy is "-ignoreregistrypath", so the install root then comes from
	// the program's folder. The copy is cut at kCommandLineCopyChars.
	snprintf(m_CommandLine, sizeof m_CommandLine, "%s", commandLine ? commandLine : "-ignoreregistrypath");
	// Lower-casing the copy makes each flag test below case-insensitive.
	os::StrLwr(m_CommandLine);
	const bool ignoreRegistry = strstr(m_CommandLine, "-ignoreregistrypath") != nullptr;
	if (strstr(m_CommandLine, "-nulldevice"))
		Bl().bNullDevice = true;

	// When the root comes back empty, the working folder is left unchanged.
	GetPath(Bl().InstallDirectory0, base::kInstallPathChars, ignoreRegistry);
	if (Bl().InstallDirectory0[0]) {
		const std::string root = os::ToPosixPath(Bl().InstallDirectory0);
		if (chdir(root.c_str()) != 0)
			logging.Log(base::LOG_WARN, "CApp::Init(): cannot make '%s' the working folder", root.c_str());
	}

	// A dedicated server needs no display; tests may have chosen the fake
	// back end before.
	if (win::CurrentBackEnd() != win::EBackEnd::Fake) {
		// "-user:server" chooses the headless back end. A failed display start-up also falls back
		// to it, after a warning.
		const bool server = strstr(m_CommandLine, "-user:server") != nullptr;
		if (server) {
			os::SetHeadless(true);
			win::Startup(win::EBackEnd::Headless);
		} else if (!win::Startup(win::EBackEnd::Display)) {
			logging.Log(base::LOG_WARN, "CApp::Init(): no display (%s); running without a window", win::LastError());
			win::Startup(win::EBackEnd::Headless);
		}
	}

	Os().hInstance = hInstance;
	Os().nCmdShow = nCmdShow;
	// Keeps the caller's pointer, with its original case, not the lower-cased copy.
	Os().pCommandLine = const_cast<char*>(commandLine);
	Os().bNoDebugText = 1;
	Bl().bPauseTime = false;
	Bl().bWireframe = false;
	Bl().TimeScale = 100;
	Bl().bMouseShown = false;
	// Deleting the old handler first keeps a second Init from holding two handlers.
	delete m_pMouseHandler;
	m_pMouseHandler = new base::CMouseHandler();
	return 1;
}

int CApp::Close()
{
	// Unregisters the class that AppInitWin registered, under the same name.
	win::UnregisterClass(kWindowClass);
	base::CTraceRefCnt::Stats();
	base::ShutDownStackWalk();
	// Zeroes the whole base record, including quit, bClosing and the install root, so nothing of
	// this run stays in it.
	memset(&base::blGlobal, 0, sizeof base::blGlobal);
	m_Unused = 0;
	m_pCloseProc = nullptr;
	delete m_pMouseHandler;
	m_pMouseHandler = nullptr;
	m_bCloseDeferred = false;
	m_bClosePending = false;
	// The window layer shuts down last, after the class is gone and the mouse handler is deleted.
	win::Shutdown();
	return 1;
}

void CApp::GetPath(char* out, int size, int ignoreRegistry)
{
	// A null buffer or a non-positive size does nothing, and out is left untouched.
	if (!out || size <= 0)
		return;
	// The "Directory" value names the install root when it is set; otherwise
	// the root is the folder above the program's bin folder.
	if (!ignoreRegistry && os::RegQueryString(kRegistryKey, "Directory", out, static_cast<size_t>(size)))
		return;
	const std::string programFolder = os::ParentFolder(os::ExecutablePath());
	size_t keep = 0;
	// A "/bin" folder gives its parent as the root, and "/bin/plugin" gives the folder two levels
	// up. For example, "/opt/game/bin" (13 chars) keeps 9 chars: "/opt/game".
	if (EndsWithNoCase(programFolder, "/bin"))
		keep = programFolder.size() - 4;
	else if (EndsWithNoCase(programFolder, "/bin/plugin"))
		keep = programFolder.size() - 11;
	else {
		// The assert does not stop execution. The early return leaves out as it was.
		BrellAssert(1, "GetPath.ignoreRegistryPath, but %s couldnt be the correct directory\nshould be xxxx\\bin",
		            programFolder.c_str());
		return;
	}
	// keep is 0 only when the program folder is exactly "/bin" or "/bin/plugin". The root is then
	// "/", which is one character.
	const char* root = keep ? programFolder.c_str() : "/";
	if (!keep)
		keep = 1;
	// The root needs room for the terminator, so keep must be less than size.
	if (keep >= static_cast<size_t>(size)) {
		logging.Log(base::LOG_ERROR, "CApp::GetPath(): install root of %u characters does not fit",
		            static_cast<unsigned>(keep));
		return;
	}
	memcpy(out, root, keep);
	out[keep] = 0;
}

void CApp::StartProcess(const char* commandLine)
{
	// A start failure is only logged, and the caller gets no result.
	if (!os::StartProcess(commandLine))
		logging.Log(base::LOG_WARN, "CApp::StartProcess(): cannot start '%s'", commandLine ? commandLine : "");
}

bool CApp::IsEditor() const
{
	// The editor host marks itself with a string resource, which programs of
	// this platform do not carry.
	return false;
}

long CApp::GetCPUCount()
{
	// Returns the low 32 bits of the time-stamp counter, converted to long.
	return static_cast<long>(static_cast<uint32_t>(os::ReadTimeStampCounter()));
}

// --- Main window ---

int CApp::AppInitWin()
{
	logging.Log(base::LOG_INFO, "CApp::AppInitWin()");
	const win::SWindowClass windowClass = {kWindowClass, &CApp::AppWndProc,
	                                       win::CS_VREDRAW | win::CS_HREDRAW | win::CS_DBLCLKS, win::ECursor::Arrow};
	// Failing to register is accepted when a main window already exists.
	if (!win::RegisterClass(windowClass) && !Os().hWnd) {
		logging.Log(base::LOG_ERROR, "CApp::AppInitWin(): cannot register the window class (%s)", win::LastError());
		return 0;
	}
	// The window is placed at 0,0, with its size and title taken from the Os record.
	void* hWnd = win::CreateWindow(kWindowClass, Os().WindowTitle,
	                               Os().bFullscreen ? win::EWindowStyle::Fullscreen : win::EWindowStyle::Windowed, 0,
	                               0, Os().WindowWidth, Os().WindowHeight);
	if (!hWnd) {
		logging.Log(base::LOG_ERROR, "CApp::AppInitWin(): cannot create the main window (%s)", win::LastError());
		return 0;
	}
	Os().hWnd = hWnd;
	win::ShowWindow(hWnd, win::SW_SHOW);
	win::UpdateWindow(hWnd);
	// Fills ClientRect and clips the cursor to the new window.
	UpdateClientRect();
	return 1;
}

void CApp::SetCloseProc(int (*closeProc)())
{
	// Also clears quit and bClosing, so setting a close procedure re-arms the run.
	m_pCloseProc = closeProc;
	Bl().quit = 0;
	Bl().bClosing = false;
}

void CApp::Quit()
{
	// Without a window this does nothing; QuitWithStatus covers that case through the quit flag.
	if (Os().hWnd)
		win::PostMessage(Os().hWnd, WM_CLOSE, 0, 0);
}

void CApp::QuitWithStatus(int status)
{
	// The status is stored before quitting, so GetExitStatus reports it once the loop ends.
	m_iExitStatus = status;
	if (Os().hWnd)
		Quit();
	else
		base::blGlobal.quit = 1;
}

namespace {
// The extra element holds the terminator after kExitReasonChars characters.
char g_StartFailureReason[kExitReasonChars + 1];
}

void QuitWithStartFailure(int status, const char* reason)
{
	// Only the first non-null reason is kept; later calls change just the status.
	if (!g_StartFailureReason[0] && reason)
		snprintf(g_StartFailureReason, sizeof g_StartFailureReason, "%s", reason);
	app.QuitWithStatus(status);
}

const char* GetStartFailureReason() { return g_StartFailureReason; }

void CApp::SetCloseDeferred(bool deferred)
{
	m_bCloseDeferred = deferred;
	// Clearing the deferral while a close is pending carries out that close now, through Quit.
	if (!deferred && m_bClosePending) {
		m_bClosePending = false;
		logging.Log(base::LOG_INFO, "CApp: carrying out the close asked for during the start-up");
		Quit();
	}
}

long CApp::AppWndProc(void* hWnd, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
	// The mouse handler sees every message before the switch, until WM_CLOSE sets bClosing.
	if (!Bl().bClosing && app.m_pMouseHandler)
		app.m_pMouseHandler->handleMessages(msg, static_cast<unsigned>(wParam), static_cast<long>(lParam));

	const bool server = Bl().bIsServer;
	switch (msg) {
	// Frees the cursor clip and posts WM_QUIT, which PollMsgQueue turns into the quit flag.
	case WM_DESTROY:
		if (!server)
			win::ClipCursor(nullptr);
		win::PostQuitMessage(0);
		return 0;
	case WM_MOVE: {
		win::SPoint origin = {0, 0};
		// Converts the client origin to screen coordinates.
		win::ClientToScreen(hWnd, origin);
		Os().ClientOrigin[0] = origin.x;
		Os().ClientOrigin[1] = origin.y;
		app.UpdateClientRect();
		break;
	}
	case WM_SIZE:
		if (wParam == SIZE_MINIMIZED) {
			if (!server) {
				logging.Log(base::LOG_INFO, "ClipCursor( NULL )");
				win::ClipCursor(nullptr);
			}
		} else {
			// The new client width and height are the low and high words of lParam.
			Os().ClientWidth = LOWORD(lParam);
			Os().ClientHeight = HIWORD(lParam);
			app.UpdateClientRect();
		}
		break;
	case WM_ACTIVATE: {
		const unsigned state = LOWORD(wParam);
		// A minimized fullscreen window that gets activated is restored, and ResetAfterRestore is
		// flagged as well as AppActive.
		if (state == WA_ACTIVE && win::IsIconic(hWnd) && Os().bFullscreen) {
			Bl().StateFlags |= base::SGlobal::AppActive | base::SGlobal::ResetAfterRestore;
			win::ShowWindow(hWnd, win::SW_RESTORE);
		} else {
			// A fullscreen window that loses activation is minimized. AppActive is cleared
			// whenever the window is inactive or minimized.
			if (state == WA_INACTIVE && Os().bFullscreen)
				win::ShowWindow(hWnd, win::SW_MINIMIZE);
			if (state != WA_INACTIVE && !win::IsIconic(hWnd))
				Bl().StateFlags |= base::SGlobal::AppActive;
			else
				Bl().StateFlags &= ~static_cast<uint32_t>(base::SGlobal::AppActive);
		}
		break;
	}
	case WM_SETFOCUS:
		app.bufferKeyboardEvent(base::KEYBOARD_EVENT_FOCUS, 0);
		app.UpdateClientRect();
		app.MouseCapture(true);
		return 0;
	case WM_KILLFOCUS:
		app.MouseCapture(false);
		if (!server)
			win::ClipCursor(nullptr);
		return 0;
	// When bCloseAllowed is false the close is ignored, and while deferred it is only marked
	// pending. bClosing is set before the close procedure, so the mouse handler gets no more
	// messages.
	case WM_CLOSE:
		if (!Os().bCloseAllowed)
			return 0;
		if (app.m_bCloseDeferred) {
			app.m_bClosePending = true;
			return 0;
		}
		Bl().bClosing = true;
		if (app.m_pCloseProc)
			app.m_pCloseProc();
		// Destroying the window leads to WM_DESTROY and from there to WM_QUIT.
		win::DestroyWindow(hWnd);
		return 0;
	case WM_SETCURSOR:
		// The cursor is hidden unless it is shown or forced. Returning 1 keeps DefWindowProc from
		// setting it again.
		if (!server)
			win::SetCursor(Bl().bCursorForced || Bl().bMouseShown ? win::ECursor::Arrow : win::ECursor::None);
		return 1;
	case WM_MOUSEACTIVATE:
		// A click that activates the window is swallowed.
		return MA_ACTIVATEANDEAT;
	case WM_KEYDOWN: {
		app.bufferKeyboardEvent(base::KEYBOARD_EVENT_KEYDOWN, static_cast<uint16_t>(wParam));
		if (wParam == VK_SHIFT)
			g_bShift = true;
		else if (wParam == VK_CONTROL)
			g_bControl = true;
		const bool strC = QuitUsingStrC();
		// Shift+Escape quits, unless quitUsingStrC is set; then Ctrl+C quits instead. The posted
		// WM_CLOSE is handled in a later dispatch.
		if ((wParam == VK_ESCAPE && g_bShift && !strC) || (wParam == 'C' && g_bControl && strC)) {
			win::PostMessage(hWnd, WM_CLOSE, 0, 0);
			return 0;
		}
		break;
	}
	case WM_KEYUP:
		app.bufferKeyboardEvent(base::KEYBOARD_EVENT_KEYUP, static_cast<uint16_t>(wParam));
		if (wParam == VK_SHIFT)
			g_bShift = false;
		else if (wParam == VK_CONTROL)
			g_bControl = false;
		break;
	case WM_CHAR:
		app.bufferKeyboardEvent(base::KEYBOARD_EVENT_CHAR, static_cast<uint16_t>(wParam));
		break;
	case WM_SYSKEYDOWN:
	case WM_SYSKEYUP:
	case WM_SYSCHAR:
		// System keys are swallowed and never reach DefWindowProc.
		return 0;
	case WM_MOUSEMOVE:
	case WM_LBUTTONDOWN:
	case WM_LBUTTONUP:
	case WM_RBUTTONDOWN:
	case WM_RBUTTONUP:
	case WM_MBUTTONDOWN:
	case WM_MBUTTONUP: {
		Bl().MouseX = GET_X_LPARAM(lParam);
		Bl().MouseY = GET_Y_LPARAM(lParam);
		// Left sets bit 1, right bit 2 and middle bit 4. A move gives 0, so clearing ~0 leaves the
		// buttons unchanged.
		const uint32_t bit = (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP)   ? 1u
		                     : (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP) ? 2u
		                     : (msg == WM_MBUTTONDOWN || msg == WM_MBUTTONUP) ? 4u
		                                                                      : 0u;
		if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN)
			Bl().MouseButton |= bit;
		else
			Bl().MouseButton &= ~bit;
		break;
	}
	default:
		break;
	}
	return win::DefWindowProc(hWnd, msg, wParam, lParam);
}

// --- The per-frame pump ---

int CApp::PollMsgQueue()
{
	base::SosGlobal& o = Os();
	win::GetKeyboardState(o.KeyState);
	// On the first call the previous table equals the current one, so no key is marked pressed.
	if (!o.bKeyStateValid) {
		memcpy(o.PrevKeyState, o.KeyState, sizeof o.KeyState);
		o.bKeyStateValid = true;
	}
	for (int k = 0; k < base::kKeyCount; ++k) {
		// KEY_PRESSED is set only for keys whose toggle bit changed since the last pump.
		if ((o.KeyState[k] ^ o.PrevKeyState[k]) & base::KEY_TOGGLE)
			o.KeyState[k] |= base::KEY_PRESSED;
		else
			o.KeyState[k] &= static_cast<uint8_t>(~base::KEY_PRESSED);
	}
	memcpy(o.PrevKeyState, o.KeyState, sizeof o.KeyState);

	if (m_bPumpMessages) {
		win::SMsg msg{};
		// WM_QUIT returns at once, so this frame's pacing, clocks and tickers are skipped.
		while (win::PeekMessage(msg, nullptr, 0, 0, win::PM_REMOVE)) {
			if (msg.message == WM_QUIT) {
				Bl().quit = 1;
				memory::MemMemory.m_State = memory::MEMSTATE_QUITTING;
				return 1;
			}
			win::TranslateMessage(msg);
			win::DispatchMessage(msg);
		}
	}

	base::SGlobal& b = Bl();
	uint32_t now = CAppTimer::GetAppTime();
	// The rest of the frame's 10 ms in one sleep: a sleep never ends early,
	// so the loop goes round again only for a clock that says otherwise.
	for (uint32_t left; (left = FramePacingLeft(now)) > 0; now = CAppTimer::GetAppTime())
		CAppTimer::Sleep(left);

	// While paused, base equals now, so the game clock advances 0.
	uint32_t base = b.bPauseTime ? now : b.LastTickCount;
	if (!b.bInNetworkSession && now - base > kMaxClockStepMs)
		base = now - kMaxClockStepMs;

	// For example, 120 frames over 1005 ms give a FrameRate of about 119.4.
	const uint32_t sinceRate = now - b.LastCalcFPSTime;
	if (sinceRate > kFrameRateIntervalMs) {
		b.FrameRate = static_cast<float>(b.FrameCnt) * 1000.0f / static_cast<float>(sinceRate);
		b.LastCalcFPSTime = now;
		b.FrameCnt = 0;
	}
	++b.FrameCnt;
	++b.Frames;

	// A non-negative TimeScale is a percentage of real time, so 50 halves the time; the 64-bit
	// product cannot overflow. A negative TimeScale gives a fixed step per frame, for example -4
	// gives 250 ms.
	uint32_t advance;
	if (b.TimeScale >= 0)
		advance = static_cast<uint32_t>(static_cast<uint64_t>(now - base) * static_cast<uint64_t>(b.TimeScale) / 100u);
	else
		advance = static_cast<uint32_t>(1000 / -static_cast<int64_t>(b.TimeScale));
	b.GameTime += advance;
	b.TCs = advance;
	// LastTickCount becomes the base for the next frame's pacing and clock step.
	b.ActTime = b.LastTickCount = now;

	// The tickers run only after the clocks of this frame are updated.
	CTickControl::Tick(now);
	return 1;
}

void CApp::SleepIntoNextFrame(unsigned ms)
{
	// With 3 ms of the frame left, a request for 1 ms sleeps 3, and a request for 20 ms sleeps 20.
	const uint32_t left = FramePacingLeft(CAppTimer::GetAppTime());
	CAppTimer::Sleep(left > ms ? left : ms);
}

void CApp::StartGameTime(uint32_t t)
{
	base::SGlobal& b = Bl();
	logging.Log(base::LOG_INFO, "starting game time at %lu", static_cast<unsigned long>(t));
	b.GameTime = t;
	// Resetting both marks keeps the time before the start out of the first frame's step and rate.
	b.LastCalcFPSTime = b.LastTickCount = CAppTimer::GetAppTime();
	// For example, t = 1000 gives a logic time of 960 (15 ticks of 64 ms).
	b.GameTimeLogic = t - t % kLogicTickMs;
	b.LogicTickLength = kLogicTickMs;
	b.LogicTickLengthInv = 1.0f / static_cast<float>(kLogicTickMs);
}

void CApp::SynchronizeGameTime(uint32_t t)
{
	logging.Log(base::LOG_NET, "synching gametime from %lu to %lu", static_cast<unsigned long>(Bl().GameTime),
	            static_cast<unsigned long>(t));
	// Only GameTime changes; logic time and LastTickCount keep their values.
	Bl().GameTime = t;
}

// --- Keyboard event ring ---

void CApp::bufferKeyboardEvent(base::EKeyboardEventType type, uint16_t value)
{
	// 128 records hold at most 127 events. At 127 events the oldest is dropped before the new one
	// is written.
	if (m_KeyCount >= kKeyboardRing - 1)
		PopKeyboardEvent();
	m_KeyRing[m_KeyWrite] = {type, value};
	m_KeyWrite = (m_KeyWrite + 1) % kKeyboardRing;
	++m_KeyCount;
}

void CApp::PopKeyboardEvent()
{
	// Popping an empty ring does nothing.
	if (m_KeyCount == 0)
		return;
	m_KeyRead = (m_KeyRead + 1) % kKeyboardRing;
	// Once the ring is empty, both indices go back to 0.
	if (--m_KeyCount == 0)
		m_KeyRead = m_KeyWrite = 0;
}

// --- Cursor and capture ---

void CApp::ShowMouse(bool show)
{
	base::SGlobal& b = Bl();
	// Returns for a server, or when the wanted state is already recorded.
	if (b.bIsServer || show == b.bMouseShown)
		return;
	b.bMouseShown = show;
	if (show) {
		win::SetCursor(win::ECursor::Arrow);
		g_CursorCount = win::ShowCursor(true);
		logging.Log(base::LOG_INFO, "ShowMouse( %s ) -> count = %d", "true", g_CursorCount);
	} else {
		g_CursorCount = win::ShowCursor(false);
		logging.Log(base::LOG_INFO, "ShowMouse( %s ) -> count = %d", "false", g_CursorCount);
		// The two loops bring the display count to exactly -1, whatever earlier calls left it at.
		while (g_CursorCount >= 0)
			g_CursorCount = win::ShowCursor(false);
		while (g_CursorCount < -1)
			g_CursorCount = win::ShowCursor(true);
	}
}

void CApp::MouseCapture(bool capture)
{
	base::SGlobal& b = Bl();
	if (b.bIsServer || b.bEditorHost)
		return;
	// The cursor is hidden on release even when the capture state does not change.
	if (!capture && !b.bMouseShown)
		win::SetCursor(win::ECursor::None);
	if (capture == b.bMouseCaptured)
		return;
	if (capture) {
		win::SetCapture(Os().hWnd);
		UpdateClientRect();
		// Showing and then hiding resets the display count. The wanted state is then restored, and
		// bCursorForced is set only when the cursor should be shown.
		const bool wanted = b.bMouseShown;
		b.bMouseShown = false;
		ShowMouse(true);
		ShowMouse(false);
		b.bCursorForced = false;
		ShowMouse(wanted);
		if (wanted)
			b.bCursorForced = true;
	} else {
		win::ReleaseCapture();
		win::ClipCursor(nullptr);
		logging.Log(base::LOG_INFO, "ClipCursor( NULL )");
		// Shows and forces the cursor but keeps bMouseShown false, so the record still says the
		// mouse is hidden.
		if (!b.bMouseShown) {
			b.bCursorForced = true;
			ShowMouse(true);
			b.bMouseShown = false;
		}
	}
	b.bMouseCaptured = capture;
	logging.Log(base::LOG_INFO, "CApp::MouseCapture( %s ) ", capture ? "true" : "false");
}

void CApp::UpdateClientRect()
{
	void* hWnd = Os().hWnd;
	// Does nothing on a server, without a window, or once the window is destroyed.
	if (Bl().bIsServer || !hWnd || !win::IsWindow(hWnd))
		return;
	win::SRect r{};
	// Fullscreen uses the whole window rectangle. A windowed client rectangle is converted to
	// screen coordinates corner by corner.
	if (Os().bFullscreen) {
		win::GetWindowRect(hWnd, r);
	} else {
		win::GetClientRect(hWnd, r);
		win::SPoint topLeft = {r.left, r.top};
		win::SPoint bottomRight = {r.right, r.bottom};
		win::ClientToScreen(hWnd, topLeft);
		win::ClientToScreen(hWnd, bottomRight);
		r = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
	}
	Os().ClientRect[0] = r.left;
	Os().ClientRect[1] = r.top;
	Os().ClientRect[2] = r.right;
	Os().ClientRect[3] = r.bottom;
	logging.Log(base::LOG_INFO, "Clip cursor to [ %d, %d, %d, %d ]", r.left, r.top, r.right, r.bottom);
	// Every update also clips the cursor to the new rectangle.
	win::ClipCursor(&r);
}

// --- The console key ---

// The screen text, which reaches the 3D device, is the start-up's
// (engine/startup/AppShellDevice.cpp).

bool CApp::kbhit()
{
	win::SMsg msg{};
	// Dispatches the main window's pending messages, then checks standard input without waiting.
	// It is false when standard input is not a terminal.
	while (Os().hWnd && win::PeekMessage(msg, Os().hWnd, 0, 0, win::PM_REMOVE)) {
		win::TranslateMessage(msg);
		win::DispatchMessage(msg);
	}
	if (!isatty(STDIN_FILENO))
		return false;
	pollfd p = {STDIN_FILENO, POLLIN, 0};
	return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}
