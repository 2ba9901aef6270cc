/*
 * Implements the host services the engine calls, on POSIX and Linux: ASCII case-folding string
 * functions, a vsnprintf with the engine runtime's truncation rule, wall-clock and monotonic time,
 * standard-error diagnostics gated on a tracer found in /proc, and message boxes routed through an
 * installable handler. Each file function that takes an engine path first turns it into a path of
 * this system through ToPosixPath, which repairs letter case folder by folder; an empty result
 * makes the function fail.
 */
#include "platform/os/Os.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace os {

// --- Strings ---

namespace {
// ASCII-only folding that ignores the locale; bytes outside A-Z and a-z pass unchanged.
inline int LowerChar(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
inline int Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }
}  // namespace

int StrICmp(const char* a, const char* b)
{
	const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
	const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
	for (;; ++p, ++q) {
		// Folded bytes compare as unsigned values; the loop stops at the first difference or when
		// a ends with d zero, meaning both ended, so "ab" against "AC" gives 'b' - 'c' = -1.
		const int d = LowerChar(*p) - LowerChar(*q);
		if (d != 0 || *p == 0)
			return d;
	}
}

int StrNICmp(const char* a, const char* b, size_t n)
{
	const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
	const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
	for (; n > 0; --n, ++p, ++q) {
		const int d = LowerChar(*p) - LowerChar(*q);
		if (d != 0 || *p == 0)
			return d;
	}
	return 0;
}

char* StrLwr(char* text)
{
	if (text)
		for (char* p = text; *p; ++p)
			*p = static_cast<char>(LowerChar(static_cast<unsigned char>(*p)));
	return text;
}

char* StrUpr(char* text)
{
	if (text)
		for (char* p = text; *p; ++p)
			*p = static_cast<char>(Upper(static_cast<unsigned char>(*p)));
	return text;
}

int VsnPrintf(char* buffer, size_t count, const char* format, va_list args)
{
	if (count == 0)
		return -1;
	va_list copy;
	// The copy leaves args unconsumed, since a text longer than count needs a second formatting
	// pass from the same arguments.
	va_copy(copy, args);
	const int n = vsnprintf(buffer, count, format, copy);
	va_end(copy);
	if (n < 0)
		return -1;
	if (static_cast<size_t>(n) < count)
		return n;
	// vsnprintf kept room for a terminator; the runtime the engine expects
	// fills all count characters instead.
	char* full = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
	if (!full)
		return -1;
	va_copy(copy, args);
	vsnprintf(full, static_cast<size_t>(n) + 1, format, copy);
	va_end(copy);
	// Exactly count bytes land in buffer with no terminator: for count 4, "hell" returns 4, while
	// "hello" writes "hell" and returns -1.
	memcpy(buffer, full, count);
	free(full);
	return static_cast<size_t>(n) == count ? n : -1;
}

int SnPrintf(char* buffer, size_t count, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const int n = VsnPrintf(buffer, count, format, args);
	va_end(args);
	return n;
}

// --- Time ---

void GetLocalTime(SLocalTime& out)
{
	// Wall-clock time, split by localtime_r into fields of the local time zone; the milliseconds
	// come from the same reading, so 999999999 ns gives 999.
	timespec ts{};
	clock_gettime(CLOCK_REALTIME, &ts);
	tm t{};
	const time_t secs = ts.tv_sec;
	localtime_r(&secs, &t);
	out.Year = t.tm_year + 1900;
	out.Month = t.tm_mon + 1;
	out.Day = t.tm_mday;
	out.Hour = t.tm_hour;
	out.Minute = t.tm_min;
	out.Second = t.tm_sec;
	out.Millisecond = static_cast<int>(ts.tv_nsec / 1000000);
}

