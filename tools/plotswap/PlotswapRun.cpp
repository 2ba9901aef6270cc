// Output, paths, folder listings and the line reader of a Plotswap run.
#include "tools/plotswap/PlotswapRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace plotswap {

namespace {

// Shared by complain and fail, so every error message goes through the same flushes.
void write_error(SRun& run, const char* format, va_list args)
{
	// Progress printed so far comes first where both streams meet.
	fflush(run.io.out);
	vfprintf(run.io.err, format, args);
	fflush(run.io.err);
}

}  // namespace

void say(SRun& run, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	vfprintf(run.io.out, format, args);
	va_end(args);
}

// Reports without ending the run; the caller decides whether to set run.status.
void complain(SRun& run, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	write_error(run, format, args);
	va_end(args);
}

// Never returns: the SRunEnd it throws is caught in plotswap_main, which sets status 1.
void fail(SRun& run, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	write_error(run, format, args);
	va_end(args);
	throw SRunEnd();
}

bool format_path(char (&buffer)[kMaxPath], const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const int length = vsnprintf(buffer, sizeof buffer, format, args);
	va_end(args);
	// vsnprintf returns the untruncated length, so a result of 1024 characters leaves 1023 in
	// buffer and yields false.
	return length >= 0 && length < kMaxPath;
}

bool fits_path(const char* text)
{
	return strlen(text) < static_cast<size_t>(kMaxPath);
}

bool has_extension(const char* name, const char* ext)
{
	const char* dot = strrchr(name, '.');
	// ext must include the dot, only the last dot counts and case is ignored: "a.b.DDATA" matches
	// ".ddata".
	return dot && strcasecmp(dot, ext) == 0;
}

size_t folder_length(const char* path)
{
	const char* separator = strrchr(path, '/');
	if (!separator)
		separator = strrchr(path, '\\');
	// A '\\' is looked for only when there is no '/': "dir/x.ttmm" gives 4, "x.ttmm" gives 0.
	return separator ? static_cast<size_t>(separator - path) + 1 : 0;
}

bool holds_separator(std::string_view name)
{
	return name.find_first_of("/\\") != std::string_view::npos;
}

bool is_regular_file(const char* path)
{
	struct stat status;
	return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

bool exists(const char* path)
{
	struct stat status;
	return stat(path, &status) == 0;
}

bool create_empty_file(const char* path)
{
	FILE* file = fopen(path, "w");
	// "w" truncates an existing file to empty as well.
	return file && fclose(file) == 0;
}

bool list_folder(const char* folder, std::vector<std::string>& names)
{
	names.clear();
	DIR* dir = opendir(folder);
	if (!dir)
		return false;
	int error = 0;
	for (;;) {
		// readdir returns null both at the end and on error, so errno is cleared first to tell
		// them apart; "." and ".." are listed too.
		errno = 0;
		const dirent* entry = readdir(dir);
		if (!entry) {
			error = errno;
			break;
		}
		names.emplace_back(entry->d_name);
	}
	closedir(dir);
	if (error) {
		// Restored because closedir may change errno, which the caller reports.
		errno = error;
		return false;
	}
	// The listing order of the system is not fixed; messages follow this one.
	std::sort(names.begin(), names.end());
	return true;
}

ELine read_line(SRun& run, FILE* file, char* buffer, int size)
{
	static const char kWho[] = "bool read_line( FILE *file, char * buffer, const int size const char *file_name)";
	if (!file)
		fail(run, "%s: internal error: file must not be NULL.\n", kWho);
	if (!buffer)
		fail(run, "%s: internal error: buffer must not be NULL.\n", kWho);
	if (size <= 0)
		fail(run, "%s: internal error: size must be greater 0.\n", kWho);

	// A CR ends the line's text (a CRLF line reads as its text alone); the
	// rest up to the LF is passed over.
	int length = 0;
	// any lets a last line without LF count as a line.
	bool any = false, cut = false;
	int c;
	while ((c = getc(file)) != EOF) {
		any = true;
		if (c == '\n')
			break;
		if (c == '\r')
			cut = true;
		if (cut)
			continue;
		// One byte is kept for the terminator: with size 1024, the 1024th character returns
		// kTooLong and the rest of the line stays unread.
		if (length + 1 >= size)
			return ELine::kTooLong;
		buffer[length++] = static_cast<char>(c);
	}
	// EOF after a read error is reported as kError even when part of a line was read.
	if (c == EOF && ferror(file))
		return ELine::kError;
	if (!any)
		return ELine::kEnd;
	buffer[length] = '\0';
	return ELine::kLine;
}

}  // namespace plotswap
