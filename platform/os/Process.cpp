#include "platform/os/Process.h"

#include "platform/os/Os.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace os {

namespace {

bool IsArgumentBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsAbsolute(const std::string& enginePath)
{
	return !enginePath.empty() && (enginePath[0] == '/' || enginePath[0] == '\\');
}

// Everything the child needs, prepared before the fork: between fork and exec
// only async-signal-safe calls are allowed, so nothing is allocated there.
struct SLaunch
{
	std::string Program;  // path of this system
	std::string Folder;   // "" for the current one
	std::vector<std::string> Words;
	std::vector<char*> Argv;
	int MaxDescriptors = 1024;

	void Seal()
	{
		rlimit limit{};
		if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
			MaxDescriptors = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
		Argv.clear();
		for (std::string& w : Words)
			Argv.push_back(w.data());
		Argv.push_back(nullptr);
	}
};

// In the child: give the program a clean start, change folder and exec; on
// failure write errno to the pipe. The program inherits no descriptor but
// the standard three (a listening socket of the engine must not outlive it
// in the program), no blocked signals and no ignored SIGPIPE.
[[noreturn]] void Exec(const SLaunch& launch, int errorPipe)
{
	if (close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
		for (int fd = 3; fd < launch.MaxDescriptors; ++fd)
			fcntl(fd, F_SETFD, FD_CLOEXEC);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	struct sigaction standard{};
	standard.sa_handler = SIG_DFL;
	sigaction(SIGPIPE, &standard, nullptr);
	if (!launch.Folder.empty() && chdir(launch.Folder.c_str()) != 0) {
		const int error = errno;
		(void)!write(errorPipe, &error, sizeof error);
		_exit(127);
	}
	execv(launch.Program.c_str(), launch.Argv.data());
	const int error = errno;
	(void)!write(errorPipe, &error, sizeof error);
	_exit(127);
}

// Starts the program. With detach the program runs as a grandchild that the
// system collects, and the returned pid is that of the intermediate child,
// which has already been collected (0). -1 when it cannot be started.
pid_t Launch(const SLaunch& launch, bool detach)
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		return -1;
	const pid_t pid = fork();
	if (pid < 0) {
		close(fds[0]);
		close(fds[1]);
		return -1;
	}
	if (pid == 0) {
		close(fds[0]);
		if (detach) {
			const pid_t grandchild = fork();
			if (grandchild < 0) {
				const int error = errno;
				(void)!write(fds[1], &error, sizeof error);
				_exit(127);
			}
			if (grandchild > 0)
				_exit(0);
		}
		Exec(launch, fds[1]);
	}
	close(fds[1]);
	int error = 0;
	ssize_t got;
	do {
		got = read(fds[0], &error, sizeof error);  // EOF: exec succeeded
	} while (got < 0 && errno == EINTR);
	close(fds[0]);
	if (detach) {
		int status = 0;
		while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
		}
	}
	if (got > 0) {
		if (!detach) {
			int status = 0;
			while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
			}
		}
		return -1;
	}
	return detach ? 0 : pid;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const char* commandLine)
{
	std::vector<std::string> words;
	if (!commandLine)
		return words;
	const char* p = commandLine;
	for (;;) {
		while (*p && IsArgumentBlank(*p))
			++p;
		if (!*p)
			break;
		std::string word;
		bool quoted = false;
		while (*p && (quoted || !IsArgumentBlank(*p))) {
			if (*p == '\\') {
				size_t slashes = 0;
				while (*p == '\\') {
					++slashes;
					++p;
				}
				if (*p == '"') {
					word.append(slashes / 2, '\\');
					if (slashes % 2) {
						word += '"';
						++p;
					}
				} else {
					word.append(slashes, '\\');
				}
			} else if (*p == '"') {
				// Inside quotes, a doubled quote is one literal quote.
				if (quoted && p[1] == '"') {
					word += '"';
					p += 2;
				} else {
					quoted = !quoted;
					++p;
				}
			} else {
				word += *p++;
			}
		}
		words.push_back(std::move(word));
	}
	return words;
}

bool StartProcess(const char* commandLine)
{
	SLaunch launch;
	launch.Words = SplitCommandLine(commandLine);
	if (launch.Words.empty() || launch.Words[0].empty())
		return false;
	launch.Program = ToPosixPath(launch.Words[0].c_str());
	launch.Seal();
	return Launch(launch, true) == 0;
}

bool RunAndWait(const char* program, const char* arguments, const char* workingFolder, int* exitCode)
{
	if (!program || !*program)
		return false;
	SLaunch launch;
	const std::string folder = workingFolder ? workingFolder : "";
	std::string path = program;
	if (!IsAbsolute(path) && !folder.empty())
		path = folder + "\\" + path;
	launch.Program = ToPosixPath(path.c_str());
	launch.Folder = folder.empty() ? std::string() : ToPosixPath(folder.c_str());
	launch.Words.push_back(program);
	for (std::string& word : SplitCommandLine(arguments))
		launch.Words.push_back(std::move(word));
	launch.Seal();
	const pid_t pid = Launch(launch, false);
	if (pid < 0)
		return false;
	int status = 0;
	while (waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR)
			return false;
	}
	if (exitCode)
		*exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
	return true;
}

}  // namespace os
