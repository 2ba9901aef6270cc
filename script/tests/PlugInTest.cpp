// Python extension libraries of the plug-in folder, built by this folder's
// CMake (tests/plugin).
#include "script/CScriptSystem.h"
#include "script/tests/ScriptTestUtil.h"

namespace {

using scripttest::CScriptTest;
namespace fs = std::filesystem;

// The mode is 0755: the owner may do everything, while group and others may only read and enter or
// run. The refusals below come from the group-write and others-write bits that are added on top of
// it.
constexpr fs::perms kOwnerOnly = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;

// Fixture that builds a plug-in folder under the test root, fills it with copies of the prebuilt
// test libraries under chosen names and modes, and reaches the concrete script system.
class PlugIns : public CScriptTest
{
protected:
	// This is the folder that the tests name as "$0\bin\plugin" when they call LoadExtensions.
	fs::path Folder() const { return m_Root.root / "bin" / "plugin"; }
	// The mode is set after creation, so the folder gets exactly the mode asked for and not what
	// the process's umask left.
	void MakeFolder(fs::perms perms = kOwnerOnly)
	{
		fs::create_directories(Folder());
		fs::permissions(Folder(), perms);
	}
	// One built library can appear under several names because an existing target is overwritten.
	// The mode is then set explicitly, so each copy has the mode the test asks for, whatever the
	// copy left.
	void Put(const char* built, const std::string& name, fs::perms perms = kOwnerOnly)
	{
		const fs::path target = Folder() / name;
		fs::copy_file(fs::path(KQ_SCRIPT_PLUGIN_DIR) / built, target, fs::copy_options::overwrite_existing);
		fs::permissions(target, perms);
	}
	// Scripts() is cast to the concrete class to reach GetExtensionLibraryCount.
	CScriptSystem& System() { return static_cast<CScriptSystem&>(Scripts()); }
};

// Six files go in and only Extension_PlugIn.so stays loaded. NoInit_PlugIn.so loads but lacks its
// entry and is unloaded. The .dll is passed over. The hyphenated name is refused. The
// group-writable and world-writable copies are refused.
TEST_F(PlugIns, OnlyTrustedLibrariesWithTheirEntryAreKept)
{
	MakeFolder();
	Put("Extension_PlugIn.so", "Extension_PlugIn.so");
	Put("NoInit_PlugIn.so", "NoInit_PlugIn.so");
	Put("Extension_PlugIn.so", "Other_PlugIn.dll");
	Put("Extension_PlugIn.so", "bad-name_PlugIn.so");
	Put("Extension_PlugIn.so", "Shared_PlugIn.so", kOwnerOnly | fs::perms::group_write);
	Put("Extension_PlugIn.so", "Public_PlugIn.so", kOwnerOnly | fs::perms::others_write);
	// Collects the log lines written from here on, for the Contains checks.
	rsctest::CLogs logs;
	Scripts().LoadExtensions("$0\\bin\\plugin");
	EXPECT_EQ(System().GetExtensionLibraryCount(), 1u);
	EXPECT_TRUE(logs.Contains("ScriptSystem: adding python extensions from Extension_PlugIn.so"));
	EXPECT_TRUE(logs.Contains("PlugInTest: InitPythonExtension(registry)"));
	EXPECT_TRUE(logs.Contains("ScriptSystem: NoInit_PlugIn.so has no InitPythonExtension: unloaded"));
	EXPECT_TRUE(logs.Contains("[WARN] ScriptSystem: extension library 'bad-name_PlugIn.so' refused"));
	EXPECT_TRUE(logs.Contains("Shared_PlugIn.so may be written by other users: not loaded"));
	EXPECT_TRUE(logs.Contains("Public_PlugIn.so may be written by other users: not loaded"));
	// The .dll is not even mentioned in the log, unlike the refused .so files.
	EXPECT_FALSE(logs.Contains("Other_PlugIn.dll"));

	// The library's module is made with the engine's own.
	Start();
	// The import can only work if the library's InitPythonExtension registered its module before
	// Start.
	CScript* script = Load("UsesPlugIn.py", "import PlugInTest\nkept = PlugInTest.keep()\n");
	ASSERT_NE(script, nullptr);
	EXPECT_EQ(Eval(script, "PlugInTest.hello()"), "'hello from the plug-in'");

	// Freed before the interpreter ends, unloaded after it: the object it
	// handed out is released while the interpreter ends, by its own code.
	rsctest::CLogs freeing;
	// FreeExtensions runs each library's FreePythonExtension and empties the list. The object that
	// the script keeps in "kept" stays alive until Finalize releases it, as the next checks show.
	Scripts().FreeExtensions();
	EXPECT_EQ(System().GetExtensionLibraryCount(), 0u);
	EXPECT_TRUE(freeing.Contains("freeing python extensions for 1 runtime libs"));
	EXPECT_TRUE(freeing.Contains("PlugInTest: FreePythonExtension"));
	EXPECT_FALSE(freeing.Contains("PlugInTest: kept object released"));
	Scripts().Finalize();
	EXPECT_TRUE(freeing.Contains("PlugInTest: kept object released"));
}

// Even an owner-only library is skipped when its folder has the group-write bit. The check on the
// folder blocks the whole load, so InitPythonExtension never runs.
TEST_F(PlugIns, AFolderOthersMayWriteLoadsNothing)
{
	MakeFolder(kOwnerOnly | fs::perms::group_write);
	Put("Extension_PlugIn.so", "Extension_PlugIn.so");
	rsctest::CLogs logs;
	Scripts().LoadExtensions("$0\\bin\\plugin");
	EXPECT_EQ(System().GetExtensionLibraryCount(), 0u);
	EXPECT_TRUE(logs.Contains("may be written by other users: no extension library is loaded"));
	EXPECT_FALSE(logs.Contains("PlugInTest: InitPythonExtension"));
	// No folder at all is no error.
	rsctest::CLogs missing;
	// A folder that does not exist only logs a line and raises no assertion.
	Scripts().LoadExtensions("$0\\bin\\none");
	EXPECT_TRUE(missing.Contains("ScriptSystem: no extension libraries"));
}

}  // namespace
