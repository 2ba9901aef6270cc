// The implementation of IScriptSystem (ScriptSystem.h).
#pragma once

#include "base/Array.h"
#include "script/ScriptSystem.h"

class CScriptSystem : public IScriptSystem
{
public:
	CScriptSystem();
	~CScriptSystem() override;
	CScriptSystem(const CScriptSystem&) = delete;
	CScriptSystem& operator=(const CScriptSystem&) = delete;

	void Init() override;
	void Finalize() override;
	void Free() override;
	void SetMainScript(CScript* script) override { m_pMainScript = script; }
	CScript* GetMainScript() override { return m_pMainScript; }
	CScript* CreateScript(base::IFile* file) override;
	const char* GetPythonOutput() override;
	void ShowPythonOutput() override;
	void ExecString(const char* text, int32_t unused) override;
	void AddDataTypeName(const char* name, uint32_t code) override;
	// Runs on the script thread only. Loads each library of the folder whose name ends in the
	// plug-in suffix and is letters, digits and underscores, once the folder and the file pass the
	// ownership and write checks, and runs its init entry; a library without that entry is
	// unloaded at once.
	void LoadExtensions(const char* folder) override;
	// Calls each kept library's free entry, where it has one, and moves the library to
	// m_FreedLibraries; they are unloaded here only when no interpreter is initialised, since a
	// running one may still reach their code.
	void FreeExtensions() override;
	void RemoveExtensionModule(int id) override;
	int AddExtensionModule(const char* name, const PyMethodDef* methods, const SScriptConstant* constants) override;
	PyObject* BuildLongTuple(const base::TArray<int32_t>* array) override;
	PyObject* BuildLongTuple(const base::TArray<uint32_t>* array) override;
	PyObject* BuildValue(const char* format, ...) override;
	PyObject* VariantToPyObject(const base::CVariant& value) override;
	base::CVariant PyObjectToVariant(PyObject* object) override;

	// Libraries loaded and kept for FreeExtensions, in load order.
	uint32_t GetExtensionLibraryCount() const { return m_ExtensionLibraries.GetSize(); }
	CScript* GetBootstrapScript() const { return m_pBootstrapScript; }

private:
	void StartInterpreter();
	void InitModules();
	void ExecuteExtensionModule(const SExtensionModule& record);
	void ReplaceModuleSearchPath(const char* folder);
	void RunBootstrap();
	void ReleaseModuleInterfaces();
	// dlclose of the libraries FreeExtensions is done with; only once no
	// interpreter runs that could still reach their code.
	void UnloadFreedLibraries();

	// Libraries whose init entry ran, in load order; FreeExtensions empties it.
	base::TArray<void*> m_ExtensionLibraries{kPlugInLibraryCapacity};
	CScript* m_pMainScript = nullptr;       // not owned
	CScript* m_pBootstrapScript = nullptr;  // owned
	// Libraries FreeExtensions is done with, held until UnloadFreedLibraries closes them.
	base::TArray<void*> m_FreedLibraries{kPlugInLibraryCapacity};
};
