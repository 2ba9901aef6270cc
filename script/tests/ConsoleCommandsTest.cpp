// The console's own commands and the XML commands.
#include "script/tests/ConsoleTestUtil.h"

#include "base/Profiler.h"
#include "base/XMLParser.h"
#include "game/camera/CameraSetup.h"
#include "render/scene/NullSceneGraphParser.h"
#include "ui/App.h"

#include <algorithm>
#include <memory>
#include <set>

namespace {

using consoletest::CConsoleTest;

class ConsoleCommands : public CConsoleTest
{
protected:
	// Runs a command line; the lines it printed, stripped.
	std::string Run(const char* line)
	{
		// The view is cleared first so that Lines() returns only what this command printed.
		m_pConsole->ClearView();
		m_pConsole->ExecCommand(line);
		return Lines();
	}
	// DeveloperSet turns the developer switch on or off by running its command. The tests check
	// its effect through m_Record.bFlipMouseButton.
	void DeveloperSet(bool on) { Run(on ? "/Open_Sesame_7 1" : "/Open_Sesame_7 0"); }
};

// These are the commands that work only while the switch is on. HiddenSwitchAndHelp adds the five
// commands that are always available to get the full table.
const char* const kDeveloperNames[] = {"collisionspheredebug", "vehicledebug", "itemdebug", "echo", "export",
                                       "let", "unset", "exit", "help", "lod", "mouse2D", "renderStats", "set",
                                       "profile", "vshadow"};

TEST_F(ConsoleCommands, HiddenSwitchAndHelp)
{
	// Off at start: the names are there, without handlers.
	EXPECT_EQ(Run("/lod h"), "** Unknown Command. 'lod h' **\n");
	const uint32_t mark = LogMark();
	m_pConsole->ClearView();
	// Typed input with different letter case still works the switch. The echoed line shows the
	// phrase masked and only the argument in the clear.
	m_pConsole->ProcessInput("/open_SESAME_7 1", 0);
	EXPECT_EQ(m_Record.bFlipMouseButton, 1);
	EXPECT_EQ(Lines(), "/**** 1\n");

	const std::string help = Run("/help");
	std::set<std::string> names;
	for (unsigned i = 0; i < m_pConsole->GetCommandCount(); ++i)
		names.insert(m_pConsole->GetCommandName(i));
	std::set<std::string> expected(std::begin(kDeveloperNames), std::end(kDeveloperNames));
	expected.insert({"quit", "cls", "fps", "tell", "t"});
	// The table holds 15 + 5 = 20 names, and the switch command is not among them.
	EXPECT_EQ(names, expected);  // the switch is no command of the table
	// Four names a row, each cut or padded to 20 characters and two spaces,
	// in the table's index order.
	std::string layout = "Available commands:\n";
	for (unsigned i = 0; i < m_pConsole->GetCommandCount(); ++i) {
		// Each name is padded with 20 spaces and cut to 20 characters, then followed by two
		// spaces. A line break follows every fourth name (i = 3, 7, 11, ...), so 20 names give
		// exactly 5 lines.
		layout += (std::string(m_pConsole->GetCommandName(i)) + std::string(20, ' ')).substr(0, 20) + "  ";
		if (i % 4 == 3)
			layout += "\n";
	}
	EXPECT_EQ(help, layout);  // the last line break went with the line's end
	EXPECT_EQ(m_pConsole->GetCommandCount() % 4, 0u);

	DeveloperSet(false);
	EXPECT_EQ(m_Record.bFlipMouseButton, 0);
	// Turning the switch off keeps all 20 names in the table, but the developer commands, help
	// among them, are then refused as unknown.
	EXPECT_EQ(m_pConsole->GetCommandCount(), expected.size());  // "help" still lists the set
	EXPECT_EQ(Run("/help"), "** Unknown Command. 'help' **\n");
	DeveloperSet(true);
	// The switch command without an argument turns the switch off.
	Run("/Open_Sesame_7");  // no argument: off
	EXPECT_EQ(m_Record.bFlipMouseButton, 0);

	std::string all = AllOutput(mark);
	// The log is lowercased so that no spelling of the phrase in any letter case can slip past the
	// check.
	std::transform(all.begin(), all.end(), all.begin(), [](unsigned char c) { return std::tolower(c); });
	EXPECT_EQ(all.find("open_sesame_7"), std::string::npos) << all;

	// Without a phrase there is no switch.
	m_Config.ConsoleDeveloperSwitch = "";
	EXPECT_EQ(Run("/Open_Sesame_7 1"), "** Unknown Command. 'Open_Sesame_7 1' **\n");
	EXPECT_EQ(m_Record.bFlipMouseButton, 0);
}

TEST_F(ConsoleCommands, Lod)
{
	DeveloperSet(true);
	struct SRow
	{
		const char* line;
		const char* printed;
		// A value of -1 means the command must leave the member untouched, so the test expects the
		// 2 that it set before the run.
		int values[11];  // in the order of the table below; -1 unchanged (2)
	};
	const SRow rows[] = {
		{"/lod h", "lod set to high\n", {1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0}},
		{"/lod M", "lod set to medium\n", {0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0}},
		{"/lod low", "lod set to low\n", {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0}},
		{"/lod x", "usage: 'lod h (=high)','lod m (=med)' or 'lod l (=low)'\n", {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
		{"/lod", "usage: 'lod h (=high)','lod m (=med)' or 'lod l (=low)'\n", {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
	};
	gdb::T_CONFIG& c = m_Record;
	// All eleven members are reset to 2 before each row, which can never come from the command
	// itself. For example, "/lod low" sets ten members to 0 and leaves EnableVehicles, at index 7,
	// at 2.
	for (const SRow& row : rows) {
		c.RenderGrass = c.TerrainShadows.Enable = c.TerrainShadows.EnableTrees = c.TerrainShadows.EnableObjects = 2;
		c.TerrainShadows.Objects.EnableSoldiers = c.TerrainShadows.Objects.EnableBuildings = 2;
		c.TerrainShadows.Objects.EnableXFiles = c.TerrainShadows.Objects.EnableVehicles = 2;
		c.RenderTracks = c.RenderStencilShadows = c.ShadowMap = 2;
		EXPECT_EQ(Run(row.line), row.printed) << row.line;
		const int got[11] = {c.RenderGrass, c.TerrainShadows.Enable, c.TerrainShadows.EnableTrees,
		                     c.TerrainShadows.EnableObjects, c.TerrainShadows.Objects.EnableSoldiers,
		                     c.TerrainShadows.Objects.EnableBuildings, c.TerrainShadows.Objects.EnableXFiles,
		                     c.TerrainShadows.Objects.EnableVehicles, c.RenderTracks, c.RenderStencilShadows,
		                     c.ShadowMap};
		for (int i = 0; i < 11; ++i)
			EXPECT_EQ(got[i], row.values[i] < 0 ? 2 : row.values[i]) << row.line << " member " << i;
	}
}

TEST_F(ConsoleCommands, ProfileShowsAndHidesTheReport)
{
	DeveloperSet(true);
	// With no profiler installed, the command prints nothing and changes nothing.
	EXPECT_EQ(Run("/profile c:render:3"), "");  // no profiler: nothing happens
	bprof::IBrellProfile* saved = bprof::IBrellProfile::pProfiler;
	auto profiler = std::make_unique<bprof::CBrellProfile>();
	// The test's profiler is installed through the static pointer and the previous one is restored
	// at the end.
	bprof::IBrellProfile::pProfiler = profiler.get();
	const struct
	{
		const char* line;
		const char* control;
		bool shown;
	} rows[] = {
	    {"/profile c:render:3", "c:render:3", true}, {"/profile", "c:render:3", false},
	    {"/profile flat", "flat", true},             {"/profile ", "flat", false},
	};
	for (const auto& row : rows) {
		EXPECT_EQ(Run(row.line), "") << row.line;
		EXPECT_STREQ(profiler->GetControl(), row.control) << row.line;
		EXPECT_EQ(profiler->IsReportShown(), row.shown) << row.line;
	}
	bprof::IBrellProfile::pProfiler = saved;
}

TEST_F(ConsoleCommands, SetVshadowAndCamera)
{
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	// A config property is created and its id is put in blGlobal.idConfig so that /set and
	// /vshadow can find it.
	const gdb::FolderId folder = database->CreateFolder(0, "Config");
	const gdb::PropertyId config = database->CreateProperty(folder, "Config", gdb::fccT_CONFIG, 1);
	ASSERT_NE(config, 0);
	base::blGlobal.idConfig = static_cast<uint32_t>(config);
	const auto* data = static_cast<const gdb::T_CONFIG*>(database->GetPropertyData(config, nullptr));

	EXPECT_EQ(Run("/set Config.MipMapLOD 3"), "** Unknown Command. 'set Config.MipMapLOD 3' **\n");
	// The developer flag must be set in the frame itself: the set on, the flag cleared.
	DeveloperSet(true);
	m_Record.bFlipMouseButton = 0;
	EXPECT_EQ(Run("/set Config.MipMapLOD 3"), "");
	EXPECT_EQ(data->MipMapLOD, 0);
	m_Record.bFlipMouseButton = 1;

	struct SRow
	{
		const char* line;
		const char* printed;
	};
	// 70000 does not fit the u16 member and is refused. Unknown members, unknown properties and
	// struct-typed members each print their own message. Too few or too many values print usage.
	const SRow rows[] = {
		{"/set Config.MipMapLOD 3", ""},
		{"/set Config.LODDistance 2.5", ""},
		{"/set Config.MipMapLOD 70000", "Config.MipMapLOD unsupported DataType for set command u16 \n"},
		{"/set Config.Nope 1", "can\xC2\xB4t lock Config.Nope (Member not found)\n"},
		{"/set Other.x 1", "property \xC2\xB4Other\xC2\xB4 not found\n"},
		{"/set Config.TerrainShadows 1", "Config.TerrainShadows unsupported DataType for set command trsh\n"},
		{"/set Config.MipMapLOD", "usage: set property values\n"},
		{"/set Config.MipMapLOD 1 2", "usage: set property value\n"},
		{"/set", "usage: set property values\n"},
	};
	for (const SRow& row : rows)
		EXPECT_EQ(Run(row.line), row.printed) << row.line;
	EXPECT_EQ(data->MipMapLOD, 3);
	EXPECT_FLOAT_EQ(data->LODDistance, 2.5f);
	// Neither a successful set nor a failed one leaves the property locked.
	EXPECT_FALSE(database->IsPropertyLocked(config));

	// "cam.pos" moves the camera record the scene driver names.
	struct CCameraParser : CNullSceneGraphParser
	{
		long GetCameraPropertyID() override { return id; }
		void SetPostFX(CPostFX*) override {}
		long id = 0;
	} parser;
	database->CreateFolderBranch("\\SceneGraph\\");
	parser.id = database->CreateProperty(database->GetFolderID("\\SceneGraph"), "The_cam", gdb::fccT_CAMERA, 1);
	ISceneGraphParser* saved = ISceneGraphParser::m_pSingleton;
	ISceneGraphParser::m_pSingleton = &parser;
	const auto position = [&] {
		const gdb::T_REAL64_VECTOR3D p = CCameraSetup::GetCurrentCamera()->Position;
		return std::vector<double>{p.x, p.y, p.z};
	};
	// A non-number, a wrong member name or too few values leave the position at 0, 0, 0.
	for (const char* line : {"/set cam.pos 1 x 3", "/set CAM.foo 1 2 3", "/set cam.pos 1 2"}) {
		EXPECT_EQ(Run(line), "") << line;
		EXPECT_EQ(position(), (std::vector<double>{0.0, 0.0, 0.0})) << line;
	}
	// Property and member names match in any letter case, and "3e2" is read as 300.
	Run("/set Cam.Pos 1.5 -2 3e2");
	EXPECT_EQ(position(), (std::vector<double>{1.5, -2.0, 300.0}));
	ISceneGraphParser::m_pSingleton = saved;

	EXPECT_EQ(Run("/vshadow 7"), "");
	EXPECT_EQ(data->RenderStencilShadows, 7);
	// /vshadow without a value leaves RenderStencilShadows at its last value of 7.
	Run("/vshadow");
	EXPECT_EQ(data->RenderStencilShadows, 7);
	// The id is cleared so no later test reaches this database's record.
	base::blGlobal.idConfig = 0;
}

TEST_F(ConsoleCommands, EnvironmentVariables)
{
	DeveloperSet(true);
	// "let  c = x = y" stores "x" for c, so the value ends at the next '='. Echo lists the
	// variables in the order a, b, c, and an empty value prints as nothing after the '='.
	const std::vector<std::pair<const char*, const char*>> rows = {
		{"/echo", " Currently, there are no environment variables defined.\n"},
		{"/export a=1", ""},
		{"/export b=", ""},
		{"/let  c = x = y", ""},
		{"/echo a", " a = 1\n"},
		{"/echo b", " b = \n"},
		{"/echo", " a = 1\n b = \n c = x\n"},
		{"/echo ?", " Usage: echo [<variable name>]\n"},
		{"/echo zz", " zz is undefined.\n"},
		{"/export", " Usage: export <variable name>=<value>\n"},
		{"/export ?", " Usage: export <variable name>=<value>\n"},
		{"/unset a", ""},
		{"/echo a", " a is undefined.\n"},
		{"/unset", " Usage: unset <variable name>\n"},
		{"/unset ?", " Usage: unset <variable name>\n"},
	};
	for (const auto& [line, printed] : rows)
		EXPECT_EQ(Run(line), printed) << line;
}

TEST_F(ConsoleCommands, SwitchesAndViews)
{
	DeveloperSet(true);
	base::blGlobal.bShowFrameRate = false;
	struct SRow
	{
		const char* line;
		const char* printed;
		bool fps;
	};
	// Only on, 1, off and 0 are accepted. Anything else, or no argument, prints usage and leaves
	// the frame-rate flag at its last value.
	const SRow fps[] = {
		{"/fps on", "", true}, {"/fps 0", "", false}, {"/fps 1", "", true}, {"/fps off", "", false},
		{"/fps maybe", "cmd:[fps] params: on/1 off/0 ?\n", false}, {"/fps", "cmd:[fps] params: on/1 off/0 ?\n", false},
	};
	for (const SRow& row : fps) {
		EXPECT_EQ(Run(row.line), row.printed) << row.line;
		EXPECT_EQ(base::blGlobal.bShowFrameRate, row.fps) << row.line;
	}

	base::blGlobal.bRenderCollision = false;
	base::blGlobal.bVehicleDebug = true;
	// Without an argument, the debug switches print their current setting.
	EXPECT_EQ(Run("/collisionspheredebug"), "* Use: CollisionSphereDebug (0=off,1=on). Current setting is: 0.\n");
	EXPECT_EQ(Run("/vehicledebug"), "* Use: VehicleDebug (0=off,1=on). Current setting is: 1.\n");
	Run("/CollisionSphereDebug 1");
	EXPECT_TRUE(base::blGlobal.bRenderCollision);
	Run("/itemdebug 1");
	EXPECT_TRUE(base::blGlobal.bItemDebug);
	// Only 1 turns the item debug on, so 2 turns it off.
	Run("/itemdebug 2");
	EXPECT_FALSE(base::blGlobal.bItemDebug);
	EXPECT_EQ(Run("/itemdebug"), "* Use: ItemDebug (0=off,1=on). Current setting is: 0.\n");
	base::blGlobal.bRenderCollision = base::blGlobal.bVehicleDebug = false;

	EXPECT_EQ(Run("/mouse2D 2"), "cmd:[mouse2D] params: 0 1 ?\n");
	// A refused value for mouse2D is still left in the console's scratch string.
	EXPECT_STREQ(m_pConsole->GetScratch().c_str(), "2");
	EXPECT_EQ(Run("/renderStats on"), "cmd:[renderStats] params: on off ?\n");  // no user interface
	// /renderStats acts only on a window named "renderStats". Without a user interface it prints
	// usage, and with the window it shows or hides it.
	auto* ui = new O2DS::C2DApp();
	O2DS::I2DWindow* stats = ui->CreateI2DWindow("dlg", nullptr);
	stats->SetName("renderStats");
	EXPECT_EQ(Run("/renderStats on"), "");
	EXPECT_TRUE(stats->Visible());
	EXPECT_EQ(Run("/renderStats off"), "");
	EXPECT_FALSE(stats->Visible());
	EXPECT_EQ(Run("/renderStats maybe"), "cmd:[renderStats] params: on off ?\n");
	ui->Release();

	m_pConsole->Print("x", 1);
	EXPECT_EQ(Run("/cls"), "");
}

TEST_F(ConsoleCommands, XMLCommands)
{
	// Two files are written inside the root and one outside it, the last for the refused-path
	// rows.
	m_Root.Write("Data/t.xml", "<a><b/></a>");
	m_Root.Write("Data/bad.xml", "<a><b></a>");
	rsctest::CTempRoot::WriteAt(m_Root.outside / "o.xml", "<a/>");
	// Creating the parser registers the XML commands, and the console's last line reports this.
	auto* parser = static_cast<CXMLParser*>(static_cast<base::IBCom*>(script::CreateXMLParser()));
	ASSERT_NE(parser, nullptr);
	base::InstanceMill.RegisterObject(base::IID_XMLPARSER, parser);
	EXPECT_STREQ(m_pConsole->GetLines().back().stripped.c_str(), "* XML-Parser:Registered Commands.");
	// The debug setting is saved so it can be restored after the rows change it.
	const bool debug = base::CStdXMLParser::GetDebug();

	struct SRow
	{
		const char* line;
		const char* printed;  // a prefix of what was printed
	};
	const SRow rows[] = {
		{"/xml-exec <a><b/></a>", "* Parsing complete.\n"},
		{"/xml-exec <a>", "XML Parse error near:"},
		{"/xml-exec", "Zero length string specified!"},
		{"/xml-debug 1", "* XML-Parser: Debug mode enabled.\n"},
		{"/xml-debug 2", ""},
		{"/xml-debug 0", "* XML-Parser: Debug mode disabled.\n"},
		{"/xml-file x", ""},  // shorter than two characters
		{"/xml-file Data/t.xml", ""},
		{"/xml-file $0\\Data\\t.xml", ""},
		{"/xml-file Data\\bad.xml", "XML Parse error near:"},
		{"/xml-file Data/missing.xml", "Unable to open specified source file."},
		{"/xml-file ../outside/o.xml", "* xml-file: path refused.\n"},
		{"/xml-file Data/../../outside/o.xml", "* xml-file: path refused.\n"},
		{"/xml-file /etc/passwd", "* xml-file: path refused.\n"},
		{"/xml-file $0x.xml", "* xml-file: path refused.\n"},
		{"/xml-file C:\\x.xml", "* xml-file: path refused.\n"},
	};
	for (const SRow& row : rows) {
		const std::string printed = Run(row.line);
		// Only the row's prefix is compared, because parse errors go on to print more text.
		EXPECT_EQ(printed.substr(0, strlen(row.printed)), row.printed) << row.line << ": " << printed;
		const bool failed = std::string(row.printed).find("error") != std::string::npos ||
		                    std::string(row.printed).find("specified") != std::string::npos;
		// The 13-character "* No result.\n" tail must end the output for exactly the rows whose
		// prefix contains "error" or "specified", and for no other row.
		EXPECT_EQ(printed.size() > 13 && printed.substr(printed.size() - 13) == "* No result.\n", failed)
		    << row.line << ": " << printed;
		if (std::string(row.line) == "/xml-debug 1") {
			EXPECT_TRUE(base::CStdXMLParser::GetDebug());
		}
	}
	// After "/xml-debug 2" and "/xml-debug 0", the debug mode is off.
	EXPECT_FALSE(base::CStdXMLParser::GetDebug());
	base::CStdXMLParser::SetDebug(debug);
	base::InstanceMill.RegisterObject(base::IID_XMLPARSER, nullptr);
	parser->Release();
}

}  // namespace
