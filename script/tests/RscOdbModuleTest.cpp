// The modules rsc and ODB, from Python.
#include "script/tests/ScriptTestUtil.h"

#include "base/XMLParser.h"
#include "engine/Global.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/odb/tests/OdbTestUtil.h"
#include "engine/rsc/RscSystem.h"

#include <memory>

namespace {

using scripttest::CScriptTest;

// Main.py uses a CRLF line ending, and LoadScriptResource returns it with plain \n. Empty.py is
// there to tell an empty resource ('') apart from a missing one (None).
TEST_F(CScriptTest, RscFromPython)
{
	m_Root.Write("Data/Main.py", "a = 1\r\nb = 2\n");
	m_Root.Write("Data/Empty.py", "");
	m_Root.Write("Strings/t.xml", "<STRINGTABLE><STRING index='HELLO'><ITEM language='de'>Grüße &amp; mehr</ITEM>"
	                              "</STRING></STRINGTABLE>");
	// The global command line is swapped for a fixed program name while the resource system is
	// made, and restored at the end, so later tests find it as before.
	char* savedCommandLine = base::osGlobal.pCommandLine;
	char commandLine[] = "KorvathQuarrow.exe";
	base::osGlobal.pCommandLine = commandLine;
	rsc::CCbsRscSystem::CreateSingleton();
	// Selects the German item of the string table, which GetString returns below.
	m_Config.language = "de";
	Start();
	CScript* script = Load("UsesRsc.py", "import rsc\n");
	ASSERT_NE(script, nullptr);
	// Script resources are named as name:extension. GetFileNames lists the imported files with
	// their "$0" prefix, Empty.py before Main.py. GetString decodes the &amp; entity, while
	// GetStringXML keeps it.
	const std::vector<std::pair<const char*, const char*>> rows = {
		{"rsc.ENABLE_EXTENSIONS, rsc.ADD_PATH_TWO_LEVELS, rsc.rtEffect", "(1, 16, 2)"},
		{"rsc.CreateGroup('Code'), rsc.FindGroup('Code'), rsc.FindGroup('Nope')", "(None, 0, 0)"},
		{"rsc.ImportDirectory('Code', '$0\\\\Data', rsc.ENABLE_EXTENSIONS), rsc.FindGroup('Code')", "(None, 1)"},
		{"rsc.FindScriptResource('Code', 'Main:py'), rsc.FindScriptResource('Code', 'Other:py')", "(1, 0)"},
		{"rsc.LoadScriptResource('Code', 'Main:py')", "'a = 1\\nb = 2\\n'"},
		{"rsc.LoadScriptResource('Code', 'Empty:py'), rsc.LoadScriptResource('Code', 'Other:py')", "('', None)"},
		{"rsc.GetFileNames('Code'), rsc.GetFileNames('Nope')", "(('$0\\\\Data\\\\Empty.py', '$0\\\\Data\\\\Main.py'), ())"},
		{"rsc.ImportFile(1, 2), rsc.SetLanguage(), rsc.DefineLanguage('x'), rsc.SetCreateFileDirectory()",
		 "(None, None, None, None)"},
		{"rsc.StringTableLoad('$0\\\\Strings'), rsc.GetString('HELLO'), rsc.GetStringXML('HELLO')",
		 "(None, 'Grüße & mehr', 'Grüße &amp; mehr')"},
		{"rsc.GetString('HELLO').encode()", "b'Gr\\xc3\\xbc\\xc3\\x9fe & mehr'"},
		{"rsc.DestroyGroup('Code'), rsc.FindGroup('Code')", "(None, 0)"},
		{"rsc.CreateGroup(5)", "TypeError: a str is required, not int"},
		{"rsc.StringTableLoad()", "TypeError: LoadStringTable() takes at least 1 argument (0 given)"},
	};
	for (const auto& [expression, expected] : rows)
		EXPECT_EQ(Eval(script, expression), expected) << expression;
	// Teardown runs in reverse order: first the interpreter, then the resource singleton, then the
	// saved command line.
	Scripts().Finalize();
	rsc::CCbsRscSystem::DeleteSingleton();
	base::osGlobal.pCommandLine = savedCommandLine;
}

TEST_F(CScriptTest, ODBFromPython)
{
	// The object database registers its module when it is made, before Init.
	auto* odb = new odbtest::CTestODB;
	CObjectDataBase::m_pSingleton = odb;
	// The prefixes of the attributes (i, f, s, v) match the types that QueryValue returns: int,
	// float, str and a float tuple.
	m_Root.Write("Tank.xml", "<a iCrew=\"4\" fMass=\"2.5\" sModel=\"tank.x\" vPos=\"1 2 3\"><Engine iPower=\"7\"/></a>");
	// The file is released once LoadDefinition has been given it.
	base::CStdFile* file = new base::CStdFile((m_Root.root / "Tank.xml").c_str());
	base::CStdXMLParser parser;
	parser.SetXML(*file);
	std::unique_ptr<base::CStdXMLTreeNode> root(parser.Parse());
	ASSERT_TRUE(odb->LoadDefinition("Tank", file, root.get()));
	file->Release();
	Start();
	CScript* script = Load("UsesOdb.py", "import ODB\ntank = ODB.OpenKey('tank')\n");
	ASSERT_NE(script, nullptr);
	// Key names match without regard to case, and an unknown key gives 0. A three-number vector
	// comes back padded to four floats. A missing value, or key 0, gives None. A leading backslash
	// in a sub-key name finds the same sub-key.
	const std::vector<std::pair<const char*, const char*>> rows = {
		{"tank == ODB.OpenKey('Tank') != 0, ODB.OpenKey('Jeep')", "(True, 0)"},
		{"ODB.QueryValue(tank, 'iCrew'), ODB.QueryValue(tank, 'fMass'), ODB.QueryValue(tank, 'sModel')",
		 "(4, 2.5, 'tank.x')"},
		{"ODB.QueryValue(tank, 'vPos'), ODB.QueryValue(tank, 'iNone'), ODB.QueryValue(0, 'iCrew')",
		 "((1.0, 2.0, 3.0, 0.0), None, None)"},
		{"ODB.CloseKey(tank), ODB.QueryValue(ODB.OpenSubKey(tank, 'Engine'), 'iPower')", "(1, 7)"},
		{"ODB.OpenSubKey(tank, 'Gun'), ODB.OpenSubKey(tank, '\\\\Engine') == ODB.OpenSubKey(tank, 'Engine')",
		 "(0, True)"},
		{"ODB.QueryValue(tank)", "TypeError: QueryValue() takes exactly 2 arguments (1 given)"},
	};
	for (const auto& [expression, expected] : rows)
		EXPECT_EQ(Eval(script, expression), expected) << expression;
	Scripts().Finalize();
	// Its module record goes with it.
	CObjectDataBase::m_pSingleton = nullptr;
	odb->Release();
	CAssertWatch watch;
	// Id 0 with no assertion shows the registry is empty again once the database is released.
	EXPECT_EQ(Scripts().AddExtensionModule("Next", nullptr, nullptr), 0);
	EXPECT_EQ(watch.Raised(), 0u);
}

}  // namespace
