// The module "sgp" from Python: its functions reach the scene graph driver,
// and bad arguments raise.
#include "script/tests/ScriptTestUtil.h"

#include "engine/gdb/GameRecords.h"
#include "render/scene/SceneGraphParser.h"
#include "render/scene/tests/RecordingServices.h"

#include <memory>

namespace {

using scripttest::CScriptTest;

// The driver writes into a recording service, whose journal lists the calls it received. It is
// reset only after Finalize, so it outlives the interpreter that calls it.
TEST_F(CScriptTest, SgpFromPython)
{
	scenedriver::TJournal journal;
	scenedriver::CRecordingServices services(journal);
	auto driver = std::make_unique<CSceneGraphParser>(&services);
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	db->CreateFolderBranch("\\SceneGraph\\");
	// This camera record under \SceneGraph is where InitCamera writes. Its first argument becomes
	// Position.x and its second becomes Position.z, as checked below.
	const gdb::PropertyId camera = db->CreateProperty(db->GetFolderID("\\SceneGraph"), "The_cam", gdb::fccT_CAMERA, 1);
	Start();
	CScript* script = Load("UsesSgp.py", "import sgp\n");
	ASSERT_NE(script, nullptr);
	// Only data folders 1 and 2 are valid, and the error text gives the counts per kind. HeightAt
	// gives 0.0 even for extreme coordinates. Wrong types and wrong argument counts raise
	// TypeError.
	const std::vector<std::pair<const char*, const char*>> rows = {
	    {"sgp.SetDataFolder(1, 77), sgp.SetDataFolder(2, 78)", "(None, None)"},
	    {"sgp.SetDataFolder(3, 1)", "ValueError: SetDataFolder: no data folder 3 (0 textures, 1 meshes, 2 effects)"},
	    {"sgp.SetDataFolder(-1, 1)", "ValueError: SetDataFolder: no data folder -1 (0 textures, 1 meshes, 2 effects)"},
	    {"sgp.SetDataFolder('a', 1)", "TypeError: 'str' object cannot be interpreted as an integer"},
	    {"sgp.InitCamera(1000.0, 2000)", "None"},
	    {"sgp.InitCamera(1.0)", "TypeError: InitCamera() takes exactly 2 arguments (1 given)"},
	    {"sgp.HeightAt(10.5, 3), sgp.HeightAt(-1e300, 1e300)", "(0.0, 0.0)"},
	    {"sgp.HeightAt('x', 1)", "TypeError: must be real number, not str"},
	    {"sgp.PostProcessProperties(), sgp.ExecutePart2()", "(None, None)"},
	    {"sgp.Execute()", "TypeError: Execute() takes exactly 1 argument (0 given)"},
	};
	for (const auto& [expression, expected] : rows)
		EXPECT_EQ(Eval(script, expression), expected) << expression;
	// The folder numbers that the script passed to SetDataFolder reached the driver.
	EXPECT_EQ(driver->GetDataFolder(1), 77);
	EXPECT_EQ(driver->GetDataFolder(2), 78);
	const auto* record = static_cast<const gdb::T_CAMERA*>(db->GetPropertyData(camera, nullptr));
	EXPECT_DOUBLE_EQ(record->Position.x, 1000.0);
	EXPECT_DOUBLE_EQ(record->Position.z, 2000.0);
	// The journal shows that PostProcessProperties reached the services.
	EXPECT_NE(std::find(journal.begin(), journal.end(), "PostProcessProperties"), journal.end());
	Scripts().Finalize();
	driver.reset();
}

}  // namespace
