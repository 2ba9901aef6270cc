// The application shell, the global `app`: asserts, the "$0" install-root
// paths and the application clock (CAppTimer). Main thread only: the assert
// buffer and the shared static strings of the CString path forms are not
// re-entrant.
#pragma once

#include "base/String.h"

#include <cstdarg>
#include <cstdint>

constexpr int kAssertChars = 2047;     // an assert text is cut here
constexpr int kMsgChars = 1023;        // a message-box text is cut here
constexpr int kAssertStampChars = 63;
constexpr int kPathBufferChars = 260;  // the char-buffer path forms write at most this much

class CApp
{
public:
	CApp();

	// Does nothing when failed is 0; otherwise formats the text, stores it in
	// the check ring, logs it and shows it when so configured. Execution goes on.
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

	// Takes or releases the mouse; Msg releases it around a box.
	void MouseCapture(bool capture);

private:
	uint32_t m_Unused = 0;
	int (*m_pCloseProc)() = nullptr;
	char m_AssertBuffer[kAssertChars + 1] = {};
};

extern CApp app;

class CAppTimer
{
public:
	virtual ~CAppTimer();

	// Milliseconds of the performance counter, wrapping modulo 2^32.
	static uint32_t GetAppTime();
	// Seconds of the last GetAppTime reading.
	static float GetSeconds();

	static int64_t m_lCurrTime;
	static float m_pFrequency;
};
