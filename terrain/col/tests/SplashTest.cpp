// The splash damage: falloff, cover, terrain between, the radius, soldiers
// last, contacts a position leaves for the next, the splash switch and the
// tree notice, the inverse falloff, and objects removed during a splash.
#include "base/tests/AssertWatch.h"
#include "terrain/col/tests/GridScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A flat map at height 0; the explosion at (20, 1, 20).
class Splash : public CGridScene
{
protected:
	void SetUp() override
	{
		CGridScene::SetUp();
		m_pSavedFramework = base::pFrameworkConfig;
		base::pFrameworkConfig = &framework;
		OpenFlatMap(64);
	}
	void TearDown() override
	{
		base::pFrameworkConfig = m_pSavedFramework;
		CGridScene::TearDown();
	}

	// The falloff of the energy at distance d (squared distance from the
	// line start, 0.04 above the centre).
	static float Falloff(float d2, float radius, float energy)
	{
		return d2 <= radius * radius ? (1.0f - d2 / (radius * radius)) * energy : 0.0f;
	}
	// The squared distance from the line start (0.04 above the centre) to
	// the point of its line to (px, py, z) at x = face, for lines along x.
	float FaceDistance2(double px, double py, double face) const
	{
		const double sx = centre.GetXDouble(), sy = centre.GetYDouble() + 0.04;
		const double t = (face - sx) / (px - sx), dx = face - sx, dy = (py - sy) * t;
		return float(dx * dx + dy * dy);
	}

	void Boom(float radius = 10.0f, float energy = 1000.0f, long ignore = 0)
	{
		grid->Splash(centre, radius, energy, 7, 0, ignore);
	}

	std::vector<gdb::PropertyId> Damaged() const
	{
		std::vector<gdb::PropertyId> ids;
		for (const coltest::SImpactRecord& impact : coltest::Impacts())
			ids.push_back(impact.sgpId);
		return ids;
	}

	base::CFrameworkConfig framework;
	base::CWorldCoordinate centre = At(20.0, 1.0, 20.0);

private:
	base::CFrameworkConfig* m_pSavedFramework = nullptr;
};

// Records the geometry events.
class CGeometryEvents : public events::IEventListener
{
public:
	explicit CGeometryEvents(events::CEventSystem* events) : m_pEvents(events)
	{
		m_pEvents->registerEventListener("CollisionGeometryHasChanged", this);
	}
	~CGeometryEvents() { m_pEvents->unregisterEventListener(this); }
	const char* getName() const override { return "CGeometryEvents"; }
	void onEvent(unsigned int, const void* data) override
	{
		areas.push_back(*static_cast<const tem::STerrainEventArea*>(data));
	}
	void onUnregisterEvent(unsigned int) override {}
	std::vector<tem::STerrainEventArea> areas;

private:
	events::CEventSystem* m_pEvents;
};

}  // namespace

TEST_F(Splash, EnergyFallsOffWithTheSquareOfTheDistanceToTheContact)
{
	// At the centre, of a type mode 2 tests by its sphere: the line starts
	// inside, the contact is at its start and takes the full energy.
	coltest::SBehaviour open;
	open.covering = 0.0f;
	const gdb::PropertyId at = AddBox("at", 20.0, 1.0, 20.0, 1.0f, 1.0f, 1.0f, open, 2);
	// 5 units away on x: its line reaches its face at x = 24.
	const gdb::PropertyId near = AddBox("near", 25.0, 1.0, 20.0, 1.0f, 1.0f, 1.0f);
	// Its sphere within the radius, its face beyond it.
	AddBox("beyond", 20.0, 1.0, 31.2, 1.0f, 1.0f, 1.0f);
	Boom();
	ASSERT_EQ(Damaged(), (std::vector<gdb::PropertyId>{at, near}));
	EXPECT_EQ(coltest::Impacts()[0].type, col::SImpact::IMPACT_SPLASH);
	EXPECT_FLOAT_EQ(coltest::Impacts()[0].energy, 1000.0f);
	EXPECT_NEAR(coltest::Impacts()[1].energy, Falloff(FaceDistance2(25.0, 1.0, 24.0), 10.0f, 1000.0f), 0.05f);
}

TEST_F(Splash, CoverAbsorbsItsResistance)
{
	coltest::SBehaviour wall;
	wall.covering = 100.0f;
	wall.positions = 0;  // the wall itself offers nothing to damage
	AddBox("wall", 23.0, 1.0, 20.0, 0.25f, 1.0f, 2.0f, wall);
	const gdb::PropertyId target = AddBox("target", 27.0, 1.0, 20.0, 1.0f, 1.0f, 1.0f);
	const float full = Falloff(FaceDistance2(27.0, 1.0, 26.0), 10.0f, 1000.0f);
	Boom();
	ASSERT_EQ(Damaged(), std::vector<gdb::PropertyId>{target});
	EXPECT_NEAR(coltest::Impacts()[0].energy, full - 100.0f, 0.05f);
	// Two covers in a row both subtract; a third one stops it.
	coltest::Impacts().clear();
	AddBox("wall2", 25.0, 1.0, 20.0, 0.25f, 1.0f, 2.0f, wall);
	Boom();
	ASSERT_EQ(Damaged(), std::vector<gdb::PropertyId>{target});
	EXPECT_NEAR(coltest::Impacts()[0].energy, full - 200.0f, 0.05f);
	coltest::Impacts().clear();
	wall.covering = full - 200.0f;
	AddBox("bunker", 24.0, 1.0, 20.0, 0.25f, 1.0f, 2.0f, wall);
	Boom();
	EXPECT_TRUE(coltest::Impacts().empty());
}

