#include "engine/App.h"

#include "base/FrameworkConfig.h"
#include "base/Logging.h"
#include "engine/Global.h"
#include "platform/os/Os.h"

#include <cstdio>
#include <cstring>

CApp app;

CApp::CApp() = default;

// --- Asserts ---

void CApp::BrellAssert(int failed, const char* format, ...)
{
	if (!failed)
		return;
	va_list args;
	va_start(args, format);
	os::VsnPrintf(m_AssertBuffer, kAssertChars, format ? format : "", args);
	va_end(args);
	m_AssertBuffer[kAssertChars] = 0;
	ShowAssert(m_AssertBuffer);
}

void CApp::ShowAssert(const char* text)
{
	if (!text)
		text = "";
	os::SLocalTime t{};
	os::GetLocalTime(t);
	char stamp[kAssertStampChars + 1];
	os::SnPrintf(stamp, kAssertStampChars, "%02d.%02d.%02d %02d:%02d:%02d.%03d (gt %d, gtl %d)", t.Day, t.Month,
	             t.Year % 100, t.Hour, t.Minute, t.Second, t.Millisecond, static_cast<int>(base::blGlobal.GameTime),
	             static_cast<int>(base::blGlobal.GameTimeLogic));
	stamp[kAssertStampChars] = 0;

	base::CString& slot = base::osGlobal.CheckLines[base::osGlobal.CheckCount & (base::kRecentLines - 1)];
	slot = stamp;
	slot += ": ";
	slot += text;
	slot += "\n";
	++base::osGlobal.CheckCount;

	logging.Log(base::LOG_CHECK, "%s", text);

	const base::CFrameworkConfig* config = base::pFrameworkConfig;
	if ((!config || config->bShowBCheck) && base::blGlobal.bCheckMsgBox)
		Msg("%s", text);
}

void CApp::Msg(const char* format, ...)
{
	char text[kMsgChars + 1];
	va_list args;
	va_start(args, format);
	os::VsnPrintf(text, kMsgChars, format ? format : "", args);
	va_end(args);
	text[kMsgChars] = 0;

	// A dedicated server never shows a box: the text goes to the log (and the
	// system layer writes it to standard error).
	if (base::blGlobal.bIsServer || os::IsHeadless()) {
		logging.Log(base::LOG_WARN, "Msg: %s", text);
		os::MessageBox("Msg", text, os::MB_STYLE_YESNO);
		return;
	}
	const bool wasCaptured = base::blGlobal.bMouseCaptured;
	if (wasCaptured)
		app.MouseCapture(false);
	char shown[kMsgChars + 64];
	snprintf(shown, sizeof shown, "%s\n\nContinue (No to debug) ?\n", text);
	const int answer = os::MessageBox("Msg", shown, os::MB_STYLE_YESNO);
	if (wasCaptured)
		app.MouseCapture(true);
	// "No" stops in the debugger; without one attached, execution goes on.
	if (answer == os::MB_ANSWER_NO)
		os::BreakIntoDebugger();
}

// --- Paths ---

void CApp::CreatePathName(char* out, const char* path)
{
	if (!out)
		return;
	if (!path) {
		out[0] = 0;
		return;
	}
	const base::CString& full = CreatePathName(path);
	const size_t n = full.length();
	if (n >= static_cast<size_t>(kPathBufferChars)) {
		logging.Log(base::LOG_WARN, "CApp::CreatePathName(): path of %u characters refused: %.64s...",
		            static_cast<unsigned>(n), full.c_str());
		out[0] = 0;
		return;
	}
	memcpy(out, full.c_str(), n + 1);
}

const base::CString& CApp::CreatePathName(const char* path)
{
	static base::CString result;
	if (path && path[0] == '$' && path[1] != 0) {
		result = base::blGlobal.InstallDirectory0;
		result += path + 2;
	} else if (path && path[0] == '$') {
		result = base::blGlobal.InstallDirectory0;
	} else {
		result = path ? path : "";
	}
	return result;
}

const base::CString& CApp::CreatePathName(const base::CString& path)
{
	return CreatePathName(path.c_str());
}

void CApp::AppendToPath(base::CString& path, const char* part)
{
	const size_t n = path.length();
	if (n == 0 || path.c_str()[n - 1] != '\\')
		path += "\\";
	path += part ? part : "";
}

