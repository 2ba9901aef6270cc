/*
 * Writes a plain-text crash report, and a dump beside it, using one static per-process record
 * whose fixed buffers hold every line, frame and module the crash path needs. SetCrashLogName must
 * run first: it turns the engine path into the POSIX log path and the sibling ".dmp" path.
 * WriteCrashLog then opens the log and runs these steps in order, each through dbg::RunGuarded:
 * header, module enumeration (which also writes the dump), check strings, exception and call
 * stack, the module list gathered earlier, and log strings. The exception and frame lines also go
 * to an in-memory text that GetCallStackText returns after the file is closed.
 */
#include "launcher/CrashLog.h"

#include "engine/Global.h"
#include "platform/os/Os.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

struct SExceptionName
{
	uint32_t    Code;
	const char* Name;
};

// ExceptionName searches this linearly, so the order of the rows does not matter.
const SExceptionName ExceptionNameTable[] = {
	{dbg::EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
	{dbg::EXCEPTION_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT"},
	{dbg::EXCEPTION_BREAKPOINT, "EXCEPTION_BREAKPOINT"},
	{dbg::EXCEPTION_SINGLE_STEP, "EXCEPTION_SINGLE_STEP"},
	{dbg::EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
	{dbg::EXCEPTION_FLT_DENORMAL_OPERAND, "EXCEPTION_FLT_DENORMAL_OPERAND"},
	{dbg::EXCEPTION_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
	{dbg::EXCEPTION_FLT_INEXACT_RESULT, "EXCEPTION_FLT_INEXACT_RESULT"},
	{dbg::EXCEPTION_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION"},
	{dbg::EXCEPTION_FLT_OVERFLOW, "EXCEPTION_FLT_OVERFLOW"},
	{dbg::EXCEPTION_FLT_STACK_CHECK, "EXCEPTION_FLT_STACK_CHECK"},
	{dbg::EXCEPTION_FLT_UNDERFLOW, "EXCEPTION_FLT_UNDERFLOW"},
	{dbg::EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
	{dbg::EXCEPTION_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW"},
	{dbg::EXCEPTION_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION"},
	{dbg::EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR"},
	{dbg::EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION"},
	{dbg::EXCEPTION_NONCONTINUABLE_EXCEPTION, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
	{dbg::EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW"},
	{dbg::EXCEPTION_INVALID_DISPOSITION, "EXCEPTION_INVALID_DISPOSITION"},
	{dbg::EXCEPTION_GUARD_PAGE, "EXCEPTION_GUARD_PAGE"},
	{dbg::EXCEPTION_INVALID_HANDLE, "EXCEPTION_INVALID_HANDLE"},
};

const char* ExceptionName(uint32_t code)
{
	for (const SExceptionName& e : ExceptionNameTable)
		if (e.Code == code)
			return e.Name;
	// A code missing from the table still prints, under this text, followed by its hex value.
	return "not found!";
}

const char* SymTypeText(int type)
{
	static const char* const kTexts[] = {"none", "coff", "cv", "pdb", "export", "deferred", "sym", "dia", "virtual"};
	// Both ends are checked: a negative type or one past the nine texts gives "error", while 3
	// gives "pdb".
	return type >= 0 && type < static_cast<int>(sizeof kTexts / sizeof kTexts[0]) ? kTexts[type] : "error";
}

// The text after the last folder separator of either kind.
const char* FileNamePart(const char* path)
{
	// Starts at the whole path, so a path with no separator comes back unchanged; "a/b\\c.dll"
	// gives "c.dll", and a path ending in a separator gives "".
	const char* name = path;
	for (const char* p = path; *p; ++p)
		if (*p == '/' || *p == '\\')
			name = p + 1;
	return name;
}

// The system's words for a frame the walk could not name.
constexpr const char* kNoSymbolText = "No symbol is known for this address.\n";
constexpr const char* kNoLineText = "No source line is known for this address.\n";

// One record per process, alive from load to unload.
struct SCrashLogContext
{
	// -1 means no file is open; CloseCrashLogFile puts it back after each log.
	int                        File = -1;
	const char*                pName = nullptr;
	// An empty string means no usable name, and WriteCrashLog then writes nothing; the extra char
	// holds the terminator.
	char                       PosixName[kCrashLogNameChars + 1] = {};
	char                       DumpName[kCrashLogNameChars + 1] = {};
	int                        ThreadId = 0;
	// Set by WriteCrashLog before EnumerateModules and WriteCallStack dereference it.
	const dbg::SExceptionInfo* pExceptionPointers = nullptr;
	const dbg::SRegisters*     pContext = nullptr;
	// Shared scratch for FileLine and BothLine; longer output is cut at kCrashLineChars.
	char                       Line[kCrashLineChars] = {};
	char                       CallStackBuffer[kCallStackTextChars] = {};
	char                       ModuleListBuffer[kModuleListChars] = {};
	// Declared after its buffer, so the buffer is already zeroed when the text object is built
	// over it.
	dbg::CFixedText            CallStack{CallStackBuffer, sizeof CallStackBuffer};
	dbg::CFixedText            ModuleList{ModuleListBuffer, sizeof ModuleListBuffer};
	dbg::SModuleInfo           Modules[dbg::kMaxModules] = {};
	int                        ModuleCount = 0;
	dbg::SStackFrame           Frames[dbg::kMaxWalkFrames] = {};
};

// Static storage, so the crash path finds its buffers without allocating.
SCrashLogContext CrashLogContext;
// Atomic, so the stop registered by the sound service is read as a whole value on the crash path.
std::atomic<FnCrashSoundStop> g_pSoundStop{nullptr};

// A formatted line (cut at the line buffer) to the file only.
void FileLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FileLine(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	// The write uses the length the formatter returns rather than scanning the line for a
	// terminator.
	const int n = dbg::SafeVFormat(CrashLogContext.Line, sizeof CrashLogContext.Line, format, args);
	va_end(args);
	dbg::SafeWrite(CrashLogContext.File, CrashLogContext.Line, static_cast<size_t>(n));
}

void FileText(const char* text)
{
	dbg::SafeWrite(CrashLogContext.File, text);
}

// To the file and to the call-stack text.
void BothText(const char* text)
{
	FileText(text);
	CrashLogContext.CallStack.Append(text);
}

void BothLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void BothLine(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	// The length is ignored here; BothText takes the terminated line as it stands.
	dbg::SafeVFormat(CrashLogContext.Line, sizeof CrashLogContext.Line, format, args);
	va_end(args);
	BothText(CrashLogContext.Line);
}

void WriteHeader(void*)
{
	const base::SGlobal& g = base::blGlobal;
	dbg::SLocalTime t{};
	dbg::SafeLocalTime(t);
	char time[kCrashTimeChars + 1];
	dbg::SafeFormat(time, sizeof time, "%02d.%02d.%02d %02d:%02d:%02d.%03d", t.Day, t.Month, t.Year, t.Hour, t.Minute,
	                t.Second, t.Millisecond);
	FileText("Version: ");
	FileText(base::osGlobal.BuildText);
	FileLine("\n\nDate/Time: %s\n", time);
	FileLine("GameTime: %d\n", static_cast<int>(g.GameTime));
	FileLine("GameTimeLogic: %d\n", static_cast<int>(g.GameTimeLogic));
	// The device-lost bit as a signed one-bit value.
	FileLine("DeviceLost: %d\n", (g.StateFlags & base::SGlobal::DeviceLost) ? -1 : 0);
	FileLine("DeviceResetMask: %08x\n", g.m_iResetMask);
	// The record keeps its other device-state bits beside the device-lost bit.
	FileLine("UpdateResources: %08x\n", g.StateFlags & ~static_cast<uint32_t>(base::SGlobal::DeviceLost));
	FileLine("IsServer       : %d\n", g.bIsServer ? 1 : 0);
	FileText("CurrentMap     : ");
	// strnlen is bounded by the field size, so a map name with no terminator cannot be read past
	// its array.
	dbg::SafeWrite(CrashLogContext.File, g.CurrentMap, strnlen(g.CurrentMap, sizeof g.CurrentMap));
	FileText("\nGameMode       : ");
	dbg::SafeWrite(CrashLogContext.File, g.GameMode, strnlen(g.GameMode, sizeof g.GameMode));
	FileText("\n\n\n");
}

void AddModuleLine(const dbg::SModuleInfo& module)
{
	const dbg::SModuleSymbols symbols = dbg::LoadModuleSymbols(module);
	CrashLogContext.ModuleList.Printf("ModuleInfo image:%30s : %016lx (size %08lx) symType:%s (%d) numSyms:%4d\n",
	                                  FileNamePart(module.Path), static_cast<unsigned long>(module.Base),
	                                  static_cast<unsigned long>(module.Size), SymTypeText(symbols.SymType),
	                                  symbols.SymType, symbols.NumSyms);
}

void EnumerateModules(void*)
{
	CrashLogContext.ModuleList.Clear();
	// The count returned here bounds both the dump's module set and the list loop below.
	CrashLogContext.ModuleCount = dbg::ListModules(CrashLogContext.Modules, dbg::kMaxModules);
	// The dump needs no symbols: it is written before they are loaded.
	dbg::WriteCrashDump(CrashLogContext.DumpName, *CrashLogContext.pExceptionPointers, CrashLogContext.Modules,
	                    CrashLogContext.ModuleCount);
	for (int i = 0; i < CrashLogContext.ModuleCount; ++i)
		AddModuleLine(CrashLogContext.Modules[i]);
}

// The last 128 entries of a ring, each written as stored.
void WriteRing(const base::CString* ring, uint32_t count, const char* none, const char* begin, const char* prefix,
               const char* end)
{
	if (count == 0) {
		FileText(none);
		return;
	}
	FileText(begin);
	// If kRecentLines is 128 and count is 300, entries 172 to 299 are printed from slots i % 128,
	// oldest first.
	const uint32_t first = count > static_cast<uint32_t>(base::kRecentLines) ? count - base::kRecentLines : 0;
	for (uint32_t i = first; i < count; ++i) {
		// prefix is a format taking one %d, the entry's running index.
		FileLine(prefix, static_cast<int>(i));
		FileText(ring[i % base::kRecentLines].c_str());
	}
	FileText(end);
}

void WriteCheckStrings(void*)
{
	WriteRing(base::osGlobal.CheckLines, base::osGlobal.CheckCount, "\nNo BCHECK strings\n",
	          "\n----------------------------- BCHECK strings (begin) -----------------------------\n", "Check %d: ",
	          "------------------------------ BCHECK strings (end) ------------------------------\n\n");
}

void WriteLogStrings(void*)
{
	WriteRing(base::osGlobal.LogLines, base::osGlobal.LogCount, "\nNo Log strings\n",
	          "\n----------------------------- LOG strings (begin) -----------------------------\n", "Line %d: ",
	          "------------------------------ LOG strings (end) ------------------------------\n\n");
}

void WriteExceptionHeader()
{
	const dbg::SExceptionInfo& e = *CrashLogContext.pExceptionPointers;
	const dbg::SRegisters& r = *CrashLogContext.pContext;
	// Each of these lines goes to the file and to the call-stack text shown after the crash.
	BothLine("%s (0x%08x) at %p : \n", ExceptionName(e.ExceptionCode), e.ExceptionCode,
	         reinterpret_cast<void*>(e.ExceptionAddress));
	BothLine("rax: %016lx | rbx: %016lx | rcx: %016lx | rdx: %016lx\n", r.Rax, r.Rbx, r.Rcx, r.Rdx);
	BothLine("rbp: %016lx | rip: %016lx | rsi: %016lx | rsp: %016lx\n", r.Rbp, r.Rip, r.Rsi, r.Rsp);
	BothLine("rdi: %016lx | r8 : %016lx | r9 : %016lx | r10: %016lx\n", r.Rdi, r.R8, r.R9, r.R10);
	BothLine("r11: %016lx | r12: %016lx | r13: %016lx | r14: %016lx\n", r.R11, r.R12, r.R13, r.R14);
	BothLine("r15: %016lx | efl: %08lx\n\n", r.R15, r.EFlags);
}

void WriteCrashCallStack()
{
	const int frames = dbg::WalkStack(*CrashLogContext.pExceptionPointers, CrashLogContext.Frames, dbg::kMaxWalkFrames);
	// Static, so these large buffers are not placed on the stack of the crashing thread.
	static char name[kCrashSymbolChars + 1];
	static char file[dbg::kSourceFileChars];
	for (int i = 0; i < frames; ++i) {
		const dbg::SStackFrame& f = CrashLogContext.Frames[i];
		FileLine("addr: %016lx ", static_cast<unsigned long>(f.Pc));
		uint64_t displacement = 0;
		// A frame with no symbol puts only the fixed text in the file and adds nothing to the
		// call-stack text.
		if (!dbg::SymbolFromAddress(f.Pc, f.PcIsReturnAddress, name, sizeof name, &displacement)) {
			FileText(kNoSymbolText);
			continue;
		}
		BothText(name);
		BothText("() ");
		int line = 0;
		// When the line lookup fails, the fixed text goes to the file only.
		if (!dbg::LineFromAddress(f.Pc, f.PcIsReturnAddress, file, sizeof file, &line)) {
			FileText(kNoLineText);
			continue;
		}
		BothText(" in ");
		BothText(FileNamePart(file));
		BothLine("(%d)\n", line);
		// The walk ends at the program's entry function.
		if (f.ReturnAddress == 0 || strcasecmp(name, "main") == 0)
			break;
	}
}

void WriteCallStack(void*)
{
	// Cleared first, so the text holds only the latest crash.
	CrashLogContext.CallStack.Clear();
	WriteExceptionHeader();
	WriteCrashCallStack();
}

void CloseCrashLogFile()
{
	// The check lets this run when no file is open; it then only resets the handle.
	if (CrashLogContext.File >= 0)
		close(CrashLogContext.File);
	CrashLogContext.File = -1;
}

}  // namespace

void SetCrashLogName(const char* name)
{
	// pName is kept even when the name is empty or too long, but both paths then stay empty and
	// WriteCrashLog returns 0.
	CrashLogContext.pName = name;
	CrashLogContext.PosixName[0] = 0;
	CrashLogContext.DumpName[0] = 0;
	if (!name || !*name)
		return;
	const std::string posix = os::ToPosixPath(name);
	// Leaves room for ".dmp": at most 4091 chars plus 4 plus the terminator fill the 4096-char
	// buffer.
	if (posix.size() > static_cast<size_t>(kCrashLogNameChars) - 4)
		return;
	memcpy(CrashLogContext.PosixName, posix.c_str(), posix.size() + 1);
	// The dump: the log's name with the extension ".dmp".
	memcpy(CrashLogContext.DumpName, posix.c_str(), posix.size() + 1);
	char* name0 = const_cast<char*>(FileNamePart(CrashLogContext.DumpName));
	// Only the last dot within the file name counts, and a leading dot is not an extension:
	// "logs/LastError.txt" becomes "logs/LastError.dmp", "logs/.err" becomes "logs/.err.dmp".
	char* dot = strrchr(name0, '.');
	strcpy(dot && dot != name0 ? dot : name0 + strlen(name0), ".dmp");
}

const char* GetCrashDumpName()
{
	return CrashLogContext.DumpName;
}

int WriteCrashLog(const dbg::SExceptionInfo* exceptionPointers)
{
	// While the engine is closing the crash is reported as handled and no file is touched.
	if (base::blGlobal.bClosing)
		return 1;
	// 0 lets the crash go on to the unhandled-crash filter.
	if (!exceptionPointers || !CrashLogContext.PosixName[0])
		return 0;
	// O_TRUNC replaces an earlier log at the same path.
	CrashLogContext.File = open(CrashLogContext.PosixName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (CrashLogContext.File < 0)
		return 0;

	// A fault inside a guarded step ends only that step; the later parts are still written and the
	// file is still closed.
	dbg::RunGuarded(WriteHeader, nullptr);

	// These must be set before EnumerateModules, which passes the exception to the dump writer,
	// and before WriteCallStack.
	CrashLogContext.ThreadId = exceptionPointers->ThreadId;
	CrashLogContext.pExceptionPointers = exceptionPointers;
	CrashLogContext.pContext = &exceptionPointers->Registers;
	dbg::RunGuarded(EnumerateModules, nullptr);

	dbg::RunGuarded(WriteCheckStrings, nullptr);

	FileText("\n------------------------------- Callstack (begin) -------------------------------\n\n");
	dbg::RunGuarded(WriteCallStack, nullptr);
	FileText("\n------------------------------- Callstack (end) -------------------------------\n\n");

	FileText("----------------------------- Module List (begin) -----------------------------\n");
	// The module list text was built during EnumerateModules, but it is written here, after the
	// call stack.
	FileText(CrashLogContext.ModuleList.Text());
	FileText("------------------------------ Module List (end) ------------------------------\n\n");

	dbg::RunGuarded(WriteLogStrings, nullptr);

	CrashLogContext.ThreadId = 0;
	CloseCrashLogFile();
	return 1;
}

const char* GetCallStackText()
{
	// The returned text lives in the static record, so it stays readable after WriteCrashLog
	// returns.
	return CrashLogContext.CallStack.Text();
}

void SetCrashSoundStop(FnCrashSoundStop stop)
{
	g_pSoundStop.store(stop);
}

void StopSoundAfterCrash()
{
	// Loaded once; before any stop is registered the pointer is null and nothing is called.
	if (FnCrashSoundStop stop = g_pSoundStop.load())
		stop();
}
