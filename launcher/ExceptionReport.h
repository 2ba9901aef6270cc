// The exception report "FaultChronicle": appended to the file named after
// the program with the extension "RPT" for every crash that the crash
// guard does not handle (crashes before the guard, on other threads, or
// whose crash log cannot be opened). It lists the exception and registers,
// the call stack with symbols and source lines, the call stack again with
// the parameters and locals of each frame, and the globals of the faulting
// module, their values formatted from the debug type information.
//
// The one ExceptionReporter object of the program is constructed when the
// program is loaded: it installs the crash handlers and ReportFilter as the
// unhandled-crash filter, and puts the previous filter back when the
// program unloads. The report runs on the crashing thread inside the
// signal handler; values are read with dbg::SafeRead, so a bad address in
// the debug information cuts one symbol, not the report.
#pragma once

#include "platform/debug/Crash.h"

#include <cstddef>

constexpr int kReportTextChars = 4095;     // one formatted write
constexpr int kSymbolTextChars = 16384;    // the text of one symbol; cut when longer
constexpr int kMaxTypeChildren = 1025;     // children listed per type; the rest are left out
constexpr int kMaxTypeNesting = 16;        // members of members, this deep
constexpr int kReportNameChars = 4095;
constexpr int kReportStringChars = 32;     // read of the text a char pointer points at

class ExceptionReporter
{
public:
	ExceptionReporter();
	~ExceptionReporter();
	ExceptionReporter(const ExceptionReporter&) = delete;
	ExceptionReporter& operator=(const ExceptionReporter&) = delete;

	// The unhandled-crash filter: appends a report when the file opens, then
	// returns the previous filter's verdict, or 0 without one.
	static int ReportFilter(const dbg::SExceptionInfo* exceptionPointers);
	static void WriteExceptionReport(const dbg::SExceptionInfo* exceptionPointers);

	static const char* ReportFileName();
	// The report's name for a program path: an extension of more than two
	// characters is replaced by "RPT", any other name gets ".RPT" appended.
	static bool MakeReportFileName(const char* modulePath, char* out, size_t size);
};

// The program's reporter; a program that links the launcher library gets it.
extern "C" ExceptionReporter g_ExceptionReporter;
