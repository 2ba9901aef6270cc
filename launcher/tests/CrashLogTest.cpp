/*
 * Runs the crash child once per scenario, each in a fresh folder through
 * launchertest::RunLauncherChild, and checks what the crash guard leaves behind. It checks the
 * exit status, LastError.txt section by section, the message text in callstack.txt and the
 * LastError.dmp dump. When the log cannot be opened, it checks the exception report instead.
 * RunCrash collects one run's status and files, and Between cuts a section out of the log by its
 * surrounding markers. The sections are expected in a fixed order: header, BCHECK strings, call
 * stack, module list, LOG strings.
 */
#include "launcher/tests/LauncherChild.h"
#include "platform/debug/Crash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using launchertest::Contains;
using launchertest::Matches;
using launchertest::Read;

struct SCrashRun
{
	std::string Folder;
	// A wait status, read with WIFEXITED, WEXITSTATUS and WIFSIGNALED.
	int         Status = -1;
	std::string Log;
	std::string CallStack;
};

SCrashRun RunCrash(const char* scenario)
{
	SCrashRun run;
	run.Folder = crashtest::MakeFolder(scenario);
	run.Status = launchertest::RunLauncherChild(scenario, run.Folder);
	// A file the run does not write is expected to read as empty text; the tests compare such
	// files with "".
	run.Log = Read(run.Folder + "/LastError.txt");
	run.CallStack = Read(run.Folder + "/callstack.txt");
	return run;
}

// The text after the first begin, up to the next end after it; empty when either marker is
// missing. Example: Between("a[x]b", "[", "]") gives "x".
std::string Between(const std::string& text, const std::string& begin, const std::string& end)
{
	const size_t a = text.find(begin);
	if (a == std::string::npos)
		return std::string();
	const size_t b = text.find(end, a + begin.size());
	return b == std::string::npos ? std::string() : text.substr(a + begin.size(), b - a - begin.size());
}

}  // namespace

