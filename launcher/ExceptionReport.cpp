/*
 * Writes the FaultChronicle report for a crash the crash guard leaves unhandled. The constructor
 * builds the report's name and installs ReportFilter. On a crash, ReportFilter opens the file and
 * WriteExceptionReport runs WriteReportBody under dbg::RunGuarded. The body prints the exception,
 * the registers, two stack walks and the faulting module's globals through ReportText. All buffers
 * live in the one g_Report object, which ReportText, the stack walk and the symbol formatters
 * share. Each symbol is formatted in its own guarded run, and a failed one prints a "punting" line
 * instead of its value.
 */
#include "launcher/ExceptionReport.h"

#include "platform/os/Os.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Every buffer the report uses, kept in one global object, so writing a report needs no large
// buffers on the crashing thread's stack.
struct SReportState
{
	// The filter installed before ReportFilter; ReportFilter chains to it and the destructor puts
	// it back.
	dbg::FnCrashFilter pPreviousFilter = nullptr;
	// Built once at start-up; left empty when no name could be made, and then ReportFilter writes
	// nothing.
	char               Name[kReportNameChars + 1] = {};
	// Open only while ReportFilter writes a report, -1 otherwise.
	int                File = -1;
	// One byte more than kReportTextChars, for the terminating zero.
	char               Text[kReportTextChars + 1] = {};
	char               SymbolBuffer[kSymbolTextChars] = {};
	// Declared after SymbolBuffer because members are initialised in declaration order, so the
	// buffer exists when this text object is built over it. FormatVariable clears and refills it
	// for each symbol.
	dbg::CFixedText    Symbol{SymbolBuffer, sizeof SymbolBuffer};
	// One row per nesting depth: DumpTypeChildren at depth d+1 fills its own row, so it does not
	// overwrite the list its caller at depth d is still walking.
	dbg::STypeId       Children[kMaxTypeNesting][kMaxTypeChildren] = {};
	dbg::SStackFrame   Frames[dbg::kMaxWalkFrames] = {};
	char               SymbolName[dbg::kSymbolNameChars] = {};
	char               SourceFile[dbg::kSourceFileChars] = {};
};

SReportState g_Report;

// The format attribute lets the compiler check each call's arguments against its printf-style
// format.
void ReportText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportText(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	// Formats into the shared Text buffer and then writes the n characters SafeVFormat reports,
	// one write per call.
	const int n = dbg::SafeVFormat(g_Report.Text, sizeof g_Report.Text, format, args);
	va_end(args);
	dbg::SafeWrite(g_Report.File, g_Report.Text, static_cast<size_t>(n));
}

struct SExceptionText
{
	uint32_t    Code;
	const char* Text;
};

// DescribeException searches this table linearly. The printed text drops the "EXCEPTION_" prefix,
// so code C0000005 prints as ACCESS_VIOLATION.
const SExceptionText kExceptionTexts[] = {
	{dbg::EXCEPTION_GUARD_PAGE, "GUARD_PAGE"},
	{dbg::EXCEPTION_DATATYPE_MISALIGNMENT, "DATATYPE_MISALIGNMENT"},
	{dbg::EXCEPTION_BREAKPOINT, "BREAKPOINT"},
	{dbg::EXCEPTION_SINGLE_STEP, "SINGLE_STEP"},
	{dbg::EXCEPTION_ACCESS_VIOLATION, "ACCESS_VIOLATION"},
	{dbg::EXCEPTION_IN_PAGE_ERROR, "IN_PAGE_ERROR"},
	{dbg::EXCEPTION_INVALID_HANDLE, "INVALID_HANDLE"},
	{dbg::EXCEPTION_ILLEGAL_INSTRUCTION, "ILLEGAL_INSTRUCTION"},
	{dbg::EXCEPTION_NONCONTINUABLE_EXCEPTION, "NONCONTINUABLE_EXCEPTION"},
	{dbg::EXCEPTION_INVALID_DISPOSITION, "INVALID_DISPOSITION"},
	{dbg::EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "ARRAY_BOUNDS_EXCEEDED"},
	{dbg::EXCEPTION_FLT_DENORMAL_OPERAND, "FLT_DENORMAL_OPERAND"},
	{dbg::EXCEPTION_FLT_DIVIDE_BY_ZERO, "FLT_DIVIDE_BY_ZERO"},
	{dbg::EXCEPTION_FLT_INEXACT_RESULT, "FLT_INEXACT_RESULT"},
	{dbg::EXCEPTION_FLT_INVALID_OPERATION, "FLT_INVALID_OPERATION"},
	{dbg::EXCEPTION_FLT_OVERFLOW, "FLT_OVERFLOW"},
	{dbg::EXCEPTION_FLT_STACK_CHECK, "FLT_STACK_CHECK"},
	{dbg::EXCEPTION_FLT_UNDERFLOW, "FLT_UNDERFLOW"},
	{dbg::EXCEPTION_INT_DIVIDE_BY_ZERO, "INT_DIVIDE_BY_ZERO"},
	{dbg::EXCEPTION_INT_OVERFLOW, "INT_OVERFLOW"},
	{dbg::EXCEPTION_PRIV_INSTRUCTION, "PRIV_INSTRUCTION"},
	{dbg::EXCEPTION_STACK_OVERFLOW, "STACK_OVERFLOW"},
};

