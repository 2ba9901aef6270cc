// The module "DI": DataItems for data types, property data and plain values,
// and the names of the game database's data types.
#include "script/modules/DataItem.h"

#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"

#include <cctype>
#include <cstring>

namespace script {

namespace {

PyObject* g_pDIModule = nullptr;  // one reference while the interpreter runs

using gdb::Database;

// Builds the RuntimeError raised when no game database exists and returns SetPythonErrorF's
// result, so callers can return it directly as their error result.
PyObject* NoDatabase() { return SetPythonErrorF(PyExc_RuntimeError, "DI: there is no game database"); }

// The four characters of a code, unprintable ones as '?'.
void CodeText(uint32_t code, char (&text)[5])
{
	// Takes the bytes from least to most significant, so text[0] is the code's low byte; a code
	// whose low byte is 0x0A gives '?' as its first character.
	for (int i = 0; i < 4; ++i) {
		const unsigned char c = static_cast<unsigned char>(code >> (8 * i));
		text[i] = isprint(c) ? static_cast<char>(c) : '?';
	}
	text[4] = 0;
}

PyObject* NewDataItemFunction(PyObject*, PyObject* args)
{
	unsigned code = 0;
	// The element count defaults to one, so newDataItem(code) builds a single value.
	int count = 1;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "I|i:newDataItem", &code, &count))
		return nullptr;
	if (count < 1 || count > kMaxDataItemCount)
		return SetPythonErrorF(PyExc_ValueError, "bad count %d for a new DataItem (1 to %d)", count, kMaxDataItemCount);
	// An unknown code and a missing database both end in the same TypeError, which shows the code
	// as four characters.
	gdb::IGameDataBase* database = Database();
	const gdb::CDataType* type =
	    database ? database->GetDataTypeList()->GetDataType(static_cast<gdb::EGDB_DATATYPEFCC>(code)) : nullptr;
	if (!type) {
		char text[5];
		CodeText(code, text);
		return SetPythonErrorF(PyExc_TypeError, "bad data type '%s' for a new DataItem", text);
	}
	return reinterpret_cast<PyObject*>(NewDataItem(type, count));
}

PyObject* FillDataItemFunction(PyObject*, PyObject* args)
{
	PyObject* object = nullptr;
	int id = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "Oi", &object, &id))
		return nullptr;
	if (!IsDataItem(object))
		return SetPythonErrorF(PyExc_TypeError, "DI_fillDataItem: first arg must be a DataItemObject");
	gdb::IGameDataBase* database = Database();
	if (!database)
		return NoDatabase();
	// GetPropertyData reports the property's byte size through size and returns its bytes, or null
	// when the id is unknown.
	int size = 0;
	const unsigned char* data = static_cast<const unsigned char*>(database->GetPropertyData(id, &size));
	if (!data)
		return SetPythonErrorF(PyExc_RuntimeError, "fillDataItem: property %x does not exist", static_cast<unsigned>(id));
	SDataItemObject* item = reinterpret_cast<SDataItemObject*>(object);
	// The item may be smaller than the property: only its first DataItemSize bytes are copied and
	// the rest are ignored. An item larger than the property is refused before anything is copied.
	const int needed = DataItemSize(item);
	if (needed > size)
		return SetPythonErrorF(PyExc_TypeError,
		                       "fillDataItem: the DataItem %s of %d bytes is larger than the property %x of %d bytes",
		                       DataItemTypeName(item), needed, static_cast<unsigned>(id), size);
	// CopyIntoDataItem moves the local data pointer forward as it fills the leaves in member
	// order, so only this local copy of the pointer changes.
	CopyIntoDataItem(item, data);
	Py_RETURN_NONE;
}