TEST(CrashLog, ASegmentationFaultWritesTheLogTheDumpAndExitsNonZero)
{
	const SCrashRun run = RunCrash("segv");
	ASSERT_TRUE(WIFEXITED(run.Status)) << run.Status;
	EXPECT_EQ(WEXITSTATUS(run.Status), dbg::kCrashExitStatus);
	EXPECT_EQ(Read(run.Folder + "/survived.txt"), "");
	EXPECT_EQ(Read(run.Folder + "/sound.txt"), "sound stopped\n");
	const std::string& log = run.Log;

	// The header with the engine's state.
	const std::string header =
		"Version: Build 33671 (Wed Apr 05 14:58:44 2006)\n\n"
		"Date/Time: %.%.% %:%:%.%\n"
		"GameTime: 1234\nGameTimeLogic: 1216\nDeviceLost: -1\nDeviceResetMask: ffffffff\nUpdateResources: 00000002\n"
		"IsServer       : 1\nCurrentMap     : test_map\nGameMode       : gpm_cq\n\n\n";
	const size_t checks = log.find("\n----------------------------- BCHECK strings (begin)");
	ASSERT_NE(checks, std::string::npos) << log;
	EXPECT_TRUE(Matches(log.substr(0, checks), header)) << log;
	// 23 characters, "dd.mm.yyyy hh:mm:ss" plus a dot and three more characters: the dots fall at
	// 2 and 5, the blank at 10 and the last dot at 19.
	const std::string date = log.substr(log.find("Date/Time: ") + 11, 23);
	EXPECT_EQ(date[2], '.');
	EXPECT_EQ(date[5], '.');
	EXPECT_EQ(date[10], ' ');  // a four-digit year
	EXPECT_EQ(date[19], '.');

	EXPECT_EQ(Between(log, "BCHECK strings (begin) -----------------------------\n",
	                  "------------------------------ BCHECK strings (end) ------------------------------\n\n"
	                  "\n------------------------------- Callstack (begin) -------------------------------\n\n"),
	          "Check 0: check 0\nCheck 1: check 1\nCheck 2: check 2\n");

	const std::string callStack = Between(log, "Callstack (begin) -------------------------------\n\n",
	                                      "\n------------------------------- Callstack (end) -------------------------------\n\n"
	                                      "----------------------------- Module List (begin) -----------------------------\n");
	const std::string stack =
		"EXCEPTION_ACCESS_VIOLATION (0xc0000005) at 0x# : \n"
		"rax: # | rbx: # | rcx: # | rdx: #\n"
		"rbp: # | rip: # | rsi: # | rsp: #\n"
		"rdi: # | r8 : # | r9 : # | r10: #\n"
		"r11: # | r12: # | r13: # | r14: #\n"
		"r15: # | efl: #\n\n"
		// The faulting function with its file and line; the walk ends at main.
		"addr: # (anonymous namespace)::CrashBySegv()  in CrashChildMain.cpp(%)\n"
		"addr: # main()  in CrashChildMain.cpp(%)\n";
	EXPECT_TRUE(Matches(callStack, stack)) << log;
	// "rax: " is 5 characters, so a value 16 digits wide puts " | rbx" 21 characters after the
	// "rax: " mark.
	EXPECT_EQ(callStack.find("rax: ") + 5 + 16, callStack.find(" | rbx"));  // 16 digits

	const std::string modules = Between(log, "Module List (begin) -----------------------------\n",
	                                    "------------------------------ Module List (end) ------------------------------\n\n"
	                                    "\n----------------------------- LOG strings (begin)");
	const std::string firstModule = modules.substr(0, modules.find('\n') + 1);
	EXPECT_TRUE(Matches(firstModule, "ModuleInfo image:*launcher_crash_child : # (size #) symType:pdb (3) numSyms:*%\n"))
		<< modules;
	// "ModuleInfo image:" is 17 characters and the name fills a 30-character field, so " : "
	// starts at 47.
	EXPECT_EQ(firstModule.find(" : "), 17u + 30u);  // the name right-aligned in 30 characters
	EXPECT_NE(modules.find("libc.so.6 : "), std::string::npos) << modules;
	EXPECT_NE(modules.find("linux-vdso.so.1 : "), std::string::npos) << modules;

	// With 300 log lines the last 128 are printed, from 172 on.
	const std::string lines = Between(log, "LOG strings (begin) -----------------------------\n",
	                                  "------------------------------ LOG strings (end) ------------------------------\n\n");
	std::string expectLines;
	for (int i = 172; i < 300; ++i)
		expectLines += "Line " + std::to_string(i) + ": log " + std::to_string(i) + "\n";
	EXPECT_EQ(lines, expectLines);
	const std::string end = "------------------------------ LOG strings (end) ------------------------------\n\n";
	EXPECT_EQ(log.substr(log.size() - std::min(log.size(), end.size())), end);

	// The message text: the exception lines and the named frames, no
	// "addr:" prefixes.
	std::string expected;
	// Rebuilds the expected message from the log's call stack, one line at a time with its
	// newline. A line starting "addr: " loses 6 + 16 + 1 = 23 characters: the prefix, the 16-digit
	// address and the blank after it.
	for (size_t at = 0; at < callStack.size();) {
		const size_t end = callStack.find('\n', at);
		std::string line = callStack.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
		if (line.rfind("addr: ", 0) == 0)
			line = line.substr(6 + 16 + 1);
		expected += line;
		at = end == std::string::npos ? callStack.size() : end + 1;
	}
	EXPECT_EQ(run.CallStack, expected);
	EXPECT_EQ(run.CallStack.find("addr:"), std::string::npos);

	// The dump beside the log.
	const std::string dump = Read(run.Folder + "/LastError.dmp");
	ASSERT_GT(dump.size(), 224u);
	// The first 8 bytes must match the dump's signature, zero and one bytes included.
	EXPECT_EQ(dump.substr(0, 8), std::string("KQDUMP\0\1", 8));
}