// Any other code is described by the system's text for the signal behind it.
const char* DescribeException(uint32_t code, int signal)
{
	for (const SExceptionText& e : kExceptionTexts)
		if (e.Code == code)
			return e.Text;
	// sigdescr_np answers null for a signal number it does not know, and that becomes an empty
	// text.
	const char* text = sigdescr_np(signal);
	return text ? text : "";
}

int LookupBaseType(dbg::STypeId type)
{
	// A type with a basic type of its own answers it. Otherwise the type it refers to is tried,
	// one step only, and BASICTYPE_NONE comes back when that fails too.
	if (const int basic = dbg::TypeBasicType(type))
		return basic;
	dbg::STypeId target{};
	return dbg::TypeOfType(type, &target) ? dbg::TypeBasicType(target) : dbg::BASICTYPE_NONE;
}

// Appends the value at an address by its length. False when the value
// cannot be read. A char pointer shows its text when that is readable, else
// the pointer value.
bool FormatValueText(dbg::CFixedText& out, int basicType, uint64_t length, uint64_t address, bool isPointer)
{
	// Only lengths of 1, 2, 4 and 8 bytes print a value; any other length prints nothing but still
	// counts as readable.
	switch (length) {
	case 1: {
		uint8_t v;
		if (!dbg::SafeRead(address, &v, sizeof v))
			return false;
		out.Printf(" = 0x%X", v);
		return true;
	}
	case 2: {
		uint16_t v;
		if (!dbg::SafeRead(address, &v, sizeof v))
			return false;
		out.Printf(" = 0x%X", v);
		return true;
	}
	case 4: {
		uint32_t v;
		if (!dbg::SafeRead(address, &v, sizeof v))
			return false;
		if (basicType == dbg::BASICTYPE_FLOAT) {
			float f;
			// The bits are copied, not converted, so a stored 0x40200000 prints as 2.500000.
			memcpy(&f, &v, sizeof f);
			out.Printf(" = %f", static_cast<double>(f));
		} else {
			out.Printf(" = 0x%X", v);
		}
		return true;
	}
	case 8: {
		uint64_t v;
		if (!dbg::SafeRead(address, &v, sizeof v))
			return false;
		if (basicType == dbg::BASICTYPE_FLOAT) {
			double d;
			memcpy(&d, &v, sizeof d);
			out.Printf(" = %f", d);
			return true;
		}
		// For a char pointer, all kReportStringChars bytes at the target must be readable. "%.31s"
		// then caps the text at 31 characters, even when there is no zero in that window. If the
		// read fails, as it does for a pointer such as 0x10, the pointer value prints instead.
		char text[kReportStringChars];
		if (basicType == dbg::BASICTYPE_CHAR && isPointer && dbg::SafeRead(v, text, sizeof text)) {
			out.Printf(" = \"%.31s\"", text);
			return true;
		}
		out.Printf(" = 0x%lX", static_cast<unsigned long>(v));
		return true;
	}
	default:
		return true;
	}
}

