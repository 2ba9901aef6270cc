// MotionCore's text facilities: the report channel for program errors, the
// formatting buffers, the screen-text helper and the number format of the
// reports.
#pragma once

#include <cstdint>

class IMCOutput;
class IMCTextAdapter;

// One formatted text is at most this long; a longer one is cut.
constexpr int kMCFormatChars = 2047;
// Screen text drawn with MCDrawTextFormatted.
constexpr int kMCScreenTextChars = 1023;
// The buffer of MCFormatNumber.
constexpr int kMCNumberBuffer = 48;
// A report site speaks at most once per interval; the next report after it
// says how many were held back.
constexpr uint32_t kMCReportIntervalMs = 1000;

// Reports a program error with its source and line ("text (file:line)") to
// standard error and the host's output. Never stops the process.
void MCReport(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
#define MC_REPORT(...) MCReport(__FILE_NAME__, __LINE__, __VA_ARGS__)

// The output object the universe was given, or null.
void MCSetOutput(IMCOutput* output);
IMCOutput* MCGetOutput();
// Writes text (null as "") through the output, when there is one.
void MCWrite(const char* text);

// Formats into the one process-wide buffer of kMCFormatChars characters and
// returns it; valid until the next call.
const char* MCFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into one process-wide buffer of kMCScreenTextChars characters and
// hands it to the adapter at (x, y); nothing without adapter.
void MCDrawTextFormatted(IMCTextAdapter* adapter, int x, int y, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// value in decimal digits grouped by three with "." between the groups, a
// negative value in parentheses; out holds kMCNumberBuffer characters.
// Returns the characters written with the terminator.
int MCFormatNumber(char* out, int value);

// Milliseconds of a steady clock.
uint32_t MCMilliseconds();

// Forgets which report sites spoke lately (tests).
void MCReportResetLimits();

// The low 32 bits of an address, for the "%X" of the report texts.
inline unsigned MCLow32(const void* address)
{
	return static_cast<unsigned>(reinterpret_cast<uintptr_t>(address));
}