void CApp::SplitFilename(const base::CString& path, base::CString& dir, base::CString& name, base::CString& ext) const
{
	const char* text = path.c_str();
	const int length = static_cast<int>(path.length());
	dir = "";
	name = "";
	ext = "";
	if (length == 0)
		return;
	const char* sep = strrchr(text, '\\');
	if (!sep)
		sep = strrchr(text, '/');
	const char* dot = strrchr(text, '.');
	if (!dot)
		dot = strrchr(text, ':');
	// A dot inside a folder name is no extension of the file.
	if (dot && sep && dot < sep)
		dot = nullptr;
	const int s = sep ? static_cast<int>(sep - text) : -1;
	const int d = dot ? static_cast<int>(dot - text) : length;
	if (s > 0)
		dir.assign(text, static_cast<unsigned>(s));
	name.assign(text + s + 1, static_cast<unsigned>(d - s - 1));
	if (dot && d + 1 < length)
		ext = text + d + 1;
}

void CApp::ExtractFilenameWithoutExtension(char* out, const char* path) const
{
	if (!out)
		return;
	if (!path) {
		out[0] = 0;
		return;
	}
	const char* sep = strrchr(path, '\\');
	const char* start = sep ? sep + 1 : path;
	const char* dot = strchr(start, '.');
	size_t n = dot ? static_cast<size_t>(dot - start) : strlen(start);
	if (n >= static_cast<size_t>(kPathBufferChars))
		n = kPathBufferChars - 1;
	memcpy(out, start, n);
	out[n] = 0;
}

const base::CString& CApp::ExtractFilenameWithoutExtension(const base::CString& path) const
{
	static base::CString result;
	const char* text = path.c_str();
	const char* sep = strrchr(text, '\\');
	const char* start = sep ? sep + 1 : text;
	const char* dot = strrchr(start, '.');
	if (!dot || dot - start < 2)
		result = "";
	else
		result.assign(start, static_cast<unsigned>(dot - start));
	return result;
}

char* CApp::GetFileNameFromPath(const char* path)
{
	if (!path)
		return nullptr;
	const char* sep = strrchr(path, '\\');
	return sep ? const_cast<char*>(sep + 1) : nullptr;
}

bool CApp::FileExists(const char* path)
{
	FILE* f = os::FOpen(path, "rb");
	if (!f)
		return false;
	fclose(f);
	return true;
}

// --- Application clock ---

std::atomic<int64_t> CAppTimer::m_lCurrTime{0};
std::atomic<float> CAppTimer::m_pFrequency{0.0f};

CAppTimer::~CAppTimer() = default;

namespace {
std::atomic<uint32_t (*)()> g_pTestNow{nullptr};
std::atomic<void (*)(unsigned)> g_pTestSleep{nullptr};
}  // namespace

void CAppTimer::SetClockForTests(uint32_t (*now)(), void (*sleep)(unsigned ms))
{
	g_pTestNow = now;
	g_pTestSleep = sleep;
}

void CAppTimer::Sleep(unsigned ms)
{
	if (auto* sleep = g_pTestSleep.load())
		sleep(ms);
	else
		os::SleepMs(ms);
}

uint32_t CAppTimer::GetAppTime()
{
	if (auto* now = g_pTestNow.load())
		return now();
	float frequency = m_pFrequency.load(std::memory_order_relaxed);
	if (frequency == 0.0f) {
		frequency = static_cast<float>(1000.0 / static_cast<double>(os::PerformanceFrequency()));
		m_pFrequency.store(frequency, std::memory_order_relaxed);
	}
	const auto counter = static_cast<int64_t>(os::PerformanceCounter());
	m_lCurrTime.store(counter, std::memory_order_relaxed);
	// The product is taken in double precision: a single-precision product of
	// a large counter would lose whole milliseconds.
	const double ms = static_cast<double>(counter) * static_cast<double>(frequency);
	return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

float CAppTimer::GetSeconds()
{
	return static_cast<float>(static_cast<double>(m_lCurrTime.load(std::memory_order_relaxed)) *
	                          static_cast<double>(m_pFrequency.load(std::memory_order_relaxed)) * 0.001);
}
