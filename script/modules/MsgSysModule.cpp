// The module "MsgSys": the scripts' way into the game database. Changes go
// through the message object (registry id 0), look-ups to the database.
//
// Lock checks the DataItem against the member before it takes the lock, so a
// refused Lock leaves nothing locked; its buffer serves one Unlock, and an
// Unlock whose property is gone is refused before anything is written.
#include "script/modules/DataItem.h"

#include "base/InstanceMill.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"

namespace script {

namespace {

// What Lock returns: the member reference taken under the lock and the property id, kept for the
// one Unlock that writes the DataItem back.
struct SDataBufferObject
{
	PyObject_HEAD
	gdb::SDataRef ref;
	int32_t id;
	bool spent;  // unlocked: the reference may point at anything now
};

// Declared ahead because Lock and Unlock use the type before its definition further down.
extern CHeapType g_BufferType;

// Id from AddBuiltInModule, passed back to RemoveBuiltInModule.
int g_iModuleId = -1;
gdb::IMsgSys* g_pMsgSys = nullptr;  // one reference while registered

using gdb::Database;

PyObject* Unavailable(const char* what)
{
	return SetPythonErrorF(PyExc_RuntimeError, "MsgSys: there is no %s", what);
}

// The DataItem fits the member: same data type, element count and bytes.
bool Fits(const SDataItemObject* item, const gdb::SDataRef& ref, int32_t id)
{
	// Compares the FCC first, then both element count and total bytes; a DataItem of 3 elements
	// against a member of 4 fails with the array-size message.
	if (item->type->GetFCC() != ref.fcc) {
		SetPythonErrorF(PyExc_TypeError, "bad DataItem type %s for the Property %d", DataItemTypeName(item), id);
		return false;
	}
	if (item->count != ref.count || DataItemSize(item) != ref.size) {
		SetPythonErrorF(PyExc_TypeError, "bad DataItem array size %d for the Property %d", item->count, id);
		return false;
	}
	return true;
}

PyObject* CreateFolder(PyObject*, PyObject* args)
{
	int parent = 0;
	STextArg name;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "iO&:CreateFolder", &parent, TextArg, &name))
		return nullptr;
	if (!g_pMsgSys)
		return Unavailable("message object");
	return PyLong_FromLong(g_pMsgSys->CreateFolder(parent, name.text));
}

PyObject* CreateProperty(PyObject*, PyObject* args)
{
	int folder = 0, count = 0;
	unsigned code = 0;
	STextArg name;
	if (!CheckScriptThread() ||
	    !PyArg_ParseTuple(args, "iO&Ii:CreateProperty", &folder, TextArg, &name, &code, &count))
		return nullptr;
	if (!g_pMsgSys)
		return Unavailable("message object");
	return PyLong_FromLong(
	    g_pMsgSys->CreateProperty(folder, name.text, static_cast<gdb::EGDB_DATATYPEFCC>(code), count));
}

PyObject* DeleteProperty(PyObject*, PyObject* args)
{
	int id = 0, force = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "i|i:DeleteProperty", &id, &force))
		return nullptr;
	if (!g_pMsgSys)
		return Unavailable("message object");
	g_pMsgSys->DeleteProperty(id, force != 0);
	Py_RETURN_NONE;
}

