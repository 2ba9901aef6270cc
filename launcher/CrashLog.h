// The crash log "LastError": written by the launcher's crash guard when a
// crash escapes the engine on the main thread. A plain text file with the
// build, the engine's state, the last check messages and log lines, the
// exception with its registers, the call stack with symbols and source
// lines, and the loaded modules with their symbol states; a dump file of
// our own is written beside it. The exception and call-stack lines are also
// kept in memory for the message the guard shows afterwards.
//
// WriteCrashLog runs inside the crash signal handler: it formats into
// storage that exists from program load and writes with write(2); only its
// symbol and module-symbol lookups read debug information through libdw.
// Each part of the log is a guarded step, so a fault while reading spoilt
// engine state cuts that part and the log still ends and is closed.
//
// The call order of a launcher: SetCrashLogName once the name is chosen,
// then dbg::BeginCrashGuard with a filter that returns WriteCrashLog's
// verdict; after a handled crash StopSoundAfterCrash and GetCallStackText.
#pragma once

#include "platform/debug/Crash.h"

constexpr int kCrashLogNameChars = 4095;
constexpr int kCrashLineChars = 260;          // one formatted line
constexpr int kCallStackTextChars = 16384;    // the text for the message; cut when full
constexpr int kModuleListChars = 128 * 1024;
constexpr int kCrashSymbolChars = 993;        // room for a function name
constexpr int kCrashTimeChars = 29;

// The launcher's name for the log, in the engine's path form. The text is
// read now: the log (and the dump, the same name with the extension
// ".dmp") go to the path it names at this moment.
void SetCrashLogName(const char* name);
// The dump file's path for the name set ("" before one).
const char* GetCrashDumpName();

// Writes the log of a crash. 1: written, or the engine is closing (then
// nothing is written); the guard's handler runs. 0: the log cannot be
// opened; the crash goes on to the unhandled-crash filter.
int WriteCrashLog(const dbg::SExceptionInfo* exceptionPointers);

// The exception and call-stack lines of the last log (empty before one).
const char* GetCallStackText();

// Stopping the sound on the crashing path. The sound service registers a
// stop that is safe inside a signal handler (no locks, no allocation);
// until it does, StopSoundAfterCrash does nothing.
using FnCrashSoundStop = void (*)();
void SetCrashSoundStop(FnCrashSoundStop stop);
void StopSoundAfterCrash();
