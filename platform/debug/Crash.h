// The crash layer: what the crash log and the exception report need of the
// system when a thread faults.
//
// - Signal handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT
//   take the place of structured exception handling: a crash guard armed for
//   one thread (the filter and handler around the engine run) and one
//   process-wide unhandled-crash filter for everything else.
// - The signal and its code become a Windows exception code and name
//   (ExceptionCodeFromSignal), so the reports read as they always did.
// - The failing thread's stack is walked from the signal's context with
//   libunwind; symbols, source lines, module symbol states, parameters,
//   locals, globals and their types come from the modules' DWARF through
//   libdw; the modules themselves from dl_iterate_phdr.
// - WriteCrashDump writes a dump file of our own (layout in CrashDump.cpp).
//
// Invariants a caller can rely on:
// - One crash is handled at a time. Another thread that faults meanwhile
//   waits until the process ends. A fault inside a step run by RunGuarded
//   ends only that step; any other fault while a crash is handled ends the
//   process at once.
// - The process never goes on after a crash: the guard's path ends with
//   _exit(kCrashExitStatus); a crash that no filter takes is raised again
//   with the system's default action (the process dies of the signal). Both
//   give a non-zero exit status. A crash handling that hangs is ended by an
//   alarm after kCrashHandlingSeconds.
// - Everything here formats with SafeFormat into storage that exists before
//   the crash and writes with write(2). The queries that read debug
//   information (symbols, lines, module symbols, variables and types) go
//   through libdw, which allocates: they are the one part that is not
//   async-signal-safe. Modules are listed with dl_iterate_phdr, which takes
//   the loader's lock.
// - Nothing of libunwind or libdw appears in this header.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace dbg {

// --- Exceptions ---

// The Windows exception codes the reports print.
enum EExceptionCode : uint32_t
{
	EXCEPTION_GUARD_PAGE = 0x80000001u,
	EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002u,
	EXCEPTION_BREAKPOINT = 0x80000003u,
	EXCEPTION_SINGLE_STEP = 0x80000004u,
	EXCEPTION_ACCESS_VIOLATION = 0xC0000005u,
	EXCEPTION_IN_PAGE_ERROR = 0xC0000006u,
	EXCEPTION_INVALID_HANDLE = 0xC0000008u,
	EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du,
	EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025u,
	EXCEPTION_INVALID_DISPOSITION = 0xC0000026u,
	EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008Cu,
	EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008Du,
	EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu,
	EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu,
	EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u,
	EXCEPTION_FLT_OVERFLOW = 0xC0000091u,
	EXCEPTION_FLT_STACK_CHECK = 0xC0000092u,
	EXCEPTION_FLT_UNDERFLOW = 0xC0000093u,
	EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u,
	EXCEPTION_INT_OVERFLOW = 0xC0000095u,
	EXCEPTION_PRIV_INSTRUCTION = 0xC0000096u,
	EXCEPTION_STACK_OVERFLOW = 0xC00000FDu,
	// What abort() ends a program with; none of the reports' tables names it.
	EXCEPTION_FATAL_APP_EXIT = 0x40000015u,
};

// A fault whose address lies this close below the stack pointer (or at most
// one page above it) is taken for a stack overflow.
constexpr uintptr_t kStackOverflowReach = 64 * 1024;

// The exception code of a signal with its si_code. faultAddress and
// stackPointer tell a stack overflow from other access violations.
uint32_t ExceptionCodeFromSignal(int signal, int code, uintptr_t faultAddress, uintptr_t stackPointer);

// x86-64 registers of the faulting thread. DS and ES are those of the
// handler: the kernel does not save them, and 64-bit code does not change them.
struct SRegisters
{
	uint64_t Rax, Rbx, Rcx, Rdx, Rsi, Rdi, Rbp, Rsp;
	uint64_t R8, R9, R10, R11, R12, R13, R14, R15;
	uint64_t Rip, EFlags;
	uint16_t Cs, Ss, Ds, Es, Fs, Gs;
};

// Stands in for the exception pointers: the exception record and the
// register context of one crash.
struct SExceptionInfo
{
	int        Signal;
	int        SignalCode;
	uint32_t   ExceptionCode;
	uintptr_t  ExceptionAddress;  // the faulting instruction
	uintptr_t  FaultAddress;      // the data address of a memory fault (si_addr)
	int        ThreadId;
	SRegisters Registers;
	void*      pContext;          // the signal's ucontext_t, for the stack walk
};

