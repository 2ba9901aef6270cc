// The crash signal handlers, the guard and unhandled-crash filters, the
// mapping of signals to exception codes, and guarded steps.
#include "platform/debug/Crash.h"
#include "platform/debug/CrashInternal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace dbg {

namespace {

constexpr int kAnyCode = INT_MIN;
constexpr size_t kSafeReadChunk = 4096;  // well within a pipe's capacity

struct SSignalMapping
{
	int      Signal;
	int      Code;  // si_code, or kAnyCode for the rest of that signal
	uint32_t Exception;
};

// First match wins; every signal ends with its kAnyCode row.
const SSignalMapping kSignalTable[] = {
	{SIGSEGV, SEGV_BNDERR, EXCEPTION_ARRAY_BOUNDS_EXCEEDED},
	{SIGSEGV, kAnyCode, EXCEPTION_ACCESS_VIOLATION},
	{SIGBUS, BUS_ADRALN, EXCEPTION_DATATYPE_MISALIGNMENT},
	{SIGBUS, kAnyCode, EXCEPTION_IN_PAGE_ERROR},  // a mapped file's page could not be read
	{SIGFPE, FPE_INTDIV, EXCEPTION_INT_DIVIDE_BY_ZERO},
	{SIGFPE, FPE_INTOVF, EXCEPTION_INT_OVERFLOW},
	{SIGFPE, FPE_FLTDIV, EXCEPTION_FLT_DIVIDE_BY_ZERO},
	{SIGFPE, FPE_FLTOVF, EXCEPTION_FLT_OVERFLOW},
	{SIGFPE, FPE_FLTUND, EXCEPTION_FLT_UNDERFLOW},  // the kernel reports denormal operands so too
	{SIGFPE, FPE_FLTRES, EXCEPTION_FLT_INEXACT_RESULT},
	{SIGFPE, FPE_FLTINV, EXCEPTION_FLT_INVALID_OPERATION},  // and x87 stack faults
	{SIGFPE, FPE_FLTSUB, EXCEPTION_ARRAY_BOUNDS_EXCEEDED},
	{SIGFPE, kAnyCode, EXCEPTION_INT_DIVIDE_BY_ZERO},
	{SIGILL, ILL_PRVOPC, EXCEPTION_PRIV_INSTRUCTION},
	{SIGILL, ILL_PRVREG, EXCEPTION_PRIV_INSTRUCTION},
	{SIGILL, kAnyCode, EXCEPTION_ILLEGAL_INSTRUCTION},
	{SIGTRAP, TRAP_TRACE, EXCEPTION_SINGLE_STEP},
	{SIGTRAP, TRAP_HWBKPT, EXCEPTION_SINGLE_STEP},
	{SIGTRAP, kAnyCode, EXCEPTION_BREAKPOINT},
	{SIGABRT, kAnyCode, EXCEPTION_FATAL_APP_EXIT},
};

const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr int kCrashSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];

struct SRecovery
{
	sigjmp_buf Jump;
	SRecovery* Outer;
};

__attribute__((tls_model("initial-exec"))) thread_local SRecovery* t_pRecovery = nullptr;

std::atomic<bool> g_Installed{false};
struct sigaction g_PreviousActions[kCrashSignalCount];

std::atomic<int> g_CrashThread{0};  // the thread handling a crash, 0 while none
std::atomic<int> g_GuardThread{0};
std::atomic<FnCrashFilter> g_pGuardFilter{nullptr};
std::atomic<FnCrashHandler> g_pGuardHandler{nullptr};
std::atomic<FnCrashFilter> g_pUnhandledFilter{nullptr};

SExceptionInfo g_Info;  // of the crash being handled

int g_SafeReadPipe[2] = {-1, -1};
std::atomic<bool> g_SafeReadBusy{false};

pthread_key_t g_AltStackKey;
pthread_once_t g_AltStackOnce = PTHREAD_ONCE_INIT;

int CurrentThreadId()
{
	return static_cast<int>(syscall(SYS_gettid));
}

// Ends the process with the signal's default action.
[[noreturn]] void DieOfSignal(int signal)
{
	struct sigaction dfl {};
	dfl.sa_handler = SIG_DFL;
	sigemptyset(&dfl.sa_mask);
	sigaction(signal, &dfl, nullptr);
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, signal);
	pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
	syscall(SYS_tgkill, getpid(), CurrentThreadId(), signal);
	// A signal whose default is to be ignored cannot come here; be sure anyway.
	_exit(128 + signal);
}

