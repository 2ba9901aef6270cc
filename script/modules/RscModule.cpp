// The module "rsc" over the resource system's script functions
// (engine/rsc/RscScript.h): groups, script resources, file names and the
// string table.
#include "script/ScriptInternal.h"

#include "engine/rsc/RscScript.h"

#include <string>
#include <vector>

namespace script {

namespace {

namespace rs = rsc::script;

// This holds -1 until RegisterRscModule stores the id that AddBuiltInModule returns.
// ReleaseRscModule passes whatever is stored here, so a release before any registration passes -1.
int g_iModuleId = -1;

PyObject* CreateGroup(PyObject*, PyObject* args)
{
	STextArg group;
	// The id is optional ("|i"), so CreateGroup('x') uses rs::kDefaultGroupId.
	int id = rs::kDefaultGroupId;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&|i:CreateGroup", TextArg, &group, &id))
		return nullptr;
	rs::CreateGroup(group.text, id);
	Py_RETURN_NONE;
}

PyObject* DestroyGroup(PyObject*, PyObject* args)
{
	STextArg group;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:DestroyGroup", TextArg, &group))
		return nullptr;
	rs::DestroyGroup(group.text);
	Py_RETURN_NONE;
}

PyObject* ImportDirectory(PyObject*, PyObject* args)
{
	STextArg group, folder;
	// The flags are optional and default to 0. Group and folder are both required and go through
	// the TextArg converter.
	int flags = 0;
	if (!CheckScriptThread() ||
	    !PyArg_ParseTuple(args, "O&O&|i:ImportDirectory", TextArg, &group, TextArg, &folder, &flags))
		return nullptr;
	rs::ImportDirectory(group.text, folder.text, flags);
	Py_RETURN_NONE;
}

// ImportFile, SetCreateFileDirectory, DefineLanguage and SetLanguage.
PyObject* Nothing(PyObject*, PyObject*) { Py_RETURN_NONE; }

PyObject* FindScriptResource(PyObject*, PyObject* args)
{
	STextArg group, file;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&O&:FindScriptResource", TextArg, &group, TextArg, &file))
		return nullptr;
	// The lookup result is returned as a Python int as it stands, with no check on its value.
	return PyLong_FromLong(rs::FindScriptResource(group.text, file.text));
}

PyObject* LoadScriptResource(PyObject*, PyObject* args)
{
	STextArg group, file;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&O&:LoadScriptResource", TextArg, &group, TextArg, &file))
		return nullptr;
	// On failure this returns None rather than raising. On success the size is passed explicitly,
	// so content with embedded zero bytes is kept whole.
	std::string content;
	if (!rs::LoadScriptResource(group.text, file.text, content))
		Py_RETURN_NONE;
	return TextToPython(content.data(), content.size());
}

PyObject* FindGroup(PyObject*, PyObject* args)
{
	STextArg group;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:FindGroup", TextArg, &group))
		return nullptr;
	return PyLong_FromLong(rs::FindGroup(group.text));
}

PyObject* GetFileNames(PyObject*, PyObject* args)
{
	STextArg group;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:GetFileNames", TextArg, &group))
		return nullptr;
	// An empty list gives an empty tuple. If PyTuple_New fails, the loop never runs and nullptr is
	// returned.
	const std::vector<base::CString> names = rs::GetFileNames(group.text);
	PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(names.size()));
	for (size_t i = 0; tuple && i < names.size(); ++i) {
		PyObject* name = TextToPython(names[i].c_str(), names[i].length());
		// If one name fails to convert, Py_CLEAR frees the tuple together with the items already
		// stored and sets it to null, so the error propagates. PyTuple_SET_ITEM takes over the
		// reference to each name, so no name is released here.
		if (!name) {
			Py_CLEAR(tuple);
			break;
		}
		PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), name);
	}
	return tuple;
}

