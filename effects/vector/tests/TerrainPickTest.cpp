// The vector system against an open test map: the terrain point the camera
// looks at, and rectangles laid on the terrain.
#include "base/tests/AssertWatch.h"
#include "effects/vector/VectorSystem.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/NullSceneGraphParser.h"
#include "terrain/tests/TerrainWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The scene driver as the pick reads it: the camera's property and view
// direction.
class CCameraOnlyParser : public CNullSceneGraphParser
{
public:
	const base::SVector3D* GetCameraDirection() override { return &direction; }
	long GetCameraPropertyID() override { return cameraId; }
	void SetPostFX(CPostFX*) override {}

	base::SVector3D direction{0.0f, 0.0f, 1.0f};
	long cameraId = 0;
};

class TerrainPick : public CTerrainWorld
{
protected:
	void SetUp() override
	{
		CTerrainWorld::SetUp();
		m_pSavedParser = ISceneGraphParser::m_pSingleton;
		ISceneGraphParser::m_pSingleton = &parser;
		m_pSavedConfig = base::blGlobal.pConfig;
		base::blGlobal.pConfig = nullptr;
		vectors = new C2DVectorSystem();
	}
	void TearDown() override
	{
		vectors->Release();
		base::blGlobal.pConfig = m_pSavedConfig;
		ISceneGraphParser::m_pSingleton = m_pSavedParser;
		CTerrainWorld::TearDown();
	}

	// A camera record at the position, in a folder of its own.
	gdb::PropertyId Camera(const char* folder, double x, double y, double z)
	{
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		db->CreateFolderBranch((std::string(folder) + "\\").c_str());
		const gdb::PropertyId id = db->CreateProperty(db->GetFolderID(folder), "The_cam", gdb::fccT_CAMERA, 1);
		auto* camera = static_cast<gdb::T_CAMERA*>(db->Lock(id, nullptr, nullptr, 0));
		camera->Position = {x, y, z};
		db->Unlock(id);
		return id;
	}

	CCameraOnlyParser parser;
	C2DVectorSystem* vectors = nullptr;

private:
	ISceneGraphParser* m_pSavedParser = nullptr;
	void* m_pSavedConfig = nullptr;
};

}  // namespace

TEST_F(TerrainPick, TheCameraLineFindsTheFirstTerrainPoint)
{
	// Ground at 10; the camera 10 above it at (5.5, 20, 5.5).
	ASSERT_TRUE(OpenMap(SMapLayout{}));
	Camera("\\SceneGraph", 5.5, 20.0, 5.5);
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct SRow
	{
		const char* name;
		base::SVector3D direction;
		float distance;
		bool hit;
		double out[3];
	};
	const SRow rows[] = {
	    {"down, unnormalised", {0, -2, 0}, 15, true, {5.5, 10, 5.5}},
	    {"down, short", {0, -1, 0}, 5, false, {5.5, 15, 5.5}},
	    {"diagonal", {1, -1, 0}, 20, true, {15.5, 10, 5.5}},
	    {"level", {0, 0, 1}, 20, false, {5.5, 20, 25.5}},
	    {"no direction", {0, 0, 0}, 100, false, {5.5, 20, 5.5}},
	    {"not a distance", {0, -1, 0}, nan, false, {}},
	};
	for (const SRow& row : rows) {
		parser.direction = row.direction;
		base::SDVector3D out(-1.0);
		EXPECT_EQ(vectors->GetTerrrainPositionFromCameraLookAt(row.distance, out), row.hit) << row.name;
		if (std::isnan(row.distance))
			continue;
		EXPECT_NEAR(out.x, row.out[0], 1e-3) << row.name;
		EXPECT_NEAR(out.y, row.out[1], 1e-3) << row.name;
		EXPECT_NEAR(out.z, row.out[2], 1e-3) << row.name;
	}

	// The driver's own camera property comes before the named one.
	parser.cameraId = Camera("\\Other", 20.5, 30.0, 20.5);
	parser.direction = base::SVector3D(0.0f, -1.0f, 0.0f);
	base::SDVector3D out(0.0);
	EXPECT_TRUE(vectors->GetTerrrainPositionFromCameraLookAt(50, out));
	EXPECT_NEAR(out.x, 20.5, 1e-3);
	EXPECT_NEAR(out.y, 10.0, 1e-3);
}

TEST_F(TerrainPick, WithoutACameraThePickAnswersFalse)
{
	ASSERT_TRUE(OpenMap(SMapLayout{}));
	base::SDVector3D out(0.0);
	{
		CAssertWatch watch;
		EXPECT_FALSE(vectors->GetTerrrainPositionFromCameraLookAt(50, out));
		EXPECT_EQ(watch.Last(), "GameUnit_MarkTarget: no camera found");
	}
	// A property of that name that is not a camera, and no scene driver.
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	db->CreateFolderBranch("\\SceneGraph\\");
	db->CreateProperty(db->GetFolderID("\\SceneGraph"), "The_cam", gdb::fccT_CONFIG, 1);
	for (ISceneGraphParser* driver : {static_cast<ISceneGraphParser*>(&parser), static_cast<ISceneGraphParser*>(nullptr)}) {
		ISceneGraphParser::m_pSingleton = driver;
		CAssertWatch watch;
		EXPECT_FALSE(vectors->GetTerrrainPositionFromCameraLookAt(50, out));
		EXPECT_EQ(watch.Last(), "GameUnit_MarkTarget: no camera found");
	}
	ISceneGraphParser::m_pSingleton = &parser;
}

TEST_F(TerrainPick, RectanglesLieHalfAUnitAboveTheTerrain)
{
	// Height = x.
	SMapLayout slope;
	slope.elevation = [](uint32_t x, uint32_t) { return uint16_t(100 * x); };
	ASSERT_TRUE(OpenMap(slope));
	const float r[4] = {4.0f, 6.0f, 12.0f, 9.0f};
	vectors->DrawRect(r, 0xFF00FF00u, 0);
	const std::vector<SLineRecord> lines = vectors->LiveLines();
	ASSERT_EQ(lines.size(), 4u);
	// (x1, z1)-(x2, z1), (x2, z2)-(x2, z1), (x2, z2)-(x1, z2), (x1, z1)-(x1, z2).
	const float ends[4][4] = {{4, 6, 12, 6}, {12, 9, 12, 6}, {12, 9, 4, 9}, {4, 6, 4, 9}};
	for (size_t i = 0; i < lines.size(); ++i) {
		const SLineRecord& l = lines[i];
		EXPECT_NE(l.mode, 0) << i;
		EXPECT_FLOAT_EQ(l.p1[0], ends[i][0]) << i;
		EXPECT_FLOAT_EQ(l.p1[2], ends[i][1]) << i;
		EXPECT_FLOAT_EQ(l.p2[0], ends[i][2]) << i;
		EXPECT_FLOAT_EQ(l.p2[2], ends[i][3]) << i;
		EXPECT_NEAR(l.p1[1], l.p1[0] + 0.5f, 1e-3) << i;
		EXPECT_NEAR(l.p2[1], l.p2[0] + 0.5f, 1e-3) << i;
	}

	// With the lines off the heights are still asked, and nothing is drawn.
	vectors->DeleteAllLines();
	gdb::T_CONFIG config = {};
	config.Render2DLines = 0;
	base::blGlobal.pConfig = &config;
	CAssertWatch watch;
	vectors->DrawRect(r, 0xFF00FF00u, 0);
	EXPECT_EQ(vectors->LinesInUse(), 0);
	EXPECT_EQ(watch.Raised(), 0u);
}
