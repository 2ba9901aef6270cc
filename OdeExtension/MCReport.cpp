/*
 * Sends program-error reports to standard error and to the host's output. Each file-and-line site
 * may report once per interval, and the site counts what it held back. Site records live in a
 * fixed table; once it fills, every new site shares the last slot, so those sites throttle
 * together. The file also holds the shared formatting buffers, the screen-text helper and a
 * grouped number formatter.
 */
#include "OdeExtension/MCReport.h"

#include "OdeExtension/MCOutput.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

IMCOutput* s_pOutput = nullptr;
char s_Format[kMCFormatChars + 1];
char s_ScreenText[kMCScreenTextChars + 1];

// Report sites seen lately: past kReportSites, sites share the last entry.
constexpr int kReportSites = 64;

struct SReportSite
{
	const char* file;
	int line;
	uint32_t lastMs;
	uint32_t held;
};

SReportSite s_Sites[kReportSites];
int s_SiteCount = 0;

SReportSite& Site(const char* file, int line)
{
	for (int i = 0; i < s_SiteCount; ++i)
		if (s_Sites[i].line == line && (s_Sites[i].file == file || strcmp(s_Sites[i].file, file) == 0))
			return s_Sites[i];
	if (s_SiteCount < kReportSites) {
		SReportSite& site = s_Sites[s_SiteCount++];
		site = {file, line, 0, 0};
		// Setting the time one interval back lets a new site's first report pass the check at
		// once; the unsigned subtraction wraps as needed.
		site.lastMs = MCMilliseconds() - kMCReportIntervalMs;
		return site;
	}
	return s_Sites[kReportSites - 1];
}

// vsnprintf that takes a null format as an empty text.
int Format(char* out, size_t size, const char* format, va_list args)
{
	if (!format) {
		out[0] = '\0';
		return 0;
	}
	return vsnprintf(out, size, format, args);
}

}  // namespace

void MCReport(const char* file, int line, const char* format, ...)
{
	file = file ? file : "";
	SReportSite& site = Site(file, line);
	const uint32_t now = MCMilliseconds();
	// The difference is unsigned, so the comparison holds across a wrap of the 32-bit millisecond
	// clock.
	if (now - site.lastMs < kMCReportIntervalMs) {
		++site.held;
		return;
	}
	site.lastMs = now;

	char report[kMCFormatChars + 1];
	va_list args;
	va_start(args, format);
	const int used = Format(report, sizeof report, format, args);
	va_end(args);
	// vsnprintf returns the length the text would have had without cutting, so it is capped at
	// where the text actually ends before the source suffix is appended there; a report that fills
	// the buffer leaves no room for the suffix.
	const size_t at = used < 0 ? 0 : std::min(static_cast<size_t>(used), sizeof report - 1);
	if (site.held)
		snprintf(report + at, sizeof report - at, " (%s:%d) [%u more held back]", file, line, site.held);
	else
		snprintf(report + at, sizeof report - at, " (%s:%d)", file, line);
	site.held = 0;

	fprintf(stderr, "MotionCore: %s\n", report);
	MCWrite(report);
}

void MCReportResetLimits()
{
	// Clearing the count is enough, because Site re-initialises each entry as it reuses it.
	s_SiteCount = 0;
}

void MCSetOutput(IMCOutput* output)
{
	s_pOutput = output;
}

IMCOutput* MCGetOutput()
{
	return s_pOutput;
}

void MCWrite(const char* text)
{
	if (s_pOutput)
		s_pOutput->Write(text ? text : "");
}

const char* MCFormat(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	Format(s_Format, sizeof s_Format, format, args);
	va_end(args);
	return s_Format;
}

void MCDrawTextFormatted(IMCTextAdapter* adapter, int x, int y, const char* format, ...)
{
	if (!adapter)
		return;
	va_list args;
	va_start(args, format);
	Format(s_ScreenText, sizeof s_ScreenText, format, args);
	va_end(args);
	adapter->DrawText(x, y, s_ScreenText);
}

int MCFormatNumber(char* out, int value)
{
	if (!out)
		return 0;
	// The magnitude as unsigned, so INT_MIN has one too.
	const bool negative = value < 0;
	unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
	char digits[16];
	int count = 0;
	do {
		digits[count++] = static_cast<char>('0' + magnitude % 10);
		magnitude /= 10;
	} while (magnitude);

	int at = 0;
	if (negative)
		out[at++] = '(';
	for (int i = count - 1; i >= 0; --i) {
		out[at++] = digits[i];
		// Example: 1234567 is written as 1.234.567, and -5 as (5).
		if (i > 0 && i % 3 == 0)
			out[at++] = '.';
	}
	if (negative)
		out[at++] = ')';
	out[at++] = '\0';
	return at;
}

uint32_t MCMilliseconds()
{
	using namespace std::chrono;
	// Cut to 32 bits, the value wraps about every 49.7 days, which the unsigned differences in
	// MCReport tolerate.
	return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
