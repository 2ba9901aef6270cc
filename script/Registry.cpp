// The module registry and the creation of one module with its constants.
#include "script/CScriptSystem.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "script/ScriptInternal.h"

#include <cstring>

using script::CScriptSystemInternal;
using script::FatalErrorIf;

// Only records the module; InitModules later creates a module from every in-use record. The id is
// the record's index: the first freed record is reused, otherwise one is appended. Example:
// records [A in use, B freed] give the new module id 1 and overwrite B; with both in use it gets
// id 2. The result is -1 off the script thread, without a companion, for an empty name, or when
// the array did not grow.
int CScriptSystem::AddExtensionModule(const char* name, const PyMethodDef* methods, const SScriptConstant* constants)
{
	CScriptSystemInternal* internal = CScriptSystemInternal::m_pInstance;
	if (!internal || !script::OnScriptThread("IScriptSystem::AddExtensionModule"))
		return -1;
	if (!name || !name[0]) {
		base::BrellAssert(1, "AddExtensionModule: a module needs a name");
		return -1;
	}
	SExtensionModule record{};
	// The name is cut to the record's buffer, so an over-long name is stored shortened.
	snprintf(record.name, sizeof record.name, "%s", name);
	record.bInUse = true;
	record.pMethods = methods;
	record.pConstants = constants;
	base::TArray<SExtensionModule>& modules = internal->m_Modules;
	for (uint32_t i = 0; i < modules.GetSize(); ++i) {
		if (!modules[i].bInUse) {
			modules[i] = record;
			return static_cast<int>(i);
		}
	}
	const uint32_t id = modules.GetSize();
	modules.Add(record);
	// A failed Add leaves the size unchanged, and this comparison turns that into -1.
	return modules.GetSize() > id ? static_cast<int>(id) : -1;
}

// Only marks the record free so its index can be handed out again; a module already created from
// it stays in sys.modules. Ids outside the array are reported and ignored.
void CScriptSystem::RemoveExtensionModule(int id)
{
	CScriptSystemInternal* internal = CScriptSystemInternal::m_pInstance;
	if (!internal || !script::OnScriptThread("IScriptSystem::RemoveExtensionModule"))
		return;
	const int size = static_cast<int>(internal->m_Modules.GetSize());
	if (id < 0 || id >= size) {
		base::BrellAssert(1, "RemoveExtensionModule: illegal module id %d (size %d)", id, size);
		return;
	}
	internal->m_Modules[static_cast<uint32_t>(id)].bInUse = false;
}

namespace script {

namespace {

// A constant's value object; null (reported) for an unknown type.
PyObject* ConstantValue(const SScriptConstant& constant)
{
	switch (constant.type) {
	case SScriptConstant::TYPE_LONG:
		return PyLong_FromLong(constant.longValue);
	case SScriptConstant::TYPE_INT:
		return PyLong_FromLong(constant.intValue);
	case SScriptConstant::TYPE_FLOAT:
		return PyFloat_FromDouble(static_cast<double>(constant.floatValue));
	default:
		base::BrellAssert(1, "ExecuteExtensionModule: %s has unknown value type", constant.name);
		return nullptr;
	}
}

// Walks the table up to the entry with a null name; a null table adds nothing. Each valid constant
// becomes a dictionary entry named by its text. A failure to build or store one is reported as
// fatal, and the walk goes on with the next constant.
void AddConstants(PyObject* dictionary, const SScriptConstant* constants)
{
	for (const SScriptConstant* c = constants; c && c->name; ++c) {
		// For a type outside the known range, ConstantValue is called only for its report, and the
		// constant is skipped.
		if (c->type < SScriptConstant::TYPE_LONG || c->type > SScriptConstant::TYPE_FLOAT) {
			ConstantValue(*c);
			continue;
		}
		PyObject* value = ConstantValue(*c);
		PyObject* name = TextToPython(c->name);
		if (!value || !name) {
			PyErr_Clear();
			FatalErrorIf(1, "cannot create a constant, invalid values");
		} else if (PyDict_SetItem(dictionary, name, value) != 0 || PyErr_Occurred()) {
			PyErr_Clear();
			FatalErrorIf(1, "cannot create a constant, python error");
		}
		// PyDict_SetItem takes its own references, so both temporaries are dropped whatever
		// happened.
		Py_XDECREF(value);
		Py_XDECREF(name);
	}
}

}  // namespace

int AddBuiltInModule(const char* name, const PyMethodDef* methods, const SScriptConstant* constants)
{
	return IScriptSystem::m_pSingleton ? IScriptSystem::m_pSingleton->AddExtensionModule(name, methods, constants)
	                                   : -1;
}

// Resetting id makes a second call a no-op, so an index that was freed and then reused is not
// freed again.
void RemoveBuiltInModule(int& id)
{
	if (id != -1 && IScriptSystem::m_pSingleton)
		IScriptSystem::m_pSingleton->RemoveExtensionModule(id);
	id = -1;
}

// Everything Python keeps pointers to lives in one heap-allocated SModuleStorage, whose address
// stays put while m_ModuleStorage grows. The method table is copied and gets a null sentinel. The
// result is a new reference, and sys.modules holds one more.
PyObject* CreateModule(const char* name, const PyMethodDef* methods, const SScriptConstant* constants)
{
	CScriptSystemInternal* internal = CScriptSystemInternal::m_pInstance;
	if (!internal || !name)
		return nullptr;
	auto storage = std::make_unique<SModuleStorage>();
	snprintf(storage->name, sizeof storage->name, "%s", name);
	for (const PyMethodDef* m = methods; m && m->ml_name; ++m) {
		PyMethodDef copy = *m;
		// Python 3 has no "old" argument style: one argument, passed as it is.
		if (copy.ml_flags == 0)
			copy.ml_flags = METH_O;
		storage->methods.push_back(copy);
	}
	storage->methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
	// m_size -1 gives the module no per-module state.
	storage->def = PyModuleDef{PyModuleDef_HEAD_INIT, storage->name, nullptr, -1, storage->methods.data(),
	                           nullptr, nullptr, nullptr, nullptr};

	PyObject* module = PyModule_Create(&storage->def);
	PyObject* dictionary = module ? PyModule_GetDict(module) : nullptr;
	if (!module || !dictionary) {
		PyErr_Clear();
		Py_XDECREF(module);
		FatalErrorIf(1, "cann't initialize module");
		return nullptr;
	}
	// Taken before the move: moving the unique_ptr leaves the storage itself where it is, so the
	// pointer stays valid.
	const char* moduleName = storage->name;
	// Storage is kept only for a created module; on the failure path above, the unique_ptr frees
	// it.
	internal->m_ModuleStorage.push_back(std::move(storage));
	AddConstants(dictionary, constants);
	if (PyDict_SetItemString(PyImport_GetModuleDict(), moduleName, module) != 0) {
		PyErr_Clear();
		FatalErrorIf(1, "cann't initialize module");
	}
	return module;
}

}  // namespace script