PyObject* Lock(PyObject*, PyObject* args)
{
	int id = 0;
	STextArg path;
	PyObject* object = nullptr;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "iO&O:Lock", &id, TextArg, &path, &object))
		return nullptr;
	if (!IsDataItem(object))
		return SetPythonErrorF(PyExc_TypeError, "the third argument of Lock must be a DataItemObject");
	SDataItemObject* item = reinterpret_cast<SDataItemObject*>(object);
	gdb::IGameDataBase* database = Database();
	if (!database)
		return Unavailable("game database");
	if (!g_pMsgSys)
		return Unavailable("message object");

	// The member as the lock would give it, found without the lock.
	const gdb::CDataType* type = database->GetDataType(id);
	// The const is cast away only to match the pointer type->Get takes.
	char* data = static_cast<char*>(const_cast<void*>(database->GetPropertyData(id, nullptr)));
	if (!type || !data)
		return SetPythonErrorF(PyExc_RuntimeError, "Lock: property %x does not exist", static_cast<unsigned>(id));
	gdb::SDataRef ref{};
	// ref, as type->Get leaves it for path within this property's data, is what Fits compares
	// against the DataItem.
	if (!type->Get(path.text, &ref, data))
		return SetPythonErrorF(PyExc_RuntimeError, "Lock: property %x has no member \"%s\"", static_cast<unsigned>(id),
		                       path.text);
	if (!Fits(item, ref, id))
		return nullptr;

	// The buffer is made before locking, so an allocation failure leaves nothing locked; a missing
	// buffer type is reported as MemoryError too.
	SDataBufferObject* buffer = g_BufferType.Get() ? PyObject_New(SDataBufferObject, g_BufferType.Get()) : nullptr;
	if (!buffer)
		return PyErr_NoMemory();
	// ref goes to Lock as well, and what it holds after the call is stored in the buffer and read
	// by the copy below.
	if (!g_pMsgSys->Lock(id, path.text, &ref, 0)) {
		Py_DECREF(buffer);
		return SetPythonErrorF(PyExc_RuntimeError, "Lock: property %x could not be locked", static_cast<unsigned>(id));
	}
	buffer->ref = ref;
	buffer->id = id;
	buffer->spent = false;
	const unsigned char* source = static_cast<const unsigned char*>(ref.pData);
	// The DataItem already passed Fits, so DataItemSize bytes are read from the locked member into
	// its leaves.
	CopyIntoDataItem(item, source);
	return reinterpret_cast<PyObject*>(buffer);
}

PyObject* Unlock(PyObject*, PyObject* args)
{
	PyObject* first = nullptr;
	PyObject* second = nullptr;
	int param = 0;
	// param is optional, 0 when omitted, and goes unchanged to the message object's Unlock.
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "OO|i:Unlock", &first, &second, &param))
		return nullptr;
	if (!g_BufferType.Is(first))
		return SetPythonErrorF(PyExc_TypeError,
		                       "the first argument in SetProperty must be a GDBDataBufferObject (created by Lock)");
	if (!IsDataItem(second))
		return SetPythonErrorF(PyExc_TypeError, "the second argument in SetProperty must be a DataItemObject");
	SDataBufferObject* buffer = reinterpret_cast<SDataBufferObject*>(first);
	const SDataItemObject* item = reinterpret_cast<const SDataItemObject*>(second);
	gdb::IGameDataBase* database = Database();
	if (!database)
		return Unavailable("game database");
	if (!g_pMsgSys)
		return Unavailable("message object");
	// A buffer serves one Unlock: a second call is refused before the database is touched.
	if (buffer->spent)
		return SetPythonErrorF(PyExc_RuntimeError, "Unlock: the buffer of property %x was unlocked already",
		                       static_cast<unsigned>(buffer->id));
	// The member must still lie where the lock found it.
	const char* data = static_cast<const char*>(database->GetPropertyData(buffer->id, nullptr));
	// The property's current data plus the stored offset must still give the stored pointer; a
	// deleted property yields null and a moved one another address, and either is refused before
	// anything is written.
	if (!data || data + buffer->ref.offset != buffer->ref.pData)
		return SetPythonErrorF(PyExc_RuntimeError, "Unlock: property %x of the buffer does not exist any more",
		                       static_cast<unsigned>(buffer->id));
	// Checked again because Unlock accepts any DataItem, not only the one passed to Lock.
	if (!Fits(item, buffer->ref, buffer->id))
		return nullptr;
	unsigned char* target = static_cast<unsigned char*>(buffer->ref.pData);
	CopyFromDataItem(item, target);
	buffer->spent = true;
	g_pMsgSys->Unlock(buffer->id, param);
	Py_RETURN_NONE;
}

PyObject* GetPropertyList(PyObject*, PyObject* args)
{
	int folder = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "i:GetPropertyList", &folder))
		return nullptr;
	gdb::IGameDataBase* database = Database();
	if (!database)
		return Unavailable("game database");
	const base::TArray<gdb::PropertyId>* list = database->GetPropertyList(folder);
	if (!list)
		return SetPythonErrorF(PyExc_RuntimeError, "GetPropertyList: folder %d does not exist", folder);
	// If PyTuple_New fails the loop is skipped and the null returns with the error pending.
	PyObject* tuple = PyTuple_New(list->GetSize());
	for (uint32_t i = 0; tuple && i < list->GetSize(); ++i) {
		PyObject* id = PyLong_FromLong((*list)[i]);
		if (!id) {
			Py_CLEAR(tuple);
			break;
		}
		PyTuple_SET_ITEM(tuple, i, id);
	}
	return tuple;
}