void FillInfo(SExceptionInfo& info, int signal, const siginfo_t* si, void* context, int threadId)
{
	memset(&info, 0, sizeof info);
	info.Signal = signal;
	info.SignalCode = si ? si->si_code : 0;
	info.FaultAddress = si ? reinterpret_cast<uintptr_t>(si->si_addr) : 0;
	info.ThreadId = threadId;
	info.pContext = context;
	if (const ucontext_t* uc = static_cast<const ucontext_t*>(context)) {
		const greg_t* g = uc->uc_mcontext.gregs;
		SRegisters& r = info.Registers;
		r.Rax = static_cast<uint64_t>(g[REG_RAX]);
		r.Rbx = static_cast<uint64_t>(g[REG_RBX]);
		r.Rcx = static_cast<uint64_t>(g[REG_RCX]);
		r.Rdx = static_cast<uint64_t>(g[REG_RDX]);
		r.Rsi = static_cast<uint64_t>(g[REG_RSI]);
		r.Rdi = static_cast<uint64_t>(g[REG_RDI]);
		r.Rbp = static_cast<uint64_t>(g[REG_RBP]);
		r.Rsp = static_cast<uint64_t>(g[REG_RSP]);
		r.R8 = static_cast<uint64_t>(g[REG_R8]);
		r.R9 = static_cast<uint64_t>(g[REG_R9]);
		r.R10 = static_cast<uint64_t>(g[REG_R10]);
		r.R11 = static_cast<uint64_t>(g[REG_R11]);
		r.R12 = static_cast<uint64_t>(g[REG_R12]);
		r.R13 = static_cast<uint64_t>(g[REG_R13]);
		r.R14 = static_cast<uint64_t>(g[REG_R14]);
		r.R15 = static_cast<uint64_t>(g[REG_R15]);
		r.Rip = static_cast<uint64_t>(g[REG_RIP]);
		r.EFlags = static_cast<uint64_t>(g[REG_EFL]);
		// cs, gs, fs and (since Linux 4.8) ss, 16 bits each.
		const uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
		r.Cs = static_cast<uint16_t>(csgsfs);
		r.Gs = static_cast<uint16_t>(csgsfs >> 16);
		r.Fs = static_cast<uint16_t>(csgsfs >> 32);
		r.Ss = static_cast<uint16_t>(csgsfs >> 48);
		uint16_t ds = 0, es = 0;
		__asm__("mov %%ds, %0" : "=r"(ds));
		__asm__("mov %%es, %0" : "=r"(es));
		r.Ds = ds;
		r.Es = es;
	}
	info.ExceptionAddress = static_cast<uintptr_t>(info.Registers.Rip);
	info.ExceptionCode = ExceptionCodeFromSignal(signal, info.SignalCode, info.FaultAddress,
	                                             static_cast<uintptr_t>(info.Registers.Rsp));
}

void CrashSignalHandler(int signal, siginfo_t* si, void* context)
{
	// A fault inside a guarded step ends that step.
	if (SRecovery* recovery = t_pRecovery)
		siglongjmp(recovery->Jump, 1);

	const int self = CurrentThreadId();
	int expected = 0;
	if (!g_CrashThread.compare_exchange_strong(expected, self)) {
		if (expected == self)
			DieOfSignal(signal);  // the handling itself failed
		// Another thread is handling a crash; the process ends with it.
		for (;;)
			pause();
	}

	// A handling that hangs (a lock the crash left taken) ends by the alarm.
	struct sigaction dfl {};
	dfl.sa_handler = SIG_DFL;
	sigemptyset(&dfl.sa_mask);
	sigaction(SIGALRM, &dfl, nullptr);
	alarm(kCrashHandlingSeconds);

	int saved = errno;
	FillInfo(g_Info, signal, si, context, self);
	if (g_GuardThread.load() == self) {
		if (FnCrashFilter filter = g_pGuardFilter.load()) {
			if (filter(&g_Info) == 1) {
				if (FnCrashHandler handler = g_pGuardHandler.load())
					handler(&g_Info);
				_exit(kCrashExitStatus);
			}
		}
	}
	if (FnCrashFilter filter = g_pUnhandledFilter.load()) {
		if (filter(&g_Info) == 1)
			_exit(kCrashExitStatus);
	}
	errno = saved;
	DieOfSignal(signal);
}

void FreeAltStack(void* block)
{
	stack_t none {};
	none.ss_flags = SS_DISABLE;
	stack_t current {};
	if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(block) + kPageBytes)
		sigaltstack(&none, nullptr);
	munmap(block, kAltStackBytes + kPageBytes);
}

void MakeAltStackKey()
{
	pthread_key_create(&g_AltStackKey, FreeAltStack);
}

}  // namespace

