// The module "Item" over the item system's script functions
// (game/items/ItemModule.h). Ids are 32-bit Python ints; texts are UTF-8,
// invalid bytes as surrogate escapes.
#include "script/ScriptInternal.h"

#include "game/items/ItemModule.h"

#include <cmath>

namespace script {

namespace {

namespace im = itemmodule;

// Every function here parses through this, so the script-thread check always comes before argument
// parsing; the out pointers reach PyArg_ParseTuple unchanged.
template <class... T>
bool Args(PyObject* args, const char* format, T... out)
{
	return CheckScriptThread() && PyArg_ParseTuple(args, format, out...);
}

// An optional text argument: null when it was not given.
const char* Given(const STextArg& arg) { return arg.bytes ? arg.text : nullptr; }

// The explicit size keeps the whole std::string, embedded zero bytes included.
PyObject* Text(const std::string& text) { return TextToPython(text.data(), text.size()); }

// A pose an item can hold: the coordinates (when used) and the orientation
// finite in single precision. Anything else would leave the item at a place
// its record cannot state, so it is refused with ValueError.
bool FinitePose(const double* p, const float q[4])
{
	// Coordinates are tested after narrowing to float, so 1e39, finite as a double, becomes
	// infinite and is refused; a null p skips the coordinate test.
	for (int i = 0; p && i < 3; ++i)
		if (!std::isfinite(static_cast<float>(p[i])))
			return false;
	for (int i = 0; i < 4; ++i)
		if (!std::isfinite(q[i]))
			return false;
	return true;
}

PyObject* NotFinite(const char* function)
{
	return SetPythonErrorF(PyExc_ValueError, "%s: position and orientation must be finite", function);
}

PyObject* createItem(PyObject*, PyObject* args)
{
	STextArg type, name;
	double p[3] = {};
	int owner = 0, ownerType = 0, visible = 0;
	float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
	// The four orientation floats are optional and default to 0, 0, 0, 1; type, name, three
	// coordinates, owner, owner type and visible flag are required.
	if (!Args(args, "O&O&dddiii|ffff:createItem", TextArg, &type, TextArg, &name, &p[0], &p[1], &p[2], &owner,
	          &ownerType, &visible, &q[0], &q[1], &q[2], &q[3]))
		return nullptr;
	// With a nonzero owner only the orientation is checked, while the coordinates still go to
	// CreateItem.
	if (!FinitePose(owner ? nullptr : p, q))
		return NotFinite("createItem");
	// visible becomes a bool by a nonzero test; CreateItem's result is returned as an int.
	return PyLong_FromLong(
	    im::CreateItem(type.text, name.text, p, owner, ownerType, visible != 0, base::SQuaternion(q[0], q[1], q[2], q[3])));
}

PyObject* deleteItem(PyObject*, PyObject* args)
{
	int pid = 0;
	if (!Args(args, "i:deleteItem", &pid))
		return nullptr;
	im::DeleteItem(pid);
	Py_RETURN_NONE;
}

PyObject* showItem(PyObject*, PyObject* args)
{
	int pid = 0;
	if (!Args(args, "i:showItem", &pid))
		return nullptr;
	im::ShowItem(pid);
	Py_RETURN_NONE;
}

PyObject* hideItem(PyObject*, PyObject* args)
{
	int pid = 0;
	if (!Args(args, "i:hideItem", &pid))
		return nullptr;
	im::HideItem(pid);
	Py_RETURN_NONE;
}

PyObject* SetOwner(PyObject*, PyObject* args)
{
	int pid = 0, owner = 0;
	if (!Args(args, "ii:SetOwner", &pid, &owner))
		return nullptr;
	im::SetOwner(pid, owner);
	Py_RETURN_NONE;
}

PyObject* GetOwner(PyObject*, PyObject* args)
{
	int pid = 0;
	if (!Args(args, "i:GetOwner", &pid))
		return nullptr;
	return PyLong_FromLong(im::GetOwner(pid));
}

PyObject* SetUserValue(PyObject*, PyObject* args)
{
	int pid = 0, index = 0, value = 0;
	if (!Args(args, "iii:SetUserValue", &pid, &index, &value))
		return nullptr;
	im::SetUserValue(pid, index, value);
	Py_RETURN_NONE;
}

PyObject* GetUserValue(PyObject*, PyObject* args)
{
	int pid = 0, index = 0;
	if (!Args(args, "ii:GetUserValue", &pid, &index))
		return nullptr;
	return PyLong_FromLong(im::GetUserValue(pid, index));
}

PyObject* BadByteIndex(const char* function, int index)
{
	return SetPythonErrorF(PyExc_ValueError, "%s: byte index %d is not 0 to 3", function, index);
}

PyObject* SetByteUserValue(PyObject*, PyObject* args)
{
	int pid = 0, value = 0, index = 0, byte = 0;
	if (!Args(args, "iiii:SetByteUserValue", &pid, &value, &index, &byte))
		return nullptr;
	// Argument order is pid, value, index, byte; a false result from the item system is reported
	// as ValueError naming the index.
	if (!im::SetByteUserValue(pid, value, index, byte))
		return BadByteIndex("SetByteUserValue", index);
	Py_RETURN_NONE;
}

PyObject* GetByteUserValue(PyObject*, PyObject* args)
{
	// out stays 0 unless GetByteUserValue fills it, and it is returned only when that call
	// succeeds.
	int pid = 0, value = 0, index = 0, out = 0;
	if (!Args(args, "iii:GetByteUserValue", &pid, &value, &index))
		return nullptr;
	if (!im::GetByteUserValue(pid, value, index, out))
		return BadByteIndex("GetByteUserValue", index);
	return PyLong_FromLong(out);
}

PyObject* SetPosition(PyObject*, PyObject* args)
{
	int pid = 0;
	double p[3] = {};
	float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
	if (!Args(args, "iddd|ffff:SetPosition", &pid, &p[0], &p[1], &p[2], &q[0], &q[1], &q[2], &q[3]))
		return nullptr;
	if (!FinitePose(p, q))
		return NotFinite("SetPosition");
	// The position goes as doubles and the orientation as a quaternion of the four floats, 0, 0,
	// 0, 1 when they are omitted.
	im::SetPosition(pid, p, base::SQuaternion(q[0], q[1], q[2], q[3]));
	Py_RETURN_NONE;
}

PyObject* GetPosition(PyObject*, PyObject* args)
{
	int pid = 0;
	if (!Args(args, "i:GetPosition", &pid))
		return nullptr;
	const base::SDVector3D p = im::GetPosition(pid);
	// Coordinates keep double precision; GetOrientation below widens its float components instead.
	return Py_BuildValue("(ddd)", p.x, p.y, p.z);
}

PyObject* GetOrientation(PyObject*, PyObject* args)
{
	int pid = 0;
	if (!Args(args, "i:GetOrientation", &pid))
		return nullptr;
	const base::SQuaternion q = im::GetOrientation(pid);
	return Py_BuildValue("(dddd)", static_cast<double>(q.x), static_cast<double>(q.y), static_cast<double>(q.z),
	                     static_cast<double>(q.w));
}

PyObject* GetType(PyObject*, PyObject* args)
{
	int pid = 0;
	if (!Args(args, "i:GetType", &pid))
		return nullptr;
	std::string type, subType;
	im::GetType(pid, type, subType);
	PyObject* first = Text(type);
	// The sub-type str is made only when the first succeeded; if either fails, the first is
	// released and the pending error returned.
	PyObject* second = first ? Text(subType) : nullptr;
	if (!second) {
		Py_XDECREF(first);
		return nullptr;
	}
	// N hands both new references to the tuple, so neither is released here.
	return Py_BuildValue("(NN)", first, second);
}

PyObject* GetItemsInSphere(PyObject*, PyObject* args)
{
	double c[3] = {}, radius = 0.0;
	STextArg type, subType;
	if (!Args(args, "dddd|O&O&:GetItemsInSphere", &c[0], &c[1], &c[2], &radius, TextArg, &type, TextArg, &subType))
		return nullptr;
	base::TArray<int32_t> ids;
	// An omitted type or sub-type goes to the item system as null rather than as empty text.
	im::GetItemsInSphere(c, radius, Given(type), Given(subType), ids);
	PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(ids.GetSize()));
	for (uint32_t i = 0; tuple && i < ids.GetSize(); ++i) {
		PyObject* id = PyLong_FromLong(ids[i]);
		if (!id) {
			// Releasing the partial tuple also releases the ids already stored in it.
			Py_DECREF(tuple);
			return nullptr;
		}
		PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), id);
	}
	return tuple;
}