PyObject* ToDIFunction(PyObject*, PyObject* args)
{
	PyObject* value = nullptr;
	if (!PyArg_ParseTuple(args, "O:toDI", &value))
		return nullptr;
	gdb::IGameDataBase* database = Database();
	gdb::CDataTypeList* types = database ? database->GetDataTypeList() : nullptr;
	// Only ints, floats and str values can be converted, and all three kinds need the database's
	// base types.
	if (PyLong_Check(value) || PyFloat_Check(value) || PyUnicode_Check(value)) {
		if (!types)
			return NoDatabase();
	} else {
		return SetPythonErrorF(PyExc_TypeError, "cann't convert %s to DataItem", Py_TYPE(value)->tp_name);
	}
	if (PyLong_Check(value)) {
		// The int is taken modulo 2^32, so -1 becomes 0xFFFFFFFF and 2^32 + 5 becomes 5.
		const unsigned long bits = PyLong_AsUnsignedLongMask(value);
		if (bits == static_cast<unsigned long>(-1) && PyErr_Occurred())
			return nullptr;
		SDataItemObject* item = NewDataItem(types->GetDataType(gdb::fccUINT32), 1);
		if (item) {
			const uint32_t v = static_cast<uint32_t>(bits);
			memcpy(item->data, &v, sizeof v);
		}
		return reinterpret_cast<PyObject*>(item);
	}
	if (PyFloat_Check(value)) {
		SDataItemObject* item = NewDataItem(types->GetDataType(gdb::fccREAL64), 1);
		if (item) {
			const double v = PyFloat_AsDouble(value);
			memcpy(item->data, &v, sizeof v);
		}
		return reinterpret_cast<PyObject*>(item);
	}
	PyObject* bytes = PythonToBytes(value);
	if (!bytes)
		return nullptr;
	const Py_ssize_t length = PyBytes_GET_SIZE(bytes);
	// One element is kept for the terminating NUL, so a text may hold at most kMaxDataItemCount -
	// 1 bytes.
	if (length + 1 > kMaxDataItemCount) {
		Py_DECREF(bytes);
		return SetPythonErrorF(PyExc_ValueError, "a text of %d bytes is too long for a DataItem (at most %d)",
		                       static_cast<int>(length), kMaxDataItemCount - 1);
	}
	// The "astr" item has length + 1 elements: "abc" gives four, the last being the 0 written
	// below.
	SDataItemObject* item = NewDataItem(types->GetDataType(gdb::fccASTRING), static_cast<int>(length) + 1);
	if (item) {
		memcpy(item->data, PyBytes_AS_STRING(bytes), static_cast<size_t>(length));
		item->data[length] = 0;
	}
	Py_DECREF(bytes);
	return reinterpret_cast<PyObject*>(item);
}

PyObject* GetFCCFunction(PyObject*, PyObject* args)
{
	int id = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "i:getFCC", &id))
		return nullptr;
	gdb::IGameDataBase* database = Database();
	if (!database)
		return NoDatabase();
	// Existence is checked first because GetPropertyFCC's result carries no sign of a missing
	// property.
	if (!database->PropertyExists(id))
		return SetPythonErrorF(PyExc_RuntimeError, "getFCC: property %x does not exist", static_cast<unsigned>(id));
	return PyLong_FromUnsignedLong(database->GetPropertyFCC(id));
}

// The all-null entry ends the table, as CreateModule's function list needs.
PyMethodDef g_Functions[] = {
	{"newDataItem", NewDataItemFunction, METH_VARARGS, nullptr},
	{"fillDataItem", FillDataItemFunction, METH_VARARGS, nullptr},
	{"toDI", ToDIFunction, METH_VARARGS, nullptr},
	{"getFCC", GetFCCFunction, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

void AddName(const char* name, uint32_t code)
{
	// PyDict_SetItemString takes its own reference to value, so the reference made here is always
	// dropped at the end.
	PyObject* dictionary = g_pDIModule ? PyModule_GetDict(g_pDIModule) : nullptr;
	PyObject* value = PyLong_FromUnsignedLong(code);
	if (!dictionary || !value) {
		// The Python error is cleared so that only the fatal error is reported.
		PyErr_Clear();
		Py_XDECREF(value);
		FatalErrorIf(1, "cann't create data type dictionary item");
		return;
	}
	if (PyDict_SetItemString(dictionary, name, value) != 0) {
		PyErr_Clear();
		FatalErrorIf(1, "cann't insert data type");
	}
	Py_DECREF(value);
}

}  // namespace

bool CreateModuleTypes()
{
	// Creation stops at the first failure because of &&, so the types after it are never created.
	return CreateDataItemType() && CreateDataBufferType() && CreateSGlobalType() && CreateO2DSTypes() &&
	       CreateBrellInputType();
}

void ReleaseModuleTypes()
{
	// Types are released in the reverse order of their creation in CreateModuleTypes.
	ReleaseBrellInputType();
	ReleaseO2DSTypes();
	ReleaseSGlobalType();
	ReleaseDataBufferType();
	ReleaseDataItemType();
}

void CreateDIModule()
{
	// Any earlier module is dropped first, so calling this again replaces it without leaking it.
	Py_CLEAR(g_pDIModule);
	g_pDIModule = CreateModule("DI", g_Functions, nullptr);
	if (!g_pDIModule) {
		FatalErrorIf(1, "cann't initialize module DI");
		return;
	}
	gdb::IGameDataBase* database = Database();
	gdb::CDataTypeList* types = database ? database->GetDataTypeList() : nullptr;
	// Each of the database's data types becomes a module constant: its name bound to its code.
	// Without a database the module has only its functions.
	for (int i = 0; types && i < types->GetDataTypeCount(); ++i)
		if (const gdb::CDataType* type = types->GetDataType(i))
			AddName(type->GetName(), type->GetFCC());
}

void ReleaseDIModule() { Py_CLEAR(g_pDIModule); }

// Names added before CreateDIModule or after ReleaseDIModule are dropped without an error.
void AddDIDataTypeName(const char* name, uint32_t code)
{
	if (g_pDIModule)
		AddName(name, code);
}

}  // namespace script
