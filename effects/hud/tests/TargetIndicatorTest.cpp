// The iron sight's target indicator: which candidate it picks (the cone, its
// edge, the range, equal aims), auto-lock or none, the lock time on game
// time, the loaded section (start box, lock time 0, short effect codes), the
// blinking box, the highlight and the distance digits.
#include "effects/hud/tests/HudTest.h"

#include "render/device/MaterialManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace hudtest;

namespace {

const base::SVector3D kCamera(0.0f, 0.0f, 0.0f);
const base::SVector3D kAhead(0.0f, 0.0f, 1.0f);

class TargetIndicator : public CHudTest
{
protected:
	void SetUp() override
	{
		CHudTest::SetUp();
		base::_SMatrix identity = {};
		identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
		device->SetTransform(TT_VIEW, &identity);
		device->SetTransform(TT_PROJECTION, &identity);
	}
	// The green screen lines the vector system holds.
	std::vector<SLineRecord> Outline() const
	{
		std::vector<SLineRecord> out;
		for (const SLineRecord& l : vectors->LiveLines())
			if (l.colour == kTargetIndicatorColour && l.mode == 0)
				out.push_back(l);
		return out;
	}
	// Draws the vector system's lines, which ends the one-frame ones.
	void EndFrame() { vectors->Render(1); }
};

}  // namespace

TEST_F(TargetIndicator, AutoLockPicksTheCandidateMostNearlyAhead)
{
	const struct
	{
		const char* name;
		int fov;
		std::vector<base::SVector3D> positions;
		std::vector<uint32_t> simulation;  // per position, 1 when empty
		int winner;                        // index, -1 none
		float distance;
	} rows[] = {
	    {"equal aims: the first", 30, {{0, 0, 5}, {0, 0, 8}}, {}, 0, 5},
	    {"the nearer to the view", 30, {{1, 0, 5}, {0.2f, 0, 5}, {2, 0, 5}}, {}, 1, 5.003999f},
	    {"outside the cone", 10, {{3, 0, 5}}, {}, -1, 0},
	    {"on the cone's edge (a cone of 0)", 360, {{0, 0, 5}}, {}, -1, 0},
	    {"exactly at the range", 30, {{0, 0, 10}}, {}, 0, 10},
	    {"beyond the range", 30, {{0, 0, 10.5f}}, {}, -1, 0},
	    {"no simulation object", 30, {{0, 0, 5}, {0, 0.5f, 5}}, {0, 1}, 1, 5.024938f},
	};
	int row = 0;
	for (const auto& r : rows) {
		CTargetIndicator indicator;
		indicator.Init(r.fov, nullptr, nullptr, 500, true);
		std::vector<gdb::PropertyId> ids;
		base::TArray<SVisibleObject> candidates;
		for (size_t i = 0; i < r.positions.size(); ++i) {
			const std::string name = "o" + std::to_string(row) + "_" + std::to_string(i);
			const base::SVector3D& p = r.positions[i];
			ids.push_back(SceneObject(name.c_str(), p.x, p.y, p.z, r.simulation.empty() ? 1 : r.simulation[i]));
			candidates.Add(SVisibleObject{ids.back(), nullptr, 1.0f});
		}
		++row;
		indicator.Update(candidates, kCamera, kAhead);
		EXPECT_EQ(indicator.GetTarget(), r.winner < 0 ? 0 : static_cast<long>(ids[static_cast<size_t>(r.winner)])) << r.name;
		if (r.winner >= 0) {
			EXPECT_NEAR(indicator.GetDistance(), r.distance, 1e-4) << r.name;
			EXPECT_EQ(indicator.GetLockCompleteTime(), 1500u) << r.name;
		}
	}
}

TEST_F(TargetIndicator, AutoLockDropsATargetThatLeavesTheConeOrTheRange)
{
	CTargetIndicator indicator;
	indicator.Init(20, nullptr, nullptr, 500, true);
	const gdb::PropertyId id = SceneObject("tank", 0, 0, 5);
	const base::TArray<SVisibleObject> none(0);
	indicator.Update(Candidates({id}), kCamera, kAhead);
	ASSERT_EQ(indicator.GetTarget(), static_cast<long>(id));
	// The view turns away: dropped, and the distance is 0.
	indicator.Update(none, kCamera, base::SVector3D(1, 0, 0));
	EXPECT_EQ(indicator.GetTarget(), 0);
	EXPECT_EQ(indicator.GetDistance(), 0.0f);
	EXPECT_EQ(indicator.GetLockCompleteTime(), 0u);
	// Back in view but out of range.
	indicator.SetTarget(id);
	indicator.Update(none, base::SVector3D(0, 0, -6), kAhead);
	EXPECT_EQ(indicator.GetTarget(), 0);
}