TEST_F(Splash, TheTerrainShields)
{
	m_pService->closeMap();
	SMapLayout layout;
	layout.width = layout.height = 64;
	layout.elevation = [](uint32_t x, uint32_t) { return uint16_t(x == 22 ? 500 : 0); };
	ASSERT_TRUE(OpenMap(layout, "ridge"));
	AddBox("behind", 26.0, 1.0, 20.0, 1.0f, 1.0f, 1.0f);
	const gdb::PropertyId beside = AddBox("beside", 20.0, 1.0, 25.0, 1.0f, 1.0f, 1.0f);
	Boom();
	EXPECT_EQ(Damaged(), std::vector<gdb::PropertyId>{beside});
}

TEST_F(Splash, SoldiersComeLastWithTheFinerMode)
{
	coltest::SBehaviour soldier;
	soldier.tag = coltest::kSoldier;
	soldier.material = col::MATERIAL_ORGANISM;
	// A soldier next to the explosion, a building farther away; the
	// soldier's collision type is one that mode 2 would test by its sphere.
	const gdb::PropertyId man = AddBox("man", 20.0, 1.0, 21.5, 0.3f, 0.9f, 0.3f, soldier, 2);
	const gdb::PropertyId house = AddBox("house", 26.0, 1.0, 20.0, 1.0f, 1.0f, 1.0f);
	config.ShowSplashDamage = 1;
	Boom();
	config.ShowSplashDamage = 0;
	ASSERT_EQ(Damaged(), (std::vector<gdb::PropertyId>{house, man}));
	// Mode 0 reaches the soldier's face at z = 21.2, on the line to its
	// lowest position (y 0.325), not its sphere.
	const double t = 1.2 / 1.5, dy = (0.325 - 1.04) * t;
	EXPECT_NEAR(coltest::Impacts()[1].energy, Falloff(float(1.2 * 1.2 + dy * dy), 10.0f, 1000.0f), 0.05f);
	bool printed = false;
	for (const std::string& line : ConsoleLines())
		printed |= line.rfind("hit soldier with ", 0) == 0;
	EXPECT_TRUE(printed);
}

TEST_F(Splash, AContactLeftByOnePositionIsMetByTheNext)
{
	// On the ground, a low wall of high resistance hides the soldier's feet
	// only. The line to the feet ends at the wall and leaves the contact at
	// the soldier's face in the list; the line to the waist meets that
	// contact first, as it is nearer than its own.
	centre = At(20.0, 0.0, 20.0);
	coltest::SBehaviour soldier;
	soldier.tag = coltest::kSoldier;
	const gdb::PropertyId man = AddBox("man", 25.0, 1.0, 20.0, 0.3f, 1.0f, 0.3f, soldier);
	coltest::SBehaviour wall;
	wall.covering = 5000.0f;
	wall.positions = 0;
	AddBox("wall", 23.0, 0.15, 20.0, 0.1f, 0.15f, 2.0f, wall);
	Boom();
	ASSERT_EQ(Damaged(), std::vector<gdb::PropertyId>{man});
	const float feet = FaceDistance2(25.0, 0.25, 24.7), waist = FaceDistance2(25.0, 0.75, 24.7);
	ASSERT_LT(feet, waist);
	EXPECT_NEAR(coltest::Impacts()[0].energy, Falloff(feet, 10.0f, 1000.0f), 0.05f);
	EXPECT_GT(std::fabs(Falloff(feet, 10.0f, 1000.0f) - Falloff(waist, 10.0f, 1000.0f)), 1.0f);
}

TEST_F(Splash, TheSwitchTheTreeNoticeAndTheEventsRectangle)
{
	CGeometryEvents events(m_pEvents);
	AddBox("house", 25.0, 1.0, 20.0, 1.0f, 1.0f, 1.0f);
	grid->TreeHasReceivedSplashDamage(At(100.5, 3.0, 200.25));
	grid->TreeHasReceivedSplashDamage(At(7.0, 3.0, 9.0));  // the first position stays
	framework.useSplashDamage = 0;
	Boom();
	EXPECT_TRUE(coltest::Impacts().empty());
	EXPECT_TRUE(events.areas.empty());
	EXPECT_TRUE(grid->IsTreeSplashPending());
	framework.useSplashDamage = 1;
	Boom();
	EXPECT_EQ(coltest::Impacts().size(), 1u);
	ASSERT_EQ(events.areas.size(), 1u);
	const tem::STerrainEventArea& area = events.areas[0];
	EXPECT_EQ(area.kind, tem::STerrainEventArea::KIND_RECTANGLE);
	EXPECT_EQ(area.x0, uint32_t(100.5 * 256));
	EXPECT_EQ(area.x1, uint32_t(100.5 * 256));
	EXPECT_EQ(area.y0, uint32_t(200.25 * 256));
	EXPECT_EQ(area.y1, uint32_t(200.25 * 256));
	EXPECT_EQ(area.resolutionShift, 0u);
	EXPECT_FALSE(grid->IsTreeSplashPending());
	Boom();
	EXPECT_EQ(events.areas.size(), 1u);
}