uint64_t PerformanceCounter()
{
	timespec ts{};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t PerformanceFrequency() { return 1000000000ull; }

// Truncation to 32 bits wraps after 2^32 ms, about 49.7 days.
uint32_t TickCount() { return static_cast<uint32_t>(PerformanceCounter() / 1000000ull); }

void SleepMs(unsigned milliseconds)
{
	// Splits milliseconds into seconds and nanoseconds: 1500 becomes 1 s and 500000000 ns.
	timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
	// When a signal interrupts it, nanosleep stores the time still left in ts, so the loop sleeps
	// only the remainder; any other error ends the sleep.
	while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

// --- Debugger ---

void DebugOutput(const char* text)
{
	if (!text)
		return;
	const size_t n = strlen(text);
	size_t done = 0;
	// write may take fewer bytes than asked, so the loop continues from done; EINTR retries, while
	// a zero or failed write gives up rather than spin.
	while (done < n) {
		const ssize_t w = write(STDERR_FILENO, text + done, n - done);
		if (w <= 0) {
			if (w < 0 && errno == EINTR)
				continue;
			break;
		}
		done += static_cast<size_t>(w);
	}
}

void DebuggerOutput(const char* text)
{
	if (DebuggerAttached())
		DebugOutput(text);
}

bool DebuggerAttached()
{
	// TracerPid in the kernel's status file is the pid of a ptrace tracer, 0 when there is none;
	// the file is read on every call, and an unreadable one means no debugger.
	FILE* f = fopen("/proc/self/status", "r");
	if (!f)
		return false;
	char line[256];
	bool attached = false;
	while (fgets(line, sizeof line, f)) {
		if (strncmp(line, "TracerPid:", 10) == 0) {
			attached = atoi(line + 10) != 0;
			break;
		}
	}
	fclose(f);
	return attached;
}

void BreakIntoDebugger()
{
	// Raised only under a tracer, because SIGTRAP's default action ends the process.
	if (DebuggerAttached())
		raise(SIGTRAP);
}

// --- Message boxes ---

namespace {
std::atomic<MessageBoxHandler> g_MessageBoxHandler{nullptr};
std::atomic<bool> g_Headless{false};
}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) { g_MessageBoxHandler.store(handler); }
void SetHeadless(bool headless) { g_Headless.store(headless); }
bool IsHeadless() { return g_Headless.load(); }

int MessageBox(const char* title, const char* text, unsigned style)
{
	// Yes for the yes/no style, OK for every other style.
	const int fallback = style == MB_STYLE_YESNO ? MB_ANSWER_YES : MB_ANSWER_OK;
	if (!IsHeadless()) {
		if (MessageBoxHandler handler = g_MessageBoxHandler.load()) {
			// The handler always receives non-null strings; an answer of 0 falls through to
			// standard error.
			if (const int answer = handler(title ? title : "", text ? text : "", style))
				return answer;
		}
	}
	std::string line = "[";
	line += title ? title : "";
	line += "] ";
	line += text ? text : "";
	if (line.empty() || line.back() != '\n')
		line += '\n';
	DebugOutput(line.c_str());
	return fallback;
}

// --- Paths ---

namespace {

// Finds the entry of a folder whose name matches without regard to case;
// an exact match wins.
bool FindNoCase(const std::string& folder, const std::string& name, std::string& found)
{
	// An empty folder means the current one; lstat lets an exact name count even when it is a
	// dangling link.
	const std::string probe = (folder.empty() ? std::string(".") : folder) + "/" + name;
	struct stat st{};
	if (lstat(probe.c_str(), &st) == 0) {
		found = name;
		return true;
	}
	DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
	if (!dir)
		return false;
	bool ok = false;
	// readdir's order is unspecified, so when several entries differ only in case, which of them
	// is found is not defined.
	while (dirent* e = readdir(dir)) {
		if (StrICmp(e->d_name, name.c_str()) == 0) {
			found = e->d_name;
			ok = true;
			break;
		}
	}
	closedir(dir);
	return ok;
}

}  // namespace

std::string ToPosixPath(const char* enginePath)
{
	if (!enginePath || !*enginePath)
		return std::string();
	std::string path(enginePath);
	for (char& c : path)
		if (c == '\\')
			c = '/';
	// Fold runs of separators, which the engine's joins can produce.
	std::string clean;
	clean.reserve(path.size());
	for (char c : path)
		if (!(c == '/' && !clean.empty() && clean.back() == '/'))
			clean += c;

	const bool absolute = clean[0] == '/';
	std::string result = absolute ? "/" : "";
	size_t pos = absolute ? 1 : 0;
	bool resolving = true;  // stop matching once a part does not exist
	// The <= takes the last part, which has no slash after it; empty parts left by a trailing
	// slash are skipped.
	while (pos <= clean.size()) {
		size_t end = clean.find('/', pos);
		if (end == std::string::npos)
			end = clean.size();
		std::string part = clean.substr(pos, end - pos);
		if (!part.empty()) {
			std::string actual = part;
			// "." and ".." are kept literally and not looked up, and matching goes on after them.
			if (resolving && part != "." && part != "..") {
				const std::string folder = result.empty() ? std::string() :
					(result == "/" ? std::string("/") : result.substr(0, result.size() - 1));
				// Once a part is missing nothing below it can exist, so later parts are kept as
				// written: "\Game\DATA\x.pak" with /game/Data on disk and no x.pak gives
				// "/game/Data/x.pak".
				if (!FindNoCase(folder, part, actual)) {
					actual = part;
					resolving = false;
				}
			}
			result += actual;
			// A slash follows only when more of clean came after, so a trailing slash of the input
			// survives.
			if (end < clean.size())
				result += '/';
		}
		pos = end + 1;
	}
	return result;
}

std::string ExecutablePath()
{
	char buffer[PATH_MAX];
	const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
	if (n <= 0)
		return std::string();
	buffer[n] = 0;
	return buffer;
}

std::string ModulePath(const void* addressInModule)
{
	Dl_info info{};
	if (dladdr(addressInModule, &info) && info.dli_fname && info.dli_fname[0] == '/')
		return info.dli_fname;
	return ExecutablePath();
}

std::string ParentFolder(const std::string& path)
{
	const size_t slash = path.find_last_of('/');
	if (slash == std::string::npos)
		return std::string();
	if (slash == 0)
		return "/";
	return path.substr(0, slash);
}

std::string DefaultInstallRoot()
{
	const std::string program = ExecutablePath();
	// Two levels up: /opt/game/bin/prog gives /opt/game; when the program path is unknown the
	// result is ".".
	std::string root = ParentFolder(ParentFolder(program));
	return root.empty() ? std::string(".") : root;
}

std::string ComputerName()
{
	char name[256] = {};
	if (gethostname(name, sizeof name - 1) != 0 || !name[0])
		return "localhost";
	name[255] = 0;
	return name;
}

std::string UserName()
{
	long size = sysconf(_SC_GETPW_R_SIZE_MAX);
	std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
	struct passwd entry{};
	struct passwd* found = nullptr;
	if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
		return "";
	return found->pw_name;
}

// --- Files ---

FILE* FOpen(const char* enginePath, const char* mode)
{
	const std::string p = ToPosixPath(enginePath);
	if (p.empty() || !mode)
		return nullptr;
	return fopen(p.c_str(), mode);
}

bool FileExists(const char* enginePath)
{
	struct stat st{};
	const std::string p = ToPosixPath(enginePath);
	return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const char* enginePath)
{
	struct stat st{};
	const std::string p = ToPosixPath(enginePath);
	return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolder(const char* enginePath)
{
	const std::string p = ToPosixPath(enginePath);
	return !p.empty() && mkdir(p.c_str(), 0777) == 0;
}

bool DeleteFile(const char* enginePath)
{
	const std::string p = ToPosixPath(enginePath);
	return !p.empty() && unlink(p.c_str()) == 0;
}

bool MoveFile(const char* fromEnginePath, const char* toEnginePath)
{
	const std::string from = ToPosixPath(fromEnginePath);
	const std::string to = ToPosixPath(toEnginePath);
	if (from.empty() || to.empty())
		return false;
	struct stat st{};
	// lstat makes even a dangling link at the destination block the move, which rename would
	// otherwise replace; errno is left as EEXIST for the caller.
	if (lstat(to.c_str(), &st) == 0) {
		errno = EEXIST;
		return false;
	}
	return rename(from.c_str(), to.c_str()) == 0;
}

bool CopyFile(const char* fromEnginePath, const char* toEnginePath, bool failIfExists)
{
	const std::string from = ToPosixPath(fromEnginePath);
	const std::string to = ToPosixPath(toEnginePath);
	if (from.empty() || to.empty())
		return false;
	const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
	if (in < 0)
		return false;
	// O_EXCL makes an existing destination fail; otherwise it is truncated. A new file gets 0666
	// less the umask, not the source's mode.
	const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
	const int out = open(to.c_str(), flags, 0666);
	if (out < 0) {
		close(in);
		return false;
	}
	bool ok = true;
	char buffer[65536];
	for (;;) {
		const ssize_t r = read(in, buffer, sizeof buffer);
		if (r == 0)
			break;
		if (r < 0) {
			if (errno == EINTR)
				continue;
			ok = false;
			break;
		}
		ssize_t done = 0;
		while (done < r) {
			const ssize_t w = write(out, buffer + done, static_cast<size_t>(r - done));
			if (w < 0) {
				if (errno == EINTR)
					continue;
				ok = false;
				break;
			}
			done += w;
		}
		if (!ok)
			break;
	}
	close(in);
	if (close(out) != 0)
		ok = false;
	return ok;
}

std::string UserConfigFolder(const char* registryKey)
{
	std::string base;
	if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
		base = xdg;
	else if (const char* home = getenv("HOME"); home && *home)
		base = std::string(home) + "/.config";
	else
		base = "/tmp";
	std::string key = registryKey ? registryKey : "";
	// Backslashes become slashes and leading slashes go, so the key always lands below base:
	// "Software\X\Y" gives base/Software/X/Y, and a null or empty key gives base itself.
	for (char& c : key)
		if (c == '\\')
			c = '/';
	while (!key.empty() && key.front() == '/')
		key.erase(0, 1);
	return key.empty() ? base : base + "/" + key;
}

}  // namespace os
