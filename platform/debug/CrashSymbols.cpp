// Modules, the stack walk from a signal's context, symbols and source lines,
// for the crash reports. The session is the crash layer's own, apart from
// the log's stack walk, so that a crash never waits for the log's lock.
#include "platform/debug/Crash.h"
#include "platform/debug/CrashInternal.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <gelf.h>

#include <cxxabi.h>
#include <cstdlib>
#include <cstring>
#include <link.h>
#include <unistd.h>

namespace dbg {

namespace {

// Created once, by PrepareDebugSession or on the first SessionModule call, and shared by every
// lookup below. While it is null, the lookups find no module and return false.
Dwfl* g_pSession = nullptr;
char* g_pDebugInfoPath = nullptr;  // libdw's default search path
// Finds a module's ELF file by build id and its separate debug information by the standard search,
// under the path g_pDebugInfoPath points to.
const Dwfl_Callbacks g_SessionCallbacks = {
	dwfl_build_id_find_elf,
	dwfl_standard_find_debuginfo,
	nullptr,
	&g_pDebugInfoPath,
};

// Copies at most size - 1 characters and always terminates; with size 0 nothing is written. For
// example, size 4 and "abcdef" give "abc".
void CopyCut(char* out, size_t size, const char* text)
{
	if (size == 0)
		return;
	size_t n = strlen(text);
	if (n >= size)
		n = size - 1;
	memcpy(out, text, n);
	out[n] = 0;
}

struct SModuleWalk
{
	SModuleInfo* Out;
	int          Max;
	int          Count;
};

// dl_iterate_phdr stops when this returns 1, so the walk ends once Max entries are written. Base
// and Size span all PT_LOAD segments. For example, with dlpi_addr 0x7f0000 and segments at vaddr 0
// (memsz 0x1000) and 0x3000 (memsz 0x500), Base is 0x7f0000 and Size is 0x3500.
int AddModule(struct dl_phdr_info* info, size_t, void* user)
{
	SModuleWalk& walk = *static_cast<SModuleWalk*>(user);
	if (walk.Count >= walk.Max)
		return 1;
	uintptr_t low = UINTPTR_MAX, high = 0;
	for (int i = 0; i < info->dlpi_phnum; ++i) {
		const ElfW(Phdr)& ph = info->dlpi_phdr[i];
		if (ph.p_type != PT_LOAD)
			continue;
		if (ph.p_vaddr < low)
			low = ph.p_vaddr;
		if (ph.p_vaddr + ph.p_memsz > high)
			high = ph.p_vaddr + ph.p_memsz;
	}
	// A module without a loaded segment is skipped and not counted.
	if (high <= low)
		return 0;
	SModuleInfo& m = walk.Out[walk.Count];
	m.Base = info->dlpi_addr + low;
	m.Size = high - low;
	m.Bias = info->dlpi_addr;
	m.Path[0] = 0;
	// The first entry with no name is the program itself. readlink does not terminate its result,
	// so one byte is kept free and the terminator is set by hand; on failure (n is -1) the path
	// stays empty.
	if (walk.Count == 0 && (!info->dlpi_name || !info->dlpi_name[0])) {
		const ssize_t n = readlink("/proc/self/exe", m.Path, sizeof m.Path - 1);
		m.Path[n > 0 ? n : 0] = 0;
	} else if (info->dlpi_name) {
		CopyCut(m.Path, sizeof m.Path, info->dlpi_name);
	}
	++walk.Count;
	return 0;
}

struct SSegmentSearch
{
	uintptr_t    Address;
	SModuleInfo* Module;
	int          Segment;
	uintptr_t    Offset;
	bool         Found;
	// True until the first module is visited, so FindSegment can recognise the program the same
	// way AddModule does.
	bool         First;
};

// Loaded segments are numbered from 1 in header order. The loop goes on after a hit so that low
// and high cover every segment and Base and Size agree with ListModules. Returning 1 stops the
// iteration at the first module that holds the address.
int FindSegment(struct dl_phdr_info* info, size_t, void* user)
{
	SSegmentSearch& s = *static_cast<SSegmentSearch*>(user);
	const bool first = s.First;
	s.First = false;
	int segment = 0;
	uintptr_t low = UINTPTR_MAX, high = 0;
	int hit = 0;
	uintptr_t hitOffset = 0;
	for (int i = 0; i < info->dlpi_phnum; ++i) {
		const ElfW(Phdr)& ph = info->dlpi_phdr[i];
		if (ph.p_type != PT_LOAD)
			continue;
		++segment;
		if (ph.p_vaddr < low)
			low = ph.p_vaddr;
		if (ph.p_vaddr + ph.p_memsz > high)
			high = ph.p_vaddr + ph.p_memsz;
		const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
		const uintptr_t size = ph.p_memsz > ph.p_filesz ? ph.p_memsz : ph.p_filesz;
		if (!hit && s.Address >= start && s.Address - start <= size) {
			hit = segment;
			hitOffset = s.Address - start;
		}
	}
	if (!hit)
		return 0;
	s.Found = true;
	s.Segment = hit;
	s.Offset = hitOffset;
	if (s.Module) {
		SModuleInfo& m = *s.Module;
		m.Base = info->dlpi_addr + low;
		m.Size = high - low;
		m.Bias = info->dlpi_addr;
		m.Path[0] = 0;
		if (first && (!info->dlpi_name || !info->dlpi_name[0])) {
			const ssize_t n = readlink("/proc/self/exe", m.Path, sizeof m.Path - 1);
			m.Path[n > 0 ? n : 0] = 0;
		} else if (info->dlpi_name) {
			CopyCut(m.Path, sizeof m.Path, info->dlpi_name);
		}
	}
	return 1;
}

// A path without a slash counts as no file. That covers an empty path and a module named only by
// its soname, such as the vDSO.
bool HasFile(const SModuleInfo& m)
{
	return strchr(m.Path, '/') != nullptr;
}

// dwfl_report_begin_add keeps the modules already reported. Only modules with a file whose base
// the session does not yet hold are added, at their load bias.
void ReportModules()
{
	if (!g_pSession)
		return;
	// Static, so these 512 entries of 280 bytes (about 140 KB) stay off the handler's stack.
	static SModuleInfo modules[kMaxModules];
	const int count = ListModules(modules, kMaxModules);
	dwfl_report_begin_add(g_pSession);
	for (int i = 0; i < count; ++i) {
		if (!HasFile(modules[i]) || dwfl_addrmodule(g_pSession, modules[i].Base))
			continue;
		dwfl_report_elf(g_pSession, modules[i].Path, modules[i].Path, -1, modules[i].Bias, true);
	}
	dwfl_report_end(g_pSession, nullptr, nullptr);
}

// Demangles and drops the parameter list: "ns::C::f(int) const" gives "ns::C::f".
void FunctionName(char* out, size_t size, const char* symbol)
{
	int status = -1;
	char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
	const char* name = status == 0 && demangled ? demangled : symbol;
	size_t n = strlen(name);
	if (demangled) {
		// Walks back from the last ')' while counting nesting, so "f(void (*)(int)) const" is cut
		// at the outer '('. A name that does not demangle is used whole.
		if (const char* close = static_cast<const char*>(memrchr(name, ')', n))) {
			int depth = 0;
			for (const char* c = close; c >= name; --c) {
				if (*c == ')')
					++depth;
				else if (*c == '(' && --depth == 0) {
					n = static_cast<size_t>(c - name);
					break;
				}
			}
		}
	}
	if (size) {
		if (n >= size)
			n = size - 1;
		memcpy(out, name, n);
		out[n] = 0;
	}
	free(demangled);
}

struct SWalkState
{
	const SExceptionInfo* Info;
	SStackFrame*          Frames;
	int                   Max;
	// Volatile, so that WalkStack reads the count stored before a fault ended the step.
	volatile int          Count;
};

void WalkStep(void* arg)
{
	SWalkState& s = *static_cast<SWalkState*>(arg);
	unw_cursor_t cursor;
	// The signal-frame flag makes the first frame's ip the faulting instruction itself rather than
	// a return address.
	if (unw_init_local2(&cursor, static_cast<unw_context_t*>(s.Info->pContext), UNW_INIT_SIGNAL_FRAME) < 0)
		return;
	bool nextIsReturn = false;
	while (s.Count < s.Max) {
		unw_word_t ip = 0, sp = 0, bp = 0;
		if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0)
			break;
		unw_get_reg(&cursor, UNW_REG_SP, &sp);
		unw_get_reg(&cursor, UNW_X86_64_RBP, &bp);
		SStackFrame& f = s.Frames[s.Count];
		f.Pc = ip;
		f.Sp = sp;
		f.Bp = bp;
		f.ReturnAddress = 0;
		f.FrameAddress = 0;
		f.PcIsReturnAddress = nextIsReturn;
		// Counted only after all fields are written, so a fault in the unwinder never leaves a
		// half-filled frame counted.
		s.Count = s.Count + 1;
		// The frame after a signal frame was interrupted, not calling.
		nextIsReturn = unw_is_signal_frame(&cursor) <= 0;
		if (unw_step(&cursor) <= 0)
			break;
	}
}

}  // namespace

