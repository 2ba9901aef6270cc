// Helpers of the script tests: a fixture with an install root of its own, a
// game database with its message object and the script system; scripts
// written into "$0\Bin\python" and made script objects; expressions
// evaluated in a script's module, shown as repr() or as "Type: message".
#pragma once

#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "engine/rsc/tests/RscTestUtil.h"
#include "script/ScriptInternal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace scripttest {

namespace fs = std::filesystem;

constexpr const char* kQuietBootstrap = "def Init(server):\n    pass\n\ndef Free():\n    pass\n";

// The pending exception as "Type: message", cleared; "" when there is none.
inline std::string TakeError()
{
	if (!PyErr_Occurred())
		return "";
	PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
	PyErr_Fetch(&type, &value, &traceback);
	PyErr_NormalizeException(&type, &value, &traceback);
	std::string text = type ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "?";
	if (PyObject* message = value ? PyObject_Str(value) : nullptr) {
		if (const char* utf8 = PyUnicode_AsUTF8(message))
			text += std::string(": ") + utf8;
		Py_DECREF(message);
	}
	PyErr_Clear();
	Py_XDECREF(type);
	Py_XDECREF(value);
	Py_XDECREF(traceback);
	return text;
}

// The repr of a new reference (released), or the pending error.
inline std::string Show(PyObject* value)
{
	if (!value)
		return TakeError();
	PyObject* repr = PyObject_Repr(value);
	Py_DECREF(value);
	if (!repr)
		return TakeError();
	PyObject* bytes = PyUnicode_AsEncodedString(repr, "utf-8", "backslashreplace");
	Py_DECREF(repr);
	std::string text = bytes ? PyBytes_AS_STRING(bytes) : "?";
	Py_XDECREF(bytes);
	return text;
}

class CScriptTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_pSavedConfig = base::pFrameworkConfig;
		m_Config.lognoconsole = 1;
		base::pFrameworkConfig = &m_Config;
		m_bSavedServer = base::blGlobal.bIsServer;
		gdb::IGameDataBase::CreateSingleton();
		m_pMsgSys = new CMsgSys();
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, m_pMsgSys);
		IScriptSystem::CreateSingleton();
		fs::create_directories(PythonFolder());
	}
	void TearDown() override
	{
		for (CScript* script : m_Scripts)
			script->Release();
		m_Scripts.clear();
		if (IScriptSystem::m_pSingleton) {
			IScriptSystem::m_pSingleton->FreeExtensions();
			IScriptSystem::m_pSingleton->Finalize();
		}
		IScriptSystem::DeleteSingleton();
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, nullptr);
		m_pMsgSys->Release();
		gdb::IGameDataBase::DeleteSingleton();
		base::blGlobal.bIsServer = m_bSavedServer;
		base::pFrameworkConfig = m_pSavedConfig;
	}

	IScriptSystem& Scripts() { return *IScriptSystem::m_pSingleton; }
	fs::path PythonFolder() const { return m_Root.root / "Bin" / "python"; }

	// Init with a bootstrap script of that text (none for null).
	void Start(const char* bootstrap = kQuietBootstrap)
	{
		if (bootstrap)
			rsctest::CTempRoot::WriteAt(PythonFolder() / "Bootstrap.py", bootstrap);
		Scripts().Init();
	}

	// Writes "$0\Bin\python\<file>" and makes it a script object (released by
	// the fixture); null when CreateScript refuses it.
	CScript* Load(const std::string& file, const std::string& source)
	{
		rsctest::CTempRoot::WriteAt(PythonFolder() / file, source);
		const base::CString path = base::CreatePathName(("$0\\Bin\\python\\" + file).c_str());
		base::CStdFile* object = new base::CStdFile(path.c_str());
		CScript* script = Scripts().CreateScript(object);
		object->Release();
		if (script)
			m_Scripts.push_back(script);
		return script;
	}

	static PyObject* Dictionary(const CScript* script)
	{
		PyObject* module = PyImport_AddModule(script->GetModuleName());
		return module ? PyModule_GetDict(module) : nullptr;
	}
	// The repr of an expression in the script's module, or its error.
	static std::string Eval(const CScript* script, const char* expression)
	{
		PyObject* dictionary = Dictionary(script);
		return Show(PyRun_String(expression, Py_eval_input, dictionary, dictionary));
	}
	// Runs statements in the script's module: "" or the error.
	static std::string Exec(const CScript* script, const char* statements)
	{
		PyObject* dictionary = Dictionary(script);
		PyObject* result = PyRun_String(statements, Py_file_input, dictionary, dictionary);
		if (!result)
			return TakeError();
		Py_DECREF(result);
		return "";
	}

	rsctest::CTempRoot m_Root;
	base::CFrameworkConfig m_Config;
	std::vector<CScript*> m_Scripts;

private:
	base::CFrameworkConfig* m_pSavedConfig = nullptr;
	CMsgSys* m_pMsgSys = nullptr;
	bool m_bSavedServer = false;
};

}  // namespace scripttest
