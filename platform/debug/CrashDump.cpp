// The dump file of a crash, our own format in place of a minidump.
//
// Little-endian, in this order:
//
//   offset  bytes  field
//   0       8      magic "KQDUMP\0\1"
//   8       4      format version, 1
//   12      4      header bytes, 224
//   16      4      signal number
//   20      4      signal code (si_code)
//   24      4      exception code
//   28      4      thread id
//   32      8      exception address (the faulting instruction)
//   40      8      fault address (the data address of a memory fault)
//   48      144    rax rbx rcx rdx rsi rdi rbp rsp r8 r9 r10 r11 r12 r13 r14 r15
//                  rip eflags, 8 bytes each
//   192     12     cs ss ds es fs gs, 2 bytes each
//   204     4      module count
//   208     8      address of the first stack byte (rsp less the red zone)
//   216     8      stack byte count: up to the first unreadable page, at
//                  most kDumpStackBytes
//   224            the stack bytes
//   then per module: base (8), size (8), path length (2), path bytes
//   (no terminator).
#include "platform/debug/Crash.h"
#include "platform/debug/CrashInternal.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dbg {

namespace {

constexpr uint32_t kDumpVersion = 1;
constexpr uintptr_t kRedZoneBytes = 128;  // below rsp, used by leaf functions

#pragma pack(push, 1)
struct SDumpHeader
{
	char     Magic[8];
	uint32_t Version;
	uint32_t HeaderBytes;
	int32_t  Signal;
	int32_t  SignalCode;
	uint32_t ExceptionCode;
	uint32_t ThreadId;
	uint64_t ExceptionAddress;
	uint64_t FaultAddress;
	uint64_t Registers[18];
	uint16_t Segments[6];
	uint32_t ModuleCount;
	uint64_t StackStart;
	uint64_t StackBytes;
};
#pragma pack(pop)

static_assert(sizeof(SDumpHeader) == 224);
static_assert(offsetof(SDumpHeader, Registers) == 48);
static_assert(offsetof(SDumpHeader, Segments) == 192);
static_assert(offsetof(SDumpHeader, ModuleCount) == 204);
static_assert(offsetof(SDumpHeader, StackBytes) == 216);

bool WriteAll(int fd, const void* data, size_t size)
{
	return SafeWrite(fd, static_cast<const char*>(data), size);
}

// Writes memory straight from the stack: the kernel answers EFAULT for an
// unreadable page instead of faulting, which ends the copy there.
uint64_t WriteStack(int fd, uintptr_t start)
{
	uint64_t total = 0;
	uintptr_t at = start;
	while (total < kDumpStackBytes) {
		size_t chunk = kPageBytes - (at & (kPageBytes - 1));
		if (chunk > kDumpStackBytes - total)
			chunk = kDumpStackBytes - total;
		ssize_t n;
		// The raw system call: a sanitizer's write() would check the stack's
		// poisoned red zones, which the dump copies as they are.
		do
			n = syscall(SYS_write, fd, reinterpret_cast<const void*>(at), chunk);
		while (n < 0 && errno == EINTR);
		if (n <= 0)
			break;
		total += static_cast<uint64_t>(n);
		at += static_cast<uintptr_t>(n);
		if (static_cast<size_t>(n) < chunk)
			break;
	}
	return total;
}

}  // namespace

bool WriteCrashDump(const char* path, const SExceptionInfo& info, const SModuleInfo* modules, int moduleCount)
{
	if (!path || !*path)
		return false;
	const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0)
		return false;
	if (!modules)
		moduleCount = 0;

	SDumpHeader header;
	memset(&header, 0, sizeof header);
	memcpy(header.Magic, "KQDUMP\0\1", 8);
	header.Version = kDumpVersion;
	header.HeaderBytes = sizeof header;
	header.Signal = info.Signal;
	header.SignalCode = info.SignalCode;
	header.ExceptionCode = info.ExceptionCode;
	header.ThreadId = static_cast<uint32_t>(info.ThreadId);
	header.ExceptionAddress = info.ExceptionAddress;
	header.FaultAddress = info.FaultAddress;
	const SRegisters& r = info.Registers;
	const uint64_t registers[18] = {r.Rax, r.Rbx, r.Rcx, r.Rdx, r.Rsi, r.Rdi, r.Rbp, r.Rsp, r.R8,
	                                r.R9,  r.R10, r.R11, r.R12, r.R13, r.R14, r.R15, r.Rip, r.EFlags};
	memcpy(header.Registers, registers, sizeof registers);
	const uint16_t segments[6] = {r.Cs, r.Ss, r.Ds, r.Es, r.Fs, r.Gs};
	memcpy(header.Segments, segments, sizeof segments);
	header.ModuleCount = static_cast<uint32_t>(moduleCount);
	header.StackStart = r.Rsp > kRedZoneBytes ? r.Rsp - kRedZoneBytes : 0;

	bool ok = WriteAll(fd, &header, sizeof header);
	if (ok && header.StackStart) {
		header.StackBytes = WriteStack(fd, static_cast<uintptr_t>(header.StackStart));
		ok = pwrite(fd, &header.StackBytes, sizeof header.StackBytes, offsetof(SDumpHeader, StackBytes)) ==
		     static_cast<ssize_t>(sizeof header.StackBytes);
	}
	for (int i = 0; ok && i < moduleCount; ++i) {
		const SModuleInfo& m = modules[i];
		const uint64_t base = m.Base, size = m.Size;
		const size_t length = strnlen(m.Path, sizeof m.Path);
		const uint16_t pathBytes = static_cast<uint16_t>(length);
		ok = WriteAll(fd, &base, 8) && WriteAll(fd, &size, 8) && WriteAll(fd, &pathBytes, 2) &&
		     WriteAll(fd, m.Path, length);
	}
	return close(fd) == 0 && ok;
}

}  // namespace dbg
