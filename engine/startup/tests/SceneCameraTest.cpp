// The camera through the program's own scene driver, headless: the driver
// hands the camera record's events to the camera set-up through the engine's
// scene services, and each frame the current camera mode places the camera,
// or, for a mode below 4 that no camera mode of the engine placed, the main
// script's "Camera.Execute" does. A flight, the free camera and the sample
// rules' camera hook move the record with no device at all.
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "game/camera/CameraFlight.h"
#include "game/camera/CameraSetup.h"
#include "game/camera/FreeCamera.h"
#include "game/logic/GameLogic.h"
#include "render/scene/SceneGraphParser.h"
#include "script/tests/ScriptTestUtil.h"
#include "ui/testing/FakeInput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr uint32_t kFrameMs = 100;

// The game logic in the running state: the free camera moves.
class CRunningLogic : public CGameLogicParser
{
public:
	int8_t GetGameState() override { return 1; }
};

// The database and the script system of the script tests, the driver over
// the engine's scene services, and the camera record.
class SceneCamera : public scripttest::CScriptTest
{
protected:
	void SetUp() override
	{
		scripttest::CScriptTest::SetUp();
		m_Saved = base::blGlobal;
		base::blGlobal.bIsServer = false;  // the driver places the camera where it renders
		base::blGlobal.bDebugOverlay = false;
		base::blGlobal.pConfig = nullptr;
		base::blGlobal.ActTime = 1000;
		db = gdb::IGameDataBase::m_pSingleton;
		CCameraSetup::ResetClassState();
		ISceneGraphParser::CreateSingleton();
		ASSERT_NE(ISceneGraphParser::m_pSingleton, nullptr);
		db->CreateFolderBranch("\\SceneGraph\\");
		camera = db->CreateProperty(db->GetFolderID("\\SceneGraph"), "The_cam", gdb::fccT_CAMERA, 1);
		ASSERT_NE(camera, 0);
		// At (20, 15, 25), looking along -z.
		CCameraSetup::UpdateCamera({20, 15, 25}, {20, 15, 24}, base::SVector3D::UNIT_Y, nullptr, false);
	}
	void TearDown() override
	{
		CCameraSetup::ResetClassState();
		ISceneGraphParser::DeleteSingleton();
		const void* config = base::blGlobal.pConfig;
		base::blGlobal = m_Saved;
		base::blGlobal.pConfig = const_cast<void*>(config);
		scripttest::CScriptTest::TearDown();
	}

	void Frames(int count)
	{
		auto* driver = dynamic_cast<CSceneGraphParser*>(ISceneGraphParser::m_pSingleton);
		ASSERT_NE(driver, nullptr);
		for (int i = 0; i < count; ++i) {
			base::blGlobal.ActTime += kFrameMs;
			driver->Execute(0);
		}
	}
	base::SVector3D Position() const
	{
		const gdb::T_REAL64_VECTOR3D p = CCameraSetup::GetCurrentCamera()->Position;
		return base::SVector3D(float(p.x), float(p.y), float(p.z));
	}

	// The input service outlives the free camera, which TearDown ends.
	uitesting::CFakeInput input;
	gdb::IGameDataBase* db = nullptr;
	gdb::PropertyId camera = 0;

private:
	base::SGlobal m_Saved{};
};

base::_SMatrix At(const base::SVector3D& position)
{
	base::_SMatrix m;
	base::CBrell3DMath::SetIdentityMatrix(m);
	m.m[3][0] = position.x, m.m[3][1] = position.y, m.m[3][2] = position.z;
	return m;
}

}  // namespace

TEST_F(SceneCamera, AFlightMovesTheCameraRecordFrameByFrameUntilItIsFinished)
{
	const base::_SMatrix from = At({20, 11, 20}), to = At({30, 11, 20});
	CCameraSetup::CreateLookAtCameraFlight(&from, &to);
	CCameraSetup::SetMode(CCameraSetup::eCameraFlight);  // the driver's handler takes the change
	Frames(1);  // the flight's first frame takes the time
	EXPECT_EQ(Position(), base::SVector3D(20, 15, 25));
	Frames(1);
	const base::SVector3D first = Position();
	EXPECT_NE(first, base::SVector3D(20, 15, 25));
	EXPECT_NEAR(first.y, 11.0f, 0.1f);  // half way into the first segment
	Frames(20);
	EXPECT_TRUE(CCameraSetup::IsCameraFlightFinished());
	// It stopped at its last output, half way into the last segment.
	const CCameraFlight& flight = CameraFlight();
	const base::SVector3D last = (flight.GetKey(9).eye + flight.GetKey(10).eye) * 0.5f;
	EXPECT_NEAR(Position().x, last.x, 1e-3f);
	EXPECT_NEAR(Position().y, last.y, 1e-3f);
	EXPECT_NEAR(Position().z, last.z, 1e-3f);
	const base::SVector3D stopped = Position();
	Frames(3);
	EXPECT_EQ(Position(), stopped);
}

TEST_F(SceneCamera, TheFreeCameraMovesTheCameraRecordWhileTheModeIsOne)
{
	auto* logic = new CRunningLogic();
	base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, logic);
	CCameraSetup::SetMode(CCameraSetup::eCameraFree);
	ASSERT_NE(CCameraSetup::GetFreeCamera(), nullptr);
	uitesting::CFakeController* controller = input.Find("Camera");
	ASSERT_NE(controller, nullptr);
	controller->SetAxis(1, -1.0f);  // forward
	Frames(3);  // the first takes the time; then 0.05 and 0.1 along -z
	EXPECT_NEAR(Position().x, 20.0f, 1e-4f);
	EXPECT_NEAR(Position().y, 15.0f, 1e-4f);
	EXPECT_NEAR(Position().z, 24.85f, 1e-4f);

	// Another mode ends it: the record stays where it was left.
	CCameraSetup::SetMode(CCameraSetup::eCameraThirdPerson);
	EXPECT_EQ(CCameraSetup::GetFreeCamera(), nullptr);
	const base::SVector3D left = Position();
	Frames(2);
	EXPECT_EQ(Position(), left);
	base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, nullptr);
	logic->Release();
}

TEST_F(SceneCamera, TheSampleRulesHandAnUnplacedCameraToTheFreeCamera)
{
	Start();
	const char* source = getenv("KQ_SOURCE_DIR");
	ASSERT_NE(source, nullptr);
	std::ifstream file(std::string(source) + "/content/Scripts/Rules.py");
	std::stringstream text;
	text << file.rdbuf();
	CScript* rules = Load("Rules.py", text.str());
	ASSERT_NE(rules, nullptr);
	Scripts().SetMainScript(rules);
	auto* logic = new CRunningLogic();
	base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, logic);

	// Mode 0: no camera mode of the engine places it, so the rules' hook
	// runs and hands it to the free camera.
	ASSERT_EQ(CCameraSetup::GetMode(), 0);
	Frames(1);
	EXPECT_EQ(CCameraSetup::GetMode(), CCameraSetup::eCameraFree);
	ASSERT_NE(CCameraSetup::GetFreeCamera(), nullptr);
	uitesting::CFakeController* controller = input.Find("Camera");
	ASSERT_NE(controller, nullptr);
	controller->SetAxis(1, -1.0f);
	Frames(3);
	EXPECT_NEAR(Position().z, 24.85f, 1e-4f);

	Scripts().SetMainScript(nullptr);
	base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, nullptr);
	logic->Release();
}