TEST_F(TargetIndicator, WithoutAutoLockOnlyTheGameSetsTargets)
{
	CTargetIndicator indicator;
	indicator.Init(20, nullptr, nullptr, 500, false);
	const gdb::PropertyId id = SceneObject("tank", 0, 0, 5);
	indicator.Update(Candidates({id}), kCamera, kAhead);
	EXPECT_EQ(indicator.GetTarget(), 0);
	EXPECT_FALSE(indicator.IsLocked());
	indicator.SetTarget(id);
	EXPECT_TRUE(indicator.IsLocked());  // at once
	indicator.Update(Candidates({}), kCamera, base::SVector3D(1, 0, 0));
	EXPECT_EQ(indicator.GetTarget(), static_cast<long>(id));  // not dropped either
	indicator.SetTarget(0);
	EXPECT_FALSE(indicator.IsLocked());
	EXPECT_EQ(indicator.GetLockCompleteTime(), 0u);
}

TEST_F(TargetIndicator, TheLockRunsOnGameTime)
{
	// The logic tick's clock lags far behind the game time: a lock started
	// on it would be complete at once.
	base::blGlobal.GameTimeLogic = 64;
	base::blGlobal.GameTime = 5000;
	CTargetIndicator indicator;
	indicator.Init(20, nullptr, nullptr, 800, true);
	const gdb::PropertyId id = SceneObject("tank", 0, 0, 5);
	indicator.SetTarget(id);
	EXPECT_EQ(indicator.GetLockCompleteTime(), 5800u);
	indicator.SetTarget(id);  // the same target again changes nothing
	base::blGlobal.GameTime = 5799;
	EXPECT_FALSE(indicator.IsLocked());
	base::blGlobal.GameTime = 5800;
	EXPECT_TRUE(indicator.IsLocked());
}

TEST_F(TargetIndicator, TheSectionGivesTheConeTheBoxTheTimeAndTheHighlight)
{
	LoadSights("<boxed><TargetIndicator iTargetFOV='60' fWidth='0.5' fHeight='0.25' bAutoLock='1' sFCC='ab'/></boxed>"
	           "<whole iQuadCoords='1'><TargetIndicator iTargetFOV='5' iLockOnTime='0'/></whole>"
	           "<none><TargetIndicator iTargetFOV='0' sFCC='0001'/></none>");
	ASSERT_TRUE(Sight().LoadDefinition("boxed"));
	CTargetIndicator* boxed = Sight().GetTargetIndicator();
	ASSERT_NE(boxed, nullptr);
	EXPECT_NEAR(boxed->GetCosine(), 0.5f, 1e-6);
	EXPECT_TRUE(boxed->IsAutoLock());
	EXPECT_EQ(boxed->GetLockTime(), 1000);
	const int* box = boxed->GetStartBox();
	EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{160, 180, 480, 300}));
	// "ab": the effect code is blank-padded, never read past the text.
	IBrellMaterial* highlight = boxed->GetHighlightMaterial();
	ASSERT_NE(highlight, nullptr);
	EXPECT_EQ(highlight->GetDescPtr()->entries[0].effectCode, MakeFourCC("ab  "));
	EXPECT_EQ(highlight->GetDescPtr()->entryCount, 1u);
	EXPECT_EQ(highlight->GetDescPtr()->diffuse, 0xFFFF0000u);
	EXPECT_EQ(highlight->GetDescPtr()->ambient, 0xFFFF0000u);

	// "iLockOnTime" 0 locks after a second; without a box, the whole screen.
	ASSERT_TRUE(Sight().LoadDefinition("whole"));
	CTargetIndicator* whole = Sight().GetTargetIndicator();
	ASSERT_NE(whole, nullptr);
	EXPECT_EQ(whole->GetLockTime(), 1000);
	EXPECT_FALSE(whole->IsAutoLock());
	EXPECT_EQ(whole->GetHighlightMaterial(), nullptr);
	EXPECT_EQ(std::vector<int>(whole->GetStartBox(), whole->GetStartBox() + 4), (std::vector<int>{0, 0, 640, 480}));

	ASSERT_TRUE(Sight().LoadDefinition("none"));
	EXPECT_EQ(Sight().GetTargetIndicator(), nullptr);
}

