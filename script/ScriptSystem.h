// The script system: the embedded Python 3.11 interpreter that runs the game
// rules, the registry of the engine's extension modules, script objects and
// the conversions between engine values and Python values.
//
// IScriptSystem (implemented by CScriptSystem) is one process-wide singleton.
// Subsystems register their modules with AddExtensionModule before Init (one
// that may be made before the script system waits for its start through
// AddStartListener); Init starts the interpreter isolated from the
// environment (UTF-8 mode, no site import, no signal handlers, no bytecode
// files), creates every registered module in index order, sets the module
// search path to "$0\Bin\python" followed by Python's standard library and
// runs "$0\Bin\python\Bootstrap.py" (its Init(1) on a dedicated server,
// Init(0) elsewhere). Finalize runs the bootstrap's Free(), releases the
// built-in modules and ends the interpreter; Init may run again afterwards.
//
// Every script error ends in one report: the traceback is captured from the
// interpreter's error stream and raised through CApp::BrellAssert as data,
// never as a format. Text crosses the boundary as UTF-8; bytes that are not
// valid UTF-8 travel as surrogate escapes and come back unchanged.
//
// Extension libraries are "NAME_PlugIn.so" files of the plug-in folder with
// an extern "C" InitPythonExtension (called once after loading) and an
// optional FreePythonExtension (called by FreeExtensions); a library is
// unloaded only after the interpreter has ended, and a library or folder that
// others may write to, or that belongs to another user, is refused.
//
// Threads: everything runs on the thread that created the singleton; calls
// from any other thread are refused with a log line. The interpreter holds
// its lock on that thread for its whole life.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/String.h"
#include "base/Variant.h"

#include <cstdarg>
#include <cstdint>

// Python's own type names, so that callers need not include Python.h.
typedef struct _object PyObject;
struct PyMethodDef;

namespace base {
class CInstanceMill;
class IFile;
}  // namespace base

constexpr int kModuleNameChars = 99;          // a longer module name is cut
constexpr uint32_t kModuleRegistryCapacity = 16;
constexpr int kScriptFileNameChars = 255;
constexpr int kScriptModuleNameChars = 63;    // a longer module name is cut
constexpr int kExecStringChars = 1023;        // longer text is refused
constexpr int kMaxCallArguments = 16;         // arguments CallFunction builds
constexpr int kAttributePathChars = 255;      // of a CallAttributeFunction path
constexpr int kPythonOutputCapacity = 16384;  // the error-stream capture keeps at most 16383 characters
constexpr uint32_t kPlugInLibraryCapacity = 16;
constexpr int kStartListenerCapacity = 8;     // listeners waiting for Init at once
constexpr const char* kScriptFolder = "$0\\Bin\\python";
constexpr const char* kBootstrapScript = "$0\\Bin\\python\\Bootstrap.py";

// One entry of a module's constants table.
struct SScriptConstant
{
	enum EType : int32_t
	{
		TYPE_LONG = 0,  // types 0 and 1 both make a Python int
		TYPE_INT = 1,
		TYPE_FLOAT = 2,
	};
	int32_t type;
	const char* name;
	int32_t longValue;  // read by TYPE_LONG
	int32_t intValue;   // read by TYPE_INT
	float floatValue;   // read by TYPE_FLOAT
};

// One record of the module registry; its index is the module id.
struct SExtensionModule
{
	char name[kModuleNameChars + 1];
	bool bInUse;
	const PyMethodDef* pMethods;       // ended by an entry with a null name
	const SScriptConstant* pConstants;  // ended by an entry with a null name, or null
};

// The entry points of an extension library (declared extern "C" there).
using InitPythonExtensionProc = void (*)(base::CInstanceMill* objects);
using FreePythonExtensionProc = void (*)();

// One Python source file made into a Python module named after the file (the
// text after the last "\" or "/" up to the first dot). Its top level runs once
// when the script system creates it; afterwards the engine runs text in its
// namespace or calls its functions. The module stays in sys.modules after the
// object is released. A script made in one run of the interpreter does
// nothing in a later run.
class CScript : public base::IBCom
{
public:
	~CScript() override;

	// Runs the formatted text in the module's namespace. Text longer than
	// kExecStringChars is reported and not run. False when it did not run or
	// raised (which is reported).
	virtual bool ExecPythonString(const char* format, ...) __attribute__((format(printf, 2, 3)));
	// Calls the module's attribute `name` with arguments built by a value
	// format (units s z i I l k L K f d O N and parentheses; "l" and "k" take
	// 32-bit values, "L" and "K" 64-bit ones; "(sk)" and "sk" both give two
	// arguments, "()" or null none). The result, or null when the name is
	// missing (silently), the call raised or the arguments could not be built
	// (both reported), or it returned None. Pass the result to one of the
	// ResultTo conversions, which release it.
	virtual PyObject* CallFunction(const char* name, const char* format, ...);
	// As CallFunction, for the function an attribute path names from the
	// module ("Items.Door.DispatchEvent"): names of letters, digits and
	// underscores only, else nothing is called (logged).
	PyObject* CallAttributeFunction(const char* path, const char* format, ...);
	// Whether the module has a Python function (def or lambda) of that name.
	virtual bool HasFunction(const char* name);
	// An int result's value; 0 with *converted false for anything else or a
	// value beyond 64 bits. Releases the result.
	virtual int64_t ResultToInt(PyObject* result, bool* converted = nullptr);
	// A float result's value; 0.0 with *converted false for anything else.
	virtual double ResultToFloat(PyObject* result, bool* converted = nullptr);
	// A str result's UTF-8 text; false, with out empty, for anything else.
	virtual bool ResultToString(PyObject* result, base::CString& out);