int ListModules(SModuleInfo* out, int max)
{
	if (!out || max <= 0)
		return 0;
	SModuleWalk walk{out, max, 0};
	dl_iterate_phdr(AddModule, &walk);
	return walk.Count;
}

bool FindModule(uintptr_t address, SModuleInfo* module, int* segment, uintptr_t* segmentOffset)
{
	// module may be null; then only the segment and offset are reported.
	SSegmentSearch s{address, module, 0, 0, false, true};
	dl_iterate_phdr(FindSegment, &s);
	if (!s.Found)
		return false;
	if (segment)
		*segment = s.Segment;
	if (segmentOffset)
		*segmentOffset = s.Offset;
	return true;
}

void PrepareDebugSession()
{
	if (!g_pSession)
		g_pSession = dwfl_begin(&g_SessionCallbacks);
	ReportModules();
}

Dwfl_Module* SessionModule(uintptr_t address)
{
	if (!g_pSession)
		PrepareDebugSession();
	if (!g_pSession)
		return nullptr;
	// A miss triggers one new report, which picks up modules loaded since the last one.
	Dwfl_Module* module = dwfl_addrmodule(g_pSession, address);
	if (!module) {
		ReportModules();
		module = dwfl_addrmodule(g_pSession, address);
	}
	return module;
}

