// The application shell, the global `app`: asserts, the "$0" install-root
// paths, the window and the per-frame pump. The assert, the "$0" form and the
// application clock (CAppTimer) belong to the base library (base/Assert.h,
// base/File.h, base/AppTimer.h); the shell's forms forward to them, and code
// that takes nothing else from the shell includes those headers. Main thread
// only: the assert buffer and the shared static strings of the CString
// path forms are not re-entrant.
#pragma once

#include "base/AppTimer.h"
#include "base/Assert.h"
#include "base/String.h"

#include <cstdarg>
#include <cstdint>

using base::kAssertChars;              // an assert text is cut here
constexpr int kMsgChars = 1023;        // a message-box text is cut here
constexpr int kPathBufferChars = 260;  // the char-buffer path forms write at most this much

namespace base {

enum EKeyboardEventType : uint32_t
{
	KEYBOARD_EVENT_KEYDOWN = 0,
	KEYBOARD_EVENT_KEYUP = 1,
	KEYBOARD_EVENT_CHAR = 2,
	KEYBOARD_EVENT_FOCUS = 3,
};

struct SBufferedKeyboardInputEvent
{
	EKeyboardEventType Type;
	uint16_t Value;  // virtual-key code or character
};

class CMouseHandler;

}  // namespace base

constexpr int kKeyboardRing = 128;        // records; at most 127 events are held
constexpr int kCommandLineCopyChars = 1023;

class CApp
{
public:
	CApp();

	// First call of a launcher: records, stack walk, install root, window layer.
	int Init(void* hInstance, const char* commandLine, int nCmdShow, int registerCom);
	// Creates the main window (called by the 3D device when it creates itself).
	int AppInitWin();
	static long AppWndProc(void* hWnd, unsigned msg, uintptr_t wParam, intptr_t lParam);
	void SetCloseProc(int (*closeProc)());
	void Quit();
	// Quits with a non-zero exit status for the launcher to return (without a
	// window the main loop's quit flag ends the run).
	void QuitWithStatus(int status);
	int GetExitStatus() const { return m_iExitStatus; }
	// Per frame: key table, messages, pacing to 10 ms, clocks, tickers.
	int PollMsgQueue();
	// Sleeps ms, or on to the earliest start of the next frame when that is
	// later, so that a frame which rests wakes once: the next pump then has
	// nothing left to pace.
	static void SleepIntoNextFrame(unsigned ms);
	// Last call of a launcher.
	int Close();

	static void StartGameTime(uint32_t t);
	static void SynchronizeGameTime(uint32_t t);
	void GetPath(char* out, int size, int ignoreRegistry);
	static void StartProcess(const char* commandLine);
	bool IsEditor() const;
	void UpdateClientRect();
	void ShowMouse(bool show);
	// Takes or releases the mouse; Msg releases it around a box.
	void MouseCapture(bool capture);

	uint32_t GetBufferedKeyboardEventsCount() const { return m_KeyCount; }
	const base::SBufferedKeyboardInputEvent& GetFirstKeyboardEvent() const { return m_KeyRing[m_KeyRead]; }
	void PopKeyboardEvent();

	static void FastTextOut(int x, int y, const char* format, ...) __attribute__((format(printf, 3, 4)));
	static void FastTextOutNoCheck(int x, int y, const char* format, ...) __attribute__((format(printf, 3, 4)));
	static void FastClearScreen();
	bool kbhit();
	long GetCPUCount();

	// Does nothing when failed is 0; otherwise formats the text, stores it in
	// the check ring, logs it and shows it when so configured (base/Assert.h).
	// Execution goes on.
	void BrellAssert(int failed, const char* format, ...) __attribute__((format(printf, 3, 4)));
	void ShowAssert(const char* text);
	// A Yes/No message box; "No" breaks into an attached debugger.
	static void Msg(const char* format, ...) __attribute__((format(printf, 1, 2)));

	// "$0..." is the install root followed by the path from its third character.
	static void CreatePathName(char* out, const char* path);
	static const base::CString& CreatePathName(const char* path);
	static const base::CString& CreatePathName(const base::CString& path);
	static void AppendToPath(base::CString& path, const char* part);
	void SplitFilename(const base::CString& path, base::CString& dir, base::CString& name, base::CString& ext) const;
	void ExtractFilenameWithoutExtension(char* out, const char* path) const;
	const base::CString& ExtractFilenameWithoutExtension(const base::CString& path) const;
	static char* GetFileNameFromPath(const char* path);
	static bool FileExists(const char* path);

	// A close asked for while this is set waits until it is cleared, so that
	// no service is destroyed under a running start-up.
	void SetCloseDeferred(bool deferred);
	bool IsCloseDeferred() const { return m_bCloseDeferred; }

	base::CMouseHandler* GetMouseHandler() const { return m_pMouseHandler; }
	// Marks the end of the start-up (nothing reads the mark).
	void SetStartUpFinished() { m_StartUpDone = 1; }

private:
	void bufferKeyboardEvent(base::EKeyboardEventType type, uint16_t value);

	uint32_t m_Unused = 0;
	int (*m_pCloseProc)() = nullptr;
	uint32_t m_KeyCount = 0;
	uint32_t m_KeyRead = 0;
	uint32_t m_KeyWrite = 0;
	base::SBufferedKeyboardInputEvent m_KeyRing[kKeyboardRing] = {};
	bool m_bPumpMessages = true;
	uint32_t m_StartUpDone = 0;
	// State of this port, after the fields above.
	bool m_bCloseDeferred = false;
	bool m_bClosePending = false;
	int m_iExitStatus = 0;
	base::CMouseHandler* m_pMouseHandler = nullptr;
	char m_CommandLine[kCommandLineCopyChars + 1] = {};
};

extern CApp app;
