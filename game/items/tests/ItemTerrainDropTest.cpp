// Items dropped by the areas that the real producers send: the terrain
// service's invalidation ("TerrainGeometryHasChanged") and the collision
// grid's tree splash ("CollisionGeometryHasChanged"), both in 1/256 world
// units, for items well away from the origin.
#include "base/FrameworkConfig.h"
#include "game/items/tests/ItemSceneFixture.h"
#include "terrain/col/tests/GridScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A function-local static lets the probes and the fixture share one list. SetUp and TakeDropped
// clear it.
std::vector<int32_t>& Dropped()
{
	static std::vector<int32_t> dropped;
	return dropped;
}

// An item that notes its terrain invalidation drops.
class CDropProbe : public CDefaultItem
{
public:
	explicit CDropProbe(int32_t id) : CDefaultItem(id) {}
	// Each item that is told to drop adds its id, so a test can check exactly which items dropped.
	void FireTerrainInvalidationDrop(bool) override { Dropped().push_back(GetItemID()); }
};

// Registered under "DropProbe", which is the sType in kCrate.
IItemInterface* CreateDropProbe(int32_t id) { return new CDropProbe(id); }

constexpr const char* kCrate = "<Crate><Item sType=\"DropProbe\"/></Crate>";
// Both producers send positions in 1/256 world units, so one step is 1/256 of a world unit.
constexpr double kUnit = 1.0 / 256.0;  // one terrain-area step

class ItemTerrainDrop : public itemtest::TItemScene<CGridScene>
{
protected:
	void SetUp() override
	{
		CGridScene::SetUp();
		// The global framework config is swapped for a member one and restored in TearDown.
		m_pSavedFramework = base::pFrameworkConfig;
		base::pFrameworkConfig = &m_Framework;
		m_Framework.useSplashDamage = 1;
		OpenFlatMap(64);
		ASSERT_NO_FATAL_FAILURE(StartItems({{"Crate", kCrate}}));
		// The creator is registered after StartItems, because StartItems makes the manager.
		m_pMgr->RegisterItemObjectCreator("DropProbe", &CreateDropProbe);
		Dropped().clear();
	}
	void TearDown() override
	{
		// Items are torn down before the saved config is put back.
		TItemScene::TearDown();
		base::pFrameworkConfig = m_pSavedFramework;
	}

	int32_t Create(double x, double z)
	{
		const int32_t pid = CreateAt("Crate", x, 1.0, z);
		EXPECT_NE(m_pMgr->FindObject(pid), nullptr);
		return pid;
	}
	static std::vector<int32_t> TakeDropped()
	{
		std::vector<int32_t> out = Dropped();
		// Sorting makes the comparison independent of the order in which drops arrive.
		std::sort(out.begin(), out.end());
		Dropped().clear();
		return out;
	}

	base::CFrameworkConfig m_Framework;
	base::CFrameworkConfig* m_pSavedFramework = nullptr;
};

TEST_F(ItemTerrainDrop, TheTerrainServiceInvalidationDropsTheItemsUnderIt)
{
	// The ground from (16, 16) to (24, 24) changes, in 1/256 world units.
	const int32_t inside = Create(20.0, 20.0);
	// The area's end is excluded, so an item at x = 24 stays.
	const int32_t edge = Create(24.0, 20.0);          // at the end: outside
	// The last step before the end still lies inside.
	const int32_t lastStep = Create(24.0 - kUnit, 16.0);
	// At 5120 world units this item lies far outside the area, but would be inside if the area
	// were read in whole units, so leaving it shows the scale is applied.
	const int32_t farOut = Create(20.0 * 256, 20.0 * 256);  // where whole units would put it
	(void)edge;
	(void)farOut;
	// 16 * 256 to 24 * 256 is world 16 to 24 on both axes.
	m_pService->Invalidate(16 * 256, 16 * 256, 24 * 256, 24 * 256, nullptr);
	std::vector<int32_t> want = {inside, lastStep};
	std::sort(want.begin(), want.end());
	EXPECT_EQ(TakeDropped(), want);
}

TEST_F(ItemTerrainDrop, ATreeSplashDropsTheItemAtTheTreeOnly)
{
	const int32_t atTree = Create(20.5, 30.25);
	const int32_t beside = Create(20.5 + kUnit, 30.25);
	const int32_t farOut = Create(20.5 * 256, 30.25 * 256);
	(void)beside;
	(void)farOut;
	base::CWorldCoordinate tree, centre;
	tree.FromDoubles(20.5, 2.0, 30.25);
	centre.FromDoubles(22.0, 1.0, 30.0);
	// Only the tree marked here drops items, so the splash centre and radius do not widen it: a
	// step beside the tree stays.
	grid->TreeHasReceivedSplashDamage(tree);
	grid->Splash(centre, 10.0f, 1000.0f, 7, 0, 0);
	EXPECT_EQ(TakeDropped(), std::vector<int32_t>{atTree});
}

TEST_F(ItemTerrainDrop, OwnedItemsAndClientsDropNothing)
{
	const int32_t carried = Create(20.0, 20.0);
	const int32_t owner = Create(21.0, 21.0);
	m_pMgr->FindObject(carried)->SetOwner(owner, 0, nullptr, nullptr);
	m_pService->Invalidate(16 * 256, 16 * 256, 24 * 256, 24 * 256, nullptr);
	// The carried item stays; only its owner, an ordinary item inside the area, drops.
	EXPECT_EQ(TakeDropped(), std::vector<int32_t>{owner});
	// A client drops nothing for the same area.
	base::blGlobal.bIsAuthority = false;
	m_pService->Invalidate(16 * 256, 16 * 256, 24 * 256, 24 * 256, nullptr);
	EXPECT_TRUE(TakeDropped().empty());
}

}  // namespace