TEST_F(TargetIndicator, TheBoxGrowsBlinkingThenTheLockedTargetIsHighlighted)
{
	LoadSights("<test><TargetIndicator iTargetFOV='30' iLockOnTime='1000' sFCC='0001'/></test>");
	ASSERT_TRUE(Sight().LoadDefinition("test"));
	CTargetIndicator& indicator = *Sight().GetTargetIndicator();
	const gdb::PropertyId id = SceneObject("tank", 0, 0, 5);
	indicator.SetTarget(id);  // complete at 2000

	// Half way: the box half way from the whole screen, every other frame.
	base::blGlobal.GameTime = 1500;
	int box[4] = {};
	std::vector<size_t> outlines;
	for (int frame = 0; frame < 4; ++frame) {
		ASSERT_TRUE(indicator.Render(kCamera, kAhead, box));
		outlines.push_back(Outline().size());
		if (frame == 0) {
			const std::vector<SLineRecord> lines = Outline();
			ASSERT_EQ(lines.size(), 4u);
			const int left = static_cast<int>(static_cast<float>(box[0]) * 0.5f + 0.5f);
			const int top = static_cast<int>(static_cast<float>(box[1]) * 0.5f + 0.5f);
			EXPECT_EQ(lines[0].p1[0], static_cast<float>(left));
			EXPECT_EQ(lines[0].p1[1], static_cast<float>(top));
			EXPECT_EQ(lines[0].p2[0], static_cast<float>(static_cast<int>(box[2] * 0.5f + 640 * 0.5f + 0.5f)));
		}
		EndFrame();
	}
	EXPECT_EQ(outlines, (std::vector<size_t>{4, 0, 4, 0}));
	EXPECT_TRUE(model->object.drawn.empty());

	// Locked: the model drawn at once in the highlight, the box itself.
	base::blGlobal.GameTime = 2000;
	ASSERT_TRUE(indicator.Render(kCamera, kAhead, box));
	ASSERT_EQ(model->object.drawn.size(), 1u);
	EXPECT_EQ(model->object.drawn[0].distance, 0.0f);
	EXPECT_FALSE(model->object.drawn[0].ownMaterials);
	const std::vector<SLineRecord> lines = Outline();
	ASSERT_EQ(lines.size(), 4u);
	EXPECT_EQ(lines[0].p1[0], static_cast<float>(box[0]));
	EXPECT_EQ(lines[0].p1[1], static_cast<float>(box[1]));
	EXPECT_EQ(lines[0].p2[0], static_cast<float>(box[2]));
	EXPECT_EQ(lines[2].p1[1], static_cast<float>(box[3]));
	EXPECT_LT(box[0], box[2]);
	EXPECT_LT(box[1], box[3]);

	// A target without a model is dropped.
	const gdb::PropertyId bare =
	    db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\scene"), "bare", gdb::fccT_SGP3DOBJECT, 1);
	auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(bare, nullptr, nullptr, 0));
	record->SimulationObjectPtr = 1;
	record->Position.z = 5;
	db->Unlock(bare);
	indicator.SetTarget(bare);
	EXPECT_FALSE(indicator.Render(kCamera, kAhead, box));
	EXPECT_EQ(indicator.GetTarget(), 0);
}

TEST_F(TargetIndicator, TheIronSightDrawsTheLockedDistance)
{
	LoadSights("<test><TargetIndicator iTargetFOV='30'/></test>");
	ASSERT_TRUE(Sight().LoadDefinition("test"));
	CTargetIndicator& indicator = *Sight().GetTargetIndicator();
	const struct
	{
		float z;
		size_t lines;  // 75 (5 x 1.5 x 10): '7' 3 and '5' 5 segments; 0.75: none
	} rows[] = {{5.0f, 8}, {0.05f, 0}};
	int i = 0;
	for (const auto& row : rows) {
		const std::string name = "t" + std::to_string(i++);
		indicator.SetTarget(SceneObject(name.c_str(), 0, 0, row.z));
		device->ClearCalls();
		Sight().Render();
		const std::vector<SScreenVertex> v = LineVertices();
		ASSERT_EQ(v.size(), 2 * row.lines) << row.z;
		if (!row.lines)
			continue;
		EXPECT_EQ(v[0].colour, kIronSightDistanceColour);
		EndFrame();
	}
}