// Appends the name of a type (or member) and its members with their
// values. False when the type has no members: the caller prints its value.
bool DumpTypeChildren(dbg::CFixedText& out, dbg::STypeId type, int nesting, uint64_t address, bool& readable)
{
	// One static buffer for the whole recursion: each level prints its name before it recurses, so
	// deeper calls may overwrite the buffer.
	static char name[dbg::kSymbolNameChars];
	if (dbg::TypeName(type, name, sizeof name))
		out.Printf(" %s", name);
	// At the depth limit only the name prints, and false makes the caller print the value by its
	// length.
	if (nesting >= kMaxTypeNesting)
		return false;
	dbg::STypeId* children = g_Report.Children[nesting];
	const int count = dbg::TypeChildren(type, children, kMaxTypeChildren);
	if (count <= 0)
		return false;
	out.Append("\r\n");
	for (int i = 0; i < count; ++i) {
		for (int tab = 0; tab < nesting + 2; ++tab)
			out.Append("\t");
		uint64_t offset = 0;
		// When the offset lookup fails, the member is read at its parent's address.
		dbg::TypeOffset(children[i], &offset);
		// A member's members lie at the member's own address.
		if (DumpTypeChildren(out, children[i], nesting + 1, address + offset, readable))
			continue;
		dbg::STypeId childType{};
		uint64_t length = 0;
		// FormatValueText runs before readable is tested, so members after an unreadable one still
		// print, while readable stays false for the whole symbol. Example: g_ReportProbe {7, {3,
		// 2.5}} lists Count = 0x7, then Pair's members Small = 0x3 and Real = 2.500000, read at
		// Pair's address plus their offsets.
		if (dbg::TypeOfType(children[i], &childType) && dbg::TypeLength(childType, &length))
			readable = FormatValueText(out, LookupBaseType(childType), length, address + offset,
			                           dbg::TypeIsPointer(childType)) && readable;
		out.Append("\r\n");
	}
	return true;
}

// The text of one symbol; false when it has none (functions, registers,
// locations not followed) or its value cannot be read.
bool FormatVariable(const dbg::SSymbolInfo& symbol, bool& produced)
{
	// Becomes true only once the whole text is built, so a guarded run that stops part-way leaves
	// nothing to print.
	produced = false;
	dbg::CFixedText& out = g_Report.Symbol;
	out.Clear();
	if (symbol.Flags & dbg::SYMFLAG_PARAMETER)
		out.Append("Parameter ");
	else if (symbol.Flags & dbg::SYMFLAG_LOCAL)
		out.Append("Local ");
	// These symbols answer readable with produced false, so OnReportSymbol prints nothing for
	// them, neither a line nor a "punting" line.
	if (symbol.Flags & (dbg::SYMFLAG_FUNCTION | dbg::SYMFLAG_REGISTER | dbg::SYMFLAG_NOLOCATION))
		return true;
	out.Printf("'%s'", symbol.Name);
	bool readable = true;
	// Members come first; only a type without members, or one past the nesting limit, prints its
	// own value by size.
	if (!DumpTypeChildren(out, symbol.Type, 0, symbol.Address, readable))
		readable = FormatValueText(out, LookupBaseType(symbol.Type), symbol.Size, symbol.Address,
		                           dbg::TypeIsPointer(symbol.Type));
	produced = true;
	return readable;
}

// Carries FormatVariable's argument and results through the single void pointer that
// dbg::RunGuarded passes on.
struct SFormatStep
{
	const dbg::SSymbolInfo* Symbol;
	bool                    Produced;
	bool                    Readable;
};

void FormatStep(void* arg)
{
	SFormatStep& s = *static_cast<SFormatStep*>(arg);
	s.Readable = FormatVariable(*s.Symbol, s.Produced);
}

