/*
 * Copies a crash log into a spool folder, writes a mail file beside the copy, and can start a
 * configured command on both. SetSpoolFolder and SetSendCommand store their settings in file-level
 * globals, which SendCrashLogTo reads. It builds paths with CPath, which refuses rather than cuts
 * anything longer than kPathChars, creates the folders, copies the log under a new name, and
 * writes the mail text. Both paths are recorded for LastSpooledLog and LastSpooledMail before the
 * command starts. Only the call counter is atomic.
 */
#include "platform/faultpost/Faultpost.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace faultpost {

namespace {

constexpr int kNameChars = 255;
constexpr size_t kCopyChunk = 4096;

char g_SpoolFolder[kPathChars + 1] = "";
char g_Command[kCommandChars + 1] = "";  // the words, each terminated
// Three more than the words: the mail path, the log path and the terminating null that
// StartCommand adds.
char* g_CommandWords[kMaxCommandWords + 3] = {};
int g_CommandWordCount = 0;
char g_Program[kPathChars + 1] = "";
char g_LastLog[kPathChars + 1] = "";
char g_LastMail[kPathChars + 1] = "";
// Part of each spooled name, so two sends from one process in the same second still get different
// names.
std::atomic<unsigned> g_Calls{0};

// A path built by appending, refusing (not cutting) what does not fit.
class CPath
{
public:
	CPath() { m_Text[0] = 0; }
	bool Append(const char* text, size_t n)
	{
		// Once an append fails, every later append fails too, so callers check Ok once at the end.
		if (!m_Ok || m_Length + n > kPathChars) {
			m_Ok = false;
			return false;
		}
		memcpy(m_Text + m_Length, text, n);
		m_Length += n;
		m_Text[m_Length] = 0;
		return true;
	}
	bool Append(const char* text) { return Append(text, strlen(text)); }
	// Digits are produced last first, then reversed; minDigits pads with leading zeros, for
	// example 42 with 4 gives "0042", and 0 with 1 gives "0".
	bool AppendNumber(unsigned long long value, int minDigits)
	{
		char digits[24];
		int n = 0;
		do {
			digits[n++] = static_cast<char>('0' + value % 10);
			value /= 10;
		} while (value || n < minDigits);
		char out[24];
		for (int i = 0; i < n; ++i)
			out[i] = digits[n - 1 - i];
		return Append(out, static_cast<size_t>(n));
	}
	const char* Text() const { return m_Text; }
	size_t Length() const { return m_Length; }
	bool Ok() const { return m_Ok; }

private:
	char   m_Text[kPathChars + 1];
	size_t m_Length = 0;
	bool   m_Ok = true;
};

// Retries after EINTR and continues after partial writes; a write of 0 bytes counts as failure, so
// the loop cannot spin.
bool WriteAll(int fd, const char* text, size_t n)
{
	while (n > 0) {
		const ssize_t w = write(fd, text, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return false;
		text += w;
		n -= static_cast<size_t>(w);
	}
	return true;
}

bool WriteText(int fd, const char* text)
{
	// A null text writes nothing and succeeds, so missing mail fields become empty.
	return WriteAll(fd, text ? text : "", text ? strlen(text) : 0);
}

// Creates every missing folder of a path.
bool MakeFolders(const char* path)
{
	// Starting at 1 skips the leading '/' of an absolute path; each prefix ending at a slash or at
	// the end is created with mode 0700. For "a/b", first "a" is made, then "a/b". EEXIST is
	// accepted, so the final stat checks that the whole path is a folder and not a file.
	char partial[kPathChars + 1];
	const size_t n = strlen(path);
	if (n == 0 || n > kPathChars)
		return false;
	memcpy(partial, path, n + 1);
	for (size_t i = 1; i <= n; ++i) {
		if (partial[i] != '/' && partial[i] != 0)
			continue;
		const char saved = partial[i];
		partial[i] = 0;
		if (mkdir(partial, 0700) != 0 && errno != EEXIST)
			return false;
		partial[i] = saved;
	}
	struct stat st;
	return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The target folder must stay inside the spool: relative, without empty,
// "." or ".." parts. Backslashes count as separators.
bool AppendTargetFolder(CPath& path, const char* target)
{
	// A missing or empty target adds no subfolder.
	if (!target || !*target)
		return true;
	if (target[0] == '/' || target[0] == '\\')
		return false;
	const char* part = target;
	while (*part) {
		size_t n = 0;
		while (part[n] && part[n] != '/' && part[n] != '\\')
			++n;
		// Rejects parts such as those in "a//b", "./x" or "../x"; for example "logs\\x" is
		// appended as "/logs/x".
		if (n == 0 || (n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.'))
			return false;
		if (!path.Append("/") || !path.Append(part, n))
			return false;
		part += n;
		if (*part)
			++part;
	}
	return true;
}

// Returns the whole path when it has no slash.
const char* FileName(const char* path)
{
	const char* slash = strrchr(path, '/');
	return slash ? slash + 1 : path;
}

bool CopyFile(const char* from, const char* to)
{
	const int in = open(from, O_RDONLY | O_CLOEXEC);
	if (in < 0)
		return false;
	// O_EXCL refuses to replace an existing file.
	const int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
	if (out < 0) {
		close(in);
		return false;
	}
	char buffer[kCopyChunk];
	bool ok = true;
	for (;;) {
		const ssize_t n = read(in, buffer, sizeof buffer);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			ok = false;
		if (n <= 0)
			break;
		if (!WriteAll(out, buffer, static_cast<size_t>(n))) {
			ok = false;
			break;
		}
	}
	close(in);
	// A failed close of the copy also counts as failure, since write errors can show up there.
	return close(out) == 0 && ok;
}

// Starts the command detached: the middle child ends at once, so the
// command is never left a zombie and the caller waits for nothing else.
void StartCommand(const char* mail, const char* log)
{
	// Nothing to run unless SetSendCommand resolved a program.
	if (g_CommandWordCount == 0 || !g_Program[0])
		return;
	char* argv[kMaxCommandWords + 3];
	int n = 0;
	for (int i = 0; i < g_CommandWordCount; ++i)
		argv[n++] = g_CommandWords[i];
	argv[n++] = const_cast<char*>(mail);
	argv[n++] = const_cast<char*>(log);
	argv[n] = nullptr;
	// _Fork runs no atfork handlers.
	const pid_t middle = _Fork();
	if (middle < 0)
		return;
	if (middle == 0) {
		const pid_t command = _Fork();
		if (command == 0) {
			execve(g_Program, argv, environ);
			// 127 if the program could not be executed.
			_exit(127);
		}
		// The middle child exits at once, so the waitpid below returns without waiting for the
		// command.
		_exit(command < 0 ? 1 : 0);
	}
	int status = 0;
	// Retries only when interrupted by a signal.
	while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
	}
}

// A word with a slash is used as given if it is executable; otherwise each non-empty PATH entry is
// tried in order, and entries too long for out are skipped.
bool FindProgram(const char* word, char* out)
{
	if (strchr(word, '/')) {
		if (strlen(word) > kPathChars || access(word, X_OK) != 0)
			return false;
		strcpy(out, word);
		return true;
	}
	const char* path = getenv("PATH");
	if (!path)
		return false;
	while (*path) {
		const char* end = strchr(path, ':');
		const size_t n = end ? static_cast<size_t>(end - path) : strlen(path);
		if (n > 0 && n + 1 + strlen(word) <= kPathChars) {
			memcpy(out, path, n);
			out[n] = '/';
			strcpy(out + n + 1, word);
			if (access(out, X_OK) == 0)
				return true;
		}
		path += n;
		if (*path)
			++path;
	}
	return false;
}

}  // namespace

bool SetSpoolFolder(const char* path)
{
	// A null path clears the folder, which makes SendCrashLogTo spool beside the log.
	if (!path)
		path = "";
	if (strlen(path) > kPathChars)
		return false;
	strcpy(g_SpoolFolder, path);
	return true;
}

bool SetSendCommand(const char* command)
{
	// Cleared first, so a rejected command leaves no command configured.
	g_Command[0] = 0;
	g_Program[0] = 0;
	g_CommandWordCount = 0;
	if (!command || !*command)
		return true;
	if (strlen(command) > kCommandChars)
		return false;
	strcpy(g_Command, command);
	int count = 0;
	// Splits in place on spaces and tabs by overwriting them with terminators; quotes have no
	// meaning.
	for (char* p = g_Command; *p;) {
		while (*p == ' ' || *p == '\t')
			*p++ = 0;
		if (!*p)
			break;
		if (count == kMaxCommandWords) {
			g_Command[0] = 0;
			return false;
		}
		g_CommandWords[count++] = p;
		while (*p && *p != ' ' && *p != '\t')
			++p;
	}
	// A command of blanks only leaves nothing configured and succeeds.
	if (count == 0)
		return true;
	// The program is resolved now, once, and not at each send.
	if (!FindProgram(g_CommandWords[0], g_Program)) {
		g_Command[0] = 0;
		g_Program[0] = 0;
		return false;
	}
	g_CommandWordCount = count;
	return true;
}

const char* LastSpooledLog()
{
	return g_LastLog;
}

const char* LastSpooledMail()
{
	return g_LastMail;
}

}  // namespace faultpost

// Returns 1 once the copy and the mail file are both complete, else 0.
int SendCrashLogTo(const CrashMailRecord* record)
{
	using namespace faultpost;
	if (!record || !record->LogPath || !*record->LogPath)
		return 0;
	const char* log = record->LogPath;
	struct stat st;
	// Only an existing regular file is sent.
	if (stat(log, &st) != 0 || !S_ISREG(st.st_mode))
		return 0;

	CPath folder;
	if (g_SpoolFolder[0]) {
		folder.Append(g_SpoolFolder);
	} else {
		// Without a spool folder, the log's own folder is used: "/var/log/app.log" gives
		// "/var/log/" followed by kDefaultSpoolFolder, "/app.log" gives "//" plus it, and
		// "app.log" gives "./" plus it.
		const char* name = FileName(log);
		if (name == log)
			folder.Append(".");
		else
			folder.Append(log, static_cast<size_t>(name - 1 - log));
		if (folder.Length() == 0)
			folder.Append("/");
		folder.Append("/");
		folder.Append(kDefaultSpoolFolder);
	}
	// Every append above is checked here at once through Ok.
	if (!AppendTargetFolder(folder, record->TargetFolder) || !folder.Ok() || !MakeFolders(folder.Text()))
		return 0;

	// "<seconds since 1970>-<pid>-<call>-<log name>": no earlier spooled log is replaced.
	struct timespec now {};
	clock_gettime(CLOCK_REALTIME, &now);
	CPath spooled;
	spooled.Append(folder.Text());
	spooled.Append("/");
	// For example seconds 5, pid 42, call 0 and log "app.log" give "5-42-0-app.log", with
	// "5-42-0-app.log.mail" beside it.
	spooled.AppendNumber(static_cast<unsigned long long>(now.tv_sec), 1);
	spooled.Append("-");
	spooled.AppendNumber(static_cast<unsigned long long>(getpid()), 1);
	spooled.Append("-");
	spooled.AppendNumber(static_cast<unsigned long long>(g_Calls.fetch_add(1)), 1);
	spooled.Append("-");
	const char* name = FileName(log);
	// A log name longer than kNameChars is refused.
	if (strlen(name) > kNameChars)
		return 0;
	spooled.Append(name);
	CPath mail;
	mail.Append(spooled.Text());
	mail.Append(".mail");
	// CopyFile opens its target with O_EXCL, so an existing name fails instead of being replaced.
	if (!spooled.Ok() || !mail.Ok() || !CopyFile(log, spooled.Text()))
		return 0;

	const int fd = open(mail.Text(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
	if (fd < 0)
		return 0;
	// Header lines "To:" and "Subject:", a blank line, the body and a final newline.
	const bool written = WriteText(fd, "To: ") && WriteText(fd, record->SupportAddress) && WriteText(fd, "\nSubject: ") &&
	                     WriteText(fd, record->Subject) && WriteText(fd, "\n\n") && WriteText(fd, record->Body) &&
	                     WriteText(fd, "\n");
	if (close(fd) != 0 || !written)
		return 0;
	// The paths are recorded only after both files are complete.
	strcpy(g_LastLog, spooled.Text());
	strcpy(g_LastMail, mail.Text());
	// The command gets the mail path and then the log path as its last two arguments.
	StartCommand(g_LastMail, g_LastLog);
	return 1;
}
