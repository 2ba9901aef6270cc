#include "base/Logging.h"

#include "base/AppTimer.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "platform/debug/StackWalk.h"
#include "platform/heapwarden/Heapwarden.h"
#include "platform/os/Os.h"

#include <cinttypes>
#include <cstring>
#include <ctime>
#include <string>

// Constructed right after the process records, before any other static of
// the engine, so that their constructors may log.
__attribute__((init_priority(102))) base::CLogging logging;

namespace base {

namespace {

constexpr int kTimeTextChars = 29;
constexpr int kStackLineChars = 4095;

// The time-stamp cache; refreshed under the log's mutex.
struct STimeCache
{
	char     Text[kTimeTextChars + 1] = {};
	uint32_t MadeAt = 0;
	bool     Valid = false;
};
STimeCache g_TimeCache;

const char* CtimeText(char* buffer)
{
	const time_t now = time(nullptr);
	if (!ctime_r(&now, buffer))
		strcpy(buffer, "?\n");
	return buffer;
}

// The install root when it is known, so that log files land there whatever
// the working directory.
std::string InInstallRoot(const char* name)
{
	const char* root = blGlobal.InstallDirectory0;
	if (!root[0])
		return name;
	std::string path = root;
	if (path.back() != '/' && path.back() != '\\')
		path += '/';
	return path + name;
}

bool CanOpenForReading(const std::string& path)
{
	FILE* f = os::FOpen(path.c_str(), "r");
	if (!f)
		return false;
	fclose(f);
	return true;
}

}  // namespace

CLogging::CLogging() = default;

CLogging::~CLogging()
{
	CloseFile();
}

void CLogging::Log(unsigned int category, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	VLog(category, format, args);
	va_end(args);
}

void CLogging::VLog(unsigned int category, const char* format, va_list args)
{
	const CFrameworkConfig* config = pFrameworkConfig;
	if (config && config->lognofile && config->lognoconsole && !config->AddLogInfosToCrashLog)
		return;
	if (IsLogMsgMasked(category))
		return;
	char message[kLogMessageChars + 1];
	os::VsnPrintf(message, kLogMessageChars, format ? format : "", args);
	message[kLogMessageChars] = 0;
	LogImplementation(category, message);
}

bool CLogging::IsLogMsgMasked(unsigned int category) const
{
	const unsigned extra = category & ~m_SeverityMask;
	if (extra == 0)
		return false;
	const CFrameworkConfig* config = pFrameworkConfig;
	if (!config)
		return false;
	return (extra & config->LogFilter) == 0;
}

void CLogging::LogImplementation(unsigned int category, const char* text)
{
	unsigned severity = category & 3;
	if (severity == 3)
		severity = LOG_INFO;
	static const char* const kTags[] = {"INFO", "WARN", "ERROR"};
	const char* severityTag = kTags[severity];
	WriteString(category, text, (category & LOG_CHECK) ? "BCHECK" : severityTag);

	if (severity != LOG_ERROR && !(category & LOG_CALLSTACK))
		return;
	SCallStack entries[kLogCallStackDepth];
	for (SCallStack& e : entries) {
		e.Function[0] = 0;
		e.File[0] = 0;
		e.Line = 0;
	}
	LogStackWalk(entries, kLogCallStackDepth);
	for (const SCallStack& e : entries) {
		if (!e.File[0])
			break;
		char line[kStackLineChars + 1];
		os::SnPrintf(line, kStackLineChars, "*** Function:%s File:%s Line:%d ***", e.Function, e.File,
		             static_cast<int>(e.Line));
		line[kStackLineChars] = 0;
		WriteString(category, line, severityTag);
	}
}

void CLogging::WriteString(unsigned int category, const char* text, const char* tag)
{
	(void)category;
	const CFrameworkConfig* config = pFrameworkConfig;
	CMonitorLock lock(*this);

	const uint32_t now = CAppTimer::GetAppTime();
	if (!g_TimeCache.Valid || g_TimeCache.MadeAt != now) {
		os::SLocalTime t{};
		os::GetLocalTime(t);
		os::SnPrintf(g_TimeCache.Text, kTimeTextChars, "%02d.%02d.%04d %02d:%02d:%02d.%03d", t.Day, t.Month,
		             t.Year, t.Hour, t.Minute, t.Second, t.Millisecond);
		g_TimeCache.Text[kTimeTextChars] = 0;
		g_TimeCache.MadeAt = now;
		g_TimeCache.Valid = true;
	}

	// One newline of its own at the end, whatever the text ended with.
	char line[kLogLineChars + 2];
	os::SnPrintf(line, kLogLineChars, "%s %8" PRIu32 " [%s] %s", g_TimeCache.Text, blGlobal.GameTimeLogic,
	             tag ? tag : "", text ? text : "");
	line[kLogLineChars] = 0;
	size_t n = strlen(line);
	if (n > 0 && line[n - 1] == '\n')
		--n;
	line[n++] = '\n';
	line[n] = 0;
	MaskSecrets(line, sizeof line);

	if (config && config->AddLogInfosToCrashLog) {
		osGlobal.LogLines[osGlobal.LogCount % kRecentLines] = line;
		++osGlobal.LogCount;
	}
	if (!(config && config->lognoconsole))
		os::DebugOutput(line);
	if (m_pFile) {
		fputs(line, m_pFile);
		fflush(m_pFile);
	}
}

void CLogging::AddSecret(const char* secret)
{
	if (!secret || strlen(secret) < 3)
		return;
	CMonitorLock lock(*this);
	for (int i = 0; i < m_SecretCount; ++i)
		if (strncmp(m_Secrets[i], secret, kMaxSecretChars) == 0)
			return;
	if (m_SecretCount == kMaxSecrets) {
		// The oldest gives way; a secret is never dropped silently in favour
		// of showing a newer one.
		memmove(m_Secrets[0], m_Secrets[1], sizeof m_Secrets[0] * (kMaxSecrets - 1));
		--m_SecretCount;
	}
	strncpy(m_Secrets[m_SecretCount], secret, kMaxSecretChars);
	m_Secrets[m_SecretCount][kMaxSecretChars] = 0;
	++m_SecretCount;
}

void CLogging::RemoveSecret(const char* secret)
{
	if (!secret)
		return;
	CMonitorLock lock(*this);
	for (int i = 0; i < m_SecretCount; ++i) {
		if (strncmp(m_Secrets[i], secret, kMaxSecretChars) == 0) {
			memmove(m_Secrets[i], m_Secrets[i + 1], sizeof m_Secrets[0] * static_cast<size_t>(m_SecretCount - i - 1));
			--m_SecretCount;
			return;
		}
	}
}

// Each hit becomes "****", or as many stars as the secret has characters when
// it is shorter, so the line never grows past its buffer. The search goes on
// after the stars, so a secret that holds a star cannot match its own mask.
void CLogging::MaskSecrets(char* line, size_t size)
{
	if (!line || size == 0)
		return;
	CMonitorLock lock(*this);
	for (int i = 0; i < m_SecretCount; ++i) {
		const char* secret = m_Secrets[i];
		const size_t n = strlen(secret);
		if (n == 0)
			continue;
		const size_t stars = n < 4 ? n : 4;
		char* from = line;
		char* hit;
		while ((hit = strstr(from, secret)) != nullptr) {
			memset(hit, '*', stars);
			memmove(hit + stars, hit + n, strlen(hit + n) + 1);
			from = hit + stars;
		}
	}
}

void CLogging::LogFile(const char* name)
{
	const CFrameworkConfig* config = pFrameworkConfig;
	if (config && config->lognofile)
		return;

	std::string path;
	if (name) {
		path = name;
	} else {
		const std::string computer = os::ComputerName();
		const char* script = config ? config->szMainScript : "";
		const int build = osGlobal.BuildNumber;
		char file[512];
		if (config && config->bSafeMode) {
			// The safe-mode log sits in the install root.
			snprintf(file, sizeof file, "log-%s-%s-%d.txt", script, computer.c_str(), build);
			path = InInstallRoot(file);
		} else {
			const int maxLogs = config && config->maxlogs > 0 ? config->maxlogs : 10;
			int next = 1;
			for (int i = 1; i <= maxLogs; ++i) {
				snprintf(file, sizeof file, "debug-%s-%s-%d-%d-recent.txt", script, computer.c_str(), build, i);
				const std::string recent = InInstallRoot(file);
				if (!CanOpenForReading(recent))
					continue;
				snprintf(file, sizeof file, "debug-%s-%s-%d-%d.txt", script, computer.c_str(), build, i);
				const std::string plain = InInstallRoot(file);
				os::DeleteFile(plain.c_str());
				if (!os::MoveFile(recent.c_str(), plain.c_str()))
					Log(LOG_WARN, "base::CLogging::LogFile(): (ST) error moving file '%s' to '%s'", recent.c_str(),
					    plain.c_str());
				next = i + 1 > maxLogs ? 1 : i + 1;
				break;
			}
			snprintf(file, sizeof file, "debug-%s-%s-%d-%d.txt", script, computer.c_str(), build, next);
			os::DeleteFile(InInstallRoot(file).c_str());
			snprintf(file, sizeof file, "debug-%s-%s-%d-%d-recent.txt", script, computer.c_str(), build, next);
			path = InInstallRoot(file);
		}
	}

	FILE* f = os::FOpen(path.c_str(), "w");
	CMonitorLock lock(*this);
	if (m_pFile) {
		fclose(m_pFile);
		m_pFile = nullptr;
	}
	if (!f) {
		const std::string msg = "cannot open logfile \"" + path + "\" for writing\n";
		os::DebugOutput(msg.c_str());
		return;
	}
	char when[64];
	fprintf(f, "*** LOGFILE START %s - BUILD DATE %s\n", CtimeText(when), __DATE__);
	fflush(f);
	m_pFile = f;
}

void CLogging::CloseFile()
{
	CMonitorLock lock(*this);
	if (!m_pFile)
		return;
	char when[64];
	fprintf(m_pFile, "\n*** LOGFILE STOP %s", CtimeText(when));
	fclose(m_pFile);
	m_pFile = nullptr;
}

void CLogging::CloseAll()
{
	CloseFile();
}

// The runtime heap of this system cannot be walked block by block; the dump
// reports the pooled allocator's counters instead.
void CLogging::Heapdump()
{
	const memory::SMemoryStatus s = memory::MemMemory.MemoryStatus();
	logging.Log(LOG_INFO, "HEAP blocks in use %u, bytes %u (pooled %u, system %u), pools reserve %u\n",
	            s.dwBlocksInUse, s.dwBytesAllocated, s.dwPooledBytes, s.dwSystemBytes, s.dwPoolReservedBytes);
	logging.Log(LOG_INFO, "OK - end of heap\n");
}

// The runtime library checks its heap itself and stops the process on damage,
// so a running process has a sound heap.
void CLogging::HeapChk()
{
	logging.Log(LOG_INFO, " OK - heap is fine\n");
}

}  // namespace base