bool OnReportSymbol(const dbg::SSymbolInfo& symbol, void*)
{
	// A failed guarded run and an unreadable value both give the "punting" line; only a complete,
	// readable symbol prints its text from g_Report.Symbol.
	SFormatStep step{&symbol, false, true};
	if (!dbg::RunGuarded(FormatStep, &step) || !step.Readable)
		ReportText("punting on symbol %s\r\n", symbol.Name);
	else if (step.Produced)
		ReportText("\t%s\r\n", g_Report.Symbol.Text());
	return true;
}

void WriteReportStack(const dbg::SExceptionInfo& info, bool withVariables)
{
	ReportText("\r\nCall stack:\r\n");
	ReportText("Address   Frame     Function            SourceFile\r\n");
	// The loop also stops at the first frame whose frame address is 0.
	const int frames = dbg::WalkStack(info, g_Report.Frames, dbg::kMaxWalkFrames);
	for (int i = 0; i < frames && g_Report.Frames[i].FrameAddress != 0; ++i) {
		const dbg::SStackFrame& f = g_Report.Frames[i];
		ReportText("%016lX  %016lX  ", static_cast<unsigned long>(f.Pc), static_cast<unsigned long>(f.FrameAddress));
		uint64_t displacement = 0;
		if (dbg::SymbolFromAddress(f.Pc, f.PcIsReturnAddress, g_Report.SymbolName, sizeof g_Report.SymbolName,
		                           &displacement)) {
			// Symbol names and source paths are written straight to the file, not through the Text
			// buffer.
			dbg::SafeWrite(g_Report.File, g_Report.SymbolName);
			ReportText("+%lX", static_cast<unsigned long>(displacement));
		}
		int line = 0;
		if (dbg::LineFromAddress(f.Pc, f.PcIsReturnAddress, g_Report.SourceFile, sizeof g_Report.SourceFile, &line)) {
			ReportText("  ");
			dbg::SafeWrite(g_Report.File, g_Report.SourceFile);
			ReportText(" line %u", static_cast<unsigned>(line));
		}
		ReportText("\r\n");
		// Only the second walk lists each frame's parameters and locals under its line, followed
		// by a blank line.
		if (withVariables) {
			dbg::EnumFrameSymbols(f, OnReportSymbol, nullptr);
			ReportText("\r\n");
		}
	}
}

// The order of the steps here is the order of the report's sections.
void WriteReportBody(void* arg)
{
	const dbg::SExceptionInfo& info = *static_cast<const dbg::SExceptionInfo*>(arg);
	const dbg::SRegisters& r = info.Registers;
	ReportText("\n\n\n\n============================= FaultChronicle =============================\n\n\n");
	ReportText("Exception code: %08X %s\r\n", info.ExceptionCode, DescribeException(info.ExceptionCode, info.Signal));

	dbg::SModuleInfo module{};
	int section = 0;
	uintptr_t offset = 0;
	const bool inModule = dbg::FindModule(info.ExceptionAddress, &module, &section, &offset);
	// Outside any known module, the fault line prints 00:00000000 with an empty path, and the
	// globals section stays empty.
	if (!inModule) {
		section = 0;
		offset = 0;
		module.Path[0] = 0;
	}
	ReportText("Fault address:  %016lX %02X:%08lX %s\r\n", static_cast<unsigned long>(info.ExceptionAddress),
	           static_cast<unsigned>(section), static_cast<unsigned long>(offset), module.Path);

	ReportText("\r\nRegisters:\r\n");
	ReportText("RAX:%016lX\r\nRBX:%016lX\r\nRCX:%016lX\r\nRDX:%016lX\r\nRSI:%016lX\r\nRDI:%016lX\r\n", r.Rax, r.Rbx,
	           r.Rcx, r.Rdx, r.Rsi, r.Rdi);
	ReportText("R8:%016lX\r\nR9:%016lX\r\nR10:%016lX\r\nR11:%016lX\r\nR12:%016lX\r\nR13:%016lX\r\nR14:%016lX\r\n"
	           "R15:%016lX\r\n",
	           r.R8, r.R9, r.R10, r.R11, r.R12, r.R13, r.R14, r.R15);
	ReportText("CS:RIP:%04X:%016lX\r\n", r.Cs, r.Rip);
	ReportText("SS:RSP:%04X:%016lX  RBP:%016lX\r\n", r.Ss, r.Rsp, r.Rbp);
	ReportText("DS:%04X  ES:%04X  FS:%04X  GS:%04X\r\n", r.Ds, r.Es, r.Fs, r.Gs);
	ReportText("Flags:%08lX\r\n", r.EFlags);

	WriteReportStack(info, false);

	ReportText("=====================================================\n");
	ReportText("Local Variables And Parameters\r\n");
	WriteReportStack(info, true);

	ReportText("=====================================================\n");
	ReportText("Global Variables\r\n");
	// Only the globals of the module that holds the fault address are listed.
	if (inModule)
		dbg::EnumModuleGlobals(module, OnReportSymbol, nullptr);
	ReportText("\r\n");
}

}  // namespace