	const char* GetFileName() const { return m_FileName; }
	const char* GetModuleName() const { return m_ModuleName; }

protected:
	// Binds the module and runs the source's top level; called once.
	virtual void InitModuleDictionary();

private:
	friend class CScriptSystem;
	static constexpr int kNameSlots = 8;
	static constexpr int kNameSlotChars = 63;
	struct SNameSlot
	{
		const char* pCaller;  // the pointer the name came by
		char text[kNameSlotChars + 1];
		PyObject* pKey;       // one reference
		PyObject* pFound;     // borrowed from the dictionary while it is at uVersion
		uint64_t uVersion;    // the dictionary's version at the look-up, 0: none
	};

	CScript(const char* fileName, const char* moduleName, char* source);
	// Whether the script may reach the interpreter now; reports why not.
	__attribute__((visibility("hidden"))) bool Usable() const;
	// The interned name for a look-up (a new reference); names a caller
	// passes again by the same pointer are found without hashing. slot
	// receives the name's slot, null when the name has none.
	__attribute__((visibility("hidden"))) PyObject* FunctionKey(const char* name, SNameSlot** slot);
	// The module's attribute of that name, a new reference; null (no error
	// left set) when it has none. Looked up anew whenever the module's
	// dictionary changed since the slot's last look-up.
	__attribute__((visibility("hidden"))) PyObject* FindFunction(const char* name);
	// Calls the function (whose reference it takes) with arguments of the
	// value format; as CallFunction's result.
	__attribute__((visibility("hidden"))) PyObject* CallObject(PyObject* function, const char* format, va_list* args);

	char m_FileName[kScriptFileNameChars + 1] = {};
	char m_ModuleName[kScriptModuleNameChars + 1] = {};
	char* m_pSource;           // owned, from the pooled allocator
	PyObject* m_pDictionary = nullptr;  // the module's, alive while m_pModule is
	PyObject* m_pModule = nullptr;      // one reference
	uint32_t m_uRun = 0;                // the interpreter run it belongs to
	SNameSlot m_NameSlots[kNameSlots] = {};
	int m_iNextNameSlot = 0;
};

class IScriptSystem;

// Told at the start of every Init, before the modules are made: a subsystem
// made before the script system registers its modules then.
class IScriptStartListener
{
public:
	virtual void OnScriptStart(IScriptSystem& scripts) = 0;

protected:
	~IScriptStartListener() = default;
};

class IScriptSystem
{
public:
	static IScriptSystem* m_pSingleton;
	// Listeners outlive any one script system; a listener is told until it
	// is removed (it may remove itself when told). False, reported, when
	// kStartListenerCapacity listeners wait already; adding one twice keeps one.
	static bool AddStartListener(IScriptStartListener* listener);
	static void RemoveStartListener(IScriptStartListener* listener);
	static void CreateSingleton();
	static void DeleteSingleton();
	// Both report "Brell3D Singleton object does not exist" when there is none.
	static IScriptSystem& GetSingleton();
	static IScriptSystem* GetSingletonPtr();

	virtual ~IScriptSystem();

	virtual void Init() = 0;
	virtual void Finalize() = 0;
	// Runs the bootstrap's Free() and releases the bootstrap script.
	virtual void Free() = 0;
	// The main script is not owned: its creator releases it.
	virtual void SetMainScript(CScript* script) = 0;
	virtual CScript* GetMainScript() = 0;
	// Reads the file and makes it a script (its top level runs); null, after
	// a report, when the interpreter is not running, the file is missing or
	// unreadable, holds a NUL byte, has no module name, or names a module
	// that was not made by CreateScript ("sys", "MsgSys").
	virtual CScript* CreateScript(base::IFile* file) = 0;
	// The captured error-stream text, which is emptied.
	virtual const char* GetPythonOutput() = 0;
	// Reports the captured text, if any, and empties it.
	virtual void ShowPythonOutput() = 0;
	// Runs the text as it stands in the main script's namespace; null or ""
	// does nothing.
	virtual void ExecString(const char* text, int32_t unused) = 0;
	// Adds name -> code to the data-type names of the module "DI".
	virtual void AddDataTypeName(const char* name, uint32_t code) = 0;
	// Loads the extension libraries of a folder ("$0" expanded).
	virtual void LoadExtensions(const char* folder) = 0;
	// Calls each library's FreePythonExtension; the libraries are unloaded
	// once the interpreter has ended.
	virtual void FreeExtensions() = 0;
	// Frees the record for reuse; an id outside the registry is reported.
	virtual void RemoveExtensionModule(int id) = 0;
	// Registers a module that Init creates; the module id (the record's
	// index: the first free record, else a new one).
	virtual int AddExtensionModule(const char* name, const PyMethodDef* methods, const SScriptConstant* constants) = 0;
	// A tuple of the elements as Python ints; null for a null array.
	virtual PyObject* BuildLongTuple(const base::TArray<int32_t>* array) = 0;
	virtual PyObject* BuildLongTuple(const base::TArray<uint32_t>* array) = 0;
	// A value built by a value format (see CScript::CallFunction): one unit
	// gives that value, several a tuple, none None. Null with an error pending
	// when it cannot be built.
	virtual PyObject* BuildValue(const char* format, ...) = 0;
	// A new reference; null, after a report, for an empty variant.
	virtual PyObject* VariantToPyObject(const base::CVariant& value) = 0;
	// int (within 32 bits: int, else within 64 bits: int64), float (double),
	// str (string); anything else, a larger int included, gives an empty
	// variant and leaves no error pending.
	virtual base::CVariant PyObjectToVariant(PyObject* object) = 0;
};