PyObject* OpenItemODBKey(PyObject*, PyObject* args)
{
	int pid = 0;
	STextArg section;
	if (!Args(args, "iO&:OpenItemODBKey", &pid, TextArg, &section))
		return nullptr;
	return PyLong_FromLong(im::OpenItemODBKey(pid, section.text));
}

PyObject* OpenODBKey(PyObject*, PyObject* args)
{
	STextArg path;
	if (!Args(args, "O&:OpenODBKey", TextArg, &path))
		return nullptr;
	return PyLong_FromLong(im::OpenODBKey(path.text));
}

PyObject* GetODBKey(PyObject*, PyObject* args)
{
	int pid = 0;
	if (!Args(args, "i:GetODBKey", &pid))
		return nullptr;
	return PyLong_FromLong(im::GetODBKey(pid));
}

PyObject* QueryODBValue(PyObject*, PyObject* args)
{
	int key = 0;
	STextArg name;
	if (!Args(args, "iO&:QueryValue", &key, TextArg, &name))
		return nullptr;
	base::CVariant value;
	// A failed query or a missing script system gives None, not an error.
	if (!im::QueryODBValue(key, name.text, value) || !IScriptSystem::m_pSingleton)
		Py_RETURN_NONE;
	PyObject* result = IScriptSystem::m_pSingleton->VariantToPyObject(value);
	// A null conversion with no error pending also gives None; with an error pending the error is
	// raised.
	if (!result && !PyErr_Occurred())
		Py_RETURN_NONE;
	return result;
}

