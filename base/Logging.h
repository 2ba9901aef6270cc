// The engine's one log, the global `logging`.
//
// Log(category, format, ...) formats a message, drops it when its category is
// filtered out, and writes one time-stamped line "time logictime [tag] text" to
// the debugger output (standard error), to the current log file and to the
// ring of the last 128 lines that the crash report prints. ERROR messages and
// messages with LOG_CALLSTACK are followed by the caller's call stack.
//
// Log may be called from any thread: each call formats into storage of its
// own and output is serialised by the monitor. Registered secrets (passwords,
// keys) are masked in every line before it reaches any output.
#pragma once

#include "base/Monitor.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace base {

// The category word: the two low bits are the severity, the others flags.
enum ELogCategory : unsigned
{
	LOG_INFO = 0x0,
	LOG_WARN = 0x1,
	LOG_ERROR = 0x2,
	LOG_CALLSTACK = 0x4,
	LOG_CHECK = 0x8,
	LOG_NET = 0x10,
	LOG_BACKUP = 0x20,
	LOG_SOUND = 0x40,
	LOG_REFCNTTRACE = 0x80,
	LOG_TEXTUREMEMORY = 0x100,
	LOG_MODS_N_STATES = 0x200,
	LOG_EDITOR = 0x400,
	LOG_UNITS = 0x800,
	LOG_EVENT_HANDLERS = 0x1000,
	LOG_TAVISH = 0x2000,
	LOG_ITEMS = 0x4000,
	LOG_HALVAR = 0x8000,
	LOG_SORREL = 0x10000,
	LOG_ORVEL = 0x20000,
	LOG_QUENBY = 0x40000,
	LOG_MEMORY = 0x80000,
	LOG_BUILDING = 0x100000,
	LOG_XFILE = 0x200000,
	LOG_SM = 0x400000,
	LOG_APPSTARTUP = 0x800000,
};

constexpr int kLogMessageChars = 4095;   // a message is cut here
constexpr int kLogLineChars = 1998;      // a line is cut here
constexpr int kLogCallStackDepth = 32;
constexpr int kMaxSecrets = 16;
constexpr int kMaxSecretChars = 255;

class CLogging : public cMonitor
{
public:
	CLogging();
	~CLogging() override;

	void Log(unsigned int category, const char* format, ...) __attribute__((format(printf, 3, 4)));
	void VLog(unsigned int category, const char* format, va_list args);
	bool IsLogMsgMasked(unsigned int category) const;

	// Opens the log file; a null name picks the rotated name.
	void LogFile(const char* name);
	void CloseFile();
	void CloseAll();
	bool HasFile() const { return m_pFile != nullptr; }

	// A secret (password, key) that must never appear in the log: every line
	// that contains it is written with the secret replaced by "****". Texts
	// shorter than 3 characters are not registered (they would mask too much).
	void AddSecret(const char* secret);
	void RemoveSecret(const char* secret);
	// Replaces every registered secret in the NUL-terminated line by "****"
	// (fewer stars for a shorter secret, so never longer than before), for
	// texts shown outside the log.
	void MaskSecrets(char* line, size_t size);

	static void Heapdump();
	static void HeapChk();

protected:
	void WriteString(unsigned int category, const char* text, const char* tag);

private:
	void LogImplementation(unsigned int category, const char* text);

	unsigned m_SeverityMask = 3;
	FILE*    m_pFile = nullptr;
	char     m_Secrets[kMaxSecrets][kMaxSecretChars + 1] = {};
	int      m_SecretCount = 0;
};

}  // namespace base

extern base::CLogging logging;
