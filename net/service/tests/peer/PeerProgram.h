// The plumbing of a test's second program: orders read line by line from
// standard input without blocking, reports printed to standard output at
// once, and the log lines written since the last look.
#pragma once

#include "base/Global.h"
#include "base/Logging.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace servicepeer {

// The next whole line on standard input, when there is one; the end of the
// input reads as "quit".
inline bool ReadOrder(std::string& pending, std::string& line)
{
	pollfd p{STDIN_FILENO, POLLIN, 0};
	if (poll(&p, 1, 0) > 0) {
		char buffer[256];
		const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
		if (n > 0)
			pending.append(buffer, static_cast<size_t>(n));
		else
			pending += "quit\n";
	}
	const size_t end = pending.find('\n');
	if (end == std::string::npos)
		return false;
	line = pending.substr(0, end);
	pending.erase(0, end + 1);
	return true;
}

inline void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void Report(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	vprintf(format, args);
	va_end(args);
	fflush(stdout);
}

// Calls each(line) for every log line written since seen and moves seen on.
// Warnings and errors also go to standard error, for the test's failure
// report.
template <class TEach>
void ForEachNewLogLine(uint32_t& seen, TEach&& each)
{
	logging.MutexOn();
	const uint32_t end = base::osGlobal.LogCount;
	for (uint32_t i = seen; i != end; ++i) {
		const char* line = base::osGlobal.LogLines[i % base::kRecentLines].c_str();
		each(line);
		if (strstr(line, "[WARN]") || strstr(line, "[ERROR]"))
			fprintf(stderr, "server: %s", line);
	}
	seen = end;
	logging.MutexOff();
}

}  // namespace servicepeer