TEST_F(Splash, BadArgumentsDoNothingAndALargeRadiusIsClamped)
{
	AddBox("house", 25.0, 1.0, 20.0, 1.0f, 1.0f, 1.0f);
	CAssertWatch watch;
	for (float radius : {0.0f, -5.0f, NAN})
		Boom(radius);
	Boom(10.0f, NAN);
	EXPECT_TRUE(coltest::Impacts().empty());
	EXPECT_EQ(watch.Raised(), 0u);
	Boom(1e9f);
	EXPECT_EQ(coltest::Impacts().size(), 1u);
	EXPECT_EQ(watch.Raised(), 0u);
	// Five impact positions are four.
	coltest::Impacts().clear();
	coltest::SBehaviour many;
	many.positions = 5;
	AddBox("many", 20.0, 1.0, 26.0, 1.0f, 1.0f, 1.0f, many);
	Boom();
	EXPECT_TRUE(watch.Saw("CCollisionGrid::Splash\nJust 4 Positions supported"));
}

TEST_F(Splash, DistanceForEnergyInvertsTheFalloff)
{
	EXPECT_FLOAT_EQ(CCollisionGridTool::GetSplashDistanceForEnergy(100.0f, 25.0f, 36.0f), 4.0f);
	EXPECT_FLOAT_EQ(CCollisionGridTool::GetSplashDistanceForEnergy(100.0f, 25.0f, 100.0f), 0.0f);
	EXPECT_FLOAT_EQ(CCollisionGridTool::GetSplashDistanceForEnergy(100.0f, 25.0f, 200.0f), 0.0f);
	const float d = CCollisionGridTool::GetSplashDistanceForEnergy(1000.0f, 100.0f, 250.0f);
	EXPECT_NEAR(Falloff(d * d, 10.0f, 1000.0f), 250.0f, 1e-3f);
}

TEST_F(Splash, ObjectsRemovedDuringASplashGoAfterIt)
{
	// Each building, hit, removes itself and the other one; neither is
	// damaged twice, and both are deleted once the splash is over.
	gdb::PropertyId first = 0, second = 0;
	coltest::SBehaviour removing;
	removing.onImpact = [&](col::SImpact&) {
		grid->RemoveSGPObject(first);
		grid->RemoveSGPObject(second);
		gdb::IGameDataBase::m_pSingleton->DeleteProperty(first, true);
	};
	first = AddBox("first", 24.0, 1.0, 20.0, 1.0f, 1.0f, 1.0f, removing);
	second = AddBox("second", 20.0, 1.0, 26.0, 1.0f, 1.0f, 1.0f, removing);
	const int live = coltest::LiveObjects();
	Boom();
	EXPECT_EQ(Damaged(), std::vector<gdb::PropertyId>{first});
	EXPECT_EQ(coltest::LiveObjects(), live - 2);
	EXPECT_EQ(grid->GetGridChain(24, 20).GetSize(), 0);
	// A splash from OnImpact is refused.
	coltest::Impacts().clear();
	coltest::SBehaviour nesting;
	nesting.onImpact = [&](col::SImpact&) { grid->Splash(centre, 5.0f, 10.0f, 0, 0, 0); };
	AddBox("nesting", 24.0, 1.0, 20.0, 1.0f, 1.0f, 1.0f, nesting);
	CAssertWatch watch;
	Boom();
	EXPECT_EQ(coltest::Impacts().size(), 1u);
	EXPECT_TRUE(watch.Saw("CCollisionGrid::Splash() refused: another collision query is running."));
}

TEST_F(Splash, ATestBuildingIsDamagedThroughCover)
{
	coltest::SBehaviour hedge;
	hedge.covering = 25.0f;
	hedge.positions = 0;
	AddBox("hedge", 22.0, 1.0, 20.0, 0.2f, 1.5f, 3.0f, hedge);
	const gdb::PropertyId house = AddBox("house", 28.0, 2.0, 20.0, 2.0f, 2.0f, 2.0f);
	Boom(15.0f, 500.0f);
	ASSERT_EQ(Damaged(), std::vector<gdb::PropertyId>{house});
	EXPECT_NEAR(coltest::Impacts()[0].energy, Falloff(FaceDistance2(28.0, 2.0, 26.0), 15.0f, 500.0f) - 25.0f, 0.05f);
	EXPECT_GT(coltest::Impacts()[0].energy, 0.0f);
}