PyObject* GetPropertyValues(PyObject*, PyObject* args)
{
	int pid = 0;
	if (!Args(args, "i:GetPropertyValues", &pid))
		return nullptr;
	std::vector<std::pair<std::string, base::CVariant>> values;
	std::string reason;
	if (!im::GetPropertyValues(pid, values, reason))
		return SetPythonErrorF(PyExc_RuntimeError, "%s", reason.c_str());
	PyObject* dict = PyDict_New();
	if (!dict)
		return nullptr;
	for (const auto& [name, value] : values) {
		// Entries that cannot be converted are left out.
		PyObject* key = Text(name);
		PyObject* item = key && IScriptSystem::m_pSingleton ? IScriptSystem::m_pSingleton->VariantToPyObject(value) : nullptr;
		// A failed key, conversion or insert is cleared and that entry skipped, so the dict may
		// hold fewer entries than values.
		if (!key || !item || PyDict_SetItem(dict, key, item) != 0)
			PyErr_Clear();
		// PyDict_SetItem keeps references of its own, so both are released in every case.
		Py_XDECREF(key);
		Py_XDECREF(item);
	}
	return dict;
}

PyObject* SetPropertyValue(PyObject*, PyObject* args)
{
	int pid = 0;
	STextArg name;
	PyObject* value = nullptr;
	if (!Args(args, "iO&O:SetPropertyValue", &pid, TextArg, &name, &value))
		return nullptr;
	// An unknown property name (a negative index) or a missing script system makes the call do
	// nothing and still return None.
	const int index = im::FindProperty(pid, name.text);
	if (index >= 0 && IScriptSystem::m_pSingleton)
		im::SetPropertyValue(pid, index, IScriptSystem::m_pSingleton->PyObjectToVariant(value));
	Py_RETURN_NONE;
}

PyObject* InitItemFilters(PyObject*, PyObject* args)
{
	// The empty format refuses any argument.
	if (!Args(args, ":InitItemFilters"))
		return nullptr;
	im::InitItemFilters();
	Py_RETURN_NONE;
}

PyObject* GetWeight(PyObject*, PyObject* args)
{
	int key = 0;
	if (!Args(args, "i:GetWeight", &key))
		return nullptr;
	return PyLong_FromLong(im::GetWeight(key));
}

PyObject* GetWeightConstraint(PyObject*, PyObject* args)
{
	int key = 0;
	if (!Args(args, "i:GetWeightConstraint", &key))
		return nullptr;
	return PyLong_FromLong(im::GetWeightConstraint(key));
}

#define KQ_FN(name) {#name, name, METH_VARARGS, nullptr}
// KQ_FN uses each C function's name as its Python name, so renaming a function here renames it for
// scripts.
PyMethodDef g_Functions[] = {
    KQ_FN(createItem),
    KQ_FN(deleteItem),
    KQ_FN(showItem),
    KQ_FN(hideItem),
    KQ_FN(SetOwner),
    KQ_FN(GetOwner),
    KQ_FN(SetUserValue),
    KQ_FN(GetUserValue),
    KQ_FN(SetByteUserValue),
    KQ_FN(GetByteUserValue),
    KQ_FN(SetPosition),
    KQ_FN(GetPosition),
    KQ_FN(GetOrientation),
    KQ_FN(GetType),
    KQ_FN(GetItemsInSphere),
    KQ_FN(OpenItemODBKey),
    KQ_FN(OpenODBKey),
    KQ_FN(GetODBKey),
    KQ_FN(QueryODBValue),
    KQ_FN(GetPropertyValues),
    KQ_FN(SetPropertyValue),
    KQ_FN(InitItemFilters),
    KQ_FN(GetWeight),
    KQ_FN(GetWeightConstraint),
    {nullptr, nullptr, 0, nullptr},
};
#undef KQ_FN

}  // namespace

// Returns the table itself, ending in its all-null entry; the const keeps callers from changing
// it.
const PyMethodDef* ItemModuleMethods() { return g_Functions; }

}  // namespace script
