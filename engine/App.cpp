/*
 * Carries the application object's assertion, message and path helpers. Asserts go through base's
 * assert machinery, and a shown assertion reaches Msg through the box set in the constructor. Msg
 * formats into a fixed buffer of kMsgChars. On a server or a headless system it logs at warning
 * level and skips the debug prompt; otherwise it asks yes or no, with mouse capture released while
 * the box is up. The path helpers split and join backslash-separated names. The char* variants
 * write into caller buffers of kPathBufferChars, while the CString variant of
 * ExtractFilenameWithoutExtension returns one shared static.
 */
#include "engine/App.h"

#include "base/File.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "platform/os/Os.h"

#include <cstdio>
#include <cstring>

CApp app;

// An assertion that is to be shown goes to the message box of the shell.
CApp::CApp()
{
	base::SetAssertBox([](const char* text) { Msg("%s", text); });
}

// --- Asserts ---

void CApp::BrellAssert(int failed, const char* format, ...)
{
	// Nothing is reported unless failed is non-zero.
	if (!failed)
		return;
	va_list args;
	va_start(args, format);
	base::VBrellAssert(format, args);
	va_end(args);
}

void CApp::ShowAssert(const char* text)
{
	base::ShowAssert(text);
}

void CApp::Msg(const char* format, ...)
{
	char text[kMsgChars + 1];
	va_list args;
	va_start(args, format);
	os::VsnPrintf(text, kMsgChars, format ? format : "", args);
	va_end(args);
	// Terminates explicitly, so a message longer than kMsgChars still ends in a terminator.
	text[kMsgChars] = 0;

	// A dedicated server never shows a box: the text goes to the log (and the
	// system layer writes it to standard error).
	if (base::blGlobal.bIsServer || os::IsHeadless()) {
		logging.Log(base::LOG_WARN, "Msg: %s", text);
		os::MessageBox("Msg", text, os::MB_STYLE_YESNO);
		return;
	}
	const bool wasCaptured = base::blGlobal.bMouseCaptured;
	// Capture is released so the pointer can reach the box, then restored to its former state.
	if (wasCaptured)
		app.MouseCapture(false);
	char shown[kMsgChars + 64];
	snprintf(shown, sizeof shown, "%s\n\nContinue (No to debug) ?\n", text);
	const int answer = os::MessageBox("Msg", shown, os::MB_STYLE_YESNO);
	if (wasCaptured)
		app.MouseCapture(true);
	// "No" stops in the debugger; without one attached, execution goes on.
	if (answer == os::MB_ANSWER_NO)
		os::BreakIntoDebugger();
}

// --- Paths ---

void CApp::CreatePathName(char* out, const char* path)
{
	if (!out)
		return;
	if (!path) {
		out[0] = 0;
		return;
	}
	const base::CString& full = CreatePathName(path);
	const size_t n = full.length();
	// The copy takes n + 1 bytes, so out must hold kPathBufferChars. A longer path is logged and
	// out becomes empty rather than being cut.
	if (n >= static_cast<size_t>(kPathBufferChars)) {
		logging.Log(base::LOG_WARN, "CApp::CreatePathName(): path of %u characters refused: %.64s...",
		            static_cast<unsigned>(n), full.c_str());
		out[0] = 0;
		return;
	}
	memcpy(out, full.c_str(), n + 1);
}

const base::CString& CApp::CreatePathName(const char* path)
{
	return base::CreatePathName(path);
}

const base::CString& CApp::CreatePathName(const base::CString& path)
{
	return CreatePathName(path.c_str());
}

void CApp::AppendToPath(base::CString& path, const char* part)
{
	const size_t n = path.length();
	// An empty path also gets a separator: "" plus "x" gives "\x". A null part appends only the
	// separator.
	if (n == 0 || path.c_str()[n - 1] != '\\')
		path += "\\";
	path += part ? part : "";
}

void CApp::SplitFilename(const base::CString& path, base::CString& dir, base::CString& name, base::CString& ext) const
{
	const char* text = path.c_str();
	const int length = static_cast<int>(path.length());
	dir = "";
	name = "";
	ext = "";
	if (length == 0)
		return;
	const char* sep = strrchr(text, '\\');
	if (!sep)
		sep = strrchr(text, '/');
	const char* dot = strrchr(text, '.');
	// With no dot, a colon is taken as the extension mark.
	if (!dot)
		dot = strrchr(text, ':');
	// A dot inside a folder name is no extension of the file.
	if (dot && sep && dot < sep)
		dot = nullptr;
	const int s = sep ? static_cast<int>(sep - text) : -1;
	const int d = dot ? static_cast<int>(dot - text) : length;
	// A separator at index 0 leaves dir empty. For "a\b.txt", s = 1 and d = 3, giving "a", "b" and
	// "txt".
	if (s > 0)
		dir.assign(text, static_cast<unsigned>(s));
	name.assign(text + s + 1, static_cast<unsigned>(d - s - 1));
	// A trailing dot leaves ext empty.
	if (dot && d + 1 < length)
		ext = text + d + 1;
}

void CApp::ExtractFilenameWithoutExtension(char* out, const char* path) const
{
	if (!out)
		return;
	if (!path) {
		out[0] = 0;
		return;
	}
	const char* sep = strrchr(path, '\\');
	const char* start = sep ? sep + 1 : path;
	// Cuts at the first dot after the last backslash, so "a.b.c" gives "a". The CString overload
	// cuts at the last dot and gives "a.b".
	const char* dot = strchr(start, '.');
	size_t n = dot ? static_cast<size_t>(dot - start) : strlen(start);
	if (n >= static_cast<size_t>(kPathBufferChars))
		n = kPathBufferChars - 1;
	memcpy(out, start, n);
	out[n] = 0;
}

const base::CString& CApp::ExtractFilenameWithoutExtension(const base::CString& path) const
{
	// Shared by every call, so the returned reference changes on the next call.
	static base::CString result;
	const char* text = path.c_str();
	const char* sep = strrchr(text, '\\');
	const char* start = sep ? sep + 1 : text;
	const char* dot = strrchr(start, '.');
	// A name of fewer than two characters before the dot, or no dot at all, gives an empty result.
	if (!dot || dot - start < 2)
		result = "";
	else
		result.assign(start, static_cast<unsigned>(dot - start));
	return result;
}

char* CApp::GetFileNameFromPath(const char* path)
{
	if (!path)
		return nullptr;
	const char* sep = strrchr(path, '\\');
	// A path without a backslash gives null, even for a bare file name.
	return sep ? const_cast<char*>(sep + 1) : nullptr;
}

bool CApp::FileExists(const char* path)
{
	// Reports whether the file can be opened for reading, not merely whether it exists.
	FILE* f = os::FOpen(path, "rb");
	if (!f)
		return false;
	fclose(f);
	return true;
}
