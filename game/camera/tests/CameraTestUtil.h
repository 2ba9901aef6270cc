// The camera tests' world: the terrain service over a flat open map (ground
// at 10, water at 12 where x is below 16), a scene driver that only has the
// camera record "\SceneGraph\The_cam" and its view, the record's events
// handed to the camera set-up as the driver hands them, and the camera's
// class-wide state reset around each test.
#pragma once

#include "base/Global.h"
#include "base/tests/AssertWatch.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "game/camera/CameraFlight.h"
#include "game/camera/CameraSetup.h"
#include "game/camera/FreeCamera.h"
#include "game/logic/GameLogic.h"
#include "render/scene/NullSceneGraphParser.h"
#include "terrain/tests/TerrainWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cameratest {

constexpr float kGround = 10.0f;
constexpr float kWater = 12.0f;
constexpr float kWaterEndX = 16.0f;

// The scene driver as the camera reads it.
class CCameraParser : public CNullSceneGraphParser
{
public:
	long GetCameraPropertyID() override { return camera; }
	bool GetCameraViewMatrix(base::_SMatrix& view, const base::SVector3D& offset) override
	{
		const auto* record =
		    gdb::RecordOfType<gdb::T_CAMERA>(gdb::IGameDataBase::m_pSingleton, camera, gdb::fccT_CAMERA);
		if (!record)
			return false;
		SceneCameraView(*record, offset, 0.0f, 0.0f, view);
		return true;
	}
	void SetPostFX(CPostFX*) override {}

	gdb::PropertyId camera = 0;
};

// The game logic in the game state the test says.
class CStateLogic : public CGameLogicParser
{
public:
	int8_t GetGameState() override { return state; }
	int8_t state = 1;
};

inline void ExpectNear(const base::SVector3D& a, const base::SVector3D& b, const std::string& what,
                       float tolerance = 1e-4f)
{
	EXPECT_NEAR(a.x, b.x, tolerance) << what;
	EXPECT_NEAR(a.y, b.y, tolerance) << what;
	EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

class CCameraTest : public CTerrainWorld
{
protected:
	void SetUp() override
	{
		CTerrainWorld::SetUp();
		SMapLayout layout;
		layout.water = [](uint32_t x, uint32_t) { return uint16_t(x < uint32_t(kWaterEndX) ? 1200 : 0xFFFF); };
		ASSERT_TRUE(OpenMap(layout));
		m_SavedTime = base::blGlobal.ActTime;
		m_pSavedParser = ISceneGraphParser::m_pSingleton;
		ISceneGraphParser::m_pSingleton = &parser;
		db = gdb::IGameDataBase::m_pSingleton;
		CCameraSetup::ResetClassState();
		s_Changes = 0;
		m_Handler = db->RegisterEventHandler(gdb::fccT_CAMERA, nullptr, &Forward);
		db->CreateFolderBranch("\\SceneGraph\\");
		camera = db->CreateProperty(db->GetFolderID("\\SceneGraph"), "The_cam", gdb::fccT_CAMERA, 1);
		parser.camera = camera;
		m_ObjectFolder = db->CreateFolder(0, "Objects");
	}
	void TearDown() override
	{
		CCameraSetup::ResetClassState();
		db->UnregisterEventHandler(m_Handler);
		ISceneGraphParser::m_pSingleton = m_pSavedParser;
		base::blGlobal.ActTime = m_SavedTime;
		CTerrainWorld::TearDown();
	}

	// The driver's handler: every event of a camera record, with the record.
	static void Forward(gdb::EgdbEvent event, void*, gdb::PropertyId id, long)
	{
		if (event == gdb::gdbEventChanged)
			++s_Changes;
		auto* record = gdb::RecordOfType<gdb::T_CAMERA>(gdb::IGameDataBase::m_pSingleton, id, gdb::fccT_CAMERA);
		CCameraSetup::EventHandler(event, static_cast<long>(id), const_cast<gdb::T_CAMERA*>(record));
	}

	const gdb::T_CAMERA& Record() const { return *CCameraSetup::GetCurrentCamera(); }
	base::SVector3D Position() const
	{
		const gdb::T_REAL64_VECTOR3D p = Record().Position;
		return base::SVector3D(float(p.x), float(p.y), float(p.z));
	}
	base::SVector3D PrevPosition() const
	{
		const gdb::T_REAL64_VECTOR3D p = Record().PrevPosition;
		return base::SVector3D(float(p.x), float(p.y), float(p.z));
	}
	// Writes the record's members directly (the change event fires).
	template <class F>
	void Write(F&& change)
	{
		auto* record = static_cast<gdb::T_CAMERA*>(db->Lock(camera, nullptr, nullptr, 0));
		ASSERT_NE(record, nullptr);
		change(*record);
		db->Unlock(camera);
	}
	// A camera at the eye looking along the direction.
	void Look(const base::SVector3D& eye, const base::SVector3D& direction)
	{
		CCameraSetup::UpdateCamera(eye, eye + direction, base::SVector3D::UNIT_Y, nullptr, false);
	}
	// A scene object at the world position, turned by the quaternion.
	gdb::PropertyId Object(const gdb::T_REAL64_VECTOR3D& position,
	                       const gdb::T_QUATERNION& rotation = gdb::T_QUATERNION{0, 0, 0, 1})
	{
		const std::string name = "object" + std::to_string(++m_iObjects);
		const gdb::PropertyId id = db->CreateProperty(m_ObjectFolder, name.c_str(), gdb::fccT_SGP3DOBJECT, 1);
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, 0));
		record->Position = position;
		record->Rotation = rotation;
		db->Unlock(id);
		return id;
	}
	// Frames of the camera at ms intervals of application time.
	void Frames(int count, uint32_t ms)
	{
		for (int i = 0; i < count; ++i) {
			base::blGlobal.ActTime += ms;
			CCameraSetup::SetCamera();
		}
	}

	CCameraParser parser;
	gdb::IGameDataBase* db = nullptr;
	gdb::PropertyId camera = 0;
	CAssertWatch asserts;
	static inline int s_Changes = 0;

private:
	ISceneGraphParser* m_pSavedParser = nullptr;
	uint32_t m_SavedTime = 0;
	int m_Handler = -1;
	gdb::FolderId m_ObjectFolder = 0;
	int m_iObjects = 0;
};

}  // namespace cameratest