// --- Handlers ---

// The exit status of a process whose crash the guard handled.
constexpr int kCrashExitStatus = 70;
constexpr unsigned kCrashHandlingSeconds = 120;
// Reading a line table takes a few hundred kilobytes of stack in libdw.
constexpr size_t kAltStackBytes = 1024 * 1024;

// 1: the crash is handled here; 0: search on.
using FnCrashFilter = int (*)(const SExceptionInfo* info);
using FnCrashHandler = void (*)(const SExceptionInfo* info);

// Installs the handlers (once; later calls only prepare the calling thread)
// and prepares the debug information session. False when a handler could
// not be installed.
bool InstallCrashHandlers();
// Puts the previous actions back.
void RemoveCrashHandlers();
// Gives the calling thread an alternate signal stack of kAltStackBytes
// (unless it has one that large), so that a stack overflow can still be
// reported. Threads that never call it handle their crashes on their own
// stack, or on a smaller alternate stack set up by someone else, where the
// symbol lookups may not fit.
bool PrepareThreadForCrash();

// The crash guard of the calling thread: a crash on this thread runs the
// filter; when it answers 1 the handler runs and the process exits with
// kCrashExitStatus. An answer of 0 passes the crash on to the unhandled-crash
// filter. Crashes of other threads never reach the guard.
void BeginCrashGuard(FnCrashFilter filter, FnCrashHandler handler);
void EndCrashGuard();

// The process-wide filter of crashes that no guard handled; returns the
// previous one. Its answer 1 ends the process with kCrashExitStatus, 0 lets
// the system's default action follow.
FnCrashFilter SetUnhandledCrashFilter(FnCrashFilter filter);

// Runs step(arg). A fault inside it on this thread ends the step and makes
// the call return false, and the code around it goes on. Meant for the
// steps of a crash report that read memory the crash may have spoilt.
bool RunGuarded(void (*step)(void* arg), void* arg);

// Copies size bytes from address without faulting; false when any of them
// cannot be read.
bool SafeRead(uintptr_t address, void* out, size_t size);

// --- Text for handlers ---

