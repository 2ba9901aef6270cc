// The DataItem type: creation, members, elements, assignment and the
// arithmetic on single numbers.
#include "script/modules/DataItem.h"

#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "platform/heapwarden/Heapwarden.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace script {

namespace {

constexpr double kZero = 0.000001;

extern CHeapType g_DataItemType;

using gdb::EGDB_DATATYPEFCC;

EGDB_DATATYPEFCC Code(const SDataItemObject* item) { return item->type->GetFCC(); }

bool IsIntegerCode(EGDB_DATATYPEFCC c)
{
	// Folder and property ids count as integers. fccUINT64 is not in this list, so "u64" items
	// take none of the integer paths below.
	return c == gdb::fccINT8 || c == gdb::fccUINT8 || c == gdb::fccINT16 || c == gdb::fccUINT16 ||
	       c == gdb::fccINT32 || c == gdb::fccUINT32 || c == gdb::fccINT64 || c == gdb::fccFOLDERID ||
	       c == gdb::fccPROPERTYID;
}

bool IsIntegerScalar(const SDataItemObject* item)
{
	// A non-null data pointer marks a leaf of a base type, and a count of 0 or 1 marks a single
	// value.
	return item->data && item->count <= 1 && IsIntegerCode(Code(item));
}

bool IsRealScalar(const SDataItemObject* item)
{
	return item->data && item->count <= 1 && (Code(item) == gdb::fccREAL32 || Code(item) == gdb::fccREAL64);
}

SDataItemObject* AsItem(PyObject* object) { return reinterpret_cast<SDataItemObject*>(object); }

// A Python value's type name for messages: a DataItem's data type, else the
// Python type.
const char* ValueTypeName(PyObject* value)
{
	return IsDataItem(value) ? DataItemTypeName(AsItem(value)) : Py_TYPE(value)->tp_name;
}

template <class T>
T Load(const SDataItemObject* item, int index)
{
	T value;
	// memcpy reads from the pooled bytes at any alignment. The index is not checked here, so
	// callers must bound it against count first.
	memcpy(&value, item->data + static_cast<size_t>(index) * sizeof(T), sizeof(T));
	return value;
}

template <class T>
void Store(SDataItemObject* item, int index, T value)
{
	memcpy(item->data + static_cast<size_t>(index) * sizeof(T), &value, sizeof(T));
}

// An integer element; "u32 " reads as signed, as scripts see it.
int64_t IntegerElement(const SDataItemObject* item, int index)
{
	switch (static_cast<uint32_t>(Code(item))) {
	case gdb::fccINT8: return Load<int8_t>(item, index);
	case gdb::fccUINT8: return Load<uint8_t>(item, index);
	case gdb::fccINT16: return Load<int16_t>(item, index);
	case gdb::fccUINT16: return Load<uint16_t>(item, index);
	case gdb::fccINT64: return Load<int64_t>(item, index);
	// A "u32 " element of 0xFFFFFFFF is returned as -1.
	default: return Load<int32_t>(item, index);  // i32, u32, flid, prid
	}
}

double RealElement(const SDataItemObject* item, int index)
{
	return Code(item) == gdb::fccREAL32 ? static_cast<double>(Load<float>(item, index)) : Load<double>(item, index);
}

double ScalarValue(const SDataItemObject* item)
{
	return IsRealScalar(item) ? RealElement(item, 0) : static_cast<double>(IntegerElement(item, 0));
}

gdb::CDataTypeList* Types()
{
	// The singleton is read on each call, so items made before a database exists can still see its
	// types later.
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	return database ? database->GetDataTypeList() : nullptr;
}

// A new single-value item of a base type; null with an error pending.
SDataItemObject* NewScalar(EGDB_DATATYPEFCC code)
{
	gdb::CDataTypeList* types = Types();
	const gdb::CDataType* type = types ? types->GetDataType(code) : nullptr;
	if (!type) {
		PyErr_SetString(PyExc_RuntimeError, "DataItem: no game database with the base types");
		return nullptr;
	}
	return NewDataItem(type, 1);
}

PyObject* NewU32(int64_t value)
{
	SDataItemObject* item = NewScalar(gdb::fccUINT32);
	if (item)
		Store<uint32_t>(item, 0, static_cast<uint32_t>(value));
	return reinterpret_cast<PyObject*>(item);
}

PyObject* NewR64(double value)
{
	SDataItemObject* item = NewScalar(gdb::fccREAL64);
	if (item)
		Store<double>(item, 0, value);
	return reinterpret_cast<PyObject*>(item);
}

// The text of an "astr" item: up to its first NUL, within its elements.
PyObject* ItemText(const SDataItemObject* item)
{
	const char* text = reinterpret_cast<const char*>(item->data);
	// strnlen is bounded by the element count, so text without a NUL stops at the end of the item.
	// A count of 0 is read as one element.
	return TextToPython(text, strnlen(text, static_cast<size_t>(item->count > 0 ? item->count : 1)));
}

PyObject* ElementValue(const SDataItemObject* item, int index)
{
	if (!item->data)
		return SetPythonErrorF(PyExc_TypeError, "unknown simple data type in DataItem %s", DataItemTypeName(item));
	switch (static_cast<uint32_t>(Code(item))) {
	case gdb::fccINT8:
	case gdb::fccUINT8:
	case gdb::fccINT16:
	case gdb::fccUINT16:
	case gdb::fccINT32:
	case gdb::fccUINT32:
	case gdb::fccINT64:
	case gdb::fccFOLDERID:
	case gdb::fccPROPERTYID:
		return PyLong_FromLongLong(IntegerElement(item, index));
	case gdb::fccREAL32:
	case gdb::fccREAL64:
		return PyFloat_FromDouble(RealElement(item, index));
	case gdb::fccASTRING:
		// A single element of an "astr" item is one character, returned as a text of length one.
		return TextToPython(reinterpret_cast<const char*>(item->data) + index, 1);
	default:
		return SetPythonErrorF(PyExc_TypeError, "unknown simple data type in DataItem %s", DataItemTypeName(item));
	}
}

int BadAssignment(PyObject* value, const SDataItemObject* target)
{
	// Any pending parse error is cleared so that this TypeError replaces it. The return of -1
	// matches the setattro and mapping-assignment conventions.
	PyErr_Clear();
	SetPythonErrorF(PyExc_TypeError, "bad assignment :  \"%s\"  to  \"%s \"", ValueTypeName(value),
	                DataItemTypeName(target));
	return -1;
}

// A script's integer for an element of the code: 32 bits signed (an
// OverflowError beyond), 32 bits unsigned (modulo 2^32) or 64 bits signed.
bool ParseInteger(PyObject* value, EGDB_DATATYPEFCC code, long long& out)
{
	if (code == gdb::fccINT64)
		return PyArg_Parse(value, "L:setattr", &out);
	// The 8- and 16-bit codes are parsed at 32 bits and only cut in StoreInteger: 300 given to a
	// "u8" element is stored as 44.
	if (code == gdb::fccUINT8 || code == gdb::fccUINT16 || code == gdb::fccUINT32) {
		unsigned v = 0;
		const bool ok = PyArg_Parse(value, "I:setattr", &v);
		out = v;
		return ok;
	}
	int v = 0;
	const bool ok = PyArg_Parse(value, "i:setattr", &v);
	out = v;
	return ok;
}

// Stores the value cut to the element's width.
void StoreInteger(SDataItemObject* item, int index, long long value)
{
	switch (static_cast<uint32_t>(Code(item))) {
	case gdb::fccINT8:
	// A signed type and an unsigned type of the same width share one store, because the cast keeps
	// the same low bits; -1 into "i8" stores 0xFF.
	case gdb::fccUINT8: Store<uint8_t>(item, index, static_cast<uint8_t>(value)); break;
	case gdb::fccINT16:
	case gdb::fccUINT16: Store<uint16_t>(item, index, static_cast<uint16_t>(value)); break;
	case gdb::fccINT64: Store<int64_t>(item, index, static_cast<int64_t>(value)); break;
	default: Store<uint32_t>(item, index, static_cast<uint32_t>(value)); break;
	}
}

int SetElementValue(SDataItemObject* item, PyObject* value, int index)
{
	const EGDB_DATATYPEFCC code = Code(item);
	const SDataItemObject* other = IsDataItem(value) ? AsItem(value) : nullptr;
	switch (static_cast<uint32_t>(code)) {
	case gdb::fccINT8:
	case gdb::fccINT16:
	case gdb::fccINT32:
	case gdb::fccFOLDERID:
	case gdb::fccPROPERTYID:
	case gdb::fccINT64:
	case gdb::fccUINT8:
	case gdb::fccUINT16:
	case gdb::fccUINT32: {
		long long v = 0;
		// A DataItem source must be a single integer item; any other DataItem, even a real one, is
		// refused without trying to convert it.
		if (other && IsIntegerScalar(other))
			v = IntegerElement(other, 0);
		else if (other || !ParseInteger(value, code, v))
			return BadAssignment(value, item);
		StoreInteger(item, index, v);
		return 0;
	}
	case gdb::fccREAL32:
	case gdb::fccREAL64: {
		double v = 0.0;
		// A real target takes only a single real DataItem or a value that the "d" format accepts.
		if (other && IsRealScalar(other))
			v = RealElement(other, 0);
		else if (other || !PyArg_Parse(value, "d:setattr", &v))
			return BadAssignment(value, item);
		if (code == gdb::fccREAL32)
			Store<float>(item, index, static_cast<float>(v));
		else
			Store<double>(item, index, v);
		return 0;
	}
	case gdb::fccASTRING: {
		PyObject* bytes = other ? nullptr : PythonToBytes(value);
		// The value must convert to exactly one byte, and a DataItem is never accepted.
		if (!bytes || PyBytes_GET_SIZE(bytes) != 1) {
			Py_XDECREF(bytes);
			return BadAssignment(value, item);
		}
		item->data[index] = static_cast<unsigned char>(PyBytes_AS_STRING(bytes)[0]);
		Py_DECREF(bytes);
		return 0;
	}
	default:
		SetPythonErrorF(PyExc_TypeError, "unknown simple data type in %s", DataItemTypeName(item));
		return -1;
	}
}

int AssignDataItem(SDataItemObject* parent, SDataItemObject* target, PyObject* value);

int AssignTuple(SDataItemObject* target, PyObject* tuple)
{
	// A tuple can only fill a compound item, with one tuple entry per member in member order. If
	// an entry fails, the members before it stay assigned.
	if (target->data) {
		SetPythonErrorF(PyExc_TypeError, "cann't assign tuple to  \"%s\"", DataItemTypeName(target));
		return -1;
	}
	const Py_ssize_t size = PyTuple_GET_SIZE(tuple);
	// A compound item always has an attribute list, so the size check also refuses a tuple for an
	// item without one.
	if (!target->attributes || size != static_cast<Py_ssize_t>(target->attributes->GetSize())) {
		PyErr_SetString(PyExc_TypeError, "bad tuple size for assignment to DataItem");
		return -1;
	}
	for (Py_ssize_t i = 0; i < size; ++i) {
		SDataItemObject* child = (*target->attributes)[static_cast<uint32_t>(i)].child;
		if (AssignDataItem(target, child, PyTuple_GET_ITEM(tuple, i)) != 0)
			return -1;
	}
	return 0;
}

int AssignDataItem(SDataItemObject* parent, SDataItemObject* target, PyObject* value)
{
	if (PyTuple_Check(value))
		return AssignTuple(target, value);
	if (!target->data) {
		SDataItemObject* other = IsDataItem(value) ? AsItem(value) : nullptr;
		// A compound target takes only a DataItem of the same code and count. That item replaces
		// the target; its bytes are not copied.
		if (!other || Code(other) != Code(target) || other->count != target->count)
			return BadAssignment(value, target);
		if (!parent) {
			PyErr_SetString(PyExc_SystemError, "not handled DataItem to DataItem assignment");
			return -1;
		}
		// The parent's member now names the value itself.
		for (uint32_t i = 0; parent->attributes && i < parent->attributes->GetSize(); ++i) {
			SDataItemAttribute& attribute = (*parent->attributes)[i];
			if (attribute.child == target) {
				Py_INCREF(value);
				attribute.child = other;
				// This can free the old target, so the loop returns at once and never touches the
				// target again.
				Py_DECREF(target);
				return 0;
			}
		}
		PyErr_SetString(PyExc_SystemError, "DataItem member not found in its parent");
		return -1;
	}
	if (Code(target) == gdb::fccASTRING) {
		PyObject* bytes = IsDataItem(value) ? nullptr : PythonToBytes(value);
		if (!bytes)
			return BadAssignment(value, target);
		const Py_ssize_t length = PyBytes_GET_SIZE(bytes);
		// One element is kept for the NUL: a target of 8 characters takes at most 7 bytes.
		if (length >= target->count) {
			Py_DECREF(bytes);
			SetPythonErrorF(PyExc_ValueError, "a text of %d bytes does not fit the DataItem %s of %d characters",
			                static_cast<int>(length), DataItemTypeName(target), static_cast<int>(target->count));
			return -1;
		}
		memcpy(target->data, PyBytes_AS_STRING(bytes), static_cast<size_t>(length));
		target->data[length] = 0;
		Py_DECREF(bytes);
		return 0;
	}
	// A whole array of numbers cannot be assigned at once; its elements are set through
	// subscripts.
	if (target->count >= 2)
		return BadAssignment(value, target);
	return SetElementValue(target, value, 0);
}

// --- Members ---

SDataItemObject* FindMember(SDataItemObject* item, const char* name)
{
	if (!item->attributes) {
		SetPythonErrorF(PyExc_AttributeError, "DataItem %s has no attributes", DataItemTypeName(item));
		return nullptr;
	}
	// Members are found by a linear search on the exact name, in the order in which Build added
	// them.
	for (uint32_t i = 0; i < item->attributes->GetSize(); ++i) {
		const SDataItemAttribute& attribute = (*item->attributes)[i];
		if (strcmp(attribute.name, name) == 0)
			return attribute.child;
	}
	SetPythonErrorF(PyExc_AttributeError, "DataItem %s has no attribute named %s", DataItemTypeName(item), name);
	return nullptr;
}

PyObject* MemberValue(SDataItemObject* item, const char* name)
{
	SDataItemObject* child = FindMember(item, name);
	if (!child)
		return nullptr;
	// Text members and single numbers come back as fresh Python values. Every other member comes
	// back as the child item itself, so writing through it changes the parent's storage.
	if (child->data && Code(child) == gdb::fccASTRING)
		return ItemText(child);
	if (IsIntegerScalar(child) || IsRealScalar(child))
		return ElementValue(child, 0);
	Py_INCREF(child);
	return reinterpret_cast<PyObject*>(child);
}

bool IsTypeAttribute(const char* name)
{
	// These names go to the type's own lookup, so a member called "get" or "set" can be reached
	// only through the getattr method.
	return strcmp(name, "set") == 0 || strcmp(name, "get") == 0 || strcmp(name, "setattr") == 0 ||
	       strcmp(name, "getattr") == 0 || strncmp(name, "__", 2) == 0;
}

PyObject* GetAttr(PyObject* self, PyObject* nameObject)
{
	const char* name = PyUnicode_Check(nameObject) ? PyUnicode_AsUTF8(nameObject) : nullptr;
	if (!name)
		return PyObject_GenericGetAttr(self, nameObject);
	if (IsTypeAttribute(name))
		return PyObject_GenericGetAttr(self, nameObject);
	return MemberValue(AsItem(self), name);
}

int SetAttr(PyObject* self, PyObject* nameObject, PyObject* value)
{
	const char* name = PyUnicode_Check(nameObject) ? PyUnicode_AsUTF8(nameObject) : nullptr;
	if (!name)
		return -1;
	// A null value means a deletion, which members never allow.
	if (!value) {
		PyErr_SetString(PyExc_TypeError, "DataItem members cannot be deleted");
		return -1;
	}
	// Assignment never goes to the generic setattr, so every name must be a member of the item.
	SDataItemObject* child = FindMember(AsItem(self), name);
	return child ? AssignDataItem(AsItem(self), child, value) : -1;
}

// --- Methods ---

PyObject* MethodSet(PyObject* self, PyObject* value)
{
	// No parent is passed, so set() on a compound item accepts only a tuple; a DataItem value ends
	// in a SystemError.
	if (AssignDataItem(nullptr, AsItem(self), value) != 0)
		return nullptr;
	Py_RETURN_NONE;
}

bool CheckIndex(const SDataItemObject* item, long long index)
{
	// A count of 0 or 1 is one element, so only index 0 is valid for a single value; a count of 3
	// allows 0 to 2.
	if (index >= 0 && index < (item->count > 1 ? item->count : 1))
		return true;
	SetPythonErrorF(PyExc_IndexError, "index out of range for DataItem : %lld", index);
	return false;
}

PyObject* MethodGet(PyObject* self, PyObject* args)
{
	SDataItemObject* item = AsItem(self);
	int index = 0;
	if (!PyArg_ParseTuple(args, "|i:get", &index))
		return nullptr;
	// An "astr" item always returns its whole text, whatever index is given.
	if (item->data && Code(item) == gdb::fccASTRING)
		return ItemText(item);
	return CheckIndex(item, index) ? ElementValue(item, index) : nullptr;
}

PyObject* MethodSetAttr(PyObject* self, PyObject* args)
{
	STextArg name;
	PyObject* value = nullptr;
	// Members whose names are filtered in GetAttr, such as "get", can be reached by name here.
	if (!PyArg_ParseTuple(args, "O&O:setattr", TextArg, &name, &value))
		return nullptr;
	SDataItemObject* child = FindMember(AsItem(self), name.text);
	if (!child || AssignDataItem(AsItem(self), child, value) != 0)
		return nullptr;
	Py_RETURN_NONE;
}

PyObject* MethodGetAttr(PyObject* self, PyObject* args)
{
	STextArg name;
	if (!PyArg_ParseTuple(args, "O&:getattr", TextArg, &name))
		return nullptr;
	return MemberValue(AsItem(self), name.text);
}

PyMethodDef g_Methods[] = {
	{"set", MethodSet, METH_O, nullptr},
	{"get", MethodGet, METH_VARARGS, nullptr},
	{"setattr", MethodSetAttr, METH_VARARGS, nullptr},
	{"getattr", MethodGetAttr, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

// --- Mapping ---

bool IsArray(const SDataItemObject* item)
{
	// Subscripts and len() need at least two elements; a single value raises this TypeError for
	// reads as well.
	if (item->count >= 2)
		return true;
	PyErr_SetString(PyExc_TypeError, "DataItem does not support item assignment");
	return false;
}

bool IndexOf(SDataItemObject* item, PyObject* key, int& index)
{
	if (!IsArray(item))
		return false;
	if (!PyLong_Check(key)) {
		SetPythonErrorF(PyExc_TypeError, "DataItem indexes are ints, not %s", Py_TYPE(key)->tp_name);
		return false;
	}
	int overflow = 0;
	// Negative indexes are not counted from the end, so item[-1] raises IndexError.
	const long long i = PyLong_AsLongLongAndOverflow(key, &overflow);
	if (overflow) {
		PyErr_SetString(PyExc_IndexError, "index out of range for DataItem");
		return false;
	}
	if (!CheckIndex(item, i))
		return false;
	index = static_cast<int>(i);
	return true;
}

Py_ssize_t Length(PyObject* self)
{
	// -1 with a pending error is the failure result that the mapping-length slot expects.
	return IsArray(AsItem(self)) ? AsItem(self)->count : -1;
}

PyObject* Subscript(PyObject* self, PyObject* key)
{
	SDataItemObject* item = AsItem(self);
	int index = 0;
	if (!IndexOf(item, key, index))
		return nullptr;
	// Arrays of base types return the element's value. Arrays of compound types return the element
	// item, a child named "name[i]" by Build, as a new reference.
	if (item->data)
		return ElementValue(item, index);
	SDataItemObject* child = (*item->attributes)[static_cast<uint32_t>(index)].child;
	Py_INCREF(child);
	return reinterpret_cast<PyObject*>(child);
}

int AssignSubscript(PyObject* self, PyObject* key, PyObject* value)
{
	SDataItemObject* item = AsItem(self);
	int index = 0;
	if (!IndexOf(item, key, index))
		return -1;
	if (!value) {
		PyErr_SetString(PyExc_TypeError, "DataItem elements cannot be deleted");
		return -1;
	}
	if (item->data)
		return SetElementValue(item, value, index);
	// A compound element is replaced in place by AssignDataItem, with this item as its parent.
	return AssignDataItem(item, (*item->attributes)[static_cast<uint32_t>(index)].child, value);
}

// --- Numbers ---

// The operand as a DataItem (a new reference): an int as "u32 ", a float as
// "r64 "; null without an error for any other operand.
SDataItemObject* Coerce(PyObject* value)
{
	if (IsDataItem(value)) {
		Py_INCREF(value);
		return AsItem(value);
	}
	if (PyLong_Check(value)) {
		// Ints are taken modulo 2^32, as in toDI: 2^32 + 5 becomes a "u32 " of 5.
		const unsigned long bits = PyLong_AsUnsignedLongMask(value);
		if (bits == static_cast<unsigned long>(-1) && PyErr_Occurred())
			return nullptr;
		return AsItem(NewU32(static_cast<int64_t>(static_cast<uint32_t>(bits))));
	}
	if (PyFloat_Check(value))
		return AsItem(NewR64(PyFloat_AsDouble(value)));
	return nullptr;
}

// The four arithmetic slots share Binary and differ only in this value.
enum EOperation
{
	OP_ADD,
	OP_SUBTRACT,
	OP_MULTIPLY,
	OP_DIVIDE,
};

PyObject* Fail(EOperation op, const SDataItemObject* a, const SDataItemObject* b)
{
	switch (op) {
	case OP_ADD: return SetPythonErrorF(PyExc_TypeError, "cann't add %s to %s", DataItemTypeName(b), DataItemTypeName(a));
	case OP_SUBTRACT:
		return SetPythonErrorF(PyExc_TypeError, "cann't subtract %s from %s", DataItemTypeName(b), DataItemTypeName(a));
	case OP_MULTIPLY:
		return SetPythonErrorF(PyExc_TypeError, "cann't multiply %s with %s", DataItemTypeName(a), DataItemTypeName(b));
	default:
		return SetPythonErrorF(PyExc_TypeError, "cann't divide %s into %s", DataItemTypeName(a), DataItemTypeName(b));
	}
}

PyObject* Compute(EOperation op, const SDataItemObject* a, const SDataItemObject* b)
{
	// The left operand picks integer or real arithmetic, and the right must be of the same kind: a
	// "u32 " of 3 plus 2.5 raises TypeError.
	if (IsIntegerScalar(a)) {
		if (!IsIntegerScalar(b))
			return SetPythonErrorF(PyExc_TypeError, "cann't convert %s to int", DataItemTypeName(b));
		const int64_t x = IntegerElement(a, 0);
		const int64_t y = IntegerElement(b, 0);
		// Unsigned arithmetic: the 32-bit result wraps instead of overflowing.
		const uint64_t ux = static_cast<uint64_t>(x), uy = static_cast<uint64_t>(y);
		switch (op) {
		// Results are always "u32 " or "r64 " whatever the widths of the operands: two "i8" items
		// of 100 add up to a "u32 " of 200.
		case OP_ADD: return NewU32(static_cast<int64_t>(ux + uy));
		case OP_SUBTRACT: return NewU32(static_cast<int64_t>(ux - uy));
		case OP_MULTIPLY: return NewU32(static_cast<int64_t>(ux * uy));
		default:
			if (y == 0)
				return SetPythonErrorF(PyExc_ZeroDivisionError, "division %s thru %s", DataItemTypeName(a),
				                       DataItemTypeName(b));
			// Truncated toward zero; -1 would overflow the smallest 64-bit value.
			return NewR64(y == -1 ? -static_cast<double>(x) : static_cast<double>(x / y));
		}
	}
	if (IsRealScalar(a)) {
		if (!IsRealScalar(b))
			return SetPythonErrorF(PyExc_TypeError, "cann't convert %s to float", DataItemTypeName(b));
		const double x = RealElement(a, 0);
		const double y = RealElement(b, 0);
		switch (op) {
		case OP_ADD: return NewR64(x + y);
		case OP_SUBTRACT: return NewR64(x - y);
		case OP_MULTIPLY: return NewR64(x * y);
		default:
			// Divisors within kZero of zero are refused: 1.0 / 0.0000005 raises ZeroDivisionError.
			if (std::fabs(y) <= kZero)
				return SetPythonErrorF(PyExc_ZeroDivisionError, "division %s thru %s", DataItemTypeName(a),
				                       DataItemTypeName(b));
			return NewR64(x / y);
		}
	}
	return Fail(op, a, b);
}

// Either operand may be the DataItem: the other is converted first, and the
// left one decides the kind of the result.
PyObject* Binary(EOperation op, PyObject* left, PyObject* right)
{
	SDataItemObject* a = Coerce(left);
	if (!a) {
		if (PyErr_Occurred())
			return nullptr;
		// NotImplemented lets Python try the other operand's method when this operand is neither a
		// DataItem, an int nor a float.
		Py_RETURN_NOTIMPLEMENTED;
	}
	SDataItemObject* b = Coerce(right);
	if (!b) {
		Py_DECREF(a);
		if (PyErr_Occurred())
			return nullptr;
		Py_RETURN_NOTIMPLEMENTED;
	}
	// Both coerced operands are new references, dropped once the result exists.
	PyObject* result = Compute(op, a, b);
	Py_DECREF(a);
	Py_DECREF(b);
	return result;
}

PyObject* Add(PyObject* a, PyObject* b) { return Binary(OP_ADD, a, b); }
PyObject* Subtract(PyObject* a, PyObject* b) { return Binary(OP_SUBTRACT, a, b); }
PyObject* Multiply(PyObject* a, PyObject* b) { return Binary(OP_MULTIPLY, a, b); }
PyObject* Divide(PyObject* a, PyObject* b) { return Binary(OP_DIVIDE, a, b); }

PyObject* Negative(PyObject* self)
{
	const SDataItemObject* item = AsItem(self);
	if (IsIntegerScalar(item))
		return NewU32(static_cast<int64_t>(0 - static_cast<uint64_t>(IntegerElement(item, 0))));
	if (IsRealScalar(item))
		return NewR64(-RealElement(item, 0));
	return SetPythonErrorF(PyExc_TypeError, "cann't negative %s", DataItemTypeName(item));
}

PyObject* Positive(PyObject* self)
{
	Py_INCREF(self);
	return self;
}

PyObject* Absolute(PyObject* self)
{
	const SDataItemObject* item = AsItem(self);
	if (!IsIntegerScalar(item) && !IsRealScalar(item))
		return SetPythonErrorF(PyExc_TypeError, "cann't take abs from %s", DataItemTypeName(item));
	// Values down to -kZero count as non-negative and return the item itself. For example, an "r64
	// " of -0.0000005 is returned unchanged.
	if (ScalarValue(item) >= -kZero)
		return Positive(self);
	return Negative(self);
}

int Bool(PyObject* self)
{
	const SDataItemObject* item = AsItem(self);
	if (!IsIntegerScalar(item) && !IsRealScalar(item)) {
		SetPythonErrorF(PyExc_TypeError, "cann't detect nonzero for %s", DataItemTypeName(item));
		return -1;
	}
	// Integers are true when they are not zero, reals when they lie beyond kZero. Compound items
	// and arrays raise TypeError instead of counting as true.
	return std::fabs(ScalarValue(item)) > kZero ? 1 : 0;
}

PyObject* Int(PyObject* self)
{
	const SDataItemObject* item = AsItem(self);
	// int() takes only integer items and float() only real ones, so int() on an "r64 " raises
	// TypeError.
	if (!IsIntegerScalar(item))
		return SetPythonErrorF(PyExc_TypeError, "cann't convert %s to int", DataItemTypeName(item));
	return PyLong_FromLongLong(IntegerElement(item, 0));
}

PyObject* Float(PyObject* self)
{
	const SDataItemObject* item = AsItem(self);
	if (!IsRealScalar(item))
		return SetPythonErrorF(PyExc_TypeError, "cann't convert %s to float", DataItemTypeName(item));
	return PyFloat_FromDouble(RealElement(item, 0));
}

// --- Life ---

void Dealloc(PyObject* self)
{
	SDataItemObject* item = AsItem(self);
	// The data came from AllocPooled in Build, so it goes back to the same pool.
	if (item->data)
		memory::MemMemory.FreePooled(item->data);
	if (item->attributes) {
		for (uint32_t i = 0; i < item->attributes->GetSize(); ++i)
			Py_XDECREF((*item->attributes)[i].child);
		delete item->attributes;
	}
	FreeHeapObject(self);
}

// The all-zero entry ends the slot list.
PyType_Slot g_Slots[] = {
	{Py_tp_dealloc, reinterpret_cast<void*>(Dealloc)},
	{Py_tp_getattro, reinterpret_cast<void*>(GetAttr)},
	{Py_tp_setattro, reinterpret_cast<void*>(SetAttr)},
	{Py_tp_methods, g_Methods},
	{Py_mp_length, reinterpret_cast<void*>(Length)},
	{Py_mp_subscript, reinterpret_cast<void*>(Subscript)},
	{Py_mp_ass_subscript, reinterpret_cast<void*>(AssignSubscript)},
	{Py_nb_add, reinterpret_cast<void*>(Add)},
	{Py_nb_subtract, reinterpret_cast<void*>(Subtract)},
	{Py_nb_multiply, reinterpret_cast<void*>(Multiply)},
	{Py_nb_true_divide, reinterpret_cast<void*>(Divide)},
	{Py_nb_negative, reinterpret_cast<void*>(Negative)},
	{Py_nb_positive, reinterpret_cast<void*>(Positive)},
	{Py_nb_absolute, reinterpret_cast<void*>(Absolute)},
	{Py_nb_bool, reinterpret_cast<void*>(Bool)},
	{Py_nb_int, reinterpret_cast<void*>(Int)},
	{Py_nb_float, reinterpret_cast<void*>(Float)},
	{0, nullptr},
};

PyType_Spec g_Spec = {
	"DataItem", sizeof(SDataItemObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, g_Slots,
};

CHeapType g_DataItemType(&g_Spec);

// The items made so far for one tree, and the type the tree is made for.
struct STree
{
	// This counts every node of the whole tree across the recursion, so kMaxDataItemNodes limits
	// the total size of the tree.
	int nodes;
	// The root's type, named in the error for a tree that grows too large.
	const gdb::CDataType* type;
};

bool Build(SDataItemObject* item, const gdb::CDataType* type, int count, const char* name, STree& tree);

SDataItemObject* NewNode(const gdb::CDataType* type, int count, const char* name, STree& tree)
{
	SDataItemObject* item = PyObject_New(SDataItemObject, g_DataItemType.Get());
	if (!item)
		return nullptr;
	// The fields are set before Build, so the Py_DECREF after a failed Build runs Dealloc on a
	// partly built item and frees only what exists.
	item->type = type;
	item->data = nullptr;
	item->count = count;
	item->attributes = nullptr;
	if (!Build(item, type, count, name, tree)) {
		Py_DECREF(item);
		return nullptr;
	}
	return item;
}

bool AddChild(SDataItemObject* parent, const gdb::CDataType* type, int count, const char* name, STree& tree)
{
	// The new child's one reference is owned by the parent's attribute list from here on.
	SDataItemObject* child = NewNode(type, count, name, tree);
	if (!child)
		return false;
	SDataItemAttribute attribute{};
	attribute.child = child;
	// A longer name is cut to what the attribute list keeps.
	const size_t length = std::min(strlen(name), sizeof attribute.name - 1);
	memcpy(attribute.name, name, length);
	attribute.name[length] = 0;
	const uint32_t before = parent->attributes->GetSize();
	parent->attributes->Add(attribute);
	// A failed Add shows as an unchanged size. No list holds the child then, so it is released
	// here.
	if (parent->attributes->GetSize() == before) {
		Py_DECREF(child);
		SetPythonErrorF(PyExc_MemoryError, "cann't create the attribute list for %s", parent->type->GetName());
		return false;
	}
	return true;
}

bool Build(SDataItemObject* item, const gdb::CDataType* type, int count, const char* name, STree& tree)
{
	// The root counts too: a compound of three "u32 " members makes four nodes.
	if (++tree.nodes > kMaxDataItemNodes) {
		SetPythonErrorF(PyExc_ValueError, "a DataItem of %s would have more than %d parts", tree.type->GetName(),
		                kMaxDataItemNodes);
		return false;
	}
	if (IsBaseCode(type->GetFCC())) {
		// Base types get one zeroed block of the type size times the element count, at least one
		// element: a type of size 8 with a count of 3 gets 24 bytes.
		const size_t bytes = static_cast<size_t>(type->GetSize()) * static_cast<size_t>(count > 1 ? count : 1);
		item->data = static_cast<unsigned char*>(memory::MemMemory.AllocPooled(static_cast<unsigned>(bytes), 0));
		if (!item->data) {
			PyErr_SetString(PyExc_MemoryError, "cann't create new DataItem");
			return false;
		}
		memset(item->data, 0, bytes);
		return true;
	}
	item->attributes = new (std::nothrow) base::TArray<SDataItemAttribute>(16);
	if (!item->attributes) {
		SetPythonErrorF(PyExc_MemoryError, "cann't create the attribute list for %s", type->GetName());
		return false;
	}
	if (count >= 2) {
		// The 16 extra bytes leave room for "[index]" after a full name; snprintf cuts anything
		// longer.
		char element[kAttributeNameChars + 16];
		// A compound array gets one child per element, each of the same type with a count of 1.
		for (int i = 0; i < count; ++i) {
			snprintf(element, sizeof element, "%s[%d]", name, i);
			if (!AddChild(item, type, 1, element, tree))
				return false;
		}
		return true;
	}
	for (unsigned i = 0; i < type->GetMemberCount(); ++i) {
		const gdb::CDataType* member = type->GetMember(i);
		// An array member is built from its element type and carries the member's count.
		const gdb::CDataType* memberType = member->GetElementType() ? member->GetElementType() : member;
		if (!AddChild(item, memberType, member->GetCount(), member->GetName(), tree))
			return false;
	}
	return true;
}

}  // namespace

bool CreateDataItemType() { return g_DataItemType.Create(); }

void ReleaseDataItemType() { g_DataItemType.Release(); }

bool IsDataItem(PyObject* object) { return g_DataItemType.Is(object); }

bool IsBaseCode(gdb::EGDB_DATATYPEFCC c)
{
	return IsIntegerCode(c) || c == gdb::fccUINT64 || c == gdb::fccREAL32 || c == gdb::fccREAL64 ||
	       c == gdb::fccASTRING;
}

SDataItemObject* NewDataItem(const gdb::CDataType* type, int count)
{
	// This needs both the created type and a data type; without them it raises a MemoryError.
	if (!g_DataItemType.Get() || !type) {
		PyErr_SetString(PyExc_MemoryError, "cann't create new DataItem");
		return nullptr;
	}
	// Each new tree starts at zero nodes, and its root is named after its type.
	STree tree{0, type};
	return NewNode(type, count, type->GetName(), tree);
}

int DataItemSize(const SDataItemObject* item)
{
	// A leaf's size is its type size times its count, at least one element. Compounds add up their
	// children with no padding between them.
	if (item->data)
		return item->type->GetSize() * (item->count > 1 ? item->count : 1);
	int size = 0;
	for (uint32_t i = 0; item->attributes && i < item->attributes->GetSize(); ++i)
		size += DataItemSize((*item->attributes)[i].child);
	return size;
}

void CopyIntoDataItem(SDataItemObject* item, const unsigned char*& source)
{
	if (item->data) {
		const int bytes = DataItemSize(item);
		memcpy(item->data, source, static_cast<size_t>(bytes));
		source += bytes;
		return;
	}
	for (uint32_t i = 0; item->attributes && i < item->attributes->GetSize(); ++i)
		CopyIntoDataItem((*item->attributes)[i].child, source);
}

void CopyFromDataItem(const SDataItemObject* item, unsigned char*& target)
{
	if (item->data) {
		const int bytes = DataItemSize(item);
		memcpy(target, item->data, static_cast<size_t>(bytes));
		target += bytes;
		return;
	}
	for (uint32_t i = 0; item->attributes && i < item->attributes->GetSize(); ++i)
		CopyFromDataItem((*item->attributes)[i].child, target);
}

// "?" stands in for an item that has no type.
const char* DataItemTypeName(const SDataItemObject* item) { return item->type ? item->type->GetName() : "?"; }

}  // namespace script
