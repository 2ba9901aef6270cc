/*
 * Tests the dbg crash library: the signal-to-code table, the formatter and local time meant for
 * use inside handlers, guarded memory reads, module listing, symbol and type lookup, and the whole
 * crash path. For the crash path, a test reruns this program through crashtest::RunChild with a
 * scenario name. The child enters CrashChild.Scenario, installs the handlers and faults on
 * purpose, and its filters and handler leave text files and a dump in a folder that the parent
 * then reads. Read turns a missing file into an empty string, so an empty expectation means that
 * code path never ran. In a normal run, CrashChild.Scenario skips itself.
 */
#include "platform/debug/Crash.h"
#include "platform/debug/tests/CrashChild.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// --- What the child scenarios crash in ---

volatile uintptr_t g_BadAddress = 0x10;
// Volatile, like g_BadAddress, so the compiler cannot fold or drop the division; the divide by
// zero happens at run time and traps.
volatile int g_Zero = 0;
int g_SegvLine = 0;

// Kept out of line so that the walk's first frame is CrashBySegv itself; the segv test looks for
// its name and this file in that frame.
__attribute__((noinline)) void CrashBySegv()
{
	// __LINE__ + 1 is the line of the faulting store just below.
	g_SegvLine = __LINE__ + 1;
	*reinterpret_cast<volatile int*>(g_BadAddress) = 1;
}

// The sanitizer check on this division is turned off, so the hardware fault, not a sanitizer
// report, reaches the installed handlers.
__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) int CrashByIntDivide(int value)
{
	// With g_Zero at 0, the fpe-unhandled scenario's 5 / 0 must end in UnhandledFilter with the
	// text "unhandled c0000094".
	return value / g_Zero;
}

// A global of a structured type for the type queries.
struct SInner
{
	short Small;
	double Real;
};
// DescribeAGlobalStructure expects exactly these three members in this order, Inner with two
// members of its own, and Text as a pointer whose target's basic type is char; changing the layout
// changes those expectations.
struct SProbe
{
	int    Count;
	SInner Inner;
	char*  Text;
};
char g_ProbeText[] = "probe";
// Initialised global whose name FindSymbol searches for; the type test compares the symbol's
// address with &g_Probe and its size with sizeof(SProbe).
SProbe g_Probe = {7, {3, 2.5}, g_ProbeText};