// printf into a buffer without allocating: flags "-0+ #", width and
// precision (digits or *), the lengths hh h l ll z j t, the conversions
// d i u x X o c s p f and %%. The result is always terminated (size > 0) and
// cut to size - 1 characters; returns the length written.
int SafeFormat(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int SafeVFormat(char* out, size_t size, const char* format, va_list args);

// Writes the whole text to a descriptor, going on after interruptions.
bool SafeWrite(int fd, const char* text, size_t size);
bool SafeWrite(int fd, const char* text);

// A text of fixed capacity that grows by appending and cuts what does not fit.
class CFixedText
{
public:
	CFixedText(char* buffer, size_t capacity);
	void Clear();
	void Append(const char* text);
	void Append(const char* text, size_t size);
	void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
	const char* Text() const { return m_pBuffer; }
	size_t Length() const { return m_Length; }

private:
	char*  m_pBuffer;
	size_t m_Capacity;
	size_t m_Length = 0;
};

struct SLocalTime
{
	int Year, Month, Day, Hour, Minute, Second, Millisecond;
};
// The local time from the clock and the UTC offset taken when the handlers
// were installed (the time-zone database cannot be read in a handler).
void SafeLocalTime(SLocalTime& out);

// --- Modules ---

constexpr int kMaxModules = 512;
constexpr int kModulePathChars = 256;

struct SModuleInfo
{
	uintptr_t Base;  // lowest loaded address
	uintptr_t Size;  // bytes from Base to the end of the last loaded segment
	uintptr_t Bias;  // load bias: run-time address minus file address
	char      Path[kModulePathChars];  // the program's own path for the program
};

// The loaded modules, the program first; returns how many were written.
int ListModules(SModuleInfo* out, int max);
// The module holding an address, with the number (from 1) of its loaded
// segment that holds it and the offset within that segment.
bool FindModule(uintptr_t address, SModuleInfo* module, int* segment, uintptr_t* segmentOffset);

// Symbol states of a module, numbered as the reports print them.
enum ESymType : int
{
	SYMTYPE_NONE = 0,      // no symbols
	SYMTYPE_COFF = 1,      // a full symbol table, no debug information
	SYMTYPE_CV = 2,
	SYMTYPE_PDB = 3,       // debug information (DWARF)
	SYMTYPE_EXPORT = 4,    // the dynamic symbols only
	SYMTYPE_DEFERRED = 5,
	SYMTYPE_SYM = 6,
	SYMTYPE_DIA = 7,
	SYMTYPE_VIRTUAL = 8,   // no file behind it (the vDSO)
};

struct SModuleSymbols
{
	int SymType;
	int NumSyms;
};

// Loads a module's symbols for the lookups below and tells their state.
SModuleSymbols LoadModuleSymbols(const SModuleInfo& module);

// --- Stack walk and symbols ---

constexpr int kMaxWalkFrames = 256;
constexpr int kSymbolNameChars = 1024;
constexpr int kSourceFileChars = 512;

struct SStackFrame
{
	uintptr_t Pc;
	uintptr_t ReturnAddress;  // the caller's pc; 0 at the outermost frame
	uintptr_t Sp;
	uintptr_t Bp;
	uintptr_t FrameAddress;   // the canonical frame address; 0 when unknown
	bool      PcIsReturnAddress;  // look up the call before Pc
};

// Walks the faulting thread's stack from the signal's context, innermost
// frame first; returns the number of frames.
int WalkStack(const SExceptionInfo& info, SStackFrame* frames, int max);

// The function holding a code address, demangled and without its parameter
// list, with the distance from its start.
bool SymbolFromAddress(uintptr_t pc, bool isReturnAddress, char* name, size_t size, uint64_t* displacement);
// The source file (full path) and line of a code address.
bool LineFromAddress(uintptr_t pc, bool isReturnAddress, char* file, size_t size, int* line);

// --- Variables and types ---

// A type in a module's debug information; Debug is null for none.
struct STypeId
{
	void*    Debug;
	uint64_t Die;
};

enum ESymbolFlag : unsigned
{
	SYMFLAG_PARAMETER = 1u << 0,
	SYMFLAG_LOCAL = 1u << 1,
	SYMFLAG_FUNCTION = 1u << 2,
	SYMFLAG_REGISTER = 1u << 3,     // lives in a register: no address
	SYMFLAG_REGREL = 1u << 4,       // on the stack, relative to the frame
	SYMFLAG_NOLOCATION = 1u << 5,   // optimised away or in a form not followed
};

struct SSymbolInfo
{
	char     Name[kSymbolNameChars];
	unsigned Flags;
	STypeId  Type;
	uint64_t Size;     // bytes of its type
	uint64_t Address;  // resolved against the frame for SYMFLAG_REGREL
};

using FnSymbolCallback = bool (*)(const SSymbolInfo& symbol, void* user);  // false stops

// The parameters and locals in scope at a frame, innermost scope first.
void EnumFrameSymbols(const SStackFrame& frame, FnSymbolCallback callback, void* user);
// The functions and variables defined at file or namespace scope of a module.
void EnumModuleGlobals(const SModuleInfo& module, FnSymbolCallback callback, void* user);

// Basic-type numbers of the reports.
enum EBasicType : int
{
	BASICTYPE_NONE = 0,
	BASICTYPE_VOID = 1,
	BASICTYPE_CHAR = 2,
	BASICTYPE_INT = 6,
	BASICTYPE_UINT = 7,
	BASICTYPE_FLOAT = 8,
	BASICTYPE_BOOL = 10,
};

// The name a type or member carries (false when it has none).
bool TypeName(STypeId type, char* out, size_t size);
// The data members and base classes of a type (a member: of its type);
// -1 when the type cannot be read. At most max are written.
int TypeChildren(STypeId type, STypeId* children, int max);
// The byte offset of a member or base class within its parent.
bool TypeOffset(STypeId child, uint64_t* offset);
// The declared type of a member; the type a pointer or array (behind its
// aliases and qualifiers) refers to.
bool TypeOfType(STypeId type, STypeId* out);
bool TypeLength(STypeId type, uint64_t* length);
// The basic type of a base type (behind aliases and qualifiers), else BASICTYPE_NONE.
int TypeBasicType(STypeId type);
bool TypeIsPointer(STypeId type);

// --- Dump file ---

constexpr size_t kDumpStackBytes = 64 * 1024;

// Writes the dump file of one crash: registers, the faulting thread's stack
// from its red zone up to kDumpStackBytes, and the module list. The file is
// readable by its owner only: it holds raw memory.
bool WriteCrashDump(const char* path, const SExceptionInfo& info, const SModuleInfo* modules, int moduleCount);

}  // namespace dbg
