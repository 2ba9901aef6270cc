// A stand-in for a launcher that crashes on purpose: it sets up the engine
// state the crash log prints, arms the crash guard as a launcher does and
// plays the scenario named by KQ_CRASH_CHILD, writing into KQ_CRASH_DIR.
#include "engine/Global.h"
#include "launcher/CrashLog.h"
#include "platform/debug/tests/CrashChild.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

// Globals the exception report lists (of the program, so that they stay).
struct SReportPair
{
	short  Small;
	double Real;
};
struct SReportProbe
{
	int         Count;
	SReportPair Pair;
};
int g_ReportMarker = 0x5eed;
const char* g_ReportText = "report text";
const char* g_ReportBadText = reinterpret_cast<const char*>(0x10);
SReportProbe g_ReportProbe = {7, {3, 2.5}};

namespace {

std::string g_Folder;
char g_CrashLogName[4096];

volatile uintptr_t g_BadAddress = 0x10;
volatile int g_Zero = 0;

volatile int g_Result = 0;

void WriteFile(const std::string& path, const char* text)
{
	const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	dbg::SafeWrite(fd, text);
	close(fd);
}

int CrashGuardFilter(const dbg::SExceptionInfo* info)
{
	return WriteCrashLog(info);
}

void SoundStop()
{
	WriteFile(g_Folder + "/sound.txt", "sound stopped\n");
}

void AfterCrash(const dbg::SExceptionInfo*)
{
	StopSoundAfterCrash();
	WriteFile(g_Folder + "/callstack.txt", GetCallStackText());
}

__attribute__((noinline)) void CrashBySegv()
{
	*reinterpret_cast<volatile int*>(g_BadAddress) = 1;
}

__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) int CrashByIntDivide(int value)
{
	return value / g_Zero;
}

volatile int g_DepthLimit = 1 << 30;

__attribute__((noinline)) int Recurse(int depth)
{
	volatile char pad[256];
	pad[0] = static_cast<char>(depth);
	return depth < g_DepthLimit ? Recurse(depth + 1) + pad[0] : 0;
}

volatile int* g_pSeen = nullptr;

__attribute__((noinline)) void Keep(volatile int* p)
{
	g_pSeen = p;
}

// Not instrumented by AddressSanitizer: clang's may keep a local whose address
// escapes in a separate frame reached through a saved register, which the
// report does not follow; this way the frame is as in a build without it.
__attribute__((noinline, no_sanitize("address"))) void CrashInWorker(int parameter)
{
	// Its address escapes, so it lives on the stack in every build.
	volatile int marker = 0x1234;
	Keep(&marker);
	volatile int* where = reinterpret_cast<volatile int*>(g_BadAddress + static_cast<uintptr_t>(parameter & 0));
	*where = marker;
}

void SetUpEngineState()
{
	strcpy(base::osGlobal.BuildText, "Build 33671 (Wed Apr 05 14:58:44 2006)");
	base::osGlobal.BuildNumber = 33671;
	base::SGlobal& g = base::blGlobal;
	g.GameTime = 1234;
	g.GameTimeLogic = 1216;
	g.StateFlags = base::SGlobal::DeviceLost | base::SGlobal::AppActive;
	g.m_iResetMask = 0xFFFFFFFFu;
	g.bIsServer = true;
	strcpy(g.CurrentMap, "test_map");
	strcpy(g.GameMode, "gpm_cq");
	for (int i = 0; i < 3; ++i) {
		base::osGlobal.CheckLines[i] = ("check " + std::to_string(i) + "\n").c_str();
		++base::osGlobal.CheckCount;
	}
	for (int i = 0; i < 300; ++i) {
		base::osGlobal.LogLines[i % base::kRecentLines] = ("log " + std::to_string(i) + "\n").c_str();
		++base::osGlobal.LogCount;
	}
}

}  // namespace

int main()
{
	const char* scenario = crashtest::Scenario();
	if (!scenario)
		return 2;
	const std::string s = scenario;
	crashtest::NoCoreFile();
	g_Folder = crashtest::Folder();
	SetUpEngineState();
	// The engine's path form, as the launcher builds it.
	snprintf(g_CrashLogName, sizeof g_CrashLogName, "%s\\%s", g_Folder.c_str(),
	         s == "unopenable" ? "missing\\LastError.txt" : "LastError.txt");
	SetCrashLogName(g_CrashLogName);
	SetCrashSoundStop(SoundStop);
	dbg::BeginCrashGuard(CrashGuardFilter, AfterCrash);
	if (s == "segv" || s == "unopenable") {
		CrashBySegv();
	} else if (s == "intdiv") {
		g_Result = CrashByIntDivide(5);
	} else if (s == "overflow") {
		g_Result = Recurse(0);
	} else if (s == "abort") {
		abort();
	} else if (s == "closing") {
		base::blGlobal.bClosing = true;
		CrashBySegv();
	} else if (s == "worker") {
		std::thread worker([] { CrashInWorker(3); });
		worker.join();
	}
	dbg::EndCrashGuard();
	WriteFile(g_Folder + "/survived.txt", "the scenario did not crash\n");
	return g_ReportMarker == 0 && g_ReportText && g_ReportBadText && g_ReportProbe.Count;
}