Dwarf_Die* CompileUnitAt(Dwfl_Module* module, uintptr_t address, Dwarf_Addr* bias)
{
	if (Dwarf_Die* cu = dwfl_module_addrdie(module, address, bias))
		return cu;
	// The fallback tries every compile unit. dwarf_haspc takes a file address, hence the
	// subtraction of the bias.
	Dwarf_Die* cu = nullptr;
	while ((cu = dwfl_module_nextcu(module, cu, bias)) != nullptr)
		if (dwarf_haspc(cu, address - *bias) > 0)
			return cu;
	return nullptr;
}

SModuleSymbols LoadModuleSymbols(const SModuleInfo& module)
{
	// Checked in order: no file gives VIRTUAL, DWARF gives PDB, no symbols gives NONE, a .symtab
	// section gives COFF, and otherwise only the dynamic symbols remain (EXPORT).
	SModuleSymbols result{SYMTYPE_NONE, 0};
	if (!HasFile(module)) {
		result.SymType = SYMTYPE_VIRTUAL;
		return result;
	}
	Dwfl_Module* m = SessionModule(module.Base);
	if (!m)
		return result;
	const int symbols = dwfl_module_getsymtab(m);
	result.NumSyms = symbols > 0 ? symbols : 0;
	Dwarf_Addr bias = 0;
	if (dwfl_module_getdwarf(m, &bias)) {
		result.SymType = SYMTYPE_PDB;
		return result;
	}
	if (symbols <= 0)
		return result;
	result.SymType = SYMTYPE_EXPORT;
	if (Elf* elf = dwfl_module_getelf(m, &bias)) {
		Elf_Scn* section = nullptr;
		while ((section = elf_nextscn(elf, section))) {
			GElf_Shdr header;
			if (gelf_getshdr(section, &header) && header.sh_type == SHT_SYMTAB) {
				result.SymType = SYMTYPE_COFF;
				break;
			}
		}
	}
	return result;
}

int WalkStack(const SExceptionInfo& info, SStackFrame* frames, int max)
{
	if (!info.pContext || !frames || max <= 0)
		return 0;
	// A stack that the crash spoilt may fault the unwinder: the frames found
	// until then are kept.
	SWalkState s{&info, frames, max, 0};
	RunGuarded(WalkStep, &s);
	const int n = s.Count;
	// Each frame takes its return address and frame address from its caller's pc and sp. The
	// outermost frame keeps 0 for both.
	for (int i = 0; i + 1 < n; ++i) {
		frames[i].ReturnAddress = frames[i + 1].Pc;
		frames[i].FrameAddress = frames[i + 1].Sp;
	}
	return n;
}

bool SymbolFromAddress(uintptr_t pc, bool isReturnAddress, char* name, size_t size, uint64_t* displacement)
{
	// A return address minus 1 falls inside the call instruction, which can belong to another
	// function than the next one. The displacement is still measured from pc. For example, symbol
	// start 0x1000 and return address 0x1010 give lookup 0x100F, offset 0xF and displacement 0x10.
	const uintptr_t lookup = isReturnAddress ? pc - 1 : pc;
	Dwfl_Module* module = SessionModule(lookup);
	if (!module)
		return false;
	GElf_Off offset = 0;
	GElf_Sym symbol;
	const char* text = dwfl_module_addrinfo(module, lookup, &offset, &symbol, nullptr, nullptr, nullptr);
	if (!text || !*text)
		return false;
	FunctionName(name, size, text);
	if (displacement)
		*displacement = pc - (lookup - offset);
	return true;
}

bool LineFromAddress(uintptr_t pc, bool isReturnAddress, char* file, size_t size, int* line)
{
	const uintptr_t lookup = isReturnAddress ? pc - 1 : pc;
	Dwfl_Module* module = SessionModule(lookup);
	if (!module)
		return false;
	int lineNo = 0;
	const char* name = nullptr;
	if (Dwfl_Line* found = dwfl_module_getsrc(module, lookup)) {
		name = dwfl_lineinfo(found, nullptr, &lineNo, nullptr, nullptr, nullptr);
	} else {
		Dwarf_Addr bias = 0;
		if (Dwarf_Die* cu = CompileUnitAt(module, lookup, &bias))
			if (Dwarf_Line* line = dwarf_getsrc_die(cu, lookup - bias)) {
				name = dwarf_linesrc(line, nullptr, nullptr);
				dwarf_lineno(line, &lineNo);
			}
	}
	if (!name)
		return false;
	CopyCut(file, size, name);
	if (line)
		*line = lineNo;
	return true;
}

}  // namespace dbg