TEST(CrashLog, OtherCrashesAreNamed)
{
	struct SRow
	{
		const char* Scenario;
		const char* Header;
		// Left null for abort, whose first frame is not checked.
		const char* Frame;  // the first frame, or null
	} rows[] = {
		{"intdiv", "\n\nEXCEPTION_INT_DIVIDE_BY_ZERO (0xc0000094) at 0x# : \n",
		 "\n\naddr: # (anonymous namespace)::CrashByIntDivide()  in CrashChildMain.cpp(%)\n"},
		// abort() ends with a code the table does not hold.
		{"abort", "\n\nnot found! (0x40000015) at 0x# : \n", nullptr},
		// Reported from the alternate stack.
		{"overflow", "\n\nEXCEPTION_STACK_OVERFLOW (0xc00000fd) at 0x# : \n",
		 "\n\naddr: # (anonymous namespace)::Recurse()  in CrashChildMain.cpp(%)\n"},
	};
	// Each row runs its own child in its own folder.
	for (const SRow& r : rows) {
		const SCrashRun run = RunCrash(r.Scenario);
		ASSERT_TRUE(WIFEXITED(run.Status)) << r.Scenario << " " << run.Status;
		EXPECT_EQ(WEXITSTATUS(run.Status), dbg::kCrashExitStatus) << r.Scenario;
		EXPECT_TRUE(Contains(run.Log, r.Header)) << run.Log;
		if (r.Frame) {
			EXPECT_TRUE(Contains(run.Log, r.Frame)) << run.Log;
		}
		// r.Header + 2 skips the two newlines before the exception line in the log, since the
		// message text starts with the line itself.
		EXPECT_TRUE(Contains(run.CallStack, r.Header + 2)) << run.CallStack;
		EXPECT_GT(Read(run.Folder + "/LastError.dmp").size(), 224u) << r.Scenario;
	}
}

TEST(CrashLog, ACrashWhileClosingLeavesTheEarlierLog)
{
	const std::string folder = crashtest::MakeFolder("closing");
	launchertest::Write(folder + "/LastError.txt", "the earlier log\n");
	// The "closing" scenario sets the engine's closing flag before the segmentation fault. The
	// crash still exits with kCrashExitStatus, but the earlier log stays as it was and no dump or
	// message is written.
	const int status = launchertest::RunLauncherChild("closing", folder);
	ASSERT_TRUE(WIFEXITED(status)) << status;
	EXPECT_EQ(WEXITSTATUS(status), dbg::kCrashExitStatus);
	EXPECT_EQ(Read(folder + "/LastError.txt"), "the earlier log\n");
	EXPECT_EQ(Read(folder + "/LastError.dmp"), "");
	EXPECT_EQ(Read(folder + "/callstack.txt"), "");
}

TEST(CrashLog, AnUnopenableLogLeavesTheCrashToTheExceptionReport)
{
	const std::string folder = crashtest::MakeFolder("unopenable");
	const int status = launchertest::RunLauncherChild("unopenable", folder);
	// With the log unopenable, the child ends by SIGSEGV instead of exiting with kCrashExitStatus,
	// and no message is written.
	ASSERT_TRUE(WIFSIGNALED(status)) << status;
	EXPECT_EQ(WTERMSIG(status), SIGSEGV);
	EXPECT_EQ(Read(folder + "/callstack.txt"), "");
	// The child's program name has no extension, so its report name gets ".RPT" appended. The
	// exception line prints the code as 8 upper-case hex digits.
	const std::string report = Read(folder + "/launcher_crash_child.RPT");
	EXPECT_NE(report.find("FaultChronicle"), std::string::npos);
	EXPECT_NE(report.find("Exception code: C0000005 ACCESS_VIOLATION\r\n"), std::string::npos) << report;
}
