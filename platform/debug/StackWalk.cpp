/*
 * Maps code addresses of this process to function, file and line. One libdwfl session lists the
 * loaded modules and is shared under g_DwflMutex; InitStackWalk builds it, UpdateModules reports
 * the modules again, and ShutDownStackWalk ends it. SymbolizeAddress creates the session if needed
 * and reports again once when an address lies outside every known module. LogStackWalk first
 * collects return addresses with libunwind, then symbolizes each.
 */
#include "platform/debug/StackWalk.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>

#include <cxxabi.h>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace base {

namespace {

// Caps the frames LogStackWalk records, whatever count the caller allows.
constexpr int kMaxFrames = 128;

std::mutex g_DwflMutex;
Dwfl* g_pDwfl = nullptr;

char* g_pDebugInfoPath = nullptr;  // libdw's default search path
const Dwfl_Callbacks g_Callbacks = {
	dwfl_linux_proc_find_elf,
	dwfl_standard_find_debuginfo,
	nullptr,
	&g_pDebugInfoPath,
};

// Caller holds g_DwflMutex.
void ReportModules()
{
	// The session is made on first use and reused; each call reports the process's current modules
	// again.
	if (!g_pDwfl) {
		g_pDwfl = dwfl_begin(&g_Callbacks);
		if (!g_pDwfl)
			return;
	}
	dwfl_report_begin(g_pDwfl);
	if (dwfl_linux_proc_report(g_pDwfl, getpid()) != 0) {
		dwfl_report_end(g_pDwfl, nullptr, nullptr);
		return;
	}
	dwfl_report_end(g_pDwfl, nullptr, nullptr);
}

// Truncates to size - 1 bytes and terminates; needs a size of at least 1.
void CopyCut(char* out, size_t size, const char* text)
{
	size_t n = strlen(text);
	if (n >= size)
		n = size - 1;
	memcpy(out, text, n);
	out[n] = 0;
}

// File names keep their end, which names the file, when they are too long.
void CopyTail(char* out, size_t size, const char* text)
{
	size_t n = strlen(text);
	// Example: size 8 and /a/b/file.cpp keep the last 7 characters, ile.cpp.
	if (n >= size)
		text += n - (size - 1);
	CopyCut(out, size, text);
}

// Demangles a symbol and drops its parameter list: "ns::C::f(int)" gives "ns::C::f".
void FunctionName(char* out, size_t size, const char* symbol)
{
	int status = -1;
	char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
	const char* name = status == 0 && demangled ? demangled : symbol;
	size_t n = strlen(name);
	// Only a name ending in ')' is cut, at the '(' matching it, so nested lists are handled:
	// f(void (*)(int)) gives f, while a name ending in const keeps its list.
	if (n > 0 && name[n - 1] == ')') {
		int depth = 0;
		for (size_t i = n; i-- > 0;) {
			if (name[i] == ')')
				++depth;
			else if (name[i] == '(' && --depth == 0) {
				n = i;
				break;
			}
		}
	}
	if (n >= size)
		n = size - 1;
	memcpy(out, name, n);
	out[n] = 0;
	free(demangled);
}

}  // namespace

void InitStackWalk()
{
	std::lock_guard<std::mutex> lock(g_DwflMutex);
	ReportModules();
}

void ShutDownStackWalk()
{
	std::lock_guard<std::mutex> lock(g_DwflMutex);
	if (g_pDwfl)
		dwfl_end(g_pDwfl);
	g_pDwfl = nullptr;
}

void UpdateModules()
{
	std::lock_guard<std::mutex> lock(g_DwflMutex);
	ReportModules();
}

bool SymbolizeAddress(uintptr_t address, bool isReturnAddress, SCallStack& entry)
{
	std::lock_guard<std::mutex> lock(g_DwflMutex);
	if (!g_pDwfl)
		ReportModules();
	if (!g_pDwfl)
		return false;
	// A return address lies past the call; one byte back keeps it in the calling line.
	const Dwarf_Addr pc = isReturnAddress ? address - 1 : address;
	Dwfl_Module* module = dwfl_addrmodule(g_pDwfl, pc);
	if (!module) {
		// A library loaded since the last report.
		ReportModules();
		module = dwfl_addrmodule(g_pDwfl, pc);
		if (!module)
			return false;
	}
	const char* symbol = dwfl_module_addrname(module, pc);
	if (symbol)
		FunctionName(entry.Function, sizeof(entry.Function), symbol);
	else
		CopyCut(entry.Function, sizeof(entry.Function), "?");
	entry.File[0] = 0;
	entry.Line = 0;
	if (Dwfl_Line* line = dwfl_module_getsrc(module, pc)) {
		int lineNo = 0;
		if (const char* file = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr)) {
			CopyTail(entry.File, sizeof(entry.File), file);
			entry.Line = lineNo;
		}
	} else {
		// Modules without an address-range table (clang's default) are
		// searched compile unit by compile unit.
		Dwarf_Addr bias = 0;
		Dwarf_Die* cu = nullptr;
		// Only the first unit whose ranges hold pc is searched.
		while ((cu = dwfl_module_nextcu(module, cu, &bias)) != nullptr) {
			if (dwarf_haspc(cu, pc - bias) <= 0)
				continue;
			if (Dwarf_Line* line = dwarf_getsrc_die(cu, pc - bias)) {
				int lineNo = 0;
				if (const char* file = dwarf_linesrc(line, nullptr, nullptr)) {
					dwarf_lineno(line, &lineNo);
					CopyTail(entry.File, sizeof(entry.File), file);
					entry.Line = lineNo;
				}
			}
			break;
		}
	}
	// true means the module was found; Function is set in every case, while File and Line may stay
	// empty.
	return true;
}

// noinline keeps this function's own frame, which the first unw_step leaves, so the caller becomes
// entry 0.
__attribute__((noinline)) void LogStackWalk(SCallStack* entries, int count)
{
	if (!entries || count <= 0)
		return;
	unw_context_t context;
	unw_cursor_t cursor;
	if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0)
		return;
	uintptr_t pcs[kMaxFrames];
	int frames = 0;
	// Step once past this function so that the caller is entry 0.
	while (frames < kMaxFrames && frames < count && unw_step(&cursor) > 0) {
		unw_word_t ip = 0;
		if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0)
			break;
		pcs[frames++] = static_cast<uintptr_t>(ip);
	}
	// Entries from frames up to count are not written.
	for (int i = 0; i < frames; ++i) {
		if (!SymbolizeAddress(pcs[i], true, entries[i])) {
			CopyCut(entries[i].Function, sizeof(entries[i].Function), "?");
			entries[i].File[0] = 0;
			entries[i].Line = 0;
		}
	}
}

}  // namespace base