PyObject* GetPropertyID(PyObject*, PyObject* args)
{
	int folder = 0;
	STextArg name;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "iO&:gdbGetPropertyID", &folder, TextArg, &name))
		return nullptr;
	gdb::IGameDataBase* database = Database();
	if (!database)
		return Unavailable("game database");
	return PyLong_FromLong(database->GetPropertyIDIfExists(folder, name.text, false));
}

PyObject* GetPropertyName(PyObject*, PyObject* args)
{
	int id = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "i:gdbGetPropertyName", &id))
		return nullptr;
	gdb::IGameDataBase* database = Database();
	if (!database)
		return Unavailable("game database");
	return TextToPython(database->GetPropertyName(id));
}

PyObject* GetFolderID(PyObject*, PyObject* args)
{
	STextArg path;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&", TextArg, &path))
		return nullptr;
	gdb::IGameDataBase* database = Database();
	if (!database)
		return Unavailable("game database");
	return PyLong_FromLong(database->GetFolderID(path.text));
}

PyObject* PropertyExists(PyObject*, PyObject* args)
{
	int id = 0;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "i:gdbPropertyExists", &id))
		return nullptr;
	gdb::IGameDataBase* database = Database();
	if (!database)
		return Unavailable("game database");
	// Returns 1 or 0 as an int, not a bool.
	return PyLong_FromLong(database->PropertyExists(id) ? 1 : 0);
}

PyMethodDef g_Functions[] = {
	{"CreateFolder", CreateFolder, METH_VARARGS, nullptr},
	{"CreateProperty", CreateProperty, METH_VARARGS, nullptr},
	{"DeleteProperty", DeleteProperty, METH_VARARGS, nullptr},
	{"Lock", Lock, METH_VARARGS, nullptr},
	{"Unlock", Unlock, METH_VARARGS, nullptr},
	{"GetPropertyList", GetPropertyList, METH_VARARGS, nullptr},
	{"GetPropertyID", GetPropertyID, METH_VARARGS, nullptr},
	{"GetPropertyName", GetPropertyName, METH_VARARGS, nullptr},
	{"GetFolderID", GetFolderID, METH_VARARGS, nullptr},
	{"PropertyExists", PropertyExists, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_BufferSlots[] = {
	{Py_tp_dealloc, reinterpret_cast<void*>(FreeHeapObject)},
	{0, nullptr},
};

// Scripts cannot instantiate the buffer type; only Lock makes buffers.
PyType_Spec g_BufferSpec = {
	"GDBDataBuffer", sizeof(SDataBufferObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
	g_BufferSlots,
};

CHeapType g_BufferType(&g_BufferSpec);

}  // namespace

// Must run before any Lock, which otherwise reports MemoryError.
bool CreateDataBufferType() { return g_BufferType.Create(); }

void ReleaseDataBufferType() { g_BufferType.Release(); }

void RegisterMsgSysModule()
{
	void* object = nullptr;
	// The message object is queried only when its interface exists; otherwise g_pMsgSys stays null
	// and every change function raises RuntimeError.
	if (base::InstanceMill.BComInterfaceExists(base::IID_MSGSYS))
		base::InstanceMill.BComQueryInterface(base::IID_MSGSYS, &object, "MsgSys");
	g_pMsgSys = dynamic_cast<gdb::IMsgSys*>(static_cast<base::IBCom*>(static_cast<base::IBComInterface*>(object)));
	// An interface that is not an IMsgSys is released at once, so no reference is kept for it.
	if (object && !g_pMsgSys)
		static_cast<base::IBComInterface*>(object)->Release();
	// The module is registered even without a message object, so the look-ups through the database
	// still work.
	g_iModuleId = AddBuiltInModule("MsgSys", g_Functions, nullptr);
}

void ReleaseMsgSysModule()
{
	RemoveBuiltInModule(g_iModuleId);
	if (g_pMsgSys)
		g_pMsgSys->Release();
	// Cleared after the release so a later call finds no message object rather than a released
	// one.
	g_pMsgSys = nullptr;
}

}  // namespace script