// Returns the file's bytes unchanged; a file that was never written yields an empty string rather
// than an error.
std::string Read(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// Does nothing at all when the file cannot be opened.
void WriteText(const std::string& path, const char* text)
{
	if (FILE* f = fopen(path.c_str(), "w")) {
		fputs(text, f);
		fclose(f);
	}
}

// --- Child scenarios ---

std::string g_Folder;

// Faults a second time while RecordingFilter is already handling a crash, through dbg::RunGuarded.
void NestedFault(void*)
{
	*reinterpret_cast<volatile int*>(g_BadAddress) = 2;
}

// Walks, symbolises and dumps the crash from inside the handler.
int RecordingFilter(const dbg::SExceptionInfo* info)
{
	// Static, so these large buffers do not take room on the stack the handler runs on.
	static char text[16384];
	// CFixedText cuts output at the buffer's end instead of overrunning it, as the SafeFormat
	// tests show.
	dbg::CFixedText out(text, sizeof text);
	// The segv test requires walk.txt to begin exactly with "code c0000005 signal 11".
	out.Printf("code %08x signal %d\n", info->ExceptionCode, info->Signal);
	static dbg::SStackFrame frames[dbg::kMaxWalkFrames];
	// The walk starts from the crash context in info, so frame 0 is the faulting function and not
	// this filter.
	const int n = dbg::WalkStack(*info, frames, dbg::kMaxWalkFrames);
	for (int i = 0; i < n; ++i) {
		char name[dbg::kSymbolNameChars] = "?";
		char file[dbg::kSourceFileChars] = "";
		int line = 0;
		uint64_t displacement = 0;
		dbg::SymbolFromAddress(frames[i].Pc, frames[i].PcIsReturnAddress, name, sizeof name, &displacement);
		dbg::LineFromAddress(frames[i].Pc, frames[i].PcIsReturnAddress, file, sizeof file, &line);
		out.Printf("frame %s %s:%d\n", name, file, line);
	}
	// A false result from RunGuarded is printed as "recovered", which the segv test requires; the
	// second fault must not end the process here.
	out.Printf("nested %s\n", dbg::RunGuarded(NestedFault, nullptr) ? "missed" : "recovered");
	static dbg::SModuleInfo modules[dbg::kMaxModules];
	const int count = dbg::ListModules(modules, dbg::kMaxModules);
	// The dump gets the module list taken just above; the segv test walks its module records to
	// the end of the file.
	dbg::WriteCrashDump((g_Folder + "/crash.dmp").c_str(), *info, modules, count);
	// walk.txt is written last, after the dump, so any failure before this point leaves it empty.
	const int fd = open((g_Folder + "/walk.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	dbg::SafeWrite(fd, out.Text(), out.Length());
	close(fd);
	// After this returns 1, the segv test expects handler.txt to exist and the exit status to be
	// dbg::kCrashExitStatus.
	return 1;
}

void RecordingHandler(const dbg::SExceptionInfo*)
{
	const int fd = open((g_Folder + "/handler.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	dbg::SafeWrite(fd, "handler ran\n");
	close(fd);
}

// Runs when no guard takes the crash: the fpe-unhandled and abort scenarios, and the worker
// thread's fault.
int UnhandledFilter(const dbg::SExceptionInfo* info)
{
	char text[256];
	// The tests match only the text up to "thread", because the thread id differs from run to run.
	dbg::SafeFormat(text, sizeof text, "unhandled %08x thread %d\n", info->ExceptionCode, info->ThreadId);
	const int fd = open((g_Folder + "/unhandled.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	dbg::SafeWrite(fd, text);
	close(fd);
	// So the worker's SIGSEGV ends with an exit status, while SIGFPE and SIGABRT kill the child
	// with their signal, as UnhandledCrashKeepsItsSignal checks.
	return info->Signal == SIGSEGV ? 1 : 0;  // 1 ends with the crash status, 0 with the signal
}

void PlayScenario(const std::string& scenario)
{
	// Also applies to the abort scenario and unhandled signals, which would otherwise leave a core
	// file.
	crashtest::NoCoreFile();
	g_Folder = crashtest::Folder();
	// On failure ASSERT returns from PlayScenario at once, so neither a crash file nor
	// survived.txt is written.
	ASSERT_TRUE(dbg::InstallCrashHandlers());
	dbg::SetUnhandledCrashFilter(UnhandledFilter);
	if (scenario == "segv-guard") {
		// The guard is begun on the main thread, which is the thread that then faults.
		dbg::BeginCrashGuard(RecordingFilter, RecordingHandler);
		CrashBySegv();
	} else if (scenario == "fpe-unhandled") {
		CrashByIntDivide(5);
	} else if (scenario == "worker") {
		// The guard is begun here on the main thread, but the fault happens on the worker; the
		// worker test expects the guard's filter and handler not to run there.
		dbg::BeginCrashGuard(RecordingFilter, RecordingHandler);
		std::thread worker([] {
			// Called on the worker itself before it faults, so that its crash is seen at all.
			dbg::PrepareThreadForCrash();
			CrashBySegv();
		});
		worker.join();
	} else if (scenario == "abort") {
		abort();
	}
	// Reached only when the scenario returned, for example with an unknown scenario name; every
	// crash test expects this file to be absent.
	WriteText(g_Folder + "/survived.txt", "the scenario did not crash\n");
}

}  // namespace

// The child's entry point; RunChild's gtest filter selects only this test.
TEST(CrashChild, Scenario)
{
	const char* scenario = crashtest::Scenario();
	if (!scenario)
		GTEST_SKIP() << "plays a crash only as the child of a crash test";
	PlayScenario(scenario);
}

// --- Signals to exception codes ---

TEST(CrashCodes, SignalsMapToTheWindowsCodes)
{
	// A chosen stack pointer for classifying faults. Addresses up to 0x10000 below it get a
	// separate code: sp - 0x10000 = 0x7ffe0000 is still inside that reach, and one byte further is
	// not. Signals missing from the mapping, such as SIGTERM, map to 0.
	const uintptr_t sp = 0x7fff0000;
	struct SRow
	{
		int       Signal;
		int       Code;
		uintptr_t Fault;
		uint32_t  Expect;
	} rows[] = {
		{SIGSEGV, SEGV_MAPERR, 0x10, 0xC0000005},
		{SIGSEGV, SEGV_ACCERR, 0x401000, 0xC0000005},
		{SIGSEGV, SI_KERNEL, 0, 0xC0000005},
		{SIGSEGV, SEGV_MAPERR, sp - 8, 0xC00000FD},          // just below the stack pointer
		{SIGSEGV, SEGV_MAPERR, sp - 0x10000, 0xC00000FD},
		{SIGSEGV, SEGV_MAPERR, sp - 0x10001, 0xC0000005},    // beyond the overflow reach
		{SIGSEGV, SEGV_BNDERR, 0x10, 0xC000008C},
		{SIGBUS, BUS_ADRALN, 0x11, 0x80000002},
		{SIGBUS, BUS_ADRERR, 0x7000, 0xC0000006},
		{SIGFPE, FPE_INTDIV, 0, 0xC0000094},
		{SIGFPE, FPE_INTOVF, 0, 0xC0000095},
		{SIGFPE, FPE_FLTDIV, 0, 0xC000008E},
		{SIGFPE, FPE_FLTOVF, 0, 0xC0000091},
		{SIGFPE, FPE_FLTUND, 0, 0xC0000093},
		{SIGFPE, FPE_FLTRES, 0, 0xC000008F},
		{SIGFPE, FPE_FLTINV, 0, 0xC0000090},
		{SIGILL, ILL_ILLOPC, 0, 0xC000001D},
		{SIGILL, ILL_PRVOPC, 0, 0xC0000096},
		{SIGTRAP, TRAP_BRKPT, 0, 0x80000003},
		{SIGTRAP, SI_KERNEL, 0, 0x80000003},                 // int3
		{SIGTRAP, TRAP_TRACE, 0, 0x80000004},
		{SIGABRT, SI_TKILL, 0, 0x40000015},
		{SIGTERM, SI_USER, 0, 0},
	};
	// Each mismatch reports the row's signal and code, so a failing row can be found.
	for (const SRow& r : rows)
		EXPECT_EQ(dbg::ExceptionCodeFromSignal(r.Signal, r.Code, r.Fault, sp), r.Expect)
			<< "signal " << r.Signal << " code " << r.Code;
}

// --- Formatting ---

TEST(SafeFormat, MatchesTheCLibrary)
{
	char mine[128], theirs[128];
	// Both the written text and the returned count must agree with the C library.
	auto check = [&](int n, int m) {
		EXPECT_STREQ(mine, theirs);
		EXPECT_EQ(n, m);
	};
	const char* text = "Module";
// Both sides are given the same format and arguments.
#define SAME(...) check(dbg::SafeFormat(mine, sizeof mine, __VA_ARGS__), snprintf(theirs, sizeof theirs, __VA_ARGS__))
	SAME("%08x|%08X|%x", 0xC0000005u, 0xabcu, 0u);
	SAME("%016lx|%lX", 0x7ffe12345678ul, 0xfffffffffffffffful);
	SAME("%d|%d|%5d|%-5d|%05d|%+d", -42, INT_MIN, 42, 42, -42, 7);
	SAME("%4d|%03d|%02d.%02d.%04d", 3, 7, 5, 12, 2024);
	SAME("%lld|%llu|%zu|%hd|%hhu", -1234567890123ll, 18446744073709551615ull, static_cast<size_t>(99),
	     static_cast<short>(-3), static_cast<unsigned char>(250));
	SAME("%s|%30s|%-8s|%.3s|%.31s", text, text, text, text, "");
	SAME("%c%c|%%|100%%", 'o', 'k');
	SAME("%p|%p", static_cast<void*>(nullptr), reinterpret_cast<void*>(0x1234));
	SAME("%#x|%#o|%o", 255u, 8u, 8u);
	SAME("%f|%f|%f|%f", 2.5, -0.125, 1234567.891, 0.0);
	SAME("%.2f|%10.3f|%-10.1f|%f", 3.14159, 2.0, -1.25, 1e15);
	// A star takes the width or precision from the argument list: width 6, width 4 left-aligned,
	// precision 2 of "abc".
	SAME("%*d|%-*d|%.*s", 6, 1, 4, 2, 2, "abc");
#undef SAME
}

TEST(SafeFormat, CutsAtTheBufferAndAlwaysTerminates)
{
	char out[8];
	memset(out, 'x', sizeof out);
	// "abcdef-1234" needs 11 characters but 8 bytes hold 7 plus the terminator; the result is the
	// 7 written, where snprintf would return 11.
	EXPECT_EQ(dbg::SafeFormat(out, sizeof out, "%s-%d", "abcdef", 1234), 7);
	EXPECT_STREQ(out, "abcdef-");
	char one[1] = {'x'};
	// With one byte only the terminator fits, so nothing is written and the result is 0.
	EXPECT_EQ(dbg::SafeFormat(one, 1, "abc"), 0);
	EXPECT_EQ(one[0], 0);

	char fixed[12];
	dbg::CFixedText t(fixed, sizeof fixed);
	t.Append("hello ");
	// 12 bytes hold 11 characters: "hello " takes 6, and "world and more" is cut after 5.
	t.Printf("%s", "world and more");
	EXPECT_STREQ(t.Text(), "hello world");
	EXPECT_EQ(t.Length(), 11u);
	// Once the buffer is full, further appends add nothing.
	t.Append("!");
	EXPECT_STREQ(t.Text(), "hello world");
}

TEST(SafeLocalTime, AgreesWithTheCLibrary)
{
	// SafeLocalTime uses the offset taken at install, so the handlers are installed once and
	// removed at once.
	dbg::InstallCrashHandlers();  // takes the UTC offset
	dbg::RemoveCrashHandlers();
	dbg::SLocalTime mine{};
	dbg::SafeLocalTime(mine);
	const time_t now = time(nullptr);
	struct tm local {};
	localtime_r(&now, &local);
	EXPECT_EQ(mine.Year, local.tm_year + 1900);
	EXPECT_EQ(mine.Month, local.tm_mon + 1);
	EXPECT_EQ(mine.Day, local.tm_mday);
	EXPECT_EQ(mine.Hour, local.tm_hour);
	// Minutes and seconds are compared together within 2 seconds, because the two clocks are read
	// at different moments.
	EXPECT_NEAR(mine.Minute * 60 + mine.Second, local.tm_min * 60 + local.tm_sec, 2);
}

// --- Memory, modules and symbols ---

TEST(SafeRead, ReadsGoodMemoryAndRefusesBadMemory)
{
	const char source[] = "readable text";
	char copy[sizeof source] = {};
	EXPECT_TRUE(dbg::SafeRead(reinterpret_cast<uintptr_t>(source), copy, sizeof source));
	EXPECT_STREQ(copy, source);
	int value = 0;
	// Address 0x10 is unreadable; SafeRead must report false instead of faulting.
	EXPECT_FALSE(dbg::SafeRead(0x10, &value, sizeof value));
	// A failed read leaves nothing behind for the next one.
	EXPECT_TRUE(dbg::SafeRead(reinterpret_cast<uintptr_t>(source), copy, 4));
	EXPECT_EQ(std::string(copy, 4), "read");
}

TEST(CrashModules, ListsTheProgramFirstAndFindsItsSegments)
{
	static dbg::SModuleInfo modules[dbg::kMaxModules];
	const int n = dbg::ListModules(modules, dbg::kMaxModules);
	ASSERT_GT(n, 2);
	char self[4096];
	const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
	ASSERT_GT(len, 0);
	self[len] = 0;
	// The program's own path must be the first module.
	EXPECT_STREQ(modules[0].Path, self);
	bool libc = false;
	for (int i = 0; i < n; ++i)
		libc = libc || strstr(modules[i].Path, "libc.so");
	EXPECT_TRUE(libc);

	dbg::SModuleInfo found{};
	int segment = 0;
	uintptr_t offset = 0;
	const uintptr_t code = reinterpret_cast<uintptr_t>(&CrashBySegv);
	// CrashBySegv's code lies in the program, so lookup must name the program and an address range
	// containing it.
	ASSERT_TRUE(dbg::FindModule(code, &found, &segment, &offset));
	EXPECT_STREQ(found.Path, self);
	EXPECT_GE(segment, 1);
	EXPECT_LE(found.Base, code);
	EXPECT_LT(code, found.Base + found.Size);
	// An address outside every module is not found.
	EXPECT_FALSE(dbg::FindModule(0x10, &found, &segment, &offset));

	const dbg::SModuleSymbols symbols = dbg::LoadModuleSymbols(modules[0]);
	// The program's symbols are expected as SYMTYPE_PDB and non-empty.
	EXPECT_EQ(symbols.SymType, dbg::SYMTYPE_PDB);
	EXPECT_GT(symbols.NumSyms, 0);
	for (int i = 0; i < n; ++i) {
		// Modules whose path has no slash are expected as SYMTYPE_VIRTUAL.
		if (!strchr(modules[i].Path, '/')) {
			EXPECT_EQ(dbg::LoadModuleSymbols(modules[i]).SymType, dbg::SYMTYPE_VIRTUAL) << modules[i].Path;
		}
	}
}

TEST(CrashSymbols, NameTheFunctionFileAndLine)
{
	const uintptr_t start = reinterpret_cast<uintptr_t>(&CrashByIntDivide);
	char name[dbg::kSymbolNameChars];
	// Preset to 99, so a lookup that failed to write the displacement would show.
	uint64_t displacement = 99;
	// One byte into the function gives the function's name with displacement 1.
	ASSERT_TRUE(dbg::SymbolFromAddress(start + 1, false, name, sizeof name, &displacement));
	// The name is expected demangled, with the anonymous namespace spelled out.
	EXPECT_STREQ(name, "(anonymous namespace)::CrashByIntDivide");
	EXPECT_EQ(displacement, 1u);
	char file[dbg::kSourceFileChars];
	int line = 0;
	ASSERT_TRUE(dbg::LineFromAddress(start, false, file, sizeof file, &line));
	EXPECT_NE(std::string(file).find("platform/debug/tests/CrashTest.cpp"), std::string::npos) << file;
	EXPECT_GT(line, 0);
	// Address 0x10 lies in no module, so there is no symbol.
	EXPECT_FALSE(dbg::SymbolFromAddress(0x10, false, name, sizeof name, &displacement));
}

namespace {

// Search state passed through EnumModuleGlobals' user pointer.
struct SFound
{
	const char*      Wanted;
	dbg::SSymbolInfo Symbol;
	bool             Seen;
};

// Returns true for every other name; at the first match it copies the symbol, marks it seen and
// returns false.
bool FindSymbol(const dbg::SSymbolInfo& symbol, void* user)
{
	SFound& f = *static_cast<SFound*>(user);
	if (strcmp(symbol.Name, f.Wanted) != 0)
		return true;
	f.Symbol = symbol;
	f.Seen = true;
	return false;
}

}  // namespace

TEST(CrashTypes, DescribeAGlobalStructure)
{
	static dbg::SModuleInfo modules[dbg::kMaxModules];
	ASSERT_GT(dbg::ListModules(modules, dbg::kMaxModules), 0);
	// Static, so it is zeroed at start-up and holds the found symbol after the enumeration.
	static SFound found{"g_Probe", {}, false};
	dbg::EnumModuleGlobals(modules[0], FindSymbol, &found);
	ASSERT_TRUE(found.Seen);
	const dbg::SSymbolInfo& s = found.Symbol;
	EXPECT_EQ(s.Address, reinterpret_cast<uintptr_t>(&g_Probe));
	EXPECT_EQ(s.Size, sizeof(SProbe));
	// A global is expected to carry none of the parameter, local or function flags.
	EXPECT_EQ(s.Flags & (dbg::SYMFLAG_PARAMETER | dbg::SYMFLAG_LOCAL | dbg::SYMFLAG_FUNCTION), 0u);

	char name[64];
	ASSERT_TRUE(dbg::TypeName(s.Type, name, sizeof name));
	EXPECT_STREQ(name, "SProbe");
	dbg::STypeId children[8];
	// TypeChildren returns the member count, here the three members of SProbe.
	ASSERT_EQ(dbg::TypeChildren(s.Type, children, 8), 3);
	struct SMember
	{
		const char* Name;
		uint64_t    Offset;
		uint64_t    Length;
		int         Basic;
		bool        Pointer;
		int         Children;
	} expect[] = {
		{"Count", offsetof(SProbe, Count), 4, dbg::BASICTYPE_INT, false, 0},
		{"Inner", offsetof(SProbe, Inner), sizeof(SInner), dbg::BASICTYPE_NONE, false, 2},
		{"Text", offsetof(SProbe, Text), 8, dbg::BASICTYPE_NONE, true, 0},
	};
	// Name, offset, basic type and child count are asked of the member itself; length and
	// pointer-ness are asked of the member's type from TypeOfType. For example, Text has offset 8
	// on a 64-bit build and a pointer type of length 8.
	for (int i = 0; i < 3; ++i) {
		ASSERT_TRUE(dbg::TypeName(children[i], name, sizeof name));
		EXPECT_STREQ(name, expect[i].Name);
		uint64_t offset = 99, length = 0;
		EXPECT_TRUE(dbg::TypeOffset(children[i], &offset));
		EXPECT_EQ(offset, expect[i].Offset) << name;
		dbg::STypeId type{};
		ASSERT_TRUE(dbg::TypeOfType(children[i], &type));
		EXPECT_TRUE(dbg::TypeLength(type, &length));
		EXPECT_EQ(length, expect[i].Length) << name;
		EXPECT_EQ(dbg::TypeBasicType(children[i]), expect[i].Basic) << name;
		EXPECT_EQ(dbg::TypeIsPointer(type), expect[i].Pointer) << name;
		dbg::STypeId scratch[4];
		EXPECT_EQ(dbg::TypeChildren(children[i], scratch, 4), expect[i].Children) << name;
	}
	// The pointer's target is the basic type char.
	dbg::STypeId textType{}, pointee{};
	// From the Text member to its pointer type, then from the pointer to its target type.
	ASSERT_TRUE(dbg::TypeOfType(children[2], &textType));
	ASSERT_TRUE(dbg::TypeOfType(textType, &pointee));
	EXPECT_EQ(dbg::TypeBasicType(pointee), dbg::BASICTYPE_CHAR);
}

// --- Crashes in a child ---

TEST(CrashHandlers, GuardWalksSymbolisesAndDumpsASegmentationFault)
{
	const std::string dir = crashtest::MakeFolder("segv");
	ASSERT_FALSE(dir.empty());
	// The child runs CrashChild.Scenario with the segv-guard scenario and writes its files into
	// dir.
	const int status = crashtest::RunChild("segv-guard", dir);
	ASSERT_TRUE(WIFEXITED(status)) << status;
	EXPECT_EQ(WEXITSTATUS(status), dbg::kCrashExitStatus);
	EXPECT_EQ(Read(dir + "/handler.txt"), "handler ran\n");
	EXPECT_EQ(Read(dir + "/survived.txt"), "");
	EXPECT_EQ(Read(dir + "/unhandled.txt"), "");  // the guard took it

	const std::string walk = Read(dir + "/walk.txt");
	// rfind with position 0 tests that walk.txt starts with this text.
	EXPECT_EQ(walk.rfind("code c0000005 signal 11\n", 0), 0u) << walk;
	// The first frame is the faulting function, at the faulting line.
	const size_t first = walk.find("frame ");
	ASSERT_NE(first, std::string::npos) << walk;
	const std::string line0 = walk.substr(first, walk.find('\n', first) - first);
	// The function name must be followed by a space and an absolute path, which begins with '/'.
	EXPECT_NE(line0.find("CrashBySegv /"), std::string::npos) << line0;
	EXPECT_NE(line0.find("CrashTest.cpp:"), std::string::npos) << line0;
	// The walk must reach past the faulting function up to the test body and main.
	EXPECT_NE(walk.find("CrashChild_Scenario_Test::TestBody"), std::string::npos) << walk;
	EXPECT_NE(walk.find("frame main "), std::string::npos) << walk;
	EXPECT_NE(walk.find("nested recovered\n"), std::string::npos) << walk;

	const std::string dump = Read(dir + "/crash.dmp");
	// The dump begins with a 224-byte header; the stack bytes follow it directly.
	ASSERT_GE(dump.size(), 224u);
	EXPECT_EQ(dump.substr(0, 8), std::string("KQDUMP\0\1", 8));
	auto u32 = [&](size_t at) {
		uint32_t v;
		memcpy(&v, dump.data() + at, 4);
		return v;
	};
	auto u64 = [&](size_t at) {
		uint64_t v;
		memcpy(&v, dump.data() + at, 8);
		return v;
	};
	EXPECT_EQ(u32(8), 1u);
	// The value at 12 equals 224, the offset where the stack bytes begin.
	EXPECT_EQ(u32(12), 224u);
	EXPECT_EQ(u32(16), static_cast<uint32_t>(SIGSEGV));
	// Fault fields: signal at 16, code at 24, fault address at 40, which is g_BadAddress.
	EXPECT_EQ(u32(24), 0xC0000005u);
	EXPECT_EQ(u64(32), u64(48 + 16 * 8));  // the exception address is rip
	EXPECT_EQ(u64(40), 0x10u);
	EXPECT_EQ(u64(208), u64(48 + 7 * 8) - 128);  // the stack starts at rsp less the red zone
	// The stack copy is more than 256 bytes and at most dbg::kDumpStackBytes.
	const uint64_t stackBytes = u64(216);
	EXPECT_GT(stackBytes, 256u);
	EXPECT_LE(stackBytes, dbg::kDumpStackBytes);
	const uint32_t modules = u32(204);
	EXPECT_GT(modules, 2u);
	// Module records follow the stack bytes: 16 bytes, a little-endian 16-bit path length, then
	// the path; the first record is the program.
	size_t at = 224 + stackBytes;
	ASSERT_LE(at + 18, dump.size());
	const uint16_t pathBytes = static_cast<uint16_t>(dump[at + 16] | dump[at + 17] << 8);
	const std::string program = dump.substr(at + 18, pathBytes);
	EXPECT_NE(program.find("debug_tests"), std::string::npos) << program;
	for (uint32_t i = 0; i < modules && at + 18 <= dump.size(); ++i) {
		const uint16_t n = static_cast<uint16_t>(static_cast<uint8_t>(dump[at + 16]) | static_cast<uint8_t>(dump[at + 17]) << 8);
		at += 18 + n;
	}
	// The records must end exactly at the file's end, so the count and lengths agree and nothing
	// trails.
	EXPECT_EQ(at, dump.size());
}

TEST(CrashHandlers, UnhandledCrashKeepsItsSignal)
{
	struct SRow
	{
		const char* Scenario;
		int         Signal;
		const char* Text;
	} rows[] = {
		{"fpe-unhandled", SIGFPE, "unhandled c0000094"},
		{"abort", SIGABRT, "unhandled 40000015"},
	};
	for (const SRow& r : rows) {
		const std::string dir = crashtest::MakeFolder("unhandled");
		const int status = crashtest::RunChild(r.Scenario, dir);
		// The child must die from the signal itself, not exit with a status.
		ASSERT_TRUE(WIFSIGNALED(status)) << r.Scenario << " " << status;
		EXPECT_EQ(WTERMSIG(status), r.Signal) << r.Scenario;
		EXPECT_EQ(Read(dir + "/unhandled.txt").rfind(r.Text, 0), 0u) << r.Scenario;
		// No guard was begun in these scenarios, so RecordingFilter never ran.
		EXPECT_EQ(Read(dir + "/walk.txt"), "") << r.Scenario;
	}
}

TEST(CrashHandlers, AWorkerThreadsCrashBypassesTheGuard)
{
	const std::string dir = crashtest::MakeFolder("worker");
	const int status = crashtest::RunChild("worker", dir);
	ASSERT_TRUE(WIFEXITED(status)) << status;
	EXPECT_EQ(WEXITSTATUS(status), dbg::kCrashExitStatus);
	// The guard begun on the main thread does not handle the worker's crash; only UnhandledFilter
	// runs, with an exit status.
	EXPECT_EQ(Read(dir + "/walk.txt"), "");
	EXPECT_EQ(Read(dir + "/handler.txt"), "");
	const std::string unhandled = Read(dir + "/unhandled.txt");
	EXPECT_EQ(unhandled.rfind("unhandled c0000005 thread ", 0), 0u) << unhandled;
}