PyObject* StringTableLoad(PyObject*, PyObject* args)
{
	STextArg table, language;
	// The language argument is optional. When it is omitted, language.text keeps whatever STextArg
	// holds by default.
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&|O&:LoadStringTable", TextArg, &table, TextArg, &language))
		return nullptr;
	rs::StringTableLoad(table.text, language.text);
	Py_RETURN_NONE;
}

PyObject* StringTableWriteUnknowns(PyObject*, PyObject* args)
{
	STextArg file;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:StringTableWriteUnknowns", TextArg, &file))
		return nullptr;
	rs::StringTableWriteUnknowns(file.text);
	Py_RETURN_NONE;
}

PyObject* GetString(PyObject*, PyObject* args)
{
	STextArg key;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:GetString", TextArg, &key))
		return nullptr;
	// The lookup returns a base::CString by value, so c_str() stays valid through the conversion.
	const base::CString text = rs::GetString(key.text);
	return TextToPython(text.c_str(), text.length());
}

PyObject* GetStringXML(PyObject*, PyObject* args)
{
	STextArg key;
	if (!CheckScriptThread() || !PyArg_ParseTuple(args, "O&:GetString", TextArg, &key))
		return nullptr;
	const base::CString text = rs::GetStringXML(key.text);
	return TextToPython(text.c_str(), text.length());
}

// ImportFile, SetCreateFileDirectory, DefineLanguage and SetLanguage all map to Nothing. They
// accept any arguments and always return None.
PyMethodDef g_Functions[] = {
	{"CreateGroup", CreateGroup, METH_VARARGS, nullptr},
	{"DestroyGroup", DestroyGroup, METH_VARARGS, nullptr},
	{"ImportDirectory", ImportDirectory, METH_VARARGS, nullptr},
	{"ImportFile", Nothing, METH_VARARGS, nullptr},
	{"SetCreateFileDirectory", Nothing, METH_VARARGS, nullptr},
	{"DefineLanguage", Nothing, METH_VARARGS, nullptr},
	{"SetLanguage", Nothing, METH_VARARGS, nullptr},
	{"FindScriptResource", FindScriptResource, METH_VARARGS, nullptr},
	{"LoadScriptResource", LoadScriptResource, METH_VARARGS, nullptr},
	{"FindGroup", FindGroup, METH_VARARGS, nullptr},
	{"GetFileNames", GetFileNames, METH_VARARGS, nullptr},
	{"StringTableLoad", StringTableLoad, METH_VARARGS, nullptr},
	{"StringTableWriteUnknowns", StringTableWriteUnknowns, METH_VARARGS, nullptr},
	{"GetString", GetString, METH_VARARGS, nullptr},
	{"GetStringXML", GetStringXML, METH_VARARGS, nullptr},
	{nullptr, nullptr, 0, nullptr},
};

// The module's constants, made once from the resource system's table.
const SScriptConstant* Constants()
{
	// The local static is built on the first call only, and C++ makes that initialisation happen
	// once even across threads. The vector lives until program exit, so the pointer from data()
	// stays valid for the registered module.
	static std::vector<SScriptConstant> s_Table = [] {
		std::vector<SScriptConstant> table;
		for (int i = 0; i < rs::kConstantCount; ++i)
			table.push_back({SScriptConstant::TYPE_INT, rs::kConstants[i].name, 0, rs::kConstants[i].value, 0.0f});
		// The entry with a null name ends the constant list. The table therefore holds
		// rs::kConstantCount + 1 entries.
		table.push_back({SScriptConstant::TYPE_INT, nullptr, 0, 0, 0.0f});
		return table;
	}();
	return s_Table.data();
}

}  // namespace

// This must run before ReleaseRscModule so that the stored id is a real one.
void RegisterRscModule() { g_iModuleId = AddBuiltInModule("rsc", g_Functions, Constants()); }

void ReleaseRscModule() { RemoveBuiltInModule(g_iModuleId); }

}  // namespace script