uint32_t ExceptionCodeFromSignal(int signal, int code, uintptr_t faultAddress, uintptr_t stackPointer)
{
	if (signal == SIGSEGV && (code == SEGV_MAPERR || code == SEGV_ACCERR) && stackPointer != 0) {
		const bool below = faultAddress <= stackPointer && stackPointer - faultAddress <= kStackOverflowReach;
		const bool justAbove = faultAddress > stackPointer && faultAddress - stackPointer < kPageBytes;
		if (below || justAbove)
			return EXCEPTION_STACK_OVERFLOW;
	}
	for (const SSignalMapping& row : kSignalTable)
		if (row.Signal == signal && (row.Code == kAnyCode || row.Code == code))
			return row.Exception;
	return 0;
}

bool InstallCrashHandlers()
{
	if (g_Installed.exchange(true))
		return PrepareThreadForCrash();
	CacheUtcOffset();
	PrepareSafeRead();
	PrepareDebugSession();
	bool ok = true;
	for (int i = 0; i < kCrashSignalCount; ++i) {
		struct sigaction action {};
		action.sa_sigaction = CrashSignalHandler;
		action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
		sigemptyset(&action.sa_mask);
		if (sigaction(kCrashSignals[i], &action, &g_PreviousActions[i]) != 0)
			ok = false;
	}
	return PrepareThreadForCrash() && ok;
}

void RemoveCrashHandlers()
{
	if (!g_Installed.exchange(false))
		return;
	for (int i = 0; i < kCrashSignalCount; ++i)
		sigaction(kCrashSignals[i], &g_PreviousActions[i], nullptr);
}

bool PrepareThreadForCrash()
{
	stack_t current {};
	if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kAltStackBytes)
		return true;
	pthread_once(&g_AltStackOnce, MakeAltStackKey);
	// A guard page below the stack turns an overflow of the handler into a fault.
	void* block = mmap(nullptr, kAltStackBytes + kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
	                   -1, 0);
	if (block == MAP_FAILED)
		return false;
	mprotect(block, kPageBytes, PROT_NONE);
	stack_t stack {};
	stack.ss_sp = static_cast<char*>(block) + kPageBytes;
	stack.ss_size = kAltStackBytes;
	if (sigaltstack(&stack, nullptr) != 0) {
		munmap(block, kAltStackBytes + kPageBytes);
		return false;
	}
	pthread_setspecific(g_AltStackKey, block);
	return true;
}

void BeginCrashGuard(FnCrashFilter filter, FnCrashHandler handler)
{
	g_pGuardFilter.store(filter);
	g_pGuardHandler.store(handler);
	g_GuardThread.store(CurrentThreadId());
}

void EndCrashGuard()
{
	g_GuardThread.store(0);
	g_pGuardFilter.store(nullptr);
	g_pGuardHandler.store(nullptr);
}

FnCrashFilter SetUnhandledCrashFilter(FnCrashFilter filter)
{
	return g_pUnhandledFilter.exchange(filter);
}

bool RunGuarded(void (*step)(void* arg), void* arg)
{
	if (!step)
		return false;
	SRecovery recovery;
	recovery.Outer = t_pRecovery;
	if (sigsetjmp(recovery.Jump, 1) != 0) {
		t_pRecovery = recovery.Outer;
		return false;
	}
	t_pRecovery = &recovery;
	step(arg);
	t_pRecovery = recovery.Outer;
	return true;
}

bool PrepareSafeRead()
{
	if (g_SafeReadPipe[0] >= 0)
		return true;
	return pipe2(g_SafeReadPipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

bool SafeRead(uintptr_t address, void* out, size_t size)
{
	if (size == 0)
		return true;
	if (!out || (g_SafeReadPipe[0] < 0 && !PrepareSafeRead()))
		return false;
	bool expected = false;
	if (!g_SafeReadBusy.compare_exchange_strong(expected, true))
		return false;
	bool ok = true;
	char* dest = static_cast<char*>(out);
	while (ok && size > 0) {
		const size_t chunk = size < kSafeReadChunk ? size : kSafeReadChunk;
		// The kernel reads the source for us and answers EFAULT instead of faulting.
		ssize_t written;
		// The raw system call, so that a sanitizer does not check the source.
		do
			written = syscall(SYS_write, g_SafeReadPipe[1], reinterpret_cast<const void*>(address), chunk);
		while (written < 0 && errno == EINTR);
		ok = written == static_cast<ssize_t>(chunk);
		size_t pending = written > 0 ? static_cast<size_t>(written) : 0;
		while (pending > 0) {
			const ssize_t got = read(g_SafeReadPipe[0], dest, pending);
			if (got < 0 && errno == EINTR)
				continue;
			if (got <= 0) {
				ok = false;
				break;
			}
			dest += got;
			pending -= static_cast<size_t>(got);
		}
		address += chunk;
		size -= chunk;
	}
	if (!ok) {
		// Nothing of a failed read may be left for the next one.
		char drain[256];
		while (read(g_SafeReadPipe[0], drain, sizeof drain) > 0) {
		}
	}
	g_SafeReadBusy.store(false);
	return ok;
}

}  // namespace dbg