extern "C" {
// Constructed with the program's static objects, before main, and destroyed with them.
ExceptionReporter g_ExceptionReporter;
}

ExceptionReporter::ExceptionReporter()
{
	const std::string program = os::ExecutablePath();
	// Made before the handlers are installed. If no path is available, the name stays empty.
	MakeReportFileName(program.c_str(), g_Report.Name, sizeof g_Report.Name);
	dbg::InstallCrashHandlers();
	g_Report.pPreviousFilter = dbg::SetUnhandledCrashFilter(ReportFilter);
}

ExceptionReporter::~ExceptionReporter()
{
	dbg::SetUnhandledCrashFilter(g_Report.pPreviousFilter);
}

bool ExceptionReporter::MakeReportFileName(const char* modulePath, char* out, size_t size)
{
	// Cleared before the path checks, so every later failure leaves an empty name.
	if (!out || size == 0)
		return false;
	out[0] = 0;
	if (!modulePath || !*modulePath)
		return false;
	const size_t length = strlen(modulePath);
	const char* slash = strrchr(modulePath, '/');
	const char* dot = strrchr(slash ? slash : modulePath, '.');
	// Only the file's own extension counts, and a name without one keeps the
	// program's file apart from its report.
	size_t keep = length;
	const char* suffix = ".RPT";
	// Examples: "/x/prog.exe" has a 3-character extension, so it becomes "/x/prog.RPT".
	// "/x/lib.so" has only 2, so it becomes "/x/lib.so.RPT". "/x/launcher_crash_child" has no dot
	// and gets ".RPT" appended. "/x/.hidden" begins with its dot, so it becomes "/x/.hidden.RPT".
	if (dot && dot != (slash ? slash + 1 : modulePath) && strlen(dot + 1) > 2) {
		keep = static_cast<size_t>(dot + 1 - modulePath);
		suffix = "RPT";
	}
	// Needs room for the kept part, the suffix and the zero; "/x/prog.RPT" takes 8 + 3 + 1 = 12
	// bytes. On failure the name stays empty.
	if (keep + strlen(suffix) + 1 > size)
		return false;
	memcpy(out, modulePath, keep);
	strcpy(out + keep, suffix);
	return true;
}

const char* ExceptionReporter::ReportFileName()
{
	return g_Report.Name;
}

int ExceptionReporter::ReportFilter(const dbg::SExceptionInfo* exceptionPointers)
{
	// O_APPEND puts each crash's report after the earlier ones, and 0600 restricts a newly created
	// file to its owner.
	if (exceptionPointers && g_Report.Name[0]) {
		g_Report.File = open(g_Report.Name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
		if (g_Report.File >= 0) {
			WriteExceptionReport(exceptionPointers);
			close(g_Report.File);
			g_Report.File = -1;
		}
	}
	// The previous filter is consulted even when no report was written, and its answer becomes
	// this filter's.
	if (g_Report.pPreviousFilter)
		return g_Report.pPreviousFilter(exceptionPointers);
	return 0;
}

void ExceptionReporter::WriteExceptionReport(const dbg::SExceptionInfo* exceptionPointers)
{
	if (!exceptionPointers)
		return;
	// The const_cast only fits RunGuarded's void pointer; WriteReportBody reads the information
	// through a const reference.
	dbg::RunGuarded(WriteReportBody, const_cast<dbg::SExceptionInfo*>(exceptionPointers));
}
