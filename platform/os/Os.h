// The operating-system layer: the few services of the host that the engine
// needs, with the semantics the engine was written against.
//
// Engine paths keep their own form everywhere else (backslashes, names
// compared without regard to case); ToPosixPath is the one place where they
// become paths of this system, and it finds files whatever the case of their
// names on disk. Everything here may be called from any thread unless noted.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace os {

// --- Strings with the semantics of the runtime library the engine expects ---

// Case-insensitive comparison of ASCII letters; bytes compare unsigned after
// folding to lower case.
int StrICmp(const char* a, const char* b);
int StrNICmp(const char* a, const char* b, size_t n);
// In-place ASCII case conversion; returns the text.
char* StrLwr(char* text);
char* StrUpr(char* text);

// Writes at most count characters. When the text fits in fewer than count
// characters it is terminated and its length returned; when it is exactly
// count characters long, count is returned and no terminator written; when it
// is longer, the first count characters are written, no terminator, and -1
// returned. Callers that want a terminated text set buffer[count] themselves.
int VsnPrintf(char* buffer, size_t count, const char* format, va_list args);
int SnPrintf(char* buffer, size_t count, const char* format, ...) __attribute__((format(printf, 3, 4)));

// --- Time ---

struct SLocalTime
{
	int Year, Month, Day, Hour, Minute, Second, Millisecond;
};
void GetLocalTime(SLocalTime& out);
// A monotonic counter and its ticks per second.
uint64_t PerformanceCounter();
uint64_t PerformanceFrequency();
// Milliseconds since an arbitrary start, wrapping modulo 2^32.
uint32_t TickCount();
void SleepMs(unsigned milliseconds);

// --- Debugger and diagnostics ---

// Text for a developer watching the process: standard error.
void DebugOutput(const char* text);
// Text for an attached debugger only, as a debugger's output window shows
// it: standard error while a debugger is attached, else nothing, so that it
// never reaches a user's terminal.
void DebuggerOutput(const char* text);
bool DebuggerAttached();
// Stops in the debugger when one is attached; otherwise does nothing.
void BreakIntoDebugger();

// --- Message boxes ---

enum EMessageBoxStyle : unsigned
{
	MB_STYLE_OK = 0,
	MB_STYLE_YESNO = 4,
};
enum EMessageBoxAnswer : int
{
	MB_ANSWER_OK = 1,
	MB_ANSWER_YES = 6,
	MB_ANSWER_NO = 7,
};
// A handler that shows a box on a display (installed by the window layer);
// it returns 0 when it could not show one.
using MessageBoxHandler = int (*)(const char* title, const char* text, unsigned style);
void SetMessageBoxHandler(MessageBoxHandler handler);
// A headless process (a dedicated server) never shows a box.
void SetHeadless(bool headless);
bool IsHeadless();
// Shows the text, or when no box can be shown, writes it to standard error
// and answers OK / Yes without waiting, so that nothing blocks.
int MessageBox(const char* title, const char* text, unsigned style);

// --- Paths and files ---

// An engine path (either separator, names in any case) as a path of this
// system. Each folder and the last name are matched against the disk without
// regard to case; parts that do not exist are kept as written.
std::string ToPosixPath(const char* enginePath);

// The running program and the shared library that holds a given address.
std::string ExecutablePath();
std::string ModulePath(const void* addressInModule);
// The folder that holds a path ("" when it has no separator).
std::string ParentFolder(const std::string& path);
// The install root: the folder above the program's folder (the program
// lives in bin/ of the install), found through the running executable.
std::string DefaultInstallRoot();
// The name of this computer, at most 255 characters.
std::string ComputerName();
// The login name of the user running the process; "" when there is none.
std::string UserName();

// Files, each named by an engine path.
FILE* FOpen(const char* enginePath, const char* mode);
bool  FileExists(const char* enginePath);
bool  FolderExists(const char* enginePath);
bool  CreateFolder(const char* enginePath);
bool  DeleteFile(const char* enginePath);
// Fails when the destination exists.
bool  MoveFile(const char* fromEnginePath, const char* toEnginePath);
bool  CopyFile(const char* fromEnginePath, const char* toEnginePath, bool failIfExists);

// The user's configuration folder for a registry key (e.g.
// "Software\\Brell\\Framework"), under $XDG_CONFIG_HOME or ~/.config.
std::string UserConfigFolder(const char* registryKey);

}  // namespace os
