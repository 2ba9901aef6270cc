// Parameters, locals, globals and their types from the modules' DWARF, for
// the exception report. A type is known by its debug-information entry; the
// locations followed are the frame-base, frame-register, register and
// absolute-address forms, which is what the compilers emit for variables
// that live in memory. Everything else counts as having no location.
#include "platform/debug/Crash.h"
#include "platform/debug/CrashInternal.h"

#include <dwarf.h>

#include <cstdlib>
#include <cstring>

namespace dbg {

namespace {

// Caps the typedef and qualifier hops that Resolve and TypeOfType follow, so a cyclic or very deep
// chain ends the walk instead of looping.
constexpr int kMaxAliasHops = 32;   // typedef and qualifier chains
// Caps how deep FindFunctionHolder and WalkGlobals recurse into nested namespaces and classes;
// entries nested deeper are not searched.
constexpr int kMaxNamespaceDepth = 16;

// A type id is the module's Dwarf handle plus the DIE's offset in it, so it stays usable without
// keeping a Dwarf_Die alive; a null DIE gives offset 0.
STypeId MakeId(Dwarf* dwarf, Dwarf_Die* die)
{
	return STypeId{dwarf, die ? dwarf_dieoffset(die) : 0};
}

// Rebuilds the DIE from an id; fails for an id with no Dwarf handle, such as the empty type
// FillSymbol stores when there is no DW_AT_type.
bool GetDie(STypeId id, Dwarf_Die* die)
{
	return id.Debug && dwarf_offdie(static_cast<Dwarf*>(id.Debug), id.Die, die) != nullptr;
}

// The integrate form also looks through DW_AT_abstract_origin and DW_AT_specification, so an
// out-of-line or inlined definition yields the type written on its declaration. Fails when there
// is no type, as for void.
bool TypeDie(Dwarf_Die* die, Dwarf_Die* out)
{
	Dwarf_Attribute attr;
	return dwarf_attr_integrate(die, DW_AT_type, &attr) && dwarf_formref_die(&attr, out);
}

bool IsAlias(int tag)
{
	return tag == DW_TAG_typedef || tag == DW_TAG_const_type || tag == DW_TAG_volatile_type ||
	       tag == DW_TAG_restrict_type || tag == DW_TAG_atomic_type;
}

// Entries that hold a value of some type rather than being a type; Resolve and TypeOfType treat
// them by stepping through their DW_AT_type.
bool IsDataHolder(int tag)
{
	return tag == DW_TAG_member || tag == DW_TAG_inheritance || tag == DW_TAG_variable ||
	       tag == DW_TAG_formal_parameter;
}

// The type behind a member or variable and behind aliases and qualifiers.
bool Resolve(STypeId id, Dwarf_Die* out)
{
	if (!GetDie(id, out))
		return false;
	// One step from a member, base-class entry, variable or parameter to its declared type; out is
	// read and overwritten in the same call.
	if (IsDataHolder(dwarf_tag(out)) && !TypeDie(out, out))
		return false;
	// Example: a member declared as const Foo_t, with Foo_t a typedef of struct Foo, takes the
	// data step to const, then two hops, typedef and struct.
	for (int hop = 0; hop < kMaxAliasHops && IsAlias(dwarf_tag(out)); ++hop)
		if (!TypeDie(out, out))
			return false;
	// A chain still on an alias after kMaxAliasHops counts as unresolved.
	return !IsAlias(dwarf_tag(out));
}

bool IsAggregate(int tag)
{
	return tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type;
}

// Truncates to size - 1 bytes and terminates; needs a size of at least 1.
void CopyName(char* out, size_t size, const char* name)
{
	size_t n = strlen(name);
	if (n >= size)
		n = size - 1;
	memcpy(out, name, n);
	out[n] = 0;
}

// Known is false when the frame-base form is not one FrameBase decodes or the frame address is 0;
// DW_OP_fbreg variables then get no location.
struct SFrameBase
{
	bool      Known;
	uintptr_t Value;
};

// Where a variable lives, from the location expression in force at pc.
void Locate(Dwarf_Die* die, Dwarf_Addr pc, Dwarf_Addr bias, const SStackFrame* frame, const SFrameBase& base,
            SSymbolInfo& symbol)
{
	Dwarf_Attribute attr;
	Dwarf_Op* expr = nullptr;
	size_t length = 0;
	// Only a single-operation expression is decoded. An expression with more operations, and a
	// location list with no entry covering pc, both end as no location.
	if (!dwarf_attr(die, DW_AT_location, &attr) || dwarf_getlocation_addr(&attr, pc, &expr, &length, 1) != 1 ||
	    length != 1) {
		symbol.Flags |= SYMFLAG_NOLOCATION;
		return;
	}
	const Dwarf_Op& op = expr[0];
	const int64_t offset = static_cast<int64_t>(op.number);
	Dwarf_Attribute indexed;
	Dwarf_Addr address = 0;
	// DW_OP_addr holds the link-time address; adding the module bias gives the address in this
	// process.
	if (op.atom == DW_OP_addr) {
		symbol.Address = op.number + bias;
	} else if (op.atom == DW_OP_addrx || op.atom == DW_OP_GNU_addr_index) {
		// DWARF 5 (clang's default) keeps the address in the unit's address table.
		if (dwarf_getlocation_attr(&attr, &op, &indexed) == 0 && dwarf_formaddr(&indexed, &address) == 0)
			symbol.Address = address + bias;
		else
			symbol.Flags |= SYMFLAG_NOLOCATION;
	} else if (op.atom == DW_OP_fbreg && frame && base.Known) {
		// Example: DW_OP_fbreg -20 with a frame base of 0x7ffc1000 gives 0x7ffc0fec.
		symbol.Flags |= SYMFLAG_REGREL;
		symbol.Address = base.Value + offset;
	} else if (op.atom == DW_OP_breg6 && frame) {
		// On x86-64, DWARF register 6 is the frame pointer and 7 the stack pointer; the offset is
		// added to the value saved for this frame.
		symbol.Flags |= SYMFLAG_REGREL;
		symbol.Address = frame->Bp + offset;
	} else if (op.atom == DW_OP_breg7 && frame) {
		symbol.Flags |= SYMFLAG_REGREL;
		symbol.Address = frame->Sp + offset;
	} else if ((op.atom >= DW_OP_reg0 && op.atom <= DW_OP_reg31) || op.atom == DW_OP_regx) {
		// A value held in a register has no memory address, so Address stays at the 0 FillSymbol
		// set.
		symbol.Flags |= SYMFLAG_REGISTER;
	} else {
		symbol.Flags |= SYMFLAG_NOLOCATION;
	}
}

// Resets every field before filling, because the callers reuse one static record. For a
// subprogram, DW_AT_type is its return type, so Type and Size describe what it returns; both stay
// empty for void.
void FillSymbol(Dwarf* dwarf, Dwarf_Die* die, unsigned flags, SSymbolInfo& symbol)
{
	symbol.Name[0] = 0;
	if (const char* name = dwarf_diename(die))
		CopyName(symbol.Name, sizeof symbol.Name, name);
	symbol.Flags = flags;
	symbol.Address = 0;
	symbol.Size = 0;
	Dwarf_Die type;
	symbol.Type = TypeDie(die, &type) ? MakeId(dwarf, &type) : STypeId{nullptr, 0};
	if (symbol.Type.Debug)
		TypeLength(symbol.Type, &symbol.Size);
}

// Turns the function's DW_AT_frame_base, as in force at pc, into the value Locate adds DW_OP_fbreg
// offsets to.
SFrameBase FrameBase(Dwarf_Die* function, Dwarf_Addr pc, const SStackFrame& frame)
{
	SFrameBase base{false, 0};
	Dwarf_Attribute attr;
	Dwarf_Op* expr = nullptr;
	size_t length = 0;
	if (!function || !dwarf_attr_integrate(function, DW_AT_frame_base, &attr) ||
	    dwarf_getlocation_addr(&attr, pc, &expr, &length, 1) != 1 || length != 1)
		return base;
	const int64_t offset = static_cast<int64_t>(expr[0].number);
	switch (expr[0].atom) {
	// The canonical frame address comes from the unwound frame; 0 means it was not found, so the
	// base stays unknown.
	case DW_OP_call_frame_cfa:
		base.Known = frame.FrameAddress != 0;
		base.Value = frame.FrameAddress;
		break;
	// The frame base is the register itself (clang), not an address relative to it.
	case DW_OP_reg6:
		base.Known = true;
		base.Value = frame.Bp;
		break;
	case DW_OP_reg7:
		base.Known = true;
		base.Value = frame.Sp;
		break;
	// Example: DW_OP_breg7 +16 with Sp 0x7ffc0ff0 gives a base of 0x7ffc1000.
	case DW_OP_breg6:
		base.Known = true;
		base.Value = frame.Bp + offset;
		break;
	case DW_OP_breg7:
		base.Known = true;
		base.Value = frame.Sp + offset;
		break;
	default:
		break;
	}
	return base;
}

// The DIE (a namespace or a class) that directly holds the definition of the
// function at pc. clang nests the definitions of namespace members there,
// where dwarf_getscopes does not look for them from the unit.
bool FindFunctionHolder(Dwarf_Die* parent, Dwarf_Addr pc, int depth, Dwarf_Die* holder)
{
	Dwarf_Die child;
	if (depth > kMaxNamespaceDepth || dwarf_child(parent, &child) != 0)
		return false;
	do {
		const int tag = dwarf_tag(&child);
		// dwarf_haspc is positive only when pc falls in the entry's address ranges; declarations
		// without ranges never match.
		if (tag == DW_TAG_subprogram && dwarf_haspc(&child, pc) > 0) {
			*holder = *parent;
			return true;
		}
		// Only namespaces and aggregate types are searched, one level deeper per call.
		if ((tag == DW_TAG_namespace || tag == DW_TAG_class_type || tag == DW_TAG_structure_type ||
		     tag == DW_TAG_union_type) &&
		    FindFunctionHolder(&child, pc, depth + 1, holder))
			return true;
	} while (dwarf_siblingof(&child, &child) == 0);
	return false;
}

// The index of the innermost function among scopes, or -1.
int FunctionScope(Dwarf_Die* scopes, int count)
{
	// dwarf_getscopes lists scopes innermost first, so the first subprogram is the nearest
	// function and the entries before it are blocks or inlined bodies inside it.
	for (int i = 0; i < count; ++i)
		if (dwarf_tag(&scopes[i]) == DW_TAG_subprogram)
			return i;
	return -1;
}

// Carries state through the recursion of WalkGlobals; Stopped records that the callback asked to
// end, so every level and the unit loop in EnumModuleGlobals stop too.
struct SGlobalWalk
{
	Dwarf*           Debug;
	Dwarf_Addr       Bias;
	FnSymbolCallback Callback;
	void*            User;
	bool             Stopped;
};

// Reports defined variables and functions at unit and namespace level; entries marked as
// declarations are skipped.
void WalkGlobals(SGlobalWalk& walk, Dwarf_Die* parent, int depth)
{
	Dwarf_Die child;
	if (depth > kMaxNamespaceDepth || dwarf_child(parent, &child) != 0)
		return;
	// One static record is reused for every symbol, so a callback must copy what it keeps.
	static SSymbolInfo symbol;
	do {
		const int tag = dwarf_tag(&child);
		if (tag == DW_TAG_namespace) {
			WalkGlobals(walk, &child, depth + 1);
		} else if ((tag == DW_TAG_variable || tag == DW_TAG_subprogram) && !dwarf_hasattr(&child, DW_AT_declaration)) {
			if (tag == DW_TAG_subprogram) {
				FillSymbol(walk.Debug, &child, SYMFLAG_FUNCTION, symbol);
			} else {
				// This continue goes to the loop condition, so the walk still moves on to the next
				// sibling.
				if (!dwarf_hasattr(&child, DW_AT_location))
					continue;
				FillSymbol(walk.Debug, &child, 0, symbol);
				SFrameBase none{false, 0};
				// With no frame and pc 0, only the absolute address forms yield a location; a
				// plain expression applies at any pc.
				Locate(&child, 0, walk.Bias, nullptr, none, symbol);
				if (symbol.Flags & (SYMFLAG_NOLOCATION | SYMFLAG_REGISTER))
					continue;  // thread-local and other forms
			}
			if (!walk.Callback(symbol, walk.User)) {
				walk.Stopped = true;
				return;
			}
		}
	} while (!walk.Stopped && dwarf_siblingof(&child, &child) == 0);
}

}  // namespace

// Lists the symbols in scope at the frame's pc, the innermost block first and the function's own
// parameters and locals last, until the callback returns false.
void EnumFrameSymbols(const SStackFrame& frame, FnSymbolCallback callback, void* user)
{
	if (!callback)
		return;
	// A return address points after the call, possibly into the next line or function; one byte
	// back lands inside the call instruction.
	const uintptr_t lookup = frame.PcIsReturnAddress ? frame.Pc - 1 : frame.Pc;
	Dwfl_Module* module = SessionModule(lookup);
	if (!module)
		return;
	Dwarf_Addr bias = 0;
	Dwarf_Die* cu = CompileUnitAt(module, lookup, &bias);
	// The bias from the Dwarf handle replaces the one from CompileUnitAt; lookup minus bias is the
	// address the debug information uses.
	Dwarf* dwarf = dwfl_module_getdwarf(module, &bias);
	if (!cu || !dwarf)
		return;
	const Dwarf_Addr pc = lookup - bias;
	Dwarf_Die* scopes = nullptr;
	int count = dwarf_getscopes(cu, pc, &scopes);
	int function = count > 0 ? FunctionScope(scopes, count) : -1;
	Dwarf_Die holder;
	// When the unit-level scopes hold no function, as for one nested in a namespace, the search is
	// repeated from the entry that directly holds it.
	if (function < 0 && FindFunctionHolder(cu, pc, 0, &holder)) {
		free(scopes);
		scopes = nullptr;
		count = dwarf_getscopes(&holder, pc, &scopes);
		function = count > 0 ? FunctionScope(scopes, count) : -1;
	}
	if (function < 0) {
		free(scopes);
		return;
	}
	// The frame base comes from the innermost function, whose frame the listed locals live in.
	const SFrameBase base = FrameBase(&scopes[function], pc, frame);
	// As in WalkGlobals, the callback sees one reused record each time.
	static SSymbolInfo symbol;
	bool go = true;
	// Scopes 0 to function are the blocks and inlined bodies holding pc, then the function; outer
	// scopes such as the unit are not walked, so globals come from EnumModuleGlobals.
	for (int i = 0; go && i <= function; ++i) {
		Dwarf_Die child;
		if (dwarf_child(&scopes[i], &child) != 0)
			continue;
		do {
			const int tag = dwarf_tag(&child);
			// Nested function entries are reported with the function flag and no location; types
			// and other tags are skipped.
			if (tag != DW_TAG_formal_parameter && tag != DW_TAG_variable && tag != DW_TAG_subprogram)
				continue;
			if (tag == DW_TAG_subprogram) {
				FillSymbol(dwarf, &child, SYMFLAG_FUNCTION, symbol);
			} else {
				// Declarations, such as an extern inside a function, are skipped.
				if (dwarf_hasattr(&child, DW_AT_declaration))
					continue;
				FillSymbol(dwarf, &child, tag == DW_TAG_formal_parameter ? SYMFLAG_PARAMETER : SYMFLAG_LOCAL, symbol);
				Locate(&child, pc, bias, &frame, base, symbol);
			}
			go = callback(symbol, user);
		} while (go && dwarf_siblingof(&child, &child) == 0);
	}
	free(scopes);
}

// Walks each unit of the module containing module.Base; only compile units are searched, so type
// and partial units are skipped.
void EnumModuleGlobals(const SModuleInfo& module, FnSymbolCallback callback, void* user)
{
	if (!callback)
		return;
	Dwfl_Module* m = SessionModule(module.Base);
	if (!m)
		return;
	Dwarf_Addr bias = 0;
	Dwarf* dwarf = dwfl_module_getdwarf(m, &bias);
	if (!dwarf)
		return;
	SGlobalWalk walk{dwarf, bias, callback, user, false};
	Dwarf_CU* unit = nullptr;
	Dwarf_Half version = 0;
	uint8_t unitType = 0;
	Dwarf_Die cuDie, subDie;
	while (!walk.Stopped && dwarf_get_units(dwarf, unit, &unit, &version, &unitType, &cuDie, &subDie) == 0) {
		if (dwarf_tag(&cuDie) == DW_TAG_compile_unit)
			WalkGlobals(walk, &cuDie, 0);
	}
}

// Gives the name on the entry the id points at, without resolving aliases: a typedef id yields the
// typedef's name, and pointer or unnamed types yield false.
bool TypeName(STypeId type, char* out, size_t size)
{
	Dwarf_Die die;
	if (!out || size == 0 || !GetDie(type, &die))
		return false;
	const char* name = dwarf_diename(&die);
	if (!name || !*name)
		return false;
	CopyName(out, size, name);
	return true;
}

// Stores the ids of the data members and base-class entries of a struct, class or union and
// returns how many it stored; -1 when the type does not resolve, 0 for other types and forward
// declarations.
int TypeChildren(STypeId type, STypeId* children, int max)
{
	Dwarf_Die die;
	if (!Resolve(type, &die))
		return -1;
	if (!IsAggregate(dwarf_tag(&die)) || dwarf_hasattr(&die, DW_AT_declaration))
		return 0;
	const bool isUnion = dwarf_tag(&die) == DW_TAG_union_type;
	Dwarf_Die child;
	if (dwarf_child(&die, &child) != 0)
		return 0;
	int n = 0;
	do {
		const int tag = dwarf_tag(&child);
		// Static members carry no DW_AT_data_member_location and are left out; union members never
		// carry one, so each non-declared union member counts. Example: struct D : B { int x;
		// static int s; } gives B's entry and x.
		const bool data = tag == DW_TAG_inheritance ||
		                  (tag == DW_TAG_member && !dwarf_hasattr(&child, DW_AT_declaration) &&
		                   (isUnion || dwarf_hasattr(&child, DW_AT_data_member_location)));
		if (!data)
			continue;
		if (n < max && children)
			children[n] = MakeId(static_cast<Dwarf*>(type.Debug), &child);
		++n;
	} while (dwarf_siblingof(&child, &child) == 0);
	// n keeps counting past max, but the result is capped at max, so a full array does not show
	// whether more members exist.
	return n < max ? n : max;
}

// Byte offset of a member or base class within its parent, read as a constant or as a single
// DW_OP_plus_uconst expression.
bool TypeOffset(STypeId child, uint64_t* offset)
{
	Dwarf_Die die;
	if (!offset || !GetDie(child, &die))
		return false;
	Dwarf_Attribute attr;
	if (!dwarf_attr(&die, DW_AT_data_member_location, &attr)) {
		*offset = 0;  // a union member
		// A base-class entry without the attribute has no known offset, so only members default to
		// 0.
		return dwarf_tag(&die) == DW_TAG_member;
	}
	Dwarf_Word value = 0;
	if (dwarf_formudata(&attr, &value) == 0) {
		*offset = value;
		return true;
	}
	Dwarf_Op* expr = nullptr;
	size_t length = 0;
	if (dwarf_getlocation(&attr, &expr, &length) == 0 && length == 1 && expr[0].atom == DW_OP_plus_uconst) {
		*offset = expr[0].number;
		return true;
	}
	return false;
}

// For a member or variable: its declared type as written. For a type: aliases are stripped and the
// referenced type taken, so a pointer gives its pointee and typedef Foo* FooPtr gives Foo. The
// result may itself be an alias; a void pointer gives false.
bool TypeOfType(STypeId type, STypeId* out)
{
	Dwarf_Die die, target;
	if (!out || !GetDie(type, &die))
		return false;
	// A member's or variable's declared type; of a type, what it refers to
	// behind its aliases and qualifiers.
	if (!IsDataHolder(dwarf_tag(&die)))
		for (int hop = 0; hop < kMaxAliasHops && IsAlias(dwarf_tag(&die)); ++hop)
			if (!TypeDie(&die, &die))
				return false;
	if (!TypeDie(&die, &target))
		return false;
	*out = MakeId(static_cast<Dwarf*>(type.Debug), &target);
	return true;
}

// dwarf_aggregate_size reads DW_AT_byte_size or works out an array's size from its bounds; pointer
// and reference types without a size count as a pointer of this process. void and functions give
// false.
bool TypeLength(STypeId type, uint64_t* length)
{
	Dwarf_Die die;
	if (!length || !Resolve(type, &die))
		return false;
	Dwarf_Word size = 0;
	if (dwarf_aggregate_size(&die, &size) != 0) {
		const int tag = dwarf_tag(&die);
		if (tag != DW_TAG_pointer_type && tag != DW_TAG_reference_type && tag != DW_TAG_rvalue_reference_type &&
		    tag != DW_TAG_ptr_to_member_type)
			return false;
		size = sizeof(void*);
	}
	*length = size;
	return true;
}

// Classifies a base type by its DW_ATE encoding; enums, pointers and aggregates give
// BASICTYPE_NONE.
int TypeBasicType(STypeId type)
{
	Dwarf_Die die;
	if (!Resolve(type, &die) || dwarf_tag(&die) != DW_TAG_base_type)
		return BASICTYPE_NONE;
	Dwarf_Attribute attr;
	Dwarf_Word encoding = 0;
	if (!dwarf_attr(&die, DW_AT_encoding, &attr) || dwarf_formudata(&attr, &encoding) != 0)
		return BASICTYPE_NONE;
	switch (encoding) {
	case DW_ATE_float: return BASICTYPE_FLOAT;
	case DW_ATE_signed_char:
	case DW_ATE_unsigned_char: return BASICTYPE_CHAR;
	case DW_ATE_signed: return BASICTYPE_INT;
	case DW_ATE_unsigned:
	// Character types encoded as UTF read as unsigned integers.
	case DW_ATE_UTF: return BASICTYPE_UINT;
	case DW_ATE_boolean: return BASICTYPE_BOOL;
	default: return BASICTYPE_NONE;
	}
}

// True only for real pointers behind aliases; references and pointers to members give false.
bool TypeIsPointer(STypeId type)
{
	Dwarf_Die die;
	return Resolve(type, &die) && dwarf_tag(&die) == DW_TAG_pointer_type;
}

}  // namespace dbg
