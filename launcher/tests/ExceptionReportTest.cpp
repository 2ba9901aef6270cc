/*
 * Tests the launcher's crash report: how its file name comes from a program path, and what a
 * crashing child writes into it. The name test runs MakeReportFileName over several paths and
 * too-small buffers. It then checks that ReportFileName, set when this program was loaded, equals
 * its own executable path plus ".RPT". The crash test crashes a child in a worker thread twice
 * into one folder, then reads the report. It checks the header count, the registers, both call
 * stacks, and the locals and globals sections.
 */
#include "launcher/ExceptionReport.h"
#include "launcher/tests/LauncherChild.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using launchertest::Contains;
using launchertest::Read;

size_t Count(const std::string& text, const std::string& what)
{
	size_t n = 0;
	// The next search starts past the whole match, so overlapping hits are not counted: "aa" in
	// "aaaa" counts 2, not 3.
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
		++n;
	return n;
}

}  // namespace

TEST(ExceptionReport, IsNamedAfterTheProgram)
{
	struct SRow
	{
		const char* Program;
		const char* Report;
	} rows[] = {
		{"/opt/kq/bin/prog.exe", "/opt/kq/bin/prog.RPT"},
		{"/opt/kq/bin/KorvathQuarrowServer", "/opt/kq/bin/KorvathQuarrowServer.RPT"},  // no extension
		{"/home/a.b/bin/prog", "/home/a.b/bin/prog.RPT"},        // a dot in a folder is no extension
		{"/opt/kq/bin/prog.ab", "/opt/kq/bin/prog.ab.RPT"},      // a short extension stays
		{"/opt/kq/bin/.hidden", "/opt/kq/bin/.hidden.RPT"},
		{"prog.bin", "prog.RPT"},
	};
	char out[256];
	for (const SRow& r : rows) {
		// Streaming the program path names the failing row in the assertion message.
		ASSERT_TRUE(ExceptionReporter::MakeReportFileName(r.Program, out, sizeof out)) << r.Program;
		EXPECT_STREQ(out, r.Report);
	}
	// "/a/prog.RPT" plus its terminator needs 12 bytes, more than the 8 given, so the call must
	// report failure.
	EXPECT_FALSE(ExceptionReporter::MakeReportFileName("/a/prog", out, 8));
	EXPECT_FALSE(ExceptionReporter::MakeReportFileName("", out, sizeof out));
	// This program's own reporter was armed when it was loaded.
	char self[4096];
	// readlink writes no terminator, so one byte is kept free for the terminator set just below.
	const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	ASSERT_GT(n, 0);
	self[n] = 0;
	EXPECT_EQ(std::string(ExceptionReporter::ReportFileName()), std::string(self) + ".RPT");
}

TEST(ExceptionReport, AWorkerThreadsCrashAppendsAReport)
{
	const std::string folder = crashtest::MakeFolder("report");
	// Two crashes into the same folder let the test tell an appended report from one that was
	// overwritten.
	for (int run = 0; run < 2; ++run) {
		const int status = launchertest::RunLauncherChild("worker", folder);
		ASSERT_TRUE(WIFSIGNALED(status)) << status;
		EXPECT_EQ(WTERMSIG(status), SIGSEGV);
	}
	// The guard of the main thread saw nothing.
	EXPECT_EQ(Read(folder + "/LastError.txt"), "");
	const std::string report = Read(folder + "/launcher_crash_child.RPT");
	// Appended, never replaced.
	EXPECT_EQ(Count(report, "\n\n\n\n============================= FaultChronicle =============================\n\n\n"), 2u)
		<< report;
	// Searching back from the end for the separator isolates the second crash's report, so its
	// checks ignore the first.
	const std::string one = report.substr(report.rfind("\n\n\n\n====="));

	EXPECT_NE(one.find("Exception code: C0000005 ACCESS_VIOLATION\r\n"), std::string::npos) << one;
	EXPECT_TRUE(Contains(one, "\r\nFault address:  # 0%:# /*/launcher_crash_child\r\n")) << one;
	EXPECT_TRUE(Contains(one, "\r\nRegisters:\r\nRAX:#\r\nRBX:#\r\nRCX:#\r\nRDX:#\r\nRSI:#\r\nRDI:#\r\n"
	                          "R8:#\r\nR9:#\r\nR10:#\r\nR11:#\r\nR12:#\r\nR13:#\r\nR14:#\r\nR15:#\r\n"))
		<< one;
	EXPECT_TRUE(Contains(one, "\r\nCS:RIP:0033:#\r\nSS:RSP:#:#  RBP:#\r\nDS:#  ES:#  FS:#  GS:#\r\nFlags:#\r\n")) << one;

	// The stack twice: plain, then with the frames' variables.
	EXPECT_EQ(Count(one, "\r\nCall stack:\r\nAddress   Frame     Function            SourceFile\r\n"), 2u);
	EXPECT_TRUE(Contains(one, "\n#  #  (anonymous namespace)::CrashInWorker+#  /*/launcher/tests/CrashChildMain.cpp line %\r\n"))
		<< one;
	const size_t locals = one.find("=====================================================\nLocal Variables And Parameters\r\n");
	const size_t globals = one.find("=====================================================\nGlobal Variables\r\n");
	ASSERT_NE(locals, std::string::npos);
	ASSERT_NE(globals, std::string::npos);
	ASSERT_LT(locals, globals);
	// Only the text between the two headings is searched, so a local's line cannot be matched
	// among the globals.
	const std::string frames = one.substr(locals, globals - locals);
#if !defined(__SANITIZE_ADDRESS__)
	// The sanitizer build's compiler gives the locals it instruments no location.
	EXPECT_NE(frames.find("\tLocal 'marker' = 0x1234\r\n"), std::string::npos) << frames;
#endif
	EXPECT_TRUE(Contains(frames, "  (anonymous namespace)::CrashInWorker+#  /*"));

	const std::string global = one.substr(globals);
	EXPECT_NE(global.find("\t'g_ReportMarker' int = 0x5EED\r\n"), std::string::npos) << global;
	EXPECT_NE(global.find("\t'g_ReportText' = \"report text\"\r\n"), std::string::npos) << global;
	// A char pointer to unreadable memory shows the pointer.
	EXPECT_NE(global.find("\t'g_ReportBadText' = 0x10\r\n"), std::string::npos) << global;
	EXPECT_NE(global.find("\t'g_ReportProbe' SReportProbe\r\n\t\t Count = 0x7\r\n\t\t Pair\r\n"
	                      "\t\t\t Small = 0x3\r\n\t\t\t Real = 2.500000\r\n"),
	          std::string::npos)
		<< global;
	// Functions give no line.
	EXPECT_EQ(global.find("'CrashInWorker'"), std::string::npos);
	// The report's last entry must still end with CRLF.
	EXPECT_EQ(one.substr(one.size() - 2), "\r\n");
}
